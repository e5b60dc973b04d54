// ShopScreens: the choice screens of race modes, cars and tracks as a shop,
// a part of the game (Tolvo).
//
// One object exists from the game's construction to its teardown. Each tick
// of the menu level (step) it shows, on the choice screen of the game's
// state, what the selected part costs and whether this player may use it:
// every object's glow is switched off and the selected part's previews glow
// green (the player may use it), blue (locked, affordable) or red (too
// expensive); the buy button shows only for an affordable locked part, the
// balance while a profile plays, the price while the part is locked, the
// part's name, a car's speed, acceleration and boost bars and a race mode's
// facts and prizes. A click on a buy button (buy) buys the selection's part
// with the active profile's money and saves the profiles; the continue
// buttons and the LAN host ask whether the selected part may be used
// (maySelectedBeUsed).
//
// What it needs of the game (its state, the selection menus of the menu
// world, the report of a profiles' save) it asks of its ShopScreensHost,
// which it owns (the game's side is Tolvo::ShopSteps in TolvoShop.cpp); the
// engine objects it looks up with are handed in at construction. It holds
// no slots.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game/app/base/ButtonTable.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/menus/MenuFlowLogic.h"

namespace Trov {
class GUIWindow;
}  // namespace Trov

class SelectMenu;
class SelectableScenePart;

// What the shop screens ask of the game that holds them.
class ShopScreensHost {
 public:
  virtual ~ShopScreensHost() = default;
  // The game's state: which choice screen is in view.
  virtual menuflow::GameState gameState() const = 0;
  // The menu world's selection menu of that name ("MODUS", "AUTO",
  // "STRECKE"); null when there is none.
  virtual SelectMenu* selection(const std::wstring& name) const = 0;
  // The part a level would take of that selection: the menu's choice, or
  // without one the first part of its kind the player may choose.
  virtual SelectableScenePart* selectedPart(const std::wstring& name) const = 0;
  // The profiles were written after a purchase (false: the write failed,
  // which is shown).
  virtual void profilesSaved(bool saved) = 0;
};

class ShopScreens {
 public:
  // Looks up with the links' objects (the previews and the glow), GUI, texts,
  // profile manager (the active profile and its money) and race modes.
  ShopScreens(std::unique_ptr<ShopScreensHost> host, const EngineLinks& links);
  ShopScreens(std::unique_ptr<ShopScreensHost> host, const EngineLinks&& links) = delete;
  ~ShopScreens();
  ShopScreens(const ShopScreens&) = delete;
  ShopScreens& operator=(const ShopScreens&) = delete;

  // One tick of the menu level: the choice screen of the game's state shows
  // the selected part's price, the balance and the buy button, its previews
  // glow. Nothing outside the three choices.
  void step();
  // The part selected in the selection menu may be used by the player.
  bool maySelectedBeUsed(const std::wstring& selection) const;
  // Buys the selected part with the active profile's money; the clicked
  // button fades out and the profiles are saved. A price below 0 is logged
  // and nothing is sold.
  void buy(const std::wstring& selection, Trov::GUIWindow& button);
  // The buy buttons of the three choice screens, one row each (buy with
  // the screen's selection); the game registers them into its router.
  const ButtonRouter& buttons() const { return m_buttons; }

 private:
  std::unique_ptr<ShopScreensHost> m_host;
  const EngineLinks& m_links;
  ButtonRouter m_buttons;
};
