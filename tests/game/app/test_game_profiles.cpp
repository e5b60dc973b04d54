// Profiles in the running program, as a new player meets them: the first
// start without any player files shows the new-profile screen; the name the
// player types (umlaut and quotes included) shows in the name field, Return
// takes it, and the profile list shows it as the active profile (deleting
// it after a question, a name refused or cancelled: test_game_profiles_part).
// The profile earns money (a prize, here paid by the test) and is saved; the
// next start of the program in the same folder has the profile with its
// money, active, and goes straight to the main menu; it has removed the
// temporary file a save killed before its rename left beside the profiles.
// The first run is a child process, so that each run starts with a fresh
// engine and fresh managers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "platform/win32/textcodec.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"
#include "tests/support/TypeKeys.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNoOpenGL = 77;
constexpr const char* kFirstRunFacts = "first_run.txt";
// Typed with letter and digit keys of the German layout (Shift+2 is the
// quote).
const std::wstring kName = L"J\u00f6rg\"Blitz\"";
constexpr int kMoney = 250;

dinput8::ScriptedInput& input() { return dinput8::scriptedInput(); }

bool activeMenuIs(const wchar_t* name) {
  const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  return active != nullptr && active->getName() == name && active->isActive();
}

// The menu is active and its windows stand still.
bool menuStands(const wchar_t* name) {
  if (!activeMenuIs(name)) return false;
  for (const Trov::GUIWindow* w : Trov::GUIMenuManager::getInstance()->getActiveMenu()->getWindows())
    if (w->getAnimationProgress() < 1.0) return false;
  return true;
}

std::wstring labelText(const wchar_t* id) {
  Trov::GUIWindow* window = Trov::GUISystem::getInstance()->findWindow(id);
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
  return L"(none)";
}

// One scripted step per update tick (the game polls the devices in the next
// tick); a step returns true to go on. The program ends after two minutes.
class ProfileScript : public testsupport::GameScript {
 public:
  explicit ProfileScript(Trov::TrovEngine& engine) : GameScript(engine) {}
  // Sends the key changes in one tick: the buffered keyboard hands the game's
  // next poll all of them in the order made.
  void keys(std::function<std::vector<std::pair<BYTE, bool>>()> make) {
    add([this, make] {
      const std::vector<std::pair<BYTE, bool>> changes = make();
      if (changes.empty()) return failed = "no keys for the text", true;
      for (const auto& [key, down] : changes) input().setKey(key, down);
      return true;
    });
  }

 private:
};

// The first run: the new-profile screen, the typed name, Return, the list.
// Writes what it saw and returns 0 when every step was taken.
int firstRun() {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGL;
  dinput8::useScriptedInput(true);
  input().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  ProfileScript script(engine);
  std::wstring typed, listed;
  bool listedActive = false, saved = false;

  script.add([] { return menuStands(L"NEUESPROFILMENU"); });
  // The name without the Return that typingOf ends with.
  script.keys([] {
    std::vector<std::pair<BYTE, bool>> keys = testsupport::typingOf(kName);
    if (keys.size() >= 2) keys.resize(keys.size() - 2);
    return keys;
  });
  script.add([&] { return typed = labelText(L"NP_ProfilNameLabel"), true; });
  script.add([] { return input().keyDown(DIK_RETURN), true; });
  script.add([] { return input().keyUp(DIK_RETURN), true; });
  script.add([] { return menuStands(L"PROFILMENU"); });
  script.add([&] {
    Trov::GUIWindow* panel = Trov::GUISystem::getInstance()->findWindow(L"P_ProfilePanel");
    if (panel == nullptr || panel->getChildren().size() != 1) return script.failed = "not one row", true;
    auto* row = dynamic_cast<Trov::GUIButton*>(panel->getChildren().front());
    if (row == nullptr) return script.failed = "the row is no button", true;
    listed = row->getLabel()->getText();
    listedActive = row->getLabel()->getFontName() == L"ActiveProfilFont";
    return true;
  });
  script.add([&] {
    // A prize for the new player, saved as the game saves after a prize.
    ProfilManager* profiles = ProfilManager::getInstance();
    if (Profil* active = profiles->getActiveProfil()) active->setMoney(kMoney);
    saved = profiles->save();
    Trov::TrovEngine::getInstance().quit(0);
    return true;
  });

  if (!testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "first run")) return 1;
  std::ofstream out(kFirstRunFacts, std::ios::binary);
  out << win32::wideToUtf8(typed) << '\n' << win32::wideToUtf8(listed) << '\n' << listedActive << saved << '\n';
  return out ? 0 : 1;
}

TEST(GameProfiles, TheFirstStartAsksForANameTheListShowsItAndTheNextStartKeepsItsMoney) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path());
  if (HasFatalFailure()) return;
  for (const char* playerFile : {"profile.prf", "statistiken.stats", "input.put"})
    ASSERT_FALSE(fs::exists(dir.path() / playerFile)) << playerFile;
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
  std::string typed, listed, flags;
  {
    std::ifstream in(kFirstRunFacts, std::ios::binary);
    std::getline(in, typed);
    std::getline(in, listed);
    std::getline(in, flags);
  }
  EXPECT_EQ(typed, win32::wideToUtf8(kName)) << "the name field shows what was typed";
  EXPECT_EQ(listed, win32::wideToUtf8(kName)) << "the list shows the new profile";
  EXPECT_EQ(flags, "11") << "the new profile is the active one and the profiles were saved";
  ASSERT_TRUE(fs::exists(dir.path() / "profile.prf"));

  // A save killed before its rename left its temporary file beside the
  // profiles (a while ago); the next start removes it, and only it.
  const fs::path leftover = dir.path() / ".tolvo-save-00c0ffee1234";
  const fs::path notOurs = dir.path() / ".tolvo-save-keepme";
  const fs::path below = dir.path() / "logs" / ".tolvo-save-00c0ffee1234";
  fs::create_directories(below.parent_path());
  for (const fs::path& file : {leftover, notOurs, below}) {
    std::ofstream(file, std::ios::binary) << "<PROFILE";
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(10));
  }

  // The second start, in this process, in the same folder.
  dinput8::useScriptedInput(true);
  input().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  ProfileScript script(engine);
  bool mainMenu = false, askedForName = false;
  std::wstring activeName;
  int money = -1, count = -1;
  script.add([&] {
    askedForName = askedForName || activeMenuIs(L"NEUESPROFILMENU");
    if (!menuStands(L"HAUPTMENU")) return false;
    mainMenu = true;
    ProfilManager* profiles = ProfilManager::getInstance();
    count = profiles->getProfilCount();
    if (const Profil* active = profiles->getActiveProfil()) {
      activeName = active->getName();
      money = active->getMoney();
    }
    engine.quit(0);
    return true;
  });
  const bool ran = testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "second start");
  fs::current_path(before);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(mainMenu);
  EXPECT_FALSE(askedForName) << "a known player is not asked for a name";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(activeName, kName);
  EXPECT_EQ(money, kMoney);
  EXPECT_FALSE(fs::exists(leftover)) << "the unfinished save is removed";
  EXPECT_TRUE(fs::exists(notOurs)) << "a name not of the save's pattern stays";
  EXPECT_TRUE(fs::exists(below)) << "only the folder of the player's files is cleaned";
}

}  // namespace
