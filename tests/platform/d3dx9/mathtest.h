// Comparison helpers for the math tests: component-wise closeness with a
// readable failure message.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "platform/d3dx9/d3dx9math.h"

namespace mathtest {

// An absolute tolerance, not a relative one. Near 100 neighbouring floats are already about 7.6e-6
// apart, so comparisons of large values need a wider tol from the caller.
constexpr float kTol = 1e-5f;

// The length of want decides how many floats are read, so got must point to at least that many in
// a row.
inline ::testing::AssertionResult closeFloats(const float* got, std::initializer_list<float> want, float tol) {
  std::vector<float> w(want);
  bool ok = true;
  // The test is written as "not within tol" instead of "greater than tol" so that a NaN, for which
  // every ordered comparison is false, counts as a mismatch.
  for (size_t i = 0; i < w.size(); ++i)
    if (!(std::fabs(got[i] - w[i]) <= tol)) ok = false;
  if (ok) return ::testing::AssertionSuccess();
  // The stream keeps its default six significant digits, so a small difference can vanish in the
  // message: 10.00002 is printed as 10.
  std::ostringstream s;
  s << "got (";
  for (size_t i = 0; i < w.size(); ++i) s << (i ? ", " : "") << got[i];
  s << ") want (";
  for (size_t i = 0; i < w.size(); ++i) s << (i ? ", " : "") << w[i];
  s << ")";
  return ::testing::AssertionFailure() << s.str();
}

// Passing the address of the first component relies on the components lying next to each other in
// memory, as they do in the D3DX types; the overloads below do the same.
inline ::testing::AssertionResult near(const D3DXVECTOR2& v, float x, float y, float tol = kTol) {
  return closeFloats(&v.x, {x, y}, tol);
}
inline ::testing::AssertionResult near(const D3DXVECTOR3& v, float x, float y, float z, float tol = kTol) {
  return closeFloats(&v.x, {x, y, z}, tol);
}
inline ::testing::AssertionResult near(const D3DXVECTOR4& v, float x, float y, float z, float w, float tol = kTol) {
  return closeFloats(&v.x, {x, y, z, w}, tol);
}
inline ::testing::AssertionResult near(const D3DXQUATERNION& q, float x, float y, float z, float w, float tol = kTol) {
  return closeFloats(&q.x, {x, y, z, w}, tol);
}
// Coefficients are compared as they stand, so (0, 2, 0, -6) does not match (0, 1, 0, -3) although
// both describe the same plane.
inline ::testing::AssertionResult near(const D3DXPLANE& p, float a, float b, float c, float d, float tol = kTol) {
  return closeFloats(&p.a, {a, b, c, d}, tol);
}
inline ::testing::AssertionResult near(const D3DXCOLOR& c, float r, float g, float b, float a, float tol = kTol) {
  return closeFloats(&c.r, {r, g, b, a}, tol);
}
inline ::testing::AssertionResult near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = kTol) {
  return near(a, b.x, b.y, b.z, tol);
}
// All sixteen elements are checked before anything is printed, so a failure shows both matrices
// whole, with bars between the rows.
inline ::testing::AssertionResult near(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = kTol) {
  bool ok = true;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol)) ok = false;
  if (ok) return ::testing::AssertionSuccess();
  std::ostringstream s;
  s << "matrices differ\n got:  ";
  // The separator after the fourth row also starts the "want" line, which is why the second loop
  // prints no heading.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) s << a.m[r][c] << ' ';
    s << (r < 3 ? "| " : "\n want: ");
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) s << b.m[r][c] << ' ';
    s << (r < 3 ? "| " : "");
  }
  return ::testing::AssertionFailure() << s.str();
}
// Same rotation: q and -q are the same.
inline ::testing::AssertionResult sameRotation(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float tol = kTol) {
  // A negative dot product means the two lie in opposite halves of quaternion space, so b is
  // negated first. For a = (0, 0, 0, 1) and b = (0, 0, 0, -1) the dot is -1, b becomes (0, 0, 0,
  // 1) and the two match.
  const float sign = D3DXQuaternionDot(&a, &b) < 0.0f ? -1.0f : 1.0f;
  return closeFloats(&a.x, {sign * b.x, sign * b.y, sign * b.z, sign * b.w}, tol);
}

// The D3DX call returns the address of m, and dereferencing it copies the matrix out before the
// local ends. The builders below work the same way.
inline D3DXMATRIX identity() {
  D3DXMATRIX m;
  return *D3DXMatrixIdentity(&m);
}
inline D3DXMATRIX rotX(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationX(&m, a);
}
inline D3DXMATRIX rotY(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationY(&m, a);
}
inline D3DXMATRIX rotZ(float a) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationZ(&m, a);
}
inline D3DXMATRIX translation(float x, float y, float z) {
  D3DXMATRIX m;
  return *D3DXMatrixTranslation(&m, x, y, z);
}
inline D3DXMATRIX scaling(float x, float y, float z) {
  D3DXMATRIX m;
  return *D3DXMatrixScaling(&m, x, y, z);
}
// The vector is taken as a point with w = 1 and the result is divided by its w, so translations
// take effect.
inline D3DXVECTOR3 coord(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 r;
  return *D3DXVec3TransformCoord(&r, &v, &m);
}
inline D3DXMATRIX quatMatrix(const D3DXQUATERNION& q) {
  D3DXMATRIX m;
  return *D3DXMatrixRotationQuaternion(&m, &q);
}

// Sine and cosine of 45 degrees.
constexpr float kHalfSqrt2 = 0.70710678f;
// Factor from degrees to radians: 90 * kDeg is a quarter turn.
constexpr float kDeg = D3DX_PI / 180.0f;

}  // namespace mathtest
