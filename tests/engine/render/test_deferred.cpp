// The deferred lights and the deferred renderer's switching, targets, light
// lists and console commands, on the null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/render/DeferredLightHost.h"
#include "engine/render/DeferredRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using rendertest::TestDevice;

using testsupport::parse;

class DeferredTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.start(320, 240));
    g_deferredRendering = false;
    DeferredLight::setShadowQuality(HIGH);
  }
  void TearDown() override {
    g_deferredRendering = false;
    DeferredLight::setShadowQuality(HIGH);
    RenderPass::setTickSource(nullptr);
  }
  // A light from a "LIGHT" node (one reference to the caller).
  DeferredLight* light(const std::wstring& attributes) {
    return new DeferredLight(parse(L"<LIGHT " + attributes + L"/>"));
  }
  // A render-target surface of the device, as the renderer's shadow targets.
  IDirect3DSurface9* target(UINT size) { return target(size, size); }
  IDirect3DSurface9* target(UINT width, UINT height) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device.getDevice()->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT,
                                                &texture, nullptr),
              D3D_OK);
    texture->GetSurfaceLevel(0, &surface);
    texture->Release();
    return surface;
  }

  TestDevice device{false};
};

// ------------------------------------------------------------ lights

TEST_F(DeferredTest, LightNodesGiveTheirFieldsAndKeepDefaultsForWhatIsMissing) {
  DeferredLight* plain = light(L"NAME=\"Sonne\"");
  EXPECT_EQ(plain->getName(), L"Sonne");
  EXPECT_EQ(plain->getType(), DeferredLight::DIR);
  EXPECT_EQ(plain->getDirection(), D3DXVECTOR3(0, 1, 0));
  EXPECT_EQ(plain->getRadius(), 1.0f);
  EXPECT_EQ(plain->getTheta(), 45.0f);
  EXPECT_EQ(plain->getColor(), D3DXVECTOR4(1, 1, 1, 1));
  EXPECT_EQ(plain->getPSSMLevels(), 1);
  EXPECT_FLOAT_EQ(plain->getPSSMLambda(), 0.85f);
  for (int level = 0; level < 4; ++level) EXPECT_EQ(plain->getShadowTypeAt(level), DeferredLight::SHADOW_NONE);
  EXPECT_EQ(plain->getShadowMapSize(), 512);  // HIGH
  plain->release();

  DeferredLight* spot = light(
      L"NAME=\"S\" TYPE=\"SPOT\" POSITION=\"1 2 3\" DIRECTION=\"0 -1\" COLOR=\"80ff0000\" "
      L"AMIBENT_COLOR=\"kaputt\" RADIUS=\"7.5\" THETA=\"30\" INTENSITY=\"2\" SKYLIGHT=\"1\" "
      L"SPECULAR_MULTIPLIER=\"3\" SHADOW_DENSITY=\"0.5\" CAN_USE_SOFTSHADOWS=\"0\" PSSM_LEVELS=\"x\"");
  EXPECT_EQ(spot->getType(), DeferredLight::SPOT);
  EXPECT_EQ(spot->getPosition(), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(spot->getDirection(), D3DXVECTOR3(0, -1, 0));  // the third value kept
  EXPECT_NEAR(spot->getColor().x, 1.0f, 1e-6f);
  EXPECT_EQ(spot->getColor().y, 0.0f);
  EXPECT_NEAR(spot->getColor().w, 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(spot->getAmbientColor(), D3DXVECTOR4(0, 0, 0, 0));  // unreadable: black, alpha 0
  EXPECT_EQ(spot->getRadius(), 7.5f);
  EXPECT_EQ(spot->getTheta(), 30.0f);
  EXPECT_EQ(spot->getIntensity(), 2.0f);
  EXPECT_TRUE(spot->isSkyLight());
  EXPECT_EQ(spot->getSpecularMultiplier(), D3DXVECTOR2(3, 3));
  EXPECT_EQ(spot->getShadowDensity(), D3DXVECTOR3(0.5f, 0, 0));
  EXPECT_FALSE(spot->canUseSoftShadows());
  EXPECT_EQ(spot->getPSSMLevels(), 0);  // does not parse: 0
  spot->release();

  DeferredLight* odd = light(L"TYPE=\"point\"");  // exact comparison: DIR
  EXPECT_EQ(odd->getType(), DeferredLight::DIR);
  odd->release();
}

TEST_F(DeferredTest, ShadowTypesAndSizesPerQualityLevel) {
  const struct {
    const wchar_t* types;
    const wchar_t* sizes;
    int expected[4];
    int expectedSizes[4];
  } cases[] = {
      {L"NONE STATIC TIMED DYNAMIC", L"", {0, 1, 2, 3}, {0, 128, 256, 512}},
      {L"TIMED", L"64", {2, 2, 2, 2}, {64, 64, 64, 64}},
      {L"TIMED STATIC", L"1 2 3", {0, 0, 0, 0}, {0, 128, 256, 512}},  // two or three values: unchanged
      {L"dynamic", L"8 16 32 64", {0, 0, 0, 0}, {8, 16, 32, 64}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.types);
    DeferredLight* l = light(std::wstring(L"SHADOW_TYPE=\"") + c.types + L"\"" +
                             (*c.sizes != 0 ? std::wstring(L" SHADOWMAPSIZE=\"") + c.sizes + L"\"" : L""));
    for (int level = 0; level < 4; ++level) {
      DeferredLight::setShadowQuality(static_cast<MyQuality>(level));
      EXPECT_EQ(l->getShadowType(), c.expected[level]) << level;
      EXPECT_EQ(l->getShadowMapSize(), c.expectedSizes[level]) << level;
    }
    l->release();
  }
}

TEST_F(DeferredTest, DistanceLowersTheShadowLevelAndFadesTheIntensity) {
  DeferredLight* l = light(
      L"TYPE=\"POINT\" SHADOW_TYPE=\"NONE STATIC TIMED DYNAMIC\" SHADOW_DEGRADE=\"1 10 20 30\" "
      L"INTENSITY_FADING=\"1 10 20\" INTENSITY=\"2\"");
  ASSERT_TRUE(l->usesDistance());
  const struct {
    float distance;
    int level;
    float intensity;
  } cases[] = {{5, HIGH, 2.0f},    {10, HIGH, 2.0f}, {15, MEDIUM, 1.0f},
               {20, MEDIUM, 0.0f}, {25, LOW, 0.0f},  {35, NONE, 0.0f}};
  for (const auto& c : cases) {
    l->updateDistance(D3DXVECTOR3(c.distance, 0, 0));
    EXPECT_EQ(l->getShadowLevel(), c.level) << c.distance;
    EXPECT_EQ(l->getShadowType(), c.level) << c.distance;  // the type of that level
    EXPECT_FLOAT_EQ(l->getFadedIntensity(), c.intensity) << c.distance;
  }
  l->release();
  DeferredLight* near = light(L"INTENSITY=\"3\"");
  EXPECT_FALSE(near->usesDistance());
  near->updateDistance(D3DXVECTOR3(1000, 0, 0));
  EXPECT_EQ(near->getCameraDistance(), 0.0f);
  EXPECT_EQ(near->getFadedIntensity(), 3.0f);
  near->release();
}

DWORD g_deferredNow = 0;
DWORD now() { return g_deferredNow; }

// Copies of the shadow maps: made by the store operations, kept while the
// light is clean, dropped by a quality change, a device loss and moving; a
// TIMED light is due again after 200 ms.
TEST_F(DeferredTest, ShadowCopiesLiveUntilTheLightIsDirty) {
  RenderPass::setTickSource(&now);
  g_deferredNow = 1000;
  DeferredRenderer renderer(nullptr, &device);  // lights made now follow its device
  DeferredLight* spot = light(L"TYPE=\"SPOT\" SHADOW_TYPE=\"TIMED\"");
  IDirect3DSurface9* map = target(512);
  EXPECT_TRUE(spot->needsShadowUpdate());
  ASSERT_TRUE(spot->storeSpotShadow(map));
  ASSERT_NE(spot->getSpotShadowCopy(), nullptr);
  EXPECT_FALSE(spot->needsShadowUpdate());
  g_deferredNow += 200;
  EXPECT_EQ(spot->getShadowType(), DeferredLight::TIMED);
  EXPECT_FALSE(spot->needsShadowUpdate());  // 200 ms: not yet
  g_deferredNow += 1;
  spot->getShadowType();
  EXPECT_TRUE(spot->needsShadowUpdate());

  ASSERT_TRUE(spot->storeSpotShadow(map));
  DeferredLight::setShadowQuality(HIGH);  // the same level: nothing happens
  EXPECT_NE(spot->getSpotShadowCopy(), nullptr);
  DeferredLight::setShadowQuality(MEDIUM);
  EXPECT_EQ(spot->getSpotShadowCopy(), nullptr);
  EXPECT_TRUE(spot->isDirty());

  // MEDIUM gives 256 texels: the copy follows the light's size.
  ASSERT_TRUE(spot->storeSpotShadow(map));
  D3DSURFACE_DESC desc{};
  spot->getSpotShadowCopy()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 256u);
  device.emitDeviceLost();
  EXPECT_EQ(spot->getSpotShadowCopy(), nullptr);
  device.emitDeviceReset();

  ASSERT_TRUE(spot->storeSpotShadow(map));
  spot->setDirection(D3DXVECTOR3(0, -1, 0));
  EXPECT_TRUE(spot->needsShadowUpdate());
  map->Release();
  spot->release();
}

// The split maps are kept as one copy of their atlas, whatever its shape.
TEST_F(DeferredTest, SplitCopiesKeepTheirMatricesAndPositions) {
  DeferredLight* sun = light(L"TYPE=\"DIR\" SHADOW_TYPE=\"STATIC\" PSSM_LEVELS=\"2\"");
  IDirect3DSurface9* atlas = target(2 * 512, 512);
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 2, 3, 4);
  ASSERT_TRUE(sun->storeDirShadows(atlas, {m, m}, {1.0f, 5.0f, 20.0f}));
  ASSERT_NE(sun->getDirShadowCopy(), nullptr);
  D3DSURFACE_DESC desc{};
  sun->getDirShadowCopy()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 1024u);
  EXPECT_EQ(desc.Height, 512u);
  EXPECT_EQ(desc.Format, D3DFMT_R32F);
  EXPECT_EQ(sun->getStoredSplitPositions(), std::vector<float>({1.0f, 5.0f, 20.0f}));
  ASSERT_EQ(sun->getStoredSplitMatrices().size(), 2u);
  EXPECT_EQ(sun->getStoredSplitMatrices()[1], m);
  EXPECT_FALSE(sun->needsShadowUpdate());
  sun->releaseShadowCopies();
  EXPECT_EQ(sun->getDirShadowCopy(), nullptr);
  EXPECT_TRUE(sun->needsShadowUpdate());
  // No atlas: no copy, and the light stays due.
  EXPECT_FALSE(sun->storeDirShadows(nullptr, {m, m}, {1.0f, 5.0f, 20.0f}));
  EXPECT_EQ(sun->getDirShadowCopy(), nullptr);
  EXPECT_TRUE(sun->needsShadowUpdate());
  atlas->Release();
  sun->release();
}

TEST_F(DeferredTest, CombinationsCopyTheirChildrenAndAttachThemToo) {
  DeferredLight* lamp = light(
      L"NAME=\"Lampe\" TYPE=\"COMBINATION\"><LIGHT NAME=\"Kegel\" TYPE=\"SPOT\" RADIUS=\"4\"/>"
      L"<LIGHT NAME=\"Glanz\" TYPE=\"POINT\" POSITION=\"0 1 0\"/></LIGHT");
  ASSERT_EQ(lamp->getChildCount(), 2u);
  DeferredLight* copy = lamp->clone();
  EXPECT_EQ(copy->getName(), L"Lampe");
  ASSERT_EQ(copy->getChildCount(), 2u);
  EXPECT_NE(copy->getChild(0), lamp->getChild(0));  // deep
  EXPECT_EQ(copy->getChild(0)->getRadius(), 4.0f);
  EXPECT_EQ(copy->getChild(1)->getType(), DeferredLight::POINT);

  auto* point = new AttachPoint(L"Halter");
  D3DXMATRIX parent;
  D3DXMatrixTranslation(&parent, 10, 0, 0);
  point->setParentMatrix(parent);
  copy->setAttachPoint(point);
  EXPECT_EQ(copy->getChild(1)->getAttachPoint(), point);
  EXPECT_EQ(copy->getChild(1)->getWorldPosition(), D3DXVECTOR3(10, 0, 0));  // the point's, not its own
  EXPECT_EQ(lamp->getChild(1)->getAttachPoint(), nullptr);
  point->release();  // gone: the lights forget it
  EXPECT_EQ(copy->getAttachPoint(), nullptr);
  EXPECT_EQ(copy->getChild(1)->getWorldPosition(), D3DXVECTOR3(0, 1, 0));
  copy->release();
  lamp->release();

  // Combinations inside combinations end at the nesting limit.
  std::wstring deep = L"NAME=\"0\" TYPE=\"COMBINATION\">";
  for (int i = 1; i < 40; ++i) deep += L"<LIGHT NAME=\"" + std::to_wstring(i) + L"\" TYPE=\"COMBINATION\">";
  for (int i = 1; i < 40; ++i) deep += L"</LIGHT>";
  DeferredLight* nested = light(deep + L"</LIGHT");
  int levels = 0;
  for (DeferredLight* l = nested; l->getChildCount() > 0; l = l->getChild(0)) ++levels;
  EXPECT_EQ(levels, DeferredLight::kMaxNesting);
  nested->release();
}

// ------------------------------------------------------------ renderer

TEST_F(DeferredTest, SwitchingOnNeedsTheGlobalSwitchAndSignalsOnlyChanges) {
  DeferredRenderer renderer(nullptr, &device);
  std::vector<bool> signalled;
  struct Listener : sigslot::has_slots<> {
    std::vector<bool>* out;
    void on(const bool& v) { out->push_back(v); }
  } listener;
  listener.out = &signalled;
  renderer.deferredChangedSignal.connect(&listener, &Listener::on);
  IDirect3DDevice9* dev = device.getDevice();
  const UINT before = d3d9::liveDefaultPoolResources(dev);

  EXPECT_FALSE(renderer.setEnabled(true));  // the global switch is off
  EXPECT_FALSE(renderer.buffersCreated());
  EXPECT_TRUE(signalled.empty());

  g_deferredRendering = true;
  EXPECT_TRUE(renderer.setEnabled(true));
  EXPECT_TRUE(renderer.setEnabled(true));
  EXPECT_EQ(signalled, std::vector<bool>({true}));
  EXPECT_TRUE(renderer.hasMRT());
  IDirect3DTexture9 *colour = nullptr, *normal = nullptr, *depth = nullptr, *misc = nullptr;
  ASSERT_TRUE(renderer.getGBuffer(colour, normal, depth, misc));
  const struct {
    IDirect3DTexture9* texture;
    D3DFORMAT format;
  } targets[] = {{colour, D3DFMT_A8R8G8B8},
                 {normal, D3DFMT_A8R8G8B8},
                 {depth, D3DFMT_R32F},
                 {misc, D3DFMT_A8R8G8B8},
                 {renderer.getLightTexture(), D3DFMT_A8R8G8B8}};
  for (const auto& t : targets) {
    D3DSURFACE_DESC desc{};
    t.texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, t.format);
    EXPECT_EQ(desc.Width, device.getScreenWidth());
    EXPECT_EQ(desc.Height, device.getScreenHeight());
  }
  IDirect3DTexture9* result = nullptr;
  IDirect3DSurface9* resultSurface = nullptr;
  EXPECT_TRUE(renderer.getResult(result, resultSurface));
  EXPECT_GT(d3d9::liveDefaultPoolResources(dev), before);

  EXPECT_FALSE(renderer.setEnabled(false));
  EXPECT_EQ(signalled, std::vector<bool>({true, false}));
  EXPECT_FALSE(renderer.getResult(result, resultSurface));
  EXPECT_FALSE(renderer.getGBuffer(colour, normal, depth, misc));
  EXPECT_EQ(d3d9::liveDefaultPoolResources(dev), before);
}

TEST_F(DeferredTest, DeviceLossDropsTheTargetsAndTheResetBuildsThemAgain) {
  g_deferredRendering = true;
  DeferredRenderer renderer(nullptr, &device);
  ASSERT_TRUE(renderer.setEnabled(true));
  device.emitDeviceLost();
  EXPECT_TRUE(renderer.isEnabled());
  EXPECT_FALSE(renderer.buffersCreated());
  EXPECT_EQ(renderer.getLightTexture(), nullptr);
  device.emitDeviceLost();  // a second loss in a row is calm
  device.emitDeviceReset();
  EXPECT_TRUE(renderer.isEnabled());
  EXPECT_TRUE(renderer.buffersCreated());
  EXPECT_NE(renderer.getLightTexture(), nullptr);

  // A reset through the device object itself (lost, reset) ends the same.
  ASSERT_NE(device.setPresenterParams(nullptr, false), nullptr);
  EXPECT_TRUE(renderer.buffersCreated());
  // Off while lost: nothing to rebuild after the reset.
  device.emitDeviceLost();
  EXPECT_FALSE(renderer.setEnabled(false));
  device.emitDeviceReset();
  EXPECT_FALSE(renderer.buffersCreated());
}

TEST_F(DeferredTest, TheHDRBitChangesTheLightBufferFormat) {
  DeferredRenderer renderer(nullptr, &device);
  renderer.setHDRMode(DeferredRenderer::HDR_DEFERRED | 1);  // without buffers: only stored
  EXPECT_EQ(renderer.getHDRMode(), 3u);
  EXPECT_FALSE(renderer.buffersCreated());
  g_deferredRendering = true;
  ASSERT_TRUE(renderer.setEnabled(true));
  auto format = [&](IDirect3DTexture9* t) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    return desc.Format;
  };
  IDirect3DTexture9* result = nullptr;
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(format(renderer.getLightTexture()), D3DFMT_A16B16G16R16F);
  ASSERT_TRUE(renderer.getResult(result, surface));
  EXPECT_EQ(format(result), D3DFMT_A16B16G16R16F);
  renderer.setHDRMode(1);
  EXPECT_TRUE(renderer.isEnabled());
  EXPECT_EQ(format(renderer.getLightTexture()), D3DFMT_A8R8G8B8);
  ASSERT_TRUE(renderer.getResult(result, surface));
  EXPECT_EQ(format(result), D3DFMT_A8R8G8B8);
}

// Lights on scene objects are copies of the renderer's templates that
// follow the object's light attach point and enter the active lights once.
TEST_F(DeferredTest, ObjectLightsAreTemplateCopiesOnTheirAttachPoints) {
  DeferredRenderer renderer(nullptr, &device);
  DeferredLight* lamp = light(L"NAME=\"Laterne\" TYPE=\"POINT\" RADIUS=\"3\"");
  ASSERT_TRUE(renderer.addLightTemplate(lamp, false));
  lamp->release();
  DeferredLightHost host(&renderer);
  BaseObjekt::setAttachedLightHost(&host);
  {
    ObjektManager objects;
    XMLNode node;
    ASSERT_TRUE(
        node.load(L"<OBJEKT NAME=\"Pfosten\" TYPE=\"MESH\"><BASE_DATA><POSITION X=\"4\" Y=\"0\" Z=\"0\"/>"
                  L"<LIGHT_PARAMS AUTO_SWITCH_LIGHTS=\"0\"><LIGHT_ATTACH NAME=\"Oben\" LIGHT_NAME=\"Laterne\">"
                  L"<POSITION X=\"0\" Y=\"3\" Z=\"0\"/></LIGHT_ATTACH></LIGHT_PARAMS></BASE_DATA></OBJEKT>",
                  1));
    BaseObjekt* post = new MeshObjekt(node, &objects);
    post->switchLightsOn();
    post->switchLightsOn();
    ASSERT_EQ(renderer.getLights().size(), 1u) << "registered once";
    DeferredLight* copy = renderer.getLights()[0];
    EXPECT_NE(copy, renderer.getLightTemplate(L"Laterne"));
    EXPECT_EQ(copy->getName(), L"Laterne");
    const D3DXVECTOR3 at = copy->getWorldPosition();
    EXPECT_FLOAT_EQ(at.x, 4.0f);
    EXPECT_FLOAT_EQ(at.y, 3.0f);
    post->setPosition(D3DXVECTOR3(-2, 0, 0));
    EXPECT_FLOAT_EQ(copy->getWorldPosition().x, -2.0f) << "the light follows the object";
    post->switchLightsOff();
    EXPECT_TRUE(renderer.getLights().empty());
    post->switchLightsOn();
    EXPECT_EQ(renderer.getLights().size(), 1u);
    post->release();
    EXPECT_TRUE(renderer.getLights().empty()) << "a destroyed object takes its light along";
  }
  BaseObjekt::setAttachedLightHost(nullptr);
}

TEST_F(DeferredTest, LightListsAndTemplates) {
  DeferredRenderer renderer(nullptr, &device);
  DeferredLight* a = light(L"NAME=\"A\" TYPE=\"POINT\"");
  DeferredLight* twin = light(L"NAME=\"A\" TYPE=\"SPOT\"");
  EXPECT_TRUE(renderer.addLight(a));
  EXPECT_FALSE(renderer.addLight(a));  // the same object
  EXPECT_FALSE(renderer.addLight(nullptr));
  EXPECT_TRUE(renderer.addLight(twin));  // the same name: both kept
  EXPECT_EQ(renderer.getLights().size(), 2u);
  EXPECT_EQ(renderer.getLight(L"A"), a);
  EXPECT_EQ(renderer.getLight(L"a"), nullptr);
  EXPECT_TRUE(renderer.removeLight(a));
  EXPECT_FALSE(renderer.removeLight(a));
  EXPECT_EQ(renderer.getLight(L"A"), twin);

  DeferredLight* t1 = light(L"NAME=\"Vorlage\" RADIUS=\"1\"");
  DeferredLight* t2 = light(L"NAME=\"Vorlage\" RADIUS=\"2\"");
  EXPECT_TRUE(renderer.addLightTemplate(t1, false));
  EXPECT_FALSE(renderer.addLightTemplate(t2, false));  // the name is taken
  EXPECT_EQ(renderer.getLightTemplate(L"Vorlage"), t1);
  EXPECT_TRUE(renderer.addLightTemplate(t2, true));
  EXPECT_EQ(renderer.getLightTemplate(L"Vorlage"), t2);
  EXPECT_EQ(renderer.getLightTemplates().size(), 1u);
  EXPECT_TRUE(renderer.addLightTemplate(t2, true));  // itself again: still one
  EXPECT_EQ(renderer.getLightTemplates().size(), 1u);
  t2->addRef();
  EXPECT_EQ(t2->getRefCount(), 3);  // ours, the list's, the one just taken
  t2->release();

  renderer.clearLights();
  EXPECT_TRUE(renderer.getLights().empty());
  EXPECT_TRUE(renderer.getLightTemplates().empty());
  EXPECT_EQ(a->getRefCount(), 1);
  for (DeferredLight* l : {a, twin, t1, t2}) l->release();
}

// The "DEFERRED_RENDERING" node: effects, mesh, passes (only of the right
// kind), lights replacing those of the same name, templates and switches.
TEST_F(DeferredTest, LoadTakesPassesOfTheRightKindAndReplacesLightsByName) {
  RenderManager manager(&device);
  g_deferredRendering = true;
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"G\" TECHNIQUE=\"T_DEFERRED_3RT\"/><RENDERPASS NAME=\"Plain\"/>"
            L"<RENDERPASS NAME=\"Cube\" TYPE=\"CUBE_MAP\"/><RENDERPASS NAME=\"Split\" TYPE=\"SHADOW_MAP\"/>"
            L"<DEFERRED_RENDERING CLEAR_EFFECT=\"Gibtsnicht\" KUGEL_MESH=\"Gibtsnicht\" GBUFFER_PASS=\"G\" "
            L"SHADOWPASS_SPOT=\"Plain\" SHADOWPASS_DIRECTION=\"Plain\" SHADOWPASS_POINT=\"Cube\" ENABLE=\"1\">"
            L"<ACTIVE_LIGHTS><LIGHT NAME=\"sunlight\" TYPE=\"DIR\"/><LIGHT NAME=\"CameraLight\" TYPE=\"SPOT\"/>"
            L"</ACTIVE_LIGHTS><VORLAGE_LIGHTS><LIGHT NAME=\"Scheinwerfer\" TYPE=\"SPOT\"/></VORLAGE_LIGHTS>"
            L"<LIGHT_POSTEFFECTS ENABLE=\"1\" ENABLE_ONLY_WITH_SOFT_SHADOWS=\"0\">"
            L"<POSTEFFECT NAME=\"LightBlur\" EFFECT=\"PostBlur\"/>"
            L"<POSTEFFECT NAME=\"LightGroup\" TYPE=\"COMBINATION\"><POSTEFFECT NAME=\"Inner\"/></POSTEFFECT>"
            L"</LIGHT_POSTEFFECTS></DEFERRED_RENDERING></C>"));
  DeferredRenderer* renderer = manager.getDeferredRenderer();
  EXPECT_EQ(renderer->getEffect(DeferredRenderer::FX_CLEAR), nullptr);
  EXPECT_EQ(renderer->getLightVolume(), nullptr);
  EXPECT_EQ(renderer->getGBufferPass(), manager.getRenderPass(L"G"));
  EXPECT_EQ(renderer->getSpotShadowPass(), manager.getRenderPass(L"Plain"));
  EXPECT_EQ(renderer->getDirShadowPass(), nullptr);  // a plain pass is no split pass
  EXPECT_EQ(renderer->getPointShadowPass(), manager.getRenderPass(L"Cube"));
  EXPECT_EQ(manager.getRenderPass(L"G")->getRefCount(), 1);  // activated by the renderer
  EXPECT_TRUE(renderer->isEnabled());
  EXPECT_TRUE(manager.getForwardRenderer()->isDeferredListInUse());
  EXPECT_TRUE(renderer->getBlurLights());
  EXPECT_FALSE(renderer->getOnlyWithSoftShadows());
  ASSERT_EQ(renderer->getLights().size(), 2u);
  DeferredLight* sun = renderer->getLight(L"sunlight");
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->getRefCount(), 1);  // the list holds the only reference
  EXPECT_NE(renderer->getLightTemplate(L"Scheinwerfer"), nullptr);
  // The light post effects form the chain of the renderer's own post-effect
  // renderer (which holds their only reference), in deferred mode; they are
  // no post effects of the frame.
  PostEffectRenderer* lightPost = renderer->getLightPostEffectRenderer();
  ASSERT_EQ(lightPost->getChain().size(), 2u);
  EXPECT_EQ(lightPost->getChain()[0]->getName(), L"LightBlur");
  EXPECT_EQ(lightPost->getChain()[0]->getRefCount(), 1);
  EXPECT_NE(lightPost->getChain()[1]->findPostEffect(L"Inner"), nullptr);
  EXPECT_TRUE(lightPost->getChain()[0]->isDeferred());
  EXPECT_TRUE(lightPost->isDeferred());
  EXPECT_EQ(manager.getPostEffect(L"LightBlur"), nullptr);

  // A second file: the passes stay, "sunlight" is replaced.
  manager.load(
      parse(L"<C><DEFERRED_RENDERING SHADOWPASS_DIRECTION=\"Split\"><ACTIVE_LIGHTS>"
            L"<LIGHT NAME=\"sunlight\" TYPE=\"DIR\" INTENSITY=\"0.5\"/></ACTIVE_LIGHTS></DEFERRED_RENDERING></C>"));
  EXPECT_EQ(renderer->getGBufferPass(), manager.getRenderPass(L"G"));
  EXPECT_NE(renderer->getDirShadowPass(), nullptr);
  ASSERT_EQ(renderer->getLights().size(), 2u);
  EXPECT_EQ(renderer->getLight(L"sunlight")->getIntensity(), 0.5f);
  EXPECT_EQ(renderer->getLights().back(), renderer->getLight(L"sunlight"));

  manager.unload();
  EXPECT_TRUE(renderer->getLights().empty());
  EXPECT_TRUE(renderer->getLightTemplates().empty());
  EXPECT_TRUE(lightPost->getChain().empty());
  EXPECT_TRUE(renderer->isEnabled());  // unloading keeps the switch
}

TEST_F(DeferredTest, ConsoleCommandsSwitchAndManageLights) {
  RenderManager manager(&device);
  DeferredRenderer* renderer = manager.getDeferredRenderer();
  auto console = [](const std::wstring& line) {
    TypedConsoleCommand typed(line);
    ConsoleCommandHub::getInstance().execute(typed);
    return typed.getReply();
  };
  EXPECT_EQ(console(L"rp_def 1"), L"gesetzt");
  EXPECT_TRUE(g_deferredRendering);
  EXPECT_TRUE(renderer->isEnabled());
  EXPECT_EQ(console(L"RP_DEF_BlurLights 1"), L"gesetzt");
  EXPECT_TRUE(renderer->getBlurLights());

  EXPECT_EQ(console(L"RP_DEF_addPointLight L1 ffff0000 0 5 0 10 1"), L"erstellt");
  DeferredLight* l1 = renderer->getLight(L"L1");
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->getType(), DeferredLight::POINT);
  EXPECT_EQ(l1->getColor(), D3DXVECTOR4(1, 0, 0, 1));
  EXPECT_EQ(l1->getPosition(), D3DXVECTOR3(0, 5, 0));
  EXPECT_EQ(l1->getRadius(), 10.0f);
  EXPECT_EQ(l1->getRefCount(), 1);
  EXPECT_EQ(console(L"RP_DEF_addPointLight L1 ff00ff00 1 1 1 1 1"), L"es gibt bereits ein Licht mit diesen Namen!");
  EXPECT_EQ(renderer->getLights().size(), 1u);
  EXPECT_EQ(renderer->getLight(L"L1")->getColor(), D3DXVECTOR4(1, 0, 0, 1));

  EXPECT_EQ(console(L"RP_DEF_addSpotLight S ffffffff 0 5 0 0 -1 0 20 30 0.5"), L"erstellt");
  DeferredLight* s = renderer->getLight(L"S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getDirection(), D3DXVECTOR3(0, -1, 0));
  EXPECT_EQ(s->getTheta(), 30.0f);
  EXPECT_EQ(s->getIntensity(), 0.5f);
  EXPECT_EQ(console(L"RP_DEF_addDirectionalLight D ffffffff 0 -1 0 0.7"), L"erstellt");
  EXPECT_EQ(renderer->getLight(L"D")->getType(), DeferredLight::DIR);
  EXPECT_EQ(console(L"RP_DEF_addSpotLight S2 ffffffff 0 5 0"),
            L"RP_DEF_addSpotLight Name color_hex x y z dx dy dz radius theta i; fügt ein Spotlicht hinzu");

  EXPECT_EQ(console(L"RP_DEF_removeLight L1"), L"gelöscht!");
  EXPECT_EQ(renderer->getLight(L"L1"), nullptr);
  EXPECT_EQ(console(L"RP_DEF_removeLight L1"), L"es gibt kein Licht mit diesen Namen!");

  EXPECT_EQ(console(L"RP_DEF 0"), L"gesetzt");
  EXPECT_FALSE(g_deferredRendering);
  EXPECT_FALSE(renderer->isEnabled());
  EXPECT_FALSE(manager.getForwardRenderer()->isDeferredListInUse());
}

TEST_F(DeferredTest, SavingWritesTheFiveBuffersIntoANewDirectoryOnly) {
  g_deferredRendering = true;
  RenderManager manager(&device);
  ASSERT_TRUE(manager.setDeferredRendering(true));
  testsupport::TempDir dir;
  const std::filesystem::path fresh = dir.path() / "puffer";
  TypedConsoleCommand typed(L"RP_DEF_SaveAll " + fresh.wstring());
  ConsoleCommandHub::getInstance().execute(typed);
  EXPECT_EQ(typed.getReply(), L"gespeichert!");
  for (const char* name :
       {"m_light_tex.dds", "m_color_tex.png", "m_normal_tex.png", "m_depth_tex.dds", "m_misc_tex.dds"}) {
    EXPECT_TRUE(std::filesystem::exists(fresh / name)) << name;
  }
  // The directory exists now: nothing is written into it again.
  std::filesystem::remove(fresh / "m_light_tex.dds");
  manager.getDeferredRenderer()->saveBuffers(fresh.wstring());
  EXPECT_FALSE(std::filesystem::exists(fresh / "m_light_tex.dds"));
}

// The demo scene's render configurations, loaded one after the other as a
// scene does: the deferred one adds its passes, the lights the game drives
// by name ("sunlight", "CameraLight") and the templates of the scene
// objects' lights.
TEST_F(DeferredTest, DemoConfigurationDeclaresTheDeferredPassesAndLights) {
  g_deferredRendering = true;  // as the game's settings would have it
  RenderManager manager(&device);
  {
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    for (const wchar_t* file : {L"data\\scene\\demo_render.cfg", L"data\\scene\\demo_deferred.cfg"}) {
      XMLNode node;
      ASSERT_TRUE(node.load(file)) << std::wstring(file).size();
      EXPECT_EQ(node.getName(), L"RENDERPASS_CONFIG");
      manager.load(node);
    }
  }
  DeferredRenderer* renderer = manager.getDeferredRenderer();
  EXPECT_TRUE(renderer->isEnabled());
  EXPECT_EQ(renderer->getGBufferPass(), manager.getRenderPass(L"GBuffer"));
  EXPECT_EQ(renderer->getGBufferPass()->getTechnique(), T_DEFERRED_3RT);
  EXPECT_NE(renderer->getSpotShadowPass(), nullptr);
  EXPECT_NE(renderer->getPointShadowPass(), nullptr);
  EXPECT_NE(renderer->getDirShadowPass(), nullptr);
  DeferredLight* sun = renderer->getLight(L"sunlight");
  ASSERT_NE(sun, nullptr);
  EXPECT_EQ(sun->getType(), DeferredLight::DIR);
  EXPECT_EQ(sun->getShadowTypeAt(HIGH), DeferredLight::DYNAMIC);
  DeferredLight* cameraLight = renderer->getLight(L"CameraLight");
  ASSERT_NE(cameraLight, nullptr);
  EXPECT_EQ(cameraLight->getType(), DeferredLight::SPOT);
  DeferredLight* car = renderer->getLightTemplate(L"Fahrzeuglicht");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->getType(), DeferredLight::COMBINATION);
  EXPECT_EQ(car->getChildCount(), 2u);
  // The forward lists differ by the sun's forward shadow pass alone: with
  // deferred lighting the deferred sun throws the shadows.
  auto namesOf = [&](int index) {
    std::vector<std::wstring> names;
    for (RenderPass* p : manager.getForwardRenderer()->getList(index)) names.push_back(p->getName());
    return names;
  };
  EXPECT_EQ(namesOf(-1), std::vector<std::wstring>({L"EnvCube", L"Main", L"Lake", L"Mirror"}));
  EXPECT_EQ(namesOf(0), std::vector<std::wstring>({L"EnvCube", L"Main", L"SunShadow", L"Lake", L"Mirror"}));
  // Without the effects and the light sphere (none are loaded here) the
  // stages that need them are left out and the frame still ends.
  SceneGraph graph;
  manager.setScenegraph(&graph);
  auto camera = rendertest::makeCamera();
  manager.render(*camera);
  manager.render(*camera);
  EXPECT_TRUE(renderer->isEnabled());
  EXPECT_EQ(manager.getFrameCount(), 2u);
}

// ------------------------------------------------------------ the light stage

// The demo's deferred effects and light sphere on the null device: which
// shadow maps are drawn, how the targets follow the lights' sizes, and that
// every kind of light and shadow runs through.
class DeferredStageTest : public DeferredTest {
 protected:
  // The engine's device object before the test's (the meshes live in its
  // manager; the test's device then takes the device slot).
  static void SetUpTestSuite() { D3DInterface::getInstance(); }
  void SetUp() override {
    DeferredTest::SetUp();
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(&device);
    XMLNode effects, meshes;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
    EffectManager::getInstance()->clear();
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    quad = std::make_unique<rendertest::QuadObjekt>(L"Boden", D3DXVECTOR3(0, 0, 0), &device);
    quad->setEffect(&wallEffect);
    quad->setInPass(true);
    quad->setRect(0, 0, 640, 480, 0.5f, 0xff806040);
    graph.addObject(quad.get(), true);
    camera = rendertest::makeCamera();
    g_deferredRendering = true;
    manager = std::make_unique<RenderManager>(&device);
    manager->load(
        parse(L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"GBuffer\" TECHNIQUE=\"T_DEFERRED_3RT\"/>"
              L"<RENDERPASS NAME=\"SpotShadow\" TECHNIQUE=\"T_DEPTH\"/>"
              L"<RENDERPASS NAME=\"PointShadow\" TYPE=\"CUBE_MAP\" TECHNIQUE=\"T_DEPTH\"/>"
              L"<RENDERPASS NAME=\"SunShadowMap\" TYPE=\"SHADOW_MAP\"/>"
              L"<DEFERRED_RENDERING CLEAR_EFFECT=\"DeferredClear\" POINT_LIGHT_EFFECT=\"DeferredPointLight\" "
              L"DIRECTIONAL_LIGHT_EFFECT=\"DeferredDirectionalLight\" EMISSIVE_LIGHT_EFFECT=\"DeferredEmissive\" "
              L"SPOT_LIGHT_EFFECT=\"DeferredSpotLight\" COMPOSE_EFFECT=\"DeferredCompose\" KUGEL_MESH=\"Kugel\" "
              L"GBUFFER_PASS=\"GBuffer\" SHADOWPASS_SPOT=\"SpotShadow\" SHADOWPASS_DIRECTION=\"SunShadowMap\" "
              L"SHADOWPASS_POINT=\"PointShadow\" ENABLE=\"1\"/>"
              L"<ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>"));
    manager->setScenegraph(&graph);
    deferred = manager->getDeferredRenderer();
    ASSERT_TRUE(deferred->isEnabled());
    ASSERT_NE(deferred->getLightVolume(), nullptr);
    for (int i = 0; i < DeferredRenderer::kEffectCount; ++i) ASSERT_NE(deferred->getEffect(i), nullptr) << i;
  }
  void TearDown() override {
    manager.reset();
    if (quad != nullptr) graph.removeObject(quad.get(), true);
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    DeferredTest::TearDown();
  }
  DeferredLight* add(const std::wstring& attributes) {
    DeferredLight* l = light(attributes);
    deferred->addLight(l);
    l->release();
    return l;
  }

  SceneGraph graph;
  Effect wallEffect{false};
  std::unique_ptr<rendertest::QuadObjekt> quad;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<RenderManager> manager;
  DeferredRenderer* deferred = nullptr;
};

TEST_F(DeferredStageTest, EachKindDrawsItsShadowMapAndTheTargetsFollowTheSizes) {
  // The clock stands still: the timed sun is not due again by itself.
  RenderPass::setTickSource(&now);
  g_deferredNow = 5000;
  // Two point lights with cube shadows of different sizes: the cube target
  // is made for each in turn; a spot light and a sun with five splits.
  add(L"NAME=\"P1\" TYPE=\"POINT\" POSITION=\"0 0 -2\" RADIUS=\"5\" SHADOW_TYPE=\"DYNAMIC\" SHADOWMAPSIZE=\"64\"");
  add(L"NAME=\"P2\" TYPE=\"POINT\" POSITION=\"1 0 -2\" RADIUS=\"5\" SHADOW_TYPE=\"DYNAMIC\" SHADOWMAPSIZE=\"32\"");
  add(L"NAME=\"S\" TYPE=\"SPOT\" POSITION=\"0 3 -2\" DIRECTION=\"0 -1 0\" RADIUS=\"8\" SHADOW_TYPE=\"STATIC\"");
  DeferredLight* sun = add(L"NAME=\"D\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"TIMED\" PSSM_LEVELS=\"5\"");
  add(L"NAME=\"Weg\" TYPE=\"POINT\" POSITION=\"0 0 -500\" RADIUS=\"5\" SHADOW_TYPE=\"DYNAMIC\"");  // unseen
  manager->render(*camera);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::POINT), 2u);
  EXPECT_EQ(deferred->getCubeShadowSize(), 32);  // the last one's
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 1u);
  EXPECT_EQ(deferred->getSpotShadowSize(), 512);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::DIR), 1u);
  EXPECT_EQ(sun->getPSSMLevels(), 3);
  EXPECT_EQ(deferred->getDirShadowCount(), 3u);
  ASSERT_NE(sun->getDirShadowCopy(), nullptr);
  D3DSURFACE_DESC atlas{};
  sun->getDirShadowCopy()->GetLevelDesc(0, &atlas);
  EXPECT_EQ(atlas.Width, 3u * 512);  // the three splits' maps side by side
  EXPECT_EQ(atlas.Height, 512u);

  manager->render(*camera);  // static and timed ones take their copies
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::POINT), 4u);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 1u);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::DIR), 1u);

  DeferredLight::setShadowQuality(LOW);  // every copy goes, sizes change
  manager->render(*camera);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::SPOT), 2u);
  EXPECT_EQ(deferred->getSpotShadowSize(), 128);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::DIR), 2u);
  EXPECT_EQ(deferred->getDirShadowSize(), 128);

  // Off and on again: everything is made anew and drawn.
  ASSERT_FALSE(manager->setDeferredRendering(false));
  EXPECT_EQ(deferred->getCubeShadowSize(), -1);
  ASSERT_TRUE(manager->setDeferredRendering(true));
  manager->render(*camera);
  EXPECT_EQ(deferred->getCubeShadowSize(), 32);
}

// The sun's split maps lie side by side in one texture: a sun whose maps do
// not fit the device's widest texture draws unshadowed and says so; with
// fewer splits they fit.
TEST_F(DeferredStageTest, ASunWhoseSplitMapsDoNotFitOneTextureDrawsUnshadowedAndSaysSo) {
  ASSERT_EQ(d3d9::setMaxTextureSize(device.getDevice(), 1024), D3D_OK);
  DeferredLight* sun = add(L"NAME=\"D\" DIRECTION=\"0.3 -1 0.2\" SHADOW_TYPE=\"DYNAMIC\" PSSM_LEVELS=\"3\"");
  testsupport::LogCapture log;
  manager->render(*camera);  // three of 512 texels: 1536 wide
  const std::string text = log.finish();
  EXPECT_NE(text.find("no shadow atlas of 3 split maps of 512 texels"), std::string::npos) << text;
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::DIR), 0u);
  EXPECT_EQ(deferred->getDirShadowCount(), 0u);
  sun->setPSSMLevels(2);
  manager->render(*camera);
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::DIR), 1u);
  EXPECT_EQ(deferred->getDirShadowCount(), 2u);
  ASSERT_EQ(d3d9::setMaxTextureSize(device.getDevice(), 8192), D3D_OK);
}

TEST_F(DeferredStageTest, LightsFadedToNothingAndLightsOutOfViewCostNothing) {
  DeferredLight* far =
      add(L"NAME=\"F\" TYPE=\"POINT\" POSITION=\"0 0 -2\" RADIUS=\"5\" SHADOW_TYPE=\"DYNAMIC\" "
          L"INTENSITY_FADING=\"1 1 2\"");
  manager->render(*camera);  // 8 from the eye: faded out
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::POINT), 0u);
  EXPECT_GT(far->getCameraDistance(), 7.0f);
  far->setPosition(D3DXVECTOR3(0, 0, -9.5f));
  manager->render(*camera);  // half a unit from the eye: full
  EXPECT_EQ(deferred->getShadowDraws(DeferredLight::POINT), 1u);
  EXPECT_FLOAT_EQ(deferred->getLastIntensity(), 1.0f);
}

// The camera the spot cone tests look through (1024 x 768) and what they
// ask of it: where a world point shows on the screen, and a point of a cone
// at an angle off its axis (turned about one axis across it, or the other)
// and a distance from the apex.
struct ConeView {
  LookAtCamera camera{L"Blick"};
  ConeView() {
    camera.setAspectRatio(1024.0f / 768.0f);
    camera.setFovWithAspect(60.0, -1.0);
    camera.setNearFar(0.05, 500.0);
    camera.setEyePosition(D3DXVECTOR3(0, 2, 0));
    camera.setLookAtPosition(D3DXVECTOR3(0, 2, 10));
    camera.updateMatrices();
  }
  POINT pixel(const D3DXVECTOR3& world) const {
    D3DXVECTOR3 p;
    D3DXVec3TransformCoord(&p, &world, &camera.getViewProjectionMatrix());
    return POINT{static_cast<LONG>((p.x * 0.5f + 0.5f) * 1024.0f), static_cast<LONG>((0.5f - p.y * 0.5f) * 768.0f)};
  }
  static bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  }
  static D3DXVECTOR3 along(const D3DXVECTOR3& apex, const D3DXVECTOR3& axis, float degrees, bool sideways,
                           float distance) {
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVECTOR3 across, across2;
    D3DXVec3Cross(&across, &axis, &up);
    D3DXVec3Normalize(&across, &across);
    D3DXVec3Cross(&across2, &axis, &across);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, sideways ? &across2 : &across, degrees * 0.017453292f);
    D3DXVECTOR3 d;
    D3DXVec3TransformNormal(&d, &axis, &turn);
    return apex + d * distance;
  }
};

// The screen bounds of a spot's cone: every point of the cone within its
// reach lies inside them, a point beside the cone outside; a cone whose apex
// lies behind the camera (not at its eye) or that opens too wide gets the
// whole screen.
TEST(SpotLightScreenRect, BoundsTheConeOrTakesTheWholeScreen) {
  const ConeView view;
  const LookAtCamera& camera = view.camera;
  auto pixel = [&](const D3DXVECTOR3& world) { return view.pixel(world); };
  auto inside = &ConeView::inside;
  auto along = &ConeView::along;
  const struct {
    const char* what;
    D3DXVECTOR3 apex, axis;
    float radius, theta;
    bool whole;
    bool besideIsOut;  // a point half the angle again off the axis falls outside
  } cases[] = {
      {"the camera's lamp", D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 0, 1), 25.0f, 20.0f, false, true},
      {"a lamp ahead, looking left", D3DXVECTOR3(0, 2, 12), D3DXVECTOR3(-1, 0, 0), 6.0f, 25.0f, false, false},
      {"a lamp behind the camera", D3DXVECTOR3(0, 2, -3), D3DXVECTOR3(0, 0, 1), 25.0f, 20.0f, true, false},
      {"a wide open lamp", D3DXVECTOR3(0, 2, 12), D3DXVECTOR3(-1, 0, 0), 6.0f, 85.0f, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RECT r = spotLightScreenRect(camera, c.apex, c.axis, c.radius, c.theta, 1024, 768);
    if (c.whole) {
      EXPECT_EQ(r.left, 0);
      EXPECT_EQ(r.top, 0);
      EXPECT_EQ(r.right, 1024);
      EXPECT_EQ(r.bottom, 768);
      continue;
    }
    EXPECT_LT((r.right - r.left) * (r.bottom - r.top), 1024 * 768 * 3 / 4);
    for (const bool sideways : {false, true}) {
      for (const float angle : {-0.97f * c.theta, 0.0f, 0.97f * c.theta}) {
        for (const float share : {0.3f, 0.99f}) {
          const D3DXVECTOR3 point = along(c.apex, c.axis, angle, sideways, share * c.radius);
          EXPECT_TRUE(inside(r, pixel(point))) << sideways << " " << angle << " " << share;
        }
      }
      if (c.besideIsOut) {
        EXPECT_FALSE(inside(r, pixel(along(c.apex, c.axis, 1.5f * c.theta, sideways, 0.9f * c.radius)))) << sideways;
      }
    }
  }
}

// The bands of a spot's bounds: rows from the top down within the bounds,
// none overlapping, every point of the cone in one of them; the camera's
// lamp leaves the corners beside its round outline out (a point there is
// in the bounds and in no band), and a cone that cannot be bounded gets
// the whole screen as one band.
TEST(SpotLightScreenRect, BandsFollowTheConesOutline) {
  const ConeView view;
  const struct {
    const char* what;
    D3DXVECTOR3 apex, axis;
    float radius, theta;
    bool cornersOut;
  } cases[] = {
      {"the camera's lamp", D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 0, 1), 25.0f, 20.0f, true},
      {"the game's camera lamp", D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, -0.3f, 1), 25.0f, 30.0f, false},
      {"a lamp ahead, looking left", D3DXVECTOR3(0, 2, 12), D3DXVECTOR3(-1, 0, 0), 6.0f, 25.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RECT bounds = spotLightScreenRect(view.camera, c.apex, c.axis, c.radius, c.theta, 1024, 768);
    const std::vector<RECT> bands = spotLightScreenBands(view.camera, c.apex, c.axis, c.radius, c.theta, 1024, 768, 8);
    ASSERT_GE(bands.size(), 2u);
    LONG area = 0;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      const RECT& b = bands[i];
      EXPECT_LT(b.left, b.right);
      EXPECT_LT(b.top, b.bottom);
      EXPECT_GE(b.left, bounds.left);
      EXPECT_LE(b.right, bounds.right);
      EXPECT_GE(b.top, i == 0 ? bounds.top : bands[i - 1].bottom);
      EXPECT_LE(b.bottom, bounds.bottom);
      area += (b.right - b.left) * (b.bottom - b.top);
    }
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, &c.axis);
    auto inBand = [&](POINT p) {
      return std::any_of(bands.begin(), bands.end(), [&](const RECT& b) { return ConeView::inside(b, p); });
    };
    // The cone's outline and inside, round about.
    for (int turn = 0; turn < 24; ++turn) {
      D3DXMATRIX about;
      D3DXMatrixRotationAxis(&about, &axis, static_cast<float>(turn) * 0.2617994f);
      for (const float angle : {0.5f * c.theta, 0.999f * c.theta}) {
        for (const float share : {0.2f, 0.6f, 0.999f}) {
          D3DXVECTOR3 offset = ConeView::along(D3DXVECTOR3(0, 0, 0), axis, angle, false, share * c.radius);
          D3DXVec3TransformNormal(&offset, &offset, &about);
          const POINT p = view.pixel(c.apex + offset);
          if (p.x < 0 || p.y < 0 || p.x >= 1024 || p.y >= 768) continue;
          EXPECT_TRUE(inBand(p)) << turn << " " << angle << " " << share;
        }
      }
    }
    const LONG boundsArea = (bounds.right - bounds.left) * (bounds.bottom - bounds.top);
    EXPECT_LE(area, boundsArea);
    if (c.cornersOut) {
      EXPECT_LT(area, boundsArea * 7 / 8);
      const POINT corner{bounds.left + 2, bounds.top + 2};
      EXPECT_TRUE(ConeView::inside(bounds, corner));
      EXPECT_FALSE(inBand(corner));
    }
  }
  // Behind the camera: the whole screen, one band; an empty count: the bounds.
  const std::vector<RECT> whole =
      spotLightScreenBands(view.camera, D3DXVECTOR3(0, 2, -3), D3DXVECTOR3(0, 0, 1), 25.0f, 20.0f, 1024, 768, 8);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].right - whole[0].left, 1024);
  EXPECT_EQ(whole[0].bottom - whole[0].top, 768);
  EXPECT_EQ(
      spotLightScreenBands(view.camera, D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(0, 0, 1), 25.0f, 20.0f, 1024, 768, 1).size(),
      1u);
}

}  // namespace
