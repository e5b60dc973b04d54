// The demo's screens of the way to a race, read as the game reads them: the
// GUI files load without a single report (every template, texture, font,
// style and text id is found), every window and menu the game looks up
// exists, every link leads to a menu or a window that exists, and every
// part and race mode names texts the language has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "game/app/base/GameIds.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Each wide character is cast to one char with no encoding step, which is enough for plain ids
// such as MA_Name. It feeds failure messages alone; the checks themselves compare the wide text.
std::string narrowText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Each test gets a fresh set of fonts and texts and runs from the data folder. The GUI and menu
// files are loaded by the tests themselves, so that a test can choose what it measures.
class FlowDemoScreens : public guitest::GUITest {
 protected:
  // The base has to run first, because the fonts and texts filled below are its members. A failed
  // ASSERT here makes gtest skip the test body, while TearDown still runs.
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Inhalt.lng"));
  }
  // The menu manager is a singleton and outlives the fixture, so its menus would otherwise reach
  // the next test. They are cleared before the base tears down because menus refer to windows of
  // the GUI.
  void TearDown() override {
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }
  // The working directory belongs to the whole process, and neither SetUp nor TearDown sets it
  // back; that is left to this member. As a member it is built before SetUp changes the directory
  // and destroyed after TearDown.
  testsupport::CwdGuard m_cwd;
};

// The GUI files come first, then the window lookups, then the menus, since the link checks at the
// end look up windows by name and by user id.
TEST_F(FlowDemoScreens, LoadWithoutReportsAndHoldEveryWindowAndMenuTheGameNames) {
  for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui",
                              L"data\\GUI\\Common\\Beenden.gui", L"data\\GUI\\Common\\Optionen.gui"})
    ASSERT_TRUE(gui().loadFile(file)) << narrowText(file);
  // The reports are one growing text, so its length here marks where the second group starts. If
  // it holds 120 characters now, substr(120) below gives just what the four files loaded next have
  // added; reports of the first group are not judged.
  const std::string before = reports();
  for (const wchar_t* file : {L"data\\GUI\\Common\\Profile.gui", L"data\\GUI\\Common\\Auswahl.gui",
                              L"data\\GUI\\Common\\Auswertung.gui", L"data\\GUI\\Common\\Info.gui"})
    ASSERT_TRUE(gui().loadFile(file)) << narrowText(file);
  EXPECT_EQ(reports().substr(before.size()), "");

  using namespace GameIds;
  // EXPECT rather than ASSERT lets the loop go on after a miss, so one run names all missing
  // windows. A control added to one of these screens that the game looks up needs its id in this
  // list, or its absence goes unnoticed.
  for (const wchar_t* id : {kStartButton,
                            L"H_ProfilButton",
                            kModePreviousButton,
                            kModeNextButton,
                            kModeContinueButton,
                            kModeBackButton,
                            kModeBuyButton,
                            L"MA_Guthaben",
                            L"MA_Kosten",
                            L"MA_Name",
                            L"MA_InfoLabel",
                            kCarPreviousButton,
                            kCarNextButton,
                            kCarContinueButton,
                            kCarBackButton,
                            kCarBuyButton,
                            L"AA_Guthaben",
                            L"AA_Kosten",
                            L"AA_Name",
                            L"AA_Speedbar",
                            L"AA_Beschleunigung",
                            L"AA_Boostbar",
                            kTrackPreviousButton,
                            kTrackNextButton,
                            kTrackContinueButton,
                            kTrackBackButton,
                            kTrackBuyButton,
                            L"SA_Guthaben",
                            L"SA_Kosten",
                            L"SA_Name",
                            kTrackRecordsLabel,
                            kRoundResultsOkButton,
                            kRoundResultsLabel,
                            kRoundResultsTitle,
                            kModeResultsOkButton,
                            kModeResultsLabel,
                            kModeResultsTitle,
                            kProfilePanel,
                            kProfileRowTemplate,
                            kProfileNewButton,
                            kProfileDeleteButton,
                            kProfileOkButton,
                            kNewProfileNameButton,
                            kNewProfileHintLabel,
                            kNewProfileOkButton,
                            kNewProfileCancelButton,
                            kDeleteProfileQuestionLabel,
                            kDeleteProfileYesButton,
                            L"PL_NeinButton"})
    EXPECT_NE(gui().findWindow(id), nullptr) << narrowText(id);
  // The new profile's name is a button whose label the game types into.
  EXPECT_NE(dynamic_cast<Trov::GUIButton*>(gui().findWindow(kNewProfileNameButton)), nullptr);

  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  // Starting from an empty manager makes sure that a menu found below comes from the files loaded
  // here.
  menus->clear();
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Spielablauf.mnu"));
  // The main menu leads to the controls screen too.
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Steuerung.mnu"));
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Info.mnu"));
  // The main menu's link to the LAN game leads into its menus.
  ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Multiplayer.mnu"));
  // A link names its destination by text and gets its pointer here. This has to follow the last
  // file, since a link may lead to a menu of a later one, as the main menu's link to the controls
  // screen does.
  menus->resolveLinks();
  for (const wchar_t* name : {kMainMenu, kProfilesMenu, kNewProfileMenu, kDeleteProfileMenu, kModeMenu, kCarMenu,
                              kTrackMenu, kRoundResultsMenu, kModeResultsMenu}) {
    Trov::GUIMenu* menu = menus->findMenu(name);
    // A missing menu ends the test at once because the next lines read through the pointer. It
    // also lets the later loop over the main menu's links do without a check of its own.
    ASSERT_NE(menu, nullptr) << narrowText(name);
    EXPECT_FALSE(menu->getWindows().empty()) << narrowText(name);
    for (const Trov::GUIMenuLink* link : menu->getLinks()) {
      const std::string where = narrowText(std::wstring(name) + L" " + link->getName());
      // A click link is judged by the window it clicks, so its destination is not looked at.
      // Another link has to have its destination resolved if it names one; a link with neither
      // passes.
      if (const auto* click = dynamic_cast<const Trov::GUIMenuLinkClick*>(link)) {
        EXPECT_NE(gui().findWindow(click->getClickTarget()), nullptr) << where;
      } else if (!link->getDestinationName().empty()) {
        EXPECT_NE(link->getDestination(), nullptr) << where;
      }
      // The user id tells which window sets the link off. Several windows may share one, hence the
      // list, and one match is enough.
      if (!link->getClickWindowUserId().empty()) {
        std::vector<Trov::GUIWindow*> windows;
        gui().findWindowsByUserId(link->getClickWindowUserId(), windows);
        EXPECT_FALSE(windows.empty()) << where;
      }
    }
  }
  // The main menu leads to the race and to the profiles.
  bool toModes = false, toProfiles = false;
  for (const Trov::GUIMenuLink* link : menus->findMenu(kMainMenu)->getLinks()) {
    // Both conditions must hold for the same link: a start button leading elsewhere plus another
    // link to the mode menu would not count. Once true, the flag stays true for the rest of the
    // loop.
    toModes = toModes || (link->getClickWindowUserId() == kStartButton && link->getDestinationName() == kModeMenu);
    toProfiles = toProfiles ||
                 (link->getClickWindowUserId() == L"H_ProfilButton" && link->getDestinationName() == kProfilesMenu);
  }
  EXPECT_TRUE(toModes);
  EXPECT_TRUE(toProfiles);
}

// Texts are looked up by key in the current language, first those the flow uses directly, then
// those that the part and race mode files name. A missing key is recorded and the loops go on.
TEST_F(FlowDemoScreens, EveryTextTheFlowAndTheDemosPartsNameIsThere) {
  using namespace GameIds;
  for (const wchar_t* key : {kNewProfileText, kTrackStatisticsText, kFirstRecordText, kRecordText, kNameBlankText,
                             kNameTakenText, kDeleteProfileText, kProfilesNotSavedText, kStatisticsNotSavedText,
                             kInputsNotSavedText, L"ROUNDAUSWERTUNG", L"ROUNDAUSWERTUNG_DNF", L"MODUSAUSWERTUNG",
                             L"GUTHABEN", L"PREIS", L"MODUS_INFO", L"MODUS_INFO2", L"MODUS_GEWINN"})
    EXPECT_NE(texts.getCurrentLanguage()->getText(key), nullptr) << narrowText(key);

  // The names of the parts and the end texts of the race modes.
  Trov::XMLNode items;
  ASSERT_TRUE(items.load(L"data\\gameobjekte.itm"));
  // The item list holds no part names itself: each child gives the file of one part, and the name
  // id stands on that file's root node. A part without PART_NAME is passed over.
  for (const Trov::XMLNode* item : items.getChildren()) {
    Trov::XMLNode part;
    ASSERT_TRUE(part.load(item->getAttribute(L"FILENAME")->getValue()));
    if (const Trov::XMLAttribute* name = part.getAttribute(L"PART_NAME")) {
      EXPECT_NE(texts.getCurrentLanguage()->getText(name->getValue()), nullptr) << narrowText(name->getValue());
    }
  }
  Trov::XMLNode modes;
  ASSERT_TRUE(modes.load(L"data\\rennmodi.rm"));
  for (const Trov::XMLNode* mode : modes.getChildren()) {
    for (const wchar_t* key : {L"ROUND_END_TEXT_ID", L"MODUS_END_TEXT_ID"}) {
      // Either end text may be left out of a mode, so an absent attribute is no failure. An id
      // that is present must have its text.
      if (const Trov::XMLAttribute* id = mode->getAttribute(key)) {
        EXPECT_NE(texts.getCurrentLanguage()->getText(id->getValue()), nullptr) << narrowText(id->getValue());
      }
    }
  }
}

}  // namespace
