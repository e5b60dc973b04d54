/*
 * Turns the state of six kinds of camera into view matrices and moves them by keys, mouse, a
 * followed attach point or a physics body. A constructor loads the state from an XML node and
 * save() writes it back under the same names. In between, update(dt) and the setters change the
 * state, and updateView() rebuilds m_localView from it, marks the view dirty and calls
 * updateMatrices(). The free camera differs: its pose lives in m_localView itself, and each step
 * is multiplied onto it. All kinds read input through the helpers below, which share one global
 * input source.
 */
#include "engine/scene/CameraKinds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MatrixIdentity.h"
#include "engine/core/XMLNode.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/objects/AttachPoint.h"
#include "engine/objects/CameraPhysXObjekt.h"
#include "engine/physics/PhysXScene.h"

namespace Trov {

namespace {

constexpr unsigned char kLeftShift = 0x2A;
constexpr unsigned char kLeftControl = 0x1D;
constexpr float kMouseDegreesPerUnit = 45.0f;
constexpr double kRadToDeg = 57.2957763671875;

// Tells "never set" from "set to null": only while this is false does input() fall back to the
// DirectInput singleton.
bool g_inputSet = false;
DirectInputInterface* g_input = nullptr;

DirectInputInterface* input() { return g_inputSet ? g_input : DirectInputInterface::getInstance(); }

bool keyDown(unsigned char code) {
  DirectInputInterface* in = input();
  return in != nullptr && in->getKeyState().isKeyDown(code);
}

bool rightButtonDown() {
  DirectInputInterface* in = input();
  return in != nullptr && in->getMouseState().isButtonDown(1);
}

void mouseMove(float& x, float& y) {
  DirectInputInterface* in = input();
  x = in != nullptr ? in->getMouseState().deltaX : 0.0f;
  y = in != nullptr ? in->getMouseState().deltaY : 0.0f;
}

float rad(double degrees) { return static_cast<float>(degrees * Camera::kDegToRad); }

// Keeps a NaN or infinite angle from a saved file out of the view matrix, where it would spread
// through the matrix products.
float finiteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

D3DXMATRIX translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

D3DXMATRIX rotX(float radians) {
  D3DXMATRIX m;
  D3DXMatrixRotationX(&m, radians);
  return m;
}

D3DXMATRIX rotY(float radians) {
  D3DXMATRIX m;
  D3DXMatrixRotationY(&m, radians);
  return m;
}

D3DXMATRIX rotZ(float radians) {
  D3DXMATRIX m;
  D3DXMatrixRotationZ(&m, radians);
  return m;
}

// A matrix without an inverse gives the identity, so callers can go on without a check of their
// own.
D3DXMATRIX inverseOf(const D3DXMATRIX& m) {
  D3DXMATRIX out;
  return D3DXMatrixInverse(&out, nullptr, &m) != nullptr ? out : identity();
}

// v moved toward target with speed s over dt; a speed of 0 or less jumps.
double approach(double v, double target, double speed, double dt) {
  if (speed <= 0.0) return target;
  // The share of the way is capped at 1, so a long frame lands on the target instead of
  // overshooting it. From 10 toward 20 at speed 5 and dt 0.1 the share is 0.5 and the result 15;
  // at dt 0.4 it would be 2, is cut to 1, and gives 20.
  return v + (target - v) * std::min(speed * dt, 1.0);
}

// The rotation part of a matrix, through its decomposition.
D3DXQUATERNION rotationOf(const D3DXMATRIX& m) {
  D3DXVECTOR3 scale, translationPart;
  D3DXQUATERNION q(0.0f, 0.0f, 0.0f, 1.0f);
  D3DXMatrixDecompose(&scale, &q, &translationPart, &m);
  return q;
}

double attributeDouble(const XMLNode& node, const wchar_t* name, double fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a != nullptr ? a->getDouble() : fallback;
}

}  // namespace

// Holds for every camera in the program from here on. Passing null is allowed and makes all keys,
// buttons and mouse moves read as idle; nothing here switches back to the singleton.
void setCameraInput(DirectInputInterface* in) {
  g_inputSet = true;
  g_input = in;
}

// A missing or unknown TYPE gives a LookAtCamera. "LOOKAT", the word LookAtCamera::save() writes,
// has no branch of its own and relies on that last line. The caller receives a plain pointer to a
// new object.
Camera* createCamera(const XMLNode& node) {
  const XMLAttribute* type = node.getAttribute(L"TYPE");
  const std::wstring kind = type != nullptr ? type->getValue() : std::wstring();
  if (kind == L"FREE") return new FreeCamera(node);
  if (kind == L"DIRECT") return new DirectionalCamera(node);
  if (kind == L"EGO") return new EgoCamera(node);
  if (kind == L"THIRDPERSON") return new ThirdPersonCamera(node);
  if (kind == L"ROTATION") return new RotationCamera(node);
  return new LookAtCamera(node);
}

// ============================================================ LookAtCamera

LookAtCamera::LookAtCamera(const std::wstring& name) : Camera(name) {
  m_followAttachPoint = false;
  LookAtCamera::updateView();
}

LookAtCamera::LookAtCamera(const XMLNode& node) : Camera(node) {
  m_followAttachPoint = false;
  m_eye = readVectorChild(node, L"POSITION_EYE", m_eye);
  m_lookAt = readVectorChild(node, L"POSITION_LOOKAT", m_lookAt);
  m_up = readVectorChild(node, L"UP", m_up);
  LookAtCamera::updateView();
}

void LookAtCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"LOOKAT"));
  writeVectorChild(node, L"POSITION_EYE", m_eye);
  writeVectorChild(node, L"POSITION_LOOKAT", m_lookAt);
  writeVectorChild(node, L"UP", m_up);
}

// The eye, the look-at point and the up vector are the real state, and m_localView is derived from
// them on each call. The eye and the look-at point must differ and the up vector must not be
// parallel to the line between them, or the view axes are undefined.
void LookAtCamera::updateView() {
  D3DXMatrixLookAtLH(&m_localView, &m_eye, &m_lookAt, &m_up);
  m_viewDirty = true;
  updateMatrices();
}

void LookAtCamera::setEyePosition(const D3DXVECTOR3& position) {
  m_eye = position;
  updateView();
}

void LookAtCamera::setLookAtPosition(const D3DXVECTOR3& position) {
  m_lookAt = position;
  updateView();
}

void LookAtCamera::setUpVector(const D3DXVECTOR3& up) {
  m_up = up;
  updateView();
}

float LookAtCamera::calcFocalDistance() {
  if (m_focalCalcType != OTHER) return Camera::calcFocalDistance();
  const D3DXVECTOR3 d = m_lookAt - m_eye;
  // The measured length goes into m_focalTarget only, while the value returned is the current
  // m_focalDistance. With the eye at the origin and the look-at point at (0, 3, 4) the target
  // becomes 5.
  m_focalTarget = D3DXVec3Length(&d);
  return m_focalDistance;
}

void LookAtCamera::fitToFrustum(Camera& other) {
  double otherNear = 0.0, otherFar = 0.0;
  other.getNearFar(otherNear, otherFar);
  D3DXVECTOR3 corners[8];
  getFrustumCorners(corners, other.getEyePosition(), other.getLookAtPosition(), other.getUpVector(),
                    static_cast<float>(otherNear), static_cast<float>(otherFar), static_cast<float>(other.getFov()),
                    other.getAspectRatio(), 1.1f);
  float discarded = 0.0f;
  fitLightFrustum(m_localView, m_projection, discarded, m_eye, m_lookAt, static_cast<float>(getFov()),
                  static_cast<float>(m_near), static_cast<float>(m_far), corners);
  // The fit was handed m_localView and m_projection directly, so both flags are set by hand.
  // Calling updateView() here instead would rebuild m_localView from the eye, look-at and up
  // vectors and lose the fitted view.
  m_projectionDirty = true;
  m_viewDirty = true;
  updateMatrices();
}

// The sources apply in a fixed order: the attach point sets the look-at point, the physics body
// sets the eye, and the keys then add their move to both results. Disabled keys stop only the last
// part.
void LookAtCamera::update(const double& dt) {
  if (m_attachPoint != nullptr) updateMatrices();
  smoothFocalDistance(dt);
  if (m_attachPoint != nullptr) {
    // The point must be brought up to date before its world position is read, or the camera would
    // aim at an older place.
    m_attachPoint->update();
    m_lookAt = m_attachPoint->getWorldPosition();
    updateView();
  }
  // The body leads the eye.
  if (m_physXObject != nullptr && m_physXEnabled) setEyePosition(m_physXObject->getPosition());
  if (m_keysDisabled) return;

  D3DXVECTOR3 move(0.0f, 0.0f, 0.0f);
  // Kept apart from move because up and down work along the world's y axis, not the camera's. With
  // both keys held the two speeds are subtracted.
  float vertical = 0.0f;
  auto held = [this](int key) { return keyDown(m_keys[static_cast<std::size_t>(key)]); };
  auto speed = [this](int key) { return m_speeds[static_cast<std::size_t>(key)]; };
  if (held(KEY_FORWARD)) move.z += speed(KEY_FORWARD), m_viewDirty = true;
  if (held(KEY_BACKWARD)) move.z -= speed(KEY_BACKWARD), m_viewDirty = true;
  if (held(KEY_LEFT)) move.x -= speed(KEY_LEFT), m_viewDirty = true;
  if (held(KEY_RIGHT)) move.x += speed(KEY_RIGHT), m_viewDirty = true;
  if (held(KEY_UP)) vertical = speed(KEY_UP), m_viewDirty = true;
  if (held(KEY_DOWN)) vertical -= speed(KEY_DOWN), m_viewDirty = true;
  if (!m_viewDirty) return;

  // Turns the move from camera axes into world axes. The y part this yields is then overwritten by
  // the vertical keys, so walking stays level: looking 60 degrees down with a forward speed of 10,
  // the eye advances 5 units per second and does not sink.
  const D3DXMATRIX toWorld = inverseOf(getViewRotationMatrix());
  D3DXVec3TransformCoord(&move, &move, &toWorld);
  move.x *= static_cast<float>(dt);
  move.y = vertical * static_cast<float>(dt);
  move.z *= static_cast<float>(dt);

  // With neither key the eye alone moves. Shift alone moves only the look-at point, and control
  // alone moves both by the same amount, which keeps the viewing direction.
  const bool shift = keyDown(kLeftShift);
  const bool control = keyDown(kLeftControl);
  if (shift) {
    m_lookAt += move;
    updateView();
  }
  if (control) {
    m_lookAt += move;
    updateView();
  }
  if (shift && !control) return;
  moveEye(m_eye + move, dt);
}

// ============================================================ FreeCamera

FreeCamera::FreeCamera(const std::wstring& name) : Camera(name) {}

FreeCamera::FreeCamera(const XMLNode& node) : Camera(node) {
  // Without this child the view stays as the base constructor left it.
  if (node.getChild(L"POSITION_EYE") != nullptr) {
    FreeCamera::setEyePosition(readVectorChild(node, L"POSITION_EYE", D3DXVECTOR3(0.0f, 0.0f, 0.0f)));
  }
}

void FreeCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"FREE"));
  writeVectorChild(node, L"POSITION_EYE", getEyePosition());
}

void FreeCamera::setEyePosition(const D3DXVECTOR3& position) {
  // The inverse of the view is the camera's own placement, whose fourth row is its position.
  // Swapping that row and inverting back moves the eye and keeps the rotation. From an identity
  // view, position (1, 2, 3) gives a view translation of (-1, -2, -3).
  D3DXMATRIX inverse = inverseOf(m_localView);
  inverse._41 = position.x;
  inverse._42 = position.y;
  inverse._43 = position.z;
  m_localView = inverseOf(inverse);
  updateView();
}

// Attaching puts the local eye at the origin and keeps the local rotation. Detaching takes what
// calcEyePosition() reports after the base call as the new local eye.
void FreeCamera::attachToAttachPoint(AttachPoint* point) {
  Camera::attachToAttachPoint(point);
  if (point != nullptr) {
    setEyePosition(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  } else {
    setEyePosition(calcEyePosition());
  }
}

// Collects the frame's steps in m and multiplies it after m_localView, so each step acts along the
// camera's current axes.
void FreeCamera::update(const double& dt) {
  D3DXMATRIX m = identity();
  if (!m_keysDisabled) {
    const float t = static_cast<float>(dt);
    auto apply = [&](const D3DXMATRIX& step) {
      D3DXMATRIX product;
      D3DXMatrixMultiply(&product, &m, &step);
      m = product;
      m_viewDirty = true;
    };
    auto held = [this](int key) { return keyDown(m_keys[static_cast<std::size_t>(key)]); };
    auto s = [this, t](int key) { return m_speeds[static_cast<std::size_t>(key)] * t; };
    // While attached the keys neither move nor roll the camera; only turning with the mouse
    // remains.
    if (m_attachPoint == nullptr) {
      // The signs are reversed because the step moves the world past the camera. Forward at speed
      // 10 for 0.1 seconds shifts everything by -1 in z, so a point 5 units ahead is then 4 units
      // ahead.
      if (held(KEY_FORWARD)) apply(translation(0.0f, 0.0f, -s(KEY_FORWARD)));
      if (held(KEY_BACKWARD)) apply(translation(0.0f, 0.0f, s(KEY_BACKWARD)));
      if (held(KEY_LEFT)) apply(translation(s(KEY_LEFT), 0.0f, 0.0f));
      if (held(KEY_RIGHT)) apply(translation(-s(KEY_RIGHT), 0.0f, 0.0f));
      if (held(KEY_UP)) apply(translation(0.0f, -s(KEY_UP), 0.0f));
      if (held(KEY_DOWN)) apply(translation(0.0f, s(KEY_DOWN), 0.0f));
      // These two keys turn about the view's z axis, which is a roll, whatever their names
      // suggest.
      if (held(KEY_ROT_Y_M)) apply(rotZ(rad(-s(KEY_ROT_Y_M))));
      if (held(KEY_ROT_Y_P)) apply(rotZ(rad(s(KEY_ROT_Y_P))));
    }
    if (rightButtonDown()) {
      float mx = 0.0f, my = 0.0f;
      mouseMove(mx, my);
      // The angle grows with the mouse distance and the frame time: a move of 4 at dt 0.02 turns
      // by 4 * 0.02 * 45 = 3.6 degrees.
      if (mx != 0.0f) apply(rotY(rad(-mx * t * kMouseDegreesPerUnit)));
      if (my != 0.0f) apply(rotX(rad(-my * t * kMouseDegreesPerUnit)));
    }
  }
  D3DXMATRIX local;
  D3DXMatrixMultiply(&local, &m_localView, &m);
  m_localView = local;
  updateMatrices();
}

// ============================================================ DirectionalCamera

DirectionalCamera::DirectionalCamera(const std::wstring& name) : Camera(name) {
  m_fov.degrees = 90.0;
  m_fov.referenceAspect = 1.0;
  m_fov.fixed = false;
  DirectionalCamera::updateView();
}

DirectionalCamera::DirectionalCamera(const XMLNode& node) : Camera(node) {
  m_dist = attributeDouble(node, L"DIST", m_dist);
  m_zoom = attributeDouble(node, L"ZOOM", m_zoom);
  m_eye = readVectorChild(node, L"POSITION_EYE", m_eye);
  if (node.getChild(L"LOOKDIR") != nullptr) {
    m_lookDir = readVectorChild(node, L"LOOKDIR", m_lookDir);
    // A zero direction cannot be normalised: keep looking along +z.
    if (D3DXVec3Length(&m_lookDir) > 0.0f) {
      D3DXVec3Normalize(&m_lookDir, &m_lookDir);
    } else {
      m_lookDir = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    }
  }
  m_up = readVectorChild(node, L"UP", m_up);
  DirectionalCamera::updateView();
}

void DirectionalCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"DIRECT"));
  node.addAttribute(new XMLAttribute(L"DIST", m_dist));
  node.addAttribute(new XMLAttribute(L"ZOOM", m_zoom));
  writeVectorChild(node, L"POSITION_EYE", getEyePosition());
  writeVectorChild(node, L"LOOKDIR", m_lookDir);
  writeVectorChild(node, L"UP", m_up);
}

// An orthographic box with a square cross-section whose edge is twice zoom times far: zoom 0.5 and
// far 100 give 100 units. Its depth ends at m_dist, or at twice that while m_doubledDepth is set,
// and not at m_far.
void DirectionalCamera::updateProjection() {
  const float w = static_cast<float>(2.0 * m_zoom * m_far);
  const float zf = static_cast<float>(m_doubledDepth ? 2.0 * m_dist : m_dist);
  D3DXMatrixOrthoLH(&m_projection, w, w, static_cast<float>(m_near), zf);
  m_projectionDirty = true;
  updateMatrices();
}

void DirectionalCamera::updateView() {
  // The camera faces against m_lookDir: with the eye at the origin, direction (0, 0, 1) and
  // distance 10 the target is (0, 0, -10).
  const D3DXVECTOR3 target = m_eye - m_lookDir * static_cast<float>(m_dist);
  D3DXMatrixLookAtLH(&m_localView, &m_eye, &target, &m_up);
  m_viewDirty = true;
  updateMatrices();
}

void DirectionalCamera::setEyePosition(const D3DXVECTOR3& position) {
  m_eye = position;
  updateView();
}

// Despite the name, the argument is a direction. It is stored without normalising; its length only
// shifts the target along the same line, so the view depends on its direction alone. It must not
// be zero.
void DirectionalCamera::setLookAtPosition(const D3DXVECTOR3& direction) {
  m_lookDir = direction;
  updateView();
}

void DirectionalCamera::setDist(const double& distance) {
  m_doubledDepth = false;
  m_dist = distance;
  updateView();
}

void DirectionalCamera::setUpVector(const D3DXVECTOR3& up) {
  m_up = up;
  updateProjection();
}

// ============================================================ EgoCamera

EgoCamera::EgoCamera(const std::wstring& name) : Camera(name), m_orientation(identity()) {
  m_followAttachPoint = false;
  EgoCamera::updateView();
}

EgoCamera::EgoCamera(const XMLNode& node) : Camera(node), m_orientation(identity()) {
  m_followAttachPoint = false;
  // The look direction as saved (files without it look straight ahead).
  if (const XMLAttribute* a = node.getAttribute(L"YAW")) m_yaw = finiteOr(a->getFloat(), 0.0f);
  if (const XMLAttribute* a = node.getAttribute(L"PITCH")) m_pitch = finiteOr(a->getFloat(), 0.0f);
  EgoCamera::updateView();
  if (node.getChild(L"POSITION_EYE") != nullptr) {
    m_eye = readVectorChild(node, L"POSITION_EYE", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EgoCamera::updateView();
  }
}

void EgoCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"EGO"));
  node.addAttribute(new XMLAttribute(L"YAW", m_yaw));
  node.addAttribute(new XMLAttribute(L"PITCH", m_pitch));
  writeVectorChild(node, L"POSITION_EYE", m_eye);
}

// Yaw comes before pitch, so looking up or down never tilts the horizon by itself. m_orientation
// is applied last and is the identity until an attach point supplies a rotation.
void EgoCamera::updateView() {
  const D3DXMATRIX t = translation(-m_eye.x, -m_eye.y, -m_eye.z);
  const D3DXMATRIX ry = rotY(rad(m_yaw));
  const D3DXMATRIX rx = rotX(rad(m_pitch));
  D3DXMATRIX a, b;
  D3DXMatrixMultiply(&a, &t, &ry);
  D3DXMatrixMultiply(&b, &a, &rx);
  D3DXMatrixMultiply(&m_localView, &b, &m_orientation);
  m_viewDirty = true;
  updateMatrices();
}

void EgoCamera::setEyePosition(const D3DXVECTOR3& position) {
  m_eye = position;
  updateView();
}

void EgoCamera::attachToAttachPoint(AttachPoint* point) {
  Camera::attachToAttachPoint(point);
  // update() rewrites m_orientation while a point is attached, so the last value has to be cleared
  // here or it would stay in the view after detaching.
  if (point == nullptr) m_orientation = identity();
}

// The attach point is read after the physics body, so its position wins when both are present.
// Keys and mouse are then added on top.
void EgoCamera::update(const double& dt) {
  if (m_physXObject != nullptr && m_physXEnabled) setEyePosition(m_physXObject->getPosition());
  if (m_attachPoint != nullptr) {
    m_attachPoint->update();
    m_eye = m_attachPoint->getWorldPosition();
    const D3DXQUATERNION q = rotationOf(m_attachPoint->getInverseWorldMatrix());
    D3DXMatrixTransformation(&m_orientation, nullptr, nullptr, nullptr, nullptr, &q, nullptr);
    // Also makes the block below run, so moveEye() is called for a followed point even when no key
    // is held.
    m_viewDirty = true;
  }
  D3DXVECTOR3 move(0.0f, 0.0f, 0.0f);
  if (!m_keysDisabled) {
    float factor = 1.0f, rotationFactor = 1.0f;
    // Shift slows moving and turning to a tenth, while control speeds up moving only. With both
    // held, moving is back at 0.1 * 10 = 1 and turning stays at a tenth.
    if (keyDown(kLeftShift)) factor = rotationFactor = 0.1f;
    if (keyDown(kLeftControl)) factor *= 10.0f;
    auto held = [this](int key) { return keyDown(m_keys[static_cast<std::size_t>(key)]); };
    auto s = [this, factor](int key) { return m_speeds[static_cast<std::size_t>(key)] * factor; };
    if (held(KEY_FORWARD)) move.z += s(KEY_FORWARD), m_viewDirty = true;
    if (held(KEY_BACKWARD)) move.z -= s(KEY_BACKWARD), m_viewDirty = true;
    if (held(KEY_LEFT)) move.x -= s(KEY_LEFT), m_viewDirty = true;
    if (held(KEY_RIGHT)) move.x += s(KEY_RIGHT), m_viewDirty = true;
    if (held(KEY_UP)) move.y += s(KEY_UP), m_viewDirty = true;
    if (held(KEY_DOWN)) move.y -= s(KEY_DOWN), m_viewDirty = true;
    if (rightButtonDown()) {
      float mx = 0.0f, my = 0.0f;
      mouseMove(mx, my);
      const float t = static_cast<float>(dt);
      if (mx != 0.0f) m_yaw -= t * mx * rotationFactor * kMouseDegreesPerUnit, m_viewDirty = true;
      if (my != 0.0f) m_pitch -= t * my * rotationFactor * kMouseDegreesPerUnit, m_viewDirty = true;
    }
  }
  if (m_viewDirty) {
    // The y part of the turned move is kept here, so walking forward follows the pitch up or down.
    // A mouse turn alone passes through with a zero move.
    const D3DXMATRIX toWorld = inverseOf(getViewRotationMatrix());
    D3DXVec3TransformCoord(&move, &move, &toWorld);
    move *= static_cast<float>(dt);
    moveEye(m_eye + move, dt);
  }
  if (m_attachPoint != nullptr) updateMatrices();
  smoothFocalDistance(dt);
}

// ============================================================ ThirdPersonCamera

void ThirdPersonCamera::initMatrices() {
  m_followRotation = identity();
  m_followTranslation = identity();
  m_followAttachPoint = false;
}

ThirdPersonCamera::ThirdPersonCamera(const std::wstring& name) : Camera(name) { initMatrices(); }

ThirdPersonCamera::ThirdPersonCamera(const XMLNode& node) : Camera(node) {
  initMatrices();
  if (const XMLAttribute* a = node.getAttribute(L"DIST")) {
    // Index 0 of these arrays is the rotation about y, 1 the rotation about x and 2 the distance.
    // Configured, target and current values start equal, so the camera does not glide in from
    // defaults. m_collisionDistance keeps the full distance, to which the camera returns when
    // nothing is in the way.
    m_configured[2] = m_target[2] = m_current[2] = m_collisionDistance = a->getDouble();
  }
  if (XMLAttribute* a = node.getAttribute(L"DIST_CHANGE_SPEED")) {
    XMLAttribute copy(*a);
    XMLValueList items = copy.split(L' ');
    // One number serves both directions; with two, as in "4 2", the camera moves out at speed 4
    // and in at speed 2.
    if (items.size() > 0) m_distSpeedOut = m_distSpeedIn = items.at(0)->getDouble();
    if (items.size() > 1) m_distSpeedIn = items.at(1)->getDouble();
  }
  m_lookAtSpeed = attributeDouble(node, L"LOOKAT_CHANGE_SPEED", m_lookAtSpeed);
  m_rotSpeed = attributeDouble(node, L"ROT_CHANGE_SPEED", m_rotSpeed);
  if (const XMLAttribute* a = node.getAttribute(L"ROT_X"))
    m_configured[1] = m_target[1] = m_current[1] = a->getDouble();
  if (const XMLAttribute* a = node.getAttribute(L"ROT_Y"))
    m_configured[0] = m_target[0] = m_current[0] = a->getDouble();
  if (const XMLAttribute* a = node.getAttribute(L"ONLY_Y_ROTATION")) m_onlyYRotation = a->getBool();
}

void ThirdPersonCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"THIRDPERSON"));
  node.addAttribute(new XMLAttribute(
      L"DIST_CHANGE_SPEED", XMLProperty(m_distSpeedOut).getValue() + L" " + XMLProperty(m_distSpeedIn).getValue()));
  // The configured values are saved, not the current ones, so a distance shortened by an obstacle
  // or a glide in progress does not reach the file.
  node.addAttribute(new XMLAttribute(L"DIST", m_configured[2]));
  node.addAttribute(new XMLAttribute(L"LOOKAT_CHANGE_SPEED", m_lookAtSpeed));
  node.addAttribute(new XMLAttribute(L"ROT_CHANGE_SPEED", m_rotSpeed));
  node.addAttribute(new XMLAttribute(L"ROT_X", m_configured[1]));
  node.addAttribute(new XMLAttribute(L"ROT_Y", m_configured[0]));
  node.addAttribute(new XMLAttribute(L"ONLY_Y_ROTATION", static_cast<int>(m_onlyYRotation ? 1 : 0)));
}

void ThirdPersonCamera::updateView() {
  double extraPitch = 0.0;
  if (!m_onlyYRotation) {
    D3DXVECTOR3 u(0.0f, 1.0f, 0.0f);
    D3DXVec3TransformCoord(&u, &u, &m_followRotation);
    D3DXVec3Normalize(&u, &u);
    // The angle in degrees between the followed object's up axis and the world's. Rounding can
    // push u.y just past 1, where acos gives NaN, hence the clamp.
    const double tilt = std::acos(std::clamp(static_cast<double>(u.y), -1.0, 1.0)) * kRadToDeg;
    // Limits the pitch to at most minus the tilt. At pitch -20 a tilt of 30 adds -10, for -30 in
    // all; a tilt of 10 adds nothing and the pitch stays at -20.
    if (tilt > -m_current[1]) extraPitch = -tilt - m_current[1];
  }
  const D3DXMATRIX t1 = translation(-m_currentLookAt.x, -m_currentLookAt.y, -m_currentLookAt.z);
  const D3DXMATRIX ry = rotY(rad(m_current[0]));
  const D3DXMATRIX rx = rotX(rad(m_current[1] + extraPitch));
  const D3DXMATRIX t2 = translation(0.0f, 0.0f, static_cast<float>(m_current[2]));
  D3DXMATRIX m = m_followTranslation;
  // The order matters: the followed point goes to the origin, its rotation and the look-at offset
  // apply, then yaw and pitch turn around that centre, and only then is everything pushed away
  // along z. With distance 5 and no offset the followed point ends 5 units in front of the eye.
  const D3DXMATRIX* factors[] = {&m_followRotation, &t1, &ry, &rx, &t2};
  for (const D3DXMATRIX* next : factors) {
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &m, next);
    m = product;
  }
  m_localView = m;
  m_viewDirty = true;
  updateMatrices();
}

// First eases look-at point, angles and distance toward their targets, then, if attached, looks
// for obstacles and follows the point. A distance target found by the ray is therefore eased in
// from the next call on.
void ThirdPersonCamera::update(const double& dt) {
  bool changed = false;
  if (m_currentLookAt != m_targetLookAt) {
    const float k = static_cast<float>(std::min(m_lookAtSpeed * dt, 1.0));
    m_currentLookAt += (m_targetLookAt - m_currentLookAt) * k;
    changed = true;
  }
  for (int i = 0; i < 2; ++i) {
    if (m_current[i] != m_target[i]) {
      m_current[i] = approach(m_current[i], m_target[i], m_rotSpeed, dt);
      changed = true;
    }
  }
  if (m_current[2] != m_target[2]) {
    m_current[2] = approach(m_current[2], m_target[2], m_target[2] > m_current[2] ? m_distSpeedOut : m_distSpeedIn, dt);
    changed = true;
  }
  if (m_attachPoint == nullptr) {
    // With nothing to follow, the view needs rebuilding only when one of the eased values moved.
    if (changed) updateView();
    return;
  }
  m_attachPoint->update();
  if (m_physXScene != nullptr && m_physXScene->getNxScene() != nullptr) {
    // Obstacles between the followed point and the eye pull the camera in.
    m_target[2] = m_collisionDistance;
    const D3DXVECTOR3 origin = m_attachPoint->getWorldPosition();
    D3DXVECTOR3 direction = calcEyePosition() - origin;
    // With the eye exactly on the followed point there is no direction to cast in, and the target
    // stays at the full distance.
    if (D3DXVec3Length(&direction) > 0.0f) {
      D3DXVec3Normalize(&direction, &direction);
      const NxRay ray(NxVec3(origin.x, origin.y, origin.z), NxVec3(direction.x, direction.y, direction.z));
      // Hits are reported to this object, so onHit() can lower m_target[2] below the full distance
      // set above.
      m_physXScene->getNxScene()->raycastAllShapes(ray, *this, NX_ALL_SHAPES, 0xFFFFFFFFu,
                                                   static_cast<float>(m_collisionDistance), 0xFFFFFFFFu,
                                                   &m_movementGroups);
    }
    // The minimum is applied last and so wins even over a shorter m_collisionDistance.
    m_target[2] = std::max(std::min(m_collisionDistance, m_target[2]), m_minDistance);
  }
  const D3DXMATRIX world = inverseOf(m_attachPoint->getInverseWorldMatrix());
  D3DXQUATERNION q = rotationOf(m_attachPoint->getInverseWorldMatrix());
  // Reduces the rotation to its heading: the turned z axis is flattened onto the ground and its
  // angle to +z becomes a turn about y. For a heading of 90 degrees v is (1, 0, 0), the axis (0,
  // -1, 0) and the angle -90, which equals +90 about +y. If the up axis points down, pi minus the
  // angle is used instead.
  if (m_onlyYRotation) {
    D3DXMATRIX a;
    D3DXMatrixRotationQuaternion(&a, &q);
    D3DXVECTOR3 v(0.0f, 0.0f, 1.0f);
    D3DXVec3TransformCoord(&v, &v, &a);
    v.y = 0.0f;
    D3DXVec3Normalize(&v, &v);
    const D3DXVECTOR3 forward(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &v, &forward);
    float angle = std::acos(std::clamp(D3DXVec3Dot(&v, &forward), -1.0f, 1.0f));
    D3DXVECTOR3 w(0.0f, 1.0f, 0.0f);
    D3DXVec3TransformCoord(&w, &w, &a);
    angle = w.y > 0.0f ? -angle : static_cast<float>(M_PI) - angle;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
  }
  D3DXQUATERNION followed;
  // Turns by the share dt of the remaining way, 2 percent at dt 0.02, so the camera swings after
  // the object softly. The position taken below is not smoothed and follows at once.
  D3DXQuaternionSlerp(&followed, &m_followQuat, &q, static_cast<float>(std::min(dt, 1.0)));
  m_followQuat = followed;
  D3DXMatrixRotationQuaternion(&m_followRotation, &m_followQuat);
  m_followTranslation = translation(-world._41, -world._42, -world._43);
  updateView();
}

// Keeps the nearest hit strictly between the minimum and the full distance, in whatever order hits
// arrive. With limits 1 and 8, hits at 6, 0.5 and 3 leave 6, 6 and 3. Returning true lets the
// query go on to further shapes.
bool ThirdPersonCamera::onHit(float distance) {
  const double d = distance;
  if (m_minDistance < d && d < m_collisionDistance) m_target[2] = std::min(m_target[2], d);
  return true;
}

void ThirdPersonCamera::attachToAttachPoint(AttachPoint* point) {
  // Remembered before the base call so that the old and the new point can be compared afterwards.
  AttachPoint* previous = m_attachPoint;
  Camera::attachToAttachPoint(point);
  if (point == nullptr) {
    m_followQuat = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    m_followRotation = identity();
    m_followTranslation = identity();
  } else if (point != previous) {
    point->update();
    // A new point starts the smoothing at its own rotation, so the view does not swing over from
    // the previous one. Attaching the same point again keeps the smoothing as it is.
    m_followQuat = rotationOf(point->getInverseWorldMatrix());
  }
}

// ============================================================ RotationCamera

RotationCamera::RotationCamera(const std::wstring& name) : Camera(name) { RotationCamera::updateView(); }

RotationCamera::RotationCamera(const XMLNode& node) : Camera(node) {
  m_lookAt = readVectorChild(node, L"POSITION_LOOKAT", m_lookAt);
  // The eye is stored as two angles in degrees and a distance on this child, not as a position;
  // save() writes the same form.
  if (const XMLNode* eye = node.getChild(L"POSITION_EYE")) {
    m_angleX = static_cast<float>(attributeDouble(*eye, L"WINKEL_X", m_angleX));
    m_angleY = static_cast<float>(attributeDouble(*eye, L"WINKEL_Y", m_angleY));
    m_dist = static_cast<float>(attributeDouble(*eye, L"DIST", m_dist));
  }
  RotationCamera::updateView();
}

void RotationCamera::save(XMLNode& node) {
  Camera::save(node);
  node.addAttribute(new XMLAttribute(L"TYPE", L"ROTATION"));
  writeVectorChild(node, L"POSITION_LOOKAT", m_lookAt);
  auto* eye = new XMLNode(L"POSITION_EYE");
  eye->addAttribute(new XMLAttribute(L"WINKEL_X", static_cast<double>(m_angleX)));
  eye->addAttribute(new XMLAttribute(L"WINKEL_Y", static_cast<double>(m_angleY)));
  eye->addAttribute(new XMLAttribute(L"DIST", static_cast<double>(m_dist)));
  node.addChild(eye);
}

// Orbits the look-at point: it is moved to the origin, turned by yaw and then pitch, and pushed
// away along z. With the point at the origin, zero angles and distance 5, the eye stands at (0, 0,
// -5).
void RotationCamera::updateView() {
  const D3DXMATRIX t1 = translation(-m_lookAt.x, -m_lookAt.y, -m_lookAt.z);
  const D3DXMATRIX ry = rotY(rad(m_angleY));
  const D3DXMATRIX rx = rotX(rad(m_angleX));
  const D3DXMATRIX t2 = translation(0.0f, 0.0f, m_dist);
  D3DXMATRIX a, b;
  D3DXMatrixMultiply(&a, &t1, &ry);
  D3DXMatrixMultiply(&b, &a, &rx);
  D3DXMatrixMultiply(&m_localView, &b, &t2);
  m_viewDirty = true;
  updateMatrices();
}

// Takes all three values together so that the view is rebuilt once.
void RotationCamera::setAngles(float angleX, float angleY, float distance) {
  m_angleX = angleX;
  m_angleY = angleY;
  m_dist = distance;
  updateView();
}

}  // namespace Trov
