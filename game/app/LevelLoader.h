// LevelLoader: the states of the level loader and when each one is left.
//
// A level load runs through the states
//   0 start        resets the level's lists; alone straight to 3, in a LAN
//                  game to 1 (the host only once every client has chosen
//                  its car and the race's players are settled: all reach
//                  each other, or the bounded wait for that is over and
//                  those that do not are left out)
//   1 INIT         LAN only: the host sends the start parameters and its
//                  own car choice; a client waits for the host's start
//                  parameters, takes them and sends its car choice
//   2 POST_INIT    LAN only: waits for one car choice per human player
//   3 LOADING      the whole level is loaded in one call; a race whose mode
//                  cannot start a round falls back to the menu level (the
//                  loader starts over)
//   4 LOAD_FINISHED  the host waits until every client has loaded, then
//                  sends the start packet (at most every 100 ms) until every
//                  client confirmed it; a client waits for the start packet;
//                  alone at once
//   5 running      the level is released (release) and runs
// Each call of runLevelLoader first holds the countdown at its length and
// then handles the states in ascending order, each only when the loader is
// in it at that moment: so one call passes through every state that needs
// no waiting (alone: 0 -> 3 -> 4 -> 5).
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

class LevelLoadSteps {
 public:
  // The host repeats the start packet at most this often.
  static constexpr std::uint32_t kStartResendMs = 100;

  virtual ~LevelLoadSteps() = default;

  virtual int loadStatus() const = 0;
  // Sets and logs a new state.
  virtual void setLoadStatus(int status) = 0;
  virtual bool isMultiplayer() const = 0;
  virtual bool isHost() const = 0;

  virtual void holdCountdown() = 0;
  // State 0: empties the level's lists.
  virtual void resetLevelState() = 0;
  // Host: the race's players are settled (every client has chosen its car
  // and reaches every other player, or the wait for that is over).
  virtual bool racePlayersSettled() = 0;
  // Host, state 1: the start parameters to every client.
  virtual void sendStartParams() = 0;
  // Client, state 1: the host's start parameters have arrived.
  virtual bool startParamsReceived() const = 0;
  // Client: takes seed, level kind, mode, track and slot from them; false
  // when they cannot be used (the game has left the LAN game then).
  virtual bool takeStartParams() = 0;
  // State 1: the own car choice, as received from oneself, to every player.
  virtual void sendOwnCarChoice() = 0;
  // State 2: one car choice per human player is there.
  virtual bool allCarChoicesPresent() const = 0;
  // State 3: loads the level; false when it fell back to the menu level.
  virtual bool loadLevel() = 0;
  // State 4, host.
  virtual bool allClientsLoaded() const = 0;
  virtual bool allClientsStarted() const = 0;
  virtual void sendStart() = 0;
  // State 4, client.
  virtual bool startReceived() const = 0;
  // The tick count in milliseconds, and the time of the last start packet.
  virtual std::uint32_t now() const = 0;
  virtual std::uint32_t lastStartSend() const = 0;
  virtual void setLastStartSend(std::uint32_t ms) = 0;
  // 4 -> 5: the level is released; sets the state 5 itself.
  virtual void release() = 0;
};

// One call of the loader.
void runLevelLoader(LevelLoadSteps& steps);

// A fresh seed for the random numbers of a level (names, cars, grid, the
// computer drivers' walks): from the system's random source and the clock,
// so every race differs.
std::uint32_t drawLevelSeed();
// A seed given as text (tools and tests that play the same race again): a
// decimal number of 0 .. 4294967295 and nothing else; false (seed
// untouched) for anything else.
bool readLevelSeed(const char* text, std::uint32_t& seed);
