// Speed of the spline queries the race logic and the terrain use: points at
// parameters, distance conversions and the nearest-point searches on a
// track of 64 Catmull-Rom control points (about 1.3 km).
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/core/MyLogger.h"
#include "engine/spline/Spline.h"

namespace {

Trov::Spline& track() {
  static Trov::Spline* spline = [] {
    Trov::LogSilence quiet;
    auto* s = new Trov::Spline;
    for (int i = 0; i < 64; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / 64.0f;
      Trov::SplinePoint p;
      p.position = D3DXVECTOR3(200.0f * std::cos(a), 3.0f * std::sin(3 * a), 150.0f * std::sin(a));
      p.functions[0] = &Trov::Spline::interpolateCatmullRom;
      p.kinds[0] = Trov::SPLINE_INTERPOL_CATMULL;
      s->getControlPoints().push_back(p);
    }
    s->setLoop(true);
    s->rebuild();
    return s;
  }();
  return *spline;
}

void BM_PointAtDistance(benchmark::State& state) {
  const Trov::Spline& s = track();
  float d = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.getPointAtParam(s.getParamAtDistance(d)));
    d += 7.3f;
    if (d > s.getLength()) d -= s.getLength();
  }
}
BENCHMARK(BM_PointAtDistance);

// The lap counter's search: a window of +-50 around the progress, step 10.
void BM_NearestInRange(benchmark::State& state) {
  const Trov::Spline& s = track();
  float along = 0.0f, from = 0.0f;
  for (auto _ : state) {
    s.getNearestDistanceInRange(D3DXVECTOR3(190.0f, 0.0f, 40.0f), 150.0f, 250.0f, along, from, 10.0f);
    benchmark::DoNotOptimize(along);
  }
}
BENCHMARK(BM_NearestInRange);

// Placing a car: the whole track, step 10.
void BM_NearestWholeTrack(benchmark::State& state) {
  const Trov::Spline& s = track();
  float along = 0.0f, from = 0.0f;
  for (auto _ : state) {
    s.getNearestDistance(D3DXVECTOR3(-150.0f, 0.0f, 90.0f), along, from, 10.0f);
    benchmark::DoNotOptimize(along);
  }
}
BENCHMARK(BM_NearestWholeTrack);

// The terrain's flattening: one grid point, parameter step 0.1.
void BM_NearestXZ(benchmark::State& state) {
  const Trov::Spline& s = track();
  float param = 0.0f, from = 0.0f;
  for (auto _ : state) {
    s.getNearestDistanceXZ(D3DXVECTOR2(120.0f, -80.0f), param, from, 0.1f);
    benchmark::DoNotOptimize(param);
  }
}
BENCHMARK(BM_NearestXZ);

}  // namespace
