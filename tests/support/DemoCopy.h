// The demo data copied into a test's folder to run the game on (loose, or
// as the packed archive), with a "logs" folder and a small window: the game
// draws the whole demo world every frame, and at 1024 x 768 on one thread
// of the software driver a frame takes about half a second.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

// The demo's "config.cfg" in the folder with the window size given.
inline void sizeDemoConfig(const std::filesystem::path& to, int width, int height) {
  namespace fs = std::filesystem;
  const fs::path config = to / "config.cfg";
  std::string text;
  {
    std::ifstream in(config, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string w = std::to_string(width), h = std::to_string(height);
  for (const auto& [from, into] : {std::pair<std::string, std::string>{"SIZE_X=\"1024\" SIZE_Y=\"768\"",
                                                                       "SIZE_X=\"" + w + "\" SIZE_Y=\"" + h + "\""},
                                   {"RES_X=\"1024\" RES_Y=\"768\"", "RES_X=\"" + w + "\" RES_Y=\"" + h + "\""}}) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "config.cfg has no " << from;
    text.replace(at, from.size(), into);
  }
  std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
}

inline void copyDemoData(const std::filesystem::path& to, int width = 640, int height = 480) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(TOLVO_SOURCE_DIR) / "data", to, fs::copy_options::recursive);
  fs::create_directories(to / "logs");
  sizeDemoConfig(to, width, height);
}

// The demo as a player runs it (like run.sh): the archive the build packed
// from data/, the demo's "config.cfg" (resized) and an empty "logs" folder.
inline void copyDemoArchive(const std::filesystem::path& archive, const std::filesystem::path& to, int width = 640,
                            int height = 480) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::exists(archive)) << archive << " is missing: build the demo_archive target";
  fs::create_directories(to / "logs");
  fs::copy_file(archive, to / "tolvo_demo.gob");
  fs::copy_file(fs::path(TOLVO_SOURCE_DIR) / "data" / "config.cfg", to / "config.cfg");
  sizeDemoConfig(to, width, height);
}

}  // namespace testsupport
