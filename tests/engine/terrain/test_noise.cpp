// The value noise: the lattice, smoothing, interpolation and octaves against
// values computed by hand from their definitions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/terrain/PerlinNoise.h"

namespace {

using Trov::interpolatedNoise;
using Trov::noiseLattice;
using Trov::perlinNoise;
using Trov::smoothedNoise;

TEST(NoiseTest, LatticeMatchesReferenceValues) {
  const int expected[12] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(noiseLattice(m), expected[m]) << "m = " << m;
}

TEST(NoiseTest, SmoothedNoiseMatchesReferenceValues) {
  struct Case {
    int x, z, seed;
    double expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0.375}, {1, 0, 0, 0.3125}, {0, 1, 0, 0.6875}, {1, 1, 0, 0.5625}, {3, 5, 7, 0.4375},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(smoothedNoise(c.x, c.z, c.seed), c.expected) << c.x << ", " << c.z << " seed " << c.seed;
  }
}

TEST(NoiseTest, SmoothedNoiseIsAMultipleOfOneSixteenthEverywhere) {
  // Also at the ends of the 32-bit range, where the hash wraps.
  const int points[] = {0, 1, -1, 56, -58, 12345, INT_MAX, INT_MIN};
  for (int x : points) {
    for (int z : points) {
      const double v = smoothedNoise(x, z, INT_MAX);
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
      EXPECT_EQ(v * 16.0, std::floor(v * 16.0)) << x << ", " << z;
    }
  }
}

TEST(NoiseTest, InterpolatedNoiseBlendsWithCosineWeights) {
  // At lattice points the smoothed value itself.
  for (int x = -3; x <= 3; ++x) {
    for (int z = -3; z <= 3; ++z) EXPECT_EQ(interpolatedNoise(x, z, 5), smoothedNoise(x, z, 5)) << x << ", " << z;
  }
  // The reference value; cos(pi / 2) is not exactly 0 in doubles, so the
  // weight is one step below 0.5 and the result within a few steps of it.
  EXPECT_DOUBLE_EQ(interpolatedNoise(0.5, 0.5, 0), 0.484375);
  // Bit for bit the formula: weights (1 - cos(pi f)) / 2, blended along x
  // then along z.
  const double pi = 3.14159265358979323846;
  const auto weight = [pi](double f) { return (1.0 - std::cos(pi * f)) * 0.5; };
  const auto blend = [](double a, double b, double w) { return a * (1.0 - w) + b * w; };
  const double h = weight(0.5);
  EXPECT_EQ(interpolatedNoise(0.5, 0.5, 0), blend(blend(0.375, 0.3125, h), blend(0.6875, 0.5625, h), h));
  // The integer part is taken toward zero: -0.5 lies between 0 and 1 with a
  // negative fraction (same weight by symmetry of the cosine).
  EXPECT_EQ(interpolatedNoise(-0.5, 0.0, 0), blend(0.375, 0.3125, weight(-0.5)));
  const double q = weight(0.25);
  const double r = weight(0.7);
  EXPECT_EQ(interpolatedNoise(0.25, 0.7, 0), blend(blend(0.375, 0.3125, q), blend(0.6875, 0.5625, q), r));
}

TEST(NoiseTest, InterpolatedNoiseEqualsTheFormulaOverSmoothedNoiseEverywhere) {
  const double pi = 3.14159265358979323846;
  const auto weight = [pi](double f) { return (1.0 - std::cos(pi * f)) * 0.5; };
  for (int i = 0; i < 400; ++i) {
    const double x = -50.0 + i * 0.2731;
    const double z = 30.0 - i * 0.1917;
    const int seed = i * 7919 - 1000;
    const int ix = static_cast<int>(x);
    const int iz = static_cast<int>(z);
    const double wx = weight(x - ix);
    const double wz = weight(z - iz);
    const double a = smoothedNoise(ix, iz, seed) * (1.0 - wx) + smoothedNoise(ix + 1, iz, seed) * wx;
    const double b = smoothedNoise(ix, iz + 1, seed) * (1.0 - wx) + smoothedNoise(ix + 1, iz + 1, seed) * wx;
    ASSERT_EQ(interpolatedNoise(x, z, seed), a * (1.0 - wz) + b * wz) << x << ", " << z << " seed " << seed;
  }
}

TEST(NoiseTest, CoordinatesBeyondTheLatticeWrapAroundIt) {
  EXPECT_EQ(interpolatedNoise(4294967296.0 + 5.0, 7.0, 3), smoothedNoise(5, 7, 3));
  EXPECT_EQ(interpolatedNoise(-4294967296.0 - 2.0, 1.0, 3), smoothedNoise(-2, 1, 3));
  const double huge = interpolatedNoise(1e300, -1e300, 0);
  EXPECT_GE(huge, 0.0);
  EXPECT_LE(huge, 1.0);
  EXPECT_TRUE(std::isnan(interpolatedNoise(std::numeric_limits<double>::quiet_NaN(), 0.0, 0)));
}

TEST(NoiseTest, FractalNoiseSumsOctavesWeightedByPersistence) {
  struct Case {
    double x, z, persistence;
    int octaves;
    double expected;
  };
  const double base = 0.484375;  // interpolatedNoise(0.5, 0.5, 0)
  const Case cases[] = {
      {0.5, 0.5, 0.5, 1, base},
      {0.5, 0.5, 0.0, 4, base},  // 0^0 = 1, the other octaves weigh nothing
      // Octave 1 samples (1, 1), octave 2 samples (2, 2).
      {0.5, 0.5, 0.5, 2, (base + 0.5 * 0.5625) / 1.5},
      {0.5, 0.5, 0.5, 3, (base + 0.5 * 0.5625 + 0.25 * smoothedNoise(2, 2, 0)) / 1.75},
      {0.5, 0.5, 1.0, 2, (base + 0.5625) / 2.0},
      {0.5, 0.5, 0.5, 0, 0.0},   // no octave: 0
      {0.5, 0.5, -1.0, 2, 0.0},  // amplitudes cancel: 0
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(perlinNoise(c.x, c.z, c.persistence, c.octaves, 0), c.expected)
        << "p " << c.persistence << " octaves " << c.octaves;
  }
}

TEST(NoiseTest, FractalNoiseIsBitExactToItsDefinition) {
  const double p = 0.6;
  double sum = 0.0;
  double total = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double f = i == 0 ? 1.0 : (i == 1 ? 2.0 : (i == 2 ? 4.0 : 8.0));
    const double a = i == 0 ? 1.0 : std::pow(p, i);
    sum += interpolatedNoise(-0.3 * f, 0.8 * f, 9) * a;
    total += a;
  }
  EXPECT_EQ(perlinNoise(-0.3, 0.8, p, 4, 9), sum / total);
}

TEST(NoiseTest, SameSeedAndPointGiveTheSameValueAndSeedsDiffer) {
  int differing = 0;
  for (int i = 0; i < 50; ++i) {
    const double x = i * 0.37;
    const double z = i * 0.61;
    EXPECT_EQ(perlinNoise(x, z, 0.5, 5, 11), perlinNoise(x, z, 0.5, 5, 11));
    const double v = perlinNoise(x, z, 0.5, 5, 11);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
    if (v != perlinNoise(x, z, 0.5, 5, 12)) ++differing;
  }
  EXPECT_GT(differing, 25);
}

}  // namespace
