/*
 * Keeps a place relative to an owner and derives its world matrix, world position and inverse from
 * the owner's matrix. Constructors and local setters rebuild the local matrix; setParentMatrix
 * stores the owner's matrix and clears m_upToDate; the next update, called directly or through a
 * getter, multiplies the two. A new point counts as up to date with identity world values, so the
 * owner has to hand over its matrix before the getters reflect the loaded position.
 */
#include "engine/objects/AttachPoint.h"

#include "engine/core/MathConstants.h"
#include "engine/core/MatrixIdentity.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/NodeVectors.h"

namespace Trov {

namespace {

// Degrees to radians as the configuration has always converted them.

float floatAttribute(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* attribute = node.getAttribute(name);
  return attribute != nullptr ? attribute->getFloat() : fallback;
}

}  // namespace

AttachPoint::AttachPoint(const std::wstring& name)
    : NamedObject(name),
      m_localMatrix(identity()),
      m_worldMatrix(identity()),
      m_inverseWorldMatrix(identity()),
      m_parentMatrix(identity()) {
  buildLocalMatrix();
}

AttachPoint::AttachPoint(const XMLNode& node)
    : NamedObject(node),
      m_localMatrix(identity()),
      m_worldMatrix(identity()),
      m_inverseWorldMatrix(identity()),
      m_parentMatrix(identity()) {
  m_position = readVectorChild(node, L"POSITION", m_position);
  m_scale = readVectorChild(node, L"SCALE", m_scale);
  if (const XMLNode* rotation = node.getChild(L"ROTATION")) {
    D3DXQuaternionRotationYawPitchRoll(&m_rotation, floatAttribute(*rotation, L"YAW", 0.0f) * kDegToRad,
                                       floatAttribute(*rotation, L"PITCH", 0.0f) * kDegToRad,
                                       floatAttribute(*rotation, L"ROLL", 0.0f) * kDegToRad);
  }
  if (const XMLNode* quat = node.getChild(L"ROTATION_QUAT")) {
    // W falls back to 1, so a "ROTATION_QUAT" child without attributes means no rotation.
    const D3DXQUATERNION q(floatAttribute(*quat, L"X", 0.0f), floatAttribute(*quat, L"Y", 0.0f),
                           floatAttribute(*quat, L"Z", 0.0f), floatAttribute(*quat, L"W", 1.0f));
    // The matrix built from the quaternion is a pure rotation only at unit length; (0, 0, 0, 2)
    // becomes (0, 0, 0, 1).
    D3DXQuaternionNormalize(&m_rotation, &q);
  }
  buildLocalMatrix();
}

// The copy takes the cached world values together with their flag, so they stay consistent; its
// m_updateCount starts again at 0.
AttachPoint::AttachPoint(const AttachPoint& other)
    : NamedObject(other),
      m_position(other.m_position),
      m_scale(other.m_scale),
      m_rotation(other.m_rotation),
      m_localMatrix(other.m_localMatrix),
      m_worldMatrix(other.m_worldMatrix),
      m_inverseWorldMatrix(other.m_inverseWorldMatrix),
      m_worldPosition(other.m_worldPosition),
      m_parentMatrix(other.m_parentMatrix),
      m_upToDate(other.m_upToDate) {}

AttachPoint::~AttachPoint() = default;

void AttachPoint::buildLocalMatrix() {
  D3DXMatrixTransformation(&m_localMatrix, nullptr, nullptr, &m_scale, nullptr, &m_rotation, &m_position);
}

void AttachPoint::setPosition(const D3DXVECTOR3& position) {
  m_position = position;
  buildLocalMatrix();
}

void AttachPoint::setRotation(const D3DXQUATERNION& rotation) {
  m_rotation = rotation;
  buildLocalMatrix();
}

void AttachPoint::setParentMatrix(const D3DXMATRIX& parent) {
  m_parentMatrix = parent;
  m_upToDate = false;
}

void AttachPoint::update() {
  if (m_upToDate) return;
  m_upToDate = true;
  ++m_updateCount;
  // Row vectors: local first, then parent. A local position (0, 2, 0) under a parent moved to (10,
  // 0, 0) gives the world position (10, 2, 0).
  D3DXMatrixMultiply(&m_worldMatrix, &m_localMatrix, &m_parentMatrix);
  m_worldPosition = D3DXVECTOR3(m_worldMatrix._41, m_worldMatrix._42, m_worldMatrix._43);
  // A singular world matrix (a zero scale) keeps the last inverse.
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &m_worldMatrix) != nullptr) m_inverseWorldMatrix = inverse;
}

const D3DXMATRIX& AttachPoint::getWorldMatrix() {
  update();
  return m_worldMatrix;
}

const D3DXVECTOR3& AttachPoint::getWorldPosition() {
  update();
  return m_worldPosition;
}

void AttachPoint::save(XMLNode& node) {
  NamedObject::save(node);
  writeVectorChild(node, L"POSITION", m_position);
  writeVectorChild(node, L"SCALE", m_scale);
  writeVectorChild(node, L"ROTATION_QUAT", D3DXVECTOR3(m_rotation.x, m_rotation.y, m_rotation.z));
  // writeVectorChild carries three components, so W goes onto the node it has just appended, which
  // must still be the last child.
  node.getChildren().back()->addAttribute(new XMLAttribute(L"W", static_cast<double>(m_rotation.w)));
}

}  // namespace Trov
