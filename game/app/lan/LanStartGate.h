// LanStartGate: the gate of a LAN race's start, which the level loader asks
// whether it may go on from a stage (LevelLoader.h). The LAN game's race
// (NetRace.h) holds one; the rule of what each stage waits for is here:
//   Begin       the host, until the race's players are settled (every
//               client has chosen its car and reaches every other player, or
//               the bounded wait for that is over); a client goes on
//   Agree       the host sends the start parameters; a client waits for the
//               host's and takes them, or, when this game cannot race the
//               host's race, leaves the LAN game with a notice and ends the
//               load (GateAnswer::EndLoad: the game then starts the menu
//               level); then the own car choice goes to every player
//   CarChoices  until there is one car choice per human player
//   Go          the host, until every client has loaded; then it sends the
//               start signal (at most every kStartResendMs) until every
//               client confirmed it; a client until the host's start signal
//               came
// Once the level is loaded, a client tells the host. While no network game
// runs (the race's lobby was left) the gate is open and agrees on nothing,
// as a game alone.
//
// The gate asks each question of the piece that holds its answer, through a
// small interface that piece implements: the lobby (LanStartPlayers: the
// network game and its players), the lobby's car choices (LanStartChoices:
// the start parameters and the choices, LobbyCarChoices.h), the race
// (LanStartSignal: who loaded and started, the start signal, NetRace.h) and
// the game (LanStartGame: the race to start and the host's race, which
// LanHost.h takes in). Each outlives the gate.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/app/base/LevelLoader.h"

class StartParamsDatenpaket;

// The network game and its players (the lobby).
class LanStartPlayers {
 public:
  virtual ~LanStartPlayers() = default;
  // A network game runs, and this player hosts it.
  virtual bool isOpen() const = 0;
  virtual bool isHost() const = 0;
  // Host: the race's players are settled.
  virtual bool racePlayersSettled() = 0;
  // Leaves the network game (it tells the game).
  virtual void leave() = 0;
};

// The start parameters and car choices of the race being started (the
// lobby's car choices).
class LanStartChoices {
 public:
  virtual ~LanStartChoices() = default;
  // Host: each accepted client gets its start slot with the race's values.
  virtual void sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName,
                               const std::wstring& trackName) = 0;
  // Client: the host's start parameters came; their slot and number of
  // players are used (once the game could take the race).
  virtual bool startParamsReceived() const = 0;
  virtual const StartParamsDatenpaket& startParams() const = 0;
  virtual void takeStartParams() = 0;
  // The own car choice, its car named (empty: "LAST_USED"), to every
  // player; one car choice per player still in the game is there.
  virtual void sendOwn(const std::wstring& carName) = 0;
  virtual bool complete() const = 0;
};

// The load's end and the start signal (the race).
class LanStartSignal {
 public:
  virtual ~LanStartSignal() = default;
  // Client: the level is loaded (to the host).
  virtual void sendLoadFinished() = 0;
  // Host: every client has loaded / confirmed the start signal; the signal.
  virtual bool allClientsLoaded() const = 0;
  virtual bool allClientsStarted() const = 0;
  virtual void sendStart() = 0;
  // Client: the host's start signal came.
  virtual bool startReceived() const = 0;
};

// The race a host starts, as its start parameters name it: the level kind,
// the seed of its random numbers, its mode and track ("LAST_USED": the ones
// each player used last).
struct LanRaceStart {
  LevelKind levelKind = kMenuLevel;
  std::uint32_t seed = 0;
  std::wstring modeName;
  std::wstring trackName;
};

// The race as the game knows it (the game's LanHost).
class LanStartGame {
 public:
  virtual ~LanStartGame() = default;
  // Host: the race being loaded.
  virtual LanRaceStart raceToStart() const = 0;
  // Client: takes the host's race into the level being loaded (false,
  // logged: this game does not know its mode or track).
  virtual bool takeHostsRace(const StartParamsDatenpaket& params) = 0;
  // The car of the own choice (empty: the last one used).
  virtual std::wstring ownCarChoice() const = 0;
  // The frame's notice, for its usual time.
  virtual void showNotice(const std::wstring& text) = 0;
};

class LanStartGate final : public LevelLoadGate {
 public:
  // The host repeats the start signal at most this often.
  static constexpr std::uint32_t kStartResendMs = 100;
  // The tick count in milliseconds (empty: the system's).
  using Clock = std::function<std::uint32_t()>;

  LanStartGate(LanStartPlayers& players, LanStartChoices& choices, LanStartSignal& signal, LanStartGame& game,
               Clock clock = Clock());
  LanStartGate(const LanStartGate&) = delete;
  LanStartGate& operator=(const LanStartGate&) = delete;

  // A level load starts: the first start signal goes no sooner than
  // kStartResendMs from now.
  void restart() { m_lastStartSend = m_clock(); }

  bool agreesFirst() const override { return m_players.isOpen(); }
  GateAnswer answer(LoadStage stage) override;
  void onLevelLoaded() override;

 private:
  // Client: the host's start parameters taken, or the LAN game left.
  GateAnswer takeHostsRace();
  GateAnswer sendStartWhenDue();

  LanStartPlayers& m_players;
  LanStartChoices& m_choices;
  LanStartSignal& m_signal;
  LanStartGame& m_game;
  Clock m_clock;
  std::uint32_t m_lastStartSend = 0;
};
