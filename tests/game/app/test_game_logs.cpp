// The demo started the way a player starts it (the packed archive, the
// demo's "config.cfg", no sound card) and closed again: its logs hold no
// error but the archive's lookups of files that are then read from the
// disk, the libraries below write nothing to stderr, and the effects come
// compiled with the archive. A player's start (no log switches) keeps the
// main log quiet, while the game's own log lists the loading stages in
// order with the bar's progress and names a file of the scene list that is
// missing. The intro's lines and the removal of an unfinished save are in the
// game's own log too.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DemoCopy.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoClip.h"

namespace {

namespace fs = std::filesystem;

// The name in an archive's lookup line ("... Trov::GOBFile::FileExists
// FXCache\x.fxo not found!"), or "" for any other line.
std::string archiveLookup(const std::string& line) {
  const std::string marker = "Trov::GOBFile::";
  const std::size_t at = line.find(marker);
  const std::string tail = " not found!";
  if (at == std::string::npos || line.size() < tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return "";
  const std::size_t name = line.find(' ', at);
  if (name == std::string::npos) return "";
  return line.substr(name + 1, line.size() - tail.size() - name - 1);
}

TEST(GameLogs, ANormalStartLogsNoErrors) {
  testsupport::TempDir dir;
  testsupport::copyDemoArchive(TOLVO_DEMO_ARCHIVE, dir.path());
  if (HasFatalFailure()) return;
  // A sound system without a card: ALSA finds no "default" device.
  dir.write("alsa.conf", "");
  const testsupport::Outcome outcome =
      testsupport::runProgramOnceTheGameStarted(TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1"},
                                                {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=alsa",
                                                 "ALSA_CONFIG_PATH=" + dir.path("alsa.conf"), "TOLVO_NO_MESSAGEBOX=1"});
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;

  // The program's own line about the signal is all that reaches stderr.
  std::istringstream stderrLines(outcome.errors);
  for (std::string line; std::getline(stderrLines, line);) EXPECT_EQ(line, "SIGTERM received: closing the program");

  std::vector<std::string> errors;
  std::set<std::string> readFromDisk;
  for (const fs::directory_entry& file : fs::directory_iterator(dir.path() / "logs")) {
    std::ifstream in(file.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find("ERROR ") == std::string::npos) continue;
      std::string name = archiveLookup(line);
      std::replace(name.begin(), name.end(), '\\', '/');
      if (!name.empty() && fs::is_regular_file(dir.path() / name)) {
        readFromDisk.insert(name);
        continue;
      }
      errors.push_back(file.path().filename().string() + ": " + line);
    }
  }
  EXPECT_TRUE(errors.empty()) << [&] {
    std::string all;
    for (const std::string& e : errors) all += e + "\n";
    return all;
  }();
  // The archive is searched first; what a normal start then reads from the
  // disk is the player's settings only (the effect cache is looked up on the
  // disk before the archive).
  for (const std::string& name : readFromDisk) EXPECT_EQ(name, "config.cfg");
  // The archive ships every effect compiled from its sources: the first
  // start compiles none, so it writes no effect cache of its own.
  EXPECT_FALSE(fs::exists(dir.path() / "FXCache")) << dir.read("logs/TrovEffect.log");
  // The start went the way of a machine without a sound card.
  EXPECT_NE(dir.read("logs/SoundInterface.log").find("no audio device"), std::string::npos);
}

TEST(GameLogs, APlayersStartLogsTheGamesProgressAndAMissingFileInTheGamesLog) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  // A file of the scene list is gone: the collision sounds.
  fs::remove(dir.path() / "data" / "Sounds" / "Common" / "Kollision.koll");
  const testsupport::Outcome outcome = testsupport::runProgramOnceTheGameStarted(
      TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0"},
      {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1"});
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;

  const std::string log = dir.read("logs/Tolvo.log");
  // The stages of the menu level's load, each once, in order, with the bar
  // never running back.
  std::istringstream in(log);
  const std::regex shown(R"re(LoadingScreens::onSceneLoadType: stage (\d+) "[^"]*", L_SplashScreen at (\d+)%)re");
  std::vector<int> stages;
  int last = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, shown)) continue;
    stages.push_back(std::stoi(m[1]));
    EXPECT_GE(std::stoi(m[2]), last) << line;
    last = std::stoi(m[2]);
  }
  ASSERT_GE(stages.size(), 16u) << log;
  // The loading screens' own part first (its last stage on the splash screen), then the level's 0 .. 15.
  const std::vector<int> level(stages.end() - 16, stages.end());
  for (int stage = 0; stage < 16; ++stage) EXPECT_EQ(level[static_cast<std::size_t>(stage)], stage);
  EXPECT_NE(log.find("m_loadstatus = LOAD_FINISHED"), std::string::npos);
  EXPECT_NE(log.find("Kollision.koll\" is not there or not readable"), std::string::npos) << log;
  // The main log takes nothing of it without a log switch: it is not flooded.
  EXPECT_EQ(dir.read("logs/logfile.log").find("onSceneLoadType"), std::string::npos);
  EXPECT_EQ(log.find("unfinished save"), std::string::npos) << "nothing to remove, nothing said";
}

// The intro plays before the game exists; its lines still go to the game's
// log, as does the removal of a save that a killed program left unfinished.
TEST(GameLogs, TheIntroAndARemovedUnfinishedSaveAreInTheGamesLog) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  const std::string intro = testsupport::makeColourClip({.frames = 10});
  ASSERT_FALSE(intro.empty());
  dir.write("intro.wmv", intro);
  dir.write(".tolvo-save-00c0ffee1234", "<PROFILE");
  fs::last_write_time(dir.path(".tolvo-save-00c0ffee1234"),
                      fs::file_time_type::clock::now() - std::chrono::minutes(10));

  sigset_t oldMask;
  const pid_t pid = testsupport::startProgram(
      TOLVO_PROGRAM, dir, {}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1"}, false,
      oldMask);
  ASSERT_NE(pid, 0);
  // Closed once the intro is over (its lines are on the disk when it ends).
  testsupport::awaitWritten(dir, pid, "logs/Tolvo.log", "intro.wmv: ended");
  kill(pid, SIGTERM);
  const testsupport::Outcome outcome = testsupport::finishProgram(dir, pid, oldMask);
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("dshow"), std::string::npos) << outcome.errors;
  EXPECT_FALSE(fs::exists(dir.path(".tolvo-save-00c0ffee1234")));

  const std::string log = dir.read("logs/Tolvo.log");
  const std::vector<std::string> wanted = {
      "WinMain: 1 unfinished save file(s) removed\n",
      "playVideo: intro.wmv: opened: 160x120 pictures at 25 frames/s, 0.4 s long, without sound\n",
      "playVideo: intro.wmv: ended at 0.4 s\n",
  };
  std::size_t after = 0;
  for (const std::string& line : wanted) {
    const std::size_t at = log.find(line, after);
    EXPECT_NE(at, std::string::npos) << line << "in order in:\n" << log;
    if (at != std::string::npos) after = at + line.size();
  }
  EXPECT_EQ(log.find("intro.wmv", after), std::string::npos) << "one line per event:\n" << log;
  // By default the main log takes none of them.
  EXPECT_EQ(dir.read("logs/logfile.log").find("intro.wmv"), std::string::npos);
}

// A termination signal while the intro plays (Ctrl+C in the terminal) ends
// the intro and then the program at once: the game and its menu world are not
// made.
TEST(GameLogs, ATerminationDuringTheIntroClosesTheProgram) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  const std::string intro = testsupport::makeColourClip({.frames = 500, .width = 32, .height = 32});
  ASSERT_FALSE(intro.empty());
  dir.write("intro.wmv", intro);
  const auto started = std::chrono::steady_clock::now();
  const testsupport::Outcome outcome = testsupport::runProgram(
      TOLVO_PROGRAM, dir, {}, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1"}, true);
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the 20 s intro was cut";
  const std::string log = dir.read("logs/Tolvo.log");
  EXPECT_NE(log.find("playVideo: intro.wmv: stopped at 0."), std::string::npos) << log;
  EXPECT_NE(log.find(" s, the program is closing\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("intro.wmv: ended"), std::string::npos) << log;
  EXPECT_NE(log.find("WinMain: the program is closing; the game is not started\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("startLevel()"), std::string::npos) << log;
  EXPECT_EQ(dir.read("config.cfg").rfind("\xFF\xFE", 0), 0u) << "config.cfg is written as always";
}

// A termination signal while the menu world loads stops the load between two
// of its files: the program ends without the rest of the world, with exit
// code 0 and its settings saved.
TEST(GameLogs, ATerminationDuringTheLoadStopsItBetweenTwoFiles) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  // A file of the world's second stage is gone: its warning, on the disk at
  // once, tells that the world's load has begun.
  fs::remove(dir.path() / "data" / "scene" / "demo_splines.cfg");
  sigset_t oldMask;
  const pid_t pid = testsupport::startProgram(
      TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0"},
      {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1"}, false, oldMask);
  ASSERT_NE(pid, 0);
  const bool loading = testsupport::awaitWritten(dir, pid, "logs/Tolvo.log", "demo_splines.cfg\" is not there");
  kill(pid, SIGTERM);
  const testsupport::Outcome outcome = testsupport::finishProgram(dir, pid, oldMask);
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  const std::string log = dir.read("logs/Tolvo.log");
  ASSERT_TRUE(loading) << log;
  EXPECT_NE(log.find(": stopped before "), std::string::npos) << log;
  EXPECT_NE(log.find("Tolvo::updateLoading: the program is closing; the level's load stops\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("LOAD_FINISHED"), std::string::npos) << log;
  EXPECT_EQ(log.find("first frame"), std::string::npos) << log;
  EXPECT_EQ(dir.read("config.cfg").rfind("\xFF\xFE", 0), 0u) << "config.cfg is written as always";
}

}  // namespace
