// The socket of a network game: opened with the game's settings, closed,
// and its slots keeping the lobby's lists and menus in step.
#include "game/app/lan/LobbyConnection.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/gui/GUIButton.h"
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/PaketWire.h"
#include "engine/net/SendTarget.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "engine/net/SocketPlayer.h"
#include "game/app/base/GameIds.h"
#include "game/app/base/GameState.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/lan/LanHost.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/lan/LobbyLists.h"
#include "game/app/race/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"

namespace {

// The game's socket settings.
constexpr std::uint16_t kLanUdpPort = 12345;
constexpr std::uint16_t kLanTcpPort = 54321;
constexpr std::uint32_t kLanSendInterval = 1;
constexpr std::int32_t kLanPlayerLimit = 4;
// The game clock's pause slot of a client that lost the host.
constexpr unsigned char kConnectionLostPauseSlot = 3;

void connectionLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

std::wstring connectionWide(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

bool lobbyMenuActive(const Trov::GUIMenuManager& menus, const wchar_t* name) {
  const Trov::GUIMenu* active = menus.getActiveMenu();
  return active != nullptr && active->getName() == name;
}

}  // namespace

Trov::GUILabel* lobbyLabel(Trov::GUISystem& gui, const std::wstring& id) {
  Trov::GUIWindow* window = gui.findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

bool lobbyResultsShown(const Trov::GUIMenuManager& menus) {
  return lobbyMenuActive(menus, GameIds::kModeResultsMenu) || lobbyMenuActive(menus, GameIds::kRoundResultsMenu);
}

LobbyConnection::LobbyConnection(LanHost& game, const EngineLinks& links, LobbyLists& lists)
    : m_game(game), m_links(links), m_lists(lists) {}

bool LobbyConnection::menuActive(const wchar_t* name) const { return lobbyMenuActive(*m_links.menus, name); }

bool LobbyConnection::sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline) {
  if (m_socket == nullptr) return false;
  return m_socket->sendPaket(paket, Trov::SendTarget::forGroups(groups, deadline), true);
}

// ------------------------------------------------------------ the socket

Trov::Socket* LobbyConnection::openSocket(const std::wstring& name, bool host) {
  Trov::SocketManager* sockets = m_links.sockets;
  sockets->startup();
  Trov::Socket* socket = sockets->createSocket(name);
  if (socket == nullptr) {
    connectionLog(25, Trov::LOG_TYPE_ERROR, L"NetLobby: the LAN socket could not be made (no network)");
    return nullptr;
  }
  // Tools and tests keep the game on their own addresses and ports.
  auto setting = [](const char* variable) -> const char* {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
  };
  std::uint16_t udpPort = kLanUdpPort;
  std::uint16_t tcpPort = kLanTcpPort;
  if (const char* value = setting(GameIds::kLanUdpPortVariable); value && !lan::parsePort(value, udpPort))
    connectionLog(50, Trov::LOG_TYPE_WARNING,
                  L"NetLobby: " + connectionWide(GameIds::kLanUdpPortVariable) + L" is no port; ignored");
  if (const char* value = setting(GameIds::kLanTcpPortVariable); value && !lan::parsePort(value, tcpPort))
    connectionLog(50, Trov::LOG_TYPE_WARNING,
                  L"NetLobby: " + connectionWide(GameIds::kLanTcpPortVariable) + L" is no port; ignored");
  auto takeAddress = [&](const char* variable, bool (Trov::Socket::*set)(std::uint32_t)) {
    const char* value = setting(variable);
    if (value == nullptr) return;
    std::uint32_t address = 0;
    if (lan::parseAddress(value, address)) {
      (socket->*set)(address);
    } else {
      connectionLog(50, Trov::LOG_TYPE_WARNING,
                    L"NetLobby: " + connectionWide(variable) + L" is no IPv4 address; ignored");
    }
  };
  takeAddress(GameIds::kLanBroadcastVariable, &Trov::Socket::setBroadcastAddress);
  takeAddress(GameIds::kLanAddressVariable, &Trov::Socket::setOwnAddress);
  connectionLog(75, Trov::LOG_TYPE_INFO,
                L"NetLobby: LAN socket \"" + name + L"\" on UDP port " + std::to_wstring(udpPort) + L", TCP port " +
                    std::to_wstring(tcpPort));
  socket->setUdpPort(udpPort);
  socket->setTcpPort(tcpPort);
  socket->setSendInterval(kLanSendInterval);
  socket->open();
  socket->setAutoAccept(false);
  if (host) socket->setHosting(true);
  connectSocketSlots(*socket, host);
  return socket;
}

void LobbyConnection::connectSocketSlots(Trov::Socket& socket, bool host) {
  socket.userPaketReceived.connect(this, &LobbyConnection::onPacket);
  socket.socketInfoReceived.connect(this, &LobbyConnection::onServerInfoReceived);
  socket.socketInfoRequested.connect(this, &LobbyConnection::answerServerInfo);
  socket.playerLost.connect(this, &LobbyConnection::onConnectionLost);
  socket.foundSocketForgotten.connect(this, &LobbyConnection::onFoundSocketForgotten);
  socket.serverChanged.connect(this, &LobbyConnection::onServerChanged);
  socket.hostUnreachable.connect(this, &LobbyConnection::onHostUnreachable);
  socket.playerInfoChanged.connect(this, &LobbyConnection::onPlayerInfoChanged);
  if (host) {
    connectHostSlots(socket);
  } else {
    socket.serverFound.connect(this, &LobbyConnection::onServerFound);
    socket.connectDenied.connect(this, &LobbyConnection::onConnectDenied);
    socket.joinRefused.connect(this, &LobbyConnection::onJoinRefused);
    socket.connectedToServer.connect(this, &LobbyConnection::onConnectedToServer);
  }
}

void LobbyConnection::connectHostSlots(Trov::Socket& socket) {
  socket.connectRequested.disconnect(this);
  socket.connectCancelled.disconnect(this);
  socket.playerJoined.disconnect(this);
  socket.connectRequested.connect(this, &LobbyConnection::onClientFound);
  socket.connectCancelled.connect(this, &LobbyConnection::onConnectCancelled);
  socket.playerJoined.connect(this, &LobbyConnection::onPlayerJoined);
}

void LobbyConnection::close() {
  if (m_socket == nullptr) return;
  // Nothing the socket says while it goes reaches the game any more.
  Trov::Socket* socket = m_socket;
  m_socket = nullptr;
  m_links.sockets->destroySocket(socket);
  socket->release();
  m_searchRestartPending = false;
  m_hostLostWhileLoading = false;
  m_formerHost = nullptr;
}

bool LobbyConnection::openHost(const std::wstring& name) {
  m_lists.clear();
  close();
  m_lists.chosenServer = m_lists.connectedServer = m_lists.chosenClient = nullptr;
  Trov::Socket* socket = openSocket(name, true);
  if (socket == nullptr || !socket->createServer(kLanPlayerLimit, true, std::wstring())) {
    // Most likely another game on this machine holds the ports.
    connectionLog(25, Trov::LOG_TYPE_ERROR, L"NetLobby: the LAN game could not be opened (ports in use?)");
    if (socket != nullptr) {
      m_links.sockets->destroySocket(socket);
      socket->release();
    }
    return false;
  }
  m_socket = socket;
  return true;
}

bool LobbyConnection::openSearch(const std::wstring& name) {
  m_lists.clear();
  close();
  m_lists.chosenServer = m_lists.connectedServer = m_lists.chosenClient = nullptr;
  m_socket = openSocket(name, false);
  return m_socket != nullptr;
}

void LobbyConnection::onPacket(Trov::Socket& socket, Trov::UserDatenPaket& paket, Trov::SocketPlayer& sender) {
  packetReceived.emit(socket, paket, sender);
}

// ------------------------------------------------------------ socket slots

void LobbyConnection::onClientFound(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || !m_host) return;
  // A locked host says no at once and lists nobody.
  if (!socket.isHosting()) {
    socket.answerConnectRequest(found, false);
    return;
  }
  if (m_lists.find(&found) == nullptr) m_lists.add(m_lists.pending, found);
}

void LobbyConnection::onConnectCancelled(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || !m_host) return;
  for (std::size_t i = m_lists.pending.size(); i-- > 0;) {
    if (m_lists.pending[i]->found != &found) continue;
    m_lists.remove(m_lists.pending[i]);
    if (i == 0 && menuActive(GameIds::kHostConnectClientsMenu)) m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
    return;
  }
}

void LobbyConnection::onPlayerJoined(Trov::Socket& socket, Trov::SocketPlayer&) {
  // The row of the accepted client now shows the player's own name.
  if (&socket == m_socket) m_lists.styleClientRows();
}

void LobbyConnection::onPlayerInfoChanged(Trov::Socket& socket, Trov::SocketPlayer& player) {
  if (&socket != m_socket) return;
  // A renamed player shows its new name in every row and label that names it.
  m_lists.styleClientRows();
  m_lists.styleServerRows();
  const LobbyEntry* server = m_lists.connectedServer;
  if (!m_host && server != nullptr && server->found != nullptr && server->found->getPlayer() == &player)
    showConnectedWith();
}

void LobbyConnection::showConnectedWith() {
  if (Trov::GUILabel* label = lobbyLabel(*m_links.gui, GameIds::kConnectedWithLabel))
    label->setText(m_game.text(GameIds::kConnectedWithText) + m_lists.nameOf(m_lists.chosenServer));
}

void LobbyConnection::answerServerInfo(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket) return;
  // A locked host stays invisible.
  if (m_host && !socket.isHosting()) return;
  Trov::SocketInfoDatenPaket info;
  socket.sendSocketInfo(found, info);
}

void LobbyConnection::onServerInfoReceived(Trov::Socket& socket, Trov::SocketInfoDatenPaket&, Trov::FoundSocket&) {
  if (&socket != m_socket) return;
  m_lists.styleServerRows();
  m_lists.updateClientNameButton();
}

void LobbyConnection::onFoundSocketForgotten(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket) return;
  // The socket makes room: no entry may point to the found socket it deletes.
  LobbyEntry* entry = m_lists.find(&found);
  if (entry == nullptr) return;
  const bool server = std::find(m_lists.servers.begin(), m_lists.servers.end(), entry) != m_lists.servers.end();
  m_lists.remove(entry);
  if (server) {
    m_lists.rebuildServerRows();
  } else {
    m_lists.styleClientRows();
  }
}

void LobbyConnection::onServerFound(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket) return;
  for (auto it = m_lists.servers.rbegin(); it != m_lists.servers.rend(); ++it)
    if ((*it)->found == &found) return;
  m_lists.add(m_lists.servers, found);
  m_lists.rebuildServerRows();
}

void LobbyConnection::onConnectDenied(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || m_lists.chosenServer == nullptr || m_lists.chosenServer->found != &found) return;
  const Trov::SocketInfoDatenPaket* info = found.getInfo();
  const bool full = info != nullptr && info->getPlayerLimit() >= 0 && info->getPlayerCount() >= info->getPlayerLimit();
  tellJoinEnded(lan::JoinEnd::Denied, m_lists.gameNameOf(m_lists.chosenServer), full);
  searchAgain();
}

void LobbyConnection::searchAgain() {
  m_game.switchToMenu(GameIds::kClientSearchMenu);
  while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
  m_lists.rebuildServerRows();
  // The socket deletes its found sockets when it searches again: after this
  // signal, in the next tick.
  m_searchRestartPending = true;
}

void LobbyConnection::onJoinRefused(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || m_lists.chosenServer == nullptr || m_lists.chosenServer->found != &found) return;
  tellJoinEnded(lan::JoinEnd::Refused, m_lists.gameNameOf(m_lists.chosenServer));
  searchAgain();
}

void LobbyConnection::tellJoinEnded(lan::JoinEnd end, const std::wstring& gameName, bool gameFull) {
  const std::wstring own = m_socket != nullptr ? m_socket->getOwnPlayer()->getName() : m_game.playerName();
  const std::wstring notice = lan::joinNotice(end, own, gameName, gameFull);
  const std::wstring game = gameName.empty() ? std::wstring(L"the LAN game") : Trov::printableLine(gameName);
  if (end == lan::JoinEnd::NotAsked)
    connectionLog(50, Trov::LOG_TYPE_WARNING,
                  L"NetLobby: " + Trov::printableLine(own) + L" does not ask to join " + game +
                      L": the host would refuse the name");
  else
    connectionLog(50, Trov::LOG_TYPE_WARNING,
                  L"NetLobby: the join of " + Trov::printableLine(own) + L" to " + game +
                      (end == lan::JoinEnd::Refused  ? L" was refused by its host"
                       : end == lan::JoinEnd::Denied ? L": its host declined the request"
                                                     : L" ended without the host's word"));
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + Trov::printableLine(notice));
}

void LobbyConnection::onConnectedToServer(Trov::Socket& socket, Trov::SocketPlayer& host) {
  if (&socket != m_socket) return;
  m_game.switchToMenu(GameIds::kClientWaitStartMenu);
  for (LobbyEntry* entry : m_lists.servers) {
    if (entry->found != nullptr && entry->found->getPlayer() == &host)
      m_lists.chosenServer = m_lists.connectedServer = entry;
  }
  showConnectedWith();
}

void LobbyConnection::onConnectionLost(Trov::Socket& socket, Trov::SocketPlayer& player) {
  if (&socket != m_socket) return;
  // The own player is "lost" when the socket disconnects itself (leaving the
  // session, searching again, kicked): it forgets every found socket next,
  // so no entry may point into them any more.
  if (&player == socket.getOwnPlayer()) {
    m_lists.clear();
    m_lists.rebuildServerRows();
    m_lists.rebuildClientRows();
    return;
  }
  // The host that was lost or handed over goes: no player leaving.
  const bool formerHost = &player == m_formerHost;
  if (formerHost) m_formerHost = nullptr;
  const bool lostHost = player.isInGroup(Trov::SocketPlayer::HOST_GROUP) ||
                        (m_lists.connectedServer != nullptr && m_lists.connectedServer->found != nullptr &&
                         m_lists.connectedServer->found->getPlayer() == &player);
  LobbyEntry* entry = m_lists.findByPlayer(&player);
  const bool hadEntry = entry != nullptr;
  // The connection to a server of the list, one still joining included (the
  // host refused the join: the name is taken), is the host's.
  const bool serverEntry =
      hadEntry && std::find(m_lists.servers.begin(), m_lists.servers.end(), entry) != m_lists.servers.end();
  const int slot = entry != nullptr ? entry->slot : -1;
  // The connection of a join under way (the host's word of a refusal came
  // before it, or none came).
  const bool joining = serverEntry && !m_host && !player.isIdentified() && entry == m_lists.chosenServer;
  const std::wstring gameName = joining ? m_lists.gameNameOf(entry) : std::wstring();
  m_lists.remove(entry);
  // A connection that never joined was no player of the game (the socket
  // logs its end).
  if (hadEntry || player.isIdentified())
    connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: lost the LAN player " + player.getName());
  const bool raceOrItsStart = !m_game.isMenuLevel() || m_game.isLoading() || menuflow::startsRace(m_game.gameState());
  if (m_host) {
    m_lists.styleClientRows();
    const bool accepted = hadEntry && player.isIdentified() && !formerHost;
    if (accepted) tellPlayerLeft();
    // In a race, while it loads and while the players choose for it; the
    // loader no longer waits for the lost client (its entry is gone). Its
    // car lets go of its last control; the race goes on.
    if (raceOrItsStart && hadEntry && !lobbyResultsShown(*m_links.menus)) clientLostInRace.emit(slot);
    return;
  }
  // A client goes on without another client (told as the host tells it,
  // while it is connected to the host); without the host the game ends.
  if (!lostHost && !serverEntry) {
    if (player.isIdentified() && !formerHost && m_lists.connectedServer != nullptr) tellPlayerLeft();
    // Its car lets go of its last control here too; the race goes on.
    if (raceOrItsStart && player.isIdentified() && !formerHost) peerLostInRace.emit(player);
    return;
  }
  if (m_game.isLoading()) {
    // The race cannot start without the host: back to the menu level, with
    // the notice (the socket goes at the next tick, not inside its signal).
    m_hostLostWhileLoading = true;
  } else if (!m_game.isMenuLevel()) {
    if (!lobbyResultsShown(*m_links.menus)) {
      if (Trov::GUILabel* label = lobbyLabel(*m_links.gui, GameIds::kConnectionLostLabel))
        label->setTextId(GameIds::kServerLostText);
      m_game.switchToMenu(GameIds::kConnectionLostMenu);
      m_game.holdClock(kConnectionLostPauseSlot);
    }
    // The race's results no longer come from the host.
    hostLostInRace.emit();
  } else if (menuflow::startsRace(m_game.gameState())) {
    // The car choice or the wait for the race: the host's game is gone.
    if (Trov::GUILabel* label = lobbyLabel(*m_links.gui, GameIds::kConnectionLostLabel))
      label->setTextId(GameIds::kServerLostText);
    m_game.switchToMenu(GameIds::kConnectionLostMenu);
  } else if (hadEntry) {
    if (joining) tellJoinEnded(lan::JoinEnd::Ended, gameName);
    m_game.switchToMenu(GameIds::kClientSearchMenu);
    m_lists.clear();
    m_lists.rebuildServerRows();
    m_searchRestartPending = true;
  }
  m_lists.chosenServer = nullptr;
  m_lists.connectedServer = nullptr;
}

void LobbyConnection::tellPlayerLeft() {
  if (lobbyResultsShown(*m_links.menus)) return;
  const std::wstring notice = m_game.text(GameIds::kClientLostText);
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

void LobbyConnection::onHostUnreachable(Trov::Socket& socket, Trov::SocketPlayer& host) {
  if (&socket != m_socket || m_host) return;
  m_formerHost = &host;
  connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: the host " + host.getName() + L" is not reachable any more");
  // In the lobby the game goes on (with a successor, or this player back at
  // the search); a race or its start ends as when the host leaves.
  if (!inWaitingRoom()) return;
  const std::wstring notice = m_game.text(GameIds::kHostUnreachableText);
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

bool LobbyConnection::inWaitingRoom() const {
  return m_game.isMenuLevel() && !m_game.isLoading() && !menuflow::startsRace(m_game.gameState());
}

void LobbyConnection::onServerChanged(Trov::Socket& socket, Trov::SocketPlayer& host, const bool& own) {
  // The host that left is lost right after this: from the car choice on,
  // that ends the game here.
  if (&socket != m_socket || m_host || !inWaitingRoom()) return;
  // The host that goes is lost next: that is no player leaving.
  if (m_lists.connectedServer != nullptr && m_lists.connectedServer->found != nullptr &&
      m_lists.connectedServer->found->getPlayer() != nullptr)
    m_formerHost = m_lists.connectedServer->found->getPlayer();
  if (!own) {
    // The game goes on with the new host: this player stays connected.
    Trov::FoundSocket* found = host.getFoundSocket();
    if (found == nullptr || m_lists.connectedServer == nullptr) return;
    m_lists.remove(m_lists.connectedServer);
    LobbyEntry* entry = m_lists.find(found);
    if (entry == nullptr) entry = m_lists.add(m_lists.servers, *found);
    m_lists.chosenServer = m_lists.connectedServer = entry;
    m_lists.rebuildServerRows();
    showConnectedWith();
    connectionLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: " + host.getName() + L" hosts the LAN game now");
    return;
  }
  // This player hosts the game now: the players that stay are its clients
  // (each known by the found socket the socket gave it); the servers found
  // and the host that left are no entries any more.
  m_host = true;
  connectHostSlots(socket);
  std::vector<Trov::SocketPlayer*> stay;
  for (Trov::SocketPlayer* player : socket.getPlayers())
    if (player->isIdentified() && !player->isLost() && player->getFoundSocket() != nullptr &&
        m_lists.findByPlayer(player) == nullptr)
      stay.push_back(player);
  m_lists.clear();
  for (Trov::SocketPlayer* player : stay) m_lists.add(m_lists.players, *player->getFoundSocket());
  m_lists.rebuildServerRows();
  m_lists.rebuildClientRows();
  if (Trov::GUILabel* lock = lobbyLabel(*m_links.gui, GameIds::kLockHostButton))
    lock->setTextId(socket.isHosting() ? GameIds::kLockHostText : GameIds::kOpenHostText);
  m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  connectionLog(75, Trov::LOG_TYPE_INFO,
                L"NetLobby: the host left; this player hosts the LAN game now with " + std::to_wstring(stay.size()) +
                    L" players");
}

bool LobbyConnection::takeHostLostWhileLoading() {
  const bool lost = m_hostLostWhileLoading;
  m_hostLostWhileLoading = false;
  return lost;
}

void LobbyConnection::tick() {
  tellLateClientsOfTheChoice();
  if (!m_searchRestartPending || m_socket == nullptr) return;
  m_searchRestartPending = false;
  // The entries into the found list are gone already.
  m_lists.clear();
  m_lists.chosenServer = m_lists.connectedServer = nullptr;
  m_lists.rebuildServerRows();
  m_socket->restartSearch(false);
}

bool LobbyConnection::hasJoined(const LobbyEntry& entry) const {
  const Trov::SocketPlayer* player = entry.found != nullptr ? entry.found->getPlayer() : nullptr;
  return player != nullptr && player->isIdentified() && !player->isLost() &&
         player->getState() == Trov::SocketPlayer::STATE_CONNECTED;
}

void LobbyConnection::tellLateClientsOfTheChoice() {
  // From the host's start until its race loads: the choice, or the
  // loader's wait for every client's car choice.
  if (!m_host || m_socket == nullptr || !m_game.isMenuLevel() || !menuflow::startsRace(m_game.gameState())) return;
  if (m_game.isLoading() && m_game.loadStatus() != LOAD_START) return;
  for (LobbyEntry* entry : m_lists.players) {
    if (entry->startChoiceSent || !hasJoined(*entry)) continue;
    entry->startChoiceSent = true;
    connectionLog(75, Trov::LOG_TYPE_INFO,
                  L"NetLobby: " + m_lists.nameOf(entry) + L" joined after the start: told of the car choice");
    StartAuswahlDatenpaket start;
    m_socket->sendPaket(start, Trov::SendTarget::forPlayer(entry->found->getPlayer()), true);
  }
}
