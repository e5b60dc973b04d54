// RaceCameras: the cameras a race is seen through, a part of the game
// (Tolvo).
//
// One object exists from the game's construction to its teardown. It owns
// the level's camera-attach configuration (CameraAttachConfig.h: the race
// cameras a player steps through and where each may be bound), the game
// camera the frame is rendered with, that camera's kind and the list its
// attach points step in.
//
// The level loader clears and fills the configuration from the level
// configuration, lets go of the game camera when a level goes and sets it
// when one is set up: a race starts with the configuration's first camera
// (switched to: its name shown, bound to the player's car or the terrain);
// a level without one takes the camera the loader hands it. The camera keys
// step through the cameras (a step to no camera leaves the view as it is)
// and the attach points (wrapping). Each tick of a race the chase camera's
// field of view follows the car's speed, the trackside camera's the
// distance to the car (it moves ahead along the street when the car gets
// far); both stand while the game is paused other than by the Pause key.
//
// What it needs of the game (the race's player car and terrain, the notice
// of a new camera's name) it asks of its RaceCamerasHost, which it owns (the
// game's side is Tolvo::RaceCamerasSteps in TolvoCameras.cpp); the engine
// objects it uses are handed in at construction.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game/app/base/EngineLinks.h"
#include "game/app/race/CameraAttachConfig.h"

namespace Trov {
class AttachPoint;
class BaseObjekt;
class Camera;
class CarObjekt;
class PhysXScene;
class XMLNode;
}  // namespace Trov

// What the race cameras ask of the game that holds them.
class RaceCamerasHost {
 public:
  virtual ~RaceCamerasHost() = default;
  // The running race's car of this player, and the level's terrain (null:
  // none).
  virtual Trov::CarObjekt* playerCar() const = 0;
  virtual Trov::BaseObjekt* terrain() const = 0;
  // The centred notice, for that long (with `lengthFromNowOn` the later
  // notices' length too).
  virtual void showNotice(const std::wstring& text, double seconds, bool lengthFromNowOn) = 0;
};

class RaceCameras {
 public:
  // Uses the links' cameras, texts (the cameras' names shown), game clock
  // (null: never paused) and streets (the trackside camera's street).
  RaceCameras(std::unique_ptr<RaceCamerasHost> host, const EngineLinks& links);
  RaceCameras(std::unique_ptr<RaceCamerasHost> host, const EngineLinks&& links) = delete;
  ~RaceCameras();
  RaceCameras(const RaceCameras&) = delete;
  RaceCameras& operator=(const RaceCameras&) = delete;

  // ---- The level loader ------------------------------------------------------
  // The level configuration's camera-attach files: cleared, then each read.
  void clearConfig();
  void loadConfig(const Trov::XMLNode& root);
  // The level goes or is set up: no game camera.
  void forgetCamera() { m_gameCamera = nullptr; }
  // The camera the frame is rendered with, taken as it is (a level without
  // a race camera of its own; the menu camera).
  void useCamera(Trov::Camera* camera) { m_gameCamera = camera; }

  // ---- Switching and stepping --------------------------------------------------
  // Makes the camera the game camera (switchRaceCamera), its name shown.
  void setActiveCamera(Trov::Camera* camera);
  // The camera to step to from current (stepRaceCamera).
  Trov::Camera* cycleCamera(Trov::Camera* current, int direction) const;
  // Binds the camera to the next or previous attach point of the mode's list
  // (stepCameraAttachPoint).
  Trov::AttachPoint* cycleAttachPoint(Trov::Camera* camera, int direction, int mode);
  // The camera keys: the next (> 0) or previous camera that exists (none:
  // the view stays); the game camera's next or previous attach point.
  void stepCameraKey(int direction);
  void stepAttachPointKey(int direction);

  // ---- The tick ----------------------------------------------------------------
  // The field of view follows the player's car at that speed (the chase
  // camera) or its distance (the trackside camera, moved ahead along the
  // street, down onto the physics scene's ground when there is one).
  void followCar(Trov::CarObjekt& car, float speed, Trov::PhysXScene* physicsScene);

  // The camera the frame is rendered with (null: none).
  Trov::Camera* gameCamera() const { return m_gameCamera; }
  // raceCameraModeOf the game camera as it was switched to.
  int cameraMode() const { return m_cameraMode; }
  // 0 not bound, 1 bound to a terrain point, 2 to a car point.
  int attachMode() const { return m_cameraAttachMode; }
  const CameraAttachConfig& config() const { return m_cameraAttach; }

 private:
  std::unique_ptr<RaceCamerasHost> m_host;
  const EngineLinks& m_links;
  // The race cameras of the level with their attach points.
  CameraAttachConfig m_cameraAttach;
  Trov::Camera* m_gameCamera = nullptr;
  int m_cameraMode = 3;
  // The list the attach-point keys step in.
  int m_cameraAttachMode = 0;
};
