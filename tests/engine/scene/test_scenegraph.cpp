// The octree against a brute-force frustum test, its bookkeeping through
// inserts, moves, removals and rebuilds, and the render lists' filtering,
// instancing, order and light hand-over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/graphics/Effect.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/scene/SceneTestSupport.h"
#include "tests/support/Released.h"

namespace {

using scenetest::BoxObjekt;
using Trov::BaseObjekt;
using Trov::BoundingBox;
using Trov::LookAtCamera;
using Trov::RenderList;
using Trov::SceneGraph;
using Trov::SceneGraphNode;

using testsupport::Ref;
using testsupport::Released;

// Every node's counts agree with its contents; every object names its node
// and lies inside it (unless it moves with the camera or sits in the root).
int checkNode(const SceneGraphNode& node, std::set<const BaseObjekt*>& seen) {
  EXPECT_EQ(node.getObjectCount(), static_cast<int>(node.getObjects().size()));
  for (BaseObjekt* o : node.getObjects()) {
    EXPECT_TRUE(seen.insert(o).second) << "held twice";
    EXPECT_EQ(o->getSceneGraphNode(), &node);
    if (node.getParent() != nullptr && o->getMoveWithCameraMode() == 0) {
      EXPECT_TRUE(node.getBox().containsBox(o->getBoundingBox()));
    }
  }
  int below = 0;
  for (int i = 0; i < 8; ++i) {
    if (const SceneGraphNode* child = node.getChild(i)) below += checkNode(*child, seen);
  }
  EXPECT_EQ(node.getDescendantCount(), below);
  return below + node.getObjectCount();
}

void checkTree(const SceneGraph& graph, std::size_t expected) {
  std::set<const BaseObjekt*> seen;
  checkNode(graph.getRoot(), seen);
  EXPECT_EQ(seen.size(), expected);
}

std::set<BaseObjekt*> bruteForce(Trov::Camera& camera, const std::vector<BoxObjekt*>& objects,
                                 const SceneGraph& graph) {
  // The root's own objects are taken untested unless the root intersects
  // the frustum (they need not lie inside the root's box); every other
  // object lies inside its node, so its own box decides.
  const int root = camera.isBoxInFrustum(graph.getRoot().getBox());
  std::set<BaseObjekt*> out;
  for (BoxObjekt* o : objects) {
    if (o->getSceneGraphNode() == nullptr) continue;
    const bool inRoot = o->getSceneGraphNode() == &graph.getRoot();
    if ((inRoot && root != 1) || camera.isBoxInFrustum(o->getBoundingBox()) != 0) out.insert(o);
  }
  return out;
}

class SceneGraphTest : public ::testing::Test {
 protected:
  BoxObjekt* make(const std::wstring& name, const D3DXVECTOR3& at, float half = 0.5f) {
    objects.emplace_back(new BoxObjekt(name, at, half));
    return objects.back().get();
  }
  void TearDown() override {
    graph.reset();
    objects.clear();
  }
  std::vector<Ref<BoxObjekt>> objects;
  std::unique_ptr<SceneGraph> graph = std::make_unique<SceneGraph>();
};

TEST_F(SceneGraphTest, VisibleSetMatchesBruteForceThroughMovesRemovalsAndRebuilds) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> coord(-200.0f, 200.0f), size(0.1f, 6.0f);
  std::vector<BoxObjekt*> all;
  for (int i = 0; i < 3000; ++i) {
    BoxObjekt* o = make(L"o" + std::to_wstring(i), D3DXVECTOR3(coord(rng), coord(rng), coord(rng)), size(rng));
    all.push_back(o);
  }
  graph->createOctree(3, 20);
  for (BoxObjekt* o : all) graph->addObject(o, true);
  graph->updateHierarchy(nullptr);
  EXPECT_EQ(graph->getRoot().countNodes(), 585);
  checkTree(*graph, all.size());

  Ref<LookAtCamera> camera(new LookAtCamera(L"cam"));
  camera->setAspectRatio(1.5f);
  camera->setNearFar(1.0, 150.0);

  std::uniform_int_distribution<int> pick(0, static_cast<int>(all.size()) - 1);
  for (int round = 0; round < 6; ++round) {
    camera->setEyePosition(D3DXVECTOR3(coord(rng), coord(rng), coord(rng)));
    camera->setLookAtPosition(D3DXVECTOR3(coord(rng), coord(rng), coord(rng)));
    RenderList list;
    graph->getVisibleObjects(*camera, list);
    const std::set<BaseObjekt*> got(list.begin(), list.end());
    EXPECT_EQ(got.size(), list.size()) << "an object listed twice";
    EXPECT_EQ(got, bruteForce(*camera, all, *graph)) << "round " << round;

    // Moves (small ones stay in their node or sink, large ones leave it),
    // removals with and without the signals, and additions.
    for (int k = 0; k < 200; ++k) {
      BoxObjekt* o = all[static_cast<std::size_t>(pick(rng))];
      const D3DXVECTOR3 p = o->getPosition();
      o->moveTo(k % 2 ? p + D3DXVECTOR3(0.3f, -0.2f, 0.1f) : D3DXVECTOR3(coord(rng), coord(rng), coord(rng)));
    }
    for (int k = 0; k < 20; ++k) graph->removeObject(all[static_cast<std::size_t>(pick(rng))], k % 2 == 0);
    std::size_t held = 0;
    for (BoxObjekt* o : all) held += o->getSceneGraphNode() != nullptr;
    checkTree(*graph, held);
    if (round == 3) {
      graph->updateHierarchy(nullptr);
      checkTree(*graph, held);
    }
  }
}

// The names of every node's objects in the node's order, the nodes in a
// fixed walk.
void listNodes(const SceneGraphNode& node, std::vector<std::vector<std::wstring>>& out) {
  out.emplace_back();
  for (BaseObjekt* o : node.getObjects()) out.back().push_back(o->getName());
  for (int i = 0; i < 8; ++i) {
    if (const SceneGraphNode* child = node.getChild(i)) listNodes(*child, out);
  }
}

// A move the graph hears of leaves every node holding the same objects in
// the same order (the order the render lists start from) as taking the
// object out of its node and inserting it there again does, whether it
// stays in its node, sinks into a child of a full node or leaves the node.
TEST_F(SceneGraphTest, MovesKeepTheNodesAndOrderOfRemovingAndInsertingAgain) {
  SceneGraph reference;
  std::vector<BoxObjekt*> heard, replayed;
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> coord(-90.0f, 90.0f), size(0.2f, 8.0f);
  for (int i = 0; i < 400; ++i) {
    const D3DXVECTOR3 at(coord(rng), coord(rng), coord(rng));
    const float half = size(rng);
    heard.push_back(make(L"o" + std::to_wstring(i), at, half));
    replayed.push_back(make(L"o" + std::to_wstring(i), at, half));
    if (i % 50 == 0) heard.back()->setMoveWithCamera(1), replayed.back()->setMoveWithCamera(1);
  }
  const BoundingBox bounds(D3DXVECTOR3(-100, -100, -100), D3DXVECTOR3(100, 100, 100));
  for (SceneGraph* g : {graph.get(), &reference}) {
    g->createOctree(3, 4);
    g->updateHierarchy(&bounds);
  }
  for (std::size_t i = 0; i < heard.size(); ++i) {
    graph->addObject(heard[i], true);
    reference.addObject(replayed[i], false);  // moved by hand below
  }
  std::uniform_int_distribution<int> pick(0, static_cast<int>(heard.size()) - 1);
  std::uniform_real_distribution<float> step(-0.3f, 0.3f);
  for (int k = 0; k < 3000; ++k) {
    const std::size_t i = static_cast<std::size_t>(pick(rng));
    const D3DXVECTOR3 p = heard[i]->getPosition();
    const D3DXVECTOR3 to = k % 10 == 0 ? D3DXVECTOR3(coord(rng), coord(rng), coord(rng))
                                       : p + D3DXVECTOR3(step(rng), step(rng), step(rng)) * float(1 + k % 7);
    heard[i]->moveTo(to);
    BoxObjekt* o = replayed[i];
    o->moveTo(to);
    SceneGraphNode* node = o->getSceneGraphNode();
    ASSERT_NE(node, nullptr);
    const bool stays = node == &reference.getRoot() || o->getMoveWithCameraMode() != 0 ||
                       node->getBox().containsBox(o->getBoundingBox());
    node->remove(o);
    if (stays) {
      node->insert(o);
    } else {
      reference.addObject(o, false);
    }
  }
  std::vector<std::vector<std::wstring>> got, expected;
  listNodes(graph->getRoot(), got);
  listNodes(reference.getRoot(), expected);
  EXPECT_EQ(got, expected);
  checkTree(*graph, heard.size());
  reference.removeAllObjects();
}

// Boxes that change in place (the object does not move, so it keeps its node)
// reach the frustum test, for objects added with and without their signals.
// They only shrink here, so each still lies inside its node.
TEST_F(SceneGraphTest, BoxesChangedInPlaceReachTheFrustumTest) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> coord(-100.0f, 100.0f), size(2.0f, 5.0f), shrink(0.1f, 0.9f);
  std::vector<BoxObjekt*> all;
  for (int i = 0; i < 1500; ++i)
    all.push_back(make(L"b" + std::to_wstring(i), D3DXVECTOR3(coord(rng), coord(rng), coord(rng)), size(rng)));
  graph->createOctree(3, 20);
  for (std::size_t i = 0; i < all.size(); ++i) graph->addObject(all[i], i % 2 == 0);
  graph->updateHierarchy(nullptr);

  Ref<LookAtCamera> camera(new LookAtCamera(L"cam"));
  camera->setAspectRatio(1.5f);
  camera->setNearFar(1.0, 120.0);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(all.size()) - 1);
  for (int round = 0; round < 6; ++round) {
    camera->setEyePosition(D3DXVECTOR3(coord(rng), coord(rng), coord(rng)));
    camera->setLookAtPosition(D3DXVECTOR3(coord(rng), coord(rng), coord(rng)));
    RenderList before;
    graph->getVisibleObjects(*camera, before);  // the copies are in use
    for (int k = 0; k < 400; ++k) {
      BoxObjekt* o = all[static_cast<std::size_t>(pick(rng))];
      o->setHalfSize(o->getHalfSize() * shrink(rng));
    }
    RenderList list;
    graph->getVisibleObjects(*camera, list);
    EXPECT_EQ(std::set<BaseObjekt*>(list.begin(), list.end()), bruteForce(*camera, all, *graph)) << "round " << round;
    checkTree(*graph, all.size());
  }
  // Objects that outlive the graph change their boxes without reaching it.
  graph.reset();
  for (BoxObjekt* o : all) o->setHalfSize(1.0f);
}

// Building the octree again keeps one connection per object: a move is
// handled once.
TEST_F(SceneGraphTest, RebuildingTheOctreeConnectsEachObjectOnce) {
  BoxObjekt* o = make(L"o", D3DXVECTOR3(1, 2, 3));
  graph->addObject(o, true);
  const std::size_t moved = o->transformChanged.connection_count();
  const std::size_t deleted = o->deletedSignal.connection_count();
  graph->createOctree(3, 20);
  graph->createOctree(2, 10);
  EXPECT_EQ(o->transformChanged.connection_count(), moved);
  EXPECT_EQ(o->deletedSignal.connection_count(), deleted);
  // An object added without its signals gets them from the rebuild, once.
  BoxObjekt* quiet = make(L"quiet", D3DXVECTOR3(4, 5, 6));
  graph->addObject(quiet, false);
  graph->createOctree(3, 20);
  graph->createOctree(3, 20);
  EXPECT_EQ(quiet->transformChanged.connection_count(), moved);
}

TEST_F(SceneGraphTest, FillLimitsAndRootBehaviour) {
  // Before createOctree everything lands in the root.
  for (int i = 0; i < 30; ++i) graph->addObject(make(L"a" + std::to_wstring(i), D3DXVECTOR3(i, 0, 0)), true);
  EXPECT_EQ(graph->getRoot().getObjectCount(), 30);
  // With the all-zero root box the objects stay in the root.
  graph->createOctree(3, 20);
  EXPECT_EQ(graph->getRoot().getObjectCount(), 30);
  // A straddling object stays in the full parent; a fitting one sinks.
  const BoundingBox bounds(D3DXVECTOR3(-100, -100, -100), D3DXVECTOR3(100, 100, 100));
  graph->updateHierarchy(&bounds);
  EXPECT_EQ(graph->getRoot().getBox(), bounds);
  BoxObjekt* straddle = make(L"straddle", D3DXVECTOR3(0, 50, 50), 1.0f);
  BoxObjekt* fits = make(L"fits", D3DXVECTOR3(50, 50, 50), 1.0f);
  graph->addObject(straddle, true);
  graph->addObject(fits, true);
  EXPECT_EQ(straddle->getSceneGraphNode(), &graph->getRoot());
  EXPECT_NE(fits->getSceneGraphNode(), &graph->getRoot());
  EXPECT_EQ(fits->getSceneGraphNode()->getDepth(), 1);  // the first child has room
  checkTree(*graph, 32);

  // A camera-bound object never sinks and is always listed when its node is.
  BoxObjekt* sky = make(L"sky", D3DXVECTOR3(5000, 5000, 5000));
  sky->setMoveWithCamera(1);
  graph->addObject(sky, true);
  EXPECT_EQ(sky->getSceneGraphNode(), &graph->getRoot());
  Ref<LookAtCamera> camera(new LookAtCamera(L"cam"));
  RenderList list;
  graph->getVisibleObjects(*camera, list);
  EXPECT_NE(std::find(list.begin(), list.end(), sky), list.end());

  // Removed with signals kept: a move brings it back; with signals dropped:
  // it stays out.
  graph->removeObject(fits, false);
  EXPECT_EQ(fits->getSceneGraphNode(), nullptr);
  fits->moveTo(D3DXVECTOR3(60, 60, 60));
  EXPECT_NE(fits->getSceneGraphNode(), nullptr);
  graph->removeObject(fits, true);
  fits->moveTo(D3DXVECTOR3(61, 61, 61));
  EXPECT_EQ(fits->getSceneGraphNode(), nullptr);

  // Destroyed objects leave the tree.
  objects.erase(std::find_if(objects.begin(), objects.end(), [&](auto& p) { return p.get() == straddle; }));
  std::size_t held = 0;
  for (auto& o : objects) held += o->getSceneGraphNode() != nullptr;
  EXPECT_EQ(held, 31u);  // the thirty and the camera-bound one
  checkTree(*graph, held);
}

// Unloading a level: every object leaves the tree and forgets its node, the
// signals stay, so a moved object comes back.
TEST_F(SceneGraphTest, RemovingAllObjectsEmptiesTheTreeAndKeepsTheSignals) {
  graph->createOctree(3, 2);
  const BoundingBox bounds(D3DXVECTOR3(-100, -100, -100), D3DXVECTOR3(100, 100, 100));
  graph->updateHierarchy(&bounds);
  for (int i = 0; i < 40; ++i) graph->addObject(make(L"o" + std::to_wstring(i), D3DXVECTOR3(i * 4 - 80, 10, 30)), true);
  ASSERT_GT(graph->getRoot().getDescendantCount(), 0);
  graph->removeAllObjects();
  checkTree(*graph, 0);
  EXPECT_EQ(graph->getRoot().getDescendantCount(), 0);
  for (auto& o : objects) EXPECT_EQ(o->getSceneGraphNode(), nullptr);
  objects[5]->moveTo(D3DXVECTOR3(50, 50, 50));
  EXPECT_NE(objects[5]->getSceneGraphNode(), nullptr);
  checkTree(*graph, 1);
}

TEST_F(SceneGraphTest, CubeRootAroundItsOwnObjects) {
  graph->addObject(make(L"a", D3DXVECTOR3(0, 0, 0)), true);
  graph->addObject(make(L"b", D3DXVECTOR3(10, 2, 4)), true);
  graph->updateHierarchy(nullptr);
  const BoundingBox& box = graph->getRoot().getBox();
  const D3DXVECTOR3 size = box.getSize();
  EXPECT_FLOAT_EQ(size.x, 11.0f);
  EXPECT_FLOAT_EQ(size.y, 11.0f);
  EXPECT_FLOAT_EQ(size.z, 11.0f);
}

TEST_F(SceneGraphTest, RenderListFilterInstancesOrderAndLight) {
  // Effects that never load: the sort tells them apart by their order of making.
  Trov::Effect first(false), second(false);
  BoxObjekt* p2 = make(L"p2", D3DXVECTOR3(0, 0, 5));
  BoxObjekt* p1 = make(L"p1", D3DXVECTOR3(0, 0, 6));
  BoxObjekt* glass = make(L"glass", D3DXVECTOR3(0, 0, 7));
  BoxObjekt* glassPrio = make(L"glassPrio", D3DXVECTOR3(0, 0, 8));
  BoxObjekt* far = make(L"far", D3DXVECTOR3(0, 0, 20));
  BoxObjekt* opaque2 = make(L"opaque2", D3DXVECTOR3(1, 0, 9));
  BoxObjekt* opaque1 = make(L"opaque1", D3DXVECTOR3(-1, 0, 9));
  make(L"none", D3DXVECTOR3(2, 0, 9));  // opaque without an effect
  p2->setPriority(2);
  p1->setPriority(1);
  glassPrio->setPriority(3);
  glassPrio->setTransparent(true);
  glass->setTransparent(true);
  far->setTransparent(true);
  opaque1->setEffect(&first);
  opaque2->setEffect(&second);
  for (auto& o : objects) {
    o->setInPass(true);
    graph->addObject(o.get(), true);
  }
  BoxObjekt* hidden = make(L"hidden", D3DXVECTOR3(0, 0, 10));
  graph->addObject(hidden, true);  // not in the pass

  Ref<LookAtCamera> camera(new LookAtCamera(L"cam"));
  camera->setNearFar(0.1, 100.0);
  RenderList list;
  const Trov::RenderPassPath pass{L"FORWARD"};
  graph->getRenderList(*camera, list, &pass, false);
  EXPECT_EQ(std::find(list.begin(), list.end(), hidden), list.end());
  graph->calcCameraParams(*camera, list, nullptr);
  graph->sort(list);
  std::vector<std::wstring> order;
  for (BaseObjekt* o : list) order.push_back(o->getName());
  EXPECT_EQ(order,
            (std::vector<std::wstring>{L"p1", L"p2", L"glassPrio", L"none", L"opaque1", L"opaque2", L"far", L"glass"}));

  // A list keeps what it held and appends.
  RenderList more{p1};
  graph->getRenderList(*camera, more, &pass, true);
  EXPECT_EQ(more.front(), p1);
  EXPECT_EQ(more.size(), list.size() + 1);

  // Objects without an effect take no light and are not marked as lit (the
  // effects of this list are stand-ins: test_scene_light covers real ones).
  RenderList plain{p1, p2, glass};
  graph->setLightParams(plain);
  graph->getSunLightSystem().advanceTime(1.0);
  graph->setLightParams(plain);
  for (BaseObjekt* o : plain) {
    EXPECT_EQ(static_cast<BoxObjekt*>(o)->lightCalls, 0) << o->getName();
    EXPECT_NE(o->getLightStamp(), graph->getLightStamp()) << o->getName();
  }
}

// The order is one order whatever order the list came in and wherever the
// effects lie in memory: effects count by their order of making, and equal
// keys (one priority, one effect, one distance) fall back on the objects'.
// The effect made first lies on the stack, above the one made after it on
// the heap, so an order by address puts them the other way round.
TEST_F(SceneGraphTest, RenderOrderIsOneOrderForEqualKeys) {
  Trov::Effect madeFirst(false);
  const auto madeSecond = std::make_unique<Trov::Effect>(false);
  BoxObjekt* prioA = make(L"prioA", D3DXVECTOR3(0, 0, 5));
  BoxObjekt* prioB = make(L"prioB", D3DXVECTOR3(0, 0, 6));
  BoxObjekt* groundA = make(L"groundA", D3DXVECTOR3(0, 0, 9));
  BoxObjekt* groundB = make(L"groundB", D3DXVECTOR3(0, 0, 9));
  BoxObjekt* plate = make(L"plate", D3DXVECTOR3(0, 0, 9));
  BoxObjekt* glassA = make(L"glassA", D3DXVECTOR3(1, 0, 9));
  BoxObjekt* glassB = make(L"glassB", D3DXVECTOR3(-1, 0, 9));
  prioA->setPriority(4);
  prioB->setPriority(4);
  groundA->setEffect(madeSecond.get());
  groundB->setEffect(madeSecond.get());
  plate->setEffect(&madeFirst);
  glassA->setTransparent(true);
  glassB->setTransparent(true);
  Ref<LookAtCamera> camera(new LookAtCamera(L"cam"));
  camera->setNearFar(0.1, 100.0);
  RenderList list;
  for (auto& o : objects) list.push_back(o.get());
  graph->calcCameraParams(*camera, list, nullptr);
  ASSERT_EQ(glassA->getCameraDistance(), glassB->getCameraDistance());
  const std::vector<std::wstring> expected{L"prioA", L"prioB", L"plate", L"groundA", L"groundB", L"glassA", L"glassB"};
  std::mt19937 shuffle(7);
  for (int round = 0; round < 8; ++round) {
    std::shuffle(list.begin(), list.end(), shuffle);
    graph->sort(list);
    std::vector<std::wstring> order;
    for (BaseObjekt* o : list) order.push_back(o->getName());
    EXPECT_EQ(order, expected) << "round " << round;
  }
}

TEST_F(SceneGraphTest, InstanceSourcesStandOnceAtTheFront) {
  BoxObjekt* plain = make(L"plain", D3DXVECTOR3(0, 0, 5));
  BoxObjekt* source = make(L"source", D3DXVECTOR3(0, 0, 6));
  BoxObjekt* a = make(L"a", D3DXVECTOR3(0, 1, 6));
  BoxObjekt* b = make(L"b", D3DXVECTOR3(0, -1, 6));
  a->setSource(source);
  b->setSource(source);
  RenderList list{plain, a, source, b};

  // Instancing off: unchanged, the stamp still moves on.
  const auto stamp = graph->getInstanceStamp();
  graph->createInstanceList(list);
  EXPECT_EQ(list, (RenderList{plain, a, source, b}));
  EXPECT_EQ(graph->getInstanceStamp(), stamp + 1);

  source->setInstanced(true);
  graph->createInstanceList(list);
  EXPECT_EQ(list, (RenderList{source, plain}));
  EXPECT_EQ(source->getInstances(), (RenderList{a, source, b}));
  // The next preparation starts the instance list again.
  RenderList again{b};
  graph->createInstanceList(again);
  EXPECT_EQ(again, (RenderList{source}));
  EXPECT_EQ(source->getInstances(), (RenderList{b}));
}

TEST_F(SceneGraphTest, ConsoleCommands) {
  BoxObjekt* o = make(L"Kiste", D3DXVECTOR3(0, 0, 5));
  graph->addObject(o, true);
  Trov::TypedConsoleCommand all(L"sg_getallobjectnames");
  bool handled = false;
  graph->execute(all, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(all.getReply(), L"Kiste Pos: 0 0 5\n");

  Trov::TypedConsoleCommand visible(L"SG_getVisibleObjectNames nobody");
  graph->execute(visible, handled);
  EXPECT_EQ(visible.getReply(), L"Camera nicht gefunden");

  Trov::TypedConsoleCommand add(L"SG_addObject Kiste");
  graph->execute(add, handled);
  EXPECT_EQ(add.getReply(), L"Objekt nicht gefunden!");  // no object manager handed in
}

}  // namespace
