/*
 * Counts regained uses from elapsed ticks, without a timer; the unsigned difference stays right
 * across the wrap.
 */
#include "engine/net/Allowance.h"

#include <algorithm>

namespace Trov {

bool Allowance::take(std::uint32_t now) {
  const std::uint32_t regained = m_interval > 0 ? (now - m_since) / m_interval : 0;
  if (regained > 0) {
    m_left = static_cast<int>(std::min<std::int64_t>(m_burst, m_left + static_cast<std::int64_t>(regained)));
    // Advances by whole intervals only: with an interval of 1000 and 2500 ms elapsed, two return
    // and 500 ms still count.
    m_since += regained * m_interval;
  }
  if (m_left == m_burst) m_since = now;
  if (m_left <= 0) return false;
  --m_left;
  return true;
}

bool Allowance::isFull(std::uint32_t now) const {
  const std::uint32_t regained = m_interval > 0 ? (now - m_since) / m_interval : 0;
  return m_left + static_cast<std::int64_t>(regained) >= m_burst;
}

}  // namespace Trov
