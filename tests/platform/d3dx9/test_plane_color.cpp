// Planes and colours.
#include <gtest/gtest.h>

#include "mathtest.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"

using namespace mathtest;

namespace {

// The vectors are taken by value so that callers can pass braced literals and their addresses can
// still go to the D3DX call. That call returns its output pointer, and the plane is copied out
// through it before p goes out of scope.
D3DXPLANE fromPoints(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c) {
  D3DXPLANE p;
  return *D3DXPlaneFromPoints(&p, &a, &b, &c);
}

TEST(Plane, FromPointsNormalFollowsPointOrder) {
  // Local points of a water surface: P0 (0,0,0), P1 (0,0,1), P2 (1,0,0).
  // cross(P1 - P0, P2 - P0) = (0, 1, 0): the plane faces +y; swapping the
  // last two points gives the opposite plane.
  EXPECT_TRUE(near(fromPoints({0, 0, 0}, {0, 0, 1}, {1, 0, 0}), 0, 1, 0, 0));
  EXPECT_TRUE(near(fromPoints({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), 0, -1, 0, 0));
  // The cross product is (0, 15, 0), which is scaled to (0, 1, 0). d is minus the normal dotted
  // with the first point, so -2 here.
  EXPECT_TRUE(near(fromPoints({0, 2, 0}, {0, 2, 5}, {3, 2, 0}), 0, 1, 0, -2));  // normal made unit length
  // A tilted plane x + y = 1: cross((0, 0, 1), (-1, 1, 0)) = (-1, -1, 0).
  const float s = kHalfSqrt2;
  EXPECT_TRUE(near(fromPoints({1, 0, 0}, {1, 0, 1}, {0, 1, 0}), -s, -s, 0, s));
  // Degenerate (collinear) points give zeros, not NaN.
  EXPECT_TRUE(near(fromPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 0, 0, 0, 0));
}

// Planes are stored as a, b, c, d with ax + by + cz + d = 0 for the points on them.
TEST(Plane, PointNormalDotsAndNormalize) {
  D3DXPLANE p;
  const D3DXVECTOR3 point(1, 2, 3), normal(0, 2, 0);
  EXPECT_TRUE(near(*D3DXPlaneFromPointNormal(&p, &point, &normal), 0, 2, 0, -4));  // normal as given
  const D3DXVECTOR3 q(5, 7, 9);
  // With the plane (0, 2, 0, -4), a point counts d once: 2*7 - 4 = 10. A direction ignores d and
  // gives 14, and the four-component form weighs d by w: 14 - 4*0.5 = 12.
  EXPECT_EQ(D3DXPlaneDotCoord(&p, &q), 10.0f);
  EXPECT_EQ(D3DXPlaneDotNormal(&p, &q), 14.0f);
  const D3DXVECTOR4 q4(5, 7, 9, 0.5f);
  EXPECT_EQ(D3DXPlaneDot(&p, &q4), 12.0f);

  const D3DXPLANE raw(0, 3, 4, 10), zero(0, 0, 0, 5);
  // All four components are divided by the normal's length, here 5, so d goes from 10 to 2 and the
  // plane stays where it was. A normal of length zero clears d as well.
  EXPECT_TRUE(near(*D3DXPlaneNormalize(&p, &raw), 0, 0.6f, 0.8f, 2));
  EXPECT_TRUE(near(*D3DXPlaneNormalize(&p, &zero), 0, 0, 0, 0));
  EXPECT_TRUE(near(*D3DXPlaneScale(&p, &raw, 0.5f), 0, 1.5f, 2, 5));
}

TEST(Plane, IntersectLineAlsoBeyondSegmentAndNotWhenParallel) {
  const D3DXPLANE ground(0, 1, 0, 0);
  D3DXVECTOR3 r;
  const D3DXVECTOR3 a(0, 1, 0), b(0, -1, 0), c(1, 2, 3), d(1, 4, 3), e(0, 1, 0), f(5, 1, 0);
  EXPECT_TRUE(near(*D3DXPlaneIntersectLine(&r, &ground, &a, &b), 0, 0, 0));
  // Both ends lie above the ground, at y = 2 and y = 4, so the hit is one whole step back from c.
  EXPECT_TRUE(near(*D3DXPlaneIntersectLine(&r, &ground, &c, &d), 1, 0, 3));  // the line, not the segment
  // The marker value shows that a parallel line leaves the output untouched as well as returning
  // null.
  r = D3DXVECTOR3(9, 9, 9);
  EXPECT_EQ(D3DXPlaneIntersectLine(&r, &ground, &e, &f), nullptr);
  EXPECT_TRUE(near(r, 9, 9, 9));
}

// D3DXPlaneTransform expects the inverse transpose of the matrix that moves the points, so the
// caller has to invert and then transpose first.
TEST(Plane, TransformByInverseTransposeMovesPlaneWithPoints) {
  // Move everything up by 2: the ground y = 0 becomes y = 2.
  D3DXMATRIX inv, it;
  const D3DXMATRIX up2 = translation(0, 2, 0);
  D3DXMatrixInverse(&inv, nullptr, &up2);
  D3DXMatrixTranspose(&it, &inv);
  const D3DXPLANE ground(0, 1, 0, 0);
  D3DXPLANE p;
  EXPECT_TRUE(near(*D3DXPlaneTransform(&p, &ground, &it), 0, 1, 0, -2));

  // Turned and moved: a point on the plane stays on it.
  const D3DXMATRIX m = rotZ(0.6f) * translation(3, -1, 2);
  D3DXMatrixInverse(&inv, nullptr, &m);
  D3DXMatrixTranspose(&it, &inv);
  const D3DXPLANE slope = fromPoints({0, 1, 0}, {0, 1, 1}, {1, 2, 0});
  D3DXPLANE planes[2] = {slope, ground};
  // Source and destination are the same array, so each plane must be read in full before its
  // result is written.
  D3DXPlaneTransformArray(planes, sizeof(D3DXPLANE), planes, sizeof(D3DXPLANE), &it, 2);  // in place
  const D3DXVECTOR3 onSlope = coord({1, 2, 0}, m), onGround = coord({4, 0, -2}, m);
  EXPECT_NEAR(D3DXPlaneDotCoord(&planes[0], &onSlope), 0, 1e-5f);
  EXPECT_NEAR(D3DXPlaneDotCoord(&planes[1], &onGround), 0, 1e-5f);
}

TEST(Color, FromPackedUsesOneOver255) {
  const D3DXCOLOR c(0x80FF4000u);
  constexpr float f = 0.003921568859368563f;  // 1/255 as a float
  // The comparisons are exact, so unpacking has to multiply by this float constant; a division by
  // 255 could differ in the last bit.
  EXPECT_EQ(c.r, 255 * f);
  EXPECT_EQ(c.g, 64 * f);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_EQ(c.a, 128 * f);
}

TEST(Color, ToPackedClampsAndRounds) {
  EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(1.5f, -0.2f, 0.5f, 1.0f)), 0xFFFF0080u);  // 0.5*255+0.5 = 128
  EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f)), 0x00000000u);
  // Each channel is scaled by 255, has 0.5 added and is cut to an integer: 0.999 gives 0, 1.001
  // gives 1, and alpha 254.99 gives 0xFE.
  EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(0.499f / 255, 0.501f / 255, 1.0f, 0.998f)), 0xFE0001FFu);
  // Every byte survives the round trip in every channel.
  for (DWORD v = 0; v < 256; ++v) {
    // Since 7 is odd, v * 7 modulo 256 also takes every byte value once. For v = 1 the packed
    // colour is 0x01FE0107.
    const DWORD packed = (v << 24) | ((255 - v) << 16) | (v << 8) | ((v * 7) & 0xff);
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(packed)), packed) << v;
  }
}

TEST(Color, PackingMacros) {
  EXPECT_EQ(D3DCOLOR_ARGB(1, 2, 3, 4), 0x01020304u);
  EXPECT_EQ(D3DCOLOR_RGBA(1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(D3DCOLOR_XRGB(1, 2, 3), 0xFF010203u);
  EXPECT_EQ(D3DCOLOR_ARGB(255, 255, 255, 255), 0xFFFFFFFFu);
  EXPECT_EQ(D3DCOLOR_COLORVALUE(1.0f, 0.5f, 0.0f, 1.0f), 0xFFFF7F00u);   // truncated, not rounded
  EXPECT_EQ(D3DCOLOR_COLORVALUE(2.0f, -1.0f, 0.0f, 1.0f), 0xFFFF0000u);  // held to 0..1
}

TEST(Color, ConversionsAndOperators) {
  const D3DCOLORVALUE cv{0.1f, 0.2f, 0.3f, 0.4f};
  D3DXCOLOR c(cv);
  EXPECT_TRUE(near(c, 0.1f, 0.2f, 0.3f, 0.4f));
  const D3DCOLORVALUE& back = c;
  EXPECT_EQ(back.b, 0.3f);
  const D3DCOLORVALUE* ptr = c;
  EXPECT_EQ(ptr->a, 0.4f);
  // Seen as floats the order is r, g, b, a, so index 1 is green, unlike the packed form with alpha
  // in the top byte.
  const float* f = c;
  EXPECT_EQ(f[1], 0.2f);
  EXPECT_TRUE(near(c * 2.0f, 0.2f, 0.4f, 0.6f, 0.8f));
  EXPECT_TRUE(near(c + c - c, 0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_TRUE(near(c / 2.0f, 0.05f, 0.1f, 0.15f, 0.2f));
  EXPECT_TRUE(c == D3DXCOLOR(cv));
}

TEST(Color, ColorFunctions) {
  const D3DXCOLOR a(0.2f, 0.4f, 0.6f, 0.8f), b(1.0f, 0.5f, 0.0f, 0.5f);
  D3DXCOLOR r;
  EXPECT_TRUE(near(*D3DXColorNegative(&r, &a), 0.8f, 0.6f, 0.4f, 0.8f));  // alpha kept
  EXPECT_TRUE(near(*D3DXColorModulate(&r, &a, &b), 0.2f, 0.2f, 0.0f, 0.4f));
  EXPECT_TRUE(near(*D3DXColorLerp(&r, &a, &b, 0.5f), 0.6f, 0.45f, 0.3f, 0.65f));
  // Sums and differences may leave 0..1; clamping belongs to the conversion to a packed colour.
  EXPECT_TRUE(near(*D3DXColorAdd(&r, &a, &b), 1.2f, 0.9f, 0.6f, 1.3f));
  EXPECT_TRUE(near(*D3DXColorSubtract(&r, &a, &b), -0.8f, -0.1f, 0.6f, 0.3f));
  EXPECT_TRUE(near(*D3DXColorScale(&r, &a, 0.5f), 0.1f, 0.2f, 0.3f, 0.4f));
  const float grey = 0.2f * 0.2125f + 0.4f * 0.7154f + 0.6f * 0.0721f;
  EXPECT_TRUE(near(*D3DXColorAdjustSaturation(&r, &a, 0.0f), grey, grey, grey, 0.8f));
  EXPECT_TRUE(near(*D3DXColorAdjustSaturation(&r, &a, 1.0f), 0.2f, 0.4f, 0.6f, 0.8f));
  // Contrast scales each colour channel's distance from 0.5 and keeps alpha: at 2.0, red becomes
  // 0.5 + 2*(0.2 - 0.5) = -0.1.
  EXPECT_TRUE(near(*D3DXColorAdjustContrast(&r, &a, 0.0f), 0.5f, 0.5f, 0.5f, 0.8f));
  EXPECT_TRUE(near(*D3DXColorAdjustContrast(&r, &a, 2.0f), -0.1f, 0.3f, 0.7f, 0.8f));
}

}  // namespace
