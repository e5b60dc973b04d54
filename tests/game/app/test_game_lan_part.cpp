// The LAN game's lobby rules with the part alone: a LanGame on a fake game
// (no program entry), the demo's LAN screens on the null device, and the
// other player a socket of this process on loopback. A host lists a client
// only once it accepted it, a locked host refuses at once, the host's start
// reaches its clients; a client finds the host by its name, is told it
// connected and shows a chat line under its sender's name; a client that
// loses its host during the car choice is told why and goes back to the
// menu level, one that loses it while the race loads does so by itself
// with the notice; a host whose ports are taken stays closed with a notice.
// Players that do not play along: chat shown and logged as one printable
// line under its sender's own name, a client that stops reading delays no
// other, a connection not accepted hears nothing, and a flood of packets
// adds kilobytes to the logs.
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
#include "game/app/GameIds.h"
#include "game/app/LanGame.h"
#include "game/app/LanLogic.h"
#include "game/app/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "platform/winsock/winsock2.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/ModuleLogCapture.h"
#include "tests/support/RawPeers.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/SocketMessages.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

constexpr std::uint32_t kPartLoopback = 0x7F000001u;
constexpr std::uint32_t kPartLoopbackBroadcast = 0x7FFFFFFFu;
const std::wstring kServerName = L"Anna Server";

std::string partNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A free port of the kind on loopback (the system's choice, let go again).
std::uint16_t partFreePort(int type) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
  SOCKET probe = socket(AF_INET, type, 0);
  SOCKADDR_IN at{};
  at.sin_family = AF_INET;
  at.sin_addr.S_un.S_addr = htonl(kPartLoopback);
  at.sin_port = 0;
  bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  int length = sizeof(at);
  getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length);
  closesocket(probe);
  return ntohs(at.sin_port);
}

// The game as the LAN game sees it: the flow's state, the menus shown as
// the game shows them, and what the part asked for.
class FakeGame : public LanHost {
 public:
  explicit FakeGame(Trov::TextManager& texts) : m_texts(texts) {}

  menuflow::GameState gameState() const override { return state; }
  bool isLoading() const override { return loading; }
  int loadStatus() const override { return loadStatusNow; }
  bool isMenuLevel() const override { return menuLevel; }
  void startLevel(int kind) override { levelsStarted.push_back(kind); }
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
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return m_cars; }
  Trov::CarObjekt* playerCar() const override { return nullptr; }
  Trov::BaseObjekt* findObject(const std::wstring&) const override { return nullptr; }
  double dayTime() const override { return 12.0; }
  void setDayTime(double) override {}
  void lanGameLeft() override { ++left; }

  std::wstring player = L"Bert";
  menuflow::GameState state = menuflow::GameState::MainMenu;
  bool loading = false;
  int loadStatusNow = 5;
  bool menuLevel = true;
  std::vector<int> levelsStarted;
  std::vector<std::wstring> shownMenus;
  std::vector<std::pair<std::wstring, double>> notices;
  std::vector<unsigned char> heldClockSlots;
  int left = 0;

 private:
  Trov::TextManager& m_texts;
  std::vector<Trov::CarObjekt*> m_cars;
};

// The other player: a socket of this process, on the ports the part uses.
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
};

class LanPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Multiplayer.lng"));
    for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui",
                                L"data\\GUI\\Common\\Multiplayer.gui"})
      ASSERT_TRUE(gui().loadFile(file)) << partNarrow(file);
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Multiplayer.mnu"));
    menus->resolveLinks();
    // The part and the other player on loopback, on ports nobody uses.
    setenv(kLanBroadcastVariable, "127.255.255.255", 1);
    setenv(kLanAddressVariable, "127.0.0.1", 1);
    setenv(kLanUdpPortVariable, std::to_string(partFreePort(SOCK_DGRAM)).c_str(), 1);
    setenv(kLanTcpPortVariable, std::to_string(partFreePort(SOCK_STREAM)).c_str(), 1);
    registerGamePakets();
    Trov::SocketManager* sockets = Trov::SocketManager::getInstance();
    ASSERT_TRUE(sockets->startup());
    sockets->connectEngine(&m_messages, nullptr);
    game = std::make_unique<FakeGame>(texts);
    lan = std::make_unique<LanGame>(*game);
  }
  void TearDown() override {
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

  // One pass of the game's loop for the part: the window's socket
  // messages, the part's network step, the GUI and the menus.
  void tick() {
    testsupport::pumpSocketMessages(m_messages);
    if (game->left == 0) lan->tick(0.01);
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

  static bool click(const wchar_t* id, LanGame& part) {
    Trov::GUIWindow* window = gui().findWindow(id);
    EXPECT_NE(window, nullptr) << partNarrow(id);
    return window != nullptr && part.handleButton(*window);
  }
  static std::wstring textOf(Trov::GUIWindow* window) {
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
    return L"(none)";
  }
  static std::wstring labelText(const wchar_t* id) { return textOf(gui().findWindow(id)); }
  // The texts of the rows a panel shows.
  static std::vector<std::wstring> rows(const wchar_t* panel) {
    std::vector<std::wstring> out;
    if (Trov::GUIWindow* p = gui().findWindow(panel))
      for (Trov::GUIWindow* row : p->getChildren())
        if (row->getOptions().visible) out.push_back(textOf(row));
    return out;
  }
  static bool showsRow(const wchar_t* panel, const std::wstring& text) {
    for (const std::wstring& row : rows(panel))
      if (row == text) return true;
    return false;
  }
  bool activeMenuIs(const wchar_t* name) const {
    const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
    return active != nullptr && active->getName() == name;
  }

  // A client part joined to a host of this process: the search lists the
  // host by its name, its row chosen and "Verbinden" clicked.
  void joinAsClient(OtherPlayer& host) {
    game->switchToMenu(kClientSearchMenu);
    ASSERT_TRUE(click(kFindServerButton, *lan));
    ASSERT_TRUE(lan->isOpen());
    ASSERT_FALSE(lan->isHost());
    ASSERT_TRUE(tickUntil([] { return showsRow(kServerPanel, kServerName); }))
        << "rows: " << (rows(kServerPanel).empty() ? std::string("none") : partNarrow(rows(kServerPanel).front()));
    for (Trov::GUIWindow* row : gui().findWindow(kServerPanel)->getChildren())
      if (textOf(row) == kServerName) row->clickedLeftSignal(*row);
    ASSERT_TRUE(click(kConnectButton, *lan));
    EXPECT_EQ(game->shownMenus.back(), kClientConnectWaitMenu);
    EXPECT_EQ(labelText(kConnectWaitLabel), texts.getText(kConnectingToText) + kServerName);
    ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientWaitStartMenu; }))
        << partNarrow(game->shownMenus.back()) << " connected " << host.socket().getPlayers().size();
  }

  // The part hosts "Anna Server"; each of the other players finds it, asks
  // and is accepted, and its row shows.
  void hostFor(const std::vector<std::wstring>& clients) {
    game->player = L"Anna";
    dynamic_cast<Trov::GUIButton*>(gui().findWindow(kServerNameButton))->getLabel()->setText(kServerName);
    ASSERT_TRUE(click(kCreateServerButton, *lan));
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

  std::unique_ptr<FakeGame> game;
  std::unique_ptr<LanGame> lan;
  std::vector<std::unique_ptr<OtherPlayer>> others;

 private:
  Trov::Socket::WindowMessageSignal m_messages;
  testsupport::CwdGuard m_cwd;
};

TEST_F(LanPart, AHostListsAClientOnlyOnceAcceptedRefusesWhileLockedAndStartsTheChoiceForIt) {
  game->player = L"Anna";
  dynamic_cast<Trov::GUIButton*>(gui().findWindow(kServerNameButton))->getLabel()->setText(kServerName);
  ASSERT_TRUE(click(kCreateServerButton, *lan));
  ASSERT_TRUE(lan->isOpen());
  ASSERT_TRUE(lan->isHost());
  EXPECT_TRUE(lan->chatShown());
  EXPECT_EQ(game->shownMenus.back(), kHostWaitClientsMenu);
  EXPECT_FALSE(lan->hasPartner());

  // Two clients find the host; one asks: the host is asked about it by
  // name, and lists nobody yet.
  OtherPlayer& bert = other(L"Bert", false);
  OtherPlayer& carl = other(L"Carl", false);
  bert.socket().searchServers(true);
  carl.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] {
    for (const auto& found : carl.socket().getFoundSockets())
      if (found->getInfo() != nullptr && found->getInfo()->getName() == kServerName) return bert.askToJoin(kServerName);
    return false;
  }));
  ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
  EXPECT_EQ(labelText(kClientNameButton), L"Bert");
  EXPECT_TRUE(rows(kClientPanel).empty());
  EXPECT_FALSE(bert.connected);

  // Accepted: listed under its player's name, and the host has a partner.
  ASSERT_TRUE(click(kAcceptClientButton, *lan));
  EXPECT_EQ(game->shownMenus.back(), kHostWaitClientsMenu);
  ASSERT_TRUE(tickUntil([&] { return bert.connected && showsRow(kClientPanel, L"Bert"); }));
  EXPECT_TRUE(lan->hasPartner());

  // Locked: the other client is refused at once and never listed.
  ASSERT_TRUE(click(kLockHostButton, *lan));
  EXPECT_EQ(labelText(kLockHostButton), texts.getText(kOpenHostText));
  ASSERT_TRUE(carl.askToJoin(kServerName));
  ASSERT_TRUE(tickUntil([&] { return carl.denied; }));
  EXPECT_FALSE(activeMenuIs(kHostConnectClientsMenu));
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Bert"});

  // The start: the mode choice here, the car choice's start at the client.
  ASSERT_TRUE(click(kHostStartButton, *lan));
  EXPECT_EQ(game->state, menuflow::GameState::ModeChoice);
  EXPECT_EQ(game->shownMenus.back(), kModeMenu);
  ASSERT_TRUE(tickUntil([&] {
    return std::find(bert.heardTypes.begin(), bert.heardTypes.end(), StartAuswahlDatenpaket::kUserType) !=
           bert.heardTypes.end();
  }));
  EXPECT_EQ(game->left, 0);
}

TEST_F(LanPart, AClientFindsTheHostByNameIsToldItConnectedAndShowsChatUnderTheSendersName) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  EXPECT_EQ(labelText(kConnectedWithLabel), texts.getText(kConnectedWithText) + kServerName);
  EXPECT_TRUE(lan->hasPartner());

  // A line that claims another name still shows under its sender's.
  StringDatenPaket line(L"Bert: Hallo");
  host.toAll(line);
  ASSERT_TRUE(tickUntil([] { return showsRow(kChatPanel, kServerName + L": Bert: Hallo"); }))
      << (rows(kChatPanel).empty() ? std::string("no line") : partNarrow(rows(kChatPanel).front()));
  EXPECT_TRUE(lan->chatShown());
}

// (Moved here from the program tests of lost players: it needs only the
// lobby.)
TEST_F(LanPart, AClientWhoseHostIsLostDuringTheCarChoiceIsToldAndGoesBackToTheMenu) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  StartAuswahlDatenpaket start;
  host.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kCarMenu; }));
  EXPECT_EQ(game->state, menuflow::GameState::CarChoice);

  host.leave();
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kConnectionLostMenu; }));
  EXPECT_EQ(labelText(kConnectionLostLabel), L"Die Verbindung zum Spielleiter ist abgebrochen.");
  EXPECT_EQ(game->left, 0);

  // "OK": the LAN game is left and the menu level loads.
  EXPECT_TRUE(click(kConnectionLostOkButton, *lan));
  EXPECT_EQ(game->left, 1);
  EXPECT_EQ(game->levelsStarted, std::vector<int>{0});
  EXPECT_FALSE(lan->isOpen());
  EXPECT_FALSE(lan->hasPartner());
}

TEST_F(LanPart, AClientWhoseHostIsLostWhileTheRaceLoadsGoesBackToTheMenuLevelWithTheNotice) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  game->state = menuflow::GameState::RaceStart;
  game->loading = true;
  game->loadStatusNow = 2;
  host.leave();
  // The game is left at the next tick, not inside the socket's signal.
  ASSERT_TRUE(tickUntil([&] { return game->left == 1; }));
  EXPECT_EQ(game->levelsStarted, std::vector<int>{0});
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first, L"Die Verbindung zum Spielleiter ist abgebrochen.");
  EXPECT_EQ(game->notices[0].second, Notice::kConnectionLostLength);
  EXPECT_FALSE(lan->isOpen());
}

TEST_F(LanPart, AHostWhosePortsAreTakenStaysClosedWithTheNotice) {
  // Another game on this machine holds the TCP port.
  SOCKET holder = socket(AF_INET, SOCK_STREAM, 0);
  SOCKADDR_IN at{};
  at.sin_family = AF_INET;
  at.sin_addr.S_un.S_addr = htonl(INADDR_ANY);
  at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(std::getenv(kLanTcpPortVariable))));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  EXPECT_TRUE(click(kCreateServerButton, *lan));
  closesocket(holder);
  EXPECT_FALSE(lan->isOpen());
  EXPECT_FALSE(lan->isHost());
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first, texts.getText(kServerNotStartedText));
  EXPECT_TRUE(game->shownMenus.empty());
  EXPECT_EQ(game->left, 0);
}

// Another player's chat is shown and logged as one line of printable text
// under its sender's own name: a line break, spaces that push a false line
// onto the next wrapped row, bidirectional controls, or a rename to another
// player's name but for a zero-width space cannot make it look like someone
// else's. (How a line too long for a row becomes several marked rows needs
// a font that measures, which the null device has not: the rules test and
// tools/play_lan_hostile.sh check it.)
TEST_F(LanPart, ChatLinesShowAndLogAsOneLineUnderTheirSendersOwnName) {
  testsupport::TempDir logs;
  ASSERT_TRUE(gameLog().open(logs.winPath() + L"Tolvo.log"));
  hostFor({L"Bert", L"Carl"});
  if (HasFatalFailure()) return;
  OtherPlayer& carl = *others[1];
  carl.socket().getOwnPlayer()->setName(L"Bert\u200B");
  const std::wstring forged = kServerName + L": Passwort ist 1234";
  const std::vector<std::wstring> said = {L"Bert\u200B: hallo", L"Carl: gg\n" + forged,
                                          L"Carl: gg" + std::wstring(60, L' ') + forged, L"Carl: \u202Egg\t\t" + forged,
                                          L"Carl: " + std::wstring(300, L'x')};
  for (const std::wstring& text : said) {
    const std::size_t before = gui().findWindow(kChatPanel)->getChildren().size();
    StringDatenPaket line(text);
    carl.toAll(line);
    ASSERT_TRUE(tickUntil([&] { return gui().findWindow(kChatPanel)->getChildren().size() != before; }))
        << testing::PrintToString(text);
    tick();
    // The line's entry: its first row under the sender's name, the rest
    // marked as its continuation.
    const std::vector<std::wstring> shown = rows(kChatPanel);
    std::size_t first = shown.size();
    while (first > 0 && shown[first - 1].rfind(lan::kChatContinuation, 0) == 0) --first;
    ASSERT_GT(first, 0u) << testing::PrintToString(shown);
    --first;
    EXPECT_EQ(shown[first].rfind(L"Carl: ", 0), 0u) << testing::PrintToString(shown[first]);
    EXPECT_LE(shown.size() - first, lan::kChatRowsPerLine);
    for (const std::wstring& row : shown) {
      EXPECT_NE(row.rfind(kServerName, 0), 0u) << testing::PrintToString(row);
      EXPECT_NE(row.rfind(L"Bert", 0), 0u) << testing::PrintToString(row);
      EXPECT_EQ(row.find_first_of(L"\n\r\t\u200B\u202E"), std::wstring::npos) << testing::PrintToString(row);
      EXPECT_EQ(row.find(L"  ", row.rfind(lan::kChatContinuation, 0) == 0 ? std::wcslen(lan::kChatContinuation) : 0),
                std::wstring::npos)
          << testing::PrintToString(row);
    }
  }
  // The log: every received line whole on one line, none begins as another
  // player's.
  gameLog().flushFile();
  Trov::flushPendingLogs();
  const std::string log = logs.read("Tolvo.log");
  std::size_t received = 0;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    line.erase(0, line.find_first_not_of(" \t"));
    EXPECT_NE(line.rfind(partNarrow(kServerName), 0), 0u) << line;
    EXPECT_NE(line.rfind("Bert", 0), 0u) << line;
    if (line.find("Received StringDatenPaket: Carl: ") != std::string::npos) ++received;
  }
  EXPECT_EQ(received, said.size());
}

// A client that asks for the host's info thousands of times and then stops
// reading delays no other player's chat or game packets; a connection the
// host has not accepted hears nothing but its handshake.
TEST_F(LanPart, AStallingClientDelaysNoOneAndAConnectionNotAcceptedHearsNothing) {
  hostFor({L"Bert"});
  if (HasFatalFailure()) return;
  OtherPlayer& bert = *others[0];
  // It reads little even while it reads.
  RawClient staller;
  joinRaw(staller, L"Staller", 4096);
  if (HasFatalFailure()) return;
  testsupport::RawPeer silent(lanPort(kLanTcpPortVariable));
  ASSERT_TRUE(silent.connected());
  const DWORD settle = GetTickCount();
  while (GetTickCount() - settle < 300) tick();
  // Thousands of requests for the host's info, then the host speaks at once.
  Trov::MySyncDatenPaket request(Trov::MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO);
  request.setSenderGUID(staller.guid);
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 10000; ++i) {
    const std::vector<std::uint8_t> one = request.encode();
    burst.insert(burst.end(), one.begin(), one.end());
  }
  ASSERT_EQ(sendTicking(*staller.tcp, burst), burst.size());
  for (int i = 0; i < 5; ++i) tick();

  const auto heard = [&](int type) {
    return std::find(bert.heardTypes.begin(), bert.heardTypes.end(), type) != bert.heardTypes.end();
  };
  const DWORD said = GetTickCount();
  hostSays(L"geheim7");
  EXPECT_TRUE(tickUntil([&] { return heard(StringDatenPaket::kUserType); })) << "the chat never reached Bert";
  EXPECT_LT(GetTickCount() - said, 1000u);
  ASSERT_TRUE(click(kHostStartButton, *lan));
  EXPECT_TRUE(tickUntil([&] { return heard(StartAuswahlDatenpaket::kUserType); })) << "the start never reached Bert";
  const DWORD after = GetTickCount();
  while (GetTickCount() - after < 200) tick();
  std::vector<std::wstring> silentHeard;
  silent.receiveNow();
  while (auto p = silent.nextPaket()) silentHeard.push_back(p->describe());
  ASSERT_EQ(silentHeard.size(), 1u) << testing::PrintToString(silentHeard);
  EXPECT_EQ(silentHeard[0].rfind(L"MySyncDatenPaket: STYP_PLAYER_ID", 0), 0u) << partNarrow(silentHeard[0]);
}

// A joined client floods the host with a million game packets that are not
// its to send: the game's and the socket's logs grow by kilobytes, with a
// line a second that counts them.
TEST_F(LanPart, AMillionGamePacketsFromAClientAddKilobytesToTheLogs) {
  testsupport::TempDir logs;
  ASSERT_TRUE(gameLog().open(logs.winPath() + L"Tolvo.log"));
  testsupport::ModuleLogCapture socketLog(Trov::LogModule::Socket);
  hostFor({});
  if (HasFatalFailure()) return;
  RawClient flood;
  joinRaw(flood, L"Flut");
  if (HasFatalFailure()) return;
  StartDatenpaket start;
  start.setSenderGUID(flood.guid);
  const std::vector<std::uint8_t> one = start.encode();
  std::vector<std::uint8_t> all;
  all.reserve(one.size() * 1000000);
  for (int i = 0; i < 1000000; ++i) all.insert(all.end(), one.begin(), one.end());
  ASSERT_EQ(sendTicking(*flood.tcp, all), all.size());
  const DWORD sent = GetTickCount();
  while (GetTickCount() - sent < 1500) tick();
  gameLog().flushFile();
  Trov::flushPendingLogs();
  const std::string gameLines = logs.read("Tolvo.log");
  EXPECT_LT(gameLines.size() + socketLog.text().size(), 1024u * 1024u);
  EXPECT_NE(gameLines.find("game packets from Flut in the last second"), std::string::npos);
  EXPECT_TRUE(showsRow(kClientPanel, L"Flut"));
}

}  // namespace
