// CameraManager: the process-wide registry of the scene's cameras.
//
// Constructed on first use (the engine object asks for it while it is being
// constructed) and destroyed at process exit. Holds the active camera, which
// it does not retain. Loading cameras, the camera list and the "CAM_"
// commands come with the cameras themselves.
#pragma once

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class Camera;

class CameraManager : public ConsoleCommandReceiver {
 public:
  static CameraManager* getInstance();
  ~CameraManager() override;

  // The active camera, or null. Stored as given, without a reference.
  Camera* getActiveCamera() const { return m_activeCamera; }
  void setActiveCamera(Camera* camera) { m_activeCamera = camera; }

 private:
  CameraManager();

  Camera* m_activeCamera = nullptr;
};

}  // namespace Trov
