// The protocol a Socket speaks with the other copies of the game: discovery,
// the connect handshake, player synchronisation, leaving, the host hand-over
// and kicking.
#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/net/Socket.h"

namespace Trov {

namespace {

std::wstring playerText(const SocketPlayer& p) {
  return p.getName() + L" ID: " + std::to_wstring(p.getPlayerID()) + L" ADDI: " + addressToString(p.getAddress());
}

}  // namespace

// ---- the game's calls -------------------------------------------------------

void Socket::sendConnectRequest(FoundSocket& found, const std::wstring& joinPassword) {
  ConnectionDatenPaket request(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, joinPassword);
  found.connectRequested = true;
  sendPaket(request, SendTarget::forAddress(found.address), false);
}

void Socket::sendConnectCancel(FoundSocket& found) {
  ConnectionDatenPaket cancel(ConnectionDatenPaket::CTYP_CONNECT_CANCEL);
  found.connectRequested = false;
  sendPaket(cancel, SendTarget::forAddress(found.address), false);
}

void Socket::answerConnectRequest(FoundSocket& found, bool accept) {
  found.accepted = accept;
  found.acceptedAt = now();
  sendConnectAnswer(found.address, accept);
}

void Socket::sendConnectAnswer(const SOCKADDR_IN& address, bool accept) {
  ConnectionDatenPaket answer(
      accept ? ConnectionDatenPaket::CTYP_CONNECT_ACCEPT : ConnectionDatenPaket::CTYP_CONNECT_DENIED,
      accept ? m_ownPlayer->getPort() : 0);
  sendPaket(answer, SendTarget::forAddress(address), false);
}

void Socket::sendSocketInfo(FoundSocket& found, SocketInfoDatenPaket& info) {
  info.setPlayerCount(static_cast<std::int32_t>(m_players.size()));
  info.setPlayerLimit(m_playerLimit);
  info.setAddress(m_ownUdpAddress);
  info.setLocked(!m_joinPassword.empty());
  info.setName(m_ownPlayer->getName());
  sendPaket(info, SendTarget::forAddress(found.address), false);
}

bool Socket::kickPlayer(SocketPlayer& player) {
  if (!m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP)) return false;
  MySyncDatenPaket kick(MySyncDatenPaket::STYP_KICK);
  return sendPaket(kick, SendTarget::forPlayer(&player), true);
}

MySyncDatenPaket Socket::ownInfo(std::uint32_t syncType) {
  const std::wstring name = m_ownPlayer->getName();
  return MySyncDatenPaket(syncType, &name, &m_ownPlayer->getAddress(),
                          static_cast<std::int32_t>(m_ownPlayer->getGroups()), m_ownPlayer->getPlayerID());
}

void Socket::sendPlayerInfo() {
  MySyncDatenPaket info = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO);
  sendPaket(info, SendTarget::forGroups(0xFFFFFFFFu), true);
}

void Socket::onPlayerRenamed(NamedObject* object, const std::wstring& newName, const std::wstring& oldName) {
  (void)object;
  (void)newName;
  (void)oldName;
  sendPlayerInfo();
}

// ---- discovery and the connect handshake -------------------------------------

void Socket::onConnectionPaket(ConnectionDatenPaket& paket, const SOCKADDR_IN& address) {
  FoundSocket* found = findFoundSocket(paket.getSenderGUID());
  if (found && sameAddress(found->address, address)) found->lastHeard = now();
  const std::uint32_t type = paket.getConnectionType();
  if (m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP)) {
    if (type == ConnectionDatenPaket::CTYP_SEARCH_SERVER) {
      if (!m_hosting || (m_playerLimit != -1 && m_players.size() >= static_cast<std::size_t>(m_playerLimit))) return;
      if (!allowReply(address)) return;
      ConnectionDatenPaket answer(ConnectionDatenPaket::CTYP_SERVER_FOUND);
      sendPaket(answer, SendTarget::forAddress(address), false);
      if (!found) {
        found = addFoundSocket(address, paket.getSenderGUID());
        if (!found) return;
        if (m_automaticInfo && allowReply(address)) {
          ConnectionDatenPaket ask(ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST);
          sendPaket(ask, SendTarget::forAddress(address), false);
        }
        searcherFound.emit(*this, *found);
      }
      return;
    }
    if (type == ConnectionDatenPaket::CTYP_CONNECT_REQUEST) {
      if (!allowReply(address)) return;
      if (!found) {
        sendConnectAnswer(address, false);
        return;
      }
      const bool wrongPassword = !m_joinPassword.empty() && paket.getPassword() != m_joinPassword;
      const bool full = static_cast<std::uint32_t>(m_players.size()) >= static_cast<std::uint32_t>(m_playerLimit);
      if (wrongPassword || !m_hosting || full) {
        answerConnectRequest(*found, false);
      } else if (m_autoAccept) {
        answerConnectRequest(*found, true);
      } else {
        connectRequested.emit(*this, *found);
      }
      return;
    }
    if (type == ConnectionDatenPaket::CTYP_CONNECT_CANCEL) {
      if (found) connectCancelled.emit(*this, *found);
      return;
    }
  } else {
    if (type == ConnectionDatenPaket::CTYP_SERVER_FOUND) {
      if (found) return;
      found = addFoundSocket(address, paket.getSenderGUID());
      if (!found) return;
      if (m_automaticInfo && allowReply(address)) {
        ConnectionDatenPaket ask(ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST);
        sendPaket(ask, SendTarget::forAddress(address), false);
      }
      serverFound.emit(*this, *found);
      return;
    }
    if (type == ConnectionDatenPaket::CTYP_CONNECT_ACCEPT) {
      // Only the answer to a request this socket sent to that host, from its
      // address, and only while not joined to a host yet.
      if (!found || !found->connectRequested || !sameAddress(found->address, address) || m_serverCandidate ||
          !findPlayersByGroups(SocketPlayer::HOST_GROUP).empty()) {
        log(50, LOG_TYPE_ERROR, L"CTYP_CONNECT_ACCEPT without a request, ignored. From: " + addressToString(address),
            true);
        return;
      }
      found->connectRequested = false;
      auto* server = new SocketPlayer(L"SERVER");
      server->setIdentified(false);
      server->startHandshake(now());
      SOCKADDR_IN to = address;
      to.sin_port = htons(paket.getTcpPort());
      server->setAddress(to);
      if (!server->createSocket() || !server->selectEvents(window(), kSocketMessage, kConnectEvents) ||
          !server->connectSocket()) {
        server->release();
        return;
      }
      found->setPlayer(server);
      m_players.push_back(server);
      m_serverCandidate = server;
      return;
    }
    if (type == ConnectionDatenPaket::CTYP_CONNECT_DENIED) {
      if (!found) return;
      found->connectRequested = false;
      connectDenied.emit(*this, *found);
      return;
    }
  }
  if (type == ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST && found) {
    if (!allowReply(found->address)) return;
    if (!m_automaticInfo) {
      socketInfoRequested.emit(*this, *found);
    } else {
      SocketInfoDatenPaket info(0);
      sendSocketInfo(*found, info);
    }
  }
}

// ---- player synchronisation -------------------------------------------------

bool Socket::isHostPeer(const SocketPlayer& player) const {
  return player.isInGroup(SocketPlayer::HOST_GROUP) || &player == m_serverCandidate;
}

void Socket::applyInfo(SocketPlayer& player, const MySyncDatenPaket& paket, bool mayCarryHostGroup, bool takeID) {
  const std::wstring name = paket.getName();
  if (name != player.getName()) {
    if (name.empty() || nameInUse(name, &player)) {
      log(50, LOG_TYPE_ERROR, L"Name already in use, kept " + player.getName() + L": " + name, true);
    } else {
      player.setName(name);
    }
  }
  // Where the peer listens: its port; the address is the one its connection
  // comes from, whatever the packet says.
  const std::uint16_t port = ntohs(paket.getAddress().sin_port);
  if (port != 0) player.setPort(port);
  std::uint32_t groups = static_cast<std::uint32_t>(paket.getValue());
  // The host group moves only by a hand-over: a peer cannot claim or drop it.
  if (!mayCarryHostGroup) {
    groups = (groups & ~SocketPlayer::HOST_GROUP) | (player.getGroups() & SocketPlayer::HOST_GROUP);
  }
  player.setGroups(groups);
  if (takeID && paket.getPlayerID() != player.getPlayerID()) player.setPlayerID(paket.getPlayerID());
}

void Socket::bindFound(SocketPlayer& player, const MySyncDatenPaket& paket, bool logMissing) {
  if (FoundSocket* found = findFoundSocket(paket.getSenderGUID())) {
    if (found->player != &player) found->setPlayer(&player);
  } else if (logMissing) {
    log(100, LOG_TYPE_ERROR, playerText(player) + L" FoundSocket not Found ", false);
  }
}

void Socket::onSyncPaket(MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  switch (paket.getSyncType()) {
    case MySyncDatenPaket::STYP_PLAYER_ID: {
      if (ownIsHost || !isHostPeer(sender)) return violation(sender, L"STYP_PLAYER_ID");
      const std::uint32_t id = static_cast<std::uint32_t>(paket.getValue());
      // Even the host cannot give an ID that a player here holds.
      if (id == 0 || playerIDInUse(id, m_ownPlayer, false)) return violation(sender, L"STYP_PLAYER_ID in use");
      m_ownPlayer->setPlayerID(id);
      // The host answered: the rest of the join has the whole timeout again.
      // A busy host (loading its menus) takes each step in its own time; one
      // that stops answering is still dropped.
      sender.startHandshake(now());
      const std::uint32_t port = static_cast<std::uint32_t>(ntohs(paket.getAddress().sin_port)) + id;
      if (port <= 0xFFFF) {
        m_ownPlayer->setPort(static_cast<std::uint16_t>(port));
      } else {
        log(50, LOG_TYPE_ERROR, L"STYP_PLAYER_ID gives no valid port: " + std::to_wstring(port), true);
      }
      playerInfoChanged.emit(*this, *m_ownPlayer);
      MySyncDatenPaket answer = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT);
      sendPaket(answer, SendTarget::forPlayer(&sender), true);
      return;
    }
    case MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT: {
      if (!ownIsHost || sender.isIdentified()) return violation(sender, L"STYP_PLAYER_INFO_NEW_CLIENT");
      // A join needs the connect request this host accepted, from the same
      // GUID and the same machine, once; and a name of its own. The ID
      // stays the one this host gave.
      FoundSocket* found = findFoundSocket(paket.getSenderGUID());
      if (!found) log(100, LOG_TYPE_ERROR, playerText(sender) + L" FoundSocket not Found ", false);
      if (!found || !found->accepted || found->player ||
          found->address.sin_addr.S_un.S_addr != sender.getAddress().sin_addr.S_un.S_addr)
        return refuseJoin(sender, L"no accepted connect request");
      const std::wstring name = paket.getName();
      if (name.empty() || nameInUse(name, &sender)) return refuseJoin(sender, L"name already in use: " + name);
      if (paket.getPlayerID() != sender.getPlayerID())
        log(50, LOG_TYPE_WARNING,
            L"Player ID " + std::to_wstring(paket.getPlayerID()) + L" claimed, kept " +
                std::to_wstring(sender.getPlayerID()),
            true);
      found->accepted = false;
      applyInfo(sender, paket, false, false);
      sender.finishHandshake();
      sender.setIdentified(true);
      bindFound(sender, paket, false);
      playerJoined.emit(*this, sender);
      if (!isKnownPlayer(&sender)) return;
      log(15, LOG_TYPE_INFO, playerText(sender), false);
      playerInfoChanged.emit(*this, sender);
      MySyncDatenPaket answer = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO_SERVER);
      sendPaket(answer, SendTarget::forPlayer(&sender), true);
      return;
    }
    case MySyncDatenPaket::STYP_PLAYER_INFO_SERVER: {
      if (ownIsHost || &sender != m_serverCandidate) return violation(sender, L"STYP_PLAYER_INFO_SERVER");
      if (paket.getPlayerID() == 0 || playerIDInUse(paket.getPlayerID(), &sender, false) || paket.getName().empty() ||
          nameInUse(paket.getName(), &sender))
        return violation(sender, L"STYP_PLAYER_INFO_SERVER with an ID or name in use");
      applyInfo(sender, paket, true, true);
      sender.finishHandshake();
      sender.setIdentified(true);
      m_serverCandidate = nullptr;
      bindFound(sender, paket, true);
      if (sender.isInGroup(SocketPlayer::HOST_GROUP)) connectedToServer.emit(*this, sender);
      if (!isKnownPlayer(&sender)) return;
      log(15, LOG_TYPE_INFO, playerText(sender), false);
      playerInfoChanged.emit(*this, sender);
      bool listening = openServerSocket();
      if (!listening && m_ownPlayer->getPort() != 0) {
        // The port the ID gives is taken on this machine: listen on a free
        // one and tell the others where (before asking for the player list,
        // so the host passes the right address on).
        log(50, LOG_TYPE_WARNING,
            L"TCP port " + std::to_wstring(m_ownPlayer->getPort()) + L" not available, listening on a free port", true);
        m_ownPlayer->setPort(0);
        listening = openServerSocket();
        if (listening) sendPlayerInfo();
      }
      if (listening) {
        MySyncDatenPaket request(MySyncDatenPaket::STYP_REQUEST_ALL_PLAYER_INFOS);
        sendPaket(request, SendTarget::forPlayer(&sender), true);
      }
      return;
    }
    case MySyncDatenPaket::STYP_PLAYER_INFO:
      if (!sender.isIdentified()) {
        // Only a newcomer that connected to this client introduces itself
        // so: with the ID its host gave it, which no other player may hold,
        // and a name of its own.
        if (ownIsHost || &sender == m_serverCandidate) return violation(sender, L"STYP_PLAYER_INFO before joining");
        const std::wstring name = paket.getName();
        if (name.empty() || nameInUse(name, &sender)) return refuseJoin(sender, L"name already in use: " + name);
        if (paket.getPlayerID() == 0 || playerIDInUse(paket.getPlayerID(), &sender, false))
          return refuseJoin(sender, L"player ID in use: " + std::to_wstring(paket.getPlayerID()));
        applyInfo(sender, paket, false, true);
        sender.finishHandshake();
        sender.setIdentified(true);
      } else {
        // A known player: its name (when free), port and groups; its ID
        // stays.
        applyInfo(sender, paket, false, false);
      }
      bindFound(sender, paket, false);
      log(15, LOG_TYPE_INFO, L"Update: " + playerText(sender), false);
      playerInfoChanged.emit(*this, sender);
      return;
    case MySyncDatenPaket::STYP_REQUEST_ALL_PLAYER_INFOS: {
      if (!ownIsHost || !sender.isIdentified()) return violation(sender, L"STYP_REQUEST_ALL_PLAYER_INFOS");
      std::vector<SocketPlayer*> others;
      for (SocketPlayer* p : m_players)
        if (p != &sender) others.push_back(p);
      for (std::size_t i = 0; i < others.size(); ++i) {
        SocketPlayer* p = others[i];
        const std::wstring name = p->getName();
        MySyncDatenPaket entry(MySyncDatenPaket::STYP_ALL_PLAYER_INFOS, &name, &p->getAddress(),
                               static_cast<std::int32_t>(p->getGroups()), p->getPlayerID());
        if (i + 1 == others.size()) {
          entry.setFlag1(1);
          entry.setFlag2(1);
        }
        sendPaket(entry, SendTarget::forPlayer(&sender), true);
      }
      return;
    }
    case MySyncDatenPaket::STYP_ALL_PLAYER_INFOS: {
      if (ownIsHost || !isHostPeer(sender)) return violation(sender, L"STYP_ALL_PLAYER_INFOS");
      m_allPlayerInfosReceived = paket.getFlag1() != 0;
      const SOCKADDR_IN& address = paket.getAddress();
      const bool known = !findPlayersByAddress(address).empty() ||
                         std::any_of(m_pendingPlayers.begin(), m_pendingPlayers.end(),
                                     [&](SocketPlayer* p) { return sameAddress(p->getAddress(), address); });
      // Never ourselves, never past the player bound, never an ID or a name
      // that a player here holds.
      const bool taken = !known && (paket.getPlayerID() == 0 || playerIDInUse(paket.getPlayerID(), nullptr, false) ||
                                    paket.getName().empty() || nameInUse(paket.getName(), nullptr));
      if (taken) log(50, LOG_TYPE_ERROR, L"STYP_ALL_PLAYER_INFOS entry with an ID or name in use ignored", true);
      if (!known && !taken && !sameAddress(address, m_ownPlayer->getAddress()) &&
          m_players.size() + m_pendingPlayers.size() < kPlayerLimit) {
        auto* player = new SocketPlayer(paket.getName());
        player->setAddress(address);
        player->setGroups(static_cast<std::uint32_t>(paket.getValue()) & ~SocketPlayer::HOST_GROUP);
        player->setPlayerID(paket.getPlayerID());
        log(15, LOG_TYPE_INFO, L" New: " + playerText(*player), false);
        if (!player->createSocket() || !player->selectEvents(window(), kSocketMessage, kConnectEvents)) {
          player->release();
        } else {
          m_pendingPlayers.push_back(player);
        }
      }
      if (paket.getFlag1() != 0) log(20, LOG_TYPE_INFO, L" All Player Infos received!", false);
      return;
    }
    case MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO: {
      MySyncDatenPaket answer = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO);
      sendPaket(answer, SendTarget::forPlayer(&sender), true);
      return;
    }
    case MySyncDatenPaket::STYP_SOCKET_DISCONNECT: {
      const bool wasHost = sender.isInGroup(SocketPlayer::HOST_GROUP);
      sender.addRef();
      losePlayer(&sender);
      if (wasHost) disconnect(true);
      sender.release();
      return;
    }
    case MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER: {
      if (!sender.isInGroup(SocketPlayer::HOST_GROUP)) return violation(sender, L"STYP_DISCONNECT_MAKE_TO_NEW_SERVER");
      sender.addRef();
      const std::vector<SocketPlayer*> hosts = findPlayersByGroups(SocketPlayer::HOST_GROUP);
      if (!hosts.empty()) {
        SocketPlayer* old = hosts.front();
        log(15, LOG_TYPE_INFO,
            old->getName() + L" ADDI: " + addressToString(old->getAddress()) + L" isnt the Server anymore!", false);
        old->removeFromGroup(SocketPlayer::HOST_GROUP);
      }
      const std::vector<SocketPlayer*> named = findPlayersByName(paket.getName());
      if (!named.empty()) {
        SocketPlayer* next = named.front();
        log(25, LOG_TYPE_INFO,
            next->getName() + L" ADDI: " + addressToString(next->getAddress()) + L" is the Server now!!", false);
        next->addToGroup(SocketPlayer::HOST_GROUP);
        const bool own = false;
        serverChanged.emit(*this, *next, own);
      } else if (m_ownPlayer->getName() == paket.getName()) {
        becomeHost(paket, sender.getAddress());
      }
      if (m_udpOpen && isKnownPlayer(&sender)) losePlayer(&sender);
      sender.release();
      return;
    }
    case MySyncDatenPaket::STYP_KICK:
      if (ownIsHost || !sender.isInGroup(SocketPlayer::HOST_GROUP)) return violation(sender, L"STYP_KICK");
      {
        const std::vector<SocketPlayer*> players = m_players;
        for (SocketPlayer* p : players) p->addRef();
        for (SocketPlayer* p : players) {
          p->setLost(true);
          playerLost.emit(*this, *p);
        }
        disconnect(false);
        for (SocketPlayer* p : players) p->release();
      }
      return;
    default:
      return violation(sender, L"unknown sync type " + std::to_wstring(paket.getSyncType()));
  }
}

void Socket::becomeHost(const MySyncDatenPaket& paket, const SOCKADDR_IN& senderAddress) {
  log(25, LOG_TYPE_INFO, m_ownPlayer->getName() + L" ADDI: " + addressToString(senderAddress) + L" I am the Server!!",
      false);
  m_playerLimit = paket.getValue();
  m_autoAccept = paket.getFlag1() != 0;
  m_hosting = paket.getFlag2() != 0;
  m_joinPassword = paket.getPassword();
  m_ownPlayer->closeSocket();
  m_ownPlayer->addToGroup(SocketPlayer::HOST_GROUP);
  m_ownPlayer->setPort(ntohs(paket.getAddress().sin_port));
  bool ok = openServerSocket();
  if (ok) {
    closeUdpSocket();
    ok = openUdpSocket() && bindUdpSocket();
  }
  if (!ok) {
    disconnect(false);
    return;
  }
  const bool own = true;
  serverChanged.emit(*this, *m_ownPlayer, own);
}

}  // namespace Trov
