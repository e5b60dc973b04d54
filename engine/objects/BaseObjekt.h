// BaseObjekt: the base class of every scene object.
//
// Every object in the scene graph, every object a camera follows and every
// object a render list holds is a BaseObjekt. Objects are reference counted
// through NamedObject and live on the heap.
//
// Transform: position (plus a camera offset while the object moves with the
// camera), scale and rotation make the world matrix = billboard x scale x
// rotation x translation. Setters compare exactly and report whether
// anything changed; a change rebuilds the matrix, marks the bounds out of
// date, hands the matrix to every attach point and emits its own signal and
// then transformChanged (the scene graph re-inserts the object on it).
// While a pose is taken from the physics the signals are held back and one
// transformChanged follows. Every change of the world box (marked out of
// date, or set by a kind outside calcBoundingBox) is reported to the bounds
// link, if any (BoundsListener): the scene graph keeps copies of the boxes.
//
// Per camera: billboards turn to the update camera (mode 1) or also to each
// pass camera (mode 2); objects that move with the camera follow it the same
// way; calcCameraParams stores the squared camera distance and, with
// "FAR_DIST" on, whether the object is within its last far distance.
//
// Instances: clones hang on the root of their source's group (a flat, two
// level hierarchy); the render lists gather the visible members of a group
// into the root's instance list. Render-pass membership comes from the
// object's RenderPassFlags.
//
// Physics: the object carries the description of the actor it may become
// (shape parameters, actor and body templates, read from "BASE_DATA") and,
// once created, its actors in a physics scene with one ActorUserData each.
// Actors are released by releasePhysX, by the destructor, or when their
// scene announces its release. While the update takes the physics pose, the
// object follows its first actor.
//
// Lights: light attach points ("LIGHT_ATTACH") carry lights of the
// renderer's templates; they are switched by hand (setLightsOn), by the
// object entering or leaving a scene graph, and by the time of day. Sounds:
// "SOUND" entries the object plays by name as 3D cues at its position or at
// one of its actors; the update keeps the playing cues' emitters on the
// object. Drawing comes with the object kinds. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/BoundingSphere.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/RenderPassFlags.h"
#include "engine/physics/PhysXDescriptions.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/physx/NxCooking.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class PlayingSoundCue;
class BaseTexture;
class ObjektManager;
class PhysXScene;
class PhysXMeshData;
struct ActorUserData;
class XMLNode;
class Camera;
class Effect;
class EffectBundle;
class SceneGraph;
class TextureCube;
class SceneGraphNode;

// The names of a render pass from the top of the render manager's tree down
// to the pass.
using RenderPassPath = std::vector<std::wstring>;

class AttachedLightHost;
class BaseObjekt;

// Told that an object's world box may have changed: it was marked out of
// date (recomputed on the next getBoundingBox) or set anew. A holder of
// copies of boxes (the scene graph) reads them again. The call must not ask
// the object for its box (a box computation may itself report a change).
class BoundsListener {
 public:
  virtual void onBoundsChanged(BaseObjekt& object) = 0;

 protected:
  ~BoundsListener() = default;
};

// The way from the objects to one listener, shared by the listener and the
// objects it watches: the listener clears it when it goes, so an object that
// outlives it never calls it.
struct BoundsLink {
  BoundsListener* listener = nullptr;
};

class BaseObjekt : public NamedObject {
 public:
  class LightAttachPoint;  // engine/objects/LightAttachPoint.h
  class PlayableSound;     // engine/objects/PlayableSound.h

  // Degrees to radians and back as the objects have always converted them.
  static constexpr float kDegToRad = 0.017453292f;
  static constexpr float kRadToDeg = 57.295776f;
  // The far distances when none are configured.
  static constexpr float kNoFarDistance = 3.4028235e38f;

  BaseObjekt();
  explicit BaseObjekt(const std::wstring& name);
  // Reads the common keys of an "OBJEKT" node: "NAME", "BASE_DATA" (far
  // distances, transparency, alpha, mask colour, billboard and camera modes,
  // effect, priority, scene-graph and physics-pose switches, render passes,
  // position, scale, rotation in any of its three forms, light parameters,
  // camera attach points, physics descriptions), "TEXTURES", "SOUNDS" and
  // "AMBIENT_SOUNDS" (light attach points and sounds in file order). The
  // kinds read their own section after it.
  BaseObjekt(const XMLNode& node, ObjektManager* manager);
  // A copy joins the source's instance group (it hangs on the group's root)
  // with the source's transform and settings; it has its own attach points,
  // no scene graph, no instances and no children.
  BaseObjekt(const BaseObjekt& source);
  BaseObjekt& operator=(const BaseObjekt&) = delete;
  // Releases the attach points; when this object is the root of a group,
  // its first child becomes the new root of the others.
  ~BaseObjekt() override;

  // Writes the common configuration into an empty node ("TYPE" empty; the
  // kinds fill it and add their section).
  void save(XMLNode& node) override;
  // A copy of the same kind (one reference), or null for kinds that cannot
  // be copied.
  virtual BaseObjekt* clone() const { return nullptr; }
  ObjektManager* getObjektManager() const { return m_objektManager; }

  sigslot::signal2<BaseObjekt&, const D3DXVECTOR3&> positionChanged;
  sigslot::signal2<BaseObjekt&, const D3DXVECTOR3&> scaleChanged;
  sigslot::signal2<BaseObjekt&, const D3DXQUATERNION&> rotationChanged;
  sigslot::signal1<BaseObjekt&> transformChanged;

  // ---- transform ----
  // The stored position ("POSITION"), without the camera offset.
  const D3DXVECTOR3& getPosition() const { return m_position; }
  const D3DXVECTOR3& getWorldPosition() const { return m_worldPosition; }
  const D3DXVECTOR3& getScale() const { return m_scale; }
  const D3DXQUATERNION& getRotation() const { return m_rotation; }
  const D3DXMATRIX& getWorldMatrix() const { return m_worldMatrix; }
  // alsoPhysX also moves the first physics actor (when the object has one).
  virtual bool setPosition(const D3DXVECTOR3& position, const bool& alsoPhysX = false);
  virtual bool setScale(const D3DXVECTOR3& scale);
  // Degrees: yaw, pitch, roll.
  virtual bool setRotationYawPitchRoll(const D3DXVECTOR3& degrees, const bool& alsoPhysX = false);
  virtual bool setRotationQuaternion(const D3DXQUATERNION& rotation, const bool& alsoPhysX = false);
  virtual bool setRotationMatrix(const D3DXMATRIX& rotation, const bool& alsoPhysX = false);
  // Degrees: heading, attitude, bank.
  virtual bool setRotationEuler(const D3DXVECTOR3& degrees, const bool& alsoPhysX = false);
  virtual bool setWorldMatrix(const D3DXMATRIX& world, const bool& alsoPhysX = false);
  // Takes a pose (rotation matrix and position) as the physics reports it,
  // each part only while "TAKE_PHYSX_ROTATION" / "TAKE_PHYSX_POSITION" is
  // on: one transformChanged at the end, no position or rotation signal.
  bool takePose(const D3DXMATRIX& rotation, const D3DXVECTOR3& position, const bool& alsoPhysX = false);
  // Heading, attitude, bank in degrees.
  D3DXVECTOR3 getRotationEuler() const;
  // Yaw, pitch, roll in degrees, each in [0, 360).
  D3DXVECTOR3 getRotationYawPitchRoll() const;
  // Rebuilds the world matrix and hands it to the attach points (no signal).
  void updateMatrix();
  void setBillboardMode(int mode);
  int getBillboardMode() const { return m_billboardMode; }

  // The heading/attitude/bank quaternion of the objects' Euler convention.
  static D3DXQUATERNION eulerToQuaternion(const D3DXVECTOR3& degrees);

  // ---- per frame and per camera ----
  virtual unsigned getInitPassCount() const { return 1; }
  virtual void postInit(const int& pass) { (void)pass; }
  // Billboards and camera following for the update camera.
  virtual void update(Camera& camera, const bool& takePhysXPose);
  virtual void render(Camera& camera) { (void)camera; }
  // Squared camera distance, pass-camera following and the far-distance
  // test.
  virtual void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition);
  double getCameraDistance() const { return m_cameraDistance; }
  const D3DXVECTOR3& getCameraPosition() const { return m_cameraPosition; }
  // Within the far distance, or standing for visible instances.
  bool isDistanceVisible() const { return m_inFarDistRange || !m_instances.empty(); }
  void setFarDistFading(bool on);
  void setFarDistances(bool on, const float distances[4]);
  const float* getFarDistances() const { return m_farDist; }
  // The far distances as the effects read them ("g_fardist"): the four set
  // while the fading is on, else (0, 0, kNoFarDistance, kNoFarDistance).
  D3DXVECTOR4 getFarDistanceParam() const {
    return m_farDistEnabled ? D3DXVECTOR4(m_farDist[0], m_farDist[1], m_farDist[2], m_farDist[3])
                            : D3DXVECTOR4(0.0f, 0.0f, kNoFarDistance, kNoFarDistance);
  }
  // Compatibility name of isDistanceVisible for the render lists.
  bool isWithinFarDistance() const { return isDistanceVisible(); }

  // ---- bounds ----
  // The world box; recomputed first when it is marked out of date.
  BoundingBox getBoundingBox() {
    if (m_boxDirty) refreshBoundingBox();
    return m_boundingBox;
  }
  virtual const BoundingBox& getBoundingBoxForCamera(const Camera* camera);
  // Distance along the ray (direction of unit length) to the object, for
  // picking; best is the nearest hit found so far. The base tests the world
  // box; a box that holds the ray's origin is not hit (the camera stands
  // inside it). Kinds with a finer shape override it.
  // Draws the world box as last computed through the owning manager's
  // debug boxes (nothing without a manager).
  void renderBoundingBox(std::uint32_t colour, bool solid);
  virtual bool getIntersectionDist(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const float& best,
                                   float& distance);
  const BoundingSphere& getBoundingSphere() const { return m_boundingSphere; }
  // The sphere, recomputed first when it is marked out of date.
  const BoundingSphere& getUpdatedBoundingSphere();
  bool isSphereDirty() const { return m_sphereDirty; }

  // ---- look ----
  // "TRANSPARENT" set, or "ALPHA" below 1, or far-distance fading on.
  bool isTransparent() const { return m_transparent || m_alpha < 1.0f || m_farDistEnabled; }
  virtual void setAlpha(const float& alpha);
  float getAlpha() const { return m_alpha; }
  virtual void setMaskColor(const D3DXCOLOR& colour) { m_maskColor = colour; }
  const D3DXCOLOR& getMaskColor() const { return m_maskColor; }
  // "PRIORITY"; 0 = none. Render lists compare it unsigned, smaller first.
  std::uint32_t getPriority() const { return static_cast<std::uint32_t>(m_priority); }
  // "MOVE_WITH_CAMERA"; 0 = the object does not follow the camera.
  std::int32_t getMoveWithCameraMode() const { return m_moveWithCameraMode; }
  // The current effect; null until a technique was chosen.
  virtual Effect* getEffect() const { return m_effect; }
  // Makes the bundle's permutation for a render pass kind (0 .. 11; the
  // shadow kind 4 picks by shadowQuality 1 .. 3) the current effect. Nothing
  // without an effect bundle or for a kind above 11. The bundle is looked up
  // by the "EFFECT" name on first use when none was set.
  virtual void setRenderTechnique(const unsigned& passKind, const int& shadowQuality);
  // The permutation name a pass kind selects (empty above 11).
  static std::wstring techniquePermutationName(const unsigned& passKind, const int& shadowQuality);
  // The form of the permutation "Render" without the diffuse texture read
  // ("RenderUntextured"): the bundles that list it compile it with
  // DIFFUSE_TEXTURE 0. An object whose draws set no diffuse texture (see
  // readsDiffuseTexture) is drawn with it in place of "Render" where its
  // bundle has it loaded: the same colours, without the texture read each
  // pixel that a software renderer makes even where the shader does not use
  // its result.
  static const wchar_t* const kUntexturedPermutation;
  // Whether a draw of the object may read a diffuse texture ("g_Textur"
  // with "g_useDiffTextur" set); kinds that know they set none say so.
  virtual bool readsDiffuseTexture() const { return true; }
  // The permutation drawn in place of "Render" where the object's bundle
  // has it loaded: a form that gives the object the same colours for less
  // work (null: none; by default the untextured form for an object that
  // reads no diffuse texture).
  virtual const wchar_t* cheaperColourForm() const { return readsDiffuseTexture() ? nullptr : kUntexturedPermutation; }
  // Whether drawing the object into the G-buffer can leave a glow there
  // (the effect's "g_Emissive", which the deferred renderer's emissive term
  // adds after the lights). By default: whenever its effect has that
  // parameter (an object that does not set it draws with the value the last
  // object left in the shared effect); kinds that set it themselves say
  // whether theirs can be other than 0.
  virtual bool mayGlow();
  // The world box that holds whatever glow the object draws (its own box).
  virtual BoundingBox glowBounds() { return getBoundingBox(); }
  // True (the default): the cheaper colour forms are drawn where the bundles
  // have them; false draws "Render" (to compare).
  static bool& cheaperColourFormsSwitch();
  void setEffectBundle(EffectBundle* bundle) { m_effectBundle = bundle; }
  EffectBundle* getEffectBundle() const { return m_effectBundle; }
  unsigned getPassKind() const { return m_passKind; }
  // Hands the sun's light to the current effect ("g_LightDir",
  // "g_LightDiffuse", "g_LightAmbient"); without an effect nothing happens.
  virtual void setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient);

  // ---- scene graph ----
  SceneGraphNode* getSceneGraphNode() const { return m_sceneGraphNode; }
  // Both switch automatically switched lights: off without a graph or
  // node, on (when "LIGHTS_ON") on entering one.
  void setSceneGraphNode(SceneGraphNode* node);
  SceneGraph* getSceneGraph() const { return m_sceneGraph; }
  void setSceneGraph(SceneGraph* graph);
  bool getInsertInSceneGraph() const { return m_insertInSceneGraph; }
  // Where changes of the world box are reported (none by default). The
  // listener the object leaves for another link hears of it as a change.
  const std::shared_ptr<BoundsLink>& getBoundsLink() const { return m_boundsLink; }
  void setBoundsLink(std::shared_ptr<BoundsLink> link) {
    if (link == m_boundsLink) return;
    announceBoundsChanged();
    m_boundsLink = std::move(link);
  }

  // ---- copies standing on the trees of a tree object ----
  bool isTreeInstance() const { return m_isTreeInstance; }
  const std::wstring& getTreeType() const { return m_treeType; }
  void setTreeInstance(const std::wstring& treeType) {
    m_isTreeInstance = true;
    m_treeType = treeType;
  }

  // ---- instance groups and render passes ----
  // Hangs the child on this object's root; false for null, for this object
  // or one of its ancestors, and for a child the root holds already.
  bool addChild(BaseObjekt* child);
  // The new parent takes over this object's children (on its root).
  void setParent(BaseObjekt* parent);
  BaseObjekt* getParent() const { return m_parent; }
  std::map<int, BaseObjekt*> getChildren() const { return m_children; }
  // The object itself when it has children; else its parent (itself for an
  // object that never got another parent, null after it was cleared).
  BaseObjekt* getInstanceSource() const;
  // The instances an instance source draws this time (not retained).
  void clearInstanceList() { m_instances.clear(); }
  void addInstance(BaseObjekt* object) { m_instances.push_back(object); }
  const std::vector<BaseObjekt*>& getInstances() const { return m_instances; }
  // Whether drawing this object draws its instance list in one call.
  virtual bool isInstanced() const { return false; }
  virtual bool isInRenderPass(const RenderPassPath& path) const { return m_renderPassFlags.isInRenderPass(path); }
  RenderPassFlags& getRenderPassFlags() { return m_renderPassFlags; }

  // The render stamps, read and written only by the render lists.
  std::int32_t getInstanceStamp() const { return m_instanceStamp; }
  void setInstanceStamp(std::int32_t stamp) { m_instanceStamp = stamp; }
  std::int32_t getLightStamp() const { return m_lightStamp; }
  void setLightStamp(std::int32_t stamp) { m_lightStamp = stamp; }

  // ---- physics ----
  // Reads every "PHYSX_SHAPE_PARAM" child of "BASE_DATA", then
  // "PHYSX_ACTOR_DESC" (with "SLEEPING") and "PHYSX_BODY_DESC" when present.
  void loadPhysXDescription(const XMLNode& baseData, const PhysXMeshLookup& meshes = {});
  // Appends one "PHYSX_SHAPE_PARAM" per shape, then "PHYSX_ACTOR_DESC" and
  // "PHYSX_BODY_DESC" to "BASE_DATA".
  void savePhysXDescription(XMLNode& baseData) const;

  // Runs the creations this object asks for; false when it asks for none
  // or one of them failed.
  virtual bool createPhysX();
  // What createPhysX asks for: rigid actors, cloth, soft bodies.
  bool getCreatePhysXActors() const { return m_createPhysXActors; }
  bool getCreatePhysXCloths() const { return m_createPhysXCloths; }
  bool getCreatePhysXSoftBodys() const { return m_createPhysXSoftBodys; }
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
  // The first actor, or null.
  NxActor* getFirstPhysXActor() const { return m_physXActors.empty() ? nullptr : m_physXActors.front(); }
  // With takePose and an actor: the object takes the first actor's pose.
  virtual void updatePhysXActors(const bool& takePose);

  // A new shape descriptor for one parameter (the caller deletes it), null
  // on failure (logged).
  NxShapeDesc* createPhysXShapeDesc(const PhysXShapeParam& param);
  // Slot of the scene's released signal.
  void onPhysXSceneReleased(PhysXScene& scene);
  void listenToPhysXScene();

  // The actor pose: the object's rotation (transposed into the physics'
  // column vectors) and its world position.
  NxMat34 getPhysXPose() const;
  // Takes position and rotation from the first actor as one change (the
  // object follows the simulation); nothing without an actor.
  void takePhysXPose();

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

  // ---- attach points ----
  // The attach points (owned). getAttachPoint is null out of range.
  std::uint32_t getAttachPointCount() const { return static_cast<std::uint32_t>(m_attachPoints.size()); }
  AttachPoint* getAttachPoint(std::uint32_t index) const {
    return index < m_attachPoints.size() ? m_attachPoints[index] : nullptr;
  }
  // Takes over the caller's reference and hands the point the world matrix.
  void addAttachPoint(AttachPoint* point);
  // The first point of exactly that name, or null.
  static AttachPoint* findAttachPoint(const std::vector<AttachPoint*>& points, const std::wstring& name);
  const std::vector<AttachPoint*>& getAttachPoints() const { return m_attachPoints; }

  // ---- attached lights and sounds ----
  // Every light attach point on, or off (its light leaves the renderer).
  virtual void switchLightsOn();
  virtual void switchLightsOff();
  // Automatic switching by the day phase (0 .. 4): only with
  // "AUTO_SWITCH_LIGHTS" and in a scene graph; each light whose state has
  // to change is switched once.
  virtual void updateLightsByTime(const float& dayPhase);
  // A non-zero autoSwitch turns automatic switching on; a changed on state
  // switches the lights (off while automatic and outside a scene graph).
  void setLightsOn(const bool& on, const int& autoSwitch);
  bool getLightsOn() const { return m_lightsOn; }
  bool getAutoSwitchLights() const { return m_autoSwitchLights; }
  // The "LIGHT_TYPE" bits of the light parameters (bit 0: the lights follow
  // the day's phases; bit 1: a second kind the game keeps apart).
  std::uint32_t getLightType() const { return m_lightType; }
  const std::vector<LightAttachPoint*>& getLightAttachPoints() const { return m_lightAttachPoints; }
  // The renderer's side of the attached lights; null: lights light nothing.
  static void setAttachedLightHost(AttachedLightHost* host);
  static AttachedLightHost* getAttachedLightHost();
  // rand() scaled to [0, 1]: the draws of ambient sounds and light copies.
  static float unitRandom();

  // Plays the last "SOUND" entry of that name at the object's position, or
  // at the actor of a record of this object; the cue with one reference for
  // the caller, or null (no entry, bank or cue; a record of another object).
  virtual PlayingSoundCue* playSound(const std::wstring& name, ActorUserData* actor);
  // Once until stopSounds: a random number between "ANZ_SOUNDS_MIN" and
  // "ANZ_SOUNDS_MAX" of random "AMBIENT_SOUNDS" names.
  virtual void startAmbientSounds();
  // Emitter positions (and velocities from the actors) of the playing cues.
  void updateSounds();
  void pauseSounds();
  void resumeSounds();
  // Stops every cue; the ambient sounds may start again.
  void stopSounds();
  const std::vector<PlayableSound*>& getSounds() const { return m_sounds; }
  bool getAmbientSoundsStarted() const { return m_ambientSoundsStarted; }

  // Class-wide textures read when objects are drawn (not reference counted).
  static void setSkyTexture(BaseTexture* texture) { s_skyTexture = texture; }
  static void setBackgroundTexture(BaseTexture* texture) { s_backgroundTexture = texture; }
  static void setStandardEnvCubeMap(BaseTexture* texture) { s_standardEnvCubeMap = texture; }
  static BaseTexture* getSkyTexture() { return s_skyTexture; }
  static BaseTexture* getBackgroundTexture() { return s_backgroundTexture; }
  static BaseTexture* getStandardEnvCubeMap() { return s_standardEnvCubeMap; }
  // Whether drawing the object may read the cube texture: its own cube map
  // ("TEX_SKY") or one of the class-wide cube textures, which any object may
  // read; kinds with cube textures of their own add them. A render pass
  // that draws a cube texture asks this to leave out a cube nothing reads.
  virtual bool readsCubeMap(const BaseTexture& cube) const;

 protected:
  // Compute m_boundingBox / m_boundingSphere in world space.
  virtual void calcBoundingBox() = 0;
  virtual void calcBoundingSphere() {}
  // For kinds drawn from a mesh: the mesh's box and sphere (in its own
  // space) carried into the world by the object's transform.
  void setBoundsFromMesh(const BoundingBox& meshBox);
  // Marks the world box out of date and reports it to the bounds link.
  void markBoundsDirty() {
    m_boxDirty = true;
    announceBoundsChanged();
  }
  // For kinds that set m_boundingBox outside calcBoundingBox: reports the
  // change after the new box is in place.
  void announceBoundsChanged() {
    if (m_boundsLink != nullptr && m_boundsLink->listener != nullptr) m_boundsLink->listener->onBoundsChanged(*this);
  }
  void setSphereFromMesh(const BoundingSphere& meshSphere);
  // The slot of a child's deleted signal: the child leaves m_children.
  void onChildDestroyed(NamedObject* child);

  D3DXVECTOR3 m_worldPosition{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_cameraOffset{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  D3DXQUATERNION m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  D3DXMATRIX m_worldMatrix;
  // The dirty flags, the camera mode and the box lie together: a frustum
  // walk reads them of every object it tests.
  bool m_boxDirty = true;
  bool m_sphereDirty = true;
  std::int32_t m_moveWithCameraMode = 0;
  BoundingBox m_boundingBox;
  BoundingSphere m_boundingSphere;
  // Beside the flags it is told about with.
  std::shared_ptr<BoundsLink> m_boundsLink;
  std::vector<AttachPoint*> m_attachPoints;
  std::vector<AttachPoint*> m_wheelAttachPoints;
  double m_cameraDistance = 0.0;
  bool m_transparent = false;
  float m_alpha = 1.0f;
  D3DXVECTOR3 m_cameraPosition{0.0f, 0.0f, 0.0f};
  float m_farDist[4] = {0.0f, 0.0f, kNoFarDistance, kNoFarDistance};
  bool m_farDistEnabled = false;
  bool m_inFarDistRange = true;
  Effect* m_effect = nullptr;
  EffectBundle* m_effectBundle = nullptr;  // "EFFECT", not owned
  unsigned m_passKind = 0;
  RenderPassFlags m_renderPassFlags;
  int m_billboardMode = 0;
  D3DXMATRIX m_billboardMatrix;
  std::int32_t m_priority = 0;
  bool m_signalsEnabled = true;
  D3DXCOLOR m_maskColor{1.0f, 1.0f, 1.0f, 1.0f};
  bool m_insertInSceneGraph = true;
  bool m_takePhysXPosition = true;
  bool m_takePhysXRotation = true;
  ObjektManager* m_objektManager = nullptr;
  bool m_autoSwitchLights = true;
  bool m_lightsOn = false;
  std::uint32_t m_lightType = 0;
  std::wstring m_effectName;            // "EFFECT": the effect bundle's name
  std::wstring m_envTextureName;        // "TEX_SKY": the object's own cube map
  TextureCube* m_envTexture = nullptr;  // that map, not owned
  bool m_useStandardEnv = false;
  bool m_startSleeping = false;
  std::vector<std::wstring> m_ambientSounds;
  int m_ambientSoundsMin = 0;
  int m_ambientSoundsMax = 0;
  std::vector<LightAttachPoint*> m_lightAttachPoints;  // one reference each
  std::vector<PlayableSound*> m_sounds;                // one reference each
  bool m_ambientSoundsStarted = false;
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

  std::vector<PhysXShapeParam> m_shapeParams;
  NxActorDesc m_actorDesc;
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
  SceneGraph* m_sceneGraph = nullptr;
  SceneGraphNode* m_sceneGraphNode = nullptr;
  std::map<int, BaseObjekt*> m_children;
  std::vector<BaseObjekt*> m_instances;
  BaseObjekt* m_parent;
  // Differ from every scene graph's starting stamps, so the first list that
  // meets the object starts its instance list and hands it the light.
  std::int32_t m_instanceStamp = -1;
  std::int32_t m_lightStamp = -1;
  // Set on the copies an arrangement put on a tree object's trees: the tree
  // object's name.
  bool m_isTreeInstance = false;
  std::wstring m_treeType;

 private:
  void initMatrices();
  // The copy constructor's and the destructor's part for lights and sounds.
  void copyLightsAndSounds(const BaseObjekt& source);
  void releaseLightsAndSounds();
  void emitTransform(bool positionSignal, bool rotationSignal);
  void refreshBoundingBox();

  static BaseTexture* s_skyTexture;
  static BaseTexture* s_backgroundTexture;
  static BaseTexture* s_standardEnvCubeMap;
};

}  // namespace Trov
