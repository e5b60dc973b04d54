// A cheating player in a LAN race: the host and an honest client are the
// program in child processes; a third player, joined like any other from
// this process, never drives: it records the host's car's states for ten
// seconds of the race and sends them as its own car's, eight times as fast
// as they came (stamped as they were sent), then each state of the host's
// car at once as its own, every tenth 25 m farther along and every
// twentieth at 1e30. The host's car drives a lap along the road (its script
// moves it from where it stood onto the road and along it at 0.95 of its
// car's top speed, the most that car drives on a flat road). On both
// machines the cheater's car is never farther from where the race put it
// than the fastest car gets from the moment its first state may come, never
// at a far place, and only its states are refused; the host's car finishes
// and the cheater's does not, and both show the same results.
#include <cmath>
#include <csignal>
#include <map>
#include <sstream>

#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/physics/NxVehicle.h"
#include "engine/spline/Spline.h"
#include "game/app/lan/NetRace.h"
#include "game/app/race/CarAssignment.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"
#include "tests/game/app/test_game_lan_driver.h"
#include "tests/support/SocketMessages.h"

namespace {

using namespace lantest;

const std::wstring kServerName = L"Anna Server";
const std::wstring kClientName = L"Bert";
const std::wstring kCheaterName = L"Mallory";
// The cheater's start slot, which it writes into each player's folder.
constexpr const char* kCheaterSlot = "cheater_slot.txt";
// What a player's script writes at the end: the results it shows.
constexpr const char* kResults = "results.txt";
// How far the cheater's car may be from where the race put it (m), that
// long after the count (s): as far as any car gets between two states (20
// m/s) from the moment its first state may come (the cheater stays silent
// for the first seconds), with the second's lead of the sender's clock and
// the next start place beside it.
float cheaterReach(double seconds) { return 20.0f * static_cast<float>(std::max(seconds - 5.0, 0.0) + 1.0) + 10.0f; }

// The lines of a log that hold a text.
std::string linesWith(const fs::path& log, const std::string& text) {
  std::istringstream in(readFile(log));
  std::string lines;
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) lines += line + "\n";
  return lines;
}

Trov::CarObjekt* cheatersCar() {
  std::ifstream in(kCheaterSlot);
  int slot = -1;
  if (!(in >> slot) || slot < 0) return nullptr;
  const std::vector<Trov::CarObjekt*> cars = humanCars();
  return static_cast<std::size_t>(slot) < cars.size() ? cars[static_cast<std::size_t>(slot)] : nullptr;
}

Trov::CarObjekt* ownCar() {
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return nullptr;
  for (const Participant* p : mode->getHumanParticipants())
    if (p->local) return p->car;
  return nullptr;
}

std::string cheaterMoved(const D3DXVECTOR3& grid, double seconds) {
  const Trov::CarObjekt* car = cheatersCar();
  if (car == nullptr) return "the cheater's car is gone";
  const D3DXVECTOR3 at = car->getPosition();
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || across(at, grid) > cheaterReach(seconds))
    return "the cheater's car took a state it could not reach: at " + std::to_string(at.x) + " " +
           std::to_string(at.y) + " " + std::to_string(at.z);
  return std::string();
}

// The race on a player until its results show; the cheater's car watched
// all along; the results written.
void race(Script& s, bool drivesTheLap) {
  auto grid = std::make_shared<D3DXVECTOR3>();
  s.add("the cheater's car in the race", [grid] {
    Trov::CarObjekt* car = cheatersCar();
    if (car == nullptr || car->getVehicle() == nullptr) return false;
    *grid = car->getPosition();
    return true;
  });
  auto since = std::make_shared<DWORD>(0);
  // The host's car drives along the road: its points by the way along them
  // (the road's own distances follow its control points' chords, up to 16 %
  // off the curve's way), from where it stood at the start.
  auto road = std::make_shared<std::vector<std::pair<float, D3DXVECTOR3>>>();
  auto offStart = std::make_shared<D3DXVECTOR3>(0.0f, 0.0f, 0.0f);
  s.add("countdown over", [since, road, offStart] {
    if (!countdownOver()) return false;
    *since = GetTickCount();
    const Trov::CarObjekt* own = ownCar();
    const Trov::RennwagenData* data = own != nullptr ? own->getRennwagenData() : nullptr;
    if (data == nullptr || data->spline == nullptr) return true;
    const Trov::Spline& spline = *data->spline;
    float way = 0.0f;
    for (float d = 5.0f; d < 5.0f + 2.0f * spline.getLength(); d += 0.1f) {
      const D3DXVECTOR3 p = spline.getPointAtParam(spline.getParamAtDistance(std::fmod(d, spline.getLength()))).position;
      if (!road->empty()) {
        const D3DXVECTOR3 step = p - road->back().second;
        way += D3DXVec3Length(&step);
      }
      road->emplace_back(way, p);
    }
    *offStart = own->getPosition() - road->front().second;
    return true;
  });
  s.add("the race to its results", [grid, since, road, offStart, drivesTheLap, &s] {
    const double seconds = (GetTickCount() - *since) / 1000.0;
    if (const std::string why = cheaterMoved(*grid, seconds); !why.empty()) s.fail(why);
    Trov::CarObjekt* own = ownCar();
    const Trov::RennwagenData* data = own != nullptr ? own->getRennwagenData() : nullptr;
    if (drivesTheLap && data != nullptr && !road->empty() && !data->finished) {
      // The host's car along the road at nearly its top speed (the most
      // that car drives on a flat road), from where it stood onto the road
      // and a little above it over the first 20 seconds, as a car drives.
      const float speed = own->getVehicle() != nullptr ? 0.95f * own->getVehicle()->topSpeed() : 0.0f;
      auto placeAt = [&](double t) {
        const float way = std::min(speed * static_cast<float>(t), road->back().first);
        auto next = std::lower_bound(road->begin(), road->end(), way,
                                     [](const auto& point, float w) { return point.first < w; });
        if (next == road->begin()) next = std::next(next);
        const auto& [wayBefore, before] = *std::prev(next);
        const float f = next->first > wayBefore ? (way - wayBefore) / (next->first - wayBefore) : 0.0f;
        const float onto = static_cast<float>(std::min(t / 20.0, 1.0));
        return before + (next->second - before) * f + *offStart * (1.0f - onto) + D3DXVECTOR3(0.0f, onto, 0.0f);
      };
      const D3DXVECTOR3 at = placeAt(seconds);
      const D3DXVECTOR3 velocity = (placeAt(seconds + 0.05) - at) * 20.0f;
      PhysXState state;
      lan::physicsStateOf(*own, state);
      state.position = {at.x, at.y, at.z};
      state.linearVelocity = {velocity.x, velocity.y, velocity.z};
      state.angularVelocity = {0.0f, 0.0f, 0.0f};
      lan::applyPhysicsState(*own, state);
    }
    // A client's screen says first that it waits for the host's list.
    const std::wstring shown = textOf(L"AR_AuswertungLabel");
    return !shown.empty() && shown.find(L"Warte auf das Ergebnis") == std::wstring::npos;
  });
  // The last results packets come.
  s.pause(3000);
  s.add("results written", [grid, since, &s] {
    if (const std::string why = cheaterMoved(*grid, (GetTickCount() - *since) / 1000.0); !why.empty()) s.fail(why);
    const Trov::CarObjekt* cheater = cheatersCar();
    const Trov::RennwagenData* data = cheater != nullptr ? cheater->getRennwagenData() : nullptr;
    if (data == nullptr || data->finished || data->lap > 0 || !data->lapTimes.empty())
      s.fail("the cheater's car counted a lap");
    const Trov::CarObjekt* own = ownCar();
    std::ofstream(kResults) << narrow(textOf(L"AR_AuswertungLabel"));
    std::ofstream("own_finished.txt") << (own != nullptr && own->getRennwagenData() != nullptr &&
                                          own->getRennwagenData()->finished);
    return true;
  });
}

void hostSteps(Script& s) {
  createGame(s);
  acceptBoth(s, kClientName, kCheaterName);
  s.pause(1500);
  s.add("start", [] { return click(L"MPHW_StartButton"), true; });
  takeOfferedChoices(s);
  race(s, true);
}

void clientSteps(Script& s) {
  findHost(s, kServerName, true);
  s.add("joined", [] { return joined(); });
  s.add("car", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  race(s, false);
}

// The cheater: a socket of this process, played by hand.
class Cheater : public HandPlayer {
 public:
  explicit Cheater(std::vector<fs::path> folders) : HandPlayer(kCheaterName), m_folders(std::move(folders)) {
    m_socket->userPaketReceived.connect(this, &Cheater::onPaket);
  }

  void step() {
    if (!pump()) return;
    askToJoin(kServerName);
    replay(GetTickCount());
  }
  long sent() const { return m_sent; }
  // How far it came, for a failure's message.
  std::string progress() const {
    std::string names;
    for (const std::wstring& name : m_heardNames) names += " " + narrow(name);
    return "slot " + std::to_string(m_slot) + ", started " + std::to_string(m_started != 0) + ", recorded " +
           std::to_string(m_recorded.size()) + ", states heard of" + names;
  }
  bool caughtUp() const { return m_caughtUp; }

 private:
  struct Recorded {
    PhysXState state;
    std::uint32_t sentAt = 0;
    DWORD heard = 0;
  };

  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    if (paket.getUserType() == StartAuswahlDatenpaket::kUserType) {
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
    } else if (auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
      m_slot = params->m_startSlot;
      for (const fs::path& folder : m_folders) std::ofstream(folder / kCheaterSlot) << m_slot;
      CarAuswahlDatenpaket choice;
      choice.m_carName.set(L"LAST_USED");
      choice.m_playerName.set(kCheaterName);
      choice.m_startSlot = m_slot;
      toAll(choice);
      LoadFinishedDatenpaket loaded;
      toHost(loaded);
    } else if (paket.getUserType() == StartDatenpaket::kUserType) {
      StartRecievedDatenpaket received;
      toHost(received);
      if (m_started == 0) m_started = GetTickCount();
    } else if (auto* state = dynamic_cast<PhysXDatenPaket*>(&paket)) {
      if (std::find(m_heardNames.begin(), m_heardNames.end(), state->getObjectName()) == m_heardNames.end())
        m_heardNames.push_back(state->getObjectName());
      // The host's own car is the one it sends most often (the others in
      // turn, four a second): the first heard five times.
      if (m_recordedName.empty() && ++m_heardCount[state->getObjectName()] >= 5)
        m_recordedName = state->getObjectName();
      if (m_started != 0 && state->getObjectName() == m_recordedName)
        m_recorded.push_back({state->getState(), state->getSentAt(), GetTickCount()});
    }
  }

  void replay(DWORD now) {
    if (m_started == 0 || m_recorded.empty() || now - m_started < 10000) return;
    if (m_replayFrom == 0) m_replayFrom = now;
    const Recorded& first = m_recorded.front();
    while (m_next < m_recorded.size()) {
      const Recorded& r = m_recorded[m_next];
      if (r.heard - first.heard > (now - m_replayFrom) * 8) break;
      PhysXState state = r.state;
      if (++m_sent % 20 == 0) {
        state.position = {1e30f, 1e30f, 1e30f};
      } else if (m_sent % 10 == 0) {
        state.position[0] += 25.0f;
      }
      // It does not know which of the race's names its car has: it sends
      // every name but the host's car's, and each player takes its own.
      for (int n = 0; n < lan::kMaxPlayers; ++n) {
        if (raceCarName(n) == m_recordedName) continue;
        PhysXDatenPaket paket(raceCarName(n), &state);
        paket.setSentAt(m_replayFrom + (r.sentAt - first.sentAt));
        toAll(paket);
      }
      if (++m_next == m_recorded.size()) m_caughtUp = true;
    }
  }

  std::vector<fs::path> m_folders;
  int m_slot = -1;
  DWORD m_started = 0;
  DWORD m_replayFrom = 0;
  std::vector<Recorded> m_recorded;
  std::size_t m_next = 0;
  long m_sent = 0;
  bool m_caughtUp = false;
  std::vector<std::wstring> m_heardNames;
  std::map<std::wstring, int> m_heardCount;
  std::wstring m_recordedName;
};

TEST(GameLanCheat, AReplayAtEightTimesJumpsAndFarStatesCountNoLapAndEveryPlayerShowsTheSameResults) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  HostAndClient players;
  startHostAndClient(players, dir.path(), "Anna", narrow(kClientName), hostSteps, clientSteps);
  if (HasFatalFailure()) return;
  const fs::path &hostDir = players.hostDir, &clientDir = players.clientDir;
  int hostCode = -1, clientCode = -1;
  long sent = 0;
  bool caughtUp = false;
  std::string progress;
  {
    Cheater cheater({hostDir, clientDir});
    runBeside(
        players, [&cheater] { cheater.step(); }, hostCode, clientCode);
    sent = cheater.sent();
    caughtUp = cheater.caughtUp();
    progress = cheater.progress();
  }
  EXPECT_TRUE(caughtUp) << "the cheater sent " << sent
                        << " states and never caught up with its recording: " << progress;
  EXPECT_EQ(hostCode, 0) << scriptTrail(hostDir / "game.err");
  if (HasFailure()) std::fprintf(stderr, "host:\n%s\n", scriptTrail(hostDir / "game.err").c_str());
  EXPECT_EQ(clientCode, 0) << scriptTrail(clientDir / "game.err");
  EXPECT_EQ(readFile(hostDir / "own_finished.txt"), "1") << "the host's car drove its lap";
  const std::string hostResults = readFile(hostDir / kResults);
  EXPECT_FALSE(hostResults.empty());
  EXPECT_EQ(readFile(clientDir / kResults), hostResults);
  EXPECT_NE(readFile(hostDir / "game.err").find("NetRace: car states of " + narrow(kCheaterName) + " "),
            std::string::npos);
  // The honest players' cars are taken on every machine: no state of theirs
  // was refused.
  EXPECT_EQ(linesWith(hostDir / "game.err", "NetRace: car states of " + narrow(kClientName) + " "), "");
  EXPECT_EQ(linesWith(clientDir / "game.err", "NetRace: car states of " + narrow(kServerName) + " "), "");
}

}  // namespace
