// PerfTimer: the game clock.
//
// Ticked once per frame tick by the main loop. Each tick measures the real
// step on the performance counter (or the millisecond tick count) and turns
// it into the game step: real step x user time factor while the clock runs,
// 0 while any of the 32 pause slots is set. Both steps are summed and
// published through signals. A factor of 0 stands time still without
// pausing; a negative factor runs game time backwards.
//
// A counter that steps back gives a real step of 0 (logged), and the tick
// count's wrap after about 49.7 days gives the true short step.
//
// Console commands:
//   "TIME_Pause 0/1 slot"           sets or clears a pause slot (slot modulo 32
//                                   of its low byte)
//   "TIME_UserTimeFaktor factor"    sets the user time factor
#pragma once

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MeasureTime.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"

namespace Trov {

class PerfTimer : public ConsoleCommandReceiver {
 public:
  // usePerformanceCounter: use the counter when the system has one (the
  // engine passes true); otherwise the millisecond tick count.
  explicit PerfTimer(bool usePerformanceCounter = true);

  // One clock tick: measures the real step since the previous tick (the
  // first covers the time since construction), derives the game step, then
  // emits gameStepSignal and realStepSignal.
  void update();
  // The next tick measures its real step from now: the time until now (a
  // program's loading before its main loop) counts as no step at all.
  void restartStep();

  const double& getGameDelta() const { return m_gameDelta; }
  const double& getRealDelta() const { return m_realDelta; }
  const double& getGameTime() const { return m_gameTime; }
  // Real time since construction, pauses included.
  const double& getRealTime() const { return m_realTime; }

  // Sets (on) or clears slot modulo 32. Emits pauseSlotSignal when the mask
  // changed, and pausedSignal as well when the clock stopped or started.
  void setPauseSlot(const unsigned char& slot, const bool& on);
  // Sets all 32 slots or clears them all; emits only pausedSignal, and only
  // when the paused state changed.
  void setPausedAll(const bool& on);
  bool isPauseSlotSet(const unsigned char& slot) const;
  bool isPaused() const { return m_pauseMask != 0; }
  DWORD getPauseMask() const { return m_pauseMask; }

  const double& getUserTimeFactor() const { return m_userTimeFactor; }
  // Game step = factor x real step. Any finite value is taken; a factor that
  // is not a finite number is refused (logged) and the old one stays, so game
  // time can never become not-a-number.
  bool setUserTimeFactor(const double& factor);

  bool usesPerformanceCounter() const { return m_clock.usePerformanceCounter; }

  sigslot::signal1<const double&> realStepSignal;  // real step, seconds
  sigslot::signal1<const double&> gameStepSignal;  // game step, seconds
  sigslot::signal1<const bool&> pausedSignal;      // the new paused state
  // Slot number and whether the clock runs after the change (no slot set).
  sigslot::signal2<const unsigned char&, const bool&> pauseSlotSignal;

 private:
  ClockSource m_clock;
  double m_gameTime = 0.0;
  double m_realTime = 0.0;
  double m_gameDelta = 0.0;
  double m_realDelta = 0.0;
  double m_userTimeFactor = 1.0;
  DWORD m_pauseMask = 0;
  LONGLONG m_last = 0;
  LONGLONG m_current = 0;
};

}  // namespace Trov
