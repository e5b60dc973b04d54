// The menu world with the part alone: a MenuWorld on a fake game (no
// program entry), the demo's menu camera poses, the demo's tennis ball in an
// object manager of its own with the demo's physics scene, and a camera
// looking along +z on the null device's 800 x 600 display.
//
// The menu camera: a menu level's look-at camera is taken as it is, another
// kind gets a new look-at camera where it looked from; a pose is taken at
// once at the farthest zoom, a new state's pose is reached by the glide, the
// pointer swings the camera and the wheel zooms it. The balls: a left click
// on the world throws a copy of "Tennisball" from the camera along the
// pointer's ray, at 15 units a second for a short click and faster the
// longer the button was held; a right click, a click on a window, a click
// outside the menu level or without a camera throws nothing; the twelfth
// throw takes the first ball again, so eleven balls exist. The selection
// menus: in a LAN game a step goes over the modes it cannot use, alone every
// mode counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUISystem.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/MeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "engine/scene/SceneGraph.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/MenuWorld.h"
#include "game/rules/SelectMenu.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/game/rules/RulesTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using menuflow::GameState;

const D3DXVECTOR3 kViewEye(0.0f, 1.0f, -10.0f);
const D3DXVECTOR3 kViewLookAt(0.0f, 1.0f, 0.0f);

float worldDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

std::string worldText(const D3DXVECTOR3& v) {
  return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}

// The game as the menu world sees it.
class FakeWorldHost : public MenuWorldHost {
 public:
  GameState gameState() const override { return state; }
  void pointer(float& relX, float& relY) const override {
    relX = pointerX;
    relY = pointerY;
  }
  bool isMenuLevel() const override { return menuLevel; }
  Trov::Camera* viewCamera() const override { return camera; }
  bool inLanGame() const override { return lan; }

  GameState state = GameState::MainMenu;
  float pointerX = 0.5f;
  float pointerY = 0.5f;
  bool menuLevel = true;
  Trov::Camera* camera = nullptr;
  bool lan = false;
};

// A preview object of a selectable part: a plain object of a name.
class PreviewObject : public Trov::BaseObjekt {
 public:
  PreviewObject(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

class MenuWorldPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    Trov::MeshObjekt::registerKind();
    Trov::XMLNode physics;
    ASSERT_TRUE(physics.load(L"data\\physik\\demo_physx.cfg"));
    Trov::PhysXEngine::getInstance()->releaseScenes();
    Trov::PhysXEngine::getInstance()->loadScenes(physics);
    ASSERT_NE(Trov::PhysXEngine::getInstance()->getActiveScene(), nullptr);

    objects = std::make_unique<Trov::ObjektManager>();
    objects->connectEditor(d3d.get(), nullptr, nullptr);
    Trov::XMLNode ballFile;
    ASSERT_TRUE(ballFile.load(L"data\\objekte\\menu_tennisball.cfg"));
    ASSERT_EQ(objects->loadObjects(ballFile).size(), 1u);
    ASSERT_NE(objects->find(GameIds::kBallObject), nullptr) << "no ball to copy";
    sceneGraph = std::make_unique<Trov::SceneGraph>();

    view = new Trov::LookAtCamera(L"Blick");
    view->setAspectRatio(800.0f / 600.0f);
    view->setNearFar(0.1, 1000.0);
    view->setFov(60.0);
    view->setEyePosition(kViewEye);
    view->setLookAtPosition(kViewLookAt);
    host.camera = view;
    links.objects = objects.get();
    links.sceneGraph = sceneGraph.get();
    links.cameras = Trov::CameraManager::getInstance();
    links.gui = &gui();
    world = std::make_unique<MenuWorld>(std::move(ownedHost), links);
  }
  void TearDown() override {
    world.reset();
    // What a selection case put into the engine's objects and the rules.
    Trov::TrovEngine::getInstance().getObjektManager()->releaseAll();
    rulestest::resetRules();
    Trov::CameraManager::getInstance()->releaseAllCameras();
    if (view != nullptr) view->release();
    sceneGraph.reset();
    if (objects != nullptr) objects->releaseAll();
    objects.reset();
    Trov::PhysXEngine::getInstance()->releaseScenes();
    Trov::unregisterObjektKind(L"MESH");
    guitest::GUITest::TearDown();
  }

  // The balls thrown so far (the copies, not the ball they copy).
  std::vector<Trov::BaseObjekt*> thrownBalls() const {
    std::vector<Trov::BaseObjekt*> found;
    objects->findObjectsContaining(L"Tennisball_", found);
    return found;
  }
  Trov::BaseObjekt* ball(int number) const { return objects->find(L"Tennisball_" + std::to_wstring(number)); }
  static D3DXVECTOR3 velocityOf(const Trov::BaseObjekt* object) {
    const NxActor* actor = object != nullptr ? object->getFirstPhysXActor() : nullptr;
    const NxVec3 v = actor != nullptr ? actor->getLinearVelocity() : NxVec3(0.0f, 0.0f, 0.0f);
    return D3DXVECTOR3(v.x, v.y, v.z);
  }
  static float speedOf(const Trov::BaseObjekt* object) {
    const NxActor* actor = object != nullptr ? object->getFirstPhysXActor() : nullptr;
    return actor != nullptr ? actor->getLinearVelocity().magnitude() : -1.0f;
  }
  // A press and, after that many milliseconds, the release of a button at
  // the point.
  void click(float x, float y, int button = Trov::MOUSE_BUTTON_LEFT, LONGLONG heldMs = 0) {
    world->buttonPressed();
    clock.advanceMilliseconds(heldMs);
    world->throwBall(mouseAt(x, y), static_cast<Trov::TrovMouseButton>(button));
  }
  // The menu camera's pose of a state at a zoom factor, as the presets give it.
  D3DXVECTOR3 poseEye(GameState state, float zoom) const {
    const MenuCameraPreset& p = world->presets().get(static_cast<int>(state));
    return p.lookAt + p.direction * (p.distance * zoom);
  }

  testsupport::CwdGuard cwd;
  win32::ManualClock clock{1000 * win32::kTicksPerMillisecond};
  // The fake game, owned by the world once it is made.
  std::unique_ptr<FakeWorldHost> ownedHost = std::make_unique<FakeWorldHost>();
  FakeWorldHost& host = *ownedHost;
  std::unique_ptr<Trov::ObjektManager> objects;
  std::unique_ptr<Trov::SceneGraph> sceneGraph;
  Trov::LookAtCamera* view = nullptr;
  // The engine objects the world works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<MenuWorld> world;
};

// ------------------------------------------------------------ menu camera

TEST_F(MenuWorldPart, AMenuLevelsLookAtCameraIsTakenAndAnotherKindGetsANewOneWhereItLooked) {
  Trov::CameraManager* cameras = Trov::CameraManager::getInstance();
  // The level's active camera is a look-at camera: it becomes the menu camera.
  auto* own = new Trov::LookAtCamera(L"Eigene");
  cameras->addCamera(own, true);
  EXPECT_EQ(world->takeLevelCamera(), own);
  EXPECT_EQ(world->camera(), own);
  EXPECT_EQ(cameras->getCameras().size(), 1u);
  cameras->releaseAllCameras();

  // Another kind: a new look-at camera, the active one, where it looked from.
  auto* free = new Trov::FreeCamera(L"Frei");
  free->setNearFar(0.5, 700.0);
  free->setFov(45.0);
  free->setEyePosition(D3DXVECTOR3(3.0f, 4.0f, 5.0f));
  cameras->addCamera(free, true);
  Trov::LookAtCamera* taken = world->takeLevelCamera();
  ASSERT_NE(taken, nullptr);
  EXPECT_NE(static_cast<Trov::Camera*>(taken), static_cast<Trov::Camera*>(free));
  EXPECT_EQ(taken->getName(), GameIds::kMenuCameraName);
  EXPECT_EQ(cameras->getActiveCamera(), taken);
  EXPECT_EQ(cameras->getCameras().size(), 2u);
  EXPECT_EQ(taken->getEyePosition(), free->getEyePosition());
  EXPECT_NEAR(taken->getFov(), free->getFov(), 1e-9);
  double nearClip = 0.0, farClip = 0.0;
  taken->getNearFar(nearClip, farClip);
  EXPECT_DOUBLE_EQ(nearClip, 0.5);
  EXPECT_DOUBLE_EQ(farClip, 700.0);

  // A level's start forgets it: the camera is the old level's.
  world->forgetCamera();
  EXPECT_EQ(world->camera(), nullptr);
  const D3DXVECTOR3 eye = taken->getEyePosition();
  world->applyPreset();
  world->updateCamera(0.5f);
  EXPECT_EQ(taken->getEyePosition(), eye);
}

TEST_F(MenuWorldPart, ThePoseOfTheStateIsTakenAtOnceAndANewStatesPoseIsReachedByTheGlide) {
  ASSERT_TRUE(world->loadPresets(GameIds::kMenuCameraPresetFile));
  auto* camera = new Trov::LookAtCamera(L"Menu");
  Trov::CameraManager::getInstance()->addCamera(camera, true);
  ASSERT_EQ(world->takeLevelCamera(), camera);

  // At once: the main menu's pose at the farthest zoom.
  const MenuCameraPreset& main = world->presets().get(static_cast<int>(GameState::MainMenu));
  world->applyPreset();
  EXPECT_LT(worldDistance(camera->getLookAtPosition(), main.lookAt), 1e-4f);
  EXPECT_LT(worldDistance(camera->getEyePosition(), poseEye(GameState::MainMenu, main.zoomMax)), 1e-4f);
  EXPECT_NEAR(camera->getFov(), main.fov, 1e-4);

  // The car choice: each tick moves a share of the way, the pose is reached
  // and kept; the zoom factor stays the farthest (1 in both poses).
  host.state = GameState::CarChoice;
  const MenuCameraPreset& car = world->presets().get(static_cast<int>(GameState::CarChoice));
  const float before = worldDistance(camera->getLookAtPosition(), car.lookAt);
  world->updateCamera(0.1f);
  const float afterOne = worldDistance(camera->getLookAtPosition(), car.lookAt);
  EXPECT_GT(afterOne, 0.5f * before) << "the glide jumped";
  EXPECT_LT(afterOne, before);
  for (int tick = 0; tick < 300; ++tick) world->updateCamera(0.1f);
  EXPECT_LT(worldDistance(camera->getLookAtPosition(), car.lookAt), 1e-3f) << worldText(camera->getLookAtPosition());
  EXPECT_LT(worldDistance(camera->getEyePosition(), poseEye(GameState::CarChoice, car.zoomMax)), 1e-3f)
      << worldText(camera->getEyePosition());
  EXPECT_NEAR(camera->getFov(), car.fov, 1e-3);

  // The pointer at the right edge (half way from the centre to a corner's
  // reach) swings the eye off the pose's axis by half the swing angle around
  // the look-at point; back in the centre it returns.
  host.pointerX = 1.0f;
  for (int tick = 0; tick < 300; ++tick) world->updateCamera(0.1f);
  const D3DXVECTOR3 swung = camera->getEyePosition() - car.lookAt;
  const D3DXVECTOR3 axis = car.direction;
  const float cosine = D3DXVec3Dot(&swung, &axis) / D3DXVec3Length(&swung);
  EXPECT_NEAR(std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 180.0f / D3DX_PI, 0.5f * car.swingAngle, 0.5f);
  EXPECT_NEAR(D3DXVec3Length(&swung), car.distance * car.zoomMax, 1e-3f);
  host.pointerX = 0.5f;
  for (int tick = 0; tick < 300; ++tick) world->updateCamera(0.1f);
  EXPECT_LT(worldDistance(camera->getEyePosition(), poseEye(GameState::CarChoice, car.zoomMax)), 1e-3f);

  // The wheel turned far towards the player zooms in to the nearest the
  // pose allows.
  world->zoomByWheel(1.0f, 120.0f * 10.0f);
  for (int tick = 0; tick < 300; ++tick) world->updateCamera(0.1f);
  EXPECT_LT(worldDistance(camera->getEyePosition(), poseEye(GameState::CarChoice, car.zoomMin)), 1e-3f)
      << worldText(camera->getEyePosition());
}

// ------------------------------------------------------------ tennis balls

TEST_F(MenuWorldPart, ABallLeavesTheCameraAlongThePointersRayFasterTheLongerTheButtonWasHeld) {
  struct Case {
    float x, y;       // the pointer on the 800 x 600 display
    LONGLONG heldMs;  // the button held down
    float speed;
    D3DXVECTOR3 towards;  // the sign of each component of the ray (0: none)
    const char* what;
  };
  const Case cases[] = {
      {400.0f, 300.0f, 0, 15.0f, {0, 0, 1}, "a short click in the centre"},
      {700.0f, 300.0f, 300, 15.0f, {1, 0, 1}, "a click right of the centre, held the shortest time that counts"},
      {400.0f, 50.0f, 500, 25.0f, {0, 1, 1}, "a click above the centre, held half a second"},
      {100.0f, 550.0f, 1000, 50.0f, {-1, -1, 1}, "a click low on the left, held a second"},
      {400.0f, 300.0f, 4000, 50.0f, {0, 0, 1}, "a click held longer than the longest that counts"},
  };
  int number = 0;
  for (const Case& c : cases) {
    click(c.x, c.y, Trov::MOUSE_BUTTON_LEFT, c.heldMs);
    const Trov::BaseObjekt* thrown = ball(++number);
    ASSERT_NE(thrown, nullptr) << c.what;
    EXPECT_EQ(world->balls().back(), thrown) << c.what;
    EXPECT_LT(worldDistance(thrown->getPosition(), kViewEye), 1e-3f) << c.what;
    EXPECT_NEAR(speedOf(thrown), c.speed, 1e-3f) << c.what;
    // Along the pointer's ray through the camera.
    D3DXVECTOR3 ray(0, 0, 0), origin(0, 0, 0);
    objects->getPickRay(c.x, c.y, *view, origin, ray);
    const D3DXVECTOR3 velocity = velocityOf(thrown);
    EXPECT_LT(worldDistance(velocity / c.speed, ray), 1e-3f) << c.what << ": " << worldText(velocity);
    const float components[3] = {velocity.x, velocity.y, velocity.z};
    const float signs[3] = {c.towards.x, c.towards.y, c.towards.z};
    for (int i = 0; i < 3; ++i) {
      if (signs[i] == 0.0f) {
        EXPECT_NEAR(components[i], 0.0f, 1e-3f) << c.what << " component " << i;
      } else {
        EXPECT_GT(components[i] * signs[i], 0.1f) << c.what << " component " << i;
      }
    }
  }
  EXPECT_EQ(thrownBalls().size(), std::size(cases));
}

TEST_F(MenuWorldPart, ClicksOnTheMenuWorldThrowBallsAndTheTwelfthTakesTheFirstAgain) {
  // A window under the pointer (the menu panel): a click belongs to the menus.
  ASSERT_TRUE(loadGUI(guitest::guiFile(guitest::box(L"Tafel", 0, 0, 300, 300))));
  move(150.0f, 150.0f, false);
  ASSERT_NE(gui().getMarkedWindow(), nullptr) << "the panel is not marked";
  click(150.0f, 150.0f);
  EXPECT_TRUE(thrownBalls().empty()) << "a click on the menu threw a ball";

  // The world right of the menu, below the horizon.
  move(520.0f, 400.0f, false);
  ASSERT_EQ(gui().getMarkedWindow(), nullptr) << "a window lies under the world's point";
  click(520.0f, 400.0f, Trov::MOUSE_BUTTON_RIGHT);
  EXPECT_TRUE(thrownBalls().empty()) << "a right click threw a ball";
  // Pressed on the menu, released on the world (the menu moved away under
  // the pointer, as a display mode applied by OK lays it out anew).
  move(150.0f, 150.0f, false);
  world->buttonPressed();
  move(520.0f, 400.0f, false);
  world->throwBall(mouseAt(520.0f, 400.0f), Trov::MOUSE_BUTTON_LEFT);
  EXPECT_TRUE(thrownBalls().empty()) << "the release of a click on the menu threw a ball";

  // Eleven throws: eleven balls, each leaving the camera at 15 units a second.
  D3DXVECTOR3 firstOrigin(0, 0, 0);
  for (int n = 1; n <= 11; ++n) {
    click(520.0f, 400.0f);
    const Trov::BaseObjekt* thrown = ball(n);
    ASSERT_NE(thrown, nullptr) << "throw " << n << " made no ball";
    ASSERT_EQ(thrownBalls().size(), static_cast<std::size_t>(n)) << "not one ball per throw";
    const float speed = speedOf(thrown);
    EXPECT_TRUE(speed >= 12.0f && speed <= 18.0f) << "a short throw at " << speed;
    if (n == 1) firstOrigin = thrown->getPosition();
  }
  EXPECT_LT(worldDistance(firstOrigin, kViewEye), 1e-3f);

  // The twelfth takes the first ball from where it flew back to the camera.
  Trov::BaseObjekt* first = ball(1);
  first->setPosition(D3DXVECTOR3(3.0f, 0.3f, 25.0f), true);
  const D3DXVECTOR3 landed = first->getPosition();
  click(520.0f, 400.0f);
  EXPECT_EQ(thrownBalls().size(), 11u);
  EXPECT_EQ(ball(12), nullptr) << "the twelfth throw made a ball";
  EXPECT_GE(worldDistance(first->getPosition(), landed), 2.0f) << "the first ball was not thrown again";
  EXPECT_LE(worldDistance(first->getPosition(), firstOrigin), 2.0f) << "the first ball is not at the camera";
  // Oldest first: the first ball is now the newest.
  ASSERT_EQ(world->balls().size(), 11u);
  EXPECT_EQ(world->balls().back(), first);
  EXPECT_EQ(world->balls().front(), ball(2));

  // A level's start lets go of them.
  world->releaseBalls();
  EXPECT_TRUE(world->balls().empty());
}

TEST_F(MenuWorldPart, OutsideTheMenuLevelOrWithoutACameraNothingIsThrown) {
  host.menuLevel = false;
  click(520.0f, 400.0f);
  EXPECT_TRUE(thrownBalls().empty()) << "a ball flew in a race";
  host.menuLevel = true;
  host.camera = nullptr;
  click(520.0f, 400.0f);
  EXPECT_TRUE(thrownBalls().empty()) << "a ball flew without a camera";
  host.camera = view;
  click(520.0f, 400.0f);
  EXPECT_EQ(thrownBalls().size(), 1u);
}

// ------------------------------------------------------------ selection menus

TEST_F(MenuWorldPart, InALanGameTheSelectionStepsGoOverTheModesItCannotUseAndAloneEveryModeCounts) {
  rulestest::resetRules();
  testsupport::TempDir files;
  // Two modes a LAN game can play, two it cannot; their previews exist in the
  // engine's object manager, where the selection menus look for them.
  Trov::ObjektManager* previews = Trov::TrovEngine::getInstance().getObjektManager();
  RennmodusManager::getInstance()->load(
      rulestest::parse(L"<R><RENNMODUS NAME=\"Lan\" MULTIPLAYER=\"1\"/><RENNMODUS NAME=\"Solo\"/></R>"));
  for (const wchar_t* name : {L"V_0", L"V_1", L"V_2", L"V_3"}) {
    ASSERT_TRUE(
        previews->add(new PreviewObject(rulestest::parse(std::wstring(L"<OBJEKT NAME=\"") + name +
                                                         L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                        previews),
                      true));
  }
  auto part = [](const std::wstring& name, const std::wstring& preview, const std::wstring& mode) {
    return L"<P TYPE=\"MODUS\" NAME=\"" + name + L"\" RENNMODUS_NAME=\"" + mode + L"\"><PREVIEW><OBJECT_NAMES>\"|" +
           preview + L"|\"</OBJECT_NAMES></PREVIEW></P>";
  };
  rulestest::loadParts(files, {part(L"Solo1", L"V_0", L"Solo"), part(L"Lan1", L"V_1", L"Lan"),
                               part(L"Solo2", L"V_2", L"Solo"), part(L"Lan2", L"V_3", L"Lan")});
  const std::wstring menuFile =
      rulestest::writeText(files, "menuitem.itm", L"<MENUITEMS><MENU NAME=\"MODUS\" TYP=\"MODUS\"/></MENUITEMS>");
  ASSERT_TRUE(world->loadSelectMenus(menuFile));
  SelectMenu* modes = world->findSelection(GameIds::kModeSelectMenu);
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(world->findSelection(GameIds::kTrackSelectMenu), nullptr);
  ASSERT_EQ(modes->getPartCount(), 4);

  struct Step {
    bool lan;
    int step;
    int index;
    const char* what;
  };
  const Step steps[] = {
      {true, 0, 1, "the first mode a LAN game can play"},
      {true, 1, 3, "the next over a solo mode"},
      {true, 1, 1, "wraps over the solo modes"},
      {true, -1, 3, "back over the solo modes"},
      {false, 1, 0, "alone every mode counts"},
      {false, 1, 1, "alone the next"},
      {false, -1, 0, "alone the previous"},
      {false, 0, 0, "alone the first"},
  };
  for (const Step& s : steps) {
    host.lan = s.lan;
    world->stepSelection(GameIds::kModeSelectMenu, s.step);
    EXPECT_EQ(modes->getSelectedIndex(), s.index) << s.what;
  }
  // What the game reads of the choice: the part and its first preview.
  world->stepSelection(GameIds::kModeSelectMenu, 1);
  ASSERT_NE(world->getSelectedPart(GameIds::kModeSelectMenu), nullptr);
  EXPECT_EQ(world->getSelectedPart(GameIds::kModeSelectMenu), modes->getSelectedPart());
  EXPECT_EQ(world->getSelectedPart(GameIds::kModeSelectMenu)->getName(), L"Lan1");
  EXPECT_EQ(MenuWorld::getSelectedItemName(*modes), L"V_1");
  // A menu that is not there: no step, no part.
  world->stepSelection(GameIds::kTrackSelectMenu, 1);
  EXPECT_EQ(world->getSelectedPart(GameIds::kTrackSelectMenu), nullptr);

  world->releaseSelectMenus();
  EXPECT_EQ(world->findSelection(GameIds::kModeSelectMenu), nullptr);
}

}  // namespace
