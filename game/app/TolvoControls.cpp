// The controls screen: the action buttons list their bindings, a left click
// captures one more, a right click clears them, and the input settings.
#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISlider.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/objects/CarObjekt.h"
#include "engine/physics/NxVehicle.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/ControlsLogic.h"
#include "game/app/GameIds.h"
#include "game/app/Tolvo.h"
#include "game/rules/MyGlobals.h"

namespace {

// The label of a clicked window: a button's, or the window itself when it
// is the label (a click on a button's label reports the button's id).
Trov::GUILabel* clickedLabel(Trov::GUIWindow& window) {
  if (auto* button = dynamic_cast<Trov::GUIButton*>(&window)) return button->getLabel();
  return dynamic_cast<Trov::GUILabel*>(&window);
}

// The label takes the language text as a format of one value; a language
// without the text leaves the label as it is.
template <typename Value>
void setFormattedLabel(Trov::GUILabel* label, const wchar_t* key, Value value) {
  if (label == nullptr) return;
  const Trov::Text* text = Trov::TrovEngine::getInstance().getTextManager().getTextObject(key);
  if (text != nullptr) label->setText(Trov::formatText(text->getText(), 1, value));
}

}  // namespace

// ------------------------------------------------------------ the labels

void Tolvo::updateControlLabels() {
  if (m_inputs == nullptr) return;
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  for (std::size_t i = 0; i < controls::kActionCount; ++i) {
    const controls::Action& action = controls::actions()[i];
    auto* button = dynamic_cast<Trov::GUIButton*>(gui->findWindow(action.button));
    Trov::Input* input = m_inputs->findInput(action.input);
    if (button != nullptr && input != nullptr) setBindingText(button, input);
  }
}

void Tolvo::setBindingText(Trov::GUIButton* button, Trov::Input* input) {
  if (button == nullptr || input == nullptr || button->getLabel() == nullptr) return;
  const Trov::TastaturLayout* layout = m_layouts != nullptr ? m_layouts->getCurrentLayout() : nullptr;
  // Without a layout there are no names for the bindings: the label keeps
  // what it shows.
  if (layout == nullptr) return;
  Trov::GUILabel* label = button->getLabel();
  Trov::TextManager& texts = m_engine->getTextManager();
  label->setText(controls::bindingText(texts.getText(label->getTextId()), *input, *layout,
                                       texts.getText(GameIds::kMouseButtonsText),
                                       texts.getText(GameIds::kMouseAxesText)));
}

// ------------------------------------------------------------ clicks

bool Tolvo::handleControlsButton(Trov::GUIWindow& window) {
  const wchar_t* name = controls::inputOfButton(window.getUserId());
  if (name == nullptr) return false;
  if (m_bindingCapture || m_inputs == nullptr) return true;
  Trov::Input* input = m_inputs->findInput(name);
  if (input == nullptr) return true;
  m_bindingInput = input;
  Trov::GUILabel* own = clickedLabel(window);
  if (Trov::GUILabel* action = findLabel(GameIds::kCaptureActionLabel); action != nullptr && own != nullptr)
    action->setTextId(own->getTextId());
  m_bindingCapture = true;
  m_capturedInput.clear();
  switchToMenu(GameIds::kCaptureMenu);
  if (Trov::GUILabel* shown = findLabel(GameIds::kCaptureInputLabel)) shown->setText(std::wstring());
  return true;
}

void Tolvo::clearControlBinding(Trov::GUIWindow& window) {
  const wchar_t* name = controls::clearableInputOfButton(window.getUserId());
  if (name == nullptr || m_inputs == nullptr) return;
  Trov::Input* input = m_inputs->findInput(name);
  if (input == nullptr) return;
  input->clearBindings();
  updateControlLabels();
  // Every change of the bindings is kept, not only those of a capture.
  if (m_inputFileWritable) saveInputs();
}

// ------------------------------------------------------------ the capture

void Tolvo::tickBindingCapture() {
  // The presses of this tick's keyboard events, taken in their order.
  std::vector<unsigned char> presses;
  presses.swap(m_capturePresses);
  if (!m_bindingCapture) return;
  const Trov::GUIMenu* active = m_menus != nullptr ? m_menus->getActiveMenu() : nullptr;
  if (active == nullptr || active->getName() != GameIds::kCaptureMenu || m_bindingInput == nullptr) {
    // The capture screen went away (a level change, a LAN message, no such
    // menu): Escape must not later bind anything or jump to the controls.
    m_bindingCapture = false;
    m_bindingInput = nullptr;
    return;
  }
  // Keys come from the keyboard's events, so a tap that went down and up
  // between two ticks counts; mouse and controllers from their state.
  for (unsigned char key : presses) {
    const Trov::CapturedInput captured = controls::capturedKey(key);
    if (controls::isEndOfCapture(captured)) {
      endBindingCapture();
      return;
    }
    showCapturedInput(captured);
  }
  Trov::DirectInputInterface* devices = m_engine->getDirectInputInterface();
  const Trov::CapturedInput* captured = devices != nullptr ? devices->captureAnyInput() : nullptr;
  if (captured == nullptr || captured->device == Trov::CapturedInput::DEVICE_KEYBOARD) return;
  showCapturedInput(*captured);
}

void Tolvo::showCapturedInput(const Trov::CapturedInput& captured) {
  // The last input pressed counts.
  m_capturedInput = captured;
  const Trov::TastaturLayout* layout = m_layouts != nullptr ? m_layouts->getCurrentLayout() : nullptr;
  if (Trov::GUILabel* shown = findLabel(GameIds::kCaptureInputLabel); shown != nullptr && layout != nullptr)
    shown->setText(controls::capturedName(m_capturedInput, *layout));
}

void Tolvo::endBindingCapture() {
  switchToMenu(GameIds::kControlsMenu);
  m_bindingCapture = false;
  if (m_inputs != nullptr) controls::finishCapture(*m_inputs, *m_bindingInput, m_capturedInput);
  m_bindingInput = nullptr;
  if (m_inputFileWritable) saveInputs();
  updateControlLabels();
}

// ------------------------------------------------------------ the settings

void Tolvo::setupControlsScreen() {
  Trov::GUISystem* gui = Trov::GUISystem::getInstance();
  if (auto* box = dynamic_cast<Trov::GUICheckbox*>(gui->findWindow(GameIds::kAutoReverseBox))) {
    if (Trov::GUICheckboxButton* button = box->getCheckboxButton(); button != nullptr && m_globals != nullptr) {
      button->checkedChanged.disconnect(this);
      button->setChecked(m_globals->getAutoReverse());
      button->checkedChanged.connect(this, &Tolvo::onAutoReverseChanged);
    }
  }
  // Each slider: connected, set, and its slot called once, so the setting
  // and the label hold its value even when setting it changed nothing.
  auto setup = [gui, this](const wchar_t* id, float value, void (Tolvo::*slot)(Trov::GUISlider&, const float&)) {
    auto* slider = dynamic_cast<Trov::GUISlider*>(gui->findWindow(id));
    if (slider == nullptr) return;
    slider->valueChanged.disconnect(this);
    slider->valueChanged.connect(this, slot);
    slider->setValue(value);
    const float applied = slider->getValue();
    (this->*slot)(*slider, applied);
  };
  if (m_inputs != nullptr)
    setup(GameIds::kDeadZoneSlider, static_cast<float>(m_inputs->getDeadZone()), &Tolvo::onJoystickDeadZoneChanged);
  if (Trov::DirectInputInterface* devices = m_engine->getDirectInputInterface())
    setup(GameIds::kMouseSpeedSlider, devices->getMouseSensitivity(), &Tolvo::onMouseSpeedChanged);
}

void Tolvo::onAutoReverseChanged(Trov::GUICheckboxButton& box) {
  if (m_globals == nullptr) return;
  const bool on = box.isChecked();
  m_globals->setAutoReverse(on);
  // With the automatic reverse on, the car is never left in reverse by
  // hand: it leaves it now.
  Trov::NxVehicle* vehicle = m_playerCar != nullptr ? m_playerCar->getVehicle() : nullptr;
  if (on && vehicle != nullptr && vehicle->getGear() < 0) m_race.player().requestGear(1);
}

void Tolvo::onJoystickDeadZoneChanged(Trov::GUISlider& slider, const float& value) {
  // The input manager refuses a dead zone outside 0 .. 1 (logged).
  // The label shows the dead zone in effect.
  double applied = value;
  if (m_inputs != nullptr) {
    m_inputs->setDeadZone(value);
    applied = m_inputs->getDeadZone();
  }
  setFormattedLabel(slider.getLabel(), GameIds::kDeadZoneText, static_cast<int>(applied * 100.0));
}

void Tolvo::onMouseSpeedChanged(Trov::GUISlider& slider, const float& value) {
  Trov::DirectInputInterface* devices = m_engine->getDirectInputInterface();
  if (devices == nullptr) return;
  const float speed = controls::mouseSpeedFor(value, devices->getMouseSensitivity());
  devices->setMouseSensitivity(speed);
  setFormattedLabel(slider.getLabel(), GameIds::kMouseSpeedText, static_cast<double>(speed));
}
