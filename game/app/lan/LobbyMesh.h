// LobbyMesh: who of a network game reaches whom, a piece of the network
// lobby (NetLobby.h), which owns one while it runs.
//
// Every player of a race must reach every other: the cars' packets go from
// each player to each. A client reports to the host the players it is
// connected to (VerbindungenDatenpaket), anew whenever that changes. The
// host follows the reports in its lobby (watchLobby): a pair of clients that
// does not reach each other for lan::kMeshGraceMs is named in the waiting
// room's line above the players and by a notice ("Rudi und Bert erreichen
// sich nicht"), until one of them has gone (the host removes one with its
// remove button) or they come to reach each other. The host's start waits
// while that is so (everyoneReaches; the lobby's part): no rule picks who
// races. Once the race is being loaded (settle), the host waits at most
// lan::kMeshWaitMs for a mesh that broke since, then races with every client
// (logged); the line-up (StartAufstellungDatenpaket: every player's ID, slot
// and name) goes to every player before the start parameters, and a client
// takes the slots from it (LobbyCarChoices.h). A line-up that leaves a
// client out (a slot of -1, as another build's host may send) is still
// taken: that client leaves the game, the others show the notice naming it
// once their race runs (the race's own notices of its start, the camera's
// name, would hide it before). A client that reports nothing reaches the
// clients that name it in their reports.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class LanHost;
class LobbyConnection;
class LobbyLists;
namespace Trov {
class GUISystem;
}

class LobbyMesh {
 public:
  // Keeps the game, the connection, the lists and the screens: they outlive
  // it.
  LobbyMesh(LanHost& game, LobbyConnection& connection, LobbyLists& lists, Trov::GUISystem& gui)
      : m_game(game), m_conn(connection), m_lists(lists), m_gui(gui) {}
  LobbyMesh(const LobbyMesh&) = delete;
  LobbyMesh& operator=(const LobbyMesh&) = delete;

  // A level load starts: a wait for the mesh begins anew.
  void onLevelStart() { m_waiting = false; }
  // The game is left: nothing of the peers is kept; the waiting room's line
  // shows its own text again.
  void forget();
  // The notice naming the players left out of the race being started, shown
  // once it runs (a tick with a race loaded, not the menu level).
  void noticeAtTheStart(const std::wstring& notice) { m_notice = notice; }
  void tick();

  // ---- Host ------------------------------------------------------------------
  // A client's report of the players it reaches (by player ID).
  void takeReport(std::uint32_t clientId, const std::vector<std::uint32_t>& reached);
  // The lobby's step (the waiting room): the pairs that do not reach each
  // other are named once they have not for lan::kMeshGraceMs, or at once
  // while the host's start waits for them (startWaits: the host is told
  // why it waits).
  // now: the tick count in milliseconds.
  void watchLobby(std::uint32_t now, bool startWaits);
  // Every accepted client has joined and every one reaches every other.
  bool everyoneReaches() const;
  // The notice naming the pairs that do not reach each other (empty none).
  const std::wstring& unreachedNotice() const { return m_unreachedShown; }
  // Every client has chosen its car: true once the line-up is settled (every
  // client reaches every other, or the wait is over); the line-up has then
  // gone to every player.
  bool settle(std::uint32_t now);

  // ---- Client ----------------------------------------------------------------
  // The tick's step: the players this client is connected to go to the host
  // when they changed (or the host did).
  void reportConnections();

 private:
  struct Pair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t since = 0;
  };
  // The lobby's accepted clients that have joined, as the reports know them,
  // with their entries' names.
  std::vector<std::pair<std::uint32_t, std::wstring>> joinedClients() const;
  std::vector<std::pair<std::size_t, std::size_t>> unreached(
      const std::vector<std::pair<std::uint32_t, std::wstring>>& clients) const;
  // The waiting room's line and the notice name the pairs (empty: none).
  void showUnreached(const std::wstring& notice);

  LanHost& m_game;
  LobbyConnection& m_conn;
  LobbyLists& m_lists;
  Trov::GUISystem& m_gui;
  // Host: the last report of each client (its player ID, the IDs reached),
  // the pairs that do not reach each other (since when), what is named, the
  // waiting room line's own text, and the wait of this start (since when).
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> m_reports;
  std::vector<Pair> m_unreached;
  std::wstring m_unreachedShown;
  std::wstring m_hintText;
  bool m_hintSaved = false;
  bool m_waiting = false;
  std::uint32_t m_waitStart = 0;
  // The notice for the start of the race being loaded (empty none).
  std::wstring m_notice;
  // Client: what went to which host last (the host's player ID, 0 none).
  std::uint32_t m_reportedTo = 0;
  std::vector<std::uint32_t> m_reported;
};
