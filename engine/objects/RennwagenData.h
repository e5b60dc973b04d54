// The computer driver's parameters (RennwagenKIData, a named set read from a
// "KIDATA" section) and the race state of one car on one street
// (RennwagenData).
//
// A computer car aims at a point a fixed distance ahead on its street's
// spline, shifted sideways by a slowly wandering random amount, and presses
// a throttle that also wanders and is scaled by how far the car is ahead of
// or behind the player. A car that leaves the street or crawls for too long
// may be put back on the street.
//
// The street keeps the record's progress, target, half width, lateral
// direction, timers and laps up to date each update, before the car reads
// them (CarObjekt::updateAI, CarObjekt::driveByAI). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class CarObjekt;
class Spline;
class Street;
class XMLNode;

class RennwagenKIData : public NamedObject {
 public:
  RennwagenKIData();
  // From a "KIDATA" node: the defaults, then the keys present.
  explicit RennwagenKIData(const XMLNode& node);
  RennwagenKIData(const RennwagenKIData& other);
  RennwagenKIData& operator=(const RennwagenKIData& other);
  ~RennwagenKIData() override;

  // Copies the name and all 26 values.
  void copyFrom(const RennwagenKIData& other);
  // Advances the two random walks (lateral deviation, throttle) by dt.
  void updateDeviations(const double& dt);

  float m_waypointDistance = 0.0f;
  float m_lateral = 0.0f;
  float m_lateralPhase = 1.0f;
  float m_lateralPrevious = 0.0f;
  float m_lateralTarget = 0.0f;
  float m_lateralChangeTime = 1.0f;
  float m_lateralMin = -1.0f;
  float m_lateralMax = 1.0f;
  float m_throttle = 0.0f;
  float m_throttlePhase = 1.0f;
  float m_throttlePrevious = 0.0f;
  float m_throttleTarget = 0.0f;
  float m_throttleChangeTime = 1.0f;
  float m_throttleMin = -1.0f;
  float m_throttleMax = 1.0f;
  float m_steeringSpeed = 5.0f;
  float m_slowSpeed = 1.0f;
  float m_slowTime = 2.0f;
  float m_slowTimer = 2.0f;
  float m_offStreetTime = 0.0f;
  float m_offStreetMinTime = 2.0f;
  float m_offStreetMaxTime = 4.0f;
  float m_lagDistance = -50.0f;
  float m_leadDistance = 50.0f;
  float m_lagThrottleFactor = 1.0f;
  float m_leadThrottleFactor = 1.0f;

 private:
  void load(const XMLNode& node);
};

class RennwagenData {
 public:
  // The street's spline is what resets place the car on; the record keeps
  // its own copy of the driving data (the defaults without one).
  RennwagenData(CarObjekt* car, const RennwagenKIData* data, Street* street, const Spline* spline);

  // Copies the set into the record's own (nothing for null).
  void setKIData(const RennwagenKIData* data);
  bool canReset() const;
  bool mustReset() const;
  // The target point shifted sideways by the lateral deviation times the
  // street's half width.
  D3DXVECTOR3 getTargetPoint() const;
  // The wandering throttle scaled by the distance to the player.
  float getThrottle() const;
  // Puts the car back on the street at its last street contact (only when
  // allowed, unless forced); true when it was reset.
  bool resetToStreet(const D3DXVECTOR3& offset, const D3DXVECTOR3& velocity, bool force);

  CarObjekt* getCar() const { return m_car; }
  Street* getStreet() const { return m_street; }
  const Spline* getSpline() const { return m_spline; }
  RennwagenKIData& getKIData() { return m_kiData; }
  const RennwagenKIData& getKIData() const { return m_kiData; }

  // Kept up to date by the street.
  float m_streetContactDistance = 0.0f;
  float m_progress = 0.0f;
  float m_offStreet = -1.0f;
  D3DXVECTOR3 m_targetPoint{0.0f, 0.0f, 0.0f};
  float m_halfWidth = 0.0f;
  D3DXVECTOR3 m_lateralDirection{1.0f, 0.0f, 0.0f};
  float m_bestProgress = 0.0f;
  int m_maxLap = -1;
  int m_rank = 0;
  int m_lap = -1;
  bool m_finished = false;
  std::vector<double> lapTimes;
  double m_raceTime = 0.0;
  double m_lapTime = 0.0;
  bool m_isPlayer = false;
  float m_distanceToPlayer = 0.0f;

 private:
  CarObjekt* m_car;
  RennwagenKIData m_kiData;
  Street* m_street;
  const Spline* m_spline;
};

}  // namespace Trov
