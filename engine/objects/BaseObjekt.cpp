#include "engine/objects/BaseObjekt.h"

namespace Trov {

BaseObjekt::BaseObjekt() : m_parent(this) {}

BaseObjekt::BaseObjekt(const std::wstring& name) : NamedObject(name), m_parent(this) {}

BaseObjekt::~BaseObjekt() { BaseObjekt::releasePhysX(); }

BoundingBox BaseObjekt::getBoundingBox() {
  if (m_boxDirty) {
    calcBoundingBox();
    m_boxDirty = false;
  }
  return m_boundingBox;
}

}  // namespace Trov
