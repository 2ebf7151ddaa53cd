// Wave playback through SDL's disk audio driver, whose output file shows what was played.
#include "platform/win32.h"
#include "platform/win32/internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A mono 16-bit wave file of a 440 Hz tone.
void WriteWave(const fs::path& path, int rate, float seconds)
{
    const int count = static_cast<int>(rate * seconds);
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
    // Both helpers write a value just as it lies in memory, so the file comes out right only on a
    // little-endian host, that being RIFF's byte order.
    auto u32 = [](std::ofstream& out, uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& out, uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream out(path, std::ios::binary);
    const uint32_t bytes = static_cast<uint32_t>(count * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out the 8 bytes up to and including itself: 36 for the rest of the
    // header plus the samples. 0.2 s at 22050 Hz is 4410 samples or 8820 bytes, so 8856 is
    // written.
    u32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(out, 16);
    u16(out, 1);
    u16(out, 1);
    u32(out, static_cast<uint32_t>(rate));
    u32(out, static_cast<uint32_t>(rate * 2));
    u16(out, 2);
    u16(out, 16);
    out.write("data", 4);
    u32(out, bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Root mean square of the raw 16-bit samples. A sine with a peak of 12000 gives about 8485,
// silence around it lowers the figure, and a missing or empty file gives 0.
double Loudness(const fs::path& raw)
{
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), 2))
        samples.push_back(sample);
    double sum = 0.0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

}  // namespace

TEST(SoundTest, PlaysWithoutWaitingAndMissingOrBrokenFilesAreSilent)
{
    const fs::path folder = fs::temp_directory_path() / ("tessaly-sound-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Data");
    const fs::path output = folder / "played.raw";
    // SDL picks its audio driver when its audio starts, so both variables have to be set before
    // the first sound is asked for.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    WriteWave(folder / "Data" / "TakeOff.wav", 22050, 0.2f);
    std::ofstream(folder / "Data" / "Broken.wav") << "RIFF....WAVEnot really";

    const fs::path previous = fs::current_path();
    // The sound names below are relative, so the test works from inside its folder and goes back
    // before removing it.
    fs::current_path(folder);
    EXPECT_FALSE(sndPlaySoundA("Data\\Missing.wav", SND_ASYNC | SND_NODEFAULT));
    EXPECT_FALSE(sndPlaySoundA("Data\\Broken.wav", SND_ASYNC | SND_NODEFAULT));
    EXPECT_FALSE(win32::SoundIsPlaying());

    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    // Named the Windows way, in another letter case: the path goes through ResolvePath.
    ASSERT_TRUE(sndPlaySoundA("data\\takeoff.WAV", SND_ASYNC | SND_NODEFAULT));
    QueryPerformanceCounter(&after);
    // The tone lasts 0.2 s, so a call that waited for its end could not stay under 0.15 s.
    EXPECT_LT(static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart, 0.15)
        << "an asynchronous sound does not hold the caller for its length";
    EXPECT_TRUE(win32::SoundIsPlaying());
    // At most 200 waits of 10 ms, about 2 s, so a sound that never ends fails the test instead of
    // hanging it.
    for (int i = 0; i < 200 && win32::SoundIsPlaying(); ++i)
        Sleep(10);
    EXPECT_FALSE(win32::SoundIsPlaying());
    EXPECT_TRUE(sndPlaySoundA(nullptr, 0));
    Sleep(50);
    EXPECT_GT(Loudness(output), 1000.0) << "the tone reached the audio device";
    fs::current_path(previous);
    fs::remove_all(folder);
}
