// The rules of the LAN game that need no running game: which game packet a
// player takes from which sender at which moment, the checks of a packet's
// values, the start slots that players claim with their car choices, the
// chat lines, and whom the host's wait screen lists. Where a player's car
// can be (its states) is judged by lan::CarStateWatch (CarStateWatch.h).
//
// A packet acts only for what its sender owns: a car state, a car control
// or a car choice only for the sender's own car (its start slot); the start
// of the car choice, start parameters, the start signal, the time of day and
// race results only from the host and only while the flow waits for them;
// the confirmations of a client only on the host, for that client's own
// entry; a client's report of the players it reaches only on the host, the
// host's line-up of a start only on a client while it waits for the start.
//
// Plain functions on plain values; the LAN game (NetLobby.h) carries them
// out. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/PaketWire.h"
#include "game/app/base/LevelLoader.h"

struct PhysXState;

namespace lan {

// The host's start slot; clients take 1 .. players - 1.
inline constexpr int kHostSlot = 0;
// The most players a race can take (the socket's own limit is lower).
inline constexpr int kMaxPlayers = 16;
// Typed texts: a chat line and the host's server name, in characters (the
// longest game name a searching player lists).
inline constexpr std::size_t kChatLineLimit = 32;
inline constexpr std::size_t kServerNameLimit = Trov::kGameNameLimit;
// The most chat lines on the screen; an older one gives way to a new one.
inline constexpr std::size_t kChatLinesShown = 32;
// A chat line shows this long (s) and fades out during its last half second.
inline constexpr double kChatLineLifetime = 30.0;
inline constexpr double kChatFadeTime = 0.5;

// The game packets by user type.
enum PaketType : int {
  kChat = 1,
  kPhysics = 2,
  kTime = 3,
  kStartParams = 4,
  kLoadFinished = 5,
  kStart = 6,
  kStartReceived = 7,
  kCarControl = 8,
  kCarChoice = 9,
  kStartChoice = 10,
  kChoiceFinished = 11,
  kRaceResult = 12,
  kConnections = 13,
  kLineUp = 14,
};

// What the receiving player is doing.
struct Receiver {
  bool host = false;                 // this player hosts the game
  bool loading = false;              // a level is being loaded
  int loadStatus = LOAD_RUNNING;     // the loader's state (LevelLoader.h)
  bool menuLevel = true;             // the loaded level is the menu level
  bool resultsShown = false;         // a results screen is the active menu
  bool startParamsReceived = false;  // client: the host's start parameters are there
};

// Who sent it, as the receiver knows the sender.
struct Sender {
  bool self = false;            // this player's own line
  bool host = false;            // the game's host
  bool acceptedClient = false;  // host: a client it accepted
};

enum class Verdict {
  Act,      // the packet acts
  Confirm,  // a start signal repeated after the race began: only confirmed again
  Hold,     // a car choice before the host's start parameters: kept until they come
  Drop,     // ignored
};

// Whether a packet of the user type acts now. Types 2, 8 and 9 also need
// the checks of what they name (the caller's, with the functions below).
Verdict judge(int userType, const Sender& sender, const Receiver& receiver);

// A car choice's start slot is the sender's own: on the host the slot it
// gave that client; on a client the host's slot for the host, else a client
// slot (1 .. players - 1) other than the receiver's own that no other
// sender has claimed and that is the only one this sender claims.
// claims holds (sender's player ID, slot) pairs of this race.
bool mayClaimSlot(int slot, bool senderIsHost, std::uint32_t senderId, int senderSlotOnHost, bool receiverIsHost,
                  int ownSlot, int players, const std::vector<std::pair<std::uint32_t, int>>& claims);
// The slot the sender holds by its claim, -1 none.
int claimedSlot(std::uint32_t senderId, const std::vector<std::pair<std::uint32_t, int>>& claims);

// The car choices of a race being loaded. A player's choice is awaited
// while the player is still in the game; a player lost before its choice
// came leaves its start slot empty, and every player that is still in the
// game finds the same empty slots: the host knows each client's slot, a
// client the slots the others claimed with their choices, and once every
// player still in the game has chosen, a slot without a choice is one whose
// player left.
struct ChoiceWait {
  std::vector<int> present;  // start slots whose car choice is here
  std::vector<int> awaited;  // start slots of the players known to be in the game
  int unclaimedPeers = 0;    // client: other clients in the game whose slot is not known yet
};
bool carChoicesComplete(const ChoiceWait& wait);
// The start slots 0 .. players - 1 without a car choice: no car starts there.
std::vector<int> emptySlots(int players, const std::vector<int>& present);

// A client keeps the car choices that come before the host's start
// parameters, in arrival order, and takes them when those come: each
// sender's first choice that it may claim (mayClaimSlot), as if they had
// come after them. held holds (sender's player ID, slot); the claims taken
// are appended to claims, the result holds their indices in held. At most
// kHeldChoicesPerSender choices of one sender are kept (mayHoldChoice).
inline constexpr std::size_t kHeldChoicesPerSender = kMaxPlayers;
bool mayHoldChoice(std::uint32_t senderId, const std::vector<std::pair<std::uint32_t, int>>& held);
std::vector<std::size_t> takeHeldClaims(const std::vector<std::pair<std::uint32_t, int>>& held, int ownSlot,
                                        int players, std::vector<std::pair<std::uint32_t, int>>& claims);

// Who reaches whom when a start begins: every player must reach every
// other. Each client reports the players it is connected to (by player ID);
// two clients reach each other when each one that reported names the other
// and at least one of them reported (the host reaches every client it
// accepted). So a client that reports nothing, as a game of another kind
// may, reaches those that name it. No rule picks who races when two do not
// reach each other: the host's lobby names them and the host removes one
// (or they come to reach each other); the start waits for that. A pair is
// named once it has not reached each other for kMeshGraceMs (a player
// that just joined is still connecting to the others). Once the race is
// being loaded, the host waits at most kMeshWaitMs for a mesh that broke
// since, then races with every client.
inline constexpr std::uint32_t kMeshGraceMs = 3000;
inline constexpr std::uint32_t kMeshWaitMs = 5000;
struct MeshClient {
  std::uint32_t id = 0;
  bool reported = false;
  std::vector<std::uint32_t> reaches;
};
// The pairs of clients (indices, the earlier accepted first) that do not
// reach each other, in acceptance order (beyond kMaxPlayers - 1 clients
// only the first ones are judged).
std::vector<std::pair<std::size_t, std::size_t>> unreachedPairs(const std::vector<MeshClient>& clients);

// The notice naming the pairs that do not reach each other (German, as the
// game's other notices): "Rudi und Bert erreichen sich nicht", several
// pairs one after the other ("...; Rudi und Carl erreichen sich nicht").
std::wstring unreachedNotice(const std::vector<std::pair<std::wstring, std::wstring>>& pairs);

// The notice of the players left out of a race by a host's line-up, naming
// them: "Bert fährt nicht mit: keine Verbindung zu allen Spielern".
std::wstring leftOutNotice(const std::vector<std::wstring>& names);

// A join to a game that did not come about, as the joining player is told
// (German, as the game's other notices; two lines, what happened and why).
// What this player can tell itself: its name is longer than a player's name
// may be (kPlayerNameLimit), holds characters the game cannot show
// (Trov::usableName), or looks like the game's name (Trov::sameName;
// gameName empty: not known), the one name the host holds that a searching
// player knows. Its notice:
//   NotAsked  the game asks nothing: "Beitritt zu „Emil“ nicht möglich:" and
//             the reason;
//   Refused   the host refused the join (its denial came): "„Emil“ hat den
//             Beitritt abgelehnt:" and the reason, or, when the player knows
//             none, "Dein Name „Bеrt“ ist dort schon vergeben" (a player
//             there has it or one that looks like it: what only the host
//             knows);
//   Denied    the host did not take the request to join (its player
//             declined it, or the game is locked or full): "„Emil“ hat die
//             Anfrage abgelehnt:" and "Das Spiel ist voll" when the game's
//             last info said so, else "Der Spielleiter hat sie nicht
//             angenommen";
//   Ended     the join's connection ended without the host's word: "Der
//             Beitritt zu „Emil“ ist gescheitert:" and the reason, or "Die
//             Verbindung ist abgebrochen".
// The reasons: "Dein Name „…“ hat mehr als 16 Zeichen", "Dein Name „…“ hat
// Zeichen, die das Spiel nicht zeigen kann", "Dein Name „EmiI“ ist vom Namen
// des Spiels nicht zu unterscheiden". Names are shown as printable lines; a
// game whose name is not known is "dem Spiel", or "Der Spielleiter" who
// refused. (As one line for the log: Trov::printableLine.)
enum class JoinEnd { NotAsked, Refused, Denied, Ended };
// The reason alone; empty when the player knows none.
std::wstring ownNameProblem(const std::wstring& ownName, const std::wstring& gameName);
std::wstring joinNotice(JoinEnd end, const std::wstring& ownName, const std::wstring& gameName, bool gameFull = false);

// Start parameters a client can race with: level kind 0 or 1, 2 .. kMaxPlayers
// players and a client slot (1 .. players - 1).
bool usableStartParams(std::int32_t levelKind, std::int32_t slot, std::int32_t players);

// Every number of the state is finite.
bool isFinite(const PhysXState& state);

// A control value as a car takes it: -1 .. 1, and 0 for a value that is no
// number.
float controlValue(float value);

// The lap times a race result carries: in order up to the first 0.0 (or a
// value that is no time: negative or not finite), at most all of them.
std::size_t lapTimesTaken(const std::array<double, 64>& times);

// A received chat line as it is shown and logged: one line of printable
// text (Trov::printableLine) led by the sender's name, so a player cannot
// speak in another's name.
std::wstring chatLineFrom(const std::wstring& senderName, const std::wstring& text);

// A chat line that does not fit one row of the panel is shown as one entry
// of several rows: cut at spaces (a word longer than a row anywhere), each
// row after the first led by kChatContinuation, so that no row but the
// first can begin with a name. fits says whether a row's text fits the
// panel's width (longer texts never fit where a shorter one does not). At
// most maxRows rows (at least one); the last row of a line that needs more
// ends with kChatCut.
inline constexpr const wchar_t* kChatContinuation = L"    \u00BB ";
inline constexpr const wchar_t* kChatCut = L" ...";
// The most rows one chat line takes in the panel.
inline constexpr std::size_t kChatRowsPerLine = 4;
std::vector<std::wstring> chatRows(const std::wstring& line, const std::function<bool(const std::wstring&)>& fits,
                                   std::size_t maxRows);

// The names of a lobby list as shown: a name that is the same for the game
// as another's of the list (Trov::sameName) is followed by its tag (the
// player's ID, the game's address) between the tag's marks
// ("Bert ⟨ID 2⟩"), so the two can be told apart. No name a player may take
// holds the marks; a name from the wire that does (a game's name, which
// nobody checks) always shows its own tag, so a row that ends with a tag
// shows the real one.
struct ListedName {
  std::wstring name;
  std::wstring tag;
};
std::vector<std::wstring> distinctNames(const std::vector<ListedName>& names);

// The chat lines a panel of that height shows with rows of that height: as
// many as fit, at least one, at most kChatLinesShown.
std::size_t chatLinesFitting(float panelHeight, float rowHeight);

// The alpha of a chat line's row with this much lifetime left.
double chatLineAlpha(double remaining);

// Settings: an IPv4 address in dotted form (host byte order) and a port
// (1 .. 65535). False, with the value unchanged, for anything else.
bool parseAddress(const char* text, std::uint32_t& address);
bool parsePort(const char* text, std::uint16_t& port);

// One client of a LAN host, as the wait screen sees it.
struct WaitingClient {
  std::wstring name;
  bool carChoiceFinished = false;
  bool loadFinished = false;
};

// Host: the clients the wait screen lists, in order: before the level loads
// (load states 0 to 3) those without a finished car choice, once it has
// loaded (state 4) those that have not finished loading.
std::vector<std::wstring> waitingClients(const std::vector<WaitingClient>& clients, int loadStatus);

}  // namespace lan
