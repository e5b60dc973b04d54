// The race as the game runs it, without the game: the start countdown held
// by the load and stepped by the tick, the race's start and end, and the
// command each car drives by before and after the start.
#include <gtest/gtest.h>

#include "engine/objects/CarCommand.h"
#include "game/app/RaceSession.h"

namespace {

bool sameCommand(const Trov::CarCommand& a, const Trov::CarCommand& b) {
  return a.steering == b.steering && a.throttle == b.throttle && a.analogSteering == b.analogSteering &&
         a.analogThrottle == b.analogThrottle && a.handbrake == b.handbrake && a.reverseMode == b.reverseMode &&
         a.boost == b.boost && a.gearStep == b.gearStep && a.reset == b.reset;
}

// A driver's command with steps, as a peer's packet or the player's keys give it.
Trov::CarCommand drivingCommand() {
  Trov::CarCommand c;
  c.steering = -0.5f, c.throttle = 1.0f, c.boost = true, c.gearStep = 1, c.reset = true;
  return c;
}

// The count runs its length in race ticks, starts the race on the tick it
// reaches 0 (with the start cue) and then stands still; until then every
// car waits with its hand brake on; the player's car drives its held
// controls, the others their whole command. The end of a round stops the
// player's car until the next start.
TEST(RaceSession, TheCountdownStartsTheRaceAndHoldsTheCarsUntilThen) {
  RaceSession race;
  EXPECT_FALSE(race.countdownRunning()) << "nothing to count before a level";
  race.setCountdownLength(1.0);
  race.holdCountdown();
  EXPECT_EQ(race.countdown(), 1.0);
  const Trov::CarCommand given = drivingCommand();

  int ticks = 0, startCues = 0;
  while (race.countdownRunning() && ticks < 100) {
    EXPECT_FALSE(race.raceStarted());
    EXPECT_TRUE(sameCommand(race.playerCarCommand(given), Trov::CarCommand::released()));
    EXPECT_TRUE(sameCommand(race.otherCarCommand(given), Trov::CarCommand::released()));
    const CountdownStep step = race.stepCountdown(0.25, false);
    startCues += step.startCue ? 1 : 0;
    EXPECT_EQ(step.started, !race.countdownRunning()) << "tick " << ticks;
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(startCues, 1);
  EXPECT_TRUE(race.raceStarted());
  EXPECT_EQ(race.countdown(), 0.0);
  EXPECT_TRUE(sameCommand(race.playerCarCommand(given), given.held())) << "the steps acted when they came";
  EXPECT_TRUE(sameCommand(race.otherCarCommand(given), given));

  race.endRace();
  EXPECT_FALSE(race.raceStarted());
  EXPECT_TRUE(sameCommand(race.playerCarCommand(given), Trov::CarCommand::released()));
  EXPECT_TRUE(sameCommand(race.otherCarCommand(given), given)) << "the others drive on to the line";

  // The next level's load holds the count at its length again.
  race.holdCountdown();
  EXPECT_TRUE(race.countdownRunning());
  EXPECT_EQ(race.countdown(), 1.0);
  // The menu level counts three times as fast and without cues.
  race.stepCountdown(0.2, true);
  EXPECT_NEAR(race.countdown(), 0.4, 1e-12);
}

}  // namespace
