// The game itself, as the program entry starts it, on a copy of the demo
// data in a folder of its own (the archive is not needed: the files are read
// from the disk) at the demo's 1024 x 768 on the OpenGL back end (the
// software driver where there is no other):
//
// BM_MenuLevelLoad: the menu level loaded from the scene list as a level
//   start does it (startLevel(kMenuLevel) and one step of the loader): every
//   resource of the level before released, the scene composed of the
//   "COMMON" and the menu world's parts, loaded, its objects given their
//   physics, lights and sounds. Goal: under 3 s.
// BM_MenuFrame: a tick and a frame of the menu level behind the menus, as
//   the player looks at it: after the world's colour has come in (the level
//   starts grey and its short count brings the colour, about a second, in
//   which the saturation pass is drawn too).
// BM_RaceLevelLoad: the race level loaded as the track choice's OK starts
//   it (startLevel(kRaceLevel) and the loader's steps until it is done: the level
//   before released, the race's scene, its cars and their physics), and the
//   race's first frame drawn. Goal: under 3 s.
// BM_RaceTick: one game tick of a race of 8 cars (the player's and seven
//   computer cars of the single race, driving after the countdown) without
//   drawing, at the pace of 60 ticks a second: the time between the ticks
//   is not counted. Goal: under 100 microseconds. Measured twice:
//   /busy_wait waits for the next turn busily, so the core and its caches
//   stay with the game (the tick's own work); /after_sleep sleeps, as a game
//   ahead of its pace does (on a virtual machine the host gives the idle
//   core, its caches and address translations to other work meanwhile).
//   BENCH_TICKS=<n> runs n ticks instead of 300; the measured ticks run
//   through Game::raceTick, so that a profile counts them alone, without the
//   level load and the countdown (valgrind --tool=callgrind
//   --toggle-collect='*Game::raceTick*').
// BM_RaceFrame: one tick and one frame of that race (the grandstand's view
//   of the grid and the start straight), waiting for the driver after the
//   frame. Goal: 17 frames a second. Counter tick_us: the tick's share.
//   Measured in four looks, set through the game's settings as the options
//   screen sets them: /default (the settings of the demo's "config.cfg"),
//   /forward (deferred lighting off), /lowest (shadows 0, water 0, the
//   fewest post effects: 4) and /hdr (the default with HDR on). The game
//   starts with HDR on; the other looks switch it off.
// BM_MenuFrame and BM_RaceFrame also count cpu_ms: the processor time of
//   the whole process (the driver's threads too) per frame, which a busy
//   machine changes less than the wall time.
// BENCH_SHOT=<file.png> writes each frame drawn there as well (see writeShot).
// BM_RaceFramePasses/<look>, BM_MenuFramePasses: where the frame goes. The
//   driver is waited for where each render stage and pass begins and ends
//   (d3d9::setEventTiming), so every counter holds the milliseconds a frame
//   spends in that stage; "frame" is the whole frame timed that way (a
//   little above the untimed frame: the waits cost the overlap of game and
//   driver), "other" the frame outside every stage (the copies between the
//   stages, the GUI, the tick). BENCH_PASS_DEPTH=<n> times n levels deep
//   (3: the stages and their passes).
// BM_OptionRoundTrips/<switch>: what ten round trips of an option (the
//   display mode, deferred lighting) leave in the process's memory; see
//   there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include "bench/BenchGL.h"
#include "engine/core/GOBManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/input/DInputInitParams.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/trov/TrovEngine.h"
#include "game/app/tolvo/Tolvo.h"
#include "game/rules/MyGlobals.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace {

namespace fs = std::filesystem;

const bool kDriverThreads = benchgl::useAllCores();

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = readText(file);
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// BENCH_SHOT=<file.png>: every frame drawn is also written there (the last
// one stays), to see what a benchmark measures. Not for timing.
void writeShot(IDirect3DDevice9* device, const char* file) {
  std::vector<BYTE> png;
  if (SUCCEEDED(d3dx9::saveRenderTargetToMemory(device, D3DXIFF_PNG, png)))
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

class Game : public sigslot::has_slots<> {
 public:
  Game() {
    benchgl::offscreenWithoutDisplay();
    if (!d3d9::openGLAvailable()) return;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TOLVO_NO_MESSAGEBOX", "1", 1);
    m_folder = fs::temp_directory_path() / ("tolvo_bench_game_" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(m_folder, ec);
    fs::copy(fs::path(TOLVO_SOURCE_DIR) / "data", m_folder, fs::copy_options::recursive, ec);
    if (ec) return;
    fs::create_directories(m_folder / "logs");
    // The single race with a full grid: the player and seven computer cars.
    replaceIn(m_folder / "data" / "rennmodi.rm", "TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"5\"",
              "TYPE=\"EINZELRENNEN\" ANZAHL_WAGEN=\"7\"");
    fs::current_path(m_folder);

    // As the program entry starts the engine, without the archive.
    Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
    engine.parseCommandLine("-SHOW_VIDEO 0");
    Trov::GOBManager::getInstance().createDefaultOrder(1);
    auto* globals = new MyGlobals;
    engine.setUserGlobals(globals);
    if (!engine.load(L"config.cfg")) return;
    // The frames are measured without the HDR chain (the game starts with it
    // on; its cost is measured by the render benchmarks).
    globals->setHdr(false);
    engine.getPhysXInitParams().m_initPhysX = true;
    Trov::DInputInitParams& input = engine.getDInputInitParams();
    input.bufferedKeyboard = true;
    input.bufferedMouse = true;
    if (!engine.init()) return;
    m_game = std::make_unique<Tolvo>();
    m_ready = m_probe.create(engine.getD3DInterface()->getDevice());
    // The probe's target is the device's like the game's own: it goes
    // before a reset (a display mode of the options) and comes back after.
    engine.getD3DInterface()->deviceLost.connect(this, &Game::onDeviceLost);
    engine.getD3DInterface()->deviceReset.connect(this, &Game::onDeviceReset);
  }
  ~Game() override {
    m_probe.release();
    m_game.reset();
    std::error_code ec;
    fs::current_path(fs::path(TOLVO_SOURCE_DIR), ec);
    fs::remove_all(m_folder, ec);
  }

  bool ready() const { return m_ready; }
  Tolvo& game() { return *m_game; }

  // One clock step and one update, as the main loop runs them (not inlined,
  // so that a profiler can count the tick alone: valgrind --tool=callgrind
  // --toggle-collect='*Game::tick*').
  __attribute__((noinline)) void tick() {
    Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
    engine.getPerfTimer().update();
    engine.updateSignal.emit();
  }
  // The ticks BM_RaceTick measures, under a name of their own for a profile.
  __attribute__((noinline)) void raceTick() { tick(); }
  void frame() {
    Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
    engine.renderSignal.emit();
    m_probe.finish(engine.getD3DInterface()->getDevice());
    if (const char* shot = std::getenv("BENCH_SHOT")) writeShot(engine.getD3DInterface()->getDevice(), shot);
  }

  // Ticks at the game's pace (60 a second) until done() holds, at most
  // maxTicks times; whether it holds.
  template <typename Done>
  bool tickUntil(Done done, int maxTicks) {
    for (int i = 0; i < maxTicks && !done(); ++i) {
      tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    return done();
  }
  // Ticks the menu level until its count has brought the world's colour in
  // (the saturation pass off), as a player finds it after the first second;
  // false when the count did not end.
  bool menuInColour() {
    return tickUntil([this] { return m_game->isRaceStarted(); }, 600);
  }
  // Loads the menu level, on the ticks as the game does.
  void toMenuLevel() {
    m_raceRunning = false;
    m_game->startLevel(kMenuLevel);
    tickUntil([this] { return !m_game->isLoading() && m_game->isMenuLevel(); }, 600);
    ++m_loadedLevels;
  }
  // The levels loaded by toMenuLevel so far.
  int loadedLevels() const { return m_loadedLevels; }

  // Starts the race and ticks through its countdown into the driving (the
  // race level's own countdown: the menu level's count leaves the race
  // flagged as started while the next level's count still runs).
  bool startRace() {
    if (m_raceRunning) return true;
    m_game->startLevel(kRaceLevel);
    tickUntil(
        [this] {
          return !m_game->isLoading() && !m_game->isMenuLevel() && m_game->isRaceStarted() &&
                 !m_game->isCountdownRunning();
        },
        900);
    std::vector<Trov::BaseObjekt*> cars;
    Trov::TrovEngine::getInstance().getObjektManager()->findObjectsContaining(L"CAR_", cars);
    m_cars = static_cast<int>(cars.size());
    // Under way: a second of driving.
    for (int i = 0; i < 60; ++i) tick();
    m_raceRunning = !m_game->isMenuLevel() && m_game->getPlayerCar() != nullptr;
    return m_raceRunning;
  }
  int cars() const { return m_cars; }

 private:
  void onDeviceLost() { m_probe.release(); }
  void onDeviceReset() { m_probe.create(Trov::TrovEngine::getInstance().getD3DInterface()->getDevice()); }

  fs::path m_folder;
  std::unique_ptr<Tolvo> m_game;
  benchgl::FrameProbe m_probe;
  bool m_ready = false;
  bool m_raceRunning = false;
  int m_cars = 0;
  int m_loadedLevels = 0;
};

Game& game() {
  static Game g;
  return g;
}

// The processor time of the whole process, in milliseconds.
double processCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// A look of the game, as the options screen sets it (-1: as the settings
// have it).
struct Look {
  int shadow = -1;
  int water = -1;
  int postEffects = -1;
  int deferred = -1;
  int hdr = -1;
};
const Look kDefaultLook{};
const Look kForwardLook{-1, -1, -1, 0, -1};
const Look kLowestLook{0, 0, 4, -1, -1};
const Look kHdrLook{-1, -1, -1, -1, 1};

// Sets a look for its life and puts the settings back after it.
class LookScope {
 public:
  explicit LookScope(const Look& look)
      : m_settings(dynamic_cast<MyGlobals*>(Trov::TrovEngine::getInstance().getUserGlobals())) {
    if (m_settings == nullptr) return;
    m_before = {m_settings->getShadowQualityApplied(), m_settings->getWaterQualityApplied(),
                m_settings->getPostEffects(), m_settings->getDeferredRendering() ? 1 : 0, m_settings->isHdr() ? 1 : 0};
    apply(look);
  }
  ~LookScope() {
    if (m_settings != nullptr) apply(m_before);
  }
  LookScope(const LookScope&) = delete;
  LookScope& operator=(const LookScope&) = delete;

 private:
  void apply(const Look& look) {
    if (look.shadow >= 0) m_settings->setShadowQuality(look.shadow);
    if (look.water >= 0) m_settings->setWaterQuality(look.water);
    if (look.postEffects >= 0) m_settings->setPostEffects(look.postEffects);
    if (look.deferred >= 0) m_settings->setDeferredRendering(look.deferred != 0);
    if (look.hdr >= 0) m_settings->setHdr(look.hdr != 0);
  }
  MyGlobals* m_settings;
  Look m_before;
};

void BM_MenuLevelLoad(benchmark::State& state) {
  Game& g = game();
  if (!g.ready()) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  for (auto _ : state) {
    g.game().startLevel(kMenuLevel);
    g.game().updateLoading();
  }
  if (g.game().isLoading()) state.SkipWithError("the menu level did not load");
}
BENCHMARK(BM_MenuLevelLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The menu level behind the menus, as the game starts: a tick and a frame.
void BM_MenuFrame(benchmark::State& state) {
  Game& g = game();
  if (!g.ready() || !g.game().isMenuLevel() || g.game().isLoading() || !g.menuInColour()) {
    state.SkipWithError("no OpenGL device, or no menu level in colour");
    return;
  }
  // The first frames make the targets and shaders.
  for (int i = 0; i < 3; ++i) {
    g.tick();
    g.frame();
  }
  const double cpuStart = processCpuMs();
  for (auto _ : state) {
    g.tick();
    g.frame();
  }
  state.counters["cpu_ms"] = (processCpuMs() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_MenuFramePasses(benchmark::State& state) {
  Game& g = game();
  if (!g.ready() || !g.game().isMenuLevel() || g.game().isLoading() || !g.menuInColour()) {
    state.SkipWithError("no OpenGL device, or no menu level in colour");
    return;
  }
  benchgl::timePasses(state, [&g] {
    g.tick();
    g.frame();
  });
}
BENCHMARK(BM_MenuFramePasses)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_RaceLevelLoad(benchmark::State& state) {
  Game& g = game();
  if (!g.ready()) {
    state.SkipWithError("no OpenGL device or demo data");
    return;
  }
  bool loaded = true;
  for (auto _ : state) {
    // From the menu level, as the track choice starts it.
    state.PauseTiming();
    if (!g.game().isMenuLevel() || g.game().isLoading()) g.toMenuLevel();
    state.ResumeTiming();
    g.game().startLevel(kRaceLevel);
    // The loader's steps run on the ticks, at the game's pace.
    loaded = g.tickUntil([&g] { return !g.game().isLoading() && !g.game().isMenuLevel(); }, 600) && loaded;
    g.frame();
  }
  // The race benchmarks start their race from the menu level.
  g.toMenuLevel();
  if (!loaded) state.SkipWithError("the race level did not load");
}
BENCHMARK(BM_RaceLevelLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RaceTick(benchmark::State& state, bool busyWait) {
  Game& g = game();
  if (!g.ready() || !g.startRace()) {
    state.SkipWithError("no OpenGL device, or the race did not start");
    return;
  }
  std::vector<double> ticks;
  ticks.reserve(static_cast<std::size_t>(state.max_iterations));
  auto last = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // 60 ticks a second, as the game runs them.
    state.PauseTiming();
    const auto next = last + std::chrono::microseconds(16667);
    if (busyWait) {
      while (std::chrono::steady_clock::now() < next) {
      }
    } else {
      std::this_thread::sleep_until(next);
    }
    last = std::chrono::steady_clock::now();
    state.ResumeTiming();
    g.raceTick();
    ticks.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - last).count());
  }
  state.counters["cars"] = g.cars();
  // The mean above weighs the few long ticks (two physics steps in one
  // frame, the tick that meets a lap line); the median is the usual tick.
  std::sort(ticks.begin(), ticks.end());
  if (!ticks.empty()) {
    state.counters["median_us"] = ticks[ticks.size() / 2];
    state.counters["p90_us"] = ticks[ticks.size() * 9 / 10];
    state.counters["max_us"] = ticks.back();
  }
}
const int kRaceTicks = std::getenv("BENCH_TICKS") ? std::atoi(std::getenv("BENCH_TICKS")) : 300;
BENCHMARK_CAPTURE(BM_RaceTick, busy_wait, true)->Unit(benchmark::kMicrosecond)->Iterations(kRaceTicks)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceTick, after_sleep, false)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kRaceTicks)
    ->UseRealTime();

void BM_RaceFrame(benchmark::State& state, const Look& look) {
  Game& g = game();
  if (!g.ready() || !g.startRace()) {
    state.SkipWithError("no OpenGL device, or the race did not start");
    return;
  }
  LookScope scope(look);
  // The look's targets and shaders are made before the measuring.
  g.tick();
  g.frame();
  double tickUs = 0.0;
  const double cpuStart = processCpuMs();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    g.tick();
    tickUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    g.frame();
  }
  // The tick alone, as it runs between the frames.
  state.counters["tick_us"] = tickUs / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = (processCpuMs() - cpuStart) / static_cast<double>(state.iterations());
  state.counters["cars"] = g.cars();
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_RaceFrame, default, kDefaultLook)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceFrame, forward, kForwardLook)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceFrame, lowest, kLowestLook)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceFrame, hdr, kHdrLook)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_RaceFramePasses(benchmark::State& state, const Look& look) {
  Game& g = game();
  if (!g.ready() || !g.startRace()) {
    state.SkipWithError("no OpenGL device, or the race did not start");
    return;
  }
  LookScope scope(look);
  benchgl::timePasses(state, [&g] {
    g.tick();
    g.frame();
  });
}
BENCHMARK_CAPTURE(BM_RaceFramePasses, default, kDefaultLook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceFramePasses, lowest, kLowestLook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RaceFramePasses, hdr, kHdrLook)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// ---------------------------------------------------------------- option switches

// What the process holds, in megabytes: its resident memory, and the bytes
// its heap has handed out and not had back (blocks of their own mapping
// included).
struct MemoryUse {
  double residentMb = 0.0;
  double heapMb = 0.0;
};

MemoryUse memoryUse() {
  MemoryUse use;
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (statm >> pages >> resident) use.residentMb = static_cast<double>(resident) * sysconf(_SC_PAGESIZE) / 1048576.0;
  const struct mallinfo2 heap = mallinfo2();
  use.heapMb = static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0;
  return use;
}

// The least memory in use over the next frames: a single reading moves by
// some megabytes from frame to frame (what the driver holds while it draws),
// what stays is the floor under them.
MemoryUse settledMemoryUse(Game& g) {
  MemoryUse least = memoryUse();
  for (int i = 0; i < 5; ++i) {
    g.tick();
    g.frame();
    const MemoryUse now = memoryUse();
    least.residentMb = std::min(least.residentMb, now.residentMb);
    least.heapMb = std::min(least.heapMb, now.heapMb);
  }
  return least;
}

// The first listed mode of that size in 32 bit, or null.
const D3DDISPLAYMODE* listedMode(UINT width, UINT height) {
  for (const D3DDISPLAYMODE& mode : Trov::TrovEngine::getInstance().getD3DInterface()->getDisplayModes())
    if (mode.Width == width && mode.Height == height && mode.Format == D3DFMT_X8R8G8B8) return &mode;
  return nullptr;
}

enum class Switch { Resolution, Deferred };

// BM_OptionRoundTrips/<switch>: the menu level with HDR and deferred lighting
// on, as a player starts; each iteration is one round trip of an option as the
// options screen makes it, with frames drawn on either side: /resolution the
// display mode to 800 x 600 and back (what the OK button applies),
// /deferred deferred lighting off and on again (the check box). Counters:
// first_trip_mb, what the process's resident memory grew by over the first
// round trip; later_trips_mb, what it grew by over the other nine together;
// per_trip_mb, the slope of the resident memory over the ten trips;
// heap_later_mb, what the heap's bytes in use grew by over the nine (each
// reading the least over five frames after the trip). Goal:
// later_trips_mb within a few megabytes of 0.
void BM_OptionRoundTrips(benchmark::State& state, Switch kind) {
  Game& g = game();
  if (g.ready() && g.loadedLevels() == 0) g.toMenuLevel();
  if (!g.ready() || !g.game().isMenuLevel() || g.game().isLoading()) {
    state.SkipWithError("no OpenGL device, or no menu level");
    return;
  }
  Trov::D3DInterface& d3d = *Trov::TrovEngine::getInstance().getD3DInterface();
  const D3DDISPLAYMODE start = d3d.getInitParams()->m_displayMode;
  const D3DDISPLAYMODE* small = listedMode(800, 600);
  if (kind == Switch::Resolution && small == nullptr) {
    state.SkipWithError("the display lists no 800 x 600");
    return;
  }
  auto* settings = dynamic_cast<MyGlobals*>(Trov::TrovEngine::getInstance().getUserGlobals());
  if (settings == nullptr) {
    state.SkipWithError("the game's settings are not there");
    return;
  }
  LookScope look(Look{-1, -1, -1, 1, 1});
  const auto frames = [&g] {
    for (int i = 0; i < 3; ++i) {
      g.tick();
      g.frame();
    }
  };
  frames();
  const MemoryUse before = settledMemoryUse(g);
  std::vector<MemoryUse> afterTrips;
  for (auto _ : state) {
    if (kind == Switch::Resolution) {
      d3d.setDisplayMode(*small, 0, true);
      frames();
      d3d.setDisplayMode(start, 0, true);
    } else {
      settings->setDeferredRendering(false);
      frames();
      settings->setDeferredRendering(true);
    }
    frames();
    afterTrips.push_back(settledMemoryUse(g));
  }
  if (afterTrips.size() < 2) return;
  // The slope over all trips shows a growth the readings' scatter hides.
  const double n = static_cast<double>(afterTrips.size());
  double sumX = 0.0, sumY = 0.0, sumXY = 0.0, sumXX = 0.0;
  for (std::size_t i = 0; i < afterTrips.size(); ++i) {
    const double x = static_cast<double>(i);
    sumX += x;
    sumY += afterTrips[i].residentMb;
    sumXY += x * afterTrips[i].residentMb;
    sumXX += x * x;
  }
  state.counters["first_trip_mb"] = afterTrips.front().residentMb - before.residentMb;
  state.counters["later_trips_mb"] = afterTrips.back().residentMb - afterTrips.front().residentMb;
  state.counters["per_trip_mb"] = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
  state.counters["heap_later_mb"] = afterTrips.back().heapMb - afterTrips.front().heapMb;
}
BENCHMARK_CAPTURE(BM_OptionRoundTrips, resolution, Switch::Resolution)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_OptionRoundTrips, deferred, Switch::Deferred)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

}  // namespace
