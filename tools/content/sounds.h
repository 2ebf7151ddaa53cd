// The aircraft's engine sounds, synthesised: a flat-four's firing pulses and exhaust
// noise, the three-bladed propeller's beat and the rush of air.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

constexpr int kSoundSampleRate = 22050;

struct Wave {
    int sampleRate = kSoundSampleRate;
    std::vector<std::int16_t> samples;  // mono
    float Seconds() const { return float(samples.size()) / float(sampleRate); }
};

// The engine running up from idle to take-off power, then rolling: "TakeOff.wav".
Wave TakeOffSound(float seconds);
// The engine at cruise power, steady; its last sample runs on into its first, so the
// sound can loop without a click: "Flying.wav".
Wave FlyingSound(float seconds);

// RIFF WAVE, PCM, 16 bits, mono. False when the file cannot be written.
std::string WaveFileBytes(const Wave& wave);
bool WriteWave(const Wave& wave, const std::string& path);

}  // namespace demo
