#include "game/app/race/Countdown.h"

#include <cmath>

namespace {

// The menu level's count runs this many times faster.
constexpr double kMenuCountSpeed = 3.0;
// A cue sounds when the count passes a whole second at or below this.
constexpr double kFirstCueSecond = 2.0;

}  // namespace

CountdownStep advanceCountdown(double countdown, double length, double dt, bool menuLevel) {
  CountdownStep step;
  const double speed = menuLevel ? kMenuCountSpeed : 1.0;
  const double next = std::fmax(countdown - speed * dt, 0.0);
  // Whole seconds by truncation; the count is held at 0, so reaching the
  // end never counts as passing a second of its own.
  const double wholeBefore = std::trunc(countdown);
  if (!menuLevel && wholeBefore <= kFirstCueSecond && wholeBefore != std::trunc(next)) step.countCue = true;
  if (next <= 0.0) {
    step.startCue = !menuLevel;
    step.started = true;
  }
  step.countdown = next;
  const double r = length > 0.0 ? std::fmin(std::fmax(next / length, 0.0), 1.0) : 0.0;
  step.saturationFraction = menuLevel ? 1.0 - r : 1.0 - std::cbrt(r);
  return step;
}
