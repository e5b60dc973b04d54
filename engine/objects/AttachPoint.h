// AttachPoint: a named place on a scene object.
//
// A local position, scale and rotation relative to the owner; the world
// matrix, its inverse and the world position follow from the owner's world
// matrix, which the owner hands over with setParentMatrix whenever its own
// matrix changes. The world values are computed lazily: at most once per
// parent matrix, when first asked for. Changing the local values does not
// invalidate them; the next parent matrix brings the new local values in.
//
// Cameras follow attach points, lights and particle emitters are placed by
// them; scene objects own them. Node form ("NAME", child nodes "POSITION"
// X/Y/Z, "SCALE" X/Y/Z, "ROTATION" YAW/PITCH/ROLL in degrees, "ROTATION_QUAT"
// X/Y/Z/W, the quaternion winning when both are present); save writes
// "POSITION", "SCALE" and "ROTATION_QUAT". Main thread only: the getters
// write the cached world values.
#pragma once

#include <string>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class XMLNode;

class AttachPoint : public NamedObject {
 public:
  explicit AttachPoint(const std::wstring& name);
  explicit AttachPoint(const XMLNode& node);
  AttachPoint(const AttachPoint& other);
  AttachPoint& operator=(const AttachPoint&) = delete;
  ~AttachPoint() override;

  // Store the local value and rebuild the local matrix; the world values
  // stay until the next parent matrix.
  void setPosition(const D3DXVECTOR3& position);
  void setRotation(const D3DXQUATERNION& rotation);

  // The owner's world matrix; marks the world values out of date.
  void setParentMatrix(const D3DXMATRIX& parent);
  // Recomputes the world values when they are out of date.
  void update();

  const D3DXMATRIX& getWorldMatrix();
  const D3DXVECTOR3& getWorldPosition();
  // As last computed; call update() first.
  const D3DXMATRIX& getInverseWorldMatrix() const { return m_inverseWorldMatrix; }

  const D3DXVECTOR3& getPosition() const { return m_position; }
  const D3DXVECTOR3& getScale() const { return m_scale; }
  const D3DXQUATERNION& getRotation() const { return m_rotation; }
  const D3DXMATRIX& getLocalMatrix() const { return m_localMatrix; }
  const D3DXMATRIX& getParentMatrix() const { return m_parentMatrix; }
  bool isUpToDate() const { return m_upToDate; }
  // How often the world values were computed (for tests and profiling).
  unsigned getUpdateCount() const { return m_updateCount; }

  void save(XMLNode& node) override;

 private:
  void buildLocalMatrix();

  D3DXVECTOR3 m_position{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 m_scale{1.0f, 1.0f, 1.0f};
  D3DXQUATERNION m_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  D3DXMATRIX m_localMatrix;
  D3DXMATRIX m_worldMatrix;
  D3DXMATRIX m_inverseWorldMatrix;
  D3DXVECTOR3 m_worldPosition{0.0f, 0.0f, 0.0f};
  D3DXMATRIX m_parentMatrix;
  bool m_upToDate = true;
  unsigned m_updateCount = 0;
};

}  // namespace Trov
