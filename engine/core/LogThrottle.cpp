/*
 * Decides line by line whether to write or only count, and hands the counts back for summaries.
 * Time comes in only through the callers' now, so nothing happens between calls: admit spends or
 * restores the burst, and takeHeld closes a window that has held lines back.
 */
#include "engine/core/LogThrottle.h"

namespace Trov {

// The first call opens the window. Unsigned subtraction keeps ages right across the tick wrap:
// from 4294967000 to 100 is 396 ms.
bool LogThrottle::admit(std::uint32_t now) {
  if (!m_started) {
    m_started = true;
    m_windowStart = now;
  } else if (m_held == 0 && now - m_windowStart >= kWindow) {
    // A window without lines held back: the burst is whole again.
    m_windowStart = now;
    m_left = kBurst;
  }
  if (m_left > 0) {
    --m_left;
    return true;
  }
  ++m_held;
  return false;
}

void LogThrottle::startQuiet(std::uint32_t now) {
  m_started = true;
  m_windowStart = now;
  m_left = 0;
}

std::uint64_t LogThrottle::takeHeld(std::uint32_t now) {
  // A window with lines held back lasts until its summary is taken, so two
  // summaries are a window apart at least.
  if (!m_started || m_held == 0 || now - m_windowStart < kWindow) return 0;
  const std::uint64_t held = m_held;
  m_held = 0;
  m_left = 0;
  m_windowStart = now;
  return held;
}

std::uint64_t LogThrottle::takeAll() {
  const std::uint64_t held = m_held;
  m_held = 0;
  return held;
}

bool LogThrottle::isIdle(std::uint32_t now) const {
  return m_held == 0 && (m_left == kBurst || now - m_windowStart >= kWindow);
}

bool LogThrottleMap::admit(std::uint64_t key, std::uint32_t now) {
  auto it = m_byKey.find(key);
  if (it == m_byKey.end()) {
    // Keys already in the map keep their own throttle when it is full.
    if (m_byKey.size() >= kKeyLimit) return m_others.admit(now);
    it = m_byKey.emplace(key, LogThrottle()).first;
  }
  return it->second.admit(now);
}

void LogThrottleMap::collect(std::uint32_t now,
                             const std::function<void(std::uint64_t key, bool others, std::uint64_t held)>& report) {
  for (auto it = m_byKey.begin(); it != m_byKey.end();) {
    if (const std::uint64_t held = it->second.takeHeld(now); held > 0) report(it->first, false, held);
    // A throttle that has just reported starts a new window, so it survives this pass.
    if (it->second.isIdle(now)) {
      it = m_byKey.erase(it);
    } else {
      ++it;
    }
  }
  if (const std::uint64_t held = m_others.takeHeld(now); held > 0) report(0, true, held);
}

}  // namespace Trov
