// The menu world as a part of this game: what the part asks of the game
// (MenuWorldSteps) and making it.
#include <memory>

#include "engine/input/DirectInputInterface.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/race/RaceCameras.h"
#include "game/app/tolvo/Tolvo.h"

// Answers the menu world's questions by reading the game's state afresh at each call through a
// plain reference, so the game must outlive the adapter that openMenuWorld hands to the new
// MenuWorld.
class Tolvo::MenuWorldSteps final : public MenuWorldHost {
 public:
  explicit MenuWorldSteps(Tolvo& game) : m_game(game) {}

  menuflow::GameState gameState() const override { return m_game.m_gameState; }
  // Without an input device both arguments keep the values they came with, so the caller must set
  // them beforehand.
  void pointer(float& relX, float& relY) const override {
    if (Trov::DirectInputInterface* input = m_game.m_links.devices) {
      const Trov::MouseState& mouse = input->getMouseState();
      relX = mouse.relX;
      relY = mouse.relY;
    }
  }
  bool isMenuLevel() const override { return m_game.m_level.menuLevel; }
  // Null while the game has no camera of its own, so the result needs a check before use.
  Trov::Camera* viewCamera() const override { return m_game.m_raceCameras->gameCamera(); }
  bool inLanGame() const override { return m_game.m_lanLobby->isOpen(); }

 private:
  Tolvo& m_game;
};

void Tolvo::openMenuWorld() {
  m_menuWorld = std::make_unique<MenuWorld>(std::make_unique<MenuWorldSteps>(*this), m_links);
}
