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

  MyGlobals* settings() override {
    if (m_game.m_globals == nullptr) m_game.m_globals = dynamic_cast<MyGlobals*>(m_game.m_engine->getUserGlobals());
    return m_game.m_globals;
  }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }

 private:
  Tolvo& m_game;
};

void Tolvo::makeOptionsScreen() {
  OptionsScreen::Engine engine;
  engine.d3d = m_d3d;
  engine.initParams = &m_engine->getD3DInitParams();
  engine.texts = &m_engine->getTextManager();
  engine.gui = m_gui;
  engine.objects = m_objects;
  engine.sceneGraph = m_sceneGraph;
  m_options = std::make_unique<OptionsScreen>(std::make_unique<OptionsSteps>(*this), engine);
}
