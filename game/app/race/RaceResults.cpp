/*
 * Carries a race's end from the mode's signals to the screen, the log, the profile and the track
 * statistics. listenTo ties the slots to one mode; the slots for an ended round or mode first stop
 * the race through the host, then fill the results menu with showResults, and after that store the
 * lap or pay the prize. A menu that can't be shown therefore holds back neither. recordBestLap and
 * saveStatistics share m_statisticsChanged: the one sets it, the other clears it once the file is
 * written.
 */
#include "game/app/race/RaceResults.h"

#include <string>
#include <utility>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUILabel.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/ResultsLogic.h"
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

// The links are kept by reference, so they must outlive this part; the deleted overload in the
// header keeps a temporary from being passed.
RaceResults::RaceResults(std::unique_ptr<RaceResultsHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {}

// The signals still connected let go of the slots with the part (has_slots).
RaceResults::~RaceResults() = default;

// Letting go of the old mode first also covers a second call with the same mode: its slots would
// otherwise be connected twice and run twice for one signal.
void RaceResults::listenTo(Rennmodus& mode) {
  stopListening();
  mode.roundEndedSignal.connect(this, &RaceResults::onRoundEnded);
  mode.roundAwaitedSignal.connect(this, &RaceResults::onRoundAwaited);
  mode.modusEndedSignal.connect(this, &RaceResults::onModusEnded);
  mode.carFinishedSignal.connect(this, &RaceResults::onRoundFinished);
  m_mode = &mode;
}

// The mode is still reached through its pointer here, so this must run while that mode exists. A
// second call does nothing.
void RaceResults::stopListening() {
  if (m_mode == nullptr) return;
  m_mode->roundEndedSignal.disconnect(this);
  m_mode->roundAwaitedSignal.disconnect(this);
  m_mode->modusEndedSignal.disconnect(this);
  m_mode->carFinishedSignal.disconnect(this);
  m_mode = nullptr;
}

void RaceResults::showResults(const std::wstring& menu, const wchar_t* resultsLabel, const wchar_t* titleLabel,
                              Rennmodus& mode, bool round) {
  // Without the menu neither label nor log is touched, but the calling slot goes on.
  if (!m_host->switchToMenu(menu)) return;
  const results::ResultsFrom from = m_host->resultsFrom();
  // The mode's list is asked for in every case; while the host is awaited, resultsScreenText
  // leaves it out.
  std::wstring text = results::resultsScreenText(from, mode.getResultText(round),
                                                 [this](const wchar_t* id) { return m_host->text(id); });
  if (Trov::GUILabel* label = m_host->findLabel(resultsLabel)) label->setText(text);
  // Tested before round, because an awaited round also comes with round set and must not be logged
  // as round results. The trailing newlines go because the log line adds its own; the label
  // already has the full text.
  if (from == results::ResultsFrom::AwaitingHost) {
    while (!text.empty() && text.back() == L'\n') text.pop_back();
    logResultsLine(L"RaceResults: the screen says: " + text);
  } else if (round) {
    logRoundResults(text);
  }
  if (Trov::GUILabel* label = m_host->findLabel(titleLabel)) label->setText(mode.getEndText(round));
}

void RaceResults::logRoundResults(const std::wstring& text) {
  logResultsLine(L"RaceResults: round results:");
  std::size_t at = 0;
  // Empty lines are skipped: "A\n\nB" moves at from 0 to 2 to 3 and logs A and B. A last line
  // without a newline ends at the text's size, and at then passes it, which ends the loop.
  while (at < text.size()) {
    std::size_t end = text.find(L'\n', at);
    if (end == std::wstring::npos) end = text.size();
    if (end > at) logResultsLine(L"RaceResults:   " + text.substr(at, end - at));
    at = end + 1;
  }
}

void RaceResults::onRoundEnded(Rennmodus& mode) {
  logResultsLine(L"onRoundEnded");
  m_host->endRace();
  m_host->fadeToGrey();
  showResults(GameIds::kRoundResultsMenu, GameIds::kRoundResultsLabel, GameIds::kRoundResultsTitle, mode, true);
  if (m_host->playerCar() == nullptr) return;
  // The host tells every player how each car did.
  m_host->sendRaceResults();
  recordBestLap();
}

void RaceResults::onRoundAwaited(Rennmodus& mode) {
  logResultsLine(L"onRoundAwaited");
  m_host->endRace();
  m_host->fadeToGrey();
  showResults(GameIds::kRoundResultsMenu, GameIds::kRoundResultsLabel, GameIds::kRoundResultsTitle, mode, true);
}

void RaceResults::onModusEnded(Rennmodus& mode) {
  logResultsLine(L"onModusEnded");
  m_host->endRace();
  m_host->fadeToGrey();
  showResults(GameIds::kModeResultsMenu, GameIds::kModeResultsLabel, GameIds::kModeResultsTitle, mode, false);
  const Trov::CarObjekt* car = m_host->playerCar();
  const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
  if (data == nullptr) return;
  const int prize = mode.getPrize(data);
  logResultsLine(L"Price: " + std::to_wstring(prize));
  // Without an active profile the prize has been logged, but nothing is paid or saved.
  Profil* profile = m_links.profiles->getActiveProfil();
  if (profile == nullptr) return;
  // moneyAfterPrize counts a negative prize as 0, so the logged number can differ from what is
  // added.
  profile->setMoney(results::moneyAfterPrize(profile->getMoney(), prize));
  m_host->profilesSaved(m_links.profiles->save());
}

void RaceResults::onRoundFinished(Trov::RennwagenData&) { logResultsLine(L"onRoundFinished"); }

void RaceResults::recordBestLap() {
  const Trov::CarObjekt* car = m_host->playerCar();
  const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
  // The mode comes from the manager, not from the slot's argument or m_mode.
  Rennmodus* mode = m_links.modes->getActiveModus();
  if (data == nullptr || mode == nullptr) return;
  SpeedwayScenePart* track = mode->getSpeedway();
  SpeedwayStatistik* statistics = track != nullptr ? track->getStatistik() : nullptr;
  if (statistics == nullptr) return;
  // Only a completed lap is a lap record: a race left before its first lap
  // still counts as a run with its time.
  double best = 0.0;
  if (results::bestCompletedLap(data->lapTimes, best))
    statistics->addRecord(StatistikEintrag(m_links.profiles->getActiveProfil(), best));
  statistics->addTimeDriven(data->raceTime);
  statistics->addRuns(1);
  // Set before the write, so that a failed one leaves the change pending for the next call.
  m_statisticsChanged = true;
  saveStatistics();
}

void RaceResults::saveStatistics() {
  // Written only when something changed: a file that could not be read at
  // start is not replaced by an empty one.
  if (!m_statisticsChanged) return;
  if (m_links.statistics->saveFile()) {
    m_statisticsChanged = false;
    return;
  }
  TROV_LOG(
      gameLog(), 100, Trov::LOG_TYPE_ERROR,
      L"RaceResults: the track statistics could not be saved; they are written again with the next record or at exit"
          << std::endl);
  m_host->showNotice(m_host->text(GameIds::kStatisticsNotSavedText));
}
