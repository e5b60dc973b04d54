// The object editor in the running program, as a developer uses it: in a
// first run of the program the player switches mouse editing on in the
// console, clicks the tyre stack where the game camera shows it, moves it
// with the keypad, turns it, clones it with Ctrl+V, moves the clone and
// saves both with "OBJ_SaveObject_Instances" into "editor_reifen.cfg". A
// second run of the program in the same folder loads that file over the
// demo scene: both objects stand where the first run left them. The first
// run is a child process, so that each run starts with a fresh engine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/Camera.h"
#include "engine/objects/ObjektManager.h"
#include "engine/scene/CameraManager.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNoOpenGL = 77;
constexpr const char* kFacts = "first_run.txt";

dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

struct Pose {
  std::wstring name;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXQUATERNION rotation{0, 0, 0, 1};
};

Pose poseOf(const Trov::BaseObjekt& object) { return {object.getName(), object.getPosition(), object.getRotation()}; }

// One scripted step per update tick (the game polls the devices in the next
// tick).
class Script : public testsupport::GameScript {
 public:
  explicit Script(Trov::TrovEngine& engine) : GameScript(engine) {
    engine.consoleToggledSignal.connect(this, &Script::onConsole);
  }
  // Opens the console, types the line, closes the console. The whole line
  // goes into the buffered keyboard in one tick (the layout is loaded by the
  // game: the keys are found when typing starts).
  void type(const std::wstring& line) {
    add([] { return input().keyDown(DIK_GRAVE), true; });
    add([] { return input().keyUp(DIK_GRAVE), true; });
    add([this] { return m_consoleOpen; });
    add([this, line] {
      if (!testsupport::typeAtOnce(input(), line)) failed = "no keys type " + std::string(line.begin(), line.end());
      return true;
    });
    add([] { return input().keyDown(DIK_GRAVE), true; });
    add([] { return input().keyUp(DIK_GRAVE), true; });
    add([this] { return !m_consoleOpen; });
  }
  // Holds the keys for that many ticks.
  void hold(std::vector<BYTE> keys, int ticks) {
    add([keys] {
      for (BYTE k : keys) input().keyDown(k);
      return true;
    });
    wait(ticks);
    add([keys] {
      for (BYTE k : keys) input().keyUp(k);
      return true;
    });
  }

 private:
  void onConsole(const bool& open) { m_consoleOpen = open; }

  bool m_consoleOpen = false;
};

void writePose(std::ofstream& out, const Pose& pose) {
  out.precision(9);
  out << std::string(pose.name.begin(), pose.name.end()) << ' ' << pose.position.x << ' ' << pose.position.y << ' '
      << pose.position.z << ' ' << pose.rotation.x << ' ' << pose.rotation.y << ' ' << pose.rotation.z << ' '
      << pose.rotation.w << '\n';
}

bool readPose(std::ifstream& in, Pose& pose) {
  std::string name;
  if (!(in >> name >> pose.position.x >> pose.position.y >> pose.position.z >> pose.rotation.x >> pose.rotation.y >>
        pose.rotation.z >> pose.rotation.w))
    return false;
  pose.name.assign(name.begin(), name.end());
  return true;
}

// The first run: edit, save, leave. Returns the process's exit code (0 when
// every step was taken and the facts are written).
int firstRun() {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGL;
  dinput8::useScriptedInput(true);
  input().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Script script(engine);
  Pose start, picked, moved, turned, clone;
  Trov::ObjektManager* objects = engine.getObjektManager();
  auto edited = [objects]() -> const Trov::BaseObjekt* { return objects->getEditObjekt(); };

  script.wait(20);
  script.type(L"OBJ_SetEditMouseMode 1");
  // The cursor starts in the middle: it goes to where the camera shows the
  // tyre stack, and a click there picks it.
  script.add([&] {
    const Trov::BaseObjekt* tyre = objects->find(L"REIFEN");
    Trov::Camera* camera = engine.getCameraManager()->getActiveCamera();
    if (tyre == nullptr || camera == nullptr) return script.failed = "no tyre stack or camera", true;
    start = poseOf(*tyre);
    const D3DXMATRIX viewProjection = camera->getViewMatrix() * camera->getProjectionMatrix();
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &start.position, &viewProjection);
    const float w = static_cast<float>(engine.getD3DInterface()->getScreenWidth());
    const float h = static_cast<float>(engine.getD3DInterface()->getScreenHeight());
    const float x = (clip.x + 1.0f) * 0.5f * w, y = (1.0f - clip.y) * 0.5f * h;
    input().moveMouse(static_cast<LONG>(std::lround(x - w * 0.5f)), static_cast<LONG>(std::lround(y - h * 0.5f)));
    return true;
  });
  script.wait(3);
  script.add([] { return input().setMouseButton(0, true), true; });
  script.wait(2);
  script.add([] { return input().setMouseButton(0, false), true; });
  script.wait(2);
  script.add([&] {
    if (edited() == nullptr) return script.failed = "the click picked nothing", true;
    picked = poseOf(*edited());
    return true;
  });
  // M with keypad 8: along +z; B with keypad 6: yaw.
  script.hold({DIK_M, DIK_NUMPAD8}, 10);
  script.add([&] { return moved = poseOf(*edited()), true; });
  script.hold({DIK_B, DIK_NUMPAD6}, 20);
  script.add([&] { return turned = poseOf(*edited()), true; });
  script.add([] { return input().keyDown(DIK_LCONTROL), true; });
  script.add([] { return input().keyDown(DIK_V), true; });
  script.add([] { return input().keyUp(DIK_V), true; });
  script.add([] { return input().keyUp(DIK_LCONTROL), true; });
  script.wait(2);
  // Keypad 4: the clone along -x, until it is clear of the tyre stack it
  // was copied from (solid bodies: the next run gives both their physics).
  script.add([] { return input().keyDown(DIK_M), input().keyDown(DIK_NUMPAD4), true; });
  auto held = std::make_shared<int>(0);
  script.add([&, held] {
    return ++*held > 400 || (edited() != nullptr && edited()->getPosition().x < turned.position.x - 1.0f);
  });
  script.add([] { return input().keyUp(DIK_NUMPAD4), input().keyUp(DIK_M), true; });
  script.add([&] { return clone = poseOf(*edited()), true; });
  script.type(L"OBJ_SaveObject_Instances editor_reifen.cfg REIFEN");
  script.add([&] {
    // What the file holds now.
    if (const Trov::BaseObjekt* tyre = objects->find(L"REIFEN")) turned = poseOf(*tyre);
    if (const Trov::BaseObjekt* copy = objects->find(clone.name)) clone = poseOf(*copy);
    return true;
  });
  script.type(L"E_Exit 1");

  if (!testsupport::runScriptedGame(script, "-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1", "first run")) return 1;
  std::ofstream out(kFacts);
  for (const Pose* pose : {&start, &picked, &moved, &turned, &clone}) writePose(out, *pose);
  return out ? 0 : 1;
}

float angleBetween(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2.0f * std::acos(std::min(d, 1.0f));
}

TEST(GameEditor, PicksMovesTurnsClonesSavesAndTheNextRunLoadsTheEdit) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(firstRun());
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the player"), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoOpenGL) {
    fs::current_path(before);
    GTEST_SKIP() << "no OpenGL context here";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);

  Pose start, picked, moved, turned, clone;
  {
    std::ifstream in(kFacts);
    ASSERT_TRUE(readPose(in, start) && readPose(in, picked) && readPose(in, moved) && readPose(in, turned) &&
                readPose(in, clone));
  }
  // The click picked the tyre stack; keypad 8 moved it along +z only.
  EXPECT_EQ(picked.name, L"REIFEN");
  EXPECT_GT(moved.position.z, start.position.z + 0.1f);
  // (The tyre stack has a physics actor: its pose comes back from the physics
  // scene within float rounding.)
  EXPECT_NEAR(moved.position.x, start.position.x, 1e-4f);
  EXPECT_NEAR(moved.position.y, start.position.y, 1e-4f);
  // Keypad 6 with B turned it about the vertical axis only.
  EXPECT_GT(angleBetween(turned.rotation, moved.rotation), 0.1f);
  // (The rubber stack rests on the ground under physics: its contact may
  // tip it by a few hundredths of a degree.)
  EXPECT_NEAR(turned.rotation.x, 0.0f, 1e-3f);
  EXPECT_NEAR(turned.rotation.z, 0.0f, 1e-3f);
  // Ctrl+V made a copy named after it, which then moved along -x.
  EXPECT_EQ(clone.name.rfind(L"REIFEN_INSTANZ_", 0), 0u) << std::string(clone.name.begin(), clone.name.end());
  EXPECT_LT(clone.position.x, turned.position.x - 0.1f);
  EXPECT_NEAR(clone.position.z, turned.position.z, 1e-4f);
  ASSERT_TRUE(fs::exists(dir / "editor_reifen.cfg"));

  // The second run, in this process, on the same folder.
  dinput8::useScriptedInput(true);
  input().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Script script(engine);
  bool tyreLoaded = false, cloneLoaded = false, othersKept = false;
  Pose tyreAfter, cloneAfter;
  script.wait(10);
  script.add([&] {
    Trov::ObjektManager* objects = engine.getObjektManager();
    if (const Trov::BaseObjekt* tyre = objects->find(L"REIFEN")) tyreLoaded = true, tyreAfter = poseOf(*tyre);
    if (const Trov::BaseObjekt* copy = objects->find(clone.name)) cloneLoaded = true, cloneAfter = poseOf(*copy);
    othersKept = objects->find(L"KISTE_1") != nullptr && objects->find(L"BODEN") != nullptr;
    engine.quit(0);
    return true;
  });
  const bool ran = testsupport::runScriptedGame(script, "-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1", "second run");
  fs::current_path(before);
  ASSERT_FALSE(script.timedOut);
  EXPECT_TRUE(ran);
  ASSERT_TRUE(tyreLoaded);
  ASSERT_TRUE(cloneLoaded);
  EXPECT_TRUE(othersKept);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((&tyreAfter.position.x)[i], (&turned.position.x)[i], 1e-4f) << i;
    EXPECT_NEAR((&cloneAfter.position.x)[i], (&clone.position.x)[i], 1e-4f) << i;
  }
  // The turn is more than 0.1 radians; the physics scene may settle the
  // stacks by a few ten-thousandths before the poses are read back (more on
  // a slow machine, where more steps pass).
  EXPECT_LT(angleBetween(tyreAfter.rotation, turned.rotation), 2e-3f);
  EXPECT_LT(angleBetween(cloneAfter.rotation, clone.rotation), 2e-3f);
}

}  // namespace
