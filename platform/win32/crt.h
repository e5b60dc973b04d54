// The C run time's random numbers with the values of the original run time,
// so that peers seeded alike draw alike. Use these, not the C library's rand:
// its range and sequence differ.
#pragma once

namespace win32 {

// The largest value rand returns (the C library's RAND_MAX is larger).
inline constexpr int kRandMax = 32767;

// One generator for the whole process (not per thread): the state steps as
// state * 214013 + 2531011 (mod 2^32) and rand returns bits 16..30 of the new
// state. The state starts as if srand(1) had been called.
int rand();
void srand(unsigned int seed);

}  // namespace win32
