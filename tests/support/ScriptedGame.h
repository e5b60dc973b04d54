// Runs the game through its program entry, in the test's own process, while
// a script of steps (GameScript or a test's own kind, anything with
// `timedOut`, and `failed` where it keeps one) plays on the update tick.
#pragma once

#include <cstdio>
#include <string>

#include "app/WinMain.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ShaderCache.h"

namespace testsupport {

// True when the program exited with 0 and the script neither timed out nor
// failed; otherwise writes "<what>: exit N, timed out T, <failure>" to
// stderr. Shares the build's shader cache (see ShaderCache.h), so the caller
// forks nothing afterwards.
template <class Script>
bool runScriptedGame(const Script& script, std::string commandLine, const char* what) {
  useSharedShaderCache();
  const int exitCode = WinMain(nullptr, nullptr, commandLine.data(), 0);
  std::string failed;
  if constexpr (requires { script.failed; }) failed = script.failed;
  if (script.timedOut || !failed.empty() || exitCode != 0) {
    std::fprintf(stderr, "%s: exit %d, timed out %d, %s\n", what, exitCode, script.timedOut ? 1 : 0, failed.c_str());
    return false;
  }
  return true;
}

}  // namespace testsupport
