// The rules of the LAN game that need no running game: which game packet a
// player takes from which sender at which moment, the checks of a packet's
// values, where a player's car can be (its states), the start slots that
// players claim with their car choices, the chat lines, and whom the host's
// wait screen lists.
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

// A player's state of its own car is taken only where that car could be.
//
// Time: the time between two states is the sender's, as its clock stamped
// them, so that states the network or a busy receiver held back and handed
// over at once are judged by when they were sent. The sender's clock may
// not run ahead of the receiver's: since the car's first state, the
// sender's time counts as far as the receiver's time since then and
// kCarClockLead allow (a replay faster than the race runs does not get
// ahead); a sender whose states came late (its clock behind the
// receiver's) may catch up at once. How many states a sender may send in a
// row follows the sender's time that passed (kCarStatesPerSecond, twice a
// player's rate, and bursts of kCarStateBurst at the most), so a burst of
// held-up states is taken.
//
// Reach: from its last taken state a car gets, in the time between, no
// farther than kCarTopSpeed along the ground and kCarFallSpeed up or down
// (a thrown or falling car, whatever its class), and over every window of
// up to kCarWindowLongest of its taken states no farther along the ground
// than its class drives (the vehicle's flat-road top speed,
// NxVehicle::topSpeed, times kCarClassFactor) or a faster car of the race
// can carry it (the fastest car's top speed times kCarCarriedFactor: a
// slower car pushed along by a faster one, or locked beside it, goes as
// fast as that one for many seconds), plus kCarWindowSlack, plus
// kCarDropReach for each metre the car came down in that window. A car
// that goes faster for longer has its states refused: it stands at its
// last taken state, and the next one is judged against that. While its
// states are dropped the car's time runs on for kCarDropGrace past the
// state before at the most (by the receiver's clock), for the reach as for
// the windows, so a sender whose states were refused for a while cannot
// jump as far as the car could have driven meanwhile (onto another car, or
// ahead on the track), while a car whose states did not come at all for a
// while (the network held them up) is taken where it got to. Inside the
// track's box only.
//
// Its own speed: a state carries the car's velocity, and a car's positions
// follow from its velocities (the physics moves it so). Over every window
// of its taken states the path along the ground is at most
// kCarPathFactor times the way its speeds (along the ground, kCarTopSpeed
// at the most; between two states the mean of theirs) say it drove, plus
// kCarPathSlack: a recorded lap played back faster than it was driven, its
// positions closer in time than its speeds say, is refused whatever its
// speed. A step of more than
// kCarPathGap in the sender's time between two states that came (states
// lost, a game that stood still) starts the windows again; states that came
// and were refused make no such step. A car whose states were refused takes
// up again once the states that came, whatever became of them, agree with
// their speeds over kCarHealWindow, or since a jump of more than
// kCarJumpStep between two of them (a reset the receiver did not know) over
// kCarHealAfter at the least: the windows start again there. A replay
// faster than its speeds never agrees so long.
//
// Two cars are never in one place: a state that came at once (kCarFreshState)
// and puts the car within kCarInsideAcross along the ground and
// kCarInsideUp up or down of where another car is now is not taken when
// the car's speeds do not take it there from its last taken state (more
// than kCarInsideSlack beyond their way): a player that copies another's
// car onto it. Honest cars' middles stay 0.4 m apart at the least
// (measured), and no car gets 0.2 m nearer in kCarFreshState; a car that
// drives on as its speeds say is taken even so (another car's copy here may
// stand where that car no longer is).
//
// A reset to the road is the one jump a car makes: a state where the game's
// reset would put the car now (the road's point where the car last touched
// it, 2 units up) is taken, one every kCarResetInterval at the most; the
// windows start again from there. A car's first state is taken within the
// lead's time of where the race put the car: a player's car sends its
// states from the start's countdown on, so a sender silent for a while
// gains nothing.
//
// The margins were measured on honest races (tools/measure_car_reach: eight
// cars of all three classes, seven computer drivers and a full-throttle
// scripted player with boost, both tracks, at 60 and at 4 frames a second,
// 24 runs of 600 s with the start's collisions, boost pads and a few
// resets): the fastest car (9.42 m/s) drove at most 1.03 times its top
// speed over 0.1 s and 1.01 over 10 s (boost adds pull, not speed: the
// motor has no torque at its highest rpm); a slower car carried by a faster
// one at most 1.556 times its own (9.78 m/s, 1.04 times the fastest car's)
// and the middle car 1.27 over 0.1 s, 1.21 over 0.5 s and 1.20 over 1 s and
// more; beyond the rule's speeds no window of up to 10 s held more than
// 0.4 m. The largest step between two states, 4.4 m, is a reset (2 m up, at
// 10 m/s), which the reset rule takes. The roads are flat (the lake's road
// rises and falls by 0.1 m), so the allowance for a car coming down a hill
// off the road is gravity's, not measured. In the same runs, states 0.1 s
// apart, the path over windows of 1 to 5 s was at most 1.018 times the way
// the speeds said, or 0.15 m more (collisions and the 4-frame game
// included). Every state of 18 of those runs (720 000) judged by these
// rules was taken; with the resets not known to the receiver, each reset
// cost its car half a second of refused states.
inline constexpr float kCarTopSpeed = 20.0f;         // m/s along the ground, between two states
inline constexpr float kCarFallSpeed = 60.0f;        // m/s up or down
inline constexpr float kCarStateSlack = 0.5f;        // m, along the ground
inline constexpr float kCarLiftSlack = 3.0f;         // m, up or down (a car stood up rises 2 m)
inline constexpr float kCarClassFactor = 1.2f;       // times the car's top speed, over a window
inline constexpr float kCarCarriedFactor = 1.05f;    // times the race's fastest car's top speed
inline constexpr float kCarWindowSlack = 2.0f;       // m beyond those
inline constexpr float kCarDropReach = 2.0f;         // m along the ground per metre come down
inline constexpr double kCarWindowLongest = 10.0;    // s of taken states the windows reach back
inline constexpr float kCarPathFactor = 1.1f;        // times the way the car's speeds say
inline constexpr float kCarPathSlack = 1.0f;         // m beyond that
inline constexpr double kCarPathGap = 0.5;           // s between two states that starts anew
inline constexpr double kCarHealWindow = 2.0;        // s of states that agree with their speeds
inline constexpr double kCarHealAfter = 0.5;         // s of them after a jump
inline constexpr double kCarJumpStep = 2.0;          // m more than the speeds say, between two states
inline constexpr double kCarFreshState = 0.05;       // s late at the most
inline constexpr float kCarInsideAcross = 0.2f;      // m along the ground
inline constexpr float kCarInsideUp = 0.3f;          // m up or down
inline constexpr float kCarInsideSlack = 0.1f;       // m beyond the way its speeds say
inline constexpr double kCarClockLead = 1.0;         // s
inline constexpr double kCarStatesPerSecond = 20.0;  // twice a player's rate, by the sender's clock
inline constexpr double kCarStateBurst = 20.0;       // states in a row at the most
inline constexpr float kCarResetReach = 8.0f;        // m around the reset's point
inline constexpr double kCarResetInterval = 2.0;     // s between two resets
inline constexpr double kCarDropGrace = 1.0;         // s
// How far off the track's road a car can be (m): sideways, below, above.
inline constexpr float kTrackMarginSide = 300.0f;
inline constexpr float kTrackMarginBelow = 200.0f;
inline constexpr float kTrackMarginAbove = 300.0f;

// The box a car of the track stays in: the road's, grown by the margins.
struct TrackBox {
  std::array<float, 3> low{-1e6f, -1e6f, -1e6f};
  std::array<float, 3> high{1e6f, 1e6f, 1e6f};
};
TrackBox trackBoxAround(const std::vector<std::array<float, 3>>& roadPoints);

// A received state of a car, as the receiver judges it.
struct CarStateArrival {
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};
  std::array<float, 3> velocity{0.0f, 0.0f, 0.0f};  // m/s
  std::uint32_t sentMs = 0;                         // the sender's clock
  std::uint32_t arrivedMs = 0;                      // the receiver's clock
  bool resetKnown = false;                          // the receiver knows where a reset would put the car
  std::array<float, 3> resetPoint{0.0f, 0.0f, 0.0f};
  bool insideAnotherCar = false;  // another car is where the state puts this one (now, on the receiver)
};

enum class CarStateVerdict {
  Taken,
  TakenReset,
  NoNumber,
  OutsideTrack,
  TooOften,
  SentBefore,
  TooFar,
  TooFast,
  AheadOfItsSpeed,
  InsideAnotherCar
};
// The reason of a dropped state, for the log.
const wchar_t* carStateDropReason(CarStateVerdict verdict);

// The windows over which a watch keeps the most a car drove (s).
inline constexpr std::array<double, 3> kCarMeasuredWindows{1.0, 2.0, 5.0};

// What the receiver knows of one car's states: its taken states of the last
// kCarWindowLongest, the sender's clock against its own, the states the
// sender may still send in a row. The car stands where the race put it
// until its first state.
class CarStateWatch {
 public:
  // The car stands there from the receiver's moment on (the race's start);
  // topSpeed is its class's, fastestTopSpeed that of the race's fastest car
  // (m/s; 0 or no number: not known; with neither known only the reach
  // between two states holds).
  void start(const std::array<float, 3>& position, std::uint32_t sinceMs, float topSpeed = 0.0f,
             float fastestTopSpeed = 0.0f);
  bool started() const { return m_started; }
  float topSpeed() const { return m_topSpeed; }
  // The most the car is believed to drive over a window (m/s), 0 unknown.
  float windowSpeed() const { return m_windowSpeed; }
  // Taken (the watch takes it as the car's last state) or why not.
  CarStateVerdict judge(const CarStateArrival& state, const TrackBox& track);
  // How much later than the soonest of its states the state came (s), by
  // the sender's clock against the receiver's; a large number before the
  // first state was taken. A state that came at most kCarFreshState late
  // tells where the car is now, as far as the others are concerned.
  double lateness(const CarStateArrival& state) const;
  // The most the car drove along the ground over each of kCarMeasuredWindows
  // (by its taken states, resets left out), in times its top speed (m/s when
  // that is not known); 0 before it drove so long.
  const std::array<float, kCarMeasuredWindows.size()>& mostDriven() const { return m_mostDriven; }

 private:
  struct TakenState {
    double at = 0.0;  // s of the sender's time since the car's first state
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
    double speed = 0.0;  // m/s along the ground, kCarTopSpeed at the most
    // Since the last start of the windows (runStart): the path along the
    // ground and the way its speeds said (m).
    double path = 0.0;
    double saidWay = 0.0;
    bool runStart = true;
  };
  // The state as the next entry of the taken states.
  // The state as the next entry after the states of the list; gap: the
  // sender's time since the state before (whatever became of it) is more
  // than kCarPathGap, and the windows start again with it.
  // The way its speeds said counts no more than `most` seconds of the step
  // (the time the car had, while its states were refused).
  static TakenState following(const std::vector<TakenState>& states, double at, const std::array<float, 3>& p,
                              const std::array<float, 3>& v, bool gap, double most = kCarWindowLongest);
  // Whether some window of the states ending with the last one went farther
  // than their speeds say: of the taken states with the state after them, or
  // (within kCarHealWindow) of the states that came.
  static bool aheadOfItsSpeed(const std::vector<TakenState>& states, const TakenState& state);
  // How much farther the path went from `from` to `to` than factor times the
  // way their speeds said (m).
  static double beyondItsSpeeds(const TakenState& to, const TakenState& from, double factor);
  // The states that came agreed with their speeds for kCarHealWindow, or
  // for kCarHealAfter since a jump.
  bool cameAsItsSpeedSays() const;
  // The sender's time of a state (s since the first), as far as the
  // receiver's clock and the lead allow.
  double senderTime(const CarStateArrival& state) const;
  // Whether some window of the taken states ending at p holds more than the
  // car's class can drive.
  bool fasterThanItsClass(double at, const std::array<float, 3>& p) const;
  void measure(double at, const std::array<float, 3>& p);

  bool m_started = false;
  bool m_stamped = false;  // a state with the sender's clock was taken: the times count from it
  bool m_moved = false;    // the car left the place of its first taken state
  float m_topSpeed = 0.0f;
  float m_windowSpeed = 0.0f;
  std::array<float, 3> m_position{0.0f, 0.0f, 0.0f};
  std::uint32_t m_firstSentMs = 0;
  std::uint32_t m_firstArrivedMs = 0;
  std::uint32_t m_sentMs = 0;         // the last taken state's stamp
  double m_at = 0.0;                  // and its sender's time
  double m_judgedAt = 0.0;            // the sender's time of the state before, whatever became of it
  std::uint32_t m_lastArrivalMs = 0;  // the state before, whatever became of it
  double m_burst = kCarStateBurst;
  double m_burstAt = 0.0;  // the sender's time the burst was counted to
  bool m_reset = false;
  std::uint32_t m_resetMs = 0;
  std::vector<TakenState> m_taken;  // oldest first, kCarWindowLongest back
  std::vector<TakenState> m_came;   // every state that came in order, kCarHealWindow back
  std::array<float, kCarMeasuredWindows.size()> m_mostDriven{};
};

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
