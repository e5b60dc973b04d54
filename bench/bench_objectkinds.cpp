// Frames of the demo's object kinds on the OpenGL back end at 1024x768 (the
// software driver where there is no other): BM_TreesFrame draws the demo
// stand of 361 trees on a plain (cells culled, batches of 64 trees per
// draw), BM_SkyFrame the demo sky (background, sun and clouds driven by
// the day cycle, which advances a minute of day time per frame). Each frame
// is the scene graph's update and the colour pass.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchGL.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/BaumObjekt.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "engine/terrain/HeightMap.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

using namespace Trov;

// Builds a small scene from the demo files on an OpenGL-backed Direct3D device and times its
// frames, once with trees and once with the sky. DemoScene's constructor goes from working
// directory and object kinds to the device, then the resources that need it, the objects, the
// render manager and the camera, and sets ready last. The benchmarks check ready before calling
// frame. The device pointers, resource managers and kind registry are shared by the whole process,
// so the destructor clears them for the next scene.
class Device : public D3DInterface {
 public:
  Device() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

// A plain of 200 x 200 units under the demo terrain's name.
class Plain : public BaseObjekt, public HeightMap {
 public:
  Plain() : BaseObjekt(L"DemoGelaende") {}
  // The editing methods are empty because the plain is fixed: its height is 0 and its normal
  // points straight up everywhere.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2&) override { return 0.0f; }
  float getHeightAtWorld(const D3DXVECTOR3&) override { return 0.0f; }
  // Maps 0..1 onto the 200 units of each side: uv (0.5, 0.25) becomes (100, 0, 50). worldToUV is
  // the inverse and must use the same 200.
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x * 200, 0, uv.y * 200); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x / 200, p.z / 200); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

// The demo data on a device of its own, with one objects file loaded.
struct DemoScene {
  // An early return leaves ready false with some members still null. The object counts as
  // constructed all the same, so the destructor runs and has to cope with that state.
  DemoScene(const wchar_t* objectsFile, const wchar_t* sunlightFile) {
    // The data paths below are relative to this directory.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    D3DInterface::getInstance();
    // Both kinds must be registered before loadObjects, which creates objects by their type name.
    SunObjekt::registerKind();
    BaumObjekt::registerKind();
    window = std::make_unique<Window>();
    params = std::make_unique<D3DInitParams>(window.get());
    params->m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    // A new device starts without the vertex declaration meshes last set.
    MeshObjekt::resetDeclarationCache();
    device = std::make_unique<Device>();
    benchgl::offscreenWithoutDisplay();
    if (!d3d9::openGLAvailable() || !device->init(*params)) return;
    // Textures and effects are created through these static pointers, so they are set before the
    // managers load anything.
    BaseTexture::setDeviceInterface(device.get());
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(device.get());
    XMLNode effects, meshes, textures, objectTextures, sunlight, file;
    effects.load(L"data\\fx\\fx_config.cfg");
    meshes.load(L"data\\meshes\\meshes.msh");
    textures.load(L"Texturen\\DemoTexturen.txt", 0);
    objectTextures.load(L"Texturen\\ObjektTexturen.txt", 0);
    sunlight.load(sunlightFile);
    file.load(objectsFile);
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    TextureLoadOptions options;
    D3DInterface::getInstance()->getTextureManager()->load(textures, options);
    D3DInterface::getInstance()->getTextureManager()->load(objectTextures, options);
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    // Added before the objects file is read, so that objects in it can already find the terrain by
    // name.
    objects.add(new Plain, true);
    // Must be set before loadObjects, since this callback is what puts the loaded objects into the
    // scene graph.
    objects.setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    loaded = objects.loadObjects(file);
    // Searches the registry for suns, so it has to follow loadObjects.
    graph.getSunLightSystem().findSunObjekte(objects);
    render = std::make_unique<RenderManager>(device.get());
    XMLNode config;
    // The 1 makes load parse the string itself instead of opening a file of that name. The
    // configuration activates a single pass, Main.
    config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1);
    render->load(config);
    render->setScenegraph(&graph);
    camera.setAspectRatio(1024.0f / 768.0f);
    camera.setNearFar(1.0, 400.0);
    // The eye stands 40 units in front of the plain and looks towards its middle. The farthest
    // corners are about 262 units away, well inside the far plane of 400.
    camera.setEyePosition(D3DXVECTOR3(100, 30, -40));
    camera.setLookAtPosition(D3DXVECTOR3(100, 5, 100));
    camera.updateMatrices();
    // A file that yields no objects counts as a failure, so a benchmark never times an empty
    // scene.
    ready = !loaded.empty();
  }
  // Takes things down from user to used: the renderer first, then the objects out of the graph,
  // then the objects themselves, and last the device's resources while the device still exists.
  ~DemoScene() {
    // Null when the constructor returned before creating it.
    if (render) render->unload();
    render.reset();
    // The graph must let go of the objects before releaseAll, or it would keep pointers to
    // released ones.
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.releaseAll();
    if (device) {
      D3DInterface::getInstance()->getMeshManager()->releaseAll();
      D3DInterface::getInstance()->getTextureManager()->releaseAll();
      EffectManager::getInstance()->clear();
      Effect::setDeviceInterface(nullptr);
      BaseTexture::setDeviceInterface(nullptr);
    }
    unregisterObjektKind(L"SUN");
    unregisterObjektKind(L"TREE");
    std::filesystem::current_path(before);
  }
  // The graph is updated for this camera first, so the pass draws the current state.
  void frame() {
    graph.update(camera, false);
    render->render(camera);
  }

  // Initialised before the constructor body changes the directory, so it holds the caller's
  // directory for the destructor to restore.
  const std::filesystem::path before = std::filesystem::current_path();
  // Members are destroyed in reverse order: the graph and the objects go before the device, and
  // the device before the parameters and the window it was set up with.
  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  std::unique_ptr<Device> device;
  SceneGraph graph;
  ObjektManager objects;
  std::vector<BaseObjekt*> loaded;
  LookAtCamera camera{L"Bench"};
  std::unique_ptr<RenderManager> render;
  bool ready = false;
};

void BM_TreesFrame(benchmark::State& state) {
  DemoScene scene(L"data\\objekte\\demo_baeume.cfg", L"data\\scene\\menu_sunlight.cfg");
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no demo trees");
    return;
  }
  for (auto _ : state) scene.frame();
  // Read after the loop, so both counters describe the last frame only. They are 0 if the forest
  // is not found.
  auto* trees = dynamic_cast<BaumObjekt*>(scene.objects.find(L"DemoWald"));
  state.counters["trees"] = trees != nullptr ? static_cast<double>(trees->getVisibleCount()) : 0.0;
  state.counters["draws"] = trees != nullptr ? static_cast<double>(trees->getLastBatchCount()) : 0.0;
}
BENCHMARK(BM_TreesFrame)->Unit(benchmark::kMillisecond);

void BM_SkyFrame(benchmark::State& state) {
  DemoScene scene(L"data\\objekte\\demo_himmel.cfg", L"data\\scene\\demo_sunlight.cfg");
  if (!scene.ready) {
    state.SkipWithError("no OpenGL context or no demo sky");
    return;
  }
  int minute = 0;
  for (auto _ : state) {
    ++minute;
    // Wraps after a day: minute 1500 gives hour 25 % 24 = 1 and minute 0, so 01:00.
    scene.graph.getSunLightSystem().setTimeOfDay((minute / 60) % 24, minute % 60, 0);
    // Applies the new time to the lighting before the frame draws with it. This work is part of
    // the measured time.
    scene.graph.getSunLightSystem().updateLighting();
    scene.frame();
  }
}
BENCHMARK(BM_SkyFrame)->Unit(benchmark::kMillisecond);

}  // namespace
