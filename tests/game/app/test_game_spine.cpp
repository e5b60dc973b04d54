// The game's spine without the whole game: the order of a tick, the start
// countdown, the level loader's states (alone, as LAN host and client), the
// level seed and which car object each participant drives under which name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanStartGate.h"
#include "game/app/race/CarAssignment.h"
#include "game/app/race/Countdown.h"
#include "game/app/tolvo/GameTick.h"
#include "game/net/GamePakets.h"

namespace {

// ------------------------------------------------------------------ the tick

class RecordingTick : public GameTickSteps {
 public:
  std::vector<std::string> calls;
  bool fetched = true;
  bool stillLoading = false;
  bool countdown = true;
  std::vector<bool> fetchedSeen;

  bool fetchPhysicsResults() override { return call("physics results"), fetched; }
  void takeClockSteps() override { call("clock"); }
  void advancePostEffectFades() override { call("fades"); }
  void pollInput() override { call("input"); }
  void updateGuiAndMenus() override { call("gui"); }
  void updateParticles() override { call("particles"); }
  void updatePostEffects() override { call("post effects"); }
  void advanceDayCycle() override { call("day cycle"); }
  void updateObjectEditor() override { call("editor"); }
  void updateMenuCamera() override { call("menu camera"); }
  void updateSelectMenus() override { call("select menus"); }
  void advanceTimers() override { call("timers"); }
  bool runLoader() override { return call("loader"), stillLoading; }
  bool countdownRunning() const override { return countdown; }
  void fadeInColour() override { call("colour"); }
  void applyTimeOfDay() override { call("time of day"); }
  void updateChatWindow() override { call("chat"); }
  void updateNetwork(bool f) override { call("network", f); }
  void updateSceneAndCamera(bool f) override { call("scene", f); }
  void updatePlayerCar(bool f) override { call("player car", f); }
  void updateLapsAndCars(bool f) override { call("laps and cars", f); }
  void updateShopScreens() override { call("shop"); }
  void updateBindingCapture() override { call("binding"); }
  void updateDayLights() override { call("day lights"); }
  void updateCameraLight() override { call("camera light"); }
  void startPhysicsStep(bool f) override { call("physics step", f); }

 private:
  void call(const char* name) { calls.emplace_back(name); }
  void call(const char* name, bool f) {
    calls.emplace_back(name);
    fetchedSeen.push_back(f);
  }
};

// Where a step stands in the tick (its first call), or -1 when it never ran.
int placeOf(const std::vector<std::string>& calls, const std::string& step) {
  const auto at = std::find(calls.begin(), calls.end(), step);
  return at == calls.end() ? -1 : static_cast<int>(at - calls.begin());
}

TEST(GameTick, EveryStepRunsOnceAndTheStepsOnThePhysicsAreToldOfTheFetchedResults) {
  RecordingTick tick;
  runGameTick(tick);
  // A tick with its results and a running count: every step but the colour
  // fade-in, each once.
  const std::set<std::string> distinct(tick.calls.begin(), tick.calls.end());
  EXPECT_EQ(distinct.size(), tick.calls.size()) << "a step ran twice";
  EXPECT_EQ(tick.calls.size(), 24u);
  EXPECT_EQ(distinct.count("colour"), 0u);
  EXPECT_EQ(tick.fetchedSeen, std::vector<bool>(5, true));
}

// The results of the physics step started in the last tick are collected
// first, so every step reads the world as it stands; the next step starts
// last, running on its own thread while the frame is drawn.
TEST(GameTick, ThePhysicsResultsComeFirstAndTheNextStepStartsLast) {
  for (const bool fetched : {true, false}) {
    RecordingTick tick;
    tick.fetched = fetched;
    runGameTick(tick);
    ASSERT_FALSE(tick.calls.empty());
    EXPECT_EQ(tick.calls.front(), "physics results") << fetched;
    EXPECT_EQ(tick.calls.back(), "physics step") << fetched;
  }
}

// What must have happened before a step can do its work: "A before B".
TEST(GameTick, EachStepFindsWhatItWorksOnDoneBeforeIt) {
  struct Rule {
    const char* before;
    const char* after;
    const char* why;
  };
  const Rule rules[] = {
      // The tick's times are taken before anything moves by them.
      {"clock", "fades", "the fades move by the tick's real time"},
      {"clock", "gui", "the menus move by the tick's real time"},
      {"clock", "day cycle", "the sun moves by the tick's game time"},
      {"clock", "timers", "the physics time grows by the tick's game time"},
      // The devices are read before anything acts on them.
      {"input", "gui", "the menus answer this tick's keys and pointer"},
      {"input", "player car", "the player's car drives by this tick's inputs"},
      {"input", "binding", "a key being bound is the one pressed now"},
      // The world time and the level decide whether this tick moves the world.
      {"timers", "scene", "objects take their physics poses when the physics time is due"},
      {"timers", "physics step", "the physics steps by the time gathered so far"},
      {"loader", "scene", "a level that finished loading is updated in the same tick"},
      {"loader", "player car", "the cars of a race that finished loading drive in the same tick"},
      {"loader", "physics step", "a level still loading holds the count before the physics steps"},
      // The sun: its cycle, then the race's fixed time of day, then what lights up by it.
      {"day cycle", "time of day", "a race's chosen time of day wins over the cycle"},
      {"time of day", "scene", "the deferred sunlight follows the sun of this tick"},
      {"time of day", "day lights", "the lamps go on and off by this tick's sun"},
      // The network before the cars it drives.
      {"network", "player car", "the player's car asks whether a LAN game is open after the lobby's packets"},
      {"network", "physics step", "the remote players' commands arrive before the cars are driven"},
      // The objects take their poses, then the car is read and its camera follows it.
      {"scene", "player car", "the player's car and its camera are read after the objects took their poses"},
      {"player car", "physics step", "the physics step drives the player's car by this tick's command"},
      {"laps and cars", "physics step", "laps and computer drivers take the finished step before the next is driven"},
      // The camera light sits at the camera where it follows the car to.
      {"scene", "camera light", "the camera light stands at the camera of this tick"},
      {"player car", "camera light", "the camera has followed the player's car"},
  };
  RecordingTick tick;
  runGameTick(tick);
  for (const Rule& rule : rules) {
    const int before = placeOf(tick.calls, rule.before), after = placeOf(tick.calls, rule.after);
    ASSERT_GE(before, 0) << rule.before;
    ASSERT_GE(after, 0) << rule.after;
    EXPECT_LT(before, after) << rule.before << " before " << rule.after << ": " << rule.why;
  }
}

TEST(GameTick, WithoutResultsParticlesWaitAndThePhysicsStepsAreTold) {
  RecordingTick tick;
  tick.fetched = false;
  runGameTick(tick);
  EXPECT_EQ(std::count(tick.calls.begin(), tick.calls.end(), "particles"), 0);
  EXPECT_EQ(tick.fetchedSeen, std::vector<bool>(5, false));
}

// A running count shows its own colour (it moves on with the physics
// steps); while loading or without a count the colour fades in.
TEST(GameTick, TheColourFadesInWhileLoadingOrWithoutCount) {
  struct Case {
    bool loading, counting, fades;
  };
  for (const Case& c : {Case{true, true, true}, Case{false, false, true}, Case{false, true, false}}) {
    RecordingTick tick;
    tick.stillLoading = c.loading;
    tick.countdown = c.counting;
    runGameTick(tick);
    const auto loader = std::find(tick.calls.begin(), tick.calls.end(), "loader");
    ASSERT_NE(loader, tick.calls.end());
    EXPECT_EQ(*(loader + 1) == "colour", c.fades) << c.loading << c.counting;
    EXPECT_EQ(std::count(tick.calls.begin(), tick.calls.end(), "colour"), c.fades ? 1 : 0);
  }
}

// -------------------------------------------------------------- the countdown

struct CountRun {
  std::vector<double> cueAt;  // the count before the step that played the cue
  int startCues = 0;
  double startedAfter = -1.0;
  std::vector<double> fractions;
};

CountRun countDown(bool menu, double step) {
  CountRun run;
  double count = 3.0;
  double time = 0.0;
  while (count > 0.0 && time < 10.0) {
    const CountdownStep s = advanceCountdown(count, 3.0, step, menu);
    if (s.countCue) run.cueAt.push_back(count);
    run.startCues += s.startCue ? 1 : 0;
    time += step;
    if (s.started) run.startedAfter = time;
    run.fractions.push_back(s.saturationFraction);
    count = s.countdown;
  }
  return run;
}

TEST(Countdown, ARaceSoundsAtTwoAndOneThenStartsAfterThreeSeconds) {
  const CountRun run = countDown(false, 1.0 / 60.0);
  ASSERT_EQ(run.cueAt.size(), 2u);
  EXPECT_NEAR(run.cueAt[0], 2.0, 1.0 / 60.0 + 1e-9);
  EXPECT_NEAR(run.cueAt[1], 1.0, 1.0 / 60.0 + 1e-9);
  EXPECT_EQ(run.startCues, 1);
  EXPECT_NEAR(run.startedAfter, 3.0, 1.0 / 60.0 + 1e-9);
  // Grey to full colour, growing all the way.
  EXPECT_TRUE(std::is_sorted(run.fractions.begin(), run.fractions.end()));
  EXPECT_DOUBLE_EQ(run.fractions.back(), 1.0);
}

TEST(Countdown, TheMenuLevelCountsSilentlyForOneSecond) {
  const CountRun run = countDown(true, 1.0 / 60.0);
  EXPECT_TRUE(run.cueAt.empty());
  EXPECT_EQ(run.startCues, 0);
  EXPECT_NEAR(run.startedAfter, 1.0, 1.0 / 60.0 + 1e-9);
  // Halfway through, the menu's fraction is linear, the race's a cube root.
  EXPECT_NEAR(advanceCountdown(1.5 + 0.001, 3.0, 0.001 / 3.0, true).saturationFraction, 0.5, 1e-6);
  EXPECT_NEAR(advanceCountdown(1.5 + 0.001, 3.0, 0.001, false).saturationFraction, 1.0 - std::cbrt(0.5), 1e-6);
}

TEST(Countdown, LongStepsNeverSoundAtZeroAndAZeroLengthIsFullColour) {
  // From 1.5 straight past the end: the pass of 1.0 sounds, then the start.
  const CountdownStep past = advanceCountdown(1.5, 3.0, 2.0, false);
  EXPECT_TRUE(past.countCue);
  EXPECT_TRUE(past.startCue);
  EXPECT_EQ(past.countdown, 0.0);
  // From 0.5 past the end: only the start.
  const CountdownStep last = advanceCountdown(0.5, 3.0, 2.0, false);
  EXPECT_FALSE(last.countCue);
  EXPECT_TRUE(last.startCue);
  EXPECT_DOUBLE_EQ(advanceCountdown(0.5, 0.0, 0.1, false).saturationFraction, 1.0);
}

// ------------------------------------------------------------ the loader

// The loader and the LAN side of its gate write what they do into one list,
// so a test sees the order of both.
class FakeLoader : public LevelLoadSteps {
 public:
  int status = LOAD_START;
  std::vector<int> statuses;
  std::vector<std::string> calls;
  bool levelLoads = true;
  int countdownHolds = 0;

  int loadStatus() const override { return status; }
  void setLoadStatus(int s) override {
    status = s;
    statuses.push_back(s);
  }
  void holdCountdown() override { ++countdownHolds; }
  void resetLevelState() override { calls.push_back("reset"); }
  bool loadLevel() override { return calls.push_back("load"), levelLoads; }
  void release() override {
    calls.push_back("release");
    status = LOAD_RUNNING;
  }
};

// The lobby, its car choices, the race and the game as the LAN start gate
// asks them, in one fake that records what the gate did.
class FakeLanSide : public LanStartPlayers, public LanStartChoices, public LanStartSignal, public LanStartGame {
 public:
  explicit FakeLanSide(std::vector<std::string>& calls) : m_calls(calls) {}

  bool open = true, host = false;
  bool clientsChose = false, paramsReceived = false, paramsUsable = true, choicesPresent = false;
  bool clientsLoaded = false, clientsStarted = false, started = false;
  std::uint32_t clock = 1000;

  bool isOpen() const override { return open; }
  bool isHost() const override { return host; }
  bool racePlayersSettled() override { return clientsChose; }
  void leave() override {
    m_calls.push_back("leave");
    open = false;
  }
  void sendStartParams(int, std::uint32_t, const std::wstring&, const std::wstring&) override {
    m_calls.push_back("start params");
  }
  bool startParamsReceived() const override { return paramsReceived; }
  const StartParamsDatenpaket& startParams() const override { return m_params; }
  void takeStartParams() override { m_calls.push_back("take params"); }
  void sendOwn(const std::wstring&) override { m_calls.push_back("car choice"); }
  bool complete() const override { return choicesPresent; }
  void sendLoadFinished() override { m_calls.push_back("loaded"); }
  bool allClientsLoaded() const override { return clientsLoaded; }
  bool allClientsStarted() const override { return clientsStarted; }
  void sendStart() override { m_calls.push_back("start"); }
  bool startReceived() const override { return started; }
  LanRaceStart raceToStart() const override { return LanRaceStart(); }
  bool takeHostsRace(const StartParamsDatenpaket&) override { return m_calls.push_back("host's race"), paramsUsable; }
  std::wstring ownCarChoice() const override { return std::wstring(); }
  void showNotice(const std::wstring&) override { m_calls.push_back("notice"); }

  // The gate that asks this side, on its clock.
  LanStartGate gate() {
    return LanStartGate(*this, *this, *this, *this, [this] { return clock; });
  }

 private:
  std::vector<std::string>& m_calls;
  StartParamsDatenpaket m_params;
};

TEST(LevelLoader, AloneOneCallLoadsAndReleasesTheLevel) {
  FakeLoader loader;
  OpenLoadGate alone;
  EXPECT_EQ(runLevelLoader(loader, alone), LoadOutcome::GoesOn);
  EXPECT_EQ(loader.statuses, (std::vector<int>{LOAD_LOADING, LOAD_FINISHED}));
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"reset", "load", "release"}));
  EXPECT_EQ(loader.status, LOAD_RUNNING);
  EXPECT_EQ(loader.countdownHolds, 1);
}

// A LAN game's gate whose network game was left passes a load straight
// through as a game alone does, sending nothing.
TEST(LevelLoader, TheLanGateOfALeftGameIsOpen) {
  for (const bool host : {false, true}) {
    FakeLoader loader;
    FakeLanSide side(loader.calls);
    side.open = false;
    side.host = host;
    LanStartGate gate = side.gate();
    EXPECT_EQ(runLevelLoader(loader, gate), LoadOutcome::GoesOn);
    EXPECT_EQ(loader.statuses, (std::vector<int>{LOAD_LOADING, LOAD_FINISHED})) << host;
    EXPECT_EQ(loader.calls, (std::vector<std::string>{"reset", "load", "release"})) << host;
  }
}

TEST(LevelLoader, ARaceThatFallsBackToTheMenuLevelStopsTheCall) {
  FakeLoader alone;
  alone.levelLoads = false;
  OpenLoadGate open;
  EXPECT_EQ(runLevelLoader(alone, open), LoadOutcome::GoesOn);
  EXPECT_EQ(alone.statuses, (std::vector<int>{LOAD_LOADING}));
  EXPECT_EQ(alone.calls.back(), "load");

  FakeLoader loader;
  FakeLanSide side(loader.calls);
  LanStartGate gate = side.gate();
  side.paramsReceived = side.choicesPresent = true;
  loader.levelLoads = false;
  EXPECT_EQ(runLevelLoader(loader, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(loader.statuses, (std::vector<int>{LOAD_INIT, LOAD_POST_INIT, LOAD_LOADING}));
  // Nothing told the host of a level that was not loaded.
  EXPECT_EQ(loader.calls.back(), "load");
}

TEST(LevelLoader, TheHostWaitsForCarChoicesLoadsAndRepeatsTheStartUntilConfirmed) {
  FakeLoader host;
  FakeLanSide side(host.calls);
  side.host = true;
  LanStartGate gate = side.gate();
  gate.restart();
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);  // a client is still choosing its car
  EXPECT_EQ(host.status, LOAD_START);
  EXPECT_TRUE(host.statuses.empty());

  side.clientsChose = true;
  // Start parameters and own choice out; the client's choice is missing.
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(host.statuses, (std::vector<int>{LOAD_INIT, LOAD_POST_INIT}));
  EXPECT_EQ(host.calls, (std::vector<std::string>{"reset", "reset", "start params", "car choice"}));

  side.choicesPresent = true;
  host.calls.clear();
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);  // loads, then waits for the client to finish loading
  EXPECT_EQ(host.status, LOAD_FINISHED);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"load"}));

  side.clientsLoaded = true;
  host.calls.clear();
  for (std::uint32_t t : {1050u, 1100u, 1101u, 1150u, 1202u}) {
    side.clock = t;
    EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);
  }
  // Sent when more than 100 ms passed since the last one (the first since
  // the load began at 1000): at 1101 and 1202.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "start"}));
  EXPECT_EQ(host.status, LOAD_FINISHED);

  side.clientsStarted = true;
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(host.status, LOAD_RUNNING);
  EXPECT_EQ(host.calls.back(), "release");
}

// The tick count wraps: the start signal still goes once 100 ms passed.
TEST(LevelLoader, TheHostsStartSignalSurvivesTheTickCountWrapping) {
  FakeLoader host;
  FakeLanSide side(host.calls);
  side.host = side.clientsChose = side.choicesPresent = side.clientsLoaded = true;
  side.clock = 0xFFFFFFC0u;
  LanStartGate gate = side.gate();
  gate.restart();
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "start"), 0);
  side.clock = 0x30u;  // 112 ms later
  EXPECT_EQ(runLevelLoader(host, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "start"), 1);
}

TEST(LevelLoader, AClientWaitsForTheHostsParametersAndItsStart) {
  FakeLoader client;
  FakeLanSide side(client.calls);
  LanStartGate gate = side.gate();
  EXPECT_EQ(runLevelLoader(client, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(client.status, LOAD_INIT);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"reset"}));

  side.paramsReceived = true;
  side.choicesPresent = true;
  EXPECT_EQ(runLevelLoader(client, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(client.status, LOAD_FINISHED);
  // The host hears of the loaded level before the loader waits for its start.
  EXPECT_EQ(client.calls,
            (std::vector<std::string>{"reset", "host's race", "take params", "car choice", "load", "loaded"}));

  EXPECT_EQ(runLevelLoader(client, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(client.status, LOAD_FINISHED);
  side.started = true;
  EXPECT_EQ(runLevelLoader(client, gate), LoadOutcome::GoesOn);
  EXPECT_EQ(client.status, LOAD_RUNNING);
  EXPECT_EQ(std::count(client.calls.begin(), client.calls.end(), "start"), 0);
}

// A client whose game does not know the host's race leaves the LAN game
// with a notice, sends no choice, and the gate ends the load: the loader
// stops where it is and starts nothing (its caller starts the menu level).
TEST(LevelLoader, AClientThatCannotRaceTheHostsRaceEndsTheLoad) {
  FakeLoader client;
  FakeLanSide side(client.calls);
  LanStartGate gate = side.gate();
  side.paramsReceived = true;
  side.paramsUsable = false;
  EXPECT_EQ(runLevelLoader(client, gate), LoadOutcome::Ended);
  EXPECT_EQ(client.calls, (std::vector<std::string>{"reset", "host's race", "leave", "notice"}));
  EXPECT_EQ(client.status, LOAD_INIT);
  EXPECT_EQ(client.statuses, (std::vector<int>{LOAD_INIT}));
}

TEST(LevelLoader, EveryLevelDrawsAFreshSeed) {
  std::set<std::uint32_t> seeds;
  for (int i = 0; i < 8; ++i) seeds.insert(drawLevelSeed());
  EXPECT_EQ(seeds.size(), 8u);
}

// A seed given as text is a plain decimal number within 32 bits; anything
// else is refused and leaves the seed as it was.
TEST(LevelLoader, ASeedGivenAsTextIsADecimalNumber) {
  struct Case {
    const char* text;
    bool taken;
    std::uint32_t seed;
  };
  for (const Case& c :
       {Case{"5", true, 5u}, Case{"0", true, 0u}, Case{"4294967295", true, 4294967295u}, Case{"4294967296", false, 77u},
        Case{"-1", false, 77u}, Case{"+3", false, 77u}, Case{" 3", false, 77u}, Case{"3x", false, 77u},
        Case{"", false, 77u}, Case{nullptr, false, 77u}}) {
    std::uint32_t seed = 77u;
    EXPECT_EQ(readLevelSeed(c.text, seed), c.taken) << (c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(seed, c.seed) << (c.text != nullptr ? c.text : "(null)");
  }
}

// --------------------------------------------------------- cars and names

struct Thing {
  std::wstring name;
};

class CarPool {
 public:
  explicit CarPool(std::vector<std::wstring> names) {
    for (const std::wstring& name : names) m_things.push_back(new Thing{name});
  }
  ~CarPool() {
    for (Thing* thing : m_things) delete thing;
  }
  CarAssignmentHooks<Thing> hooks() {
    CarAssignmentHooks<Thing> h;
    h.findObjects = [this](const std::wstring& prefix) {
      std::vector<Thing*> out;
      for (Thing* thing : m_things)
        if (thing->name.compare(0, prefix.size(), prefix) == 0) out.push_back(thing);
      return out;
    };
    h.cloneAs = [this](Thing&, const std::wstring& name) {
      m_things.push_back(new Thing{name});
      clones.push_back(name);
      return m_things.back();
    };
    return h;
  }
  std::vector<std::wstring> clones;

 private:
  std::vector<Thing*> m_things;
};

std::vector<std::wstring> namesOf(const std::vector<Thing*>& cars) {
  std::vector<std::wstring> names;
  for (const Thing* car : cars) names.push_back(car != nullptr ? car->name : L"-");
  return names;
}

TEST(CarAssignment, PlayersSharingACarDriveItsCopiesAndEveryCarGetsItsRaceName) {
  CarPool pool({L"AUTO_1", L"FLITZER"});
  const int demo = 1, flitzer = 2;
  const std::vector<CarRequest> requests = {
      {&demo, L"AUTO_1"}, {&flitzer, L"FLITZER"}, {&demo, L"AUTO_1"}, {nullptr, L""}, {&demo, L"AUTO_1"}};
  const auto cars = assignCars<Thing>(requests, pool.hooks(), [](const Thing& t) { return t.name; });
  EXPECT_EQ(pool.clones, (std::vector<std::wstring>{L"AUTO_1_1", L"AUTO_1_2"}));
  EXPECT_EQ(namesOf(cars), (std::vector<std::wstring>{L"AUTO_1", L"FLITZER", L"AUTO_1_1", L"-", L"AUTO_1_2"}));
  EXPECT_EQ(raceCarName(0), L"CAR_0");
  EXPECT_EQ(raceCarName(12), L"CAR_12");
}

TEST(CarAssignment, APartWithoutObjectsLeavesItsParticipantsWithoutCars) {
  CarPool pool({L"AUTO_1"});
  const int demo = 1, missing = 2;
  const std::vector<CarRequest> requests = {{&missing, L"GIBTSNICHT"}, {&demo, L"AUTO_1"}, {&missing, L"GIBTSNICHT"}};
  const auto cars = assignCars<Thing>(requests, pool.hooks(), [](const Thing& t) { return t.name; });
  EXPECT_TRUE(pool.clones.empty());
  EXPECT_EQ(namesOf(cars), (std::vector<std::wstring>{L"-", L"AUTO_1", L"-"}));
}

}  // namespace
