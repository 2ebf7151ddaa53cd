#include "tools/content/sounds.h"

#include "tools/content/flight_path.h"
#include "tools/content/model_keys.h"
#include "tools/content/vec3.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace demo {
namespace {

constexpr float kIdleFiringHz = 26.0f;    // about 800 rpm: two firings per turn
constexpr float kCruiseFiringHz = 80.0f;  // 2400 rpm

std::uint32_t Hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

// Noise in [-1, 1], a function of the sample index only: a buffer of it repeats
// exactly when its index wraps.
float Noise(std::uint32_t i, std::uint32_t seed)
{
    return float(Hash(i * 2654435761u + seed) & 0xffffff) / float(0x7fffff) - 1.0f;
}

// A one-pole low-pass run round the buffer twice, so that the state it starts with is
// the one it ends with and a looping buffer has no step at its seam.
void LowPass(std::vector<float>& x, float cutoffHz, int rate, bool circular)
{
    if (x.empty())
        return;
    float a = 1.0f - std::exp(-2.0f * kPi * cutoffHz / float(rate));
    float state = 0.0f;
    if (circular)
        for (float v : x)
            state += a * (v - state);
    for (float& v : x) {
        state += a * (v - state);
        v = state;
    }
}

// A one-pole high-pass that takes away the steady push of the pulses, which would
// only move the speaker out; run like LowPass.
void HighPass(std::vector<float>& x, float cutoffHz, int rate, bool circular)
{
    if (x.empty())
        return;
    float a = std::exp(-2.0f * kPi * cutoffHz / float(rate));
    float state = 0.0f, last = circular ? x.back() : x.front();
    if (circular) {
        for (float v : x) {
            state = a * (state + v - last);
            last = v;
        }
        last = x.back();
    }
    for (float& v : x) {
        float input = v;
        state = a * (state + input - last);
        last = input;
        v = state;
    }
}

struct EngineState {
    float firingHz;  // firings per second; the propeller turns at half this
    float level;     // 0 .. 1
};

// The engine over `count` samples; `state(t)` gives speed and power at t seconds.
std::vector<float> Engine(std::size_t count, int rate, const std::function<EngineState(float)>& state, bool circular)
{
    std::vector<float> pulses(count), exhaust(count), propeller(count), air(count), level(count);
    double firingPhase = 0.0, bladePhase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        float t = float(i) / float(rate);
        EngineState s = state(t);
        level[i] = s.level;
        // Each firing: a sharp pulse that dies away, a little stronger or weaker than the last.
        auto firing = std::uint32_t(firingPhase);
        float sinceFiring = float(firingPhase - double(firing)) / s.firingHz;
        float strength = 0.75f + 0.25f * Noise(firing, 17u);
        float pulse = std::exp(-sinceFiring / 0.004f) * strength;
        pulses[i] = pulse;
        exhaust[i] = Noise(std::uint32_t(i), 29u) * (0.25f + pulse);
        // Three blades: their beat at one and a half times the firing rate.
        double b = 2.0 * double(kPi) * bladePhase;
        propeller[i] = float(std::sin(b) + 0.45 * std::sin(2.0 * b + 0.7) + 0.2 * std::sin(3.0 * b + 1.9));
        air[i] = Noise(std::uint32_t(i), 41u);
        firingPhase += double(s.firingHz) / double(rate);
        bladePhase += 1.5 * double(s.firingHz) / double(rate);
    }
    LowPass(pulses, 700.0f, rate, circular);
    LowPass(pulses, 700.0f, rate, circular);
    LowPass(exhaust, 1800.0f, rate, circular);
    LowPass(air, 500.0f, rate, circular);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        float l = level[i];
        out[i] = l * (2.2f * pulses[i] + 0.35f * exhaust[i] + 0.22f * propeller[i] * (0.4f + 0.6f * l)) +
                 (0.1f + 0.25f * l) * air[i];
    }
    HighPass(out, 25.0f, rate, circular);
    return out;
}

Wave ToWave(const std::vector<float>& x, int rate, float gain)
{
    Wave wave;
    wave.sampleRate = rate;
    wave.samples.reserve(x.size());
    for (float v : x)
        wave.samples.push_back(std::int16_t(std::lround(std::clamp(v * gain, -1.0f, 1.0f) * 32767.0f)));
    return wave;
}

// One gain for both sounds, set by the engine at cruise power, so the cut from one
// to the other at five seconds keeps the level.
float Gain()
{
    static const float gain = [] {
        const float peak = 0.6f;
        auto cruise = [](float) { return EngineState{kCruiseFiringHz, 1.0f}; };
        float largest = 1e-6f;
        for (float v : Engine(std::size_t(kSoundSampleRate), kSoundSampleRate, cruise, true))
            largest = std::max(largest, std::fabs(v));
        return peak / largest;
    }();
    return gain;
}

}  // namespace

Wave TakeOffSound(float seconds)
{
    const int rate = kSoundSampleRate;
    auto count = std::size_t(std::lround(std::max(seconds, 0.0f) * float(rate)));
    auto state = [](float t) {
        float power = SmoothStep(0.1f, kRunUpSeconds, t);  // as the aircraft holds on its brakes
        return EngineState{kIdleFiringHz + (kCruiseFiringHz - kIdleFiringHz) * power, 0.3f + 0.7f * power};
    };
    std::vector<float> x = Engine(count, rate, state, false);
    // A short fade in and out: no click where the sound starts or is cut.
    const std::size_t fade = std::size_t(rate / 100);
    for (std::size_t i = 0; i < fade && i < count; ++i) {
        float g = float(i) / float(fade);
        x[i] *= g;
        x[count - 1 - i] *= g;
    }
    return ToWave(x, rate, Gain());
}

Wave FlyingSound(float seconds)
{
    const int rate = kSoundSampleRate;
    auto count = std::size_t(std::lround(std::max(seconds, 0.0f) * float(rate)));
    if (count == 0)
        return Wave{};
    const float length = float(count) / float(rate);
    // Whole cycles in the file, of the firings (an even number, so of the blades too)
    // and of a slow swell, so the end meets the beginning.
    const float firings = 2.0f * std::max(1.0f, std::round(kCruiseFiringHz * length / 2.0f));
    const float firingHz = firings / length;
    const float swells = std::max(1.0f, std::round(length / 6.0f));
    auto state = [=](float t) {
        return EngineState{firingHz, 0.95f + 0.05f * std::sin(2.0f * kPi * swells * t / length)};
    };
    return ToWave(Engine(count, rate, state, true), rate, Gain());
}

std::string WaveFileBytes(const Wave& wave)
{
    std::string out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(char(v & 0xff));
        out.push_back(char(v >> 8));
    };
    const std::uint32_t data = std::uint32_t(wave.samples.size() * 2);
    out += "RIFF";
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(std::uint32_t(wave.sampleRate));
    u32(std::uint32_t(wave.sampleRate) * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(data);
    for (std::int16_t s : wave.samples)
        u16(std::uint16_t(s));
    return out;
}

bool WriteWave(const Wave& wave, const std::string& path) { return WriteBytes(path, WaveFileBytes(wave)); }

}  // namespace demo
