/*
 * Reads force field settings from XML and builds a physics SDK kernel and a box-shaped field from
 * them. The kernel holds the forces and the field refers to it, so create makes the kernel first
 * and release drops it last. The two member pointers record how far creation got, which lets
 * release clean up after a half-finished create as well as a complete one.
 */
#include "engine/terrain/TerrainForceField.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXScene.h"

namespace Trov {

namespace {

// Writes straight into the vector's components, so a short list changes only the leading ones: "1
// 2" sets x and y and keeps z. Values past the third are ignored.
void readForceVector(const XMLNode& node, const wchar_t* key, D3DXVECTOR3& out) {
  XMLAttribute* a = node.getAttribute(key);
  if (a == nullptr) return;
  XMLAttribute copy(*a);
  XMLValueList items = copy.split(L' ');
  float* v = out;
  for (unsigned i = 0; i < 3 && i < items.size(); ++i) v[i] = items.at(i)->getFloat();
}

}  // namespace

void TerrainForceFieldSettings::read(const XMLNode& node) {
  // The flag is only stored; TerrainForceField::create does not look at it, so the caller has to
  // test it.
  if (const XMLAttribute* a = node.getAttribute(L"CREATE")) create = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"COLL_GROUP")) collGroup = a->getValue();
  readForceVector(node, L"CONST_FORCE", constForce);
  readForceVector(node, L"NOISE_FORCE", noiseForce);
  readForceVector(node, L"TARGET_VELOCITY_FORCE", targetVelocityForce);
}

bool TerrainForceField::create(PhysXScene& scene, const TerrainForceFieldSettings& settings,
                               const D3DXVECTOR3& position, const D3DXVECTOR3& scale) {
  // An existing field wins: new settings, position or scale take effect only after release.
  if (m_field != nullptr) return true;
  NxScene* nx = scene.getNxScene();
  if (nx == nullptr) return false;
  // The SDK does not accept changes to a scene while it is simulating, so this must come before
  // the first create call.
  PhysXScene::waitUntilWritable(*nx);
  NxForceFieldLinearKernelDesc kernel;
  kernel.constant = NxVec3(settings.constForce.x, settings.constForce.y, settings.constForce.z);
  kernel.positionMultiplier.zero();
  kernel.positionTarget = NxVec3(0.0f, 0.0f, 0.0f);
  kernel.velocityMultiplier.zero();
  const float* target = settings.targetVelocityForce;
  // The diagonal switches the velocity pull per axis. A target of (0, 5, 0) gives 0, 1, 0, so
  // motion along x and z is not braked towards zero.
  for (int axis = 0; axis < 3; ++axis) kernel.velocityMultiplier.m[axis][axis] = target[axis] != 0.0f ? 1.0f : 0.0f;
  kernel.velocityTarget = NxVec3(target[0], target[1], target[2]);
  kernel.torusRadius = 1.0f;
  kernel.falloffLinear = NxVec3(0.0f, 0.0f, 0.0f);
  kernel.falloffQuadratic = NxVec3(0.0f, 0.0f, 0.0f);
  kernel.noise = NxVec3(settings.noiseForce.x, settings.noiseForce.y, settings.noiseForce.z);
  m_kernel = nx->createForceFieldLinearKernel(kernel);
  if (m_kernel == nullptr) {
    MyLogger::getInstance().write(25, LOG_TYPE_ERROR, L"TerrainForceField: der Kraftfeldkern wurde abgelehnt\n", true);
    return false;
  }
  NxBoxForceFieldShapeDesc box;
  box.pose.id();
  box.pose.t = NxVec3(position.x, position.y, position.z);
  box.dimensions = NxVec3(scale.x, scale.y, scale.z);
  NxForceFieldDesc field;
  field.pose.id();
  field.coordinates = NX_FFC_CARTESIAN;
  // The descriptor stores the address of the local box, which therefore has to live until
  // createForceField returns.
  field.includeGroupShapes.push_back(&box);
  field.groupsMask = NxGroupsMask();
  // With an empty or unknown group name the field keeps the descriptor's default group and the
  // mask set above.
  if (const PhysXCollsionGroup* group = findGroupByName(scene.getCollisionGroups(), settings.collGroup);
      group != nullptr && !settings.collGroup.empty()) {
    field.group = group->getGroupNumber();
    field.groupsMask = group->getGroupsMask();
  }
  field.kernel = m_kernel;
  m_field = nx->createForceField(field);
  if (m_field == nullptr) {
    MyLogger::getInstance().write(25, LOG_TYPE_ERROR, L"TerrainForceField: das Kraftfeld wurde abgelehnt\n", true);
    // Drops the kernel just made; otherwise the next create would overwrite its pointer and leak
    // it.
    release();
    return false;
  }
  return true;
}

void TerrainForceField::release() {
  // The state after a refused field: a kernel that no field uses.
  if (m_kernel != nullptr && m_field == nullptr) {
    m_kernel->getScene().releaseForceFieldLinearKernel(*m_kernel);
    m_kernel = nullptr;
  }
  // The field goes before its kernel because it still refers to it.
  if (m_field != nullptr) {
    NxScene& scene = m_field->getScene();
    scene.releaseForceField(*m_field);
    m_field = nullptr;
  }
  if (m_kernel != nullptr) {
    m_kernel->getScene().releaseForceFieldLinearKernel(*m_kernel);
    m_kernel = nullptr;
  }
}

}  // namespace Trov
