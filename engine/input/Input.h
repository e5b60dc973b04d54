// A named input (GAS, BREMSE, ...): a name bound to keys, mouse buttons and
// mouse axis directions, controller buttons and controller axis directions.
//
// An Input listens to the signals of the device records it is bound to and
// evaluates itself whenever one of them reports something (and once per
// update through its manager). An evaluation that finds a bound source
// active starts or continues an activation (an InputValue record); the first
// evaluation that finds none ends it. The last ten activations are kept.
//
//   Input* gas = manager.findInput(L"GAS");
//   const InputValue* v = manager.getInputValue(L"GAS");
//   if (v != nullptr && v->isActive()) throttle = v->value;
//
// Controller bindings name their controller by its product name; a binding
// whose controller is not present when it is loaded is kept (and saved back)
// but never evaluated.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/input/DeviceStates.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class Input;
class Inputmanager;
class PerfTimer;
class XMLNode;

// Which source groups an evaluation examines.
enum InputSourceMask : std::int32_t {
  INPUT_SOURCE_KEYS = 1,
  INPUT_SOURCE_MOUSE_BUTTONS = 2,
  INPUT_SOURCE_MOUSE_AXES = 4,
  INPUT_SOURCE_JOY_BUTTONS = 8,
  INPUT_SOURCE_JOY_AXES = 16,
  INPUT_SOURCE_ALL = 31,
};

// One binding to a controller button or axis.
struct ControllerBinding {
  std::int32_t controller = -1;  // position in the controller list; -1 not present
  std::int32_t code = 0;         // button index or TrovAchse code
  std::wstring name;             // the controller's product name
};

// One activation of an Input.
struct InputValue {
  std::int32_t sources = 0;         // source groups found active now; 0 inactive
  std::int32_t initialSources = 0;  // source groups at activation
  double lowest = 1.0;              // lowest source value of the activation
  double highest = 0.0;             // highest source value (keys and buttons 1.0)
  double value = 0.0;               // current value: 1.0 keys/buttons, 0..1 axes, 0 released
  DWORD pressTime = 0;              // GetTickCount at activation
  DWORD releaseTime = 0;            // creation time, then the time of the release
  double activeTime = 0.0;          // seconds of real clock steps while held
  bool analog = false;              // the value came from an axis
  std::int32_t reserved = 0;
  Input* owner = nullptr;

  bool isActive() const { return sources != 0; }
};

class Input : public NamedObject {
 public:
  // What happens to a binding this Input shares with one of its disjoint
  // Inputs.
  enum OnSameInput : std::int32_t {
    KEEP_BOTH = 0,
    REMOVE_FROM_THIS = 1,
    REMOVE_FROM_OTHER = 2,
  };

  static constexpr std::size_t kHistoryLimit = 10;

  // manager: where disjoint Inputs are found, the devices, the clock and the
  // dead zone come from (null: no devices, nothing ever active).
  explicit Input(const std::wstring& name = std::wstring(), Inputmanager* manager = nullptr);
  ~Input() override;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Bindings. Each add removes an equal binding first and appends the new
  // one, then settles conflicts with the disjoint Inputs. Controller
  // bindings need a valid position in the controller list (refused and
  // logged otherwise).
  void addKey(unsigned char key);
  void addMouseButton(TrovMouseButton button);
  void addMouseAxis(TrovAchse axis);
  void addJoystickButton(int button, int controller);
  void addJoystickAxis(TrovAchse axis, int controller);
  void removeKey(unsigned char key);
  void removeMouseButton(TrovMouseButton button);
  void removeMouseAxis(TrovAchse axis);
  void removeJoystickButton(int button, int controller);
  void removeJoystickAxis(TrovAchse axis, int controller);
  // Every binding, and every connection to the devices.
  void clearBindings();

  // Examines the source groups of the mask and updates the activation.
  void evaluate(int mask);
  // Applies the rule of the disjoint names to shared bindings.
  void resolveConflicts();

  // The INPUT node: bindings, disjoint names, the rule. Values that are no
  // valid code are skipped and logged.
  void load(XMLNode& node);
  void save(XMLNode& node) override;

  const InputValue& current() const { return m_history.back(); }
  const std::deque<InputValue>& getHistory() const { return m_history; }
  const std::vector<unsigned char>& getKeys() const { return m_keys; }
  const std::vector<TrovMouseButton>& getMouseButtons() const { return m_mouseButtons; }
  const std::vector<TrovAchse>& getMouseAxes() const { return m_mouseAxes; }
  const std::vector<ControllerBinding>& getJoystickButtons() const { return m_joyButtons; }
  const std::vector<ControllerBinding>& getAbsentJoystickButtons() const { return m_absentJoyButtons; }
  const std::vector<ControllerBinding>& getJoystickAxes() const { return m_joyAxes; }
  const std::vector<ControllerBinding>& getAbsentJoystickAxes() const { return m_absentJoyAxes; }
  const std::vector<std::wstring>& getDisjointNames() const { return m_disjointNames; }
  void setDisjointNames(const std::vector<std::wstring>& names) { m_disjointNames = names; }
  std::int32_t getOnSameInput() const { return m_onSameInput; }
  void setOnSameInput(std::int32_t rule) { m_onSameInput = rule; }
  bool isConsoleOpen() const { return m_consoleOpen; }

  // Slots.
  void onKeyEvent(KeyState& state, const unsigned char& key);
  void onMouseButtonEvent(MouseState& state, const TrovMouseButton& button);
  void onMouseAxisEvent(MouseState& state, const TrovAchse& axis);
  void onJoystickButtonEvent(JoystickState& state, const int& button);
  void onJoystickAxisEvent(JoystickState& state, const TrovAchse& axis);
  void onConsoleShown(const bool& shown);

  sigslot::signal1<Input&> activatedSignal;
  sigslot::signal1<Input&> heldSignal;
  sigslot::signal1<Input&> releasedSignal;
  // This Input, the other, the rule (a receiver may change it).
  sigslot::signal3<Input&, Input&, OnSameInput&> conflictSignal;

 private:
  DeviceStates* devices() const;
  JoystickState* joystick(int controller) const;
  void connectKeys();
  void disconnectKeys();
  void connectMouseButtons();
  void disconnectMouseButtons();
  void connectMouseAxes();
  void disconnectMouseAxes();
  void connectJoystick(int controller, bool axes);
  void disconnectJoystickIfUnused(int controller, bool axes);
  // Removes equal bindings without touching connections.
  static bool eraseBinding(std::vector<ControllerBinding>& list, int code, int controller);
  bool addControllerBinding(std::vector<ControllerBinding>& list, int code, int controller, bool axes);
  void removeControllerBinding(std::vector<ControllerBinding>& list, int code, int controller, bool axes);
  void settleWith(Input& other);

  Inputmanager* m_manager;
  std::vector<std::wstring> m_disjointNames;
  std::int32_t m_onSameInput = KEEP_BOTH;
  std::deque<InputValue> m_history;  // never empty; back() is the current record
  bool m_consoleOpen = false;
  double m_countedClockTime = -1.0;  // the clock step last added to the active time
  std::vector<unsigned char> m_keys;
  std::vector<TrovMouseButton> m_mouseButtons;
  std::vector<TrovAchse> m_mouseAxes;
  std::vector<ControllerBinding> m_joyButtons;
  std::vector<ControllerBinding> m_absentJoyButtons;
  std::vector<ControllerBinding> m_joyAxes;
  std::vector<ControllerBinding> m_absentJoyAxes;
};

}  // namespace Trov
