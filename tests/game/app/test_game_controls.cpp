// The controls screen without the game: what an action's label lists, which
// button binds which input, what the end of a capture does to the bindings
// (Escape, Return and the continue input), the mouse speed's floor, and the
// demo's controls and capture screens with their texts and menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISlider.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/ControlsLogic.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Cuts each character down to a char, which is right for plain ASCII ids only; it serves the
// failure messages and no comparison.
std::string controlsNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The demo's keyboard layouts (the German one current) and inputs like the
// demo's: GAS on Up, WEITER on Return, ZURUECK on Backspace.
class ControlsBindings : public ::testing::Test {
 protected:
  // The layouts are needed before any test asks for a key's name, and layout() relies on the
  // assert here that a current one exists. The log silence lasts until the end of this method, so
  // it covers the loading of the inputs too.
  void SetUp() override {
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    Trov::LogSilence quiet;
    ASSERT_TRUE(m_layouts.loadFile(L"tastaturlayout.lay"));
    ASSERT_NE(m_layouts.getCurrentLayout(), nullptr);
    loadInputs();
  }

  // The inputs as the fixture starts them (each INPUT replaces its
  // namesake).
  void loadInputs() {
    // BREMSE is there without any key, so a test can see a first binding arrive. The capture test
    // calls this again before each case, which undoes what the case before it bound.
    Trov::XMLNode node;
    ASSERT_TRUE(
        node.load(L"<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|200|\"</KEYS></INPUT>"
                  L"<INPUT NAME=\"BREMSE\"></INPUT>"
                  L"<INPUT NAME=\"WEITER\"><KEYS>\"|28|\"</KEYS></INPUT>"
                  L"<INPUT NAME=\"ZURUECK\"><KEYS>\"|14|\"</KEYS></INPUT></INPUTS>",
                  1));
    m_inputs.load(node);
    ASSERT_NE(input(L"GAS"), nullptr);
  }

  // Dereferences the current layout without asking, which SetUp has checked.
  const Trov::TastaturLayout& layout() const { return *m_layouts.getCurrentLayout(); }
  Trov::Input* input(const wchar_t* name) { return m_inputs.findInput(name); }
  // Expected texts take their key names from the layout itself, so they hold whatever the layout
  // file calls a key.
  std::wstring key(unsigned char code) const { return layout().getKeyName(code); }

  testsupport::CwdGuard m_cwd;
  Trov::TastaturLayoutManager m_layouts;
  Trov::Inputmanager m_inputs;
};

// The first line is the action. Keys share one line, joined by commas; mouse buttons take a line
// each, with the prefix before the first one only. Left and right therefore give "Maustaste ", the
// left name, a line break and the right name alone. Axes follow last with their own prefix.
TEST_F(ControlsBindings, TheLabelNamesTheActionThenItsKeysAndMouseBindingsLineByLine) {
  // An empty name would let a label that lost its key look the same as the expected text, so the
  // names used below are checked first.
  ASSERT_FALSE(key(200).empty());
  ASSERT_FALSE(key(17).empty());
  const std::wstring buttons = L"Maustaste ", axes = L"Maus ";
  const std::wstring left = layout().getMouseButtonName(Trov::MOUSE_BUTTON_LEFT);
  const std::wstring right = layout().getMouseButtonName(Trov::MOUSE_BUTTON_RIGHT);
  const std::wstring up = layout().getMouseAxisName(Trov::ACHSE_Y_NEG);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(up.empty());
  struct Case {
    std::vector<unsigned char> keys;
    std::vector<Trov::TrovMouseButton> mouseButtons;
    std::vector<Trov::TrovAchse> mouseAxes;
    std::wstring expected;
  };
  // An action without bindings still keeps its own line, "Gas" and a line break, with no prefix
  // left standing.
  const std::vector<Case> cases = {
      {{}, {}, {}, L"Gas\n"},
      {{200}, {}, {}, L"Gas\n" + key(200) + L"\n"},
      {{200, 17}, {}, {}, L"Gas\n" + key(200) + L"," + key(17) + L"\n"},
      {{}, {Trov::MOUSE_BUTTON_LEFT, Trov::MOUSE_BUTTON_RIGHT}, {}, L"Gas\nMaustaste " + left + L"\n" + right + L"\n"},
      {{17},
       {Trov::MOUSE_BUTTON_LEFT},
       {Trov::ACHSE_Y_NEG},
       L"Gas\n" + key(17) + L"\nMaustaste " + left + L"\nMaus " + up + L"\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new input for each case, so no binding carries over from the one before.
    Trov::Input bound(L"GAS");
    for (unsigned char k : cases[i].keys) bound.addKey(k);
    for (Trov::TrovMouseButton b : cases[i].mouseButtons) bound.addMouseButton(b);
    for (Trov::TrovAchse a : cases[i].mouseAxes) bound.addMouseAxis(a);
    EXPECT_EQ(controls::bindingText(L"Gas", bound, layout(), buttons, axes), cases[i].expected) << "case " << i;
  }
}

// One record is used for all the steps, and its older fields stay set: when the kind turns to
// button, key is still 17, and the axis step still holds a button. The name must therefore come
// from the field that the kind selects, not from whichever field is filled.
TEST_F(ControlsBindings, TheCaptureScreenNamesWhatWasPressedLast) {
  Trov::CapturedInput captured;
  EXPECT_EQ(controls::capturedName(captured, layout()), L"") << "nothing pressed yet";
  captured.kind = Trov::CapturedInput::KIND_KEY;
  captured.device = Trov::CapturedInput::DEVICE_KEYBOARD;
  captured.key = 17;
  EXPECT_EQ(controls::capturedName(captured, layout()), key(17));
  captured.kind = Trov::CapturedInput::KIND_BUTTON;
  captured.device = Trov::CapturedInput::DEVICE_MOUSE;
  captured.button = Trov::MOUSE_BUTTON_RIGHT;
  EXPECT_EQ(controls::capturedName(captured, layout()), layout().getMouseButtonName(Trov::MOUSE_BUTTON_RIGHT));
  captured.kind = Trov::CapturedInput::KIND_AXIS;
  captured.axis = Trov::ACHSE_X_POS;
  EXPECT_EQ(controls::capturedName(captured, layout()), layout().getMouseAxisName(Trov::ACHSE_X_POS));
  captured.clear();
  EXPECT_EQ(controls::capturedName(captured, layout()), L"") << "a cleared record names nothing";
}

// What a finished capture leaves bound: the action keeps its old bindings
// and gains the captured one, Escape always leads back, and Return stops
// meaning "continue" only when another action took it.
TEST_F(ControlsBindings, TheEndOfACaptureAddsTheInputEscapeLeadsBackAndReturnHasOneMeaning) {
  // One capture and what it must leave behind. The code is a key or a mouse button depending on
  // kind, added is the expected return value, and actionKeys is the action's whole key list in
  // order, old keys first.
  struct Case {
    const char* what;
    const wchar_t* action;
    int device;
    int kind;
    int code;
    bool added;
    std::vector<unsigned char> actionKeys;
    bool continueKeepsReturn;
  };
  using C = Trov::CapturedInput;
  const std::vector<Case> cases = {
      {"Escape first: nothing bound", L"GAS", C::DEVICE_NOTHING, C::KIND_NOTHING, 0, false, {200}, true},
      {"a key joins the old one", L"GAS", C::DEVICE_KEYBOARD, C::KIND_KEY, 17, true, {200, 17}, true},
      {"the same key twice stays once", L"GAS", C::DEVICE_KEYBOARD, C::KIND_KEY, 200, true, {200}, true},
      {"Return for the throttle", L"GAS", C::DEVICE_KEYBOARD, C::KIND_KEY, 28, true, {200, 28}, false},
      {"Return for continue itself", L"WEITER", C::DEVICE_KEYBOARD, C::KIND_KEY, 28, true, {28}, true},
      {"a mouse button", L"BREMSE", C::DEVICE_MOUSE, C::KIND_BUTTON, Trov::MOUSE_BUTTON_RIGHT, true, {}, true},
  };
  for (const Case& c : cases) {
    loadInputs();
    Trov::CapturedInput captured;
    captured.device = c.device;
    captured.kind = c.kind;
    // The code goes into the field its kind names and the other one stays 0, as only one input is
    // captured at a time.
    captured.key = c.kind == C::KIND_KEY ? c.code : 0;
    captured.button = c.kind == C::KIND_BUTTON ? c.code : 0;
    Trov::Input* bound = input(c.action);
    ASSERT_NE(bound, nullptr) << c.what;
    // The return value tells that an input was captured, not that the list grew: key 200 captured
    // for GAS, which already has it, returns true and leaves {200}.
    EXPECT_EQ(controls::finishCapture(m_inputs, *bound, captured), c.added) << c.what;
    EXPECT_EQ(bound->getKeys(), c.actionKeys) << c.what;
    // Read after the capture has finished, because that is what may take Return (28) away. GAS
    // capturing 28 leaves WEITER without it; WEITER capturing 28 itself keeps it, once.
    const std::vector<unsigned char>& next = input(L"WEITER")->getKeys();
    EXPECT_EQ(std::find(next.begin(), next.end(), 28) != next.end(), c.continueKeepsReturn) << c.what;
    const std::vector<unsigned char>& back = input(L"ZURUECK")->getKeys();
    // The inputs start with 14 alone on ZURUECK, so the key found here was put there by
    // finishCapture, and that holds even for the case in which nothing was captured.
    EXPECT_NE(std::find(back.begin(), back.end(), controls::kEndCaptureKey), back.end()) << c.what;
    EXPECT_NE(std::find(back.begin(), back.end(), 14), back.end()) << c.what << ": Backspace stays";
    // BREMSE starts without bindings, so the captured button must be the only one it has.
    if (c.device == C::DEVICE_MOUSE) {
      EXPECT_EQ(bound->getMouseButtons(), std::vector<Trov::TrovMouseButton>{Trov::MOUSE_BUTTON_RIGHT});
    }
  }
}

// Two lookups share the button ids: one names the input a button binds, the other names it only if
// the player may clear it. For S_Pausebutton the first gives PAUSE and the second null, so pause
// can gain keys but not lose them all from this screen.
TEST(ControlsActions, EveryActionButtonBindsItsInputAndOnlyPauseCannotBeCleared) {
  struct Case {
    const wchar_t* button;
    const wchar_t* input;
    bool clearable;
  };
  const Case cases[] = {
      {L"S_Gasbutton", L"GAS", true},
      {L"S_Bremsebutton", L"BREMSE", true},
      {L"S_Linksbutton", L"LINKS", true},
      {L"S_Rechtsbutton", L"RECHTS", true},
      {L"S_Boostbutton", L"BOOST", true},
      {L"S_Handbremsebutton", L"HANDBREMSE", true},
      {L"S_GangRaufbutton", L"GANG_HOCH", true},
      {L"S_GangRunterbutton", L"GANG_RUNTER", true},
      {L"S_Weiterbutton", L"WEITER", true},
      {L"S_Zurueckbutton", L"ZURUECK", true},
      {L"S_Pausebutton", L"PAUSE", false},
      {L"S_Zuruecksetzenbutton", L"AUFSTELLEN", true},
  };
  for (const Case& c : cases) {
    // Has to stop the test on null, because the next line builds a string from the pointer.
    ASSERT_NE(controls::inputOfButton(c.button), nullptr) << controlsNarrow(c.button);
    EXPECT_EQ(std::wstring(controls::inputOfButton(c.button)), c.input);
    const wchar_t* cleared = controls::clearableInputOfButton(c.button);
    EXPECT_EQ(cleared != nullptr, c.clearable) << controlsNarrow(c.button);
  }
  // The ids are compared exactly, case included: S_ZurueckButton differs from the action button
  // S_Zurueckbutton in one capital letter and must not be taken for it.
  for (const wchar_t* other : {L"", L"S_ZurueckButton", L"s_gasbutton", L"H_SteuerungButton"}) {
    EXPECT_EQ(controls::inputOfButton(other), nullptr) << controlsNarrow(other);
    EXPECT_EQ(controls::clearableInputOfButton(other), nullptr) << controlsNarrow(other);
  }
}

// Finite values pass through unless they are too low: 1.5 and 0.2 stay, 0 and -2 are raised to the
// minimum. NaN and infinity keep the current 1.3 instead. NaN needs its own test in the code,
// since every ordered comparison with it is false and a plain floor could let it through; the
// check here would fail then, as NaN equals nothing.
TEST(ControlsSettings, TheMouseSpeedNeverStopsThePointer) {
  const float current = 1.3f;
  const struct {
    float value;
    float speed;
  } cases[] = {{1.5f, 1.5f},   {0.2f, 0.2f},       {0.0f, controls::kMinMouseSpeed}, {-2.0f, controls::kMinMouseSpeed},
               {NAN, current}, {INFINITY, current}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(controls::mouseSpeedFor(c.value, current), c.speed) << c.value;
}

// The demo's controls and capture screens as the game loads them.
class ControlsDemoScreens : public guitest::GUITest {
 protected:
  // The texts are loaded before any screen, so the text ids that a screen names can be found while
  // it loads. The screens themselves are left to the test.
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Steuerung.lng"));
  }
  // The menu manager is shared by the whole process, so menus left in it would still be there for
  // the next test. They go before the base fixture's teardown.
  void TearDown() override {
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }
  testsupport::CwdGuard m_cwd;
};

// Loads the screens in dependency order, then checks the windows that the code finds by id, and
// last the menu links between the main menu, the controls and the capture screen.
TEST_F(ControlsDemoScreens, EveryActionHasANamedButtonAndTheMenusLeadThereAndBack) {
  for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui"})
    ASSERT_TRUE(gui().loadFile(file)) << controlsNarrow(file);
  // Taken after the templates and the main menu have loaded, so that only what Steuerung.gui
  // reports counts against it.
  const std::string before = reports();
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Steuerung.gui"));
  EXPECT_EQ(reports().substr(before.size()), "") << "every texture, font, style and text id is found";

  // Walks the same action table that the lookups use, so an action added there without a button on
  // the screen fails here.
  for (std::size_t i = 0; i < controls::kActionCount; ++i) {
    const controls::Action& action = controls::actions()[i];
    auto* button = dynamic_cast<Trov::GUIButton*>(gui().findWindow(action.button));
    ASSERT_NE(button, nullptr) << controlsNarrow(action.button);
    EXPECT_FALSE(button->getLabel()->getTextId().empty()) << controlsNarrow(action.button);
    // An id alone is not enough: the language file must also hold a text for it.
    EXPECT_FALSE(texts.getText(button->getLabel()->getTextId()).empty()) << controlsNarrow(action.button);
  }
  for (const wchar_t* slider : {GameIds::kDeadZoneSlider, GameIds::kMouseSpeedSlider}) {
    auto* found = dynamic_cast<Trov::GUISlider*>(gui().findWindow(slider));
    ASSERT_NE(found, nullptr) << controlsNarrow(slider);
    EXPECT_NE(found->getLabel(), nullptr) << controlsNarrow(slider) << " shows its value";
  }
  // The action label must be a real label, while for the input's window it is enough that it
  // exists.
  EXPECT_NE(dynamic_cast<Trov::GUILabel*>(gui().findWindow(GameIds::kCaptureActionLabel)), nullptr);
  EXPECT_NE(gui().findWindow(GameIds::kCaptureInputLabel), nullptr);
  for (const wchar_t* text :
       {GameIds::kMouseButtonsText, GameIds::kMouseAxesText, GameIds::kDeadZoneText, GameIds::kMouseSpeedText})
    EXPECT_NE(texts.getTextObject(text), nullptr) << controlsNarrow(text);
  // The dead zone's range stays below 1, which the input manager refuses.
  auto* deadZone = dynamic_cast<Trov::GUISlider*>(gui().findWindow(GameIds::kDeadZoneSlider));
  // Asks for far more than the range allows; the slider has to hold the value below 1 by itself.
  deadZone->setValue(5.0f);
  EXPECT_LT(deadZone->getValue(), 1.0f);

  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  // The shared manager may hold menus from elsewhere, and the lookups below should find those of
  // the two files only.
  menus->clear();
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Steuerung.mnu"));
  // Links name their destination, and the main menu and the controls lead to each other, so they
  // are resolved once both files are in.
  menus->resolveLinks();
  Trov::GUIMenu* controlsMenu = menus->findMenu(GameIds::kControlsMenu);
  Trov::GUIMenu* captureMenu = menus->findMenu(GameIds::kCaptureMenu);
  ASSERT_NE(controlsMenu, nullptr);
  ASSERT_NE(captureMenu, nullptr);
  EXPECT_FALSE(controlsMenu->getWindows().empty());
  EXPECT_FALSE(captureMenu->getWindows().empty());
  // Escape on the capture screen is the capture's own: no link takes it.
  EXPECT_TRUE(captureMenu->getLinks().empty());
  bool fromMain = false, backToMain = false;
  // A link counts only if the window it is clicked on exists among the loaded screens; a link to
  // the right menu from a missing button would leave the player no way in.
  for (const Trov::GUIMenuLink* link : menus->findMenu(GameIds::kMainMenu)->getLinks())
    fromMain = fromMain ||
               (link->getDestination() == controlsMenu && gui().findWindow(link->getClickWindowUserId()) != nullptr);
  // The name shows where the link is meant to lead, and the pointer shows that resolving found
  // that menu.
  for (const Trov::GUIMenuLink* link : controlsMenu->getLinks())
    backToMain = backToMain || (link->getDestinationName() == GameIds::kMainMenu && link->getDestination() != nullptr);
  EXPECT_TRUE(fromMain) << "a main menu button leads to the controls";
  EXPECT_TRUE(backToMain);
}

}  // namespace
