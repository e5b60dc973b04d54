/*
 * Runs a player's networking from window messages: one UDP socket for discovery and the join
 * handshake, and one TCP connection per other player for sync and game packets. Socket events
 * enter at onSocketMessage, whose read handlers turn bytes into packets with decodePaket or the
 * player's PaketStream and pass them to onPaket for checks and dispatch. m_players holds the
 * connections in use and m_pendingPlayers those still to be connected; each list entry owns one
 * reference. Signal handlers may remove players, so code asks isKnownPlayer again after calling
 * out. open has to come before createServer or searchServers, update does the timed work, and
 * disconnect ends the session.
 */
#include "engine/net/Socket.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/net/PaketDecoder.h"
#include "platform/win32/clock.h"

namespace Trov {

namespace {

MyLogFile& socketLog() { return moduleLog(LogModule::Socket); }

// What an honest peer sends: a known type, the port only in an accept, the
// password only in a request, a sender GUID that is neither zero nor ours.
bool isWellFormed(const ConnectionDatenPaket& paket, const PlayerGUID& own) {
  // The test relies on CTYP_CONNECT_CANCEL being the highest connection type: a type numbered
  // above it is ignored as malformed until this bound is raised too.
  if (paket.getConnectionType() > ConnectionDatenPaket::CTYP_CONNECT_CANCEL) return false;
  if (paket.getTcpPort() != 0 && paket.getConnectionType() != ConnectionDatenPaket::CTYP_CONNECT_ACCEPT) return false;
  if (!paket.getPassword().empty() && paket.getConnectionType() != ConnectionDatenPaket::CTYP_CONNECT_REQUEST)
    return false;
  const PlayerGUID& guid = paket.getSenderGUID();
  if (guid == own) return false;
  return std::any_of(guid.begin(), guid.end(), [](std::uint8_t b) { return b != 0; });
}

// A password of up to kPasswordLength characters passes unchanged; a longer one loses its tail
// without the caller being told.
std::wstring cutPassword(const std::wstring& password) {
  return password.substr(0, std::min<std::size_t>(password.size(), Socket::kPasswordLength));
}

// Why a name from the wire is no usableName under the limit: "name longer
// than <limit> characters" or "name the game cannot show"; empty when it is.
std::wstring unusableNameReason(const std::wstring& wireName, std::size_t limit) {
  // usableName also fails for a name that is too long, so the length is tested first to give it
  // its own reason. With a limit of 16, a name of 17 characters gives "name longer than 16
  // characters", while an empty name gets the second text.
  if (wireName.size() > limit) return L"name longer than " + std::to_wstring(limit) + L" characters";
  if (!usableName(wireName, limit)) return L"name the game cannot show";
  return std::wstring();
}

// Takes one from the allowance of the address's IPv4 address (a new one
// like fresh for an address not followed yet). Bounded: allowances that are
// full again are forgotten first; past kReplyAddressLimit addresses, new
// ones get nothing.
bool takeAllowance(std::map<std::uint32_t, Allowance>& allowances, const SOCKADDR_IN& address, std::uint32_t t,
                   const Allowance& fresh) {
  // The key is the IPv4 address alone, still in network byte order. The port plays no part, so
  // senders on different ports of one address share an allowance.
  const std::uint32_t ip = address.sin_addr.S_un.S_addr;
  auto it = allowances.find(ip);
  if (it == allowances.end()) {
    if (allowances.size() >= Socket::kReplyAddressLimit) {
      // The sweep runs only when the map has reached its limit, so a call normally costs one
      // lookup. erase hands back the next iterator because the old one is invalid once its entry
      // is gone.
      for (auto i = allowances.begin(); i != allowances.end();) {
        if (i->second.isFull(t)) {
          i = allowances.erase(i);
        } else {
          ++i;
        }
      }
      if (allowances.size() >= Socket::kReplyAddressLimit) return false;
    }
    // The entry starts as a copy of fresh, and the take below is charged for this very call, not
    // just for later ones.
    it = allowances.emplace(ip, fresh).first;
  }
  return it->second.take(t);
}

// Takes null, as releasePlayer does. A reference taken here ends either in a releasePlayer call or
// as the reference of a list entry, which removePlayer gives back.
void retain(SocketPlayer* p) {
  if (p) p->addRef();
}

void releasePlayer(SocketPlayer* p) {
  if (p) p->release();
}

}  // namespace

// Leaves the socket closed: only addresses, the receive buffer and the own player's record are set
// up. The reference to m_ownPlayer that comes with new is held until the destructor.
Socket::Socket(const std::wstring& name) : NamedObject(name) {
  m_receiveBuffer.resize(kReceiveSize);
  // Loopback remains the own address when the lookup below fails or yields no IPv4 address, so
  // both own addresses are filled in either way.
  std::uint32_t own = INADDR_LOOPBACK;
  if (hostent* host = gethostbyname(""); host && host->h_addrtype == AF_INET && host->h_addr_list[0]) {
    std::uint32_t networkOrder;
    // Copied bytewise because the host entry lists addresses as char pointers, which promise no
    // alignment for a 32-bit read.
    std::memcpy(&networkOrder, host->h_addr_list[0], 4);
    own = ntohl(networkOrder);
  } else {
    log(50, LOG_TYPE_ERROR, L"gethostbyname() failed Error: " + std::to_wstring(WSAGetLastError()), true);
  }
  m_ownUdpAddress = makeAddress(own, kDefaultUdpPort);
  m_broadcastAddress = makeAddress(kBroadcastAddress, kDefaultUdpPort);
  m_ownPlayer = new SocketPlayer(name);
  m_ownPlayer->setAddress(makeAddress(own, SocketPlayer::kDefaultTcpPort));
  m_ownPlayer->renamedSignal.connect(this, &Socket::onPlayerRenamed);
}

// disconnect returns at once when the UDP socket is not open, so the lists are released here as
// well; after a full disconnect they are already empty. The rename signal is cut before the own
// player is closed and released, so that it cannot call into a socket being destroyed.
Socket::~Socket() {
  disconnect(false);
  for (SocketPlayer* p : m_players) releasePlayer(p);
  for (SocketPlayer* p : m_pendingPlayers) releasePlayer(p);
  m_players.clear();
  m_pendingPlayers.clear();
  clearQueues();
  m_foundSockets.clear();
  closeUdpSocket();
  m_ownPlayer->renamedSignal.disconnect(this);
  m_ownPlayer->closeSocket();
  m_ownPlayer->release();
}

// While the socket is closed the new signal is only remembered and open connects it; while it is
// open the handler moves over at once. A null signal detaches the socket from window messages.
void Socket::setMessageSource(WindowMessageSignal* signal, std::function<HWND()> windowSource) {
  if (m_messageSignal) m_messageSignal->disconnect(this);
  m_messageSignal = signal;
  m_window = std::move(windowSource);
  if (m_messageSignal && m_udpOpen) m_messageSignal->connect(this, &Socket::onSocketMessage);
}

HWND Socket::window() const { return m_window ? m_window() : nullptr; }

// The tick count wraps to 0 after about 49.7 days. Times are therefore compared as unsigned
// differences, which stay right across the wrap: from 0xFFFFFF00 to 0x00000100 gives 0x200, or 512
// ms. Comparing two tick values directly would break there.
std::uint32_t Socket::now() const { return GetTickCount(); }

// The numbers are not padded with zeros: five past nine, 3 seconds and 7 milliseconds reads
// "9:5:3:7" and three spaces.
std::wstring Socket::stamp() const {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return std::to_wstring(t.wHour) + L":" + std::to_wstring(t.wMinute) + L":" + std::to_wstring(t.wSecond) + L":" +
         std::to_wstring(t.wMilliseconds) + L"   ";
}

void Socket::log(int priority, unsigned type, const std::wstring& text, bool withStamp) {
  TROV_LOG(socketLog(), priority, type, (withStamp ? stamp() + getName() + L" " : std::wstring()) << text << std::endl);
}

// m_paketLogged is set by onPaket for the packet being handled, so the lines written through here
// fall silent together with that packet's "Recv Paket" line.
void Socket::logPaketLine(int priority, unsigned type, const std::wstring& text, bool withStamp) {
  if (m_paketLogged) log(priority, type, text, withStamp);
}

// The throttle counts by IPv4 address without the port. The result tells whether the line was
// written; onAccept uses a false to start the new connection's own packet logs quiet.
bool Socket::logConnectionLine(const SOCKADDR_IN& peer, int priority, unsigned type, const std::wstring& text,
                               bool withStamp) {
  if (!m_connectionLogs.admit(ntohl(peer.sin_addr.S_un.S_addr), now())) return false;
  log(priority, type, text, withStamp);
  return true;
}

// ---- settings ---------------------------------------------------------------

bool Socket::setUdpPort(std::uint16_t port) {
  if (m_udpOpen) return false;
  // Both addresses take the port, so a search is broadcast to the same port number that a host
  // with this setting binds.
  m_ownUdpAddress.sin_port = htons(port);
  m_broadcastAddress.sin_port = htons(port);
  return true;
}

bool Socket::setTcpPort(std::uint16_t port) {
  // The states are compared by their order: any state beyond STATE_NO_SOCKET means the own player
  // already has a socket, for which a new port would come too late.
  if (m_ownPlayer->getState() > SocketPlayer::STATE_NO_SOCKET) return false;
  m_ownPlayer->setPort(port);
  return true;
}

bool Socket::setBroadcastAddress(std::uint32_t address) {
  if (m_udpOpen) return false;
  m_broadcastAddress.sin_addr.S_un.S_addr = htonl(address);
  return true;
}

bool Socket::setOwnAddress(std::uint32_t address) {
  if (m_udpOpen) return false;
  m_ownUdpAddress.sin_addr.S_un.S_addr = htonl(address);
  // The address is read, changed and set back as a whole so that the TCP port already chosen
  // stays. The UDP and TCP addresses get the same IP here.
  SOCKADDR_IN a = m_ownPlayer->getAddress();
  a.sin_addr.S_un.S_addr = htonl(address);
  m_ownPlayer->setAddress(a);
  return true;
}

// ---- opening ----------------------------------------------------------------

bool Socket::openUdpSocket() {
  // Creates the socket without binding it; only a host binds, in createServer. A failure to enable
  // broadcasts is logged but does not fail the opening.
  m_udpSocket = socket(AF_INET, SOCK_DGRAM, 0);
  if (m_udpSocket == INVALID_SOCKET) {
    log(50, LOG_TYPE_ERROR, L"socket(AF_INET,SOCK_DGRAM,0) failed! Error: " + std::to_wstring(WSAGetLastError()),
        false);
    return false;
  }
  const BOOL on = TRUE;
  if (setsockopt(m_udpSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on)) != 0)
    log(50, LOG_TYPE_ERROR, L"SO_BROADCAST enable failed! Error: " + std::to_wstring(WSAGetLastError()), false);
  // WSAAsyncSelect also switches the socket to non-blocking mode, which is why onUdpRead takes
  // WSAEWOULDBLOCK as "nothing waiting" and not as an error.
  WSAAsyncSelect(m_udpSocket, window(), kSocketMessage, kUdpEvents);
  return true;
}

// Binds the UDP socket to the UDP port on every local address: a socket
// bound to one unicast address would not hear the searchers' broadcasts.
bool Socket::bindUdpSocket() {
  // Starts from the own address to take over its family and port; only the IP is replaced for the
  // bind.
  SOCKADDR_IN any = m_ownUdpAddress;
  any.sin_addr.S_un.S_addr = htonl(INADDR_ANY);
  if (bind(m_udpSocket, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) != 0) {
    log(100, LOG_TYPE_ERROR, L"bind() failed! Error: " + std::to_wstring(WSAGetLastError()), false);
    return false;
  }
  // With port 0 the system picks a free port, so the port really bound is read back. Only the port
  // is copied: the bound IP is the wildcard and would overwrite the own address.
  SOCKADDR_IN bound;
  int length = sizeof(bound);
  if (getsockname(m_udpSocket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    m_ownUdpAddress.sin_port = bound.sin_port;
  return true;
}

// May be called again on a closed socket, as happens when the destructor follows a disconnect:
// INVALID_SOCKET marks that nothing is left to close.
void Socket::closeUdpSocket() {
  if (m_udpSocket == INVALID_SOCKET) return;
  shutdown(m_udpSocket, SD_BOTH);
  closesocket(m_udpSocket);
  m_udpSocket = INVALID_SOCKET;
}

bool Socket::open() {
  if (m_udpOpen) return false;
  if (!openUdpSocket()) return false;
  if (m_messageSignal) {
    // disconnect() of this socket leaves the handler attached to the signal, so it is detached
    // before it is attached again. Otherwise reopening could leave it connected twice and run each
    // message twice.
    m_messageSignal->disconnect(this);
    m_messageSignal->connect(this, &Socket::onSocketMessage);
  }
  m_udpOpen = true;
  return true;
}

// Needs an opened UDP socket and an own player without a TCP socket. The UDP bind comes before any
// state is changed, so when the port is taken the settings of the session stay as they were.
bool Socket::createServer(std::int32_t playerLimit, bool automaticInfo, const std::wstring& joinPassword) {
  if (m_ownPlayer->getState() >= SocketPlayer::STATE_CREATED || !m_udpOpen) return false;
  if (!bindUdpSocket()) return false;
  m_foundSockets.clear();
  m_playerLimit = playerLimit;
  m_hosting = true;
  // update connects pending players only while this flag is set.
  m_allPlayerInfosReceived = true;
  m_joinPassword = cutPassword(joinPassword);
  m_automaticInfo = automaticInfo;
  m_ownPlayer->addToGroup(SocketPlayer::HOST_GROUP);
  m_ownPlayer->setLost(false);
  return openServerSocket();
}

bool Socket::openServerSocket() {
  LogBlock<MyLogFile> block(socketLog());
  SocketPlayer& own = *m_ownPlayer;
  if (!own.createSocket()) return false;
  // The steps run left to right and stop at the first failure: the socket must be bound before it
  // can listen, and accept events are asked for last. Any failure closes the socket again.
  if (!own.bindSocket() || !own.listenSocket() || !own.selectEvents(window(), kSocketMessage, kListenEvents)) {
    own.closeSocket();
    return false;
  }
  return true;
}

// The result tells only whether the search was sent. Hosts answer later by datagram, through
// onUdpRead and onPaket.
bool Socket::searchServers(bool automaticInfo) {
  if (!m_udpOpen) return false;
  m_ownPlayer->setLost(false);
  m_allPlayerInfosReceived = true;
  m_automaticInfo = automaticInfo;
  // Cleared directly, so foundSocketForgotten is not emitted for these entries, unlike in
  // forgetFoundSocket.
  m_foundSockets.clear();
  ConnectionDatenPaket search(ConnectionDatenPaket::CTYP_SEARCH_SERVER);
  return sendPaket(search, SendTarget::forBroadcast(), false);
}

bool Socket::restartSearch(bool noHandOver) {
  disconnect(noHandOver);
  // Both calls run before the results are joined, but a failed open leaves m_udpOpen false and
  // searchServers then returns false without sending. disconnect keeps m_automaticInfo, so the new
  // search uses the old setting.
  const bool opened = open();
  const bool searching = searchServers(m_automaticInfo);
  return opened && searching;
}

// ---- looking up ------------------------------------------------------------

std::vector<SocketPlayer*> Socket::findPlayersByAddress(const SOCKADDR_IN& address) const {
  // Like the two searches below, this looks at m_players only and not at the pending players. The
  // pointers returned carry no reference, so a caller that runs handlers has to check or retain
  // them.
  std::vector<SocketPlayer*> out;
  for (SocketPlayer* p : m_players)
    if (sameAddress(p->getAddress(), address)) out.push_back(p);
  return out;
}

std::vector<SocketPlayer*> Socket::findPlayersByGroups(std::uint32_t groups) const {
  std::vector<SocketPlayer*> out;
  for (SocketPlayer* p : m_players)
    if (p->isInGroup(groups)) out.push_back(p);
  return out;
}

std::vector<SocketPlayer*> Socket::findPlayersByName(const std::wstring& name) const {
  // Names are compared exactly here; nameInUse is the one that treats look-alikes and other letter
  // cases as the same name.
  std::vector<SocketPlayer*> out;
  for (SocketPlayer* p : m_players)
    if (p->getName() == name) out.push_back(p);
  return out;
}

// The pointer is borrowed and holds until the entry is forgotten or the list cleared. Entries live
// behind unique_ptr, so adding others does not move them.
FoundSocket* Socket::findFoundSocket(const PlayerGUID& guid) const {
  for (const auto& f : m_foundSockets)
    if (f->guid == guid) return f.get();
  return nullptr;
}

// Compares pointers and does not read the player, so it can be asked about a pointer whose player
// may have been released in the meantime.
bool Socket::isKnownPlayer(const SocketPlayer* player) const {
  return std::find(m_players.begin(), m_players.end(), player) != m_players.end() ||
         std::find(m_pendingPlayers.begin(), m_pendingPlayers.end(), player) != m_pendingPlayers.end();
}

// Counts accepted players only: connections still in the handshake, lost players, pending ones and
// the own player are left out.
std::size_t Socket::countPlayersInGame() const {
  return static_cast<std::size_t>(std::count_if(
      m_players.begin(), m_players.end(), [](const SocketPlayer* p) { return p->isIdentified() && !p->isLost(); }));
}

bool Socket::isJoinExpectedFrom(const SOCKADDR_IN& peer) const {
  // Only the IP is compared, since a TCP connection comes from another port than the datagrams
  // before it. An accepted join counts while its age is below the timeout: at 5000 ms, one
  // accepted 4999 ms ago still does, one of 5000 ms does not.
  const std::uint32_t ip = peer.sin_addr.S_un.S_addr;
  const std::uint32_t t = now();
  for (const auto& f : m_foundSockets)
    if (f->accepted && !f->player && t - f->acceptedAt < m_handshakeTimeout && f->address.sin_addr.S_un.S_addr == ip)
      return true;
  return std::any_of(m_announced.begin(), m_announced.end(),
                     [ip](const Announcement& a) { return a.address.sin_addr.S_un.S_addr == ip; });
}

void Socket::makeRoomForHandshake() {
  // Only connections that came to us: the host we connect to (the stand-in)
  // is ours to wait for. The oldest goes, one from a machine no join is
  // expected from before any other.
  SocketPlayer* oldest = nullptr;
  bool oldestExpected = true;
  std::size_t count = 0;
  const std::uint32_t t = now();
  for (SocketPlayer* p : m_players) {
    if (p->isIdentified() || p == m_serverCandidate) continue;
    ++count;
    const bool expected = isJoinExpectedFrom(p->getAddress());
    // An unexpected connection displaces an expected one whatever their ages; among equals the
    // longer wait wins. With an expected one 9 s old, then unexpected ones of 2 s and 5 s, the
    // choice moves from the first to the second and ends at the one of 5 s.
    if (!oldest || (oldestExpected && !expected) ||
        (expected == oldestExpected && t - p->getHandshakeStart() > t - oldest->getHandshakeStart())) {
      oldest = p;
      oldestExpected = expected;
    }
  }
  // onAccept calls this before listing the new connection, so one is closed already when the count
  // equals the limit, which makes the one free place needed. At most one goes per call.
  if (count < kHandshakeLimit || !oldest) return;
  logConnectionLine(oldest->getAddress(), 50, LOG_TYPE_ERROR,
                    L"Too many connections still to identify themselves, the oldest closed: " + oldest->getName() +
                        L" ADDI: " + addressToString(oldest->getAddress()),
                    true);
  losePlayer(oldest);
}

void Socket::update() {
  // Flushing comes before the timeout check, so that a connection which can take its waiting bytes
  // now gets that chance before it is judged as stuck.
  for (SocketPlayer* p : m_players) flushConnection(*p, true);
  dropTimedOut();
  processQueue(true);
  logSummaries();
  if (m_allPlayerInfosReceived && !m_pendingPlayers.empty()) {
    // One pending player is handled per call, in two visits. The first moves it to
    // STATE_CONNECTING and adds it to m_players while it stays at the front here; a later call
    // finds it no longer STATE_CREATED and removes the pending entry with its reference.
    SocketPlayer* p = m_pendingPlayers.front();
    if (p->getState() == SocketPlayer::STATE_CREATED) {
      m_players.push_back(p);
      p->setState(SocketPlayer::STATE_CONNECTING);
      p->startHandshake(now());
      if (p->connectSocket()) {
        retain(p);
      } else {
        // At this point the player stands in both lists, and removePlayer releases once per entry.
        // Without this second reference the failed connect would give back one too many.
        retain(p);
        removePlayer(p);
      }
    } else {
      m_pendingPlayers.erase(m_pendingPlayers.begin());
      releasePlayer(p);
    }
  }
}

// ---- leaving ----------------------------------------------------------------

void Socket::disconnect(bool noHandOver) {
  // Makes a repeated call harmless: everything below runs once per opened session.
  if (!m_udpOpen) return;
  // Sends already queued go out first, since the goodbye has to be the last thing a player hears
  // and the queues are cleared further down.
  flushQueues();
  // Held in an optional so that it can be ended by the reset below, before playerLost is emitted,
  // and not only at the end of the function.
  std::optional<SendingAtOnce> atOnce(std::in_place, *this);
  std::unique_ptr<MySyncDatenPaket> leave;
  // The game goes on with the first player in it; connections not accepted
  // hear nothing of it.
  std::vector<SocketPlayer*> inGame;
  for (SocketPlayer* p : m_players)
    if (p->isIdentified() && !p->isLost()) inGame.push_back(p);
  // The hand-over needs three things: we are the host, the caller did not forbid it, and someone
  // accepted is there to take over. In any other case the players get a plain disconnect.
  if (m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP) && !noHandOver && !inGame.empty()) {
    SocketPlayer* next = inGame.front();
    const std::wstring name = next->getName();
    leave = std::make_unique<MySyncDatenPaket>(MySyncDatenPaket::STYP_DISCONNECT_MAKE_TO_NEW_SERVER, &name,
                                               &next->getAddress(), m_playerLimit);
    // The join settings travel with the hand-over: automatic acceptance, hosting, the password
    // and, in the constructor call above, the player limit.
    leave->setFlag1(m_autoAccept ? 1 : 0);
    leave->setFlag2(m_hosting ? 1 : 0);
    leave->setPassword(m_joinPassword);
  } else {
    leave = std::make_unique<MySyncDatenPaket>(MySyncDatenPaket::STYP_SOCKET_DISCONNECT);
  }
  leave->setSenderGUID(m_ownPlayer->getGUID());
  closeUdpSocket();
  // Snapshots: a send never changes the lists, but keep the walk simple.
  const std::vector<SocketPlayer*> players = m_players;
  const std::vector<SocketPlayer*> pending = m_pendingPlayers;
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (SocketPlayer* p : *list) logPlayerSummaries(*p, true);
  // Encoded once, as the same bytes go to each player. They are written straight to the TCP
  // connections, so closing the UDP socket beforehand does not hinder them.
  const std::vector<std::uint8_t> leaveBytes = leave->encode();
  for (const auto* list : {&players, &pending}) {
    for (SocketPlayer* p : *list) {
      int error = 0;
      // Only connected, accepted players get the goodbye. The others fall through to the shutdown,
      // and a failed send is logged without stopping the walk.
      if (p->getState() == SocketPlayer::STATE_CONNECTED && p->isIdentified() && !p->isLost() &&
          !p->sendBytes(leaveBytes, error))
        logSendFailure(*p, L"Socket send() failed: " + std::to_wstring(error));
      p->shutdownSocket();
    }
  }
  if (m_ownPlayer->getSocket() != INVALID_SOCKET) m_ownPlayer->closeSocket();
  m_ownPlayer->setState(SocketPlayer::STATE_NO_SOCKET);
  // From here a nested disconnect, for example from a playerLost handler, returns at its first
  // line.
  m_udpOpen = false;
  for (SocketPlayer* p : players) p->closeSocket();
  for (SocketPlayer* p : pending) p->closeSocket();
  // Each list entry gives back its own reference. A player that update has put in both lists is
  // released twice, matching the two references it holds.
  for (SocketPlayer* p : m_players) releasePlayer(p);
  for (SocketPlayer* p : m_pendingPlayers) releasePlayer(p);
  m_players.clear();
  m_pendingPlayers.clear();
  m_serverCandidate = nullptr;
  m_announced.clear();
  m_held.clear();
  clearQueues();
  atOnce.reset();
  // The own player is reported as lost as well: it is how listeners learn that this socket itself
  // has left.
  m_ownPlayer->setLost(true);
  playerLost.emit(*this, *m_ownPlayer);
  m_foundSockets.clear();
}

// ---- players ----------------------------------------------------------------

void Socket::removePlayer(SocketPlayer* player) {
  // Takes the player out of everything that points to it, without telling anyone; losePlayer is
  // the variant that marks the player lost and emits playerLost.
  if (!player) return;
  if (isKnownPlayer(player)) logPlayerSummaries(*player, true);
  if (player == m_serverCandidate) m_serverCandidate = nullptr;
  // Held newcomers store a bare player pointer, which would dangle once the references are given
  // back below.
  m_held.erase(
      std::remove_if(m_held.begin(), m_held.end(), [player](const HeldNewcomer& h) { return h.player == player; }),
      m_held.end());
  // References are counted during the walk and released at the very end, because the last release
  // may delete the player while its pointer is still needed to clean the found list.
  int references = 0;
  for (auto* list : {&m_players, &m_pendingPlayers}) {
    for (auto it = list->begin(); it != list->end();) {
      if (*it == player) {
        if (player->getState() != SocketPlayer::STATE_NO_SOCKET) player->closeSocket();
        it = list->erase(it);
        ++references;
      } else {
        ++it;
      }
    }
  }
  for (const auto& f : m_foundSockets)
    if (f->player == player) f->clearPlayer();
  for (int i = 0; i < references; ++i) player->release();
}

void Socket::dropTimedOut() {
  const std::uint32_t t = now();
  // Collected first and lost afterwards: losePlayer erases from m_players and would invalidate the
  // walk over it. The text is made now, while the player is surely there.
  std::vector<std::pair<SocketPlayer*, std::wstring>> gone;
  for (SocketPlayer* p : m_players) {
    const std::wstring who = p->getName() + L" ADDI: " + addressToString(p->getAddress());
    // With a start at 1000 and a timeout of 5000 ms the connection goes at tick 6000, not before.
    // The handshake is tested first, so a player appears in the list at most once.
    if (p->isHandshakePending() && t - p->getHandshakeStart() >= m_handshakeTimeout) {
      gone.emplace_back(
          p, L"Handshake not finished in " + std::to_wstring(m_handshakeTimeout) + L" ms, connection closed: " + who);
    } else if (p->isOverBound() && t - p->getOverBoundSince() >= m_connectionTimeout) {
      gone.emplace_back(p, L"Send queue of " + who + L" full for " + std::to_wstring(t - p->getOverBoundSince()) +
                               L" ms, connection closed");
    }
  }
  for (const auto& [p, why] : gone) {
    // A handler run for an earlier entry may have removed this player already.
    if (!isKnownPlayer(p)) continue;
    logConnectionLine(p->getAddress(), 50, LOG_TYPE_ERROR, why, true);
    losePlayer(p);
  }
}

// The sender may be deleted when this returns, unless the caller holds a reference, as
// onPlayerRead does.
void Socket::refuseJoin(SocketPlayer& sender, const std::wstring& why) {
  logConnectionLine(
      sender.getAddress(), 50, LOG_TYPE_ERROR,
      L"Join refused (" + why + L"): " + sender.getName() + L" ADDI: " + addressToString(sender.getAddress()), true);
  if (isKnownPlayer(&sender)) losePlayer(&sender);
}

std::uint32_t Socket::nextFreePlayerID(std::uint32_t from) const {
  // Bounded: at most one step per player held, plus one.
  for (std::uint32_t id = from; id != 0; ++id)
    if (!playerIDInUse(id, nullptr, true)) return id;
  // The search stops when the ID wraps to 0, so 0 stands for "none left". Starting at 5 with 5 and
  // 6 in use, it returns 7; starting at 0, it returns 0 at once.
  return 0;
}

bool Socket::playerIDInUse(std::uint32_t id, const SocketPlayer* except, bool withStandIns) const {
  // Without withStandIns, connections that have not identified themselves are passed over, since
  // their IDs are not settled; nextFreePlayerID includes them so as not to give out an ID twice.
  if (m_ownPlayer != except && m_ownPlayer->getPlayerID() == id) return true;
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (const SocketPlayer* p : *list)
      if (p != except && (withStandIns || p->isIdentified()) && p->getPlayerID() == id) return true;
  return false;
}

bool Socket::nameInUse(const std::wstring& name, const SocketPlayer* except) const {
  // The look of the wanted name is made once and compared with one made for each player. The own
  // player's name counts whatever except is.
  const NameLook look = nameLook(name);
  // With a tag's marks it could pass for any player's name with its tag.
  if (imitatesNameTag(look) || sameLook(nameLook(m_ownPlayer->getName()), look)) return true;
  // Stand-in records ("CLIENT", "SERVER") do not count.
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (const SocketPlayer* p : *list)
      if (p != except && p->isIdentified() && sameLook(nameLook(p->getName()), look)) return true;
  return false;
}

std::wstring Socket::nameRefusal(const std::wstring& wireName, const SocketPlayer* except, std::size_t limit) const {
  // The name is checked as it came over the wire, before any tidying. An empty result means the
  // name may be taken; any other text is the reason to report.
  if (const std::wstring why = unusableNameReason(wireName, limit); !why.empty()) return why;
  if (nameInUse(wireName, except)) return L"name already in use";
  return std::wstring();
}

FoundSocket* Socket::addFoundSocket(const SOCKADDR_IN& address, const PlayerGUID& guid) {
  const std::uint32_t t = now();
  // One entry per sender address: a new GUID there replaces an entry that
  // has no connection (the copy of the game on that port started anew).
  for (std::size_t i = m_foundSockets.size(); i-- > 0;) {
    // The walk goes from the back because forgetting entry i shifts only those behind it, which
    // have been visited. Entries with a player stay, so a live connection does not lose its
    // record.
    if (sameAddress(m_foundSockets[i]->address, address) && !m_foundSockets[i]->player) forgetFoundSocket(i);
  }
  if (m_foundSockets.size() >= kFoundSocketLimit) {
    // Room for the new one: forget the entry heard from longest ago that is
    // not connected, has no request of ours open and no join of its own
    // still within the handshake timeout.
    std::size_t oldest = m_foundSockets.size();
    for (std::size_t i = 0; i < m_foundSockets.size(); ++i) {
      const FoundSocket& f = *m_foundSockets[i];
      if (f.player || f.connectRequested || (f.accepted && t - f.acceptedAt < m_handshakeTimeout)) continue;
      // The greatest time since lastHeard wins, and on a tie the earlier entry stays chosen.
      // oldest equal to the list's size means that no candidate has been found so far.
      if (oldest == m_foundSockets.size() || t - f.lastHeard > t - m_foundSockets[oldest]->lastHeard) oldest = i;
    }
    if (oldest == m_foundSockets.size()) {
      logPaketLine(50, LOG_TYPE_ERROR, L"Found list full, ignored: " + addressToString(address), true);
      // When every entry is in use the newcomer is turned away, so callers must expect null.
      return nullptr;
    }
    forgetFoundSocket(oldest);
  }
  m_foundSockets.push_back(std::make_unique<FoundSocket>(address, guid));
  m_foundSockets.back()->lastHeard = t;
  return m_foundSockets.back().get();
}

bool Socket::moveSearcher(FoundSocket& found, const SOCKADDR_IN& address) {
  const std::uint32_t t = now();
  // The same GUID alone does not move an entry that has a connection or a join still within the
  // handshake timeout; a join accepted longer ago no longer holds it.
  if (found.player || (found.accepted && t - found.acceptedAt < m_handshakeTimeout)) {
    logPaketLine(50, LOG_TYPE_WARNING,
                 L"Search under the GUID of " + addressToString(found.address) + L" from " + addressToString(address) +
                     L": its entry is in use, kept",
                 true);
    return false;
  }
  // One entry per sender address, as for a new entry.
  for (std::size_t i = m_foundSockets.size(); i-- > 0;) {
    const FoundSocket& other = *m_foundSockets[i];
    if (&other != &found && sameAddress(other.address, address) && !other.player) forgetFoundSocket(i);
  }
  logPaketLine(25, LOG_TYPE_INFO,
               L"Searcher " + addressToString(found.address) + L" searches again from " + addressToString(address),
               true);
  found.address = address;
  // The acceptance belonged to the old address, so the searcher has to be accepted anew from the
  // new one.
  found.accepted = false;
  found.lastHeard = t;
  return true;
}

void Socket::forgetFoundSocket(std::size_t index) {
  FoundSocket& f = *m_foundSockets[index];
  // Emitted before the entry is erased, so that handlers can still read it.
  foundSocketForgotten.emit(*this, f);
  // The slot may have changed the list; find the entry again.
  for (std::size_t i = 0; i < m_foundSockets.size(); ++i) {
    // Found again by its address in memory and not by the index. If a handler has already taken it
    // out, the loop ends without erasing anything.
    if (m_foundSockets[i].get() == &f) {
      m_foundSockets.erase(m_foundSockets.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// A true result uses up one reply of the address's allowance, so this is to be asked only when a
// reply will really follow.
bool Socket::allowReply(const SOCKADDR_IN& address) {
  return takeAllowance(m_replies, address, now(), Allowance(kReplyBurst, kReplyInterval));
}

// Counted in a map of its own, so info answers do not use up the allowance for replies, nor the
// other way round.
bool Socket::allowInfoAnswer(const SOCKADDR_IN& address) {
  return takeAllowance(m_infoAnswers, address, now(), Allowance(kInfoAnswerBurst, kInfoAnswerInterval));
}

void Socket::losePlayer(SocketPlayer* player) {
  // Our own reference keeps the player alive through the signal and the removal. The order matters
  // to handlers: they see the player marked lost but still in the lists, with its socket not yet
  // closed by removePlayer.
  retain(player);
  player->setLost(true);
  playerLost.emit(*this, *player);
  removePlayer(player);
  releasePlayer(player);
}

void Socket::violation(SocketPlayer& sender, const std::wstring& what) {
  // Counted even when the line below is not written because the packet's logging is throttled.
  const int count = sender.countViolation();
  logPaketLine(
      50, LOG_TYPE_ERROR,
      L"Paket refused from " + sender.getName() + L" ADDI: " + addressToString(sender.getAddress()) + L": " + what,
      true);
  if (count >= kViolationLimit && isKnownPlayer(&sender)) {
    logConnectionLine(sender.getAddress(), 50, LOG_TYPE_ERROR,
                      L"Too many refused Pakets, disconnecting " + sender.getName(), true);
    // The sender may be gone after this, so callers must leave it alone once violation has
    // returned.
    losePlayer(&sender);
  }
}

void Socket::dropPaket(SocketPlayer* player, const SOCKADDR_IN& from, const std::wstring& what) {
  // Counts each dropped packet, including those that get no line in the log.
  ++m_droppedPakets;
  // One line per sender: a connection's record remembers it, a datagram
  // sender's address is remembered up to the limit.
  const std::uint64_t key = (static_cast<std::uint64_t>(from.sin_addr.S_un.S_addr) << 16) | from.sin_port;
  // The key packs both values as they are held, in network order: the address above bit 16 and the
  // port in the low 16 bits. An address value of 0x0100007F with port value 0x1234 gives
  // 0x0100007F1234, so no two senders share a key.
  if (player
          ? player->isDropLogged()
          : std::find(m_dropLoggedAddresses.begin(), m_dropLoggedAddresses.end(), key) != m_dropLoggedAddresses.end())
    return;
  // And few lines in all, however many senders there are.
  if (!m_dropLines.take(now())) return;
  // A sender is marked only once its line is certain. One turned away by the general limit stays
  // unmarked and can still get its line for a later packet.
  if (player) {
    player->setDropLogged();
  } else {
    // Emptying the whole list keeps it bounded; the price is that senders remembered before may be
    // logged once more.
    if (m_dropLoggedAddresses.size() >= kDropLogAddressLimit) m_dropLoggedAddresses.clear();
    m_dropLoggedAddresses.push_back(key);
  }
  log(50, LOG_TYPE_WARNING,
      L"Paket dropped (" + what + L"), from: " + (player ? player->getName() + L" ADDI: " : std::wstring()) +
          addressToString(from) + L"; more from this sender go unlogged",
      true);
}

bool Socket::checkPeerGUID(SocketPlayer& player, const BaseDatenpaket& paket) {
  const PlayerGUID& guid = paket.getSenderGUID();
  if (player.hasPeerGUID()) {
    // After the first packet the GUID is fixed, and any other counts as a violation. That can
    // remove the player, so onPaket stops at once when this function returns false.
    if (guid == player.getPeerGUID()) return true;
    violation(player, paket.describe() + L" under a GUID not its own");
    return false;
  }
  // The first packet binds the GUID, unless it is ours or an accepted
  // player's.
  bool taken = guid == m_ownPlayer->getGUID();
  // Only accepted players reserve a GUID. A connection that has not identified itself cannot keep
  // another from using the GUID it claimed.
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (const SocketPlayer* p : *list)
      if (p != &player && p->isIdentified() && p->hasPeerGUID() && p->getPeerGUID() == guid) taken = true;
  if (taken) {
    violation(player, paket.describe() + L" under the GUID of another player");
    return false;
  }
  player.bindPeerGUID(guid);
  return true;
}

bool Socket::ownsHandle(SOCKET s) const {
  // Must come first: closed sockets hold this value too, so an invalid handle would otherwise
  // match one of them.
  if (s == INVALID_SOCKET) return false;
  if (s == m_udpSocket || s == m_ownPlayer->getSocket()) return true;
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (SocketPlayer* p : *list)
      if (p->getSocket() == s) return true;
  return false;
}

// ---- receiving --------------------------------------------------------------

void Socket::onSocketMessage(HWND& windowHandle, unsigned int& message, unsigned int& wParam, long& lParam) {
  (void)windowHandle;
  if (message != kSocketMessage) return;
  const SOCKET s = static_cast<SOCKET>(wParam);
  // Several sockets may share one window: only this socket's handles count.
  if (!ownsHandle(s)) return;
  // The low word of lParam carries the event and the high word its error code; only FD_CONNECT
  // passes the error on.
  const WORD event = WSAGETSELECTEVENT(static_cast<DWORD>(lParam));
  const WORD error = WSAGETSELECTERROR(static_cast<DWORD>(lParam));
  // Whatever a handler does, this socket outlives the message.
  addRef();
  switch (event) {
    case FD_READ:
      if (s == m_udpSocket) {
        onUdpRead();
      } else {
        for (SocketPlayer* p : m_players) {
          if (p->getSocket() == s && p->getState() == SocketPlayer::STATE_CONNECTED) {
            onPlayerRead(p);
            // Leaving the loop is required: onPlayerRead may have changed m_players and with it
            // invalidated the iterator.
            break;
          }
        }
      }
      break;
    case FD_ACCEPT:
      onAccept(s);
      break;
    case FD_CONNECT:
      onConnect(s, error);
      break;
    case FD_CLOSE:
      onClose(s);
      break;
    default:
      break;
  }
  // Pairs with the addRef above and may delete this socket, so nothing may touch a member after
  // it.
  release();
}

// Reads one datagram. True means that one was taken, even if it held no known packet; false means
// none was waiting or the read failed. onClose uses this as its loop condition.
bool Socket::onUdpRead() {
  SOCKADDR_IN from;
  int fromLength = sizeof(from);
  const int n = recvfrom(m_udpSocket, reinterpret_cast<char*>(m_receiveBuffer.data()),
                         static_cast<int>(m_receiveBuffer.size()), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (n == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      log(50, LOG_TYPE_ERROR, L"recvfrom() failed Error: " + std::to_wstring(WSAGetLastError()), false);
    return false;
  }
  // Asked before decoding, so that undecodable datagrams count against their address's log
  // throttle as well.
  const bool logged = m_datagramLogs.admit(ntohl(from.sin_addr.S_un.S_addr), now());
  std::unique_ptr<BaseDatenpaket> paket(decodePaket(m_receiveBuffer.data(), static_cast<std::size_t>(n)));
  if (!paket) {
    if (logged)
      log(50, LOG_TYPE_WARNING,
          L"Datagram dropped (" + std::to_wstring(n) + L" bytes, no known Paket) from: " + addressToString(from), true);
    return true;
  }
  onPaket(*paket, &from, nullptr, logged);
  return true;
}

void Socket::onPlayerRead(SocketPlayer* player) {
  // Handling a packet may lose the player, and this reference keeps the record readable until the
  // end of the function.
  retain(player);
  std::size_t total = 0;
  while (total < kReadLimitPerEvent && isKnownPlayer(player) && player->getState() == SocketPlayer::STATE_CONNECTED) {
    // Each read is cut to what remains of the event's budget, so that one busy connection cannot
    // hold up the message loop. If bytes are left over, Winsock posts another FD_READ after recv.
    const std::size_t want = std::min(m_receiveBuffer.size(), kReadLimitPerEvent - total);
    const int n = recv(player->getSocket(), reinterpret_cast<char*>(m_receiveBuffer.data()), static_cast<int>(want), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK)
        log(50, LOG_TYPE_ERROR, L"recv() failed Error: " + std::to_wstring(WSAGetLastError()), false);
      break;
    }
    // The peer has closed its side. Nothing is removed here; the FD_CLOSE message leads to
    // onClose, which does that.
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // append refuses bytes that would take the stream past its limit, and that is treated like an
    // uncuttable stream: the connection is closed.
    bool broken = !player->getStream().append(m_receiveBuffer.data(), static_cast<std::size_t>(n));
    // One read can hold several packets, so they are cut until more bytes are needed. The player
    // is checked each round because the packet before may have removed it.
    while (!broken && isKnownPlayer(player)) {
      BaseDatenpaket* raw = nullptr;
      const PaketStream::Result r = player->getStream().next(raw);
      // Ownership is taken before the result is looked at, so the packet is freed on each way out.
      std::unique_ptr<BaseDatenpaket> paket(raw);
      if (r == PaketStream::Result::NeedMore) break;
      if (r == PaketStream::Result::Broken) {
        broken = true;
        break;
      }
      onPaket(*paket, nullptr, player, player->receiveLog().admit(now()));
    }
    if (broken) {
      logConnectionLine(player->getAddress(), 50, LOG_TYPE_ERROR,
                        L"Stream of " + player->getName() + L" ADDI: " + addressToString(player->getAddress()) +
                            L" holds no known Paket, connection closed",
                        true);
      if (isKnownPlayer(player)) losePlayer(player);
      break;
    }
  }
  releasePlayer(player);
}

void Socket::onAccept(SOCKET s) {
  LogBlock<MyLogFile> block(socketLog());
  if (s != m_ownPlayer->getSocket() || m_ownPlayer->getState() != SocketPlayer::STATE_LISTENING) {
    log(25, LOG_TYPE_ERROR,
        L" " + getName() + L" FD_ACCEPT! Socket: " + std::to_wstring(s) + L" isnt the right Socket: " +
            std::to_wstring(m_ownPlayer->getSocket()) + L"!",
        false);
    return;
  }
  // The counter only grows, so an ID is never given twice, until it would
  // wrap: then no ID is left.
  const std::uint32_t lastID = SocketPlayer::getPlayerIDCounter();
  // The new player starts with one reference, which m_players takes over below. Until then each
  // refusal has to release it here, and as the player is in no list yet, no playerLost is emitted
  // for it.
  auto* player = new SocketPlayer(L"CLIENT");
  if (!player->acceptSocket(s) || !player->selectEvents(window(), kSocketMessage, kAcceptedEvents)) {
    player->release();
    return;
  }
  // A flood of connections from one address is counted, not logged line by
  // line; its connections then log nothing of their packets either.
  if (!logConnectionLine(player->getAddress(), 25, LOG_TYPE_INFO,
                         L"FD_ACCEPT from: " + addressToString(player->getAddress()), true)) {
    player->receiveLog().startQuiet(now());
    player->sendLog().startQuiet(now());
  }
  // Connections whose peers say nothing do not pile up: the oldest goes.
  makeRoomForHandshake();
  // Pending players count too, since they will become connections of this socket later.
  if (m_players.size() + m_pendingPlayers.size() >= kPlayerLimit) {
    logConnectionLine(player->getAddress(), 50, LOG_TYPE_ERROR, L"Too many players, connection refused", false);
    player->closeSocket();
    player->release();
    return;
  }
  if (m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP)) {
    // The host gives the ID; none that any player of this socket holds.
    const std::uint32_t id = lastID == 0xFFFFFFFFu ? 0 : nextFreePlayerID(player->getPlayerID());
    // The search starts at the ID the new player already has, and as it is not listed yet its own
    // ID does not count as used. With the counter at 0xFFFFFFFF before it was made, id is 0 and
    // the connection is refused.
    if (id == 0) {
      logConnectionLine(player->getAddress(), 50, LOG_TYPE_ERROR, L"No player ID left, connection refused", false);
      player->closeSocket();
      player->release();
      return;
    }
    if (id != player->getPlayerID()) player->setPlayerID(id);
  }
  logConnectionLine(player->getAddress(), 20, LOG_TYPE_INFO,
                    L" " + getName() + L" FD_ACCEPT Socket:" + std::to_wstring(s) + L" " + player->getName() +
                        L" ID: " + std::to_wstring(player->getPlayerID()) + L" ADDI: " +
                        addressToString(player->getAddress()),
                    false);
  player->startHandshake(now());
  player->setIdentified(false);
  m_players.push_back(player);
  // Emitted after the player is listed, so handlers can find it; they may also remove it, hence
  // the check that follows before anything is sent.
  playerConnected.emit(*this, *player);
  if (!isKnownPlayer(player)) return;
  // The host tells the newcomer its ID; a player who is not the host asks the newcomer who it is.
  if (m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP)) {
    MySyncDatenPaket id(MySyncDatenPaket::STYP_PLAYER_ID, nullptr, &m_ownPlayer->getAddress(),
                        static_cast<std::int32_t>(player->getPlayerID()), player->getPlayerID());
    sendPaket(id, SendTarget::forPlayer(player), true);
  } else {
    MySyncDatenPaket request(MySyncDatenPaket::STYP_REQUEST_PLAYER_INFO);
    sendPaket(request, SendTarget::forPlayer(player), true);
  }
}

void Socket::onConnect(SOCKET s, int error) {
  log(20, LOG_TYPE_INFO, L"FD_CONNECT", true);
  LogBlock<MyLogFile> block(socketLog());
  SocketPlayer* player = nullptr;
  for (SocketPlayer* p : m_players) {
    // Searching m_players alone is enough, because update puts a pending player there before it
    // starts the connect.
    if (p->getSocket() == s &&
        (p->getState() == SocketPlayer::STATE_CREATED || p->getState() == SocketPlayer::STATE_CONNECTING)) {
      player = p;
      break;
    }
  }
  if (!player) {
    log(20, LOG_TYPE_ERROR,
        L" " + getName() + L" FD_CONNECT Socket: " + std::to_wstring(s) + L" no known Players Found!", false);
    return;
  }
  if (error != 0) {
    // A connect that failed leaves the player unconnected: it is lost.
    log(50, LOG_TYPE_ERROR,
        L" " + getName() + L" FD_CONNECT Socket: " + std::to_wstring(s) + L" " + player->getName() + L" ADDI: " +
            addressToString(player->getAddress()) + L" failed Error: " + std::to_wstring(error),
        false);
    losePlayer(player);
    return;
  }
  log(25, LOG_TYPE_INFO,
      L" " + getName() + L" FD_CONNECT Socket: " + std::to_wstring(s) + L" " + player->getName() + L" ID: " +
          std::to_wstring(player->getPlayerID()) + L" ADDI: " + addressToString(player->getAddress()),
      false);
  player->setState(SocketPlayer::STATE_CONNECTED);
  // A player of the host's list is known by what the host told; the host
  // itself still has to identify itself.
  if (player != m_serverCandidate) player->finishHandshake();
  // Comes last because a handler may remove the player, and nothing here uses it afterwards.
  playerConnected.emit(*this, *player);
}

void Socket::onClose(SOCKET s) {
  if (s == m_udpSocket) return;
  // Collected before handling because losing a player changes both lists. A player that stands in
  // both is entered once, so that it is handled once.
  std::vector<SocketPlayer*> owners;
  for (const auto* list : {&m_players, &m_pendingPlayers})
    for (SocketPlayer* p : *list)
      if (p->getSocket() == s && std::find(owners.begin(), owners.end(), p) == owners.end()) owners.push_back(p);
  if (s == m_ownPlayer->getSocket()) m_ownPlayer->closeSocket();
  for (SocketPlayer* p : owners) {
    if (!isKnownPlayer(p)) continue;
    // Whole packets still waiting are handled first.
    if (p->getState() == SocketPlayer::STATE_CONNECTED) onPlayerRead(p);
    // Reading the last packets may have removed the player, for instance by its goodbye, and then
    // nothing is left to do for it.
    if (!isKnownPlayer(p)) continue;
    // A join under way: the host's refusal of it comes by datagram before
    // the connection closes, so the datagrams waiting are read first (as
    // many as one read event takes).
    for (std::size_t i = 0; i < kReadLimitPerEvent / ConnectionDatenPaket::kSize && p == m_serverCandidate &&
                            m_udpSocket != INVALID_SOCKET && onUdpRead();
         ++i) {
    }
    // The datagrams just read may have ended the join and removed the player as well.
    if (!isKnownPlayer(p)) continue;
    // The host's connection ended without its goodbye: the game goes on
    // with a successor.
    retain(p);
    // Only for an accepted host, and only when we are not the host ourselves. The reference taken
    // above keeps the record valid should the succession remove the player, which the next check
    // looks for.
    if (p->isInGroup(SocketPlayer::HOST_GROUP) && p->isIdentified() &&
        !m_ownPlayer->isInGroup(SocketPlayer::HOST_GROUP))
      succeedLostHost(*p);
    if (isKnownPlayer(p)) losePlayer(p);
    releasePlayer(p);
  }
}

void Socket::onPaket(BaseDatenpaket& paket, const SOCKADDR_IN* address, SocketPlayer* player, bool logged) {
  // A connection's packet is attributed to the player's recorded address, a datagram to the
  // address it came from. With neither there is no sender to check, and the packet is ignored.
  SOCKADDR_IN from{};
  if (player) {
    from = player->getAddress();
  } else if (address) {
    from = *address;
  } else {
    return;
  }
  // The lines about this packet are written only when its sender's
  // throttle admitted it.
  struct LoggedScope {
    bool& flag;
    bool before;
    // Keeps the value found and puts it back on every return, so an onPaket call nested inside a
    // handler does not change the logging of the outer packet.
    LoggedScope(bool& f, bool now) : flag(f), before(f) { flag = now; }
    ~LoggedScope() { flag = before; }
  } scope(m_paketLogged, logged);
  if (logged) log(20, LOG_TYPE_INFO, L"Recv Paket: " + paket.describe() + L" from: " + addressToString(from), true);
  LogBlock<MyLogFile> block(socketLog());
  if (player) {
    // Game packets only from an accepted player's connection.
    if (paket.getPaketClass() == BaseDatenpaket::CLASS_USER && (!player->isIdentified() || player->isLost())) {
      dropPaket(player, from, paket.describe() + L" from a player not accepted");
      return;
    }
    // Stands after the game packet test, so a game packet dropped there does not bind its GUID to
    // the connection.
    if (!checkPeerGUID(*player, paket)) return;
  }
  switch (paket.getPaketClass()) {
    case BaseDatenpaket::CLASS_CONNECTION: {
      // Discovery and the handshake go by datagram only: one that came on a
      // connection is not answered (the answer would go by datagram to an
      // address the packet did not come from).
      if (player) {
        violation(*player, L"ConnectionDatenPaket on a connection");
        break;
      }
      // The casts in this switch rest on the class number matching the packet's real type, as
      // decodePaket chooses the type by that field.
      auto& connection = static_cast<ConnectionDatenPaket&>(paket);
      if (!isWellFormed(connection, m_ownPlayer->getGUID())) {
        logPaketLine(50, LOG_TYPE_WARNING, L"Malformed ConnectionDatenPaket ignored, from: " + addressToString(from),
                     true);
        break;
      }
      onConnectionPaket(connection, from);
      break;
    }
    case BaseDatenpaket::CLASS_SOCKET_INFO: {
      if (player) {
        violation(*player, L"SocketInfoDatenPaket on a connection");
        break;
      }
      FoundSocket* found = findFoundSocket(paket.getSenderGUID());
      // Infos count only from GUIDs already in the found list; others are ignored without a line.
      if (!found) break;
      if (!sameAddress(found->address, from)) {
        dropPaket(nullptr, from, paket.describe() + L" under the GUID of " + addressToString(found->address));
        break;
      }
      // Set before the name is checked, so a host with an unusable name still counts as heard from
      // when addFoundSocket looks for the oldest entry.
      found->lastHeard = now();
      auto& info = static_cast<SocketInfoDatenPaket&>(paket);
      // The game's name is its host's: under a name no player could join
      // it, it is listed under none.
      if (const std::wstring why = unusableNameReason(info.getName(), kGameNameLimit); !why.empty()) {
        dropPaket(nullptr, from, paket.describe() + L" with a " + why);
        break;
      }
      info.setName(printableLine(info.getName()));
      found->setInfo(info);
      socketInfoReceived.emit(*this, info, *found);
      break;
    }
    case BaseDatenpaket::CLASS_SYNC:
      // Only from a connection: a datagram could carry anyone's address.
      if (player) onSyncPaket(static_cast<MySyncDatenPaket&>(paket), *player);
      break;
    case BaseDatenpaket::CLASS_USER:
      // Game packets need a player to be attributed to, so one that came by datagram is ignored
      // here.
      if (!player) break;
      userPaketReceived.emit(*this, static_cast<UserDatenPaket&>(paket), *player);
      break;
    default:
      break;
  }
}

}  // namespace Trov
