// The scripted input source and the choice of source.
#include "platform/dinput8/scripted.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/dinput8/source.h"

namespace dinput8 {
namespace detail {
namespace {

// Serves as an input source whose state is set by calls instead of hardware. The public
// ScriptedInput methods forward to a single ScriptedSource, which keeps key, button and controller
// tables for whole-state reads. Key, button, motion, wheel and loss calls also push the change
// through the deliver functions inherited from Source, while controller changes are only stored
// and seen at the next read. An atomic flag decides whether currentSource() hands out this source
// or the SDL one.
struct ScriptedController {
  ControllerInfo info;
  bool attached = true;
  int opened = 0;
  ControllerSample sample;
};

class ScriptedSource final : public Source {
 public:
  bool mayCreateDirectInput() override { return !failCreation_; }
  bool mayCreateDevice(REFGUID guid) override {
    for (const GUID& refused : refusedDevices_) {
      if (IsEqualGUID(refused, guid)) return false;
    }
    return true;
  }
  bool mayBuffer() override { return !refuseBuffer_; }
  bool inForeground() override { return !background_; }

  void keyboardState(BYTE keys[256]) override { std::memcpy(keys, keys_, 256); }
  void mouseButtons(BYTE buttons[8]) override { std::memcpy(buttons, buttons_, 8); }

  std::vector<ControllerInfo> controllers() override {
    std::vector<ControllerInfo> list;
    for (const ScriptedController& c : controllers_) list.push_back(c.info);
    return list;
  }
  // Succeeds for a detached controller too, since only the identifier is looked up; reading that
  // controller then fails until it is attached.
  bool openController(REFGUID instance) override {
    ScriptedController* c = find(instance);
    if (c == nullptr) return false;
    ++c->opened;
    return true;
  }
  void closeController(REFGUID instance) override {
    ScriptedController* c = find(instance);
    // The count stays at zero or above even when a close has no matching open here. After reset()
    // a newly added controller gets the same identifier as an earlier one, with a count of 0, so a
    // late close for the earlier one can land on it.
    if (c != nullptr && c->opened > 0) --c->opened;
  }
  bool controllerAttached(REFGUID instance) override {
    ScriptedController* c = find(instance);
    return c != nullptr && c->attached;
  }
  // On false, out is left untouched.
  bool readController(REFGUID instance, ControllerSample& out) override {
    ScriptedController* c = find(instance);
    if (c == nullptr || !c->attached) return false;
    out = c->sample;
    return true;
  }

  // Scripting.
  void reset() {
    std::memset(keys_, 0, sizeof(keys_));
    std::memset(buttons_, 0, sizeof(buttons_));
    controllers_.clear();
    refusedDevices_.clear();
    failCreation_ = false;
    refuseBuffer_ = false;
    background_ = false;
  }
  void setKey(BYTE code, bool down) {
    // Both sides are compared as booleans, so repeating the current state returns before any
    // event. No range check is needed: a BYTE index cannot exceed the 256 entries.
    if (((keys_[code] & 0x80) != 0) == down) return;
    keys_[code] = down ? 0x80 : 0;
    deliverKey(code, down);
  }
  bool keyDown(BYTE code) const { return (keys_[code] & 0x80) != 0; }
  // Motion and wheel turns are relative, so nothing is stored here; they exist only as what is
  // delivered.
  void move(LONG dx, LONG dy) { deliverMouseMotion(dx, dy); }
  void wheel(LONG dz) { deliverWheel(dz); }
  void setButton(int button, bool down) {
    // Unlike a key code, the button is an int and must be checked before it indexes the 8-byte
    // table.
    if (button < 0 || button >= 8) return;
    if (((buttons_[button] & 0x80) != 0) == down) return;
    buttons_[button] = down ? 0x80 : 0;
    deliverMouseButton(button, down);
  }
  int addController(const std::wstring& name, bool attached, DWORD axes, DWORD buttons, DWORD povs) {
    ScriptedController c;
    int index = static_cast<int>(controllers_.size());
    // A fixed pattern with a running number, so identifiers differ from each
    // other and from the system devices.
    c.info.instance = {0x5C217000u + static_cast<std::uint32_t>(index),
                       0x7E57,
                       0x1A77,
                       {0x80, 0x00, 0x53, 0x43, 0x52, 0x49, 0x50, 0x54}};
    // The product identifier is the same for all scripted controllers; only the instance tells
    // them apart.
    c.info.product = {0x5C21FFFFu, 0x7E57, 0x1A77, {0x80, 0x00, 0x50, 0x52, 0x4F, 0x44, 0x55, 0x43}};
    c.info.name = name;
    c.info.gamepad = true;
    // The counts are capped to the array sizes of ControllerSample, so asking for 10 axes reports
    // 8.
    c.info.axes = std::min<DWORD>(axes, kControllerAxes);
    c.info.buttons = std::min<DWORD>(buttons, kControllerButtons);
    c.info.povs = std::min<DWORD>(povs, kControllerPovs);
    c.attached = attached;
    controllers_.push_back(c);
    return index;
  }
  // The pointer refers into the vector, so it must be used at once: addController() may move the
  // elements and reset() removes them.
  ScriptedController* at(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) return nullptr;
    return &controllers_[static_cast<std::size_t>(index)];
  }
  void failCreation(bool fail) { failCreation_ = fail; }
  void failDevice(REFGUID guid, bool fail) {
    // Any earlier entry is removed first, so a device is listed at most once and a single call
    // with false lifts the refusal, however often it was set.
    refusedDevices_.erase(std::remove_if(refusedDevices_.begin(), refusedDevices_.end(),
                                         [&guid](const GUID& g) { return IsEqualGUID(g, guid); }),
                          refusedDevices_.end());
    if (fail) refusedDevices_.push_back(guid);
  }
  void refuseBuffer(bool refuse) { refuseBuffer_ = refuse; }
  void lose() { deliverLoss(); }
  void setBackground(bool background) {
    // Only the change from front to back delivers a loss; repeating true does nothing more, and
    // coming back delivers nothing.
    if (background && !background_) deliverLoss();
    background_ = background;
  }

 private:
  ScriptedController* find(REFGUID instance) {
    for (ScriptedController& c : controllers_) {
      if (IsEqualGUID(c.info.instance, instance)) return &c;
    }
    return nullptr;
  }

  BYTE keys_[256] = {};
  BYTE buttons_[8] = {};
  std::vector<ScriptedController> controllers_;
  std::vector<GUID> refusedDevices_;
  bool failCreation_ = false;
  bool refuseBuffer_ = false;
  bool background_ = false;
};

// Never destroyed: devices may be released by objects that die at exit.
ScriptedSource& scripted() {
  static ScriptedSource* source = new ScriptedSource;
  return *source;
}

std::atomic<bool> g_useScripted{false};

}  // namespace

Source& scriptedSource() { return scripted(); }

// The flag is read on each call, so a caller that must stay with one source has to keep the
// returned reference.
Source& currentSource() { return g_useScripted.load() ? scriptedSource() : sdlSource(); }

}  // namespace detail

// Switching leaves the scripted tables as they are; clearing them takes a separate reset().
void useScriptedInput(bool on) { detail::g_useScripted.store(on); }
bool usingScriptedInput() { return detail::g_useScripted.load(); }

ScriptedInput& scriptedInput() {
  static ScriptedInput facade;
  return facade;
}

void ScriptedInput::reset() { detail::scripted().reset(); }
void ScriptedInput::keyDown(BYTE code) { detail::scripted().setKey(code, true); }
void ScriptedInput::keyUp(BYTE code) { detail::scripted().setKey(code, false); }
void ScriptedInput::setKey(BYTE code, bool down) { detail::scripted().setKey(code, down); }
bool ScriptedInput::isKeyDown(BYTE code) const { return detail::scripted().keyDown(code); }
void ScriptedInput::moveMouse(LONG dx, LONG dy) { detail::scripted().move(dx, dy); }
void ScriptedInput::turnWheel(LONG counts) { detail::scripted().wheel(counts); }
void ScriptedInput::setMouseButton(int button, bool down) { detail::scripted().setButton(button, down); }

int ScriptedInput::addController(const std::wstring& productName, bool attached, DWORD axes, DWORD buttons,
                                 DWORD povs) {
  return detail::scripted().addController(productName, attached, axes, buttons, povs);
}

void ScriptedInput::setControllerAttached(int controller, bool attached) {
  // The sample is kept while detached, so attaching again brings back the last axes, buttons and
  // hats.
  if (auto* c = detail::scripted().at(controller)) c->attached = attached;
}

void ScriptedInput::setControllerAxis(int controller, int axis, double position) {
  auto* c = detail::scripted().at(controller);
  // The limit is the array size, not the controller's reported count: with 6 axes, index 7 is
  // still stored. Unknown controllers are ignored, and the position is stored without clamping.
  if (c == nullptr || axis < 0 || axis >= detail::kControllerAxes) return;
  c->sample.axes[axis] = position;
}

void ScriptedInput::setControllerButton(int controller, int button, bool down) {
  auto* c = detail::scripted().at(controller);
  if (c == nullptr || button < 0 || button >= detail::kControllerButtons) return;
  c->sample.buttons[button] = down;
}

void ScriptedInput::setControllerPov(int controller, int pov, DWORD value) {
  auto* c = detail::scripted().at(controller);
  if (c == nullptr || pov < 0 || pov >= detail::kControllerPovs) return;
  c->sample.povs[pov] = value;
}

GUID ScriptedInput::controllerInstance(int controller) const {
  auto* c = detail::scripted().at(controller);
  // An index that names no controller yields an empty GUID instead of an error.
  return c != nullptr ? c->info.instance : GUID{};
}

void ScriptedInput::failDirectInputCreation(bool fail) { detail::scripted().failCreation(fail); }
void ScriptedInput::failDeviceCreation(REFGUID device, bool fail) { detail::scripted().failDevice(device, fail); }
void ScriptedInput::refuseBufferSize(bool refuse) { detail::scripted().refuseBuffer(refuse); }
void ScriptedInput::loseAcquisition() { detail::scripted().lose(); }
void ScriptedInput::setWindowInBackground(bool background) { detail::scripted().setBackground(background); }

}  // namespace dinput8
