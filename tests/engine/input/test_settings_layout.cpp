// The input settings block, keyboard layouts and the named-input owner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/input/DInputInitParams.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "input_fixture.h"
#include "tests/support/XmlText.h"

namespace {

using inputtest::InputFixture;
using Trov::DInputInitParams;
using Trov::XMLNode;

using testsupport::parse;

// Joins the attributes in the order the node holds them, each as NAME=value; so that one string
// comparison checks names, values and order together.
std::wstring attributes(const XMLNode& node) {
  std::wstring out;
  for (const Trov::XMLAttribute* a : node.getAttributes()) out += a->getName() + L"=" + a->getValue() + L";";
  return out;
}

// ---------------------------------------------------------------- DInputInitParams

TEST(DInputInitParams, LoadReadsWhatIsPresent) {
  struct Case {
    const wchar_t* text;
    float sensitivity;
    int swap;
    bool bufferedKeyboard;
    int keyboardRate;
    unsigned delay;
    unsigned interval;
  };
  // The first row pins the defaults. A single number in KEY_REPEAT_RATE serves as both delay and
  // interval, so "300" gives 300 and 300, and extra blanks around two numbers don't matter. An
  // empty rate or a sensitivity of "nan" leaves the default standing, here 500, 200 and 1.0.
  const Case cases[] = {
      {L"<DINPUTINITPARAMS/>", 1.0f, -1, false, 20, 500, 200},
      {L"<DINPUTINITPARAMS MOUSE_SENSITIVITY=\"0.5\" SWAP_MOUSE=\"1\" BUFFERED_KEYBOARD=\"1\""
       L" MAX_POLL_RATE_KEYBOARD=\"10\" KEY_REPEAT_RATE=\"400 50\"/>",
       0.5f, 1, true, 10, 400, 50},
      {L"<DINPUTINITPARAMS KEY_REPEAT_RATE=\"300\"/>", 1.0f, -1, false, 20, 300, 300},
      {L"<DINPUTINITPARAMS KEY_REPEAT_RATE=\"  250   75  \"/>", 1.0f, -1, false, 20, 250, 75},
      {L"<DINPUTINITPARAMS KEY_REPEAT_RATE=\"\" MOUSE_SENSITIVITY=\"nan\"/>", 1.0f, -1, false, 20, 500, 200},
  };
  for (const Case& c : cases) {
    // A fresh block for each row, because load leaves absent attributes alone and values from the
    // row before would show through.
    DInputInitParams params;
    EXPECT_TRUE(params.load(parse(c.text)));
    EXPECT_FLOAT_EQ(params.sensitivity, c.sensitivity);
    EXPECT_EQ(params.swapMouse, c.swap);
    EXPECT_EQ(params.bufferedKeyboard, c.bufferedKeyboard);
    EXPECT_FALSE(params.bufferedMouse);
    EXPECT_EQ(params.keyboardPollRate, c.keyboardRate);
    EXPECT_EQ(params.mousePollRate, 20);
    EXPECT_EQ(params.repeatDelay, c.delay);
    EXPECT_EQ(params.repeatInterval, c.interval);
  }
}

// With no interface started, save has only the block's own values to write. The root is called D
// here, so load must not depend on the element's name.
TEST(DInputInitParams, SaveBeforeInitWritesTheBlockItself) {
  DInputInitParams params;
  params.load(parse(L"<D SWAP_MOUSE=\"1\" MOUSE_SENSITIVITY=\"2\" KEY_REPEAT_RATE=\"450 60\"/>"));
  XMLNode node(L"DINPUTINITPARAMS");
  EXPECT_TRUE(params.save(node));
  EXPECT_EQ(attributes(node),
            L"MOUSE_SENSITIVITY=2;SWAP_MOUSE=1;BUFFERED_KEYBOARD=0;BUFFERED_MOUSE=0;"
            L"MAX_POLL_RATE_KEYBOARD=20;MAX_POLL_RATE_MOUSE=20;KEY_REPEAT_RATE=450 60;");
}

TEST_F(InputFixture, SaveWritesTheLiveSettingsOfTheInterface) {
  params.bufferedKeyboard = true;
  params.swapMouse = -1;
  ASSERT_TRUE(start());
  input->setMouseSensitivity(1.5f);
  input->setSwapMouse(1);
  // Only the interval changes, so the saved pair mixes the untouched delay with the new value:
  // "500 70".
  input->getDeviceStates().repeatInterval = 70;
  params.sensitivity = 9.0f;  // the block's own value is not what is saved
  XMLNode node(L"DINPUTINITPARAMS");
  EXPECT_TRUE(params.save(node));
  EXPECT_EQ(attributes(node),
            L"MOUSE_SENSITIVITY=1.5;SWAP_MOUSE=1;BUFFERED_KEYBOARD=1;BUFFERED_MOUSE=0;"
            L"MAX_POLL_RATE_KEYBOARD=10;MAX_POLL_RATE_MOUSE=10;KEY_REPEAT_RATE=500 70;");
  EXPECT_EQ(params.repeatInterval, 70u);  // copied into the block first
  DInputInitParams reread;
  reread.load(node);
  EXPECT_FLOAT_EQ(reread.sensitivity, 1.5f);
  EXPECT_EQ(reread.repeatInterval, 70u);
}

// Stands in for a window with just a handle and a size. The handle is an arbitrary non-null number
// that is only compared, and half of 640 by 480 is the centre expected below.
struct FakeWindow {
  HWND getHWND() const { return reinterpret_cast<HWND>(0x1234); }
  int getWidth() const { return 640; }
  int getHeight() const { return 480; }
};

TEST_F(InputFixture, WindowGivesHandleAndCentre) {
  FakeWindow window;
  params.setWindow(&window);
  EXPECT_EQ(params.getWindow(), &window);
  EXPECT_EQ(params.getWindowHandle(), reinterpret_cast<HWND>(0x1234));
  Trov::DirectInputInterface early;
  early.centerMouse();  // before init: nothing
  EXPECT_EQ(early.getMouseState().x, 0.0f);
  ASSERT_TRUE(start());
  // The centre is 640 / 2 = 320 and 480 / 2 = 240; the relative position is 320 / 640 = 0.5.
  input->centerMouse();
  EXPECT_EQ(mouse().x, 320.0f);
  EXPECT_EQ(mouse().freeY, 240.0f);
  EXPECT_EQ(mouse().relX, 0.5f);
}

// ---------------------------------------------------------------- layouts

TEST(TastaturLayout, CharactersFollowShiftAndAltGr) {
  Trov::TastaturLayout layout;
  // The characters are given in the order plain, with Shift, with AltGr; 0 means the key has none
  // at that level.
  layout.setCharacters(DIK_0, L'0', L'=', L'}');
  layout.setCharacters(DIK_Q, L'q', L'Q', 0);
  Trov::KeyState keys;
  bool consoleOpen = true;  // the layout reads keys even with the console open
  keys.setConsoleFlag(&consoleOpen);
  struct Case {
    unsigned char key;
    std::vector<unsigned char> held;
    bool withKeys;
    wchar_t expected;  // 0: no character
  };
  // Without a key state the plain character comes back even if AltGr is in the held list. Shift
  // wins over AltGr when both are down, giving '=' and not '}'. A level without a character fails
  // and does not fall back to the plain one, as Q with AltGr shows; W was never set up, so it
  // fails too.
  const Case cases[] = {{DIK_0, {}, false, L'0'},          {DIK_0, {DIK_RMENU}, false, L'0'},
                        {DIK_0, {}, true, L'0'},           {DIK_0, {DIK_RMENU}, true, L'}'},
                        {DIK_0, {DIK_LSHIFT}, true, L'='}, {DIK_0, {DIK_RSHIFT, DIK_RMENU}, true, L'='},
                        {DIK_Q, {DIK_RMENU}, true, 0},     {DIK_W, {}, true, 0}};
  for (const Case& c : cases) {
    std::memset(keys.keys, 0, sizeof(keys.keys));
    // DirectInput marks a pressed key by the high bit of its byte, hence 0x80.
    for (unsigned char k : c.held) keys.keys[k] = 0x80;
    // The '#' is a marker: a failed lookup must return false and leave the output as it was.
    wchar_t out = L'#';
    bool ok = layout.getCharacter(c.key, out, c.withKeys ? &keys : nullptr);
    EXPECT_EQ(ok, c.expected != 0);
    EXPECT_EQ(out, c.expected != 0 ? c.expected : L'#');
  }
}

TEST(TastaturLayout, NamesTypesAndLookups) {
  Trov::TastaturLayout layout;
  EXPECT_EQ(layout.getKeyType(DIK_A), Trov::KT_REST);
  layout.setKeyType(DIK_BACK, Trov::KT_BACKSPACE);
  EXPECT_EQ(layout.getKeyType(DIK_BACK), Trov::KT_BACKSPACE);
  layout.setKeyString(DIK_RETURN, L"Enter");
  layout.setKeyString(DIK_NUMPADENTER, L"Enter");
  unsigned char key = 7;
  EXPECT_TRUE(layout.findKey(L"Enter", key));
  EXPECT_EQ(key, DIK_RETURN);  // the lower code
  // Reset to 7 so that the failed, case-sensitive search can be seen to leave the output alone.
  key = 7;
  EXPECT_FALSE(layout.findKey(L"enter", key));
  EXPECT_EQ(key, 7);
  EXPECT_EQ(layout.getKeyName(DIK_NUMPADENTER), L"Enter");
  layout.setJoystickButtonName(2, L"Knopf 3");
  layout.setMouseButtonName(99, L"ignored");
  EXPECT_EQ(layout.getMouseButtonName(99), L"");
  struct Case {
    int controller;
    bool number;
    const wchar_t* expected;
  };
  // Button index 2 carries the name set above. A controller number of -1 or 5 appears in the text
  // even with the flag false; controller 0 is tried with the flag true.
  const Case cases[] = {{-1, false, L"Joy -1 Knopf 3"}, {5, false, L"Joy 5 Knopf 3"}, {0, true, L"Joy 0 Knopf 3"}};
  for (const Case& c : cases) EXPECT_EQ(layout.formatJoystickButton(c.controller, 2, c.number), c.expected);
}

// Keeps each signal's old and new layout in order of arrival, so a test can check both how often
// the signal fired and with what.
class LayoutListener : public sigslot::has_slots<> {
 public:
  void changed(Trov::TastaturLayout* before, Trov::TastaturLayout* after) { log.emplace_back(before, after); }
  std::vector<std::pair<Trov::TastaturLayout*, Trov::TastaturLayout*>> log;
};

// Adding the first layout makes it current and signals a change from null; adding the second
// changes nothing. Selecting the second signals once more, and the refused stranger stays silent,
// which makes two entries. They are counted before clear, so anything it might signal is not
// covered.
TEST(TastaturLayoutManager, FirstLayoutBecomesCurrent) {
  Trov::TastaturLayoutManager manager;
  EXPECT_EQ(manager.getCurrentLayout(), nullptr);
  LayoutListener listener;
  manager.layoutChangedSignal.connect(&listener, &LayoutListener::changed);
  auto* first = new Trov::TastaturLayout;
  auto* second = new Trov::TastaturLayout;
  manager.addLayout(first);
  manager.addLayout(second);
  EXPECT_EQ(manager.getCurrentLayout(), first);
  EXPECT_EQ(manager.findLayout(second->getName()), second);
  EXPECT_EQ(manager.findLayout(L"no such layout"), nullptr);
  EXPECT_TRUE(manager.setCurrentLayout(second));
  Trov::TastaturLayout stranger;
  EXPECT_FALSE(manager.setCurrentLayout(&stranger));
  ASSERT_EQ(listener.log.size(), 2u);
  // The cast gives the pair the same type as the logged entries; a bare nullptr would be deduced
  // as nullptr_t.
  EXPECT_EQ(listener.log[0], std::make_pair(static_cast<Trov::TastaturLayout*>(nullptr), first));
  EXPECT_EQ(listener.log[1], std::make_pair(first, second));
  manager.clear();
  EXPECT_EQ(manager.getCurrentLayout(), nullptr);
  EXPECT_TRUE(manager.getLayouts().empty());
  EXPECT_NE(Trov::TastaturLayoutManager::getInstance(), nullptr);
}

// The instance is shared by the whole process, so this holds only while no other test adds inputs
// to it; tests that need inputs should create their own manager.
TEST(Inputmanager, SingletonStartsEmpty) {
  Trov::Inputmanager* manager = Trov::Inputmanager::getInstance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager, Trov::Inputmanager::getInstance());
  EXPECT_TRUE(manager->getInputs().empty());
  EXPECT_EQ(manager->findInput(L"GAS"), nullptr);
}

}  // namespace
