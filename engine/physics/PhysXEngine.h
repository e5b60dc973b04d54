// PhysXEngine: the process-wide owner of the physics SDK and its scenes.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed) and destroyed at process exit.
//
// There is no physics simulation layer yet: init creates no SDK. With
// "INIT_PHYSX" on it logs that physics is not available and lets the engine
// start without it; the engine stays uninitialised and has no scenes, so
// findScene and getActiveScene give null. The SDK, the scene list, the
// "PHYSX_" commands and the SDK's output stream come with the physics layer.
#pragma once

#include <string>

#include "engine/core/ConsoleCommand.h"
#include "engine/physics/PhysXInitParams.h"

namespace Trov {

class PhysXScene;

class PhysXEngine : public ConsoleCommandReceiver {
 public:
  static PhysXEngine* getInstance();
  ~PhysXEngine() override;

  // True at once when already initialised or when params says not to create
  // the SDK ("INIT_PHYSX" off). Without params the SDK is always wanted.
  bool init(PhysXInitParams* params);
  bool init(PhysXInitParams& params) { return init(&params); }

  bool isInitialised() const { return m_initialised; }

  // The scene of that name (exact, case-sensitive), or null.
  PhysXScene* findScene(const std::wstring& name) const;
  // The scene the physics configuration named active, or null.
  PhysXScene* getActiveScene() const { return m_activeScene; }

 private:
  PhysXEngine();

  PhysXScene* m_activeScene = nullptr;
  bool m_initialised = false;
};

}  // namespace Trov
