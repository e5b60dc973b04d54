#include "engine/gui/GUIMenuManager.h"

namespace Trov {

GUIMenuManager* GUIMenuManager::getInstance() {
  static GUIMenuManager instance;
  return &instance;
}

GUIMenuManager::GUIMenuManager() = default;

GUIMenuManager::~GUIMenuManager() = default;

}  // namespace Trov
