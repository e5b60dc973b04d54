// The menu flow's rules without the game: what each menu does when it
// becomes active, which events play which menu sound, whether a chosen part
// may be used, and buying with a profile's money.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/core/XMLNode.h"
#include "game/app/menus/MenuFlowLogic.h"
#include "game/rules/Profil.h"
#include "game/rules/SelectableScenePart.h"

namespace {

using menuflow::MenuReaction;
using menuflow::Purchase;

// One expected answer of menuChangeFor. The state is kept as a plain int so that -1 can stand for
// an empty optional.
struct MenuRow {
  const wchar_t* menu;
  int state;  // -1: the menu keeps the state
  MenuReaction reaction;
};

TEST(FlowMenuChanges, EachMenuSetsItsStateAndReaction) {
  // PAUSEMENU is not in the table, because its answer depends on the multiplayer flag and the rows
  // below are checked to be the same for both values. It has its own test.
  const MenuRow rows[] = {
      {L"HAUPTMENU", 0, MenuReaction::BackToMainMenu},
      {L"HILFEMENU", 1, MenuReaction::None},
      {L"CREDITSMENU", 2, MenuReaction::ShowCredits},
      {L"OPTIONSMENU", 3, MenuReaction::None},
      {L"BEENDENMENU", 4, MenuReaction::None},
      {L"PROFILMENU", 5, MenuReaction::None},
      {L"MODUSMENU", 6, MenuReaction::None},
      {L"AUTOAUSWAHLMENU", 7, MenuReaction::None},
      {L"STRECKENAUSWAHLMENU", 8, MenuReaction::None},
      {L"INGAME_MENU", -1, MenuReaction::ResumeRace},
      // Menus the flow leaves alone (the controls' is the controls
      // screen's own); names are exact.
      {L"STEUERUNGSSMENU", -1, MenuReaction::None},
      {L"AUSWERTUNGSMENU_RUNDE", -1, MenuReaction::None},
      {L"NEUESPROFILMENU", -1, MenuReaction::None},
      {L"STEUERUNGSMENU", -1, MenuReaction::None},
      {L"hauptmenu", -1, MenuReaction::None},
      {L"", -1, MenuReaction::None},
  };
  for (const MenuRow& row : rows) {
    // Running each row with and without multiplayer shows that the flag changes nothing for these
    // menus.
    for (bool multiplayer : {false, true}) {
      const menuflow::MenuChange change = menuflow::menuChangeFor(row.menu, multiplayer);
      const std::wstring menu = row.menu;
      // An empty optional becomes -1 and anything else its number. MODUSMENU, for example, holds a
      // state that casts to 6, while INGAME_MENU holds none and compares as -1.
      EXPECT_EQ(change.state ? static_cast<int>(*change.state) : -1, row.state)
          << std::string(menu.begin(), menu.end());
      EXPECT_EQ(change.reaction, row.reaction) << std::string(menu.begin(), menu.end());
      // No menu of the table may stop the clock or show a pause note, not even INGAME_MENU, which
      // belongs to the race as well.
      EXPECT_FALSE(change.pauseClock) << std::string(menu.begin(), menu.end());
      EXPECT_EQ(change.pauseNote, nullptr) << std::string(menu.begin(), menu.end());
    }
  }
}

// Its note tells the truth: the race is held, in a LAN game it goes on.
TEST(FlowMenuChanges, ThePauseMenuHoldsTheClockOnlyOutsideALanGame) {
  EXPECT_TRUE(menuflow::menuChangeFor(L"PAUSEMENU", false).pauseClock);
  EXPECT_FALSE(menuflow::menuChangeFor(L"PAUSEMENU", true).pauseClock);
  EXPECT_EQ(std::wstring(menuflow::menuChangeFor(L"PAUSEMENU", false).pauseNote), L"RENNEN_ANGEHALTEN");
  EXPECT_EQ(std::wstring(menuflow::menuChangeFor(L"PAUSEMENU", true).pauseNote), L"RENNEN_LAEUFT_WEITER");
  // Pausing is told through the clock flag and the note alone. The state stays as it was, so the
  // flow does not take the pause for a change of screen.
  EXPECT_FALSE(menuflow::menuChangeFor(L"PAUSEMENU", false).state.has_value());
  EXPECT_EQ(menuflow::menuChangeFor(L"PAUSEMENU", false).reaction, MenuReaction::None);
}

TEST(FlowMenuChanges, OnlyTheChoiceScreensGlow) {
  // The range goes past both ends of the states 0 to 8 in the table above, so values outside them
  // must not glow either. States 6, 7 and 8 are those of the mode, car and track menus.
  for (int state = -1; state <= 10; ++state)
    EXPECT_EQ(menuflow::glowsInState(static_cast<menuflow::GameState>(state)), state == 6 || state == 7 || state == 8)
        << state;
}

// The test starts from a context that allows all three sounds and then switches off one condition
// at a time, so each block shows which events that condition silences.
TEST(FlowMenuSounds, EachEventPlaysItsCueWhenItMay) {
  using menuflow::MenuEvent;
  menuflow::MenuSoundContext all;
  all.hasSoundbank = true;
  all.levelRunning = true;
  all.menuSoundsOn = true;
  all.windowIsButton = true;
  // A null cue means silence. It is turned into a dash because a std::wstring must not be built
  // from a null pointer, and the dash reads well in a failure message.
  auto cue = [](MenuEvent event, const menuflow::MenuSoundContext& context) {
    const wchar_t* c = menuflow::menuCueFor(event, context);
    return c != nullptr ? std::wstring(c) : std::wstring(L"-");
  };
  EXPECT_EQ(cue(MenuEvent::WindowMarked, all), L"Menu_Click1");
  EXPECT_EQ(cue(MenuEvent::MousePressed, all), L"Menu_Click2");
  EXPECT_EQ(cue(MenuEvent::SelectionChanged, all), L"Menu_LR");

  menuflow::MenuSoundContext c = all;
  c.hasSoundbank = false;
  for (MenuEvent e : {MenuEvent::WindowMarked, MenuEvent::MousePressed, MenuEvent::SelectionChanged})
    EXPECT_EQ(cue(e, c), L"-") << "no sound bank, no sound";

  // Each block copies the full context again; without that, the condition switched off before
  // would still be off and hide the effect of this one.
  c = all;
  c.levelRunning = false;
  EXPECT_EQ(cue(MenuEvent::WindowMarked, c), L"-");
  EXPECT_EQ(cue(MenuEvent::MousePressed, c), L"Menu_Click2") << "a press sounds while loading too";
  EXPECT_EQ(cue(MenuEvent::SelectionChanged, c), L"-");

  c = all;
  c.windowIsButton = false;
  EXPECT_EQ(cue(MenuEvent::WindowMarked, c), L"-") << "only buttons and check boxes click";

  c = all;
  // This switch silences a changed selection but not a marked window, which still clicks.
  c.menuSoundsOn = false;
  EXPECT_EQ(cue(MenuEvent::SelectionChanged, c), L"-") << "a silent selection";
  EXPECT_EQ(cue(MenuEvent::WindowMarked, c), L"Menu_Click1");
}

// A selectable part from its file text.
SelectableScenePart* part(const std::wstring& text) {
  // The node ends with this function, so the part has to take what it needs while it is being
  // built. The check is an EXPECT because ASSERT needs a function returning void. The caller gets
  // a reference and must release it.
  Trov::XMLNode node;
  EXPECT_TRUE(node.load(text, 1));
  return new SelectableScenePart(node);
}

// gtest builds a new fixture for each test, so the members below start afresh: no test sees money
// spent or parts bought by another.
class FlowPurchases : public ::testing::Test {
 protected:
  void TearDown() override {
    m_locked->release();
    m_free->release();
    m_profile->release();
  }
  SelectableScenePart* m_locked = part(L"<CAR TYPE=\"X\" NAME=\"Rakete\" UNLOCKED=\"0\" PRICE=\"150\"/>");
  // This part costs 500 but is already unlocked by its file, so the tests can tell being unlocked
  // apart from being cheap.
  SelectableScenePart* m_free = part(L"<CAR TYPE=\"X\" NAME=\"Flitzer\" UNLOCKED=\"1\" PRICE=\"500\"/>");
  Profil* m_profile = new Profil(L"Anna");
};

// This is the lower edge of what is enough: 150 - 150 leaves 0, so the price check must accept
// equality.
TEST_F(FlowPurchases, MoneyEqualToThePriceBuysAndLeavesNothing) {
  m_profile->setMoney(150);
  EXPECT_FALSE(menuflow::mayUsePart(m_locked, m_profile));
  EXPECT_EQ(menuflow::buyPart(m_profile, m_locked), Purchase::Bought);
  EXPECT_EQ(m_profile->getMoney(), 0);
  // The purchase is kept in the profile, and mayUsePart turns from false to true through it.
  EXPECT_TRUE(m_profile->isUnlocked(m_locked));
  EXPECT_TRUE(menuflow::mayUsePart(m_locked, m_profile));
  // The second click finds it bought.
  EXPECT_EQ(menuflow::buyPart(m_profile, m_locked), Purchase::AlreadyOwned);
  // A second charge would show here as -150.
  EXPECT_EQ(m_profile->getMoney(), 0);
}

TEST_F(FlowPurchases, TooLittleOrNegativeMoneyBuysNothing) {
  // 149 is one short of the price. INT_MIN guards the way the check is written: subtracting the
  // price first and testing the sign would overflow there, while comparing money with price does
  // not.
  for (int money : {149, 0, -1, INT_MIN}) {
    m_profile->setMoney(money);
    EXPECT_EQ(menuflow::buyPart(m_profile, m_locked), Purchase::NotEnoughMoney) << money;
    EXPECT_EQ(m_profile->getMoney(), money);
    EXPECT_FALSE(m_profile->isUnlocked(m_locked)) << money;
  }
}

TEST_F(FlowPurchases, FreePartsNoProfileAndNothingSelectedChangeNothing) {
  m_profile->setMoney(1000);
  // The profile has 1000 and could pay the 500, so AlreadyOwned comes from the part being unlocked
  // and not from the money.
  EXPECT_EQ(menuflow::buyPart(m_profile, m_free), Purchase::AlreadyOwned);
  EXPECT_EQ(menuflow::buyPart(nullptr, m_locked), Purchase::NoProfile);
  EXPECT_EQ(menuflow::buyPart(m_profile, nullptr), Purchase::NothingSelected);
  EXPECT_EQ(m_profile->getMoney(), 1000);
  // A part that is free by its file is not entered in the profile's list either; that list holds
  // purchases.
  EXPECT_TRUE(m_profile->getUnlocked().empty());
  // Free parts, and every part while nobody plays, may be used; nothing
  // selected may not.
  EXPECT_TRUE(menuflow::mayUsePart(m_free, m_profile));
  EXPECT_TRUE(menuflow::mayUsePart(m_locked, nullptr));
  EXPECT_FALSE(menuflow::mayUsePart(nullptr, m_profile));
}

TEST_F(FlowPurchases, APriceBelowZeroIsNeverCharged) {
  // The part reader already refuses it at load (the price becomes 0) ...
  SelectableScenePart* loaded = part(L"<CAR TYPE=\"X\" NAME=\"Geschenk\" UNLOCKED=\"0\" PRICE=\"-100\"/>");
  // Were the price kept at -100, buying with 10 would give 10 + 100 = 110. With 0 the money is
  // enough and 10 - 0 stays 10, yet the part still has to be bought because it is locked.
  EXPECT_EQ(loaded->getPrice(), 0);
  m_profile->setMoney(10);
  EXPECT_EQ(menuflow::buyPart(m_profile, loaded), Purchase::Bought);
  EXPECT_EQ(m_profile->getMoney(), 10) << "a price of 0 costs nothing and never adds money";
  // This part is no member of the fixture, so TearDown does not release it.
  loaded->release();
}

}  // namespace
