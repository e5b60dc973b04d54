// How long a test waits for what only a hang keeps away: a program's or a
// forked player's end, a line in its log, the steps of a scripted game.
//
// CTest ends a test program that outlives its limit (the TIMEOUT that
// tolvo_test sets, cmake/Tolvo.cmake, handed to the program as the variable
// TOLVO_TEST_TIMEOUT) without a word from the program about what it waited
// for. So a wait is bounded by that limit alone: it lasts until
// kHangReportSeconds before the limit, counted from the test program's start.
// A loaded machine that stretches a start by minutes fails no test, and a
// hang is still reported by the test itself, which names the program it
// waited for and kills it. A scripted game gives up kScriptReportSeconds
// earlier still, so that it ends itself and says where it stood before the
// test that waits for it gives up.
//
// Run by hand (no TOLVO_TEST_TIMEOUT), every wait gets the default limit less
// the same margins from its own start, so repeated runs (--gtest_repeat) last
// as long as they like. Any thread; a forked child keeps its parent's start.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace testsupport {

// The test program's limit under CTest when the environment does not say.
inline constexpr int kDefaultTestLimitSeconds = 300;
// Left before the limit to kill what hung and report it.
inline constexpr int kHangReportSeconds = 30;
// A scripted game's own limit comes that much before a waiting test's.
inline constexpr int kScriptReportSeconds = 15;

// The start of the test program (its static initialisation).
inline const std::chrono::steady_clock::time_point kTestProgramStart = std::chrono::steady_clock::now();

// Seconds a wait that starts now may take before it gives up, less `earlier`
// seconds; never less than `atLeast`, so a wait after a hang still gives a
// program a moment to end on its own.
inline int hangWaitSeconds(int earlier = 0, int atLeast = 5) {
  using namespace std::chrono;
  const char* set = std::getenv("TOLVO_TEST_TIMEOUT");
  const int limit = set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : kDefaultTestLimitSeconds;
  int left = limit - kHangReportSeconds - earlier;
  if (set != nullptr) left -= static_cast<int>(duration_cast<seconds>(steady_clock::now() - kTestProgramStart).count());
  return std::max(left, atLeast);
}

// The limit of a scripted game's steps, in milliseconds from now: it ends
// before the test waiting for it (hangWaitSeconds) gives up.
inline unsigned long scriptLimitMs() {
  return 1000ul * static_cast<unsigned long>(hangWaitSeconds(kScriptReportSeconds));
}

}  // namespace testsupport
