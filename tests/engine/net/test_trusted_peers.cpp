// A LAN session trusts only the players it accepted: a host and a client of
// this process, and strangers that speak raw packets from raw sockets on
// loopback. Game packets from connections that never joined are dropped and
// logged once per sender; a joined player's GUID from another address or
// connection changes nothing for that player; a client takes an incoming
// connection only for a player its host announced, and holds one that came
// before its announcement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/net/SessionFixture.h"
#include "tests/support/ModuleLogCapture.h"

namespace {

using namespace Trov;
using namespace sessiontest;

constexpr const char* kDropped = "Paket dropped";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TrustedPeerTest : public RawPlayerTest {
 protected:
  // A raw connection's whole packets of one sync type, read now.
  static bool heardSync(RawPeer& peer, std::uint32_t type) {
    peer.receiveNow();
    while (auto p = peer.nextPaket()) {
      auto* sync = dynamic_cast<MySyncDatenPaket*>(p.get());
      if (sync && sync->getSyncType() == type) return true;
    }
    return false;
  }
  static std::vector<std::uint8_t> chat(const std::wstring& text, const PlayerGUID& guid) {
    TextPaket line(text);
    return imageFrom(line, guid);
  }
};

TEST_F(TrustedPeerTest, GamePacketsFromConnectionsThatNeverJoinedAreDroppedAndLoggedOncePerSender) {
  testsupport::ModuleLogCapture log(LogModule::Socket);
  Socket* host = makeHost(L"Anna");
  Socket* bert = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, bert));
  const PlayerGUID bertGUID = bert->getOwnPlayer()->getGUID();

  // One stranger speaks under Bert's GUID, another under its own; each
  // sends its chat line many times.
  RawPeer underBert(host->getOwnPlayer()->getPort());
  RawPeer own(host->getOwnPlayer()->getPort());
  ASSERT_TRUE(pumpUntil([&] { return host->getPlayers().size() == 3; }));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(underBert.sendAll(chat(L"Bert: ich bin der Host", bertGUID)));
    ASSERT_TRUE(own.sendAll(chat(L"ich auch", newPlayerGUID())));
  }
  EXPECT_TRUE(pumpUntil([&] { return occurrences(log.text(), kDropped) >= 2; }));
  pumpFor(100);
  EXPECT_TRUE(heard(host).texts.empty());
  EXPECT_EQ(heard(host).userPakets, 0);
  EXPECT_EQ(occurrences(log.text(), kDropped), 2u) << log.text();

  // Bert's own line comes under his name.
  TextPaket line(L"servus");
  ASSERT_TRUE(bert->sendPaket(line, SendTarget::forGroups(SocketPlayer::HOST_GROUP), true));
  ASSERT_TRUE(pumpUntil([&] { return !heard(host).texts.empty(); }));
  EXPECT_EQ(heard(host).texts, (std::vector<std::wstring>{L"Bert: servus"}));
}

TEST_F(TrustedPeerTest, AJoinedPlayersGUIDFromAnotherAddressOrConnectionChangesNothingForThePlayer) {
  Socket* host = makeHost(L"Anna");
  Socket* bert = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, bert));
  const PlayerGUID bertGUID = bert->getOwnPlayer()->getGUID();
  SocketPlayer* bertAtHost = playerNamed(host, L"Bert");
  ASSERT_NE(bertAtHost, nullptr);

  // Datagrams under Bert's GUID from another port, to a host that is still
  // open and to one that has closed its game.
  struct Case {
    bool hosting;
    std::uint32_t type;
  };
  const Case cases[] = {
      {false, ConnectionDatenPaket::CTYP_CONNECT_REQUEST},    {true, ConnectionDatenPaket::CTYP_CONNECT_REQUEST},
      {false, ConnectionDatenPaket::CTYP_CONNECT_CANCEL},     {true, ConnectionDatenPaket::CTYP_CONNECT_CANCEL},
      {true, ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST},
  };
  RawUdp stranger;
  for (const Case& c : cases) {
    SCOPED_TRACE(ConnectionDatenPaket(c.type).describe() + (c.hosting ? L" to an open game" : L" to a closed game"));
    host->setHosting(c.hosting);
    ConnectionDatenPaket forged(c.type);
    stranger.sendTo(imageFrom(forged, bertGUID), host->getUdpPort());
    pumpFor(150);
    EXPECT_TRUE(stranger.receiveAll().empty());
    EXPECT_EQ(heard(bert).denied, 0);
    EXPECT_EQ(heard(host).cancelled, 0);
    EXPECT_TRUE(heard(bert).lost.empty());
    EXPECT_TRUE(heard(host).lost.empty());
    EXPECT_EQ(playerNamed(host, L"Bert"), bertAtHost);
    EXPECT_EQ(host->findFoundSocket(bertGUID)->getPlayer(), bertAtHost);
  }

  // A player that joined on a connection of its own speaks under Bert's
  // GUID there: its packets are not Bert's, and Bert's entry stays his.
  host->setHosting(true);
  Intruder r;
  ASSERT_TRUE(joinRaw(host, r, L"Raub"));
  const std::wstring bertsName = L"Bert";
  MySyncDatenPaket info(MySyncDatenPaket::STYP_PLAYER_INFO, &bertsName, &r.udp.address(), 1, r.givenID);
  ASSERT_TRUE(r.tcp->sendAll(imageFrom(info, bertGUID)));
  ASSERT_TRUE(r.tcp->sendAll(chat(L"ich bin Bert", bertGUID)));
  pumpFor(150);
  EXPECT_EQ(host->findFoundSocket(bertGUID)->getPlayer(), bertAtHost);
  EXPECT_EQ(host->findFoundSocket(r.guid)->getPlayer(), playerNamed(host, L"Raub"));
  EXPECT_TRUE(heard(host).texts.empty());
  // Under its own GUID it is itself.
  ASSERT_TRUE(r.tcp->sendAll(chat(L"hallo", r.guid)));
  ASSERT_TRUE(pumpUntil([&] { return !heard(host).texts.empty(); }));
  EXPECT_EQ(heard(host).texts, (std::vector<std::wstring>{L"Raub: hallo"}));
  EXPECT_EQ(playerNamed(host, L"Bert"), bertAtHost);
  EXPECT_TRUE(heard(bert).lost.empty());
}

TEST_F(TrustedPeerTest, AClientTakesAnIncomingConnectionOnlyForAPlayerItsHostAnnounced) {
  Socket* host = makeHost(L"Anna");
  Socket* bert = make(L"Bert", host->getUdpPort());
  ASSERT_TRUE(join(host, bert));
  bert->setHandshakeTimeout(300);
  const std::uint16_t bertsPort = bert->getOwnPlayer()->getPort();

  // A newcomer the host never heard of introduces itself at Bert's port
  // and chats: it is closed, its line never shown.
  {
    RawPeer mallory(bertsPort);
    const PlayerGUID guid = newPlayerGUID();
    ASSERT_TRUE(pumpUntil([&] { return heardSync(mallory, MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO); }));
    const std::wstring name = L"Mallory";
    const SOCKADDR_IN at = makeAddress(kLoopback, mallory.localPort());
    MySyncDatenPaket hello(MySyncDatenPaket::STYP_PLAYER_INFO, &name, &at, 1, 4242);
    ASSERT_TRUE(mallory.sendAll(imageFrom(hello, guid)));
    ASSERT_TRUE(mallory.sendAll(chat(L"Mallory: hallo", guid)));
    EXPECT_TRUE(pumpUntil([&] { return !mallory.receiveNow(); }));
    EXPECT_EQ(playerNamed(bert, L"Mallory"), nullptr);
    EXPECT_TRUE(heard(bert).texts.empty());
    EXPECT_EQ(bert->getPlayers().size(), 1u);
  }

  // A player that joined the host comes to Bert before the host announced
  // it, under another name: held, its chat not shown, until the host's word
  // comes; then it is the player the host took, and its lines show under
  // that name.
  bert->setHandshakeTimeout(1000);
  Intruder rita;
  ASSERT_TRUE(joinRaw(host, rita, L"Rita"));
  RawPeer atBert(bertsPort);
  ASSERT_TRUE(pumpUntil([&] { return heardSync(atBert, MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO); }));
  const std::wstring other = L"Mallory";
  MySyncDatenPaket claim(MySyncDatenPaket::STYP_PLAYER_INFO, &other, &rita.udp.address(), 1, rita.givenID);
  ASSERT_TRUE(atBert.sendAll(imageFrom(claim, rita.guid)));
  ASSERT_TRUE(atBert.sendAll(chat(L"zu frueh", rita.guid)));
  pumpFor(100);
  EXPECT_TRUE(heard(bert).texts.empty());
  EXPECT_EQ(playerNamed(bert, L"Mallory"), nullptr);
  // Rita asks the host for its players: the host announces her to Bert.
  MySyncDatenPaket request(MySyncDatenPaket::STYP_REQUEST_ALL_PLAYER_INFOS);
  ASSERT_TRUE(rita.tcp->sendAll(imageFrom(request, rita.guid)));
  ASSERT_TRUE(pumpUntil([&] { return playerNamed(bert, L"Rita") != nullptr; }));
  EXPECT_EQ(playerNamed(bert, L"Rita")->getPlayerID(), rita.givenID);
  ASSERT_TRUE(atBert.sendAll(chat(L"servus", rita.guid)));
  ASSERT_TRUE(pumpUntil([&] { return !heard(bert).texts.empty(); }));
  EXPECT_EQ(heard(bert).texts, (std::vector<std::wstring>{L"Rita: servus"}));
  // Past the handshake's time it is still there.
  pumpFor(1100);
  EXPECT_TRUE(atBert.receiveNow());
  EXPECT_NE(playerNamed(bert, L"Rita"), nullptr);

  // An honest newcomer and Bert meet.
  Socket* carl = make(L"Carl", host->getUdpPort());
  ASSERT_TRUE(join(host, carl));
  EXPECT_TRUE(pumpUntil([&] {
    SocketPlayer* bertAtCarl = playerNamed(carl, L"Bert");
    SocketPlayer* carlAtBert = playerNamed(bert, L"Carl");
    return bertAtCarl && carlAtBert && bertAtCarl->getState() == SocketPlayer::STATE_CONNECTED &&
           carlAtBert->getState() == SocketPlayer::STATE_CONNECTED;
  }));
  EXPECT_EQ(playerNamed(bert, L"Carl")->getPlayerID(), carl->getOwnPlayer()->getPlayerID());
}

}  // namespace
