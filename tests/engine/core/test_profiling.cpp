#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "platform/win32/clock.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

constexpr LONGLONG kMsTicks = win32::kTicksPerMillisecond;

class ProfilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "logs");
    log = std::make_unique<MyLogger>(dir.winPath() + L"logs\\logfile.log", false);
    Measures::setLogTarget(log.get());
    Measures::setProfilingEnabled(true);
    root.clearScopes();
  }
  void TearDown() override {
    root.clearScopes();
    Measures::setProfilingEnabled(false);
    Measures::setSamplingEnabled(false);
    Measures::setLogTarget(nullptr);
  }

  std::string logText() {
    log->flush();
    return dir.read("logs/logfile.log");
  }

  // One call of the given length on a scope of the root.
  void measure(const std::wstring& name, LONGLONG ms) {
    root.begin(name);
    clock.advanceMilliseconds(ms);
    root.end(name);
  }

  testsupport::TempDir dir;
  std::unique_ptr<MyLogger> log;
  win32::ManualClock clock{1000 * kMsTicks};
  MeasureManager& root = MeasureManager::getInstance();
};

TEST_F(ProfilingTest, OffReturnsTheRootAndCreatesNothing) {
  Measures::setProfilingEnabled(false);
  EXPECT_EQ(root.begin(L"A.B"), &root);
  EXPECT_EQ(root.end(L"A.B"), &root);
  EXPECT_EQ(root.getOrCreate(L"A.B", true), &root);
  EXPECT_EQ(root.closeTick(L"A"), &root);
  EXPECT_TRUE(root.getChildren().empty());

  // The main loop still times the root itself while profiling is off, and
  // endTick leaves it alone.
  root.start();
  clock.advanceMilliseconds(3);
  root.stop();
  root.endTick(2);
  EXPECT_EQ(root.getCurrentCalls(), 1);
  EXPECT_DOUBLE_EQ(root.getCurrentTime(), 0.003);
}

TEST_F(ProfilingTest, DottedNamesBuildTheTreeAndFullNames) {
  Measures* c = root.begin(L"A.B.C");
  root.end(L"A.B.C");
  Measures* a = root.getOrCreate(L"A", false);
  Measures* b = root.getOrCreate(L"A.B", false);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(root.getOrCreate(L"A.B.C", false), c);
  EXPECT_EQ(a->getFullName(), L"MeasureManager.A");
  EXPECT_EQ(b->getFullName(), L"A.B");
  EXPECT_EQ(c->getFullName(), L"A.B.C");
  EXPECT_EQ(root.getOrCreate(L"A.B.C.D", true)->getFullName(), L"A.B.C.D");
  EXPECT_EQ(c->getDepth(), 3);
  EXPECT_EQ(c->getCurrentCalls(), 1);
  EXPECT_EQ(b->getCurrentCalls(), 0);  // parents are not timed by a child's pair

  EXPECT_EQ(root.getOrCreate(L"A.X", false), nullptr);
  EXPECT_EQ(root.getOrCreate(L"Y.Z", false), nullptr);
  EXPECT_EQ(root.getOrCreate(L"Y", false), nullptr);  // a failed lookup creates nothing
  // A name is looked up exactly.
  EXPECT_EQ(root.getOrCreate(L"a", false), nullptr);
}

TEST_F(ProfilingTest, NestedPairsMeasureTheOutermostOnly) {
  Measures::setSamplingEnabled(true);
  root.begin(L"Stage");
  clock.advanceMilliseconds(2);
  root.begin(L"Stage");
  clock.advanceMilliseconds(3);
  Measures* stage = root.end(L"Stage");
  EXPECT_EQ(stage->getCurrentCalls(), 0);
  clock.advanceMilliseconds(1);
  root.end(L"Stage");
  measure(L"Stage", 4);
  EXPECT_EQ(stage->getCurrentCalls(), 2);
  EXPECT_DOUBLE_EQ(stage->getCurrentTime(), 0.010);
  ASSERT_EQ(stage->getCurrentSamples().size(), 2u);
  EXPECT_DOUBLE_EQ(stage->getCurrentSamples()[0], 0.006);

  // An unbalanced stop leaves the scope measuring nothing until its tick closes.
  root.end(L"Stage");
  measure(L"Stage", 5);
  EXPECT_EQ(stage->getCurrentCalls(), 2);
  root.endTick(2);
  EXPECT_EQ(stage->getNestingCount(), 0);
  EXPECT_EQ(stage->getLastCalls(), 2);
  EXPECT_EQ(stage->getCurrentSamples().size(), 0u);
  EXPECT_EQ(stage->getLastSamples().size(), 2u);
  measure(L"Stage", 5);
  EXPECT_EQ(stage->getCurrentCalls(), 1);
}

TEST_F(ProfilingTest, TickComparisonLines) {
  measure(L"Render", 2);
  root.endTick(2);
  measure(L"Render", 5);
  root.endTick(2);  // 2 ms -> 5 ms
  measure(L"Render", 10);
  root.endTick(2);  // exactly twice: nothing
  measure(L"Render", 1);
  root.endTick(2);  // 10 ms -> 1 ms
  measure(L"Render.Pass", 3);
  root.endTick(2);  // Render itself had no call: no comparison in either direction
  measure(L"Render", 50);
  root.endTick(2);
  EXPECT_EQ(logText(),
            "MeasureManager.Render auf das 2.5 fache angestiegen! Jetzt 5ms\n"
            "MeasureManager.Render auf das 0.1 fache gefallen! Jetzt 1ms\n");

  // Rounding of the ratio: 1 decimal rising, 4 falling.
  measure(L"Other", 3);
  root.endTick(2);
  measure(L"Other", 7);
  root.endTick(2);
  measure(L"Other", 1);
  root.endTick(2);
  EXPECT_NE(logText().find("MeasureManager.Other auf das 2.3 fache angestiegen! Jetzt 7ms\n"), std::string::npos);
  EXPECT_NE(logText().find("MeasureManager.Other auf das 0.1429 fache gefallen! Jetzt 1ms\n"), std::string::npos);
}

TEST_F(ProfilingTest, LoopScopesCloseOnlyWithTheirOwnTick) {
  Measures* loop = root.getOrCreate(L"UpdateLoop", true);
  loop->setLoop(true);
  measure(L"UpdateLoop.Physics", 1);
  measure(L"Free", 1);
  Measures* physics = root.getOrCreate(L"UpdateLoop.Physics", false);
  Measures* other = root.getOrCreate(L"Free", false);

  root.endTick(2);  // frame tick: skips the loop scope and everything below it
  EXPECT_EQ(physics->getCurrentCalls(), 1);
  EXPECT_EQ(other->getCurrentCalls(), 0);
  EXPECT_EQ(other->getLastCalls(), 1);

  loop->endTick(0);  // the loop's own tick closes it and its children
  EXPECT_EQ(physics->getCurrentCalls(), 0);
  EXPECT_EQ(physics->getLastCalls(), 1);

  measure(L"Free", 1);
  other->endTick(0);  // mode 0 does not close a scope that is no loop scope
  EXPECT_EQ(other->getCurrentCalls(), 1);
  other->endTick(1);  // any other mode closes every scope
  EXPECT_EQ(other->getCurrentCalls(), 0);

  Measures* closed = root.closeTick(L"Made.ByClose");
  EXPECT_EQ(closed->getFullName(), L"Made.ByClose");
}

TEST_F(ProfilingTest, CollectByLevelsAndSorted) {
  for (const wchar_t* name : {L"B.Z", L"B.A", L"A.Y.Deep", L"C"}) root.getOrCreate(name, true);
  auto names = [](const std::vector<Measures*>& list) {
    std::vector<std::wstring> out;
    for (const Measures* m : list) out.push_back(m->getFullName());
    return out;
  };

  std::vector<Measures*> list;
  root.collect(list, 1, false);
  EXPECT_EQ(names(list), (std::vector<std::wstring>{L"MeasureManager.A", L"MeasureManager.B", L"MeasureManager.C"}));

  list.clear();
  root.collect(list, 2, false);  // children first, then each child's children
  EXPECT_EQ(names(list), (std::vector<std::wstring>{L"MeasureManager.A", L"MeasureManager.B", L"MeasureManager.C",
                                                    L"A.Y", L"B.A", L"B.Z"}));

  list.clear();
  root.collect(list, -1, true);  // all levels, by full name
  EXPECT_EQ(names(list), (std::vector<std::wstring>{L"A.Y", L"A.Y.Deep", L"B.A", L"B.Z", L"MeasureManager.A",
                                                    L"MeasureManager.B", L"MeasureManager.C"}));

  list.clear();
  root.collect(list, 0, true);
  EXPECT_TRUE(list.empty());

  // The root collects even while profiling is off.
  Measures::setProfilingEnabled(false);
  root.collect(list, 1, false);
  EXPECT_EQ(list.size(), 3u);
}

TEST(RoundToDecimals, HalvesAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.125, 2, 2.13},
      {-2.5, 0, -3.0},
      {0.5, 0, 1.0},
      {2.4999, 0, 2.0},
      {-2.125, 2, -2.13},
      {1234.5678, 3, 1234.568},
      {7.0, 1, 7.0},
      {2.5, -3, 3.0},  // decimals held to 0 .. 9: no division by zero
      {0.123456789012, 40, 0.123456789},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(roundToDecimals(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
}

}  // namespace
