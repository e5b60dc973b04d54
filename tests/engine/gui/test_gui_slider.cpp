// Sliders: the value held to the range and rounded, an empty range, the
// knob's place and its drag with snapping, the arrows docked at the ends and
// stepping the value, the made label, and copies.
#include <gtest/gtest.h>

#include "engine/gui/GUISlider.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::GUITest;
using Trov::GUISlider;

std::wstring rect(int x, int y, int w, int h) {
  return L"<GUIRECT><POS_TL X_OFF=\"" + std::to_wstring(x) + L"\" Y_OFF=\"" + std::to_wstring(y) +
         L"\"/><SIZE X_OFF=\"" + std::to_wstring(w) + L"\" Y_OFF=\"" + std::to_wstring(h) + L"\"/></GUIRECT>";
}

// A slider 200 x 20 at (x, y) whose track fills it, with a knob 20 wide.
std::wstring slider(const std::wstring& name, int x, int y, const std::wstring& keys,
                    const std::wstring& inside = L"") {
  return L"<WINDOW NAME=\"" + name + L"\" TYPE=\"SLIDER\"><WINDOW_PARAMS>" + rect(x, y, 200, 20) +
         L"<OPTIONS LAYOUTMANAGER=\"DEFAULT\"/></WINDOW_PARAMS><SLIDER_PARAMS " + keys + L"><SLIDER_INNEN NAME=\"" +
         name + L"Knopf\"><WINDOW_PARAMS>" + rect(0, 0, 20, 20) + L"</WINDOW_PARAMS></SLIDER_INNEN>" + inside +
         L"</SLIDER_PARAMS></WINDOW>";
}

struct Values : sigslot::has_slots<> {
  void onValue(GUISlider&, const float& v) { values.push_back(v); }
  std::vector<float> values;
};

TEST_F(GUITest, ASliderHoldsItsValueToTheRangeAndRoundsIt) {
  ASSERT_TRUE(loadGUI(L"<GUI>" + slider(L"S", 0, 0, L"VALUE_RANGE=\"0 10\" GRANULARITAET=\"1\"") +
                      slider(L"Eng", 0, 100, L"VALUE_RANGE=\"2\"") +
                      slider(L"Grob", 0, 200, L"VALUE_RANGE=\"0 10\" GRANULARITAET=\"4\"") + L"</GUI>"));
  struct Case {
    const wchar_t* slider;
    float set, value;
  };
  const Case cases[] = {{L"S", 3.4f, 3}, {L"S", 3.6f, 4}, {L"S", 12, 10},   {L"S", -1, 0},
                        {L"Eng", 5, 2},  {L"Eng", -5, 2}, {L"Grob", 10, 8}, {L"Grob", 5, 4}};
  for (const Case& c : cases) {
    auto* s = dynamic_cast<GUISlider*>(window(c.slider));
    ASSERT_NE(s, nullptr);
    s->setValue(c.set);
    EXPECT_FLOAT_EQ(s->getValue(), c.value) << std::to_string(c.set);
  }
  // A range of one value keeps the knob at the start.
  auto* narrow = dynamic_cast<GUISlider*>(window(L"Eng"));
  EXPECT_FLOAT_EQ(narrow->getKnob()->getRect().left, 0.0f);
  EXPECT_FLOAT_EQ(narrow->getMinimum(), 2.0f);
  EXPECT_FLOAT_EQ(narrow->getMaximum(), 2.0f);

  // Signals only for changes; a new range moves the value into it.
  auto* s = dynamic_cast<GUISlider*>(window(L"S"));
  s->setValue(5);
  Values log;
  s->valueChanged.connect(&log, &Values::onValue);
  s->setValue(5);
  EXPECT_TRUE(log.values.empty());
  s->setValueRange(0, 4);
  EXPECT_EQ(log.values, std::vector<float>{4});
}

TEST_F(GUITest, DraggingTheKnobSetsTheValueAndSnapsTheKnob) {
  ASSERT_TRUE(loadGUI(L"<GUI>" + slider(L"Frei", 0, 0, L"VALUE_RANGE=\"0 10\" VALUE=\"5\"") +
                      slider(L"Raster", 0, 100, L"VALUE_RANGE=\"0 10\" VALUE=\"5\" GRANULARITAET=\"1\"") + L"</GUI>"));
  struct Case {
    const wchar_t* slider;
    float value, knobLeft;
  };
  const Case cases[] = {{L"Frei", 2.5f, 45}, {L"Raster", 3, 54}};
  for (const Case& c : cases) {
    auto* s = dynamic_cast<GUISlider*>(window(c.slider));
    ASSERT_NE(s, nullptr);
    const float y = s->getRect().top + 10;
    // Value 5 puts the knob at 90 pixels.
    EXPECT_FLOAT_EQ(s->getKnob()->getPositionParams().posOffX, 90.0f);
    press(100, y);
    move(55, y, true);
    release(55, y);
    EXPECT_FLOAT_EQ(s->getValue(), c.value);
    EXPECT_FLOAT_EQ(s->getKnob()->getRect().left, c.knobLeft);
    EXPECT_FLOAT_EQ(s->getKnob()->getRect().top, s->getRect().top);  // it stays on its axis
  }
}

TEST_F(GUITest, SliderArrowsDockAtTheEndsAndStepTheValue) {
  const std::wstring arrows = L"<BUTTON_LEFT NAME=\"Links\"><WINDOW_PARAMS>" + rect(0, 0, 20, 20) +
                              L"</WINDOW_PARAMS></BUTTON_LEFT><BUTTON_RIGHT NAME=\"Rechts\"><WINDOW_PARAMS>" +
                              rect(0, 0, 20, 20) + L"</WINDOW_PARAMS></BUTTON_RIGHT>";
  ASSERT_TRUE(loadGUI(
      L"<GUI>" + slider(L"S", 0, 0, L"SHOW_BUTTONS=\"1\" SHOW_LABEL=\"1\" VALUE=\"1\" VALUE_CHANGE=\"3\"", arrows) +
      L"</GUI>"));
  auto* s = dynamic_cast<GUISlider*>(window(L"S"));
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->getLeftArrow()->getRect().left, 0.0f);
  EXPECT_FLOAT_EQ(s->getRightArrow()->getRect().left, 180.0f);
  EXPECT_FLOAT_EQ(s->getTrack()->getRect().left, 20.0f);
  EXPECT_FLOAT_EQ(s->getTrack()->getRect().right, 180.0f);
  // The made label fills the track and draws disabled without input.
  ASSERT_NE(s->getLabel(), nullptr);
  EXPECT_EQ(s->getLabel()->getName(), L"S_LABEL");
  EXPECT_EQ(s->getLabel()->getParent(), s->getTrack());
  EXPECT_EQ(s->getLabel()->getRect(), s->getTrack()->getRect());
  EXPECT_FALSE(s->getLabel()->getOptions().enabled);
  EXPECT_TRUE(s->getLabel()->getOptions().inputIgnore);

  Values log;
  s->valueChanged.connect(&log, &Values::onValue);
  press(10, 10);
  release(10, 10);
  EXPECT_EQ(log.values, std::vector<float>{0});
  press(190, 10);
  release(190, 10);
  EXPECT_EQ(log.values, (std::vector<float>{0, 3}));
  // The pressed arrow came to the front; the update puts the order back.
  gui().update(0.01);
  ASSERT_GE(s->getChildren().size(), 3u);
  EXPECT_EQ(s->getChildren()[0], s->getLeftArrow());
  EXPECT_EQ(s->getChildren()[1], s->getRightArrow());
  EXPECT_EQ(s->getChildren()[2], s->getTrack());
  EXPECT_FLOAT_EQ(s->getTrack()->getRect().left, 20.0f);

  // Nothing can be added or taken away.
  auto* extra = new Trov::GUIWindow(std::wstring(L"X"));
  EXPECT_FALSE(s->addChild(extra));
  extra->release();
  s->removeAllChildren();
  EXPECT_EQ(s->getChildren().size(), 3u);

  // A copy works on its own parts, without the source's connections.
  Trov::GUIWindow* copy = s->clone();
  auto* c = dynamic_cast<GUISlider*>(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->getKnob(), s->getKnob());
  EXPECT_EQ(c->getKnob()->getParent(), c->getTrack());
  EXPECT_EQ(c->getChildren().size(), 3u);
  c->setValue(9);
  EXPECT_EQ(log.values.size(), 2u);
  copy->release();
}

}  // namespace
