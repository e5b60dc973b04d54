// The menus in the running program, as a player uses them: the main menu
// slides in over the demo world, a click on "Beenden" brings up the quit
// question, and a click on "Ja" ends the program with exit code 0 after it
// wrote "config.cfg". The clicks come through the scripted input source:
// the cursor moves to the middle of each button and the left button goes
// down and up there.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/WinMain.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

// One scripted step per update tick; a step returns true to go on.
class Script : public sigslot::has_slots<> {
 public:
  using Step = std::function<bool()>;
  explicit Script(Trov::TrovEngine& engine) : m_engine(engine) { engine.updateSignal.connect(this, &Script::onUpdate); }
  void add(Step step) { m_steps.push_back(std::move(step)); }
  void wait(int ticks) {
    auto left = std::make_shared<int>(ticks);
    add([left] { return --*left <= 0; });
  }
  // Waits until the menu is committed and its windows stand still, then
  // clicks the middle of the window until done() holds: on the software
  // renderer a frame can take longer than the half second a click may last,
  // so a click is tried again (at most ten times).
  void click(const std::wstring& menu, const std::wstring& window, std::function<bool()> done) {
    auto tries = std::make_shared<int>(0);
    auto phase = std::make_shared<int>(0);
    add([this, menu, window, done, tries, phase] {
      Trov::GUIMenu* m = Trov::GUIMenuManager::getInstance()->findMenu(menu);
      Trov::GUIWindow* target = Trov::GUISystem::getInstance()->findWindow(window);
      if (m == nullptr || target == nullptr) return failed = "no menu or window", true;
      switch (*phase) {
        case 0: {  // aim, once the menu stands
          if (!m->isActive()) return false;
          for (const Trov::GUIWindow* w : m->getWindows())
            if (w->getAnimationProgress() < 1.0) return false;
          // The cursor moves by the mouse factor: aim again until it is there.
          const Trov::GUIRect r = target->getRect();
          const Trov::MouseState& mouse = m_engine.getDirectInputInterface()->getMouseState();
          const long dx = std::lround((r.left + r.right) * 0.5f - mouse.x);
          const long dy = std::lround((r.top + r.bottom) * 0.5f - mouse.y);
          if (std::labs(dx) > 3 || std::labs(dy) > 3) return input().moveMouse(dx, dy), false;
          input().setMouseButton(0, true);
          *phase = 1;
          return false;
        }
        case 1:
          input().setMouseButton(0, false);
          *phase = 2;
          return false;
        case 2:
        case 3:
          ++*phase;  // the release reaches the GUI in the next poll
          return false;
        default:
          if (done()) return true;
          if (++*tries >= 10)
            return failed = "the click on " + std::string(window.begin(), window.end()) + " did nothing", true;
          *phase = 0;
          return false;
      }
    });
  }

  bool timedOut = false;
  std::string failed;

 private:
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (now - m_start > 120000) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    if (!failed.empty()) {
      m_engine.quit(98);
      return;
    }
    if (m_next < m_steps.size() && m_steps[m_next]()) ++m_next;
  }

  Trov::TrovEngine& m_engine;
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  int m_ticks = 0;
  DWORD m_start = 0;
};

TEST(GameMenus, BeendenThenJaEndsTheProgramWithCodeZeroAndWritesTheSettings) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  // An old settings file: the program must write it anew.
  const fs::path config = dir.path() / "config.cfg";
  const auto old = fs::last_write_time(config) - std::chrono::hours(1);
  fs::last_write_time(config, old);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  dinput8::useScriptedInput(true);
  input().reset();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Script script(engine);
  bool askedToQuit = false;
  auto activeMenuIs = [](const wchar_t* name) {
    Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
    return active != nullptr && active->getName() == name;
  };
  script.click(L"HAUPTMENU", L"H_BeendenButton", [&] { return askedToQuit = activeMenuIs(L"BEENDENMENU"); });
  // "Ja" ends the program: the check after the click never runs.
  script.click(L"BEENDENMENU", L"E_BeendenButton", [] { return false; });

  std::string commandLine = "-SHOW_VIDEO 0";
  const int exitCode = WinMain(nullptr, nullptr, commandLine.data(), 0);
  fs::current_path(before);
  EXPECT_FALSE(script.timedOut);
  EXPECT_EQ(script.failed, "");
  EXPECT_TRUE(askedToQuit);
  EXPECT_EQ(exitCode, 0);
  EXPECT_GT(fs::last_write_time(config), old);
}

}  // namespace
