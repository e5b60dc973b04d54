/*
 * Handles the end of a round and of a whole race mode, and keeps the track statistics. Both
 * endings stop the race, start the fade to grey and fill a results menu through one shared helper.
 * After that they differ: a round sends the LAN results and records the best lap, while a mode
 * pays the prize into the active profile and saves it. A changed flag ties recording to saving, so
 * a failed write stays due.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/gui/GUILabel.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/GameIds.h"
#include "game/app/LanGame.h"
#include "game/app/MenuFlowLogic.h"
#include "game/app/MenuWorld.h"
#include "game/app/ProfilesScreen.h"
#include "game/app/ResultsLogic.h"
#include "game/app/Tolvo.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"

namespace {

void logResultsLine(const std::wstring& text) { TROV_LOG(gameLog(), 75, Trov::LOG_TYPE_INFO, text << std::endl); }

}  // namespace

// The fade starts from the saturation shown now, copied before the fraction goes back to 0. A fade
// that is still running therefore carries on from where it stands instead of jumping.
void Tolvo::fadeToGrey() {
  m_saturation.from = m_saturation.current;
  m_saturation.setFraction(0.0f);
  m_saturation.to = -1.0f;
}

// With round set the mode gives the texts of the round just ended, otherwise those of the whole
// mode. If the menu cannot be opened no label is touched, and a missing label only loses its own
// text.
void Tolvo::showResults(const std::wstring& menu, const wchar_t* resultsLabel, const wchar_t* titleLabel,
                        Rennmodus& mode, bool round) {
  if (switchToMenu(menu) == nullptr) return;
  if (Trov::GUILabel* label = findLabel(resultsLabel)) label->setText(mode.getResultText(round));
  if (Trov::GUILabel* label = findLabel(titleLabel)) label->setText(mode.getEndText(round));
}

void Tolvo::onRoundEnded(Rennmodus& mode) {
  logResultsLine(L"onRoundEnded");
  m_race.endRace();
  fadeToGrey();
  showResults(GameIds::kRoundResultsMenu, GameIds::kRoundResultsLabel, GameIds::kRoundResultsTitle, mode, true);
  // The results menu is already up by now; without a player car only the sending and the lap
  // record fall away.
  if (m_playerCar == nullptr) return;
  // The host tells every player how each car did.
  if (m_lan != nullptr) m_lan->sendRaceResults(m_humanCars, m_aiCars);
  recordBestLap();
}

void Tolvo::onModusEnded(Rennmodus& mode) {
  logResultsLine(L"onModusEnded");
  m_race.endRace();
  fadeToGrey();
  showResults(GameIds::kModeResultsMenu, GameIds::kModeResultsLabel, GameIds::kModeResultsTitle, mode, false);
  const Trov::RennwagenData* data = m_playerCar != nullptr ? m_playerCar->getRennwagenData() : nullptr;
  // Without a player car or its race data there is nobody to pay, so neither the money nor the
  // profile file changes.
  if (data == nullptr) return;
  const int prize = mode.getPrize(data);
  logResultsLine(L"Price: " + std::to_wstring(prize));
  ProfilManager* profiles = ProfilManager::getInstance();
  Profil* profile = profiles->getActiveProfil();
  if (profile == nullptr) return;
  // The money is set before the save, so the file written next already holds the prize.
  profile->setMoney(menuflow::moneyAfterPrize(profile->getMoney(), prize));
  m_profileScreen->reportSaved(profiles->save());
}

void Tolvo::onRoundFinished(Trov::RennwagenData&) { logResultsLine(L"onRoundFinished"); }

void Tolvo::recordBestLap() {
  const Trov::RennwagenData* data = m_playerCar != nullptr ? m_playerCar->getRennwagenData() : nullptr;
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (data == nullptr || mode == nullptr) return;
  SpeedwayScenePart* track = mode->getSpeedway();
  SpeedwayStatistik* statistics = track != nullptr ? track->getStatistik() : nullptr;
  if (statistics == nullptr) return;
  // Only a completed lap is a lap record: a race left before its first lap
  // still counts as a run with its time.
  double best = 0.0;
  if (results::bestCompletedLap(data->lapTimes, best))
    statistics->addRecord(StatistikEintrag(ProfilManager::getInstance()->getActiveProfil(), best));
  statistics->addTimeDriven(data->raceTime);
  statistics->addRuns(1);
  // Set before the call below, which returns at once while nothing is marked as changed.
  m_statisticsChanged = true;
  saveStatistics();
}

void Tolvo::saveStatistics() {
  // Written only when something changed: a file that could not be read at
  // start is not replaced by an empty one.
  if (!m_statisticsChanged) return;
  if (StatistikManager::getInstance()->saveFile()) {
    // Cleared only after a successful write: after a failure the flag stays set and the next call
    // tries again.
    m_statisticsChanged = false;
    return;
  }
  TROV_LOG(gameLog(), 100, Trov::LOG_TYPE_ERROR,
           L"Tolvo: the track statistics could not be saved; they are written again with the next record or at exit"
               << std::endl);
  showNotice(m_engine->getTextManager().getText(GameIds::kStatisticsNotSavedText));
}

void Tolvo::onStreckeSelected(SelectMenu& menu, const int& index) {
  if (Trov::GUILabel* records = findLabel(GameIds::kTrackRecordsLabel)) {
    // The cast gives null when the selected part is not a track. The label then keeps its text,
    // and the selection is still passed on below.
    const auto* track = dynamic_cast<const SpeedwayScenePart*>(MenuWorld::getSelectedPart(&menu));
    if (track != nullptr && track->getStatistik() != nullptr)
      records->setText(results::recordsPanelText(*track->getStatistik(), m_engine->getTextManager()));
  }
  // The same sound as every selection.
  onAutoSelected(menu, index);
}
