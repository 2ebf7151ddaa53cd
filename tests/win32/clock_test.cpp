// The clocks the frame timer reads, Sleep, and the lstr text functions.
#include "platform/win32.h"

#include <gtest/gtest.h>

TEST(ClockTest, CounterIsMonotonicAndAgreesWithTheMillisecondTimerAndSleep)
{
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency.QuadPart, 1000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD msBefore = timeGetTime();
    Sleep(30);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    DWORD msAfter = timeGetTime();
    // The cast comes first so that the division keeps the fraction of a second.
    double seconds = static_cast<double>(after.QuadPart - before.QuadPart) / frequency.QuadPart;
    EXPECT_GE(seconds, 0.029);
    EXPECT_LT(seconds, 2.0);
    DWORD elapsedMs = msAfter - msBefore;  // wraps like the Windows timer
    EXPECT_GE(elapsedMs, 29u);
    // The timer is read just after the counter each time and counts whole milliseconds, so 2 ms of
    // slack cover the rounding and the gap between the readings.
    EXPECT_LE(static_cast<double>(elapsedMs), seconds * 1000.0 + 2.0);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(TextTest, CompareLikeWindows)
{
    EXPECT_EQ(lstrcmpA("D3DFMT_X8R8G8B8", "D3DFMT_X8R8G8B8"), 0);
    // Only the difference is checked, not which of the two sorts first.
    EXPECT_NE(lstrcmpA("abc", "ABC"), 0) << "lstrcmpA is case-sensitive";
    EXPECT_EQ(lstrcmpiA("Data\\AnimLandscape.X", "data\\animlandscape.x"), 0);
    EXPECT_LT(lstrcmpA("a", "b"), 0);
    EXPECT_GT(lstrcmpA("b", "a"), 0);
    // Two null strings compare equal, and a null string has length zero.
    EXPECT_EQ(lstrcmpA(nullptr, nullptr), 0);
    EXPECT_EQ(lstrlenA("Tessaly"), 7);
    EXPECT_EQ(lstrlenA(nullptr), 0);
}
