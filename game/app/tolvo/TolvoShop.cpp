// The shop screens as a part of this game: what the part asks of the game
// (ShopSteps) and making the part.
#include <memory>
#include <string>

#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/menus/ShopScreens.h"
#include "game/app/tolvo/Tolvo.h"

class Tolvo::ShopSteps final : public ShopScreensHost {
 public:
  explicit ShopSteps(Tolvo& game) : m_game(game) {}

  menuflow::GameState gameState() const override { return m_game.m_gameState; }
  SelectMenu* selection(const std::wstring& name) const override { return m_game.m_menuWorld->findSelection(name); }
  SelectableScenePart* selectedPart(const std::wstring& name) const override { return m_game.selectedPart(name); }
  void profilesSaved(bool saved) override { m_game.m_profileScreen->reportSaved(saved); }

 private:
  Tolvo& m_game;
};

void Tolvo::makeShopScreens() { m_shop = std::make_unique<ShopScreens>(std::make_unique<ShopSteps>(*this), m_links); }
