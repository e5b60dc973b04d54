// 2,000 live particles, as the demo's dust puffs: 20 emitters on a field,
// each spawning 50 puffs a second that live 2 s, so that about 2,000 live at
// any time while puffs keep being born and dying. BM_ParticlesUpdate is the
// particle system's update of one 60 Hz tick (ageing, fading, spawning and
// removing copies of the demo puff object in the registry and the scene
// graph); BM_ParticlesFrame adds the frame: the scene graph's update (the
// puffs turn to the camera) and the colour pass drawing every puff with the
// demo particle effect on the OpenGL back end at 1024x768. The counter
// "live" is the number of live particles.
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
#include "engine/objectkinds/PartikelEmitter.h"
#include "engine/objectkinds/PartikelManager.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/crt.h"

namespace {

using namespace Trov;

class Device : public D3DInterface {
 public:
  Device() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

const wchar_t* const kEmitters =
    LR"(<PARTIKEL_CONFIG><EMITTER NAME="Feld">
          <PARTIKEL NAME="Puff" TYPE="OBJEKT" OBJEKT="STAUB_PARTIKEL">
            <LIFETIME MIN="2" MAX="2"/><BASE_SCALE X="0.3" Y="0.3" Z="0.3"/>
            <MIN_FADING_SCALE X="0.3" Y="0.3" Z="0.3"/><MAX_FADING_SCALE X="0.5" Y="0.5" Z="0.5"/>
            <MIN_FADING_VERH IN="0.2" OUT="0.5"/><MAX_FADING_VERH IN="0.2" OUT="0.5"/>
            <MIN_ALPHA_VERH IN="0" OUT="0.4"/><MAX_ALPHA_VERH IN="0" OUT="0.6"/>
          </PARTIKEL>
          <PARTIKELSPAWNSPEED MIN="50" MAX="50"/>
          <MIN_START_POS_OFFSET X="-1" Y="0" Z="-1"/><MAX_START_POS_OFFSET X="1" Y="1" Z="1"/>
        </EMITTER></PARTIKEL_CONFIG>)";

struct ParticleField {
  explicit ParticleField(bool draw) {
    // The game root stays the working directory while the field lives.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    D3DInterface::getInstance();
    XMLNode objectsFile, emitters;
    objectsFile.load(L"data\\objekte\\demo_partikel.cfg");
    emitters.load(kEmitters, 1);
    if (draw) {
      window = std::make_unique<Window>();
      params = std::make_unique<D3DInitParams>(window.get());
      params->m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
      // A new device starts without the vertex declaration meshes last set.
      MeshObjekt::resetDeclarationCache();
      device = std::make_unique<Device>();
      benchgl::offscreenWithoutDisplay();
      if (!d3d9::openGLAvailable() || !device->init(*params)) return;
      BaseTexture::setDeviceInterface(device.get());
      Effect::useEffectCache = false;
      Effect::writeEffectCache = false;
      Effect::setDeviceInterface(device.get());
      XMLNode effects, meshes, sunlight;
      effects.load(L"data\\fx\\fx_config.cfg");
      meshes.load(L"data\\meshes\\meshes.msh");
      sunlight.load(L"data\\scene\\menu_sunlight.cfg");
      EffectManager::getInstance()->load(effects);
      D3DInterface::getInstance()->getMeshManager()->load(meshes);
      graph.getSunLightSystem().loadFromNode(sunlight);
      graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
      render = std::make_unique<RenderManager>(device.get());
      XMLNode config;
      config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1);
      render->load(config);
      render->setScenegraph(&graph);
    }
    objects.loadObjects(objectsFile);
    PartikelWorld world;
    world.objects = &objects;
    world.insertIntoScene = [this](BaseObjekt* o) { graph.addObject(o, true); };
    world.removeFromScene = [this](BaseObjekt* o) { graph.removeObject(o, true); };
    manager().clear();
    manager().setWorld(world);
    manager().loadEmitters(emitters);
    win32::srand(5);
    for (int i = 0; i < 20; ++i) {
      ParticleEmitterControl* control = manager().startEmitter(L"Feld");
      auto* emitter = dynamic_cast<PartikelEmitter*>(control);
      emitter->setPosition(
          D3DXVECTOR3(static_cast<float>(i % 5) * 4.0f - 8.0f, 0.0f, static_cast<float>(i / 5) * 4.0f));
      emitter->setEmitting(true);
      control->releaseControl();
    }
    cameraHolder = std::make_unique<LookAtCamera>(L"Bench");
    camera = cameraHolder.get();
    camera->setAspectRatio(1024.0f / 768.0f);
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(0, 6, -12));
    camera->setLookAtPosition(D3DXVECTOR3(0, 0, 6));
    camera->updateMatrices();
    // Two seconds of ticks: the field at its steady number.
    for (int i = 0; i < 150; ++i) manager().update(1.0 / 60.0);
    ready = true;
  }
  ~ParticleField() {
    std::filesystem::current_path(before);
    if (render) render->unload();
    render.reset();
    manager().clear();
    manager().setWorld(PartikelWorld());
    if (device) {
      D3DInterface::getInstance()->getMeshManager()->releaseAll();
      // The next field builds its effects on its own device.
      EffectManager::getInstance()->clear();
      Effect::setDeviceInterface(nullptr);
      BaseTexture::setDeviceInterface(nullptr);
    }
  }
  static PartikelManager& manager() { return *PartikelManager::getInstance(); }

  const std::filesystem::path before = std::filesystem::current_path();
  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  std::unique_ptr<Device> device;
  SceneGraph graph;
  ObjektManager objects;
  std::unique_ptr<LookAtCamera> cameraHolder;
  LookAtCamera* camera = nullptr;
  std::unique_ptr<RenderManager> render;
  bool ready = false;
};

void BM_ParticlesUpdate(benchmark::State& state) {
  ParticleField field(false);
  for (auto _ : state) ParticleField::manager().update(1.0 / 60.0);
  state.counters["live"] = static_cast<double>(ParticleField::manager().countLiveParticles());
}
BENCHMARK(BM_ParticlesUpdate)->Unit(benchmark::kMicrosecond);

void BM_ParticlesFrame(benchmark::State& state) {
  ParticleField field(true);
  if (!field.ready || !field.render) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  for (auto _ : state) {
    ParticleField::manager().update(1.0 / 60.0);
    field.graph.update(*field.camera, false);
    field.render->render(*field.camera);
  }
  state.counters["live"] = static_cast<double>(ParticleField::manager().countLiveParticles());
}
BENCHMARK(BM_ParticlesFrame)->Unit(benchmark::kMillisecond);

}  // namespace
