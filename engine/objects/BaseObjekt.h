// BaseObjekt: the base class of every scene object.
//
// Every object in the scene graph, every object a camera follows and every
// object a render list holds is a BaseObjekt. Objects are reference counted
// through NamedObject and live on the heap.
//
// This class holds the state that the scene graph, the render lists and the
// cameras read: the pose (position, scale, rotation) and the world matrix
// built from it, the world bounding box (recomputed by the object's own box
// calculation when marked out of date), the render priority, the
// transparency settings, the squared camera distance, the scene-graph links,
// the instance list with the two render stamps, the attach points (owned;
// each gets the world matrix whenever it is rebuilt) and the
// transform-changed signal. The configuration node, update, drawing, lights,
// sounds, render-pass membership and physics come with the object model
// itself: until then update does nothing, an object takes part in no named
// render pass and has no effect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class BaseTexture;
class Camera;
class Effect;
class SceneGraph;
class SceneGraphNode;

// The names of a render pass from the top of the render manager's tree down
// to the pass.
using RenderPassPath = std::vector<std::wstring>;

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
  const D3DXVECTOR3& getScale() const { return m_scale; }
  const D3DXQUATERNION& getRotation() const { return m_rotation; }
  const D3DXMATRIX& getWorldMatrix() const { return m_worldMatrix; }
  // Store the value, rebuild the world matrix, mark the box out of date and
  // emit transformChanged.
  void setPosition(const D3DXVECTOR3& position);
  void setScale(const D3DXVECTOR3& scale);
  void setRotation(const D3DXQUATERNION& rotation);
  // Rebuilds the world matrix (scale, rotation, position) and hands it to
  // every attach point.
  void updateMatrix();

  // The per-frame update; the scene graph calls it once per update for every
  // object it holds. Nothing in this base class.
  virtual void update(Camera& camera, const bool& takePhysXPose);
  // Stores the squared distance from the camera's eye (or from the override
  // position) to the object's position and decides whether the object lies
  // within its far distance.
  virtual void calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition);
  bool isWithinFarDistance() const { return m_withinFarDistance; }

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

  // Whether the object takes part in the render pass of that path.
  virtual bool isInRenderPass(const RenderPassPath& path) const;
  // The current effect; null in this base class. Render lists group by it.
  virtual Effect* getEffect() const { return nullptr; }
  // Hands the sun's light to the current effect ("g_LightDir",
  // "g_LightDiffuse", "g_LightAmbient"); without an effect nothing happens.
  virtual void setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient);

  // The render stamps, read and written only by the render lists.
  std::int32_t getInstanceStamp() const { return m_instanceStamp; }
  void setInstanceStamp(std::int32_t stamp) { m_instanceStamp = stamp; }
  std::int32_t getLightStamp() const { return m_lightStamp; }
  void setLightStamp(std::int32_t stamp) { m_lightStamp = stamp; }

  // The attach points (owned). getAttachPoint is null out of range.
  std::uint32_t getAttachPointCount() const { return static_cast<std::uint32_t>(m_attachPoints.size()); }
  AttachPoint* getAttachPoint(std::uint32_t index) const {
    return index < m_attachPoints.size() ? m_attachPoints[index] : nullptr;
  }
  // Takes over the caller's reference and hands the point the world matrix.
  void addAttachPoint(AttachPoint* point);

  // Class-wide textures read when objects are drawn (not reference counted).
  static void setSkyTexture(BaseTexture* texture) { s_skyTexture = texture; }
  static void setBackgroundTexture(BaseTexture* texture) { s_backgroundTexture = texture; }
  static void setStandardEnvCubeMap(BaseTexture* texture) { s_standardEnvCubeMap = texture; }
  static BaseTexture* getSkyTexture() { return s_skyTexture; }
  static BaseTexture* getBackgroundTexture() { return s_backgroundTexture; }
  static BaseTexture* getStandardEnvCubeMap() { return s_standardEnvCubeMap; }

 protected:
  // Computes m_boundingBox in world space.
  virtual void calcBoundingBox() = 0;

  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  D3DXQUATERNION m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXMATRIX m_worldMatrix;
  bool m_boxDirty = true;
  BoundingBox m_boundingBox;
  double m_cameraDistance = 0.0;
  // The far distance ("FAR_DIST"); 0 or less: no limit.
  float m_farDistance = 0.0f;
  bool m_withinFarDistance = true;
  bool m_transparent = false;
  float m_alpha = 1.0f;
  bool m_farDistEnabled = false;
  std::int32_t m_moveWithCameraMode = 0;
  std::int32_t m_priority = 0;
  SceneGraph* m_sceneGraph = nullptr;
  SceneGraphNode* m_sceneGraphNode = nullptr;
  std::vector<BaseObjekt*> m_instances;
  BaseObjekt* m_parent;
  // Differ from every scene graph's starting stamps, so the first list that
  // meets the object starts its instance list and hands it the light.
  std::int32_t m_instanceStamp = -1;
  std::int32_t m_lightStamp = -1;
  std::vector<AttachPoint*> m_attachPoints;
  bool m_renderPassDefault = false;

 private:
  static BaseTexture* s_skyTexture;
  static BaseTexture* s_backgroundTexture;
  static BaseTexture* s_standardEnvCubeMap;
};

}  // namespace Trov
