// measure_car_reach: how far honest cars get in a given time, for the margins
// of the LAN race's check of a remote car's states against its class's top
// speed.
//
//   measure_car_reach <data folder> <track> <frame seconds> <race seconds> <csv> [<seed>]
//
//   <data folder>    the demo's data root (the folder holding "config.cfg"
//                    and "data", e.g. data/ of the source tree); it is
//                    copied into a temporary folder and the game runs on the
//                    copy, so nothing is written into it.
//   <track>          Teststrecke or Seestrecke.
//   <frame seconds>  the real time of one frame: 0.016667 (or "1/60") for
//                    the game's normal frame, 0.25 for a game at four frames
//                    a second (a frame hands the world at most 0.075 s of
//                    game time, in whole physics steps; TolvoTick.cpp).
//   <race seconds>   world seconds from the race's start (the end of the
//                    countdown) to record.
//   <csv>            the raw samples: world_time, real_time, car, class,
//                    x, y, z, vx, vy, vz, reset (one line per car and
//                    frame; times in seconds, the vehicle body's position
//                    and velocity as the LAN sends them, reset 1 on the
//                    first sample after the car was put back on the road).
//   <seed>           the level's random seed (TOLVO_LEVEL_SEED), 1 unless
//                    given: it draws the computer drivers' cars and walks.
//
// The game itself runs headless (SDL_VIDEODRIVER=offscreen
// SDL_AUDIODRIVER=dummy), started at once ("TOLVO_START_RACE") and ticked by
// hand on a manual clock without drawing (tests/support/RaceAtOnce.h). The
// copy's race modes are set for a long race of the full field on the one
// track: the championship with that track alone, seven computer drivers
// (with the player eight cars, every start place taken), 99 laps so that no
// car finishes. The computer drivers' cars are drawn from the classes the
// player's car races against (the demo car "Flitzer", part "DemoAuto":
// classes 0 to 2, so "Brummer", "DemoAuto" and "Blitz"). The player's car
// is driven by a simple script through the keyboard: throttle always, boost
// while it holds any, steering towards the road 6 units ahead, the reset key
// when it stood still for three seconds.
//
// A car counts as put back on the road (by its computer driver, a blocking
// volume or the reset key) when its position between two frames lies more
// than 1 unit from where its velocity would have taken it: a reset puts it
// 2 units above the road and starts it at 10 units a second.
//
// Printed per class and for all cars, each car measured against its own top
// speed v = 2 pi r MAX_RPM / 60 / (top gear ratio x differential ratio),
// as its vehicle gives it (NxVehicle::topSpeed):
//   - per window W (0.1 .. 10 s): the largest horizontal (x, z) distance
//     between two samples at most W apart, over v W ("times its top
//     speed"); for every window, for windows without a reset and for
//     windows without a reset in them or in the 3 s before;
//   - per k (1.0 .. 1.3): the largest excess distance - k v dt over pairs
//     at most 10 s apart, with its dt and the height the car lost in it;
//   - the fastest rise and fall over 0.1 s and 1 s, the largest step
//     between two consecutive samples, the highest horizontal speed.
// Exit code 0; 1 on bad arguments, 2/3 when the engine does not start, 4
// when the race never started, 5 when the copy cannot be made.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/NxVehicle.h"
#include "engine/physics/NxVehicleDesc.h"
#include "engine/spline/Spline.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/base/GameIds.h"
#include "game/app/lan/NetRace.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/SelectableScenePart.h"
#include "platform/dinput8/scripted.h"
#include "platform/win32/clock.h"
#include "tests/support/RaceAtOnce.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<double, 7> kWindows = {0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0};
constexpr std::array<double, 4> kFactors = {1.0, 1.1, 1.2, 1.3};
constexpr double kLongestWindow = 10.0;
// Times are sums of physics steps; a window holds a pair this much longer.
constexpr double kTimeSlack = 1e-4;
// A reset's mark: the position this far from where the velocity led.
constexpr double kResetJump = 1.0;
// A window is clean when no reset came this long before it.
constexpr double kAfterReset = 3.0;

// ------------------------------------------------------------ the copy

bool readText(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool replaceIn(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    std::fprintf(stderr, "the copy has no %s\n", from.c_str());
    return false;
  }
  text.replace(at, from.size(), to);
  return true;
}

// The data copied into dir, with a small window and the long race of the
// full field on the one track.
bool copyData(const fs::path& from, const fs::path& dir, const std::string& track) {
  std::error_code ec;
  fs::copy(from, dir, fs::copy_options::recursive, ec);
  if (ec) {
    std::fprintf(stderr, "cannot copy %s: %s\n", from.c_str(), ec.message().c_str());
    return false;
  }
  fs::create_directories(dir / "logs", ec);
  std::string config, modes;
  if (!readText(dir / "config.cfg", config) || !readText(dir / "data" / "rennmodi.rm", modes)) {
    std::fprintf(stderr, "no config.cfg or data/rennmodi.rm in %s\n", from.c_str());
    return false;
  }
  const bool edited = replaceIn(config, "SIZE_X=\"1024\" SIZE_Y=\"768\"", "SIZE_X=\"320\" SIZE_Y=\"240\"") &&
                      replaceIn(config, "RES_X=\"1024\" RES_Y=\"768\"", "RES_X=\"320\" RES_Y=\"240\"") &&
                      replaceIn(modes, "ACTIVE_MODUS=\"Einzelrennen\"", "ACTIVE_MODUS=\"Meisterschaft\"") &&
                      replaceIn(modes, "TYPE=\"MEISTERSCHAFT\" ANZAHL_WAGEN=\"5\" RUNDEN_ANZAHL=\"3\"",
                                "TYPE=\"MEISTERSCHAFT\" ANZAHL_WAGEN=\"7\" RUNDEN_ANZAHL=\"99\"") &&
                      replaceIn(modes, "<SPEEDWAYS>\"|Teststrecke|\" \"|Seestrecke|\"</SPEEDWAYS>",
                                "<SPEEDWAYS>\"|" + track + "|\"</SPEEDWAYS>");
  if (!edited) return false;
  std::ofstream(dir / "config.cfg", std::ios::binary | std::ios::trunc) << config;
  std::ofstream(dir / "data" / "rennmodi.rm", std::ios::binary | std::ios::trunc) << modes;
  return true;
}

// ------------------------------------------------------------ the cars

struct Sample {
  double time = 0.0;  // world seconds since the race's start
  double real = 0.0;  // real seconds since the tool's first frame
  double x = 0.0, y = 0.0, z = 0.0;
  double vx = 0.0, vy = 0.0, vz = 0.0;
  bool reset = false;
};

struct Car {
  Trov::CarObjekt* object = nullptr;
  std::string name;
  std::string kind;  // the car part, the class's name
  bool player = false;
  double topSpeed = 0.0;
  std::vector<Sample> samples;
  int resets = 0;
  int padPasses = 0;
  bool onPad = false;
};

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The race's cars once the level stands: every car with a vehicle and race
// data, its class from the race mode's participants.
std::vector<Car> findCars() {
  std::vector<Car> cars;
  Rennmodus* mode = RennmodusManager::getInstance()->getActiveModus();
  if (mode == nullptr) return cars;
  for (const Participant* participant : mode->getAllParticipants()) {
    Trov::CarObjekt* object = participant->car;
    if (object == nullptr || object->getVehicle() == nullptr || object->getRennwagenData() == nullptr) continue;
    Car car;
    car.object = object;
    car.name = narrow(object->getName());
    car.kind = participant->carPart != nullptr ? narrow(participant->carPart->getName()) : "-";
    car.player = object->getRennwagenData()->isPlayer;
    car.topSpeed = object->getVehicle()->topSpeed();
    cars.push_back(car);
  }
  std::sort(cars.begin(), cars.end(), [](const Car& a, const Car& b) { return a.name < b.name; });
  return cars;
}

// The boost pads of the track ("TURBO" in their names) as boxes on the
// ground.
std::vector<Trov::BoundingBox> findPads(Trov::TrovEngine& engine) {
  std::vector<Trov::BaseObjekt*> objects;
  engine.getObjektManager()->findObjectsContaining(L"TURBO", objects);
  std::vector<Trov::BoundingBox> pads;
  for (Trov::BaseObjekt* object : objects) pads.push_back(object->getBoundingBox());
  return pads;
}

// The player's keys for the next frame: throttle, boost while there is
// some, steering towards the road ahead, the reset key after standing.
class PlayerScript {
 public:
  void drive(Car& car, double worldTime) {
    dinput8::ScriptedInput& keys = dinput8::scriptedInput();
    keys.keyDown(DIK_UP);
    Trov::NxVehicle* vehicle = car.object->getVehicle();
    const Trov::RennwagenData* record = car.object->getRennwagenData();
    if (vehicle == nullptr || record == nullptr || record->spline == nullptr) return;
    keys.setKey(DIK_LSHIFT, car.object->getBoost() > 0.0f);
    const Trov::Spline& road = *record->spline;
    const float length = road.getLength();
    float ahead = 0.0f, side = 0.0f;
    if (length > 0.0f) {
      const D3DXVECTOR3 target =
          road.getPositionAtParam(road.getParamAtDistance(std::fmod(record->progress + 6.0f, length)));
      const NxMat34 pose = vehicle->getGlobalPose();
      NxVec3 across = pose.M.getColumn(2);
      across.y = 0.0f;
      across.normalize();
      NxVec3 to(target.x - pose.t.x, 0.0f, target.z - pose.t.z);
      to.normalize();
      side = to.dot(across);
      NxVec3 forward = pose.M.getColumn(0);
      forward.y = 0.0f;
      forward.normalize();
      ahead = to.dot(forward);
    }
    // Turning round when the road lies behind.
    if (ahead < 0.0f && std::fabs(side) < 0.3f) side = 1.0f;
    keys.setKey(DIK_LEFT, side > 0.05f);
    keys.setKey(DIK_RIGHT, side < -0.05f);

    // The reset key, one frame down, when the car stood three seconds.
    keys.keyUp(DIK_R);
    const NxVec3 velocity = vehicle->getActor()->getLinearVelocity();
    if (std::hypot(velocity.x, velocity.z) > 0.5 || worldTime <= 0.0) m_moving = worldTime;
    if (worldTime - m_moving > 3.0) {
      keys.keyDown(DIK_R);
      m_moving = worldTime;
    }
  }

 private:
  double m_moving = 0.0;
};

// ------------------------------------------------------------ the figures

struct Extreme {
  double value = -std::numeric_limits<double>::infinity();
  std::string car;
  double time = 0.0, dt = 0.0, drop = 0.0;

  void take(double v, const Car& c, const Sample& from, double seconds, double heightLost) {
    if (v <= value) return;
    value = v;
    car = c.name;
    time = from.time;
    dt = seconds;
    drop = heightLost;
  }
};

// Windows: all, without a reset, without a reset in it or the 3 s before.
constexpr int kKinds = 3;
const char* const kKindNames[kKinds] = {"alle", "ohne Reset", "sauber"};

struct Figures {
  std::array<std::array<Extreme, kKinds>, kWindows.size()> ratio;
  std::array<std::array<Extreme, kKinds>, kFactors.size()> excess;
  // rise and fall over 0.1 s and 1 s, in units a second
  std::array<std::array<Extreme, kKinds>, 2> rise, fall;
  std::array<Extreme, kKinds> jump, speed;
  std::vector<std::string> cars;
  double topSpeed = 0.0;
};

void measure(const Car& car, Figures& into) {
  const std::vector<Sample>& s = car.samples;
  const double v = car.topSpeed;
  if (s.empty() || v <= 0.0) return;
  std::vector<int> resetsBefore(s.size() + 1, 0);  // resets among samples 0 .. i-1
  std::vector<double> lastReset(s.size(), -1e9);   // at or before i
  for (std::size_t i = 0; i < s.size(); ++i) {
    resetsBefore[i + 1] = resetsBefore[i] + (s[i].reset ? 1 : 0);
    lastReset[i] = s[i].reset ? s[i].time : (i > 0 ? lastReset[i - 1] : -1e9);
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool resetHere = s[i].reset;
    const bool cleanHere = s[i].time - lastReset[i] >= kAfterReset;
    const double speed = std::hypot(s[i].vx, s[i].vz) / v;
    into.speed[0].take(speed, car, s[i], 0.0, 0.0);
    if (!resetHere) into.speed[1].take(speed, car, s[i], 0.0, 0.0);
    if (cleanHere) into.speed[2].take(speed, car, s[i], 0.0, 0.0);
    for (std::size_t j = i + 1; j < s.size(); ++j) {
      const double dt = s[j].time - s[i].time;
      if (dt > kLongestWindow + kTimeSlack) break;
      const double distance = std::hypot(s[j].x - s[i].x, s[j].z - s[i].z);
      const double drop = s[i].y - s[j].y;
      const bool withReset = resetsBefore[j + 1] - resetsBefore[i + 1] > 0;
      const bool kinds[kKinds] = {true, !withReset, !withReset && cleanHere};
      for (int kind = 0; kind < kKinds; ++kind) {
        if (!kinds[kind]) continue;
        for (std::size_t w = 0; w < kWindows.size(); ++w)
          if (dt <= kWindows[w] + kTimeSlack)
            into.ratio[w][kind].take(distance / (v * kWindows[w]), car, s[i], dt, drop);
        for (std::size_t k = 0; k < kFactors.size(); ++k)
          into.excess[k][kind].take(distance - kFactors[k] * v * dt, car, s[i], dt, drop);
        for (std::size_t w = 0; w < 2; ++w) {
          const double window = w == 0 ? 0.1 : 1.0;
          if (dt > window + kTimeSlack) continue;
          into.rise[w][kind].take(-drop / window, car, s[i], dt, drop);
          into.fall[w][kind].take(drop / window, car, s[i], dt, drop);
        }
        if (j == i + 1) into.jump[kind].take(distance, car, s[i], dt, drop);
      }
    }
  }
}

void printFigures(const std::string& title, const Figures& f) {
  std::printf("\n== %s", title.c_str());
  if (f.topSpeed > 0.0) std::printf(", v = %.3f m/s", f.topSpeed);
  std::printf(" (%zu Wagen:", f.cars.size());
  for (const std::string& name : f.cars) std::printf(" %s", name.c_str());
  std::printf(")\n");
  std::printf("  Strecke in W / (v W)      %-26s %-26s %-26s\n", kKindNames[0], kKindNames[1], kKindNames[2]);
  for (std::size_t w = 0; w < kWindows.size(); ++w) {
    std::printf("    W = %5.2f s          ", kWindows[w]);
    for (int kind = 0; kind < kKinds; ++kind) {
      const Extreme& e = f.ratio[w][kind];
      std::printf("  %6.3f (%-6s t %6.1f)   ", e.value, e.car.c_str(), e.time);
    }
    std::printf("\n");
  }
  std::printf("  max(Strecke - k v dt), dt <= 10 s: Meter [dt, Hoehenverlust]\n");
  for (std::size_t k = 0; k < kFactors.size(); ++k) {
    std::printf("    k = %.1f               ", kFactors[k]);
    for (int kind = 0; kind < kKinds; ++kind) {
      const Extreme& e = f.excess[k][kind];
      std::printf("  %6.2f [%5.2f s %+6.2f m %-6s]", e.value, e.dt, e.drop, e.car.c_str());
    }
    std::printf("\n");
  }
  for (std::size_t w = 0; w < 2; ++w) {
    std::printf("  steigen/fallen in %.1f s, m/s", w == 0 ? 0.1 : 1.0);
    for (int kind = 0; kind < kKinds; ++kind)
      std::printf("  %s %6.2f / %6.2f", kKindNames[kind], f.rise[w][kind].value, f.fall[w][kind].value);
    std::printf("\n");
  }
  std::printf("  groesster Schritt zwischen zwei Zustaenden, m [dt]");
  for (int kind = 0; kind < kKinds; ++kind)
    std::printf("  %s %6.3f [%.3f s]", kKindNames[kind], f.jump[kind].value, f.jump[kind].dt);
  std::printf("\n  hoechste waagrechte Geschwindigkeit / v        ");
  for (int kind = 0; kind < kKinds; ++kind) std::printf("  %s %6.3f", kKindNames[kind], f.speed[kind].value);
  std::printf("\n");
}

double parseSeconds(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  const double over = std::atof(text.c_str() + slash + 1);
  return over > 0.0 ? std::atof(text.substr(0, slash).c_str()) / over : 0.0;
}

// ------------------------------------------------------------ the race

int run(const fs::path& dir, const std::string& track, double frame, double raceSeconds, const std::string& csvFile) {
  testsupport::startRaceIn(dir);
  win32::ManualClock clock;
  if (const int failed = testsupport::startEngineByHand()) return failed;
  Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();

  std::vector<Car> cars;
  std::vector<Trov::BoundingBox> pads;
  PlayerScript script;
  double worldTime = 0.0, real = 0.0;
  long ticks = 0;
  const double worldPerFrame = std::min(frame, 0.075);
  const long tickLimit = static_cast<long>((raceSeconds + 120.0) / worldPerFrame) + 2000;
  {
    Tolvo game;
    for (; ticks < tickLimit && worldTime < raceSeconds; ++ticks) {
      for (Car& car : cars)
        if (car.player) script.drive(car, worldTime);
      clock.advanceSeconds(frame);
      real += frame;
      engine.getPerfTimer().update();
      engine.updateSignal.emit();
      if (cars.empty()) {
        cars = findCars();
        pads = findPads(engine);
      }
      if (cars.empty()) continue;
      // The race clock: every car's race time, counted from the end of the
      // countdown by the world's steps (no car finishes).
      double raceTime = 0.0;
      for (const Car& car : cars) raceTime = std::max(raceTime, car.object->getRennwagenData()->raceTime);
      if (raceTime <= 0.0) continue;
      worldTime = raceTime;
      for (Car& car : cars) {
        PhysXState state;
        if (!lan::physicsStateOf(*car.object, state)) continue;
        Sample sample;
        sample.time = worldTime;
        sample.real = real;
        sample.x = state.position[0];
        sample.y = state.position[1];
        sample.z = state.position[2];
        sample.vx = state.linearVelocity[0];
        sample.vy = state.linearVelocity[1];
        sample.vz = state.linearVelocity[2];
        if (!car.samples.empty()) {
          const Sample& last = car.samples.back();
          const double dt = sample.time - last.time;
          const double ex = sample.x - (last.x + last.vx * dt), ey = sample.y - (last.y + last.vy * dt),
                       ez = sample.z - (last.z + last.vz * dt);
          sample.reset = std::sqrt(ex * ex + ey * ey + ez * ez) > kResetJump;
          if (sample.reset) ++car.resets;
        }
        bool onPad = false;
        for (const Trov::BoundingBox& pad : pads)
          onPad = onPad || (sample.x >= pad.min.x && sample.x <= pad.max.x && sample.z >= pad.min.z &&
                            sample.z <= pad.max.z && sample.y <= pad.max.y + 1.0);
        if (onPad && !car.onPad) ++car.padPasses;
        car.onPad = onPad;
        car.samples.push_back(sample);
      }
    }

    std::printf(
        "Strecke %s, Bild %.4f s (Welt je Bild hoechstens %.4f s), %ld Bilder, %.1f s Weltzeit, %.1f s echte Zeit\n",
        track.c_str(), frame, worldPerFrame, ticks, worldTime, real);
    std::printf("%zu Wagen, %zu Turboplatten\n", cars.size(), pads.size());
    for (const Car& car : cars) {
      const Trov::RennwagenData* record = car.object->getRennwagenData();
      std::printf("  %-6s %-9s %s v %.3f m/s  %zu Zustaende  %d Resets  %d Runden  %d Turboplatten  Boost %.2f\n",
                  car.name.c_str(), car.kind.c_str(), car.player ? "Spieler " : "Computer", car.topSpeed,
                  car.samples.size(), car.resets, std::max(record->maxLap, 0), car.padPasses, car.object->getBoost());
    }
  }
  if (cars.empty() || worldTime <= 0.0) return 4;

  std::ofstream csv(csvFile, std::ios::trunc);
  csv << "world_time,real_time,car,class,x,y,z,vx,vy,vz,reset\n";
  char line[256];
  for (const Car& car : cars)
    for (const Sample& s : car.samples) {
      std::snprintf(line, sizeof line, "%.5f,%.4f,%s,%s,%.4f,%.4f,%.4f,%.4f,%.4f,%.4f,%d\n", s.time, s.real,
                    car.name.c_str(), car.kind.c_str(), s.x, s.y, s.z, s.vx, s.vy, s.vz, s.reset ? 1 : 0);
      csv << line;
    }

  std::map<std::string, Figures> byClass;
  Figures all;
  for (const Car& car : cars) {
    Figures& mine = byClass[car.kind];
    mine.topSpeed = car.topSpeed;
    mine.cars.push_back(car.name);
    all.cars.push_back(car.name);
    measure(car, mine);
    measure(car, all);
  }
  for (const auto& [kind, figures] : byClass) printFigures("Klasse " + kind, figures);
  printFigures("alle Klassen (jeder Wagen an seinem v)", all);
  std::fflush(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr,
                 "usage: measure_car_reach <data folder> <track> <frame seconds> <race seconds> <csv> [<seed>]\n");
    return 1;
  }
  const fs::path data = fs::absolute(argv[1]);
  const std::string track = argv[2];
  const double frame = parseSeconds(argv[3]);
  const double raceSeconds = std::atof(argv[4]);
  const std::string csv = fs::absolute(argv[5]).string();
  const std::string seed = argc == 7 ? argv[6] : "1";
  if ((track != "Teststrecke" && track != "Seestrecke") || !(frame > 0.0) || !(raceSeconds > 0.0)) {
    std::fprintf(stderr, "track Teststrecke or Seestrecke, frame and race seconds above 0\n");
    return 1;
  }
  const fs::path dir = fs::temp_directory_path() / ("measure_car_reach_" + std::to_string(std::random_device{}()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (!copyData(data, dir, track)) return 5;
  setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
  setenv(GameIds::kLevelSeedVariable, seed.c_str(), 1);
  const int result = run(dir, track, frame, raceSeconds, csv);
  std::fflush(nullptr);
  fs::current_path(dir.parent_path(), ec);
  fs::remove_all(dir, ec);
  // The process ends without the engine's teardown at exit (the hand-driven
  // clock is gone by then), as the race tests' children do.
  std::_Exit(result);
}
