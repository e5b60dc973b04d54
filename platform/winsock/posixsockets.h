// The POSIX side of the Winsock layer. Kept apart from winsock2.h: the two
// declare the same names (socket, bind, sockaddr_in ...), so no file sees
// both. Every call answers 0 or more on success and -1 on failure, with
// the failure as a Winsock error code in *error. Addresses are IPv4 in
// network byte order, ports in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winsock::posix {

int errorFromErrno(int err);

// kind: 1 stream, 2 datagram.
int openSocket(int kind, int* error);
void closeSocket(int fd);
int shutdownSocket(int fd, int how, int* error);
int setNonBlocking(int fd, bool on, int* error);
int setBroadcast(int fd, bool on, int* error);
int setReuseAddress(int fd, bool on, int* error);
int setBufferSize(int fd, bool receive, int size, int* error);
int getBufferSize(int fd, bool receive, int* size, int* error);
int pendingError(int fd, int* socketError, int* error);
int bindSocket(int fd, std::uint32_t address, std::uint16_t port, int* error);
int listenSocket(int fd, int backlog, int* error);
int acceptSocket(int fd, std::uint32_t* address, std::uint16_t* port, int* error);
// Non-blocking connects report WSAEWOULDBLOCK, as Winsock does.
int connectSocket(int fd, std::uint32_t address, std::uint16_t port, int* error);
long sendBytes(int fd, const char* data, std::size_t length, int* error);
long sendBytesTo(int fd, const char* data, std::size_t length, std::uint32_t address, std::uint16_t port, int* error);
long receiveBytes(int fd, char* data, std::size_t length, bool peek, int* error);
long receiveBytesFrom(int fd, char* data, std::size_t length, std::uint32_t* address, std::uint16_t* port, int* error);
int localName(int fd, std::uint32_t* address, std::uint16_t* port, int* error);
int peerName(int fd, std::uint32_t* address, std::uint16_t* port, int* error);
int bytesReadable(int fd, int* count, int* error);

// Readiness of one socket for the poll of the asynchronous select.
struct PollEntry {
  int fd;
  bool wantRead;
  bool wantWrite;
  bool readable;
  bool writable;
  bool hangup;
  bool failed;
};
void pollSockets(std::vector<PollEntry>& entries);

// The system's host name; false when it cannot be read.
bool hostName(char* buffer, std::size_t size);
// The first IPv4 address (network order) of an interface that is up and
// not the loopback; false when there is none.
bool firstInterfaceAddress(std::uint32_t& address);
// IPv4 addresses of a name (network order); false when none.
bool resolve(const char* name, std::vector<std::uint32_t>& addresses);

}  // namespace winsock::posix
