// The window messages of the sockets, handed on as the game's window does:
// tests that run sockets without a game window pump them with these.
#pragma once

#include "engine/net/Socket.h"
#include "platform/win32/messages.h"

namespace testsupport {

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
