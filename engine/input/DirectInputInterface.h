// DirectInputInterface: the one reader of keyboard, mouse and game
// controllers.
//
// It opens the devices with DirectInput 8 at engine init, polls them once per
// game update (mouse and keyboard at most once per poll interval,
// controllers every time), keeps their state in the DeviceStates block and
// turns every change into signals on the state records.
//
// Wiring by the engine, in this order:
//   DirectInputInterface* input = DirectInputInterface::getInstance();
//   params.setWindow(&window);                        // the DInputInitParams
//   input->connectEngineSignals(windowMessageSignal, consoleToggledSignal, consoleOpen);
//   input->getKeyState().typedSignal.connect(engine, &TrovEngine::onKey);
//   ok = ok && input->init(&params);
// The graphics device, once it exists, hands over its lost / reset signals
// (connectDeviceSignals) and a way to read the display mode's size
// (setDisplaySizeSource); until then the screen size of GetSystemMetrics is
// used.
//
// A device that cannot be read (the window is in the background, a
// controller was unplugged) holds nothing: keys and buttons held before are
// released with their signals and a controller's axes are centred. After a
// buffered device was acquired again, keys and buttons whose changes were
// missed meanwhile are reported from the device's whole state.
//
// A buffered keyboard keeps up to 4096 key changes between two polls and a
// poll reads them all, in order: at any frame rate every key typed reaches
// the signals (the console gets its whole line). Only a buffer that still
// overflows loses presses; the whole state then brings the table in line.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/input/DInputInitParams.h"
#include "engine/input/DeviceStates.h"
#include "platform/dinput8/dinput.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class DirectInputInterface : public sigslot::has_slots<> {
 public:
  using WindowMessageSignal = sigslot::signal4<HWND&, unsigned int&, unsigned int&, long&>;
  using ConsoleSignal = sigslot::signal1<const bool&>;
  using DeviceSignal = sigslot::signal0<>;

  // The process-wide interface (constructed on the first call, destroyed at
  // exit). Tests may construct interfaces of their own.
  static DirectInputInterface* getInstance();

  DirectInputInterface();
  // Unacquires and releases every device and the DirectInput object.
  ~DirectInputInterface() override;
  DirectInputInterface(const DirectInputInterface&) = delete;
  DirectInputInterface& operator=(const DirectInputInterface&) = delete;

  // Opens the devices (false without parameters or when a DirectInput call
  // fails; what was made stays until destruction or the next init). The
  // parameters must stay valid while the interface polls; problems go to
  // the main log ("TrovInputInterface.log" stays empty).
  bool init(DInputInitParams* params);
  bool init(DInputInitParams& params) { return init(&params); }

  // The engine's window-message and console-toggled signals, and the console
  // state at this moment. Connecting again to the same signals does not
  // connect twice.
  void connectEngineSignals(WindowMessageSignal& windowMessageSignal, ConsoleSignal& consoleToggledSignal,
                            bool consoleOpen = false);
  // The graphics device's lost and reset signals.
  void connectDeviceSignals(DeviceSignal& deviceLost, DeviceSignal& deviceReset);
  // Reads the display mode's width and height (false: keep the values). Read
  // at init and at every device reset.
  void setDisplaySizeSource(std::function<bool(unsigned&, unsigned&)> source);

  // One poll: updateMouse, updateKeyBoard, updateJoysticks, each in its own
  // profiling scope under "UpdateLoop.DirectInputInterface".
  void update();
  void updateMouse();
  void updateKeyBoard();
  void updateJoysticks();

  // The state block and its records.
  DeviceStates& getDeviceStates() { return m_states; }
  const DeviceStates& getDeviceStates() const { return m_states; }
  KeyState& getKeyState() { return m_states.keyState; }
  MouseState& getMouseState() { return m_states.mouseState; }
  std::vector<JoystickState>& getJoysticks() { return m_states.joysticks; }

  float getMouseSensitivity() const { return m_states.sensitivity; }
  // Sensitivity and mouse factor (base factor x sensitivity); emits
  // sensitivityChangedSignal.
  void setMouseSensitivity(float sensitivity);
  // Below 0: -1 (the system's setting); otherwise 1 or 0. Emits
  // swapChangedSignal with the swap now in effect.
  void setSwapMouse(int swap);
  bool isMouseSwapped() const { return mouseSwapInEffect(m_states.swapMouse); }
  // With parameters: the mouse to the middle of the window's client area
  // (x, y, freeX, freeY; relX = relY = 0.5). Nothing before init.
  void centerMouse();
  // Position of the first controller with exactly that product name; -1.
  int findJoystick(const std::wstring& name) const;
  // The first active input: a mouse button or axis, a just-pressed key, a
  // controller button or axis beyond +-200 (in that order); the record
  // whose captured field holds it, or null.
  CapturedInput* captureAnyInput();

  bool isConsoleOpen() const { return m_consoleOpen; }
  unsigned getDisplayWidth() const { return m_displayWidth; }
  unsigned getDisplayHeight() const { return m_displayHeight; }
  DInputInitParams* getParams() const { return m_params; }
  IDirectInputDevice8W* getKeyboardDevice() const { return m_keyboard; }
  IDirectInputDevice8W* getMouseDevice() const { return m_mouse; }

  // Slots.
  void onDeviceLost();
  void onDeviceReset();
  void onConsoleShown(const bool& shown);
  void onWindowMessage(HWND& window, unsigned int& message, unsigned int& wParam, long& lParam);

  // A controller's device and product name. Neither is emitted: the
  // controller list is made once, at init, and keeps its positions.
  sigslot::signal2<IDirectInputDevice8W*&, const std::wstring&> deviceAddedSignal;
  sigslot::signal2<IDirectInputDevice8W*&, const std::wstring&> deviceRemovedSignal;

 private:
  struct ControllerRecord {
    IDirectInputDevice8W* device = nullptr;
    GUID instance{};
    bool lost = false;  // the last read failed
  };

  static BOOL enumController(LPCDIDEVICEINSTANCEW instance, LPVOID self);
  static BOOL enumAxis(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID device);
  void releaseDevices();
  void readDisplaySize();
  bool fail(const wchar_t* call, HRESULT result);
  void emitMouseAxis(LONG value, int negative);
  void repeatTest(int key, DWORD now);

  DeviceStates m_states;
  DInputInitParams* m_params = nullptr;
  unsigned m_displayWidth = 0;
  unsigned m_displayHeight = 0;
  DWORD m_lastMousePoll = 0;
  DWORD m_lastKeyboardPoll = 0;
  IDirectInput8W* m_directInput = nullptr;
  IDirectInputDevice8W* m_mouse = nullptr;
  IDirectInputDevice8W* m_keyboard = nullptr;
  std::vector<ControllerRecord> m_controllers;
  std::vector<std::wstring> m_controllerNames;
  bool m_consoleOpen = false;
  std::function<bool(unsigned&, unsigned&)> m_displaySizeSource;
  std::vector<DIDEVICEOBJECTDATA> m_events;
};

}  // namespace Trov
