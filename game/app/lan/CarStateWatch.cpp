#include "game/app/lan/CarStateWatch.h"

#include <algorithm>
#include <cmath>

namespace lan {

std::array<float, 3> resetPlace(const std::array<float, 3>& roadPoint) {
  return {roadPoint[0], roadPoint[1] + kCarResetLift, roadPoint[2]};
}

std::array<float, 3> roadBelowReset(const std::array<float, 3>& p) { return {p[0], p[1] - kCarResetLift, p[2]}; }

bool insideEachOther(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[2] - b[2]) < kCarInsideAcross && std::fabs(a[1] - b[1]) < kCarInsideUp;
}

TrackBox trackBoxAround(const std::vector<std::array<float, 3>>& roadPoints) {
  TrackBox box;
  if (roadPoints.empty()) return box;
  box.low = box.high = roadPoints.front();
  for (const std::array<float, 3>& p : roadPoints) {
    for (std::size_t i = 0; i < 3; ++i) {
      box.low[i] = std::min(box.low[i], p[i]);
      box.high[i] = std::max(box.high[i], p[i]);
    }
  }
  for (std::size_t i : {0u, 2u}) {
    box.low[i] -= kTrackMarginSide;
    box.high[i] += kTrackMarginSide;
  }
  box.low[1] -= kTrackMarginBelow;
  box.high[1] += kTrackMarginAbove;
  return box;
}

const wchar_t* carStateDropReason(CarStateVerdict verdict) {
  switch (verdict) {
    case CarStateVerdict::NoNumber:
      return L"no number";
    case CarStateVerdict::OutsideTrack:
      return L"outside the track";
    case CarStateVerdict::TooOften:
      return L"too often";
    case CarStateVerdict::SentBefore:
      return L"sent before the last";
    case CarStateVerdict::TooFar:
      return L"farther than the car can go";
    case CarStateVerdict::TooFast:
      return L"faster than the car can drive";
    case CarStateVerdict::AheadOfItsSpeed:
      return L"farther than its speed took it";
    case CarStateVerdict::InsideAnotherCar:
      return L"inside another car";
    default:
      return L"taken";
  }
}

namespace {

double secondsBetween(std::uint32_t fromMs, std::uint32_t toMs) {
  return static_cast<std::int32_t>(toMs - fromMs) / 1000.0;
}

float alongTheGround(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return std::hypot(a[0] - b[0], a[2] - b[2]);
}

}  // namespace

void CarStateWatch::start(const std::array<float, 3>& position, float topSpeed, float carrierTopSpeed) {
  *this = CarStateWatch();
  m_started = true;
  auto known = [](float speed) { return std::isfinite(speed) && speed > 0.0f ? speed : 0.0f; };
  m_topSpeed = known(topSpeed);
  m_windowSpeed = std::max(kCarClassFactor * m_topSpeed, kCarCarriedFactor * known(carrierTopSpeed));
  m_position = position;
}

double CarStateWatch::lateness(const CarStateArrival& state) const {
  if (!m_stamped) return 1e9;
  return secondsBetween(m_firstArrivedMs, state.arrivedMs) - secondsBetween(m_firstSentMs, state.sentMs);
}

double CarStateWatch::senderTime(const CarStateArrival& state) const {
  if (!m_stamped) return 0.0;
  return std::min(secondsBetween(m_firstSentMs, state.sentMs),
                  secondsBetween(m_firstArrivedMs, state.arrivedMs) + kCarClockLead + m_firstStill);
}

bool CarStateWatch::fasterThanItsClass(double at, const std::array<float, 3>& p) const {
  if (m_windowSpeed <= 0.0f) return false;
  return std::any_of(m_taken.begin(), m_taken.end(), [&](const TakenState& before) {
    const double time = at - before.at;
    const float cameDown = std::max(before.position[1] - p[1], 0.0f);
    const float most =
        m_windowSpeed * static_cast<float>(std::max(time, 0.0)) + kCarWindowSlack + kCarDropReach * cameDown;
    return travelledTo(p) - before.travelled > most;
  });
}

double CarStateWatch::travelledTo(const std::array<float, 3>& p) const {
  if (m_taken.empty()) return 0.0;
  const TakenState& last = m_taken.back();
  const double step = alongTheGround(p, last.position);
  if (!m_judgedCame) return last.travelled + step;
  return last.travelled + std::max(m_came.back().travelled - last.cameTravelled, step);
}

CarStateWatch::TakenState CarStateWatch::following(const std::vector<TakenState>& states, double at,
                                                   const std::array<float, 3>& p, const std::array<float, 3>& v,
                                                   bool gap, double step) {
  TakenState state;
  state.at = at;
  state.position = p;
  state.speed = std::hypot(static_cast<double>(v[0]), static_cast<double>(v[2]));
  if (states.empty()) return state;
  const TakenState& last = states.back();
  if (step < 0.0) step = alongTheGround(p, last.position);
  state.travelled = last.travelled + step;
  if (gap) return state;
  state.runStart = false;
  state.path = last.path + step;
  state.saidWay = last.saidWay + 0.5 * (last.speed + state.speed) * std::max(at - last.at, 0.0);
  return state;
}

CarStateWatch::TakenState CarStateWatch::nextTaken(double at, const std::array<float, 3>& p,
                                                   const std::array<float, 3>& v, bool gap) const {
  const double step = m_taken.empty() ? 0.0 : travelledTo(p) - m_taken.back().travelled;
  TakenState next = following(m_taken, at, p, v, gap, step);
  next.cameTravelled = m_came.empty() ? 0.0 : m_came.back().travelled;
  return next;
}

double CarStateWatch::beyondItsSpeeds(const TakenState& to, const TakenState& from, double factor) {
  return (to.path - from.path) - factor * (to.saidWay - from.saidWay);
}

bool CarStateWatch::aheadOfItsSpeed(const std::vector<TakenState>& states, const TakenState& state) {
  if (state.runStart) return false;
  for (auto it = states.rbegin(); it != states.rend(); ++it) {
    if (beyondItsSpeeds(state, *it, kCarPathFactor) > kCarPathSlack) return true;
    if (it->runStart) break;
  }
  return false;
}

bool CarStateWatch::cameAsItsSpeedSays() const {
  if (m_came.empty()) return false;
  const TakenState& now = m_came.back();
  // A state that starts the windows (a jump) agrees with nothing yet.
  if (now.runStart) return false;
  // Back to the first state kCarHealWindow before, or to a start of the
  // windows (a jump) kCarHealAfter before at the least.
  for (auto it = m_came.rbegin() + 1; it != m_came.rend(); ++it) {
    if (beyondItsSpeeds(now, *it, kCarPathFactor) > kCarPathSlack) return false;
    const double back = now.at - it->at;
    if (back >= kCarHealWindow) return true;
    if (it->runStart) return back >= kCarHealAfter;
  }
  return false;
}

void CarStateWatch::measure(double at, const std::array<float, 3>& p) {
  const float unit = m_topSpeed > 0.0f ? m_topSpeed : 1.0f;
  for (std::size_t w = 0; w < kCarMeasuredWindows.size(); ++w) {
    const double window = kCarMeasuredWindows[w];
    // The newest taken state at least the window before, if not much more.
    for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
      const double time = at - it->at;
      if (time < window) continue;
      if (time <= window * 1.5)
        m_mostDriven[w] =
            std::max(m_mostDriven[w], static_cast<float>((travelledTo(p) - it->travelled) / (unit * time)));
      break;
    }
  }
}

bool CarStateWatch::countsTheClockFrom(const CarStateArrival& state) const {
  if (!m_stamped) return true;
  // The times count from the state that came soonest after it was sent
  // while the car stood where the race put it (the countdown), so a first
  // state that came late does not hold back the sender's clock for the
  // race.
  const bool sooner = secondsBetween(m_firstSentMs, state.sentMs) > secondsBetween(m_firstArrivedMs, state.arrivedMs);
  return sooner && !m_moved;
}

void CarStateWatch::rebaseClock(const CarStateArrival& state) {
  const double shift = m_stamped ? secondsBetween(m_firstSentMs, state.sentMs) : 0.0;
  m_stamped = true;
  m_firstSentMs = state.sentMs;
  m_firstArrivedMs = state.arrivedMs;
  m_firstStill = std::min(state.receiverStillMs / 1000.0, kCarStillLead);
  m_burstAt -= shift;
  m_judgedAt -= shift;
  for (TakenState& t : m_taken) t.at -= shift;
  for (TakenState& t : m_came) t.at -= shift;
}

CarStateVerdict CarStateWatch::take(const CarStateArrival& state, CarStateVerdict verdict, double at, bool startAgain) {
  const std::array<float, 3>& p = state.position;
  double takenAt = at;
  if (countsTheClockFrom(state)) {
    rebaseClock(state);
    takenAt = 0.0;
  }
  if (!m_taken.empty() && alongTheGround(p, m_taken.front().position) > kCarStateSlack) m_moved = true;
  if (verdict == CarStateVerdict::TakenReset) {
    m_taken.clear();
    m_came.assign(1, following({}, takenAt, p, state.velocity, true));
  } else {
    measure(takenAt, p);
  }
  m_taken.push_back(nextTaken(takenAt, p, state.velocity, startAgain));
  const auto old = std::find_if(m_taken.begin(), m_taken.end(),
                                [takenAt](const TakenState& t) { return t.at >= takenAt - kCarWindowLongest; });
  m_taken.erase(m_taken.begin(), old);
  m_position = p;
  m_sentMs = state.sentMs;
  m_at = takenAt;
  return verdict;
}

CarStateVerdict CarStateWatch::judge(const CarStateArrival& state, const TrackBox& track) {
  const std::array<float, 3>& p = state.position;
  auto finite = [](const std::array<float, 3>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  if (!finite(p) || !finite(state.velocity)) return CarStateVerdict::NoNumber;
  for (std::size_t i = 0; i < 3; ++i)
    if (!(p[i] >= track.low[i] && p[i] <= track.high[i])) return CarStateVerdict::OutsideTrack;
  if (!m_started) start(p);
  // Where another car is now tells only of a state that came at once.
  const bool inside = state.insideAnotherCar && lateness(state) <= kCarFreshState;
  const double at = senderTime(state);
  const bool gap = at - m_judgedAt > kCarPathGap;
  m_judgedAt = std::max(m_judgedAt, at);
  // The rate: a bucket that fills by the sender's time.
  const double burst = std::min(m_burst + std::max(at - m_burstAt, 0.0) * kCarStatesPerSecond, kCarStateBurst);
  if (burst < 1.0) return CarStateVerdict::TooOften;
  m_burst = burst - 1.0;
  m_burstAt = std::max(m_burstAt, at);
  if (m_stamped && secondsBetween(m_sentMs, state.sentMs) < 0.0) return CarStateVerdict::SentBefore;
  m_judgedCame = m_came.empty() || at >= m_came.back().at;
  if (m_judgedCame) {
    TakenState came = following(m_came, at, p, state.velocity, gap);
    // A jump the speeds do not tell starts the windows again.
    if (!came.runStart && beyondItsSpeeds(came, m_came.back(), kCarPathFactor) > kCarJumpStep)
      came = following(m_came, at, p, state.velocity, true);
    m_came.push_back(came);
    const auto old = std::find_if(m_came.begin(), m_came.end(), [at](const TakenState& t) {
      return t.at >= at - kCarHealWindow - 2.0 * kCarPathGap;
    });
    m_came.erase(m_came.begin(), old);
  }

  // A car's first state: as far as it gets in the lead's time (a player's
  // car sends its states from the start's countdown on, where it stands).
  // Later ones: the whole time since the last taken state, the way there
  // measured along every state that came since, refused or not (a car
  // refused for a while comes back where it could have driven, and a
  // refused stretch gains it nothing).
  const double had = m_stamped ? std::max(at - m_at, 0.0) : kCarClockLead;
  const TakenState next = nextTaken(at, p, state.velocity, gap);
  const double way = m_taken.empty() ? alongTheGround(p, m_position) : next.travelled - m_taken.back().travelled;
  // Inside another car: refused when its speeds do not take it there from
  // its last taken state (a car driving on as it does is where it is; the
  // other car's copy here may stand where it no longer is).
  if (inside && !m_taken.empty() &&
      (next.runStart || beyondItsSpeeds(next, m_taken.back(), 1.0) > kCarInsideSlack))
    return CarStateVerdict::InsideAnotherCar;
  const bool near = way <= kCarTopSpeed * had + kCarStateSlack &&
                    std::fabs(p[1] - m_position[1]) <= static_cast<float>(kCarFallSpeed * had) + kCarLiftSlack;
  const bool fast = near && fasterThanItsClass(m_at + had, p);
  const bool ahead = near && !fast && aheadOfItsSpeed(m_taken, next);
  const bool agrees = ahead && cameAsItsSpeedSays();
  if (near && !fast && (!ahead || agrees)) return take(state, CarStateVerdict::Taken, at, gap || agrees);
  const bool resetDue = !m_reset || secondsBetween(m_resetMs, state.arrivedMs) >= kCarResetInterval;
  if (state.resetKnown && resetDue) {
    const std::array<float, 3>& r = state.resetPoint;
    if (std::hypot(p[0] - r[0], p[1] - r[1], p[2] - r[2]) <= kCarResetReach) {
      m_reset = true;
      m_resetMs = state.arrivedMs;
      return take(state, CarStateVerdict::TakenReset, at, true);
    }
  }
  if (fast) return CarStateVerdict::TooFast;
  return ahead ? CarStateVerdict::AheadOfItsSpeed : CarStateVerdict::TooFar;
}

}  // namespace lan
