// The race as the game runs it, without the game: the start countdown held
// by the load and stepped by the tick, the race's start and end, the
// command each car drives by before and after the start, and the race's
// cars as the level's load adds and forgets them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/objects/CarCommand.h"
#include "engine/objects/CarObjekt.h"
#include "game/app/RaceSession.h"
#include "tests/support/XmlText.h"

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

// The cars of a level's starting grid as its load adds them: the human
// players' cars (this player's among them) and the computer's keep the
// grid's order, only a human car of this player is the player's; the level
// going forgets them all, and the next level's cars stand alone.
TEST(RaceSession, HoldsTheLevelsCarsUntilTheLevelGoes) {
  std::vector<std::unique_ptr<Trov::CarObjekt>> made;
  auto car = [&made]() -> Trov::CarObjekt& {
    made.push_back(
        std::make_unique<Trov::CarObjekt>(testsupport::parse(L"<OBJEKT NAME=\"CAR_" + std::to_wstring(made.size()) +
                                                             L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                          nullptr));
    return *made.back();
  };
  RaceSession race;
  EXPECT_EQ(race.playerCar(), nullptr) << "no cars before a level";
  EXPECT_TRUE(race.humanCars().empty());
  EXPECT_TRUE(race.aiCars().empty());

  Trov::CarObjekt &computer1 = car(), &peer = car(), &player = car(), &computer2 = car();
  race.addCar(computer1, false, true);  // a computer's car is never the player's
  race.addCar(peer, true, false);
  race.addCar(player, true, true);
  race.addCar(computer2, false, false);
  EXPECT_EQ(race.playerCar(), &player);
  EXPECT_EQ(race.humanCars(), (std::vector<Trov::CarObjekt*>{&peer, &player}));
  EXPECT_EQ(race.aiCars(), (std::vector<Trov::CarObjekt*>{&computer1, &computer2}));

  race.forgetCars();
  EXPECT_EQ(race.playerCar(), nullptr);
  EXPECT_TRUE(race.humanCars().empty());
  EXPECT_TRUE(race.aiCars().empty());

  // The next level: a race of peers without a car of this player.
  Trov::CarObjekt& next = car();
  race.addCar(next, true, false);
  EXPECT_EQ(race.playerCar(), nullptr);
  EXPECT_EQ(race.humanCars(), (std::vector<Trov::CarObjekt*>{&next}));
  EXPECT_TRUE(race.aiCars().empty());
}

}  // namespace
