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

void ObjektManager::drawBox(const BoundingBox& box, std::uint32_t colour, bool filled) {
  if (!hasBoxBuffers()) return;
  (void)box;
  (void)colour;
  (void)filled;
}

}  // namespace Trov
