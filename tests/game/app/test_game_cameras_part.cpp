// The race cameras with the part alone: a RaceCameras on a fake game (no
// program entry), the engine's camera manager holding the level's cameras
// and the level's camera-attach configuration read as the loader reads it.
// The camera keys step through the configuration's cameras (a missing one
// skipped, wrapping both ways, the new camera's name shown) and the game
// camera's attach points (wrapping); a race starts with the first camera,
// bound to the player's car; the chase camera's field of view follows the
// car's speed, also under the Pause key but not under another pause.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/Notice.h"
#include "game/app/race/RaceCameras.h"
#include "platform/win32/textcodec.h"
#include "tests/support/XmlText.h"

namespace {

struct ShownNotice {
  std::wstring text;
  double seconds;
  bool lengthFromNowOn;
};

// The game as the race cameras see it: the race's player car and terrain,
// and the notices it was asked to show.
class FakeCameraGame : public RaceCamerasHost {
 public:
  Trov::CarObjekt* playerCar() const override { return car; }
  Trov::BaseObjekt* terrain() const override { return ground; }
  void showNotice(const std::wstring& text, double seconds, bool lengthFromNowOn) override {
    notices.push_back({text, seconds, lengthFromNowOn});
  }

  Trov::CarObjekt* car = nullptr;
  Trov::BaseObjekt* ground = nullptr;
  std::vector<ShownNotice> notices;
};

// The player's car with the chase camera's places on it.
Trov::XMLNode carNode() {
  return testsupport::parse(
      L"<OBJEKT NAME=\"SPIELER\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\">"
      L"<CAMERA_ATTACH NAME=\"HINTEN\"/><CAMERA_ATTACH NAME=\"WEIT\"/><CAMERA_ATTACH NAME=\"OBEN\"/>"
      L"</BASE_DATA></OBJEKT>");
}

class RaceCamerasPart : public ::testing::Test {
 protected:
  void SetUp() override {
    m_car = new Trov::CarObjekt(carNode(), nullptr);
    game = new FakeCameraGame;
    game->car = m_car;
    links.cameras = &cameras;
    links.texts = &Trov::TrovEngine::getInstance().getTextManager();
    links.clock = &clock;
    part = std::make_unique<RaceCameras>(std::unique_ptr<RaceCamerasHost>(game), links);
    // The level's configuration as the loader reads it: cleared, then each
    // file; "B" has no camera in this level.
    part->clearConfig();
    part->loadConfig(
        testsupport::parse(L"<CAMERA_ATTACH_CONFIG>"
                           L"<EINTRAG CAMERA_NAME=\"game_cam\" LOCAL_ATTACH_POINTS=\"HINTEN WEIT OBEN\"/>"
                           L"<EINTRAG CAMERA_NAME=\"B\"/><EINTRAG CAMERA_NAME=\"ego_cam\"/>"
                           L"</CAMERA_ATTACH_CONFIG>"));
  }
  void TearDown() override {
    part.reset();
    cameras.releaseAllCameras();
    cameras.setActiveCamera(nullptr);
    m_car->release();
  }

  // A camera of the level with its field of view's limits and its name's
  // text id.
  Trov::Camera* addCamera(const std::wstring& name, const std::wstring& extrema = L"60 60") {
    auto* camera =
        new Trov::LookAtCamera(testsupport::parse(L"<CAMERA NAME=\"" + name + L"\" FOV=\"60\" FOV_EXTREMA=\"" +
                                                  extrema + L"\" USER_STRING=\"TXT_" + name + L"\"/>"));
    cameras.addCamera(camera, false);
    return camera;
  }
  // The field of view a fraction of the way between the camera's limits
  // (as they count at the camera's aspect).
  static double fovAt(const Trov::Camera& camera, double fraction) {
    double least = 0.0, most = 0.0;
    camera.getFovExtrema(least, most);
    return least + (most - least) * fraction;
  }
  static std::wstring nameOf(const Trov::NamedObject* object) { return object ? object->getName() : L"(none)"; }

  // The engine's camera manager, emptied after each test.
  Trov::CameraManager& cameras = *Trov::TrovEngine::getInstance().getCameraManager();
  Trov::PerfTimer clock{false};
  FakeCameraGame* game = nullptr;  // the part's
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<RaceCameras> part;
  Trov::CarObjekt* m_car = nullptr;
};

TEST_F(RaceCamerasPart, TheCameraKeysStepThroughTheLevelsCamerasAndWrap) {
  Trov::Camera* chase = addCamera(GameIds::kChaseCameraName);
  Trov::Camera* ego = addCamera(L"ego_cam");
  // The race starts with the first camera, bound to the car's first place.
  part->forgetCamera();
  part->setActiveCamera(part->cycleCamera(nullptr, 0));
  ASSERT_EQ(part->gameCamera(), chase);
  EXPECT_EQ(cameras.getActiveCamera(), chase);
  EXPECT_EQ(part->cameraMode(), 0);
  EXPECT_EQ(part->attachMode(), 2);
  EXPECT_EQ(chase->getAttachedObjekt(), m_car);
  EXPECT_EQ(nameOf(chase->getAttachPoint()), L"HINTEN");
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0].seconds, Notice::kCameraLength);
  EXPECT_TRUE(game->notices[0].lengthFromNowOn);

  // Forwards "B" is missing: on to the ego camera, then round to the chase
  // camera; backwards the same the other way.
  struct Step {
    int direction;
    Trov::Camera* expected;
    int mode;
  };
  for (const Step& s : {Step{1, ego, 2}, Step{1, chase, 0}, Step{-1, ego, 2}, Step{-1, chase, 0}}) {
    part->stepCameraKey(s.direction);
    EXPECT_EQ(part->gameCamera(), s.expected) << s.direction;
    EXPECT_EQ(cameras.getActiveCamera(), s.expected) << s.direction;
    EXPECT_EQ(part->cameraMode(), s.mode) << s.direction;
  }
  EXPECT_EQ(game->notices.size(), 5u) << "each camera switched to shows its name";

  // No listed camera exists: the view stays as it is, nothing is shown.
  part->clearConfig();
  part->loadConfig(testsupport::parse(L"<C><EINTRAG CAMERA_NAME=\"X\"/><EINTRAG CAMERA_NAME=\"Y\"/></C>"));
  part->stepCameraKey(1);
  EXPECT_EQ(part->gameCamera(), chase);
  EXPECT_EQ(game->notices.size(), 5u);
}

TEST_F(RaceCamerasPart, TheAttachPointKeysStepThroughTheCarsPlacesAndWrap) {
  Trov::Camera* chase = addCamera(GameIds::kChaseCameraName);
  part->setActiveCamera(part->cycleCamera(nullptr, 0));
  ASSERT_EQ(part->gameCamera(), chase);
  for (const auto& [direction, expected] : std::vector<std::pair<int, std::wstring>>{
           {1, L"WEIT"}, {1, L"OBEN"}, {1, L"HINTEN"}, {-1, L"OBEN"}, {-1, L"WEIT"}}) {
    part->stepAttachPointKey(direction);
    EXPECT_EQ(nameOf(chase->getAttachPoint()), expected) << direction;
  }
  // A camera without attach points keeps none.
  addCamera(L"ego_cam");
  part->stepCameraKey(1);
  EXPECT_EQ(part->attachMode(), 0);
  part->stepAttachPointKey(1);
  EXPECT_EQ(part->gameCamera()->getAttachPoint(), nullptr);
}

TEST_F(RaceCamerasPart, TheChaseCamerasFieldOfViewFollowsTheSpeed) {
  Trov::Camera* chase = addCamera(GameIds::kChaseCameraName, L"50 90");
  part->setActiveCamera(part->cycleCamera(nullptr, 0));
  ASSERT_EQ(part->cameraMode(), 0);
  // From the smallest field of view at rest to the largest at 50 and above,
  // forwards or backwards.
  struct Case {
    float speed;
    double fraction;
  };
  for (const Case& c :
       {Case{0.0f, 0.0}, Case{25.0f, 0.5}, Case{-12.5f, 0.25}, Case{50.0f, 1.0}, Case{80.0f, 1.0}, Case{-80.0f, 1.0}}) {
    part->followCar(*m_car, c.speed, nullptr);
    EXPECT_NEAR(chase->getFov(), fovAt(*chase, c.fraction), 1e-4) << c.speed;
  }
  EXPECT_GT(fovAt(*chase, 1.0), fovAt(*chase, 0.0) + 1.0) << "the limits are apart";
  // A pause (the menu's) holds the camera; under the Pause key it follows.
  part->followCar(*m_car, 0.0f, nullptr);
  clock.setPauseSlot(GameIds::kPauseMenuSlot, true);
  part->followCar(*m_car, 25.0f, nullptr);
  EXPECT_NEAR(chase->getFov(), fovAt(*chase, 0.0), 1e-4) << "paused";
  clock.setPauseSlot(GameIds::kPauseMenuSlot, false);
  clock.setPauseSlot(GameIds::kPauseKeySlot, true);
  part->followCar(*m_car, 25.0f, nullptr);
  EXPECT_NEAR(chase->getFov(), fovAt(*chase, 0.5), 1e-4) << "held by the Pause key";
  clock.setPauseSlot(GameIds::kPauseKeySlot, false);

  // The ego camera's field of view stands; without a camera nothing moves.
  Trov::Camera* ego = addCamera(L"ego_cam", L"50 90");
  part->stepCameraKey(1);
  ASSERT_EQ(part->gameCamera(), ego);
  const double egoFov = ego->getFov();
  part->followCar(*m_car, 50.0f, nullptr);
  EXPECT_EQ(ego->getFov(), egoFov);
  part->forgetCamera();
  part->followCar(*m_car, 50.0f, nullptr);
  EXPECT_EQ(part->gameCamera(), nullptr);
}

}  // namespace
