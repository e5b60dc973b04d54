// The physics SDK: the SDK object, scenes, materials, collision groups and
// filtering, actors with their bodies and shapes, ray casts, contact
// reports and force fields. Rigid bodies and collision run on Bullet; the
// filtering, the contact events and the descriptors' rules are this layer's.
//
// Scenes step on a thread of their own: `simulate` prepares the step on the
// calling thread and hands the fixed steps (wheels included) and the
// gathering of the contact events to the scene's worker thread;
// `checkResults` tells (or waits) whether they are done, and `fetchResults`
// ends the step, writes the cloth and soft-body results into the caller's
// buffers and delivers the contact reports on the caller's thread.
// `isWritable` is false from a `simulate` that started steps until
// `fetchResults`. Every call that reads or writes scene state (actors,
// shapes, materials, filtering, ray casts, cloth, releases) first waits for
// a running step: code that touches the scene only between fetchResults and
// simulate runs beside the step, code that does not gets the state after
// the step, never a race. Nothing of the caller's runs on the worker
// thread: contact reports wait for fetchResults, and the layer's own
// callbacks inside the step (material mixing, filtering) read only scene
// state. A caller that waits for the step right after simulate keeps the
// next one: it runs in that wait, and the worker is not woken for it. The
// worker is a batch thread: woken by simulate, it does not take the core
// from its caller, so on one core the step runs after the caller's tick.
//
// Shapes are kept as a family with a type tag so that further kinds (wheel
// shapes) join without changing actors; cloth and soft bodies (NxCloth.h)
// are scene objects of their own next to actors.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/physx/NxFoundation.h"

class NxActor;
class NxScene;
class NxShape;
class NxPlaneShape;
class NxSphereShape;
class NxBoxShape;
class NxCapsuleShape;
class NxConvexShape;
class NxTriangleMeshShape;
class NxWheelShape;
class NxMaterial;
class NxConvexMesh;
class NxTriangleMesh;
class NxPhysicsSDK;
class NxForceField;
class NxForceFieldLinearKernel;
struct NxSceneImpl;
struct NxActorImpl;
class NxCloth;
class NxClothDesc;
class NxClothMesh;
class NxSoftBody;
class NxSoftBodyDesc;
class NxSoftBodyMesh;

using NxCollisionGroup = NxU16;
using NxActorGroup = NxU16;
using NxDominanceGroup = NxU16;
using NxMaterialIndex = NxU16;

// ---------------------------------------------------------------- SDK

enum NxParameter {
  NX_PENALTY_FORCE = 0,
  NX_SKIN_WIDTH = 1,
  NX_DEFAULT_SLEEP_LIN_VEL_SQUARED = 2,
  NX_BOUNCE_THRESHOLD = 3,
  NX_DYN_FRICT_SCALING = 4,
  NX_STA_FRICT_SCALING = 5,
  NX_MAX_ANGULAR_VELOCITY = 6,
  NX_CONTINUOUS_CD = 7,
  NX_VISUALIZATION_SCALE = 9,
  NX_ADAPTIVE_FORCE = 68,
  NX_DEFAULT_SLEEP_ANG_VEL_SQUARED = 84,
  NX_VISUALIZE_ACTOR_AXES = 37,
  NX_VISUALIZE_COLLISION_SHAPES = 39,
  NX_PARAMS_NUM_VALUES = 128,
};

enum NxSDKCreateError {
  NXCE_NO_ERROR = 0,
  NXCE_PHYSX_NOT_FOUND = 1,
  NXCE_WRONG_VERSION = 2,
  NXCE_DESCRIPTOR_INVALID = 3,
  NXCE_CONNECTION_ERROR = 4,
  NXCE_RESET_ERROR = 5,
  NXCE_IN_USE_ERROR = 6,
  NXCE_BUNDLE_ERROR = 7,
};

class NxPhysicsSDKDesc {
 public:
  NxU32 hwPageSize = 65536;
  NxU32 hwPageMax = 256;
  NxU32 hwConvexMax = 2048;
  NxU32 cookerThreadMask = 0;
  NxU32 flags = 0;
  NxU32 gpuHeapSize = 32;
  NxU32 meshCacheSize = 0;
  // Page sizes must be powers of two.
  bool isValid() const;
};

// The remote visual debugger cannot run here: connecting fails and says so
// through the SDK's output stream.
class NxRemoteDebugger {
 public:
  void connect(const char* host, NxU32 port = 5425, NxU32 eventMask = 0xFFFFFFFFu);
  void disconnect() {}
  bool isConnected() const { return false; }
  // Where the failed connection is reported (the SDK's output stream).
  void setOutputStream(NxUserOutputStream* out) { m_out = out; }

 private:
  NxUserOutputStream* m_out = nullptr;
};

class NxFoundationSDK {
 public:
  NxRemoteDebugger* getRemoteDebugger() { return &m_debugger; }

 private:
  friend class NxPhysicsSDK;
  NxRemoteDebugger m_debugger;
};

class NxSceneDesc;
class NxTriangleMeshShapeDesc;

class NxPhysicsSDK {
 public:
  // The caller lets go of the SDK; the last release frees every scene and
  // mesh and the SDK itself.
  void release();

  bool setParameter(NxParameter parameter, NxReal value);
  NxReal getParameter(NxParameter parameter) const;

  // Null when the descriptor is invalid or asks for hardware simulation
  // (there is no physics hardware).
  NxScene* createScene(const NxSceneDesc& desc);
  void releaseScene(NxScene& scene);
  NxU32 getNbScenes() const { return static_cast<NxU32>(m_scenes.size()); }
  NxScene* getScene(NxU32 i);

  // Read a cooked mesh; null (and an error report) for damaged data.
  NxConvexMesh* createConvexMesh(const NxStream& stream);
  void releaseConvexMesh(NxConvexMesh& mesh);
  // Triangle meshes may be created and released from several threads at
  // once (a loader builds the collision trees of a terrain's tiles side by
  // side); the SDK's list of them is guarded.
  NxTriangleMesh* createTriangleMesh(const NxStream& stream);
  void releaseTriangleMesh(NxTriangleMesh& mesh);
  NxU32 getNbConvexMeshes() const { return static_cast<NxU32>(m_convexMeshes.size()); }
  NxU32 getNbTriangleMeshes() const {
    std::lock_guard<std::mutex> lock(m_triangleMeshLock);
    return static_cast<NxU32>(m_triangleMeshes.size());
  }
  // Cloth and soft-body meshes (NxCloth.h); released meshes still used by
  // a body are refused.
  NxClothMesh* createClothMesh(const NxStream& stream);
  void releaseClothMesh(NxClothMesh& mesh);
  NxSoftBodyMesh* createSoftBodyMesh(const NxStream& stream);
  void releaseSoftBodyMesh(NxSoftBodyMesh& mesh);
  NxU32 getNbClothMeshes() const { return static_cast<NxU32>(m_clothMeshes.size()); }
  NxU32 getNbSoftBodyMeshes() const { return static_cast<NxU32>(m_softBodyMeshes.size()); }

  NxFoundationSDK& getFoundationSDK() { return m_foundation; }

  // Reports through the output stream given at creation (if any).
  void report(NxErrorCode code, const char* message) const;

 private:
  friend NxPhysicsSDK* NxCreatePhysicsSDK(NxU32, NxUserAllocator*, NxUserOutputStream*, const NxPhysicsSDKDesc&,
                                          NxSDKCreateError*);
  NxPhysicsSDK() = default;
  ~NxPhysicsSDK();

  NxUserOutputStream* m_out = nullptr;
  NxFoundationSDK m_foundation;
  NxReal m_params[NX_PARAMS_NUM_VALUES] = {};
  std::vector<NxScene*> m_scenes;
  std::vector<NxConvexMesh*> m_convexMeshes;
  std::vector<NxTriangleMesh*> m_triangleMeshes;
  mutable std::mutex m_triangleMeshLock;
  std::vector<NxClothMesh*> m_clothMeshes;
  std::vector<NxSoftBodyMesh*> m_softBodyMeshes;
};

// Creates the SDK. Null with an error code when the version is not this
// SDK's (NXCE_WRONG_VERSION) or the descriptor is invalid
// (NXCE_DESCRIPTOR_INVALID). One SDK at a time: a second call while one
// exists returns the same SDK (its output stream stays the first one), and
// it lives until every caller has released it.
NxPhysicsSDK* NxCreatePhysicsSDK(NxU32 sdkVersion, NxUserAllocator* allocator = nullptr,
                                 NxUserOutputStream* outputStream = nullptr,
                                 const NxPhysicsSDKDesc& desc = NxPhysicsSDKDesc(),
                                 NxSDKCreateError* errorCode = nullptr);

// ---------------------------------------------------------------- materials

enum NxMaterialFlag {
  NX_MF_ANISOTROPIC = 1 << 0,
  NX_MF_DISABLE_FRICTION = 1 << 4,
  NX_MF_DISABLE_STRONG_FRICTION = 1 << 5,
};

enum NxCombineMode { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };

class NxMaterialDesc {
 public:
  NxReal dynamicFriction = 0.0f;
  NxReal staticFriction = 0.0f;
  NxReal restitution = 0.0f;
  NxReal dynamicFrictionV = 0.0f;
  NxReal staticFrictionV = 0.0f;
  NxVec3 dirOfAnisotropy{1.0f, 0.0f, 0.0f};
  NxU32 flags = 0;
  NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
  NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
  // Frictions not negative, restitution in [0, 1], all finite.
  bool isValid() const;
};

class NxMaterial {
 public:
  NxMaterialIndex getMaterialIndex() const { return m_index; }
  NxScene& getScene() const { return *m_scene; }
  // The setters wait for a running step (which reads the materials).
  void setRestitution(NxReal r);
  NxReal getRestitution() const { return m_desc.restitution; }
  void setStaticFriction(NxReal f);
  NxReal getStaticFriction() const { return m_desc.staticFriction; }
  void setDynamicFriction(NxReal f);
  NxReal getDynamicFriction() const { return m_desc.dynamicFriction; }
  void setFlags(NxU32 flags);
  NxU32 getFlags() const { return m_desc.flags; }
  void setFrictionCombineMode(NxCombineMode m);
  NxCombineMode getFrictionCombineMode() const { return m_desc.frictionCombineMode; }
  void setRestitutionCombineMode(NxCombineMode m);
  NxCombineMode getRestitutionCombineMode() const { return m_desc.restitutionCombineMode; }
  void loadFromDesc(const NxMaterialDesc& desc);
  void saveToDesc(NxMaterialDesc& desc) const { desc = m_desc; }

 private:
  friend class NxScene;
  NxMaterial(NxScene* scene, NxMaterialIndex index) : m_scene(scene), m_index(index) {}
  NxScene* m_scene;
  NxMaterialIndex m_index;
  NxMaterialDesc m_desc;
};

// ---------------------------------------------------------------- groups and filtering

// 128 bits of group membership, tested with the scene's filter equation.
struct NxGroupsMask {
  NxU32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
  bool operator==(const NxGroupsMask& o) const {
    return bits0 == o.bits0 && bits1 == o.bits1 && bits2 == o.bits2 && bits3 == o.bits3;
  }
};

enum NxFilterOp {
  NX_FILTEROP_AND = 0,
  NX_FILTEROP_OR = 1,
  NX_FILTEROP_XOR = 2,
  NX_FILTEROP_NAND = 3,
  NX_FILTEROP_NOR = 4,
  NX_FILTEROP_NXOR = 5,
  NX_FILTEROP_SWAP_AND = 6,
};

// Applies one filter operation to two masks. SWAP_AND pairs the low half of
// each mask with the high half of the other.
NxGroupsMask NxApplyFilterOp(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b);

// Dominance of one group over another in a contact: 0 makes that side act
// as if it had infinite mass, 1 is a normal contact.
struct NxConstraintDominance {
  NxConstraintDominance(NxReal a = 1.0f, NxReal b = 1.0f) : dominance0(a), dominance1(b) {}
  NxReal dominance0, dominance1;
};

// Contact pair flags (actor group pairs and actors).
enum NxContactPairFlag {
  NX_IGNORE_PAIR = 1 << 0,
  NX_NOTIFY_ON_START_TOUCH = 1 << 1,
  NX_NOTIFY_ON_END_TOUCH = 1 << 2,
  NX_NOTIFY_ON_TOUCH = 1 << 3,
  NX_NOTIFY_ON_IMPACT = 1 << 4,
  NX_NOTIFY_ON_ROLL = 1 << 5,
  NX_NOTIFY_ON_SLIDE = 1 << 6,
  NX_NOTIFY_FORCES = 1 << 7,
  NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD = 1 << 8,
  NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD = 1 << 9,
  NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD = 1 << 10,
  NX_NOTIFY_CONTACT_MODIFICATION = 1 << 16,
  NX_NOTIFY_ALL = NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_END_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_IMPACT |
                  NX_NOTIFY_ON_ROLL | NX_NOTIFY_ON_SLIDE | NX_NOTIFY_FORCES | NX_NOTIFY_ON_START_TOUCH_FORCE_THRESHOLD |
                  NX_NOTIFY_ON_END_TOUCH_FORCE_THRESHOLD | NX_NOTIFY_ON_TOUCH_FORCE_THRESHOLD,
};

// One contact point of a reported pair.
struct NxContactPoint {
  NxVec3 point;
  NxVec3 normal;  // from the second actor towards the first
  NxReal separation = 0.0f;
  NxReal normalForce = 0.0f;
  NxShape* shapes[2] = {nullptr, nullptr};
};

// The contacts of one actor pair in the step that was reported.
struct NxContactStream {
  std::vector<NxContactPoint> points;
};
using NxConstContactStream = const NxContactStream*;

// Walks the contacts of a reported pair: its shape pairs, each with one
// patch (the points' mean normal) and the patch's points.
//   NxContactStreamIterator i(pair.stream);
//   while (i.goNextPair())
//     while (i.goNextPatch())
//       while (i.goNextPoint()) use(i.getPoint());
class NxContactStreamIterator {
 public:
  explicit NxContactStreamIterator(NxConstContactStream stream);
  bool goNextPair();
  bool goNextPatch();
  bool goNextPoint();
  NxU32 getNumPairs() const { return static_cast<NxU32>(m_pairs.size()); }
  // The shape of the current pair, null once the shape was released.
  NxShape* getShape(NxU32 index) const;
  bool isDeletedShape(NxU32 index) const { return getShape(index) == nullptr; }
  NxU32 getShapeFlags() const { return 0; }
  NxU32 getNumPatches() const { return m_pair < m_pairs.size() ? 1u : 0u; }
  NxU32 getNumPatchesRemaining() const { return m_pair < m_pairs.size() && !m_patchDone ? 1u : 0u; }
  const NxVec3& getPatchNormal() const { return m_patchNormal; }
  NxU32 getNumPoints() const;
  NxU32 getNumPointsRemaining() const;
  const NxVec3& getPoint() const;
  NxReal getSeparation() const;
  NxReal getPointNormalForce() const;

 private:
  const NxContactPoint* current() const;
  NxConstContactStream m_stream;
  std::vector<std::pair<std::size_t, std::size_t>> m_pairs;  // point ranges of the shape pairs
  std::size_t m_pair = static_cast<std::size_t>(-1);
  bool m_inPatch = false, m_patchDone = false;
  std::size_t m_point = 0;
  bool m_pointStarted = false;
  NxVec3 m_patchNormal;
};

class NxContactPair {
 public:
  NxActor* actors[2] = {nullptr, nullptr};
  NxConstContactStream stream = nullptr;
  NxVec3 sumNormalForce;
  NxVec3 sumFrictionForce;
  bool isDeletedActor[2] = {false, false};
};

// Implemented by the game: called from fetchResults for the actor pairs
// whose flags ask for the events that happened.
class NxUserContactReport {
 public:
  virtual void onContactNotify(NxContactPair& pair, NxU32 events) = 0;
  virtual ~NxUserContactReport() = default;
};

// ---------------------------------------------------------------- ray casts

class NxRay {
 public:
  NxRay() = default;
  NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
  NxVec3 orig;
  NxVec3 dir;
};

enum NxShapesType { NX_STATIC_SHAPES = 1, NX_DYNAMIC_SHAPES = 2, NX_ALL_SHAPES = 3 };

enum NxRaycastBit {
  NX_RAYCAST_SHAPE = 1 << 0,
  NX_RAYCAST_IMPACT = 1 << 1,
  NX_RAYCAST_NORMAL = 1 << 2,
  NX_RAYCAST_FACE_INDEX = 1 << 3,
  NX_RAYCAST_DISTANCE = 1 << 4,
  NX_RAYCAST_UV = 1 << 5,
  NX_RAYCAST_FACE_NORMAL = 1 << 6,
  NX_RAYCAST_MATERIAL = 1 << 7,
};

struct NxRaycastHit {
  NxShape* shape = nullptr;
  NxVec3 worldImpact;
  NxVec3 worldNormal;
  NxU32 faceID = 0;
  NxU32 internalFaceID = 0;
  NxReal distance = NX_MAX_REAL;
  NxReal u = 0.0f, v = 0.0f;
  NxMaterialIndex materialIndex = 0;
  NxU32 flags = 0;
};

// Called once per hit shape; returning false stops the cast.
class NxUserRaycastReport {
 public:
  virtual bool onHit(const NxRaycastHit& hit) = 0;
  virtual ~NxUserRaycastReport() = default;
};

// ---------------------------------------------------------------- shapes

enum NxShapeType {
  NX_SHAPE_PLANE = 0,
  NX_SHAPE_SPHERE = 1,
  NX_SHAPE_BOX = 2,
  NX_SHAPE_CAPSULE = 3,
  NX_SHAPE_WHEEL = 4,
  NX_SHAPE_CONVEX = 5,
  NX_SHAPE_MESH = 6,
  NX_SHAPE_HEIGHTFIELD = 7,
};

enum NxShapeFlag {
  NX_TRIGGER_ON_ENTER = 1 << 0,
  NX_TRIGGER_ON_LEAVE = 1 << 1,
  NX_TRIGGER_ON_STAY = 1 << 2,
  NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY,
  NX_SF_VISUALIZATION = 1 << 3,
  NX_SF_DISABLE_COLLISION = 1 << 4,
  NX_SF_FEATURE_INDICES = 1 << 5,
  NX_SF_DISABLE_RAYCASTING = 1 << 6,
  NX_SF_POINT_CONTACT_FORCE = 1 << 7,
  NX_SF_FLUID_DRAIN = 1 << 8,
  NX_SF_FLUID_DISABLE_COLLISION = 1 << 10,
  NX_SF_FLUID_TWOWAY = 1 << 11,
  NX_SF_DISABLE_RESPONSE = 1 << 12,
  NX_SF_DYNAMIC_DYNAMIC_CCD = 1 << 13,
  NX_SF_DISABLE_SCENE_QUERIES = 1 << 14,
  NX_SF_CLOTH_DRAIN = 1 << 15,
  NX_SF_CLOTH_DISABLE_COLLISION = 1 << 16,
  NX_SF_CLOTH_TWOWAY = 1 << 17,
  NX_SF_SOFTBODY_DRAIN = 1 << 18,
  NX_SF_SOFTBODY_DISABLE_COLLISION = 1 << 19,
  NX_SF_SOFTBODY_TWOWAY = 1 << 20,
};

// The SDK's default shape flags.
constexpr NxU32 NX_SF_DEFAULT = NX_SF_VISUALIZATION | NX_SF_CLOTH_TWOWAY | NX_SF_SOFTBODY_TWOWAY;

enum NxMeshPagingMode { NX_MESH_PAGING_MANUAL = 0, NX_MESH_PAGING_FALLBACK = 1, NX_MESH_PAGING_AUTO = 2 };

// Common part of every shape descriptor. A descriptor names its kind; the
// kinds below add their sizes. Descriptors are polymorphic so an actor
// descriptor can hold a list of them.
class NxShapeDesc {
 public:
  virtual ~NxShapeDesc() = default;
  NxShapeType getType() const { return m_type; }
  // Finite pose, group below 32, skin width -1 (the SDK's) or not
  // negative, mass and density not both set, and the kind's own sizes.
  virtual bool isValid() const;
  virtual NxShapeDesc* clone() const = 0;

  NxMat34 localPose;
  NxU32 shapeFlags = NX_SF_DEFAULT;
  NxCollisionGroup group = 0;
  NxMaterialIndex materialIndex = 0;
  NxReal density = 1.0f;
  NxReal mass = -1.0f;
  NxReal skinWidth = -1.0f;
  void* userData = nullptr;
  const char* name = nullptr;
  NxGroupsMask groupsMask;

 protected:
  explicit NxShapeDesc(NxShapeType type) : m_type(type) { localPose.id(); }

 private:
  NxShapeType m_type;
};

// Plane n . p = d (static actors only).
class NxPlaneShapeDesc : public NxShapeDesc {
 public:
  NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxPlaneShapeDesc(*this); }
  NxVec3 normal{0.0f, 1.0f, 0.0f};
  NxReal d = 0.0f;
};

class NxSphereShapeDesc : public NxShapeDesc {
 public:
  NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxSphereShapeDesc(*this); }
  NxReal radius = 1.0f;
};

class NxBoxShapeDesc : public NxShapeDesc {
 public:
  NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxBoxShapeDesc(*this); }
  NxVec3 dimensions{1.0f, 1.0f, 1.0f};  // half extents
};

// Capsule along the local y axis: height between the two sphere centres.
class NxCapsuleShapeDesc : public NxShapeDesc {
 public:
  NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxCapsuleShapeDesc(*this); }
  NxReal radius = 1.0f;
  NxReal height = 1.0f;
  NxU32 flags = 0;
};

class NxConvexShapeDesc : public NxShapeDesc {
 public:
  NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxConvexShapeDesc(*this); }
  NxConvexMesh* meshData = nullptr;
  NxU32 meshFlags = 0;
};

// Triangle mesh (static or kinematic actors only).
class NxTriangleMeshShapeDesc : public NxShapeDesc {
 public:
  NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxTriangleMeshShapeDesc(*this); }
  NxTriangleMesh* meshData = nullptr;
  NxU32 meshFlags = 0;
  NxMeshPagingMode meshPagingMode = NX_MESH_PAGING_MANUAL;
};

class NxShape {
 public:
  virtual ~NxShape();
  NxShapeType getType() const { return m_type; }
  NxActor& getActor() const { return *m_actor; }

  void setGroup(NxCollisionGroup group);
  NxCollisionGroup getGroup() const { return m_group; }
  void setGroupsMask(const NxGroupsMask& mask);
  const NxGroupsMask& getGroupsMask() const { return m_groupsMask; }
  void setFlag(NxShapeFlag flag, bool value);
  bool getFlag(NxShapeFlag flag) const { return (m_flags & flag) != 0; }
  NxU32 getFlags() const { return m_flags; }
  void setMaterial(NxMaterialIndex index);
  NxMaterialIndex getMaterial() const { return m_material; }
  void setName(const char* name) { m_name = name; }
  const char* getName() const { return m_name; }

  NxMat34 getLocalPose() const { return m_localPose; }
  NxVec3 getLocalPosition() const { return m_localPose.t; }
  NxMat34 getGlobalPose() const;
  NxVec3 getGlobalPosition() const { return getGlobalPose().t; }

  // The shape as its kind, or null when it is another kind.
  NxPlaneShape* isPlane();
  NxSphereShape* isSphere();
  NxBoxShape* isBox();
  NxCapsuleShape* isCapsule();
  NxConvexShape* isConvexMesh();
  NxTriangleMeshShape* isTriangleMesh();
  NxWheelShape* isWheel();

  // Casts a ray against this shape alone.
  bool raycast(const NxRay& worldRay, NxReal maxDist, NxU32 hintFlags, NxRaycastHit& hit, bool firstHit) const;

  void* userData = nullptr;

  // The Bullet shape behind this shape (for the layer's own code).
  void* getInternal() const { return m_internal; }

 protected:
  NxShape(NxActor* actor, const NxShapeDesc& desc);
  friend struct NxActorImpl;
  friend class NxActor;

  NxActor* m_actor;
  NxShapeType m_type;
  NxMat34 m_localPose;
  NxCollisionGroup m_group;
  NxGroupsMask m_groupsMask;
  NxU32 m_flags;
  NxMaterialIndex m_material;
  const char* m_name;
  void* m_internal = nullptr;  // btCollisionShape
};

class NxPlaneShape : public NxShape {
 public:
  NxVec3 getNormal() const { return m_normal; }
  NxReal getD() const { return m_d; }

 private:
  friend struct NxActorImpl;
  NxPlaneShape(NxActor* a, const NxPlaneShapeDesc& d) : NxShape(a, d), m_normal(d.normal), m_d(d.d) {}
  NxVec3 m_normal;
  NxReal m_d;
};

class NxSphereShape : public NxShape {
 public:
  NxReal getRadius() const { return m_radius; }
  // A new radius (not negative); the actor's mass stays as it is.
  void setRadius(NxReal radius);

 private:
  friend struct NxActorImpl;
  NxSphereShape(NxActor* a, const NxSphereShapeDesc& d) : NxShape(a, d), m_radius(d.radius) {}
  NxReal m_radius;
};

class NxBoxShape : public NxShape {
 public:
  NxVec3 getDimensions() const { return m_dimensions; }

 private:
  friend struct NxActorImpl;
  NxBoxShape(NxActor* a, const NxBoxShapeDesc& d) : NxShape(a, d), m_dimensions(d.dimensions) {}
  NxVec3 m_dimensions;
};

class NxCapsuleShape : public NxShape {
 public:
  NxReal getRadius() const { return m_radius; }
  NxReal getHeight() const { return m_height; }

 private:
  friend struct NxActorImpl;
  NxCapsuleShape(NxActor* a, const NxCapsuleShapeDesc& d) : NxShape(a, d), m_radius(d.radius), m_height(d.height) {}
  NxReal m_radius, m_height;
};

class NxConvexShape : public NxShape {
 public:
  NxConvexMesh& getConvexMesh() const { return *m_mesh; }

 private:
  friend struct NxActorImpl;
  NxConvexShape(NxActor* a, const NxConvexShapeDesc& d) : NxShape(a, d), m_mesh(d.meshData) {}
  NxConvexMesh* m_mesh;
};

class NxTriangleMeshShape : public NxShape {
 public:
  NxTriangleMesh& getTriangleMesh() const { return *m_mesh; }

 private:
  friend struct NxActorImpl;
  NxTriangleMeshShape(NxActor* a, const NxTriangleMeshShapeDesc& d) : NxShape(a, d), m_mesh(d.meshData) {}
  NxTriangleMesh* m_mesh;
};

// ---------------------------------------------------------------- wheels

// A tyre's force over its slip: from (0, 0) rising to (extremumSlip,
// extremumValue) where the curve is flat, then falling or rising to
// (asymptoteSlip, asymptoteValue), flat again and flat beyond; odd in the
// slip and scaled by stiffnessFactor. A stiffness of zero means no grip in
// that direction.
class NxTireFunctionDesc {
 public:
  // Slips positive and increasing, values and stiffness not negative.
  bool isValid() const;
  void setToDefault() { *this = NxTireFunctionDesc(); }
  NxReal extremumSlip = 1.0f;
  NxReal extremumValue = 0.02f;
  NxReal asymptoteSlip = 2.0f;
  NxReal asymptoteValue = 0.01f;
  NxReal stiffnessFactor = 1000000.0f;
};

// The force the function gives at that slip (stiffness included).
NxReal NxEvaluateTireFunction(const NxTireFunctionDesc& f, NxReal slip);

// A spring towards a target: force = spring (target - x) + damper (-v).
class NxSpringDesc {
 public:
  NxSpringDesc() = default;
  NxSpringDesc(NxReal s, NxReal d = 0.0f, NxReal t = 0.0f) : spring(s), damper(d), targetValue(t) {}
  bool isValid() const { return spring >= 0.0f && damper >= 0.0f && NxIsFinite(spring + damper + targetValue); }
  NxReal spring = 0.0f;
  NxReal damper = 0.0f;
  NxReal targetValue = 0.0f;
};

enum NxWheelShapeFlags {
  NX_WF_STEERABLE_INPUT = 1 << 0,
  NX_WF_STEERABLE_AUTO = 1 << 1,
  NX_WF_AFFECTED_BY_HANDBRAKE = 1 << 2,
  NX_WF_ACCELERATED = 1 << 3,
};

// A wheel on a suspension: not a solid shape but a ray along the shape's
// down axis (local -y) of length suspensionTravel + radius from the shape's
// position. The wheel rolls forward along local +z about its axle, local
// +x; the steer angle turns both about local +y. On a hit the suspension
// compresses (0 hanging, suspensionTravel fully in), and pushes the body up
// with spring (compression - targetValue travel) + damper (compression
// speed), never pulling. The tyre's longitudinal slip is (rim speed -
// forward ground speed) / |forward ground speed|, its lateral slip the angle
// of the sideways ground speed; the tyre functions turn them into forces on
// the body at the contact point (and back on the wheel's spin). Motor torque
// drives the wheel, brake torque slows it towards standing; the inverse
// wheel mass sets how fast torques change the rim speed (rim speed change =
// torque / radius x inverse wheel mass x time).
class NxWheelShapeDesc : public NxShapeDesc {
 public:
  NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) {}
  // Radius positive, travel not negative, a valid spring, valid tyre
  // functions, inverse wheel mass positive, all finite.
  bool isValid() const override;
  NxShapeDesc* clone() const override { return new NxWheelShapeDesc(*this); }
  NxReal radius = 1.0f;
  NxReal suspensionTravel = 1.0f;
  NxSpringDesc suspension;
  NxTireFunctionDesc longitudalTireForceFunction;
  NxTireFunctionDesc lateralTireForceFunction;
  NxReal inverseWheelMass = 1.0f;
  NxU32 wheelFlags = 0;
  NxReal motorTorque = 0.0f;
  NxReal brakeTorque = 0.0f;
  NxReal steerAngle = 0.0f;
};

// What a wheel touched in the last step.
struct NxWheelContactData {
  NxVec3 contactPoint;
  NxVec3 contactNormal;
  NxVec3 longitudalDirection;
  NxVec3 lateralDirection;
  NxReal contactForce = 0.0f;  // the suspension's push (not negative)
  NxReal longitudalSlip = 0.0f;
  NxReal lateralSlip = 0.0f;
  NxReal longitudalImpulse = 0.0f;
  NxReal lateralImpulse = 0.0f;
  NxMaterialIndex otherShapeMaterialIndex = 0;
  NxReal contactPosition = 0.0f;  // from the shape's position down to the contact point
};

class NxWheelShape : public NxShape {
 public:
  NxReal getRadius() const { return m_radius; }
  void setRadius(NxReal r);
  NxReal getSuspensionTravel() const { return m_travel; }
  void setSuspensionTravel(NxReal t);
  NxSpringDesc getSuspension() const { return m_suspension; }
  void setSuspension(const NxSpringDesc& s);
  NxTireFunctionDesc getLongitudalTireForceFunction() const { return m_longitudal; }
  void setLongitudalTireForceFunction(const NxTireFunctionDesc& f);
  NxTireFunctionDesc getLateralTireForceFunction() const { return m_lateral; }
  void setLateralTireForceFunction(const NxTireFunctionDesc& f);
  NxReal getInverseWheelMass() const { return m_inverseWheelMass; }
  void setInverseWheelMass(NxReal m);
  NxU32 getWheelFlags() const { return m_wheelFlags; }
  void setWheelFlags(NxU32 flags) { m_wheelFlags = flags; }
  NxReal getMotorTorque() const { return m_motorTorque; }
  void setMotorTorque(NxReal t);
  NxReal getBrakeTorque() const { return m_brakeTorque; }
  void setBrakeTorque(NxReal t);
  NxReal getSteerAngle() const { return m_steerAngle; }
  void setSteerAngle(NxReal a);
  // Spin about the axle in rad/s, positive when rolling forward.
  NxReal getAxleSpeed() const;
  void setAxleSpeed(NxReal s);

  // The shape touched in the last step (null when hanging free) and the
  // contact's data.
  NxShape* getContact(NxWheelContactData& data) const;

 private:
  friend struct NxActorImpl;
  friend struct NxWheelStepper;
  NxWheelShape(NxActor* a, const NxWheelShapeDesc& d);
  void wake();
  NxReal m_radius, m_travel;
  NxSpringDesc m_suspension;
  NxTireFunctionDesc m_longitudal, m_lateral;
  NxReal m_inverseWheelMass;
  NxU32 m_wheelFlags;
  NxReal m_motorTorque, m_brakeTorque, m_steerAngle;
  NxReal m_axleSpeed = 0.0f;
  NxShape* m_contactShape = nullptr;
  NxWheelContactData m_contact;
};

// ---------------------------------------------------------------- bodies and actors

enum NxBodyFlag {
  NX_BF_DISABLE_GRAVITY = 1 << 0,
  NX_BF_FROZEN_POS_X = 1 << 1,
  NX_BF_FROZEN_POS_Y = 1 << 2,
  NX_BF_FROZEN_POS_Z = 1 << 3,
  NX_BF_FROZEN_ROT_X = 1 << 4,
  NX_BF_FROZEN_ROT_Y = 1 << 5,
  NX_BF_FROZEN_ROT_Z = 1 << 6,
  NX_BF_FROZEN_POS = NX_BF_FROZEN_POS_X | NX_BF_FROZEN_POS_Y | NX_BF_FROZEN_POS_Z,
  NX_BF_FROZEN_ROT = NX_BF_FROZEN_ROT_X | NX_BF_FROZEN_ROT_Y | NX_BF_FROZEN_ROT_Z,
  NX_BF_KINEMATIC = 1 << 7,
  NX_BF_VISUALIZATION = 1 << 8,
  NX_BF_POSE_SLEEP_TEST = 1 << 9,
  NX_BF_FILTER_SLEEP_VEL = 1 << 10,
  NX_BF_ENERGY_SLEEP_TEST = 1 << 11,
};

class NxBodyDesc {
 public:
  NxBodyDesc() { massLocalPose.id(); }
  // Mass not negative, inertia components not negative, finite
  // velocities and pose, dampings and wake-up counter not negative, at
  // least one solver iteration.
  bool isValid() const;

  NxMat34 massLocalPose;
  NxVec3 massSpaceInertia;
  NxReal mass = 0.0f;
  NxVec3 linearVelocity;
  NxVec3 angularVelocity;
  NxReal wakeUpCounter = 0.4f;
  NxReal linearDamping = 0.0f;
  NxReal angularDamping = 0.05f;
  NxReal maxAngularVelocity = -1.0f;
  NxReal CCDMotionThreshold = 0.0f;
  NxU32 flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
  NxReal sleepLinearVelocity = -1.0f;
  NxReal sleepAngularVelocity = -1.0f;
  NxU32 solverIterationCount = 4;
  NxReal sleepEnergyThreshold = -1.0f;
  NxReal sleepDamping = 0.0f;
  NxReal contactReportThreshold = NX_MAX_REAL;
};

enum NxActorFlag {
  NX_AF_DISABLE_COLLISION = 1 << 0,
  NX_AF_DISABLE_RESPONSE = 1 << 1,
  NX_AF_LOCK_COM = 1 << 2,
  NX_AF_FLUID_DISABLE_COLLISION = 1 << 3,
  NX_AF_CONTACT_MODIFICATION = 1 << 4,
  NX_AF_FORCE_CONE_FRICTION = 1 << 5,
  NX_AF_USER_ACTOR_PAIR_FILTERING = 1 << 6,
};

enum NxActorDescType { NX_ACTORDESC = 1 };

class NxActorDesc {
 public:
  NxActorDesc() { globalPose.id(); }
  // See the class notes of the rules; the shapes are the caller's.
  bool isValid() const;
  void setToDefault() { *this = NxActorDesc(); }

  NxMat34 globalPose;
  const NxBodyDesc* body = nullptr;  // null: a static actor
  NxReal density = 0.0f;
  NxU32 flags = 0;
  NxActorGroup group = 0;
  NxDominanceGroup dominanceGroup = 0;
  NxU32 contactReportFlags = 0;
  NxU16 forceFieldMaterial = 0;
  void* userData = nullptr;
  const char* name = nullptr;
  void* compartment = nullptr;
  NxArray<NxShapeDesc*> shapes;  // not owned
  NxActorDescType type = NX_ACTORDESC;
};

enum NxForceMode {
  NX_FORCE = 0,
  NX_IMPULSE = 1,
  NX_VELOCITY_CHANGE = 2,
  NX_SMOOTH_IMPULSE = 3,
  NX_SMOOTH_VELOCITY_CHANGE = 4,
  NX_ACCELERATION = 5,
};

class NxActor {
 public:
  NxScene& getScene() const { return *m_scene; }
  void setName(const char* name) { m_name = name; }
  const char* getName() const { return m_name; }

  bool isDynamic() const;
  NxActorGroup getGroup() const { return m_group; }
  void setGroup(NxActorGroup group);
  NxDominanceGroup getDominanceGroup() const { return m_dominanceGroup; }
  void setDominanceGroup(NxDominanceGroup g);
  NxU32 getContactReportFlags() const { return m_contactReportFlags; }
  void setContactReportFlags(NxU32 flags);
  void raiseActorFlag(NxActorFlag flag);
  void clearActorFlag(NxActorFlag flag);
  bool readActorFlag(NxActorFlag flag) const { return (m_actorFlags & flag) != 0; }
  void raiseBodyFlag(NxBodyFlag flag);
  void clearBodyFlag(NxBodyFlag flag);
  bool readBodyFlag(NxBodyFlag flag) const;

  // Pose of the actor frame (not of the centre of mass).
  NxMat34 getGlobalPose() const;
  NxVec3 getGlobalPosition() const { return getGlobalPose().t; }
  NxMat33 getGlobalOrientation() const { return getGlobalPose().M; }
  NxQuat getGlobalOrientationQuat() const;
  void setGlobalPose(const NxMat34& pose);
  void setGlobalPosition(const NxVec3& pos);
  void setGlobalOrientation(const NxMat33& rot);
  void setGlobalOrientationQuat(const NxQuat& q);
  // Kinematic actors: the pose reached at the end of the next step.
  void moveGlobalPose(const NxMat34& pose);

  // Centre of mass relative to the actor frame, and in the world.
  NxMat34 getCMassLocalPose() const;
  void setCMassOffsetLocalPosition(const NxVec3& offset);
  NxVec3 getCMassGlobalPosition() const;

  void setMass(NxReal mass);
  NxReal getMass() const;
  void setMassSpaceInertiaTensor(const NxVec3& inertia);
  NxVec3 getMassSpaceInertiaTensor() const;
  // Mass and inertia from the shapes at this density (mass given: scaled to it).
  bool updateMassFromShapes(NxReal density, NxReal totalMass);

  void setLinearDamping(NxReal d);
  NxReal getLinearDamping() const;
  void setAngularDamping(NxReal d);
  NxReal getAngularDamping() const;

  void setLinearVelocity(const NxVec3& v);
  NxVec3 getLinearVelocity() const;
  void setAngularVelocity(const NxVec3& w);
  NxVec3 getAngularVelocity() const;
  void setMaxAngularVelocity(NxReal w);
  NxVec3 getPointVelocity(const NxVec3& worldPoint) const;
  NxVec3 getLocalPointVelocity(const NxVec3& localPoint) const;

  void addForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addLocalForce(const NxVec3& force, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addTorque(const NxVec3& torque, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addForceAtPos(const NxVec3& force, const NxVec3& pos, NxForceMode mode = NX_FORCE, bool wakeup = true);
  void addForceAtLocalPos(const NxVec3& force, const NxVec3& localPos, NxForceMode mode = NX_FORCE, bool wakeup = true);

  bool isSleeping() const;
  void wakeUp(NxReal wakeCounterValue = 0.4f);
  void putToSleep();
  void setSleepLinearVelocity(NxReal v);
  void setSleepAngularVelocity(NxReal w);

  NxU32 getNbShapes() const { return static_cast<NxU32>(m_shapes.size()); }
  NxShape* const* getShapes() const { return m_shapes.data(); }
  // Adds a shape; null when the descriptor is invalid for this actor.
  NxShape* createShape(const NxShapeDesc& desc);
  void releaseShape(NxShape& shape);

  void* userData = nullptr;

  NxActorImpl* getImpl() const { return m_impl.get(); }

 private:
  friend class NxScene;
  friend struct NxSceneImpl;
  friend struct NxActorImpl;
  NxActor(NxScene* scene, const NxActorDesc& desc);
  ~NxActor();

  NxScene* m_scene;
  const char* m_name;
  NxActorGroup m_group;
  NxDominanceGroup m_dominanceGroup;
  NxU32 m_contactReportFlags;
  NxU32 m_actorFlags;
  std::vector<NxShape*> m_shapes;
  std::unique_ptr<NxActorImpl> m_impl;
};

// ---------------------------------------------------------------- force fields

enum NxForceFieldCoordinates {
  NX_FFC_CARTESIAN = 0,
  NX_FFC_SPHERICAL = 1,
  NX_FFC_CYLINDRICAL = 2,
  NX_FFC_TOROIDAL = 3,
};

// How a kind of object reacts to a force field.
enum NxForceFieldType {
  NX_FF_TYPE_GRAVITATIONAL = 0,
  NX_FF_TYPE_OTHER = 1,
  NX_FF_TYPE_NO_INTERACTION = 2,
};

enum NxForceFieldFlags {
  NX_FFF_VOLUMETRIC_SCALING_FLUID = 1 << 5,
  NX_FFF_VOLUMETRIC_SCALING_CLOTH = 1 << 6,
  NX_FFF_VOLUMETRIC_SCALING_SOFTBODY = 1 << 7,
  NX_FFF_VOLUMETRIC_SCALING_RIGIDBODY = 1 << 8,
};

// Force = constant + positionMultiplier (p - positionTarget)
//       + velocityMultiplier (v - velocityTarget) (+ noise),
// with p and v in the field's frame, divided by
// 1 + falloffLinear |p| + falloffQuadratic |p|^2.
class NxForceFieldLinearKernelDesc {
 public:
  NxForceFieldLinearKernelDesc() { positionMultiplier.zero(), velocityMultiplier.zero(); }
  bool isValid() const;
  NxVec3 constant;
  NxMat33 positionMultiplier;
  NxVec3 positionTarget;
  NxMat33 velocityMultiplier;
  NxVec3 velocityTarget;
  NxReal torusRadius = 1.0f;
  NxVec3 falloffLinear;
  NxVec3 falloffQuadratic;
  NxVec3 noise;
  const char* name = nullptr;
  void* userData = nullptr;
};

class NxForceFieldLinearKernel {
 public:
  NxScene& getScene() const { return *m_scene; }
  const NxForceFieldLinearKernelDesc& getDesc() const { return m_desc; }
  void setConstant(const NxVec3& c);
  NxVec3 evaluate(const NxVec3& position, const NxVec3& velocity) const;
  void* userData = nullptr;

 private:
  friend class NxScene;
  NxForceFieldLinearKernel(NxScene* s, const NxForceFieldLinearKernelDesc& d) : m_scene(s), m_desc(d) {}
  NxScene* m_scene;
  NxForceFieldLinearKernelDesc m_desc;
};

enum NxForceFieldShapeType { NX_SHAPE_FF_BOX = 0, NX_SHAPE_FF_SPHERE = 1 };

// A volume of a force field (relative to the field's pose).
class NxForceFieldShapeDesc {
 public:
  virtual ~NxForceFieldShapeDesc() = default;
  virtual bool contains(const NxVec3& localPoint) const = 0;
  virtual NxForceFieldShapeDesc* clone() const = 0;
  virtual bool isValid() const { return pose.isFinite(); }
  NxMat34 pose;
  void* userData = nullptr;
  const char* name = nullptr;

 protected:
  NxForceFieldShapeDesc() { pose.id(); }
};

class NxBoxForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  bool contains(const NxVec3& p) const override;
  NxForceFieldShapeDesc* clone() const override { return new NxBoxForceFieldShapeDesc(*this); }
  bool isValid() const override;
  NxVec3 dimensions{1.0f, 1.0f, 1.0f};  // half extents
};

class NxSphereForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  bool contains(const NxVec3& p) const override { return p.magnitudeSquared() <= radius * radius; }
  NxForceFieldShapeDesc* clone() const override { return new NxSphereForceFieldShapeDesc(*this); }
  bool isValid() const override { return NxForceFieldShapeDesc::isValid() && radius >= 0.0f; }
  NxReal radius = 1.0f;
};

class NxForceFieldDesc {
 public:
  NxForceFieldDesc() { pose.id(); }
  bool isValid() const;
  NxMat34 pose;
  NxActor* actor = nullptr;  // the field moves with it when set
  NxForceFieldCoordinates coordinates = NX_FFC_CARTESIAN;
  NxArray<NxForceFieldShapeDesc*> includeGroupShapes;  // not owned
  NxCollisionGroup group = 0;
  NxGroupsMask groupsMask;
  NxForceFieldLinearKernel* kernel = nullptr;
  NxU16 forceFieldVariety = 0;
  NxForceFieldType fluidType = NX_FF_TYPE_OTHER;
  NxForceFieldType clothType = NX_FF_TYPE_OTHER;
  NxForceFieldType softBodyType = NX_FF_TYPE_OTHER;
  NxForceFieldType rigidBodyType = NX_FF_TYPE_OTHER;
  NxU32 flags = NX_FFF_VOLUMETRIC_SCALING_FLUID | NX_FFF_VOLUMETRIC_SCALING_CLOTH | NX_FFF_VOLUMETRIC_SCALING_SOFTBODY |
                NX_FFF_VOLUMETRIC_SCALING_RIGIDBODY;
  const char* name = nullptr;
  void* userData = nullptr;
};

// Pushes the dynamic rigid bodies whose centre of mass lies inside one of
// its shapes (and whose shapes pass the field's group and mask filter).
class NxForceField {
 public:
  NxScene& getScene() const { return *m_scene; }
  NxMat34 getPose() const;
  void setPose(const NxMat34& pose);
  NxForceFieldLinearKernel* getForceFieldKernel() const { return m_desc.kernel; }
  void* userData = nullptr;

 private:
  friend class NxScene;
  friend struct NxSceneImpl;
  NxForceField(NxScene* s, const NxForceFieldDesc& d);
  ~NxForceField();
  NxScene* m_scene;
  NxForceFieldDesc m_desc;
  std::vector<std::unique_ptr<NxForceFieldShapeDesc>> m_shapes;
};

// ---------------------------------------------------------------- scenes

enum NxSimulationType { NX_SIMULATION_SW = 0, NX_SIMULATION_HW = 1 };
enum NxTimeStepMethod { NX_TIMESTEP_FIXED = 0, NX_TIMESTEP_VARIABLE = 1, NX_TIMESTEP_INHERIT = 2 };
enum NxSimulationStatus { NX_RIGID_BODY_FINISHED = 1 << 0, NX_ALL_FINISHED = NX_RIGID_BODY_FINISHED };

enum NxSceneFlags {
  NX_SF_DISABLE_SSE = 1 << 0,
  NX_SF_DISABLE_COLLISIONS = 1 << 1,
  NX_SF_SIMULATE_SEPARATE_THREAD = 1 << 2,
  NX_SF_ENABLE_MULTITHREAD = 1 << 3,
  NX_SF_ENABLE_ACTIVETRANSFORMS = 1 << 4,
  NX_SF_RESTRICTED_SCENE = 1 << 5,
  NX_SF_DISABLE_SCENE_MUTEX = 1 << 6,
};

class NxSceneDesc {
 public:
  // Finite gravity, a positive step and at least one sub-step.
  bool isValid() const;
  void setToDefault() { *this = NxSceneDesc(); }

  NxVec3 gravity;
  NxUserContactReport* userContactReport = nullptr;
  NxReal maxTimestep = 1.0f / 60.0f;
  NxU32 maxIter = 8;
  NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
  NxU32 flags = NX_SF_SIMULATE_SEPARATE_THREAD;
  NxSimulationType simType = NX_SIMULATION_SW;
  bool groundPlane = false;
  bool boundsPlanes = false;
  void* userData = nullptr;
  const char* name = nullptr;
};

class NxScene {
 public:
  NxPhysicsSDK& getPhysicsSDK() const { return *m_sdk; }
  NxSimulationType getSimType() const { return NX_SIMULATION_SW; }

  void setGravity(const NxVec3& g);
  void getGravity(NxVec3& g) const;
  void setTiming(NxReal maxTimestep = 1.0f / 60.0f, NxU32 maxIter = 8, NxTimeStepMethod method = NX_TIMESTEP_FIXED);

  // Starts the steps that fit into elapsed time (fixed steps: the rest
  // carries over; at most maxIter steps, time beyond them is dropped) on
  // the scene's thread and returns. A step still running from an earlier
  // call is finished first.
  void simulate(NxReal elapsedTime);
  // True once the steps of the last simulate are done (block: waits for
  // them); false when nothing was started since the last fetch.
  bool checkResults(NxSimulationStatus status, bool block = false);
  // Ends the step started by simulate: the cloth and soft-body results go
  // into their receive buffers and the contact reports are delivered, here
  // on the caller's thread. False when no step was started since the last
  // fetch, or (block false) while the step still runs; block waits for it.
  bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr);
  void flushStream() {}
  // False from a simulate that started steps until their results were
  // fetched. A simulate with no whole step to run leaves the scene
  // writable: nothing simulates.
  bool isWritable() const { return !m_stepsInFlight; }
  // Waits for a step running on the scene's thread; one test of a flag
  // when none runs. Every call that touches scene state begins with it.
  void waitForStep() const {
    if (m_stepRunning.load(std::memory_order_acquire)) joinStep();
  }

  NxMaterial* createMaterial(const NxMaterialDesc& desc);
  void releaseMaterial(NxMaterial& material);
  // The material at that index; indices without a material give the
  // default material 0.
  NxMaterial* getMaterialFromIndex(NxMaterialIndex index);
  NxU32 getNbMaterials() const;
  NxMaterialIndex getHighestMaterialIndex() const { return static_cast<NxMaterialIndex>(m_materials.size() - 1); }

  void setGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2, bool enable);
  bool getGroupCollisionFlag(NxCollisionGroup g1, NxCollisionGroup g2) const;
  void setFilterOps(NxFilterOp op0, NxFilterOp op1, NxFilterOp op2);
  void setFilterBool(bool flag);
  void setFilterConstant0(const NxGroupsMask& mask);
  void setFilterConstant1(const NxGroupsMask& mask);
  void getFilterOps(NxFilterOp& op0, NxFilterOp& op1, NxFilterOp& op2) const;
  bool getFilterBool() const { return m_filterBool; }
  NxGroupsMask getFilterConstant0() const { return m_filterConstant0; }
  NxGroupsMask getFilterConstant1() const { return m_filterConstant1; }
  // (g0 op0 K0) op2 (g1 op1 K1), true when any bit is set, compared with
  // the filter bool.
  bool filterMasks(const NxGroupsMask& g0, const NxGroupsMask& g1) const;
  // Whether two shapes may touch: group pair flag and filter equation.
  bool shapesCollide(const NxShape& a, const NxShape& b) const;

  void setDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2, NxConstraintDominance& dominance);
  NxConstraintDominance getDominanceGroupPair(NxDominanceGroup g1, NxDominanceGroup g2) const;

  void setActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2, NxU32 flags);
  NxU32 getActorGroupPairFlags(NxActorGroup g1, NxActorGroup g2) const;
  // Pair flags for two actors: their groups' flags with both actors' own.
  NxU32 getActorPairFlags(const NxActor& a, const NxActor& b) const;

  void setUserContactReport(NxUserContactReport* report) { m_contactReport = report; }
  NxUserContactReport* getUserContactReport() const { return m_contactReport; }

  // Null (and an error report) for an invalid descriptor or while a step
  // runs.
  NxActor* createActor(const NxActorDesc& desc);
  void releaseActor(NxActor& actor);
  NxU32 getNbActors() const { return static_cast<NxU32>(m_actors.size()); }
  NxActor** getActors() { return m_actors.data(); }

  // Every shape the ray meets within maxDist (groups: bit per collision
  // group; groupsMask: tested with the filter equation), in no set order.
  // Returns the number of shapes hit.
  NxU32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapesType,
                         NxU32 groups = 0xFFFFFFFFu, NxReal maxDist = NX_MAX_F32, NxU32 hintFlags = 0xFFFFFFFFu,
                         const NxGroupsMask* groupsMask = nullptr);
  // The nearest shape hit, or null.
  NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                               NxU32 groups = 0xFFFFFFFFu, NxReal maxDist = NX_MAX_F32, NxU32 hintFlags = 0xFFFFFFFFu,
                               const NxGroupsMask* groupsMask = nullptr);
  bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapesType, NxU32 groups = 0xFFFFFFFFu,
                       NxReal maxDist = NX_MAX_F32, const NxGroupsMask* groupsMask = nullptr);

  NxForceFieldLinearKernel* createForceFieldLinearKernel(const NxForceFieldLinearKernelDesc& desc);
  void releaseForceFieldLinearKernel(NxForceFieldLinearKernel& kernel);
  NxForceField* createForceField(const NxForceFieldDesc& desc);
  void releaseForceField(NxForceField& field);
  NxU32 getNbForceFields() const { return static_cast<NxU32>(m_forceFields.size()); }

  // Cloth and soft bodies (NxCloth.h). Null (and an error report) for an
  // invalid descriptor or while a step runs.
  NxCloth* createCloth(const NxClothDesc& desc);
  void releaseCloth(NxCloth& cloth);
  NxU32 getNbCloths() const { return static_cast<NxU32>(m_cloths.size()); }
  NxCloth** getCloths() { return m_cloths.data(); }
  NxSoftBody* createSoftBody(const NxSoftBodyDesc& desc);
  void releaseSoftBody(NxSoftBody& softBody);
  NxU32 getNbSoftBodies() const { return static_cast<NxU32>(m_softBodies.size()); }
  NxSoftBody** getSoftBodies() { return m_softBodies.data(); }

  NxU32 getNbSteps() const {
    waitForStep();
    return m_totalSteps;
  }
  NxSceneImpl* getImpl() const { return m_impl.get(); }

  void* userData = nullptr;

 private:
  friend class NxPhysicsSDK;
  friend struct NxSceneImpl;
  friend class NxActor;
  NxScene(NxPhysicsSDK* sdk, const NxSceneDesc& desc);
  ~NxScene();
  // One fixed step; fraction: how much of this simulate call's kinematic
  // moves is done at its end.
  void step(NxReal dt, NxReal fraction);
  void applyForceFields(NxReal dt);
  // The work of one simulate call on the scene's thread: the steps, then
  // the contact events against the call before.
  void runSteps(NxU32 steps, NxReal dt);
  void joinStep() const;

  NxPhysicsSDK* m_sdk;
  NxVec3 m_gravity;
  NxReal m_maxTimestep;
  NxU32 m_maxIter;
  NxTimeStepMethod m_method;
  NxReal m_accumulator = 0.0f;
  bool m_stepping = false;                         // inside the steps (on the scene's thread)
  bool m_started = false;                          // simulate called, results not fetched yet
  bool m_stepsInFlight = false;                    // ... and it started steps
  mutable std::atomic<bool> m_stepRunning{false};  // a step is being worked on
  bool m_softResultsDue = false;                   // steps ran whose cloth results are not written yet
  NxU32 m_totalSteps = 0;
  NxUserContactReport* m_contactReport;

  std::vector<NxMaterial*> m_materials;  // slot 0 is the default material; freed slots are null
  bool m_groupFlags[32][32];
  NxFilterOp m_filterOps[3] = {NX_FILTEROP_OR, NX_FILTEROP_OR, NX_FILTEROP_AND};
  bool m_filterBool = false;
  NxGroupsMask m_filterConstant0, m_filterConstant1;
  std::vector<std::pair<NxU32, NxConstraintDominance>> m_dominance;  // key g1 << 16 | g2
  std::vector<std::pair<NxU32, NxU32>> m_actorPairFlags;             // key min << 16 | max
  std::vector<NxActor*> m_actors;
  std::vector<NxForceFieldLinearKernel*> m_kernels;
  std::vector<NxForceField*> m_forceFields;
  std::vector<NxCloth*> m_cloths;
  std::vector<NxSoftBody*> m_softBodies;
  std::unique_ptr<NxSceneImpl> m_impl;
};
