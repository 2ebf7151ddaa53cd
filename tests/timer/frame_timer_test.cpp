// The frame timer driven by a scripted clock: exact frame durations, stalls, the
// frame-rate window, the frame cap and the millisecond fallback.
#include "app/frame_timer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A counter at one million counts per second (or a millisecond timer when
// hasCounter is false) that moves only when told, plus `stepPerRead` on every read.
struct ScriptedClock {
    bool hasCounter = true;
    LONGLONG frequency = 1000000;
    LONGLONG counter = 0;
    LONGLONG stepPerRead = 0;
    DWORD milliseconds = 0;
    int reads = 0;

    static bool Frequency(void* self, LONGLONG* countsPerSecond)
    {
        auto* clock = static_cast<ScriptedClock*>(self);
        *countsPerSecond = clock->frequency;
        return clock->hasCounter;
    }
    static LONGLONG Counter(void* self)
    {
        auto* clock = static_cast<ScriptedClock*>(self);
        ++clock->reads;
        const LONGLONG now = clock->counter;
        clock->counter += clock->stepPerRead;
        return now;
    }
    static DWORD Milliseconds(void* self)
    {
        auto* clock = static_cast<ScriptedClock*>(self);
        ++clock->reads;
        return clock->milliseconds;
    }
    FrameClock Source() { return FrameClock{this, Frequency, Counter, Milliseconds}; }

    // One frame of the given length in seconds.
    void Frame(FrameTimer& timer, double seconds)
    {
        counter += static_cast<LONGLONG>(seconds * static_cast<double>(frequency) + 0.5);
        timer.Advance(0.0f);
    }
};

TEST(FrameTimer, ALongStartUpIsLeftOutButClosesTheFirstSecond)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    EXPECT_TRUE(timer.UsesCounter());
    EXPECT_EQ(timer.ElapsedSeconds(), 0.0f);
    EXPECT_EQ(timer.FrameRate(nullptr), 0u);

    clock.Frame(timer, 2.0);
    EXPECT_EQ(timer.SampleCount(), 0u);
    EXPECT_EQ(timer.ElapsedSeconds(), 0.0f);
    // The two-second frame completed the running second at once.
    EXPECT_EQ(timer.FrameRate(nullptr), 1u);
    EXPECT_EQ(timer.FramesThisSecond(), 0u);
    EXPECT_EQ(timer.SecondElapsed(), 0.0f);
}

TEST(FrameTimer, SteadyFramesAverageToTheirLengthAndCountPerSecond)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    for (int i = 0; i < 62; ++i)
        clock.Frame(timer, 0.016);
    EXPECT_EQ(timer.FrameRate(nullptr), 0u);
    // The window closes on the call that pushes the sum past one second.
    clock.Frame(timer, 0.016);
    EXPECT_EQ(timer.FrameRate(nullptr), 63u);
    EXPECT_EQ(timer.SampleCount(), 50u);
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.016f, 1e-6f);

    for (int i = 0; i < 100; ++i)
        clock.Frame(timer, 0.016);
    EXPECT_EQ(timer.SampleCount(), 50u);
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.016f, 1e-6f);
}

TEST(FrameTimer, ASingleStallCountsForTheRateButNotForTheAverage)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    for (int i = 0; i < 10; ++i)
        clock.Frame(timer, 0.016);
    clock.Frame(timer, 1.5);
    EXPECT_EQ(timer.SampleCount(), 10u);
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.016f, 1e-6f);
    EXPECT_EQ(timer.FrameRate(nullptr), 11u);
    EXPECT_EQ(timer.FramesThisSecond(), 0u);
}

TEST(FrameTimer, ASlowerSteadyRateIsAcceptedAndTakesOverTheAverage)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    for (int i = 0; i < 50; ++i)
        clock.Frame(timer, 0.016);
    clock.Frame(timer, 0.9);
    EXPECT_EQ(timer.SampleCount(), 50u);
    // One 0.9 s sample among 49 of 0.016 s.
    EXPECT_NEAR(timer.ElapsedSeconds(), (49 * 0.016f + 0.9f) / 50, 1e-5f);
    for (int i = 0; i < 49; ++i)
        clock.Frame(timer, 0.9);
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.9f, 1e-5f);
}

TEST(FrameTimer, FrameRateTextIsTheDecimalRateAndFps)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    char text[FrameTimer::kFrameRateTextSize];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(timer.FrameRate(text), 0u);
    EXPECT_STREQ(text, "0 FPS");

    for (int i = 0; i < 60; ++i)
        clock.Frame(timer, 0.0168);  // 60 frames make 1.008 s
    EXPECT_EQ(timer.FrameRate(text), 60u);
    EXPECT_STREQ(text, "60 FPS");
}

TEST(FrameTimer, AFrameCapWaitsForTheWholeFrameAndRecordsIt)
{
    ScriptedClock clock;
    FrameTimer timer(clock.Source());
    clock.counter += 10000;    // the frame's own work took 0.01 s
    clock.stepPerRead = 1000;  // every further reading is a millisecond later
    timer.Advance(30.0f);
    // Readings at 10, 11, ..., 34 ms: the first at or past a thirtieth of a second ends the wait.
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.034f, 1e-6f);
    EXPECT_EQ(clock.reads, 1 + 25);

    // Without a cap one reading is all.
    clock.reads = 0;
    timer.Advance(0.0f);
    timer.Advance(-5.0f);
    EXPECT_EQ(clock.reads, 2);
}

TEST(FrameTimer, WithoutACounterTheMillisecondTimerIsUsedAcrossItsWrap)
{
    ScriptedClock clock;
    clock.hasCounter = false;
    clock.milliseconds = 0xFFFFFFF0u;
    FrameTimer timer(clock.Source());
    EXPECT_FALSE(timer.UsesCounter());
    clock.milliseconds += 20;  // wraps round to 4
    timer.Advance(0.0f);
    EXPECT_NEAR(timer.ElapsedSeconds(), 0.020f, 1e-6f);
    EXPECT_NEAR(timer.SecondElapsed(), 0.020f, 1e-6f);
    EXPECT_EQ(timer.SampleCount(), 1u);
}

TEST(FrameTimer, ACounterWithoutFrequencyFallsBackAndABackwardStepIsNoFrame)
{
    ScriptedClock clock;
    clock.frequency = 0;
    clock.milliseconds = 1000;
    FrameTimer fallback(clock.Source());
    EXPECT_FALSE(fallback.UsesCounter());

    ScriptedClock counter;
    counter.counter = 500000;
    FrameTimer timer(counter.Source());
    counter.counter = 100000;
    timer.Advance(0.0f);
    EXPECT_EQ(timer.ElapsedSeconds(), 0.0f);
    EXPECT_EQ(timer.SecondElapsed(), 0.0f);
    // Time is measured again from the reading after the step.
    counter.Frame(timer, 0.016);
    EXPECT_NEAR(timer.SecondElapsed(), 0.016f, 1e-6f);
}

TEST(FrameTimer, TheDefaultClockMovesForward)
{
    FrameTimer timer;
    EXPECT_TRUE(timer.UsesCounter());
    timer.Advance(200.0f);
    EXPECT_GE(timer.ElapsedSeconds(), 1.0f / 200.0f);
    EXPECT_LT(timer.ElapsedSeconds(), 1.0f);
}

}  // namespace
