// The game's keys: the tuning rules on plain values (steps, wheel, motor and
// gear lists, overlays, file names), and one race through the program entry
// with the debug switch in which a player and a developer press the keys:
// screenshots, cameras and attach points, the street edges, HUD, pause, the
// tuning modes and the live tuning with its files. The debug switches and
// the log steps on their own are the developer tools' test
// (test_game_devtools_part.cpp).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/PerfTimer.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DeviceStates.h"
#include "engine/objectkinds/StreetSplineObject.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/CarTuningFiles.h"
#include "engine/physics/NxVehicle.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPass.h"
#include "engine/scene/CameraManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/dev/TuningLogic.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- steps

TEST(TuningSteps, TheModifierKeysChooseTheColumnOfEachTable) {
  // The four numbers are the expected steps of one modifier combination: for the ordinary wheel
  // parameters, the stiffness factor, the motor and the gears.
  struct Case {
    bool shift, ctrl;
    float wheel, stiffness, motor, gear;
  };
  const Case cases[] = {
      {true, false, 0.1f, 10.0f, 1.0f, 0.1f},
      {false, false, 1.0f, 500.0f, 50.0f, 1.0f},
      {false, true, 10.0f, 10000.0f, 500.0f, 10.0f},
      {true, true, 0.1f, 10.0f, 1.0f, 0.1f},  // left Shift wins
  };
  for (const Case& c : cases) {
    const tuning::StepColumn column = tuning::stepColumn(c.shift, c.ctrl);
    SCOPED_TRACE(std::to_string(c.shift) + std::to_string(c.ctrl));
    // Index 4 is left out of the list because the stiffness factor has far larger steps of its
    // own, checked on the next line.
    for (int parameter : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_FLOAT_EQ(tuning::wheelStep(parameter, column), c.wheel);
    EXPECT_FLOAT_EQ(tuning::wheelStep(tuning::kStiffnessFactor, column), c.stiffness);
    EXPECT_FLOAT_EQ(tuning::motorStep(column), c.motor);
    EXPECT_FLOAT_EQ(tuning::gearStep(column), c.gear);
  }
}

// The change per tick is the step times the tick's length, so the rate does not depend on the tick
// rate: 500 / 60 is about 8.33 rpm a tick and 60 ticks give 500. Minus alone gives the same with
// the sign turned, 50 * 0.5 = 25 downwards.
TEST(TuningSteps, HoldingPlusForOneSecondAddsOneStepAndBothKeysCancel) {
  // Keypad plus held for a second of 60 ticks raises the maximum rpm by
  // 500 with Ctrl and by 1 with Shift.
  for (const auto& [shift, ctrl, expected] : {std::tuple{false, true, 500.0f}, std::tuple{true, false, 1.0f}}) {
    Trov::NxVehicleMotorDesc motor;
    const float before = motor.maxRpm;
    for (int tick = 0; tick < 60; ++tick) {
      const float d = tuning::tickDelta(true, false, tuning::motorStep(tuning::stepColumn(shift, ctrl)), 1.0f / 60.0f);
      tuning::changeMotorEntry(motor, 0, d);
    }
    // The tolerance grows with the step because of rounding. Near 5000 a float moves in steps of
    // about 0.0005, so adding 1/60 sixty times ends near 0.996 and not at 1.
    EXPECT_NEAR(motor.maxRpm - before, expected, expected * 0.01f);  // float sums at 5000 rpm
  }
  EXPECT_EQ(tuning::tickDelta(true, true, 50.0f, 0.5f), 0.0f);
  EXPECT_EQ(tuning::tickDelta(false, true, 50.0f, 0.5f), -25.0f);
}

// ---------------------------------------------------------------- wheel

TEST(WheelTuning, ParameterAndSelectorKeysGoRound) {
  // There are nine parameters, 0 to 8, and a step past either end comes out at the other.
  EXPECT_EQ(tuning::nextWheelParameter(0, -1), 8);  // keypad 9 from the first parameter
  EXPECT_EQ(tuning::nextWheelParameter(8, 1), 0);   // keypad 6 from the last
  EXPECT_EQ(tuning::nextWheelParameter(3, 1), 4);
  EXPECT_EQ(tuning::nextSelector(tuning::kBoth), tuning::kLongitudinal);
  EXPECT_EQ(tuning::nextSelector(tuning::kLongitudinal), tuning::kLateral);
}

// Both directions start with the extremum slip (0.3) below the asymptote slip (0.9). The speed and
// stiffness-over-speed fields keep their defaults, and the tests that change those build on the
// default values.
Trov::GroundTireData tireEntry() {
  Trov::GroundTireData entry;
  for (NxTireFunctionDesc* f : {&entry.longitudalTireForceFunction, &entry.lateralTireForceFunction}) {
    f->extremumSlip = 0.3f;
    f->extremumValue = 1.0f;
    f->asymptoteSlip = 0.9f;
    f->asymptoteValue = 0.7f;
    f->stiffnessFactor = 20.0f;
  }
  return entry;
}

// One entry is carried through the whole test, so each expected value builds on the changes before
// it. Longitudinal: 0.3 + 1.0 = 1.3 passes the asymptote slip of 0.9, which follows to 1.3.
// Lateral: 0.9 - 0.7 = 0.2 falls below the extremum slip of 0.3, which follows down to 0.2.
TEST(WheelTuning, SlipsDragEachOtherAlongOnTheChosenDirections) {
  Trov::GroundTireData entry = tireEntry();
  // Raising the extremum slip above the asymptote slip drags it along; the
  // selector chose the longitudinal function only.
  tuning::changeWheelParameter(entry, tuning::kLongitudinal, tuning::kExtremumSlip, 1.0f);
  EXPECT_FLOAT_EQ(entry.longitudalTireForceFunction.extremumSlip, 1.3f);
  EXPECT_FLOAT_EQ(entry.longitudalTireForceFunction.asymptoteSlip, 1.3f);
  EXPECT_FLOAT_EQ(entry.lateralTireForceFunction.extremumSlip, 0.3f);
  // Lowering the asymptote slip below the extremum slip drags it down.
  tuning::changeWheelParameter(entry, tuning::kLateral, tuning::kAsymptoteSlip, -0.7f);
  EXPECT_FLOAT_EQ(entry.lateralTireForceFunction.asymptoteSlip, 0.2f);
  EXPECT_FLOAT_EQ(entry.lateralTireForceFunction.extremumSlip, 0.2f);
  // Still the value of the first change: the lateral selector must leave the other direction
  // alone.
  EXPECT_FLOAT_EQ(entry.longitudalTireForceFunction.asymptoteSlip, 1.3f);
  // Both directions; the speed values of the stiffness over speed.
  tuning::changeWheelParameter(entry, tuning::kBoth, tuning::kSpeedMax, -40.0f);
  // The default of 100 lowered by 40, in both directions at once.
  EXPECT_FLOAT_EQ(entry.longHighSpeed, 60.0f);
  EXPECT_FLOAT_EQ(entry.latHighSpeed, 60.0f);
  tuning::changeWheelParameter(entry, tuning::kBoth, tuning::kStiffnessMin, 0.5f);
  EXPECT_FLOAT_EQ(entry.stiffnessLongLow, 1.5f);
  EXPECT_FLOAT_EQ(entry.stiffnessLatLow, 1.5f);
}

TEST(WheelTuning, TunedTireFunctionsStayUsableByThePhysics) {
  // Slips pushed to 0 and below would make the tyre function divide 0 by 0
  // at standstill; values and stiffness below 0 would push the car.
  Trov::GroundTireData entry = tireEntry();
  // Each parameter in turn is pushed down by a million, far below any limit, so what is left
  // afterwards are the lower limits themselves.
  for (int parameter = 0; parameter < tuning::kWheelParameterCount; ++parameter)
    tuning::changeWheelParameter(entry, tuning::kBoth, parameter, -1.0e6f);
  for (const NxTireFunctionDesc* f : {&entry.longitudalTireForceFunction, &entry.lateralTireForceFunction}) {
    EXPECT_GT(f->extremumSlip, 0.0f);
    // The order of the two slips has to survive the limits too, not just each limit on its own.
    EXPECT_GE(f->asymptoteSlip, f->extremumSlip);
    EXPECT_GE(f->extremumValue, 0.0f);
    EXPECT_GE(f->asymptoteValue, 0.0f);
    EXPECT_GE(f->stiffnessFactor, 0.0f);
    // The three slips are standstill, a value just above it and one far along the curve; a
    // division by zero would show as a result that is not finite.
    for (float slip : {0.0f, 0.0005f, 1.0f}) EXPECT_TRUE(std::isfinite(NxEvaluateTireFunction(*f, slip))) << slip;
  }
  EXPECT_GE(entry.stiffnessLongLow, 0.0f);
  EXPECT_GE(entry.stiffnessLatHigh, 0.0f);
}

// A table holds one entry per ground plus a default. Tuning works on the default entry, so the
// ground entries have to go before a change can be felt on every ground, and that loss may not
// happen before a key really changes something.
TEST(WheelTuning, TheTableKeepsItsGroundDataUntilTheFirstRealChange) {
  Trov::XMLNode node(L"WHEEL_MATERIAL_TYPE");
  node.addAttribute(new Trov::XMLAttribute(L"NAME", L"GRAS_MAT"));
  for (const wchar_t* grip : {L"0.5", L"0.6"}) {
    auto* data = new Trov::XMLNode(L"WHEEL_MATERIAL_DATA");
    data->addAttribute(new Trov::XMLAttribute(L"GRIP", grip));
    node.addChild(data);
  }
  auto* table = new Trov::CarObjekt::MaterialData(node);
  const float defaultSlip = table->getDefault().longitudalTireForceFunction.extremumSlip;
  // Tuning switched on, no key held: nothing is lost.
  tuning::tuneWheelTable(*table, 1, tuning::kBoth, tuning::kExtremumSlip, 0.0f);
  EXPECT_EQ(table->getNumEntries(), 2);
  // The grip of 0.6 belongs to the second ground entry, which shows that the entries themselves
  // are intact and not just their number.
  EXPECT_FLOAT_EQ(table->getMaterialData(1)->grip, 0.6f);
  // The first change: every ground and wheel uses the tuned default entry.
  tuning::tuneWheelTable(*table, 1, tuning::kBoth, tuning::kExtremumSlip, 0.25f);
  EXPECT_EQ(table->getNumEntries(), 0);
  // The addresses are compared, not the values: with no ground entries left, any index leads to
  // the default entry itself, so further tuning of it reaches every lookup.
  EXPECT_EQ(table->getMaterialData(1), &table->getDefault());
  EXPECT_FLOAT_EQ(table->getDefault().longitudalTireForceFunction.extremumSlip, defaultSlip + 0.25f);
  table->release();
}

// ---------------------------------------------------------------- motor, gears

Trov::NxVehicleMotorDesc demoMotor() {
  Trov::NxVehicleMotorDesc motor;
  // Three points give the motor list the indices 4 to 9 after its four plain values. The largest
  // torque is in the middle, and the tests that raise a torque count on that.
  motor.torqueCurve.insert(1000.0f, 0.24f);
  motor.torqueCurve.insert(3000.0f, 0.3f);
  motor.torqueCurve.insert(5000.0f, 0.24f);
  return motor;
}

// Indices 0 to 3 are plain motor values; after them each curve point p takes two, its rpm at 4 +
// 2p and its torque at 5 + 2p. With three points the last index is 5 + 2 * 2 = 9, so 10 must be
// refused.
TEST(CarTuning, EachMotorListIndexChangesItsValueOnly) {
  struct Case {
    int index;
    bool changes;
    std::function<float(const Trov::NxVehicleMotorDesc&)> value;
  };
  const auto curvePoint = [](std::size_t p, bool torque) {
    return [p, torque](const Trov::NxVehicleMotorDesc& m) {
      return torque ? m.torqueCurve.getTorqueAt(p) : m.torqueCurve.getRpmAt(p);
    };
  };
  const Case cases[] = {
      {0, true, [](const Trov::NxVehicleMotorDesc& m) { return m.maxRpm; }},
      {1, true, [](const Trov::NxVehicleMotorDesc& m) { return m.minRpm; }},
      {2, true, [](const Trov::NxVehicleMotorDesc& m) { return m.maxRpmToGearUp; }},
      {3, true, [](const Trov::NxVehicleMotorDesc& m) { return m.minRpmToGearDown; }},
      {4, true, curvePoint(0, false)},
      {5, true, curvePoint(0, true)},  // the first point's torque
      {9, true, curvePoint(2, true)},
      {-1, false, nullptr},
      {10, false, nullptr},  // beyond the curve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Trov::NxVehicleMotorDesc motor = demoMotor();
    // Refused indices have no value to read, so for them just the return value and the size of the
    // curve are checked.
    const float before = c.value ? c.value(motor) : 0.0f;
    EXPECT_EQ(tuning::changeMotorEntry(motor, c.index, 0.5f), c.changes);
    if (c.value) {
      EXPECT_FLOAT_EQ(c.value(motor) - before, 0.5f);
    }
    EXPECT_EQ(motor.torqueCurve.size(), 3u);
  }
  // A point's rpm never lands on another point's (the two would merge).
  Trov::NxVehicleMotorDesc motor = demoMotor();
  // 1000 + 2000 would put the first point exactly on the second at 3000. The change is refused as
  // a whole, so the point stays at 1000 and is not moved part of the way.
  EXPECT_FALSE(tuning::changeMotorEntry(motor, 4, 2000.0f));
  EXPECT_EQ(motor.torqueCurve.size(), 3u);
  EXPECT_FLOAT_EQ(motor.torqueCurve.getRpmAt(0), 1000.0f);
}

// The array counts from 0 but gears count from 1, so gear g has its ratio at index g - 1. The
// reverse ratio is negative, and its sign is what makes the car go backwards.
Trov::NxVehicleGearDesc demoGears() {
  Trov::NxVehicleGearDesc gears;
  gears.nbForwardGears = 4;
  const float ratios[] = {3.0f, 2.2f, 1.6f, 1.2f};
  for (int g = 0; g < 4; ++g) gears.forwardGearRatios[g] = ratios[g];
  gears.backwardGearRatio = -3.0f;
  return gears;
}

// In the gear list -1 is reverse, 0 is neutral and has no ratio to change, and 1 up to the gear
// count are the forward gears.
TEST(CarTuning, GearListAndGearCount) {
  Trov::NxVehicleGearDesc gears = demoGears();
  EXPECT_TRUE(tuning::changeGearEntry(gears, -1, 1.0f));
  EXPECT_FLOAT_EQ(gears.backwardGearRatio, -2.0f);
  // -2 + 5 would be +3, a reverse gear that drives forwards. The ratio is held below 0 instead,
  // and the call still counts as a change.
  EXPECT_TRUE(tuning::changeGearEntry(gears, -1, 5.0f));  // keeps its sign
  EXPECT_LT(gears.backwardGearRatio, 0.0f);
  EXPECT_FALSE(tuning::changeGearEntry(gears, 0, 1.0f));
  EXPECT_FALSE(tuning::changeGearEntry(gears, -2, 1.0f));
  EXPECT_TRUE(tuning::changeGearEntry(gears, 4, 0.5f));  // the top gear is tunable
  EXPECT_FLOAT_EQ(gears.getRatio(4), 1.7f);
  EXPECT_FALSE(tuning::changeGearEntry(gears, 5, 1.0f));
  // 3 - 10 would be -7; the ratio is held above 0.
  EXPECT_TRUE(tuning::changeGearEntry(gears, 1, -10.0f));  // never 0 or backwards
  EXPECT_GT(gears.getRatio(1), 0.0f);

  // Keypad 0 at six gears keeps six; the decimal point at one keeps one; a
  // gear that comes in drives with the ratio of the gear below it.
  gears = demoGears();
  tuning::changeForwardGearCount(gears, 1);
  EXPECT_EQ(gears.nbForwardGears, 5);
  EXPECT_FLOAT_EQ(gears.getRatio(5), 1.2f);
  // The count goes from 5 to 6 with the first call and stays there with the second.
  tuning::changeForwardGearCount(gears, 1);
  tuning::changeForwardGearCount(gears, 1);
  EXPECT_EQ(gears.nbForwardGears, tuning::kMaxTunedForwardGears);
  // Eight steps down are more than the five needed to reach one gear, so the last three test the
  // lower limit. Gears are taken off at the top, which is why gear 1 still has its 3.0 afterwards.
  for (int i = 0; i < 8; ++i) tuning::changeForwardGearCount(gears, -1);
  EXPECT_EQ(gears.nbForwardGears, 1);
  EXPECT_FLOAT_EQ(gears.getRatio(1), 3.0f);
}

// Changing a description does nothing to a motor or gearbox already built from it; applyDesc
// carries the new values over and must keep the running state, such as the current rpm, wherever
// that still fits.
TEST(CarTuning, TheRunningVehicleTakesTheTunedDescriptions) {
  Trov::NxVehicleMotorDesc desc = demoMotor();
  Trov::NxVehicleMotor motor(desc);
  motor.setRpm(2000.0f);
  tuning::changeMotorEntry(desc, 2, 500.0f);
  // 0.3 + 1.0 = 1.3. The largest torque is derived from the curve, so applyDesc has to work it out
  // again and not keep the old 0.3.
  tuning::changeMotorEntry(desc, 7, 1.0f);  // the second point's torque becomes the largest
  motor.applyDesc(desc);
  EXPECT_FLOAT_EQ(motor.getMaxRpmToGearUp(), desc.maxRpmToGearUp);
  EXPECT_FLOAT_EQ(motor.getMaxTorque(), 1.3f);
  EXPECT_FLOAT_EQ(motor.getRpm(), 2000.0f);

  Trov::NxVehicleGearDesc gearDesc = demoGears();
  Trov::NxVehicleGears gears(gearDesc);
  gears.setGear(4);
  tuning::changeGearEntry(gearDesc, 2, 1.0f);
  tuning::changeForwardGearCount(gearDesc, -1);
  gears.applyDesc(gearDesc);
  EXPECT_EQ(gears.getNbForwardGears(), 3);
  // Gear 4 no longer exists among three gears, so the vehicle drops to the highest one left, with
  // its ratio of 1.6. Keeping 4 would point past the gears in use.
  EXPECT_EQ(gears.getGear(), 3);  // the gear it drove in is gone
  EXPECT_FLOAT_EQ(gears.getCurrentRatio(), 1.6f);
  gears.setGear(2);
  // The second gear's 2.2 raised by 1.0.
  EXPECT_FLOAT_EQ(gears.getCurrentRatio(), 3.2f);
}

// ---------------------------------------------------------------- overlays, names

TEST(TuningOverlays, TheMarkerFollowsTheIndexOfTheCurrentList) {
  const Trov::NxVehicleMotorDesc motor = demoMotor();
  const Trov::NxVehicleGearDesc gears = demoGears();
  const std::wstring marker = tuning::kMarker;
  struct Case {
    bool gearList;
    int index;
    std::wstring markedLine;  // the text between the markers
    bool left;
  };
  const Case cases[] = {
      {false, 5, L" Torque: 0.24", true},  // the first point's torque
      {false, 4, L" RPM: 1000", true},           {false, 3, L" MaxRPM GearDown: 1500", true},
      {true, -1, L" GEAR: -1 RATIO: -3", false}, {true, 4, L" GEAR: 4 RATIO: 1.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const tuning::OverlayTexts texts = tuning::motorOverlay(motor, gears, 1234.0f, c.gearList, c.index);
    const std::wstring& marked = c.left ? texts.left : texts.right;
    const std::wstring& other = c.left ? texts.right : texts.left;
    EXPECT_NE(marked.find(marker + c.markedLine + marker + L"\n"), std::wstring::npos);
    // First and last marker are exactly one marked line apart, so the text holds this one pair and
    // no second line is marked.
    EXPECT_EQ(marked.find(marker), marked.rfind(marker) - marker.size() - c.markedLine.size());
    EXPECT_EQ(other.find(marker), std::wstring::npos);
    // rfind with a start position of 0 can match just at the beginning, so this asks whether the
    // text starts with the line.
    EXPECT_EQ(texts.left.rfind(L"MOTOR RPM: 1234\n", 0), 0u);
  }
  // Nothing is marked for an index that names no entry.
  const tuning::OverlayTexts none = tuning::motorOverlay(motor, gears, 0.0f, false, 12);
  EXPECT_EQ(none.left.find(marker), std::wstring::npos);
}

TEST(TuningOverlays, TheWheelOverlayShowsBothDirectionsMarkedByTheSelector) {
  const Trov::GroundTireData entry = tireEntry();
  tuning::WheelOverlayInput input;
  input.wheelNumber = 1;
  input.tableName = L"GRAS_MAT";
  input.entry = &entry;
  input.wheelParameter = tuning::kAsymptoteSlip;
  // Just the third wheel has slips. The other three show as "Nix" in the line of current slips.
  input.wheels[2] = {true, 0.125f, -0.5f};
  // The recorded minimum starts at 0, so a longitudinal slip of 0.125 leaves it at 0.000 while the
  // lateral -0.5 lowers it. That is why the two MIN lines expected below differ.
  input.slips.record(2, 0.125f, -0.5f);
  const std::wstring marked = std::wstring(tuning::kMarker) + L"asymptoteSlip: 0.9" + tuning::kMarker;
  for (int selector : {tuning::kLongitudinal, tuning::kLateral, tuning::kBoth}) {
    input.selector = selector;
    const tuning::OverlayTexts texts = tuning::wheelOverlay(input);
    // The left text is the longitudinal side and the right one the lateral side. Each is marked
    // unless the selector names the other direction, so kBoth marks both.
    EXPECT_EQ(texts.left.find(marked) != std::wstring::npos, selector != tuning::kLateral) << selector;
    EXPECT_EQ(texts.right.find(marked) != std::wstring::npos, selector != tuning::kLongitudinal) << selector;
    EXPECT_EQ(texts.left.rfind(L"Wheel Nr: 2 Name: GRAS_MAT\nLONGITUDAL:\nMIN Slip:  0.000 0.000 0.000 0.000 r", 0),
              0u);
    EXPECT_NE(texts.left.find(L"\nAKT Slip:  Nix Nix 0.125 Nix\n"), std::wstring::npos);
    EXPECT_NE(texts.right.find(L"\nLATERAL:\nMIN Slip:  0.000 0.000 -0.500 0.000 r\nAKT Slip:  Nix Nix -0.500 Nix\n"),
              std::wstring::npos);
    EXPECT_NE(texts.left.find(L"stiffness: 20 stiffness(speed):20"), std::wstring::npos);
  }
  // Without an entry there is nothing to show, and the overlay stays empty instead of reading
  // through the null pointer.
  input.entry = nullptr;
  EXPECT_TRUE(tuning::wheelOverlay(input).left.empty());
}

// File names are built from car and table names, which come from data. A separator of either kind,
// a drive colon, a dot name, an empty name or a control character is refused, while spaces and
// umlauts stay allowed.
TEST(TuningFiles, NamesStayInTheWorkingFolder) {
  EXPECT_EQ(tuning::screenshotFileName(0), L"Screenshot_0.png");
  EXPECT_EQ(tuning::screenshotFileName(17), L"Screenshot_17.png");
  for (const wchar_t* plain : {L"CAR_0_GRAS_MAT.wdata", L"CAR_0_MOTOR.mdata", L"Auto mit Ümlaut.gdata"})
    EXPECT_TRUE(tuning::isPlainFileName(plain)) << std::string(plain, plain + std::wcslen(plain));
  for (const wchar_t* unsafe : {L"", L".", L"..", L"..\\config.cfg", L"CAR_0_../x.wdata", L"C:x", L"a\nb"})
    EXPECT_FALSE(tuning::isPlainFileName(unsafe)) << std::string(unsafe, unsafe + std::wcslen(unsafe));
}

// ---------------------------------------------------------------- in a race

// A scripted player: one step per tick until the step says it is done.
class KeyPlayer : public sigslot::has_slots<> {
 public:
  // Connecting to the update signal is all that drives the script, so the player has to exist
  // before the game starts and outlive its run.
  explicit KeyPlayer(Trov::TrovEngine& engine) : m_engine(engine) {
    engine.updateSignal.connect(this, &KeyPlayer::onUpdate);
  }

  bool timedOut = false;
  // Failed checks are collected here and reported by the test once the game has ended, so one
  // failure does not stop the script halfway through its keys.
  std::vector<std::string> failures;
  std::wstring carName;
  std::wstring tableName;
  float slipBefore = 0.0f;
  float slipAfter = 0.0f;

 private:
  // Several objects can have "CAR_" in their name; the player's car is the one with a vehicle and
  // race data marked as the player's. The result is null until the race is loaded, which the
  // script's first step waits for.
  Trov::CarObjekt* playerCar() const {
    std::vector<Trov::BaseObjekt*> objects;
    m_engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
    for (Trov::BaseObjekt* object : objects) {
      auto* car = dynamic_cast<Trov::CarObjekt*>(object);
      if (car != nullptr && car->getVehicle() != nullptr && car->getRennwagenData() != nullptr &&
          car->getRennwagenData()->isPlayer)
        return car;
    }
    return nullptr;
  }
  MyGlobals* settings() const { return dynamic_cast<MyGlobals*>(m_engine.getUserGlobals()); }
  void check(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
  // Presses a key in this tick; it goes up in the next.
  void tap(BYTE key) {
    dinput8::scriptedInput().keyDown(key);
    m_up.push_back(key);
  }

  // Runs once per engine update. The order matters: the time limit comes first so that it holds
  // during waits too, then tapped keys go up, then the wait is counted down, and only then does
  // the next step run.
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_first = now;
    // The unsigned difference stays right even if the tick counter wraps round to 0 during the
    // run.
    if (now - m_first > m_limitMs) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    // Released before the wait is looked at, so a tap lasts one tick even when the step after it
    // is many ticks away.
    for (BYTE key : m_up) dinput8::scriptedInput().keyUp(key);
    m_up.clear();
    if (m_wait > 0) {
      --m_wait;
      return;
    }
    // Set before the switch so that a step can ask for a longer wait by writing its own value.
    // With 1, a step runs every second tick.
    m_wait = 1;  // the handler sees a press in the next tick
    Trov::PerfTimer& clock = m_engine.getPerfTimer();
    // The step number is already raised when a case runs, so a case repeats itself by setting it
    // back, as case 0 does until car and camera are there.
    switch (m_step++) {
      case 0:  // the race is there
        if (playerCar() == nullptr || m_engine.getCameraManager()->getActiveCamera() == nullptr) m_step = 0;
        break;
      case 1:
        tap(DIK_F7);
        break;
      case 2:
        tap(DIK_F7);
        break;
      case 3: {  // F4: the chase camera follows the car's next attach point
        Trov::Camera* camera = m_engine.getCameraManager()->getActiveCamera();
        m_oldAttach = camera->getAttachPoint();
        tap(DIK_F4);
        break;
      }
      case 4: {
        const Trov::AttachPoint* now = m_engine.getCameraManager()->getActiveCamera()->getAttachPoint();
        check(now != nullptr && now != m_oldAttach, "F4 steps the camera's attach point");
        tap(DIK_F8);
        break;
      }
      case 5: {  // F8 shows the street edges along the street, F8 again hides them
        auto* edges = dynamic_cast<Trov::StreetSplineObject*>(m_engine.getObjektManager()->find(L"StreckenSpline"));
        check(edges != nullptr && edges->getSceneGraphNode() != nullptr && edges->getSpline() != nullptr,
              "F8 shows the street edges");
        tap(DIK_F8);
        break;
      }
      case 6: {
        // The object itself stays in the manager when hidden; what goes is its scene graph node.
        const Trov::BaseObjekt* edges = m_engine.getObjektManager()->find(L"StreckenSpline");
        check(edges != nullptr && edges->getSceneGraphNode() == nullptr, "F8 again hides the street edges");
        m_oldCamera = m_engine.getCameraManager()->getActiveCamera();
        tap(DIK_F3);
        break;
      }
      case 7:
        check(m_engine.getCameraManager()->getActiveCamera() != m_oldCamera, "F3 changes the camera");
        check(m_oldCamera->getAttachPoint() == nullptr, "the camera left behind lets go of its attach point");
        tap(DIK_F5);
        break;
      case 8:
        check(!Trov::g_renderOverlayPasses, "F5 hides the HUD");
        tap(DIK_F5);
        break;
      case 9:
        check(Trov::g_renderOverlayPasses, "F5 shows the HUD again");
        tap(DIK_PAUSE);
        break;
      case 10:
        check(clock.isPauseSlotSet(GameIds::kPauseKeySlot), "Pause holds the game");
        tap(DIK_PAUSE);
        break;
      case 11:
        check(!clock.isPauseSlotSet(GameIds::kPauseKeySlot), "Pause lets the game go on");
        // Shift is held with keyDown and not tapped, because it has to stay down for both F12 and
        // F11. It goes up again in case 13.
        dinput8::scriptedInput().keyDown(DIK_LSHIFT);
        tap(DIK_F12);
        break;
      case 12:
        check(settings()->getChangeCarParams(), "Shift+F12 switches the car tuning on");
        tap(DIK_F11);
        break;
      case 13:
        check(settings()->getChangeWheelParams() && !settings()->getChangeCarParams(),
              "Shift+F11 with the car tuning on switches to the wheel tuning");
        // Shift must be up before keypad plus is pressed, or the tuning would use its smallest
        // steps.
        dinput8::scriptedInput().keyUp(DIK_LSHIFT);
        break;
      case 14: {  // wheel tuning: keypad plus held for a while
        Trov::CarObjekt* car = playerCar();
        Trov::CarObjekt::MaterialData* table = car->getWheelMaterialTable(0);
        check(table != nullptr, "the player's car has a wheel table");
        if (table == nullptr) break;
        carName = car->getName();
        tableName = table->getName();
        slipBefore = table->getMaterialData(0)->longitudalTireForceFunction.extremumSlip;
        dinput8::scriptedInput().keyDown(DIK_ADD);
        // Holds plus over ten idle ticks, as the change of each tick is small; case 15 then reads
        // the slip again.
        m_wait = 10;
        break;
      }
      case 15: {
        dinput8::scriptedInput().keyUp(DIK_ADD);
        Trov::CarObjekt::MaterialData* table = playerCar()->getWheelMaterialTable(0);
        slipAfter = table->getMaterialData(0)->longitudalTireForceFunction.extremumSlip;
        // Shift goes down once more for the next three steps: S saves while the wheel tuning is
        // on, F12 changes to the car tuning, and S saves again. The test then looks for the wheel
        // file and for the motor and gear files.
        dinput8::scriptedInput().keyDown(DIK_LSHIFT);
        break;
      }
      case 16:
        tap(DIK_S);
        break;
      case 17:
        tap(DIK_F12);
        break;
      case 18:
        tap(DIK_S);
        break;
      case 19:
        dinput8::scriptedInput().keyUp(DIK_LSHIFT);
        m_engine.quit(0);
        break;
      default:
        break;
    }
  }

  Trov::TrovEngine& m_engine;
  int m_ticks = 0;
  int m_step = 0;
  int m_wait = 0;
  DWORD m_first = 0;
  const DWORD m_limitMs = testsupport::scriptLimitMs();  // only a hang reaches it (HangLimit.h)
  std::vector<BYTE> m_up;
  Trov::Camera* m_oldCamera = nullptr;
  const Trov::AttachPoint* m_oldAttach = nullptr;
};

// Compares the eight bytes of the PNG signature at the very start. None of them is 0, so the
// literal is taken whole.
bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

TEST(GameKeys, APlayerAndADeveloperUseTheKeysDuringARace) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  // A fatal assertion inside copyDemoData leaves only that function, so the test has to stop here
  // itself.
  if (HasFatalFailure()) return;
  // A picture of an earlier run is never written over.
  dir.write("Screenshot_0.png", "an older picture");
  const fs::path before = fs::current_path();
  // Screenshots and tuning files are written to the working folder, so the run takes place in the
  // temporary one; the old folder is set again after the run.
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  // The scripted keyboard is shared by the whole process, and keys left down by an earlier test
  // would take part in this one.
  dinput8::scriptedInput().reset();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  KeyPlayer player(engine);
  const bool ran = testsupport::runScriptedGame(player, "-SHOW_VIDEO 0 -DEBUG 1", "key player");
  unsetenv("TOLVO_START_RACE");
  fs::current_path(before);

  // Checked first and fatally: after a timeout the later steps never ran, and the missing files
  // below would just hide the real reason.
  ASSERT_FALSE(player.timedOut);
  EXPECT_TRUE(ran);
  for (const std::string& failure : player.failures) ADD_FAILURE() << failure;

  // Two presses, two new pictures, the older one as it was.
  EXPECT_EQ(dir.read("Screenshot_0.png"), "an older picture");
  // Number 0 is taken by the older picture, so the two presses of F7 get 1 and 2, and no third
  // file may appear.
  EXPECT_TRUE(isPng(dir.read("Screenshot_1.png")));
  EXPECT_TRUE(isPng(dir.read("Screenshot_2.png")));
  EXPECT_FALSE(dir.exists("Screenshot_3.png"));

  EXPECT_GT(player.slipAfter, player.slipBefore);
  ASSERT_FALSE(player.carName.empty());
  // Copies character by character, which is enough for names in plain ASCII.
  const std::string car(player.carName.begin(), player.carName.end());
  const std::string table(player.tableName.begin(), player.tableName.end());
  Trov::XMLNode wheel, motor, gears;
  ASSERT_TRUE(Trov::loadTuningFile((dir.path() / (car + "_" + table + ".wdata")).wstring(), wheel));
  EXPECT_EQ(wheel.getName(), L"WHEEL_MATERIAL_TYPE");
  ASSERT_NE(wheel.getChild(L"DEFAULT"), nullptr);
  ASSERT_TRUE(Trov::loadTuningFile((dir.path() / (car + "_MOTOR.mdata")).wstring(), motor));
  // The files are read back with the engine's own readers, so the test covers what they hold and
  // not just that they exist.
  EXPECT_NE(Trov::readMotorTuning(motor), nullptr);
  ASSERT_TRUE(Trov::loadTuningFile((dir.path() / (car + "_GEARS.gdata")).wstring(), gears));
  EXPECT_NE(Trov::readGearTuning(gears), nullptr);
}

}  // namespace
