/*
 * Ties the buttons of the controls to named inputs, turns bindings into text and applies a
 * captured key, button or axis to an input. One constant table drives both lookups from a button
 * to its input. A capture arrives as a CapturedInput, whose device field decides which of its
 * other fields are read. Only finishCapture changes inputs; the other functions compute their
 * result from their arguments and the table.
 */
#include "game/app/menus/ControlsLogic.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/input/DeviceStates.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"

namespace controls {

namespace {

// The table must have exactly kActionCount rows: more do not compile, and fewer leave empty
// entries at the end that findAction would still compare with. The last value of a row says
// whether the input may be cleared; only the pause row forbids it.
const Action kControlsActions[kActionCount] = {
    {GameIds::kThrottleButton, GameIds::kInputThrottle, true},
    {GameIds::kBrakeButton, GameIds::kInputBrake, true},
    {GameIds::kLeftButton, GameIds::kInputLeft, true},
    {GameIds::kRightButton, GameIds::kInputRight, true},
    {GameIds::kBoostButton, GameIds::kInputBoost, true},
    {GameIds::kHandbrakeButton, GameIds::kInputHandbrake, true},
    {GameIds::kGearUpButton, GameIds::kInputGearUp, true},
    {GameIds::kGearDownButton, GameIds::kInputGearDown, true},
    {GameIds::kContinueButton, GameIds::kInputContinue, true},
    {GameIds::kBackButton, GameIds::kInputBack, true},
    {GameIds::kPauseButton, GameIds::kInputPause, false},
    {GameIds::kResetButton, GameIds::kInputReset, true},
};

// Null for an id that is in no row, which callers have to check before they use the row.
const Action* findAction(const std::wstring& id) {
  for (const Action& action : kControlsActions)
    if (id == action.button) return &action;
  return nullptr;
}

}  // namespace

const Action* actions() { return kControlsActions; }

const wchar_t* inputOfButton(const std::wstring& id) {
  const Action* action = findAction(id);
  return action != nullptr ? action->input : nullptr;
}

// Null has two meanings here: an unknown button, or one whose input may not be cleared. For
// kPauseButton this gives null while inputOfButton gives kInputPause.
const wchar_t* clearableInputOfButton(const std::wstring& id) {
  const Action* action = findAction(id);
  return action != nullptr && action->clearable ? action->input : nullptr;
}

// Keys share one line, while each mouse or controller binding ends its own. An action "Gas" with
// the keys A and B and one mouse button gives "Gas", a line break, "A,B", a line break, then
// mouseButtonsText directly followed by the button's name and a line break. With nothing bound
// only the action's name and its line break remain.
std::wstring bindingText(const std::wstring& actionName, const Trov::Input& input, const Trov::TastaturLayout& layout,
                         const std::wstring& mouseButtonsText, const std::wstring& mouseAxesText) {
  std::wstring text = actionName + L"\n";
  const std::vector<unsigned char>& keys = input.getKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) text += L",";
    text += layout.getKeyName(keys[i]);
  }
  if (!keys.empty()) text += L"\n";
  if (!input.getMouseButtons().empty()) {
    text += mouseButtonsText;
    for (Trov::TrovMouseButton button : input.getMouseButtons())
      text += layout.getMouseButtonName(static_cast<int>(button)) + L"\n";
  }
  if (!input.getMouseAxes().empty()) {
    text += mouseAxesText;
    for (Trov::TrovAchse axis : input.getMouseAxes()) text += layout.getMouseAxisName(static_cast<int>(axis)) + L"\n";
  }
  for (const Trov::ControllerBinding& button : input.getJoystickButtons())
    text += layout.formatJoystickButton(button.controller, button.code, true) + L"\n";
  for (const Trov::ControllerBinding& axis : input.getJoystickAxes())
    text += layout.formatJoystickAxis(axis.controller, axis.code, true) + L"\n";
  return text;
}

std::wstring capturedName(const Trov::CapturedInput& captured, const Trov::TastaturLayout& layout) {
  using Trov::CapturedInput;
  switch (captured.device) {
    case CapturedInput::DEVICE_KEYBOARD:
      // The range is checked before the cast, which would otherwise wrap a value such as 256 to
      // key 0.
      if (captured.key >= 0 && captured.key < 256) return layout.getKeyName(static_cast<unsigned char>(captured.key));
      return std::wstring();
    case CapturedInput::DEVICE_MOUSE:
      return captured.kind == CapturedInput::KIND_AXIS ? layout.getMouseAxisName(captured.axis)
                                                       : layout.getMouseButtonName(captured.button);
    case CapturedInput::DEVICE_CONTROLLER:
      return captured.kind == CapturedInput::KIND_AXIS
                 ? layout.formatJoystickAxis(captured.controller, captured.axis, false)
                 : layout.formatJoystickButton(captured.controller, captured.button, false);
    default:
      return std::wstring();
  }
}

// The device is compared as well, so that the key field of a mouse or controller capture cannot
// end the capture.
bool isEndOfCapture(const Trov::CapturedInput& captured) {
  return captured.device == Trov::CapturedInput::DEVICE_KEYBOARD && captured.key == kEndCaptureKey;
}

Trov::CapturedInput capturedKey(unsigned char key) {
  Trov::CapturedInput captured;
  captured.kind = Trov::CapturedInput::KIND_KEY;
  captured.key = key;
  captured.device = Trov::CapturedInput::DEVICE_KEYBOARD;
  return captured;
}

// The key is added to the back input before the capture is looked at, so this happens even when
// nothing gets bound. False means that bound was left without a new binding by the capture: the
// end key, a key outside 1 to 255 or an unknown device.
bool finishCapture(Trov::Inputmanager& inputs, Trov::Input& bound, const Trov::CapturedInput& captured) {
  using Trov::CapturedInput;
  // Escape always leads back, whatever else the player bound.
  if (Trov::Input* back = inputs.findInput(GameIds::kInputBack)) back->addKey(kEndCaptureKey);
  bool added = true;
  switch (captured.device) {
    case CapturedInput::DEVICE_KEYBOARD:
      if (captured.key > 0 && captured.key < 256 && captured.key != kEndCaptureKey) {
        bound.addKey(static_cast<unsigned char>(captured.key));
      } else {
        added = false;
      }
      break;
    case CapturedInput::DEVICE_MOUSE:
      // Any kind other than an axis is taken as a button, here and for the controller below.
      if (captured.kind == CapturedInput::KIND_AXIS) {
        bound.addMouseAxis(static_cast<Trov::TrovAchse>(captured.axis));
      } else {
        bound.addMouseButton(static_cast<Trov::TrovMouseButton>(captured.button));
      }
      break;
    case CapturedInput::DEVICE_CONTROLLER:
      if (captured.kind == CapturedInput::KIND_AXIS) {
        bound.addJoystickAxis(static_cast<Trov::TrovAchse>(captured.axis), captured.controller);
      } else {
        bound.addJoystickButton(captured.button, captured.controller);
      }
      break;
    default:
      added = false;
      break;
  }
  // Return bound to another action stops meaning "continue"; bound to
  // "WEITER" itself (or not bound at all) it stays.
  if (added && captured.device == CapturedInput::DEVICE_KEYBOARD && captured.key == kReturnKey) {
    Trov::Input* next = inputs.findInput(GameIds::kInputContinue);
    // This runs after the key was added, so without the comparison with bound the new binding
    // would be removed again at once.
    if (next != nullptr && next != &bound) next->removeKey(kReturnKey);
  }
  return added;
}

float mouseSpeedFor(float value, float current) {
  // The test must come before std::max, which would hand a NaN first argument back unchanged and
  // let positive infinity through. There is no upper limit, and current is returned unchecked.
  if (!std::isfinite(value)) return current;
  return std::max(value, kMinMouseSpeed);
}

}  // namespace controls
