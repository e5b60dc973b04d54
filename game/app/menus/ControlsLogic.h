// The controls screen without the game: which action button binds which
// named input, the text that lists an input's bindings, the name of a
// captured input, and what the end of a capture does to the bindings.
//
// Plain functions on the input layer's records; the controls screen
// (ControlsScreen.h) finds the windows and runs the capture every tick.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace Trov {
class Input;
class Inputmanager;
class TastaturLayout;
struct CapturedInput;
}  // namespace Trov

namespace controls {

// One action of the controls screen: its button (USER_ID), the named input
// it binds, and whether a right click may clear it ("PAUSE" keeps its
// bindings, so the pause always has a key).
struct Action {
  const wchar_t* button;
  const wchar_t* input;
  bool clearable;
};

// The twelve actions in the order the screen lists them.
inline constexpr std::size_t kActionCount = 12;
const Action* actions();

// The named input of the action button with that id; null for any other id.
const wchar_t* inputOfButton(const std::wstring& id);
// The same for a right click: null also for the buttons that cannot be
// cleared.
const wchar_t* clearableInputOfButton(const std::wstring& id);

// The label text of an action: its name on the first line, then the names
// of the bound keys joined by ",", the mouse buttons after mouseButtonsText
// and the mouse axis directions after mouseAxesText (one a line), then each
// present controller's buttons and axes ("Joy" and the controller's index).
std::wstring bindingText(const std::wstring& actionName, const Trov::Input& input, const Trov::TastaturLayout& layout,
                         const std::wstring& mouseButtonsText, const std::wstring& mouseAxesText);

// How the capture screen names a captured input: a key, mouse button or
// axis by the layout's string, a controller's by its product name when it
// is attached. Empty for a record without a device.
std::wstring capturedName(const Trov::CapturedInput& captured, const Trov::TastaturLayout& layout);

// The key that ends a capture, and the key that the continue input "WEITER"
// gives up when the player binds it to another action.
inline constexpr unsigned char kEndCaptureKey = 1;  // Escape
inline constexpr unsigned char kReturnKey = 28;

// Whether the record holds the key that ends a capture.
bool isEndOfCapture(const Trov::CapturedInput& captured);
// The capture record of a key of the keyboard.
Trov::CapturedInput capturedKey(unsigned char key);

// The end of a capture: Escape leads back ("ZURUECK"), the captured input
// is added to the bound input (a record without a device adds nothing), and
// when it was the Return key bound to another input, "WEITER" gives Return
// up so that one key has one meaning. Returns whether a binding was added.
bool finishCapture(Trov::Inputmanager& inputs, Trov::Input& bound, const Trov::CapturedInput& captured);

// The mouse speed a slider value sets: a speed of 0 or below would freeze
// the pointer (the menus could no longer be reached), so it is at least
// kMinMouseSpeed; a value that is no number keeps the current speed.
inline constexpr float kMinMouseSpeed = 0.1f;
float mouseSpeedFor(float value, float current);

}  // namespace controls
