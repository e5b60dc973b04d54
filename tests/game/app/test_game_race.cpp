// A race through the program entry, started at once ("TOLVO_START_RACE"):
// the menu level loads in the constructor, the race in the first tick with
// the player's car and the computer cars of the active race mode on the
// demo track, named "CAR_0" onwards. The player holds the throttle (the
// arrow key bound to "GAS") from the start: during the countdown no car
// moves, afterwards the player's car drives ahead and every computer car
// drives too. A race whose mode is unknown falls back to the menu level.
// The race clock keeps to the world's time: a lap the computer driver drives
// takes the same race time at 8 and at 60 frames a second; and the computer
// drivers decide by the world's time: the whole single race ends the same at
// 60, 144, 10 and 5 frames a second. A round closes late enough for every
// computer driver to finish, the slowest car of the field on the longer
// lake track too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/WinMain.h"
#include "engine/input/DeviceStates.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/render/RenderManager.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/RaceAtOnce.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/ShaderCache.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testsupport::startRaceIn;

float across(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The first `from` in a file of the demo's copy replaced by `to`; a failure
// when the file has none.
void replaceInDemo(const testsupport::TempDir& dir, const std::string& file, const std::string& from,
                   const std::string& to) {
  std::string text = dir.read(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << file << " has no " << from;
  text.replace(at, from.size(), to);
  dir.write(file, text);
}

class Driver : public sigslot::has_slots<> {
 public:
  explicit Driver(Trov::TrovEngine& engine) : m_engine(engine) { engine.updateSignal.connect(this, &Driver::onUpdate); }

  bool timedOut = false;
  int cars = 0;
  std::wstring player;
  std::map<std::wstring, D3DXVECTOR3> start, duringCountdown, end;
  int shadowQuality = -1;

 private:
  std::map<std::wstring, D3DXVECTOR3> positions(std::wstring* playerName) const {
    std::vector<Trov::BaseObjekt*> objects;
    m_engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
    std::map<std::wstring, D3DXVECTOR3> out;
    for (Trov::BaseObjekt* object : objects) {
      auto* car = dynamic_cast<Trov::CarObjekt*>(object);
      if (car == nullptr || car->getVehicle() == nullptr || car->getRennwagenData() == nullptr) continue;
      out[car->getName()] = car->getPosition();
      if (playerName != nullptr && car->getRennwagenData()->isPlayer) *playerName = car->getName();
    }
    return out;
  }

  void onUpdate() {
    const DWORD now = GetTickCount();
    if (m_ticks++ == 0) m_first = now;
    if (now - m_first > m_limitMs) {
      timedOut = true;
      m_engine.quit(99);
      return;
    }
    switch (m_phase) {
      case 0:  // the race is there: hold the throttle from now on
        start = positions(&player);
        if (start.empty()) break;
        cars = static_cast<int>(start.size());
        shadowQuality = static_cast<int>(m_engine.getRenderManager()->getShadowQuality());
        dinput8::scriptedInput().keyDown(DIK_UP);
        m_raceSeen = now;
        m_phase = 1;
        break;
      case 1:  // halfway through the countdown
        if (now - m_raceSeen < 1500) break;
        duringCountdown = positions(nullptr);
        m_phase = 2;
        break;
      case 2: {  // driving: until every car has gone some way, or long enough
        end = positions(nullptr);
        bool allMoved = end.size() == start.size();
        for (const auto& [name, at] : start) allMoved = allMoved && end.count(name) && across(end[name], at) > 1.5f;
        if ((allMoved && now - m_raceSeen > 4500) || now - m_raceSeen > 45000) {
          dinput8::scriptedInput().keyUp(DIK_UP);
          m_engine.quit(0);
        }
        break;
      }
      default:
        break;
    }
  }

  Trov::TrovEngine& m_engine;
  int m_ticks = 0;
  int m_phase = 0;
  DWORD m_first = 0;
  const DWORD m_limitMs = testsupport::scriptLimitMs();  // only a hang reaches it (HangLimit.h)
  DWORD m_raceSeen = 0;
};

// In a child process (the engine starts once per process): the race mode
// named active does not exist, so the race cannot start: the menu level is
// loaded again instead and no car is built. Exit code 0 when so.
int raceWithoutMode(const fs::path& dir) {
  startRaceIn(dir);
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  testsupport::GameScript script(engine);
  auto lakeId = [&engine] {
    const Trov::BaseObjekt* lake = engine.getObjektManager()->find(L"SEE");
    return lake != nullptr ? lake->getId() : -1;
  };
  // Before the game's first tick: the menu level of the constructor.
  int lakeBefore = -1;
  script.add([&] { return lakeBefore = lakeId(), true; });
  script.wait(2);
  bool checked = false;
  script.add([&] {
    std::vector<Trov::BaseObjekt*> cars;
    engine.getObjektManager()->findObjectsContaining(L"CAR_", cars);
    const int lake = lakeId();
    const bool reloaded = lakeBefore >= 0 && lake >= 0 && lake != lakeBefore;
    checked = true;
    if (!reloaded || !cars.empty())
      return script.failed = "the menu level was not loaded again or cars were built", true;
    engine.quit(0);
    return true;
  });
  const bool ran = testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "race without a mode");
  if (!checked) return 1;
  if (!script.failed.empty()) return 2;
  return ran ? 0 : 3;
}

TEST(GameRace, ARaceWhoseModeIsUnknownFallsBackToTheMenuLevel) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  replaceInDemo(dir, "data/rennmodi.rm", "ACTIVE_MODUS=\"Einzelrennen\"", "ACTIVE_MODUS=\"Unbekannt\"");
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(raceWithoutMode(dir.path()));
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the racing player"), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the menu level was not loaded again or cars were built; 3: no clean exit";
}

TEST(GameRace, StartedAtOnceTheCountdownHoldsTheCarsThenThePlayerAndTheComputerCarsDrive) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();

  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  Driver driver(engine);
  const bool ran = testsupport::runScriptedGame(driver, "-SHOW_VIDEO 0", "race started at once");
  unsetenv("TOLVO_START_RACE");
  fs::current_path(before);

  ASSERT_FALSE(driver.timedOut);
  EXPECT_TRUE(ran);
  // The active mode's field: the player and the computer cars, all named.
  EXPECT_GE(driver.cars, 2);
  for (int n = 0; n < driver.cars; ++n) EXPECT_EQ(driver.start.count(L"CAR_" + std::to_wstring(n)), 1u) << n;
  ASSERT_FALSE(driver.player.empty());
  for (const auto& [name, at] : driver.start) {
    const std::string car(name.begin(), name.end());
    ASSERT_EQ(driver.duringCountdown.count(name), 1u) << car;
    ASSERT_EQ(driver.end.count(name), 1u) << car;
    EXPECT_LT(across(driver.duringCountdown[name], at), 0.3f) << car << " moved during the countdown";
    EXPECT_GT(across(driver.end[name], at), 1.5f) << car << " did not drive";
  }
  // The player's car drove ahead along the start straight (+x).
  EXPECT_GT(driver.end[driver.player].x - driver.start[driver.player].x, 1.5f);
  // The player's shadow setting (the demo's "SHADOW" 2) holds in the race,
  // over the quality the track's render configuration names.
  EXPECT_EQ(driver.shadowQuality, 2);
}

// ------------------------------------------------------------ the race at any frame rate

// What a child reports of the race it drove: true when it is done (the
// facts are written then).
using RaceWatch = std::function<bool(Trov::TrovEngine&, std::ostream& facts)>;

// In a process of its own: the race started at once, driven tick by tick on a
// hand-driven clock at a fixed frame rate, without drawing (as the program
// entry starts the engine, with blocking physics so that every tick takes
// the step before), for at most `worldSeconds` of the physics' time. The
// player's car stays where it stands, out of the computer cars' way: the race
// is the drivers' alone, wherever the grid put the cars. After each tick the
// watch looks at the race; exit 0 when it was done in time.
int raceAtFrameRate(const fs::path& dir, double framesPerSecond, double worldSeconds, const RaceWatch& watch,
                    const char* factsFile) {
  startRaceIn(dir);
  win32::ManualClock clock;
  if (const int failed = testsupport::startEngineByHand()) return failed;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  std::ofstream facts(factsFile);
  bool done = false;
  {
    Tolvo game;
    const double frame = 1.0 / framesPerSecond;
    // A frame gives the world at most 0.075 s.
    const int ticks = static_cast<int>(worldSeconds / std::min(frame, 0.075));
    for (int tick = 0; tick < ticks && !done; ++tick) {
      clock.advanceSeconds(frame);
      engine.getPerfTimer().update();
      engine.updateSignal.emit();
      std::vector<Trov::BaseObjekt*> objects;
      engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
      for (Trov::BaseObjekt* object : objects) {
        auto* car = dynamic_cast<Trov::CarObjekt*>(object);
        const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
        if (data == nullptr || !data->isPlayer) continue;
        NxActor* actor = car->getFirstPhysXActor();
        if (actor != nullptr && !actor->readActorFlag(NX_AF_DISABLE_COLLISION)) {
          actor->raiseBodyFlag(NX_BF_KINEMATIC);
          actor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
        }
      }
      done = watch(engine, facts);
    }
  }
  return done ? 0 : 4;
}

// The computer cars of the race, by name.
std::map<std::wstring, Trov::CarObjekt*> computerCars(Trov::TrovEngine& engine) {
  std::vector<Trov::BaseObjekt*> objects;
  engine.getObjektManager()->findObjectsContaining(L"CAR_", objects);
  std::map<std::wstring, Trov::CarObjekt*> cars;
  for (Trov::BaseObjekt* object : objects) {
    auto* car = dynamic_cast<Trov::CarObjekt*>(object);
    const Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
    if (data != nullptr && !data->isPlayer) cars[car->getName()] = car;
  }
  return cars;
}

// The second whole lap of the (only) computer car; the first still carries
// the start's sway.
bool secondLap(Trov::TrovEngine& engine, std::ostream& facts) {
  for (const auto& [name, car] : computerCars(engine)) {
    const Trov::RennwagenData* data = car->getRennwagenData();
    if (data->lapTimes.size() < 2) continue;
    facts << data->lapTimes[1];
    return true;
  }
  return false;
}

// The round's end: every computer car's name, place at the line (-1: did
// not finish) and race time, one a line, in the order of the names.
bool roundEnd(Trov::TrovEngine& engine, std::ostream& facts) {
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr || mode->getRoundState() != Rennmodus::STATE_ENDED) return false;
  for (const auto& [name, car] : computerCars(engine)) {
    const Trov::RennwagenData* data = car->getRennwagenData();
    facts << std::string(name.begin(), name.end()) << ' ' << (data->finished ? mode->getFinishPosition(car) : -1) << ' '
          << data->raceTime << '\n';
  }
  return true;
}

// Every computer driver over the line, or the round closed before: each
// computer car's name, car part, place at the line (-1: not finished when
// the round closed) and race time, one a line, in the order of the names.
bool lastFinisherOrRoundEnd(Trov::TrovEngine& engine, std::ostream& facts) {
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  const std::map<std::wstring, Trov::CarObjekt*> cars = computerCars(engine);
  if (mode == nullptr || cars.empty()) return false;
  bool allFinished = true;
  for (const auto& [name, car] : cars) allFinished = allFinished && car->getRennwagenData()->finished;
  if (!allFinished && mode->getRoundState() != Rennmodus::STATE_ENDED) return false;
  for (const auto& [name, car] : cars) {
    std::wstring part = L"-";
    for (const Participant* participant : mode->getAllParticipants())
      if (participant->car == car && participant->carPart != nullptr) part = participant->carPart->getName();
    const Trov::RennwagenData* data = car->getRennwagenData();
    facts << std::string(name.begin(), name.end()) << ' ' << std::string(part.begin(), part.end()) << ' '
          << (data->finished ? mode->getFinishPosition(car) : -1) << ' ' << data->raceTime << '\n';
  }
  return true;
}

// Runs this test program again with only the child test below, in a fresh
// process (this one may have run the engine already). Returns the wait
// status.
int driveInAChild(const fs::path& dir, const std::string& what, int framesPerSecond, const std::string& facts) {
  const std::string filter = "--gtest_filter=GameRaceChild.DrivesTheRaceAtTheFrameRateItIsGiven";
  char* argv[] = {const_cast<char*>("test_game_race"), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  setenv("TOLVO_RACE_DIR", dir.c_str(), 1);
  setenv("TOLVO_RACE_WATCH", what.c_str(), 1);
  setenv("TOLVO_RACE_FPS", std::to_string(framesPerSecond).c_str(), 1);
  setenv("TOLVO_RACE_FACTS", facts.c_str(), 1);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  for (const char* name : {"TOLVO_RACE_DIR", "TOLVO_RACE_WATCH", "TOLVO_RACE_FPS", "TOLVO_RACE_FACTS"}) unsetenv(name);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  testsupport::awaitChildEnd(pid, status, "the child run of " + filter);
  return status;
}

// In a process of its own: the program entry runs the race started at once
// on the real clock with slow frames (each tick waits `frameMs` more), so
// that a frame runs several physics steps; once the computer cars' race
// clock has run a second the game is quit. Returns the program's exit code,
// 5 when the race clock never ran.
int slowRaceQuit(const fs::path& dir, int frameMs) {
  startRaceIn(dir);
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  struct Slow : sigslot::has_slots<> {
    Trov::TrovEngine* engine = nullptr;
    int frameMs = 0;
    bool raced = false;
    void onUpdate() {
      Sleep(static_cast<DWORD>(frameMs));
      for (const auto& [name, car] : computerCars(*engine)) raced = raced || car->getRennwagenData()->raceTime > 1.0;
      if (raced) engine->quit(0);
    }
  } slow;
  slow.engine = &engine;
  slow.frameMs = frameMs;
  engine.updateSignal.connect(&slow, &Slow::onUpdate);
  // The program entry itself: the test is the program's own end, its exit
  // code passed on as the process's.
  std::string commandLine = "-SHOW_VIDEO 0";
  testsupport::useSharedShaderCache();
  const int exitCode = WinMain(nullptr, nullptr, commandLine.data(), 0);
  return slow.raced ? exitCode : 5;
}

TEST(GameRaceChild, DrivesTheRaceAtTheFrameRateItIsGiven) {
  const char* dir = std::getenv("TOLVO_RACE_DIR");
  const char* what = std::getenv("TOLVO_RACE_WATCH");
  const char* fps = std::getenv("TOLVO_RACE_FPS");
  const char* facts = std::getenv("TOLVO_RACE_FACTS");
  if (dir == nullptr || what == nullptr || fps == nullptr || facts == nullptr)
    GTEST_SKIP() << "runs only as the child of the frame rate tests of GameRace";
  if (std::string(what) == "quit") {
    // The process ends as the program's does: the engine goes at exit.
    const int code = slowRaceQuit(dir, static_cast<int>(1000.0 / std::atof(fps)));
    std::fflush(nullptr);
    std::exit(code);
  }
  // Two laps of the demo track take well under four minutes of the world's
  // time; the whole single race (the last finisher's time included) well
  // under five, and so do three laps of the lake in the slowest car.
  const bool lap = std::string(what) == "lap";
  const RaceWatch watch = lap ? secondLap : std::string(what) == "all" ? lastFinisherOrRoundEnd : roundEnd;
  const int result = raceAtFrameRate(dir, std::atof(fps), lap ? 240.0 : 300.0, watch, facts);
  // The process ends here, as the program's own run ends, without the
  // engine's teardown at exit (the hand-driven clock is gone by then).
  std::fflush(nullptr);
  _exit(result);
}

// The race clock goes by the world's time: at 8 frames a second a physics
// step covers less than a frame (it is capped), and a lap the computer
// driver drives takes the same race time as at 60 frames a second.
TEST(GameRace, ALapTakesTheSameRaceTimeAtEightAndAtSixtyFramesASecond) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  // One computer car, with one set of driving data, in the player's car (the
  // only one of its class).
  replaceInDemo(dir, "data/items/demo_auto.itm", "INDEX=\"1 0 2\"", "INDEX=\"1 1 1\"");
  // A driver without random swerves and throttle changes: the same line on
  // every lap, whenever its walk began and wherever the grid put it.
  const std::string streets = "data/scene/teststrecke_strassen.cfg";
  replaceInDemo(dir, streets, "MIN=\"-0.6\" MAX=\"0.6\"", "MIN=\"0\" MAX=\"0\"");
  replaceInDemo(dir, streets, "MIN=\"0.75\" MAX=\"1\"", "MIN=\"1\" MAX=\"1\"");
  // Nor does it hold back or push on for the player's car.
  const std::string keepUp =
      "<DIST_TO_PLAYER VORSPRUNG=\"50\" RUECKSPRUNG=\"-50\" VORSPRUNG_SPEED_MULTI=\"0.85\" "
      "RUECKSPRUNG_SPEED_MULTI=\"1.15\"/>";
  replaceInDemo(dir, streets, keepUp, "");
  // The single race's first mode entry: one driver of the first set.
  replaceInDemo(dir, "data/rennmodi.rm", "TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"5\"",
                "TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"1\"");
  replaceInDemo(dir, "data/rennmodi.rm", "<KI_DATA_PROP NR=\"1\" PROP=\"1\"/>", "");
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  std::map<int, double> laps;
  for (const int fps : {60, 8}) {
    const std::string facts = (dir.path() / ("lap_" + std::to_string(fps) + ".txt")).string();
    const int status = driveInAChild(dir.path(), "lap", fps, facts);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << fps << " fps: 2/3 the engine did not start, 4 no lap within the time";
    std::ifstream(facts) >> laps[fps];
  }
  std::printf("lap at 60 fps %.3f s, at 8 fps %.3f s\n", laps[60], laps[8]);
  EXPECT_GT(laps[60], 20.0) << "a whole lap";
  EXPECT_NEAR(laps[8], laps[60], 0.01 * laps[60]) << "8 fps: " << laps[8] << " s, 60 fps: " << laps[60] << " s";
}

// The computer drivers decide by the world's time, step by step: the demo's
// single race (five computer drivers, two laps, the same seed) driven at 60,
// 144 (frames shorter than a physics step), 10 and 5 frames a second ends in
// the same order, every driver finishing, each in the same race time within
// 1 %.
TEST(GameRace, TheComputerDriversFinishInTheSameOrderAndTimeWhateverTheFrameRate) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv(GameIds::kLevelSeedVariable, "5", 1);

  struct Result {
    int place = -1;
    double time = 0.0;
  };
  std::map<int, std::map<std::string, Result>> races;
  for (const int fps : {60, 144, 10, 5}) {
    const std::string facts = (dir.path() / ("race_" + std::to_string(fps) + ".txt")).string();
    const int status = driveInAChild(dir.path(), "round", fps, facts);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0) << fps << " fps: 2/3 the engine did not start, 4 the round did not end in time";
    std::ifstream in(facts);
    std::string name;
    Result result;
    while (in >> name >> result.place >> result.time) races[fps][name] = result;
  }
  unsetenv(GameIds::kLevelSeedVariable);
  std::printf("computer drivers: place, race time at 60 / 144 / 10 / 5 frames a second\n");
  for (const auto& [name, at60] : races[60]) {
    std::printf("  %s", name.c_str());
    for (const int fps : {60, 144, 10, 5}) std::printf("   %2d %8.3f s", races[fps][name].place, races[fps][name].time);
    std::printf("\n");
  }
  ASSERT_EQ(races[60].size(), 5u) << "the demo's single race has five computer drivers";
  for (const int fps : {144, 10, 5}) {
    ASSERT_EQ(races[fps].size(), races[60].size()) << fps << " fps";
    for (const auto& [name, at60] : races[60]) {
      const Result& here = races[fps][name];
      EXPECT_GE(here.place, 0) << name << " did not finish at " << fps << " fps";
      EXPECT_EQ(here.place, at60.place) << name << " at " << fps << " fps";
      EXPECT_NEAR(here.time, at60.time, 0.01 * at60.time) << name << " at " << fps << " fps";
    }
  }
}

// Every computer driver finishes the championship's round on the lake track
// before the round closes, the slowest car of the field too. The drivers
// run at their cars' top speeds, and the field of this seed spans the
// classes next to the player's "Flitzer": a "Blitz" is first over the line
// and the "Brummer"s come over three quarters of a minute after it (three
// laps of the lake); the round must not close on them. The championship's
// data as the demo has it, the lake (its second track) as its only round.
TEST(GameRace, EveryComputerDriverFinishesTheChampionshipRoundOnTheLakeTrackBeforeItCloses) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  replaceInDemo(dir, "data/rennmodi.rm", "ACTIVE_MODUS=\"Einzelrennen\"", "ACTIVE_MODUS=\"Meisterschaft\"");
  replaceInDemo(dir, "data/rennmodi.rm", "<SPEEDWAYS>\"|Teststrecke|\" \"|Seestrecke|\"</SPEEDWAYS>",
                "<SPEEDWAYS>\"|Seestrecke|\"</SPEEDWAYS>");
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv(GameIds::kLevelSeedVariable, "6", 1);
  const std::string facts = (dir.path() / "lake.txt").string();
  const int status = driveInAChild(dir.path(), "all", 60, facts);
  unsetenv(GameIds::kLevelSeedVariable);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << "2/3 the engine did not start, 4 neither every driver nor the round was done";

  std::ifstream in(facts);
  std::string name, part;
  int place = 0;
  double time = 0.0;
  std::map<std::string, int> parts;
  double first = 1e9, last = 0.0;
  int drivers = 0;
  while (in >> name >> part >> place >> time) {
    std::printf("  %s %-8s place %2d %8.3f s\n", name.c_str(), part.c_str(), place, time);
    ++drivers;
    ++parts[part];
    EXPECT_GE(place, 0) << name << " (" << part << ") had not finished when the round closed, " << time << " s";
    first = std::min(first, time);
    last = std::max(last, time);
  }
  ASSERT_EQ(drivers, 5) << "the championship has five computer drivers";
  // The field spans the slowest and the fastest class, so the last
  // finisher comes long after the first.
  EXPECT_GE(parts["Brummer"], 1);
  EXPECT_GE(parts["Blitz"], 1);
  EXPECT_GT(last - first, 60.0);
}

// A game quit in a race whose frames each run several physics steps (about
// eight frames a second) ends cleanly, the engine's teardown at exit
// included: no step of the world is left for the program's last moments.
TEST(GameRace, AGameQuitDuringASlowRaceEndsCleanly) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  const std::string facts = (dir.path() / "quit.txt").string();
  const int status = driveInAChild(dir.path(), "quit", 8, facts);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "5: the race clock never ran";
}

}  // namespace
