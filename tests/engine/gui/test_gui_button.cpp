// Frames and buttons: the nine parts of a frame placed from the border and
// drawn in their order, a button's inset label that hands its input to the
// button, the fixed sub-windows and copies.
#include <gtest/gtest.h>

#include "engine/graphics/BaseSprite.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIFrame.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::expectRect;
using guitest::GUITest;
using guitest::widget;
using Trov::GUIButton;
using Trov::GUIFrame;
using Trov::GUIRect;
using Trov::GUIWindow;

TEST_F(GUITest, FramePartsSpanTheBorderAndTheFillBetweenTheCorners) {
  struct Case {
    const wchar_t* border;
    float cw, ch;  // corner size
  };
  const Case cases[] = {{L"REL=\"0\" OFF=\"20\"", 20, 20}, {L"REL=\"0.1\" OFF=\"0\"", 20, 10}};
  for (const Case& c : cases) {
    gui().releaseAll();
    ASSERT_TRUE(loadGUI(L"<GUI>" +
                        widget(L"FRAME", L"R", 100, 50, 200, 100,
                               L"<FRAME_PARAMS><RAND_SIZE " + std::wstring(c.border) + L"/></FRAME_PARAMS>") +
                        L"</GUI>"));
    auto* frame = dynamic_cast<GUIFrame*>(window(L"R"));
    ASSERT_NE(frame, nullptr);
    const std::string what(c.border, c.border + wcslen(c.border));
    const float cw = c.cw, ch = c.ch;
    expectRect(frame->getPart(GUIFrame::TOP_LEFT)->getRect(), 100, 50, cw, ch, what + " top-left");
    expectRect(frame->getPart(GUIFrame::BOTTOM_RIGHT)->getRect(), 300 - cw, 150 - ch, cw, ch, what + " bottom-right");
    expectRect(frame->getPart(GUIFrame::TOP)->getRect(), 100 + cw, 50, 200 - 2 * cw, ch, what + " top");
    expectRect(frame->getPart(GUIFrame::BOTTOM)->getRect(), 100 + cw, 150 - ch, 200 - 2 * cw, ch, what + " bottom");
    expectRect(frame->getPart(GUIFrame::LEFT)->getRect(), 100, 50 + ch, cw, 100 - 2 * ch, what + " left");
    expectRect(frame->getPart(GUIFrame::RIGHT)->getRect(), 300 - cw, 50 + ch, cw, 100 - 2 * ch, what + " right");
    expectRect(frame->getPart(GUIFrame::FILL)->getRect(), 100 + cw, 50 + ch, 200 - 2 * cw, 100 - 2 * ch,
               what + " fill");
  }
}

TEST_F(GUITest, AFrameDrawsItsPartsWithTheFillLastAndItsOwnChildrenOverThem) {
  Trov::Texture2D* edge = addTexture(L"Kante");
  Trov::Texture2D* fill = addTexture(L"Mitte");
  addTexture(L"Eigen");
  const std::wstring parts =
      L"<FRAME_PARAMS><RAND_SIZE OFF=\"10\"/>"
      L"<TEXTURES_2D_TOP TEX_NORMAL=\"Kante\"/><TEXTURES_2D_BOTTOM TEX_NORMAL=\"Kante\"/>"
      L"<TEXTURES_2D_LEFT TEX_NORMAL=\"Kante\"/><TEXTURES_2D_RIGHT TEX_NORMAL=\"Kante\"/>"
      L"<TEXTURES_2D_TOP_LEFT TEX_NORMAL=\"Kante\"/><TEXTURES_2D_TOP_RIGHT TEX_NORMAL=\"Kante\"/>"
      L"<TEXTURES_2D_BOTTOM_LEFT TEX_NORMAL=\"Kante\"/><TEXTURES_2D_BOTTOM_RIGHT TEX_NORMAL=\"Kante\"/>"
      L"<TEXTURES_2D_FILL TEX_NORMAL=\"Mitte\"/></FRAME_PARAMS>";
  const std::wstring child =
      L"<WINDOW NAME=\"Kind\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_OFF=\"5\" Y_OFF=\"5\"/>"
      L"</GUIRECT><DRAWOPTIONS TEX_NORMAL=\"Mitte\"/></WINDOW_PARAMS></WINDOW>";
  const std::wstring repeatX = L"<DRAWOPTIONS TEX_NORMAL=\"Eigen\"><DRAW_TYPE X=\"REPEAT\" Y=\"SCALE\"/></DRAWOPTIONS>";
  ASSERT_TRUE(loadGUI(L"<GUI>" + widget(L"FRAME", L"R", 0, 0, 200, 100, parts + child) +
                      widget(L"FRAME", L"Leer", 300, 0, 100, 100, child, repeatX) + L"</GUI>"));
  const std::vector<guitest::Quad> quads = drawFrame();
  // Nine parts (the frame's own texture is not drawn), then the child; the
  // bare frame draws only its child.
  ASSERT_EQ(quads.size(), 11u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(quads[i].texture, edge->getTexture()) << i;
  EXPECT_EQ(quads[8].texture, fill->getTexture());
  EXPECT_EQ(quads[8].left, 10.0f);
  EXPECT_EQ(quads[9].right, 5.0f);
  EXPECT_EQ(quads[10].left, 300.0f);
  // A frame that repeats along x repeats its top, bottom and fill along x.
  auto* bare = dynamic_cast<GUIFrame*>(window(L"Leer"));
  const int repeat = static_cast<int>(Trov::SDP_REPEAT), scale = static_cast<int>(Trov::SDP_SCALE);
  for (int p : {GUIFrame::TOP, GUIFrame::BOTTOM, GUIFrame::FILL})
    EXPECT_EQ(bare->getPart(p)->getDrawOptions().drawTypeX, repeat) << p;
  for (int p : {GUIFrame::LEFT, GUIFrame::RIGHT, GUIFrame::TOP_LEFT, GUIFrame::BOTTOM_RIGHT})
    EXPECT_EQ(bare->getPart(p)->getDrawOptions().drawTypeX, scale) << p;
  // The corners come first in the list, so a lookup by a side's name finds
  // the bottom corner.
  auto* frame = dynamic_cast<GUIFrame*>(window(L"R"));
  EXPECT_EQ(gui().findWindow(L"R_RIGHT"), frame->getPart(GUIFrame::BOTTOM_RIGHT));
  EXPECT_EQ(gui().findWindow(L"R_LEFT"), frame->getPart(GUIFrame::BOTTOM_LEFT));
}

TEST_F(GUITest, AButtonInsetsItsLabelAndTakesTheClicksOnIt) {
  const std::wstring rel = L"<BUTTON_PARAMS><RAND_SIZE REL=\"0.1\"/><LABEL_PARAMS TEXT=\"Los\"/></BUTTON_PARAMS>";
  const std::wstring off = L"<BUTTON_PARAMS><RAND_SIZE OFF=\"5 2\"/></BUTTON_PARAMS>";
  ASSERT_TRUE(loadGUI(L"<GUI>" + widget(L"BUTTON", L"A", 100, 100, 200, 50, rel) +
                      widget(L"BUTTON", L"B", 100, 200, 200, 50, off) + L"</GUI>"));
  auto* a = dynamic_cast<GUIButton*>(window(L"A"));
  auto* b = dynamic_cast<GUIButton*>(window(L"B"));
  ASSERT_TRUE(a && b);
  expectRect(a->getLabel()->getRect(), 120, 105, 160, 40, "relative margin");
  expectRect(b->getLabel()->getRect(), 105, 202, 190, 46, "pixel margin");
  EXPECT_EQ(a->getLabel()->getName(), L"A_LABEL");
  EXPECT_EQ(a->getLabel()->getText(), L"Los");

  // A press on the label is the button's; the click comes once, with the
  // release inside, and not again for a second release.
  guitest::SignalLog signals;
  signals.watch(*a);
  signals.watch(*a->getLabel());
  press(200, 125);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"marked A", "pressed A"}));
  release(200, 125);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"clickLeft A", "released A"}));
  release(200, 125);
  EXPECT_EQ(signals.take(), std::vector<std::string>{"released A"});
  // Dragged off and let go elsewhere: no click, and the button the cursor
  // left loses its mark.
  press(200, 125);
  signals.take();
  release(500, 500);
  EXPECT_EQ(signals.take(), (std::vector<std::string>{"released A", "unmarked A"}));
}

TEST_F(GUITest, ButtonsAndFramesKeepTheirSubWindowsAndCopyThem) {
  const std::wstring child = L"<WINDOW NAME=\"Kind\"/>";
  ASSERT_TRUE(loadGUI(L"<GUI>" + widget(L"BUTTON", L"K", 0, 0, 100, 40, child) +
                      widget(L"FRAME", L"R", 0, 100, 100, 100, child + L"<FRAME_PARAMS/>") + L"</GUI>"));
  auto* button = dynamic_cast<GUIButton*>(window(L"K"));
  auto* frame = dynamic_cast<GUIFrame*>(window(L"R"));
  ASSERT_TRUE(button && frame);
  // The node's child is there; nothing else can be added or removed.
  ASSERT_EQ(button->getChildren().size(), 2u);
  ASSERT_EQ(frame->getChildren().size(), 10u);
  auto* extra = new GUIWindow(std::wstring(L"Extra"));
  EXPECT_FALSE(button->addChild(extra));
  EXPECT_FALSE(button->removeChild(button->getLabel()));
  extra->release();

  button->setUserId(L"ID");
  frame->setUserId(L"FID");
  GUIWindow* buttonCopy = button->clone();
  GUIWindow* frameCopy = frame->clone();
  auto* bc = dynamic_cast<GUIButton*>(buttonCopy);
  auto* fc = dynamic_cast<GUIFrame*>(frameCopy);
  ASSERT_TRUE(bc && fc);
  EXPECT_NE(bc->getLabel(), button->getLabel());
  EXPECT_EQ(bc->getChildren(), std::vector<GUIWindow*>{bc->getLabel()});
  EXPECT_EQ(bc->getLabel()->getUserId(), L"ID");
  EXPECT_EQ(fc->getChildren().size(), 9u);
  for (int p = 0; p < GUIFrame::PART_COUNT; ++p) {
    EXPECT_NE(fc->getPart(p), frame->getPart(p));
    EXPECT_EQ(fc->getPart(p)->getUserId(), L"FID");
  }
  buttonCopy->release();
  frameCopy->release();

  button->removeAllChildren();
  frame->removeAllChildren();
  EXPECT_EQ(button->getChildren(), std::vector<GUIWindow*>{button->getLabel()});
  EXPECT_EQ(frame->getChildren().size(), 9u);
  EXPECT_EQ(gui().findWindow(L"Kind"), nullptr);
}

}  // namespace
