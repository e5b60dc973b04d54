#include "engine/gui/GUISystem.h"

namespace Trov {

GUISystem* GUISystem::getInstance() {
  static GUISystem instance;
  return &instance;
}

GUISystem::GUISystem() = default;

GUISystem::~GUISystem() = default;

}  // namespace Trov
