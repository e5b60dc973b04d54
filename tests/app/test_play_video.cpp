// The intro player on the filter graph, headless, on a hand-driven clock
// (the player's waits move it on): a clip plays to its end, Escape held ends
// it early, a file that cannot be played is passed over.
#include <SDL.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/WinMain.h"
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
    const std::string p = dir.path(name);
    return std::wstring(p.begin(), p.end());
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
}

TEST_F(PlayVideoTest, AFileThatCannotBePlayedIsPassedOver) {
  std::vector<std::string> lines;
  static std::vector<std::string>* s_lines = nullptr;
  s_lines = &lines;
  dshow::setLogHandler([](const char* line) { s_lines->push_back(line); });
  const std::string clip = testsupport::makeColourClip({.frames = 25});
  dir.write("cut.wmv", clip.substr(0, 200));
  dir.write("empty.wmv", "");
  struct Case {
    const char* name;
    HRESULT result;
    std::size_t lines;
  };
  for (const Case& c : {Case{"missing.wmv", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 1},
                        Case{"cut.wmv", VFW_E_UNSUPPORTED_STREAM, 1}, Case{"empty.wmv", VFW_E_UNSUPPORTED_STREAM, 1}}) {
    SCOPED_TRACE(c.name);
    lines.clear();
    const std::string p = dir.path(c.name);
    EXPECT_EQ(playVideo(std::wstring(p.begin(), p.end())), c.result);
    EXPECT_EQ(lines.size(), c.lines);
  }
  EXPECT_EQ(clock.now(), 0) << "the player waited";
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(times.empty());
}

}  // namespace
