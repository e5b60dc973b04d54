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
  m_requestedPassword = request.getPassword();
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
  info.setPlayerCount(static_cast<std::int32_t>(countPlayersInGame()));
  info.setPlayerLimit(m_playerLimit);
  info.setAddress(m_ownUdpAddress);
  info.setLocked(!m_joinPassword.empty());
  info.setName(m_ownPlayer->getName());
  sendPaket(info, SendTarget::forAddress(found.address), false);
}

bool Socket::kickPlayer(SocketPlayer& player) {
  if (!m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP) || !isKnownPlayer(&player)) return false;
  MySyncDatenPaket kick(MySyncDatenPaket::STYP_KICK);
  const bool sent = sendPaket(kick, SendTarget::forPlayer(&player), true);
  // The kick is the last the player hears: what waits for it goes now, then
  // the connection ends, so a player that ignores the kick hears nothing
  // more of the game.
  {
    const SendingAtOnce atOnce(*this);
    flushConnection(player, false);
  }
  player.shutdownSocket();
  logConnectionLine(player.getAddress(), 25, LOG_TYPE_INFO, L"Kicked, connection closed: " + playerText(player), true);
  if (isKnownPlayer(&player)) losePlayer(&player);
  return sent;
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
  const std::uint32_t type = paket.getConnectionType();
  if (found && sameAddress(found->address, address)) {
    found->lastHeard = now();
  } else if (found && type != ConnectionDatenPaket::CTYP_SEARCH_SERVER &&
             type != ConnectionDatenPaket::CTYP_SERVER_FOUND) {
    // The GUID is that found socket's: from anywhere else it changes
    // nothing (a search is only answered, to the searcher).
    dropPaket(nullptr, address, paket.describe() + L" under the GUID of " + addressToString(found->address));
    return;
  }
  if (m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP)) {
    if (type == ConnectionDatenPaket::CTYP_SEARCH_SERVER) {
      if (!m_hosting || (m_playerLimit != -1 && countPlayersInGame() >= static_cast<std::size_t>(m_playerLimit)))
        return;
      if (!allowReply(address)) return;
      ConnectionDatenPaket answer(ConnectionDatenPaket::CTYP_SERVER_FOUND);
      sendPaket(answer, SendTarget::forAddress(address), false);
      // The searcher's game opened its socket anew (a search again after a
      // refused or cancelled join): its info requests come from there now.
      if (found && !sameAddress(found->address, address)) {
        moveSearcher(*found, address);
        return;
      }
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
      // A player in the game asks nothing more: no answer would be its.
      if (found->player) {
        dropPaket(nullptr, address, paket.describe() + L" of a player in the game");
        return;
      }
      const bool wrongPassword = !m_joinPassword.empty() && paket.getPassword() != m_joinPassword;
      const bool full = static_cast<std::uint32_t>(countPlayersInGame()) >= static_cast<std::uint32_t>(m_playerLimit);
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
      if (found && !found->player) connectCancelled.emit(*this, *found);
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
        logPaketLine(50, LOG_TYPE_ERROR,
                     L"CTYP_CONNECT_ACCEPT without a request, ignored. From: " + addressToString(address), true);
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
      // Only the answer to a request this socket sent to that host, or the
      // host's refusal of the join under way with it.
      if (!found) return;
      if (!found->connectRequested && found->player != nullptr && found->player == m_serverCandidate) {
        SocketPlayer* candidate = m_serverCandidate;
        candidate->addRef();
        logConnectionLine(address, 50, LOG_TYPE_ERROR, L"Join refused by the host: " + addressToString(address), true);
        joinRefused.emit(*this, *found);
        if (isKnownPlayer(candidate)) losePlayer(candidate);
        candidate->release();
        return;
      }
      if (!found->connectRequested) {
        dropPaket(nullptr, address, paket.describe() + L" without a request");
        return;
      }
      found->connectRequested = false;
      connectDenied.emit(*this, *found);
      return;
    }
  }
  if (type == ConnectionDatenPaket::CTYP_SOCKET_INFO_REQUEST && found) {
    if (!allowReply(found->address) || !allowInfoAnswer(found->address)) return;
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
  const std::wstring name = printableLine(paket.getName());
  if (name != player.getName()) {
    const std::size_t limit = isHostPeer(player) ? kGameNameLimit : kPlayerNameLimit;
    if (const std::wstring why = nameRefusal(paket.getName(), &player, limit); !why.empty()) {
      logPaketLine(50, LOG_TYPE_ERROR, L"Renaming refused (" + why + L"), kept " + player.getName() + L": " + name,
                   true);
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
    // Never one that belongs to another player's connection.
    if (found->player && found->player != &player) {
      logPaketLine(50, LOG_TYPE_ERROR, playerText(player) + L" FoundSocket belongs to another player", false);
    } else if (found->player != &player) {
      found->setPlayer(&player);
    }
  } else if (logMissing) {
    logPaketLine(100, LOG_TYPE_ERROR, playerText(player) + L" FoundSocket not Found ", false);
  }
}

void Socket::onSyncPaket(MySyncDatenPaket& paket, SocketPlayer& sender) {
  switch (paket.getSyncType()) {
    case MySyncDatenPaket::STYP_PLAYER_ID:
      return onPlayerIdGiven(paket, sender);
    case MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT:
      return onNewClientInfo(paket, sender);
    case MySyncDatenPaket::STYP_PLAYER_INFO_SERVER:
      return onServerPlayerInfo(paket, sender);
    case MySyncDatenPaket::STYP_PLAYER_INFO:
      return onPlayerInfo(paket, sender);
    case MySyncDatenPaket::STYP_REQUEST_ALL_PLAYER_INFOS:
      return onPlayerListRequest(sender);
    case MySyncDatenPaket::STYP_ALL_PLAYER_INFOS:
      return onPlayerListEntry(paket, sender);
    case MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO:
      return onPlayerInfoRequest(sender);
    case MySyncDatenPaket::STYP_SOCKET_DISCONNECT:
      return onPeerDisconnect(sender);
    case MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER:
      return onHostHandedOver(paket, sender);
    case MySyncDatenPaket::STYP_KICK:
      return onKicked(sender);
    default:
      return violation(sender, L"unknown sync type " + std::to_wstring(paket.getSyncType()));
  }
}

void Socket::onPlayerIdGiven(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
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
    logPaketLine(50, LOG_TYPE_ERROR, L"STYP_PLAYER_ID gives no valid port: " + std::to_wstring(port), true);
  }
  playerInfoChanged.emit(*this, *m_ownPlayer);
  MySyncDatenPaket answer = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT);
  sendPaket(answer, SendTarget::forPlayer(&sender), true);
}

void Socket::onNewClientInfo(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (!ownIsHost || sender.isIdentified()) return violation(sender, L"STYP_PLAYER_INFO_NEW_CLIENT");
  // A join needs the connect request this host accepted, from the same
  // GUID and the same machine, once; and a name of its own. The ID
  // stays the one this host gave.
  FoundSocket* found = findFoundSocket(paket.getSenderGUID());
  if (!found) logPaketLine(100, LOG_TYPE_ERROR, playerText(sender) + L" FoundSocket not Found ", false);
  if (!found || !found->accepted || found->player ||
      found->address.sin_addr.S_un.S_addr != sender.getAddress().sin_addr.S_un.S_addr)
    return refuseJoin(sender, L"no accepted connect request");
  const std::wstring name = printableLine(paket.getName());
  if (const std::wstring why = nameRefusal(paket.getName(), &sender, kPlayerNameLimit); !why.empty()) {
    // The request it accepted ends with this connection: bound to it, the
    // found socket tells whoever listed the request that it is lost. The
    // client hears the refusal (a denial, before its connection closes).
    found->accepted = false;
    found->setPlayer(&sender);
    // (One per request accepted, which was answered within the rate.) It
    // goes now, with the datagrams waiting before it, not held back by the
    // send interval: the client hears it before the connection's end.
    {
      const SendingAtOnce atOnce(*this);
      sendConnectAnswer(found->address, false);
      processQueue(false);
    }
    return refuseJoin(sender, why + L": " + name);
  }
  if (paket.getPlayerID() != sender.getPlayerID())
    logPaketLine(50, LOG_TYPE_WARNING,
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
}

void Socket::onServerPlayerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (ownIsHost || &sender != m_serverCandidate) return violation(sender, L"STYP_PLAYER_INFO_SERVER");
  // The host we asked speaks under the GUID we found it by.
  if (const FoundSocket* asked = findFoundSocket(paket.getSenderGUID()); !asked || asked->player != &sender)
    return violation(sender, L"STYP_PLAYER_INFO_SERVER under another GUID");
  if (paket.getPlayerID() == 0 || playerIDInUse(paket.getPlayerID(), &sender, false) ||
      !nameRefusal(paket.getName(), &sender, kGameNameLimit).empty())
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
}

void Socket::onPlayerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (!sender.isIdentified()) {
    // Only a newcomer that connected to this client introduces itself
    // so.
    if (ownIsHost || &sender == m_serverCandidate) return violation(sender, L"STYP_PLAYER_INFO before joining");
    return onNewcomerInfo(paket, sender);
  }
  // A known player: its name (when free), port and groups; its ID stays.
  applyInfo(sender, paket, false, false);
  bindFound(sender, paket, false);
  logPaketLine(15, LOG_TYPE_INFO, L"Update: " + playerText(sender), false);
  playerInfoChanged.emit(*this, sender);
}

void Socket::onPlayerListRequest(SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (!ownIsHost || !sender.isIdentified()) return violation(sender, L"STYP_REQUEST_ALL_PLAYER_INFOS");
  if (sender.isMeshed()) return violation(sender, L"STYP_REQUEST_ALL_PLAYER_INFOS again");
  sendPlayerList(sender);
}

void Socket::onPlayerListEntry(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (ownIsHost || !isHostPeer(sender)) return violation(sender, L"STYP_ALL_PLAYER_INFOS");
  // The host announces a player that joined after us: it connects to us.
  if (paket.getFlag1() != 0 && paket.getFlag2() == 0) return onAnnouncement(paket);
  m_allPlayerInfosReceived = paket.getFlag1() != 0;
  const SOCKADDR_IN& address = paket.getAddress();
  const bool known = !findPlayersByAddress(address).empty() ||
                     std::any_of(m_pendingPlayers.begin(), m_pendingPlayers.end(),
                                 [&](SocketPlayer* p) { return sameAddress(p->getAddress(), address); });
  // Never ourselves, never past the player bound, never an ID or a name
  // that a player here holds.
  const std::wstring name = printableLine(paket.getName());
  const bool taken = !known && (paket.getPlayerID() == 0 || playerIDInUse(paket.getPlayerID(), nullptr, false) ||
                                !nameRefusal(paket.getName(), nullptr, kPlayerNameLimit).empty());
  if (taken) logPaketLine(50, LOG_TYPE_ERROR, L"STYP_ALL_PLAYER_INFOS entry with an ID or name in use ignored", true);
  if (!known && !taken && !sameAddress(address, m_ownPlayer->getAddress()) &&
      m_players.size() + m_pendingPlayers.size() < kPlayerLimit) {
    auto* player = new SocketPlayer(name);
    player->setAddress(address);
    player->setGroups(static_cast<std::uint32_t>(paket.getValue()) & ~SocketPlayer::HOST_GROUP);
    player->setPlayerID(paket.getPlayerID());
    logPaketLine(15, LOG_TYPE_INFO, L" New: " + playerText(*player), false);
    if (!player->createSocket() || !player->selectEvents(window(), kSocketMessage, kConnectEvents)) {
      player->release();
    } else {
      m_pendingPlayers.push_back(player);
    }
  }
  if (paket.getFlag1() != 0) logPaketLine(20, LOG_TYPE_INFO, L" All Player Infos received!", false);
}

void Socket::onPlayerInfoRequest(SocketPlayer& sender) {
  // A few answers a second: a peer that asks more gets no more.
  if (!sender.allowAnswer(now())) {
    logPaketLine(50, LOG_TYPE_WARNING, L"STYP_REQUEST_PLAYER_INFO too often, not answered: " + playerText(sender),
                 true);
    return;
  }
  MySyncDatenPaket answer = ownInfo(MySyncDatenPaket::STYP_PLAYER_INFO);
  sendPaket(answer, SendTarget::forPlayer(&sender), true);
}

void Socket::onPeerDisconnect(SocketPlayer& sender) {
  const bool wasHost = sender.isInGroup(SocketPlayer::HOST_GROUP);
  sender.addRef();
  losePlayer(&sender);
  if (wasHost) disconnect(true);
  sender.release();
}

void Socket::onHostHandedOver(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  if (!sender.isInGroup(SocketPlayer::HOST_GROUP)) return violation(sender, L"STYP_DISCONNECT_MAKE_TO_NEW_SERVER");
  sender.addRef();
  const std::vector<SocketPlayer*> hosts = findPlayersByGroups(SocketPlayer::HOST_GROUP);
  if (!hosts.empty()) {
    SocketPlayer* old = hosts.front();
    log(15, LOG_TYPE_INFO,
        old->getName() + L" ADDI: " + addressToString(old->getAddress()) + L" isnt the Server anymore!", false);
    old->removeFromGroup(SocketPlayer::HOST_GROUP);
  }
  const std::vector<SocketPlayer*> named = findPlayersByName(printableLine(paket.getName()));
  if (!named.empty()) {
    followNewHost(*named.front());
  } else if (m_ownPlayer->getName() == printableLine(paket.getName())) {
    becomeHost(paket, sender);
  }
  if (m_udpOpen && isKnownPlayer(&sender)) losePlayer(&sender);
  sender.release();
}

void Socket::onKicked(SocketPlayer& sender) {
  const bool ownIsHost = m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP);
  if (ownIsHost || !sender.isInGroup(SocketPlayer::HOST_GROUP)) return violation(sender, L"STYP_KICK");
  const std::vector<SocketPlayer*> players = m_players;
  for (SocketPlayer* p : players) p->addRef();
  for (SocketPlayer* p : players) {
    p->setLost(true);
    playerLost.emit(*this, *p);
  }
  disconnect(false);
  for (SocketPlayer* p : players) p->release();
}

void Socket::becomeHost(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  log(25, LOG_TYPE_INFO,
      m_ownPlayer->getName() + L" ADDI: " + addressToString(sender.getAddress()) + L" I am the Server!!", false);
  takeHostRole(paket.getValue(), paket.getFlag1() != 0, paket.getFlag2() != 0, paket.getPassword(),
               ntohs(paket.getAddress().sin_port), sender);
}

void Socket::takeHostRole(std::int32_t playerLimit, bool autoAccept, bool hosting, const std::wstring& joinPassword,
                          std::uint16_t port, SocketPlayer& former) {
  m_playerLimit = playerLimit;
  m_autoAccept = autoAccept;
  m_hosting = hosting;
  m_joinPassword = joinPassword;
  m_ownPlayer->closeSocket();
  m_ownPlayer->addToGroup(SocketPlayer::HOST_GROUP);
  // The players here are the mesh a newcomer is sent and announced to.
  for (SocketPlayer* p : m_players)
    if (p->isIdentified()) p->setMeshed(true);
  m_announced.clear();
  m_ownPlayer->setPort(port);
  bool ok = openServerSocket();
  if (ok) {
    closeUdpSocket();
    ok = openUdpSocket() && bindUdpSocket();
  }
  if (!ok) {
    disconnect(false);
    return;
  }
  // The players that stay are this host's now, known as if it had accepted
  // them.
  const std::vector<SocketPlayer*> players = m_players;
  for (SocketPlayer* p : players)
    if (p != &former && p->isIdentified() && !p->isLost()) giveFoundSocket(*p);
  const bool own = true;
  serverChanged.emit(*this, *m_ownPlayer, own);
}

void Socket::succeedLostHost(SocketPlayer& host) {
  log(25, LOG_TYPE_INFO,
      host.getName() + L" ADDI: " + addressToString(host.getAddress()) + L" is not reachable any more!", true);
  host.removeFromGroup(SocketPlayer::HOST_GROUP);
  host.setLost(true);
  hostUnreachable.emit(*this, host);
  if (!m_udpOpen || !isKnownPlayer(&host)) return;
  // The earliest to join of the players that stay: the host hands out the
  // IDs in the order the players join.
  SocketPlayer* next = nullptr;
  for (SocketPlayer* p : m_players) {
    if (p == &host || !p->isIdentified() || p->isLost() || p->getState() != SocketPlayer::STATE_CONNECTED) continue;
    if (next == nullptr || p->getPlayerID() < next->getPlayerID()) next = p;
  }
  // Alone, this player has no game to go on with.
  if (next == nullptr) return;
  if (m_ownPlayer->getPlayerID() < next->getPlayerID()) {
    log(25, LOG_TYPE_INFO, m_ownPlayer->getName() + L" I am the Server!! (the host was lost)", false);
    // The game's limit as the host last told it; open, as it was to be found,
    // under the password this player joined it with.
    const FoundSocket* found = host.getFoundSocket();
    const std::int32_t limit =
        found != nullptr && found->getInfo() != nullptr ? found->getInfo()->getPlayerLimit() : m_playerLimit;
    takeHostRole(limit, m_autoAccept, true, m_requestedPassword, m_ownPlayer->getPort(), host);
    return;
  }
  followNewHost(*next);
}

void Socket::followNewHost(SocketPlayer& next) {
  log(25, LOG_TYPE_INFO, next.getName() + L" ADDI: " + addressToString(next.getAddress()) + L" is the Server now!!",
      false);
  next.addToGroup(SocketPlayer::HOST_GROUP);
  // The game goes on with it: it is known as its host is.
  giveFoundSocket(next);
  const bool own = false;
  serverChanged.emit(*this, next, own);
}

void Socket::giveFoundSocket(SocketPlayer& player) {
  if (player.getFoundSocket()) return;
  if (player.hasPeerGUID()) {
    if (FoundSocket* found = findFoundSocket(player.getPeerGUID())) {
      if (!found->player) found->setPlayer(&player);
      return;
    }
  }
  SOCKADDR_IN address = player.getAddress();
  address.sin_port = m_ownUdpAddress.sin_port;
  if (FoundSocket* found = addFoundSocket(address, player.hasPeerGUID() ? player.getPeerGUID() : PlayerGUID{}))
    found->setPlayer(&player);
}

// ---- the mesh: who connects to whom ---------------------------------------

void Socket::sendPlayerList(SocketPlayer& newcomer) {
  // The players in the mesh before it; stand-ins and players still joining
  // are not (each of those hears of the newcomer when its own list goes).
  std::vector<SocketPlayer*> before;
  for (SocketPlayer* p : m_players)
    if (p != &newcomer && p->isIdentified() && p->isMeshed() && !p->isLost()) before.push_back(p);
  newcomer.setMeshed(true);
  for (std::size_t i = 0; i < before.size(); ++i) {
    SocketPlayer* p = before[i];
    const std::wstring name = p->getName();
    MySyncDatenPaket entry(MySyncDatenPaket::STYP_ALL_PLAYER_INFOS, &name, &p->getAddress(),
                           static_cast<std::int32_t>(p->getGroups()), p->getPlayerID());
    if (i + 1 == before.size()) {
      entry.setFlag1(1);
      entry.setFlag2(1);
    }
    sendPaket(entry, SendTarget::forPlayer(&newcomer), true);
  }
  const std::wstring name = newcomer.getName();
  for (SocketPlayer* p : before) {
    MySyncDatenPaket announcement(MySyncDatenPaket::STYP_ALL_PLAYER_INFOS, &name, &newcomer.getAddress(),
                                  static_cast<std::int32_t>(newcomer.getGroups()), newcomer.getPlayerID());
    announcement.setFlag1(1);
    sendPaket(announcement, SendTarget::forPlayer(p), true);
  }
  if (!before.empty()) log(15, LOG_TYPE_INFO, L" Announced: " + playerText(newcomer), false);
}

void Socket::onAnnouncement(const MySyncDatenPaket& paket) {
  Announcement a;
  a.id = paket.getPlayerID();
  a.name = printableLine(paket.getName());
  a.address = paket.getAddress();
  a.groups = static_cast<std::uint32_t>(paket.getValue()) & ~SocketPlayer::HOST_GROUP;
  if (a.id == 0 || playerIDInUse(a.id, nullptr, false) ||
      !nameRefusal(paket.getName(), nullptr, kPlayerNameLimit).empty() ||
      sameAddress(a.address, m_ownPlayer->getAddress())) {
    logPaketLine(50, LOG_TYPE_ERROR, L"Announcement of a player with an ID, name or address in use ignored: " + a.name,
                 true);
    return;
  }
  logPaketLine(15, LOG_TYPE_INFO,
               L" Announced: " + a.name + L" ID: " + std::to_wstring(a.id) + L" ADDI: " + addressToString(a.address),
               false);
  m_announced.erase(std::remove_if(m_announced.begin(), m_announced.end(),
                                   [&](const Announcement& known) { return known.id == a.id; }),
                    m_announced.end());
  if (m_announced.size() >= kPlayerLimit) m_announced.erase(m_announced.begin());
  m_announced.push_back(a);
  // A newcomer that introduced itself before its announcement came.
  for (std::size_t i = 0; i < m_held.size(); ++i) {
    if (m_held[i].claim.getPlayerID() != a.id) continue;
    SocketPlayer* held = m_held[i].player;
    const MySyncDatenPaket claim = m_held[i].claim;
    m_held.erase(m_held.begin() + static_cast<std::ptrdiff_t>(i));
    held->addRef();
    if (isKnownPlayer(held)) onNewcomerInfo(claim, *held);
    held->release();
    return;
  }
}

void Socket::onNewcomerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender) {
  const std::wstring name = printableLine(paket.getName());
  const std::uint32_t id = paket.getPlayerID();
  if (const std::wstring why = nameRefusal(paket.getName(), &sender, kPlayerNameLimit); !why.empty())
    return refuseJoin(sender, why + L": " + name);
  if (id == 0 || playerIDInUse(id, &sender, false))
    return refuseJoin(sender, L"player ID in use: " + std::to_wstring(id));
  for (std::size_t i = 0; i < m_announced.size(); ++i) {
    const Announcement& a = m_announced[i];
    if (a.id != id) continue;
    // The address the host saw: the machine of the connection and the port
    // the newcomer listens on.
    if (a.address.sin_addr.S_un.S_addr != sender.getAddress().sin_addr.S_un.S_addr ||
        a.address.sin_port != paket.getAddress().sin_port)
      return refuseJoin(sender, L"announced at another address: " + addressToString(a.address));
    return acceptAnnounced(sender, paket, i);
  }
  // Not announced (yet): held until the host's word comes, or the
  // handshake's time runs out.
  for (HeldNewcomer& h : m_held) {
    if (h.player == &sender) {
      h.claim = paket;
      return;
    }
  }
  logPaketLine(25, LOG_TYPE_INFO,
               L"Connection of " + name + L" ID: " + std::to_wstring(id) + L" ADDI: " +
                   addressToString(sender.getAddress()) + L" held until the host announces it",
               true);
  m_held.push_back(HeldNewcomer{&sender, paket});
}

void Socket::acceptAnnounced(SocketPlayer& sender, const MySyncDatenPaket& claim, std::size_t index) {
  const Announcement a = m_announced[index];
  m_announced.erase(m_announced.begin() + static_cast<std::ptrdiff_t>(index));
  // Known by what the host said: the name it took and the groups; the
  // port the newcomer listens on.
  MySyncDatenPaket info(MySyncDatenPaket::STYP_PLAYER_INFO, &a.name, &claim.getAddress(),
                        static_cast<std::int32_t>(a.groups), a.id);
  info.setSenderGUID(claim.getSenderGUID());
  applyInfo(sender, info, false, true);
  sender.finishHandshake();
  sender.setIdentified(true);
  bindFound(sender, info, false);
  logPaketLine(15, LOG_TYPE_INFO, L"Update: " + playerText(sender), false);
  playerInfoChanged.emit(*this, sender);
}

}  // namespace Trov
