// The judge of another player's car states (lan::CarStateWatch) without a
// running game: states as a sender sends them and a receiver handles them,
// honest cars at the most they were measured to drive, and cars that are
// faster, jump, replay, copy or lie about their clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "game/app/lan/CarStateWatch.h"

namespace {

// Car states as a sender sends them: where, by the sender's clock, and
// when they come by the receiver's (another machine's clock, near its wrap).
struct SentState {
  std::array<float, 3> at{0.0f, 0.0f, 0.0f};
  double sent = 0.0;     // s on the sender's clock
  double arrived = 0.0;  // s on the receiver's
  double still = 0.0;    // s the receiver stood still before it handled it
};
constexpr std::uint32_t kSenderClock = 0xFFFFF000u;
constexpr std::uint32_t kReceiverClock = 123456u;
std::uint32_t ms(std::uint32_t base, double seconds) {
  return base + static_cast<std::uint32_t>(std::llround(seconds * 1000.0));
}
// A lap of the test track, a circle of 150 m around the origin: where a car
// at that speed is after that time, and its velocity there.
std::array<float, 3> onLap(double speed, double time) {
  const double angle = speed * time / 150.0;
  return {static_cast<float>(150.0 * std::cos(angle)), 2.0f, static_cast<float>(150.0 * std::sin(angle))};
}
std::array<float, 3> alongLap(double speed, double time) {
  const double angle = speed * time / 150.0;
  return {static_cast<float>(-speed * std::sin(angle)), 0.0f, static_cast<float>(speed * std::cos(angle))};
}
const lan::TrackBox kLapBox = lan::trackBoxAround({{-150.0f, 0.0f, -150.0f}, {150.0f, 4.0f, 150.0f}});

struct Judged {
  std::vector<lan::CarStateVerdict> verdicts;
  std::array<float, 3> last{};  // the last taken state's place
  std::size_t taken = 0;
  std::array<float, 3> mostDriven{};  // the watch's, over 1, 2 and 5 s
};
// The states judged in turn; the car stood at the first one's place from
// 0.1 s before it came.
// The fastest car's top speed on a flat road (m/s).
constexpr float kBlitz = 9.42f;
// The cars' velocities are the given ones, one per state; without them,
// the way from the state before (or to the next) in the sender's time, as a
// car moves.
Judged judgeAll(const std::vector<SentState>& states, const std::optional<std::array<float, 3>>& resetPoint = {},
                float topSpeed = 0.0f, float carrierTopSpeed = 0.0f,
                const std::vector<std::array<float, 3>>& velocities = {}) {
  Judged judged;
  lan::CarStateWatch watch;
  watch.start(states.front().at, topSpeed, carrierTopSpeed);
  judged.last = states.front().at;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const SentState& s = states[i];
    lan::CarStateArrival arrival;
    arrival.position = s.at;
    if (i < velocities.size()) {
      arrival.velocity = velocities[i];
    } else if (states.size() > 1) {
      const SentState& a = states[i > 0 ? i - 1 : 0];
      const SentState& b = states[i > 0 ? i : 1];
      const double time = b.sent - a.sent;
      for (std::size_t k = 0; k < 3; ++k) {
        const double v = time > 0.0 ? (static_cast<double>(b.at[k]) - a.at[k]) / time : 0.0;
        arrival.velocity[k] = std::fabs(v) < 1e30 ? static_cast<float>(v) : 0.0f;
      }
    }
    arrival.sentMs = ms(kSenderClock, s.sent);
    arrival.arrivedMs = ms(kReceiverClock, s.arrived);
    arrival.receiverStillMs = static_cast<std::uint32_t>(std::llround(s.still * 1000.0));
    arrival.resetKnown = resetPoint.has_value();
    if (resetPoint) arrival.resetPoint = *resetPoint;
    const lan::CarStateVerdict verdict = watch.judge(arrival, kLapBox);
    judged.verdicts.push_back(verdict);
    if (verdict == lan::CarStateVerdict::Taken || verdict == lan::CarStateVerdict::TakenReset) {
      judged.last = s.at;
      ++judged.taken;
    }
  }
  judged.mostDriven = watch.mostDriven();
  return judged;
}
// The first state not taken: when it was sent and why not.
std::optional<std::pair<double, lan::CarStateVerdict>> firstRefused(const Judged& judged,
                                                                    const std::vector<SentState>& states) {
  for (std::size_t i = 0; i < judged.verdicts.size(); ++i)
    if (judged.verdicts[i] != lan::CarStateVerdict::Taken) return std::make_pair(states[i].sent, judged.verdicts[i]);
  return std::nullopt;
}
float apart(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A real player's states: one every 0.1 s (or slower, on a loaded machine),
// late by up to 150 ms, all at once after the receiver stood still (a
// stopped or starved game), lost for three seconds, or lost for most of a
// long stand (the sender kept no more of them) and the rest handled in one
// frame with the first one sent after it: every one is taken.
// Without a class (its top speed not known) a car twice as fast as the
// fastest car on a flat road is taken too; with its class, a car at its
// top speed with the most honest cars were seen to drive beyond it. The
// most each drove over 1, 2 and 5 s is its speed.
TEST(LanCarStates, EveryStateOfARealPlayerIsTaken) {
  struct Case {
    const char* what;
    double speed, interval;
    float topSpeed = 0.0f;
    double lostFrom = 0.0, lostTo = 0.0;  // s: the states sent meanwhile never come
    double stall = 0.9;                   // s the receiver stood still from 20 s on
    double starvedEvery = 0.0;  // s: the receiver reads only that often (a starved game)
    double heldUntil = 0.0;     // s: the states sent before come then (the network held them)
  } cases[] = {{"a fast car", 18.0, 0.1},
               {"a frame more between states", 18.0, 0.1167},
               {"a loaded machine", 18.0, 0.25},
               {"a car standing still", 0.0, 0.1},
               {"three seconds of states lost", 18.0, 0.1, 0.0f, 30.0, 33.0},
               {"the receiver stopped for three seconds", 18.0, 0.1, 0.0f, 0.0, 0.0, 3.0},
               {"the receiver stopped for ten seconds", kBlitz, 0.1, kBlitz, 0.0, 0.0, 10.0},
               {"the receiver stopped for 35 s, the states of its last 30 s lost", kBlitz, 0.1, kBlitz, 25.0, 55.0, 35.2},
               {"the receiver stopped for 35 s, the states of its last 30 s lost, a car without a class", 18.0, 0.1, 0.0f,
                25.0, 55.0, 35.2},
               {"a starved receiver", kBlitz, 0.1, kBlitz, 0.0, 0.0, 0.9, 0.7},
               {"the fastest car at its top speed", kBlitz, 0.1, kBlitz},
               {"at its top speed on a loaded machine", kBlitz, 0.25, kBlitz, 30.0, 33.0, 3.0},
               {"the countdown's first states held up for 1.5 s", kBlitz, 0.1, kBlitz, 0.0, 0.0, 0.9, 0.0, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    unsigned delay = 7;
    for (int i = 0; i < 600; ++i) {
      SentState s;
      s.sent = i * c.interval;
      // The car stands for the countdown's three seconds when its first
      // states were held up.
      s.at = onLap(c.speed, c.heldUntil > 0.0 ? std::max(s.sent - 3.0, 0.0) : s.sent);
      delay = (delay * 1103u + 12345u) % 151u;
      s.arrived = s.sent + 0.02 + delay / 1000.0;
      // The receiver stood still: what came meanwhile comes at once.
      if (s.arrived > 20.0 && s.arrived < 20.0 + c.stall) s.arrived = 20.0 + c.stall;
      if (c.starvedEvery > 0.0) s.arrived = std::ceil(s.arrived / c.starvedEvery) * c.starvedEvery;
      s.arrived = std::max(s.arrived, c.heldUntil);
      if (s.sent >= c.lostFrom && s.sent < c.lostTo) continue;
      states.push_back(s);
    }
    const Judged judged = judgeAll(states, {}, c.topSpeed, c.topSpeed);
    EXPECT_EQ(judged.taken, states.size());
    // The most it drove over 1, 2 and 5 s, in times its top speed (m/s
    // without a class), as the race logs it.
    const double most = c.speed / (c.topSpeed > 0.0f ? c.topSpeed : 1.0f);
    for (const float driven : judged.mostDriven) EXPECT_NEAR(driven, most, 0.01 * most);
  }
  // The fastest car standing but for one second at its top speed: the most
  // it drove is its top speed over 1 s, half of it over 2 s, a fifth over 5.
  std::vector<SentState> once;
  for (int i = 0; i < 160; ++i) {
    const double t = i * 0.1;
    once.push_back({onLap(kBlitz, std::clamp(t - 5.0, 0.0, 1.0)), t, t + 0.03});
  }
  const Judged onceJudged = judgeAll(once, {}, kBlitz, kBlitz);
  EXPECT_EQ(onceJudged.taken, once.size());
  const std::array<float, 3> mostOnce{1.0f, 0.5f, 0.2f};
  for (std::size_t w = 0; w < mostOnce.size(); ++w) EXPECT_NEAR(onceJudged.mostDriven[w], mostOnce[w], 0.005f) << w;
  // A car that set off hard at 5 s (its top speed within 0.6 s) while its
  // states of a second were lost: its speeds at either end say 1.9 m less
  // than it drove meanwhile, and the windows start again after the loss.
  std::vector<SentState> setOff;
  std::vector<std::array<float, 3>> setOffSpeeds;
  for (int i = 0; i < 150; ++i) {
    const double t = i * 0.1;
    if (t > 4.95 && t < 5.95) continue;
    const double moving = std::clamp((t - 5.0) / 0.6, 0.0, 1.0);
    const double way = kBlitz * (0.3 * moving * moving + std::max(t - 5.6, 0.0));
    setOff.push_back({onLap(1.0, way), t, t + 0.03});
    std::array<float, 3> v = alongLap(1.0, way);
    for (float& x : v) x *= static_cast<float>(kBlitz * moving);
    setOffSpeeds.push_back(v);
  }
  EXPECT_EQ(judgeAll(setOff, {}, kBlitz, kBlitz, setOffSpeeds).taken, setOff.size()) << "set off unseen";
}

// A player's car sends its states from the start's countdown on, where the
// race put it: its first state is taken within a second's lead of there
// (20 m/s along the ground and half a metre, 60 m/s up or down and 3 m),
// however late it comes; a sender silent for the race's first 30 s gets
// nowhere with a state where a car got by then, nor with the ones after it.
TEST(LanCarStates, ACarsFirstStateIsTakenWithinTheLeadOfWhereTheRacePutIt) {
  const std::array<float, 3> grid{-140.0f, 2.0f, -100.0f};
  const struct {
    const char* what;
    float along, up;  // m from where the race put it
    double sent;      // s
    bool taken;
  } cases[] = {{"where it stands", 0.0f, 0.0f, 0.0, true},
               {"20.47 m along", 20.47f, 0.0f, 0.0, true},
               {"20.53 m along", 20.53f, 0.0f, 0.0, false},
               {"62.9 m up", 0.0f, 62.9f, 0.0, true},
               {"63.1 m up", 0.0f, 63.1f, 0.0, false},
               {"where it stands, 30 s into the race", 0.0f, 0.0f, 30.0, true},
               {"283 m along, 30 s into the race", 283.0f, 0.0f, 30.0, false}};
  // A watch nobody started takes the first state as where the car stands;
  // a top speed that is no number, or none, is not known.
  lan::CarStateWatch unstarted;
  lan::CarStateArrival first;
  first.position = {100.0f, 2.0f, 40.0f};
  EXPECT_EQ(unstarted.judge(first, kLapBox), lan::CarStateVerdict::Taken);
  EXPECT_TRUE(unstarted.started());
  lan::CarStateWatch unknown;
  unknown.start(grid, std::numeric_limits<float>::quiet_NaN(), -3.0f);
  EXPECT_EQ(unknown.topSpeed(), 0.0f);
  EXPECT_EQ(unknown.windowSpeed(), 0.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    for (int i = 0; i < 20; ++i) {
      const double t = c.sent + i * 0.1;
      const double way = c.along + (c.sent > 0.0 ? kBlitz * i * 0.1 : 0.0);
      states.push_back({{grid[0] + static_cast<float>(way), grid[1] + c.up, grid[2]}, t, t + 0.03});
    }
    lan::CarStateWatch watch;
    watch.start(grid, kBlitz, kBlitz);
    for (std::size_t i = 0; i < states.size(); ++i) {
      lan::CarStateArrival arrival;
      arrival.position = states[i].at;
      arrival.velocity = {c.sent > 0.0 ? kBlitz : 0.0f, 0.0f, 0.0f};
      arrival.sentMs = ms(kSenderClock, states[i].sent);
      arrival.arrivedMs = ms(kReceiverClock, states[i].arrived);
      const lan::CarStateVerdict verdict = watch.judge(arrival, kLapBox);
      EXPECT_EQ(verdict == lan::CarStateVerdict::Taken, c.taken) << i;
    }
  }
}

// A sender whose clock runs 10 % fast from its first second on, its car
// 10 % faster than its class with speeds that agree with the stamps: its
// states are taken while its clock is ahead by no more than kCarClockLead
// (and the receiver's stall before the state the times count from,
// kCarStillLead at the most), then refused within a second or two.
TEST(LanCarStates, ASenderWhoseClockRunsFastGainsTheLeadAtTheMost) {
  const struct {
    const char* what;
    double still;      // s the receiver stood still before it handled the first state
    double refusedBy;  // s: the first state refused after this and by then
  } cases[] = {{"a receiver that never stood still", 0.0, 11.0},
               {"the receiver stood still 5 s before the first state", 5.0, 41.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i < 450; ++i) {
      const double t = i * 0.1;  // the receiver's time
      const double way = kBlitz * (t + 0.1 * std::max(t - 1.0, 0.0));
      states.push_back({onLap(1.0, way), t + 0.1 * std::max(t - 1.0, 0.0), t + 0.03, i == 0 ? c.still : 0.0});
      std::array<float, 3> v = alongLap(1.0, way);
      for (float& x : v) x *= kBlitz;
      velocities.push_back(v);
    }
    const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
    const auto refused = firstRefused(judged, states);
    ASSERT_TRUE(refused.has_value());
    // Sent at the receiver's time t is refused at t = 1 + 10 x the lead, plus a second.
    const double at = 1.0 + (refused->first - 1.0) / 1.1;
    EXPECT_GT(at, c.refusedBy + 0.5);
    EXPECT_LE(at, c.refusedBy + 2.0);
  }
}

// A receiver starved to a percent or two of a core (10 ms of every 500 ms,
// its frames taking one to four seconds): the host's car's states come in
// bursts, the first ones only when the countdown is over, the later ones
// often sooner after they were sent than those. Every state of the fastest
// car at its top speed is taken, the car standing for the countdown first.
TEST(LanCarStates, AStarvedReceiverTakesEveryStateOfTheFastestCar) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    // The receiver's frames: each needs 20 to 80 ms of the core, 10 ms in
    // 500; its first handles the states 6.9 s after the count began (one
    // of 80 ms, and the stop before it).
    std::vector<double> frames{0.0, 6.9};
    unsigned r = seed;
    while (frames.back() < 60.0) {
      r = r * 1103515245u + 12345u;
      frames.push_back(frames.back() + 0.5 * (2 + (r >> 16) % 7));
    }
    std::vector<SentState> states;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i < 500; ++i) {
      const double t = i * 0.1;
      const double speed = t < 3.0 ? 0.0 : kBlitz;
      const double way = speed * (t - 3.0);
      const auto frame = std::lower_bound(frames.begin(), frames.end(), t + 0.002);
      states.push_back({onLap(1.0, way), t, *frame, *frame - *(frame - 1)});
      std::array<float, 3> v = alongLap(1.0, way);
      for (float& x : v) x *= static_cast<float>(speed);
      velocities.push_back(v);
    }
    const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
    EXPECT_EQ(firstRefused(judged, states), std::nullopt);
  }
}

// The path along the ground through the states from one to another (m).
double wayThrough(const std::vector<SentState>& states, std::size_t from, std::size_t to) {
  double way = 0.0;
  for (std::size_t i = from + 1; i <= to; ++i)
    way += std::hypot(states[i].at[0] - states[i - 1].at[0], states[i].at[2] - states[i - 1].at[2]);
  return way;
}

// The road a test car drives: the lap (a circle of 150 m), a straight, a
// zig-zag (its legs 4 m long, 45 degrees off the straight line either
// way), or a straight hill falling or rising by 1 in 5.
enum class TestRoad { Lap, Straight, ZigZag, Downhill, Uphill };
std::array<float, 3> onRoad(TestRoad road, double way) {
  switch (road) {
    case TestRoad::Lap:
      return onLap(1.0, way);
    case TestRoad::Straight:
      return {static_cast<float>(way - 140.0), 2.0f, -100.0f};
    case TestRoad::ZigZag: {
      const double leg = std::fmod(way, 8.0);
      const double across = leg < 4.0 ? leg : 8.0 - leg;
      return {static_cast<float>(way * std::sqrt(0.5) - 140.0), 2.0f, static_cast<float>(across * std::sqrt(0.5))};
    }
    case TestRoad::Downhill:
      return {static_cast<float>(way - 140.0), static_cast<float>(150.0 - 0.2 * way), -100.0f};
    case TestRoad::Uphill:
      return {static_cast<float>(way - 140.0), static_cast<float>(2.0 + 0.2 * way), -100.0f};
  }
  return {};
}

// A car faster than its class can drive, at a player's rate with stamps
// that agree: at 1.1 times its top speed and more it is refused within a
// few seconds and stands from then on, the farther the faster, also along
// a winding road where the straight line between its places is shorter
// than its way. As fast as honest cars were seen to drive it drives on:
// its class's top speed on every road, a slower car carried by the race's
// fastest one as fast as that one, the fastest car rolling down a hill.
TEST(LanCarStates, ACarFasterThanItsClassIsRefusedWithinAFewSeconds) {
  constexpr float kBrummer = 6.28f, kFlitzer = 7.85f;
  // Rolling down a slope of 1 in 5 without drag (m/s² along the ground).
  const double downhill = 9.81 * std::sin(std::atan(0.2)) * std::cos(std::atan(0.2));
  struct Case {
    const char* what;
    float topSpeed, carrier;  // its class's and the fastest other car's top speed
    double speed;             // m/s along the ground
    double refusedBy;         // s: its first state refused by then (0: none refused)
    TestRoad road = TestRoad::Lap;
    double speedUp = 0.0;    // m/s² along the ground
    double peak = 0.0;       // m/s: every other 0.1 s at this speed, the others as much slower
    bool stampsOff = false;  // each stamp a physics step (1/60 s) off its place, either way in turn
    double seconds = 30.0;   // of states
  } cases[] = {
      {"the fastest car at 1.1 times", kBlitz, kBlitz, 1.1 * kBlitz, 1.5},
      {"the race's only fastest car at 1.07 times (no car to carry it)", kBlitz, kFlitzer, 1.07 * kBlitz, 3.0},
      {"the slowest car at 1.07 times the fastest car's top speed", kBrummer, kBlitz, 1.07 * kBlitz, 3.0},
      {"the fastest car at 1.5 times", kBlitz, kBlitz, 1.5 * kBlitz, 0.3},
      {"the fastest car at twice", kBlitz, kBlitz, 2.0 * kBlitz, 0.2},
      {"a made-up car at 19 m/s", kBlitz, kBlitz, 19.0, 0.2},
      {"the slowest car at 1.1 times, nothing faster in the race", kBrummer, kBrummer, 1.1 * kBrummer, 2.0},
      {"the slowest car at twice, the fastest in the race", kBrummer, kBlitz, 2.0 * kBrummer, 1.0},
      {"the middle car at 1.5 times, the fastest in the race", kFlitzer, kBlitz, 1.5 * kFlitzer, 1.5},
      {"the fastest car at 1.1 times on a straight road", kBlitz, kBlitz, 1.1 * kBlitz, 1.5, TestRoad::Straight},
      {"a made-up car at 1.27 times along a zig-zag road (0.9 by the straight line)", kBlitz, kBlitz, 1.27 * kBlitz,
       0.5, TestRoad::ZigZag},
      {"a made-up car going 1.85 times its top speed down the hill", kBlitz, kBlitz, 1.85 * kBlitz, 2.0,
       TestRoad::Downhill, 0.0, 0.0, false, 4.0},
      {"the race's only fastest car at 1.0555 times (0.5 m beyond its class in 9.7 s, 0.47 m in 9.1 s)", kBlitz,
       kFlitzer, 1.0555 * kBlitz, 10.0},
      // Down the hill a car gets 2 m along the ground for each metre it
      // came down beyond its class's reach: at 16.76 m/s it needs 2.05.
      {"a made-up car at 16.76 m/s down the hill", kBlitz, kBlitz, 16.76, 4.0, TestRoad::Downhill},
      {"a made-up car at 16.2 m/s up the hill (no metres come down)", kBlitz, kBlitz, 16.2, 0.3, TestRoad::Uphill},
      // Honest cars (the measured figures of the header's margins):
      {"the race's only fastest car, 1.036 times its top speed (its most over 1 s), 1.061 over 0.1 s", kBlitz, kFlitzer,
       1.036 * kBlitz, 0.0, TestRoad::Lap, 0.0, 1.061 * kBlitz},
      {"the race's only fastest car, 1.036 times its top speed, on a straight road", kBlitz, kFlitzer, 1.036 * kBlitz,
       0.0, TestRoad::Straight},
      {"the race's only fastest car, 1.036 times its top speed, through the curves of a zig-zag road", kBlitz, kFlitzer,
       1.036 * kBlitz, 0.0, TestRoad::ZigZag},
      {"the slowest car carried by the fastest (1.037 times that one's top speed)", kBrummer, kBlitz, 1.556 * kBrummer,
       0.0},
      {"the middle car carried by the fastest, 1.036 times that one's top speed, 1.061 over 0.1 s", kFlitzer, kBlitz,
       1.036 * kBlitz, 0.0, TestRoad::Lap, 0.0, 1.061 * kBlitz},
      {"the middle car beside the fastest, 1.27 times its own over 0.1 s, its stamps a physics step off", kFlitzer,
       kBlitz, 1.21 * kFlitzer, 0.0, TestRoad::Lap, 0.0, 1.27 * kFlitzer, true},
      {"the fastest car rolling from its top speed down the hill for 4 s", kBlitz, kBlitz, kBlitz, 0.0,
       TestRoad::Downhill, downhill, 0.0, false, 4.0},
      {"a car at 16.2 m/s down the hill, 1.95 m along for each metre down beyond its class", kBlitz, kBlitz, 16.2, 0.0,
       TestRoad::Downhill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    double way = 0.0;
    for (int i = 0; i * 0.1 < c.seconds - 1e-9; ++i) {
      const double t = i * 0.1;
      const double off = c.stampsOff ? (i % 2 == 0 ? 1.0 : -1.0) / 60.0 : 0.0;
      states.push_back({onRoad(c.road, way), t + off, t + 0.03});
      const double speed = c.peak > 0.0 ? (i % 2 == 0 ? c.peak : 2.0 * c.speed - c.peak) : c.speed + c.speedUp * t;
      way += speed * 0.1 + 0.5 * c.speedUp * 0.01;
    }
    const Judged judged = judgeAll(states, {}, c.topSpeed, c.carrier);
    const auto refused = firstRefused(judged, states);
    if (c.refusedBy == 0.0) {
      EXPECT_EQ(refused, std::nullopt);
      continue;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_LE(refused->first, c.refusedBy);
    EXPECT_EQ(refused->second, lan::CarStateVerdict::TooFast);
    // It stands: no later state takes it on far.
    EXPECT_LE(apart(judged.last, states.front().at), static_cast<float>(c.speed * refused->first) + 0.5f);
  }
  // A lap of an honest car at its top speed replayed 1.5 times as fast,
  // stamped as a lap driven so: refused alike.
  std::vector<SentState> replay;
  for (int i = 0; i < 300; ++i) replay.push_back({onLap(kBlitz, i * 0.1), i * 0.1 / 1.5, i * 0.1 / 1.5});
  const Judged replayed = judgeAll(replay, {}, kBlitz, kBlitz);
  EXPECT_LT(replayed.taken, 60u);
}

// The fastest car at its top speed along a straight road, refused for a
// moment from 10 s on (thrown ahead, 1.3 or 2 times its top speed for a
// second, as a car hit by another may be; put 2.8 m on or 4.4 m aside by a
// reset its receiver did not find), then driving on at its top speed or at
// 0.8 of it: it is taken again once its way from its last taken state (at
// 10 s, along every state that came) is no longer than its class drives in
// the time since, 1.05 times its top speed and 0.5 m, and from then on. The
// metres it went beyond its top speed's way are paid back at 0.05 of its
// top speed a second (0.47 m/s), and from 11 s on at 0.25 of it (2.36 m/s)
// at 0.8: 2.8 m on is 2.3 m beyond the slack, back 4.9 s after 10 s at its
// top speed; 4.4 m aside is a step of 4.5 m where it drove 0.94 m; twice
// its speed for a second is 9.42 m, 19 s.
TEST(LanCarStates, ACarRefusedForAMomentIsTakenAgainWhereItsClassCouldHaveDriven) {
  const struct {
    const char* what;
    double surge;          // times its top speed from 10 to 11 s (0: none)
    double on, aside;      // m it is put on or aside at 10.1 s
    double after;          // times its top speed from 11 s on
    double refused, back;  // s: refused from, and taken again from then on
  } cases[] = {{"1.3 times for a second, then its top speed", 1.3, 0, 0, 1.0, 10.3, 15.0},
               {"1.3 times for a second, then 0.8 of it", 1.3, 0, 0, 0.8, 10.3, 11.8},
               {"twice for a second, then its top speed", 2.0, 0, 0, 1.0, 10.1, 29.0},
               {"twice for a second, then 0.8 of it", 2.0, 0, 0, 0.8, 10.1, 14.6},
               {"put 2.8 m on, then its top speed", 0.0, 2.8, 0, 1.0, 10.1, 14.9},
               {"put 2.8 m on, then 0.8 of it", 0.0, 2.8, 0, 0.8, 10.1, 11.8},
               {"put 4.4 m aside, then its top speed", 0.0, 0, 4.4, 1.0, 10.1, 16.5},
               {"put 4.4 m aside, then 0.8 of it", 0.0, 0, 4.4, 0.8, 10.1, 12.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    std::vector<std::array<float, 3>> velocities;
    double way = 0.0;
    for (int i = 0; i <= 400; ++i) {
      const double t = i * 0.1;
      const double speed = kBlitz * (t > 10.05 && t < 11.05 && c.surge > 0.0 ? c.surge : t > 11.05 ? c.after : 1.0);
      if (i > 0) way += speed * 0.1;
      if (i == 101) way += c.on;
      std::array<float, 3> at = onRoad(TestRoad::Straight, way);
      if (i >= 101) at[2] += static_cast<float>(c.aside);
      states.push_back({at, t, t + 0.03});
      velocities.push_back({static_cast<float>(speed), 0.0f, 0.0f});
    }
    const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
    for (std::size_t i = 0; i < states.size(); ++i) {
      const double t = states[i].sent;
      const bool refused = t > c.refused - 0.05 && t < c.back - 0.05;
      EXPECT_EQ(judged.verdicts[i] != lan::CarStateVerdict::Taken, refused) << "at " << t << " s";
    }
    // Where it came back, its way through the states since its last taken
    // one (10 s) no longer than its class drives in the time since.
    const auto backAt = static_cast<std::size_t>(std::lround(c.back * 10.0));
    EXPECT_LE(wayThrough(states, 100, backAt), 1.05 * kBlitz * (c.back - 10.0) + 0.5);
  }
}

// A car whose states for 5 s put it 300 m above the road (refused: no car
// rises so fast) while they move it on along the road as fast as its class
// drives, then one on the road where its class could have driven along its
// way since its last taken state (1.05 times its top speed for the time,
// and 0.5 m): taken there, a metre farther refused; along a zig-zag road
// too, where its way through the states that came is 1.41 times the
// straight line. Its class drives 1 m in 0.1 s, so that its states lie on
// the zig-zag's corners and their way is the road's.
TEST(LanCarStates, ACarRefusedForFiveSecondsLandsOnlyWhereItsClassCouldHaveDriven) {
  constexpr double kClassReach = 10.0;  // m/s
  constexpr float kTopSpeed = static_cast<float>(kClassReach / 1.05);
  for (const TestRoad road : {TestRoad::Straight, TestRoad::ZigZag}) {
    for (const double beyond : {-0.1, 1.0}) {
      SCOPED_TRACE(testing::Message() << (road == TestRoad::Straight ? "straight" : "zig-zag") << ", " << beyond
                                      << " m beyond its class's reach");
      std::vector<SentState> states;
      std::vector<std::array<float, 3>> velocities;
      for (int i = 0; i <= 150; ++i) {
        const double t = i * 0.1;
        // At a corner of the zig-zag at 10 s (96 m).
        double way = 96.0 + kTopSpeed * std::min(t - 10.0, 0.0) + kClassReach * std::max(t - 10.0, 0.0);
        if (i == 150) way += 0.5 + beyond;
        states.push_back({onRoad(road, way), t, t + 0.03});
        if (i > 100 && i < 150) states.back().at[1] += 300.0f;
        // Its speed along the road where it drives.
        const std::array<float, 3> ahead = onRoad(road, way + 0.01);
        std::array<float, 3> v{0.0f, 0.0f, 0.0f};
        for (std::size_t k : {0u, 2u}) v[k] = (ahead[k] - onRoad(road, way)[k]) / 0.01f * kTopSpeed;
        velocities.push_back(v);
      }
      const Judged judged = judgeAll(states, {}, kTopSpeed, kTopSpeed, velocities);
      EXPECT_EQ(judged.verdicts[100], lan::CarStateVerdict::Taken);
      for (std::size_t i = 101; i < 150; ++i) EXPECT_EQ(judged.verdicts[i], lan::CarStateVerdict::TooFar) << i;
      EXPECT_EQ(judged.verdicts[150], beyond < 0.0 ? lan::CarStateVerdict::Taken : lan::CarStateVerdict::TooFast);
    }
  }
}

// A car that surges to twice its top speed for half a second every four
// seconds and drives at 0.8 of it between, along a zig-zag road, for a
// minute: taken again between its surges, but never believed farther along
// its way (through every state it sent) than its class drives, 1.05 times
// its top speed and 0.5 m, from any of its taken states since: its surges
// gain it nothing.
TEST(LanCarStates, ACarThatSurgesAgainAndAgainGainsNothing) {
  std::vector<SentState> states;
  std::vector<std::array<float, 3>> velocities;
  double way = 0.0;
  for (int i = 0; i <= 600; ++i) {
    const double t = i * 0.1;
    const bool surge = i > 20 && i % 40 < 5;
    const double speed = kBlitz * (i <= 20 ? 1.0 : surge ? 2.0 : 0.8);
    if (i > 0) way += speed * 0.1;
    states.push_back({onRoad(TestRoad::ZigZag, way), t, t + 0.03});
    const std::array<float, 3> ahead = onRoad(TestRoad::ZigZag, way + 0.01);
    std::array<float, 3> v{};
    for (std::size_t k = 0; k < 3; ++k) v[k] = static_cast<float>((ahead[k] - states.back().at[k]) / 0.01 * speed);
    velocities.push_back(v);
  }
  const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
  std::vector<std::size_t> taken;
  int surgesPaidBack = 0;  // taken again before the next surge
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (judged.verdicts[i] != lan::CarStateVerdict::Taken) continue;
    for (const std::size_t before : taken)
      EXPECT_LE(wayThrough(states, before, i), 1.05 * kBlitz * (states[i].sent - states[before].sent) + 0.5 + 1e-3)
          << "taken at " << states[i].sent << " s, from " << states[before].sent << " s";
    if (i % 40 == 39) ++surgesPaidBack;
    taken.push_back(i);
  }
  EXPECT_EQ(surgesPaidBack, 15) << "of 15 surges";
}

// A car's positions follow its speeds: a lap played back faster than it was
// driven (its speeds as recorded) is refused within a few seconds however
// slow it was, and stands; a car that speeds up and brakes, or whose states
// come 0.25 s apart, with speeds that agree, is taken; a step ahead of its
// speeds is taken up to half a metre beyond 1.05 times their way.
TEST(LanCarStates, ALapPlayedBackFasterThanItsSpeedsIsRefused) {
  struct Case {
    const char* what;
    double speed;            // m/s of the recording; 0: speeding up and braking, 5 + 4 sin t
    double interval;         // s between the recording's states
    double playback;         // played this much faster
    double refusedBy;        // s: its first state refused by then (0: none refused)
    bool hugeSpeed = false;  // its fifth state claims 3e38 m/s
  } cases[] = {
      {"a slow lap at 1.5 times", 4.0, 0.1, 1.5, 1.0},
      {"a slow lap at 1.5 times, one state at 3e38 m/s", 4.0, 0.1, 1.5, 1.0, true},
      {"a lap at 1.2 times", 6.0, 0.1, 1.2, 2.5},
      {"a fast lap at 1.09 times (beyond what the heal window takes: 1.05 and 0.5 m over 2 s)", 9.0, 0.1, 1.09, 2.0},
      {"a car speeding up and braking at 1.5 times", 0.0, 0.1, 1.5, 1.0},
      {"a car speeding up and braking at 1.12 times, every 0.25 s", 0.0, 0.25, 1.12, 5.0},
      {"a slow lap at 1.5 times, a state every 0.5 s (a game at 4 frames a second)", 4.0, 0.75, 1.5, 3.0},
      {"a car speeding up and braking", 0.0, 0.1, 1.0, 0.0},
      {"a car speeding up and braking, every 0.25 s", 0.0, 0.25, 1.0, 0.0},
      {"a car at its top speed", kBlitz, 0.1, 1.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i < 200; ++i) {
      const double t = i * c.interval;  // of the recording
      const double way = c.speed > 0.0 ? c.speed * t : 5.0 * t - 4.0 * std::cos(t) + 4.0;
      const double speed = c.speed > 0.0 ? c.speed : 5.0 + 4.0 * std::sin(t);
      std::array<float, 3> velocity = alongLap(1.0, way);
      for (float& v : velocity) v *= static_cast<float>(speed);
      const double sent = t / c.playback;
      states.push_back({onLap(1.0, way), sent, sent + 0.03});
      velocities.push_back(velocity);
    }
    if (c.hugeSpeed) velocities[4] = {3e38f, 0.0f, 3e38f};
    const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
    const auto refused = firstRefused(judged, states);
    if (c.refusedBy == 0.0) {
      EXPECT_FALSE(refused.has_value());
      continue;
    }
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->second, lan::CarStateVerdict::AheadOfItsSpeed);
    EXPECT_LE(refused->first, c.refusedBy);
    EXPECT_LT(judged.taken, states.size() / 2) << "it stands";
  }
  // A car at 5 m/s along a straight road whose 50th state lies a step ahead
  // of its speeds, 0.47 m beyond 1.05 times their way: taken; 0.53 m beyond:
  // refused until the 5 % its speeds are allowed make up the 0.03 m (two
  // states, 0.025 m each).
  for (const double beyond : {0.47, 0.53}) {
    SCOPED_TRACE(beyond);
    std::vector<SentState> states;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i < 100; ++i) {
      const double t = i * 0.1;
      states.push_back({onRoad(TestRoad::Straight, 5.0 * t + (i >= 50 ? beyond + 0.025 : 0.0)), t, t + 0.03});
      velocities.push_back({5.0f, 0.0f, 0.0f});
    }
    const Judged judged = judgeAll(states, {}, kBlitz, kBlitz, velocities);
    for (std::size_t i = 0; i < states.size(); ++i) {
      const bool refused = beyond > 0.5 && (i == 50 || i == 51);
      EXPECT_EQ(judged.verdicts[i], refused ? lan::CarStateVerdict::AheadOfItsSpeed : lan::CarStateVerdict::Taken) << i;
    }
  }
}

// A state that jumps a car where another car is now is refused, and the
// car stands where it was; a car driving on as its speeds say (an honest
// step went up to 0.176 m beyond them, the allowance 0.25 m) is taken even
// where another car's copy stands, and so is a state that came more than
// 0.05 s late (the other car may have moved on since). After states lost
// for 0.6 s (no speeds to take it there) a state inside another car is
// refused. Two cars' middles are in one place within 0.2 m along the ground
// and 0.3 m up or down; honest cars' middles stayed 0.333 m apart at the
// least, against where the other was up to 0.05 s later.
TEST(LanCarStates, AStateThatJumpsInsideAnotherCarIsRefused) {
  using V = lan::CarStateVerdict;
  const struct {
    const char* what;
    double on;    // m the 20th state is beyond the way its speeds say
    double late;  // s it came later than the others
    bool lost;    // the five states before it never came
    V verdict;
  } cases[] = {{"0.6 m on: onto the car ahead", 0.6, 0.0, false, V::InsideAnotherCar},
               {"0.26 m on", 0.26, 0.0, false, V::InsideAnotherCar},
               {"0.24 m on", 0.24, 0.0, false, V::Taken},
               {"0.4 m on, 0.048 s late", 0.4, 0.048, false, V::InsideAnotherCar},
               {"0.4 m on, 0.052 s late", 0.4, 0.052, false, V::Taken},
               {"where its speeds take it, after 0.6 s of states lost", 0.0, 0.0, true, V::InsideAnotherCar}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lan::CarStateWatch watch;
    watch.start(onLap(5.0, 0.0));
    lan::CarStateArrival arrival;
    EXPECT_GT(watch.lateness(arrival), 1.0) << "no state came yet";
    for (int i = 1; i <= 30; ++i) {
      if (c.lost && i >= 15 && i < 20) continue;
      const double way = 5.0 * i * 0.1 + (i == 20 ? c.on : 0.0);
      arrival.position = onLap(1.0, way);
      arrival.velocity = alongLap(5.0, i * 0.1);
      arrival.sentMs = ms(kSenderClock, i * 0.1);
      arrival.arrivedMs = ms(kReceiverClock, i * 0.1 + 0.02 + (i == 20 ? c.late : 0.0));
      arrival.insideAnotherCar = i == 10 || i == 20;
      EXPECT_EQ(watch.judge(arrival, kLapBox), i == 20 ? c.verdict : V::Taken) << i;
      EXPECT_NEAR(watch.lateness(arrival), i == 20 ? c.late : 0.0, 0.001);
    }
    arrival.arrivedMs += 3000;
    EXPECT_NEAR(watch.lateness(arrival), 3.0, 0.001);
  }
  const std::array<float, 3> middle{10.0f, 2.0f, 10.0f};
  EXPECT_TRUE(lan::insideEachOther(middle, {10.19f, 2.0f, 10.0f}));
  EXPECT_FALSE(lan::insideEachOther(middle, {10.0f, 2.0f, 10.21f}));
  EXPECT_FALSE(lan::insideEachOther(middle, {10.0f, 2.0f, 10.333f})) << "the least room of honest cars";
  EXPECT_TRUE(lan::insideEachOther(middle, {10.0f, 2.28f, 10.0f}));
  EXPECT_FALSE(lan::insideEachOther(middle, {10.0f, 2.32f, 10.0f}));
}

// A recorded lap (a car at 9 m/s, a state every 0.1 s) played back eight
// times as fast, with the recording's stamps or the replay's own: the car
// gets no farther than the fastest car could in the replay's time, nowhere
// near a lap. States 20 to 30 m apart at the rate of a player, or stamped
// as if a second lay between them, get no farther either; states outside
// the track or no numbers are not taken.
TEST(LanCarStates, AReplayAtEightTimesJumpsAndFarPlacesGetTheCarNowhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<SentState(int)> state;
    int count;
    double time;  // s of the receiver's clock the states take
  } cases[] = {
      {"replay at 8x, the recording's stamps",
       [](int i) {
         return SentState{onLap(9.0, i * 0.1), i * 0.1, i * 0.0125};
       },
       1050, 1050 * 0.0125},
      {"replay at 8x, the replay's stamps",
       [](int i) {
         return SentState{onLap(9.0, i * 0.1), i * 0.0125, i * 0.0125};
       },
       1050, 1050 * 0.0125},
      {"jumps of 20 to 30 m",
       [](int i) {
         return SentState{onLap(1.0, 20.0 * i + (i * 7) % 11), i * 0.1, i * 0.1};
       },
       100, 10.0},
      {"jumps of 25 m stamped a second apart",
       [](int i) {
         return SentState{onLap(1.0, 25.0 * i), i * 1.0, i * 0.1};
       },
       100, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> states;
    for (int i = 0; i < c.count; ++i) states.push_back(c.state(i));
    const Judged judged = judgeAll(states);
    // No car gets farther than 20 m/s in the replay's time and a second's
    // lead of the sender's clock.
    const float farthest = 20.0f * static_cast<float>(c.time + 1.0) + 1.0f;
    EXPECT_LE(apart(judged.last, states.front().at), farthest);
    EXPECT_LT(judged.taken, states.size() / 2);
  }
  // A sender whose states were refused for a while (here jumps of 100 m and
  // more for 20 s) and then sends a car's line at a car's pace far from where
  // its own stands (a car it copies): its car stays where it stood, since it did
  // not drive meanwhile.
  std::vector<SentState> copy;
  for (int i = 0; i < 300; ++i) {
    const double t = i * 0.1;
    const std::array<float, 3> at = i == 0     ? onLap(1.0, 0.0)
                                    : t < 20.0 ? onLap(1.0, 100.0 + (i % 2) * 40.0)
                                               : onLap(9.0, 22.0 + t);
    copy.push_back({at, t, t});
  }
  const Judged copied = judgeAll(copy);
  EXPECT_EQ(copied.taken, 1u) << "only the first state, where the car stands";
  EXPECT_LE(apart(copied.last, copy.front().at), 1.0f);
  // The fastest car at its top speed whose states put it 100 m up for 1.4 s
  // (refused: no car rises so fast), then where it drove meanwhile: its way
  // along the ground is its class's, and it is taken there at once.
  std::vector<SentState> lifted;
  for (int i = 0; i < 80; ++i) {
    const double t = i * 0.1;
    lifted.push_back({onLap(kBlitz, t), t, t + 0.03});
    if (t > 4.95 && t < 6.35) lifted.back().at[1] += 100.0f;
  }
  const Judged landed = judgeAll(lifted, {}, kBlitz, kBlitz);
  EXPECT_EQ(landed.verdicts[49], lan::CarStateVerdict::Taken);
  EXPECT_EQ(landed.verdicts[50], lan::CarStateVerdict::TooFar);
  EXPECT_EQ(landed.verdicts[63], lan::CarStateVerdict::TooFar);
  EXPECT_EQ(landed.verdicts[64], lan::CarStateVerdict::Taken);

  // The replay comes faster than a player sends: most are not even looked at.
  std::vector<SentState> replay;
  for (int i = 0; i < 400; ++i) replay.push_back({onLap(9.0, i * 0.1), i * 0.1, i * 0.0125});
  const Judged judged = judgeAll(replay);
  EXPECT_GT(std::count(judged.verdicts.begin(), judged.verdicts.end(), lan::CarStateVerdict::TooOften), 250);
  // Twice a player's rate (20 a second) is looked at; more is not, beyond a
  // burst of 20: of 30 states stamped alike after a second, 10 are too many.
  for (const auto& [interval, tooOften] : {std::pair{0.05, 0}, std::pair{1.0 / 24.0, 60}}) {
    SCOPED_TRACE(interval);
    std::vector<SentState> fast;
    for (int i = 0; i < 480; ++i) fast.push_back({onLap(5.0, i * interval), i * interval, i * interval});
    const Judged fastJudged = judgeAll(fast);
    EXPECT_NEAR(std::count(fastJudged.verdicts.begin(), fastJudged.verdicts.end(), lan::CarStateVerdict::TooOften),
                tooOften, 3);
  }
  std::vector<SentState> burst{{onLap(5.0, 0.0), 0.0, 0.0}};
  for (int i = 0; i < 30; ++i) burst.push_back({onLap(5.0, 0.0), 1.0, 1.0});
  const Judged burstJudged = judgeAll(burst);
  EXPECT_EQ(std::count(burstJudged.verdicts.begin(), burstJudged.verdicts.end(), lan::CarStateVerdict::TooOften), 10);

  for (const float far : {1e30f, 3e38f, -3e38f, 1e6f}) {
    SCOPED_TRACE(far);
    for (std::size_t axis = 0; axis < 3; ++axis) {
      std::vector<SentState> states{{onLap(9.0, 0.0), 0.0, 0.0}, {onLap(9.0, 0.0), 0.1, 0.1}};
      states[1].at[axis] = far;
      EXPECT_EQ(judgeAll(states).verdicts[1], lan::CarStateVerdict::OutsideTrack);
    }
  }
  // The track's box: the road's, 300 m wider either side, 200 m below and
  // 300 m above (the test road lies from -150 to 150 m, 0 to 4 m up).
  const struct {
    std::array<float, 3> at;
    bool outside;
  } edges[] = {{{449.0f, 2.0f, 0.0f}, false},  {{451.0f, 2.0f, 0.0f}, true},   {{0.0f, 2.0f, -449.0f}, false},
               {{0.0f, 2.0f, -451.0f}, true},  {{150.0f, -199.0f, 0.0f}, false}, {{150.0f, -201.0f, 0.0f}, true},
               {{150.0f, 303.0f, 0.0f}, false}, {{150.0f, 305.0f, 0.0f}, true}};
  for (const auto& edge : edges) {
    std::vector<SentState> states{{onLap(9.0, 0.0), 0.0, 0.0}, {edge.at, 0.1, 0.1}};
    EXPECT_EQ(judgeAll(states).verdicts[1] == lan::CarStateVerdict::OutsideTrack, edge.outside)
        << edge.at[0] << " " << edge.at[1] << " " << edge.at[2];
  }
  std::vector<SentState> broken{{onLap(9.0, 0.0), 0.0, 0.0}, {{nan, 2.0f, 0.0f}, 0.1, 0.1}};
  EXPECT_EQ(judgeAll(broken).verdicts[1], lan::CarStateVerdict::NoNumber);
  std::vector<SentState> steady{{onLap(9.0, 0.0), 0.0, 0.0}, {onLap(9.0, 0.1), 0.1, 0.1}};
  EXPECT_EQ(judgeAll(steady, {}, 0.0f, 0.0f, {{0.0f, 0.0f, 9.0f}, {0.0f, nan, 9.0f}}).verdicts[1],
            lan::CarStateVerdict::NoNumber)
      << "a speed that is no number";
  std::vector<SentState> backwards{
      {onLap(9.0, 0.0), 5.0, 0.0}, {onLap(9.0, 0.1), 5.1, 0.1}, {onLap(9.0, 0.2), 4.0, 0.2}};
  EXPECT_EQ(judgeAll(backwards).verdicts[2], lan::CarStateVerdict::SentBefore);
}

// A car off the road put back on it by the game's reset: the jump to where
// the reset puts it is taken (the receiver's idea of that point up to 8 m
// off), once every two seconds; a second one 1.95 s after (a jump near the
// reset's point), or a jump there when no reset point is known, is not,
// and a state back where the car was right after that is as far as the way
// there and back. The windows start again at a reset: the fastest car at
// its top speed put back 4.4 m drives on taken.
TEST(LanCarStates, AResetToTheRoadIsTheOneJumpACarMakes) {
  const std::array<float, 3> offRoad{150.0f, 2.0f, 60.0f};
  const std::array<float, 3> road{150.0f, 4.0f, 0.0f};
  const std::array<float, 3> roadAsReceived{148.0f, 4.0f, 3.0f};
  std::vector<SentState> states{{offRoad, 0.0, 0.0},
                                {offRoad, 0.1, 0.1},
                                {road, 0.2, 0.2},
                                {{150.0f, 4.0f, 1.0f}, 0.3, 0.3},
                                {{144.0f, 4.0f, 6.0f}, 0.4, 0.4},
                                {road, 0.5, 0.5}};
  const Judged judged = judgeAll(states, roadAsReceived);
  using V = lan::CarStateVerdict;
  EXPECT_EQ(judged.verdicts, (std::vector<V>{V::Taken, V::Taken, V::TakenReset, V::Taken, V::TooFar, V::TooFar}));
  EXPECT_EQ(judgeAll(states).verdicts[2], V::TooFar) << "no reset point known";
  std::vector<SentState> later = states;
  later[4] = {{150.0f, 2.0f, 35.0f}, 2.15, 2.15};
  later[5] = {road, 2.25, 2.25};
  EXPECT_EQ(judgeAll(later, roadAsReceived).verdicts,
            (std::vector<V>{V::Taken, V::Taken, V::TakenReset, V::Taken, V::Taken, V::TakenReset}))
      << "2.05 s later, again";
  std::vector<SentState> soon(states.begin(), states.begin() + 3);
  soon.push_back({{150.0f, 2.0f, 25.0f}, 2.05, 2.05});
  soon.push_back({road, 2.15, 2.15});
  EXPECT_EQ(judgeAll(soon, roadAsReceived).verdicts[4], V::TooFar) << "1.95 s later";
  // The reset's point as the receiver has it 7.9 m along the road from
  // where the reset put the car (2 m above the road's point below it, as
  // the game's reset puts a car): taken; 8.1 m: not.
  for (const auto& [off, verdict] : {std::pair{7.9f, V::TakenReset}, std::pair{8.1f, V::TooFar}}) {
    const std::array<float, 3> roadPoint{road[0] - off, 2.0f, road[2]};
    EXPECT_EQ(judgeAll(states, lan::resetPlace(roadPoint)).verdicts[2], verdict) << off;
  }
  {
    std::vector<SentState> putBack;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i <= 200; ++i) {
      const double t = i * 0.1;
      putBack.push_back({onRoad(TestRoad::Straight, kBlitz * t - (i >= 100 ? 4.4 : 0.0)), t, t + 0.03});
      if (i == 100) putBack.back().at[1] += 2.0f;
      velocities.push_back({kBlitz, 0.0f, 0.0f});
    }
    const Judged judgedPutBack = judgeAll(putBack, putBack[100].at, kBlitz, kBlitz, velocities);
    EXPECT_EQ(judgedPutBack.verdicts[100], V::TakenReset);
    EXPECT_EQ(judgedPutBack.taken, putBack.size()) << "put back 4.4 m at its top speed";
  }

  // A car put away at 5 s by a reset the receiver did not know, driving
  // on slowly: refused until its states agreed with their speeds for half a
  // second after the jump (kCarHealAfter), then taken on; at a state every
  // 0.16 s, from its fourth state after the jump (0.64 s). A car put aside
  // by less than a jump (2 m beyond 1.05 times its speeds' way between two
  // states) is refused until its states agreed with their speeds for two
  // seconds (kCarHealWindow).
  const struct {
    const char* what;
    float away;       // m aside
    bool stood;       // it stood still until then
    double interval;  // s between its states
    double healsAt;   // s: its states are taken again from then on
  } jumps[] = {{"a stuck car put 6 m away (the class's reach takes it at 5.6 s)", 6.0f, true, 0.1, 5.6},
               {"a stuck car put 3 m away", 3.0f, true, 0.1, 5.5},
               {"a stuck car put 3 m away, a state every 0.16 s", 3.0f, true, 0.16, 5.64},
               {"a car put 2.2 m aside (2.1 m beyond its speeds: a jump)", 2.2f, false, 0.1, 5.5},
               {"a car put 3 m aside within its class's reach, a state every 0.5 s", 3.0f, false, 0.5, 5.5},
               {"a car put 2.0 m aside (1.9 m beyond its speeds)", 2.0f, false, 0.1, 7.0}};
  for (const auto& c : jumps) {
    SCOPED_TRACE(c.what);
    std::vector<SentState> moved;
    std::vector<std::array<float, 3>> velocities;
    for (int i = 0; i * c.interval < 15.0; ++i) {
      const double t = i * c.interval;
      const bool away = t > 5.0 - 1e-6;
      const double way = c.stood ? std::max(t - 5.0, 0.0) : t;
      std::array<float, 3> at = onLap(1.0, way);
      if (away) at[0] += c.away;
      moved.push_back({at, t, t + 0.03});
      velocities.push_back(away || !c.stood ? alongLap(1.0, way) : std::array<float, 3>{0.0f, 0.0f, 0.0f});
    }
    const Judged judgedMoved = judgeAll(moved, {}, kBlitz, kBlitz, velocities);
    for (std::size_t i = 0; i < moved.size(); ++i) {
      const bool refused = moved[i].sent > 5.0 - 1e-6 && moved[i].sent < c.healsAt - 0.01;
      EXPECT_EQ(judgedMoved.verdicts[i] == V::Taken, !refused) << "at " << moved[i].sent << " s";
    }
  }
}

}  // namespace
