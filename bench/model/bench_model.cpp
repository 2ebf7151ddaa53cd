// The per-frame cost of the animated path: one model of 50 frames and 2 sets placed
// 100 times, each placement with its own clone of the controller (the clones share
// the sets), stepped as a frame does it — SetController and AdvanceTime for every
// placement, then SetController with applyNow and SetWorldMatrix with updateFrames
// for every placement — with the sets converted to KeyframeAnimationSet, and with
// the loader's keyframed sets driven by the same controller. Then a model of very many
// sibling frames, each animated by one set: its load and its frame, whose costs must
// grow with the number of frames, not with its square.
#include "model/animated_model.h"

#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "tools/testkit/fake_device.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kFrames = 50;
constexpr int kPlacements = 100;
constexpr int kKeys = 60;  // per channel and animation
constexpr int kTicksPerSecond = 30;

std::string Number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.5f", v);
    return buf;
}

// A chain of frames, each with a child leaf (a limb), every frame animated in both
// sets: a rotation about y, a translation bobbing up and down and a scale pulse.
std::string BenchModel()
{
    std::string text = "xof 0303txt 0032\n";
    std::vector<std::string> names;
    std::string closing;
    for (int f = 0; f < kFrames / 2; ++f) {
        const std::string chain = "Chain" + std::to_string(f), limb = "Limb" + std::to_string(f);
        names.push_back(chain);
        names.push_back(limb);
        text += "Frame " + chain + " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1;; }\n";
        text += "Frame " + limb + " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; } }\n";
        closing += "}\n";
    }
    text += closing;
    text += "AnimTicksPerSecond { " + std::to_string(kTicksPerSecond) + "; }\n";
    for (const char* set : {"Walk", "Run"}) {
        const double speed = set[0] == 'W' ? 1.0 : 2.0;
        text += std::string("AnimationSet ") + set + " {\n";
        for (size_t a = 0; a < names.size(); ++a) {
            text += "Animation { { " + names[a] + " }\n";
            std::string rotation = "AnimationKey { 0; " + std::to_string(kKeys) + ";\n";
            std::string scale = "AnimationKey { 1; " + std::to_string(kKeys) + ";\n";
            std::string position = "AnimationKey { 2; " + std::to_string(kKeys) + ";\n";
            for (int k = 0; k < kKeys; ++k) {
                const double angle = speed * k * 0.1 + double(a) * 0.05;
                const std::string sep = k + 1 < kKeys ? ";;,\n" : ";;;\n";
                rotation += std::to_string(k * 2) + ";4;" + Number(std::cos(angle / 2)) + ",0," +
                            Number(std::sin(angle / 2)) + ",0" + sep;
                scale += std::to_string(k * 2) + ";3;" + Number(1 + 0.1 * std::sin(angle)) + ",1,1" + sep;
                position += std::to_string(k * 2) + ";3;0," + Number(1 + 0.2 * std::sin(angle)) + ",0" + sep;
            }
            text += rotation + "}\n" + scale + "}\n" + position + "}\n}\n";
        }
        text += "}\n";
    }
    return text;
}

const std::string& ModelPath()
{
    static const std::string path = [] {
        std::string p =
            (std::filesystem::temp_directory_path() / ("tessaly-bench-model-" + std::to_string(getpid()) + ".x"))
                .string();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        const std::string text = BenchModel();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void AnimatedPath(benchmark::State& state, bool convertSets)
{
    fake::Device device;
    device.recordTriangles = false;
    AnimatedModel model;
    if (FAILED(model.Load(ModelPath().c_str(), D3DXMESH_MANAGED, &device, convertSets))) {
        state.SkipWithError("model did not load");
        return;
    }
    ID3DXAnimationController* first = model.DetachController();
    std::vector<ID3DXAnimationController*> controllers{first};
    std::vector<D3DXMATRIX> worlds(kPlacements);
    for (int i = 1; i < kPlacements; ++i) {
        ID3DXAnimationController* clone = nullptr;
        first->CloneAnimationController(first->GetMaxNumAnimationOutputs(), first->GetMaxNumAnimationSets(),
                                        first->GetMaxNumTracks(), first->GetMaxNumEvents(), &clone);
        // Half the placements walk, half run, each from its own start.
        ID3DXAnimationSet* set = nullptr;
        clone->GetAnimationSet(UINT(i % 2), &set);
        clone->SetTrackAnimationSet(0, set);
        clone->SetTrackPosition(0, 0.37 * i);
        set->Release();
        controllers.push_back(clone);
    }
    for (int i = 0; i < kPlacements; ++i)
        D3DXMatrixTranslation(&worlds[size_t(i)], float(i % 10) * 5.0f, 0.0f, float(i / 10) * 5.0f);
    SoundCallbackHandler handler;

    for (auto _ : state) {
        for (ID3DXAnimationController* controller : controllers) {
            model.SetController(controller, false);
            model.AdvanceTime(1.0 / 60.0, false, &handler);
        }
        for (int i = 0; i < kPlacements; ++i) {
            model.SetController(controllers[size_t(i)], true);
            model.SetWorldMatrix(&worlds[size_t(i)], true);
        }
        benchmark::DoNotOptimize(model.FrameRoot()->combinedTransform);
    }
    state.counters["us_per_placement"] =
        benchmark::Counter(double(kPlacements) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    model.SetController(nullptr, false);
    for (ID3DXAnimationController* controller : controllers)
        controller->Release();
}

void ConvertedSets(benchmark::State& state) { AnimatedPath(state, true); }
void LoadedSets(benchmark::State& state) { AnimatedPath(state, false); }

// `count` sibling frames, one animation each with two translation keys.
const std::string& CrowdPath(int count)
{
    static std::vector<std::pair<int, std::string>> made;
    for (const auto& [n, path] : made)
        if (n == count)
            return path;
    std::string text = "xof 0303txt 0032\n";
    for (int i = 0; i < count; ++i)
        text += "Frame f" + std::to_string(i) + " { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; } }\n";
    text += "AnimationSet crowd {\n";
    for (int i = 0; i < count; ++i)
        text += "Animation { {f" + std::to_string(i) + "} AnimationKey { 2; 2; 0;3;0,0,0;;, 10;3;" +
                std::to_string(i % 9) + ",0,0;;; } }\n";
    text += "}\n";
    std::string p = (std::filesystem::temp_directory_path() /
                     ("tessaly-bench-crowd-" + std::to_string(getpid()) + "-" + std::to_string(count) + ".x"))
                        .string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    made.emplace_back(count, p);
    return made.back().second;
}

void LoadCrowd(benchmark::State& state)
{
    const std::string& path = CrowdPath(int(state.range(0)));
    fake::Device device;
    for (auto _ : state) {
        AnimatedModel model;
        if (FAILED(model.Load(path.c_str(), D3DXMESH_MANAGED, &device, true))) {
            state.SkipWithError("model did not load");
            return;
        }
        benchmark::DoNotOptimize(model.FrameRoot());
    }
}

void AdvanceCrowd(benchmark::State& state)
{
    const std::string& path = CrowdPath(int(state.range(0)));
    fake::Device device;
    AnimatedModel model;
    if (FAILED(model.Load(path.c_str(), D3DXMESH_MANAGED, &device, true))) {
        state.SkipWithError("model did not load");
        return;
    }
    for (auto _ : state) {
        model.AdvanceTime(1.0 / 60.0, true, nullptr);
        benchmark::DoNotOptimize(model.FrameRoot()->combinedTransform);
    }
    state.counters["ns_per_frame_of_the_file"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

}  // namespace

BENCHMARK(LoadCrowd)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(AdvanceCrowd)->Arg(25000)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ConvertedSets)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadedSets)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(ModelPath().c_str());
    return 0;
}
