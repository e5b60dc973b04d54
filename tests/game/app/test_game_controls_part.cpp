// The controls screen with the part alone: a ControlsScreen on a fake game
// (no program entry), the demo's controls and capture screens on the null
// device, the demo's default bindings and the player's file in a folder of
// the test. The action buttons list the bindings; a left click starts a
// capture named after the action (a second click starts nothing new), the
// last input pressed shows and Escape binds it, writes "input.put" and
// leads back (keys after the Escape are not taken, keys pressed before the
// capture neither); a capture whose screen was left binds nothing; a right
// click clears an action but never the pause; the dead-zone slider shows
// and sets the dead zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISlider.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/rules/MyGlobals.h"
#include "platform/dinput8/dinput.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

std::string controlsPartNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The game as the controls screen sees it: the menus shown as the game
// shows them, the notices, the gear asked for.
class FakeControlsGame : public ControlsHost {
 public:
  void switchToMenu(const std::wstring& name) override {
    shownMenus.push_back(name);
    testsupport::showMenuAlone(name);
  }
  void showNotice(const std::wstring& text) override { notices.push_back(text); }
  Trov::CarObjekt* playerCar() const override { return nullptr; }
  void requestGear(int gear) override { gears.push_back(gear); }

  std::vector<std::wstring> shownMenus;
  std::vector<std::wstring> notices;
  std::vector<int> gears;
};

class ControlsPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Steuerung.lng"));
    ASSERT_NO_FATAL_FAILURE(
        loadDemoScreens({L"data\\GUI\\Common\\Hauptmenu.gui", L"data\\GUI\\Common\\Steuerung.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Steuerung.mnu"));
    menus->resolveLinks();
    ASSERT_TRUE(layouts.loadFile(L"tastaturlayout.lay"));
    ASSERT_NE(layouts.getCurrentLayout(), nullptr);
    // The player's folder: the defaults beside, no "input.put" yet.
    fs::copy_file("input_default.put", dir.path() / "input_default.put");
    fs::current_path(dir.path());

    auto host = std::make_unique<FakeControlsGame>();
    game = host.get();
    links.gui = &gui();
    links.menus = menus;
    links.texts = &texts;
    links.inputs = &inputs;
    links.layouts = &layouts;
    links.globals = &settings;
    part = std::make_unique<ControlsScreen>(std::move(host), links);
    part->loadBindings();
    std::vector<Trov::GUIWindow*> windows;
    gui().getAllWindows(windows);
    for (Trov::GUIWindow* window : windows) part->listenToRightClicks(*window);
    part->setup();
    game->switchToMenu(kControlsMenu);
    part->updateLabels();
  }
  void TearDown() override {
    part.reset();
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }

  // A left click on the window as the game hands it to the screen.
  bool click(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    EXPECT_NE(window, nullptr) << controlsPartNarrow(id);
    return window != nullptr && part->buttons().route(*window);
  }
  void rightClick(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    ASSERT_NE(window, nullptr) << controlsPartNarrow(id);
    window->clickedRightSignal(*window);
  }
  static std::wstring shownText(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
    return L"(none)";
  }
  static bool activeMenuIs(const wchar_t* name) {
    const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
    return active != nullptr && active->getName() == name;
  }
  std::vector<unsigned char> keysOf(const wchar_t* name) {
    const Trov::Input* input = inputs.findInput(name);
    return input != nullptr ? input->getKeys() : std::vector<unsigned char>{};
  }
  static bool has(const std::vector<unsigned char>& keys, unsigned char key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  std::wstring key(unsigned char code) const { return layouts.getCurrentLayout()->getKeyName(code); }
  // The keys of the input as the player's file holds them (the file read
  // as the next start reads it); empty without the file.
  std::vector<unsigned char> keysInFile(const wchar_t* name) const {
    Trov::Inputmanager again;
    if (!fs::exists(dir.path() / "input.put") || again.loadFile(L"input.put") != Trov::Inputmanager::FileResult::Loaded)
      return {};
    const Trov::Input* input = again.findInput(name);
    return input != nullptr ? input->getKeys() : std::vector<unsigned char>{};
  }

  testsupport::CwdGuard m_cwd;
  Trov::TastaturLayoutManager layouts;
  Trov::Inputmanager inputs;
  MyGlobals settings;
  FakeControlsGame* game = nullptr;
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<ControlsScreen> part;
};

TEST_F(ControlsPart, EveryActionButtonListsItsBindingsUnderItsName) {
  const std::wstring gas = shownText(L"S_Gasbutton");
  EXPECT_EQ(gas.substr(0, 4), L"Gas\n") << "the action's name first";
  EXPECT_NE(gas.find(L"Pfeil hoch"), std::wstring::npos) << controlsPartNarrow(gas);
  EXPECT_NE(gas.find(key(DIK_UP) + L"," + key(DIK_W)), std::wstring::npos) << "the keys of the defaults";
  EXPECT_EQ(shownText(L"S_Rechtsbutton").rfind(L"Rechts lenken\n", 0), 0u);
  EXPECT_TRUE(game->notices.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "input.put")) << "showing the bindings writes nothing";
}

TEST_F(ControlsPart, EscapeBindsTheLastInputPressedWritesTheFileAndLeadsBack) {
  part->keyPressed(DIK_X);  // before the capture: not the capture's
  ASSERT_TRUE(click(L"S_Gasbutton"));
  EXPECT_TRUE(part->isCapturing());
  ASSERT_EQ(game->shownMenus.back(), kCaptureMenu);
  EXPECT_EQ(shownText(kCaptureActionLabel), L"Gas") << "the capture screen names the action";
  EXPECT_EQ(shownText(kCaptureInputLabel), L"");
  // A second click while the capture runs starts nothing new.
  EXPECT_TRUE(click(L"S_Bremsebutton"));
  EXPECT_EQ(game->shownMenus.size(), 2u);
  EXPECT_EQ(shownText(kCaptureActionLabel), L"Gas");
  part->tick();
  EXPECT_EQ(shownText(kCaptureInputLabel), L"") << "a key pressed before the capture is not taken";

  part->keyPressed(DIK_T);
  part->tick();
  EXPECT_EQ(shownText(kCaptureInputLabel), L"T") << "the key pressed shows";
  // Taps between two ticks, in their order: the last before Escape counts,
  // what follows the Escape is not taken.
  part->keyPressed(DIK_J);
  part->keyPressed(DIK_ESCAPE);
  part->keyPressed(DIK_K);
  part->tick();
  EXPECT_FALSE(part->isCapturing());
  EXPECT_EQ(game->shownMenus.back(), kControlsMenu);
  const std::vector<unsigned char> gas = keysOf(L"GAS");
  EXPECT_TRUE(has(gas, DIK_J)) << "the last key before Escape is bound";
  EXPECT_TRUE(has(gas, DIK_UP)) << "the old keys stay";
  EXPECT_FALSE(has(gas, DIK_T)) << "only the last input counts";
  EXPECT_FALSE(has(gas, DIK_K));
  EXPECT_FALSE(has(keysOf(L"BREMSE"), DIK_J));
  EXPECT_NE(shownText(L"S_Gasbutton").find(key(DIK_UP) + L"," + key(DIK_W) + L"," + key(DIK_J)), std::wstring::npos)
      << "the key joins the old ones: " << controlsPartNarrow(shownText(L"S_Gasbutton"));
  EXPECT_EQ(keysInFile(L"GAS"), gas) << "input.put written";
  EXPECT_TRUE(game->notices.empty());

  // Nothing runs now: keys are not kept and Escape binds nothing.
  part->keyPressed(DIK_L);
  part->keyPressed(DIK_ESCAPE);
  part->tick();
  EXPECT_EQ(keysOf(L"GAS"), gas);
  EXPECT_EQ(game->shownMenus.size(), 3u);
}

TEST_F(ControlsPart, ACaptureWhoseScreenWasLeftEndsAndEscapeThenBindsNothing) {
  const std::vector<unsigned char> before = keysOf(L"GAS");
  ASSERT_TRUE(click(L"S_Gasbutton"));
  part->keyPressed(DIK_T);
  part->tick();
  ASSERT_TRUE(part->isCapturing());
  // A level change or a LAN message switches menus.
  Trov::GUIMenuManager::getInstance()->findMenu(kMainMenu)->show(1.0, true);
  ASSERT_TRUE(activeMenuIs(kMainMenu));
  part->keyPressed(DIK_ESCAPE);
  part->tick();
  EXPECT_FALSE(part->isCapturing()) << "a capture left behind ended";
  EXPECT_EQ(keysOf(L"GAS"), before) << "nothing bound";
  EXPECT_EQ(game->shownMenus.back(), kCaptureMenu) << "no jump back to the controls";
  EXPECT_TRUE(activeMenuIs(kMainMenu));
  EXPECT_FALSE(fs::exists(dir.path() / "input.put"));
  // A new click starts a new capture.
  EXPECT_TRUE(click(L"S_Gasbutton"));
  EXPECT_TRUE(part->isCapturing());
}

TEST_F(ControlsPart, ARightClickClearsAnActionButNeverThePause) {
  ASSERT_FALSE(keysOf(L"RECHTS").empty());
  rightClick(L"S_Rechtsbutton");
  EXPECT_TRUE(keysOf(L"RECHTS").empty());
  EXPECT_EQ(shownText(L"S_Rechtsbutton"), L"Rechts lenken\n") << "a right click clears the action";
  EXPECT_TRUE(fs::exists(dir.path() / "input.put")) << "the change is kept in input.put";
  EXPECT_TRUE(keysInFile(L"RECHTS").empty());
  EXPECT_FALSE(keysInFile(L"GAS").empty());

  const std::vector<unsigned char> pause = keysOf(L"PAUSE");
  ASSERT_FALSE(pause.empty());
  rightClick(L"S_Pausebutton");
  EXPECT_EQ(keysOf(L"PAUSE"), pause) << "the pause keeps a key";
  // Connecting again (the next level's GUI) clears once per click.
  rightClick(L"S_Gasbutton");
  std::vector<Trov::GUIWindow*> windows;
  gui().getAllWindows(windows);
  for (Trov::GUIWindow* window : windows) part->listenToRightClicks(*window);
  EXPECT_EQ(gui().findWindow(L"S_Gasbutton")->clickedRightSignal.connection_count(), 1u);
}

TEST_F(ControlsPart, TheDeadZoneSliderShowsAndSetsTheDeadZone) {
  auto* deadZone = dynamic_cast<Trov::GUISlider*>(gui().findWindow(kDeadZoneSlider));
  ASSERT_NE(deadZone, nullptr);
  EXPECT_FLOAT_EQ(deadZone->getValue(), 0.25f) << "the defaults' dead zone";
  deadZone->setValue(0.5f);
  EXPECT_DOUBLE_EQ(inputs.getDeadZone(), deadZone->getValue());
  EXPECT_NE(deadZone->getLabel()->getText().find(std::to_wstring(static_cast<int>(deadZone->getValue() * 100.0))),
            std::wstring::npos)
      << controlsPartNarrow(deadZone->getLabel()->getText());
}

}  // namespace
