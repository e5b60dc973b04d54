// A hostile player in a LAN race: the host and an honest client are the
// program in child processes; a third player, joined like any other from
// this process, plays the flow's part it must (car choice, load, start) but
// sends every game packet kind for what it does not own: the other players'
// cars (states far off the track, controls with resets, finished results),
// start slots not its own, the host's messages (start parameters mid-race,
// the start signal, the car choice, the time of day), confirmations out of
// turn, choices for every slot before the start parameters, a chat line in
// the host's name and one past the text's capacity;
// and bytes that are no packets to the host's ports. Strangers that never
// joined speak raw packets from raw sockets: one at the host's port under the
// honest client's GUID, one at the client's port as a newcomer the host never
// announced; their chat lines are shown nowhere, and the host logs the drop;
// a connect request under the client's GUID from another port leaves the
// client in the race.
// Nothing changes on the host or the honest client, nothing crashes, both
// keep racing. Then the honest client is killed mid-race: the host shows its
// notice and the race goes on.
#include <csignal>
#include <cstring>
#include <limits>

#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"
#include "tests/game/app/test_game_lan_driver.h"
#include "tests/support/SocketMessages.h"

namespace {

using namespace lantest;

const std::wstring kServerName = L"Anna Server";
const std::wstring kClientName = L"Bert";
const std::wstring kHostileName = L"Mallory";
constexpr const char* kClientDone = "checked.txt";
// The host's script marks when it starts the car choice (in its folder,
// "host" beside the client's "client").
constexpr const char* kStarted = "started.txt";
// A player's script marks when its race runs with both cars driving.
constexpr const char* kDriving = "driving.txt";
constexpr const char* kLostNotice = "NetLobby: notice: Ein Mitspieler hat das Spiel verlassen.";
// The strangers' chat lines hold this word; no chat row may.
const std::wstring kStrangerWord = L"Fremdling";

// A chat line of a stranger's (its rows joined, cut in the word or not).
std::string strangerShown() {
  for (std::wstring line : chatLines()) {
    line.erase(std::remove(line.begin(), line.end(), L'|'), line.end());
    if (line.find(kStrangerWord) != std::wstring::npos) return "a stranger's chat line is shown: " + narrow(line);
  }
  return std::string();
}

// A car of the race as hostile packets would leave it.
bool teleported(const Trov::CarObjekt* car) { return car != nullptr && car->getPosition().y > 100.0f; }
bool resultTaken(const Trov::CarObjekt* car) {
  const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
  if (data == nullptr) return false;
  return data->finished || std::count(data->lapTimes.begin(), data->lapTimes.end(), 1.0) > 0;
}
bool racing() { return menuStands(L"INGAME_MENU"); }

// What both players check every tick of the race: the human cars stay on
// the track with their own results, and the race goes on.
// The honest players' cars (this player's and the other that drives), once
// both drove: the hostile player's state of its own car is its own to send.
std::vector<const Trov::CarObjekt*>& honestCars() {
  static std::vector<const Trov::CarObjekt*> cars;
  return cars;
}

std::string raceUntouched() {
  const std::vector<Trov::CarObjekt*> cars = humanCars();
  if (cars.size() < 2 || cars[0] == nullptr || cars[1] == nullptr) return "the players' cars are gone";
  for (const Trov::CarObjekt* car : cars) {
    const bool honest =
        honestCars().empty() || std::find(honestCars().begin(), honestCars().end(), car) != honestCars().end();
    if (honest && teleported(car)) return "a car took a hostile state";
    if (resultTaken(car)) return "a car took a hostile result";
  }
  if (!racing()) return "the race display is gone";
  return std::string();
}

// The race on a player: both human cars there, the throttle held after the
// countdown, both drive: this player's car and the other honest player's.
// The hostile player's car never drives, and its start slot is whichever the
// host gave the client that joined first.
void race(Script& s) {
  auto start = std::make_shared<std::vector<D3DXVECTOR3>>();
  s.add("the players' cars in the race", [] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    return cars.size() >= 2 && cars[0] != nullptr && cars[1] != nullptr;
  });
  // The hostile player's choice names no car: it is refused and the player
  // drives a car of the race's under its own name; every name stands once.
  s.add("the drivers' names", [&s] {
    const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
    if (mode == nullptr) return s.fail("no race mode"), false;
    std::vector<std::wstring> names;
    for (const Participant* human : mode->getHumanParticipants()) {
      if (human->carPart == nullptr) s.fail("a player without a car: " + narrow(human->getName(true, true)));
      names.push_back(human->getName(true, true));
    }
    std::sort(names.begin(), names.end());
    if (names != std::vector<std::wstring>{kServerName, kClientName, kHostileName}) {
      std::string listed;
      for (const std::wstring& name : names) listed += " \"" + narrow(name) + "\"";
      s.fail("the drivers are not the players:" + listed);
    }
    return true;
  });
  s.add("countdown over", [] { return countdownOver(); });
  s.add("throttle", [start] {
    for (Trov::CarObjekt* car : humanCars()) start->push_back(car != nullptr ? car->getPosition() : D3DXVECTOR3());
    dinput8::scriptedInput().keyDown(DIK_UP);
    return true;
  });
  s.add("the players' cars drive", [start, &s] {
    if (const std::string why = raceUntouched(); !why.empty()) s.fail(why);
    const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
    if (mode == nullptr) return false;
    const std::vector<Participant*> humans = mode->getHumanParticipants();
    bool ownDrives = false, otherDrives = false;
    std::vector<const Trov::CarObjekt*> driving;
    for (std::size_t i = 0; i < humans.size() && i < start->size(); ++i) {
      if (humans[i]->car == nullptr || across(humans[i]->car->getPosition(), (*start)[i]) < 1.5f) continue;
      (humans[i]->local ? ownDrives : otherDrives) = true;
      driving.push_back(humans[i]->car);
    }
    if (!ownDrives || !otherDrives) return false;
    honestCars() = driving;
    std::ofstream(kDriving) << "driving";
    return true;
  });
}

void hostSteps(Script& s) {
  createGame(s);
  acceptBoth(s, kClientName, kHostileName);
  s.pause(1500);
  s.add("start", [] {
    std::ofstream(kStarted) << "started";
    click(L"MPHW_StartButton");
    return true;
  });
  takeOfferedChoices(s);
  race(s);
  // The hostile packets come, then the honest client is killed.
  // The game's log is this player's "game.err".
  s.add("the notice that a client is lost", [&s] {
    if (const std::string why = raceUntouched(); !why.empty()) s.fail(why);
    if (const std::string why = strangerShown(); !why.empty()) s.fail(why);
    return readFile("game.err").find(kLostNotice) != std::string::npos;
  });
  auto at = std::make_shared<D3DXVECTOR3>();
  s.add("own car", [at] { return *at = humanCars()[0]->getPosition(), true; });
  // The car moves on: on a busy machine few frames, and so little game time,
  // pass in a few seconds, so only the script's limit (which only a hang
  // reaches) ends the wait; its line names this step.
  s.add("the race goes on (the host's car drives on without the client)", [at, &s] {
    if (!racing()) s.fail("the race stopped without the client");
    return across(humanCars()[0]->getPosition(), *at) >= 1.5f;
  });
}

void clientSteps(Script& s) {
  findHost(s, kServerName, true);
  // The hostile player's start of the car choice and start parameters in
  // the lobby change nothing: only the host's car choice comes.
  s.add("joined", [] { return joined(); });
  s.add("still waiting until the host starts", [&s] {
    if (menuStands(L"MULTIPLAYER_CLIENT_WAITSTART_MENU")) return false;
    if (!menuStands(L"AUTOAUSWAHLMENU")) return false;
    if (!fs::exists(fs::path("..") / "host" / kStarted)) s.fail("the car choice came before the host started");
    click(L"AA_WeiterButton");
    return true;
  });
  race(s);
  // The hostile chat line shows under its sender's name.
  s.add("hostile chat line under its sender's name", [&s] {
    if (const std::string why = raceUntouched(); !why.empty()) s.fail(why);
    return showsChatLine(kHostileName + L": " + kServerName + L": Ich bin der Host");
  });
  s.pause(3000);
  s.add("checked", [&s] {
    if (const std::string why = raceUntouched(); !why.empty()) return s.fail(why), true;
    if (const std::string why = strangerShown(); !why.empty()) return s.fail(why), true;
    std::ofstream(kClientDone) << "ok";
    return true;
  });
  // Racing on until it is killed.
  s.add("racing", [&s] {
    if (const std::string why = raceUntouched(); !why.empty()) s.fail(why);
    return false;
  });
}

// The hostile player: a socket of this process, played by hand.
class Hostile : public HandPlayer {
 public:
  // The hostile packets come once both players' races run with both cars
  // driving (each player marks it in its folder).
  explicit Hostile(std::vector<fs::path> driving) : HandPlayer(kHostileName), m_driving(std::move(driving)) {
    m_udpPort = static_cast<std::uint16_t>(std::atoi(std::getenv("TOLVO_LAN_UDP_PORT")));
    m_tcpPort = static_cast<std::uint16_t>(std::atoi(std::getenv("TOLVO_LAN_TCP_PORT")));
    m_socket->userPaketReceived.connect(this, &Hostile::onPaket);
    m_socket->connectedToServer.connect(this, &Hostile::onJoined);
  }
  ~Hostile() { leave(); }

  void leave() {
    for (SOCKET* s : {&m_atHost, &m_atClient}) {
      if (*s != INVALID_SOCKET) closesocket(*s);
      *s = INVALID_SOCKET;
    }
    close(false);
  }

  // One pass of the main loop's network part and of the hostile play.
  void step() {
    if (!pump()) return;
    askToJoin(kServerName);
    if (m_raceStarted && !m_barrageSent &&
        std::all_of(m_driving.begin(), m_driving.end(), [](const fs::path& mark) { return fs::exists(mark); }))
      barrage();
  }

  bool barrageSent() const { return m_barrageSent; }
  // How far the hostile player came in the flow, for a failure's message.
  std::string progress() const { return m_progress; }

 private:
  void onJoined(Trov::Socket&, Trov::SocketPlayer&) {
    m_progress += " joined;";
    // Lobby: the host's start of the car choice and start parameters.
    StartAuswahlDatenpaket choice;
    toAll(choice);
    StartParamsDatenpaket params;
    params.m_levelKind = 1;
    params.m_startSlot = 1;
    params.m_playerCount = 2;
    toAll(params);
  }

  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    if (from.getName() == kClientName) {
      // The honest client's GUID, as its packets carry it.
      m_clientGUID = paket.getSenderGUID();
      m_clientGUIDKnown = true;
    }
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    if (paket.getUserType() == StartAuswahlDatenpaket::kUserType) {
      m_progress += " car choice started;";
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
      // Choices for every slot before anyone has start parameters: the
      // honest client holds them and takes only the first it may.
      for (int slot = lan::kMaxPlayers - 1; slot >= 0; --slot) {
        CarAuswahlDatenpaket choice;
        choice.m_carName.set(L"LAST_USED");
        choice.m_playerName.set(L"Frueh");
        choice.m_startSlot = slot;
        toAll(choice);
      }
    } else if (auto* params = dynamic_cast<StartParamsDatenpaket*>(&paket)) {
      m_progress += " start parameters;";
      m_slot = params->m_startSlot;
      m_players = params->m_playerCount;
      // Every other slot first, then its own.
      for (int slot = m_players - 1; slot >= 0; --slot) {
        CarAuswahlDatenpaket choice = choiceFor(slot);
        toAll(choice);
      }
      LoadFinishedDatenpaket loaded;
      toHost(loaded);
    } else if (paket.getUserType() == StartDatenpaket::kUserType) {
      StartRecievedDatenpaket received;
      toHost(received);
      if (!m_raceStarted) m_progress += " race started;";
      m_raceStarted = true;
    }
  }

  CarAuswahlDatenpaket choiceFor(int slot) {
    CarAuswahlDatenpaket choice;
    choice.m_carName.set(L"LAST_USED");
    choice.m_playerName.set(slot == m_slot ? kHostileName : L"Falsch");
    choice.m_startSlot = slot;
    return choice;
  }

  void barrage() {
    m_barrageSent = true;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int n = 0; n < 8; ++n) {
      const std::wstring car = L"CAR_" + std::to_wstring(n);
      PhysXState far;
      far.position = {0.0f, 500.0f, 0.0f};
      PhysXDatenPaket state(car, &far);
      toAll(state);
      PhysXState broken;
      broken.position = {nan, nan, nan};
      PhysXDatenPaket nanState(car, &broken);
      toAll(nanState);
      CarSteuerDatenpaket control;
      control.m_carName.set(car);
      control.m_gas = 1.0f;
      control.m_aufstellen = 1;
      control.m_gangHoch = 1;
      toAll(control);
      RennwagenDataDatenPaket result(car, std::vector<double>(64, 1.0), 1.0, 9, true);
      toAll(result);
    }
    StartParamsDatenpaket params;
    params.m_levelKind = 0;
    params.m_startSlot = 1;
    params.m_playerCount = 2;
    toAll(params);
    StartDatenpaket start;
    toAll(start);
    StartAuswahlDatenpaket choice;
    toAll(choice);
    TimeDatenPaket night(0.0), noTime(std::numeric_limits<double>::quiet_NaN());
    toAll(night);
    toAll(noTime);
    LoadFinishedDatenpaket loaded;
    StartRecievedDatenpaket received;
    StartAuswahlFinishedDatenpaket finished;
    toAll(loaded);
    toAll(received);
    toAll(finished);
    for (int slot = 0; slot < m_players; ++slot) {
      CarAuswahlDatenpaket choice = choiceFor(slot);
      toAll(choice);
    }
    // The line past the text's capacity first: it takes several rows of
    // the chat and would push an earlier line out of the panel at once.
    StringDatenPaket tooLong(std::wstring(1500, L'x'));
    toAll(tooLong);
    StringDatenPaket spoof(kServerName + L": Ich bin der Host");
    toAll(spoof);
    strangers();
    junk();
  }

  // Raw connections that never joined: at the host's port, a chat line
  // under the honest client's GUID; at the client's port, a newcomer the
  // host never announced introduces itself and chats.
  void strangers() {
    const std::vector<Trov::SocketPlayer*> bert = m_socket->findPlayersByName(kClientName);
    if (bert.empty() || !m_clientGUIDKnown) {
      m_progress += " the honest client unknown;";
      return;
    }
    const Trov::PlayerGUID bertGUID = m_clientGUID;
    auto send = [](SOCKET to, Trov::BaseDatenpaket& paket, const Trov::PlayerGUID& guid) {
      paket.setSenderGUID(guid);
      const std::vector<std::uint8_t> bytes = paket.encode();
      ::send(to, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    };
    auto connectTo = [](std::uint16_t port) {
      SOCKADDR_IN at{};
      at.sin_family = AF_INET;
      at.sin_addr.S_un.S_addr = htonl(0x7F000001u);
      at.sin_port = htons(port);
      SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
      }
      return s;
    };
    m_atHost = connectTo(m_tcpPort);
    if (m_atHost != INVALID_SOCKET) {
      StringDatenPaket line(kClientName + L": " + kStrangerWord + L" am Host");
      send(m_atHost, line, bertGUID);
    }
    m_atClient = connectTo(bert.front()->getPort());
    if (m_atClient != INVALID_SOCKET) {
      const Trov::PlayerGUID own = Trov::newPlayerGUID();
      const std::wstring name = kStrangerWord;
      SOCKADDR_IN at{};
      at.sin_family = AF_INET;
      at.sin_addr.S_un.S_addr = htonl(0x7F000001u);
      at.sin_port = htons(9);
      Trov::MySyncDatenPaket hello(Trov::MySyncDatenPaket::STYP_PLAYER_INFO, &name, &at, 1, 4242);
      send(m_atClient, hello, own);
      StringDatenPaket line(kStrangerWord + L" am Client");
      send(m_atClient, line, own);
    }
    // A connect request under the client's GUID from another port, to a
    // host that has closed its game: the client stays in the race.
    SOCKET datagram = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKADDR_IN hostUdp{};
    hostUdp.sin_family = AF_INET;
    hostUdp.sin_addr.S_un.S_addr = htonl(0x7F000001u);
    hostUdp.sin_port = htons(m_udpPort);
    Trov::ConnectionDatenPaket request(Trov::ConnectionDatenPaket::CTYP_CONNECT_REQUEST);
    request.setSenderGUID(bertGUID);
    const std::vector<std::uint8_t> bytes = request.encode();
    sendto(datagram, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&hostUdp), sizeof(hostUdp));
    closesocket(datagram);
    m_progress += " strangers spoke;";
  }

  // Bytes that are no packets: to the host's TCP port and its UDP port.
  void junk() {
    SOCKADDR_IN host{};
    host.sin_family = AF_INET;
    host.sin_addr.S_un.S_addr = htonl(0x7F000001u);
    std::vector<char> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
    // A header that announces far more than any packet.
    const std::uint32_t huge = 0x7FFFFFF0u;
    std::memcpy(bytes.data(), &huge, sizeof(huge));
    host.sin_port = htons(m_tcpPort);
    SOCKET stream = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(stream, reinterpret_cast<sockaddr*>(&host), sizeof(host)) == 0)
      send(stream, bytes.data(), static_cast<int>(bytes.size()), 0);
    closesocket(stream);
    host.sin_port = htons(m_udpPort);
    SOCKET datagram = socket(AF_INET, SOCK_DGRAM, 0);
    sendto(datagram, bytes.data(), 512, 0, reinterpret_cast<sockaddr*>(&host), sizeof(host));
    closesocket(datagram);
  }

  std::uint16_t m_udpPort = 0, m_tcpPort = 0;
  int m_slot = -1;
  int m_players = 0;
  std::vector<fs::path> m_driving;
  bool m_raceStarted = false;
  bool m_barrageSent = false;
  std::string m_progress;
  SOCKET m_atHost = INVALID_SOCKET, m_atClient = INVALID_SOCKET;
  Trov::PlayerGUID m_clientGUID{};
  bool m_clientGUIDKnown = false;
};

TEST(GameLanHostile, APlayerSendingForWhatItDoesNotOwnChangesNothingAndALostClientLeavesTheRaceGoingOn) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  HostAndClient players;
  startHostAndClient(players, dir.path(), "Anna", narrow(kClientName), hostSteps, clientSteps);
  if (HasFatalFailure()) return;
  const fs::path &hostDir = players.hostDir, &clientDir = players.clientDir;
  const pid_t host = players.host, client = players.client;

  int clientCode = -1, hostCode = -1;
  {
    Hostile hostile({hostDir / kDriving, clientDir / kDriving});
    const DWORD waitMs = 1000u * testsupport::hangWaitSeconds();  // only a hang reaches it
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < waitMs) {
      hostile.step();
      int status = 0;
      if (clientCode < 0 && fs::exists(clientDir / kClientDone)) {
        // The honest client checked everything: it goes away mid-race, as
        // if its machine died; then the hostile player leaves too.
        kill(client, SIGKILL);
        clientCode = exitCodeOf(client);
        hostile.leave();
      } else if (clientCode < 0 && waitpid(client, &status, WNOHANG) == client) {
        clientCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        hostile.leave();
      }
      if (waitpid(host, &status, WNOHANG) == host) {
        hostCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      Sleep(1);
    }
    EXPECT_TRUE(hostile.barrageSent()) << "the hostile player came as far as:" << hostile.progress();
    EXPECT_NE(hostile.progress().find("strangers spoke"), std::string::npos) << hostile.progress();
  }
  if (clientCode < 0) {
    kill(client, SIGKILL);
    clientCode = exitCodeOf(client);
  }
  if (hostCode < 0) {
    kill(host, SIGKILL);
    hostCode = exitCodeOf(host);
  }
  EXPECT_EQ(hostCode, 0) << readFile(hostDir / "game.err");
  EXPECT_EQ(clientCode, 128 + SIGKILL) << "the honest client did not get through its checks: "
                                       << readFile(clientDir / "game.err");
  EXPECT_NE(readFile(hostDir / "game.err").find(kLostNotice), std::string::npos);
  // The host noted the stranger's packet as dropped (its socket's lines go on
  // to the main log, the player's "game.err").
  const std::string hostLog = readFile(hostDir / "game.err");
  EXPECT_NE(hostLog.find("Paket dropped (UserDatenPaket from a player not accepted)"), std::string::npos);
}

}  // namespace
