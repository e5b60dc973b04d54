// LAN sessions on loopback: three sockets in this process find each other,
// join, build the full mesh, exchange game packets, rename, survive the host
// leaving and a kick; the session's edges; hostile peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/engine/net/SessionFixture.h"

namespace {

using namespace Trov;
using namespace sessiontest;

TEST_F(SocketTest, ThreePlayersJoinPlayRenameHandOverAndKick) {
  Socket* anna = makeHost(L"Anna", 3, L"pw");
  const std::uint16_t udp = anna->getUdpPort();
  ASSERT_NE(udp, 0);
  const std::uint16_t tcp = anna->getOwnPlayer()->getPort();
  ASSERT_NE(tcp, 0);
  EXPECT_TRUE(anna->getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_FALSE(anna->setTcpPort(1234));

  Socket* bert = make(L"Bert", udp);
  Socket* carl = make(L"Carl", udp);
  ASSERT_TRUE(join(anna, bert, L"pw"));
  EXPECT_EQ(heard(bert).connectedToServer, 1);
  // The host handed out the ID, and the client listens on the host's port
  // plus its ID.
  SocketPlayer* bertAtAnna = playerNamed(anna, L"Bert");
  ASSERT_NE(bertAtAnna, nullptr);
  EXPECT_EQ(bert->getOwnPlayer()->getPlayerID(), bertAtAnna->getPlayerID());
  const std::uint16_t derived = static_cast<std::uint16_t>(tcp + bert->getOwnPlayer()->getPlayerID());
  // (Only when another program holds that port does the client take a free
  // one and announce it.)
  if (bert->getOwnPlayer()->getPort() != derived) {
    EXPECT_TRUE(tcpPortTaken(derived));
  }
  EXPECT_EQ(bertAtAnna->getPort(), bert->getOwnPlayer()->getPort());
  // Automatic info: each side has the other's description.
  ASSERT_TRUE(pumpUntil([&] { return bert->getFoundSockets().front()->getInfo() != nullptr; }));
  EXPECT_EQ(bert->getFoundSockets().front()->getInfo()->getName(), L"Anna");
  EXPECT_EQ(bert->getFoundSockets().front()->getInfo()->getPlayerLimit(), 3);

  ASSERT_TRUE(join(anna, carl, L"pw"));
  ASSERT_TRUE(pumpUntil([&] { return meshOf({anna, bert, carl}); }));
  EXPECT_EQ(heard(anna).joined, (std::vector<std::wstring>{L"Bert", L"Carl"}));
  EXPECT_TRUE(playerNamed(bert, L"Anna")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_TRUE(playerNamed(carl, L"Anna")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_FALSE(playerNamed(carl, L"Bert")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_FALSE(playerNamed(anna, L"Carl")->isInGroup(SocketPlayer::HOST_GROUP));

  // Game packets: to everyone, to one player, to the host.
  TextPaket hello(L"Hallo");
  ASSERT_TRUE(anna->sendPaket(hello, SendTarget::forGroups(0xFFFFFFFFu), true));
  TextPaket direct(L"nur Bert");
  ASSERT_TRUE(carl->sendPaket(direct, SendTarget::forPlayer(playerNamed(carl, L"Bert")), true));
  PingPaket ping;
  ASSERT_TRUE(bert->sendPaket(ping, SendTarget::forGroups(SocketPlayer::HOST_GROUP), true));
  ASSERT_TRUE(pumpUntil(
      [&] { return heard(bert).texts.size() == 2 && heard(carl).texts.size() == 1 && heard(anna).userPakets == 1; }));
  EXPECT_EQ(heard(carl).texts, (std::vector<std::wstring>{L"Anna: Hallo"}));
  EXPECT_EQ(heard(bert).userPakets, 2);
  EXPECT_EQ(heard(carl).userPakets, 1);

  // A rename reaches everyone.
  carl->getOwnPlayer()->setName(L"Carla");
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(anna, L"Carla") && playerNamed(bert, L"Carla"); }));

  // The host leaves: the first player of its list (Bert) takes over.
  anna->disconnect(false);
  EXPECT_TRUE(anna->getOwnPlayer()->isLost());
  EXPECT_TRUE(anna->getPlayers().empty());
  ASSERT_TRUE(pumpUntil([&] { return bert->getPlayers().size() == 1 && carl->getPlayers().size() == 1; }));
  EXPECT_EQ(heard(bert).newServer, L"Bert");
  EXPECT_TRUE(heard(bert).ownServer);
  EXPECT_EQ(heard(carl).newServer, L"Bert");
  EXPECT_FALSE(heard(carl).ownServer);
  EXPECT_TRUE(bert->getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_TRUE(bert->isHosting());
  // The successor took the game's settings.
  EXPECT_EQ(bert->getPlayerLimit(), 3);
  EXPECT_TRUE(bert->getAutoAccept());
  EXPECT_TRUE(bert->hasJoinPassword());
  EXPECT_EQ(bert->getUdpPort(), udp);
  EXPECT_TRUE(playerNamed(carl, L"Bert")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_EQ(heard(carl).lost, (std::vector<std::wstring>{L"Anna"}));
  // Each knows the game's players as a host and a client do: Bert has Carla
  // as found (as if he had accepted her), Carla her new host.
  for (auto [s, name] : {std::pair{bert, L"Carla"}, std::pair{carl, L"Bert"}}) {
    SocketPlayer* p = playerNamed(s, name);
    ASSERT_NE(p->getFoundSocket(), nullptr);
    EXPECT_EQ(p->getFoundSocket()->getPlayer(), p);
    EXPECT_EQ(s->findFoundSocket(p->getFoundSocket()->getGUID()), p->getFoundSocket());
  }

  // The new host takes newcomers; one joins and leaves again.
  Socket* dora = make(L"Dora", udp);
  ASSERT_TRUE(join(bert, dora, L"pw"));
  ASSERT_TRUE(pumpUntil([&] { return meshOf({bert, carl, dora}); }));
  dora->disconnect(false);
  ASSERT_TRUE(pumpUntil([&] { return bert->getPlayers().size() == 1 && carl->getPlayers().size() == 1; }));
  EXPECT_EQ(heard(bert).lost.back(), L"Dora");
  EXPECT_EQ(heard(carl).lost.back(), L"Dora");

  // The new host kicks Carla: she loses Bert, then herself, and Bert loses her.
  ASSERT_TRUE(bert->kickPlayer(*playerNamed(bert, L"Carla")));
  ASSERT_TRUE(pumpUntil([&] { return bert->getPlayers().empty() && carl->getOwnPlayer()->isLost(); }));
  EXPECT_EQ(heard(carl).lost, (std::vector<std::wstring>{L"Anna", L"Dora", L"Bert", L"Carla"}));
  EXPECT_FALSE(carl->isUdpOpen());
  EXPECT_EQ(heard(bert).lost.back(), L"Carla");
}

TEST_F(SocketTest, JoinRulesPasswordAndLimit) {
  Socket* host = makeHost(L"Host", 1, L"geheim");
  const std::uint16_t udp = host->getUdpPort();
  Socket* wrong = make(L"Wrong", udp);
  ASSERT_TRUE(wrong->open());
  ASSERT_TRUE(wrong->searchServers(true));
  ASSERT_TRUE(pumpUntil([&] { return !wrong->getFoundSockets().empty(); }));
  ASSERT_TRUE(pumpUntil([&] { return wrong->getFoundSockets().front()->getInfo() != nullptr; }));
  EXPECT_TRUE(wrong->getFoundSockets().front()->getInfo()->isLocked());
  wrong->sendConnectRequest(*wrong->getFoundSockets().front(), L"falsch");
  ASSERT_TRUE(pumpUntil([&] { return heard(wrong).denied == 1; }));
  EXPECT_TRUE(wrong->getPlayers().empty());

  Socket* right = make(L"Right", udp);
  ASSERT_TRUE(join(host, right, L"geheim"));
  EXPECT_EQ(host->getPlayers().size(), 1u);

  // The limit of one is reached: searches go unanswered, requests are denied.
  Socket* late = make(L"Late", udp);
  ASSERT_TRUE(late->open());
  ASSERT_TRUE(late->searchServers(false));
  pumpFor(200);
  EXPECT_EQ(heard(late).serversFound, 0);
  wrong->sendConnectRequest(*wrong->getFoundSockets().front(), L"geheim");
  ASSERT_TRUE(pumpUntil([&] { return heard(wrong).denied == 2; }));

  // A client cannot kick.
  EXPECT_FALSE(right->kickPlayer(*right->getPlayers().front()));
  pumpFor(50);
  EXPECT_EQ(host->getPlayers().size(), 1u);
}

// A host whose connections end without its goodbye (it crashed) is followed
// by the earliest-joined player, which keeps the game under the password the
// players joined it with.
TEST_F(SocketTest, ThePlayerThatSucceedsALostHostKeepsTheGamesPassword) {
  Socket* anna = makeHost(L"Anna", 3, L"pw");
  const std::uint16_t udp = anna->getUdpPort();
  Socket* bert = make(L"Bert", udp);
  Socket* carl = make(L"Carl", udp);
  ASSERT_TRUE(join(anna, bert, L"pw"));
  ASSERT_TRUE(join(anna, carl, L"pw"));
  ASSERT_TRUE(pumpUntil([&] { return meshOf({anna, bert, carl}); }));
  for (SocketPlayer* player : anna->getPlayers())
    if (player->getSocket() != INVALID_SOCKET) shutdown(player->getSocket(), SD_BOTH);
  ASSERT_TRUE(pumpUntil([&] { return bert->getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP); }));
  EXPECT_TRUE(bert->hasJoinPassword());
}

TEST_F(SocketTest, SettingsAndLeaving) {
  Socket* s = make(L"Solo", 0);
  TextPaket text(L"x");
  // Never opened: nothing is sent or queued.
  EXPECT_FALSE(s->sendPaket(text, SendTarget::forGroups(0xFFFFFFFFu), true));
  EXPECT_EQ(s->getReliableQueueSize(), 0u);
  EXPECT_FALSE(s->searchServers(false));
  ASSERT_TRUE(s->open());
  EXPECT_FALSE(s->open());
  EXPECT_FALSE(s->setUdpPort(4000));
  EXPECT_FALSE(s->setBroadcastAddress(0xFFFFFFFFu));
  EXPECT_TRUE(s->searchServers(false));
  s->disconnect(true);
  EXPECT_TRUE(s->getOwnPlayer()->isLost());
  EXPECT_FALSE(s->isUdpOpen());
  EXPECT_TRUE(s->getPlayers().empty());
  EXPECT_EQ(s->getReliableQueueSize() + s->getUnreliableQueueSize(), 0u);
  EXPECT_FALSE(s->searchServers(false));
  EXPECT_TRUE(s->restartSearch(true));
}

TEST_F(SocketTest, PlayerIdsFollowTheProcessCounter) {
  auto* a = new SocketPlayer(L"a");
  const std::uint32_t first = a->getPlayerID();
  EXPECT_EQ(first, SocketPlayer::getPlayerIDCounter());
  a->setPlayerID(first + 7);
  auto* b = new SocketPlayer(L"b");
  EXPECT_EQ(b->getPlayerID(), first + 8);
  // A lower ID leaves the counter.
  b->setPlayerID(1);
  auto* c = new SocketPlayer(L"c");
  EXPECT_EQ(c->getPlayerID(), first + 9);
  a->release();
  b->release();
  c->release();
}

TEST_F(SocketTest, QueuedSendsKeepOrderAndDropAfterTheirDeadline) {
  win32::ManualClock clock(1000LL * win32::kTicksPerMillisecond);
  // A plain UDP receiver stands for the peer.
  SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKADDR_IN here = makeAddress(kLoopback, 0);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&here), sizeof(here)), 0);
  int length = sizeof(here);
  getsockname(receiver, reinterpret_cast<sockaddr*>(&here), &length);

  Socket* s = make(L"Sender", 0);
  s->setSendInterval(100);
  ASSERT_TRUE(s->open());
  ConnectionDatenPaket paket(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  ASSERT_TRUE(s->sendPaket(paket, SendTarget::forAddress(here), false));
  const std::uint32_t now = GetTickCount();
  // Held back by the interval: queued, one with a deadline 50 ms ahead.
  ASSERT_TRUE(s->sendPaket(paket, SendTarget::forAddress(here, now + 50), false));
  ASSERT_TRUE(s->sendPaket(paket, SendTarget::forAddress(here), false));
  EXPECT_EQ(s->getUnreliableQueueSize(), 2u);
  clock.advanceMilliseconds(60);
  s->update();
  // The first entry passed its deadline and was dropped; the second waits.
  EXPECT_EQ(s->getUnreliableQueueSize(), 1u);
  clock.advanceMilliseconds(100);
  s->update();
  EXPECT_EQ(s->getUnreliableQueueSize(), 0u);
  char buffer[128];
  int received = 0;
  u_long on = 1;
  ioctlsocket(receiver, FIONBIO, &on);
  for (int i = 0; i < 100 && received < 2; ++i) {
    if (recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr) == 64) ++received;
  }
  EXPECT_EQ(received, 2);
  closesocket(receiver);
}

TEST_F(SocketTest, FailedConnectLeavesThePlayerUnconnected) {
  Socket* host = makeHost(L"Host");
  Socket* client = make(L"Client", host->getUdpPort());
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->searchServers(false));
  ASSERT_TRUE(pumpUntil([&] { return !client->getFoundSockets().empty(); }));
  // The host stops listening but still answers with its old port.
  host->getOwnPlayer()->closeSocket();
  client->sendConnectRequest(*client->getFoundSockets().front(), L"");
  ASSERT_TRUE(pumpUntil([&] { return !heard(client).lost.empty(); }));
  EXPECT_EQ(heard(client).lost, (std::vector<std::wstring>{L"SERVER"}));
  EXPECT_TRUE(client->getPlayers().empty());
  EXPECT_EQ(client->getFoundSockets().front()->getPlayer(), nullptr);
}

// A host on a busy machine is slow to give a joining client its ID (1 s)
// and slow again to read the client's introduction (the time of the case),
// with 2 s for the client's handshake. Each step within that time: the
// client joins, though the whole join took longer. A host still silent 2 s
// after its ID: the client gives up.
struct OwnInfoSeen : public sigslot::has_slots<> {
  explicit OwnInfoSeen(Socket& s) : socket(s) { s.playerInfoChanged.connect(this, &OwnInfoSeen::onInfo); }
  void onInfo(Socket&, SocketPlayer& player) { seen = seen || &player == socket.getOwnPlayer(); }
  Socket& socket;
  bool seen = false;
};

struct SlowHostCase {
  int introductionReadAfterMs;
  bool joins;
};
void PrintTo(const SlowHostCase& c, std::ostream* os) {
  *os << "introduction read " << c.introductionReadAfterMs << " ms after the ID";
}
class SlowHostJoin : public SocketTest, public ::testing::WithParamInterface<SlowHostCase> {};

TEST_P(SlowHostJoin, EachStepOfTheHostGetsTheHandshakeTimeout) {
  win32::ManualClock clock(1000LL * win32::kTicksPerMillisecond);
  Socket* host = makeHost(L"Host");
  Socket* client = make(L"Client", host->getUdpPort());
  client->setHandshakeTimeout(2000);
  ASSERT_TRUE(client->open());
  ASSERT_TRUE(client->searchServers(false));
  // The test's clock goes on with the real one, besides the jumps below
  // (answers to one address are rate-limited, a socket sends at most once a
  // millisecond).
  auto last = std::chrono::steady_clock::now();
  const auto follow = [&] {
    const auto now = std::chrono::steady_clock::now();
    clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
    last = now;
  };
  const auto ticking = [&](const std::function<bool()>& done) {
    return pumpUntil([&] {
      follow();
      return done();
    });
  };
  ASSERT_TRUE(ticking([&] { return !client->getFoundSockets().empty(); }));
  // The host is busy from the connect request on: its accept and what the
  // client sends on the connection wait unread (its other socket events go
  // on).
  std::vector<MSG> accepts;
  std::vector<MSG> unread;
  bool holdAccept = true;
  const auto busyHostPump = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const auto socket = static_cast<SOCKET>(msg.wParam);
      const auto event = WSAGETSELECTEVENT(msg.lParam);
      const bool readFromClient =
          !host->getPlayers().empty() && socket == host->getPlayers().front()->getSocket() && event == FD_READ;
      const bool accept = holdAccept && socket == host->getOwnPlayer()->getSocket() && event == FD_ACCEPT;
      if (readFromClient) {
        unread.push_back(msg);
      } else if (accept) {
        accepts.push_back(msg);
      } else {
        dispatch(msg);
      }
    }
    manager->update();
    follow();
  };
  const auto busyUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!done() && std::chrono::steady_clock::now() < end) busyHostPump();
    return done();
  };
  OwnInfoSeen id(*client);
  client->sendConnectRequest(*client->getFoundSockets().front(), L"");
  ASSERT_TRUE(busyUntil([&] { return !client->getPlayers().empty() && !accepts.empty(); }));
  ASSERT_FALSE(id.seen);
  // The host accepts 1 s late and gives the ID then.
  clock.advanceMilliseconds(1000);
  holdAccept = false;
  for (const MSG& msg : accepts) dispatch(msg);
  accepts.clear();
  ASSERT_TRUE(busyUntil([&] { return id.seen; }));
  // The ID came late, and the host reads the introduction late too.
  clock.advanceMilliseconds(GetParam().introductionReadAfterMs);
  for (int i = 0; i < 20; ++i) busyHostPump();
  if (!GetParam().joins) {
    EXPECT_EQ(heard(client).lost, (std::vector<std::wstring>{L"SERVER"}));
    EXPECT_TRUE(client->getPlayers().empty());
    return;
  }
  EXPECT_TRUE(heard(client).lost.empty()) << "the client gave up on a host that answers";
  ASSERT_FALSE(unread.empty());
  for (const MSG& msg : unread) dispatch(msg);
  unread.clear();
  EXPECT_TRUE(ticking([&] { return playerNamed(client, L"Host") != nullptr && allConnected(client); }));
  EXPECT_TRUE(heard(client).lost.empty());
  EXPECT_EQ(heard(host).joined, (std::vector<std::wstring>{L"Client"}));
}
INSTANTIATE_TEST_SUITE_P(Socket, SlowHostJoin, ::testing::Values(SlowHostCase{1500, true}, SlowHostCase{2000, false}));

TEST_F(SocketTest, RetriesGoOnlyToThePlayersThatMissedAPacket) {
  Socket* host = makeHost(L"Host");
  Socket* b = make(L"B", host->getUdpPort());
  Socket* c = make(L"C", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  ASSERT_TRUE(join(host, c));
  ASSERT_TRUE(pumpUntil([&] { return meshOf({host, b, c}); }));
  // The host's connection to B is gone; its record stays in the list.
  playerNamed(host, L"B")->closeSocket();
  TextPaket text(L"einmal");
  ASSERT_TRUE(host->sendPaket(text, SendTarget::forGroups(0xFFFFFFFFu), true));
  // Reported as not sent: it waits for B alone.
  EXPECT_EQ(host->getReliableQueueSize(), 1u);
  ASSERT_TRUE(pumpUntil([&] { return !heard(c).texts.empty(); }));
  // Retries in the meantime reach B alone: C hears the text once.
  pumpFor(100);
  EXPECT_EQ(heard(c).texts, (std::vector<std::wstring>{L"Host: einmal"}));
  EXPECT_EQ(host->getReliableQueueSize(), 1u);
}

// ---- hostile peers -----------------------------------------------------------

TEST_F(SocketTest, ForgedHostPacketsFromAClientChangeNothing) {
  Socket* host = makeHost(L"Host");
  const std::uint16_t udp = host->getUdpPort();
  Socket* b = make(L"B", udp);
  Socket* c = make(L"C", udp);
  ASSERT_TRUE(join(host, b));
  ASSERT_TRUE(join(host, c));
  ASSERT_TRUE(pumpUntil([&] { return meshOf({host, b, c}); }));

  // B forges a kick and a hand-over to C, and claims the host group.
  MySyncDatenPaket kick(MySyncDatenPaket::STYP_KICK);
  ASSERT_TRUE(b->sendPaket(kick, SendTarget::forPlayer(playerNamed(b, L"C")), true));
  const std::wstring me = L"B";
  MySyncDatenPaket handOver(MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER, &me, nullptr, -1);
  ASSERT_TRUE(b->sendPaket(handOver, SendTarget::forPlayer(playerNamed(b, L"C")), true));
  MySyncDatenPaket claim(MySyncDatenPaket::STYP_PLAYER_INFO, &me, &b->getOwnPlayer()->getAddress(),
                         static_cast<std::int32_t>(SocketPlayer::HOST_GROUP | 1), b->getOwnPlayer()->getPlayerID());
  ASSERT_TRUE(b->sendPaket(claim, SendTarget::forGroups(0xFFFFFFFFu), true));
  MySyncDatenPaket ids(MySyncDatenPaket::STYP_PLAYER_ID, nullptr, nullptr, 99, 99);
  ASSERT_TRUE(b->sendPaket(ids, SendTarget::forPlayer(playerNamed(b, L"C")), true));
  pumpFor(300);
  EXPECT_TRUE(c->isUdpOpen());
  EXPECT_FALSE(c->getOwnPlayer()->isLost());
  EXPECT_EQ(c->getPlayers().size(), 2u);
  EXPECT_NE(c->getOwnPlayer()->getPlayerID(), 99u);
  EXPECT_TRUE(playerNamed(c, L"Host")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_FALSE(playerNamed(c, L"B")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_FALSE(playerNamed(host, L"B")->isInGroup(SocketPlayer::HOST_GROUP));
  EXPECT_TRUE(heard(c).lost.empty());
  EXPECT_TRUE(meshOf({host, b, c}));
}

TEST_F(RawPlayerTest, RawPeerWithBadStreamsIsDroppedWithoutHarm) {
  Socket* host = makeHost(L"Host");
  Socket* b = make(L"B", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  const std::uint16_t port = host->getOwnPlayer()->getPort();

  {
    // Forged kicks and hand-overs to the host: refused, then too many of them
    // end the connection.
    RawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 2; }));
    ASSERT_TRUE(peer.sendAll(syncImage(MySyncDatenPaket::STYP_KICK)));
    ASSERT_TRUE(peer.sendAll(syncImage(MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER, L"CLIENT")));
    pumpFor(100);
    EXPECT_TRUE(host->isUdpOpen());
    EXPECT_TRUE(host->getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP));
    EXPECT_EQ(host->getPlayers().size(), 2u);
    for (int i = 0; i < Socket::kViolationLimit; ++i) ASSERT_TRUE(peer.sendAll(syncImage(MySyncDatenPaket::STYP_KICK)));
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
  }
  {
    // An unknown kind: the stream cannot be cut, the connection ends.
    RawPeer peer(port);
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 2; }));
    std::vector<std::uint8_t> unknown(64, 0);
    unknown[20] = 3;
    unknown[24] = 77;
    ASSERT_TRUE(peer.sendAll(unknown));
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
    std::vector<std::uint8_t> badClass(64, 0xAB);
    RawPeer second(port);
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 2; }));
    ASSERT_TRUE(second.sendAll(badClass));
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
  }
  {
    // A flood of valid packets from a player that joined: handled in
    // bounded slices per event.
    Intruder flooder;
    ASSERT_TRUE(joinRaw(host, flooder, L"Flut"));
    RawPeer& peer = *flooder.tcp;
    std::vector<std::uint8_t> flood;
    PingPaket ping;
    const std::vector<std::uint8_t> one = imageFrom(ping, flooder.guid);
    const int count = 40000;  // a bit over 1 MB
    for (int i = 0; i < count; ++i) flood.insert(flood.end(), one.begin(), one.end());
    int maxPerMessage = 0;
    int before = heard(host).userPakets;
    bool sent = false;
    std::thread writer([&] { sent = peer.sendAll(flood); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard(host).userPakets - before < count && std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        const int at = heard(host).userPakets;
        dispatch(msg);
        maxPerMessage = std::max(maxPerMessage, heard(host).userPakets - at);
      }
      manager->update();
    }
    writer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(heard(host).userPakets - before, count);
    EXPECT_LE(maxPerMessage, static_cast<int>(Socket::kReadLimitPerEvent / 28) + 1);
  }
  // The real client is untouched.
  EXPECT_TRUE(pumpUntil([&] { return meshOf({host, b}); }));
  TextPaket text(L"still here");
  ASSERT_TRUE(host->sendPaket(text, SendTarget::forGroups(0xFFFFFFFFu), true));
  ASSERT_TRUE(pumpUntil([&] { return heard(b).texts.size() == 1; }));
}

TEST_F(SocketTest, ForgedDatagramsAreDropped) {
  Socket* host = makeHost(L"Host");
  Socket* searcher = make(L"Searcher", host->getUdpPort());
  ASSERT_TRUE(searcher->open());
  ASSERT_TRUE(searcher->searchServers(false));
  ASSERT_TRUE(pumpUntil([&] { return !searcher->getFoundSockets().empty(); }));
  // The searcher's UDP port: read from the host's found socket.
  ASSERT_TRUE(pumpUntil([&] { return !host->getFoundSockets().empty(); }));
  const SOCKADDR_IN searcherAddress = host->getFoundSockets().front()->getAddress();

  SOCKET forger = socket(AF_INET, SOCK_DGRAM, 0);
  auto sendTo = [&](const std::vector<std::uint8_t>& bytes, const SOCKADDR_IN& to) {
    sendto(forger, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  };
  // An accept nobody asked for, even with the host's GUID.
  ConnectionDatenPaket accept(ConnectionDatenPaket::CTYP_CONNECT_ACCEPT, host->getOwnPlayer()->getPort());
  accept.setSenderGUID(host->getOwnPlayer()->getGUID());
  sendTo(accept.encode(), searcherAddress);
  // Wrong sizes and unknown classes; sync packets by datagram.
  std::vector<std::uint8_t> shortImage = accept.encode();
  shortImage.pop_back();
  sendTo(shortImage, searcherAddress);
  sendTo(std::vector<std::uint8_t>(64, 0xEE), searcherAddress);
  sendTo(syncImage(MySyncDatenPaket::STYP_KICK), searcherAddress);
  sendTo(std::vector<std::uint8_t>(70000 > 65507 ? 65507 : 70000, 0), searcherAddress);
  pumpFor(200);
  EXPECT_TRUE(searcher->getPlayers().empty());
  EXPECT_TRUE(searcher->isUdpOpen());
  EXPECT_FALSE(searcher->getOwnPlayer()->isLost());
  // Still answering: a real request goes through.
  searcher->sendConnectRequest(*searcher->getFoundSockets().front(), L"");
  ASSERT_TRUE(pumpUntil([&] { return meshOf({host, searcher}); }));
  closesocket(forger);
}

}  // namespace
