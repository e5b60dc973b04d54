// The curve itself: phantoms, frames, every interpolation channel, the
// parameter/distance conversions and the nearest-point searches, checked
// against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/spline/Spline.h"

namespace {

using namespace Trov;

constexpr float kEps = 1e-4f;
const float kRoot200 = std::sqrt(200.0f);

Spline makeSpline(const std::vector<D3DXVECTOR3>& points, bool loop, bool average = true) {
  Spline spline;
  for (const D3DXVECTOR3& p : points) {
    SplinePoint point;
    point.position = p;
    spline.getControlPoints().push_back(point);
  }
  spline.setLoop(loop);
  spline.setAverage(average);
  spline.rebuild();
  return spline;
}

// (0,0,0), (10,0,0), (10,0,10): open length 20, looped 20 + sqrt(200).
Spline corner(bool loop) { return makeSpline({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, loop); }

void expectVec(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float eps = kEps) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(Spline, OpenAndLoopedPhantomsAndLength) {
  const Spline open = corner(false);
  EXPECT_FLOAT_EQ(open.getLength(), 20.0f);
  ASSERT_EQ(open.getPhantomsBefore().size(), 2u);
  ASSERT_EQ(open.getPhantomsAfter().size(), 2u);
  expectVec(open.getControlPoint(-2)->position, {-20, 0, 0});
  expectVec(open.getControlPoint(-1)->position, {-10, 0, 0});
  expectVec(open.getControlPoint(3)->position, {10, 0, 20});
  expectVec(open.getControlPoint(4)->position, {10, 0, 30});
  // Beyond the phantoms the outermost one answers.
  expectVec(open.getControlPoint(-100)->position, {-20, 0, 0});
  expectVec(open.getControlPoint(100)->position, {10, 0, 30});

  const Spline looped = corner(true);
  EXPECT_NEAR(looped.getLength(), 20.0f + kRoot200, kEps);
  ASSERT_EQ(looped.getPhantomsBefore().size(), 3u);
  expectVec(looped.getControlPoint(-3)->position, {0, 0, 0});
  expectVec(looped.getControlPoint(-2)->position, {10, 0, 0});
  expectVec(looped.getControlPoint(-1)->position, {10, 0, 10});
  expectVec(looped.getControlPoint(3)->position, {0, 0, 0});
  expectVec(looped.getControlPoint(5)->position, {10, 0, 10});

  // Two looped points: before P1, P0, P1, after P0, P1, P0.
  const Spline two = makeSpline({{0, 0, 0}, {4, 0, 0}}, true);
  expectVec(two.getControlPoint(-3)->position, {4, 0, 0});
  expectVec(two.getControlPoint(-2)->position, {0, 0, 0});
  expectVec(two.getControlPoint(4)->position, {0, 0, 0});
}

TEST(Spline, EmptyAndSinglePoints) {
  Spline empty;
  EXPECT_EQ(empty.getControlPoint(0), nullptr);
  expectVec(empty.getPointAtParam(1.5f).position, {0, 0, 0});
  float along = 0, from = 0;
  EXPECT_FALSE(empty.getNearestDistance({1, 2, 3}, along, from, 10.0f));
  EXPECT_FALSE(empty.getNearestDistanceInRange({1, 2, 3}, 0, 10, along, from, 10.0f));
  EXPECT_FALSE(empty.getNearestDistanceXZ({1, 2}, along, from, 0.1f));

  // One point: every index gives it; a rebuild keeps the old length and
  // frames and emits nothing.
  Spline one = corner(false);
  one.getControlPoints().resize(1);
  one.getControlPoints()[0].dir = D3DXVECTOR3(7, 0, 0);
  int emitted = 0;
  struct Listener : sigslot::has_slots<sigslot::single_threaded> {
    int* count;
    void onChanged(Spline&) { ++*count; }
  } listener;
  listener.count = &emitted;
  one.changed.connect(&listener, &Listener::onChanged);
  one.rebuild();
  EXPECT_EQ(emitted, 0);
  EXPECT_FLOAT_EQ(one.getLength(), 20.0f);
  expectVec(one.getControlPoints()[0].dir, {7, 0, 0});
  EXPECT_EQ(one.getControlPoint(-5), &one.getControlPoints()[0]);
  EXPECT_EQ(one.getControlPoint(9), &one.getControlPoints()[0]);
  one.getControlPoints().push_back(SplinePoint());
  one.rebuild();
  EXPECT_EQ(emitted, 1);
}

TEST(Spline, AveragedDirectionsAndFrames) {
  const Spline s = makeSpline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 10}}, false);
  expectVec(s.getControlPoints()[1].dir, {5, 0, 5});
  const float h = std::sqrt(0.5f);
  expectVec(s.getControlPoints()[1].binorm, {-h, 0, h});
  expectVec(s.getControlPoints()[1].norm, {0, 1, 0});
  // Without averaging each point keeps its own chord.
  const Spline raw = makeSpline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 10}}, false, false);
  expectVec(raw.getControlPoints()[1].dir, {10, 0, 0});
  expectVec(raw.getControlPoints()[3].dir, {0, 0, 10});
  // A vertical direction gives a zero frame.
  const Spline up = makeSpline({{0, 0, 0}, {0, 10, 0}}, false, false);
  expectVec(up.getControlPoints()[0].binorm, {0, 0, 0});
  expectVec(up.getControlPoints()[0].norm, {0, 0, 0});
}

TEST(Spline, ParameterAndDistanceConversions) {
  const Spline open = corner(false);
  const Spline looped = corner(true);
  const float length = 20.0f + kRoot200;
  struct Case {
    const Spline* spline;
    float distance;
    float param;
  };
  const Case toParam[] = {
      {&open, 5.0f, 0.5f},
      {&open, 15.0f, 1.5f},
      {&open, -3.0f, 0.0f},
      {&open, 100.0f, 2.0f},
      {&looped, length, 3.0f},
      {&looped, -1.0f, 2.0f + (kRoot200 - 1.0f) / kRoot200},
      {&looped, 25.0f, 2.0f + 5.0f / kRoot200},
      {&looped, length + 5.0f, 0.5f},
      {&looped, 3.0f * length + 5.0f, 0.5f},
  };
  for (const Case& c : toParam) EXPECT_NEAR(c.spline->getParamAtDistance(c.distance), c.param, 1e-3f) << c.distance;

  const Case toDistance[] = {
      {&open, 15.0f, 1.5f}, {&open, -5.0f, -0.5f}, {&open, 20.0f, 2.0f},
      {&open, 20.0f, 7.0f}, {&open, 0.0f, 0.0f},   {&looped, length, 2.5f},
  };
  for (const Case& c : toDistance) EXPECT_NEAR(c.spline->getDistanceAtParam(c.param), c.distance, kEps) << c.param;

  // A zero-length chord answers with its start; a looped spline of length 0
  // wraps without hanging.
  const Spline doubled = makeSpline({{0, 0, 0}, {0, 0, 0}, {10, 0, 0}}, false);
  EXPECT_FLOAT_EQ(doubled.getParamAtDistance(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(doubled.getParamAtDistance(5.0f), 1.5f);
  const Spline point = makeSpline({{1, 1, 1}, {1, 1, 1}}, true);
  EXPECT_FLOAT_EQ(point.getParamAtDistance(-1.0e30f), 0.0f);
  EXPECT_FLOAT_EQ(point.getParamAtDistance(1.0e30f), 0.0f);
}

// The chord walk the conversion answers as, written out: the first chord
// whose running sum (summed in the same order) reaches the distance.
float walkedParam(const Spline& spline, float d) {
  const std::vector<SplinePoint>& p = spline.getControlPoints();
  const int n = static_cast<int>(p.size());
  const float length = spline.getLength();
  if (std::isnan(d)) d = 0.0f;
  if (d < 0.0f)
    d = spline.isLoop() && length > 0.0f ? std::fmod(d, length) + (std::fmod(d, length) < 0 ? length : 0) : 0;
  if (d > length)
    d = spline.isLoop() && length > 0.0f ? (std::fmod(d, length) == 0 ? length : std::fmod(d, length)) : length;
  const int m = spline.isLoop() ? n + 1 : n;
  float sum = 0.0f;
  for (int k = 1; k < m; ++k) {
    const D3DXVECTOR3 chord = p[static_cast<std::size_t>(k % n)].position - p[static_cast<std::size_t>(k - 1)].position;
    const float c = D3DXVec3Length(&chord);
    if (sum + c >= d) return static_cast<float>(k - 1) + (c > 0.0f ? (d - sum) / c : 0.0f);
    sum += c;
  }
  return static_cast<float>(std::max(0, spline.isLoop() ? n : n - 1));
}

// A lap of an uneven track (a doubled point, long and short chords), open
// and looped, sampled finely and at every control point's distance, before
// and beyond both ends: the conversion gives the walk's very bits.
TEST(Spline, ParamAtDistanceGivesTheWalksValuesOverALap) {
  std::vector<D3DXVECTOR3> track;
  for (int i = 0; i < 40; ++i) {
    const float a = 0.157f * static_cast<float>(i);
    const float r = 60.0f + 25.0f * std::sin(3.0f * a);
    track.emplace_back(r * std::cos(a), 2.0f * std::sin(5.0f * a), r * std::sin(a));
    if (i == 17) track.push_back(track.back());
  }
  for (bool loop : {false, true}) {
    const Spline spline = makeSpline(track, loop);
    const float length = spline.getLength();
    std::vector<float> distances;
    for (float d = -length * 0.25f; d < length * 2.25f; d += 0.731f) distances.push_back(d);
    for (int k = 0; k <= static_cast<int>(spline.getControlPoints().size()); ++k) {
      const float at = spline.getDistanceAtParam(static_cast<float>(k));
      distances.insert(distances.end(), {at, std::nextafter(at, -1e9f), std::nextafter(at, 1e9f)});
    }
    distances.insert(distances.end(), {0.0f, length, -length, 2.0f * length, NAN, -1e30f, 1e30f});
    for (float d : distances) {
      const float expected = walkedParam(spline, d);
      const float got = spline.getParamAtDistance(d);
      ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0)
          << "loop " << loop << " distance " << d << ": " << expected << " != " << got;
    }
  }
}

// A point by its channels as the rules give them, written out: each
// channel's whole point, its masked fields taken in order.
SplinePoint pointByChannels(const Spline& spline, float t) {
  const SplinePoint* start = spline.getControlPoint(static_cast<int>(std::clamp(t, -1.0e7f, 1.0e7f)));
  SplinePoint result = *start;
  for (int c = 0; c < SplinePoint::kChannelCount && start->functions[c] != nullptr; ++c) {
    const SplinePoint value = start->functions[c](spline, t, start->params[c]);
    for (int b = 0; b < SplinePoint::kFieldCount; ++b) {
      if ((start->masks[c] & (1u << b)) != 0) result.setField(b, value.field(b));
    }
  }
  return result;
}

// Tracks whose points carry Catmull-Rom channels (as the race tracks do,
// and with partial masks and a look-ahead beyond the segment): every field
// of every point over a lap, and the position and the lap counting's fields
// computed alone, have the rules' very bits.
TEST(Spline, CatmullRomChannelsGiveTheRulesValuesOverALap) {
  struct Channel {
    SplineInterpolator function;
    std::uint32_t mask;
    float param;
  };
  const std::vector<std::vector<Channel>> setups = {
      {{&Spline::interpolateCatmullRom, SPLINE_MASK_POS | SPLINE_MASK_USERDATA, 0.0f},
       {&Spline::interpolateCatmullRomFrame, SPLINE_MASK_DIR | SPLINE_MASK_NORM | SPLINE_MASK_BINORM, 0.01f}},
      {{&Spline::interpolateLinear, SPLINE_MASK_ALL, 0.0f},
       {&Spline::interpolateCatmullRom, 0x5 | 0x100 | 0x2000, 0.0f},
       {&Spline::interpolateCatmullRomFrame, 0x2 | 0x20 | 0x440 | 0x4000, 0.7f}},
      {{&Spline::interpolateCatmullRomFrame, SPLINE_MASK_ALL, NAN}},
  };
  for (std::size_t k = 0; k < setups.size(); ++k) {
    for (bool loop : {false, true}) {
      Spline spline;
      for (int i = 0; i < 12; ++i) {
        const float a = 0.5f * static_cast<float>(i);
        SplinePoint point;
        point.position = D3DXVECTOR3(50.0f * std::cos(a), std::sin(3.0f * a), 30.0f * std::sin(a));
        point.userData = D3DXVECTOR3(4.0f + std::sin(a), 3.0f, static_cast<float>(i));
        for (std::size_t c = 0; c < SplinePoint::kChannelCount; ++c) {
          point.functions[c] = c < setups[k].size() ? setups[k][c].function : nullptr;
          point.masks[c] = c < setups[k].size() ? setups[k][c].mask : 0;
          point.params[c] = c < setups[k].size() ? setups[k][c].param : 0.0f;
        }
        spline.getControlPoints().push_back(point);
      }
      spline.setLoop(loop);
      spline.rebuild();
      for (float t = -1.5f; t < 14.0f; t += 0.0173f) {
        const SplinePoint expected = pointByChannels(spline, t);
        const SplinePoint got = spline.getPointAtParam(t);
        const D3DXVECTOR3 position = spline.getPositionAtParam(t);
        ASSERT_EQ(std::memcmp(&expected.position, &position, sizeof position), 0)
            << "setup " << k << " loop " << loop << " t " << t << ": position alone";
        D3DXVECTOR3 lap[3];
        spline.getLapFieldsAtParam(t, lap[0], lap[1], lap[2]);
        const D3DXVECTOR3 wanted[3] = {expected.position, expected.binorm, expected.userData};
        ASSERT_EQ(std::memcmp(wanted, lap, sizeof lap), 0)
            << "setup " << k << " loop " << loop << " t " << t << ": the lap counting's fields";
        for (int b = 0; b < SplinePoint::kFieldCount; ++b) {
          const float e = expected.field(b), g = got.field(b);
          ASSERT_EQ(std::memcmp(&e, &g, sizeof g), 0)
              << "setup " << k << " loop " << loop << " t " << t << " field " << b << ": " << e << " != " << g;
        }
      }
    }
  }
}

TEST(Spline, LinearChannelOverTheWholeRange) {
  const Spline open = corner(false);
  struct Case {
    float t;
    D3DXVECTOR3 position;
  };
  const Case cases[] = {
      {0.5f, {5, 0, 0}},   {1.5f, {10, 0, 5}},  {-0.5f, {-5, 0, 0}},   // segment 0 extrapolated backwards
      {2.5f, {10, 0, 15}}, {3.0f, {10, 0, 20}}, {-1.5f, {-15, 0, 0}},  // phantom segments
  };
  for (const Case& c : cases) expectVec(open.getPointAtParam(c.t).position, c.position);
  // All fifteen floats blend: DIR of P0 (5,0... averaged) toward P1.
  const SplinePoint mid = open.getPointAtParam(0.5f);
  const D3DXVECTOR3 d0 = open.getControlPoints()[0].dir, d1 = open.getControlPoints()[1].dir;
  expectVec(mid.dir, (d0 + d1) * 0.5f);
}

TEST(Spline, ChannelsTakeOnlyTheirMaskedFields) {
  Spline s = corner(false);
  for (SplinePoint& p : s.getControlPoints()) {
    p.masks[0] = SPLINE_MASK_POS;
    p.functions[1] = &Spline::interpolateCatmullRom;
    p.kinds[1] = SPLINE_INTERPOL_CATMULL;
    p.masks[1] = SPLINE_MASK_DIR;
  }
  s.getControlPoints()[1].userData = D3DXVECTOR3(3, 3, 3);
  s.rebuild();
  const SplinePoint p = s.getPointAtParam(0.5f);
  expectVec(p.position, {5, 0, 0});
  // Catmull-Rom of the stored directions (10,0,0), (5,0,5), (5,0,5), (0,0,10).
  expectVec(p.dir, {5, 0, 5});
  // The rest is the segment start's: no blend toward (3,3,3).
  expectVec(p.userData, {1, 1, 1});
  // A channel without a function ends the list; later ones are not used.
  Spline stopped = corner(false);
  for (SplinePoint& p2 : stopped.getControlPoints()) {
    p2.masks[0] = SPLINE_MASK_POS;
    p2.functions[2] = &Spline::interpolateNone;
    p2.masks[2] = SPLINE_MASK_POS;
  }
  stopped.rebuild();
  expectVec(stopped.getPointAtParam(0.5f).position, {5, 0, 0});
}

TEST(Spline, CatmullRomUsesThePhantoms) {
  Spline s = corner(false);
  for (SplinePoint& p : s.getControlPoints()) {
    p.functions[0] = &Spline::interpolateCatmullRom;
    p.kinds[0] = SPLINE_INTERPOL_CATMULL;
  }
  s.rebuild();
  // Weights at s = 0.5: -1/16, 9/16, 9/16, -1/16.
  expectVec(s.getPointAtParam(0.5f).position, {5.625f, 0, -0.625f});
  // The last segment reads the phantom (10,0,20) after it.
  expectVec(s.getPointAtParam(1.5f).position, {10.625f, 0, 4.375f});
  // The parameter at the control point count is the first phantom after.
  expectVec(s.getPointAtParam(3.0f).position, {10, 0, 20});
  expectVec(s.getPointAtParam(1.0f).position, {10, 0, 0});
}

TEST(Spline, FrameVariantsLookAhead) {
  Spline s = corner(false);
  for (SplinePoint& p : s.getControlPoints()) {
    p.functions[0] = &Spline::interpolateLinearFrame;
    p.kinds[0] = SPLINE_INTERPOL_LINEAR_FRAME;
    p.params[0] = 0.1f;
  }
  s.rebuild();
  SplinePoint p = s.getPointAtParam(0.5f);
  expectVec(p.position, {5, 0, 0});
  expectVec(p.dir, {1, 0, 0});  // (6,0,0) - (5,0,0), not normalised
  expectVec(p.binorm, {0, 0, 1});
  expectVec(p.norm, {0, 1, 0});
  // The look-ahead is clamped to 1: parameter 5 looks at 1.5.
  for (SplinePoint& q : s.getControlPoints()) q.params[0] = 5.0f;
  expectVec(s.getPointAtParam(0.5f).dir, {5, 0, 5});
  // A parameter of 0 degenerates the frame.
  for (SplinePoint& q : s.getControlPoints()) q.params[0] = 0.0f;
  p = s.getPointAtParam(0.5f);
  expectVec(p.dir, {0, 0, 0});
  expectVec(p.norm, {0, 0, 0});

  for (SplinePoint& q : s.getControlPoints()) {
    q.functions[0] = &Spline::interpolateCatmullRomFrame;
    q.params[0] = 0.5f;
  }
  p = s.getPointAtParam(0.5f);
  expectVec(p.position, {5.625f, 0, -0.625f});
  expectVec(p.dir, {4.375f, 0, 0.625f});  // toward control point 1
}

TEST(Spline, NearestDistanceOnChordsBetweenSamples) {
  const Spline open = corner(false);
  struct Case {
    D3DXVECTOR3 position;
    float step;
    float along;
    float from;
  };
  const Case cases[] = {
      {{5, 3, 0}, 10, 5, 3},          // inside the first chord
      {{12, 0, 4}, 10, 14, 2},        // inside the second
      {{-3, 0, -4}, 10, 0, 5},        // before the start
      {{10, 0, 15}, 10, 20, 5},       // past the end
      {{10, 0, 19.5f}, 3, 20, 9.5f},  // the piece after the last sample counts
  };
  for (const Case& c : cases) {
    float along = -1, from = -1;
    ASSERT_TRUE(open.getNearestDistance(c.position, along, from, c.step));
    EXPECT_NEAR(along, c.along, 1e-3f) << c.position.x << " " << c.position.z;
    EXPECT_NEAR(from, c.from, 1e-3f) << c.position.x << " " << c.position.z;
  }
  // A spline shorter than the step is still searched.
  const Spline shortOne = makeSpline({{0, 0, 0}, {8, 0, 0}}, false);
  float along = 0, from = 0;
  ASSERT_TRUE(shortOne.getNearestDistance({4, 2, 0}, along, from, 10.0f));
  EXPECT_NEAR(along, 4.0f, kEps);
  EXPECT_NEAR(from, 2.0f, kEps);
  // A step that is not positive samples nothing (and does not hang).
  ASSERT_TRUE(open.getNearestDistance({4, 2, 0}, along, from, 0.0f));
  EXPECT_EQ(along, 0.0f);
  EXPECT_NEAR(from, 46340.95f, 0.01f);
}

TEST(Spline, NearestDistanceInAnUnwrappedRange) {
  const Spline looped = corner(true);
  float along = -1, from = -1;
  // Nearest to the range start: exactly the start.
  ASSERT_TRUE(looped.getNearestDistanceInRange({5, 0, 5}, 30, 50, along, from, 10));
  EXPECT_EQ(along, 30.0f);
  EXPECT_NEAR(from, 2.9289f, 1e-3f);
  // Past the end of the loop the answer stays in the caller's range.
  ASSERT_TRUE(looped.getNearestDistanceInRange({5, 0, -1}, 30, 50, along, from, 10));
  EXPECT_NEAR(along, 40.0f, 1e-3f);
  EXPECT_NEAR(from, std::sqrt(0.857864f * 0.857864f + 1.0f), 1e-3f);
  // An empty range finds nothing.
  ASSERT_TRUE(looped.getNearestDistanceInRange({0, 0, 0}, 50, 30, along, from, 10));
  EXPECT_EQ(along, 0.0f);
  EXPECT_NEAR(from, 46340.95f, 0.01f);
  // A range end that is no multiple of the step is searched up to the end.
  const Spline open = corner(false);
  ASSERT_TRUE(open.getNearestDistanceInRange({10, 0, 30}, 0, 15, along, from, 10));
  EXPECT_NEAR(along, 15.0f, 1e-3f);
  EXPECT_NEAR(from, 25.0f, 1e-3f);
}

TEST(Spline, NearestParameterInThePlane) {
  Spline s = makeSpline({{0, 0, 0}, {10, 30, 0}, {10, -20, 10}}, false);
  for (SplinePoint& p : s.getControlPoints()) p.masks[0] = SPLINE_MASK_ALL;
  float param = -1, from = -1;
  ASSERT_TRUE(s.getNearestDistanceXZ({12, 5}, param, from, 0.5f));
  EXPECT_NEAR(param, 1.5f, kEps);
  EXPECT_NEAR(from, 2.0f, kEps);
  // The samples reach the parameter n: here the phantom (10, .., 20).
  ASSERT_TRUE(s.getNearestDistanceXZ({10, 25}, param, from, 0.5f));
  EXPECT_NEAR(param, 3.0f, kEps);
  EXPECT_NEAR(from, 5.0f, kEps);
}

// The terrain asks one spline from several threads at once: the answers are
// those of a single thread.
TEST(Spline, QueriesFromSeveralThreadsAgree) {
  Spline s = makeSpline({{0, 0, 0}, {40, 2, 0}, {60, 0, 30}, {20, -1, 50}, {-10, 0, 20}}, true);
  for (SplinePoint& p : s.getControlPoints()) {
    p.functions[0] = &Spline::interpolateCatmullRomFrame;
    p.params[0] = 0.05f;
  }
  constexpr int kPoints = 200;
  std::vector<float> expected(kPoints), expectedFrom(kPoints);
  const auto query = [&s](int i, float& param, float& from) {
    const D3DXVECTOR2 xz(-20.0f + 0.4f * static_cast<float>(i), 60.0f - 0.3f * static_cast<float>(i));
    s.getNearestDistanceXZ(xz, param, from, 0.1f);
    param += s.getPointAtParam(param).position.y;
  };
  for (int i = 0; i < kPoints; ++i) query(i, expected[i], expectedFrom[i]);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPoints; ++i) {
        float param = 0, from = 0;
        query((i + 50 * t) % kPoints, param, from);
        if (param != expected[(i + 50 * t) % kPoints] || from != expectedFrom[(i + 50 * t) % kPoints]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

TEST(Spline, CopiesAreIndependent) {
  Spline original = corner(false);
  original.setName(L"Strecke");
  Spline copy = original.copy();
  EXPECT_EQ(copy.getName(), L"Strecke");
  EXPECT_NE(copy.getId(), original.getId());
  copy.getControlPoints()[0].position = D3DXVECTOR3(-10, 0, 0);
  copy.rebuild();
  EXPECT_FLOAT_EQ(copy.getLength(), 30.0f);
  EXPECT_FLOAT_EQ(original.getLength(), 20.0f);
  Spline other;
  other.setName(L"anders");
  other = original;
  EXPECT_EQ(other.getName(), L"anders");
  EXPECT_FLOAT_EQ(other.getLength(), 20.0f);
}

}  // namespace
