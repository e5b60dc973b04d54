// CameraPhysXObjekt: a physics body that a camera pushes around ("TYPE"
// "CAMERA_PHYSX"), so that a physics-enabled camera collides with the world
// instead of passing through it.
//
// Its actors come from the object node's physics keys. moveTo sets every
// actor's linear velocity so that the body reaches the target within the
// time given (time 0: the real step of the current frame); each update takes
// the first actor's position and stops the actor again, so one push lasts
// one physics step. Main thread only.
#pragma once

#include "engine/objects/BaseObjekt.h"

namespace Trov {

class CameraPhysXObjekt : public BaseObjekt {
 public:
  CameraPhysXObjekt(const XMLNode& node, ObjektManager* manager);
  CameraPhysXObjekt(const CameraPhysXObjekt& other) = default;
  BaseObjekt* clone() const override { return new CameraPhysXObjekt(*this); }
  // The common part with "TYPE" "CAMERA_PHYSX", so a saved body loads back
  // as one.
  void save(XMLNode& node) override;

  void moveTo(const D3DXVECTOR3& target, const double& time);
  void updatePhysXActors(const bool& takePose) override;

  // The real (unscaled) step of the current frame, used for a time of 0;
  // the engine object keeps it current from the game clock.
  static void setRealStep(double seconds);
  static double getRealStep();

  // Registers "CAMERA_PHYSX" with the object factory.
  static void registerKind();

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;
};

}  // namespace Trov
