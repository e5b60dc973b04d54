// Socket: the network endpoint of one LAN game.
//
// One UDP socket serves discovery and the connect handshake; every other
// player of the game is a SocketPlayer with one TCP connection, so the
// players form a full mesh. One copy hosts: its own player is in HOST_GROUP,
// its UDP socket is bound to the UDP port and it answers searches and connect
// requests. Every socket is non-blocking and reports its events as window
// message 1025 through the engine's window-message signal; the game calls
// SocketManager::update once per frame to send what was held back.
//
// Settings beyond the game's: the broadcast address and the own address
// (the first IPv4 address of the local host name by default) may be set, so
// tools and tests stay on loopback; port 0 for the UDP or TCP port takes a
// free port when the socket is bound (read it back with getUdpPort /
// getOwnPlayer()->getPort()).
//
// Trust: a GUID belongs to the connection it first spoke on, and a found
// socket to the address its first datagram came from. A packet under a
// GUID bound elsewhere is not taken; a connect request, cancel or info
// request under a found socket's GUID from another address, or under the
// GUID of a player in the game, changes nothing. Only a search moves a
// found socket: a searcher whose game opened its socket anew (the same
// GUID from a new port, as a search again after a refused or cancelled
// join) is found at its new address, unless the entry holds a connection
// or a join it accepted is still to come (within the handshake time-out).
// A client takes a connect denial only for a request it sent, or for the
// join under way with that host (then it is the host's refusal of the
// join: see below), from that host. Game packets are
// delivered only from accepted players (identified: joined on the host,
// the host and the players of its list on a client); what comes from
// anyone else is dropped, with one log line per sender and at most
// kDropLogBurst such lines, then one per kDropLogInterval. The host sends a
// newcomer the players that were in the mesh before it (once) and announces
// the newcomer to each of them (one STYP_ALL_PLAYER_INFOS with flag 1 set
// and flag 2 clear); a client takes an incoming connection only for a
// player its host announced (its ID and the IPv4 address and listening port
// the host saw; the name the host took). A connection whose peer claims an
// announced ID from another address, or an ID or name in use, is closed at
// once; one the host has not announced (yet) is held until the
// announcement comes, and dropped by the handshake timeout otherwise.
//
// A host whose connection ends without its goodbye (its game crashed, its
// machine went away) is succeeded as on a hand-over, on every client by the
// same rule: when another player stays besides this one, the player that
// stays with the lowest player ID (the earliest to join: the host hands out
// IDs in order) hosts the game, with the player limit of the host's last
// info, its own auto-accept, hosting on and no join password; alone, a
// client only loses the host. hostUnreachable tells the game first.
//
// Safety: a peer can only change what is its own. Kicks, host hand-overs,
// player IDs and the list of all players are taken only from the host; a
// client takes a connect accept only for a request it sent; the host group
// moves only by a hand-over (or the succession of a lost host); a kicked
// player's connection ends right after the kick; sync and game packets count only from a TCP
// connection, handshake and info packets only from a datagram (and only
// well-formed ones: a known type, a sender GUID that is not zero and not our
// own). The host hands out player IDs (never one twice; IDs that peers claim
// for themselves are ignored), takes a join by TCP only from the address and
// GUID whose connect request it accepted, and refuses a name already in use
// (that request ends: its found socket gets the refused connection, which is
// lost, so playerLost tells whoever listed the request). A join refused for
// its name is told to the client by a CTYP_CONNECT_DENIED to its found
// socket's address (one per accepted request), sent before its connection
// closes; the client takes it for the join under way with that host
// (joinRefused, then the connection is dropped: playerLost), and reads the
// datagrams waiting before it handles the end of that connection, so the
// denial that came first is heard first. A join that ends otherwise (no
// denial came) ends only in playerLost.
// Every socket records a peer's IPv4 address as it sees it; only the port of
// its listening socket comes from the peer's info. A connection whose
// handshake is not finished within the handshake timeout is dropped (a
// joining client counts it again from the host's ID, so a slow host gets it
// for each of its two answers). A connection takes a player's place (the
// player limit, the count in the game's info) only once its peer has
// identified itself; the connections taken whose peers have not (yet) are
// at most kHandshakeLimit, and a new one past that drops the oldest (one
// from a machine no join is expected from before any other), so idle
// connections neither fill the game nor keep newcomers out. The
// found list holds one entry per sender address and at most
// kFoundSocketLimit entries: when it is full, the entry heard from longest
// ago (not connected, no open request) is forgotten. Searches, connect
// requests and info requests are answered (and found sockets asked for their
// info) at a limited rate per sender's IPv4 address; past it they are
// ignored. Requests whose answer is larger than the request are answered at
// most a few times a second: the game's info per address
// (kInfoAnswerBurst, kInfoAnswerInterval), a player's info per connection
// (SocketPlayer::kAnswerBurst, kAnswerInterval). A stream that cannot be
// cut (unknown kind) ends that connection; a peer that keeps sending
// packets it has no right to is disconnected. Names and the game's name
// from the wire are kept as printable lines (printableLine); a player's name
// must be one the game can show (usableName: characters of the game's font,
// no blank but single spaces between words, at most kPlayerNameLimit
// characters, the host's at most kGameNameLimit), and a game's info whose
// name is no usableName under kGameNameLimit is dropped; a name that looks like
// another player's, the own player's included (sameName: case, invisible
// characters, look-alike letters), or holds the marks of the lobby's name
// tag (imitatesNameTag) counts as taken. A join under such a name is
// refused, a rename to it keeps the old name.
//
// Sending: a connection the host has not accepted (yet), or a peer that
// has not identified itself, hears nothing sent to the players (game
// packets, chat, player information, lists): only the packets of the
// handshake addressed to it alone; when the socket leaves, only the players
// in the game hear it, and a host hands the game to the first of them.
// Each connection has its own queue (SocketPlayer), so a peer that does not
// read delays no other: packets reach each player in the order they were
// sent to it, and a connection writes at most once per send interval
// (whatever waits for it then, as far as the system takes it). A
// connection that stays over its queue's bound (from a packet refused for a
// full queue until the queue is back under half of it) for longer than the
// connection time-out is dropped as lost (one log line). Reads per event and the
// queues are bounded, and nothing on this thread sleeps waiting for a peer.
// The join password never goes to a log.
//
// Lines go to "mysocket.log", each beginning with the local time stamp.
// Lines about single packets (received, sent, dropped, refused) are counted
// per connection, per sender address for datagrams: a burst of them, then
// one line a second "N packets from ... in the last second" (LogThrottle);
// lines about a connection's start and end are counted so per address.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/LogThrottle.h"
#include "engine/core/NamedObject.h"
#include "engine/net/Allowance.h"
#include "engine/net/BaseDatenpaket.h"
#include "engine/net/FoundSocket.h"
#include "engine/net/SendTarget.h"
#include "engine/net/SocketPlayer.h"
#include "platform/sigslot/sigslot.h"
#include "platform/winsock/winsock2.h"

namespace Trov {

class Socket : public NamedObject {
 public:
  using WindowMessageSignal = sigslot::signal4<HWND&, unsigned int&, unsigned int&, long&>;

  static constexpr UINT kSocketMessage = 1025;
  static constexpr std::uint16_t kDefaultUdpPort = 9999;
  static constexpr std::uint32_t kBroadcastAddress = 0xFFFFFFFFu;
  static constexpr std::uint32_t kDefaultSendInterval = 100;
  static constexpr std::size_t kReceiveSize = 65536;
  static constexpr long kUdpEvents = FD_READ | FD_CLOSE;                   // 0x21
  static constexpr long kListenEvents = FD_READ | FD_ACCEPT | FD_CLOSE;    // 0x29
  static constexpr long kAcceptedEvents = FD_READ | FD_CLOSE;              // 0x21
  static constexpr long kConnectEvents = FD_READ | FD_CONNECT | FD_CLOSE;  // 0x31
  static constexpr std::size_t kPasswordLength = 16;
  // Bounds against a flooding or misbehaving peer (the datagrams waiting
  // to go; each connection's own queue: SocketPlayer::kQueueLimit).
  static constexpr std::size_t kReadLimitPerEvent = 4 * kReceiveSize;
  static constexpr std::size_t kQueueLimit = 1024;
  static constexpr std::size_t kPlayerLimit = 64;
  // Connections taken that have not identified themselves yet (see the
  // contract): at most this many at once.
  static constexpr std::size_t kHandshakeLimit = 16;
  static constexpr int kViolationLimit = 8;
  static constexpr std::size_t kFoundSocketLimit = 256;
  // Default time a peer has to finish its handshake (ms).
  static constexpr std::uint32_t kDefaultHandshakeTimeout = 5000;
  // Default time a connection may stay over the bound of its queue (ms).
  static constexpr std::uint32_t kDefaultConnectionTimeout = 5000;
  // Answers to the datagrams of one IPv4 address: a burst, then one per
  // interval (ms).
  static constexpr int kReplyBurst = 16;
  static constexpr std::uint32_t kReplyInterval = 125;
  // Addresses whose allowance is followed at once; past that, new addresses
  // are not answered until allowances are full again.
  static constexpr std::size_t kReplyAddressLimit = 4096;
  // Answers with the game's info to one IPv4 address: a burst, then one per
  // interval (ms).
  static constexpr int kInfoAnswerBurst = 4;
  static constexpr std::uint32_t kInfoAnswerInterval = 250;
  // Lines about dropped packets: a burst, then one per interval (ms); the
  // datagram senders already named are remembered up to the limit.
  static constexpr int kDropLogBurst = 16;
  static constexpr std::uint32_t kDropLogInterval = 1000;
  static constexpr std::size_t kDropLogAddressLimit = 256;

  explicit Socket(const std::wstring& name);
  // Leaves the game (hand-over allowed) and frees what is left.
  ~Socket() override;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Where socket events arrive: the engine's window-message signal and the
  // window the notifications go to (a null window: thread messages).
  void setMessageSource(WindowMessageSignal* signal, std::function<HWND()> window);

  // ---- settings ----
  bool setUdpPort(std::uint16_t port);
  bool setTcpPort(std::uint16_t port);
  std::uint16_t getUdpPort() const { return ntohs(m_ownUdpAddress.sin_port); }
  void setAutoAccept(bool on) { m_autoAccept = on; }
  bool getAutoAccept() const { return m_autoAccept; }
  void setHosting(bool on) { m_hosting = on; }
  bool isHosting() const { return m_hosting; }
  void setSendInterval(std::uint32_t ms) { m_sendInterval = ms; }
  std::uint32_t getSendInterval() const { return m_sendInterval; }
  // Time (ms) a connection has from being accepted or started until its peer
  // has identified itself; a peer that takes longer is dropped (playerLost).
  void setHandshakeTimeout(std::uint32_t ms) { m_handshakeTimeout = ms; }
  std::uint32_t getHandshakeTimeout() const { return m_handshakeTimeout; }
  // Time (ms) a connection may stay over the bound of its queue (see
  // SocketPlayer) before it is dropped (playerLost).
  void setConnectionTimeout(std::uint32_t ms) { m_connectionTimeout = ms; }
  std::uint32_t getConnectionTimeout() const { return m_connectionTimeout; }
  // Host byte order; refused (false) once the UDP socket is open.
  bool setBroadcastAddress(std::uint32_t address);
  bool setOwnAddress(std::uint32_t address);
  const SOCKADDR_IN& getBroadcastAddress() const { return m_broadcastAddress; }
  const SOCKADDR_IN& getOwnUdpAddress() const { return m_ownUdpAddress; }
  std::int32_t getPlayerLimit() const { return m_playerLimit; }
  bool getAutomaticInfo() const { return m_automaticInfo; }
  bool isUdpOpen() const { return m_udpOpen; }
  bool getAllPlayerInfosReceived() const { return m_allPlayerInfosReceived; }
  bool hasJoinPassword() const { return !m_joinPassword.empty(); }

  SocketPlayer* getOwnPlayer() { return m_ownPlayer; }
  const std::vector<SocketPlayer*>& getPlayers() const { return m_players; }
  const std::vector<SocketPlayer*>& getPendingPlayers() const { return m_pendingPlayers; }
  const std::vector<std::unique_ptr<FoundSocket>>& getFoundSockets() const { return m_foundSockets; }
  // Packets dropped because their sender was not accepted or spoke under a
  // GUID or from an address not its own.
  std::size_t getDroppedPaketCount() const { return m_droppedPakets; }
  // Packets waiting to go: on the connections (each once, however many
  // players' queues it waits in), and by datagram.
  std::size_t getReliableQueueSize() const;
  std::size_t getUnreliableQueueSize() const { return m_unreliableQueue.size(); }

  // ---- the game's entry points ----
  bool open();
  bool createServer(std::int32_t playerLimit, bool automaticInfo, const std::wstring& joinPassword);
  bool searchServers(bool automaticInfo);
  bool restartSearch(bool noHandOver);
  void sendConnectRequest(FoundSocket& found, const std::wstring& joinPassword);
  void sendConnectCancel(FoundSocket& found);
  void answerConnectRequest(FoundSocket& found, bool accept);
  void sendSocketInfo(FoundSocket& found, SocketInfoDatenPaket& info);
  // STYP_KICK to the player; only on the host.
  bool kickPlayer(SocketPlayer& player);
  // Sends now or queues (behind what is queued already, so packets keep
  // their order): reliably on each target player's connection, else by
  // datagram. False when it was not sent or queued for every player it is
  // for (UDP socket not open, a queue full).
  bool sendPaket(BaseDatenpaket& paket, const SendTarget& target, bool reliable);
  void disconnect(bool noHandOver);
  void update();

  // The slot of the window-message signal.
  void onSocketMessage(HWND& window, unsigned int& message, unsigned int& wParam, long& lParam);

  FoundSocket* findFoundSocket(const PlayerGUID& guid) const;
  std::vector<SocketPlayer*> findPlayersByAddress(const SOCKADDR_IN& address) const;
  std::vector<SocketPlayer*> findPlayersByGroups(std::uint32_t groups) const;
  std::vector<SocketPlayer*> findPlayersByName(const std::wstring& name) const;

  sigslot::signal3<Socket&, UserDatenPaket&, SocketPlayer&> userPaketReceived;
  sigslot::signal3<Socket&, SocketInfoDatenPaket&, FoundSocket&> socketInfoReceived;
  sigslot::signal2<Socket&, FoundSocket&> socketInfoRequested;
  sigslot::signal2<Socket&, FoundSocket&> connectRequested;
  sigslot::signal2<Socket&, FoundSocket&> connectCancelled;
  sigslot::signal2<Socket&, FoundSocket&> connectDenied;
  // Client: the host refused the join it had accepted (the player's name);
  // emitted before the connection to the host is dropped (playerLost).
  sigslot::signal2<Socket&, FoundSocket&> joinRefused;
  sigslot::signal2<Socket&, FoundSocket&> serverFound;
  sigslot::signal2<Socket&, FoundSocket&> searcherFound;
  sigslot::signal2<Socket&, SocketPlayer&> playerConnected;
  sigslot::signal2<Socket&, SocketPlayer&> playerJoined;
  sigslot::signal2<Socket&, SocketPlayer&> connectedToServer;
  sigslot::signal2<Socket&, SocketPlayer&> playerLost;
  sigslot::signal3<Socket&, SocketPlayer&, const bool&> serverChanged;
  // Client: the host's connection ended without its goodbye; emitted before
  // the successor takes over (serverChanged) and before playerLost.
  sigslot::signal2<Socket&, SocketPlayer&> hostUnreachable;
  sigslot::signal2<Socket&, SocketPlayer&> playerInfoChanged;
  // A found socket is about to be deleted to make room (see above); whoever
  // keeps a pointer to it drops it here.
  sigslot::signal2<Socket&, FoundSocket&> foundSocketForgotten;

 private:
  struct QueueEntry {
    std::unique_ptr<BaseDatenpaket> paket;
    SendTarget target;
    // When set, the entry goes only to these players (retained): the ones
    // that did not get it yet.
    bool toPlayers = false;
    std::vector<SocketPlayer*> players;
  };

  void sendConnectAnswer(const SOCKADDR_IN& address, bool accept);
  void sendPlayerInfo();
  MySyncDatenPaket ownInfo(std::uint32_t syncType);
  // Whether the player hears the packet: an accepted player everything, a
  // connection not accepted (yet) only the handshake's packets sent to it
  // alone.
  static bool hearsPaket(const SocketPlayer& player, const BaseDatenpaket& paket, bool alone);
  // The players of the target that hear the packet, in this order (a player
  // met twice is sent to twice).
  std::vector<SocketPlayer*> collectPlayers(const SendTarget& target, const BaseDatenpaket& paket) const;
  // ---- on the connections
  bool sendOnConnections(const BaseDatenpaket& paket, const SendTarget& target);
  // Writes the packet on the player's connection now when nothing waits
  // for it and its send interval has passed, else queues it; false when
  // its queue is full.
  bool sendToPlayer(SocketPlayer& player, const std::shared_ptr<const SocketPlayer::OutgoingPaket>& paket,
                    std::uint32_t deadline);
  bool mayWrite(const SocketPlayer& player, std::uint32_t now) const;
  // Writes what waits for the player (expired packets dropped first when
  // expire is set).
  void flushConnection(SocketPlayer& player, bool expire);
  void logSent(SocketPlayer& player, const std::wstring& description);
  void logSendFailure(SocketPlayer& player, const std::wstring& what);
  // ---- by datagram
  // Sends to the target (or only to the given players). Players that did not
  // get it are appended to failed (when given).
  bool sendRaw(const BaseDatenpaket& paket, const SendTarget& target, const std::vector<SocketPlayer*>* onlyTo,
               std::vector<SocketPlayer*>* failed);
  bool enqueue(const BaseDatenpaket& paket, const SendTarget& target, bool toPlayers,
               const std::vector<SocketPlayer*>& players);
  void processQueue(bool deadlines);
  void clearQueues();
  void flushQueues();
  // The summaries of the lines held back (see the contract); a player that
  // goes has all of its held lines summed up at once.
  void logSummaries();
  void logPlayerSummaries(SocketPlayer& player, bool gone);
  bool openUdpSocket();
  bool bindUdpSocket();
  void closeUdpSocket();
  bool openServerSocket();
  // Reads one datagram and handles it; false when none was waiting.
  bool onUdpRead();
  void onPlayerRead(SocketPlayer* player);
  void onAccept(SOCKET s);
  void onConnect(SOCKET s, int error);
  void onClose(SOCKET s);
  // A packet from a datagram's address or a player's connection; logged
  // says whether lines about it may be written (its sender's throttle).
  void onPaket(BaseDatenpaket& paket, const SOCKADDR_IN* address, SocketPlayer* player, bool logged);
  void onConnectionPaket(ConnectionDatenPaket& paket, const SOCKADDR_IN& address);
  // The handshake's and the mesh's packets, one step per kind.
  void onSyncPaket(MySyncDatenPaket& paket, SocketPlayer& sender);
  // Client: the host gives this player its ID (and so its port).
  void onPlayerIdGiven(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // Host: a newcomer it accepted introduces itself; it joins.
  void onNewClientInfo(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // Client: the host it asked introduces itself; the client listens and
  // asks for the players before it.
  void onServerPlayerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // A player's info: a known player's update, or a newcomer's introduction.
  void onPlayerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // Host: a joined player asks for the players before it (once).
  void onPlayerListRequest(SocketPlayer& sender);
  // Client: one entry of the host's list of players, or an announcement.
  void onPlayerListEntry(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // A peer asks for this player's info (a few answers a second).
  void onPlayerInfoRequest(SocketPlayer& sender);
  // A peer leaves; when it was the host, the game is over here.
  void onPeerDisconnect(SocketPlayer& sender);
  // The host leaves and hands its game to the player the packet names.
  void onHostHandedOver(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // Client: the host sends every player away.
  void onKicked(SocketPlayer& sender);
  void onPlayerRenamed(NamedObject* object, const std::wstring& newName, const std::wstring& oldName);
  // Takes every occurrence of the player off both lists (releasing their
  // references) and off its found socket.
  void removePlayer(SocketPlayer* player);
  // Marks the player lost, emits playerLost and removes it.
  void losePlayer(SocketPlayer* player);
  // A packet the peer had no right to send: logged; the peer is dropped once
  // it has sent too many.
  void violation(SocketPlayer& sender, const std::wstring& what);
  bool ownsHandle(SOCKET s) const;
  // A line about the packet being handled: written when its sender's
  // throttle admitted the packet (see the contract).
  void logPaketLine(int priority, unsigned type, const std::wstring& text, bool stamp);
  // A line about a connection's start or end (accepted, refused, closed),
  // counted by the peer's IPv4 address; false when it was only counted.
  bool logConnectionLine(const SOCKADDR_IN& peer, int priority, unsigned type, const std::wstring& text, bool stamp);
  bool isKnownPlayer(const SocketPlayer* player) const;
  // The players in the game: identified and not lost (what the player limit
  // and the game's info count).
  std::size_t countPlayersInGame() const;
  // Makes room for one more connection whose peer is still to identify
  // itself: past kHandshakeLimit the oldest of them is dropped (playerLost),
  // one from a machine no join is expected from first.
  void makeRoomForHandshake();
  // A join may come from the peer's machine: the host accepted a request from
  // there (within the handshake time-out), or the host announced a player
  // there to this client.
  bool isJoinExpectedFrom(const SOCKADDR_IN& peer) const;
  bool isHostPeer(const SocketPlayer& player) const;
  // A new found socket for the address and GUID, made room for as described
  // above; null when there is no room.
  FoundSocket* addFoundSocket(const SOCKADDR_IN& address, const PlayerGUID& guid);
  // Host: a search under the found socket's GUID from another address (the
  // searcher's game opened its socket anew): the entry moves there, and an
  // entry there without a connection is forgotten; false (nothing changed)
  // when the entry holds a connection or a join it accepted is still to come.
  bool moveSearcher(FoundSocket& found, const SOCKADDR_IN& address);
  void forgetFoundSocket(std::size_t index);
  // True when one more answer may go to the address now; takes one from the
  // allowance of its IPv4 address (an answer with the game's info also from
  // that address's info allowance).
  bool allowReply(const SOCKADDR_IN& address);
  bool allowInfoAnswer(const SOCKADDR_IN& address);
  // The ID the host gives a newly accepted player: from the given one (the
  // process counter's next) upwards, the first that no player of this
  // socket holds; 0 when none is left.
  std::uint32_t nextFreePlayerID(std::uint32_t from) const;
  // Held by the own player or a player of the lists (other than except);
  // without withStandIns, records of peers not identified yet do not count
  // (a client's stand-ins carry IDs of its own counter).
  bool playerIDInUse(std::uint32_t id, const SocketPlayer* except, bool withStandIns) const;
  // A name held by this socket's own player or by an identified peer (the
  // same name for the game: sameName), or one that imitates a name's tag
  // (imitatesNameTag).
  bool nameInUse(const std::wstring& name, const SocketPlayer* except) const;
  // Why a name as it comes from the wire cannot be a player's: "name longer
  // than <limit> characters", "name the game cannot show" (not a
  // usableName), "name already in use" (nameInUse); empty when it can. The
  // limit is kPlayerNameLimit, kGameNameLimit for the host's name (its
  // game's name).
  std::wstring nameRefusal(const std::wstring& wireName, const SocketPlayer* except, std::size_t limit) const;
  // Drops the players whose handshake took longer than the handshake
  // time-out, and those that stayed over their queue's bound longer than
  // the connection time-out (one line each).
  void dropTimedOut();
  // Refuses a peer's join: logged, the connection closed (playerLost).
  void refuseJoin(SocketPlayer& sender, const std::wstring& why);
  // Name (when not in use), listening port (the IPv4 address stays the one
  // the connection sees), groups (the host group only when allowed) and,
  // when allowed, the player ID.
  void applyInfo(SocketPlayer& player, const MySyncDatenPaket& paket, bool mayCarryHostGroup, bool takeID);
  void bindFound(SocketPlayer& player, const MySyncDatenPaket& paket, bool logMissing);
  void becomeHost(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // This socket hosts the game from now on with these settings, listening
  // on the port; the former host (on its way out) is not one of its players.
  void takeHostRole(std::int32_t playerLimit, bool autoAccept, bool hosting, const std::wstring& joinPassword,
                    std::uint16_t port, SocketPlayer& former);
  // Client: the host's connection ended without its goodbye (see the
  // contract); the host is marked lost, hostUnreachable emitted and a
  // successor takes over.
  void succeedLostHost(SocketPlayer& host);
  // Another player hosts the game from now on (a hand-over or a successor):
  // logged, marked as the host, given a found socket, serverChanged emitted.
  void followNewHost(SocketPlayer& next);
  // A player of the game this socket never found by datagram gets a found
  // socket of its own, as the players a host accepted have theirs (at its
  // IPv4 address and the game's UDP port, under the GUID it speaks under);
  // nothing when it has one.
  void giveFoundSocket(SocketPlayer& player);
  // A packet not taken (see the contract): counted, and logged within the
  // limits (a player's line once, a datagram sender's once per address).
  void dropPaket(SocketPlayer* player, const SOCKADDR_IN& from, const std::wstring& what);
  // Binds the packet's GUID to the connection on its first packet; false
  // (the packet is not taken) when the GUID is bound to another connection,
  // is ours, or differs from the one bound to this connection.
  bool checkPeerGUID(SocketPlayer& player, const BaseDatenpaket& paket);
  // Host: the joined player's list of the players in the mesh before it,
  // and its announcement to each of them.
  void sendPlayerList(SocketPlayer& newcomer);
  // Client: a newcomer's introduction on a connection it opened to us,
  // taken when the host announced it, refused when it contradicts what is
  // known, held otherwise.
  void onNewcomerInfo(const MySyncDatenPaket& paket, SocketPlayer& sender);
  // Client: the host's announcement of a player that will connect to us.
  void onAnnouncement(const MySyncDatenPaket& paket);
  // Takes the newcomer as the announced player at index.
  void acceptAnnounced(SocketPlayer& sender, const MySyncDatenPaket& claim, std::size_t index);
  HWND window() const;
  void log(int priority, unsigned type, const std::wstring& text, bool stamp);
  std::wstring stamp() const;
  std::uint32_t now() const;

  SOCKET m_udpSocket = INVALID_SOCKET;
  SOCKADDR_IN m_ownUdpAddress;
  SOCKADDR_IN m_broadcastAddress;
  std::vector<std::unique_ptr<FoundSocket>> m_foundSockets;
  std::vector<SocketPlayer*> m_players;
  std::vector<SocketPlayer*> m_pendingPlayers;
  SocketPlayer* m_ownPlayer;
  bool m_autoAccept = true;
  bool m_hosting = false;
  std::int32_t m_playerLimit = -1;
  bool m_automaticInfo = false;
  bool m_udpOpen = false;
  std::vector<std::uint8_t> m_receiveBuffer;
  std::deque<QueueEntry> m_unreliableQueue;
  std::uint32_t m_lastSend = 0;
  std::uint32_t m_sendInterval = kDefaultSendInterval;
  // While one lives, what the socket sends goes at once, not held back by
  // the send interval: the last words before a connection ends.
  class SendingAtOnce {
   public:
    explicit SendingAtOnce(Socket& socket) : m_socket(socket), m_interval(socket.m_sendInterval) {
      socket.m_sendInterval = 0;
    }
    ~SendingAtOnce() { m_socket.m_sendInterval = m_interval; }
    SendingAtOnce(const SendingAtOnce&) = delete;
    SendingAtOnce& operator=(const SendingAtOnce&) = delete;

   private:
    Socket& m_socket;
    std::uint32_t m_interval;
  };
  bool m_allPlayerInfosReceived = false;
  std::wstring m_joinPassword;
  // The password of this player's last request to join: a game it takes over
  // from a lost host keeps it.
  std::wstring m_requestedPassword;
  std::uint32_t m_handshakeTimeout = kDefaultHandshakeTimeout;
  std::uint32_t m_connectionTimeout = kDefaultConnectionTimeout;
  std::map<std::uint32_t, Allowance> m_replies;
  std::map<std::uint32_t, Allowance> m_infoAnswers;
  // The player made for the host on an accepted connect request, until the
  // host identified itself.
  SocketPlayer* m_serverCandidate = nullptr;
  // Client: players the host announced that have not connected yet, and
  // connections whose peer introduced itself before its announcement came.
  struct Announcement {
    std::uint32_t id = 0;
    std::wstring name;
    SOCKADDR_IN address{};
    std::uint32_t groups = 0;
  };
  std::vector<Announcement> m_announced;
  struct HeldNewcomer {
    SocketPlayer* player = nullptr;
    MySyncDatenPaket claim;
  };
  std::vector<HeldNewcomer> m_held;
  std::size_t m_droppedPakets = 0;
  Allowance m_dropLines{kDropLogBurst, kDropLogInterval};
  std::vector<std::uint64_t> m_dropLoggedAddresses;
  // The packet being handled may be logged (its sender's throttle admitted
  // it).
  bool m_paketLogged = true;
  LogThrottleMap m_datagramLogs;
  LogThrottleMap m_connectionLogs;
  LogThrottle m_datagramSendLog;
  WindowMessageSignal* m_messageSignal = nullptr;
  std::function<HWND()> m_window;
};

}  // namespace Trov
