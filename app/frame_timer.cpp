// The frame timer. Smoothing averages the last 50 accepted frame durations and
// leaves out any frame that differs from the average by a second or more, so a
// stall (loading, a modal dialog, dragging the window) never becomes one huge step.
#include "app/frame_timer.h"

#include <cmath>
#include <cstdio>

#include "platform/win32.h"

static constexpr float kSpikeThresholdSeconds = 1.0f;
static constexpr float kFrameRateWindowSeconds = 1.0f;
static constexpr float kSecondsPerMillisecond = 0.001f;

// The platform's performance counter, with timeGetTime as the fallback clock.
static bool PlatformFrequency(void*, LONGLONG* countsPerSecond)
{
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency))
        return false;
    *countsPerSecond = frequency.QuadPart;
    return true;
}

static LONGLONG PlatformCounter(void*)
{
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

static DWORD PlatformMilliseconds(void*) { return timeGetTime(); }

FrameClock DefaultFrameClock() { return FrameClock{nullptr, PlatformFrequency, PlatformCounter, PlatformMilliseconds}; }

FrameTimer::FrameTimer() : FrameTimer(DefaultFrameClock()) {}

FrameTimer::FrameTimer(const FrameClock& source) : clock(source)
{
    // A counter that reports no positive frequency cannot be turned into seconds.
    LONGLONG frequency = 0;
    if (clock.queryFrequency(clock.context, &frequency) && frequency > 0) {
        countsPerSecond = frequency;
        useCounter = true;
        lastCount = clock.queryCounter(clock.context);
        secondsPerCount = static_cast<float>(1.0 / static_cast<double>(countsPerSecond));
    } else {
        countsPerSecond = frequency;
        useCounter = false;
        lastCount = static_cast<LONGLONG>(clock.milliseconds(clock.context));
        secondsPerCount = kSecondsPerMillisecond;
    }
    currentCount = lastCount;
}

float FrameTimer::ReadFrameDuration()
{
    LONGLONG difference = 0;
    if (useCounter) {
        currentCount = clock.queryCounter(clock.context);
        difference = currentCount - lastCount;
    } else {
        // The millisecond timer wraps round every 49.7 days; the 32-bit difference
        // still gives the true duration across the wrap.
        const DWORD now = clock.milliseconds(clock.context);
        currentCount = static_cast<LONGLONG>(now);
        difference = static_cast<LONGLONG>(static_cast<DWORD>(now - static_cast<DWORD>(lastCount)));
    }
    // A clock that stepped back gives no negative frame: the frame restarts from
    // the new reading, so neither the rate window nor a frame cap is thrown off.
    if (difference < 0) {
        lastCount = currentCount;
        difference = 0;
    }
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(secondsPerCount));
}

void FrameTimer::Advance(float lockFrameRate)
{
    float dt = ReadFrameDuration();
    if (lockFrameRate > 0.0f) {
        const float limit = 1.0f / lockFrameRate;
        while (dt < limit)
            dt = ReadFrameDuration();
    }
    lastCount = currentCount;

    // Spike filter against the previous frame's average.
    if (std::fabs(dt - elapsed) < kSpikeThresholdSeconds) {
        for (UINT i = kMaxSamples - 1; i > 0; --i)
            samples[i] = samples[i - 1];
        samples[0] = dt;
        if (sampleCount < kMaxSamples)
            ++sampleCount;
    }

    // Every frame counts towards the rate, accepted or not.
    ++framesThisSecond;
    secondElapsed += dt;
    if (secondElapsed > kFrameRateWindowSeconds) {
        frameRate = framesThisSecond;
        framesThisSecond = 0;
        secondElapsed = 0.0f;
    }

    elapsed = 0.0f;
    if (sampleCount > 0) {
        for (UINT i = 0; i < sampleCount; ++i)
            elapsed += samples[i];
        elapsed /= static_cast<float>(sampleCount);
    }
}

UINT FrameTimer::FrameRate(char* text) const
{
    if (text != nullptr)
        std::snprintf(text, kFrameRateTextSize, "%u FPS", frameRate);
    return frameRate;
}
