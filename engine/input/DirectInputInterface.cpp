// DirectInputInterface: opening, polling and capturing.
#include "engine/input/DirectInputInterface.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "platform/win32/clock.h"
#include "platform/win32/system.h"

namespace Trov {

namespace {

// The keyboard's buffer holds what a slow frame brings at once (SDL hands
// over every key of the frame in one go): at a fast typist's ten keys a
// second, minutes of typing. A poll reads it empty, a chunk at a time.
constexpr DWORD kKeyboardBufferSize = 4096;
// Also the size of the local event array, so it sets how many reads a poll needs: 130 waiting
// events come as 64, 64 and 2. A full chunk asks for another read, so exactly 128 events end with
// a third read that brings none.
constexpr DWORD kKeyboardReadChunk = 64;
// Sizes both the device's buffer and m_events, so one read can take everything the device holds.
constexpr DWORD kMouseBufferSize = 256;
// enumAxis sets this range on each controller axis. getAxisValue divides by 1000, so a full
// deflection reads as -1 or 1; a change here has to be matched there and in the +-200 capture
// threshold.
constexpr LONG kAxisRange = 1000;
// Acquire is asked again while it answers DIERR_INPUTLOST, but not forever.
constexpr int kAcquireAttempts = 16;

// A device read: when it fails, acquire (again while the input is lost) and
// read once more; that result counts whatever it is. reacquired tells that
// the first read failed: changes made while the device was not acquired
// never reach its buffer.
template <class Read>
HRESULT readDevice(IDirectInputDevice8W* device, Read read, bool* reacquired = nullptr) {
  HRESULT result = read();
  // Set from the first read alone: a second read that succeeds still leaves it true, and that is
  // how callers learn that events may be missing.
  if (reacquired != nullptr) *reacquired = FAILED(result);
  if (SUCCEEDED(result)) return result;
  for (int attempt = 0; attempt < kAcquireAttempts; ++attempt) {
    // Any answer but DIERR_INPUTLOST ends the loop, success and other failures alike. In the
    // background Acquire fails with another code, so that case costs one attempt and not sixteen.
    if (device->Acquire() != DIERR_INPUTLOST) break;
  }
  return read();
}

// A controller at rest: axes centred, buttons up, hats centred.
void centre(DIJOYSTATE2& state) {
  std::memset(&state, 0, sizeof(state));
  // DirectInput reports a centred hat as -1. The zero left by memset would be a direction, the hat
  // pushed forward, so the hats need their own value.
  for (DWORD& pov : state.rgdwPOV) pov = 0xFFFFFFFFu;
}

// Fills a property that applies to the whole device. DirectInput checks both size fields before it
// takes the structure, and DIPH_DEVICE requires dwObj to be 0.
void propDword(DIPROPDWORD& prop, DWORD value) {
  std::memset(&prop, 0, sizeof(prop));
  prop.diph.dwSize = sizeof(DIPROPDWORD);
  prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  prop.diph.dwObj = 0;
  prop.diph.dwHow = DIPH_DEVICE;
  prop.dwData = value;
}

// The text needs 11 characters with its end mark ("0x", eight digits, terminator), so 16 are
// enough. The cast prints a negative HRESULT as its bit pattern, for example 0x80070005.
std::wstring hex(HRESULT result) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace

// The instance is built on the first call and destroyed at program exit, when its destructor
// releases the devices. Callers share the pointer and must not delete it.
DirectInputInterface* DirectInputInterface::getInstance() {
  static DirectInputInterface instance;
  return &instance;
}

DirectInputInterface::DirectInputInterface() {
  // The keyboard record keeps this address and not the value, so a console toggle shows in
  // isKeyDown at once. Copies of the record point at the same flag and depend on this object
  // staying alive.
  m_states.keyState.setConsoleFlag(&m_consoleOpen);
  // Both poll clocks start now, so the first poll of mouse and keyboard waits for one full
  // interval.
  m_lastMousePoll = GetTickCount();
  m_lastKeyboardPoll = m_lastMousePoll;
  m_events.resize(kMouseBufferSize);
}

DirectInputInterface::~DirectInputInterface() { releaseDevices(); }

// Gives back every device and then the DirectInput object that made them, each device unacquired
// before its release. Pointers are set to null and the lists emptied, so a second call returns at
// once. The joystick records in m_states are not touched; init clears them itself to keep both
// lists in step.
void DirectInputInterface::releaseDevices() {
  if (m_directInput == nullptr) return;
  if (m_keyboard != nullptr) {
    m_keyboard->Unacquire();
    m_keyboard->Release();
    m_keyboard = nullptr;
  }
  if (m_mouse != nullptr) {
    m_mouse->Unacquire();
    m_mouse->Release();
    m_mouse = nullptr;
  }
  for (ControllerRecord& record : m_controllers) {
    if (record.device == nullptr) continue;
    record.device->Unacquire();
    record.device->Release();
  }
  m_controllers.clear();
  m_controllerNames.clear();
  m_directInput->Release();
  m_directInput = nullptr;
}

// Returns false so that init can log and leave in one statement. Nothing is released here: what
// was opened before the failure stays until the next init or the destructor calls releaseDevices.
bool DirectInputInterface::fail(const wchar_t* call, HRESULT result) {
  TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_ERROR,
           L"DirectInputInterface::init: " << call << L" failed (" << hex(result) << L")" << std::endl);
  return false;
}

void DirectInputInterface::connectEngineSignals(WindowMessageSignal& windowMessageSignal,
                                                ConsoleSignal& consoleToggledSignal, bool consoleOpen) {
  // Taken over directly because the signal reports only later toggles; a console already open at
  // this moment would otherwise count as closed.
  m_consoleOpen = consoleOpen;
  // Disconnecting first keeps one connection per signal when this method is called again; two
  // would run the slot twice for each message.
  windowMessageSignal.disconnect(this);
  windowMessageSignal.connect(this, &DirectInputInterface::onWindowMessage);
  consoleToggledSignal.disconnect(this);
  consoleToggledSignal.connect(this, &DirectInputInterface::onConsoleShown);
}

void DirectInputInterface::connectDeviceSignals(DeviceSignal& deviceLost, DeviceSignal& deviceReset) {
  deviceLost.disconnect(this);
  deviceLost.connect(this, &DirectInputInterface::onDeviceLost);
  deviceReset.disconnect(this);
  deviceReset.connect(this, &DirectInputInterface::onDeviceReset);
}

// Replaces the source and reads it at once, so the mouse limits follow without waiting for a
// device reset. An empty function brings back the system's screen size.
void DirectInputInterface::setDisplaySizeSource(std::function<bool(unsigned&, unsigned&)> source) {
  m_displaySizeSource = std::move(source);
  readDisplaySize();
}

void DirectInputInterface::readDisplaySize() {
  if (m_displaySizeSource) {
    // The source gets copies holding the current size. If it answers false, whatever it wrote to
    // them is dropped and the last known size stays in force.
    unsigned width = m_displayWidth;
    unsigned height = m_displayHeight;
    if (m_displaySizeSource(width, height)) {
      m_displayWidth = width;
      m_displayHeight = height;
    }
    return;
  }
  // GetSystemMetrics returns a signed value; a negative one cast to unsigned would become a huge
  // display, so it is raised to 0 first.
  m_displayWidth = static_cast<unsigned>(std::max(0, GetSystemMetrics(SM_CXSCREEN)));
  m_displayHeight = static_cast<unsigned>(std::max(0, GetSystemMetrics(SM_CYSCREEN)));
}

// ---------------------------------------------------------------- init

BOOL DirectInputInterface::enumController(LPCDIDEVICEINSTANCEW instance, LPVOID self) {
  // DirectInput calls back through a plain function pointer, so the object comes in as the user
  // value that init hands to EnumDevices.
  auto* me = static_cast<DirectInputInterface*>(self);
  IDirectInputDevice8W* device = nullptr;
  if (FAILED(me->m_directInput->CreateDevice(instance->guidInstance, &device, nullptr)) || device == nullptr) {
    TROV_LOG(MyLogger::getInstance(), 60, LOG_TYPE_WARNING,
             L"DirectInputInterface: controller \"" << instance->tszProductName << L"\" cannot be opened; skipped"
                                                    << std::endl);
    return DIENUM_CONTINUE;
  }
  // Device and name are added together, and a controller that failed above adds neither. So one
  // index fits both lists, and init gives the same index to the joystick record.
  me->m_controllers.push_back({device, instance->guidInstance});
  me->m_controllerNames.emplace_back(instance->tszProductName);
  return DIENUM_CONTINUE;
}

BOOL DirectInputInterface::enumAxis(LPCDIDEVICEOBJECTINSTANCEW object, LPVOID device) {
  // The enumeration asks for all objects, so buttons and hats arrive here too; they have no range
  // to set and are passed over.
  if ((DIDFT_GETTYPE(object->dwType) & DIDFT_AXIS) == 0) return DIENUM_CONTINUE;
  DIPROPRANGE range;
  std::memset(&range, 0, sizeof(range));
  range.diph.dwSize = sizeof(DIPROPRANGE);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  // With DIPH_BYID the dwObj field names one object of the device, so the range is set for this
  // axis alone.
  range.diph.dwHow = DIPH_BYID;
  range.diph.dwObj = object->dwType;
  range.lMin = -kAxisRange;
  range.lMax = kAxisRange;
  HRESULT result = static_cast<IDirectInputDevice8W*>(device)->SetProperty(DIPROP_RANGE, &range.diph);
  if (FAILED(result)) {
    TROV_LOG(MyLogger::getInstance(), 60, LOG_TYPE_WARNING,
             L"DirectInputInterface: axis \"" << object->tszName << L"\" keeps its range (" << hex(result) << L")"
                                              << std::endl);
  }
  return DIENUM_CONTINUE;
}

// Takes over the settings, announces them, then opens keyboard, mouse and controllers in that
// order. The settings come first, so they hold even when a device fails and false is returned.
// params is kept by pointer and read again on each poll, so it must outlive the polling; a null
// one is refused before anything changes.
bool DirectInputInterface::init(DInputInitParams* params) {
  if (params == nullptr) return false;
  // A second init starts over with new devices.
  releaseDevices();
  // The records must go together with the devices just released: updateJoysticks pairs the two
  // lists by index. Pointers to a joystick's captured input from before this call are invalid
  // afterwards.
  m_states.joysticks.clear();
  m_params = params;
  params->setOwner(this);

  setSwapMouse(params->swapMouse);
  m_states.repeatDelay = params->repeatDelay;
  m_states.repeatInterval = params->repeatInterval;
  unsigned long delay = m_states.repeatDelay;
  unsigned long interval = m_states.repeatInterval;
  m_states.keyRepeatChangedSignal(delay, interval);
  // A negative interval from the settings means "no limit", not "never".
  m_states.keyboardPollRate = static_cast<DWORD>(std::max(0, params->keyboardPollRate));
  unsigned long keyboardRate = m_states.keyboardPollRate;
  m_states.keyboardPollRateChangedSignal(keyboardRate);
  // Handled like the keyboard rate above: -5 becomes 0, and with 0 the mouse is read on every
  // update. Cast without the limit, -5 would be a wait of some 49 days.
  m_states.mousePollRate = static_cast<DWORD>(std::max(0, params->mousePollRate));
  unsigned long mouseRate = m_states.mousePollRate;
  m_states.mousePollRateChangedSignal(mouseRate);
  setMouseSensitivity(params->sensitivity);

  readDisplaySize();

  void* object = nullptr;
  HRESULT result = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, &object, nullptr);
  if (FAILED(result) || object == nullptr) return fail(L"DirectInput8Create", result);
  m_directInput = static_cast<IDirectInput8W*>(object);
  HWND window = params->getWindowHandle();

  // Keyboard.
  result = m_directInput->CreateDevice(GUID_SysKeyboard, &m_keyboard, nullptr);
  if (FAILED(result)) return fail(L"CreateDevice(GUID_SysKeyboard)", result);
  result = m_keyboard->SetDataFormat(&c_dfDIKeyboard);
  if (FAILED(result)) return fail(L"SetDataFormat(c_dfDIKeyboard)", result);
  // Foreground access ends when the window loses the focus. Reads then fail until it comes back,
  // which is why the update methods treat a failed read as everything released.
  result = m_keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  if (FAILED(result)) return fail(L"SetCooperativeLevel(keyboard)", result);
  if (params->bufferedKeyboard) {
    DIPROPDWORD prop;
    // The buffer size has to be set before Acquire, since DirectInput refuses this change on an
    // acquired device.
    propDword(prop, kKeyboardBufferSize);
    if (FAILED(m_keyboard->SetProperty(DIPROP_BUFFERSIZE, &prop.diph))) {
      TROV_LOG(MyLogger::getInstance(), 60, LOG_TYPE_WARNING,
               L"DirectInputInterface: keyboard refuses a buffer; read whole" << std::endl);
      // Written into the caller's params: updateKeyBoard looks at this flag on each poll and must
      // not ask a device without a buffer for events.
      params->bufferedKeyboard = false;
    }
  }
  // The result is not needed: if the window is not in front yet, the first read fails and
  // readDevice acquires then.
  m_keyboard->Acquire();

  // Mouse; acquired by its first read.
  result = m_directInput->CreateDevice(GUID_SysMouse, &m_mouse, nullptr);
  if (FAILED(result)) return fail(L"CreateDevice(GUID_SysMouse)", result);
  result = m_mouse->SetDataFormat(&c_dfDIMouse2);
  if (FAILED(result)) return fail(L"SetDataFormat(c_dfDIMouse2)", result);
  // While the mouse is acquired exclusively, Windows hides its cursor and sends the window no
  // mouse messages, so movement and buttons reach the program through updateMouse.
  result = m_mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
  if (FAILED(result)) return fail(L"SetCooperativeLevel(mouse)", result);
  if (params->bufferedMouse) {
    DIPROPDWORD prop;
    propDword(prop, kMouseBufferSize);
    if (FAILED(m_mouse->SetProperty(DIPROP_BUFFERSIZE, &prop.diph))) {
      TROV_LOG(MyLogger::getInstance(), 60, LOG_TYPE_WARNING,
               L"DirectInputInterface: mouse refuses a buffer; read whole" << std::endl);
      params->bufferedMouse = false;
    }
  }

  // Controllers, in the order DirectInput lists them.
  result = m_directInput->EnumDevices(DI8DEVCLASS_GAMECTRL, &DirectInputInterface::enumController, this,
                                      DIEDFL_ATTACHEDONLY);
  // EnumDevices runs its callback before it returns, so m_controllers and m_controllerNames are
  // complete here.
  if (FAILED(result)) return fail(L"EnumDevices", result);
  for (std::size_t i = 0; i < m_controllers.size(); ++i) {
    IDirectInputDevice8W* device = m_controllers[i].device;
    m_states.joysticks.emplace_back();
    // This reference holds only until the next emplace_back, which may move the records to new
    // memory; it is fetched anew in each round.
    JoystickState& joystick = m_states.joysticks.back();
    joystick.setIndex(static_cast<int>(i));
    // Compared with DI_OK and not tested with SUCCEEDED, because DI_NOTATTACHED is a success code
    // too and would pass as attached.
    joystick.attached = m_directInput->GetDeviceStatus(m_controllers[i].instance) == DI_OK;
    joystick.name = m_controllerNames[i];
    result = device->SetDataFormat(&c_dfDIJoystick2);
    if (FAILED(result)) return fail(L"SetDataFormat(c_dfDIJoystick2)", result);
    result = device->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(result)) return fail(L"SetCooperativeLevel(controller)", result);
    DIDEVCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(DIDEVCAPS);
    result = device->GetCapabilities(&caps);
    if (FAILED(result)) return fail(L"GetCapabilities(controller)", result);
    // The device itself is the callback's user value; enumAxis needs nothing else to set the
    // ranges.
    result = device->EnumObjects(&DirectInputInterface::enumAxis, device, DIDFT_ALL);
    if (FAILED(result)) return fail(L"EnumObjects(controller)", result);
  }
  return true;
}

// ---------------------------------------------------------------- settings

void DirectInputInterface::setMouseSensitivity(float sensitivity) {
  m_states.sensitivity = sensitivity;
  // Counts are multiplied by this on each poll. With a base factor of 1 and a sensitivity of 2.5,
  // a movement of 4 counts shifts the position by 10 pixels.
  m_states.mouseFactor = m_states.baseFactor * sensitivity;
  const float value = sensitivity;
  m_states.sensitivityChangedSignal(value);
}

void DirectInputInterface::setSwapMouse(int swap) {
  // Any setting is brought to -1, 0 or 1: -7 is stored as -1 and 5 as 1. The signal below carries
  // whether the buttons are exchanged, not this stored number.
  m_states.swapMouse = swap < 0 ? -1 : (swap != 0 ? 1 : 0);
  const bool swapped = isMouseSwapped();
  m_states.swapChangedSignal(swapped);
}

// Puts the limited and the free position on the middle of the window, for 800 x 600 at (400, 300).
// No signal is sent and the deltas of the last poll stay. Without params, so before init, it does
// nothing.
void DirectInputInterface::centerMouse() {
  if (m_params == nullptr) return;
  unsigned width = m_displayWidth;
  unsigned height = m_displayHeight;
  m_params->getWindowSize(width, height);
  MouseState& mouse = m_states.mouseState;
  mouse.x = static_cast<float>(width) * 0.5f;
  mouse.y = static_cast<float>(height) * 0.5f;
  mouse.freeX = mouse.x;
  mouse.freeY = mouse.y;
  mouse.relX = 0.5f;
  mouse.relY = 0.5f;
}

// Exact comparison, case included. Of several controllers with the same name the first in the list
// is found; -1 means none.
int DirectInputInterface::findJoystick(const std::wstring& name) const {
  for (std::size_t i = 0; i < m_states.joysticks.size(); ++i) {
    if (m_states.joysticks[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Asks mouse, keyboard and controllers in that order and returns the first hit, or null. A mouse
// that moved in the last poll therefore comes before a key pressed in it. The pointer leads into
// m_states, so the next capture on the same device overwrites what it shows.
CapturedInput* DirectInputInterface::captureAnyInput() {
  MouseState& mouse = m_states.mouseState;
  if (mouse.captureButtonOrAxis()) return &mouse.captured;
  KeyState& keys = m_states.keyState;
  // The lowest DIK_ code wins when several keys went down together. Only fresh presses count; a
  // key held since an earlier poll is passed over.
  for (int k = 0; k < 256; ++k) {
    if (keys.justPressed[k] == 0) continue;
    keys.captured.kind = CapturedInput::KIND_KEY;
    keys.captured.key = k;
    keys.captured.device = CapturedInput::DEVICE_KEYBOARD;
    return &keys.captured;
  }
  for (JoystickState& joystick : m_states.joysticks) {
    if (joystick.captureAxisOrButton()) return &joystick.captured;
  }
  return nullptr;
}

// ---------------------------------------------------------------- slots

void DirectInputInterface::onDeviceLost() {}

// A reset can come with a new resolution, and the mouse limits and relative position are worked
// out from the stored size.
void DirectInputInterface::onDeviceReset() { readDisplaySize(); }

void DirectInputInterface::onConsoleShown(const bool& shown) { m_consoleOpen = shown; }

void DirectInputInterface::onWindowMessage(HWND& /*window*/, unsigned int& /*message*/, unsigned int& /*wParam*/,
                                           long& /*lParam*/) {
  // Controllers that arrive or leave while the program runs are not taken
  // up: bindings refer to controllers by their position in the list made at
  // init, so the list keeps its positions.
}

// ---------------------------------------------------------------- polling

void DirectInputInterface::update() {
  ProfileScope scope(L"UpdateLoop.DirectInputInterface");
  // Mouse and keyboard each keep their own interval and may skip this call; the controllers are
  // read on every one.
  updateMouse();
  updateKeyBoard();
  updateJoysticks();
}

// negative is the first code of an axis triple. A value of -5 with ACHSE_X_NEG sends code 0 and
// then 2; a value of 3 with ACHSE_W_NEG sends 19 and then 20. Zero sends nothing.
void DirectInputInterface::emitMouseAxis(LONG value, int negative) {
  MouseState& mouse = m_states.mouseState;
  if (value < 0) {
    const TrovAchse code = static_cast<TrovAchse>(negative);
    mouse.axisSignal(mouse, code);
  }
  if (value > 0) {
    const TrovAchse code = static_cast<TrovAchse>(negative + 1);
    mouse.axisSignal(mouse, code);
  }
  if (value != 0) {
    const TrovAchse code = static_cast<TrovAchse>(negative + 2);
    mouse.axisSignal(mouse, code);
  }
}

void DirectInputInterface::updateMouse() {
  ProfileScope scope(L"UpdateLoop.DirectInputInterface.updateMouse");
  if (m_mouse == nullptr || m_params == nullptr) return;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when GetTickCount wraps to 0: a last poll at 0xFFFFFFFB
  // and a now of 5 give 10 ms. With a rate of 0 the test lets every call through.
  if (now - m_lastMousePoll < m_states.mousePollRate) return;
  m_lastMousePoll = now;

  MouseState& mouse = m_states.mouseState;
  const DIMOUSESTATE2 previous = mouse.raw;
  const float factor = m_states.mouseFactor;
  const float width = static_cast<float>(m_displayWidth);
  const float height = static_cast<float>(m_displayHeight);
  auto moveX = [&](float delta) {
    // x stops at the display's edge while freeX runs on. With a width of 800, x at 790 and a delta
    // of 20, x becomes 800, relX 1 and freeX grows by the full 20.
    mouse.x = std::clamp(mouse.x + delta, 0.0f, width);
    mouse.freeX += delta;
    // Before a display size is known the width can be 0; the test avoids dividing by it.
    mouse.relX = width > 0.0f ? mouse.x / width : 0.0f;
  };
  auto moveY = [&](float delta) {
    mouse.y = std::clamp(mouse.y + delta, 0.0f, height);
    mouse.freeY += delta;
    mouse.relY = height > 0.0f ? mouse.y / height : 0.0f;
  };
  auto emitButton = [&mouse](int rawButton, bool down) {
    // Only the reported number is swapped. raw.rgbButtons keeps the physical order, and
    // isButtonDown does its own swap when it reads it.
    const TrovMouseButton button = static_cast<TrovMouseButton>(mouse.reportedButton(rawButton));
    if (down) {
      mouse.pressedSignal(mouse, button);
    } else {
      mouse.releasedSignal(mouse, button);
    }
  };
  auto readWhole = [&]() {
    HRESULT result = readDevice(m_mouse, [&]() { return m_mouse->GetDeviceState(sizeof(DIMOUSESTATE2), &mouse.raw); });
    // A mouse that cannot be read (the window is in the background) moves
    // nothing and holds no button: the counts of the last good read must not
    // be applied again, and a button held when it was lost is let go.
    if (FAILED(result)) std::memset(&mouse.raw, 0, sizeof(mouse.raw));
    return result;
  };

  if (!m_params->bufferedMouse) {
    readWhole();
    // The mouse format delivers relative counts, so each reading is the movement since the one
    // before and is added to the position once.
    mouse.deltaX = static_cast<float>(mouse.raw.lX) * factor;
    mouse.deltaY = static_cast<float>(mouse.raw.lY) * factor;
    mouse.deltaWheel = static_cast<float>(mouse.raw.lZ);
    moveX(mouse.deltaX);
    moveY(mouse.deltaY);
    emitMouseAxis(mouse.raw.lX, ACHSE_X_NEG);
    emitMouseAxis(mouse.raw.lY, ACHSE_Y_NEG);
    emitMouseAxis(mouse.raw.lZ, ACHSE_W_NEG);
    for (int b = 0; b < MOUSE_BUTTON_COUNT; ++b) {
      bool down = (mouse.raw.rgbButtons[b] & 0x80) != 0;
      // Button signals go out on a change only, so the state before the read is needed. After a
      // failed read raw is all zero, and a button held until then shows up here as released.
      bool before = (previous.rgbButtons[b] & 0x80) != 0;
      if (down != before) emitButton(b, down);
    }
    return;
  }

  // Cleared before the read, so a poll without events or with a failed read shows no movement. The
  // button bytes stay, since the buffer reports only their changes.
  mouse.deltaX = mouse.deltaY = mouse.deltaWheel = 0.0f;
  mouse.raw.lX = mouse.raw.lY = mouse.raw.lZ = 0;
  DWORD count = 0;
  bool reacquired = false;
  HRESULT result = readDevice(
      m_mouse,
      [&]() {
        // GetDeviceData takes the capacity in count and writes back the number of events. It is
        // set inside the lambda so that the second read after a failure starts with the full
        // capacity again.
        count = kMouseBufferSize;
        return m_mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), m_events.data(), &count, 0);
      },
      &reacquired);
  if (FAILED(result)) {
    // Lost (the window is in the background): the buffer will never bring
    // the release of a button held now, so it is let go here.
    for (int b = 0; b < MOUSE_BUTTON_COUNT; ++b) {
      if ((mouse.raw.rgbButtons[b] & 0x80) == 0) continue;
      // Cleared before the signal, so a slot that asks isButtonDown already finds the button up.
      mouse.raw.rgbButtons[b] = 0;
      emitButton(b, false);
    }
    return;
  }
  for (DWORD i = 0; i < count; ++i) {
    const DIDEVICEOBJECTDATA& event = m_events[i];
    // Movements arrive as an unsigned DWORD holding a signed number: 0xFFFFFFFD is -3 after the
    // cast.
    const LONG data = static_cast<LONG>(event.dwData);
    // Each event shows its own movement alone. Without this, the slots of a Y event would still
    // find the X counts of the event before it in the record.
    mouse.deltaX = mouse.deltaY = mouse.deltaWheel = 0.0f;
    mouse.raw.lX = mouse.raw.lY = mouse.raw.lZ = 0;
    if (event.dwOfs == DIMOFS_X) {
      mouse.raw.lX = data;
      mouse.deltaX = static_cast<float>(data) * factor;
      moveX(mouse.deltaX);
      const TrovAchse part = data < 1 ? ACHSE_X_NEG : ACHSE_X_POS;
      mouse.axisSignal(mouse, part);
      const TrovAchse whole = ACHSE_X;
      mouse.axisSignal(mouse, whole);
    } else if (event.dwOfs == DIMOFS_Y) {
      mouse.raw.lY = data;
      mouse.deltaY = static_cast<float>(data) * factor;
      moveY(mouse.deltaY);
      const TrovAchse part = data < 1 ? ACHSE_Y_NEG : ACHSE_Y_POS;
      mouse.axisSignal(mouse, part);
      const TrovAchse whole = ACHSE_Y;
      mouse.axisSignal(mouse, whole);
    } else if (event.dwOfs == DIMOFS_Z) {
      mouse.raw.lZ = data;
      mouse.deltaWheel = static_cast<float>(data);
      const TrovAchse part = data < 1 ? ACHSE_W_NEG : ACHSE_W_POS;
      mouse.axisSignal(mouse, part);
      const TrovAchse whole = ACHSE_W;
      mouse.axisSignal(mouse, whole);
    } else if (event.dwOfs >= DIMOFS_BUTTON0 && event.dwOfs <= DIMOFS_BUTTON7) {
      // The button offsets are consecutive bytes of DIMOUSESTATE2, so the distance from the first
      // is the button's index.
      const int b = static_cast<int>(event.dwOfs - DIMOFS_BUTTON0);
      mouse.raw.rgbButtons[b] = static_cast<BYTE>(event.dwData & 0xFF);
      emitButton(b, (event.dwData & 0x80) != 0);
    }
  }
  // With no events and no reacquiring, the zeroed deltas and the known buttons are already right,
  // and the whole read can be left out.
  if (count == 0 && !reacquired) return;
  BYTE afterEvents[8];
  // These are the buttons as the listeners know them after the events; readWhole overwrites raw,
  // so they are kept aside for the comparison below.
  std::memcpy(afterEvents, mouse.raw.rgbButtons, sizeof(afterEvents));
  readWhole();
  // The record now shows the whole reading in place of the last single event. moveX and moveY are
  // not called here, because the events have already moved the position.
  mouse.deltaX = static_cast<float>(mouse.raw.lX) * factor;
  mouse.deltaY = static_cast<float>(mouse.raw.lY) * factor;
  mouse.deltaWheel = static_cast<float>(mouse.raw.lZ);
  // DI_BUFFEROVERFLOW is a success code, so it passed the FAILED test above and has to be asked
  // for by name.
  if (result == DI_BUFFEROVERFLOW || reacquired) {
    // Events were lost (a full buffer, or changes while the mouse was not
    // acquired): a button whose change was lost is reported now, so that no
    // listener keeps a button held that is up.
    for (int b = 0; b < MOUSE_BUTTON_COUNT; ++b) {
      bool down = (mouse.raw.rgbButtons[b] & 0x80) != 0;
      if (down != ((afterEvents[b] & 0x80) != 0)) emitButton(b, down);
    }
  }
}

void DirectInputInterface::repeatTest(int key, DWORD now) {
  KeyState& keys = m_states.keyState;
  // With a delay of 500 and an interval of 100 ms, a key pressed at 1000 first repeats at the poll
  // that reaches 1500. If that poll comes at 1504, the next repeat is due from 1604, as the time
  // below is set to now. A slow frame therefore gives one repeat and no burst to catch up.
  const DWORD wait = keys.repeating[key] != 0 ? m_params->repeatInterval : m_params->repeatDelay;
  if (now - keys.pressTimes[key] < wait) return;
  keys.pressTimes[key] = now;
  keys.repeating[key] = 1;
  const unsigned char code = static_cast<unsigned char>(key);
  // Typed goes out first and regardless of the console, so text entry there gets repeats too,
  // while the game's own repeat signal is held back.
  keys.typedSignal(keys, code);
  if (!m_consoleOpen) keys.repeatSignal(keys, code);
}

void DirectInputInterface::updateKeyBoard() {
  ProfileScope scope(L"UpdateLoop.DirectInputInterface.updateKeyBoard");
  if (m_keyboard == nullptr || m_params == nullptr) return;
  const DWORD now = GetTickCount();
  if (now - m_lastKeyboardPoll < m_states.keyboardPollRate) return;
  m_lastKeyboardPoll = now;

  KeyState& keys = m_states.keyState;
  unsigned char previous[256];
  // The reads below overwrite the table, and justPressed is worked out from the difference between
  // the two states.
  std::memcpy(previous, keys.keys, sizeof(previous));
  // The console flag is read anew at every use: a slot (the console's own
  // key handler) may open or close the console during the poll.
  auto press = [&](int key, DWORD time) {
    const unsigned char code = static_cast<unsigned char>(key);
    keys.pressTimes[key] = time;
    // Back to 0, so a new press waits for the long delay again even if the key was repeating
    // before.
    keys.repeating[key] = 0;
    keys.typedSignal(keys, code);
    if (!m_consoleOpen) {
      // Set already here so that slots of this press can see it; the loop at the end of the poll
      // works it out anew for each key.
      keys.justPressed[key] = 1;
      keys.pressedSignal(keys, code);
      keys.repeatSignal(keys, code);
    }
  };
  auto release = [&](int key) {
    const unsigned char code = static_cast<unsigned char>(key);
    // Only announces the release. The callers have already stored the key as up, so a slot that
    // asks for it gets the new state.
    if (!m_consoleOpen) keys.releasedSignal(keys, code);
  };

  if (!m_params->bufferedKeyboard) {
    const HRESULT read =
        readDevice(m_keyboard, [&]() { return m_keyboard->GetDeviceState(sizeof(keys.keys), keys.keys); });
    // A keyboard that cannot be read (the window is in the background) holds
    // no key: every key held before is released below.
    if (FAILED(read)) std::memset(keys.keys, 0, sizeof(keys.keys));
    for (int k = 0; k < 256; ++k) {
      const unsigned char code = static_cast<unsigned char>(k);
      const bool before = (previous[k] & 0x80) != 0;
      const bool down = (keys.keys[k] & 0x80) != 0;
      // The whole table is already new when the signals go out, so a slot for one key sees the
      // current state of all others. Signals follow the order of the DIK_ codes, as a whole read
      // does not tell which key came first.
      if (before && !down) release(k);
      keys.justPressed[k] = (!before && down) ? 1 : 0;
      if (keys.justPressed[k] != 0) {
        keys.pressTimes[k] = now;
        keys.repeating[k] = 0;
        keys.typedSignal(keys, code);
        if (!m_consoleOpen) {
          keys.pressedSignal(keys, code);
          keys.repeatSignal(keys, code);
        }
      }
      if (down) {
        if (!m_consoleOpen) keys.heldSignal(keys, code);
        // A key that went down in this poll has pressTimes equal to now, so with a delay above 0
        // it does not repeat at once.
        repeatTest(k, now);
      }
    }
    return;
  }

  DIDEVICEOBJECTDATA events[kKeyboardReadChunk];
  DWORD count = 0;
  bool reacquired = false;
  bool overflow = false;
  HRESULT result = DI_OK;
  // Every event the buffer holds, in the order typed.
  do {
    bool again = false;
    result = readDevice(
        m_keyboard,
        [&]() {
          count = kKeyboardReadChunk;
          return m_keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events, &count, 0);
        },
        &again);
    // Collected over all chunks: a loss at any of them means the table may have missed changes.
    reacquired = reacquired || again;
    if (FAILED(result)) {
      // Lost (the window is in the background): the buffer will never bring
      // the release of a key held now, so it is let go here.
      count = 0;
      for (int k = 0; k < 256; ++k) {
        if ((keys.keys[k] & 0x80) == 0) continue;
        keys.keys[k] = 0;
        release(k);
      }
      // The table now has every key up, which is what a keyboard out of reach should show. Unless
      // an earlier chunk overflowed, the comparison below is skipped too.
      break;
    }
    if (result == DI_BUFFEROVERFLOW) overflow = true;
    for (DWORD i = 0; i < count; ++i) {
      const int key = static_cast<int>(events[i].dwOfs & 0xFF);
      const unsigned char state = static_cast<unsigned char>(events[i].dwData & 0xFF);
      // Stored event by event and before its signal, so the table follows the typing. If Shift
      // down, A down and Shift up arrive in one poll, the slots for A still find Shift held.
      keys.keys[key] = state;
      if (state != 0) {
        press(key, events[i].dwTimeStamp);
      } else {
        release(key);
      }
    }
  } while (count == kKeyboardReadChunk);
  if (overflow || (reacquired && SUCCEEDED(result))) {
    // Events were lost (a full buffer, or changes while the keyboard was not
    // acquired): bring the table in line with the keyboard, reporting each
    // key whose change was lost, so that no key stays held that is up.
    unsigned char actual[256];
    // Read without readDevice, as a further Acquire could itself lose changes. If it fails, the
    // table stays as the events left it.
    if (SUCCEEDED(m_keyboard->GetDeviceState(sizeof(actual), actual))) {
      for (int k = 0; k < 256; ++k) {
        // The exclusive or leaves bit 7 set only where the two tables disagree about up or down;
        // differences in the other bits are ignored.
        if (((keys.keys[k] ^ actual[k]) & 0x80) == 0) continue;
        keys.keys[k] = actual[k];
        if ((actual[k] & 0x80) != 0) {
          press(k, now);
        } else {
          release(k);
        }
      }
    }
  }
  for (int k = 0; k < 256; ++k) {
    const bool down = (keys.keys[k] & 0x80) != 0;
    // Compares the start and the end of the poll, whatever events lay between them.
    keys.justPressed[k] = ((previous[k] & 0x80) == 0 && down) ? 1 : 0;
    if (!down) continue;
    if (!m_consoleOpen) {
      const unsigned char code = static_cast<unsigned char>(k);
      // Sent once per poll for each held key, beginning with the poll that saw it go down.
      keys.heldSignal(keys, code);
    }
    repeatTest(k, now);
  }
}

void DirectInputInterface::updateJoysticks() {
  ProfileScope scope(L"UpdateLoop.DirectInputInterface.updateJoysticks");
  // Both lists are checked because their lengths can differ: an init that fails midway leaves
  // fewer records than devices.
  for (std::size_t i = 0; i < m_states.joysticks.size() && i < m_controllers.size(); ++i) {
    JoystickState& joystick = m_states.joysticks[i];
    const DIJOYSTATE2 previous = joystick.raw;
    IDirectInputDevice8W* device = m_controllers[i].device;
    if (device != nullptr) {
      // Some controllers deliver new data only after Poll. Its result is not used, since the read
      // that follows shows whether the device can be reached.
      device->Poll();
      const HRESULT read =
          readDevice(device, [&]() { return device->GetDeviceState(sizeof(DIJOYSTATE2), &joystick.raw); });
      // A controller that cannot be read (unplugged, or the window is in the
      // background) must not keep steering: its buttons are let go and its
      // axes centred until it reads again.
      if (FAILED(read)) {
        centre(joystick.raw);
        // Warns only on the change to lost, so a controller unplugged for 1000 polls gives one
        // line in the log. A successful read clears the flag, and a later loss is logged again.
        if (!m_controllers[i].lost) {
          TROV_LOG(MyLogger::getInstance(), 60, LOG_TYPE_WARNING,
                   L"DirectInputInterface: controller \"" << joystick.name << L"\" cannot be read (" << hex(read)
                                                          << L"); its buttons are released and its axes centred"
                                                          << std::endl);
        }
      }
      m_controllers[i].lost = FAILED(read);
    }
    // Attached is set by init; a controller that was absent then sends no signals, even if a read
    // succeeds.
    if (!joystick.attached) continue;
    for (int b = 0; b < 128; ++b) {
      const bool before = (previous.rgbButtons[b] & 0x80) != 0;
      const bool down = (joystick.raw.rgbButtons[b] & 0x80) != 0;
      const int button = b;
      // In the poll of a press, pressed comes before held. Buttons cleared by centre above differ
      // from previous and so send their release here.
      if (before && !down) joystick.releasedSignal(joystick, button);
      if (!before && down) joystick.pressedSignal(joystick, button);
      if (down) joystick.heldSignal(joystick, button);
    }
    const LONG axes[6] = {joystick.raw.lX,  joystick.raw.lY,  joystick.raw.lZ,
                          joystick.raw.lRx, joystick.raw.lRy, joystick.raw.lRz};
    for (int a = 0; a < 6; ++a) {
      if (axes[a] < 0) {
        // The order of axes matches the code triples: lRx has index 3, so a value of -250 sends 9
        // (ACHSE_X2_NEG) and then 11 (ACHSE_X2). Unlike the buttons, a deflected axis signals on
        // every poll, not only when it changes.
        const TrovAchse code = static_cast<TrovAchse>(a * 3);
        joystick.axisSignal(joystick, code);
      }
      if (axes[a] > 0) {
        const TrovAchse code = static_cast<TrovAchse>(a * 3 + 1);
        joystick.axisSignal(joystick, code);
      }
      if (axes[a] != 0) {
        const TrovAchse code = static_cast<TrovAchse>(a * 3 + 2);
        joystick.axisSignal(joystick, code);
      }
    }
  }
}

}  // namespace Trov
