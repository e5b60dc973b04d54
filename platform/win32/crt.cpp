/*
 * Steps one process-wide generator without a lock.
 */
#include "platform/win32/crt.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<std::uint32_t> g_randState{1};
}

namespace win32 {

int rand() {
  std::uint32_t state = g_randState.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    // A failed exchange reloads state, so next is recomputed. From state 1, next is 2745024 and
    // rand returns 41.
    next = state * 214013u + 2531011u;
  } while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7fff);
}

void srand(unsigned int seed) { g_randState.store(seed, std::memory_order_relaxed); }

}  // namespace win32
