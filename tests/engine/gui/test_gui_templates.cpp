// Templates (part masks, VORLAGE_PRE before the window's own keys,
// VORLAGE_POST after the whole file) and animation goals (jumps,
// transitions, speeds, and how each part is blended).
#include <gtest/gtest.h>

#include "engine/graphics/BaseSprite.h"
#include "engine/gui/GUIAnimationsGoal.h"
#include "engine/gui/GUIWords.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::GUITest;
using Trov::GUIAnimationsGoal;
using Trov::GUITemplateParts;
using Trov::GUIWindow;

TEST(GUITemplateMask, WordsSetAndClearPartsInOrder) {
  struct Case {
    const wchar_t* words;
    GUITemplateParts mask;
  };
  const Case cases[] = {
      {L"", 0},
      {L"POSITION SIZE", 1 | 2},
      {L"ALL", 0xFFFFFFFFu},
      {L"ALL !TEXTURES", 0xFFFFFFFFu & ~4u},
      {L"!TEXTURES ALL", 0xFFFFFFFFu},
      {L"TIMES COLORS TEXTIDS OPTIONS ANIMATION_GOALS FONTSTYLES DRAWTYPES", 8 | 16 | 32 | 64 | 128 | 256 | 512},
      {L"all Position BOGUS !NOTHING", 0},  // exact, case-sensitive
      {L"SIZE !SIZE POSITION", 1},
  };
  for (const Case& c : cases) {
    const std::vector<std::wstring> words = Trov::splitGUIWords(c.words);
    EXPECT_EQ(Trov::parseTemplateMask(words, 0, words.size()), c.mask)
        << std::string(c.words, c.words + wcslen(c.words));
  }
}

// A template "T" that gives position, size, textures, times, colours and
// draw types, with a goal, and a background texture it never gives.
const wchar_t* kTemplates =
    L"<VORLAGEN>"
    L"<WINDOW NAME=\"T\" IS_VORLAGE_FOR=\"ALL\"><WINDOW_PARAMS>"
    L"<GUIRECT><POS_TL X_OFF=\"11\" Y_OFF=\"12\"/><SIZE X_OFF=\"50\" Y_OFF=\"40\"/></GUIRECT>"
    L"<OPTIONS MOUSE_MOVE=\"1\"/>"
    L"<DRAWOPTIONS ALPHA=\"0.5\" ACTIVE_BLEND=\"0.3\" INACTIVE_BLEND=\"0.7\" MODULATE_COLOR=\"80ff0000\""
    L" TEX_NORMAL=\"Normal\" TEX_BACKGROUND=\"Back\"><DRAW_TYPE X=\"REPEAT\" Y=\"CLAMP ALIGN_BACK\"/></DRAWOPTIONS>"
    L"<ANIMATION_GOAL NAME=\"AN\"><GUIRECT><POS_TL/><SIZE X_OFF=\"1\" Y_OFF=\"1\"/></GUIRECT></ANIMATION_GOAL>"
    L"</WINDOW_PARAMS></WINDOW>"
    L"<WINDOW NAME=\"PosSize\" IS_VORLAGE_FOR=\"POSITION SIZE\" VORLAGE_PRE=\"T ALL\"/>"
    L"</VORLAGEN>";

TEST_F(GUITest, ATemplateGivesOnlyThePartsBothMasksName) {
  addTexture(L"Normal");
  addTexture(L"Back");
  ASSERT_TRUE(loadGUI(std::wstring(L"<GUI>") + kTemplates +
                      // Only position and size, whatever the user asks.
                      L"<WINDOW NAME=\"A\" VORLAGE_PRE=\"PosSize ALL\"/>"
                      // Every part but the textures; the background never comes.
                      L"<WINDOW NAME=\"B\" VORLAGE_PRE=\"T ALL !TEXTURES\"/>"
                      L"<WINDOW NAME=\"C\" VORLAGE_PRE=\"T TEXTURES\"/>"
                      // A name without words copies nothing.
                      L"<WINDOW NAME=\"D\" VORLAGE_PRE=\"T\"/>"
                      L"</GUI>"));
  GUIWindow* a = window(L"A");
  EXPECT_FLOAT_EQ(a->getRect().left, 11);
  EXPECT_FLOAT_EQ(a->getRect().width(), 50);
  EXPECT_EQ(a->getDrawOptions().texNormal, nullptr);
  EXPECT_DOUBLE_EQ(a->getDrawOptions().alpha, 1.0);

  GUIWindow* b = window(L"B");
  EXPECT_EQ(b->getDrawOptions().texNormal, nullptr);
  EXPECT_DOUBLE_EQ(b->getDrawOptions().alpha, 0.5);
  EXPECT_FLOAT_EQ(b->getDrawOptions().modulate[0], 1.0f);
  EXPECT_NEAR(b->getDrawOptions().modulate[3], 128.0 / 255.0, 1e-6);
  EXPECT_EQ(b->getDrawOptions().drawTypeX, static_cast<int>(Trov::SDP_REPEAT));
  EXPECT_EQ(b->getDrawOptions().drawTypeY, static_cast<int>(Trov::SDP_CLAMP | Trov::SDP_ALIGN_BACK));
  EXPECT_DOUBLE_EQ(b->getDrawOptions().markFadeIn, 0.3);
  EXPECT_TRUE(b->getOptions().mouseMove);
  ASSERT_EQ(b->getGoals().size(), 1u);
  EXPECT_EQ(b->getGoals()[0]->name, L"AN");

  GUIWindow* c = window(L"C");
  ASSERT_NE(c->getDrawOptions().texNormal, nullptr);
  EXPECT_EQ(c->getDrawOptions().texNormal->getName(), L"Normal");
  EXPECT_EQ(c->getDrawOptions().texBackground, nullptr);
  EXPECT_FLOAT_EQ(c->getRect().width(), 0);

  GUIWindow* d = window(L"D");
  EXPECT_EQ(d->getPreTemplate().name, L"T");
  EXPECT_EQ(d->getPreTemplate().mask, 0u);
  EXPECT_FLOAT_EQ(d->getRect().left, 0);
}

TEST_F(GUITest, OwnKeysReplaceThePreTemplateAndThePostTemplateReplacesOwnKeys) {
  ASSERT_TRUE(loadGUI(std::wstring(L"<GUI>") + kTemplates +
                      L"<WINDOW NAME=\"Pre\" VORLAGE_PRE=\"T ALL\"><WINDOW_PARAMS><MIN_SIZE/>"
                      L"<DRAWOPTIONS ALPHA=\"0.9\"/></WINDOW_PARAMS></WINDOW>"
                      // The post template comes from a later section of the tree: it
                      // exists only once the file is built.
                      L"<WINDOW NAME=\"Post\" VORLAGE_POST=\"Late COLORS\"><WINDOW_PARAMS>"
                      L"<DRAWOPTIONS ALPHA=\"0.9\"/></WINDOW_PARAMS>"
                      L"<WINDOW NAME=\"Inner\" VORLAGE_POST=\"Late COLORS\"/></WINDOW>"
                      L"</GUI>"));
  // WINDOW_PARAMS is a whole state: it replaces what the template set, but
  // not the minimum size and the goals.
  GUIWindow* pre = window(L"Pre");
  EXPECT_DOUBLE_EQ(pre->getDrawOptions().alpha, 0.9);
  EXPECT_FLOAT_EQ(pre->getRect().left, 0);
  EXPECT_FALSE(pre->getOptions().mouseMove);
  EXPECT_EQ(pre->getGoals().size(), 1u);
  // No template "Late" yet: reported once per window.
  EXPECT_EQ(count(reports(), "key VORLAGE_POST: template \"Late\" not found"), 2u);

  ASSERT_TRUE(
      loadGUI(L"<GUI><VORLAGEN><WINDOW NAME=\"Late\"><WINDOW_PARAMS><DRAWOPTIONS ALPHA=\"0.25\"/>"
              L"</WINDOW_PARAMS></WINDOW></VORLAGEN></GUI>"));
  window(L"Post")->reapplyTemplates();
  EXPECT_DOUBLE_EQ(window(L"Post")->getDrawOptions().alpha, 0.25);
  EXPECT_DOUBLE_EQ(window(L"Inner")->getDrawOptions().alpha, 0.25);
}

TEST_F(GUITest, TimesFromATemplateReachTheGoalsAndADefaultGoalIsTheDefaultState) {
  ASSERT_TRUE(loadGUI(std::wstring(L"<GUI>") + kTemplates +
                      L"<WINDOW NAME=\"W\" VORLAGE_POST=\"T TIMES\"><WINDOW_PARAMS>"
                      L"<GUIRECT><POS_TL X_OFF=\"1\"/><SIZE X_OFF=\"10\" Y_OFF=\"10\"/></GUIRECT>"
                      L"<ANIMATION_GOAL NAME=\"AUS\"/>"
                      L"<ANIMATION_GOAL NAME=\"DEFAULT\"><GUIRECT><POS_TL X_OFF=\"2\"/><SIZE X_OFF=\"20\" "
                      L"Y_OFF=\"20\"/></GUIRECT></ANIMATION_GOAL>"
                      L"</WINDOW_PARAMS></WINDOW></GUI>"));
  GUIWindow* w = window(L"W");
  EXPECT_FLOAT_EQ(w->getRect().left, 2);
  EXPECT_FLOAT_EQ(w->getDefaultState().placement.posOffX, 2);
  EXPECT_DOUBLE_EQ(w->getDrawOptions().markFadeIn, 0.3);
  EXPECT_DOUBLE_EQ(w->getDefaultState().drawOptions.markFadeOut, 0.7);
  for (const auto& goal : w->getGoals()) EXPECT_DOUBLE_EQ(goal->drawOptions.markFadeIn, 0.3) << "goal";
}

// ---------------------------------------------------------------- goals

// A window "W" with goals: "Rechts" moved right with other textures,
// "Weg" invisible and disabled, "Fest" without a placement.
class GoalTest : public GUITest {
 protected:
  void SetUp() override {
    GUITest::SetUp();
    if (HasFatalFailure()) return;
    addTexture(L"Eins");
    addTexture(L"Zwei");
    ASSERT_TRUE(
        loadGUI(L"<GUI><WINDOW NAME=\"W\"><WINDOW_PARAMS INTERPOLATE_TEXTURES=\"START_GOAL STATIC\">"
                L"<GUIRECT><POS_TL/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT><DRAWOPTIONS TEX_NORMAL=\"Eins\"/>"
                L"<ANIMATION_GOAL NAME=\"Rechts\"><GUIRECT><POS_TL X_OFF=\"200\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/>"
                L"</GUIRECT><DRAWOPTIONS ALPHA=\"0\" TEX_NORMAL=\"Zwei\"/></ANIMATION_GOAL>"
                L"<ANIMATION_GOAL NAME=\"Weg\"><GUIRECT><POS_TL/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT>"
                L"<OPTIONS VISIBLE=\"0\" ENABLED=\"0\"/></ANIMATION_GOAL>"
                L"<ANIMATION_GOAL NAME=\"Fest\" INTERPOLATE_GUIRECTS=\"0\"/>"
                L"</WINDOW_PARAMS></WINDOW></GUI>"));
    w = window(L"W");
    signals.watch(*w);
  }
  GUIWindow* w = nullptr;
  guitest::SignalLog signals;
};

TEST_F(GoalTest, AJumpAppliesTheGoalAndAnnouncesItsStartAndArrival) {
  w->setAnimationGoal(L"Rechts");
  EXPECT_FLOAT_EQ(w->getRect().left, 200);
  EXPECT_DOUBLE_EQ(w->getDrawOptions().alpha, 0);
  EXPECT_EQ(w->getDrawOptions().texNormal->getName(), L"Zwei");
  EXPECT_DOUBLE_EQ(w->getAnimationProgress(), 1.0);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"rect W", "goalStarted W", "goalReached W"}));
  // An unknown goal stands for the default state.
  w->setAnimationGoal(L"Unbekannt");
  EXPECT_FLOAT_EQ(w->getRect().left, 0);
  EXPECT_DOUBLE_EQ(w->getDrawOptions().alpha, 1);
}

TEST_F(GoalTest, TransitionsTakeOneSecondOverTheAbsoluteSpeed) {
  struct Case {
    double speed;
    int stepsToArrive;  // of 0.125 s; 0: never
  };
  for (const Case c : {Case{2.0, 4}, Case{-2.0, 4}, Case{1.0, 8}, Case{0.0, 0}}) {
    w->setAnimationGoal(L"DEFAULT");
    signals.take();
    w->startAnimation(L"Rechts", c.speed);
    int arrived = 0;
    for (int step = 1; step <= 20 && arrived == 0; ++step) {
      gui().update(0.125);
      for (const std::string& e : signals.take())
        if (e == "goalReached W") arrived = step;
    }
    EXPECT_EQ(arrived, c.stepsToArrive) << "speed " << c.speed;
    if (c.stepsToArrive) {
      EXPECT_FLOAT_EQ(w->getRect().left, 200) << "speed " << c.speed;
    }
  }
  // Speed 0 stands still at the start.
  EXPECT_FLOAT_EQ(w->getRect().left, 0);
}

TEST_F(GoalTest, BlendingFollowsTheSwitchesAndTheTextureMode) {
  w->startAnimation(L"Rechts", 1.0);
  gui().update(0.25);
  EXPECT_FLOAT_EQ(w->getRect().left, 50);
  EXPECT_DOUBLE_EQ(w->getDrawOptions().alpha, 0.75);
  // Starting the same goal again keeps the progress and stays silent.
  signals.take();
  w->startAnimation(L"Rechts", 1.0);
  EXPECT_DOUBLE_EQ(w->getAnimationProgress(), 0.25);
  EXPECT_TRUE(signals.take().empty());
  // START_GOAL: the start's textures up to the midpoint, the goal's after it.
  gui().update(0.25);
  EXPECT_EQ(w->getDrawOptions().texNormal->getName(), L"Eins");
  gui().update(0.0625);
  EXPECT_EQ(w->getDrawOptions().texNormal->getName(), L"Zwei");

  // Visible during a transition towards an invisible goal; enabled only when
  // both ends are.
  w->setAnimationGoal(L"DEFAULT");
  w->startAnimation(L"Weg", 1.0);
  gui().update(0.5);
  EXPECT_TRUE(w->getOptions().visible);
  EXPECT_FALSE(w->getOptions().enabled);
  gui().update(0.5);
  EXPECT_FALSE(w->getOptions().visible);

  // A goal without a placement keeps the start's for the whole way.
  w->setAnimationGoal(L"Rechts");
  w->startAnimation(L"Fest", 1.0);
  gui().update(0.75);
  EXPECT_FLOAT_EQ(w->getRect().left, 200);

  // When neither end carries one, the window keeps its live placement.
  const GUIAnimationsGoal none = [] {
    GUIAnimationsGoal g;
    g.interpolateRects = false;
    return g;
  }();
  GUIAnimationsGoal live;
  live.placement.posOffX = 77;
  const GUIAnimationsGoal mid = GUIAnimationsGoal::interpolate(none, none, 0.5, none, live);
  EXPECT_FLOAT_EQ(mid.placement.posOffX, 77);
  EXPECT_FALSE(mid.interpolateRects);
}

}  // namespace
