// The SDL back end of the DirectInput layer.
//
// Keys: SDL's keyboard state for whole reads, SDL's key events (without its
// auto-repeats) for buffered data. Mouse: motion, buttons and wheel from
// SDL's events, seen through an event watch while the message pump takes the
// events from SDL's queue. Controllers: SDL's joystick API, opened per device.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "platform/dinput8/diknames.h"
#include "platform/dinput8/source.h"
#include "platform/win32/textcodec.h"

namespace dinput8::detail {
namespace {

// DirectInput's button numbers of SDL's buttons 1 .. 8 (left, middle, right,
// X1, X2, ...).
int directInputButton(int sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return sdlButton >= 6 && sdlButton <= 8 ? sdlButton - 1 : -1;
  }
}

// Identifiers built from SDL's joystick instance id (unique while SDL runs)
// and its product identifier.
constexpr std::uint16_t kInstanceMark2 = 0x5344;  // "SD"
constexpr std::uint16_t kInstanceMark3 = 0x4C4A;  // "LJ"

GUID instanceGuid(SDL_JoystickID id, const SDL_JoystickGUID& product) {
  GUID g{};
  g.Data1 = static_cast<std::uint32_t>(id);
  g.Data2 = kInstanceMark2;
  g.Data3 = kInstanceMark3;
  std::memcpy(g.Data4, product.data + 8, 8);
  return g;
}

GUID productGuid(const SDL_JoystickGUID& product) {
  GUID g{};
  std::memcpy(&g.Data1, product.data, 4);
  std::memcpy(&g.Data2, product.data + 4, 2);
  std::memcpy(&g.Data3, product.data + 6, 2);
  std::memcpy(g.Data4, product.data + 8, 8);
  return g;
}

bool instanceId(REFGUID guid, SDL_JoystickID& id) {
  if (guid.Data2 != kInstanceMark2 || guid.Data3 != kInstanceMark3) return false;
  id = static_cast<SDL_JoystickID>(guid.Data1);
  return true;
}

DWORD povFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return kPovCentred;
  }
}

class SdlSource final : public Source {
 public:
  bool inForeground() override { return foreground_; }

  void open() override {
    if (opens_++ > 0) return;
    // Until the window reports a change of focus it counts as in front (a
    // display without focus events, such as the off-screen one, never
    // sends any).
    foreground_ = true;
    SDL_AddEventWatch(&SdlSource::watch, this);
    joystickStarted_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!joystickStarted_) SDL_LogWarn(SDL_LOG_CATEGORY_INPUT, "DirectInput: no game controllers (%s)", SDL_GetError());
  }

  void close() override {
    if (opens_ == 0 || --opens_ > 0) return;
    SDL_DelEventWatch(&SdlSource::watch, this);
    for (auto& [id, open] : joysticks_) SDL_JoystickClose(open.joystick);
    joysticks_.clear();
    if (joystickStarted_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    joystickStarted_ = false;
    std::memset(buttons_, 0, sizeof(buttons_));
  }

  void keyboardState(BYTE keys[256]) override {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return;
    for (int i = 0; i < count; ++i) {
      if (state[i] == 0) continue;
      BYTE code = dikFromSdlScancode(i);
      if (code != 0) keys[code] = 0x80;
    }
  }

  void mouseButtons(BYTE buttons[8]) override { std::memcpy(buttons, buttons_, 8); }

  std::vector<ControllerInfo> controllers() override {
    std::vector<ControllerInfo> list;
    if (!joystickStarted_) return list;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      ControllerInfo info;
      SDL_JoystickGUID product = SDL_JoystickGetDeviceGUID(i);
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      if (id < 0) continue;
      info.instance = instanceGuid(id, product);
      info.product = productGuid(product);
      const char* name = SDL_JoystickNameForIndex(i);
      info.name = win32::utf8ToWide(name != nullptr ? name : "Controller");
      info.gamepad = SDL_IsGameController(i) == SDL_TRUE;
      auto found = joysticks_.find(id);
      if (found != joysticks_.end()) {
        SDL_Joystick* joystick = found->second.joystick;
        info.axes = static_cast<DWORD>(std::min(SDL_JoystickNumAxes(joystick), kControllerAxes));
        info.buttons = static_cast<DWORD>(std::min(SDL_JoystickNumButtons(joystick), kControllerButtons));
        info.povs = static_cast<DWORD>(std::min(SDL_JoystickNumHats(joystick), kControllerPovs));
      }
      list.push_back(info);
    }
    return list;
  }

  bool openController(REFGUID instance) override {
    SDL_JoystickID id;
    if (!joystickStarted_ || !instanceId(instance, id)) return false;
    auto found = joysticks_.find(id);
    if (found != joysticks_.end()) {
      ++found->second.users;
      return true;
    }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
      SDL_Joystick* joystick = SDL_JoystickOpen(i);
      if (joystick == nullptr) return false;
      joysticks_[id] = OpenJoystick{joystick, 1};
      return true;
    }
    return false;
  }

  void closeController(REFGUID instance) override {
    SDL_JoystickID id;
    if (!instanceId(instance, id)) return;
    auto found = joysticks_.find(id);
    if (found == joysticks_.end()) return;
    if (--found->second.users > 0) return;
    SDL_JoystickClose(found->second.joystick);
    joysticks_.erase(found);
  }

  bool controllerAttached(REFGUID instance) override {
    SDL_Joystick* joystick = opened(instance);
    if (joystick != nullptr) return SDL_JoystickGetAttached(joystick) == SDL_TRUE;
    SDL_JoystickID id;
    if (!joystickStarted_ || !instanceId(instance, id)) return false;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) return true;
    }
    return false;
  }

  bool readController(REFGUID instance, ControllerSample& out) override {
    SDL_Joystick* joystick = opened(instance);
    if (joystick == nullptr || SDL_JoystickGetAttached(joystick) != SDL_TRUE) return false;
    int axes = std::min(SDL_JoystickNumAxes(joystick), kControllerAxes);
    for (int a = 0; a < axes; ++a) out.axes[a] = axisPosition(joystick, a);
    int buttons = std::min(SDL_JoystickNumButtons(joystick), kControllerButtons);
    for (int b = 0; b < buttons; ++b) out.buttons[b] = SDL_JoystickGetButton(joystick, b) != 0;
    int hats = std::min(SDL_JoystickNumHats(joystick), kControllerPovs);
    for (int h = 0; h < hats; ++h) out.povs[h] = povFromHat(SDL_JoystickGetHat(joystick, h));
    return true;
  }

  void pollController(REFGUID /*instance*/) override {
    // The message pump updates joysticks while SDL delivers their events;
    // without events they must be updated by hand.
    if (joystickStarted_ && SDL_JoystickEventState(SDL_QUERY) != SDL_ENABLE) SDL_JoystickUpdate();
  }

  void exclusiveMouse(bool acquired) override {
    exclusiveMice_ += acquired ? 1 : -1;
    if (exclusiveMice_ < 0) exclusiveMice_ = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    // Relative mode hides the pointer and keeps it in the window, as an
    // exclusive DirectInput mouse does; SDL leaves it while the window is in
    // the background and takes it up again on return.
    SDL_SetRelativeMouseMode(exclusiveMice_ > 0 ? SDL_TRUE : SDL_FALSE);
  }

 private:
  // An axis as a position from -1 to 1. Sticks rest in the middle of SDL's
  // range: -32768 .. 32767 maps onto -1 .. 1. Analog triggers read through
  // the joystick interface rest at one end of the range; such an axis
  // (recognised by its first reading) rests at 0 and reaches 1 (or -1) at
  // the other end, so that a trigger at rest is not a full deflection.
  static double axisPosition(SDL_Joystick* joystick, int axis) {
    const double raw = SDL_JoystickGetAxis(joystick, axis);
    Sint16 initial = 0;
    if (SDL_JoystickGetAxisInitialState(joystick, axis, &initial) == SDL_TRUE) {
      if (initial <= -kRestingAtEnd) return std::clamp((raw + 32768.0) / 65535.0, 0.0, 1.0);
      if (initial >= kRestingAtEnd) return std::clamp((raw - 32767.0) / 65535.0, -1.0, 0.0);
    }
    return (raw + 32768.0) / 65535.0 * 2.0 - 1.0;
  }
  static constexpr int kRestingAtEnd = 32000;

  struct OpenJoystick {
    SDL_Joystick* joystick = nullptr;
    int users = 0;
  };

  SDL_Joystick* opened(REFGUID instance) {
    SDL_JoystickID id;
    if (!instanceId(instance, id)) return nullptr;
    auto found = joysticks_.find(id);
    return found != joysticks_.end() ? found->second.joystick : nullptr;
  }

  static int SDLCALL watch(void* self, SDL_Event* event) {
    static_cast<SdlSource*>(self)->take(*event);
    return 0;
  }

  void take(const SDL_Event& event) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (event.key.repeat != 0) break;  // DirectInput reports no auto-repeat
        BYTE code = dikFromSdlScancode(event.key.keysym.scancode);
        if (code != 0) deliverKey(code, event.type == SDL_KEYDOWN);
        break;
      }
      case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID) break;
        deliverMouseMotion(event.motion.xrel, event.motion.yrel);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (event.button.which == SDL_TOUCH_MOUSEID) break;
        int button = directInputButton(event.button.button);
        if (button < 0) break;
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        buttons_[button] = down ? 0x80 : 0;
        deliverMouseButton(button, down);
        break;
      }
      case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
        LONG notches = event.wheel.y;
        if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        deliverWheel(notches * 120);
        break;
      }
      case SDL_WINDOWEVENT:
        // In the background foreground devices lose their acquisition and
        // cannot take it up again until the window comes back. SDL lets go
        // of the buttons then without events; so does the button table.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          std::memset(buttons_, 0, sizeof(buttons_));
          foreground_ = false;
          deliverLoss();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          foreground_ = true;
        }
        break;
      default:
        break;
    }
  }

  int opens_ = 0;
  bool foreground_ = true;
  bool joystickStarted_ = false;
  int exclusiveMice_ = 0;
  BYTE buttons_[8] = {};
  std::map<SDL_JoystickID, OpenJoystick> joysticks_;
};

}  // namespace

Source& sdlSource() {
  // Never destroyed: devices may be released by objects that die at exit.
  static SdlSource* source = new SdlSource;
  return *source;
}

}  // namespace dinput8::detail
