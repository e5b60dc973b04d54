// The window messages of the sockets, handed on as the game's window does:
// tests that run sockets without a game window pump them with these.
#pragma once

#include <cstdint>

#include "engine/net/Socket.h"
#include "platform/win32/messages.h"
#include "platform/winsock/winsock2.h"

namespace testsupport {

// A free port of the kind (SOCK_DGRAM, SOCK_STREAM) on loopback: the
// system's choice, let go again.
inline std::uint16_t freeLoopbackPort(int type) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
  SOCKET probe = socket(AF_INET, type, 0);
  SOCKADDR_IN at{};
  at.sin_family = AF_INET;
  at.sin_addr.S_un.S_addr = htonl(0x7F000001u);
  at.sin_port = 0;
  bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof(at));
  int length = sizeof(at);
  getsockname(probe, reinterpret_cast<sockaddr*>(&at), &length);
  closesocket(probe);
  return ntohs(at.sin_port);
}

// Hands one window message to the sockets listening on the signal.
inline void dispatchSocketMessage(Trov::Socket::WindowMessageSignal& signal, const MSG& msg) {
  HWND w = msg.hwnd;
  unsigned int m = msg.message;
  unsigned int wp = static_cast<unsigned int>(msg.wParam);
  long lp = static_cast<long>(msg.lParam);
  signal.emit(w, m, wp, lp);
}

// Hands on every message queued now.
inline void pumpSocketMessages(Trov::Socket::WindowMessageSignal& signal) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) dispatchSocketMessage(signal, msg);
}

}  // namespace testsupport
