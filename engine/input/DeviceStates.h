// The input state records: keyboard, mouse and game controllers.
//
// DirectInputInterface keeps one record per device in its DeviceStates block
// and refreshes them on every poll; each change of a record is announced on
// the record's own signals. The records are plain values: copying one (the
// renderer copies the whole block every frame) copies its state and its
// signals with their connections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dinput8/dinput.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

// Mouse buttons: 0 left, 1 right, 2 .. 7 the further buttons of the mouse.
enum TrovMouseButton : std::int32_t {
  MOUSE_BUTTON_LEFT = 0,
  MOUSE_BUTTON_RIGHT = 1,
  MOUSE_BUTTON_2 = 2,
  MOUSE_BUTTON_3 = 3,
  MOUSE_BUTTON_4 = 4,
  MOUSE_BUTTON_5 = 5,
  MOUSE_BUTTON_6 = 6,
  MOUSE_BUTTON_7 = 7,
  MOUSE_BUTTON_COUNT = 8,
};

// Axis directions in triples: the negative part, the positive part, the
// whole axis. Mouse: X / Y movement, Z the wheel for value queries, W the
// wheel for signals and captures. Controllers: X, Y, Z, X2 (Rx), Y2 (Ry),
// Z2 (Rz).
enum TrovAchse : std::int32_t {
  ACHSE_X_NEG = 0,
  ACHSE_X_POS = 1,
  ACHSE_X = 2,
  ACHSE_Y_NEG = 3,
  ACHSE_Y_POS = 4,
  ACHSE_Y = 5,
  ACHSE_Z_NEG = 6,
  ACHSE_Z_POS = 7,
  ACHSE_Z = 8,
  ACHSE_X2_NEG = 9,
  ACHSE_X2_POS = 10,
  ACHSE_X2 = 11,
  ACHSE_Y2_NEG = 12,
  ACHSE_Y2_POS = 13,
  ACHSE_Y2 = 14,
  ACHSE_Z2_NEG = 15,
  ACHSE_Z2_POS = 16,
  ACHSE_Z2 = 17,
  ACHSE_W_NEG = 18,
  ACHSE_W_POS = 19,
  ACHSE_W = 20,
  ACHSE_COUNT = 21,
};

// The triple rule: the part of an axis value that a code asks for. Codes
// 3k, 3k+1, 3k+2 give the value when below 0 (else 0), when above 0 (else 0)
// and always.
double axisPart(int code, double value);

// Whether buttons 0 and 1 are exchanged for a swap setting: 1 yes, 0 no,
// -1 (any negative value) the system's mouse setting, asked anew each time.
bool mouseSwapInEffect(int swapSetting);

// The first active input found by a capture (for the controls screen).
struct CapturedInput {
  static constexpr std::int32_t KIND_NOTHING = 0;
  static constexpr std::int32_t KIND_BUTTON = 1;
  static constexpr std::int32_t KIND_KEY = 2;
  static constexpr std::int32_t KIND_AXIS = 3;
  static constexpr std::int32_t DEVICE_NOTHING = 0;
  static constexpr std::int32_t DEVICE_MOUSE = 1;
  static constexpr std::int32_t DEVICE_KEYBOARD = 2;
  static constexpr std::int32_t DEVICE_CONTROLLER = 3;

  std::int32_t kind = KIND_NOTHING;
  std::int32_t axis = 0;    // a TrovAchse code (axis)
  std::int32_t button = 0;  // mouse 0 .. 7 after swapping, controller 0 .. 127
  std::int32_t key = 0;     // DIK_ code
  std::int32_t device = DEVICE_NOTHING;
  std::int32_t controller = 0;  // position in the controller list

  // Kind and device back to nothing; the other fields stay.
  void clear() {
    kind = KIND_NOTHING;
    device = DEVICE_NOTHING;
  }
};

class KeyState;
using KeySignal = sigslot::signal2<KeyState&, const unsigned char&>;

// The keyboard, indexed by DIK_ code.
class KeyState {
 public:
  KeyState();

  // Bit 7 of the key's byte; false for every key while the in-game console is
  // open, unless evenWithConsole is set.
  bool isKeyDown(const unsigned char& key, const bool& evenWithConsole = false) const;

  // Where the console-open flag is read (the input interface's copy); null
  // reads as closed.
  void setConsoleFlag(const bool* consoleOpen) { m_consoleOpen = consoleOpen; }
  bool isConsoleOpen() const { return m_consoleOpen != nullptr && *m_consoleOpen; }

  unsigned char keys[256];         // bit 7 set while down
  unsigned char justPressed[256];  // 1: went down since the previous poll
  DWORD pressTimes[256];           // GetTickCount of the press or the last repeat
  CapturedInput captured;
  KeySignal heldSignal;          // every keyboard poll while down
  KeySignal pressedSignal;       // went down
  KeySignal repeatSignal;        // went down or repeated
  KeySignal releasedSignal;      // went up
  KeySignal typedSignal;         // went down or repeated, also while the console is open
  unsigned char repeating[256];  // 1 once the first repeat fired

 private:
  const bool* m_consoleOpen = nullptr;
};

class MouseState;

// The mouse: position kept from the movements, the last raw reading.
class MouseState {
 public:
  MouseState();

  // Bit 7 of the button's byte; with the swap in effect 0 reads button 1 and
  // 1 reads button 0. False outside 0 .. 7.
  bool isButtonDown(const int& button) const;
  // raw count / 1000 of lX (codes 0 .. 2), lY (3 .. 5) or lZ (6 .. 8) by the
  // triple rule; 0 for every other code.
  double getAxisValue(const TrovAchse& axis) const;
  // Fills captured from the first held button (swapped as above) or else the
  // first moving axis (X-, X+, Y-, Y+, W-, W+); true on a hit.
  bool captureButtonOrAxis();

  // Where the swap setting is read (the block's live setting); null: no swap.
  void setSwapSetting(const std::int32_t* swapSetting) { m_swapSetting = swapSetting; }
  bool isSwapped() const { return m_swapSetting != nullptr && mouseSwapInEffect(*m_swapSetting); }
  // The reported button for a raw button index (0 and 1 exchanged when
  // swapped).
  int reportedButton(int rawButton) const;

  float relX = 0.0f;  // position / display size, 0.5 the centre
  float relY = 0.0f;
  float x = 0.0f;  // pixels, within the display
  float y = 0.0f;
  float freeX = 0.0f;  // pixels, without limits
  float freeY = 0.0f;
  float deltaX = 0.0f;  // movement of the last poll times the mouse factor
  float deltaY = 0.0f;
  float deltaWheel = 0.0f;  // raw wheel counts of the last poll
  DIMOUSESTATE2 raw;
  CapturedInput captured;
  sigslot::signal2<MouseState&, const TrovMouseButton&> pressedSignal;
  sigslot::signal2<MouseState&, const TrovMouseButton&> releasedSignal;
  sigslot::signal2<MouseState&, const TrovAchse&> axisSignal;

 private:
  const std::int32_t* m_swapSetting = nullptr;
};

class JoystickState;
using JoystickButtonSignal = sigslot::signal2<JoystickState&, const int&>;

// One game controller.
class JoystickState {
 public:
  JoystickState();

  // Attached and bit 7 of the button's byte; false outside 0 .. 127.
  bool isButtonDown(const int& button) const;
  // 0 when not attached; codes 0 .. 17 over lX, lY, lZ, lRx, lRy, lRz by the
  // triple rule, value / 1000; 0 for every other code.
  double getAxisValue(const TrovAchse& axis) const;
  // Fills captured from the lowest held button, or else the first axis
  // beyond +-200 (X, Y, Z, X2, Y2, Z2 in that order); only when attached.
  bool captureAxisOrButton();

  // Position in the controller list (stored into captures).
  int getIndex() const { return m_index; }
  void setIndex(int index) { m_index = index; }

  DIJOYSTATE2 raw;
  bool attached = false;
  CapturedInput captured;
  std::wstring name;
  sigslot::signal2<JoystickState&, const TrovAchse&> axisSignal;
  JoystickButtonSignal heldSignal;
  JoystickButtonSignal releasedSignal;
  JoystickButtonSignal pressedSignal;

 private:
  int m_index = 0;
};

// The fields of the block; DeviceStates adds the copy rules.
struct DeviceStatesData {
  KeyState keyState;
  MouseState mouseState;
  std::vector<JoystickState> joysticks;
  sigslot::signal1<const float&> sensitivityChangedSignal;
  sigslot::signal1<const bool&> swapChangedSignal;
  sigslot::signal1<const unsigned long&> mousePollRateChangedSignal;
  sigslot::signal1<const unsigned long&> keyboardPollRateChangedSignal;
  sigslot::signal2<const unsigned long&, const unsigned long&> keyRepeatChangedSignal;  // delay, interval
  std::int32_t swapMouse = 0;  // -1 system setting, 0 no, 1 yes
  float mouseFactor = 1.0f;    // base factor x sensitivity
  float sensitivity = 1.0f;
  float baseFactor = 1.0f;
  DWORD mousePollRate = 10;     // ms
  DWORD keyboardPollRate = 10;  // ms
  DWORD repeatDelay = 500;      // ms
  DWORD repeatInterval = 100;   // ms
};

// The input state block of the interface. A copy's mouse record reads the
// copy's own swap setting.
struct DeviceStates : DeviceStatesData {
  DeviceStates() { relink(); }
  DeviceStates(const DeviceStates& other) : DeviceStatesData(other) { relink(); }
  DeviceStates& operator=(const DeviceStates& other) {
    DeviceStatesData::operator=(other);
    relink();
    return *this;
  }

 private:
  void relink() { mouseState.setSwapSetting(&swapMouse); }
};

}  // namespace Trov
