// RaceSession: the race as the game runs it tick by tick: the start
// countdown, whether the race has started, the race's cars, and the
// player's car command (PlayerCarCommand), with the command each car drives
// by on a tick.
//
// A level's load holds the count at its length (3 s unless set); the tick
// steps it while it runs (Countdown.h: its cues, its colour), and when it
// reaches 0 the race starts. The end of a round or of a mode ends the race
// until the next start. The level's load adds the cars it built for the
// race (the player's among the human players' cars, the computer's cars)
// and forgets them when the level goes. Before the start the cars wait
// with their hand brakes on: the player's car until the race has started,
// the computer's and the peers' cars until the count is over.
//
// The game holds one (Tolvo::m_race) and plays the count's cues and colour
// itself. Main thread only.
#pragma once

#include <vector>

#include "engine/objects/CarCommand.h"
#include "game/app/Countdown.h"
#include "game/app/PlayerCarCommand.h"

namespace Trov {
class CarObjekt;
}

class RaceSession {
 public:
  // ---- The countdown -----------------------------------------------------------------
  void setCountdownLength(double seconds) { m_countdownLength = seconds; }
  double countdownLength() const { return m_countdownLength; }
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
  // The level goes (or loads anew): no cars.
  void forgetCars();

  // ---- The cars' commands ---------------------------------------------------------------
  PlayerCarCommand& player() { return m_player; }
  // What the player's car drives by on a tick whose physics results came:
  // the command's held controls (its steps act when they come) once the
  // count is over and the race started, else the released command.
  Trov::CarCommand playerCarCommand(const Trov::CarCommand& command) const;
  // What a computer's or a peer's car drives by: its command once the count
  // is over, else the released command.
  Trov::CarCommand otherCarCommand(const Trov::CarCommand& command) const;

 private:
  double m_countdown = 0.0;
  double m_countdownLength = 3.0;
  bool m_raceStarted = false;
  PlayerCarCommand m_player;
  Trov::CarObjekt* m_playerCar = nullptr;
  std::vector<Trov::CarObjekt*> m_humanCars;
  std::vector<Trov::CarObjekt*> m_aiCars;
};
