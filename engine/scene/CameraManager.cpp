#include "engine/scene/CameraManager.h"

namespace Trov {

CameraManager* CameraManager::getInstance() {
  static CameraManager instance;
  return &instance;
}

CameraManager::CameraManager() = default;

CameraManager::~CameraManager() = default;

}  // namespace Trov
