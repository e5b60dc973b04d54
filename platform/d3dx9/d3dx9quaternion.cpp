// Quaternion functions of the math library. Multiplication follows D3DX:
// D3DXQuaternionMultiply(q1, q2) is the rotation q1 followed by q2.
#include <algorithm>
#include <cmath>

#include "platform/d3dx9/d3dx9math.h"

namespace {

// Hamilton product p * q (the rotation q followed by p).
D3DXQUATERNION hamilton(const D3DXQUATERNION& p, const D3DXQUATERNION& q) {
  // Operand order matters: p = (1, 0, 0, 0) and q = (0, 1, 0, 0) give (0, 0, 1, 0), and swapping
  // them gives (0, 0, -1, 0).
  return D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,  //
                        p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,  //
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w,  //
                        p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

}  // namespace

// Expects a unit quaternion. The axis is the raw vector part, so its length is the sine of half
// the angle, not 1: q = (0, 0, 0.7071, 0.7071) gives axis (0, 0, 0.7071) and angle pi/2. Either
// output may be null.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle) {
  if (axis) {
    axis->x = q->x;
    axis->y = q->y;
    axis->z = q->z;
  }
  // Rounding can leave w slightly outside [-1, 1], where acos returns NaN; the clamp prevents
  // that. The angle lies in [0, 2 pi].
  if (angle) *angle = 2.0f * std::acos(std::clamp(q->w, -1.0f, 1.0f));
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  // The matrix of a unit quaternion has _23 - _32 = 4xw, _31 - _13 = 4yw,
  // _12 - _21 = 4zw and diagonal 1 - 2(b^2 + c^2); divide by the largest of
  // 4|w|, 4|x|, 4|y|, 4|z| for accuracy.
  const float trace = m->_11 + m->_22 + m->_33;
  float x, y, z, w;
  // For a rotation the trace is 4w^2 - 1, so a positive one means |w| > 0.5. Here s is above 2 and
  // the division needs no zero check. The identity has trace 3, so s = 4 and w = 1.
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(trace + 1.0f);  // 4w
    const float inv = 1.0f / s;
    w = 0.25f * s;
    x = (m->_23 - m->_32) * inv;
    y = (m->_31 - m->_13) * inv;
    z = (m->_12 - m->_21) * inv;
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    // For a rotation the radicand is 4x^2, and sums such as _12 + _21 are 4xy, so multiplying by 1
    // / (4x) leaves y. A half turn about x has diagonal (1, -1, -1): trace -1, s = 4, x = 1.
    const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m->_11 - m->_22 - m->_33));  // 4x
    const float inv = s != 0.0f ? 1.0f / s : 0.0f;
    x = 0.25f * s;
    y = (m->_12 + m->_21) * inv;
    z = (m->_13 + m->_31) * inv;
    w = (m->_23 - m->_32) * inv;
  } else if (m->_22 >= m->_33) {
    const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m->_22 - m->_11 - m->_33));  // 4y
    const float inv = s != 0.0f ? 1.0f / s : 0.0f;
    x = (m->_12 + m->_21) * inv;
    y = 0.25f * s;
    z = (m->_23 + m->_32) * inv;
    w = (m->_31 - m->_13) * inv;
  } else {
    const float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m->_33 - m->_11 - m->_22));  // 4z
    const float inv = s != 0.0f ? 1.0f / s : 0.0f;
    x = (m->_13 + m->_31) * inv;
    y = (m->_23 + m->_32) * inv;
    z = 0.25f * s;
    w = (m->_12 - m->_21) * inv;
  }
  out->x = x;
  out->y = y;
  out->z = z;
  out->w = w;
  return out;
}

// The axis may have any nonzero length. Sine and cosine take half the angle: axis (0, 0, 2) with
// angle pi gives (0, 0, 1, 0).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float s = std::sin(0.5f * angle);
  out->x = n.x * s;
  out->y = n.y * s;
  out->z = n.z * s;
  out->w = std::cos(0.5f * angle);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  // qYaw * qPitch * qRoll (Hamilton): roll first, yaw last.
  const float sy = std::sin(0.5f * yaw), cy = std::cos(0.5f * yaw);
  const float sp = std::sin(0.5f * pitch), cp = std::cos(0.5f * pitch);
  const float sr = std::sin(0.5f * roll), cr = std::cos(0.5f * roll);
  out->x = cy * sp * cr + sy * cp * sr;
  out->y = sy * cp * cr - cy * sp * sr;
  out->z = cy * cp * sr - sy * sp * cr;
  out->w = cy * cp * cr + sy * sp * sr;
  return out;
}

// The operands are swapped because the right factor of a Hamilton product acts first. The product
// is complete before it is stored, so out may be q1 or q2.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
  *out = hamilton(*q2, *q1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  const float len = D3DXQuaternionLength(q);
  // A zero quaternion has no direction; it stays zero instead of turning into NaN.
  if (len == 0.0f) {
    out->x = out->y = out->z = out->w = 0.0f;
    return out;
  }
  const float inv = 1.0f / len;
  out->x = q->x * inv;
  out->y = q->y * inv;
  out->z = q->z * inv;
  out->w = q->w * inv;
  return out;
}

// Conjugate over squared length, so q need not be a unit: (0, 0, 0, 2) gives (0, 0, 0, 0.5). Zero
// gives zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  const float lsq = D3DXQuaternionLengthSq(q);
  if (lsq == 0.0f) {
    out->x = out->y = out->z = out->w = 0.0f;
    return out;
  }
  const float inv = 1.0f / lsq;
  out->x = -q->x * inv;
  out->y = -q->y * inv;
  out->z = -q->z * inv;
  out->w = q->w * inv;
  return out;
}

D3DXQUATERNION* D3DXQuaternionLn(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  // q = (v sin a, cos a) with unit v gives (v a, 0).
  float t = 1.0f;
  // Expects a unit q, whose vector part has length sin a; scaling by a / sin a makes that length
  // a. With w = 0.7071, a = 0.7854 and t = 1.1107. At |w| >= 1 the factor stays 1, which avoids
  // acos outside its range and a division by zero.
  if (std::fabs(q->w) < 1.0f) {
    const float a = std::acos(q->w);
    const float s = std::sin(a);
    if (s != 0.0f) t = a / s;
  }
  out->x = q->x * t;
  out->y = q->y * t;
  out->z = q->z * t;
  out->w = 0.0f;
  return out;
}

D3DXQUATERNION* D3DXQuaternionExp(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  // (v a, 0) with unit v gives (v sin a, cos a).
  const float a = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
  // sin(a) / a tends to 1 as a goes to 0, so a zero vector part gives the identity. The w of the
  // input is ignored.
  const float t = a != 0.0f ? std::sin(a) / a : 1.0f;
  out->x = q->x * t;
  out->y = q->y * t;
  out->z = q->z * t;
  out->w = std::cos(a);
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2, FLOAT t) {
  float cosTheta = D3DXQuaternionDot(q1, q2);
  float sign = 1.0f;
  if (cosTheta < 0.0f) {  // -q2 is the same rotation by the shorter way
    cosTheta = -cosTheta;
    sign = -1.0f;
  }
  float k1 = 1.0f - t;
  float k2 = t;
  // For nearly equal rotations sin(theta) approaches zero and rounding could push the cosine above
  // 1, so the linear weights 1 - t and t are kept. Otherwise, at a right angle and t = 0.5, both
  // weights are 0.7071.
  if (cosTheta < 1.0f - 1e-6f) {
    const float theta = std::acos(cosTheta);
    const float invSin = 1.0f / std::sin(theta);
    k1 = std::sin(k1 * theta) * invSin;
    k2 = std::sin(k2 * theta) * invSin;
  }
  k2 *= sign;
  const D3DXQUATERNION a = *q1, b = *q2;
  out->x = k1 * a.x + k2 * b.x;
  out->y = k1 * a.y + k2 * b.y;
  out->z = k1 * a.z + k2 * b.z;
  out->w = k1 * a.w + k2 * b.w;
  return out;
}

D3DXQUATERNION* D3DXQuaternionSquad(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, const D3DXQUATERNION* c, FLOAT t) {
  D3DXQUATERNION s1, s2;
  D3DXQuaternionSlerp(&s1, q1, c, t);
  D3DXQuaternionSlerp(&s2, a, b, t);
  // The weight 2t(1 - t) is 0 at both ends and peaks at 0.5 for t = 0.5. The curve therefore
  // starts at q1 and ends at c (up to sign), while a and b only bend it in between.
  return D3DXQuaternionSlerp(out, &s1, &s2, 2.0f * t * (1.0f - t));
}

// Prepares the segment from q1 to q2 for D3DXQuaternionSquad, with q0 and q3 shaping only the
// control points. Outputs may be null and are written after all inputs have been read.
void D3DXQuaternionSquadSetup(D3DXQUATERNION* outA, D3DXQUATERNION* outB, D3DXQUATERNION* outC,
                              const D3DXQUATERNION* q0, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                              const D3DXQUATERNION* q3) {
  // Take each neighbour on the same side of the 4D sphere as its predecessor,
  // then the inner control point of segment i is
  // q_i * exp(-(ln(q_i^-1 q_(i+1)) + ln(q_i^-1 q_(i-1))) / 4)   (Hamilton).
  const D3DXQUATERNION p1 = *q1;
  const D3DXQUATERNION p0 = D3DXQuaternionDot(q0, &p1) < 0.0f ? -*q0 : *q0;
  const D3DXQUATERNION p2 = D3DXQuaternionDot(&p1, q2) < 0.0f ? -*q2 : *q2;
  // Compared with p2, not q2, so that a sign flip of q2 carries on to q3.
  const D3DXQUATERNION p3 = D3DXQuaternionDot(&p2, q3) < 0.0f ? -*q3 : *q3;

  // When the keys are evenly spaced along one rotation, the two logarithms cancel, the exponential
  // is the identity and the control point is cur itself.
  auto control = [](const D3DXQUATERNION& prev, const D3DXQUATERNION& cur, const D3DXQUATERNION& next) {
    D3DXQUATERNION inv, l1, l2, e;
    D3DXQuaternionInverse(&inv, &cur);
    const D3DXQUATERNION toNext = hamilton(inv, next);
    const D3DXQUATERNION toPrev = hamilton(inv, prev);
    D3DXQuaternionLn(&l1, &toNext);
    D3DXQuaternionLn(&l2, &toPrev);
    const D3DXQUATERNION sum = (l1 + l2) * -0.25f;
    D3DXQuaternionExp(&e, &sum);
    return hamilton(cur, e);
  };
  const D3DXQUATERNION a = control(p0, p1, p2);
  const D3DXQUATERNION b = control(p1, p2, p3);
  if (outA) *outA = a;
  if (outB) *outB = b;
  // Hands back the sign-adjusted q2, the one from which a and b were derived.
  if (outC) *outC = p2;
}

D3DXQUATERNION* D3DXQuaternionBaryCentric(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                          const D3DXQUATERNION* q3, FLOAT f, FLOAT g) {
  const float fg = f + g;
  // Avoids dividing by zero in g / fg below; f = -g also ends here and gives q1.
  if (fg == 0.0f) {
    *out = *q1;
    return out;
  }
  D3DXQUATERNION s1, s2;
  // Moves from q1 towards q2 and q3 by the same fraction, then blends the two results. f = g =
  // 0.25 goes halfway along both and takes their middle; f = 1, g = 0 gives q2.
  D3DXQuaternionSlerp(&s1, q1, q2, fg);
  D3DXQuaternionSlerp(&s2, q1, q3, fg);
  return D3DXQuaternionSlerp(out, &s1, &s2, g / fg);
}
