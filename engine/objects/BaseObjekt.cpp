#include "engine/objects/BaseObjekt.h"

#include <algorithm>
#include <cmath>

#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"

namespace Trov {

BaseTexture* BaseObjekt::s_skyTexture = nullptr;
BaseTexture* BaseObjekt::s_backgroundTexture = nullptr;
BaseTexture* BaseObjekt::s_standardEnvCubeMap = nullptr;

namespace {

bool same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool same(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The camera's orientation: its inverse view without the translation.
D3DXMATRIX orientationOf(const Camera& camera) {
  D3DXMATRIX m = camera.getInverseViewMatrix();
  m._41 = m._42 = m._43 = 0.0f;
  return m;
}

}  // namespace

// ------------------------------------------------------------ construction

void BaseObjekt::initMatrices() {
  D3DXMatrixIdentity(&m_worldMatrix);
  D3DXMatrixIdentity(&m_billboardMatrix);
}

BaseObjekt::BaseObjekt() : m_parent(this) { initMatrices(); }

BaseObjekt::BaseObjekt(const std::wstring& name) : NamedObject(name), m_parent(this) { initMatrices(); }

BaseObjekt::BaseObjekt(const BaseObjekt& source)
    : NamedObject(source),
      m_worldPosition(source.m_worldPosition),
      m_cameraOffset(source.m_cameraOffset),
      m_position(source.m_position),
      m_rotation(source.m_rotation),
      m_scale(source.m_scale),
      m_worldMatrix(source.m_worldMatrix),
      m_boundingBox(source.m_boundingBox),
      m_boundingSphere(source.m_boundingSphere),
      m_transparent(source.m_transparent),
      m_alpha(source.m_alpha),
      m_farDistEnabled(source.m_farDistEnabled),
      m_effect(source.m_effect),
      m_renderPassFlags(source.m_renderPassFlags),
      m_billboardMode(source.m_billboardMode),
      m_moveWithCameraMode(source.m_moveWithCameraMode),
      m_billboardMatrix(source.m_billboardMatrix),
      m_priority(source.m_priority),
      m_signalsEnabled(source.m_signalsEnabled),
      m_maskColor(source.m_maskColor),
      m_insertInSceneGraph(source.m_insertInSceneGraph),
      m_takePhysXPosition(source.m_takePhysXPosition),
      m_takePhysXRotation(source.m_takePhysXRotation),
      m_parent(this) {
  std::copy(std::begin(source.m_farDist), std::end(source.m_farDist), std::begin(m_farDist));
  for (AttachPoint* point : source.m_attachPoints) m_attachPoints.push_back(new AttachPoint(*point));
  for (AttachPoint* point : source.m_wheelAttachPoints) m_wheelAttachPoints.push_back(new AttachPoint(*point));
  updateMatrix();
  const_cast<BaseObjekt&>(source).addChild(this);
}

BaseObjekt::~BaseObjekt() {
  for (AttachPoint* point : m_attachPoints) point->release();
  m_attachPoints.clear();
  for (AttachPoint* point : m_wheelAttachPoints) point->release();
  m_wheelAttachPoints.clear();
  // The first child becomes the root of the others.
  if (!m_children.empty()) {
    BaseObjekt* heir = m_children.begin()->second;
    heir->m_parent = nullptr;
    const std::map<int, BaseObjekt*> children = m_children;
    for (const auto& [id, child] : children) {
      child->deletedSignal.disconnect(this);
      if (child != heir) heir->addChild(child);
    }
    m_children.clear();
  }
}

// ------------------------------------------------------------ transform

void BaseObjekt::updateMatrix() {
  D3DXMATRIX t;
  D3DXMatrixTransformation(&t, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_worldPosition);
  D3DXMatrixMultiply(&m_worldMatrix, &m_billboardMatrix, &t);
  m_sphereDirty = true;
  m_boxDirty = true;
  for (AttachPoint* point : m_attachPoints) point->setParentMatrix(m_worldMatrix);
  for (AttachPoint* point : m_wheelAttachPoints) point->setParentMatrix(m_worldMatrix);
}

void BaseObjekt::emitTransform(bool positionSignal, bool rotationSignal) {
  updateMatrix();
  if (positionSignal) positionChanged.emit(*this, m_worldPosition);
  if (rotationSignal) rotationChanged.emit(*this, m_rotation);
  transformChanged.emit(*this);
}

bool BaseObjekt::setPosition(const D3DXVECTOR3& position, const bool& alsoPhysX) {
  (void)alsoPhysX;  // the first physics actor follows once objects have actors
  const bool changed = !same(position, m_position);
  m_position = position;
  m_worldPosition = position + m_cameraOffset;
  if (m_signalsEnabled && changed) emitTransform(true, false);
  return changed;
}

bool BaseObjekt::setScale(const D3DXVECTOR3& scale) {
  if (same(scale, m_scale)) return false;
  m_scale = scale;
  scaleChanged.emit(*this, m_scale);
  if (m_signalsEnabled) emitTransform(false, false);
  return true;
}

bool BaseObjekt::setRotationQuaternion(const D3DXQUATERNION& rotation, const bool& alsoPhysX) {
  (void)alsoPhysX;
  const bool changed = !same(rotation, m_rotation);
  m_rotation = rotation;
  if (m_signalsEnabled && changed) emitTransform(false, true);
  return changed;
}

bool BaseObjekt::setRotationMatrix(const D3DXMATRIX& rotation, const bool& alsoPhysX) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationMatrix(&q, &rotation);
  return setRotationQuaternion(q, alsoPhysX);
}

bool BaseObjekt::setRotationYawPitchRoll(const D3DXVECTOR3& degrees, const bool& alsoPhysX) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, degrees.x * kDegToRad, degrees.y * kDegToRad, degrees.z * kDegToRad);
  return setRotationQuaternion(q, alsoPhysX);
}

D3DXQUATERNION BaseObjekt::eulerToQuaternion(const D3DXVECTOR3& degrees) {
  const float h = degrees.x * kDegToRad * 0.5f, a = degrees.y * kDegToRad * 0.5f, b = degrees.z * kDegToRad * 0.5f;
  const float c1 = std::cos(h), s1 = std::sin(h), c2 = std::cos(a), s2 = std::sin(a), c3 = std::cos(b),
              s3 = std::sin(b);
  return D3DXQUATERNION(c1 * c2 * s3 + s1 * s2 * c3, s1 * c2 * c3 + c1 * s2 * s3, c1 * s2 * c3 - s1 * c2 * s3,
                        c1 * c2 * c3 - s1 * s2 * s3);
}

bool BaseObjekt::setRotationEuler(const D3DXVECTOR3& degrees, const bool& alsoPhysX) {
  return setRotationQuaternion(eulerToQuaternion(degrees), alsoPhysX);
}

bool BaseObjekt::setWorldMatrix(const D3DXMATRIX& world, const bool& alsoPhysX) {
  D3DXVECTOR3 scale, translation;
  D3DXQUATERNION rotation;
  D3DXMatrixDecompose(&scale, &rotation, &translation, &world);
  bool changed = setPosition(translation, alsoPhysX);
  changed = setScale(scale) || changed;
  changed = setRotationQuaternion(rotation, alsoPhysX) || changed;
  return changed;
}

bool BaseObjekt::takePose(const D3DXMATRIX& rotation, const D3DXVECTOR3& position, const bool& alsoPhysX) {
  m_signalsEnabled = false;
  bool changed = false;
  if (m_takePhysXRotation) changed = setRotationMatrix(rotation, alsoPhysX);
  if (m_takePhysXPosition) changed = setPosition(position, alsoPhysX) || changed;
  m_signalsEnabled = true;
  if (changed) {
    updateMatrix();
    transformChanged.emit(*this);
  }
  return changed;
}

D3DXVECTOR3 BaseObjekt::getRotationEuler() const {
  D3DXQUATERNION q;
  D3DXQuaternionNormalize(&q, &m_rotation);
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double sx = x * x, sy = y * y, sz = z * z, sw = w * w;
  const double unit = sx + sy + sz + sw;
  const double test = x * y + z * w;
  double heading, attitude, bank;
  if (test > 0.499 * unit) {
    heading = 2.0 * std::atan2(x, w);
    attitude = M_PI / 2.0;
    bank = 0.0;
  } else if (test < -0.499 * unit) {
    heading = -2.0 * std::atan2(x, w);
    attitude = -M_PI / 2.0;
    bank = 0.0;
  } else {
    heading = std::atan2(2.0 * y * w - 2.0 * x * z, sx - sy - sz + sw);
    attitude = std::asin(std::clamp(2.0 * test / unit, -1.0, 1.0));
    bank = std::atan2(2.0 * x * w - 2.0 * y * z, -sx + sy - sz + sw);
  }
  return D3DXVECTOR3(static_cast<float>(heading) * kRadToDeg, static_cast<float>(attitude) * kRadToDeg,
                     static_cast<float>(bank) * kRadToDeg);
}

D3DXVECTOR3 BaseObjekt::getRotationYawPitchRoll() const {
  D3DXQUATERNION q;
  D3DXQuaternionNormalize(&q, &m_rotation);
  D3DXMATRIX r, t;
  D3DXMatrixRotationQuaternion(&r, &q);
  D3DXMatrixTranspose(&t, &r);
  const float* m = &t._11;
  const float a = std::asin(std::clamp(m[2], -1.0f, 1.0f));
  const float c = std::cos(a);
  float pitch, roll;
  if (std::fabs(c) > 0.005f) {
    pitch = std::atan2(-m[6] / c, m[10] / c);
    roll = std::atan2(-m[1] / c, m[0] / c);
  } else {
    pitch = 0.0f;
    roll = std::atan2(m[4], m[5]);
  }
  auto positive = [](float degrees) { return degrees < 0.0f ? degrees + 360.0f : degrees; };
  return D3DXVECTOR3(positive(a * kRadToDeg), positive(pitch * kRadToDeg), positive(roll * kRadToDeg));
}

void BaseObjekt::setBillboardMode(int mode) {
  if (mode == m_billboardMode) return;
  m_billboardMode = mode;
  if (mode == 0) D3DXMatrixIdentity(&m_billboardMatrix);
  updateMatrix();
}

// ------------------------------------------------------------ per frame

void BaseObjekt::update(Camera& camera, const bool& takePhysXPose) {
  (void)takePhysXPose;  // the pose of the first actor comes with the physics actors
  if (m_billboardMode == 0 && m_moveWithCameraMode == 0) return;
  if (m_billboardMode > 0) {
    m_billboardMatrix = orientationOf(camera);
    if (m_signalsEnabled) updateMatrix();
  }
  if (m_moveWithCameraMode >= 1) {
    m_cameraOffset = camera.calcEyePosition();
    m_worldPosition = m_position + m_cameraOffset;
    if (m_signalsEnabled) emitTransform(true, false);
  }
}

void BaseObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  const D3DXVECTOR3 c = camera.calcEyePosition();
  if (m_moveWithCameraMode >= 2) {
    m_cameraOffset = overridePosition != nullptr ? *overridePosition : c;
    const D3DXVECTOR3 before = m_worldPosition;
    m_worldPosition = m_position + m_cameraOffset;
    if (m_signalsEnabled && !same(before, m_worldPosition)) emitTransform(true, false);
  }
  if (m_billboardMode >= 2) {
    m_billboardMatrix = orientationOf(camera);
    if (m_signalsEnabled) updateMatrix();
  }
  const D3DXVECTOR3 d = c - m_worldPosition;
  m_cameraDistance = d.x * d.x + d.y * d.y + d.z * d.z;
  if (overridePosition != nullptr) return;
  m_cameraPosition = c;
  if (!m_farDistEnabled) return;
  m_inFarDistRange = true;
  if (m_boundingBox.contains(c)) return;
  const D3DXVECTOR3& lo = m_boundingBox.getMin();
  const D3DXVECTOR3& hi = m_boundingBox.getMax();
  const D3DXVECTOR3 n(std::clamp(c.x, lo.x, hi.x), std::clamp(c.y, lo.y, hi.y), std::clamp(c.z, lo.z, hi.z));
  const D3DXVECTOR3 e = c - n;
  if (e.x * e.x + e.y * e.y + e.z * e.z > m_farDist[3] * m_farDist[3]) m_inFarDistRange = false;
}

void BaseObjekt::setFarDistFading(bool on) {
  m_farDistEnabled = on;
  if (!on) m_inFarDistRange = true;
}

void BaseObjekt::setFarDistances(bool on, const float distances[4]) {
  std::copy(distances, distances + 4, m_farDist);
  setFarDistFading(on);
}

// ------------------------------------------------------------ bounds and look

BoundingBox BaseObjekt::getBoundingBox() {
  if (m_boxDirty) {
    calcBoundingBox();
    m_boxDirty = false;
  }
  return m_boundingBox;
}

const BoundingBox& BaseObjekt::getBoundingBoxForCamera(const Camera* camera) {
  (void)camera;
  getBoundingBox();
  return m_boundingBox;
}

void BaseObjekt::setAlpha(const float& alpha) { m_alpha = alpha > 0.0f ? std::min(alpha, 1.0f) : 0.0f; }

void BaseObjekt::setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient) {
  // Effects come with the effect bundles; without a current effect nothing
  // is set.
  (void)direction;
  (void)diffuse;
  (void)ambient;
}

// ------------------------------------------------------------ groups

bool BaseObjekt::addChild(BaseObjekt* child) {
  if (child == nullptr) return false;
  BaseObjekt* root = this;
  while (true) {
    if (root == child) return false;
    if (root->m_parent == nullptr || root->m_parent == root) break;
    root = root->m_parent;
  }
  if (root->m_children.count(child->getId()) != 0) return false;
  child->deletedSignal.connect(root, &BaseObjekt::onChildDestroyed);
  child->setParent(root);
  root->m_children[child->getId()] = child;
  return true;
}

void BaseObjekt::setParent(BaseObjekt* parent) {
  m_parent = parent;
  if (parent == nullptr) return;
  const std::map<int, BaseObjekt*> children = m_children;
  m_children.clear();
  for (const auto& [id, child] : children) {
    child->deletedSignal.disconnect(this);
    parent->addChild(child);
  }
}

void BaseObjekt::onChildDestroyed(NamedObject* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->second == child) {
      m_children.erase(it);
      return;
    }
  }
}

BaseObjekt* BaseObjekt::getInstanceSource() const {
  if (!m_children.empty()) return const_cast<BaseObjekt*>(this);
  return m_parent;
}

// ------------------------------------------------------------ attach points

void BaseObjekt::addAttachPoint(AttachPoint* point) {
  if (point == nullptr) return;
  m_attachPoints.push_back(point);
  point->setParentMatrix(m_worldMatrix);
}

AttachPoint* BaseObjekt::findAttachPoint(const std::vector<AttachPoint*>& points, const std::wstring& name) {
  for (AttachPoint* point : points) {
    if (point->getName() == name) return point;
  }
  return nullptr;
}

}  // namespace Trov
