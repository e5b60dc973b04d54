// Where windows sit: GUIRECT entries and their codes, aspect keeping, the
// minimum and maximum size, broken placement values, and the dock layouts.
#include <gtest/gtest.h>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUILayoutManager.h"
#include "engine/gui/GUIPositionParams.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::expectEdges;
using guitest::guiFile;
using guitest::GUITest;
using Trov::GUIRect;

// A window of that name with GUIRECT entries, options and children.
std::wstring win(const std::wstring& name, const std::wstring& rect, const std::wstring& options = L"",
                 const std::wstring& children = L"", const std::wstring& rectAttributes = L"") {
  // The arguments are pasted into the markup as they stand, so a name must need no escaping and
  // attribute text brings its own quotes. rectAttributes lands inside the GUIRECT tag, options
  // inside the OPTIONS tag, and the children follow WINDOW_PARAMS.
  return L"<WINDOW NAME=\"" + name + L"\"><WINDOW_PARAMS><GUIRECT " + rectAttributes + L">" + rect +
         L"</GUIRECT><OPTIONS " + options + L"/></WINDOW_PARAMS>" + children + L"</WINDOW>";
}

// Each case loads a single top window and compares its four edges. Relative numbers count against
// a screen of 800 by 600, so X_REL 0.5 is 400 and Y_REL 1 is 600.
TEST_F(GUITest, GUIRectEntriesPlaceATopWindowOnTheScreen) {
  struct Case {
    const char* what;
    const wchar_t* rect;
    const wchar_t* attributes;
    // Filled in the order left, right, top, bottom: {10, 110, 20, 70} is 100 wide and 50 high.
    GUIRect expected;
  };
  // The two letters name the point being set, in either order, and the size spreads from that
  // point: centred at 400, a width of 200 gives 300 to 500. With centre and corner the half width
  // is 500 - 400, so the left edge mirrors to 300. "1 3" reads as the fraction 1/3. Under AS_VERH
  // the width is the PARAMS factor times the height, 2 x 50 = 100, measured back from 800 for the
  // right anchor. A height of -40 from 100 would end at 60, so both edges meet halfway at 80.
  const Case cases[] = {
      {"corner and size",
       L"<POS_TL X_OFF=\"10\" Y_OFF=\"20\"/><SIZE X_OFF=\"100\" Y_OFF=\"50\"/>",
       L"",
       {10, 110, 20, 70}},
      {"centred",
       L"<POS_CC X_REL=\"0.5\" Y_REL=\"0.5\"/><SIZE X_OFF=\"200\" Y_OFF=\"100\"/>",
       L"",
       {300, 500, 250, 350}},
      {"two corners",
       L"<POS_TL X_OFF=\"10\" Y_OFF=\"20\"/><POS_BR X_OFF=\"110\" Y_OFF=\"70\"/>",
       L"",
       {10, 110, 20, 70}},
      {"two corners swapped",
       L"<POS_RB X_OFF=\"110\" Y_OFF=\"70\"/><POS_LT X_OFF=\"10\" Y_OFF=\"20\"/>",
       L"",
       {10, 110, 20, 70}},
      {"centre and corner",
       L"<POS_CC X_OFF=\"400\" Y_OFF=\"300\"/><POS_BR X_OFF=\"500\" Y_OFF=\"350\"/>",
       L"",
       {300, 500, 250, 350}},
      {"bottom centre",
       L"<POS_BC X_REL=\"0.5\" Y_REL=\"1\"/><SIZE X_OFF=\"100\" Y_OFF=\"50\"/>",
       L"",
       {350, 450, 550, 600}},
      {"size first sets nothing",
       L"<SIZE X_OFF=\"100\" Y_OFF=\"50\"/><POS_TL X_OFF=\"10\" Y_OFF=\"20\"/>",
       L"",
       {0, 0, 0, 0}},
      {"a single corner has no size", L"<POS_TL X_OFF=\"5\" Y_OFF=\"7\"/>", L"", {5, 5, 7, 7}},
      {"one third",
       L"<POS_TL X_REL=\"1 3\"/><SIZE X_OFF=\"10\" Y_OFF=\"10\"/>",
       L"",
       {800.0f / 3, 800.0f / 3 + 10, 0, 10}},
      {"width follows height",
       L"<POS_TL/><SIZE Y_OFF=\"50\"/><PARAMS X_REL=\"2\"/>",
       L"PARAMS_X=\"AS_VERH\"",
       {0, 100, 0, 50}},
      {"right anchor keeps the right edge",
       L"<POS_TR X_REL=\"1\"/><SIZE Y_OFF=\"50\"/><PARAMS X_REL=\"2\"/>",
       L"PARAMS_X=\"AS_VERH\"",
       {700, 800, 0, 50}},
      {"negative height collapses", L"<POS_TL Y_OFF=\"100\"/><SIZE X_OFF=\"10\" Y_OFF=\"-40\"/>", L"", {0, 10, 80, 80}},
  };
  for (const Case& c : cases) {
    // The cases share the name W, so the window of the previous round has to go first, or the
    // lookup below could find the old one.
    gui().releaseAll();
    ASSERT_TRUE(loadGUI(guiFile(win(L"W", c.rect, L"", L"", c.attributes)))) << c.what;
    const GUIRect& e = c.expected;
    expectEdges(window(L"W")->getRect(), e.left, e.right, e.top, e.bottom, c.what);
  }
}

// The three children hang on one parent that spans 100 to 300 across and 100 to 200 down. First
// their places are checked, then the parent moves and a child has to follow.
TEST_F(GUITest, ChildrenFollowTheirParentWithinMinimumAndMaximumSize) {
  const std::wstring parentRect = L"<POS_TL X_OFF=\"100\" Y_OFF=\"100\"/><SIZE X_OFF=\"200\" Y_OFF=\"100\"/>";
  ASSERT_TRUE(loadGUI(
      guiFile(win(L"P", parentRect, L"",
                  // Larger than the parent: shrunk to its size around the child's centre.
                  win(L"Big", L"<POS_TL/><SIZE X_OFF=\"400\" Y_OFF=\"300\"/>") +
                      // Relative to the parent.
                      win(L"Half", L"<POS_TL X_REL=\"0.5\"/><SIZE X_REL=\"0.5\" Y_REL=\"1\"/>") +
                      // A minimum above the maximum wins.
                      L"<WINDOW NAME=\"Min\"><WINDOW_PARAMS><MIN_SIZE X_OFF=\"300\"/>"
                      L"<GUIRECT><POS_TL/><SIZE X_OFF=\"50\" Y_OFF=\"50\"/></GUIRECT></WINDOW_PARAMS></WINDOW>"))));
  // The wished rectangle is 100 to 500 by 100 to 400, with its centre at (300, 250). Cut to 200 by
  // 100 around that centre, it reaches past the parent's right and bottom edges: the size is
  // limited, not the place.
  expectEdges(window(L"Big")->getRect(), 200, 400, 200, 300, "big child");
  expectEdges(window(L"Half")->getRect(), 200, 300, 100, 200, "relative child");
  // A width of 50 from 100 has its centre at 125, and the minimum of 300 spreads 150 to each side
  // of it. The height has no minimum and stays 50.
  expectEdges(window(L"Min")->getRect(), -25, 275, 100, 150, "minimum wins");

  // The rectangle signal fires only for a real change.
  guitest::SignalLog signals;
  signals.watch(*window(L"Half"));
  // Nothing has changed since loading, so this pass arrives at the same rectangle and must stay
  // silent.
  window(L"P")->updateRect();
  EXPECT_TRUE(signals.take().empty());
  // Half itself is not touched. The parent now spans 0 to 200, so the child's X_REL of 0.5
  // resolves to 100.
  window(L"P")->getPositionParams().posOffX = 0;
  window(L"P")->updateRect();
  EXPECT_EQ(signals.take(), std::vector<std::string>{"rect Half"});
  expectEdges(window(L"Half")->getRect(), 100, 200, 100, 200, "after the parent moved");
}

// The load still returns true: a bad value costs a report, not the window.
TEST_F(GUITest, BrokenPlacementValuesAreReportedAndReadAsZero) {
  ASSERT_TRUE(
      loadGUIFile("placement.gui",
                  "<GUI><WINDOW NAME=\"Broken\"><WINDOW_PARAMS><GUIRECT>"
                  "<POS_TL X_OFF=\"nan\" Y_OFF=\"1 0\"/><SIZE X_OFF=\"100\" Y_OFF=\"50\"/><POS_BR X_OFF=\"700\"/>"
                  "</GUIRECT></WINDOW_PARAMS></WINDOW></GUI>"));
  // The third entry is left out; the broken numbers count as 0.
  expectEdges(window(L"Broken")->getRect(), 0, 100, 0, 50, "broken values");
  // The total of 3 equals the sum of the three single counts, so one more report naming this
  // window would fail the test.
  const std::string lines = reports();
  EXPECT_EQ(count(lines, "placement.gui\", window \"Broken\""), 3u) << lines;
  EXPECT_EQ(count(lines, "key GUIRECT: more than two entries; \"POS_BR\""), 1u) << lines;
  EXPECT_EQ(count(lines, "key X_OFF: \"nan\" is not a finite number"), 1u) << lines;
  EXPECT_EQ(count(lines, "key Y_OFF: \"1 0\" divides by 0"), 1u) << lines;
}

// ------------------------------------------------------------- layouts

std::wstring docked(const std::wstring& name, const std::wstring& param, const std::wstring& size,
                    const std::wstring& more = L"", const std::wstring& rectAttributes = L"") {
  // The size gives the extent that the docking side leaves open, such as Y_OFF for TOP; the layout
  // supplies the other. Text in more follows the SIZE entry inside GUIRECT, where PARAMS belongs.
  return win(name, L"<POS_TL/><SIZE " + size + L"/>" + more, L"LAYOUT_PARAM=\"" + param + L"\"", L"", rectAttributes);
}

// Docked children take their strips in list order, and the next one gets what is left. Dock and
// Stack are separate top windows over the whole screen, so each starts with a free area of 800 by
// 600.
TEST_F(GUITest, TheDockLayoutStacksChildrenAgainstTheFreeArea) {
  const std::wstring whole = L"<POS_TL/><SIZE X_REL=\"1\" Y_REL=\"1\"/>";
  ASSERT_TRUE(loadGUI(
      guiFile(win(L"Dock", whole, L"LAYOUTMANAGER=\"DEFAULT\"",
                  docked(L"A", L"TOP", L"Y_OFF=\"30\"") + docked(L"B", L"LEFT", L"X_OFF=\"100\"") +
                      win(L"Own", L"<POS_TL X_OFF=\"5\" Y_OFF=\"6\"/><SIZE X_OFF=\"7\" Y_OFF=\"8\"/>",
                          L"LAYOUT_PARAM=\"NULL\"") +
                      win(L"Unusable", L"<POS_TL X_OFF=\"1\"/><SIZE X_OFF=\"2\" Y_OFF=\"3\"/>",
                          L"LAYOUT_PARAM=\"TOP\" USABLE_FOR_LAYOUTMANAGER=\"0\"") +
                      docked(L"C", L"FILL", L"") + docked(L"Late", L"TOP", L"Y_OFF=\"10\"")) +
              win(L"Stack", whole, L"LAYOUTMANAGER=\"DEFAULT\"",
                  docked(L"T1", L"TOP", L"Y_OFF=\"20\"") + docked(L"T2", L"TOP", L"Y_OFF=\"20\"") +
                      docked(L"B1", L"BOTTOM", L"Y_OFF=\"40\"") + docked(L"B2", L"BOTTOM", L"Y_OFF=\"40\"") +
                      docked(L"R1", L"RIGHT", L"X_OFF=\"50\"") +
                      // The height follows the docked width: 0.1 x 750.
                      docked(L"Square", L"TOP", L"Y_OFF=\"10\"", L"<PARAMS Y_REL=\"0.1\"/>", L"PARAMS_Y=\"AS_VERH\"") +
                      docked(L"Below", L"TOP", L"Y_OFF=\"5\"")))));
  expectEdges(window(L"A")->getRect(), 0, 800, 0, 30, "top");
  expectEdges(window(L"B")->getRect(), 0, 100, 30, 600, "left");
  expectEdges(window(L"C")->getRect(), 100, 800, 30, 600, "fill");
  // Own and Unusable keep their own GUIRECT and take nothing from the free area: C still starts at
  // (100, 30) although both stand before it in the list.
  expectEdges(window(L"Own")->getRect(), 5, 12, 6, 14, "not docked");
  expectEdges(window(L"Unusable")->getRect(), 1, 3, 0, 3, "not usable");
  EXPECT_FLOAT_EQ(window(L"Late")->getRect().width(), 0.0f) << "a top child after a fill child";

  expectEdges(window(L"T1")->getRect(), 0, 800, 0, 20, "first top");
  expectEdges(window(L"T2")->getRect(), 0, 800, 20, 40, "second top");
  expectEdges(window(L"B1")->getRect(), 0, 800, 560, 600, "first bottom");
  expectEdges(window(L"B2")->getRect(), 0, 800, 520, 560, "second bottom");
  // The top strips end at 40 and the bottom ones begin at 520, so a right strip docked after them
  // runs between those edges, not over the full height.
  expectEdges(window(L"R1")->getRect(), 750, 800, 40, 520, "right");
  // Y_OFF asks for 10, but the height is derived from the docked width of 800 - 50 = 750, which
  // gives 75 and the span 40 to 115. The layout has to subtract this final height, or Below would
  // start at 50.
  expectEdges(window(L"Square")->getRect(), 0, 750, 40, 115, "height from width");
  expectEdges(window(L"Below")->getRect(), 0, 750, 115, 120, "below the square");
}

TEST_F(GUITest, TheOffsetLayoutShiftsEveryDockedChild) {
  const std::wstring whole = L"<POS_TL/><SIZE X_REL=\"1\" Y_REL=\"1\"/>";
  ASSERT_TRUE(loadGUI(guiFile(win(L"Panel", whole, L"LAYOUTMANAGER=\"DEFAULT_USEOFFEST\"",
                                  docked(L"T", L"TOP", L"Y_OFF=\"30\"") + docked(L"B", L"BOTTOM", L"Y_OFF=\"40\"") +
                                      docked(L"R", L"RIGHT", L"X_OFF=\"20\"")))));
  expectEdges(window(L"T")->getRect(), 0, 800, 0, 30, "no offset");
  Trov::layoutScrollOffsetY = -50.0f;
  // If the offset were added to the last result, two passes would put T at -100 to -70 instead of
  // -50 to -20.
  window(L"Panel")->updateRect();
  // Set anew at each layout, not added up.
  window(L"Panel")->updateRect();
  // The offset is a namespace variable that outlives this test, so it goes back to 0 for the tests
  // after it. The rectangles checked below come from the passes above.
  Trov::layoutScrollOffsetY = 0.0f;
  expectEdges(window(L"T")->getRect(), 0, 800, -50, -20, "top");
  expectEdges(window(L"B")->getRect(), 0, 800, 510, 550, "bottom");
  // Without the offset R would fill the gap between T and B, 30 to 560; moved up by 50 that is -20
  // to 510. The horizontal edges do not shift.
  expectEdges(window(L"R")->getRect(), 780, 800, -20, 510, "right");
}

}  // namespace
