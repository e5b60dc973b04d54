// Numbers and vectors in configuration nodes: a child node with the
// attributes "X", "Y" and "Z" (numbers), as scene objects, attach points and
// cameras write them, and plain number attributes.
#pragma once

#include "engine/core/XMLNode.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

// The child's vector; a missing attribute keeps that component of fallback,
// a missing child gives fallback whole.
D3DXVECTOR3 readVectorChild(const XMLNode& node, const wchar_t* name, const D3DXVECTOR3& fallback);
// The attribute as a number; fallback when it is missing.
float readFloatAttribute(const XMLNode& node, const wchar_t* name, float fallback);
// The two attributes of a child (such as "MIN" and "MAX"): each one that is
// missing, or a missing child, keeps its value.
void readFloatPairChild(const XMLNode& node, const wchar_t* child, const wchar_t* firstName, const wchar_t* secondName,
                        float& first, float& second);
// Appends a child with "X", "Y", "Z" (as doubles).
void writeVectorChild(XMLNode& node, const wchar_t* name, const D3DXVECTOR3& value);

}  // namespace Trov
