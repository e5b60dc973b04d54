#include "engine/scene/SceneGraph.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/core/MeasureManager.h"
#include "engine/graphics/Effect.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraManager.h"

namespace Trov {

namespace {

// The octant of child i: per axis 0 = lower half, 1 = upper half.
constexpr int kOctant[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The colour of the objects' debug boxes (yellow).
constexpr std::uint32_t kObjectBoxColour = 0xFFFFFF00u;

bool movesWithCamera(BaseObjekt* object) { return object->getMoveWithCameraMode() != 0; }

std::uint8_t colourByte(float v) {
  if (v >= 1.0f) return 255;
  if (v <= 0.0f) return 0;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

std::uint32_t packColour(float r, float g, float b, float a) {
  return (static_cast<std::uint32_t>(colourByte(a)) << 24) | (static_cast<std::uint32_t>(colourByte(r)) << 16) |
         (static_cast<std::uint32_t>(colourByte(g)) << 8) | colourByte(b);
}

// A camera distance that is not a number sorts as the nearest, so the
// comparison stays a strict weak order.
double distanceKey(const BaseObjekt* object) {
  const double d = object->getCameraDistance();
  return std::isnan(d) ? -HUGE_VAL : d;
}

// Opaque objects are grouped by effect: those without one first, then by the
// effects' order of making.
int effectOrder(const BaseObjekt* object) {
  const Effect* effect = object->getEffect();
  return effect != nullptr ? effect->getId() : -1;
}

}  // namespace

// ============================================================ SceneGraphNode

SceneGraphNode::SceneGraphNode(const BoundingBox& box) : m_box(box) {}

SceneGraphNode::SceneGraphNode(SceneGraphNode* parent, const BoundingBox& box, int depth)
    : m_box(box), m_depth(depth), m_maxDepth(depth), m_parent(parent) {}

SceneGraphNode::~SceneGraphNode() { collapse(); }

void SceneGraphNode::addToAncestors(int delta) {
  for (SceneGraphNode* node = m_parent; node != nullptr; node = node->m_parent) node->m_descendantCount += delta;
}

bool SceneGraphNode::insert(BaseObjekt* object) {
  // An object that moves with the camera stays where its insertion starts.
  if (movesWithCamera(object)) {
    adopt(object);
    return true;
  }
  const BoundingBox box = object->getBoundingBox();
  return insertBox(object, box);
}

bool SceneGraphNode::insertBox(BaseObjekt* object, const BoundingBox& box) {
  if (m_parent != nullptr && !m_box.containsBox(box)) return false;
  if (m_hasChildren && m_objectCount >= m_maxObjects) {
    for (SceneGraphNode* child : m_children) {
      if (child != nullptr && child->insertBox(object, box)) return true;
    }
  }
  adopt(object, &box);
  return true;
}

void SceneGraphNode::adopt(BaseObjekt* object, const BoundingBox* box) {
  const bool follows = movesWithCamera(object);
  // An object that follows the camera is taken without a test: its box is
  // not needed (and not computed here).
  m_bounds.push_back({box != nullptr ? *box : (follows ? BoundingBox() : object->getBoundingBox()), follows});
  m_objects.push_back(object);
  object->setSceneGraphNode(this);
  ++m_objectCount;
  addToAncestors(1);
}

bool SceneGraphNode::removeFound(const NamedObject* object, bool callObject) {
  for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
    if (static_cast<const NamedObject*>(*it) != object) continue;
    BaseObjekt* found = *it;
    const auto at = std::next(it).base();
    m_bounds.erase(m_bounds.begin() + (at - m_objects.begin()));
    m_objects.erase(at);
    if (callObject) found->setSceneGraphNode(nullptr);
    --m_objectCount;
    addToAncestors(-1);
    return true;
  }
  if (m_hasChildren && m_descendantCount > 0) {
    for (SceneGraphNode* child : m_children) {
      if (child != nullptr && child->removeFound(object, callObject)) return true;
    }
  }
  return false;
}

bool SceneGraphNode::remove(BaseObjekt* object) { return removeFound(object, true); }

bool SceneGraphNode::moveToBack(BaseObjekt* object, const BoundingBox& box) {
  const bool follows = movesWithCamera(object);
  // Taken out, the object would leave room below a full node: insert would
  // then offer it to the children first.
  if (!follows && m_hasChildren && m_objectCount - 1 >= m_maxObjects) {
    for (const SceneGraphNode* child : m_children) {
      if (child != nullptr && child->m_box.containsBox(box)) return false;
    }
  }
  const auto found = std::find(m_objects.rbegin(), m_objects.rend(), object);
  if (found == m_objects.rend()) return false;
  const std::size_t at = static_cast<std::size_t>(std::next(found).base() - m_objects.begin());
  std::rotate(m_objects.begin() + static_cast<std::ptrdiff_t>(at),
              m_objects.begin() + static_cast<std::ptrdiff_t>(at) + 1, m_objects.end());
  std::rotate(m_bounds.begin() + static_cast<std::ptrdiff_t>(at),
              m_bounds.begin() + static_cast<std::ptrdiff_t>(at) + 1, m_bounds.end());
  m_bounds.back() = {box, follows};
  return true;
}

bool SceneGraphNode::removeDestroyed(const NamedObject* object) { return removeFound(object, false); }

void SceneGraphNode::createChild(int index) {
  if (index < 0 || index > 7 || m_children[static_cast<std::size_t>(index)] != nullptr) return;
  const D3DXVECTOR3 lo(0.5f * kOctant[index][0], 0.5f * kOctant[index][1], 0.5f * kOctant[index][2]);
  const D3DXVECTOR3 hi = lo + D3DXVECTOR3(0.5f, 0.5f, 0.5f);
  const BoundingBox box(m_box.getPoint(lo), m_box.getPoint(hi));
  m_children[static_cast<std::size_t>(index)] = new SceneGraphNode(this, box, m_depth + 1);
}

void SceneGraphNode::setLimits(int maxDepth, int maxObjects) {
  maxDepth = std::max(maxDepth, 0);
  m_maxDepth = maxDepth;
  m_maxObjects = maxObjects;
  if (m_depth < maxDepth && !m_hasChildren) {
    for (int i = 0; i < 8; ++i) {
      createChild(i);
      m_children[static_cast<std::size_t>(i)]->setLimits(maxDepth, maxObjects);
    }
    m_hasChildren = true;
  } else if (m_depth >= maxDepth) {
    m_hasChildren = false;
    for (SceneGraphNode*& child : m_children) {
      delete child;
      child = nullptr;
    }
  }
}

void SceneGraphNode::collapse() {
  m_hasChildren = false;
  for (SceneGraphNode*& child : m_children) {
    delete child;  // a child collapses into this node first
    child = nullptr;
  }
  if (m_parent != nullptr) {
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
      // An object whose box changed without telling the graph may no longer
      // fit the parent; it is kept there all the same, never lost.
      if (!m_parent->insert(*it)) m_parent->adopt(*it);
      // The parent counted the object as its own; it no longer lies below.
      for (SceneGraphNode* node = m_parent; node != nullptr; node = node->m_parent) --node->m_descendantCount;
    }
  } else {
    for (BaseObjekt* object : m_objects) object->setSceneGraphNode(nullptr);
  }
  m_objects.clear();
  m_bounds.clear();
  m_boundsStale = false;
  m_objectCount = 0;
  m_descendantCount = 0;
}

void SceneGraphNode::getAllObjects(RenderList& out) const {
  out.insert(out.end(), m_objects.begin(), m_objects.end());
  if (m_hasChildren && m_descendantCount > 0) {
    for (const SceneGraphNode* child : m_children) {
      if (child != nullptr) child->getAllObjects(out);
    }
  }
}

void SceneGraphNode::clear() {
  m_objects.clear();
  m_bounds.clear();
  m_boundsStale = false;
  m_objectCount = 0;
  m_descendantCount = 0;
  for (SceneGraphNode* child : m_children) {
    if (child != nullptr) child->clear();
  }
}

void SceneGraphNode::rebuild(const BoundingBox* bounds) {
  RenderList all;
  getAllObjects(all);
  if (bounds != nullptr) {
    m_box = *bounds;
  } else {
    bool any = false;
    BoundingBox merged;
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
      if (movesWithCamera(*it)) continue;
      if (!any) {
        merged = (*it)->getBoundingBox();
        any = true;
      } else {
        merged.merge((*it)->getBoundingBox());
      }
    }
    if (any) m_box = merged;
    const D3DXVECTOR3 size = m_box.getSize();
    const float half = 0.5f * std::max({size.x, size.y, size.z});
    const D3DXVECTOR3 centre = (m_box.getMin() + m_box.getMax()) * 0.5f;
    m_box = BoundingBox(centre - D3DXVECTOR3(half, half, half), centre + D3DXVECTOR3(half, half, half));
  }
  clear();
  for (BaseObjekt* object : all) object->setSceneGraphNode(nullptr);
  collapse();
  setLimits(m_maxDepth, m_maxObjects);
  for (auto it = all.rbegin(); it != all.rend(); ++it) insert(*it);
}

void SceneGraphNode::collectVisible(RenderList& list, Camera& camera, bool tested) const {
  int result = 1;
  unsigned crossed = Camera::kAllFrustumPlanes;
  if (tested)
    result = camera.isAABBInFrustumPlanes(m_box.getMin(), m_box.getMax(), Camera::kAllFrustumPlanes, &crossed);
  if (result == 0) {
    if (m_parent == nullptr) list.insert(list.end(), m_objects.begin(), m_objects.end());
    return;
  }
  if (m_hasChildren && m_descendantCount > 0) {
    for (const SceneGraphNode* child : m_children) {
      if (child == nullptr || child->m_objectCount + child->m_descendantCount == 0) continue;
      child->collectVisible(list, camera, tested && result == 1);
    }
  }
  if (tested && result == 1) {
    // The objects below the root lie inside their node's box, so only the
    // planes the box straddles can leave one of them out. The root's own
    // objects need not lie inside its box.
    appendObjectsInFrustum(list, camera, m_parent != nullptr ? crossed : Camera::kAllFrustumPlanes);
  } else {
    list.insert(list.end(), m_objects.begin(), m_objects.end());
  }
}

void SceneGraphNode::appendObjectsInFrustum(RenderList& list, const Camera& camera, unsigned planes) const {
  if (m_boundsStale) {
    // Cleared first: an object whose box computation announces a change
    // again is read again next time.
    m_boundsStale = false;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
      BaseObjekt* object = m_objects[i];
      const bool follows = movesWithCamera(object);
      m_bounds[i] = {follows ? m_bounds[i].box : object->getBoundingBox(), follows};
    }
  }
  for (std::size_t i = m_objects.size(); i-- > 0;) {
    const ObjectBounds& b = m_bounds[i];
    if (b.followsCamera || camera.isAABBInFrustumPlanes(b.box.getMin(), b.box.getMax(), planes, nullptr) != 0)
      list.push_back(m_objects[i]);
  }
}

void SceneGraphNode::renderBoxes(Camera& camera, bool tested, const DrawBox& drawBox) const {
  int result = 1;
  if (tested) {
    result = camera.isBoxInFrustum(m_box);
    if (result == 0) return;
  }
  if (m_hasChildren && m_descendantCount > 0) {
    for (const SceneGraphNode* child : m_children) {
      if (child != nullptr) child->renderBoxes(camera, tested && result == 1, drawBox);
    }
  }
  if (m_objectCount > 0) {
    if (tested) {
      drawBox(m_box, packColour(1, 0, 0, 1), false);
    } else {
      drawBox(m_box, packColour(0, 1, 0, 1), true);
    }
  }
}

int SceneGraphNode::countNodes() const {
  int n = 1;
  for (const SceneGraphNode* child : m_children) {
    if (child != nullptr) n += child->countNodes();
  }
  return n;
}

// ============================================================ SceneGraph

SceneGraph::SceneGraph() : m_root(BoundingBox()), m_boundsLink(std::make_shared<BoundsLink>(BoundsLink{this})) {
  registerCommands();
  m_sunLight.lightingChanged.connect(this, &SceneGraph::onLightingChanged);
}

// The objects are not called: one added without its signals may be gone.
SceneGraph::~SceneGraph() {
  m_boundsLink->listener = nullptr;
  m_root.clear();
}

void SceneGraph::setObjektManager(ObjektManager* manager) { m_objektManager = manager; }

void SceneGraph::connect(BaseObjekt* object) {
  // Once per object, however often it is (re)inserted: a second connection
  // would re-insert it twice on every move.
  if (!object->deletedSignal.connected(this)) object->deletedSignal.connect(this, &SceneGraph::onObjectDestroyed);
  if (!object->transformChanged.connected(this)) object->transformChanged.connect(this, &SceneGraph::onObjectMoved);
}

void SceneGraph::insertAtRoot(BaseObjekt* object, bool connectSignals) {
  m_root.insert(object);
  object->setSceneGraph(this);
  if (connectSignals) connect(object);
  // The copies of the boxes follow the objects whether or not their signals
  // are connected: a box that changes in place never moves the object in the
  // tree, but the frustum test sees it.
  if (object->getBoundsLink() != m_boundsLink) object->setBoundsLink(m_boundsLink);
}

void SceneGraph::addObject(BaseObjekt* object, bool connectSignals) {
  if (object == nullptr || object->getSceneGraphNode() != nullptr) return;
  insertAtRoot(object, connectSignals);
}

void SceneGraph::removeObject(BaseObjekt* object, bool disconnectSignals) {
  if (object == nullptr) return;
  SceneGraphNode* node = object->getSceneGraphNode();
  if (node == nullptr || !node->remove(object)) m_root.remove(object);
  if (disconnectSignals) {
    object->deletedSignal.disconnect(this);
    object->transformChanged.disconnect(this);
  }
  object->setSceneGraph(nullptr);
}

void SceneGraph::removeAllObjects() {
  // Each object is let go in the order of the listing, as removing them one
  // by one from the root would, without searching the tree for each.
  RenderList all;
  m_root.getAllObjects(all);
  m_root.clear();
  for (BaseObjekt* object : all) object->setSceneGraphNode(nullptr);
}

void SceneGraph::createOctree(int maxDepth, int maxObjectsPerNode) {
  RenderList all;
  m_root.getAllObjects(all);
  m_root.collapse();
  m_root.setLimits(maxDepth, maxObjectsPerNode);
  for (BaseObjekt* object : all) {
    if (object->getSceneGraphNode() == nullptr) insertAtRoot(object, true);
  }
}

void SceneGraph::updateHierarchy(const BoundingBox* bounds) {
  ProfileScope scope(L"UpdateLoop.Scenegraph.UpdateHierarchy");
  m_root.rebuild(bounds);
}

void SceneGraph::update(Camera& camera, const bool& takePhysXPose) {
  ProfileScope scope(L"UpdateLoop.Scenegraph");
  // The list of one update, its room kept for the next; the updates may
  // move objects in the tree, but not update the graph again.
  RenderList& all = m_updateList;
  all.clear();
  m_root.getAllObjects(all);
  // Lights on the objects follow the time of day.
  const float dayPhase = m_sunLight.getDayPhasePosition();
  for (BaseObjekt* object : all) object->updateLightsByTime(dayPhase);
  for (BaseObjekt* object : all) object->update(camera, takePhysXPose);
}

void SceneGraph::renderOctree(Camera& camera) {
  ObjektManager* manager = m_objektManager;
  m_root.renderBoxes(camera, true, [manager](const BoundingBox& box, std::uint32_t colour, bool filled) {
    if (manager != nullptr) manager->drawBox(box, colour, filled);
  });
}

void SceneGraph::renderObjectBoxes(Camera& camera) {
  if (m_objektManager == nullptr) return;
  RenderList visible;
  m_root.collectVisible(visible, camera, true);
  for (BaseObjekt* object : visible) m_objektManager->drawBox(object->getBoundingBox(), kObjectBoxColour, false);
}

// ------------------------------------------------------------ render lists

void SceneGraph::getRenderList(Camera& camera, RenderList& list, const RenderPassPath* passPath, const bool& sortList) {
  {
    ProfileScope scope(L"Scenegraph.GetRenderList");
    m_root.collectVisible(list, camera, true);
    if (passPath != nullptr) {
      list.erase(std::remove_if(list.begin(), list.end(),
                                [passPath](BaseObjekt* object) { return !object->isInRenderPass(*passPath); }),
                 list.end());
    }
  }
  ProfileScope scope(L"Scenegraph.SortRenderList");
  if (sortList) sort(list);
}

void SceneGraph::getVisibleObjects(Camera& camera, RenderList& list) { m_root.collectVisible(list, camera, true); }

void SceneGraph::calcCameraParams(Camera& camera, RenderList& list, const D3DXVECTOR3* overridePosition) {
  for (BaseObjekt* object : list) object->calcCameraParams(camera, overridePosition);
}

void SceneGraph::createInstanceList(RenderList& list) {
  RenderList sources;
  bool erased = false;
  for (auto it = list.begin(); it != list.end();) {
    BaseObjekt* object = *it;
    BaseObjekt* source = object->getInstanceSource();
    if (source != nullptr && source->isInstanced()) {
      if (source->getInstanceStamp() != m_instanceStamp) {
        source->setInstanceStamp(m_instanceStamp);
        sources.push_back(source);
        source->clearInstanceList();
      }
      source->addInstance(object);
      it = list.erase(it);
      erased = true;
    } else {
      ++it;
    }
  }
  if (erased) list.insert(list.begin(), sources.begin(), sources.end());
  ++m_instanceStamp;
}

// A total order: where the keys are equal (one priority, one effect, one
// distance) the objects' ids, their order of making, decide. Effects are told
// apart by their ids too, never by their addresses, which differ from run
// to run: of two surfaces in one plane (the ground's edge under a plate) the
// one drawn first shows, and that must be the same one in every run.
bool SceneGraph::compareRenderOrder(BaseObjekt* a, BaseObjekt* b) {
  const std::uint32_t pa = a->getPriority(), pb = b->getPriority();
  if (pa != pb) return pa != 0 && (pb == 0 || pa < pb);
  if (pa == 0) {
    const bool ta = a->isTransparent(), tb = b->isTransparent();
    if (ta != tb) return !ta;
    if (!ta) {
      const int ea = effectOrder(a), eb = effectOrder(b);
      if (ea != eb) return ea < eb;
    } else {
      const double da = distanceKey(a), db = distanceKey(b);
      if (da != db) return da > db;
    }
  }
  return a->getId() < b->getId();
}

bool SceneGraph::compareCameraDistance(BaseObjekt* a, BaseObjekt* b) { return distanceKey(a) > distanceKey(b); }

void SceneGraph::sort(RenderList& list) { std::sort(list.begin(), list.end(), &SceneGraph::compareRenderOrder); }

void SceneGraph::setLightParams(RenderList& list) {
  BaseTexture* sky = m_sunLight.getSkyMap();
  BaseTexture* environment = m_sunLight.getEnvironmentMap();
  BaseObjekt::setSkyTexture(sky);
  BaseObjekt::setBackgroundTexture(m_sunLight.getBackgroundMap());
  BaseObjekt::setStandardEnvCubeMap(environment != nullptr ? environment : sky);
  // Each effect gets the values through the first object carrying it
  // (effects sharing a pool share them too). An object without a built
  // effect yet is not marked: the light reaches its effect once it has one.
  for (BaseObjekt* object : list) {
    const Effect* effect = object->getEffect();
    if (effect == nullptr || effect->getD3DXEffect() == nullptr) continue;
    if (m_litEffects.insert(effect->getBuildId()).second)
      object->setLightParams(&m_sunLight.getLightDirection(), &m_sunLight.getDiffuseColor(),
                             &m_sunLight.getAmbientColor());
    object->setLightStamp(m_lightStamp);
  }
}

// ------------------------------------------------------------ slots

void SceneGraph::onObjectDestroyed(NamedObject* object) {
  // The object is being destroyed: its pointer is only compared.
  m_root.removeDestroyed(object);
}

void SceneGraph::onObjectMoved(BaseObjekt& object) {
  SceneGraphNode* node = object.getSceneGraphNode();
  if (node == nullptr) {
    removeObject(&object, false);
    addObject(&object, false);
    return;
  }
  const bool follows = movesWithCamera(&object);
  const BoundingBox box = follows ? BoundingBox() : object.getBoundingBox();
  if (node == &m_root || follows || node->getBox().containsBox(box)) {
    // Most moves keep the object in its node: it then only goes to the end
    // of the node's list, as taking it out and in again would put it.
    if (node->moveToBack(&object, box)) return;
    node->remove(&object);
    node->insert(&object);
  } else {
    node->remove(&object);
    addObject(&object, false);
  }
}

void SceneGraph::onBoundsChanged(BaseObjekt& object) {
  // Only marks: the box is read when a walk needs it (never here, since a
  // box computation may itself announce a change).
  if (object.getSceneGraph() != this) return;
  if (SceneGraphNode* node = object.getSceneGraphNode()) node->markBoundsStale();
}

void SceneGraph::onLightingChanged() {
  ++m_lightStamp;
  m_litEffects.clear();
}

// ------------------------------------------------------------ console

std::wstring SceneGraph::listing(RenderList& objects) const {
  std::sort(objects.begin(), objects.end(), &SceneGraph::compareCameraDistance);
  std::wostringstream out;
  for (BaseObjekt* object : objects) {
    const D3DXVECTOR3& p = object->getPosition();
    out << object->getName() << L" Pos: " << p.x << L" " << p.y << L" " << p.z << L"\n";
  }
  return out.str();
}

void SceneGraph::registerCommands() {
  // The object manager's object named by the first argument into the graph
  // or out of it.
  const auto addOrRemove = [this](bool add) -> ConsoleCommand::Handler {
    return [this, add](TypedConsoleCommand& typed) {
      BaseObjekt* object = m_objektManager != nullptr ? m_objektManager->find(typed.getArgument(0)) : nullptr;
      if (object == nullptr) {
        typed.setReply(L"Objekt nicht gefunden!");
      } else if (add) {
        addObject(object, true);
        typed.setReply(L"Objekt hinzugefügt!");
      } else {
        removeObject(object, true);
        typed.setReply(L"Objekt entfernt!");
      }
    };
  };
  addCommands({
      {L"SG_getVisibleObjectNames", 1,
       L"SG_getVisibleObjectNames Cameraname/NULL; gibt eine Liste der sichtbaren Objekten aus",
       [this](TypedConsoleCommand& typed) {
         const std::wstring name = typed.getArgument(0);
         CameraManager* cameras = CameraManager::getInstance();
         Camera* camera = name == L"NULL" ? cameras->getActiveCamera() : cameras->getCamera(name);
         if (camera == nullptr) {
           typed.setReply(L"Camera nicht gefunden");
           return;
         }
         RenderList list;
         m_root.collectVisible(list, *camera, true);
         calcCameraParams(*camera, list, nullptr);
         typed.setReply(listing(list));
       }},
      {L"SG_addObject", 1, L"SG_addObject Objektname; fügt das Objekt dem Rendering hinzu", addOrRemove(true),
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         if (m_objektManager == nullptr) return;
         std::vector<BaseObjekt*> all;
         m_objektManager->findObjectsContaining(L"", all);
         suggestNames(all, typed.getArgument(0), suggestions);
       }},
      {L"SG_removeObject", 1, L"SG_removeObject Objektname; entfernt das Objekt vom Rendering", addOrRemove(false),
       [this](const TypedConsoleCommand& typed, std::vector<std::wstring>& suggestions) {
         RenderList all;
         m_root.getAllObjects(all);
         suggestNames(all, typed.getArgument(0), suggestions);
       }},
      {L"SG_getAllObjectNames", 0, L"SG_getAllObjectNames; gibt alle sichtbaren Objektenamen aus",
       [this](TypedConsoleCommand& typed) {
         RenderList all;
         m_root.getAllObjects(all);
         typed.setReply(listing(all));
       }},
  });
}

}  // namespace Trov
