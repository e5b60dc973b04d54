// What the LAN session tests share: game kinds for the sessions, a listener
// of a socket's signals, the fixture that runs sockets on loopback in this
// process, and players made of raw peers (tests/support/RawPeers.h) that
// speak bytes of their choice by TCP or UDP.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/PaketDecoder.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "platform/win32/clock.h"
#include "platform/win32/messages.h"
#include "tests/support/RawPeers.h"
#include "tests/support/SocketMessages.h"

namespace sessiontest {

using namespace Trov;

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kLoopbackBroadcast = 0x7FFFFFFF;

inline bool tcpPortTaken(std::uint16_t port) {
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  SOCKADDR_IN at = makeAddress(kLoopback, port);
  const bool taken = bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0;
  closesocket(probe);
  return taken;
}

// A header-only game kind and a chat-like one for the session tests.
class PingPaket : public UserDatenPaket {
 public:
  PingPaket() : UserDatenPaket(6) {}
  BaseDatenpaket* clone() const override { return new PingPaket(*this); }
  std::size_t getSize() const override { return 28; }
};

class TextPaket : public UserDatenPaket {
 public:
  TextPaket() : UserDatenPaket(1) {}
  explicit TextPaket(const std::wstring& text) : UserDatenPaket(1) { m_text.set(text); }
  BaseDatenpaket* clone() const override { return new TextPaket(*this); }
  std::size_t getSize() const override { return 2076; }
  std::wstring text() const { return m_text.get(); }

 protected:
  void writeUserFields(PaketWriter& out) const override { out.text(m_text); }
  void readUserFields(PaketReader& in) override { in.text(m_text); }

 private:
  WireText<1024> m_text;
};

// Records what a socket's signals report.
struct Listener : public sigslot::has_slots<> {
  explicit Listener(Socket& s) {
    s.userPaketReceived.connect(this, &Listener::onUser);
    s.serverFound.connect(this, &Listener::onServerFound);
    s.connectDenied.connect(this, &Listener::onDenied);
    s.joinRefused.connect(this, &Listener::onRefused);
    s.playerLost.connect(this, &Listener::onLost);
    s.serverChanged.connect(this, &Listener::onServerChanged);
    s.connectedToServer.connect(this, &Listener::onConnectedToServer);
    s.playerJoined.connect(this, &Listener::onJoined);
    s.foundSocketForgotten.connect(this, &Listener::onForgotten);
    s.connectCancelled.connect(this, &Listener::onCancelled);
  }
  void onUser(Socket&, UserDatenPaket& p, SocketPlayer& from) {
    ++userPakets;
    if (auto* t = dynamic_cast<TextPaket*>(&p)) texts.push_back(from.getName() + L": " + t->text());
  }
  void onServerFound(Socket&, FoundSocket&) { ++serversFound; }
  void onDenied(Socket&, FoundSocket&) { ++denied; }
  void onRefused(Socket&, FoundSocket&) { ++refused; }
  void onLost(Socket&, SocketPlayer& p) { lost.push_back(p.getName()); }
  void onServerChanged(Socket&, SocketPlayer& p, const bool& own) {
    newServer = p.getName();
    ownServer = own;
  }
  void onConnectedToServer(Socket&, SocketPlayer&) { ++connectedToServer; }
  void onJoined(Socket&, SocketPlayer& p) { joined.push_back(p.getName()); }
  void onForgotten(Socket&, FoundSocket&) { ++forgotten; }
  void onCancelled(Socket&, FoundSocket&) { ++cancelled; }

  int userPakets = 0;
  std::vector<std::wstring> texts;
  int serversFound = 0;
  int denied = 0;
  int refused = 0;
  std::vector<std::wstring> lost;
  std::wstring newServer;
  bool ownServer = false;
  int connectedToServer = 0;
  std::vector<std::wstring> joined;
  int forgotten = 0;
  int cancelled = 0;
};

class SocketTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UserPaketRegistry::add(6, 28, &makeUserPaket<PingPaket>));
    ASSERT_TRUE(UserPaketRegistry::add(1, 2076, &makeUserPaket<TextPaket>));
    manager = SocketManager::getInstance();
    ASSERT_TRUE(manager->startup());
    manager->connectEngine(&messages, nullptr);
    drain();
  }
  void TearDown() override {
    everyPump = nullptr;
    listeners.clear();
    for (Socket* s : sockets) {
      manager->destroySocket(s);
      s->release();
    }
    sockets.clear();
    manager->connectEngine(nullptr, nullptr);
    drain();
    UserPaketRegistry::remove(6);
    UserPaketRegistry::remove(1);
  }

  // A socket on loopback: the broadcast address is the loopback broadcast.
  Socket* make(const std::wstring& name, std::uint16_t udpPort) {
    Socket* s = manager->createSocket(name);
    EXPECT_TRUE(s->setBroadcastAddress(kLoopbackBroadcast));
    EXPECT_TRUE(s->setOwnAddress(kLoopback));
    EXPECT_TRUE(s->setUdpPort(udpPort));
    s->setSendInterval(1);
    sockets.push_back(s);
    listeners[s] = std::make_unique<Listener>(*s);
    return s;
  }
  Socket* makeHost(const std::wstring& name, std::int32_t limit = -1, const std::wstring& password = L"") {
    Socket* s = make(name, 0);
    EXPECT_TRUE(s->setTcpPort(0));
    EXPECT_TRUE(s->open());
    EXPECT_TRUE(s->createServer(limit, true, password));
    return s;
  }
  Listener& heard(Socket* s) { return *listeners[s]; }

  // Runs the main loop's part for the network: dispatches socket messages
  // and updates the sockets, until the condition holds or time runs out.
  bool pumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      pumpOnce();
      if (done()) return true;
    }
    return done();
  }
  void pumpFor(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
  }
  void pumpOnce() {
    if (everyPump) everyPump();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(msg);
    manager->update();
  }
  // Hands one window message to the sockets, as the game's window does.
  void dispatch(const MSG& msg) { testsupport::dispatchSocketMessage(messages, msg); }
  void drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Joins a client to the host (search, request, handshake, mesh).
  bool join(Socket* host, Socket* client, const std::wstring& password = L"") {
    EXPECT_TRUE(client->open());
    EXPECT_TRUE(client->searchServers(true));
    if (!pumpUntil([&] { return !client->getFoundSockets().empty(); })) return false;
    FoundSocket* found = client->getFoundSockets().front().get();
    client->sendConnectRequest(*found, password);
    (void)host;
    return pumpUntil([&] {
      return client->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING &&
             client->getPendingPlayers().empty() && allConnected(client);
    });
  }
  static bool allConnected(Socket* s) {
    for (SocketPlayer* p : s->getPlayers())
      if (p->getState() != SocketPlayer::STATE_CONNECTED) return false;
    return true;
  }
  static SocketPlayer* playerNamed(Socket* s, const std::wstring& name) {
    auto found = s->findPlayersByName(name);
    return found.empty() ? nullptr : found.front();
  }
  static std::vector<std::wstring> names(Socket* s) {
    std::vector<std::wstring> out;
    for (SocketPlayer* p : s->getPlayers()) out.push_back(p->getName());
    std::sort(out.begin(), out.end());
    return out;
  }
  bool meshOf(const std::vector<Socket*>& group) {
    for (Socket* s : group) {
      if (s->getPlayers().size() != group.size() - 1 || !allConnected(s)) return false;
      for (Socket* other : group) {
        if (other == s) continue;
        SocketPlayer* p = playerNamed(s, other->getOwnPlayer()->getName());
        if (!p || p->getPlayerID() != other->getOwnPlayer()->getPlayerID()) return false;
      }
    }
    return true;
  }

  SocketManager* manager = nullptr;
  // Runs before each pass of the main loop (a test's clock steps on).
  std::function<void()> everyPump;
  Socket::WindowMessageSignal messages;
  std::vector<Socket*> sockets;
  std::map<Socket*, std::unique_ptr<Listener>> listeners;
};

using testsupport::RawPeer;
using testsupport::RawUdp;

// A packet image with the given sender GUID.
inline std::vector<std::uint8_t> imageFrom(BaseDatenpaket& paket, const PlayerGUID& guid) {
  paket.setSenderGUID(guid);
  return paket.encode();
}

inline std::vector<std::uint8_t> syncImage(std::uint32_t type, const std::wstring& name = L"", std::int32_t value = 0) {
  MySyncDatenPaket p(type, &name, nullptr, value);
  return p.encode();
}

// Sessions with raw players: a peer that finds the host by datagram, asks
// to join, connects and then says what it likes, under a GUID of its own.
class RawPlayerTest : public SocketTest {
 protected:
  struct Intruder {
    PlayerGUID guid = newPlayerGUID();
    RawUdp udp;
    std::unique_ptr<RawPeer> tcp;
    std::uint32_t givenID = 0;
    // Its connection's receive buffer (0: the system's).
    int receiveBuffer = 0;
  };

  bool askToJoin(Socket* host, Intruder& r) {
    ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
    r.udp.sendTo(imageFrom(search, r.guid), host->getUdpPort());
    if (!pumpUntil([&] { return host->findFoundSocket(r.guid) != nullptr; })) return false;
    ConnectionDatenPaket request(ConnectionDatenPaket::CTYP_CONNECT_REQUEST);
    r.udp.sendTo(imageFrom(request, r.guid), host->getUdpPort());
    return pumpUntil([&] {
      for (const auto& d : r.udp.receiveAll()) {
        std::unique_ptr<BaseDatenpaket> p(decodePaket(d.data(), d.size()));
        auto* c = dynamic_cast<ConnectionDatenPaket*>(p.get());
        if (c && c->getConnectionType() == ConnectionDatenPaket::CTYP_CONNECT_ACCEPT) return true;
      }
      return false;
    });
  }
  // Connects to the host's TCP port and waits for the ID it gives.
  bool connectFor(Socket* host, Intruder& r) {
    r.tcp = std::make_unique<RawPeer>(host->getOwnPlayer()->getPort(), r.receiveBuffer);
    return pumpUntil([&] {
      r.tcp->receiveNow();
      while (auto p = r.tcp->nextPaket()) {
        auto* sync = dynamic_cast<MySyncDatenPaket*>(p.get());
        if (sync && sync->getSyncType() == MySyncDatenPaket::STYP_PLAYER_ID) {
          r.givenID = sync->getPlayerID();
          return true;
        }
      }
      return false;
    });
  }
  static void say(Intruder& r, std::uint32_t type, const std::wstring& name, const SOCKADDR_IN& address,
                  std::uint32_t id) {
    MySyncDatenPaket info(type, &name, &address, 1, id);
    ASSERT_TRUE(r.tcp->sendAll(imageFrom(info, r.guid)));
  }
  // The whole join of a raw player under the name; true once the host has it.
  bool joinRaw(Socket* host, Intruder& r, const std::wstring& name) {
    if (!askToJoin(host, r) || !connectFor(host, r)) return false;
    say(r, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, name, r.udp.address(), r.givenID);
    return pumpUntil([&] { return playerNamed(host, name) != nullptr; });
  }
  // Waits until the host has closed the intruder's connection.
  bool closedByHost(Intruder& r) {
    return pumpUntil([&] { return !r.tcp->receiveNow(); });
  }
};

}  // namespace sessiontest
