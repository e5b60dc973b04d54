// Allowance: how often a socket does something for a peer (answers it,
// logs about it): a burst of kBurst at once, then one more per interval, up
// to the burst again. Times are tick counts (ms, wrapping at 2^32). A plain
// value; one thread.
#pragma once

#include <cstdint>

namespace Trov {

class Allowance {
 public:
  Allowance(int burst, std::uint32_t interval) : m_burst(burst), m_interval(interval), m_left(burst) {}

  // True when one more may be done now; it is taken from the allowance.
  bool take(std::uint32_t now);
  // The whole burst is there again by now: the allowance may be forgotten
  // (a new one behaves the same).
  bool isFull(std::uint32_t now) const;

 private:
  int m_burst;
  std::uint32_t m_interval;
  int m_left;
  std::uint32_t m_since = 0;
};

}  // namespace Trov
