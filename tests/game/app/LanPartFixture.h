// What the LAN parts' tests share: the game as the parts see it (a fake
// host that records what the parts asked for), the other players as sockets
// of this process on loopback or as raw sockets, and a fixture with the
// demo's LAN screens on the null device, the lobby part made on the fake
// game (the race part, where a test wants it, rides on it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/net/SocketPlayer.h"
#include "engine/objects/CarObjekt.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/lan/NetRace.h"
#include "game/app/race/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/RennmodusManager.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/winsock/winsock2.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/ModuleLogCapture.h"
#include "tests/support/Narrow.h"
#include "tests/support/PanelRows.h"
#include "tests/support/RawPeers.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/SocketMessages.h"
#include "tests/support/TempDir.h"

namespace lanpart {

namespace fs = std::filesystem;
using namespace GameIds;

constexpr std::uint32_t kPartLoopback = 0x7F000001u;
constexpr std::uint32_t kPartLoopbackBroadcast = 0x7FFFFFFFu;
inline const std::wstring kServerName = L"Anna Server";

// The game as the LAN game sees it: the flow's state, the menus shown as
// the game shows them, and what the part asked for.
class FakeGame : public LanHost {
 public:
  explicit FakeGame(Trov::TextManager& texts) : m_texts(texts) {}

  menuflow::GameState gameState() const override { return state; }
  bool isLoading() const override { return loading; }
  int loadStatus() const override { return loadStatusNow; }
  bool isMenuLevel() const override { return menuLevel; }
  void startLevel(LevelKind kind) override { levelsStarted.push_back(kind); }
  void setGameState(menuflow::GameState newState) override { state = newState; }
  void switchToMenu(const std::wstring& name) override {
    shownMenus.push_back(name);
    testsupport::showMenuAlone(name);
  }
  void selectItemSilently(const std::wstring&) override {}
  bool maySelectedBeUsed(const std::wstring&) const override { return true; }
  std::wstring playerName() const override { return player; }
  std::wstring text(const wchar_t* id) const override { return m_texts.getText(id); }
  void showNotice(const std::wstring& shown) override { notices.push_back({shown, Notice::kUsualLength}); }
  void showNoticeFor(const std::wstring& shown, double seconds) override { notices.push_back({shown, seconds}); }
  void holdClock(unsigned char slot) override { heldClockSlots.push_back(slot); }
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return cars; }
  Trov::CarObjekt* playerCar() const override { return nullptr; }
  Trov::BaseObjekt* findObject(const std::wstring& name) const override {
    for (Trov::CarObjekt* car : cars)
      if (car != nullptr && car->getName() == name) return car;
    return nullptr;
  }
  double dayTime() const override { return 12.0; }
  void setDayTime(double) override {}
  LanRaceStart raceToStart() const override { return LanRaceStart{kRaceLevel, 7u, L"LAST_USED", L"LAST_USED"}; }
  bool takeHostsRace(const StartParamsDatenpaket&) override { return true; }
  std::wstring ownCarChoice() const override { return std::wstring(); }
  void lanGameLeft() override { ++left; }

  std::wstring player = L"Bert";
  menuflow::GameState state = menuflow::GameState::MainMenu;
  bool loading = false;
  int loadStatusNow = LOAD_RUNNING;
  bool menuLevel = true;
  std::vector<int> levelsStarted;
  std::vector<std::wstring> shownMenus;
  std::vector<std::pair<std::wstring, double>> notices;
  std::vector<unsigned char> heldClockSlots;
  int left = 0;
  // The race's human cars (not owned), found by name.
  std::vector<Trov::CarObjekt*> cars;

 private:
  Trov::TextManager& m_texts;
};

// The other player: a socket of this process, on the ports the part uses;
// a client reports whom it reaches, as the game's clients do (each tick).
class OtherPlayer : public sigslot::has_slots<> {
 public:
  OtherPlayer(const std::wstring& name, bool host) {
    m_manager = Trov::SocketManager::getInstance();
    m_socket = m_manager->createSocket(name);
    m_socket->setBroadcastAddress(kPartLoopbackBroadcast);
    m_socket->setOwnAddress(kPartLoopback);
    m_socket->setUdpPort(static_cast<std::uint16_t>(std::atoi(std::getenv(kLanUdpPortVariable))));
    m_socket->setTcpPort(0);
    m_socket->setSendInterval(1);
    m_socket->open();
    m_socket->setAutoAccept(false);
    m_socket->userPaketReceived.connect(this, &OtherPlayer::onPaket);
    m_socket->connectedToServer.connect(this, &OtherPlayer::onConnected);
    m_socket->connectDenied.connect(this, &OtherPlayer::onDenied);
    if (host) {
      m_socket->setHosting(true);
      m_socket->connectRequested.connect(this, &OtherPlayer::onAsked);
      m_socket->createServer(4, true, std::wstring());
    }
  }
  ~OtherPlayer() { leave(); }
  OtherPlayer(const OtherPlayer&) = delete;
  OtherPlayer& operator=(const OtherPlayer&) = delete;

  // Goes as a player does that quits: the others hear it at once.
  void leave() {
    if (m_socket == nullptr) return;
    m_socket->disconnect(true);
    m_manager->destroySocket(m_socket);
    m_socket->release();
    m_socket = nullptr;
  }
  // A host goes as the game's host does that leaves its lobby: it hands the
  // game to the first player of its list.
  void handOver() {
    if (m_socket == nullptr) return;
    m_socket->disconnect(false);
    leave();
  }
  // A client asks the host of that name to join once its answer is there;
  // true once asked.
  bool askToJoin(const std::wstring& serverName) {
    if (m_asked) return true;
    for (const auto& found : m_socket->getFoundSockets()) {
      if (found->getInfo() == nullptr || found->getInfo()->getName() != serverName) continue;
      m_socket->sendConnectRequest(*found, std::wstring());
      m_asked = true;
    }
    return m_asked;
  }
  // As the game's clients do: the players it is connected to go to its
  // host whenever they change.
  void reportConnections() {
    if (m_socket == nullptr || m_socket->getOwnPlayer()->isInGroup(Trov::SocketPlayer::HOST_GROUP)) return;
    Trov::SocketPlayer* host = nullptr;
    std::vector<std::uint32_t> reached;
    for (Trov::SocketPlayer* player : m_socket->getPlayers()) {
      if (player->isLost() || !player->isIdentified() || player->getState() != Trov::SocketPlayer::STATE_CONNECTED)
        continue;
      if (player->isInGroup(Trov::SocketPlayer::HOST_GROUP)) host = player;
      reached.push_back(player->getPlayerID());
    }
    std::sort(reached.begin(), reached.end());
    if (host == nullptr || (host->getPlayerID() == m_reportedTo && reached == m_reported)) return;
    VerbindungenDatenpaket report(reached);
    m_socket->sendPaket(report, Trov::SendTarget::forPlayer(host), true);
    m_reportedTo = host->getPlayerID();
    m_reported = reached;
  }
  // Goes as a game does that crashed: its connections end without a word
  // (the others see them close), then it is gone.
  void crash() {
    if (m_socket == nullptr) return;
    for (Trov::SocketPlayer* player : m_socket->getPlayers())
      if (player->getSocket() != INVALID_SOCKET) shutdown(player->getSocket(), SD_BOTH);
    leave();
  }
  void toAll(Trov::BaseDatenpaket& paket) {
    m_socket->sendPaket(paket, Trov::SendTarget::forGroups(0xFFFFFFFFu), true);
  }
  Trov::Socket& socket() { return *m_socket; }

  bool connected = false;
  bool denied = false;
  std::vector<int> heardTypes;

 private:
  void onAsked(Trov::Socket& socket, Trov::FoundSocket& found) { socket.answerConnectRequest(found, true); }
  void onConnected(Trov::Socket&, Trov::SocketPlayer&) { connected = true; }
  void onDenied(Trov::Socket&, Trov::FoundSocket&) { denied = true; }
  void onPaket(Trov::Socket&, Trov::UserDatenPaket& paket, Trov::SocketPlayer&) {
    heardTypes.push_back(paket.getUserType());
  }

  Trov::SocketManager* m_manager = nullptr;
  Trov::Socket* m_socket = nullptr;
  bool m_asked = false;
  std::uint32_t m_reportedTo = 0;
  std::vector<std::uint32_t> m_reported;
};

class LanPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Multiplayer.lng"));
    ASSERT_NO_FATAL_FAILURE(
        loadDemoScreens({L"data\\GUI\\Common\\Hauptmenu.gui", L"data\\GUI\\Common\\Multiplayer.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Multiplayer.mnu"));
    menus->resolveLinks();
    // The part and the other player on loopback, on ports nobody uses.
    setenv(kLanBroadcastVariable, "127.255.255.255", 1);
    setenv(kLanAddressVariable, "127.0.0.1", 1);
    setenv(kLanUdpPortVariable, std::to_string(testsupport::freeLoopbackPort(SOCK_DGRAM)).c_str(), 1);
    setenv(kLanTcpPortVariable, std::to_string(testsupport::freeLoopbackPort(SOCK_STREAM)).c_str(), 1);
    registerGamePakets();
    Trov::SocketManager* sockets = Trov::SocketManager::getInstance();
    ASSERT_TRUE(sockets->startup());
    sockets->connectEngine(&m_messages, nullptr);
    game = std::make_unique<FakeGame>(texts);
    links.gui = &gui();
    links.menus = Trov::GUIMenuManager::getInstance();
    links.sockets = sockets;
    links.modes = RennmodusManager::getInstance();
    lan = std::make_unique<NetLobby>(*game, links);
    race = std::make_unique<NetRace>(*game, *lan, links);
  }
  void TearDown() override {
    race.reset();
    lan.reset();
    others.clear();
    Trov::SocketManager::getInstance()->connectEngine(nullptr, nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    Trov::GUIMenuManager::getInstance()->clear();
    for (const char* variable : {kLanBroadcastVariable, kLanAddressVariable, kLanUdpPortVariable, kLanTcpPortVariable})
      unsetenv(variable);
    guitest::GUITest::TearDown();
  }

  OtherPlayer& other(const std::wstring& name, bool host) {
    others.push_back(std::make_unique<OtherPlayer>(name, host));
    return *others.back();
  }
  // Another client finds the host's game, asks to join and is accepted.
  void joinOther(OtherPlayer& player) {
    player.socket().searchServers(true);
    ASSERT_TRUE(tickUntil([&] { return player.askToJoin(kServerName) && player.connected; }));
  }
  // Another client is connected with this player ("Bert") too.
  void awaitMeshedWithBert(OtherPlayer& player) {
    ASSERT_TRUE(tickUntil([&] {
      const auto bert = player.socket().findPlayersByName(L"Bert");
      return !bert.empty() && bert.front()->getState() == Trov::SocketPlayer::STATE_CONNECTED;
    }));
  }
  // This player and another client join the host's game, in the order
  // given (the earlier one is the host's successor), and are connected with
  // each other.
  void joinWithCarl(OtherPlayer& host, OtherPlayer& carl, bool carlFirst) {
    if (carlFirst) {
      joinOther(carl);
      if (HasFatalFailure()) return;
    }
    joinAsClient(host);
    if (HasFatalFailure()) return;
    if (!carlFirst) {
      joinOther(carl);
      if (HasFatalFailure()) return;
    }
    awaitMeshedWithBert(carl);
  }

  // One pass of the game's loop for the part: the window's socket
  // messages, the part's network step, the GUI and the menus.
  void tick() {
    testsupport::pumpSocketMessages(m_messages);
    for (const auto& player : others) player->reportConnections();
    if (game->left == 0) lan->tick(0.01);
    if (game->left == 0) race->tick(false, 0.01);
    gui().update(0.01);
    Trov::GUIMenuManager::getInstance()->update(0.01);
  }
  // Ticks until the condition holds (at most five seconds).
  bool tickUntil(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
      tick();
      if (done()) return true;
      Sleep(1);
    }
    return done();
  }

  static bool click(const wchar_t* id, NetLobby& part) {
    Trov::GUIWindow* window = gui().findWindow(id);
    EXPECT_NE(window, nullptr) << testsupport::narrow(id);
    return window != nullptr && part.buttons().route(*window);
  }
  static std::wstring textOf(Trov::GUIWindow* window) { return testsupport::shownText(window); }
  static std::wstring labelText(const wchar_t* id) { return textOf(gui().findWindow(id)); }
  // The texts of the rows a panel shows.
  static std::vector<std::wstring> rows(const wchar_t* panel) {
    return testsupport::panelRows(gui().findWindow(panel));
  }
  static bool showsRow(const wchar_t* panel, const std::wstring& text) {
    return testsupport::panelShows(gui().findWindow(panel), text);
  }
  bool activeMenuIs(const wchar_t* name) const {
    const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
    return active != nullptr && active->getName() == name;
  }

  // A client part joined to a host of this process: the search lists the
  // host by its name, its row chosen and "Verbinden" clicked.
  void joinAsClient(OtherPlayer& host) {
    askToJoin();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientWaitStartMenu; }))
        << testsupport::narrow(game->shownMenus.back()) << " connected " << host.socket().getPlayers().size();
  }
  // The client part's search lists the host by its name, its row is chosen
  // and "Verbinden" clicked: the part waits for the answer.
  void askToJoin() {
    game->switchToMenu(kClientSearchMenu);
    lan->searchServers();
    ASSERT_TRUE(lan->isOpen());
    ASSERT_FALSE(lan->isHost());
    ASSERT_TRUE(tickUntil([] { return showsRow(kServerPanel, kServerName); }))
        << "rows: "
        << (rows(kServerPanel).empty() ? std::string("none") : testsupport::narrow(rows(kServerPanel).front()));
    for (Trov::GUIWindow* row : gui().findWindow(kServerPanel)->getChildren())
      if (textOf(row) == kServerName) row->clickedLeftSignal(*row);
    ASSERT_TRUE(click(kConnectButton, *lan));
    EXPECT_EQ(game->shownMenus.back(), kClientConnectWaitMenu);
    EXPECT_EQ(labelText(kConnectWaitLabel), texts.getText(kConnectingToText) + kServerName);
  }

  // The part hosts "Anna Server"; each of the other players finds it, asks
  // and is accepted, and its row shows.
  void hostFor(const std::vector<std::wstring>& clients) {
    game->player = L"Anna";
    dynamic_cast<Trov::GUIButton*>(gui().findWindow(kServerNameButton))->getLabel()->setText(kServerName);
    lan->hostGame();
    for (const std::wstring& name : clients) {
      OtherPlayer& client = other(name, false);
      client.socket().searchServers(true);
      ASSERT_TRUE(tickUntil([&] { return client.askToJoin(kServerName); }));
      ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
      ASSERT_TRUE(click(kAcceptClientButton, *lan));
      ASSERT_TRUE(tickUntil([&] { return client.connected && showsRow(kClientPanel, name); }));
    }
  }
  // A client of raw sockets joined to the part's host like any other: it
  // finds the host, asks, is accepted and says its name; then it is free
  // to break every rule.
  struct RawClient {
    Trov::PlayerGUID guid = Trov::newPlayerGUID();
    testsupport::RawUdp udp;
    std::unique_ptr<testsupport::RawPeer> tcp;
  };
  static std::uint16_t lanPort(const char* variable) {
    return static_cast<std::uint16_t>(std::atoi(std::getenv(variable)));
  }
  void joinRaw(RawClient& raw, const std::wstring& name, int receiveBuffer = 0) {
    auto datagram = [&](std::uint32_t type) {
      Trov::ConnectionDatenPaket paket(type);
      paket.setSenderGUID(raw.guid);
      raw.udp.sendTo(paket.encode(), lanPort(kLanUdpPortVariable));
    };
    auto answered = [&](std::uint32_t type) {
      for (const auto& bytes : raw.udp.receiveAll()) {
        std::unique_ptr<Trov::BaseDatenpaket> p(Trov::decodePaket(bytes.data(), bytes.size()));
        const auto* c = dynamic_cast<Trov::ConnectionDatenPaket*>(p.get());
        if (c != nullptr && c->getConnectionType() == type) return true;
      }
      return false;
    };
    datagram(Trov::ConnectionDatenPaket::CTYP_SEARCH_SERVER);
    ASSERT_TRUE(tickUntil([&] { return answered(Trov::ConnectionDatenPaket::CTYP_SERVER_FOUND); }));
    datagram(Trov::ConnectionDatenPaket::CTYP_CONNECT_REQUEST);
    ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
    ASSERT_TRUE(click(kAcceptClientButton, *lan));
    ASSERT_TRUE(tickUntil([&] { return answered(Trov::ConnectionDatenPaket::CTYP_CONNECT_ACCEPT); }));
    raw.tcp = std::make_unique<testsupport::RawPeer>(lanPort(kLanTcpPortVariable), receiveBuffer);
    std::uint32_t id = 0;
    ASSERT_TRUE(tickUntil([&] {
      raw.tcp->receiveNow();
      while (auto p = raw.tcp->nextPaket())
        if (auto* sync = dynamic_cast<Trov::MySyncDatenPaket*>(p.get()); sync != nullptr) id = sync->getPlayerID();
      return id != 0;
    }));
    Trov::MySyncDatenPaket hello(Trov::MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, &name, &raw.udp.address(), 1, id);
    hello.setSenderGUID(raw.guid);
    ASSERT_TRUE(raw.tcp->sendAll(hello.encode()));
    ASSERT_TRUE(tickUntil([&] { return showsRow(kClientPanel, name); }));
  }
  // Sends the bytes as fast as the host takes them (the host's ticks
  // between); what was sent.
  std::size_t sendTicking(testsupport::RawPeer& peer, const std::vector<std::uint8_t>& bytes) {
    u_long on = 1;
    ioctlsocket(peer.handle(), FIONBIO, &on);
    std::size_t done = 0;
    for (int passes = 0; done < bytes.size() && passes < 100000; ++passes) {
      const int n = send(peer.handle(), reinterpret_cast<const char*>(bytes.data() + done),
                         static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20)), 0);
      if (n > 0) done += static_cast<std::size_t>(n);
      tick();
    }
    u_long off = 0;
    ioctlsocket(peer.handle(), FIONBIO, &off);
    return done;
  }
  // The host part's chat line typed and sent.
  void hostSays(const std::wstring& text) {
    dynamic_cast<Trov::GUILabel*>(gui().findWindow(kChatEntry))->setText(text);
    ASSERT_TRUE(click(kChatSendButton, *lan));
  }

  // The engine objects the parts work on (outlives them).
  EngineLinks links;
  std::unique_ptr<FakeGame> game;
  std::unique_ptr<NetLobby> lan;
  std::unique_ptr<NetRace> race;
  std::vector<std::unique_ptr<OtherPlayer>> others;

 private:
  Trov::Socket::WindowMessageSignal m_messages;
  testsupport::CwdGuard m_cwd;
};

}  // namespace lanpart
