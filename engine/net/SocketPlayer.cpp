/*
 * Carries one TCP connection through its states and writes packets to it in order. Outgoing data
 * passes two stages: whole packets wait in m_queue, and writeQueue hands them through sendBytes to
 * the system, with the unsent tail of a packet staying in m_outgoing. That tail goes out before
 * anything newer. The state gates the steps, so create, bind and listen must run in that sequence,
 * while closeSocket returns to the start and empties both stages.
 */
#include "engine/net/SocketPlayer.h"

#include "engine/core/MyLogger.h"

namespace Trov {

namespace {

std::uint32_t g_playerIDCounter = 0;

void info(const std::wstring& text) { TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_INFO, text << std::endl); }

}  // namespace

SocketPlayer::SocketPlayer(const std::wstring& name) : NamedObject(name) {
  m_address = makeAddress(0, kDefaultTcpPort);
  m_address.sin_addr.S_un.S_addr = 0;
  // Zero is skipped when the counter wraps: after 0xFFFFFFFF the first increment gives 0 and the
  // second gives 1.
  if (++g_playerIDCounter == 0) ++g_playerIDCounter;
  m_playerID = g_playerIDCounter;
  m_guid = newPlayerGUID();
  info(L"New SocketPlayer created: " + getName());
}

SocketPlayer::~SocketPlayer() {
  if (m_socket != INVALID_SOCKET) {
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
  }
}

std::uint32_t SocketPlayer::getPlayerIDCounter() { return g_playerIDCounter; }

void SocketPlayer::logError(const std::wstring& call) {
  TROV_LOG(moduleLog(LogModule::SocketPlayer), 100, LOG_TYPE_ERROR,
           call << L" Error: " << WSAGetLastError() << std::endl);
}

bool SocketPlayer::createSocket() {
  if (m_state != STATE_NO_SOCKET) return false;
  m_socket = socket(AF_INET, SOCK_STREAM, 0);
  if (m_socket == INVALID_SOCKET) {
    logError(L"socket() failed!");
    return false;
  }
  m_state = STATE_CREATED;
  m_stream.clear();
  m_outgoing.clear();
  info(L"SocketPlayer: " + getName() + L" SOCKET created: " + std::to_wstring(m_socket));
  return true;
}

bool SocketPlayer::bindSocket() {
  if (m_state != STATE_CREATED) return false;
  const BOOL on = TRUE;
  setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof(on));
  if (bind(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address)) != 0) {
    logError(L"bind() failed!");
    closeSocket();
    return false;
  }
  SOCKADDR_IN bound;
  int length = sizeof(bound);
  // With port 0 the system picks the port, so the real one is read back here.
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0) m_address.sin_port = bound.sin_port;
  m_state = STATE_BOUND;
  info(L"SocketPlayer: " + getName() + L" bound to Addi: " + addressToString(m_address));
  return true;
}

bool SocketPlayer::listenSocket() {
  if (m_state != STATE_BOUND) return false;
  if (listen(m_socket, kListenBacklog) != 0) {
    logError(L"listen() failed!");
    closeSocket();
    return false;
  }
  m_state = STATE_LISTENING;
  info(L"SocketPlayer: " + getName() + L" listening!");
  return true;
}

bool SocketPlayer::connectSocket() {
  if (m_state < STATE_CREATED || m_socket == INVALID_SOCKET) return false;
  info(L"SocketPlayer: " + getName() + L" call to connect() ADDI: " + addressToString(m_address));
  if (connect(m_socket, reinterpret_cast<const sockaddr*>(&m_address), sizeof(m_address)) == 0) {
    m_state = STATE_CONNECTED;
    return true;
  }
  // The connect is still under way and m_state stays as it was; in this method only an immediate
  // success sets STATE_CONNECTED.
  if (WSAGetLastError() == WSAEWOULDBLOCK) return true;
  TROV_LOG(moduleLog(LogModule::SocketPlayer), 100, LOG_TYPE_ERROR,
           L"connect() failed Error: " << WSAGetLastError() << std::endl);
  closeSocket();
  return false;
}

bool SocketPlayer::acceptSocket(SOCKET listening) {
  if (m_state != STATE_NO_SOCKET) return false;
  SOCKADDR_IN peer;
  int length = sizeof(peer);
  const SOCKET s = accept(listening, reinterpret_cast<sockaddr*>(&peer), &length);
  if (s == INVALID_SOCKET) {
    logError(L"accept() failed!");
    return false;
  }
  m_socket = s;
  m_address = peer;
  m_state = STATE_CONNECTED;
  m_stream.clear();
  m_outgoing.clear();
  info(L"SocketPlayer: " + getName() + L"Socket: " + std::to_wstring(s) + L" accepted by : " +
       addressToString(m_address));
  return true;
}

void SocketPlayer::closeSocket() {
  if (m_socket != INVALID_SOCKET) {
    info(L"SocketPlayer: " + getName() + L" closeSocket(): " + std::to_wstring(m_socket));
    // Read and throw away what is waiting (bounded, never waiting), then
    // close.
    u_long on = 1;
    // Non-blocking mode makes recv return at once when nothing waits, and 16 rounds of 4096 bytes
    // cap the drain at 65536 bytes. Closing with unread data can make TCP reset the connection,
    // which may cost the peer data it has not read yet.
    ioctlsocket(m_socket, FIONBIO, &on);
    char buffer[4096];
    for (int i = 0; i < 16 && recv(m_socket, buffer, sizeof(buffer), 0) > 0; ++i) {
    }
    closesocket(m_socket);
    m_socket = INVALID_SOCKET;
  }
  m_state = STATE_NO_SOCKET;
  m_outgoing.clear();
  clearQueue();
}

void SocketPlayer::shutdownSocket() {
  if (m_socket == INVALID_SOCKET) return;
  int error = 0;
  flushOutgoing(error);
  shutdown(m_socket, SD_SEND);
}

bool SocketPlayer::selectEvents(HWND window, UINT message, long events) {
  if (m_socket == INVALID_SOCKET) return false;
  return WSAAsyncSelect(m_socket, window, message, events) == 0;
}

void SocketPlayer::addToGroup(std::uint32_t mask) {
  if ((m_groups & mask) != 0) return;
  m_groups |= mask;
  info(L"SocketPlayer: " + getName() + L" added to Group: " + std::to_wstring(static_cast<std::int32_t>(mask)));
  const unsigned long m = mask;
  addedToGroup.emit(*this, m);
}

void SocketPlayer::removeFromGroup(std::uint32_t mask) {
  if ((m_groups & mask) == 0) return;
  m_groups &= ~mask;
  info(L"SocketPlayer: " + getName() + L" removed from Group: " + std::to_wstring(static_cast<std::int32_t>(mask)));
  const unsigned long m = mask;
  removedFromGroup.emit(*this, m);
}

void SocketPlayer::setGroups(std::uint32_t mask) {
  // Only the bits that differ are passed on, so the early returns of both group methods do not
  // swallow a change. With groups 5 and mask 6, added is 2 and removed is 1: the groups go from 5
  // to 4 and then to 6.
  const std::uint32_t added = mask & ~m_groups;
  const std::uint32_t removed = m_groups & ~mask;
  if (removed) removeFromGroup(removed);
  if (added) addToGroup(added);
}

void SocketPlayer::setPlayerID(std::uint32_t id) {
  m_playerID = id;
  if (g_playerIDCounter < id) g_playerIDCounter = id;
  info(L"SocketPlayer: " + getName() + L" set PlayerID: " + std::to_wstring(static_cast<std::int32_t>(id)));
}

bool SocketPlayer::flushOutgoing(int& error) {
  error = 0;
  if (m_outgoing.empty()) return true;
  if (m_socket == INVALID_SOCKET) {
    error = WSAENOTSOCK;
    return false;
  }
  const int n =
      send(m_socket, reinterpret_cast<const char*>(m_outgoing.data()), static_cast<int>(m_outgoing.size()), 0);
  // A full system buffer counts as success with the bytes still kept, so callers look at
  // m_outgoing, not at the result, to learn whether all went out.
  if (n < 0) {
    error = WSAGetLastError();
    return error == WSAEWOULDBLOCK;
  }
  m_outgoing.erase(m_outgoing.begin(), m_outgoing.begin() + n);
  return true;
}

bool SocketPlayer::sendBytes(const std::vector<std::uint8_t>& bytes, int& error) {
  error = 0;
  if (m_socket == INVALID_SOCKET) {
    error = WSAENOTSOCK;
    return false;
  }
  if (!flushOutgoing(error)) return false;
  std::size_t written = 0;
  // New bytes go straight to the system only when no older ones are kept; otherwise they would
  // land inside an unfinished packet.
  if (m_outgoing.empty()) {
    const int n = send(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    if (n < 0) {
      error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) return false;
      error = 0;
    } else {
      written = static_cast<std::size_t>(n);
    }
  }
  if (written == bytes.size()) return true;
  // With 262000 bytes kept and a 200-byte packet, the sum 262200 passes the limit of 262144 and
  // the packet is refused with WSAENOBUFS. Once part of a packet is out, its rest is kept even
  // beyond the limit, because the stream would otherwise continue in the middle of it.
  if (m_outgoing.size() + (bytes.size() - written) > kOutgoingLimit) {
    // Nothing of the packet may stay half written: when the kept bytes
    // would pass the limit and nothing went out yet, refuse it whole.
    if (written == 0) {
      error = WSAENOBUFS;
      return false;
    }
  }
  m_outgoing.insert(m_outgoing.end(), bytes.begin() + static_cast<std::ptrdiff_t>(written), bytes.end());
  return true;
}

bool SocketPlayer::queuePaket(std::shared_ptr<const OutgoingPaket> paket, std::uint32_t deadline, std::uint32_t now) {
  if (!paket) return false;
  if (m_queue.size() >= kQueueLimit || m_queueBytes + paket->bytes.size() > kQueueByteLimit) {
    // Only the first refusal sets the time, so later ones do not move the start of the over-bound
    // period.
    if (!m_overBound) {
      m_overBound = true;
      m_overBoundSince = now;
    }
    return false;
  }
  m_queueBytes += paket->bytes.size();
  m_queue.push_back({std::move(paket), deadline});
  return true;
}

bool SocketPlayer::writeQueue(const std::function<void(const OutgoingPaket&)>& sent, int& error) {
  if (!flushOutgoing(error)) return false;
  error = 0;
  while (!m_queue.empty()) {
    // This copy keeps the packet alive for the sent callback after pop_front drops the queue's
    // reference.
    const std::shared_ptr<const OutgoingPaket> paket = m_queue.front().paket;
    int e = 0;
    if (!sendBytes(paket->bytes, e)) {
      // The packet stays at the front for a later call, and the connection is not reported as
      // failed.
      if (e == WSAENOBUFS) break;
      error = e;
      return false;
    }
    // The test below needs both at most 512 packets and at most 524288 bytes, so one freed place
    // does not end the over-bound state.
    m_queueBytes -= paket->bytes.size();
    m_queue.pop_front();
    // Back under half its bound: the connection keeps up again.
    if (m_queue.size() <= kQueueLimit / 2 && m_queueBytes <= kQueueByteLimit / 2) m_overBound = false;
    if (sent) sent(*paket);
  }
  return true;
}

void SocketPlayer::dropExpired(std::uint32_t now) {
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    // A packet whose deadline equals now is still kept. Its size is subtracted before erase, which
    // may free it.
    if (it->deadline != kNoDeadline && now > it->deadline) {
      m_queueBytes -= it->paket->bytes.size();
      it = m_queue.erase(it);
    } else {
      ++it;
    }
  }
}

void SocketPlayer::clearQueue() {
  m_queue.clear();
  m_queueBytes = 0;
  m_overBound = false;
}

}  // namespace Trov
