// Races of demo cars driven by computer drivers on the demo test track:
// the cars complete their laps and the lap signal counts each lap once; a
// race of eight runs the same twice from the same seed (and differently from
// another); the ranking follows
// the distance driven.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

#include "engine/core/MyLogger.h"
#include "tests/support/DemoRace.h"
#include "tests/support/TempDir.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testsupport::DemoRace;

class RaceOnTheTestTrack : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data"); }

  Trov::LogSilence quiet;
  testsupport::CwdGuard cwd;
};

// Every car's lap signals: 0 (over the line from the grid), 1, 2, ... each
// once and in order; lap times stored for every completed lap.
void expectEachLapOnce(const DemoRace& race, int laps) {
  std::map<int, std::vector<int>> perCar;
  for (const DemoRace::LapEvent& e : race.laps()) perCar[e.car].push_back(e.lap);
  for (int c = 0; c < static_cast<int>(race.cars().size()); ++c) {
    std::vector<int> expected;
    for (int lap = 0; lap <= laps; ++lap) expected.push_back(lap);
    EXPECT_EQ(perCar[c], expected) << "car " << c;
    EXPECT_EQ(race.record(c).lapTimes.size(), static_cast<std::size_t>(laps)) << "car " << c;
    for (double t : race.record(c).lapTimes) EXPECT_GT(t, 20.0) << "car " << c << " a lap is no short cut";
  }
}

TEST_F(RaceOnTheTestTrack, TwoComputerDriversCompleteTheirLapsEachCountedOnce) {
  CaptureStdout();
  DemoRace race(2, 2, 5);
  ASSERT_TRUE(race.ok()) << race.error();
  // Odometers up to each car's finish.
  double driven[2] = {0.0, 0.0};
  D3DXVECTOR3 last[2] = {race.cars()[0]->getWorldPosition(), race.cars()[1]->getWorldPosition()};
  while (race.time() < 400.0 && !race.allFinished()) {
    race.tick();
    for (int c = 0; c < 2; ++c) {
      const D3DXVECTOR3 now = race.cars()[c]->getWorldPosition(), step = now - last[c];
      if (!race.record(c).finished) driven[c] += D3DXVec3Length(&step);
      last[c] = now;
    }
  }
  GetCapturedStdout();
  ASSERT_TRUE(race.allFinished()) << "after " << race.time() << " s: laps " << race.record(0).maxLap << ", "
                                  << race.record(1).maxLap;
  expectEachLapOnce(race, 2);
  const float L = race.street().getSpline().getLength();
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(driven[c], 2.0 * L, 0.1 * L) << "car " << c << ": two laps are twice round the track";
    EXPECT_NEAR(race.record(c).raceTime, race.record(c).lapTimes[0] + race.record(c).lapTimes[1], 1.0)
        << "the grid stands just behind the line; the clocks stop at the finish";
    EXPECT_GE(race.record(c).progress, -L * 0.1f);
  }
}

// The lap times and finish order of one race.
std::pair<std::vector<double>, std::vector<int>> eightCarRace(std::uint32_t seed, bool checkRanking) {
  CaptureStdout();
  DemoRace race(8, 2, seed);
  EXPECT_TRUE(race.ok()) << race.error();
  if (!race.ok()) {
    GetCapturedStdout();
    return {};
  }
  const float L = race.street().getSpline().getLength();
  int checks = 0;
  while (race.time() < 600.0 && !race.allFinished()) {
    race.tick();
    // Once a second: the ranks order the cars by the distance they drove.
    if (!checkRanking || std::lround(race.time() / DemoRace::kStep) % 60 != 0) continue;
    ++checks;
    for (int a = 0; a < 8; ++a)
      for (int b = 0; b < 8; ++b) {
        const Trov::RennwagenData &ra = race.record(a), &rb = race.record(b);
        if (ra.getRaceDistance(L) > rb.getRaceDistance(L)) {
          EXPECT_LT(ra.rank, rb.rank) << "at " << race.time() << " s, cars " << a << " and " << b;
        }
      }
  }
  GetCapturedStdout();
  EXPECT_TRUE(race.allFinished()) << "after " << race.time() << " s";
  if (checkRanking) {
    EXPECT_GT(checks, 60);
    expectEachLapOnce(race, 2);
  }
  std::vector<double> times;
  for (int c = 0; c < 8; ++c) times.insert(times.end(), race.record(c).lapTimes.begin(), race.record(c).lapTimes.end());
  return {times, race.finishOrder()};
}

TEST_F(RaceOnTheTestTrack, EightComputerCarsRaceTheSameTwiceAndRankByDistance) {
  const auto first = eightCarRace(21, true);
  const auto second = eightCarRace(21, false);
  ASSERT_EQ(first.first.size(), 16u);
  EXPECT_EQ(first.first, second.first) << "the same lap times";
  EXPECT_EQ(first.second, second.second) << "the same finish order";
  ASSERT_EQ(first.second.size(), 8u);
  EXPECT_NE(eightCarRace(22, false).first, first.first) << "another seed, another race";
}

}  // namespace
