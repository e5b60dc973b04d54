// The Winsock layer on loopback: datagrams, streams, the asynchronous select
// through the message queue, errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/winsock/winsock2.h"

namespace {

// Drives the Winsock layer over loopback sockets within one process and checks return values,
// error codes and posted notifications. The fixture puts a WSAStartup and a WSACleanup around each
// test. Sockets are bound to port 0 and portOf reads back the port that was picked, so no fixed
// port has to be free. WSAAsyncSelect gets a null window, so its notifications are thread messages
// that the fixture itself must pump; waitFor and collect take them off the queue, and waitFor
// keeps those it did not ask for.
constexpr UINT kSocketMessage = 1025;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Returns the local port in host byte order. After a bind to port 0 this is the port the system
// picked; for an unbound datagram sender it is the one given by its first sendto.
std::uint16_t portOf(SOCKET s) {
  sockaddr_in a;
  int length = sizeof(a);
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &length), 0);
  return ntohs(a.sin_port);
}

struct Event {
  SOCKET socket;
  WORD event;
  WORD error;
};

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 0));
    drain();
  }
  void TearDown() override {
    drain();
    WSACleanup();
  }

  // Every socket message the pump posts within the time, in order.
  std::vector<Event> collect(int milliseconds, std::size_t stopAfter = 1000) {
    // Pumps until the time is up or stopAfter events are held. The inner loop empties the queue
    // before the size is checked again, so the result can exceed stopAfter. The backlog is neither
    // read nor filled.
    std::vector<Event> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end && events.size() < stopAfter) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kSocketMessage)
          events.push_back(
              {static_cast<SOCKET>(msg.wParam), WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
      }
    }
    return events;
  }
  // Waits for one event of a kind on a socket; other socket messages are kept
  // for later waits.
  bool waitFor(SOCKET s, WORD event, int milliseconds = 2000, WORD* error = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The backlog is searched before the clock is checked, so an event taken by the last pump is
    // still found after the deadline. With 0 milliseconds just the backlog is searched.
    for (;;) {
      for (auto it = backlog.begin(); it != backlog.end(); ++it) {
        if (it->socket == s && it->event == event) {
          if (error) *error = it->error;
          backlog.erase(it);
          return true;
        }
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kSocketMessage)
          backlog.push_back(
              {static_cast<SOCKET>(msg.wParam), WSAGETSELECTEVENT(msg.lParam), WSAGETSELECTERROR(msg.lParam)});
      }
    }
  }
  // Socket events taken off the queue but not yet asked for, in arrival order. GoogleTest builds a
  // new fixture for each test, so it starts empty.
  std::vector<Event> backlog;
  void drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(WinsockTest, CallsBeforeStartupFailWithNotInitialised) {
  // Undoes SetUp's startup so that socket runs against an uninitialised layer. The startup further
  // down restores the state that TearDown's WSACleanup expects.
  WSACleanup();
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
}

TEST_F(WinsockTest, ByteOrderAndAddressText) {
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
  EXPECT_EQ(inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(inet_addr("127.255.255.255"), htonl(0x7FFFFFFFu));
  // Short forms, a part above 255, a fifth part, letters, an empty part and trailing text must
  // each give INADDR_NONE.
  for (const char* bad : {"", "1.2.3", "256.1.1.1", "1.2.3.4.5", "a.b.c.d", "1..2.3", "1.2.3.4 "})
    EXPECT_EQ(inet_addr(bad), INADDR_NONE) << bad;
}

TEST_F(WinsockTest, LocalHostNameAnswersTheOwnAddressSetting) {
  hostent* h = gethostbyname("");
  ASSERT_NE(h, nullptr);
  std::uint32_t a;
  std::memcpy(&a, h->h_addr_list[0], 4);
  EXPECT_EQ(ntohl(a), winsock::localAddress());
  EXPECT_EQ(h->h_addrtype, AF_INET);
  winsock::setLocalAddress(0x7F000002);
  h = gethostbyname("");
  std::memcpy(&a, h->h_addr_list[0], 4);
  EXPECT_EQ(ntohl(a), 0x7F000002u);
  // The setting lives outside the fixture, so the test puts it back to 0 for those that follow.
  winsock::setLocalAddress(0);
}

TEST_F(WinsockTest, DatagramsReachLoopbackAndTheLoopbackBroadcast) {
  SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(receiver, INVALID_SOCKET);
  sockaddr_in any = loopback(0);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof(any)), 0);
  const std::uint16_t port = portOf(receiver);
  // WSAAsyncSelect also makes the socket non-blocking, which is why the read from an empty queue
  // below returns WSAEWOULDBLOCK instead of hanging.
  ASSERT_EQ(WSAAsyncSelect(receiver, nullptr, kSocketMessage, FD_READ | FD_CLOSE), 0);

  SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
  BOOL on = TRUE;
  ASSERT_EQ(setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof(on)), 0);
  sockaddr_in to = loopback(port);
  ASSERT_EQ(sendto(sender, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 5);
  to.sin_addr.s_addr = inet_addr("127.255.255.255");
  ASSERT_EQ(sendto(sender, "bcast!", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 6);

  ASSERT_TRUE(waitFor(receiver, FD_READ));
  char buffer[64];
  sockaddr_in from;
  int fromLength = sizeof(from);
  ASSERT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLength), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(from.sin_port, htons(portOf(sender)));
  // The read re-armed the notification for the second datagram.
  ASSERT_TRUE(waitFor(receiver, FD_READ));
  ASSERT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(buffer, 6), "bcast!");
  EXPECT_EQ(recvfrom(receiver, buffer, sizeof(buffer), 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // A datagram larger than the buffer: its start and WSAEMSGSIZE.
  to = loopback(port);
  // Ten bytes meet a four-byte buffer: 0123 is delivered, the call still returns SOCKET_ERROR, and
  // the other six bytes are lost with the datagram.
  ASSERT_EQ(sendto(sender, "0123456789", 10, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 10);
  ASSERT_TRUE(waitFor(receiver, FD_READ));
  EXPECT_EQ(recvfrom(receiver, buffer, 4, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  closesocket(sender);
  closesocket(receiver);
}

TEST_F(WinsockTest, NotificationsWaitForTheReadThatRearmsThem) {
  SOCKET receiver = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in here = loopback(0);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&here), sizeof(here)), 0);
  ASSERT_EQ(WSAAsyncSelect(receiver, nullptr, kSocketMessage, FD_READ), 0);
  SOCKET sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = loopback(portOf(receiver));
  for (int i = 0; i < 3; ++i) sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  // Nothing reads the socket, so three datagrams may post just one FD_READ. collect runs its full
  // 100 ms, which gives a wrong second event time to show up.
  const auto events = collect(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, FD_READ);
  closesocket(sender);
  closesocket(receiver);
}

TEST_F(WinsockTest, StreamConnectAcceptReadAndClose) {
  SOCKET server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in here = loopback(0);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&here), sizeof(here)), 0);
  ASSERT_EQ(listen(server, 10), 0);
  // FD_READ is asked for here on behalf of the accepted socket, which gets no WSAAsyncSelect call
  // of its own.
  ASSERT_EQ(WSAAsyncSelect(server, nullptr, kSocketMessage, FD_READ | FD_ACCEPT | FD_CLOSE), 0);

  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(client, nullptr, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  sockaddr_in to = loopback(portOf(server));
  // Non-blocking: always would-block, then FD_CONNECT.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to)), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // Starts at 99 so that the 0 checked below must have been written by waitFor.
  WORD error = 99;
  ASSERT_TRUE(waitFor(client, FD_CONNECT, 2000, &error));
  EXPECT_EQ(error, 0);
  ASSERT_TRUE(waitFor(server, FD_ACCEPT));
  sockaddr_in peer;
  int peerLength = sizeof(peer);
  SOCKET accepted = accept(server, reinterpret_cast<sockaddr*>(&peer), &peerLength);
  ASSERT_NE(accepted, INVALID_SOCKET);
  EXPECT_EQ(peer.sin_port, htons(portOf(client)));
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  ASSERT_EQ(send(client, "abcdef", 6, 0), 6);
  // The accepted socket inherited the listening socket's select.
  ASSERT_TRUE(waitFor(accepted, FD_READ));
  char buffer[16];
  EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), 6);
  EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  ASSERT_EQ(closesocket(client), 0);
  ASSERT_TRUE(waitFor(accepted, FD_CLOSE));
  // After the peer's orderly close recv returns 0, unlike the empty but open stream above, which
  // gives WSAEWOULDBLOCK.
  EXPECT_EQ(recv(accepted, buffer, sizeof(buffer), 0), 0);
  closesocket(accepted);
  closesocket(server);
  // A closed handle is gone for good.
  EXPECT_EQ(closesocket(server), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinsockTest, RefusedConnectReportsItsErrorInTheNotification) {
  // A port that was just free: bind, read it back, close.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in here = loopback(0);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&here), sizeof(here)), 0);
  const std::uint16_t port = portOf(probe);
  // With the probe closed nothing listens on the port, so the connect below is refused.
  closesocket(probe);

  SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(client, nullptr, kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
  sockaddr_in to = loopback(port);
  connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  WORD error = 0;
  ASSERT_TRUE(waitFor(client, FD_CONNECT, 2000, &error));
  EXPECT_EQ(error, WSAECONNREFUSED);
  char byte;
  EXPECT_EQ(send(client, &byte, 1, 0), SOCKET_ERROR);
  closesocket(client);
}

TEST_F(WinsockTest, HandlesAreNeverReused) {
  SOCKET a = socket(AF_INET, SOCK_DGRAM, 0);
  closesocket(a);
  // Opened straight after the close, when a layer passing on POSIX descriptors would hand out the
  // same lowest free number again.
  SOCKET b = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_NE(a, b);
  closesocket(b);
}

TEST_F(WinsockTest, BadArgumentsFailCleanly) {
  EXPECT_EQ(socket(AF_INET + 1, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(bind(s, nullptr, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(send(12345, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(listen(s, 10), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEOPNOTSUPP);
  closesocket(s);
}

TEST_F(WinsockTest, CleanupClosesWhatIsLeft) {
  // Both handles are dropped, which leaves WSACleanup to close the sockets. The count of 2 also
  // needs no socket to be open when the test starts.
  socket(AF_INET, SOCK_DGRAM, 0);
  socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(winsock::openSocketCount(), 2);
  WSACleanup();
  EXPECT_EQ(winsock::openSocketCount(), 0);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
}

}  // namespace
