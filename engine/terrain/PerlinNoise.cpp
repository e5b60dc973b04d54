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
  const auto next = [](std::int32_t i) { return static_cast<std::int32_t>(wrap(i) + 1u); };
  const double a = smoothedNoise(ix, iz, seed) * (1.0 - wx) + smoothedNoise(next(ix), iz, seed) * wx;
  const double b = smoothedNoise(ix, next(iz), seed) * (1.0 - wx) + smoothedNoise(next(ix), next(iz), seed) * wx;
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
