// The swap log (tools/swaplog), preloaded into a program that presents
// frames (swaplog_probe): one line a presented frame, whichever way it was
// presented, with the time of CLOCK_MONOTONIC in microseconds, in order.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ShellRun.h"
#include "tests/support/TempDir.h"

namespace {

// The probe's "name value" lines.
std::map<std::string, long long> probeFigures(const std::string& output) {
  std::map<std::string, long long> figures;
  std::istringstream in(output);
  std::string name;
  long long value = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (words >> name >> value) figures[name] = value;
  }
  return figures;
}

std::string probeCommand(const std::string& logFile, int sdlSwaps, int eglSwaps) {
  // ASan wants its run time first among the libraries; the log comes before it.
  return "env " + (logFile.empty() ? std::string("-u SWAPLOG_FILE") : "SWAPLOG_FILE='" + logFile + "'") +
         " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" TOLVO_SWAPLOG_LIBRARY " " TOLVO_SWAPLOG_PROBE " " +
         std::to_string(sdlSwaps) + " " + std::to_string(eglSwaps);
}

TEST(SwapLog, CountsEachPresentedFrameOnce) {
  testsupport::TempDir dir;
  const std::string logFile = dir.path("swaps.log");
  std::string output;
  const int status = testsupport::runShell(probeCommand(logFile, 25, 7), output);
  if (status == 77) GTEST_SKIP() << output;
  ASSERT_EQ(status, 0) << output;
  std::map<std::string, long long> figures = probeFigures(output);
  ASSERT_EQ(figures["sdl"], 25) << output;

  // Each swap once: SDL's own swap inside SDL_GL_SwapWindow is not a second line.
  std::vector<long long> times;
  std::istringstream in(dir.read("swaps.log"));
  for (std::string line; std::getline(in, line);) {
    ASSERT_FALSE(line.empty() || line.find_first_not_of("0123456789") != std::string::npos) << "line: " << line;
    times.push_back(std::stoll(line));
  }
  EXPECT_EQ(static_cast<long long>(times.size()), 25 + figures["egl"]) << output;
  ASSERT_FALSE(times.empty());
  // The probe's own monotonic clock in microseconds brackets every line.
  EXPECT_GE(times.front(), figures["start"]);
  EXPECT_LE(times.back(), figures["end"]);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LE(times[i - 1], times[i]) << "line " << i + 1;

  // Without SWAPLOG_FILE the swaps only pass through.
  output.clear();
  EXPECT_EQ(testsupport::runShell(probeCommand("", 3, 1), output), 0) << output;
}

}  // namespace
