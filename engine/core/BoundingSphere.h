// Bounding sphere: centre, radius and squared radius, five floats.
//
// A plain value. Everything that sets the radius also sets the squared
// radius to radius * radius.
#pragma once

#include "engine/core/BoundingBox.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win32.h"

namespace Trov {

class BoundingSphere {
 public:
  // All five values 0.
  BoundingSphere() = default;
  BoundingSphere(const D3DXVECTOR3& centre, float r) : center(centre) { setRadius(r); }

  // The sphere of a mesh's vertices (position first in the vertex). Zero
  // first; a null mesh, a failed lock, a vertex too small for a position or
  // no vertices leaves the zero sphere.
  template <class Mesh>
  void fromMesh(Mesh* const* mesh);

  // The bounding sphere of a frame hierarchy; zero when it is missing or
  // cannot be computed.
  template <class Frame>
  void fromFrame(Frame* const* root);

  // Keeps the centre and grows the radius to the larger of its own and
  // (distance of the centres + the other's radius). Encloses both spheres,
  // though not as tightly as possible.
  void merge(const BoundingSphere& other);

  void setRadius(float r) {
    radius = r;
    radiusSq = r * r;
  }

  bool operator==(const BoundingSphere& o) const {
    return center == o.center && radius == o.radius && radiusSq == o.radiusSq;
  }

  D3DXVECTOR3 center{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
  float radiusSq = 0.0f;
};

template <class Mesh>
void BoundingSphere::fromMesh(Mesh* const* mesh) {
  *this = BoundingSphere();
  if (!mesh || !*mesh) return;
  void* data = nullptr;
  if (FAILED((*mesh)->LockVertexBuffer(0, &data)) || !data) return;
  D3DXVECTOR3 c(0.0f, 0.0f, 0.0f), r(0.0f, 0.0f, 0.0f);
  if (boundsOfVertices(data, (*mesh)->GetNumVertices(), (*mesh)->GetNumBytesPerVertex(), c, r, true)) {
    center = c;
    setRadius(r.x);
  }
  (*mesh)->UnlockVertexBuffer();
}

template <class Frame>
void BoundingSphere::fromFrame(Frame* const* root) {
  *this = BoundingSphere();
  if (!root || !*root) return;
  D3DXVECTOR3 c(0.0f, 0.0f, 0.0f);
  FLOAT r = 0.0f;
  if (FAILED(D3DXFrameCalculateBoundingSphere(*root, &c, &r))) return;
  center = c;
  setRadius(r);
}

}  // namespace Trov
