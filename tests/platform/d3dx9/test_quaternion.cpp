// Quaternions: multiplication order, yaw-pitch-roll, matrix round trip,
// interpolation.
#include <gtest/gtest.h>

#include <cmath>

#include "mathtest.h"
#include "platform/d3dx9/d3dx9math.h"

using namespace mathtest;

namespace {

D3DXQUATERNION ypr(float yaw, float pitch, float roll) {
  D3DXQUATERNION q;
  return *D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
}

D3DXQUATERNION axisAngle(D3DXVECTOR3 axis, float angle) {
  D3DXQUATERNION q;
  return *D3DXQuaternionRotationAxis(&q, &axis, angle);
}

D3DXQUATERNION slerp(const D3DXQUATERNION& a, const D3DXQUATERNION& b, float t) {
  D3DXQUATERNION q;
  return *D3DXQuaternionSlerp(&q, &a, &b, t);
}

TEST(QuaternionYawPitchRoll, SingleAnglesAreHalfAngleRotationsAboutTheirAxes) {
  const float s = kHalfSqrt2;
  EXPECT_TRUE(near(ypr(90 * kDeg, 0, 0), 0, s, 0, s));  // yaw about y
  EXPECT_TRUE(near(ypr(0, 90 * kDeg, 0), s, 0, 0, s));  // pitch about x
  EXPECT_TRUE(near(ypr(0, 0, 90 * kDeg), 0, 0, s, s));  // roll about z
  EXPECT_TRUE(near(ypr(0, 0, 0), 0, 0, 0, 1));
  // The engine's degree factor (pi / 180 as a float) gives the same.
  EXPECT_TRUE(near(ypr(90 * 0.01745329238474369f, 0, 0), 0, s, 0, s));
}

TEST(QuaternionYawPitchRoll, MatchesMatrixYawPitchRoll) {
  const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {2.5f, 1.2f, -2.9f}, {-1.0f, 0.2f, 0.0f}, {3.1f, -1.5f, 0.7f}};
  for (const auto& a : angles) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, a[0], a[1], a[2]);
    EXPECT_TRUE(near(quatMatrix(ypr(a[0], a[1], a[2])), m));
  }
}

TEST(QuaternionMultiply, FirstArgumentRotatesFirst) {
  const D3DXQUATERNION yaw = ypr(90 * kDeg, 0, 0), pitch = ypr(0, 90 * kDeg, 0);
  D3DXQUATERNION q;
  D3DXQuaternionMultiply(&q, &yaw, &pitch);
  // Hamilton product pitch * yaw worked by hand.
  EXPECT_TRUE(near(q, 0.5f, 0.5f, 0.5f, 0.5f));
  // Yaw first takes (1, 0, 0) to (0, 0, -1); pitch then takes it to (0, 1, 0).
  EXPECT_TRUE(near(coord({1, 0, 0}, quatMatrix(q)), 0, 1, 0));
  EXPECT_TRUE(near(quatMatrix(q), rotY(90 * kDeg) * rotX(90 * kDeg)));
  EXPECT_EQ(yaw * pitch, q);

  // In general: the matrix of Multiply(a, b) is matrix(a) * matrix(b).
  const D3DXQUATERNION a = ypr(0.4f, -1.2f, 2.0f), b = axisAngle({1, 2, -3}, 0.9f);
  D3DXQuaternionMultiply(&q, &a, &b);
  EXPECT_TRUE(near(quatMatrix(q), quatMatrix(a) * quatMatrix(b)));

  // Output aliasing either input.
  D3DXQUATERNION c = a;
  D3DXQuaternionMultiply(&c, &c, &b);
  EXPECT_TRUE(near(c, q.x, q.y, q.z, q.w));
  c = b;
  D3DXQuaternionMultiply(&c, &a, &c);
  EXPECT_TRUE(near(c, q.x, q.y, q.z, q.w));
  c = a;
  c *= b;
  EXPECT_TRUE(near(c, q.x, q.y, q.z, q.w));
}

TEST(QuaternionMatrix, RoundTripThroughMatrix) {
  // Includes half turns, which take each branch of the conversion (w = 0 with
  // x, y or z the largest).
  const D3DXQUATERNION cases[] = {ypr(0.3f, -0.7f, 1.1f),         ypr(2.5f, 1.2f, -2.9f),
                                  axisAngle({1, 0, 0}, D3DX_PI),  axisAngle({0, 1, 0}, D3DX_PI),
                                  axisAngle({0, 0, 1}, D3DX_PI),  axisAngle({1, 2, 3}, 3.0f),
                                  axisAngle({-3, 1, 0.5f}, 2.9f), D3DXQUATERNION(0, 0, 0, 1)};
  for (const auto& q : cases) {
    const D3DXMATRIX m = quatMatrix(q);
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &m);
    EXPECT_TRUE(sameRotation(back, q));
  }
  // A rotation matrix built directly converts to the matching quaternion.
  D3DXQUATERNION q;
  const D3DXMATRIX ry = rotY(90 * kDeg);
  EXPECT_TRUE(sameRotation(*D3DXQuaternionRotationMatrix(&q, &ry), ypr(90 * kDeg, 0, 0)));
}

TEST(QuaternionAxisAngle, RotationAxisMatchesMatrixAndConvertsBack) {
  const D3DXVECTOR3 axis(0, 2, 0);
  const D3DXQUATERNION q = axisAngle(axis, 1.0f);
  EXPECT_TRUE(near(q, 0, std::sin(0.5f), 0, std::cos(0.5f)));
  D3DXMATRIX m;
  const D3DXVECTOR3 tilted(1, -2, 0.5f);
  D3DXMatrixRotationAxis(&m, &tilted, 0.8f);
  EXPECT_TRUE(near(quatMatrix(axisAngle(tilted, 0.8f)), m));

  D3DXVECTOR3 gotAxis;
  float angle = 0;
  D3DXQuaternionToAxisAngle(&q, &gotAxis, &angle);
  EXPECT_FLOAT_EQ(angle, 1.0f);
  EXPECT_TRUE(near(gotAxis, 0, std::sin(0.5f), 0));  // the stored vector part
  // Zero axis at angle 0 is the identity.
  const D3DXQUATERNION none = axisAngle({0, 0, 0}, 0.0f);
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&none));
}

TEST(QuaternionSlerp, HalfwayEndpointsAndShortestArc) {
  const D3DXQUATERNION id(0, 0, 0, 1), yaw90 = ypr(90 * kDeg, 0, 0);
  // Halfway between no turn and yaw 90 is yaw 45: (0, sin 22.5, 0, cos 22.5).
  EXPECT_TRUE(near(slerp(id, yaw90, 0.5f), 0, 0.38268343f, 0, 0.92387953f));
  EXPECT_TRUE(near(slerp(id, yaw90, 0.0f), 0, 0, 0, 1));
  EXPECT_TRUE(near(slerp(id, yaw90, 1.0f), yaw90.x, yaw90.y, yaw90.z, yaw90.w));
  // -q is the same rotation; slerp goes the short way to it.
  EXPECT_TRUE(near(slerp(id, -yaw90, 0.5f), 0, 0.38268343f, 0, 0.92387953f));
  // Nearly equal inputs neither blow up nor drift.
  const D3DXQUATERNION tiny = ypr(1e-4f, 0, 0);
  const D3DXQUATERNION mid = slerp(id, tiny, 0.5f);
  EXPECT_TRUE(sameRotation(mid, ypr(0.5e-4f, 0, 0)));
  // Output may alias an input.
  D3DXQUATERNION q = id;
  D3DXQuaternionSlerp(&q, &q, &yaw90, 0.5f);
  EXPECT_TRUE(near(q, 0, 0.38268343f, 0, 0.92387953f));
}

TEST(QuaternionSquad, PassesThroughKeysAndMatchesSlerpOnOneAxis) {
  // Evenly spaced turns about one axis: the spline is the plain slerp.
  const D3DXQUATERNION k0 = ypr(0.0f, 0, 0), k1 = ypr(0.5f, 0, 0), k2 = ypr(1.0f, 0, 0), k3 = ypr(1.5f, 0, 0);
  D3DXQUATERNION a, b, c, q;
  D3DXQuaternionSquadSetup(&a, &b, &c, &k0, &k1, &k2, &k3);
  EXPECT_TRUE(sameRotation(*D3DXQuaternionSquad(&q, &k1, &a, &b, &c, 0.0f), k1));
  EXPECT_TRUE(sameRotation(*D3DXQuaternionSquad(&q, &k1, &a, &b, &c, 1.0f), k2));
  EXPECT_TRUE(sameRotation(*D3DXQuaternionSquad(&q, &k1, &a, &b, &c, 0.3f), ypr(0.65f, 0, 0)));

  // Different axes: still through the keys, and unit length between them.
  const D3DXQUATERNION m0 = ypr(0, 0.3f, 0), m1 = ypr(0.5f, 0, 0), m2 = ypr(0.5f, 0.6f, 0.2f), m3 = ypr(-1, 1, 0);
  D3DXQuaternionSquadSetup(&a, &b, &c, &m0, &m1, &m2, &m3);
  EXPECT_TRUE(sameRotation(*D3DXQuaternionSquad(&q, &m1, &a, &b, &c, 0.0f), m1));
  EXPECT_TRUE(sameRotation(*D3DXQuaternionSquad(&q, &m1, &a, &b, &c, 1.0f), m2));
  EXPECT_NEAR(D3DXQuaternionLength(D3DXQuaternionSquad(&q, &m1, &a, &b, &c, 0.5f)), 1.0f, 1e-5f);
}

TEST(QuaternionMisc, NormalizeInverseConjugateLnExpBaryCentric) {
  D3DXQUATERNION q;
  const D3DXQUATERNION zero(0, 0, 0, 0);
  EXPECT_TRUE(near(*D3DXQuaternionNormalize(&q, &zero), 0, 0, 0, 0));
  EXPECT_TRUE(near(*D3DXQuaternionInverse(&q, &zero), 0, 0, 0, 0));
  const D3DXQUATERNION big(0, 0, 3, 4);
  EXPECT_TRUE(near(*D3DXQuaternionNormalize(&q, &big), 0, 0, 0.6f, 0.8f));

  const D3DXQUATERNION r = axisAngle({1, 2, 3}, 1.3f);
  D3DXQUATERNION inv, prod;
  D3DXQuaternionInverse(&inv, &r);
  EXPECT_TRUE(near(*D3DXQuaternionMultiply(&prod, &r, &inv), 0, 0, 0, 1));
  EXPECT_TRUE(near(*D3DXQuaternionInverse(&q, &big), 0, 0, -0.12f, 0.16f));  // conjugate / 25
  EXPECT_TRUE(near(*D3DXQuaternionConjugate(&q, &r), -r.x, -r.y, -r.z, r.w));

  // ln of a turn by a about unit axis n is (n a / 2, 0); exp undoes it.
  D3DXQUATERNION l, e;
  D3DXQuaternionLn(&l, &r);
  const float n = 1.0f / std::sqrt(14.0f);
  EXPECT_TRUE(near(l, n * 0.65f, 2 * n * 0.65f, 3 * n * 0.65f, 0));
  EXPECT_TRUE(near(*D3DXQuaternionExp(&e, &l), r.x, r.y, r.z, r.w));
  const D3DXQUATERNION id(0, 0, 0, 1);
  EXPECT_TRUE(near(*D3DXQuaternionLn(&l, &id), 0, 0, 0, 0));
  EXPECT_TRUE(near(*D3DXQuaternionExp(&e, &l), 0, 0, 0, 1));

  const D3DXQUATERNION q2 = ypr(1, 0, 0), q3 = ypr(0, 1, 0);
  EXPECT_TRUE(near(*D3DXQuaternionBaryCentric(&q, &id, &q2, &q3, 0, 0), 0, 0, 0, 1));
  EXPECT_TRUE(sameRotation(*D3DXQuaternionBaryCentric(&q, &id, &q2, &q3, 1, 0), q2));
  EXPECT_TRUE(sameRotation(*D3DXQuaternionBaryCentric(&q, &id, &q2, &q3, 0, 1), q3));
}

}  // namespace
