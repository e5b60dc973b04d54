// The controls screen: the action buttons list their bindings, a left click
// captures one more, a right click clears them, and the input settings; the
// player's bindings file.
#include "game/app/menus/ControlsScreen.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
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
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/menus/BindingsFile.h"
#include "game/app/menus/ControlsLogic.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "game/rules/PlayerFile.h"

namespace {

// The label of a clicked window: a button's, or the window itself when it
// is the label (a click on a button's label reports the button's id).
Trov::GUILabel* controlsClickedLabel(Trov::GUIWindow& window) {
  if (auto* button = dynamic_cast<Trov::GUIButton*>(&window)) return button->getLabel();
  return dynamic_cast<Trov::GUILabel*>(&window);
}

}  // namespace

ControlsScreen::ControlsScreen(std::unique_ptr<ControlsHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {
  ButtonTable table;
  for (std::size_t i = 0; i < controls::kActionCount; ++i) {
    const controls::Action& action = controls::actions()[i];
    table.push_back(
        {action.button, [this, input = action.input](Trov::GUIWindow& button) { startCapture(button, input); }});
  }
  m_buttons.add(L"ControlsScreen", table);
  if (m_links.menuChanges != nullptr)
    m_menuChanges =
        m_links.menuChanges->add(MenuChangeOrder::Listener::kControls, [this](Trov::GUIMenu*, Trov::GUIMenu* newMenu) {
          if (newMenu != nullptr && newMenu->getName() == GameIds::kControlsMenu) updateLabels();
        });
}

ControlsScreen::~ControlsScreen() = default;

// ------------------------------------------------------------ the bindings file

void ControlsScreen::loadBindings() {
  // The defaults first, then the player's own file: each input it names
  // replaces the default of that name. The player's file is read from the
  // working folder only (a copy in the archive would hide every save); a
  // damaged one is kept aside so that the next save cannot destroy it.
  Trov::Inputmanager* inputs = m_links.inputs;
  if (inputs == nullptr) return;
  if (inputs->loadFile(GameIds::kDefaultInputFile) != Trov::Inputmanager::FileResult::Loaded) {
    gameLog().write(100, Trov::LOG_TYPE_ERROR,
                    std::wstring(L"ControlsScreen: no usable ") + GameIds::kDefaultInputFile +
                        L"; the named inputs have no default bindings\n");
  }
  Trov::XMLNode own;
  switch (PlayerFile::read(GameIds::kPlayerInputFile, GameIds::kInputsRoot, own)) {
    case PlayerFile::ReadResult::Loaded:
      inputs->load(own);
      break;
    case PlayerFile::ReadResult::Unreadable:
      m_fileWritable = false;
      break;
    case PlayerFile::ReadResult::Missing:
    case PlayerFile::ReadResult::KeptAside:
      break;
  }
}

void ControlsScreen::saveBindings() {
  if (!m_fileWritable || m_links.inputs == nullptr) return;
  if (bindingsfile::save(*m_links.inputs, GameIds::kPlayerInputFile) == bindingsfile::SaveResult::NotWritten)
    m_host->showNotice(m_links.texts->getText(GameIds::kInputsNotSavedText));
}

// ------------------------------------------------------------ the labels

void ControlsScreen::updateLabels() {
  if (m_links.inputs == nullptr) return;
  for (std::size_t i = 0; i < controls::kActionCount; ++i) {
    const controls::Action& action = controls::actions()[i];
    auto* button = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(action.button));
    Trov::Input* input = m_links.inputs->findInput(action.input);
    if (button != nullptr && input != nullptr) setBindingText(button, input);
  }
}

void ControlsScreen::setBindingText(Trov::GUIButton* button, Trov::Input* input) {
  if (button == nullptr || input == nullptr || button->getLabel() == nullptr) return;
  const Trov::TastaturLayout* layout = m_links.layouts != nullptr ? m_links.layouts->getCurrentLayout() : nullptr;
  // Without a layout there are no names for the bindings: the label keeps
  // what it shows.
  if (layout == nullptr) return;
  Trov::GUILabel* label = button->getLabel();
  Trov::TextManager& texts = *m_links.texts;
  label->setText(controls::bindingText(texts.getText(label->getTextId()), *input, *layout,
                                       texts.getText(GameIds::kMouseButtonsText),
                                       texts.getText(GameIds::kMouseAxesText)));
}

Trov::GUILabel* ControlsScreen::findLabel(const std::wstring& id) const {
  Trov::GUIWindow* window = m_links.gui->findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

template <typename Value>
void ControlsScreen::setFormattedLabel(Trov::GUILabel* label, const wchar_t* key, Value value) const {
  if (label == nullptr) return;
  const Trov::Text* text = m_links.texts->getTextObject(key);
  if (text != nullptr) label->setText(Trov::formatText(text->getText(), 1, value));
}

// ------------------------------------------------------------ clicks

void ControlsScreen::startCapture(Trov::GUIWindow& window, const wchar_t* inputName) {
  if (m_capturing || m_links.inputs == nullptr) return;
  Trov::Input* input = m_links.inputs->findInput(inputName);
  if (input == nullptr) return;
  m_capturedFor = input;
  Trov::GUILabel* own = controlsClickedLabel(window);
  if (Trov::GUILabel* action = findLabel(GameIds::kCaptureActionLabel); action != nullptr && own != nullptr)
    action->setTextId(own->getTextId());
  m_capturing = true;
  m_captured.clear();
  m_host->switchToMenu(GameIds::kCaptureMenu);
  if (Trov::GUILabel* shown = findLabel(GameIds::kCaptureInputLabel)) shown->setText(std::wstring());
}

void ControlsScreen::listenToRightClicks(Trov::GUIWindow& window) {
  window.clickedRightSignal.disconnect(this);
  window.clickedRightSignal.connect(this, &ControlsScreen::onRightClicked);
}

void ControlsScreen::onRightClicked(Trov::GUIWindow& window) {
  const wchar_t* name = controls::clearableInputOfButton(window.getUserId());
  if (name == nullptr || m_links.inputs == nullptr) return;
  Trov::Input* input = m_links.inputs->findInput(name);
  if (input == nullptr) return;
  input->clearBindings();
  updateLabels();
  // Every change of the bindings is kept, not only those of a capture.
  saveBindings();
}

// ------------------------------------------------------------ the capture

void ControlsScreen::keyPressed(unsigned char key) {
  if (m_capturing) m_presses.push_back(key);
}

void ControlsScreen::tick() {
  // The presses of this tick's keyboard events, taken in their order.
  std::vector<unsigned char> presses;
  presses.swap(m_presses);
  if (!m_capturing) return;
  const Trov::GUIMenu* active = m_links.menus != nullptr ? m_links.menus->getActiveMenu() : nullptr;
  if (active == nullptr || active->getName() != GameIds::kCaptureMenu || m_capturedFor == nullptr) {
    // The capture screen went away (a level change, a LAN message, no such
    // menu): Escape must not later bind anything or jump to the controls.
    m_capturing = false;
    m_capturedFor = nullptr;
    return;
  }
  // Keys come from the keyboard's events, so a tap that went down and up
  // between two ticks counts; mouse and controllers from their state.
  for (unsigned char key : presses) {
    const Trov::CapturedInput captured = controls::capturedKey(key);
    if (controls::isEndOfCapture(captured)) {
      endCapture();
      return;
    }
    showCapturedInput(captured);
  }
  Trov::DirectInputInterface* devices = m_links.devices;
  const Trov::CapturedInput* captured = devices != nullptr ? devices->captureAnyInput() : nullptr;
  if (captured == nullptr || captured->device == Trov::CapturedInput::DEVICE_KEYBOARD) return;
  showCapturedInput(*captured);
}

void ControlsScreen::showCapturedInput(const Trov::CapturedInput& captured) {
  // The last input pressed counts.
  m_captured = captured;
  const Trov::TastaturLayout* layout = m_links.layouts != nullptr ? m_links.layouts->getCurrentLayout() : nullptr;
  if (Trov::GUILabel* shown = findLabel(GameIds::kCaptureInputLabel); shown != nullptr && layout != nullptr)
    shown->setText(controls::capturedName(m_captured, *layout));
}

void ControlsScreen::endCapture() {
  m_host->switchToMenu(GameIds::kControlsMenu);
  m_capturing = false;
  if (m_links.inputs != nullptr) controls::finishCapture(*m_links.inputs, *m_capturedFor, m_captured);
  m_capturedFor = nullptr;
  saveBindings();
  updateLabels();
}

// ------------------------------------------------------------ the settings

void ControlsScreen::setup() {
  Trov::GUISystem* gui = m_links.gui;
  if (auto* box = dynamic_cast<Trov::GUICheckbox*>(gui->findWindow(GameIds::kAutoReverseBox))) {
    if (Trov::GUICheckboxButton* button = box->getCheckboxButton(); button != nullptr && m_links.globals != nullptr) {
      button->checkedChanged.disconnect(this);
      button->setChecked(m_links.globals->getAutoReverse());
      button->checkedChanged.connect(this, &ControlsScreen::onAutoReverseChanged);
    }
  }
  // Each slider: connected, set, and its slot called once, so the setting
  // and the label hold its value even when setting it changed nothing.
  auto setupSlider = [gui, this](const wchar_t* id, float value,
                                 void (ControlsScreen::*slot)(Trov::GUISlider&, const float&)) {
    auto* slider = dynamic_cast<Trov::GUISlider*>(gui->findWindow(id));
    if (slider == nullptr) return;
    slider->valueChanged.disconnect(this);
    slider->valueChanged.connect(this, slot);
    slider->setValue(value);
    const float applied = slider->getValue();
    (this->*slot)(*slider, applied);
  };
  if (m_links.inputs != nullptr)
    setupSlider(GameIds::kDeadZoneSlider, static_cast<float>(m_links.inputs->getDeadZone()),
                &ControlsScreen::onJoystickDeadZoneChanged);
  if (Trov::DirectInputInterface* devices = m_links.devices)
    setupSlider(GameIds::kMouseSpeedSlider, devices->getMouseSensitivity(), &ControlsScreen::onMouseSpeedChanged);
}

void ControlsScreen::onAutoReverseChanged(Trov::GUICheckboxButton& box) {
  if (m_links.globals == nullptr) return;
  const bool on = box.isChecked();
  m_links.globals->setAutoReverse(on);
  // With the automatic reverse on, the car is never left in reverse by
  // hand: it leaves it now.
  Trov::CarObjekt* car = m_host->playerCar();
  Trov::NxVehicle* vehicle = car != nullptr ? car->getVehicle() : nullptr;
  if (on && vehicle != nullptr && vehicle->getGear() < 0) m_host->requestGear(1);
}

void ControlsScreen::onJoystickDeadZoneChanged(Trov::GUISlider& slider, const float& value) {
  // The input manager refuses a dead zone outside 0 .. 1 (logged).
  // The label shows the dead zone in effect.
  double applied = value;
  if (m_links.inputs != nullptr) {
    m_links.inputs->setDeadZone(value);
    applied = m_links.inputs->getDeadZone();
  }
  setFormattedLabel(slider.getLabel(), GameIds::kDeadZoneText, static_cast<int>(applied * 100.0));
}

void ControlsScreen::onMouseSpeedChanged(Trov::GUISlider& slider, const float& value) {
  Trov::DirectInputInterface* devices = m_links.devices;
  if (devices == nullptr) return;
  const float speed = controls::mouseSpeedFor(value, devices->getMouseSensitivity());
  devices->setMouseSensitivity(speed);
  setFormattedLabel(slider.getLabel(), GameIds::kMouseSpeedText, static_cast<double>(speed));
}
