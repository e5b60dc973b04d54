// The LAN game's race with its parts alone: a NetRace riding on a NetLobby,
// both on a fake game (no program entry), the other players sockets of this
// process on loopback, asked as the level loader asks them: through the
// race's start gate. A host waits for each client's load and start
// confirmation by the client itself, and a new load waits anew; a client
// tells the host of its loaded level, takes the host's start signal as a
// mark the loader reads at its next step (no level is started for it),
// confirms it, and confirms a repeated one once the race runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/app/base/LevelLoader.h"
#include "tests/game/app/LanPartFixture.h"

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

}  // namespace
