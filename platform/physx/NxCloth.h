// Cloth and soft bodies: meshes cooked from triangles (cloth) or
// tetrahedra (soft body), bodies simulated by a scene next to its actors,
// and the receive buffers into which a scene writes the simulated mesh
// after every simulate call that ran a step.
//
// Cloth and soft bodies run on Bullet's soft bodies: the cloth's triangle
// edges (and, with bending, the second neighbours) and the soft body's
// tetrahedron edges are distance constraints; both collide with the shapes
// whose group pair flag and group masks let them touch the body's collision
// group and groups mask, as two shapes would (two-way: dynamic actors are
// pushed back). Positions are
// world positions. Gravity acts on bodies with the gravity flag only.
//
// Cooked forms (after the header of NxCooking.h):
//   "NXCL": u32 vertex count, u32 triangle count, u32 flags,
//           vertices (x y z floats), triangles (3 u32 each)
//   "NXSB": u32 vertex count, u32 tetrahedron count, u32 flags,
//           vertices (x y z floats), tetrahedra (4 u32 each)
// Cooking refuses vertex masses and vertex flags (not supported here).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"

class NxClothMesh;
class NxSoftBodyMesh;
struct NxSoftImpl;

// ---------------------------------------------------------------- meshes

enum NxClothMeshFlags {
  NX_CLOTH_MESH_TEARABLE = 1 << 8,
  NX_CLOTH_MESH_WELD_VERTICES = 1 << 9,
};

class NxClothMeshDesc : public NxSimpleTriangleMesh {
 public:
  // Points and triangles present with their strides (at least 12 bytes),
  // at least one triangle, indices below the vertex count.
  bool isValid() const;
  NxU32 vertexMassStrideBytes = 0;
  NxU32 vertexFlagStrideBytes = 0;
  const void* vertexMasses = nullptr;
  const void* vertexFlags = nullptr;
  NxReal weldingDistance = 0.0f;
};

class NxSoftBodyMeshDesc {
 public:
  // Vertices and tetrahedra present with their strides (12 and 16 bytes at
  // least), at least one tetrahedron, indices below the vertex count.
  bool isValid() const;
  NxU32 numVertices = 0;
  NxU32 numTetrahedra = 0;
  NxU32 vertexStrideBytes = 0;
  NxU32 tetrahedronStrideBytes = 0;
  const void* vertices = nullptr;
  const void* tetrahedra = nullptr;
  NxU32 flags = 0;  // NX_SOFTBODY_MESH_16_BIT_INDICES
  NxU32 vertexMassStrideBytes = 0;
  NxU32 vertexFlagStrideBytes = 0;
  const void* vertexMasses = nullptr;
  const void* vertexFlags = nullptr;
};

enum NxSoftBodyMeshFlags { NX_SOFTBODY_MESH_16_BIT_INDICES = 1 << 1 };

// False (nothing written) for an invalid descriptor, indices out of range,
// coordinates not finite, or vertex masses and flags.
bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream);
bool NxCookSoftBodyMesh(const NxSoftBodyMeshDesc& desc, NxStream& stream);

struct NxCookedClothMesh {
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;  // 3 per triangle
  NxU32 flags = 0;
};
struct NxCookedSoftBodyMesh {
  std::vector<NxVec3> points;
  std::vector<NxU32> tetrahedra;  // 4 per tetrahedron
  NxU32 flags = 0;
};
bool NxReadCookedClothMesh(const NxStream& stream, NxCookedClothMesh& out, std::string& error);
bool NxReadCookedSoftBodyMesh(const NxStream& stream, NxCookedSoftBodyMesh& out, std::string& error);

class NxClothMesh {
 public:
  NxU32 getNbVertices() const { return static_cast<NxU32>(m_data.points.size()); }
  NxU32 getNbTriangles() const { return static_cast<NxU32>(m_data.triangles.size() / 3); }
  const NxCookedClothMesh& getData() const { return m_data; }
  NxU32 getReferenceCount() const { return m_refs; }

 private:
  friend class NxPhysicsSDK;
  friend class NxScene;
  explicit NxClothMesh(NxCookedClothMesh data) : m_data(std::move(data)) {}
  NxCookedClothMesh m_data;
  NxU32 m_refs = 0;
};

class NxSoftBodyMesh {
 public:
  NxU32 getNbVertices() const { return static_cast<NxU32>(m_data.points.size()); }
  NxU32 getNbTetrahedra() const { return static_cast<NxU32>(m_data.tetrahedra.size() / 4); }
  const NxCookedSoftBodyMesh& getData() const { return m_data; }
  NxU32 getReferenceCount() const { return m_refs; }

 private:
  friend class NxPhysicsSDK;
  friend class NxScene;
  explicit NxSoftBodyMesh(NxCookedSoftBodyMesh data) : m_data(std::move(data)) {}
  NxCookedSoftBodyMesh m_data;
  NxU32 m_refs = 0;
};

// ---------------------------------------------------------------- receive buffers

enum NxMeshDataFlags { NX_MDF_16_BIT_INDICES = 1 << 0 };

// Where a scene writes a simulated mesh. Every pointer is the caller's.
// Positions and normals: up to maxVertices entries at their strides;
// indices: up to maxIndices at their stride (32 bits, or 16 with
// NX_MDF_16_BIT_INDICES); parent indices (cloth): up to maxParentIndices.
// The counts receive how many were written.
class NxMeshData {
 public:
  // Strides large enough for what they hold, counts with their buffers.
  bool isValid() const;
  void setToDefault() { *this = NxMeshData(); }
  void* verticesPosBegin = nullptr;
  void* verticesNormalBegin = nullptr;
  NxI32 verticesPosByteStride = 0;
  NxI32 verticesNormalByteStride = 0;
  NxU32 maxVertices = 0;
  NxU32* numVerticesPtr = nullptr;
  void* indicesBegin = nullptr;
  NxI32 indicesByteStride = 0;
  NxU32 maxIndices = 0;
  NxU32* numIndicesPtr = nullptr;
  void* parentIndicesBegin = nullptr;
  NxI32 parentIndicesByteStride = 0;
  NxU32 maxParentIndices = 0;
  NxU32* numParentIndicesPtr = nullptr;
  NxU32* dirtyBufferFlagsPtr = nullptr;
  NxU32 flags = 0;
  const char* name = nullptr;
};

// ---------------------------------------------------------------- bodies

enum NxClothFlag {
  NX_CLF_PRESSURE = 1 << 0,
  NX_CLF_STATIC = 1 << 1,
  NX_CLF_DISABLE_COLLISION = 1 << 2,
  NX_CLF_SELFCOLLISION = 1 << 3,
  NX_CLF_VISUALIZATION = 1 << 4,
  NX_CLF_GRAVITY = 1 << 5,
  NX_CLF_BENDING = 1 << 6,
  NX_CLF_BENDING_ORTHO = 1 << 7,
  NX_CLF_DAMPING = 1 << 8,
  NX_CLF_COLLISION_TWOWAY = 1 << 9,
  NX_CLF_TRIANGLE_COLLISION = 1 << 11,
  NX_CLF_TEARABLE = 1 << 12,
  NX_CLF_HARDWARE = 1 << 13,
  NX_CLF_COMDAMPING = 1 << 14,
  NX_CLF_VALIDBOUNDS = 1 << 15,
};

enum NxSoftBodyFlag {
  NX_SBF_STATIC = 1 << 1,
  NX_SBF_DISABLE_COLLISION = 1 << 2,
  NX_SBF_SELFCOLLISION = 1 << 3,
  NX_SBF_VISUALIZATION = 1 << 4,
  NX_SBF_GRAVITY = 1 << 5,
  NX_SBF_VOLUME_CONSERVATION = 1 << 6,
  NX_SBF_DAMPING = 1 << 7,
  NX_SBF_COLLISION_TWOWAY = 1 << 8,
  NX_SBF_TEARABLE = 1 << 9,
  NX_SBF_HARDWARE = 1 << 10,
  NX_SBF_COMDAMPING = 1 << 11,
};

// The fields a cloth and a soft-body description share, with their
// defaults.
class NxSoftObjectDesc {
 public:
  NxMat34 globalPose;
  NxReal density = 1.0f;
  NxReal stretchingStiffness = 1.0f;
  NxReal dampingCoefficient = 0.5f;
  NxReal friction = 0.5f;
  NxReal tearFactor = 1.5f;
  NxReal collisionResponseCoefficient = 0.2f;
  NxReal attachmentResponseCoefficient = 0.2f;
  NxReal attachmentTearFactor = 1.5f;
  NxU32 solverIterations = 5;
  NxVec3 externalAcceleration;
  NxReal wakeUpCounter = 0.4f;
  NxReal sleepLinearVelocity = -1.0f;
  NxMeshData meshData;
  NxCollisionGroup collisionGroup = 0;
  NxGroupsMask groupsMask;
  NxReal relativeGridSpacing = 0.25f;
  void* userData = nullptr;
  const char* name = nullptr;

 protected:
  // A finite pose, density positive, stretching, damping and friction in
  // [0, 1], at least one solver iteration, a finite external acceleration,
  // valid receive buffers (or none).
  bool sharedValid() const;
};

class NxClothDesc : public NxSoftObjectDesc {
 public:
  // A cooked mesh, the shared rules, thickness and pressure not negative,
  // bending in [0, 1], a finite wind, no hardware.
  bool isValid() const;
  void setToDefault() { *this = NxClothDesc(); }
  NxClothMesh* clothMesh = nullptr;
  NxReal thickness = 0.01f;
  NxReal bendingStiffness = 1.0f;
  NxReal pressure = 1.0f;
  NxVec3 windAcceleration;
  NxU32 flags = NX_CLF_GRAVITY;
};

class NxSoftBodyDesc : public NxSoftObjectDesc {
 public:
  // A cooked mesh, the shared rules, particle radius positive, volume
  // stiffness in [0, 1], no hardware.
  bool isValid() const;
  void setToDefault() { *this = NxSoftBodyDesc(); }
  NxSoftBodyMesh* softBodyMesh = nullptr;
  NxReal particleRadius = 0.1f;
  NxReal volumeStiffness = 1.0f;
  NxU32 flags = NX_SBF_GRAVITY | NX_SBF_VOLUME_CONSERVATION;
};

// What cloth and soft bodies share: particles, sleep, attachments.
class NxSoftObject {
 public:
  NxScene& getScene() const { return *m_scene; }
  NxU32 getNumberOfParticles() const;
  // Writes the particles' world positions (stride in bytes, 12 at least).
  void getPositions(void* buffer, NxU32 byteStride = 12) const;
  NxVec3 getPosition(NxU32 particle) const;
  NxVec3 getVelocity(NxU32 particle) const;
  // A sleeping body is not simulated until woken.
  void putToSleep();
  void wakeUp(NxReal wakeCounterValue = 0.4f);
  bool isSleeping() const;
  // Holds a particle at a world position (it no longer moves).
  void attachVertexToGlobalPosition(NxU32 vertexId, const NxVec3& pos);
  void freeVertex(NxU32 vertexId);
  void setExternalAcceleration(const NxVec3& a);
  NxU32 getFlags() const { return m_flags; }
  NxCollisionGroup getCollisionGroup() const { return m_group; }
  const NxGroupsMask& getGroupsMask() const { return m_groupsMask; }
  NxMeshData getMeshData() const { return m_meshData; }
  void setMeshData(const NxMeshData& data) { m_meshData = data; }
  NxSoftImpl* getImpl() const { return m_impl.get(); }

  void* userData = nullptr;

 protected:
  NxSoftObject(NxScene* scene, NxU32 flags, const NxMeshData& data);
  virtual ~NxSoftObject();
  friend class NxScene;
  friend struct NxSoftImpl;
  NxScene* m_scene;
  NxU32 m_flags;
  NxCollisionGroup m_group = 0;
  NxGroupsMask m_groupsMask;
  NxMeshData m_meshData;
  std::unique_ptr<NxSoftImpl> m_impl;
};

class NxCloth : public NxSoftObject {
 public:
  NxClothMesh* getClothMesh() const { return m_mesh; }

 private:
  friend class NxScene;
  NxCloth(NxScene* scene, const NxClothDesc& desc);
  NxClothMesh* m_mesh;
};

class NxSoftBody : public NxSoftObject {
 public:
  NxSoftBodyMesh* getSoftBodyMesh() const { return m_mesh; }

 private:
  friend class NxScene;
  NxSoftBody(NxScene* scene, const NxSoftBodyDesc& desc);
  NxSoftBodyMesh* m_mesh;
};

// Scene hooks (the scene's own sources call them).
void nxSoftBeforeStep(NxScene& scene, NxReal dt);
void nxSoftWriteResults(NxScene& scene);
// Whether two collision objects may touch when one is a cloth or soft body
// (true when neither is).
class btCollisionObject;
bool nxSoftMayTouch(const btCollisionObject* a, const btCollisionObject* b);
