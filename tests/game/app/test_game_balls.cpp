// Tennis balls thrown into the menu world in the running program, as a
// player throws them on a 640 x 480 window over the main menu: the menu
// level has a "Tennisball" to copy, a left click on the menu panel throws
// nothing, and a left click on the world throws a copy of it from the
// camera at 15 units per second for a short click: the program's mouse, GUI,
// camera and physics reach the menu world. The mouse comes through the
// scripted input source, one step per update tick. The rules of the throws
// (the right button, the pointer's ray, the speed, eleven balls at most)
// are tested on the part alone in test_game_menuworld_part.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

dinput8::ScriptedInput& scripted() { return dinput8::scriptedInput(); }

// The balls thrown so far (the copies, not the ball they copy).
std::vector<Trov::BaseObjekt*> thrownBalls() {
  std::vector<Trov::BaseObjekt*> found;
  Trov::TrovEngine::getInstance().getObjektManager()->findObjectsContaining(L"Tennisball_", found);
  return found;
}

Trov::BaseObjekt* ball(int number) {
  return Trov::TrovEngine::getInstance().getObjektManager()->find(L"Tennisball_" + std::to_wstring(number));
}

float speedOf(const Trov::BaseObjekt* object) {
  const NxActor* actor = object != nullptr ? object->getFirstPhysXActor() : nullptr;
  return actor != nullptr ? actor->getLinearVelocity().magnitude() : -1.0f;
}

float distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// One scripted step per update tick; a step returns true to go on.
class BallScript : public testsupport::GameScript {
 public:
  explicit BallScript(Trov::TrovEngine& engine) : GameScript(engine) {}
  void expect(std::function<bool()> holds, const std::string& what) {
    add([this, holds, what] {
      if (!holds()) failed = what;
      return true;
    });
  }
  // Waits until the main menu is active and stands still.
  void settleMainMenu() {
    auto ticks = std::make_shared<int>(0);
    add([this, ticks] {
      Trov::GUIMenu* menu = Trov::GUIMenuManager::getInstance()->findMenu(L"HAUPTMENU");
      if (menu == nullptr || ++*ticks > 400) return failed = "the main menu does not come", true;
      if (!menu->isActive()) return false;
      for (const Trov::GUIWindow* w : menu->getWindows())
        if (w->getAnimationProgress() < 1.0) return false;
      return true;
    });
  }
  // Moves the pointer onto the point where() gives (aimed again until it is
  // there).
  void aim(std::function<std::pair<float, float>()> where) {
    add([this, where] {
      const std::pair<float, float> p = where();
      const Trov::MouseState& mouse = m_engine.getDirectInputInterface()->getMouseState();
      const long dx = std::lround(p.first - mouse.x), dy = std::lround(p.second - mouse.y);
      if (dx == 0 && dy == 0) return true;
      scripted().moveMouse(dx, dy);
      return false;
    });
  }
  // A press and its release in one tick.
  void click(int button) {
    add([button] {
      scripted().setMouseButton(button, true);
      scripted().setMouseButton(button, false);
      return true;
    });
  }
  void wait(int ticks) {
    auto left = std::make_shared<int>(ticks);
    add([left] { return --*left <= 0; });
  }

 private:
};

TEST(GameBalls, AClickOnTheMenuWorldThrowsABallAndOneOnTheMenuNone) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  // The world's other objects stay out: a frame costs a few milliseconds
  // instead of a third of a second on the software renderer.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path() / "data" / "objekte"))
    if (entry.path().filename() != "menu_tennisball.cfg") fs::remove_all(entry.path());
  {
    std::ofstream profiles(dir.path() / "profile.prf");
    profiles << "<PROFILE ACTIVE_PROFIL=\"Tester\"><PROFIL NAME=\"Tester\"></PROFIL></PROFILE>\n";
  }
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  dinput8::useScriptedInput(true);
  scripted().reset();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  BallScript s(engine);
  s.settleMainMenu();
  s.expect([] { return Trov::TrovEngine::getInstance().getObjektManager()->find(L"Tennisball") != nullptr; },
           "no ball to copy");

  // The menu panel (its title lets the pointer through to the panel): a
  // click there belongs to the menus.
  s.aim([&s] {
    Trov::GUIWindow* title = Trov::GUISystem::getInstance()->findWindow(L"H_Titel");
    if (title == nullptr) s.failed = "no menu title";
    const Trov::GUIRect r = title != nullptr ? title->getRect() : Trov::GUIRect{};
    return std::make_pair((r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f);
  });
  s.wait(2);
  s.expect([] { return Trov::GUISystem::getInstance()->getMarkedWindow() != nullptr; }, "the panel is not marked");
  s.click(0);
  s.wait(2);
  s.expect([] { return thrownBalls().empty(); }, "a click on the menu threw a ball");

  // The world right of the menu, below the horizon.
  s.aim([] { return std::make_pair(520.0f, 400.0f); });
  s.wait(2);
  s.expect([] { return Trov::GUISystem::getInstance()->getMarkedWindow() == nullptr; },
           "a window lies under the world's point");
  // One throw: a ball leaving the camera at 15 units a second.
  s.click(0);
  s.add([&s] {
    const Trov::BaseObjekt* thrown = ball(1);
    if (thrown == nullptr) return s.failed = "the throw made no ball", true;
    if (thrownBalls().size() != 1) return s.failed = "not one ball per throw", true;
    const float speed = speedOf(thrown);
    if (speed < 12.0f || speed > 18.0f) return s.failed = "a short throw at " + std::to_string(speed), true;
    const D3DXVECTOR3 eye = Trov::TrovEngine::getInstance().getCameraManager()->getActiveCamera()->getEyePosition();
    if (distance(thrown->getPosition(), eye) > 2.0f) return s.failed = "the ball is not at the camera", true;
    return true;
  });
  s.add([&engine] { return engine.quit(0), true; });

  const bool ran = testsupport::runScriptedGame(s, "-SHOW_VIDEO 0", "ball throws");
  fs::current_path(before);
  EXPECT_EQ(s.failed, "");
  EXPECT_TRUE(ran);
}

}  // namespace
