#include "engine/core/MeasureTime.h"

#include "platform/win32/clock.h"

namespace Trov {

LONGLONG clockTicksBetween(LONGLONG last, LONGLONG now, bool tickCount32, bool* steppedBack) {
  LONGLONG diff;
  if (tickCount32) {
    const DWORD d = static_cast<DWORD>(static_cast<ULONGLONG>(now) - static_cast<ULONGLONG>(last));
    diff = d < 0x80000000u ? static_cast<LONGLONG>(d) : -1;
  } else {
    // Wrapping subtraction: the counter never comes near the 64-bit limits,
    // but a corrupt reading must not make the difference undefined.
    diff = static_cast<LONGLONG>(static_cast<ULONGLONG>(now) - static_cast<ULONGLONG>(last));
  }
  if (steppedBack)
    *steppedBack = diff < 0;
  return diff > 0 ? diff : 0;
}

MeasureTime::MeasureTime() { reset(); }

void MeasureTime::reset() {
  LARGE_INTEGER frequency{};
  if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) {
    m_usePerformanceCounter = true;
    m_secondsPerTick = 1.0 / static_cast<double>(frequency.QuadPart);
  } else {
    m_usePerformanceCounter = false;
    m_secondsPerTick = 0.001;
  }
  m_last = read();
  m_current = m_last;
  m_lastElapsed = 0.0;
}

LONGLONG MeasureTime::read() const {
  if (m_usePerformanceCounter) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
  }
  return static_cast<LONGLONG>(GetTickCount());
}

double MeasureTime::getElapsed() {
  m_current = read();
  const LONGLONG ticks = clockTicksBetween(m_last, m_current, !m_usePerformanceCounter);
  m_last = m_current;
  m_lastElapsed = static_cast<double>(ticks) * m_secondsPerTick;
  return m_lastElapsed;
}

}  // namespace Trov
