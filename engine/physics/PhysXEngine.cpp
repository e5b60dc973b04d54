#include "engine/physics/PhysXEngine.h"

#include "engine/core/MyLogger.h"

namespace Trov {

PhysXEngine* PhysXEngine::getInstance() {
  static PhysXEngine instance;
  return &instance;
}

PhysXEngine::PhysXEngine() = default;

PhysXEngine::~PhysXEngine() = default;

bool PhysXEngine::init(PhysXInitParams* params) {
  if (m_initialised || (params && !params->m_initPhysX)) return true;
  MyLogger::getInstance().write(
      50, LOG_TYPE_WARNING,
      L"Trov::PhysXEngine::init: no physics simulation layer available, the game runs without physics\n", true);
  return true;
}

PhysXScene* PhysXEngine::findScene(const std::wstring& name) const {
  (void)name;  // no scene can be loaded without the simulation layer
  return nullptr;
}

}  // namespace Trov
