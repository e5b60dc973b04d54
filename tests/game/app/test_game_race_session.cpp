// The race as the game runs it, without the game: the start countdown held
// by the load and stepped with the physics, the race's start and end, the
// race's cars as the level's load adds and forgets them, and the one place
// that drives them all once per physics step: the demo cars of the demo
// track as the player's, a peer's and a computer's car, each waiting while
// the count runs, the player's also after the race's end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/CarCommand.h"
#include "engine/objects/CarObjekt.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "game/app/race/RaceSession.h"
#include "tests/support/CarTestKit.h"
#include "tests/support/DemoRace.h"
#include "tests/support/XmlText.h"

namespace {

// The count runs its length in steps, starts the race on the step it
// reaches 0 (with the start cue) and then stands still. The end of a round
// ends the race until the next start.
TEST(RaceSession, TheCountdownStartsTheRaceAndTheRoundsEndEndsIt) {
  RaceSession race;
  EXPECT_FALSE(race.countdownRunning()) << "nothing to count before a level";
  race.setCountdownLength(1.0);
  race.holdCountdown();
  EXPECT_EQ(race.countdown(), 1.0);

  int ticks = 0, startCues = 0;
  while (race.countdownRunning() && ticks < 100) {
    EXPECT_FALSE(race.raceStarted());
    const CountdownStep step = race.stepCountdown(0.25, false);
    startCues += step.startCue ? 1 : 0;
    EXPECT_EQ(step.started, !race.countdownRunning()) << "tick " << ticks;
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);
  EXPECT_EQ(startCues, 1);
  EXPECT_TRUE(race.raceStarted());
  EXPECT_EQ(race.countdown(), 0.0);

  race.endRace();
  EXPECT_FALSE(race.raceStarted());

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

// ------------------------------------------------------------------ the drive

namespace fs = std::filesystem;

float acrossOf(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Three demo cars on the demo track's grid as the player's, a peer's and a
// computer's, the session driving them one physics step at a time as the
// game's tick does.
class RaceDrive : public ::testing::Test {
 protected:
  static constexpr double kStep = testsupport::DemoRace::kStep;

  void SetUp() override {
    m_before = fs::current_path();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    m_demo = std::make_unique<testsupport::DemoRace>(3, 1, 3u);
    ASSERT_TRUE(m_demo->ok()) << m_demo->error();
    m_nx = Trov::PhysXEngine::getInstance()->getActiveScene()->getNxScene();
    race.addCar(car(kPlayer), true, true);
    race.addCar(car(kPeer), true, false);
    race.addCar(car(kComputer), false, false);
    race.setCountdownLength(1.0);
    race.holdCountdown();
  }
  void TearDown() override {
    race.forgetCars();
    m_demo.reset();
    fs::current_path(m_before);
  }

  enum Car { kPlayer = 0, kPeer = 1, kComputer = 2 };
  Trov::CarObjekt& car(int which) const { return *m_demo->cars()[static_cast<std::size_t>(which)]; }
  std::vector<D3DXVECTOR3> places() const {
    std::vector<D3DXVECTOR3> out;
    for (int c = kPlayer; c <= kComputer; ++c) out.push_back(car(c).getPosition());
    return out;
  }

  // One step: the count moves on, the cars take their bodies' poses, the
  // street counts, the drivers advance, every car drives once, the physics
  // steps.
  void step() {
    testing::internal::CaptureStdout();  // gear changes are printed
    if (race.countdownRunning()) race.stepCountdown(kStep, false);
    for (int c = kPlayer; c <= kComputer; ++c) car(c).prepareStep();
    m_demo->street().updateLaps(race.countdownRunning() ? 0.0 : kStep);
    race.advanceDrivers(kStep);
    race.driveCars(kStep, [this](std::size_t humanCar) {
      asked.push_back(humanCar);
      return peerCommand;
    });
    Trov::VehicleRegistry::updateAll(static_cast<float>(kStep));
    m_nx->simulate(static_cast<float>(kStep));
    m_nx->fetchResults(NX_RIGID_BODY_FINISHED, true);
    testing::internal::GetCapturedStdout();
  }

  RaceSession race;
  Trov::CarCommand peerCommand;
  std::vector<std::size_t> asked;  // the peers' cars asked for their commands

 private:
  fs::path m_before;
  std::unique_ptr<testsupport::DemoRace> m_demo;
  NxScene* m_nx = nullptr;
};

// Full throttle from the player and the peer: while the count runs every car
// stands with its hand brake on, and the player's gear step acts once (down
// into neutral, not on into reverse); then every car drives, the peer's
// asked once per step, the computer's with the throttle its driver found
// during the count; after the race's end the player's car waits again while
// the others drive on.
TEST_F(RaceDrive, EveryCarWaitsWhileTheCountRunsThenDrivesOncePerStep) {
  const Trov::CarCommand full = testsupport::analogCommand(0.0f, 1.0f);
  race.player().requestGear(-1);
  race.setPlayerCommand(full);
  peerCommand = full;
  const std::vector<D3DXVECTOR3> start = places();
  const int gear = car(kPlayer).getVehicle()->getGear();

  int counted = 0;
  while (race.countdownRunning() && counted < 100) {
    step();
    ++counted;
    if (!race.countdownRunning()) break;
    for (int c = kPlayer; c <= kComputer; ++c) {
      const Trov::NxVehicle& vehicle = *car(c).getVehicle();
      EXPECT_EQ(vehicle.getAcceleratePedal(), 0.0f) << "car " << c << " at step " << counted;
      EXPECT_TRUE(vehicle.getHandbrake()) << "car " << c << " at step " << counted;
    }
  }
  EXPECT_NEAR(counted, 60, 1) << "a second of steps";
  const std::vector<D3DXVECTOR3> counting = places();
  for (int c = kPlayer; c <= kComputer; ++c) EXPECT_LT(acrossOf(counting[c], start[c]), 0.05f) << "car " << c;
  EXPECT_EQ(car(kPlayer).getVehicle()->getGear(), gear - 1) << "the player's gear step acted once";
  EXPECT_EQ(asked, std::vector<std::size_t>(static_cast<std::size_t>(counted), 1)) << "the peer's car, once a step";
  // The computer driver's throttle walk ran while the cars waited (a third
  // of its way from 0 to a target of 0.75 .. 1 in the count's second): it
  // sets off with that throttle, not from nothing.
  EXPECT_GT(car(kComputer).getVehicle()->getAcceleratePedal(), 0.2f);

  race.player().requestGear(1);
  for (int i = 0; i < 120; ++i) {
    step();
    race.setPlayerCommand(full);
  }
  const std::vector<D3DXVECTOR3> driven = places();
  for (int c = kPlayer; c <= kComputer; ++c) EXPECT_GT(acrossOf(driven[c], counting[c]), 1.0f) << "car " << c;

  race.endRace();
  step();
  EXPECT_EQ(car(kPlayer).getVehicle()->getAcceleratePedal(), 0.0f);
  EXPECT_TRUE(car(kPlayer).getVehicle()->getHandbrake());
  EXPECT_EQ(car(kPeer).getVehicle()->getAcceleratePedal(), 1.0f) << "the others drive on to the line";
  EXPECT_GT(car(kComputer).getVehicle()->getAcceleratePedal(), 0.0f);
}

// The player's reset waits for the next step, puts the car back once and is
// done (the player's command carries it no more); a command set with steps
// in it brings none.
TEST_F(RaceDrive, ThePlayersResetActsOnceAtTheNextStep) {
  for (int i = 0; i < 30; ++i) step();  // the cars settle on the road
  race.player().requestReset();
  Trov::CarCommand withSteps = race.player().take(PlayerCarCommand::Inputs(), false, false);
  withSteps.reset = true;
  withSteps.gearStep = 1;
  race.setPlayerCommand(withSteps);
  EXPECT_FALSE(race.playerCommand().reset || race.playerCommand().gearStep != 0)
      << "the steps wait with the player's command, not in the held controls";
  const float ground = car(kPlayer).getPosition().y;
  step();
  const float lifted = car(kPlayer).getVehicle()->getGlobalPose().t.y;
  EXPECT_GT(lifted, ground + 1.5f) << "stood up two units above the ground";
  step();
  EXPECT_LT(car(kPlayer).getVehicle()->getGlobalPose().t.y, lifted) << "falling, not put back again: done with the drive";
}

}  // namespace
