/*
 * Turns menu names, sound events and part purchases into plain answers for the caller to carry
 * out. A menu name is looked up in a table that gives a state and a reaction; a sound event and
 * its context give a cue or null. mayUsePart and buyPart share one test of ownership, but without
 * a profile the first allows use while the second refuses the sale. Only buyPart changes anything:
 * the profile passed to it.
 */
#include "game/app/menus/MenuFlowLogic.h"

#include "game/app/base/GameIds.h"
#include "game/rules/Profil.h"
#include "game/rules/SelectableScenePart.h"

namespace menuflow {

bool glowsInState(GameState state) {
  return state == GameState::ModeChoice || state == GameState::CarChoice || state == GameState::TrackChoice;
}

MenuChange menuChangeFor(std::wstring_view menuName, bool multiplayer) {
  struct Entry {
    const wchar_t* menu;
    std::optional<GameState> state;
    MenuReaction reaction;
  };
  static constexpr Entry kTable[] = {
      {GameIds::kIngameMenu, std::nullopt, MenuReaction::ResumeRace},
      {GameIds::kOptionsMenu, GameState::Options, MenuReaction::None},
      {GameIds::kModeMenu, GameState::ModeChoice, MenuReaction::None},
      {GameIds::kCarMenu, GameState::CarChoice, MenuReaction::None},
      {GameIds::kTrackMenu, GameState::TrackChoice, MenuReaction::None},
      {GameIds::kCreditsMenu, GameState::Credits, MenuReaction::ShowCredits},
      {GameIds::kHelpMenu, GameState::Help, MenuReaction::None},
      {GameIds::kQuitMenu, GameState::QuitQuestion, MenuReaction::None},
      {GameIds::kMainMenu, GameState::MainMenu, MenuReaction::BackToMainMenu},
      {GameIds::kProfilesMenu, GameState::Profiles, MenuReaction::None},
  };
  MenuChange change;
  // The pause menu has no row in the table, so its clock and note are set here and the state stays
  // empty.
  if (menuName == GameIds::kPauseMenu) {
    change.pauseClock = !multiplayer;
    change.pauseNote = multiplayer ? GameIds::kTextRaceGoesOn : GameIds::kTextRacePaused;
  }
  for (const Entry& entry : kTable) {
    if (menuName != entry.menu) continue;
    change.state = entry.state;
    change.reaction = entry.reaction;
    break;
  }
  return change;
}

const wchar_t* menuCueFor(MenuEvent event, const MenuSoundContext& context) {
  if (!context.hasSoundbank) return nullptr;
  switch (event) {
    case MenuEvent::WindowMarked:
      // The conditional binds looser than &&, so both conditions must hold for the cue.
      return context.windowIsButton && context.levelRunning ? GameIds::kCueMarked : nullptr;
    case MenuEvent::MousePressed:
      // Every press, in every load state.
      return GameIds::kCuePressed;
    case MenuEvent::SelectionChanged:
      return context.levelRunning && context.menuSoundsOn ? GameIds::kCueSelection : nullptr;
  }
  return nullptr;
}

bool mayUsePart(const SelectableScenePart* part, const Profil* profile) {
  if (part == nullptr) return false;
  // The null test must come before the profile is asked, since it stops the evaluation there.
  return part->isUnlocked() || profile == nullptr || profile->isUnlocked(part);
}

Purchase buyPart(Profil* profile, const SelectableScenePart* part) {
  if (part == nullptr) return Purchase::NothingSelected;
  if (profile == nullptr) return Purchase::NoProfile;
  if (part->isUnlocked() || profile->isUnlocked(part)) return Purchase::AlreadyOwned;
  const int price = part->getPrice();
  if (price < 0) return Purchase::BadPrice;
  const int money = profile->getMoney();
  // The price is at least 0 here, so the subtraction below cannot overflow or go negative: 500 at
  // a price of 500 leaves 0, while 499 is refused.
  if (money < 0 || money < price) return Purchase::NotEnoughMoney;
  profile->setMoney(money - price);
  profile->unlock(part);
  return Purchase::Bought;
}

}  // namespace menuflow
