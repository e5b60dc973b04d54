// The controls screen and the console in the running program, as a player
// meets them: the main menu's "Steuerung" button shows every action with its
// keys; a click on "Gas" opens the capture screen named after the action, a
// key shows there, and Escape returns with the key added to the throttle
// and "input.put" written; a right click clears "Rechts lenken"; the key
// left of 1 slides the console in, a typed line shows with its cursor, the
// executed line shows its reply (a capture whose screen went away:
// test_game_controls_part). The next start of the program in the same
// folder has the new key on the throttle. A tap that goes down and up
// between two ticks is captured, and a tap of Escape ends the capture. The first run is a child process,
// so that each run starts with a fresh engine.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/trov/TrovEngine.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/dinput.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "platform/win32/textcodec.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kNoOpenGLHere = 77;
constexpr const char* kControlsFacts = "controls_run.txt";

dinput8::ScriptedInput& keys() { return dinput8::scriptedInput(); }
Trov::GUISystem& gui() { return *Trov::GUISystem::getInstance(); }

bool menuIsActive(const wchar_t* name) {
  const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  return active != nullptr && active->getName() == name;
}

// The menu is active and its windows stand still.
bool menuSettled(const wchar_t* name) {
  if (!menuIsActive(name)) return false;
  for (const Trov::GUIWindow* w : Trov::GUIMenuManager::getInstance()->getActiveMenu()->getWindows())
    if (w->getAnimationProgress() < 1.0) return false;
  return true;
}

std::wstring shownText(const wchar_t* id) {
  Trov::GUIWindow* window = gui().findWindow(id);
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
  return L"(none)";
}

std::vector<unsigned char> boundKeys(const wchar_t* input) {
  Trov::Inputmanager* inputs = Trov::TrovEngine::getInstance().getInputmanager();
  const Trov::Input* found = inputs != nullptr ? inputs->findInput(input) : nullptr;
  return found != nullptr ? found->getKeys() : std::vector<unsigned char>{};
}

bool has(const std::vector<unsigned char>& list, unsigned char key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

void writeProfile(const fs::path& dir) {
  std::ofstream(dir / "profile.prf", std::ios::binary)
      << "<PROFILE ACTIVE_PROFIL=\"Tester\"><PROFIL NAME=\"Tester\" MONEY=\"0\" TIME=\"0\" DISTANCE=\"0\">"
         "<UNLOCKED> </UNLOCKED></PROFIL></PROFILE>";
}

// One step per update tick (the game polls the devices in the next tick);
// a step returns true to go on. The program ends after two minutes.
class ControlsScript : public testsupport::GameScript {
 public:
  explicit ControlsScript(Trov::TrovEngine& engine) : GameScript(engine) {}
  // Presses and lets go of a key over two ticks.
  void press(BYTE key) {
    add([key] { return keys().keyDown(key), true; });
    add([key] { return keys().keyUp(key), true; });
  }

 private:
};

void click(const wchar_t* id, bool right = false) {
  Trov::GUIWindow* window = gui().findWindow(id);
  if (window == nullptr) return;
  if (right) {
    window->clickedRightSignal(*window);
  } else {
    window->clickedLeftSignal(*window);
  }
}

// The first run: the controls screen, a capture, a cleared action, the
// console. Writes what it saw and returns 0 when every step was taken.
int controlsRun() {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGLHere;
  dinput8::useScriptedInput(true);
  keys().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  ControlsScript script(engine);
  std::wstring gasBefore, captureName, captured, gasAfter, rightAfter, typedLine, executedLine;
  bool saved = false, consoleIn = false, consoleOut = false;

  script.add([] { return menuSettled(L"HAUPTMENU"); });
  script.add([] { return click(L"H_SteuerungButton"), true; });
  script.add([] { return menuSettled(L"STEUERUNGSSMENU"); });
  script.add([&] {
    gasBefore = shownText(L"S_Gasbutton");
    return click(L"S_Gasbutton"), true;
  });
  script.add([&] {
    if (!menuIsActive(L"STEUERUNGANPASSENMENU")) return false;
    captureName = shownText(L"SAP_AktuelleSteuerungName");
    return true;
  });
  // A second click while the capture runs starts nothing new.
  script.add([] { return click(L"S_Bremsebutton"), true; });
  script.press(DIK_T);
  script.add([&] {
    captured = shownText(L"SAP_AktuelleSteuerungLabel");
    return !captured.empty();
  });
  script.press(DIK_ESCAPE);
  script.add([&] {
    if (!menuSettled(L"STEUERUNGSSMENU")) return false;
    gasAfter = shownText(L"S_Gasbutton");
    saved = fs::exists("input.put");
    click(L"S_Rechtsbutton", true);
    rightAfter = shownText(L"S_Rechtsbutton");
    return true;
  });
  // The console: in, a line typed with the cursor moved back, executed.
  script.press(DIK_GRAVE);
  script.add([&] {
    Trov::GUIWindow* console = gui().findWindow(L"Console");
    consoleIn = console != nullptr && console->getOptions().visible;
    // The line without the Return that typingOf ends with, in one tick.
    std::vector<std::pair<BYTE, bool>> typing = testsupport::typingOf(L"E_Exit 0");
    if (typing.size() >= 2) typing.resize(typing.size() - 2);
    for (const auto& [key, down] : typing) keys().setKey(key, down);
    return true;
  });
  script.press(DIK_LEFT);
  script.add([&] {
    auto* panel = dynamic_cast<Trov::GUIScrollPanel*>(gui().findWindow(L"Labels"));
    if (panel == nullptr || panel->getContent()->getChildren().empty()) return script.failed = "no console lines", true;
    auto* last = dynamic_cast<Trov::GUILabel*>(panel->getContent()->getChildren().back());
    typedLine = last != nullptr ? last->getText() : L"";
    return true;
  });
  script.press(DIK_RETURN);
  script.add([&] {
    auto* panel = dynamic_cast<Trov::GUIScrollPanel*>(gui().findWindow(L"Labels"));
    const std::vector<Trov::GUIWindow*>& lines = panel->getContent()->getChildren();
    if (lines.size() < 2) return false;
    auto* done = dynamic_cast<Trov::GUILabel*>(lines[lines.size() - 2]);
    executedLine = done != nullptr ? done->getText() : L"";
    return true;
  });
  script.press(DIK_GRAVE);
  script.add([&] {
    Trov::GUIWindow* console = gui().findWindow(L"Console");
    if (console == nullptr || console->getAnimationProgress() < 1.0) return false;
    consoleOut = !console->getOptions().visible;
    Trov::TrovEngine::getInstance().quit(0);
    return true;
  });

  if (!testsupport::runScriptedGame(script, "-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1", "controls run")) return 1;
  std::ofstream out(kControlsFacts, std::ios::binary);
  for (const std::wstring& text : {gasBefore, captureName, captured, gasAfter, rightAfter, typedLine, executedLine})
    out << win32::wideToUtf8(text) << '\x1f';
  out << saved << consoleIn << consoleOut;
  return out ? 0 : 1;
}

TEST(GameControls, ABindingCapturedOnTheControlsScreenIsShownSavedAndKeptByTheNextStart) {
  testsupport::TempDir dir;
  // No picture is checked: a small window keeps the frames cheap.
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  writeProfile(dir.path());
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(controlsRun());
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the player"), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoOpenGLHere) {
    fs::current_path(before);
    GTEST_SKIP() << "no OpenGL context here";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> facts;
  {
    std::ifstream in(kControlsFacts, std::ios::binary);
    std::string fact;
    while (std::getline(in, fact, '\x1f')) facts.push_back(fact);
  }
  ASSERT_EQ(facts.size(), 8u);
  EXPECT_EQ(facts[0].substr(0, 4), "Gas\n") << "the action's name first";
  EXPECT_NE(facts[0].find("Pfeil hoch"), std::string::npos) << facts[0];
  EXPECT_EQ(facts[1], "Gas") << "the capture screen names the action";
  EXPECT_EQ(facts[2], "T") << "the key pressed shows";
  EXPECT_NE(facts[3].find("Pfeil hoch,W,T"), std::string::npos) << "the key joins the old ones: " << facts[3];
  EXPECT_EQ(facts[4], "Rechts lenken\n") << "a right click clears the action";
  EXPECT_EQ(facts[5], ">    E_Exit |0\n") << "the typed line with its cursor";
  EXPECT_EQ(facts[6], ">    E_Exit 0\n:     still running!\n") << "the executed line with its reply";
  EXPECT_EQ(facts[7], "111") << "input.put written, the console slid in and out";

  // The next start, in this process, in the same folder.
  dinput8::useScriptedInput(true);
  keys().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  ControlsScript script(engine);
  std::vector<unsigned char> gas, right;
  script.add([&] {
    if (!menuSettled(L"HAUPTMENU")) return false;
    gas = boundKeys(L"GAS");
    right = boundKeys(L"RECHTS");
    engine.quit(0);
    return true;
  });
  const bool ran = testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "next start");
  fs::current_path(before);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(has(gas, DIK_T)) << "the throttle keeps the new key";
  EXPECT_TRUE(has(gas, DIK_UP)) << "and its old one";
  EXPECT_TRUE(right.empty()) << "the cleared action stays cleared";
}

// A player on a slow machine: the tap of a key goes down and up between two
// ticks of the game. The capture takes it from the keyboard's events (the
// key shows), and a tap of Escape ends the capture with the key bound.
// Returns 0 when every step was taken; the facts go to a file.
constexpr const char* kTapFacts = "tap_run.txt";

int tapRun() {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGLHere;
  dinput8::useScriptedInput(true);
  keys().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  ControlsScript script(engine);
  std::wstring captured;
  bool backOnControls = false;
  std::vector<unsigned char> brake;
  // A tap: down and up within one tick, before the game polls again.
  auto tap = [&script](BYTE key) {
    script.add([key] {
      keys().keyDown(key);
      keys().keyUp(key);
      return true;
    });
  };
  // Waits at most that many ticks for the condition.
  auto within = [&script](int ticks, std::function<bool()> done) {
    auto left = std::make_shared<int>(ticks);
    script.add([left, done] { return done() || --*left <= 0; });
  };

  script.add([] { return menuSettled(L"HAUPTMENU"); });
  script.add([] { return click(L"H_SteuerungButton"), true; });
  script.add([] { return menuSettled(L"STEUERUNGSSMENU"); });
  script.add([] { return click(L"S_Bremsebutton"), true; });
  script.add([] { return menuIsActive(L"STEUERUNGANPASSENMENU"); });
  tap(DIK_J);
  within(10, [&] { return !(captured = shownText(L"SAP_AktuelleSteuerungLabel")).empty(); });
  tap(DIK_ESCAPE);
  within(20, [&] { return backOnControls = menuIsActive(L"STEUERUNGSSMENU"); });
  script.add([&] {
    brake = boundKeys(L"BREMSE");
    Trov::TrovEngine::getInstance().quit(0);
    return true;
  });

  if (!testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "tap run")) return 1;
  std::ofstream out(kTapFacts, std::ios::binary);
  out << win32::wideToUtf8(captured) << '\x1f' << backOnControls << has(brake, DIK_J);
  return out ? 0 : 1;
}

// The tap run in a process of its own, started afresh (this process may
// have run the game already, and a fork would inherit its driver's state).
TEST(GameControlsChild, TapRun) {
  if (std::getenv("TOLVO_TAP_RUN") == nullptr) GTEST_SKIP() << "runs only as the child of the tap test below";
  const int result = tapRun();
  std::fflush(nullptr);
  _exit(result);
}

TEST(GameControls, ATapBetweenTwoTicksIsCapturedAndATapOfEscapeEndsTheCapture) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  writeProfile(dir.path());
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv("TOLVO_TAP_RUN", "1", 1);
  const std::string filter = "--gtest_filter=GameControlsChild.TapRun";
  char* argv[] = {const_cast<char*>("test_game_controls_play"), const_cast<char*>(filter.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ);
  unsetenv("TOLVO_TAP_RUN");
  fs::current_path(before);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the player"), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(dir.path() / kTapFacts, std::ios::binary);
  std::string captured, flags;
  std::getline(in, captured, '\x1f');
  std::getline(in, flags);
  EXPECT_EQ(captured, "J") << "the tapped key shows";
  EXPECT_EQ(flags, "11") << "a tap of Escape ends the capture (back on the controls screen) and binds the key";
}

}  // namespace
