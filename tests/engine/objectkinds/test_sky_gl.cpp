// The demo sky drawn on the OpenGL back end (offscreen) through the day:
// the background, the sun and the cloud layer of the demo objects, driven
// by the demo day cycle, read back from the frame. Skipped where no OpenGL
// context can be made.
#include <gtest/gtest.h>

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

}  // namespace
