// The deferred frame on the OpenGL back end (offscreen), on the demo
// objects: what the G-buffer holds, where each kind of light and shadow
// lands, and how the composed frame relates to the forward one. Skipped
// where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "engine/render/RenderPassShadow.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using rendertest::addObjects;
using rendertest::glowingCrate;
using rendertest::TestDevice;

// A copy of a render target in system memory, read texel by texel.
class ReadBack {
 public:
  ReadBack(IDirect3DDevice9* device, IDirect3DSurface9* target) {
    target->GetDesc(&m_desc);
    if (device->CreateOffscreenPlainSurface(m_desc.Width, m_desc.Height, m_desc.Format, D3DPOOL_SYSTEMMEM, &m_copy,
                                            nullptr) != D3D_OK) {
      m_copy = nullptr;
      return;
    }
    if (device->GetRenderTargetData(target, m_copy) != D3D_OK ||
        m_copy->LockRect(&m_locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
      m_locked.pBits = nullptr;
    }
  }
  ReadBack(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    *this = ReadBack(device, surface);
    surface->Release();
  }
  ReadBack& operator=(ReadBack&& other) noexcept {
    std::swap(m_copy, other.m_copy);
    std::swap(m_locked, other.m_locked);
    std::swap(m_desc, other.m_desc);
    return *this;
  }
  ~ReadBack() {
    if (m_copy != nullptr) {
      if (m_locked.pBits != nullptr) m_copy->UnlockRect();
      m_copy->Release();
    }
  }
  bool ok() const { return m_locked.pBits != nullptr; }
  // Every texel of a target of 32 bits a texel, row by row.
  std::vector<std::uint32_t> texels() const {
    std::vector<std::uint32_t> all;
    for (UINT y = 0; ok() && y < m_desc.Height; ++y) {
      const auto* first = reinterpret_cast<const std::uint32_t*>(row(y));
      all.insert(all.end(), first, first + m_desc.Width);
    }
    return all;
  }
  D3DCOLOR colour(UINT x, UINT y) const { return reinterpret_cast<const D3DCOLOR*>(row(y))[x] | 0xFF000000u; }
  float value(UINT x, UINT y) const { return reinterpret_cast<const float*>(row(y))[x]; }

 private:
  const BYTE* row(UINT y) const { return static_cast<const BYTE*>(m_locked.pBits) + y * m_locked.Pitch; }
  IDirect3DSurface9* m_copy = nullptr;
  D3DLOCKED_RECT m_locked{};
  D3DSURFACE_DESC m_desc{};
};

int red(D3DCOLOR c) { return static_cast<int>((c >> 16) & 0xff); }
int green(D3DCOLOR c) { return static_cast<int>((c >> 8) & 0xff); }
int blue(D3DCOLOR c) { return static_cast<int>(c & 0xff); }
int sum(D3DCOLOR c) { return red(c) + green(c) + blue(c); }

// The render configuration of these tests: the forward pass, the G-buffer
// pass and the three shadow passes, and the deferred node with the demo's
// effects and light sphere (no lights: each test adds its own).
const wchar_t* kConfig =
    L"<C><RENDERPASS NAME=\"Main\"/>"
    L"<RENDERPASS NAME=\"GBuffer\" TECHNIQUE=\"T_DEFERRED_3RT\"/>"
    L"<RENDERPASS NAME=\"SpotShadow\" TECHNIQUE=\"T_DEPTH\"/>"
    L"<RENDERPASS NAME=\"PointShadow\" TYPE=\"CUBE_MAP\" TECHNIQUE=\"T_DEPTH\">"
    L"<CLEAR_PARAMS CLEAR=\"COLOR ZBUFFER\" CLEAR_COLOR=\"ffffffff\"/></RENDERPASS>"
    L"<RENDERPASS NAME=\"SunShadowMap\" TYPE=\"SHADOW_MAP\"><PSSM LIGHTDIST=\"40\" ZMIN_OFFSET=\"0\" "
    L"LIGHT_FOV=\"45\" SPLITS=\"3\" LAMBDA=\"0.6\"/></RENDERPASS>"
    L"<DEFERRED_RENDERING CLEAR_EFFECT=\"DeferredClear\" POINT_LIGHT_EFFECT=\"DeferredPointLight\" "
    L"DIRECTIONAL_LIGHT_EFFECT=\"DeferredDirectionalLight\" EMISSIVE_LIGHT_EFFECT=\"DeferredEmissive\" "
    L"SPOT_LIGHT_EFFECT=\"DeferredSpotLight\" COMPOSE_EFFECT=\"DeferredCompose\" KUGEL_MESH=\"Kugel\" "
    L"GBUFFER_PASS=\"GBuffer\" SHADOWPASS_SPOT=\"SpotShadow\" SHADOWPASS_DIRECTION=\"SunShadowMap\" "
    L"SHADOWPASS_POINT=\"PointShadow\"/>"
    L"<ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>";

class DeferredOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    D3DInterface::getInstance();
    device = std::make_unique<TestDevice>(true);
    ASSERT_TRUE(device->start(320, 240));
    W = static_cast<float>(device->getScreenWidth());
    H = static_cast<float>(device->getScreenHeight());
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
    // Effects of an earlier test's device would stay under the same names.
    EffectManager::getInstance()->clear();
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    objects = std::make_unique<ObjektManager>();
    objects->setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    loaded = objects->loadObjects(file);
    ASSERT_EQ(loaded.size(), 8u);
    // The second crate hangs over the free ground at the far left as the
    // shadow caster.
    for (BaseObjekt* o : loaded) {
      if (o->getName() == L"KISTE_2") o->setPosition(D3DXVECTOR3(-10, 1.5f, 8));
    }
    graph.updateHierarchy(nullptr);
    camera = std::make_unique<LookAtCamera>(L"Look");
    camera->setAspectRatio(W / H);
    camera->setNearFar(0.5, 200.0);
    camera->setEyePosition(D3DXVECTOR3(-10, 6, -2));
    camera->setLookAtPosition(D3DXVECTOR3(-10, 0.5f, 8));
    camera->updateMatrices();
    g_deferredRendering = false;
    manager = std::make_unique<RenderManager>(device.get());
    XMLNode node;
    ASSERT_TRUE(node.load(kConfig, 1));
    manager->load(node);
    manager->setScenegraph(&graph);
    deferred = manager->getDeferredRenderer();
  }
  void TearDown() override {
    manager.reset();
    g_deferredRendering = false;
    DeferredLight::setShadowQuality(HIGH);
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    if (D3DInterface* engine = D3DInterface::getInstance()) engine->getMeshManager()->releaseAll();
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }
  // The pixel where a world point appears.
  POINT pixelOf(const D3DXVECTOR3& world) const {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &world, &camera->getViewProjectionMatrix());
    POINT pt;
    pt.x = static_cast<LONG>(std::lround((p.x + 1.0f) * 0.5f * W));
    pt.y = static_cast<LONG>(std::lround((1.0f - p.y) * 0.5f * H));
    return pt;
  }
  // The post-projection depth of a world point.
  float depthOf(const D3DXVECTOR3& world) const {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &world, &camera->getViewProjectionMatrix());
    return p.z;
  }
  // The light buffer at a world point of the last frame.
  D3DCOLOR lightAt(const D3DXVECTOR3& world) {
    ReadBack light(device->getDevice(), deferred->getLightTexture());
    EXPECT_TRUE(light.ok());
    const POINT p = pixelOf(world);
    return light.colour(static_cast<UINT>(p.x), static_cast<UINT>(p.y));
  }
  D3DCOLOR backBufferAt(const D3DXVECTOR3& world) {
    IDirect3DSurface9* back = nullptr;
    if (device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return 0;
    const POINT p = pixelOf(world);
    ReadBack frame(device->getDevice(), back);
    back->Release();
    return frame.colour(static_cast<UINT>(p.x), static_cast<UINT>(p.y));
  }
  void switchOn() {
    ASSERT_TRUE(manager->setDeferredRendering(true));
    ASSERT_TRUE(deferred->isEnabled());
  }
  DeferredLight* addLight(DeferredLight* light) {
    deferred->addLight(light);
    light->release();
    return light;
  }
  // A sun of three split maps with the attributes given (name, direction,
  // shadow type).
  DeferredLight* addSun(const std::wstring& attributes) {
    XMLNode node;
    EXPECT_TRUE(node.load(L"<LIGHT TYPE=\"DIR\" PSSM_LEVELS=\"3\" " + attributes + L"/>", 1));
    return addLight(new DeferredLight(node));
  }
  // The sun's atlas in the squares of count splits from split first on (each
  // size texels square), row by row.
  std::vector<float> atlasSquares(UINT size, UINT first, UINT count) {
    ReadBack atlas(device->getDevice(), deferred->getDirShadowAtlas());
    EXPECT_TRUE(atlas.ok());
    std::vector<float> texels;
    for (UINT y = 0; atlas.ok() && y < size; ++y) {
      for (UINT x = first * size; x < (first + count) * size; ++x) texels.push_back(atlas.value(x, y));
    }
    return texels;
  }

  std::unique_ptr<TestDevice> device;
  float W = 0, H = 0;
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::vector<BaseObjekt*> loaded;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  DeferredRenderer* deferred = nullptr;
  // Free ground (its top is at y 0.5), with the crate hanging over it.
  const D3DXVECTOR3 kUnderCrate{-10, 0.5f, 8};
  const D3DXVECTOR3 kBeside{-8.5f, 0.5f, 8};
};

TEST_F(DeferredOpenGLTest, GBufferHoldsColourNormalsAndDepthOfTheScene) {
  switchOn();
  manager->render(*camera);
  IDirect3DTexture9 *colour = nullptr, *normal = nullptr, *depth = nullptr, *misc = nullptr;
  ASSERT_TRUE(deferred->getGBuffer(colour, normal, depth, misc));
  ReadBack c(device->getDevice(), colour), n(device->getDevice(), normal), d(device->getDevice(), depth);
  ASSERT_TRUE(c.ok() && n.ok() && d.ok());
  const POINT ground = pixelOf(kBeside);
  const UINT gx = static_cast<UINT>(ground.x), gy = static_cast<UINT>(ground.y);
  // The ground: the crate texture's wood (red above green above blue), a
  // normal pointing up, the depth of that point.
  const D3DCOLOR albedo = c.colour(gx, gy);
  EXPECT_GT(red(albedo), 40) << std::hex << albedo;
  EXPECT_GT(red(albedo), green(albedo));
  EXPECT_GT(green(albedo), blue(albedo));
  const D3DCOLOR up = n.colour(gx, gy);
  EXPECT_NEAR(red(up), 128, 3) << std::hex << up;
  EXPECT_NEAR(green(up), 255, 3) << std::hex << up;
  EXPECT_NEAR(blue(up), 128, 3) << std::hex << up;
  EXPECT_NEAR(d.value(gx, gy), depthOf(kBeside), 2e-4f);
  // Above the far edge of the ground nothing stands: far depth, no colour.
  EXPECT_FLOAT_EQ(d.value(static_cast<UINT>(W / 2), 2), 1.0f);
  EXPECT_EQ(c.colour(static_cast<UINT>(W / 2), 2), 0xff000000u);
  // The hanging crate's front faces the camera.
  const POINT front = pixelOf(D3DXVECTOR3(-10, 1.75f, 7.75f));
  const D3DCOLOR towards = n.colour(static_cast<UINT>(front.x), static_cast<UINT>(front.y));
  EXPECT_LT(blue(towards), 20) << std::hex << towards;  // z -1
}

// The frame's G-buffer pass keeps the depth the forward stage drew (where
// the deferred sun shades a surface, as that surface's depth alone) instead
// of clearing it. The four targets must come out as the pass alone draws
// them from a cleared depth buffer: a surface whose depth differs between
// the two stages would leave a hole there or let a hidden surface through.
TEST_F(DeferredOpenGLTest, TheGBufferOnTheForwardDepthIsTheGBufferDrawnAlone) {
  switchOn();
  addSun(L"NAME=\"Sun\" DIRECTION=\"0.4 -1 0.3\" SHADOW_TYPE=\"NONE NONE NONE\"");
  IDirect3DTexture9* targets[4] = {};
  ASSERT_TRUE(deferred->getGBuffer(targets[0], targets[1], targets[2], targets[3]));
  auto gBuffer = [&] {
    std::vector<std::vector<std::uint32_t>> all;
    for (IDirect3DTexture9* target : targets) {
      ReadBack texels(device->getDevice(), target);
      EXPECT_TRUE(texels.ok());
      all.push_back(texels.texels());
    }
    return all;
  };
  ASSERT_TRUE(deferred->willShadeLitSurfaces(*camera));
  manager->render(*camera);
  const auto onForwardDepth = gBuffer();
  // The ground and the crates cover most of the picture: a G-buffer with
  // nothing in it would compare equal too.
  const std::vector<std::uint32_t>& depth = onForwardDepth[2];
  const float far = 1.0f;
  std::uint32_t farBits = 0;
  std::memcpy(&farBits, &far, sizeof(farBits));
  EXPECT_GT(std::count_if(depth.begin(), depth.end(), [farBits](std::uint32_t t) { return t != farBits; }),
            static_cast<std::ptrdiff_t>(depth.size() / 2));
  deferred->render(*camera);  // clears the depth buffer first
  const auto alone = gBuffer();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(onForwardDepth[i] == alone[i]) << "target " << i;
}

}  // namespace

namespace {

// A point light lights the ground within its radius and adds nothing beyond
// it; there, and wherever no deferred light acts, the composed frame is the
// forward frame.
TEST_F(DeferredOpenGLTest, PointLightLightsWithinItsRadiusOnlyAndTheRestIsTheForwardFrame) {
  const D3DXVECTOR3 centre(-13, 0.5f, 8), inside(-11.2f, 0.5f, 8), beyond(-16.5f, 0.5f, 8), far(-9.3f, 0.5f, 5);
  manager->render(*camera);  // forward only
  const D3DCOLOR forwardInside = backBufferAt(inside), forwardBeyond = backBufferAt(beyond);
  const D3DCOLOR forwardFar = backBufferAt(far);

  switchOn();
  addLight(DeferredLight::createPointLight(L"Lamp", D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR3(-13, 1.5f, 8), 3.0f, 1.0f));
  manager->render(*camera);
  EXPECT_GT(sum(lightAt(centre)), 150) << std::hex << lightAt(centre);
  EXPECT_GT(sum(lightAt(inside)), 6) << std::hex << lightAt(inside);
  EXPECT_EQ(lightAt(beyond), 0xff000000u);
  EXPECT_EQ(lightAt(far), 0xff000000u);
  EXPECT_GT(sum(lightAt(centre)), sum(lightAt(inside)));  // falling off with the distance
  EXPECT_EQ(backBufferAt(beyond), forwardBeyond);
  EXPECT_EQ(backBufferAt(far), forwardFar);
  EXPECT_GT(sum(backBufferAt(inside)), sum(forwardInside));
}

// The deferred sun lit like the forward one (the game turns "sunlight" with
// the day cycle): the composed frame shows the ground as the forward frame
// does, not lit twice, and a point light still adds on top of it.
TEST_F(DeferredOpenGLTest, TheDeferredSunTakesThePlaceOfTheForwardSun) {
  manager->render(*camera);
  const D3DCOLOR forward = backBufferAt(kBeside);
  const SunLightSystem& sun = graph.getSunLightSystem();
  switchOn();
  DeferredLight* light = addLight(DeferredLight::createDirectionalLight(
      L"sunlight", D3DXVECTOR4(sun.getDiffuseColor().r, sun.getDiffuseColor().g, sun.getDiffuseColor().b, 1),
      -sun.getLightDirection(), 1.0f));
  light->setAmbientColor(D3DXVECTOR4(sun.getAmbientColor().r, sun.getAmbientColor().g, sun.getAmbientColor().b, 1));
  manager->render(*camera);
  const D3DCOLOR composed = backBufferAt(kBeside);
  EXPECT_NEAR(red(composed), red(forward), red(forward) / 8 + 2) << std::hex << composed << " " << forward;
  EXPECT_NEAR(green(composed), green(forward), green(forward) / 8 + 2) << std::hex << composed << " " << forward;
  addLight(DeferredLight::createPointLight(L"Lamp", D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR3(-8.5f, 1.5f, 8), 3.0f, 1.0f));
  manager->render(*camera);
  EXPECT_GT(sum(backBufferAt(kBeside)), sum(composed) + 30);
}

// The glow term (a pass over the screen) is drawn only when an object drawn
// into the G-buffer can glow, and only over where such objects lie: the
// crates and the ground cannot glow, and the light buffer stays empty where
// no light shines; a crate given a glow lights its own colour there (the
// term drawn over a part of the screen round it), and once it is gone the
// term is left out again.
TEST_F(DeferredOpenGLTest, TheGlowTermIsDrawnOnlyWhenSomethingDrawnCanGlow) {
  switchOn();
  const D3DXVECTOR3 above(-8.5f, 1.5f, 8);
  manager->render(*camera);
  EXPECT_FALSE(deferred->drewEmissiveTerm());
  EXPECT_EQ(lightAt(above), 0xff000000u);

  const std::vector<BaseObjekt*> added = addObjects(*objects, graph, loaded, glowingCrate(-8.5f, 1.5f, 8, 2));
  ASSERT_EQ(added.size(), 1u);
  manager->render(*camera);
  EXPECT_TRUE(deferred->drewEmissiveTerm());
  EXPECT_GT(sum(lightAt(above)), 30) << std::hex << lightAt(above);
  ScreenRect area;
  ASSERT_EQ(deferred->glowArea(area), ScreenCover::kPart);
  const POINT crate = pixelOf(above);
  EXPECT_TRUE(crate.x >= area.left && crate.x < area.right && crate.y >= area.top && crate.y < area.bottom);
  EXPECT_LT((area.right - area.left) * (area.bottom - area.top), static_cast<int>(W * H) / 4);

  graph.removeObject(added[0], false);
  manager->render(*camera);
  EXPECT_FALSE(deferred->drewEmissiveTerm());
  EXPECT_EQ(lightAt(above), 0xff000000u);
}

TEST_F(DeferredOpenGLTest, SpotLightLightsItsCone) {
  switchOn();
  // Straight down from 3.5 above the ground with a half angle of 20
  // degrees: a disc of radius 1.27 around the point below.
  addLight(DeferredLight::createSpotLight(L"Spot", D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR3(-13, 4, 8),
                                          D3DXVECTOR3(0, -1, 0), 10.0f, 20.0f, 1.0f));
  manager->render(*camera);
  EXPECT_GT(sum(lightAt(D3DXVECTOR3(-13, 0.5f, 8))), 150);
  EXPECT_GT(sum(lightAt(D3DXVECTOR3(-12.3f, 0.5f, 8))), 0);     // 11 degrees off the axis
  EXPECT_EQ(lightAt(D3DXVECTOR3(-11, 0.5f, 8)), 0xff000000u);   // 30 degrees: outside the cone
  EXPECT_EQ(lightAt(D3DXVECTOR3(-13, 0.5f, 10)), 0xff000000u);  // likewise, in depth
  EXPECT_EQ(lightAt(D3DXVECTOR3(-13, 0.5f, 5.5f)), 0xff000000u);
}

// Each kind of light over the hanging crate: without a shadow the ground
// under the crate is lit; with one it stays dark while the ground beside it
// is lit.
TEST_F(DeferredOpenGLTest, ShadowsOfEachKindFallWhereTheCasterHidesTheLight) {
  // The sun's shadow of the crate lies along its direction from the crate.
  const D3DXVECTOR3 sunDirection(0.3f, -1, 0.2f);
  const D3DXVECTOR3 alongSun = D3DXVECTOR3(-10, 1.75f, 8) + sunDirection * 1.25f;
  const struct {
    const wchar_t* light;  // a LIGHT node without its shadow
    D3DXVECTOR3 shadowed, lit;
    int kind;
  } cases[] = {
      {L"<LIGHT NAME=\"P\" TYPE=\"POINT\" POSITION=\"-10 3 8\" RADIUS=\"6\"", kUnderCrate, kBeside,
       DeferredLight::POINT},
      {L"<LIGHT NAME=\"S\" TYPE=\"SPOT\" POSITION=\"-10 3 8\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" THETA=\"50\"",
       kUnderCrate, kBeside, DeferredLight::SPOT},
      {L"<LIGHT NAME=\"D\" TYPE=\"DIR\" DIRECTION=\"0.3 -1 0.2\" PSSM_LEVELS=\"3\"", alongSun,
       D3DXVECTOR3(-12, 0.5f, 8), DeferredLight::DIR},
  };
  switchOn();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.light);
    for (const int mode : {0, 1, 2}) {  // no shadow, shadow, soft shadow
      const bool shadow = mode > 0;
      deferred->setBlurLights(mode == 2);
      XMLNode node;
      ASSERT_TRUE(node.load(std::wstring(c.light) + (shadow ? L" SHADOW_TYPE=\"DYNAMIC\"/>" : L"/>"), 1));
      DeferredLight* light = addLight(new DeferredLight(node));
      const unsigned drawsBefore = deferred->getShadowDraws(c.kind);
      manager->render(*camera);
      EXPECT_EQ(deferred->getShadowDraws(c.kind), drawsBefore + (shadow ? 1u : 0u));
      EXPECT_GT(sum(lightAt(c.lit)), 60) << std::hex << lightAt(c.lit);
      if (mode == 1) {
        EXPECT_EQ(lightAt(c.shadowed), 0xff000000u);
      } else if (mode == 2) {
        EXPECT_LT(sum(lightAt(c.shadowed)), sum(lightAt(c.lit)) / 4) << std::hex << lightAt(c.shadowed);
      } else {
        EXPECT_GT(sum(lightAt(c.shadowed)), 60) << std::hex << lightAt(c.shadowed);
      }
      deferred->removeLight(light);
    }
  }
}

// Switching deferred rendering on and off at run time (console and shadow
// quality) leaves no target behind, and the frame goes on: with deferred
// rendering off again it is the forward frame.
TEST_F(DeferredOpenGLTest, SwitchingAtRunTimeLeaksNoTargetAndTheFrameGoesOn) {
  XMLNode lights;
  ASSERT_TRUE(lights.load(
      L"<DEFERRED_RENDERING><ACTIVE_LIGHTS>"
      L"<LIGHT NAME=\"P\" TYPE=\"POINT\" POSITION=\"-10 3 8\" RADIUS=\"6\" SHADOW_TYPE=\"DYNAMIC\"/>"
      L"<LIGHT NAME=\"S\" TYPE=\"SPOT\" POSITION=\"-13 4 8\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" THETA=\"30\" "
      L"SHADOW_TYPE=\"DYNAMIC\"/>"
      L"<LIGHT NAME=\"D\" TYPE=\"DIR\" DIRECTION=\"0.3 -1 0.2\" INTENSITY=\"0.3\" SHADOW_TYPE=\"DYNAMIC\" "
      L"PSSM_LEVELS=\"2\"/>"
      L"</ACTIVE_LIGHTS></DEFERRED_RENDERING>",
      1));
  deferred->load(lights);
  ASSERT_EQ(deferred->getLights().size(), 3u);
  IDirect3DDevice9* dev = device->getDevice();
  manager->render(*camera);
  const D3DCOLOR forwardFrame = backBufferAt(kBeside);
  const UINT before = d3d9::liveDefaultPoolResources(dev);
  auto console = [](const wchar_t* line) {
    TypedConsoleCommand typed(line);
    ConsoleCommandHub::getInstance().execute(typed);
    return typed.getReply();
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(console(L"RP_DEF 1"), L"gesetzt");
    ASSERT_TRUE(deferred->isEnabled());
    EXPECT_TRUE(manager->getForwardRenderer()->isDeferredListInUse());
    // The deferred frame: its sun ("D") lights the ground in place of the
    // forward stage's, with the point and spot light on top.
    manager->render(*camera);
    EXPECT_NE(backBufferAt(kBeside), forwardFrame);
    EXPECT_GT(sum(backBufferAt(kBeside)), 60);
    manager->setShadowQuality(round == 0 ? LOW : HIGH);  // other map sizes
    manager->render(*camera);
    EXPECT_NE(backBufferAt(kBeside), forwardFrame);
    EXPECT_GT(sum(backBufferAt(kBeside)), 60);
    EXPECT_GT(d3d9::liveDefaultPoolResources(dev), before);
    EXPECT_EQ(console(L"RP_DEF 0"), L"gesetzt");
    EXPECT_FALSE(deferred->isEnabled());
    EXPECT_FALSE(deferred->buffersCreated());
    EXPECT_EQ(d3d9::liveDefaultPoolResources(dev), before);
    manager->render(*camera);
    EXPECT_EQ(backBufferAt(kBeside), forwardFrame);
  }
}

// Shadow maps of STATIC lights are drawn once and then taken from the
// light's own copy; DYNAMIC ones are drawn every frame.
TEST_F(DeferredOpenGLTest, StaticShadowsAreDrawnOnceAndReusedDynamicOnesEveryFrame) {
  switchOn();
  for (const wchar_t* type : {L"STATIC", L"DYNAMIC"}) {
    SCOPED_TRACE(type);
    XMLNode node;
    ASSERT_TRUE(node.load(std::wstring(L"<LIGHT NAME=\"S\" TYPE=\"SPOT\" POSITION=\"-10 3 8\" DIRECTION=\"0 -1 0\" "
                                       L"RADIUS=\"8\" THETA=\"50\" SHADOW_TYPE=\"") +
                              type + L"\"/>",
                          1));
    DeferredLight* light = addLight(new DeferredLight(node));
    const bool isStatic = std::wstring(type) == L"STATIC";
    const unsigned first = deferred->getShadowDraws(DeferredLight::SPOT);
    for (int frame = 0; frame < 3; ++frame) {
      manager->render(*camera);
      EXPECT_EQ(lightAt(kUnderCrate), 0xff000000u) << frame;
      EXPECT_GT(sum(lightAt(kBeside)), 60) << frame;
    }
    EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT) - first, isStatic ? 1u : 3u);
    EXPECT_EQ(light->getSpotShadowCopy() != nullptr, isStatic);
    if (isStatic) {
      light->setPosition(D3DXVECTOR3(-10, 3, 8));  // dirty: drawn again
      manager->render(*camera);
      EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT) - first, 2u);
    }
    deferred->removeLight(light);
  }
}

// The sun's nearest split is drawn every frame, a farther one keeps its map
// and matrix for a few frames (split i at most i frames): the shadow stays
// where it falls, on a camera that stands or creeps. A turned sun, a jump
// of the camera or the every-frame switch draw every split.
TEST_F(DeferredOpenGLTest, FarSunSplitsKeepTheirMapsForAFewFramesAndTheShadowStays) {
  switchOn();
  // Up to 20 away the crate's shadow lies in the farthest of three splits.
  camera->setNearFar(0.5, 20.0);
  camera->updateMatrices();
  const D3DXVECTOR3 sunDirection(0.3f, -1, 0.2f);
  const D3DXVECTOR3 shadowed = D3DXVECTOR3(-10, 1.75f, 8) + sunDirection * 1.25f;
  const D3DXVECTOR3 lit(-12, 0.5f, 8);
  DeferredLight* sun = addSun(L"NAME=\"D\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"DYNAMIC\"");
  RenderPassPSSMShadowMap* pass = deferred->getDirShadowPass();
  ASSERT_NE(pass, nullptr);
  auto frame = [&](const char* what) {
    SCOPED_TRACE(what);
    manager->render(*camera);
    EXPECT_EQ(lightAt(shadowed), 0xff000000u);
    EXPECT_GT(sum(lightAt(lit)), 60);
    return pass->getSplitsDrawn();
  };
  const UINT size = static_cast<UINT>(sun->getShadowMapSize());
  std::vector<int> drawn;
  std::vector<float> before;
  for (int i = 0; i < 7; ++i) {
    camera->setEyePosition(D3DXVECTOR3(-10 + 0.01f * static_cast<float>(i), 6, -2));
    camera->updateMatrices();
    drawn.push_back(frame("creeping"));
    // Drawing the nearest split alone (its clear too) leaves the far ones'
    // squares as they were.
    const std::vector<float> now = atlasSquares(size, 1, 2);
    if (drawn.back() == 1) {
      EXPECT_TRUE(now == before) << "frame " << i;
    }
    before = now;
  }
  EXPECT_EQ(drawn, (std::vector<int>{3, 1, 2, 2, 2, 1, 3}));
  // The crate's shadow lies in a far split: its square holds a caster.
  EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](float depth) { return depth < 1.0f; }));

  sun->setDirection(D3DXVECTOR3(0.31f, -1, 0.2f));
  EXPECT_EQ(frame("turned sun"), 3);
  sun->setDirection(sunDirection);
  EXPECT_EQ(frame("turned back"), 3);
  // The camera turned away a quarter: the far maps no longer cover its view.
  camera->setLookAtPosition(D3DXVECTOR3(0, 0.5f, -2));
  camera->updateMatrices();
  manager->render(*camera);
  EXPECT_EQ(pass->getSplitsDrawn(), 3);
  camera->setLookAtPosition(D3DXVECTOR3(-10, 0.5f, 8));
  camera->updateMatrices();
  manager->render(*camera);
  pass->setFarSplitsEveryFrame(true);
  EXPECT_EQ(frame("every frame"), 3);
  EXPECT_EQ(frame("every frame"), 3);
}

// A split drawn alone (the far ones kept) is made far again first: its
// square holds the map it would hold drawn with all the others, nothing of
// what it held before. A crate near the eye stands in the nearest split and
// leaves it before the next frame, which draws that split alone.
TEST_F(DeferredOpenGLTest, ASplitDrawnAloneIsTheMapItWouldBeDrawnWithTheOthers) {
  switchOn();
  camera->setNearFar(0.5, 20.0);
  camera->updateMatrices();
  DeferredLight* sun = addSun(L"NAME=\"D\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"DYNAMIC\"");
  RenderPassPSSMShadowMap* pass = deferred->getDirShadowPass();
  ASSERT_NE(pass, nullptr);
  BaseObjekt* crate = nullptr;
  for (BaseObjekt* o : loaded) {
    if (o->getName() == L"KISTE_1") crate = o;
  }
  ASSERT_NE(crate, nullptr);
  const UINT size = static_cast<UINT>(sun->getShadowMapSize());
  auto nearestSquare = [&] { return atlasSquares(size, 0, 1); };
  crate->setPosition(D3DXVECTOR3(-10, 4, 1));  // 3.6 in front of the eye
  graph.updateHierarchy(nullptr);
  manager->render(*camera);
  ASSERT_EQ(pass->getSplitsDrawn(), 3);
  const std::vector<float> withCrate = nearestSquare();

  crate->setPosition(D3DXVECTOR3(-40, 1.5f, 40));  // out of sight
  graph.updateHierarchy(nullptr);
  camera->setEyePosition(D3DXVECTOR3(-9.99f, 6, -2));
  camera->updateMatrices();
  manager->render(*camera);
  ASSERT_EQ(pass->getSplitsDrawn(), 1);
  const std::vector<float> alone = nearestSquare();
  EXPECT_FALSE(alone == withCrate);

  pass->forgetSplits();
  manager->render(*camera);
  ASSERT_EQ(pass->getSplitsDrawn(), 3);
  EXPECT_TRUE(nearestSquare() == alone);
}

// Two suns share the shadow maps: a static one reads its stored copies, a
// dynamic one the pass's targets, whose far splits it keeps from frame to
// frame while the other sun's maps were read in between. Each sun alone
// throws its own shadow; together, frame after frame, the light is the sum
// of the two alone.
TEST_F(DeferredOpenGLTest, TwoSunsEachReadTheirOwnSplitsWhileFarSplitsAreKept) {
  switchOn();
  camera->setNearFar(0.5, 20.0);  // the crate's shadows lie in the farthest split
  camera->updateMatrices();
  const D3DXVECTOR3 crate(-10, 1.75f, 8);
  const D3DXVECTOR3 points[] = {crate + D3DXVECTOR3(0.3f, -1, 0.2f) * 1.25f,
                                crate + D3DXVECTOR3(-0.3f, -1, 0.2f) * 1.25f, D3DXVECTOR3(-12, 0.5f, 8), kBeside};
  DeferredLight* moving = addSun(L"NAME=\"D\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"DYNAMIC\"");
  DeferredLight* stored = addSun(L"NAME=\"T\" DIRECTION=\"-0.3 -1 0.2\" SHADOW_TYPE=\"STATIC\"");
  RenderPassPSSMShadowMap* pass = deferred->getDirShadowPass();
  ASSERT_NE(pass, nullptr);
  auto alone = [&](DeferredLight* on, DeferredLight* off, std::size_t shadowed, std::size_t other) {
    on->setIntensity(0.4f);
    off->setIntensity(0.0f);
    manager->render(*camera);
    std::vector<D3DCOLOR> seen;
    for (const D3DXVECTOR3& p : points) seen.push_back(lightAt(p));
    EXPECT_EQ(seen[shadowed], 0xff000000u);
    EXPECT_GT(sum(seen[other]), 30);
    return seen;
  };
  const std::vector<D3DCOLOR> movingAlone = alone(moving, stored, 0, 1);
  const std::vector<D3DCOLOR> storedAlone = alone(stored, moving, 1, 0);
  ASSERT_NE(stored->getDirShadowCopy(), nullptr);
  moving->setIntensity(0.4f);
  int kept = 0;
  for (int frame = 0; frame < 7; ++frame) {
    manager->render(*camera);
    kept += 3 - pass->getSplitsDrawn();
    for (std::size_t i = 0; i < std::size(points); ++i) {
      const D3DCOLOR both = lightAt(points[i]);
      for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((movingAlone[i] >> shift) & 0xff);
        const int b = static_cast<int>((storedAlone[i] >> shift) & 0xff);
        EXPECT_NEAR(static_cast<int>((both >> shift) & 0xff), std::min(a + b, 255), 1)
            << "frame " << frame << " point " << i << std::hex << " " << both;
      }
    }
  }
  EXPECT_GT(kept, 0);  // the dynamic sun did keep far splits
}

// The sun's effect reads each split in its own square of the atlas, as a
// map of its own: a lookup on the last column of split 0 reads that column,
// not the first column of split 1 beside it. Drawn straight with the effect
// over an 8 x 8 G-buffer whose left half lies in split 0 and right half in
// split 1, each looked up on its map's right edge (u exactly 1); split 0's
// square is far everywhere (lit), split 1's near (shadow).
TEST_F(DeferredOpenGLTest, TheSunReadsEachSplitInItsOwnSquareUpToItsEdge) {
  Effect* effect = deferred->getEffect(DeferredRenderer::FX_DIRECTIONAL);
  ASSERT_TRUE(effect != nullptr && effect->getD3DXEffect() != nullptr);
  ID3DXEffect* fx = effect->getD3DXEffect();
  IDirect3DDevice9* dev = device->getDevice();
  constexpr UINT kPixels = 8, kMap = 16;
  struct Target {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    ~Target() {
      if (surface != nullptr) surface->Release();
      if (texture != nullptr) texture->Release();
    }
  } colour, normal, depth, light, atlas;
  auto make = [&](Target& t, UINT width, UINT height, D3DFORMAT format, D3DCOLOR fill) {
    ASSERT_EQ(dev->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t.texture, nullptr),
              D3D_OK);
    ASSERT_EQ(t.texture->GetSurfaceLevel(0, &t.surface), D3D_OK);
    ASSERT_EQ(dev->ColorFill(t.surface, nullptr, fill), D3D_OK);
  };
  make(colour, kPixels, kPixels, D3DFMT_A8R8G8B8, 0xffffffff);  // white
  make(normal, kPixels, kPixels, D3DFMT_A8R8G8B8, 0x0080ff80);  // up, no specular
  // Depth (red / 255) 0.25 on the left (split 0), 0.6 on the right (split 1).
  make(depth, kPixels, kPixels, D3DFMT_R32F, 0xff404040);
  const RECT right{kPixels / 2, 0, kPixels, kPixels};
  ASSERT_EQ(dev->ColorFill(depth.surface, &right, 0xff999999), D3D_OK);
  make(light, kPixels, kPixels, D3DFMT_A8R8G8B8, 0);
  make(atlas, 3 * kMap, kMap, D3DFMT_R32F, 0xffffffff);  // far: nothing drawn
  const RECT second = splitAtlasRect(1, kMap);
  ASSERT_EQ(dev->ColorFill(atlas.surface, &second, 0), D3D_OK);  // a caster everywhere

  // World positions are the screen's x, y and the depth; a split's matrix
  // puts every one on its map's right edge (x = w), half way down (y = 0),
  // at the light's view depth w = z, with stored depth s meaning b / (s - a):
  // a stored 0 stands 0.01 from the sun, far in front of every receiver.
  D3DXMATRIX identity, edge;
  D3DXMatrixIdentity(&identity);
  std::fill(&edge.m[0][0], &edge.m[0][0] + 16, 0.0f);
  edge._31 = 1.0f;    // x = z
  edge._34 = 1.0f;    // w = z
  edge._33 = 1.0f;    // clip z = a w + b, a = 1
  edge._43 = -0.01f;  // b
  const D3DXMATRIX matrices[4] = {edge, edge, edge, edge};
  const float positions[5] = {0.0f, 0.5f, 0.75f, 1.0f, 0.0f};
  const D3DXVECTOR4 white(1, 1, 1, 1), none(0, 0, 0, 0);
  const float down[3] = {0, -1, 0}, density[3] = {1, 0, 0}, specular[2] = {0, 0}, eye[3] = {0, 0, -5};
  const float halfPixel[2] = {0.5f / kPixels, 0.5f / kPixels};
  fx->SetMatrix("InvertViewProjection", &identity);
  fx->SetMatrix("invertProj", &identity);
  fx->SetMatrixArray("viewToLightProj", matrices, 4);
  fx->SetFloatArray("splitpositions", positions, 5);
  fx->SetInt("splitCount", 3);
  fx->SetInt("g_ShadowMapSize", static_cast<int>(kMap));
  fx->SetTexture("shadowMapDir", atlas.texture);
  fx->SetTexture("colorMap", colour.texture);
  fx->SetTexture("normalMap", normal.texture);
  fx->SetTexture("depthMap", depth.texture);
  fx->SetFloatArray("halfPixel", halfPixel, 2);
  fx->SetFloatArray("cameraPosition", eye, 3);
  fx->SetFloatArray("lightDirection", down, 3);
  fx->SetFloatArray("shadowDenisty", density, 3);
  fx->SetFloatArray("lightSpecularMulti", specular, 2);
  fx->SetVector("lightColor", &white);
  fx->SetVector("lightAmbientColor", &none);
  fx->SetFloat("lightIntensity", 1.0f);
  fx->SetBool("isSkyLight", FALSE);

  const float w = static_cast<float>(kPixels);
  const float quad[4][8] = {{-0.5f, -0.5f, 0, 1, 0, 0, 0, 0},
                            {w - 0.5f, -0.5f, 0, 1, 1, 0, 1, 0},
                            {-0.5f, w - 0.5f, 0, 1, 0, 1, 0, 1},
                            {w - 0.5f, w - 0.5f, 0, 1, 1, 1, 1, 1}};
  const struct {
    const char* technique;
    int split1;  // the light on split 1's edge: half the soft taps fall beyond it
  } cases[] = {{"Directionallight_Shadows", 0}, {"Directionallight_SoftShadows", 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.technique);
    IDirect3DSurface9* previous = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(0, &previous), D3D_OK);
    dev->SetRenderTarget(0, light.surface);
    dev->BeginScene();
    ASSERT_EQ(fx->SetTechnique(c.technique), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    fx->BeginPass(0);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    fx->EndPass();
    fx->End();
    dev->EndScene();
    dev->SetRenderTarget(0, previous);
    previous->Release();
    ReadBack lit(dev, light.surface);
    ASSERT_TRUE(lit.ok());
    for (UINT y = 0; y < kPixels; ++y) {
      for (UINT x = 0; x < kPixels; ++x) {
        const D3DCOLOR seen = lit.colour(x, y);
        const int expected = x < kPixels / 2 ? 255 : c.split1;
        EXPECT_NEAR(green(seen), expected, 1) << x << "," << y << std::hex << " " << seen;
      }
    }
  }
  fx->SetTexture("shadowMapDir", nullptr);
  fx->SetTexture("colorMap", nullptr);
  fx->SetTexture("normalMap", nullptr);
  fx->SetTexture("depthMap", nullptr);
}

// A lamp at the camera's eye throws its shadows behind what casts them, out
// of the camera's sight: no map is drawn for it and its light is the same
// as without a shadow.
TEST_F(DeferredOpenGLTest, ALampAtTheEyeDrawsNoShadowMapAndLooksTheSame) {
  switchOn();
  const D3DXVECTOR3 points[] = {kBeside, kUnderCrate, D3DXVECTOR3(-12, 0.5f, 8), D3DXVECTOR3(-9, 1.5f, 7)};
  std::vector<D3DCOLOR> plain;
  for (const wchar_t* shadow : {L"NONE", L"DYNAMIC"}) {
    SCOPED_TRACE(shadow);
    XMLNode node;
    ASSERT_TRUE(node.load(std::wstring(L"<LIGHT NAME=\"Lampe\" TYPE=\"SPOT\" POSITION=\"-10 6 -2\" "
                                       L"DIRECTION=\"0 -0.55 1\" RADIUS=\"25\" THETA=\"30\" SHADOW_TYPE=\"") +
                              shadow + L"\"/>",
                          1));
    DeferredLight* light = addLight(new DeferredLight(node));
    manager->render(*camera);
    EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 0u);
    EXPECT_GT(sum(lightAt(kBeside)), 60);
    for (std::size_t i = 0; i < std::size(points); ++i) {
      if (plain.size() < std::size(points)) {
        plain.push_back(lightAt(points[i]));
      } else {
        EXPECT_EQ(lightAt(points[i]), plain[i]) << i;
      }
    }
    // A step away from the eye it draws its map again.
    light->setPosition(D3DXVECTOR3(-10, 6, -1));
    manager->render(*camera);
    EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), std::wstring(shadow) == L"NONE" ? 0u : 1u);
    deferred->removeLight(light);
  }
}

// Without the HDR deferred bit the light buffer is 8 bits per channel and
// intensities are held to 1; with it the buffer is float and they pass.
TEST_F(DeferredOpenGLTest, IntensityIsHeldToOneUnlessTheLightBufferIsFloat) {
  switchOn();
  addLight(DeferredLight::createPointLight(L"Lamp", D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR3(-13, 1.5f, 8), 3.0f, 2.0f));
  manager->render(*camera);
  EXPECT_FLOAT_EQ(deferred->getLastIntensity(), 1.0f);
  deferred->setHDRMode(DeferredRenderer::HDR_DEFERRED);
  ASSERT_TRUE(deferred->buffersCreated());
  D3DSURFACE_DESC desc{};
  deferred->getLightTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
  manager->render(*camera);
  EXPECT_FLOAT_EQ(deferred->getLastIntensity(), 2.0f);
}

// A combination light draws each child by its kind; a sun asking for five
// splits gets three.
TEST_F(DeferredOpenGLTest, CombinationsDrawTheirChildrenAndSplitsAreAtMostThree) {
  switchOn();
  XMLNode node;
  ASSERT_TRUE(
      node.load(L"<LIGHT NAME=\"Paar\" TYPE=\"COMBINATION\">"
                L"<LIGHT TYPE=\"POINT\" POSITION=\"-13 1.5 8\" RADIUS=\"2\"/>"
                L"<LIGHT TYPE=\"SPOT\" POSITION=\"-7 4 8\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" THETA=\"20\" "
                L"SHADOW_TYPE=\"DYNAMIC\"/></LIGHT>",
                1));
  addLight(new DeferredLight(node));
  manager->render(*camera);
  EXPECT_GT(sum(lightAt(D3DXVECTOR3(-13, 0.5f, 8))), 60);
  EXPECT_GT(sum(lightAt(D3DXVECTOR3(-7, 0.5f, 8))), 60);
  EXPECT_EQ(lightAt(D3DXVECTOR3(-10, 0.5f, 8)), 0xff000000u);  // between the two
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 1u);

  XMLNode sunNode;
  ASSERT_TRUE(
      sunNode.load(L"<LIGHT NAME=\"Sonne\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"DYNAMIC\" "
                   L"PSSM_LEVELS=\"5\"/>",
                   1));
  DeferredLight* sun = addLight(new DeferredLight(sunNode));
  manager->render(*camera);
  EXPECT_EQ(sun->getPSSMLevels(), 3);
  EXPECT_EQ(deferred->getDirShadowCount(), 3u);
}

// A light that asks for a shadow the renderer cannot make (no shadow pass
// configured) draws unshadowed instead of dark.
TEST_F(DeferredOpenGLTest, WithoutAShadowPassTheLightDrawsUnshadowed) {
  switchOn();
  XMLNode none;
  ASSERT_TRUE(none.load(L"<DEFERRED_RENDERING SHADOWPASS_SPOT=\"Gibtsnicht\"/>", 1));
  deferred->load(none);
  ASSERT_EQ(deferred->getSpotShadowPass(), nullptr);
  XMLNode node;
  ASSERT_TRUE(
      node.load(L"<LIGHT NAME=\"S\" TYPE=\"SPOT\" POSITION=\"-10 3 8\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" "
                L"THETA=\"50\" SHADOW_TYPE=\"DYNAMIC\"/>",
                1));
  addLight(new DeferredLight(node));
  manager->render(*camera);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 0u);
  EXPECT_GT(sum(lightAt(kUnderCrate)), 60);
  EXPECT_GT(sum(lightAt(kBeside)), 60);
}

// The light sphere is drawn from inside as well as from outside: a point
// light around the camera lights what lies within its radius.
TEST_F(DeferredOpenGLTest, PointLightAroundTheCameraLightsFromInsideItsSphere) {
  switchOn();
  addLight(DeferredLight::createPointLight(L"Um", D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR3(-10, 6, -2), 16.0f, 1.0f));
  manager->render(*camera);
  EXPECT_GT(sum(lightAt(kBeside)), 6) << std::hex << lightAt(kBeside);
  EXPECT_GT(sum(lightAt(D3DXVECTOR3(-14, 0.5f, 4))), 6);
  EXPECT_EQ(lightAt(D3DXVECTOR3(-10, 0.5f, 20)), 0xff000000u);  // 24 away: beyond
}

}  // namespace

namespace {

// The light post effects blur the light buffer: across the hard edge of a
// shadow the dark side takes light from the lit side and the lit side gives
// some away, while the light in all stays about the same. They run only
// while the blur switch is on or the soft-shadow condition is off.
TEST_F(DeferredOpenGLTest, LightPostEffectsBlurTheLightBuffer) {
  XMLNode node;
  ASSERT_TRUE(
      node.load(L"<DEFERRED_RENDERING><LIGHT_POSTEFFECTS ENABLE=\"0\" ENABLE_ONLY_WITH_SOFT_SHADOWS=\"1\">"
                L"<POSTEFFECT NAME=\"LightBlur\" EFFECT=\"PostBlur\"><FLOAT_PARAM_1 VALUE=\"1\"/></POSTEFFECT>"
                L"</LIGHT_POSTEFFECTS></DEFERRED_RENDERING>",
                1));
  deferred->load(node);
  ASSERT_EQ(deferred->getLightPostEffectRenderer()->getChain().size(), 1u);
  switchOn();
  XMLNode spot;
  ASSERT_TRUE(
      spot.load(L"<LIGHT NAME=\"S\" TYPE=\"SPOT\" POSITION=\"-10 3 8\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" "
                L"THETA=\"50\" SHADOW_TYPE=\"DYNAMIC\" CAN_USE_SOFTSHADOWS=\"0\"/>",
                1));
  addLight(new DeferredLight(spot));

  auto rowOf = [&]() {
    ReadBack light(device->getDevice(), deferred->getLightTexture());
    EXPECT_TRUE(light.ok());
    std::vector<int> row;
    const UINT y = static_cast<UINT>(pixelOf(kUnderCrate).y);
    for (UINT x = 0; x < static_cast<UINT>(W); ++x) row.push_back(light.ok() ? sum(light.colour(x, y)) : 0);
    return row;
  };
  manager->render(*camera);
  EXPECT_FALSE(deferred->lightPostEffectsRan());  // only with soft shadows, and the blur is off
  const std::vector<int> sharp = rowOf();
  // The shadow's right edge on the row through the crate's shadow: the first
  // lit pixel after the dark one under the crate.
  UINT edge = static_cast<UINT>(pixelOf(kUnderCrate).x);
  ASSERT_EQ(sharp[edge], 0);
  while (edge + 1 < sharp.size() && sharp[edge] < 60) ++edge;
  ASSERT_LT(edge + 4, sharp.size());
  ASSERT_EQ(sharp[edge - 1], 0);

  deferred->setBlurLights(true);
  manager->render(*camera);
  EXPECT_TRUE(deferred->lightPostEffectsRan());
  const std::vector<int> blurred = rowOf();
  EXPECT_GT(blurred[edge - 1], 10) << "the dark side of the edge takes light";
  EXPECT_LT(blurred[edge], sharp[edge]) << "the lit side gives some away";
  long sharpSum = 0, blurredSum = 0;
  for (std::size_t x = 0; x < sharp.size(); ++x) sharpSum += sharp[x], blurredSum += blurred[x];
  EXPECT_NEAR(static_cast<double>(blurredSum), static_cast<double>(sharpSum), 0.1 * static_cast<double>(sharpSum));
  manager->render(*camera);
  // The next frame is lit as the first: the chain's quad leaves the light
  // volumes' vertex layout as it found it.
  EXPECT_EQ(rowOf(), blurred);

  // Without the soft-shadow condition the blur runs with the switch off.
  deferred->setBlurLights(false);
  XMLNode always;
  ASSERT_TRUE(always.load(
      L"<DEFERRED_RENDERING><LIGHT_POSTEFFECTS ENABLE_ONLY_WITH_SOFT_SHADOWS=\"0\"/></DEFERRED_RENDERING>", 1));
  deferred->load(always);
  manager->render(*camera);
  EXPECT_TRUE(deferred->lightPostEffectsRan());
  EXPECT_GT(rowOf()[edge - 1], 10);
}

}  // namespace
