// Scene objects: reading an objects file of 1,000 objects through the
// factory into the registry and the scene graph, and one frame of 1,000
// moving objects (move, per-object update, scene graph re-insertion).
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"

namespace {

// A prop with a unit box around its position.
class Prop : public Trov::BaseObjekt {
 public:
  Prop(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}
  Prop(const Prop& other) = default;
  // Returns a new object made by the copy constructor.
  BaseObjekt* clone() const override { return new Prop(*this); }

 protected:
  // The box follows the position only and ignores scale and rotation. At (10, 0, 5) it reaches
  // from (9.5, -0.5, 4.5) to (10.5, 0.5, 5.5).
  void calcBoundingBox() override {
    const D3DXVECTOR3 h(0.5f, 0.5f, 0.5f);
    m_boundingBox = Trov::BoundingBox(m_worldPosition - h, m_worldPosition + h);
  }
};

Trov::BaseObjekt* makeProp(const Trov::XMLNode& node, Trov::ObjektManager* manager) { return new Prop(node, manager); }

// 1,000 objects with transforms, render passes and an attach point each.
std::wstring objectsFile() {
  // The fixed seed gives the same file on every call, so runs stay comparable.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-400.0f, 400.0f), angle(0.0f, 360.0f);
  std::wostringstream out;
  out << L"<OBJEKTE>";
  for (int i = 0; i < 1000; ++i) {
    out << L"<OBJEKT NAME=\"PROP_" << i << L"\" TYPE=\"BENCH_PROP\"><BASE_DATA PRIORITY=\"1\">" << L"<POSITION X=\""
        << coord(rng) << L"\" Y=\"0\" Z=\"" << coord(rng) << L"\"/>"
        << L"<SCALE X=\"1\" Y=\"1.5\" Z=\"1\"/><ROTATION YAW=\"" << angle(rng) << L"\" PITCH=\"0\" ROLL=\"0\"/>"
        << L"<CAMERA_ATTACH NAME=\"OBEN\"><POSITION X=\"0\" Y=\"2\" Z=\"0\"/></CAMERA_ATTACH>"
        << L"<RENDERPASSES DEFAULT=\"1\"><SHADOW ENABLED=\"0\"/></RENDERPASSES></BASE_DATA></OBJEKT>";
  }
  out << L"</OBJEKTE>";
  return out.str();
}

struct World {
  // The kind and the inserter must both be in place before a benchmark calls loadObjects: the
  // first lets the factory build the props, the second puts them into the graph.
  World() {
    Trov::registerObjektKind(L"BENCH_PROP", &makeProp);
    graph.createOctree(3, 20);
    manager.setSceneInserter([this](Trov::BaseObjekt* o) { graph.addObject(o, true); });
    camera = new Trov::LookAtCamera(L"bench");
    camera->setEyePosition(D3DXVECTOR3(0, 20, -400));
  }
  // The graph is emptied before the manager releases the objects, so it never holds released ones.
  // Unregistering the kind lets the next World register it afresh.
  ~World() {
    graph.removeAllObjects();
    manager.releaseAll();
    camera->release();
    Trov::unregisterObjektKind(L"BENCH_PROP");
  }
  Trov::SceneGraph graph;
  Trov::ObjektManager manager;
  Trov::LookAtCamera* camera = nullptr;
};

void BM_LoadObjectsFile1000(benchmark::State& state) {
  // Built once outside the loop, so generating the text is not timed.
  const std::wstring text = objectsFile();
  for (auto _ : state) {
    // A fresh World per iteration keeps the names from colliding with those of the last load. Its
    // setup and teardown therefore count towards the time, as does parsing.
    World world;
    Trov::XMLNode root;
    root.load(text, 1);
    const std::vector<Trov::BaseObjekt*> loaded = world.manager.loadObjects(root);
    world.graph.updateHierarchy(nullptr);
    benchmark::DoNotOptimize(loaded.data());
    state.counters["objects"] = static_cast<double>(loaded.size());
  }
}
BENCHMARK(BM_LoadObjectsFile1000)->Unit(benchmark::kMillisecond);

void BM_FrameOf1000MovingObjects(benchmark::State& state) {
  World world;
  Trov::XMLNode root;
  root.load(objectsFile(), 1);
  const std::vector<Trov::BaseObjekt*> objects = world.manager.loadObjects(root);
  world.graph.updateHierarchy(nullptr);
  std::mt19937 rng(11);
  // Steps are symmetric around zero, so the props wander about their starting places instead of
  // drifting off together.
  std::uniform_real_distribution<float> step(-0.5f, 0.5f);
  for (auto _ : state) {
    for (Trov::BaseObjekt* o : objects) {
      // Moves up to half a unit along X and Z and leaves the height alone. The two random draws
      // per object are part of the measured time.
      o->setPosition(o->getPosition() + D3DXVECTOR3(step(rng), 0.0f, step(rng)));
      o->update(*world.camera, false);
    }
  }
  state.counters["objects"] = static_cast<double>(objects.size());
}
BENCHMARK(BM_FrameOf1000MovingObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
