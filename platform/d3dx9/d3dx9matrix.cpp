// Matrix functions of the math library (row vectors, left-handed).
#include <cmath>

#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/mathsimd.h"

using d3dx::detail::Float4;
using d3dx::detail::Rows;
using d3dx::detail::store4;

namespace {

// Writes all sixteen elements: the nine arguments fill the upper 3x3 row by row, and the rest are
// the identity's last row and column, so out needs no earlier initialisation and the result is
// affine.
D3DXMATRIX* setRows3(D3DXMATRIX* out, float m11, float m12, float m13, float m21, float m22, float m23, float m31,
                     float m32, float m33) {
  out->_11 = m11;
  out->_12 = m12;
  out->_13 = m13;
  out->_14 = 0.0f;
  out->_21 = m21;
  out->_22 = m22;
  out->_23 = m23;
  out->_24 = 0.0f;
  out->_31 = m31;
  out->_32 = m32;
  out->_33 = m33;
  out->_34 = 0.0f;
  out->_41 = 0.0f;
  out->_42 = 0.0f;
  out->_43 = 0.0f;
  out->_44 = 1.0f;
  return out;
}

// m = m * (translation by v); for the affine matrices built here only the
// last row and the w column matter.
void postTranslate(D3DXMATRIX* m, float x, float y, float z) {
  // Works in place because the w column is read but not changed. In an affine matrix w is 0 in the
  // first three rows and 1 in the last, so a last row of (2, 0, 0, 1) moved by x = 5 becomes (7,
  // 0, 0, 1).
  for (int r = 0; r < 4; ++r) {
    const float w = m->m[r][3];
    m->m[r][0] += w * x;
    m->m[r][1] += w * y;
    m->m[r][2] += w * z;
  }
}

// Appends b as the next step applied to a row vector. Passing m as both input and output relies on
// D3DXMatrixMultiply reading its operands before it stores.
void postMultiply(D3DXMATRIX* m, const D3DXMATRIX& b) { D3DXMatrixMultiply(m, m, &b); }

// Plane with its normal made unit length (zeros for a zero normal).
D3DXPLANE unitPlane(const D3DXPLANE* p) {
  // The plane's d must be scaled together with the normal, or the plane would move: (0, 2, 0, 4)
  // becomes (0, 1, 0, 2).
  D3DXPLANE n;
  D3DXPlaneNormalize(&n, p);
  return n;
}

// Builds a view matrix whose columns are the camera axes, which inverts the camera's rotation, and
// whose last row brings the eye to the origin. The handedness comes from the caller's choice of
// zDir. With eye (0, 0, -5), zDir (0, 0, 5) and up (0, 1, 0), the axes are the world axes and _43
// is 5, so the eye lands on z = 0.
D3DXMATRIX* lookAt(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& zDir, const D3DXVECTOR3* up) {
  D3DXVECTOR3 zaxis, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zDir);
  // The operand order fixes the direction of the x axis. Up need not be unit length or
  // perpendicular to zDir, but it must not be parallel to it, as the product is then zero and
  // gives no x axis.
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  // No normalisation is needed here, since the cross product of two perpendicular unit vectors
  // already has length 1.
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  out->_11 = xaxis.x;
  out->_12 = yaxis.x;
  out->_13 = zaxis.x;
  out->_14 = 0.0f;
  out->_21 = xaxis.y;
  out->_22 = yaxis.y;
  out->_23 = zaxis.y;
  out->_24 = 0.0f;
  out->_31 = xaxis.z;
  out->_32 = yaxis.z;
  out->_33 = zaxis.z;
  out->_34 = 0.0f;
  // The eye is read after the upper rows of out have been written, so it must not lie inside out.
  out->_41 = -D3DXVec3Dot(&xaxis, &eye);
  out->_42 = -D3DXVec3Dot(&yaxis, &eye);
  out->_43 = -D3DXVec3Dot(&zaxis, &eye);
  out->_44 = 1.0f;
  return out;
}

// Base for the perspective builders, which set just the nonzero elements and need _44 to be 0 so
// that w comes from z alone.
D3DXMATRIX* setZero(D3DXMATRIX* out) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = 0.0f;
  return out;
}

}  // namespace

// Expands along row pairs: the s values are 2x2 minors of the upper two rows, the c values those
// of the lower two, and each product joins minors from complementary columns. For a diagonal of 2,
// 3, 4, 1, s0 is 6 and c5 is 4, giving 24. This runs in float, unlike the determinant in
// D3DXMatrixInverse.
FLOAT D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  const float s0 = m->_11 * m->_22 - m->_21 * m->_12;
  const float s1 = m->_11 * m->_23 - m->_21 * m->_13;
  const float s2 = m->_11 * m->_24 - m->_21 * m->_14;
  const float s3 = m->_12 * m->_23 - m->_22 * m->_13;
  const float s4 = m->_12 * m->_24 - m->_22 * m->_14;
  const float s5 = m->_13 * m->_24 - m->_23 * m->_14;
  const float c5 = m->_33 * m->_44 - m->_43 * m->_34;
  const float c4 = m->_32 * m->_44 - m->_42 * m->_34;
  const float c3 = m->_32 * m->_43 - m->_42 * m->_33;
  const float c2 = m->_31 * m->_44 - m->_41 * m->_34;
  const float c1 = m->_31 * m->_43 - m->_41 * m->_33;
  const float c0 = m->_31 * m->_42 - m->_41 * m->_32;
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

// Splits m into scale, then rotation, then translation. The scales are the lengths of the upper
// three rows, which are taken to be perpendicular, as they are for a scale times a rotation. Each
// output pointer may be null.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                            const D3DXMATRIX* m) {
  D3DXVECTOR3 row[3] = {D3DXVECTOR3(m->_11, m->_12, m->_13), D3DXVECTOR3(m->_21, m->_22, m->_23),
                        D3DXVECTOR3(m->_31, m->_32, m->_33)};
  D3DXVECTOR3 scale(D3DXVec3Length(&row[0]), D3DXVec3Length(&row[1]), D3DXVec3Length(&row[2]));
  const D3DXVECTOR3 translation(m->_41, m->_42, m->_43);

  // A row of length zero has no direction and would cause a division by zero below. Scale and
  // translation are still delivered, with an identity rotation, so the outputs are filled even on
  // failure.
  if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
    if (outScale) *outScale = scale;
    if (outTranslation) *outTranslation = translation;
    if (outRotation) D3DXQuaternionIdentity(outRotation);
    return D3DERR_INVALIDCALL;
  }

  // A mirroring matrix has no rotation; fold the mirror into the x scale so
  // that scale * rotation * translation gives the matrix back.
  D3DXVECTOR3 cross;
  // The triple product has the sign of the 3x3 determinant. For a diagonal of -2, 3, 4 the lengths
  // are 2, 3, 4 and the product is -24, so scale.x becomes -2 and the rotation comes out as
  // identity.
  D3DXVec3Cross(&cross, &row[1], &row[2]);
  if (D3DXVec3Dot(&row[0], &cross) < 0.0f) scale.x = -scale.x;

  D3DXMATRIX rot;
  D3DXMatrixIdentity(&rot);
  // Must follow the sign change above: dividing by the negative x scale is what flips the first
  // row and leaves a proper rotation for the quaternion conversion.
  const float inv[3] = {1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z};
  for (int r = 0; r < 3; ++r) {
    rot.m[r][0] = row[r].x * inv[r];
    rot.m[r][1] = row[r].y * inv[r];
    rot.m[r][2] = row[r].z * inv[r];
  }
  if (outScale) *outScale = scale;
  if (outTranslation) *outTranslation = translation;
  if (outRotation) D3DXQuaternionRotationMatrix(outRotation, &rot);
  return S_OK;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The copy lets out be the same matrix as m; without it, elements above the diagonal would be
  // overwritten before they were read. D3DXMatrixMultiplyTranspose depends on this.
  const D3DXMATRIX src = *m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = src.m[c][r];
  return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // All of a and b is read before out is written, so out may be either.
  const Rows rb(b);
  // Each result row is the sum of b's rows weighted by the four elements of the same row of a.
  // With row vectors, the product applies a first and b second.
  const Float4 r0 = d3dx::detail::mul(rb, a->_11, a->_12, a->_13, a->_14);
  const Float4 r1 = d3dx::detail::mul(rb, a->_21, a->_22, a->_23, a->_24);
  const Float4 r2 = d3dx::detail::mul(rb, a->_31, a->_32, a->_33, a->_34);
  const Float4 r3 = d3dx::detail::mul(rb, a->_41, a->_42, a->_43, a->_44);
  store4(out->m[0], r0);
  store4(out->m[1], r1);
  store4(out->m[2], r2);
  store4(out->m[3], r3);
  return out;
}

// Gives the transpose of a * b. The product is first stored in out and then transposed in place.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMatrixMultiply(out, a, b);
  return D3DXMatrixTranspose(out, out);
}

// Returns null for a singular matrix and then leaves both out and determinant untouched. The input
// is copied to locals and the result is collected in r first, so out may be m. The determinant
// pointer may be null.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  // Cofactors from the 2x2 minors of the upper and lower row pairs, in double
  // precision (a float matrix's products are exact in double).
  const double a00 = m->_11, a01 = m->_12, a02 = m->_13, a03 = m->_14;
  const double a10 = m->_21, a11 = m->_22, a12 = m->_23, a13 = m->_24;
  const double a20 = m->_31, a21 = m->_32, a22 = m->_33, a23 = m->_34;
  const double a30 = m->_41, a31 = m->_42, a32 = m->_43, a33 = m->_44;

  // The s values are minors of the upper two rows and the c values of the lower two. The same
  // twelve serve both the determinant and all sixteen cofactors.
  const double s0 = a00 * a11 - a10 * a01;
  const double s1 = a00 * a12 - a10 * a02;
  const double s2 = a00 * a13 - a10 * a03;
  const double s3 = a01 * a12 - a11 * a02;
  const double s4 = a01 * a13 - a11 * a03;
  const double s5 = a02 * a13 - a12 * a03;
  const double c5 = a22 * a33 - a32 * a23;
  const double c4 = a21 * a33 - a31 * a23;
  const double c3 = a21 * a32 - a31 * a22;
  const double c2 = a20 * a33 - a30 * a23;
  const double c1 = a20 * a32 - a30 * a22;
  const double c0 = a20 * a31 - a30 * a21;

  const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;

  // Singular: a determinant that is 0 up to rounding, measured against the
  // largest determinant rows of these lengths can have (Hadamard's bound).
  const double rowLen = std::sqrt(a00 * a00 + a01 * a01 + a02 * a02 + a03 * a03) *
                        std::sqrt(a10 * a10 + a11 * a11 + a12 * a12 + a13 * a13) *
                        std::sqrt(a20 * a20 + a21 * a21 + a22 * a22 + a23 * a23) *
                        std::sqrt(a30 * a30 + a31 * a31 + a32 * a32 + a33 * a33);
  // The test is relative, so a small scale alone is not refused: a uniform scale of 0.001 has a
  // determinant and a bound both near 1e-9, and passes. Writing it as a negated greater-than also
  // refuses an all-zero matrix, where 0 > 0 is false.
  if (!std::isfinite(det) || !(std::fabs(det) > rowLen * 1e-14)) return nullptr;

  // The inverse is the transposed cofactor matrix times this reciprocal; values are narrowed to
  // float just once, at the end.
  const double id = 1.0 / det;
  const float r[16] = {
      static_cast<float>((a11 * c5 - a12 * c4 + a13 * c3) * id),
      static_cast<float>((-a01 * c5 + a02 * c4 - a03 * c3) * id),
      static_cast<float>((a31 * s5 - a32 * s4 + a33 * s3) * id),
      static_cast<float>((-a21 * s5 + a22 * s4 - a23 * s3) * id),
      static_cast<float>((-a10 * c5 + a12 * c2 - a13 * c1) * id),
      static_cast<float>((a00 * c5 - a02 * c2 + a03 * c1) * id),
      static_cast<float>((-a30 * s5 + a32 * s2 - a33 * s1) * id),
      static_cast<float>((a20 * s5 - a22 * s2 + a23 * s1) * id),
      static_cast<float>((a10 * c4 - a11 * c2 + a13 * c0) * id),
      static_cast<float>((-a00 * c4 + a01 * c2 - a03 * c0) * id),
      static_cast<float>((a30 * s4 - a31 * s2 + a33 * s0) * id),
      static_cast<float>((-a20 * s4 + a21 * s2 - a23 * s0) * id),
      static_cast<float>((-a10 * c3 + a11 * c1 - a12 * c0) * id),
      static_cast<float>((a00 * c3 - a01 * c1 + a02 * c0) * id),
      static_cast<float>((-a30 * s3 + a31 * s1 - a32 * s0) * id),
      static_cast<float>((a20 * s3 - a21 * s1 + a22 * s0) * id),
  };
  // r is in row order, so i = 6 goes to row 1, column 2.
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = r[i];
  if (determinant) *determinant = static_cast<float>(det);
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  return setRows3(out, sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f, sz);
}

// The offset sits in the last row because vectors are rows multiplied from the left; it is scaled
// by the vector's w, so a direction with w = 0 is not moved.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  D3DXMatrixIdentity(out);
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

// Angles are in radians. The sign of s follows the row-vector layout: at a quarter turn the second
// row is (0, 0, 1), so +y turns to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  return setRows3(out, 1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c);
}

// The minus sign is in the first row here, unlike the X and Z rotations: a quarter turn takes +z
// to +x and +x to -z.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  return setRows3(out, c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c);
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  return setRows3(out, c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The t terms keep the part of a vector along the axis, while the c and s terms turn the part
// across it. The axis is normalised first, so its length does not matter. For the z axis the
// entries reduce to those of D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
  return setRows3(out, t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y,  //
                  t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x,       //
                  t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c);
}

// Expects a unit quaternion, as it does not normalise: other lengths give a matrix that is not a
// pure rotation. For z = w = 0.7071, zz and zw are both 0.5, so the first row is (0, 1, 0), a
// quarter turn about z.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z, xw = x * w, yw = y * w, zw = z * w;
  return setRows3(out, 1.0f - 2.0f * (yy + zz), 2.0f * (xy + zw), 2.0f * (xz - yw),  //
                  2.0f * (xy - zw), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + xw),       //
                  2.0f * (xz + yw), 2.0f * (yz - xw), 1.0f - 2.0f * (xx + yy));
}

// The entries are the expanded product of roll about z, then pitch about x, then yaw about y. The
// order matters; with yaw and roll at 0 the result equals D3DXMatrixRotationX(pitch).
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  const float sy = std::sin(yaw), cy = std::cos(yaw);
  const float sp = std::sin(pitch), cp = std::cos(pitch);
  const float sr = std::sin(roll), cr = std::cos(roll);
  return setRows3(out, cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy,  //
                  cr * sp * sy - sr * cy, cr * cp, sr * sy + cr * sp * cy,       //
                  cp * sy, -sp, cp * cy);
}

// Applies scaling about its centre and along its own axes, then rotation about its centre, then
// translation. Each input pointer may be null, which drops that part.
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
  if (!scalingCenter && !scalingRotation && !rotationCenter) {
    // S * R * T, the form objects use every frame: rotation rows scaled,
    // translation in the last row, built in place.
    const float s[3] = {scaling ? scaling->x : 1.0f, scaling ? scaling->y : 1.0f, scaling ? scaling->z : 1.0f};
    // Scaling and translation are copied to locals before out is written, so these vectors may
    // share memory with out.
    const float t[3] = {translation ? translation->x : 0.0f, translation ? translation->y : 0.0f,
                        translation ? translation->z : 0.0f};
    if (rotation) D3DXMatrixRotationQuaternion(out, rotation);
    else D3DXMatrixIdentity(out);
    // Scaling rows, not columns, puts the scale before the rotation. With scale (2, 1, 1) and a
    // quarter turn about z, the first row (0, 1, 0) becomes (0, 2, 0): x is stretched, then turned
    // to y.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out->m[r][c] *= s[r];
    out->_41 = t[0];
    out->_42 = t[1];
    out->_43 = t[2];
    return out;
  }

  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  D3DXMATRIX tmp;
  if (scaling) {
    // Moving the centre to the origin and back afterwards keeps it fixed. With centre x = 1 and
    // scale 2, x = 1 stays at 1, while x = 2 goes to 1, then 2, then 3.
    if (scalingCenter) postTranslate(&m, -scalingCenter->x, -scalingCenter->y, -scalingCenter->z);
    // Turning by the inverse rotation, scaling and turning back stretches along the rotated axes
    // instead of the coordinate axes. The shared tmp can be refilled for each step because
    // postMultiply has finished with it by then.
    if (scalingRotation) {
      D3DXQUATERNION inv;
      D3DXQuaternionInverse(&inv, scalingRotation);
      postMultiply(&m, *D3DXMatrixRotationQuaternion(&tmp, &inv));
    }
    postMultiply(&m, *D3DXMatrixScaling(&tmp, scaling->x, scaling->y, scaling->z));
    if (scalingRotation) postMultiply(&m, *D3DXMatrixRotationQuaternion(&tmp, scalingRotation));
    if (scalingCenter) postTranslate(&m, scalingCenter->x, scalingCenter->y, scalingCenter->z);
  }
  // Rotation comes after scaling, so rotationCenter is a point in the already scaled space.
  if (rotation) {
    if (rotationCenter) postTranslate(&m, -rotationCenter->x, -rotationCenter->y, -rotationCenter->z);
    postMultiply(&m, *D3DXMatrixRotationQuaternion(&tmp, rotation));
    if (rotationCenter) postTranslate(&m, rotationCenter->x, rotationCenter->y, rotationCenter->z);
  }
  // Added last, so the offset is neither scaled nor rotated. The result is built in m and copied
  // to out at the end, which lets the inputs overlap out.
  if (translation) postTranslate(&m, translation->x, translation->y, translation->z);
  *out = m;
  return out;
}

// Same order of steps as D3DXMatrixTransformation, but in the xy plane: z keeps scale 1 and offset
// 0. The rotations are angles about z in radians, and 0 takes the place of a null pointer.
D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCenter, FLOAT scalingRotation,
                                       const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCenter, FLOAT rotation,
                                       const D3DXVECTOR2* translation) {
  D3DXMATRIX m, tmp;
  D3DXMatrixIdentity(&m);
  if (scaling) {
    if (scalingCenter) postTranslate(&m, -scalingCenter->x, -scalingCenter->y, 0.0f);
    // For a rotation about z the negated angle is the inverse, so no quaternion is needed.
    if (scalingRotation != 0.0f) postMultiply(&m, *D3DXMatrixRotationZ(&tmp, -scalingRotation));
    postMultiply(&m, *D3DXMatrixScaling(&tmp, scaling->x, scaling->y, 1.0f));
    if (scalingRotation != 0.0f) postMultiply(&m, *D3DXMatrixRotationZ(&tmp, scalingRotation));
    if (scalingCenter) postTranslate(&m, scalingCenter->x, scalingCenter->y, 0.0f);
  }
  // Skipping the centre along with a zero rotation loses nothing, as its two translations would
  // cancel.
  if (rotation != 0.0f) {
    if (rotationCenter) postTranslate(&m, -rotationCenter->x, -rotationCenter->y, 0.0f);
    postMultiply(&m, *D3DXMatrixRotationZ(&tmp, rotation));
    if (rotationCenter) postTranslate(&m, rotationCenter->x, rotationCenter->y, 0.0f);
  }
  if (translation) postTranslate(&m, translation->x, translation->y, 0.0f);
  *out = m;
  return out;
}

// Takes one scale for all three axes, applied about the origin. It needs no scaling rotation,
// since a uniform scale looks the same along any axes. Rotation about its centre and then
// translation follow, each optional.
D3DXMATRIX* D3DXMatrixAffineTransformation(D3DXMATRIX* out, FLOAT scaling, const D3DXVECTOR3* rotationCenter,
                                           const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation) {
  D3DXMATRIX m, tmp;
  D3DXMatrixScaling(&m, scaling, scaling, scaling);
  if (rotation) {
    if (rotationCenter) postTranslate(&m, -rotationCenter->x, -rotationCenter->y, -rotationCenter->z);
    postMultiply(&m, *D3DXMatrixRotationQuaternion(&tmp, rotation));
    if (rotationCenter) postTranslate(&m, rotationCenter->x, rotationCenter->y, rotationCenter->z);
  }
  if (translation) postTranslate(&m, translation->x, translation->y, translation->z);
  *out = m;
  return out;
}

// The scale covers x and y; z stays at 1 so that depth is unchanged.
D3DXMATRIX* D3DXMatrixAffineTransformation2D(D3DXMATRIX* out, FLOAT scaling, const D3DXVECTOR2* rotationCenter,
                                             FLOAT rotation, const D3DXVECTOR2* translation) {
  D3DXMATRIX m, tmp;
  D3DXMatrixScaling(&m, scaling, scaling, 1.0f);
  if (rotation != 0.0f) {
    if (rotationCenter) postTranslate(&m, -rotationCenter->x, -rotationCenter->y, 0.0f);
    postMultiply(&m, *D3DXMatrixRotationZ(&tmp, rotation));
    if (rotationCenter) postTranslate(&m, rotationCenter->x, rotationCenter->y, 0.0f);
  }
  if (translation) postTranslate(&m, translation->x, translation->y, 0.0f);
  *out = m;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  // The copy is needed because lookAt reads the eye after it has begun to write out.
  const D3DXVECTOR3 e = *eye;
  return lookAt(out, e, *at - e, up);
}

// The z axis points from the target back to the eye, so objects in front have negative view z, as
// D3DXMatrixPerspectiveRH expects. Apart from this direction the construction is the same as for
// LH.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  const D3DXVECTOR3 e = *eye;
  return lookAt(out, e, e - *at, up);
}

// w and h are the view size at the near plane. Depth is mapped to 0..1 after division by w, which
// _34 sets to view z. With zn = 1 and zf = 5, _33 is 1.25 and _43 is -1.25: z = 1 gives 0, and z =
// 5 gives 5 / 5 = 1. The two planes must differ.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  setZero(out);
  out->_11 = 2.0f * zn / w;
  out->_22 = 2.0f * zn / h;
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

// View z is negative in front of the camera, so _34 = -1 makes w positive and _33 changes sign.
// _43 keeps its LH value: with zn = 1 and zf = 5, z = -1 still gives 0 and z = -5 gives 1.
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  setZero(out);
  out->_11 = 2.0f * zn / w;
  out->_22 = 2.0f * zn / h;
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  // fovy is the full vertical angle in radians, hence the half. At a right angle the tangent is 1
  // and yScale is 1; an aspect (width over height) of 2 then makes _11 0.5.
  const float yScale = 1.0f / std::tan(fovy * 0.5f);
  setZero(out);
  out->_11 = yScale / aspect;
  out->_22 = yScale;
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

// Takes its x and y scales from the angle like the LH form, and its depth and w terms from the
// right-handed convention of D3DXMatrixPerspectiveRH.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
  const float yScale = 1.0f / std::tan(fovy * 0.5f);
  setZero(out);
  out->_11 = yScale / aspect;
  out->_22 = yScale;
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  setZero(out);
  out->_11 = 2.0f * zn / (r - l);
  out->_22 = 2.0f * zn / (t - b);
  // The shift for an off-centre window is placed in the z row, so it grows with distance and
  // survives the division by w. With l = -1, r = 3 and zn = 1, _11 is 0.5 and _31 is -0.5: at z =
  // 1, x = 3 gives 1 and x = -1 gives -1.
  out->_31 = (l + r) / (l - r);
  out->_32 = (t + b) / (b - t);
  out->_33 = zf / (zf - zn);
  out->_34 = 1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  setZero(out);
  out->_11 = 2.0f * zn / (r - l);
  out->_22 = 2.0f * zn / (t - b);
  // The shift signs are opposite to LH because view z, which they multiply, is negative here.
  out->_31 = (l + r) / (r - l);
  out->_32 = (t + b) / (t - b);
  out->_33 = zf / (zn - zf);
  out->_34 = -1.0f;
  out->_43 = zn * zf / (zn - zf);
  return out;
}

// Starts from identity so that w stays 1 and size does not depend on distance. Depth is linear:
// with zn = 1 and zf = 5, _33 is 0.25 and _43 is -0.25, so z = 1 gives 0 and z = 5 gives 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  out->_33 = 1.0f / (zf - zn);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / w;
  out->_22 = 2.0f / h;
  // Negative, because view z decreases with distance; the near plane at z = -zn still maps to 0.
  out->_33 = 1.0f / (zn - zf);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / (r - l);
  out->_22 = 2.0f / (t - b);
  out->_33 = 1.0f / (zf - zn);
  // With no division by z, the shift belongs in the last row. For l = 0 and r = 800, _11 is 0.0025
  // and _41 is -1, so x = 0 gives -1 and x = 800 gives 1. Passing b larger than t makes y run
  // downwards.
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
  D3DXMatrixIdentity(out);
  out->_11 = 2.0f / (r - l);
  out->_22 = 2.0f / (t - b);
  out->_33 = 1.0f / (zn - zf);
  // The x and y shifts match the LH version, unlike in the perspective pair, because they multiply
  // w = 1 and not the view z whose sign differs.
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane) {
  // Row i, column j: P_i L_j - (P . L) for the diagonal. A point p becomes
  // (P . p) L - (P . L) p, which lies on the plane and on the line through
  // p and the light.
  const D3DXPLANE p = unitPlane(plane);
  const D3DXVECTOR4 l = *light;
  // The negated plane-light product goes on the diagonal, so the resulting w is generally not 1
  // and must be divided out. For the plane y = 0 and light (0, 10, 0, 1), d is -10; point (2, 5,
  // 0) becomes (-20, 0, 0, -5), which is (4, 0, 0). A light with w = 0 acts as a direction.
  const float d = -(p.a * l.x + p.b * l.y + p.c * l.z + p.d * l.w);
  const float pv[4] = {p.a, p.b, p.c, p.d};
  const float lv[4] = {l.x, l.y, l.z, l.w};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = pv[r] * lv[c] + (r == c ? d : 0.0f);
  return out;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
  // p' = p - 2 (n . p + d) n for the unit normal n.
  const D3DXPLANE p = unitPlane(plane);
  const float a = p.a, b = p.b, c = p.c, d = p.d;
  setRows3(out, 1.0f - 2.0f * a * a, -2.0f * a * b, -2.0f * a * c,  //
           -2.0f * a * b, 1.0f - 2.0f * b * b, -2.0f * b * c,       //
           -2.0f * a * c, -2.0f * b * c, 1.0f - 2.0f * c * c);
  // Set after setRows3, which clears the last row. For the plane y = 1, b is 1 and d is -1, so _22
  // is -1 and _42 is 2: y = 3 maps to -1, equally far on the other side.
  out->_41 = -2.0f * a * d;
  out->_42 = -2.0f * b * d;
  out->_43 = -2.0f * c * d;
  return out;
}
