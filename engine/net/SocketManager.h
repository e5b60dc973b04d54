// SocketManager: the process-wide list of network sockets.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed and keeps it) and destroyed at process exit,
// when it releases every socket and, when Winsock was started, cleans it up.
// The list holds one reference on every socket. The engine object hands in
// its window-message signal and its window (connectEngine); every socket
// created afterwards receives its events through them.
#pragma once

#include <functional>
#include <vector>

#include "engine/net/Socket.h"

namespace Trov {

class SocketManager {
 public:
  static SocketManager* getInstance();
  ~SocketManager();
  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

  // Starts Winsock 2.0 once; a failed start is not remembered, so a later
  // call tries again.
  bool startup();
  // A new socket (Winsock started first): the manager keeps a reference, the
  // caller gets the creator's. Null when Winsock cannot start.
  Socket* createSocket(const std::wstring& name);
  // Removes every occurrence of the socket and releases the manager's
  // reference; the caller then releases its own.
  void destroySocket(Socket* socket);
  // Socket::update on every socket, from the last to the first (once per
  // frame).
  void update();

  // Where socket events arrive (the engine's window-message signal) and the
  // window the notifications go to; the window is asked when a socket opens.
  void connectEngine(Socket::WindowMessageSignal* signal, std::function<HWND()> window);

  const std::vector<Socket*>& getSockets() const { return m_sockets; }
  bool isWinsockStarted() const { return m_winsockStarted; }

 private:
  SocketManager();

  std::vector<Socket*> m_sockets;
  bool m_winsockStarted = false;
  Socket::WindowMessageSignal* m_messageSignal = nullptr;
  std::function<HWND()> m_window;
};

}  // namespace Trov
