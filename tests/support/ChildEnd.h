// Waits for the end of a child process of the test (a forked player, a
// program it spawned itself), bounded only against a hang (HangLimit.h):
// a child still running then is killed and the test fails naming it, before
// CTest's own limit ends the whole test program without a word. POSIX only;
// call it from the thread that runs the test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/HangLimit.h"

namespace testsupport {

// waitpid's answer for the child (the child's id once it ended, -1 on an
// error), its status in `status`; `what` names the child in the failure.
inline pid_t awaitChildEnd(pid_t child, int& status, const std::string& what = "the child process") {
  const int bound = hangWaitSeconds();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(bound);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) usleep(20000);
  if (done != 0) return done;
  ADD_FAILURE() << what << " (pid " << child << ") did not end within " << bound << " s: it hangs; killed";
  kill(child, SIGKILL);
  return waitpid(child, &status, 0);
}

}  // namespace testsupport
