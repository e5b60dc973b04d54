#include "engine/objectkinds/SplineManager.h"

namespace Trov {

SplineManager::SplineManager() {
  addCommand(new ConsoleCommand(L"SPL_reload", 1, L"SPL_reload Name; lädt das Objekt erneut"));
}

SplineManager::~SplineManager() = default;

}  // namespace Trov
