// Vector, plane and colour functions of the math library.
#include "platform/d3dx9/d3dx9math.h"

#include <cmath>

#include "platform/d3dx9/mathsimd.h"

using d3dx::detail::advance;
using d3dx::detail::Float4;
using d3dx::detail::Rows;

namespace {

// Hermite basis at s for (v1, t1, v2, t2).
struct HermiteBasis {
  // Weights of v1, t1, v2 and t2, in that order. They depend on s alone, so one basis serves each
  // component of a vector.
  float h1, h2, h3, h4;
  explicit HermiteBasis(float s) {
    const float s2 = s * s, s3 = s2 * s;
    h1 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    h2 = s3 - 2.0f * s2 + s;
    h3 = -2.0f * s3 + 3.0f * s2;
    h4 = s3 - s2;
  }
  float operator()(float v1, float t1, float v2, float t2) const { return h1 * v1 + h2 * t1 + h3 * v2 + h4 * t2; }
};

// Catmull-Rom weights at s for (v0, v1, v2, v3): half of
// 2 v1 + (v2 - v0) s + (2 v0 - 5 v1 + 4 v2 - v3) s^2 + (3 v1 - v0 - 3 v2 + v3) s^3.
struct CatmullRomBasis {
  float w0, w1, w2, w3;
  explicit CatmullRomBasis(float s) {
    const float s2 = s * s, s3 = s2 * s;
    w0 = 0.5f * (-s3 + 2.0f * s2 - s);
    w1 = 0.5f * (3.0f * s3 - 5.0f * s2 + 2.0f);
    w2 = 0.5f * (-3.0f * s3 + 4.0f * s2 + s);
    w3 = 0.5f * (s3 - s2);
  }
  float operator()(float v0, float v1, float v2, float v3) const { return w0 * v0 + w1 * v1 + w2 * v2 + w3 * v3; }
};

// f is the weight of v2 and g that of v3, with 1 - f - g left for v1. For values 0, 4 and 8 with f
// = 0.25 and g = 0.5 the result is 0 + 1 + 4 = 5. Weights outside the triangle are accepted and
// extrapolate.
float bary(float v1, float v2, float v3, float f, float g) { return v1 + f * (v2 - v1) + g * (v3 - v1); }

}  // namespace

// ---------------------------------------------------------------------------
// 2D

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  // The length is taken before any write, so out may be v. For (3, 4) it is 5 and the result is
  // (0.6, 0.8).
  const float len = D3DXVec2Length(v);
  // Only an exact zero is caught. It gives a zero vector instead of a division by zero.
  if (len == 0.0f) {
    out->x = out->y = 0.0f;
    return out;
  }
  const float inv = 1.0f / len;
  out->x = v->x * inv;
  out->y = v->y * inv;
  return out;
}

D3DXVECTOR2* D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1, const D3DXVECTOR2* v2,
                             const D3DXVECTOR2* t2, FLOAT s) {
  const HermiteBasis h(s);
  // Both components are worked out before out is written, so out may be one of the inputs. The
  // other spline and barycentric functions keep to the same order.
  const float x = h(v1->x, t1->x, v2->x, t2->x);
  const float y = h(v1->y, t1->y, v2->y, t2->y);
  out->x = x;
  out->y = y;
  return out;
}

D3DXVECTOR2* D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                const D3DXVECTOR2* v3, FLOAT s) {
  const CatmullRomBasis c(s);
  const float x = c(v0->x, v1->x, v2->x, v3->x);
  const float y = c(v0->y, v1->y, v2->y, v3->y);
  out->x = x;
  out->y = y;
  return out;
}

D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2, const D3DXVECTOR2* v3,
                                 FLOAT f, FLOAT g) {
  const float x = bary(v1->x, v2->x, v3->x, f, g);
  const float y = bary(v1->y, v2->y, v3->y, f, g);
  out->x = x;
  out->y = y;
  return out;
}

// Multiplies a row vector (x, y, 0, 1) by the matrix, which is why the translation sits in the
// fourth row. There is no divide by w; the caller gets all four components.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  out->x = x * m->_11 + y * m->_21 + m->_41;
  out->y = x * m->_12 + y * m->_22 + m->_42;
  out->z = x * m->_13 + y * m->_23 + m->_43;
  out->w = x * m->_14 + y * m->_24 + m->_44;
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  const float w = x * m->_14 + y * m->_24 + m->_44;
  // Projects back to w = 1: a sum of 4 with w = 2 gives 2. There is no test for w = 0, so callers
  // must keep such points away.
  const float inv = 1.0f / w;
  out->x = (x * m->_11 + y * m->_21 + m->_41) * inv;
  out->y = (x * m->_12 + y * m->_22 + m->_42) * inv;
  return out;
}

// Leaves out the fourth row, so translation has no effect on directions. The result is not
// normalised, and under uneven scaling a surface normal needs the inverse transpose of the matrix
// to stay perpendicular.
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  out->x = x * m->_11 + y * m->_21;
  out->y = x * m->_12 + y * m->_22;
  return out;
}

D3DXVECTOR4* D3DXVec2TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n) {
  // A copy of the matrix keeps the loop right even when the output overwrites *m.
  const D3DXMATRIX mat = *m;
  D3DXVECTOR4* o = out;
  // Each element is read in full before its result is written. Working in place needs equal
  // strides with room for the four floats of an output; otherwise a write would spoil inputs not
  // yet read.
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) D3DXVec2Transform(o, v, &mat);
  // Returns the start of the output, not the advanced pointer o.
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n) {
  const D3DXMATRIX mat = *m;
  D3DXVECTOR2* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) D3DXVec2TransformCoord(o, v, &mat);
  return out;
}

D3DXVECTOR2* D3DXVec2TransformNormalArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                          const D3DXMATRIX* m, UINT n) {
  const D3DXMATRIX mat = *m;
  D3DXVECTOR2* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) D3DXVec2TransformNormal(o, v, &mat);
  return out;
}

// ---------------------------------------------------------------------------
// 3D

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const float len = D3DXVec3Length(v);
  // As in 2D, only a length of exactly zero is caught, and it gives the zero vector.
  if (len == 0.0f) {
    out->x = out->y = out->z = 0.0f;
    return out;
  }
  const float inv = 1.0f / len;
  out->x = v->x * inv;
  out->y = v->y * inv;
  out->z = v->z * inv;
  return out;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1, const D3DXVECTOR3* v2,
                             const D3DXVECTOR3* t2, FLOAT s) {
  const HermiteBasis h(s);
  const float x = h(v1->x, t1->x, v2->x, t2->x);
  const float y = h(v1->y, t1->y, v2->y, t2->y);
  const float z = h(v1->z, t1->z, v2->z, t2->z);
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                const D3DXVECTOR3* v3, FLOAT s) {
  const CatmullRomBasis c(s);
  const float x = c(v0->x, v1->x, v2->x, v3->x);
  const float y = c(v0->y, v1->y, v2->y, v3->y);
  const float z = c(v0->z, v1->z, v2->z, v3->z);
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3,
                                 FLOAT f, FLOAT g) {
  const float x = bary(v1->x, v2->x, v3->x, f, g);
  const float y = bary(v1->y, v2->y, v3->y, f, g);
  const float z = bary(v1->z, v2->z, v3->z, f, g);
  out->x = x;
  out->y = y;
  out->z = z;
  return out;
}

// Same row-vector rule as in 2D, with z now taking the third row. DrawTransform of the line code
// uses the w from here to find points behind the eye.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  out->x = x * m->_11 + y * m->_21 + z * m->_31 + m->_41;
  out->y = x * m->_12 + y * m->_22 + z * m->_32 + m->_42;
  out->z = x * m->_13 + y * m->_23 + z * m->_33 + m->_43;
  out->w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
  return out;
}

// The input is copied to locals first, so out may be v; D3DXVec3Project and D3DXPlaneFromPoints
// style in-place use depends on such ordering.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  const float w = x * m->_14 + y * m->_24 + z * m->_34 + m->_44;
  const float inv = 1.0f / w;
  out->x = (x * m->_11 + y * m->_21 + z * m->_31 + m->_41) * inv;
  out->y = (x * m->_12 + y * m->_22 + z * m->_32 + m->_42) * inv;
  out->z = (x * m->_13 + y * m->_23 + z * m->_33 + m->_43) * inv;
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  out->x = x * m->_11 + y * m->_21 + z * m->_31;
  out->y = x * m->_12 + y * m->_22 + z * m->_32;
  out->z = x * m->_13 + y * m->_23 + z * m->_33;
  return out;
}

D3DXVECTOR4* D3DXVec3TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n) {
  // The rows are loaded once, before any output is written, and serve the whole array.
  const Rows rows(m);
  D3DXVECTOR4* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) {
    const Float4 r = d3dx::detail::mulPoint(rows, v->x, v->y, v->z);
    d3dx::detail::store4(&o->x, r);
  }
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n) {
  const Rows rows(m);
  D3DXVECTOR3* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) {
    const Float4 r = d3dx::detail::mulPoint(rows, v->x, v->y, v->z);
    // r[3] is the transformed w; the same rule about w = 0 holds as for a single point.
    const float inv = 1.0f / r[3];
    // Stored one by one because the output has three floats: a four-float store would run over the
    // next element or whatever follows it in a larger vertex.
    o->x = r[0] * inv;
    o->y = r[1] * inv;
    o->z = r[2] * inv;
  }
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                          const D3DXMATRIX* m, UINT n) {
  const Rows rows(m);
  D3DXVECTOR3* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) {
    // The fourth row is left out of the sum, which keeps translation away from normals.
    const Float4 r = v->x * rows.r0 + v->y * rows.r1 + v->z * rows.r2;
    o->x = r[0];
    o->y = r[1];
    o->z = r[2];
  }
  return out;
}

namespace {

// world * view * projection, leaving out null matrices.
D3DXMATRIX combined(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  if (world) m = *world;
  // m is both input and output here, so this relies on D3DXMatrixMultiply allowing that.
  if (view) D3DXMatrixMultiply(&m, &m, view);
  if (projection) D3DXMatrixMultiply(&m, &m, projection);
  return m;
}

// Maps x and y from -1..1 to pixels, turning y over, and depth from 0..1 to MinZ..MaxZ. In an 800
// by 600 viewport at the origin, (0.5, 0.5) becomes (600, 150).
void toViewport(D3DXVECTOR3* p, const D3DVIEWPORT9* vp) {
  p->x = static_cast<float>(vp->X) + (1.0f + p->x) * 0.5f * static_cast<float>(vp->Width);
  p->y = static_cast<float>(vp->Y) + (1.0f - p->y) * 0.5f * static_cast<float>(vp->Height);
  p->z = vp->MinZ + p->z * (vp->MaxZ - vp->MinZ);
}

// Exact inverse of toViewport: (600, 150) in the same viewport gives (0.5, 0.5) again. An empty
// viewport or depth range cannot be inverted, and p is then left unchanged.
bool fromViewport(D3DXVECTOR3* p, const D3DVIEWPORT9* vp) {
  if (vp->Width == 0 || vp->Height == 0 || vp->MaxZ == vp->MinZ) return false;
  p->x = 2.0f * (p->x - static_cast<float>(vp->X)) / static_cast<float>(vp->Width) - 1.0f;
  p->y = 1.0f - 2.0f * (p->y - static_cast<float>(vp->Y)) / static_cast<float>(vp->Height);
  p->z = (p->z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
  return true;
}

}  // namespace

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  const D3DXMATRIX m = combined(projection, view, world);
  D3DXVec3TransformCoord(out, v, &m);
  // Without a viewport the result stays in the normalised coordinates that the divide by w leaves.
  if (viewport) toViewport(out, viewport);
  return out;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                               const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = combined(projection, view, world);
  // A singular matrix cannot be undone. The null return comes before out is touched, so callers
  // must test it.
  if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
  // Worked on as a copy, since v is const and out should not change if the viewport is refused.
  D3DXVECTOR3 p = *v;
  if (viewport && !fromViewport(&p, viewport)) return nullptr;
  return D3DXVec3TransformCoord(out, &p, &m);
}

D3DXVECTOR3* D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                  const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                  const D3DXMATRIX* world, UINT n) {
  // Combined once for the whole array; the matrices are not read again in the loop.
  const D3DXMATRIX m = combined(projection, view, world);
  D3DXVECTOR3* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) {
    D3DXVec3TransformCoord(o, v, &m);
    if (viewport) toViewport(o, viewport);
  }
  return out;
}

D3DXVECTOR3* D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                    const D3DXMATRIX* world, UINT n) {
  D3DXMATRIX m = combined(projection, view, world);
  if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
  // Tested once before the loop, so a bad viewport fails before any output is written. The result
  // of fromViewport can therefore be ignored below; keep this condition in step with the one
  // there.
  if (viewport && (viewport->Width == 0 || viewport->Height == 0 || viewport->MaxZ == viewport->MinZ)) return nullptr;
  D3DXVECTOR3* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride)) {
    D3DXVECTOR3 p = *v;
    if (viewport) fromViewport(&p, viewport);
    D3DXVec3TransformCoord(o, &p, &m);
  }
  return out;
}

// ---------------------------------------------------------------------------
// 4D

D3DXVECTOR4* D3DXVec4Cross(D3DXVECTOR4* out, const D3DXVECTOR4* u, const D3DXVECTOR4* v, const D3DXVECTOR4* w) {
  // Cofactor expansion of the determinant with rows (e1..e4), u, v, w.
  const float a = v->x * w->y - v->y * w->x;
  // a to f are the 2x2 determinants of v and w for the column pairs xy, xz, xw, yz, yw and zw.
  // Each is used in two of the four results.
  const float b = v->x * w->z - v->z * w->x;
  const float c = v->x * w->w - v->w * w->x;
  const float d = v->y * w->z - v->z * w->y;
  const float e = v->y * w->w - v->w * w->y;
  const float f = v->z * w->w - v->w * w->z;
  // The signs alternate along the first row of the expansion. For the unit vectors along x, y and
  // z only d is 1, so the result is (0, 0, 0, -1). Swapping two inputs flips the sign, and
  // linearly dependent inputs give zero.
  const float x = u->y * f - u->z * e + u->w * d;
  const float y = -(u->x * f - u->z * c + u->w * b);
  const float z = u->x * e - u->y * c + u->w * a;
  const float ww = -(u->x * d - u->y * b + u->z * a);
  out->x = x;
  out->y = y;
  out->z = z;
  out->w = ww;
  return out;
}

// Treats w as an ordinary fourth component of the length. This is not the divide that turns a
// homogeneous point into a 3D one.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  const float len = D3DXVec4Length(v);
  if (len == 0.0f) {
    out->x = out->y = out->z = out->w = 0.0f;
    return out;
  }
  const float inv = 1.0f / len;
  out->x = v->x * inv;
  out->y = v->y * inv;
  out->z = v->z * inv;
  out->w = v->w * inv;
  return out;
}

D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* t1, const D3DXVECTOR4* v2,
                             const D3DXVECTOR4* t2, FLOAT s) {
  const HermiteBasis h(s);
  // Built in full before the assignment, so out may be any of the inputs.
  const D3DXVECTOR4 r(h(v1->x, t1->x, v2->x, t2->x), h(v1->y, t1->y, v2->y, t2->y), h(v1->z, t1->z, v2->z, t2->z),
                      h(v1->w, t1->w, v2->w, t2->w));
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4CatmullRom(D3DXVECTOR4* out, const D3DXVECTOR4* v0, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                const D3DXVECTOR4* v3, FLOAT s) {
  const CatmullRomBasis c(s);
  const D3DXVECTOR4 r(c(v0->x, v1->x, v2->x, v3->x), c(v0->y, v1->y, v2->y, v3->y), c(v0->z, v1->z, v2->z, v3->z),
                      c(v0->w, v1->w, v2->w, v3->w));
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec4BaryCentric(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2, const D3DXVECTOR4* v3,
                                 FLOAT f, FLOAT g) {
  const D3DXVECTOR4 r(bary(v1->x, v2->x, v3->x, f, g), bary(v1->y, v2->y, v3->y, f, g), bary(v1->z, v2->z, v3->z, f, g),
                      bary(v1->w, v2->w, v3->w, f, g));
  *out = r;
  return out;
}

// Uses the given w rather than taking it as 1: with w = 0 the translation row drops out. No divide
// follows.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  const Rows rows(m);
  d3dx::detail::store4(&out->x, d3dx::detail::mul(rows, v->x, v->y, v->z, v->w));
  return out;
}

D3DXVECTOR4* D3DXVec4TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR4* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n) {
  // Loaded before the loop, so the output may overlay the matrix.
  const Rows rows(m);
  D3DXVECTOR4* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), v = advance(v, vStride))
    d3dx::detail::store4(&o->x, d3dx::detail::mul(rows, v->x, v->y, v->z, v->w));
  return out;
}

// ---------------------------------------------------------------------------
// Planes

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  // Only the normal counts for the length, but d is scaled as well, so the plane stays where it
  // is: (0, 0, 2, -6) becomes (0, 0, 1, -3).
  const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  // Without a normal there is no plane to scale, so d is cleared too.
  if (len == 0.0f) {
    out->a = out->b = out->c = out->d = 0.0f;
    return out;
  }
  const float inv = 1.0f / len;
  out->a = p->a * inv;
  out->b = p->b * inv;
  out->c = p->c * inv;
  out->d = p->d * inv;
  return out;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
  const D3DXVECTOR3 a = *v1;
  const D3DXVECTOR3 dir = *v2 - a;
  const float denom = D3DXPlaneDotNormal(p, &dir);
  // The line runs parallel to the plane or lies in it, or both points are the same. out stays
  // unwritten.
  if (denom == 0.0f) return nullptr;
  // t is 0 at v1 and 1 at v2 but is not limited to that range, since the line is endless. For the
  // plane (0, 0, 1, -3) and points at z = 0 and z = 2, t is 3 / 2 = 1.5 and the hit is at z = 3,
  // beyond v2.
  const float t = -D3DXPlaneDotCoord(p, &a) / denom;
  out->x = a.x + t * dir.x;
  out->y = a.y + t * dir.y;
  out->z = a.z + t * dir.z;
  return out;
}

// The normal is used at the length it has; pass a unit normal if distances are to be read from the
// plane.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  const D3DXVECTOR3 n = *normal;
  // Worked out first, while point is still intact should it share storage with out. For the point
  // (0, 0, 3) and normal (0, 0, 1), d is -3.
  out->d = -D3DXVec3Dot(point, &n);
  out->a = n.x;
  out->b = n.y;
  out->c = n.z;
  return out;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, const D3DXVECTOR3* v3) {
  const D3DXVECTOR3 p = *v1;
  const D3DXVECTOR3 e1 = *v2 - p;
  const D3DXVECTOR3 e2 = *v3 - p;
  D3DXVECTOR3 n;
  // The order of the points sets the side the normal faces: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives
  // +z, and swapping the last two gives -z. Points on one line give a zero normal, and with it a
  // plane of zeros.
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, &p, &n);
}

// Multiplies the plane as a plain row vector. To make it follow points transformed by a matrix, m
// has to be the inverse transpose of that matrix.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
  const Rows rows(m);
  d3dx::detail::store4(&out->a, d3dx::detail::mul(rows, p->a, p->b, p->c, p->d));
  return out;
}

// Takes the same kind of matrix as the single version and likewise does not normalise the results.
D3DXPLANE* D3DXPlaneTransformArray(D3DXPLANE* out, UINT outStride, const D3DXPLANE* p, UINT pStride,
                                   const D3DXMATRIX* m, UINT n) {
  const Rows rows(m);
  D3DXPLANE* o = out;
  for (UINT i = 0; i < n; ++i, o = advance(o, outStride), p = advance(p, pStride))
    d3dx::detail::store4(&o->a, d3dx::detail::mul(rows, p->a, p->b, p->c, p->d));
  return out;
}

// ---------------------------------------------------------------------------
// Colours

D3DXCOLOR* D3DXColorAdjustSaturation(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
  // Brightness as a weighted sum whose weights add up to 1, so a grey colour comes out unchanged
  // for any s. It is taken before out is written, which lets out be c.
  const float grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
  // s = 0 gives pure grey, 1 the colour itself, and more than 1 pushes it further from grey. Pure
  // red at s = 0.5 gives r = 0.60625 and g = b = 0.10625. Nothing is clamped.
  out->r = grey + s * (c->r - grey);
  out->g = grey + s * (c->g - grey);
  out->b = grey + s * (c->b - grey);
  out->a = c->a;
  return out;
}

D3DXCOLOR* D3DXColorAdjustContrast(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
  // Scales the distance from middle grey: 0.75 at s = 2 becomes 1.0, and 0.9 becomes 1.3, as
  // results are not clamped. s = 0 turns each channel to 0.5, while alpha is kept.
  out->r = 0.5f + s * (c->r - 0.5f);
  out->g = 0.5f + s * (c->g - 0.5f);
  out->b = 0.5f + s * (c->b - 0.5f);
  out->a = c->a;
  return out;
}
