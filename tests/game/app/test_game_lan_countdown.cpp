// A player's full throttle during the start's countdown, at the host. The
// host is the program in a child process; the other player is a socket of
// this process, played by hand: it joins, chooses its car, loads and, from
// the host's start signal on, holds full throttle for its car. Its car
// choice names another driver; it races under its own name. While the
// host's count runs that car stands with its hand brake on and no throttle
// on its vehicle, however the packets come between the host's ticks; once
// the count is over it drives off.
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/physics/NxVehicle.h"
#include "game/app/race/CarAssignment.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"
#include "tests/game/app/test_game_lan_driver.h"
#include "tests/support/SocketMessages.h"

namespace {

using namespace lantest;

const std::wstring kServerName = L"Anna Server";
const std::wstring kRacerName = L"Rita";
// The host's script marks when the other player's car drove off after the count.
constexpr const char* kDroveOff = "drove_off.txt";

// The other player's car on the host: the human car not the host's own.
Trov::CarObjekt* racersCar() {
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return nullptr;
  for (const Participant* p : mode->getHumanParticipants())
    if (!p->local && p->car != nullptr) return p->car;
  return nullptr;
}

void hostSteps(Script& s) {
  createGame(s);
  s.add("the racer accepted", [] {
    if (menuStands(L"MULTIPLAYER_HOST_CONNECT_CLIENTS_MENU")) click(L"MPHWC_OKButton");
    return menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") && showsRow(L"MPHW_ClientPanel", kRacerName);
  });
  s.pause(1000);
  s.add("start", [] { return click(L"MPHW_StartButton"), true; });
  takeOfferedChoices(s);
  // The script runs before the game's own tick: it sees the cars as the
  // packets that came since the last tick left them.
  auto start = std::make_shared<D3DXVECTOR3>();
  auto seen = std::make_shared<int>(0);
  auto unheld = std::make_shared<int>(0);
  s.add("the racer's car in the race", [start] {
    const Trov::CarObjekt* car = racersCar();
    if (car == nullptr || car->getVehicle() == nullptr || countdownOver()) return false;
    *start = car->getPosition();
    return true;
  });
  // Its choice named another driver ("Anna" with "Server"): it races under
  // the name it joined with, and the host under its game's name, once.
  s.add("the drivers' names", [&s] {
    const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
    const std::vector<Participant*> humans =
        mode != nullptr ? mode->getHumanParticipants() : std::vector<Participant*>();
    if (humans.size() != 2) return s.fail("not two human drivers"), false;
    const Participant* own = humans[0]->local ? humans[0] : humans[1];
    const Participant* racer = humans[0]->local ? humans[1] : humans[0];
    if (own->getName(true, true) != kServerName) s.fail("the host races as " + narrow(own->getName(true, true)));
    if (racer->getName(true, true) != kRacerName) s.fail("the racer races as " + narrow(racer->getName(true, true)));
    return true;
  });
  // The race clocks start with the laps of the steps after the count, which
  // the game counts once it has fetched those steps' results, a tick or a
  // few later on a loaded machine: the ticks that see the car driven after
  // the count's last step still see the clocks at 0. A car driven during the
  // count shows at many of the count's ticks; a handful of sightings is the
  // lag at its end.
  constexpr int kLagTicks = 5;
  s.add("the racer's car stands while the count runs", [start, seen, unheld, &s] {
    const Trov::CarObjekt* car = racersCar();
    if (car == nullptr) return s.fail("the racer's car is gone"), false;
    if (countdownOver()) return *seen > kLagTicks || (s.fail("too few ticks of the count seen"), false);
    ++*seen;
    const Trov::NxVehicle& vehicle = *car->getVehicle();
    if (vehicle.getAcceleratePedal() != 0.0f || !vehicle.getHandbrake()) {
      if (++*unheld > kLagTicks)
        s.fail("the racer's car is not held during the count: throttle " +
               std::to_string(vehicle.getAcceleratePedal()) + ", hand brake " + std::to_string(vehicle.getHandbrake()));
    }
    if (across(car->getPosition(), *start) > 0.3f) s.fail("the racer's car moved during the count");
    return false;
  });
  s.add("the racer's car drives off after the count", [start] {
    const Trov::CarObjekt* car = racersCar();
    if (car == nullptr || across(car->getPosition(), *start) < 1.5f) return false;
    std::ofstream(kDroveOff) << "drove off";
    return true;
  });
}

// The other player: a socket of this process that joins the host, plays its
// part of the start and holds full throttle from the start signal on.
class Racer : public HandPlayer {
 public:
  Racer() : HandPlayer(kRacerName) { m_socket->userPaketReceived.connect(this, &Racer::onPaket); }

  // One pass of the main loop's network part and of the racer's play.
  void step() {
    pump();
    askToJoin(kServerName);
    const DWORD now = GetTickCount();
    // Full throttle again and again, so that packets come between all of the
    // host's ticks; each differs a little in its steering.
    if (m_started && now - m_lastThrottle > 30) {
      m_lastThrottle = now;
      // The racer does not know which of the race's names its car has:
      // it gives them all in turn, and the host takes its own car's.
      CarSteuerDatenpaket control;
      control.m_carName.set(raceCarName(m_sent % m_players));
      control.m_gas = 1.0f;
      control.m_gasAnalog = 1;
      control.m_lenkungAnalog = 1;
      control.m_lenkung = (m_sent++ % 2 == 0) ? 0.001f : -0.001f;
      toAll(control);
    }
  }
  bool started() const { return m_started; }

 private:
  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    const int type = paket.getUserType();
    if (type == StartAuswahlDatenpaket::kUserType) {
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
    } else if (auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
      m_players = std::max(params->m_playerCount, 1);
      CarAuswahlDatenpaket choice;
      // A choice under another's name, with a text after it.
      choice.m_carName.set(L"DemoAuto");
      choice.m_playerName.set(L"Anna");
      choice.m_thirdText.set(L"Server");
      choice.m_startSlot = params->m_startSlot;
      toAll(choice);
      LoadFinishedDatenpaket loaded;
      toHost(loaded);
    } else if (type == StartDatenpaket::kUserType) {
      StartRecievedDatenpaket received;
      toHost(received);
      m_started = true;
    }
  }

  bool m_started = false;
  int m_players = 1;
  int m_sent = 0;
  DWORD m_lastThrottle = 0;
};

TEST(GameLanCountdown, APlayersFullThrottleDuringTheCountLeavesItsCarStandingAtTheHost) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path hostDir = dir.path() / "host";
  prepareFolder(hostDir, "Anna");
  if (HasFatalFailure()) return;
  keepOnLoopback();
  const pid_t host = startPlayer(hostDir, hostSteps);
  ASSERT_GT(host, 0);
  int hostCode = -1;
  bool started = false;
  {
    Racer racer;
    const DWORD waitMs = 1000u * testsupport::hangWaitSeconds();  // only a hang reaches it
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < waitMs) {
      racer.step();
      int status = 0;
      if (waitpid(host, &status, WNOHANG) == host) {
        hostCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      Sleep(1);
    }
    started = racer.started();
  }
  if (hostCode < 0) {
    kill(host, SIGKILL);
    hostCode = exitCodeOf(host);
  }
  EXPECT_TRUE(started) << "the host's start signal never came";
  EXPECT_EQ(hostCode, 0) << scriptTrail(hostDir / "game.err");
  EXPECT_TRUE(fs::exists(hostDir / kDroveOff)) << "the racer's car did not drive off after the count";
}

}  // namespace
