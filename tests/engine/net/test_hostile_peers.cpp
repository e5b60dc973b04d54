// LAN sessions against peers of our own that speak raw UDP and TCP on
// loopback: player IDs stay unique, entries stay with their owners, slots and
// found entries free up, handshake packets are answered only where they may
// be, info replies are limited, a name that looks like another's (invisible
// characters, case, look-alike letters) or like a tagged name is taken, a
// name longer than a player or a host types it is refused (and the client
// told so), and an honest peer still joins.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/net/PaketWire.h"
#include "tests/engine/net/SessionFixture.h"

namespace {

using namespace Trov;
using namespace sessiontest;

class HostilePeerTest : public RawPlayerTest {
 protected:
  static std::vector<std::uint32_t> allIDs(Socket* s) {
    std::vector<std::uint32_t> ids{s->getOwnPlayer()->getPlayerID()};
    for (SocketPlayer* p : s->getPlayers()) ids.push_back(p->getPlayerID());
    return ids;
  }
  static bool unique(const std::vector<std::uint32_t>& ids) {
    return std::set<std::uint32_t>(ids.begin(), ids.end()).size() == ids.size();
  }
};

TEST_F(HostilePeerTest, AJoinedPeerChangesOnlyItsOwnEntry) {
  Socket* host = makeHost(L"Host");
  const std::uint16_t udp = host->getUdpPort();
  Socket* b = make(L"B", udp);
  ASSERT_TRUE(join(host, b));
  const std::uint32_t bID = b->getOwnPlayer()->getPlayerID();

  // The intruder joins claiming the highest ID and another machine's address.
  Intruder r;
  ASSERT_TRUE(askToJoin(host, r));
  ASSERT_TRUE(connectFor(host, r));
  const SOCKADDR_IN elsewhere = makeAddress(0x7F010203, 9);
  say(r, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, L"Raub", elsewhere, 0xFFFFFFFFu);
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(host, L"Raub") != nullptr; }));
  SocketPlayer* raub = playerNamed(host, L"Raub");
  EXPECT_EQ(raub->getPlayerID(), r.givenID);
  EXPECT_EQ(ntohl(raub->getAddress().sin_addr.S_un.S_addr), kLoopback);
  EXPECT_EQ(raub->getPort(), 9);

  // It then takes B's name and ID, the host's name, and the highest ID again;
  // a free name is its to take.
  say(r, MySyncDatenPaket::STYP_PLAYER_INFO, L"B", elsewhere, bID);
  say(r, MySyncDatenPaket::STYP_PLAYER_INFO, L"Host", elsewhere, 0xFFFFFFFFu);
  say(r, MySyncDatenPaket::STYP_PLAYER_INFO, L"Rauber", elsewhere, 0xFFFFFFFFu);
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(host, L"Rauber") != nullptr; }));
  EXPECT_EQ(raub->getPlayerID(), r.givenID);
  EXPECT_EQ(host->findPlayersByName(L"B").size(), 1u);
  EXPECT_EQ(playerNamed(host, L"B")->getPlayerID(), bID);
  EXPECT_EQ(host->getOwnPlayer()->getName(), L"Host");
  EXPECT_EQ(ntohl(raub->getAddress().sin_addr.S_un.S_addr), kLoopback);

  // Joins the host did not accept, or under a name in use, are refused.
  Intruder sneak;
  ASSERT_TRUE(connectFor(host, sneak));
  say(sneak, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, L"Sneak", sneak.udp.address(), sneak.givenID);
  EXPECT_TRUE(closedByHost(sneak));
  Intruder twin;
  ASSERT_TRUE(askToJoin(host, twin));
  ASSERT_TRUE(connectFor(host, twin));
  say(twin, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, L"B", twin.udp.address(), twin.givenID);
  EXPECT_TRUE(closedByHost(twin));

  // An honest newcomer gets an ID nobody holds, and B and it meet.
  Socket* c = make(L"C", udp);
  ASSERT_TRUE(join(host, c));
  ASSERT_TRUE(pumpUntil([&] {
    SocketPlayer* bAtC = playerNamed(c, L"B");
    return bAtC && bAtC->getState() == SocketPlayer::STATE_CONNECTED && playerNamed(b, L"C");
  }));
  EXPECT_EQ(heard(host).joined, (std::vector<std::wstring>{L"B", L"Raub", L"C"}));
  EXPECT_TRUE(unique(allIDs(host)));
  EXPECT_EQ(playerNamed(host, L"C")->getPlayerID(), c->getOwnPlayer()->getPlayerID());
  EXPECT_EQ(playerNamed(c, L"B")->getPlayerID(), bID);
  EXPECT_EQ(playerNamed(b, L"C")->getPlayerID(), c->getOwnPlayer()->getPlayerID());
  EXPECT_NE(c->getOwnPlayer()->getPlayerID(), r.givenID);
}

// Connections that say nothing: at most kHandshakeLimit of them at once (one
// more drops the oldest), and each goes when the handshake's time is over.
TEST_F(HostilePeerTest, ConnectionsThatNeverIntroduceThemselvesFreeTheirSlots) {
  Socket* host = makeHost(L"Host");
  host->setHandshakeTimeout(200);
  const std::uint16_t port = host->getOwnPlayer()->getPort();
  std::vector<std::unique_ptr<RawPeer>> silent;
  {
    // The clock stands while the handshakes' room fills.
    win32::ManualClock clock(1000LL * win32::kTicksPerMillisecond);
    for (std::size_t i = 0; i < Socket::kHandshakeLimit; ++i) {
      silent.push_back(std::make_unique<RawPeer>(port));
      ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == i + 1; }));
    }
    // One more: the oldest goes, the newest stays.
    silent.push_back(std::make_unique<RawPeer>(port));
    EXPECT_TRUE(pumpUntil([&] { return !silent.front()->receiveNow(); }));
    EXPECT_EQ(host->getPlayers().size(), Socket::kHandshakeLimit);
    EXPECT_TRUE(silent.back()->receiveNow());
    EXPECT_EQ(heard(host).lost.size(), 1u);
    clock.advanceMilliseconds(199);
    pumpOnce();
    EXPECT_EQ(host->getPlayers().size(), Socket::kHandshakeLimit);
    clock.advanceMilliseconds(1);
    pumpOnce();
    EXPECT_TRUE(host->getPlayers().empty());
    EXPECT_EQ(heard(host).lost.size(), Socket::kHandshakeLimit + 1);
  }
  for (auto& peer : silent) EXPECT_FALSE(peer->receiveNow());
  Socket* b = make(L"B", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  EXPECT_TRUE(meshOf({host, b}));
}

// A game of four players: four connections that never say who they are take
// no player's place (the host still answers searches, counts no player in
// its info and lets a player join); and while a flood of such connections
// goes on, one more each pass of the main loop, a second player searches
// and joins.
TEST_F(HostilePeerTest, IdleConnectionsNeitherFillTheGameNorKeepSearchesAndJoinsOut) {
  Socket* host = makeHost(L"Host", 4);
  const std::uint16_t udp = host->getUdpPort();
  const std::uint16_t port = host->getOwnPlayer()->getPort();
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (std::size_t i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawPeer>(port));
    ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == i + 1; }));
  }
  Socket* b = make(L"B", udp);
  ASSERT_TRUE(join(host, b));
  ASSERT_TRUE(pumpUntil([&] { return b->getFoundSockets().front()->getInfo() != nullptr; }));
  EXPECT_EQ(b->getFoundSockets().front()->getInfo()->getPlayerCount(), 0);
  for (auto& peer : idle) EXPECT_TRUE(peer->receiveNow());

  // The flood: bounded (at most 200 connections, the test's time).
  everyPump = [&] {
    if (idle.size() < 200) idle.push_back(std::make_unique<RawPeer>(port));
  };
  pumpFor(100);
  Socket* c = make(L"C", udp);
  ASSERT_TRUE(join(host, c));
  ASSERT_TRUE(pumpUntil([&] {
    SocketPlayer* bAtC = playerNamed(c, L"B");
    return bAtC && bAtC->getState() == SocketPlayer::STATE_CONNECTED && playerNamed(b, L"C");
  }));
  everyPump = nullptr;
  EXPECT_NE(playerNamed(host, L"C"), nullptr);
  std::size_t waiting = 0;
  for (SocketPlayer* p : host->getPlayers())
    if (!p->isIdentified()) ++waiting;
  EXPECT_LE(waiting, Socket::kHandshakeLimit);
  // The four first connections are long gone: the oldest go first.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(idle[i]->receiveNow());
}

// A player whose request the host accepted is still joining when twice as
// many idle connections as the bound come from another machine: they go,
// the join goes on.
TEST_F(HostilePeerTest, AJoinUnderWayOutlastsIdleConnectionsFromAnotherMachine) {
  Socket* host = makeHost(L"Host", 4);
  const std::uint16_t port = host->getOwnPlayer()->getPort();
  Intruder joining;
  ASSERT_TRUE(askToJoin(host, joining));
  ASSERT_TRUE(connectFor(host, joining));
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (std::size_t i = 0; i < 2 * Socket::kHandshakeLimit; ++i) {
    idle.push_back(std::make_unique<RawPeer>(port, 0, 0x7F000002));
    ASSERT_TRUE(idle.back()->connected());
    pumpOnce();
  }
  ASSERT_TRUE(pumpUntil([&] { return heard(host).lost.size() == Socket::kHandshakeLimit + 1; }));
  EXPECT_TRUE(joining.tcp->receiveNow());
  say(joining, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, L"Jo", joining.udp.address(), joining.givenID);
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(host, L"Jo") != nullptr; }));
  EXPECT_EQ(heard(host).joined, std::vector<std::wstring>{L"Jo"});
}

TEST_F(HostilePeerTest, FloodsOfSearchersLeaveRoomForNewPlayers) {
  Socket* host = makeHost(L"Host");
  const std::uint16_t udp = host->getUdpPort();
  // Many GUIDs from one port of another loopback address: one entry, and
  // few answers.
  RawUdp flood(0, 0x7F000002);
  int answers = 0;
  for (int i = 0; i < 400; ++i) {
    ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
    flood.sendTo(imageFrom(search, newPlayerGUID()), udp);
    if (i % 16 == 15) {
      pumpOnce();
      answers += static_cast<int>(flood.receiveAll().size());
    }
  }
  pumpFor(50);
  answers += static_cast<int>(flood.receiveAll().size());
  EXPECT_EQ(host->getFoundSockets().size(), 1u);
  EXPECT_LE(answers, 2 * Socket::kReplyBurst);
  // More senders than the list holds, each on an address of its own: the
  // entry heard from longest ago goes.
  std::vector<std::unique_ptr<RawUdp>> many;
  PlayerGUID first{};
  const int forgottenBefore = heard(host).forgotten;
  for (std::uint32_t i = 0; i < Socket::kFoundSocketLimit + 8; ++i) {
    many.push_back(std::make_unique<RawUdp>(0, 0x7F000100 + i));
    ASSERT_TRUE(many.back()->bound());
    ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
    const PlayerGUID guid = newPlayerGUID();
    if (i == 0) first = guid;
    many.back()->sendTo(imageFrom(search, guid), udp);
    ASSERT_TRUE(pumpUntil([&] { return host->findFoundSocket(guid) != nullptr; }));
  }
  EXPECT_EQ(host->getFoundSockets().size(), Socket::kFoundSocketLimit);
  EXPECT_EQ(host->findFoundSocket(first), nullptr);
  EXPECT_EQ(heard(host).forgotten - forgottenBefore, 9);
  Socket* b = make(L"B", udp);
  ASSERT_TRUE(join(host, b));
  EXPECT_TRUE(meshOf({host, b}));
}

TEST_F(HostilePeerTest, HandshakePacketsAreAnsweredOnlyByDatagramAndOnlyWhenWellFormed) {
  Socket* host = makeHost(L"Host");
  const std::uint16_t udp = host->getUdpPort();

  // By TCP: zeros read as searches, and a real search; no answer goes out
  // by datagram to the sender's port, and the connection ends.
  RawPeer peer(host->getOwnPlayer()->getPort());
  ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 1; }));
  RawUdp echo(peer.localPort());
  ASSERT_TRUE(echo.bound());
  ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  ASSERT_TRUE(peer.sendAll(imageFrom(search, newPlayerGUID())));
  ASSERT_TRUE(peer.sendAll(std::vector<std::uint8_t>(16384, 0)));
  ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().empty(); }));
  pumpFor(50);
  EXPECT_TRUE(echo.receiveAll().empty());
  EXPECT_TRUE(host->getFoundSockets().empty());

  // By datagram: what no honest peer sends goes unanswered.
  const PlayerGUID guid = newPlayerGUID();
  ConnectionDatenPaket badType(7);
  ConnectionDatenPaket ownGUID(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  ConnectionDatenPaket withPort(ConnectionDatenPaket::CTYP_SEARCH_SERVER, 1234);
  ConnectionDatenPaket withPassword(ConnectionDatenPaket::CTYP_SEARCH_SERVER, 0, L"x");
  const std::vector<std::vector<std::uint8_t>> malformed = {
      std::vector<std::uint8_t>(64, 0),  // zero GUID
      imageFrom(badType, guid),         imageFrom(ownGUID, host->getOwnPlayer()->getGUID()),
      imageFrom(withPort, guid),        imageFrom(withPassword, guid),
  };
  RawUdp sender;
  for (const auto& image : malformed) sender.sendTo(image, udp);
  pumpFor(100);
  EXPECT_TRUE(sender.receiveAll().empty());
  EXPECT_TRUE(host->getFoundSockets().empty());
  // The same sender with a well-formed search is answered.
  sender.sendTo(imageFrom(search, guid), udp);
  EXPECT_TRUE(pumpUntil([&] { return !sender.receiveAll().empty(); }));
}

TEST_F(HostilePeerTest, InfoRequestsAreAnsweredAtALimitedRate) {
  Socket* host = makeHost(L"Host");
  const std::uint16_t udp = host->getUdpPort();
  RawUdp asker;
  const PlayerGUID guid = newPlayerGUID();
  ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  asker.sendTo(imageFrom(search, guid), udp);
  ASSERT_TRUE(pumpUntil([&] { return host->findFoundSocket(guid) != nullptr; }));
  auto infoReplies = [&] {
    int count = 0;
    for (const auto& d : asker.receiveAll())
      if (d.size() == SocketInfoDatenPaket::kSize) ++count;
    return count;
  };
  ConnectionDatenPaket ask(ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST);
  const std::vector<std::uint8_t> request = imageFrom(ask, guid);
  int replies = 0;
  for (int i = 0; i < 64; ++i) {
    asker.sendTo(request, udp);
    if (i % 8 == 7) {
      pumpOnce();
      replies += infoReplies();
    }
  }
  pumpFor(50);
  replies += infoReplies();
  EXPECT_GE(replies, 1);
  EXPECT_LE(replies, Socket::kInfoAnswerBurst);
  // The allowance comes back with time.
  pumpFor(static_cast<int>(Socket::kInfoAnswerInterval) + 50);
  infoReplies();
  asker.sendTo(request, udp);
  EXPECT_TRUE(pumpUntil([&] { return infoReplies() == 1; }));
}

}  // namespace

namespace {

// A name must be one the game can show (no blank but single spaces between
// words, only characters of its font, at most the 16 characters a player
// types); one that is a player's name, the host's included, but for case or
// look-alike letters, or one that holds the marks of the tag that tells
// alike names apart, is taken: a join under either is refused, a rename to
// it keeps the old name. A name of 16 characters joins.
TEST_F(HostilePeerTest, ANameThatLooksLikeAnotherPlayersOrLikeATaggedNameIsTaken) {
  Socket* host = makeHost(L"Emil");
  Socket* b = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  Intruder renamer;
  ASSERT_TRUE(askToJoin(host, renamer));
  ASSERT_TRUE(connectFor(host, renamer));
  say(renamer, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, L"Neu ling", renamer.udp.address(), renamer.givenID);
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(host, L"Neu ling") != nullptr; }));
  SocketPlayer* neuling = playerNamed(host, L"Neu ling");
  const std::vector<std::wstring> taken = {
      L"Bert\u200B",        L"BERT",
      L" bert\r\n",         L"\u202EB\u00ADert\u202C",
      L"\uFEFFemil\u2060",  L"B\u0435rt",
      L"\u0395mil",         std::wstring(L"Anna ") + kNameTagOpen + L"ID 9" + kNameTagClose,
      L"Bert\u2800",        L"Emi\u04CF",
      L"EMI\u04C0",         L"Neu\u3164",
      L"\u115FDora",        L"Dora\uFFA0",
      L"Dora\U0001F600",    L"Dora\uE000",
      L"Dora\u0378",        L"Do  ra",
      L"Siebzehn Zeichen!", std::wstring(200, L'x')};
  for (const std::wstring& name : taken) {
    say(renamer, MySyncDatenPaket::STYP_PLAYER_INFO, name, renamer.udp.address(), renamer.givenID);
    Intruder twin;
    ASSERT_TRUE(askToJoin(host, twin));
    ASSERT_TRUE(connectFor(host, twin));
    say(twin, MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, name, twin.udp.address(), twin.givenID);
    EXPECT_TRUE(closedByHost(twin)) << testing::PrintToString(name);
    EXPECT_EQ(neuling->getName(), L"Neu ling") << testing::PrintToString(name);
    // The host answers one address a few times a second.
    pumpFor(3 * static_cast<int>(Socket::kReplyInterval));
  }
  EXPECT_EQ(names(host), (std::vector<std::wstring>{L"Bert", L"Neu ling"}));
  EXPECT_EQ(heard(host).joined, (std::vector<std::wstring>{L"Bert", L"Neu ling"}));
  Intruder longest;
  EXPECT_TRUE(joinRaw(host, longest, L"Sechzehn Zeichen"));
}

// A join refused for its name (a look-alike of a player's or of the host's,
// one longer than a player types) is told to the client as a refusal, not a
// lost connection or a denied request; its search again, from a new port
// under the same GUID, is answered with the game's info. A search under the
// GUID of a player in the game moves nothing.
TEST_F(HostilePeerTest, AJoinRefusedForItsNameIsToldAndItsSearchAgainFindsTheGame) {
  Socket* host = makeHost(L"Emil");
  Socket* bert = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, bert));
  for (const wchar_t* name : {L"B\u0435rt", L"EmiI", L"Siebzehn Zeichen!"}) {
    Socket* client = make(name, host->getUdpPort());
    ASSERT_TRUE(client->open());
    ASSERT_TRUE(client->searchServers(true));
    const auto infoCame = [&] {
      const auto& found = client->getFoundSockets();
      return found.size() == 1 && found.front()->getInfo() != nullptr && found.front()->getInfo()->getName() == L"Emil";
    };
    ASSERT_TRUE(pumpUntil(infoCame)) << testing::PrintToString(name);
    client->sendConnectRequest(*client->getFoundSockets().front(), L"");
    ASSERT_TRUE(pumpUntil([&] { return heard(client).refused == 1; })) << testing::PrintToString(name);
    EXPECT_EQ(heard(client).denied, 0);
    EXPECT_EQ(heard(client).connectedToServer, 0);
    EXPECT_TRUE(client->getPlayers().empty());
    ASSERT_TRUE(client->restartSearch(true));
    EXPECT_TRUE(pumpUntil(infoCame)) << testing::PrintToString(name);
    EXPECT_EQ(heard(client).refused, 1);
    // The host answers one address a few infos a second.
    pumpFor(static_cast<int>(Socket::kInfoAnswerBurst * Socket::kInfoAnswerInterval));
  }
  EXPECT_EQ(names(host), std::vector<std::wstring>{L"Bert"});
  // A forged search under Bert's GUID leaves his entry where it is.
  FoundSocket* bertsEntry = host->findFoundSocket(bert->getOwnPlayer()->getGUID());
  ASSERT_NE(bertsEntry, nullptr);
  const SOCKADDR_IN before = bertsEntry->getAddress();
  RawUdp forger;
  ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  forger.sendTo(imageFrom(search, bert->getOwnPlayer()->getGUID()), host->getUdpPort());
  pumpFor(200);
  EXPECT_TRUE(sameAddress(bertsEntry->getAddress(), before));
  EXPECT_EQ(heard(host).joined, std::vector<std::wstring>{L"Bert"});
}

// A host's name is its game's name, as long as a host types it (32
// characters): a game under such a name is listed and joined; the info of
// one under a longer name is dropped, so the game is listed under none.
TEST_F(HostilePeerTest, AGameIsListedUnderANameOnlyAsLongAsAHostTypesIt) {
  const std::wstring longest = L"Sechzehn Zeichen Sechzehn Zeiche";
  ASSERT_EQ(longest.size(), kGameNameLimit);
  Socket* host = makeHost(longest);
  Socket* b = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, b));
  ASSERT_TRUE(pumpUntil([&] { return b->getFoundSockets().front()->getInfo() != nullptr; }));
  EXPECT_EQ(b->getFoundSockets().front()->getInfo()->getName(), longest);
  EXPECT_NE(playerNamed(b, longest), nullptr) << "the host under its name";

  Socket* longer = makeHost(longest + L"n");
  Socket* c = make(L"Carl", longer->getUdpPort());
  ASSERT_TRUE(c->open());
  ASSERT_TRUE(c->searchServers(true));
  ASSERT_TRUE(pumpUntil([&] { return c->getDroppedPaketCount() == 1; }));
  ASSERT_EQ(c->getFoundSockets().size(), 1u);
  EXPECT_EQ(c->getFoundSockets().front()->getInfo(), nullptr);
}

}  // namespace
