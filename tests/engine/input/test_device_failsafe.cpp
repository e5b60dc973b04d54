// Devices that fail safe: a controller that is lost, a window that loses
// the focus and an analog trigger at rest must not leave anything held, on
// the scripted source and on the SDL back end.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/PerfTimer.h"
#include "engine/input/Inputmanager.h"
#include "tests/engine/input/input_fixture.h"

namespace {

using inputtest::Log;

class FailSafe : public inputtest::InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    params.bufferedKeyboard = true;
    params.bufferedMouse = true;
  }
  void TearDown() override {
    manager.reset();
    InputFixture::TearDown();
  }
  // The devices and a manager whose "GAS" is bound to the key W, the left
  // mouse button, the first controller's button 3 and its Z2+ direction.
  void startWithGas() {
    ASSERT_TRUE(start());
    manager = std::make_unique<Trov::Inputmanager>();
    manager->connectDevices(&input->getDeviceStates(), &timer, nullptr, false);
    gas = new Trov::Input(L"GAS", manager.get());
    manager->addInput(gas);
    gas->release();
    gas->addKey(DIK_W);
    gas->addMouseButton(Trov::MOUSE_BUTTON_LEFT);
    if (!input->getJoysticks().empty()) {
      const int pad = static_cast<int>(input->getJoysticks().size()) - 1;
      gas->addJoystickButton(3, pad);
      gas->addJoystickAxis(Trov::ACHSE_Z2_POS, pad);
    }
  }
  void tick() {
    clock.advanceMilliseconds(20);
    timer.update();
    input->update();
    manager->update();
  }
  Trov::JoystickState& lastPad() { return input->getJoysticks().back(); }

  Trov::PerfTimer timer{true};
  std::unique_ptr<Trov::Inputmanager> manager;
  Trov::Input* gas = nullptr;
};

// ------------------------------------------------------------ scripted

// Unplugged during play: the held button is released, the stick centred, and
// the named input lets go. Plugged in again, it reads again.
TEST_F(FailSafe, LostControllerReleasesAndCentres) {
  scripted().addController(L"Pad");
  startWithGas();
  scripted().setControllerButton(0, 3, true);
  scripted().setControllerAxis(0, 5, 1.0);
  scripted().setControllerAxis(0, 0, -1.0);
  tick();
  ASSERT_TRUE(gas->current().isActive());
  recorder.take();

  scripted().setControllerAttached(0, false);
  tick();
  EXPECT_EQ(recorder.take("joy0"), (Log{"joy0 released 3"}));
  EXPECT_EQ(lastPad().raw.lX, 0);
  EXPECT_EQ(lastPad().raw.lRz, 0);
  EXPECT_EQ(lastPad().getAxisValue(Trov::ACHSE_X), 0.0);
  EXPECT_FALSE(lastPad().isButtonDown(3));
  EXPECT_FALSE(gas->current().isActive());
  EXPECT_EQ(input->captureAnyInput(), nullptr);
  tick();
  EXPECT_TRUE(recorder.take("joy0").empty());

  scripted().setControllerAttached(0, true);
  tick();
  EXPECT_TRUE(lastPad().isButtonDown(3));
  EXPECT_TRUE(gas->current().isActive());
}

// The window goes to the background with a key, a mouse button and a pad
// button held: all are released at the next poll, nothing is read while in
// the background, and what is still held is picked up on return.
TEST_F(FailSafe, FocusLossReleasesWhatWasHeld) {
  scripted().addController(L"Pad");
  startWithGas();
  tick();  // the first read acquires the mouse
  scripted().keyDown(DIK_W);
  scripted().setMouseButton(0, true);
  scripted().setControllerButton(0, 3, true);
  tick();
  ASSERT_TRUE(keys().isKeyDown(DIK_W));
  ASSERT_TRUE(mouse().isButtonDown(0));
  recorder.take();

  scripted().setWindowInBackground(true);
  tick();
  EXPECT_EQ(recorder.take(), (Log{"mouse released 0", "released 17", "joy0 released 3"}));
  EXPECT_FALSE(keys().isKeyDown(DIK_W));
  EXPECT_FALSE(mouse().isButtonDown(0));
  EXPECT_FALSE(gas->current().isActive());
  // Let go and pressed again in the background: nothing arrives.
  scripted().keyUp(DIK_W);
  scripted().keyDown(DIK_W);
  tick();
  EXPECT_TRUE(recorder.take().empty());
  EXPECT_FALSE(gas->current().isActive());

  scripted().setWindowInBackground(false);
  scripted().setMouseButton(0, false);
  tick();
  // The key is still down, the mouse button no longer.
  EXPECT_TRUE(keys().isKeyDown(DIK_W));
  EXPECT_FALSE(mouse().isButtonDown(0));
  EXPECT_TRUE(gas->current().isActive());
  scripted().keyUp(DIK_W);
  scripted().setControllerButton(0, 3, false);
  tick();
  EXPECT_FALSE(gas->current().isActive());
}

// Immediate reads lose what was held the same way.
TEST_F(FailSafe, FocusLossReleasesInImmediateMode) {
  params.bufferedKeyboard = false;
  params.bufferedMouse = false;
  startWithGas();
  tick();
  scripted().keyDown(DIK_W);
  scripted().setMouseButton(0, true);
  tick();
  ASSERT_TRUE(gas->current().isActive());
  recorder.take();
  scripted().setWindowInBackground(true);
  tick();
  EXPECT_EQ(recorder.take("released"), (Log{"released 17"}));
  EXPECT_FALSE(mouse().isButtonDown(0));
  EXPECT_FALSE(gas->current().isActive());
  scripted().setWindowInBackground(false);
}

// ------------------------------------------------------------ SDL

// The SDL back end with a virtual game controller. Each test starts and
// ends with SDL's joystick and event subsystems.
class SdlFailSafe : public FailSafe {
 protected:
  void SetUp() override {
    FailSafe::SetUp();
    dinput8::useScriptedInput(false);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void TearDown() override {
    FailSafe::TearDown();
    if (pad != nullptr) SDL_JoystickClose(pad);
    if (padIndex >= 0 && SDL_JoystickIsVirtual(padIndex) == SDL_TRUE) SDL_JoystickDetachVirtual(padIndex);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
  }
  // A virtual pad with two sticks and two triggers (axes 4 and 5) at rest.
  void attachPad() {
    padIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 11, 0);
    ASSERT_GE(padIndex, 0) << SDL_GetError();
    pad = SDL_JoystickOpen(padIndex);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    for (int a = 0; a < 4; ++a) SDL_JoystickSetVirtualAxis(pad, a, 0);
    SDL_JoystickSetVirtualAxis(pad, 4, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickSetVirtualAxis(pad, 5, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickUpdate();
  }
  static void push(Uint32 type, Uint8 windowEvent = 0) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_WINDOWEVENT) event.window.event = windowEvent;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void pushButton(bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }
  static void pushKey(bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.keysym.scancode = SDL_SCANCODE_W;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  }

  SDL_Joystick* pad = nullptr;
  int padIndex = -1;
};

// Triggers read through the joystick interface rest at the low end of the
// range: they rest at 0 (no binding active, nothing captured) and reach
// full deflection when pulled. Sticks keep the middle as rest.
TEST_F(SdlFailSafe, RestingTriggerIsCentred) {
  attachPad();
  startWithGas();
  ASSERT_FALSE(input->getJoysticks().empty());
  tick();
  EXPECT_EQ(lastPad().raw.lRy, 0);
  EXPECT_EQ(lastPad().raw.lRz, 0);
  EXPECT_EQ(lastPad().getAxisValue(Trov::ACHSE_Z2_POS), 0.0);
  EXPECT_FALSE(gas->current().isActive());
  EXPECT_EQ(input->captureAnyInput(), nullptr);

  SDL_JoystickSetVirtualAxis(pad, 5, SDL_JOYSTICK_AXIS_MAX);
  SDL_JoystickSetVirtualAxis(pad, 0, SDL_JOYSTICK_AXIS_MIN);
  SDL_JoystickUpdate();
  tick();
  EXPECT_EQ(lastPad().raw.lRz, 1000);
  EXPECT_EQ(lastPad().raw.lX, -1000);
  EXPECT_TRUE(gas->current().isActive());
  EXPECT_NEAR(gas->current().value, 1.0, 1e-9);

  SDL_JoystickSetVirtualAxis(pad, 5, 0);  // half pulled
  SDL_JoystickSetVirtualAxis(pad, 0, 0);
  SDL_JoystickUpdate();
  tick();
  EXPECT_NEAR(lastPad().raw.lRz, 500, 1);
  EXPECT_NEAR(lastPad().raw.lX, 0, 1);
}

// A pad unplugged during play: button released, axes centred.
TEST_F(SdlFailSafe, LostControllerReleasesAndCentres) {
  attachPad();
  startWithGas();
  ASSERT_FALSE(input->getJoysticks().empty());
  SDL_JoystickSetVirtualButton(pad, 3, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(pad, 5, SDL_JOYSTICK_AXIS_MAX);
  SDL_JoystickUpdate();
  tick();
  ASSERT_TRUE(lastPad().isButtonDown(3));
  ASSERT_TRUE(gas->current().isActive());

  ASSERT_EQ(SDL_JoystickDetachVirtual(padIndex), 0) << SDL_GetError();
  padIndex = -1;
  SDL_JoystickUpdate();
  tick();
  EXPECT_FALSE(lastPad().isButtonDown(3));
  EXPECT_EQ(lastPad().raw.lRz, 0);
  EXPECT_FALSE(gas->current().isActive());
}

// The window loses the focus with a key and a mouse button held (SDL lets
// go of its buttons without events): both are released; nothing is read in
// the background; reading starts again when the focus returns.
TEST_F(SdlFailSafe, FocusLossReleasesWhatWasHeld) {
  startWithGas();
  tick();  // the first read acquires the mouse
  pushKey(true);
  pushButton(true);
  tick();
  ASSERT_TRUE(keys().isKeyDown(DIK_W));
  ASSERT_TRUE(mouse().isButtonDown(0));
  ASSERT_TRUE(gas->current().isActive());
  recorder.take();

  push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
  tick();
  EXPECT_EQ(recorder.take("released"), (Log{"released 17"}));
  EXPECT_FALSE(keys().isKeyDown(DIK_W));
  EXPECT_FALSE(mouse().isButtonDown(0));
  EXPECT_FALSE(gas->current().isActive());
  pushKey(true);  // not seen: the keyboard is not acquired
  tick();
  EXPECT_FALSE(keys().isKeyDown(DIK_W));

  push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
  tick();
  pushButton(true);
  tick();
  EXPECT_TRUE(mouse().isButtonDown(0));
  EXPECT_TRUE(gas->current().isActive());
  pushButton(false);
  tick();
  EXPECT_FALSE(gas->current().isActive());
}

}  // namespace
