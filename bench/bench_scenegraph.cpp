// The scene graph: a visible-set query on 1,000, 10,000 and 100,000 objects
// against testing every object, building the graph of that many objects
// (adding them and fitting the tree), and an update of 1,000 moving objects
// (each move re-inserts the object). The objects lie in the same 1 km square
// at every size, so the visible set grows with the number of objects.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"

namespace {

class Box : public Trov::BaseObjekt {
 public:
  Box(const D3DXVECTOR3& at, float half) : BaseObjekt(L"box"), m_half(half) {
    m_position = m_worldPosition = at;
    updateMatrix();
  }
  void moveTo(const D3DXVECTOR3& at) { setPosition(at); }

 protected:
  void calcBoundingBox() override {
    const D3DXVECTOR3 h(m_half, m_half, m_half);
    m_boundingBox = Trov::BoundingBox(m_position - h, m_position + h);
  }

 private:
  float m_half;
};

std::vector<Box*> makeBoxes(int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-500.0f, 500.0f), size(0.2f, 3.0f);
  std::vector<Box*> boxes;
  boxes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float x = coord(rng), y = coord(rng) * 0.1f, z = coord(rng);
    boxes.push_back(new Box(D3DXVECTOR3(x, y, z), size(rng)));
  }
  return boxes;
}

// As a level loads: the octree the game configures, every object added with
// its signals, then the tree fitted around them.
void fillGraph(Trov::SceneGraph& graph, const std::vector<Box*>& boxes) {
  graph.createOctree(3, 20);
  for (Box* b : boxes) graph.addObject(b, true);
  graph.updateHierarchy(nullptr);
}

struct Scene {
  explicit Scene(int count) : boxes(makeBoxes(count)) {
    fillGraph(graph, boxes);
    camera = new Trov::LookAtCamera(L"bench");
    camera->setAspectRatio(16.0f / 9.0f);
    camera->setNearFar(0.5, 300.0);
    camera->setEyePosition(D3DXVECTOR3(0, 20, -400));
    camera->setLookAtPosition(D3DXVECTOR3(0, 0, 0));
  }
  ~Scene() {
    graph.removeAllObjects();  // as a level unloads, before its objects go
    camera->release();
    for (Box* b : boxes) b->release();
  }
  Trov::SceneGraph graph;
  std::vector<Box*> boxes;
  Trov::LookAtCamera* camera = nullptr;
};

void BM_VisibleSetOctree(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  Trov::RenderList list;
  for (auto _ : state) {
    list.clear();
    scene.graph.getVisibleObjects(*scene.camera, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["visible"] = static_cast<double>(list.size());
}
BENCHMARK(BM_VisibleSetOctree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_VisibleSetEveryObject(benchmark::State& state) {
  Scene scene(static_cast<int>(state.range(0)));
  Trov::RenderList list;
  for (auto _ : state) {
    list.clear();
    for (Box* b : scene.boxes) {
      if (scene.camera->isBoxInFrustum(b->getBoundingBox()) != 0) list.push_back(b);
    }
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["visible"] = static_cast<double>(list.size());
}
BENCHMARK(BM_VisibleSetEveryObject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The objects exist already; a fresh graph takes them all and fits its tree.
// Tearing the graph down is not measured.
void BM_BuildGraph(benchmark::State& state) {
  const std::vector<Box*> boxes = makeBoxes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto graph = std::make_unique<Trov::SceneGraph>();
    fillGraph(*graph, boxes);
    benchmark::DoNotOptimize(graph.get());
    state.PauseTiming();
    graph.reset();  // lets go of the objects without calling them
    for (Box* b : boxes) b->setSceneGraphNode(nullptr);
    state.ResumeTiming();
  }
  for (Box* b : boxes) b->release();
}
BENCHMARK(BM_BuildGraph)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Move1000Objects(benchmark::State& state) {
  Scene scene(10000);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> step(-0.5f, 0.5f);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      Box* b = scene.boxes[static_cast<std::size_t>(i)];
      b->moveTo(b->getPosition() + D3DXVECTOR3(step(rng), 0.0f, step(rng)));
    }
  }
}
BENCHMARK(BM_Move1000Objects);

}  // namespace
