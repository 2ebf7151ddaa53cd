// The frame timer: a smoothed frame duration that drives all motion, and the
// whole-number frame rate shown in the window caption.
#pragma once

#include "platform/com.h"

// Where the timer reads time. The default reads the machine's monotonic clock;
// tests pass their own functions to play out exact frame durations.
struct FrameClock {
    void* context;
    // True when a high-resolution counter exists; writes its counts per second.
    bool (*queryFrequency)(void* context, LONGLONG* countsPerSecond);
    // The high-resolution counter's current value.
    LONGLONG (*queryCounter)(void* context);
    // Milliseconds as a 32-bit value that wraps round, for when there is no counter.
    DWORD (*milliseconds)(void* context);
};

FrameClock DefaultFrameClock();

class FrameTimer {
public:
    static constexpr UINT kMaxSamples = 50;
    // Room for the longest rate text: ten digits, " FPS" and the terminating NUL.
    static constexpr UINT kFrameRateTextSize = 15;

    FrameTimer();
    explicit FrameTimer(const FrameClock& clock);
    virtual ~FrameTimer() = default;

    // Once per loop pass, before anything else of the frame. A positive
    // lockFrameRate holds the call until 1 / lockFrameRate seconds have passed
    // since the previous frame; zero or less means no cap.
    void Advance(float lockFrameRate);
    // The smoothed frame duration in seconds.
    float ElapsedSeconds() const { return elapsed; }
    // Frames counted in the last completed second; with a buffer of at least
    // kFrameRateTextSize characters, also writes it as "N FPS".
    UINT FrameRate(char* text) const;

    // State of the smoothing and of the running second, for inspection.
    bool UsesCounter() const { return useCounter; }
    UINT SampleCount() const { return sampleCount; }
    UINT FramesThisSecond() const { return framesThisSecond; }
    float SecondElapsed() const { return secondElapsed; }

private:
    float ReadFrameDuration();

    bool useCounter = false;
    float secondsPerCount = 0.0f;
    float elapsed = 0.0f;
    LONGLONG currentCount = 0;
    LONGLONG lastCount = 0;
    LONGLONG countsPerSecond = 0;
    float samples[kMaxSamples] = {};
    UINT sampleCount = 0;
    UINT frameRate = 0;
    UINT framesThisSecond = 0;
    float secondElapsed = 0.0f;
    FrameClock clock;
};
