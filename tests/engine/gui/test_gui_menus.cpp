// Menus on the null device: a menu shows and hides its windows by their
// goals "AN" and "AUS"; links switch menus on clicks, keys and inputs; click
// links press a window; the manager commits a menu's active flag once per
// update, so the event that switched menus does not also act in the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
#include "tests/engine/gui/GUITestSupport.h"

namespace {

using Trov::GUIMenu;
using Trov::GUIMenuManager;
using Trov::GUIWindow;

constexpr unsigned char kEscape = 1;
constexpr unsigned char kReturn = 28;

// A window at (x, y) with goals: "AN" in place and visible, "AUS" moved up
// by 300 pixels and invisible.
std::wstring menuPanel(const std::wstring& name, int x, int y, const std::wstring& children = L"") {
  auto rect = [&](int top) {
    return L"<GUIRECT><POS_TL X_OFF=\"" + std::to_wstring(x) + L"\" Y_OFF=\"" + std::to_wstring(top) +
           L"\"/><SIZE X_OFF=\"100\" Y_OFF=\"100\"/></GUIRECT>";
  };
  return L"<WINDOW NAME=\"" + name + L"\"><WINDOW_PARAMS>" + rect(y) + L"<ANIMATION_GOAL NAME=\"AN\">" + rect(y) +
         L"</ANIMATION_GOAL><ANIMATION_GOAL NAME=\"AUS\">" + rect(y - 300) +
         L"<OPTIONS VISIBLE=\"0\"/></ANIMATION_GOAL></WINDOW_PARAMS>" + children + L"</WINDOW>";
}

// A child button inside a panel, filling its top half.
std::wstring button(const std::wstring& name, const std::wstring& userId = L"") {
  return L"<WINDOW NAME=\"" + name + L"\"" + (userId.empty() ? L"" : L" USER_ID=\"" + userId + L"\"") +
         L"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_REL=\"1\" Y_REL=\"0.5\"/></GUIRECT></WINDOW_PARAMS></WINDOW>";
}

// Records the manager's menu changes by name.
struct MenuChanges : sigslot::has_slots<> {
  MenuChanges() { GUIMenuManager::getInstance()->menuChangedSignal.connect(this, &MenuChanges::on); }
  void on(GUIMenu* from, GUIMenu* to) { seen.emplace_back(name(from), name(to)); }
  static std::wstring name(GUIMenu* m) { return m ? m->getName() : L"-"; }
  std::vector<std::pair<std::wstring, std::wstring>> seen;
};

class GUIMenuTest : public guitest::GUITest {
 protected:
  void SetUp() override {
    GUITest::SetUp();
    // Two panels with buttons: the main menu and the quit question.
    ASSERT_TRUE(loadGUI(L"<GUI>" +
                        menuPanel(L"Haupt", 100, 100,
                                  button(L"H_Optionen") + L"<WINDOW NAME=\"H_Innen\">" +
                                      L"<WINDOW_PARAMS><GUIRECT><POS_TL Y_REL=\"0.5\"/><SIZE X_REL=\"1\" "
                                      L"Y_REL=\"0.5\"/></GUIRECT></WINDOW_PARAMS>" +
                                      button(L"H_Beenden", L"QUIT") + L"</WINDOW>") +
                        menuPanel(L"Frage", 400, 100, button(L"F_Ja")) + menuPanel(L"Optionen", 400, 300) + L"</GUI>"));
  }
  void TearDown() override {
    manager().clear();
    GUITest::TearDown();
  }

  static GUIMenuManager& manager() { return *GUIMenuManager::getInstance(); }
  bool loadMenus(const std::wstring& text) {
    Trov::XMLNode node;
    EXPECT_TRUE(node.load(text, 1)) << "menu text does not parse";
    const bool loaded = manager().load(node);
    manager().resolveLinks();
    return loaded;
  }
  GUIMenu* menu(const std::wstring& name) {
    GUIMenu* m = manager().findMenu(name);
    EXPECT_NE(m, nullptr) << "no menu " << std::string(name.begin(), name.end());
    return m;
  }
  // One game tick: the GUI, then the menus commit.
  void tick(double dt = 0.02) {
    gui().update(dt);
    manager().update(dt);
  }
  static void key(unsigned char code) {
    Trov::KeyState& keys = Trov::DirectInputInterface::getInstance()->getKeyState();
    keys.pressedSignal(keys, code);
  }
  void click(float x, float y) {
    press(x, y);
    release(x, y);
  }
  bool shown(const std::wstring& name) { return window(name)->getOptions().visible; }
};

const wchar_t* kTwoMenus =
    L"<GUIMENUS ACTIVE_MENU=\"HAUPT\">"
    L"<GUIMENU NAME=\"HAUPT\"><GUI_WINDOWS>\"|Haupt|\"</GUI_WINDOWS>"
    L"  <LINK NAME=\"Frage\" KEY_PRESSED=\"1\" DST_MENU=\"FRAGE\"/>"
    L"  <LINK NAME=\"Beenden\" CLICK_WINDOW_USER_ID=\"QUIT\" DST_MENU=\"FRAGE\"/>"
    L"  <LINK NAME=\"Nie\" CLICK_WINDOW=\"H_Optionen\" USE_CLICK=\"0\" DST_MENU=\"OPTIONEN\"/>"
    L"  <LINK NAME=\"Eingabe\" INPUT_NAME=\"WEITER\" DST_MENU=\"OPTIONEN\"/></GUIMENU>"
    L"<GUIMENU NAME=\"FRAGE\" SPEED_MODIFIER=\"0\"><GUI_WINDOWS>\"|Frage|\" \"|Unbekannt|\"</GUI_WINDOWS>"
    L"  <LINK NAME=\"Zurueck\" KEY_PRESSED=\"1\" DST_MENU=\"HAUPT\"/>"
    L"  <LINK NAME=\"JaTaste\" TYPE=\"CLICK\" KEY_PRESSED=\"28\" CLICK_ON_MENU=\"F_Ja\"/>"
    L"  <LINK NAME=\"Ja\" CLICK_WINDOW=\"F_Ja\" DST_MENU=\"OPTIONEN\"/></GUIMENU>"
    L"<GUIMENU NAME=\"OPTIONEN\"><GUI_WINDOWS>\"|Optionen|\"</GUI_WINDOWS>"
    L"  <LINK NAME=\"Leer\" KEY_PRESSED=\"1\" DST_MENU=\"GIBTESNICHT\"/>"
    L"  <LINK NAME=\"Gross\" KEY_PRESSED=\"300\" DST_MENU=\"HAUPT\"/></GUIMENU>"
    L"</GUIMENUS>";

TEST_F(GUIMenuTest, TheKeyThatSwitchesMenusDoesNotAlsoActInTheNewOne) {
  MenuChanges changes;
  ASSERT_TRUE(loadMenus(kTwoMenus));
  // ACTIVE_MENU showed the main menu; it acts from the next update on.
  EXPECT_EQ(manager().getActiveMenu(), menu(L"HAUPT"));
  EXPECT_FALSE(menu(L"HAUPT")->isActive());
  key(kEscape);  // not yet committed: nothing
  EXPECT_EQ(manager().getActiveMenu(), menu(L"HAUPT"));
  tick();
  EXPECT_TRUE(menu(L"HAUPT")->isActive());

  // Escape leads to the question; the question's own Escape link (back to
  // the main menu) must not act on the same press.
  changes.seen.clear();
  key(kEscape);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"FRAGE"));
  EXPECT_FALSE(menu(L"HAUPT")->isWantedActive());
  EXPECT_TRUE(menu(L"HAUPT")->isActive());  // until the next update
  EXPECT_TRUE(menu(L"FRAGE")->isWantedActive());
  EXPECT_FALSE(menu(L"FRAGE")->isActive());
  ASSERT_EQ(changes.seen.size(), 1u);
  EXPECT_EQ(changes.seen[0], std::make_pair(std::wstring(L"HAUPT"), std::wstring(L"FRAGE")));
  tick();
  EXPECT_FALSE(menu(L"HAUPT")->isActive());
  EXPECT_TRUE(menu(L"FRAGE")->isActive());
  // The next press acts in the question and leads back.
  key(kEscape);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"HAUPT"));
  tick();
  EXPECT_TRUE(menu(L"HAUPT")->isActive());
  EXPECT_FALSE(menu(L"FRAGE")->isActive());
}

TEST_F(GUIMenuTest, ClicksOnInnerWindowsByNameOrUserIdAndInputsFollowLinks) {
  ASSERT_TRUE(loadMenus(kTwoMenus));
  tick(1.0);  // the main menu in place
  // USE_CLICK 0 wins over CLICK_WINDOW: the options button leads nowhere.
  click(150, 120);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"HAUPT"));
  // H_Beenden lies in H_Innen inside the panel; its USER_ID is the trigger.
  click(150, 170);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"FRAGE"));
  tick();

  // Back by key, then the named input "WEITER" leads to the options.
  key(kEscape);
  tick();
  Trov::Input other(L"ANDERS"), weiter(L"WEITER");
  Trov::Inputmanager::getInstance()->activatedSignal(other);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"HAUPT"));
  Trov::Inputmanager::getInstance()->activatedSignal(weiter);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"OPTIONEN"));
  tick();

  // An unresolved destination leaves the menu where it is; a key code
  // beyond a byte is no key at all.
  const GUIMenu* options = menu(L"OPTIONEN");
  key(kEscape);
  tick();
  EXPECT_EQ(manager().getActiveMenu(), options);
  EXPECT_TRUE(options->isActive());
  EXPECT_FALSE(options->getLinks()[1]->usesKey());
  key(static_cast<unsigned char>(300 % 256));
  EXPECT_EQ(manager().getActiveMenu(), options);
  // A window name the GUI does not know is skipped.
  EXPECT_EQ(menu(L"FRAGE")->getWindows().size(), 1u);
}

TEST_F(GUIMenuTest, AClickLinkPressesTheButtonAndTheButtonsLinkFollows) {
  ASSERT_TRUE(loadMenus(kTwoMenus));
  tick();
  key(kEscape);
  tick();
  guitest::SignalLog signals;
  signals.watch(*window(L"F_Ja"));
  // Return clicks "F_Ja" as the mouse would; the ordinary link on that
  // button leads on to the options.
  auto clicks = [&signals] {
    std::vector<std::string> events = signals.take();
    return std::count(events.begin(), events.end(), "clickLeft F_Ja");
  };
  key(kReturn);
  EXPECT_EQ(clicks(), 1);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"OPTIONEN"));
  // In the main menu, Return means nothing.
  manager().setActiveMenu(menu(L"HAUPT"), true);
  menu(L"HAUPT")->show(1.0, true);
  tick();
  key(kReturn);
  EXPECT_EQ(clicks(), 0);
}

TEST_F(GUIMenuTest, ShowAndHidePlayTheGoalsAtTheMenusSpeed) {
  ASSERT_TRUE(loadMenus(kTwoMenus));
  // Built hidden: "AUS" at once, then the active menu slides in at speed 1.
  EXPECT_FALSE(shown(L"Frage"));
  EXPECT_FALSE(shown(L"Optionen"));
  EXPECT_FLOAT_EQ(window(L"Optionen")->getRect().top, 0.0f);  // 300 - 300
  tick(0.5);
  EXPECT_TRUE(shown(L"Haupt"));  // visible while moving
  EXPECT_GT(window(L"Haupt")->getRect().top, -200.0f);
  EXPECT_LT(window(L"Haupt")->getRect().top, 100.0f);
  tick(0.6);
  EXPECT_FLOAT_EQ(window(L"Haupt")->getRect().top, 100.0f);

  // SPEED_MODIFIER 0: the question switches at once, whatever the speed.
  GUIMenu* question = menu(L"FRAGE");
  question->show(5.0, true);
  EXPECT_TRUE(shown(L"Frage"));
  EXPECT_FLOAT_EQ(window(L"Frage")->getRect().top, 100.0f);
  question->hide(5.0, true);
  EXPECT_FALSE(shown(L"Frage"));
  EXPECT_FLOAT_EQ(window(L"Frage")->getRect().top, -200.0f);

  // Showing the active menu again announces it with itself as the old one;
  // setActiveMenu hides the others and shows nothing.
  MenuChanges changes;
  question->show(1.0, true);
  question->show(1.0, true);
  ASSERT_EQ(changes.seen.size(), 2u);
  EXPECT_EQ(changes.seen[1], std::make_pair(std::wstring(L"FRAGE"), std::wstring(L"FRAGE")));
  manager().setActiveMenu(nullptr, true);
  EXPECT_EQ(manager().getActiveMenu(), nullptr);
  EXPECT_EQ(changes.seen.back(), std::make_pair(std::wstring(L"FRAGE"), std::wstring(L"-")));
  EXPECT_FALSE(shown(L"Frage"));
  EXPECT_FALSE(question->isWantedActive());
}

TEST_F(GUIMenuTest, ASecondFileWithAnActiveMenuWinsAndTheFirstStaysShown) {
  ASSERT_TRUE(
      loadMenus(L"<GUIMENUS ACTIVE_MENU=\"EINS\"><GUIMENU NAME=\"EINS\"><GUI_WINDOWS>\"|Haupt|\"</GUI_WINDOWS>"
                L"</GUIMENU></GUIMENUS>"));
  ASSERT_TRUE(
      loadMenus(L"<GUIMENUS ACTIVE_MENU=\"ZWEI\"><GUIMENU NAME=\"ZWEI\"><GUI_WINDOWS>\"|Frage|\"</GUI_WINDOWS>"
                L"</GUIMENU></GUIMENUS>"));
  EXPECT_EQ(manager().getMenus().size(), 2u);
  EXPECT_EQ(manager().getActiveMenu(), menu(L"ZWEI"));
  tick();
  EXPECT_TRUE(menu(L"EINS")->isActive());
  EXPECT_TRUE(menu(L"ZWEI")->isActive());
  // ACTIVE_MENU naming no menu shows nothing; a root without menus loads
  // nothing; a missing file is refused.
  EXPECT_FALSE(loadMenus(L"<GUIMENUS ACTIVE_MENU=\"DREI\"/>"));
  EXPECT_EQ(manager().getActiveMenu(), menu(L"ZWEI"));
  EXPECT_FALSE(manager().loadFile(dir.winPath() + L"fehlt.mnu"));
  // clear: no menu, no active menu, nothing announced.
  MenuChanges changes;
  manager().clear();
  EXPECT_TRUE(manager().getMenus().empty());
  EXPECT_EQ(manager().getActiveMenu(), nullptr);
  EXPECT_TRUE(changes.seen.empty());
}

// A listener of the menu change that clears every menu (as a level change
// does) while the menu that announced it still walks its links.
struct Clearer : sigslot::has_slots<> {
  void on(GUIMenu*, GUIMenu*) { GUIMenuManager::getInstance()->clear(); }
};

TEST_F(GUIMenuTest, MenusClearedWhileALinkIsFollowedEndSafely) {
  ASSERT_TRUE(loadMenus(kTwoMenus));
  tick();
  Clearer clearer;
  manager().menuChangedSignal.connect(&clearer, &Clearer::on);
  key(kEscape);
  EXPECT_TRUE(manager().getMenus().empty());
  // The windows outlive the menus and their clicks reach no freed menu.
  click(150, 170);
  key(kEscape);
  manager().menuChangedSignal.disconnect(&clearer);
}

}  // namespace
