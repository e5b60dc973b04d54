// The race of a network game: the load's end and the start signal, the
// cars' commands and states, the host's queue and clock, the results.
#include "game/app/lan/NetRace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/net/PaketWire.h"
#include "engine/net/SendTarget.h"
#include "engine/net/SocketPlayer.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/spline/Spline.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/race/RaceResults.h"
#include "game/rules/GameLog.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"

namespace {

// Send intervals of a LAN game: the host's queued objects, the own car, the clock.
constexpr double kQueueSendInterval = 0.25;
constexpr double kClockSendInterval = 1.0;
constexpr std::uint32_t kQueueDeadlineMs = 1000;
constexpr std::uint32_t kClockDeadlineMs = 500;
// Received car states wait for the next physics step; a flood beyond this
// is not kept.
constexpr std::size_t kReceivedPhysicsLimit = 1024;

// The actor that carries an object's motion: a car's vehicle body (a car
// keeps it with its vehicle, not in its own list of actors), else the
// object's first actor.
NxActor* movingActor(const Trov::BaseObjekt& object) {
  // A car without a vehicle gives null rather than falling back to its first actor, so callers
  // must be ready for null.
  if (const auto* car = dynamic_cast<const Trov::CarObjekt*>(&object))
    return car->getVehicle() != nullptr ? car->getVehicle()->getActor() : nullptr;
  return object.getFirstPhysXActor();
}

}  // namespace

// state is left untouched when there is no actor. carStateTaken relies on this: it fills in a
// position beforehand, which stays if no actor can replace it.
bool lan::physicsStateOf(const Trov::BaseObjekt& object, PhysXState& state) {
  const NxActor* actor = movingActor(object);
  if (actor == nullptr) return false;
  const NxMat34 pose = actor->getGlobalPose();
  pose.M.getRowMajor(state.rotation.data());
  state.position = {pose.t.x, pose.t.y, pose.t.z};
  const NxVec3 linear = actor->getLinearVelocity();
  const NxVec3 angular = actor->getAngularVelocity();
  state.linearVelocity = {linear.x, linear.y, linear.z};
  state.angularVelocity = {angular.x, angular.y, angular.z};
  return true;
}

bool lan::applyPhysicsState(Trov::BaseObjekt& object, const PhysXState& state) {
  NxActor* actor = movingActor(object);
  if (actor == nullptr) return false;
  NxMat34 pose;
  pose.M.setRowMajor(state.rotation.data());
  pose.t = NxVec3(state.position[0], state.position[1], state.position[2]);
  if (!pose.isFinite()) return false;
  actor->setGlobalPose(pose);
  if (actor->isDynamic()) {
    actor->setLinearVelocity(NxVec3(state.linearVelocity[0], state.linearVelocity[1], state.linearVelocity[2]));
    actor->setAngularVelocity(NxVec3(state.angularVelocity[0], state.angularVelocity[1], state.angularVelocity[2]));
  }
  return true;
}

// Finds the road point nearest to the spot below p, but only in the stretch that ends at the car's
// street contact and starts kCarResetBehind before it. With the contact at 300, the search ends at
// 300. A failed search uses the contact itself. Without a road the result is false and point stays
// unchanged.
bool lan::resetPointOf(const Trov::CarObjekt& car, const std::array<float, 3>& p, std::array<float, 3>& point) {
  const Trov::RennwagenData* race = car.getRennwagenData();
  const Trov::Spline* road = race != nullptr ? race->spline : nullptr;
  if (road == nullptr) return false;
  const float contact = race->streetContactDistance;
  float along = contact;
  float off = 0.0f;
  const std::array<float, 3> below = roadBelowReset(p);
  if (!road->getNearestDistanceInRange(D3DXVECTOR3(below[0], below[1], below[2]), contact - kCarResetBehind, contact,
                                       along, off, 0.5f))
    along = contact;
  const D3DXVECTOR3 at = road->getPointAtParam(road->getParamAtDistance(along)).position;
  point = resetPlace({at.x, at.y, at.z});
  return true;
}

namespace {

bool holds(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

NetRace::NetRace(LanHost& game, NetLobby& lobby, const EngineLinks& links)
    : m_game(game), m_lobby(lobby), m_links(links), m_startGate(lobby, lobby.startChoices(), *this, game) {
  // What arrives at onPacket has passed lan::judge in the lobby, which returns on Drop before it
  // emits.
  lobby.racePacketReceived.connect(this, &NetRace::onPacket);
  lobby.racePlayerLost.connect(this, &NetRace::onPlayerLost);
  lobby.raceHostLost.connect(this, &NetRace::onHostLost);
}

NetRace::~NetRace() {
  logMostDriven();
  releasePhysicsQueue();
}

// ------------------------------------------------------------ the start

void NetRace::onLevelStart() {
  m_startGate.restart();
  m_startReceived = false;
  // IDs left from an earlier level could make allClientsLoaded or allClientsStarted true too
  // early, and an old host order would mix into the new round's results.
  m_loaded.clear();
  m_started.clear();
  m_hostResultOrder.clear();
  m_hostResultsCame = false;
  m_hostListTaken = false;
  m_resultsFrom = results::ResultsFrom::Race;
}

void NetRace::onLevelReset() {
  logMostDriven();
  releasePhysicsQueue();
  m_hostPhysicsTime = 0.0;
  m_ownPhysicsTime = 0.0;
  m_clockTime = 0.0;
}

// Asks about the clients there are now: with clients 3 and 5, the list {5, 3, 9} passes and {3}
// does not. IDs of players no longer among the clients do no harm, and with no clients at all the
// answer is true.
bool NetRace::everyClientIn(const std::vector<std::uint32_t>& ids) const {
  const std::vector<NetLobby::Client> clients = m_lobby.clients();
  return std::all_of(clients.begin(), clients.end(),
                     [&ids](const NetLobby::Client& client) { return holds(ids, client.id); });
}

bool NetRace::allClientsLoaded() const { return everyClientIn(m_loaded); }

bool NetRace::allClientsStarted() const { return everyClientIn(m_started); }

std::vector<std::wstring> NetRace::awaitedClientNames() const {
  std::vector<lan::WaitingClient> waiting;
  for (const NetLobby::Client& client : m_lobby.clients()) {
    lan::WaitingClient shown;
    shown.name = client.name;
    shown.carChoiceFinished = client.choiceFinished;
    shown.loadFinished = holds(m_loaded, client.id);
    waiting.push_back(shown);
  }
  return lan::waitingClients(waiting, m_game.loadStatus());
}

void NetRace::sendLoadFinished() {
  // The host waits for its clients, so it reports to nobody; a client's report ends up in the
  // host's m_loaded.
  if (m_lobby.isHost()) return;
  LoadFinishedDatenpaket done;
  m_lobby.sendToPlayers(done, lan::kHostPlayer, Trov::SendTarget::kNoDeadline);
}

void NetRace::sendStart() {
  StartDatenpaket start;
  m_lobby.sendToPlayers(start, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
}

// ------------------------------------------------------------ the cars

void NetRace::raceCarsBuilt(std::size_t humanCars) {
  // Must come before the assigns below, which wipe the watches and driver names the log lines are
  // made from.
  logMostDriven();
  // A client's round ends by the host's results, not by its own view of
  // the cars.
  Rennmodus* mode = m_links.modes->getActiveModus();
  if (humanCars > 0 && mode != nullptr) {
    const bool client = !m_lobby.isHost();
    mode->setRoundClosedByHost(client);
    m_resultsFrom = client ? results::ResultsFrom::AwaitingHost : results::ResultsFrom::Race;
  }
  // The three lists share humanIndex as their index and so are given the same length; their users
  // still compare against the size.
  m_remoteControls.assign(humanCars, lan::RemoteCarCommand());
  m_carWatches.assign(humanCars, lan::CarStateWatch());
  m_carDrivers.assign(humanCars, std::wstring());
  m_trackBoxKnown = false;
  m_trackBox = lan::TrackBox();
}

// Fills the host's send queue with what physics moves. Cars of other human players are left out,
// as their drivers send those states themselves. A car missing from humanCars, as a computer car
// is, gets the list's size from humanIndex and so is queued.
void NetRace::objectLoaded(Trov::BaseObjekt& object) {
  const NxActor* actor = movingActor(object);
  if (!m_lobby.isHost() || actor == nullptr || !actor->isDynamic()) return;
  auto* car = dynamic_cast<Trov::CarObjekt*>(&object);
  const bool otherPlayersCar =
      car != nullptr && car != m_game.playerCar() && humanIndex(car) < m_game.humanCars().size();
  if (otherPlayersCar) return;
  // The queue keeps a plain pointer, so it takes its own reference; releasePhysicsQueue gives it
  // back.
  object.addRef();
  m_physicsQueue.push_back({&object, car == nullptr});
}

Trov::CarCommand NetRace::takeRemoteCommand(std::size_t humanCar) {
  return humanCar < m_remoteControls.size() ? m_remoteControls[humanCar].take() : Trov::CarCommand::released();
}

void NetRace::sendOwnCar(const CarSteuerDatenpaket& control, Trov::CarObjekt& car, bool stateDue, double realStep) {
  // A control goes out only when it changes, so no later packet would repeat one that got lost; it
  // is sent without a deadline.
  if (control.differsFrom(m_lastSentControl)) {
    CarSteuerDatenpaket sent = control;
    m_lobby.sendToPlayers(sent, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
    m_lastSentControl = control;
  }
  // Both must hold, the interval over and stateDue set. If only stateDue is missing, the time goes
  // on adding up and the state leaves at the next due call. The sum is set to zero, not lowered by
  // the interval, so missed intervals are not made up.
  if (m_ownPhysicsTime > lan::kOwnCarSendInterval && stateDue) {
    m_ownPhysicsTime = 0.0;
    PhysXState state;
    const bool hasState = lan::physicsStateOf(car, state);
    PhysXDatenPaket paket(car.getName(), hasState ? &state : nullptr);
    paket.setSentAt(GetTickCount());
    m_lobby.sendToPlayers(paket, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
  } else {
    m_ownPhysicsTime += realStep;
  }
}

// The order of sending becomes the order of the result, since takeRaceResult appends cars as they
// arrive. With a finish list B, A, human cars A, C and computer cars B, D, the packets go out as
// B, A, C, D.
void NetRace::sendRaceResults(const std::vector<Trov::CarObjekt*>& humanCars,
                              const std::vector<Trov::CarObjekt*>& aiCars) {
  if (!m_lobby.isHost()) return;
  // In the order of the host's finish list, so every player lists cars of
  // equal times as the host does; a car not in it after them.
  std::vector<Trov::CarObjekt*> order;
  if (const Rennmodus* mode = m_links.modes->getActiveModus(); mode != nullptr)
    for (const Participant* participant : mode->getFinishList())
      if (participant->car != nullptr) order.push_back(participant->car);
  for (const std::vector<Trov::CarObjekt*>* cars : {&humanCars, &aiCars})
    for (Trov::CarObjekt* car : *cars)
      if (std::find(order.begin(), order.end(), car) == order.end()) order.push_back(car);
  for (Trov::CarObjekt* car : order) {
    // A null pointer from the two car lists is dropped here, as is a car without race data.
    const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
    if (data == nullptr) continue;
    RennwagenDataDatenPaket paket(car->getName(), data->lapTimes, data->raceTime, data->lap, data->finished);
    m_lobby.sendToPlayers(paket, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
  }
}

// Returns the reference objectLoaded took for each entry. Clearing the list makes a second call,
// as from the destructor after a reset, do nothing.
void NetRace::releasePhysicsQueue() {
  for (PhysicsQueueEntry& entry : m_physicsQueue)
    if (entry.object != nullptr) entry.object->release();
  m_physicsQueue.clear();
}

// Null comes back for a slot of -1, a slot past the human participants, without an active mode, or
// for a car that is not among the running race's human cars.
Trov::CarObjekt* NetRace::carOfSlot(int slot) const {
  const Rennmodus* mode = m_links.modes->getActiveModus();
  if (mode == nullptr || slot < 0) return nullptr;
  const std::vector<Participant*> humans = mode->getHumanParticipants();
  if (static_cast<std::size_t>(slot) >= humans.size()) return nullptr;
  Trov::CarObjekt* car = humans[static_cast<std::size_t>(slot)]->car;
  // Only a car of the running race.
  return humanIndex(car) < m_game.humanCars().size() ? car : nullptr;
}

// Gives the position in humanCars, or its size when the object is not there, as for a computer
// car. Callers therefore test against a list's size before they use it as an index.
std::size_t NetRace::humanIndex(const Trov::BaseObjekt* object) const {
  const std::vector<Trov::CarObjekt*>& humans = m_game.humanCars();
  return static_cast<std::size_t>(std::find(humans.begin(), humans.end(), object) - humans.begin());
}

void NetRace::onPlayerLost(int slot) {
  // The lost player's car lets go of its last control and drops out: its
  // copy here, left to itself, finishes nothing. The race goes on.
  Trov::CarObjekt* car = m_game.isLoading() ? nullptr : carOfSlot(slot);
  const std::size_t index = humanIndex(car);
  if (car == nullptr || index >= m_remoteControls.size()) return;
  m_remoteControls[index].letGo();
  if (Rennmodus* mode = m_links.modes->getActiveModus()) mode->dropOut(car);
  gameLogLine(50, Trov::LOG_TYPE_INFO,
              L"NetRace: the player of start slot " + std::to_wstring(slot) + L" is lost: its car " + car->getName() +
                  L" lets go and drops out of the race");
}

void NetRace::onHostLost() {
  if (m_lobby.isHost() || m_hostListTaken || m_game.isMenuLevel() || m_game.isLoading()) return;
  Rennmodus* mode = m_links.modes->getActiveModus();
  // In the middle of the race the LAN game ends (the lobby shows it); a
  // client that awaits the host's results ends the round by what it knows.
  if (mode == nullptr || !mode->roundClosedByHost() || (!mode->roundAwaited() && !m_hostResultsCame)) return;
  gameLogLine(75, Trov::LOG_TYPE_WARNING,
              L"NetRace: the host is gone before its results came; the round ends by this player's own measure");
  m_resultsFrom = results::ResultsFrom::OwnMeasure;
  // Results that did come still count, even if the list is not whole; only without any does the
  // round close by what this player knows.
  if (m_hostResultsCame) {
    mode->takeRoundResults(m_hostResultOrder);
  } else {
    mode->closeRoundHere();
  }
}

// ------------------------------------------------------------ the tick's step

void NetRace::tick(bool fetched, double realStep) {
  // Element 1 holds the newest tick, element 0 the one before. After the first tick m_ticks is 1
  // and carStateTaken reads index 2 - 1 = 1, the only time set so far; from the second tick on it
  // reads index 0.
  m_ticksMs = {m_ticksMs[1], GetTickCount()};
  m_ticks = std::min(m_ticks + 1, 2);
  sendQueueAndClock(realStep);
  logDroppedStates(GetTickCount());
  // The host's list as it came, when no further car came for a while (in
  // the race the list is of).
  if (m_hostResultsCame && !m_hostListTaken && !m_game.isMenuLevel() && !m_game.isLoading() &&
      GetTickCount() - m_lastHostResultAt > kHostListSettleMs)
    takeHostList();
  // Without fetched the states stay in m_receivedPhysics for a later tick; packets go on adding to
  // it up to kReceivedPhysicsLimit.
  if (!fetched) return;
  // Applied in order of arrival, so of several states for one object the last usable one stands.
  // The object is looked up by name again, since it may have gone after the packet came.
  for (const PhysXDatenPaket& paket : m_receivedPhysics) {
    if (Trov::BaseObjekt* object = m_game.findObject(paket.getObjectName()))
      lan::applyPhysicsState(*object, paket.getState());
  }
  m_receivedPhysics.clear();
}

// The queue goes round: after each kQueueSendInterval one object is sent and moved to the end.
// With 8 objects, each has its turn every 8 * 0.25 = 2.0.
void NetRace::sendQueueAndClock(double realStep) {
  if (!m_lobby.isHost()) return;
  const bool menuLevel = m_game.isMenuLevel();
  const std::uint32_t now = GetTickCount();
  if (!menuLevel && !m_physicsQueue.empty()) {
    m_hostPhysicsTime += realStep;
    // A long step makes up for missed turns: with 0.6 gathered, two objects are sent and 0.1 stays
    // for the next tick.
    while (m_hostPhysicsTime > kQueueSendInterval && !m_physicsQueue.empty()) {
      PhysicsQueueEntry entry = m_physicsQueue.front();
      PhysXState state;
      const bool hasState = lan::physicsStateOf(*entry.object, state);
      PhysXDatenPaket paket(entry.object->getName(), hasState ? &state : nullptr);
      paket.setSentAt(now);
      m_lobby.sendToPlayers(paket, lan::kEveryPlayer,
                            entry.notCar ? now + kQueueDeadlineMs : Trov::SendTarget::kNoDeadline);
      // Erased and pushed back as one copy, so the reference moves with the entry and neither
      // addRef nor release is needed.
      m_physicsQueue.erase(m_physicsQueue.begin());
      m_physicsQueue.push_back(entry);
      m_hostPhysicsTime -= kQueueSendInterval;
    }
  }
  // The clock also runs on the menu level, where nothing is sent, so the time may go out on the
  // first tick after it. Resetting to zero means at most one packet per tick, however long the
  // step.
  m_clockTime += realStep;
  if (m_clockTime > kClockSendInterval && !menuLevel) {
    TimeDatenPaket time(m_game.dayTime());
    m_lobby.sendToPlayers(time, lan::kEveryPlayer, now + kClockDeadlineMs);
    m_clockTime = 0.0;
  }
}

// ------------------------------------------------------------ received packets

void NetRace::refuse(int type, const Trov::SocketPlayer& sender, const wchar_t* why) const {
  m_lobby.packetLog(L"NetRace: game packet " + std::to_wstring(type) + L" from " + sender.getName() + L" not taken: " +
                    why);
}

void NetRace::onPacket(Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender, const lan::Sender& from,
                       lan::Verdict verdict) {
  const int type = paket.getUserType();
  switch (type) {
    case lan::kPhysics:
      if (auto* state = dynamic_cast<PhysXDatenPaket*>(&paket)) takeCarState(*state, sender, from);
      return;
    case lan::kTime:
      if (auto* time = dynamic_cast<TimeDatenPaket*>(&paket)) {
        if (!std::isfinite(time->getTime())) return refuse(type, sender, L"a time that is no number");
        m_lobby.packetLog(L"Received TimeDatenPaket!");
        m_game.setDayTime(time->getTime());
      }
      return;
    case lan::kLoadFinished:
      m_lobby.packetLog(L"Received LoadFinishedDatenpaket!");
      if (!holds(m_loaded, sender.getPlayerID())) m_loaded.push_back(sender.getPlayerID());
      return;
    case lan::kStart: {
      // The confirmation goes out before the verdict is looked at. With Confirm it is the whole
      // answer: the host is told that the start came, but m_startReceived is left alone.
      StartRecievedDatenpaket received;
      m_lobby.sendToPlayers(received, lan::kHostPlayer, Trov::SendTarget::kNoDeadline);
      if (verdict == lan::Verdict::Confirm) return;
      m_lobby.packetLog(L"Received StartDatenpaket!");
      // The loader takes it at its next step (the tick's).
      m_startReceived = true;
      return;
    }
    case lan::kStartReceived:
      if (!holds(m_started, sender.getPlayerID())) m_started.push_back(sender.getPlayerID());
      return;
    case lan::kCarControl:
      if (auto* control = dynamic_cast<CarSteuerDatenpaket*>(&paket)) {
        // The car follows from the sender's slot, not from the packet; the name in it only has to
        // agree. The own car is excluded, so no control packet can steer it.
        Trov::CarObjekt* car = carOfSlot(m_lobby.senderSlot(sender));
        if (car == nullptr || m_game.playerCar() == nullptr || car == m_game.playerCar() ||
            car->getName() != control->m_carName.get())
          return refuse(type, sender, L"a car the sender does not drive");
        m_lobby.packetLog(L"Received CarSteuerDatenpaket!");
        // The command the car drives by from the next physics step on.
        const std::size_t index = humanIndex(car);
        if (index < m_remoteControls.size()) m_remoteControls[index].store(*control);
      }
      return;
    case lan::kRaceResult:
      if (auto* result = dynamic_cast<RennwagenDataDatenPaket*>(&paket)) takeRaceResult(*result);
      return;
    default:
      return;
  }
}

void NetRace::takeCarState(const PhysXDatenPaket& state, const Trov::SocketPlayer& sender, const lan::Sender& from) {
  if (!lan::isFinite(state.getState())) return refuse(lan::kPhysics, sender, L"a state that is no number");
  // The sender's own car; the host also sends the computer cars and the
  // level's other moving objects.
  const std::wstring name = state.getObjectName();
  Trov::CarObjekt* own = carOfSlot(m_lobby.senderSlot(sender));
  bool owned = own != nullptr && own != m_game.playerCar() && own->getName() == name;
  if (!owned && from.host) {
    // The host may also move objects that no human drives. Another human's car has an index below
    // the size and is refused even from the host.
    const Trov::BaseObjekt* object = m_game.findObject(name);
    owned = object != nullptr && humanIndex(object) >= m_game.humanCars().size();
  }
  if (!owned) return refuse(lan::kPhysics, sender, L"an object the sender does not own");
  // Asked before the watch sees the state, so one that is not kept leaves no mark on later
  // judgements.
  if (m_receivedPhysics.size() >= kReceivedPhysicsLimit) return refuse(lan::kPhysics, sender, L"too many waiting");
  if (own != nullptr && own->getName() == name && !carStateTaken(*own, state, sender)) return;
  m_lobby.packetLog(L"Received PhysXDatenPaket!");
  m_receivedPhysics.push_back(state);
}

// Judges a state by the car's watch, which is started when the car's first state of the race comes
// in. False means the state is not applied; a state the watch turns down is also counted for its
// sender. A car without a watch gives false at once.
bool NetRace::carStateTaken(Trov::CarObjekt& car, const PhysXDatenPaket& state, const Trov::SocketPlayer& sender) {
  const std::size_t index = humanIndex(&car);
  if (index >= m_carWatches.size()) return false;
  const std::uint32_t now = GetTickCount();
  const Trov::RennwagenData* race = car.getRennwagenData();
  const Trov::Spline* road = race != nullptr ? race->spline : nullptr;
  lan::CarStateWatch& watch = m_carWatches[index];
  if (!watch.started()) {
    // The car stands where the race put it.
    PhysXState at;
    const D3DXVECTOR3 position = car.getPosition();
    at.position = {position.x, position.y, position.z};
    lan::physicsStateOf(car, at);
    auto topSpeedOf = [](const Trov::CarObjekt* c) {
      return c != nullptr && c->getVehicle() != nullptr ? c->getVehicle()->topSpeed() : 0.0f;
    };
    // The fastest other car can carry this one.
    float carrier = 0.0f;
    for (const Trov::CarObjekt* other : raceCars())
      if (other != &car) carrier = std::max(carrier, topSpeedOf(other));
    watch.start(at.position, topSpeedOf(&car), carrier);
    if (index < m_carDrivers.size()) m_carDrivers[index] = driverName(sender);
  }
  // Built once per race from points 5 apart along the road, for instance 0, 5 and 10 on a road 12
  // long, and shared by all cars. While no road is known, the next state tries again.
  if (!m_trackBoxKnown && road != nullptr && road->getLength() > 0.0f) {
    std::vector<std::array<float, 3>> points;
    for (float along = 0.0f; along <= road->getLength(); along += 5.0f) {
      const D3DXVECTOR3 p = road->getPointAtParam(road->getParamAtDistance(along)).position;
      points.push_back({p.x, p.y, p.z});
    }
    m_trackBox = lan::trackBoxAround(points);
    m_trackBoxKnown = true;
  }
  lan::CarStateArrival arrival;
  arrival.position = state.getState().position;
  arrival.velocity = state.getState().linearVelocity;
  arrival.sentMs = state.getSentAt();
  arrival.arrivedMs = now;
  // Since the frame before the last: a state that came after that frame's
  // packets were handled waited at most so long.
  arrival.receiverStillMs = m_ticks > 0 ? now - m_ticksMs[2 - static_cast<std::size_t>(m_ticks)] : 0;
  arrival.resetKnown = lan::resetPointOf(car, arrival.position, arrival.resetPoint);
  arrival.insideAnotherCar = anotherCarAt(car, arrival.position);
  const lan::CarStateVerdict verdict = watch.judge(arrival, m_trackBox);
  if (verdict == lan::CarStateVerdict::Taken || verdict == lan::CarStateVerdict::TakenReset) return true;
  DroppedStates& dropped = m_droppedStates[sender.getPlayerID()];
  dropped.sender = driverName(sender);
  dropped.last = verdict;
  ++dropped.count;
  logDroppedStates(now);
  return false;
}

// Human cars first, then each participant's car, so a car can appear twice and a pointer can be
// null. The callers test for null themselves.
std::vector<const Trov::CarObjekt*> NetRace::raceCars() const {
  std::vector<const Trov::CarObjekt*> cars(m_game.humanCars().begin(), m_game.humanCars().end());
  if (const Rennmodus* mode = m_links.modes->getActiveModus(); mode != nullptr)
    for (const Participant* participant : mode->getAllParticipants()) cars.push_back(participant->car);
  return cars;
}

bool NetRace::anotherCarAt(const Trov::CarObjekt& car, const std::array<float, 3>& at) const {
  const std::vector<const Trov::CarObjekt*> cars = raceCars();
  return std::any_of(cars.begin(), cars.end(), [&](const Trov::CarObjekt* other) {
    PhysXState there;
    if (other == nullptr || other == &car || !lan::physicsStateOf(*other, there)) return false;
    return lan::insideEachOther(at, there.position);
  });
}

std::wstring NetRace::driverName(const Trov::SocketPlayer& sender) {
  return Trov::printableLine(sender.getName()) + L" " + Trov::kNameTagOpen + L"ID " +
         std::to_wstring(sender.getPlayerID()) + Trov::kNameTagClose;
}

// Called by the destructor, at a level reset and when new cars are built. The names are emptied at
// the end, so one race's drives are logged once, whichever call comes first.
void NetRace::logMostDriven() {
  for (std::size_t i = 0; i < m_carWatches.size(); ++i) {
    const lan::CarStateWatch& watch = m_carWatches[i];
    if (!watch.started() || i >= m_carDrivers.size() || m_carDrivers[i].empty()) continue;
    const auto& most = watch.mostDriven();
    wchar_t line[160];
    std::swprintf(line, sizeof line / sizeof line[0], L"%.2f / %.2f / %.2f times its car's top speed (%.1f m/s)",
                  static_cast<double>(most[0]), static_cast<double>(most[1]), static_cast<double>(most[2]),
                  static_cast<double>(watch.topSpeed()));
    gameLogLine(50, Trov::LOG_TYPE_INFO,
                L"NetRace: the car of " + m_carDrivers[i] + L" drove at most " + line + L" over 1 / 2 / 5 s");
  }
  m_carDrivers.assign(m_carDrivers.size(), std::wstring());
}

// For each sender the first drop is logged at once, later ones at most once a second. With drops
// at 0, 300 and 700 ms, the line at 0 says 1 and the next, from 1000 ms on, says 2. tick calls
// this too, so the last count comes out without a further drop.
void NetRace::logDroppedStates(std::uint32_t now) {
  for (auto& [id, dropped] : m_droppedStates) {
    if (dropped.count == 0 || (dropped.logged && now - dropped.loggedAt < 1000)) continue;
    gameLogLine(50, Trov::LOG_TYPE_WARNING,
                L"NetRace: car states of " + dropped.sender + L" not taken: " + std::to_wstring(dropped.count) +
                    L" since the last line (the last: " + lan::carStateDropReason(dropped.last) + L")");
    dropped.count = 0;
    dropped.logged = true;
    dropped.loggedAt = now;
  }
}

// Stores one car's result and notes its place. A result with an unusable time changes no data, yet
// its car still counts toward the host's list, so the list can become whole.
void NetRace::takeRaceResult(const RennwagenDataDatenPaket& result) {
  auto* car = dynamic_cast<Trov::CarObjekt*>(m_game.findObject(result.getCarName()));
  Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
  if (data != nullptr && std::isfinite(result.getRaceTime()) && result.getRaceTime() >= 0.0) {
    data->raceTime = result.getRaceTime();
    const std::size_t taken = lan::lapTimesTaken(result.getLapTimes());
    data->lapTimes.assign(result.getLapTimes().begin(),
                          result.getLapTimes().begin() + static_cast<std::ptrdiff_t>(taken));
    // Anything below -1 is raised to it: a lap of -5 is stored as -1.
    data->lap = std::max<std::int32_t>(result.getLap(), -1);
    data->finished = result.isFinished();
  }
  // The host's results count, in the host's order, once its list is whole.
  if (car != nullptr && std::find(m_hostResultOrder.begin(), m_hostResultOrder.end(), car) == m_hostResultOrder.end())
    m_hostResultOrder.push_back(car);
  m_hostResultsCame = true;
  // Each result restarts the wait, so tick takes an incomplete list only after kHostListSettleMs
  // without a further one.
  m_lastHostResultAt = GetTickCount();
  if (hostListWhole()) takeHostList();
}

// Cars without race data are skipped, since sendRaceResults sends nothing for them; waiting for
// such a car would keep the list from becoming whole.
bool NetRace::hostListWhole() const {
  for (const Trov::CarObjekt* car : raceCars()) {
    if (car == nullptr || car->getRennwagenData() == nullptr) continue;
    if (std::find(m_hostResultOrder.begin(), m_hostResultOrder.end(), car) == m_hostResultOrder.end()) return false;
  }
  return true;
}

// Marked as taken before the mode is looked at, so tick does not try again and onHostLost does
// nothing more, even with no active mode.
void NetRace::takeHostList() {
  m_hostListTaken = true;
  m_resultsFrom = results::ResultsFrom::Race;
  Rennmodus* mode = m_links.modes->getActiveModus();
  if (mode == nullptr) return;
  // A round still running ends with them: its results show them.
  const bool running =
      mode->getModeState() == Rennmodus::STATE_RUNNING && mode->getRoundState() == Rennmodus::STATE_RUNNING;
  // running is read before this call, because taking the results ends a running round and the
  // state would then no longer tell the two cases apart.
  mode->takeRoundResults(m_hostResultOrder);
  if (running) return;
  // A round closed already shows them in the host's order.
  const std::wstring text = mode->getResultText(true);
  // The window under this ID may be a label itself or a button that has one; if it is neither,
  // only the log gets the text.
  Trov::GUIWindow* window = m_links.gui->findWindow(GameIds::kRoundResultsLabel);
  Trov::GUILabel* label = dynamic_cast<Trov::GUILabel*>(window);
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window); label == nullptr && button != nullptr)
    label = button->getLabel();
  if (label != nullptr) label->setText(text);
  RaceResults::logRoundResults(text);
}
