#include "engine/objects/ObjektManager.h"

#include "engine/core/MyLogger.h"

namespace Trov {

ObjektManager::ObjektManager() = default;

ObjektManager::~ObjektManager() = default;

void ObjektManager::createBoxBuffers() {
  MyLogger::getInstance().write(
      25, LOG_TYPE_WARNING, L"Trov::ObjektManager::createBoxBuffers: no Direct3D device, debug boxes are not drawn\n",
      true);
}

}  // namespace Trov
