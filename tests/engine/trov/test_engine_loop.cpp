// The main loop's tick rules, driven pass by pass on the manual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MyLogger.h"
#include "engine/trov/TrovEngine.h"
#include "platform/win32/window.h"
#include "tests/engine/trov/EngineTestSupport.h"

namespace {

using enginetest::Recorder;
using Trov::TrovEngine;

constexpr LONGLONG kSecond = win32::kPerformanceFrequency;

class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.setMaxFps(60.0);
    engine.beginLoop();
  }
  void TearDown() override {
    engine.quit(0);
    engine.endLoop();
  }

  // Runs passes of the given length for the given total time.
  void runFor(LONGLONG total, LONGLONG step) {
    for (LONGLONG t = 0; t < total; t += step) {
      enginetest::clock().advance(step);
      engine.runPass();
    }
  }

  TrovEngine& engine = TrovEngine::getInstance();
  Recorder recorder{engine};
};

// 60 frame ticks a second, each one an update tick; render ticks every
// 0.025 s of frame time, about 40 a second. Half the frame rate halves the
// updates.
TEST_F(MainLoopTest, TickRatesFollowTheIntervals) {
  runFor(kSecond, kSecond / 600);
  EXPECT_GE(recorder.updates, 59);
  EXPECT_LE(recorder.updates, 60);
  EXPECT_GE(recorder.renders, 38);
  EXPECT_LE(recorder.renders, 41);
  EXPECT_GT(engine.getUpdateFps(), 0.0);

  engine.setMaxFps(30.0);
  recorder.updates = 0;
  runFor(kSecond, kSecond / 600);
  EXPECT_GE(recorder.updates, 29);
  EXPECT_LE(recorder.updates, 30);
}

// A stall is worked off in a short run of ticks (the accumulator at least
// halves each time), never one tick per missed interval; afterwards the
// regular rhythm resumes.
TEST_F(MainLoopTest, StallIsWorkedOffInAFewTicks) {
  struct Case {
    double stallSeconds;
    int ticks;
  };
  for (const Case c : {Case{1.0, 6}, Case{100.0, 13}}) {
    engine.beginLoop();
    recorder.updates = 0;
    enginetest::clock().advanceSeconds(c.stallSeconds);
    for (int pass = 0; pass < 100; ++pass) engine.runPass();  // no further time passes
    EXPECT_EQ(recorder.updates, c.ticks) << c.stallSeconds;

    recorder.updates = 0;
    runFor(kSecond, kSecond / 60);
    EXPECT_GE(recorder.updates, 60);
    EXPECT_LE(recorder.updates, 61);
  }
}

// What happened before the loop began (the game loading its world and its
// menus) is no game time: the first tick's steps count from the loop's start.
TEST_F(MainLoopTest, TheFirstStepCountsFromTheLoopsStart) {
  enginetest::clock().advanceSeconds(5.0);
  engine.beginLoop();
  enginetest::clock().advanceSeconds(0.02);
  engine.runPass();
  ASSERT_EQ(recorder.updates, 1);
  EXPECT_NEAR(engine.getPerfTimer().getRealDelta(), 0.02, 1e-9);
  EXPECT_NEAR(engine.getPerfTimer().getGameDelta(), 0.02, 1e-9);
}

TEST_F(MainLoopTest, NoTickBeforeTheFrameIntervalIsReached) {
  enginetest::clock().advance(kSecond / 61);
  engine.runPass();
  EXPECT_EQ(recorder.updates, 0);
  enginetest::clock().advance(kSecond / 61);
  engine.runPass();
  EXPECT_EQ(recorder.updates, 1);
  EXPECT_EQ(recorder.renders, 1);  // 2/61 s >= 0.025 s
}

// A quit during the update tick still lets the render tick of that pass run;
// the exit signal and the result carry the code.
TEST_F(MainLoopTest, QuitDuringUpdateStillRendersThatPass) {
  recorder.quitOnUpdate = true;
  recorder.quitCode = 3;
  enginetest::clock().advanceSeconds(0.03);
  engine.runPass();
  EXPECT_EQ(recorder.updates, 1);
  EXPECT_EQ(recorder.renders, 1);
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(engine.endLoop(), 3);
  ASSERT_EQ(recorder.exitCodes.size(), 1u);
  EXPECT_EQ(recorder.exitCodes[0], 3u);
}

// A waiting message takes the whole pass; WM_QUIT's wParam is the exit code.
TEST_F(MainLoopTest, MessagesComeFirstAndWMQuitEndsTheLoop) {
  enginetest::clock().advanceSeconds(0.1);
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 7, 1, 2));
  engine.runPass();
  EXPECT_TRUE(engine.isRunning());
  EXPECT_EQ(recorder.updates, 0);

  PostQuitMessage(5);
  engine.runPass();
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(recorder.updates, 0);
  EXPECT_EQ(engine.endLoop(), 5);
  ASSERT_EQ(recorder.exitCodes.size(), 1u);
  EXPECT_EQ(recorder.exitCodes[0], 5u);
}

TEST_F(MainLoopTest, CarryOverKeepsAtMostHalf) {
  struct Case {
    double accumulator, interval, expected;
  };
  const Case cases[] = {
      {0.025, 0.025, 0.0},     // exactly one interval
      {0.04, 0.025, 0.015},    // the overshoot
      {1.0, 1.0 / 60.0, 0.5},  // never more than half
      {1e9, 0.025, 5e8},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TrovEngine::carryOver(c.accumulator, c.interval), c.expected);
}

TEST_F(MainLoopTest, FrameRatesThatAreNoRatesAreRefused) {
  engine.setMaxFps(50.0);
  for (double fps : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    engine.setMaxFps(fps);
    EXPECT_DOUBLE_EQ(engine.getFrameInterval(), 1.0 / 50.0) << fps;
  }
}

// The "E_" commands through the console hub, as the in-game console and any
// other caller runs them.
TEST_F(MainLoopTest, EngineCommands) {
  Trov::ConsoleCommandHub& hub = Trov::ConsoleCommandHub::getInstance();
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  struct Case {
    const wchar_t* line;
    const wchar_t* reply;
    bool running;
  };
  const Case cases[] = {
      {L"E_Exit", L"E_Exit 1; um Anwendung zu beenden", true},  // too few arguments: the help
      {L"e_exit 0", L" still running!", true},
      {L"E_Debug 1", L"", true},
      {L"E_MaxConsoleHistory 0", L"", true},
      {L"E_SetErrorOutputPriority 42", L"", true},
      {L"e_setwarningoutputpriority 43", L"", true},
      {L"E_SetInfoOutputPriority 44", L"", true},
      {L"E_exit 1", L"", false},
  };
  for (const Case& c : cases) {
    Trov::TypedConsoleCommand typed(c.line);
    typed.setReply(L"Befehl nicht gefunden!");
    hub.execute(typed);
    EXPECT_EQ(typed.getReply(), c.reply) << std::string(c.line, c.line + std::wcslen(c.line));
    EXPECT_EQ(engine.isRunning(), c.running);
  }
  EXPECT_TRUE(engine.isDebug());
  EXPECT_EQ(engine.getMaxConsoleHistory(), 2);
  EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_ERROR), 42);
  EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_WARNING), 43);
  EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_INFO), 44);
  EXPECT_EQ(engine.endLoop(), 0);
  engine.setDebug(false);
}

}  // namespace
