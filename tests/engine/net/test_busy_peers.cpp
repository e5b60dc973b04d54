// LAN sessions with peers that do not play along, on loopback, the sockets'
// clock going with the real one except where a test jumps it on: a player
// that asks for far more than it reads and then stops reading, connections
// that never say who they are, requests for a player's info in bursts, and
// floods of packets. The other players hear the game in time, the quiet
// connections hear nothing of it, answers come a few times a second, and
// the socket's logs stay small.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "tests/engine/net/SessionFixture.h"
#include "tests/support/ModuleLogCapture.h"

namespace {

using namespace Trov;
using namespace sessiontest;

constexpr std::uint32_t kEveryone = 0xFFFFFFFFu;

class BusyPeerTest : public RawPlayerTest {
 protected:
  void SetUp() override {
    RawPlayerTest::SetUp();
    everyPump = [this] {
      const auto now = std::chrono::steady_clock::now();
      clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_last).count());
      m_last = now;
    };
  }
  void TearDown() override {
    everyPump = nullptr;
    RawPlayerTest::TearDown();
  }

  // Sends the bytes from a peer that does not wait for the host: as much
  // as the system takes, a pass of the main loop, and again.
  bool sendPumping(SOCKET from, const std::vector<std::uint8_t>& bytes) {
    u_long on = 1;
    ioctlsocket(from, FIONBIO, &on);
    std::size_t done = 0;
    for (int passes = 0; done < bytes.size() && passes < 200000; ++passes) {
      const int n = send(from, reinterpret_cast<const char*>(bytes.data() + done),
                         static_cast<int>(std::min<std::size_t>(bytes.size() - done, 1 << 20)), 0);
      if (n > 0) done += static_cast<std::size_t>(n);
      if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return false;
      pumpOnce();
    }
    return done == bytes.size();
  }
  static std::vector<std::uint8_t> repeated(BaseDatenpaket& paket, const PlayerGUID& guid, std::size_t times) {
    const std::vector<std::uint8_t> one = imageFrom(paket, guid);
    std::vector<std::uint8_t> all;
    all.reserve(one.size() * times);
    for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
  }

  win32::ManualClock clock{1000LL * win32::kTicksPerMillisecond};

 private:
  std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

TEST_F(BusyPeerTest, APlayerThatStopsReadingDelaysNoOtherAndIsDroppedWhenItsQueueStaysFull) {
  Socket* host = makeHost(L"Host");
  Socket* b = make(L"B", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  // It reads little even while it reads.
  Intruder staller;
  staller.receiveBuffer = 4096;
  ASSERT_TRUE(joinRaw(host, staller, L"Staller"));

  // Thousands of requests for the host's info in one burst; from then on
  // the staller reads nothing.
  MySyncDatenPaket request(MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO);
  ASSERT_TRUE(sendPumping(staller.tcp->handle(), repeated(request, staller.guid, 3000)));
  pumpFor(50);

  // The host's chat reaches B within a second of the host's clock.
  std::vector<std::wstring> expected;
  std::vector<DWORD> sentAt;
  DWORD worstDelay = 0;
  std::size_t seen = 0;
  auto watchB = [&] {
    const std::vector<std::wstring>& texts = heard(b).texts;
    for (; seen < texts.size() && seen < sentAt.size(); ++seen)
      worstDelay = std::max(worstDelay, GetTickCount() - sentAt[seen]);
  };
  bool refused = false;
  auto say = [&](const std::wstring& text) {
    TextPaket line(text);
    // False once a player's queue is full: the staller's.
    refused = !host->sendPaket(line, SendTarget::forGroups(kEveryone), true) || refused;
    expected.push_back(L"Host: " + text);
    sentAt.push_back(GetTickCount());
  };
  say(L"eins");
  ASSERT_TRUE(pumpUntil([&] {
    watchB();
    return seen == 1;
  })) << "the host's chat never reached B while the staller stayed";
  EXPECT_LT(worstDelay, 1000u);

  // The host goes on talking (a few megabytes) until the staller's queue
  // is full; B hears every line in time and in order.
  for (int pass = 0; pass < 150; ++pass) {
    for (int i = 0; i < 20; ++i) say(L"Zeile " + std::to_wstring(pass * 20 + i));
    pumpOnce();
    watchB();
  }
  ASSERT_TRUE(pumpUntil([&] {
    watchB();
    return seen == expected.size();
  }));
  EXPECT_EQ(heard(b).texts, expected);
  EXPECT_LT(worstDelay, 1000u);
  RecordProperty("worst_delay_ms", static_cast<int>(worstDelay));
  ASSERT_TRUE(refused) << "the staller's queue never filled";
  // Over its bound for less than the connection time-out: still there;
  // past it: dropped as lost, and the game goes on.
  clock.advanceMilliseconds(Socket::kDefaultConnectionTimeout - 500);
  pumpFor(50);
  EXPECT_TRUE(heard(host).lost.empty());
  EXPECT_NE(playerNamed(host, L"Staller"), nullptr);
  clock.advanceMilliseconds(600);
  ASSERT_TRUE(pumpUntil([&] { return !heard(host).lost.empty(); }));
  EXPECT_EQ(heard(host).lost, (std::vector<std::wstring>{L"Staller"}));
  EXPECT_EQ(host->getReliableQueueSize(), 0u);
  say(L"danach");
  ASSERT_TRUE(pumpUntil([&] {
    watchB();
    return seen == expected.size();
  }));
  EXPECT_EQ(heard(b).texts.back(), L"Host: danach");
  EXPECT_TRUE(meshOf({host, b}));
}

// A connection that never identifies itself, at the host's port or at a
// client's: it hears what the handshake says to it alone, nothing sent to
// the players (chat, game packets, a player's new name), whatever its group.
struct SilentCase {
  const char* name;
  bool atClient;
  std::uint32_t firstSync;
};
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }
class SilentConnectionTest : public BusyPeerTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentConnectionTest, HearsOnlyTheHandshakeAddressedToIt) {
  Socket* host = makeHost(L"Host");
  Socket* b = make(L"B", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  Socket* target = GetParam().atClient ? b : host;
  Socket* other = GetParam().atClient ? host : b;
  RawPeer silent(target->getOwnPlayer()->getPort());
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(pumpUntil([&] { return target->getPlayers().size() == 2; }));

  TextPaket line(L"geheim7");
  PingPaket ping;
  EXPECT_TRUE(target->sendPaket(line, SendTarget::forGroups(kEveryone), true));
  EXPECT_TRUE(target->sendPaket(ping, SendTarget::forGroups(SocketPlayer::kDefaultGroups), true));
  target->getOwnPlayer()->setName(L"Neuer Name");
  ASSERT_TRUE(pumpUntil([&] { return heard(other).userPakets == 2 && playerNamed(other, L"Neuer Name"); }));

  // Until the handshake's time runs out and the connection closes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> heardBySilent;
  pumpFor(100);
  clock.advanceMilliseconds(Socket::kDefaultHandshakeTimeout);
  EXPECT_TRUE(pumpUntil(
      [&] {
        const bool open = silent.receiveNow();
        while (auto p = silent.nextPaket()) {
          const auto* sync = dynamic_cast<MySyncDatenPaket*>(p.get());
          heardBySilent.emplace_back(p->getPaketClass(), sync != nullptr ? sync->getSyncType() : 0);
        }
        return !open;
      },
      30000));
  EXPECT_EQ(heardBySilent,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{BaseDatenpaket::CLASS_SYNC, GetParam().firstSync}}));
  EXPECT_TRUE(meshOf({host, b}));
}

INSTANTIATE_TEST_SUITE_P(Socket, SilentConnectionTest,
                         ::testing::Values(SilentCase{"at_the_host", false, MySyncDatenPaket::STYP_PLAYER_ID},
                                           SilentCase{"at_a_client", true, MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// A host that leaves hands its game (with its join password) to the first
// player in it, never to a connection it has not accepted that came before.
TEST_F(BusyPeerTest, AHostThatLeavesHandsTheGameToAPlayerNotToAConnectionItNeverAccepted) {
  Socket* host = makeHost(L"Host", -1, L"geheim");
  RawPeer silent(host->getOwnPlayer()->getPort());
  ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
  Socket* b = make(L"B", host->getUdpPort());
  ASSERT_TRUE(join(host, b, L"geheim"));
  host->disconnect(false);
  ASSERT_TRUE(pumpUntil([&] { return !heard(b).newServer.empty(); }));
  EXPECT_EQ(heard(b).newServer, L"B");
  EXPECT_TRUE(heard(b).ownServer);
  EXPECT_TRUE(b->hasJoinPassword());
  std::vector<std::uint32_t> heardBySilent;
  pumpUntil([&] {
    const bool open = silent.receiveNow();
    while (auto p = silent.nextPaket())
      if (const auto* sync = dynamic_cast<MySyncDatenPaket*>(p.get())) heardBySilent.push_back(sync->getSyncType());
    return !open;
  });
  EXPECT_EQ(heardBySilent, std::vector<std::uint32_t>{MySyncDatenPaket::STYP_PLAYER_ID});
}

TEST_F(BusyPeerTest, APlayersInfoIsGivenAFewTimesASecondPerConnection) {
  Socket* host = makeHost(L"Host");
  Intruder asker;
  ASSERT_TRUE(joinRaw(host, asker, L"Frager"));
  MySyncDatenPaket request(MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO);
  int answers = 0;
  auto countAnswers = [&] {
    asker.tcp->receiveNow();
    while (auto p = asker.tcp->nextPaket()) {
      const auto* sync = dynamic_cast<MySyncDatenPaket*>(p.get());
      if (sync != nullptr && sync->getSyncType() == MySyncDatenPaket::STYP_PLAYER_INFO) ++answers;
    }
  };
  // A hundred requests at once, twice a second apart: the burst each time.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(asker.tcp->sendAll(repeated(request, asker.guid, 100)));
    EXPECT_TRUE(pumpUntil([&] {
      countAnswers();
      return answers >= round * SocketPlayer::kAnswerBurst;
    }));
    pumpFor(200);
    countAnswers();
    EXPECT_EQ(answers, round * SocketPlayer::kAnswerBurst);
    clock.advanceMilliseconds(SocketPlayer::kAnswerBurst * SocketPlayer::kAnswerInterval);
  }
  EXPECT_NE(playerNamed(host, L"Frager"), nullptr);
}

// A million packets (by datagram a quarter of that: the system drops what
// the host does not read in time) grow the socket's logs by kilobytes:
// lines for the first of them, then one line a second with their number.
enum class Flood { StrangerOnAConnection, PlayerOnItsConnection, JunkDatagrams, SearchDatagrams };
struct FloodCase {
  const char* name;
  Flood kind;
  std::size_t packets;
};
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }
class FloodTest : public BusyPeerTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, AddsKilobytesToTheLogs) {
  testsupport::ModuleLogCapture socketLog(LogModule::Socket);
  testsupport::ModuleLogCapture playerLog(LogModule::SocketPlayer);
  Socket* host = makeHost(L"Host");
  const FloodCase& c = GetParam();
  PingPaket ping;
  const PlayerGUID guid = newPlayerGUID();
  // The peers stay until the summaries are written.
  std::unique_ptr<RawPeer> stranger;
  Intruder player;
  switch (c.kind) {
    case Flood::StrangerOnAConnection: {
      stranger = std::make_unique<RawPeer>(host->getOwnPlayer()->getPort());
      ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
      ASSERT_TRUE(sendPumping(stranger->handle(), repeated(ping, guid, c.packets)));
      pumpFor(100);
      EXPECT_EQ(host->getDroppedPaketCount(), c.packets);
      break;
    }
    case Flood::PlayerOnItsConnection: {
      ASSERT_TRUE(joinRaw(host, player, L"Flut"));
      ASSERT_TRUE(sendPumping(player.tcp->handle(), repeated(ping, player.guid, c.packets)));
      ASSERT_TRUE(pumpUntil([&] { return heard(host).userPakets == static_cast<int>(c.packets); }, 20000));
      break;
    }
    case Flood::JunkDatagrams:
    case Flood::SearchDatagrams: {
      RawUdp sender;
      ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
      const std::vector<std::uint8_t> junk(32, 0x5A);
      for (std::size_t i = 0; i < c.packets; ++i) {
        sender.sendTo(c.kind == Flood::JunkDatagrams ? junk : imageFrom(search, newPlayerGUID()), host->getUdpPort());
        if (i % 128 == 127) pumpOnce();
      }
      break;
    }
  }
  // The summaries of the last second come.
  pumpFor(1500);
  const std::size_t bytes = socketLog.text().size() + playerLog.text().size();
  EXPECT_LT(bytes, 1024u * 1024u);
  EXPECT_TRUE(socketLog.contains(" in the last second"));
  RecordProperty("log_bytes", static_cast<int>(bytes));
}

INSTANTIATE_TEST_SUITE_P(Socket, FloodTest,
                         ::testing::Values(FloodCase{"stranger_on_a_connection", Flood::StrangerOnAConnection, 1000000},
                                           FloodCase{"player_on_its_connection", Flood::PlayerOnItsConnection, 1000000},
                                           FloodCase{"junk_datagrams", Flood::JunkDatagrams, 250000},
                                           FloodCase{"search_datagrams", Flood::SearchDatagrams, 250000}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

}  // namespace
