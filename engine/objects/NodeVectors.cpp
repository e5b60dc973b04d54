/*
 * Reads optional numbers from configuration nodes on top of the caller's defaults, and writes
 * vectors in the same X, Y, Z shape, so a child appended by writeVectorChild can be read back by
 * readVectorChild under the same name.
 */
#include "engine/objects/NodeVectors.h"

namespace Trov {

D3DXVECTOR3 readVectorChild(const XMLNode& node, const wchar_t* name, const D3DXVECTOR3& fallback) {
  const XMLNode* child = node.getChild(name);
  if (child == nullptr) return fallback;
  // Starting from the fallback lets each attribute found replace its own component: fallback (1,
  // 2, 3) and a child with just Y = 7 give (1, 7, 3).
  D3DXVECTOR3 v = fallback;
  if (const XMLAttribute* a = child->getAttribute(L"X")) v.x = static_cast<float>(a->getDouble());
  if (const XMLAttribute* a = child->getAttribute(L"Y")) v.y = static_cast<float>(a->getDouble());
  if (const XMLAttribute* a = child->getAttribute(L"Z")) v.z = static_cast<float>(a->getDouble());
  return v;
}

float readFloatAttribute(const XMLNode& node, const wchar_t* name, float fallback) {
  const XMLAttribute* a = node.getAttribute(name);
  return a != nullptr ? static_cast<float>(a->getDouble()) : fallback;
}

void readFloatPairChild(const XMLNode& node, const wchar_t* child, const wchar_t* firstName, const wchar_t* secondName,
                        float& first, float& second) {
  if (const XMLNode* c = node.getChild(child)) {
    // The current value goes in as the fallback, so the caller must set both variables before the
    // call.
    first = readFloatAttribute(*c, firstName, first);
    second = readFloatAttribute(*c, secondName, second);
  }
}

void writeVectorChild(XMLNode& node, const wchar_t* name, const D3DXVECTOR3& value) {
  auto* child = new XMLNode(name);
  node.addChild(child);
  child->addAttribute(new XMLAttribute(L"X", static_cast<double>(value.x)));
  child->addAttribute(new XMLAttribute(L"Y", static_cast<double>(value.y)));
  child->addAttribute(new XMLAttribute(L"Z", static_cast<double>(value.z)));
}

}  // namespace Trov
