// Tangent frames for meshes: every mesh the engine draws gets a normal, a
// binormal and a tangent per vertex, 32-bit indices and faces sorted by
// attribute.
#pragma once

#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

// Builds the adjacency (epsilon 1e-6; no neighbours when that fails) and
// runs HomogenizeMesh9. False after "createTangentMesh() Failed!" in the
// main log; *mesh is then null.
bool createTangentMesh(ID3DXMesh** mesh, ID3DXSkinInfo* skinInfo);

// Adds what is missing of normal, texture coordinate, binormal and tangent
// to the layout, clones the mesh into it (32-bit indices, managed vertex
// buffer), computes the tangent frame from texture coordinate 0 when there
// is one and the tangent or binormal was missing, and sorts the faces by
// attribute. With skin information the skin follows every change of the
// vertex layout and order. On failure *mesh is released and null.
HRESULT HomogenizeMesh9(ID3DXMesh** mesh, const DWORD* adjacency, ID3DXSkinInfo* skinInfo);

// Inserts an element (stream 0, default method) at index of a declaration
// ending in its end record: at the end record it follows the previous
// element; elsewhere it takes the displaced element's offset and moves that
// and every later element by its size.
void insertTableRecord(D3DVERTEXELEMENT9* declaration, int index, BYTE type, BYTE usage, BYTE usageIndex);

}  // namespace Trov
