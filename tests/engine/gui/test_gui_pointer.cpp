// The mouse on windows: clicks by time and place, input routing (INPUT_TO_PARENT,
// INPUT_IGNORE, ACTIVATE_PARENT), activation by covering, marking and the
// mark fade, order among siblings and top windows, capture and drag, and the
// child list.
#include <gtest/gtest.h>

#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::box;
using guitest::guiFile;
using guitest::GUITest;
using guitest::options;
using Trov::GUIWindow;

TEST_F(GUITest, AClickIsAReleaseInTimeInsideThePressedWindowOncePerPress) {
  ASSERT_TRUE(loadGUI(guiFile(box(L"Knopf", 100, 100, 100, 50))));
  guitest::SignalLog signals;
  signals.watch(*window(L"Knopf"));
  struct Case {
    const char* what;
    int button;
    double held;     // seconds between press and release
    float releaseX;  // where the button comes up
    bool click;
  };
  const Case cases[] = {
      {"left, no time", 0, 0.0, 150, true},
      {"left, exactly the limit", 0, 0.5, 150, true},
      {"left, too long", 0, 0.75, 150, false},
      {"left, dragged off", 0, 0.1, 400, false},
      {"right, no time", 1, 0.0, 150, false},
      {"right, in time", 1, 0.25, 150, true},
      {"right, exactly the limit", 1, 0.5, 150, false},
  };
  for (const Case& c : cases) {
    press(150, 120, c.button);
    gui().update(c.held);
    signals.take();
    release(c.releaseX, 120, c.button);
    const std::vector<std::string> events = signals.take();
    const std::string click = c.button == 0 ? "clickLeft Knopf" : "clickRight Knopf";
    EXPECT_EQ(std::count(events.begin(), events.end(), click), c.click ? 1 : 0) << c.what;
    // The release reaches the pressed window wherever the cursor is.
    if (c.button == 0) {
      EXPECT_EQ(std::count(events.begin(), events.end(), "released Knopf"), 1) << c.what;
    }
  }
  // A second release without a new press still goes to the window but is
  // no second click.
  press(150, 120);
  release(150, 120);
  signals.take();
  release(150, 120);
  EXPECT_EQ(signals.take(), std::vector<std::string>{"released Knopf"});
  // Before any press a release reaches nobody.
  gui().releaseAll();
  ASSERT_TRUE(loadGUI(guiFile(box(L"Neu", 0, 0, 10, 10))));
  signals.watch(*window(L"Neu"));
  release(5, 5);
  EXPECT_TRUE(signals.take().empty());
}

TEST_F(GUITest, InputRoutingToParentsAndPastIgnoredWindows) {
  ASSERT_TRUE(loadGUI(
      guiFile(box(L"Hinten", 0, 0, 400, 400) +
              box(L"Eltern", 100, 100, 200, 200, L"",
                  box(L"Weiter", 0, 0, 50, 50, options(L"INPUT_TO_PARENT=\"1\"")) +
                      box(L"Glas", 100, 100, 100, 100, options(L"INPUT_IGNORE=\"1\""), box(L"Drin", 0, 0, 20, 20))))));
  guitest::SignalLog signals;
  for (const wchar_t* name : {L"Hinten", L"Eltern", L"Weiter", L"Glas", L"Drin"}) signals.watch(*window(name));

  // A forwarding child stays silent; its parent takes press, release and click.
  press(110, 110);
  release(110, 110);
  EXPECT_EQ(signals.take(),
            (std::vector<std::string>{"marked Weiter", "pressed Eltern", "clickLeft Eltern", "released Eltern"}));
  // The hit test passes through an ignored window to the window behind and
  // still finds its children.
  EXPECT_EQ(gui().findWindowAt(250, 250, Trov::GUI_HIT_SKIP_INPUT_IGNORE), window(L"Eltern"));
  EXPECT_EQ(gui().findWindowAt(205, 205, Trov::GUI_HIT_SKIP_INPUT_IGNORE), window(L"Drin"));
  EXPECT_EQ(gui().findWindowAt(250, 250, 0), window(L"Glas"));
  // A press forwarded to an ignored window only says so.
  Trov::MouseState m = mouseAt(250, 250);
  window(L"Glas")->onLeftButtonDown(m);
  EXPECT_EQ(signals.take(), std::vector<std::string>{"pressedIgnored Glas"});
  EXPECT_EQ(gui().getActiveWindow(), nullptr);
}

TEST_F(GUITest, APressBringsAWindowToTheFrontAndActivatesItWhenCovered) {
  ASSERT_TRUE(
      loadGUI(guiFile(box(L"Unten", 0, 0, 200, 200) + box(L"Oben", 150, 150, 200, 200) +
                      box(L"Fest", 500, 0, 100, 100, options(L"CAN_BRING_TO_FRONT=\"0\""),
                          box(L"K3", 70, 70, 10, 10) + box(L"K1", 0, 0, 30, 30, options(L"CAN_BRING_TO_FRONT=\"0\"")) +
                              box(L"K2", 20, 20, 30, 30)))));
  guitest::SignalLog signals;
  for (const wchar_t* name : {L"Unten", L"Oben", L"K1"}) signals.watch(*window(name));
  // The front-most window under the cursor takes the press; nothing covers
  // it, so it is not activated.
  press(175, 175);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"marked Oben", "pressed Oben"}));
  EXPECT_EQ(gui().getActiveWindow(), nullptr);
  // Where they do not overlap the back window takes it and comes to the
  // front (and then nothing covers it either).
  press(50, 50);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"unmarked Oben", "marked Unten", "pressed Unten"}));
  EXPECT_EQ(gui().getTopWindows().back(), window(L"Unten"));
  EXPECT_EQ(gui().findWindowAt(175, 175, 1), window(L"Unten"));
  // A window that stays behind a later sibling it overlaps is activated.
  press(505, 5);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"unmarked Unten", "marked K1", "pressed K1", "activated K1"}));
  EXPECT_EQ(gui().getActiveWindow(), window(L"K1"));

  // A parent that cannot come to the front reorders only its children.
  const std::vector<GUIWindow*> tops = gui().getTopWindows();
  window(L"K3")->bringToFront();
  EXPECT_EQ(window(L"Fest")->getChildren().back(), window(L"K3"));
  EXPECT_EQ(gui().getTopWindows(), tops);
  window(L"K3")->sendToBack();
  EXPECT_EQ(window(L"Fest")->getChildren().front(), window(L"K3"));
  EXPECT_EQ(gui().getTopWindows(), tops);
}

TEST_F(GUITest, MarkingFollowsTheMouseAndFadesTheMarkValue) {
  ASSERT_TRUE(
      loadGUI(guiFile(L"<WINDOW NAME=\"Knopf\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_OFF=\"100\" "
                      L"Y_OFF=\"100\"/></GUIRECT><DRAWOPTIONS ACTIVE_BLEND=\"0.25\" INACTIVE_BLEND=\"0\"/>"
                      L"</WINDOW_PARAMS>" +
                      box(L"Teil", 10, 10, 20, 20, options(L"ACTIVATE_PARENT=\"1\"")) + L"</WINDOW>" +
                      box(L"Sofort", 200, 0, 50, 50))));
  GUIWindow* button = window(L"Knopf");
  // Marking a child with ACTIVATE_PARENT marks the parent.
  move(15, 15, false);
  EXPECT_EQ(gui().getMarkedWindow(), button);
  EXPECT_FALSE(window(L"Teil")->getStateBlock().marked);
  gui().update(0.1);
  EXPECT_NEAR(button->getStateBlock().markValue, 0.4, 1e-9);
  gui().update(1.0);
  EXPECT_DOUBLE_EQ(button->getStateBlock().markValue, 1.0);
  // A fade time of 0 (or less) switches at once.
  move(500, 500, false);
  EXPECT_EQ(gui().getMarkedWindow(), nullptr);
  gui().update(0.01);
  EXPECT_DOUBLE_EQ(button->getStateBlock().markValue, 0.0);
  window(L"Sofort")->getDrawOptions().markFadeIn = -1.0;
  move(210, 10, false);
  gui().update(0.0);
  EXPECT_DOUBLE_EQ(window(L"Sofort")->getStateBlock().markValue, 1.0);
}

// A window that keeps its mark while a choice is open.
class StickyWindow : public GUIWindow {
 public:
  using GUIWindow::GUIWindow;
  bool canLoseMarked() override { return !sticky; }
  bool sticky = true;
};

TEST_F(GUITest, AWindowThatCannotLoseItsMarkHoldsTheMouse) {
  ASSERT_TRUE(loadGUI(guiFile(box(L"Halter", 0, 0, 100, 100) + box(L"Anderes", 200, 0, 100, 100))));
  auto* sticky = new StickyWindow(L"Klebrig");
  sticky->getPositionParams().sizeRelX = 1.0f;
  sticky->getPositionParams().sizeRelY = 1.0f;
  ASSERT_TRUE(window(L"Halter")->addChild(sticky, true));
  move(50, 50, false);
  ASSERT_EQ(gui().getMarkedWindow(), sticky);
  move(250, 50, false);
  EXPECT_EQ(gui().getMarkedWindow(), sticky);
  guitest::SignalLog signals;
  signals.watch(*window(L"Anderes"));
  press(250, 50);
  EXPECT_TRUE(signals.take().empty());
  sticky->sticky = false;
  press(250, 50);
  EXPECT_EQ(gui().getMarkedWindow(), window(L"Anderes"));
}

TEST_F(GUITest, DraggingMovesTheWindowByTheCursorsWay) {
  ASSERT_TRUE(loadGUI(guiFile(box(L"Fenster", 100, 100, 200, 100, options(L"MOUSE_MOVE=\"1\""),
                                  box(L"Titel", 10, 10, 50, 20, options(L"MOUSE_MOVE=\"1\" MOVE_PARENT=\"1\""))) +
                              box(L"Fest", 400, 400, 50, 50) +
                              box(L"Aus", 500, 500, 50, 50, options(L"ENABLED=\"0\" MOUSE_MOVE=\"1\"")))));
  guitest::SignalLog signals;
  signals.watch(*window(L"Fenster"));
  // The window itself.
  press(150, 180);
  move(170, 175, true);
  EXPECT_FLOAT_EQ(window(L"Fenster")->getRect().left, 120);
  EXPECT_FLOAT_EQ(window(L"Fenster")->getRect().top, 95);
  // Its title moves the parent; the child stays at its place in it.
  press(135, 110);
  move(235, 160, true);
  EXPECT_FLOAT_EQ(window(L"Fenster")->getRect().left, 220);
  EXPECT_FLOAT_EQ(window(L"Fenster")->getRect().top, 145);
  EXPECT_FLOAT_EQ(window(L"Titel")->getRect().left, 230);
  std::vector<std::string> events = signals.take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "moved Fenster"), 2);
  // Without the button held the cursor only marks.
  move(300, 300, false);
  EXPECT_FLOAT_EQ(window(L"Fenster")->getRect().left, 220);
  // A window without MOUSE_MOVE stays.
  press(410, 410);
  move(480, 480, true);
  EXPECT_FLOAT_EQ(window(L"Fest")->getRect().left, 400);
  // A disabled window is marked but neither pressed nor captured.
  press(510, 510);
  EXPECT_EQ(gui().getMarkedWindow(), window(L"Aus"));
  EXPECT_EQ(gui().getCapturedWindow(), nullptr);
  move(530, 530, true);
  EXPECT_FLOAT_EQ(window(L"Aus")->getRect().left, 500);
}

TEST_F(GUITest, TheChildListRefusesDoublesAndCycles) {
  ASSERT_TRUE(loadGUI(guiFile(box(L"A", 0, 0, 100, 100, L"", box(L"B", 0, 0, 50, 50, L"", box(L"C", 0, 0, 10, 10))))));
  GUIWindow* a = window(L"A");
  GUIWindow* b = window(L"B");
  GUIWindow* c = window(L"C");
  guitest::SignalLog signals;
  struct ChildLog : sigslot::has_slots<> {
    std::vector<std::string> events;
    void adding(GUIWindow&) { events.push_back("adding"); }
    void added(GUIWindow&, const bool& ok) { events.push_back(ok ? "added" : "refused"); }
    void removing(GUIWindow&) { events.push_back("removing"); }
    void removed(GUIWindow&, const bool& ok) { events.push_back(ok ? "removed" : "notListed"); }
  } log;
  a->childAddingSignal.connect(&log, &ChildLog::adding);
  a->childAddedSignal.connect(&log, &ChildLog::added);
  a->childRemovingSignal.connect(&log, &ChildLog::removing);
  a->childRemovedSignal.connect(&log, &ChildLog::removed);
  EXPECT_FALSE(a->addChild(b));
  EXPECT_FALSE(c->addChild(a));  // A would be its own descendant
  EXPECT_FALSE(a->addChild(a));
  EXPECT_FALSE(a->removeChild(c));  // a grandchild is no child
  EXPECT_EQ(log.events, (std::vector<std::string>{"adding", "refused", "adding", "refused", "removing", "notListed"}));
  // Moving C up: it leaves B's list.
  log.events.clear();
  EXPECT_TRUE(a->addChild(c));
  EXPECT_EQ(c->getParent(), a);
  EXPECT_TRUE(b->getChildren().empty());
  EXPECT_EQ(a->getChildren().back(), c);
  EXPECT_EQ(log.events, (std::vector<std::string>{"adding", "added"}));
}

}  // namespace
