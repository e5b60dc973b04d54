// The deferred frame on the OpenGL back end at 1024x768 (the software
// driver where there is no other): the demo objects and 120 more crates
// drawn with the demo mesh effect, the forward pass, and the deferred stages
// with the demo's deferred effects and light sphere. One benchmark per set
// of lights, each a whole frame, so that the stages show as differences:
// forward only; deferred without lights (clear, G-buffer, emissive,
// compose); then a sun without and with split shadows, sixteen point
// lights, a point light with a cube shadow, a spot light with a dynamic and
// with a static (reused) shadow map. Then the whole pipeline stage by stage
// (forward, deferred lights, light blur, post effects, HDR).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchGL.h"
#include "engine/core/XMLNode.h"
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
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    if (!device.open(1024, 768)) return;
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
    probe.release();
    manager.reset();
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
  }
  // Waits for the driver to finish the frame, so that the time counts the
  // drawing itself.
  void finish() {
    if (!probed) probed = probe.create(device->getDevice());
    probe.finish(device->getDevice());
  }
  void setLights(const std::wstring& lights) {
    DeferredRenderer* deferred = manager->getDeferredRenderer();
    // The active lights only: the light post effects stay.
    const std::vector<DeferredLight*> old = deferred->getLights();
    for (DeferredLight* light : old) deferred->removeLight(light);
    XMLNode node;
    node.load(L"<DEFERRED_RENDERING><ACTIVE_LIGHTS>" + lights + L"</ACTIVE_LIGHTS></DEFERRED_RENDERING>", 1);
    deferred->load(node);
  }

  benchgl::BenchDevice device;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  benchgl::FrameProbe probe;
  bool probed = false;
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

// The whole pipeline, stage by stage: each benchmark adds one stage to the
// one before, so the differences are the stages' shares of the frame. The
// lights are the demo's kinds (a sun with split shadows, a spot light with a
// shadow map, a point light); the post effects the demo's active ones (depth
// of field at half size and light shafts); HDR at every stage (ALL: the
// forward, deferred and post-effect targets in float, the chain after the
// post effects).
const wchar_t* kPipeline =
    L"<C><RENDERPASS NAME=\"PostDepth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
    L"<DEFERRED_RENDERING><LIGHT_POSTEFFECTS ENABLE=\"0\" ENABLE_ONLY_WITH_SOFT_SHADOWS=\"1\">"
    L"<POSTEFFECT NAME=\"LightBlur\" EFFECT=\"PostBlur\"><FLOAT_PARAM_1 VALUE=\"0.75\"/></POSTEFFECT>"
    L"</LIGHT_POSTEFFECTS></DEFERRED_RENDERING>"
    L"<HDR_RENDERING HDR_EFFECT=\"HDR\" HDR_MODE=\"ALL\" TONEMAPPING=\"1\" MIDDLE_GRAY=\"0.6\" BLOOM_SCALE=\"1.0\" "
    L"STAR_SCALE=\"0.5\" BRIGHT_PASS=\"5.0 10.0\" GLARE_TYPE=\"4\"/>"
    L"<POSTEFFECT NAME=\"DepthOfField\" TYPE=\"COMBINATION\" PRIORITY=\"LOW\" SKIP_PRIORITY=\"2\">"
    L"<POSTEFFECT NAME=\"DOF_Blur\" EFFECT=\"PostBlur\" MAKE_ORIGINAL=\"0\"><SCALING X=\"0.5\" Y=\"0.5\"/>"
    L"<FLOAT_PARAM_1 VALUE=\"1\"/></POSTEFFECT>"
    L"<POSTEFFECT NAME=\"DOF_Combine\" TYPE=\"DOF_COMBINE\" EFFECT=\"PostDepthOfField\"><SCALING X=\"2\" Y=\"2\"/>"
    L"<FOCAL FOCAL_DIST=\"30\" FOCAL_LENGTH=\"40\" MAX_BLUR=\"1\"/>"
    L"<EXTRA_PASS NAME=\"PostDepth\" CLEAR_COLOR=\"FFFFFFFF\" USE_TYPE=\"ALWAYS\"/></POSTEFFECT></POSTEFFECT>"
    L"<POSTEFFECT NAME=\"Godrays\" TYPE=\"GODRAYS\" EFFECT=\"PostGodrays\" PRIORITY=\"HIGH\" SKIP_PRIORITY=\"4\">"
    L"<GODRAY_PARAMS USE_INTERPOLATION=\"1\" STRENGTH=\"0 1.5 1 1.2\" LIN_STRENGTH=\"0.6\" EXP_STRENGTH=\"0.96\" "
    L"LENGTH=\"0.6\"/></POSTEFFECT>"
    L"<ACTIVE_POSTEFFECTS>\"|DepthOfField|\" \"|Godrays|\"</ACTIVE_POSTEFFECTS></C>";

const wchar_t* kDemoLights =
    L"<LIGHT NAME=\"sunlight\" DIRECTION=\"0.4 -1 0.3\" INTENSITY=\"0.5\" SKYLIGHT=\"1\" SHADOW_TYPE=\"DYNAMIC\" "
    L"SHADOWMAPSIZE=\"1024\" PSSM_LEVELS=\"3\"/>"
    L"<LIGHT NAME=\"CameraLight\" TYPE=\"SPOT\" POSITION=\"0 6 -4\" DIRECTION=\"0 -0.5 1\" RADIUS=\"40\" "
    L"THETA=\"30\" SHADOW_TYPE=\"DYNAMIC\" SHADOWMAPSIZE=\"512\" CAN_USE_SOFTSHADOWS=\"0\"/>"
    L"<LIGHT NAME=\"Laterne\" TYPE=\"POINT\" POSITION=\"-2 4 12\" RADIUS=\"8\" COLOR=\"ffffc080\"/>";

enum PipelineStage { STAGE_FORWARD, STAGE_DEFERRED, STAGE_LIGHT_BLUR, STAGE_POST, STAGE_HDR };

void BM_Pipeline(benchmark::State& state, PipelineStage upTo) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  static bool loaded = false;
  if (!loaded) {
    XMLNode config;
    config.load(kPipeline, 1);
    s.manager->load(config);
    s.manager->setScenegraph(&s.graph);
    loaded = true;
  }
  RenderManager& m = *s.manager;
  DeferredRenderer* deferred = m.getDeferredRenderer();
  m.setHDRMode(upTo >= STAGE_HDR ? static_cast<DWORD>(HDRRenderer::HDR_ALL) : 0u);
  m.setDeferredRendering(upTo >= STAGE_DEFERRED);
  s.setLights(upTo >= STAGE_DEFERRED ? kDemoLights : L"");
  deferred->setBlurLights(upTo >= STAGE_LIGHT_BLUR);
  m.setSkipPostEffects(upTo >= STAGE_POST ? 0 : 10);
  for (auto _ : state) {
    m.update(1.0 / 60.0);
    m.render(*s.camera);
    s.device->getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
    s.finish();
  }
  if (upTo >= STAGE_LIGHT_BLUR && !deferred->lightPostEffectsRan()) state.SkipWithError("the light blur did not run");
}

BENCHMARK_CAPTURE(BM_Frame, ForwardOnly, false, std::wstring())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredNoLights, true, std::wstring())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSun, true, std::wstring(kSun))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSunSplitShadows, true, std::wstring(kSunShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, Deferred16PointLights, true, pointLights(16))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredPointCubeShadow, true, std::wstring(kPointShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSpotShadow, true, std::wstring(kSpotShadow))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame, DeferredSpotStaticShadow, true, std::wstring(kSpotStatic))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pipeline, 1_Forward, STAGE_FORWARD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pipeline, 2_PlusDeferredLights, STAGE_DEFERRED)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pipeline, 3_PlusLightBlur, STAGE_LIGHT_BLUR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pipeline, 4_PlusPostEffects, STAGE_POST)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pipeline, 5_PlusHDR_WholePipeline, STAGE_HDR)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
