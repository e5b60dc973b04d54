// Winsock 2: IPv4 datagram and stream sockets with the asynchronous select.
//
// Our own stand-in for the names the network layer uses, on non-blocking
// POSIX sockets. Differences from the platform that callers may rely on:
// - Socket handles are never reused while the process runs (each new socket
//   gets a new handle), so a message still waiting in the queue for a closed
//   socket can never be taken for a newer one.
// - WSAAsyncSelect makes the socket non-blocking (as on Windows) and is served
//   by polling: the message pump (platform/win32, PeekMessageW / GetMessageW)
//   polls every selected socket on each run and posts the selected message
//   with wParam the socket handle and lParam WSAMAKESELECTREPLY(event, error).
//   A null window posts a thread message (headless programs and tests take
//   those with PeekMessageW and a null window filter).
// - Events re-arm as on Windows: FD_READ once until the next recv/recvfrom,
//   FD_ACCEPT once until the next accept, FD_CONNECT once when a connect
//   finishes (the error half carries a failure), FD_CLOSE once when the peer
//   closed or reset the connection, FD_WRITE once after connecting and again
//   after a send that would have blocked.
// - gethostbyname("") (or the local host name) answers the own address: the
//   one set with winsock::setLocalAddress, else the first IPv4 address of a
//   network interface that is up and not the loopback (a host name often
//   resolves to 127.0.1.1 here, which no other machine can reach), else
//   127.0.0.1. Other names are looked up by the system resolver.
// Only IPv4 (AF_INET) is supported. Functions need WSAStartup first and fail
// with WSANOTINITIALISED otherwise.
#pragma once

#include <cstdint>

#include "platform/win32/win32.h"

using SOCKET = UINT_PTR;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
constexpr int SOCK_DGRAM = 2;
constexpr int IPPROTO_TCP = 6;
constexpr int IPPROTO_UDP = 17;
constexpr int SOL_SOCKET = 0xFFFF;
constexpr int SO_BROADCAST = 0x0020;
constexpr int SO_REUSEADDR = 0x0004;
constexpr int SO_ERROR = 0x1007;
constexpr int SO_RCVBUF = 0x1002;
constexpr int SO_SNDBUF = 0x1001;
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;
constexpr int MSG_PEEK = 0x2;
constexpr int SOMAXCONN = 0x7FFFFFFF;
constexpr long FIONBIO = static_cast<long>(0x8004667Eu);
constexpr long FIONREAD = 0x4004667F;

constexpr std::uint32_t INADDR_ANY = 0x00000000;
constexpr std::uint32_t INADDR_LOOPBACK = 0x7F000001;
constexpr std::uint32_t INADDR_BROADCAST = 0xFFFFFFFF;
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFF;

// Asynchronous select events.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

#define WSAMAKESELECTREPLY(event, error) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(event, error))))
#define WSAGETSELECTEVENT(lParam) (LOWORD(lParam))
#define WSAGETSELECTERROR(lParam) (HIWORD(lParam))
#ifndef LOBYTE
#define LOBYTE(w) (static_cast<BYTE>(static_cast<WORD>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<WORD>(w) >> 8) & 0xff))
#endif
#define MAKEWORD(low, high) \
  (static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))

// Error codes (WSAGetLastError).
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;

struct in_addr {
  union {
    struct {
      BYTE s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    std::uint32_t S_addr;  // network byte order
  } S_un;
};
#define s_addr S_un.S_addr

struct sockaddr {
  std::uint16_t sa_family;
  char sa_data[14];
};

// 16 bytes, as on the wire: family, port (network order), address (network
// order), eight zero bytes.
struct sockaddr_in {
  std::int16_t sin_family;
  std::uint16_t sin_port;
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16, "sockaddr_in is 16 bytes");

using SOCKADDR = sockaddr;
using SOCKADDR_IN = sockaddr_in;
using LPSOCKADDR = sockaddr*;
using IN_ADDR = in_addr;

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};
using LPWSADATA = WSADATA*;

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]

// Versions 1.1 to 2.2 are accepted (the answer carries the one asked for, at
// most 2.2). Calls nest; the last WSACleanup closes every socket still open.
int WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int iError);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
int connect(SOCKET s, const sockaddr* name, int namelen);
int send(SOCKET s, const char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
int recv(SOCKET s, char* buf, int len, int flags);
int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
using u_long = unsigned long;
int ioctlsocket(SOCKET s, long cmd, u_long* argp);
// Posts wMsg to hWnd for the events of lEvent (see the top of this file);
// lEvent 0 stops the notifications. Makes the socket non-blocking.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);

// Host name lookup. The answer lives in a buffer of the calling thread until
// its next call.
hostent* gethostbyname(const char* name);
int gethostname(char* name, int namelen);

std::uint16_t htons(std::uint16_t hostshort);
std::uint16_t ntohs(std::uint16_t netshort);
std::uint32_t htonl(std::uint32_t hostlong);
std::uint32_t ntohl(std::uint32_t netlong);
// Dotted IPv4 text to an address in network order; INADDR_NONE on error.
std::uint32_t inet_addr(const char* cp);

namespace winsock {

// The address (host byte order) that gethostbyname answers for the local
// host name; 0 (the default) means the first address of an interface that
// is up and not the loopback, or 127.0.0.1 without one. Tests set loopback.
void setLocalAddress(std::uint32_t hostOrderAddress);
std::uint32_t localAddress();

// Number of sockets open (tests).
int openSocketCount();

}  // namespace winsock
