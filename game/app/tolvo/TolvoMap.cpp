// The mini map as a part of this game: what the part asks of the game
// (MapSteps) and making the part.
#include <memory>
#include <vector>

#include "engine/trov/TrovEngine.h"
#include "game/app/race/MiniMap.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/MyGlobals.h"

class Tolvo::MapSteps final : public MiniMapHost {
 public:
  explicit MapSteps(Tolvo& game) : m_game(game) {}

  bool isMenuLevel() const override { return m_game.m_level.menuLevel; }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  const std::vector<Trov::CarObjekt*>& aiCars() const override { return m_game.m_race.aiCars(); }
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return m_game.m_race.humanCars(); }
  void drawBox(const RECT& rect, D3DCOLOR colour) override {
    if (m_game.m_links.globals != nullptr) m_game.m_links.globals->drawBox(rect, 50, colour, 0, 0xFFFFFFFF, 0, 0, 0, 0);
  }

 private:
  Tolvo& m_game;
};

void Tolvo::makeMiniMap() { m_map = std::make_unique<MiniMap>(std::make_unique<MapSteps>(*this), m_links); }
