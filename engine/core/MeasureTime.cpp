/*
 * Picks a clock, reads it and turns the difference of two readings into seconds. A stopwatch keeps
 * the clock chosen at its last reset, since readings of the two clocks cannot be mixed.
 */
#include "engine/core/MeasureTime.h"

#include "platform/win32/clock.h"

namespace Trov {

LONGLONG clockTicksBetween(LONGLONG last, LONGLONG now, bool tickCount32, bool* steppedBack) {
  LONGLONG diff;
  if (tickCount32) {
    // Across a wrap, from 0xFFFFFFF0 to 0x10, this gives 0x20, or 32 ms. A step back from 100 to
    // 90 gives 0xFFFFFFF6, which the next line treats as negative.
    const DWORD d = static_cast<DWORD>(static_cast<ULONGLONG>(now) - static_cast<ULONGLONG>(last));
    diff = d < 0x80000000u ? static_cast<LONGLONG>(d) : -1;
  } else {
    // Wrapping subtraction: the counter never comes near the 64-bit limits,
    // but a corrupt reading must not make the difference undefined.
    diff = static_cast<LONGLONG>(static_cast<ULONGLONG>(now) - static_cast<ULONGLONG>(last));
  }
  if (steppedBack) *steppedBack = diff < 0;
  return diff > 0 ? diff : 0;
}

ClockSource ClockSource::choose(bool preferPerformanceCounter) {
  ClockSource clock;
  LARGE_INTEGER frequency{};
  if (preferPerformanceCounter && QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
    clock.usePerformanceCounter = true;
    clock.secondsPerTick = 1.0 / static_cast<double>(frequency.QuadPart);
  }
  // Without a usable counter the defaults remain: tick count, 0.001 s per tick.
  return clock;
}

LONGLONG ClockSource::read() const {
  if (usePerformanceCounter) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  }
  return static_cast<LONGLONG>(GetTickCount());
}

MeasureTime::MeasureTime() { reset(); }

void MeasureTime::reset() {
  m_clock = ClockSource::choose(true);
  m_last = m_clock.read();
  m_current = m_last;
  m_lastElapsed = 0.0;
}

double MeasureTime::getElapsed() {
  m_current = m_clock.read();
  m_lastElapsed = m_clock.secondsBetween(m_last, m_current);
  // Taken over even after a step back, so the next interval counts from the new, lower reading.
  m_last = m_current;
  return m_lastElapsed;
}

}  // namespace Trov
