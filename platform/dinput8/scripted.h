// The scripted input source: keyboard, mouse and controllers set by hand.
//
// Tests select it with dinput8::useScriptedInput(true) before DirectInput is
// created; DirectInput objects made afterwards read it instead of SDL. Each
// change is seen at once by the whole-state reads and, as a buffered event,
// by every acquired buffered device, time-stamped with GetTickCount() (so a
// win32::ManualClock sets the time stamps). Only transitions make events:
// pressing a key that is already down changes nothing.
//
//   dinput8::useScriptedInput(true);
//   dinput8::ScriptedInput& input = dinput8::scriptedInput();
//   input.reset();
//   input.keyDown(DIK_A);
//   input.moveMouse(5, -3);
//
// Main thread only, like the devices.
#pragma once

#include <string>

#include "platform/dinput8/dinput.h"

namespace dinput8 {

// Chooses the source of DirectInput objects created from now on (the SDL
// back end when false, the default). Objects that exist keep theirs.
void useScriptedInput(bool on);
bool usingScriptedInput();

class ScriptedInput {
 public:
  // All keys and buttons up, no controllers, no pending failures. Devices
  // that exist keep their buffers and motion sums.
  void reset();

  // Keyboard, by DIK_ code.
  void keyDown(BYTE code);
  void keyUp(BYTE code);
  void setKey(BYTE code, bool down);
  bool isKeyDown(BYTE code) const;

  // Mouse: motion and wheel in counts (120 per wheel notch, positive away
  // from the user), buttons 0 .. 7 (0 left, 1 right, 2 middle).
  void moveMouse(LONG dx, LONG dy);
  void turnWheel(LONG counts);
  void setMouseButton(int button, bool down);

  // Controllers, listed in the order they were added. Axes 0 .. 7 are X, Y,
  // Z, Rx, Ry, Rz and the two sliders, set as positions from -1 to 1 (a
  // device maps them onto its DIPROP_RANGE); buttons 0 .. 127; hats 0 .. 3 in
  // hundredths of degrees, 0xFFFFFFFF centred. A controller added with
  // attached false is listed by EnumDevices but reports itself not attached
  // (as one unplugged right after the listing). Returns its index.
  int addController(const std::wstring& productName, bool attached = true, DWORD axes = 6, DWORD buttons = 32,
                    DWORD povs = 0);
  void setControllerAttached(int controller, bool attached);
  void setControllerAxis(int controller, int axis, double position);
  void setControllerButton(int controller, int button, bool down);
  void setControllerPov(int controller, int pov, DWORD value);
  // The instance identifier EnumDevices reports for the controller.
  GUID controllerInstance(int controller) const;

  // Failures. DirectInput8Create fails (DIERR_GENERIC); CreateDevice of that
  // identifier fails (DIERR_DEVICENOTREG); DIPROP_BUFFERSIZE is refused
  // (DIERR_UNSUPPORTED). Each holds until changed or reset.
  void failDirectInputCreation(bool fail);
  void failDeviceCreation(REFGUID device, bool fail);
  void refuseBufferSize(bool refuse);
  // Every acquired device loses its acquisition now, as when the window goes
  // to the background: its next read gives DIERR_INPUTLOST, after which it
  // must be acquired again.
  void loseAcquisition();
  // The window goes to the background (true: every acquired device loses
  // its acquisition, and devices with DISCL_FOREGROUND cannot be acquired,
  // DIERR_OTHERAPPHASPRIO) or comes back (false).
  void setWindowInBackground(bool background);
};

// The one scripted source.
ScriptedInput& scriptedInput();

}  // namespace dinput8
