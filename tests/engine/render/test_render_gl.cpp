// The frame on the OpenGL back end (offscreen): what the passes leave in
// their targets, read back. Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

// The texel at (x, y) of a render-target surface, as X8R8G8B8.
D3DCOLOR readTexel(IDirect3DDevice9* device, IDirect3DSurface9* target, UINT x, UINT y) {
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  D3DCOLOR texel = 0;
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(target, copy) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
      texel = reinterpret_cast<const D3DCOLOR*>(row)[x] | 0xFF000000u;
      copy->UnlockRect();
    }
  }
  if (copy != nullptr) copy->Release();
  return texel;
}

// Draws its depth as grey under the linear-depth technique, its colour
// otherwise (what a "RenderDepthLinear" permutation does for the z-buffer).
class DepthQuad : public QuadObjekt {
 public:
  using QuadObjekt::QuadObjekt;
  void setRenderTechnique(const unsigned& passKind, const int& quality) override {
    QuadObjekt::setRenderTechnique(passKind, quality);
    m_depthPass = passKind == T_DEPTH_LINEAR;
  }
  void setLinearDepth(float d) { m_depthGrey = static_cast<BYTE>(d * 255.0f + 0.5f); }
  void setColour(float x0, float y0, float x1, float y1, float z, D3DCOLOR colour) {
    m_geometry[0] = x0, m_geometry[1] = y0, m_geometry[2] = x1, m_geometry[3] = y1, m_z = z;
    m_colour = colour;
  }
  void render(Camera& camera) override {
    const D3DCOLOR c = m_depthPass ? D3DCOLOR_ARGB(255, m_depthGrey, m_depthGrey, m_depthGrey) : m_colour;
    setRect(m_geometry[0], m_geometry[1], m_geometry[2], m_geometry[3], m_z, c);
    QuadObjekt::render(camera);
  }

 private:
  bool m_depthPass = false;
  BYTE m_depthGrey = 255;
  float m_geometry[4] = {0, 0, 1, 1};
  float m_z = 0.5f;
  D3DCOLOR m_colour = 0xffffffff;
};

class RenderOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    // The engine's device object first (mesh objects find their meshes in
    // its manager); the test device then takes the device slot.
    D3DInterface::getInstance();
    device = std::make_unique<TestDevice>(true);
    ASSERT_TRUE(device->start(320, 240));
    W = static_cast<float>(device->getScreenWidth());
    H = static_cast<float>(device->getScreenHeight());
    camera = rendertest::makeCamera();
  }

  std::unique_ptr<TestDevice> device;
  std::unique_ptr<LookAtCamera> camera;
  float W = 0, H = 0;
};

TEST_F(RenderOpenGLTest, ObjectsInFrontHideThoseBehindAndTheFrameReachesTheBackBuffer) {
  SceneGraph graph;
  Effect effect(false);
  DepthQuad nearQuad(L"Near", D3DXVECTOR3(0, 0, 0), device.get()), farQuad(L"Far", D3DXVECTOR3(0, 0, 0), device.get());
  nearQuad.setEffect(&effect);
  farQuad.setEffect(&effect);
  nearQuad.setColour(0, 0, W / 2 + 8, H, 0.2f, 0xffff0000);  // left half and a bit, in front
  farQuad.setColour(0, 0, W, H, 0.8f, 0xff0000ff);           // all of it, behind, drawn later
  std::vector<BaseObjekt*> list{&nearQuad, &farQuad};

  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1));
  manager.load(config);
  manager.setScenegraph(&graph);
  manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&list, nullptr, false, false, true));
  manager.render(*camera);

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  const UINT cx = static_cast<UINT>(W / 2), cy = static_cast<UINT>(H / 2);
  EXPECT_EQ(readTexel(device->getDevice(), back, cx, cy), 0xffff0000u);                        // near wins
  EXPECT_EQ(readTexel(device->getDevice(), back, static_cast<UINT>(W) - 4, cy), 0xff0000ffu);  // only far
  back->Release();
}

TEST_F(RenderOpenGLTest, ZBufferReadBackAgreesWithTheDepthDrawn) {
  SceneGraph graph;
  Effect effect(false);
  DepthQuad quad(L"Wall", D3DXVECTOR3(0, 0, 0), device.get());
  quad.setEffect(&effect);
  quad.setColour(0, 0, W, H / 2, 0.5f, 0xffffffff);  // a band at the top of the depth image
  quad.setLinearDepth(0.25f);
  graph.addObject(&quad, true);

  RenderManager manager(device.get());
  manager.setScenegraph(&graph);
  RenderPassZBuffer* z = manager.getZBufferPass();
  ASSERT_TRUE(z->targetsCreated());
  D3DXVECTOR3 world(0, 0, 0);
  // In the band: the wall, a quarter of the way from near (1) to far (101).
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.3f, 0.1f), 1));
  const float expected = 1.0f + 0.25f * 100.0f;
  const D3DXVECTOR3 eye(0, 0, -10);
  D3DXVECTOR3 offset = world - eye;
  EXPECT_NEAR(D3DXVec3Length(&offset), expected, 0.6f);
  EXPECT_GT(world.y, 0.0f);  // above the view axis
  // Below it: nothing drawn, cleared to the far plane.
  ASSERT_TRUE(z->readDepthAt(world, *camera, D3DXVECTOR2(0.9f, 0.9f), -1));
  offset = world - eye;
  EXPECT_NEAR(D3DXVec3Length(&offset), 101.0f, 0.6f);
  graph.removeObject(&quad, true);
}

TEST_F(RenderOpenGLTest, CubeMapFacesShowTheSceneInTheirDirections) {
  SceneGraph graph;
  Effect effect(false);
  using rendertest::WorldQuad;
  // A red wall at +X, a blue one at -Z, nothing elsewhere.
  WorldQuad red(L"Red", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(0, 0, 3), D3DXVECTOR3(0, 3, 0), 0xffff0000, device.get());
  WorldQuad blue(L"Blue", D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(3, 0, 0), D3DXVECTOR3(0, 3, 0), 0xff0000ff, device.get());
  for (WorldQuad* q : {&red, &blue}) {
    q->setEffect(&effect);
    q->setInPass(true);
    graph.addObject(q, true);
  }
  auto* cube = new TextureCube();
  ASSERT_TRUE(cube->create(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Env\" TYPE=\"CUBE_MAP\" Z_MIN=\"0.5\" Z_MAX=\"50\"><CLEAR_PARAMS "
                  L"CLEAR=\"COLOR ZBUFFER\" CLEAR_COLOR=\"ff00ff00\"/></RENDERPASS>"
                  L"<ACTIVE_RENDERPASSES>\"|Env|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  manager.load(config);
  manager.setScenegraph(&graph);
  auto* env = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Env"));
  ASSERT_NE(env, nullptr);
  env->setCubeMap(cube);
  env->setPosition(D3DXVECTOR3(0, 0, 0), true);
  std::vector<BaseObjekt*> list{&red, &blue};
  env->setRenderParams(RenderParams(&list, nullptr, false, false, true));
  manager.render(*camera);

  auto faceCentre = [&](D3DCUBEMAP_FACES face) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(cube->getCubeTexture()->GetCubeMapSurface(face, 0, &surface), D3D_OK);
    const D3DCOLOR c = readTexel(device->getDevice(), surface, 16, 16);
    surface->Release();
    return c;
  };
  EXPECT_EQ(faceCentre(D3DCUBEMAP_FACE_POSITIVE_X), 0xffff0000u);
  EXPECT_EQ(faceCentre(D3DCUBEMAP_FACE_NEGATIVE_Z), 0xff0000ffu);
  EXPECT_EQ(faceCentre(D3DCUBEMAP_FACE_NEGATIVE_X), 0xff00ff00u);
  EXPECT_EQ(faceCentre(D3DCUBEMAP_FACE_POSITIVE_Y), 0xff00ff00u);
  manager.unload();
  cube->dropReference();
  graph.removeObject(&red, true);
  graph.removeObject(&blue, true);
}

// A pass throttled to every third frame (its tick interval far away) draws
// into the frame only in frames 3 and 6; the others show the forward
// target's cleared grey.
TEST_F(RenderOpenGLTest, AThrottledPassRendersOnlyInItsFrames) {
  RenderPass::setTickSource([]() -> DWORD { return 1000; });
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt quad(L"Quad", D3DXVECTOR3(0, 0, 0), device.get());
  quad.setEffect(&effect);
  quad.setRect(0, 0, W, H, 0.5f, 0xff00ff00);
  std::vector<BaseObjekt*> list{&quad};
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\" EVERY_FRAME=\"3\" EVERY_TICK=\"100000\"/>"
                  L"<ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  manager.load(config);
  manager.setScenegraph(&graph);
  manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&list, nullptr, false, false, true));
  std::vector<D3DCOLOR> frames;
  for (int frame = 1; frame <= 6; ++frame) {
    manager.render(*camera);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    frames.push_back(readTexel(device->getDevice(), back, static_cast<UINT>(W / 2), static_cast<UINT>(H / 2)));
    back->Release();
  }
  RenderPass::setTickSource(nullptr);
  const D3DCOLOR grey = 0xff808080u, green = 0xff00ff00u;
  EXPECT_EQ(frames, std::vector<D3DCOLOR>({grey, grey, green, grey, grey, green}));
  EXPECT_EQ(quad.draws, 2);
}

// The demo objects (effects, meshes, objects file) in a scene graph lit by
// the demo day cycle at noon, on the OpenGL test device.
class DemoSceneTest : public RenderOpenGLTest {
 protected:
  void SetUp() override {
    RenderOpenGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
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
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(12, 0, 0);
    objects = std::make_unique<ObjektManager>();
    WaterObjekt::registerKinds();
    objects->setSceneInserter([this](BaseObjekt* o) { graph.addObject(o, true); });
    loaded = objects->loadObjects(file);
    ASSERT_EQ(loaded.size(), 8u);
    graph.updateHierarchy(nullptr);
  }
  void TearDown() override {
    for (BaseObjekt* o : loaded) graph.removeObject(o, true);
    objects.reset();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    // The effects were made on this test's device: the next test loads its own.
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }
  // The frame of the passes named in the configuration text.
  void renderFrame(RenderManager& manager, const wchar_t* config, Camera& view) {
    XMLNode node;
    ASSERT_TRUE(node.load(config, 1));
    manager.load(node);
    manager.setScenegraph(&graph);
    manager.render(view);
  }
  D3DCOLOR backBufferAt(UINT x, UINT y) {
    IDirect3DSurface9* back = nullptr;
    if (device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return 0;
    const D3DCOLOR c = readTexel(device->getDevice(), back, x, y);
    back->Release();
    return c;
  }
  // The pixel where a world point appears in the view.
  static std::pair<UINT, UINT> pixelOf(const Camera& view, const D3DXVECTOR3& world, float w, float h) {
    D3DXMATRIX viewProj = view.getViewMatrix() * view.getProjectionMatrix();
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &world, &viewProj);
    return {static_cast<UINT>((clip.x * 0.5f + 0.5f) * w), static_cast<UINT>((0.5f - clip.y * 0.5f) * h)};
  }
  static int brightness(D3DCOLOR c) { return static_cast<int>(((c >> 16) & 0xff) + ((c >> 8) & 0xff) + (c & 0xff)); }
  SceneGraph graph;
  std::unique_ptr<ObjektManager> objects;
  std::vector<BaseObjekt*> loaded;
};

// The demo objects file through the scene graph's render list: the crate
// drawn by its own mesh draw with the demo mesh effect (per-object and
// per-subset parameters) covers the pixels where it must appear, and the
// background stays where nothing stands.
TEST_F(DemoSceneTest, DemoObjectsDrawThroughTheSceneGraphsRenderList) {
  // Looking at the first crate (a 0.5 cube standing on y = 3 at x = 2)
  // from the front; the second crate hangs above it, the ground far below.
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 200.0);
  look.setEyePosition(D3DXVECTOR3(2, 3.25f, -3));
  look.setLookAtPosition(D3DXVECTOR3(2, 3.25f, 0));
  look.updateMatrices();
  RenderManager manager(device.get());
  renderFrame(manager, L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>",
              look);
  const D3DCOLOR centre = backBufferAt(static_cast<UINT>(W / 2), static_cast<UINT>(H / 2));
  const D3DCOLOR side = backBufferAt(4, static_cast<UINT>(H / 2));
  EXPECT_EQ(side, backBufferAt(4, 4)) << "beside the crate only the cleared background";
  EXPECT_NE(centre, side) << "the crate covers the middle";
  // Lit wood: brown, red above green above blue, not black.
  const int r = (centre >> 16) & 0xff, g = (centre >> 8) & 0xff, b = centre & 0xff;
  EXPECT_GT(r, 40) << std::hex << centre;
  EXPECT_GT(r, g);
  EXPECT_GT(g, b);
  manager.unload();
}

// The noon sun (towards it: 0.2, 1, 0.3) throws the shadow of the crate
// KISTE_1 (a 0.5 cube at (2, 3, 0)) onto the ground top (y = 0.5) around
// (1.5, 0.5, -0.75). With the shadow pass that ground is clearly darker than
// the lit ground beside it; with the plain pass alone it is not.
TEST_F(DemoSceneTest, TheSunsShadowFallsWhereTheLightPutsIt) {
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 200.0);
  look.setEyePosition(D3DXVECTOR3(1.5f, 12, -3));
  look.setLookAtPosition(D3DXVECTOR3(1.5f, 0.5f, -0.75f));
  look.updateMatrices();
  const auto [sx, sy] = pixelOf(look, D3DXVECTOR3(1.5f, 0.5f, -0.75f), W, H);
  const auto [lx, ly] = pixelOf(look, D3DXVECTOR3(-1.0f, 0.5f, -0.75f), W, H);
  ASSERT_LT(lx, static_cast<UINT>(W));
  D3DCOLOR plainLit = 0;
  {
    RenderManager manager(device.get());
    renderFrame(manager, L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>",
                look);
    const D3DCOLOR shade = backBufferAt(sx, sy);
    plainLit = backBufferAt(lx, ly);
    EXPECT_NE(plainLit, 0xff808080u) << "the ground is drawn";
    EXPECT_GE(brightness(shade) + 30, brightness(plainLit)) << std::hex << shade << " " << plainLit;
    manager.unload();
  }
  RenderManager manager(device.get());
  renderFrame(manager,
              L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Sun\" TYPE=\"SHADOW\" SHADOW_QUALITY=\"MEDIUM\">"
              L"<PSSM LIGHTDIST=\"300\" ZMIN_OFFSET=\"100\" LIGHT_FOV=\"45\" SPLITS=\"3\" LAMBDA=\"0.6\"/>"
              L"</RENDERPASS><ACTIVE_RENDERPASSES>\"|Main|\" \"|Sun|\"</ACTIVE_RENDERPASSES></C>",
              look);
  const D3DCOLOR shade = backBufferAt(sx, sy), lit = backBufferAt(lx, ly);
  EXPECT_LT(brightness(shade) * 10, brightness(lit) * 8) << std::hex << shade << " " << lit;
  // The lit ground keeps its light: no shadow where none falls.
  EXPECT_NEAR(brightness(lit), brightness(plainLit), 24) << std::hex << lit << " " << plainLit;
  manager.unload();
}

// The map of the sun's shadow after the casters moved across it (another
// view between two frames) holds exactly the depths of a map drawn fresh
// for that view: clearing only what earlier slices drew leaves nothing of
// them behind.
TEST_F(DemoSceneTest, TheShadowMapKeepsNothingOfEarlierSlicesAndFrames) {
  const wchar_t* config =
      L"<C><RENDERPASS NAME=\"SunShadow\" TYPE=\"SHADOW\" SHADOW_QUALITY=\"LOW\">"
      L"<PSSM LIGHTDIST=\"300\" ZMIN_OFFSET=\"100\" LIGHT_FOV=\"45\" SPLITS=\"3\" LAMBDA=\"0.6\"/>"
      L"</RENDERPASS><ACTIVE_RENDERPASSES>\"|SunShadow|\"</ACTIVE_RENDERPASSES></C>";
  auto view = [this](D3DXVECTOR3 eye, D3DXVECTOR3 at) {
    auto camera = std::make_unique<LookAtCamera>(L"View");
    camera->setAspectRatio(W / H);
    camera->setNearFar(0.5, 60.0);
    camera->setEyePosition(eye);
    camera->setLookAtPosition(at);
    camera->updateMatrices();
    return camera;
  };
  auto mapOf = [&](RenderManager& manager, std::vector<float>& texels) {
    auto* sun = dynamic_cast<RenderPassShadow*>(manager.getRenderPass(L"SunShadow"));
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sun->getShadowTexture(), nullptr);
    IDirect3DDevice9* dev = device->getDevice();
    IDirect3DSurface9 *level = nullptr, *copy = nullptr;
    ASSERT_EQ(sun->getShadowTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    D3DSURFACE_DESC desc{};
    level->GetDesc(&desc);
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    texels.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&texels[static_cast<std::size_t>(y) * desc.Width], static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch,
                  desc.Width * sizeof(float));
    copy->UnlockRect();
    copy->Release();
    level->Release();
  };
  // One caster (the crate KISTE_1; the ground casts nothing in the demo's
  // sun pass): each slice's map then holds that crate alone, where a
  // left-over would show.
  std::vector<BaseObjekt*> aside;
  for (BaseObjekt* o : loaded)
    if (o->getName() != L"BODEN" && o->getName() != L"KISTE_1") aside.push_back(o);
  for (BaseObjekt* o : aside) graph.removeObject(o, true);
  graph.updateHierarchy(nullptr);
  const auto first = view(D3DXVECTOR3(6, 5, -11), D3DXVECTOR3(-1, 1, 2));
  const auto second = view(D3DXVECTOR3(-8, 3, 6), D3DXVECTOR3(4, 0.5f, -2));
  std::vector<float> moved, fresh;
  {
    RenderManager manager(device.get());
    renderFrame(manager, config, *first);
    manager.render(*second);
    mapOf(manager, moved);
    manager.unload();
  }
  RenderManager manager(device.get());
  renderFrame(manager, config, *second);
  mapOf(manager, fresh);
  manager.unload();
  ASSERT_EQ(moved.size(), fresh.size());
  std::size_t differing = 0, casters = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    differing += moved[i] != fresh[i];
    casters += fresh[i] < 1.0f;
  }
  EXPECT_GT(casters, 0u) << "the nearest slice shows the crate";
  EXPECT_EQ(differing, 0u);
  for (BaseObjekt* o : aside) graph.addObject(o, true);
}

// A lake under the barrel (FASS, a 0.6 x 0.9 x 0.6 box from y = 2 to 2.9 at
// x = -3, z = 1) at y = 0.55, drawn by a water pass at LOW: seen from in
// front and above, the water shows the barrel mirrored where the barrel's
// mirror image lies, and the empty sky (the cleared white of the
// reflection) beside it. A strong Fresnel factor and a dark body colour let
// the reflection dominate.
TEST_F(DemoSceneTest, TheWaterShowsTheMirroredSceneAboveIt) {
  XMLNode lake;
  ASSERT_TRUE(
      lake.load(L"<OBJEKTE><OBJEKT NAME=\"SEE\" TYPE=\"WATER\"><BASE_DATA EFFECT=\"Water\"><RENDERPASSES DEFAULT=\"0\">"
                L"<Lake><REFLECTION ENABLED=\"0\"/></Lake></RENDERPASSES><POSITION X=\"-4\" Y=\"0.55\" Z=\"1\"/>"
                L"<SCALE X=\"8\" Y=\"1\" Z=\"9\"/></BASE_DATA><MESH_DATA NAME=\"Wasser\"/>"
                L"<WATER_DATA FRESNEL_FAKTOR=\"40\" WATER_COLOR_FLOAT=\"0.05 0.05 0.05 1\"/></OBJEKT></OBJEKTE>",
                1));
  const std::vector<BaseObjekt*> water = objects->loadObjects(lake);
  ASSERT_EQ(water.size(), 1u);
  loaded.push_back(water[0]);
  auto* surface = dynamic_cast<WaterSurface*>(water[0]);
  ASSERT_NE(surface, nullptr);
  EXPECT_NEAR(surface->getPlane().d, -0.56f, 1e-4f);
  graph.updateHierarchy(nullptr);

  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 200.0);
  look.setEyePosition(D3DXVECTOR3(-3, 2.4f, -6));
  look.setLookAtPosition(D3DXVECTOR3(-3, 0.2f, 1));
  look.updateMatrices();
  const float mirrorY = 2 * 0.56f - 2.45f;  // the barrel's centre mirrored
  const auto [bx, by] = pixelOf(look, D3DXVECTOR3(-3, mirrorY, 1), W, H);
  const auto [sx, sy] = pixelOf(look, D3DXVECTOR3(-7, mirrorY, 1), W, H);
  ASSERT_LT(bx, static_cast<UINT>(W));
  ASSERT_LT(sx, static_cast<UINT>(W));
  RenderManager manager(device.get());
  renderFrame(manager,
              L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" QUALITY=\"LOW\"/>"
              L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>",
              look);
  const D3DCOLOR barrel = backBufferAt(bx, by), sky = backBufferAt(sx, sy);
  const int br = (barrel >> 16) & 0xff, bb = barrel & 0xff;
  const int sr = (sky >> 16) & 0xff, sg = (sky >> 8) & 0xff, sb = sky & 0xff;
  EXPECT_GT(br, bb + 8) << "mirrored wood: " << std::hex << barrel;
  EXPECT_LT(brightness(barrel), 400) << std::hex << barrel;
  EXPECT_GT(std::min({sr, sg, sb}), 180) << "mirrored sky: " << std::hex << sky;
  EXPECT_LT(std::abs(sr - sb), 25) << std::hex << sky;
  manager.unload();
}

// The demo's own render configuration over the demo scene with its lake and
// mirror: the frame is drawn, and the environment cube (drawn from the
// camera by the plain pass) shows the ground below and its cleared colour
// above.
TEST_F(DemoSceneTest, TheDemoRenderConfigurationDrawsTheSceneAndTheEnvironmentCube) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode textures, water, render;
  ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt"));
  ASSERT_TRUE(water.load(L"data\\objekte\\demo_wasser.cfg"));
  ASSERT_TRUE(render.load(L"data\\scene\\demo_render.cfg"));
  TextureLoadOptions options;
  device->getTextureManager()->load(textures, options);
  TextureCube* cube = device->getTextureManager()->getTextureCube(L"demo_envcube");
  ASSERT_NE(cube, nullptr);
  for (BaseObjekt* o : objects->loadObjects(water)) loaded.push_back(o);
  ASSERT_EQ(loaded.size(), 10u);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 200.0);
  look.setEyePosition(D3DXVECTOR3(6, 5, -11));
  look.setLookAtPosition(D3DXVECTOR3(-1, 1, 2));
  look.updateMatrices();
  {
    RenderManager manager(device.get());
    manager.load(render);
    manager.setScenegraph(&graph);
    manager.render(look);
    const D3DCOLOR centre = backBufferAt(static_cast<UINT>(W / 2), static_cast<UINT>(H / 2));
    EXPECT_NE(centre, 0xff808080u) << "the scene is drawn";
    auto faceCentre = [&](D3DCUBEMAP_FACES face) {
      IDirect3DSurface9* surface = nullptr;
      EXPECT_EQ(cube->getCubeTexture()->GetCubeMapSurface(face, 0, &surface), D3D_OK);
      D3DSURFACE_DESC desc{};
      surface->GetDesc(&desc);
      const D3DCOLOR c = readTexel(device->getDevice(), surface, desc.Width / 2, desc.Height / 2);
      surface->Release();
      return c;
    };
    const D3DCOLOR below = faceCentre(D3DCUBEMAP_FACE_NEGATIVE_Y);
    EXPECT_GT((below >> 16) & 0xff, below & 0xff) << "lit ground: " << std::hex << below;
    EXPECT_GT(brightness(below), 300) << std::hex << below;
    EXPECT_EQ(faceCentre(D3DCUBEMAP_FACE_POSITIVE_Y), 0xff8090a0u);
    manager.unload();
  }
  device->getTextureManager()->releaseAll();
}

// An upright mirror at z = 9 facing the crate KISTE_1 (a 0.5 cube at
// (2, 3, 0)) behind the camera: through a reflection pass the mirror shows
// the crate where its mirror image lies, and the cleared sky beside it.
TEST_F(DemoSceneTest, TheMirrorShowsTheSceneInFrontOfIt) {
  XMLNode mirrorNode;
  ASSERT_TRUE(mirrorNode.load(
      L"<OBJEKTE><OBJEKT NAME=\"SPIEGEL\" TYPE=\"REFLECTION\"><BASE_DATA EFFECT=\"Water\">"
      L"<RENDERPASSES DEFAULT=\"0\"><Mirror><REFLECTION ENABLED=\"0\"/></Mirror></RENDERPASSES>"
      L"<POSITION X=\"0\" Y=\"2\" Z=\"9\"/><SCALE X=\"4\" Y=\"1\" Z=\"3\"/><ROTATION PITCH=\"-90\"/>"
      L"</BASE_DATA><MESH_DATA NAME=\"Wasser\"/><WATER_DATA WATER_COLOR_FLOAT=\"1 1 1 1\"/></OBJEKT></OBJEKTE>",
      1));
  const std::vector<BaseObjekt*> mirror = objects->loadObjects(mirrorNode);
  ASSERT_EQ(mirror.size(), 1u);
  loaded.push_back(mirror[0]);
  graph.updateHierarchy(nullptr);

  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 200.0);
  look.setEyePosition(D3DXVECTOR3(0, 3.25f, 4));
  look.setLookAtPosition(D3DXVECTOR3(0, 3.25f, 9));
  look.updateMatrices();
  const float plane = 9.0f - 0.01f;
  const auto [cx, cy] = pixelOf(look, D3DXVECTOR3(2, 3.25f, 2 * plane), W, H);
  const auto [sx, sy] = pixelOf(look, D3DXVECTOR3(-1.5f, 3.25f, 2 * plane), W, H);
  ASSERT_LT(cx, static_cast<UINT>(W));
  ASSERT_LT(sx, static_cast<UINT>(W));
  RenderManager manager(device.get());
  renderFrame(manager,
              L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Mirror\" TYPE=\"REFLECTION\" QUALITY=\"LOW\"/>"
              L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Mirror|\"</ACTIVE_RENDERPASSES></C>",
              look);
  const D3DCOLOR crate = backBufferAt(cx, cy), sky = backBufferAt(sx, sy);
  EXPECT_GT((crate >> 16) & 0xff, (crate & 0xff) + 8) << "mirrored wood: " << std::hex << crate;
  EXPECT_LT(brightness(crate), 450) << std::hex << crate;
  EXPECT_GT(brightness(sky), 690) << "mirrored sky: " << std::hex << sky;
  manager.unload();
}

// The demo driver (data\objekte\demo_fahrer.cfg), skinned on the processor
// and drawn with the demo mesh effect: bent by "links", its head stands out
// to one side, where the upright driver has nothing.
TEST_F(RenderOpenGLTest, AnimatedDriverDrawsItsBentPose) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  Effect::setDeviceInterface(device.get());
  XMLNode effects, meshes, file;
  ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
  ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
  ASSERT_TRUE(file.load(L"data\\objekte\\demo_fahrer.cfg"));
  EffectManager::getInstance()->clear();
  EffectManager::getInstance()->load(effects);
  D3DInterface::getInstance()->getMeshManager()->load(meshes);
  auto objects = std::make_unique<ObjektManager>();
  const std::vector<BaseObjekt*> loaded = objects->loadObjects(file);
  ASSERT_EQ(loaded.size(), 1u);
  auto* driver = dynamic_cast<AnimatedMeshObjekt*>(loaded[0]);
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(driver->getAnimController(), nullptr);

  // Facing the driver (at x = 4, z = -8) from the front.
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 100.0);
  look.setEyePosition(D3DXVECTOR3(4, 1.5f, -16));
  look.setLookAtPosition(D3DXVECTOR3(4, 1.5f, -8));
  look.updateMatrices();
  auto pixel = [&](const D3DXVECTOR3& p) {
    D3DXVECTOR3 s;
    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &look.getViewMatrix(), &look.getProjectionMatrix());
    D3DXVec3TransformCoord(&s, &p, &vp);
    return std::pair<UINT, UINT>(static_cast<UINT>((s.x * 0.5f + 0.5f) * W),
                                 static_cast<UINT>((0.5f - s.y * 0.5f) * H));
  };
  auto frame = [&](const wchar_t* set) {
    double step = 0.0;
    AnimatedMeshObjekt::setGameStep(&step);
    EXPECT_TRUE(driver->blendToAnimation(set, 0.0, 0, true));
    driver->update(look, false);
    step = 0.5;
    driver->update(look, false);
    AnimatedMeshObjekt::setGameStep(nullptr);
    SceneGraph graph;
    std::vector<BaseObjekt*> list{driver};
    RenderManager manager(device.get());
    XMLNode config;
    EXPECT_TRUE(
        config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1));
    manager.load(config);
    manager.setScenegraph(&graph);
    manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&list, nullptr, false, false, true));
    manager.render(look);
    IDirect3DSurface9* back = nullptr;
    std::vector<D3DCOLOR> texels;
    if (device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
      // Beside the straight head, and where a bent head sways to either side.
      for (const D3DXVECTOR3& p : {D3DXVECTOR3(4, 2.6f, -8), D3DXVECTOR3(2.9f, 2.6f, -8), D3DXVECTOR3(5.1f, 2.6f, -8),
                                   D3DXVECTOR3(4, 0.5f, -8), D3DXVECTOR3(4, 5, -8)}) {
        const auto xy = pixel(p);
        texels.push_back(readTexel(device->getDevice(), back, xy.first, xy.second));
      }
      back->Release();
    }
    manager.unload();
    return texels;
  };
  const std::vector<D3DCOLOR> upright = frame(L"normal");
  ASSERT_EQ(upright.size(), 5u);
  const D3DCOLOR background = upright[4];
  EXPECT_NE(upright[0], background) << "the straight head";
  EXPECT_EQ(upright[1], background);
  EXPECT_EQ(upright[2], background);
  EXPECT_NE(upright[3], background) << "the hips";
  const std::vector<D3DCOLOR> bent = frame(L"links");
  ASSERT_EQ(bent.size(), 5u);
  EXPECT_NE(bent[3], background) << "the hips stay";
  EXPECT_EQ(bent[0], background) << "the head left the middle";
  EXPECT_NE(bent[1] != background, bent[2] != background) << "the head leans to exactly one side";
  objects.reset();
  D3DInterface::getInstance()->getMeshManager()->releaseAll();
  EffectManager::getInstance()->clear();
  Effect::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

}  // namespace
