// A hidden window whose tree is at rest sleeps through the updates: its
// windows' timers get the time when it wakes, a transition started inside it
// runs, and a state reset inside it does not count the time slept before.
#include <gtest/gtest.h>

#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::GUITest;
using Trov::GUIWindow;

// A hidden window "P" with a child "K" that has a goal "Rechts" (moved right).
class SleepTest : public GUITest {
 protected:
  void SetUp() override {
    GUITest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(loadGUI(
        L"<GUI><WINDOW NAME=\"P\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_OFF=\"400\" Y_OFF=\"400\"/></GUIRECT>"
        L"<OPTIONS VISIBLE=\"0\"/></WINDOW_PARAMS>"
        L"<WINDOW NAME=\"K\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT>"
        L"<ANIMATION_GOAL NAME=\"Rechts\"><GUIRECT><POS_TL X_OFF=\"200\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/>"
        L"</GUIRECT></ANIMATION_GOAL></WINDOW_PARAMS></WINDOW></WINDOW></GUI>"));
    p = window(L"P");
    k = window(L"K");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(k, nullptr);
  }
  void run(int steps, double dt) {
    for (int i = 0; i < steps; ++i) gui().update(dt);
  }
  GUIWindow* p = nullptr;
  GUIWindow* k = nullptr;
};

TEST_F(SleepTest, TheTimersOfASleepingTreeCountEveryUpdateAndGoOnWhenShown) {
  run(8, 0.25);
  EXPECT_NEAR(k->getStateBlock().inactiveTime, 2.0, 1e-12);
  EXPECT_NEAR(p->getStateBlock().unmarkedTime, 2.0, 1e-12);
  run(4, 0.25);
  p->getOptions().visible = true;
  run(2, 0.25);
  EXPECT_NEAR(k->getStateBlock().inactiveTime, 3.5, 1e-12);
  EXPECT_NEAR(k->getStateBlock().pressIdleTime, 3.5, 1e-12);
}

TEST_F(SleepTest, ATransitionStartedInASleepingTreeRunsToItsGoal) {
  run(4, 0.25);
  k->startAnimation(L"Rechts", 2.0);
  run(4, 0.125);
  EXPECT_DOUBLE_EQ(k->getAnimationProgress(), 1.0);
  EXPECT_FLOAT_EQ(k->getRect().left, 200);
  // At rest again, the tree sleeps on and its time still counts.
  run(4, 0.25);
  EXPECT_NEAR(k->getStateBlock().inactiveTime, 2.5, 1e-12);
}

TEST_F(SleepTest, AResetInASleepingTreeDropsTheTimeSleptBeforeIt) {
  run(4, 0.25);
  k->setMarked(true);
  run(2, 0.25);
  EXPECT_NEAR(k->getStateBlock().markedTime, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(k->getStateBlock().markValue, 1.0);
  k->setActive(true);
  run(3, 0.25);
  EXPECT_NEAR(k->getStateBlock().activeTime, 0.75, 1e-12);
  // A child taken out of the sleeping tree leaves with its time.
  run(4, 0.25);
  k->addRef();
  ASSERT_TRUE(p->removeChild(k));
  EXPECT_NEAR(k->getStateBlock().activeTime, 1.75, 1e-12);
  k->release();
}

}  // namespace
