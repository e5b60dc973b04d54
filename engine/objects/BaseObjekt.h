// BaseObjekt: the base class of every scene object.
//
// Every object in the scene graph, every object a camera follows and every
// object a render list holds is a BaseObjekt. Objects are reference counted
// through NamedObject and live on the heap.
//
// This class holds the state that the scene graph, the render lists and the
// cameras read: the stored position, the world bounding box (recomputed by
// the object's own box calculation when marked out of date), the render
// priority, the transparency settings, the squared camera distance, the
// scene-graph links, the instance list and the transform-changed signal.
// The configuration node, transforms, update, drawing, lights, sounds and
// attach points come with the object model itself.
//
// Physics: the object carries the description of the actor it may become
// (shape parameters, actor and body templates, read from "BASE_DATA") and,
// once created, its actors in a physics scene with one ActorUserData each.
// Actors are released by releasePhysX, by the destructor, or when their
// scene announces its release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/physx/NxCooking.h"

#include "engine/core/BoundingBox.h"
#include "engine/core/NamedObject.h"
#include "engine/physics/PhysXDescriptions.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class SceneGraph;
class SceneGraphNode;
class PhysXScene;
class PhysXMeshData;
struct ActorUserData;

class BaseObjekt : public NamedObject {
 public:
  BaseObjekt();
  explicit BaseObjekt(const std::wstring& name);
  ~BaseObjekt() override;
  // Copies follow the object model's cloning rules, which come with it.
  BaseObjekt(const BaseObjekt&) = delete;
  BaseObjekt& operator=(const BaseObjekt&) = delete;

  // Emitted with the object after every change of position, scale, rotation
  // or world matrix; the scene graph re-inserts the object on it.
  sigslot::signal1<BaseObjekt&> transformChanged;

  // The stored position ("POSITION"), before any camera offset.
  const D3DXVECTOR3& getPosition() const { return m_position; }

  // The world box; recomputed first when it is marked out of date.
  BoundingBox getBoundingBox();

  // The squared camera distance of the last camera pass (back-to-front key).
  double getCameraDistance() const { return m_cameraDistance; }

  // "TRANSPARENT" set, or "ALPHA" below 1, or far-distance fading on.
  bool isTransparent() const { return m_transparent || m_alpha < 1.0f || m_farDistEnabled; }

  // "PRIORITY"; 0 = none. Render lists compare it unsigned, smaller first.
  std::uint32_t getPriority() const { return static_cast<std::uint32_t>(m_priority); }

  // "MOVE_WITH_CAMERA"; 0 = the object does not follow the camera.
  std::int32_t getMoveWithCameraMode() const { return m_moveWithCameraMode; }

  // The octree node holding the object, and the owning scene graph (both
  // null while the object is in no scene graph). Not owned.
  SceneGraphNode* getSceneGraphNode() const { return m_sceneGraphNode; }
  void setSceneGraphNode(SceneGraphNode* node) { m_sceneGraphNode = node; }
  SceneGraph* getSceneGraph() const { return m_sceneGraph; }
  void setSceneGraph(SceneGraph* graph) { m_sceneGraph = graph; }

  // The object that stands for this object's instance group: the object
  // itself unless it was made a copy of another.
  BaseObjekt* getInstanceSource() const { return m_parent; }

  // The instances an instance source draws this time (not retained).
  void clearInstanceList() { m_instances.clear(); }
  void addInstance(BaseObjekt* object) { m_instances.push_back(object); }
  const std::vector<BaseObjekt*>& getInstances() const { return m_instances; }

  // Whether drawing this object draws its instance list in one call.
  virtual bool isInstanced() const { return false; }

  // ---- physics

  // Reads every "PHYSX_SHAPE_PARAM" child of "BASE_DATA", then
  // "PHYSX_ACTOR_DESC" (with "SLEEPING") and "PHYSX_BODY_DESC" when present.
  void loadPhysXDescription(const XMLNode& baseData, const PhysXMeshLookup& meshes = {});
  // Appends one "PHYSX_SHAPE_PARAM" per shape, then "PHYSX_ACTOR_DESC" and
  // "PHYSX_BODY_DESC" to "BASE_DATA".
  void savePhysXDescription(XMLNode& baseData) const;

  // Runs the creations this object asks for; false when it asks for none
  // or one of them failed.
  virtual bool createPhysX();
  // Creates the object's actor in scene (or the remembered scene, or the
  // active scene). Returns the number of existing actors when there are
  // some (nothing is created twice), 1 after creating one, 0 on failure.
  virtual int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene);
  // Soft bodies and cloth come with their object kinds: 0 here.
  virtual int createPhysXSoftBodys(std::vector<void*>& softBodies, PhysXScene* scene);
  virtual int createPhysXCloths(std::vector<void*>& cloths, PhysXScene* scene);
  // Cook the source mesh (scaled by the object's scale and the parameter's
  // size) and create the SDK's mesh. The descriptor is allocated when null
  // and left to the caller.
  virtual bool createPhysXTriangleMesh(NxTriangleMeshDesc*& desc, NxTriangleMesh*& mesh, PhysXMeshData* source,
                                       const PhysXShapeParam* param);
  virtual bool createPhysXConvexMesh(NxConvexMeshDesc*& desc, NxConvexMesh*& mesh, PhysXMeshData* source,
                                     const PhysXShapeParam* param);
  // Releases the object's actors (the scene stays remembered).
  virtual void releasePhysX();
  virtual std::vector<NxActor*> getPhysXActors() const { return m_physXActors; }

  // A new shape descriptor for one parameter (the caller deletes it), null
  // on failure (logged).
  NxShapeDesc* createPhysXShapeDesc(const PhysXShapeParam& param);
  // Slot of the scene's released signal.
  void onPhysXSceneReleased(PhysXScene& scene);

  // The actor pose: the object's rotation (a D3DX matrix holds it
  // transposed) and its position.
  NxMat34 getPhysXPose() const;
  // Takes position and rotation from the first actor (the object follows
  // the simulation); emits transformChanged when there is an actor.
  void takePhysXPose();

  const D3DXVECTOR3& getScale() const { return m_scale; }
  void setScale(const D3DXVECTOR3& scale) { m_scale = scale; }
  // The rotation (upper 3x3 of a row-vector matrix; the rest is ignored).
  const D3DXMATRIX& getRotation() const { return m_rotation; }
  void setRotation(const D3DXMATRIX& rotation) { m_rotation = rotation; }
  void setPosition(const D3DXVECTOR3& position) { m_position = position; }

  PhysXScene* getPhysXScene() const { return m_physXScene; }
  const std::vector<PhysXShapeParam>& getShapeParams() const { return m_shapeParams; }
  const NxActorDesc& getActorDesc() const { return m_actorDesc; }
  const NxBodyDesc& getBodyDesc() const { return m_bodyDesc; }
  bool getStartSleeping() const { return m_startSleeping; }
  const std::vector<ActorUserData*>& getActorUserData() const { return m_actorUserData; }

  // Names and groups an object kind builds its own actors with: from the
  // first shape parameter, or the kind's material and collision group when
  // there is none (unknown names fall back as the scene's lookups do).
  struct PhysXResolved {
    NxMaterialIndex materialIndex = 0;
    NxCollisionGroup group = 0;
    NxGroupsMask groupsMask;
    NxDominanceGroup dominanceGroup = 0;
    NxActorGroup actorGroup = 0;
  };

  // One tree of a tree object: where it stands and its size along x, y, z.
  struct PhysXTreeInstance {
    NxVec3 position;
    NxVec3 scale;
  };

  // The boxes of one tree instance of size s: the trunk, and the crown
  // unless onlyTrunk.
  static std::vector<NxBoxShapeDesc> makeTreeShapeDescs(const NxVec3& s, bool onlyTrunk, const PhysXResolved& r);
  // The street surface shape on a cooked mesh.
  static NxTriangleMeshShapeDesc makeStreetShapeDesc(NxTriangleMesh* mesh, const PhysXResolved& r);

  // Attach points that cameras follow; this base class has none.
  std::uint32_t getAttachPointCount() const { return 0; }
  AttachPoint* getAttachPoint(std::uint32_t index) const {
    (void)index;
    return nullptr;
  }

 protected:
  // Computes m_boundingBox in world space.
  virtual void calcBoundingBox() = 0;

  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  bool m_boxDirty = true;
  BoundingBox m_boundingBox;
  double m_cameraDistance = 0.0;
  bool m_transparent = false;
  float m_alpha = 1.0f;
  bool m_farDistEnabled = false;
  std::int32_t m_moveWithCameraMode = 0;
  std::int32_t m_priority = 0;
  SceneGraph* m_sceneGraph = nullptr;
  SceneGraphNode* m_sceneGraphNode = nullptr;
  std::vector<BaseObjekt*> m_instances;
  BaseObjekt* m_parent;

  // For kinds that build their actors themselves (trees, streets): the
  // common beginning of createPhysXActors. False with result set when the
  // call is already answered (no SDK or scene: 0; existing actors: appended,
  // their number); true when the kind should build its actors.
  bool beginOwnPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene, int& result);
  PhysXResolved resolvePhysXNames(const std::wstring& kindMaterial, const std::wstring& kindGroup) const;
  // What the tree kind's createPhysXActors does: one actor per instance
  // (trunk box, crown box unless onlyTrunk), "BAUM_MAT" / "VEGETATION_CG"
  // without shape parameters. Returns the number of actors.
  int createTreePhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene,
                            const std::vector<std::vector<PhysXTreeInstance>>& groups, bool onlyTrunk);
  // What the street kind's createPhysXActors does: one static actor on the
  // surface cooked by createPhysXTriangleMesh, "STRASSE_MAT" /
  // "STATISCHE_OBJEKTE_CG" without shape parameters. 1 when made, else 0.
  int createStreetPhysXActor(std::vector<NxActor*>& actors, PhysXScene* scene, PhysXMeshData* surface);
  // Creates one actor of the kind (after waiting for the scene), lists it
  // with its ActorUserData; null (logged) when the SDK refuses it.
  NxActor* addOwnPhysXActor(const NxActorDesc& desc, std::vector<NxActor*>& actors);
  // Gives the meshes cooked for this object's shapes back to the SDK (those
  // no shape uses any more).
  void releaseCookedMeshes();

  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  D3DXMATRIX m_rotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  std::vector<PhysXShapeParam> m_shapeParams;
  NxActorDesc m_actorDesc;
  bool m_startSleeping = false;
  NxBodyDesc m_bodyDesc;
  PhysXScene* m_physXScene = nullptr;  // not owned
  std::vector<NxActor*> m_physXActors;
  std::vector<ActorUserData*> m_actorUserData;  // owned
  // Meshes cooked for this object's shapes: given back to the SDK when the
  // actors are released or their creation failed.
  std::vector<NxConvexMesh*> m_cookedConvexMeshes;
  std::vector<NxTriangleMesh*> m_cookedTriangleMeshes;
  bool m_createPhysXActors = false;
  bool m_createPhysXCloths = false;
  bool m_createPhysXSoftBodys = false;
};

}  // namespace Trov
