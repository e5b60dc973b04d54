// MeasureTime: a stopwatch on the performance counter.
//
// Every getElapsed() returns the seconds since the previous reading (or since
// reset) and starts the next interval. Without a performance counter the
// stopwatch falls back to the millisecond tick count, silently.
//
// A reading that lies before the previous one (a counter that stepped back)
// counts as no time at all, and the tick count is read modulo 2^32 so that
// its wrap after about 49.7 days gives the true short interval, never a huge
// negative one.
#pragma once

#include "engine/core/NamedObject.h"
#include "platform/win32/win32.h"

namespace Trov {

// Ticks from last to now, never negative. For the 32-bit tick count the
// difference is taken modulo 2^32 (a wrap is a short step forward); a
// difference of 2^31 ms or more there, or any negative difference of the
// 64-bit counter, means the clock stepped back and gives 0 (and sets
// *steppedBack when given).
LONGLONG clockTicksBetween(LONGLONG last, LONGLONG now, bool tickCount32, bool* steppedBack = nullptr);

// The clock a stopwatch reads: the performance counter when it is wanted and
// present, otherwise the millisecond tick count.
struct ClockSource {
  bool usePerformanceCounter = false;
  double secondsPerTick = 0.001;

  static ClockSource choose(bool preferPerformanceCounter);
  LONGLONG read() const;
  // Seconds from last to now (never negative; see clockTicksBetween).
  double secondsBetween(LONGLONG last, LONGLONG now, bool* steppedBack = nullptr) const {
    return static_cast<double>(clockTicksBetween(last, now, !usePerformanceCounter, steppedBack)) * secondsPerTick;
  }
};

class MeasureTime : public NamedObject {
 public:
  MeasureTime();

  // Chooses the counter and takes the start reading; last elapsed := 0.
  void reset();
  // Seconds since the previous reading; starts the next interval.
  double getElapsed();
  // What the last getElapsed() returned (0 after reset).
  const double& getLastElapsed() const { return m_lastElapsed; }

  bool usesPerformanceCounter() const { return m_clock.usePerformanceCounter; }

 private:
  ClockSource m_clock;
  LONGLONG m_last = 0;
  LONGLONG m_current = 0;
  double m_lastElapsed = 0.0;
};

}  // namespace Trov
