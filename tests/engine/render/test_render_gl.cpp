// The frame on the OpenGL back end (offscreen): what the passes leave in
// their targets, read back. Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PerfTimer.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureCube.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objectkinds/SunObjekt.h"
#include "engine/objectkinds/WaterObjekt.h"
#include "engine/objects/AnimatedMeshObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/WaterSurface.h"
#include "engine/render/RenderManager.h"
#include "engine/render/RenderPassKinds.h"
#include "engine/render/RenderPassShadow.h"
#include "engine/render/RenderPassWater.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using rendertest::addObjects;
using rendertest::glowingCrate;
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
    // A window now gets the size it asks for; these pictures were made at
    // 640 x 480 (the closest listed mode, which a window used to get).
    ASSERT_TRUE(device->start(640, 480));
    W = static_cast<float>(device->getScreenWidth());
    H = static_cast<float>(device->getScreenHeight());
    camera = rendertest::makeCamera();
  }
  // Points a camera of the frame's shape (near 0.5, far 200) from eye at a point.
  void aim(LookAtCamera& look, const D3DXVECTOR3& eye, const D3DXVECTOR3& at) const {
    look.setAspectRatio(W / H);
    look.setNearFar(0.5, 200.0);
    look.setEyePosition(eye);
    look.setLookAtPosition(at);
    look.updateMatrices();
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
  red.readCube = cube;  // something reads the cube: the pass draws it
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

// Every pass kind with targets gives them all up when the device is lost:
// after a frame of each kind (and a z-buffer read) a real reset of the
// device succeeds, and every kind has its targets again after it.
TEST_F(RenderOpenGLTest, EveryPassKindLetsARealResetSucceedAndRebuildsItsTargets) {
  SceneGraph graph;
  Effect effect(false);
  QuadObjekt quad(L"Quad", D3DXVECTOR3(0, 0, 0), device.get());
  quad.setEffect(&effect);
  quad.setInPass(true);
  quad.setRect(0, 0, W, H, 0.5f, 0xff00ff00);
  graph.addObject(&quad, true);
  auto* cube = new TextureCube();
  ASSERT_TRUE(cube->create(32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT));
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(config.load(
      L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Tex\" TYPE=\"TO_TEXTURE\" SIZE_TEXTURE=\"64\"/>"
      L"<RENDERPASS NAME=\"Lin\" TYPE=\"DEPTH_LINEAR\"/><RENDERPASS NAME=\"Env\" TYPE=\"CUBE_MAP\"/>"
      L"<RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" QUALITY=\"HIGH\"/>"
      L"<RENDERPASS NAME=\"Mirror\" TYPE=\"REFLECTION\" QUALITY=\"LOW\"/>"
      L"<RENDERPASS NAME=\"Sun\" TYPE=\"SHADOW\" SHADOW_QUALITY=\"LOW\"><PSSM SPLITS=\"2\" LIGHTDIST=\"50\"/>"
      L"</RENDERPASS><ACTIVE_RENDERPASSES>\"|Main|\" \"|Tex|\" \"|Lin|\" \"|Env|\" \"|Lake|\" \"|Mirror|\" "
      L"\"|Sun|\"</ACTIVE_RENDERPASSES></C>",
      1));
  manager.load(config);
  manager.setScenegraph(&graph);
  auto* env = dynamic_cast<RenderPassCubeMap*>(manager.getRenderPass(L"Env"));
  auto* tex = dynamic_cast<RenderPassToTexture*>(manager.getRenderPass(L"Tex"));
  auto* lake = dynamic_cast<RenderPassWater*>(manager.getRenderPass(L"Lake"));
  auto* mirror = dynamic_cast<RenderPassReflection*>(manager.getRenderPass(L"Mirror"));
  auto* sun = dynamic_cast<RenderPassShadow*>(manager.getRenderPass(L"Sun"));
  ASSERT_TRUE(env != nullptr && tex != nullptr && lake != nullptr && mirror != nullptr && sun != nullptr);
  env->setCubeMap(cube);
  auto allTargets = [&]() {
    return env->targetsCreated() && tex->getTexture() != nullptr && lake->getDepthTexture() != nullptr &&
           mirror->getReflectionTexture() != nullptr && sun->getShadowTexture() != nullptr &&
           manager.getZBufferPass()->getDepthRenderTexture() != nullptr;
  };
  ASSERT_TRUE(allTargets());
  manager.render(*camera);
  D3DXVECTOR3 world;
  EXPECT_TRUE(manager.getZBufferPass()->readDepthAt(world, *camera, D3DXVECTOR2(0.5f, 0.5f), 1));
  EXPECT_GT(quad.draws, 0);

  ASSERT_NE(device->setPresenterParams(device->getPresentParams(), false), nullptr);
  EXPECT_TRUE(device->lastResetSucceeded());
  EXPECT_TRUE(allTargets());
  quad.draws = 0;
  manager.render(*camera);
  EXPECT_GT(quad.draws, 0);
  manager.unload();
  cube->dropReference();
  graph.removeObject(&quad, true);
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
  // With the game root as the working directory: the demo textures on this
  // device, the lake and the mirror (added to loaded) and the demo render
  // configuration into render; the environment cube's texture, or null.
  TextureCube* loadLakeScene(XMLNode& render) {
    XMLNode textures, water;
    EXPECT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt"));
    EXPECT_TRUE(water.load(L"data\\objekte\\demo_wasser.cfg"));
    EXPECT_TRUE(render.load(L"data\\scene\\demo_render.cfg"));
    TextureLoadOptions options;
    device->getTextureManager()->load(textures, options);
    for (BaseObjekt* o : objects->loadObjects(water)) loaded.push_back(o);
    return device->getTextureManager()->getTextureCube(L"demo_envcube");
  }
  // An object of the scene that reads the environment cube (nothing of the
  // demo files does), so that its pass draws it; in no pass itself.
  struct CubeReader {
    CubeReader(SceneGraph& graph, const BaseTexture* cube) : m_graph(graph) {
      object.readCube = cube;
      object.setInPass(false);
      m_graph.addObject(&object, true);
    }
    ~CubeReader() { m_graph.removeObject(&object, true); }
    scenetest::BoxObjekt object{L"CubeReader", D3DXVECTOR3(0, 0, 0)};
    SceneGraph& m_graph;
  };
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
  aim(look, D3DXVECTOR3(2, 3.25f, -3), D3DXVECTOR3(2, 3.25f, 0));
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

// The sky domes (moving with the camera, drawn first by their priority,
// writing no depth) are drawn after the opaque objects, at the far end of
// the depth range: the frame is the one drawing the sorted list in order
// gives, pixel for pixel, and the sky still shows where nothing stands.
TEST_F(DemoSceneTest, TheSkyDrawnBehindTheOpaqueObjectsLeavesTheFrameAsDrawnInOrder) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode textures, sky;
  ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt"));
  ASSERT_TRUE(sky.load(L"data\\objekte\\demo_himmel.cfg"));
  TextureLoadOptions options;
  device->getTextureManager()->load(textures, options);
  SunObjekt::registerKind();
  const std::vector<BaseObjekt*> domes = objects->loadObjects(sky);
  ASSERT_EQ(domes.size(), 3u);
  loaded.insert(loaded.end(), domes.begin(), domes.end());
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(2, 4, -4), D3DXVECTOR3(2, 3.5f, 0));
  graph.update(look, false);
  std::vector<BaseObjekt*> list;
  const RenderPassPath path{L"Main"};
  graph.getRenderList(look, list, &path, false);
  graph.sort(list);
  ASSERT_GT(list.size(), 3u);
  ASSERT_EQ(list.front()->getPriority(), 1u) << "the background dome comes first";

  auto frame = [&](bool sorted) {
    RenderManager manager(device.get());
    XMLNode node;
    EXPECT_TRUE(
        node.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>", 1));
    manager.load(node);
    manager.setScenegraph(&graph);
    // Sorting again keeps the order; only a sorted list has a backdrop.
    manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&list, nullptr, sorted, false, true));
    manager.render(look);
    std::vector<D3DCOLOR> pixels;
    IDirect3DDevice9* dev = device->getDevice();
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc{};
    if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK && back->GetDesc(&desc) == D3D_OK &&
        dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        dev->GetRenderTargetData(back, copy) == D3D_OK) {
      D3DLOCKED_RECT locked{};
      if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (UINT y = 0; y < desc.Height; ++y) {
          const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) +
                                                              y * static_cast<UINT>(locked.Pitch));
          for (UINT x = 0; x < desc.Width; ++x) pixels.push_back(row[x] | 0xFF000000u);
        }
        copy->UnlockRect();
      }
    }
    if (copy != nullptr) copy->Release();
    if (back != nullptr) back->Release();
    manager.unload();
    return pixels;
  };
  const std::vector<D3DCOLOR> inOrder = frame(false);
  const std::vector<D3DCOLOR> skyLast = frame(true);
  ASSERT_EQ(inOrder.size(), static_cast<size_t>(W * H));
  ASSERT_EQ(skyLast.size(), inOrder.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < inOrder.size(); ++i) differing += inOrder[i] != skyLast[i];
  EXPECT_EQ(differing, 0u);
  // The sky above, a crate in the middle: both drawn.
  const D3DCOLOR top = inOrder[4 * static_cast<size_t>(W) + static_cast<size_t>(W / 2)];
  const D3DCOLOR middle = inOrder[static_cast<size_t>(H / 2) * static_cast<size_t>(W) + static_cast<size_t>(W / 2)];
  EXPECT_NE(top, 0xff808080u) << "the sky covers the cleared background";
  EXPECT_NE(top, middle);
}

// At midnight the crate is nearly black; a crate with a glow
// ("EMISSIVE_AMOUNT") in front of it shows its colour in the plain pass
// whatever the light.
TEST_F(DemoSceneTest, AGlowingMeshShowsItsColourInTheDark) {
  graph.getSunLightSystem().setTimeOfDay(0, 0, 0);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(2, 3.25f, -3), D3DXVECTOR3(2, 3.25f, 0));
  const wchar_t* config = L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>";
  int dark = 0;
  {
    RenderManager manager(device.get());
    renderFrame(manager, config, look);
    dark = brightness(backBufferAt(static_cast<UINT>(W / 2), static_cast<UINT>(H / 2)));
    manager.unload();
  }
  ASSERT_EQ(addObjects(*objects, graph, loaded, glowingCrate(2, 3, -1, 1)).size(), 1u);
  RenderManager manager(device.get());
  renderFrame(manager, config, look);
  const int glow = brightness(backBufferAt(static_cast<UINT>(W / 2), static_cast<UINT>(H / 2)));
  manager.unload();
  EXPECT_LT(dark, 90);
  EXPECT_GT(glow, dark + 150);
}

// The noon sun (towards it: 0.2, 1, 0.3) throws the shadow of the crate
// KISTE_1 (a 0.5 cube at (2, 3, 0)) onto the ground top (y = 0.5) around
// (1.5, 0.5, -0.75). With the shadow pass that ground is clearly darker than
// the lit ground beside it; with the plain pass alone it is not.
TEST_F(DemoSceneTest, TheSunsShadowFallsWhereTheLightPutsIt) {
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(1.5f, 12, -3), D3DXVECTOR3(1.5f, 0.5f, -0.75f));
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
  aim(look, D3DXVECTOR3(-3, 2.4f, -6), D3DXVECTOR3(-3, 0.2f, 1));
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

// The water's stages draw only the part of their maps that the surface can
// read (where it appears on the screen, widened for the waves): a small lake
// at the left of the view finds the ground below it in its refraction map,
// while the far corner of the map, where the lake never reads, keeps the
// cleared white though the ground lies below the plane there too.
TEST_F(DemoSceneTest, TheWaterDrawsItsMapsOnlyWhereTheSurfaceReadsThem) {
  XMLNode lake;
  ASSERT_TRUE(
      lake.load(L"<OBJEKTE><OBJEKT NAME=\"SEE\" TYPE=\"WATER\"><BASE_DATA EFFECT=\"Water\"><RENDERPASSES DEFAULT=\"0\">"
                L"<Lake><REFLECTION ENABLED=\"0\"/></Lake></RENDERPASSES><POSITION X=\"-4\" Y=\"0.55\" Z=\"1\"/>"
                L"<SCALE X=\"1\" Y=\"1\" Z=\"1\"/></BASE_DATA><MESH_DATA NAME=\"Wasser\"/></OBJEKT></OBJEKTE>",
                1));
  const std::vector<BaseObjekt*> water = objects->loadObjects(lake);
  ASSERT_EQ(water.size(), 1u);
  loaded.push_back(water[0]);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(0, 2.4f, -6), D3DXVECTOR3(0, 0.2f, 1));
  const auto [lx, ly] = pixelOf(look, D3DXVECTOR3(-4, 0.55f, 1), W, H);
  ASSERT_LT(lx, static_cast<UINT>(W / 3)) << "the lake stands at the left";
  RenderManager manager(device.get());
  renderFrame(manager,
              L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" QUALITY=\"MEDIUM\"/>"
              L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>",
              look);
  auto* pass = dynamic_cast<RenderPassWater*>(manager.getRenderPass(L"Lake"));
  ASSERT_NE(pass, nullptr);
  ASSERT_NE(pass->getRefractionTexture(), nullptr);
  IDirect3DSurface9* map = nullptr;
  ASSERT_EQ(pass->getRefractionTexture()->GetSurfaceLevel(0, &map), D3D_OK);
  D3DSURFACE_DESC desc{};
  map->GetDesc(&desc);
  const UINT size = desc.Width;
  const D3DCOLOR below =
      readTexel(device->getDevice(), map, lx * size / static_cast<UINT>(W), ly * size / static_cast<UINT>(H));
  const D3DCOLOR corner = readTexel(device->getDevice(), map, size - 2, size - 2);
  map->Release();
  EXPECT_NE(below, 0xffffffffu) << "the ground below the lake";
  EXPECT_EQ(corner, 0xffffffffu) << "nothing drawn where the lake does not read";
  manager.unload();
}

// Each stage of the water draws the objects its plane leaves a part of: the
// mirrored scene above a lake at y = 0.55 has the barrel (FASS, from y = 2
// to 2.9) but not the ground (BODEN, its top at y = 0), which the plane
// clips away whole; the depth and the refraction below the plane have the
// ground but not the barrel. What the stages draw is the picture of the
// whole list (the water pictures above and the world pictures).
TEST_F(DemoSceneTest, TheWaterStagesLeaveOutWhatTheirPlaneClipsAwayWhole) {
  XMLNode lake;
  ASSERT_TRUE(
      lake.load(L"<OBJEKTE><OBJEKT NAME=\"SEE\" TYPE=\"WATER\"><BASE_DATA EFFECT=\"Water\"><RENDERPASSES DEFAULT=\"0\">"
                L"<Lake><REFLECTION ENABLED=\"0\"/><REFRACTION ENABLED=\"0\"/><DEPTH ENABLED=\"0\"/></Lake>"
                L"</RENDERPASSES><POSITION X=\"-4\" Y=\"0.55\" Z=\"1\"/><SCALE X=\"8\" Y=\"1\" Z=\"9\"/></BASE_DATA>"
                L"<MESH_DATA NAME=\"Wasser\"/></OBJEKT></OBJEKTE>",
                1));
  for (BaseObjekt* o : objects->loadObjects(lake)) loaded.push_back(o);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(-3, 2.4f, -6), D3DXVECTOR3(-3, 0.2f, 1));
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" "
                  L"QUALITY=\"MEDIUM\"/><ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  manager.load(config);
  auto* pass = dynamic_cast<RenderPassWater*>(manager.getRenderPass(L"Lake"));
  ASSERT_NE(pass, nullptr);
  struct StageLists : sigslot::has_slots<> {
    void onList(RenderPass& stage, std::vector<BaseObjekt*>& list) {
      std::vector<std::wstring>& names = byStage[stage.getPassPath().back()];
      for (BaseObjekt* o : list) names.push_back(o->getName());
    }
    bool has(const std::wstring& stage, const std::wstring& name) const {
      auto it = byStage.find(stage);
      return it != byStage.end() && std::find(it->second.begin(), it->second.end(), name) != it->second.end();
    }
    std::map<std::wstring, std::vector<std::wstring>> byStage;
  } lists;
  for (RenderPass* stage : {&pass->getReflectionPass(), &pass->getRefractionPass(), &pass->getDepthPass()})
    stage->renderListSignal.connect(&lists, &StageLists::onList);
  manager.setScenegraph(&graph);
  manager.render(look);
  ASSERT_EQ(lists.byStage.size(), 3u) << "each stage drew";
  EXPECT_TRUE(lists.has(L"REFLECTION", L"FASS"));
  EXPECT_FALSE(lists.has(L"REFLECTION", L"BODEN")) << "the ground lies below the plane";
  for (const wchar_t* below : {L"REFRACTION", L"DEPTH"}) {
    EXPECT_TRUE(lists.has(below, L"BODEN")) << below;
    EXPECT_FALSE(lists.has(below, L"FASS")) << below << ": the barrel stands above the plane";
  }
  manager.unload();
}

// A lake at y = 3.2 over the barrel (FASS, its top at y = 2.9 at x = -3,
// z = 1) seen steeply from above, grey, without reflection (a Fresnel
// factor of 1 and no specular light), with a blue depth fog that is full at
// 2 below the surface. At LOW the water shows only its own lit body, the
// same over the barrel as over the ground; at MEDIUM and HIGH it shows what
// lies below it: the barrel's top, 0.15 of the fog depth under the surface,
// as it looks without water tinted by the water colour, a little fogged;
// the ground, deeper than the fog depth, in the fog colour.
TEST_F(DemoSceneTest, WaterShowsTheRefractedSceneBelowFoggedByDepthAtMediumAndHigh) {
  XMLNode lake;
  ASSERT_TRUE(lake.load(
      L"<OBJEKTE><OBJEKT NAME=\"SEE\" TYPE=\"WATER\"><BASE_DATA EFFECT=\"Water\"><RENDERPASSES DEFAULT=\"0\">"
      L"<Lake><REFLECTION ENABLED=\"0\"/><REFRACTION ENABLED=\"0\"/><DEPTH ENABLED=\"0\"/></Lake></RENDERPASSES>"
      L"<POSITION X=\"-3\" Y=\"3.2\" Z=\"1\"/><SCALE X=\"4\" Y=\"1\" Z=\"4\"/></BASE_DATA>"
      L"<MESH_DATA NAME=\"Wasser\" SPECULAR_AMOUNT=\"0\"/><WATER_DATA FRESNEL_FAKTOR=\"1\" "
      L"WATER_COLOR_FLOAT=\"0.6 0.6 0.6 1\" FOG_COLOR_FLOAT=\"0 0 1 0\" MAX_REFRACT_DEPTH=\"2\"/></OBJEKT></OBJEKTE>",
      1));
  for (BaseObjekt* o : objects->loadObjects(lake)) loaded.push_back(o);
  ASSERT_EQ(loaded.size(), 9u);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(-3, 9, -1.5f), D3DXVECTOR3(-3, 2.9f, 1));
  const auto [bx, by] = pixelOf(look, D3DXVECTOR3(-3, 2.9f, 1), W, H);        // the barrel's top
  const auto [gx, gy] = pixelOf(look, D3DXVECTOR3(-4.3f, 0.5f, 2.3f), W, H);  // ground beside it
  ASSERT_LT(bx, static_cast<UINT>(W));
  ASSERT_LT(gx, static_cast<UINT>(W));
  D3DCOLOR barrel = 0, ground = 0;
  {
    RenderManager manager(device.get());
    renderFrame(manager, L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES></C>",
                look);
    barrel = backBufferAt(bx, by);
    ground = backBufferAt(gx, gy);
    manager.unload();
  }
  ASSERT_GT(std::abs(brightness(barrel) - brightness(ground)), 60) << std::hex << barrel << " " << ground;
  auto channel = [](D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
  for (const wchar_t* quality : {L"LOW", L"MEDIUM", L"HIGH"}) {
    SCOPED_TRACE(testing::Message() << "quality " << std::wstring(quality).c_str());
    RenderManager manager(device.get());
    const std::wstring config = std::wstring(
                                    L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" "
                                    L"QUALITY=\"") +
                                quality + L"\"/><ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>";
    renderFrame(manager, config.c_str(), look);
    const D3DCOLOR overBarrel = backBufferAt(bx, by), overGround = backBufferAt(gx, gy);
    if (std::wstring(quality) == L"LOW") {
      EXPECT_NEAR(brightness(overBarrel), brightness(overGround), 12) << std::hex << overBarrel << " " << overGround;
    } else {
      // The barrel: 85 % of its own colour tinted by the water's, 15 % of
      // the fog's blue.
      EXPECT_NEAR(channel(overBarrel, 16), 0.85 * 0.6 * channel(barrel, 16), 12)
          << std::hex << overBarrel << " " << barrel;
      EXPECT_NEAR(channel(overBarrel, 8), 0.85 * 0.6 * channel(barrel, 8), 12)
          << std::hex << overBarrel << " " << barrel;
      EXPECT_NEAR(channel(overBarrel, 0), 0.85 * 0.6 * channel(barrel, 0) + 0.15 * 255, 12)
          << std::hex << overBarrel << " " << barrel;
      EXPECT_EQ(overGround & 0xffff00u, 0u) << "deep water is all fog: " << std::hex << overGround;
      EXPECT_GT(channel(overGround, 0), 240) << std::hex << overGround;
    }
    manager.unload();
  }
}

// Ice patches over the ground, dark red water with a green surface texture
// (DemoGreen), drawn by the water pass; "LERPS" blends, in order, the
// texture over the water (first factor) and the water colour over that
// (third factor).
TEST_F(DemoSceneTest, IceBlendsItsSurfaceTextureAndWaterColourByItsLerps) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode textures;
  ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt"));
  TextureLoadOptions options;
  TextureManager* manager2D = D3DInterface::getInstance()->getTextureManager();
  manager2D->load(textures, options);
  ASSERT_NE(manager2D->getTexture2D(L"DemoGreen"), nullptr);
  const struct {
    const wchar_t* lerps;
    float x;
  } patches[] = {{L"0 1 0", -6.0f}, {L"1 1 0", -4.0f}, {L"0.5 1 0", -2.0f}, {L"1 1 1", 0.0f}};
  std::wstring xml = L"<OBJEKTE>";
  for (const auto& p : patches) {
    xml += L"<OBJEKT NAME=\"EIS" + std::to_wstring(xml.size()) +
           L"\" TYPE=\"ICE\"><BASE_DATA EFFECT=\"Ice\"><RENDERPASSES DEFAULT=\"0\"><Lake>"
           L"<REFLECTION ENABLED=\"0\"/><REFRACTION ENABLED=\"0\"/><DEPTH ENABLED=\"0\"/></Lake></RENDERPASSES>"
           L"<POSITION X=\"" +
           std::to_wstring(p.x) +
           L"\" Y=\"1\" Z=\"-6\"/><SCALE X=\"1.6\" Y=\"1\" Z=\"1.6\"/></BASE_DATA>"
           L"<MESH_DATA NAME=\"Wasser\" SPECULAR_AMOUNT=\"0\"/><WATER_DATA FRESNEL_FAKTOR=\"1\" "
           L"WATER_COLOR_FLOAT=\"0.5 0 0 1\"/><ICE_DATA SURFACE_TEXTURE=\"DemoGreen\" LERPS=\"" +
           p.lerps + L"\"/></OBJEKT>";
  }
  xml += L"</OBJEKTE>";
  XMLNode node;
  ASSERT_TRUE(node.load(xml, 1));
  for (BaseObjekt* o : objects->loadObjects(node)) loaded.push_back(o);
  ASSERT_EQ(loaded.size(), 12u);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(-3, 8, -10), D3DXVECTOR3(-3, 1, -6));
  RenderManager manager(device.get());
  renderFrame(manager,
              L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" QUALITY=\"LOW\"/>"
              L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>",
              look);
  std::vector<D3DCOLOR> seen;
  for (const auto& p : patches) {
    const auto [x, y] = pixelOf(look, D3DXVECTOR3(p.x, 1.01f, -6), W, H);
    seen.push_back(backBufferAt(x, y));
  }
  manager.unload();
  manager2D->releaseAll();
  auto r = [](D3DCOLOR c) { return static_cast<int>((c >> 16) & 0xff); };
  auto g = [](D3DCOLOR c) { return static_cast<int>((c >> 8) & 0xff); };
  const D3DCOLOR water = seen[0], texture = seen[1], half = seen[2], coloured = seen[3];
  // No texture: the lit red water.
  EXPECT_GT(r(water), 80) << std::hex << water;
  EXPECT_LT(g(water), 20) << std::hex << water;
  // All texture: DemoGreen.
  EXPECT_GT(g(texture), 240) << std::hex << texture;
  EXPECT_LT(r(texture), 10) << std::hex << texture;
  // Half and half.
  EXPECT_NEAR(r(half), r(water) / 2, 10) << std::hex << half;
  EXPECT_NEAR(g(half), 128, 10) << std::hex << half;
  // The water colour over everything: its own red, unlit.
  EXPECT_NEAR(r(coloured), 128, 3) << std::hex << coloured;
  EXPECT_LT(g(coloured), 5) << std::hex << coloured;
}

// The demo lake (data\objekte\demo_wasser.cfg) carries the wave normal map
// of the demo textures: as game time passes its waves move, so the lake
// looks different a few seconds later from the same place, while the
// ground beside it stays as it was.
TEST_F(DemoSceneTest, TheDemoLakesWavesMoveWithGameTime) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode textures, water;
  ASSERT_TRUE(textures.load(L"Texturen\\DemoTexturen.txt"));
  ASSERT_TRUE(water.load(L"data\\objekte\\demo_wasser.cfg"));
  TextureLoadOptions options;
  TextureManager* manager2D = D3DInterface::getInstance()->getTextureManager();
  manager2D->load(textures, options);
  ASSERT_NE(manager2D->getTexture2D(L"DemoWellen"), nullptr);
  const std::vector<BaseObjekt*> surfaces = objects->loadObjects(water);
  for (BaseObjekt* o : surfaces) loaded.push_back(o);
  ASSERT_EQ(surfaces.size(), 2u);
  auto* lake = dynamic_cast<WaterObjekt*>(surfaces[0]);
  ASSERT_NE(lake, nullptr);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(-4, 5, -7), D3DXVECTOR3(-4, 0.55f, 0));
  std::vector<std::pair<UINT, UINT>> onLake;
  for (float x = -7.0f; x <= -1.0f; x += 0.75f) onLake.push_back(pixelOf(look, D3DXVECTOR3(x, 0.56f, -1.5f), W, H));
  const auto beside = pixelOf(look, D3DXVECTOR3(1.5f, 0.5f, -2.0f), W, H);
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\"/><RENDERPASS NAME=\"Lake\" TYPE=\"WATER\" QUALITY=\"MEDIUM\"/>"
                  L"<ACTIVE_RENDERPASSES>\"|Main|\" \"|Lake|\"</ACTIVE_RENDERPASSES></C>",
                  1));
  manager.load(config);
  manager.setScenegraph(&graph);
  auto frame = [&]() {
    manager.render(look);
    std::vector<D3DCOLOR> texels;
    for (const auto& [x, y] : onLake) texels.push_back(backBufferAt(x, y));
    texels.push_back(backBufferAt(beside.first, beside.second));
    return texels;
  };
  const std::vector<D3DCOLOR> before = frame();
  // Some seconds of game time for the lake.
  PerfTimer clock(false);
  ASSERT_TRUE(clock.setUserTimeFactor(400.0));
  WaterObjekt::setClock(&clock);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  clock.update();
  lake->update(look, false);
  WaterObjekt::setClock(nullptr);
  ASSERT_GT(lake->getElapsedTime(), 4.0);
  const std::vector<D3DCOLOR> after = frame();
  manager.unload();
  manager2D->releaseAll();
  int moved = 0;
  for (std::size_t i = 0; i + 1 < before.size(); ++i) {
    if (std::abs(brightness(before[i]) - brightness(after[i])) > 6) ++moved;
  }
  EXPECT_GE(moved, static_cast<int>(onLake.size()) / 2) << moved << " of " << onLake.size() << " lake pixels changed";
  EXPECT_EQ(before.back(), after.back()) << "the ground beside the lake";
}

// The demo's own render configuration over the demo scene with its lake and
// mirror: the frame is drawn, and the environment cube (drawn from the
// camera by the plain pass) shows the ground below and its cleared colour
// above.
TEST_F(DemoSceneTest, TheDemoRenderConfigurationDrawsTheSceneAndTheEnvironmentCube) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode render;
  TextureCube* cube = loadLakeScene(render);
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(loaded.size(), 10u);
  CubeReader reader(graph, cube);
  graph.updateHierarchy(nullptr);
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(6, 5, -11), D3DXVECTOR3(-1, 1, 2));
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

// The demo's own frame (shadows, lake at MEDIUM, mirror, environment cube,
// z-buffer, post effects) leaves no target of its passes bound anywhere: a
// real reset of the device succeeds after it, and the frames after the reset
// show the same picture, the sun's shadow and the environment cube included.
TEST_F(DemoSceneTest, ARealDeviceResetAfterTheDemoFrameDrawsTheSameFrameAgain) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode render;
  TextureCube* cube = loadLakeScene(render);
  ASSERT_NE(cube, nullptr);
  CubeReader reader(graph, cube);
  graph.updateHierarchy(nullptr);
  // Every frame renders every throttled pass (the clock runs a second per frame).
  static DWORD clock = 0;
  clock = 0;
  RenderPass::setTickSource([]() -> DWORD { return clock += 1000; });
  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(1.5f, 12, -3), D3DXVECTOR3(1.5f, 0.5f, -0.75f));
  const D3DXVECTOR3 points[] = {D3DXVECTOR3(1.5f, 0.5f, -0.75f),   // KISTE_1's shadow
                                D3DXVECTOR3(4.0f, 0.5f, -0.75f),   // lit ground
                                D3DXVECTOR3(-2.0f, 0.55f, 0.0f)};  // the lake
  auto frame = [&](RenderManager& manager) {
    manager.render(look);
    std::vector<D3DCOLOR> texels;
    for (const D3DXVECTOR3& p : points) {
      const auto [x, y] = pixelOf(look, p, W, H);
      texels.push_back(backBufferAt(x, y));
    }
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(cube->getCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &surface), D3D_OK);
    if (surface != nullptr) {
      D3DSURFACE_DESC desc{};
      surface->GetDesc(&desc);
      texels.push_back(readTexel(device->getDevice(), surface, desc.Width / 2, desc.Height / 2));
      surface->Release();
    }
    return texels;
  };
  {
    RenderManager manager(device.get());
    manager.load(render);
    manager.setScenegraph(&graph);
    const std::vector<D3DCOLOR> before = frame(manager);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_LT(brightness(before[0]) * 10, brightness(before[1]) * 8)
        << "shadowed " << std::hex << before[0] << " lit " << before[1];
    ASSERT_NE(device->setPresenterParams(device->getPresentParams(), false), nullptr);
    EXPECT_TRUE(device->lastResetSucceeded());
    frame(manager);  // the first frame after a reset may still show the old z-buffer image
    const std::vector<D3DCOLOR> after = frame(manager);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(brightness(after[i]), brightness(before[i]), 12)
          << "point " << i << ": " << std::hex << before[i] << " then " << after[i];
    }
    manager.unload();
  }
  RenderPass::setTickSource(nullptr);
  device->getTextureManager()->releaseAll();
}

// An upright mirror at z = 9 facing the crate KISTE_1 (a 0.5 cube at
// (2, 3, 0)) behind the camera: through a reflection pass the mirror shows
// the crate where its mirror image lies, and the cleared sky beside it.
TEST_F(DemoSceneTest, TheMirrorShowsTheSceneInFrontOfIt) {
  const std::vector<BaseObjekt*> mirror = addObjects(
      *objects, graph, loaded,
      L"<OBJEKTE><OBJEKT NAME=\"SPIEGEL\" TYPE=\"REFLECTION\"><BASE_DATA EFFECT=\"Water\">"
      L"<RENDERPASSES DEFAULT=\"0\"><Mirror><REFLECTION ENABLED=\"0\"/></Mirror></RENDERPASSES>"
      L"<POSITION X=\"0\" Y=\"2\" Z=\"9\"/><SCALE X=\"4\" Y=\"1\" Z=\"3\"/><ROTATION PITCH=\"-90\"/>"
      L"</BASE_DATA><MESH_DATA NAME=\"Wasser\"/><WATER_DATA WATER_COLOR_FLOAT=\"1 1 1 1\"/></OBJEKT></OBJEKTE>");
  ASSERT_EQ(mirror.size(), 1u);

  LookAtCamera look(L"Look");
  aim(look, D3DXVECTOR3(0, 3.25f, 4), D3DXVECTOR3(0, 3.25f, 9));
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

  // Facing the driver from the front (it looks along -z).
  const D3DXVECTOR3 at = driver->getPosition();
  LookAtCamera look(L"Look");
  look.setAspectRatio(W / H);
  look.setNearFar(0.5, 100.0);
  look.setEyePosition(at + D3DXVECTOR3(0, 1.5f, -8));
  look.setLookAtPosition(at + D3DXVECTOR3(0, 1.5f, 0));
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
      for (const D3DXVECTOR3& p : {D3DXVECTOR3(0, 2.6f, 0), D3DXVECTOR3(-1.1f, 2.6f, 0), D3DXVECTOR3(1.1f, 2.6f, 0),
                                   D3DXVECTOR3(0, 0.5f, 0), D3DXVECTOR3(0, 5, 0)}) {
        const auto xy = pixel(at + p);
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
