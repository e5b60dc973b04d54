/*
 * Copies start-up flags between the object and an XML node; load tests each attribute for null, so
 * a missing one cannot reset a flag.
 */
#include "engine/physics/PhysXInitParams.h"

#include "engine/core/XMLNode.h"

namespace Trov {

bool PhysXInitParams::load(const XMLNode& node) {
  if (const XMLAttribute* a = node.getAttribute(L"INIT_PHYSX")) m_initPhysX = a->getBool();
  if (const XMLAttribute* a = node.getAttribute(L"VISUAL_DEBUGGER")) m_visualDebugger = a->getBool();
  return true;
}

bool PhysXInitParams::save(XMLNode& node) const {
  node.addAttribute(new XMLAttribute(L"INIT_PHYSX", m_initPhysX));
  return true;
}

}  // namespace Trov
