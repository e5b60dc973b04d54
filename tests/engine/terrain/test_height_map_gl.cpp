// The terrain's level-of-detail triangles drawn on the OpenGL back end: a
// flat-shaded terrain seen from above leaves no background pixel inside it;
// the demo terrain draws with its effect, also in the sun-shadow stage; the
// smaller forms of the terrain effect draw the very pictures of the general
// one. Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/objects/MySingleObjektManager.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/Parameter.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"

namespace {

// The back buffer's pixels, row after row (none when it cannot be read).
std::vector<D3DCOLOR> backBufferPixels(IDirect3DDevice9* device) {
  std::vector<D3DCOLOR> pixels;
  IDirect3DSurface9* back = nullptr;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return pixels;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  D3DLOCKED_RECT locked{};
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(back, copy) == D3D_OK &&
      copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
    for (UINT y = 0; y < desc.Height; ++y) {
      const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      pixels.insert(pixels.end(), row, row + desc.Width);
    }
    copy->UnlockRect();
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  return pixels;
}

// A GL device of a size with the demo's effects (the configuration as
// `choose` makes it of "fx_config.cfg") and terrain textures loaded, and
// the demo terrain's description; the engine's device links, the effects
// and the textures are let go when it goes.
class DemoTerrainDevice {
 public:
  DemoTerrainDevice(UINT width, UINT height)
      : m_params(&m_window),
        m_d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; }) {
    win32::takeMessageBoxes();
    m_params.m_displayMode = D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
  }
  ~DemoTerrainDevice() {
    if (!m_ready) return;
    m_d3d.getTextureManager()->releaseAll();
    Trov::EffectManager::getInstance()->clear();
    Trov::Effect::setDeviceInterface(nullptr);
    Trov::Effect::useEffectCache = true;
    Trov::Effect::writeEffectCache = true;
    Trov::BaseTexture::setDeviceInterface(nullptr);
  }
  DemoTerrainDevice(const DemoTerrainDevice&) = delete;
  DemoTerrainDevice& operator=(const DemoTerrainDevice&) = delete;

  // The device, the effects, the textures and the description; false when
  // any of them failed.
  bool load(const std::function<Trov::XMLNode(const Trov::XMLNode&)>& choose) {
    if (!m_d3d.init(m_params)) return false;
    m_ready = true;
    Trov::BaseTexture::setDeviceInterface(&m_d3d);
    Trov::Effect::setDeviceInterface(&m_d3d);
    Trov::Effect::useEffectCache = false;
    Trov::Effect::writeEffectCache = false;
    // The game root of the demo data is the working directory while loading.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::XMLNode config, textures;
    const bool loaded = config.load(L"data\\fx\\fx_config.cfg") && textures.load(L"Texturen\\TerrainTexturen.txt", 0);
    if (loaded) {
      Trov::EffectManager::getInstance()->load(choose(config));
      Trov::TextureLoadOptions options;
      m_d3d.getTextureManager()->load(textures, options);
    }
    std::ifstream in(std::filesystem::path("data") / "objekte" / "demo_terrain.cfg", std::ios::binary);
    m_demo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::current_path(before);
    return loaded && !m_demo.empty();
  }
  IDirect3DDevice9* device() { return m_d3d.getDevice(); }
  // The text of "demo_terrain.cfg".
  const std::string& demo() const { return m_demo; }

 private:
  Trov::Window m_window;
  Trov::D3DInitParams m_params;
  devicetest::TestD3D m_d3d;
  bool m_ready = false;
  std::string m_demo;
};

// A height-map terrain made from the first object of a description, the
// objects' registry for its life (released with it), post-initialised.
class RegisteredTerrain {
 public:
  explicit RegisteredTerrain(const std::string& description) {
    if (!m_objects.load(std::wstring(description.begin(), description.end()), 1)) return;
    const Trov::XMLNode* object = m_objects.getChild(L"OBJEKT");
    if (object == nullptr) return;
    auto* made = new Trov::HeightMapObjekt(*object, nullptr);
    if (!m_registry.add(made, true)) return;
    Trov::Parameter::setObjektRegistry(&m_registry);
    made->postInit(0);
    terrain = made;
  }
  ~RegisteredTerrain() {
    Trov::Parameter::setObjektRegistry(nullptr);
    m_registry.releaseAll();
  }
  RegisteredTerrain(const RegisteredTerrain&) = delete;
  RegisteredTerrain& operator=(const RegisteredTerrain&) = delete;

  // Null when the description held no terrain.
  Trov::HeightMapObjekt* terrain = nullptr;

 private:
  Trov::XMLNode m_objects;
  Trov::MySingleObjektManager<Trov::BaseObjekt*> m_registry;
};

TEST(TerrainOpenGL, AFlatShadedTerrainHasNoHolesSeenFromAbove) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  Trov::LogSilence quiet;
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  devicetest::TestD3D d3d([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  ASSERT_TRUE(d3d.init(params));
  Trov::BaseTexture::setDeviceInterface(&d3d);
  IDirect3DDevice9* device = d3d.getDevice();

  Trov::XMLNode node;
  ASSERT_TRUE(
      node.load(L"<OBJEKT NAME=\"Flach\"><BASE_DATA><SCALE X=\"64\" Y=\"8\" Z=\"64\"/></BASE_DATA>"
                L"<HEIGHTMAP_DATA SIZE=\"64\"><PERLIN_NOISE SCALE=\"5\" FAKTOR=\"0.5\" ENABLE=\"1\"/>"
                L"</HEIGHTMAP_DATA></OBJEKT>",
                1));
  auto* terrain = new Trov::HeightMapObjekt(node, nullptr);
  ASSERT_NE(terrain->getIndexBuffer(), nullptr);
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  const D3DXVECTOR3 viewpoint(-20.0f, 2.0f, -25.0f);  // fine near one corner, coarse far from it
  terrain->calcCameraParams(camera, &viewpoint);
  void* data = nullptr;
  ASSERT_EQ(terrain->getIndexBuffer()->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
  const unsigned count = terrain->collectIndices(static_cast<std::uint32_t*>(data));
  terrain->getIndexBuffer()->Unlock();
  ASSERT_GT(count, 24u);

  // White triangles on black, orthographic from above: 80 units across 240
  // pixels of height.
  D3DXMATRIX world, view, projection;
  D3DXMatrixIdentity(&world);
  const D3DXVECTOR3 eye(0.0f, 100.0f, 0.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixOrthoLH(&projection, 80.0f * 320.0f / 240.0f, 80.0f, 1.0f, 1000.0f);
  device->SetTransform(D3DTS_WORLD, &world);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device->SetTexture(0, nullptr);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  device->SetVertexDeclaration(nullptr);
  device->SetFVF(Trov::HeightMapObjekt::kVertexFormat);
  device->SetStreamSource(0, terrain->getVertexBuffer(), 0, sizeof(Trov::TerrainVertex));
  device->SetIndices(terrain->getIndexBuffer());
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 65 * 65, 0, count / 3), D3D_OK);
  device->EndScene();

  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(
      device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
      D3D_OK);
  ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The inner grid spans about ±28 units: pixels within ±26 units of the
  // centre (78 pixels each way) must all be drawn.
  int background = 0, inside = 0;
  for (int y = 120 - 78; y <= 120 + 78; ++y) {
    const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
    for (int x = 160 - 78; x <= 160 + 78; ++x) {
      ++inside;
      if ((row[x] & 0x00FFFFFFu) == 0) ++background;
    }
  }
  // Outside the stretched ring (beyond ±64 units) nothing is drawn.
  const auto* top = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits));
  const D3DCOLOR corner = top[0] & 0x00FFFFFFu;
  copy->UnlockRect();
  copy->Release();
  back->Release();
  EXPECT_EQ(background, 0) << "of " << inside;
  EXPECT_NE(corner, 0u) << "the stretched ring reaches the screen corner";
  terrain->release();
  Trov::BaseTexture::setDeviceInterface(nullptr);
}

// The demo terrain drawn by its own draw with the demo terrain effect, seen
// from high above: its layers cover the middle of the frame, lit by a sun
// overhead.
TEST(TerrainOpenGL, TheDemoTerrainDrawsWithItsEffect) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  Trov::LogSilence quiet;
  DemoTerrainDevice gl(320, 240);
  ASSERT_TRUE(gl.load([](const Trov::XMLNode& config) { return config; }));
  RegisteredTerrain demo(gl.demo());
  Trov::HeightMapObjekt* terrain = demo.terrain;
  ASSERT_NE(terrain, nullptr);
  terrain->setRenderTechnique(0, 0);
  ASSERT_NE(terrain->getEffect(), nullptr) << "the \"Terrain\" bundle";
  const D3DXVECTOR3 sun(0.0f, 1.0f, 0.0f);
  const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.3f, 0.3f, 0.3f, 1.0f);
  terrain->setLightParams(&sun, &diffuse, &ambient);

  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 600.0f, 0.0f));
  terrain->calcCameraParams(camera, nullptr);
  IDirect3DDevice9* device = gl.device();
  // A one-texel sun shadow map and a light matrix that puts every point on
  // that texel at depth 0.5: a map of 1 leaves everything lit, a map of 0
  // shades everything.
  IDirect3DTexture9* map = nullptr;
  ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &map, nullptr), D3D_OK);
  auto fillMap = [&](D3DCOLOR value) {
    D3DLOCKED_RECT texel{};
    ASSERT_EQ(map->LockRect(0, &texel, nullptr, 0), D3D_OK);
    *static_cast<D3DCOLOR*>(texel.pBits) = value;
    map->UnlockRect(0);
  };
  D3DXMATRIX identity, toLight;
  D3DXMatrixIdentity(&identity);
  std::memset(&toLight, 0, sizeof(toLight));
  toLight._43 = 0.5f;
  toLight._44 = 1.0f;
  // The technique of a pass kind (0 plain, 4 sun shadow) drawn from above;
  // the brightness (sum of the channels) of the samples around the centre.
  auto draw = [&](unsigned passKind, std::vector<int>& samples) {
    terrain->setRenderTechnique(passKind, 1);
    ID3DXEffect* fx = terrain->getEffect()->getD3DXEffect();
    // As a render pass does: the technique of its kind.
    ASSERT_NE(terrain->getEffect()->getTechnique(passKind), nullptr);
    fx->SetTechnique(terrain->getEffect()->getTechnique(passKind));
    fx->SetTexture("g_ShadowTexture", map);
    fx->SetMatrix("g_View", &identity);
    fx->SetMatrix("g_ViewToLightProj", &toLight);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    terrain->render(camera);
    fx->EndPass();
    fx->End();
    fx->SetTexture("g_ShadowTexture", nullptr);
    device->EndScene();
    const std::vector<D3DCOLOR> pixels = backBufferPixels(device);
    ASSERT_EQ(pixels.size(), 320u * 240u);
    for (int y = 120 - 60; y <= 120 + 60; y += 4) {
      for (int x = 160 - 60; x <= 160 + 60; x += 4) {
        const D3DCOLOR c = pixels[static_cast<std::size_t>(y) * 320u + static_cast<std::size_t>(x)];
        samples.push_back(static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)));
      }
    }
  };
  std::vector<int> plain, lit, shaded;
  draw(0, plain);
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](int b) { return b < 30; }), 0)
      << "dark samples of " << plain.size();
  // The sun-shadow stage redraws the terrain with its shadow technique: in
  // the sun it looks as the plain pass drew it (not its depth), in shadow
  // it keeps its ambient light and the received share of the sun.
  fillMap(0xFFFFFFFFu);
  draw(4, lit);
  fillMap(0xFF000000u);
  draw(4, shaded);
  ASSERT_EQ(lit.size(), plain.size());
  ASSERT_EQ(shaded.size(), plain.size());
  int notAsLit = 0, notShaded = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (std::abs(lit[i] - plain[i]) > 6) ++notAsLit;
    if (shaded[i] >= plain[i] * 6 / 10 || shaded[i] <= plain[i] / 10) ++notShaded;
  }
  EXPECT_EQ(notAsLit, 0) << "of " << plain.size() << " samples, e.g. " << lit[0] << " for " << plain[0];
  EXPECT_EQ(notShaded, 0) << "of " << plain.size() << " samples, e.g. " << shaded[0] << " for " << plain[0];
  map->Release();
}

// The picture of a terrain in the technique of a pass kind (0 plain, 4 sun
// shadow, 9 deferred: its colour target), every pixel of the back buffer.
std::vector<D3DCOLOR> drawTerrain(IDirect3DDevice9* device, Trov::HeightMapObjekt& terrain, Trov::Camera& camera,
                                  unsigned passKind) {
  terrain.setRenderTechnique(passKind, 1);
  Trov::Effect* effect = terrain.getEffect();
  ID3DXEffect* fx = effect != nullptr ? effect->getD3DXEffect() : nullptr;
  if (fx == nullptr || effect->getTechnique(passKind) == nullptr) return {};
  fx->SetTechnique(effect->getTechnique(passKind));
  const D3DXVECTOR3 eye = camera.calcEyePosition();
  const D3DXVECTOR4 eyeWorld(eye.x, eye.y, eye.z, 1.0f);
  fx->SetVector("g_CameraPosWorld", &eyeWorld);
  device->BeginScene();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  UINT passes = 0;
  fx->Begin(&passes, 0);
  fx->BeginPass(0);
  terrain.render(camera);
  fx->EndPass();
  fx->End();
  device->EndScene();
  return backBufferPixels(device);
}

// The passes of one camera draw one device copy of the morphing demo
// terrain: the first pass builds it, the others (also after a pass of
// another camera, which gets a copy of its own) draw the same pixels without
// building it again; an edit of the heights makes the next pass build it
// afresh.
TEST(TerrainOpenGL, ThePassesOfOneCameraShareOneUploadOfTheTerrain) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  Trov::LogSilence quiet;
  DemoTerrainDevice gl(160, 120);
  ASSERT_TRUE(gl.load([](const Trov::XMLNode& config) { return config; }));
  RegisteredTerrain demo(gl.demo());
  Trov::HeightMapObjekt* terrain = demo.terrain;
  ASSERT_NE(terrain, nullptr);
  ASSERT_TRUE(terrain->getMorphing());
  const D3DXVECTOR3 sun(0.3f, 0.8f, 0.5f);
  const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.3f, 0.3f, 0.3f, 1.0f);
  terrain->setLightParams(&sun, &diffuse, &ambient);
  const Trov::TerrainDrawCache& cache = terrain->getDrawCache();
  IDirect3DDevice9* device = gl.device();

  // Low over the ground, where the walk refines and morphs the grid.
  auto main = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  auto other = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  main.setEyePosition(D3DXVECTOR3(20.0f, 40.0f, -30.0f));
  other.setEyePosition(D3DXVECTOR3(-60.0f, 70.0f, 50.0f));
  auto pass = [&](Trov::Camera& camera, unsigned kind) {
    terrain->calcCameraParams(camera, nullptr);
    return drawTerrain(device, *terrain, camera, kind);
  };
  const auto fills = cache.fills();
  const std::vector<D3DCOLOR> first = pass(main, 0);
  ASSERT_EQ(first.size(), 160u * 120u);
  EXPECT_EQ(cache.fills(), fills + 1);
  const unsigned indices = terrain->getIndexCount();
  EXPECT_GT(indices, 0u);
  EXPECT_EQ(pass(main, 9).size(), first.size());
  const std::vector<D3DCOLOR> otherPicture = pass(other, 0);
  EXPECT_EQ(cache.fills(), fills + 2) << "the second camera draws a copy of its own";
  EXPECT_NE(otherPicture, first);
  EXPECT_EQ(pass(main, 0), first);
  EXPECT_EQ(terrain->getIndexCount(), indices);
  EXPECT_EQ(cache.fills(), fills + 2) << "a pass of the first camera built its copy again";

  // Raise the ground under the camera: every pass of the open edit builds
  // its copy afresh; after its end the last one is drawn on.
  const D3DXVECTOR2 below = terrain->worldToUV(D3DXVECTOR3(20.0f, 0.0f, -30.0f));
  terrain->beginEdit();
  for (int dz = -3; dz <= 3; ++dz)
    for (int dx = -3; dx <= 3; ++dx) terrain->addHeight(below + D3DXVECTOR2(dx / 256.0f, dz / 256.0f), 8.0);
  const std::vector<D3DCOLOR> edited = pass(main, 0);
  EXPECT_NE(edited, first) << "the open edit is not drawn";
  EXPECT_EQ(cache.fills(), fills + 3);
  const std::vector<D3DCOLOR> editedAgain = pass(main, 0);
  EXPECT_EQ(cache.fills(), fills + 4) << "a pass of the open edit drew an older copy";
  terrain->endEdit();
  EXPECT_EQ(pass(main, 0), editedAgain);
  EXPECT_EQ(cache.fills(), fills + 4);
}

// The demo terrain (four layers, one bump map) and the same with its first
// layer's texture only and no bump (the other layers keep their weights but
// read black), each drawn with the smaller form it picks and then with the
// general form of a bundle that has no other, from high above (the far
// scale only) and from near the ground (the near scale and the bump): the
// same pixels.
TEST(TerrainOpenGL, TheSmallerFormsOfTheEffectDrawTheGeneralFormsPictures) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  Trov::LogSilence quiet;
  DemoTerrainDevice gl(160, 120);
  // The pool, the terrain bundle and that bundle with "Render" only.
  ASSERT_TRUE(gl.load([](const Trov::XMLNode& config) {
    Trov::XMLNode effects(L"FX_CONFIG");
    for (const Trov::XMLNode* child : config.getChildren()) {
      const Trov::XMLAttribute* name = child->getAttribute(L"NAME");
      if (child->getName() == L"EFFECT_POOL") effects.addChild(new Trov::XMLNode(*child));
      if (child->getName() != L"EFFECT_BUNDLE" || name == nullptr || name->getValue() != L"Terrain") continue;
      effects.addChild(new Trov::XMLNode(*child));
      auto* general = new Trov::XMLNode(*child);
      general->getAttribute(L"NAME")->setValue(L"TerrainAllgemein");
      for (int k = general->getChildCount(L"PERMUTATION") - 1; k >= 0; --k) {
        Trov::XMLNode* permutation = general->getChild(L"PERMUTATION", k);
        if (permutation->getAttribute(L"NAME")->getValue() != L"Render") general->removeChild(permutation);
      }
      effects.addChild(general);
    }
    return effects;
  }));
  const std::string& demo = gl.demo();
  Trov::EffectBundle* general = Trov::EffectManager::getInstance()->getEffectBundle(L"TerrainAllgemein");
  ASSERT_NE(general, nullptr);

  std::string oneLayer = demo;
  for (const char* cut : {" TEX_TERRAIN1=\"TerrainSand\"", " TEX_TERRAIN2=\"TerrainErde\"",
                          " TEX_TERRAIN3=\"TerrainFels\"", " TEX_BUMP0=\"TerrainBump\"", " BUMP=\"0.5\""}) {
    const std::size_t at = oneLayer.find(cut);
    ASSERT_NE(at, std::string::npos) << cut;
    oneLayer.erase(at, std::strlen(cut));
  }
  const D3DXVECTOR3 sun(0.3f, 0.8f, 0.5f);
  const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.3f, 0.3f, 0.3f, 1.0f);
  IDirect3DDevice9* device = gl.device();
  for (const auto& [text, form] : {std::pair{demo, L"RenderLayers4Bump1"}, std::pair{oneLayer, L"RenderLayers1"}}) {
    RegisteredTerrain made(text);
    Trov::HeightMapObjekt* terrain = made.terrain;
    ASSERT_NE(terrain, nullptr);
    terrain->setLightParams(&sun, &diffuse, &ambient);
    Trov::EffectBundle* own = terrain->getEffectBundle();
    ASSERT_NE(own, nullptr);
    // Near the ground: 6 units above a grid point of the first layer (the
    // others read black in the second terrain).
    const unsigned n = terrain->getGridSize();
    D3DXVECTOR3 grass(0.0f, -1000.0f, 0.0f);
    for (unsigned z = 8; z < n && grass.y == -1000.0f; z += 8) {
      for (unsigned x = 8; x < n && grass.y == -1000.0f; x += 8) {
        float weight = 0.0f;
        if (terrain->getDominantLayer(x, z, weight) == 0 && weight > 0.9f)
          grass = terrain->getFinePositions()[x + n * z];
      }
    }
    ASSERT_NE(grass.y, -1000.0f) << "no grass";
    for (const D3DXVECTOR3& eye : {D3DXVECTOR3(0.0f, 600.0f, 0.0f), grass + D3DXVECTOR3(0.0f, 6.0f, 0.0f)}) {
      const float height = eye.y;
      auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
      camera.setEyePosition(eye);
      // The level of detail (and the morphing of the grid) once for the
      // camera: each form draws the same triangles.
      terrain->calcCameraParams(camera, nullptr);
      for (const unsigned kind : {0u, 4u, 9u}) {
        SCOPED_TRACE(testing::Message() << "form " << std::wstring(form) << ", height " << height << ", pass kind "
                                        << kind);
        terrain->setEffectBundle(own);
        const std::vector<D3DCOLOR> small = drawTerrain(device, *terrain, camera, kind);
        EXPECT_EQ(terrain->getEffect(), own->getPermutationEffect(form));
        terrain->setEffectBundle(general);
        const std::vector<D3DCOLOR> full = drawTerrain(device, *terrain, camera, kind);
        EXPECT_EQ(terrain->getEffect(), general->getPermutationEffect(L"Render"));
        ASSERT_EQ(small.size(), 160u * 120u);
        ASSERT_EQ(full.size(), small.size());
        std::size_t differing = 0, ground = 0;
        for (std::size_t i = 0; i < small.size(); ++i) {
          differing += small[i] != full[i];
          ground += (full[i] & 0x00FFFFFFu) != 0;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(ground, small.size() / 2) << "the ground fills the picture";
      }
    }
  }
}

}  // namespace
