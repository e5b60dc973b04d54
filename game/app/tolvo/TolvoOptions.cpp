// The options screen as a part of this game: what the part asks of the game
// (OptionsSteps) and making it.
#include <memory>
#include <string>

#include "engine/trov/TrovEngine.h"
#include "game/app/menus/OptionsScreen.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/MyGlobals.h"

class Tolvo::OptionsSteps final : public OptionsHost {
 public:
  explicit OptionsSteps(Tolvo& game) : m_game(game) {}

  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }

 private:
  Tolvo& m_game;
};

void Tolvo::makeOptionsScreen() {
  m_options = std::make_unique<OptionsScreen>(std::make_unique<OptionsSteps>(*this), m_links);
}
