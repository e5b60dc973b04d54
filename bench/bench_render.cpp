// The frame on the OpenGL back end at 1024x768 (the software driver where
// there is no other): a field of 200 walls and a lake under a z-buffer pass,
// a sun shadow pass, a water pass, a cube map and a plain forward pass. One
// benchmark per pass (drawn alone between scene brackets) and one for the
// whole frame with every pass active. The objects draw with the fixed
// function pipeline, so the figures measure the passes' own work: lists,
// targets, slices, faces and draws. Last the frame with HDR on, the HDR
// chain alone by glare type, the post-effect stage alone and the frame with
// it (the demo's post-effect shaders).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/RenderPassWater.h"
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

class Wall : public BaseObjekt {
 public:
  Wall(const D3DXVECTOR3& centre, D3DCOLOR colour, Effect* effect, D3DInterface* d3d, float half = 1.0f)
      : BaseObjekt(L"Wall"), m_colour(colour), m_effect(effect), m_d3d(d3d), m_half(half) {
    m_position = m_worldPosition = centre;
    updateMatrix();
    m_renderPassFlags.setDefault(true);
  }
  Effect* getEffect() const override { return m_effect; }
  void setRenderTechnique(const unsigned&, const int&) override {}
  void render(Camera& camera) override {
    IDirect3DDevice9* dev = m_d3d->getDevice();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &camera.getViewMatrix());
    dev->SetTransform(D3DTS_PROJECTION, &camera.getProjectionMatrix());
    struct V {
      float x, y, z;
      D3DCOLOR c;
    };
    const D3DXVECTOR3& p = m_position;
    const float h = m_half;
    const V v[4] = {{p.x - h, p.y - h, p.z, m_colour},
                    {p.x + h, p.y - h, p.z, m_colour},
                    {p.x - h, p.y + h, p.z, m_colour},
                    {p.x + h, p.y + h, p.z, m_colour}};
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }

 protected:
  void calcBoundingBox() override {
    const D3DXVECTOR3 e(m_half, m_half, 0.1f);
    m_boundingBox = BoundingBox(m_position - e, m_position + e);
  }

 private:
  D3DCOLOR m_colour;
  Effect* m_effect;
  D3DInterface* m_d3d;
  float m_half;
};

class Lake : public Wall, public WaterSurface {
 public:
  using Wall::Wall;
  D3DXPLANE getPlane() const override { return D3DXPLANE(0, 1, 0, 0); }
  D3DXPLANE getClipPlane() const override { return D3DXPLANE(0, -1, 0, 0); }
  float getMaxRefractDepth() const override { return 2.0f; }
};

const wchar_t* kConfig =
    L"<C WATER_QUALITY=\"LOW\" SHADOW_QUALITY=\"LOW\">"
    L"<RENDERPASS NAME=\"Main\"/>"
    L"<RENDERPASS NAME=\"Shadow\" TYPE=\"SHADOW\"><PSSM SPLITS=\"2\" LIGHTDIST=\"200\" ZMIN_OFFSET=\"0\"/></RENDERPASS>"
    L"<RENDERPASS NAME=\"Water\" TYPE=\"WATER\"/>"
    L"<RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\" EVERY_FRAME=\"4\" EVERY_TICK=\"100000\"/>"
    L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Shadow|\" \"|Water|\" \"|Cube|\"</ACTIVE_RENDERPASSES></C>";

struct Scene {
  Scene() {
    window = std::make_unique<Window>();
    params = std::make_unique<D3DInitParams>(window.get());
    params->m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
    if (!d3d9::openGLAvailable() || !device.init(*params)) return;
    BaseTexture::setDeviceInterface(&device);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-40.0f, 40.0f), height(0.5f, 6.0f);
    for (int i = 0; i < 200; ++i) {
      walls.push_back(std::make_unique<Wall>(D3DXVECTOR3(coord(rng), height(rng), coord(rng) + 45.0f),
                                             0xff000000u | rng(), &effect, &device));
    }
    walls.push_back(std::make_unique<Lake>(D3DXVECTOR3(0, 0, 30), 0xff2040a0, &effect, &device, 30.0f));
    for (auto& w : walls) graph.addObject(w.get(), true);
    camera = std::make_unique<LookAtCamera>(L"Bench");
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(0, 8, -10));
    camera->setLookAtPosition(D3DXVECTOR3(0, 2, 30));
    camera->updateMatrices();
    manager = std::make_unique<RenderManager>(&device);
    XMLNode config;
    config.load(kConfig, 1);
    manager->load(config);
    cube = new TextureCube();
    cube->create(128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
    dynamic_cast<RenderPassCubeMap*>(manager->getRenderPass(L"Cube"))->setCubeMap(cube);
    manager->setScenegraph(&graph);
    manager->getZBufferPass();
    ready = true;
  }
  ~Scene() {
    manager.reset();
    if (cube != nullptr) cube->dropReference();
    for (auto& w : walls) graph.removeObject(w.get(), true);
    BaseTexture::setDeviceInterface(nullptr);
  }

  std::unique_ptr<Window> window;
  std::unique_ptr<D3DInitParams> params;
  Device device;
  Effect effect{false};
  SceneGraph graph;
  std::vector<std::unique_ptr<Wall>> walls;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  TextureCube* cube = nullptr;
  bool ready = false;
};

Scene& scene() {
  static Scene s;
  return s;
}

void finish(Scene& s) {
  // Wait for the driver so that the time counts the drawing itself.
  IDirect3DSurface9* back = nullptr;
  if (s.device.getDevice()->GetRenderTarget(0, &back) == D3D_OK) {
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (s.device.getDevice()->CreateOffscreenPlainSurface(1, 1, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
        D3D_OK) {
      copy->Release();
    }
    back->Release();
  }
}

void BM_Frame(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

void BM_Pass(benchmark::State& state, const wchar_t* name) {
  Scene& s = scene();
  if (!s.ready) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  RenderPass* pass = std::wstring(name) == L"ZBUFFER" ? s.manager->getZBufferPass() : s.manager->getRenderPass(name);
  IDirect3DDevice9* dev = s.device.getDevice();
  for (auto _ : state) {
    dev->BeginScene();
    if (auto* z = dynamic_cast<RenderPassZBuffer*>(pass)) {
      D3DXVECTOR3 world;
      z->readDepthAt(world, *s.camera, D3DXVECTOR2(0.5f, 0.5f), 1);
    } else if (auto* cube = dynamic_cast<RenderPassCubeMap*>(pass)) {
      cube->renderFaces(D3DXVECTOR3(0, 5, 20));
    } else {
      pass->render(*s.camera);
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  finish(s);
}
BENCHMARK_CAPTURE(BM_Pass, ZBuffer, L"ZBUFFER")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, Forward, L"Main")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, Shadow, L"Shadow")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, Water, L"Water")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pass, CubeMap, L"Cube")->Unit(benchmark::kMillisecond);

// The HDR chain after the forward stage: its effect from the demo data,
// switched on only for these benchmarks (the ones above run without it).
struct HDRSetup {
  explicit HDRSetup(Scene& s) : scene(s) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(&s.device);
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
    Effect::setDeviceInterface(nullptr);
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
    s.device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameHDR)->Unit(benchmark::kMillisecond);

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
    s.device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  }
  finish(s);
  chain.setGlareType(4);
}
BENCHMARK(BM_HDRChain)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The post-effect chain of the demo (depth of field as a blur and a focus
// by depth, light shafts, motion blur) over the frame, with the demo's
// post-effect shaders; loaded on first use, so the figures above stay those
// of the frame without post effects.
bool addPostEffects(Scene& s) {
  static bool added = false;
  static bool ok = false;
  if (added) return ok;
  added = true;
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data", ec);
  if (ec) return false;
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  Effect::setDeviceInterface(&s.device);
  XMLNode effects;
  if (!effects.load(L"data\\fx\\fx_config.cfg")) return false;
  EffectManager::getInstance()->load(effects);
  XMLNode config;
  config.load(
      L"<C><RENDERPASS NAME=\"PostDepth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
      L"<RENDERPASS NAME=\"PostDepthZ\" TECHNIQUE=\"T_DEPTH\"/>"
      L"<POSTEFFECT NAME=\"DepthOfField\" TYPE=\"COMBINATION\" PRIORITY=\"LOW\">"
      L"<POSTEFFECT NAME=\"Blur\" EFFECT=\"PostBlur\" MAKE_ORIGINAL=\"0\"><SCALING X=\"0.5\" Y=\"0.5\"/>"
      L"<FLOAT_PARAM_1 VALUE=\"1\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Focus\" TYPE=\"DOF_COMBINE\" EFFECT=\"PostDepthOfField\"><SCALING X=\"2\" Y=\"2\"/>"
      L"<EXTRA_PASS NAME=\"PostDepth\" CLEAR_COLOR=\"FFFFFFFF\"/></POSTEFFECT></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Motion\" TYPE=\"MOTION_BLUR\" EFFECT=\"PostMotionBlur\">"
      L"<FLOAT_PARAM_1 VALUE=\"1\"/><FLOAT_PARAM_2 VALUE=\"30\"/>"
      L"<EXTRA_PASS NAME=\"PostDepthZ\" SPECIAL_FORMAT=\"R32F\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Rays\" TYPE=\"GODRAYS\" EFFECT=\"PostGodrays\" PRIORITY=\"HIGH\">"
      L"<GODRAY_PARAMS USE_INTERPOLATION=\"1\" STRENGTH=\"1\" LIN_STRENGTH=\"0.6\" EXP_STRENGTH=\"0.96\" "
      L"LENGTH=\"0.6\"/></POSTEFFECT>"
      L"<ACTIVE_POSTEFFECTS>\"|DepthOfField|\" \"|Motion|\" \"|Rays|\"</ACTIVE_POSTEFFECTS></C>",
      1);
  s.manager->load(config);
  s.manager->setScenegraph(&s.graph);
  ok = s.manager->getActivePostEffects().size() == 3 && s.manager->getPostEffectRenderer()->canRender();
  return ok;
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
  IDirect3DDevice9* dev = s.device.getDevice();
  IDirect3DSurface9* back = nullptr;
  dev->GetRenderTarget(0, &back);
  for (auto _ : state) {
    post->setLastResult(back);
    post->renderExtraPasses(*s.camera);
    post->render(*s.camera);
    dev->SetRenderTarget(0, back);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  if (back != nullptr) back->Release();
  finish(s);
}
BENCHMARK(BM_PostEffects)->Unit(benchmark::kMillisecond);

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
  IDirect3DDevice9* dev = s.device.getDevice();
  IDirect3DSurface9* back = nullptr;
  dev->GetRenderTarget(0, &back);
  for (auto _ : state) {
    post->setLastResult(back);
    post->renderExtraPasses(*s.camera);
    post->render(*s.camera);
    dev->SetRenderTarget(0, back);
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  if (back != nullptr) back->Release();
  finish(s);
  s.manager->removeActivePostEffect(s.manager->getPostEffect(name));
  for (PostEffect* effect : all) s.manager->addActivePostEffect(effect);
}
BENCHMARK_CAPTURE(BM_PostEffect, DepthOfField, L"DepthOfField")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostEffect, MotionBlur, L"Motion")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PostEffect, Godrays, L"Rays")->Unit(benchmark::kMillisecond);

// The whole frame with the post effects.
void BM_FrameWithPostEffects(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ready || !addPostEffects(s)) {
    state.SkipWithError("no OpenGL device or no post effects");
    return;
  }
  for (auto _ : state) {
    s.manager->render(*s.camera);
    s.device.getDevice()->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameWithPostEffects)->Unit(benchmark::kMillisecond);

}  // namespace
