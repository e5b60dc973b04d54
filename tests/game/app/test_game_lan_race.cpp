// The LAN game's race with its parts alone: a NetRace riding on a NetLobby,
// both on a fake game (no program entry), the other players sockets of this
// process on loopback, asked as the level loader asks them: through the
// race's start gate. A host waits for each client's load and start
// confirmation by the client itself, and a new load waits anew; a client
// tells the host of its loaded level, takes the host's start signal as a
// mark the loader reads at its next step (no level is started for it),
// confirms it, and confirms a repeated one once the race runs. A client's
// round is closed by the host: by its list of results once every car came
// (or no further car came for a while), in the host's order; a client whose
// host goes while it awaits that list ends the round by its own measure,
// one whose host goes mid-race does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/objects/RennwagenData.h"
#include "game/app/base/LevelLoader.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "tests/game/app/LanPartFixture.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using namespace lanpart;

class RaceOnLobby : public LanPart {};

int heard(const OtherPlayer& player, int type) {
  return static_cast<int>(std::count(player.heardTypes.begin(), player.heardTypes.end(), type));
}

TEST_F(RaceOnLobby, AHostWaitsForEachClientsLoadAndStartConfirmationAndANewLoadWaitsAgain) {
  hostFor({L"Bert", L"Carla"});
  if (HasFatalFailure()) return;
  OtherPlayer& bert = *others[0];
  OtherPlayer& carla = *others[1];
  LevelLoadGate& gate = race->startGate();
  const auto startAnswer = [&gate] { return gate.answer(LoadStage::Go); };
  game->loading = true;
  game->loadStatusNow = LOAD_FINISHED;
  race->onLevelStart();
  EXPECT_EQ(startAnswer(), GateAnswer::Wait);
  EXPECT_EQ(race->awaitedClientNames().size(), 2u);

  // Each client for itself: Bert's word does not count for Carla, even
  // twice; no start signal goes before every client loaded.
  LoadFinishedDatenpaket loaded;
  bert.toAll(loaded);
  bert.toAll(loaded);
  ASSERT_TRUE(tickUntil([&] { return race->awaitedClientNames().size() == 1; }));
  // Longer than the gate's resend interval: it would have sent by now.
  for (const DWORD from = GetTickCount(); GetTickCount() - from <= 2 * LanStartGate::kStartResendMs; Sleep(1)) {
    EXPECT_EQ(startAnswer(), GateAnswer::Wait);
    tick();
  }
  EXPECT_EQ(heard(bert, StartDatenpaket::kUserType), 0);
  carla.toAll(loaded);
  ASSERT_TRUE(tickUntil([&] { return race->awaitedClientNames().empty(); }));

  // The gate sends the start signal, and waits until both confirmed it.
  ASSERT_TRUE(tickUntil([&] {
    return startAnswer() == GateAnswer::Wait && heard(bert, StartDatenpaket::kUserType) >= 1 &&
           heard(carla, StartDatenpaket::kUserType) >= 1;
  }));
  StartRecievedDatenpaket confirmed;
  bert.toAll(confirmed);
  for (int i = 0; i < 50; ++i) {
    tick();
    EXPECT_EQ(startAnswer(), GateAnswer::Wait);
  }
  carla.toAll(confirmed);
  ASSERT_TRUE(tickUntil([&] { return startAnswer() == GateAnswer::GoOn; }));

  // The next race's load waits for everyone's load and confirmation again.
  race->onLevelStart();
  EXPECT_EQ(startAnswer(), GateAnswer::Wait);
  bert.toAll(loaded);
  carla.toAll(loaded);
  ASSERT_TRUE(tickUntil([&] { return race->awaitedClientNames().empty(); }));
  for (int i = 0; i < 50; ++i) {
    tick();
    EXPECT_EQ(startAnswer(), GateAnswer::Wait);
  }
}

TEST_F(RaceOnLobby, AClientTellsItsLoadMarksTheHostsStartForTheLoaderAndConfirmsItAgainOnceTheRaceRuns) {
  OtherPlayer& host = other(L"Anna Server", true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  LevelLoadGate& gate = race->startGate();
  game->loading = true;
  game->loadStatusNow = LOAD_FINISHED;
  race->onLevelStart();
  gate.onLevelLoaded();
  ASSERT_TRUE(tickUntil([&] { return heard(host, LoadFinishedDatenpaket::kUserType) == 1; }));
  EXPECT_EQ(gate.answer(LoadStage::Go), GateAnswer::Wait);

  StartDatenpaket start;
  host.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return gate.answer(LoadStage::Go) == GateAnswer::GoOn; }));
  // The packet only marks it: no level was started or loaded for it.
  EXPECT_TRUE(game->levelsStarted.empty());
  ASSERT_TRUE(tickUntil([&] { return heard(host, StartRecievedDatenpaket::kUserType) == 1; }));

  // The race runs; the host, not yet sure, repeats its signal: confirmed.
  game->loading = false;
  game->menuLevel = false;
  host.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return heard(host, StartRecievedDatenpaket::kUserType) == 2; }));
  EXPECT_EQ(gate.answer(LoadStage::Go), GateAnswer::GoOn);
}

// A client joined to a host of this process, in a race of three human cars
// ("CAR_0" .. "CAR_2", this player's in slot 1) of a LAN mode whose round
// closes a second after the first finisher.
class ClientRace : public LanPart {
 protected:
  void SetUp() override {
    LanPart::SetUp();
    if (HasFatalFailure()) return;
    rulestest::resetRules();
    rulestest::loadParts(m_parts,
                         {L"<CAR TYPE=\"CAR\" NAME=\"Flitzer\"><OBJEKT><OBJECT_NAMES>\"|AUTO_1|\"</OBJECT_NAMES>"
                          L"</OBJEKT><CAR_PARAMS INDEX=\"1\"/></CAR>"});
    RennmodusManager::getInstance()->load(rulestest::parse(
        L"<RENNMODI><RENNMODUS NAME=\"LAN\" TYPE=\"EINZELRENNEN\" MULTIPLAYER=\"1\" RUNDEN_ANZAHL=\"1\" "
        L"END_ROUND_AFTER=\"1\"/></RENNMODI>"));
    mode = RennmodusManager::getInstance()->findModus(L"LAN");
    ASSERT_NE(mode, nullptr);
    RennmodusManager::getInstance()->setActiveModus(mode);
    for (int i = 0; i < 3; ++i) {
      auto* car = new Trov::CarObjekt(rulestest::parse(L"<OBJEKT NAME=\"CAR_" + std::to_wstring(i) +
                                                       L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                      nullptr);
      m_data.push_back(std::make_unique<Trov::RennwagenData>(car, nullptr, nullptr, nullptr));
      car->setRennwagenData(m_data.back().get());
      game->cars.push_back(car);
    }
  }
  void TearDown() override {
    race.reset();
    for (Trov::CarObjekt* car : game->cars) car->release();
    game->cars.clear();
    rulestest::resetRules();
    LanPart::TearDown();
  }

  // The race runs on this client: its round started, the cars built.
  void startRace() {
    game->loading = false;
    game->menuLevel = false;
    race->onLevelStart();
    mode->reset();
    ASSERT_TRUE(mode->startModus(3));
    auto* part = dynamic_cast<CarScenePart*>(ScenePartManager::getInstance()->find(L"CAR", L"Flitzer"));
    for (int i = 0; i < 3; ++i) ASSERT_NE(mode->setHumanCar(part, i), nullptr);
    ASSERT_TRUE(mode->startRound());
    for (std::size_t i = 0; i < 3; ++i) mode->getHumanParticipants()[i]->car = game->cars[i];
    race->raceCarsBuilt(3);
  }
  // Every car crosses the line as this client sees it.
  void everyCarFinishesHere() {
    for (Trov::CarObjekt* car : game->cars) {
      int lap = 1;
      mode->onLapSignal(lap, *car->getRennwagenData());
    }
    mode->update(2.0);
  }
  bool roundEnded() const { return mode->getRoundState() == Rennmodus::STATE_ENDED; }
  std::vector<Trov::CarObjekt*> finishOrder() const {
    std::vector<Trov::CarObjekt*> order;
    for (const Participant* participant : mode->getFinishList()) order.push_back(participant->car);
    return order;
  }
  static RennwagenDataDatenPaket result(const wchar_t* car, double time, bool finished) {
    return RennwagenDataDatenPaket(car, {time}, time, finished ? 1 : 0, finished);
  }
  // The host goes: as a crashed game (its connection ends without a word).
  void hostGoes(OtherPlayer& host) {
    host.crash();
    ASSERT_TRUE(tickUntil([&] { return !game->heldClockSlots.empty() || activeMenuIs(kConnectionLostMenu); }));
  }

  Rennmodus* mode = nullptr;

 private:
  testsupport::TempDir m_parts;
  std::vector<std::unique_ptr<Trov::RennwagenData>> m_data;
};

TEST_F(ClientRace, TheHostsListEndsAClientsRoundInItsOrderOnceWholeOrWhenNoFurtherCarCame) {
  OtherPlayer& host = other(L"Anna Server", true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(startRace());
  EXPECT_TRUE(mode->roundClosedByHost());
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::AwaitingHost);
  // Over as this client sees it (CAR_0 first): the round runs on, awaited.
  everyCarFinishesHere();
  EXPECT_TRUE(mode->roundAwaited());
  EXPECT_FALSE(roundEnded());

  // The host's list, CAR_1 before CAR_0, CAR_2 not finished: whole once the
  // last car came, and not before.
  for (RennwagenDataDatenPaket paket : {result(L"CAR_1", 80.5, true), result(L"CAR_0", 82.25, true)}) host.toAll(paket);
  ASSERT_TRUE(tickUntil([&] { return game->cars[0]->getRennwagenData()->raceTime == 82.25; }));
  EXPECT_FALSE(roundEnded());
  RennwagenDataDatenPaket last = result(L"CAR_2", 95.0, false);
  host.toAll(last);
  ASSERT_TRUE(tickUntil([&] { return roundEnded(); }));
  EXPECT_EQ(finishOrder(), (std::vector<Trov::CarObjekt*>{game->cars[1], game->cars[0], game->cars[2]}));
  EXPECT_FALSE(game->cars[2]->getRennwagenData()->finished);
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::Race);

  // The next round: a host whose list lacks a car (its last never comes)
  // ends it with what came once no further car came for a while.
  ASSERT_NO_FATAL_FAILURE(startRace());
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::AwaitingHost);
  for (RennwagenDataDatenPaket paket : {result(L"CAR_2", 70.0, true), result(L"CAR_0", 75.0, true)}) host.toAll(paket);
  ASSERT_TRUE(tickUntil([&] { return game->cars[2]->getRennwagenData()->finished; }));
  const DWORD came = GetTickCount();
  ASSERT_TRUE(tickUntil([&] { return roundEnded(); }));
  EXPECT_GE(GetTickCount() - came + 50, NetRace::kHostListSettleMs) << "it waited for a further car";
  EXPECT_EQ(finishOrder(), (std::vector<Trov::CarObjekt*>{game->cars[2], game->cars[0], game->cars[1]}));
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::Race);
}

// The host goes while this client awaits its list (or mid-race): the round
// ends by the client's own measure, marked so (mid-race: the LAN game ends
// as the lobby shows, the round stays).
TEST_F(ClientRace, AClientWhoseHostGoesWhileItAwaitsTheListEndsTheRoundByItsOwnMeasure) {
  OtherPlayer& host = other(L"Anna Server", true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(startRace());
  everyCarFinishesHere();
  ASSERT_TRUE(mode->roundAwaited());
  ASSERT_NO_FATAL_FAILURE(hostGoes(host));
  ASSERT_TRUE(tickUntil([&] { return roundEnded(); }));
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::OwnMeasure);
  EXPECT_EQ(finishOrder(), game->cars) << "as this client saw them finish";
}

TEST_F(ClientRace, AClientWhoseHostGoesMidRaceKeepsItsRoundForTheLobbysEnd) {
  OtherPlayer& host = other(L"Anna Server", true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(startRace());
  ASSERT_NO_FATAL_FAILURE(hostGoes(host));
  for (int i = 0; i < 20; ++i) tick();
  EXPECT_FALSE(roundEnded());
  EXPECT_EQ(race->resultsFrom(), results::ResultsFrom::AwaitingHost);
}

}  // namespace
