/*
 * Keeps one list of reference-counted sockets, starts Winsock before a socket is made and drives
 * them all from update. The list's own reference is added in createSocket and given back by
 * destroySocket or the destructor. The signal and window from connectEngine are stored, so that
 * sockets made before and after that call both get them.
 */
#include "engine/net/SocketManager.h"

#include "engine/core/MyLogger.h"

namespace Trov {

SocketManager* SocketManager::getInstance() {
  static SocketManager instance;
  return &instance;
}

SocketManager::SocketManager() = default;

SocketManager::~SocketManager() {
  const std::vector<Socket*> sockets = m_sockets;
  m_sockets.clear();
  for (Socket* s : sockets) s->release();
  // Winsock is cleaned up last, since closing a socket still needs it.
  if (m_winsockStarted) WSACleanup();
}

bool SocketManager::startup() {
  if (m_winsockStarted) return true;
  WSADATA data;
  const int result = WSAStartup(MAKEWORD(2, 0), &data);
  if (result != 0) {
    TROV_LOG(moduleLog(LogModule::Socket), 50, LOG_TYPE_ERROR,
             L"Trov::SocketManager::startup WSAStartup failed Error: " << result << std::endl);
    return false;
  }
  m_winsockStarted = true;
  return true;
}

Socket* SocketManager::createSocket(const std::wstring& name) {
  if (!startup()) return nullptr;
  auto* socket = new Socket(name);
  socket->setMessageSource(m_messageSignal, m_window);
  socket->addRef();
  m_sockets.push_back(socket);
  return socket;
}

void SocketManager::destroySocket(Socket* socket) {
  for (std::size_t i = m_sockets.size(); i-- > 0;) {
    if (m_sockets[i] == socket) {
      m_sockets.erase(m_sockets.begin() + static_cast<std::ptrdiff_t>(i));
      socket->release();
    }
  }
}

void SocketManager::update() {
  // A snapshot held for the pass: a socket's signals may destroy sockets.
  const std::vector<Socket*> sockets = m_sockets;
  // The extra reference keeps a socket alive through the pass even when destroySocket drops it; a
  // socket created meanwhile waits for the next update.
  for (Socket* s : sockets) s->addRef();
  for (std::size_t i = sockets.size(); i-- > 0;) sockets[i]->update();
  for (Socket* s : sockets) s->release();
}

void SocketManager::connectEngine(Socket::WindowMessageSignal* signal, std::function<HWND()> window) {
  m_messageSignal = signal;
  m_window = std::move(window);
  for (Socket* s : m_sockets) s->setMessageSource(m_messageSignal, m_window);
}

}  // namespace Trov
