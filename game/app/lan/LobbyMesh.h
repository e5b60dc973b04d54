// LobbyMesh: who of a network game reaches whom when a race starts, a
// piece of the network lobby (NetLobby.h), which owns one while it runs.
//
// Every player of a race must reach every other: the cars' packets go from
// each player to each. A client reports to the host the players it is
// connected to (VerbindungenDatenpaket), anew whenever that changes. When a
// start begins and every client has chosen its car, the host waits at most
// lan::kMeshWaitMs for all of them to reach each other; then it settles the
// line-up (lan::racingClients): the clients that race keep their order and
// take the start slots 1, 2 ... (the start parameters give the same ones),
// and one that does not reach every other is left out: its entry leaves the
// lobby's list of accepted clients, so the start waits for it no more and
// takes nothing from it. The host sends the line-up (StartAufstellungDatenpaket:
// every player's ID, slot or -1, and name) to every player before the start
// parameters; a client takes the slots from it (LobbyCarChoices.h), or, left
// out itself, leaves the game (the lobby's part). Every player that races
// shows the notice naming those left out once its race runs (the race's own
// notices of its start, the camera's name, would hide it before). A client that reports nothing races with the clients
// that name it in their reports.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LanHost;
class LobbyConnection;
class LobbyLists;

class LobbyMesh {
 public:
  // Keeps the game, the connection and the lists: they outlive it.
  LobbyMesh(LanHost& game, LobbyConnection& connection, LobbyLists& lists)
      : m_game(game), m_conn(connection), m_lists(lists) {}
  LobbyMesh(const LobbyMesh&) = delete;
  LobbyMesh& operator=(const LobbyMesh&) = delete;

  // A level load starts: a wait for the mesh begins anew.
  void onLevelStart() { m_waiting = false; }
  // The game is left: nothing of the peers is kept.
  void forget();
  // The notice naming the players left out of the race being started, shown
  // once it runs (a tick with a race loaded, not the menu level).
  void noticeAtTheStart(const std::wstring& notice) { m_notice = notice; }
  void tick();

  // ---- Host ------------------------------------------------------------------
  // A client's report of the players it reaches (by player ID).
  void takeReport(std::uint32_t clientId, const std::vector<std::uint32_t>& reached);
  // Every client has chosen its car: true once the line-up is settled (every
  // client reaches every other, or the wait is over and those that do not are
  // left out, with the notice at the start); the line-up has then gone to
  // every player.
  // now: the tick count in milliseconds.
  bool settle(std::uint32_t now);

  // ---- Client ----------------------------------------------------------------
  // The tick's step: the players this client is connected to go to the host
  // when they changed (or the host did).
  void reportConnections();

 private:
  LanHost& m_game;
  LobbyConnection& m_conn;
  LobbyLists& m_lists;
  // Host: the last report of each client (its player ID, the IDs reached),
  // and the wait of this start (since when).
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> m_reports;
  bool m_waiting = false;
  std::uint32_t m_waitStart = 0;
  // The notice for the start of the race being loaded (empty none).
  std::wstring m_notice;
  // Client: what went to which host last (the host's player ID, 0 none).
  std::uint32_t m_reportedTo = 0;
  std::vector<std::uint32_t> m_reported;
};
