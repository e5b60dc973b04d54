// Camera: the abstract viewpoint of the engine.
//
// Owns a projection and a view and derives every matrix that renderers,
// shaders and culling need from them (inverses, view x projection), the six
// frustum planes (left, right, top, bottom, near, far; normalised, a point is
// inside when a*x + b*y + c*z + d >= 0) and the box and sphere tests. It can
// follow an AttachPoint of a scene object, and reads its key bindings,
// speeds, clip distances, field of view and depth-of-field values from a
// configuration node and writes them back.
//
// Angles are kept in degrees and turned into radians only where a matrix is
// built. Matrices are cached: setters mark the projection or the view dirty
// and updateMatrices consumes the flags, recomputes and emits
// projectionChanged / viewChanged / changed. A camera that follows an attach
// point recomputes on every updateMatrices, moved or not.
//
// The concrete kinds (look-at, free, directional, ego, third-person,
// rotation) and the factory live with the scene; scene objects see cameras
// through this class. Cameras are reference counted (NamedObject); clone()
// makes a copy of the same kind. Main thread only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "engine/core/BoundingBox.h"
#include "engine/core/NamedObject.h"
#include "engine/objects/NodeVectors.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/physx/NxPhysics.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class AttachPoint;
class BaseObjekt;
class CameraPhysXObjekt;
class D3DInterface;
class PhysXScene;
template <class T>
class MySingleObjektManager;
class XMLNode;

// A vertical field of view that scales with the aspect ratio unless fixed:
// effective = degrees when fixed, else aspect * degrees / referenceAspect.
struct FovSetting {
  double degrees = 90.0;
  double referenceAspect = 1.0;
  bool fixed = true;
  double effective(double aspect) const;
};

// How the focal distance is measured ("CALC_TYPE").
enum FocalDistanceCalcType : std::int32_t { FDCT_NULL = 0, PHYSX = 1, ZBUFFER = 2, OTHER = 3 };

class Camera : public NamedObject, public NxUserRaycastReport {
 public:
  // The key table: index into the key codes and speeds.
  enum Key {
    KEY_FORWARD = 0,
    KEY_BACKWARD,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_ROT_X_P,
    KEY_ROT_X_M,
    KEY_ROT_Y_M,
    KEY_ROT_Y_P,
    KEY_ROT_Z_M,
    KEY_ROT_Z_P,
    KEY_COUNT
  };
  // The configuration names of the keys, by index.
  static const wchar_t* keyName(int index);

  // Degrees to radians as the camera has always converted them.
  static constexpr double kDegToRad = 0.01745329238474369;

  explicit Camera(const std::wstring& name);
  explicit Camera(const XMLNode& node);
  // Copies every field and the signals with their connections; makes no
  // subscriptions of its own (no device reset, no deleted signals).
  Camera(const Camera& other);
  Camera& operator=(const Camera&) = delete;
  ~Camera() override;

  void save(XMLNode& node) override;
  virtual Camera* clone() const = 0;

  // The per-frame step (dt in seconds). The base follows its attach point.
  virtual void update(const double& dt);
  virtual void updateProjection();
  virtual void updateView();
  // SetTransform of projection, view and world (identity) on the device.
  virtual void setDeviceTransforms();
  virtual D3DXVECTOR3 calcEyePosition() const;
  // The view without its translation.
  virtual D3DXMATRIX getViewRotationMatrix() const;
  virtual void setEyePosition(const D3DXVECTOR3& position) = 0;
  // Stores a look-at point where the kind has one; the base ignores it.
  virtual void setLookAtPosition(const D3DXVECTOR3& position);
  virtual D3DXVECTOR3 getLookAtPosition() const;
  virtual D3DXVECTOR3 getEyePosition() const;
  virtual D3DXVECTOR3 getUpVector() const;
  virtual void attachToObjekt(BaseObjekt* object);
  virtual AttachPoint* nextAttachPoint();
  virtual AttachPoint* previousAttachPoint();
  virtual void attachToAttachPoint(AttachPoint* point);
  // A ray hit reported to the camera: stop at the first one.
  bool onHit(const NxRaycastHit& hit) override;
  // The physics scene the camera's rays go through; the masks of its groups
  // "CAMERA_MOVEMENT_CG" and "CAMERA_EFFECTS_CG" are taken (null keeps them).
  void setPhysXScene(PhysXScene* scene);
  PhysXScene* getPhysXScene() const { return m_physXScene; }
  // The body that carries the camera (null: none) and its first actor.
  virtual void setPhysXObjekt(CameraPhysXObjekt* object);
  CameraPhysXObjekt* getPhysXObjekt() const { return m_physXObject; }
  // Switching on with a body moves the body to the eye first.
  virtual void setPhysXEnabled(const bool& enabled);
  bool isPhysXEnabled() const { return m_physXEnabled; }
  // Where "PHYSX_OBJEKT" names are looked up (the engine's object manager).
  static void setObjektRegistry(const MySingleObjektManager<BaseObjekt*>* registry);
  // Whether the depth-of-field values come from this camera: the flag is
  // set, a measurement type is chosen, and a "PHYSX" measurement has a
  // physics scene.
  virtual bool isFocalDistanceCalculated() const;
  virtual bool isFocalLengthCalculated() const;
  // Measures a new focal target (rings of samples around the view axis)
  // and returns the smoothed focal distance. No successful sample sets the
  // target to the far clip distance.
  virtual float calcFocalDistance();
  // far * (minimum + focal distance / (far - near) * (maximum - minimum)).
  virtual float getFocalLength() const;

  // Reads the scene depth under a screen point for "ZBUFFER" measurements;
  // the render manager installs its z-buffer pass. Without one no sample
  // succeeds.
  class DepthReader {
   public:
    virtual ~DepthReader() = default;
    // world: the point under screen (0..1 from the top left); renderMode 0
    // renders the depth afresh for the camera, -1 reads what is there.
    virtual bool readDepthAt(D3DXVECTOR3& world, Camera& camera, const D3DXVECTOR2& screen, const int& renderMode) = 0;
  };
  static void setDepthReader(DepthReader* reader);
  virtual void updateMatrices();

  // ---- matrices (valid until the next update) ----
  const D3DXMATRIX& getProjectionMatrix() const { return m_projection; }
  const D3DXMATRIX& getInverseProjectionMatrix() const { return m_inverseProjection; }
  const D3DXMATRIX& getViewMatrix() const { return m_view; }
  const D3DXMATRIX& getLocalViewMatrix() const { return m_localView; }
  const D3DXMATRIX& getInverseViewMatrix() const { return m_inverseView; }
  const D3DXMATRIX& getViewProjectionMatrix() const { return m_viewProjection; }
  const D3DXMATRIX& getInverseViewProjectionMatrix() const { return m_inverseViewProjection; }
  // Plane i (0 .. 5: left, right, top, bottom, near, far); out of range: 0.
  D3DXPLANE getFrustumPlane(const int& index) const;

  // ---- clip distances and field of view ----
  void getNearFar(double& nearClip, double& farClip) const;
  void setNearFar(const double& nearClip, const double& farClip);
  void setAspectRatio(float aspect);
  float getAspectRatio() const { return m_aspect; }
  bool isAspectFromScreen() const { return m_aspectFromScreen; }
  // Keeps the look at the current aspect ratio and scales with later ones.
  void setFov(const double& degrees);
  void setFovWithAspect(const double& degrees, const double& referenceAspect);
  double getFov() const;
  void getFovExtrema(double& minimum, double& maximum) const;
  const FovSetting& getFovSetting() const { return m_fov; }

  // ---- visibility ----
  // 0 wholly outside, 1 intersecting, 2 wholly inside.
  int isAABBInFrustum(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) const;
  int isBoxInFrustum(const BoundingBox& box) const;
  // The same test on the planes whose bit is set in planes (bit i: plane i
  // of getFrustumPlane, tested in that order); with every bit set the
  // result is isAABBInFrustum's. crossed, when given, receives the planes
  // of those tested that the box straddles (complete unless the result is
  // 0). A box lying inside another box is in front of every plane the outer
  // box lies wholly in front of, so its test may leave those planes out.
  // Opens no profiling scope: it serves walks that test many boxes inside
  // a scope of their own.
  static constexpr unsigned kAllFrustumPlanes = 0x3Fu;
  int isAABBInFrustumPlanes(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum, unsigned planes,
                            unsigned* crossed) const {
    int result = 2;
    unsigned straddled = 0;
    for (planes &= kAllFrustumPlanes; planes != 0; planes &= planes - 1) {
      const int index = std::countr_zero(planes);
      const D3DXPLANE& p = m_planes[index];
      const D3DXVECTOR3 farCorner(p.a >= 0.0f ? maximum.x : minimum.x, p.b >= 0.0f ? maximum.y : minimum.y,
                                  p.c >= 0.0f ? maximum.z : minimum.z);
      if (p.a * farCorner.x + p.b * farCorner.y + p.c * farCorner.z + p.d < 0.0f) {
        result = 0;
        break;
      }
      const D3DXVECTOR3 nearCorner(p.a >= 0.0f ? minimum.x : maximum.x, p.b >= 0.0f ? minimum.y : maximum.y,
                                   p.c >= 0.0f ? minimum.z : maximum.z);
      if (p.a * nearCorner.x + p.b * nearCorner.y + p.c * nearCorner.z + p.d < 0.0f) {
        result = 1;
        straddled |= 1u << index;
      }
    }
    if (crossed != nullptr) *crossed = straddled;
    return result;
  }
  // A sphere that only touches a plane from outside is outside.
  bool isSphereInFrustum(const D3DXVECTOR3& centre, const double& radius) const;
  // The near distance plus the deepest corner of the box in view space.
  float getFarDistanceForBox(const BoundingBox& box) const;
  // Mirrors the local view at the plane.
  void reflectView(const D3DXPLANE& plane);

  // ---- attachment ----
  AttachPoint* getAttachPoint() const { return m_attachPoint; }
  BaseObjekt* getAttachedObjekt() const { return m_attachedObject; }
  bool followsAttachPoint() const { return m_followAttachPoint; }

  // ---- keys and other configuration ----
  unsigned char getKeyCode(int index) const { return m_keys[static_cast<std::size_t>(index)]; }
  float getKeySpeed(int index) const { return m_speeds[static_cast<std::size_t>(index)]; }
  bool areKeysDisabled() const { return m_keysDisabled; }
  void setKeysDisabled(bool disabled) { m_keysDisabled = disabled; }
  std::wstring getUserString() const { return m_userString; }
  std::int32_t getUserId() const { return m_userId; }
  std::int32_t getFocalCalcType() const { return m_focalCalcType; }
  float getFocalDistance() const { return m_focalDistance; }
  float getFocalTarget() const { return m_focalTarget; }
  std::uint32_t getFocalHits() const { return m_focalHits; }
  void setFocalParams(std::int32_t calcType, bool calcDistance, bool calcLength) {
    m_focalCalcType = calcType;
    m_calcFocalDistance = calcDistance;
    m_calcFocalLength = calcLength;
  }

  // Emitted by updateMatrices with the camera.
  sigslot::signal1<Camera*> projectionChangedSignal;
  sigslot::signal1<Camera*> viewChangedSignal;
  sigslot::signal1<Camera*> changedSignal;

 protected:
  // Rebuilds the projection after a device reset (display size).
  void onDeviceReset();
  void onDeviceLost() {}
  void onObjectDeleted(NamedObject* object);
  // Focal smoothing toward the last measured target.
  void smoothFocalDistance(const double& dt);
  // getFocalLength for a given focal distance.
  float focalLengthFor(float distance) const;
  // Whether a physics scene is set (the "PHYSX" measurement needs one).
  bool hasPhysXScene() const { return m_physXScene != nullptr; }
  // Moves the eye with the body while physics is enabled, else directly.
  void moveEye(const D3DXVECTOR3& target, const double& dt);

  bool m_projectionDirty = false;
  bool m_viewDirty = false;
  D3DInterface* m_device = nullptr;
  double m_near = 0.1;
  double m_far = 100.0;
  FovSetting m_fov;
  FovSetting m_fovMin;
  FovSetting m_fovMax;
  D3DXMATRIX m_projection;
  D3DXMATRIX m_inverseProjection;
  D3DXMATRIX m_view;
  D3DXMATRIX m_localView;
  D3DXMATRIX m_inverseView;
  D3DXMATRIX m_viewProjection;
  D3DXMATRIX m_inverseViewProjection;
  D3DXMATRIX m_world;
  D3DXPLANE m_planes[6];
  AttachPoint* m_attachPoint = nullptr;
  float m_aspect = 1.0f;
  bool m_aspectFromScreen = true;
  bool m_followAttachPoint = true;
  std::array<unsigned char, KEY_COUNT> m_keys{};
  std::array<float, KEY_COUNT> m_speeds{};
  bool m_keysDisabled = false;
  PhysXScene* m_physXScene = nullptr;
  NxGroupsMask m_movementGroups;
  NxGroupsMask m_effectsGroups;
  NxActor* m_physXActor = nullptr;
  CameraPhysXObjekt* m_physXObject = nullptr;
  bool m_physXEnabled = false;
  BaseObjekt* m_attachedObject = nullptr;
  std::uint32_t m_attachPointIndex = 0xFFFFFFFFu;
  float m_focalDistance = 0.0f;
  float m_focalTarget = 0.0f;
  std::uint32_t m_focalSamples = 4;
  std::uint32_t m_focalRings = 1;
  float m_focalAngle = 10.0f;
  float m_focalChangeSpeed = 4.0f;
  std::uint32_t m_focalHits = 0;
  float m_focalLengthMin = 0.0f;
  float m_focalLengthMax = 1.0f;
  bool m_calcFocalLength = false;
  bool m_calcFocalDistance = false;
  std::int32_t m_focalCalcType = FDCT_NULL;
  std::int32_t m_userId = 0;
  std::wstring m_userString;

 private:
  void setDefaults();
  void load(const XMLNode& node);
  void startUp();
  void extractPlanes();
};

// The eight corners of the view volume between distances d1 and d2 (near
// quad 0..3, far quad 4..7), scaled about their mean by scale.
void getFrustumCorners(D3DXVECTOR3 out[8], const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up,
                       float d1, float d2, float fovDegrees, float aspect, float scale);

// Fits a perspective light camera at eye looking at lookAt tightly around
// the corners: view, cropped projection and the far distance it chose.
void fitLightFrustum(D3DXMATRIX& view, D3DXMATRIX& projection, float& farOut, D3DXVECTOR3 eye, D3DXVECTOR3 lookAt,
                     float fovDegrees, float nearClip, float farClip, const D3DXVECTOR3 corners[8]);

}  // namespace Trov
