// addRoadPlane: a flat road under the demo physics scene: an endless plane
// of the static objects' group ("STATISCHE_OBJEKTE_CG") with the road's
// material ("STRASSE_MAT"). Returns the plane's actor, null when the scene
// lacks the group or the material or refuses the actor. Needs no test
// framework.
#pragma once

#include "engine/physics/PhysXScene.h"
#include "platform/physx/NxPhysics.h"

namespace testsupport {

inline NxActor* addRoadPlane(Trov::PhysXScene& scene) {
  const Trov::PhysXCollsionGroup* group = Trov::findGroupByName(scene.getCollisionGroups(), L"STATISCHE_OBJEKTE_CG");
  const Trov::PhysXMaterial* material = Trov::findMaterialByName(scene.getMaterials(), L"STRASSE_MAT");
  if (group == nullptr || material == nullptr || scene.getNxScene() == nullptr) return nullptr;
  NxPlaneShapeDesc plane;
  plane.group = group->getGroupNumber();
  plane.groupsMask = group->getGroupsMask();
  plane.materialIndex = material->getMaterialIndex();
  NxActorDesc ground;
  ground.shapes.push_back(&plane);
  return scene.getNxScene()->createActor(ground);
}

}  // namespace testsupport
