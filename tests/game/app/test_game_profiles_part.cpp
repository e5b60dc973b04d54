// The profile screens with the part alone: a ProfilesScreen on a fake game
// (no program entry), the demo's profile screens on the null device, the
// demo's German keyboard layout and a profile manager of the test. The list
// follows the manager and a click on a row makes its profile active; a new
// profile's typed name (umlaut and quotes included) replaces the
// placeholder and OK takes it as the active profile, while a blank or taken
// name is refused with the reason and cancel drops it; deleting asks first
// with the profile's name; a change the manager could not write is shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/GameIds.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "platform/dinput8/dinput.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

std::string profilesPartNarrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Typed with letter and digit keys of the German layout (Shift+2 is the
// quote).
const std::wstring kPartName = L"J\u00f6rg\"Blitz\"";

// The game as the profile screens see it: the menus shown as the game
// shows them, the notices, how often the choices started anew.
class FakeProfilesGame : public ProfilesHost {
 public:
  void switchToMenu(const std::wstring& name) override {
    shownMenus.push_back(name);
    testsupport::showMenuAlone(name);
  }
  void showNotice(const std::wstring& text) override { notices.push_back(text); }
  void restartChoices() override { ++choicesRestarted; }

  std::vector<std::wstring> shownMenus;
  std::vector<std::wstring> notices;
  int choicesRestarted = 0;
};

class ProfilesPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Hauptmenu.gui", L"data\\GUI\\Common\\Profile.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    {
      Trov::LogSilence quiet;  // the flow's menus name windows of screens not loaded here
      ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
      ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Spielablauf.mnu"));
      menus->resolveLinks();
    }
    ASSERT_TRUE(layouts.loadFile(L"tastaturlayout.lay"));
    ASSERT_NE(layouts.getCurrentLayout(), nullptr);
    make(profiles);
  }
  void TearDown() override {
    part.reset();
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }

  // The part on this manager.
  void make(ProfilManager& manager) {
    part.reset();
    auto host = std::make_unique<FakeProfilesGame>();
    game = host.get();
    links.gui = &gui();
    links.texts = &texts;
    links.profiles = &manager;
    part = std::make_unique<ProfilesScreen>(std::move(host), links);
  }

  bool click(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    EXPECT_NE(window, nullptr) << profilesPartNarrow(id);
    return window != nullptr && part->buttons().route(*window);
  }
  static std::wstring shownText(const wchar_t* id) {
    Trov::GUIWindow* window = gui().findWindow(id);
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel()->getText();
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
    return L"(none)";
  }
  // The rows the list shows: their names, the active one marked "*".
  static std::vector<std::wstring> listed() {
    std::vector<std::wstring> out;
    if (Trov::GUIWindow* panel = gui().findWindow(kProfilePanel))
      for (Trov::GUIWindow* row : panel->getChildren()) {
        auto* button = dynamic_cast<Trov::GUIButton*>(row);
        if (button == nullptr || !row->getOptions().visible) continue;
        const bool active = button->getLabel()->getFontName() == L"ActiveProfilFont";
        out.push_back(button->getLabel()->getText() + (active ? L"*" : L""));
      }
    return out;
  }
  Trov::GUIWindow* rowOf(const std::wstring& name) {
    for (Trov::GUIWindow* row : gui().findWindow(kProfilePanel)->getChildren())
      if (auto* button = dynamic_cast<Trov::GUIButton*>(row);
          button != nullptr && button->getLabel()->getText() == name)
        return row;
    return nullptr;
  }

  // Types the text key by key as the keyboard's repeat signal hands keys
  // to the game; false when a key was not the name entry's.
  bool type(const std::wstring& text) {
    bool taken = true;
    for (wchar_t c : text) {
      Trov::KeyState keys;
      const unsigned char key = keyOf(c, keys);
      taken = part->keyTyped(keys, key, *layouts.getCurrentLayout()) && taken;
    }
    return taken;
  }
  unsigned char keyOf(wchar_t c, Trov::KeyState& keys) const {
    Trov::KeyState shifted;
    shifted.keys[DIK_LSHIFT] = 0x80;
    for (int shift = 0; shift < 2; ++shift)
      for (int k = 1; k < 256; ++k) {
        wchar_t typed = 0;
        Trov::KeyState plain;
        if (layouts.getCurrentLayout()->getCharacter(static_cast<unsigned char>(k), typed,
                                                     shift != 0 ? &shifted : &plain) &&
            typed == c) {
          if (shift != 0) keys.keys[DIK_LSHIFT] = 0x80;
          return static_cast<unsigned char>(k);
        }
      }
    ADD_FAILURE() << "no key types " << static_cast<int>(c);
    return 0;
  }
  // The menus' animations run to their end, as frames of the game would.
  static void settle() {
    for (int frame = 0; frame < 100; ++frame) {
      gui().update(0.05);
      Trov::GUIMenuManager::getInstance()->update(0.05);
    }
  }
  bool pressKey(unsigned char key) {
    Trov::KeyState keys;
    return part->keyTyped(keys, key, *layouts.getCurrentLayout());
  }

  testsupport::CwdGuard m_cwd;
  Trov::TastaturLayoutManager layouts;
  ProfilManager profiles;
  FakeProfilesGame* game = nullptr;
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<ProfilesScreen> part;
};

TEST_F(ProfilesPart, TheListFollowsTheManagerAndARowClickMakesItsProfileActive) {
  EXPECT_TRUE(listed().empty());
  for (const wchar_t* name : {L"Anna", L"Bert"})
    ASSERT_EQ(profiles.addProfil(new Profil(name)), ProfilManager::Result::Done);
  EXPECT_EQ(listed(), (std::vector<std::wstring>{L"Anna*", L"Bert"})) << "the first profile is the active one";
  const int restarted = game->choicesRestarted;
  EXPECT_GE(restarted, 1) << "the choices start anew for the new player";

  Trov::GUIWindow* bert = rowOf(L"Bert");
  ASSERT_NE(bert, nullptr);
  EXPECT_TRUE(part->isRow(bert));
  EXPECT_FALSE(part->isRow(gui().findWindow(kProfileNewButton)));
  bert->clickedLeftSignal(*bert);
  EXPECT_EQ(profiles.getActiveProfil()->getName(), L"Bert");
  EXPECT_EQ(listed(), (std::vector<std::wstring>{L"Anna", L"Bert*"}));
  EXPECT_EQ(game->choicesRestarted, restarted + 1);
  // A row's click that reached the game instead is the row's too.
  Trov::GUIWindow* anna = rowOf(L"Anna");
  ASSERT_NE(anna, nullptr);
  EXPECT_TRUE(part->buttons().route(*anna));
  EXPECT_EQ(profiles.getActiveProfil()->getName(), L"Anna");
  EXPECT_TRUE(game->notices.empty()) << "a manager without a file writes nothing and fails nothing";

  // OK leads to the main menu only with an active profile.
  EXPECT_TRUE(click(kProfileOkButton));
  EXPECT_EQ(game->shownMenus, std::vector<std::wstring>{kMainMenu});
  EXPECT_FALSE(click(L"H_SteuerungButton")) << "other buttons are the game's";
}

TEST_F(ProfilesPart, ATypedNameReplacesThePlaceholderAndOkTakesItAsTheActiveProfile) {
  ASSERT_TRUE(click(kProfileNewButton));
  EXPECT_TRUE(part->isNameEntryOn());
  EXPECT_EQ(shownText(kNewProfileNameButton), texts.getText(kNewProfileText)) << "the placeholder";
  EXPECT_TRUE(pressKey(DIK_F1)) << "the name entry takes every key while it is on";
  EXPECT_EQ(shownText(kNewProfileNameButton), texts.getText(kNewProfileText)) << "a key that types nothing";
  ASSERT_TRUE(type(kPartName));
  EXPECT_EQ(shownText(kNewProfileNameButton), kPartName) << "the name field shows what was typed";

  ASSERT_TRUE(click(kNewProfileOkButton));
  EXPECT_FALSE(part->isNameEntryOn());
  ASSERT_EQ(profiles.getProfilCount(), 1);
  ASSERT_NE(profiles.getActiveProfil(), nullptr);
  EXPECT_EQ(profiles.getActiveProfil()->getName(), kPartName) << "the new profile is the active one";
  EXPECT_EQ(game->shownMenus.back(), kProfilesMenu);
  EXPECT_EQ(listed(), std::vector<std::wstring>{kPartName + L"*"}) << "the list shows the new profile";
  EXPECT_FALSE(pressKey(DIK_A)) << "the keys are no longer the name's";
  EXPECT_EQ(listed(), std::vector<std::wstring>{kPartName + L"*"});
}

TEST_F(ProfilesPart, ABlankOrTakenNameIsRefusedWithItsReasonAndCancelDropsTheProfile) {
  ASSERT_EQ(profiles.addProfil(new Profil(L"Anna")), ProfilManager::Result::Done);
  const struct {
    const char* what;
    std::wstring typed;
    const wchar_t* reason;
  } cases[] = {{"the placeholder cleared by Backspace", L"", kNameBlankText},
               {"a taken name", L"Anna", kNameTakenText}};
  for (const auto& c : cases) {
    ASSERT_TRUE(click(kProfileNewButton)) << c.what;
    ASSERT_TRUE(pressKey(DIK_BACK)) << c.what;
    ASSERT_TRUE(type(c.typed)) << c.what;
    const std::size_t menusBefore = game->shownMenus.size();
    ASSERT_TRUE(click(kNewProfileOkButton)) << c.what;
    EXPECT_EQ(profiles.getProfilCount(), 1) << c.what;
    EXPECT_EQ(shownText(kNewProfileHintLabel), texts.getText(c.reason)) << c.what << ": the screen says why";
    EXPECT_FALSE(texts.getText(c.reason).empty()) << c.what;
    EXPECT_EQ(game->shownMenus.size(), menusBefore) << c.what << ": the screen stays";
    EXPECT_TRUE(part->isNameEntryOn()) << c.what;
    // Typing on: the reason no longer applies.
    ASSERT_TRUE(type(L"x")) << c.what;
    EXPECT_EQ(shownText(kNewProfileHintLabel), L"") << c.what;
  }
  ASSERT_TRUE(click(kNewProfileCancelButton));
  EXPECT_FALSE(part->isNameEntryOn());
  EXPECT_EQ(game->shownMenus.back(), kProfilesMenu);
  EXPECT_EQ(profiles.getProfilCount(), 1) << "cancel adds nothing";
  EXPECT_TRUE(click(kNewProfileOkButton));
  EXPECT_EQ(game->shownMenus.back(), kProfilesMenu) << "OK after cancel adds nothing";
  EXPECT_EQ(profiles.getProfilCount(), 1);
  EXPECT_TRUE(game->notices.empty());
}

TEST_F(ProfilesPart, DeletingAsksFirstWithTheNameAndYesDeletesTheActiveProfile) {
  ASSERT_TRUE(click(kProfileDeleteButton));
  EXPECT_TRUE(game->shownMenus.empty()) << "no profile, no question";
  ASSERT_EQ(profiles.addProfil(new Profil(kPartName)), ProfilManager::Result::Done);
  ASSERT_TRUE(click(kProfileDeleteButton));
  EXPECT_EQ(game->shownMenus.back(), kDeleteProfileMenu);
  EXPECT_NE(shownText(kDeleteProfileQuestionLabel).find(kPartName), std::wstring::npos)
      << "deleting asked first: " << profilesPartNarrow(shownText(kDeleteProfileQuestionLabel));
  EXPECT_EQ(profiles.getProfilCount(), 1) << "asking deletes nothing";
  // "Nein" is the menu's own link back: the screens take no part in it.
  Trov::GUIWindow* no = gui().findWindow(L"PL_NeinButton");
  ASSERT_NE(no, nullptr);
  EXPECT_FALSE(part->buttons().route(*no));
  settle();
  no->clickedLeftSignal(*no);
  settle();
  const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->getName(), kProfilesMenu) << "Nein leads back to the list";
  EXPECT_EQ(profiles.getProfilCount(), 1) << "cancelling kept the profile";
  ASSERT_TRUE(click(kProfileDeleteButton));

  ASSERT_TRUE(click(kDeleteProfileYesButton));
  EXPECT_EQ(profiles.getProfilCount(), 0);
  EXPECT_EQ(profiles.getActiveProfil(), nullptr);
  EXPECT_EQ(game->shownMenus.back(), kProfilesMenu);
  EXPECT_TRUE(listed().empty());
}

TEST_F(ProfilesPart, AChangeTheManagerCouldNotWriteIsShown) {
  // The manager's file lies in a folder that does not exist: every write fails.
  testsupport::TempDir dir;
  ProfilManager unwritable;
  {
    Trov::LogSilence quiet;
    unwritable.load(dir.winPath() + L"missing\\profile.prf");
  }
  make(unwritable);
  ASSERT_TRUE(click(kProfileNewButton));
  ASSERT_TRUE(type(L"Anna"));
  {
    Trov::LogSilence quiet;
    ASSERT_TRUE(click(kNewProfileOkButton));
  }
  EXPECT_EQ(unwritable.getProfilCount(), 1) << "the manager keeps the change";
  ASSERT_FALSE(game->notices.empty());
  EXPECT_EQ(game->notices.back(), texts.getText(kProfilesNotSavedText));
  EXPECT_FALSE(texts.getText(kProfilesNotSavedText).empty());
  part.reset();
}

}  // namespace
