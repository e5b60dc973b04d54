// DirectInput 8 layer: key tables, devices on the scripted source, buffered
// data, controllers, and a smoke test of the SDL back end.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dinput8/diknames.h"
#include "platform/dinput8/dinput.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"

namespace {

// ---------------------------------------------------------------- key tables

TEST(DikNames, AliasesShareCodesAndTheListIsInCodeOrder) {
  const dinput8::DikName* names = dinput8::dikNames();
  // Neighbours may be equal, because aliases are separate entries with the same code; a strict
  // comparison would fail on DIK_BACK and DIK_BACKSPACE, both 14. Starting at 1 keeps names[i - 1]
  // inside the list.
  for (std::size_t i = 1; i < dinput8::kDikNameCount; ++i) EXPECT_LE(names[i - 1].code, names[i].code) << "at " << i;

  struct Case {
    const wchar_t* name;
    BYTE code;
  };
  // Four pairs here are aliases: 14, 144, 184 and 200 each appear under two names. Both names of a
  // pair must resolve, so dropping one spelling as redundant breaks this test.
  const Case cases[] = {
      {L"DIK_ESCAPE", 1},      {L"DIK_BACK", 14},          {L"DIK_BACKSPACE", 14}, {L"DIK_RETURN", 0x1C},
      {L"DIK_GRAVE", 41},      {L"DIK_LSHIFT", 42},        {L"DIK_RSHIFT", 54},    {L"DIK_CIRCUMFLEX", 144},
      {L"DIK_PREVTRACK", 144}, {L"DIK_NUMPADENTER", 0x9C}, {L"DIK_RALT", 184},     {L"DIK_RMENU", 184},
      {L"DIK_UP", 200},        {L"DIK_UPARROW", 200},      {L"DIK_PAUSE", 0xC5},   {L"DIK_MEDIASELECT", 0xED}};
  for (const Case& c : cases) {
    // Cleared for each name so that a code left by the previous lookup can't satisfy the
    // comparison; no expected code is 0.
    BYTE code = 0;
    EXPECT_TRUE(dinput8::dikFromName(c.name, code));
    EXPECT_EQ(code, c.code) << static_cast<int>(c.code);
  }
  // A failed lookup must leave the caller's variable alone, so 77 has to survive both calls. The
  // second name differs from a known one only in case, which makes the match case sensitive.
  BYTE untouched = 77;
  EXPECT_FALSE(dinput8::dikFromName(L"DIK_NOPE", untouched));
  EXPECT_FALSE(dinput8::dikFromName(L"dik_escape", untouched));
  EXPECT_EQ(untouched, 77);
  // Going from code to name has to pick one alias: 14 gives DIK_BACK, not DIK_BACKSPACE. A code
  // without a name gives nullptr, which callers must check before using the result as a string.
  EXPECT_STREQ(dinput8::dikName(14), L"DIK_BACK");
  EXPECT_EQ(dinput8::dikName(0x54), nullptr);
}

TEST(DikNames, SdlScancodesMapToPcScanCodes) {
  struct Case {
    int scancode;
    BYTE code;
  };
  // Keys that share a base code are told apart by the 0x80 bit: Return is 28 and keypad Enter 28 +
  // 128 = 156, left Ctrl is 29 and right Ctrl 29 + 128 = 157. A result of 0 means the key has no
  // code. F20 gives that, and so do -1 and 100000, which lie outside SDL's scancode range and must
  // be handled without an error.
  const Case cases[] = {{SDL_SCANCODE_A, DIK_A},
                        {SDL_SCANCODE_S, 0x1F},
                        {SDL_SCANCODE_Z, DIK_Z},
                        {SDL_SCANCODE_1, 0x02},
                        {SDL_SCANCODE_0, 0x0B},
                        {SDL_SCANCODE_GRAVE, 41},
                        {SDL_SCANCODE_F1, 0x3B},
                        {SDL_SCANCODE_F10, 0x44},
                        {SDL_SCANCODE_F11, 0x57},
                        {SDL_SCANCODE_F12, 0x58},
                        {SDL_SCANCODE_LCTRL, 0x1D},
                        {SDL_SCANCODE_RCTRL, 157},
                        {SDL_SCANCODE_RALT, 184},
                        {SDL_SCANCODE_RETURN, 28},
                        {SDL_SCANCODE_KP_ENTER, 156},
                        {SDL_SCANCODE_UP, 200},
                        {SDL_SCANCODE_DOWN, 208},
                        {SDL_SCANCODE_LEFT, 203},
                        {SDL_SCANCODE_RIGHT, 205},
                        {SDL_SCANCODE_KP_6, 0x4D},
                        {SDL_SCANCODE_KP_PLUS, 0x4E},
                        {SDL_SCANCODE_KP_MINUS, 0x4A},
                        {SDL_SCANCODE_KP_PERIOD, 0x53},
                        {SDL_SCANCODE_PAUSE, 0xC5},
                        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
                        {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
                        {SDL_SCANCODE_F20, 0},
                        {-1, 0},
                        {100000, 0}};
  for (const Case& c : cases) EXPECT_EQ(dinput8::dikFromSdlScancode(c.scancode), c.code) << c.scancode;
}

// ---------------------------------------------------------------- devices

TEST(DirectInput8Create, ChecksVersionInterfaceAndOutput) {
  // The choice of back end and the script are shared by the whole process, so both are set before
  // the first create call instead of relying on what an earlier test left behind.
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  struct Case {
    DWORD version;
    const GUID* iid;
    HRESULT expected;
  };
  // The version is compared in both directions: below 0x0800 is too old, above it is too new, and
  // each has its own error. The last row has a good version, so only the interface id can be the
  // cause of its failure.
  const Case cases[] = {{0x0800, &IID_IDirectInput8W, DI_OK},
                        {0x0700, &IID_IDirectInput8W, DIERR_OLDDIRECTINPUTVERSION},
                        {0x0900, &IID_IDirectInput8W, DIERR_BETADIRECTINPUTVERSION},
                        {0x0800, &GUID_SysMouse, DIERR_NOINTERFACE}};
  for (const Case& c : cases) {
    // Starts as a non-null dummy so that the null check after a failed call proves the function
    // cleared the output itself. The dummy must not be dereferenced or released.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectInput8Create(nullptr, c.version, *c.iid, &object, nullptr), c.expected);
    if (c.expected == DI_OK) {
      ASSERT_NE(object, nullptr);
      static_cast<IDirectInput8W*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // With nowhere to store the object, the call has to report a bad parameter instead of writing
  // through the null pointer.
  EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, nullptr, nullptr), DIERR_INVALIDPARAM);
  // Only failure as such is checked, not a particular code. The reset at the end stops the forced
  // failure from outlasting this test.
  dinput8::scriptedInput().failDirectInputCreation(true);
  void* object = nullptr;
  EXPECT_TRUE(FAILED(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &object, nullptr)));
  dinput8::scriptedInput().reset();
}

// Gives each test a fresh script and one IDirectInput8W. A test usually opens devices through
// make(), drives them through input(), and reads them back with GetDeviceState or take().
// Everything in the devices vector is released at the end, before the object that created it.
class ScriptedDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    dinput8::useScriptedInput(true);
    input().reset();
    void* object = nullptr;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &object, nullptr), DI_OK);
    di = static_cast<IDirectInput8W*>(object);
  }
  void TearDown() override {
    // Releases one reference per entry, so a test must not release a listed device itself. A test
    // that calls CreateDevice directly has to add the device to the list, or it leaks.
    for (IDirectInputDevice8W* device : devices) device->Release();
    di->Release();
    input().reset();
  }
  static dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

  // Returns a device that is ready for Acquire but not acquired. The order matters: the data
  // format and the buffer size are both refused with DIERR_ACQUIRED once the device is acquired.
  // With buffer left at 0 no size is set, and GetDeviceData then answers DIERR_NOTBUFFERED.
  IDirectInputDevice8W* make(REFGUID guid, const DIDATAFORMAT* format, DWORD buffer = 0) {
    IDirectInputDevice8W* device = nullptr;
    // Non-fatal checks are used because GoogleTest's ASSERT macros return without a value and
    // can't be used in a function that returns a pointer. The explicit null test below does the
    // early exit instead.
    EXPECT_EQ(di->CreateDevice(guid, &device, nullptr), DI_OK);
    if (device == nullptr) return nullptr;
    devices.push_back(device);
    EXPECT_EQ(device->SetDataFormat(format), DI_OK);
    if (buffer > 0) {
      EXPECT_EQ(setBuffer(device, buffer), DI_OK);
    }
    return device;
  }
  // Hands back the raw result so that tests can also check refusals. DIPH_DEVICE addresses the
  // device as a whole, which goes with the dwObj of 0 left by the value initialisation.
  static HRESULT setBuffer(IDirectInputDevice8W* device, DWORD size) {
    DIPROPDWORD prop{};
    prop.diph.dwSize = sizeof(prop);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwHow = DIPH_DEVICE;
    prop.dwData = size;
    return device->SetProperty(DIPROP_BUFFERSIZE, &prop.diph);
  }
  // Reads up to max events and reports the call's result separately. With flags at 0 the events
  // are removed from the buffer; DIGDD_PEEK leaves them there.
  static std::vector<DIDEVICEOBJECTDATA> take(IDirectInputDevice8W* device, DWORD max, HRESULT* result,
                                              DWORD flags = 0) {
    std::vector<DIDEVICEOBJECTDATA> events(max);
    // Goes in as the capacity of the array and comes back as the number of events stored, which
    // then trims the vector. DI_BUFFEROVERFLOW is a success code, so the events read along with an
    // overflow are kept; a real failure gives an empty vector.
    DWORD count = max;
    *result = device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), events.data(), &count, flags);
    events.resize(SUCCEEDED(*result) ? count : 0);
    return events;
  }

  // Starts at 1000 ms, so the first time stamps read 1000. No call hands the clock to the input
  // layer, yet the stamps follow it, so it has to exist before a test sends input; as a member it
  // is built before SetUp runs.
  win32::ManualClock clock{1000 * win32::kTicksPerMillisecond};
  IDirectInput8W* di = nullptr;
  std::vector<IDirectInputDevice8W*> devices;
};

TEST_F(ScriptedDevices, KeyboardReadsWholeOnlyWhileAcquired) {
  IDirectInputDevice8W* keyboard = make(GUID_SysKeyboard, &c_dfDIKeyboard);
  BYTE keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
  // Acquiring twice is harmless but answers DI_NOEFFECT, which is a success code other than DI_OK.
  // Unacquire behaves the same way below.
  EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
  input().keyDown(DIK_A);
  input().keyDown(DIK_RMENU);
  // The filler shows that the read writes all 256 bytes: a byte it skipped would still be 0xEE and
  // fail the loop, which expects 0x80 for the two held keys and 0 elsewhere.
  std::memset(keys, 0xEE, sizeof(keys));
  ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], (k == DIK_A || k == DIK_RMENU) ? 0x80 : 0) << k;
  // The size must match the data format exactly; one byte short is refused, not truncated.
  EXPECT_EQ(keyboard->GetDeviceState(255, keys), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
  EXPECT_EQ(keyboard->Unacquire(), DI_OK);
  EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
}

TEST_F(ScriptedDevices, FormatsAndCooperativeLevelsAreChecked) {
  IDirectInputDevice8W* keyboard = nullptr;
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  // Created without make() because the test needs a device with no format, so it is listed by hand
  // for TearDown to release.
  devices.push_back(keyboard);
  EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no format yet
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
  EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  struct Case {
    DWORD flags;
    HRESULT expected;
  };
  // A valid set has exactly one of exclusive and nonexclusive, and one of foreground and
  // background. Exclusive with background is well formed but not offered for the keyboard, hence
  // DIERR_UNSUPPORTED; both access modes together, or one half missing, is DIERR_INVALIDPARAM.
  const Case cases[] = {{DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DI_OK},
                        {DISCL_EXCLUSIVE | DISCL_FOREGROUND, DI_OK},
                        {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
                        {DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
                        {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
                        {DISCL_FOREGROUND, DIERR_INVALIDPARAM},
                        {DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM}};
  for (const Case& c : cases) EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, c.flags), c.expected) << c.flags;
  // Non-null on purpose, so the check below shows that a failed CreateDevice clears the output.
  IDirectInputDevice8W* none = reinterpret_cast<IDirectInputDevice8W*>(1);
  GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(di->CreateDevice(unknown, &none, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(di->GetDeviceStatus(unknown), DIERR_DEVICENOTREG);
}

TEST_F(ScriptedDevices, BufferedKeyboardKeepsTransitionsWithTimeStamps) {
  IDirectInputDevice8W* keyboard = make(GUID_SysKeyboard, &c_dfDIKeyboard, 8);
  input().keyDown(DIK_Q);  // before Acquire: not buffered
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  // Q was pressed before Acquire, but the source still knows it is down, so this release is a real
  // change and becomes the first buffered event.
  input().keyUp(DIK_Q);
  clock.advanceMilliseconds(5);
  input().keyDown(DIK_W);
  input().keyDown(DIK_W);  // already down: no event
  clock.advanceMilliseconds(7);
  input().keyUp(DIK_W);

  HRESULT result;
  // Peeking must not consume anything: the plain read after it has to find the same three events.
  std::vector<DIDEVICEOBJECTDATA> peeked = take(keyboard, 8, &result, DIGDD_PEEK);
  EXPECT_EQ(result, DI_OK);
  EXPECT_EQ(peeked.size(), 3u);
  std::vector<DIDEVICEOBJECTDATA> events = take(keyboard, 8, &result);
  ASSERT_EQ(result, DI_OK);
  ASSERT_EQ(events.size(), 3u);
  // Rows hold offset, data and time in milliseconds. Q goes up at the starting time of 1000, W
  // goes down at 1000 + 5 = 1005 and up at 1005 + 7 = 1012.
  const DWORD expected[3][3] = {{DIK_Q, 0, 1000}, {DIK_W, 0x80, 1005}, {DIK_W, 0, 1012}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].dwOfs, expected[i][0]);
    EXPECT_EQ(events[i].dwData, expected[i][1]);
    EXPECT_EQ(events[i].dwTimeStamp, expected[i][2]);
  }
  EXPECT_LT(events[0].dwSequence, events[1].dwSequence);
  EXPECT_LT(events[1].dwSequence, events[2].dwSequence);
  EXPECT_TRUE(take(keyboard, 8, &result).empty());
}

TEST_F(ScriptedDevices, FullBufferDropsTheNewestAndReportsOverflowOnce) {
  IDirectInputDevice8W* keyboard = make(GUID_SysKeyboard, &c_dfDIKeyboard, 2);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  input().keyDown(DIK_1);
  input().keyDown(DIK_2);
  input().keyDown(DIK_3);  // lost
  HRESULT result;
  // Takes one of the two stored events and also collects the overflow notice. The next read
  // returns DI_OK although an event was still waiting, so the notice is cleared by being reported,
  // not by emptying the buffer.
  std::vector<DIDEVICEOBJECTDATA> events = take(keyboard, 1, &result);
  EXPECT_EQ(result, DI_BUFFEROVERFLOW);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dwOfs, DIK_1);
  events = take(keyboard, 8, &result);
  EXPECT_EQ(result, DI_OK);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].dwOfs, DIK_2);
  // The whole state still knows the lost press.
  BYTE keys[256];
  ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
  EXPECT_EQ(keys[DIK_3], 0x80);
}

TEST_F(ScriptedDevices, BufferNeedsItsPropertyBeforeAcquiring) {
  IDirectInputDevice8W* keyboard = make(GUID_SysKeyboard, &c_dfDIKeyboard);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  HRESULT result;
  take(keyboard, 8, &result);
  EXPECT_EQ(result, DIERR_NOTBUFFERED);
  EXPECT_EQ(setBuffer(keyboard, 8), DIERR_ACQUIRED);
  keyboard->Unacquire();
  // The refusal is a switch that stays on until turned off, so the same request fails here and
  // succeeds after the switch is cleared. The device is already unacquired, which rules out
  // DIERR_ACQUIRED as the cause.
  input().refuseBufferSize(true);
  EXPECT_TRUE(FAILED(setBuffer(keyboard, 8)));
  input().refuseBufferSize(false);
  EXPECT_EQ(setBuffer(keyboard, 8), DI_OK);
  DIPROPDWORD prop{};
  prop.diph.dwSize = sizeof(prop);
  prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  prop.diph.dwHow = DIPH_DEVICE;
  ASSERT_EQ(keyboard->GetProperty(DIPROP_BUFFERSIZE, &prop.diph), DI_OK);
  EXPECT_EQ(prop.dwData, 8u);
  // All else in prop is still valid from the read above, so the header size alone causes the
  // refusal.
  prop.diph.dwHeaderSize = 0;
  EXPECT_EQ(keyboard->SetProperty(DIPROP_BUFFERSIZE, &prop.diph), DIERR_INVALIDPARAM);
}

TEST_F(ScriptedDevices, MouseSumsMotionBetweenWholeReadsAndBuffersEachChange) {
  IDirectInputDevice8W* mouse = make(GUID_SysMouse, &c_dfDIMouse2, 16);
  ASSERT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
  input().moveMouse(3, 4);  // not acquired: lost
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  input().moveMouse(5, -2);
  input().moveMouse(1, 0);
  input().turnWheel(-240);
  input().setMouseButton(1, true);

  DIMOUSESTATE2 state;
  // Motion adds up over the calls since Acquire: x is 5 + 1 = 6 and y is -2 + 0 = -2. The move
  // made before Acquire would have given 9 and 2.
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 6);
  EXPECT_EQ(state.lY, -2);
  EXPECT_EQ(state.lZ, -240);
  EXPECT_EQ(state.rgbButtons[0], 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);
  // A whole read resets the axis sums, so x and the wheel are now 0. Buttons are levels, not sums,
  // and button 1 still reads as held.
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  EXPECT_EQ(state.lZ, 0);
  EXPECT_EQ(state.rgbButtons[1], 0x80);

  HRESULT result;
  // The two whole reads above did not drain the buffer; state and buffered data are consumed
  // independently.
  std::vector<DIDEVICEOBJECTDATA> events = take(mouse, 16, &result);
  ASSERT_EQ(result, DI_OK);
  struct Expected {
    DWORD offset;
    LONG data;
  };
  // Four input calls give five events: the first move changes both axes, while moveMouse(1, 0)
  // adds no y event because nothing changed there.
  const Expected expected[] = {{DIMOFS_X, 5}, {DIMOFS_Y, -2}, {DIMOFS_X, 1}, {DIMOFS_Z, -240}, {DIMOFS_BUTTON1, 0x80}};
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].dwOfs, expected[i].offset) << i;
    // dwData is unsigned, so negative motion such as -240 needs the cast back to LONG to compare
    // correctly.
    EXPECT_EQ(static_cast<LONG>(events[i].dwData), expected[i].data) << i;
  }
  EXPECT_EQ(events[0].dwSequence, events[1].dwSequence);  // one motion
  EXPECT_LT(events[1].dwSequence, events[2].dwSequence);
}

TEST_F(ScriptedDevices, LostAcquisitionFailsOnceThenReacquires) {
  IDirectInputDevice8W* keyboard = make(GUID_SysKeyboard, &c_dfDIKeyboard, 4);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  input().keyDown(DIK_E);
  input().loseAcquisition();
  input().keyUp(DIK_E);  // not acquired: not buffered
  BYTE keys[256];
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_INPUTLOST);
  // Reading does not clear the loss: the error repeats until Acquire is called again, and it is
  // DIERR_INPUTLOST, not the DIERR_NOTACQUIRED of a device that was not acquired at all.
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_INPUTLOST);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
  // The press of E was buffered before the loss and is discarded. The result is DI_OK, not
  // DIERR_NOTBUFFERED, so the buffer size itself survives and need not be set again.
  HRESULT result;
  EXPECT_TRUE(take(keyboard, 4, &result).empty());  // the buffer went with the acquisition
  EXPECT_EQ(result, DI_OK);
}

TEST_F(ScriptedDevices, ControllersAreListedAndScaledToTheirRange) {
  int pad = input().addController(L"Pad One", true, 6, 16, 1);
  int gone = input().addController(L"Pad Two", false);
  std::vector<std::pair<GUID, std::wstring>> listed;
  // Captures nothing, so it converts to the plain function pointer the API takes; the vector
  // travels through ref instead. The name is copied into a wstring, so the list does not depend on
  // the instance structure after the callback returns.
  auto collect = [](LPCDIDEVICEINSTANCEW instance, LPVOID ref) -> BOOL {
    static_cast<std::vector<std::pair<GUID, std::wstring>>*>(ref)->emplace_back(instance->guidInstance,
                                                                                instance->tszProductName);
    return DIENUM_CONTINUE;
  };
  ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, collect, &listed, DIEDFL_ATTACHEDONLY), DI_OK);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].second, L"Pad One");
  EXPECT_TRUE(IsEqualGUID(listed[0].first, input().controllerInstance(pad)));
  EXPECT_EQ(di->GetDeviceStatus(input().controllerInstance(pad)), DI_OK);
  EXPECT_EQ(di->GetDeviceStatus(input().controllerInstance(gone)), DI_NOTATTACHED);

  IDirectInputDevice8W* device = make(input().controllerInstance(pad), &c_dfDIJoystick2);
  DIDEVCAPS caps{};
  // DirectInput uses dwSize to tell which structure the caller passed, so it must be filled in
  // before the call.
  caps.dwSize = sizeof(caps);
  ASSERT_EQ(device->GetCapabilities(&caps), DI_OK);
  EXPECT_EQ(caps.dwAxes, 6u);
  EXPECT_EQ(caps.dwButtons, 16u);
  EXPECT_EQ(caps.dwPOVs, 1u);
  EXPECT_NE(caps.dwFlags & DIDC_ATTACHED, 0u);

  // Set -1000 .. 1000 on every axis found by enumeration, by id.
  struct Counts {
    IDirectInputDevice8W* device;
    int axes = 0;
    int buttons = 0;
  } counts{device};
  auto setRange = [](LPCDIDEVICEOBJECTINSTANCEW object, LPVOID ref) -> BOOL {
    auto* c = static_cast<Counts*>(ref);
    // DIDFT_ALL also reports buttons and POVs, so the type is masked before use. The tests are for
    // non-zero, not equality, because DIDFT_AXIS and DIDFT_BUTTON each combine several type bits.
    if ((DIDFT_GETTYPE(object->dwType) & DIDFT_BUTTON) != 0) ++c->buttons;
    if ((DIDFT_GETTYPE(object->dwType) & DIDFT_AXIS) == 0) return DIENUM_CONTINUE;
    ++c->axes;
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwHow = DIPH_BYID;
    // dwType holds the instance number along with the type, which is what DIPH_BYID expects as the
    // object's id.
    range.diph.dwObj = object->dwType;
    range.lMin = -1000;
    range.lMax = 1000;
    EXPECT_EQ(c->device->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
    return DIENUM_CONTINUE;
  };
  ASSERT_EQ(device->EnumObjects(setRange, &counts, DIDFT_ALL), DI_OK);
  EXPECT_EQ(counts.axes, 6);
  EXPECT_EQ(counts.buttons, 16);

  DIJOYSTATE2 state;
  EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
  ASSERT_EQ(device->Acquire(), DI_OK);
  struct Case {
    double position;
    LONG value;
  };
  // Positions run from -1 to 1 and are mapped onto the range set above, so -0.5 gives -500 and
  // 0.201 gives 201. A position of 3.0 is clamped to the upper end, 1000.
  const Case cases[] = {{-1.0, -1000}, {-0.5, -500}, {0.0, 0}, {0.2, 200}, {0.201, 201}, {1.0, 1000}, {3.0, 1000}};
  for (const Case& c : cases) {
    // Axis numbers count from 0 in the order lX, lY, lZ, lRx, lRy, so axis 4 is read back from
    // lRy.
    input().setControllerAxis(pad, 4, c.position);
    ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    EXPECT_EQ(state.lRy, c.value) << c.position;
  }
  input().setControllerButton(pad, 5, true);
  // POV angles are in hundredths of a degree, so 9000 is 90 degrees. The second POV, which this
  // controller lacks, must read 0xFFFFFFFF, the centred value, since 0 would mean pushed forward.
  input().setControllerPov(pad, 0, 9000);
  ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.rgbButtons[5], 0x80);
  EXPECT_EQ(state.rgbButtons[4], 0);
  EXPECT_EQ(state.rgdwPOV[0], 9000u);
  EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);

  // A device can be created and given a format while its controller is not attached; the absence
  // only shows at Acquire. As that fails, the read afterwards reports DIERR_NOTACQUIRED.
  IDirectInputDevice8W* unplugged = make(input().controllerInstance(gone), &c_dfDIJoystick2);
  EXPECT_EQ(unplugged->Acquire(), DIERR_UNPLUGGED);
  EXPECT_EQ(unplugged->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
}

TEST_F(ScriptedDevices, ControllerRangeStartsAtTheFullScale) {
  int pad = input().addController(L"Pad", true, 2, 4);
  IDirectInputDevice8W* device = make(input().controllerInstance(pad), &c_dfDIJoystick2);
  DIPROPRANGE range{};
  range.diph.dwSize = sizeof(range);
  range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
  // Addresses the axis by its offset in the data format, so the format must be set first; make()
  // has done that.
  range.diph.dwHow = DIPH_BYOFFSET;
  range.diph.dwObj = DIJOFS_X;
  ASSERT_EQ(device->GetProperty(DIPROP_RANGE, &range.diph), DI_OK);
  EXPECT_EQ(range.lMin, 0);
  EXPECT_EQ(range.lMax, 65535);
  range.diph.dwObj = DIJOFS_Z;  // the controller has two axes
  EXPECT_EQ(device->GetProperty(DIPROP_RANGE, &range.diph), DIERR_OBJECTNOTFOUND);
  range.diph.dwObj = DIJOFS_X;
  // The minimum must be below the maximum, so an empty range is refused. The earlier range stays
  // in force, as the reading below shows.
  range.lMin = 10;
  range.lMax = 10;
  EXPECT_EQ(device->SetProperty(DIPROP_RANGE, &range.diph), DIERR_INVALIDPARAM);
  ASSERT_EQ(device->Acquire(), DI_OK);
  input().setControllerAxis(pad, 0, 0.0);
  DIJOYSTATE2 state;
  ASSERT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
  // The middle of 0 to 65535 is 32767.5, which is rounded up.
  EXPECT_EQ(state.lX, 32768);
  EXPECT_EQ(state.lZ, 0);  // no such axis
}

TEST_F(ScriptedDevices, RefusedDeviceCreation) {
  // The refusal applies to one GUID only, so the keyboard can still be opened at the end of the
  // test.
  input().failDeviceCreation(GUID_SysMouse, true);
  IDirectInputDevice8W* mouse = nullptr;
  EXPECT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DIERR_DEVICENOTREG);
  EXPECT_EQ(mouse, nullptr);
  EXPECT_NE(make(GUID_SysKeyboard, &c_dfDIKeyboard), nullptr);
}

// ---------------------------------------------------------------- SDL back end

TEST(SdlInput, DevicesOpenAndReadWithoutEvents) {
  // Must come before DirectInput8Create, so that the object is made on the SDL back end. No window
  // is created and no events are pumped here.
  dinput8::useScriptedInput(false);
  void* object = nullptr;
  ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &object, nullptr), DI_OK);
  auto* di = static_cast<IDirectInput8W*>(object);
  IDirectInputDevice8W* keyboard = nullptr;
  IDirectInputDevice8W* mouse = nullptr;
  ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
  ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
  ASSERT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
  ASSERT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
  ASSERT_EQ(keyboard->Acquire(), DI_OK);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  BYTE keys[256];
  ASSERT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
  // Expects an idle keyboard; a key reported as held during the run would fail this.
  for (BYTE k : keys) EXPECT_EQ(k, 0);
  DIMOUSESTATE2 state;
  ASSERT_EQ(mouse->GetDeviceState(sizeof(state), &state), DI_OK);
  EXPECT_EQ(state.lX, 0);
  int controllers = 0;
  auto count = [](LPCDIDEVICEINSTANCEW, LPVOID ref) -> BOOL {
    ++*static_cast<int*>(ref);
    return DIENUM_CONTINUE;
  };
  EXPECT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, count, &controllers, DIEDFL_ATTACHEDONLY), DI_OK);
  // The number of controllers depends on the machine, so the real check is that the enumeration
  // succeeds.
  EXPECT_GE(controllers, 0);
  // There is no fixture to clean up here, so the test releases its own devices, and the object
  // that created them last.
  keyboard->Release();
  mouse->Release();
  di->Release();
  // Puts the process-wide switch back to the scripted source for whatever runs next.
  dinput8::useScriptedInput(true);
}

}  // namespace
