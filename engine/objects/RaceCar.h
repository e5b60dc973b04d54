// RaceCar: what a street needs of a car beyond its scene object.
//
// A car object implements it beside BaseObjekt; the street finds it with a
// dynamic cast. Objects without it still get their laps counted: only the
// slow timer (which needs a vehicle) stays, and a reset moves just the scene
// object.
#pragma once

namespace Trov {

class NxVehicle;
class RennwagenData;

class RaceCar {
 public:
  virtual ~RaceCar() = default;
  // The car's vehicle, or null while it has none.
  virtual NxVehicle* getVehicle() const = 0;
  // Lets go of every part a reset leaves behind (lights, sounds, effects).
  virtual void switchAllPartsOff() = 0;
  // The car's race record on its street, or null when the street let go.
  virtual void setRennwagenData(RennwagenData* data) = 0;
};

}  // namespace Trov
