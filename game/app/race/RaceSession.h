// RaceSession: the race as the game runs it tick by tick: the start
// countdown, whether the race has started, the race's cars, and the one
// place that drives them: once per physics step every car drives by its
// latest command (the player's from PlayerCarCommand, the computer driver's,
// a peer's from its last packet) through Trov::CarObjekt::drive.
//
// A level's load holds the count at its length (3 s unless set); the tick
// steps it while it runs (Countdown.h: its cues, its colour), and when it
// reaches 0 the race starts. The end of a round or of a mode ends the race
// until the next start. The level's load adds the cars it built for the
// race (the player's among the human players' cars, the computer's cars)
// and forgets them when the level goes. Before the start the cars wait
// with their hand brakes on: the player's car until the race has started
// (and again after a round's end), the computer's and the peers' cars until
// the count is over.
//
// The computer drivers decide from the world's time alone: their walks and
// resets advance by the physics steps whose results came (advanceDrivers),
// the count's steps included, so that they start with their throttle found,
// and they steer once before every step (driveCars).
//
// The game holds one (Tolvo::m_race) and plays the count's cues and colour
// itself. Main thread only; the cars are touched only between the physics
// steps (after the results of the step before were fetched).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "engine/objects/CarCommand.h"
#include "game/app/race/Countdown.h"
#include "game/app/race/PlayerCarCommand.h"

namespace Trov {
class CarObjekt;
}

class RaceSession {
 public:
  // ---- The countdown -----------------------------------------------------------------
  void setCountdownLength(double seconds) { m_countdownLength = seconds; }
  // The count back at its length (a level's load holds it there).
  void holdCountdown() { m_countdown = m_countdownLength; }
  bool countdownRunning() const { return m_countdown > 0.0; }
  double countdown() const { return m_countdown; }
  // One step of dt seconds of the running count (advanceCountdown); the
  // race starts when the count reaches 0. The caller plays the step's cues
  // and shows its colour.
  CountdownStep stepCountdown(double dt, bool menuLevel);
  bool raceStarted() const { return m_raceStarted; }
  // A round or a mode ended: the player's car waits for the next start.
  void endRace() { m_raceStarted = false; }

  // ---- The race's cars (not owned) -----------------------------------------------------
  // This player's car (null: none), the human players' cars (this player's
  // among them) and the computer's cars, in the order they were added.
  Trov::CarObjekt* playerCar() const { return m_playerCar; }
  const std::vector<Trov::CarObjekt*>& humanCars() const { return m_humanCars; }
  const std::vector<Trov::CarObjekt*>& aiCars() const { return m_aiCars; }
  // A car the level's load built: a human player's (`local`: this player's)
  // or a computer's.
  void addCar(Trov::CarObjekt& car, bool human, bool local);
  // The level goes (or loads anew): no cars, no held controls (a pending
  // reset waits for the next player's car; the level's release drops a
  // pending gear step).
  void forgetCars();

  // ---- The cars' commands and their drive ----------------------------------------------
  // The player's command: his held inputs and, pending until the next
  // drive, his gear step and reset (the only place they wait).
  PlayerCarCommand& player() { return m_player; }
  // The player's held controls of this tick replace those before (steps in
  // the command are ignored: they come from player()).
  void setPlayerCommand(const Trov::CarCommand& command) { m_playerCommand = command.held(); }
  // The held controls the player's car drives by at the next step.
  const Trov::CarCommand& playerCommand() const { return m_playerCommand; }
  // The command of the peer's human car at that index, its steps handed over
  // once (the LAN game's last packet of that car).
  using PeerCommands = std::function<Trov::CarCommand(std::size_t humanCar)>;
  // A physics step of `seconds` is about to start: every car with a vehicle
  // drives once. The player's car by the player's held controls with his
  // pending steps, which are then done (a reset is logged with the car's
  // place before and after); each computer car by its driver's
  // command (CarObjekt::aiCommand); every other human car by what `peers`
  // gives for it (released without peers). The count is asked once: while
  // it runs every car waits; the player's car waits also while the race has
  // not started.
  void driveCars(double seconds, const PeerCommands& peers);
  // The results of a physics step of `seconds` came: the computer drivers
  // advance their random walks and are put back on their street where they
  // must be (CarObjekt::updateAI). While the count runs too: the walks move
  // on while the cars wait (the street's timers, which allow a reset, stand
  // still then).
  void advanceDrivers(double seconds);

 private:
  double m_countdown = 0.0;
  double m_countdownLength = 3.0;
  bool m_raceStarted = false;
  PlayerCarCommand m_player;
  Trov::CarCommand m_playerCommand = Trov::CarCommand::released();
  Trov::CarObjekt* m_playerCar = nullptr;
  std::vector<Trov::CarObjekt*> m_humanCars;
  std::vector<Trov::CarObjekt*> m_aiCars;
};
