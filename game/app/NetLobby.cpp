// The LAN game's lobby: hosting and searching, the lists of found servers,
// clients asking to join and accepted clients with their rows, lost
// players, the end of a LAN car choice and leaving the LAN game; the
// lobby's buttons and menus; the level loader's LAN steps and the network
// step of the tick.
#include "game/app/NetLobby.h"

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
#include "engine/objects/BaseObjekt.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "game/app/CarCommandPackets.h"
#include "game/app/GameIds.h"
#include "game/app/LanLogic.h"
#include "game/app/LevelLoader.h"
#include "game/app/MenuFlowLogic.h"
#include "game/app/Notice.h"
#include "game/app/RenderLogic.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"

namespace {

// The game's socket settings.
constexpr std::uint16_t kLanUdpPort = 12345;
constexpr std::uint16_t kLanTcpPort = 54321;
constexpr std::uint32_t kLanSendInterval = 1;
constexpr std::int32_t kLanPlayerLimit = 4;
// The game clock's pause slot of a client that lost the host.
constexpr unsigned char kConnectionLostPauseSlot = 3;

void lobbyLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

std::wstring lobbyWide(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

}  // namespace

// ------------------------------------------------------------ the part

NetLobby::NetLobby(LanHost& game, const EngineLinks& links)
    : m_game(game), m_links(links), m_chat(*links.gui), m_lists(*links.gui) {}

bool NetLobby::menuActive(const wchar_t* name) const {
  const Trov::GUIMenu* active = m_links.menus->getActiveMenu();
  return active != nullptr && active->getName() == name;
}

bool NetLobby::resultsShown() const {
  return menuActive(GameIds::kModeResultsMenu) || menuActive(GameIds::kRoundResultsMenu);
}

NetLobby::~NetLobby() {
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  closeLanSocket();
  m_lists.releaseRows();
  m_chat.clear();
}

bool NetLobby::opensGame(const std::wstring& buttonId) {
  return buttonId == GameIds::kCreateServerButton || buttonId == GameIds::kFindServerButton;
}

bool NetLobby::opensGameOn(const Trov::GUIMenu* oldMenu, const Trov::GUIMenu& newMenu) {
  return newMenu.getName() == GameIds::kClientSearchMenu && oldMenu != nullptr &&
         oldMenu->getName() == GameIds::kMultiplayerMenu;
}

void NetLobby::proposeServerName(Trov::GUISystem& gui, const std::wstring& playerName) {
  auto* button = dynamic_cast<Trov::GUIButton*>(gui.findWindow(GameIds::kServerNameButton));
  if (button != nullptr && !playerName.empty()) button->getLabel()->setText(playerName + GameIds::kServerNameSuffix);
}

Trov::GUILabel* NetLobby::findLabel(const std::wstring& id) const {
  Trov::GUIWindow* window = m_links.gui->findWindow(id);
  if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) return label;
  if (auto* button = dynamic_cast<Trov::GUIButton*>(window)) return button->getLabel();
  return nullptr;
}

bool NetLobby::sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline) {
  if (m_socket == nullptr) return false;
  return m_socket->sendPaket(paket, Trov::SendTarget::forGroups(groups, deadline), true);
}

// ------------------------------------------------------------ the socket

Trov::Socket* NetLobby::openLanSocket(const std::wstring& name, bool host) {
  Trov::SocketManager* sockets = m_links.sockets;
  sockets->startup();
  Trov::Socket* socket = sockets->createSocket(name);
  if (socket == nullptr) {
    lobbyLog(25, Trov::LOG_TYPE_ERROR, L"NetLobby: the LAN socket could not be made (no network)");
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
    lobbyLog(50, Trov::LOG_TYPE_WARNING,
             L"NetLobby: " + lobbyWide(GameIds::kLanUdpPortVariable) + L" is no port; ignored");
  if (const char* value = setting(GameIds::kLanTcpPortVariable); value && !lan::parsePort(value, tcpPort))
    lobbyLog(50, Trov::LOG_TYPE_WARNING,
             L"NetLobby: " + lobbyWide(GameIds::kLanTcpPortVariable) + L" is no port; ignored");
  std::uint32_t address = 0;
  if (const char* value = setting(GameIds::kLanBroadcastVariable)) {
    if (lan::parseAddress(value, address)) {
      socket->setBroadcastAddress(address);
    } else {
      lobbyLog(50, Trov::LOG_TYPE_WARNING,
               L"NetLobby: " + lobbyWide(GameIds::kLanBroadcastVariable) + L" is no IPv4 address; ignored");
    }
  }
  if (const char* value = setting(GameIds::kLanAddressVariable)) {
    if (lan::parseAddress(value, address)) {
      socket->setOwnAddress(address);
    } else {
      lobbyLog(50, Trov::LOG_TYPE_WARNING,
               L"NetLobby: " + lobbyWide(GameIds::kLanAddressVariable) + L" is no IPv4 address; ignored");
    }
  }
  lobbyLog(75, Trov::LOG_TYPE_INFO,
           L"NetLobby: LAN socket \"" + name + L"\" on UDP port " + std::to_wstring(udpPort) + L", TCP port " +
               std::to_wstring(tcpPort));
  socket->setUdpPort(udpPort);
  socket->setTcpPort(tcpPort);
  socket->setSendInterval(kLanSendInterval);
  socket->open();
  socket->setAutoAccept(false);
  if (host) socket->setHosting(true);

  socket->userPaketReceived.connect(this, &NetLobby::onPacketReceived);
  socket->socketInfoReceived.connect(this, &NetLobby::onServerInfoReceived);
  socket->socketInfoRequested.connect(this, &NetLobby::answerServerInfo);
  socket->playerLost.connect(this, &NetLobby::onConnectionLost);
  socket->foundSocketForgotten.connect(this, &NetLobby::onFoundSocketForgotten);
  if (host) {
    socket->connectRequested.connect(this, &NetLobby::onClientFound);
    socket->connectCancelled.connect(this, &NetLobby::onConnectCancelled);
    socket->playerJoined.connect(this, &NetLobby::onPlayerJoined);
  } else {
    socket->serverFound.connect(this, &NetLobby::onServerFound);
    socket->connectDenied.connect(this, &NetLobby::onConnectDenied);
    socket->connectedToServer.connect(this, &NetLobby::onConnectedToServer);
  }
  return socket;
}

void NetLobby::closeLanSocket() {
  if (m_socket == nullptr) return;
  // Nothing the socket says while it goes reaches the game any more.
  Trov::Socket* socket = m_socket;
  m_socket = nullptr;
  m_links.sockets->destroySocket(socket);
  socket->release();
  m_searchRestartPending = false;
  m_hostLostWhileLoading = false;
}

bool NetLobby::createHost() {
  m_lists.clear();
  closeLanSocket();
  m_lists.chosenServer = m_lists.connectedServer = m_lists.chosenClient = nullptr;
  std::wstring name = m_game.playerName();
  if (Trov::GUIButton* serverName = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kServerNameButton)))
    name = serverName->getLabel()->getText();
  Trov::Socket* socket = openLanSocket(name, true);
  if (socket == nullptr || !socket->createServer(kLanPlayerLimit, true, std::wstring())) {
    // Most likely another game on this machine holds the ports.
    lobbyLog(25, Trov::LOG_TYPE_ERROR, L"NetLobby: the LAN game could not be opened (ports in use?)");
    if (socket != nullptr) {
      m_links.sockets->destroySocket(socket);
      socket->release();
    }
    m_game.showNotice(m_game.text(GameIds::kServerNotStartedText));
    return false;
  }
  m_socket = socket;
  if (Trov::GUILabel* lock = findLabel(GameIds::kLockHostButton)) lock->setTextId(GameIds::kLockHostText);
  toggleChat(true);
  return true;
}

bool NetLobby::startServerSearch() {
  m_lists.clear();
  closeLanSocket();
  m_lists.chosenServer = m_lists.connectedServer = m_lists.chosenClient = nullptr;
  m_socket = openLanSocket(m_game.playerName(), false);
  toggleChat(true);
  return m_socket != nullptr;
}

void NetLobby::leave() {
  if (m_left) return;
  m_left = true;
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  closeLanSocket();
  m_open = false;
  m_host = false;
  m_chat.clear();
  m_lists.chosenClient = m_lists.chosenServer = m_lists.connectedServer = nullptr;
  m_peerSlots.clear();
  m_earlyCarChoices.clear();
  m_lists.styleServerRows();
  m_lists.styleClientRows();
  toggleChat(false);
  m_game.lanGameLeft();
}

void NetLobby::finishCarChoice() {
  const Rennmodus* mode = m_links.modes->getActiveModus();
  const bool championship = mode != nullptr && !mode->hasSpeedwayChoice();
  const bool lanClient = !m_host;
  if (!championship && !lanClient) return;
  if (m_host) {
    if (m_socket != nullptr) m_socket->setHosting(false);
    if (!m_lists.players.empty()) m_game.startLevel(1);
  } else {
    StartAuswahlFinishedDatenpaket finished;
    sendToPlayers(finished, kEveryPlayer, Trov::SendTarget::kNoDeadline);
    m_game.setGameState(menuflow::GameState::RaceStart);
    m_game.switchToMenu(GameIds::kClientWaitBeginMenu);
  }
}

// ------------------------------------------------------------ socket slots

void NetLobby::onClientFound(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || !m_host) return;
  // A locked host says no at once and lists nobody.
  if (!socket.isHosting()) {
    socket.answerConnectRequest(found, false);
    return;
  }
  if (m_lists.find(&found) == nullptr) m_lists.add(m_lists.pending, found);
}

void NetLobby::onConnectCancelled(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || !m_host) return;
  for (std::size_t i = m_lists.pending.size(); i-- > 0;) {
    if (m_lists.pending[i]->found != &found) continue;
    m_lists.remove(m_lists.pending[i]);
    if (i == 0 && menuActive(GameIds::kHostConnectClientsMenu)) m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
    return;
  }
}

void NetLobby::onPlayerJoined(Trov::Socket& socket, Trov::SocketPlayer&) {
  // The row of the accepted client now shows the player's own name.
  if (&socket == m_socket) m_lists.styleClientRows();
}

void NetLobby::answerServerInfo(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket) return;
  // A locked host stays invisible.
  if (m_host && !socket.isHosting()) return;
  Trov::SocketInfoDatenPaket info;
  socket.sendSocketInfo(found, info);
}

void NetLobby::onServerInfoReceived(Trov::Socket& socket, Trov::SocketInfoDatenPaket&, Trov::FoundSocket&) {
  if (&socket != m_socket) return;
  m_lists.styleServerRows();
  m_lists.updateClientNameButton();
}

void NetLobby::onFoundSocketForgotten(Trov::Socket& socket, Trov::FoundSocket& found) {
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

void NetLobby::onServerFound(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket) return;
  for (auto it = m_lists.servers.rbegin(); it != m_lists.servers.rend(); ++it)
    if ((*it)->found == &found) return;
  m_lists.add(m_lists.servers, found);
  m_lists.rebuildServerRows();
}

void NetLobby::onConnectDenied(Trov::Socket& socket, Trov::FoundSocket& found) {
  if (&socket != m_socket || m_lists.chosenServer == nullptr || m_lists.chosenServer->found != &found) return;
  m_game.switchToMenu(GameIds::kClientSearchMenu);
  while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
  m_lists.rebuildServerRows();
  // The socket deletes its found sockets when it searches again: after this
  // signal, in the next tick.
  m_searchRestartPending = true;
}

void NetLobby::onConnectedToServer(Trov::Socket& socket, Trov::SocketPlayer& host) {
  if (&socket != m_socket) return;
  m_game.switchToMenu(GameIds::kClientWaitStartMenu);
  for (LobbyEntry* entry : m_lists.servers) {
    if (entry->found != nullptr && entry->found->getPlayer() == &host)
      m_lists.chosenServer = m_lists.connectedServer = entry;
  }
  if (Trov::GUILabel* label = findLabel(GameIds::kConnectedWithLabel))
    label->setText(m_game.text(GameIds::kConnectedWithText) + m_lists.nameOf(m_lists.chosenServer));
}

void NetLobby::onConnectionLost(Trov::Socket& socket, Trov::SocketPlayer& player) {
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
  const bool lostHost = player.isInGroup(Trov::SocketPlayer::HOST_GROUP) ||
                        (m_lists.connectedServer != nullptr && m_lists.connectedServer->found != nullptr &&
                         m_lists.connectedServer->found->getPlayer() == &player);
  LobbyEntry* entry = m_lists.findByPlayer(&player);
  const bool hadEntry = entry != nullptr;
  const int slot = entry != nullptr ? entry->slot : -1;
  m_lists.remove(entry);
  // A connection that never joined was no player of the game (the socket
  // logs its end).
  if (hadEntry || player.isIdentified())
    lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: lost the LAN player " + player.getName());
  if (m_host) {
    m_lists.styleClientRows();
    // In a race, while it loads and while the players choose for it; the
    // loader no longer waits for the lost client (its entry is gone).
    const bool raceOrItsStart = !m_game.isMenuLevel() || m_game.isLoading() || menuflow::startsRace(m_game.gameState());
    if (raceOrItsStart && hadEntry && !resultsShown()) {
      const std::wstring notice = m_game.text(GameIds::kClientLostText);
      m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
      lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
      // Its car lets go of its last control; the race goes on.
      racePlayerLost.emit(slot);
    }
    return;
  }
  // A client goes on without another client; without the host the game ends.
  if (!lostHost) return;
  if (m_game.isLoading()) {
    // The race cannot start without the host: back to the menu level, with
    // the notice (the socket goes at the next tick, not inside its signal).
    m_hostLostWhileLoading = true;
  } else if (!m_game.isMenuLevel()) {
    if (!resultsShown()) {
      if (Trov::GUILabel* label = findLabel(GameIds::kConnectionLostLabel)) label->setTextId(GameIds::kServerLostText);
      m_game.switchToMenu(GameIds::kConnectionLostMenu);
      m_game.holdClock(kConnectionLostPauseSlot);
    }
  } else if (menuflow::startsRace(m_game.gameState())) {
    // The car choice or the wait for the race: the host's game is gone.
    if (Trov::GUILabel* label = findLabel(GameIds::kConnectionLostLabel)) label->setTextId(GameIds::kServerLostText);
    m_game.switchToMenu(GameIds::kConnectionLostMenu);
  } else if (hadEntry) {
    m_game.switchToMenu(GameIds::kClientSearchMenu);
    m_lists.clear();
    m_lists.rebuildServerRows();
    m_searchRestartPending = true;
  }
  m_lists.chosenServer = nullptr;
  m_lists.connectedServer = nullptr;
}

void NetLobby::tickLobby() {
  if (m_hostLostWhileLoading) {
    leaveLostLanLoad();
    return;
  }
  tellLateClientsOfTheChoice();
  if (!m_searchRestartPending || m_socket == nullptr) return;
  m_searchRestartPending = false;
  // The entries into the found list are gone already.
  m_lists.clear();
  m_lists.chosenServer = m_lists.connectedServer = nullptr;
  m_lists.rebuildServerRows();
  m_socket->restartSearch(false);
}

// ------------------------------------------------------------ buttons and menus

bool NetLobby::handleButton(Trov::GUIWindow& window) {
  const std::wstring id = window.getUserId();
  // Leaving a race or the results ends the LAN game; the menu flow goes on.
  if (id == GameIds::kModeResultsOkButton || id == GameIds::kPauseLeaveRaceButton) {
    leave();
    return false;
  }
  if (id == GameIds::kConnectionLostOkButton) {
    leave();
    m_links.modes->resetAll();
    m_game.startLevel(0);
    return true;
  }
  if (id == GameIds::kCarContinueButton) {
    // A LAN client races on the host's track: its car choice ends here.
    if (!m_open || m_host) return false;
    if (m_game.maySelectedBeUsed(GameIds::kCarSelectMenu)) finishCarChoice();
    return true;
  }
  if (id == GameIds::kCreateServerButton) {
    if (!createHost()) return true;
    m_open = true;
    m_host = true;
    m_socket->setHosting(true);
    m_lists.styleClientRows();
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kFindServerButton) {
    if (!startServerSearch()) return true;
    m_open = true;
    m_host = false;
    while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
    m_lists.styleServerRows();
    m_socket->searchServers(true);
  } else if (id == GameIds::kAcceptClientButton) {
    if (!m_lists.pending.empty() && m_socket != nullptr) {
      LobbyEntry* entry = m_lists.pending.front();
      m_socket->answerConnectRequest(*entry->found, true);
      m_lists.pending.erase(m_lists.pending.begin());
      m_lists.players.push_back(entry);
    }
    m_lists.styleClientRows();
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kDenyClientButton) {
    if (!m_lists.pending.empty() && m_socket != nullptr) {
      m_socket->answerConnectRequest(*m_lists.pending.front()->found, false);
      m_lists.remove(m_lists.pending.front());
    }
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kConnectButton) {
    if (m_lists.chosenServer != nullptr && m_socket != nullptr) {
      m_socket->sendConnectRequest(*m_lists.chosenServer->found, std::wstring());
      m_game.switchToMenu(GameIds::kClientConnectWaitMenu);
      if (Trov::GUILabel* label = findLabel(GameIds::kConnectWaitLabel))
        label->setText(m_game.text(GameIds::kConnectingToText) + m_lists.nameOf(m_lists.chosenServer));
    }
  } else if (id == GameIds::kConnectCancelButton) {
    if (m_lists.chosenServer != nullptr && m_socket != nullptr) {
      m_socket->sendConnectCancel(*m_lists.chosenServer->found);
      while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
      m_lists.chosenServer = nullptr;
      m_lists.rebuildServerRows();
      m_socket->restartSearch(false);
    }
    m_game.switchToMenu(GameIds::kClientSearchMenu);
  } else if (id == GameIds::kKickClientButton) {
    Trov::SocketPlayer* player = m_lists.chosenClient != nullptr && m_lists.chosenClient->found != nullptr
                                     ? m_lists.chosenClient->found->getPlayer()
                                     : nullptr;
    if (player != nullptr && m_socket != nullptr) {
      m_socket->kickPlayer(*player);
      m_lists.chosenClient = nullptr;
    }
  } else if (id == GameIds::kChatSendButton) {
    sendChatLine();
  } else if (id == GameIds::kHostStartButton) {
    if (!m_lists.players.empty() && m_socket != nullptr) {
      m_socket->setHosting(false);
      for (LobbyEntry* entry : m_lists.players) entry->choiceFinished = false;
      m_game.setGameState(menuflow::GameState::ModeChoice);
      m_game.switchToMenu(GameIds::kModeMenu);
      m_game.selectItemSilently(GameIds::kModeSelectMenu);
      StartAuswahlDatenpaket start;
      sendToPlayers(start, kEveryPlayer, Trov::SendTarget::kNoDeadline);
      // A client still joining does not hear it yet: it is told once it
      // has joined (the game tick).
      for (LobbyEntry* entry : m_lists.players) entry->startChoiceSent = hasJoined(*entry);
      if (m_chat.placeholder()) toggleChat(false);
    }
  } else if (id == GameIds::kLockHostButton) {
    if (m_socket != nullptr) {
      const bool open = !m_socket->isHosting();
      m_socket->setHosting(open);
      if (Trov::GUILabel* label = findLabel(GameIds::kLockHostButton))
        label->setTextId(open ? GameIds::kLockHostText : GameIds::kOpenHostText);
    }
  } else if (id == GameIds::kChatShowHideButton) {
    toggleChat(!m_chat.shown());
  } else {
    return false;
  }
  return true;
}

void NetLobby::onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
  if (newMenu == nullptr) return;
  const std::wstring& name = newMenu->getName();
  if (name == GameIds::kMainMenu || name == GameIds::kMultiplayerMenu) {
    // Out of the LAN layer: the socket, its entries and the chat go.
    if (m_open || m_socket != nullptr) leave();
  } else if (name == GameIds::kTrackMenu) {
    finishCarChoice();
  } else if (name == GameIds::kClientSearchMenu) {
    if (oldMenu == nullptr || oldMenu->getName() != GameIds::kMultiplayerMenu) return;
    // The chat line starts as its placeholder, which the first key replaces.
    m_chat.showPlaceholder({GameIds::kChatEntry});
    if (!startServerSearch()) return;
    m_open = true;
    m_host = false;
    while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
    m_lists.rebuildServerRows();
    m_socket->searchServers(true);
  } else if (name == GameIds::kHostWaitClientsMenu || name == GameIds::kClientWaitStartMenu) {
    m_chat.showPlaceholder({name == GameIds::kHostWaitClientsMenu ? GameIds::kHostChatEntry : GameIds::kClientChatEntry,
                            GameIds::kChatEntry});
  }
}

// ------------------------------------------------------------ the loader's LAN steps

void NetLobby::onLevelStart() {
  m_startParamsReceived = false;
  m_racePlayers = 1;
  m_ownSlot = 0;
  m_carChoices.clear();
  m_peerSlots.clear();
  m_emptySlots.clear();
}

bool NetLobby::allClientsChoseCars() const {
  return std::all_of(m_lists.players.begin(), m_lists.players.end(),
                     [](const LobbyEntry* e) { return e->choiceFinished; });
}

void NetLobby::sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName,
                               const std::wstring& trackName) {
  const int players = static_cast<int>(m_lists.players.size()) + 1;
  for (std::size_t i = 0; i < m_lists.players.size(); ++i) {
    LobbyEntry& entry = *m_lists.players[i];
    // The slot the client's car choice and its car's packets must name.
    entry.slot = static_cast<int>(i) + 1;
    StartParamsDatenpaket params;
    params.m_levelKind = levelKind;
    params.m_randomSeed = static_cast<std::int32_t>(seed);
    params.m_startSlot = static_cast<std::int32_t>(i) + 1;
    params.m_playerCount = players;
    params.m_modusName.set(modeName);
    params.m_streckeName.set(trackName);
    Trov::SocketPlayer* player = entry.found != nullptr ? entry.found->getPlayer() : nullptr;
    if (m_socket != nullptr && player != nullptr)
      m_socket->sendPaket(params, Trov::SendTarget::forPlayer(player), true);
  }
  m_racePlayers = players;
}

void NetLobby::takeStartParams() {
  m_racePlayers = m_startParams.m_playerCount;
  m_ownSlot = m_startParams.m_startSlot;
}

void NetLobby::storeCarChoice(const CarAuswahlDatenpaket& choice) {
  for (CarAuswahlDatenpaket& stored : m_carChoices) {
    if (stored.m_startSlot == choice.m_startSlot) {
      stored = choice;
      return;
    }
  }
  m_carChoices.push_back(choice);
}

void NetLobby::sendOwnCarChoice(const std::wstring& carName) {
  CarAuswahlDatenpaket choice;
  if (!carName.empty()) {
    choice.m_carName.set(carName);
    const Trov::SocketPlayer* own = m_socket != nullptr ? m_socket->getOwnPlayer() : nullptr;
    choice.m_playerName.set(own != nullptr ? own->getName() : std::wstring());
    choice.m_thirdText.set(std::wstring());
  } else {
    choice.m_carName.set(GameIds::kLastUsed);
    choice.m_playerName.set(GameIds::kLastUsed);
    choice.m_thirdText.set(GameIds::kLastUsed);
  }
  choice.m_startSlot = m_ownSlot;
  storeCarChoice(choice);
  sendToPlayers(choice, kEveryPlayer, Trov::SendTarget::kNoDeadline);
}

const std::vector<int>& NetLobby::findEmptySlots() {
  // A LAN player who left before choosing its car leaves its start slot
  // empty; every player still in the game finds the same slots.
  std::vector<int> present{m_ownSlot};
  for (const CarAuswahlDatenpaket& choice : m_carChoices) present.push_back(choice.m_startSlot);
  m_emptySlots = lan::emptySlots(m_racePlayers, present);
  for (int slot : m_emptySlots)
    lobbyLog(75, Trov::LOG_TYPE_INFO,
             L"NetLobby: start slot " + std::to_wstring(slot) + L" stays empty: its player left");
  return m_emptySlots;
}

bool NetLobby::carChoicesComplete() const {
  lan::ChoiceWait wait;
  for (const CarAuswahlDatenpaket& choice : m_carChoices) wait.present.push_back(choice.m_startSlot);
  wait.awaited.push_back(m_ownSlot);
  if (m_host) {
    for (const LobbyEntry* entry : m_lists.players) wait.awaited.push_back(entry->slot);
  } else {
    wait.awaited.push_back(lan::kHostSlot);
    // The other clients still in the game: by the slot they claimed, or
    // still to claim one. A connection the host has not announced is no
    // player yet.
    if (m_socket != nullptr) {
      for (const Trov::SocketPlayer* player : m_socket->getPlayers()) {
        if (player == m_socket->getOwnPlayer() || player->isLost() || !player->isIdentified() ||
            player->isInGroup(Trov::SocketPlayer::HOST_GROUP))
          continue;
        const int slot = lan::claimedSlot(player->getPlayerID(), m_peerSlots);
        if (slot >= 0) {
          wait.awaited.push_back(slot);
        } else {
          ++wait.unclaimedPeers;
        }
      }
    }
  }
  return lan::carChoicesComplete(wait);
}

std::vector<NetLobby::Client> NetLobby::clients() const {
  std::vector<Client> clients;
  for (const LobbyEntry* entry : m_lists.players) {
    Client client;
    const Trov::SocketPlayer* player = entry->found != nullptr ? entry->found->getPlayer() : nullptr;
    client.id = player != nullptr ? player->getPlayerID() : 0;
    client.name = m_lists.nameOf(entry);
    client.choiceFinished = entry->choiceFinished;
    // Once the start parameters are out, a client has chosen when its car
    // choice is here.
    if (m_game.loadStatus() == LOAD_POST_INIT)
      client.choiceFinished = client.choiceFinished && std::any_of(m_carChoices.begin(), m_carChoices.end(),
                                                                   [entry](const CarAuswahlDatenpaket& c) {
                                                                     return c.m_startSlot == entry->slot;
                                                                   });
    clients.push_back(client);
  }
  return clients;
}

void NetLobby::leaveLostLanLoad() {
  m_hostLostWhileLoading = false;
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: the host left while the race loaded; back to the menu level");
  leave();
  m_links.modes->resetAll();
  m_game.startLevel(0);
  const std::wstring notice = m_game.text(GameIds::kServerLostText);
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

bool NetLobby::hasJoined(const LobbyEntry& entry) const {
  const Trov::SocketPlayer* player = entry.found != nullptr ? entry.found->getPlayer() : nullptr;
  return player != nullptr && player->isIdentified() && !player->isLost() &&
         player->getState() == Trov::SocketPlayer::STATE_CONNECTED;
}

void NetLobby::tellLateClientsOfTheChoice() {
  // From the host's start until its race loads: the choice, or the
  // loader's wait for every client's car choice.
  if (!m_host || m_socket == nullptr || !m_game.isMenuLevel() || !menuflow::startsRace(m_game.gameState())) return;
  if (m_game.isLoading() && m_game.loadStatus() != LOAD_START) return;
  for (LobbyEntry* entry : m_lists.players) {
    if (entry->startChoiceSent || !hasJoined(*entry)) continue;
    entry->startChoiceSent = true;
    lobbyLog(75, Trov::LOG_TYPE_INFO,
             L"NetLobby: " + m_lists.nameOf(entry) + L" joined after the start: told of the car choice");
    StartAuswahlDatenpaket start;
    m_socket->sendPaket(start, Trov::SendTarget::forPlayer(entry->found->getPlayer()), true);
  }
}

bool NetLobby::hasPartner() const { return !m_lists.players.empty() || m_lists.connectedServer != nullptr; }

// ------------------------------------------------------------ the tick's network step

void NetLobby::tick(double realStep) {
  m_links.sockets->update();
  tickLobby();
  // The lobby's step may have left the game: nothing more to do.
  if (m_left) return;
  // A client asks to join: the host is asked about the first one.
  if (m_host && !m_lists.pending.empty()) {
    Trov::GUIMenu* waiting = m_links.menus->findMenu(GameIds::kHostWaitClientsMenu);
    if (waiting != nullptr && waiting->isActive()) {
      m_game.switchToMenu(GameIds::kHostConnectClientsMenu);
      m_lists.updateClientNameButton();
    }
  }
  logPacketSummaries(GetTickCount());
  m_chat.fade(realStep, m_game.isMenuLevel());
}
