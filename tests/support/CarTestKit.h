// Small pieces the car tests share: a camera that stays where it is put
// (the car's camera attachment moves nothing), and a car handle that lets
// go of the car through the object's own release.
#pragma once

#include <memory>

#include "engine/objects/Camera.h"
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

}  // namespace testsupport
