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

void lobbyLog(int priority, unsigned type, const std::wstring& text) { gameLogLine(priority, type, text); }

}  // namespace

// ------------------------------------------------------------ the part

NetLobby::NetLobby(LanHost& game, const EngineLinks& links)
    : m_game(game), m_links(links), m_chat(*links.gui), m_lists(*links.gui), m_conn(game, links, m_lists) {
  // The connection reports through signals: packets go to onPacketReceived, and a client lost in
  // the race is passed on as racePlayerLost, so listeners need to know only the lobby.
  m_conn.packetReceived.connect(this, &NetLobby::onPacketReceived);
  m_conn.clientLostInRace.connect(this, &NetLobby::onClientLostInRace);
}

Trov::GUILabel* NetLobby::findLabel(const std::wstring& id) const { return lobbyLabel(*m_links.gui, id); }

bool NetLobby::resultsShown() const { return lobbyResultsShown(*m_links.menus); }

bool NetLobby::sendToPlayers(Trov::BaseDatenpaket& paket, std::uint32_t groups, std::uint32_t deadline) {
  return m_conn.sendToPlayers(paket, groups, deadline);
}

void NetLobby::onClientLostInRace(int slot) { racePlayerLost.emit(slot); }

NetLobby::~NetLobby() {
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  // Closes only after m_lists.clear(), because the entries hold pointers into what the socket
  // found. leave() keeps the same order.
  m_conn.close();
  m_lists.releaseRows();
  m_chat.clear();
}

// Names the two buttons for which handleButton opens a socket, as host or as searching client.
bool NetLobby::opensGame(const std::wstring& buttonId) {
  return buttonId == GameIds::kCreateServerButton || buttonId == GameIds::kFindServerButton;
}

// Matches the one menu change on which onMenuChanged starts a search. Coming back to the search
// menu from another menu, as after a cancelled connect, does not count as opening a game.
bool NetLobby::opensGameOn(const Trov::GUIMenu* oldMenu, const Trov::GUIMenu& newMenu) {
  return newMenu.getName() == GameIds::kClientSearchMenu && oldMenu != nullptr &&
         oldMenu->getName() == GameIds::kMultiplayerMenu;
}

// Writes into the button label that createHost later reads as the server's name. With an empty
// player name the label keeps its text, so the suffix never stands alone.
void NetLobby::proposeServerName(Trov::GUISystem& gui, const std::wstring& playerName) {
  auto* button = dynamic_cast<Trov::GUIButton*>(gui.findWindow(GameIds::kServerNameButton));
  if (button != nullptr && !playerName.empty()) button->getLabel()->setText(playerName + GameIds::kServerNameSuffix);
}

bool NetLobby::createHost() {
  std::wstring name = m_game.playerName();
  // The label's text wins over the player's name, which serves only when the button is not found.
  if (Trov::GUIButton* serverName = dynamic_cast<Trov::GUIButton*>(m_links.gui->findWindow(GameIds::kServerNameButton)))
    name = serverName->getLabel()->getText();
  // On failure the player gets a notice and the lobby's state is left alone; m_open and the host
  // flag are set by the caller, and only after a true result.
  if (!m_conn.openHost(name)) {
    m_game.showNotice(m_game.text(GameIds::kServerNotStartedText));
    return false;
  }
  // The caller opens hosting right after this, so the button must offer to lock, whatever an
  // earlier game left on it.
  if (Trov::GUILabel* lock = findLabel(GameIds::kLockHostButton)) lock->setTextId(GameIds::kLockHostText);
  toggleChat(true);
  return true;
}

// The chat is shown whether or not the socket opened. The callers check the result before they
// touch m_conn.socket().
bool NetLobby::startServerSearch() {
  const bool opened = m_conn.openSearch(m_game.playerName());
  toggleChat(true);
  return opened;
}

// Several paths can end the same LAN game: buttons, menu changes, a lost host. m_left lets the
// first call do the work and makes later ones return at once; tick() reads it too, to stop after a
// step that left the game.
void NetLobby::leave() {
  if (m_left) return;
  m_left = true;
  // The entries point into the socket's found list: they go first.
  m_lists.clear();
  m_conn.close();
  m_open = false;
  m_conn.setHost(false);
  m_chat.clear();
  // These point to entries of the lists cleared above, so they are reset before the rows are
  // styled again.
  m_lists.chosenClient = m_lists.chosenServer = m_lists.connectedServer = nullptr;
  m_peerSlots.clear();
  m_earlyCarChoices.clear();
  m_lists.styleServerRows();
  m_lists.styleClientRows();
  toggleChat(false);
  // Told last, when the socket is closed and the lists, slots and early choices are already empty.
  m_game.lanGameLeft();
}

void NetLobby::finishCarChoice() {
  const Rennmodus* mode = m_links.modes->getActiveModus();
  // Championship here means a mode without a speedway choice; with no active mode it is false. A
  // host whose mode does have that choice returns below, since its track is still to be picked.
  const bool championship = mode != nullptr && !mode->hasSpeedwayChoice();
  const bool lanClient = !m_conn.isHost();
  if (!championship && !lanClient) return;
  if (m_conn.isHost()) {
    // New clients are shut out before the level starts. The level starts only if at least one
    // client has been accepted.
    if (m_conn.socket() != nullptr) m_conn.socket()->setHosting(false);
    if (!m_lists.players.empty()) m_game.startLevel(1);
  } else {
    // The client reports that its choice is done and then waits: it starts no level here, as that
    // is the host's step.
    StartAuswahlFinishedDatenpaket finished;
    sendToPlayers(finished, kEveryPlayer, Trov::SendTarget::kNoDeadline);
    m_game.setGameState(menuflow::GameState::RaceStart);
    m_game.switchToMenu(GameIds::kClientWaitBeginMenu);
  }
}

// ------------------------------------------------------------ buttons and menus

bool NetLobby::handleButton(Trov::GUIWindow& window) {
  // A true result means the click was dealt with here, even if nothing came of it; false leaves it
  // to the menu flow. The last branch returns false for ids the lobby does not know.
  const std::wstring id = window.getUserId();
  // Leaving a race or the results ends the LAN game; the menu flow goes on.
  if (id == GameIds::kModeResultsOkButton || id == GameIds::kPauseLeaveRaceButton) {
    leave();
    return false;
  }
  // Leaves before the modes are reset and level 0 is started, the same order as
  // leaveLostLanLoad().
  if (id == GameIds::kConnectionLostOkButton) {
    leave();
    m_links.modes->resetAll();
    m_game.startLevel(0);
    return true;
  }
  if (id == GameIds::kCarContinueButton) {
    // A LAN client races on the host's track: its car choice ends here.
    if (!m_open || m_conn.isHost()) return false;
    // The click counts as handled even when the selected car may not be used: the player then
    // stays in the car menu.
    if (m_game.maySelectedBeUsed(GameIds::kCarSelectMenu)) finishCarChoice();
    return true;
  }
  if (id == GameIds::kCreateServerButton) {
    // createHost() has already shown its notice, so a failure only ends the click, with no menu
    // change and m_open unchanged.
    if (!createHost()) return true;
    m_open = true;
    m_conn.setHost(true);
    m_conn.socket()->setHosting(true);
    m_lists.styleClientRows();
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kFindServerButton) {
    if (!startServerSearch()) return true;
    m_open = true;
    // Servers from an earlier search are removed before the new one is asked for. The loop relies
    // on remove() taking the entry out of the list, which is why it reads back() anew on each
    // pass.
    m_conn.setHost(false);
    while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
    m_lists.styleServerRows();
    m_conn.socket()->searchServers(true);
  } else if (id == GameIds::kAcceptClientButton) {
    // Answers the request that has waited longest. The same entry moves from pending to players
    // and is not removed, so its pointer and its found socket stay in use.
    if (!m_lists.pending.empty() && m_conn.socket() != nullptr) {
      LobbyEntry* entry = m_lists.pending.front();
      m_conn.socket()->answerConnectRequest(*entry->found, true);
      m_lists.pending.erase(m_lists.pending.begin());
      m_lists.players.push_back(entry);
    }
    m_lists.styleClientRows();
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kDenyClientButton) {
    if (!m_lists.pending.empty() && m_conn.socket() != nullptr) {
      // The answer needs the entry's found socket, so it goes out before remove() drops the entry.
      m_conn.socket()->answerConnectRequest(*m_lists.pending.front()->found, false);
      m_lists.remove(m_lists.pending.front());
    }
    m_game.switchToMenu(GameIds::kHostWaitClientsMenu);
  } else if (id == GameIds::kConnectButton) {
    if (m_lists.chosenServer != nullptr && m_conn.socket() != nullptr) {
      m_conn.socket()->sendConnectRequest(*m_lists.chosenServer->found, std::wstring());
      m_game.switchToMenu(GameIds::kClientConnectWaitMenu);
      // Looked up after the menu change; a missing label only costs the text, as the request has
      // already been sent.
      if (Trov::GUILabel* label = findLabel(GameIds::kConnectWaitLabel))
        label->setText(m_game.text(GameIds::kConnectingToText) + m_lists.nameOf(m_lists.chosenServer));
    }
  } else if (id == GameIds::kConnectCancelButton) {
    if (m_lists.chosenServer != nullptr && m_conn.socket() != nullptr) {
      // The cancel is sent first because it reads chosenServer->found. After the loop that entry
      // is gone, so chosenServer must be null before the rows are rebuilt.
      m_conn.socket()->sendConnectCancel(*m_lists.chosenServer->found);
      while (!m_lists.servers.empty()) m_lists.remove(m_lists.servers.back());
      m_lists.chosenServer = nullptr;
      m_lists.rebuildServerRows();
      m_conn.socket()->restartSearch(false);
    }
    m_game.switchToMenu(GameIds::kClientSearchMenu);
  } else if (id == GameIds::kKickClientButton) {
    // Any missing link, no chosen client, no found socket or no player, gives null, and the click
    // then does nothing.
    Trov::SocketPlayer* player = m_lists.chosenClient != nullptr && m_lists.chosenClient->found != nullptr
                                     ? m_lists.chosenClient->found->getPlayer()
                                     : nullptr;
    if (player != nullptr && m_conn.socket() != nullptr) {
      m_conn.socket()->kickPlayer(*player);
      // Only the choice is dropped here, so a second click cannot kick the same player; the entry
      // itself is not removed in this branch.
      m_lists.chosenClient = nullptr;
    }
  } else if (id == GameIds::kChatSendButton) {
    sendChatLine();
  } else if (id == GameIds::kHostStartButton) {
    if (!m_lists.players.empty() && m_conn.socket() != nullptr) {
      // Hosting ends before the choice begins, so the group is settled when the start packet goes
      // out.
      m_conn.socket()->setHosting(false);
      // Flags left from an earlier race would make allClientsChoseCars() true before anyone has
      // chosen.
      for (LobbyEntry* entry : m_lists.players) entry->choiceFinished = false;
      m_game.setGameState(menuflow::GameState::ModeChoice);
      m_game.switchToMenu(GameIds::kModeMenu);
      m_game.selectItemSilently(GameIds::kModeSelectMenu);
      StartAuswahlDatenpaket start;
      sendToPlayers(start, kEveryPlayer, Trov::SendTarget::kNoDeadline);
      // A client still joining does not hear it yet: it is told once it
      // has joined (the game tick).
      for (LobbyEntry* entry : m_lists.players) entry->startChoiceSent = m_conn.hasJoined(*entry);
      // A chat still showing its placeholder was never used and is hidden; one with typed text
      // stays open.
      if (m_chat.placeholder()) toggleChat(false);
    }
  } else if (id == GameIds::kLockHostButton) {
    if (m_conn.socket() != nullptr) {
      // The label names what the next click does. If hosting is on, open becomes false, hosting
      // stops and the label offers to open; the click after that reverses both.
      const bool open = !m_conn.socket()->isHosting();
      m_conn.socket()->setHosting(open);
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
  // Either sign of a LAN game is enough: m_open may be false while a socket still exists. Without
  // both, passing through these menus does nothing.
  if (name == GameIds::kMainMenu || name == GameIds::kMultiplayerMenu) {
    // Out of the LAN layer: the socket, its entries and the chat go.
    if (m_open || m_conn.socket() != nullptr) leave();
  } else if (name == GameIds::kTrackMenu) {
    // finishCarChoice() decides itself whether reaching the track menu ends the choice; a host
    // that still picks a track is not affected.
    finishCarChoice();
  } else if (name == GameIds::kClientSearchMenu) {
    // Only entry from the multiplayer menu opens a search. Cancelling a connect also leads to this
    // menu, and the running socket and its search must survive that.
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

// ------------------------------------------------------------ the loader's LAN steps

void NetLobby::onLevelStart() {
  // Starts from the values of a race without peers: one player, in slot 0. sendStartParams() on
  // the host or takeStartParams() on a client overwrites them, so this must run before either.
  m_startParamsReceived = false;
  m_racePlayers = 1;
  m_ownSlot = 0;
  m_carChoices.clear();
  m_peerSlots.clear();
  m_emptySlots.clear();
}

// With no clients in the list the result is true, so a caller that needs a partner must ask for
// one separately.
bool NetLobby::allClientsChoseCars() const {
  return std::all_of(m_lists.players.begin(), m_lists.players.end(),
                     [](const LobbyEntry* e) { return e->choiceFinished; });
}

void NetLobby::sendStartParams(int levelKind, std::uint32_t seed, const std::wstring& modeName,
                               const std::wstring& trackName) {
  // The accepted clients plus the host itself. With three clients the count is 4, and the clients
  // get slots 1, 2 and 3 in list order; slot 0 stays the host's.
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
    // A client without a player gets no packet, yet it keeps its slot and is counted in
    // m_racePlayers. Its slot can later turn up in findEmptySlots().
    if (m_conn.socket() != nullptr && player != nullptr)
      m_conn.socket()->sendPaket(params, Trov::SendTarget::forPlayer(player), true);
  }
  m_racePlayers = players;
}

// The client's counterpart of sendStartParams(). It must run before sendOwnCarChoice(), which
// stamps the choice with m_ownSlot.
void NetLobby::takeStartParams() {
  m_racePlayers = m_startParams.m_playerCount;
  m_ownSlot = m_startParams.m_startSlot;
}

// Keeps at most one choice per start slot: a second choice for slot 2 overwrites the first instead
// of adding an entry, so a repeated packet does no harm.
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
  // Without a car name, all three texts carry the last-used marker in place of a car, a player
  // name and the third text.
  if (!carName.empty()) {
    choice.m_carName.set(carName);
    const Trov::SocketPlayer* own = m_conn.socket() != nullptr ? m_conn.socket()->getOwnPlayer() : nullptr;
    choice.m_playerName.set(own != nullptr ? own->getName() : std::wstring());
    choice.m_thirdText.set(std::wstring());
  } else {
    choice.m_carName.set(GameIds::kLastUsed);
    choice.m_playerName.set(GameIds::kLastUsed);
    choice.m_thirdText.set(GameIds::kLastUsed);
  }
  choice.m_startSlot = m_ownSlot;
  // Stored here as well as sent, because carChoicesComplete() awaits this player's own slot among
  // the stored choices.
  storeCarChoice(choice);
  sendToPlayers(choice, kEveryPlayer, Trov::SendTarget::kNoDeadline);
}

const std::vector<int>& NetLobby::findEmptySlots() {
  // A LAN player who left before choosing its car leaves its start slot
  // empty; every player still in the game finds the same slots.
  std::vector<int> present{m_ownSlot};
  for (const CarAuswahlDatenpaket& choice : m_carChoices) present.push_back(choice.m_startSlot);
  // For example, with 4 race players, own slot 0 and choices from slots 1 and 3, slot 2 is the
  // empty one. The result is kept in the member, so the returned reference holds its content until
  // the next call or onLevelStart().
  m_emptySlots = lan::emptySlots(m_racePlayers, present);
  for (int slot : m_emptySlots)
    lobbyLog(75, Trov::LOG_TYPE_INFO,
             L"NetLobby: start slot " + std::to_wstring(slot) + L" stays empty: its player left");
  return m_emptySlots;
}

// Compares the slots whose choice is here with those still awaited. The host knows each client's
// slot from its own list; a client has to work out its peers from the socket's players.
bool NetLobby::carChoicesComplete() const {
  lan::ChoiceWait wait;
  for (const CarAuswahlDatenpaket& choice : m_carChoices) wait.present.push_back(choice.m_startSlot);
  wait.awaited.push_back(m_ownSlot);
  if (m_conn.isHost()) {
    for (const LobbyEntry* entry : m_lists.players) wait.awaited.push_back(entry->slot);
  } else {
    wait.awaited.push_back(lan::kHostSlot);
    // The other clients still in the game: by the slot they claimed, or
    // still to claim one. A connection the host has not announced is no
    // player yet.
    if (m_conn.socket() != nullptr) {
      for (const Trov::SocketPlayer* player : m_conn.socket()->getPlayers()) {
        // Leaves out this player and the host, whose slots are already awaited, and players who
        // are lost or not identified, for whom the race would wait in vain.
        if (player == m_conn.socket()->getOwnPlayer() || player->isLost() || !player->isIdentified() ||
            player->isInGroup(Trov::SocketPlayer::HOST_GROUP))
          continue;
        // A negative slot means that the peer has not claimed one yet. It is counted instead of
        // named, so the wait still knows that a choice is missing.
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

// Builds a fresh list on each call. An entry without a player gets id 0 but still appears, with
// its name and its choice state.
std::vector<NetLobby::Client> NetLobby::clients() const {
  std::vector<Client> clients;
  for (const LobbyEntry* entry : m_lists.players) {
    Client client;
    const Trov::SocketPlayer* player = entry->found != nullptr ? entry->found->getPlayer() : nullptr;
    client.id = player != nullptr ? player->getPlayerID() : 0;
    client.name = m_lists.nameOf(entry);
    // The flag speaks for the menu phase only. A client in slot 2 that finished there shows as
    // unfinished again during LOAD_POST_INIT until a choice with start slot 2 is stored.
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
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: the host left while the race loaded; back to the menu level");
  leave();
  m_links.modes->resetAll();
  m_game.startLevel(0);
  const std::wstring notice = m_game.text(GameIds::kServerLostText);
  // The notice is put up after the start of the menu level, as the last step of the way back.
  m_game.showNoticeFor(notice, Notice::kConnectionLostLength);
  lobbyLog(75, Trov::LOG_TYPE_INFO, L"NetLobby: notice: " + notice);
}

// A host has a partner once a client is accepted, a client once it has a connected server;
// requests still pending do not count.
bool NetLobby::hasPartner() const { return !m_lists.players.empty() || m_lists.connectedServer != nullptr; }

// ------------------------------------------------------------ the tick's network step

void NetLobby::tick(double realStep) {
  // The sockets are updated first, so a host lost in this very tick is acted on before the
  // connection's own step runs.
  m_links.sockets->update();
  if (m_conn.takeHostLostWhileLoading()) {
    leaveLostLanLoad();
    return;
  }
  m_conn.tick();
  // The lobby's step may have left the game: nothing more to do.
  if (m_left) return;
  // A client asks to join: the host is asked about the first one.
  if (m_conn.isHost() && !m_lists.pending.empty()) {
    Trov::GUIMenu* waiting = m_links.menus->findMenu(GameIds::kHostWaitClientsMenu);
    // The question comes up only while the host is on its waiting menu. Accepting or denying leads
    // back there, so with two requests pending the second is asked about on a later tick.
    if (waiting != nullptr && waiting->isActive()) {
      m_game.switchToMenu(GameIds::kHostConnectClientsMenu);
      m_lists.updateClientNameButton();
    }
  }
  logPacketSummaries(GetTickCount());
  m_chat.fade(realStep, m_game.isMenuLevel());
}
