// How a Socket sends: reliably on each player's connection, through the
// connection's own queue, or by datagram through the socket's queue; who
// hears what; and the log lines about single packets, with their summaries.
#include <algorithm>

#include "engine/core/MyLogger.h"
#include "engine/net/Socket.h"

namespace Trov {

namespace {

std::wstring summaryCount(std::uint64_t count) {
  return std::to_wstring(count) + (count == 1 ? L" packet" : L" packets");
}

}  // namespace

// The sender GUID is stamped before the packet is encoded or cloned, so queued copies carry it
// too. A datagram is tried at once only when nothing waits; if that fails it is queued, and true
// then means accepted, not yet sent.
bool Socket::sendPaket(BaseDatenpaket& paket, const SendTarget& target, bool reliable) {
  if (!m_udpOpen) return false;
  paket.setSenderGUID(m_ownPlayer->getGUID());
  if (reliable) return sendOnConnections(paket, target);
  // Behind what waits already, so datagrams keep their order.
  if (!m_unreliableQueue.empty()) {
    const std::vector<SocketPlayer*> none;
    return enqueue(paket, target, false, none);
  }
  std::vector<SocketPlayer*> failed;
  if (sendRaw(paket, target, nullptr, &failed)) {
    if (m_datagramSendLog.admit(now())) log(20, LOG_TYPE_INFO, L"Send Paket: " + paket.describe(), true);
    return true;
  }
  // When sendRaw names the players it missed, the entry is bound to just those, so the others do
  // not get the packet twice. With an empty list the target itself is queued.
  return enqueue(paket, target, !failed.empty(), failed);
}

// A player that is lost or not yet identified hears nothing but CLASS_SYNC packets, and those only
// when the target names that player and no address, group or name.
bool Socket::hearsPaket(const SocketPlayer& player, const BaseDatenpaket& paket, bool alone) {
  if (player.isIdentified() && !player.isLost()) return true;
  return alone && paket.getPaketClass() == BaseDatenpaket::CLASS_SYNC;
}

std::vector<SocketPlayer*> Socket::collectPlayers(const SendTarget& target, const BaseDatenpaket& paket) const {
  std::vector<SocketPlayer*> players;
  auto add = [&](const std::vector<SocketPlayer*>& found) {
    for (SocketPlayer* p : found)
      if (hearsPaket(*p, paket, false)) players.push_back(p);
  };
  if (target.byAddress) add(findPlayersByAddress(target.address));
  if (target.byGroups) add(findPlayersByGroups(target.groups));
  if (target.byName) add(findPlayersByName(target.name));
  const bool alone = !target.byAddress && !target.byGroups && !target.byName;
  // The pointer is checked against the known players before it is dereferenced, so the order of
  // these conditions matters.
  if (target.byPlayer && target.player && isKnownPlayer(target.player) && hearsPaket(*target.player, paket, alone))
    players.push_back(target.player);
  return players;
}

// Counts distinct packets, not queue places: one image is shared by the queues of its receivers.
// Pointers A, B, A, A sort to A, A, A, B, and unique leaves A and B, so the result is 2.
std::size_t Socket::getReliableQueueSize() const {
  std::vector<const SocketPlayer::OutgoingPaket*> waiting;
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (const SocketPlayer* p : *list) p->collectQueued(waiting);
  std::sort(waiting.begin(), waiting.end());
  return static_cast<std::size_t>(std::unique(waiting.begin(), waiting.end()) - waiting.begin());
}

// ---- on the connections -----------------------------------------------------

bool Socket::sendOnConnections(const BaseDatenpaket& paket, const SendTarget& target) {
  const std::vector<SocketPlayer*> players = collectPlayers(target, paket);
  if (players.empty()) return true;
  auto image = std::make_shared<SocketPlayer::OutgoingPaket>();
  image->bytes = paket.encode();
  image->description = paket.describe();
  bool all = true;
  // sendToPlayer stands left of the && so that it still runs for the remaining players after one
  // has failed.
  for (SocketPlayer* p : players) all = sendToPlayer(*p, image, target.deadline) && all;
  return all;
}

bool Socket::mayWrite(const SocketPlayer& player, std::uint32_t t) const {
  std::uint32_t last = 0;
  // The unsigned difference survives a wrap of the tick count: last 0xFFFFFFF0 and t 0x10 give
  // 0x20, which is 32 ms. An interval of 0 or a connection without a write yet lets the packet go
  // at once.
  return m_sendInterval == 0 || !player.getLastWrite(last) || t - last >= m_sendInterval;
}

bool Socket::sendToPlayer(SocketPlayer& player, const std::shared_ptr<const SocketPlayer::OutgoingPaket>& paket,
                          std::uint32_t deadline) {
  const std::uint32_t t = now();
  // A direct write is allowed only with an empty queue, or the packet would overtake those
  // waiting.
  if (player.getQueueSize() == 0 && player.getState() == SocketPlayer::STATE_CONNECTED && mayWrite(player, t)) {
    int error = 0;
    if (player.sendBytes(paket->bytes, error)) {
      player.setLastWrite(t);
      logSent(player, paket->description);
      return true;
    }
    // Refused whole (the system and the kept bytes are full): it waits.
    if (error != WSAENOBUFS) logSendFailure(player, L"Socket send() failed: " + std::to_wstring(error));
  }
  // This is also reached after a send error other than WSAENOBUFS: the failure is logged, but the
  // packet is still queued and the result can be true.
  if (player.queuePaket(paket, deadline, t)) return true;
  logSendFailure(player, L"Send queue full, Paket dropped: " + paket->description);
  return false;
}

void Socket::flushConnection(SocketPlayer& player, bool expire) {
  const std::uint32_t t = now();
  if (expire) player.dropExpired(t);
  if (player.getState() != SocketPlayer::STATE_CONNECTED) return;
  int error = 0;
  // The send interval holds back new packets only. The tail of a packet already on the stream is
  // written regardless, and it does not update the last write time.
  if (player.getQueueSize() == 0 || !mayWrite(player, t)) {
    // Only the rest of a packet already begun.
    if (player.getOutgoingSize() > 0 && !player.flushOutgoing(error))
      logSendFailure(player, L"Socket send() failed: " + std::to_wstring(error));
    return;
  }
  bool wrote = false;
  const bool ok = player.writeQueue(
      [&](const SocketPlayer::OutgoingPaket& sent) {
        wrote = true;
        logSent(player, sent.description);
      },
      error);
  // The time is set once for the whole batch, also when a later packet in it failed, so the
  // interval counts from this pass.
  if (wrote) player.setLastWrite(t);
  if (!ok) logSendFailure(player, L"Socket send() failed: " + std::to_wstring(error));
}

void Socket::logSent(SocketPlayer& player, const std::wstring& description) {
  if (player.sendLog().admit(now()))
    log(20, LOG_TYPE_INFO, L"Send Paket: " + description + L" to: " + addressToString(player.getAddress()), true);
}

void Socket::logSendFailure(SocketPlayer& player, const std::wstring& what) {
  if (player.sendLog().admit(now()))
    log(50, LOG_TYPE_ERROR, what + L" to: " + player.getName() + L" ADDI: " + addressToString(player.getAddress()),
        true);
}

// ---- by datagram --------------------------------------------------------------

bool Socket::enqueue(const BaseDatenpaket& paket, const SendTarget& target, bool toPlayers,
                     const std::vector<SocketPlayer*>& players) {
  if (m_unreliableQueue.size() >= kQueueLimit) {
    if (m_datagramSendLog.admit(now()))
      log(50, LOG_TYPE_ERROR, L"Send queue full, Paket dropped: " + paket.describe(), true);
    return false;
  }
  QueueEntry entry;
  // The queue owns a clone, since the caller's packet need not outlive the call.
  entry.paket.reset(paket.clone());
  entry.target = target;
  entry.toPlayers = toPlayers;
  entry.players = players;
  // A queued target never keeps a bare player pointer: a target that names
  // one is resolved now and its players are held.
  if (!toPlayers && target.byPlayer) {
    entry.toPlayers = true;
    entry.players = collectPlayers(target, paket);
  }
  entry.target.player = nullptr;
  // Each reference taken here is given back by processQueue or clearQueues, so a player that
  // leaves while the entry waits stays valid to look at.
  for (SocketPlayer* p : entry.players) p->addRef();
  m_unreliableQueue.push_back(std::move(entry));
  return true;
}

bool Socket::sendRaw(const BaseDatenpaket& paket, const SendTarget& target, const std::vector<SocketPlayer*>* onlyTo,
                     std::vector<SocketPlayer*>* failed) {
  const std::uint32_t t = now();
  const std::vector<SocketPlayer*> players = onlyTo ? *onlyTo : collectPlayers(target, paket);
  // Within the interval nothing is sent and every resolved player is reported as missed. With an
  // interval of 50 and a last send at 1000, a call at 1030 is refused and one at 1050 goes
  // through.
  if (m_sendInterval > 0 && t - m_lastSend < m_sendInterval) {
    if (failed) failed->insert(failed->end(), players.begin(), players.end());
    return false;
  }
  const std::vector<std::uint8_t> bytes = paket.encode();
  if (players.empty()) {
    // An explicit but empty list means that nobody is left to serve, which counts as done; without
    // this the packet would fall through to the broadcast or the bare address.
    if (onlyTo) return true;
    // The broadcast or plain address is used only when no player matched the target.
    if (target.broadcast || target.byAddress) {
      const SOCKADDR_IN& to = target.broadcast ? m_broadcastAddress : target.address;
      if (sendto(m_udpSocket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == SOCKET_ERROR) {
        if (m_datagramSendLog.admit(t))
          log(50, LOG_TYPE_ERROR,
              std::wstring(target.broadcast ? L"Socket broadcast() failed: " : L"Socket sendto() failed: ") +
                  std::to_wstring(WSAGetLastError()),
              false);
        return false;
      }
    }
    m_lastSend = t;
    return true;
  }
  bool ok = true;
  for (SocketPlayer* p : players) {
    const SOCKADDR_IN& to = p->getAddress();
    if (sendto(m_udpSocket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == SOCKET_ERROR) {
      if (m_datagramSendLog.admit(t))
        log(50, LOG_TYPE_ERROR, L"Socket sendto() failed: " + std::to_wstring(WSAGetLastError()), false);
      ok = false;
      if (failed) failed->push_back(p);
    }
  }
  // A send that failed for some player does not start a new interval, so the retry need not wait
  // for one.
  if (ok) m_lastSend = t;
  return ok;
}

// Suppose an entry goes to A, B and C and the send to B fails: A and C are released, B stays in
// the entry and joins blocked. A later entry for A and B in the same pass goes to A alone and
// keeps B, so B still gets both in order.
void Socket::processQueue(bool deadlines) {
  std::deque<QueueEntry>& queue = m_unreliableQueue;
  const std::uint32_t t = now();
  auto contains = [](const std::vector<SocketPlayer*>& list, SocketPlayer* p) {
    return std::find(list.begin(), list.end(), p) != list.end();
  };
  // Each player gets the entries in queue order: once one is held back by
  // the send interval nothing later is sent in this pass, and a player that
  // missed an entry gets nothing later in it. Expired entries go all the
  // same.
  bool held = false;
  std::vector<SocketPlayer*> blocked;
  for (std::size_t i = 0; i < queue.size();) {
    QueueEntry& e = queue[i];
    bool done = false;
    // The clock is read anew for each entry because sendRaw moves m_lastSend during the pass. With
    // an interval set, a successful send therefore normally holds back the next entry, and held
    // then stays true to the end.
    if (!held && m_sendInterval > 0 && now() - m_lastSend < m_sendInterval) held = true;
    if (!held) {
      if (!e.toPlayers && !blocked.empty()) {
        // Resolved now, so that blocked players can be left out.
        std::vector<SocketPlayer*> players = collectPlayers(e.target, *e.paket);
        if (!players.empty()) {
          e.toPlayers = true;
          e.players = players;
          for (SocketPlayer* p : e.players) p->addRef();
        }
      }
      if (e.toPlayers) {
        // Players that left meanwhile are dropped from the entry.
        std::vector<SocketPlayer*> sendTo;
        std::vector<SocketPlayer*> remaining;
        for (SocketPlayer* p : e.players) {
          if (!isKnownPlayer(p) || p->isLost()) {
            p->release();
          } else if (contains(blocked, p)) {
            remaining.push_back(p);
          } else {
            sendTo.push_back(p);
          }
        }
        std::vector<SocketPlayer*> failed;
        // The call is skipped when only blocked players remain. The result is not needed, as
        // failed tells who missed the packet and an empty remaining list ends the entry.
        if (!sendTo.empty() || remaining.empty()) sendRaw(*e.paket, e.target, &sendTo, &failed);
        // Only the players that still miss it stay in the entry.
        for (SocketPlayer* p : sendTo) {
          if (contains(failed, p)) {
            remaining.push_back(p);
            blocked.push_back(p);
          } else {
            p->release();
          }
        }
        e.players = remaining;
        done = remaining.empty();
      } else {
        std::vector<SocketPlayer*> failed;
        done = sendRaw(*e.paket, e.target, nullptr, &failed);
        // Players that missed the packet become the entry's fixed receivers and are held by
        // reference. If none are named, as after a failed broadcast, the target stays as it is for
        // the next pass.
        if (!done && !failed.empty()) {
          e.toPlayers = true;
          e.players = failed;
          for (SocketPlayer* p : e.players) p->addRef();
          blocked.insert(blocked.end(), failed.begin(), failed.end());
        }
      }
    }
    if (done) {
      if (m_datagramSendLog.admit(t)) log(20, LOG_TYPE_INFO, L"Send Paket: " + e.paket->describe(), true);
    } else if (!(deadlines && e.target.deadline != SendTarget::kNoDeadline && t > e.target.deadline)) {
      ++i;
      continue;
    }
    // Only an expired entry can still hold players here, since a finished one has none left. After
    // the erase, i already points at the next entry and e is no longer valid.
    for (SocketPlayer* p : e.players) p->release();
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// The references held by the entries must be released before the entries go. On the connections
// only whole waiting packets are dropped; the tail of a begun packet stays in m_outgoing and can
// still complete.
void Socket::clearQueues() {
  for (QueueEntry& e : m_unreliableQueue)
    for (SocketPlayer* p : e.players) p->release();
  m_unreliableQueue.clear();
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (SocketPlayer* p : *list) p->clearQueue();
}

void Socket::flushQueues() {
  const std::uint32_t interval = m_sendInterval;
  // mayWrite, sendRaw and processQueue all read m_sendInterval, so setting it to 0 lets everything
  // go in one pass. It is restored at the end, and the false arguments keep expired packets from
  // being dropped.
  m_sendInterval = 0;
  for (SocketPlayer* p : m_players) flushConnection(*p, false);
  processQueue(false);
  m_sendInterval = interval;
}

// ---- the log's summaries ------------------------------------------------------

void Socket::logPlayerSummaries(SocketPlayer& player, bool gone) {
  const std::uint32_t t = now();
  // Both counts are taken before the early return, so each throttle is emptied on its own terms
  // even if the other has nothing to report.
  const std::uint64_t received = gone ? player.receiveLog().takeAll() : player.receiveLog().takeHeld(t);
  const std::uint64_t sent = gone ? player.sendLog().takeAll() : player.sendLog().takeHeld(t);
  if (received == 0 && sent == 0) return;
  const std::wstring who = player.getName() + L" ADDI: " + addressToString(player.getAddress());
  const std::wstring when = gone ? L" in its last second" : L" in the last second";
  if (received > 0) log(20, LOG_TYPE_INFO, summaryCount(received) + L" from " + who + when, true);
  if (sent > 0) log(20, LOG_TYPE_INFO, summaryCount(sent) + L" to " + who + when, true);
}

void Socket::logSummaries() {
  const std::uint32_t t = now();
  for (SocketPlayer* p : m_players) logPlayerSummaries(*p, false);
  if (const std::uint64_t held = m_datagramSendLog.takeHeld(t); held > 0)
    log(50, LOG_TYPE_WARNING, summaryCount(held) + L" sent by datagram in the last second", true);
  // The low 32 bits of the key are printed as an IPv4 address, highest byte first; for the
  // collective entry the key is ignored.
  auto from = [](std::uint64_t key, bool others) {
    if (others) return std::wstring(L"other addresses");
    const auto ip = static_cast<std::uint32_t>(key);
    return std::to_wstring(ip >> 24) + L"." + std::to_wstring((ip >> 16) & 0xFF) + L"." +
           std::to_wstring((ip >> 8) & 0xFF) + L"." + std::to_wstring(ip & 0xFF);
  };
  m_datagramLogs.collect(t, [&](std::uint64_t key, bool others, std::uint64_t held) {
    log(50, LOG_TYPE_WARNING, summaryCount(held) + L" by datagram from " + from(key, others) + L" in the last second",
        true);
  });
  m_connectionLogs.collect(t, [&](std::uint64_t key, bool others, std::uint64_t held) {
    log(50, LOG_TYPE_WARNING,
        std::to_wstring(held) + (held == 1 ? L" connection event" : L" connection events") + L" from " +
            from(key, others) + L" in the last second",
        true);
  });
}

}  // namespace Trov
