#include "engine/objects/BaseObjekt.h"

#include "engine/objects/AttachPoint.h"
#include "engine/objects/Camera.h"

namespace Trov {

BaseTexture* BaseObjekt::s_skyTexture = nullptr;
BaseTexture* BaseObjekt::s_backgroundTexture = nullptr;
BaseTexture* BaseObjekt::s_standardEnvCubeMap = nullptr;

BaseObjekt::BaseObjekt() : m_parent(this) { D3DXMatrixIdentity(&m_worldMatrix); }

BaseObjekt::BaseObjekt(const std::wstring& name) : NamedObject(name), m_parent(this) {
  D3DXMatrixIdentity(&m_worldMatrix);
}

BaseObjekt::~BaseObjekt() {
  for (AttachPoint* point : m_attachPoints) point->release();
}

BoundingBox BaseObjekt::getBoundingBox() {
  if (m_boxDirty) {
    calcBoundingBox();
    m_boxDirty = false;
  }
  return m_boundingBox;
}

void BaseObjekt::setPosition(const D3DXVECTOR3& position) {
  m_position = position;
  updateMatrix();
}

void BaseObjekt::setScale(const D3DXVECTOR3& scale) {
  m_scale = scale;
  updateMatrix();
}

void BaseObjekt::setRotation(const D3DXQUATERNION& rotation) {
  m_rotation = rotation;
  updateMatrix();
}

void BaseObjekt::updateMatrix() {
  D3DXMatrixTransformation(&m_worldMatrix, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_position);
  for (AttachPoint* point : m_attachPoints) point->setParentMatrix(m_worldMatrix);
  m_boxDirty = true;
  transformChanged.emit(*this);
}

void BaseObjekt::update(Camera& camera, const bool& takePhysXPose) {
  (void)camera;
  (void)takePhysXPose;
}

void BaseObjekt::calcCameraParams(Camera& camera, const D3DXVECTOR3* overridePosition) {
  const D3DXVECTOR3 eye = overridePosition != nullptr ? *overridePosition : camera.getEyePosition();
  const D3DXVECTOR3 d = m_position - eye;
  m_cameraDistance = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y + static_cast<double>(d.z) * d.z;
  m_withinFarDistance = m_farDistance <= 0.0f || m_cameraDistance <= static_cast<double>(m_farDistance) * m_farDistance;
}

bool BaseObjekt::isInRenderPass(const RenderPassPath& path) const {
  (void)path;
  return m_renderPassDefault;
}

void BaseObjekt::setLightParams(const D3DXVECTOR3* direction, const D3DXCOLOR* diffuse, const D3DXCOLOR* ambient) {
  (void)direction;
  (void)diffuse;
  (void)ambient;
}

void BaseObjekt::addAttachPoint(AttachPoint* point) {
  if (point == nullptr) return;
  m_attachPoints.push_back(point);
  point->setParentMatrix(m_worldMatrix);
}

}  // namespace Trov
