// The frame of the demo scene on the OpenGL back end at 1024x768 (the
// software driver where there is no other): the props, the lake and the
// mirror with the demo textures, meshes and effects, lit by the menu's day
// cycle at noon, drawn through the demo render configuration (environment
// cube every fourth frame, the plain pass, the sun's split shadows, the
// water and the mirror, then the configuration's post effects: depth of
// field and light shafts). BM_Frame is that whole pipeline, at the
// configured MEDIUM shadow quality and at LOW; BM_Pass draws one pass alone
// between scene brackets onto the cleared back buffer, and the z-buffer pass
// the camera's focus reads. Every iteration waits for the driver, so the
// times count the drawing itself.
// Last the frame with HDR on, the HDR chain alone by glare type, the
// post-effect stage alone, each post effect alone, and the frame with
// motion blur joining the demo's post effects.
//
// The software driver draws with as many threads as this machine has cores
// (LP_NUM_THREADS set to the core count unless the caller set it; the tests
// keep it on one thread for steady pictures). Every figure is wall-clock
// time, so the frames per second count what a player would see.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchGL.h"
#include "engine/core/Window.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/SceneFiles.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

using namespace Trov;

const bool kDriverThreads = benchgl::useAllCores();

struct Scene {
  Scene() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data", ec);
    if (ec || !device.open(1024, 768)) return;
    WaterObjekt::registerKinds();
    objects = std::make_unique<ObjektManager>();
    objects->setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    manager = std::make_unique<RenderManager>(device.get());
    SceneParts parts;
    parts.textures = device->getTextureManager();
    parts.effects = EffectManager::getInstance();
    parts.meshes = D3DInterface::getInstance()->getMeshManager();
    parts.objects = objects.get();
    parts.graph = &graph;
    parts.render = manager.get();
    std::wstring problems;
    if (!loadSceneFiles(SceneFiles::demo(), parts, loaded, problems) || loaded.empty()) return;
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    graph.getSunLightSystem().updateLighting();
    camera = std::make_unique<LookAtCamera>(L"Bench");
    camera->setAspectRatio(1024.0f / 768.0f);
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(6, 5, -11));
    camera->setLookAtPosition(D3DXVECTOR3(-1, 1, 2));
    camera->updateMatrices();
    manager->getZBufferPass();
    ready = probe.create(device->getDevice());
  }
  ~Scene() {
    probe.release();
    if (manager != nullptr) manager->unload();
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    manager.reset();
  }
  // Waits for the driver.
  void finish() { probe.finish(device->getDevice()); }

  benchgl::BenchDevice device;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::unique_ptr<RenderManager> manager;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  benchgl::FrameProbe probe;
  bool ready = false;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_Frame(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  // The shadow quality as the game's settings set it (the configuration's
  // MEDIUM is put back afterwards).
  s.manager->setShadowQuality(static_cast<MyQuality>(state.range(0)));
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  s.manager->setShadowQuality(MEDIUM);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->ArgName("shadows")->Arg(MEDIUM)->Arg(LOW)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pass(benchmark::State& state, const wchar_t* name) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  RenderPass* pass = std::wstring(name) == L"ZBUFFER" ? s.manager->getZBufferPass() : s.manager->getRenderPass(name);
  if (pass == nullptr) {
    state.SkipWithError("the demo render configuration has no such pass");
    return;
  }
  IDirect3DDevice9* dev = s.device->getDevice();
  for (auto _ : state) {
    dev->BeginScene();
    // The forward stage starts every frame on cleared colour and depth.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xff808080, 1.0f, 0);
    if (auto* z = dynamic_cast<RenderPassZBuffer*>(pass)) {
      D3DXVECTOR3 world;
      z->readDepthAt(world, *s.camera, D3DXVECTOR2(0.5f, 0.5f), 1);
    } else {
      pass->render(*s.camera);
    }
    dev->EndScene();
    s.finish();
  }
}
BENCHMARK_CAPTURE(BM_Pass, Main, L"Main")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, SunShadow, L"SunShadow")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, Lake, L"Lake")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, Mirror, L"Mirror")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, EnvCube, L"EnvCube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, ZBuffer, L"ZBUFFER")->Unit(benchmark::kMillisecond)->UseRealTime();

// The HDR chain after the forward stage: its effect from the demo data,
// switched on only for these benchmarks (the ones above run without it).
struct HDRSetup {
  explicit HDRSetup(Scene& s) : scene(s) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(s.device.get());
    XMLNode node;
    ready = node.load(L"<EFFECT NAME=\"HDR\"><FILE FILENAME=\"data\\fx\\hdr.fx\"/></EFFECT>", 1) &&
            effect.createFromNode(node);
    std::filesystem::current_path(cwd);
    s.manager->getHDRRenderer()->setEffect(&effect);
    s.manager->getHDRRenderer()->setGameStep(&step);
    s.manager->setHDRMode(HDRRenderer::HDR_FORWARD);
    ready = ready && s.manager->getHDRRenderer()->targetsCreated();
  }
  ~HDRSetup() {
    scene.manager->setHDRMode(0);
    scene.manager->getHDRRenderer()->setEffect(nullptr);
    scene.manager->getHDRRenderer()->setGameStep(nullptr);
  }
  Scene& scene;
  Effect effect{false};
  double step = 1.0 / 60.0;
  bool ready = false;
};

// The whole frame with HDR on, glare "Cross Screen Filter".
void BM_FrameHDR(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  HDRSetup hdr(s);
  if (!hdr.ready) {
    state.SkipWithError("no HDR effect or targets");
    return;
  }
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameHDR)->Unit(benchmark::kMillisecond)->UseRealTime();

// The chain alone on the forward result, by glare type: 0 "Disable" (no
// star, no bloom), 2 "Natural Bloom" (bloom only), 4 "Cross Screen Filter"
// (4 star lines), 8 "Sunny Cross Filter" (8 star lines).
void BM_HDRChain(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  HDRSetup hdr(s);
  if (!hdr.ready) {
    state.SkipWithError("no HDR effect or targets");
    return;
  }
  HDRRenderer& chain = *s.manager->getHDRRenderer();
  chain.setGlareType(static_cast<unsigned>(state.range(0)));
  s.manager->render(*s.camera);  // a forward result in the float target
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  s.manager->getForwardRenderer()->getResult(texture, surface);
  for (auto _ : state) {
    chain.afterStage(HDRRenderer::HDR_FORWARD, texture, surface, true);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  chain.setGlareType(4);
}
BENCHMARK(BM_HDRChain)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The post-effect chain of the demo (depth of field as a blur and a focus
// by depth, light shafts, motion blur) over the frame, with the demo's
// post-effect shaders; loaded on first use, so the figures above stay those
// of the frame without post effects.
bool addPostEffects(Scene& s) {
  // The demo configuration's chain (depth of field, light shafts); motion
  // blur joins it for these benchmarks.
  static bool ok = [&s] {
    PostEffect* motion = s.manager->getPostEffect(L"MotionBlur");
    if (motion != nullptr) s.manager->addActivePostEffect(motion);
    return !s.manager->getActivePostEffects().empty() && s.manager->getPostEffectRenderer()->canRender();
  }();
  return ok;
}

// The chain's input as in the frame: the forward stage's image (the back
// buffer has no alpha, a copy from it would convert every pixel).
IDirect3DSurface9* forwardImage(Scene& s) {
  s.manager->render(*s.camera);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  if (!s.manager->getForwardRenderer()->getResult(texture, surface)) return nullptr;
  return surface;
}

// The post-effect stage alone: the copy of the image into the chain, the
// extra passes (two depth images) and the chain's four effects.
void BM_PostEffects(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready || !addPostEffects(s)) {
    state.SkipWithError("no OpenGL device or no post effects");
    return;
  }
  PostEffectRenderer* post = s.manager->getPostEffectRenderer();
  IDirect3DDevice9* dev = s.device->getDevice();
  IDirect3DSurface9* back = nullptr;
  dev->GetRenderTarget(0, &back);
  IDirect3DSurface9* image = forwardImage(s);
  for (auto _ : state) {
    post->setLastResult(image);
    post->renderExtraPasses(*s.camera);
    post->render(*s.camera);
    dev->SetRenderTarget(0, back);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  if (back != nullptr) back->Release();
}
BENCHMARK(BM_PostEffects)->Unit(benchmark::kMillisecond)->UseRealTime();

// One post effect of the chain alone (with its extra pass).
void BM_PostEffect(benchmark::State& state, const wchar_t* name) {
  Scene& s = scene();
  if (!s.ready || !addPostEffects(s)) {
    state.SkipWithError("no OpenGL device or no post effects");
    return;
  }
  const std::vector<PostEffect*> all = s.manager->getActivePostEffects();
  for (PostEffect* effect : all) s.manager->removeActivePostEffect(effect);
  s.manager->addActivePostEffect(s.manager->getPostEffect(name));
  PostEffectRenderer* post = s.manager->getPostEffectRenderer();
  IDirect3DDevice9* dev = s.device->getDevice();
  IDirect3DSurface9* back = nullptr;
  dev->GetRenderTarget(0, &back);
  IDirect3DSurface9* image = forwardImage(s);
  for (auto _ : state) {
    post->setLastResult(image);
    post->renderExtraPasses(*s.camera);
    post->render(*s.camera);
    dev->SetRenderTarget(0, back);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  if (back != nullptr) back->Release();
  s.manager->removeActivePostEffect(s.manager->getPostEffect(name));
  for (PostEffect* effect : all) s.manager->addActivePostEffect(effect);
}
BENCHMARK_CAPTURE(BM_PostEffect, DepthOfField, L"DepthOfField")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PostEffect, MotionBlur, L"MotionBlur")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PostEffect, Godrays, L"Godrays")->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole frame with the demo's post effects and motion blur.
void BM_FrameWithPostEffects(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready || !addPostEffects(s)) {
    state.SkipWithError("no OpenGL device or no post effects");
    return;
  }
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithPostEffects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
