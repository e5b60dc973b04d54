#include "engine/net/SocketManager.h"

namespace Trov {

SocketManager* SocketManager::getInstance() {
  static SocketManager instance;
  return &instance;
}

SocketManager::SocketManager() = default;

SocketManager::~SocketManager() = default;

}  // namespace Trov
