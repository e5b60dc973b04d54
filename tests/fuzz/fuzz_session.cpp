// Fuzz target of what a LAN session does with a peer's packets: per input a
// fresh socket meets a peer of the harness's own on loopback, which sends the
// input's datagrams and stream bytes; the socket's messages are then pumped
// until it is quiet.
//
// Input: byte 0 chooses the setting:
//   bit 0   0: the socket hosts and the peer comes as a searcher or client;
//           1: the socket is a client that the peer accepts as its host
//   bit 1   host: the peer first joins properly (search, request, TCP,
//           STYP_PLAYER_INFO_NEW_CLIENT named "Fuzz")
//   bit 2   automatic info    bit 3   join password "pw"
//   bit 4   auto-accept off   bit 5   player limit 1
//   bit 6   client: the peer finishes the join as the host (STYP_PLAYER_ID,
//           STYP_PLAYER_INFO_SERVER named "FuzzHost"), so the socket listens
// Then records, each a tag byte (bit 0: 0 datagram, 1 stream bytes; bit 1
// with stream bytes: on the stranger's connection), a 16-bit little-endian
// length (datagrams at most 1500 bytes, stream pieces at most 4096) and that
// many bytes. The peer's packets carry the GUID 01 02 .. 10 where the
// harness makes them. The stranger is a second connection to the socket's
// listening port that never joins: nothing it sends may reach the game.
//
// Everything stays on loopback: the socket's own and broadcast addresses
// are 127.0.0.1, and the IPv4 address in every whole sync packet of the
// stream is set to 127.0.0.1 before it is sent (a host's player list names
// addresses a client then connects to).
//
// Checked afterwards: the host holds the host group alone, and the player
// IDs and names of the socket's own player and its identified peers are
// unique (peers that have not said who they are carry stand-ins). Checked
// all along: game packets come only from accepted (identified) players.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/Socket.h"
#include "engine/net/SocketManager.h"
#include "game/net/GamePakets.h"
#include "platform/win32/messages.h"

namespace {

using namespace Trov;

constexpr std::uint32_t kLoopback = 0x7F000001;

void check(bool condition) {
  if (!condition) std::abort();
}

PlayerGUID peerGUID() {
  PlayerGUID g;
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(i + 1);
  return g;
}

std::vector<std::uint8_t> image(BaseDatenpaket&& paket) {
  paket.setSenderGUID(peerGUID());
  return paket.encode();
}

SOCKET nonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  return s;
}

SOCKET udpSocket() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKADDR_IN here = makeAddress(kLoopback, 0);
  bind(s, reinterpret_cast<sockaddr*>(&here), sizeof(here));
  return nonBlocking(s);
}

std::uint16_t portOf(SOCKET s) {
  SOCKADDR_IN here{};
  int length = sizeof(here);
  getsockname(s, reinterpret_cast<sockaddr*>(&here), &length);
  return ntohs(here.sin_port);
}

// The peer's sockets and what it has received by datagram.
struct Peer {
  SOCKET udp = INVALID_SOCKET;
  SOCKET listener = INVALID_SOCKET;
  SOCKET tcp = INVALID_SOCKET;
  SOCKET stranger = INVALID_SOCKET;
  SOCKADDR_IN socketUdp{};  // where the socket's datagrams come from
  bool heardSocket = false;

  ~Peer() {
    for (SOCKET s : {udp, listener, tcp, stranger})
      if (s != INVALID_SOCKET) closesocket(s);
  }
  // Reads and throws away what arrived; the last datagram's sender is kept.
  void drain() {
    char buffer[2048];
    if (udp != INVALID_SOCKET) {
      SOCKADDR_IN from{};
      int length = sizeof(from);
      while (recvfrom(udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length) >= 0) {
        socketUdp = from;
        heardSocket = true;
        length = sizeof(from);
      }
    }
    for (SOCKET s : {tcp, stranger})
      if (s != INVALID_SOCKET)
        while (recv(s, buffer, sizeof(buffer), 0) > 0) {
        }
  }
  void datagram(const std::vector<std::uint8_t>& bytes, const SOCKADDR_IN& to) const {
    sendto(udp, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  void stream(const std::uint8_t* data, std::size_t size) const { streamOn(tcp, data, size); }
  static void streamOn(SOCKET to, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    // Bounded: a connection that takes nothing more ends the writing.
    for (int tries = 0; done < size && tries < 64; ++tries) {
      const int n = send(to, reinterpret_cast<const char*>(data + done), static_cast<int>(size - done), 0);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
        return;
      }
    }
  }
};

class Harness : public sigslot::has_slots<> {
 public:
  Harness() {
    registerGamePakets();
    manager = SocketManager::getInstance();
    manager->startup();
    manager->connectEngine(&messages, nullptr);
  }

  // One run of the message pump; true when any message came.
  bool pumpOnce(Peer& peer) {
    bool any = false;
    MSG msg;
    for (int n = 0; n < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
      any = true;
      HWND w = msg.hwnd;
      unsigned int m = msg.message;
      unsigned int wp = static_cast<unsigned int>(msg.wParam);
      long lp = static_cast<long>(msg.lParam);
      messages.emit(w, m, wp, lp);
    }
    manager->update();
    peer.drain();
    return any;
  }
  template <class Done>
  bool pumpUntil(Peer& peer, Done done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      pumpOnce(peer);
    }
    return done();
  }
  void settle(Peer& peer) {
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 2; ++i) quiet = pumpOnce(peer) ? 0 : quiet + 1;
  }
  // Throws away what is still queued for sockets that are gone.
  void discardMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Game packets reach the game only from accepted players.
  void onUserPaket(Socket&, UserDatenPaket&, SocketPlayer& from) { check(from.isIdentified() && !from.isLost()); }

  SocketManager* manager;
  Socket::WindowMessageSignal messages;
};

// A connection to the port that never joins (non-blocking; invalid when the
// port takes none).
SOCKET connectStranger(std::uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  SOCKADDR_IN to = makeAddress(kLoopback, port);
  if (port == 0 || connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return nonBlocking(s);
}

Socket* makeSocket(SocketManager* manager, const wchar_t* name, std::uint16_t udpPort) {
  Socket* s = manager->createSocket(name);
  s->setOwnAddress(kLoopback);
  s->setBroadcastAddress(kLoopback);
  s->setUdpPort(udpPort);
  s->setTcpPort(0);
  s->setSendInterval(0);
  return s;
}

// The IPv4 address of every whole sync packet becomes 127.0.0.1.
void keepSyncAddressesLocal(std::vector<std::uint8_t>& stream) {
  std::size_t at = 0;
  while (at < stream.size()) {
    std::size_t size = 0;
    if (paketSize(stream.data() + at, stream.size() - at, size) != PaketSizeResult::Known) return;
    if (stream.size() - at < size) return;
    if (stream[at + 20] == BaseDatenpaket::CLASS_SYNC && size == MySyncDatenPaket::kSize) {
      const std::uint8_t local[4] = {127, 0, 0, 1};
      std::copy(local, local + 4, stream.begin() + static_cast<std::ptrdiff_t>(at + 552));
    }
    at += size;
  }
}

void checkInvariants(Socket& s) {
  std::set<std::uint32_t> ids{s.getOwnPlayer()->getPlayerID()};
  std::set<std::wstring> names{s.getOwnPlayer()->getName()};
  const bool host = s.getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP);
  int hosts = host ? 1 : 0;
  for (SocketPlayer* p : s.getPlayers()) {
    if (p->isInGroup(SocketPlayer::HOST_GROUP)) ++hosts;
    if (!p->isIdentified()) continue;
    check(ids.insert(p->getPlayerID()).second);
    check(names.insert(p->getName()).second);
  }
  check(hosts <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;
  if (size < 1) return 0;
  LogSilence quiet;
  const std::uint8_t mode = data[0];
  const bool client = mode & 1;
  Peer peer;
  peer.udp = udpSocket();
  Socket* s = nullptr;
  SOCKADDR_IN socketUdp{};

  if (!client) {
    s = makeSocket(harness->manager, L"Host", 0);
    s->setAutoAccept(!(mode & 16));
    if (!s->open() || !s->createServer((mode & 32) ? 1 : -1, mode & 4, (mode & 8) ? L"pw" : L"")) {
      harness->manager->destroySocket(s);
      s->release();
      return 0;
    }
    socketUdp = makeAddress(kLoopback, s->getUdpPort());
    if (mode & 2) {
      peer.datagram(image(ConnectionDatenPaket(ConnectionDatenPaket::CTYP_SEARCH_SERVER)), socketUdp);
      harness->pumpUntil(peer, [&] { return s->findFoundSocket(peerGUID()) != nullptr; });
      peer.datagram(image(ConnectionDatenPaket(ConnectionDatenPaket::CTYP_CONNECT_REQUEST, 0, L"pw")), socketUdp);
      harness->settle(peer);
    }
    peer.tcp = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN to = makeAddress(kLoopback, s->getOwnPlayer()->getPort());
    if (connect(peer.tcp, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
      nonBlocking(peer.tcp);
      harness->pumpUntil(peer, [&] { return !s->getPlayers().empty(); });
      if (mode & 2) {
        const std::wstring name = L"Fuzz";
        const SOCKADDR_IN own = makeAddress(kLoopback, portOf(peer.tcp));
        const std::vector<std::uint8_t> hello =
            image(MySyncDatenPaket(MySyncDatenPaket::STYP_PLAYER_INFO_NEW_CLIENT, &name, &own, 1, 0));
        peer.stream(hello.data(), hello.size());
        harness->settle(peer);
      }
    }
  } else {
    // The peer hosts: it answers the socket's search, accepts its request
    // and takes its connection.
    s = makeSocket(harness->manager, L"Client", portOf(peer.udp));
    peer.listener = socket(AF_INET, SOCK_STREAM, 0);
    SOCKADDR_IN here = makeAddress(kLoopback, 0);
    bind(peer.listener, reinterpret_cast<sockaddr*>(&here), sizeof(here));
    listen(peer.listener, 4);
    if (s->open() && s->searchServers(mode & 4) && harness->pumpUntil(peer, [&] { return peer.heardSocket; })) {
      socketUdp = peer.socketUdp;
      peer.datagram(image(ConnectionDatenPaket(ConnectionDatenPaket::CTYP_SERVER_FOUND)), socketUdp);
      if (harness->pumpUntil(peer, [&] { return !s->getFoundSockets().empty(); })) {
        s->sendConnectRequest(*s->getFoundSockets().front(), L"");
        harness->settle(peer);
        peer.datagram(image(ConnectionDatenPaket(ConnectionDatenPaket::CTYP_CONNECT_ACCEPT, portOf(peer.listener))),
                      socketUdp);
        if (harness->pumpUntil(peer, [&] { return !s->getPlayers().empty(); })) {
          peer.tcp = accept(peer.listener, nullptr, nullptr);
          if (peer.tcp != INVALID_SOCKET) nonBlocking(peer.tcp);
          harness->pumpUntil(peer, [&] {
            return s->getPlayers().empty() || s->getPlayers().front()->getState() == SocketPlayer::STATE_CONNECTED;
          });
          if ((mode & 64) && peer.tcp != INVALID_SOCKET) {
            // The peer gives an ID and says it is the host: the socket
            // starts listening for later players.
            const SOCKADDR_IN hostAt = makeAddress(kLoopback, portOf(peer.listener));
            const std::wstring name = L"FuzzHost";
            std::vector<std::uint8_t> join =
                image(MySyncDatenPaket(MySyncDatenPaket::STYP_PLAYER_ID, nullptr, &hostAt, 7, 7));
            const std::vector<std::uint8_t> info =
                image(MySyncDatenPaket(MySyncDatenPaket::STYP_PLAYER_INFO_SERVER, &name, &hostAt,
                                       static_cast<std::int32_t>(SocketPlayer::HOST_GROUP | 1), 1));
            join.insert(join.end(), info.begin(), info.end());
            peer.stream(join.data(), join.size());
            harness->pumpUntil(peer, [&] {
              return s->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING || !s->isUdpOpen();
            });
          }
        }
      }
    }
  }

  // A stranger at the socket's listening port (the host's, or the client's
  // once it listens).
  s->userPaketReceived.connect(harness, &Harness::onUserPaket);
  if (s->getOwnPlayer()->getState() == SocketPlayer::STATE_LISTENING) {
    peer.stranger = connectStranger(s->getOwnPlayer()->getPort());
    if (peer.stranger != INVALID_SOCKET) harness->settle(peer);
  }

  // The records: the streams are made whole first, so that their sync
  // packets can be kept local, then sent piece by piece between the
  // datagrams.
  struct Record {
    int kind;  // 0 datagram, 1 the peer's stream, 2 the stranger's
    std::size_t at, size;
  };
  std::vector<Record> records;
  std::vector<std::uint8_t> streams[3];
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t at = 1; at + 3 <= size;) {
    const bool isStream = data[at] & 1;
    const int kind = isStream ? ((data[at] & 2) ? 2 : 1) : 0;
    std::size_t length = data[at + 1] | std::size_t(data[at + 2]) << 8;
    at += 3;
    length = std::min({length, size - at, isStream ? std::size_t(4096) : std::size_t(1500)});
    if (isStream) {
      records.push_back({kind, streams[kind].size(), length});
      streams[kind].insert(streams[kind].end(), data + at, data + at + length);
    } else {
      records.push_back({0, datagrams.size(), length});
      datagrams.emplace_back(data + at, data + at + length);
    }
    at += length;
  }
  keepSyncAddressesLocal(streams[1]);
  keepSyncAddressesLocal(streams[2]);
  for (const Record& r : records) {
    if (!s->isUdpOpen()) break;
    if (r.kind == 1) {
      if (peer.tcp != INVALID_SOCKET) peer.stream(streams[1].data() + r.at, r.size);
    } else if (r.kind == 2) {
      if (peer.stranger != INVALID_SOCKET) Peer::streamOn(peer.stranger, streams[2].data() + r.at, r.size);
    } else if (socketUdp.sin_port != 0) {
      peer.datagram(datagrams[r.at], socketUdp);
    }
    harness->pumpOnce(peer);
  }
  harness->settle(peer);
  checkInvariants(*s);
  if (!client && s->isUdpOpen()) check(s->getOwnPlayer()->isInGroup(SocketPlayer::HOST_GROUP));

  s->userPaketReceived.disconnect(harness);
  harness->manager->destroySocket(s);
  s->release();
  harness->discardMessages();
  return 0;
}
