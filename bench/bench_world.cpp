// A frame of the demo world as the game shows it, on the OpenGL back end at
// 1024x768 (the software driver where there is no other): the demo terrain
// with its trees, the arranged trees and pylons, the sky with sun and
// clouds, the props, the lake and the mirror, the flag, the driver and the
// lantern, drawn through the demo render configurations (environment cube
// every fourth frame, the plain pass, the sun's split shadows, the water,
// the mirror and the post effects; deferred lighting stays off as the
// game's settings leave it). The objects are wired as the engine wires
// them (terrain, splines, particles); the device is the benchmark's own.
//
// BM_WorldFrameLowest: the same at the lowest settings (no shadows, no water
// reflections, the fewest post effects).
// BM_WorldFramePasses: the frame with the post effects, per render stage.
// BM_WorldFrame: the scene graph's update (every object, the day cycle at
// noon), the render stages' update and the frame, from a raised point at
// the edge of the valley looking over the props towards the hills; with
// the post effects and without them. Every iteration waits for the driver,
// so the times count the drawing itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchGL.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/SceneFiles.h"
#include "engine/trov/TrovEngine.h"

namespace {

using namespace Trov;

const bool kDriverThreads = benchgl::useAllCores();

struct World {
  World() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data", ec);
    if (ec) return;
    // The engine registers the object kinds and joins the objects to its
    // terrain, splines and particles; its own device stays closed and ours
    // takes the device slot.
    TrovEngine& engine = TrovEngine::getInstance();
    if (!device.open(1024, 768)) return;
    graph = engine.getSceneGraph();
    objects = engine.getObjektManager();
    manager = std::make_unique<RenderManager>(device.get());
    SceneParts parts;
    parts.textures = device->getTextureManager();
    parts.effects = EffectManager::getInstance();
    parts.meshes = D3DInterface::getInstance()->getMeshManager();
    parts.splines = engine.getSplineManager();
    parts.objects = objects;
    parts.particles = PartikelManager::getInstance();
    parts.graph = graph;
    parts.render = manager.get();
    std::wstring problems;
    if (!loadSceneFiles(SceneFiles::demoWorld(), parts, loaded, problems) || loaded.empty()) return;
    graph->getSunLightSystem().setTimeOfDay(12, 0, 0);
    camera = std::make_unique<LookAtCamera>(L"Bench");
    camera->setAspectRatio(1024.0f / 768.0f);
    camera->setNearFar(0.5, 500.0);
    camera->setEyePosition(D3DXVECTOR3(18, 9, -24));
    camera->setLookAtPosition(D3DXVECTOR3(-6, 1, 6));
    camera->updateMatrices();
    ready = probe.create(device->getDevice());
  }
  ~World() {
    probe.release();
    if (manager != nullptr) manager->unload();
    if (objects != nullptr) {
      for (BaseObjekt* o : loaded) graph->removeObject(o, true);
      objects->releaseAll();
    }
    manager.reset();
  }
  void frame() {
    graph->update(*camera, false);
    manager->update(1.0 / 60.0);
    manager->render(*camera);
    device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    probe.finish(device->getDevice());
  }

  benchgl::BenchDevice device;
  SceneGraph* graph = nullptr;
  ObjektManager* objects = nullptr;
  std::unique_ptr<RenderManager> manager;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  benchgl::FrameProbe probe;
  bool ready = false;
};

World& world() {
  static World w;
  return w;
}

void BM_WorldFrame(benchmark::State& state, int skipPostEffects) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  w.manager->setSkipPostEffects(skipPostEffects);
  w.frame();  // the targets and shaders of the effects made before the measuring
  for (auto _ : state) w.frame();
  w.manager->setSkipPostEffects(0);
  state.counters["objects"] = static_cast<double>(w.loaded.size());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_WorldFrame, WithPostEffects, 0)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_WorldFrame, NoPostEffects, 10)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The lowest look the game's settings give: no shadows, no water
// reflections, the fewest post effects (level 4).
void BM_WorldFrameLowest(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  w.manager->setShadowQuality(NONE);
  w.manager->setWaterQuality(NONE);
  w.manager->setSkipPostEffects(4);
  w.frame();
  for (auto _ : state) w.frame();
  w.manager->setSkipPostEffects(0);
  w.manager->setShadowQuality(MEDIUM);
  w.manager->setWaterQuality(MEDIUM);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorldFrameLowest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Where the frame with the post effects goes: milliseconds a frame per
// render stage and pass, the driver waited for around each
// (benchgl::timePasses).
void BM_WorldFramePasses(benchmark::State& state) {
  World& w = world();
  if (!w.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  benchgl::timePasses(state, [&w] { w.frame(); });
}
BENCHMARK(BM_WorldFramePasses)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

}  // namespace
