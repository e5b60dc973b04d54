// NetRace: the race of a network game, a part of the game beside the
// network lobby (NetLobby.h), which it rides on.
//
// It exists while the lobby does (the game makes both when the player hosts
// or searches, and lets go of both once the lobby was left). It owns the
// race's side of the game: the gate of the race's start that the level
// loader asks (LanStartGate.h: it asks the race for the load's end and the
// start signal, the lobby, its car choices and the game for the rest), who
// of the clients loaded the level and confirmed the start signal, whether
// the host's start signal came, the
// remote cars' last commands (the race drives the cars by them), the host's
// queue of moving objects it sends in turn, the car states received for
// the next physics step, and the send clocks of the own car and the time of
// day. It sends through the lobby's connection and takes the packets of its
// kinds (car states and controls, the time of day, the load's end, the
// start signal and its confirmation, race results) from the lobby, which
// judged them already (LanLogic.h); a car packet acts only for the sender's
// own car. A car's state is its vehicle body's (lan::physicsStateOf), so
// every machine counts the laps of every car by where its player drives it.
// A client's round is closed by the host (Rennmodus::setRoundClosedByHost):
// the host's race results are taken into the cars' race data, and once its
// list is whole (every car of the race here, or no further one for
// kHostListSettleMs) into the race mode (Rennmodus::takeRoundResults),
// which ends the client's round with them; its results show the host's
// list. Until then a client whose round is over as it sees it awaits them
// (resultsFrom); when the host is lost meanwhile, the client ends the round
// by its own measure and says so. A player the lobby lost (on the host a
// client, on a client another client) lets go of its car's last control,
// and its car drops out of the round: it finishes on no machine.
// What it needs of the game it asks of its LanHost.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/app/base/EngineLinks.h"
#include "game/app/lan/CarCommandPackets.h"
#include "game/app/lan/CarStateWatch.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LanRace.h"
#include "game/app/lan/LanStartGate.h"
#include "game/net/GamePakets.h"
#include "platform/sigslot/sigslot.h"

class NetLobby;
class LanHost;
class RennmodusManager;
namespace Trov {
class BaseObjekt;
class GUISystem;
class SocketPlayer;
class UserDatenPaket;
}  // namespace Trov

namespace lan {
// A player's car sends its state when more than this much real time (s)
// passed since the last, at a tick with fresh physics results.
inline constexpr double kOwnCarSendInterval = 0.1;
// The motion of an object in a car state packet's form, from the actor that
// carries it: a car's vehicle body, else the object's first actor. False
// (the state untouched) when the object has none.
bool physicsStateOf(const Trov::BaseObjekt& object, PhysXState& state);
// Puts that actor where the state says, at its velocities (a static actor
// only where it says). False when the object has no such actor or the
// state's pose is no finite number.
bool applyPhysicsState(Trov::BaseObjekt& object, const PhysXState& state);
// Where the game's reset may have put a car whose state puts it at p
// (lan::resetPlace): the car's player knows that place; a receiver takes
// the road's point nearest to the state between where its copy of the car
// last touched the road and lan::kCarResetBehind before it (the copy drives
// on by the last controls while no state comes, and the player's car that
// stopped meanwhile has the reset put it back). False (point untouched) for
// a car without a road.
bool resetPointOf(const Trov::CarObjekt& car, const std::array<float, 3>& p, std::array<float, 3>& point);
}  // namespace lan

class NetRace final : public LanRace, private LanStartSignal, public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // The engine objects it works on come from the links (kept: they outlive
  // the race): the race modes (the human cars by start slot, the results'
  // text) and the screens (the results' label).
  NetRace(LanHost& game, NetLobby& lobby, const EngineLinks& links);
  NetRace(LanHost& game, NetLobby& lobby, const EngineLinks&& links) = delete;
  ~NetRace() override;
  NetRace(const NetRace&) = delete;
  NetRace& operator=(const NetRace&) = delete;

  void onLevelStart() override;
  void onLevelReset() override;
  LevelLoadGate& startGate() override { return m_startGate; }
  std::vector<std::wstring> awaitedClientNames() const override;
  void raceCarsBuilt(std::size_t humanCars) override;
  void objectLoaded(Trov::BaseObjekt& object) override;
  Trov::CarCommand takeRemoteCommand(std::size_t humanCar) override;
  void sendOwnCar(const CarSteuerDatenpaket& control, Trov::CarObjekt& car, bool stateDue, double realStep) override;
  void sendRaceResults(const std::vector<Trov::CarObjekt*>& humanCars,
                       const std::vector<Trov::CarObjekt*>& aiCars) override;
  void tick(bool fetched, double realStep) override;
  results::ResultsFrom resultsFrom() const override { return m_resultsFrom; }

  // How long a client waits for a further car of the host's results before
  // it takes the list as the host sent it (ms).
  static constexpr std::uint32_t kHostListSettleMs = 2000;

 private:
  // An object whose physics the host sends to every player in turn.
  struct PhysicsQueueEntry {
    Trov::BaseObjekt* object = nullptr;  // one reference
    bool notCar = false;
  };
  // Every client of the lobby is one of ids.
  bool everyClientIn(const std::vector<std::uint32_t>& ids) const;
  // The start as the gate asks it of the race (LanStartSignal); the gate
  // asks the lobby, its car choices and the game the rest itself.
  bool allClientsLoaded() const override;
  bool allClientsStarted() const override;
  void sendLoadFinished() override;
  void sendStart() override;
  bool startReceived() const override { return m_startReceived; }
  // The lobby's slots: a race packet it judged, a player it lost.
  void onPacket(Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender, const lan::Sender& from, lan::Verdict verdict);
  void onPlayerLost(int slot);
  void onHostLost();
  // The human car of a start slot in the running race (null none).
  Trov::CarObjekt* carOfSlot(int slot) const;
  // The index of an object among the race's human cars (their count: none).
  std::size_t humanIndex(const Trov::BaseObjekt* object) const;
  void takeCarState(const PhysXDatenPaket& state, const Trov::SocketPlayer& sender, const lan::Sender& from);
  // Whether a player's state of its own car is taken (lan::CarStateWatch);
  // a dropped one is counted for the log.
  bool carStateTaken(Trov::CarObjekt& car, const PhysXDatenPaket& state, const Trov::SocketPlayer& sender);
  // One line per sender and second of the states not taken since its last.
  void logDroppedStates(std::uint32_t now);
  // One line per player's car of the most it drove over a few seconds (the
  // honest cars' figures, beside the limits of lan::CarStateWatch), once
  // per race.
  void logMostDriven();
  // The race's cars: the human cars and the race mode's participants (a car
  // may stand twice, or be null).
  std::vector<const Trov::CarObjekt*> raceCars() const;
  // Whether another car of the race is there now (lan::insideEachOther).
  bool anotherCarAt(const Trov::CarObjekt& car, const std::array<float, 3>& at) const;
  // A sender as the logs name it: its name and its player ID ("Bert ⟨ID 2⟩").
  static std::wstring driverName(const Trov::SocketPlayer& sender);
  void takeRaceResult(const RennwagenDataDatenPaket& result);
  // Every car of the race here is among the host's results.
  bool hostListWhole() const;
  // The host's results as they came close the round (or, closed already,
  // re-order it and show them).
  void takeHostList();
  // Host: sends the queued objects due and the time of day.
  void sendQueueAndClock(double realStep);
  void releasePhysicsQueue();
  void refuse(int type, const Trov::SocketPlayer& sender, const wchar_t* why) const;

  LanHost& m_game;
  NetLobby& m_lobby;
  const EngineLinks& m_links;
  // The start: the clients (by player ID) that loaded the level and that
  // confirmed the start signal; the host's start signal here; the gate.
  std::vector<std::uint32_t> m_loaded;
  std::vector<std::uint32_t> m_started;
  // The cars whose results the host sent for this round, in its order;
  // whether any came, when the last came, whether the round took them;
  // whose measure the results shown are.
  std::vector<const Trov::CarObjekt*> m_hostResultOrder;
  bool m_hostResultsCame = false;
  std::uint32_t m_lastHostResultAt = 0;
  bool m_hostListTaken = false;
  results::ResultsFrom m_resultsFrom = results::ResultsFrom::Race;
  bool m_startReceived = false;
  LanStartGate m_startGate;
  // The race: the remote cars' last controls (by human car), the car states
  // received for the next physics step, the host's queue, the send clocks.
  std::vector<lan::RemoteCarCommand> m_remoteControls;
  CarSteuerDatenpaket m_lastSentControl;
  std::vector<PhysXDatenPaket> m_receivedPhysics;
  // The players' cars' states taken so far (by human car), the box of the
  // race's track (known once a car on its street sent a state), the states
  // not taken by sender (player ID).
  std::vector<lan::CarStateWatch> m_carWatches;
  std::vector<std::wstring> m_carDrivers;  // the sender of each watched car, for the log
  lan::TrackBox m_trackBox;
  bool m_trackBoxKnown = false;
  struct DroppedStates {
    std::wstring sender;
    unsigned count = 0;
    lan::CarStateVerdict last = lan::CarStateVerdict::TooFar;
    bool logged = false;
    std::uint32_t loggedAt = 0;
  };
  std::map<std::uint32_t, DroppedStates> m_droppedStates;
  std::vector<PhysicsQueueEntry> m_physicsQueue;
  double m_hostPhysicsTime = 0.0;
  double m_ownPhysicsTime = 0.0;
  double m_clockTime = 0.0;
  // The clock (GetTickCount) at the last two ticks (the last second) and
  // how many of them there were: a state handled now waited for this game
  // at most since the first (lan::CarStateArrival::receiverStillMs).
  std::array<std::uint32_t, 2> m_ticksMs{};
  int m_ticks = 0;
};
