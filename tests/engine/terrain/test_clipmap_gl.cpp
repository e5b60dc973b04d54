// The clipmap terrain drawn by its own draw with the demo clipmap effect on
// the OpenGL back end, seen from above in one colour: the nested levels
// leave no background pixel inside the outermost level, also after the
// viewer moved and the textures scrolled. Skipped where no OpenGL context
// can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/objects/Camera.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"

namespace {

class ClipmapOpenGL : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    win32::takeMessageBoxes();
    params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    ASSERT_TRUE(d3d.init(params));
    Trov::BaseTexture::setDeviceInterface(&d3d);
    Trov::Effect::setDeviceInterface(&d3d);
    Trov::Effect::useEffectCache = false;
    Trov::Effect::writeEffectCache = false;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::XMLNode effects;
    const bool loaded = effects.load(L"data\\fx\\fx_config.cfg");
    // Effects made on another test's device are let go first.
    Trov::EffectManager::getInstance()->clear();
    if (loaded) Trov::EffectManager::getInstance()->load(effects);
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded);
    ready = true;
  }
  void TearDown() override {
    if (!ready) return;
    Trov::EffectManager::getInstance()->clear();
    Trov::Effect::setDeviceInterface(nullptr);
    Trov::Effect::useEffectCache = true;
    Trov::Effect::writeEffectCache = true;
    Trov::BaseTexture::setDeviceInterface(nullptr);
  }

  // Draws the terrain with its mask technique (white) on black and counts
  // the black pixels within half units of the centre (the frame shows 80
  // units from top to bottom).
  int holesAround(Trov::ClipmapObjekt& terrain, Trov::Camera& camera, float halfUnits, const char* technique = "Mask",
                  float frameUnits = 80.0f) {
    IDirect3DDevice9* device = d3d.getDevice();
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    ID3DXEffect* fx = terrain.getEffect()->getD3DXEffect();
    fx->SetTechnique(fx->GetTechniqueByName(technique));
    UINT passes = 0;
    EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(fx->BeginPass(0), D3D_OK);
    terrain.render(camera);
    fx->EndPass();
    fx->End();
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    int holes = 0;
    const int half = static_cast<int>(halfUnits * static_cast<float>(desc.Height) / frameUnits);
    const int cx = static_cast<int>(desc.Width / 2), cy = static_cast<int>(desc.Height / 2);
    for (int y = cy - half; y <= cy + half; ++y) {
      const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (int x = cx - half; x <= cx + half; ++x) {
        const D3DCOLOR c = row[x];
        holes += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 30;
      }
    }
    const auto* corner = reinterpret_cast<const D3DCOLOR*>(locked.pBits);
    background = (corner[0] & 0x00FFFFFFu) == 0;
    copy->UnlockRect();
    copy->Release();
    back->Release();
    return holes;
  }

  Trov::LogSilence quiet;
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  devicetest::TestD3D d3d{[](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; }};
  bool ready = false;
  bool background = false;
};

TEST_F(ClipmapOpenGL, TheLevelsLeaveNoHolesAndScrollWithTheViewer) {
  // 64 x 64 units, one grid unit per world unit; three levels of 15 points:
  // the outermost spans 56 units around the viewer.
  Trov::XMLNode node;
  ASSERT_TRUE(
      node.load(L"<OBJEKT NAME=\"Ringe\" TYPE=\"CLIPMAP\"><BASE_DATA EFFECT=\"Clipmap\">"
                L"<POSITION X=\"-32\" Y=\"0\" Z=\"-32\"/><SCALE X=\"64\" Y=\"8\" Z=\"64\"/></BASE_DATA>"
                L"<CLIPMAP_DATA SIZE_TEX=\"64\" SIZE_CENTER=\"16\" ANZ_LAYERS=\"3\" RAND_TYP=\"WRAP\">"
                L"<HEIGHTMAP TYPE=\"PERLIN\" SCALE=\"4 4\" SEED=\"3\"/></CLIPMAP_DATA></OBJEKT>",
                1));
  auto* terrain = new Trov::ClipmapObjekt(node, nullptr);
  terrain->postInit(0);
  terrain->setRenderTechnique(0, 0);
  ASSERT_NE(terrain->getEffect(), nullptr) << "the \"Clipmap\" bundle";
  ASSERT_NE(terrain->getLevels(), nullptr);

  // 80 units from the top of the frame to its bottom.
  auto camera = testsupport::LookAtCamera::down(L"oben");
  camera.setOrthographic(80.0f * 4.0f / 3.0f, 80.0f, 1.0f, 2000.0f);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 500.0f, 0.0f));
  terrain->calcCameraParams(camera, nullptr);
  // The levels sit within a few units of the viewer: 22 units each way lie
  // inside the outermost level.
  EXPECT_EQ(holesAround(*terrain, camera, 22.0f), 0);
  EXPECT_TRUE(background) << "the frame corner lies outside the levels";
  EXPECT_EQ(terrain->getLevels()->getLastDrawCalls(), 6u + 4u + 4u);

  // The viewer moves by whole and half units in both directions: the
  // textures scroll and the rings follow, still without holes.
  const float path[][2] = {{0.5f, 0.0f}, {3.0f, 1.7f}, {-2.2f, 5.1f}, {-6.0f, -4.0f}};
  for (const auto& p : path) {
    camera.setEyePosition(D3DXVECTOR3(p[0], 500.0f, p[1]));
    terrain->calcCameraParams(camera, nullptr);
    EXPECT_EQ(holesAround(*terrain, camera, 22.0f), 0) << p[0] << ", " << p[1];
  }
  terrain->release();
}

// The demo clipmap with its layer textures, lit by a sun overhead: the
// ground covers the frame's middle.
TEST_F(ClipmapOpenGL, TheDemoClipmapDrawsWithItsEffect) {
  const std::filesystem::path data = std::filesystem::path(TOLVO_SOURCE_DIR) / "data";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(data);
  Trov::XMLNode textures, objects;
  const bool loaded =
      textures.load(L"Texturen\\TerrainTexturen.txt", 0) && objects.load(L"data\\objekte\\demo_clipmap.cfg", 0);
  Trov::TextureLoadOptions options;
  if (loaded) d3d.getTextureManager()->load(textures, options);
  Trov::ClipmapObjekt* terrain = loaded ? new Trov::ClipmapObjekt(*objects.getChild(L"OBJEKT"), nullptr) : nullptr;
  std::filesystem::current_path(before);
  ASSERT_NE(terrain, nullptr);
  terrain->postInit(0);
  terrain->setRenderTechnique(0, 0);
  ASSERT_NE(terrain->getEffect(), nullptr);
  const D3DXVECTOR3 sun(0.0f, 1.0f, 0.0f);
  const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.3f, 0.3f, 0.3f, 1.0f);
  terrain->setLightParams(&sun, &diffuse, &ambient);
  auto camera = testsupport::LookAtCamera::down(L"oben");
  camera.setOrthographic(400.0f * 4.0f / 3.0f, 400.0f, 1.0f, 2000.0f);
  camera.setEyePosition(D3DXVECTOR3(10.0f, 600.0f, -20.0f));
  terrain->calcCameraParams(camera, nullptr);
  EXPECT_EQ(holesAround(*terrain, camera, 150.0f, "Diffuse", 400.0f), 0);
  terrain->release();
  d3d.getTextureManager()->releaseAll();
}

}  // namespace
