// A race to its results through the program entry, started at once
// ("TOLVO_START_RACE") on a copy of the demo whose single race has one lap
// and closes one second after the first finisher. The cars' lap ends are
// reported to the race mode the way the track's lap counting reports them
// (a lap that ended stores its time first), so the test does not wait for
// the computer cars to drive their lap.
//
// The first run (a child process): the player finishes first with one
// completed lap, then the computer cars. The round results list the places
// with their times, "Weiter" leads to the mode results, and "Weiter" there
// back to the menus; the prize for the first place is in the profile's money,
// in view as the balance on the race mode's choice, and the lap is the
// track's record. The second run, in the same folder:
// the profile, its money and the record are there; in this race only the
// computer cars finish, the player ends without a completed lap, is listed
// as not finished, wins nothing, and the records stay as they were while
// the track counts a second run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/Profil.h"
#include "game/rules/ProfilManager.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "game/rules/SpeedwayStatistik.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "platform/win32/textcodec.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/DemoCopy.h"
#include "tests/support/GameScript.h"
#include "tests/support/ScriptedGame.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNoOpenGL = 77;
constexpr const char* kFirstRunFacts = "first_run.txt";
const std::wstring kName = L"Testfahrer";
constexpr double kLap = 42.5;
constexpr int kFirstPrize = 100;

bool menuStands(const wchar_t* name) {
  const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
  if (active == nullptr || active->getName() != name || !active->isActive()) return false;
  for (const Trov::GUIWindow* w : active->getWindows())
    if (w->getAnimationProgress() < 1.0) return false;
  return true;
}

std::wstring labelText(const wchar_t* id) {
  Trov::GUIWindow* window = Trov::GUISystem::getInstance()->findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label->getText();
  return L"(none)";
}

void click(const wchar_t* id) {
  if (Trov::GUIWindow* window = Trov::GUISystem::getInstance()->findWindow(id)) window->clickedLeftSignal(*window);
}

// The race's cars, the player's first.
std::vector<Trov::RennwagenData*> raceCars() {
  std::vector<Trov::BaseObjekt*> objects;
  Trov::TrovEngine::getInstance().getObjektManager()->findObjectsContaining(L"CAR_", objects);
  std::vector<Trov::RennwagenData*> out;
  for (Trov::BaseObjekt* object : objects) {
    auto* car = dynamic_cast<Trov::CarObjekt*>(object);
    Trov::RennwagenData* data = car != nullptr ? car->getRennwagenData() : nullptr;
    if (data == nullptr) continue;
    if (data->isPlayer) out.insert(out.begin(), data);
    else out.push_back(data);
  }
  return out;
}

// The end of a lap as the track counts it: a completed lap's time is
// stored before the mode hears of it.
void endLap(Trov::RennwagenData& car, bool completed) {
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return;
  if (completed) car.lapTimes.push_back(kLap);
  car.lap = car.maxLap = 1;
  int lap = 1;
  mode->onLapSignal(lap, car);
}

const SpeedwayStatistik* trackStatistics() {
  const Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  const SpeedwayScenePart* track = mode != nullptr ? mode->getSpeedway() : nullptr;
  return track != nullptr ? track->getStatistik() : nullptr;
}

int activeMoney() {
  const Profil* active = ProfilManager::getInstance()->getActiveProfil();
  return active != nullptr ? active->getMoney() : -1;
}

// One step per update tick; a step returns true to go on. The program ends
// after a minute.
class RaceScript : public testsupport::GameScript {
 public:
  explicit RaceScript(Trov::TrovEngine& engine) : GameScript(engine) {}
  // Waits until the race's cars are there and the countdown is over: the
  // race clock of every car has started (it stands still while the count
  // runs, however slowly the frames come).
  void waitForRace() {
    add([] {
      const std::vector<Trov::RennwagenData*> cars = raceCars();
      if (cars.size() < 2) return false;
      for (const Trov::RennwagenData* car : cars)
        if (car->raceTime <= 0.0) return false;
      return true;
    });
  }
};

struct Results {
  std::wstring round, mode;
  bool backToMenus = false;
};

// Adds the steps from the round results to the menus after the mode results.
void walkResults(RaceScript& script, Results& seen) {
  script.add([] { return menuStands(L"AUSWERTUNGSMENU_RUNDE"); });
  script.add([&seen] { return seen.round = labelText(L"AR_AuswertungLabel"), click(L"AR_OKButton"), true; });
  script.add([] { return menuStands(L"AUSWERTUNGSMENU_MODUS"); });
  script.add([&seen] { return seen.mode = labelText(L"AM_AuswertungLabel"), click(L"AM_OKButton"), true; });
  script.add([&seen] {
    const Trov::GUIMenu* active = Trov::GUIMenuManager::getInstance()->getActiveMenu();
    if (active == nullptr || active->getName() == L"AUSWERTUNGSMENU_MODUS" || !active->isActive()) return false;
    seen.backToMenus = true;
    return true;
  });
}

int firstRun() {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) return kNoOpenGL;
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  RaceScript script(engine);
  Results seen;
  int money = -1, records = -1, runs = -1;
  double record = 0.0;
  std::wstring recordDriver;

  script.waitForRace();
  script.add([&script] {
    std::vector<Trov::RennwagenData*> cars = raceCars();
    if (!cars.front()->isPlayer) return script.failed = "no player's car", true;
    for (std::size_t i = 0; i < cars.size(); ++i) endLap(*cars[i], i == 0);
    return true;
  });
  walkResults(script, seen);
  script.add([&] {
    money = activeMoney();
    if (const SpeedwayStatistik* statistics = trackStatistics()) {
      const std::vector<const StatistikEintrag*> list = statistics->getRecords();
      records = static_cast<int>(list.size());
      if (!list.empty()) {
        record = list.front()->getTime();
        recordDriver = list.front()->getDriverName();
      }
      runs = statistics->getRuns();
    }
    return true;
  });
  // From the main menu to the race mode's choice: the balance is in view
  // and holds the prize.
  std::wstring balance;
  script.add([] { return menuStands(L"HAUPTMENU") && (click(L"H_StartButton"), true); });
  script.add([&balance] {
    if (!menuStands(L"MODUSMENU")) return false;
    auto* button = dynamic_cast<Trov::GUIButton*>(Trov::GUISystem::getInstance()->findWindow(L"MA_Guthaben"));
    if (button == nullptr) return balance = L"(none)", true;
    if (button->getAnimationProgress() < 1.0 || button->getLabel() == nullptr) return false;
    balance = button->getLabel()->getText();
    if (!button->getOptions().visible || button->getDrawOptions().alpha < 0.99) balance += L" (hidden)";
    Trov::TrovEngine::getInstance().quit(0);
    return true;
  });

  if (!testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "first run")) return 1;
  std::ofstream out(kFirstRunFacts, std::ios::binary);
  out << win32::wideToUtf8(seen.round) << "\n--\n"
      << win32::wideToUtf8(seen.mode) << "\n--\n"
      << seen.backToMenus << ' ' << money << ' ' << records << ' ' << record << ' ' << runs << ' '
      << win32::wideToUtf8(recordDriver) << "\n--\n"
      << win32::wideToUtf8(balance);
  return out ? 0 : 1;
}

// The lines of a results text.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t end = text.find('\n', from);
    const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

TEST(GameRaceResults, TheRaceEndsInRoundAndModeResultsThePrizeAndTheLapRecordStayForTheNextStart) {
  testsupport::TempDir dir;
  testsupport::copyDemoData(dir.path(), 320, 240);
  if (HasFatalFailure()) return;
  // One lap, and the round closes a second after the first finisher.
  std::string modes = dir.read("data/rennmodi.rm");
  const std::string race = "RUNDEN_ANZAHL=\"2\" END_ROUND_AFTER=\"60\"";
  const std::size_t at = modes.find(race);
  ASSERT_NE(at, std::string::npos);
  modes.replace(at, race.size(), "RUNDEN_ANZAHL=\"1\" END_ROUND_AFTER=\"1\"");
  dir.write("data/rennmodi.rm", modes);
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  {
    ProfilManager profiles;
    profiles.load(ProfilManager::kFileName);
    Profil* profile = new Profil(kName);
    ASSERT_EQ(profiles.addProfil(profile), ProfilManager::Result::Done);
    ASSERT_EQ(profiles.setActiveProfil(profile), ProfilManager::Result::Done);
  }
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(firstRun());
  int status = 0;
  ASSERT_EQ(testsupport::awaitChildEnd(child, status, "the player"), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoOpenGL) {
    fs::current_path(before);
    GTEST_SKIP() << "no OpenGL context here";
  }
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::string round, mode, facts, balance;
  {
    std::ifstream in(kFirstRunFacts, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t first = text.find("\n--\n");
    const std::size_t second = text.find("\n--\n", first + 4);
    const std::size_t third = text.find("\n--\n", second + 4);
    ASSERT_NE(third, std::string::npos);
    round = text.substr(0, first);
    mode = text.substr(first + 4, second - first - 4);
    facts = text.substr(second + 4, third - second - 3);
    balance = text.substr(third + 4);
  }
  const std::string name = win32::wideToUtf8(kName);
  const std::vector<std::string> roundLines = linesOf(round);
  ASSERT_GE(roundLines.size(), 2u) << round;
  EXPECT_EQ(roundLines[0].rfind("1.", 0), 0u) << round;
  EXPECT_NE(roundLines[0].find(name), std::string::npos) << "the player finished first: " << round;
  EXPECT_NE(roundLines[0].find(':'), std::string::npos) << "with a time: " << round;
  EXPECT_EQ(roundLines[1].rfind("2.", 0), 0u) << round;
  const std::vector<std::string> modeLines = linesOf(mode);
  ASSERT_EQ(modeLines.size(), roundLines.size()) << mode;
  EXPECT_NE(modeLines[0].find(name), std::string::npos) << mode;
  EXPECT_EQ(facts, "1 " + std::to_string(kFirstPrize) + " 1 42.5 1 " + name + "\n")
      << "back to the menus, the prize, one record of the lap by the player, one run";
  EXPECT_EQ(balance, "Guthaben: " + std::to_string(kFirstPrize) + " \u20AC")
      << "the race mode's choice shows the balance with the prize";

  // The second start in the same folder: the player does not complete a lap.
  setenv("TOLVO_START_RACE", "1", 1);
  dinput8::useScriptedInput(true);
  dinput8::scriptedInput().reset();
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
  RaceScript script(engine);
  Results seen;
  int moneyAtStart = -1, recordsAtStart = -1, moneyAfter = -1, recordsAfter = -1, runsAfter = -1;
  double recordAfter = 0.0;
  std::wstring activeName;
  script.waitForRace();
  script.add([&] {
    if (const Profil* active = ProfilManager::getInstance()->getActiveProfil()) activeName = active->getName();
    moneyAtStart = activeMoney();
    if (const SpeedwayStatistik* statistics = trackStatistics())
      recordsAtStart = static_cast<int>(statistics->getRecords().size());
    std::vector<Trov::RennwagenData*> cars = raceCars();
    for (std::size_t i = 1; i < cars.size(); ++i) endLap(*cars[i], true);
    return true;
  });
  walkResults(script, seen);
  script.add([&] {
    moneyAfter = activeMoney();
    if (const SpeedwayStatistik* statistics = trackStatistics()) {
      const std::vector<const StatistikEintrag*> list = statistics->getRecords();
      recordsAfter = static_cast<int>(list.size());
      if (!list.empty()) recordAfter = list.front()->getTime();
      runsAfter = statistics->getRuns();
    }
    engine.quit(0);
    return true;
  });
  const bool ran = testsupport::runScriptedGame(script, "-SHOW_VIDEO 0", "second run");
  unsetenv("TOLVO_START_RACE");
  fs::current_path(before);
  ASSERT_FALSE(script.timedOut);
  ASSERT_TRUE(script.failed.empty()) << script.failed;
  EXPECT_TRUE(ran);
  EXPECT_EQ(activeName, kName);
  EXPECT_EQ(moneyAtStart, kFirstPrize);
  EXPECT_EQ(recordsAtStart, 1);
  EXPECT_TRUE(seen.backToMenus);
  const std::vector<std::string> lines = linesOf(win32::wideToUtf8(seen.round));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines.back().find(name), std::string::npos) << "the player is last: " << win32::wideToUtf8(seen.round);
  EXPECT_EQ(lines.back().find(':'), std::string::npos) << "without a time";
  EXPECT_EQ(moneyAfter, kFirstPrize) << "no prize for the last place";
  EXPECT_EQ(recordsAfter, 1) << "a race without a completed lap sets no record";
  EXPECT_DOUBLE_EQ(recordAfter, kLap);
  EXPECT_EQ(runsAfter, 2);
}

}  // namespace
