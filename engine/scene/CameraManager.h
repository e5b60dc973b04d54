// CameraManager: the process-wide registry of the scene's cameras.
//
// Constructed on first use (the engine object asks for it while it is being
// constructed) and destroyed at process exit. Holds the cameras in the order
// they were added, one reference each, finds them by exact name, keeps one
// as the active camera (without a reference of its own), walks them in a
// ring, loads them from a scene's camera section ("CAMERA" children built by
// createCamera, "ACTIVE_CAMERA") and releases them when a scene is unloaded.
//
// Console: "CAM_setActiveCamera", "CAM_getAllCameraNames",
// "CAM_setEyePosition", "CAM_getEyePosition", "CAM_turnPhysXOn",
// "CAM_saveCamera" (writes the cameras to the file named by its first
// argument, whole or not at all; the reply says which). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"

namespace Trov {

class Camera;
class XMLNode;

class CameraManager : public ConsoleCommandReceiver {
 public:
  static CameraManager* getInstance();
  ~CameraManager() override;

  // The first camera of exactly that name, or null.
  Camera* getCamera(const std::wstring& name) const;
  // Appends the camera (taking over the caller's reference); null is
  // ignored. With makeActive it becomes the active camera.
  void addCamera(Camera* camera, bool makeActive);
  // The active camera, or null. Stored as given, without a reference.
  Camera* getActiveCamera() const { return m_activeCamera; }
  void setActiveCamera(Camera* camera) { m_activeCamera = camera; }
  // Removes every entry of the camera and gives back the reference each
  // entry held; when it was the active camera, there is none afterwards. A
  // camera the manager does not hold (null included) is left alone.
  void removeCamera(Camera* camera);
  void releaseAllCameras();
  // The camera after the given one, wrapping; one not in the list (null
  // included) counts as standing behind the last.
  Camera* getNextCamera(Camera* camera) const;
  void loadFromNode(const XMLNode& node);
  const std::vector<Camera*>& getCameras() const { return m_cameras; }

 private:
  CameraManager();
  // The "CAM_" commands.
  void registerCommands();
  // The camera named by the first argument; null, with the reply saying
  // so, when there is none.
  Camera* namedCamera(TypedConsoleCommand& typed) const;
  // "CAM_saveCamera filename [name ...]".
  void saveCameras(TypedConsoleCommand& typed);

  std::vector<Camera*> m_cameras;
  Camera* m_activeCamera = nullptr;
};

}  // namespace Trov
