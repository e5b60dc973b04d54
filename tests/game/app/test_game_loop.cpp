// The game's real program loop (the program entry, the engine's main loop
// and the game's update) driven by the scripted input source in real time:
// a bound key held for a second makes its named input active, held and then
// released; the grave key opens the in-game console, and "E_Exit 1" typed
// and entered ends the program. A broken "input.put" leaves the defaults in
// force and is kept aside, as it was, as "input.put.broken".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "engine/trov/TrovEngine.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

namespace {

namespace fs = std::filesystem;

// The player, acting once per update tick (before the game polls).
class Player : public sigslot::has_slots<> {
 public:
  explicit Player(Trov::TrovEngine& engine) : m_engine(engine) {
    engine.updateSignal.connect(this, &Player::onUpdate);
    engine.consoleToggledSignal.connect(this, &Player::onConsole);
    Trov::Inputmanager* inputs = engine.getInputmanager();
    inputs->activatedSignal.connect(this, &Player::onActivated);
    inputs->heldSignal.connect(this, &Player::onHeld);
    inputs->releasedSignal.connect(this, &Player::onReleased);
  }

  // What the player saw.
  bool timedOut = false;
  bool consoleOpened = false;
  DWORD downAt = 0;
  DWORD upAt = 0;
  DWORD longestTick = 0;  // ms between two ticks
  int activations = 0;
  int holds = 0;
  int releases = 0;
  int activationsWithConsole = 0;  // of any input
  Trov::InputValue atActivation;
  Trov::InputValue atRelease;
  std::vector<std::pair<BYTE, bool>> typing;  // key, down

 private:
  static dinput8::ScriptedInput& keyboard() { return dinput8::scriptedInput(); }

  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_start = now;
    if (m_ticks > 1) longestTick = std::max(longestTick, now - m_lastTick);
    m_lastTick = now;
    if (now - m_start > m_limitMs) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    switch (m_phase) {
      case 0:  // let the game settle, then hold the accelerator (DIK_UP)
        if (m_ticks < 10) break;
        keyboard().keyDown(DIK_UP);
        downAt = now;
        m_phase = 1;
        break;
      case 1:
        // Held for a second and for enough ticks: a busy machine draws
        // fewer frames in that second.
        if (now - downAt < 1000 || holds < 25) break;
        keyboard().keyUp(DIK_UP);
        upAt = now;
        m_phase = 2;
        break;
      case 2:
        if (releases == 0) break;
        keyboard().keyDown(DIK_GRAVE);
        m_phase = 3;
        break;
      case 3:
        keyboard().keyUp(DIK_GRAVE);
        m_phase = 4;
        break;
      case 4:
        if (!consoleOpened) break;
        planTyping(L"E_Exit 1");
        m_phase = 5;
        break;
      case 5:
        if (m_step < typing.size()) {
          keyboard().setKey(typing[m_step].first, typing[m_step].second);
          ++m_step;
        }
        break;
      default:
        break;
    }
  }

  // The keys that type the text with the current layout, then Return.
  void planTyping(const std::wstring& text) {
    const std::vector<std::pair<BYTE, bool>> keys = testsupport::typingOf(text);
    ASSERT_FALSE(keys.empty()) << "no keys type the text";
    typing.insert(typing.end(), keys.begin(), keys.end());
  }

  void onConsole(const bool& open) { consoleOpened = consoleOpened || open; }
  void onActivated(Trov::Input& input) {
    if (m_engine.isConsoleOpen()) ++activationsWithConsole;
    if (input.getName() != L"GAS") return;
    ++activations;
    atActivation = input.current();
  }
  void onHeld(Trov::Input& input) {
    if (input.getName() == L"GAS") ++holds;
  }
  void onReleased(Trov::Input& input) {
    if (input.getName() != L"GAS") return;
    ++releases;
    atRelease = input.current();
  }

  Trov::TrovEngine& m_engine;
  int m_ticks = 0;
  DWORD m_start = 0;
  const DWORD m_limitMs = testsupport::scriptLimitMs();  // only a hang reaches it (HangLimit.h)
  DWORD m_lastTick = 0;
  int m_phase = 0;
  std::size_t m_step = 0;
};

TEST(GameLoop, ScriptedPlayerDrivesAndLeavesThroughTheConsole) {
  testsupport::TempDir dir;
  const fs::path data = fs::path(TOLVO_SOURCE_DIR) / "data";
  fs::copy_file(data / "tastaturlayout.lay", dir / "tastaturlayout.lay");
  fs::copy_file(data / "input_default.put", dir / "input_default.put");
  fs::create_directories(dir / "logs");
  // The player's own file, cut off in the middle.
  const std::string broken = "<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|30|\"</KEYS>";
  dir.write("input.put", broken);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Player player(engine);
  const bool ran = testsupport::runScriptedGame(player, "-SHOW_VIDEO 0 -ENABLE_INGAME_CONSOLE 1", "scripted player");
  fs::current_path(before);

  ASSERT_FALSE(player.timedOut);
  // "E_Exit 1" ends the loop normally.
  EXPECT_TRUE(ran);
  EXPECT_TRUE(player.consoleOpened);
  const std::vector<Trov::TypedConsoleCommand*>& history = engine.getConsoleHistory();
  bool exitTyped = false;
  for (const Trov::TypedConsoleCommand* line : history) exitTyped = exitTyped || line->getLine() == L"E_Exit 1";
  EXPECT_TRUE(exitTyped);
  // Typing into the console (E, Space, Return are bound) drives nothing.
  EXPECT_EQ(player.activationsWithConsole, 0);

  // The accelerator: one activation, held on every tick, one release.
  EXPECT_EQ(player.activations, 1);
  EXPECT_EQ(player.releases, 1);
  EXPECT_GE(player.holds, 20);
  const Trov::InputValue& a = player.atActivation;
  EXPECT_EQ(a.sources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(a.initialSources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(a.value, 1.0);
  EXPECT_FALSE(a.analog);
  EXPECT_EQ(a.activeTime, 0.0);
  EXPECT_GE(a.pressTime, player.downAt);
  EXPECT_LT(a.pressTime - player.downAt, 100u);
  const Trov::InputValue& r = player.atRelease;
  EXPECT_EQ(r.sources, 0);
  EXPECT_EQ(r.initialSources, Trov::INPUT_SOURCE_KEYS);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.lowest, 1.0);
  EXPECT_EQ(r.highest, 1.0);
  EXPECT_FALSE(r.analog);
  EXPECT_EQ(r.pressTime, a.pressTime);
  EXPECT_GE(r.releaseTime, player.upAt);
  const double heldSeconds = (r.releaseTime - r.pressTime) / 1000.0;
  // Held from the press the game saw (at most a tick after the key went
  // down) to the release (after the key went up, a second later or more).
  EXPECT_GE(r.releaseTime - r.pressTime, (player.upAt - player.downAt) - (a.pressTime - player.downAt));
  EXPECT_GE(player.upAt - player.downAt, 1000u);
  // The release is seen at the first tick after the key went up, however
  // slow the machine.
  EXPECT_LE(r.releaseTime - player.upAt, player.longestTick);
  // Real time while held, each clock step once.
  EXPECT_NEAR(r.activeTime, heldSeconds, 0.1);

  // The broken file: the defaults were used (the key above is a default
  // binding) and the file is kept aside untouched, so no save can destroy it.
  EXPECT_EQ(dir.read("input.put.broken"), broken);
  EXPECT_TRUE(fs::exists(dir / "config.cfg"));
}

}  // namespace
