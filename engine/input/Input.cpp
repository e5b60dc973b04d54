// Input: bindings, evaluation, conflicts and the INPUT node.
#include "engine/input/Input.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/XMLNode.h"
#include "engine/input/InputLog.h"
#include "engine/input/Inputmanager.h"
#include "platform/win32/clock.h"

namespace Trov {

namespace {

// Problems with bindings and input files go to the input module's log
// (which passes them on to the main log).

constexpr int kMaxKey = 255;
// Upper bounds for codes. load passes them to parseCode with 0 as the lower bound; the two
// controller limits are also tested in addJoystickButton and addJoystickAxis.
constexpr int kMaxMouseAxis = ACHSE_W;
constexpr int kMaxJoyButton = 127;
constexpr int kMaxJoyAxis = ACHSE_Z2;

// A whole decimal number within [low, high]: optional blanks, an optional
// sign, digits. Anything else (empty, letters, overflow) is refused.
bool parseCode(const std::wstring& text, int low, int high, int& out) {
  // Works on a running index: each stage consumes what it accepts, and the text is valid only if
  // the index reaches the end. " -12 " gives -12, while "1 2", "12a" and "+-5" are refused. On
  // refusal out is left as it was, so a caller's default survives.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && std::iswspace(text[i]) != 0) ++i;
  bool negative = false;
  if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  const std::size_t digitsStart = i;
  long long value = 0;
  while (i < n && text[i] >= L'0' && text[i] <= L'9') {
    value = value * 10 + (text[i] - L'0');
    // Tested after every digit, so value is at most 1000000 before the next multiplication and
    // can't overflow, however long the text is. Leading zeros are harmless.
    if (value > 1000000) return false;
    ++i;
  }
  // Catches an empty text, blanks alone and a sign without digits, which would otherwise pass as
  // 0.
  if (i == digitsStart) return false;
  while (i < n && std::iswspace(text[i]) != 0) ++i;
  if (i != n) return false;
  if (negative) value = -value;
  if (value < low || value > high) return false;
  out = static_cast<int>(value);
  return true;
}

// Reports the entry by Input name, group and raw text. load then carries on, so a bad code costs
// just its own entry (for controllers, its pair).
void logSkipped(const std::wstring& input, const wchar_t* group, const std::wstring& value) {
  TROV_LOG(inputLog(), 60, LOG_TYPE_WARNING,
           L"Trov::Input::load: " << input << L" " << group << L": \"" << value << L"\" is no valid code; skipped"
                                  << std::endl);
}

// Nothing here deletes the new node after it was handed to the parent; the returned pointer is for
// filling it in.
XMLNode* addChild(XMLNode& parent, const wchar_t* name) {
  auto* child = new XMLNode(name);
  parent.addChild(child);
  return child;
}

}  // namespace

// The history starts with one inactive entry, because evaluate reads m_history.back() without
// testing for an empty history.
Input::Input(const std::wstring& name, Inputmanager* manager) : NamedObject(name), m_manager(manager) {
  InputValue initial;
  initial.pressTime = GetTickCount();
  initial.releaseTime = initial.pressTime;
  initial.owner = this;
  m_history.push_back(initial);
  if (m_manager != nullptr) {
    // The signal tells of later toggles, so the present state has to be copied as well. An Input
    // made while the console is open ignores its keys until onConsoleShown reports it closed.
    m_consoleOpen = m_manager->isConsoleOpen();
    if (Inputmanager::ConsoleSignal* console = m_manager->getConsoleSignal())
      console->connect(this, &Input::onConsoleShown);
  }
}

// The connections are cut while the members still exist, since the slots work on the history and
// the binding lists.
Input::~Input() { disconnect_all(); }

// Asked anew at each use instead of being stored. Null without a manager or when the manager has
// no state block, so callers must test the result.
DeviceStates* Input::devices() const { return m_manager != nullptr ? m_manager->getDevices() : nullptr; }

// Turns a position into a record, or null for a negative or too large position. The pointer leads
// into the joysticks vector: use it at once and don't keep it across changes to that vector.
JoystickState* Input::joystick(int controller) const {
  DeviceStates* states = devices();
  if (states == nullptr || controller < 0 || controller >= static_cast<int>(states->joysticks.size())) return nullptr;
  return &states->joysticks[static_cast<std::size_t>(controller)];
}

// ---------------------------------------------------------------- connections

void Input::connectKeys() {
  // Called when the key list goes from empty to filled, which keeps it at one connection per
  // signal. heldSignal is needed besides the two changes because active time is counted, and this
  // Input's own heldSignal emitted, only inside evaluate.
  DeviceStates* states = devices();
  if (states == nullptr) return;
  KeyState& keys = states->keyState;
  keys.heldSignal.connect(this, &Input::onKeyEvent);
  keys.pressedSignal.connect(this, &Input::onKeyEvent);
  keys.releasedSignal.connect(this, &Input::onKeyEvent);
}

void Input::disconnectKeys() {
  DeviceStates* states = devices();
  if (states == nullptr) return;
  KeyState& keys = states->keyState;
  keys.heldSignal.disconnect(this);
  keys.pressedSignal.disconnect(this);
  keys.releasedSignal.disconnect(this);
}

void Input::connectMouseButtons() {
  DeviceStates* states = devices();
  if (states == nullptr) return;
  states->mouseState.pressedSignal.connect(this, &Input::onMouseButtonEvent);
  states->mouseState.releasedSignal.connect(this, &Input::onMouseButtonEvent);
}

void Input::disconnectMouseButtons() {
  DeviceStates* states = devices();
  if (states == nullptr) return;
  states->mouseState.pressedSignal.disconnect(this);
  states->mouseState.releasedSignal.disconnect(this);
}

void Input::connectMouseAxes() {
  DeviceStates* states = devices();
  if (states == nullptr) return;
  states->mouseState.axisSignal.connect(this, &Input::onMouseAxisEvent);
}

void Input::disconnectMouseAxes() {
  DeviceStates* states = devices();
  if (states == nullptr) return;
  states->mouseState.axisSignal.disconnect(this);
}

void Input::connectJoystick(int controller, bool axes) {
  // Called for every controller binding, unlike the key and mouse versions: one list holds
  // bindings of several controllers, so a filled list doesn't tell whether this controller is
  // connected yet. Button and axis signals are handled apart, so either group can go without the
  // other.
  JoystickState* pad = joystick(controller);
  if (pad == nullptr) return;
  // Disconnect first: one connection per signal, however many bindings.
  if (axes) {
    pad->axisSignal.disconnect(this);
    pad->axisSignal.connect(this, &Input::onJoystickAxisEvent);
    return;
  }
  pad->heldSignal.disconnect(this);
  pad->releasedSignal.disconnect(this);
  pad->pressedSignal.disconnect(this);
  pad->heldSignal.connect(this, &Input::onJoystickButtonEvent);
  pad->releasedSignal.connect(this, &Input::onJoystickButtonEvent);
  pad->pressedSignal.connect(this, &Input::onJoystickButtonEvent);
}

void Input::disconnectJoystickIfUnused(int controller, bool axes) {
  // Must run after the binding was erased, as it looks for what is left. With buttons 3 and 5
  // bound on controller 0, removing 3 still finds 5 and keeps the connection; removing 5 as well
  // then cuts it.
  const std::vector<ControllerBinding>& list = axes ? m_joyAxes : m_joyButtons;
  for (const ControllerBinding& b : list) {
    if (b.controller == controller) return;
  }
  JoystickState* pad = joystick(controller);
  if (pad == nullptr) return;
  if (axes) {
    pad->axisSignal.disconnect(this);
    return;
  }
  pad->heldSignal.disconnect(this);
  pad->releasedSignal.disconnect(this);
  pad->pressedSignal.disconnect(this);
}

// ---------------------------------------------------------------- bindings

void Input::addKey(unsigned char key) {
  // Taken before the erase on purpose. Adding key 30 to a list holding just 30 empties it for a
  // moment; a test after the erase would connect the signals a second time.
  const bool wasEmpty = m_keys.empty();
  // Erasing first keeps the list free of duplicates and moves a key that is bound again to the
  // end.
  m_keys.erase(std::remove(m_keys.begin(), m_keys.end(), key), m_keys.end());
  m_keys.push_back(key);
  if (wasEmpty) connectKeys();
  // Under REMOVE_FROM_THIS this can take away the very key just added, so a caller can't assume
  // that it is bound afterwards.
  resolveConflicts();
}

void Input::addMouseButton(TrovMouseButton button) {
  const bool wasEmpty = m_mouseButtons.empty();
  m_mouseButtons.erase(std::remove(m_mouseButtons.begin(), m_mouseButtons.end(), button), m_mouseButtons.end());
  m_mouseButtons.push_back(button);
  if (wasEmpty) connectMouseButtons();
  resolveConflicts();
}

void Input::addMouseAxis(TrovAchse axis) {
  const bool wasEmpty = m_mouseAxes.empty();
  // The order of this list matters: when several bound axes move at once, evaluate takes the value
  // of the last one in it.
  m_mouseAxes.erase(std::remove(m_mouseAxes.begin(), m_mouseAxes.end(), axis), m_mouseAxes.end());
  m_mouseAxes.push_back(axis);
  if (wasEmpty) connectMouseAxes();
  resolveConflicts();
}

// Compares code and controller position; the stored name plays no part. The result tells whether
// anything was removed, which spares removeControllerBinding a needless search.
bool Input::eraseBinding(std::vector<ControllerBinding>& list, int code, int controller) {
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const ControllerBinding& b) { return b.code == code && b.controller == controller; }),
             list.end());
  return list.size() != before;
}

bool Input::addControllerBinding(std::vector<ControllerBinding>& list, int code, int controller, bool axes) {
  JoystickState* pad = joystick(controller);
  if (pad == nullptr) {
    TROV_LOG(inputLog(), 60, LOG_TYPE_WARNING,
             L"Trov::Input: " << getName() << L": no controller at position " << controller << L"; binding refused"
                              << std::endl);
    return false;
  }
  eraseBinding(list, code, controller);
  // The product name is stored beside the position because save writes the name, and load finds
  // the controller by it.
  list.push_back({controller, code, pad->name});
  connectJoystick(controller, axes);
  return true;
}

void Input::addJoystickButton(int button, int controller) {
  // Codes out of range are dropped without a log entry. Conflicts are settled only if the binding
  // was really added.
  if (button < 0 || button > kMaxJoyButton) return;
  if (addControllerBinding(m_joyButtons, button, controller, false)) resolveConflicts();
}

void Input::addJoystickAxis(TrovAchse axis, int controller) {
  if (axis < 0 || axis > kMaxJoyAxis) return;
  if (addControllerBinding(m_joyAxes, axis, controller, true)) resolveConflicts();
}

void Input::removeKey(unsigned char key) {
  const std::size_t before = m_keys.size();
  m_keys.erase(std::remove(m_keys.begin(), m_keys.end(), key), m_keys.end());
  // Disconnects only on the step from filled to empty. Removing a key that isn't bound changes
  // nothing, and an already empty list has no connection to cut.
  if (before != 0 && m_keys.empty()) disconnectKeys();
}

void Input::removeMouseButton(TrovMouseButton button) {
  const std::size_t before = m_mouseButtons.size();
  m_mouseButtons.erase(std::remove(m_mouseButtons.begin(), m_mouseButtons.end(), button), m_mouseButtons.end());
  if (before != 0 && m_mouseButtons.empty()) disconnectMouseButtons();
}

void Input::removeMouseAxis(TrovAchse axis) {
  const std::size_t before = m_mouseAxes.size();
  m_mouseAxes.erase(std::remove(m_mouseAxes.begin(), m_mouseAxes.end(), axis), m_mouseAxes.end());
  if (before != 0 && m_mouseAxes.empty()) disconnectMouseAxes();
}

void Input::removeControllerBinding(std::vector<ControllerBinding>& list, int code, int controller, bool axes) {
  // The order counts: the erase comes first, or the search in disconnectJoystickIfUnused would
  // still find this binding and keep the signals connected.
  if (eraseBinding(list, code, controller)) disconnectJoystickIfUnused(controller, axes);
}

void Input::removeJoystickButton(int button, int controller) {
  removeControllerBinding(m_joyButtons, button, controller, false);
}

void Input::removeJoystickAxis(TrovAchse axis, int controller) {
  removeControllerBinding(m_joyAxes, axis, controller, true);
}

void Input::clearBindings() {
  disconnectKeys();
  disconnectMouseButtons();
  disconnectMouseAxes();
  // The positions are collected before the lists are cleared, for afterwards nothing tells which
  // controllers were connected. The disconnecting has to wait until the lists are empty, since
  // disconnectJoystickIfUnused keeps a controller that still has a binding. A position may occur
  // twice; the second disconnect finds nothing to do.
  std::vector<int> controllers;
  for (const ControllerBinding& b : m_joyButtons) controllers.push_back(b.controller);
  for (const ControllerBinding& b : m_joyAxes) controllers.push_back(b.controller);
  m_keys.clear();
  m_mouseButtons.clear();
  m_mouseAxes.clear();
  m_joyButtons.clear();
  // Absent bindings have no controller and so no connection; clearing the list is enough.
  m_absentJoyButtons.clear();
  m_joyAxes.clear();
  m_absentJoyAxes.clear();
  for (int controller : controllers) {
    disconnectJoystickIfUnused(controller, false);
    disconnectJoystickIfUnused(controller, true);
  }
}

// ---------------------------------------------------------------- evaluation

void Input::evaluate(int mask) {
  // Builds a fresh value from the groups in mask and compares it with the newest history entry.
  // Active before and now: the entry is updated and heldSignal emitted. Active before but not now:
  // it is closed with releasedSignal. Newly active: an entry is added with activatedSignal.
  // Inactive both times: nothing happens.
  const DWORD now = GetTickCount();
  const double deadZone = m_manager != nullptr ? m_manager->getDeadZone() : Inputmanager::kDefaultDeadZone;
  DeviceStates* states = devices();

  InputValue next;
  next.pressTime = now;
  next.releaseTime = now;
  next.owner = this;
  // Set when an examined group contributes a value. If the Input stays active only through groups
  // outside mask, it remains false and the current value is kept.
  bool valueChanged = false;
  // Groups that are not examined now keep their state.
  if (mask != INPUT_SOURCE_ALL) next.sources = m_history.back().sources;

  // For keys and buttons: a held one counts as full deflection, 1.0, whatever else is active.
  auto digital = [&](int group) {
    next.sources |= group;
    next.highest = 1.0;
    next.lowest = std::min(next.lowest, 1.0);
    next.pressTime = now;
    next.value = 1.0;
    valueChanged = true;
  };
  // For axes: highest and lowest span the bound axes seen in this pass, while value is simply the
  // last one, so later groups and later bindings win.
  auto axis = [&](int group, double v) {
    next.sources |= group;
    next.highest = std::max(next.highest, v);
    next.lowest = std::min(next.lowest, v);
    next.pressTime = now;
    next.value = v;
    next.analog = true;
    valueChanged = true;
  };

  if ((mask & INPUT_SOURCE_KEYS) != 0) {
    // The bit may have been carried over from the last entry. It is cleared first and set again
    // only if a bound key is down; otherwise a released key would keep the Input active.
    next.sources &= ~INPUT_SOURCE_KEYS;
    // With the console open, keys count as up, so typing there triggers no Input. Mouse and
    // controller groups carry no such test and go on working.
    if (!m_consoleOpen && states != nullptr) {
      for (unsigned char key : m_keys) {
        if (states->keyState.isKeyDown(key)) digital(INPUT_SOURCE_KEYS);
      }
    }
  }
  if ((mask & INPUT_SOURCE_MOUSE_BUTTONS) != 0) {
    next.sources &= ~INPUT_SOURCE_MOUSE_BUTTONS;
    if (states != nullptr) {
      for (TrovMouseButton button : m_mouseButtons) {
        const int b = button;
        if (states->mouseState.isButtonDown(b)) digital(INPUT_SOURCE_MOUSE_BUTTONS);
      }
    }
  }
  if ((mask & INPUT_SOURCE_MOUSE_AXES) != 0) {
    next.sources &= ~INPUT_SOURCE_MOUSE_AXES;
    if (states != nullptr) {
      for (TrovAchse code : m_mouseAxes) {
        // The sign is dropped, so an Input sees how far the axis moved and not which way. There is
        // no dead zone for the mouse: any movement above 0 counts.
        const double v = std::fabs(states->mouseState.getAxisValue(code));
        if (v > 0.0) axis(INPUT_SOURCE_MOUSE_AXES, v);
      }
    }
  }
  if ((mask & INPUT_SOURCE_JOY_BUTTONS) != 0) {
    next.sources &= ~INPUT_SOURCE_JOY_BUTTONS;
    for (const ControllerBinding& b : m_joyButtons) {
      JoystickState* pad = joystick(b.controller);
      if (pad != nullptr && pad->isButtonDown(b.code)) digital(INPUT_SOURCE_JOY_BUTTONS);
    }
  }
  if ((mask & INPUT_SOURCE_JOY_AXES) != 0) {
    next.sources &= ~INPUT_SOURCE_JOY_AXES;
    for (const ControllerBinding& b : m_joyAxes) {
      JoystickState* pad = joystick(b.controller);
      if (pad == nullptr) continue;
      const TrovAchse code = static_cast<TrovAchse>(b.code);
      const double c = std::fabs(pad->getAxisValue(code));
      // Rescales what lies beyond the dead zone to the range 0 to 1, so the value rises from near
      // 0 at its edge instead of jumping. With a dead zone of 0.2, a deflection of 0.6 gives 0.4 /
      // 0.8 = 0.5 and 1.0 gives 1.0.
      if (c > deadZone) axis(INPUT_SOURCE_JOY_AXES, std::min(1.0, (c - deadZone) / (1.0 - deadZone)));
    }
  }

  InputValue& current = m_history.back();
  if (current.isActive()) {
    if (next.sources != 0) {
      // Still active: the real step of each clock step counts once, however
      // often the Input is evaluated within it.
      PerfTimer* clock = m_manager != nullptr ? m_manager->getClock() : nullptr;
      // Example: activated at clock time 10.00, then evaluated twice at 10.02 (step 0.02) and once
      // at 10.05 (step 0.03). The second call at 10.02 adds nothing, so activeTime is 0.05.
      if (clock != nullptr && clock->getRealTime() != m_countedClockTime) {
        current.activeTime += clock->getRealDelta();
        m_countedClockTime = clock->getRealTime();
      }
      // Both extremes are widened over the whole activation, whereas value follows the latest
      // pass.
      current.lowest = std::min(current.lowest, next.lowest);
      current.highest = std::max(current.highest, next.highest);
      if (valueChanged) current.value = next.value;
      current.analog = next.analog;
      // The groups active now; the groups at activation stay in
      // initialSources.
      current.sources = next.sources;
      // Emitted on every evaluation that finds the Input still active, even when nothing changed.
      // Receivers can't take it as once per frame.
      heldSignal.emit(*this);
    } else {
      // Closes the entry but leaves pressTime, activeTime, lowest, highest and initialSources
      // alone, so the history still describes the finished activation. The update comes before the
      // signal, so receivers see the released state.
      current.sources = 0;
      current.releaseTime = now;
      current.value = 0.0;
      current.analog = false;
      releasedSignal.emit(*this);
    }
    return;
  }
  if (next.sources == 0) return;
  // Keeps the groups that started the activation; sources itself is overwritten as groups join or
  // drop out.
  next.initialSources = next.sources;
  m_history.push_back(next);
  while (m_history.size() > kHistoryLimit) m_history.pop_front();
  // The activation's first clock step is not counted as active time.
  PerfTimer* clock = m_manager != nullptr ? m_manager->getClock() : nullptr;
  // Marks the present clock step as already counted, so another evaluation within it adds no time.
  m_countedClockTime = clock != nullptr ? clock->getRealTime() : -1.0;
  activatedSignal.emit(*this);
}

// The key itself is ignored: evaluate reads all bound keys again from the state block. The block
// must therefore hold the change before the signal is emitted. A signal for an unbound key merely
// causes one more evaluation.
void Input::onKeyEvent(KeyState& /*state*/, const unsigned char& /*key*/) { evaluate(INPUT_SOURCE_KEYS); }

void Input::onMouseButtonEvent(MouseState& /*state*/, const TrovMouseButton& /*button*/) {
  evaluate(INPUT_SOURCE_MOUSE_BUTTONS);
}

void Input::onMouseAxisEvent(MouseState& /*state*/, const TrovAchse& /*axis*/) { evaluate(INPUT_SOURCE_MOUSE_AXES); }

// Looks at the bound buttons of every controller, not just the one that signalled, since all of
// them share the one group bit.
void Input::onJoystickButtonEvent(JoystickState& /*state*/, const int& /*button*/) {
  evaluate(INPUT_SOURCE_JOY_BUTTONS);
}

void Input::onJoystickAxisEvent(JoystickState& /*state*/, const TrovAchse& /*axis*/) {
  evaluate(INPUT_SOURCE_JOY_AXES);
}

void Input::onConsoleShown(const bool& shown) {
  // The flag is set before evaluating, as evaluate reads it. Opening the console thus releases an
  // Input held by keys alone, and closing it activates the Input again if a bound key is still
  // down.
  m_consoleOpen = shown;
  evaluate(INPUT_SOURCE_KEYS);
}

// ---------------------------------------------------------------- conflicts

void Input::resolveConflicts() {
  if (m_manager == nullptr) return;
  // A copy: settling may emit signals whose receivers change the names.
  const std::vector<std::wstring> names = m_disjointNames;
  // Names the manager doesn't know are passed over, as is this Input's own name, which would
  // otherwise conflict with itself on every binding.
  for (const std::wstring& name : names) {
    Input* other = m_manager->findInput(name);
    if (other == nullptr || other == this) continue;
    // Holds a reference while settleWith runs, because receivers of conflictSignal might give up
    // theirs and the other Input is still used after the signal.
    other->addRef();
    settleWith(*other);
    other->release();
  }
}

void Input::settleWith(Input& other) {
  // Asks the rule for one shared binding: true when this Input lost it.
  auto decide = [&](auto removeHere, auto removeThere) {
    // The stored rule is read afresh for each shared binding and acted on only after
    // conflictSignal has returned. Any value other than the two removing ones leaves both bindings
    // in place.
    OnSameInput rule = static_cast<OnSameInput>(m_onSameInput);
    conflictSignal.emit(*this, other, rule);
    if (rule == REMOVE_FROM_THIS) {
      removeHere();
      return true;
    }
    if (rule == REMOVE_FROM_OTHER) removeThere();
    return false;
  };
  // From last to first on both sides; after a removal from this Input the
  // next binding of this Input is taken.
  auto settle = [&](auto& mine, auto& theirs, auto equal, auto removeMine, auto removeTheirs) {
    // Going backwards keeps the remaining indexes right when an item is erased. With mine {30,
    // 44}, theirs {44, 30} and REMOVE_FROM_THIS, 44 goes first and ends the inner loop, then 30 is
    // compared and goes too.
    for (int i = static_cast<int>(mine.size()) - 1; i >= 0; --i) {
      // The sizes are tested again in both loops because removals, and receivers of
      // conflictSignal, can shorten either list between two steps.
      if (i >= static_cast<int>(mine.size())) continue;
      for (int j = static_cast<int>(theirs.size()) - 1; j >= 0; --j) {
        if (j >= static_cast<int>(theirs.size()) || i >= static_cast<int>(mine.size())) continue;
        if (!equal(mine[static_cast<std::size_t>(i)], theirs[static_cast<std::size_t>(j)])) continue;
        // A copy, not a reference: the item may be erased from its vector before the removal
        // functions have finished with the value.
        const auto value = mine[static_cast<std::size_t>(i)];
        if (decide([&] { removeMine(value); }, [&] { removeTheirs(value); })) break;
      }
    }
  };
  auto same = [](const auto& a, const auto& b) { return a == b; };
  // Names are left out of the comparison: the position already identifies the controller.
  auto sameBinding = [](const ControllerBinding& a, const ControllerBinding& b) {
    return a.controller == b.controller && a.code == b.code;
  };
  // Removal goes through the remove methods and not straight to the lists, so an Input that loses
  // its last binding of a group also loses the group's signal connections.
  settle(
      m_keys, other.m_keys, same, [&](unsigned char k) { removeKey(k); }, [&](unsigned char k) { other.removeKey(k); });
  settle(
      m_mouseButtons, other.m_mouseButtons, same, [&](TrovMouseButton b) { removeMouseButton(b); },
      [&](TrovMouseButton b) { other.removeMouseButton(b); });
  settle(
      m_mouseAxes, other.m_mouseAxes, same, [&](TrovAchse a) { removeMouseAxis(a); },
      [&](TrovAchse a) { other.removeMouseAxis(a); });
  settle(
      m_joyButtons, other.m_joyButtons, sameBinding,
      [&](const ControllerBinding& b) { removeJoystickButton(b.code, b.controller); },
      [&](const ControllerBinding& b) { other.removeJoystickButton(b.code, b.controller); });
  settle(
      m_joyAxes, other.m_joyAxes, sameBinding,
      [&](const ControllerBinding& b) { removeJoystickAxis(static_cast<TrovAchse>(b.code), b.controller); },
      [&](const ControllerBinding& b) { other.removeJoystickAxis(static_cast<TrovAchse>(b.code), b.controller); });
}

// ---------------------------------------------------------------- file

void Input::load(XMLNode& node) {
  // The old bindings go first, while the lists still tell which controllers have to be
  // disconnected. The rule and the disjoint names are reset too, so nothing of the former setup
  // remains when the node leaves them out.
  clearBindings();
  m_onSameInput = KEEP_BOTH;
  m_disjointNames.clear();
  if (XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  const std::wstring& me = getName();

  // Bindings are taken without settling conflicts; that happens once, at
  // the end, when the disjoint names are known.
  if (XMLNode* keys = node.getChild(L"KEYS")) {
    for (XMLProperty* p : keys->getProperties()) {
      int code = 0;
      if (!parseCode(p->getValue(), 0, kMaxKey, code)) {
        logSkipped(me, L"KEYS", p->getValue());
        continue;
      }
      const unsigned char key = static_cast<unsigned char>(code);
      // Same order as in addKey: the emptiness is noted before the erase, so a code listed twice
      // in the node neither doubles the binding nor connects twice.
      const bool wasEmpty = m_keys.empty();
      m_keys.erase(std::remove(m_keys.begin(), m_keys.end(), key), m_keys.end());
      m_keys.push_back(key);
      if (wasEmpty) connectKeys();
    }
  }
  if (XMLNode* buttons = node.getChild(L"MOUSE_BUTTONS")) {
    for (XMLProperty* p : buttons->getProperties()) {
      int code = 0;
      if (!parseCode(p->getValue(), 0, MOUSE_BUTTON_COUNT - 1, code)) {
        logSkipped(me, L"MOUSE_BUTTONS", p->getValue());
        continue;
      }
      const TrovMouseButton button = static_cast<TrovMouseButton>(code);
      const bool wasEmpty = m_mouseButtons.empty();
      m_mouseButtons.erase(std::remove(m_mouseButtons.begin(), m_mouseButtons.end(), button), m_mouseButtons.end());
      m_mouseButtons.push_back(button);
      if (wasEmpty) connectMouseButtons();
    }
  }
  if (XMLNode* axes = node.getChild(L"MOUSE_AXIS")) {
    for (XMLProperty* p : axes->getProperties()) {
      int code = 0;
      if (!parseCode(p->getValue(), 0, kMaxMouseAxis, code)) {
        logSkipped(me, L"MOUSE_AXIS", p->getValue());
        continue;
      }
      const TrovAchse axis = static_cast<TrovAchse>(code);
      const bool wasEmpty = m_mouseAxes.empty();
      m_mouseAxes.erase(std::remove(m_mouseAxes.begin(), m_mouseAxes.end(), axis), m_mouseAxes.end());
      m_mouseAxes.push_back(axis);
      if (wasEmpty) connectMouseAxes();
    }
  }
  // Shared by controller buttons and axes; the flag picks the lists and the signals. Stepping by
  // two keeps codes and names paired even after a skipped entry: from "3", "Pad A", "x", "Pad B",
  // "7" it takes 3 for Pad A, logs "x" and ignores the lone "7".
  auto controllerPairs = [&](const wchar_t* child, int maxCode, bool axes) {
    XMLNode* list = node.getChild(child);
    if (list == nullptr) return;
    const std::vector<XMLProperty*>& props = list->getProperties();
    std::vector<ControllerBinding>& present = axes ? m_joyAxes : m_joyButtons;
    std::vector<ControllerBinding>& absent = axes ? m_absentJoyAxes : m_absentJoyButtons;
    // Pairs of (code, controller name); an odd last item is ignored.
    for (std::size_t i = 0; i + 1 < props.size(); i += 2) {
      int code = 0;
      if (!parseCode(props[i]->getValue(), 0, maxCode, code)) {
        logSkipped(me, child, props[i]->getValue());
        continue;
      }
      const std::wstring& name = props[i + 1]->getValue();
      int controller = -1;
      if (DeviceStates* states = devices()) {
        for (std::size_t c = 0; c < states->joysticks.size(); ++c) {
          // The name must match exactly. If several controllers share it, the first position is
          // taken.
          if (states->joysticks[c].name == name) {
            controller = static_cast<int>(c);
            break;
          }
        }
      }
      if (controller < 0) {
        // Kept apart with position -1, so evaluate never sees it, yet save writes it back: a
        // binding isn't lost because its controller was unplugged at this start.
        absent.push_back({-1, code, name});
        continue;
      }
      eraseBinding(present, code, controller);
      present.push_back({controller, code, name});
      connectJoystick(controller, axes);
    }
  };
  controllerPairs(L"JOY_BUTTONS", kMaxJoyButton, false);
  controllerPairs(L"JOY_AXIS", kMaxJoyAxis, true);
  if (XMLNode* disjoint = node.getChild(L"DISJUNKT_INPUTS")) {
    for (XMLProperty* p : disjoint->getProperties()) m_disjointNames.push_back(p->getValue());
    if (XMLAttribute* rule = disjoint->getAttribute(L"ONERROR")) {
      int value = 0;
      if (parseCode(rule->getValue(), -1000000, 1000000, value)) {
        // Stored as read, even if it is none of the known rules. Such a number acts like KEEP_BOTH
        // in settleWith and is written back unchanged by save. A missing or unreadable attribute
        // leaves KEEP_BOTH.
        m_onSameInput = value;
      } else {
        logSkipped(me, L"ONERROR", rule->getValue());
      }
    }
  }
  // Compares against the Inputs the manager can find at this moment, so the outcome can depend on
  // the order in which Inputs are loaded.
  resolveConflicts();
}

// Writes the layout that load reads: one child per group, even for an empty one, with the bindings
// in list order.
void Input::save(XMLNode& node) {
  NamedObject::save(node);
  XMLNode* keys = addChild(node, L"KEYS");
  for (unsigned char key : m_keys) keys->addProperty(new XMLProperty(static_cast<int>(key)));
  XMLNode* buttons = addChild(node, L"MOUSE_BUTTONS");
  for (TrovMouseButton b : m_mouseButtons) buttons->addProperty(new XMLProperty(static_cast<int>(b)));
  XMLNode* axes = addChild(node, L"MOUSE_AXIS");
  for (TrovAchse a : m_mouseAxes) axes->addProperty(new XMLProperty(static_cast<int>(a)));
  const int controllers = devices() != nullptr ? static_cast<int>(devices()->joysticks.size()) : 0;
  auto pairs = [&](const wchar_t* name, const std::vector<ControllerBinding>& present,
                   const std::vector<ControllerBinding>& absent) {
    XMLNode* list = addChild(node, name);
    for (const ControllerBinding& b : present) {
      if (b.controller < 0 || b.controller >= controllers) continue;
      // Code first, then name: load depends on this order and on both always being written
      // together. The position is left out because it holds only for the present controller list.
      list->addProperty(new XMLProperty(static_cast<int>(b.code)));
      list->addProperty(new XMLProperty(b.name));
    }
    for (const ControllerBinding& b : absent) {
      list->addProperty(new XMLProperty(static_cast<int>(b.code)));
      list->addProperty(new XMLProperty(b.name));
    }
  };
  pairs(L"JOY_BUTTONS", m_joyButtons, m_absentJoyButtons);
  pairs(L"JOY_AXIS", m_joyAxes, m_absentJoyAxes);
  XMLNode* disjoint = addChild(node, L"DISJUNKT_INPUTS");
  for (const std::wstring& name : m_disjointNames) disjoint->addProperty(new XMLProperty(name));
  disjoint->addAttribute(new XMLAttribute(L"ONERROR", static_cast<int>(m_onSameInput)));
}

}  // namespace Trov
