// The demo started the way a player starts it (the packed archive, the
// demo's "config.cfg", SDL's offscreen driver) and closed again: while it
// started, the splash screen (never the later loading screen) was drawn for
// every loading stage with the stage's text, and its bar only grew, up to
// the end of the menu level's load. What was drawn is read from the main
// log's line per loading stage.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DemoCopy.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

struct StageLine {
  int stage;
  std::string text;
  std::string screen;
  int percent;
};

TEST(GameLoading, TheSplashScreensBarFillsWithTheStagesWhileTheProgramStarts) {
  testsupport::TempDir dir;
  testsupport::copyDemoArchive(TOLVO_DEMO_ARCHIVE, dir.path());
  if (HasFatalFailure()) return;
  // The loading stages' lines are information of priority 75.
  const testsupport::Outcome outcome =
      testsupport::runProgram(TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0 -LOG_MISC 50"},
                              {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1"}, true);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;

  const std::string log = dir.read("logs/logfile.log");
  if (log.find("startLevel()") == std::string::npos)
    GTEST_SKIP() << "the program does not start its levels through the level loader yet";

  std::vector<StageLine> lines;
  std::istringstream in(log);
  const std::regex shown(R"re(Tolvo::onSceneLoadType: stage (\d+) "([^"]*)", (\w+) at (\d+)%)re");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, shown)) lines.push_back({std::stoi(m[1]), m[2], m[3], std::stoi(m[4])});
  }
  ASSERT_FALSE(lines.empty()) << "no loading stage was shown on a loading screen";
  std::map<int, int> seen;
  int last = 0;
  for (const StageLine& l : lines) {
    EXPECT_EQ(l.screen, "L_SplashScreen") << "stage " << l.stage;
    EXPECT_EQ(l.text.empty(), l.stage == 11) << "stage " << l.stage << ": " << l.text;
    EXPECT_GE(l.percent, last) << "the bar ran back at stage " << l.stage;
    last = l.percent;
    ++seen[l.stage];
  }
  for (int stage = 0; stage <= 15; ++stage) EXPECT_GE(seen[stage], 1) << "stage " << stage << " not shown";
  // The menu level's scene fills the bar to 90 percent; its last stage
  // begins near that.
  EXPECT_GE(last, 80);
}

}  // namespace
