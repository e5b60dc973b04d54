// LanStartGate: the gate of a LAN race's start, which the level loader asks
// whether it may go on from a stage (LevelLoader.h). The LAN game's race
// (NetRace.h) holds one and answers its questions (LanStartSide); the rule
// of what each stage waits for is here:
//   Begin       the host, until the race's players are settled (every
//               client has chosen its car and reaches every other player, or
//               the bounded wait for that is over); a client goes on
//   Agree       the host sends the start parameters; a client waits for the
//               host's and takes them (or stays, when it cannot: the game has
//               left the LAN game then); then the own car choice goes to
//               every player
//   CarChoices  until there is one car choice per human player
//   Go          the host, until every client has loaded; then it sends the
//               start signal (at most every kStartResendMs) until every
//               client confirmed it; a client until the host's start signal
//               came
// Once the level is loaded, a client tells the host. While no network game
// runs (the race's lobby was left) the gate is open and agrees on nothing,
// as a game alone.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/app/base/LevelLoader.h"

// What the gate asks of the LAN game.
class LanStartSide {
 public:
  virtual ~LanStartSide() = default;
  // A network game runs, and this player hosts it.
  virtual bool gameOpen() const = 0;
  virtual bool hosting() const = 0;
  // Host: the race's players are settled.
  virtual bool racePlayersSettled() = 0;
  // Host: the start parameters to every client.
  virtual void sendStartParams() = 0;
  // Client: the host's start parameters have arrived; taking them (false
  // when this game cannot race them and has left the LAN game).
  virtual bool startParamsReceived() const = 0;
  virtual bool takeStartParams() = 0;
  // The own car choice to every player; one choice per human player is there.
  virtual void sendOwnCarChoice() = 0;
  virtual bool carChoicesComplete() const = 0;
  // Client: the level is loaded.
  virtual void sendLoadFinished() = 0;
  // Host: every client has loaded / confirmed the start signal; the signal.
  virtual bool allClientsLoaded() const = 0;
  virtual bool allClientsStarted() const = 0;
  virtual void sendStart() = 0;
  // Client: the host's start signal came.
  virtual bool startReceived() const = 0;
  // The tick count in milliseconds.
  virtual std::uint32_t now() const = 0;
};

class LanStartGate final : public LevelLoadGate {
 public:
  // The host repeats the start signal at most this often.
  static constexpr std::uint32_t kStartResendMs = 100;

  // Keeps the side: it outlives the gate.
  explicit LanStartGate(LanStartSide& side) : m_side(side) {}
  LanStartGate(const LanStartGate&) = delete;
  LanStartGate& operator=(const LanStartGate&) = delete;

  // A level load starts: the first start signal goes no sooner than
  // kStartResendMs from now.
  void restart() { m_lastStartSend = m_side.now(); }

  bool agreesFirst() const override { return m_side.gameOpen(); }
  bool mayContinue(LoadStage stage) override;
  void onLevelLoaded() override;

 private:
  LanStartSide& m_side;
  std::uint32_t m_lastStartSend = 0;
};
