// Check boxes: toggling and one-way presses with their signal, the
// cross-fade of the looks (also without a fade time), the box's layout by
// CHECKBOX_LOC, presses on its label, and copies.
#include <gtest/gtest.h>

#include "engine/gui/GUICheckbox.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using guitest::GUITest;
using guitest::widget;
using Trov::GUICheckbox;
using Trov::GUICheckboxButton;

struct CheckedChanges : sigslot::has_slots<> {
  void onChanged(GUICheckboxButton& b) { states.push_back(b.isChecked()); }
  std::vector<bool> states;
};

TEST_F(GUITest, ACheckBoxButtonTogglesOrSetsOneWayOnAPress) {
  struct Case {
    const wchar_t* keys;
    std::vector<bool> afterTwoPresses;  // the signals' states
    bool end;
  };
  const Case cases[] = {
      {L"ONE_WAY_CLICK=\"0\"", {true, false}, false},
      {L"ONE_WAY_CLICK=\"1\" ENABLED=\"1\"", {}, true},
      {L"ONE_WAY_CLICK=\"-1\"", {}, false},
      {L"ONE_WAY_CLICK=\"1\"", {true}, true},
      {L"ONE_WAY_CLICK=\"-1\" ENABLED=\"1\"", {false}, false},
  };
  for (const Case& c : cases) {
    gui().releaseAll();
    ASSERT_TRUE(loadGUI(
        L"<GUI>" +
        widget(L"CHECKBOX_BUTTON", L"CB", 0, 0, 40, 40, L"<CHECKBOX_BUTTON_PARAMS " + std::wstring(c.keys) + L"/>") +
        L"</GUI>"));
    auto* b = dynamic_cast<GUICheckboxButton*>(window(L"CB"));
    ASSERT_NE(b, nullptr);
    CheckedChanges changes;
    b->checkedChanged.connect(&changes, &CheckedChanges::onChanged);
    guitest::SignalLog signals;
    signals.watch(*b);
    const std::string what(c.keys, c.keys + wcslen(c.keys));
    for (int i = 0; i < 2; ++i) {
      press(20, 20);
      release(20, 20);
    }
    EXPECT_EQ(changes.states, c.afterTwoPresses) << what;
    EXPECT_EQ(b->isChecked(), c.end) << what;
    // Each release in time is a click, as on any window.
    const std::vector<std::string> events = signals.take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "clickLeft CB"), 2) << what;
    // Setting the present state says nothing.
    changes.states.clear();
    b->setChecked(b->isChecked());
    EXPECT_TRUE(changes.states.empty()) << what;
  }
}

TEST_F(GUITest, ACheckBoxButtonCrossFadesItsLooksOnEveryChange) {
  Trov::Texture2D* on = addTexture(L"An");
  Trov::Texture2D* off = addTexture(L"Aus");
  const std::wstring looks = L"<DRAWOPTIONS TEX_NORMAL=\"Aus\" TEX_PRESS=\"An\" ALPHA=\"0.8\"/>";
  ASSERT_TRUE(loadGUI(
      L"<GUI>" +
      widget(L"CHECKBOX_BUTTON", L"Langsam", 0, 0, 40, 40, L"<CHECKBOX_BUTTON_PARAMS ENABLE_TIMER=\"1\"/>", looks) +
      widget(L"CHECKBOX_BUTTON", L"Sofort", 100, 0, 40, 40, L"<CHECKBOX_BUTTON_PARAMS ENABLE_TIMER=\"0\"/>", looks) +
      L"</GUI>"));
  auto* slow = dynamic_cast<GUICheckboxButton*>(window(L"Langsam"));
  auto* now = dynamic_cast<GUICheckboxButton*>(window(L"Sofort"));
  ASSERT_TRUE(slow && now);
  // The unchecked look's alpha byte, drawn in each frame, per button.
  auto normalAlpha = [&](float left) {
    for (const guitest::Quad& q : drawFrame())
      if (q.left == left && q.texture == off->getTexture()) return static_cast<int>(q.colour >> 24);
    return -1;
  };
  auto pressedAlpha = [&](float left) {
    for (const guitest::Quad& q : drawFrame())
      if (q.left == left && q.texture == on->getTexture()) return static_cast<int>(q.colour >> 24);
    return -1;
  };
  // A fresh button fades in from the other look; then it shows its state.
  EXPECT_EQ(normalAlpha(0), 0);
  gui().update(0.5);
  EXPECT_EQ(normalAlpha(0), 102);
  gui().update(0.5);
  // Unchecked on a translucent window (0.8): the unchecked look, and nothing
  // of the checked one under it shows through.
  EXPECT_EQ(normalAlpha(0), 204);
  EXPECT_EQ(pressedAlpha(0), 0);
  slow->setChecked(true);
  now->setChecked(true);
  gui().update(0.25);
  EXPECT_EQ(normalAlpha(0), 153);  // 0.75 of 0.8
  // The checked look under it: 0.25 of 0.8 of it reaches the screen.
  EXPECT_NEAR(pressedAlpha(0), 128, 1);  // 0.2 / (1 - 0.6)
  EXPECT_EQ(normalAlpha(100), 0);        // no fade time: the checked look at once
  EXPECT_EQ(pressedAlpha(100), 204);
  gui().update(1.0);
  EXPECT_EQ(normalAlpha(0), 0);
  // Back again on the next change, over the same time.
  slow->setChecked(false);
  now->setChecked(false);
  gui().update(0.5);
  EXPECT_EQ(normalAlpha(0), 102);
  EXPECT_EQ(normalAlpha(100), 204);
  gui().update(10.0);
  EXPECT_EQ(slow->getCheckFade(), 0.0);
}

TEST_F(GUITest, ACheckBoxPlacesItsButtonAndLabelAndOnlyTheButtonToggles) {
  const std::wstring right =
      L"<CHECKBOX_PARAMS CHECKBOX_LOC=\"RIGHT\" CHECKBOX_SIZE=\"0.2\"><CHECKBOX_BUTTON_PARAMS ENABLED=\"1\"/>"
      L"<LABEL_PARAMS TEXT=\"HDR\"/></CHECKBOX_PARAMS>";
  const std::wstring top =
      L"<CHECKBOX_PARAMS CHECKBOX_LOC=\"TOP\"><CHECKBOX_BUTTON_PARAMS><CHECKBOX_SIZE REL=\"0.5\" OFF=\"-4\"/>"
      L"</CHECKBOX_BUTTON_PARAMS><LABEL_PARAMS/></CHECKBOX_PARAMS>";
  const std::wstring noButton = L"<CHECKBOX_PARAMS><LABEL_PARAMS/></CHECKBOX_PARAMS>";
  ASSERT_TRUE(loadGUI(L"<GUI>" + widget(L"CHECKBOX", L"R", 0, 0, 300, 40, right) +
                      widget(L"CHECKBOX", L"T", 0, 100, 100, 100, top) +
                      widget(L"CHECKBOX", L"N", 0, 300, 300, 40, noButton) + L"</GUI>"));
  auto* r = dynamic_cast<GUICheckbox*>(window(L"R"));
  auto* t = dynamic_cast<GUICheckbox*>(window(L"T"));
  auto* n = dynamic_cast<GUICheckbox*>(window(L"N"));
  ASSERT_TRUE(r && t && n);
  struct Expect {
    Trov::GUIWindow* w;
    float left, top, width, height;
  };
  const Expect expects[] = {
      {r->getCheckboxButton(), 240, 0, 60, 40},  {r->getLabel(), 0, 0, 240, 40},
      {t->getCheckboxButton(), 0, 100, 100, 46}, {t->getLabel(), 0, 146, 100, 54},
      {n->getCheckboxButton(), 0, 300, 0, 0},
  };
  for (const Expect& e : expects) {
    const Trov::GUIRect rect = e.w->getRect();
    const std::string what(e.w->getName().begin(), e.w->getName().end());
    EXPECT_FLOAT_EQ(rect.left, e.left) << what;
    EXPECT_FLOAT_EQ(rect.top, e.top) << what;
    EXPECT_FLOAT_EQ(rect.width(), e.width) << what;
    EXPECT_FLOAT_EQ(rect.height(), e.height) << what;
  }
  EXPECT_EQ(r->getCheckboxButton()->getName(), L"R_BUTTON");
  EXPECT_TRUE(r->getCheckboxButton()->isChecked());

  // A press on the label changes nothing; one on the button toggles.
  CheckedChanges changes;
  r->getCheckboxButton()->checkedChanged.connect(&changes, &CheckedChanges::onChanged);
  press(100, 20);
  release(100, 20);
  EXPECT_TRUE(changes.states.empty());
  press(270, 20);
  release(270, 20);
  EXPECT_EQ(changes.states, std::vector<bool>{false});
  // A button of no size cannot be hit.
  EXPECT_EQ(gui().findWindowAt(10, 320, Trov::GUI_HIT_SKIP_INPUT_IGNORE), n);

  // A copy has its own button in the same state, with no connections.
  Trov::GUIWindow* copy = r->clone();
  auto* c = dynamic_cast<GUICheckbox*>(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->getCheckboxButton(), r->getCheckboxButton());
  EXPECT_FALSE(c->getCheckboxButton()->isChecked());
  c->getCheckboxButton()->setChecked(true);
  EXPECT_EQ(changes.states, std::vector<bool>{false});
  auto* extra = new Trov::GUIWindow(std::wstring(L"X"));
  EXPECT_FALSE(c->addChild(extra));
  extra->release();
  copy->release();
}

}  // namespace
