// LobbyLists: the lists of a network game's lobby with their rows on the
// screen, a piece of the network lobby (NetLobby.h), which owns one while
// it runs.
//
// Three lists of entries, each a remote endpoint of the lobby: the servers
// a search found, the clients asking to join (host) and the clients the
// host accepted; the entry chosen in each panel and the server this player
// is connected to. The entries point to the socket's found sockets (the
// lobby takes an entry away before its found socket goes). The rows are
// copies of the panels' templates, one per entry, the chosen one standing
// out; a row clicked chooses its entry. Names that are alike for the game
// show their tags (lan::distinctNames). The name a game's info told is kept
// by its host's GUID while the lists live (the last kKnownGameLimit games):
// a search again (after a refused or denied join) finds the game anew, and
// its row shows that name until the new info comes, or when none comes. The
// lobby reads and changes the lists directly; entries are made (add) and
// deleted (remove, clear) here. Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/PaketWire.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
struct FoundSocket;
class GUISystem;
class GUIWindow;
class SocketPlayer;
}  // namespace Trov

// A remote endpoint of the lobby: a found server, a client asking to join
// or an accepted client.
struct LobbyEntry {
  Trov::FoundSocket* found = nullptr;  // owned by the socket
  bool choiceFinished = false;
  // Host: the start slot this client has in the race being loaded or run
  // (-1 before its first start parameters).
  int slot = -1;
  // Host: the client has been told that the car choice began (a client
  // still joining when the host starts is told once it has joined).
  bool startChoiceSent = false;
};

class LobbyLists : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  explicit LobbyLists(Trov::GUISystem& gui) : m_gui(gui) {}
  ~LobbyLists() override;
  LobbyLists(const LobbyLists&) = delete;
  LobbyLists& operator=(const LobbyLists&) = delete;

  // The lists (each entry in one at a time) and the chosen entries.
  std::vector<LobbyEntry*> servers;
  std::vector<LobbyEntry*> pending;
  std::vector<LobbyEntry*> players;
  LobbyEntry* chosenServer = nullptr;
  LobbyEntry* connectedServer = nullptr;
  LobbyEntry* chosenClient = nullptr;

  // A new entry for the found socket at the end of the list (one of the
  // three); its rows follow the found socket's info.
  LobbyEntry* add(std::vector<LobbyEntry*>& list, Trov::FoundSocket& found);
  // Takes the entry off every list and choice, and deletes it.
  void remove(LobbyEntry* entry);
  void clear();
  LobbyEntry* find(const Trov::FoundSocket* found) const;
  LobbyEntry* findByPlayer(const Trov::SocketPlayer* player) const;
  static constexpr std::size_t kKnownGameLimit = 64;

  // The entry's name: its player's, its game's (as its info tells it or
  // last told it) or its address.
  std::wstring nameOf(const LobbyEntry* entry) const;
  // The name of the entry's game as its info tells it or last told it;
  // empty when none came.
  std::wstring gameNameOf(const LobbyEntry* entry) const;

  // The panels' rows made anew from the lists, or restyled while they
  // still match them.
  void rebuildServerRows();
  void rebuildClientRows();
  void styleServerRows();
  void styleClientRows();
  void releaseRows();
  // Host: the question's button names the first client asking.
  void updateClientNameButton();

 private:
  struct LobbyRowIds {
    const wchar_t* panel;
    const wchar_t* rowTemplate;
    const wchar_t* prefix;
  };
  // The names of a list's entries as its rows show them.
  std::vector<std::wstring> entryNames(const std::vector<LobbyEntry*>& entries) const;
  void rebuildRows(const LobbyRowIds& ids, const std::vector<LobbyEntry*>& entries, std::vector<Trov::GUIWindow*>& rows,
                   void (LobbyLists::*clicked)(Trov::GUIWindow&));
  void styleRows(const std::vector<LobbyEntry*>& entries, std::vector<Trov::GUIWindow*>& rows,
                 const LobbyEntry* chosen);
  void onServerRowClicked(Trov::GUIWindow& row);
  void onClientRowClicked(Trov::GUIWindow& row);
  void onFoundChanged(Trov::FoundSocket& found);

  Trov::GUISystem& m_gui;
  // The names the games' infos told, by their hosts' GUIDs, the latest last.
  std::vector<std::pair<Trov::PlayerGUID, std::wstring>> m_knownGames;
  std::vector<Trov::GUIWindow*> m_serverRows;
  std::vector<Trov::GUIWindow*> m_clientRows;
};
