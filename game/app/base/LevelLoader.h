// LevelLoader: the states of the level loader and when each one is left.
//
// A level load runs through the states
//   0 start        resets the level's lists; then, once the gate opens
//                  (LoadStage::Begin), straight to 3, or to 1 when the gate
//                  has the players agree on the race first
//   1 INIT         waits for the gate's agreement on what the players
//                  start (LoadStage::Agree)
//   2 POST_INIT    waits for the gate's car choices (LoadStage::CarChoices)
//   3 LOADING      the whole level is loaded in one call; a race whose mode
//                  cannot start a round falls back to the menu level (the
//                  game's step starts it: the loader starts over); once
//                  loaded the gate hears of it
//   4 LOAD_FINISHED  waits for the gate's start signal (LoadStage::Go)
//   5 running      the level is released (release) and runs
// Each call of runLevelLoader first holds the countdown at its length and
// then handles the states in ascending order, each only when the loader is
// in it at that moment: so one call passes through every state that needs
// no waiting (alone: 0 -> 3 -> 4 -> 5).
//
// The gate (LevelLoadGate) is the only thing the loader asks about other
// players: a game alone has one that is always open and agrees on nothing
// (OpenLoadGate); a LAN game's race holds the one that waits for the other
// players (LanStartGate.h). The gate may act at a stage it is asked about
// (send what the others wait for) and answers Wait, GoOn or EndLoad: the
// loader asks it again at every call while it waits; a load the gate ended
// stops where it is, and the loader says so to its caller (LoadOutcome),
// which starts what comes next. The loader itself starts no level.
//
// The game implements LevelLoadSteps; tests drive the states with a fake.
// Main thread only.
#pragma once

#include <cstdint>

enum LevelLoadStatus : int {
  LOAD_START = 0,
  LOAD_INIT = 1,
  LOAD_POST_INIT = 2,
  LOAD_LOADING = 3,
  LOAD_FINISHED = 4,
  LOAD_RUNNING = 5,
};

// The two kinds of level the game loads (Tolvo::startLevel): the menu's
// background level and a race. A LAN race's start parameters carry it as
// this number.
enum LevelKind : int {
  kMenuLevel = 0,
  kRaceLevel = 1,
};

// The stages at which the loader asks its gate whether it may go on.
enum class LoadStage {
  Begin,       // state 0, after the reset
  Agree,       // state 1
  CarChoices,  // state 2
  Go,          // state 4, before the release
};

// The gate's answer at a stage.
enum class GateAnswer {
  Wait,     // the loader stays at the stage and asks again at its next call
  GoOn,     // the loader goes on from the stage now
  EndLoad,  // this load cannot go on (the gate told the player why)
};

// What one call of the loader ends with: the load goes on (waiting, loading
// or released), or the gate ended it; then the caller starts the next level.
enum class LoadOutcome {
  GoesOn,
  Ended,
};

class LevelLoadGate {
 public:
  virtual ~LevelLoadGate() = default;
  // The players agree on the race before it loads: the load passes the
  // states 1 and 2 (asked once the gate opened at LoadStage::Begin).
  virtual bool agreesFirst() const = 0;
  // Whether the loader may go on from the stage now.
  virtual GateAnswer answer(LoadStage stage) = 0;
  // State 3: the level has been loaded (the state 4 follows at once).
  virtual void onLevelLoaded() = 0;
};

// The gate of a game alone: nobody to wait for.
class OpenLoadGate final : public LevelLoadGate {
 public:
  bool agreesFirst() const override { return false; }
  GateAnswer answer(LoadStage) override { return GateAnswer::GoOn; }
  void onLevelLoaded() override {}
};

class LevelLoadSteps {
 public:
  virtual ~LevelLoadSteps() = default;

  virtual int loadStatus() const = 0;
  // Sets and logs a new state.
  virtual void setLoadStatus(int status) = 0;
  virtual void holdCountdown() = 0;
  // State 0: empties the level's lists.
  virtual void resetLevelState() = 0;
  // State 3: loads the level; false when it fell back to the menu level.
  virtual bool loadLevel() = 0;
  // 4 -> 5: the level is released; sets the state 5 itself.
  virtual void release() = 0;
};

// One call of the loader.
[[nodiscard]] LoadOutcome runLevelLoader(LevelLoadSteps& steps, LevelLoadGate& gate);

// A fresh seed for the random numbers of a level (names, cars, grid, the
// computer drivers' walks): from the system's random source and the clock,
// so every race differs.
std::uint32_t drawLevelSeed();
// A seed given as text (tools and tests that play the same race again): a
// decimal number of 0 .. 4294967295 and nothing else; false (seed
// untouched) for anything else.
bool readLevelSeed(const char* text, std::uint32_t& seed);
