// The LAN game's race with its parts alone: a NetRace riding on a NetLobby,
// both on a fake game (no program entry), the other players sockets of this
// process on loopback. A host waits for each client's load and start
// confirmation by the client itself, and a new load waits anew; a client
// takes the host's start signal as a mark the loader reads at its next
// step (no level is started for it), confirms it, and confirms a repeated
// one once the race runs.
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
  game->loading = true;
  game->loadStatusNow = LOAD_FINISHED;
  race->onLevelStart();
  EXPECT_FALSE(race->allClientsLoaded());
  EXPECT_EQ(race->awaitedClientNames().size(), 2u);

  // Each client for itself: Bert's word does not count for Carla, even twice.
  LoadFinishedDatenpaket loaded;
  bert.toAll(loaded);
  bert.toAll(loaded);
  ASSERT_TRUE(tickUntil([&] { return race->awaitedClientNames().size() == 1; }));
  EXPECT_FALSE(race->allClientsLoaded());
  carla.toAll(loaded);
  ASSERT_TRUE(tickUntil([&] { return race->allClientsLoaded(); }));
  EXPECT_TRUE(race->awaitedClientNames().empty());

  race->sendStart();
  ASSERT_TRUE(tickUntil(
      [&] { return heard(bert, StartDatenpaket::kUserType) == 1 && heard(carla, StartDatenpaket::kUserType) == 1; }));
  EXPECT_FALSE(race->allClientsStarted());
  StartRecievedDatenpaket confirmed;
  bert.toAll(confirmed);
  ASSERT_TRUE(tickUntil([&] { return heard(bert, StartDatenpaket::kUserType) == 1; }));
  EXPECT_FALSE(race->allClientsStarted());
  carla.toAll(confirmed);
  ASSERT_TRUE(tickUntil([&] { return race->allClientsStarted(); }));

  // The next race's load waits for everyone again.
  race->onLevelStart();
  EXPECT_FALSE(race->allClientsLoaded());
  EXPECT_FALSE(race->allClientsStarted());
}

TEST_F(RaceOnLobby, AClientMarksTheHostsStartForTheLoaderAndConfirmsItAgainOnceTheRaceRuns) {
  OtherPlayer& host = other(L"Anna Server", true);
  joinAsClient(host);
  if (HasFatalFailure()) return;
  game->loading = true;
  game->loadStatusNow = LOAD_FINISHED;
  race->onLevelStart();
  EXPECT_FALSE(race->startReceived());

  StartDatenpaket start;
  host.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return race->startReceived(); }));
  // The packet only marks it: no level was started or loaded for it.
  EXPECT_TRUE(game->levelsStarted.empty());
  ASSERT_TRUE(tickUntil([&] { return heard(host, StartRecievedDatenpaket::kUserType) == 1; }));

  // The race runs; the host, not yet sure, repeats its signal: confirmed.
  game->loading = false;
  game->menuLevel = false;
  host.toAll(start);
  ASSERT_TRUE(tickUntil([&] { return heard(host, StartRecievedDatenpaket::kUserType) == 2; }));
  EXPECT_TRUE(race->startReceived());

}

}  // namespace
