// The demo model's cutscene sounds: "Cutscene_01" of "Data\AnimLandscape.x" plays
// its take-off at 0 s and its drone at 5 s of every loop, as the scene animates.
#include "tests/scene/scene_fixture.h"

#include "model/animated_model.h"
#include "model/callback_action.h"
#include "tools/x_writer/x_writer.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace xwriter;
namespace fs = std::filesystem;

namespace {

// An 8-second cutscene (ticks at 10 per second) moving one small frame.
void WriteCutscene(const fs::path& path)
{
    XWriter w(XFormat::Text);
    w.StandardTemplates();
    const float ahead[3] = {8, 0, 0};
    WriteMovingTriangle(w, "Plane", "Body", "Cutscene_01", 80, ahead);
    ASSERT_TRUE(w.WriteFile(path.string()));
}

// A mono 16-bit wave of a constant level, so that the device's output shows which one played.
void WriteLevelWave(const fs::path& path, std::int16_t level, float seconds)
{
    const int rate = 22050;
    const std::uint32_t count = std::uint32_t(rate * seconds);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(count * 2);
    for (std::uint32_t i = 0; i < count; ++i)
        out.write(reinterpret_cast<const char*>(&level), 2);
}

// The loudest sample the device was given from byte `from` of its output on.
int LoudestSince(const fs::path& raw, std::uintmax_t from)
{
    std::ifstream in(raw, std::ios::binary);
    in.seekg(std::streamoff(from));
    int loudest = 0;
    std::int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), 2))
        loudest = std::max(loudest, std::abs(int(sample)));
    return loudest;
}

struct Fired {
    double seconds;
    std::string file;
};

// Keeps what each callback key it is handed would play, and when.
class RecordingHandler : public ID3DXAnimationCallbackHandler {
public:
    HRESULT HandleCallback(UINT, void* data) override
    {
        CallbackAction* action = CallbackAction::From(data);
        fired.push_back(Fired{now, action != nullptr ? action->FileName() : "?"});
        if (action != nullptr)
            action->Release();
        return S_OK;
    }
    double now = 0;
    std::vector<Fired> fired;
};

// The demo's names are relative to the working folder, as the viewer's are.
class CutsceneTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        previous = fs::current_path();
        fs::create_directories(folder.Path() / "Data");
        WriteCutscene(folder.Path() / "Data" / "AnimLandscape.x");
        fs::current_path(folder.Path());
        scene.Clear();
        scene.SetDevice(target.device, true);
        scene.SetTextureFormat(D3DFMT_X8R8G8B8);
    }
    void TearDown() override
    {
        SceneTest::TearDown();
        fs::current_path(previous);
    }
    fs::path previous;
};

}  // namespace

TEST_F(CutsceneTest, TakeOffAtZeroAndDroneAtFiveSecondsOfEveryLoop)
{
    ASSERT_TRUE(scene.LoadXFile("Data\\AnimLandscape.x")) << scene.LoadFailure();
    AnimatedModel* model = scene.Model(0);
    RecordingHandler handler;
    const double step = 1.0 / 60.0;
    for (int frame = 0; frame < 60 * 20; ++frame) {
        handler.now = frame * step;
        model->AdvanceTime(step, false, &handler);
    }
    const Fired expected[] = {{0, "Data\\TakeOff.wav"},
                              {5, "Data\\Flying.wav"},
                              {8, "Data\\TakeOff.wav"},
                              {13, "Data\\Flying.wav"},
                              {16, "Data\\TakeOff.wav"}};
    ASSERT_EQ(handler.fired.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_NEAR(handler.fired[i].seconds, expected[i].seconds, step * 1.01) << i;
        EXPECT_EQ(handler.fired[i].file, expected[i].file) << i;
    }
}

TEST_F(CutsceneTest, AnotherModelOrSetHasNoSounds)
{
    fs::copy_file("Data/AnimLandscape.x", "Data/Other.x");
    ASSERT_TRUE(scene.LoadXFile("Data\\Other.x"));
    RecordingHandler handler;
    for (int frame = 0; frame < 60 * 9; ++frame)
        scene.Model(0)->AdvanceTime(1.0 / 60.0, false, &handler);
    EXPECT_TRUE(handler.fired.empty());
}

// End to end: the scene's own handler plays the waves on the audio device.
TEST_F(CutsceneTest, AnimatingTheScenePlaysTheWavesOnTheAudioDevice)
{
    const fs::path output = folder.Path() / "played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    WriteLevelWave("Data/TakeOff.wav", 12000, 0.15f);
    WriteLevelWave("Data/Flying.wav", 3000, 0.15f);
    ASSERT_TRUE(scene.LoadXFile("Data\\AnimLandscape.x"));

    AnimateScene(scene, 1.0f);  // passes the take-off key at 0 s
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(fs::exists(output)) << "the audio device was opened";
    const int takeOff = LoudestSince(output, 0);
    const std::uintmax_t mark = fs::file_size(output);
    AnimateScene(scene, 4.5f);  // on to 5.5 s, past the drone key at 5 s
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int drone = LoudestSince(output, mark);
    EXPECT_NEAR(takeOff, 12000, 1500);
    EXPECT_NEAR(drone, 3000, 600);
}
