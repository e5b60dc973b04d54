// LanGame: this player's LAN game, a part of the game (Tolvo).
//
// An object exists only while the player takes part in a network game: the
// game makes one when the player hosts or searches (opensGame, opensGameOn)
// and keeps it while isOpen() holds after that first call; the part ends
// itself when the player leaves (leave), and then tells the game
// (LanHost::lanGameLeft), which lets go of it at its next tick: the part's
// own call that ended it is still running.
//
// The part owns everything of the network game: the socket, the lobby's
// lists of found servers, asking and accepted clients with their rows, the
// start parameters and car choices of the race being started, the chat and
// its lines, the host's physics queue, the clock and car messages, and the
// remote cars' last controls. The slots of the socket, of the found sockets
// and of the lobby's rows are its own. What it needs of the game (the flow,
// the menus, the race's cars, the notice) it asks of its LanHost; the rules
// it follows are LanLogic.h's. A packet acts only for what its sender owns.
//
// LanGame.cpp holds the lobby, the loader's LAN steps and the network step
// of the tick; LanGamePackets.cpp the received packets and the chat.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/CarCommand.h"
#include "game/app/MenuFlowLogic.h"
#include "game/net/GamePakets.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {
class BaseDatenpaket;
class BaseObjekt;
class CarObjekt;
struct FoundSocket;
class GUILabel;
class GUIMenu;
class GUIWindow;
class KeyState;
class Socket;
class SocketInfoDatenPaket;
class SocketPlayer;
class TastaturLayout;
class UserDatenPaket;
}  // namespace Trov

// What the LAN game asks of the game that holds it.
class LanHost {
 public:
  virtual ~LanHost() = default;
  // The flow: the menu-flow state and the level loader.
  virtual menuflow::GameState gameState() const = 0;
  virtual bool isLoading() const = 0;
  virtual int loadStatus() const = 0;
  virtual bool isMenuLevel() const = 0;
  virtual void startLevel(int kind) = 0;
  virtual void updateLoading() = 0;
  virtual void setGameState(menuflow::GameState state) = 0;
  virtual void switchToMenu(const std::wstring& name) = 0;
  virtual void selectItemSilently(const std::wstring& menuName) = 0;
  virtual bool maySelectedBeUsed(const std::wstring& selection) const = 0;
  // The player's name (the active profile's; empty without one).
  virtual std::wstring playerName() const = 0;
  // The current language's text of the id.
  virtual std::wstring text(const wchar_t* id) const = 0;
  // The frame's notice: for its usual time, or for that long.
  virtual void showNotice(const std::wstring& text) = 0;
  virtual void showNoticeFor(const std::wstring& text, double seconds) = 0;
  // Holds the game clock in that pause slot.
  virtual void holdClock(unsigned char slot) = 0;
  // The running race: the human players' cars by start order, this
  // player's car (null none), an object of the level by name.
  virtual const std::vector<Trov::CarObjekt*>& humanCars() const = 0;
  virtual Trov::CarObjekt* playerCar() const = 0;
  virtual Trov::BaseObjekt* findObject(const std::wstring& name) const = 0;
  // Objects were moved by hand: they take their poses in this tick.
  virtual void physicsMoved() = 0;
  // The sun's time of day.
  virtual double dayTime() const = 0;
  virtual void setDayTime(double time) = 0;
  // The LAN game has been left; the caller's part must outlive this call.
  virtual void lanGameLeft() = 0;
};

class LanGame : public sigslot::has_slots<sigslot::single_threaded> {
 public:
  explicit LanGame(LanHost& game);
  // Closes what is still open (leave does it in order while playing).
  ~LanGame() override;
  LanGame(const LanGame&) = delete;
  LanGame& operator=(const LanGame&) = delete;

  // ---- Opening --------------------------------------------------------------
  // The lobby button that opens a network game (host, search).
  static bool opensGame(const std::wstring& buttonId);
  // The menu change that opens one: the server search shown from the LAN menu.
  static bool opensGameOn(const Trov::GUIMenu* oldMenu, const Trov::GUIMenu& newMenu);
  // The host's screen: the server name proposed from the player's name
  // (nothing without one).
  static void proposeServerName(const std::wstring& playerName);
  // The chat window slides in or out and its button says what it does.
  static void showChatWindow(bool show);
  // A socket was opened: the network game runs until leave.
  bool isOpen() const { return m_open; }
  bool isHost() const { return m_host; }

  // ---- The lobby ---------------------------------------------------------------
  // The lobby buttons; true when the click was one (the game then does
  // nothing more with it).
  bool handleButton(Trov::GUIWindow& window);
  void onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu);
  // Host, search: false when the socket could not be opened (then nothing
  // changed but a notice for the host).
  bool createHost();
  bool startServerSearch();
  // The end of a LAN car choice.
  void finishCarChoice();
  // Leaves the network game: lists, socket, chat; tells the game.
  void leave();
  void toggleChat(const bool& show);
  bool chatShown() const { return m_chatShown; }
  // A key typed into the shown chat line; Enter sends it.
  void onKeyTyped(Trov::KeyState& keys, unsigned char key, const Trov::TastaturLayout& layout);
  // Another player is in the game (an accepted client, or the host).
  bool hasPartner() const;
  // Host, while the race loads: the clients it still waits for.
  std::vector<std::wstring> awaitedClientNames() const;

  // ---- The level loader's LAN steps (LevelLoader.h) ----------------------------
  // A level load starts (startLevel): the start of a race begins anew.
  void onLevelStart();
  // The loader's state 0: the physics queue and the send clocks.
  void onLevelReset();
  bool allClientsChoseCars() const;
  bool allClientsLoaded() const;
  bool allClientsStarted() const;
  // Host: each client's start parameters (its slot, the number of players)
  // with the level kind, seed, mode and track of the race.
  void sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName, const std::wstring& trackName);
  // Client: the host's start parameters, and taking their slot and number
  // of players once the game could use them.
  bool startParamsReceived() const { return m_startParamsReceived; }
  const StartParamsDatenpaket& startParams() const { return m_startParams; }
  void takeStartParams();
  // The own car choice to every player, its car named (empty: "LAST_USED").
  void sendOwnCarChoice(const std::wstring& carName);
  // One car choice per player still in the game is there.
  bool carChoicesComplete() const;
  // The start slots left empty by players who left before choosing
  // (logged); found once the choices are complete.
  const std::vector<int>& findEmptySlots();
  const std::vector<int>& emptySlots() const { return m_emptySlots; }
  const std::vector<CarAuswahlDatenpaket>& carChoices() const { return m_carChoices; }
  // The players of the race and this player's start slot.
  int racePlayers() const { return m_racePlayers; }
  int ownSlot() const { return m_ownSlot; }
  // Client: the level is loaded; host: the start signal.
  void sendLoadFinished();
  void sendStart();
  bool startReceived() const { return m_startReceived; }
  std::uint32_t lastStartSend() const { return m_lastStartSend; }
  void setLastStartSend(std::uint32_t ms) { m_lastStartSend = ms; }

  // ---- The race --------------------------------------------------------------------
  // The race's human cars are built: one remote control each (0: none).
  void raceCarsBuilt(std::size_t humanCars);
  // An object of the loaded level: the host queues the moving ones it
  // sends to every player in turn (not the other players' cars).
  void objectLoaded(Trov::BaseObjekt& object);
  // The held controls of the human car at that index as its last control
  // packet gave them (no steps: those acted when the packet came); null
  // none.
  const Trov::CarCommand* remoteControl(std::size_t humanCar) const;
  // The player's car: its control when it changed, its state now and then
  // (stateDue: the physics results are fresh).
  void sendOwnCar(const CarSteuerDatenpaket& control, Trov::CarObjekt& car, bool stateDue, double realStep);
  // Host: how each car did, to every player.
  void sendRaceResults(const std::vector<Trov::CarObjekt*>& humanCars, const std::vector<Trov::CarObjekt*>& aiCars);
  // The tick's network step: the sockets, the lobby, the host's queue and
  // clock, the chat lines' fade, received car states (when fetched).
  void tick(bool fetched, double realStep);

  // A game packet from a player (or from this player itself: its own chat
  // lines and car choice).
  void onPacketReceived(Trov::Socket& socket, Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender);

 private:
  // A remote endpoint of the lobby: a found server, a client asking to join
  // or an accepted client. Owned by the list that holds it.
  struct LobbyEntry {
    Trov::FoundSocket* found = nullptr;  // owned by the socket
    bool loadFinished = false;
    bool choiceFinished = false;
    bool startReceived = false;
    // Host: the start slot this client has in the race being loaded or run
    // (-1 before its first start parameters).
    int slot = -1;
    // Host: the client has been told that the car choice began (a client
    // still joining when the host starts is told once it has joined).
    bool startChoiceSent = false;
  };
  // An object whose physics the host sends to every player in turn.
  struct PhysicsQueueEntry {
    Trov::BaseObjekt* object = nullptr;  // one reference
    bool notCar = false;
    unsigned long lastSend = 0;
  };
  // A chat message on the screen with its remaining lifetime.
  struct TimedMessage {
    Trov::GUIWindow* window = nullptr;  // one reference
    double lifetime = 0.0;
    Trov::GUIWindow* parent = nullptr;  // one reference
  };
  // The group masks of every player and of the host.
  static constexpr std::uint32_t kEveryPlayer = 0xFFFFFFFFu;
  static constexpr std::uint32_t kHostPlayer = 0x80000000u;
  // Sends reliably to the players of the group mask; false without a socket.
  bool sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline);
  // The label of the window of that id: the window itself when it is a
  // label, else a button's label; null otherwise.
  static Trov::GUILabel* findLabel(const std::wstring& id);
  // The socket with the game's settings (ports, addresses from the
  // environment for tools and tests); null when it cannot be made.
  Trov::Socket* openLanSocket(const std::wstring& name, bool host);
  void closeLanSocket();
  void clearLobbyLists();
  LobbyEntry* findLobbyEntry(const Trov::FoundSocket* found) const;
  LobbyEntry* findLobbyEntryByPlayer(const Trov::SocketPlayer* player) const;
  void removeLobbyEntry(LobbyEntry* entry);
  std::wstring getEntryName(const LobbyEntry* entry) const;
  void rebuildServerList();
  void rebuildClientList();
  void styleServerRows();
  void styleClientRows();
  // The rows of a panel, one per entry, copies of the panel's template; the
  // chosen entry's row stands out.
  struct LobbyRowIds {
    const wchar_t* panel;
    const wchar_t* rowTemplate;
    const wchar_t* prefix;
  };
  void rebuildRows(const LobbyRowIds& ids, const std::vector<LobbyEntry*>& entries, std::vector<Trov::GUIWindow*>& rows,
                   void (LanGame::*clicked)(Trov::GUIWindow&));
  void styleRows(const std::vector<LobbyEntry*>& entries, std::vector<Trov::GUIWindow*>& rows,
                 const LobbyEntry* chosen);
  void releaseRows();
  // The lobby's step of the tick: a search started again where a socket
  // signal asked for it.
  void tickLobby();
  void updateClientNameButton();
  void deleteChatLines();
  void releasePhysicsQueue();
  // The chat line typed so far goes to every player (Enter or the send
  // button); nothing while the entry shows its placeholder.
  void sendChatLine();
  // Socket slots.
  void onServerInfoReceived(Trov::Socket& socket, Trov::SocketInfoDatenPaket& info, Trov::FoundSocket& found);
  void answerServerInfo(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectionLost(Trov::Socket& socket, Trov::SocketPlayer& player);
  void onClientFound(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectCancelled(Trov::Socket& socket, Trov::FoundSocket& found);
  void onPlayerJoined(Trov::Socket& socket, Trov::SocketPlayer& player);
  void onServerFound(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectDenied(Trov::Socket& socket, Trov::FoundSocket& found);
  void onConnectedToServer(Trov::Socket& socket, Trov::SocketPlayer& host);
  void onFoundSocketForgotten(Trov::Socket& socket, Trov::FoundSocket& found);
  void onFoundSocketChanged(Trov::FoundSocket& found);
  void onServerRowClicked(Trov::GUIWindow& row);
  void onClientRowClicked(Trov::GUIWindow& row);
  // Packets: the sender's start slot in this race (-1 none); the human car
  // of a slot; the remote car steps.
  int senderSlot(const Trov::SocketPlayer& sender) const;
  Trov::CarObjekt* carOfSlot(int slot) const;
  void showChatLine(const std::wstring& text);
  void driveRemoteCar(const CarSteuerDatenpaket& control, Trov::CarObjekt& car);
  void takeRaceResult(const RennwagenDataDatenPaket& result);
  void takeCarChoice(const CarAuswahlDatenpaket& choice, const Trov::SocketPlayer& sender, bool fromHost);
  // Stores a car choice, replacing the one of its slot.
  void storeCarChoice(const CarAuswahlDatenpaket& choice);
  void takeEarlyCarChoices();
  // Client: the host was lost while a race loaded; the LAN game is left at
  // the next tick (not inside the socket's own signal).
  void leaveLostLanLoad();
  // Host: a client that joined only after the car choice began is told of
  // it; the client has joined once its player has identified itself.
  void tellLateClientsOfTheChoice();
  bool hasJoined(const LobbyEntry& entry) const;

  LanHost& m_game;
  // A socket was opened (host or search) and the game not left yet.
  bool m_open = false;
  bool m_left = false;
  bool m_host = false;
  Trov::Socket* m_socket = nullptr;
  // The lobby.
  std::vector<LobbyEntry*> m_pendingClients;
  std::vector<LobbyEntry*> m_playerEntries;
  std::vector<LobbyEntry*> m_foundServers;
  LobbyEntry* m_chosenServer = nullptr;
  LobbyEntry* m_connectedServer = nullptr;
  LobbyEntry* m_chosenClient = nullptr;
  std::vector<Trov::GUIWindow*> m_serverRows;
  std::vector<Trov::GUIWindow*> m_clientRows;
  bool m_searchRestartPending = false;
  bool m_hostLostWhileLoading = false;
  // The start of a race: the start parameters (client: the host's), the
  // players and this player's slot, the car choices with the slots they
  // claimed and those left empty.
  StartParamsDatenpaket m_startParams;
  bool m_startParamsReceived = false;
  bool m_startReceived = false;
  std::uint32_t m_lastStartSend = 0;
  int m_racePlayers = 1;
  int m_ownSlot = 0;
  std::vector<CarAuswahlDatenpaket> m_carChoices;
  // Client: the player ID of each peer whose car choice took a start slot
  // in the race being loaded or run.
  std::vector<std::pair<std::uint32_t, int>> m_peerSlots;
  // Client: car choices of other clients that came before the host's start
  // parameters, with their senders' player IDs; taken when those come.
  std::vector<std::pair<std::uint32_t, CarAuswahlDatenpaket>> m_earlyCarChoices;
  std::vector<int> m_emptySlots;
  // The race: the remote cars' last controls (by human car), the car states
  // received for the next physics step, the host's queue, the send clocks.
  std::vector<Trov::CarCommand> m_remoteControls;
  CarSteuerDatenpaket m_lastSentControl;
  std::vector<PhysXDatenPaket> m_receivedPhysics;
  std::vector<PhysicsQueueEntry> m_physicsQueue;
  double m_hostPhysicsTime = 0.0;
  double m_ownPhysicsTime = 0.0;
  double m_clockTime = 0.0;
  // The chat.
  bool m_chatShown = false;
  bool m_chatPlaceholder = false;
  std::vector<TimedMessage> m_messages;
  int m_chatRowNumber = 0;
};
