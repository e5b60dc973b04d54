/*
 * Implements the Win32 timing calls on POSIX clocks, with a replaceable time source. Counter, tick
 * count and sleep consult one atomic pointer to the active manual clock and fall back to the
 * system when it is null. Constructing a manual clock puts it on top and remembers the one below,
 * so clocks should be destroyed in reverse order of construction. Local time ignores the manual
 * clock.
 */
#include "platform/win32/clock.h"

#include <cerrno>
#include <ctime>

#include <sched.h>

namespace {

std::atomic<win32::ManualClock*> g_manualClock{nullptr};

LONGLONG systemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds are added unscaled, which is right only while kPerformanceFrequency is
  // 1,000,000,000.
  return static_cast<LONGLONG>(ts.tv_sec) * win32::kPerformanceFrequency + ts.tv_nsec;
}

LONGLONG currentTicks() {
  if (win32::ManualClock* clock = g_manualClock.load(std::memory_order_acquire)) return clock->now();
  return systemTicks();
}

}  // namespace

namespace win32 {

ManualClock::ManualClock(LONGLONG startTicks) : ticks_(startTicks) {
  previous_ = g_manualClock.exchange(this, std::memory_order_acq_rel);
}

ManualClock::~ManualClock() {
  ManualClock* expected = this;
  // Only uninstall when still on top; an out-of-order destruction leaves the
  // newer clock in place rather than reviving a destroyed one.
  g_manualClock.compare_exchange_strong(expected, previous_, std::memory_order_acq_rel);
}

void ManualClock::advance(LONGLONG ticks) { ticks_.fetch_add(ticks, std::memory_order_acq_rel); }

void ManualClock::advanceMilliseconds(LONGLONG milliseconds) { advance(milliseconds * kTicksPerMillisecond); }

void ManualClock::advanceSeconds(double seconds) {
  // The cast drops any fraction of a tick, rounding towards zero.
  advance(static_cast<LONGLONG>(seconds * static_cast<double>(kPerformanceFrequency)));
}

void ManualClock::set(LONGLONG ticks) { ticks_.store(ticks, std::memory_order_release); }

LONGLONG ManualClock::now() const { return ticks_.load(std::memory_order_acquire); }

ManualClock* activeManualClock() { return g_manualClock.load(std::memory_order_acquire); }

}  // namespace win32

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = win32::kPerformanceFrequency;
  return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  lpPerformanceCount->QuadPart = currentTicks();
  return TRUE;
}

DWORD GetTickCount() {
  const LONGLONG ms = currentTicks() / win32::kTicksPerMillisecond;
  // Keeps the low 32 bits, so the count wraps to 0 after 4,294,967,295 ms, about 49.7 days.
  return static_cast<DWORD>(static_cast<ULONGLONG>(ms));
}

void Sleep(DWORD dwMilliseconds) {
  if (win32::ManualClock* clock = g_manualClock.load(std::memory_order_acquire)) {
    // Moves the shared time on instead of blocking: Sleep(20) returns at once, 20 ms later by the
    // counter.
    clock->advanceMilliseconds(dwMilliseconds);
    return;
  }
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  // tv_nsec must stay below one second, so 1500 ms becomes 1 s and 500,000,000 ns.
  timespec left{static_cast<time_t>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000) * 1000000L};
  // An interrupting signal leaves the unslept time in left, so the retry waits only for the
  // remainder.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0; SYSTEMTIME holds the full year and months from 1.
  lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
  lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
  lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
  lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
  lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
  lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}
