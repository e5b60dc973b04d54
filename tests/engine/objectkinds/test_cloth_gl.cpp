// The demo flag and a falling cloth drawn on the OpenGL back end with the
// mesh effect: the flag shows where it hangs, and a cloth that falls to the
// ground is drawn where the simulation moved it, not where it started.
// Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objectkinds/ClothMeshObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LookAtCamera.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

class ClothOpenGL : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    win32::takeMessageBoxes();
    D3DInterface::getInstance();  // the singleton's device slot first; ours wins
    params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    d3d = std::make_unique<devicetest::TestD3D>(
        [](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
    ASSERT_TRUE(d3d->init(params));
    BaseTexture::setDeviceInterface(d3d.get());
    Effect::setDeviceInterface(d3d.get());
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    XMLNode effects, meshes, flagMesh;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    ASSERT_TRUE(meshes.load(L"data\\meshes\\meshes.msh"));
    ASSERT_TRUE(flagMesh.load(L"data\\meshes\\fahne.msh"));
    EffectManager::getInstance()->load(effects);
    D3DInterface::getInstance()->getMeshManager()->load(meshes);
    D3DInterface::getInstance()->getMeshManager()->load(flagMesh);
    XMLNode scenes;
    ASSERT_TRUE(scenes.load(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S"><GRAVITATION Y="-9.81"/></SCENE></PHYSX>)", 1));
    PhysXEngine::getInstance()->releaseScenes();
    PhysXEngine::getInstance()->loadScenes(scenes);
    ASSERT_NE(PhysXEngine::getInstance()->getActiveScene(), nullptr);
    ClothMeshObjekt::registerKind();
    camera.setEyePosition(D3DXVECTOR3(-5.2f, 2.6f, 4.0f));
  }
  void TearDown() override {
    unregisterObjektKind(L"CLOTH_MESH");
    objects.releaseAll();
    PhysXEngine::getInstance()->releaseScenes();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    Effect::setDeviceInterface(nullptr);
    BaseTexture::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }
  NxScene& nx() { return *PhysXEngine::getInstance()->getActiveScene()->getNxScene(); }
  void run(BaseObjekt& o, int steps) {
    for (int i = 0; i < steps; ++i) {
      nx().simulate(1.0f / 60.0f);
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
      o.updatePhysXActors(true);
    }
  }
  // Draws the object alone and reads the back buffer back.
  void draw(BaseObjekt& o) {
    IDirect3DDevice9* device = d3d->getDevice();
    const D3DXVECTOR3 sun(0.0f, 0.5f, -1.0f);
    const D3DXCOLOR diffuse(1.0f, 1.0f, 1.0f, 1.0f), ambient(0.4f, 0.4f, 0.4f, 1.0f);
    o.calcCameraParams(camera, nullptr);
    o.setRenderTechnique(0, 0);
    ASSERT_NE(o.getEffect(), nullptr);
    o.setLightParams(&sun, &diffuse, &ambient);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    ID3DXEffect* fx = o.getEffect()->getD3DXEffect();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    o.render(camera);
    fx->EndPass();
    fx->End();
    device->EndScene();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    pixels.assign(std::size_t(desc.Width) * desc.Height, 0);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x)
        pixels[std::size_t(y) * desc.Width + x] =
            reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] &
            0x00FFFFFFu;
    copy->UnlockRect();
    copy->Release();
    back->Release();
  }
  // The colour at the middle of the screen (where the camera looks).
  D3DCOLOR centre() const { return pixels[std::size_t(desc.Height / 2) * desc.Width + desc.Width / 2]; }
  // The rows and columns with drawn pixels: top, bottom, left, right.
  std::array<int, 4> drawnRect() const {
    std::array<int, 4> r{INT_MAX, -1, INT_MAX, -1};
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (!pixels[i]) continue;
      const int x = int(i % desc.Width), y = int(i / desc.Width);
      r[0] = std::min(r[0], y), r[1] = std::max(r[1], y), r[2] = std::min(r[2], x), r[3] = std::max(r[3], x);
    }
    return r;
  }

  LogSilence quiet;
  testsupport::CwdGuard cwd;
  Window window;
  D3DInitParams params{&window};
  std::unique_ptr<devicetest::TestD3D> d3d;
  ObjektManager objects;
  testsupport::LookAtCamera camera =
      testsupport::LookAtCamera::along(L"vorne", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 0.5, 100.0);
  D3DSURFACE_DESC desc{};
  std::vector<D3DCOLOR> pixels;
};

// One device per process: the effects are compiled for it.
TEST_F(ClothOpenGL, FlagDrawsWhereItHangsAndAFallingClothWhereTheSimulationMovedIt) {
  XMLNode file;
  ASSERT_TRUE(file.load(L"data\\objekte\\demo_fahne.cfg"));
  const std::vector<BaseObjekt*> loaded = objects.loadObjects(file);
  ASSERT_EQ(loaded.size(), 2u);
  auto* flag = dynamic_cast<ClothMeshObjekt*>(loaded[1]);
  ASSERT_NE(flag, nullptr);
  ASSERT_TRUE(flag->createPhysX());
  run(*flag, 60);
  draw(*flag);
  // The middle of the flag (where the camera looks) shows its stripes,
  // lit; the flag covers about 1.5 x 1 of the view and no more.
  const D3DCOLOR colour = centre();
  EXPECT_GT((colour >> 16 & 0xFF) + (colour >> 8 & 0xFF) + (colour & 0xFF), 60u) << std::hex << colour;
  const std::array<int, 4> flagRect = drawnRect();
  const int height = flagRect[1] - flagRect[0], width = flagRect[3] - flagRect[2];
  EXPECT_GT(height, 20);
  EXPECT_NEAR(double(width) / height, 1.5, 0.4) << width << " x " << height;
  EXPECT_LT(width, int(desc.Width) / 2);
  flag->releasePhysX();

  // A cloth of the same mesh without a hold falls freely.
  XMLNode other;
  ASSERT_TRUE(
      other.load(LR"(<OBJEKTE><OBJEKT NAME="TUCH" TYPE="CLOTH_MESH">
      <BASE_DATA EFFECT="Mesh"><POSITION X="-5.95" Y="3.1" Z="8"/></BASE_DATA>
      <MESH_DATA NAME="Fahne"/></OBJEKT></OBJEKTE>)",
                 1));
  const std::vector<BaseObjekt*> more = objects.loadObjects(other);
  ASSERT_EQ(more.size(), 1u);
  auto* cloth = dynamic_cast<ClothMeshObjekt*>(more[0]);
  ASSERT_NE(cloth, nullptr);
  ASSERT_TRUE(cloth->createPhysX());
  run(*cloth, 1);
  draw(*cloth);
  EXPECT_NE(centre(), 0u) << "drawn where it starts";
  const std::array<int, 4> before = drawnRect();
  // Half a second later it has fallen more than a metre (free fall): the
  // drawn cloth has moved down by more than its own height.
  run(*cloth, 30);
  draw(*cloth);
  EXPECT_EQ(centre(), 0u) << "gone from where it started";
  const std::array<int, 4> after = drawnRect();
  ASSERT_GE(after[1], 0) << "still drawn";
  EXPECT_GT(after[0], before[1]) << "below where it was";
  EXPECT_NEAR(after[3] - after[2], before[3] - before[2], 4) << "the same width";
}

}  // namespace
