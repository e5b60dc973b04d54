// The LAN game's lobby: hosting and searching, the end of a LAN car choice
// and leaving the LAN game; the lobby's buttons and menus; the clients the
// race rides on and the network step of the tick.
#include "game/app/lan/NetLobby.h"

#include <algorithm>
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
#include "game/app/base/GameIds.h"
#include "game/app/base/GameState.h"
#include "game/app/base/LevelLoader.h"
#include "game/app/base/TypedKeyOrder.h"
#include "game/app/lan/CarCommandPackets.h"
#include "game/app/lan/LanLogic.h"
#include "game/app/race/Notice.h"
#include "game/net/GamePakets.h"
#include "game/rules/GameLog.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "platform/physx/NxPhysics.h"
#include "platform/win32/clock.h"

namespace {

void lobbyLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

}  // namespace

// ------------------------------------------------------------ the part

NetLobby::NetLobby(LanHost& game, const EngineLinks& links)
    : m_game(game),
      m_links(links),
      m_buttons(links.buttons, kButtonPlace),
      m_chat(*links.gui),
      m_lists(*links.gui),
      m_conn(game, links, m_lists),
      m_choices(m_conn, m_lists),
      m_mesh(game, m_conn, m_lists, *links.gui) {
  m_conn.packetReceived.connect(this, &NetLobby::onPacketReceived);
  m_conn.clientLostInRace.connect(this, &NetLobby::onClientLostInRace);
  m_conn.peerLostInRace.connect(this, &NetLobby::onPeerLostInRace);
  m_conn.hostLostInRace.connect(this, &NetLobby::onHostLostInRace);
  makeButtons();
  if (m_links.typedKeys != nullptr)
    m_typedKeys = m_links.typedKeys->add(TypedKeyOrder::Entry::kChat, [this](Trov::KeyState& keys, unsigned char key,
                                                                             const Trov::TastaturLayout& layout) {
      return keyTyped(keys, key, layout);
    });
  if (m_links.menuChanges != nullptr)
    m_menuChanges = m_links.menuChanges->add(MenuChangeOrder::Listener::kLanLobby,
                                             [this](Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
                                               if (m_open) onMenuChanged(oldMenu, newMenu);
                                             });
}

Trov::GUILabel* NetLobby::findLabel(const std::wstring& id) const { return lobbyLabel(*m_links.gui, id); }

bool NetLobby::resultsShown() const { return lobbyResultsShown(*m_links.menus); }

bool NetLobby::sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline) {
  return m_conn.sendToPlayers(paket, groups, deadline);
}

void NetLobby::onClientLostInRace(int slot) { racePlayerLost.emit(slot); }

void NetLobby::onPeerLostInRace(const Trov::SocketPlayer& player) {
  // Its start slot as its car choice claimed it.
  const int slot = m_choices.senderSlot(player);
  if (slot >= 0) racePlayerLost.emit(slot);
}

void NetLobby::onHostLostInRace() { raceHostLost.emit(); }

NetLobby::~NetLobby() {
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  m_conn.close();
  m_lists.releaseRows();
  m_chat.clear();
}

bool NetLobby::opensGameOn(const Trov::GUIMenu* oldMenu, const Trov::GUIMenu& newMenu) {
  return newMenu.getName() == GameIds::kClientSearchMenu && oldMenu != nullptr &&
         oldMenu->getName() == GameIds::kMultiplayerMenu;
}

bool NetLobby::createHost() {
  std::wstring name = m_game.playerName();
  // The game's name as typed, without the spaces at its ends.
  if (Trov::GUIButton* serverName = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kServerNameButton)))
    if (const std::wstring typed = Trov::printableLine(serverName->getLabel()->getText()); !typed.empty()) name = typed;
  if (!m_conn.openHost(name)) {
    m_game.showNotice(m_game.text(GameIds::kServerNotStartedText));
    return false;
  }
  if (Trov::GUILabel* lock = findLabel(GameIds::kLockHostButton)) lock->setTextId(GameIds::kLockHostText);
  toggleChat(true);
  return true;
}

bool NetLobby::startServerSearch() {
  const bool opened = m_conn.openSearch(m_game.playerName());
  toggleChat(true);
  return opened;
}

void NetLobby::leave() {
  if (m_left) return;
  m_left = true;
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  m_conn.close();
  m_open = false;
  m_conn.setHost(false);
  m_chat.clear();
  m_lists.chosenClient = m_lists.chosenServer = m_lists.connectedServer = nullptr;
  m_choices.forgetPeers();
  m_mesh.forget();
  m_startWaits = false;
  m_leftOutNotice.clear();
  m_lists.styleServerRows();
  m_lists.styleClientRows();
  toggleChat(false);
  // A lobby that was left takes no more keys (the game lets go of it later).
  m_typedKeys.reset();
  m_game.lanGameLeft();
}

void NetLobby::finishCarChoice() {
  const Rennmodus* mode = m_links.modes->getActiveModus();
  const bool championship = mode != nullptr && !mode->hasSpeedwayChoice();
  const bool lanClient = !m_conn.isHost();
  if (!championship && !lanClient) return;
  if (m_conn.isHost()) {
    if (m_conn.socket() != nullptr) m_conn.socket()->setHosting(false);
    if (!m_lists.players.empty()) m_game.startLevel(kRaceLevel);
  } else {
    StartAuswahlFinishedDatenpaket finished;
    sendToPlayers(finished, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
    m_game.setGameState(menuflow::GameState::RaceStart);
    m_game.switchToMenu(GameIds::kClientWaitBeginMenu);
  }
}

// ------------------------------------------------------------ buttons and menus

void NetLobby::makeButtons() {
  // Leaving the race, the mode's results, the car choice's "Weiter", host
  // and search are the menu flow's and the results' rows, which call the
  // lobby.
  ButtonTable table;
  table.push_back({GameIds::kConnectionLostOkButton, [this](Trov::GUIWindow&) { leaveAfterLostConnection(); }});
  table.push_back({GameIds::kAcceptClientButton, [this](Trov::GUIWindow&) { acceptClient(); }});
  table.push_back({GameIds::kDenyClientButton, [this](Trov::GUIWindow&) { denyClient(); }});
  table.push_back({GameIds::kConnectButton, [this](Trov::GUIWindow&) { connectToServer(); }});
  table.push_back({GameIds::kConnectCancelButton, [this](Trov::GUIWindow&) { cancelConnect(); }});
  table.push_back({GameIds::kKickClientButton, [this](Trov::GUIWindow&) { kickClient(); }});
  table.push_back({GameIds::kChatSendButton, [this](Trov::GUIWindow&) { sendChatLine(); }});
  table.push_back({GameIds::kHostStartButton, [this](Trov::GUIWindow&) { startCarChoice(); }});
  table.push_back({GameIds::kLockHostButton, [this](Trov::GUIWindow&) { toggleHostLock(); }});
  table.push_back({GameIds::kChatShowHideButton, [this](Trov::GUIWindow&) { toggleChat(!m_chat.shown()); }});
  m_buttons.add(L"NetLobby", table);
}

void NetLobby::leaveAfterLostConnection() {
  leave();
  m_links.modes->resetAll();
  m_game.startLevel(kMenuLevel);
}

void NetLobby::hostGame() {
  if (!createHost()) return;
  m_open = true;
  m_conn.setHost(true);
  m_conn.socket()->setHosting(true);
  m_lists.styleClientRows();
  m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
}

void NetLobby::searchServers() {
  if (!startServerSearch()) return;
  m_open = true;
  m_conn.setHost(false);
  while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
  m_lists.styleServerRows();
  m_conn.socket()->searchServers(true);
}

void NetLobby::acceptClient() {
  if (!m_lists.pending.empty() && m_conn.socket() != nullptr) {
    LobbyEntry* entry = m_lists.pending.front();
    m_conn.socket()->answerConnectRequest(*entry->found, true);
    m_lists.pending.erase(m_lists.pending.begin());
    m_lists.players.push_back(entry);
  }
  m_lists.styleClientRows();
  m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
}

void NetLobby::denyClient() {
  if (!m_lists.pending.empty() && m_conn.socket() != nullptr) {
    m_conn.socket()->answerConnectRequest(*m_lists.pending.front()->found, false);
    m_lists.remove(m_lists.pending.front());
  }
  m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
}

void NetLobby::connectToServer() {
  if (m_lists.chosenServer == nullptr || m_conn.socket() == nullptr) return;
  // A name the host would refuse: the player is told at once, the host is
  // not asked.
  const std::wstring own = m_conn.socket()->getOwnPlayer()->getName();
  const std::wstring game = m_lists.gameNameOf(m_lists.chosenServer);
  if (!lan::ownNameProblem(own, game).empty()) return m_conn.tellJoinEnded(lan::JoinEnd::NotAsked, game);
  m_conn.socket()->sendConnectRequest(*m_lists.chosenServer->found, std::wstring());
  m_game.switchToMenu(GameIds::kClientConnectWaitMenu);
  if (Trov::GUILabel* label = findLabel(GameIds::kConnectWaitLabel))
    label->setText(m_game.text(GameIds::kConnectingToText) + m_lists.nameOf(m_lists.chosenServer));
}

void NetLobby::cancelConnect() {
  if (m_lists.chosenServer != nullptr && m_conn.socket() != nullptr) {
    m_conn.socket()->sendConnectCancel(*m_lists.chosenServer->found);
    while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
    m_lists.chosenServer = nullptr;
    m_lists.rebuildServerRows();
    m_conn.socket()->restartSearch(false);
  }
  m_game.switchToMenu(GameIds::kClientSearchMenu);
}

void NetLobby::kickClient() {
  Trov::SocketPlayer* player = m_lists.chosenClient != nullptr && m_lists.chosenClient->found != nullptr
                                   ? m_lists.chosenClient->found->getPlayer()
                                   : nullptr;
  if (player != nullptr && m_conn.socket() != nullptr) {
    m_conn.socket()->kickPlayer(*player);
    m_lists.chosenClient = nullptr;
  }
}

void NetLobby::startCarChoice() {
  if (m_lists.players.empty() || m_conn.socket() == nullptr) {
    m_startWaits = false;
    return;
  }
  // Every player must reach every other: the start waits until they do, or
  // the host has removed one of a pair that does not. The waiting room names
  // them now, and the notice shows again at each press.
  if (!m_mesh.everyoneReaches()) {
    if (!m_startWaits)
      lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: the start waits until every player reaches every other");
    const std::wstring shown = m_mesh.unreachedNotice();
    m_startWaits = true;
    m_mesh.watchLobby(GetTickCount(), true);
    if (!shown.empty() && shown == m_mesh.unreachedNotice())
      m_game.showNoticeFor(m_mesh.unreachedNotice(), Notice::kConnectionLostLength);
    return;
  }
  goOnWithStart();
}

void NetLobby::goOnWithStart() {
  if (m_startWaits) lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: every player reaches every other: the start goes on");
  m_startWaits = false;
  m_conn.socket()->setHosting(false);
  for (LobbyEntry* entry : m_lists.players) entry->choiceFinished = false;
  m_game.setGameState(menuflow::GameState::ModeChoice);
  m_game.switchToMenu(GameIds::kModeMenu);
  m_game.selectItemSilently(GameIds::kModeSelectMenu);
  StartAuswahlDatenpaket start;
  sendToPlayers(start, lan::kEveryPlayer, Trov::SendTarget::kNoDeadline);
  // A client still joining does not hear it yet: it is told once it
  // has joined (the game tick).
  for (LobbyEntry* entry : m_lists.players) entry->startChoiceSent = m_conn.hasJoined(*entry);
  if (m_chat.placeholder()) toggleChat(false);
}

void NetLobby::toggleHostLock() {
  if (m_conn.socket() == nullptr) return;
  const bool open = !m_conn.socket()->isHosting();
  m_conn.socket()->setHosting(open);
  if (Trov::GUILabel* label = findLabel(GameIds::kLockHostButton))
    label->setTextId(open ? GameIds::kLockHostText : GameIds::kOpenHostText);
}

void NetLobby::onMenuChanged(Trov::GUIMenu* oldMenu, Trov::GUIMenu* newMenu) {
  if (newMenu == nullptr) return;
  const std::wstring& name = newMenu->getName();
  if (name == GameIds::kMainMenu || name == GameIds::kMultiplayerMenu) {
    // Out of the LAN layer: the socket, its entries and the chat go.
    if (m_open || m_conn.socket() != nullptr) leave();
  } else if (name == GameIds::kTrackMenu) {
    finishCarChoice();
  } else if (name == GameIds::kClientSearchMenu) {
    if (oldMenu == nullptr || oldMenu->getName() != GameIds::kMultiplayerMenu) return;
    // The chat line starts as its placeholder, which the first key replaces.
    m_chat.showPlaceholder({GameIds::kChatEntry});
    if (!startServerSearch()) return;
    m_open = true;
    m_conn.setHost(false);
    while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
    m_lists.rebuildServerRows();
    m_conn.socket()->searchServers(true);
  } else if (name == GameIds::kHostWaitClientsMenu || name == GameIds::kClientWaitStartMenu) {
    m_chat.showPlaceholder({name == GameIds::kHostWaitClientsMenu ? GameIds::kHostChatEntry : GameIds::kClientChatEntry,
                            GameIds::kChatEntry});
  }
}

// ------------------------------------------------- the race's start and its gate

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
      client.choiceFinished = client.choiceFinished && m_choices.hasChoiceFor(entry->slot);
    clients.push_back(client);
  }
  return clients;
}

bool NetLobby::racePlayersSettled() { return m_choices.allClientsChose() && m_mesh.settle(GetTickCount()); }

void NetLobby::leaveForTheMenu(const std::wstring& why, const std::wstring& notice) {
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: " + why + L"; back to the menu level");
  leave();
  m_links.modes->resetAll();
  m_game.startLevel(kMenuLevel);
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

bool NetLobby::hasPartner() const { return !m_lists.players.empty() || m_lists.connectedServer != nullptr; }

// ------------------------------------------------------------ the tick's network step

void NetLobby::tick(double realStep) {
  m_links.sockets->update();
  if (m_conn.takeHostLostWhileLoading()) {
    leaveForTheMenu(L"the host left while the race loaded", m_game.text(GameIds::kServerLostText));
    return;
  }
  if (!m_leftOutNotice.empty()) {
    // Leaving forgets the notice: it goes as a copy.
    const std::wstring notice = m_leftOutNotice;
    leaveForTheMenu(L"left out of the race", notice);
    return;
  }
  m_conn.tick();
  if (!m_conn.isHost()) m_mesh.reportConnections();
  m_mesh.tick();
  // The lobby's step may have left the game: nothing more to do.
  if (m_left) return;
  // The host's waiting room: who does not reach whom, and a start that
  // waits for them.
  if (m_conn.isHost() && m_game.isMenuLevel() && !m_game.isLoading() && !menuflow::startsRace(m_game.gameState())) {
    m_mesh.watchLobby(GetTickCount(), m_startWaits);
    const Trov::GUIMenu* waiting = m_links.menus->findMenu(GameIds::kHostWaitClientsMenu);
    if (m_startWaits && waiting != nullptr && waiting->isActive()) {
      // Every client gone: nothing to start.
      const bool alone = m_lists.players.empty() || m_conn.socket() == nullptr;
      if (alone) m_startWaits = false;
      if (!alone && m_mesh.everyoneReaches()) goOnWithStart();
    }
  }
  // A client asks to join: the host is asked about the first one.
  if (m_conn.isHost() && !m_lists.pending.empty()) {
    Trov::GUIMenu* waiting = m_links.menus->findMenu(GameIds::kHostWaitClientsMenu);
    if (waiting != nullptr && waiting->isActive()) {
      m_game.switchToMenu(GameIds::kHostConnectClientsMenu);
      m_lists.updateClientNameButton();
    }
  }
  logPacketSummaries(GetTickCount());
  m_chat.fade(realStep, m_game.isMenuLevel());
}
