#include "engine/core/LogThrottle.h"

namespace Trov {

void LogThrottle::roll(std::uint32_t now) {
  if (!m_started) {
    m_started = true;
    m_windowStart = now;
    return;
  }
  if (now - m_windowStart < kWindow) return;
  m_unreported += m_held;
  m_left = m_held > 0 ? 0 : kBurst;
  m_held = 0;
  m_windowStart = now;
}

bool LogThrottle::admit(std::uint32_t now) {
  roll(now);
  if (m_left > 0) {
    --m_left;
    return true;
  }
  ++m_held;
  return false;
}

void LogThrottle::startQuiet(std::uint32_t now) {
  roll(now);
  m_left = 0;
}

std::uint64_t LogThrottle::takeHeld(std::uint32_t now) {
  roll(now);
  const std::uint64_t held = m_unreported;
  m_unreported = 0;
  return held;
}

std::uint64_t LogThrottle::takeAll() {
  const std::uint64_t held = m_unreported + m_held;
  m_unreported = 0;
  m_held = 0;
  return held;
}

bool LogThrottle::isIdle(std::uint32_t now) {
  roll(now);
  return m_held == 0 && m_unreported == 0 && m_left == kBurst;
}

bool LogThrottleMap::admit(std::uint64_t key, std::uint32_t now) {
  auto it = m_byKey.find(key);
  if (it == m_byKey.end()) {
    if (m_byKey.size() >= kKeyLimit) return m_others.admit(now);
    it = m_byKey.emplace(key, LogThrottle()).first;
  }
  return it->second.admit(now);
}

void LogThrottleMap::collect(std::uint32_t now,
                             const std::function<void(std::uint64_t key, bool others, std::uint64_t held)>& report) {
  for (auto it = m_byKey.begin(); it != m_byKey.end();) {
    if (const std::uint64_t held = it->second.takeHeld(now); held > 0) report(it->first, false, held);
    if (it->second.isIdle(now)) {
      it = m_byKey.erase(it);
    } else {
      ++it;
    }
  }
  if (const std::uint64_t held = m_others.takeHeld(now); held > 0) report(0, true, held);
}

}  // namespace Trov
