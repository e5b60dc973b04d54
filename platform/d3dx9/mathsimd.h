// Four-float vectors for the hot loops of the math library (GCC/Clang vector
// extension; the compiler maps them to SSE or NEON). Loads and stores go
// through memcpy, so no alignment is required of the caller's data.
#pragma once

#include <cstring>

#include "platform/d3dx9/d3dx9math.h"

namespace d3dx::detail {

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
  Float4 r;
  std::memcpy(&r, p, sizeof r);
  return r;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// The four rows of a matrix.
struct Rows {
  Float4 r0, r1, r2, r3;
  explicit Rows(const D3DXMATRIX* m) : r0(load4(m->m[0])), r1(load4(m->m[1])), r2(load4(m->m[2])), r3(load4(m->m[3])) {}
};

// (x, y, z, w) * M for the matrix rows.
inline Float4 mul(const Rows& m, float x, float y, float z, float w) {
  return x * m.r0 + y * m.r1 + z * m.r2 + w * m.r3;
}

// (x, y, z, 1) * M.
inline Float4 mulPoint(const Rows& m, float x, float y, float z) { return x * m.r0 + y * m.r1 + z * m.r2 + m.r3; }

// Byte-stride stepping over arrays of vectors.
template <typename T>
inline T* advance(T* p, unsigned stride) {
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(p) + stride);
}
template <typename T>
inline const T* advance(const T* p, unsigned stride) {
  return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(p) + stride);
}

}  // namespace d3dx::detail
