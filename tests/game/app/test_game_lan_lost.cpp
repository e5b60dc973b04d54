// Players lost while a LAN race is being started. The games are the program
// in child processes; the player that goes away is a socket of this process,
// played by hand, so it leaves at exactly the moment the test wants.
//
// A client that leaves after the host's start parameters, before its car
// choice: the host and the other client no longer wait for it, both load
// the race with its start slot empty and both give every other player the
// same car; the host shows its notice. That client is slow to join, as on a
// loaded machine: the host's start waits until it has joined (every player
// must reach every other) and then goes on by itself.
//
// A host that leaves while the client loads the race: the client is back in
// the menu with the notice and waits for nothing. (One that leaves during
// the car choice: test_game_lan_lobby.cpp, with the LAN game's part alone.)
//
// A client that takes part in the car choice and the start but never
// connects to the other client (a client of raw sockets that reaches only
// the host, as behind a firewall, and says so): the host's start waits and
// its lobby names it with the other client, until the host removes it; from
// then on it hears nothing of the game, and both games race with the same
// line-up and refuse none of each other's car packets.
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "game/net/GamePakets.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/messages.h"
#include "tests/game/app/test_game_lan_driver.h"
#include "tests/support/RawLanClient.h"
#include "tests/support/SocketMessages.h"

namespace {

using namespace lantest;

const std::wstring kServerName = L"Anna Server";
const std::wstring kClientName = L"Bert";
const std::wstring kLeaverName = L"Carla";
constexpr const char* kClientLostNotice = "NetLobby: notice: Ein Mitspieler hat das Spiel verlassen.";
constexpr const char* kHostLostNotice = "NetLobby: notice: Die Verbindung zum Spielleiter ist abgebrochen.";
constexpr const char* kLineUp = "lineup.txt";
// The host's script marks when it started the car choice.
constexpr const char* kStarted = "started.txt";

// The race's human start slots as this player sees them: slot, car object
// (or "-" for an empty slot) and car part, one line each.
std::string lineUp() {
  std::string out;
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return out;
  int slot = 0;
  for (const Participant* p : mode->getHumanParticipants()) {
    out += std::to_string(slot++) + " " + (p->car != nullptr ? narrow(p->car->getName()) : std::string("-"));
    out += " " + (p->car != nullptr && p->carPart != nullptr ? narrow(p->carPart->getName()) : std::string("-"));
    out += "\n";
  }
  return out;
}

// In the race: three start slots, the host's (0) with a car and one of the
// clients' (whichever the host accepted as the leaver) without.
void raceWithoutTheLeaver(Script& s) {
  s.add("in the race without the leaver", [] {
    const std::vector<Trov::CarObjekt*> cars = humanCars();
    if (!menuStands(L"INGAME_MENU") || cars.size() != 3) return false;
    return cars[0] != nullptr && (cars[1] == nullptr) != (cars[2] == nullptr);
  });
  s.add("line-up written", [] {
    std::ofstream(kLineUp, std::ios::binary) << lineUp();
    return true;
  });
  s.pause(1500);
}

// The folders of the host (Anna) and the client (Bert), every player on
// loopback.
void prepareHostAndClient(const fs::path& hostDir, const fs::path& clientDir) {
  prepareFolder(hostDir, "Anna");
  prepareFolder(clientDir, narrow(kClientName));
  keepOnLoopback();
}

void hostSteps(Script& s) {
  createGame(s);
  acceptBoth(s, kClientName, kLeaverName);
  s.pause(1000);
  s.add("start", [] {
    click(L"MPHW_StartButton");
    std::ofstream(kStarted) << "started";
    return true;
  });
  takeOfferedChoices(s);
  raceWithoutTheLeaver(s);
  // The host stays until the client is in the race too: a client on a busy
  // machine may load later, and a host gone before that would take the
  // race away from under it.
  s.add("the client in the race", [] { return !readFile(fs::path("..") / "client" / kLineUp).empty(); });
  s.add("the notice that a client is lost",
        [] { return readFile("game.err").find(kClientLostNotice) != std::string::npos; });
}

void clientSteps(Script& s) {
  findHost(s, kServerName, true);
  s.add("joined", [] { return joined(); });
  s.add("car choice", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  raceWithoutTheLeaver(s);
}

// A player of this process: a socket and the main loop's network part.
class Peer : public HandPlayer {
 public:
  Peer(const std::wstring& name, bool host) : HandPlayer(name), m_host(host) {
    m_socket->setAutoAccept(false);
    m_socket->userPaketReceived.connect(this, &Peer::onPaket);
    if (host) {
      m_socket->setHosting(true);
      m_socket->connectRequested.connect(this, &Peer::onAsked);
      m_socket->playerJoined.connect(this, &Peer::onJoined);
      m_socket->createServer(4, true, std::wstring());
    }
  }
  ~Peer() override { leave(); }

  // Goes away as a player does that quits: the others hear it at once.
  void leave() {
    if (m_socket == nullptr) return;
    close(true);
    m_left = true;
  }
  bool left() const { return m_left; }

  void step() {
    // A slow machine: nothing is read after the request until then.
    if (m_asked && !m_stallUntil.empty() && !fs::exists(m_stallUntil)) return;
    if (!pump()) return;
    if (m_leaveNow) return leave();
    if (m_host) {
      // The client's game has its waiting room up by then.
      if (m_joinedAt != 0 && GetTickCount() - m_joinedAt > 1500) {
        m_joinedAt = 0;
        StartAuswahlDatenpaket start;
        toAll(start);
      }
      return;
    }
    askToJoin(kServerName);
  }

 private:
  void onAsked(Trov::Socket& socket, Trov::FoundSocket& found) { socket.answerConnectRequest(found, true); }
  void onJoined(Trov::Socket&, Trov::SocketPlayer&) { m_joinedAt = GetTickCount(); }

  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer& from) {
    const int type = paket.getUserType();
    if (m_host) {
      // The client chose its car: the start parameters of a race of two;
      // once the client sent its own car choice (the race loads), the host
      // goes, before its own choice.
      if (type == StartAuswahlFinishedDatenpaket::kUserType) {
        StartParamsDatenpaket params;
        params.m_levelKind = 1;
        params.m_randomSeed = 7;
        params.m_startSlot = 1;
        params.m_playerCount = 2;
        params.m_modusName.set(L"LAST_USED");
        params.m_streckeName.set(L"LAST_USED");
        m_socket->sendPaket(params, Trov::SendTarget::forPlayer(&from), true);
      } else if (type == CarAuswahlDatenpaket::kUserType) {
        m_leaveNow = true;
      }
      return;
    }
    if (!from.isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    // A client that chooses its car at once and leaves when the host's
    // start parameters come, before its car choice.
    if (type == StartAuswahlDatenpaket::kUserType) {
      StartAuswahlFinishedDatenpaket finished;
      toAll(finished);
    } else if (type == StartParamsDatenpaket::kUserType) {
      m_leaveNow = true;
    }
  }

  bool m_host;
  bool m_leaveNow = false;
  bool m_left = false;
  DWORD m_joinedAt = 0;

 public:
  // A client stalls after asking to join until the file exists.
  fs::path m_stallUntil;
};

// Runs the peer until every child has ended (or the time is up); the exit
// codes of the children.
template <class Player>
std::vector<int> playWith(Player& peer, const std::vector<pid_t>& children) {
  std::vector<int> codes(children.size(), -1);
  const DWORD waitMs = 1000u * testsupport::hangWaitSeconds();  // only a hang reaches it
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < waitMs) {
    peer.step();
    bool running = false;
    for (std::size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      if (codes[i] < 0 && waitpid(children[i], &status, WNOHANG) == children[i])
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      running = running || codes[i] < 0;
    }
    if (!running) break;
    Sleep(1);
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (codes[i] >= 0) continue;
    kill(children[i], SIGKILL);
    codes[i] = exitCodeOf(children[i]);
  }
  return codes;
}

TEST(GameLanLost, AClientLostBeforeItsCarChoiceIsNoLongerAwaitedAndTheOthersRaceWithTheSameLineUp) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path hostDir = dir.path() / "host", clientDir = dir.path() / "client";
  prepareHostAndClient(hostDir, clientDir);
  if (HasFatalFailure()) return;
  const pid_t host = startPlayer(hostDir, hostSteps);
  const pid_t client = startPlayer(clientDir, clientSteps);
  ASSERT_GT(host, 0);
  ASSERT_GT(client, 0);
  std::vector<int> codes;
  bool left = false;
  {
    Peer leaver(kLeaverName, false);
    leaver.m_stallUntil = hostDir / kStarted;
    codes = playWith(leaver, {host, client});
    left = leaver.left();
  }
  EXPECT_TRUE(left) << "the leaving client never had the start parameters";
  EXPECT_EQ(codes[0], 0) << scriptTrail(hostDir / "game.err");
  EXPECT_EQ(codes[1], 0) << scriptTrail(clientDir / "game.err");
  const std::string hostLineUp = readFile(hostDir / kLineUp);
  // One empty slot: a line "<slot> - -".
  const std::size_t empty = hostLineUp.find(" - -\n");
  EXPECT_TRUE(empty != std::string::npos && hostLineUp.find(" - -\n", empty + 1) == std::string::npos)
      << "host: " << hostLineUp << "client: " << readFile(clientDir / kLineUp);
  EXPECT_EQ(readFile(clientDir / kLineUp), hostLineUp);
  const std::string hostLog = readFile(hostDir / "game.err");
  const std::size_t waits = hostLog.find("NetLobby: the start waits until every player reaches every other");
  EXPECT_TRUE(waits != std::string::npos &&
              hostLog.find("NetLobby: every player reaches every other: the start goes on", waits) != std::string::npos)
      << "the host's start did not wait for Carla's join";
  // Both players' lobbies say which slot stays empty.
  if (empty == std::string::npos || empty == 0) return;
  const std::string emptyLine = "NetLobby: start slot " + hostLineUp.substr(empty - 1, 1) + " stays empty";
  EXPECT_NE(readFile(hostDir / "game.err").find(emptyLine), std::string::npos) << emptyLine;
  EXPECT_NE(readFile(clientDir / "game.err").find(emptyLine), std::string::npos) << emptyLine;
}

// The client joins the fake host's game.
void joinTheHost(Script& s) {
  findHost(s, kServerName, true);
  s.add("joined", [] { return joined(); });
}

void clientOfALostHostSteps(Script& s) {
  joinTheHost(s);
  s.add("car choice", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  s.add("the race loads", [] { return readFile("game.err").find("m_loadstatus = POST_INIT") != std::string::npos; });
  s.add("back in the main menu with the notice",
        [] { return menuStands(L"HAUPTMENU") && readFile("game.err").find(kHostLostNotice) != std::string::npos; });
}

// One client against a fake host that goes away once the client's car
// choice came: the host must have gone, and the client's script must end
// well.
void playAgainstAFakeHost(void (*steps)(Script&)) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path clientDir = dir.path() / "client";
  prepareFolder(clientDir, narrow(kClientName));
  if (::testing::Test::HasFatalFailure()) return;
  keepOnLoopback();
  std::vector<int> codes;
  bool left = false;
  {
    Peer host(kServerName, true);
    const pid_t client = startPlayer(clientDir, steps);
    ASSERT_GT(client, 0);
    codes = playWith(host, {client});
    left = host.left();
  }
  EXPECT_TRUE(left) << "the client's car choice never came";
  EXPECT_EQ(codes[0], 0) << scriptTrail(clientDir / "game.err");
}

TEST(GameLanLost, AClientWhoseHostIsLostWhileTheRaceLoadsIsBackInTheMenuWithTheNotice) {
  playAgainstAFakeHost(clientOfALostHostSteps);
}

// (A client whose host is lost during the car choice: the LAN game's part
// alone shows it, test_game_lan_lobby.cpp.)

const std::wstring kUnreachedName = L"Rudi";
constexpr const char* kUnreachedNotice = "erreichen sich nicht";
// What a player logs when it refuses a car packet of another.
constexpr const char* kCarRefused[] = {"not taken: a car the sender does not drive",
                                       "not taken: an object the sender does not own"};

// In the race for a while (the cars' packets go both ways), the line-up
// written.
void raceAWhile(Script& s) {
  s.add("in the race", [] { return menuStands(L"INGAME_MENU") && !humanCars().empty(); });
  s.pause(3000);
  s.add("line-up written", [] {
    std::ofstream(kLineUp, std::ios::binary) << lineUp();
    return true;
  });
}

void hostOfTheUnreachedSteps(Script& s) {
  createGame(s);
  acceptBoth(s, kClientName, kUnreachedName);
  s.pause(1000);
  s.add("start", [] { return click(L"MPHW_StartButton"), true; });
  // The start waits; the lobby names the two that do not reach each other.
  s.add("the lobby names Rudi and Bert", [] {
    const std::wstring hint = textOf(L"MPHW_Hinweis");
    return menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") && hint.find(L"Rudi") != std::wstring::npos &&
           hint.find(L"Bert") != std::wstring::npos && hint.find(L"erreichen sich nicht") != std::wstring::npos;
  });
  s.add("Rudi removed", [] {
    for (Trov::GUIWindow* row : window(L"MPHW_ClientPanel")->getChildren())
      if (textOf(row) == kUnreachedName) click(row);
    click(L"MPHW_KickClientButton");
    return true;
  });
  // The start goes on by itself once Rudi is gone: the host's choices.
  takeOfferedChoices(s);
  raceAWhile(s);
  s.add("the client in the race", [] { return !readFile(fs::path("..") / "client" / kLineUp).empty(); });
}

void clientOfTheUnreachedSteps(Script& s) {
  findHost(s, kServerName, true);
  s.add("joined", [] { return joined(); });
  s.add("car choice", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  raceAWhile(s);
}

// The client of raw sockets, stepped by the test's loop.
class Unreached {
 public:
  Unreached() : m_client(static_cast<std::uint16_t>(std::atoi(std::getenv("TOLVO_LAN_UDP_PORT"))), kUnreachedName) {}
  void step() { m_client.step(); }
  const testsupport::RawLanClient& client() const { return m_client; }

 private:
  testsupport::RawLanClient m_client;
};

TEST(GameLanLost, APlayerThatReachesOnlyTheHostIsNamedInTheLobbyAndTheHostRacesWithoutItOnceItRemovedIt) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  const fs::path hostDir = dir.path() / "host", clientDir = dir.path() / "client";
  prepareHostAndClient(hostDir, clientDir);
  if (HasFatalFailure()) return;
  const pid_t host = startPlayer(hostDir, hostOfTheUnreachedSteps);
  ASSERT_GT(host, 0);
  const pid_t client = startPlayer(clientDir, clientOfTheUnreachedSteps);
  ASSERT_GT(client, 0);
  registerGamePakets();
  Unreached unreached;
  const std::vector<int> codes = playWith(unreached, {host, client});
  EXPECT_EQ(codes[0], 0) << scriptTrail(hostDir / "game.err");
  EXPECT_EQ(codes[1], 0) << scriptTrail(clientDir / "game.err");
  EXPECT_NE(unreached.client().id(), 0u) << "the raw client did not join";
  // Removed, it heard nothing of the race: its connection ended.
  EXPECT_EQ(unreached.client().state(), testsupport::RawLanClient::State::Closed);
  for (const int type : {StartAuswahlDatenpaket::kUserType, StartParamsDatenpaket::kUserType,
                         StartDatenpaket::kUserType, TimeDatenPaket::kUserType})
    EXPECT_EQ(std::count(unreached.client().heard().begin(), unreached.client().heard().end(), type), 0) << type;
  // Both race with the host's and the client's cars in slots 0 and 1.
  const std::string hostLineUp = readFile(hostDir / kLineUp);
  EXPECT_EQ(std::count(hostLineUp.begin(), hostLineUp.end(), '\n'), 2) << hostLineUp;
  EXPECT_EQ(hostLineUp.find(" - "), std::string::npos) << hostLineUp;
  EXPECT_EQ(readFile(clientDir / kLineUp), hostLineUp);
  EXPECT_NE(readFile(hostDir / "game.err").find(kUnreachedNotice), std::string::npos)
      << "the host's lobby named nobody";
  for (const fs::path& player : {hostDir, clientDir}) {
    const std::string log = readFile(player / "game.err");
    for (const char* refused : kCarRefused)
      EXPECT_EQ(log.find(refused), std::string::npos) << player.filename() << " refused a car packet: " << refused;
  }
}

}  // namespace
