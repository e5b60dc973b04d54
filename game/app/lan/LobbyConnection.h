// LobbyConnection: the socket of a network game with its slots, a piece of
// the network lobby (NetLobby.h), which owns one while it runs.
//
// It opens the socket with the game's settings (ports, addresses from the
// environment for tools and tests) as a host or for a search, and closes
// it. Its slots follow what the socket tells: servers found and their info,
// clients asking to join, cancelling, joining, a connection denied or made,
// a player's new name, found sockets forgotten and players lost; they keep
// the lobby's lists (LobbyLists.h) and the host's name on the client's
// waiting screen in step and move the menus. A join that does not come
// about is told with a notice and in the game's log (lan::joinNotice):
// refused by the host (its denial came: the socket's joinRefused), its
// request declined (connectDenied: the host's player said no, or the game
// is locked or full), or its connection ended without the host's word; either way the player is back
// at the search, which lists the game under the name it knows. A host that
// leaves the lobby hands its game to a player: when that is this player, it
// hosts the game from then on (its waiting room lists the players that
// stayed, and the game answers searches and requests); another player stays
// connected with the new host. A host that is lost without its goodbye (crashed) is
// succeeded by the socket as on a hand-over (the earliest to join of the
// players that stay); in the lobby every client shows the notice that the
// host is not reachable any more. From the car choice on, the host's
// leaving ends the game. A player that leaves (lost, not the host) is told
// on every machine with the same notice, in the lobby, the race's start and
// the race. A lost client during a race, its load or its car choice is told
// through clientLostInRace on the host, through peerLostInRace on the other
// clients; the host lost during a race through hostLostInRace (also behind
// a results screen); the host lost while a race loads is held for
// the lobby's next tick (takeHostLostWhileLoading), which leaves the game
// outside the socket's signal. The game packets the socket receives go on
// through packetReceived. It uses the links' sockets, GUI and menus.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/app/lan/LanLogic.h"
#include "platform/sigslot/sigslot.h"

class LanHost;
class LobbyLists;
struct LobbyEntry;
namespace Trov {
class BaseDatenpaket;
struct FoundSocket;
class GUILabel;
class GUIMenuManager;
class GUISystem;
class Socket;
class SocketInfoDatenPaket;
class SocketPlayer;
class UserDatenPaket;
}  // namespace Trov

// The label of the window of that id: the window itself when it is a label,
// else a button's label; null otherwise.
Trov::GUILabel* lobbyLabel(Trov::GUISystem& gui, const std::wstring& id);
// The active menu is a results screen.
bool lobbyResultsShown(const Trov::GUIMenuManager& menus);

class LobbyConnection : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Keeps the host, the links and the lists: they outlive the connection.
  LobbyConnection(LanHost& game, const EngineLinks& links, LobbyLists& lists);
  LobbyConnection(LanHost& game, const EngineLinks&& links, LobbyLists& lists) = delete;
  ~LobbyConnection() override { close(); }
  LobbyConnection(const LobbyConnection&) = delete;
  LobbyConnection& operator=(const LobbyConnection&) = delete;

  // The open socket (null none).
  Trov::Socket* socket() const { return m_socket; }
  // This player hosts the game (the lobby says so once it opened one).
  bool isHost() const { return m_host; }
  void setHost(bool host) { m_host = host; }
  // The lists emptied and the socket before closed, a new one opened to host
  // (false, logged, when it cannot be made or serve) or to search (false
  // when it cannot be made).
  bool openHost(const std::wstring& name);
  bool openSearch(const std::wstring& name);
  // Nothing the socket says while it goes reaches the lobby any more.
  void close();
  // Sends reliably to the players of the group mask; false without a socket.
  bool sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline);
  // The accepted client's player has identified itself and is connected.
  bool hasJoined(const LobbyEntry& entry) const;
  // Client: the host was lost while a race loaded (asked once).
  bool takeHostLostWhileLoading();
  // The lobby's step of the tick: clients that joined after the car choice
  // began are told of it; a search is started again where a slot asked.
  void tick();

  // A game packet from a player of the socket.
  sigslot::signal3<Trov::Socket&, Trov::UserDatenPaket&, Trov::SocketPlayer&> packetReceived;
  // Client: the notice and the log lines of a join to the game of that name
  // (empty: not known) that did not come about.
  void tellJoinEnded(lan::JoinEnd end, const std::wstring& gameName, bool gameFull = false);

  // Host: a client with that start slot was lost during a race, its load or
  // its car choice.
  sigslot::signal1<int> clientLostInRace;
  // Client: another client was lost during a race, its load or its car
  // choice (the player is still known while the signal runs).
  sigslot::signal1<const Trov::SocketPlayer&> peerLostInRace;
  // Client: the host was lost during a race (its results shown or not).
  sigslot::signal0<> hostLostInRace;

 private:
  Trov::Socket* openSocket(const std::wstring& name, bool host);
  // Host: a client that joined only after the car choice began is told of
  // it; the client has joined once its player has identified itself.
  void tellLateClientsOfTheChoice();
  bool menuActive(const wchar_t* name) const;
  // Client: the waiting screen names the host this player is connected to.
  void showConnectedWith();
  void onPacket(Trov::Socket& socket, Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender);
  void onServerInfoReceived(Trov::Socket& socket, Trov::SocketInfoDatenPaket& info, Trov::FoundSocket& found);
  void answerServerInfo(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectionLost(Trov::Socket& socket, Trov::SocketPlayer& player);
  void onClientFound(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectCancelled(Trov::Socket& socket, Trov::FoundSocket& found);
  void onPlayerJoined(Trov::Socket& socket, Trov::SocketPlayer& player);
  void onPlayerInfoChanged(Trov::Socket& socket, Trov::SocketPlayer& player);
  void onServerFound(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectDenied(Trov::Socket& socket, Trov::FoundSocket& found);
  // Client: the host refused the join under way: the player is told why
  // and searches again (its connection to the host is lost next).
  void onJoinRefused(Trov::Socket& socket, Trov::FoundSocket& found);
  // Client: back to the search screen with its list emptied; the search
  // starts again at the next tick.
  void searchAgain();
  void onConnectedToServer(Trov::Socket& socket, Trov::SocketPlayer& host);
  void onFoundSocketForgotten(Trov::Socket& socket, Trov::FoundSocket& found);
  void onServerChanged(Trov::Socket& socket, Trov::SocketPlayer& host, const bool& own);
  // Client: the host's connection ended without its goodbye; in the lobby
  // the players are told (the socket names the successor next).
  void onHostUnreachable(Trov::Socket& socket, Trov::SocketPlayer& host);
  // A player of the game left: every player shows the notice (not over a
  // results screen).
  void tellPlayerLeft();
  // The slots of a new socket: every socket's, and a host's or a client's.
  void connectSocketSlots(Trov::Socket& socket, bool host);
  // The slots of a host's socket.
  void connectHostSlots(Trov::Socket& socket);
  // In the lobby before a start: no race runs, loads or is being chosen.
  bool inWaitingRoom() const;

  LanHost& m_game;
  const EngineLinks& m_links;
  LobbyLists& m_lists;
  Trov::Socket* m_socket = nullptr;
  bool m_host = false;
  bool m_searchRestartPending = false;
  bool m_hostLostWhileLoading = false;
  // The host that was lost or handed the game over (compared only, never
  // used: its loss is no player leaving).
  const Trov::SocketPlayer* m_formerHost = nullptr;
};
