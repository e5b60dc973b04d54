// Shared fixture of the input tests: a DirectInputInterface on the scripted
// source, a hand-driven clock and a recorder of the state records' signals.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/input/DirectInputInterface.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"

namespace inputtest {

// Records every signal of the key, mouse and controller records as text
// ("pressed 30", "axis 19", "joy0 held 5"), in emission order.
class Recorder : public sigslot::has_slots<> {
 public:
  // A sigslot connection ends when either side is destroyed, so neither the recorder nor the key
  // state has to be disconnected by hand.
  void listen(Trov::KeyState& keys) {
    keys.heldSignal.connect(this, &Recorder::held);
    keys.pressedSignal.connect(this, &Recorder::pressed);
    keys.repeatSignal.connect(this, &Recorder::repeat);
    keys.releasedSignal.connect(this, &Recorder::released);
    keys.typedSignal.connect(this, &Recorder::typed);
  }
  void listen(Trov::MouseState& mouse) {
    mouse.pressedSignal.connect(this, &Recorder::mousePressed);
    mouse.releasedSignal.connect(this, &Recorder::mouseReleased);
    mouse.axisSignal.connect(this, &Recorder::mouseAxis);
  }
  void listen(Trov::JoystickState& joystick) {
    joystick.axisSignal.connect(this, &Recorder::joyAxis);
    joystick.heldSignal.connect(this, &Recorder::joyHeld);
    joystick.releasedSignal.connect(this, &Recorder::joyReleased);
    joystick.pressedSignal.connect(this, &Recorder::joyPressed);
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    // Swapping with the empty local also empties the log, so the next call returns only what was
    // emitted in between.
    out.swap(log);
    return out;
  }
  // Only the entries that start with the prefix.
  std::vector<std::string> take(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& entry : log) {
      // The prefix counts only at position 0: "released" matches "released 17" but not "mouse
      // released 0". "joy1" would also match entries of "joy10".
      if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
    }
    // Entries that did not match are dropped too, so a second take() with another prefix finds
    // nothing from the same step.
    log.clear();
    return out;
  }

  std::vector<std::string> log;

 private:
  // The code is written as a decimal number, also for keys that arrive as unsigned char: DIK_W
  // gives "released 17".
  void add(const std::string& what, int code) { log.push_back(what + " " + std::to_string(code)); }
  void held(Trov::KeyState&, const unsigned char& key) { add("held", key); }
  void pressed(Trov::KeyState&, const unsigned char& key) { add("pressed", key); }
  void repeat(Trov::KeyState&, const unsigned char& key) { add("repeat", key); }
  void released(Trov::KeyState&, const unsigned char& key) { add("released", key); }
  void typed(Trov::KeyState&, const unsigned char& key) { add("typed", key); }
  void mousePressed(Trov::MouseState&, const Trov::TrovMouseButton& b) { add("mouse pressed", b); }
  void mouseReleased(Trov::MouseState&, const Trov::TrovMouseButton& b) { add("mouse released", b); }
  void mouseAxis(Trov::MouseState&, const Trov::TrovAchse& a) { add("axis", a); }
  // The controller's index goes into the text because one recorder listens to all controllers.
  void joyAxis(Trov::JoystickState& j, const Trov::TrovAchse& a) {
    add("joy" + std::to_string(j.getIndex()) + " axis", a);
  }
  void joyHeld(Trov::JoystickState& j, const int& b) { add("joy" + std::to_string(j.getIndex()) + " held", b); }
  void joyReleased(Trov::JoystickState& j, const int& b) { add("joy" + std::to_string(j.getIndex()) + " released", b); }
  void joyPressed(Trov::JoystickState& j, const int& b) { add("joy" + std::to_string(j.getIndex()) + " pressed", b); }
};

// Tests change params and the scripted devices after SetUp() and before start(), which creates the
// interface; input is null until then.
class InputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dinput8::useScriptedInput(true);
    scripted().reset();
    params.keyboardPollRate = 10;
    params.mousePollRate = 10;
    params.repeatDelay = 500;
    params.repeatInterval = 200;
    params.swapMouse = 0;
  }
  void TearDown() override {
    // A derived fixture that holds pointers into the interface must drop them before it calls
    // this, as FailSafe does with its manager.
    input.reset();
    scripted().reset();
  }
  static dinput8::ScriptedInput& scripted() { return dinput8::scriptedInput(); }

  // A new interface on an 800 x 600 display, initialised with params.
  bool start() {
    input = std::make_unique<Trov::DirectInputInterface>();
    input->setDisplaySizeSource([](unsigned& width, unsigned& height) {
      width = 800;
      height = 600;
      return true;
    });
    // The recorder is connected only after init(), so signals emitted during it are not logged,
    // and only controllers listed by then are heard. A failed init() still connects them and is
    // reported through the return value.
    bool ok = input->init(&params);
    recorder.listen(input->getKeyState());
    recorder.listen(input->getMouseState());
    for (Trov::JoystickState& joystick : input->getJoysticks()) recorder.listen(joystick);
    return ok;
  }
  // Lets the time pass, then polls once.
  void poll(int milliseconds = 10) {
    // The clock moves first so that the update sees the new time. poll(500) is one update after
    // 500 ms, not fifty updates of 10 ms.
    clock.advanceMilliseconds(milliseconds);
    input->update();
  }
  Trov::KeyState& keys() { return input->getKeyState(); }
  Trov::MouseState& mouse() { return input->getMouseState(); }

  // The constructor takes ticks, hence the factor; the clock starts at 5000 ms, not at zero.
  win32::ManualClock clock{5000 * win32::kTicksPerMillisecond};
  Trov::DInputInitParams params;
  std::unique_ptr<Trov::DirectInputInterface> input;
  Recorder recorder;
};

using Log = std::vector<std::string>;

}  // namespace inputtest
