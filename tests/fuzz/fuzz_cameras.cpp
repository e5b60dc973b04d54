// Fuzz target of the cameras of a scene: any text is read as a scene's
// camera section ("CAMERA" children, "ACTIVE_CAMERA") into the camera
// registry. Every camera is then updated, asked for its matrices and its
// frustum, written out and built again from what it wrote, and copied; the
// registry is emptied again before the next input. No input devices.
#include <cstddef>
#include <cstdint>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/scene/CameraKinds.h"
#include "engine/scene/CameraManager.h"
#include "platform/win32/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = (Trov::setCameraInput(nullptr), true);
  (void)prepared;
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::CameraManager* manager = Trov::CameraManager::getInstance();
  manager->loadFromNode(root);
  for (Trov::Camera* camera : manager->getCameras()) {
    camera->setAspectRatio(4.0f / 3.0f);
    camera->update(1.0 / 60.0);
    camera->updateView();
    (void)camera->getViewMatrix();
    (void)camera->getProjectionMatrix();
    (void)camera->calcEyePosition();
    (void)camera->calcFocalDistance();
    (void)camera->isSphereInFrustum(D3DXVECTOR3(0, 0, 0), 1.0);
    Trov::XMLNode saved(L"CAMERA");
    camera->save(saved);
    Trov::Camera* again = Trov::createCamera(saved);
    again->update(1.0 / 60.0);
    again->release();
    Trov::Camera* copy = camera->clone();
    copy->updateView();
    copy->release();
  }
  (void)manager->getNextCamera(manager->getActiveCamera());
  manager->setActiveCamera(nullptr);
  manager->releaseAllCameras();
  return 0;
}
