// Small pieces the car tests share: a camera that stays where it is put
// (the car's camera attachment moves nothing), a car handle that lets go of
// the car through the object's own release, the command of a controller's
// axes, and a car driven by its computer driver.
#pragma once

#include <memory>

#include "engine/objects/Camera.h"
#include "engine/objects/CarCommand.h"
#include "engine/objects/CarObjekt.h"

namespace testsupport {

class StillCamera : public Trov::Camera {
 public:
  StillCamera() : Camera(L"TEST_CAMERA") {}
  Trov::Camera* clone() const override { return new StillCamera(*this); }
  void setEyePosition(const D3DXVECTOR3&) override {}
};

struct CarRelease {
  void operator()(Trov::CarObjekt* car) const { car->release(); }
};
using CarPtr = std::unique_ptr<Trov::CarObjekt, CarRelease>;

// Analog steering and throttle with the hand brake as given, no steps.
inline Trov::CarCommand analogCommand(float steering, float throttle, bool handbrake = false) {
  Trov::CarCommand command;
  command.steering = steering;
  command.throttle = throttle;
  command.handbrake = handbrake;
  return command;
}

// The computer driver's step, as the race drives a computer car
// (RaceSession::driveCars): the car's aiCommand, driven; nothing without one.
inline void driveByAI(Trov::CarObjekt& car, const Trov::DriveStep& step = Trov::DriveStep()) {
  Trov::CarCommand command;
  if (car.aiCommand(command)) car.drive(command, step);
}

}  // namespace testsupport
