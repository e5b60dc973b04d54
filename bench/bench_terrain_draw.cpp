// The demo terrains from the data folder on the OpenGL back end at 1024x768
// (the software driver where there is no other): building the height map
// (image, noise, smoothing, layer painting) and the clipmap (four levels of
// height textures), and drawing each with its own effect from a camera that
// circles over the track, one frame per iteration (camera update, the
// level-of-detail walk or the texture scrolling, the draw and the present).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "bench/BenchGL.h"
#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/MySingleObjektManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/Parameter.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace {

using namespace Trov;

class Device : public D3DInterface {
 public:
  Device() {
    // The factory has to be in place before init is called, so it is set in the constructor. It
    // hands out the OpenGL back end for the matching SDK version only and null for others.
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

// The device, the demo effects and textures, and the demo objects files
// (read with the data folder as the game root).
struct Demo {
  // Leaves early when there is no device, with ready still false and no camera made, so each
  // benchmark tests ready before touching anything else. The destructor runs after such an early
  // return too and has to cope with a half-built state.
  Demo() {
    window = std::make_unique<Window>();
    params = std::make_unique<D3DInitParams>(window.get());
    params->m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    // Comes before openGLAvailable and init, so that both work with whatever it has set up.
    benchgl::offscreenWithoutDisplay();
    if (!d3d9::openGLAvailable() || !device.init(*params)) return;
    BaseTexture::setDeviceInterface(&device);
    Effect::setDeviceInterface(&device);
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    // The working directory belongs to the whole process, so it is remembered here and put back
    // once loading is over. No return lies between the two changes, and a failed load still
    // reaches the restore.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode effects, textures;
    // The chain stops at the first file that fails, so ready becomes true only when all four have
    // loaded.
    ready = effects.load(L"data\\fx\\fx_config.cfg") && textures.load(L"Texturen\\TerrainTexturen.txt", 0) &&
            heightMapFile.load(L"data\\objekte\\demo_terrain.cfg", 0) &&
            clipmapFile.load(L"data\\objekte\\demo_clipmap.cfg", 0);
    if (ready) {
      // Runs while the data folder is still the working directory, so that relative file names
      // inside the configurations resolve there.
      EffectManager::getInstance()->load(effects);
      TextureLoadOptions options;
      device.getTextureManager()->load(textures, options);
    }
    std::filesystem::current_path(before);
    Parameter::setObjektRegistry(&registry);
    camera = std::make_unique<LookAtCamera>(L"Bench");
    camera->setNearFar(0.5, 2000.0);
  }
  ~Demo() {
    // Tears down from user to provider: first the parameters lose their registry, then the objects
    // go, then the effects and textures they may use, and the device pointers are cleared last.
    // The device member itself outlives this body. The texture manager can be null when init was
    // never reached.
    Parameter::setObjektRegistry(nullptr);
    registry.releaseAll();
    EffectManager::getInstance()->clear();
    if (device.getTextureManager() != nullptr) device.getTextureManager()->releaseAll();
    Effect::setDeviceInterface(nullptr);
    BaseTexture::setDeviceInterface(nullptr);
  }

  // Builds an object of a demo file with the data folder as the game root.
  template <class Kind>
  Kind* build(const XMLNode& file) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    // The file must contain an OBJEKT child, as the result is dereferenced unchecked. The
    // constructor runs with the data folder as working directory; postInit is left to the caller
    // and runs in the old one. The caller also takes care of the new object, by release or through
    // the registry.
    auto* object = new Kind(*file.getChild(L"OBJEKT"), nullptr);
    std::filesystem::current_path(before);
    return object;
  }

  // Circles over the track at 40 units, looking at the ground ahead.
  void moveCamera(float angle) {
    const D3DXVECTOR3 eye(150.0f * std::cos(angle), 40.0f, 150.0f * std::sin(angle));
    camera->setEyePosition(eye);
    // The target lies on the ground halfway between the eye and the centre: at angle 0 the eye is
    // at (150, 40, 0) and looks at (75, 0, 0). Unlike a fixed direction, this makes the view turn
    // with the circle.
    camera->setLookAtPosition(D3DXVECTOR3(eye.x * 0.5f, 0.0f, eye.z * 0.5f));
    camera->updateMatrices();
  }

  // Needs a terrain whose effect is loaded, because getEffect is dereferenced without a test; the
  // benchmarks check it once before their loops.
  void frame(BaseObjekt& terrain) {
    IDirect3DDevice9* dev = device.getDevice();
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080u, 1.0f, 0);
    ID3DXEffect* fx = terrain.getEffect()->getD3DXEffect();
    UINT passes = 0;
    fx->Begin(&passes, 0);
    // Pass 0 alone is drawn, whatever number Begin reports. The terrain's draw calls must fall
    // between BeginPass and EndPass to use the effect's state.
    fx->BeginPass(0);
    terrain.render(*camera);
    fx->EndPass();
    fx->End();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }

  LogSilence quiet;
  // Members are destroyed in reverse order, so the device goes before the parameters and the
  // window it was set up with, and the log stays quiet until the very end.
  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  Device device;
  bool ready = false;
  XMLNode heightMapFile, clipmapFile;
  MySingleObjektManager<BaseObjekt*> registry;
  std::unique_ptr<LookAtCamera> camera;
};

void BM_BuildDemoHeightMap(benchmark::State& state) {
  Demo demo;
  if (!demo.ready) return state.SkipWithError("no OpenGL device or demo data");
  for (auto _ : state) {
    auto* terrain = demo.build<HeightMapObjekt>(demo.heightMapFile);
    // Added before postInit, so the terrain is already in the registry that Demo gave to Parameter
    // when its build runs.
    demo.registry.add(terrain, true);
    terrain->postInit(0);
    benchmark::DoNotOptimize(terrain->getVertices().data());
    // Stands in the place of a release call and clears the entry, so the next iteration does not
    // add a second terrain beside this one.
    demo.registry.remove(terrain);
  }
}
BENCHMARK(BM_BuildDemoHeightMap)->Unit(benchmark::kMillisecond);

void BM_BuildDemoClipmap(benchmark::State& state) {
  Demo demo;
  if (!demo.ready) return state.SkipWithError("no OpenGL device or demo data");
  for (auto _ : state) {
    auto* terrain = demo.build<ClipmapObjekt>(demo.clipmapFile);
    terrain->postInit(0);
    benchmark::DoNotOptimize(terrain->getLevels());
    // The clipmap never enters the registry, so it is released by hand here, inside the timed
    // part.
    terrain->release();
  }
}
BENCHMARK(BM_BuildDemoClipmap)->Unit(benchmark::kMillisecond);

void BM_DrawDemoHeightMapFromAMovingCamera(benchmark::State& state) {
  Demo demo;
  if (!demo.ready) return state.SkipWithError("no OpenGL device or demo data");
  auto* terrain = demo.build<HeightMapObjekt>(demo.heightMapFile);
  demo.registry.add(terrain, true);
  terrain->postInit(0);
  // The technique is chosen once before the loop, and the effect is tested only afterwards. A skip
  // here leaves the terrain to the registry, which the Demo destructor empties; that also covers
  // the normal end, where no release is called.
  terrain->setRenderTechnique(0, 0);
  if (terrain->getEffect() == nullptr) return state.SkipWithError("no terrain effect");
  float angle = 0.0f;
  double triangles = 0.0;
  for (auto _ : state) {
    angle += 0.01f;
    demo.moveCamera(angle);
    // The level-of-detail choice has to follow the camera move and precede the draw, or the frame
    // would show the terrain as chosen for the previous eye.
    terrain->calcCameraParams(*demo.camera, nullptr);
    demo.frame(*terrain);
    triangles += terrain->getIndexCount() / 3.0;
  }
  state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawDemoHeightMapFromAMovingCamera)->Unit(benchmark::kMillisecond);

void BM_DrawDemoClipmapFromAMovingCamera(benchmark::State& state) {
  Demo demo;
  if (!demo.ready) return state.SkipWithError("no OpenGL device or demo data");
  auto* terrain = demo.build<ClipmapObjekt>(demo.clipmapFile);
  terrain->postInit(0);
  terrain->setRenderTechnique(0, 0);
  if (terrain->getEffect() == nullptr || terrain->getLevels() == nullptr)
    return state.SkipWithError("no clipmap effect or levels");
  float angle = 0.0f;
  // Read after the build, so the counter covers only the texels written while the camera moves.
  // The test above has made sure that the levels exist.
  const std::uint64_t before = terrain->getLevels()->getTexelsWritten();
  for (auto _ : state) {
    angle += 0.01f;
    demo.moveCamera(angle);
    terrain->calcCameraParams(*demo.camera, nullptr);
    demo.frame(*terrain);
  }
  state.counters["texels"] = benchmark::Counter(static_cast<double>(terrain->getLevels()->getTexelsWritten() - before),
                                                benchmark::Counter::kAvgIterations);
  // Must happen before demo goes out of scope, since its destructor clears the effects and
  // textures and knows nothing of this object.
  terrain->release();
}
BENCHMARK(BM_DrawDemoClipmapFromAMovingCamera)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
