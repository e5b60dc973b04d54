#include "engine/core/BoundingBox.h"

namespace Trov {

namespace {

// Comparisons on the values widened to double; only a strictly smaller
// (larger) value replaces the own one, so equal values keep their bits.
void takeLower(float& own, float other) {
  if (static_cast<double>(other) < static_cast<double>(own)) own = other;
}
void takeHigher(float& own, float other) {
  if (static_cast<double>(other) > static_cast<double>(own)) own = other;
}
bool between(float lo, float v, float hi) {
  return static_cast<double>(lo) <= static_cast<double>(v) && static_cast<double>(v) <= static_cast<double>(hi);
}

}  // namespace

bool boundsOfVertices(const void* data, DWORD count, DWORD stride, D3DXVECTOR3& a, D3DXVECTOR3& b, bool sphere) {
  // A vertex smaller than a position would make the last read run past the
  // buffer.
  if (!data || count == 0 || stride < sizeof(D3DXVECTOR3)) return false;
  const auto* first = static_cast<const D3DXVECTOR3*>(data);
  if (!sphere) return SUCCEEDED(D3DXComputeBoundingBox(first, count, stride, &a, &b));
  FLOAT radius = 0.0f;
  if (FAILED(D3DXComputeBoundingSphere(first, count, stride, &a, &radius))) return false;
  b = D3DXVECTOR3(radius, radius, radius);
  return true;
}

void BoundingBox::fromSphere(const D3DXVECTOR3& centre, float radius) {
  const D3DXVECTOR3 r(radius, radius, radius);
  min = centre - r;
  max = centre + r;
}

D3DXVECTOR3 BoundingBox::getPoint(const D3DXVECTOR3& f) const {
  return D3DXVECTOR3(min.x + (max.x - min.x) * f.x, min.y + (max.y - min.y) * f.y, min.z + (max.z - min.z) * f.z);
}

D3DXVECTOR3 BoundingBox::getSize() const { return max - min; }

void BoundingBox::getCorners(D3DXVECTOR3 corners[8]) const {
  // Corner i takes max.x when bit 2 of i is set, max.y for bit 1, max.z for
  // bit 0; written out (the moved objects' boxes ask for them every tick).
  const float x[2] = {min.x, max.x}, y[2] = {min.y, max.y}, z[2] = {min.z, max.z};
  corners[0] = D3DXVECTOR3(x[0], y[0], z[0]);
  corners[1] = D3DXVECTOR3(x[0], y[0], z[1]);
  corners[2] = D3DXVECTOR3(x[0], y[1], z[0]);
  corners[3] = D3DXVECTOR3(x[0], y[1], z[1]);
  corners[4] = D3DXVECTOR3(x[1], y[0], z[0]);
  corners[5] = D3DXVECTOR3(x[1], y[0], z[1]);
  corners[6] = D3DXVECTOR3(x[1], y[1], z[0]);
  corners[7] = D3DXVECTOR3(x[1], y[1], z[1]);
}

bool BoundingBox::contains(const D3DXVECTOR3& p) const {
  return between(min.x, p.x, max.x) && between(min.y, p.y, max.y) && between(min.z, p.z, max.z);
}

bool BoundingBox::containsBox(const BoundingBox& other) const { return contains(other.min) && contains(other.max); }

void BoundingBox::merge(const BoundingBox& other) {
  takeLower(min.x, other.min.x);
  takeLower(min.y, other.min.y);
  takeLower(min.z, other.min.z);
  takeHigher(max.x, other.max.x);
  takeHigher(max.y, other.max.y);
  takeHigher(max.z, other.max.z);
}

void BoundingBox::addPoint(const D3DXVECTOR3& p) {
  takeLower(min.x, p.x);
  takeLower(min.y, p.y);
  takeLower(min.z, p.z);
  takeHigher(max.x, p.x);
  takeHigher(max.y, p.y);
  takeHigher(max.z, p.z);
}

}  // namespace Trov
