// The rules of the game's menu flow that need no running game: in which
// menu-flow states (GameState.h) the previews glow, what the game does when
// a menu becomes the active one, which menu sound an event plays, whether a
// chosen part may be used and what buying one does to a profile.
//
// Plain functions on plain values and on the rules' classes; the game class
// (TolvoMenuFlow.cpp) carries them out. Main thread only (profiles).
#pragma once

#include <optional>
#include <string_view>

#include "game/app/base/GameState.h"

class Profil;
class SelectableScenePart;

namespace menuflow {

// Whether the previews of a state glow (the choice screens).
bool glowsInState(GameState state);

// What the game does when a menu becomes the active one, besides the state.
// What the menu flow itself does when a menu shows; the parts that do
// something on a menu (the options, the LAN lobby, the mini map, the
// profiles, the controls) hear the change themselves (MenuChangeOrder.h).
enum class MenuReaction {
  None,
  ResumeRace,      // the race display: clear the pause menu's clock slot
  ShowCredits,     // the credits: their text with the program's version
  BackToMainMenu,  // the main menu: every race mode back to idle
};

struct MenuChange {
  std::optional<GameState> state;  // the menu-flow state the menu sets; none keeps it
  MenuReaction reaction = MenuReaction::None;
  bool pauseClock = false;  // the pause menu alone holds the game clock (GameIds::kPauseMenuSlot)
  // The pause menu's note (GameIds::kPauseNoteLabel): the key of its text;
  // null for every other menu.
  const wchar_t* pauseNote = nullptr;
};

// The change that the menu of that name makes when it becomes active. The
// pause menu holds the clock only outside a LAN game, and its note says so:
// the race is held (GameIds::kTextRacePaused), or in a LAN game goes on
// (GameIds::kTextRaceGoesOn); menus not listed change nothing.
MenuChange menuChangeFor(std::wstring_view menuName, bool multiplayer);

// The events that play a menu sound, and what decides it.
enum class MenuEvent {
  WindowMarked,      // the pointer moved onto a window
  MousePressed,      // a mouse button went down
  SelectionChanged,  // a selection menu stepped to another entry
};

struct MenuSoundContext {
  bool hasSoundbank = false;    // the default sound bank exists
  bool levelRunning = false;    // the level is loaded and runs (loader state 5)
  bool menuSoundsOn = true;     // off while a selection is made silently
  bool windowIsButton = false;  // the marked window is a button or a check-box button
};

// The cue that the event plays on the default sound bank, or null.
const wchar_t* menuCueFor(MenuEvent event, const MenuSoundContext& context);

// A part may be used when it is free from the start, when nobody plays (no
// active profile) or when the active profile has unlocked it. Nothing
// selected: false.
bool mayUsePart(const SelectableScenePart* part, const Profil* profile);

// What a purchase came to.
enum class Purchase {
  Bought,           // the money is paid and the part unlocked
  NoProfile,        // nobody plays
  NothingSelected,  // no part
  AlreadyOwned,     // free from the start or unlocked before
  NotEnoughMoney,   // the balance is below the price (or below 0)
  BadPrice,         // a price below 0 is never charged
};

// Buys the part for the profile: money and price compared as signed
// numbers, the balance never goes below 0, and nothing changes unless the
// result is Bought.
Purchase buyPart(Profil* profile, const SelectableScenePart* part);

}  // namespace menuflow
