// TuningLogic: the rules of the developer keys and of the live car tuning,
// without the game, so that they can be checked on plain values.
//
// The developer tools (DevTools.h) keep one TuningState for the whole run
// and ask these functions what a key or a held keypad key does to a wheel's
// tyre data, to the motor and to the gearbox, what the overlays say and what
// a screenshot is called. Plain functions on the caller's
// values; no globals, any thread.
//
// The tuned values stay usable by the physics: slips stay above 0 (the tyre
// function divides by them), tyre values, stiffness and stiffness factors do
// not go below 0, gear ratios keep their sign and stay away from 0, and the
// rpm of a torque-curve point does not move onto another point's rpm (that
// would merge the two points).
#pragma once

#include <cstdint>
#include <string>

#include <cmath>
#include "engine/physics/GroundTireData.h"
#include "engine/physics/NxVehicleDesc.h"

namespace tuning {

// ---- Modifier keys and steps ------------------------------------------------

// The column of the step tables: left Shift the fine one; else left Ctrl the
// coarse one; else the normal one.
enum class StepColumn { kFine, kNormal, kCoarse };
StepColumn stepColumn(bool leftShift, bool leftCtrl);

// Steps per second of held keypad plus or minus.
float wheelStep(int parameter, StepColumn column);  // 4 (stiffness) has its own
float motorStep(StepColumn column);
float gearStep(StepColumn column);

// The change of one tick: +step while plus is held, -step while minus is
// held (both: none), times the real step in seconds.
float tickDelta(bool plusHeld, bool minusHeld, float stepPerSecond, float realDt);

// ---- Wheel tuning -------------------------------------------------------------

// The nine wheel parameters: the five members of the tyre function, then
// the stiffness over speed of the same direction.
enum WheelParameter : int {
  kExtremumSlip = 0,
  kExtremumValue = 1,
  kAsymptoteSlip = 2,
  kAsymptoteValue = 3,
  kStiffnessFactor = 4,
  kSpeedMin = 5,
  kSpeedMax = 6,
  kStiffnessMin = 7,
  kStiffnessMax = 8,
  kWheelParameterCount = 9
};
// Which tyre functions a change acts on.
enum TireSelector : int { kLongitudinal = 0, kLateral = 1, kBoth = 2, kSelectorCount = 3 };

// The smallest slip a tuned tyre function keeps.
constexpr float kMinSlip = 0.001f;

// The parameter's value in one direction (0 longitudinal, 1 lateral).
float wheelParameter(const Trov::GroundTireData& entry, int direction, int parameter);
// Adds d to the parameter of every direction the selector chooses. Raising
// the extremum slip above the asymptote slip drags the asymptote slip
// along; lowering the asymptote slip below the extremum slip drags the
// extremum slip down. d = 0 changes nothing.
void changeWheelParameter(Trov::GroundTireData& entry, int selector, int parameter, float d);
// One tick of wheel tuning on the car's table of the wheel: with d = 0
// nothing happens (the table keeps its data per ground); otherwise its
// entries are dropped for good, so that every ground uses the table's
// "DEFAULT" entry, and that entry takes the change.
// (Table: a car's wheel table, Trov::CarObjekt::MaterialData.)
template <typename Table>
void tuneWheelTable(Table& table, int wheel, int selector, int parameter, float d) {
  if (d == 0.0f || !std::isfinite(d)) return;
  table.clear();
  changeWheelParameter(*table.getMaterialData(wheel), selector, parameter, d);
}

// ---- Motor and gear tuning ------------------------------------------------------

// Motor list: 0 the maximum rpm, 1 the minimum rpm, 2 the rpm of shifting
// up, 3 the rpm below which it shifts down; from 4 on two entries per point
// of the torque curve (4 + 2p its rpm, 5 + 2p its torque). False (nothing
// changed) for other indices.
bool changeMotorEntry(Trov::NxVehicleMotorDesc& motor, int index, float d);
// Gear list: -1 the backward ratio, g from 1 to the number of forward gears
// the ratio of forward gear g; false (nothing changed) for other indices.
bool changeGearEntry(Trov::NxVehicleGearDesc& gears, int index, float d);
// The gear list's value of g (0 for 0 and for gears the box does not have).
float gearEntry(const Trov::NxVehicleGearDesc& gears, int index);
// The forward gear count changes by step, kept within 1 .. 6; a gear that
// comes in without a usable ratio takes the ratio of the gear below it.
void changeForwardGearCount(Trov::NxVehicleGearDesc& gears, int step);
constexpr int kMaxTunedForwardGears = 6;

// ---- State of the run -------------------------------------------------------------

// The recorded slips of the four wheels: longitudinal minimum and maximum,
// lateral minimum and maximum.
struct SlipExtremes {
  float value[4][4] = {};
  void clear() { *this = SlipExtremes(); }
  // Widens the wheel's extremes by a slip measured now.
  void record(int wheel, float longitudinalSlip, float lateralSlip);
};

struct TuningState {
  int wheelParameter = kExtremumSlip;
  int selector = kBoth;
  int wheelNumber = 0;
  SlipExtremes slips;
  bool gearList = false;  // false: the motor list
  int motorGearIndex = 0;
  std::uint32_t screenshotCounter = 0;
};

// Keypad 6 and 9 step the wheel parameter forwards and backwards (wrapping),
// keypad 3 steps the selector.
int nextWheelParameter(int parameter, int direction);
int nextSelector(int selector);

// ---- Overlays ---------------------------------------------------------------------------

// What the wheel overlay shows of one wheel now.
struct WheelReading {
  bool contact = false;
  float longitudinalSlip = 0.0f;
  float lateralSlip = 0.0f;
};
struct WheelOverlayInput {
  int wheelNumber = 0;
  std::wstring tableName;
  const Trov::GroundTireData* entry = nullptr;
  WheelReading wheels[4];
  SlipExtremes slips;
  int wheelParameter = 0;
  int selector = kBoth;
  float speed = 0.0f;  // the car's absolute speed
};
struct OverlayTexts {
  std::wstring left;
  std::wstring right;
};
// The marker of a marked line.
inline constexpr const wchar_t* kMarker = L" +++++ ";
OverlayTexts wheelOverlay(const WheelOverlayInput& input);
// The motor overlay: the motor's rpm, its list and the gear list, marked at
// the index of the current list.
OverlayTexts motorOverlay(const Trov::NxVehicleMotorDesc& motor, const Trov::NxVehicleGearDesc& gears, float rpm,
                          bool gearList, int index);

// ---- Screenshots --------------------------------------------------------------------------

// "Screenshot_<n>.png".
std::wstring screenshotFileName(std::uint32_t number);

// Whether a file name (made of a car's and a table's names from the data)
// names a file in the working folder itself: not empty, no folder
// separators, drive colon or control characters, not "." or "..".
bool isPlainFileName(const std::wstring& name);

}  // namespace tuning
