// The demo world's animated models on screen, as tessaly-render draws them: the
// aircraft in view from the start pose at 0 s and elsewhere at 10 s, the windmills'
// sails in another position a few seconds later. Each model's pixels are found by
// drawing the same moment with and without it.
#include "model/animated_model.h"
#include "scene/scene.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures where animated models appear by drawing one moment twice, with and without them, and
// comparing the pixels. The fixture loads the demo world and places the player at the start pose;
// `Draw` takes a model out of the picture by clearing its objects' pointers for one frame, and
// `Difference` turns two such pictures into a `Footprint`. Each test takes a footprint, advances
// the shared scene with `AnimateScene`, takes another and checks how far the centre moved or how
// many pixels changed.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct Picture {
    std::vector<unsigned char> rgb;
};

// Pixels where two pictures of one moment differ: what the hidden models cover.
struct Footprint {
    int pixels = 0;
    double x = 0, y = 0;  // centre
    std::vector<bool> covered;
};

// Both pictures must hold kWidth * kHeight pixels, since the loops index them by those constants.
Footprint Difference(const Picture& with, const Picture& without)
{
    Footprint footprint;
    footprint.covered.assign(std::size_t(kWidth) * kHeight, false);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t p = std::size_t(y) * kWidth + x;
            int largest = 0;
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(with.rgb[p * 3 + c]) - int(without.rgb[p * 3 + c])));
            // The largest channel change decides, so a pixel off by 24 in every channel is ignored
            // and one off by 25 in a single channel counts.
            if (largest <= 24)
                continue;
            footprint.covered[p] = true;
            ++footprint.pixels;
            footprint.x += x;
            footprint.y += y;
        }
    }
    // x and y hold sums until here; with no differing pixel they stay 0 rather than being divided
    // by zero.
    if (footprint.pixels > 0) {
        footprint.x /= footprint.pixels;
        footprint.y /= footprint.pixels;
    }
    return footprint;
}

class DemoOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        // Skipping here leaves out the test body, but TearDown still runs.
        if (!CreateRenderTarget(kWidth, kHeight, target, problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(LoadWorldLikeTheViewer(scene, target, TESSALY_DEMO_WORLD)) << scene.LoadFailure();
        player.SetCameraMode(FirstPerson);
        player.Shift(kStartPosition - player.position, false);
        player.Rotate(kStartPitch, kStartYaw, 0.0f);
        player.camera->SetFieldOfView(kStartFieldOfView);
        player.camera->SetViewport(0, 0, kWidth, kHeight, kNearPlane, kFarPlane, nullptr);
    }
    void TearDown() override
    {
        // The scene is emptied while the render target still exists.
        scene.Clear();
        DestroyRenderTarget(target);
    }

    static bool IsAircraft(const AnimatedModel* model)
    {
        const std::string name = model->FileName();
        // Compares the last 15 characters, the length of the suffix; the size check keeps the
        // subtraction from wrapping on shorter names.
        return name.size() >= 15 && name.compare(name.size() - 15, 15, "AnimLandscape.x") == 0;
    }

    // The scene as it stands now, drawn with the objects of the models `hide` picks left out.
    template <typename Hide>
    Picture Draw(Hide hide)
    {
        std::vector<std::pair<SceneObject*, AnimatedModel*>> hidden;
        for (DWORD i = 0; i < scene.ObjectCount(); ++i) {
            SceneObject* object = scene.Object(i);
            if (object->model != nullptr && hide(object->model)) {
                hidden.emplace_back(object, object->model);
                object->model = nullptr;  // an object without mesh or model is skipped
            }
        }
        ApplyViewerRenderStates(target.device, *player.camera, false);
        DrawFrames(target.device, scene, *player.camera, 0.0f);
        // Puts the pointers back before the frame is read, so even the early return below leaves
        // the scene whole for the next `Draw`.
        for (auto& [object, model] : hidden)
            object->model = model;

        Picture picture;
        UINT width = 0, height = 0;
        BYTE* rgba = nullptr;
        if (!D3D9ReadPresentedFrame(target.device, &width, &height, &rgba))
            return picture;
        picture.rgb.resize(std::size_t(width) * height * 3);
        // The frame has four bytes a pixel; the fourth is dropped.
        for (std::size_t p = 0; p < std::size_t(width) * height; ++p)
            std::memcpy(&picture.rgb[p * 3], rgba + p * 4, 3);
        D3D9FreeFrame(rgba);
        return picture;
    }

    Footprint Aircraft()
    {
        return Difference(Draw([](const AnimatedModel*) { return false; }), Draw(IsAircraft));
    }
    // The aircraft is left out of both pictures, so its own movement can't count as turning sails.
    Footprint Windmills()
    {
        return Difference(Draw(IsAircraft), Draw([](const AnimatedModel*) { return true; }));
    }

    RenderTarget target;
    Scene scene;
    Player player;
};

}  // namespace

TEST_F(DemoOnScreenTest, AircraftIsInViewAtTheStartAndElsewhereTenSecondsLater)
{
    // `Windmills` counts every model that isn't the aircraft, so a third model would blur what it
    // measures.
    ASSERT_EQ(scene.ModelCount(), 2u) << "the aircraft and the windmill";
    const Footprint start = Aircraft();
    EXPECT_GT(start.pixels, 150) << "the aircraft waits on the runway in view";
    AnimateScene(scene, 10.0f);
    const Footprint later = Aircraft();
    EXPECT_GT(later.pixels, 20) << "still in view, in the air";
    // Distance between the centres in pixels: a shift of 12 across and 16 down gives exactly 20,
    // which is not yet enough.
    const double moved = std::hypot(later.x - start.x, later.y - start.y);
    EXPECT_GT(moved, 20.0) << "from (" << start.x << ", " << start.y << ") to (" << later.x << ", " << later.y << ")";
}

TEST_F(DemoOnScreenTest, WindmillSailsTurn)
{
    const Footprint first = Windmills();
    // Stops the test here, because with an empty first footprint the limit below would be 0 and a
    // single changed pixel would pass.
    ASSERT_GT(first.pixels, 100) << "the windmills are in view";
    AnimateScene(scene, 2.5f);
    const Footprint later = Windmills();
    // Counts pixels the sails left as well as those they newly cover. With 1000 pixels covered at
    // first, at least 101 must change.
    int changed = 0;
    for (std::size_t p = 0; p < first.covered.size(); ++p)
        changed += first.covered[p] != later.covered[p];
    EXPECT_GT(changed, first.pixels / 10) << "the sails stand elsewhere";
}
