/*
 * Pushes a physics body toward a wanted place by velocity and takes back the place it really
 * reached. moveTo comes before a physics step and updatePhysXActors after it; the second also
 * stops the first actor, so the next step needs a new push. The real step of the frame is one
 * value shared by the camera bodies.
 */
#include "engine/objects/CameraPhysXObjekt.h"

#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektFactory.h"

namespace Trov {

namespace {

double g_realStep = 0.0;

BaseObjekt* makeCameraBody(const XMLNode& node, ObjektManager* manager) { return new CameraPhysXObjekt(node, manager); }

}  // namespace

void CameraPhysXObjekt::setRealStep(double seconds) { g_realStep = seconds; }

double CameraPhysXObjekt::getRealStep() { return g_realStep; }

void CameraPhysXObjekt::registerKind() { registerObjektKind(L"CAMERA_PHYSX", &makeCameraBody); }

CameraPhysXObjekt::CameraPhysXObjekt(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {
  m_createPhysXActors = true;
}

void CameraPhysXObjekt::save(XMLNode& node) {
  BaseObjekt::save(node);
  if (XMLAttribute* type = node.getAttribute(L"TYPE")) type->setValue(L"CAMERA_PHYSX");
  else node.addAttribute(new XMLAttribute(L"TYPE", L"CAMERA_PHYSX"));
}

void CameraPhysXObjekt::moveTo(const D3DXVECTOR3& target, const double& time) {
  const double step = time != 0.0 ? time : g_realStep;
  // No step to cover (the first frame): the body is not pushed.
  if (!(step > 0.0) || !std::isfinite(step)) return;
  const D3DXVECTOR3 d = target - m_worldPosition;
  // Distance over time: a target 0.5 units away with a step of 0.02 s gives 25 units/s. The test
  // above rules out a division by zero.
  const NxVec3 velocity(static_cast<float>(d.x / step), static_cast<float>(d.y / step), static_cast<float>(d.z / step));
  for (NxActor* actor : m_physXActors) actor->setLinearVelocity(velocity);
}

void CameraPhysXObjekt::updatePhysXActors(const bool& takePose) {
  NxActor* actor = getFirstPhysXActor();
  if (actor == nullptr || !takePose) return;
  const NxVec3 p = actor->getGlobalPosition();
  // The false keeps the position from being written back to the actor it came from.
  setPosition(D3DXVECTOR3(p.x, p.y, p.z), false);
  actor->setLinearVelocity(NxVec3(0.0f, 0.0f, 0.0f));
  actor->setAngularVelocity(NxVec3(0.0f, 0.0f, 0.0f));
}

void CameraPhysXObjekt::calcBoundingBox() { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }

void CameraPhysXObjekt::calcBoundingSphere() { m_boundingSphere = BoundingSphere(m_worldPosition, 1.0f); }

}  // namespace Trov
