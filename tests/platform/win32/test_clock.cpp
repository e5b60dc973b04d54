/*
 * Checks the performance counter, tick count and Sleep, first on the system clock and then under a
 * ManualClock. A manual clock takes over these calls from its construction to the end of its
 * scope, so the expected values there are exact. Its time is in nanoseconds, while tick counts and
 * Sleep use milliseconds.
 */
#include <gtest/gtest.h>

#include "platform/win32/clock.h"

namespace {

LONGLONG counter() {
  LARGE_INTEGER value{};
  EXPECT_TRUE(QueryPerformanceCounter(&value));
  return value.QuadPart;
}

TEST(Clock, FrequencyIsNanoseconds) {
  LARGE_INTEGER f{};
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f.QuadPart, 1000000000);
  EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Clock, SystemCounterNeverGoesBack) {
  ASSERT_EQ(win32::activeManualClock(), nullptr);
  const LONGLONG a = counter();
  const LONGLONG b = counter();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);
}

TEST(Clock, ManualClockDrivesCounterTickCountAndSleep) {
  win32::ManualClock clock(5 * win32::kPerformanceFrequency);
  EXPECT_EQ(win32::activeManualClock(), &clock);
  EXPECT_EQ(counter(), 5000000000);
  EXPECT_EQ(GetTickCount(), 5000u);

  clock.advance(16666667);
  EXPECT_EQ(counter(), 5016666667);
  // 5016666667 ns is 5016.67 ms, and the fraction is dropped.
  EXPECT_EQ(GetTickCount(), 5016u);

  Sleep(100);  // returns at once, the clock moved on
  EXPECT_EQ(counter(), 5116666667);
  Sleep(0);
  EXPECT_EQ(counter(), 5116666667);

  clock.advanceSeconds(0.5);
  clock.advanceMilliseconds(2);
  // 5116666667 + 500000000 + 2000000 = 5618666667 ns, so 5618 whole milliseconds.
  EXPECT_EQ(GetTickCount(), 5618u);

  // Backwards, for callers that must cope with a negative difference.
  clock.set(4 * win32::kPerformanceFrequency);
  EXPECT_EQ(counter(), 4000000000);
}

TEST(Clock, TickCountWrapsAt32Bits) {
  // 2^32 + 7 milliseconds: only the low 32 bits remain, giving 7.
  win32::ManualClock clock((0x100000000LL + 7) * win32::kTicksPerMillisecond);
  EXPECT_EQ(GetTickCount(), 7u);
  clock.set((0x100000000LL - 1) * win32::kTicksPerMillisecond);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu);
}

TEST(Clock, ManualClocksNestAndRestore) {
  {
    win32::ManualClock outer(100);
    {
      win32::ManualClock inner(200);
      EXPECT_EQ(counter(), 200);
      // Sleep advances only the innermost clock; outer stays at 100.
      Sleep(1);
      EXPECT_EQ(inner.now(), 200 + win32::kTicksPerMillisecond);
      EXPECT_EQ(outer.now(), 100);
    }
    EXPECT_EQ(win32::activeManualClock(), &outer);
    EXPECT_EQ(counter(), 100);
  }
  EXPECT_EQ(win32::activeManualClock(), nullptr);
  // A reading above 1000 can't come from either manual clock, which stood at 100 and 200.
  EXPECT_GT(counter(), 1000);
}

}  // namespace
