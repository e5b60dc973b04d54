// The whole frame on the demo configuration (demo_render.cfg followed by
// demo_deferred.cfg): deferred lighting, post effects and HDR at every
// stage together. Frames stay sane while each part is switched off and on at
// run time, no device target is left behind, and a device loss and reset
// rebuilds every target. OpenGL (offscreen) where a context can be made; the
// loss and reset run on the null back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using rendertest::TestDevice;

float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1f;
  const std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits = 0;
  if (exponent == 0) {
    const float value = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -value : value;
  }
  if (exponent == 31) {
    bits = sign | 0x7f800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f = 0;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// What a render target holds: the channels of every texel as floats (8-bit
// channels scaled to 0..255, float channels as they are).
struct Image {
  UINT width = 0, height = 0;
  std::vector<float> rgb;  // three per texel
  bool ok = false;
  float at(UINT x, UINT y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

Image readTarget(IDirect3DDevice9* dev, IDirect3DSurface9* target) {
  Image image;
  D3DSURFACE_DESC desc{};
  if (target == nullptr || target->GetDesc(&desc) != D3D_OK) return image;
  IDirect3DSurface9* copy = nullptr;
  if (dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
      D3D_OK) {
    return image;
  }
  D3DLOCKED_RECT locked{};
  if (dev->GetRenderTargetData(target, copy) == D3D_OK &&
      copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    image.width = desc.Width;
    image.height = desc.Height;
    image.rgb.resize(static_cast<std::size_t>(desc.Width) * desc.Height * 3);
    image.ok = desc.Format == D3DFMT_A16B16G16R16F || desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8;
    for (UINT y = 0; y < desc.Height && image.ok; ++y) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x) {
        float* out = &image.rgb[(static_cast<std::size_t>(y) * desc.Width + x) * 3];
        if (desc.Format == D3DFMT_A16B16G16R16F) {
          const auto* h = reinterpret_cast<const std::uint16_t*>(row) + x * 4;
          for (int c = 0; c < 3; ++c) out[c] = halfToFloat(h[c]);
        } else {
          const D3DCOLOR colour = reinterpret_cast<const D3DCOLOR*>(row)[x];
          out[0] = static_cast<float>((colour >> 16) & 0xff);
          out[1] = static_cast<float>((colour >> 8) & 0xff);
          out[2] = static_cast<float>(colour & 0xff);
        }
      }
    }
    copy->UnlockRect();
  }
  copy->Release();
  return image;
}

Image readTexture(IDirect3DDevice9* dev, IDirect3DTexture9* texture) {
  if (texture == nullptr) return Image{};
  IDirect3DSurface9* surface = nullptr;
  if (texture->GetSurfaceLevel(0, &surface) != D3D_OK) return Image{};
  Image image = readTarget(dev, surface);
  surface->Release();
  return image;
}

// Every value finite and within [0, limit]; how many texels are not black.
struct Sanity {
  bool finite = true;
  bool inRange = true;
  std::size_t lit = 0;
  float mean = 0;
};

Sanity check(const Image& image, float limit, float black = 0.5f) {
  Sanity s;
  double total = 0;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
    bool any = false;
    for (int c = 0; c < 3; ++c) {
      const float v = image.rgb[i + c];
      if (!std::isfinite(v)) s.finite = false;
      if (v < 0.0f || v > limit) s.inRange = false;
      if (v > black) any = true;
      total += v;
    }
    if (any) ++s.lit;
  }
  if (!image.rgb.empty()) s.mean = static_cast<float>(total / static_cast<double>(image.rgb.size()));
  return s;
}

std::wstring console(const std::wstring& line) {
  TypedConsoleCommand typed(line);
  ConsoleCommandHub::getInstance().execute(typed);
  return typed.getReply();
}

// The demo scene (its objects, the sun, the effects and meshes) with the two
// render configurations of the demo, on a device of the test's own.
class PipelineTest : public ::testing::Test {
 protected:
  void start(bool openGL) {
    D3DInterface::getInstance();
    device = std::make_unique<TestDevice>(openGL);
    ASSERT_TRUE(device->start(320, 240));
    W = device->getScreenWidth();
    H = device->getScreenHeight();
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(device.get());
    XMLNode effects, meshes, file, sunlight;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
    ASSERT_TRUE(file.load(L"data\\objekte\\demo_objekte.cfg"));
    ASSERT_TRUE(sunlight.load(L"data\\scene\\menu_sunlight.cfg"));
    EffectManager::getInstance()->clear();
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    objects = std::make_unique<ObjektManager>();
    objects->setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    loaded = objects->loadObjects(file);
    ASSERT_FALSE(loaded.empty());
    graph.updateHierarchy(nullptr);
    camera = std::make_unique<LookAtCamera>(L"Look");
    camera->setAspectRatio(static_cast<float>(W) / static_cast<float>(H));
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(-10, 6, -2));
    camera->setLookAtPosition(D3DXVECTOR3(-10, 0.5f, 8));
    camera->updateMatrices();
    // As the game's settings have it before the scene loads.
    g_deferredRendering = true;
    g_hdrMode = HDRRenderer::HDR_ALL;
    manager = std::make_unique<RenderManager>(device.get());
    manager->setGameStep(&step);
    for (const wchar_t* name : {L"data\\scene\\demo_render.cfg", L"data\\scene\\demo_deferred.cfg"}) {
      XMLNode config;
      ASSERT_TRUE(config.load(name));
      manager->load(config);
    }
    manager->setScenegraph(&graph);
    deferred = manager->getDeferredRenderer();
    ASSERT_TRUE(deferred->isEnabled());
    ASSERT_EQ(manager->getHDRRenderer()->getMode(), static_cast<DWORD>(HDRRenderer::HDR_ALL));
    ASSERT_TRUE(manager->getHDRRenderer()->targetsCreated());
    ASSERT_FALSE(manager->getActivePostEffects().empty());
    ASSERT_EQ(deferred->getLightPostEffectRenderer()->getChain().size(), 1u);
  }
  void TearDown() override {
    if (manager) manager->unload();
    manager.reset();
    g_deferredRendering = false;
    g_hdrMode = 0;
    DeferredLight::setShadowQuality(HIGH);
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    if (D3DInterface* engine = D3DInterface::getInstance()) engine->getMeshManager()->releaseAll();
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }
  IDirect3DDevice9* dev() { return device->getDevice(); }
  UINT live() { return d3d9::liveDefaultPoolResources(dev()); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      manager->update(step);
      manager->render(*camera);
    }
  }
  Image backBuffer() {
    IDirect3DSurface9* back = nullptr;
    if (dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return Image{};
    Image image = readTarget(dev(), back);
    back->Release();
    return image;
  }
  // The frame on the back buffer: not black, within range, a picture.
  void expectSaneFrame(const std::string& when) {
    SCOPED_TRACE(when);
    const Image frame = backBuffer();
    ASSERT_TRUE(frame.ok);
    const Sanity s = check(frame, 255.0f);
    EXPECT_GT(s.lit, static_cast<std::size_t>(W) * H / 2) << "a black frame";
    EXPECT_GT(s.mean, 10.0f);
    EXPECT_LT(s.mean, 250.0f) << "a burnt-out frame";
    // The scene shows: the quads of the post effects and the HDR chain leave
    // the objects' vertex layout as they found it.
    float lo = 255, hi = 0;
    for (float v : frame.rgb) lo = std::min(lo, v), hi = std::max(hi, v);
    EXPECT_GT(hi - lo, 20.0f) << "one flat colour";
  }

  std::unique_ptr<TestDevice> device;
  UINT W = 0, H = 0;
  double step = 1.0 / 30.0;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  DeferredRenderer* deferred = nullptr;
};

class PipelineOpenGLTest : public PipelineTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    start(true);
  }
};

// Deferred lighting with the light blur, every post effect of the demo's
// chain and HDR at every stage: the float targets between the stages hold
// finite, non-negative values, and the tone-mapped frame is a picture.
TEST_F(PipelineOpenGLTest, TheWholePipelineGivesSaneFrames) {
  EXPECT_EQ(console(L"RP_DEF_BlurLights 1"), L"gesetzt");
  for (const wchar_t* name : {L"MotionBlur", L"Rain", L"CarFocus"})
    manager->addActivePostEffect(manager->getPostEffect(name));
  frames(12);
  EXPECT_TRUE(deferred->lightPostEffectsRan());
  expectSaneFrame("all on");

  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* surface = nullptr;
  ASSERT_TRUE(deferred->getResult(texture, surface));
  const Image composed = readTexture(dev(), texture);
  ASSERT_TRUE(composed.ok);
  const Sanity c = check(composed, 65504.0f, 1e-3f);
  EXPECT_TRUE(c.finite);
  EXPECT_TRUE(c.inRange);
  EXPECT_GT(c.lit, static_cast<std::size_t>(W) * H / 2);
  const Image light = readTexture(dev(), deferred->getLightTexture());
  ASSERT_TRUE(light.ok);
  const Sanity l = check(light, 65504.0f, 1e-3f);
  EXPECT_TRUE(l.finite);
  EXPECT_TRUE(l.inRange);
  EXPECT_GT(l.lit, 0u) << "the lights lit nothing";
  ASSERT_TRUE(manager->getPostEffectRenderer()->getResult(texture, surface));
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);  // the chain works in float before the HDR chain
  const Sanity p = check(readTexture(dev(), texture), 65504.0f, 1e-3f);
  EXPECT_TRUE(p.finite);
  EXPECT_TRUE(p.inRange);
  EXPECT_GT(p.lit, static_cast<std::size_t>(W) * H / 2);
}

// The whole pipeline leaves no target of its stages bound anywhere: a real
// reset of the device succeeds after its frames, and the frames after it are
// pictures again with as many device targets as before.
TEST_F(PipelineOpenGLTest, ARealDeviceResetAfterTheWholePipelineSucceeds) {
  frames(3);
  const UINT before = live();
  ASSERT_NE(device->setPresenterParams(device->getPresentParams(), false), nullptr);
  EXPECT_TRUE(device->lastResetSucceeded());
  frames(3);
  expectSaneFrame("after a reset");
  EXPECT_EQ(live(), before);
}

// Each part switched off and on again, by console and by the settings'
// setters: the frame goes on after every switch, and with everything on
// again exactly as many device targets live as before.
TEST_F(PipelineOpenGLTest, SwitchingEachPartAtRunTimeLeaksNoTarget) {
  EXPECT_EQ(console(L"RP_DEF_BlurLights 1"), L"gesetzt");
  frames(3);
  expectSaneFrame("before");
  // One round first: a light whose shadow map is kept in a copy of its own
  // needs no shadow target after that, so the count settles one round in.
  EXPECT_EQ(console(L"RP_DEF 0"), L"gesetzt");
  frames(1);
  EXPECT_EQ(console(L"RP_DEF 1"), L"gesetzt");
  frames(2);
  const UINT before = live();
  const struct {
    const char* what;
    std::function<void()> off, on;
    std::function<bool()> isOff;
  } switches[] = {
      {"RP_DEF", [] { EXPECT_EQ(console(L"RP_DEF 0"), L"gesetzt"); },
       [] { EXPECT_EQ(console(L"RP_DEF 1"), L"gesetzt"); }, [this] { return !deferred->isEnabled(); }},
      {"setDeferredRendering", [this] { EXPECT_FALSE(manager->setDeferredRendering(false)); },
       [this] { EXPECT_TRUE(manager->setDeferredRendering(true)); }, [this] { return !deferred->buffersCreated(); }},
      {"RP_HDR", [] { EXPECT_EQ(console(L"RP_HDR 0"), L"gesetzt"); },
       [] { EXPECT_EQ(console(L"RP_HDR 7"), L"gesetzt"); },
       [this] { return !manager->getHDRRenderer()->targetsCreated(); }},
      {"setHDRMode", [this] { manager->setHDRMode(HDRRenderer::HDR_FORWARD); },
       [this] { manager->setHDRMode(HDRRenderer::HDR_ALL); },
       [this] { return manager->getPostEffectRenderer()->getHDRMode() == HDRRenderer::HDR_FORWARD; }},
      {"RP_POST_removeActiveEffect",
       [] { EXPECT_EQ(console(L"RP_POST_removeActiveEffect DepthOfField"), L"entfernt"); },
       [] { EXPECT_EQ(console(L"RP_POST_addActiveEffect DepthOfField"), L"gesetzt"); },
       [this] {
         const auto& chain = manager->getActivePostEffects();
         return std::find(chain.begin(), chain.end(), manager->getPostEffect(L"DepthOfField")) == chain.end();
       }},
      {"setSkipPostEffects", [this] { manager->setSkipPostEffects(10); }, [this] { manager->setSkipPostEffects(0); },
       [this] { return !manager->getPostEffect(L"Godrays")->isActive(); }},
      {"RP_DEF_BlurLights", [] { EXPECT_EQ(console(L"RP_DEF_BlurLights 0"), L"gesetzt"); },
       [] { EXPECT_EQ(console(L"RP_DEF_BlurLights 1"), L"gesetzt"); },
       [this] { return !deferred->lightPostEffectsRan(); }},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(s.what);
    for (int round = 0; round < 2; ++round) {
      s.off();
      frames(2);
      EXPECT_TRUE(s.isOff());
      expectSaneFrame(std::string(s.what) + " off");
      s.on();
      frames(2);
      EXPECT_FALSE(s.isOff());
      expectSaneFrame(std::string(s.what) + " on");
      EXPECT_EQ(live(), before) << round;
    }
  }
  EXPECT_TRUE(deferred->isEnabled());
  EXPECT_TRUE(deferred->lightPostEffectsRan());
}

class PipelineNullTest : public PipelineTest {
 protected:
  void SetUp() override { start(false); }
};

// A device loss drops every default-pool target of the frame (the deferred
// renderer's, both post-effect renderers', the HDR chain's, the passes');
// the reset builds each again, and the frame goes on with all three parts.
TEST_F(PipelineNullTest, DeviceLossAndResetRebuildEveryTarget) {
  EXPECT_EQ(console(L"RP_DEF_BlurLights 1"), L"gesetzt");
  frames(2);
  const UINT before = live();
  PostEffectRenderer* post = manager->getPostEffectRenderer();
  PostEffectRenderer* lightPost = deferred->getLightPostEffectRenderer();
  HDRRenderer* hdr = manager->getHDRRenderer();
  ASSERT_TRUE(post->isReady() && lightPost->isReady() && hdr->targetsCreated() && deferred->buffersCreated());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    device->emitDeviceLost();
    EXPECT_FALSE(deferred->buffersCreated());
    EXPECT_TRUE(deferred->isEnabled());
    EXPECT_FALSE(post->isReady());
    EXPECT_FALSE(lightPost->isReady());
    EXPECT_FALSE(hdr->targetsCreated());
    EXPECT_LT(live(), before);
    device->emitDeviceReset();
    EXPECT_TRUE(deferred->buffersCreated());
    EXPECT_TRUE(post->isReady());
    EXPECT_TRUE(lightPost->isReady());
    EXPECT_TRUE(hdr->targetsCreated());
    // The shadow targets follow with the first frame that needs them.
    frames(2);
    EXPECT_EQ(live(), before);
    EXPECT_TRUE(deferred->lightPostEffectsRan());
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    ASSERT_TRUE(post->getResult(texture, surface));
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
    EXPECT_EQ(deferred->getLightTexture()->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
  }
}

}  // namespace
