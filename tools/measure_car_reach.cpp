// measure_car_reach: how far honest cars get, and what the LAN race's judge
// of another player's car states (lan::CarStateWatch) makes of them: the
// figures beside the judge's margins (the lan::kCar* constants, explained in
// its header), measured on a race of the real game.
//
//   measure_car_reach <data folder> <track> <frame seconds> <race seconds> <csv> [<seed>]
//                     [--summary <file>] [--downhill]
//
//   <data folder>    the demo's data root (the folder holding "config.cfg"
//                    and "data", e.g. data/ of the source tree); it is
//                    copied into a temporary folder and the game runs on the
//                    copy, so nothing is written into it.
//   <track>          Teststrecke or Seestrecke.
//   <frame seconds>  the real time of one frame: 0.016667 (or "1/60") for
//                    the game's normal frame, 0.25 for a game at four frames
//                    a second (a frame hands the world at most 0.075 s of
//                    game time, in whole physics steps; TolvoTick.cpp).
//   <race seconds>   world seconds from the race's start (the end of the
//                    countdown) to record.
//   <csv>            the raw samples, "-" for none: world_time, real_time,
//                    car, class, x, y, z, vx, vy, vz, reset (one line per car
//                    and frame; times in seconds, the vehicle body's position
//                    and velocity as the LAN sends them, reset 1 on the first
//                    sample after the car was put back on the road).
//   <seed>           the level's random seed (TOLVO_LEVEL_SEED), 1 unless
//                    given: it draws the computer drivers' cars and walks,
//                    and the network's delays below.
//   --summary <file> also writes the figures as "key=value" lines (each
//                    figure's count as "key.n"; the judge's counts as
//                    judge.<schedule>.<known|unknown>.<judged|refused|...>,
//                    its refused stretches as
//                    judge.<schedule>.<known|unknown>.refused_stretch_longest
//                    (s), .refused_stretch_states and .refused_to_end (cars),
//                    and per reset not known as
//                    judge.<schedule>.unknown.reset_refused_longest (s),
//                    .reset_refused_mean (s), .reset_refused_states and
//                    .resets), for a check or for the largest figure over
//                    several runs.
//   --downhill       the tracks' roads are flat: at the race's start the
//                    player's car is put on the steepest slope beside the
//                    road (Seestrecke: 7.1 m down over 30 m, between the road
//                    and the blocking volumes) and driven down it with boost,
//                    steering along the way the ground falls; its watches
//                    start again there. Printed besides: how much it came down
//                    on its way to the foot and the ground it gained per
//                    metre come down beyond its window speed and beyond its
//                    top speed. Its states after the foot are no race's (the
//                    road's reset puts it back to the start), so the judge's
//                    counts without the resets known mean nothing there. Run
//                    for 20 race seconds at 1/60 s frames.
//
// The game itself runs headless (SDL_VIDEODRIVER=offscreen and
// SDL_AUDIODRIVER=dummy unless set), started at once ("TOLVO_START_RACE")
// and ticked by hand on a manual clock without drawing
// (tests/support/RaceAtOnce.h). The copy's race modes are set for a long race
// of the full field on the one track: the championship with that track
// alone, seven computer drivers (with the player eight cars, every start
// place taken), 99 laps so that no car finishes. The computer drivers' cars
// are drawn from the classes the player's car races against (the demo car
// "Flitzer", part "DemoAuto": classes 0 to 2, so "Brummer", "DemoAuto" and
// "Blitz"). The player's car is driven by a simple script through the
// keyboard: throttle always, boost while it holds any, steering towards the
// road 6 units ahead, the reset key when it stood still for three seconds.
//
// A car counts as put back on the road (by its computer driver, a blocking
// volume or the reset key) when its position between two frames lies more
// than 1 unit from where its velocity would have taken it: a reset puts it
// 2 units above the road and starts it at 10 units a second.
//
// The judge. Every car is watched as another player's car is on a receiving
// machine: one lan::CarStateWatch per car and way of sending, fed the car's
// states from the start's countdown on, each stamped with the sender's clock
// (the tool's real time, one clock per car with its own zero) and judged when
// it arrives, 10 to 40 ms later (a seeded draw; in order, as over TCP), at
// the first frame of the tool's at or after that (the receiver runs at the
// same frame time) with the receiver's clock: started, its reset point
// and the inside-another-car test (against where every other car is at that
// frame) made as NetRace::carStateTaken makes them. Two ways of sending:
// "game" as NetRace::sendOwnCar sends (a state when more than 0.1 s of real
// time passed since the last, the frame's step counted after the check: at
// 1/60 s frames every 8th frame, at 0.25 s every 2nd) and "tenth" at the
// LAN's rate of 10 a second (the first frame at or past each tenth of a
// second of the sender's clock). Each is judged twice: with the resets known
// to the receiver (its reset point: the road's point nearest to the state
// between where the car last touched the road and 60 m before, 2 m up) and
// without. Printed: the states judged, taken and refused by verdict, and
// every refused state of the runs with the resets known (an honest race
// should have none) with its verdict, car and time. Then the refused
// stretches, a car's states refused in a row, each from the first refused
// state to the next taken one by the sender's clock (to the run's end when
// none was taken: a car stranded for the rest of the race): per way of
// sending and receiver, the longest with its states, car and time, the most
// states, and the cars still refused at the run's end; and, with the resets
// not known, per reset the tool marks: how long its car's states were
// refused after it till one was taken again (0 when none was), and how many
// states, as the resets' count, the longest (its car and time), the mean and
// the most states.
//
// The figures, per way of sending and class, each car against its own top
// speed v (2 pi r MAX_RPM / 60 / (top gear ratio x differential ratio), as
// its vehicle gives it: NxVehicle::topSpeed) and the race's fastest, vmax:
// over the sent states, by the sender's clock (so at 0.25 s frames a car
// covers 0.3 of what it covers at 1/60 s frames in a second), windows of
// states at most W apart (0.1 .. 10 s, 2 ms of the clock's rounding
// allowed), within a run (a reset or more than kCarPathGap between two
// states starts the next):
//   - straight: the distance along the ground between the window's ends
//     over v W; path: the steps between its states summed, over v W;
//   - carried: the same over vmax W, for the cars slower than the fastest;
//   - slack: the most a window went beyond the judge's reach (its window
//     speed max(kCarClassFactor v, kCarCarriedFactor times the fastest
//     other car's top speed) times the time,
//     plus kCarDropReach per metre the car came down), straight and path,
//     and beyond vmax times the time (the slack with both factors 1.0);
//   - path/said: the path over the way the states' speeds say (the mean of
//     two states' speeds along the ground, at most kCarTopSpeed, times the
//     time between them, summed; windows whose speeds say at least 0.5 m),
//     and path - kCarPathFactor x said in metres; these two in bands: the
//     windows more than the window before apart;
//   - between two states: the step, and its path beyond the speeds.
// Over the frames of the race (every car's state at every frame): the
// smallest room between two cars' middles (along the ground, and up or down
// where they are closer than kCarInsideAcross) and between a car and where
// another is up to kCarFreshState later, the most two cars get nearer each
// other within kCarFreshState, the fastest rise and fall over 0.1 and
// 1 s, and the resets (the jump along the ground and up, the car's height
// above the road's point at its last road contact at the first frame after,
// the distance of the next sent state from its reset point, how far behind
// the car's last road contact as that state came its reset's road point lay,
// the shortest time between two resets of a car). Per way of sending: the
// most states a car sent within 1 s of its clock, the longest time between
// two of its sent states, the most states of a car judged in one receiver
// frame. Then the margins: each constant's name and value beside the
// largest honest figure, how many states, windows or pairs it was measured
// over, and where (beside kCarHealWindow and kCarHealAfter the refused
// stretches above); a margin the tool has no honest figure for
// (kCarWindowLongest, kCarClockLead, kCarStillLead) is named with why.
//
// Exit code 0; 1 on bad arguments, 2/3 when the engine does not start, 4
// when the race never started, 5 when the copy cannot be made, 6 when the
// summary cannot be written. A refused state does not change the exit code:
// the check reads the summary (tests/tools/check_car_reach.cmake).
//
// How it is run for the figures the judge's margins are set from (both
// tracks, both frame times, six seeds, 600 race seconds each; one run takes
// 5 to 15 s of one core, so four at a time take about a minute;
// docs/conventions.md, "The LAN judge's margins", says how the summaries are
// put together):
//
//   for track in Teststrecke Seestrecke; do for frame in 1/60 0.25; do for seed in 1 2 3 4 5 6; do
//     name=reach_${track}_${frame/\//_}_$seed
//     build/bin/measure_car_reach data $track $frame 600 - $seed --summary $name.txt > $name.log
//   done; done; done
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMap.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetRace.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/RaceAtOnce.h"
// The judge, the one place it is taken from: lan::CarStateWatch (start,
// started, judge, lateness), lan::CarStateArrival, lan::CarStateVerdict
// (Taken, TakenReset), lan::carStateDropReason, lan::TrackBox,
// lan::trackBoxAround, lan::insideEachOther, lan::roadBelowReset and the
// lan::kCar* margins.
#include "game/app/lan/CarStateWatch.h"

namespace {

namespace fs = std::filesystem;

// What the tool does as NetRace does (NetRace.cpp): a player's car sends its
// state when more than lan::kOwnCarSendInterval of real time passed since the
// last; a receiver looks for a reset's point as lan::resetPointOf finds it.
constexpr double kSendInterval = lan::kOwnCarSendInterval;
// The network between sender and receiver: a state arrives this much later
// (ms, drawn), in order.
constexpr int kDelayLeast = 10;
constexpr int kDelayMost = 40;

constexpr std::array<double, 7> kWindows = {0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0};
constexpr double kLongestWindow = 10.0;
// A window holds a pair this much longer (s): the clocks count whole ms.
constexpr double kWindowRounding = 0.002;
// A reset's mark: the position this far from where the velocity led.
constexpr double kResetJump = 1.0;
// A window's way as the speeds say, at least (m), for the path against it.
constexpr double kLeastSaidWay = 0.5;
// A window that came down at least this much (m) tells the reach downhill.
constexpr double kLeastDrop = 0.5;
// Where the figures over windows count from (s): the factors' long windows.
constexpr double kLongWindows = 1.0;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// ------------------------------------------------------------ the figures

// The largest (or smallest) value taken, how many were taken, and where.
struct Best {
  bool smallest = false;
  double value = -kInfinity;
  long count = 0;
  std::string car;
  double at = 0.0, dt = 0.0, other = 0.0;

  static Best least() {
    Best best;
    best.smallest = true;
    best.value = kInfinity;
    return best;
  }
  static Best only(double v) {
    Best best;
    best.value = v;
    best.count = 1;
    return best;
  }
  void take(double v, const std::string& where, double time, double span, double more = 0.0) {
    ++count;
    if (smallest ? v >= value : v <= value) return;
    value = v;
    car = where;
    at = time;
    dt = span;
    other = more;
  }
  void merge(const Best& b) {
    const long n = count + b.count;
    if (b.count > 0 && (count == 0 || (smallest ? b.value < value : b.value > value))) *this = b;
    count = n;
  }
};

std::string shown(const Best& b, const char* format = "%.3f") {
  if (b.count == 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, b.value);
  return text;
}

// A car's state as it was sent.
struct SentState {
  double at = 0.0;    // s of the sender's clock since the car's first state
  double race = 0.0;  // the race's time when it was sent (0 in the countdown), where a figure is shown
  std::array<float, 3> p{0.0f, 0.0f, 0.0f};
  double speed = 0.0;      // along the ground, kCarTopSpeed at the most
  bool startsRun = false;  // a reset before it, or more than kCarPathGap since the state before
};

using WindowFigures = std::array<Best, kWindows.size()>;

// The figures over one class's sent states.
struct ClassFigures {
  double topSpeed = 0.0;
  bool fastest = false;
  std::vector<std::string> cars;
  long states = 0;
  WindowFigures straight, path, carriedStraight, carriedPath, slackStraight, slackPath, said, beyondSaid;
  WindowFigures beyondFastest, beyondFastestPath;  // m beyond vmax x time: the slack with both factors 1.0
  Best dropReach, dropReachPath;                   // m along the ground per metre come down beyond the window's reach
  Best step, stepBeyond, riseBeyond;               // between two states: m; beyond kCarTopSpeed / kCarFallSpeed
  Best jump, insideStep;                           // between two states: path - kCarPathFactor / 1.0 x said
};

// The figures of one car's sent states into its class's.
void measureStates(const std::string& car, const std::vector<SentState>& s, double v, double vmax, double carrier,
                   ClassFigures& into) {
  if (s.empty() || v <= 0.0) return;
  const bool slower = v < vmax;
  const double windowSpeed = std::max(lan::kCarClassFactor * v, lan::kCarCarriedFactor * carrier);
  into.states += static_cast<long>(s.size());
  // Since the start of its run: the path and the way the speeds say.
  std::vector<double> path(s.size(), 0.0), said(s.size(), 0.0);
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].startsRun) continue;
    const double dt = s[i].at - s[i - 1].at;
    const double ground = std::hypot(s[i].p[0] - s[i - 1].p[0], s[i].p[2] - s[i - 1].p[2]);
    const double way = 0.5 * (s[i].speed + s[i - 1].speed) * dt;
    path[i] = path[i - 1] + ground;
    said[i] = said[i - 1] + way;
    into.step.take(ground, car, s[i - 1].race, dt);
    into.stepBeyond.take(ground - lan::kCarTopSpeed * dt, car, s[i - 1].race, dt);
    into.riseBeyond.take(std::fabs(s[i].p[1] - s[i - 1].p[1]) - lan::kCarFallSpeed * dt, car, s[i - 1].race, dt);
    into.jump.take(ground - lan::kCarPathFactor * way, car, s[i - 1].race, dt);
    into.insideStep.take(ground - way, car, s[i - 1].race, dt);
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    for (std::size_t j = i + 1; j < s.size() && !s[j].startsRun; ++j) {
      const double dt = s[j].at - s[i].at;
      if (dt > kLongestWindow + kWindowRounding) break;
      const double d = std::hypot(s[j].p[0] - s[i].p[0], s[j].p[2] - s[i].p[2]);
      const double p = path[j] - path[i];
      const double w = said[j] - said[i];
      const double drop = std::max(static_cast<double>(s[i].p[1] - s[j].p[1]), 0.0);
      const double reach = windowSpeed * dt + lan::kCarDropReach * drop;
      for (std::size_t k = 0; k < kWindows.size(); ++k) {
        if (dt > kWindows[k] + kWindowRounding) continue;
        into.straight[k].take(d / (v * kWindows[k]), car, s[i].race, dt);
        into.path[k].take(p / (v * kWindows[k]), car, s[i].race, dt);
        if (slower) {
          into.carriedStraight[k].take(d / (vmax * kWindows[k]), car, s[i].race, dt);
          into.carriedPath[k].take(p / (vmax * kWindows[k]), car, s[i].race, dt);
        }
        into.slackStraight[k].take(d - reach, car, s[i].race, dt, drop);
        into.slackPath[k].take(p - reach, car, s[i].race, dt, drop);
        into.beyondFastest[k].take(d - vmax * dt, car, s[i].race, dt, drop);
        into.beyondFastestPath[k].take(p - vmax * dt, car, s[i].race, dt, drop);
        // The path against the way the speeds say: in bands of windows (more
        // than the window before apart), short windows' ratios left out of
        // the long ones.
        if (w >= kLeastSaidWay && (k == 0 || dt > kWindows[k - 1] + kWindowRounding)) {
          into.said[k].take(p / w, car, s[i].race, dt);
          into.beyondSaid[k].take(p - lan::kCarPathFactor * w, car, s[i].race, dt);
        }
      }
      if (drop >= kLeastDrop) {
        into.dropReach.take((d - windowSpeed * dt - lan::kCarWindowSlack) / drop, car, s[i].race, dt, drop);
        into.dropReachPath.take((p - windowSpeed * dt - lan::kCarWindowSlack) / drop, car, s[i].race, dt, drop);
      }
    }
  }
}

// The figures over the race's frames: every car's state at every frame.
struct FrameFigures {
  Best room = Best::least();           // m along the ground between two cars' middles
  Best roomUp = Best::least();         // m up or down, of two cars closer than kCarInsideAcross along the ground
  Best roomLate = Best::least();       // m between a car and where another is up to kCarFreshState later
  Best nearing;                        // m two cars got nearer each other within kCarFreshState
  std::array<Best, 2> rise, fall;      // m/s over 0.1 s and 1 s (resets left out)
  Best speed;                          // m/s along the ground, over v
  Best resetJump, resetLift;           // m along the ground and up, from the frame before a reset
  Best resetHeight;                    // m above the road's point at the car's last road contact, after a reset
  Best resetReach;                     // m of the state after a reset from its reset point (as the judge has it)
  Best downhillLost;                   // m the car on the hill came down in a window of 10 s
  Best downhillReach;                  // m along the ground per metre come down beyond the window speed and slack
  Best downhillOwn;                    // m along the ground per metre come down beyond v x time
  Best resetInterval = Best::least();  // s between two resets of a car
  long resets = 0;
};

// ------------------------------------------------------------ the judge

// A state on its way to the receiver.
struct Underway {
  std::size_t car = 0;
  lan::CarStateArrival state;  // the receiver's fields are filled when it arrives
  double arrives = 0.0;        // the tool's real time
  bool afterReset = false;
};

// A car's states refused in a row: from the first refused one (s of the
// sender's clock) until one is taken again.
struct Stretch {
  bool refused = false;  // a state was refused since it began
  double from = 0.0;     // the sender's time of the first refused state
  double race = 0.0;     // the race's time where it is shown: its first refused state's, or its reset's
  long states = 0;       // the states refused
};

// One watch per car, as a receiver has them, and what they said.
struct Feed {
  bool resetsKnown = true;
  std::vector<lan::CarStateWatch> watches;
  long judged = 0, taken = 0, takenReset = 0, refused = 0;
  std::map<std::string, long> refusedBy;
  std::vector<std::string> refusals;  // the first ones: verdict, car, time
  // Per car: the refused stretch going on, and (resets not known) the
  // resets since its last taken state, each from its first refused state on.
  std::vector<Stretch> stretch;
  std::vector<std::vector<Stretch>> sinceReset;
  Best stretchLongest, stretchStates;  // s of a stretch, to the run's end if no state was taken again; its states
  long refusedToEnd = 0;               // the cars still refused at the run's end
  Best resetRefused, resetStates;      // per reset: s of refused states after it till one was taken, and how many
  double resetRefusedSum = 0.0;
};

// One way of sending every car's states, with the receivers fed by it.
struct Schedule {
  std::string name;
  bool gameRule = true;                      // NetRace::sendOwnCar's, else every tenth of a second
  std::vector<double> clock;                 // per car: the time since the last state, or the next state's time
  std::vector<std::uint32_t> firstSentMs;    // per car
  std::vector<double> lastArrives;           // per car
  std::vector<char> resetSince;              // per car: a reset since its last state
  std::vector<std::vector<SentState>> sent;  // per car
  std::vector<Underway> underway;
  std::array<Feed, 2> feeds;  // resets known, not known
  std::mt19937 network;
  Best frameStates;  // the most states of one car judged in one of the receiver's frames
  Best resetBehind;  // m the reset's road point lay behind the car's last road contact as the next state came
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string verdictName(lan::CarStateVerdict verdict) {
  if (verdict == lan::CarStateVerdict::Taken) return "taken";
  if (verdict == lan::CarStateVerdict::TakenReset) return "taken as a reset";
  return narrow(lan::carStateDropReason(verdict));
}

// The sender's clock of car i (ms, GetTickCount): its own zero.
std::uint32_t senderMs(std::size_t car, double real) {
  return 1000000u * static_cast<std::uint32_t>(car + 1) + static_cast<std::uint32_t>(std::floor(real * 1000.0 + 1e-6));
}
// The receiver's clock (ms).
std::uint32_t receiverMs(double real) {
  return 77000000u + static_cast<std::uint32_t>(std::floor(real * 1000.0 + 1e-6));
}

float alongTheGround(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[2] - b[2]);
}

// NetRace::anotherCarAt: another car is where the state puts this one.
bool anotherCarAt(std::size_t car, const std::array<float, 3>& at, const std::vector<PhysXState>& now) {
  for (std::size_t i = 0; i < now.size(); ++i)
    if (i != car && lan::insideEachOther(at, now[i].position)) return true;
  return false;
}

// ------------------------------------------------------------ the cars

struct Sample {
  double time = 0.0;  // world seconds since the race's start
  double real = 0.0;  // real seconds since the tool's first frame: the sender's clock
  double x = 0.0, y = 0.0, z = 0.0;
  double vx = 0.0, vy = 0.0, vz = 0.0;
  bool reset = false;
};

struct Car {
  Trov::CarObjekt* object = nullptr;
  std::string name;
  std::string kind;  // the car part, the class's name
  bool player = false;
  double topSpeed = 0.0;
  double carrier = 0.0;  // the fastest other car's top speed
  std::vector<Sample> samples;
  int resets = 0;
  double lastReset = -kInfinity;
  std::array<float, 3> resetAt{0.0f, 0.0f, 0.0f};  // where the last reset put it (its first frame after)
  bool placed = false;                             // put on the hill by the tool at this frame (--downhill): no reset
  std::size_t hillFrom = 0;                        // its samples from there on are the way down
  bool onHill = false;
  int padPasses = 0;
  bool onPad = false;
};

// ------------------------------------------------------------ the copy

bool readText(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool replaceIn(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    std::fprintf(stderr, "the copy has no %s\n", from.c_str());
    return false;
  }
  text.replace(at, from.size(), to);
  return true;
}

// The data copied into dir, with a small window and the long race of the
// full field on the one track.
bool copyData(const fs::path& from, const fs::path& dir, const std::string& track) {
  std::error_code ec;
  fs::copy(from, dir, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
    return false;
  }
  fs::create_directories(dir / "logs", ec);
  std::string config, modes;
  if (!readText(dir / "config.cfg", config) || !readText(dir / "data" / "rennmodi.rm", modes)) {
    std::fprintf(stderr, "no config.cfg or data/rennmodi.rm in %s\n", from.c_str());
    return false;
  }
  const bool edited = replaceIn(config, "SIZE_X=\"1024\" SIZE_Y=\"768\"", "SIZE_X=\"320\" SIZE_Y=\"240\"") &&
                      replaceIn(config, "RES_X=\"1024\" RES_Y=\"768\"", "RES_X=\"320\" RES_Y=\"240\"") &&
                      replaceIn(modes, "ACTIVE_MODUS=\"Einzelrennen\"", "ACTIVE_MODUS=\"Meisterschaft\"") &&
                      replaceIn(modes, "TYPE=\"MEISTERSCHAFT\" ANZAHL_WAGEN=\"5\" RUNDEN_ANZAHL=\"3\"",
                                "TYPE=\"MEISTERSCHAFT\" ANZAHL_WAGEN=\"7\" RUNDEN_ANZAHL=\"99\"") &&
                      replaceIn(modes, "<SPEEDWAYS>\"|Teststrecke|\" \"|Seestrecke|\"</SPEEDWAYS>",
                                "<SPEEDWAYS>\"|" + track + "|\"</SPEEDWAYS>");
  if (!edited) return false;
  std::ofstream(dir / "config.cfg", std::ios::binary | std::ios::trunc) << config;
  std::ofstream(dir / "data" / "rennmodi.rm", std::ios::binary | std::ios::trunc) << modes;
  return true;
}

// The race's cars once the level stands: every car with a vehicle and race
// data, its class from the race mode's participants.
std::vector<Car> findCars() {
  std::vector<Car> cars;
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return cars;
  for (const Participant* participant : mode->getAllParticipants()) {
    Trov::CarObjekt* object = participant->car;
    if (object == nullptr || object->getVehicle() == nullptr || object->getRennwagenData() == nullptr) continue;
    Car car;
    car.object = object;
    car.name = narrow(object->getName());
    car.kind = participant->carPart != nullptr ? narrow(participant->carPart->getName()) : "-";
    car.player = object->getRennwagenData()->isPlayer;
    car.topSpeed = object->getVehicle()->topSpeed();
    cars.push_back(car);
  }
  std::sort(cars.begin(), cars.end(), [](const Car& a, const Car& b) { return a.name < b.name; });
  return cars;
}

// The boost pads of the track ("TURBO" in their names) as boxes on the
// ground.
std::vector<Trov::BoundingBox> findPads(Trov::TrovEngine& engine) {
  std::vector<Trov::BaseObjekt*> objects;
  engine.getObjektManager()->findObjectsContaining(L"TURBO", objects);
  std::vector<Trov::BoundingBox> pads;
  for (Trov::BaseObjekt* object : objects) pads.push_back(object->getBoundingBox());
  return pads;
}

// The player's keys for the next frame: throttle, boost while there is
// some, steering towards the road ahead, the reset key after standing.
class PlayerScript {
 public:
  // Down the hill: throttle and boost, steering along the way the ground
  // falls where the car is.
  Trov::HeightMap* hill = nullptr;

  void drive(Car& car, double worldTime) {
    dinput8::ScriptedInput& keys = dinput8::scriptedInput();
    keys.keyDown(DIK_UP);
    Trov::NxVehicle* vehicle = car.object->getVehicle();
    const Trov::RennwagenData* record = car.object->getRennwagenData();
    if (vehicle == nullptr || record == nullptr || record->spline == nullptr) return;
    keys.setKey(DIK_LSHIFT, car.object->getBoost() > 0.0f);
    const Trov::Spline& road = *record->spline;
    const float length = road.getLength();
    float ahead = 0.0f, side = 0.0f;
    if (length > 0.0f) {
      const NxMat34 pose = vehicle->getGlobalPose();
      D3DXVECTOR3 target = road.getPositionAtParam(road.getParamAtDistance(std::fmod(record->progress + 6.0f, length)));
      if (hill != nullptr) {
        const D3DXVECTOR3 falls = hill->getNormalAtXZ(D3DXVECTOR2(pose.t.x, pose.t.z), true);
        target = D3DXVECTOR3(pose.t.x + 6.0f * falls.x, pose.t.y, pose.t.z + 6.0f * falls.z);
      }
      NxVec3 across = pose.M.getColumn(2);
      across.y = 0.0f;
      across.normalize();
      NxVec3 to(target.x - pose.t.x, 0.0f, target.z - pose.t.z);
      to.normalize();
      side = to.dot(across);
      NxVec3 forward = pose.M.getColumn(0);
      forward.y = 0.0f;
      forward.normalize();
      ahead = to.dot(forward);
    }
    // Turning round when the road lies behind.
    if (ahead < 0.0f && std::fabs(side) < 0.3f) side = 1.0f;
    keys.setKey(DIK_LEFT, side > 0.05f);
    keys.setKey(DIK_RIGHT, side < -0.05f);

    // The reset key, one frame down, when the car stood three seconds.
    keys.keyUp(DIK_R);
    if (hill != nullptr) return;
    const NxVec3 velocity = vehicle->getActor()->getLinearVelocity();
    if (std::hypot(velocity.x, velocity.z) > 0.5 || worldTime <= 0.0) m_moving = worldTime;
    if (worldTime - m_moving > 3.0) {
      keys.keyDown(DIK_R);
      m_moving = worldTime;
    }
  }

 private:
  double m_moving = 0.0;
};

// ------------------------------------------------------------ downhill

// The steepest way down beside the road (--downhill): on the terrain, 6 to
// 40 m to either side of the road's points every 5 m, the way the ground
// falls there, lower at every 5 m for kDownhillRun and 4 m off every
// blocking volume; the one that falls most.
constexpr float kDownhillRun = 30.0f;

struct Downhill {
  bool found = false;
  NxVec3 from{0.0f, 0.0f, 0.0f};  // on the ground
  NxVec3 way{0.0f, 0.0f, 0.0f};   // along the ground, downhill
  float drop = 0.0f;              // m over kDownhillRun
  Trov::HeightMap* terrain = nullptr;
};

Downhill findDownhill(Trov::TrovEngine& engine, const Trov::Spline& road) {
  Downhill best;
  std::vector<Trov::BaseObjekt*> objects;
  engine.getObjektManager()->findObjectsContaining(L"", objects);
  Trov::HeightMap* terrain = nullptr;
  for (Trov::BaseObjekt* object : objects)
    if ((terrain = dynamic_cast<Trov::HeightMap*>(object)) != nullptr) break;
  const float length = road.getLength();
  if (terrain == nullptr || length <= 0.0f) return best;
  // Not into a blocking volume ("SPERRE" in the name), which puts a car
  // back on the road at once: 4 m off them.
  std::vector<Trov::BaseObjekt*> blocks;
  engine.getObjektManager()->findObjectsContaining(L"SPERRE", blocks);
  auto blocked = [&](float x, float z) {
    return std::any_of(blocks.begin(), blocks.end(), [&](Trov::BaseObjekt* block) {
      const Trov::BoundingBox& box = block->getBoundingBox();
      return x >= box.min.x - 4.0f && x <= box.max.x + 4.0f && z >= box.min.z - 4.0f && z <= box.max.z + 4.0f;
    });
  };
  for (int step = 0; 5.0f * static_cast<float>(step) < length; ++step) {
    const float along = 5.0f * static_cast<float>(step);
    const D3DXVECTOR3 p = road.getPositionAtParam(road.getParamAtDistance(along));
    const D3DXVECTOR3 q = road.getPositionAtParam(road.getParamAtDistance(std::fmod(along + 1.0f, length)));
    NxVec3 across(p.z - q.z, 0.0f, q.x - p.x);
    if (across.normalize() <= 0.0f) continue;
    for (const float side : {-1.0f, 1.0f})
      for (int metres = 6; metres <= 40; metres += 2) {
        const float off = static_cast<float>(metres);
        const D3DXVECTOR2 at(p.x + across.x * side * off, p.z + across.z * side * off);
        const float height = terrain->getHeightAtXZ(at);
        const D3DXVECTOR3 normal = terrain->getNormalAtXZ(at, true);
        NxVec3 way(normal.x, 0.0f, normal.z);
        if (way.normalize() < 1e-3f) continue;
        float last = height;
        bool down = !blocked(at.x, at.y);
        for (float k = 5.0f; k <= kDownhillRun && down; k += 5.0f) {
          const D3DXVECTOR2 there(at.x + way.x * k, at.y + way.z * k);
          const float next = terrain->getHeightAtXZ(there);
          down = next < last && !blocked(there.x, there.y);
          last = next;
        }
        if (down && height - last > best.drop) {
          best.found = true;
          best.terrain = terrain;
          best.from = NxVec3(at.x, height, at.y);
          best.way = way;
          best.drop = height - last;
        }
      }
  }
  return best;
}

// The car standing 1 m above the hill's top, facing down.
void placeOnHill(Car& car, const Downhill& hill) {
  NxActor* body = car.object->getVehicle() != nullptr ? car.object->getVehicle()->getActor() : nullptr;
  if (body == nullptr) return;
  const NxVec3 up(0.0f, 1.0f, 0.0f);
  const NxVec3 side = hill.way.cross(up);
  const NxF32 columns[9] = {hill.way.x, hill.way.y, hill.way.z, up.x, up.y, up.z, side.x, side.y, side.z};
  NxMat34 pose;
  pose.M.setColumnMajor(columns);
  pose.t = NxVec3(hill.from.x, hill.from.y + 1.0f, hill.from.z);
  body->setGlobalPose(pose);
  body->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
  body->setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
  car.placed = true;
}

// ------------------------------------------------------------ the race

struct Run {
  std::vector<Car> cars;
  std::array<Schedule, 2> schedules;
  FrameFigures frames;
  double fastest = 0.0;
  double worldTime = 0.0, real = 0.0;
  long ticks = 0;
  std::size_t pads = 0;
};

void startSchedules(Run& run, std::uint32_t seed) {
  const std::size_t n = run.cars.size();
  for (std::size_t k = 0; k < run.schedules.size(); ++k) {
    Schedule& s = run.schedules[k];
    s.gameRule = k == 0;
    s.name = s.gameRule ? "game" : "tenth";
    s.clock.assign(n, 0.0);
    // Each car's sender out of step with the others.
    for (std::size_t i = 0; i < n; ++i)
      s.clock[i] = (s.gameRule ? 0.0 : run.real) + kSendInterval * static_cast<double>(i) / static_cast<double>(n);
    s.firstSentMs.assign(n, 0);
    s.lastArrives.assign(n, 0.0);
    s.resetSince.assign(n, 0);
    s.sent.assign(n, {});
    s.network.seed(seed * 2 + static_cast<std::uint32_t>(k));
    for (std::size_t f = 0; f < s.feeds.size(); ++f) {
      s.feeds[f].resetsKnown = f == 0;
      s.feeds[f].watches.assign(n, lan::CarStateWatch());
      s.feeds[f].stretch.assign(n, Stretch());
      s.feeds[f].sinceReset.assign(n, {});
    }
  }
}

// The states every car sends at this frame, on their way.
void send(Run& run, Schedule& s, double frame, const std::vector<PhysXState>& now) {
  for (std::size_t i = 0; i < run.cars.size(); ++i) {
    bool due = false;
    if (s.gameRule) {
      // NetRace::sendOwnCar: the frame's step counts after the check.
      due = s.clock[i] > kSendInterval;
      s.clock[i] = due ? 0.0 : s.clock[i] + frame;
    } else if (run.real + 1e-9 >= s.clock[i]) {
      due = true;
      while (s.clock[i] <= run.real + 1e-9) s.clock[i] += kSendInterval;
    }
    if (!due) continue;
    const PhysXState& state = now[i];
    Underway u;
    u.car = i;
    u.state.position = state.position;
    u.state.velocity = state.linearVelocity;
    u.state.sentMs = senderMs(i, run.real);
    u.afterReset = s.resetSince[i] != 0;
    s.resetSince[i] = 0;
    std::uniform_int_distribution<int> delay(kDelayLeast, kDelayMost);
    u.arrives = std::max(run.real + delay(s.network) / 1000.0, s.lastArrives[i]);
    s.lastArrives[i] = u.arrives;
    s.underway.push_back(u);

    std::vector<SentState>& sent = s.sent[i];
    if (sent.empty()) s.firstSentMs[i] = u.state.sentMs;
    SentState mine;
    mine.at = static_cast<std::int32_t>(u.state.sentMs - s.firstSentMs[i]) / 1000.0;
    mine.race = run.worldTime;
    mine.p = state.position;
    mine.speed =
        std::min(std::hypot(static_cast<double>(state.linearVelocity[0]), static_cast<double>(state.linearVelocity[2])),
                 static_cast<double>(lan::kCarTopSpeed));
    mine.startsRun = sent.empty() || u.afterReset || mine.at - sent.back().at > lan::kCarPathGap;
    sent.push_back(mine);
  }
}

// The sender's time of a car's state (s since the car's first sent state).
double sentAt(const Schedule& s, std::size_t car, std::uint32_t sentMs) {
  return static_cast<std::int32_t>(sentMs - s.firstSentMs[car]) / 1000.0;
}

// The car's refused states end at the sender's time at: a state was taken
// there, or the run ended.
void endStretches(Feed& feed, std::size_t car, const std::string& name, double at, bool runEnds) {
  Stretch& open = feed.stretch[car];
  if (open.refused) {
    feed.stretchLongest.take(at - open.from, name, open.race, at - open.from, static_cast<double>(open.states));
    feed.stretchStates.take(static_cast<double>(open.states), name, open.race, at - open.from);
    if (runEnds) ++feed.refusedToEnd;
  }
  open = Stretch();
  for (const Stretch& reset : feed.sinceReset[car]) {
    const double refused = reset.refused ? at - reset.from : 0.0;
    feed.resetRefused.take(refused, name, reset.race, refused, static_cast<double>(reset.states));
    feed.resetStates.take(static_cast<double>(reset.states), name, reset.race, refused);
    feed.resetRefusedSum += refused;
  }
  feed.sinceReset[car].clear();
}

// A state of the car judged at the sender's time at: taken, or one more of
// its refused stretch and of the resets' since its last taken state.
void countStretches(Feed& feed, std::size_t car, const std::string& name, double at, double race, bool taken) {
  if (taken) {
    endStretches(feed, car, name, at, false);
    return;
  }
  Stretch& open = feed.stretch[car];
  if (!open.refused) {
    open.refused = true;
    open.from = at;
    open.race = race;
  }
  ++open.states;
  for (Stretch& reset : feed.sinceReset[car]) {
    if (!reset.refused) {
      reset.refused = true;
      reset.from = at;
    }
    ++reset.states;
  }
}

// Every car's refused states at the run's end: they end there.
void endRun(Run& run) {
  for (Schedule& s : run.schedules)
    for (Feed& feed : s.feeds)
      for (std::size_t i = 0; i < run.cars.size(); ++i)
        if (!s.sent[i].empty()) endStretches(feed, i, run.cars[i].name, sentAt(s, i, senderMs(i, run.real)), true);
}

// The states that arrived by this frame, judged as NetRace::carStateTaken
// judges them.
void receive(Run& run, Schedule& s, const std::vector<PhysXState>& now, const lan::TrackBox& track) {
  const std::uint32_t at = receiverMs(run.real);
  std::vector<Underway> later;
  std::vector<long> judgedNow(run.cars.size(), 0);
  for (const Underway& u : s.underway) {
    if (u.arrives > run.real + 1e-9) {
      later.push_back(u);
      continue;
    }
    const Car& car = run.cars[u.car];
    ++judgedNow[u.car];
    for (Feed& feed : s.feeds) {
      lan::CarStateWatch& watch = feed.watches[u.car];
      if (!watch.started()) {
        // The car stands where the race put it.
        watch.start(now[u.car].position, static_cast<float>(car.topSpeed), static_cast<float>(car.carrier));
      }
      lan::CarStateArrival arrival = u.state;
      arrival.arrivedMs = at;
      if (feed.resetsKnown) {
        arrival.resetKnown = lan::resetPointOf(*car.object, arrival.position, arrival.resetPoint);
        if (u.afterReset && arrival.resetKnown) {
          const std::array<float, 3>& p = arrival.position;
          const std::array<float, 3>& r = arrival.resetPoint;
          run.frames.resetReach.take(std::hypot(p[0] - r[0], p[1] - r[1], p[2] - r[2]), car.name, run.real, 0.0);
          // How far back along the road from the car's last road contact
          // now the reset put it (searched farther back than the judge's
          // kCarResetBehind).
          const Trov::RennwagenData* record = car.object->getRennwagenData();
          const float contact = record->streetContactDistance;
          const std::array<float, 3> below = lan::roadBelowReset(car.resetAt);
          float along = contact, off = 0.0f;
          if (record->spline != nullptr && record->spline->getNearestDistanceInRange(
                                               D3DXVECTOR3(below[0], below[1], below[2]),
                                               contact - 3.0f * lan::kCarResetBehind, contact, along, off, 0.5f))
            s.resetBehind.take(contact - along, car.name, run.worldTime, 0.0, off);
        }
      } else if (u.afterReset) {
        Stretch reset;
        reset.race = run.worldTime;
        feed.sinceReset[u.car].push_back(reset);
      }
      arrival.insideAnotherCar = anotherCarAt(u.car, arrival.position, now);
      const lan::CarStateVerdict verdict = watch.judge(arrival, track);
      ++feed.judged;
      countStretches(feed, u.car, car.name, sentAt(s, u.car, u.state.sentMs), run.worldTime,
                     verdict == lan::CarStateVerdict::Taken || verdict == lan::CarStateVerdict::TakenReset);
      if (verdict == lan::CarStateVerdict::Taken) {
        ++feed.taken;
      } else if (verdict == lan::CarStateVerdict::TakenReset) {
        ++feed.takenReset;
      } else {
        ++feed.refused;
        ++feed.refusedBy[verdictName(verdict)];
        if (feed.refusals.size() < 50) {
          char line[160];
          std::snprintf(line, sizeof line, "%-30s %-6s sent %.3f s (race %.2f s)%s", verdictName(verdict).c_str(),
                        car.name.c_str(), sentAt(s, u.car, u.state.sentMs), run.worldTime,
                        u.afterReset ? ", after a reset" : "");
          feed.refusals.push_back(line);
        }
      }
    }
  }
  s.underway.swap(later);
  for (std::size_t i = 0; i < judgedNow.size(); ++i)
    if (judgedNow[i] > 0) s.frameStates.take(static_cast<double>(judgedNow[i]), run.cars[i].name, run.worldTime, 0.0);
}

// The frame's figures between the cars: their room, how fast they near.
struct RecentFrame {
  double real = 0.0;
  std::vector<std::array<float, 3>> at;
};

void measureRoom(Run& run, const std::vector<PhysXState>& now, std::vector<RecentFrame>& recent) {
  const std::size_t n = now.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      const std::array<float, 3>& pa = now[a].position;
      const std::array<float, 3>& pb = now[b].position;
      const double ground = alongTheGround(pa, pb);
      const double up = std::fabs(pa[1] - pb[1]);
      const std::string pair = run.cars[a].name + "/" + run.cars[b].name;
      run.frames.room.take(ground, pair, run.worldTime, 0.0, up);
      if (ground < lan::kCarInsideAcross) run.frames.roomUp.take(up, pair, run.worldTime, 0.0, ground);
      for (const RecentFrame& before : recent) {
        const double dt = run.real - before.real;
        if (dt > lan::kCarFreshState + 1e-6) continue;
        run.frames.nearing.take(alongTheGround(before.at[a], before.at[b]) - ground, pair, run.worldTime, dt);
        run.frames.roomLate.take(std::min(alongTheGround(before.at[a], pb), alongTheGround(pa, before.at[b])), pair,
                                 run.worldTime, dt);
      }
    }
  RecentFrame mine;
  mine.real = run.real;
  for (const PhysXState& state : now) mine.at.push_back(state.position);
  recent.push_back(mine);
  recent.erase(std::remove_if(recent.begin(), recent.end(),
                              [&](const RecentFrame& f) { return run.real - f.real > lan::kCarFreshState + 1e-6; }),
               recent.end());
}

// A car's frames: rise and fall (resets left out), its speed; down the hill
// (--downhill) the ground it gained per metre come down.
void measureFrames(const Car& car, FrameFigures& into) {
  const std::vector<Sample>& s = car.samples;
  const double windowSpeed = std::max(lan::kCarClassFactor * car.topSpeed, lan::kCarCarriedFactor * car.carrier);
  // The way down: to the lowest point of its first 10 s on the hill.
  std::size_t foot = car.hillFrom;
  for (std::size_t i = car.hillFrom; car.onHill && i < s.size() && !(i > car.hillFrom && s[i].reset) &&
                                     s[i].real - s[car.hillFrom].real <= kLongestWindow;
       ++i)
    if (s[i].y < s[foot].y) foot = i;
  for (std::size_t i = car.hillFrom; car.onHill && i < foot; ++i)
    for (std::size_t j = i + 1; j <= foot; ++j) {
      const double dt = s[j].real - s[i].real;
      if (dt > kLongestWindow + kWindowRounding) break;
      const double drop = s[i].y - s[j].y;
      into.downhillLost.take(drop, car.name, s[i].time, dt);
      if (drop < kLeastDrop) continue;
      const double d = std::hypot(s[j].x - s[i].x, s[j].z - s[i].z);
      into.downhillReach.take((d - windowSpeed * dt) / drop, car.name, s[i].time, dt, drop);
      into.downhillOwn.take((d - car.topSpeed * dt) / drop, car.name, s[i].time, dt, drop);
    }
  for (std::size_t i = 0; i < s.size(); ++i) {
    into.speed.take(std::hypot(s[i].vx, s[i].vz) / car.topSpeed, car.name, s[i].time, 0.0);
    for (std::size_t j = i + 1; j < s.size() && !s[j].reset; ++j) {
      const double dt = s[j].real - s[i].real;
      if (dt > 1.0 + kWindowRounding) break;
      for (std::size_t w = 0; w < 2; ++w) {
        const double window = w == 0 ? 0.1 : 1.0;
        if (dt > window + kWindowRounding) continue;
        into.rise[w].take((s[j].y - s[i].y) / window, car.name, s[i].time, dt);
        into.fall[w].take((s[i].y - s[j].y) / window, car.name, s[i].time, dt);
      }
    }
  }
}

int race(const fs::path& dir, const std::string& trackName, double frame, double raceSeconds, std::uint32_t seed,
         bool downhill, Run& run) {
  testsupport::startRaceIn(dir);
  win32::ManualClock clock;
  if (const int failed = testsupport::startEngineByHand()) return failed;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();

  std::vector<Trov::BoundingBox> pads;
  lan::TrackBox track;
  std::vector<RecentFrame> recent;
  PlayerScript script;
  Downhill hill;
  bool triedHill = false;
  const double worldPerFrame = std::min(frame, 0.075);
  const long tickLimit = static_cast<long>((raceSeconds + 120.0) / worldPerFrame) + 2000;
  std::vector<Car>& cars = run.cars;
  Tolvo game;
  for (; run.ticks < tickLimit && run.worldTime < raceSeconds; ++run.ticks) {
    for (Car& car : cars)
      if (car.player) script.drive(car, run.worldTime);
    clock.advanceSeconds(frame);
    run.real += frame;
    engine.getPerfTimer().update();
    engine.updateSignal.emit();
    if (cars.empty()) {
      cars = findCars();
      if (cars.empty()) continue;
      pads = findPads(engine);
      run.pads = pads.size();
      for (const Car& car : cars) run.fastest = std::max(run.fastest, car.topSpeed);
      for (Car& car : cars)
        for (const Car& other : cars)
          if (&other != &car) car.carrier = std::max(car.carrier, other.topSpeed);
      // The track's box as NetRace finds it: the road's points every 5 m.
      if (const Trov::Spline* road = cars.front().object->getRennwagenData()->spline;
          road != nullptr && road->getLength() > 0.0f) {
        std::vector<std::array<float, 3>> points;
        for (int step = 0; 5.0f * static_cast<float>(step) <= road->getLength(); ++step) {
          const D3DXVECTOR3 p =
              road->getPointAtParam(road->getParamAtDistance(5.0f * static_cast<float>(step))).position;
          points.push_back({p.x, p.y, p.z});
        }
        track = lan::trackBoxAround(points);
      }
      startSchedules(run, seed);
    }
    std::vector<PhysXState> now(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) lan::physicsStateOf(*cars[i].object, now[i]);

    // The race clock: every car's race time, counted from the end of the
    // countdown by the world's steps (no car finishes).
    double raceTime = 0.0;
    for (const Car& car : cars) raceTime = std::max(raceTime, car.object->getRennwagenData()->raceTime);
    if (raceTime > 0.0) {
      run.worldTime = raceTime;
      for (std::size_t i = 0; i < cars.size(); ++i) {
        Car& car = cars[i];
        const PhysXState& state = now[i];
        Sample sample;
        sample.time = run.worldTime;
        sample.real = run.real;
        sample.x = state.position[0];
        sample.y = state.position[1];
        sample.z = state.position[2];
        sample.vx = state.linearVelocity[0];
        sample.vy = state.linearVelocity[1];
        sample.vz = state.linearVelocity[2];
        if (!car.samples.empty()) {
          const Sample& last = car.samples.back();
          const double dt = sample.time - last.time;
          const double ex = sample.x - (last.x + last.vx * dt), ey = sample.y - (last.y + last.vy * dt),
                       ez = sample.z - (last.z + last.vz * dt);
          sample.reset = car.placed || std::sqrt(ex * ex + ey * ey + ez * ez) > kResetJump;
          if (car.placed) {
            car.placed = false;
            car.hillFrom = car.samples.size();
          } else if (sample.reset) {
            ++car.resets;
            ++run.frames.resets;
            run.frames.resetJump.take(std::hypot(sample.x - last.x, sample.z - last.z), car.name, sample.time, dt);
            run.frames.resetLift.take(sample.y - last.y, car.name, sample.time, dt);
            if (const Trov::RennwagenData* record = car.object->getRennwagenData(); record->spline != nullptr) {
              const Trov::Spline& road = *record->spline;
              const D3DXVECTOR3 contact =
                  road.getPointAtParam(road.getParamAtDistance(record->streetContactDistance)).position;
              run.frames.resetHeight.take(sample.y - contact.y, car.name, sample.time, dt,
                                          std::hypot(sample.x - contact.x, sample.z - contact.z));
            }
            car.resetAt = state.position;
            if (std::isfinite(car.lastReset))
              run.frames.resetInterval.take(sample.real - car.lastReset, car.name, sample.time, 0.0);
            car.lastReset = sample.real;
            for (Schedule& s : run.schedules) s.resetSince[i] = 1;
          }
        }
        bool onPad = false;
        for (const Trov::BoundingBox& pad : pads)
          onPad = onPad || (sample.x >= pad.min.x && sample.x <= pad.max.x && sample.z >= pad.min.z &&
                            sample.z <= pad.max.z && sample.y <= pad.max.y + 1.0);
        if (onPad && !car.onPad) ++car.padPasses;
        car.onPad = onPad;
        car.samples.push_back(sample);
      }
      measureRoom(run, now, recent);
    }
    for (Schedule& s : run.schedules) {
      receive(run, s, now, track);
      send(run, s, frame, now);
    }
    if (downhill && raceTime > 0.0 && !hill.found && !triedHill) {
      // The player's car down the hill once the race runs: its watches
      // start again where it stands there.
      triedHill = true;
      if (const Trov::Spline* road = cars.front().object->getRennwagenData()->spline; road != nullptr)
        hill = findDownhill(engine, *road);
      for (std::size_t i = 0; i < cars.size() && hill.found; ++i) {
        if (!cars[i].player) continue;
        placeOnHill(cars[i], hill);
        cars[i].onHill = true;
        script.hill = hill.terrain;
        for (Schedule& s : run.schedules) {
          for (Feed& feed : s.feeds) {
            feed.watches[i] = lan::CarStateWatch();
            feed.stretch[i] = Stretch();
            feed.sinceReset[i].clear();
          }
          s.underway.erase(
              std::remove_if(s.underway.begin(), s.underway.end(), [i](const Underway& u) { return u.car == i; }),
              s.underway.end());
          s.resetSince[i] = 1;
        }
      }
      if (hill.found)
        std::printf(
            "the player's car put on the hill at (%.1f, %.1f, %.1f), facing (%.2f, %.2f): %.2f m down over %.0f m\n",
            hill.from.x, hill.from.y, hill.from.z, hill.way.x, hill.way.z, hill.drop, kDownhillRun);
      else std::printf("no hill beside the road: the player's car drives the race\n");
    }
  }

  std::printf("track %s, frame %.4f s (the world at most %.4f s a frame), %ld frames, %.1f s world time, %.1f s real\n",
              trackName.c_str(), frame, worldPerFrame, run.ticks, run.worldTime, run.real);
  std::printf("%zu cars, %zu boost pads\n", cars.size(), pads.size());
  for (const Car& car : cars) {
    const Trov::RennwagenData* record = car.object->getRennwagenData();
    std::printf("  %-6s %-9s %s v %.3f m/s  %zu frames  %d resets  %d laps  %d boost pads  boost %.2f\n",
                car.name.c_str(), car.kind.c_str(), car.player ? "player  " : "computer", car.topSpeed,
                car.samples.size(), car.resets, std::max(record->maxLap, 0), car.padPasses, car.object->getBoost());
  }
  return cars.empty() || run.worldTime <= 0.0 ? 4 : 0;
}

// ------------------------------------------------------------ the report

using Classes = std::map<std::string, ClassFigures>;

Classes classesOf(const Run& run, const Schedule& s) {
  Classes classes;
  for (std::size_t i = 0; i < run.cars.size(); ++i) {
    const Car& car = run.cars[i];
    ClassFigures& mine = classes[car.kind];
    mine.topSpeed = car.topSpeed;
    mine.fastest = car.topSpeed >= run.fastest;
    mine.cars.push_back(car.name);
    measureStates(car.name, s.sent[i], car.topSpeed, run.fastest, car.carrier, mine);
  }
  return classes;
}

enum class Which { All, Fastest, Slower };

// The largest of a window figure over the classes and windows from .. to s.
Best over(const Classes& classes, WindowFigures ClassFigures::*figure, double from, double to, Which which) {
  Best best;
  for (const auto& [kind, c] : classes) {
    if ((which == Which::Fastest && !c.fastest) || (which == Which::Slower && c.fastest)) continue;
    for (std::size_t k = 0; k < kWindows.size(); ++k)
      if (kWindows[k] >= from - 1e-9 && kWindows[k] <= to + 1e-9) best.merge((c.*figure)[k]);
  }
  return best;
}

Best over(const Classes& classes, Best ClassFigures::*figure) {
  Best best;
  for (const auto& [kind, c] : classes) best.merge(c.*figure);
  return best;
}

class Summary {
 public:
  void put(const std::string& key, const Best& b) {
    if (b.count > 0) {
      char value[64];
      std::snprintf(value, sizeof value, "%.6g", b.value);
      m_text += key + "=" + value + "\n";
    }
    m_text += key + ".n=" + std::to_string(b.count) + "\n";
  }
  void put(const std::string& key, long n) { m_text += key + "=" + std::to_string(n) + "\n"; }
  void put(const std::string& key, const std::string& text) { m_text += key + "=" + text + "\n"; }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

std::string keyed(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

void printJudge(const Run& run, Summary& summary) {
  std::printf("\n== the judge (lan::CarStateWatch), one per car, fed from the countdown on\n");
  std::printf("  sent as  resets       judged      taken   as reset    refused  (by verdict)\n");
  for (const Schedule& s : run.schedules)
    for (const Feed& feed : s.feeds) {
      const char* known = feed.resetsKnown ? "known" : "unknown";
      std::printf("  %-7s  %-9s %9ld  %9ld  %9ld  %9ld ", s.name.c_str(), known, feed.judged, feed.taken,
                  feed.takenReset, feed.refused);
      const std::string key = "judge." + s.name + "." + known + ".";
      summary.put(key + "judged", feed.judged);
      summary.put(key + "taken", feed.taken);
      summary.put(key + "taken_reset", feed.takenReset);
      summary.put(key + "refused", feed.refused);
      for (const auto& [verdict, count] : feed.refusedBy) {
        std::printf(" %s: %ld;", verdict.c_str(), count);
        summary.put(key + "refused." + keyed(verdict), count);
      }
      std::printf("\n");
    }
  std::printf(
      "  refused stretches: a car's states refused in a row, from the first refused state to the next taken one "
      "(s of the sender's clock; to the run's end if none was taken)\n");
  for (const Schedule& s : run.schedules)
    for (const Feed& feed : s.feeds) {
      const char* known = feed.resetsKnown ? "known" : "unknown";
      std::printf("    %-7s  %-9s %6ld stretches, the longest %s s", s.name.c_str(), known, feed.stretchLongest.count,
                  shown(feed.stretchLongest).c_str());
      if (feed.stretchLongest.count > 0)
        std::printf(" (%.0f states, %s from %.2f s)", feed.stretchLongest.other, feed.stretchLongest.car.c_str(),
                    feed.stretchLongest.at);
      std::printf(", the most states %s; %ld cars refused to the run's end\n",
                  shown(feed.stretchStates, "%.0f").c_str(), feed.refusedToEnd);
      const std::string key = "judge." + s.name + "." + known + ".";
      summary.put(key + "refused_stretch_longest", feed.stretchLongest);
      summary.put(key + "refused_stretch_states", feed.stretchStates);
      summary.put(key + "refused_to_end", feed.refusedToEnd);
    }
  std::printf(
      "  after each reset the receiver did not know: its car's states refused till one was taken again (s of the "
      "sender's clock, from the first refused state; 0 when none was)\n");
  for (const Schedule& s : run.schedules)
    for (const Feed& feed : s.feeds) {
      if (feed.resetsKnown) continue;
      const Best& longest = feed.resetRefused;
      Best mean;
      mean.count = longest.count;
      if (mean.count > 0) mean.value = feed.resetRefusedSum / static_cast<double>(mean.count);
      std::printf("    %-7s  %6ld resets, the longest %s s", s.name.c_str(), longest.count, shown(longest).c_str());
      if (longest.count > 0)
        std::printf(" (%.0f states, %s after its reset at %.2f s)", longest.other, longest.car.c_str(), longest.at);
      std::printf(", the mean %s s, the most states %s\n", shown(mean).c_str(),
                  shown(feed.resetStates, "%.0f").c_str());
      const std::string key = "judge." + s.name + ".unknown.";
      summary.put(key + "resets", longest.count);
      summary.put(key + "reset_refused_longest", longest);
      summary.put(key + "reset_refused_mean", mean);
      summary.put(key + "reset_refused_states", feed.resetStates);
    }
  for (const Schedule& s : run.schedules)
    for (const Feed& feed : s.feeds) {
      if (feed.refusals.empty()) continue;
      std::printf("  refused, sent as %s, resets %s%s:\n", s.name.c_str(), feed.resetsKnown ? "known" : "not known",
                  feed.resetsKnown ? " (an honest race should have none)" : "");
      const std::size_t shownLines =
          feed.resetsKnown ? feed.refusals.size() : std::min<std::size_t>(feed.refusals.size(), 8);
      for (std::size_t i = 0; i < shownLines; ++i) std::printf("    %s\n", feed.refusals[i].c_str());
      if (shownLines < static_cast<std::size_t>(feed.refused)) std::printf("    ... %ld in all\n", feed.refused);
    }
}

void printClasses(const Schedule& s, const Classes& classes, Summary& summary) {
  long states = 0;
  double time = 0.0;
  for (const std::vector<SentState>& sent : s.sent) {
    states += static_cast<long>(sent.size());
    if (sent.size() > 1) time += sent.back().at - sent.front().at;
  }
  const double each = states > static_cast<long>(s.sent.size())
                          ? time / static_cast<double>(states - static_cast<long>(s.sent.size()))
                          : 0.0;
  std::printf("\n== the states sent as \"%s\": %ld of %zu cars, one every %.3f s of the sender's clock\n",
              s.name.c_str(), states, s.sent.size(), each);
  summary.put(s.name + ".interval", Best::only(each));
  for (const auto& [kind, c] : classes) {
    std::printf("  class %s, v %.3f m/s%s, %zu cars:", kind.c_str(), c.topSpeed, c.fastest ? " (the fastest)" : "",
                c.cars.size());
    for (const std::string& name : c.cars) std::printf(" %s", name.c_str());
    std::printf("; %ld states\n", c.states);
    std::printf(
        "        W   windows  straight    path   carried: straight   path   slack (m): straight    path"
        "   path/said  path - %.2f said (m)\n",
        static_cast<double>(lan::kCarPathFactor));
    for (std::size_t k = 0; k < kWindows.size(); ++k) {
      std::printf("    %5.2f  %8ld  %8s  %6s  %18s  %6s  %19s  %6s  %10s  %10s\n", kWindows[k], c.straight[k].count,
                  shown(c.straight[k]).c_str(), shown(c.path[k]).c_str(), shown(c.carriedStraight[k]).c_str(),
                  shown(c.carriedPath[k]).c_str(), shown(c.slackStraight[k], "%.2f").c_str(),
                  shown(c.slackPath[k], "%.2f").c_str(), shown(c.said[k]).c_str(),
                  shown(c.beyondSaid[k], "%.2f").c_str());
      char window[16];
      std::snprintf(window, sizeof window, "%.2f", kWindows[k]);
      const std::string key = s.name + "." + kind + ".";
      summary.put(key + "straight." + window, c.straight[k]);
      summary.put(key + "path." + window, c.path[k]);
      summary.put(key + "carried_straight." + window, c.carriedStraight[k]);
      summary.put(key + "carried_path." + window, c.carriedPath[k]);
      summary.put(key + "slack_straight." + window, c.slackStraight[k]);
      summary.put(key + "slack_path." + window, c.slackPath[k]);
      summary.put(key + "path_said." + window, c.said[k]);
      summary.put(key + "beyond_said." + window, c.beyondSaid[k]);
    }
  }
}

// One figure of the margins' table: per way of sending, or of the frames.
// No key: a figure the summary has under another key already.
void row(const char* what, const char* counted, const std::array<Best, 2>& bySchedule, const char* format,
         const std::string& key, const Run& run, Summary& summary) {
  for (std::size_t k = 0; k < bySchedule.size(); ++k) {
    const Best& b = bySchedule[k];
    std::printf("    %-58s %-5s %9s  over %9ld %-8s", k == 0 ? what : "", run.schedules[k].name.c_str(),
                shown(b, format).c_str(), b.count, counted);
    if (b.count > 0) std::printf("  %s at %.2f s, %.2f s", b.car.c_str(), b.at, b.dt);
    std::printf("\n");
    if (!key.empty()) summary.put(run.schedules[k].name + "." + key, b);
  }
}

void row(const char* what, const char* counted, const Best& b, const char* format, const std::string& key,
         Summary& summary) {
  std::printf("    %-58s %-5s %9s  over %9ld %-8s", what, "frames", shown(b, format).c_str(), b.count, counted);
  if (b.count > 0) std::printf("  %s at %.2f s, %.2f s", b.car.c_str(), b.at, b.dt);
  std::printf("\n");
  summary.put("frames." + key, b);
}

// How a way of sending sent: the most states of a car within 1 s of its
// sender's clock, and the longest time between two of its states.
struct Sending {
  Best perSecond, gap;
};

Sending sendingOf(const Run& run, const Schedule& s) {
  Sending out;
  for (std::size_t i = 0; i < s.sent.size(); ++i) {
    const std::vector<SentState>& sent = s.sent[i];
    const std::string& name = run.cars[i].name;
    std::size_t end = 0;
    for (std::size_t k = 0; k < sent.size(); ++k) {
      if (k > 0) out.gap.take(sent[k].at - sent[k - 1].at, name, sent[k - 1].race, sent[k].at - sent[k - 1].at);
      // The states from this one on less than 1 s later.
      end = std::max(end, k + 1);
      while (end < sent.size() && sent[end].at - sent[k].at < 1.0 - 1e-9) ++end;
      out.perSecond.take(static_cast<double>(end - k), name, sent[k].race, sent[end - 1].at - sent[k].at);
    }
  }
  return out;
}

void printMargins(const Run& run, const std::array<Classes, 2>& classes, Summary& summary) {
  auto both = [&](auto&& pick) { return std::array<Best, 2>{pick(classes[0]), pick(classes[1])}; };
  auto windowed = [&](WindowFigures ClassFigures::*figure, double from, double to, Which which) {
    return both([&](const Classes& c) { return over(c, figure, from, to, which); });
  };
  auto single = [&](Best ClassFigures::*figure) { return both([&](const Classes& c) { return over(c, figure); }); };
  auto constant = [](const char* name, double value, const char* unit) {
    std::printf("  %s = %g %s\n", name, value, unit);
  };
  // A margin the tool has no honest figure for, and why.
  auto noFigure = [](const char* name, double value, const char* unit, const char* why) {
    std::printf("  %s = %g %s: no honest figure here, %s\n", name, value, unit, why);
  };
  const std::array<Sending, 2> sending{sendingOf(run, run.schedules[0]), sendingOf(run, run.schedules[1])};
  auto ofFeed = [&](bool known, Best Feed::*figure) {
    std::array<Best, 2> out;
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = run.schedules[k].feeds[known ? 0 : 1].*figure;
    return out;
  };
  auto resetMeans = [&]() {
    std::array<Best, 2> out;
    for (std::size_t k = 0; k < out.size(); ++k) {
      const Feed& feed = run.schedules[k].feeds[1];
      out[k] = feed.resetRefused;
      if (out[k].count > 0) out[k].value = feed.resetRefusedSum / static_cast<double>(out[k].count);
      out[k].car.clear();
    }
    return out;
  };
  // A row without where: a figure over all of its count.
  auto plainRow = [&](const char* what, const char* counted, const std::array<Best, 2>& bySchedule) {
    for (std::size_t k = 0; k < bySchedule.size(); ++k)
      std::printf("    %-58s %-5s %9s  over %9ld %s\n", k == 0 ? what : "", run.schedules[k].name.c_str(),
                  shown(bySchedule[k]).c_str(), bySchedule[k].count, counted);
  };
  const double longest = kWindows.back();
  const FrameFigures& f = run.frames;
  std::printf(
      "\n== the margins (lan::kCar*) beside the largest honest figure, over how many, and where: the car, the race's "
      "time, the window (windows of states by the sender's clock)\n");
  constant("kCarClassFactor", lan::kCarClassFactor, "times the car's top speed, over a window");
  row("the fastest class: straight line / (v W), W 1 .. 10 s", "windows",
      windowed(&ClassFigures::straight, kLongWindows, longest, Which::Fastest), "%.3f", "class_straight", run, summary);
  row("the fastest class: path / (v W), W 1 .. 10 s", "windows",
      windowed(&ClassFigures::path, kLongWindows, longest, Which::Fastest), "%.3f", "class_path", run, summary);
  row("the fastest class: path / (v W), W 0.1 .. 0.5 s", "windows",
      windowed(&ClassFigures::path, 0.0, 0.5, Which::Fastest), "%.3f", "class_path_short", run, summary);
  constant("kCarCarriedFactor", lan::kCarCarriedFactor, "times the race's fastest car's top speed");
  row("slower cars: straight line / (vmax W), W 1 .. 10 s", "windows",
      windowed(&ClassFigures::carriedStraight, kLongWindows, longest, Which::Slower), "%.3f", "carried_straight", run,
      summary);
  row("slower cars: path / (vmax W), W 1 .. 10 s", "windows",
      windowed(&ClassFigures::carriedPath, kLongWindows, longest, Which::Slower), "%.3f", "carried_path", run, summary);
  row("slower cars: path / (vmax W), W 0.1 .. 0.5 s", "windows",
      windowed(&ClassFigures::carriedPath, 0.0, 0.5, Which::Slower), "%.3f", "carried_path_short", run, summary);
  constant("kCarWindowSlack", lan::kCarWindowSlack, "m beyond the window speed");
  row("straight line beyond the judge's reach (m), W 0.1 s", "windows",
      windowed(&ClassFigures::slackStraight, 0.0, kWindows[0], Which::All), "%.3f", "slack_straight_first", run,
      summary);
  row("path beyond the judge's reach (m), W 0.1 s", "windows",
      windowed(&ClassFigures::slackPath, 0.0, kWindows[0], Which::All), "%.3f", "slack_path_first", run, summary);
  row("straight line beyond the judge's reach (m), W up to 10 s", "windows",
      windowed(&ClassFigures::slackStraight, 0.0, longest, Which::All), "%.3f", "slack_straight", run, summary);
  row("path beyond the judge's reach (m), W up to 10 s", "windows",
      windowed(&ClassFigures::slackPath, 0.0, longest, Which::All), "%.3f", "slack_path", run, summary);
  row("straight beyond vmax x time (m, factors 1.0), W 0.1 s", "windows",
      windowed(&ClassFigures::beyondFastest, 0.0, kWindows[0], Which::All), "%.3f", "beyond_fastest_first", run,
      summary);
  row("path beyond vmax x time (m, factors 1.0), W 0.1 s", "windows",
      windowed(&ClassFigures::beyondFastestPath, 0.0, kWindows[0], Which::All), "%.3f", "beyond_fastest_path_first",
      run, summary);
  row("straight beyond vmax x time (m, factors 1.0), W up to 10 s", "windows",
      windowed(&ClassFigures::beyondFastest, 0.0, longest, Which::All), "%.3f", "beyond_fastest", run, summary);
  row("path beyond vmax x time (m, factors 1.0), W up to 10 s", "windows",
      windowed(&ClassFigures::beyondFastestPath, 0.0, longest, Which::All), "%.3f", "beyond_fastest_path", run,
      summary);
  constant("kCarDropReach", lan::kCarDropReach, "m along the ground per metre come down");
  row("straight beyond speed and slack per metre down (0.5 m+)", "windows", single(&ClassFigures::dropReach), "%.2f",
      "drop_reach", run, summary);
  row("path beyond speed and slack per metre down (0.5 m+)", "windows", single(&ClassFigures::dropReachPath), "%.2f",
      "drop_reach_path", run, summary);
  row("down the hill (--downhill): the most come down (m)", "windows", f.downhillLost, "%.2f", "downhill_lost",
      summary);
  row("down the hill: beyond the window speed per metre down (0.5 m+)", "windows", f.downhillReach, "%.2f",
      "downhill_reach", summary);
  row("down the hill: beyond v x time per metre down (0.5 m+)", "windows", f.downhillOwn, "%.2f", "downhill_own",
      summary);
  noFigure("kCarWindowLongest", lan::kCarWindowLongest, "s of taken states the windows reach back",
           "how far back the windows reach is a choice (the windows measured here reach 10 s)");
  constant("kCarTopSpeed", lan::kCarTopSpeed, "m/s between two states, with");
  constant("kCarStateSlack", lan::kCarStateSlack, "m");
  row("the largest step between two states (m)", "steps", single(&ClassFigures::step), "%.2f", "step", run, summary);
  row("a step beyond kCarTopSpeed x time (m)", "steps", single(&ClassFigures::stepBeyond), "%.2f", "step_beyond", run,
      summary);
  row("the highest speed along the ground / v", "states", f.speed, "%.3f", "speed", summary);
  constant("kCarFallSpeed", lan::kCarFallSpeed, "m/s up or down between two states, with");
  constant("kCarLiftSlack", lan::kCarLiftSlack, "m");
  row("a step up or down beyond kCarFallSpeed x time (m)", "steps", single(&ClassFigures::riseBeyond), "%.2f",
      "rise_beyond", run, summary);
  row("the fastest fall over 0.1 s (m/s)", "windows", f.fall[0], "%.2f", "fall_first", summary);
  row("the fastest fall over 1 s (m/s)", "windows", f.fall[1], "%.2f", "fall", summary);
  row("the fastest rise over 0.1 s (m/s)", "windows", f.rise[0], "%.2f", "rise_first", summary);
  constant("kCarPathFactor", lan::kCarPathFactor, "times the way the car's speeds say");
  row("path / the way the speeds say, 0.5 .. 5 s (0.5 m+ said)", "windows",
      windowed(&ClassFigures::said, kLongWindows, 5.0, Which::All), "%.3f", "path_said", run, summary);
  row("path / the way the speeds say, 0 .. 0.5 s (0.5 m+ said)", "windows",
      windowed(&ClassFigures::said, 0.0, 0.5, Which::All), "%.3f", "path_said_short", run, summary);
  constant("kCarPathSlack", lan::kCarPathSlack, "m beyond that");
  row("path - kCarPathFactor x said (m), W up to 10 s", "windows",
      windowed(&ClassFigures::beyondSaid, 0.0, longest, Which::All), "%.3f", "beyond_said", run, summary);
  constant("kCarPathGap", lan::kCarPathGap, "s between two states that starts anew");
  row("the longest time between two sent states of a car (s)", "steps", {sending[0].gap, sending[1].gap}, "%.3f",
      "state_gap", run, summary);
  constant("kCarHealWindow", lan::kCarHealWindow, "s of states that agree with their speeds");
  row("the longest refused stretch, resets known (s)", "stretches", ofFeed(true, &Feed::stretchLongest), "%.3f", "",
      run, summary);
  row("the longest refused stretch, resets not known (s)", "stretches", ofFeed(false, &Feed::stretchLongest), "%.3f",
      "", run, summary);
  constant("kCarHealAfter", lan::kCarHealAfter, "s of them after a jump");
  row("refused after a reset not known, the longest (s)", "resets", ofFeed(false, &Feed::resetRefused), "%.3f", "", run,
      summary);
  plainRow("refused after a reset not known, the mean (s)", "resets", resetMeans());
  constant("kCarJumpStep", lan::kCarJumpStep, "m more than the speeds say, between two states");
  row("a step's path - kCarPathFactor x said (m)", "steps", single(&ClassFigures::jump), "%.3f", "jump", run, summary);
  constant("kCarInsideSlack", lan::kCarInsideSlack, "m beyond the way its speeds say");
  row("a step's path - said (m)", "steps", single(&ClassFigures::insideStep), "%.3f", "inside_step", run, summary);
  constant("kCarInsideAcross", lan::kCarInsideAcross, "m along the ground, and");
  constant("kCarInsideUp", lan::kCarInsideUp, "m up or down");
  row("the least room between two cars' middles, along the ground (m)", "pairs", f.room, "%.3f", "least_room", summary);
  row("up or down of two closer than kCarInsideAcross (m)", "pairs", f.roomUp, "%.3f", "least_room_up", summary);
  constant("kCarFreshState", lan::kCarFreshState, "s late at the most");
  row("the most two cars got nearer within kCarFreshState (m)", "pairs", f.nearing, "%.3f", "nearing", summary);
  row("a car's middle from another's up to kCarFreshState later (m)", "pairs", f.roomLate, "%.3f", "least_room_late",
      summary);
  noFigure("kCarClockLead", lan::kCarClockLead, "s",
           "the sender's and the receiver's clocks here are one machine's (a lead needs two machines' clocks)");
  noFigure("kCarStillLead", lan::kCarStillLead, "s of the receiver's stall at the most",
           "the tool's receiver never stands still (its frames are all alike)");
  constant("kCarStatesPerSecond", lan::kCarStatesPerSecond, "states a second, by the sender's clock");
  row("the most states a car sent within 1 s of its clock", "windows", {sending[0].perSecond, sending[1].perSecond},
      "%.0f", "states_per_second", run, summary);
  constant("kCarStateBurst", lan::kCarStateBurst, "states in a row at the most");
  row("the most states of a car judged in one receiver frame", "frames",
      {run.schedules[0].frameStates, run.schedules[1].frameStates}, "%.0f", "frame_states", run, summary);
  constant("kCarResetReach", lan::kCarResetReach, "m around the reset's point");
  std::printf("    %ld resets\n", f.resets);
  summary.put("frames.resets", f.resets);
  row("a reset's jump along the ground (m)", "resets", f.resetJump, "%.2f", "reset_jump", summary);
  constant("kCarResetLift", lan::kCarResetLift, "m above the road's point");
  row("a reset's jump up (m)", "resets", f.resetLift, "%.2f", "reset_lift", summary);
  row("a reset: above the road's point at the car's road contact (m)", "resets", f.resetHeight, "%.2f", "reset_height",
      summary);
  row("the state after a reset from its reset point (m)", "states", f.resetReach, "%.2f", "reset_reach", summary);
  constant("kCarResetBehind", lan::kCarResetBehind, "m behind the car's last road contact");
  row("the reset's road point behind the contact as the state came (m)", "states",
      {run.schedules[0].resetBehind, run.schedules[1].resetBehind}, "%.2f", "reset_behind", run, summary);
  std::printf(
      "    (the receiver here reads the sender's own car: no copy of it drives on while no state comes, so this is "
      "the network's delay only)\n");
  constant("kCarResetInterval", lan::kCarResetInterval, "s between two resets");
  row("the shortest time between two resets of a car (s)", "resets", f.resetInterval, "%.2f", "least_reset_interval",
      summary);
}

// A number that is the whole text, else 0.
double parseNumber(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) ? value : 0.0;
}

// Seconds as a number or a fraction ("1/60"), else 0.
double parseSeconds(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return parseNumber(text);
  const double over = parseNumber(text.substr(slash + 1));
  return over > 0.0 ? parseNumber(text.substr(0, slash)) / over : 0.0;
}

bool writeCsv(const std::vector<Car>& cars, const std::string& file) {
  std::ofstream csv(file, std::ios::trunc);
  csv << "world_time,real_time,car,class,x,y,z,vx,vy,vz,reset\n";
  char line[256];
  for (const Car& car : cars)
    for (const Sample& s : car.samples) {
      std::snprintf(line, sizeof line, "%.5f,%.4f,%s,%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%d\n", s.time, s.real,
                    car.name.c_str(), car.kind.c_str(), s.x, s.y, s.z, s.vx, s.vy, s.vz, s.reset ? 1 : 0);
      csv << line;
    }
  return static_cast<bool>(csv);
}

// The summary written whole or not at all.
bool writeSummary(const std::string& file, const std::string& text) {
  const std::string part = file + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  return !ec;
}

int measure(const fs::path& dir, const std::string& track, double frame, double raceSeconds, std::uint32_t seed,
            bool downhill, const std::string& csvFile, const std::string& summaryFile) {
  Run run;
  if (const int failed = race(dir, track, frame, raceSeconds, seed, downhill, run)) return failed;
  endRun(run);
  if (csvFile != "-" && !writeCsv(run.cars, csvFile)) std::fprintf(stderr, "cannot write %s\n", csvFile.c_str());
  for (const Car& car : run.cars) measureFrames(car, run.frames);

  Summary summary;
  summary.put("track", track);
  summary.put("frame", std::to_string(frame));
  summary.put("seed", static_cast<long>(seed));
  summary.put("race_seconds", Best::only(run.worldTime));
  printJudge(run, summary);
  std::array<Classes, 2> classes;
  for (std::size_t k = 0; k < run.schedules.size(); ++k) {
    classes[k] = classesOf(run, run.schedules[k]);
    printClasses(run.schedules[k], classes[k], summary);
  }
  printMargins(run, classes, summary);
  std::fflush(nullptr);
  if (!summaryFile.empty() && !writeSummary(summaryFile, summary.text())) {
    std::fprintf(stderr, "cannot write %s\n", summaryFile.c_str());
    return 6;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string summary;
  const auto flag = std::find(args.begin(), args.end(), std::string("--downhill"));
  const bool downhill = flag != args.end();
  if (downhill) args.erase(flag);
  for (auto it = args.begin(); it != args.end(); ++it)
    if (*it == "--summary" && it + 1 != args.end()) {
      summary = fs::absolute(*(it + 1)).string();
      args.erase(it, it + 2);
      break;
    }
  if (args.size() < 5 || args.size() > 6) {
    std::fprintf(stderr,
                 "usage: measure_car_reach <data folder> <track> <frame seconds> <race seconds> <csv|-> [<seed>] "
                 "[--summary <file>] [--downhill]\n");
    return 1;
  }
  const fs::path data = fs::absolute(args[0]);
  const std::string track = args[1];
  const double frame = parseSeconds(args[2]);
  const double raceSeconds = parseNumber(args[3]);
  const std::string csv = args[4] == "-" ? args[4] : fs::absolute(args[4]).string();
  const std::string seed = args.size() == 6 ? args[5] : "1";
  const double seedNumber = parseNumber(seed);
  if ((track != "Teststrecke" && track != "Seestrecke") || !(frame > 0.0) || !(raceSeconds > 0.0) ||
      !(seedNumber >= 1.0 && seedNumber <= 1e9 && seedNumber == std::floor(seedNumber))) {
    std::fprintf(stderr, "track Teststrecke or Seestrecke, frame and race seconds above 0, a whole seed from 1\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("measure_car_reach_" + std::to_string(std::random_device{}()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!copyData(data, dir, track)) return 5;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv(GameIds::kLevelSeedVariable, std::to_string(static_cast<long>(seedNumber)).c_str(), 1);
  const int result =
      measure(dir, track, frame, raceSeconds, static_cast<std::uint32_t>(seedNumber), downhill, csv, summary);
  std::fflush(nullptr);
  fs::current_path(dir.parent_path(), ec);
  fs::remove_all(dir, ec);
  // The process ends without the engine's teardown at exit (the hand-driven
  // clock is gone by then), as the race tests' children do.
  std::_Exit(result);
}
