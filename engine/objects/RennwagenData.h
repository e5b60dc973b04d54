// RennwagenKIData and RennwagenData: a computer driver's driving data and
// the race state of one car on one street.
//
// RennwagenKIData is a named set read from a "KIDATA" section:
//   <KIDATA NAME="Normal" WEGPUNKT_DIST="10" STEUERUNGS_SPEED="5">
//     <SEITLICHE_ABWEICHUNG CHANGESPEED="2"><EXTREMA MIN="-0.5" MAX="0.5"/></SEITLICHE_ABWEICHUNG>
//     <GASPEDAL_ABWEICHUNG CHANGESPEED="3"><EXTREMA MIN="0.7" MAX="1"/></GASPEDAL_ABWEICHUNG>
//     <ZURUECK_SETZEN_SPEED MAX_SPEED="1" TIME="2"/>
//     <ZURUECK_SETZEN_OFFSTREET MIN_TIME="2" MAX_TIME="4"/>
//     <DIST_TO_PLAYER VORSPRUNG="50" RUECKSPRUNG="-50" VORSPRUNG_SPEED_MULTI="0.8"
//                     RUECKSPRUNG_SPEED_MULTI="1.2"/>
//   </KIDATA>
// Every record holds its own copy, whose random walks (sideways deviation
// and throttle) and timers run per car.
//
// RennwagenData is owned by its Street, which keeps progress, target, laps
// and timers up to date in every update before the car reads them; the car
// (CarObjekt::updateAI, CarObjekt::aiCommand) advances the walks, resets
// itself onto the street's spline and steers by the record. The random
// walks draw from one source of their own, restarted by seedRandom, so a
// race with the same seed drives the same. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class BaseObjekt;
class Spline;
class Street;
class XMLNode;

class RennwagenKIData : public NamedObject {
 public:
  RennwagenKIData();
  // From a "KIDATA" node; missing keys keep the defaults.
  explicit RennwagenKIData(const XMLNode& node);
  RennwagenKIData(const RennwagenKIData& other);
  RennwagenKIData& operator=(const RennwagenKIData& other);
  ~RennwagenKIData() override;

  // The name and all values of the other set.
  void copyFrom(const RennwagenKIData& other);
  // Advances both random walks by dt seconds.
  void updateDeviations(double dt);
  // Restarts the random source every walk draws from (all sets share it).
  static void seedRandom(std::uint32_t seed);

  float waypointDistance = 0.0f;
  float lateralDeviation = 0.0f;
  float lateralPhase = 1.0f;
  float lateralPreviousTarget = 0.0f;
  float lateralTarget = 0.0f;
  float lateralChangeTime = 1.0f;
  float lateralMin = -1.0f;
  float lateralMax = 1.0f;
  float throttle = 0.0f;
  float throttlePhase = 1.0f;
  float throttlePreviousTarget = 0.0f;
  float throttleTarget = 0.0f;
  float throttleChangeTime = 1.0f;
  float throttleMin = -1.0f;
  float throttleMax = 1.0f;
  float steeringSpeed = 5.0f;
  float slowSpeed = 1.0f;
  float slowTime = 2.0f;
  float slowTimer = 2.0f;
  float offStreetTime = 0.0f;
  float offStreetMinTime = 2.0f;
  float offStreetMaxTime = 4.0f;
  float lagDistance = -50.0f;
  float leadDistance = 50.0f;
  float lagThrottleFactor = 1.0f;
  float leadThrottleFactor = 1.0f;

  // The next value of the walks' random source, 0 .. 32767.
  static int nextRandom();

 private:
  void copyValues(const RennwagenKIData& other);
};

class RennwagenData {
 public:
  // The driving data start from the defaults; a given set is copied over
  // them. The spline is the street's driving line that resets place the car
  // on (none: resets do nothing).
  RennwagenData(BaseObjekt* car, const RennwagenKIData* kiData, Street* street, const Spline* spline);

  // Copies the set into the record's own (nothing for null).
  void setKIData(const RennwagenKIData* kiData);
  bool canReset() const;
  bool mustReset() const;
  // The target point, shifted sideways by the deviation times the half width.
  D3DXVECTOR3 getTargetPoint() const;
  // The wandering throttle scaled by the lead or lag on the player.
  float getThrottle() const;
  // Puts the car back on its street where it last was on it (2 units
  // above, facing along the street; a vehicle is set on the ground there
  // with the offset and starts with the velocity turned the car's way).
  // Unless forced, only when canReset or mustReset; true when it was reset.
  bool resetToStreet(const D3DXVECTOR3& offset, const D3DXVECTOR3& startVelocity, bool force);
  // The race distance: spline length x highest lap + progress.
  float getRaceDistance(float splineLength) const { return splineLength * static_cast<float>(maxLap) + progress; }

  BaseObjekt* car = nullptr;
  float streetContactDistance = 0.0f;
  float progress = 0.0f;
  float offStreetMark = -1.0f;
  D3DXVECTOR3 targetPoint{0.0f, 0.0f, 0.0f};
  float streetHalfWidth = 0.0f;
  D3DXVECTOR3 lateralDirection{1.0f, 0.0f, 0.0f};
  RennwagenKIData kiData;
  float bestProgress = 0.0f;
  std::int32_t maxLap = -1;
  std::int32_t rank = 0;
  std::int32_t lap = -1;
  bool finished = false;
  std::vector<double> lapTimes;
  double raceTime = 0.0;
  double lapTime = 0.0;
  Street* street = nullptr;
  const Spline* spline = nullptr;
  bool isPlayer = false;
  float distanceToPlayer = 0.0f;
};

}  // namespace Trov
