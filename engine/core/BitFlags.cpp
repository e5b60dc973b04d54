/*
 * Applies the flag numbers listed under a node's SET child, then those under UNSET, to the current
 * word; a missing child skips its step.
 */
#include "engine/core/BitFlags.h"

#include <string>

#include "engine/core/XMLNode.h"

namespace Trov {

BitFlags BitFlags::load(const XMLNode& node) {
  if (const XMLNode* on = node.getChild(L"SET")) {
    for (const XMLProperty* value : on->getProperties())
      if (value) set(value->getInt(), true);
  }
  if (const XMLNode* off = node.getChild(L"UNSET")) {
    for (const XMLProperty* value : off->getProperties())
      if (value) set(value->getInt(), false);
  }
  return *this;
}

BitFlags BitFlags::load(const XMLNode* node) {
  if (node) return load(*node);
  return *this;
}

}  // namespace Trov
