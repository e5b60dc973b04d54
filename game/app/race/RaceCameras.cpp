/*
 * Switches and steps the race's cameras and adjusts the active one's field of view on each tick.
 * The key methods pick a camera or attach point through the configuration; setActiveCamera then
 * lets switchRaceCamera work out camera, mode and attach mode together and stores all three.
 * followCar reads that stored mode: 0 ties the view to speed, 1 to the distance from the car, and
 * with other modes the field of view is left alone.
 */
#include "game/app/race/RaceCameras.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/PerfTimer.h"
#include "engine/core/TextManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/RennwagenData.h"
#include "engine/physics/PhysXScene.h"
#include "engine/scene/CameraManager.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/Notice.h"
#include "platform/win32/crt.h"

namespace {

// The chase camera widens to its largest field of view at this speed.
constexpr float kFullFovSpeed = 50.0f;
// The trackside camera moves ahead when the car is farther than this.
constexpr float kTracksideDistance = 40.0f;
constexpr float kTracksideAhead = 20.0f;
constexpr float kTracksideRayLength = 5.0f;

}  // namespace

RaceCameras::RaceCameras(std::unique_ptr<RaceCamerasHost> host, const EngineLinks& links)
    : m_host(std::move(host)), m_links(links) {}

RaceCameras::~RaceCameras() = default;

void RaceCameras::clearConfig() { m_cameraAttach.clear(); }

void RaceCameras::loadConfig(const Trov::XMLNode& root) { m_cameraAttach.load(root); }

void RaceCameras::setActiveCamera(Trov::Camera* camera) {
  // The switch works on a copy of the three members, which are written back together below, so the
  // camera and its two modes stay in step.
  RaceCameraState state{m_gameCamera, m_cameraMode, m_cameraAttachMode};
  if (camera != nullptr && m_links.texts != nullptr) {
    m_host->showNotice(m_links.texts->getText(camera->getUserString()), Notice::kCameraLength, true);
  }
  switchRaceCamera(state, camera, m_cameraAttach, *m_links.cameras, m_host->playerCar(), m_host->terrain());
  m_gameCamera = state.gameCamera;
  m_cameraMode = state.cameraMode;
  m_cameraAttachMode = state.attachMode;
}

Trov::Camera* RaceCameras::cycleCamera(Trov::Camera* current, int direction) const {
  return stepRaceCamera(m_cameraAttach, *m_links.cameras, current, direction);
}

Trov::AttachPoint* RaceCameras::cycleAttachPoint(Trov::Camera* camera, int direction, int mode) {
  return stepCameraAttachPoint(m_cameraAttach, camera, direction, mode);
}

void RaceCameras::stepCameraKey(int direction) {
  // cycleCamera gives null when no listed camera exists: the view then
  // stays as it is.
  if (Trov::Camera* next = cycleCamera(m_gameCamera, direction)) setActiveCamera(next);
}

void RaceCameras::stepAttachPointKey(int direction) { cycleAttachPoint(m_gameCamera, direction, m_cameraAttachMode); }

void RaceCameras::followCar(Trov::CarObjekt& car, float speed, Trov::PhysXScene* physicsScene) {
  const Trov::PerfTimer* clock = m_links.clock;
  // The Pause key's slot alone is enough to keep the camera moving, even if the clock is paused.
  // Without a clock the race counts as running.
  const bool running = clock == nullptr || !clock->isPaused() || clock->isPauseSlotSet(GameIds::kPauseKeySlot);
  if (m_gameCamera == nullptr || !running) return;
  double fovMin = 0.0, fovMax = 0.0;
  m_gameCamera->getFovExtrema(fovMin, fovMax);
  if (m_cameraMode == 0) {
    // The absolute value lets reversing widen the view as well. A speed of -25 gives t = 0.5, so
    // limits of 60 and 90 yield 75; from 50 upwards t stays at 1.
    const double t = std::min(std::fabs(speed) / kFullFovSpeed, 1.0f);
    m_gameCamera->setFov(fovMin + (fovMax - fovMin) * t);
  } else if (m_cameraMode == 1) {
    const D3DXVECTOR3 carPosition = car.getPosition();
    D3DXVECTOR3 toCar = carPosition - m_gameCamera->getEyePosition();
    float distance = D3DXVec3Length(&toCar);
    Trov::Street* street = m_links.streets != nullptr ? m_links.streets->getActiveStreet() : nullptr;
    const Trov::RennwagenData* race = car.getRennwagenData();
    if (distance > kTracksideDistance && street != nullptr && race != nullptr) {
      const Trov::Spline& spline = street->getSpline();
      const Trov::SplinePoint point =
          spline.getPointAtParam(spline.getParamAtDistance(race->progress + kTracksideAhead));
      // The random number runs from 0 to 32767, so side lies between 0.5 and -0.5 and the eye is
      // shifted by at most half of streetHalfWidth to either side.
      const float side = 0.5f - static_cast<float>(win32::rand()) / 32767.0f;
      D3DXVECTOR3 eye = point.position + point.binorm * (side * race->streetHalfWidth);
      if (physicsScene != nullptr) {
        NxRaycastHit hit;
        // The ray reaches 5 units straight down from the point on the street. Without a hit the
        // eye keeps the height taken from the spline.
        if (physicsScene->raycastClosest(hit, NxVec3(eye.x, eye.y, eye.z), NxVec3(0.0f, -1.0f, 0.0f),
                                         kTracksideRayLength, nullptr, 0xFFFF, NxVec3(0.0f, 0.0f, 0.0f)) > 0)
          eye = D3DXVECTOR3(hit.worldImpact.x, hit.worldImpact.y, hit.worldImpact.z);
      }
      // Between 5 units, for a random 0, and 1 unit, for 32767, along the street's normal. It is
      // added after the ray so that it counts from the ground found.
      const float height = 5.0f - 4.0f * static_cast<float>(win32::rand()) / 32767.0f;
      eye += point.norm * height;
      m_gameCamera->setEyePosition(eye);
      // The camera has moved, so the distance is measured again; the old one, above 40, would give
      // the smallest field of view for this tick.
      toCar = carPosition - m_gameCamera->getEyePosition();
      distance = D3DXVec3Length(&toCar);
    }
    // The nearer the car, the wider the view: a distance of 10 gives t = 0.75. The clamp holds t
    // at 0 when the car is beyond 40 and the camera could not be moved, for instance without an
    // active street.
    const double t = std::clamp(1.0 - distance / kTracksideDistance, 0.0, 1.0);
    m_gameCamera->setFov(fovMin + (fovMax - fovMin) * t);
  }
}
