// The cutscene's sound keys played end to end through SDL's disk audio driver, whose
// output file shows what reached the device: a key passed by AdvanceTime plays its
// wave file without holding up the frame; a missing file plays nothing.
#include "model/animated_model.h"

#include "model/callback_action.h"
#include "platform/win32.h"
#include "tests/model/model_fixtures.h"
#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A mono 16-bit wave file of a 440 Hz tone.
std::string Wave(int rate, float seconds)
{
    const int count = static_cast<int>(rate * seconds);
    std::string bytes;
    auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    bytes += "RIFF";
    u32(36 + uint32_t(count) * 2);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(uint32_t(count) * 2);
    for (int i = 0; i < count; ++i)
        u16(uint16_t(int16_t(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate))));
    return bytes;
}

double Loudness(const fs::path& raw)
{
    std::ifstream in(raw, std::ios::binary);
    double sum = 0.0;
    size_t count = 0;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), 2)) {
        sum += double(sample) * sample;
        ++count;
    }
    return count == 0 ? 0.0 : std::sqrt(sum / double(count));
}

double SecondsToAdvance(AnimatedModel& model, double seconds, SoundCallbackHandler& handler)
{
    const auto start = std::chrono::steady_clock::now();
    model.AdvanceTime(seconds, false, &handler);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CallbackSound, PassedKeysPlayTheirWaveFilesWithoutWaiting)
{
    TempFolder folder;
    folder.Write("Data/AnimLandscape.x", ModelFile(true));
    const fs::path output = folder.path() / "played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    WorkingFolder here(folder.path());

    fake::Device device;
    AnimatedModel model;
    model.RegisterProvider(3, &CutsceneCallbackKeyProvider, nullptr);
    ASSERT_EQ(model.Load("Data/AnimLandscape.x", D3DXMESH_MANAGED, &device, true), S_OK);
    ID3DXAnimationSet* cutscene = nullptr;
    ASSERT_EQ(model.Controller()->GetAnimationSetByName("Cutscene_01", &cutscene), S_OK);
    model.Controller()->SetTrackAnimationSet(0, cutscene);
    cutscene->Release();
    SoundCallbackHandler handler;

    // No wave files yet: the key at 0 s finds nothing to play.
    EXPECT_LT(SecondsToAdvance(model, 0.5, handler), 0.25);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(Loudness(output), 0.0) << "a missing file is silent";

    // The key at 5 s, with its file in place: a 2 s tone that the frame does not wait for.
    folder.Write("Data/Flying.wav", Wave(22050, 2.0f));
    EXPECT_LT(SecondsToAdvance(model, 4.6, handler), 0.25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(Loudness(output), 500.0) << "the tone reached the audio device";
    sndPlaySoundA(nullptr, 0);
}

}  // namespace
