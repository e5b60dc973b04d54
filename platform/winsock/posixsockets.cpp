/*
 * Carries out socket work on POSIX descriptors and translates the outcome for a caller that thinks
 * in Winsock numbers. A wrapper makes its system call and, when that fails, goes through fail,
 * which turns errno into a Winsock code. The functions keep no state between calls, so blocking
 * mode, pending errors and buffers live in the kernel's socket alone. pollSockets asks about many
 * sockets in one call, and the last functions look up the host's name and IPv4 addresses without
 * giving an error code.
 */
#include "platform/winsock/posixsockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace winsock::posix {

namespace {

// Winsock codes of the same meaning (10000 + the Berkeley number).
constexpr int kWouldBlock = 10035;

// Reads errno, so it has to run directly after the failed call; another library call in between
// could overwrite the reason. The -1 serves the wrappers that return int and those that return
// long.
int fail(int* error) {
  *error = errorFromErrno(errno);
  return -1;
}

// Swaps no bytes: address and port are stored as passed and must already be in network order. The
// memset also clears the padding of the structure.
sockaddr_in makeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.s_addr = address;
  return a;
}

}  // namespace

// Several errno values can share one code, so the mapping cannot be reversed. ECONNREFUSED becomes
// 10061, for example, while a value not listed becomes 10022, the same as EINVAL.
int errorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10038;  // not a socket (any more)
    case EACCES:
    case EPERM:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
#if EAGAIN != EWOULDBLOCK
    // Where the two names have one value, as on Linux, a second case label for it would not
    // compile.
    case EAGAIN:
#endif
    case EWOULDBLOCK:
    // A connect that has started but not finished counts as would-block, so callers test a single
    // code for it.
    case EINPROGRESS:
      return kWouldBlock;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case EOPNOTSUPP:
      return 10045;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
    // EPIPE comes from sending on a connection that has ended. It arrives here as an errno value
    // because the send wrappers suppress the signal.
    case EPIPE:
      return 10054;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    case ESHUTDOWN:
      return 10058;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return 10061;
    case EHOSTUNREACH:
      return 10065;
    default:
      return 10022;
  }
}

// Any kind other than 1 opens a datagram socket. SOCK_CLOEXEC keeps the descriptor from passing
// into programs started with exec.
int openSocket(int kind, int* error) {
  const int type = kind == 1 ? SOCK_STREAM : SOCK_DGRAM;
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(error);
  return fd;
}

void closeSocket(int fd) { ::close(fd); }

// how follows Winsock's numbering: 0 ends receiving, 1 ends sending, and any other value ends
// both.
int shutdownSocket(int fd, int how, int* error) {
  const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(fd, mode) != 0) return fail(error);
  return 0;
}

// Reads the flags first and changes one bit, so the descriptor's other status flags survive.
int setNonBlocking(int fd, bool on, int* error) {
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return fail(error);
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (::fcntl(fd, F_SETFL, wanted) != 0) return fail(error);
  return 0;
}

namespace {
// Serves the options whose value is an int, switches and buffer sizes alike.
int setFlag(int fd, int level, int name, int value, int* error) {
  if (::setsockopt(fd, level, name, &value, sizeof(value)) != 0) return fail(error);
  return 0;
}
}  // namespace

int setBroadcast(int fd, bool on, int* error) { return setFlag(fd, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0, error); }
int setReuseAddress(int fd, bool on, int* error) { return setFlag(fd, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0, error); }
int setBufferSize(int fd, bool receive, int size, int* error) {
  return setFlag(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, size, error);
}

// Linux doubles the size it is given for its own bookkeeping, so a request for 8192 normally reads
// back as 16384.
int getBufferSize(int fd, bool receive, int* size, int* error) {
  socklen_t length = sizeof(*size);
  if (::getsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, size, &length) != 0) return fail(error);
  return 0;
}

// Keeps two failures apart: *error says why the query itself failed, *socketError holds the
// socket's own stored error, or 0. Reading SO_ERROR clears it, so a second call does not see the
// same error again.
int pendingError(int fd, int* socketError, int* error) {
  int value = 0;
  socklen_t length = sizeof(value);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) return fail(error);
  *socketError = value == 0 ? 0 : errorFromErrno(value);
  return 0;
}

int bindSocket(int fd, std::uint32_t address, std::uint16_t port, int* error) {
  const sockaddr_in a = makeAddress(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return fail(error);
  return 0;
}

int listenSocket(int fd, int backlog, int* error) {
  if (::listen(fd, backlog) != 0) return fail(error);
  return 0;
}

// On Linux the accepted descriptor does not inherit non-blocking mode from the listening one; the
// caller has to set it.
int acceptSocket(int fd, std::uint32_t* address, std::uint16_t* port, int* error) {
  sockaddr_in a;
  socklen_t length = sizeof(a);
  const int client = ::accept4(fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC);
  if (client < 0) return fail(error);
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return client;
}

// On a non-blocking socket -1 with 10035 means the attempt is under way. Its result is read later
// with pendingError, once the socket polls as writable.
int connectSocket(int fd, std::uint32_t address, std::uint16_t port, int* error) {
  const sockaddr_in a = makeAddress(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) return fail(error);
  return 0;
}

// MSG_NOSIGNAL turns the SIGPIPE of a broken connection, which would end the process by default,
// into an ordinary error. The result may be smaller than length.
long sendBytes(int fd, const char* data, std::size_t length, int* error) {
  const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
  if (n < 0) return fail(error);
  return static_cast<long>(n);
}

long sendBytesTo(int fd, const char* data, std::size_t length, std::uint32_t address, std::uint16_t port, int* error) {
  const sockaddr_in a = makeAddress(address, port);
  const ssize_t n = ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
  if (n < 0) return fail(error);
  return static_cast<long>(n);
}

// For a stream and a nonzero length, 0 means the peer has finished sending. With peek the bytes
// stay queued for the next read.
long receiveBytes(int fd, char* data, std::size_t length, bool peek, int* error) {
  const ssize_t n = ::recv(fd, data, length, peek ? MSG_PEEK : 0);
  if (n < 0) return fail(error);
  return static_cast<long>(n);
}

long receiveBytesFrom(int fd, char* data, std::size_t length, std::uint32_t* address, std::uint16_t* port, int* error) {
  sockaddr_in a;
  // Zeroed so that a receive for which the system supplies no sender reports address 0 and port 0.
  std::memset(&a, 0, sizeof(a));
  socklen_t alength = sizeof(a);
  // MSG_TRUNC: a datagram larger than the buffer reports its whole length,
  // so the caller can answer WSAEMSGSIZE as Winsock does.
  const ssize_t n = ::recvfrom(fd, data, length, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &alength);
  if (n < 0) return fail(error);
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return static_cast<long>(n);
}

int localName(int fd, std::uint32_t* address, std::uint16_t* port, int* error) {
  sockaddr_in a;
  socklen_t length = sizeof(a);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return fail(error);
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return 0;
}

int peerName(int fd, std::uint32_t* address, std::uint16_t* port, int* error) {
  sockaddr_in a;
  socklen_t length = sizeof(a);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return fail(error);
  *address = a.sin_addr.s_addr;
  *port = a.sin_port;
  return 0;
}

int bytesReadable(int fd, int* count, int* error) {
  if (::ioctl(fd, FIONREAD, count) != 0) return fail(error);
  return 0;
}

// entries and fds share their indexes. The timeout of 0 makes poll return at once, so this reports
// the present state and does not wait.
void pollSockets(std::vector<PollEntry>& entries) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = entries[i].fd;
    // poll reports hang-ups and errors without being asked, so an entry that wants neither reading
    // nor writing can still come back with hangup or failed set.
    fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) < 0) {
    // A failed poll, such as one interrupted by a signal, leaves no entry marked ready or broken,
    // so old flags are not taken for news.
    for (auto& e : entries) e.readable = e.writable = e.hangup = e.failed = false;
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const short r = fds[i].revents;
    entries[i].readable = (r & POLLIN) != 0;
    entries[i].writable = (r & POLLOUT) != 0;
    entries[i].hangup = (r & POLLHUP) != 0;
    entries[i].failed = (r & (POLLERR | POLLNVAL)) != 0;
  }
}

bool hostName(char* buffer, std::size_t size) {
  if (size == 0 || ::gethostname(buffer, size) != 0) return false;
  // A name cut to fit the buffer may come back without its terminator.
  buffer[size - 1] = '\0';
  return true;
}

bool firstInterfaceAddress(std::uint32_t& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* p = list; p && !found; p = p->ifa_next) {
    // An interface may be listed without an address, and it appears again for its other address
    // families.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET) continue;
    if (!(p->ifa_flags & IFF_UP) || (p->ifa_flags & IFF_LOOPBACK)) continue;
    address = reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
    found = true;
  }
  ::freeifaddrs(list);
  return found;
}

// Appends to the vector and judges success by whether it holds anything, so the caller has to pass
// it in empty.
bool resolve(const char* name, std::vector<std::uint32_t>& addresses) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address again for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0 || !result) return false;
  for (addrinfo* p = result; p; p = p->ai_next) {
    if (p->ai_family != AF_INET || !p->ai_addr) continue;
    addresses.push_back(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
  }
  ::freeaddrinfo(result);
  return !addresses.empty();
}

}  // namespace winsock::posix
