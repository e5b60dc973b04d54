// Inside the DirectInput layer: where device data comes from.
//
// A Source is one input back end (SDL or the scripted one). Absolute state
// (which keys and mouse buttons are down, controller axes and buttons) is
// asked from it when a device is read; changes (key and button transitions,
// mouse motion, wheel turns) are pushed by it to every device registered
// with it, which keeps them as its own buffered events and relative motion
// while it is acquired.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/dinput8/dinput.h"

namespace dinput8::detail {

class Device;

enum class Kind { Keyboard, Mouse, Controller };

// Axes 0..7: X, Y, Z, Rx, Ry, Rz, slider 0, slider 1.
constexpr int kControllerAxes = 8;
constexpr int kControllerButtons = 128;
constexpr int kControllerPovs = 4;
constexpr DWORD kPovCentred = 0xFFFFFFFFu;

// A controller's state, axes as positions from -1 to 1.
struct ControllerSample {
  double axes[kControllerAxes] = {};
  bool buttons[kControllerButtons] = {};
  DWORD povs[kControllerPovs] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
};

struct ControllerInfo {
  GUID instance{};
  GUID product{};
  std::wstring name;
  bool gamepad = false;
  DWORD axes = 0;
  DWORD buttons = 0;
  DWORD povs = 0;
};

class Source {
 public:
  virtual ~Source() = default;

  // A DirectInput object keeps its source open while it lives.
  virtual void open() {}
  virtual void close() {}

  // Failures a test may ask for; the SDL back end allows everything.
  virtual bool mayCreateDirectInput() { return true; }
  virtual bool mayCreateDevice(REFGUID /*guid*/) { return true; }
  virtual bool mayBuffer() { return true; }
  // False while the program's window is in the background: foreground
  // devices cannot be acquired then.
  virtual bool inForeground() { return true; }

  // Absolute state: bit 7 set for keys / buttons that are down.
  virtual void keyboardState(BYTE keys[256]) = 0;
  virtual void mouseButtons(BYTE buttons[8]) = 0;

  // Controllers present now, in a stable order.
  virtual std::vector<ControllerInfo> controllers() = 0;
  // Opens / closes a controller for a device (counted); false when the
  // identifier names no controller.
  virtual bool openController(REFGUID instance) = 0;
  virtual void closeController(REFGUID instance) = 0;
  virtual bool controllerAttached(REFGUID instance) = 0;
  // False when the controller cannot be read (gone or not attached).
  virtual bool readController(REFGUID instance, ControllerSample& out) = 0;
  virtual void pollController(REFGUID /*instance*/) {}

  // An exclusive mouse was acquired (true) or let go (false).
  virtual void exclusiveMouse(bool /*acquired*/) {}

  // Registration of devices for pushed changes.
  void attach(Device* device);
  void detach(Device* device);

  // Guards the device list and every device's buffer and motion sums.
  std::recursive_mutex& mutex() { return mutex_; }

 protected:
  void deliverKey(BYTE code, bool down);
  void deliverMouseMotion(LONG dx, LONG dy);
  void deliverWheel(LONG dz);
  void deliverMouseButton(int button, bool down);
  // Every acquired device loses its acquisition (as when the window loses the
  // foreground): its next read fails once with DIERR_INPUTLOST.
  void deliverLoss();

 private:
  std::recursive_mutex mutex_;
  std::vector<Device*> devices_;
  DWORD sequence_ = 0;
};

// The back end chosen now (scripted or SDL); never destroyed.
Source& currentSource();
Source& sdlSource();
Source& scriptedSource();

}  // namespace dinput8::detail
