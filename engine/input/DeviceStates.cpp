// The input state records.
#include "engine/input/DeviceStates.h"

#include <cstring>

#include "platform/win32/system.h"

namespace Trov {

namespace {

// Measured in raw axis units: 200 corresponds to 0.2 once getAxisValue has divided by 1000.
constexpr LONG kCaptureThreshold = 200;

}  // namespace

// Axis codes come in threes: remainder 0 keeps the negative half, 1 the positive half, 2 the whole
// range. For -0.3, code 4 gives 0 and code 5 gives -0.3; the sign is kept.
double axisPart(int code, double value) {
  switch (code % 3) {
    case 0:
      return value < 0.0 ? value : 0.0;
    case 1:
      return value > 0.0 ? value : 0.0;
    default:
      return value;
  }
}

bool mouseSwapInEffect(int swapSetting) {
  // A negative setting follows the system, which is asked on each call, so a change there takes
  // effect at once.
  if (swapSetting < 0) return GetSystemMetrics(SM_SWAPBUTTON) != 0;
  return swapSetting != 0;
}

// ---------------------------------------------------------------- KeyState

KeyState::KeyState() {
  std::memset(keys, 0, sizeof(keys));
  std::memset(justPressed, 0, sizeof(justPressed));
  std::memset(pressTimes, 0, sizeof(pressTimes));
  std::memset(repeating, 0, sizeof(repeating));
}

bool KeyState::isKeyDown(const unsigned char& key, const bool& evenWithConsole) const {
  // An open console hides the keys from callers that do not ask for them explicitly.
  if (!evenWithConsole && isConsoleOpen()) return false;
  return (keys[key] & 0x80) != 0;
}

// ---------------------------------------------------------------- MouseState

MouseState::MouseState() { std::memset(&raw, 0, sizeof(raw)); }

int MouseState::reportedButton(int rawButton) const {
  // Exchanging 0 and 1 is its own inverse, so the same function turns raw numbers into reported
  // ones and back; isButtonDown relies on this.
  if (isSwapped() && (rawButton == 0 || rawButton == 1)) return 1 - rawButton;
  return rawButton;
}

bool MouseState::isButtonDown(const int& button) const {
  if (button < 0 || button >= MOUSE_BUTTON_COUNT) return false;
  return (raw.rgbButtons[reportedButton(button)] & 0x80) != 0;
}

double MouseState::getAxisValue(const TrovAchse& axis) const {
  LONG value;
  if (axis >= ACHSE_X_NEG && axis <= ACHSE_X) {
    value = raw.lX;
  } else if (axis >= ACHSE_Y_NEG && axis <= ACHSE_Y) {
    value = raw.lY;
  } else if (axis >= ACHSE_Z_NEG && axis <= ACHSE_Z) {
    value = raw.lZ;
  } else {
    return 0.0;
  }
  return axisPart(axis, value / 1000.0);
}

// Buttons are looked at before axes, lowest raw index first. The reported number is stored, so
// passing it to isButtonDown finds the same physical button while the swap setting is unchanged.
bool MouseState::captureButtonOrAxis() {
  for (int b = 0; b < MOUSE_BUTTON_COUNT; ++b) {
    if ((raw.rgbButtons[b] & 0x80) == 0) continue;
    captured.kind = CapturedInput::KIND_BUTTON;
    captured.button = reportedButton(b);
    captured.device = CapturedInput::DEVICE_MOUSE;
    return true;
  }
  // Any movement other than zero counts, and the first moving axis in the order x, y, z wins.
  int axis = -1;
  if (raw.lX < 0) {
    axis = ACHSE_X_NEG;
  } else if (raw.lX > 0) {
    axis = ACHSE_X_POS;
  } else if (raw.lY < 0) {
    axis = ACHSE_Y_NEG;
  } else if (raw.lY > 0) {
    axis = ACHSE_Y_POS;
  } else if (raw.lZ < 0) {
    axis = ACHSE_W_NEG;
  } else if (raw.lZ > 0) {
    axis = ACHSE_W_POS;
  }
  if (axis < 0) return false;
  captured.kind = CapturedInput::KIND_AXIS;
  captured.axis = axis;
  captured.device = CapturedInput::DEVICE_MOUSE;
  return true;
}

// ---------------------------------------------------------------- JoystickState

JoystickState::JoystickState() { std::memset(&raw, 0, sizeof(raw)); }

bool JoystickState::isButtonDown(const int& button) const {
  if (!attached || button < 0 || button >= 128) return false;
  return (raw.rgbButtons[button] & 0x80) != 0;
}

double JoystickState::getAxisValue(const TrovAchse& axis) const {
  if (!attached || axis < ACHSE_X_NEG || axis > ACHSE_Z2) return 0.0;
  const LONG values[6] = {raw.lX, raw.lY, raw.lZ, raw.lRx, raw.lRy, raw.lRz};
  // The code divided by 3 picks the axis and its remainder the half: code 10 reads lRx and keeps
  // only positive values.
  return axisPart(axis, values[axis / 3] / 1000.0);
}

bool JoystickState::captureAxisOrButton() {
  if (!attached) return false;
  for (int b = 0; b < 128; ++b) {
    if ((raw.rgbButtons[b] & 0x80) == 0) continue;
    captured.kind = CapturedInput::KIND_BUTTON;
    captured.button = b;
    captured.device = CapturedInput::DEVICE_CONTROLLER;
    captured.controller = m_index;
    return true;
  }
  const LONG values[6] = {raw.lX, raw.lY, raw.lZ, raw.lRx, raw.lRy, raw.lRz};
  for (int a = 0; a < 6; ++a) {
    int code;
    // Exactly 200 either way is still ignored, so a stick resting slightly off centre is not
    // captured. lRx at 450 gives code 3 * 3 + 1 = 10, which getAxisValue reads back as 0.45.
    if (values[a] < -kCaptureThreshold) {
      code = a * 3;
    } else if (values[a] > kCaptureThreshold) {
      code = a * 3 + 1;
    } else {
      continue;
    }
    captured.kind = CapturedInput::KIND_AXIS;
    captured.axis = code;
    captured.device = CapturedInput::DEVICE_CONTROLLER;
    captured.controller = m_index;
    return true;
  }
  return false;
}

}  // namespace Trov
