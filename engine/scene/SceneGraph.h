// SceneGraph: the octree of the scene objects that are updated and drawn.
//
// The engine object creates exactly one, owns it and deletes it, and hands
// it the object manager (for the "SG_" commands and the debug boxes). The
// graph neither owns nor retains its objects: it holds plain pointers,
// learns of an object's destruction through its deleted signal and of its
// movement through its transform-changed signal, and re-inserts a moved
// object starting at its node while it still fits there. Every object it
// takes gets the graph's bounds link (BoundsLink), through which it reports
// a box that changes in place.
//
// The tree has a fixed shape once createOctree ran (depth 3: 585 nodes). A
// node takes every object offered until it holds its maximum; later objects
// go to the first child whose box contains them wholly and stay in the full
// node when none does. Objects that move with the camera stay where their
// insertion started. updateHierarchy fits the root box (a cube around the
// root's own objects, or the bounds given) and re-inserts everything.
//
// Render lists: getRenderList appends the objects in a camera's frustum
// (whole subtrees below nodes wholly inside, objects tested one by one in
// intersecting nodes, below the root only against the planes their node
// straddles; the root's own objects always; each node keeps a copy of
// its objects' boxes for these tests, read again from the objects after one
// of them announced a change of its box), filtered by a render
// pass; createInstanceList folds instanced objects into their instance
// sources; sort puts objects with a priority first, then opaque objects
// grouped by effect (in the effects' order of making), then transparent ones
// back to front, equal keys in the objects' order of making, so a list sorts
// alike in every run; setLightParams
// hands the day cycle's light to every effect of a list once per lighting
// change, each through the first object that carries it. The graph embeds
// the day cycle.
//
// Console: "SG_getVisibleObjectNames", "SG_addObject", "SG_removeObject",
// "SG_getAllObjectNames". Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/ConsoleCommand.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/scene/SunLightSystem.h"

namespace Trov {

class Camera;
class ObjektManager;

using RenderList = std::vector<BaseObjekt*>;

class SceneGraphNode {
 public:
  // The root: an empty box, depth 0, maximum depth 0, maximum objects 1.
  explicit SceneGraphNode(const BoundingBox& box);
  // A child of parent at depth.
  SceneGraphNode(SceneGraphNode* parent, const BoundingBox& box, int depth);
  // Collapses first: the objects of the subtree move up to the parent.
  ~SceneGraphNode();
  SceneGraphNode(const SceneGraphNode&) = delete;
  SceneGraphNode& operator=(const SceneGraphNode&) = delete;

  bool insert(BaseObjekt* object);
  bool remove(BaseObjekt* object);
  // For an object of this node that moved and still lies inside it (or
  // follows the camera, or sits in the root): when inserting it again would
  // leave it in this node, moves it to the end of the node's list with its
  // new box (box is ignored for an object that follows the camera) and
  // returns true, which is what remove and insert would do, without
  // touching the object or the counts. False, changing nothing, when it
  // would go to a child or is not held here.
  bool moveToBack(BaseObjekt* object, const BoundingBox& box);
  // As remove, without calling the object (it is being destroyed).
  bool removeDestroyed(const NamedObject* object);
  void setLimits(int maxDepth, int maxObjects);
  void createChild(int index);
  void collapse();
  void getAllObjects(RenderList& out) const;
  void clear();
  void rebuild(const BoundingBox* bounds);
  void collectVisible(RenderList& list, Camera& camera, bool tested) const;
  // Draws the boxes of the nodes that hold objects: tested nodes in red
  // wireframe, nodes below one wholly inside in filled green.
  using DrawBox = std::function<void(const BoundingBox&, std::uint32_t colour, bool filled)>;
  void renderBoxes(Camera& camera, bool tested, const DrawBox& drawBox) const;

  const BoundingBox& getBox() const { return m_box; }
  int getDepth() const { return m_depth; }
  int getMaxDepth() const { return m_maxDepth; }
  int getMaxObjects() const { return m_maxObjects; }
  int getDescendantCount() const { return m_descendantCount; }
  int getObjectCount() const { return m_objectCount; }
  bool hasChildren() const { return m_hasChildren; }
  SceneGraphNode* getChild(int index) const { return m_children[static_cast<std::size_t>(index)]; }
  SceneGraphNode* getParent() const { return m_parent; }
  const RenderList& getObjects() const { return m_objects; }
  // The number of nodes of this subtree, this node included.
  int countNodes() const;
  // One of the node's objects announced a new box: the copies are read
  // again from the objects before the next test.
  void markBoundsStale() { m_boundsStale = true; }

 private:
  bool removeFound(const NamedObject* object, bool callObject);
  // insert for an object that does not move with the camera, with its box.
  bool insertBox(BaseObjekt* object, const BoundingBox& box);
  // The objects of an intersecting node, tested one by one against the
  // given frustum planes, last first.
  void appendObjectsInFrustum(RenderList& list, const Camera& camera, unsigned planes) const;
  // Appends the object to this node, whatever its box (its box as given, or
  // read from the object when none is given).
  void adopt(BaseObjekt* object, const BoundingBox* box = nullptr);
  void addToAncestors(int delta);

  BoundingBox m_box;
  int m_depth = 0;
  int m_maxDepth = 0;
  int m_maxObjects = 1;
  int m_descendantCount = 0;
  int m_objectCount = 0;
  bool m_hasChildren = false;
  std::array<SceneGraphNode*, 8> m_children{};
  SceneGraphNode* m_parent = nullptr;
  RenderList m_objects;
  // What the frustum test reads of each object, in the order of m_objects,
  // side by side in memory: the walk then never reaches into the objects.
  struct ObjectBounds {
    BoundingBox box;
    bool followsCamera;
  };
  mutable std::vector<ObjectBounds> m_bounds;
  mutable bool m_boundsStale = false;
};

class SceneGraph : public ConsoleCommandReceiver, public BoundsListener {
 public:
  SceneGraph();
  ~SceneGraph() override;

  // The registry the console commands look objects up in and whose debug
  // boxes renderOctree draws; handed in by the engine object.
  void setObjektManager(ObjektManager* manager);

  void addObject(BaseObjekt* object, bool connectSignals);
  void removeObject(BaseObjekt* object, bool disconnectSignals);
  void removeAllObjects();
  void createOctree(int maxDepth, int maxObjectsPerNode);
  void updateHierarchy(const BoundingBox* bounds);
  void update(Camera& camera, const bool& takePhysXPose);
  void renderOctree(Camera& camera);
  // Draws the bounding box of every object the camera sees, as wireframe
  // with the object manager's debug boxes.
  void renderObjectBoxes(Camera& camera);
  SunLightSystem& getSunLightSystem() { return m_sunLight; }
  const SceneGraphNode& getRoot() const { return m_root; }

  // ---- render lists ----
  void getRenderList(Camera& camera, RenderList& list, const RenderPassPath* passPath, const bool& sortList);
  void getVisibleObjects(Camera& camera, RenderList& list);
  void calcCameraParams(Camera& camera, RenderList& list, const D3DXVECTOR3* overridePosition);
  void createInstanceList(RenderList& list);
  void sort(RenderList& list);
  void setLightParams(RenderList& list);
  static bool compareRenderOrder(BaseObjekt* a, BaseObjekt* b);
  static bool compareCameraDistance(BaseObjekt* a, BaseObjekt* b);

  std::int32_t getInstanceStamp() const { return m_instanceStamp; }
  std::int32_t getLightStamp() const { return m_lightStamp; }

  // ---- slots ----
  void onObjectDestroyed(NamedObject* object);
  void onObjectMoved(BaseObjekt& object);
  // An object of this graph reports a new box: its node reads its copies
  // of the boxes again before the next test.
  void onBoundsChanged(BaseObjekt& object) override;
  void onLightingChanged();

 private:
  void connect(BaseObjekt* object);
  void insertAtRoot(BaseObjekt* object, bool connectSignals);
  // The "SG_" commands.
  void registerCommands();
  std::wstring listing(RenderList& objects) const;

  SceneGraphNode m_root;
  SunLightSystem m_sunLight;
  std::int32_t m_instanceStamp = 0;
  std::int32_t m_lightStamp = 0;
  // The builds of the effects (Effect::getBuildId) that hold the light of
  // the current light stamp.
  std::unordered_set<std::uint64_t> m_litEffects;
  ObjektManager* m_objektManager = nullptr;
  // Handed to every object the graph takes; cleared when the graph goes.
  std::shared_ptr<BoundsLink> m_boundsLink;
  // The objects of the running update (its room kept between updates).
  RenderList m_updateList;
};

}  // namespace Trov
