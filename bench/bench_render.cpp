// The frame of the demo scene on the OpenGL back end at 1024x768 (the
// software driver where there is no other): the props, the lake and the
// mirror with the demo textures, meshes and effects, lit by the menu's day
// cycle at noon, drawn through the demo render configuration (environment
// cube every fourth frame, the plain pass, the sun's split shadows, the
// water and the mirror). One benchmark for the whole frame with every pass
// active (at the configured MEDIUM shadow quality and at LOW), one per pass (drawn alone between scene brackets onto
// the back buffer), and the z-buffer pass the camera's focus reads. Every iteration waits for the driver, so the times
// count the drawing itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/SceneFiles.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

using namespace Trov;

class Device : public D3DInterface {
 public:
  Device() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

struct Scene {
  Scene() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data", ec);
    if (ec || !d3d9::openGLAvailable()) return;
    // The engine's device object first (mesh objects find their meshes in
    // its manager); ours then takes the device slot.
    D3DInterface::getInstance();
    device = std::make_unique<Device>();
    window = std::make_unique<Window>();
    params = std::make_unique<D3DInitParams>(window.get());
    params->m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    if (!device->init(*params)) return;
    BaseTexture::setDeviceInterface(device.get());
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(device.get());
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
    IDirect3DDevice9* dev = device->getDevice();
    dev->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &probe, nullptr);
    dev->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
    ready = probe != nullptr && probeCopy != nullptr;
  }
  ~Scene() {
    if (probe != nullptr) probe->Release();
    if (probeCopy != nullptr) probeCopy->Release();
    if (manager != nullptr) manager->unload();
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    manager.reset();
    if (device != nullptr) {
      D3DInterface::getInstance()->getMeshManager()->releaseAll();
      device->getTextureManager()->releaseAll();
      EffectManager::getInstance()->clear();
      Effect::setDeviceInterface(nullptr);
      BaseTexture::setDeviceInterface(nullptr);
    }
  }
  // Waits for the driver: one texel of the back buffer copied and read.
  void finish() {
    IDirect3DDevice9* dev = device->getDevice();
    IDirect3DSurface9* back = nullptr;
    if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return;
    const RECT texel{0, 0, 1, 1};
    dev->StretchRect(back, &texel, probe, nullptr, D3DTEXF_NONE);
    dev->GetRenderTargetData(probe, probeCopy);
    back->Release();
  }

  std::unique_ptr<Device> device;
  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::unique_ptr<RenderManager> manager;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  IDirect3DSurface9* probe = nullptr;
  IDirect3DSurface9* probeCopy = nullptr;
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

}  // namespace
