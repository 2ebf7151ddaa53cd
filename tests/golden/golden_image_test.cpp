// The demo world as the viewer first shows it, compared with a reference image.
//
// The reference was rendered by Mesa's llvmpipe, which draws the same pixels on
// every run; other renderers differ in filtering and rounding, so the test only
// compares on llvmpipe. The tolerance leaves room for rounding noise, not for a
// changed picture.
//
// Refreshing the reference on purpose:
//   TESSALY_UPDATE_GOLDEN=1 ctest --test-dir build -R golden
// rewrites tests/golden/data/demo_start_400x300.png from the current build. A
// changed image is a changed picture of the world: look at the old and the new
// one (and at the diff written by the failing run) and have the update reviewed
// with the change that caused it, never just to make the test pass.
//
// On a failure the test writes golden_demo_actual.png and golden_demo_diff.png
// into its working directory. In the diff, the reference is shown dimmed, pixels
// that differ within the tolerance are red (brighter for larger differences)
// and pixels beyond it are magenta.
#include "scene/scene.h"
#include "tools/render/render_setup.h"
#include "view/player.h"
#include "view/start_pose.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
const char* const kReferenceName = "demo_start_400x300.png";

// A pixel differs when any of its channels is further than this from the reference.
constexpr int kChannelTolerance = 16;
// The picture matches while no more than this share of its pixels differ.
constexpr double kMaxDifferingShare = 0.002;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // top row first

    std::uint8_t* At(int x, int y) { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

struct Comparison {
    bool sameSize = false;
    int differingPixels = 0;
    int largestDifference = 0;
    double differingShare = 1.0;
    bool Matches() const { return sameSize && differingShare <= kMaxDifferingShare; }
};

Comparison Compare(const Image& actual, const Image& reference, Image* diff = nullptr)
{
    Comparison result;
    result.sameSize = actual.width == reference.width && actual.height == reference.height &&
                      actual.rgb.size() == reference.rgb.size();
    if (!result.sameSize || actual.rgb.empty())
        return result;
    if (diff != nullptr)
        *diff = Image{actual.width, actual.height, std::vector<std::uint8_t>(actual.rgb.size())};
    const std::size_t pixels = std::size_t(actual.width) * actual.height;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint8_t* a = &actual.rgb[p * 3];
        const std::uint8_t* r = &reference.rgb[p * 3];
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(int(a[c]) - int(r[c])));
        result.largestDifference = std::max(result.largestDifference, largest);
        if (largest > kChannelTolerance)
            ++result.differingPixels;
        if (diff == nullptr)
            continue;
        std::uint8_t* d = &diff->rgb[p * 3];
        const int grey = (int(r[0]) + int(r[1]) + int(r[2])) / 9;  // a third of the mean
        if (largest > kChannelTolerance)
            d[0] = 255, d[1] = 0, d[2] = 255;
        else if (largest > 0)
            d[0] = std::uint8_t(std::min(255, 96 + largest * 10)), d[1] = 0, d[2] = 0;
        else
            d[0] = d[1] = d[2] = std::uint8_t(grey);
    }
    result.differingShare = double(result.differingPixels) / double(pixels);
    return result;
}

bool ReadPng(const fs::path& path, Image& image)
{
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (pixels == nullptr)
        return false;
    image.rgb.assign(pixels, pixels + std::size_t(image.width) * image.height * 3);
    stbi_image_free(pixels);
    return true;
}

bool WritePng(const fs::path& path, const Image& image)
{
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

bool UpdateRequested()
{
    const char* value = std::getenv("TESSALY_UPDATE_GOLDEN");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class GoldenImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string problem;
        if (!CreateRenderTarget(kWidth, kHeight, target, problem)) {
            setupProblem = problem;
            return;
        }
        D3DADAPTER_IDENTIFIER9 identifier = {};
        target.direct3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &identifier);
        renderer = identifier.Description;
        scene = new Scene();
        if (!LoadWorldLikeTheViewer(*scene, target, TESSALY_DEMO_WORLD))
            setupProblem = std::string("the demo world does not load: ") + TESSALY_DEMO_WORLD;
    }

    static void TearDownTestSuite()
    {
        delete scene;
        scene = nullptr;
        DestroyRenderTarget(target);
    }

    void SetUp() override
    {
        if (target.device == nullptr)
            GTEST_SKIP() << "no device: " << setupProblem;
        ASSERT_TRUE(setupProblem.empty()) << setupProblem;
        if (renderer.find("llvmpipe") == std::string::npos)
            GTEST_SKIP() << "the reference is llvmpipe's picture; this renderer is " << renderer;
    }

    // The frame the viewer shows right after opening the world, the view turned by `extraYaw`.
    static Image Render(float extraYaw)
    {
        Player player;
        player.SetCameraMode(FirstPerson);
        player.Shift(kStartPosition - player.position, false);
        player.Rotate(kStartPitch, kStartYaw + extraYaw, 0.0f);
        player.camera->SetFieldOfView(kStartFieldOfView);
        player.camera->SetViewport(0, 0, kWidth, kHeight, kNearPlane, kFarPlane, nullptr);
        ApplyViewerRenderStates(target.device, *player.camera, false);
        DrawFrames(target.device, *scene, *player.camera, 0.0f);

        Image image;
        UINT width = 0, height = 0;
        BYTE* rgba = nullptr;
        if (!D3D9ReadPresentedFrame(target.device, &width, &height, &rgba))
            return image;
        image.width = int(width);
        image.height = int(height);
        image.rgb.resize(std::size_t(width) * height * 3);
        for (std::size_t p = 0; p < std::size_t(width) * height; ++p)
            std::memcpy(&image.rgb[p * 3], rgba + p * 4, 3);
        D3D9FreeFrame(rgba);
        return image;
    }

    static RenderTarget target;
    static Scene* scene;
    static std::string renderer;
    static std::string setupProblem;
};

RenderTarget GoldenImageTest::target;
Scene* GoldenImageTest::scene = nullptr;
std::string GoldenImageTest::renderer;
std::string GoldenImageTest::setupProblem;

TEST_F(GoldenImageTest, DemoWorldFromTheStartPoseMatchesTheReference)
{
    Image actual = Render(0.0f);
    ASSERT_EQ(actual.width, kWidth);
    ASSERT_EQ(actual.height, kHeight);
    const fs::path reference = fs::path(TESSALY_GOLDEN_DIR) / kReferenceName;

    if (UpdateRequested()) {
        ASSERT_TRUE(WritePng(reference, actual)) << "cannot write " << reference;
        std::printf("rewrote %s: have the new picture reviewed before committing it\n", reference.c_str());
        return;
    }

    const fs::path actualOut = fs::absolute("golden_demo_actual.png");
    Image expected;
    if (!ReadPng(reference, expected)) {
        WritePng(actualOut, actual);
        FAIL() << "no reference image at " << reference << "; the current picture is " << actualOut
               << "; after looking at it, TESSALY_UPDATE_GOLDEN=1 makes it the reference";
    }
    Image diff;
    Comparison comparison = Compare(actual, expected, &diff);
    const fs::path diffOut = fs::absolute("golden_demo_diff.png");
    if (comparison.Matches()) {
        // Images of an earlier failure would mislead whoever looks next.
        std::error_code ignored;
        fs::remove(actualOut, ignored);
        fs::remove(diffOut, ignored);
        return;
    }
    WritePng(actualOut, actual);
    if (comparison.sameSize)
        WritePng(diffOut, diff);
    ADD_FAILURE() << "the demo world's first frame differs from " << reference << ": " << comparison.differingPixels
                  << " pixels (" << comparison.differingShare * 100.0 << "%) beyond " << kChannelTolerance
                  << " per channel, largest difference " << comparison.largestDifference
                  << (comparison.sameSize ? "" : "; the sizes differ") << ". Actual: " << actualOut
                  << ", diff: " << diffOut
                  << ". If the change is intended, refresh with TESSALY_UPDATE_GOLDEN=1 and have it reviewed.";
}

// The comparison must pass rounding noise and fail a picture a person would call different;
// a tolerance that lets everything through makes the reference worthless.
TEST_F(GoldenImageTest, ComparisonPassesNoiseAndCatchesRealChanges)
{
    const Image start = Render(0.0f);
    ASSERT_EQ(start.width, kWidth);

    struct Case {
        const char* what;
        std::function<Image()> make;
        bool matches;
    };
    const Case cases[] = {
        {"the same frame drawn again", [] { return Render(0.0f); }, true},
        {"every channel off by the tolerance",
         [&] {
             Image noisy = start;
             for (std::size_t i = 0; i < noisy.rgb.size(); ++i) {
                 const int offset = i % 2 ? kChannelTolerance : -kChannelTolerance;
                 noisy.rgb[i] = std::uint8_t(std::clamp(int(noisy.rgb[i]) + offset, 0, 255));
             }
             return noisy;
         },
         true},
        {"a few scattered pixels wrong",
         [&] {
             Image speckled = start;
             for (int i = 0; i < 100; ++i)
                 std::memset(speckled.At((i * 37) % kWidth, (i * 53) % kHeight), 0, 3);
             return speckled;
         },
         true},
        {"a 24 x 24 block painted over",
         [&] {
             Image blocked = start;
             for (int y = 140; y < 164; ++y)
                 for (int x = 180; x < 204; ++x)
                     std::memset(blocked.At(x, y), 255, 3);
             return blocked;
         },
         false},
        {"the view turned by two degrees", [] { return Render(2.0f); }, false},
        {"a smaller picture",
         [] {
             return Image{kWidth / 2, kHeight, std::vector<std::uint8_t>(kWidth / 2 * kHeight * 3)};
         },
         false},
    };
    for (const Case& c : cases) {
        Comparison comparison = Compare(c.make(), start);
        EXPECT_EQ(comparison.Matches(), c.matches)
            << c.what << ": " << comparison.differingPixels << " pixels beyond the tolerance, largest difference "
            << comparison.largestDifference;
    }
}

}  // namespace
