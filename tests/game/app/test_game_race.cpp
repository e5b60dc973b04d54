// A race through the program entry, started at once ("TOLVO_START_RACE"):
// the menu level loads in the constructor, the race in the first tick with
// the player's car and the computer cars of the active race mode on the
// demo track, named "CAR_0" onwards. The player holds the throttle (the
// arrow key bound to "GAS") from the start: during the countdown no car
// moves, afterwards the player's car drives ahead and every computer car
// drives too. A race whose mode is unknown falls back to the menu level.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/render/RenderManager.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/ShaderCache.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

float across(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

class Driver : public sigslot::has_slots<> {
 public:
  explicit Driver(Trov::TrovEngine& engine) : m_engine(engine) { engine.updateSignal.connect(this, &Driver::onUpdate); }

  bool timedOut = false;
  int cars = 0;
  std::wstring player;
  std::map<std::wstring, D3DXVECTOR3> start, duringCountdown, end;
  int shadowQuality = -1;

 private:
  std::map<std::wstring, D3DXVECTOR3> positions(std::wstring* playerName) const {
    std::vector<Trov::BaseObjekt*> objects;
    m_engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
    std::map<std::wstring, D3DXVECTOR3> out;
    for (Trov::BaseObjekt* object : objects) {
      auto* car = dynamic_cast<Trov::CarObjekt*>(object);
      if (car == nullptr || car->getVehicle() == nullptr || car->getRennwagenData() == nullptr) continue;
      out[car->getName()] = car->getPosition();
      if (playerName != nullptr && car->getRennwagenData()->isPlayer) *playerName = car->getName();
    }
    return out;
  }

  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_first = now;
    if (now - m_first > 90000) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    switch (m_phase) {
      case 0:  // the race is there: hold the throttle from now on
        start = positions(&player);
        if (start.empty()) break;
        cars = static_cast<int>(start.size());
        shadowQuality = static_cast<int>(m_engine.getRenderManager()->getShadowQuality());
        dinput8::scriptedInput().keyDown(DIK_UP);
        m_raceSeen = now;
        m_phase = 1;
        break;
      case 1:  // halfway through the countdown
        if (now - m_raceSeen < 1500) break;
        duringCountdown = positions(nullptr);
        m_phase = 2;
        break;
      case 2: {  // driving: until every car has gone some way, or long enough
        end = positions(nullptr);
        bool allMoved = end.size() == start.size();
        for (const auto& [name, at] : start) allMoved = allMoved && end.count(name) && across(end[name], at) > 1.5f;
        if ((allMoved && now - m_raceSeen > 4500) || now - m_raceSeen > 45000) {
          dinput8::scriptedInput().keyUp(DIK_UP);
          m_engine.quit(0);
        }
        break;
      }
      default:
        break;
    }
  }

  Trov::TrovEngine& m_engine;
  int m_ticks = 0;
  int m_phase = 0;
  DWORD m_first = 0;
  DWORD m_raceSeen = 0;
};

// In a child process (the engine starts once per process): the race mode
// named active does not exist, so the race cannot start: the menu level is
// loaded again instead and no car is built. Exit code 0 when so.
int raceWithoutMode(const fs::path& dir) {
  fs::current_path(dir);
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  struct Watch : sigslot::has_slots<> {
    Trov::TrovEngine* engine = nullptr;
    int ticks = 0;
    int lakeBefore = -1;
    int result = 1;
    void onUpdate() {
      const Trov::BaseObjekt* lake = engine->getObjektManager()->find(L"SEE");
      // Before the game's first tick: the menu level of the constructor.
      if (ticks++ == 0) {
        lakeBefore = lake != nullptr ? lake->getId() : -1;
        return;
      }
      if (ticks < 4) return;
      std::vector<Trov::BaseObjekt*> cars;
      engine->getObjektManager()->findObjectsContaining(L"CAR_", cars);
      const bool reloaded = lakeBefore >= 0 && lake != nullptr && lake->getId() != lakeBefore;
      result = reloaded && cars.empty() ? 0 : 2;
      engine->quit(0);
    }
  } watch;
  watch.engine = &engine;
  engine.updateSignal.connect(&watch, &Watch::onUpdate);
  std::string commandLine = "-SHOW_VIDEO 0";
  testsupport::useSharedShaderCache();
  const int exitCode = WinMain(nullptr, nullptr, commandLine.data(), 0);
  return exitCode == 0 ? watch.result : 3;
}

TEST(GameRace, ARaceWhoseModeIsUnknownFallsBackToTheMenuLevel) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  std::string modes = dir.read("data/rennmodi.rm");
  const std::string active = "ACTIVE_MODUS=\"Einzelrennen\"";
  const std::size_t at = modes.find(active);
  ASSERT_NE(at, std::string::npos);
  modes.replace(at, active.size(), "ACTIVE_MODUS=\"Unbekannt\"");
  dir.write("data/rennmodi.rm", modes);
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(raceWithoutMode(dir.path()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the menu level was not loaded again or cars were built; 3: no clean exit";
}

TEST(GameRace, StartedAtOnceTheCountdownHoldsTheCarsThenThePlayerAndTheComputerCarsDrive) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Driver driver(engine);
  std::string commandLine = "-SHOW_VIDEO 0";
  testsupport::useSharedShaderCache();
  const int exitCode = WinMain(nullptr, nullptr, commandLine.data(), 0);
  unsetenv("TOLVO_START_RACE");
  fs::current_path(before);

  ASSERT_FALSE(driver.timedOut);
  EXPECT_EQ(exitCode, 0);
  // The active mode's field: the player and the computer cars, all named.
  EXPECT_GE(driver.cars, 2);
  for (int n = 0; n < driver.cars; ++n) EXPECT_EQ(driver.start.count(L"CAR_" + std::to_wstring(n)), 1u) << n;
  ASSERT_FALSE(driver.player.empty());
  for (const auto& [name, at] : driver.start) {
    const std::string car(name.begin(), name.end());
    ASSERT_EQ(driver.duringCountdown.count(name), 1u) << car;
    ASSERT_EQ(driver.end.count(name), 1u) << car;
    EXPECT_LT(across(driver.duringCountdown[name], at), 0.3f) << car << " moved during the countdown";
    EXPECT_GT(across(driver.end[name], at), 1.5f) << car << " did not drive";
  }
  // The player's car drove ahead along the start straight (+x).
  EXPECT_GT(driver.end[driver.player].x - driver.start[driver.player].x, 1.5f);
  // The player's shadow setting (the demo's "SHADOW" 2) holds in the race,
  // over the quality the track's render configuration names.
  EXPECT_EQ(driver.shadowQuality, 2);
}

}  // namespace
