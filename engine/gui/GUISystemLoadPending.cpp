// The GUI file loader is not part of this build yet: a GUI file is logged
// and left unloaded.
#include "engine/core/MyLogger.h"
#include "engine/gui/GUISystem.h"

namespace Trov {

bool GUISystem::load(XMLNode&) {
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR, L"Trov::GUISystem::load: GUI files cannot be loaded yet\n");
  return false;
}

}  // namespace Trov
