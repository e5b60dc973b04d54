// What the LAN program tests share: a player of the game in a child process
// (the engine starts once per process) driven by a script of steps, one per
// update tick, through the game's windows, menus and the scripted keyboard;
// the demo data in a folder of its own with a profile and a short race; and
// the network settings that keep every instance on loopback.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/WinMain.h"
#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/winsock/winsock2.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/HangLimit.h"
#include "tests/support/PanelRows.h"
#include "tests/support/ShaderCache.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/SocketMessages.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

namespace lantest {

namespace fs = std::filesystem;

constexpr int kNoOpenGL = 77;
constexpr int kTimedOut = 99;
constexpr int kFailed = 98;

// Every instance started afterwards searches and hosts on loopback, on
// ports no other test uses at the moment.
inline void keepOnLoopback() {
  setenv("TOLVO_LAN_BROADCAST", "127.255.255.255", 1);
  setenv("TOLVO_LAN_ADDRESS", "127.0.0.1", 1);
  setenv("TOLVO_LAN_UDP_PORT", std::to_string(testsupport::freeLoopbackPort(SOCK_DGRAM)).c_str(), 1);
  setenv("TOLVO_LAN_TCP_PORT", std::to_string(testsupport::freeLoopbackPort(SOCK_STREAM)).c_str(), 1);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
}

// The demo in the folder for a player of that name: a small window, a race
// of one lap that closes a second after the first finisher.
inline void prepareFolder(const fs::path& dir, const std::string& player) {
  testsupport::copyDemoData(dir, 320, 240);
  std::ofstream(dir / "profile.prf") << "<PROFILE ACTIVE_PROFIL=\"" << player << "\"><PROFIL NAME=\"" << player
                                     << "\"></PROFIL></PROFILE>\n";
  const fs::path modesFile = dir / "data" / "rennmodi.rm";
  std::ifstream in(modesFile, std::ios::binary);
  std::string modes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string race :
       {"RUNDEN_ANZAHL=\"2\" END_ROUND_AFTER=\"60\"", "RUNDEN_ANZAHL=\"3\"\n             END_ROUND_AFTER=\"30\""}) {
    const std::size_t at = modes.find(race);
    ASSERT_NE(at, std::string::npos) << race;
    modes.replace(at, race.size(), "RUNDEN_ANZAHL=\"1\" END_ROUND_AFTER=\"1\"");
  }
  std::ofstream(modesFile, std::ios::binary | std::ios::trunc) << modes;
}

inline std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

inline Trov::GUIWindow* window(const wchar_t* id) { return Trov::GUISystem::getInstance()->findWindow(id); }

// The menu is the active one and has arrived.
inline bool menuStands(const wchar_t* name) {
  const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  if (active == nullptr || active->getName() != name || !active->isActive()) return false;
  for (const Trov::GUIWindow* w : active->getWindows())
    if (w->getAnimationProgress() < 1.0) return false;
  return true;
}

// A client has joined: its waiting room stands, or already the car choice
// when the host started before the join was through (on a busy machine the
// handshake can end after the host's start; the host then tells the late
// client of the car choice at once).
inline bool joined() { return menuStands(L"MULTIPLAYER_CLIENT_WAITSTART_MENU") || menuStands(L"AUTOAUSWAHLMENU"); }

// The menu as a link switches to it.
inline void showMenu(const wchar_t* name) { testsupport::showMenuAlone(name); }

inline void click(Trov::GUIWindow* w) {
  if (w != nullptr) w->clickedLeftSignal(*w);
}
inline void click(const wchar_t* id) { click(window(id)); }

inline std::wstring textOf(Trov::GUIWindow* w) { return testsupport::shownText(w); }
inline std::wstring textOf(const wchar_t* id) { return textOf(window(id)); }

// The texts of the rows a panel shows.
inline std::vector<std::wstring> rows(const wchar_t* panel) { return testsupport::panelRows(window(panel)); }
inline bool showsRow(const wchar_t* panel, const std::wstring& text) {
  return testsupport::panelShows(window(panel), text);
}

// The chat lines the chat panel shows: a line too long for a row is one
// entry of several rows, each after the first marked as its continuation;
// here each entry's rows are joined into one text again (at the places
// where the rows were cut).
inline std::vector<std::wstring> chatLines() {
  const std::wstring mark = lan::kChatContinuation;
  std::vector<std::wstring> lines;
  for (const std::wstring& row : rows(L"MPIC_ChatPanel")) {
    if (row.rfind(mark, 0) == 0 && !lines.empty()) {
      lines.back() += L"|" + row.substr(mark.size());
    } else {
      lines.push_back(row);
    }
  }
  return lines;
}
// The panel shows the chat line, in one row or cut into several.
inline bool showsChatLine(const std::wstring& text) {
  for (const std::wstring& line : chatLines()) {
    // Cut at a space, the space is gone; cut in a word, nothing is.
    std::wstring spaced = line, joined = line;
    for (std::size_t at = 0; (at = spaced.find(L'|', at)) != std::wstring::npos;) spaced.replace(at, 1, L" ");
    joined.erase(std::remove(joined.begin(), joined.end(), L'|'), joined.end());
    if (spaced == text || joined == text) return true;
  }
  return false;
}

// The human players' cars of the running race, by start slot.
inline std::vector<Trov::CarObjekt*> humanCars() {
  std::vector<Trov::CarObjekt*> cars;
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return cars;
  for (const Participant* p : mode->getHumanParticipants()) cars.push_back(p->car);
  return cars;
}

// The race's countdown is over on this player: the race clock of every
// human car has started (it stands still while the count runs, however
// slowly the frames come). Empty start slots have no car.
inline bool countdownOver() {
  bool any = false;
  for (const Trov::CarObjekt* car : humanCars()) {
    if (car == nullptr) continue;
    const Trov::RennwagenData* data = car->getRennwagenData();
    if (data == nullptr || data->raceTime <= 0.0) return false;
    any = true;
  }
  return any;
}

inline float across(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// One step per update tick; a step returns true to go on. The program ends
// with kTimedOut when the script is not through within its limit, which only
// a hang reaches (tests/support/HangLimit.h), with kFailed when a step set a
// failure.
class Script : public sigslot::has_slots<> {
 public:
  using Step = std::function<bool()>;
  explicit Script(Trov::TrovEngine& engine) : m_engine(engine), m_limit(testsupport::scriptLimitMs()) {
    engine.updateSignal.connect(this, &Script::onUpdate);
  }
  void add(const char* what, Step step) { m_steps.emplace_back(what, std::move(step)); }
  // Holds the script for the time (ms).
  void pause(DWORD ms) {
    add("pause", [this, ms] {
      if (m_pauseStart == 0) m_pauseStart = GetTickCount();
      if (GetTickCount() - m_pauseStart < ms) return false;
      m_pauseStart = 0;
      return true;
    });
  }
  void fail(const std::string& why) { failed = why; }
  // The step the script stands on.
  std::string at() const { return m_next < m_steps.size() ? m_steps[m_next].first : std::string("the end"); }

  std::string failed;

 private:
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (!failed.empty()) {
      std::fprintf(stderr, "script failed at \"%s\": %s\n", at().c_str(), failed.c_str());
      m_engine.quit(kFailed);
      return;
    }
    if (now - m_start > m_limit) {
      const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
      std::fprintf(stderr, "script timed out at \"%s\" in the menu %s\n", at().c_str(),
                   active != nullptr ? narrow(active->getName()).c_str() : "(none)");
      m_engine.quit(kTimedOut);
      return;
    }
    if (m_next < m_steps.size() && m_steps[m_next].second()) {
      std::fprintf(stderr, "step done: %s (%.1f s)\n", m_steps[m_next].first.c_str(), (now - m_start) / 1000.0);
      ++m_next;
    }
  }

  Trov::TrovEngine& m_engine;
  DWORD m_limit;
  std::vector<std::pair<std::string, Step>> m_steps;
  std::size_t m_next = 0;
  int m_ticks = 0;
  DWORD m_start = 0;
  DWORD m_pauseStart = 0;
};

// Runs the game in the folder in this (child) process with the steps the
// function adds to the script; the exit code of the program. It calls the
// program entry itself, as the exit code is what the parent reads of the
// player (0, kTimedOut, kFailed, or the game's own).
inline int runPlayer(const fs::path& dir, const std::function<void(Script&)>& steps) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGL;
  fs::current_path(dir);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Script script(engine);
  // From the first tick on, the main log goes to the console: the player's
  // "game.err".
  script.add("log on the console", [] {
    Trov::MyLogger::getInstance().createConsole();
    Trov::MyLogger::getInstance().setThreshold(0, Trov::LOG_BITS_ALL);
    return true;
  });
  steps(script);
  script.add("quit", [&engine] {
    engine.quit(0);
    return true;
  });
  std::string commandLine = "-SHOW_VIDEO 0";
  testsupport::useSharedShaderCache();
  return WinMain(nullptr, nullptr, commandLine.data(), 0);
}

inline pid_t startPlayer(const fs::path& dir, const std::function<void(Script&)>& steps) {
  const pid_t child = fork();
  if (child == 0) {
    // What the player's game says goes into its folder.
    std::freopen((dir / "game.out").c_str(), "w", stdout);
    std::freopen((dir / "game.err").c_str(), "w", stderr);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    const int code = runPlayer(dir, steps);
    std::fflush(nullptr);
    _exit(code);
  }
  return child;
}

// The host and a client, each in a folder of its own under root
// (prepareFolder), every player on loopback, both started.
struct HostAndClient {
  fs::path hostDir, clientDir;
  pid_t host = -1, client = -1;
};
inline void startHostAndClient(HostAndClient& players, const fs::path& root, const std::string& hostName,
                               const std::string& clientName, const std::function<void(Script&)>& hostSteps,
                               const std::function<void(Script&)>& clientSteps) {
  players.hostDir = root / "host";
  players.clientDir = root / "client";
  prepareFolder(players.hostDir, hostName);
  prepareFolder(players.clientDir, clientName);
  if (::testing::Test::HasFatalFailure()) return;
  keepOnLoopback();
  players.host = startPlayer(players.hostDir, hostSteps);
  players.client = startPlayer(players.clientDir, clientSteps);
  ASSERT_GT(players.host, 0);
  ASSERT_GT(players.client, 0);
}

// The exit code of the child; 128 + the signal that ended it. Waits only
// until a hang is certain (its script gave up before; ChildEnd.h).
inline int exitCodeOf(pid_t child) {
  int status = 0;
  const pid_t done = testsupport::awaitChildEnd(child, status, "the player");
  if (done != child) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs step (a raw player of this process beside the two games) until the
// host and the client ended, or until only a hang keeps them (HangLimit.h):
// then it kills what still runs. Their exit codes (exitCodeOf).
inline void runBeside(const HostAndClient& players, const std::function<void()>& step, int& hostCode, int& clientCode) {
  hostCode = clientCode = -1;
  const DWORD waitMs = 1000u * static_cast<DWORD>(testsupport::hangWaitSeconds());
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < waitMs && (hostCode < 0 || clientCode < 0)) {
    step();
    int status = 0;
    if (hostCode < 0 && waitpid(players.host, &status, WNOHANG) == players.host)
      hostCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (clientCode < 0 && waitpid(players.client, &status, WNOHANG) == players.client)
      clientCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Sleep(1);
  }
  for (auto [pid, code] : {std::pair<pid_t, int*>{players.host, &hostCode}, {players.client, &clientCode}}) {
    if (*code >= 0) continue;
    kill(pid, SIGKILL);
    *code = exitCodeOf(pid);
  }
}

inline std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script's lines of a player's log: where it stood when it ended.
inline std::string scriptTrail(const fs::path& log) {
  const std::string text = readFile(log);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind("step done", 0) == 0 || line.rfind("script", 0) == 0 || line.find("Tolvo: ") != std::string::npos ||
        line.find("NetLobby: ") != std::string::npos || line.find("m_loadstatus") != std::string::npos)
      out += line + "\n";
    at = end + 1;
  }
  return out;
}

// The host's way to its own game: the LAN menu and "create".
inline void createGame(Script& s) {
  s.add("main menu", [] { return menuStands(L"HAUPTMENU") && (showMenu(L"MULTIPLAYERMENU"), true); });
  s.add("LAN menu", [] { return menuStands(L"MULTIPLAYERMENU") && (showMenu(L"MULTIPLAYER_HOST_CREATE_MENU"), true); });
  s.add("create",
        [] { return menuStands(L"MULTIPLAYER_HOST_CREATE_MENU") && (click(L"MPH_CreateServerButton"), true); });
}

// The host accepts every client that asks until its waiting room lists both
// clients of those names.
inline void acceptBoth(Script& s, const std::wstring& first, const std::wstring& second) {
  s.add("both clients accepted", [first, second] {
    if (menuStands(L"MULTIPLAYER_HOST_CONNECT_CLIENTS_MENU")) click(L"MPHWC_OKButton");
    return menuStands(L"MULTIPLAYER_HOST_WAITCLIENTS_MENU") && showsRow(L"MPHW_ClientPanel", first) &&
           showsRow(L"MPHW_ClientPanel", second);
  });
}

// The host's choices after its start, each taken as offered: mode, car, track.
inline void takeOfferedChoices(Script& s) {
  s.add("mode", [] { return menuStands(L"MODUSMENU") && (click(L"MA_WeiterButton"), true); });
  s.add("car", [] { return menuStands(L"AUTOAUSWAHLMENU") && (click(L"AA_WeiterButton"), true); });
  s.add("track", [] { return menuStands(L"STRECKENAUSWAHLMENU") && (click(L"SA_WeiterButton"), true); });
}

// A player of this process, played by hand: a socket on loopback, on the
// UDP port the instances search on, and the main loop's network part.
class HandPlayer : public sigslot::has_slots<> {
 public:
  HandPlayer(const HandPlayer&) = delete;
  HandPlayer& operator=(const HandPlayer&) = delete;

 protected:
  explicit HandPlayer(const std::wstring& name) {
    registerGamePakets();
    m_manager = Trov::SocketManager::getInstance();
    m_manager->startup();
    m_manager->connectEngine(&m_messages, nullptr);
    m_socket = m_manager->createSocket(name);
    m_socket->setBroadcastAddress(0x7FFFFFFFu);
    m_socket->setOwnAddress(0x7F000001u);
    m_socket->setUdpPort(static_cast<std::uint16_t>(std::atoi(std::getenv("TOLVO_LAN_UDP_PORT"))));
    m_socket->setTcpPort(0);
    m_socket->setSendInterval(1);
    m_socket->open();
  }
  ~HandPlayer() override { close(false); }

  // The socket gone; with `sayGoodbye` the others hear it at once, as from a
  // player that quits.
  void close(bool sayGoodbye) {
    if (m_socket == nullptr) return;
    if (sayGoodbye) m_socket->disconnect(true);
    m_manager->destroySocket(m_socket);
    m_socket->release();
    m_socket = nullptr;
    m_manager->connectEngine(nullptr, nullptr);
  }

  // One pass of the main loop's network part; false when the socket is gone.
  bool pump() {
    testsupport::pumpSocketMessages(m_messages);
    if (m_socket == nullptr) return false;
    m_manager->update();
    return true;
  }

  // Until it has asked: searches every 1.5 s and asks the game of that name
  // to let it in once found.
  void askToJoin(const std::wstring& serverName) {
    const DWORD now = GetTickCount();
    if (m_asked || now - m_lastSearch <= 1500) return;
    m_lastSearch = now;
    for (const auto& found : m_socket->getFoundSockets()) {
      if (found->getInfo() == nullptr || found->getInfo()->getName() != serverName) continue;
      m_socket->sendConnectRequest(*found, std::wstring());
      m_asked = true;
    }
    if (!m_asked) m_socket->searchServers(true);
  }

  void toAll(Trov::BaseDatenpaket& paket) {
    m_socket->sendPaket(paket, Trov::SendTarget::forGroups(0xFFFFFFFFu), true);
  }
  void toHost(Trov::BaseDatenpaket& paket) {
    m_socket->sendPaket(paket, Trov::SendTarget::forGroups(Trov::SocketPlayer::HOST_GROUP), true);
  }

  Trov::SocketManager* m_manager = nullptr;
  Trov::Socket* m_socket = nullptr;
  Trov::Socket::WindowMessageSignal m_messages;
  bool m_asked = false;

 private:
  DWORD m_lastSearch = 0;
};

// The client's way to the host's game: the LAN menu, the search (again every
// 1.5 s, since the host may open its game after the first search) until the
// host's row shows, the row chosen and, with `connect`, "Verbinden".
inline void findHost(Script& s, const std::wstring& serverName, bool connect) {
  auto lastSearch = std::make_shared<DWORD>(0);
  s.add("main menu", [] { return menuStands(L"HAUPTMENU") && (showMenu(L"MULTIPLAYERMENU"), true); });
  s.add("LAN menu",
        [] { return menuStands(L"MULTIPLAYERMENU") && (showMenu(L"MULTIPLAYER_CLIENT_SEARCHSERVERS_MENU"), true); });
  s.add("host found", [lastSearch, serverName, connect] {
    if (!menuStands(L"MULTIPLAYER_CLIENT_SEARCHSERVERS_MENU")) return false;
    if (!showsRow(L"MPC_ServerPanel", serverName)) {
      // A host that answered has a row before its name comes: a new search
      // would throw that away, and on a busy machine the name takes a few of
      // both games' frames. Only a search that nobody answered is repeated
      // soon.
      const bool answered = !rows(L"MPC_ServerPanel").empty();
      if (GetTickCount() - *lastSearch > (answered ? 10000u : 1500u))
        click(L"MPC_FindServerButton"), *lastSearch = GetTickCount();
      return false;
    }
    for (Trov::GUIWindow* row : window(L"MPC_ServerPanel")->getChildren())
      if (textOf(row) == serverName) click(row);
    if (connect) click(L"MPC_ConnectButton");
    return true;
  });
}

}  // namespace lantest
