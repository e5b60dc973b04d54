// The demo sky drawn on the OpenGL back end (offscreen) through the day:
// the background, the sun and the cloud layer of the demo objects, driven
// by the demo day cycle, read back from the frame. Skipped where no OpenGL
// context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/objectkinds/SunObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/scene/CameraKinds.h"
#include "tests/engine/objectkinds/DemoSceneGLSupport.h"

namespace {

using namespace Trov;

class SkyDrawn : public particletest::DemoGLScene {
 protected:
  void SetUp() override {
    SunObjekt::registerKind();
    DemoGLScene::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(loadObjects(L"data\\objekte\\demo_himmel.cfg").size(), 3u);
    graph.getSunLightSystem().findSunObjekte(*objects);
    ASSERT_EQ(graph.getSunLightSystem().getCloudParams().size(), 1u);
    clouds = dynamic_cast<SunObjekt*>(objects->find(L"WOLKEN"));
    ASSERT_NE(clouds, nullptr);
    ASSERT_EQ(graph.getSunLightSystem().getCloudParams()[0].object, clouds);
  }
  void TearDown() override {
    DemoGLScene::TearDown();
    unregisterObjektKind(L"SUN");
  }
  const wchar_t* sunlightFile() const override { return L"data\\scene\\demo_sunlight.cfg"; }

  // The frame at a time of day, seen from the camera (drawn twice: the
  // first frame picks the techniques, the second has the day's light).
  void frameAt(int hours, LookAtCamera& view) {
    graph.getSunLightSystem().setTimeOfDay(hours, 0, 0);
    for (int i = 0; i < 2; ++i) {
      graph.getSunLightSystem().updateLighting();
      graph.update(view, false);
      renderFrame(view);
    }
  }
  static void aim(LookAtCamera& view, const D3DXVECTOR3& eye, const D3DXVECTOR3& at, float aspect) {
    view.setAspectRatio(aspect);
    view.setNearFar(0.5, 200.0);
    view.setEyePosition(eye);
    view.setLookAtPosition(at);
    view.updateMatrices();
  }
  // The whole back buffer, row by row.
  std::vector<D3DCOLOR> frame() {
    std::vector<D3DCOLOR> pixels;
    IDirect3DSurface9* back = nullptr;
    if (device->getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return pixels;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (device->getDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                         nullptr) == D3D_OK &&
        device->getDevice()->GetRenderTargetData(back, copy) == D3D_OK) {
      D3DLOCKED_RECT locked{};
      if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        for (UINT y = 0; y < desc.Height; ++y) {
          const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) +
                                                              y * static_cast<UINT>(locked.Pitch));
          pixels.insert(pixels.end(), row, row + desc.Width);
        }
        copy->UnlockRect();
      }
    }
    if (copy != nullptr) copy->Release();
    back->Release();
    return pixels;
  }
  SunObjekt* clouds = nullptr;
};

TEST_F(SkyDrawn, TheSkyTurnsWithTheDayCycle) {
  if (IsSkipped()) return;
  const D3DXVECTOR3 eye(3, 1, -2);
  LookAtCamera look(L"Horizont");
  aim(look, eye, eye + D3DXVECTOR3(0, 0.3f, 1), W / H);
  // A point of the sky in view, away from the sun.
  const D3DXVECTOR3 skyPoint = eye + D3DXVECTOR3(-0.3f, 0.2f, 1.0f) * 30.0f;

  frameAt(12, look);
  const D3DCOLOR noon = pixelAt(look, skyPoint);
  frameAt(0, look);
  const D3DCOLOR midnight = pixelAt(look, skyPoint);
  EXPECT_GT(brightness(noon), brightness(midnight) + 60) << std::hex << noon << " at noon, " << midnight << " at night";
  EXPECT_GT(noon & 0xff, (noon >> 16) & 0xff) << "a blue sky at noon " << std::hex << noon;

  // The day cycle colours and turns the clouds.
  EXPECT_NEAR(clouds->getCloudColor()[0], 0x30 / 255.0f, 1e-3f) << "the night record";
  frameAt(12, look);
  EXPECT_NEAR(clouds->getCloudColor()[0], 1.0f, 1e-3f) << "the noon record";
  EXPECT_NEAR(clouds->getCloudRotationSpeed(), 0.04f, 1e-4f);

  // The sun stands where the day cycle puts the light, brighter than the sky.
  D3DXVECTOR3 toSun = graph.getSunLightSystem().getLightDirection();
  D3DXVec3Normalize(&toSun, &toSun);
  LookAtCamera sunward(L"Sonne");
  aim(sunward, eye, eye + toSun + D3DXVECTOR3(0.05f, 0, 0), W / H);
  frameAt(12, sunward);
  const D3DCOLOR sun = pixelAt(sunward, eye + toSun * 40.0f);
  const D3DCOLOR beside = pixelAt(sunward, eye + (toSun + D3DXVECTOR3(0.4f, 0, 0.2f)) * 40.0f);
  EXPECT_GT(brightness(sun), brightness(beside) + 30) << std::hex << sun << " in the sun, " << beside << " beside it";
}

// The sun and the clouds drawn within the part of the screen where they show
// give the frame drawn with the whole domes, pixel for pixel: the sun ahead,
// at the edge of the view, behind, looked up at; the horizon level, seen
// from above and below; a low sun; a camera away from the domes' centre.
TEST_F(SkyDrawn, DrawingTheDomesWhereTheyShowKeepsTheFrame) {
  if (IsSkipped()) return;
  struct View {
    const char* what;
    int hours;
    D3DXVECTOR3 look;  // from the eye, in terms of the direction to the sun (x, y, z: across, up, along)
    bool awayFromCentre;
  };
  const View views[] = {
      {"the sun ahead", 12, D3DXVECTOR3(0.05f, 0, 1), false},
      {"the sun at the left edge", 12, D3DXVECTOR3(0.75f, 0, 1), false},
      {"the sun just out of view", 12, D3DXVECTOR3(1.3f, 0, 1), false},
      {"the sun behind", 12, D3DXVECTOR3(0, 0, -1), false},
      {"looking up past the sun", 12, D3DXVECTOR3(0.1f, 2.0f, 1), false},
      {"looking down", 12, D3DXVECTOR3(0.2f, -3.0f, 1), false},
      {"a low sun", 7, D3DXVECTOR3(0.1f, -0.1f, 1), false},
      {"the sun ahead, the eye away from the domes' centre", 12, D3DXVECTOR3(0.05f, 0, 1), true},
  };
  const bool wasOn = SunObjekt::screenBoundSwitch();
  for (const View& v : views) {
    SCOPED_TRACE(v.what);
    graph.getSunLightSystem().setTimeOfDay(v.hours, 0, 0);
    D3DXVECTOR3 toSun = graph.getSunLightSystem().getLightDirection();
    D3DXVec3Normalize(&toSun, &toSun);
    D3DXVECTOR3 across, up(0, 1, 0), above;
    D3DXVec3Cross(&across, &up, &toSun);
    D3DXVec3Normalize(&across, &across);
    D3DXVec3Cross(&above, &toSun, &across);
    const D3DXVECTOR3 direction = across * v.look.x + above * v.look.y + toSun * v.look.z;
    const D3DXVECTOR3 eye(3, 1, -2);
    LookAtCamera camera(L"Blick");
    aim(camera, eye, eye + direction, W / H);
    frameAt(v.hours, camera);
    if (v.awayFromCentre) {
      // The domes stay where the last update put them; the camera moves on.
      aim(camera, eye + D3DXVECTOR3(20, 5, -10), eye + D3DXVECTOR3(20, 5, -10) + direction, W / H);
    }
    SunObjekt::screenBoundSwitch() = false;
    renderFrame(camera);
    const std::vector<D3DCOLOR> whole = frame();
    SunObjekt::screenBoundSwitch() = true;
    renderFrame(camera);
    const std::vector<D3DCOLOR> bounded = frame();
    ASSERT_EQ(whole.size(), bounded.size());
    ASSERT_FALSE(whole.empty());
    int worst = 0;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      int d = 0;
      for (int shift = 0; shift < 24; shift += 8)
        d = std::max(
            d, std::abs(static_cast<int>((whole[i] >> shift) & 0xff) - static_cast<int>((bounded[i] >> shift) & 0xff)));
      worst = std::max(worst, d);
      if (d > 0) ++differing;
    }
    EXPECT_EQ(worst, 0) << differing << " pixels differ";
    DWORD scissor = TRUE;
    device->getDevice()->GetRenderState(D3DRS_SCISSORTESTENABLE, &scissor);
    EXPECT_EQ(scissor, static_cast<DWORD>(FALSE)) << "the scissor is put back";
  }
  SunObjekt::screenBoundSwitch() = wasOn;
}

// The demo's background map is its sky map: the background dome reads it
// once, and where the view shows the map magnified at least four times (a
// narrow view) only at its first level; each frame is the one drawn with
// both reads and every level, pixel for pixel.
TEST_F(SkyDrawn, ABackgroundMapThatIsTheSkyMapIsReadOnce) {
  if (IsSkipped()) return;
  auto* background = dynamic_cast<SunObjekt*>(objects->find(L"HIMMEL"));
  ASSERT_NE(background, nullptr);
  const D3DXVECTOR3 eye(3, 1, -2);
  const struct {
    const char* what;
    double fov;
    const wchar_t* form;
  } views[] = {{"wide", 90.0, SunObjekt::kOneMapPermutation}, {"narrow", 30.0, SunObjekt::kOneMapLevelZeroPermutation}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    LookAtCamera view(L"Horizont");
    // Looking a little down: the background's lower half and the sky above.
    aim(view, eye, eye + D3DXVECTOR3(0.2f, -0.15f, 1), W / H);
    view.setFov(v.fov);
    view.updateMatrices();
    frameAt(12, view);
    ASSERT_NE(BaseObjekt::getSkyTexture(), nullptr);
    ASSERT_EQ(BaseObjekt::getSkyTexture(), BaseObjekt::getBackgroundTexture());
    EXPECT_EQ(background->getEffect(), background->getEffectBundle()->getPermutationEffect(v.form));
    const std::vector<D3DCOLOR> once = frame();
    BaseObjekt::cheaperColourFormsSwitch() = false;
    renderFrame(view);
    const std::vector<D3DCOLOR> twice = frame();
    EXPECT_EQ(background->getEffect(), background->getEffectBundle()->getPermutationEffect(L"Render"));
    BaseObjekt::cheaperColourFormsSwitch() = true;
    ASSERT_FALSE(once.empty());
    ASSERT_EQ(once.size(), twice.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < once.size(); ++i) differing += (once[i] & 0xffffff) != (twice[i] & 0xffffff);
    EXPECT_EQ(differing, 0u);
  }

  // Another background map: both maps are read.
  BaseTexture* map = BaseObjekt::getBackgroundTexture();
  BaseObjekt::setBackgroundTexture(nullptr);
  background->setRenderTechnique(0, 0);
  EXPECT_EQ(background->getEffect(), background->getEffectBundle()->getPermutationEffect(L"Render"));
  BaseObjekt::setBackgroundTexture(map);
}

// A sky map counts as magnified at least four times everywhere only under
// a perspective projection whose narrowest pixels span a quarter of the
// map's smallest texel angle: the game's view at 1024 x 768 does, a small
// or wide one, a cube face of a small map, a parallel projection or a map
// of no size do not.
TEST(SkyMapMagnified, HoldsOnlyWhereEveryPixelIsAQuarterTexelOrLess) {
  D3DXMATRIX game, wide, parallel;
  D3DXMatrixPerspectiveFovLH(&game, 60.0f * 0.017453292f, 1024.0f / 768.0f, 0.5f, 500.0f);
  D3DXMatrixPerspectiveFovLH(&wide, 90.0f * 0.017453292f, 1.0f, 0.5f, 500.0f);
  D3DXMatrixOrthoLH(&parallel, 100.0f, 100.0f, 0.5f, 500.0f);
  EXPECT_TRUE(SunObjekt::skyMapMagnified(64, game, 1024, 768));
  EXPECT_FALSE(SunObjekt::skyMapMagnified(64, game, 320, 240));
  EXPECT_FALSE(SunObjekt::skyMapMagnified(256, game, 1024, 768));
  EXPECT_TRUE(SunObjekt::skyMapMagnified(64, wide, 768, 768));
  EXPECT_FALSE(SunObjekt::skyMapMagnified(64, wide, 256, 256));
  EXPECT_FALSE(SunObjekt::skyMapMagnified(64, parallel, 1024, 768));
  EXPECT_FALSE(SunObjekt::skyMapMagnified(0, game, 1024, 768));
}

}  // namespace
