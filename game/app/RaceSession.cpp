/*
 * Steps the start countdown, holds or passes on the cars' commands by it, and sorts the cars a
 * level adds into the human and computer lists.
 */
#include "game/app/RaceSession.h"

CountdownStep RaceSession::stepCountdown(double dt, bool menuLevel) {
  const CountdownStep step = advanceCountdown(m_countdown, m_countdownLength, dt, menuLevel);
  // Only ever set here; endRace() clears it, so the race stays started on the steps that follow.
  if (step.started) m_raceStarted = true;
  m_countdown = step.countdown;
  return step;
}

Trov::CarCommand RaceSession::playerCarCommand(const Trov::CarCommand& command) const {
  return !countdownRunning() && m_raceStarted ? command.held() : Trov::CarCommand::released();
}

Trov::CarCommand RaceSession::otherCarCommand(const Trov::CarCommand& command) const {
  return countdownRunning() ? Trov::CarCommand::released() : command;
}

void RaceSession::addCar(Trov::CarObjekt& car, bool human, bool local) {
  if (human) {
    m_humanCars.push_back(&car);
    if (local) m_playerCar = &car;
  } else {
    m_aiCars.push_back(&car);
  }
}

void RaceSession::forgetCars() {
  m_playerCar = nullptr;
  m_aiCars.clear();
  m_humanCars.clear();
}
