// The controls screen as a part of this game: what the part asks of the
// game (ControlsSteps) and making it with the engine objects it works on.
#include <memory>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/menus/ControlsScreen.h"
#include "game/app/tolvo/Tolvo.h"

class Tolvo::ControlsSteps final : public ControlsHost {
 public:
  explicit ControlsSteps(Tolvo& game) : m_game(game) {}

  void switchToMenu(const std::wstring& name) override { m_game.switchToMenu(name); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  void requestGear(int gear) override { m_game.m_race.player().requestGear(gear); }

 private:
  Tolvo& m_game;
};

std::unique_ptr<ControlsScreen> Tolvo::makeControlsScreen() {
  return std::make_unique<ControlsScreen>(std::make_unique<ControlsSteps>(*this), m_links);
}
