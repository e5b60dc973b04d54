// The SDK object: parameters, scenes and meshes.
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/physx/NxCloth.h"
#include "platform/physx/internal.h"

namespace {
NxPhysicsSDK* g_sdk = nullptr;
// Starts at zero and is raised by NxCreatePhysicsSDK on success only, so a failed creation must
// not be paired with a release.
int g_sdkUsers = 0;  // each successful creation is one user; the last release deletes

// A power of two has a single set bit, and v - 1 clears it while setting the bits below: 64 & 63
// is 0, whereas 96 & 95 leaves 64. Zero would pass that test too, hence the separate check.
bool isPowerOfTwo(NxU32 v) { return v && !(v & (v - 1)); }
}  // namespace

bool NxPhysicsSDKDesc::isValid() const { return isPowerOfTwo(hwPageSize) && hwPageMax > 0; }

// Makes no connection: it only turns the request into a warning, and does nothing at all until
// setOutputStream has supplied a stream.
void NxRemoteDebugger::connect(const char* host, NxU32 port, NxU32 eventMask) {
  (void)eventMask;
  if (!m_out) return;
  const std::string text = std::string("No remote visual debugger is available here; cannot connect to ") +
                           (host ? host : "(null)") + ":" + std::to_string(port);
  m_out->reportError(NXE_DB_WARNING, text.c_str(), __FILE__, __LINE__);
}

NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator, NxUserOutputStream* outputStream,
                                 const NxPhysicsSDKDesc& desc, NxSDKCreateError* errorCode) {
  (void)allocator;  // Bullet keeps its own heap
  // Shared failure path. Both the error code pointer and the output stream are optional, so each
  // is tested before use.
  auto fail = [&](NxSDKCreateError code, const char* text) -> NxPhysicsSDK* {
    if (errorCode) *errorCode = code;
    if (outputStream) outputStream->reportError(NXE_INVALID_PARAMETER, text, __FILE__, __LINE__);
    return nullptr;
  };
  if (sdkVersion != NX_PHYSICS_SDK_VERSION) return fail(NXCE_WRONG_VERSION, "NxCreatePhysicsSDK: wrong SDK version");
  if (!desc.isValid()) return fail(NXCE_DESCRIPTOR_INVALID, "NxCreatePhysicsSDK: invalid SDK descriptor");
  if (errorCode) *errorCode = NXCE_NO_ERROR;
  // Counts before looking for an existing object, so first and later callers alike owe one
  // release. A later caller gets the same object, and its outputStream and desc do not replace
  // what the first caller set up.
  ++g_sdkUsers;
  if (g_sdk) return g_sdk;
  g_sdk = new NxPhysicsSDK();
  g_sdk->m_out = outputStream;
  g_sdk->m_foundation.getRemoteDebugger()->setOutputStream(outputStream);
  // Defaults are written only when the object is created; later users see whatever setParameter
  // has stored since.
  g_sdk->m_params[NX_SKIN_WIDTH] = 0.025f;
  // The sleep thresholds are stored squared, here 0.0225 and below 0.0196, so a value passed to
  // setParameter for them must be squared as well.
  g_sdk->m_params[NX_DEFAULT_SLEEP_LIN_VEL_SQUARED] = 0.15f * 0.15f;
  g_sdk->m_params[NX_DEFAULT_SLEEP_ANG_VEL_SQUARED] = 0.14f * 0.14f;
  g_sdk->m_params[NX_BOUNCE_THRESHOLD] = -2.0f;
  g_sdk->m_params[NX_DYN_FRICT_SCALING] = 1.0f;
  g_sdk->m_params[NX_STA_FRICT_SCALING] = 1.0f;
  g_sdk->m_params[NX_MAX_ANGULAR_VELOCITY] = 7.0f;
  return g_sdk;
}

void NxPhysicsSDK::release() {
  // With two users the first release lowers the count to 1 and returns; the second lowers it to 0
  // and goes on to delete.
  if (g_sdk == this && --g_sdkUsers > 0) return;
  // Clearing the global lets a later NxCreatePhysicsSDK build a fresh object with default
  // parameters instead of returning a dangling pointer.
  if (g_sdk == this) g_sdk = nullptr;
  delete this;
}

// Scenes go before meshes, because shapes may still refer to meshes. releaseScene removes the
// entry from m_scenes, which is what ends the loop. The meshes are then deleted directly, without
// the m_refs test that the release methods make.
NxPhysicsSDK::~NxPhysicsSDK() {
  while (!m_scenes.empty()) releaseScene(*m_scenes.back());
  for (NxConvexMesh* m : m_convexMeshes) delete m;
  for (NxTriangleMesh* m : m_triangleMeshes) delete m;
  for (NxClothMesh* m : m_clothMeshes) delete m;
  for (NxSoftBodyMesh* m : m_softBodyMeshes) delete m;
}

void NxPhysicsSDK::report(NxErrorCode code, const char* message) const {
  if (m_out) m_out->reportError(code, message, __FILE__, __LINE__);
}

bool NxPhysicsSDK::setParameter(NxParameter parameter, NxReal value) {
  // The range check guards the array index, and the finite check keeps NaN and infinity out of the
  // stored parameters. A rejected call leaves the old value in place.
  if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES || !NxIsFinite(value)) {
    report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::setParameter: unknown parameter or value not finite");
    return false;
  }
  m_params[parameter] = value;
  return true;
}

NxReal NxPhysicsSDK::getParameter(NxParameter parameter) const {
  // Unlike setParameter this reports nothing, so a 0 result can mean either a stored zero or an
  // unknown parameter.
  if (parameter < 0 || parameter >= NX_PARAMS_NUM_VALUES) return 0.0f;
  return m_params[parameter];
}

NxScene* NxPhysicsSDK::createScene(const NxSceneDesc& desc) {
  if (!desc.isValid()) {
    report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::createScene: invalid scene descriptor");
    return nullptr;
  }
  // A hardware request is refused with an informational message rather than an error, and the
  // caller must be ready for null.
  if (desc.simType == NX_SIMULATION_HW) {
    report(NXE_DB_INFO, "NxPhysicsSDK::createScene: no physics hardware, hardware scenes cannot be created");
    return nullptr;
  }
  NxScene* scene = new NxScene(this, desc);
  m_scenes.push_back(scene);
  return scene;
}

void NxPhysicsSDK::releaseScene(NxScene& scene) {
  auto it = std::find(m_scenes.begin(), m_scenes.end(), &scene);
  // Looking the scene up first ensures that only scenes held in the list are deleted.
  if (it == m_scenes.end()) {
    report(NXE_INVALID_PARAMETER, "NxPhysicsSDK::releaseScene: not a scene of this SDK");
    return;
  }
  m_scenes.erase(it);
  delete &scene;
}

// The index is a position in creation order, not a lasting handle: after scene 0 is released, the
// former scene 1 answers to index 0.
NxScene* NxPhysicsSDK::getScene(NxU32 i) { return i < m_scenes.size() ? m_scenes[i] : nullptr; }

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream) {
  NxCookedConvex data;
  std::string error;
  if (!NxReadCookedConvex(stream, data, error)) {
    report(NXE_INVALID_PARAMETER, ("NxPhysicsSDK::createConvexMesh: " + error).c_str());
    return nullptr;
  }
  NxConvexMesh* mesh = new NxConvexMesh(std::move(data));
  m_convexMeshes.push_back(mesh);
  return mesh;
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh) {
  auto it = std::find(m_convexMeshes.begin(), m_convexMeshes.end(), &mesh);
  if (it == m_convexMeshes.end()) return;
  // A mesh still counted by shapes stays in the list and alive, so the caller can try again once
  // those shapes are gone.
  if (mesh.m_refs) {
    report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseConvexMesh: the mesh is still used by shapes");
    return;
  }
  m_convexMeshes.erase(it);
  delete &mesh;
}

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream) {
  NxCookedTriangleMesh data;
  std::string error;
  if (!NxReadCookedTriangleMesh(stream, data, error)) {
    // The lock keeps messages from concurrent triangle mesh creations from overlapping in the
    // output stream.
    std::lock_guard<std::mutex> lock(m_triangleMeshLock);
    report(NXE_INVALID_PARAMETER, ("NxPhysicsSDK::createTriangleMesh: " + error).c_str());
    return nullptr;
  }
  // The mesh is built before the list lock is taken. The warning callback takes the same
  // std::mutex, which is not recursive, so holding it around the constructor would deadlock on the
  // first warning. It also lets several threads build meshes at once.
  NxTriangleMesh* mesh = new NxTriangleMesh(std::move(data), [this](const std::string& text) {
    std::lock_guard<std::mutex> lock(m_triangleMeshLock);
    report(NXE_DB_WARNING, ("NxPhysicsSDK::createTriangleMesh: " + text).c_str());
  });
  std::lock_guard<std::mutex> lock(m_triangleMeshLock);
  m_triangleMeshes.push_back(mesh);
  return mesh;
}

void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh) {
  std::lock_guard<std::mutex> lock(m_triangleMeshLock);
  auto it = std::find(m_triangleMeshes.begin(), m_triangleMeshes.end(), &mesh);
  if (it == m_triangleMeshes.end()) return;
  if (mesh.m_refs) {
    // Runs with m_triangleMeshLock already held, so report itself must never take that lock.
    report(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseTriangleMesh: the mesh is still used by shapes");
    return;
  }
  m_triangleMeshes.erase(it);
  delete &mesh;
}

// The data is moved into m_data first, and all pointers below are taken from m_data, not from the
// emptied parameter. Its points and triangles must not be resized or replaced while m_bullet
// exists.
NxTriangleMesh::NxTriangleMesh(NxCookedTriangleMesh data, const std::function<void(const std::string&)>& warn)
    : m_data(std::move(data)) {
  m_bullet = new NxTriangleMeshBullet;
  // Bullet reads the cooked triangles where they are (as unsigned 32-bit
  // indices), without a copy of its own.
  btIndexedMesh part;
  // The index list is flat, three entries per triangle: 36 indices make 12 triangles, each 12
  // bytes apart.
  part.m_numTriangles = int(m_data.triangles.size() / 3);
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(m_data.triangles.data());
  part.m_triangleIndexStride = 3 * sizeof(NxU32);
  part.m_numVertices = int(m_data.points.size());
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(m_data.points.data());
  part.m_vertexStride = sizeof(NxVec3);
  part.m_indexType = PHY_INTEGER;
  part.m_vertexType = PHY_FLOAT;
  m_bullet->array = std::make_unique<btTriangleIndexVertexArray>();
  m_bullet->array->addIndexedMesh(part, PHY_INTEGER);
  buildTriangleMeshCollision(m_data, *m_bullet, warn);
}

// The destructor body runs before members are destroyed, so the Bullet objects go while the arrays
// they point into are still there.
NxTriangleMesh::~NxTriangleMesh() { delete m_bullet; }

NxMaterialIndex NxTriangleMesh::getTriangleMaterial(NxU32 triangleIndex) const {
  // 0xFFFF marks an index out of range, and is also the answer for every triangle when the mesh
  // has no material table.
  if (triangleIndex >= m_data.materials.size()) return 0xFFFF;
  return m_data.materials[triangleIndex];
}

// ---------------------------------------------------------------- descriptor checks

bool NxSceneDesc::isValid() const {
  if (!gravity.isFinite()) return false;
  // maxTimestep matters only for fixed stepping; other methods accept any value. Writing the test
  // as !(x > 0) also rejects NaN, for which every comparison is false. The same form is used
  // throughout these checks.
  if (timeStepMethod == NX_TIMESTEP_FIXED && !(maxTimestep > 0.0f && NxIsFinite(maxTimestep))) return false;
  return maxIter >= 1;
}

bool NxMaterialDesc::isValid() const {
  if (!(dynamicFriction >= 0.0f && staticFriction >= 0.0f && NxIsFinite(dynamicFriction) && NxIsFinite(staticFriction)))
    return false;
  if (!(restitution >= 0.0f && restitution <= 1.0f)) return false;
  // Relies on NX_CM_AVERAGE and NX_CM_MAX being the lowest and highest combine modes in the enum.
  if (frictionCombineMode < NX_CM_AVERAGE || frictionCombineMode > NX_CM_MAX) return false;
  if (restitutionCombineMode < NX_CM_AVERAGE || restitutionCombineMode > NX_CM_MAX) return false;
  return dirOfAnisotropy.isFinite();
}

bool NxShapeDesc::isValid() const {
  if (!localPose.isFinite()) return false;
  if (group >= 32) return false;
  // Exactly -1 is accepted as a special value; any other negative width, such as -0.5, fails.
  if (skinWidth != -1.0f && !(skinWidth >= 0.0f)) return false;
  // Sign is not checked here; NxActorDesc::isValid counts a shape's mass or density only when it
  // is positive.
  return NxIsFinite(mass) && NxIsFinite(density);
}

bool NxPlaneShapeDesc::isValid() const {
  // The normal need not have unit length, but a zero vector gives no direction and is refused.
  return NxShapeDesc::isValid() && normal.isFinite() && normal.magnitudeSquared() > 0.0f && NxIsFinite(d);
}
bool NxSphereShapeDesc::isValid() const { return NxShapeDesc::isValid() && radius >= 0.0f && NxIsFinite(radius); }
bool NxBoxShapeDesc::isValid() const {
  return NxShapeDesc::isValid() && dimensions.isFinite() && dimensions.x >= 0.0f && dimensions.y >= 0.0f &&
         dimensions.z >= 0.0f;
}
bool NxCapsuleShapeDesc::isValid() const {
  return NxShapeDesc::isValid() && radius >= 0.0f && height >= 0.0f && NxIsFinite(radius) && NxIsFinite(height);
}
bool NxConvexShapeDesc::isValid() const { return NxShapeDesc::isValid() && meshData != nullptr; }
bool NxTriangleMeshShapeDesc::isValid() const { return NxShapeDesc::isValid() && meshData != nullptr; }

bool NxTireFunctionDesc::isValid() const {
  // One test covers all five values, since a NaN or infinity in any of them makes the sum
  // non-finite.
  if (!NxIsFinite(extremumSlip + extremumValue + asymptoteSlip + asymptoteValue + stiffnessFactor)) return false;
  // The slips must be strictly ordered: 1 and 2 pass, 1 and 1 fail.
  if (!(extremumSlip > 0.0f && asymptoteSlip > extremumSlip)) return false;
  return extremumValue >= 0.0f && asymptoteValue >= 0.0f && stiffnessFactor >= 0.0f;
}

bool NxWheelShapeDesc::isValid() const {
  if (!NxShapeDesc::isValid()) return false;
  if (!(radius > 0.0f && NxIsFinite(radius)) || !(suspensionTravel >= 0.0f && NxIsFinite(suspensionTravel)))
    return false;
  if (!suspension.isValid() || !longitudalTireForceFunction.isValid() || !lateralTireForceFunction.isValid())
    return false;
  if (!(inverseWheelMass > 0.0f && NxIsFinite(inverseWheelMass))) return false;
  // Motor torque and steer angle may be negative, while brake torque may not.
  return NxIsFinite(motorTorque) && brakeTorque >= 0.0f && NxIsFinite(brakeTorque) && NxIsFinite(steerAngle);
}

bool NxBodyDesc::isValid() const {
  // Zero mass is allowed at this level; NxActorDesc::isValid then demands another source for it.
  if (!(mass >= 0.0f) || !NxIsFinite(mass)) return false;
  if (!massSpaceInertia.isFinite() || massSpaceInertia.x < 0.0f || massSpaceInertia.y < 0.0f ||
      massSpaceInertia.z < 0.0f)
    return false;
  if (!massLocalPose.isFinite() || !linearVelocity.isFinite() || !angularVelocity.isFinite()) return false;
  if (!(wakeUpCounter >= 0.0f) || !(linearDamping >= 0.0f) || !(angularDamping >= 0.0f)) return false;
  if (!(sleepDamping >= 0.0f) || !(CCDMotionThreshold >= 0.0f)) return false;
  return solverIterationCount >= 1;
}

bool NxActorDesc::isValid() const {
  if (!(density >= 0.0f) || !NxIsFinite(density)) return false;
  if (!globalPose.isFinite()) return false;
  // A non-zero dominance group is accepted only for actors with a body.
  if (!body && dominanceGroup != 0) return false;
  if (body && !body->isValid()) return false;
  // Null entries are refused here, which lets the loop below dereference each shape without
  // checking.
  for (const NxShapeDesc* s : shapes)
    if (!s || !s->isValid()) return false;
  if (body) {
    const bool kinematic = (body->flags & NX_BF_KINEMATIC) != 0;
    bool shapeMass = false;
    for (const NxShapeDesc* s : shapes) {
      const NxShapeType t = s->getType();
      // A triangle mesh is allowed on a body only if it is kinematic. Planes fail with any body,
      // as the next line refuses the kinematic case too.
      if ((t == NX_SHAPE_PLANE || t == NX_SHAPE_MESH) && !kinematic) return false;
      if (t == NX_SHAPE_PLANE) return false;
      if (s->mass > 0.0f || s->density > 0.0f) shapeMass = true;
    }
    // Mass must come from somewhere: body mass 0 and actor density 0 still pass if one shape has
    // density 10.
    if (body->mass <= 0.0f && density <= 0.0f && !shapeMass) return false;
    // Density needs shapes to act on, so mass 0 with density 5 and no shapes is refused although
    // it passed the line above.
    if (body->mass <= 0.0f && shapes.empty()) return false;
  }
  return true;
}

bool NxForceFieldLinearKernelDesc::isValid() const {
  return constant.isFinite() && positionMultiplier.isFinite() && positionTarget.isFinite() &&
         velocityMultiplier.isFinite() && velocityTarget.isFinite() && falloffLinear.isFinite() &&
         falloffQuadratic.isFinite() && noise.isFinite() && NxIsFinite(torusRadius);
}

bool NxBoxForceFieldShapeDesc::isValid() const {
  return NxForceFieldShapeDesc::isValid() && dimensions.isFinite() && dimensions.x >= 0.0f && dimensions.y >= 0.0f &&
         dimensions.z >= 0.0f;
}

bool NxBoxForceFieldShapeDesc::contains(const NxVec3& p) const {
  // Dimensions are half extents and the faces count as inside: with x = 2, points from -2 to 2
  // match. No pose is applied, so p must already be relative to the box centre and axes.
  return std::abs(p.x) <= dimensions.x && std::abs(p.y) <= dimensions.y && std::abs(p.z) <= dimensions.z;
}

bool NxForceFieldDesc::isValid() const {
  if (!pose.isFinite() || !kernel) return false;
  // Cartesian coordinates are the only kind accepted. An empty shape list is valid, but a null
  // entry in it is not.
  if (coordinates != NX_FFC_CARTESIAN) return false;
  for (const NxForceFieldShapeDesc* s : includeGroupShapes)
    if (!s || !s->isValid()) return false;
  return true;
}
