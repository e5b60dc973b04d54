// PhysXEngine: the process-wide owner of the physics SDK and its scenes.
//
// Constructed on the first getInstance call (the engine object asks for it
// while it is being constructed) and destroyed at process exit, releasing
// its scenes before the SDK.
//
// It is the SDK's output stream: SDK errors and debug texts reach the main
// log with the prefixes of reportError. It holds the scenes the level's
// physics configuration files loaded (one reference each), the active scene,
// and answers "PHYSX_connectToVisualDebugger", "PHYSX_setGravity" and
// "PHYSX_getGravity".
#pragma once

#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/physics/PhysXInitParams.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

class PhysXScene;
class XMLNode;

class PhysXEngine : public NxUserOutputStream, public ConsoleCommandReceiver {
 public:
  static PhysXEngine* getInstance();
  ~PhysXEngine() override;

  // Creates the SDK. True at once when already initialised or when params
  // says not to ("INIT_PHYSX" off); without params the SDK is always
  // created. False (after a message box) when the SDK cannot be created.
  bool init(PhysXInitParams* params);
  bool init(PhysXInitParams& params) { return init(&params); }

  bool isInitialised() const { return m_initialised; }
  NxPhysicsSDK* getSDK() const { return m_sdk; }

  // Loads every "SCENE" child of root (creating the SDK first if needed)
  // and selects "ACTIVE_SCENE" when it names a loaded scene.
  void loadScenes(const XMLNode& root);
  // The scene of that name (exact, case-sensitive), or null.
  PhysXScene* findScene(const std::wstring& name) const;
  // The scene the physics configuration named active, or null.
  PhysXScene* getActiveScene() const { return m_activeScene; }
  const std::vector<PhysXScene*>& getScenes() const { return m_scenes; }
  // Releases every scene; the active scene is forgotten with them.
  void releaseScenes();

  // The SDK's output stream.
  void reportError(NxErrorCode code, const char* message, const char* file, int line) override;
  NxAssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
  void print(const char* message) override;

 private:
  PhysXEngine();
  void connectVisualDebugger();
  // The "PHYSX_" commands.
  void registerCommands();
  // The active scene's SDK scene; null, with the reply saying so, when
  // there is none.
  NxScene* activeNxScene(TypedConsoleCommand& typed) const;

  NxPhysicsSDK* m_sdk = nullptr;
  std::vector<PhysXScene*> m_scenes;
  PhysXScene* m_activeScene = nullptr;
  bool m_initialised = false;
};

}  // namespace Trov
