// A window whose tree is at rest sleeps through the updates, shown or
// hidden: its windows' timers get the time when it wakes, a transition
// started inside it runs, a state reset inside it does not count the time
// slept before, and a check box sleeps once its fade is done.
#include <gtest/gtest.h>

#include "engine/gui/GUICheckbox.h"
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

// A shown tree sleeps as a hidden one does; a check box in it once its fade
// reached its end. Its mark and drawing wake nothing; a change of its state
// (from the code or a press) wakes it and the fade runs as before.
TEST_F(SleepTest, AShownTreeAndASettledCheckBoxSleepUntilChanged) {
  p->getOptions().visible = true;
  run(2, 0.25);
  EXPECT_TRUE(p->isAsleep());
  EXPECT_NEAR(k->getStateBlock().inactiveTime, 0.5, 1e-12);

  gui().releaseAll();
  ASSERT_TRUE(loadGUI(L"<GUI>" +
                      guitest::widget(L"CHECKBOX_BUTTON", L"CB", 0, 0, 40, 40,
                                      L"<CHECKBOX_BUTTON_PARAMS ENABLED=\"1\" ENABLE_TIMER=\"0.5\"/>") +
                      L"</GUI>"));
  auto* box = dynamic_cast<Trov::GUICheckboxButton*>(window(L"CB"));
  ASSERT_NE(box, nullptr);
  run(1, 0.25);
  EXPECT_FALSE(box->isAsleep()) << "fading in";
  EXPECT_DOUBLE_EQ(box->getCheckedLook(), 0.5);
  run(2, 0.25);
  EXPECT_DOUBLE_EQ(box->getCheckedLook(), 1.0);
  EXPECT_TRUE(box->isAsleep());
  EXPECT_DOUBLE_EQ(box->getMarkValue(), 0.0);
  EXPECT_TRUE(box->isAsleep()) << "reading the mark wakes nothing";
  box->setChecked(false);
  EXPECT_FALSE(box->isAsleep());
  run(1, 0.25);
  EXPECT_DOUBLE_EQ(box->getCheckedLook(), 0.5);
  run(3, 0.25);
  EXPECT_TRUE(box->isAsleep());
  EXPECT_DOUBLE_EQ(box->getCheckedLook(), 0.0);
  press(20, 20);
  release(20, 20);
  EXPECT_TRUE(box->isChecked());
  run(1, 0.25);
  EXPECT_DOUBLE_EQ(box->getCheckedLook(), 0.5);
}

}  // namespace
