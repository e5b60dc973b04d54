#include "engine/terrain/PerlinNoise.h"

#include <cmath>
#include <numbers>

namespace Trov {

namespace {

// 32-bit wrap-around arithmetic is done on unsigned values; the result is the
// same bit pattern the signed hash would give.
std::uint32_t wrap(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// The integer lattice index of a real coordinate: the value truncated toward
// zero, taken modulo 2^32 when it lies outside the 32-bit range (the lattice
// hash wraps there anyway); 0 for a coordinate that is not finite.
std::int32_t latticeIndex(double truncated) {
  if (!std::isfinite(truncated)) return 0;
  if (truncated >= -2147483648.0 && truncated < 2147483648.0) return static_cast<std::int32_t>(truncated);
  const double reduced = std::fmod(truncated, 4294967296.0);  // exact, |reduced| < 2^32
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(reduced));
  return static_cast<std::int32_t>(bits);
}

double lattice(std::uint32_t n) { return static_cast<double>(noiseLattice(static_cast<std::int32_t>(n))); }

}  // namespace

int noiseLattice(std::int32_t m) {
  const std::uint32_t shifted = wrap(m) ^ (wrap(m) << 13);
  const std::uint32_t v = shifted * (shifted * shifted * 15731u + 789221u) - 771171059u;
  return 1 - static_cast<int>((v >> 30) & 1u);
}

double smoothedNoise(std::int32_t x, std::int32_t z, std::int32_t seed) {
  const std::uint32_t n = wrap(x) + 57u * wrap(z) + wrap(seed);
  const double sides = lattice(n - 1u) + lattice(n + 1u) + lattice(n - 57u) + lattice(n + 57u);
  const double corners = lattice(n - 58u) + lattice(n - 56u) + lattice(n + 56u) + lattice(n + 58u);
  return sides / 8.0 + corners / 16.0 + lattice(n) / 4.0;
}

double interpolatedNoise(double x, double z, std::int32_t seed) {
  const double tx = std::trunc(x);
  const double tz = std::trunc(z);
  const std::int32_t ix = latticeIndex(tx);
  const std::int32_t iz = latticeIndex(tz);
  const double fx = x - tx;
  const double fz = z - tz;
  const double wx = (1.0 - std::cos(std::numbers::pi * fx)) * 0.5;
  const double wz = (1.0 - std::cos(std::numbers::pi * fz)) * 0.5;

  // The four smoothed values share their neighbours: the lattice values of
  // the 4 x 4 points around the cell are hashed once. grid[dz + 1][dx + 1]
  // holds L(n + dx + 57 dz) with n the index of (ix, iz).
  const std::uint32_t n = wrap(ix) + 57u * wrap(iz) + wrap(seed);
  double grid[4][4];
  for (int dz = -1; dz <= 2; ++dz) {
    for (int dx = -1; dx <= 2; ++dx) {
      grid[dz + 1][dx + 1] = lattice(n + static_cast<std::uint32_t>(dx) + 57u * static_cast<std::uint32_t>(dz));
    }
  }
  // smoothedNoise of the lattice point (ix + px, iz + pz), term for term.
  const auto smoothed = [&grid](int px, int pz) {
    const auto at = [&grid, px, pz](int dx, int dz) { return grid[pz + dz + 1][px + dx + 1]; };
    const double sides = at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1);
    const double corners = at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1);
    return sides / 8.0 + corners / 16.0 + at(0, 0) / 4.0;
  };
  const double a = smoothed(0, 0) * (1.0 - wx) + smoothed(1, 0) * wx;
  const double b = smoothed(0, 1) * (1.0 - wx) + smoothed(1, 1) * wx;
  return a * (1.0 - wz) + b * wz;
}

double perlinNoise(double x, double z, double persistence, int octaves, std::int32_t seed) {
  if (octaves < 1) return 0.0;
  double sum = 0.0;
  double total = 0.0;
  for (int i = 0; i < octaves; ++i) {
    const double frequency = std::ldexp(1.0, i);
    const double amplitude = i == 0 ? 1.0 : std::pow(persistence, static_cast<double>(i));
    sum += interpolatedNoise(x * frequency, z * frequency, seed) * amplitude;
    total += amplitude;
  }
  // A negative persistence can cancel the amplitudes out.
  return total == 0.0 ? 0.0 : sum / total;
}

}  // namespace Trov
