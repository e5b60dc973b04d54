// NetLobby: the lobby of a network game, the network part behind the
// lobby interface (LanLobby.h), a part of the game (Tolvo).
//
// An object exists only while the player takes part in a network game: the
// game makes one (with the race that rides on it, NetRace.h) when the
// player hosts or searches (the host and search buttons' rows of the menu
// flow, which call hostGame and searchServers on it; opensGameOn) and keeps it while isOpen() holds after that first
// call; the part ends itself when the player leaves (leave), and then tells the game (LanHost::lanGameLeft),
// which puts the offline stand-ins back at once and lets go of the part at
// its next tick: the part's own call that ended it is still running.
//
// The part owns the connection and the lobby, each a piece of its own: the
// socket with its slots (LobbyConnection.h), the lists of found servers,
// asking and accepted clients with their rows (LobbyLists.h), the start
// parameters and car choices of the race being started (LobbyCarChoices.h),
// who reaches whom (LobbyMesh.h: the host's waiting room names the players
// that do not reach each other, and the host's start waits until the host
// removed one of them or they reach each other), the
// chat and its lines (LanChat.h). It judges every game packet (LanLogic.h: a packet acts
// only for what its sender owns) and passes those of the race's kinds to
// the race (racePacketReceived), as it tells it of a player lost while a
// race is started or run (racePlayerLost: on the host a client, on a client
// another client) and of a client's host lost in a race (raceHostLost); the
// race sends through it. What
// it needs of the game (the flow, the menus, the notice) it asks of its
// LanHost; the engine objects it works on (the screens, the menus, the
// sockets, the race modes) it takes from the engine links. Text from the
// wire (chat lines, names) is shown and logged as one line of printable
// text; a chat line too long for a row takes several rows of one entry,
// each after the first marked; a car choice names its driver as the socket
// knows the sender. The lines about received packets are counted per
// sender: a burst of them, then one line a second with their number.
//
// NetLobby.cpp holds the lobby's buttons and menus, leaving and the network
// step of the tick; NetLobbyPackets.cpp the received packets and the chat.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/LogThrottle.h"
#include "game/app/base/ButtonTable.h"
#include "game/app/base/EngineLinks.h"
#include "game/app/base/GameState.h"
#include "game/app/base/ListenerOrder.h"
#include "game/app/base/MenuChangeOrder.h"
#include "game/app/lan/LanChat.h"
#include "game/app/lan/LanHost.h"
#include "game/app/lan/LanLobby.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LobbyCarChoices.h"
#include "game/app/lan/LobbyConnection.h"
#include "game/app/lan/LobbyLists.h"
#include "game/app/lan/LobbyMesh.h"
#include "game/net/GamePakets.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class BaseDatenpaket;
class BaseObjekt;
class CarObjekt;
class GUILabel;
class GUIMenu;
class GUISystem;
class GUIWindow;
class KeyState;
class Socket;
class SocketPlayer;
class TastaturLayout;
class UserDatenPaket;
}  // namespace Trov

class NetLobby final : public LanLobby, public LanStartPlayers, public sigslot::has_slots<sigslot::single_threaded> {
 public:
  // Keeps the links: they outlive the lobby.
  NetLobby(LanHost& game, const EngineLinks& links);
  NetLobby(LanHost& game, const EngineLinks&& links) = delete;
  // Closes what is still open (leave does it in order while playing).
  ~NetLobby() override;
  NetLobby(const NetLobby&) = delete;
  NetLobby& operator=(const NetLobby&) = delete;

  // ---- Opening --------------------------------------------------------------
  // The menu change that opens one: the server search shown from the LAN menu.
  static bool opensGameOn(const Trov::GUIMenu* oldMenu, const Trov::GUIMenu& newMenu);
  // A socket was opened: the network game runs until leave.
  bool isOpen() const override { return m_open; }
  bool isHost() const override { return m_conn.isHost(); }

  // ---- The lobby ---------------------------------------------------------------
  // The lobby's buttons (its table, NetLobby.cpp). Its router stands in the
  // game's place of this name (the links' router, ButtonTable.h) while the
  // lobby lives: the game routes the clicks of its buttons there. The menu
  // flow's and the results' rows call the lobby where their click is the
  // lobby's too (leave, finishCarChoice, hostGame, searchServers).
  static constexpr const wchar_t* kButtonPlace = L"LanLobby";
  const ButtonRouter& buttons() const { return m_buttons; }
  // A menu became the active one. The lobby hears the changes itself while
  // its LAN game is open (its row of the links' MenuChangeOrder); the game
  // calls it for the change that opens the game (opensGameOn).
  void onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  // The host and search buttons (the menu flow's rows): open the socket, host
  // or search; nothing but a notice for the host when it could not be opened.
  void hostGame();
  void searchServers();
  // Host, search: false when the socket could not be opened (then nothing
  // changed but a notice for the host).
  bool createHost();
  bool startServerSearch();
  // The end of a LAN car choice.
  void finishCarChoice() override;
  void leave() override;
  void toggleChat(bool show) override;
  bool chatShown() const override { return m_chat.shown(); }
  // A key typed into the shown chat line (Enter sends it): true when the
  // chat shows in the open game (it took the key). The lobby takes the typed
  // keys from its making until it is left, in the chat's row of the
  // TypedKeyOrder (after a profile's and the server's name).
  bool keyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);
  bool hasPartner() const override;
  void tick(double realStep) override;

  // ---- The level load (LevelLoader.h) -------------------------------------------
  void onLevelStart() override {
    m_choices.reset();
    m_mesh.onLevelStart();
  }
  // The race's line-up: the car choices answer it themselves.
  LanLineUp& lineUp() override { return m_choices; }

  // ---- The start of a race, as the race's gate asks it (LanStartGate.h) -------
  // The gate asks the lobby whether a network game runs, who hosts it,
  // whether its players are settled, and leaves it (LanStartPlayers: isOpen,
  // isHost, leave above); the start parameters and car choices it asks of
  // the lobby's car choices (startChoices).
  // Host: the players of the race are settled: every client has finished
  // its car choice, and every one reaches every other player or the wait for
  // that is over (those that do not are then left out, with a notice).
  bool racePlayersSettled() override;
  LanStartChoices& startChoices() { return m_choices; }

  // ---- What the race rides on (NetRace.h) ----------------------------------------
  // Host: the clients it accepted, by player ID (0: not joined yet), with
  // their names and whether they have chosen their cars.
  struct Client {
    std::uint32_t id = 0;
    std::wstring name;
    bool choiceFinished = false;
  };
  std::vector<Client> clients() const;
  // Sends reliably to the players of the group mask; false without a socket.
  bool sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline);
  // The sender's start slot in this race (-1 none).
  int senderSlot(const Trov::SocketPlayer& sender) const { return m_choices.senderSlot(sender); }
  // A line about the packet being handled: written when its sender's
  // throttle admitted the packet.
  void packetLog(const std::wstring& text) const;
  // A packet of the race's kinds, judged already (the sender owns what it
  // names as far as the lobby knows; the verdict says how it acts).
  sigslot::signal4<Trov::UserDatenPaket&, Trov::SocketPlayer&, const lan::Sender&, lan::Verdict> racePacketReceived;
  // A player with that start slot was lost during a race, its load or its
  // car choice: on the host a client, on a client another client.
  sigslot::signal1<int> racePlayerLost;
  // Client: the host was lost during a race (its results shown or not).
  sigslot::signal0<> raceHostLost;

  // A game packet from a player (or from this player itself: its own chat
  // lines and car choice).
  void onPacketReceived(Trov::Socket& socket, Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender);

 private:
  // The label of the window of that id: the window itself when it is a
  // label, else a button's label; null otherwise.
  Trov::GUILabel* findLabel(const std::wstring& id) const;
  // The active menu is a results screen.
  bool resultsShown() const;
  // The lobby's button table (m_buttons), one row per button, and what the
  // larger rows do: the lost connection's OK (back to the menu level), host
  // and search (open the socket), accept or deny the asking client, connect
  // to the chosen server or cancel that, kick the chosen client, the host's
  // start of the car choice, open or lock the hosted game.
  void makeButtons();
  void leaveAfterLostConnection();
  void acceptClient();
  void denyClient();
  // Asks the chosen server to let this player join, unless its name is one
  // the host would refuse (lan::ownNameProblem): then the player is told so
  // at once and stays at the search.
  void connectToServer();
  void cancelConnect();
  void kickClient();
  // The host's "Rennen starten": the car choice starts, or, while not every
  // player reaches every other, the start waits (the waiting room names who
  // does not reach whom) and goes on by itself once they do or the host has
  // removed one of them (goOnWithStart, the lobby's step); leaving the
  // waiting room ends the wait.
  void startCarChoice();
  void goOnWithStart();
  void toggleHostLock();
  // The chat line typed so far goes to every player (Enter or the send
  // button); nothing while the entry shows its placeholder.
  void sendChatLine();
  // Host: the client with that start slot was lost during a race or its start.
  void onClientLostInRace(int slot);
  // Client: another client (told by its start slot) or the host was lost
  // during a race or its start.
  void onPeerLostInRace(const Trov::SocketPlayer& player);
  void onHostLostInRace();
  // The summaries of the packet lines held back.
  void logPacketSummaries(std::uint32_t now);
  // Client: the LAN game is left at the next tick (not inside the socket's
  // own signal) for the menu level, with the notice: the host was lost while
  // a race loaded, or this player is left out of the race.
  void leaveForTheMenu(const std::wstring& why, const std::wstring& notice);
  // Client: the host's line-up of the next start (every player's slot, or
  // -1 for one left out).
  void takeLineUp(const StartAufstellungDatenpaket& lineUp);

  LanHost& m_game;
  const EngineLinks& m_links;
  // The lobby's buttons, standing in the game's router.
  ButtonRouter m_buttons;
  LanChat m_chat;
  ListenerRegistration m_typedKeys;
  ListenerRegistration m_menuChanges;
  // A socket was opened (host or search) and the game not left yet.
  bool m_open = false;
  bool m_left = false;
  // The lobby's lists with their rows, and the socket that keeps them.
  LobbyLists m_lists;
  LobbyConnection m_conn;
  // The start of a race: its start parameters and car choices, and who
  // reaches whom.
  LobbyCarChoices m_choices;
  LobbyMesh m_mesh;
  // Host: the start was asked for while not every player reaches every
  // other; it goes on once they do (in the waiting room).
  bool m_startWaits = false;
  // Client: the notice of this player left out of the race; the LAN game is
  // left at the next tick.
  std::wstring m_leftOutNotice;
  // The lines about received packets, by the sender's player ID.
  Trov::LogThrottleMap m_packetLogs;
  bool m_packetLogged = true;
};
