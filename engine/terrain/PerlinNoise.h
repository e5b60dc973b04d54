// The deterministic fractal value noise of the terrain and its parameter
// trees.
//
// A hashed integer lattice (each lattice value is 0 or 1), smoothed over the
// eight neighbours of a lattice point, interpolated between lattice points
// with a cosine curve and summed over octaves. Coordinates and weights are
// doubles; the lattice hash is 32-bit arithmetic that wraps. The functions
// keep no state and read no shared data, so any thread may call them.
#pragma once

#include <cstdint>

namespace Trov {

// The lattice value of an integer: 0 or 1.
int noiseLattice(std::int32_t m);

// The smoothed lattice value at the integer point (x, z): the point weighs
// 1/4, its four side neighbours 1/8 each, its four diagonal neighbours 1/16
// each. A multiple of 1/16 in 0..1.
double smoothedNoise(std::int32_t x, std::int32_t z, std::int32_t seed);

// One octave at a real point: the smoothed values of the four surrounding
// lattice points blended with cosine weights. The integer part is taken
// toward zero, so negative coordinates have negative fractions. Coordinates
// beyond the 32-bit lattice wrap around it; a coordinate that is not a
// number gives a result that is not a number.
double interpolatedNoise(double x, double z, std::int32_t seed);

// The fractal noise: octave i samples interpolatedNoise at 2^i times the
// point with the amplitude persistence^i; the sum is divided by the sum of
// amplitudes, so the result stays in 0..1. Fewer than one octave gives 0.
double perlinNoise(double x, double z, double persistence, int octaves, std::int32_t seed);

}  // namespace Trov
