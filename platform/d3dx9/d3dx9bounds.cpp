// Bounding volumes of position arrays and ray tests against triangles, boxes
// and spheres.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/mathsimd.h"

using d3dx::detail::advance;

HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride, D3DXVECTOR3* outMin,
                               D3DXVECTOR3* outMax) {
  if (!firstPosition || !outMin || !outMax || numVertices == 0) return D3DERR_INVALIDCALL;
  D3DXVECTOR3 lo = *firstPosition, hi = *firstPosition;
  const D3DXVECTOR3* p = firstPosition;
  for (DWORD i = 1; i < numVertices; ++i) {
    p = advance(p, stride);
    D3DXVec3Minimize(&lo, &lo, p);
    D3DXVec3Maximize(&hi, &hi, p);
  }
  *outMin = lo;
  *outMax = hi;
  return S_OK;
}

HRESULT D3DXComputeBoundingSphere(const D3DXVECTOR3* firstPosition, DWORD numVertices, DWORD stride,
                                  D3DXVECTOR3* outCenter, FLOAT* outRadius) {
  if (!firstPosition || !outCenter || !outRadius || numVertices == 0) return D3DERR_INVALIDCALL;
  // The centre is the mean of the positions (summed in double so that large
  // grids keep their precision), the radius the farthest position from it.
  double sx = 0.0, sy = 0.0, sz = 0.0;
  const D3DXVECTOR3* p = firstPosition;
  for (DWORD i = 0; i < numVertices; ++i, p = advance(p, stride)) {
    sx += p->x;
    sy += p->y;
    sz += p->z;
  }
  const D3DXVECTOR3 centre(static_cast<float>(sx / numVertices), static_cast<float>(sy / numVertices),
                           static_cast<float>(sz / numVertices));
  float maxSq = 0.0f;
  p = firstPosition;
  for (DWORD i = 0; i < numVertices; ++i, p = advance(p, stride)) {
    const D3DXVECTOR3 d = *p - centre;
    maxSq = std::max(maxSq, D3DXVec3LengthSq(&d));
  }
  *outCenter = centre;
  *outRadius = std::sqrt(maxSq);
  return S_OK;
}

BOOL D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2, const D3DXVECTOR3* rayPos,
                      const D3DXVECTOR3* rayDir, FLOAT* u, FLOAT* v, FLOAT* dist) {
  // Solve rayPos + t dir = p0 + u e1 + v e2 by Cramer's rule.
  const D3DXVECTOR3 e1 = *p1 - *p0;
  const D3DXVECTOR3 e2 = *p2 - *p0;
  D3DXVECTOR3 pvec;
  D3DXVec3Cross(&pvec, rayDir, &e2);
  const float det = D3DXVec3Dot(&e1, &pvec);
  // A ray in the triangle's plane (up to rounding) does not hit it.
  const float scale = D3DXVec3Length(&e1) * D3DXVec3Length(&e2) * D3DXVec3Length(rayDir);
  if (!(std::fabs(det) > scale * 1e-7f)) return FALSE;
  const float invDet = 1.0f / det;

  const D3DXVECTOR3 tvec = *rayPos - *p0;
  const float bu = D3DXVec3Dot(&tvec, &pvec) * invDet;
  if (bu < 0.0f || bu > 1.0f) return FALSE;
  D3DXVECTOR3 qvec;
  D3DXVec3Cross(&qvec, &tvec, &e1);
  const float bv = D3DXVec3Dot(rayDir, &qvec) * invDet;
  if (bv < 0.0f || bu + bv > 1.0f) return FALSE;
  const float t = D3DXVec3Dot(&e2, &qvec) * invDet;
  if (t < 0.0f) return FALSE;
  if (u) *u = bu;
  if (v) *v = bv;
  if (dist) *dist = t;
  return TRUE;
}

BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPos,
                       const D3DXVECTOR3* rayDir) {
  float tNear = 0.0f;
  float tFar = std::numeric_limits<float>::infinity();
  const float lo[3] = {min->x, min->y, min->z};
  const float hi[3] = {max->x, max->y, max->z};
  const float pos[3] = {rayPos->x, rayPos->y, rayPos->z};
  const float dir[3] = {rayDir->x, rayDir->y, rayDir->z};
  for (int i = 0; i < 3; ++i) {
    if (dir[i] == 0.0f) {
      if (pos[i] < lo[i] || pos[i] > hi[i]) return FALSE;
      continue;
    }
    const float inv = 1.0f / dir[i];
    float t1 = (lo[i] - pos[i]) * inv;
    float t2 = (hi[i] - pos[i]) * inv;
    if (t1 > t2) std::swap(t1, t2);
    tNear = std::max(tNear, t1);
    tFar = std::min(tFar, t2);
    if (tNear > tFar) return FALSE;
  }
  return TRUE;
}

BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* center, FLOAT radius, const D3DXVECTOR3* rayPos,
                          const D3DXVECTOR3* rayDir) {
  const D3DXVECTOR3 oc = *rayPos - *center;
  const float c = D3DXVec3LengthSq(&oc) - radius * radius;
  if (c <= 0.0f) return TRUE;  // starts inside or on the surface
  const float a = D3DXVec3LengthSq(rayDir);
  const float b = D3DXVec3Dot(&oc, rayDir);  // half of the linear coefficient
  if (a == 0.0f || b > 0.0f) return FALSE;   // no direction, or pointing away
  return b * b - a * c >= 0.0f ? TRUE : FALSE;
}
