// The scene graph: a visible-set query on 10,000 objects against testing
// every object, and an update of 1,000 moving objects (each move re-inserts
// the object).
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

struct Scene {
  explicit Scene(int count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-500.0f, 500.0f), size(0.2f, 3.0f);
    graph.createOctree(3, 20);
    for (int i = 0; i < count; ++i) {
      boxes.emplace_back(new Box(D3DXVECTOR3(coord(rng), coord(rng) * 0.1f, coord(rng)), size(rng)));
      graph.addObject(boxes.back(), true);
    }
    graph.updateHierarchy(nullptr);
    camera = new Trov::LookAtCamera(L"bench");
    camera->setAspectRatio(16.0f / 9.0f);
    camera->setNearFar(0.5, 300.0);
    camera->setEyePosition(D3DXVECTOR3(0, 20, -400));
    camera->setLookAtPosition(D3DXVECTOR3(0, 0, 0));
  }
  ~Scene() {
    camera->release();
    for (Box* b : boxes) b->release();
  }
  Trov::SceneGraph graph;
  std::vector<Box*> boxes;
  Trov::LookAtCamera* camera = nullptr;
};

void BM_VisibleSetOctree(benchmark::State& state) {
  Scene scene(10000);
  Trov::RenderList list;
  for (auto _ : state) {
    list.clear();
    scene.graph.getVisibleObjects(*scene.camera, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["visible"] = static_cast<double>(list.size());
}
BENCHMARK(BM_VisibleSetOctree);

void BM_VisibleSetEveryObject(benchmark::State& state) {
  Scene scene(10000);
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
BENCHMARK(BM_VisibleSetEveryObject);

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
