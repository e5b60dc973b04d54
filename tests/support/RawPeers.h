// Raw peers for network tests on loopback: a TCP connection and a UDP
// socket of the test's own that send bytes of its choice and read what
// comes, without the engine's sockets (so they can break every rule).
// Blocking sends; reads that do not wait. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/net/BaseDatenpaket.h"
#include "engine/net/PaketDecoder.h"
#include "engine/net/PaketWire.h"
#include "platform/winsock/winsock2.h"

namespace testsupport {

inline constexpr std::uint32_t kRawLoopback = 0x7F000001;

// A raw TCP peer that speaks bytes of its choice.
class RawPeer {
 public:
  // receiveBuffer (bytes, 0 the system's): a small one makes a peer that
  // does not read look full to the sender soon. from: the loopback address
  // it connects from (host byte order; 0 the system's choice).
  explicit RawPeer(std::uint16_t port, int receiveBuffer = 0, std::uint32_t from = 0) {
    m_socket = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof(receiveBuffer));
    if (from != 0) {
      const SOCKADDR_IN here = Trov::makeAddress(from, 0);
      bind(m_socket, reinterpret_cast<const sockaddr*>(&here), sizeof(here));
    }
    SOCKADDR_IN to = Trov::makeAddress(kRawLoopback, port);
    m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  }
  ~RawPeer() { closesocket(m_socket); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  bool connected() const { return m_connected; }
  SOCKET handle() const { return m_socket; }
  bool sendAll(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const int n =
          send(m_socket, reinterpret_cast<const char*>(bytes.data() + done), static_cast<int>(bytes.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what has arrived, without waiting; false once the other side has
  // closed the connection.
  bool receiveNow() {
    u_long on = 1;
    ioctlsocket(m_socket, FIONBIO, &on);
    bool open = true;
    char buffer[4096];
    for (;;) {
      const int n = recv(m_socket, buffer, sizeof(buffer), 0);
      if (n > 0) {
        m_received.insert(m_received.end(), buffer, buffer + n);
        continue;
      }
      if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) open = false;
      break;
    }
    u_long off = 0;
    ioctlsocket(m_socket, FIONBIO, &off);
    return open;
  }
  // The next whole packet of the bytes received (null when none is whole).
  std::unique_ptr<Trov::BaseDatenpaket> nextPaket() {
    std::size_t size = 0;
    if (Trov::paketSize(m_received.data(), m_received.size(), size) != Trov::PaketSizeResult::Known ||
        m_received.size() < size)
      return nullptr;
    std::unique_ptr<Trov::BaseDatenpaket> paket(Trov::decodePaket(m_received.data(), size));
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(size));
    return paket;
  }
  std::uint16_t localPort() const {
    SOCKADDR_IN here{};
    int length = sizeof(here);
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&here), &length);
    return ntohs(here.sin_port);
  }

 private:
  SOCKET m_socket;
  bool m_connected = false;
  std::vector<std::uint8_t> m_received;
};

// A raw UDP socket on a loopback address (a free port, or the one given).
class RawUdp {
 public:
  explicit RawUdp(std::uint16_t port = 0, std::uint32_t address = kRawLoopback) {
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    SOCKADDR_IN here = Trov::makeAddress(address, port);
    m_bound = bind(m_socket, reinterpret_cast<sockaddr*>(&here), sizeof(here)) == 0;
    int length = sizeof(m_address);
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&m_address), &length);
    u_long on = 1;
    ioctlsocket(m_socket, FIONBIO, &on);
  }
  ~RawUdp() { closesocket(m_socket); }
  RawUdp(const RawUdp&) = delete;
  RawUdp& operator=(const RawUdp&) = delete;
  bool bound() const { return m_bound; }
  const SOCKADDR_IN& address() const { return m_address; }
  void sendTo(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
    const SOCKADDR_IN to = Trov::makeAddress(kRawLoopback, port);
    sendto(m_socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
  // The datagrams waiting now, read without waiting.
  std::vector<std::vector<std::uint8_t>> receiveAll() {
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
      const int n = recvfrom(m_socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0,
                             nullptr, nullptr);
      if (n < 0) break;
      out.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return out;
  }

 private:
  SOCKET m_socket;
  bool m_bound = false;
  SOCKADDR_IN m_address{};
};

}  // namespace testsupport
