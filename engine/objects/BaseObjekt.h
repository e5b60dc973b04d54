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
// The configuration node, transforms, update, drawing, lights, sounds,
// attach points and physics come with the object model itself.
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
class SceneGraph;
class SceneGraphNode;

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
};

}  // namespace Trov
