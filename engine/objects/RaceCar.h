// RaceCar: what a street needs of a car beyond its scene object.
//
// A car object implements it beside BaseObjekt; the street finds it with a
// dynamic cast. Cars without it (or objects that stand in for cars) still
// get their laps counted; only the slow timer, which needs a vehicle, stays.
#pragma once

namespace Trov {

class RennwagenData;

class RaceCar {
 public:
  virtual ~RaceCar() = default;
  // The vehicle's forward speed (|local velocity x|); false when the car has
  // no vehicle.
  virtual bool getForwardSpeed(float& speed) const = 0;
  // The car's race record on its street, or null when the street let go.
  virtual void setRennwagenData(RennwagenData* data) = 0;
};

}  // namespace Trov
