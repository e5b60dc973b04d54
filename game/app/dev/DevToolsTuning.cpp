// Live tuning of the player's car with the engine's debug switch: the wheel
// data ("Change Wheel Params") or the motor and gearbox ("Change Car
// Params") change while keypad plus or minus is held, the overlays show
// them, and Shift+S writes them as tuning files into the working folder.
#include <cmath>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/gui/GUISystem.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/CarObjekt.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/NxVehicle.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/DevTools.h"
#include "game/rules/GameLog.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dinput8/dinput.h"

namespace {

void devTuningLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

// Writes one tuning file: refused (logged) when the name could lead out of
// the working folder, logged either way.
template <typename Save>
bool devTuningWrite(const std::wstring& fileName, Save save) {
  // The check runs before save, so a refused name opens or creates no file.
  if (!tuning::isPlainFileName(fileName)) {
    devTuningLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: the tuning file name " + fileName + L" is refused");
    return false;
  }
  if (!save(fileName)) {
    devTuningLog(50, Trov::LOG_TYPE_ERROR, L"DevTools: the tuning file " + fileName + L" could not be written");
    return false;
  }
  devTuningLog(50, Trov::LOG_TYPE_INFO, L"DevTools: tuning file " + fileName + L" written");
  return true;
}

// The change of this tick from the keypad, with the step of the column the
// modifier keys choose.
template <typename StepOf>
float devTuningKeypadDelta(const Trov::KeyState* keys, float realDt, StepOf stepOf) {
  // Without a keyboard the change is 0, which the tuning functions take as nothing to do.
  if (keys == nullptr) return 0.0f;
  // Only the left Shift and left Ctrl keys choose the column; the right ones have no effect here.
  const tuning::StepColumn column = tuning::stepColumn(keys->isKeyDown(DIK_LSHIFT), keys->isKeyDown(DIK_LCONTROL));
  // stepOf gives a rate per second and tickDelta scales it by the tick's real time. With the
  // motor's normal step of 50 and a tick of 0.02 s, held plus gives 50 * 0.02 = 1 rpm.
  return tuning::tickDelta(keys->isKeyDown(DIK_ADD), keys->isKeyDown(DIK_SUBTRACT), stepOf(column), realDt);
}

}  // namespace

// The wheel mode is asked first, so it wins when both modes are on. drawOverlays chooses in the
// same order; keep the two alike, or the keys would change values the screen does not show.
void DevTools::tick() {
  if (!m_host->isDebug()) return;
  const MyGlobals* settings = m_links.globals;
  if (settings == nullptr) return;
  if (settings->getChangeWheelParams()) {
    tuneWheel();
  } else if (settings->getChangeCarParams()) {
    tuneMotor();
  }
}

void DevTools::drawOverlays() {
  if (!m_host->isDebug()) return;
  const MyGlobals* settings = m_links.globals;
  if (settings == nullptr) return;
  if (settings->getChangeWheelParams()) {
    drawWheelData();
  } else if (settings->getChangeCarParams()) {
    drawMotorData();
  }
}

// Runs on every tick of the wheel mode, also with no key held. The change is then 0 and
// tuneWheelTable returns before it clears the table, so the data per ground lasts until the first
// real change.
void DevTools::tuneWheel() {
  Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return;
  Trov::CarObjekt::MaterialData* table = car->getWheelMaterialTable(m_tuning.wheelNumber);
  if (table == nullptr) return;
  // Taken into a local so that the lambda captures a plain value; the step depends on the
  // parameter because stiffness moves on a larger scale than the others.
  const int parameter = m_tuning.wheelParameter;
  const float d = devTuningKeypadDelta(m_host->keyState(), m_host->realDt(), [parameter](tuning::StepColumn column) {
    return tuning::wheelStep(parameter, column);
  });
  tuning::tuneWheelTable(*table, m_tuning.wheelNumber, m_tuning.selector, parameter, d);
}

// Edits the car's own motor or gear description first and hands it to the vehicle afterwards
// through applyCarTuning. Both descriptions must exist, even though one tick changes only one of
// them.
void DevTools::tuneMotor() {
  Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return;
  Trov::NxVehicleMotorDesc* motor = car->getMotorDesc();
  Trov::NxVehicleGearDesc* gears = car->getGearDesc();
  if (motor == nullptr || gears == nullptr) return;
  const bool gearList = m_tuning.gearList;
  const float d = devTuningKeypadDelta(m_host->keyState(), m_host->realDt(), [gearList](tuning::StepColumn column) {
    return gearList ? tuning::gearStep(column) : tuning::motorStep(column);
  });
  // Leaves early when no key is held, so the descriptions are not applied again on every idle
  // tick.
  if (d == 0.0f) return;
  const bool changed = gearList ? tuning::changeGearEntry(*gears, m_tuning.motorGearIndex, d)
                                : tuning::changeMotorEntry(*motor, m_tuning.motorGearIndex, d);
  // An index outside the list, or a curve point that would land on another, reports false; the
  // vehicle then has nothing new to take.
  if (changed) applyCarTuning();
}

// Hands over both descriptions whichever list was edited. Motor and gears are checked separately,
// so a vehicle with only one of them still takes that one.
void DevTools::applyCarTuning() {
  Trov::CarObjekt* car = m_host->playerCar();
  Trov::NxVehicle* vehicle = car != nullptr ? car->getVehicle() : nullptr;
  if (vehicle == nullptr) return;
  if (vehicle->getMotor() != nullptr && car->getMotorDesc() != nullptr)
    vehicle->getMotor()->applyDesc(*car->getMotorDesc());
  if (vehicle->getGears() != nullptr && car->getGearDesc() != nullptr)
    vehicle->getGears()->applyDesc(*car->getGearDesc());
}

// Writes only the entry that the table gives for the chosen wheel, not the whole table. The file
// name is made of the car's name and the table's name.
bool DevTools::saveWheelTuning() {
  Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return false;
  Trov::CarObjekt::MaterialData* table = car->getWheelMaterialTable(m_tuning.wheelNumber);
  if (table == nullptr) return false;
  const std::wstring& tableName = table->getName();
  const Trov::GroundTireData& entry = *table->getMaterialData(m_tuning.wheelNumber);
  return devTuningWrite(Trov::wheelTuningFileName(car->getName(), tableName),
                        [&](const std::wstring& file) { return Trov::saveWheelTuning(file, tableName, entry); });
}

bool DevTools::saveCarTuning() {
  Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return false;
  const Trov::NxVehicleMotorDesc* motor = car->getMotorDesc();
  const Trov::NxVehicleGearDesc* gears = car->getGearDesc();
  bool saved = true;
  if (motor != nullptr) {
    // The write stands left of && so that it runs whatever saved holds. With the operands swapped,
    // a failed motor file would keep the gear file below from being written.
    saved = devTuningWrite(Trov::motorTuningFileName(car->getName()),
                           [motor](const std::wstring& file) { return Trov::saveMotorTuning(file, *motor); }) &&
            saved;
  }
  if (gears != nullptr) {
    saved = devTuningWrite(Trov::gearTuningFileName(car->getName()),
                           [gears](const std::wstring& file) { return Trov::saveGearTuning(file, *gears); }) &&
            saved;
  }
  // A missing description counts as a failure, although the file of the other one may have been
  // written.
  return saved && motor != nullptr && gears != nullptr;
}

// Besides drawing, this records the slip extremes, so they widen only on frames where the wheel
// overlay is drawn.
void DevTools::drawWheelData() {
  Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return;
  Trov::CarObjekt::MaterialData* table = car->getWheelMaterialTable(m_tuning.wheelNumber);
  if (table == nullptr) return;
  tuning::WheelOverlayInput input;
  input.wheelNumber = m_tuning.wheelNumber;
  input.tableName = table->getName();
  input.entry = table->getMaterialData(m_tuning.wheelNumber);
  input.wheelParameter = m_tuning.wheelParameter;
  input.selector = m_tuning.selector;
  if (Trov::NxVehicle* vehicle = car->getVehicle()) {
    // The sign is dropped so that driving backwards looks up the stiffness for the same speed as
    // driving forwards.
    input.speed = std::fabs(vehicle->getLocalVelocity().x);
    for (int w = 0; w < 4; ++w) {
      const Trov::NxWheel* wheel = vehicle->getWheel(static_cast<NxU32>(w));
      const NxWheelShape* shape = wheel != nullptr ? wheel->getWheelShape() : nullptr;
      NxWheelContactData contact;
      // A missing wheel or shape, or a wheel that touches nothing, keeps its default reading. The
      // overlay then prints "Nix" for it, and its recorded extremes stay as they were.
      if (shape == nullptr || shape->getContact(contact) == nullptr) continue;
      tuning::WheelReading& reading = input.wheels[w];
      reading.contact = true;
      reading.longitudinalSlip = contact.longitudalSlip;
      reading.lateralSlip = contact.lateralSlip;
      m_tuning.slips.record(w, contact.longitudalSlip, contact.lateralSlip);
    }
  }
  // Copied after the loop so that the extremes shown already include this frame's slips.
  input.slips = m_tuning.slips;
  drawOverlayTexts(tuning::wheelOverlay(input));
}

void DevTools::drawMotorData() {
  const Trov::CarObjekt* car = m_host->playerCar();
  if (car == nullptr) return;
  const Trov::NxVehicleMotorDesc* motor = car->getMotorDesc();
  const Trov::NxVehicleGearDesc* gears = car->getGearDesc();
  if (motor == nullptr || gears == nullptr) return;
  const Trov::NxVehicle* vehicle = car->getVehicle();
  // The rpm reads 0 when there is no vehicle or motor; the lists are still drawn, as they come
  // from the car's descriptions.
  const float rpm = vehicle != nullptr && vehicle->getMotor() != nullptr ? vehicle->getMotor()->getRpm() : 0.0f;
  drawOverlayTexts(tuning::motorOverlay(*motor, *gears, rpm, m_tuning.gearList, m_tuning.motorGearIndex));
}

// Draws nothing unless the GUI's fonts, the device, the tuning font and its style are all there.
// Both texts use the whole screen rectangle, and DT_RIGHT alone moves the second to the right
// edge.
void DevTools::drawOverlayTexts(const tuning::OverlayTexts& texts) {
  Trov::D3DXFontInterface* fonts = m_links.gui != nullptr ? m_links.gui->getFontInterface() : nullptr;
  Trov::D3DInterface* d3d = m_links.d3d;
  if (fonts == nullptr || d3d == nullptr) return;
  Trov::Font* font = fonts->getFont(GameIds::kTuningFont);
  const Trov::FontStyle* style = fonts->getFontStyle(GameIds::kTuningStyle);
  if (font == nullptr || style == nullptr) return;
  RECT left = d3d->getScreenRect();
  fonts->drawText(font, texts.left, left, DT_BOTTOM, *style);
  RECT right = d3d->getScreenRect();
  fonts->drawText(font, texts.right, right, DT_BOTTOM | DT_RIGHT, *style);
}
