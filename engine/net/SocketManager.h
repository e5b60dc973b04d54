// SocketManager: the process-wide list of network sockets.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed and keeps it) and destroyed at process exit.
// The list holds one reference on every socket. Creating sockets, starting
// and cleaning up Winsock and the per-frame socket update come with the
// network layer; until then the list stays empty and Winsock is never
// started, so there is nothing to clean up.
#pragma once

#include <vector>

namespace Trov {

class Socket;

class SocketManager {
 public:
  static SocketManager* getInstance();
  ~SocketManager();
  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

  const std::vector<Socket*>& getSockets() const { return m_sockets; }
  bool isWinsockStarted() const { return m_winsockStarted; }

 private:
  SocketManager();

  std::vector<Socket*> m_sockets;
  bool m_winsockStarted = false;
};

}  // namespace Trov
