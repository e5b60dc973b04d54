// The demo started the way a player starts it (the packed archive, the
// demo's "config.cfg", no sound card) and closed again: its logs hold no
// error but the archive's lookups of files that are then read from the
// disk, and the libraries below write nothing to stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/DemoCopy.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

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
      testsupport::runProgram(TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1"},
                              {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=alsa",
                               "ALSA_CONFIG_PATH=" + dir.path("alsa.conf"), "TOLVO_NO_MESSAGEBOX=1"},
                              true);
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
  // disk is the player's settings only (the effect cache, written while the
  // game runs, is looked up on the disk alone).
  for (const std::string& name : readFromDisk) EXPECT_EQ(name, "config.cfg");
  // The start went the way of a machine without a sound card.
  EXPECT_NE(dir.read("logs/SoundInterface.log").find("no audio device"), std::string::npos);
}

}  // namespace
