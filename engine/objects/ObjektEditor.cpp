// The object manager's in-game editor (picking, keypad and mouse editing,
// the axis gizmo) and its debug boxes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/MathConstants.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/objects/Camera.h"
#include "engine/objects/CoordsObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "platform/physx/NxPhysics.h"

namespace Trov {

namespace {

// Half the edge of the square built in plane modes 0 and 1. A cursor ray that reaches the plane
// farther than 2048 units from the edited object along either edge counts as a miss.
constexpr float kPlaneHalfSize = 2048.0f;

// Triangles of a box over the corners 0 (min) .. 7 (max x, y, z): the
// order of the debug box index buffer.
constexpr std::uint32_t kBoxIndices[36] = {0, 1, 3, 1, 2, 3, 0, 3, 7, 0, 7, 4, 7, 3, 2, 7, 2, 6,
                                           5, 6, 1, 6, 2, 1, 0, 4, 1, 1, 4, 5, 4, 7, 6, 4, 6, 5};

// The camera's orientation: its view without the translation, inverted.
D3DXMATRIX editorOrientationOf(const Camera& camera) {
  // With the translation left in, D3DXVec3TransformCoord would add the camera's position to every
  // vector that is only meant to be turned.
  D3DXMATRIX m = camera.getInverseViewMatrix();
  m._41 = m._42 = m._43 = 0.0f;
  return m;
}

// The axes of the mask take the components of from, the others keep to's.
D3DXVECTOR3 maskedAxes(unsigned mask, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  // Bit 1 is x, bit 2 is y and bit 4 is z. Mask 5, for example, takes x and z from the first
  // vector and leaves y as it was, which is how locked axes survive an edit.
  return D3DXVECTOR3((mask & 1) != 0 ? from.x : to.x, (mask & 2) != 0 ? from.y : to.y, (mask & 4) != 0 ? from.z : to.z);
}

void logInfo(const std::wstring& text) { MyLogger::getInstance().write(50, LOG_TYPE_INFO, text + L"\n", true); }

}  // namespace

// ------------------------------------------------------------ connections

void ObjektManager::connectEditor(D3DInterface* device, KeyState* keys, MouseState* mouse) {
  m_device = device;
  m_keys = keys;
  m_mouse = mouse;
  // The box buffers live in the default pool, so they must be released before a device reset and
  // built again after it. The direct call covers a device that already exists when the editor is
  // connected; without one createBoxBuffers simply returns.
  if (device != nullptr) {
    device->resetAt(D3DInterface::ResetStage::kScene).connect(this, &ObjektManager::createBoxBuffers);
    device->lostAt(D3DInterface::ResetStage::kScene).connect(this, &ObjektManager::releaseBoxBuffers);
    device->deviceCreated.connect(this, &ObjektManager::createBoxBuffers);
    createBoxBuffers();
  }
  if (keys != nullptr) keys->pressedSignal.connect(this, &ObjektManager::onKeyState);
  if (mouse != nullptr) {
    mouse->pressedSignal.connect(this, &ObjektManager::onMouseButton);
    mouse->releasedSignal.connect(this, &ObjektManager::onMouseButtonReleased);
    mouse->axisSignal.connect(this, &ObjektManager::onMouseMove);
  }
}

// The input pointers may be null: keys then read as up and the cursor as 0, so callers need no
// checks of their own.
bool ObjektManager::keyDown(unsigned char key) const { return m_keys != nullptr && m_keys->isKeyDown(key); }

bool ObjektManager::shiftDown() const { return keyDown(DIK_LSHIFT) || keyDown(DIK_RSHIFT); }

bool ObjektManager::controlDown() const { return keyDown(DIK_LCONTROL) || keyDown(DIK_RCONTROL); }

float ObjektManager::cursorX() const { return m_mouse != nullptr ? m_mouse->x : 0.0f; }

float ObjektManager::cursorY() const { return m_mouse != nullptr ? m_mouse->y : 0.0f; }

// ------------------------------------------------------------ registry

bool ObjektManager::removeByName(const std::wstring& name) {
  // The edited object is let go before the base class removes it, so that m_editObjekt never
  // points to an object that has left the registry.
  if (m_editObjekt != nullptr && m_editObjekt->getName() == name) setEditObjekt(nullptr);
  return MySingleObjektManager<BaseObjekt*>::removeByName(name);
}

// Clears the selection before the objects go and puts the editor back to its idle state. Mask 7
// means all three axes are free.
void ObjektManager::releaseAll() {
  setEditObjekt(nullptr);
  m_editMode = 0;
  m_editOperation = 0;
  m_planeMode = 0;
  m_mouseMode = false;
  m_axisMask = 7;
  MySingleObjektManager<BaseObjekt*>::releaseAll();
}

// ------------------------------------------------------------ picking

void ObjektManager::getPickRay(float x, float y, const Camera& camera, D3DXVECTOR3& origin,
                               D3DXVECTOR3& direction) const {
  // Undoes the projection for a pixel. On an 800 x 600 screen, pixel (600, 150) becomes 0.5 and
  // 0.5 in the -1 to 1 range, and dividing by _11 and _22 gives the view-space slopes. The y term
  // is negated because pixels count downwards.
  const float width = m_device != nullptr ? static_cast<float>(m_device->getScreenWidth()) : 0.0f;
  const float height = m_device != nullptr ? static_cast<float>(m_device->getScreenHeight()) : 0.0f;
  const D3DXMATRIX& p = camera.getProjectionMatrix();
  const D3DXMATRIX& m = camera.getInverseViewMatrix();
  // Without a display size the ray goes through the screen's centre.
  const float vx = width > 0.0f && p._11 != 0.0f ? (2.0f * x / width - 1.0f) / p._11 : 0.0f;
  const float vy = height > 0.0f && p._22 != 0.0f ? -(2.0f * y / height - 1.0f) / p._22 : 0.0f;
  // This is the view-space vector (vx, vy, 1) turned into the world by the upper 3x3 part of the
  // inverse view. Normalising it makes distances along the ray world units, which the callers rely
  // on when they compute origin + direction * distance.
  D3DXVECTOR3 d(vx * m._11 + vy * m._21 + m._31, vx * m._12 + vy * m._22 + m._32, vx * m._13 + vy * m._23 + m._33);
  D3DXVec3Normalize(&direction, &d);
  origin = D3DXVECTOR3(m._41, m._42, m._43);
}

// Finds the nearest object hit by the cursor ray and leaves its distance in best. Without a camera
// it returns before origin and direction are written, so a caller that reads them after a miss
// must initialise them first.
BaseObjekt* ObjektManager::pickAlongCursorRay(D3DXVECTOR3& origin, D3DXVECTOR3& direction, float& best) {
  best = std::numeric_limits<float>::max();
  Camera* camera = activeCamera();
  if (camera == nullptr) return nullptr;
  std::vector<BaseObjekt*> visible;
  if (m_visibleObjects) m_visibleObjects(*camera, visible);
  getPickRay(cursorX(), cursorY(), *camera, origin, direction);
  logInfo(L"--------------------------------------");
  BaseObjekt* result = nullptr;
  for (BaseObjekt* object : visible) {
    float distance = 0.0f;
    // The nearest distance so far is handed in along with the ray. The comparison below is strict,
    // so of two objects at the same distance the first in the list wins.
    if (object == nullptr || !object->getIntersectionDist(origin, direction, best, distance)) continue;
    logInfo(L"Hit: " + object->getName() + L" Dist: " + std::to_wstring(distance));
    if (distance < best) {
      best = distance;
      result = object;
    }
  }
  return result;
}

BaseObjekt* ObjektManager::pickObjectAtCursor() {
  D3DXVECTOR3 origin, direction;
  float best = 0.0f;
  return pickAlongCursorRay(origin, direction, best);
}

D3DXVECTOR3 ObjektManager::pickPointAtCursor() {
  D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 1.0f);
  float best = 0.0f;
  // A miss gives the ray's origin, which is the camera position, or the zero vector set above when
  // there is no camera.
  if (pickAlongCursorRay(origin, direction, best) == nullptr) return origin;
  return origin + direction * best;
}

// Cuts the cursor ray with a plane chosen by mode: 0 is level through the object, 1 is upright, 2
// lies across the view at the distance of reference. The offset has no effect in mode 0, and
// reference matters in mode 2 alone. On false, out keeps its old value.
bool ObjektManager::intersectEditPlane(D3DXVECTOR3& out, int mode, const D3DXVECTOR3& reference, float offset) {
  Camera* camera = activeCamera();
  if (camera == nullptr || m_editObjekt == nullptr) return false;
  D3DXVECTOR3 origin, direction;
  getPickRay(cursorX(), cursorY(), *camera, origin, direction);
  const D3DXVECTOR3 c = m_editObjekt->getPosition();
  D3DXVECTOR3 a, b, cc, d;
  if (mode == 0) {
    a = D3DXVECTOR3(c.x - kPlaneHalfSize, c.y, c.z - kPlaneHalfSize);
    b = D3DXVECTOR3(c.x - kPlaneHalfSize, c.y, c.z + kPlaneHalfSize);
    cc = D3DXVECTOR3(c.x + kPlaneHalfSize, c.y, c.z - kPlaneHalfSize);
    d = D3DXVECTOR3(c.x + kPlaneHalfSize, c.y, c.z + kPlaneHalfSize);
  } else if (mode == 1) {
    D3DXVECTOR3 f(0.0f, 0.0f, 1.0f);
    const D3DXMATRIX orientation = editorOrientationOf(*camera);
    D3DXVec3TransformCoord(&f, &f, &orientation);
    // Dropping y leaves the camera's heading on the ground, so looking up or down does not tilt
    // the plane.
    f.y = 0.0f;
    D3DXVec3Normalize(&f, &f);
    float theta;
    // atan covers just half a turn, so a negative x needs kPi added: heading (-1, 0, 0) gives kPi,
    // not 0. A zero x is handled apart because it would divide by zero.
    if (f.x > 0.0f) theta = std::atan(f.z / f.x);
    else if (f.x < 0.0f) theta = std::atan(f.z / f.x) + kPi;
    else theta = f.z < 0.0f ? 1.5f * kPi : 0.5f * kPi;
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, theta);
    const D3DXVECTOR3 local[4] = {
        D3DXVECTOR3(offset, -kPlaneHalfSize, -kPlaneHalfSize), D3DXVECTOR3(offset, kPlaneHalfSize, -kPlaneHalfSize),
        D3DXVECTOR3(offset, -kPlaneHalfSize, kPlaneHalfSize), D3DXVECTOR3(offset, kPlaneHalfSize, kPlaneHalfSize)};
    D3DXVECTOR3* corners[4] = {&a, &b, &cc, &d};
    for (int i = 0; i < 4; ++i) {
      D3DXVec3TransformCoord(corners[i], &local[i], &turn);
      *corners[i] += c;
    }
  } else if (mode == 2) {
    // The rays through the four screen corners are cut at one common length, the distance from the
    // camera to reference plus offset. The quad therefore fills the view, and a cursor on the
    // screen can reach it.
    const D3DXVECTOR3 toReference = reference - origin;
    const float distance = D3DXVec3Length(&toReference) + offset;
    const float w = m_device != nullptr ? static_cast<float>(m_device->getScreenWidth()) : 0.0f;
    const float h = m_device != nullptr ? static_cast<float>(m_device->getScreenHeight()) : 0.0f;
    const float screen[4][2] = {{0.0f, 0.0f}, {0.0f, h}, {w, 0.0f}, {w, h}};
    D3DXVECTOR3* corners[4] = {&a, &b, &cc, &d};
    for (int i = 0; i < 4; ++i) {
      D3DXVECTOR3 o, dir;
      getPickRay(screen[i][0], screen[i][1], *camera, o, dir);
      *corners[i] = o + dir * distance;
    }
  } else {
    return false;
  }
  float u = 0.0f, v = 0.0f, distance = 0.0f;
  // The corners are ordered so that b and cc form the diagonal both triangles share. Any new mode
  // has to keep that order, with a and d opposite each other, or part of the quad is not tested.
  if (D3DXIntersectTri(&a, &b, &cc, &origin, &direction, &u, &v, &distance) ||
      D3DXIntersectTri(&b, &cc, &d, &origin, &direction, &u, &v, &distance)) {
    out = origin + direction * distance;
    return true;
  }
  return false;
}

// Records the start of a drag: the point held, the scale at that moment and the held point
// relative to the object. Passing m_grabPoint itself as reference works because intersectEditPlane
// writes its result after its last read of reference. When the plane is missed, the object's own
// position is used and the offset becomes zero.
void ObjektManager::grab(const D3DXVECTOR3& reference) {
  if (m_editObjekt == nullptr) return;
  if (!intersectEditPlane(m_grabPoint, m_planeMode, reference, 0.0f)) m_grabPoint = m_editObjekt->getPosition();
  m_grabScale = m_editObjekt->getScale();
  m_grabOffset = m_grabPoint - m_editObjekt->getPosition();
}

// ------------------------------------------------------------ keypad editing

void ObjektManager::update(const double& timeStep) {
  if (m_editMode == 0 && !m_mouseMode) return;
  const float dt = static_cast<float>(timeStep);
  int moveMode = 0;
  bool scale = false;
  bool rotate = false;
  // In mouse mode the operation lasts as long as its key is held, and move, scale and rotate can
  // run together. Otherwise m_editMode picks a single one: 1 to 3 move, 4 scales, 5 rotates.
  if (m_mouseMode) {
    if (keyDown(DIK_M)) moveMode = 1;
    else if (keyDown(DIK_N)) moveMode = 2;
    else if (keyDown(DIK_COMMA)) moveMode = 3;
    scale = keyDown(DIK_V);
    rotate = keyDown(DIK_B);
  } else if (m_editMode >= 1 && m_editMode <= 3) {
    moveMode = m_editMode;
  } else {
    scale = m_editMode == 4;
    rotate = m_editMode == 5;
  }
  if (m_editObjekt != nullptr) {
    // The six keypad keys along z, x, y.
    const auto axisKeys = [this](float step) {
      // Opposite keys cancel out, so holding both leaves that axis at zero.
      D3DXVECTOR3 delta(0.0f, 0.0f, 0.0f);
      if (keyDown(DIK_NUMPAD8)) delta.z += step;
      if (keyDown(DIK_NUMPAD2)) delta.z -= step;
      if (keyDown(DIK_NUMPAD6)) delta.x += step;
      if (keyDown(DIK_NUMPAD4)) delta.x -= step;
      if (keyDown(DIK_NUMPAD9)) delta.y += step;
      if (keyDown(DIK_NUMPAD3)) delta.y -= step;
      return delta;
    };
    const auto speed = [this](float slow, float fast, float normal) {
      // Right shift wins over right control when both are held.
      return keyDown(DIK_RSHIFT) ? slow : keyDown(DIK_RCONTROL) ? fast : normal;
    };
    if (moveMode != 0) {
      // The step grows with the time passed, so the speed does not depend on the frame rate. At
      // normal speed a timeStep of 0.02 moves the object by 0.2 units.
      D3DXVECTOR3 delta = axisKeys(speed(1.0f, 100.0f, 10.0f) * dt);
      // Without a pressed key the position is not written at all, which spares the object a
      // needless update.
      if (delta != D3DXVECTOR3(0.0f, 0.0f, 0.0f)) {
        Camera* camera = activeCamera();
        // The keys give the delta in the camera's or the object's axes:
        // their orientation takes it into the world.
        if (moveMode == 2 && camera != nullptr) {
          const D3DXMATRIX orientation = editorOrientationOf(*camera);
          D3DXVec3TransformCoord(&delta, &delta, &orientation);
        } else if (moveMode == 3) {
          D3DXMATRIX rotation;
          D3DXMatrixRotationQuaternion(&rotation, &m_editObjekt->getRotation());
          D3DXVec3TransformCoord(&delta, &delta, &rotation);
        }
        m_editObjekt->setPosition(m_editObjekt->getPosition() + delta, true);
      }
    }
    if (scale) {
      // The step is added to the scale, not multiplied. Keypad 7 and 1 change all three axes by
      // the same amount, on top of the single-axis keys.
      const float step = speed(0.1f, 10.0f, 1.0f) * dt;
      D3DXVECTOR3 s = m_editObjekt->getScale() + axisKeys(step);
      if (keyDown(DIK_NUMPAD7)) s += D3DXVECTOR3(step, step, step);
      if (keyDown(DIK_NUMPAD1)) s -= D3DXVECTOR3(step, step, step);
      if (s != m_editObjekt->getScale()) m_editObjekt->setScale(s);
    }
    if (rotate) {
      // x: yaw, y: pitch, z: roll.
      const D3DXVECTOR3 keys = axisKeys(speed(1.0f, 90.0f, 20.0f) * dt);
      const float yaw = keys.x, pitch = keys.y, roll = keys.z;
      if (yaw != 0.0f || pitch != 0.0f || roll != 0.0f) {
        D3DXQUATERNION dq, q;
        D3DXQuaternionRotationYawPitchRoll(&dq, yaw * kDegToRad, pitch * kDegToRad, roll * kDegToRad);
        // D3DX applies the left factor first, so the new turn comes after the present rotation and
        // runs about the world's axes. Normalising afterwards keeps rounding errors from building
        // up over many frames.
        D3DXQuaternionMultiply(&q, &m_editObjekt->getRotation(), &dq);
        D3DXQuaternionNormalize(&q, &q);
        m_editObjekt->setRotationQuaternion(q, true);
      }
    }
    // This comes after the edits so that the gizmo is handed the object in its new state. The cast
    // gives null when nothing named COORDS is registered or it is of another type, and the gizmo
    // is then skipped.
    if (CoordsObjekt* coords = dynamic_cast<CoordsObjekt*>(find(L"COORDS"))) {
      coords->followObjekt(m_editObjekt);
      coords->setActiveAxes(static_cast<unsigned char>(m_axisMask));
      coords->setEditMode(m_editOperation);
      // The gizmo's mode depends on operation and plane: scaling gives 2, moving and pushing give
      // 1 on the upright plane and 0 otherwise, and rotating gives 0, 2 or 1 for planes 0, 1 and
      // 2. With no operation it stays 3.
      int axisMode = 3;
      if (m_editOperation == 2) axisMode = 2;
      else if (m_editOperation == 1 || m_editOperation == 4) axisMode = m_planeMode == 1 ? 1 : 0;
      else if (m_editOperation == 3) axisMode = m_planeMode == 2 ? 1 : m_planeMode == 1 ? 2 : 0;
      coords->setAxisMode(axisMode);
    }
  }
}

// ------------------------------------------------------------ keys and mouse

void ObjektManager::onKeyState(KeyState& keys, const unsigned char& key) {
  (void)keys;
  // Left control + V copies the edited object, in mouse mode or not. The copy becomes the edited
  // object once it is registered, and edit mode 1 lets the keypad move it away from the original.
  if (key == DIK_V && keyDown(DIK_LCONTROL) && m_editObjekt != nullptr) {
    BaseObjekt* copy = m_editObjekt->clone();
    if (copy == nullptr) {
      MyLogger::getInstance().write(
          25, LOG_TYPE_WARNING, L"Trov::ObjektManager \"" + m_editObjekt->getName() + L"\" kann nicht kopiert werden\n",
          true);
    } else {
      // Naming the copy after the instance source stops suffixes from piling up. With source BAUM
      // and id 17 the name is BAUM_INSTANZ_17, even when the object copied was itself an instance;
      // the id keeps the names apart.
      const BaseObjekt* group = m_editObjekt->getInstanceSource();
      const std::wstring base = group != nullptr ? group->getName() : m_editObjekt->getName();
      copy->setName(base + L"_INSTANZ_" + std::to_wstring(copy->getId()));
      if (add(copy, true)) {
        setEditObjekt(copy);
        if (m_sceneInserter) m_sceneInserter(copy);
        m_editMode = 1;
      }
    }
  }
  if (!m_mouseMode) return;
  // Without shift the keys free or lock an axis. DIK codes name positions on a US keyboard, and on
  // a German one DIK_Z is the key labelled Y. That is why DIK_Z flips the y bit and DIK_Y the z
  // bit.
  if (!shiftDown()) {
    if (key == DIK_X) m_axisMask ^= 1;
    else if (key == DIK_Z) m_axisMask ^= 2;
    else if (key == DIK_Y) m_axisMask ^= 4;
    return;
  }
  const int old = m_planeMode;
  if (m_editOperation == 1 || m_editOperation == 4 || m_editOperation == 3) {
    if (key == DIK_X || key == DIK_Y) m_planeMode = 0;
    else if (key == DIK_Z) m_planeMode = 1;
    else if (key == DIK_C && m_editOperation == 3) m_planeMode = 2;
  }
  // The held point and its offset belong to the old plane. Without a new grab the object would
  // jump at the next mouse movement.
  if (m_planeMode != old && m_editObjekt != nullptr) grab(m_grabPoint);
}

void ObjektManager::onMouseButton(MouseState& mouse, const TrovMouseButton& button) {
  (void)mouse;
  if (!m_mouseMode) return;
  if (button == MOUSE_BUTTON_LEFT) {
    // The drag length starts at zero here so that the release can tell a click from a drag.
    m_dragLength = 0.0f;
    if (m_editObjekt != nullptr) grab(m_editObjekt->getPosition());
  } else if (button == MOUSE_BUTTON_2) {
    // Steps through 0 none, 1 move, 2 scale, 3 rotate and 4 push by velocity, then back to 0. From
    // 2 on, the plane and the axis mask start fresh, while moving keeps whatever was set before.
    m_editOperation = (m_editOperation + 1) % 5;
    if (m_editObjekt != nullptr && m_editOperation >= 2) {
      m_planeMode = m_editOperation == 2 ? 2 : 0;
      m_axisMask = 7;
      grab(m_grabPoint);
    }
  }
}

void ObjektManager::onMouseMove(MouseState& mouse, const TrovAchse& axis) {
  if (!m_mouseMode || m_editObjekt == nullptr || !mouse.isButtonDown(MOUSE_BUTTON_LEFT)) return;
  // One call per moved axis: the whole-axis code carries that axis's part of
  // the movement (the half-axis codes repeat it).
  float dx = 0.0f, dy = 0.0f, wheel = 0.0f;
  if (axis == ACHSE_X) dx = mouse.deltaX;
  else if (axis == ACHSE_Y) dy = mouse.deltaY;
  else if (axis == ACHSE_W || axis == ACHSE_Z) wheel = mouse.deltaWheel;
  else return;
  // Wheel movement counts too: a single step of 120 is enough to make the release a drag.
  m_dragLength += std::sqrt(dx * dx + dy * dy + wheel * wheel);
  const bool slow = shiftDown();
  const bool fast = controlDown();
  const D3DXVECTOR3 position = m_editObjekt->getPosition();
  if (m_editOperation == 1) {
    // One wheel step of 120 shifts the plane by 1 unit, by 0.125 with shift, by 4 with control and
    // by 0.5 with both.
    float offset = wheel / 120.0f;
    if (slow) offset *= 0.125f;
    if (fast) offset *= 4.0f;
    D3DXVECTOR3 hit;
    if (intersectEditPlane(hit, m_planeMode, m_grabPoint, offset)) {
      // Subtracting the grab offset keeps the object under the cursor where it was taken. Held at
      // x 12 while standing at x 10, it goes to 13 when the cursor reaches 15.
      m_editObjekt->setPosition(maskedAxes(static_cast<unsigned>(m_axisMask), hit - m_grabOffset, position), true);
    }
  } else if (m_editOperation == 4) {
    D3DXVECTOR3 hit;
    if (intersectEditPlane(hit, m_planeMode, m_grabPoint, 0.0f)) {
      // The remaining way to the target serves as the velocity, so an actor 3 units behind gets
      // speed 3 and slows as it closes in. Locked axes get zero here, which stops them rather than
      // leaving their motion alone.
      const D3DXVECTOR3 v =
          maskedAxes(static_cast<unsigned>(m_axisMask), hit - m_grabOffset - position, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
      for (NxActor* actor : m_editObjekt->getPhysXActors()) actor->setLinearVelocity(NxVec3(v.x, v.y, v.z));
    }
  } else if (m_editOperation == 2) {
    D3DXVECTOR3 hit;
    if (intersectEditPlane(hit, 2, position, 0.0f)) {
      const D3DXVECTOR3 toHit = position - hit;
      const D3DXVECTOR3 toGrab = position - m_grabPoint;
      const float grabLength = D3DXVec3Length(&toGrab);
      // A grab on the object's own position gives no measure.
      if (grabLength > 0.0f) {
        // The factor compares the cursor's distance from the object now with that at the grab: 3
        // units against 2 gives 1.5. It is applied to the scale stored at the grab, because using
        // the current scale would compound the factor with every movement.
        const float f = D3DXVec3Length(&toHit) / grabLength;
        m_editObjekt->setScale(maskedAxes(static_cast<unsigned>(m_axisMask), m_grabScale * f, m_grabScale));
      }
    }
  } else if (m_editOperation == 3) {
    // Degrees per unit of mouse movement: 80 units turn the object by 10 degrees, or by 1.25 with
    // shift and 40 with control. A wheel step of 120 rolls it by 0.125 degrees.
    float factor = 0.125f;
    if (slow) factor *= 0.125f;
    if (fast) factor *= 4.0f;
    const float yaw = (m_axisMask & 2) != 0 ? dx * factor : 0.0f;
    const float pitch = (m_axisMask & 1) != 0 ? dy * factor : 0.0f;
    const float roll = (m_axisMask & 4) != 0 ? wheel * factor / 120.0f : 0.0f;
    D3DXQUATERNION dq, q;
    D3DXQuaternionRotationYawPitchRoll(&dq, yaw * kDegToRad, pitch * kDegToRad, roll * kDegToRad);
    Camera* camera = activeCamera();
    if (m_planeMode == 2 && camera != nullptr) {
      const D3DXMATRIX orientation = editorOrientationOf(*camera);
      D3DXQUATERNION c, ci;
      D3DXQuaternionRotationMatrix(&c, &orientation);
      D3DXQuaternionInverse(&ci, &c);
      D3DXQuaternionNormalize(&ci, &ci);
      D3DXQuaternionMultiply(&q, &m_editObjekt->getRotation(), &c);
      D3DXQuaternionMultiply(&q, &q, &dq);
      D3DXQuaternionMultiply(&q, &q, &ci);
    } else if (m_planeMode == 1) {
      m_editObjekt->setRotationEuler(m_editObjekt->getRotationEuler() + D3DXVECTOR3(yaw, pitch, roll), true);
      // The Euler call has already set the rotation. It is read back so that the shared
      // normalising and setting below work on the result.
      q = m_editObjekt->getRotation();
    } else {
      D3DXQuaternionMultiply(&q, &m_editObjekt->getRotation(), &dq);
    }
    D3DXQuaternionNormalize(&q, &q);
    m_editObjekt->setRotationQuaternion(q, true);
  }
}

void ObjektManager::onMouseButtonReleased(MouseState& mouse, const TrovMouseButton& button) {
  (void)mouse;
  if (!m_mouseMode) return;
  if (button == MOUSE_BUTTON_LEFT) {
    // A movement of 10 or more since the press was a drag, so the selection stays as it is.
    if (m_dragLength >= 10.0f) return;
    BaseObjekt* picked = pickObjectAtCursor();
    const bool consoleOpen = m_keys != nullptr && m_keys->isConsoleOpen();
    // With space held or the console open, a click hands the object's name to the console and
    // leaves the selection alone.
    if (keyDown(DIK_SPACE) || consoleOpen) {
      if (picked != nullptr && m_consoleInserter) m_consoleInserter(L" " + picked->getName());
      return;
    }
    if (picked != nullptr) {
      setEditObjekt(picked);
      grab(picked->getPosition());
    } else {
      // A click into empty space ends the edit: selection, operation and keypad mode are cleared,
      // while mouse mode itself stays on.
      setEditObjekt(nullptr);
      m_editOperation = 0;
      m_editMode = 0;
    }
    return;
  }
  if (button != MOUSE_BUTTON_RIGHT || m_editObjekt == nullptr) return;
  const unsigned mask = static_cast<unsigned>(m_axisMask);
  // Tab with the right button puts the object at the point under the cursor, on the free axes. It
  // returns early, so the copying keys below have no effect with it.
  if (keyDown(DIK_TAB)) {
    const D3DXVECTOR3 p = pickPointAtCursor();
    m_editObjekt->setPosition(maskedAxes(mask, p, m_editObjekt->getPosition()), true);
    return;
  }
  BaseObjekt* picked = pickObjectAtCursor();
  if (picked == nullptr) return;
  // Shift copies the position, control the rotation and space the scale of the object under the
  // cursor, and they can be combined in one click. The axis mask limits position and scale, but
  // the rotation is taken whole.
  if (shiftDown())
    m_editObjekt->setPosition(maskedAxes(mask, picked->getPosition(), m_editObjekt->getPosition()), true);
  if (controlDown()) m_editObjekt->setRotationQuaternion(picked->getRotation(), true);
  if (keyDown(DIK_SPACE)) m_editObjekt->setScale(maskedAxes(mask, picked->getScale(), m_editObjekt->getScale()));
}

// ------------------------------------------------------------ debug boxes

void ObjektManager::createBoxBuffers() {
  // Several signals as well as connectEditor lead here, so a repeated call with valid buffers must
  // do nothing.
  if (m_boxBuffersValid) return;
  IDirect3DDevice9* device = m_device != nullptr ? m_device->getDevice() : nullptr;
  if (device == nullptr) return;
  const auto fail = [this](const wchar_t* what) {
    MyLogger::getInstance().write(
        25, LOG_TYPE_ERROR,
        std::wstring(L"Trov::ObjektManager::createBoxBuffers: ") + what + L" failed, debug boxes are not drawn\n",
        true);
    // Releasing both buffers leaves no half-built state: drawBox does nothing while the valid flag
    // is off, and a later call can start again.
    releaseBoxBuffers();
  };
  // Eight corners of 16 bytes each: three floats for the position and four bytes for the colour.
  if (m_boxVertices == nullptr &&
      FAILED(device->CreateVertexBuffer(8 * 16, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                        D3DPOOL_DEFAULT, &m_boxVertices, nullptr))) {
    m_boxVertices = nullptr;
    return fail(L"CreateVertexBuffer");
  }
  if (m_boxIndices == nullptr &&
      FAILED(device->CreateIndexBuffer(36 * 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                       &m_boxIndices, nullptr))) {
    m_boxIndices = nullptr;
    return fail(L"CreateIndexBuffer");
  }
  // The triangles are the same for every box, so the indices are written once here, while drawBox
  // rewrites the vertices on each call.
  void* data = nullptr;
  if (FAILED(m_boxIndices->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return fail(L"Lock");
  std::memcpy(data, kBoxIndices, sizeof(kBoxIndices));
  m_boxIndices->Unlock();
  m_boxBuffersValid = true;
}

// Copes with missing buffers, so it also serves after a creation that failed halfway. Clearing the
// flag is what lets createBoxBuffers build them again.
void ObjektManager::releaseBoxBuffers() {
  if (m_boxVertices != nullptr) m_boxVertices->Release();
  if (m_boxIndices != nullptr) m_boxIndices->Release();
  m_boxVertices = nullptr;
  m_boxIndices = nullptr;
  m_boxBuffersValid = false;
}

void ObjektManager::drawBox(const BoundingBox& box, std::uint32_t colour, bool filled) {
  if (!m_boxBuffersValid) return;
  IDirect3DDevice9* device = m_device != nullptr ? m_device->getDevice() : nullptr;
  if (device == nullptr) return;
  const D3DXVECTOR3& lo = box.min;
  const D3DXVECTOR3& hi = box.max;
  // The order must match kBoxIndices. Corners 0 to 3 go round the low z face and 4 to 7 repeat
  // them at high z, so 6 is the maximum corner and 7 has the minimum x.
  const D3DXVECTOR3 corners[8] = {D3DXVECTOR3(lo.x, lo.y, lo.z), D3DXVECTOR3(hi.x, lo.y, lo.z),
                                  D3DXVECTOR3(hi.x, hi.y, lo.z), D3DXVECTOR3(lo.x, hi.y, lo.z),
                                  D3DXVECTOR3(lo.x, lo.y, hi.z), D3DXVECTOR3(hi.x, lo.y, hi.z),
                                  D3DXVECTOR3(hi.x, hi.y, hi.z), D3DXVECTOR3(lo.x, hi.y, hi.z)};
  for (int i = 0; i < 8; ++i) {
    // m_boxStaging has to be exactly 128 bytes, 8 times 16: the loop fills that much, and the copy
    // below takes its whole size into a vertex buffer of 128.
    std::memcpy(m_boxStaging + i * 16, &corners[i], 12);
    std::memcpy(m_boxStaging + i * 16 + 12, &colour, 4);
  }
  void* data = nullptr;
  // Discarding gives fresh memory, so boxes drawn earlier but not yet processed keep their own
  // corners.
  if (FAILED(m_boxVertices->Lock(0, 0, &data, D3DLOCK_DISCARD)) || data == nullptr) return;
  std::memcpy(data, m_boxStaging, sizeof(m_boxStaging));
  m_boxVertices->Unlock();
  // Without culling the box also shows from inside, and without lighting the vertex colour appears
  // unchanged. The identity matrix is used because the corners go in as world coordinates.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetTexture(0, nullptr);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  device->SetStreamSource(0, m_boxVertices, 0, 16);
  device->SetIndices(m_boxIndices);
  if (filled) {
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 12);
  } else {
    // The fill mode is read and put back so that a scene already drawn in wireframe stays that
    // way.
    DWORD fill = D3DFILL_SOLID;
    device->GetRenderState(D3DRS_FILLMODE, &fill);
    const bool changed = fill != D3DFILL_WIREFRAME;
    if (changed) device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 12);
    if (changed) device->SetRenderState(D3DRS_FILLMODE, fill);
  }
  // Culling and lighting return to fixed values, not to those found on entry. Texture, world
  // matrix, vertex format, stream and indices stay as set here, so whatever draws next must set
  // its own.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

}  // namespace Trov
