// The race's results as a part of this game: what the part asks of the game
// (ResultsSteps), and the track choice's records panel.
#include <memory>
#include <string>

#include "engine/core/TextManager.h"
#include "engine/gui/GUILabel.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetLobby.h"
#include "game/app/menus/MenuWorld.h"
#include "game/app/menus/ProfilesScreen.h"
#include "game/app/race/RaceResults.h"
#include "game/app/race/ResultsLogic.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "game/rules/StatistikManager.h"

class Tolvo::ResultsSteps final : public RaceResultsHost {
 public:
  explicit ResultsSteps(Tolvo& game) : m_game(game) {}

  void endRace() override { m_game.m_race.endRace(); }
  void fadeToGrey() override { m_game.m_effects->fadeToGrey(); }
  bool switchToMenu(const std::wstring& name) override { return m_game.switchToMenu(name) != nullptr; }
  Trov::GUILabel* findLabel(const std::wstring& id) const override { return m_game.findLabel(id); }
  Trov::CarObjekt* playerCar() const override { return m_game.m_race.playerCar(); }
  void sendRaceResults() override {
    m_game.m_lanRace->sendRaceResults(m_game.m_race.humanCars(), m_game.m_race.aiCars());
  }
  void profilesSaved(bool saved) override { m_game.m_profileScreen->reportSaved(saved); }
  void showNotice(const std::wstring& text) override { m_game.showNotice(text); }
  std::wstring text(const wchar_t* id) const override { return m_game.m_links.texts->getText(id); }
  results::ResultsFrom resultsFrom() const override { return m_game.m_lanRace->resultsFrom(); }

 private:
  Tolvo& m_game;
};

void Tolvo::makeRaceResults() {
  m_results = std::make_unique<RaceResults>(std::make_unique<ResultsSteps>(*this), m_links);
}

ButtonTable Tolvo::resultsButtons() {
  return {
      // The next round of the mode, or its results: a mode without a next
      // round ends itself, and its results menu follows.
      {GameIds::kRoundResultsOkButton,
       [this](Trov::GUIWindow&) {
         Rennmodus* mode = m_links.modes->getActiveModus();
         if (mode == nullptr) {
           startLevel(kMenuLevel);
         } else if (mode->nextRound()) {
           startLevel(kRaceLevel);
         }
       }},
      // The mode's end: back to the menu level, leaving a LAN game first
      // (its socket, lobby and chat).
      {GameIds::kModeResultsOkButton,
       [this](Trov::GUIWindow&) {
         m_lanLobby->leave();
         startLevel(kMenuLevel);
       }},
  };
}

void Tolvo::onStreckeSelected(SelectMenu& menu, const int& index) {
  if (Trov::GUILabel* records = findLabel(GameIds::kTrackRecordsLabel)) {
    const auto* track = dynamic_cast<const SpeedwayScenePart*>(MenuWorld::getSelectedPart(&menu));
    if (track != nullptr && track->getStatistik() != nullptr)
      records->setText(results::recordsPanelText(*track->getStatistik(), *m_links.texts));
  }
  // The same sound as every selection.
  onAutoSelected(menu, index);
}
