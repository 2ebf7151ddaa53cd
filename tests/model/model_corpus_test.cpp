// The third-party corpus models with animation, loaded through AnimatedModel twice:
// once with the sets as the loader made them, once converted to KeyframeAnimationSet.
// Played by the same controller code, both give the same frame matrices at every
// time looked at, for every set: converting the sets changes nothing visible.
#include "model/animated_model.h"

#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Lower-cases the extension, so "A.X" and "a.x" both match, and sorts the paths because directory
// order is unspecified.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code passed, a folder that cannot be opened gives an empty range instead of
    // an exception; the test then fails on its final model count.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/assimp/models/X", ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".x")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Appends a frame, then recurses into its sibling chain, then loops down to its first child: a
// root with sibling Side and child Arm gives root, Side, Arm. Two trees of the same shape give the
// same order, which lets the test pair frames by index. A null frame adds nothing.
void CollectFrames(ModelFrame* frame, std::vector<ModelFrame*>& out)
{
    for (; frame != nullptr; frame = static_cast<ModelFrame*>(frame->pFrameFirstChild)) {
        out.push_back(frame);
        if (frame->pFrameSibling != nullptr)
            CollectFrames(static_cast<ModelFrame*>(frame->pFrameSibling), out);
    }
}

// Puts the named set on track 0 at position 0, so what an earlier set left there does not carry
// over. The lookup hands out a reference, released at the end once the track has the set.
void PlaySet(ID3DXAnimationController* controller, const char* name)
{
    ID3DXAnimationSet* set = nullptr;
    ASSERT_EQ(controller->GetAnimationSetByName(name, &set), S_OK) << name;
    controller->SetTrackAnimationSet(0, set);
    controller->SetTrackPosition(0, 0.0);
    controller->ResetTime();
    set->Release();
}

TEST(ModelCorpus, ConvertedSetsGiveTheSamePosesAsTheLoadedOnes)
{
    int animatedModels = 0;
    for (const std::string& path : CorpusFiles()) {
        // Declared before the models, so it is destroyed after them.
        fake::Device device;
        device.recordTriangles = false;
        AnimatedModel loaded, converted;
        // A file the loader rejects is skipped, but once it loads unconverted, the converting load
        // must succeed too.
        if (FAILED(loaded.Load(path.c_str(), D3DXMESH_MANAGED, &device, false)))
            continue;
        ASSERT_EQ(converted.Load(path.c_str(), D3DXMESH_MANAGED, &device, true), S_OK) << path;
        if (loaded.Controller() == nullptr)
            continue;
        ++animatedModels;
        std::vector<ModelFrame*> ours, theirs;
        CollectFrames(converted.FrameRoot(), ours);
        CollectFrames(loaded.FrameRoot(), theirs);
        ASSERT_EQ(ours.size(), theirs.size()) << path;

        ID3DXAnimationController* controller = converted.Controller();
        for (UINT k = 0; k < controller->GetNumAnimationSets(); ++k) {
            ID3DXAnimationSet* set = nullptr;
            controller->GetAnimationSet(k, &set);
            // Without this check, an unconverted set would be compared with its own kind and pass.
            ASSERT_NE(KeyframeAnimationSet::From(set), nullptr) << path << " set " << k;
            // Copied, because the set is released before the name is used.
            const std::string name = set->GetName();
            const double period = set->GetPeriod();
            set->Release();
            PlaySet(converted.Controller(), name.c_str());
            PlaySet(loaded.Controller(), name.c_str());

            // Frame-sized steps and a few large ones, across several periods.
            const double steps[] = {
                0.0,      1.0 / 60,     1.0 / 60, 0.1,         0.37, period * 0.31, period * 0.5 + 0.01,
                1.0 / 30, period * 1.7, 0.003,    period * 2.2};
            double time = 0.0;
            D3DXMATRIX world;
            D3DXMatrixTranslation(&world, 3, -2, 7);
            // The steps add up to 4.71 periods plus about 0.55 s: a 10 s set ends near 47.65 s,
            // having looped four times.
            for (double step : steps) {
                time += step;
                converted.AdvanceTime(step, false, nullptr);
                loaded.AdvanceTime(step, false, nullptr);
                converted.SetWorldMatrix(&world, true);
                loaded.SetWorldMatrix(&world, true);
                for (size_t f = 0; f < ours.size(); ++f) {
                    const float* a = &ours[f]->combinedTransform.m[0][0];
                    const float* b = &theirs[f]->combinedTransform.m[0][0];
                    // The tolerance is absolute up to magnitude 1 and relative above it: an
                    // element of 250 may differ by 0.025.
                    for (int i = 0; i < 16; ++i)
                        ASSERT_NEAR(a[i], b[i], 1e-4 * std::max(1.0f, std::fabs(b[i])))
                            << path << " set " << name << " at " << time << " s, frame "
                            << (theirs[f]->Name ? theirs[f]->Name : "") << " element " << i;
                }
            }
        }
    }
    // anim_test, BCN_Epileptic and Testwuson at the time of writing.
    EXPECT_GE(animatedModels, 3);
}

}  // namespace
