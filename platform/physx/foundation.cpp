// Vector and matrix arithmetic, the default allocator and the filter
// operations.
#include <cstdlib>

#include "platform/physx/NxPhysics.h"

namespace {

// Blocks come from the C heap, so each one has to go back through free() or realloc() of this
// allocator and not through delete.
class HeapAllocator : public NxUserAllocator {
 public:
  void* malloc(std::size_t size) override { return std::malloc(size); }
  void* realloc(void* memory, std::size_t size) override { return std::realloc(memory, size); }
  void free(void* memory) override { std::free(memory); }
};

}  // namespace

// The allocator is built on the first call and lives until the program ends. Each call gives the
// same pointer, which the caller must not delete.
NxUserAllocator* NxGetPhysicsSDKAllocator() {
  static HeapAllocator allocator;
  return &allocator;
}

// The axis is normalized in a copy, so its length does not matter. Degrees times pi / 360 is half
// the angle in radians: 90 degrees about z gives half = 0.785 and the quaternion (0, 0, 0.707,
// 0.707).
void NxQuat::fromAngleAxis(NxReal angleDegrees, const NxVec3& axis) {
  NxVec3 a = axis;
  a.normalize();
  const double half = angleDegrees * 3.14159265358979323846 / 360.0;
  const NxReal s = static_cast<NxReal>(std::sin(half));
  x = a.x * s, y = a.y * s, z = a.z * s;
  w = static_cast<NxReal>(std::cos(half));
}

// The order matters: the product turns a vector by q first and by this quaternion second.
NxQuat NxQuat::operator*(const NxQuat& q) const {
  return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
          w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
}

NxVec3 NxQuat::rot(const NxVec3& v) const {
  NxMat33 m;
  m.fromQuat(*this);
  return m * v;
}

void NxMat33::zero() {
  for (auto& row : m)
    for (NxReal& v : row) v = 0.0f;
}

bool NxMat33::isFinite() const {
  for (const auto& row : m)
    for (NxReal v : row)
      if (!NxIsFinite(v)) return false;
  return true;
}

// Compares exactly, without a tolerance: a matrix that rounding left at 0.9999999 on the diagonal
// is not the identity.
bool NxMat33::isIdentity() const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

// Reads nine floats; row 1, column 2 comes from d[5].
void NxMat33::setRowMajor(const NxF32* d) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = d[r * 3 + c];
}

void NxMat33::getRowMajor(NxF32* d) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d[r * 3 + c] = m[r][c];
}

// Reads nine floats, column after column; row 1, column 2 comes from d[7].
void NxMat33::setColumnMajor(const NxF32* d) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = d[c * 3 + r];
}

void NxMat33::getColumnMajor(NxF32* d) const {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d[c * 3 + r] = m[r][c];
}

// Expects a unit quaternion, since nothing is normalized here. (0, 0, 0.707, 0.707) gives m[0][0]
// = 0, m[0][1] = -1 and m[1][0] = 1, which turns x onto y.
void NxMat33::fromQuat(const NxQuat& q) {
  const NxReal x = q.x, y = q.y, z = q.z, w = q.w;
  m[0][0] = 1 - 2 * (y * y + z * z), m[0][1] = 2 * (x * y - w * z), m[0][2] = 2 * (x * z + w * y);
  m[1][0] = 2 * (x * y + w * z), m[1][1] = 1 - 2 * (x * x + z * z), m[1][2] = 2 * (y * z - w * x);
  m[2][0] = 2 * (x * z - w * y), m[2][1] = 2 * (y * z + w * x), m[2][2] = 1 - 2 * (x * x + y * y);
}

// The inverse of fromQuat for a pure rotation. Each branch takes the root for a component that is
// not small and divides by it, so no division comes near zero. A half turn about x has the
// diagonal (1, -1, -1) and trace -1: the second branch gives s = 4, x = 1, w = 0.
void NxMat33::toQuat(NxQuat& q) const {
  const double tr = double(m[0][0]) + m[1][1] + m[2][2];
  double x, y, z, w;
  if (tr > 0.0) {
    const double s = std::sqrt(tr + 1.0) * 2.0;
    w = 0.25 * s, x = (m[2][1] - m[1][2]) / s, y = (m[0][2] - m[2][0]) / s, z = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
    w = (m[2][1] - m[1][2]) / s, x = 0.25 * s, y = (m[0][1] + m[1][0]) / s, z = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] > m[2][2]) {
    const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
    w = (m[0][2] - m[2][0]) / s, x = (m[0][1] + m[1][0]) / s, y = 0.25 * s, z = (m[1][2] + m[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
    w = (m[1][0] - m[0][1]) / s, x = (m[0][2] + m[2][0]) / s, y = (m[1][2] + m[2][1]) / s, z = 0.25 * s;
  }
  q.setXYZW(NxReal(x), NxReal(y), NxReal(z), NxReal(w));
}

// For a pure rotation the transpose is the inverse, so this turns v back.
NxVec3 NxMat33::multiplyByTranspose(const NxVec3& v) const { return getTransposed() * v; }

// The angle is in radians. Only four entries are written, so id() has to come first to set the
// others.
void NxMat33::rotX(NxReal a) {
  id();
  m[1][1] = m[2][2] = std::cos(a);
  m[2][1] = std::sin(a), m[1][2] = -m[2][1];
}

void NxMat33::rotY(NxReal a) {
  id();
  m[0][0] = m[2][2] = std::cos(a);
  m[0][2] = std::sin(a), m[2][0] = -m[0][2];
}

void NxMat33::rotZ(NxReal a) {
  id();
  m[0][0] = m[1][1] = std::cos(a);
  m[1][0] = std::sin(a), m[0][1] = -m[1][0];
}

// Solves q = M * p + t for p. The transpose stands in for the inverse, which holds only while M is
// a pure rotation without scale.
NxMat34 NxMat34::getInverseRT() const {
  const NxMat33 rt = M.getTransposed();
  return {rt, -(rt * t)};
}

// Writes 16 floats in columns of four: the rotation's columns end in 0 and the translation fills
// d[12] to d[14].
void NxMat34::getColumnMajor44(NxF32* d) const {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) d[c * 4 + r] = M.m[r][c];
    d[c * 4 + 3] = 0.0f;
  }
  d[12] = t.x, d[13] = t.y, d[14] = t.z, d[15] = 1.0f;
}

// The bottom row (d[3], d[7], d[11], d[15]) is ignored, so a projective or scaled w is not taken
// into account.
void NxMat34::setColumnMajor44(const NxF32* d) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) M.m[r][c] = d[c * 4 + r];
  t.set(d[12], d[13], d[14]);
}

NxGroupsMask NxApplyFilterOp(NxFilterOp op, const NxGroupsMask& a, const NxGroupsMask& b) {
  NxGroupsMask r;
  switch (op) {
    case NX_FILTEROP_AND:
      r = {a.bits0 & b.bits0, a.bits1 & b.bits1, a.bits2 & b.bits2, a.bits3 & b.bits3};
      break;
    case NX_FILTEROP_OR:
      r = {a.bits0 | b.bits0, a.bits1 | b.bits1, a.bits2 | b.bits2, a.bits3 | b.bits3};
      break;
    case NX_FILTEROP_XOR:
      r = {a.bits0 ^ b.bits0, a.bits1 ^ b.bits1, a.bits2 ^ b.bits2, a.bits3 ^ b.bits3};
      break;
    case NX_FILTEROP_NAND:
      r = {~(a.bits0 & b.bits0), ~(a.bits1 & b.bits1), ~(a.bits2 & b.bits2), ~(a.bits3 & b.bits3)};
      break;
    case NX_FILTEROP_NOR:
      r = {~(a.bits0 | b.bits0), ~(a.bits1 | b.bits1), ~(a.bits2 | b.bits2), ~(a.bits3 | b.bits3)};
      break;
    case NX_FILTEROP_NXOR:
      r = {~(a.bits0 ^ b.bits0), ~(a.bits1 ^ b.bits1), ~(a.bits2 ^ b.bits2), ~(a.bits3 ^ b.bits3)};
      break;
    // Crosses the words: bits0 and bits1 of each side meet bits2 and bits3 of the other. With
    // a.bits0 = 1 and b.bits2 = 1 the result has bits0 = 1, whatever b.bits0 holds.
    case NX_FILTEROP_SWAP_AND:
      r = {a.bits0 & b.bits2, a.bits1 & b.bits3, b.bits0 & a.bits2, b.bits1 & a.bits3};
      break;
  }
  return r;
}
