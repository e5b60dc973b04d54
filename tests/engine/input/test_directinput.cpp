// DirectInputInterface: init, keyboard, mouse, controllers and captures, all
// driven by the scripted source and a hand-driven clock.
#include <algorithm>
#include <cmath>

#include "input_fixture.h"

namespace {

using inputtest::InputFixture;
using inputtest::Log;
using Trov::CapturedInput;
using Trov::DirectInputInterface;
using Trov::TrovAchse;

// ---------------------------------------------------------------- init

class DirectInputInit : public InputFixture {};

// Every arranged fault has to make start() return false. The successful start at the end shows
// that the failures came from those faults and not from the fixture's own setup.
TEST_F(DirectInputInit, FailsWithoutParametersOrWhenDirectInputFails) {
  DirectInputInterface bare;
  EXPECT_FALSE(bare.init(nullptr));

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing; they
    // reach the scripted source through their argument.
    void (*arrange)(dinput8::ScriptedInput&);
  };
  const Case cases[] = {
      {"DirectInput8Create", [](dinput8::ScriptedInput& s) { s.failDirectInputCreation(true); }},
      {"keyboard", [](dinput8::ScriptedInput& s) { s.failDeviceCreation(GUID_SysKeyboard, true); }},
      {"mouse", [](dinput8::ScriptedInput& s) { s.failDeviceCreation(GUID_SysMouse, true); }},
  };
  for (const Case& c : cases) {
    // Clears the fault of the previous round. Without this the mouse case would already fail in
    // DirectInput8Create and prove nothing about the mouse.
    scripted().reset();
    c.arrange(scripted());
    EXPECT_FALSE(start()) << c.what;
  }
  // The mouse fault of the last round is still set at this point, so it has to go before the start
  // that should succeed.
  scripted().reset();
  EXPECT_TRUE(start());
  EXPECT_NE(input->getKeyboardDevice(), nullptr);
  EXPECT_NE(input->getMouseDevice(), nullptr);
  // The mouse tests further down count on this width: their centre is x = 400 and their right edge
  // x = 800.
  EXPECT_EQ(input->getDisplayWidth(), 800u);
}

// A refused buffer is not an init failure. The start succeeds, both devices fall back to whole
// readings, and a key press still arrives through that path.
TEST_F(DirectInputInit, ARefusedBufferReadsTheDeviceWhole) {
  params.bufferedKeyboard = true;
  params.bufferedMouse = true;
  scripted().refuseBufferSize(true);
  ASSERT_TRUE(start());
  // The fallback is written back into the caller's parameters, so after init the flags tell the
  // mode really in use and not the one asked for.
  EXPECT_FALSE(params.bufferedKeyboard);
  EXPECT_FALSE(params.bufferedMouse);
  scripted().keyDown(DIK_A);
  poll();
  EXPECT_TRUE(keys().isKeyDown(DIK_A));
}

// Turns every settings signal into one line of text, so a single comparison checks values and
// order together. std::to_string prints a bool as 0 or 1 and a float with six decimals, hence
// "swap 1" and "sensitivity 2.500000".
class SettingsListener : public sigslot::has_slots<> {
 public:
  void swap(const bool& on) { log.push_back("swap " + std::to_string(on)); }
  void repeat(const unsigned long& delay, const unsigned long& interval) {
    log.push_back("repeat " + std::to_string(delay) + " " + std::to_string(interval));
  }
  void keyboardRate(const unsigned long& ms) { log.push_back("keyboard " + std::to_string(ms)); }
  void mouseRate(const unsigned long& ms) { log.push_back("mouse " + std::to_string(ms)); }
  void sensitivity(const float& value) { log.push_back("sensitivity " + std::to_string(value)); }
  Log log;
};

TEST_F(DirectInputInit, CopiesTheSettingsAndAnnouncesThem) {
  // Only the sign of the swap setting is kept: 5 is stored and announced as 1, and the -3 set
  // further down is stored as -1.
  params.swapMouse = 5;
  params.repeatDelay = 300;
  params.repeatInterval = 40;
  params.keyboardPollRate = -7;  // no limit rather than "never"
  params.mousePollRate = 15;
  params.sensitivity = 2.5f;
  // The test needs its own interface because the listener must be connected before init runs; the
  // signals are sent during that call and a later connection would miss them.
  DirectInputInterface interface;
  Trov::DeviceStates& states = interface.getDeviceStates();
  // Declared after the interface, so it is destroyed first and its has_slots base can disconnect
  // from signals that still exist.
  SettingsListener listener;
  states.swapChangedSignal.connect(&listener, &SettingsListener::swap);
  states.keyRepeatChangedSignal.connect(&listener, &SettingsListener::repeat);
  states.keyboardPollRateChangedSignal.connect(&listener, &SettingsListener::keyboardRate);
  states.mousePollRateChangedSignal.connect(&listener, &SettingsListener::mouseRate);
  states.sensitivityChangedSignal.connect(&listener, &SettingsListener::sensitivity);
  ASSERT_TRUE(interface.init(params));
  // The order is part of the check: swap, key repeat, keyboard rate, mouse rate, sensitivity. The
  // rate of -7 arrives as 0.
  EXPECT_EQ(listener.log, (Log{"swap 1", "repeat 300 40", "keyboard 0", "mouse 15", "sensitivity 2.500000"}));
  EXPECT_EQ(states.swapMouse, 1);
  EXPECT_FLOAT_EQ(states.mouseFactor, 2.5f);
  // init also records the interface in the parameters as their owner, which needs the caller's
  // object itself and not a copy of it.
  EXPECT_EQ(params.getOwner(), &interface);
  interface.setSwapMouse(-3);
  EXPECT_EQ(states.swapMouse, -1);
  EXPECT_FALSE(interface.isMouseSwapped());  // the system setting: not swapped
}

// ---------------------------------------------------------------- keyboard

class KeyboardModes : public InputFixture, public ::testing::WithParamInterface<bool> {};

// Follows one key through press, hold and release. Both modes must send the same signals; they may
// differ only in the time stored for the press.
TEST_P(KeyboardModes, KeyDownAndUpReachTheSignals) {
  params.bufferedKeyboard = GetParam();
  ASSERT_TRUE(start());
  scripted().keyDown(DIK_A);
  // Taken after the key event and before the poll. The clock moves only when the test drives it,
  // so this is exactly the time stamp of the event.
  const DWORD event = GetTickCount();
  poll();
  // A fresh press sends four signals within one poll, in this order. The number is the key code,
  // 30 for DIK_A.
  EXPECT_EQ(recorder.take(), (Log{"typed 30", "pressed 30", "repeat 30", "held 30"}));
  EXPECT_TRUE(keys().isKeyDown(DIK_A));
  EXPECT_EQ(keys().justPressed[DIK_A], 1);
  // Buffered: the event's time stamp; read whole: the time of the poll.
  EXPECT_EQ(keys().pressTimes[DIK_A], GetParam() ? event : GetTickCount());
  poll();
  // From the second poll on only "held" is left, and justPressed falls back to 0, so the flag
  // marks a press for a single poll.
  EXPECT_EQ(recorder.take(), (Log{"held 30"}));
  EXPECT_EQ(keys().justPressed[DIK_A], 0);
  scripted().keyDown(DIK_RCONTROL);
  scripted().keyUp(DIK_A);
  poll();
  // One key goes down and another goes up before the same poll. Counting the entries (157 is
  // DIK_RCONTROL) leaves the order of the two keys open, so the check fits both modes.
  Log log = recorder.take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "released 30"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "pressed 157"), 1);
  EXPECT_FALSE(keys().isKeyDown(DIK_A));
  EXPECT_TRUE(keys().isKeyDown(DIK_RCONTROL));
}

// Checks the repeat times with a 500 ms delay and a 200 ms interval, then checks that a new press
// does not inherit the shorter interval.
TEST_P(KeyboardModes, HeldKeyRepeatsAfterTheDelayThenEveryInterval) {
  params.bufferedKeyboard = GetParam();
  ASSERT_TRUE(start());
  scripted().keyDown(DIK_UP);
  poll();
  // Measured after the poll, while a buffered press carries the time of its event. A gap smaller
  // than one 50 ms step vanishes in the grid of polls, so one list of times serves both modes.
  const DWORD pressed = GetTickCount();
  recorder.take();
  std::vector<DWORD> repeats;
  for (int step = 0; step < 20; ++step) {  // 50 ms polls up to one second
    poll(50);
    Log log = recorder.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "held 200"), 1);
    const auto count = std::count(log.begin(), log.end(), "repeat 200");
    // Each repeat comes with a typed signal, so text input repeats together with the key. "held"
    // comes once in every poll, whether or not a repeat is due.
    EXPECT_EQ(std::count(log.begin(), log.end(), "typed 200"), count);
    if (count > 0) repeats.push_back(GetTickCount() - pressed);
  }
  // 500 is the delay, then 200 is added each time. The next repeat would be due at 1100 ms, after
  // the loop has ended at 1000 ms.
  EXPECT_EQ(repeats, (std::vector<DWORD>{500, 700, 900}));
  EXPECT_EQ(keys().repeating[DIK_UP], 1);
  // A new press starts with the full delay again.
  scripted().keyUp(DIK_UP);
  // The release needs a poll of its own. A device read whole shows only its present state, so an
  // up and a down between two readings would look like a key held throughout.
  poll();
  scripted().keyDown(DIK_UP);
  poll();
  EXPECT_EQ(keys().repeating[DIK_UP], 0);
  recorder.take();
  // The waiting time is worked out from the stored press time, which differs between the modes.
  // The poll lands 490 ms after the press in both, and the 10 ms that follow reach the delay of
  // 500 exactly.
  poll(static_cast<int>(keys().pressTimes[DIK_UP] + 490 - GetTickCount()));
  EXPECT_EQ(recorder.take("repeat"), Log{});
  poll(10);
  EXPECT_EQ(recorder.take("repeat"), (Log{"repeat 200"}));
}

// While the console is open the key state is still tracked in full, but of the signals only
// "typed" goes out, and the plain isKeyDown query answers false.
TEST_P(KeyboardModes, OpenConsoleMutesAllButTheTypedSignal) {
  params.bufferedKeyboard = GetParam();
  ASSERT_TRUE(start());
  DirectInputInterface::WindowMessageSignal windowMessages;
  DirectInputInterface::ConsoleSignal consoleToggled;
  input->connectEngineSignals(windowMessages, consoleToggled, false);
  input->connectEngineSignals(windowMessages, consoleToggled, false);  // no second connection
  // The signal calls its slots directly, so the interface knows the console is open as soon as
  // this line returns, without a poll.
  consoleToggled(true);
  EXPECT_TRUE(input->isConsoleOpen());

  scripted().keyDown(DIK_W);
  const DWORD event = GetTickCount();
  poll();
  EXPECT_EQ(recorder.take(), (Log{"typed 17"}));
  EXPECT_FALSE(keys().isKeyDown(DIK_W));
  // With true as second argument the query ignores the console and reports the tracked state; the
  // plain query above hides it.
  EXPECT_TRUE(keys().isKeyDown(DIK_W, true));
  EXPECT_EQ(keys().pressTimes[DIK_W], GetParam() ? event : GetTickCount());
  EXPECT_EQ(keys().justPressed[DIK_W], 1);
  // 500 ms bring the key to its repeat delay. The repeat is counted as usual, as the flag below
  // shows, but is passed on only as typed text.
  poll(500);
  EXPECT_EQ(recorder.take(), (Log{"typed 17"}));  // the repeat, typed only
  EXPECT_EQ(keys().repeating[DIK_W], 1);
  scripted().keyUp(DIK_W);
  poll();
  // The release is muted as well, so after the console closes no "released" turns up late.
  EXPECT_EQ(recorder.take(), Log{});

  consoleToggled(false);
  scripted().keyDown(DIK_W);
  poll();
  EXPECT_EQ(recorder.take(), (Log{"typed 17", "pressed 17", "repeat 17", "held 17"}));
  EXPECT_TRUE(keys().isKeyDown(DIK_W));
}

// Runs every KeyboardModes test twice, once reading the device whole and once from the event
// buffer.
INSTANTIATE_TEST_SUITE_P(ImmediateAndBuffered, KeyboardModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The suffix becomes part of the test name, where googletest accepts
                           // only letters, digits and underscores.
                           return info.param ? "Buffered" : "Immediate";
                         });

// The console's own key handler opens the console from the typed signal; the
// rest of that key's poll already sees it open.
class ConsoleKey : public sigslot::has_slots<> {
 public:
  // Keeps a reference to the signal and no copy, so the signal has to outlive this object.
  explicit ConsoleKey(DirectInputInterface::ConsoleSignal& toggled) : m_toggled(toggled) {}
  // Runs inside the delivery of the typed signal and sends the console signal from there, so the
  // interface learns of the open console while it is still handling this very key.
  void onKey(Trov::KeyState&, const unsigned char& key) {
    if (key != DIK_GRAVE) return;
    // Flipped before sending, so listeners receive the new state: the first press sends true, the
    // second false.
    m_open = !m_open;
    m_toggled(m_open);
  }

 private:
  DirectInputInterface::ConsoleSignal& m_toggled;
  bool m_open = false;
};

TEST_F(InputFixture, ConsoleToggleKeyIsSeenOnlyByTheConsole) {
  ASSERT_TRUE(start());
  DirectInputInterface::WindowMessageSignal windowMessages;
  DirectInputInterface::ConsoleSignal consoleToggled;
  input->connectEngineSignals(windowMessages, consoleToggled, false);
  ConsoleKey console(consoleToggled);
  keys().typedSignal.connect(&console, &ConsoleKey::onKey);
  scripted().keyDown(DIK_GRAVE);
  poll();
  EXPECT_TRUE(input->isConsoleOpen());
  // Only "typed 41" (DIK_GRAVE) is logged. pressed, repeat and held come later in the same poll
  // and must look at the console state again after typed; a state read once at the start of the
  // poll would let them through.
  EXPECT_EQ(recorder.take(), (Log{"typed 41"}));
}

// The buffer holds both events although the key is up again when the poll comes; a whole reading
// would show no press. There is no "held", and justPressed is back to 0, because both describe the
// state after the last event.
TEST_F(InputFixture, BufferedPressAndReleaseWithinOnePoll) {
  params.bufferedKeyboard = true;
  ASSERT_TRUE(start());
  scripted().keyDown(DIK_SPACE);
  scripted().keyUp(DIK_SPACE);
  poll();
  EXPECT_EQ(recorder.take(), (Log{"typed 57", "pressed 57", "repeat 57", "released 57"}));
  EXPECT_EQ(keys().justPressed[DIK_SPACE], 0);
  EXPECT_FALSE(keys().isKeyDown(DIK_SPACE));
}

// A slow frame: everything typed since the last poll arrives, in order, in
// one poll.
TEST_F(InputFixture, EveryKeyTypedBetweenTwoPollsArrives) {
  params.bufferedKeyboard = true;
  ASSERT_TRUE(start());
  std::vector<BYTE> typed;
  // 25 rounds of six keys with a press and a release each make 300 events, all for a single poll.
  for (int round = 0; round < 25; ++round) {
    for (BYTE k : {DIK_S, DIK_U, DIK_N, DIK_SPACE, DIK_1, DIK_2}) {
      scripted().keyDown(k);
      scripted().keyUp(k);
      typed.push_back(k);
    }
  }
  poll();
  Log expected;
  // Each key must finish its four signals before the next one starts. Handling all presses first
  // and the releases afterwards would give the same entries in the wrong order.
  for (BYTE k : typed) {
    const std::string code = std::to_string(k);
    for (const char* what : {"typed ", "pressed ", "repeat ", "released "}) expected.push_back(what + code);
  }
  EXPECT_EQ(recorder.take(), expected);
}

// After an overflow the events alone leave a wrong picture, so the poll has to bring the key
// states in line with the whole reading, and signal each correction exactly once.
TEST_F(InputFixture, BufferOverflowLosesNoRelease) {
  params.bufferedKeyboard = true;
  ASSERT_TRUE(start());
  const BYTE keyCodes[] = {DIK_1, DIK_2, DIK_3, DIK_4, DIK_5};
  // More changes than the buffer keeps: it has room for eight more after
  // the A's, the last two releases and Q's press are lost.
  for (int i = 0; i < 2044; ++i) {
    scripted().keyDown(DIK_A);
    scripted().keyUp(DIK_A);
  }
  // 2044 pairs fill 4088 places. Five presses and the releases of 1, 2 and 3 take the last eight,
  // which makes 4096; the releases of 4 and 5 find no room.
  for (BYTE k : keyCodes) scripted().keyDown(k);
  for (BYTE k : keyCodes) scripted().keyUp(k);
  scripted().keyDown(DIK_Q);  // lost press, still down
  poll();
  Log log = recorder.take();
  // Keys 1 to 3 were released by their events, 4 and 5 by the comparison with the device. A count
  // of one rules out both a missing and a doubled release.
  for (BYTE k : keyCodes) {
    EXPECT_FALSE(keys().isKeyDown(k)) << int(k);
    EXPECT_EQ(std::count(log.begin(), log.end(), "released " + std::to_string(k)), 1) << int(k);
  }
  EXPECT_TRUE(keys().isKeyDown(DIK_Q));
  EXPECT_EQ(std::count(log.begin(), log.end(), "pressed 16"), 1);
  EXPECT_EQ(keys().justPressed[DIK_Q], 1);
  poll();
  // Q was reported as pressed in the poll before, so now it is simply held. A second "pressed 16"
  // would mean the correction had not been stored.
  EXPECT_EQ(recorder.take(), (Log{"held 16"}));
  EXPECT_FALSE(keys().isKeyDown(DIK_A));
}

// Each device has its own minimum time between readings, here 20 ms for the keyboard and 30 ms for
// the mouse. Changes made in between wait for the next due reading and are not lost.
TEST_F(InputFixture, PollRateGatesKeyboardAndMouse) {
  params.keyboardPollRate = 20;
  params.mousePollRate = 30;
  ASSERT_TRUE(start());
  poll(30);  // both read (the mouse's first read acquires it)
  scripted().keyDown(DIK_S);
  scripted().moveMouse(4, 0);
  // 19 ms after the last keyboard reading nothing is due yet. One millisecond more reaches 20, so
  // a gate opens when the time is equal to the rate.
  poll(19);
  EXPECT_EQ(recorder.take(), Log{});
  poll(1);
  // Taking one kind of entry empties the whole log; otherwise the typed, repeat and held entries
  // of this poll would still be there in the full comparison at the end.
  EXPECT_EQ(recorder.take("pressed"), (Log{"pressed 31"}));
  scripted().moveMouse(6, 0);
  poll(9);  // 29 ms since the last mouse read
  EXPECT_EQ(mouse().deltaX, 0.0f);
  // Exactly 30 ms since the last mouse reading. The movements of 4 and 6 come out together as 10.
  poll(1);
  EXPECT_EQ(mouse().deltaX, 10.0f);  // both movements
  EXPECT_EQ(recorder.take("axis"), (Log{"axis 1", "axis 2"}));
  poll(29);  // keyboard polls, the mouse waits
  EXPECT_EQ(recorder.take(), (Log{"held 31"}));
  // A poll that skips the mouse leaves its last delta standing, so this 10 is the old value and no
  // new movement.
  EXPECT_EQ(mouse().deltaX, 10.0f);
}

TEST_F(InputFixture, LostDeviceIsAcquiredAgainAndReadInTheSamePoll) {
  ASSERT_TRUE(start());
  // The first poll acquires the devices, so there is an acquisition to lose.
  poll();
  scripted().loseAcquisition();
  scripted().keyDown(DIK_D);
  scripted().setMouseButton(0, true);
  // One poll must notice the loss, acquire again and repeat the reading. If it only acquired, the
  // key and the button would show up one poll later.
  poll();
  EXPECT_TRUE(keys().isKeyDown(DIK_D));
  EXPECT_TRUE(mouse().isButtonDown(0));
}

TEST_F(InputFixture, DevicesInTheBackgroundKeepTheirRecordsWithoutDrift) {
  ASSERT_TRUE(start());
  scripted().keyDown(DIK_A);
  poll();
  scripted().moveMouse(5, 0);
  poll();
  EXPECT_EQ(mouse().x, 5.0f);
  recorder.take();
  scripted().setWindowInBackground(true);
  scripted().keyUp(DIK_A);
  scripted().moveMouse(7, 0);
  poll();
  // Two polls without a reading: if the old delta of 5 were applied again, x would go to 10 and
  // then 15. The single "released 30" also shows that the second poll does not release the key
  // again.
  poll();
  EXPECT_EQ(mouse().deltaX, 0.0f);  // the last movement is not applied again
  EXPECT_EQ(mouse().x, 5.0f);
  // A device that cannot be read holds nothing: the key is released at
  // once, not held on while the window is in the background.
  EXPECT_EQ(recorder.take(), (Log{"released 30"}));
  EXPECT_FALSE(keys().isKeyDown(DIK_A));
  scripted().setWindowInBackground(false);
  poll();
  // Back in the foreground, neither the key that went up meanwhile nor the 7 units of movement
  // lead to a signal.
  EXPECT_TRUE(recorder.take().empty());
  EXPECT_FALSE(keys().isKeyDown(DIK_A));
}

// ---------------------------------------------------------------- mouse

TEST_F(InputFixture, MouseMovesWithinTheDisplayAndFreelyBeyond) {
  params.sensitivity = 2.0f;
  ASSERT_TRUE(start());
  poll();  // the first read acquires the mouse: movement before it is not seen
  input->centerMouse();
  EXPECT_EQ(mouse().x, 400.0f);
  EXPECT_EQ(mouse().relY, 0.5f);
  // With sensitivity 2 a movement of -5 counts as -10, so x goes from 400 to 390. Axis codes come
  // in threes of negative, positive and whole axis: a move to the left reports 0 and 2, one to the
  // right 1 and 2.
  scripted().moveMouse(-5, 0);
  poll();
  EXPECT_EQ(mouse().deltaX, -10.0f);
  EXPECT_EQ(mouse().x, 390.0f);
  EXPECT_EQ(recorder.take(), (Log{"axis 0", "axis 2"}));
  scripted().moveMouse(300, 3);
  poll();
  // 390 + 600 = 990 is cut to the display edge of 800, while freeX keeps the full value. relX
  // follows the cut value and stays within 0 to 1.
  EXPECT_EQ(mouse().x, 800.0f);
  EXPECT_EQ(mouse().freeX, 990.0f);
  EXPECT_EQ(mouse().relX, 1.0f);
  EXPECT_EQ(mouse().y, 306.0f);
  EXPECT_EQ(recorder.take(), (Log{"axis 1", "axis 2", "axis 4", "axis 5"}));
  scripted().moveMouse(0, -1000);
  poll();
  EXPECT_EQ(mouse().y, 0.0f);
  EXPECT_EQ(mouse().relY, 0.0f);
  // 306 - 2000 = -1694. The free position goes on below zero although y stops at the edge.
  EXPECT_EQ(mouse().freeY, -1694.0f);
}

TEST_F(InputFixture, WheelSignalsUseWAndValuesUseZ) {
  ASSERT_TRUE(start());
  poll();
  scripted().turnWheel(120);
  poll();
  // The wheel is announced with the W codes (18 to 20), yet its value is found under the Z codes,
  // where 120 reads as 0.12, a thousandth of the wheel delta.
  EXPECT_EQ(recorder.take(), (Log{"axis 19", "axis 20"}));
  EXPECT_EQ(mouse().deltaWheel, 120.0f);
  struct Case {
    TrovAchse code;
    double value;
  };
  // A half axis answers 0 when the movement goes the other way. The W code gives 0 although the
  // signal used it, and a code outside the axes gives 0 as well.
  const Case cases[] = {{Trov::ACHSE_Z_NEG, 0.0}, {Trov::ACHSE_Z_POS, 0.12}, {Trov::ACHSE_Z, 0.12},
                        {Trov::ACHSE_W_POS, 0.0}, {Trov::ACHSE_X, 0.0},      {static_cast<TrovAchse>(99), 0.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(mouse().getAxisValue(c.code), c.value) << c.code;
  scripted().turnWheel(-240);
  poll();
  EXPECT_EQ(recorder.take(), (Log{"axis 18", "axis 20"}));
  EXPECT_DOUBLE_EQ(mouse().getAxisValue(Trov::ACHSE_Z_NEG), -0.24);
}

TEST_F(InputFixture, SwapSettingExchangesTheFirstTwoButtons) {
  struct Case {
    int swap;
    const char* pressed;  // what a press of the physical left button reports
    bool readsZero;       // isButtonDown(0)
    int captured;
  };
  const Case cases[] = {{0, "mouse pressed 0", true, 0},
                        {1, "mouse pressed 1", false, 1},
                        {-1, "mouse pressed 0", true, 0}};  // the system setting here: not swapped
  for (const Case& c : cases) {
    // Starts each round with fresh devices. The setting is copied during init, so it has to be in
    // the parameters before start().
    scripted().reset();
    params.swapMouse = c.swap;
    ASSERT_TRUE(start());
    scripted().setMouseButton(0, true);
    poll();
    // Signals, isButtonDown and captures must all use the exchanged number. If one of them kept
    // the physical one, a captured button would not match the later query for it.
    EXPECT_EQ(recorder.take(), (Log{c.pressed})) << c.swap;
    EXPECT_EQ(mouse().isButtonDown(0), c.readsZero) << c.swap;
    EXPECT_EQ(mouse().isButtonDown(1), !c.readsZero) << c.swap;
    CapturedInput* captured = input->captureAnyInput();
    // The capture returns the record inside the mouse state and no new object, so the caller has
    // nothing to free.
    ASSERT_EQ(captured, &mouse().captured);
    EXPECT_EQ(captured->kind, CapturedInput::KIND_BUTTON);
    EXPECT_EQ(captured->button, c.captured);
    EXPECT_EQ(captured->device, CapturedInput::DEVICE_MOUSE);
    scripted().setMouseButton(0, false);
    poll();
    // Just the release is expected. Its button number depends on the swap setting, so only the
    // number of entries is compared.
    EXPECT_EQ(recorder.take().size(), 1u);
  }
}

TEST_F(InputFixture, BufferedMouseReportsEveryEvent) {
  params.bufferedMouse = true;
  ASSERT_TRUE(start());
  poll();  // the first read acquires the mouse
  scripted().moveMouse(3, -2);
  scripted().setMouseButton(1, true);
  scripted().setMouseButton(1, false);
  scripted().turnWheel(-120);
  poll();
  // The events keep their order, and a press and release within one poll are both reported. The
  // movement gives 1 and 2 for x = 3, then 3 and 5 for y = -2; the wheel turned back gives 18 and
  // 20.
  EXPECT_EQ(recorder.take(),
            (Log{"axis 1", "axis 2", "axis 3", "axis 5", "mouse pressed 1", "mouse released 1", "axis 18", "axis 20"}));
  // After the events the deltas come from the whole reading.
  EXPECT_EQ(mouse().deltaX, 3.0f);
  EXPECT_EQ(mouse().deltaY, -2.0f);
  EXPECT_EQ(mouse().deltaWheel, -120.0f);
  EXPECT_FALSE(mouse().isButtonDown(1));
  poll();
  EXPECT_EQ(recorder.take(), Log{});
}

// ---------------------------------------------------------------- controllers

TEST_F(InputFixture, ControllersSignalButtonsAndAxes) {
  int pad = scripted().addController(L"Pad", true, 6, 16);
  scripted().addController(L"Unplugged Pad", false);
  ASSERT_TRUE(start());
  // A controller that is not attached still gets its place in the list, so an index found by name
  // stays valid for it. Names are compared with case, and -1 means not found.
  ASSERT_EQ(input->getJoysticks().size(), 2u);
  EXPECT_EQ(input->findJoystick(L"Unplugged Pad"), 1);
  EXPECT_EQ(input->findJoystick(L"pad"), -1);
  Trov::JoystickState& joystick = input->getJoysticks()[0];
  Trov::JoystickState& unplugged = input->getJoysticks()[1];
  EXPECT_TRUE(joystick.attached);
  EXPECT_FALSE(unplugged.attached);

  scripted().setControllerButton(pad, 3, true);
  scripted().setControllerAxis(pad, 0, -0.5);
  scripted().setControllerAxis(pad, 5, 1.0);
  // Controllers are read by this call of their own and not through poll(). Axis 0 at -0.5 reports
  // codes 0 and 2, axis 5 at 1.0 reports 16 and 17.
  input->updateJoysticks();
  EXPECT_EQ(recorder.take(),
            (Log{"joy0 pressed 3", "joy0 held 3", "joy0 axis 0", "joy0 axis 2", "joy0 axis 16", "joy0 axis 17"}));
  EXPECT_TRUE(joystick.isButtonDown(3));
  EXPECT_DOUBLE_EQ(joystick.getAxisValue(Trov::ACHSE_X), -0.5);
  EXPECT_DOUBLE_EQ(joystick.getAxisValue(Trov::ACHSE_X_POS), 0.0);
  EXPECT_DOUBLE_EQ(joystick.getAxisValue(Trov::ACHSE_Z2_POS), 1.0);
  EXPECT_DOUBLE_EQ(joystick.getAxisValue(Trov::ACHSE_W), 0.0);
  scripted().setControllerButton(pad, 3, false);
  scripted().setControllerAxis(pad, 0, 0.0);
  scripted().setControllerAxis(pad, 5, 0.0);
  input->updateJoysticks();  // no poll-rate gate
  // An axis that has returned to rest sends nothing, so a listener cannot learn from the signals
  // that it is centred again and has to query the value.
  EXPECT_EQ(recorder.take(), (Log{"joy0 released 3"}));
  // Queries on the controller that is not attached answer with the rest state, so callers need not
  // test attached first.
  EXPECT_FALSE(unplugged.isButtonDown(0));
  EXPECT_EQ(unplugged.getAxisValue(Trov::ACHSE_X), 0.0);
}

TEST_F(InputFixture, CaptureTakesTheFirstActiveInputInOrder) {
  int pad = scripted().addController(L"Pad");
  ASSERT_TRUE(start());
  poll();
  EXPECT_EQ(input->captureAnyInput(), nullptr);

  struct Case {
    double position;
    int axis;  // -1: no capture
  };
  // The dead zone includes its limits: 0.2 and -0.2 capture nothing, 0.201 and -0.201 do. The
  // capture names the half axis, so the direction is kept.
  const Case cases[] = {{0.2, -1}, {0.201, Trov::ACHSE_Y_POS}, {-0.2, -1}, {-0.201, Trov::ACHSE_Y_NEG}};
  for (const Case& c : cases) {
    scripted().setControllerAxis(pad, 1, c.position);
    input->updateJoysticks();
    CapturedInput* captured = input->captureAnyInput();
    if (c.axis < 0) {
      EXPECT_EQ(captured, nullptr) << c.position;
      continue;
    }
    ASSERT_EQ(captured, &input->getJoysticks()[0].captured);
    EXPECT_EQ(captured->kind, CapturedInput::KIND_AXIS);
    EXPECT_EQ(captured->axis, c.axis);
    EXPECT_EQ(captured->device, CapturedInput::DEVICE_CONTROLLER);
    EXPECT_EQ(captured->controller, 0);
  }

  // The stick is still at -0.201 from the last case, so key and controller are both active now and
  // the result shows which one wins.
  scripted().keyDown(DIK_F5);
  poll();
  CapturedInput* captured = input->captureAnyInput();
  ASSERT_EQ(captured, &keys().captured);  // keys before controllers
  EXPECT_EQ(captured->kind, CapturedInput::KIND_KEY);
  EXPECT_EQ(captured->key, DIK_F5);
  EXPECT_EQ(captured->device, CapturedInput::DEVICE_KEYBOARD);

  scripted().keyUp(DIK_F5);
  poll();
  scripted().keyDown(DIK_F6);
  // Now mouse, key and stick are active together, which completes the order: mouse, keyboard,
  // controllers.
  scripted().setMouseButton(2, true);
  poll();
  captured = input->captureAnyInput();
  ASSERT_EQ(captured, &mouse().captured);  // the mouse first
  EXPECT_EQ(captured->button, 2);
  // clear() resets only kind and device. The old button number stays, so kind has to be checked
  // before another field is used.
  captured->clear();
  EXPECT_EQ(captured->kind, CapturedInput::KIND_NOTHING);
  EXPECT_EQ(captured->device, CapturedInput::DEVICE_NOTHING);
  EXPECT_EQ(captured->button, 2);
}

// ---------------------------------------------------------------- copies

TEST_F(InputFixture, CopiedStatesKeepConnectionsAndTheirOwnSwapSetting) {
  ASSERT_TRUE(start());
  scripted().keyDown(DIK_K);
  scripted().setMouseButton(0, true);
  poll();
  recorder.take();
  {
    Trov::DeviceStates copy = input->getDeviceStates();
    EXPECT_TRUE(copy.keyState.isKeyDown(DIK_K));
    const unsigned char code = DIK_K;
    // Sends from the copy: the recorder hears it, so copying a state also copies the connections
    // of its signals.
    copy.keyState.pressedSignal(copy.keyState, code);
    EXPECT_EQ(recorder.take(), (Log{"pressed 37"}));
    copy.swapMouse = 1;
    // The physical button 0 is down and reads as 1 under the copy's setting. The mouse state
    // inside a copy therefore has to look at the copy's swapMouse and not at that of the state it
    // was made from.
    EXPECT_TRUE(copy.mouseState.isButtonDown(1));
    EXPECT_TRUE(mouse().isButtonDown(0));
    Trov::DeviceStates assigned;
    // Assignment has to keep the same rule as copying: held button and setting come along, but
    // from then on each object follows its own setting.
    assigned = copy;
    EXPECT_TRUE(assigned.mouseState.isButtonDown(1));
    assigned.swapMouse = 0;
    EXPECT_TRUE(assigned.mouseState.isButtonDown(0));
    EXPECT_TRUE(copy.mouseState.isButtonDown(1));
  }
  // The copies took their connections with them; the original keeps its own.
  poll();
  EXPECT_EQ(recorder.take("held"), (Log{"held 37"}));
}

}  // namespace
