// Axis-aligned bounding box: minimum and maximum corner, six floats.
//
// A plain value. An empty box has all six values 0; there is no separate
// "empty" state, so merging into a fresh box keeps the origin inside. The
// operations assume minimum <= maximum on each axis; nothing enforces it.
#pragma once

#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win32.h"

namespace Trov {

class BoundingBox {
 public:
  // All six values 0.
  BoundingBox() = default;
  BoundingBox(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) : min(minimum), max(maximum) {}

  // The box of a mesh's vertices (the position must be the first element of
  // the vertex). Zero first; a null mesh, a vertex buffer that cannot be
  // locked, a vertex too small to hold a position or a mesh without vertices
  // leaves the zero box. Takes the address of the mesh pointer, as every
  // holder of a mesh does.
  template <class Mesh>
  void fromMesh(Mesh* const* mesh);

  // A cube around the bounding sphere of a frame hierarchy: centre - radius
  // to centre + radius on every axis. Zero when the hierarchy is missing or
  // its sphere cannot be computed.
  template <class Frame>
  void fromFrame(Frame* const* root);

  // minimum + (maximum - minimum) * f per axis: (0,0,0) is the minimum,
  // (1,1,1) the maximum, (0.5,0.5,0.5) the centre.
  D3DXVECTOR3 getPoint(const D3DXVECTOR3& f) const;
  // maximum - minimum per axis.
  D3DXVECTOR3 getSize() const;
  // The eight corners; corner i takes x from the maximum when bit 2 of i is
  // set, y when bit 1 is, z when bit 0 is: (0,0,0), (0,0,1), (0,1,0) ...
  void getCorners(D3DXVECTOR3 corners[8]) const;

  // minimum <= point <= maximum on all three axes (faces included).
  bool contains(const D3DXVECTOR3& point) const;
  // Both corners of the other box inside this one.
  bool containsBox(const BoundingBox& other) const;

  // Grows to the per-axis minimum of both minima and maximum of both maxima.
  void merge(const BoundingBox& other);
  // Grows to hold the point.
  void addPoint(const D3DXVECTOR3& point);

  const D3DXVECTOR3& getMin() const { return min; }
  const D3DXVECTOR3& getMax() const { return max; }

  bool operator==(const BoundingBox& o) const { return min == o.min && max == o.max; }

  D3DXVECTOR3 min{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 max{0.0f, 0.0f, 0.0f};

 private:
  void fromSphere(const D3DXVECTOR3& centre, float radius);
};

// Computes the bounds of locked vertex data; false leaves the outputs alone.
bool boundsOfVertices(const void* data, DWORD count, DWORD stride, D3DXVECTOR3& a, D3DXVECTOR3& b, bool sphere);

template <class Mesh>
void BoundingBox::fromMesh(Mesh* const* mesh) {
  *this = BoundingBox();
  if (!mesh || !*mesh) return;
  void* data = nullptr;
  if (FAILED((*mesh)->LockVertexBuffer(0, &data)) || !data) return;
  D3DXVECTOR3 lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, 0.0f);
  if (boundsOfVertices(data, (*mesh)->GetNumVertices(), (*mesh)->GetNumBytesPerVertex(), lo, hi, false)) {
    min = lo;
    max = hi;
  }
  (*mesh)->UnlockVertexBuffer();
}

template <class Frame>
void BoundingBox::fromFrame(Frame* const* root) {
  *this = BoundingBox();
  if (!root || !*root) return;
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  FLOAT radius = 0.0f;
  if (FAILED(D3DXFrameCalculateBoundingSphere(*root, &centre, &radius))) return;
  fromSphere(centre, radius);
}

}  // namespace Trov
