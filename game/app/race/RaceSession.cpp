/*
 * Keeps the start count and the race's cars, and turns commands into one drive per car and physics
 * step. driveCars reads what stepCountdown left behind, the count and the started flag, to decide
 * which cars wait; addCar and forgetCars decide which cars there are.
 */
#include "game/app/race/RaceSession.h"

#include <string>

#include "engine/core/MyLogger.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "game/rules/GameLog.h"

namespace {

// A computer car put back on its street: this far up, at this velocity.
const D3DXVECTOR3 kDriverResetOffset(0.0f, 2.0f, 0.0f);
const D3DXVECTOR3 kDriverResetVelocity(10.0f, 0.0f, 0.0f);

// The car's place in the log, with a closing line after it.
void logCarPlace(const wchar_t* what, const Trov::CarObjekt& car, const std::wstring& closing) {
  const D3DXVECTOR3 at = car.getPosition();
  TROV_LOG(gameLog(), 50, Trov::LOG_TYPE_INFO, what << at.x << L" " << at.y << L" " << at.z << std::endl << closing);
}

}  // namespace

CountdownStep RaceSession::stepCountdown(double dt, bool menuLevel) {
  const CountdownStep step = advanceCountdown(m_countdown, m_countdownLength, dt, menuLevel);
  // A step that doesn't start the race leaves the flag alone; endRace is what clears it.
  if (step.started) m_raceStarted = true;
  m_countdown = step.countdown;
  return step;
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
  m_playerCommand = Trov::CarCommand::released();
}

void RaceSession::driveCars(double seconds, const PeerCommands& peers) {
  const bool counting = countdownRunning();
  const Trov::DriveStep others{seconds, counting};
  // Without a vehicle the pending gear step and reset aren't handed over and keep waiting.
  if (m_playerCar != nullptr && m_playerCar->getVehicle() != nullptr) {
    // The steps go into a copy, so m_playerCommand keeps only held controls and no step is
    // repeated.
    Trov::CarCommand command = m_playerCommand;
    m_player.handOverSteps(command);
    const Trov::RennwagenData* race = m_playerCar->getRennwagenData();
    if (command.reset && race != nullptr) {
      logCarPlace(L"pos alt: ", *m_playerCar, std::wstring());
      if (race->canReset()) TROV_LOG(gameLog(), 50, Trov::LOG_TYPE_INFO, L"canReset()" << std::endl);
    }
    // After endRace with the count at 0 the player's car waits while the others drive on.
    m_playerCar->drive(command, {seconds, counting || !m_raceStarted});
    if (command.reset && race != nullptr) logCarPlace(L"pos neu: ", *m_playerCar, std::wstring(24, L'-') + L"\n");
  }
  for (Trov::CarObjekt* car : m_aiCars) {
    Trov::CarCommand command = Trov::CarCommand::released();
    if (!counting) car->aiCommand(command);
    car->drive(command, others);
  }
  // The index counts the player's car too: if that is at 0, the first peer's command is asked for
  // with 1.
  for (std::size_t i = 0; i < m_humanCars.size(); ++i) {
    Trov::CarObjekt* car = m_humanCars[i];
    if (car == m_playerCar || car->getVehicle() == nullptr) continue;
    car->drive(peers ? peers(i) : Trov::CarCommand::released(), others);
  }
}

void RaceSession::advanceDrivers(double seconds) {
  for (Trov::CarObjekt* car : m_aiCars) car->updateAI(seconds, true, kDriverResetOffset, kDriverResetVelocity);
}
