// Scroll panels: the bars' layout, scrolling with the arrows, the thumb and
// the mouse wheel, children added into the scrolled content, scrollIntoView,
// gap closing, AUTO_SCROLL and AUTO_FOCUS.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/gui/GUIScrollPanel.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::expectRect;
using guitest::GUITest;
using Trov::GUIRect;
using Trov::GUIScrollPanel;
using Trov::GUIWindow;

std::wstring row(int i) {
  return L"<WINDOW NAME=\"Zeile" + std::to_wstring(i) + L"\"><WINDOW_PARAMS><GUIRECT><POS_TL Y_OFF=\"" +
         std::to_wstring(i * 100) + L"\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT></WINDOW_PARAMS></WINDOW>";
}

// A 300 x 200 panel at the origin with bars 20 pixels thick and rows of
// 100 pixels.
std::wstring panelFile(const std::wstring& flags, int rows) {
  std::wstring children;
  for (int i = 0; i < rows; ++i) children += row(i);
  return L"<GUI><WINDOW NAME=\"P\" TYPE=\"SCROLL_PANEL\"><WINDOW_PARAMS><GUIRECT><POS_TL/>"
         L"<SIZE X_OFF=\"300\" Y_OFF=\"200\"/></GUIRECT></WINDOW_PARAMS><SCROLL_PANEL_PARAMS SIZE_ABSOLUT=\"20\" "
         L"SIZE_RELATIV=\"0\" " +
         flags + L"/>" + children + L"</WINDOW></GUI>";
}

struct Scrolls : sigslot::has_slots<> {
  void watch(GUIScrollPanel& p) {
    p.scrolledUp.connect(this, &Scrolls::up);
    p.scrolledDown.connect(this, &Scrolls::down);
    p.scrolledVertically.connect(this, &Scrolls::vertical);
    p.scrolled.connect(this, &Scrolls::any);
  }
  void up(GUIScrollPanel&) { events.push_back("up"); }
  void down(GUIScrollPanel&) { events.push_back("down"); }
  void vertical(GUIScrollPanel&) { events.push_back("vertical"); }
  void any(GUIScrollPanel&) { events.push_back("scrolled"); }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::vector<std::string> events;
};

// A wheel event of that many counts with the cursor at x, y.
void turnWheel(float x, float y, float counts) {
  Trov::MouseState m;
  m.x = x;
  m.y = y;
  m.deltaWheel = counts;
  Trov::GUISystem::getInstance()->onMouseWheel(m);
}

TEST_F(GUITest, ScrollPanelBarsTakeTheirEdgesAndLeaveTheCornerFree) {
  ASSERT_TRUE(loadGUI(panelFile(L"VERTICAL_SCROLL=\"1\"", 1)));
  auto* p = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  ASSERT_NE(p, nullptr);
  expectRect(p->getContent()->getRect(), 0, 0, 280, 200, "content");
  expectRect(p->getUpArrow()->getRect(), 280, 0, 20, 20, "up");
  expectRect(p->getDownArrow()->getRect(), 280, 180, 20, 20, "down");
  expectRect(p->getVerticalTrack()->getRect(), 280, 20, 20, 160, "track");
  EXPECT_EQ(p->getContent()->getName(), L"P_Panel");
  EXPECT_EQ(window(L"Zeile0")->getParent(), p->getContent());
  p->showScrollbars(true, true);
  expectRect(p->getContent()->getRect(), 0, 0, 280, 180, "content, both bars");
  expectRect(p->getDownArrow()->getRect(), 280, 160, 20, 20, "down, both bars");
  expectRect(p->getRightArrow()->getRect(), 260, 180, 20, 20, "right, both bars");
  expectRect(p->getHorizontalTrack()->getRect(), 20, 180, 240, 20, "horizontal track");
  // Taking every child leaves the bars.
  p->removeAllChildren();
  EXPECT_TRUE(p->getContent()->getChildren().empty());
  EXPECT_EQ(p->getUpArrow()->getParent(), p);
}

TEST_F(GUITest, ArrowsAndTheThumbScrollTheContent) {
  ASSERT_TRUE(loadGUI(panelFile(L"VERTICAL_SCROLL=\"1\"", 5)));
  auto* p = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  ASSERT_NE(p, nullptr);
  Scrolls scrolls;
  scrolls.watch(*p);
  // 500 pixels of rows in 200: the thumb is 0.4 of the track, at its top.
  expectRect(p->getVerticalThumb()->getRect(), 280, 20, 20, 64, "thumb");
  // At the top the up arrow moves nothing but still says so.
  press(290, 10);
  release(290, 10);
  EXPECT_EQ(scrolls.events, (std::vector<std::string>{"up", "vertical", "scrolled"}));
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, 0.0f);
  for (int i = 0; i < 3; ++i) {
    press(290, 190);
    release(290, 190);
  }
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, -60.0f);
  EXPECT_FLOAT_EQ(p->getScrollY(), -60.0f);
  EXPECT_FLOAT_EQ(p->getVerticalThumb()->getRect().top, 20.0f + 0.12f * 160.0f);

  // A child added now lines up with the scrolled ones.
  auto* extra = new GUIWindow(std::wstring(L"Neu"));
  extra->getPositionParams().posOffY = 500;
  extra->getPositionParams().sizeOffX = 100;
  extra->getPositionParams().sizeOffY = 100;
  EXPECT_TRUE(p->addChild(extra, true));
  EXPECT_FLOAT_EQ(extra->getRect().top, 440.0f);

  // Dragging the thumb to 0.3 of the track scrolls to 0.3 of the content.
  const float top = p->getVerticalThumb()->getRect().top;
  press(290, top + 5);
  move(290, top + 5 + (20 + 0.3f * 160 - top), true);
  release(290, 100);
  EXPECT_NEAR(window(L"Zeile0")->getRect().top, -0.3f * 600, 1.0f);
  EXPECT_NEAR(p->getVerticalThumb()->getRect().top, 20 + 0.3f * 160, 1.0f);
  EXPECT_FLOAT_EQ(p->getVerticalThumb()->getRect().left, 280.0f);

  // scrollIntoView brings a row back at the next update.
  p->scrollIntoView(window(L"Zeile0"));
  gui().update(0.01);
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, 0.0f);
  p->scrollIntoView(extra);
  gui().update(0.01);
  EXPECT_FLOAT_EQ(extra->getRect().bottom, 200.0f);
  // Rows taken from the end leave a gap that the update closes.
  EXPECT_TRUE(p->removeChild(extra));
  EXPECT_TRUE(p->removeChild(window(L"Zeile4")));
  gui().update(0.01);
  EXPECT_FLOAT_EQ(window(L"Zeile3")->getRect().bottom, 200.0f);
}

TEST_F(GUITest, TheWheelScrollsThePanelUnderTheCursorUpToItsEnds) {
  // Rows docked by the scrolling layout, as the game's help panel has them.
  ASSERT_TRUE(
      loadGUI(panelFile(L"VERTICAL_SCROLL=\"1\" USE_LAYOUTMANAGER=\"1\" LAYOUTMANAGER=\"DEFAULT_USEOFFEST\" "
                        L"LAYOUTMANAGER_PARAMS=\"TOP\"",
                        5)));
  auto* p = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  ASSERT_NE(p, nullptr);
  Scrolls scrolls;
  scrolls.watch(*p);
  GUIWindow* first = window(L"Zeile0");
  // A notch towards the player (negative counts) over a row: three arrow
  // steps down the content.
  turnWheel(50, 50, -120);
  EXPECT_FLOAT_EQ(first->getRect().top, -60.0f);
  EXPECT_EQ(scrolls.take(), (std::vector<std::string>{"down", "vertical", "scrolled"}));
  EXPECT_NEAR(p->getVerticalThumb()->getRect().top, 20.0f + 0.12f * 160.0f, 0.5f);
  // Five more notches reach the end (300 pixels beyond the panel) and stop
  // there; a turn at the end moves nothing and says nothing.
  turnWheel(50, 50, -600);
  EXPECT_FLOAT_EQ(first->getRect().top, -300.0f);
  scrolls.take();
  turnWheel(50, 50, -120);
  EXPECT_FLOAT_EQ(first->getRect().top, -300.0f);
  EXPECT_TRUE(scrolls.take().empty());
  // Over the bar it scrolls too; half a notch is half the way.
  turnWheel(290, 100, 60);
  EXPECT_FLOAT_EQ(first->getRect().top, -270.0f);
  EXPECT_EQ(scrolls.take(), (std::vector<std::string>{"up", "vertical", "scrolled"}));
  // Beside the panel, or on a disabled one, nothing moves.
  turnWheel(500, 50, 120);
  p->getOptions().enabled = false;
  turnWheel(50, 50, 120);
  EXPECT_FLOAT_EQ(first->getRect().top, -270.0f);
  EXPECT_TRUE(scrolls.take().empty());
}

// Two panels whose rows the scrolling layout docks: each keeps its own
// scrolling when it is laid out again after the other one scrolled (as when
// its menu slides or its window is dragged).
TEST_F(GUITest, PanelsWithTheScrollingLayoutKeepTheirOwnScrolling) {
  const std::wstring flags =
      L"VERTICAL_SCROLL=\"1\" USE_LAYOUTMANAGER=\"1\" LAYOUTMANAGER=\"DEFAULT_USEOFFEST\" LAYOUTMANAGER_PARAMS=\"TOP\"";
  std::wstring file = panelFile(flags, 5);
  std::wstring second = panelFile(flags, 5);
  second = second.substr(5, second.size() - 11);  // the WINDOW node only
  for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{L"NAME=\"P\"", L"NAME=\"Q\""},
                                 {L"<POS_TL/>", L"<POS_TL X_OFF=\"400\"/>"},
                                 {L"Zeile", L"Reihe"}})
    second.replace(second.find(from), from.size(), to);
  file.insert(file.size() - 6, second);
  ASSERT_TRUE(loadGUI(file));
  auto* p = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  auto* q = dynamic_cast<GUIScrollPanel*>(window(L"Q"));
  ASSERT_TRUE(p && q);
  turnWheel(50, 50, -120);
  turnWheel(450, 50, -240);
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, -60.0f);
  EXPECT_FLOAT_EQ(window(L"Reihe0")->getRect().top, -120.0f);
  // P laid out again after Q scrolled.
  p->getPositionParams().posOffY = 10.0f;
  p->updateRect();
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, -50.0f);
  EXPECT_FLOAT_EQ(p->getScrollY(), -60.0f);
  q->updateRect();
  EXPECT_FLOAT_EQ(window(L"Reihe0")->getRect().top, -120.0f);
}

TEST_F(GUITest, TheWheelScrollsSidewaysWithoutAVerticalBarAndPassesOnAtAnEnd) {
  // A panel that scrolls only sideways: its rows side by side.
  std::wstring columns;
  for (int i = 0; i < 4; ++i)
    columns += L"<WINDOW NAME=\"Spalte" + std::to_wstring(i) + L"\"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"" +
               std::to_wstring(i * 100) + L"\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT></WINDOW_PARAMS></WINDOW>";
  // Inside a vertical panel: the outer one scrolls once the inner one is at
  // its end.
  const std::wstring inner =
      L"<WINDOW NAME=\"Innen\" TYPE=\"SCROLL_PANEL\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_OFF=\"200\" "
      L"Y_OFF=\"150\"/></GUIRECT></WINDOW_PARAMS><SCROLL_PANEL_PARAMS HORIZONTAL_SCROLL=\"1\" SIZE_ABSOLUT=\"20\" "
      L"SIZE_RELATIV=\"0\"/>" +
      columns + L"</WINDOW>";
  std::wstring gui = panelFile(L"VERTICAL_SCROLL=\"1\"", 0);
  gui.insert(gui.find(L"</WINDOW></GUI>"), inner + row(2));
  ASSERT_TRUE(loadGUI(gui));
  auto* outer = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  auto* sideways = dynamic_cast<GUIScrollPanel*>(window(L"Innen"));
  ASSERT_TRUE(outer && sideways);
  GUIWindow* column = window(L"Spalte0");
  // 400 pixels of columns in 200: two notches reach the right end.
  turnWheel(50, 50, -120);
  EXPECT_FLOAT_EQ(column->getRect().left, -60.0f);
  EXPECT_FLOAT_EQ(outer->getScrollY(), 0.0f);
  turnWheel(50, 50, -480);
  EXPECT_FLOAT_EQ(column->getRect().left, -200.0f);
  EXPECT_FLOAT_EQ(outer->getScrollY(), 0.0f);
  // At the end the turn goes to the outer panel (300 pixels of rows in 200).
  turnWheel(50, 50, -120);
  EXPECT_FLOAT_EQ(column->getRect().left, -200.0f);
  EXPECT_FLOAT_EQ(outer->getScrollY(), -60.0f);
  EXPECT_FLOAT_EQ(window(L"Zeile2")->getRect().top, 140.0f);
}

TEST_F(GUITest, AutoScrollShowsTheBarOnlyWhileTheContentDoesNotFitAndAutoFocusFollowsNewRows) {
  ASSERT_TRUE(loadGUI(panelFile(L"VERTICAL_SCROLL=\"1\" AUTO_SCROLL=\"1\" AUTO_FOCUS=\"1\"", 3)));
  auto* p = dynamic_cast<GUIScrollPanel*>(window(L"P"));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->isVerticalShown());
  EXPECT_FLOAT_EQ(p->getContent()->getRect().width(), 280.0f);
  // Exactly fitting rows keep the bar; fewer hide it.
  EXPECT_TRUE(p->removeChild(window(L"Zeile2")));
  EXPECT_TRUE(p->isVerticalShown());
  EXPECT_TRUE(p->removeChild(window(L"Zeile1")));
  EXPECT_FALSE(p->isVerticalShown());
  EXPECT_FLOAT_EQ(p->getContent()->getRect().width(), 300.0f);
  EXPECT_EQ(p->getUpArrow()->getParent(), nullptr);

  auto* extra = new GUIWindow(std::wstring(L"Neu"));
  extra->getPositionParams().posOffY = 300;
  extra->getPositionParams().sizeOffX = 100;
  extra->getPositionParams().sizeOffY = 50;
  EXPECT_TRUE(p->addChild(extra, true));
  EXPECT_TRUE(p->isVerticalShown());
  gui().update(0.01);
  EXPECT_FLOAT_EQ(extra->getRect().bottom, 200.0f);
  EXPECT_FLOAT_EQ(window(L"Zeile0")->getRect().top, -150.0f);

  // A copy stands alone with its own bars.
  GUIWindow* copy = p->clone();
  auto* c = dynamic_cast<GUIScrollPanel*>(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->getContent(), p->getContent());
  EXPECT_TRUE(c->getContent()->getChildren().empty());
  copy->release();
}

}  // namespace
