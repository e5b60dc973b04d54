#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/LogThrottle.h"
#include "engine/core/MyLogger.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "logs");
    main = std::make_unique<MyLogger>(dir.winPath() + L"logs\\logfile.log", false);
    module = std::make_unique<MyLogFile>(dir.winPath() + L"logs\\Module.log", true, main.get());
  }

  std::string mainText() {
    main->flush();
    return dir.read("logs/logfile.log");
  }
  std::string moduleText() {
    module->flushFile();
    return dir.read("logs/Module.log");
  }

  testsupport::TempDir dir;
  std::unique_ptr<MyLogger> main;
  std::unique_ptr<MyLogFile> module;
};

TEST_F(LoggingTest, ThresholdsFilterTheMainLogOnlyByType) {
  main->setThreshold(200, LOG_BITS_ALL);
  module->write(100, LOG_TYPE_ERROR, L"e\n");
  module->write(100, LOG_TYPE_WARNING, L"w\n");
  module->write(100, LOG_TYPE_INFO, L"i\n");
  module->write(100, LOG_TYPE_MISC, L"m\n");
  module->write(0, 7, L"other type\n");
  EXPECT_EQ(moduleText(), "ERROR e\nw\ni\nm\nother type\n");
  // Only the line with a type beyond 3 passes the main log's filters.
  EXPECT_EQ(mainText(), "other type\n");

  main->setThreshold(50, LOG_BIT_WARNING);
  EXPECT_EQ(main->getThreshold(LOG_BIT_WARNING), 50);
  EXPECT_EQ(main->getThreshold(LOG_BIT_ERROR), 200);
  EXPECT_EQ(main->getThreshold(3), 0);
  main->write(49, LOG_TYPE_WARNING, L"dropped\n");
  main->write(50, LOG_TYPE_WARNING, L"kept\n");
  EXPECT_EQ(mainText(), "other type\nkept\n");
}

TEST_F(LoggingTest, ErrorLinesAndIndentation) {
  module->beginBlock();
  EXPECT_EQ(main->getLevel(), 1);
  module->write(100, LOG_TYPE_ERROR, L"Trov::GOBFile::loadFile failed\n");
  module->write(10, LOG_TYPE_INFO, L"flat\n", false);
  module->endBlock();
  EXPECT_EQ(moduleText(), "\tERROR Trov::GOBFile::loadFile failed\nflat\n");
  EXPECT_EQ(mainText(), "\tERROR Trov::GOBFile::loadFile failed\nflat\n");
}

TEST_F(LoggingTest, LoggingCounterSilencesEveryLog) {
  {
    LogSilence quiet;
    module->write(100, LOG_TYPE_ERROR, L"lost\n");
    main->write(100, LOG_TYPE_ERROR, L"lost\n");
  }
  module->write(100, LOG_TYPE_INFO, L"back\n");
  EXPECT_EQ(moduleText(), "back\n");
  EXPECT_EQ(mainText(), "back\n");
}

// A crash must not take lines with it: errors and warnings are in both
// files as soon as they are written, other lines once the frame ends.
TEST_F(LoggingTest, LinesReachTheFilesWithoutAnExit) {
  const auto onDisk = [&](const char* rel) { return dir.read(rel); };
  module->write(10, LOG_TYPE_INFO, L"loading\n");
  main->write(10, LOG_TYPE_MISC, L"misc\n");
  flushPendingLogs();
  EXPECT_FALSE(module->hasPendingText());
  EXPECT_FALSE(main->hasPendingFileText());
  EXPECT_EQ(onDisk("logs/Module.log"), "loading\n");
  EXPECT_EQ(onDisk("logs/logfile.log"), "loading\nmisc\n");

  module->write(50, LOG_TYPE_WARNING, L"odd value\n");
  EXPECT_EQ(onDisk("logs/Module.log"), "loading\nodd value\n");
  EXPECT_EQ(onDisk("logs/logfile.log"), "loading\nmisc\nodd value\n");
  main->write(100, LOG_TYPE_ERROR, L"broken\n");
  EXPECT_EQ(onDisk("logs/logfile.log"), "loading\nmisc\nodd value\nERROR broken\n");

  // A log closed with text pending leaves nothing behind for the next flush.
  module->write(10, LOG_TYPE_INFO, L"last\n");
  module.reset();
  flushPendingLogs();
  EXPECT_EQ(onDisk("logs/Module.log"), "loading\nodd value\nlast\n");
}

TEST_F(LoggingTest, NonAsciiTextNeverBreaksTheFile) {
  module->write(1, LOG_TYPE_INFO, L"Stra\u00dfe \u4e2d\n");
  module->write(1, LOG_TYPE_INFO, L"after\n");
  EXPECT_EQ(moduleText(),
            "Stra\xC3\x9F"
            "e \xE4\xB8\xAD\nafter\n");
}

TEST_F(LoggingTest, MissingFolderLosesOutputQuietly) {
  MyLogFile orphan(dir.winPath() + L"nofolder\\x.log", true, main.get());
  EXPECT_FALSE(orphan.isOpen());
  orphan.write(1, LOG_TYPE_INFO, L"still forwarded\n");
  EXPECT_EQ(mainText(), "still forwarded\n");
}

TEST_F(LoggingTest, ConsoleIsCreatedOnceAndKept) {
  EXPECT_FALSE(main->hasConsole());
  main->showConsole(false);
  EXPECT_FALSE(main->hasConsole());
  main->showConsole(true);
  ASSERT_TRUE(main->hasConsole());
  HANDLE first = main->getConsoleHandle();
  main->showConsole(false);
  main->showConsole(true);
  EXPECT_EQ(main->getConsoleHandle(), first);
}

TEST(ModuleLogs, EveryModuleHasItsFile) {
  EXPECT_STREQ(moduleLogFileName(LogModule::XML), L"logs\\MyXML.log");
  EXPECT_STREQ(moduleLogFileName(LogModule::EffectManager), L"logs\\TrovEffectManager.log");
  // The process-wide logs exist and can be written whether or not "logs" exists.
  moduleLog(LogModule::File).write(0, LOG_TYPE_INFO, L"probe\n");
}

}  // namespace

// A flood of lines about one source: the burst, then one summary a second
// with what was held back; a quiet second gives the burst back.
TEST(LogThrottles, ABurstThenOneSummaryASecondUntilTheSourceIsQuiet) {
  LogThrottle t;
  const std::uint32_t start = 0xFFFFFF00u;  // the tick count wraps meanwhile
  int written = 0;
  for (int i = 0; i < 1000; ++i) written += t.admit(start + static_cast<std::uint32_t>(i % 900)) ? 1 : 0;
  EXPECT_EQ(written, LogThrottle::kBurst);
  EXPECT_EQ(t.takeHeld(start + 999), 0u) << "no summary before the second is over";
  EXPECT_EQ(t.takeHeld(start + 1000), 1000u - LogThrottle::kBurst);
  EXPECT_EQ(t.takeHeld(start + 1001), 0u) << "a window's count is reported once";
  // The flood goes on: no new burst, only the next summary.
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(t.admit(start + 1500));
  EXPECT_FALSE(t.isIdle(start + 1900));
  EXPECT_EQ(t.takeHeld(start + 2000), 500u);
  // A second without lines: the burst is whole again.
  EXPECT_TRUE(t.isIdle(start + 3000));
  EXPECT_TRUE(t.admit(start + 3001));

  // An owner that takes a summary late: the next comes a whole window after
  // it, not after the window's planned end.
  LogThrottle late;
  for (int i = 0; i < 100; ++i) late.admit(start);
  EXPECT_EQ(late.takeHeld(start + 1600), 100u - LogThrottle::kBurst);
  late.admit(start + 1700);
  EXPECT_EQ(late.takeHeld(start + 2100), 0u);
  EXPECT_EQ(late.takeHeld(start + 2600), 1u);

  LogThrottle quiet;
  quiet.startQuiet(start);
  EXPECT_FALSE(quiet.admit(start + 1));
  EXPECT_EQ(quiet.takeHeld(start + 1000), 1u);
}

// Sources by key: each its own burst, up to the key limit; beyond it, new
// keys share one throttle, reported as the others'.
TEST(LogThrottles, EachKeyHasItsOwnBurstUpToTheLimitAndTheRestShareOne) {
  LogThrottleMap map;
  for (std::uint64_t key = 1; key <= LogThrottleMap::kKeyLimit; ++key) EXPECT_TRUE(map.admit(key, 0));
  EXPECT_EQ(map.size(), LogThrottleMap::kKeyLimit);
  int othersWritten = 0;
  for (std::uint64_t key = 1000; key < 1100; ++key) othersWritten += map.admit(key, 0) ? 1 : 0;
  EXPECT_EQ(othersWritten, LogThrottle::kBurst);
  for (int i = 0; i < 40; ++i) map.admit(1, 10);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  bool othersReported = false;
  map.collect(1000, [&](std::uint64_t key, bool others, std::uint64_t held) {
    if (others) {
      othersReported = true;
      EXPECT_EQ(held, 100u - LogThrottle::kBurst);
    } else {
      reported.emplace_back(key, held);
    }
  });
  EXPECT_TRUE(othersReported);
  EXPECT_EQ(reported, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 41u - LogThrottle::kBurst}}));
  // The idle keys are forgotten; the one that flooded stays until it was quiet.
  EXPECT_EQ(map.size(), 1u);
  map.collect(2000, [](std::uint64_t, bool, std::uint64_t) {});
  EXPECT_EQ(map.size(), 0u);
}
