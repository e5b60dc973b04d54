// The race's results with the part alone: a RaceResults on a fake game (no
// program entry), a race mode with scripted cars, the demo's results
// screens on the null device and the player's files in the test's folder.
// A finished round shows the round's results menu with the mode's texts,
// sends the LAN results and records the best completed lap with the run; a
// race without a completed lap counts a run and sets no record; the mode's
// end shows its results and pays its prize into the active profile; the
// statistics are written once when they changed, and a failed write is shown
// and tried again; only the mode listened to reaches the results. A LAN
// client's round over as it sees it says that the host's results are
// awaited; the host's list ends it and shows it; without the host the
// client's own measure shows, marked.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/RaceResults.h"
#include "game/rules/GameLog.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/game/rules/RulesTestSupport.h"
#include "tests/support/ShowMenu.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

const std::wstring kDriver = L"Testfahrer";
constexpr double kLap = 42.5;
constexpr int kFirstPrize = 100;

std::string resultsNarrow(const std::wstring& text) { return win32::wideToUtf8(text); }

// The game as the results see it: the menus shown as the game shows them,
// the labels of the GUI, the player's car, and what the part asked for.
class FakeResultsGame : public RaceResultsHost {
 public:
  void endRace() override { ++racesEnded; }
  void fadeToGrey() override { ++greyFades; }
  bool switchToMenu(const std::wstring& name) override {
    shownMenus.push_back(name);
    return testsupport::showMenuAlone(name);
  }
  Trov::GUILabel* findLabel(const std::wstring& id) const override {
    Trov::GUIWindow* window = Trov::GUISystem::getInstance()->findWindow(id);
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
    if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
    return nullptr;
  }
  Trov::CarObjekt* playerCar() const override { return car; }
  void sendRaceResults() override { ++resultsSent; }
  void profilesSaved(bool saved) override { profileWrites.push_back(saved); }
  void showNotice(const std::wstring& text) override { notices.push_back(text); }
  std::wstring text(const wchar_t* id) const override {
    return Trov::TrovEngine::getInstance().getTextManager().getText(id);
  }
  results::ResultsFrom resultsFrom() const override { return from; }

  Trov::CarObjekt* car = nullptr;
  results::ResultsFrom from = results::ResultsFrom::Race;
  int racesEnded = 0;
  int greyFades = 0;
  int resultsSent = 0;
  std::vector<std::wstring> shownMenus;
  std::vector<bool> profileWrites;
  std::vector<std::wstring> notices;
};

class ResultsPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    rulestest::resetRules();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_TRUE(texts.loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    // The race mode's texts come from the engine's table, as in the game.
    ASSERT_TRUE(engineTexts().loadFile(L"data\\Texte\\Common\\Spielablauf.lng"));
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Auswertung.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Spielablauf.mnu"));
    menus->resolveLinks();

    // The player's files are written in the test's folder.
    fs::current_path(dir.path());
    gameLog().open(dir.winPath() + L"logs\\Tolvo.log");
    ASSERT_FALSE(statistics()->loadFile()) << "no statistics file yet";
    ProfilManager* profiles = ProfilManager::getInstance();
    profiles->load(ProfilManager::kFileName);
    m_profile = new Profil(kDriver);
    ASSERT_EQ(profiles->addProfil(m_profile), ProfilManager::Result::Done);
    ASSERT_EQ(profiles->setActiveProfil(m_profile), ProfilManager::Result::Done);
    rulestest::loadParts(m_parts,
                         {L"<CAR TYPE=\"CAR\" NAME=\"Flitzer\"><OBJEKT><OBJECT_NAMES>\"|AUTO_1|\"</OBJECT_NAMES>"
                          L"</OBJEKT><CAR_PARAMS INDEX=\"1\"/></CAR>",
                          L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Ring\"/>"});

    auto host = std::make_unique<FakeResultsGame>();
    game = host.get();
    links.profiles = ProfilManager::getInstance();
    links.modes = RennmodusManager::getInstance();
    links.statistics = statistics();
    results = std::make_unique<RaceResults>(std::move(host), links);
  }
  void TearDown() override {
    results.reset();
    for (Trov::CarObjekt* car : m_cars) car->release();
    rulestest::resetRules();
    engineTexts().clear();
    Trov::GUIMenuManager::getInstance()->clear();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  static Trov::TextManager& engineTexts() { return Trov::TrovEngine::getInstance().getTextManager(); }
  static StatistikManager* statistics() { return StatistikManager::getInstance(); }

  // A single race of one lap against three computer cars, its round closing
  // a second after the first finisher; the player drives "Flitzer" on
  // "Ring" and every car has its race data. The mode is the active one and
  // the results listen to it.
  Rennmodus& startRace(const std::wstring& name = L"Rennen") {
    RennmodusManager* modes = RennmodusManager::getInstance();
    modes->load(rulestest::parse(L"<RENNMODI><RENNMODUS NAME=\"" + name +
                                 L"\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"3\" RUNDEN_ANZAHL=\"1\" "
                                 L"END_ROUND_AFTER=\"1\" PRICE=\"100 66 33\" ROUND_END_TEXT_ID=\"RENNEN_ENDE\" "
                                 L"MODUS_END_TEXT_ID=\"RENNEN_ENDE\"/></RENNMODI>"));
    Rennmodus* mode = modes->getModus(modes->getModusCount() - 1);
    EXPECT_NE(mode, nullptr);
    auto* car = dynamic_cast<CarScenePart*>(ScenePartManager::getInstance()->find(L"CAR", L"Flitzer"));
    auto* track = dynamic_cast<SpeedwayScenePart*>(ScenePartManager::getInstance()->find(L"SPEEDWAY", L"Ring"));
    EXPECT_TRUE(mode->startModus(1));
    Participant* human = mode->setHumanCar(car, 0);
    EXPECT_NE(human, nullptr);
    if (human != nullptr) human->firstName = kDriver;
    mode->setSpeedway(track);
    EXPECT_TRUE(mode->startRound());
    for (Participant* participant : mode->getAllParticipants()) participant->car = makeCar();
    modes->setActiveModus(mode);
    results->listenTo(*mode);
    return *mode;
  }
  Trov::CarObjekt* makeCar() {
    auto* object = new Trov::CarObjekt(rulestest::parse(L"<OBJEKT NAME=\"CAR_" + std::to_wstring(m_cars.size()) +
                                                        L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                       nullptr);
    m_data.push_back(std::make_unique<Trov::RennwagenData>(object, nullptr, nullptr, nullptr));
    object->setRennwagenData(m_data.back().get());
    m_cars.push_back(object);
    return object;
  }
  static Participant& human(const Rennmodus& mode) { return *mode.getHumanParticipants().front(); }
  static Trov::RennwagenData& data(const Participant& participant) { return *participant.car->getRennwagenData(); }
  // The end of a lap as the track counts it: the lap's times are stored
  // before the mode hears of it.
  static void endLap(Rennmodus& mode, Participant& participant, const std::vector<double>& lapTimes, double raceTime) {
    Trov::RennwagenData& car = data(participant);
    car.lapTimes = lapTimes;
    car.raceTime = raceTime;
    car.lap = car.maxLap = 1;
    int lap = 1;
    mode.onLapSignal(lap, car);
  }
  static void computersFinish(Rennmodus& mode) {
    for (Participant* computer : mode.getComputerParticipants()) endLap(mode, *computer, {50.0}, 50.0);
  }
  // The track's statistics of the race.
  static SpeedwayStatistik* trackStatistics(const Rennmodus& mode) {
    return mode.getSpeedway() != nullptr ? mode.getSpeedway()->getStatistik() : nullptr;
  }
  static std::wstring labelText(const wchar_t* id) {
    auto* label = dynamic_cast<Trov::GUILabel*>(gui().findWindow(id));
    return label != nullptr ? label->getText() : L"(none)";
  }
  static std::vector<std::wstring> linesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t end = text.find(L'\n', from);
      const std::wstring line = text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
      if (!line.empty()) lines.push_back(line);
      if (end == std::wstring::npos) break;
      from = end + 1;
    }
    return lines;
  }
  static const Trov::GUIMenu* activeMenu() { return Trov::GUIMenuManager::getInstance()->getActiveMenu(); }

  FakeResultsGame* game = nullptr;
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<RaceResults> results;
  Profil* m_profile = nullptr;  // the manager's

 private:
  testsupport::TempDir m_parts;
  fs::path m_before = fs::current_path();
  std::vector<Trov::CarObjekt*> m_cars;
  std::vector<std::unique_ptr<Trov::RennwagenData>> m_data;
};

TEST_F(ResultsPart, AFinishedRoundShowsTheModesTextsAndRecordsTheBestCompletedLapOfThePlayer) {
  Rennmodus& race = startRace();
  Participant& player = human(race);
  game->car = player.car;
  // The player finishes first: its best completed lap is the record, the
  // worse laps and the lap not completed (no time) are not.
  endLap(race, player, {47.0, kLap, 0.0}, 89.75);
  EXPECT_EQ(game->shownMenus.size(), 0u) << "the round goes on for the others";
  computersFinish(race);
  race.update(2.0);

  EXPECT_EQ(game->racesEnded, 1);
  EXPECT_EQ(game->greyFades, 1);
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu}));
  ASSERT_NE(activeMenu(), nullptr);
  EXPECT_EQ(activeMenu()->getName(), kRoundResultsMenu);
  // The round's results: the places with their times, the player first.
  const std::wstring round = labelText(kRoundResultsLabel);
  EXPECT_EQ(round, race.getResultText(true));
  const std::vector<std::wstring> lines = linesOf(round);
  ASSERT_EQ(lines.size(), 4u) << resultsNarrow(round);
  EXPECT_EQ(lines[0].rfind(L"1.", 0), 0u) << resultsNarrow(round);
  EXPECT_NE(lines[0].find(kDriver), std::wstring::npos) << "the player finished first: " << resultsNarrow(round);
  EXPECT_NE(lines[0].find(L':'), std::wstring::npos) << "with a time: " << resultsNarrow(round);
  EXPECT_EQ(lines[1].rfind(L"2.", 0), 0u) << resultsNarrow(round);
  EXPECT_EQ(labelText(kRoundResultsTitle), engineTexts().getText(L"RENNEN_ENDE"));
  EXPECT_FALSE(labelText(kRoundResultsTitle).empty());
  EXPECT_EQ(game->resultsSent, 1) << "a LAN host tells every player";

  // One record of the lap by the player, one run with its time.
  const SpeedwayStatistik* track = trackStatistics(race);
  ASSERT_NE(track, nullptr);
  const std::vector<const StatistikEintrag*> records = track->getRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_DOUBLE_EQ(records.front()->getTime(), kLap);
  EXPECT_EQ(records.front()->getDriverName(), kDriver);
  EXPECT_EQ(track->getRuns(), 1);
  EXPECT_DOUBLE_EQ(track->getTimeDriven(), 89.75);
  // Written at once, as the next start reads it.
  StatistikManager written;
  ASSERT_TRUE(written.loadFile());
  const SpeedwayStatistik* read = written.find(L"Ring");
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->getRecords().size(), 1u);
  EXPECT_DOUBLE_EQ(read->getRecords().front()->getTime(), kLap);
  EXPECT_EQ(read->getRuns(), 1);
  EXPECT_TRUE(game->notices.empty());

  // The mode's end: its results, and the first prize in the profile, which
  // is written.
  EXPECT_FALSE(race.nextRound());
  EXPECT_EQ(game->racesEnded, 2);
  EXPECT_EQ(game->greyFades, 2);
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu, kModeResultsMenu}));
  const std::wstring mode = labelText(kModeResultsLabel);
  EXPECT_EQ(mode, race.getResultText(false));
  const std::vector<std::wstring> standings = linesOf(mode);
  ASSERT_EQ(standings.size(), lines.size()) << resultsNarrow(mode);
  EXPECT_NE(standings[0].find(kDriver), std::wstring::npos) << resultsNarrow(mode);
  EXPECT_EQ(labelText(kModeResultsTitle), engineTexts().getText(L"RENNEN_ENDE"));
  EXPECT_EQ(m_profile->getMoney(), kFirstPrize);
  EXPECT_EQ(game->profileWrites, (std::vector<bool>{true}));
  ProfilManager again;
  ASSERT_TRUE(again.load(ProfilManager::kFileName));
  ASSERT_NE(again.getActiveProfil(), nullptr);
  EXPECT_EQ(again.getActiveProfil()->getMoney(), kFirstPrize);
  EXPECT_EQ(track->getRecords().size(), 1u) << "the mode's end records nothing";
}

TEST_F(ResultsPart, ARaceWithoutACompletedLapCountsARunButSetsNoRecordAndTheLastPlaceWinsNothing) {
  Rennmodus& race = startRace();
  Participant& player = human(race);
  game->car = player.car;
  data(player).raceTime = 61.0;
  // The street ranks the player behind the three computer cars.
  data(player).rank = 3;
  // Only the computer cars finish; the round closes a second later.
  computersFinish(race);
  race.update(2.0);

  ASSERT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu}));
  const std::vector<std::wstring> lines = linesOf(labelText(kRoundResultsLabel));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find(kDriver), std::wstring::npos) << "the player is last: " << resultsNarrow(lines.back());
  EXPECT_EQ(lines.back().find(L':'), std::wstring::npos) << "without a time";
  const SpeedwayStatistik* track = trackStatistics(race);
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->getRecords().empty()) << "a race without a completed lap sets no record";
  EXPECT_EQ(track->getRuns(), 1);
  EXPECT_DOUBLE_EQ(track->getTimeDriven(), 61.0);
  EXPECT_TRUE(fs::exists(dir.path() / "statistiken.stats"));

  EXPECT_FALSE(race.nextRound());
  EXPECT_EQ(m_profile->getMoney(), 0) << "no prize for the last place";
  EXPECT_EQ(game->profileWrites, (std::vector<bool>{true}));
}

TEST_F(ResultsPart, WithoutThePlayersCarTheResultsShowButNothingIsSentRecordedOrPaid) {
  Rennmodus& race = startRace();
  endLap(race, human(race), {kLap}, kLap);
  computersFinish(race);
  race.update(2.0);
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu}));
  EXPECT_EQ(labelText(kRoundResultsLabel), race.getResultText(true));
  EXPECT_EQ(game->racesEnded, 1);
  EXPECT_EQ(game->resultsSent, 0);
  EXPECT_EQ(trackStatistics(race)->getRuns(), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "statistiken.stats"));
  EXPECT_FALSE(race.nextRound());
  EXPECT_EQ(game->shownMenus.back(), kModeResultsMenu);
  EXPECT_EQ(m_profile->getMoney(), 0);
  EXPECT_TRUE(game->profileWrites.empty());
}

TEST_F(ResultsPart, TheStatisticsAreWrittenOnceWhenChangedAndAFailedWriteIsShownAndTriedAgain) {
  Rennmodus& race = startRace();
  game->car = human(race).car;
  data(human(race)).lapTimes = {kLap};
  const fs::path file = dir.path() / "statistiken.stats";
  results->saveStatistics();
  EXPECT_FALSE(fs::exists(file)) << "nothing changed: nothing written";

  // Leaving a race records it and writes the file; nothing more is written
  // until the next record.
  results->recordBestLap();
  ASSERT_TRUE(fs::exists(file));
  fs::remove(file);
  results->saveStatistics();
  EXPECT_FALSE(fs::exists(file)) << "written once";

  // A file that cannot be written: logged, shown, and written with the next
  // call (here the one at exit).
  fs::create_directory(file);
  results->recordBestLap();
  ASSERT_EQ(game->notices.size(), 1u);
  EXPECT_EQ(game->notices[0], engineTexts().getText(kStatisticsNotSavedText));
  EXPECT_FALSE(game->notices[0].empty());
  fs::remove(file);
  results->saveStatistics();
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::is_regular_file(file));
  StatistikManager written;
  ASSERT_TRUE(written.loadFile());
  ASSERT_NE(written.find(L"Ring"), nullptr);
  EXPECT_EQ(written.find(L"Ring")->getRuns(), 2);
  EXPECT_EQ(written.find(L"Ring")->getRecords().size(), 2u);
  fs::remove(file);
  results->saveStatistics();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(game->notices.size(), 1u);
}

TEST_F(ResultsPart, OnlyTheModeListenedToReachesTheResults) {
  Rennmodus& first = startRace(L"Erstes");
  Rennmodus& second = startRace(L"Zweites");  // listened to from now on
  computersFinish(first);
  endLap(first, human(first), {kLap}, kLap);
  first.update(2.0);
  EXPECT_TRUE(game->shownMenus.empty()) << "the mode before is no longer heard";
  results->stopListening();
  computersFinish(second);
  endLap(second, human(second), {kLap}, kLap);
  second.update(2.0);
  EXPECT_TRUE(game->shownMenus.empty());
  results->listenTo(second);
  EXPECT_FALSE(second.nextRound());
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kModeResultsMenu}));
}

// A LAN client: its round is closed by the host. Over as the client sees it
// (every car finished), the results screen says that it waits for the
// host's list, and shows nothing of its own; the host's list ends the round
// and shows; it is recorded with the host's time. A client whose host went
// shows its own measure, marked so.
TEST_F(ResultsPart, ALanClientShowsTheHostsListOnceItCameAndItsOwnMeasureOnlyMarked) {
  const std::wstring awaited = engineTexts().getText(kAwaitHostResultsText);
  const std::wstring own = engineTexts().getText(kOwnMeasureText);
  ASSERT_FALSE(awaited.empty());
  ASSERT_FALSE(own.empty());
  Rennmodus& race = startRace();
  Participant& player = human(race);
  game->car = player.car;
  race.setRoundClosedByHost(true);
  game->from = results::ResultsFrom::AwaitingHost;
  endLap(race, player, {kLap}, 61.0);
  computersFinish(race);
  race.update(5.0);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING) << "the host's word ends the round";
  EXPECT_TRUE(race.roundAwaited());
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu})) << "awaited once";
  EXPECT_EQ(game->racesEnded, 1);
  EXPECT_EQ(labelText(kRoundResultsLabel), awaited + L"\n");
  EXPECT_EQ(labelText(kRoundResultsTitle), engineTexts().getText(L"RENNEN_ENDE"));
  EXPECT_EQ(trackStatistics(race)->getRuns(), 0) << "nothing recorded before the host's list";

  // The host's list: the player's time as the host measured it.
  game->from = results::ResultsFrom::Race;
  data(player).raceTime = 58.5;
  data(player).lapTimes = {58.5};
  race.takeRoundResults();
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_ENDED);
  EXPECT_EQ(labelText(kRoundResultsLabel), race.getResultText(true));
  EXPECT_EQ(labelText(kRoundResultsLabel).find(awaited), std::wstring::npos);
  EXPECT_EQ(game->shownMenus, (std::vector<std::wstring>{kRoundResultsMenu, kRoundResultsMenu}));
  ASSERT_EQ(trackStatistics(race)->getRecords().size(), 1u);
  EXPECT_DOUBLE_EQ(trackStatistics(race)->getRecords().front()->getTime(), 58.5);

  // The host gone before its list: the client's own measure, marked above it.
  Rennmodus& second = startRace(L"Zweites");
  game->car = human(second).car;
  second.setRoundClosedByHost(true);
  game->from = results::ResultsFrom::AwaitingHost;
  computersFinish(second);
  second.update(5.0);
  EXPECT_EQ(labelText(kRoundResultsLabel), awaited + L"\n");
  game->from = results::ResultsFrom::OwnMeasure;
  EXPECT_TRUE(second.closeRoundHere());
  EXPECT_EQ(second.getRoundState(), Rennmodus::STATE_ENDED);
  EXPECT_EQ(labelText(kRoundResultsLabel), own + L"\n" + second.getResultText(true));
  EXPECT_EQ(linesOf(labelText(kRoundResultsLabel)).size(), 5u) << "the mark and four cars";
  EXPECT_FALSE(second.closeRoundHere()) << "closed once";
}

}  // namespace
