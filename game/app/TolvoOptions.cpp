// The options screen as a part of this game: what the part asks of the game
// (OptionsSteps) and making it.
#include <memory>
#include <string>

#include "engine/trov/TrovEngine.h"
#include "game/app/OptionsScreen.h"
#include "game/app/Tolvo.h"
#include "game/rules/MyGlobals.h"

class Tolvo::OptionsSteps final : public OptionsHost {
 public:
  explicit OptionsSteps(Tolvo& game) : m_game(game) {}

  // The globals are looked up on the first call and kept in the game's links, which other parts of
  // the game read too. The cast gives null when the engine holds no MyGlobals; null is not
  // remembered as an answer, so the next call looks again.
  MyGlobals* settings() override {
    if (m_game.m_links.globals == nullptr)
      m_game.m_links.globals = dynamic_cast<MyGlobals*>(m_game.m_links.engine->getUserGlobals());
    return m_game.m_links.globals;
  }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }

 private:
  Tolvo& m_game;
};

void Tolvo::makeOptionsScreen() {
  OptionsScreen::Engine engine;
  engine.d3d = m_links.d3d;
  // The address of the engine's own object, not a copy: the engine has to outlive the screen.
  engine.initParams = &m_links.engine->getD3DInitParams();
  engine.texts = &m_links.engine->getTextManager();
  engine.gui = m_links.gui;
  engine.objects = m_links.objects;
  engine.sceneGraph = m_links.sceneGraph;
  // The screen owns its OptionsSteps, which only refers back to this game. Calling this again
  // destroys the former screen.
  m_options = std::make_unique<OptionsScreen>(std::make_unique<OptionsSteps>(*this), engine);
}
