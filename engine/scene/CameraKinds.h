// The camera kinds and the factory that builds one from a "CAMERA" node.
//
//   "LOOKAT"       LookAtCamera       eye, look-at point, up; an attach point
//                                     is the look-at target
//   "FREE"         FreeCamera         a view matrix flown freely
//   "DIRECT"       DirectionalCamera  orthographic, looking along a direction
//   "EGO"          EgoCamera          first person: eye, yaw, pitch ("YAW"
//                                     and "PITCH" in degrees, saved too)
//   "THIRDPERSON"  ThirdPersonCamera  orbits a followed object at a distance,
//                                     pulled in by obstacles
//   "ROTATION"     RotationCamera     orbits a point by two angles
//
// Any other "TYPE" (or none) builds a LookAtCamera. The flyable kinds read
// their keys (the camera's key table) and the right mouse button from the
// input devices each update; no key moves a camera while the in-game console
// is open or while the camera's keys are disabled. Speeds are per second.
// Main thread only.
#pragma once

#include <string>

#include "engine/objects/Camera.h"

namespace Trov {

class DirectInputInterface;

// The camera factory: a new camera (one reference, the caller's) of the kind
// named by the node's "TYPE".
Camera* createCamera(const XMLNode& node);

// Where the flyable kinds read keys and mouse; the process's input devices
// unless a test hands in its own (null: no input).
void setCameraInput(DirectInputInterface* input);

class LookAtCamera : public Camera {
 public:
  explicit LookAtCamera(const std::wstring& name);
  explicit LookAtCamera(const XMLNode& node);
  LookAtCamera(const LookAtCamera& other) = default;
  Camera* clone() const override { return new LookAtCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override;
  void updateView() override;
  void setEyePosition(const D3DXVECTOR3& position) override;
  void setLookAtPosition(const D3DXVECTOR3& position) override;
  D3DXVECTOR3 getLookAtPosition() const override { return m_lookAt; }
  D3DXVECTOR3 getEyePosition() const override { return m_eye; }
  D3DXVECTOR3 getUpVector() const override { return m_up; }
  void setUpVector(const D3DXVECTOR3& up);
  // "OTHER": the distance from the eye to the look-at point.
  float calcFocalDistance() override;
  // Makes this camera a light camera that covers the other camera's view.
  void fitToFrustum(Camera& other);

 protected:
  D3DXVECTOR3 m_lookAt{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_eye{0.0f, 0.0f, -1.0f};
  D3DXVECTOR3 m_up{0.0f, 1.0f, 0.0f};
};

class FreeCamera : public Camera {
 public:
  explicit FreeCamera(const std::wstring& name);
  explicit FreeCamera(const XMLNode& node);
  FreeCamera(const FreeCamera& other) = default;
  Camera* clone() const override { return new FreeCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override;
  void setEyePosition(const D3DXVECTOR3& position) override;
  void attachToAttachPoint(AttachPoint* point) override;
};

class DirectionalCamera : public Camera {
 public:
  explicit DirectionalCamera(const std::wstring& name);
  explicit DirectionalCamera(const XMLNode& node);
  DirectionalCamera(const DirectionalCamera& other) = default;
  Camera* clone() const override { return new DirectionalCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override { (void)dt; }
  void updateProjection() override;
  void updateView() override;
  void setEyePosition(const D3DXVECTOR3& position) override;
  // Stores the look direction (not normalised).
  void setLookAtPosition(const D3DXVECTOR3& direction) override;
  void setDist(const double& distance);
  void setZoom(const double& zoom) { m_zoom = zoom; }
  void setUpVector(const D3DXVECTOR3& up);
  const D3DXVECTOR3& getLookDirection() const { return m_lookDir; }
  double getDist() const { return m_dist; }
  double getZoom() const { return m_zoom; }

 private:
  D3DXVECTOR3 m_lookDir{0.0f, 0.0f, 1.0f};
  D3DXVECTOR3 m_eye{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_up{0.0f, 1.0f, 0.0f};
  double m_dist = 50.0;
  double m_zoom = 0.1;
  bool m_doubledDepth = true;
};

class EgoCamera : public Camera {
 public:
  explicit EgoCamera(const std::wstring& name);
  explicit EgoCamera(const XMLNode& node);
  EgoCamera(const EgoCamera& other) = default;
  Camera* clone() const override { return new EgoCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override;
  void updateView() override;
  void setEyePosition(const D3DXVECTOR3& position) override;
  void attachToAttachPoint(AttachPoint* point) override;
  float getYaw() const { return m_yaw; }
  float getPitch() const { return m_pitch; }

 private:
  float m_yaw = 0.0f;
  float m_pitch = 0.0f;
  D3DXVECTOR3 m_eye{0.0f, 0.0f, 0.0f};
  D3DXMATRIX m_orientation;
};

class ThirdPersonCamera : public Camera {
 public:
  explicit ThirdPersonCamera(const std::wstring& name);
  explicit ThirdPersonCamera(const XMLNode& node);
  ThirdPersonCamera(const ThirdPersonCamera& other) = default;
  Camera* clone() const override { return new ThirdPersonCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override;
  void updateView() override;
  void setEyePosition(const D3DXVECTOR3& position) override { (void)position; }
  void attachToAttachPoint(AttachPoint* point) override;
  // An obstacle along the ray from the followed point: pulls the target
  // distance in when it lies between the minimum and the collision distance;
  // every hit is wanted.
  bool onHit(float distance);
  bool onHit(const NxRaycastHit& hit) override { return onHit(hit.distance); }

  double getCurrentDistance() const { return m_current[2]; }
  double getTargetDistance() const { return m_target[2]; }
  void setTargetDistance(double distance) { m_target[2] = distance; }
  double getDistSpeedOut() const { return m_distSpeedOut; }
  double getDistSpeedIn() const { return m_distSpeedIn; }

 private:
  void initMatrices();

  D3DXMATRIX m_followRotation;     // A
  D3DXMATRIX m_followTranslation;  // B
  D3DXQUATERNION m_followQuat{0.0f, 0.0f, 0.0f, 1.0f};
  // Rotation about Y, rotation about X, distance.
  double m_configured[3] = {0.0, 0.0, 10.0};
  double m_target[3] = {0.0, 0.0, 10.0};
  double m_current[3] = {0.0, 0.0, 10.0};
  double m_minDistance = 5.0;
  double m_collisionDistance = 10.0;
  D3DXVECTOR3 m_currentLookAt{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_targetLookAt{0.0f, 0.0f, 0.0f};
  double m_distSpeedOut = 1.0;
  double m_distSpeedIn = 0.0;
  double m_rotSpeed = 2.0;
  double m_lookAtSpeed = 2.0;
  bool m_onlyYRotation = false;
};

class RotationCamera : public Camera {
 public:
  explicit RotationCamera(const std::wstring& name);
  explicit RotationCamera(const XMLNode& node);
  RotationCamera(const RotationCamera& other) = default;
  Camera* clone() const override { return new RotationCamera(*this); }
  void save(XMLNode& node) override;

  void update(const double& dt) override { (void)dt; }
  void updateView() override;
  void setEyePosition(const D3DXVECTOR3& position) override { (void)position; }
  D3DXVECTOR3 getLookAtPosition() const override { return m_lookAt; }
  void setAngles(float angleX, float angleY, float distance);
  // The orbit distance is the focal distance; nothing is measured.
  bool isFocalDistanceCalculated() const override { return true; }
  bool isFocalLengthCalculated() const override { return m_calcFocalLength; }
  float calcFocalDistance() override { return m_dist; }
  float getFocalLength() const override { return focalLengthFor(m_dist); }

 private:
  D3DXVECTOR3 m_lookAt{0.0f, 0.0f, 0.0f};
  float m_angleX = 0.0f;
  float m_angleY = 0.0f;
  float m_dist = 10.0f;
};

}  // namespace Trov
