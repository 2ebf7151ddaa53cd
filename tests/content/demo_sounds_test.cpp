// The engine sounds the aircraft's set plays: valid wave files of the lengths the
// loop needs, at one level, the flying drone able to loop without a click.
#include "tools/content/flight_path.h"
#include "tools/content/sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the four bytes out, since a field inside a string's buffer carries no alignment promise
// for a direct cast. The value takes the host's byte order, which matches the file's fields on a
// little-endian machine; `at + 4` must not pass the end of `b`.
std::uint32_t U32(const std::string& b, size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::uint16_t U16(const std::string& b, size_t at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

// Root mean square over the half-open range [from, to). An empty range gives 0, as the divisor is
// held at 1 or more; `from` must not exceed `to`, because the unsigned difference would wrap.
double Rms(const std::vector<std::int16_t>& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(std::max<size_t>(1, to - from)));
}

// Built on first use and then shared by the tests, so the synthesis runs once and references to it
// stay valid until the program ends.
const demo::Wave& TakeOff()
{
    static const demo::Wave wave = demo::TakeOffSound(5.0f);
    return wave;
}

// Lasts what the 5 second take-off leaves of the flight loop, so the two sounds together fill one
// loop.
const demo::Wave& Flying()
{
    static const demo::Wave wave = demo::FlyingSound(demo::FlightLoopSeconds() - 5.0f);
    return wave;
}

TEST(DemoSounds, AreRiffPcm16MonoFilesOfTheLengthsAsked)
{
    struct Case {
        const demo::Wave& wave;
        float seconds;
    } cases[] = {{TakeOff(), 5.0f}, {Flying(), demo::FlightLoopSeconds() - 5.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.wave.samples.size(), size_t(std::lround(c.seconds * float(demo::kSoundSampleRate))));
        std::string bytes = demo::WaveFileBytes(c.wave);
        // 44 is 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header; 100
        // samples make 244 bytes. A wrong size stops the test here, before the fixed offsets below
        // are read.
        ASSERT_EQ(bytes.size(), 44 + c.wave.samples.size() * 2);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // The RIFF size leaves out its own 8 bytes of tag and length.
        EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(U32(bytes, 16), 16u);
        EXPECT_EQ(U16(bytes, 20), 1u);  // PCM
        EXPECT_EQ(U16(bytes, 22), 1u);  // mono
        EXPECT_EQ(U32(bytes, 24), std::uint32_t(demo::kSoundSampleRate));
        // Bytes a second: one channel of two bytes for each sample.
        EXPECT_EQ(U32(bytes, 28), std::uint32_t(demo::kSoundSampleRate) * 2);
        EXPECT_EQ(U16(bytes, 32), 2u);
        EXPECT_EQ(U16(bytes, 34), 16u);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(U32(bytes, 40), c.wave.samples.size() * 2);
        std::int16_t first = 0;
        std::memcpy(&first, bytes.data() + 44, 2);
        EXPECT_EQ(first, c.wave.samples[0]);
    }
}

TEST(DemoSounds, TakeOffRunsUpFromIdleToTheFlyingLevelWithoutClipping)
{
    const auto& s = TakeOff().samples;
    const size_t rate = size_t(demo::kSoundSampleRate);
    // The window from 0.02 to 0.2 seconds passes over the very start of the sound; the full level
    // below is taken from its last second.
    double idle = Rms(s, rate / 50, rate / 5);
    double full = Rms(s, s.size() - rate, s.size());
    EXPECT_GT(idle, 500.0);  // the engine is already running
    EXPECT_LT(idle, 0.6 * full);
    double flying = Rms(Flying().samples, 0, rate);
    EXPECT_NEAR(full / flying, 1.0, 0.25);
    for (const auto* wave : {&TakeOff(), &Flying()}) {
        auto [low, high] = std::minmax_element(wave->samples.begin(), wave->samples.end());
        EXPECT_GT(*low, -32000);
        EXPECT_LT(*high, 32000);
    }
}

TEST(DemoSounds, VeryShortSoundsAreStillWellFormed)
{
    // Zero seconds must give no samples and a file of the 44 header bytes alone.
    for (float seconds : {0.0f, 0.001f, 0.02f}) {
        for (const demo::Wave& wave : {demo::TakeOffSound(seconds), demo::FlyingSound(seconds)}) {
            EXPECT_EQ(wave.samples.size(), size_t(std::lround(seconds * float(demo::kSoundSampleRate))));
            EXPECT_EQ(demo::WaveFileBytes(wave).size(), 44 + wave.samples.size() * 2);
        }
    }
}

// Looped, the last sample runs into the first: that step is no larger than the
// ones inside the sound. And it drones: it repeats with each firing of the engine.
TEST(DemoSounds, FlyingDronesAtTheFiringRateAndLoopsWithoutAStep)
{
    const auto& s = Flying().samples;
    std::vector<int> steps;
    for (size_t i = 1; i < s.size(); ++i)
        steps.push_back(std::abs(int(s[i]) - int(s[i - 1])));
    // Puts the 99th percentile in its place without a full sort: of 1000 steps, index 990 has at
    // most 9 larger ones after it.
    std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
    int typical = steps[steps.size() * 99 / 100];
    EXPECT_LE(std::abs(int(s.front()) - int(s.back())), typical);

    // Correlation with itself one firing later (80 a second) against half a firing later.
    auto correlation = [&](double lag) {
        double sum = 0.0, norm = 0.0;
        // The lag comes in seconds and is rounded to whole samples.
        size_t shift = size_t(std::lround(lag * demo::kSoundSampleRate));
        for (size_t i = 0; i + shift < s.size(); i += 3) {
            sum += double(s[i]) * double(s[i + shift]);
            norm += double(s[i]) * double(s[i]);
        }
        return sum / norm;
    };
    EXPECT_GT(correlation(1.0 / 80.0), 0.5);
    // A slowly changing sound would match itself at any short lag, so the full period must also
    // beat the half period clearly.
    EXPECT_GT(correlation(1.0 / 80.0), correlation(0.5 / 80.0) + 0.3);
}

}  // namespace
