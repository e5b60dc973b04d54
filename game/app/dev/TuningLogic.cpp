/*
 * Turns key choices and held time into changes of tyre, motor and gear values, and turns those
 * values into overlay text. A step column gives a rate per second, tickDelta makes it the change
 * of one tick, and the change functions add it to the caller's data while keeping it within
 * limits. Parameter and list indices are the shared language: the same number picks the step, the
 * value changed and the line marked in the overlay, so a new entry must be added in each of these
 * places. Functions that can refuse an index return false and leave the data as it was.
 */
#include "game/app/dev/TuningLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

namespace tuning {

namespace {

// The smallest size of a tuned gear ratio.
constexpr float kTuningMinRatio = 0.01f;

// The normal value is returned after the switch, so a column outside the enum also gets it.
float columnValue(StepColumn column, float fine, float normal, float coarse) {
  switch (column) {
    case StepColumn::kFine:
      return fine;
    case StepColumn::kCoarse:
      return coarse;
    case StepColumn::kNormal:
      break;
  }
  return normal;
}

// Only direction 1 means lateral; any other number gives the longitudinal function. The const
// overload lets the overlay read through the same choice.
NxTireFunctionDesc& tireFunction(Trov::GroundTireData& entry, int direction) {
  return direction == 1 ? entry.lateralTireForceFunction : entry.longitudalTireForceFunction;
}
const NxTireFunctionDesc& tireFunction(const Trov::GroundTireData& entry, int direction) {
  return direction == 1 ? entry.lateralTireForceFunction : entry.longitudalTireForceFunction;
}

// The stiffness-over-speed value of a direction: 5 speed minimum, 6 speed
// maximum, 7 stiffness factor minimum, 8 stiffness factor maximum.
template <typename Entry>
auto& speedValue(Entry& entry, int direction, int parameter) {
  // Entry may be const or not, and the returned reference follows it: changeDirection writes
  // through it, wheelParameter only reads. The default case stands for parameter 8, so callers
  // must pass 5 to 8 only.
  const bool lateral = direction == 1;
  switch (parameter) {
    case kSpeedMin:
      return lateral ? entry.latLowSpeed : entry.longLowSpeed;
    case kSpeedMax:
      return lateral ? entry.latHighSpeed : entry.longHighSpeed;
    case kStiffnessMin:
      return lateral ? entry.stiffnessLatLow : entry.stiffnessLongLow;
    default:
      return lateral ? entry.stiffnessLatHigh : entry.stiffnessLongHigh;
  }
}

void changeDirection(Trov::GroundTireData& entry, int direction, int parameter, float d) {
  NxTireFunctionDesc& f = tireFunction(entry, direction);
  switch (parameter) {
    case kExtremumSlip:
      // The extremum slip is limited first, then the asymptote slip is lifted to it if needed.
      // From slips 1.0 and 1.2, a change of +0.5 gives 1.5 and 1.5; a change of +0.1 gives 1.1 and
      // leaves 1.2 alone.
      f.extremumSlip = std::max(f.extremumSlip + d, kMinSlip);
      f.asymptoteSlip = std::max(f.asymptoteSlip, f.extremumSlip);
      break;
    case kExtremumValue:
      f.extremumValue = std::max(f.extremumValue + d, 0.0f);
      break;
    case kAsymptoteSlip:
      // The mirror case: from slips 1.0 and 1.2, a change of -0.5 lowers the asymptote slip to 0.7
      // and pulls the extremum slip down to 0.7 with it.
      f.asymptoteSlip = std::max(f.asymptoteSlip + d, kMinSlip);
      f.extremumSlip = std::min(f.extremumSlip, f.asymptoteSlip);
      break;
    case kAsymptoteValue:
      f.asymptoteValue = std::max(f.asymptoteValue + d, 0.0f);
      break;
    case kStiffnessFactor:
      f.stiffnessFactor = std::max(f.stiffnessFactor + d, 0.0f);
      break;
    case kSpeedMin:
    case kSpeedMax:
      speedValue(entry, direction, parameter) += d;
      break;
    case kStiffnessMin:
    case kStiffnessMax: {
      float& value = speedValue(entry, direction, parameter);
      value = std::max(value + d, 0.0f);
      break;
    }
    default:
      break;
  }
}

// A ratio moved by d that keeps its sign and stays away from 0.
float tunedRatio(float ratio, float d) {
  const float moved = ratio + d;
  // The limit lies on the ratio's own side of 0. A backward ratio of -3 moved by +5 would be 2 and
  // becomes -0.01; a forward ratio of 0.5 moved by -1 becomes 0.01. A ratio of exactly 0 counts as
  // positive.
  if (ratio < 0.0f) return std::min(moved, -kTuningMinRatio);
  return std::max(moved, kTuningMinRatio);
}

std::wstring slipText(float value) {
  wchar_t buffer[32];
  // std::swprintf takes the buffer's size in wide characters, not bytes, which is what std::size
  // gives.
  std::swprintf(buffer, std::size(buffer), L"%.03f", static_cast<double>(value));
  return buffer;
}

// One row of the four wheels, each value after a blank.
template <typename ValueOf>
std::wstring wheelRow(ValueOf valueOf) {
  std::wstring row;
  for (int wheel = 0; wheel < 4; ++wheel) row += L" " + valueOf(wheel);
  return row;
}

// The block of one direction: the slip rows and the nine parameter lines.
void directionBlock(std::wostringstream& out, const WheelOverlayInput& input, int direction) {
  // The first column of the direction's pair in SlipExtremes: 0 and 1 hold the longitudinal
  // minimum and maximum, 2 and 3 the lateral ones. It must match the order in which record writes.
  const int minColumn = direction == 1 ? 2 : 0;
  const SlipExtremes& slips = input.slips;
  out << (direction == 1 ? L"\nLATERAL:\nMIN Slip: " : L"\nLONGITUDAL:\nMIN Slip: ")
      << wheelRow([&](int w) { return slipText(slips.value[w][minColumn]); }) << L" r" << L"\nAKT Slip: "
      << wheelRow([&](int w) {
           const WheelReading& reading = input.wheels[w];
           // Spelled out as std::wstring because both returns of the lambda must have the same
           // type.
           if (!reading.contact) return std::wstring(L"Nix");
           return slipText(direction == 1 ? reading.lateralSlip : reading.longitudinalSlip);
         })
      << L"\nMAX Slip: " << wheelRow([&](int w) { return slipText(slips.value[w][minColumn + 1]); }) << L" r" << L"\n";
  // Indexed by WheelParameter, so the labels must stay in the order of that enum.
  static const wchar_t* const kLabels[kWheelParameterCount] = {
      L"extremumSlip: ", L"extremumValue: ", L"asymptoteSlip: ",       L"asymptoteValue: ",     L"stiffness: ",
      L"Speed Min: ",    L"Speed Max: ",     L"Stiffnes Faktor Min: ", L"Stiffnes Faktor Max: "};
  // With kBoth neither comparison excludes its direction, so the parameter is marked in both
  // blocks.
  const bool marked = direction == 1 ? input.selector != kLongitudinal : input.selector != kLateral;
  const Trov::GroundTireData& entry = *input.entry;
  for (int parameter = 0; parameter < kWheelParameterCount; ++parameter) {
    const wchar_t* marker = marked && parameter == input.wheelParameter ? kMarker : L"";
    out << marker << kLabels[parameter] << wheelParameter(entry, direction, parameter);
    if (parameter == kStiffnessFactor) {
      // The tuned stiffness times the factor for the current speed, shown beside the plain value.
      out << L" stiffness(speed):"
          << tireFunction(entry, direction).stiffnessFactor * entry.getStiffness(direction, input.speed);
    }
    out << marker << L"\n";
  }
}

}  // namespace

StepColumn stepColumn(bool leftShift, bool leftCtrl) {
  if (leftShift) return StepColumn::kFine;
  if (leftCtrl) return StepColumn::kCoarse;
  return StepColumn::kNormal;
}

float wheelStep(int parameter, StepColumn column) {
  // At the normal step, one second of held plus adds 500 to the stiffness but 1 to any other
  // parameter.
  if (parameter == kStiffnessFactor) return columnValue(column, 10.0f, 500.0f, 10000.0f);
  return columnValue(column, 0.1f, 1.0f, 10.0f);
}

float motorStep(StepColumn column) { return columnValue(column, 1.0f, 50.0f, 500.0f); }

float gearStep(StepColumn column) { return columnValue(column, 0.1f, 1.0f, 10.0f); }

// Scaling by real time keeps the speed of tuning independent of the tick rate: two ticks of 0.01 s
// change as much as one of 0.02 s.
float tickDelta(bool plusHeld, bool minusHeld, float stepPerSecond, float realDt) {
  float d = 0.0f;
  if (plusHeld) d += stepPerSecond * realDt;
  if (minusHeld) d -= stepPerSecond * realDt;
  return d;
}

float wheelParameter(const Trov::GroundTireData& entry, int direction, int parameter) {
  const NxTireFunctionDesc& f = tireFunction(entry, direction);
  switch (parameter) {
    case kExtremumSlip:
      return f.extremumSlip;
    case kExtremumValue:
      return f.extremumValue;
    case kAsymptoteSlip:
      return f.asymptoteSlip;
    case kAsymptoteValue:
      return f.asymptoteValue;
    case kStiffnessFactor:
      return f.stiffnessFactor;
    case kSpeedMin:
    case kSpeedMax:
    case kStiffnessMin:
    case kStiffnessMax:
      return speedValue(entry, direction, parameter);
    // Unknown parameters are caught here and read as 0; speedValue would take them for the
    // stiffness maximum.
    default:
      return 0.0f;
  }
}

void changeWheelParameter(Trov::GroundTireData& entry, int selector, int parameter, float d) {
  // A NaN has to be stopped here: std::max returns its first argument when the comparison fails,
  // so the limits in changeDirection would let it through.
  if (d == 0.0f || !std::isfinite(d)) return;
  // Each test excludes the opposite selector, so kBoth passes the two of them and changes both
  // directions.
  if (selector != kLateral) changeDirection(entry, 0, parameter, d);
  if (selector != kLongitudinal) changeDirection(entry, 1, parameter, d);
}

bool changeMotorEntry(Trov::NxVehicleMotorDesc& motor, int index, float d) {
  switch (index) {
    case 0:
      motor.maxRpm += d;
      return true;
    case 1:
      motor.minRpm += d;
      return true;
    case 2:
      motor.maxRpmToGearUp += d;
      return true;
    case 3:
      motor.minRpmToGearDown += d;
      return true;
    default:
      break;
  }
  // Negative indices end here, before the index is turned into an unsigned point number.
  if (index < 4) return false;
  // Two entries belong to each point: index 6 gives (6 - 4) / 2 = 1 with remainder 0, the rpm of
  // point 1, and index 7 gives the same point with remainder 1, its torque.
  const std::size_t point = static_cast<std::size_t>((index - 4) / 2);
  Trov::TorqueCurve& curve = motor.torqueCurve;
  if (point >= curve.size()) return false;
  if ((index - 4) % 2 == 1) {
    curve.setTorqueAt(point, curve.getTorqueAt(point) + d);
    return true;
  }
  // The rpm is the point's key: the curve is built again with the point
  // moved, unless it would land on another point.
  const float rpm = curve.getRpmAt(point) + d;
  if (!std::isfinite(rpm) || d == 0.0f) return false;
  std::size_t i = 0;
  // Only an exact match is refused. With points at 1000 and 2000 rpm, moving the first by +1000
  // returns false and leaves the curve alone, while +1001 is accepted.
  for (const auto& other : curve.points()) {
    if (i++ != point && other.first == rpm) return false;
  }
  // The new curve is filled completely before it replaces the old one, whose points are read
  // during the loop.
  Trov::TorqueCurve moved;
  i = 0;
  for (const auto& other : curve.points()) moved.insert(i++ == point ? rpm : other.first, other.second);
  motor.torqueCurve = moved;
  return true;
}

bool changeGearEntry(Trov::NxVehicleGearDesc& gears, int index, float d) {
  if (index == -1) {
    gears.backwardGearRatio = tunedRatio(gears.backwardGearRatio, d);
    return true;
  }
  // The stored count is limited to the array's size before it is used as a bound. Gear 0 has no
  // ratio to tune and is refused; forward gear 1 lies in element 0.
  const int count = std::clamp(gears.nbForwardGears, 0, Trov::NxVehicleGearDesc::kMaxForwardGears);
  if (index < 1 || index > count) return false;
  gears.forwardGearRatios[index - 1] = tunedRatio(gears.forwardGearRatios[index - 1], d);
  return true;
}

float gearEntry(const Trov::NxVehicleGearDesc& gears, int index) {
  if (index == -1) return gears.backwardGearRatio;
  return gears.getRatio(index);
}

void changeForwardGearCount(Trov::NxVehicleGearDesc& gears, int step) {
  const int before = std::clamp(gears.nbForwardGears, 0, Trov::NxVehicleGearDesc::kMaxForwardGears);
  const int after = std::clamp(gears.nbForwardGears + step, 1, kMaxTunedForwardGears);
  // A box without forward gears has no lower gear to copy from, so an unusable first ratio starts
  // at 1. The negated comparison also catches NaN.
  if (before == 0 && (!(gears.forwardGearRatios[0] > 0.0f) || !std::isfinite(gears.forwardGearRatios[0])))
    gears.forwardGearRatios[0] = 1.0f;
  // Goes upwards so that each filled gear can serve the next: from 4 to 6 gears, the fifth may
  // copy the fourth and the sixth the fifth. When the count falls the loop does not run; the
  // dropped ratios stay in the array and return if the count rises again.
  for (int gear = std::max(before, 1); gear < after; ++gear) {
    float& ratio = gears.forwardGearRatios[gear];
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) ratio = gears.forwardGearRatios[gear - 1];
  }
  gears.nbForwardGears = after;
}

void SlipExtremes::record(int wheel, float longitudinalSlip, float lateralSlip) {
  // Wheel numbers outside 0 to 3 are ignored, as they would index past the array.
  if (wheel < 0 || wheel >= 4) return;
  float* w = value[wheel];
  // The extremes start at 0, so the minimum never rises above 0 and the maximum never falls below
  // it. Slips of 0.2 and then 0.3 leave a minimum of 0 and a maximum of 0.3.
  w[0] = std::min(w[0], longitudinalSlip);
  w[1] = std::max(w[1], longitudinalSlip);
  w[2] = std::min(w[2], lateralSlip);
  w[3] = std::max(w[3], lateralSlip);
}

int nextWheelParameter(int parameter, int direction) {
  // A step back is a step of 8 modulo 9, which avoids a negative remainder: from 0 it gives 8,
  // from 5 it gives 13 % 9 = 4. The inner remainder first brings any parameter, also a negative
  // one, into 0 to 8.
  const int step = direction >= 0 ? 1 : kWheelParameterCount - 1;
  return ((parameter % kWheelParameterCount + kWheelParameterCount) % kWheelParameterCount + step) %
         kWheelParameterCount;
}

int nextSelector(int selector) {
  // Runs 0, 1, 2 and back to 0: longitudinal, lateral, both.
  return ((selector % kSelectorCount + kSelectorCount) % kSelectorCount + 1) % kSelectorCount;
}

OverlayTexts wheelOverlay(const WheelOverlayInput& input) {
  OverlayTexts texts;
  // directionBlock reads the entry unchecked, so a null one must end here, with both texts empty.
  if (input.entry == nullptr) return texts;
  std::wostringstream left;
  // Wheels are counted from 0 inside and shown from 1.
  left << L"Wheel Nr: " << input.wheelNumber + 1 << L" Name: " << input.tableName;
  directionBlock(left, input, 0);
  texts.left = left.str();
  std::wostringstream right;
  directionBlock(right, input, 1);
  texts.right = right.str();
  return texts;
}

OverlayTexts motorOverlay(const Trov::NxVehicleMotorDesc& motor, const Trov::NxVehicleGearDesc& gears, float rpm,
                          bool gearList, int index) {
  // Motor lines carry a marker only while the motor list is the current one; the gear lines below
  // test the opposite, so one index never marks both lists.
  auto motorMarker = [&](int entry) { return !gearList && entry == index ? kMarker : L""; };
  std::wostringstream left;
  left << L"MOTOR RPM: " << rpm << L"\n";
  // The order is that of indices 0 to 3 in changeMotorEntry; a different order would mark a line
  // other than the one the keys change.
  const std::pair<const wchar_t*, float> rpmLines[4] = {{L" MaxRPM: ", motor.maxRpm},
                                                        {L" MinRPM: ", motor.minRpm},
                                                        {L" MaxRPM GearUp: ", motor.maxRpmToGearUp},
                                                        {L" MaxRPM GearDown: ", motor.minRpmToGearDown}};
  for (int entry = 0; entry < 4; ++entry)
    left << motorMarker(entry) << rpmLines[entry].first << rpmLines[entry].second << motorMarker(entry) << L"\n";
  left << L"TORQUE:\n";
  // Counting goes on from 4 with two lines per curve point, rpm then torque, matching the indices
  // of changeMotorEntry.
  int entry = 4;
  for (const auto& point : motor.torqueCurve.points()) {
    left << motorMarker(entry) << L" RPM: " << point.first << motorMarker(entry) << L"\n";
    ++entry;
    left << L"  " << motorMarker(entry) << L" Torque: " << point.second << motorMarker(entry) << L"\n";
    ++entry;
  }
  std::wostringstream right;
  right << L"GEARS:\n";
  const int count = std::clamp(gears.nbForwardGears, 0, Trov::NxVehicleGearDesc::kMaxForwardGears);
  // The list runs from the backward gear -1 through 0 to the last forward gear, so its numbers are
  // the indices that changeGearEntry takes, apart from 0, which it refuses.
  for (int gear = -1; gear <= count; ++gear) {
    const wchar_t* marker = gearList && gear == index ? kMarker : L"";
    right << marker << L" GEAR: " << gear << L" RATIO: " << gearEntry(gears, gear) << marker << L"\n";
  }
  return {left.str(), right.str()};
}

std::wstring screenshotFileName(std::uint32_t number) { return L"Screenshot_" + std::to_wstring(number) + L".png"; }

bool isPlainFileName(const std::wstring& name) {
  // Only the whole names "." and ".." are refused; dots inside a longer name are allowed, so
  // "a..b" passes while "../b" fails on its separator.
  if (name.empty() || name == L"." || name == L"..") return false;
  for (const wchar_t c : name) {
    if (c == L'/' || c == L'\\' || c == L':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace tuning
