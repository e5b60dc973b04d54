// The intro player on the filter graph, headless, on a hand-driven clock
// (the player's waits move it on): a clip plays to its end, Escape held ends
// it early, a file that cannot be played is passed over; each with its lines
// in the game's log, one per event.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "game/rules/GameLog.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "tests/support/TempDir.h"
#include "tests/support/VideoClip.h"

namespace {

using dshow::kMediaTimePerSecond;

class PlayVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(win32::ensureVideo());
    std::filesystem::create_directories(dir.path() / "logs");
    ASSERT_TRUE(gameLog().open(dir.winPath() + L"logs\\Tolvo.log"));
    dshow::setPlaybackObserver({[this](const dshow::VideoFrame& f) {
                                  std::lock_guard<std::mutex> lock(mutex);
                                  rightColour.push_back(testsupport::showsColourOf(f, static_cast<int>(times.size())));
                                  times.push_back(f.time);
                                },
                                {}});
  }
  void TearDown() override {
    dshow::setPlaybackObserver({});
    dshow::setLogHandler(nullptr);
  }

  std::wstring writeClip(const char* name, int frames) {
    dir.write(name, testsupport::makeColourClip({.frames = frames, .sampleRate = 22050}));
    return widePath(name);
  }

  std::wstring widePath(const char* name) const {
    const std::string p = dir.path(name);
    return std::wstring(p.begin(), p.end());
  }

  // The game's log since the last call, line by line.
  std::vector<std::string> newLogLines() {
    const std::string text = dir.read("logs/Tolvo.log");
    std::istringstream in(text.substr(logRead));
    logRead = text.size();
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The player's line about a file of the test's folder.
  std::string lineOf(const char* name, const std::string& text) const {
    return "playVideo: " + dir.path(name) + ": " + text;
  }

  static void pushEscape(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    e.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }

  win32::ManualClock clock{0};
  testsupport::TempDir dir;
  std::mutex mutex;
  std::vector<dshow::MediaTime> times;
  std::vector<bool> rightColour;
  std::size_t logRead = 0;
};

TEST_F(PlayVideoTest, AClipPlaysToItsEndFrameByFrame) {
  const std::wstring path = writeClip("intro.wmv", 25);
  EXPECT_EQ(playVideo(path), S_OK);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(times.size(), 25u);
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_NEAR(times[i], static_cast<dshow::MediaTime>(i) * kMediaTimePerSecond / 25, 10000) << i;
    EXPECT_TRUE(rightColour[i]) << i;
  }
  // One second of video took at least a second of the player's clock.
  EXPECT_GE(clock.now(), win32::kPerformanceFrequency);
  EXPECT_EQ(newLogLines(), (std::vector<std::string>{
                               lineOf("intro.wmv", "opened: 160x120 pictures at 25 frames/s, 1.0 s long, with sound"),
                               lineOf("intro.wmv", "ended at 1.0 s")}));
}

TEST_F(PlayVideoTest, EscapeHeldEndsItEarly) {
  const std::wstring path = writeClip("intro.wmv", 100);
  pushEscape(SDL_KEYDOWN);
  EXPECT_EQ(playVideo(path), S_OK);
  pushEscape(SDL_KEYUP);
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // The player looks at the key after its first wait of 100 ms.
  EXPECT_LE(clock.now(), 200 * win32::kTicksPerMillisecond);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_LT(times.size(), 10u);
  const std::vector<std::string> lines = newLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lineOf("intro.wmv", "opened: 160x120 pictures at 25 frames/s, 4.0 s long, with sound"));
  EXPECT_EQ(lines[1].rfind(lineOf("intro.wmv", "skipped at 0."), 0), 0u) << lines[1];
}

// Each refusal is one line in the game's log, naming the file and the true
// reason: the size or frame rate the file gives and the limit it breaks.
TEST_F(PlayVideoTest, AFileThatCannotBePlayedIsPassedOverWithOneLine) {
  const std::string clip = testsupport::makeColourClip({.frames = 25});
  ASSERT_FALSE(clip.empty());
  dir.write("header.wmv", clip.substr(0, 200));
  dir.write("empty.wmv", "");
  dir.write("huge.wmv", testsupport::clipWithPictureSize(clip, 30000, 30000));
  dir.write("wide.wmv", testsupport::clipWithPictureSize(clip, 5000, 100));
  dir.write("square.wmv", testsupport::clipWithPictureSize(clip, 4096, 4096));
  dir.write("nothing.wmv", testsupport::clipWithPictureSize(clip, 0, 0));
  dir.write("fast.wmv", testsupport::makeColourClip({.frames = 200, .framesPerSecond = 250}));
  struct Case {
    const char* name;
    HRESULT result;
    std::string line;  // how it starts (what FFmpeg says of a broken header may follow)
  };
  for (const Case& c : {
           Case{"missing.wmv", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "not found"},
           Case{"header.wmv", VFW_E_UNSUPPORTED_STREAM, "is no video file this player reads ("},
           Case{"empty.wmv", VFW_E_UNSUPPORTED_STREAM, "is empty"},
           Case{"huge.wmv", VFW_E_UNSUPPORTED_STREAM, "picture size 30000x30000 refused (at most 4096x4096)"},
           Case{"wide.wmv", VFW_E_UNSUPPORTED_STREAM, "picture size 5000x100 refused (at most 4096x4096)"},
           Case{"square.wmv", VFW_E_UNSUPPORTED_STREAM,
                "picture size 4096x4096 refused: 16777216 pixels (at most 9437184)"},
           Case{"nothing.wmv", VFW_E_UNSUPPORTED_STREAM, "picture size 0x0 refused (at least 1x1)"},
           Case{"fast.wmv", VFW_E_UNSUPPORTED_STREAM, "frame rate 250 frames/s refused (at most 240)"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(playVideo(widePath(c.name)), c.result);
    const std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(lineOf(c.name, c.line), 0), 0u) << lines[0];
    EXPECT_TRUE(c.line.back() == '(' || lines[0] == lineOf(c.name, c.line)) << lines[0];
  }
  EXPECT_EQ(clock.now(), 0) << "the player waited";
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(times.empty());
}

// A file whose second half is missing plays what it has, and its end says
// where the file stops short of the length it gives.
TEST_F(PlayVideoTest, AFileCutInHalfPlaysWhatItHasAndSaysSo) {
  const std::string clip = testsupport::makeColourClip({.frames = 50, .sampleRate = 22050});
  ASSERT_FALSE(clip.empty());
  dir.write("half.wmv", clip.substr(0, clip.size() / 2));
  EXPECT_EQ(playVideo(widePath("half.wmv")), S_OK);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GT(times.size(), 10u);
    EXPECT_LT(times.size(), 40u);
  }
  const std::vector<std::string> lines = newLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lineOf("half.wmv", "opened: 160x120 pictures at 25 frames/s, 2.0 s long, with sound"));
  EXPECT_EQ(lines[1].rfind(lineOf("half.wmv", "ended at 1."), 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" s of 2.0 s, the rest of the file is missing"), std::string::npos) << lines[1];
}

}  // namespace
