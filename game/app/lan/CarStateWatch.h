// CarStateWatch: the judge of one remote car's states. A player's state of
// its own car is taken only where that car could be.
//
// Time: the time between two states is the sender's, as its clock stamped
// them, so that states the network or a busy receiver held back and handed
// over at once are judged by when they were sent. The sender's clock may not
// run ahead of the receiver's: since the state the times count from (the
// car's first, or the one of its countdown that came soonest after it was
// sent), the sender's time counts as far as the receiver's time since then
// and kCarClockLead allow (a replay faster than the race runs does not get
// ahead), and as long again as the receiver's game stood still before it
// handled that state, kCarStillLead at the most (a receiver starved of the
// processor handles the countdown's states seconds late and later ones soon
// after they were sent); a sender whose states came late (its clock behind
// the receiver's) may catch up at once. How many states a sender may send in
// a row follows the sender's time that passed (kCarStatesPerSecond, twice a
// player's rate, and bursts of kCarStateBurst at the most), so a burst of
// held-up states is taken.
//
// Reach: from its last taken state a car gets, in the whole time since,
// no farther along its way (the path along the ground from there through
// every state that came since, refused or not) than kCarTopSpeed, and no
// farther up or down than kCarFallSpeed (a thrown or falling car, whatever
// its class); and over every window of up to kCarWindowLongest of its
// taken states, ending with the state judged, no farther along its way
// than its class drives (the vehicle's flat-road top speed,
// NxVehicle::topSpeed, times kCarClassFactor) or another car of the race
// can carry it (the fastest other car's top speed times kCarCarriedFactor:
// a car pushed along by another, or locked beside it, goes as fast as that
// one for many seconds), plus kCarWindowSlack, plus kCarDropReach for each
// metre the car came down in that window. A car that goes faster for longer
// has its states refused: it stands at its last taken state. It is taken
// again as soon as a state shows it where it could have driven from there
// in the time since, its way counted through every state that came
// meanwhile: a refused stretch gains it nothing (a surge, a jump, a
// winding road's corners cut, a made-up car paced faster along the road
// and hidden in the straight line all count), and a car that drives on at
// its top speed or slower always comes back. A car whose states did not
// come at all for a while (the network held them up or lost them) is taken
// where it got to. Inside the track's box only.
//
// Its own speed: a state carries the car's velocity, and a car's positions
// follow from its velocities (the physics moves it so). Over every window of
// its taken states, ending with the state judged (its step from the last
// taken one along every state that came since), the path along the ground is
// at most kCarPathFactor times the way its speeds (along the ground; between
// two states the mean of theirs) say it drove, plus kCarPathSlack: a
// recorded lap played back faster than it was driven, its positions closer
// in time than its speeds say, is refused whatever its speed. A step of more
// than kCarPathGap in the sender's time between two states that came (states
// lost, a game that stood still) starts the windows again; states that came
// and were refused make no such step. A car refused so takes up again once
// the states that came, whatever became of them, agree with their speeds
// over kCarHealWindow, or since a jump of more than kCarJumpStep between two
// of them (a reset the receiver did not know) over kCarHealAfter at the
// least (the jump itself agrees with nothing): the windows start again there
// (its class's reach still holds). A replay faster than its speeds never
// agrees so long (at 9 m/s one 1.07 times as fast does: kCarPathSlack over
// the heal window's way).
//
// Two cars are never in one place: a state that came at once
// (kCarFreshState) and puts the car within kCarInsideAcross along the
// ground and kCarInsideUp up or down of where another car is now
// (insideEachOther) is not taken when the car's speeds do not take it there
// from its last taken state (more than kCarInsideSlack beyond their way): a
// player that copies another's car onto it. Honest cars' middles stayed
// 0.391 m apart at the least, and 0.333 m from where another car was up to
// kCarFreshState later (measured), though two cars got up to 0.755 m nearer
// each other in kCarFreshState; a car that drives on as its speeds say is
// taken even so (another car's copy here may stand where that car no
// longer is).
//
// A reset to the road is the one jump a car makes: a state where the game's
// reset would put the car now (the road's point where the car last touched
// it, kCarResetLift up: resetPlace) is taken, one every kCarResetInterval
// at the most; the windows start again from there. A car's first state is
// taken within the lead's time (kCarClockLead) of where the race put the
// car: a player's car sends its states from the start's countdown on, so a
// sender silent for a while gains nothing.
//
// The margins were measured on honest races (tools/measure_car_reach: eight
// cars of all three classes, seven computer drivers and a full-throttle
// scripted player with boost, both tracks, at 60 and at 4 frames a second,
// with the start's collisions, boost pads and a few resets; states sent as
// the game sends them and ten a second, windows of 0.1 to 10 s). The roads
// are flat (the lake's road rises and falls by 0.1 m); a car sent down the
// steepest slope beside the Seestrecke road gained at most 1.12 m along the
// ground beyond its window speed per metre it came down. The largest step
// between two states, 4.5 m, is a reset (1.98 m up), which the reset rule
// takes. 24 runs of 600 s judged by these rules (2.17 million states, the
// resets known to the receiver) had no state refused; with the resets not
// known, a reset cost its car 2.0 s of refused states on average and 4.5 s
// at the most (its jump, up to 4.5 m, counts in its way and is driven off
// under its class's reach), and no car stayed refused.
//
// Each margin is its honest figure and an allowance; the tests in
// tests/game/app/test_game_lan_judge.cpp hold each at its edge (the
// exceptions are named in docs/conventions.md, "The LAN judge's margins"):
//   kCarClassFactor 1.05: the fastest car drove at most 1.024 times its top
//     speed over 1 to 10 s (9.42 m/s; boost adds pull, not speed: the motor
//     has no torque at its highest rpm). Its peak over 0.1 s, 1.061, the
//     slack takes.
//   kCarCarriedFactor 1.05: a slower car carried by a faster one at most
//     1.036 times that one's top speed over 1 to 10 s (the slowest car 1.555
//     times its own), 1.061 over 0.1 s; 1.4 % on.
//   kCarWindowSlack 0.5 m: beyond the fastest car's top speed times the
//     time a window went at most 0.058 m over 0.1 s, and no window beyond
//     both factors; the middle car carried beside the fastest, 1.27 times its
//     own over 0.1 s, with its states' stamps a physics step (1/60 s) off
//     their places either way needs 0.34 m; 0.16 m on.
//   kCarWindowLongest 10 s: the longest window measured; over longer ones
//     an honest car's speed only nears its mean.
//   kCarDropReach 2 m per metre: 1.12 measured down the hill; the fastest
//     car rolling from its top speed down a slope of 1 in 5 without drag for
//     4 s needs about 1.9.
//   kCarPathFactor 1.05 and kCarPathSlack 0.5 m: the path went at most
//     0.125 m beyond 1.05 times the way the speeds said (over 0.25 s; 0.085
//     m over 0.5 s, 0.07 m over 1 s, 0.06 m over 2 s, 0.05 m over 5 s), on
//     short ways up to 1.12 times it over 0.5 to 5 s and 1.20 over less;
//     0.375 m on.
//   kCarPathGap 0.5 s: a player's game sends a state every 0.1 s of its
//     clock, at four frames a second every second frame (0.5 s apart, the
//     most measured); a longer step starts the windows anew, refusing
//     nothing.
//   kCarJumpStep 2 m: one step went at most 0.125 m beyond 1.05 times its
//     speeds' way.
//   kCarInsideSlack 0.25 m: one step went at most 0.176 m beyond the way its
//     speeds said; 0.074 m on.
//   kCarStatesPerSecond 20 and kCarStateBurst 20: a player's game sends 10
//     states a second at the most, one a frame.
//   kCarTopSpeed 20 m/s and kCarStateSlack 0.5 m, kCarFallSpeed 60 m/s and
//     kCarLiftSlack 3 m: no step of an honest car came near them (1.5 m in
//     0.133 s along the ground, falls of 9.2 m/s over 0.1 s); they bound a
//     car whose class is not known, and up and down.
//   kCarResetReach 8 m, kCarResetLift 2 m, kCarResetInterval 2 s: the
//     game's reset puts a car 2 m above the road's point (2.04 m measured),
//     and the state after it came 0.08 m from that point; the demo's roads
//     let a player's car be reset again two seconds after a reset at the
//     soonest (ZURUECK_SETZEN_SPEED TIME, ZURUECK_SETZEN_OFFSTREET
//     MIN_TIME).
//   kCarStillLead 3 s: a receiver starved to 1 or 2 % of a core (its frames
//     up to 4 s long) handled the countdown's states up to 4 s late and
//     later ones at once; with kCarClockLead that is 4 s.
// Made-up cars believed at the most, at the fastest car's top speed: 1.10
// / 1.08 / 1.06 times over 1 / 2 / 5 s.
//
// The watch is a plain value (copied and assigned freely), made per remote
// car by the race (NetRace.h), which asks the running game for what only it
// knows: where the reset would put the car (the road near where the car last
// touched it, kCarResetBehind back at the most), whether another car is
// where a state puts this one. Bad input (numbers that are none, places
// outside the track, clocks that jump) is refused with its verdict, never
// taken. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lan {

inline constexpr float kCarTopSpeed = 20.0f;         // m/s along the ground, between two states
inline constexpr float kCarFallSpeed = 60.0f;        // m/s up or down
inline constexpr float kCarStateSlack = 0.5f;        // m, along the ground
inline constexpr float kCarLiftSlack = 3.0f;         // m, up or down (a car stood up rises 2 m)
inline constexpr float kCarClassFactor = 1.05f;      // times the car's top speed, over a window
inline constexpr float kCarCarriedFactor = 1.05f;    // times the fastest other car's top speed
inline constexpr float kCarWindowSlack = 0.5f;       // m beyond those
inline constexpr float kCarDropReach = 2.0f;         // m along the ground per metre come down
inline constexpr double kCarWindowLongest = 10.0;    // s of taken states the windows reach back
inline constexpr float kCarPathFactor = 1.05f;       // times the way the car's speeds say
inline constexpr float kCarPathSlack = 0.5f;         // m beyond that
inline constexpr double kCarPathGap = 0.5;           // s between two states that starts anew
inline constexpr double kCarHealWindow = 2.0;        // s of states that agree with their speeds
inline constexpr double kCarHealAfter = 0.5;         // s of them after a jump
inline constexpr double kCarJumpStep = 2.0;          // m more than the speeds say, between two states
inline constexpr double kCarFreshState = 0.05;       // s late at the most
inline constexpr float kCarInsideAcross = 0.2f;      // m along the ground
inline constexpr float kCarInsideUp = 0.3f;          // m up or down
inline constexpr float kCarInsideSlack = 0.25f;      // m beyond the way its speeds say
inline constexpr double kCarClockLead = 1.0;         // s
inline constexpr double kCarStillLead = 3.0;         // s of the receiver's stall at the most
inline constexpr double kCarStatesPerSecond = 20.0;  // twice a player's rate, by the sender's clock
inline constexpr double kCarStateBurst = 20.0;       // states in a row at the most
inline constexpr float kCarResetReach = 8.0f;        // m around the reset's point
inline constexpr double kCarResetInterval = 2.0;     // s between two resets
// How far behind where a player's car last touched the road, as its copy
// here did, the player's car may have touched it last (m): the copy drove on
// by the last controls for the seconds no state came.
inline constexpr float kCarResetBehind = 60.0f;
// How high above the road's point the game's reset puts a car (m).
inline constexpr float kCarResetLift = 2.0f;
// Where the game's reset puts a car whose road point is there.
std::array<float, 3> resetPlace(const std::array<float, 3>& roadPoint);
// The road's point a car put back to p stood above.
std::array<float, 3> roadBelowReset(const std::array<float, 3>& p);
// Whether two cars' middles are in one place (kCarInsideAcross along the
// ground, kCarInsideUp up or down).
bool insideEachOther(const std::array<float, 3>& a, const std::array<float, 3>& b);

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
  std::uint32_t arrivedMs = 0;                      // the receiver's clock (wall time) as it handles the state
  // How long the receiver's game stood still before it handled the state
  // (ms of its clock since its last frame): the state may have waited so
  // long for it.
  std::uint32_t receiverStillMs = 0;
  bool resetKnown = false;  // the receiver knows where a reset would put the car
  std::array<float, 3> resetPoint{0.0f, 0.0f, 0.0f};
  // Another car is where the state puts this one (now, on the receiver);
  // the watch heeds it for a state that came at once (kCarFreshState).
  bool insideAnotherCar = false;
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
  // topSpeed is its class's, carrierTopSpeed that of the fastest other car
  // of the race, the one that can carry it (m/s; 0 or no number: not known;
  // with neither known only the reach between two states holds).
  void start(const std::array<float, 3>& position, float topSpeed = 0.0f, float carrierTopSpeed = 0.0f);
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
    double speed = 0.0;  // m/s along the ground
    // Since the last start of the windows (runStart): the path along the
    // ground and the way its speeds said (m).
    double path = 0.0;
    double saidWay = 0.0;
    bool runStart = true;
    // The path along the ground since the list's first state, through
    // every state of it (a gap's step too) (m).
    double travelled = 0.0;
    // Of a taken state: the path of the states that came (m_came's
    // travelled) when it was taken.
    double cameTravelled = 0.0;
  };
  // The state as the next entry after the states of the list; gap: the
  // sender's time since the state before (whatever became of it) is more
  // than kCarPathGap, and the windows start again with it. step: its path
  // from the list's last state (m), the straight line if negative.
  static TakenState following(const std::vector<TakenState>& states, double at, const std::array<float, 3>& p,
                              const std::array<float, 3>& v, bool gap, double step = -1.0);
  // The state judged as the next taken state: its step from the last taken
  // one runs along every state that came since (travelledTo).
  TakenState nextTaken(double at, const std::array<float, 3>& p, const std::array<float, 3>& v, bool gap) const;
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
  // Whether the times count from this state on being taken: the first
  // stamped one, or one that came sooner after it was sent than the one
  // they count from while the car still stood where it was first taken.
  bool countsTheClockFrom(const CarStateArrival& state) const;
  // The times count from this state: the times kept move with it.
  void rebaseClock(const CarStateArrival& state);
  // Takes the state at that sender's time as the car's last; startAgain:
  // the windows start again with it.
  CarStateVerdict take(const CarStateArrival& state, CarStateVerdict verdict, double at, bool startAgain);
  // Whether some window of the taken states ending at p holds more than the
  // car's class can drive.
  bool fasterThanItsClass(double at, const std::array<float, 3>& p) const;
  // The path of the taken states (TakenState::travelled) on to p, the
  // state judged: from the last taken state on along every state that came
  // since (a car refused for a while does not cut its road's corners).
  double travelledTo(const std::array<float, 3>& p) const;
  void measure(double at, const std::array<float, 3>& p);

  bool m_started = false;
  bool m_stamped = false;  // a state with the sender's clock was taken: the times count from it
  bool m_moved = false;    // the car left the place of its first taken state
  float m_topSpeed = 0.0f;
  float m_windowSpeed = 0.0f;
  std::array<float, 3> m_position{0.0f, 0.0f, 0.0f};
  std::uint32_t m_firstSentMs = 0;
  std::uint32_t m_firstArrivedMs = 0;
  double m_firstStill = 0.0;          // s the receiver stood still before it handled that state (kCarStillLead at most)
  std::uint32_t m_sentMs = 0;         // the last taken state's stamp
  double m_at = 0.0;                  // and its sender's time
  double m_judgedAt = 0.0;            // the sender's time of the state before, whatever became of it
  double m_burst = kCarStateBurst;
  double m_burstAt = 0.0;  // the sender's time the burst was counted to
  bool m_reset = false;
  std::uint32_t m_resetMs = 0;
  std::vector<TakenState> m_taken;  // oldest first, kCarWindowLongest back
  std::vector<TakenState> m_came;   // every state that came in order, kCarHealWindow back
  bool m_judgedCame = false;        // the state judged is m_came's last
  std::array<float, kCarMeasuredWindows.size()> m_mostDriven{};
};

}  // namespace lan
