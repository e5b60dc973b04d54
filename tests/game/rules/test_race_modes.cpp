// Race modes driven with scripted cars: a single race through every state,
// a round closed by time with cars still driving, a championship over two
// tracks paid by its standings, result texts, the same seed giving the same
// race, a LAN client's round taking the host's results, and the limits that
// keep bad mode files from hanging or crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/TextManager.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/NamenManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/win32/crt.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using rulestest::parse;
using testsupport::TempDir;

// Records a mode's signals.
class ModeListener : public sigslot::has_slots<> {
 public:
  explicit ModeListener(Rennmodus& mode) {
    mode.roundEndedSignal.connect(this, &ModeListener::onRoundEnded);
    mode.modusEndedSignal.connect(this, &ModeListener::onModusEnded);
    mode.carFinishedSignal.connect(this, &ModeListener::onCarFinished);
  }
  int roundsEnded = 0;
  int modesEnded = 0;
  std::vector<const Trov::RennwagenData*> finished;

 private:
  void onRoundEnded(Rennmodus&) { ++roundsEnded; }
  void onModusEnded(Rennmodus&) { ++modesEnded; }
  void onCarFinished(Trov::RennwagenData& car) { finished.push_back(&car); }
};

class RaceModes : public rulestest::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    NamenManager::getInstance()->load(
        parse(L"<N><VORNAMEN>\"|Anna|\" \"|Bert|\" \"|Carla|\" \"|Dora|\" \"|Emil|\" \"|Frida|\"</VORNAMEN>"
              L"<NACHNAMEN>\"|Maier|\" \"|Huber|\" \"|Schulz|\" \"|Wagner|\"</NACHNAMEN></N>"));
    // Class 1 cars with objects are eligible against "Flitzer" (0..2);
    // "Laster" is of another class, "Geist" names no objects and is a class
    // of its own.
    rulestest::loadParts(
        m_dir, {L"<CAR TYPE=\"CAR\" NAME=\"Flitzer\"><OBJEKT><OBJECT_NAMES>\"|AUTO_1|\"</OBJECT_NAMES></OBJEKT>"
                L"<CAR_PARAMS INDEX=\"1 0 2\"/></CAR>",
                L"<CAR TYPE=\"CAR\" NAME=\"Laster\"><OBJEKT><OBJECT_NAMES>\"|LKW|\"</OBJECT_NAMES></OBJEKT>"
                L"<CAR_PARAMS INDEX=\"5\"/></CAR>",
                L"<CAR TYPE=\"CAR\" NAME=\"Blitz\"><OBJEKT><OBJECT_NAMES>\"|AUTO_2|\"</OBJECT_NAMES></OBJEKT>"
                L"<CAR_PARAMS INDEX=\"2\"/></CAR>",
                L"<CAR TYPE=\"CAR\" NAME=\"Geist\"><CAR_PARAMS INDEX=\"9 9 9\"/></CAR>",
                L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Ring\"/>", L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Wald\"/>",
                L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"See\"/>"});
  }
  void TearDown() override {
    for (Trov::CarObjekt* car : m_cars) car->release();
    RulesTest::TearDown();
  }

  Rennmodus& mode(const std::wstring& text) {
    RennmodusManager::getInstance()->load(parse(L"<RENNMODI>" + text + L"</RENNMODI>"));
    Rennmodus* modus = RennmodusManager::getInstance()->getModus(RennmodusManager::getInstance()->getModusCount() - 1);
    EXPECT_NE(modus, nullptr);
    return *modus;
  }
  CarScenePart* car(const wchar_t* name) {
    return dynamic_cast<CarScenePart*>(ScenePartManager::getInstance()->find(L"CAR", name));
  }
  SpeedwayScenePart* track(const wchar_t* name) {
    return dynamic_cast<SpeedwayScenePart*>(ScenePartManager::getInstance()->find(L"SPEEDWAY", name));
  }

  // Starts the mode with one human in "Flitzer" and a round, and gives every
  // participant a car of its own.
  void startRace(Rennmodus& modus) {
    ASSERT_TRUE(modus.startModus(1));
    ASSERT_NE(modus.setHumanCar(car(L"Flitzer"), 0), nullptr);
    ASSERT_TRUE(modus.startRound());
    for (Participant* participant : modus.getAllParticipants()) {
      if (participant->car == nullptr) participant->car = makeCar();
    }
  }
  Trov::CarObjekt* makeCar() {
    auto* object = new Trov::CarObjekt(parse(L"<OBJEKT NAME=\"CAR_" + std::to_wstring(m_cars.size()) +
                                             L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                       nullptr);
    m_data.push_back(std::make_unique<Trov::RennwagenData>(object, nullptr, nullptr, nullptr));
    object->setRennwagenData(m_data.back().get());
    m_cars.push_back(object);
    return object;
  }
  static Trov::RennwagenData& data(const Participant* participant) { return *participant->car->getRennwagenData(); }
  static void lap(Rennmodus& modus, const Participant* participant, int count) {
    modus.onLapSignal(count, data(participant));
  }
  static Participant* human(const Rennmodus& modus) { return modus.getHumanParticipants().front(); }
  static Participant* computer(const Rennmodus& modus, int i) {
    return modus.getComputerParticipants()[static_cast<std::size_t>(i)];
  }

  TempDir m_dir;
  std::vector<Trov::CarObjekt*> m_cars;
  std::vector<std::unique_ptr<Trov::RennwagenData>> m_data;
};

TEST_F(RaceModes, ASingleRaceEndsWhenEveryCarHasFinished) {
  Rennmodus& race = mode(
      L"<RENNMODUS NAME=\"Rennen\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"2\" RUNDEN_ANZAHL=\"2\" "
      L"END_ROUND_AFTER=\"-1\" PRICE=\"50\"/>");
  ModeListener listener(race);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_IDLE);
  ASSERT_TRUE(race.startModus(1));
  EXPECT_FALSE(race.startModus(1)) << "a running mode keeps its participants";
  ASSERT_EQ(race.getAllParticipants().size(), 3u);
  EXPECT_EQ(race.getAllParticipants().back(), human(race));
  EXPECT_EQ(race.getStandings().back(), human(race));
  EXPECT_EQ(race.setHumanCar(car(L"Laster"), 1), nullptr);
  ASSERT_EQ(race.setHumanCar(car(L"Flitzer"), 0), human(race));
  race.setSpeedway(track(L"Ring"));
  EXPECT_EQ(race.getSpeedway(), track(L"Ring"));

  ASSERT_TRUE(race.startRound());
  EXPECT_EQ(race.getModeState(), Rennmodus::STATE_RUNNING);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING);
  EXPECT_FALSE(race.startRound());
  for (Participant* participant : race.getComputerParticipants()) {
    EXPECT_TRUE(participant->carPart == car(L"Flitzer") || participant->carPart == car(L"Blitz"))
        << rulestest::narrow(participant->carPart->getName());
    EXPECT_FALSE(participant->human);
  }
  std::vector<int> starts;
  for (Participant* participant : race.getStartGrid()) starts.push_back(participant->startPosition);
  EXPECT_EQ(starts, (std::vector<int>{0, 1, 2}));
  for (Participant* participant : race.getAllParticipants()) participant->car = makeCar();

  const Participant* first = computer(race, 1);
  lap(race, first, 1);
  EXPECT_TRUE(listener.finished.empty()) << "one lap of two";
  lap(race, first, 2);
  lap(race, first, 3);  // a finished car is listed once
  lap(race, human(race), 2);
  race.update(1000.0);  // no time limit
  int finished = 0;
  double timeLeft = 0.0;
  race.getFinishState(finished, timeLeft);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(timeLeft, -1.0);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING);
  lap(race, computer(race, 0), 2);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_ENDED);
  EXPECT_EQ(listener.roundsEnded, 1);
  lap(race, computer(race, 0), 3);
  EXPECT_EQ(listener.roundsEnded, 1) << "once per round";
  EXPECT_EQ(listener.finished,
            (std::vector<const Trov::RennwagenData*>{&data(first), &data(human(race)), &data(computer(race, 0))}));
  EXPECT_TRUE(data(first).finished);
  EXPECT_EQ(race.getFinishPosition(human(race)->car), 1);
  EXPECT_EQ(race.getFinishPosition(nullptr), -1);

  EXPECT_FALSE(race.nextRound());
  EXPECT_EQ(listener.modesEnded, 1);
  EXPECT_EQ(race.getModeState(), Rennmodus::STATE_IDLE);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_IDLE);
  EXPECT_EQ(race.getStandings(), (std::vector<Participant*>{computer(race, 1), human(race), computer(race, 0)}));
  // "50" replaces only the first prize.
  EXPECT_EQ(race.getPrize(&data(first)), 50);
  EXPECT_EQ(race.getPrize(&data(human(race))), 66);
  EXPECT_EQ(race.getPrize(&data(computer(race, 0))), 33);
  EXPECT_EQ(race.getPrize(nullptr), 0);
  EXPECT_EQ(race.getPriceForPlace(3), 0);
  EXPECT_EQ(race.getPriceForPlace(-1), 0);
  EXPECT_TRUE(race.startModus(1)) << "an ended mode starts again";
  race.reset();
  EXPECT_EQ(race.getModeState(), Rennmodus::STATE_IDLE);
  EXPECT_EQ(listener.modesEnded, 1) << "a reset tells nobody";
  EXPECT_EQ(race.getAllParticipants().size(), 3u) << "the participants stay until the next start";
}

TEST_F(RaceModes, ARoundClosesTheSetTimeAfterTheFirstFinisherAndTellsTheResults) {
  Rennmodus& race = mode(
      L"<RENNMODUS NAME=\"Rennen\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"2\" END_ROUND_AFTER=\"5\" "
      L"ROUND_END_TEXT_ID=\"RUNDE_ZU_ENDE\"/>");
  ModeListener listener(race);
  startRace(race);
  const Participant* winner = computer(race, 0);
  const Participant* player = human(race);
  const Participant* last = computer(race, 1);
  data(winner).rank = 0;
  data(player).rank = 1;
  data(last).rank = 2;
  data(winner).raceTime = 75.25;
  data(player).raceTime = 80.0;

  race.update(3.0);  // nobody has finished: no countdown yet
  lap(race, winner, 1);
  race.update(3.0);
  int finished = 0;
  double timeLeft = 0.0;
  race.getFinishState(finished, timeLeft);
  EXPECT_EQ(finished, 1);
  EXPECT_DOUBLE_EQ(timeLeft, 2.0);
  race.update(1.5);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING);
  race.update(0.5);
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_ENDED);
  EXPECT_EQ(listener.roundsEnded, 1);
  // The cars still driving follow by their running positions, unfinished.
  EXPECT_EQ(race.getFinishList(), (std::vector<Participant*>{computer(race, 0), human(race), computer(race, 1)}));
  EXPECT_EQ(listener.finished.size(), 3u);
  EXPECT_FALSE(data(player).finished);
  lap(race, player, 1);
  EXPECT_FALSE(data(player).finished) << "laps after the round do not count";
  EXPECT_EQ(race.getFinishList().size(), 3u);

  const std::wstring w = winner->getName(true, true), p = player->getName(true, true), l = last->getName(true, true);
  Trov::TextManager noTable;
  EXPECT_EQ(race.getResultText(true, noTable),
            L"1. " + w + L" Time:01:15:25\n2. " + p + L" Time:DNF\n3. " + l + L" Time:DNF\n");
  Trov::TextManager texts;
  texts.load(
      parse(L"<TEXTE DEF_LANGUAGE=\"D\"><TEXT NAME=\"ROUNDAUSWERTUNG\" LANG=\"D\">\"|%d. %s %d:%02d.%02d|\"</TEXT>"
            L"<TEXT NAME=\"ROUNDAUSWERTUNG_DNF\" LANG=\"D\">\"|%d. %s ---|\"</TEXT>"
            L"<TEXT NAME=\"MODUSAUSWERTUNG\" LANG=\"D\">\"|Platz %d: %s|\"</TEXT></TEXTE>"));
  EXPECT_EQ(race.getResultText(true, texts), L"1. " + w + L" 1:15.25\n2. " + p + L" ---\n3. " + l + L" ---\n");

  // A place without a car in this level still counts for the numbers.
  computer(race, 1)->car = nullptr;
  EXPECT_EQ(race.getResultText(true, noTable), L"1. " + w + L" Time:01:15:25\n2. " + p + L" Time:DNF\n");
  EXPECT_FALSE(race.nextRound());
  EXPECT_EQ(race.getResultText(false, texts), L"Platz 1: " + w + L"\nPlatz 2: " + p + L"\n");
  EXPECT_EQ(race.getResultText(false, noTable), L"1. " + w + L"\n2. " + p + L"\n");

  Trov::TextManager& engineTexts = Trov::TrovEngine::getInstance().getTextManager();
  engineTexts.load(parse(L"<TEXTE><TEXT NAME=\"RUNDE_ZU_ENDE\">\"|Ziel!|\"</TEXT></TEXTE>"));
  EXPECT_EQ(race.getEndText(true), L"Ziel!");
  EXPECT_EQ(race.getEndText(false), L"");
  engineTexts.clear();
}

TEST_F(RaceModes, AChampionshipDrivesEveryTrackAndPaysByItsStandings) {
  Rennmodus& cup = mode(
      L"<RENNMODUS NAME=\"Cup\" TYPE=\"MEISTERSCHAFT\" ANZAHL_WAGEN=\"2\" END_ROUND_AFTER=\"-1\" PRICE=\"100 66 33\">"
      L"<SPEEDWAYS>\"|Wald|\" \"|Unbekannt|\" \"|Ring|\"</SPEEDWAYS></RENNMODUS>");
  ModeListener listener(cup);
  EXPECT_EQ(cup.getSpeedways(), (std::vector<SpeedwayScenePart*>{track(L"Wald"), track(L"Ring")}));
  EXPECT_FALSE(cup.hasSpeedwayChoice());
  cup.setSpeedway(track(L"See"));
  EXPECT_EQ(cup.getSpeedway(), track(L"Wald")) << "the list is fixed";

  startRace(cup);
  Participant* player = human(cup);
  Participant* a = computer(cup, 0);
  Participant* b = computer(cup, 1);
  for (Participant* p : {player, a, b}) lap(cup, p, 1);
  EXPECT_EQ(listener.roundsEnded, 1);
  ASSERT_TRUE(cup.nextRound());
  EXPECT_EQ(listener.modesEnded, 0);
  EXPECT_EQ(cup.getModeState(), Rennmodus::STATE_RUNNING);
  EXPECT_EQ(cup.getRoundState(), Rennmodus::STATE_IDLE);
  EXPECT_EQ(cup.getSpeedway(), track(L"Ring"));
  EXPECT_FALSE(cup.startModus(1));

  ASSERT_TRUE(cup.startRound());
  EXPECT_EQ(human(cup), player) << "the same participants drive on";
  for (Participant* p : {player, a, b}) p->car = makeCar();  // the next level's cars
  for (Participant* p : {a, b, player}) lap(cup, p, 1);
  EXPECT_EQ(listener.roundsEnded, 2);
  EXPECT_EQ(player->places, (std::vector<int>{0, 2}));
  EXPECT_FALSE(cup.nextRound());
  EXPECT_EQ(listener.modesEnded, 1);

  // Averages: a 0.5, the player 1, b 1.5. The player came third in the last
  // round but second over the championship, and is paid for that.
  EXPECT_EQ(cup.getStandings(), (std::vector<Participant*>{a, player, b}));
  EXPECT_DOUBLE_EQ(player->averagePlace, 1.0);
  EXPECT_EQ(cup.getPrize(&data(player)), 66);
  EXPECT_EQ(cup.getPrize(&data(a)), 100);

  Rennmodus& everywhere =
      mode(L"<RENNMODUS NAME=\"Alle\" TYPE=\"MEISTERSCHAFT\"><SPEEDWAYS>\"|Nichts|\"</SPEEDWAYS></RENNMODUS>");
  EXPECT_EQ(everywhere.getSpeedways(),
            (std::vector<SpeedwayScenePart*>{track(L"Ring"), track(L"Wald"), track(L"See")}));
}

TEST_F(RaceModes, TheSameSeedGivesTheSameNamesCarsAndGrid) {
  Rennmodus& race = mode(
      L"<RENNMODUS NAME=\"Rennen\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"6\">"
      L"<KI_DATA_PROP NR=\"1\"/><KI_DATA_PROP NR=\"2\" PROP=\"2\"/></RENNMODUS>");
  auto run = [&](unsigned seed) {
    race.reset();
    win32::srand(seed);
    EXPECT_TRUE(race.startModus(1));
    race.setHumanCar(car(L"Flitzer"), 0);
    EXPECT_TRUE(race.startRound());
    std::vector<std::wstring> picture;
    for (const Participant* p : race.getAllParticipants())
      picture.push_back(p->getName(true, true) + L"|" + std::to_wstring(p->kiDataNumber) + L"|" +
                        p->carPart->getName());
    for (const Participant* p : race.getStartGrid()) picture.push_back(p->getName(true, true));
    return picture;
  };
  const std::vector<std::wstring> first = run(42);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);
  EXPECT_EQ(race.getAllParticipants().size(), 7u);
}

// No two computer drivers of a race share a full name while the lists have
// enough pairs (every seed), and a repeated name is told apart by a number
// when they do not.
TEST_F(RaceModes, NoTwoComputerDriversOfARaceShareAName) {
  struct Case {
    const wchar_t* firstNames;
    const wchar_t* lastNames;
    int drivers;
    std::vector<std::wstring> expected;  // empty: any distinct names of the lists
  };
  const Case cases[] = {
      {L"\"|Anna|\" \"|Bert|\"", L"\"|Maier|\" \"|Huber|\"", 4, {}},  // exactly every pair
      {L"\"|Anna|\"", L"\"|Maier|\" \"|Huber|\" \"|Schulz|\"", 3, {}},
      {L"\"|Anna|\"", L"\"|Maier|\"", 3, {L"Anna Maier", L"Anna Maier 2", L"Anna Maier 3"}},
      {L"", L"", 2, {L"Noname Noname", L"Noname Noname 2"}},
  };
  for (const Case& c : cases) {
    NamenManager::getInstance()->clear();
    NamenManager::getInstance()->load(parse(std::wstring(L"<N><VORNAMEN>") + c.firstNames + L"</VORNAMEN><NACHNAMEN>" +
                                            c.lastNames + L"</NACHNAMEN></N>"));
    Rennmodus& race =
        mode(L"<RENNMODUS NAME=\"Namen\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"" + std::to_wstring(c.drivers) + L"\"/>");
    for (unsigned seed = 1; seed <= 20; ++seed) {
      race.reset();
      win32::srand(seed);
      ASSERT_TRUE(race.startModus(1));
      std::vector<std::wstring> names;
      for (const Participant* p : race.getComputerParticipants()) names.push_back(p->getName(true, true));
      ASSERT_EQ(names.size(), static_cast<std::size_t>(c.drivers));
      std::vector<std::wstring> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
          << "seed " << seed << ": a name twice among " << c.drivers << " drivers";
      if (!c.expected.empty()) {
        EXPECT_EQ(sorted, c.expected) << "seed " << seed;
      }
      for (const std::wstring& name : names) EXPECT_EQ(name.find(L"  "), std::wstring::npos) << name;
    }
  }
}

TEST_F(RaceModes, BadModeFilesNeitherHangNorCrash) {
  struct CountCase {
    std::wstring keys;
    int computers;
    int laps;
  };
  for (const CountCase& c :
       {CountCase{L"ANZAHL_WAGEN=\"1000\"", Rennmodus::kMaxCars, 1}, CountCase{L"ANZAHL_WAGEN=\"-5\"", 0, 1},
        CountCase{L"RUNDEN_ANZAHL=\"0\"", 6, 1}, CountCase{L"RUNDEN_ANZAHL=\"-1\"", 6, -1}}) {
    Rennmodus& modus = mode(L"<RENNMODUS NAME=\"X\" TYPE=\"EINZELRENNEN\" " + c.keys + L"/>");
    EXPECT_EQ(modus.getComputerCarCount(), c.computers) << rulestest::narrow(c.keys);
    EXPECT_EQ(modus.getLapCount(), c.laps) << rulestest::narrow(c.keys);
    ASSERT_TRUE(modus.startModus(1));
    EXPECT_EQ(static_cast<int>(modus.getComputerParticipants().size()), c.computers);
  }

  // Weights of the driving data: cumulative shares that end at 1.
  struct ShareCase {
    std::wstring props;
    std::vector<double> shares;
  };
  for (const ShareCase& c :
       {ShareCase{L"", {1.0}}, ShareCase{L"<KI_DATA_PROP NR=\"1\"/><KI_DATA_PROP NR=\"2\" PROP=\"3\"/>", {0.25, 1.0}},
        ShareCase{L"<KI_DATA_PROP NR=\"1\" PROP=\"0\"/><KI_DATA_PROP NR=\"2\" PROP=\"0\"/>", {0.5, 1.0}},
        ShareCase{L"<KI_DATA_PROP NR=\"1\" PROP=\"-4\"/><KI_DATA_PROP NR=\"2\" PROP=\"1\"/>", {0.0, 1.0}},
        ShareCase{L"<KI_DATA_PROP NR=\"1\" PROP=\"nan\"/><KI_DATA_PROP NR=\"2\" PROP=\"1\"/>", {0.0, 1.0}}}) {
    Rennmodus& modus = mode(L"<RENNMODUS NAME=\"K\">" + c.props + L"</RENNMODUS>");
    std::vector<double> shares;
    for (const KIDataProp& share : modus.getKIDataShares()) shares.push_back(share.share);
    EXPECT_EQ(shares, c.shares) << rulestest::narrow(c.props);
  }
  // The draw: number 1 up to a quarter, number 2 above. Every computer
  // driver draws its first and last name, then its driving data.
  Rennmodus& weighted =
      mode(L"<RENNMODUS NAME=\"W\"><KI_DATA_PROP NR=\"1\"/><KI_DATA_PROP NR=\"2\" PROP=\"3\"/></RENNMODUS>");
  win32::srand(9);
  std::vector<int> expected;
  for (int i = 0; i < 6; ++i) {
    win32::rand();
    win32::rand();
    expected.push_back(win32::rand() / 32767.0 <= 0.25 ? 1 : 2);
  }
  win32::srand(9);
  ASSERT_TRUE(weighted.startModus(1));
  std::vector<int> drawn;
  for (const Participant* p : weighted.getComputerParticipants()) drawn.push_back(p->kiDataNumber);
  EXPECT_EQ(drawn, expected);
}

TEST_F(RaceModes, RoundsWithoutAHumanCarOrAnyCarOfItsClass) {
  Rennmodus& race = mode(L"<RENNMODUS NAME=\"R\" TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"3\"/>");
  ASSERT_TRUE(race.startModus(1));
  EXPECT_FALSE(race.startRound()) << "the human has no car";
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_IDLE);
  race.reset();
  ASSERT_TRUE(race.startModus(0));
  EXPECT_FALSE(race.startRound()) << "nobody to race against";

  // No car of the player's class names any object: the computer drivers
  // take the player's car, and the draw ends.
  race.reset();
  ASSERT_TRUE(race.startModus(1));
  race.setHumanCar(car(L"Geist"), 0);
  ASSERT_TRUE(race.startRound());
  for (const Participant* p : race.getComputerParticipants()) EXPECT_EQ(p->carPart, car(L"Geist"));

  // Two humans (a network race): no computer drivers; the second human
  // without a car gets one of the first one's class.
  race.reset();
  ASSERT_TRUE(race.startModus(2));
  EXPECT_TRUE(race.getComputerParticipants().empty());
  race.setHumanCar(car(L"Flitzer"), 0);
  ASSERT_TRUE(race.startRound());
  const CarScenePart* second = race.getHumanParticipants()[1]->carPart;
  EXPECT_TRUE(second == car(L"Flitzer") || second == car(L"Blitz"));
}

// A LAN client takes the host's results into the cars' race data and then
// into its mode: its round ends with them when it still runs (once), and
// the finish list follows them (the finished cars by their times, then the
// others by lap), whatever order the client saw the cars finish in.
TEST_F(RaceModes, TheHostsResultsEndTheRoundAndOrderTheFinishList) {
  Rennmodus& race = mode(
      L"<RENNMODUS NAME=\"LAN\" TYPE=\"EINZELRENNEN\" MULTIPLAYER=\"1\" RUNDEN_ANZAHL=\"3\" "
      L"END_ROUND_AFTER=\"30\"/>");
  ModeListener listener(race);
  ASSERT_TRUE(race.startModus(3));
  for (int i = 0; i < 3; ++i) ASSERT_NE(race.setHumanCar(car(L"Flitzer"), i), nullptr);
  ASSERT_TRUE(race.startRound());
  for (Participant* participant : race.getAllParticipants()) participant->car = makeCar();
  const std::vector<Participant*> humans = race.getHumanParticipants();
  Participant* anna = humans[0];
  Participant* bert = humans[1];
  Participant* carla = humans[2];
  // Here Bert crossed the line first; Carla drives on in front of Anna.
  data(bert).raceTime = 294.2;
  lap(race, bert, 3);
  data(anna).rank = 2;
  data(carla).rank = 1;
  ASSERT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING);

  // The host saw Anna first; Carla (gone) never finished, a lap behind.
  data(anna).finished = true;
  data(anna).raceTime = 293.75;
  data(anna).lap = 3;
  data(bert).raceTime = 294.25;
  data(carla).lap = 1;
  race.takeRoundResults();
  EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_ENDED);
  EXPECT_EQ(listener.roundsEnded, 1);
  EXPECT_EQ(race.getFinishList(), (std::vector<Participant*>{anna, bert, carla}));
  EXPECT_EQ(race.getFinishPosition(bert->car), 1);
  for (const Participant* participant : {anna, bert, carla})
    EXPECT_EQ(participant->places, std::vector<int>{race.getFinishPosition(participant->car)});
  Trov::TextManager noTable;
  EXPECT_EQ(race.getResultText(true, noTable), L"1. " + anna->getName(true, true) + L" Time:04:53:75\n2. " +
                                                   bert->getName(true, true) + L" Time:04:54:25\n3. " +
                                                   carla->getName(true, true) + L" Time:DNF\n");

  // A further car's results re-order the ended round without ending it again.
  data(bert).raceTime = 293.5;
  race.takeRoundResults();
  EXPECT_EQ(listener.roundsEnded, 1);
  EXPECT_EQ(race.getFinishList(), (std::vector<Participant*>{bert, anna, carla}));
  EXPECT_EQ(bert->places, std::vector<int>{0});

  // Equal times (two cars over the line in one step) stand in the host's
  // order, whatever order this machine saw them in; cars the host has not
  // sent yet follow by the rule above.
  data(anna).raceTime = data(bert).raceTime = 293.5;
  data(bert).finished = true;
  for (const auto& [hostOrder, expected] :
       {std::pair{std::vector<const Trov::CarObjekt*>{anna->car, bert->car},
                  std::vector<Participant*>{anna, bert, carla}},
        std::pair{std::vector<const Trov::CarObjekt*>{bert->car, anna->car},
                  std::vector<Participant*>{bert, anna, carla}},
        std::pair{std::vector<const Trov::CarObjekt*>{anna->car}, std::vector<Participant*>{anna, bert, carla}},
        std::pair{std::vector<const Trov::CarObjekt*>{carla->car, bert->car, anna->car},
                  std::vector<Participant*>{carla, bert, anna}}}) {
    race.takeRoundResults(hostOrder);
    EXPECT_EQ(race.getFinishList(), expected);
  }
  EXPECT_EQ(listener.roundsEnded, 1);
}

// A LAN client's round is closed by the host: its own end rules (every car
// finished, the time after the first finisher) only say that it is over as
// the client sees it (once); the host's results or closeRoundHere close it.
// A car whose player left drops out: its laps no longer finish it, on the
// host as on a client, and it is placed after the finishers.
TEST_F(RaceModes, AClientsRoundIsClosedByTheHostAndACarThatDroppedOutNeverFinishes) {
  Rennmodus& race = mode(
      L"<RENNMODUS NAME=\"LAN\" TYPE=\"EINZELRENNEN\" MULTIPLAYER=\"1\" RUNDEN_ANZAHL=\"1\" "
      L"END_ROUND_AFTER=\"30\"/>");
  ModeListener listener(race);
  int awaited = 0;
  struct Awaited : sigslot::has_slots<> {
    int* count;
    void on(Rennmodus&) { ++*count; }
  } awaitedSlot;
  awaitedSlot.count = &awaited;
  race.roundAwaitedSignal.connect(&awaitedSlot, &Awaited::on);
  for (const bool closedByHost : {false, true}) {
    listener.roundsEnded = 0;
    awaited = 0;
    race.reset();
    ASSERT_TRUE(race.startModus(3));
    for (int i = 0; i < 3; ++i) ASSERT_NE(race.setHumanCar(car(L"Flitzer"), i), nullptr);
    ASSERT_TRUE(race.startRound());
    EXPECT_FALSE(race.roundClosedByHost()) << "a new round is closed here";
    race.setRoundClosedByHost(closedByHost);
    for (Participant* participant : race.getAllParticipants()) participant->car = makeCar();
    const std::vector<Participant*> humans = race.getHumanParticipants();
    Participant* carla = humans[2];
    // The street ranks her last: she stood still since she left.
    data(carla).rank = 2;
    race.dropOut(carla->car);
    race.dropOut(nullptr);
    lap(race, carla, 1);
    EXPECT_FALSE(data(carla).finished) << closedByHost;
    EXPECT_TRUE(race.getFinishList().empty()) << closedByHost;
    lap(race, humans[1], 1);
    lap(race, humans[0], 1);
    race.update(10.0);
    EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING) << closedByHost;
    race.update(25.0);
    if (!closedByHost) {
      EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_ENDED);
      EXPECT_EQ(listener.roundsEnded, 1);
      EXPECT_EQ(awaited, 0);
      EXPECT_EQ(race.getFinishList().back(), carla) << "placed after the finishers";
      EXPECT_FALSE(data(carla).finished);
      continue;
    }
    EXPECT_EQ(race.getRoundState(), Rennmodus::STATE_RUNNING) << "the host's word ends it";
    EXPECT_EQ(listener.roundsEnded, 0);
    EXPECT_EQ(awaited, 1);
    EXPECT_TRUE(race.roundAwaited());
    race.update(25.0);
    EXPECT_EQ(awaited, 1) << "once";
    EXPECT_TRUE(race.closeRoundHere());
    EXPECT_FALSE(race.closeRoundHere());
    EXPECT_FALSE(race.roundAwaited());
    EXPECT_EQ(listener.roundsEnded, 1);
    EXPECT_EQ(race.getFinishList(), (std::vector<Participant*>{humans[1], humans[0], carla}));
    race.takeRoundResults();
    EXPECT_EQ(listener.roundsEnded, 1) << "the host's late list re-orders, ends nothing";
  }
  // No car has dropped out of the next round.
  race.reset();
  ASSERT_TRUE(race.startModus(2));
  for (int i = 0; i < 2; ++i) ASSERT_NE(race.setHumanCar(car(L"Flitzer"), i), nullptr);
  ASSERT_TRUE(race.startRound());
  for (const Participant* participant : race.getAllParticipants()) EXPECT_FALSE(participant->droppedOut);
}

TEST_F(RaceModes, FreeDrivingAndEndlessRacesCloseOnlyThroughTheGame) {
  for (const wchar_t* text :
       {L"<RENNMODUS NAME=\"Frei\" TYPE=\"NORMAL\" END_ROUND_AFTER=\"1\"/>",
        L"<RENNMODUS NAME=\"Endlos\" TYPE=\"EINZELRENNEN\" RUNDEN_ANZAHL=\"-1\" END_ROUND_AFTER=\"1\"/>"}) {
    Rennmodus& modus = mode(text);
    startRace(modus);
    for (Participant* p : modus.getAllParticipants()) lap(modus, p, 100);
    modus.update(10.0);
    EXPECT_EQ(modus.getRoundState(), Rennmodus::STATE_RUNNING) << rulestest::narrow(text);
    EXPECT_TRUE(modus.getFinishList().empty());
    EXPECT_TRUE(modus.hasSpeedwayChoice());
    modus.endModus();
    EXPECT_EQ(modus.getModeState(), Rennmodus::STATE_IDLE);
  }
  EXPECT_EQ(RennmodusManager::getInstance()->findModus(L"Frei")->getLapCount(), 0);
}

}  // namespace
