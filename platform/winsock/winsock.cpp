/*
 * Implements the Winsock calls on top of the descriptors of winsock::posix. A table maps each
 * handle to its descriptor and state; one mutex guards it along with the startup count and the
 * local address, while the last error is kept per thread. Calls either hold the mutex while they
 * use an entry, or work on a copy and write the outcome back. WSAStartup has to come first: it
 * hooks pollSelectedSockets into the message pump, which polls the sockets chosen with
 * WSAAsyncSelect and posts their events as window messages. A posted read, write or accept event
 * then stays quiet until a matching call arms it again.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/messages.h"
#include "platform/winsock/posixsockets.h"
#include "platform/winsock/winsock2.h"

namespace {

// One open socket as the table sees it. The table owns the descriptor, which is closed when
// closesocket removes the entry or the last WSACleanup empties the table.
struct Entry {
  int fd = -1;
  int kind = SOCK_STREAM;
  // Mirrors the descriptor's mode, so that connect can choose its answer and accept can pass the
  // mode on.
  bool nonBlocking = false;
  HWND window = nullptr;
  UINT message = 0;
  // Mask of FD_ events chosen with WSAAsyncSelect; at 0 pollSelectedSockets passes the socket by.
  long events = 0;
  bool listening = false;
  // Set by connect when the attempt is left to finish later, and cleared by pollSelectedSockets
  // when it has the result.
  bool connecting = false;
  // Has meaning for streams. A datagram socket leaves it false even after a successful connect.
  bool connected = false;
  // Re-arming of the one-shot notifications.
  bool readArmed = true;
  // Cleared when FD_ACCEPT is posted, set again by accept.
  bool acceptArmed = true;
  // Cleared when FD_WRITE is posted, set again when a send reports would-block.
  bool writeArmed = true;
  // Neither reading nor selecting again sets this back to true, so FD_CLOSE is posted at most once
  // per socket.
  bool closeArmed = true;
};

// A message gathered under the mutex and posted after its release.
struct Post {
  HWND window;
  UINT message;
  SOCKET socket;
  LPARAM lParam;
};

// Not recursive: started, snapshot, withEntry and winsock::localAddress lock it themselves and
// must not be called with it held.
std::mutex g_mutex;
std::map<SOCKET, Entry> g_sockets;
// Handles count up in steps of 4 (0x100, 0x104, 0x108) and are unrelated to descriptor numbers, so
// a closed handle does not come to mean a newer socket just because the system reuses its
// descriptor.
SOCKET g_nextHandle = 0x100;
// Number of WSAStartup calls not yet matched by WSACleanup; sockets are usable while it is above
// 0.
int g_startups = 0;
int g_hookId = 0;
// In host byte order, unlike the addresses passed to winsock::posix; 0 means none was set.
std::uint32_t g_localAddress = 0;
// Each thread sees its own failures. A success does not reset it, so it means something only after
// a call that reported an error.
thread_local int t_lastError = 0;

// For calls that answer SOCKET_ERROR. Those returning a handle or a pointer set t_lastError
// themselves, because their failure value differs.
int failWith(int error) {
  t_lastError = error;
  return SOCKET_ERROR;
}

bool started() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_startups > 0;
}

// Looks the handle up; false (with the error set) when it is not a socket or
// Winsock is not started. Callers hold g_mutex.
Entry* findLocked(SOCKET s) {
  if (g_startups <= 0) {
    t_lastError = WSANOTINITIALISED;
    return nullptr;
  }
  // The pointer handed out stays valid until the entry is erased; other insertions and removals do
  // not move a map's elements.
  auto it = g_sockets.find(s);
  if (it == g_sockets.end()) {
    t_lastError = WSAENOTSOCK;
    return nullptr;
  }
  return &it->second;
}

// Checks the length before copying, so a short address is not read past its end. Address and port
// stay in network order, as winsock::posix takes them.
bool readAddress(const sockaddr* name, int namelen, std::uint32_t& address, std::uint16_t& port) {
  if (!name || namelen < static_cast<int>(sizeof(sockaddr_in))) {
    t_lastError = WSAEFAULT;
    return false;
  }
  sockaddr_in a;
  std::memcpy(&a, name, sizeof(a));
  if (a.sin_family != AF_INET) {
    t_lastError = WSAEAFNOSUPPORT;
    return false;
  }
  address = a.sin_addr.S_un.S_addr;
  port = a.sin_port;
  return true;
}

// Leaves the output untouched when a pointer is null or the space is too small. accept and
// recvfrom rely on this for callers that do not ask for the peer; the name queries reject such
// arguments beforehand.
void writeAddress(sockaddr* out, int* outlen, std::uint32_t address, std::uint16_t port) {
  if (!out || !outlen || *outlen < static_cast<int>(sizeof(sockaddr_in))) return;
  sockaddr_in a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = port;
  a.sin_addr.S_un.S_addr = address;
  std::memcpy(out, &a, sizeof(a));
  *outlen = sizeof(a);
}

// The asynchronous select: runs in the message pump on the main thread.
void pollSelectedSockets() {
  std::vector<Post> posts;
  {
    // Held from the selection through the handling of the results, so the handles collected here
    // are still in the table when they are looked up again.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<winsock::posix::PollEntry> polls;
    std::vector<SOCKET> handles;
    for (auto& [handle, e] : g_sockets) {
      if (e.events == 0) continue;
      const bool stream = e.kind == SOCK_STREAM;
      // An unconnected stream socket reports hang-up: only listening,
      // connecting and connected ones are watched.
      if (stream && !e.listening && !e.connecting && !e.connected) continue;
      winsock::posix::PollEntry p{};
      p.fd = e.fd;
      // FD_CLOSE needs read interest too, because the end of a stream shows up as readable.
      p.wantRead = (e.events & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0;
      // A pending connect reports its completion as writable. Otherwise write interest lasts only
      // while FD_WRITE is armed.
      p.wantWrite = e.connecting || ((e.events & FD_WRITE) && e.writeArmed && (e.connected || !stream));
      polls.push_back(p);
      handles.push_back(handle);
    }
    winsock::posix::pollSockets(polls);
    for (std::size_t i = 0; i < polls.size(); ++i) {
      Entry& e = g_sockets[handles[i]];
      const auto& p = polls[i];
      // Posts only what the mask selects. The event goes in the low word of lParam and the error
      // in the high word.
      auto post = [&](long event, int error) {
        if (e.events & event)
          posts.push_back({e.window, e.message, handles[i], WSAMAKESELECTREPLY(event, static_cast<WORD>(error))});
      };
      if (e.listening) {
        if (p.readable && e.acceptArmed && (e.events & FD_ACCEPT)) {
          e.acceptArmed = false;
          post(FD_ACCEPT, 0);
        }
        continue;
      }
      if (e.connecting) {
        // Still connecting; the next round of the pump looks again.
        if (!(p.writable || p.failed || p.hangup)) continue;
        int socketError = 0, error = 0;
        // Being writable does not tell success from failure, the socket's stored error does. If
        // even that query fails, its own error becomes the result of the connect.
        if (winsock::posix::pendingError(e.fd, &socketError, &error) != 0) socketError = error;
        e.connecting = false;
        e.connected = socketError == 0;
        if (!e.connected) e.closeArmed = false;
        post(FD_CONNECT, socketError);
        // FD_WRITE follows FD_CONNECT in the same round, so the program learns of the connection
        // before it is told it may send.
        if (e.connected && e.writeArmed && (e.events & FD_WRITE)) {
          e.writeArmed = false;
          post(FD_WRITE, 0);
        }
        continue;
      }
      if (e.kind == SOCK_DGRAM) {
        if (p.readable && e.readArmed && (e.events & FD_READ)) {
          e.readArmed = false;
          post(FD_READ, 0);
        }
        if (p.writable && e.writeArmed && (e.events & FD_WRITE)) {
          e.writeArmed = false;
          post(FD_WRITE, 0);
        }
        continue;
      }
      // A connected stream.
      if (p.writable && e.writeArmed && (e.events & FD_WRITE)) {
        e.writeArmed = false;
        post(FD_WRITE, 0);
      }
      if (!(p.readable || p.hangup || p.failed)) continue;
      // Peeks at one byte to tell data from the end of the stream, as both make the socket
      // readable. Nothing is consumed. The descriptor is non-blocking under WSAAsyncSelect, so
      // this does not hold up the pump.
      char byte;
      int error = 0;
      const long n = winsock::posix::receiveBytes(e.fd, &byte, 1, true, &error);
      // Data goes before closing: if the peer sent 10 bytes and closed, FD_READ is posted while
      // any of them are unread, and FD_CLOSE follows when the peek returns 0.
      if (n > 0) {
        if (e.readArmed && (e.events & FD_READ)) {
          e.readArmed = false;
          post(FD_READ, 0);
        }
      } else if (n == 0 || error != WSAEWOULDBLOCK) {
        if (e.closeArmed) {
          e.closeArmed = false;
          post(FD_CLOSE, n == 0 ? 0 : error);
        }
      }
    }
  }
  // Runs after the mutex is released, so the message layer is not entered with the socket table
  // locked.
  for (const Post& p : posts) PostMessageW(p.window, p.message, static_cast<WPARAM>(p.socket), p.lParam);
}

}  // namespace

// Returns its error directly and leaves WSAGetLastError alone. The low byte is the major version:
// 0x0101 asks for 1.1 and is granted, 1.0 is refused, and 3.0 is answered with 2.2.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData) {
  const int major = LOBYTE(wVersionRequested);
  const int minor = HIBYTE(wVersionRequested);
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (!lpWSAData) return WSAEFAULT;
  std::memset(lpWSAData, 0, sizeof(*lpWSAData));
  const bool above = major > 2 || (major == 2 && minor > 2);
  lpWSAData->wVersion = above ? MAKEWORD(2, 2) : wVersionRequested;
  lpWSAData->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(lpWSAData->szDescription, "Winsock 2 on POSIX sockets");
  std::strcpy(lpWSAData->szSystemStatus, "Running");
  std::lock_guard<std::mutex> lock(g_mutex);
  // Only the first of nested startups installs the hook; later ones just raise the count.
  if (g_startups++ == 0) g_hookId = win32::addMessagePumpHook(&pollSelectedSockets);
  return 0;
}

// Undoes one WSAStartup. With two startups the first cleanup only lowers the count, and the second
// closes whatever sockets are still open.
int WSACleanup() {
  std::vector<int> toClose;
  int hook = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_startups <= 0) return failWith(WSANOTINITIALISED);
    if (--g_startups == 0) {
      // The descriptors are moved out under the mutex and closed after it is released. By then the
      // handles are already unknown to other calls.
      for (auto& [handle, e] : g_sockets) toClose.push_back(e.fd);
      g_sockets.clear();
      hook = g_hookId;
      g_hookId = 0;
    }
  }
  if (hook) win32::removeMessagePumpHook(hook);
  for (int fd : toClose) winsock::posix::closeSocket(fd);
  return 0;
}

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int iError) { t_lastError = iError; }

SOCKET socket(int af, int type, int protocol) {
  if (!started()) {
    t_lastError = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  if (af != AF_INET) {
    t_lastError = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM && type != SOCK_DGRAM) {
    t_lastError = WSAESOCKTNOSUPPORT;
    return INVALID_SOCKET;
  }
  // Protocol 0 means the default of the type; a protocol named outright has to match it, so TCP on
  // a datagram socket is refused.
  if (protocol != 0 && protocol != (type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP)) {
    t_lastError = WSAEPROTONOSUPPORT;
    return INVALID_SOCKET;
  }
  int error = 0;
  const int fd = winsock::posix::openSocket(type == SOCK_STREAM ? 1 : 2, &error);
  if (fd < 0) {
    t_lastError = error;
    return INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  const SOCKET handle = g_nextHandle;
  g_nextHandle += 4;
  Entry e;
  e.fd = fd;
  e.kind = type;
  g_sockets[handle] = e;
  return handle;
}

int closesocket(SOCKET s) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    Entry* e = findLocked(s);
    if (!e) return SOCKET_ERROR;
    fd = e->fd;
    // The entry goes before the descriptor is closed. Otherwise a poll could use a number the
    // system has already given to something else.
    g_sockets.erase(s);
  }
  winsock::posix::closeSocket(fd);
  return 0;
}

int shutdown(SOCKET s, int how) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  // The accepted values 0 to 2 are the ones shutdownSocket understands.
  if (how < SD_RECEIVE || how > SD_BOTH) return failWith(WSAEINVAL);
  int error = 0;
  if (winsock::posix::shutdownSocket(e->fd, how, &error) != 0) return failWith(error);
  return 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  std::uint32_t address;
  std::uint16_t port;
  if (!readAddress(name, namelen, address, port)) return SOCKET_ERROR;
  int error = 0;
  if (winsock::posix::bindSocket(e->fd, address, port, &error) != 0) return failWith(error);
  return 0;
}

int listen(SOCKET s, int backlog) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (e->kind != SOCK_STREAM) return failWith(WSAEOPNOTSUPP);
  int error = 0;
  // Keeps the queue length within limits: a backlog of 0 becomes 1, and 10000 becomes 4096.
  if (winsock::posix::listenSocket(e->fd, std::clamp(backlog, 1, 4096), &error) != 0) return failWith(error);
  e->listening = true;
  return 0;
}

// The calls that may wait (a blocking socket) run without the table's lock:
// they take what they need under it, make the system call, and note the
// outcome under it again.
namespace {

// A copy of the entry under the lock; false (error set) when there is none.
bool snapshot(SOCKET s, Entry& out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return false;
  out = *e;
  return true;
}

// Looks the handle up afresh, since another thread may have closed the socket during the system
// call; in that case f is not run and no error is set. f runs with g_mutex held and must not lock
// it.
template <typename F>
void withEntry(SOCKET s, F f) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_sockets.find(s);
  if (it != g_sockets.end()) f(it->second);
}

}  // namespace

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  Entry e;
  if (!snapshot(s, e)) return INVALID_SOCKET;
  if (!e.listening) {
    t_lastError = WSAEINVAL;
    return INVALID_SOCKET;
  }
  // Armed before the system call and whatever its outcome, so connections still waiting after this
  // one bring another FD_ACCEPT.
  withEntry(s, [](Entry& x) { x.acceptArmed = true; });
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  int error = 0;
  const int fd = winsock::posix::acceptSocket(e.fd, &address, &port, &error);
  if (fd < 0) {
    t_lastError = error;
    return INVALID_SOCKET;
  }
  // The new socket has the listening socket's properties, its asynchronous
  // select included.
  Entry accepted;
  // The armed flags keep their defaults, so data that is already waiting is announced in the next
  // round of the pump.
  accepted.fd = fd;
  accepted.kind = SOCK_STREAM;
  accepted.nonBlocking = e.nonBlocking;
  accepted.window = e.window;
  accepted.message = e.message;
  accepted.events = e.events;
  accepted.connected = true;
  // The new descriptor starts out blocking on Linux, so the mode has to be applied to it
  // separately.
  if (accepted.nonBlocking) winsock::posix::setNonBlocking(fd, true, &error);
  SOCKET handle;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handle = g_nextHandle;
    g_nextHandle += 4;
    g_sockets[handle] = accepted;
  }
  // The peer's address is optional; a caller that passes null still gets the handle.
  writeAddress(addr, addrlen, address, port);
  return handle;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  Entry e;
  if (!snapshot(s, e)) return SOCKET_ERROR;
  std::uint32_t address;
  std::uint16_t port;
  if (!readAddress(name, namelen, address, port)) return SOCKET_ERROR;
  if (e.connecting) return failWith(WSAEALREADY);
  if (e.kind == SOCK_STREAM && e.connected) return failWith(WSAEISCONN);
  int error = 0;
  const int r = winsock::posix::connectSocket(e.fd, address, port, &error);
  // For a datagram socket this just fixes the peer and completes at once, so no connection state
  // is recorded.
  if (e.kind == SOCK_DGRAM) {
    if (r != 0) return failWith(error);
    return 0;
  }
  if (r == 0 && !e.nonBlocking) {
    withEntry(s, [](Entry& x) { x.connected = true; });
    return 0;
  }
  // As on Windows, a non-blocking connect always reports would-block and
  // finishes with FD_CONNECT.
  if (r == 0 || error == WSAEWOULDBLOCK) {
    // From here pollSelectedSockets finishes the job. Even a connection made at once is held back
    // as connecting, so FD_CONNECT is still posted for it.
    withEntry(s, [](Entry& x) { x.connecting = true; });
    return failWith(WSAEWOULDBLOCK);
  }
  return failWith(error);
}

int send(SOCKET s, const char* buf, int len, int flags) {
  (void)flags;
  Entry e;
  if (!snapshot(s, e)) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  if (e.kind == SOCK_STREAM && !e.connected) return failWith(WSAENOTCONN);
  int error = 0;
  const long n = winsock::posix::sendBytes(e.fd, buf, static_cast<std::size_t>(len), &error);
  if (n < 0) {
    // A full send buffer arms FD_WRITE, so the program is told when there is room again.
    // Successful sends do not arm it and cause no further message.
    if (error == WSAEWOULDBLOCK) withEntry(s, [](Entry& x) { x.writeArmed = true; });
    return failWith(error);
  }
  return static_cast<int>(n);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  Entry e;
  if (!snapshot(s, e)) return SOCKET_ERROR;
  // A stream has a fixed peer, so the destination is ignored and not even checked.
  if (e.kind == SOCK_STREAM) return send(s, buf, len, flags);
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  std::uint32_t address;
  std::uint16_t port;
  if (!readAddress(to, tolen, address, port)) return SOCKET_ERROR;
  int error = 0;
  const long n = winsock::posix::sendBytesTo(e.fd, buf, static_cast<std::size_t>(len), address, port, &error);
  if (n < 0) {
    if (error == WSAEWOULDBLOCK) withEntry(s, [](Entry& x) { x.writeArmed = true; });
    return failWith(error);
  }
  return static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
  Entry e;
  if (!snapshot(s, e)) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  if (e.kind == SOCK_STREAM && !e.connected) return failWith(WSAENOTCONN);
  int error = 0;
  const long n =
      winsock::posix::receiveBytes(e.fd, buf, static_cast<std::size_t>(len), (flags & MSG_PEEK) != 0, &error);
  // Any read re-arms the read notification.
  withEntry(s, [](Entry& x) { x.readArmed = true; });
  if (n < 0) return failWith(error);
  return static_cast<int>(n);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  (void)flags;
  Entry e;
  if (!snapshot(s, e)) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  int error = 0;
  const long n = winsock::posix::receiveBytesFrom(e.fd, buf, static_cast<std::size_t>(len), &address, &port, &error);
  withEntry(s, [](Entry& x) { x.readArmed = true; });
  if (n < 0) return failWith(error);
  writeAddress(from, fromlen, address, port);
  // A datagram larger than the buffer: the buffer holds its start, the rest
  // is lost, as on Windows.
  if (e.kind == SOCK_DGRAM && n > len) return failWith(WSAEMSGSIZE);
  return static_cast<int>(n);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (!optval || optlen < 1) return failWith(WSAEFAULT);
  if (level != SOL_SOCKET) return failWith(WSAENOPROTOOPT);
  int value = 0;
  // Options may come as an int or as something shorter, such as a one-byte flag. For less than
  // four bytes only the first counts, read as unsigned: 0xFF gives 255.
  if (optlen >= static_cast<int>(sizeof(int))) {
    std::memcpy(&value, optval, sizeof(int));
  } else {
    value = static_cast<unsigned char>(optval[0]);
  }
  int error = 0;
  int r;
  switch (optname) {
    case SO_BROADCAST:
      r = winsock::posix::setBroadcast(e->fd, value != 0, &error);
      break;
    case SO_REUSEADDR:
      r = winsock::posix::setReuseAddress(e->fd, value != 0, &error);
      break;
    case SO_RCVBUF:
    case SO_SNDBUF:
      r = winsock::posix::setBufferSize(e->fd, optname == SO_RCVBUF, value, &error);
      break;
    default:
      return failWith(WSAENOPROTOOPT);
  }
  if (r != 0) return failWith(error);
  return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (!optval || !optlen || *optlen < static_cast<int>(sizeof(int))) return failWith(WSAEFAULT);
  if (level != SOL_SOCKET) return failWith(WSAENOPROTOOPT);
  int value = 0, error = 0;
  switch (optname) {
    // The value is already a Winsock code, and the query clears the socket's stored error.
    case SO_ERROR:
      if (winsock::posix::pendingError(e->fd, &value, &error) != 0) return failWith(error);
      break;
    case SO_RCVBUF:
    case SO_SNDBUF:
      if (winsock::posix::getBufferSize(e->fd, optname == SO_RCVBUF, &value, &error) != 0) return failWith(error);
      break;
    default:
      return failWith(WSAENOPROTOOPT);
  }
  std::memcpy(optval, &value, sizeof(int));
  *optlen = sizeof(int);
  return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) return failWith(WSAEFAULT);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  int error = 0;
  if (winsock::posix::localName(e->fd, &address, &port, &error) != 0) return failWith(error);
  writeAddress(name, namelen, address, port);
  return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (!name || !namelen || *namelen < static_cast<int>(sizeof(sockaddr_in))) return failWith(WSAEFAULT);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  int error = 0;
  // A socket without a peer fails here with the system's not-connected error, translated to its
  // Winsock code.
  if (winsock::posix::peerName(e->fd, &address, &port, &error) != 0) return failWith(error);
  writeAddress(name, namelen, address, port);
  return 0;
}

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  if (!argp) return failWith(WSAEFAULT);
  int error = 0;
  if (cmd == FIONBIO) {
    // A socket under the asynchronous select stays non-blocking.
    if (*argp == 0 && e->events != 0) return failWith(WSAEINVAL);
    if (winsock::posix::setNonBlocking(e->fd, *argp != 0, &error) != 0) return failWith(error);
    e->nonBlocking = *argp != 0;
    return 0;
  }
  if (cmd == FIONREAD) {
    int count = 0;
    if (winsock::posix::bytesReadable(e->fd, &count, &error) != 0) return failWith(error);
    *argp = static_cast<u_long>(count < 0 ? 0 : count);
    return 0;
  }
  return failWith(WSAEINVAL);
}

// Replaces the earlier window, message and mask as a whole; masks do not add up. A mask of 0 ends
// the notifications but leaves the socket non-blocking, after which ioctlsocket may set it back.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Entry* e = findLocked(s);
  if (!e) return SOCKET_ERROR;
  int error = 0;
  if (!e->nonBlocking) {
    if (winsock::posix::setNonBlocking(e->fd, true, &error) != 0) return failWith(error);
    e->nonBlocking = true;
  }
  e->window = hWnd;
  e->message = wMsg;
  e->events = lEvent;
  // Selecting again re-arms every notification whose condition holds.
  e->readArmed = e->acceptArmed = e->writeArmed = true;
  return 0;
}

// The result points into storage of the calling thread and is overwritten by that thread's next
// lookup, so callers copy what they want to keep. The program's own host name, or an empty one,
// gives winsock::localAddress instead of a name lookup.
hostent* gethostbyname(const char* name) {
  thread_local hostent entry;
  thread_local std::string storedName;
  thread_local std::vector<std::uint32_t> addresses;
  thread_local std::vector<char*> addressList;
  thread_local char* noAliases[1] = {nullptr};
  if (!started()) {
    t_lastError = WSANOTINITIALISED;
    return nullptr;
  }
  if (!name) {
    t_lastError = WSAEFAULT;
    return nullptr;
  }
  char own[256] = {0};
  const bool haveOwn = winsock::posix::hostName(own, sizeof(own));
  // resolve appends and takes a filled vector for success, so addresses of an earlier lookup have
  // to go first.
  addresses.clear();
  if (name[0] == '\0' || (haveOwn && std::strcmp(name, own) == 0)) {
    addresses.push_back(htonl(winsock::localAddress()));
    storedName = haveOwn ? own : "localhost";
  } else {
    if (!winsock::posix::resolve(name, addresses)) {
      t_lastError = WSAHOST_NOT_FOUND;
      return nullptr;
    }
    storedName = name;
  }
  addressList.clear();
  // Taken only when addresses is complete, since a growing vector may move its elements and leave
  // these pointers dangling. A null pointer ends the list.
  for (auto& a : addresses) addressList.push_back(reinterpret_cast<char*>(&a));
  addressList.push_back(nullptr);
  entry.h_name = storedName.data();
  entry.h_aliases = noAliases;
  entry.h_addrtype = AF_INET;
  entry.h_length = 4;
  entry.h_addr_list = addressList.data();
  return &entry;
}

int gethostname(char* name, int namelen) {
  if (!started()) return failWith(WSANOTINITIALISED);
  if (!name || namelen <= 0) return failWith(WSAEFAULT);
  char own[256] = {0};
  if (!winsock::posix::hostName(own, sizeof(own))) std::strcpy(own, "localhost");
  // The terminator has to fit as well: a name of 4 characters needs a namelen of at least 5.
  if (static_cast<int>(std::strlen(own)) >= namelen) return failWith(WSAEFAULT);
  std::strcpy(name, own);
  return 0;
}

// Swaps without testing the host's byte order, which gives network order on a little-endian
// machine: 0x1234 becomes 0x3412. The swap is its own inverse, so ntohs can reuse it.
std::uint16_t htons(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
std::uint16_t ntohs(std::uint16_t v) { return htons(v); }
// Reverses the four bytes: 0x7F000001 becomes 0x0100007F.
std::uint32_t htonl(std::uint32_t v) {
  return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}
std::uint32_t ntohl(std::uint32_t v) { return htonl(v); }

std::uint32_t inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  std::uint32_t parts[4];
  int count = 0;
  const char* p = cp;
  while (count < 4) {
    if (*p < '0' || *p > '9') return INADDR_NONE;
    std::uint32_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(*p - '0');
      // Checked after each digit, so value cannot overflow however long the input is. "010" is
      // read as ten, not as octal.
      if (++digits > 3 || value > 255) return INADDR_NONE;
      ++p;
    }
    parts[count++] = value;
    if (*p == '.' && count < 4) {
      ++p;
      continue;
    }
    break;
  }
  if (count != 4 || *p != '\0') return INADDR_NONE;
  return htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
}

namespace winsock {

// Sets what localAddress reports, in host byte order. Passing 0 returns to looking for an
// interface.
void setLocalAddress(std::uint32_t hostOrderAddress) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_localAddress = hostOrderAddress;
}

// Answers in host byte order: the address that was set, else the first suitable interface, else
// 127.0.0.1. The mutex is released before the system is asked for its interfaces.
std::uint32_t localAddress() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_localAddress != 0) return g_localAddress;
  }
  std::uint32_t networkOrder = 0;
  if (winsock::posix::firstInterfaceAddress(networkOrder)) return ntohl(networkOrder);
  return INADDR_LOOPBACK;
}

// Counts table entries, so accepted sockets are included until they are closed.
int openSocketCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int>(g_sockets.size());
}

}  // namespace winsock
