/*
 * Decides what a LAN game accepts from other players and words what it tells its own player, in
 * functions that keep no state between calls. A received message goes through judge first, by its
 * type, its sender and the phase of the receiver; a car choice then has its start slot checked
 * against the claims so far, and choices that came too early are held and claimed later in one
 * pass. Other functions test numbers and text for use, find the players who are missing or cannot
 * reach each other, and build the German notices. The chat functions work out rows and their count
 * for LanChat, which supplies the measuring of text.
 */
#include "game/app/lan/LanLogic.h"

#include <algorithm>
#include <cmath>

#include "engine/net/PaketWire.h"
#include "game/app/base/LevelLoader.h"
#include "game/net/GamePakets.h"

namespace lan {

// Maps one message to a verdict without carrying it out. Chat is the one kind taken in every phase
// and from the player itself; the other kinds need another sender, and an unknown type is dropped.
Verdict judge(int userType, const Sender& sender, const Receiver& receiver) {
  // The receiver's own role is part of both directions, so a host takes no host message even from
  // a sender flagged as host.
  const bool fromHostToClient = sender.host && !sender.self && !receiver.host;
  const bool fromClientToHost = receiver.host && sender.acceptedClient && !sender.self;
  const bool raceRunning = !receiver.loading && !receiver.menuLevel;
  switch (userType) {
    case kChat:
      return Verdict::Act;
    case kPhysics:
    case kCarControl:
      // A car state or control of another player, in a running race.
      return !sender.self && raceRunning ? Verdict::Act : Verdict::Drop;
    case kTime:
    case kRaceResult:
      return fromHostToClient && raceRunning ? Verdict::Act : Verdict::Drop;
    case kConnections:
      return fromClientToHost ? Verdict::Act : Verdict::Drop;
    case kStartParams:
    // While loading, the load status alone decides: past LOAD_INIT new parameters are dropped,
    // even if the results still count as shown.
    case kLineUp: {
      // In the lobby, on a results screen or while the loader waits for them.
      const bool waiting =
          receiver.loading ? receiver.loadStatus <= LOAD_INIT : receiver.menuLevel || receiver.resultsShown;
      return fromHostToClient && waiting ? Verdict::Act : Verdict::Drop;
    }
    case kLoadFinished:
    case kStartReceived:
    case kChoiceFinished:
      return fromClientToHost ? Verdict::Act : Verdict::Drop;
    // A client acts on the signal once, when its own load is finished. Still loading, it drops the
    // signal and relies on the repetition; already racing, it only confirms, so the race does not
    // start twice.
    case kStart:
      if (!fromHostToClient) return Verdict::Drop;
      if (receiver.loading && receiver.loadStatus == LOAD_FINISHED) return Verdict::Act;
      // The host repeats the signal until every client confirmed it.
      return raceRunning ? Verdict::Confirm : Verdict::Drop;
    case kCarChoice: {
      if (sender.self) return Verdict::Drop;
      // A client in the lobby or on the results hears the others' choices
      // for the next race before the host's start parameters.
      if (!receiver.host && !receiver.startParamsReceived && (receiver.menuLevel || receiver.resultsShown) &&
          !receiver.loading)
        return Verdict::Hold;
      // From here on the receiver is loading and at most at LOAD_POST_INIT. The host takes choices
      // from LOAD_INIT on; a client takes them as soon as it has its start parameters, since it
      // cannot judge slots before it knows its own.
      if (!receiver.loading || receiver.loadStatus > LOAD_POST_INIT) return Verdict::Drop;
      if (receiver.host)
        return sender.acceptedClient && receiver.loadStatus >= LOAD_INIT ? Verdict::Act : Verdict::Drop;
      if (receiver.startParamsReceived) return Verdict::Act;
      // Another client may have had its start parameters first.
      return receiver.loadStatus <= LOAD_INIT ? Verdict::Hold : Verdict::Drop;
    }
    case kStartChoice:
      return fromHostToClient && receiver.menuLevel && !receiver.loading ? Verdict::Act : Verdict::Drop;
    default:
      return Verdict::Drop;
  }
}

// Returns the slot of the sender's first claim, or -1 without one; mayClaimSlot refuses negative
// slots, so -1 cannot be mistaken for a claim.
int claimedSlot(std::uint32_t senderId, const std::vector<std::pair<std::uint32_t, int>>& claims) {
  for (const auto& [id, slot] : claims)
    if (id == senderId) return slot;
  return -1;
}

// The answer depends on who receives. With players 4, ownSlot 1 and the claim (7, 2) on a client,
// sender 7 may claim 2 again but not 3, and sender 9 may claim 3 but not 2.
bool mayClaimSlot(int slot, bool senderIsHost, std::uint32_t senderId, int senderSlotOnHost, bool receiverIsHost,
                  int ownSlot, int players, const std::vector<std::pair<std::uint32_t, int>>& claims) {
  if (slot < 0 || slot >= players || slot == ownSlot) return false;
  // The host compares with the slot it has for that client itself; a sender without one (-1) or
  // with the host's slot gets nothing.
  if (receiverIsHost) return senderSlotOnHost > kHostSlot && slot == senderSlotOnHost;
  if (senderIsHost) return slot == kHostSlot;
  if (slot == kHostSlot) return false;
  // A sender keeps its first slot: a repeat is allowed, a change is not, so one player cannot take
  // up two slots.
  const int held = claimedSlot(senderId, claims);
  if (held >= 0) return held == slot;
  return std::none_of(claims.begin(), claims.end(), [slot](const auto& claim) { return claim.second == slot; });
}

// The limit counts per sender, so one sender's repeated choices leave the others' room untouched.
bool mayHoldChoice(std::uint32_t senderId, const std::vector<std::pair<std::uint32_t, int>>& held) {
  const auto fromSender =
      std::count_if(held.begin(), held.end(), [senderId](const auto& h) { return h.first == senderId; });
  return static_cast<std::size_t>(fromSender) < kHeldChoicesPerSender;
}

// Returns the indices into held whose claims were newly entered, in order of arrival. With no
// claims yet, ownSlot 1 and players 4, held (5, 2), (6, 2), (5, 2) gives index 0 alone: the second
// finds the slot taken, the third is a repeat.
std::vector<std::size_t> takeHeldClaims(const std::vector<std::pair<std::uint32_t, int>>& held, int ownSlot,
                                        int players, std::vector<std::pair<std::uint32_t, int>>& claims) {
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto& [senderId, slot] = held[i];
    // Held choices are judged as coming from clients, so none can claim the host's slot. The
    // claims grow during the loop, so an earlier entry blocks a later one for the same slot.
    if (!mayClaimSlot(slot, false, senderId, -1, false, ownSlot, players, claims)) continue;
    // A repeated claim of the sender's own slot is no second claim.
    if (claimedSlot(senderId, claims) == slot) continue;
    claims.emplace_back(senderId, slot);
    taken.push_back(i);
  }
  return taken;
}

// A peer without a claimed slot blocks completion even when the awaited slots are all present, as
// its slot is not yet known here.
bool carChoicesComplete(const ChoiceWait& wait) {
  if (wait.unclaimedPeers > 0) return false;
  return std::all_of(wait.awaited.begin(), wait.awaited.end(), [&wait](int slot) {
    return std::find(wait.present.begin(), wait.present.end(), slot) != wait.present.end();
  });
}

// Lists the missing slots in ascending order: 4 players with 0 and 2 present give 1 and 3.
std::vector<int> emptySlots(int players, const std::vector<int>& present) {
  std::vector<int> empty;
  for (int slot = 0; slot < players; ++slot)
    if (std::find(present.begin(), present.end(), slot) == present.end()) empty.push_back(slot);
  return empty;
}

// Returns index pairs into clients, the smaller index first and each pair once. The host is no
// client, hence the bound of kMaxPlayers - 1.
std::vector<std::pair<std::size_t, std::size_t>> unreachedPairs(const std::vector<MeshClient>& clients) {
  const std::size_t n = std::min<std::size_t>(clients.size(), kMaxPlayers - 1);
  // What the first says of the second: that it reaches it, or nothing.
  auto names = [&clients](std::size_t from, std::size_t to) {
    // A client that has not reported says nothing against the other, so its silence counts as
    // agreement here.
    const std::vector<std::uint32_t>& ids = clients[from].reaches;
    return !clients[from].reported || std::find(ids.begin(), ids.end(), clients[to].id) != ids.end();
  };
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // A pair counts as reached when at least one side has reported and no report leaves the other
  // out. Two silent clients are therefore listed, while one silent client named by the other is
  // not.
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      if (!(clients[a].reported || clients[b].reported) || !names(a, b) || !names(b, a)) pairs.emplace_back(a, b);
  return pairs;
}

std::wstring unreachedNotice(const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
  std::wstring notice;
  for (const auto& [first, second] : pairs) {
    if (!notice.empty()) notice += L"; ";
    notice += Trov::printableLine(first) + L" und " + Trov::printableLine(second) + L" erreichen sich nicht";
  }
  return notice;
}

// Three names A, B and C read "A, B und C fahren", a single one "A fährt".
std::wstring leftOutNotice(const std::vector<std::wstring>& names) {
  std::wstring who;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) who += i + 1 == names.size() ? L" und " : L", ";
    who += Trov::printableLine(names[i]);
  }
  return who + (names.size() == 1 ? L" f\u00e4hrt" : L" fahren") + L" nicht mit: keine Verbindung zu allen Spielern";
}

namespace {

std::wstring quotedName(const std::wstring& name) { return L"\u201E" + Trov::printableLine(name) + L"\u201C"; }

}  // namespace

// Returns the first problem found, or an empty text for a usable name. Length comes first so that
// a name that is too long is told so, not that its characters are wrong.
std::wstring ownNameProblem(const std::wstring& ownName, const std::wstring& gameName) {
  const std::wstring own = L"Dein Name " + quotedName(ownName);
  if (ownName.size() > Trov::kPlayerNameLimit)
    return own + L" hat mehr als " + std::to_wstring(Trov::kPlayerNameLimit) + L" Zeichen";
  if (!Trov::usableName(ownName, Trov::kPlayerNameLimit)) return own + L" hat Zeichen, die das Spiel nicht zeigen kann";
  if (!Trov::printableLine(gameName).empty() && Trov::sameName(ownName, gameName))
    return own + L" ist vom Namen des Spiels nicht zu unterscheiden";
  return std::wstring();
}

// The player's own name problem is worked out again here and serves as the reason where the end
// itself gives none. A game whose name has nothing printable is called by a general word.
std::wstring joinNotice(JoinEnd end, const std::wstring& ownName, const std::wstring& gameName, bool gameFull) {
  const std::wstring problem = ownNameProblem(ownName, gameName);
  const bool known = !Trov::printableLine(gameName).empty();
  switch (end) {
    case JoinEnd::NotAsked:
      return L"Beitritt zu " + (known ? quotedName(gameName) : std::wstring(L"dem Spiel")) + L" nicht m\u00F6glich:\n" +
             problem;
    // With no problem visible on this side, the name being taken already is the reason left to
    // give.
    case JoinEnd::Refused:
      return (known ? quotedName(gameName) : std::wstring(L"Der Spielleiter")) + L" hat den Beitritt abgelehnt:\n" +
             (problem.empty() ? L"Dein Name " + quotedName(ownName) + L" ist dort schon vergeben" : problem);
    case JoinEnd::Denied:
      return (known ? quotedName(gameName) : std::wstring(L"Der Spielleiter")) + L" hat die Anfrage abgelehnt:\n" +
             (gameFull ? L"Das Spiel ist voll" : L"Der Spielleiter hat sie nicht angenommen");
    case JoinEnd::Ended:
      return L"Der Beitritt zu " + (known ? quotedName(gameName) : std::wstring(L"dem Spiel")) +
             L" ist gescheitert:\n" + (problem.empty() ? std::wstring(L"Die Verbindung ist abgebrochen") : problem);
  }
  return std::wstring();
}

// The parameters are for a client, so slot 0 is refused and two players are the least: with 2
// players only slot 1 passes.
bool usableStartParams(std::int32_t levelKind, std::int32_t slot, std::int32_t players) {
  if (levelKind != kMenuLevel && levelKind != kRaceLevel) return false;
  if (players < 2 || players > kMaxPlayers) return false;
  return slot >= 1 && slot < players;
}

// A single NaN or infinity in any of the four arrays disqualifies the whole state.
bool isFinite(const PhysXState& state) {
  auto allFinite = [](const auto& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  return allFinite(state.rotation) && allFinite(state.position) && allFinite(state.linearVelocity) &&
         allFinite(state.angularVelocity);
}

// The finite test must come before the clamp, because std::clamp hands NaN through. Infinity
// becomes 0, not full deflection.
float controlValue(float value) { return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f; }

// Counts the leading valid times and stops at the first gap: 62.1, 60.4, 0, 59.0 gives 2.
std::size_t lapTimesTaken(const std::array<double, 64>& times) {
  std::size_t n = 0;
  while (n < times.size() && std::isfinite(times[n]) && times[n] > 0.0) ++n;
  return n;
}

// A line that already starts with its sender's prefix is not given a second one. Any other name in
// front stays part of the text: "Bert: hi" from Anna becomes "Anna: Bert: hi".
std::wstring chatLineFrom(const std::wstring& senderName, const std::wstring& text) {
  const std::wstring line = Trov::printableLine(text);
  const std::wstring prefix = Trov::printableLine(senderName) + L": ";
  if (line.compare(0, prefix.size(), prefix) == 0) return line;
  return prefix + line;
}

// Fills row after row with the longest head that fits, preferring a cut at a space. If 12
// characters fit, "guten Morgen Bert" is cut at 12, and "Bert" follows behind the continuation
// mark.
std::vector<std::wstring> chatRows(const std::wstring& line, const std::function<bool(const std::wstring&)>& fits,
                                   std::size_t maxRows) {
  // With 0 the test for the last row would never hold and the number of rows would have no bound.
  maxRows = std::max<std::size_t>(maxRows, 1);
  std::vector<std::wstring> rows;
  std::wstring rest = line;
  std::wstring lead;
  // The longest head of the rest (a length among the candidates, which grow)
  // that fits behind the lead and the tail; 0 when none does.
  auto longestFitting = [&](const std::vector<std::size_t>& lengths, const std::wstring& tail) {
    // Binary search: lengths below low fit, those from high on do not. This needs a fits that
    // stays false for longer text once it is false, and it keeps the number of measurements small.
    std::size_t low = 0, high = lengths.size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (fits(lead + rest.substr(0, lengths[mid]) + tail)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low == 0 ? std::size_t{0} : lengths[low - 1];
  };
  while (!rest.empty()) {
    const bool last = rows.size() + 1 == maxRows;
    // The whole rest is tried without the tail, so the cut mark appears only where text is really
    // left out.
    if (fits(lead + rest)) {
      rows.push_back(lead + rest);
      break;
    }
    const std::wstring tail = last ? kChatCut : L"";
    // At a space where one fits, else anywhere (at least one character).
    std::vector<std::size_t> atSpaces;
    // Starts at 1, so a cut at a leading space cannot produce an empty row.
    for (std::size_t i = 1; i < rest.size(); ++i)
      if (rest[i] == L' ') atSpaces.push_back(i);
    std::size_t cut = longestFitting(atSpaces, tail);
    if (cut == 0) {
      std::vector<std::size_t> anywhere(rest.size() - 1);
      for (std::size_t i = 0; i < anywhere.size(); ++i) anywhere[i] = i + 1;
      // At least one character goes into the row even if none fits; otherwise the rest would never
      // shrink and the loop would not end.
      cut = std::max<std::size_t>(longestFitting(anywhere, tail), 1);
    }
    rows.push_back(lead + rest.substr(0, cut) + tail);
    if (last) break;
    rest = rest.substr(cut);
    while (!rest.empty() && rest.front() == L' ') rest.erase(rest.begin());
    lead = kChatContinuation;
  }
  // An empty line still gives one empty row, which LanChat::showLine needs for the row it has
  // already put on the panel.
  if (rows.empty()) rows.emplace_back();
  return rows;
}

// Keeps the order of the input. All names that look alike get their tags, not just the later ones,
// and so does a name that imitates a tag; an entry with an empty tag stays as it is.
std::vector<std::wstring> distinctNames(const std::vector<ListedName>& names) {
  std::vector<Trov::NameLook> looks;
  looks.reserve(names.size());
  for (const ListedName& listed : names) looks.push_back(Trov::nameLook(listed.name));
  std::vector<std::wstring> shown;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool tagged = Trov::imitatesNameTag(looks[i]);
    for (std::size_t j = 0; j < names.size() && !tagged; ++j) tagged = j != i && Trov::sameLook(looks[i], looks[j]);
    shown.push_back(tagged && !names[i].tag.empty()
                        ? names[i].name + L" " + Trov::kNameTagOpen + names[i].tag + Trov::kNameTagClose
                        : names[i].name);
  }
  return shown;
}

// Gives between 1 and kChatLinesShown rows, and the full count when the heights are unusable, for
// example before a layout. Height 100 with rows of 30 has room for 3.
std::size_t chatLinesFitting(float panelHeight, float rowHeight) {
  if (!std::isfinite(panelHeight) || !std::isfinite(rowHeight) || rowHeight <= 0.0f) return kChatLinesShown;
  const float rows = std::floor(panelHeight / rowHeight);
  if (!(rows >= 1.0f)) return 1;
  // The cap is compared as a float before the cast, so a huge quotient never reaches the
  // conversion to an integer.
  return rows >= static_cast<float>(kChatLinesShown) ? kChatLinesShown : static_cast<std::size_t>(rows);
}

// Full until kChatFadeTime is left, then linear: half of that time left gives 0.5, and an expired
// line stays at 0.
double chatLineAlpha(double remaining) {
  if (remaining >= kChatFadeTime) return 1.0;
  return std::max(remaining / kChatFadeTime, 0.0);
}

// Takes exactly four decimal parts with dots and nothing after them; address is written only on
// success.
bool parseAddress(const char* text, std::uint32_t& address) {
  if (text == nullptr) return false;
  std::uint32_t result = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      // Checked at each digit, so value cannot overflow; "007" passes, "0001" does not.
      if (++digits > 3 || value > 255) return false;
    }
    // The first part ends up in the highest byte: parts 1 and 2 give 1 * 256 + 2 = 258 so far.
    result = (result << 8) | value;
  }
  if (*p != '\0') return false;
  address = result;
  return true;
}

bool parsePort(const char* text, std::uint16_t& port) {
  if (text == nullptr || *text == '\0') return false;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
    // Checked inside the loop, so a long row of digits is refused before value can overflow.
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Names the clients the load still waits for, in list order; loadStatus picks which of the two
// flags counts.
std::vector<std::wstring> waitingClients(const std::vector<WaitingClient>& clients, int loadStatus) {
  std::vector<std::wstring> names;
  for (const WaitingClient& client : clients) {
    const bool waiting = loadStatus < 4 ? !client.carChoiceFinished : !client.loadFinished;
    if (waiting) names.push_back(client.name);
  }
  return names;
}

}  // namespace lan
