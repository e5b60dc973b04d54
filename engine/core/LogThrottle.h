// LogThrottle: how many lines about one source's packets go to a log.
//
// A flood of packets must not become a flood of log lines. The first kBurst
// lines of a window of kWindow ms are written as they come; past them, lines
// are only counted, and the owner writes their number as one summary line
// ("N packets from ... in the last second") once the window is over
// (takeHeld). A window with lines held back lasts until its summary is
// taken, and the next one starts without a burst, so a lasting flood adds
// one summary a second and two summaries are at least a window apart; a
// window with nothing held back gives the burst back. Times are tick counts
// (ms, wrapping at 2^32). A plain value: no allocation, no logging of its
// own; one thread.
//
// LogThrottleMap keeps one throttle per key (a sender's address) for at
// most kKeyLimit keys; past them, every other key shares one throttle. Idle
// throttles are forgotten when their summaries are collected.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace Trov {

class LogThrottle {
 public:
  static constexpr int kBurst = 16;
  static constexpr std::uint32_t kWindow = 1000;

  // True when a line about one more packet may be written now; false when
  // it is only counted.
  bool admit(std::uint32_t now);
  // The lines held back in a window that is over by now (0 when none, or
  // while the window runs): the owner writes them as one line.
  std::uint64_t takeHeld(std::uint32_t now);
  // Every line held back so far (its source is gone: the owner writes them
  // now).
  std::uint64_t takeAll();
  // Starts a window without its burst: a source whose first lines are not
  // wanted (it is one of a flood of its kind) is only counted.
  void startQuiet(std::uint32_t now);
  // Nothing held back, and the burst whole again or due: the throttle may
  // be forgotten (a new one behaves the same).
  bool isIdle(std::uint32_t now) const;

 private:
  bool m_started = false;
  std::uint32_t m_windowStart = 0;
  int m_left = kBurst;
  std::uint64_t m_held = 0;
};

class LogThrottleMap {
 public:
  static constexpr std::size_t kKeyLimit = 256;

  // As LogThrottle::admit, for the key's throttle.
  bool admit(std::uint64_t key, std::uint32_t now);
  // Hands every count held back in an ended window to report (others: the
  // count of the shared throttle, key 0) and forgets the idle throttles.
  void collect(std::uint32_t now,
               const std::function<void(std::uint64_t key, bool others, std::uint64_t held)>& report);
  std::size_t size() const { return m_byKey.size(); }

 private:
  std::map<std::uint64_t, LogThrottle> m_byKey;
  LogThrottle m_others;
};

}  // namespace Trov
