// The deferred frame on the OpenGL back end at 1024x768 (the software
// driver where there is no other): the demo objects and 120 more crates
// drawn with the demo mesh effect, the forward pass, and the deferred stages
// with the demo's deferred effects and light sphere. One benchmark per set
// of lights, each a whole frame, so that the stages show as differences:
// forward only; deferred without lights (clear, G-buffer, emissive,
// compose); then a sun without and with split shadows, sixteen point
// lights, a point light with a cube shadow, a spot light with a dynamic and
// with a static (reused) shadow map.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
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

const wchar_t* kConfig =
    L"<C><RENDERPASS NAME=\"Main\"/>"
    L"<RENDERPASS NAME=\"GBuffer\" TECHNIQUE=\"T_DEFERRED_3RT\"/>"
    L"<RENDERPASS NAME=\"SpotShadow\" TECHNIQUE=\"T_DEPTH\"/>"
    L"<RENDERPASS NAME=\"PointShadow\" TYPE=\"CUBE_MAP\" TECHNIQUE=\"T_DEPTH\">"
    L"<CLEAR_PARAMS CLEAR=\"COLOR ZBUFFER\" CLEAR_COLOR=\"ffffffff\"/></RENDERPASS>"
    L"<RENDERPASS NAME=\"SunShadowMap\" TYPE=\"SHADOW_MAP\"><PSSM LIGHTDIST=\"100\" ZMIN_OFFSET=\"20\" "
    L"LIGHT_FOV=\"45\" SPLITS=\"3\" LAMBDA=\"0.6\"/></RENDERPASS>"
    L"<DEFERRED_RENDERING CLEAR_EFFECT=\"DeferredClear\" POINT_LIGHT_EFFECT=\"DeferredPointLight\" "
    L"DIRECTIONAL_LIGHT_EFFECT=\"DeferredDirectionalLight\" EMISSIVE_LIGHT_EFFECT=\"DeferredEmissive\" "
    L"SPOT_LIGHT_EFFECT=\"DeferredSpotLight\" COMPOSE_EFFECT=\"DeferredCompose\" KUGEL_MESH=\"Kugel\" "
    L"GBUFFER_PASS=\"GBuffer\" SHADOWPASS_SPOT=\"SpotShadow\" SHADOWPASS_DIRECTION=\"SunShadowMap\" "
    L"SHADOWPASS_POINT=\"PointShadow\"/>"
    L"<ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>";

struct Scene {
  Scene() {
    if (!d3d9::openGLAvailable()) return;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    // The engine's device object first (the meshes live in its manager);
    // ours then takes the device slot.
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
    XMLNode effects, meshes, file;
    if (!effects.load(L"data\\fx\\fx_config.cfg") || !meshes.load(L"data\\meshes\\meshes.msh") ||
        !file.load(L"data\\objekte\\demo_objekte.cfg")) {
      return;
    }
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    objects = std::make_unique<ObjektManager>();
    objects->setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    loaded = objects->loadObjects(file);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-20.0f, 20.0f), size(0.3f, 1.5f);
    std::wostringstream crates;
    crates << L"<OBJEKTE>";
    for (int i = 0; i < 120; ++i) {
      const float s = size(rng);
      crates << L"<OBJEKT NAME=\"K" << i << L"\" TYPE=\"MESH\"><BASE_DATA EFFECT=\"Mesh\"><RENDERPASSES DEFAULT=\"1\"/>"
             << L"<POSITION X=\"" << coord(rng) << L"\" Y=\"0.5\" Z=\"" << coord(rng) + 20.0f << L"\"/>"
             << L"<SCALE X=\"" << s << L"\" Y=\"" << s << L"\" Z=\"" << s << L"\"/></BASE_DATA>"
             << L"<MESH_DATA NAME=\"Kiste\"/></OBJEKT>";
    }
    crates << L"</OBJEKTE>";
    XMLNode more;
    more.load(crates.str(), 1);
    for (BaseObjekt* o : objects->loadObjects(more)) loaded.push_back(o);
    graph.updateHierarchy(nullptr);
    camera = std::make_unique<LookAtCamera>(L"Bench");
    camera->setAspectRatio(4.0f / 3.0f);
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(0, 8, -12));
    camera->setLookAtPosition(D3DXVECTOR3(0, 0, 15));
    camera->updateMatrices();
    g_deferredRendering = true;
    manager = std::make_unique<RenderManager>(device.get());
    XMLNode config;
    config.load(kConfig, 1);
    manager->load(config);
    manager->setScenegraph(&graph);
    ready = true;
  }
  ~Scene() {
    if (texel != nullptr) texel->Release();
    if (copy != nullptr) copy->Release();
    manager.reset();
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    if (D3DInterface* engine = D3DInterface::getInstance()) engine->getMeshManager()->releaseAll();
    BaseTexture::setDeviceInterface(nullptr);
    Effect::setDeviceInterface(nullptr);
  }
  // Waits for the driver to finish the frame (one texel of the back buffer
  // read back), so that the time counts the drawing itself.
  void finish() {
    IDirect3DDevice9* dev = device->getDevice();
    if (texel == nullptr) {
      dev->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &texel, nullptr);
      dev->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    }
    IDirect3DSurface9* back = nullptr;
    if (texel == nullptr || copy == nullptr || dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) {
      return;
    }
    const RECT one{0, 0, 1, 1};
    dev->StretchRect(back, &one, texel, nullptr, D3DTEXF_NONE);
    dev->GetRenderTargetData(texel, copy);
    back->Release();
  }
  void setLights(const std::wstring& lights) {
    DeferredRenderer* deferred = manager->getDeferredRenderer();
    deferred->clearLights();
    XMLNode node;
    node.load(L"<DEFERRED_RENDERING><ACTIVE_LIGHTS>" + lights + L"</ACTIVE_LIGHTS></DEFERRED_RENDERING>", 1);
    deferred->load(node);
  }

  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  std::unique_ptr<Device> device;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  IDirect3DSurface9* texel = nullptr;
  IDirect3DSurface9* copy = nullptr;
  bool ready = false;
};

Scene& scene() {
  static Scene s;
  return s;
}

std::wstring pointLights(int count) {
  std::wostringstream out;
  for (int i = 0; i < count; ++i) {
    out << L"<LIGHT NAME=\"P" << i << L"\" TYPE=\"POINT\" POSITION=\"" << (i % 4) * 8 - 12 << L" 1.5 "
        << (i / 4) * 8 + 4 << L"\" RADIUS=\"4\" COLOR=\"ffffd0a0\"/>";
  }
  return out.str();
}

void BM_Frame(benchmark::State& state, bool deferredOn, std::wstring lights) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  s.manager->setDeferredRendering(deferredOn);
  s.setLights(lights);
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  state.counters["objects"] = static_cast<double>(s.loaded.size());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const wchar_t* kSun = L"<LIGHT NAME=\"sunlight\" DIRECTION=\"0.4 -1 0.3\" INTENSITY=\"0.6\" SKYLIGHT=\"1\"/>";
const wchar_t* kSunShadow =
    L"<LIGHT NAME=\"sunlight\" DIRECTION=\"0.4 -1 0.3\" INTENSITY=\"0.6\" SKYLIGHT=\"1\" SHADOW_TYPE=\"DYNAMIC\" "
    L"SHADOWMAPSIZE=\"1024\" PSSM_LEVELS=\"3\"/>";
const wchar_t* kPointShadow =
    L"<LIGHT NAME=\"P\" TYPE=\"POINT\" POSITION=\"0 3 10\" RADIUS=\"10\" SHADOW_TYPE=\"DYNAMIC\" "
    L"SHADOWMAPSIZE=\"512\"/>";
const wchar_t* kSpotShadow =
    L"<LIGHT NAME=\"CameraLight\" TYPE=\"SPOT\" POSITION=\"0 6 -4\" DIRECTION=\"0 -0.5 1\" RADIUS=\"40\" THETA=\"30\" "
    L"SHADOW_TYPE=\"DYNAMIC\" SHADOWMAPSIZE=\"512\"/>";
const wchar_t* kSpotStatic =
    L"<LIGHT NAME=\"CameraLight\" TYPE=\"SPOT\" POSITION=\"0 6 -4\" DIRECTION=\"0 -0.5 1\" RADIUS=\"40\" THETA=\"30\" "
    L"SHADOW_TYPE=\"STATIC\" SHADOWMAPSIZE=\"512\"/>";

BENCHMARK_CAPTURE(BM_Frame, ForwardOnly, false, std::wstring())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredNoLights, true, std::wstring())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSun, true, std::wstring(kSun))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSunSplitShadows, true, std::wstring(kSunShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Deferred16PointLights, true, pointLights(16))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredPointCubeShadow, true, std::wstring(kPointShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSpotShadow, true, std::wstring(kSpotShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSpotStaticShadow, true, std::wstring(kSpotStatic))->Unit(benchmark::kMillisecond);

}  // namespace
