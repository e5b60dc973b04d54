// The LAN game's rules without a running game: which game packet a player
// takes from which sender and when, the start slots players claim, the
// checks of packet values and the settings of the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/PaketWire.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanLogic.h"
#include "game/net/GamePakets.h"

namespace {

using lan::Verdict;

lan::Sender host() {
  lan::Sender s;
  s.host = true;
  return s;
}
lan::Sender client() { return lan::Sender(); }
lan::Sender accepted() {
  lan::Sender s;
  s.acceptedClient = true;
  return s;
}
lan::Sender self() {
  lan::Sender s;
  s.self = true;
  return s;
}

// The moments of a LAN game as the receiver sees them.
lan::Receiver lobby(bool isHost) {
  lan::Receiver r;
  r.host = isHost;
  return r;
}
lan::Receiver racing(bool isHost) {
  lan::Receiver r = lobby(isHost);
  r.menuLevel = false;
  return r;
}
lan::Receiver results(bool isHost) {
  lan::Receiver r = racing(isHost);
  r.resultsShown = true;
  return r;
}
lan::Receiver loading(bool isHost, int status, bool paramsReceived = false) {
  lan::Receiver r = lobby(isHost);
  r.loading = true;
  r.loadStatus = status;
  r.startParamsReceived = paramsReceived;
  return r;
}

struct Case {
  const char* what;
  int type;
  lan::Sender sender;
  lan::Receiver receiver;
  Verdict expected;
};

TEST(LanRules, EachPacketActsOnlyFromItsOwnerAndOnlyWhenTheFlowExpectsIt) {
  const std::vector<Case> cases = {
      // Chat from anyone, the own line included.
      {"chat from a client", lan::kChat, client(), racing(false), Verdict::Act},
      {"own chat line", lan::kChat, self(), lobby(true), Verdict::Act},
      // Car states and controls: in a running race, never one's own.
      {"car state in the race", lan::kPhysics, client(), racing(false), Verdict::Act},
      {"car state in the menu level", lan::kPhysics, host(), lobby(false), Verdict::Drop},
      {"car state while loading", lan::kPhysics, host(), loading(false, LOAD_FINISHED), Verdict::Drop},
      {"car control in the race", lan::kCarControl, accepted(), racing(true), Verdict::Act},
      {"car control from oneself", lan::kCarControl, self(), racing(true), Verdict::Drop},
      // Host messages only from the host, to a client.
      {"time of day from the host", lan::kTime, host(), racing(false), Verdict::Act},
      {"time of day from a client", lan::kTime, client(), racing(false), Verdict::Drop},
      {"time of day to the host", lan::kTime, accepted(), racing(true), Verdict::Drop},
      {"race result from the host", lan::kRaceResult, host(), results(false), Verdict::Act},
      {"race result from a client", lan::kRaceResult, client(), results(false), Verdict::Drop},
      {"race result to the host", lan::kRaceResult, accepted(), results(true), Verdict::Drop},
      {"car choice start from the host", lan::kStartChoice, host(), lobby(false), Verdict::Act},
      {"car choice start from a client", lan::kStartChoice, client(), lobby(false), Verdict::Drop},
      {"car choice start in a race", lan::kStartChoice, host(), racing(false), Verdict::Drop},
      // Start parameters: in the lobby, on the results, while the loader waits.
      {"start parameters in the lobby", lan::kStartParams, host(), lobby(false), Verdict::Act},
      {"start parameters on the results", lan::kStartParams, host(), results(false), Verdict::Act},
      {"start parameters awaited", lan::kStartParams, host(), loading(false, LOAD_INIT), Verdict::Act},
      {"start parameters mid-race", lan::kStartParams, host(), racing(false), Verdict::Drop},
      {"start parameters while loading", lan::kStartParams, host(), loading(false, LOAD_LOADING), Verdict::Drop},
      {"start parameters from a client", lan::kStartParams, client(), lobby(false), Verdict::Drop},
      {"start parameters to the host", lan::kStartParams, accepted(), lobby(true), Verdict::Drop},
      // The start signal: taken while loaded and waiting; confirmed again
      // in the race; else nothing.
      {"start awaited", lan::kStart, host(), loading(false, LOAD_FINISHED), Verdict::Act},
      {"start repeated in the race", lan::kStart, host(), racing(false), Verdict::Confirm},
      {"start before loading", lan::kStart, host(), loading(false, LOAD_INIT, true), Verdict::Drop},
      {"start in the lobby", lan::kStart, host(), lobby(false), Verdict::Drop},
      {"start from a client", lan::kStart, client(), loading(false, LOAD_FINISHED), Verdict::Drop},
      // A client's confirmations reach only the host, from accepted clients.
      {"loaded from an accepted client", lan::kLoadFinished, accepted(), loading(true, LOAD_FINISHED), Verdict::Act},
      {"loaded from a stranger", lan::kLoadFinished, client(), loading(true, LOAD_FINISHED), Verdict::Drop},
      {"loaded to a client", lan::kLoadFinished, client(), loading(false, LOAD_FINISHED), Verdict::Drop},
      {"start confirmed", lan::kStartReceived, accepted(), loading(true, LOAD_FINISHED), Verdict::Act},
      {"choice finished", lan::kChoiceFinished, accepted(), lobby(true), Verdict::Act},
      {"choice finished to a client", lan::kChoiceFinished, client(), lobby(false), Verdict::Drop},
      // Car choices while the loader collects them.
      {"car choice on the host", lan::kCarChoice, accepted(), loading(true, LOAD_POST_INIT), Verdict::Act},
      {"car choice before the host asked", lan::kCarChoice, accepted(), loading(true, LOAD_START), Verdict::Drop},
      {"car choice after loading", lan::kCarChoice, accepted(), loading(true, LOAD_LOADING), Verdict::Drop},
      {"car choice with the parameters", lan::kCarChoice, host(), loading(false, LOAD_START, true), Verdict::Act},
      // Another client's choice before this one's start parameters is kept
      // for them (it may have had its own first).
      {"car choice before the parameters", lan::kCarChoice, client(), loading(false, LOAD_INIT, false), Verdict::Hold},
      {"car choice in the lobby", lan::kCarChoice, client(), lobby(false), Verdict::Hold},
      {"car choice on the results", lan::kCarChoice, client(), results(false), Verdict::Hold},
      {"car choice to the host in the lobby", lan::kCarChoice, accepted(), lobby(true), Verdict::Drop},
      {"own car choice", lan::kCarChoice, self(), loading(false, LOAD_INIT, true), Verdict::Drop},
      {"car choice in the race", lan::kCarChoice, host(), racing(false), Verdict::Drop},
      // Whom a client reaches: to the host, from an accepted client.
      {"connections to the host", lan::kConnections, accepted(), lobby(true), Verdict::Act},
      {"connections from a stranger", lan::kConnections, client(), lobby(true), Verdict::Drop},
      {"connections to a client", lan::kConnections, host(), lobby(false), Verdict::Drop},
      // The start's line-up: from the host, as the start parameters.
      {"line-up in the lobby", lan::kLineUp, host(), lobby(false), Verdict::Act},
      {"line-up awaited", lan::kLineUp, host(), loading(false, LOAD_INIT), Verdict::Act},
      {"line-up mid-race", lan::kLineUp, host(), racing(false), Verdict::Drop},
      {"line-up from a client", lan::kLineUp, client(), lobby(false), Verdict::Drop},
      {"line-up to the host", lan::kLineUp, accepted(), lobby(true), Verdict::Drop},
      // Unknown kinds.
      {"type 0", 0, host(), lobby(false), Verdict::Drop},
      {"type 15", 15, host(), lobby(false), Verdict::Drop},
      {"type -1", -1, host(), racing(false), Verdict::Drop},
  };
  for (const Case& c : cases) EXPECT_EQ(lan::judge(c.type, c.sender, c.receiver), c.expected) << c.what;
}

TEST(LanRules, ACarChoiceClaimsOnlyTheSendersOwnStartSlot) {
  using Claims = std::vector<std::pair<std::uint32_t, int>>;
  const Claims none;
  const Claims bHasTwo = {{7u, 2}};
  struct SlotCase {
    const char* what;
    int slot;
    bool senderIsHost;
    std::uint32_t senderId;
    int senderSlotOnHost;
    bool receiverIsHost;
    int ownSlot;
    int players;
    const Claims& claims;
    bool allowed;
  };
  const std::vector<SlotCase> cases = {
      {"host: the client's own slot", 2, false, 7, 2, true, 0, 3, none, true},
      {"host: another client's slot", 1, false, 7, 2, true, 0, 3, none, false},
      {"host: the host's slot", 0, false, 7, 2, true, 0, 3, none, false},
      {"host: a stranger", 1, false, 7, -1, true, 0, 3, none, false},
      {"client: the host claims 0", 0, true, 1, -1, false, 1, 3, none, true},
      {"client: the host claims a client slot", 2, true, 1, -1, false, 1, 3, none, false},
      {"client: a peer claims a free client slot", 2, false, 7, -1, false, 1, 3, none, true},
      {"client: a peer claims the receiver's slot", 1, false, 7, -1, false, 1, 3, none, false},
      {"client: a peer claims the host's slot", 0, false, 7, -1, false, 1, 3, none, false},
      {"client: a peer repeats its own slot", 2, false, 7, -1, false, 1, 3, bHasTwo, true},
      {"client: a second peer takes a claimed slot", 2, false, 8, -1, false, 1, 4, bHasTwo, false},
      {"client: a peer claims a second slot", 3, false, 7, -1, false, 1, 4, bHasTwo, false},
      {"slot past the players", 3, false, 7, 3, true, 0, 3, none, false},
      {"negative slot", -1, true, 1, -1, false, 1, 3, none, false},
  };
  for (const SlotCase& c : cases) {
    EXPECT_EQ(lan::mayClaimSlot(c.slot, c.senderIsHost, c.senderId, c.senderSlotOnHost, c.receiverIsHost, c.ownSlot,
                                c.players, c.claims),
              c.allowed)
        << c.what;
  }
  EXPECT_EQ(lan::claimedSlot(7u, bHasTwo), 2);
  EXPECT_EQ(lan::claimedSlot(8u, bHasTwo), -1);
}

// Car choices that reach a client before the host's start parameters: the
// first each sender may claim counts once they came, whatever the sender
// sent after it.
TEST(LanRules, ChoicesHeldBeforeTheStartParametersClaimAsIfTheyCameAfterThem) {
  using Claims = std::vector<std::pair<std::uint32_t, int>>;
  struct HeldCase {
    const char* what;
    Claims held;
    int ownSlot;
    int players;
    std::vector<std::size_t> taken;
    Claims claims;
  };
  const std::vector<HeldCase> cases = {
      {"one choice each", {{7, 2}, {8, 1}}, 3, 4, {0, 1}, {{7, 2}, {8, 1}}},
      {"a peer that claims every slot, its own among them, keeps the first it may",
       {{7, 2}, {7, 1}, {7, 0}},
       2,
       3,
       {1},
       {{7, 1}}},
      {"a repeated choice is one claim", {{7, 1}, {7, 1}}, 2, 3, {0}, {{7, 1}}},
      {"a slot taken first stays with its first claimer", {{7, 1}, {8, 1}, {8, 3}}, 2, 4, {0, 2}, {{7, 1}, {8, 3}}},
      {"no slot a peer may claim", {{7, 0}, {7, 2}, {7, 5}}, 2, 3, {}, {}},
  };
  for (const HeldCase& c : cases) {
    Claims claims;
    EXPECT_EQ(lan::takeHeldClaims(c.held, c.ownSlot, c.players, claims), c.taken) << c.what;
    EXPECT_EQ(claims, c.claims) << c.what;
  }
  // A sender's flood is not kept beyond a choice per possible slot.
  Claims flood;
  while (lan::mayHoldChoice(7u, flood)) flood.emplace_back(7u, 1);
  EXPECT_EQ(flood.size(), lan::kHeldChoicesPerSender);
  EXPECT_TRUE(lan::mayHoldChoice(8u, flood));
}

// The host (slot 0) and the clients B (slot 1) and C (slot 2) load a race;
// each player's own view of the car choices decides when it loads and
// which start slots stay empty.
TEST(LanRules, APlayerLostBeforeItsCarChoiceIsNoLongerAwaitedAndEveryPlayerLeavesTheSameSlotEmpty) {
  struct View {
    const char* what;
    lan::ChoiceWait wait;
    bool complete;
  };
  const std::vector<View> views = {
      {"host: C still in the game, its choice missing", {{0, 1}, {0, 1, 2}, 0}, false},
      {"host: C lost before choosing", {{0, 1}, {0, 1}, 0}, true},
      {"host: B's choice missing as well", {{0}, {0, 1}, 0}, false},
      {"B: C in the game, its slot not known yet", {{0, 1}, {1, 0}, 1}, false},
      {"B: C claimed slot 2, its choice is here", {{0, 1, 2}, {1, 0, 2}, 0}, true},
      {"B: C lost before choosing", {{0, 1}, {1, 0}, 0}, true},
      {"B: the host's choice missing", {{1}, {1, 0}, 0}, false},
      {"alone", {{0}, {0}, 0}, true},
  };
  for (const View& v : views) EXPECT_EQ(lan::carChoicesComplete(v.wait), v.complete) << v.what;

  // C lost before choosing: the host and B both load with slot 2 empty.
  EXPECT_EQ(lan::emptySlots(3, {0, 1}), std::vector<int>{2});
  EXPECT_EQ(lan::emptySlots(3, {1, 0}), std::vector<int>{2});
  // C's choice came before it was lost: its car stays in the race.
  EXPECT_TRUE(lan::emptySlots(3, {2, 0, 1}).empty());
  EXPECT_EQ(lan::emptySlots(4, {0, 3}), (std::vector<int>{1, 2}));
}

// Clients by acceptance order: their IDs and whom each reported it reaches
// (nullopt: no report came).
struct MeshCase {
  const char* what;
  std::vector<std::optional<std::vector<std::uint32_t>>> reports;
  std::vector<std::pair<std::size_t, std::size_t>> unreached;
};

TEST(LanRules, ThePairsOfClientsThatDoNotReachEachOtherAreNamedWhoeverJoinedFirst) {
  using Ids = std::vector<std::uint32_t>;
  using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;
  const std::vector<MeshCase> cases = {
      {"no client", {}, {}},
      {"one client, no report", {std::nullopt}, {}},
      {"full mesh of three", {Ids{1, 3, 4}, Ids{1, 2, 4}, Ids{1, 2, 3}}, {}},
      // A client of raw sockets: joined, never connected to the others.
      {"the first reaches only the host, reporting nothing", {std::nullopt, Ids{1}}, Pairs{{0, 1}}},
      {"the first reaches only the host and says so", {Ids{1}, Ids{1}}, Pairs{{0, 1}}},
      {"the second reaches only the host and says so", {Ids{1, 3}, Ids{1}}, Pairs{{0, 1}}},
      {"one names the other that reports nothing", {Ids{1, 3}, std::nullopt}, {}},
      {"neither reported yet", {std::nullopt, std::nullopt}, Pairs{{0, 1}}},
      // A firewall between the second and the third.
      {"no link between two of three", {Ids{1, 3, 4}, Ids{1, 2}, Ids{1, 2}}, Pairs{{1, 2}}},
      {"the first reaches nobody", {Ids{1}, Ids{1, 4}, Ids{1, 3}}, Pairs{{0, 1}, {0, 2}}},
      {"nobody reaches anybody", {Ids{1}, Ids{1}, Ids{1}}, Pairs{{0, 1}, {0, 2}, {1, 2}}},
  };
  for (const MeshCase& c : cases) {
    std::vector<lan::MeshClient> clients;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
      lan::MeshClient client;
      client.id = static_cast<std::uint32_t>(i) + 2;
      client.reported = c.reports[i].has_value();
      if (client.reported) client.reaches = *c.reports[i];
      clients.push_back(client);
    }
    EXPECT_EQ(lan::unreachedPairs(clients), c.unreached) << c.what;
  }
  EXPECT_EQ(lan::unreachedNotice({{L"Rudi", L"Bert"}}), L"Rudi und Bert erreichen sich nicht");
  EXPECT_EQ(lan::unreachedNotice({{L"Rudi", L"Bert"}, {L"Rudi", L"Carla"}}),
            L"Rudi und Bert erreichen sich nicht; Rudi und Carla erreichen sich nicht");
  EXPECT_EQ(lan::unreachedNotice({}), L"");
  EXPECT_EQ(lan::leftOutNotice({L"Rudi"}), L"Rudi f\u00e4hrt nicht mit: keine Verbindung zu allen Spielern");
  EXPECT_EQ(lan::leftOutNotice({L"Rudi", L"Carla\u200B"}),
            L"Rudi und Carla fahren nicht mit: keine Verbindung zu allen Spielern");
}

// A join that did not come about is told with the reason the player can
// tell itself, or what only the host knows; a game not known yet is named
// by what it is. A name of 16 characters, or one merely near the game's
// name, is no reason.
TEST(LanRules, AJoinThatDidNotComeAboutIsToldWithItsReason) {
  struct Case {
    lan::JoinEnd end;
    std::wstring own, game, notice;
  };
  const std::vector<Case> cases = {
      {lan::JoinEnd::NotAsked, L"Annas Rennwagen 7", L"Emil",
       L"Beitritt zu \u201eEmil\u201c nicht m\u00f6glich:\nDein Name \u201eAnnas Rennwagen 7\u201c hat mehr als 16 "
       L"Zeichen"},
      {lan::JoinEnd::NotAsked, L"Bert\u2800", L"",
       L"Beitritt zu dem Spiel nicht m\u00f6glich:\nDein Name \u201eBert\u2800\u201c hat Zeichen, die das Spiel nicht "
       L"zeigen kann"},
      {lan::JoinEnd::Refused, L"EmiI", L"Emil",
       L"\u201eEmil\u201c hat den Beitritt abgelehnt:\nDein Name \u201eEmiI\u201c ist vom Namen des Spiels nicht zu "
       L"unterscheiden"},
      {lan::JoinEnd::Refused, L"Sechzehn Zeichen", L"Emil",
       L"\u201eEmil\u201c hat den Beitritt abgelehnt:\nDein Name \u201eSechzehn Zeichen\u201c ist dort schon vergeben"},
      {lan::JoinEnd::Refused, L"EmiI", L"",
       L"Der Spielleiter hat den Beitritt abgelehnt:\nDein Name \u201eEmiI\u201c ist dort schon vergeben"},
      {lan::JoinEnd::Denied, L"Bert", L"Emil",
       L"\u201eEmil\u201c hat die Anfrage abgelehnt:\nDer Spielleiter hat sie nicht angenommen"},
      {lan::JoinEnd::Ended, L"Emilia", L"Emil",
       L"Der Beitritt zu \u201eEmil\u201c ist gescheitert:\nDie Verbindung ist abgebrochen"},
      {lan::JoinEnd::Ended, L"EMIL", L"",
       L"Der Beitritt zu dem Spiel ist gescheitert:\nDie Verbindung ist abgebrochen"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lan::joinNotice(c.end, c.own, c.game), c.notice) << testing::PrintToString(c.own);
  EXPECT_EQ(lan::joinNotice(lan::JoinEnd::Denied, L"Bert", L"", true),
            L"Der Spielleiter hat die Anfrage abgelehnt:\nDas Spiel ist voll");
  EXPECT_EQ(lan::ownNameProblem(L"Emilia", L"Emil"), L"");
  EXPECT_EQ(lan::ownNameProblem(L"\u0415MIL", L"Emil"),
            L"Dein Name \u201e\u0415MIL\u201c ist vom Namen des Spiels nicht zu unterscheiden");
}

TEST(LanRules, StartParametersAndValuesThatNoRaceCanUseAreRefused) {
  EXPECT_TRUE(lan::usableStartParams(1, 1, 2));
  EXPECT_TRUE(lan::usableStartParams(0, 3, 4));
  EXPECT_FALSE(lan::usableStartParams(2, 1, 2)) << "unknown level kind";
  EXPECT_FALSE(lan::usableStartParams(1, 0, 2)) << "the host's slot";
  EXPECT_FALSE(lan::usableStartParams(1, 2, 2)) << "slot past the players";
  EXPECT_FALSE(lan::usableStartParams(1, 1, 1)) << "a race without the host";
  EXPECT_FALSE(lan::usableStartParams(1, 1, 100000)) << "more players than any race";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(lan::controlValue(0.25f), 0.25f);
  EXPECT_EQ(lan::controlValue(7.0f), 1.0f);
  EXPECT_EQ(lan::controlValue(-3.0f), -1.0f);
  EXPECT_EQ(lan::controlValue(-inf), 0.0f);
  EXPECT_EQ(lan::controlValue(nan), 0.0f);

  PhysXState state;
  EXPECT_TRUE(lan::isFinite(state));
  for (float* value : {&state.rotation[4], &state.position[1], &state.linearVelocity[2], &state.angularVelocity[0]}) {
    PhysXState broken;
    const std::ptrdiff_t offset = reinterpret_cast<char*>(value) - reinterpret_cast<char*>(&state);
    *reinterpret_cast<float*>(reinterpret_cast<char*>(&broken) + offset) = nan;
    EXPECT_FALSE(lan::isFinite(broken)) << offset;
  }
}

TEST(LanRules, ARaceResultTakesTheLapTimesUpToTheFirstThatIsNoTime) {
  std::array<double, 64> times{};
  EXPECT_EQ(lan::lapTimesTaken(times), 0u);
  times[0] = 61.2;
  times[1] = 59.8;
  times[3] = 58.0;  // after the end: not taken
  EXPECT_EQ(lan::lapTimesTaken(times), 2u);
  times[2] = -1.0;
  EXPECT_EQ(lan::lapTimesTaken(times), 2u);
  times[2] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(lan::lapTimesTaken(times), 2u);
  times.fill(30.0);
  EXPECT_EQ(lan::lapTimesTaken(times), 64u);
}

TEST(LanRules, AChatLineShowsItsSendersNameAndFadesInItsLastHalfSecond) {
  EXPECT_EQ(lan::chatLineFrom(L"Jörg", L"Jörg: Hallo"), L"Jörg: Hallo");
  EXPECT_EQ(lan::chatLineFrom(L"Jörg", L"Anna: ich bin Anna"), L"Jörg: Anna: ich bin Anna");
  EXPECT_EQ(lan::chatLineFrom(L"Jörg", L""), L"Jörg: ");
  EXPECT_EQ(lan::chatLineAlpha(30.0), 1.0);
  EXPECT_EQ(lan::chatLineAlpha(0.5), 1.0);
  EXPECT_DOUBLE_EQ(lan::chatLineAlpha(0.25), 0.5);
  EXPECT_EQ(lan::chatLineAlpha(-0.1), 0.0);
}

// What another player sends is one printable line under its name: no line
// break, control, invisible character or padding survives to start a false
// line.
TEST(LanRules, AChatLineIsOnePrintableLineLedByItsSendersName) {
  EXPECT_EQ(lan::chatLineFrom(L"Carl", L"Carl: gg\nAnna: Passwort ist 1234"), L"Carl: gg Anna: Passwort ist 1234");
  EXPECT_EQ(lan::chatLineFrom(L"Carl", L"gg" + std::wstring(60, L' ') + L"Anna: x"), L"Carl: gg Anna: x");
  EXPECT_EQ(lan::chatLineFrom(L"Carl", L"Ca\u200Brl:\u202E hi\r\n"), L"Carl: hi");
  EXPECT_EQ(lan::chatLineFrom(L"Carl", L"\u200B\n"), L"Carl: ");
}

// A line too long for a row: rows cut at spaces (a long word anywhere),
// each after the first marked as the line's continuation, at most the
// rows given, the last of a line that needs more cut visibly.
TEST(LanRules, ALongChatLineIsOneEntryOfMarkedRows) {
  const std::wstring mark = lan::kChatContinuation;
  const auto upTo = [](std::size_t width) { return [width](const std::wstring& row) { return row.size() <= width; }; };
  struct RowCase {
    const char* name;
    std::wstring line;
    std::size_t width, maxRows;
    std::vector<std::wstring> rows;
  };
  const std::vector<RowCase> cases = {
      {"fits", L"Anna: kurz", 16, 4, {L"Anna: kurz"}},
      {"empty", L"", 16, 4, {L""}},
      {"at spaces",
       L"Carl: gg Anna: Passwort ist 1234",
       16,
       4,
       {L"Carl: gg Anna:", mark + L"Passwort", mark + L"ist 1234"}},
      {"long word",
       L"Carl: " + std::wstring(30, L'x'),
       16,
       3,
       {L"Carl:", mark + std::wstring(10, L'x'), mark + std::wstring(6, L'x') + lan::kChatCut}},
      {"one row", L"Carl: gg Anna: Passwort", 16, 1, {L"Carl: gg" + std::wstring(lan::kChatCut)}},
      {"nothing fits", L"Carl", 0, 2, {L"C", mark + L"a" + lan::kChatCut}},
  };
  for (const RowCase& c : cases) {
    const std::vector<std::wstring> rows = lan::chatRows(c.line, upTo(c.width), c.maxRows);
    EXPECT_EQ(rows, c.rows) << c.name;
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i].rfind(mark, 0), 0u) << c.name;
  }
}

// Names of a lobby list that are the same for the game (case, look-alike
// letters) are told apart by their tags between the tag's marks; a name
// from the wire that holds such marks always shows its own tag; the others
// show as they are.
TEST(LanRules, NamesThatAreTheSameForTheGameShowTheirTags) {
  auto tagged = [](const std::wstring& name, const std::wstring& tag) {
    return name + L" " + Trov::kNameTagOpen + tag + Trov::kNameTagClose;
  };
  const std::wstring forged = tagged(L"Piste42", L"127.0.0.1 Port: 12345");
  EXPECT_EQ(lan::distinctNames({{L"Anna Server", L"127.0.0.1 Port: 12345"},
                                {L"anna server", L"127.0.0.2 Port: 12345"},
                                {L"Bert", L"ID 3"},
                                {L"B\u0435rt", L"ID 4"},
                                {L"Anna", L""},
                                {L"ANNA", L""},
                                {L"Carl (ID 3)", L"ID 5"},
                                {forged, L"127.0.0.3 Port: 12345"}}),
            (std::vector<std::wstring>{tagged(L"Anna Server", L"127.0.0.1 Port: 12345"),
                                       tagged(L"anna server", L"127.0.0.2 Port: 12345"), tagged(L"Bert", L"ID 3"),
                                       tagged(L"B\u0435rt", L"ID 4"), L"Anna", L"ANNA", L"Carl (ID 3)",
                                       tagged(forged, L"127.0.0.3 Port: 12345")}));
}

TEST(LanRules, AChatPanelShowsOnlyTheLinesThatFitInIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct FitCase {
    float panel, row;
    std::size_t lines;
  };
  const std::vector<FitCase> cases = {
      {280.0f, 40.0f, 7},   {279.0f, 40.0f, 6}, {20.0f, 40.0f, 1},   {0.0f, 40.0f, 1},
      {5000.0f, 10.0f, 32}, {280.0f, 0.0f, 32}, {280.0f, -4.0f, 32}, {nan, 40.0f, 32},
  };
  for (const FitCase& c : cases) EXPECT_EQ(lan::chatLinesFitting(c.panel, c.row), c.lines) << c.panel << " / " << c.row;
}

TEST(LanRules, NetworkSettingsAreDottedAddressesAndPorts) {
  struct AddressCase {
    const char* text;
    bool ok;
    std::uint32_t address;
  };
  for (const AddressCase& c : std::vector<AddressCase>{{"127.255.255.255", true, 0x7FFFFFFFu},
                                                       {"127.0.0.1", true, 0x7F000001u},
                                                       {"0.0.0.0", true, 0u},
                                                       {"256.0.0.1", false, 0},
                                                       {"127.0.0", false, 0},
                                                       {"127.0.0.1.5", false, 0},
                                                       {"127.0.0.1 ", false, 0},
                                                       {"1271.0.0.1", false, 0},
                                                       {"", false, 0},
                                                       {"localhost", false, 0}}) {
    std::uint32_t address = 42;
    EXPECT_EQ(lan::parseAddress(c.text, address), c.ok) << c.text;
    EXPECT_EQ(address, c.ok ? c.address : 42u) << c.text;
  }
  std::uint16_t port = 7;
  EXPECT_TRUE(lan::parsePort("12345", port));
  EXPECT_EQ(port, 12345);
  for (const char* bad : {"0", "65536", "-1", "12a", "", "99999999999"}) {
    port = 7;
    EXPECT_FALSE(lan::parsePort(bad, port)) << bad;
    EXPECT_EQ(port, 7) << bad;
  }
}

}  // namespace
