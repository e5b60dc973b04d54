// Time: the performance counter, the millisecond tick count and Sleep.
//
// The performance counter counts nanoseconds of CLOCK_MONOTONIC, so
// QueryPerformanceFrequency always reports 1,000,000,000 ticks per second.
// GetTickCount is the same clock in milliseconds, cut to 32 bits (it wraps
// after about 49.7 days, as on Windows).
//
// Tests replace the clock with a win32::ManualClock: while one exists, the
// counter and the tick count read it and Sleep advances it instead of waiting,
// so a main loop can be driven step by step without real time passing.
#pragma once

#include <atomic>

#include "platform/win32/win32.h"

namespace win32 {

// Performance counter ticks per second.
inline constexpr LONGLONG kPerformanceFrequency = 1000000000;
inline constexpr LONGLONG kTicksPerMillisecond = kPerformanceFrequency / 1000;

// A hand-driven clock. Constructing one installs it process-wide; destroying
// it puts back whatever clock was installed before (clocks nest like scopes
// and must be destroyed in reverse order). Readers on other threads see the
// value atomically. The clock may be set backwards (for testing how callers
// treat a negative difference).
class ManualClock {
 public:
  explicit ManualClock(LONGLONG startTicks = 0);
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves the clock on by a number of performance counter ticks (ns).
  void advance(LONGLONG ticks);
  void advanceMilliseconds(LONGLONG milliseconds);
  void advanceSeconds(double seconds);
  void set(LONGLONG ticks);
  LONGLONG now() const;

 private:
  std::atomic<LONGLONG> ticks_;
  ManualClock* previous_;
};

// The installed manual clock, or null when the system clock is in use.
ManualClock* activeManualClock();

}  // namespace win32

// Frequency in ticks per second; FALSE only for a null pointer.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// Current counter value; FALSE only for a null pointer.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
// Milliseconds of the counter's clock, wrapping at 2^32.
DWORD GetTickCount();
// Waits the given milliseconds (0 gives up the rest of the time slice). On a
// manual clock it advances that clock and returns at once.
void Sleep(DWORD dwMilliseconds);

// The local wall-clock date and time.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;
// The local date and time (the system's time zone); nothing for a null
// pointer.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
