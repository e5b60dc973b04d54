// SocketPlayer: one player of a LAN game as its socket sees it: the own
// player (listening for later players) or a peer with its TCP connection.
//
// States: 0 no socket, 1 socket created, 2 connecting as a pending player,
// 3 bound, 4 listening, 7 connected. Player IDs come from one process-wide
// counter: a new player takes the counter plus one (0 is skipped when the
// counter wraps); setPlayerID raises the counter to the given ID when it is
// lower, so a new player's ID is one more than the highest made or set in
// the process.
//
// A peer's handshake: from the moment its connection is accepted or started
// until it is complete (Socket decides when); a socket drops peers whose
// handshake takes too long. A record made for a connection before its peer
// said who it is (a "CLIENT" or "SERVER" stand-in) is not identified: its
// name and ID are stand-ins until then.
//
// The GUID a peer speaks under belongs to its connection: the first packet
// on the connection binds it (Socket refuses a GUID bound to another
// connection), and a packet under another GUID is not taken from it. On a
// host, a peer is in the mesh once the host has sent it the list of the
// players before it; every later player is announced to it.
//
// What goes out on the connection waits in a queue of its own, so a peer
// that does not read holds up nothing but its own packets: whole packet
// images in the order they were sent, at most kQueueLimit of them and
// kQueueByteLimit bytes; a packet that finds the queue full is refused, and
// the connection is over its bound from then until its queue is back under
// half its bound.
// The socket writes the queue (writeQueue) and decides when a connection
// has been over its bound too long.
//
// Main-log lines (priority 100, info) for creation, groups, IDs and socket
// steps; socket failures also go to "mysocketplayer.log" (100, error).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/LogThrottle.h"
#include "engine/core/NamedObject.h"
#include "engine/net/Allowance.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/PaketWire.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"
#include "platform/winsock/winsock2.h"

namespace Trov {

struct FoundSocket;

class SocketPlayer : public NamedObject {
 public:
  static constexpr std::uint32_t HOST_GROUP = 0x80000000u;
  static constexpr std::uint32_t kDefaultGroups = 1;
  static constexpr std::uint16_t kDefaultTcpPort = 10000;
  static constexpr int kListenBacklog = 10;
  // Bytes a connection may hold back when the system does not take a whole
  // packet at once.
  static constexpr std::size_t kOutgoingLimit = 256 * 1024;
  // The packets waiting for the connection: at most this many, and this
  // many bytes.
  static constexpr std::size_t kQueueLimit = 1024;
  static constexpr std::size_t kQueueByteLimit = 1024 * 1024;
  static constexpr std::uint32_t kNoDeadline = 0xFFFFFFFFu;

  // One packet's wire image with its description for the log, shared by
  // the queues of the connections it goes to.
  struct OutgoingPaket {
    std::vector<std::uint8_t> bytes;
    std::wstring description;
  };

  enum State : int {
    STATE_NO_SOCKET = 0,
    STATE_CREATED = 1,
    STATE_CONNECTING = 2,
    STATE_BOUND = 3,
    STATE_LISTENING = 4,
    STATE_CONNECTED = 7,
  };

  explicit SocketPlayer(const std::wstring& name);
  // Closes the socket when one is open.
  ~SocketPlayer() override;
  SocketPlayer(const SocketPlayer&) = delete;
  SocketPlayer& operator=(const SocketPlayer&) = delete;

  // Socket steps; each first checks the state it needs (create 0, bind 1,
  // listen 3, connect at least 1, accept 0) and answers false otherwise.
  // Bind, listen and connect failures close the socket (state 0).
  bool createSocket();
  // To the player's address (SO_REUSEADDR set, so a listening port can be
  // taken again while earlier connections on it live). Port 0 takes a free
  // port, which the address then carries.
  bool bindSocket();
  bool listenSocket();
  // Non-blocking: would-block is no failure; FD_CONNECT finishes it.
  bool connectSocket();
  // Takes a waiting connection of a listening socket: the address becomes
  // the peer's, state 7.
  bool acceptSocket(SOCKET listening);
  // Closes the socket (state 0); what is still readable is read and thrown
  // away first.
  void closeSocket();
  // Stops sending (the peer sees the end of the stream after what was sent).
  void shutdownSocket();
  // Asynchronous notification of the socket to a window; false without a
  // socket or when the select fails.
  bool selectEvents(HWND window, UINT message, long events);

  // ORs the mask into the groups (nothing when they already share a bit).
  void addToGroup(std::uint32_t mask);
  // Clears the mask's bits (nothing when they share none).
  void removeFromGroup(std::uint32_t mask);
  bool isInGroup(std::uint32_t mask) const { return (m_groups & mask) != 0; }
  std::uint32_t getGroups() const { return m_groups; }
  // Sets the mask as it is, with the group signals for the bits that change.
  void setGroups(std::uint32_t mask);

  std::uint32_t getPlayerID() const { return m_playerID; }
  void setPlayerID(std::uint32_t id);
  static std::uint32_t getPlayerIDCounter();

  const SOCKADDR_IN& getAddress() const { return m_address; }
  void setAddress(const SOCKADDR_IN& address) { m_address = address; }
  void setPort(std::uint16_t hostOrderPort) { m_address.sin_port = htons(hostOrderPort); }
  std::uint16_t getPort() const { return ntohs(m_address.sin_port); }
  SOCKET getSocket() const { return m_socket; }
  int getState() const { return m_state; }
  void setState(int state) { m_state = state; }
  const PlayerGUID& getGUID() const { return m_guid; }
  bool isLost() const { return m_lost; }
  void setLost(bool lost) { m_lost = lost; }
  FoundSocket* getFoundSocket() const { return m_foundSocket; }
  void setFoundSocket(FoundSocket* found) { m_foundSocket = found; }

  // The bytes read that do not yet make a whole packet.
  PaketStream& getStream() { return m_stream; }

  // Writes one packet image on the connection. What the system does not take
  // at once is kept and written first by later sends and flushOutgoing, so a
  // packet is never cut on the stream. False (error set) when the connection
  // failed or the kept bytes would pass kOutgoingLimit.
  bool sendBytes(const std::vector<std::uint8_t>& bytes, int& error);
  // Writes kept bytes; false when the connection failed.
  bool flushOutgoing(int& error);
  std::size_t getOutgoingSize() const { return m_outgoing.size(); }

  // Appends the packet to the queue (deadline: the tick count after which
  // it is no longer sent, kNoDeadline never). False, nothing queued, when
  // the queue is full: the connection is over its bound from now (ms) on.
  bool queuePaket(std::shared_ptr<const OutgoingPaket> paket, std::uint32_t deadline, std::uint32_t now);
  // Writes the kept bytes, then queued packets in their order while the
  // system takes them (sendBytes); sent is called for each packet written.
  // False (error set) when the connection failed. Once the queue is back
  // under half its bound, the connection is no longer over it.
  bool writeQueue(const std::function<void(const OutgoingPaket&)>& sent, int& error);
  // Forgets queued packets whose deadline is before now.
  void dropExpired(std::uint32_t now);
  void clearQueue();
  std::size_t getQueueSize() const { return m_queue.size(); }
  // Appends the packets waiting in the queue.
  void collectQueued(std::vector<const OutgoingPaket*>& out) const {
    for (const QueuedPaket& q : m_queue) out.push_back(q.paket.get());
  }
  bool isOverBound() const { return m_overBound; }
  std::uint32_t getOverBoundSince() const { return m_overBoundSince; }
  // The last time (tick count) something was written on the connection;
  // false before the first write.
  bool getLastWrite(std::uint32_t& when) const {
    when = m_lastWrite;
    return m_written;
  }
  void setLastWrite(std::uint32_t when) {
    m_lastWrite = when;
    m_written = true;
  }
  // How many lines about the packets received from the peer and sent to it
  // go to the log.
  LogThrottle& receiveLog() { return m_receiveLog; }
  LogThrottle& sendLog() { return m_sendLog; }
  // Answers to requests whose answer is larger than the request (the
  // player's info): a burst, then one per interval (ms); true when one more
  // may go now.
  static constexpr int kAnswerBurst = 4;
  static constexpr std::uint32_t kAnswerInterval = 250;
  bool allowAnswer(std::uint32_t now) { return m_answers.take(now); }

  // Packets from this peer that it had no right to send.
  int countViolation() { return ++m_violations; }

  // The handshake started at the given tick count (ms) and is not finished.
  void startHandshake(std::uint32_t now) {
    m_handshakePending = true;
    m_handshakeStart = now;
  }
  void finishHandshake() { m_handshakePending = false; }
  bool isHandshakePending() const { return m_handshakePending; }
  std::uint32_t getHandshakeStart() const { return m_handshakeStart; }
  bool isIdentified() const { return m_identified; }
  void setIdentified(bool identified) { m_identified = identified; }

  // The GUID the peer speaks under on this connection (see above).
  bool hasPeerGUID() const { return m_peerGUIDBound; }
  const PlayerGUID& getPeerGUID() const { return m_peerGUID; }
  void bindPeerGUID(const PlayerGUID& guid) {
    m_peerGUID = guid;
    m_peerGUIDBound = true;
  }
  // Host: the player has the list of the players before it.
  bool isMeshed() const { return m_meshed; }
  void setMeshed(bool meshed) { m_meshed = meshed; }
  // A packet of this peer was dropped and logged: later ones go unlogged.
  bool isDropLogged() const { return m_dropLogged; }
  void setDropLogged() { m_dropLogged = true; }

  sigslot::signal2<SocketPlayer&, const unsigned long&> addedToGroup;
  sigslot::signal2<SocketPlayer&, const unsigned long&> removedFromGroup;
  sigslot::signal1<SocketPlayer&> foundSocketSet;

 private:
  void logError(const std::wstring& call);

  FoundSocket* m_foundSocket = nullptr;
  std::uint32_t m_groups = kDefaultGroups;
  SOCKADDR_IN m_address;
  SOCKET m_socket = INVALID_SOCKET;
  int m_state = STATE_NO_SOCKET;
  std::uint32_t m_playerID;
  PlayerGUID m_guid;
  bool m_lost = false;
  PaketStream m_stream;
  std::vector<std::uint8_t> m_outgoing;
  struct QueuedPaket {
    std::shared_ptr<const OutgoingPaket> paket;
    std::uint32_t deadline = kNoDeadline;
  };
  std::deque<QueuedPaket> m_queue;
  std::size_t m_queueBytes = 0;
  bool m_overBound = false;
  std::uint32_t m_overBoundSince = 0;
  std::uint32_t m_lastWrite = 0;
  bool m_written = false;
  LogThrottle m_receiveLog;
  LogThrottle m_sendLog;
  Allowance m_answers{kAnswerBurst, kAnswerInterval};
  int m_violations = 0;
  bool m_handshakePending = false;
  bool m_identified = true;
  std::uint32_t m_handshakeStart = 0;
  PlayerGUID m_peerGUID{};
  bool m_peerGUIDBound = false;
  bool m_meshed = false;
  bool m_dropLogged = false;
};

}  // namespace Trov
