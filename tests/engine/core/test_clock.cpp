/*
 * Checks the engine's time keeping: the MeasureTime stopwatch, the tick difference function, and
 * PerfTimer with its pause slots, time factor and console commands. Tests that measure steps
 * create a ManualClock before the timer, because the first step counts from the timer's
 * construction. ClockListener collects a timer's signals in lists, so that their order and number
 * can be compared. Console lines go through the shared hub and act on the timer that the test has
 * built.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MeasureTime.h"
#include "engine/core/PerfTimer.h"
#include "platform/win32/clock.h"

namespace {

using namespace Trov;

// ManualClock takes its start and set values in ticks, so times in milliseconds are multiplied by
// this.
constexpr LONGLONG kMs = win32::kTicksPerMillisecond;

// Records every signal of a clock in the order they arrive.
class ClockListener : public sigslot::has_slots<> {
 public:
  // The has_slots base drops these connections when the listener is destroyed. The tests declare
  // it after the timer, so it goes first.
  explicit ClockListener(PerfTimer& timer) {
    timer.pauseSlotSignal.connect(this, &ClockListener::onSlot);
    timer.pausedSignal.connect(this, &ClockListener::onPaused);
    timer.gameStepSignal.connect(this, &ClockListener::onGameStep);
    timer.realStepSignal.connect(this, &ClockListener::onRealStep);
  }
  // running describes the whole clock, not the slot: clearing slot 3 while slot 5 is still set
  // sends false, and only clearing the last one sends true.
  void onSlot(const unsigned char& slot, const bool& running) { slots.emplace_back(slot, running); }
  void onPaused(const bool& paused) { pauses.push_back(paused); }
  void onGameStep(const double& step) { events.emplace_back('g', step); }
  void onRealStep(const double& step) { events.emplace_back('r', step); }

  std::vector<std::pair<int, bool>> slots;
  std::vector<bool> pauses;
  // Both kinds of step share one list, 'g' for game and 'r' for real, because separate lists would
  // lose their order.
  std::vector<std::pair<char, double>> events;
};

// The reply is lost with the local command, so tests that check a reply build the command
// themselves.
void type(const std::wstring& line) {
  TypedConsoleCommand typed(line);
  ConsoleCommandHub::getInstance().execute(typed);
}

// ---------------------------------------------------------------- MeasureTime

TEST(MeasureTime, ElapsedCoversEachIntervalOnce) {
  win32::ManualClock clock(5000 * kMs);
  MeasureTime watch;
  EXPECT_TRUE(watch.usesPerformanceCounter());
  EXPECT_EQ(watch.getLastElapsed(), 0.0);

  clock.advanceMilliseconds(250);
  EXPECT_DOUBLE_EQ(watch.getElapsed(), 0.25);
  EXPECT_DOUBLE_EQ(watch.getLastElapsed(), 0.25);
  EXPECT_EQ(watch.getElapsed(), 0.0);  // the next interval starts at the last reading

  clock.advance(1500);  // nanosecond resolution
  EXPECT_DOUBLE_EQ(watch.getElapsed(), 1.5e-6);

  clock.advanceSeconds(3.0);
  // reset moves the start of the interval to now, so the 3 seconds are dropped and the next
  // reading covers only the 10 ms after it.
  watch.reset();
  EXPECT_EQ(watch.getLastElapsed(), 0.0);
  clock.advanceMilliseconds(10);
  EXPECT_DOUBLE_EQ(watch.getElapsed(), 0.01);
}

TEST(MeasureTime, CounterSteppingBackGivesNoTime) {
  win32::ManualClock clock(5000 * kMs);
  MeasureTime watch;
  // The clock falls from 5000 ms to 1000 ms. The watch must take the lower reading as its new
  // start; if it kept the old one, the 20 ms below would still count as a step back.
  clock.set(1000 * kMs);
  EXPECT_EQ(watch.getElapsed(), 0.0);
  clock.advanceMilliseconds(20);  // measured from the new reading
  EXPECT_DOUBLE_EQ(watch.getElapsed(), 0.02);
}

TEST(ClockTicksBetween, WrapAndBackwardsSteps) {
  struct Case {
    LONGLONG last, now;
    bool tickCount;
    LONGLONG ticks;
    bool back;
  };
  // The highest 32-bit tick count. From dwMax - 9 it takes 9 ticks to reach the maximum, one more
  // to wrap to 0 and 5 to arrive at 5, which makes the 15 in the wrap row.
  const LONGLONG dwMax = 0xFFFFFFFFll;
  // The columns are last, now, tickCount, ticks and back. In the row from min to max the true
  // difference, 2^64 - 1, does not fit a LONGLONG; it is expected to count as a step back with no
  // ticks.
  const Case cases[] = {
      {100, 250, false, 150, false},
      {250, 100, false, 0, true},
      {100, 100, false, 0, false},
      {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max(), false, 0, true},
      {100, 250, true, 150, false},
      {dwMax - 9, 5, true, 15, false},  // tick count wrapped: a short step forward
      {250, 100, true, 0, true},        // stepped back
      {5, dwMax - 9, true, 0, true},    // back across the wrap
  };
  for (const Case& c : cases) {
    // Starts as the wrong answer, so a call that leaves the flag unwritten fails the check.
    bool back = !c.back;
    EXPECT_EQ(clockTicksBetween(c.last, c.now, c.tickCount, &back), c.ticks) << c.last << " -> " << c.now;
    EXPECT_EQ(back, c.back) << c.last << " -> " << c.now;
  }
}

// ------------------------------------------------------------------ PerfTimer

TEST(PerfTimer, StepsSumsAndSignalOrder) {
  win32::ManualClock clock(1000 * kMs);
  PerfTimer timer(true);
  ClockListener listener(timer);
  EXPECT_TRUE(timer.usesPerformanceCounter());

  // The first tick covers the whole time since construction.
  clock.advanceMilliseconds(40);
  timer.update();
  EXPECT_DOUBLE_EQ(timer.getRealDelta(), 0.04);
  EXPECT_DOUBLE_EQ(timer.getGameDelta(), 0.04);

  clock.advanceMilliseconds(10);
  timer.update();
  EXPECT_DOUBLE_EQ(timer.getRealTime(), 0.05);
  EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.05);

  // Two updates send two signals each; entries 2 and 3 belong to the second, 10 ms step.
  ASSERT_EQ(listener.events.size(), 4u);
  EXPECT_EQ(listener.events[0].first, 'g');  // game step first, then real step
  EXPECT_EQ(listener.events[1].first, 'r');
  EXPECT_DOUBLE_EQ(listener.events[2].second, 0.01);
  EXPECT_DOUBLE_EQ(listener.events[3].second, 0.01);

  // A restarted step leaves out the time before the restart, silently.
  clock.advanceMilliseconds(3000);
  // The 3000 ms appear in neither sum: both go from 0.05 to 0.07, which is only the 20 ms after
  // the restart.
  timer.restartStep();
  EXPECT_EQ(listener.events.size(), 4u);
  clock.advanceMilliseconds(20);
  timer.update();
  EXPECT_DOUBLE_EQ(timer.getRealDelta(), 0.02);
  EXPECT_DOUBLE_EQ(timer.getRealTime(), 0.07);
  EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.07);
}

TEST(PerfTimer, PauseStopsGameTimeOnly) {
  win32::ManualClock clock;
  PerfTimer timer(true);
  clock.advanceMilliseconds(100);
  timer.update();

  // Set straight after an update, so no running time is pending and the next step is paused from
  // end to end.
  timer.setPauseSlot(7, true);
  clock.advanceMilliseconds(500);
  timer.update();
  EXPECT_EQ(timer.getGameDelta(), 0.0);
  EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.1);
  EXPECT_DOUBLE_EQ(timer.getRealDelta(), 0.5);
  EXPECT_DOUBLE_EQ(timer.getRealTime(), 0.6);

  // Game time goes on from where it stopped, 0.1 + 0.1 = 0.2, without catching up on the paused
  // 500 ms.
  timer.setPauseSlot(7, false);
  clock.advanceMilliseconds(100);
  timer.update();
  EXPECT_DOUBLE_EQ(timer.getGameDelta(), 0.1);
  EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.2);
}

TEST(PerfTimer, PauseSlotSignals) {
  PerfTimer timer;
  ClockListener listener(timer);

  timer.setPauseSlot(3, true);
  timer.setPauseSlot(5, true);
  EXPECT_EQ(listener.slots, (std::vector<std::pair<int, bool>>{{3, false}, {5, false}}));
  // The paused signal follows the clock's state, not the slots: slot 5 joined when the clock was
  // already stopped, so there is one entry for two slots.
  EXPECT_EQ(listener.pauses, std::vector<bool>{true});

  timer.setPauseSlot(5, true);  // already set: nothing
  EXPECT_EQ(listener.slots.size(), 2u);

  timer.setPauseSlot(3, false);
  timer.setPauseSlot(5, false);
  EXPECT_EQ(listener.slots, (std::vector<std::pair<int, bool>>{{3, false}, {5, false}, {3, false}, {5, true}}));
  EXPECT_EQ(listener.pauses, (std::vector<bool>{true, false}));

  timer.setPauseSlot(9, false);  // clearing a clear slot: nothing
  EXPECT_EQ(listener.slots.size(), 4u);

  // Slot numbers count modulo 32.
  timer.setPauseSlot(33, true);
  EXPECT_TRUE(timer.isPauseSlotSet(1));
  EXPECT_TRUE(timer.isPauseSlotSet(33));
  EXPECT_EQ(timer.getPauseMask(), 2u);
  // Clears what slot 33 set, since both numbers mean bit 1.
  timer.setPauseSlot(1, false);
  EXPECT_FALSE(timer.isPaused());
}

TEST(PerfTimer, PausedAllSendsOnlyThePausedSignalOnChange) {
  PerfTimer timer;
  ClockListener listener(timer);
  timer.setPauseSlot(4, true);
  // Drops the signals from the set-up, so the lists hold only what setPausedAll sends.
  listener.pauses.clear();
  listener.slots.clear();

  timer.setPausedAll(true);  // already paused: no signal
  // The mask is filled up even though no signal goes out, so the slots not set before now count as
  // set too.
  EXPECT_EQ(timer.getPauseMask(), 0xFFFFFFFFu);
  EXPECT_TRUE(listener.pauses.empty());

  timer.setPausedAll(false);
  timer.setPausedAll(false);
  timer.setPausedAll(true);
  // Of the four calls, the first finds the clock already paused and the third finds it already
  // running; only the second and fourth change it.
  EXPECT_EQ(listener.pauses, (std::vector<bool>{false, true}));
  EXPECT_TRUE(listener.slots.empty());
  for (int s = 0; s < 32; ++s) EXPECT_TRUE(timer.isPauseSlotSet(static_cast<unsigned char>(s)));
}

TEST(PerfTimer, UserTimeFactor) {
  win32::ManualClock clock;
  PerfTimer timer;
  struct Case {
    double factor;
    double gameStep;
  };
  // Each game step is the real step of 0.1 s times the factor. The factor is set before the clock
  // moves, so it covers the whole step.
  const Case cases[] = {{0.5, 0.05}, {0.0, 0.0}, {-2.0, -0.2}, {1.0, 0.1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(timer.setUserTimeFactor(c.factor));
    clock.advanceMilliseconds(100);
    timer.update();
    EXPECT_DOUBLE_EQ(timer.getGameDelta(), c.gameStep) << c.factor;
    EXPECT_DOUBLE_EQ(timer.getRealDelta(), 0.1);
  }
  // The steps add up to 0.05 + 0 - 0.2 + 0.1 = -0.05; the tolerance allows for rounding in the
  // sum.
  EXPECT_NEAR(timer.getGameTime(), -0.05, 1e-12);  // backwards while the factor was negative

  // A factor that is not a finite number would turn game time into NaN for good.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(timer.setUserTimeFactor(bad));
    // A refused factor leaves the last accepted one in force, here the 1.0 from the end of the
    // table.
    EXPECT_EQ(timer.getUserTimeFactor(), 1.0);
  }
}

TEST(PerfTimer, ConsoleCommands) {
  win32::ManualClock clock;
  PerfTimer timer;
  ClockListener listener(timer);

  type(L"TIME_Pause 1 33");  // slot 33 is slot 1
  EXPECT_EQ(timer.getPauseMask(), 1u << 1);
  type(L"time_pause 0 1");
  EXPECT_FALSE(timer.isPaused());
  type(L"TIME_Pause 1 256");  // low byte: slot 0
  EXPECT_EQ(timer.getPauseMask(), 1u);
  type(L"TIME_Pause 0 0");
  // The signal carries the slot number cut to a byte but not reduced modulo 32: 33 is reported as
  // 33 although it sets bit 1, while 256 becomes 0.
  EXPECT_EQ(listener.slots, (std::vector<std::pair<int, bool>>{{33, false}, {1, true}, {0, false}, {0, true}}));

  TypedConsoleCommand tooFew(L"TIME_Pause 1");
  // The preset text shows whether the command writes a reply. Too few arguments replace it with
  // the help line and change no slot; the valid factor command further down replaces it with an
  // empty text.
  tooFew.setReply(L"preset");
  ConsoleCommandHub::getInstance().execute(tooFew);
  EXPECT_EQ(tooFew.getReply(), L"TIME_Pause 0/1 Pauseslot; pausiert oder aktiviert den Pauseslot");
  EXPECT_FALSE(timer.isPaused());

  TypedConsoleCommand factor(L"TIME_UserTimeFaktor 0.5");
  factor.setReply(L"preset");
  ConsoleCommandHub::getInstance().execute(factor);
  EXPECT_EQ(factor.getReply(), L"");
  EXPECT_EQ(timer.getUserTimeFactor(), 0.5);
  clock.advanceMilliseconds(100);
  timer.update();
  EXPECT_DOUBLE_EQ(timer.getGameDelta(), 0.05);

  type(L"TIME_UserTimeFaktor nan");
  EXPECT_EQ(timer.getUserTimeFactor(), 0.5);

  TypedConsoleCommand help(L"TIME_UserTimeFaktor");
  ConsoleCommandHub::getInstance().execute(help);
  EXPECT_EQ(help.getReply(),
            L"TIME_UserTimeFaktor faktor; multipliziert die echtzeit mit dem faktor um die spielzeit zu berechnen");
}

// A clock stepping back, or the tick count wrapping, must never give a huge
// negative step.
TEST(PerfTimer, BackwardsAndWrappingCounters) {
  {
    win32::ManualClock clock(10000 * kMs);
    PerfTimer timer(true);
    // Six seconds back: this update gives a zero step and takes 4000 ms as its new start, so the
    // next one measures just the 16 ms.
    clock.set(4000 * kMs);
    timer.update();
    EXPECT_EQ(timer.getRealDelta(), 0.0);
    EXPECT_EQ(timer.getGameDelta(), 0.0);
    clock.advanceMilliseconds(16);
    timer.update();
    EXPECT_DOUBLE_EQ(timer.getGameDelta(), 0.016);
    EXPECT_DOUBLE_EQ(timer.getRealTime(), 0.016);
  }
  {
    // 30 ms before the 32-bit millisecond count wraps.
    win32::ManualClock clock((0x100000000ll - 30) * kMs);
    // false selects the 32-bit millisecond count instead of the performance counter. The 50 ms
    // step then crosses the wrap, 30 ms before it and 20 ms after, and must still come out as 0.05
    // s.
    PerfTimer timer(false);
    EXPECT_FALSE(timer.usesPerformanceCounter());
    clock.advanceMilliseconds(50);
    timer.update();
    EXPECT_DOUBLE_EQ(timer.getRealDelta(), 0.05);
    EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.05);
    // The count goes from 20 back to 0 without crossing the wrap again. This must read as a step
    // back, not as a forward step of almost 2^32 ms.
    clock.advanceMilliseconds(-20);
    timer.update();
    EXPECT_EQ(timer.getRealDelta(), 0.0);
    EXPECT_DOUBLE_EQ(timer.getGameTime(), 0.05);
  }
}

}  // namespace
