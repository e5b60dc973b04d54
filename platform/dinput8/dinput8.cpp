// The DirectInput object and its devices, on top of an input source.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/dinput8/diknames.h"
#include "platform/dinput8/dinput.h"
#include "platform/dinput8/source.h"
#include "platform/win32/clock.h"

// Implements the DirectInput 8 interface on top of a shared input source. An application creates
// the root object, which enumerates and creates devices; each device registers with the source and
// holds a reference on the root, so the source stays open while any device lives. Input is pushed:
// the source stamps a key, motion, wheel or button change and hands it to the matching devices,
// which queue it or add it up until the application reads. Controller state is instead pulled from
// the source at read time. A device needs a data format and then an acquire before it can be read.
// The source's recursive mutex guards the state shared between pushing and reading.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIMOUSESTATE), 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0, sizeof(DIJOYSTATE2), 0, nullptr};

// The state structures are copied byte for byte into the caller's buffer, so their layout is part
// of the interface: three 4-byte axes plus eight button bytes make 20.
static_assert(sizeof(DIMOUSESTATE2) == 20);
static_assert(sizeof(DIJOYSTATE2) == 272);

namespace dinput8::detail {

namespace {

// Axis offsets of a controller in c_dfDIJoystick2, by axis index.
constexpr DWORD kAxisOffsets[kControllerAxes] = {DIJOFS_X,  DIJOFS_Y,  DIJOFS_Z,         DIJOFS_RX,
                                                 DIJOFS_RY, DIJOFS_RZ, DIJOFS_SLIDER(0), DIJOFS_SLIDER(1)};
// Indexed like kAxisOffsets, so the two tables must keep the same order.
const wchar_t* const kAxisNames[kControllerAxes] = {L"X Axis",     L"Y Axis",     L"Z Axis", L"X Rotation",
                                                    L"Y Rotation", L"Z Rotation", L"Slider", L"Slider"};

// The target must hold MAX_PATH characters. A longer name is cut to MAX_PATH - 1 so that the
// terminator still fits.
void copyName(WCHAR* out, const std::wstring& name) {
  std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
  std::copy_n(name.data(), n, out);
  out[n] = 0;
}

// Property structures start with this header, and dwSize tells which structure follows. Callers
// cast the pointer to the larger type only after this check, so the size has to match exactly.
bool validHeader(LPCDIPROPHEADER header, DWORD size) {
  return header != nullptr && header->dwHeaderSize == sizeof(DIPROPHEADER) && header->dwSize == size;
}

}  // namespace

class DirectInputObject;

// One keyboard, mouse or controller as the application sees it. Its life is governed by the
// reference count, and its readable state by two flags: acquired_, and lost_, which is set when
// the source takes the acquisition away. Mouse motion is kept twice, as running sums for state
// reads and as queued events for buffered reads, and reading one does not consume the other.
class Device final : public IDirectInputDevice8W {
 public:
  Device(DirectInputObject* owner, Source* source, Kind kind, const GUID& instance);

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetCapabilities(LPDIDEVCAPS caps) override;
  HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID ref, DWORD flags) override;
  HRESULT GetProperty(REFGUID prop, LPDIPROPHEADER header) override;
  HRESULT SetProperty(REFGUID prop, LPCDIPROPHEADER header) override;
  HRESULT Acquire() override;
  HRESULT Unacquire() override;
  HRESULT GetDeviceState(DWORD size, LPVOID data) override;
  HRESULT GetDeviceData(DWORD objectSize, LPDIDEVICEOBJECTDATA out, DWORD* inOut, DWORD flags) override;
  HRESULT SetDataFormat(LPCDIDATAFORMAT format) override;
  HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override;
  HRESULT GetDeviceInfo(DIDEVICEINSTANCEW* info) override;
  HRESULT Poll() override;

  Kind kind() const { return kind_; }

  // Pushed by the source (under its lock).
  void takeEvent(DWORD offset, DWORD data, DWORD time, DWORD sequence);
  void takeMotion(LONG dx, LONG dy, LONG dz);
  void loseAcquisition();

 private:
  // Private, so a device can only be destroyed through Release.
  ~Device() override;
  bool formatFits(LPCDIDATAFORMAT format) const;
  // The axis index of an object named by offset or id; -1 when none.
  int axisOf(DWORD obj, DWORD how) const;
  ControllerInfo info() const;
  DWORD axisCount() const;
  HRESULT readController(DIJOYSTATE2& out);

  ULONG refs_ = 1;
  // Counted reference, taken in the constructor and given back as the last step of the destructor.
  DirectInputObject* owner_;
  Source* source_;
  Kind kind_;
  GUID instance_;
  // Remembers whether openController succeeded, so that the destructor closes only what was
  // opened.
  bool controllerOpen_ = false;
  // Null until SetDataFormat succeeds; Acquire and GetDeviceState refuse to work before that. It
  // points at one of the global formats, so nothing has to be freed.
  const DIDATAFORMAT* format_ = nullptr;
  DWORD cooperation_ = 0;
  HWND window_ = nullptr;
  bool acquired_ = false;
  // Separates an acquisition taken away by the source from one that was never made or was given
  // up, so that reads can return DIERR_INPUTLOST instead of DIERR_NOTACQUIRED. Only a successful
  // Acquire clears it.
  bool lost_ = false;
  // Capacity of buffer_ in events. Zero, the initial value, means unbuffered: events are not
  // queued and GetDeviceData returns DIERR_NOTBUFFERED.
  DWORD bufferSize_ = 0;
  std::deque<DIDEVICEOBJECTDATA> buffer_;
  // Set when an event was dropped because the buffer was full, and reported by the next
  // GetDeviceData.
  bool overflow_ = false;
  // Motion since the last GetDeviceState or Acquire, not an absolute position.
  LONG sumX_ = 0;
  LONG sumY_ = 0;
  LONG sumZ_ = 0;
  // Output range per axis index, with lMin always below lMax. Values read from a controller are
  // scaled into it.
  LONG rangeMin_[kControllerAxes];
  LONG rangeMax_[kControllerAxes];
};

// The root object: it opens the source when built and closes it when the last reference goes.
// Since every device holds a reference, an application may release this object first and keep
// using its devices. Enumeration and creation ask the source for its controller list on each call,
// so the results follow what the source lists at that moment.
class DirectInputObject final : public IDirectInput8W {
 public:
  explicit DirectInputObject(Source* source) : source_(source) { source_->open(); }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE8W* out, void* /*outer*/) override {
    if (out == nullptr) return DIERR_INVALIDPARAM;
    *out = nullptr;
    Kind kind;
    if (IsEqualGUID(guid, GUID_SysKeyboard)) {
      kind = Kind::Keyboard;
    } else if (IsEqualGUID(guid, GUID_SysMouse)) {
      kind = Kind::Mouse;
    } else {
      // Anything but the two system GUIDs must be the instance GUID of a controller the source
      // lists now; a product GUID is not accepted.
      bool known = false;
      for (const ControllerInfo& info : source_->controllers()) {
        if (IsEqualGUID(info.instance, guid)) known = true;
      }
      if (!known) return DIERR_DEVICENOTREG;
      kind = Kind::Controller;
    }
    // The source has the last word, even for the keyboard and mouse. On refusal *out stays null.
    if (!source_->mayCreateDevice(guid)) return DIERR_DEVICENOTREG;
    *out = new Device(this, source_, kind, guid);
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKW callback, LPVOID ref, DWORD /*flags*/) override {
    if (callback == nullptr) return DIERR_INVALIDPARAM;
    if (type > DI8DEVCLASS_GAMECTRL) return DIERR_INVALIDPARAM;
    // Keyboard and mouse are always attached; controllers are listed as the
    // source has them (the SDL back end only knows attached ones).
    std::vector<DIDEVICEINSTANCEW> list;
    // The source has one name for each device, so it serves as both instance and product name.
    auto add = [&list](const GUID& instance, const GUID& product, DWORD devType, const std::wstring& name) {
      DIDEVICEINSTANCEW entry{};
      entry.dwSize = sizeof(entry);
      entry.guidInstance = instance;
      entry.guidProduct = product;
      entry.dwDevType = devType;
      copyName(entry.tszInstanceName, name);
      copyName(entry.tszProductName, name);
      list.push_back(entry);
    };
    if (type == DI8DEVCLASS_ALL || type == DI8DEVCLASS_KEYBOARD)
      add(GUID_SysKeyboard, GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, L"Keyboard");
    if (type == DI8DEVCLASS_ALL || type == DI8DEVCLASS_POINTER)
      add(GUID_SysMouse, GUID_SysMouse, DI8DEVTYPE_MOUSE, L"Mouse");
    if (type == DI8DEVCLASS_ALL || type == DI8DEVCLASS_GAMECTRL) {
      for (const ControllerInfo& info : source_->controllers())
        add(info.instance, info.product, info.gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK, info.name);
    }
    // Callbacks run only after the list is complete, so what a callback does cannot disturb the
    // building of it. The entries live in this local list, so a callback must copy what it wants
    // to keep.
    for (const DIDEVICEINSTANCEW& entry : list) {
      if (callback(&entry, ref) == DIENUM_STOP) break;
    }
    return DI_OK;
  }

  HRESULT GetDeviceStatus(REFGUID guid) override {
    if (IsEqualGUID(guid, GUID_SysKeyboard) || IsEqualGUID(guid, GUID_SysMouse)) return DI_OK;
    for (const ControllerInfo& info : source_->controllers()) {
      // DI_NOTATTACHED is a success code, so a caller testing only with FAILED will not notice an
      // unplugged controller.
      if (IsEqualGUID(info.instance, guid)) return source_->controllerAttached(guid) ? DI_OK : DI_NOTATTACHED;
    }
    return DIERR_DEVICENOTREG;
  }

 private:
  ~DirectInputObject() override { source_->close(); }

  ULONG refs_ = 1;
  Source* source_;
};

// ---------------------------------------------------------------- device

Device::Device(DirectInputObject* owner, Source* source, Kind kind, const GUID& instance)
    : owner_(owner), source_(source), kind_(kind), instance_(instance) {
  // Keeps the root object alive, and with it the open source, for as long as this device exists.
  owner_->AddRef();
  for (int i = 0; i < kControllerAxes; ++i) {
    // Default range is 0 to 65535 on every axis, whether or not the controller has it.
    rangeMin_[i] = 0;
    rangeMax_[i] = 65535;
  }
  if (kind_ == Kind::Controller) controllerOpen_ = source_->openController(instance_);
  // Attaching comes last, because from here on the source may push events into this device.
  source_->attach(this);
}

// The order matters. Unacquire gives back an exclusive mouse while the source still knows the
// device, and detach stops further events. Releasing the owner must come last: it may destroy the
// root object, which closes the source used by the steps before.
Device::~Device() {
  Unacquire();
  source_->detach(this);
  if (controllerOpen_) source_->closeController(instance_);
  owner_->Release();
}

ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// Controllers are looked up afresh on each call. One that has left the source's list falls through
// to the generic record below, where the instance GUID also stands in as the product GUID.
ControllerInfo Device::info() const {
  if (kind_ == Kind::Controller) {
    for (const ControllerInfo& info : source_->controllers()) {
      if (IsEqualGUID(info.instance, instance_)) return info;
    }
  }
  ControllerInfo info;
  info.instance = instance_;
  info.product = instance_;
  if (kind_ == Kind::Keyboard) {
    info.name = L"Keyboard";
    info.buttons = 0;
    for (std::size_t i = 0; i < kDikNameCount; ++i) {
      // Several names can share one key code. They are neighbours in the table, so comparing with
      // the previous entry counts each code once.
      if (i == 0 || dikNames()[i].code != dikNames()[i - 1].code) ++info.buttons;
    }
  } else if (kind_ == Kind::Mouse) {
    info.name = L"Mouse";
    info.axes = 3;
    info.buttons = 8;
  }
  return info;
}

// Capped at the size of the axis tables, so that an index below this count can be used on them
// directly.
DWORD Device::axisCount() const {
  DWORD axes = info().axes;
  return std::min<DWORD>(axes, kControllerAxes);
}

HRESULT Device::GetCapabilities(LPDIDEVCAPS caps) {
  if (caps == nullptr || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
  ControllerInfo i = info();
  DIDEVCAPS out{};
  out.dwSize = sizeof(DIDEVCAPS);
  // Keyboard and mouse always count as attached; only a controller can be missing.
  bool attached = kind_ != Kind::Controller || source_->controllerAttached(instance_);
  out.dwFlags = attached ? DIDC_ATTACHED : 0;
  if (kind_ == Kind::Controller) out.dwFlags |= DIDC_POLLEDDEVICE;
  out.dwDevType = kind_ == Kind::Keyboard ? DI8DEVTYPE_KEYBOARD
                  : kind_ == Kind::Mouse  ? DI8DEVTYPE_MOUSE
                  : i.gamepad             ? DI8DEVTYPE_GAMEPAD
                                          : DI8DEVTYPE_JOYSTICK;
  out.dwAxes = i.axes;
  out.dwButtons = i.buttons;
  out.dwPOVs = i.povs;
  *caps = out;
  return DI_OK;
}

HRESULT Device::EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, LPVOID ref, DWORD flags) {
  if (callback == nullptr) return DIERR_INVALIDPARAM;
  DWORD wanted = DIDFT_GETTYPE(flags);
  // Types are bit masks and one shared bit is enough: asking for DIDFT_AXIS finds both relative
  // and absolute axes. DIDFT_ALL has no bits set, so it needs its own test.
  auto matches = [wanted](DWORD type) { return wanted == DIDFT_ALL || (DIDFT_GETTYPE(type) & wanted) != 0; };
  std::vector<DIDEVICEOBJECTINSTANCEW> list;
  auto add = [&](DWORD offset, DWORD type, const std::wstring& name) {
    if (!matches(type)) return;
    DIDEVICEOBJECTINSTANCEW entry{};
    entry.dwSize = sizeof(entry);
    entry.dwOfs = offset;
    entry.dwType = type;
    copyName(entry.tszName, name);
    list.push_back(entry);
  };
  ControllerInfo i = info();
  switch (kind_) {
    case Kind::Keyboard:
      for (std::size_t n = 0; n < kDikNameCount; ++n) {
        const DikName& key = dikNames()[n];
        if (n > 0 && dikNames()[n - 1].code == key.code) continue;
        // The key code is both the offset in the 256-byte state and the instance number, so it
        // also matches the offset of buffered key events.
        add(key.code, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(key.code), key.name);
      }
      break;
    case Kind::Mouse:
      // Mouse instance numbers run on across types: axes take 0 to 2 and buttons 3 to 10. For
      // controllers they start again at 0 for each type.
      add(DIMOFS_X, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(0), L"X Axis");
      add(DIMOFS_Y, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(1), L"Y Axis");
      add(DIMOFS_Z, DIDFT_RELAXIS | DIDFT_MAKEINSTANCE(2), L"Wheel");
      for (DWORD b = 0; b < 8; ++b)
        add(DIMOFS_BUTTON0 + b, DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(3 + b), L"Button " + std::to_wstring(b));
      break;
    case Kind::Controller:
      // The instance number is the axis index, which axisOf relies on to turn an object id back
      // into an index.
      for (DWORD a = 0; a < axisCount(); ++a)
        add(kAxisOffsets[a], DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(a), kAxisNames[a]);
      for (DWORD b = 0; b < std::min<DWORD>(i.buttons, kControllerButtons); ++b)
        add(DIJOFS_BUTTON(b), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b), L"Button " + std::to_wstring(b));
      for (DWORD p = 0; p < std::min<DWORD>(i.povs, kControllerPovs); ++p)
        add(DIJOFS_POV(p), DIDFT_POV | DIDFT_MAKEINSTANCE(p), L"Hat " + std::to_wstring(p));
      break;
  }
  for (const DIDEVICEOBJECTINSTANCEW& entry : list) {
    if (callback(&entry, ref) == DIENUM_STOP) break;
  }
  return DI_OK;
}

// Only axes the controller really has are found. With two axes, DIJOFS_Y gives 1, while DIJOFS_Z
// gives -1.
int Device::axisOf(DWORD obj, DWORD how) const {
  if (kind_ != Kind::Controller) return -1;
  DWORD axes = axisCount();
  if (how == DIPH_BYOFFSET) {
    for (DWORD a = 0; a < axes; ++a) {
      if (kAxisOffsets[a] == obj) return static_cast<int>(a);
    }
  } else if (how == DIPH_BYID) {
    // Buttons and hats also number from 0, so the type bits must be checked; otherwise button 1
    // would pass for axis 1.
    DWORD a = DIDFT_GETINSTANCE(obj);
    if ((DIDFT_GETTYPE(obj) & DIDFT_AXIS) != 0 && a < axes) return static_cast<int>(a);
  }
  return -1;
}

HRESULT Device::GetProperty(REFGUID prop, LPDIPROPHEADER header) {
  if (header == nullptr) return DIERR_INVALIDPARAM;
  if (IsEqualGUID(prop, DIPROP_BUFFERSIZE)) {
    if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE) return DIERR_INVALIDPARAM;
    reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
    return DI_OK;
  }
  if (IsEqualGUID(prop, DIPROP_RANGE)) {
    if (!validHeader(header, sizeof(DIPROPRANGE))) return DIERR_INVALIDPARAM;
    if (kind_ != Kind::Controller) return DIERR_UNSUPPORTED;
    int axis = axisOf(header->dwObj, header->dwHow);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    auto* range = reinterpret_cast<DIPROPRANGE*>(header);
    range->lMin = rangeMin_[axis];
    range->lMax = rangeMax_[axis];
    return DI_OK;
  }
  return DIERR_UNSUPPORTED;
}

HRESULT Device::SetProperty(REFGUID prop, LPCDIPROPHEADER header) {
  if (header == nullptr) return DIERR_INVALIDPARAM;
  if (IsEqualGUID(prop, DIPROP_BUFFERSIZE)) {
    if (!validHeader(header, sizeof(DIPROPDWORD)) || header->dwHow != DIPH_DEVICE || header->dwObj != 0)
      return DIERR_INVALIDPARAM;
    // The buffer size cannot change while acquired; the application has to call Unacquire first.
    if (acquired_) return DIERR_ACQUIRED;
    if (!source_->mayBuffer()) return DIERR_UNSUPPORTED;
    std::lock_guard<std::recursive_mutex> lock(source_->mutex());
    bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
    // Events queued under the old size are dropped together with the overflow mark.
    buffer_.clear();
    overflow_ = false;
    return DI_OK;
  }
  if (IsEqualGUID(prop, DIPROP_RANGE)) {
    if (!validHeader(header, sizeof(DIPROPRANGE))) return DIERR_INVALIDPARAM;
    if (kind_ != Kind::Controller) return DIERR_UNSUPPORTED;
    if (acquired_) return DIERR_ACQUIRED;
    const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
    // An empty or reversed range is refused, so the span used for scaling is always positive.
    if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
    if (header->dwHow == DIPH_DEVICE) {
      if (header->dwObj != 0) return DIERR_INVALIDPARAM;
      // A device-wide range is written to all the slots, including axes this controller lacks.
      for (int a = 0; a < kControllerAxes; ++a) {
        rangeMin_[a] = range->lMin;
        rangeMax_[a] = range->lMax;
      }
      return DI_OK;
    }
    int axis = axisOf(header->dwObj, header->dwHow);
    if (axis < 0) return DIERR_OBJECTNOTFOUND;
    rangeMin_[axis] = range->lMin;
    rangeMax_[axis] = range->lMax;
    return DI_OK;
  }
  return DIERR_UNSUPPORTED;
}

// The checks come before any state changes, so a failed attempt leaves lost_ as it was: after a
// loss, reads keep returning DIERR_INPUTLOST until an Acquire succeeds.
HRESULT Device::Acquire() {
  if (format_ == nullptr) return DIERR_INVALIDPARAM;
  if (kind_ == Kind::Controller && !source_->controllerAttached(instance_)) return DIERR_UNPLUGGED;
  // A foreground device can be acquired only while the source reports the application in front.
  if ((cooperation_ & DISCL_FOREGROUND) != 0 && !source_->inForeground()) return DIERR_OTHERAPPHASPRIO;
  std::lock_guard<std::recursive_mutex> lock(source_->mutex());
  lost_ = false;
  if (acquired_) return DI_NOEFFECT;
  acquired_ = true;
  // Start from nothing, so that motion and events from before this acquisition are not reported as
  // new.
  sumX_ = sumY_ = sumZ_ = 0;
  buffer_.clear();
  overflow_ = false;
  if (kind_ == Kind::Mouse && (cooperation_ & DISCL_EXCLUSIVE) != 0) source_->exclusiveMouse(true);
  return DI_OK;
}

// Does not touch lost_, since loseAcquisition goes through here as well. Unread events are
// discarded.
HRESULT Device::Unacquire() {
  std::lock_guard<std::recursive_mutex> lock(source_->mutex());
  if (!acquired_) return DI_NOEFFECT;
  acquired_ = false;
  buffer_.clear();
  overflow_ = false;
  // Pairs with the call in Acquire. cooperation_ cannot change while acquired, so both calls see
  // the same flags.
  if (kind_ == Kind::Mouse && (cooperation_ & DISCL_EXCLUSIVE) != 0) source_->exclusiveMouse(false);
  return DI_OK;
}

// Called with the source's mutex held; Unacquire locks it again, which works only because the
// mutex is recursive. A device that was not acquired is not marked lost.
void Device::loseAcquisition() {
  if (!acquired_) return;
  Unacquire();
  lost_ = true;
}

void Device::takeEvent(DWORD offset, DWORD data, DWORD time, DWORD sequence) {
  if (!acquired_ || bufferSize_ == 0) return;
  // When full, the new event is dropped and the older ones stay. With a size of 2, a third event
  // is lost and only sets overflow_.
  if (buffer_.size() >= bufferSize_) {
    overflow_ = true;
    return;
  }
  DIDEVICEOBJECTDATA event{};
  event.dwOfs = offset;
  event.dwData = data;
  event.dwTimeStamp = time;
  event.dwSequence = sequence;
  buffer_.push_back(event);
}

// Runs for unbuffered devices too, because GetDeviceState reports these sums: motions of 5 and -2
// between two reads give 3.
void Device::takeMotion(LONG dx, LONG dy, LONG dz) {
  if (!acquired_) return;
  sumX_ += dx;
  sumY_ += dy;
  sumZ_ += dz;
}

HRESULT Device::readController(DIJOYSTATE2& out) {
  ControllerSample sample;
  if (!source_->readController(instance_, sample)) return DIERR_INPUTLOST;
  // Axes the controller lacks, and the fields not filled below, stay 0.
  std::memset(&out, 0, sizeof(out));
  // Same axis order as kAxisOffsets, so sample index, range index and reported offset agree.
  LONG* axes[kControllerAxes] = {&out.lX,  &out.lY,  &out.lZ,           &out.lRx,
                                 &out.lRy, &out.lRz, &out.rglSlider[0], &out.rglSlider[1]};
  DWORD count = axisCount();
  for (DWORD a = 0; a < kControllerAxes; ++a) {
    if (a >= count) continue;
    double position = std::clamp(sample.axes[a], -1.0, 1.0);
    // Subtracting as doubles avoids LONG overflow for very wide ranges.
    double span = static_cast<double>(rangeMax_[a]) - static_cast<double>(rangeMin_[a]);
    *axes[a] = static_cast<LONG>(std::lround(rangeMin_[a] + (position + 1.0) * 0.5 * span));
  }
  for (int p = 0; p < kControllerPovs; ++p) out.rgdwPOV[p] = sample.povs[p];
  for (int b = 0; b < kControllerButtons; ++b) out.rgbButtons[b] = sample.buttons[b] ? 0x80 : 0;
  return DI_OK;
}

HRESULT Device::GetDeviceState(DWORD size, LPVOID data) {
  // The size must equal that of the chosen format, which makes the copies below fit the caller's
  // buffer.
  if (data == nullptr || format_ == nullptr || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(source_->mutex());
  // Tested before acquired_, because a loss clears that flag too and would otherwise show up as
  // DIERR_NOTACQUIRED.
  if (lost_) return DIERR_INPUTLOST;
  if (!acquired_) return DIERR_NOTACQUIRED;
  switch (kind_) {
    case Kind::Keyboard: {
      BYTE keys[256] = {};
      source_->keyboardState(keys);
      std::memcpy(data, keys, 256);
      return DI_OK;
    }
    case Kind::Mouse: {
      DIMOUSESTATE2 state{};
      state.lX = sumX_;
      state.lY = sumY_;
      state.lZ = sumZ_;
      source_->mouseButtons(state.rgbButtons);
      // Axes are relative, so each read starts a new sum. Button states are not consumed.
      sumX_ = sumY_ = sumZ_ = 0;
      std::memcpy(data, &state, size);  // the first 16 bytes are DIMOUSESTATE
      return DI_OK;
    }
    case Kind::Controller: {
      DIJOYSTATE2 state;
      HRESULT hr = readController(state);
      if (FAILED(hr)) return hr;
      std::memcpy(data, &state, sizeof(state));
      return DI_OK;
    }
  }
  return DIERR_GENERIC;
}

// On entry *inOut is the number of events wanted, on success the number delivered. With 5 queued
// and 3 wanted, the oldest 3 are copied and 2 remain. On an error it is left unchanged.
HRESULT Device::GetDeviceData(DWORD objectSize, LPDIDEVICEOBJECTDATA out, DWORD* inOut, DWORD flags) {
  if (inOut == nullptr || objectSize != sizeof(DIDEVICEOBJECTDATA) || (flags & ~DIGDD_PEEK) != 0)
    return DIERR_INVALIDPARAM;
  std::lock_guard<std::recursive_mutex> lock(source_->mutex());
  if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
  if (lost_) return DIERR_INPUTLOST;
  if (!acquired_) return DIERR_NOTACQUIRED;
  DWORD count = std::min<DWORD>(*inOut, static_cast<DWORD>(buffer_.size()));
  // A null out copies nothing but still removes the events unless peeking, so a null out with a
  // very large count empties the buffer.
  if (out != nullptr) std::copy_n(buffer_.begin(), count, out);
  // DI_BUFFEROVERFLOW is a success code: the events delivered are valid, but later ones were
  // dropped.
  HRESULT result = overflow_ ? DI_BUFFEROVERFLOW : DI_OK;
  if ((flags & DIGDD_PEEK) == 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + count);
    // A peek leaves the mark in place, so the next real read still reports the overflow.
    overflow_ = false;
  }
  *inOut = count;
  return result;
}

// Formats are compared by address, not by content, so a caller's own copy of a standard format is
// refused. This is why the global formats can do without an object table.
bool Device::formatFits(LPCDIDATAFORMAT format) const {
  switch (kind_) {
    case Kind::Keyboard:
      return format == &c_dfDIKeyboard;
    case Kind::Mouse:
      return format == &c_dfDIMouse || format == &c_dfDIMouse2;
    case Kind::Controller:
      return format == &c_dfDIJoystick2;
  }
  return false;
}

HRESULT Device::SetDataFormat(LPCDIDATAFORMAT format) {
  if (format == nullptr || !formatFits(format)) return DIERR_INVALIDPARAM;
  if (acquired_) return DIERR_ACQUIRED;
  format_ = format;
  return DI_OK;
}

HRESULT Device::SetCooperativeLevel(HWND hwnd, DWORD flags) {
  bool exclusive = (flags & DISCL_EXCLUSIVE) != 0;
  bool nonExclusive = (flags & DISCL_NONEXCLUSIVE) != 0;
  bool foreground = (flags & DISCL_FOREGROUND) != 0;
  bool background = (flags & DISCL_BACKGROUND) != 0;
  // Exactly one flag of each pair must be set; both or neither is an error.
  if (exclusive == nonExclusive || foreground == background) return DIERR_INVALIDPARAM;
  if (kind_ == Kind::Keyboard && exclusive && background) return DIERR_UNSUPPORTED;
  if (acquired_) return DIERR_ACQUIRED;
  // Refused while acquired, so that Unacquire undoes exactly what Acquire did.
  cooperation_ = flags;
  window_ = hwnd;
  return DI_OK;
}

HRESULT Device::GetDeviceInfo(DIDEVICEINSTANCEW* out) {
  if (out == nullptr || out->dwSize != sizeof(DIDEVICEINSTANCEW)) return DIERR_INVALIDPARAM;
  ControllerInfo i = info();
  DIDEVICEINSTANCEW entry{};
  entry.dwSize = sizeof(entry);
  entry.guidInstance = i.instance;
  entry.guidProduct = i.product;
  entry.dwDevType = kind_ == Kind::Keyboard ? DI8DEVTYPE_KEYBOARD
                    : kind_ == Kind::Mouse  ? DI8DEVTYPE_MOUSE
                    : i.gamepad             ? DI8DEVTYPE_GAMEPAD
                                            : DI8DEVTYPE_JOYSTICK;
  copyName(entry.tszInstanceName, i.name);
  copyName(entry.tszProductName, i.name);
  *out = entry;
  return DI_OK;
}

HRESULT Device::Poll() {
  // Keyboard and mouse events are pushed by the source, so there is nothing to poll; the answer is
  // a success code even when the device is not acquired.
  if (kind_ != Kind::Controller) return DI_NOEFFECT;
  if (lost_) return DIERR_INPUTLOST;
  if (!acquired_) return DIERR_NOTACQUIRED;
  source_->pollController(instance_);
  return DI_OK;
}

// ---------------------------------------------------------------- source

void Source::attach(Device* device) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  devices_.push_back(device);
}

void Source::detach(Device* device) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void Source::deliverKey(BYTE code, bool down) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DWORD now = GetTickCount();
  // Every device receives the same time and sequence number for one change, so events read from
  // different devices can be put in order.
  DWORD sequence = ++sequence_;
  for (Device* device : devices_) {
    if (device->kind() == Kind::Keyboard) device->takeEvent(code, down ? 0x80 : 0, now, sequence);
  }
}

void Source::deliverMouseMotion(LONG dx, LONG dy) {
  // Checked first, so an empty motion uses up no sequence number.
  if (dx == 0 && dy == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DWORD now = GetTickCount();
  DWORD sequence = ++sequence_;
  for (Device* device : devices_) {
    if (device->kind() != Kind::Mouse) continue;
    device->takeMotion(dx, dy, 0);
    // X and Y of one movement share a sequence number, which shows that they belong together.
    // Negative values travel as two's complement: -3 is stored as 0xFFFFFFFD and must be read back
    // as signed.
    if (dx != 0) device->takeEvent(DIMOFS_X, static_cast<DWORD>(dx), now, sequence);
    if (dy != 0) device->takeEvent(DIMOFS_Y, static_cast<DWORD>(dy), now, sequence);
  }
}

void Source::deliverWheel(LONG dz) {
  if (dz == 0) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DWORD now = GetTickCount();
  DWORD sequence = ++sequence_;
  for (Device* device : devices_) {
    if (device->kind() != Kind::Mouse) continue;
    device->takeMotion(0, 0, dz);
    device->takeEvent(DIMOFS_Z, static_cast<DWORD>(dz), now, sequence);
  }
}

void Source::deliverMouseButton(int button, bool down) {
  // The mouse state has room for eight buttons; others are ignored.
  if (button < 0 || button >= 8) return;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  DWORD now = GetTickCount();
  DWORD sequence = ++sequence_;
  for (Device* device : devices_) {
    if (device->kind() == Kind::Mouse)
      device->takeEvent(DIMOFS_BUTTON0 + static_cast<DWORD>(button), down ? 0x80 : 0, now, sequence);
  }
}

void Source::deliverLoss() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Works on a copy, so the loop does not depend on devices_ staying unchanged while devices call
  // back into the source.
  std::vector<Device*> devices = devices_;
  for (Device* device : devices) device->loseAcquisition();
}

}  // namespace dinput8::detail

HRESULT DirectInput8Create(HINSTANCE /*hinst*/, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut, void* /*punkOuter*/) {
  if (ppvOut == nullptr) return DIERR_INVALIDPARAM;
  *ppvOut = nullptr;
  // Only version 0x0800 is accepted; lower and higher values get different error codes.
  if (dwVersion < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
  if (dwVersion > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
  if (!IsEqualGUID(riidltf, IID_IDirectInput8W)) return DIERR_NOINTERFACE;
  dinput8::detail::Source& source = dinput8::detail::currentSource();
  if (!source.mayCreateDirectInput()) return DIERR_GENERIC;
  // The object starts with one reference, owned by the caller, and opens the source in its
  // constructor. The source itself is only borrowed.
  IDirectInput8W* object = new dinput8::detail::DirectInputObject(&source);
  *ppvOut = object;
  return DI_OK;
}
