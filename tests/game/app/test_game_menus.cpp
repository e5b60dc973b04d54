// The menus in the running program, as a player uses them, on a 1024 x 768
// window: the main menu slides in; hovering a button
// marks it and leaving unmarks it; a press on "Optionen" dragged off the
// button is no click; a click on it brings the options screen and the help
// window; a check box ticks and unticks; a slider's knob drags and snaps to
// whole steps, its arrows step it (sliders the settings set up); the help window comes to the front when
// pressed and drags; its text scrolls with the bar's arrow, the thumb and
// the mouse wheel; Escape goes back (and does not also ask to quit); "Beenden" asks, "Nein" goes back, "Beenden" and
// "Ja" end the program with exit code 0 after it wrote "config.cfg". The mouse and the keys come through the scripted
// input source, one step per update tick; a click presses and releases in one tick (the software renderer's frames may
// be longer than the half second a click may last).
#include <gtest/gtest.h>
#include <fstream>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUICheckbox.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISlider.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

Trov::GUIWindow* windowNamed(const wchar_t* name) { return Trov::GUISystem::getInstance()->findWindow(name); }

template <class T>
T* widgetNamed(const wchar_t* name) {
  return dynamic_cast<T*>(windowNamed(name));
}

struct Point {
  float x, y;
};

Point middleOf(const Trov::GUIWindow* w) {
  const Trov::GUIRect r = w->getRect();
  return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f};
}

bool activeMenuIs(const wchar_t* name) {
  Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  return active != nullptr && active->getName() == name;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// One scripted step per update tick; a step returns true to go on. The
// script's slot runs before the game's update, which polls the devices, so
// what a step does reaches the GUI in the same tick.
class Script : public sigslot::has_slots<> {
 public:
  using Step = std::function<bool()>;
  explicit Script(Trov::TrovEngine& engine) : m_engine(engine) { engine.updateSignal.connect(this, &Script::onUpdate); }
  void add(Step step) { m_steps.push_back(std::move(step)); }
  void wait(int ticks) {
    auto left = std::make_shared<int>(ticks);
    add([left] { return --*left <= 0; });
  }
  // A check between steps: the walk stops with the message when it fails.
  void expect(std::function<bool()> holds, const std::string& what) {
    add([this, holds, what] {
      if (!holds()) failed = what;
      return true;
    });
  }
  // Waits until the condition holds; the walk stops with the message when
  // it does not within ten seconds.
  void until(std::function<bool()> holds, const std::string& what) {
    auto since = std::make_shared<DWORD>(0);
    add([this, holds, what, since] {
      if (holds()) return true;
      const DWORD now = GetTickCount();
      if (*since == 0) *since = now;
      if (now - *since > 10000) failed = what;
      return !failed.empty();
    });
  }
  // Waits until the menu is active and its windows stand still.
  void settle(const wchar_t* menu) {
    std::wstring name = menu;
    auto ticks = std::make_shared<int>(0);
    add([this, name, ticks] {
      Trov::GUIMenu* m = Trov::GUIMenuManager::getInstance()->findMenu(name);
      if (m == nullptr) return failed = "no menu " + narrow(name), true;
      if (++*ticks > 400) return failed = "the menu " + narrow(name) + " does not come", true;
      if (!m->isActive()) return false;
      for (const Trov::GUIWindow* w : m->getWindows())
        if (w->getAnimationProgress() < 1.0) return false;
      return true;
    });
  }
  // Moves the cursor onto the point (the cursor moves by the mouse factor:
  // aimed again until it is there).
  void aim(std::function<Point()> where) {
    add([this, where] {
      const Point p = where();
      const Trov::MouseState& mouse = m_engine.getDirectInputInterface()->getMouseState();
      const long dx = std::lround(p.x - mouse.x), dy = std::lround(p.y - mouse.y);
      if (dx == 0 && dy == 0) return true;
      input().moveMouse(dx, dy);
      return false;
    });
  }
  void aimAt(const wchar_t* name) {
    std::wstring n = name;
    aim([this, n] {
      Trov::GUIWindow* w = windowNamed(n.c_str());
      if (w == nullptr) failed = "no window " + narrow(n);
      return w != nullptr ? middleOf(w) : Point{0, 0};
    });
  }
  void press() {
    add([] { return input().setMouseButton(0, true), true; });
  }
  void release() {
    add([] { return input().setMouseButton(0, false), true; });
  }
  // A press and its release in one tick.
  void clickHere() {
    add([] {
      input().setMouseButton(0, true);
      input().setMouseButton(0, false);
      return true;
    });
  }
  void clickOn(const wchar_t* name) {
    aimAt(name);
    clickHere();
  }
  // Holds the left button at the window's middle plus an offset, moves the
  // cursor by the way that move() gives when the drag starts, lets go.
  void drag(const wchar_t* name, Point offset, std::function<Point()> move) {
    auto start = std::make_shared<Point>();
    auto way = std::make_shared<Point>();
    std::wstring n = name;
    aim([this, n, start, offset] {
      Trov::GUIWindow* w = windowNamed(n.c_str());
      if (w == nullptr) failed = "no window " + narrow(n);
      const Point m = w != nullptr ? middleOf(w) : Point{0, 0};
      *start = {m.x + offset.x, m.y + offset.y};
      return *start;
    });
    add([way, move] {
      *way = move();
      input().setMouseButton(0, true);
      return true;
    });
    aim([start, way] { return Point{start->x + way->x, start->y + way->y}; });
    release();
  }
  void drag(const wchar_t* name, Point offset, Point way) {
    drag(name, offset, [way] { return way; });
  }
  void key(BYTE code) {
    add([code] { return input().keyDown(code), true; });
    add([code] { return input().keyUp(code), true; });
  }

  bool timedOut = false;
  std::string failed;

 private:
  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (now - m_start > m_limitMs) {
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
  const DWORD m_limitMs = testsupport::scriptLimitMs();  // only a hang reaches it (HangLimit.h)
};

TEST(GameMenus, APlayerWalksThroughTheMainMenuTheOptionsAndTheQuitQuestion) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  // The options screen and its help window lie side by side on this screen.
  testsupport::copyDemoData(dir.path(), 1024, 768);
  if (HasFatalFailure()) return;
  // Without the world's objects behind them: the menus are the same, and a
  // frame costs a few milliseconds instead of a third of a second on the
  // software renderer (tools/play_gui.sh walks them over the world).
  fs::remove_all(dir.path() / "data" / "objekte");
  // A player who has named a profile before: the game opens on the main
  // menu, not on the new-profile screen.
  {
    std::ofstream profiles(dir.path() / "profile.prf");
    profiles << "<PROFILE ACTIVE_PROFIL=\"Tester\"><PROFIL NAME=\"Tester\"></PROFIL></PROFILE>\n";
  }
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
  Script s(engine);
  auto menuHidden = [](const wchar_t* name) {
    Trov::GUIWindow* w = windowNamed(name);
    return w != nullptr && !w->getOptions().visible;
  };

  // The main menu slides in (in a second): in the first tick it is on its
  // way, and the GUI's step of that tick is short (the loading before the
  // main loop is no step of it).
  s.expect(
      [&engine] {
        Trov::GUIWindow* w = windowNamed(L"Hauptmenu");
        return w != nullptr && w->getAnimationProgress() < 1.0 && engine.getPerfTimer().getRealDelta() < 0.5;
      },
      "the main menu does not slide in");
  s.settle(L"HAUPTMENU");

  // Hovering marks the button, its mark fades in; leaving fades it out.
  s.aimAt(L"H_OptionenButton");
  s.wait(2);
  s.expect(
      [] {
        Trov::GUIWindow* b = windowNamed(L"H_OptionenButton");
        return Trov::GUISystem::getInstance()->getMarkedWindow() == b && b->getStateBlock().markValue > 0.0;
      },
      "hovering does not mark the button");
  s.aim([] { return Point{600, 560}; });
  s.wait(2);
  s.expect(
      [] {
        Trov::GUIWindow* b = windowNamed(L"H_OptionenButton");
        return !b->getStateBlock().marked && b->getStateBlock().markValue < 1.0;
      },
      "leaving does not unmark the button");

  // A press dragged off the button and let go elsewhere: no click.
  s.drag(L"H_OptionenButton", {0, 0}, Point{300, 0});
  s.wait(2);
  s.expect([] { return activeMenuIs(L"HAUPTMENU") && !windowNamed(L"H_OptionenButton")->getStateBlock().marked; },
           "a press dragged off the button clicked it, or left it marked");

  // "Optionen": the options screen and the help window come.
  s.clickOn(L"H_OptionenButton");
  s.settle(L"OPTIONSMENU");
  s.expect([&] { return menuHidden(L"Hauptmenu") && !menuHidden(L"Optionenmenu") && !menuHidden(L"Optionenhilfe"); },
           "the options screen is not shown alone");

  // A check box ticks and unticks; its look follows.
  auto box = [] { return widgetNamed<Trov::GUICheckbox>(L"O_VollbildCB")->getCheckboxButton(); };
  s.clickOn(L"O_VollbildCB_BUTTON");
  s.until([box] { return box()->isChecked() && box()->getCheckedLook() == 1.0; }, "the check box does not tick");
  s.clickOn(L"O_VollbildCB_BUTTON");
  s.until([box] { return !box()->isChecked() && box()->getCheckedLook() == 0.0; }, "the check box does not untick");

  // The texture slider (0 .. 4, at the setting 2): the knob dragged by 1.6
  // steps to the left snaps to 0; the shadow slider's arrows (0 .. 3, at
  // the quality 2) step by one.
  auto slider = [](const wchar_t* name) { return widgetNamed<Trov::GUISlider>(name); };
  auto stepWidth = [slider] {
    Trov::GUISlider* a = slider(L"TexturqualiSlider");
    return (a->getTrack()->getRect().width() - a->getKnob()->getRect().width()) / 4.0f;
  };
  s.expect([slider] { return slider(L"TexturqualiSlider")->getValue() == 2.0f; }, "the slider does not start at 2");
  s.drag(L"TexturqualiSlider_SLIDER_INNEN", {0, 0}, [stepWidth] { return Point{-std::round(1.6f * stepWidth()), 0}; });
  s.until(
      [slider] {
        Trov::GUISlider* a = slider(L"TexturqualiSlider");
        const float knobAt = a->getKnob()->getRect().left - a->getTrack()->getRect().left;
        return a->getValue() == 0.0f && std::fabs(knobAt) < 0.5f;
      },
      "the dragged knob does not snap to 0");
  s.clickOn(L"ShadowSlider_BUTTON_RIGHT");
  s.until([slider] { return slider(L"ShadowSlider")->getValue() == 3.0f; }, "the right arrow does not step");
  s.clickOn(L"ShadowSlider_BUTTON_LEFT");
  s.until([slider] { return slider(L"ShadowSlider")->getValue() == 2.0f; }, "the left arrow does not step");
  s.clickOn(L"ShadowSlider_BUTTON_LEFT");
  s.until([slider] { return slider(L"ShadowSlider")->getValue() == 1.0f; }, "the left arrow does not step");

  // A press on the help window's title brings it to the front, and a drag
  // moves it.
  auto helpAt = std::make_shared<Trov::GUIRect>();
  s.add([helpAt] {
    *helpAt = windowNamed(L"Optionenhilfe")->getRect();
    return true;
  });
  s.drag(L"OH_Titel", {-120, 0}, {-25, 30});
  s.until(
      [helpAt] {
        const std::vector<Trov::GUIWindow*>& tops = Trov::GUISystem::getInstance()->getTopWindows();
        const Trov::GUIRect now = windowNamed(L"Optionenhilfe")->getRect();
        return tops.back() == windowNamed(L"Optionenhilfe") && now.left == helpAt->left - 25 &&
               now.top == helpAt->top + 30 && now.width() == helpAt->width();
      },
      "the help window does not come to the front and follow the drag");

  // Its text scrolls with the bar's down arrow, the mouse wheel and the thumb.
  auto panel = [] { return widgetNamed<Trov::GUIScrollPanel>(L"OH_HilfePanel"); };
  s.expect([panel] { return panel()->isVerticalShown() && panel()->getScrollY() == 0.0f; },
           "the help text has no scroll bar, or is scrolled");
  s.clickOn(L"OH_HilfePanel_Runter");
  s.until([panel] { return panel()->getScrollY() == -20.0f; }, "the down arrow does not scroll");
  s.aimAt(L"OH_Text2");
  s.add([] { return input().turnWheel(-240), true; });
  s.until([panel] { return panel()->getScrollY() == -140.0f; }, "the wheel does not scroll down");
  s.add([] { return input().turnWheel(120), true; });
  s.until([panel] { return panel()->getScrollY() == -80.0f; }, "the wheel does not scroll up");
  auto scrolledBefore = std::make_shared<float>(0.0f);
  s.add([panel, scrolledBefore] {
    *scrolledBefore = panel()->getScrollY();
    return true;
  });
  s.drag(L"OH_HilfePanel_Scroll_TB", {0, 0}, {0, 40});
  s.until([panel, scrolledBefore] { return panel()->getScrollY() < *scrolledBefore - 40.0f; },
          "dragging the thumb does not scroll");

  // Escape goes back to the main menu, and does not also ask to quit there.
  s.key(DIK_ESCAPE);
  s.settle(L"HAUPTMENU");
  s.wait(2);
  s.expect([&] { return activeMenuIs(L"HAUPTMENU") && menuHidden(L"Beendenmenu"); },
           "Escape did not lead back to the main menu alone");
  // "Beenden", "Nein", "Beenden", "Ja".
  s.clickOn(L"H_BeendenButton");
  s.settle(L"BEENDENMENU");
  s.clickOn(L"E_NeinButton");
  s.settle(L"HAUPTMENU");
  s.clickOn(L"H_BeendenButton");
  s.settle(L"BEENDENMENU");
  // "Ja" ends the program: nothing after it runs.
  s.clickOn(L"E_BeendenButton");
  s.wait(50);
  s.add([&s] { return s.failed = "Ja did not end the program", true; });

  const bool ran = testsupport::runScriptedGame(s, "-SHOW_VIDEO 0", "menu walk");
  fs::current_path(before);
  EXPECT_EQ(s.failed, "");
  EXPECT_TRUE(ran);
  EXPECT_GT(fs::last_write_time(config), old);
}

}  // namespace
