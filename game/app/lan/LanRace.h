// LanRace: the race of the LAN game as the game and the level loader see
// it: the gate of the race's start, the cars' commands and states,
// the clock, the results, the cars of players that left.
//
// The game always holds one: the offline stand-in (OfflineRace, below)
// while no network game runs, the network game's race (NetRace.h) with the
// network lobby (LanLobby.h). The stand-in answers as a game alone does:
// nobody to wait for, the start at once, no remote car.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/objects/CarCommand.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/race/ResultsLogic.h"

class CarSteuerDatenpaket;
namespace Trov {
class BaseObjekt;
class CarObjekt;
}  // namespace Trov

class LanRace {
 public:
  virtual ~LanRace() = default;

  // ---- The level loader's gate (LevelLoader.h) --------------------------
  // A level load starts (startLevel): the start signal is awaited anew.
  virtual void onLevelStart() = 0;
  // The loader's state 0: the physics queue and the send clocks.
  virtual void onLevelReset() = 0;
  // The gate the level loader asks whether it may go on from a stage: the
  // network game's waits for the other players (LanStartGate.h).
  virtual LevelLoadGate& startGate() = 0;
  // Host, while the race loads: the clients it still waits for.
  virtual std::vector<std::wstring> awaitedClientNames() const = 0;

  // ---- The race ---------------------------------------------------------
  // The race's human cars are built: one remote command each (0: none).
  virtual void raceCarsBuilt(std::size_t humanCars) = 0;
  // An object of the loaded level: the host queues the moving ones it
  // sends to every player in turn (not the other players' cars).
  virtual void objectLoaded(Trov::BaseObjekt& object) = 0;
  // The command the human car at that index drives the next physics step
  // by: its last control packet's (released for an index without one).
  virtual Trov::CarCommand takeRemoteCommand(std::size_t humanCar) = 0;
  // The player's car: its control when it changed, its state now and then
  // (stateDue: the physics results are fresh).
  virtual void sendOwnCar(const CarSteuerDatenpaket& control, Trov::CarObjekt& car, bool stateDue, double realStep) = 0;
  // Host: how each car did, to every player.
  virtual void sendRaceResults(const std::vector<Trov::CarObjekt*>& humanCars,
                               const std::vector<Trov::CarObjekt*>& aiCars) = 0;
  // The tick's step: the host's queue and clock, received car states (when
  // the physics results were fetched).
  virtual void tick(bool fetched, double realStep) = 0;
  // Whose measure the race's results shown now are: a client's are the
  // host's (awaited until its list came), or its own once the host went
  // before them.
  virtual results::ResultsFrom resultsFrom() const = 0;
};

// The race of a game without network: the start at once, no remote car.
class OfflineRace final : public LanRace {
 public:
  void onLevelStart() override {}
  void onLevelReset() override {}
  LevelLoadGate& startGate() override { return m_gate; }
  std::vector<std::wstring> awaitedClientNames() const override { return {}; }
  void raceCarsBuilt(std::size_t) override {}
  void objectLoaded(Trov::BaseObjekt&) override {}
  Trov::CarCommand takeRemoteCommand(std::size_t) override { return Trov::CarCommand::released(); }
  void sendOwnCar(const CarSteuerDatenpaket&, Trov::CarObjekt&, bool, double) override {}
  void sendRaceResults(const std::vector<Trov::CarObjekt*>&, const std::vector<Trov::CarObjekt*>&) override {}
  void tick(bool, double) override {}
  results::ResultsFrom resultsFrom() const override { return results::ResultsFrom::Race; }

 private:
  OpenLoadGate m_gate;
};
