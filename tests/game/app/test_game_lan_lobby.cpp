// The LAN game's lobby rules with the part alone: a NetLobby on a fake game
// (no program entry), the demo's LAN screens on the null device, and the
// other player a socket of this process on loopback. A host lists a client
// only once it accepted it, a locked host refuses at once, the host's start
// reaches its clients; a client finds the host by its name, is told it
// connected and shows a chat line under its sender's name; a client that
// loses its host during the car choice is told why and goes back to the
// menu level, one that loses it while the race loads does so by itself
// with the notice; a client takes its slot from the host's line-up and
// awaits no player the line-up leaves out, and one left out itself leaves
// with the notice naming it; a host that leaves the lobby hands the game
// on: to this player, who hosts it from then on (found, joined and
// started), or to another, with whom this player stays; a host lost without
// its goodbye is succeeded the same way by the earliest to join, each player
// told (one alone searches again); every player is told when another
// leaves; the host's start waits while its lobby names two players that do
// not reach each other, until the host removes one; a host whose ports
// are taken stays closed with a notice, one whose own address setting is
// none logs it and opens; a lobby stands in the game's button router and
// hears the menu changes only while it lives.
// Players that do not play along: chat shown and logged as one printable
// line under its sender's own name, a name that looks like a taken one is
// refused (at the host and at the client that took it), a player under a
// name the host would refuse is told why (at once where it can tell itself,
// else on the host's refusal) and still finds the game by its name, a join
// whose host goes is told as a broken connection, a rename shows in
// the host's list, a client that stops reading delays no other, a connection
// not accepted hears nothing, and a flood of packets adds kilobytes to the
// logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "game/app/base/ButtonTable.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/base/MenuChangeOrder.h"
#include "platform/win32/textcodec.h"
#include "tests/game/app/LanPartFixture.h"
#include "tests/support/RawLanClient.h"

namespace {

using namespace lanpart;
using namespace GameIds;
namespace fs = std::filesystem;

TEST_F(LanPart, AHostListsAClientOnlyOnceAcceptedRefusesWhileLockedAndStartsTheChoiceForIt) {
  game->player = L"Anna";
  dynamic_cast<Trov::GUIButton*>(gui().findWindow(kServerNameButton))->getLabel()->setText(kServerName);
  lan->hostGame();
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
      << (rows(kChatPanel).empty() ? std::string("no line") : testsupport::narrow(rows(kChatPanel).front()));
  EXPECT_TRUE(lan->chatShown());
}

// The host leaves the lobby and hands the game to this player, who joined
// first: it hosts the game from then on. Its waiting room lists the client
// that stayed, and the game is still found and joined.
TEST_F(LanPart, AClientHandedTheGameHostsItWithThePlayersThatStayedAndIsFoundAndJoined) {
  OtherPlayer& host = other(kServerName, true);
  OtherPlayer& carl = other(L"Carl", false);
  joinWithCarl(host, carl, false);
  if (HasFatalFailure()) return;

  host.handOver();
  ASSERT_TRUE(tickUntil([&] { return lan->isHost() && activeMenuIs(kHostWaitClientsMenu); }))
      << testsupport::narrow(game->shownMenus.back());
  ASSERT_TRUE(tickUntil([] { return showsRow(kClientPanel, L"Carl"); }));
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Carl"});
  EXPECT_EQ(labelText(kLockHostButton), texts.getText(kLockHostText));
  EXPECT_TRUE(lan->isOpen());
  EXPECT_TRUE(lan->hasPartner());
  EXPECT_EQ(game->left, 0);
  EXPECT_TRUE(carl.socket().isUdpOpen());

  // A newcomer finds the game under its new host's name and joins.
  OtherPlayer& dora = other(L"Dora", false);
  dora.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] { return dora.askToJoin(L"Bert"); }));
  ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
  EXPECT_EQ(labelText(kClientNameButton), L"Dora");
  ASSERT_TRUE(click(kAcceptClientButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return dora.connected && showsRow(kClientPanel, L"Dora"); }));
  EXPECT_EQ(rows(kClientPanel), (std::vector<std::wstring>{L"Carl", L"Dora"}));

  // The new host starts: the car choice's start reaches both (once Dora
  // reaches Carl too).
  ASSERT_TRUE(click(kHostStartButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kModeMenu; }));
  auto heardStart = [](const OtherPlayer& p) {
    return std::find(p.heardTypes.begin(), p.heardTypes.end(), StartAuswahlDatenpaket::kUserType) != p.heardTypes.end();
  };
  ASSERT_TRUE(tickUntil([&] { return heardStart(carl) && heardStart(dora); }));
}

// The host leaves the lobby and hands the game to another client: this
// player stays in the game, connected with the new host, which starts.
TEST_F(LanPart, AClientWhoseHostHandsTheGameToAnotherStaysConnectedWithTheNewHost) {
  OtherPlayer& host = other(kServerName, true);
  OtherPlayer& carl = other(L"Carl", false);
  joinWithCarl(host, carl, true);
  if (HasFatalFailure()) return;

  host.handOver();
  ASSERT_TRUE(tickUntil([&] {
    return carl.socket().getOwnPlayer()->isInGroup(Trov::SocketPlayer::HOST_GROUP) &&
           carl.socket().getPlayers().size() == 1 &&
           labelText(kConnectedWithLabel) == texts.getText(kConnectedWithText) + L"Carl";
  })) << testsupport::narrow(labelText(kConnectedWithLabel));
  EXPECT_EQ(game->shownMenus.back(), kClientWaitStartMenu);
  EXPECT_FALSE(lan->isHost());
  EXPECT_TRUE(lan->hasPartner());
  EXPECT_EQ(game->left, 0);

  // The new host starts: the car choice begins here.
  StartAuswahlDatenpaket start;
  carl.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kCarMenu; }));
}

// The host's game ends without its goodbye (killed, crashed) while two
// players wait in its lobby: each is told, and the earliest to join (this
// player) hosts the game from then on with the other; it is still found.
bool notified(const FakeGame& game, const std::wstring& text) {
  return std::any_of(game.notices.begin(), game.notices.end(), [&](const auto& n) { return n.first == text; });
}
const std::wstring kHostUnreachable = L"Der Spielleiter ist nicht mehr erreichbar";
const std::wstring kPlayerLeft = L"Ein Mitspieler hat das Spiel verlassen.";

TEST_F(LanPart, AHostLostWithoutItsGoodbyeIsSucceededByTheEarliestJoinedPlayerWithTheNotice) {
  OtherPlayer& host = other(kServerName, true);
  OtherPlayer& carl = other(L"Carl", false);
  joinWithCarl(host, carl, false);
  if (HasFatalFailure()) return;

  host.crash();
  ASSERT_TRUE(tickUntil([&] { return lan->isHost() && activeMenuIs(kHostWaitClientsMenu); }))
      << testsupport::narrow(game->shownMenus.back());
  EXPECT_TRUE(notified(*game, kHostUnreachable));
  EXPECT_FALSE(notified(*game, kPlayerLeft));
  ASSERT_TRUE(tickUntil([] { return showsRow(kClientPanel, L"Carl"); }));
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Carl"});
  const auto bertOfCarl = carl.socket().findPlayersByName(L"Bert");
  ASSERT_EQ(bertOfCarl.size(), 1u);
  EXPECT_TRUE(bertOfCarl.front()->isInGroup(Trov::SocketPlayer::HOST_GROUP));
  EXPECT_TRUE(carl.socket().isUdpOpen());
  EXPECT_EQ(game->left, 0);

  // A newcomer finds the game under its new host's name.
  OtherPlayer& dora = other(L"Dora", false);
  dora.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] { return dora.askToJoin(L"Bert"); }));
  ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
}

// The same seen from the later player: it stays in the game with the
// earlier one as its host, told; alone with the host, it is back at the
// search, told.
TEST_F(LanPart, AClientWhoseHostIsLostWithoutItsGoodbyeIsToldAndStaysWithTheEarlierPlayerOrSearches) {
  OtherPlayer& host = other(kServerName, true);
  OtherPlayer& carl = other(L"Carl", false);
  joinWithCarl(host, carl, true);
  if (HasFatalFailure()) return;

  host.crash();
  ASSERT_TRUE(tickUntil([&] {
    return carl.socket().getOwnPlayer()->isInGroup(Trov::SocketPlayer::HOST_GROUP) &&
           labelText(kConnectedWithLabel) == texts.getText(kConnectedWithText) + L"Carl";
  })) << testsupport::narrow(labelText(kConnectedWithLabel));
  EXPECT_TRUE(notified(*game, kHostUnreachable));
  EXPECT_FALSE(notified(*game, kPlayerLeft));
  EXPECT_EQ(game->shownMenus.back(), kClientWaitStartMenu);
  EXPECT_FALSE(lan->isHost());
  EXPECT_TRUE(lan->hasPartner());

  // Carl's game ends too: this player is alone, back at the search.
  game->notices.clear();
  carl.crash();
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientSearchMenu; }));
  EXPECT_TRUE(notified(*game, kHostUnreachable));
  EXPECT_FALSE(lan->isHost());
  EXPECT_FALSE(lan->hasPartner());
  EXPECT_EQ(game->left, 0);
}

// A player leaves: every other player shows the notice, a client as the
// host does, in the lobby and in the race.
TEST_F(LanPart, AClientIsToldWhenAnotherPlayerLeavesInTheLobbyAndInTheRace) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  for (const bool racing : {false, true}) {
    game->notices.clear();
    game->menuLevel = !racing;
    OtherPlayer& carl = other(racing ? L"Dora" : L"Carl", false);
    joinOther(carl);
    if (HasFatalFailure()) return;
    awaitMeshedWithBert(carl);
    if (HasFatalFailure()) return;
    carl.leave();
    ASSERT_TRUE(tickUntil([&] { return notified(*game, kPlayerLeft); })) << (racing ? "in the race" : "in the lobby");
    EXPECT_EQ(game->notices.size(), 1u);
  }
  EXPECT_EQ(game->left, 0);
}

TEST_F(LanPart, AHostIsToldWhenAPlayerLeavesItsLobby) {
  hostFor({L"Bert", L"Carl"});
  if (HasFatalFailure()) return;
  others[1]->leave();
  ASSERT_TRUE(tickUntil([&] { return notified(*game, kPlayerLeft); }));
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Bert"});
}

// Rudi, a client of raw sockets, joins first, takes no connection from the
// others and says so (he reports the host alone); Bert joins after him. No
// rule picks one of them: the host's start waits while its lobby names the
// two, until the host removes Rudi. From then on Rudi hears nothing more of
// the game: his connection ends; the start goes on with Bert.
TEST_F(LanPart, TheHostsStartWaitsNamingTwoPlayersThatDoNotReachEachOtherUntilTheHostRemovesOne) {
  hostFor({});
  if (HasFatalFailure()) return;
  testsupport::RawLanClient rudi(lanPort(kLanUdpPortVariable), L"Rudi");
  ASSERT_TRUE(tickUntil([&] { return rudi.step(), activeMenuIs(kHostConnectClientsMenu); }));
  ASSERT_TRUE(click(kAcceptClientButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return rudi.step(), showsRow(kClientPanel, L"Rudi"); }));
  OtherPlayer& bert = other(L"Bert", false);
  bert.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] { return rudi.step(), bert.askToJoin(kServerName); }));
  ASSERT_TRUE(tickUntil([&] { return rudi.step(), activeMenuIs(kHostConnectClientsMenu); }));
  ASSERT_TRUE(click(kAcceptClientButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return rudi.step(), bert.connected && showsRow(kClientPanel, L"Bert"); }));
  const std::wstring hint = labelText(kHostHintLabel);

  // Before the press no pair is named yet (they met a moment ago); the
  // press names them at once: the host sees why its start waits.
  const std::wstring named = L"Rudi und Bert erreichen sich nicht";
  EXPECT_EQ(labelText(kHostHintLabel), hint);
  ASSERT_TRUE(click(kHostStartButton, *lan));
  EXPECT_EQ(labelText(kHostHintLabel), named) << testsupport::narrow(labelText(kHostHintLabel));
  EXPECT_TRUE(notified(*game, named));
  const DWORD waited = GetTickCount();
  while (GetTickCount() - waited < 300) rudi.step(), tick();
  auto heardChoice = [](const std::vector<int>& types) {
    return std::count(types.begin(), types.end(), StartAuswahlDatenpaket::kUserType);
  };
  EXPECT_EQ(std::count(game->shownMenus.begin(), game->shownMenus.end(), kModeMenu), 0);
  EXPECT_EQ(heardChoice(bert.heardTypes), 0);
  EXPECT_EQ(heardChoice(rudi.heard()), 0);

  // The host removes Rudi: his row chosen, then its remove button.
  for (Trov::GUIWindow* row : gui().findWindow(kClientPanel)->getChildren())
    if (textOf(row) == L"Rudi") row->clickedLeftSignal(*row);
  ASSERT_TRUE(click(kKickClientButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return rudi.step() == testsupport::RawLanClient::State::Closed; }));
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kModeMenu && heardChoice(bert.heardTypes) == 1; }));
  EXPECT_EQ(heardChoice(rudi.heard()), 0);
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Bert"});
  EXPECT_EQ(labelText(kHostHintLabel), hint);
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

// The host's line-up of a start: the players it names race in the slots it
// gives, a player it leaves out is awaited by no one, and a client left out
// itself leaves the LAN game with the notice that names it.
std::uint32_t idOf(OtherPlayer& host, const std::wstring& name) {
  for (const Trov::SocketPlayer* player : host.socket().getPlayers())
    if (player->getName() == name) return player->getPlayerID();
  return 0;
}

TEST_F(LanPart, AClientRacesInTheSlotOfTheHostsLineUpAndAwaitsNoPlayerItLeavesOut) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  // Carla joins too and connects to this client, but the host leaves her
  // out (she does not reach a third player, say).
  OtherPlayer& carla = other(L"Carla", false);
  carla.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] { return carla.askToJoin(kServerName); }));
  ASSERT_TRUE(tickUntil([&] { return carla.connected && idOf(carla, L"Bert") != 0 && idOf(host, L"Carla") != 0; }));
  // The client told the host whom it reaches.
  ASSERT_TRUE(tickUntil([&] {
    return std::count(host.heardTypes.begin(), host.heardTypes.end(), VerbindungenDatenpaket::kUserType) >= 2;
  }));

  // The host's race is being started.
  game->state = menuflow::GameState::RaceStart;
  game->loading = true;
  game->loadStatusNow = LOAD_START;
  StartAufstellungDatenpaket lineUp({{host.socket().getOwnPlayer()->getPlayerID(), 0, kServerName},
                                     {idOf(host, L"Bert"), 1, L"Bert"},
                                     {idOf(host, L"Carla"), StartAufstellungDatenpaket::kLeftOut, L"Carla"}});
  host.toAll(lineUp);
  StartParamsDatenpaket params;
  params.m_levelKind = 1;
  params.m_startSlot = 1;
  params.m_playerCount = 2;
  params.m_modusName.set(kLastUsed);
  params.m_streckeName.set(kLastUsed);
  host.toAll(params);
  LanStartChoices& start = lan->startChoices();
  ASSERT_TRUE(tickUntil([&] { return start.startParamsReceived(); }));
  game->loadStatusNow = LOAD_INIT;
  start.takeStartParams();
  EXPECT_EQ(lan->lineUp().ownSlot(), 1);
  EXPECT_EQ(lan->lineUp().racePlayers(), 2);
  start.sendOwn(L"DemoAuto");
  game->loadStatusNow = LOAD_POST_INIT;
  // Carla's choice of the slot she would have had counts for nothing.
  CarAuswahlDatenpaket hers;
  hers.m_carName.set(L"DemoAuto");
  hers.m_startSlot = 1;
  carla.toAll(hers);
  // The host's choice names another driver: the slot races under the
  // host's name all the same.
  CarAuswahlDatenpaket hostsChoice;
  hostsChoice.m_carName.set(L"DemoAuto");
  hostsChoice.m_playerName.set(L"Bert");
  hostsChoice.m_thirdText.set(L"Server");
  hostsChoice.m_startSlot = 0;
  host.toAll(hostsChoice);
  ASSERT_TRUE(tickUntil([&] { return start.complete(); }));
  EXPECT_TRUE(lan->lineUp().findEmptySlots().empty());
  ASSERT_EQ(lan->lineUp().choices().size(), 2u);
  EXPECT_EQ(lan->lineUp().choices()[1].m_playerName.get(), kServerName);
  EXPECT_EQ(lan->lineUp().racerName(0), kServerName);
  EXPECT_EQ(lan->lineUp().racerName(1), L"Bert");
  EXPECT_EQ(lan->lineUp().racerName(2), L"") << "a slot without a choice has no driver";
  // The notice naming Carla once the race runs, not while it loads (the
  // race's start would hide it).
  EXPECT_TRUE(game->notices.empty());
  game->loading = false;
  game->menuLevel = false;
  tick();
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first, L"Carla f\u00e4hrt nicht mit: keine Verbindung zu allen Spielern");
}

TEST_F(LanPart, AClientLeftOutByTheHostsLineUpLeavesForTheMenuWithTheNoticeNamingIt) {
  OtherPlayer& host = other(kServerName, true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  game->state = menuflow::GameState::RaceStart;
  StartAufstellungDatenpaket lineUp(
      {{host.socket().getOwnPlayer()->getPlayerID(), 0, kServerName}, {idOf(host, L"Bert"), -1, L"Bert"}});
  host.toAll(lineUp);
  // The game is left at the next tick, not inside the socket's signal.
  ASSERT_TRUE(tickUntil([&] { return game->left == 1; }));
  EXPECT_EQ(game->levelsStarted, std::vector<int>{0});
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first, L"Bert f\u00e4hrt nicht mit: keine Verbindung zu allen Spielern");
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
  lan->hostGame();
  closesocket(holder);
  EXPECT_FALSE(lan->isOpen());
  EXPECT_FALSE(lan->isHost());
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first, texts.getText(kServerNotStartedText));
  EXPECT_TRUE(game->shownMenus.empty());
  EXPECT_EQ(game->left, 0);
}

// A setting of the socket that is no address is logged and ignored; the
// game opens on the others.
TEST_F(LanPart, AnOwnAddressThatIsNoIPv4AddressIsLoggedAndTheHostOpensWithout) {
  testsupport::TempDir logs;
  ASSERT_TRUE(gameLog().open(logs.winPath() + L"Tolvo.log"));
  setenv(kLanAddressVariable, "127.0.0.256", 1);
  lan->hostGame();
  EXPECT_TRUE(lan->isOpen());
  EXPECT_TRUE(lan->isHost());
  gameLog().flushFile();
  Trov::flushPendingLogs();
  EXPECT_NE(logs.read("Tolvo.log").find("NetLobby: TOLVO_LAN_ADDRESS is no IPv4 address; ignored"), std::string::npos);
}

// The lobby is made and dropped with each LAN game: while it lives its
// buttons stand in the game's router (one row per id with the game's own)
// and it hears the menu changes while its game is open (leaving it on the
// main menu); dropped, nothing of it is left in either.
TEST_F(LanPart, ALobbyStandsInTheGamesRouterAndHearsTheMenusOnlyWhileItLives) {
  ButtonRouter gameButtons;
  gameButtons.add(L"Tolvo menu flow", {{kCreateServerButton, [](Trov::GUIWindow&) {}}});
  gameButtons.addPlace(NetLobby::kButtonPlace);
  MenuChangeOrder menuChanges;
  EngineLinks gameLinks = links;
  gameLinks.buttons = &gameButtons;
  gameLinks.menuChanges = &menuChanges;
  Trov::GUIMenu* mainMenu = Trov::GUIMenuManager::getInstance()->findMenu(kMainMenu);
  ASSERT_NE(mainMenu, nullptr);
  {
    NetLobby lobby(*game, gameLinks);
    EXPECT_EQ(gameButtons.ownerOf(kAcceptClientButton), L"NetLobby");
    EXPECT_EQ(gameButtons.ownerOf(kCreateServerButton), L"Tolvo menu flow");
    EXPECT_EQ(menuChanges.size(), 1u);
    // Not open yet: the change is not its.
    menuChanges.menuChanged(nullptr, mainMenu);
    EXPECT_EQ(game->left, 0);
    lobby.hostGame();
    ASSERT_TRUE(lobby.isOpen());
    menuChanges.menuChanged(nullptr, mainMenu);
    EXPECT_FALSE(lobby.isOpen());
    EXPECT_EQ(game->left, 1);
  }
  EXPECT_EQ(gameButtons.ownerOf(kAcceptClientButton), L"");
  EXPECT_EQ(menuChanges.size(), 0u);
  menuChanges.menuChanged(nullptr, mainMenu);
  EXPECT_EQ(game->left, 1);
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
    EXPECT_NE(line.rfind(testsupport::narrow(kServerName), 0), 0u) << line;
    EXPECT_NE(line.rfind("Bert", 0), 0u) << line;
    if (line.find("Received StringDatenPaket: Carl: ") != std::string::npos) ++received;
  }
  EXPECT_EQ(received, said.size());
}

// Names a player cannot tell apart are one name: a second client that asks
// under a look-alike of a listed player's name ("Bert" with a Cyrillic "е")
// is refused as a taken name is, and the host lists it nowhere; a listed
// player's new name shows in the host's list at once.
TEST_F(LanPart, ALookAlikeOfAListedNameIsRefusedAndTheHostsListFollowsARename) {
  hostFor({L"Bert"});
  if (HasFatalFailure()) return;
  OtherPlayer& twin = other(L"B\u0435rt", false);
  twin.socket().searchServers(true);
  ASSERT_TRUE(tickUntil([&] { return twin.askToJoin(kServerName); }));
  ASSERT_TRUE(tickUntil([&] { return activeMenuIs(kHostConnectClientsMenu); }));
  ASSERT_TRUE(click(kAcceptClientButton, *lan));
  // The host closes the connection once the client named itself.
  // The host closes the connection once the client named itself, and
  // takes the request off its list.
  ASSERT_TRUE(tickUntil([&] { return rows(kClientPanel).size() == 1; })) << testing::PrintToString(rows(kClientPanel));
  EXPECT_FALSE(twin.connected);
  EXPECT_EQ(rows(kClientPanel), std::vector<std::wstring>{L"Bert"}) << testing::PrintToString(rows(kClientPanel));

  others[0]->socket().getOwnPlayer()->setName(L"Berta");
  ASSERT_TRUE(tickUntil([&] { return rows(kClientPanel) == std::vector<std::wstring>{L"Berta"}; }))
      << testsupport::narrow(rows(kClientPanel).front());
}

// A player whose name the host would refuse asks nothing: a name longer
// than a player types (17 characters, from an older or edited profile), or
// one that looks like the game's name ("Anna Server" with a Cyrillic "А").
// Its screen and its log say why at once, it stays at the search, which
// still lists the game by its name, and the host is never asked.
TEST_F(LanPart, ANameTheHostWouldRefuseIsToldAtOnceAndTheHostIsNotAsked) {
  testsupport::TempDir logs;
  ASSERT_TRUE(gameLog().open(logs.winPath() + L"Tolvo.log"));
  OtherPlayer& host = other(kServerName, true);
  int asked = 0;
  struct Counter : sigslot::has_slots<> {
    int* count;
    void onAsked(Trov::Socket&, Trov::FoundSocket&) { ++*count; }
  } counter;
  counter.count = &asked;
  host.socket().connectRequested.connect(&counter, &Counter::onAsked);
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"Annas Rennwagen 7",
       L"Beitritt zu \u201eAnna Server\u201c nicht m\u00f6glich:\nDein Name \u201eAnnas Rennwagen 7\u201c hat mehr als "
       L"16 Zeichen"},
      {L"\u0410nna Server",
       L"Beitritt zu \u201eAnna Server\u201c nicht m\u00f6glich:\nDein Name \u201e\u0410nna Server\u201c ist vom Namen "
       L"des Spiels nicht zu unterscheiden"},
  };
  for (const auto& [name, notice] : cases) {
    game->player = name;
    game->notices.clear();
    game->switchToMenu(kClientSearchMenu);
    lan->searchServers();
    ASSERT_TRUE(tickUntil([] { return showsRow(kServerPanel, kServerName); }));
    for (Trov::GUIWindow* row : gui().findWindow(kServerPanel)->getChildren())
      if (textOf(row) == kServerName) row->clickedLeftSignal(*row);
    ASSERT_TRUE(click(kConnectButton, *lan));
    EXPECT_EQ(game->shownMenus.back(), kClientSearchMenu) << testsupport::narrow(name);
    ASSERT_EQ(game->notices.size(), 1u) << testsupport::narrow(name);
    EXPECT_EQ(game->notices[0].first, notice);
    EXPECT_EQ(game->notices[0].second, Notice::kConnectionLostLength);
    const DWORD since = GetTickCount();
    while (GetTickCount() - since < 300) tick();
    EXPECT_EQ(rows(kServerPanel), std::vector<std::wstring>{kServerName});
    gameLog().flushFile();
    Trov::flushPendingLogs();
    const std::string log = logs.read("Tolvo.log");
    EXPECT_NE(log.find(win32::wideToUtf8(L"NetLobby: notice: " + Trov::printableLine(notice))), std::string::npos)
        << log;
    EXPECT_NE(log.find(win32::wideToUtf8(L"NetLobby: " + name + L" does not ask to join Anna Server")),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(host.socket().getPlayers().empty());
}

// A name that only the host knows to be taken ("Bert" with a Cyrillic "е"
// while Bert plays): the host refuses the join it accepted, and the refused
// player is told so on its screen and in its log, not as a lost connection;
// it searches again, and its list names the game, whose info its host
// answers from the player's new port.
TEST_F(LanPart, AJoinTheHostRefusesIsToldAndTheSearchListsTheGameByItsNameAgain) {
  testsupport::TempDir logs;
  ASSERT_TRUE(gameLog().open(logs.winPath() + L"Tolvo.log"));
  OtherPlayer& host = other(kServerName, true);
  OtherPlayer& bert = other(L"Bert", false);
  joinOther(bert);
  if (HasFatalFailure()) return;
  game->player = L"B\u0435rt";
  askToJoin();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientSearchMenu; }))
      << testsupport::narrow(game->shownMenus.back());
  const std::wstring notice =
      L"\u201eAnna Server\u201c hat den Beitritt abgelehnt:\nDein Name \u201eB\u0435rt\u201c ist dort schon vergeben";
  ASSERT_EQ(game->notices.size(), 1u) << testsupport::narrow(game->notices.back().first);
  EXPECT_EQ(game->notices[0].first, notice);
  EXPECT_FALSE(lan->hasPartner());
  EXPECT_EQ(host.socket().getPlayers().size(), 1u);
  // The search again lists the game by its name, and keeps it so.
  ASSERT_TRUE(tickUntil([] { return rows(kServerPanel) == std::vector<std::wstring>{kServerName}; }))
      << testing::PrintToString(rows(kServerPanel));
  const DWORD since = GetTickCount();
  while (GetTickCount() - since < 500) tick();
  EXPECT_EQ(rows(kServerPanel), std::vector<std::wstring>{kServerName});
  EXPECT_EQ(game->notices.size(), 1u);
  gameLog().flushFile();
  Trov::flushPendingLogs();
  const std::string log = logs.read("Tolvo.log");
  EXPECT_NE(log.find(win32::wideToUtf8(L"NetLobby: notice: " + Trov::printableLine(notice))), std::string::npos) << log;
  EXPECT_NE(log.find(win32::wideToUtf8(L"NetLobby: the join of B\u0435rt to Anna Server was refused by its host")),
            std::string::npos)
      << log;
}

// A request the host declines (its game locked) is told too, and the
// player is back at the search.
TEST_F(LanPart, ARequestTheHostDeclinesIsToldAndThePlayerSearchesAgain) {
  OtherPlayer& host = other(kServerName, true);
  game->switchToMenu(kClientSearchMenu);
  lan->searchServers();
  ASSERT_TRUE(tickUntil([] { return showsRow(kServerPanel, kServerName); }));
  host.socket().setHosting(false);
  for (Trov::GUIWindow* row : gui().findWindow(kServerPanel)->getChildren())
    if (textOf(row) == kServerName) row->clickedLeftSignal(*row);
  ASSERT_TRUE(click(kConnectButton, *lan));
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientSearchMenu; }))
      << testsupport::narrow(game->shownMenus.back());
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first,
            L"\u201eAnna Server\u201c hat die Anfrage abgelehnt:\nDer Spielleiter hat sie nicht angenommen");
  EXPECT_FALSE(lan->hasPartner());
}

// The lists keep a game's name by its host's GUID: found anew at another
// port (a search again), its row names it before its info comes, or when
// none comes; another game there is listed by its address, and a game whose
// info names it otherwise goes by its new name.
TEST_F(LanPart, TheListsKeepAGamesNameByItsGUIDUntilItsNextInfo) {
  LobbyLists lists(gui());
  const Trov::PlayerGUID emil = Trov::newPlayerGUID();
  Trov::FoundSocket first(Trov::makeAddress(kPartLoopback, 40001), emil);
  lists.add(lists.servers, first);
  EXPECT_EQ(lists.nameOf(lists.servers[0]), L"127.0.0.1 Port: 40001");
  Trov::SocketInfoDatenPaket info;
  info.setName(L"Emil");
  first.setInfo(info);
  EXPECT_EQ(lists.nameOf(lists.servers[0]), L"Emil");
  lists.clear();

  Trov::FoundSocket again(Trov::makeAddress(kPartLoopback, 40002), emil);
  Trov::FoundSocket other(Trov::makeAddress(kPartLoopback, 40003), Trov::newPlayerGUID());
  lists.add(lists.servers, again);
  lists.add(lists.servers, other);
  lists.rebuildServerRows();
  EXPECT_EQ(rows(kServerPanel), (std::vector<std::wstring>{L"Emil", L"127.0.0.1 Port: 40003"}));
  EXPECT_EQ(lists.gameNameOf(lists.servers[0]), L"Emil");
  EXPECT_EQ(lists.gameNameOf(lists.servers[1]), L"");
  info.setName(L"Emil II");
  again.setInfo(info);
  EXPECT_EQ(rows(kServerPanel), (std::vector<std::wstring>{L"Emil II", L"127.0.0.1 Port: 40003"}));
  lists.clear();
  lists.releaseRows();
}

// A join whose host goes before it answers (it accepted, then its game
// ended) is no refusal: the player is told the connection broke, and
// searches again.
TEST_F(LanPart, AJoinWhoseHostGoesBeforeItAnswersIsToldAsABrokenConnection) {
  OtherPlayer& host = other(kServerName, true);
  host.socket().connectRequested.disconnect(&host);
  Trov::FoundSocket* asking = nullptr;
  struct Recorder : sigslot::has_slots<> {
    Trov::FoundSocket** found;
    void onAsked(Trov::Socket&, Trov::FoundSocket& f) { *found = &f; }
  } recorder;
  recorder.found = &asking;
  host.socket().connectRequested.connect(&recorder, &Recorder::onAsked);
  askToJoin();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(tickUntil([&] { return asking != nullptr; }));
  host.socket().answerConnectRequest(*asking, true);
  host.leave();
  ASSERT_TRUE(tickUntil([&] { return game->shownMenus.back() == kClientSearchMenu; }))
      << testsupport::narrow(game->shownMenus.back());
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].first,
            L"Der Beitritt zu \u201eAnna Server\u201c ist gescheitert:\nDie Verbindung ist abgebrochen");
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
  // (The staller never connects to Bert: the lobby's start would wait for
  // the host to remove it. The start's packet goes as the start sends it.)
  StartAuswahlDatenpaket start;
  ASSERT_TRUE(lan->sendToPlayers(start, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline));
  EXPECT_TRUE(tickUntil([&] { return heard(StartAuswahlDatenpaket::kUserType); })) << "the start never reached Bert";
  const DWORD after = GetTickCount();
  while (GetTickCount() - after < 200) tick();
  std::vector<std::wstring> silentHeard;
  silent.receiveNow();
  while (auto p = silent.nextPaket()) silentHeard.push_back(p->describe());
  ASSERT_EQ(silentHeard.size(), 1u) << testing::PrintToString(silentHeard);
  EXPECT_EQ(silentHeard[0].rfind(L"MySyncDatenPaket: STYP_PLAYER_ID", 0), 0u) << testsupport::narrow(silentHeard[0]);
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
