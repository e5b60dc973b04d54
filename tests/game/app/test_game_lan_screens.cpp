// The demo's LAN screens read as the game reads them: the GUI file loads
// without a single report (every template, texture, font, style and text id
// is found), every window, menu and text the game looks up exists, the rows
// and the chat line are copies of hidden button templates, every link leads
// somewhere, and the main menu leads to the LAN game. On an 800 x 600 screen
// the shown chat window leaves every lobby board free. The host's server name
// takes the typed keys on the host's menu only, before the chat.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/input/DeviceStates.h"
#include "engine/input/TastaturLayout.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/lan/ServerNameEntry.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string narrowText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class LanDemoScreens : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(fonts->loadFile(L"data\\fonts\\fonts.fnt"));
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Multiplayer.lng"));
  }
  void TearDown() override {
    Trov::GUIMenuManager::getInstance()->clear();
    guitest::GUITest::TearDown();
  }
  // The lobby's windows and the menus that show them, as the game loads them.
  void loadScreens() {
    for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui",
                                L"data\\GUI\\Common\\Multiplayer.gui"})
      ASSERT_TRUE(gui().loadFile(file)) << narrowText(file);
    loadMenus();
  }
  void loadMenus() {
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Menus.mnu"));
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Multiplayer.mnu"));
    menus->resolveLinks();
  }
  testsupport::CwdGuard m_cwd;
};

TEST_F(LanDemoScreens, LoadWithoutReportsAndHoldEveryWindowMenuAndTextTheGameNames) {
  for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui"})
    ASSERT_TRUE(gui().loadFile(file)) << narrowText(file);
  const std::string before = reports();
  ASSERT_TRUE(gui().loadFile(L"data\\GUI\\Common\\Multiplayer.gui"));
  EXPECT_EQ(reports().substr(before.size()), "");

  using namespace GameIds;
  for (const wchar_t* id :
       {kServerNameButton,    kCreateServerButton,     kClientPanel,         kHostStartButton,    kKickClientButton,
        kLockHostButton,      kHostChatEntry,          kAcceptClientButton,  kDenyClientButton,   kFindServerButton,
        kServerPanel,         kConnectButton,          kConnectCancelButton, kConnectedWithLabel, kClientChatEntry,
        kConnectionLostLabel, kConnectionLostOkButton, kChatWindow,          kChatPanel,          kChatEntry,
        kChatSendButton})
    EXPECT_NE(gui().findWindow(id), nullptr) << narrowText(id);
  // Typed names, the asking client and the connect wait show on buttons;
  // rows and chat lines are copies of hidden buttons.
  for (const wchar_t* id : {kServerNameButton, kClientNameButton, kConnectWaitLabel, kChatShowHideButton})
    EXPECT_NE(dynamic_cast<Trov::GUIButton*>(gui().findWindow(id)), nullptr) << narrowText(id);
  for (const wchar_t* id : {kServerRowTemplate, kClientRowTemplate, kChatRowTemplate}) {
    auto* row = dynamic_cast<Trov::GUIButton*>(gui().findWindow(id));
    ASSERT_NE(row, nullptr) << narrowText(id);
    EXPECT_FALSE(row->getOptions().visible) << narrowText(id);
  }

  for (const wchar_t* key : {kChatPlaceholderText, kShowChatText, kHideChatText, kConnectedWithText, kConnectingToText,
                             kClientLostText, kServerLostText, kLockHostText, kOpenHostText, kServerNotStartedText})
    EXPECT_NE(texts.getCurrentLanguage()->getText(key), nullptr) << narrowText(key);

  ASSERT_NO_FATAL_FAILURE(loadMenus());
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  for (const wchar_t* name :
       {kMultiplayerMenu, kHostCreateMenu, kHostWaitClientsMenu, kHostConnectClientsMenu, kClientSearchMenu,
        kClientConnectWaitMenu, kClientWaitStartMenu, kClientWaitBeginMenu, kConnectionLostMenu, kChatMenu}) {
    Trov::GUIMenu* menu = menus->findMenu(name);
    ASSERT_NE(menu, nullptr) << narrowText(name);
    EXPECT_FALSE(menu->getWindows().empty()) << narrowText(name);
    for (const Trov::GUIMenuLink* link : menu->getLinks()) {
      const std::string where = narrowText(std::wstring(name) + L" " + link->getName());
      if (const auto* click = dynamic_cast<const Trov::GUIMenuLinkClick*>(link)) {
        EXPECT_NE(gui().findWindow(click->getClickTarget()), nullptr) << where;
      } else if (!link->getDestinationName().empty()) {
        EXPECT_NE(link->getDestination(), nullptr) << where;
      }
    }
  }
  bool toLan = false;
  for (const Trov::GUIMenuLink* link : menus->findMenu(kMainMenu)->getLinks())
    toLan = toLan || link->getDestinationName() == kMultiplayerMenu;
  EXPECT_TRUE(toLan);
}

TEST_F(LanDemoScreens, TheShownChatLeavesEveryLobbyBoardFreeOnASmallScreen) {
  ASSERT_NO_FATAL_FAILURE(loadScreens());
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();

  using namespace GameIds;
  // The chat and the boards of the screens it shows beside, each where it
  // stands when shown.
  const std::vector<const wchar_t*> screens = {
      kHostWaitClientsMenu, kHostConnectClientsMenu, kClientSearchMenu,   kClientConnectWaitMenu,
      kClientWaitStartMenu, kClientWaitBeginMenu,    kConnectionLostMenu, kChatMenu};
  Trov::GUIWindow* chat = gui().findWindow(kChatWindow);
  ASSERT_NE(chat, nullptr);
  std::vector<Trov::GUIWindow*> shownWindows{chat};
  for (const wchar_t* name : screens) {
    const Trov::GUIMenu* menu = menus->findMenu(name);
    ASSERT_NE(menu, nullptr) << narrowText(name);
    shownWindows.insert(shownWindows.end(), menu->getWindows().begin(), menu->getWindows().end());
  }
  for (Trov::GUIWindow* w : shownWindows) w->startAnimation(kGoalShown, 2.0);
  for (int i = 0; i < 100; ++i) gui().update(0.05);
  for (const Trov::GUIWindow* w : shownWindows) ASSERT_GE(w->getAnimationProgress(), 1.0) << narrowText(w->getName());
  const Trov::GUIRect shown = chat->getRect();
  EXPECT_LE(shown.right, 800.0f);
  EXPECT_LE(shown.bottom, 600.0f);
  EXPECT_GT(shown.width(), 200.0f);

  for (const wchar_t* name : screens) {
    for (const Trov::GUIWindow* board : menus->findMenu(name)->getWindows()) {
      const Trov::GUIRect common = board->getRect().intersect(shown);
      EXPECT_FALSE(common.width() > 0.0f && common.height() > 0.0f)
          << narrowText(name) << ": " << narrowText(board->getName()) << " lies under the chat";
    }
  }
}

TEST_F(LanDemoScreens, TheServerNameTakesTheTypedKeysOnTheHostsMenuBeforeTheChat) {
  ASSERT_NO_FATAL_FAILURE(loadScreens());
  Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
  Trov::TastaturLayoutManager layouts;
  ASSERT_TRUE(layouts.loadFile(L"tastaturlayout.lay"));
  const Trov::TastaturLayout& layout = *layouts.getCurrentLayout();

  TypedKeyOrder typedKeys;
  MenuChangeOrder menuChanges;
  EngineLinks links;
  links.gui = &gui();
  links.menus = menus;
  links.typedKeys = &typedKeys;
  links.menuChanges = &menuChanges;
  int chatKeys = 0;
  // The chat was there first: the order is the table's, not the adding's.
  ListenerRegistration chat =
      typedKeys.add(TypedKeyOrder::Entry::kChat, [&](Trov::KeyState&, unsigned char, const Trov::TastaturLayout&) {
        ++chatKeys;
        return true;
      });
  ServerNameEntry entry(links);
  auto* name = dynamic_cast<Trov::GUIButton*>(gui().findWindow(GameIds::kServerNameButton));
  ASSERT_NE(name, nullptr);
  name->getLabel()->setText(L"Rennen");
  Trov::KeyState keys;
  constexpr unsigned char kKeyA = 0x1E, kBackspace = 0x0E;

  menuChanges.menuChanged(nullptr, menus->findMenu(GameIds::kHostCreateMenu));
  ASSERT_TRUE(entry.isOn());
  typedKeys.keyTyped(keys, kBackspace, layout);
  typedKeys.keyTyped(keys, kKeyA, layout);
  EXPECT_EQ(name->getLabel()->getText(), L"Rennea");
  EXPECT_EQ(chatKeys, 0);

  // Any other menu ends the entry: the keys go on to the chat.
  menuChanges.menuChanged(nullptr, menus->findMenu(GameIds::kHostWaitClientsMenu));
  EXPECT_FALSE(entry.isOn());
  typedKeys.keyTyped(keys, kKeyA, layout);
  EXPECT_EQ(name->getLabel()->getText(), L"Rennea");
  EXPECT_EQ(chatKeys, 1);
}

}  // namespace
