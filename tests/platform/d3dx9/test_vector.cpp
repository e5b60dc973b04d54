// Vectors: normalising, transforms (single and strided arrays), splines,
// projection to the screen and back, operators.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mathtest.h"
#include "platform/d3dx9/d3dx9math.h"

using namespace mathtest;

namespace {

// Checks the D3DX vector functions against results small enough to work out by hand. The functions
// return their output pointer, so many checks dereference the call directly inside near, which
// compares within a tolerance; exact comparison is kept for values a float holds exactly. The
// tests share no mutable state and can run in any order. Several pass the same object as input and
// output, because callers may rely on in-place use, and the array forms are held to the results of
// the single calls.
TEST(VectorNormalize, UnitLengthAndZeroStaysZero) {
  D3DXVECTOR3 v3;
  const D3DXVECTOR3 a(3, 4, 0), zero3(0, 0, 0);
  EXPECT_TRUE(near(*D3DXVec3Normalize(&v3, &a), 0.6f, 0.8f, 0));
  EXPECT_TRUE(near(*D3DXVec3Normalize(&v3, &zero3), 0, 0, 0));  // zeros, not NaN
  v3 = D3DXVECTOR3(0, -5, 0);
  EXPECT_TRUE(near(*D3DXVec3Normalize(&v3, &v3), 0, -1, 0));  // in place

  D3DXVECTOR2 v2;
  const D3DXVECTOR2 b(-3, 4), zero2(0, 0);
  EXPECT_TRUE(near(*D3DXVec2Normalize(&v2, &b), -0.6f, 0.8f));
  EXPECT_TRUE(near(*D3DXVec2Normalize(&v2, &zero2), 0, 0));

  D3DXVECTOR4 v4;
  const D3DXVECTOR4 c(1, 1, 1, 1), zero4(0, 0, 0, 0);
  // The length of (1, 1, 1, 1) is sqrt(4) = 2, so each component becomes 0.5; a version that left
  // w out of the length would give 0.577.
  EXPECT_TRUE(near(*D3DXVec4Normalize(&v4, &c), 0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(near(*D3DXVec4Normalize(&v4, &zero4), 0, 0, 0, 0));
}

TEST(VectorBasics, LengthDotCrossLerpMinMax) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), a(1, 2, 3), b(4, -5, 6);
  D3DXVECTOR3 r;
  EXPECT_TRUE(near(*D3DXVec3Cross(&r, &x, &y), 0, 0, 1));
  // (2*6 - 3*(-5), 3*4 - 1*6, 1*(-5) - 2*4) = (27, 6, -13).
  EXPECT_TRUE(near(*D3DXVec3Cross(&r, &a, &b), 27, 6, -13));
  r = a;
  // The result has to be complete before it is stored. If x were written first, y would be
  // computed as 3*4 - 27*6 = -150 instead of 6.
  EXPECT_TRUE(near(*D3DXVec3Cross(&r, &r, &b), 27, 6, -13));  // in place
  // 4 - 10 + 18 = 12. Small whole numbers are exact in a float, so plain equality holds here,
  // while the square root below needs a tolerance.
  EXPECT_EQ(D3DXVec3Dot(&a, &b), 12.0f);
  EXPECT_EQ(D3DXVec3LengthSq(&a), 14.0f);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&a), std::sqrt(14.0f));
  EXPECT_TRUE(near(*D3DXVec3Lerp(&r, &a, &b, 0.5f), 2.5f, -1.5f, 4.5f));
  EXPECT_TRUE(near(*D3DXVec3Minimize(&r, &a, &b), 1, -5, 3));
  EXPECT_TRUE(near(*D3DXVec3Maximize(&r, &a, &b), 4, 2, 6));

  const D3DXVECTOR2 p(1, 0), q(0, 1);
  // The value is p.x * q.y - p.y * q.x, so swapping the arguments flips the sign.
  EXPECT_EQ(D3DXVec2CCW(&p, &q), 1.0f);
  EXPECT_EQ(D3DXVec2CCW(&q, &p), -1.0f);
}

TEST(VectorTransform, CoordDividesByWAndNormalIgnoresTranslation) {
  const D3DXVECTOR3 v(2, 4, 6);
  D3DXMATRIX halve = identity();
  // With _44 = 2 the transformed point is (2, 4, 6, 2), and dividing by w gives (1, 2, 3).
  halve._44 = 2.0f;
  EXPECT_TRUE(near(coord(v, halve), 1, 2, 3));

  // w taken from z: (x, y, z, 1) * m has w = z + 1.
  D3DXMATRIX persp = identity();
  persp._34 = 1.0f;
  // Here w = 3 + 1 = 4, so (2, 4, 3) becomes (2/4, 4/4, 3/4).
  EXPECT_TRUE(near(coord({2, 4, 3}, persp), 0.5f, 1, 0.75f));

  const D3DXMATRIX move = translation(5, 6, 7);
  D3DXVECTOR3 r;
  const D3DXVECTOR3 n(1, 2, 3);
  // A normal is transformed as if its w were 0, so the translation row adds nothing; the same
  // input taken as a coordinate does move by (5, 6, 7).
  EXPECT_TRUE(near(*D3DXVec3TransformNormal(&r, &n, &move), 1, 2, 3));
  EXPECT_TRUE(near(coord(n, move), 6, 8, 10));
  D3DXVECTOR4 r4;
  // The four-component result keeps w = 6 + 1 = 7 and is not divided by it.
  EXPECT_TRUE(near(*D3DXVec3Transform(&r4, &v, &persp), 2, 4, 6, 7));
  const D3DXVECTOR4 v4(1, 2, 3, 0);
  EXPECT_TRUE(near(*D3DXVec4Transform(&r4, &v4, &move), 1, 2, 3, 0));  // w = 0: a direction

  // In place.
  r = n;
  D3DXVec3TransformCoord(&r, &r, &move);
  EXPECT_TRUE(near(r, 6, 8, 10));
}

TEST(VectorTransform, StridedArraysMatchSingleCallsAndWorkInPlace) {
  // The stride of this struct is larger than a D3DXVECTOR3, so code that steps by the vector size
  // instead of the given stride reads u and v as positions.
  struct Vertex {
    D3DXVECTOR3 pos;
    float u, v;
  };
  std::vector<Vertex> verts;
  for (int i = 0; i < 7; ++i) verts.push_back({D3DXVECTOR3(i * 1.5f, -i * 0.5f, 3.0f - i), 9.0f, 8.0f});
  D3DXMATRIX m = rotY(0.4f) * translation(1, 2, 3);
  // Each point gets w = 1 + 0.1 * y. With y running from 0 down to -3, w goes from 1 to 0.7, so
  // the division matters and w never reaches zero.
  m._24 = 0.1f;  // make w vary

  std::vector<D3DXVECTOR3> coords(verts.size());
  D3DXVec3TransformCoordArray(coords.data(), sizeof(D3DXVECTOR3), &verts[0].pos, sizeof(Vertex), &m,
                              static_cast<UINT>(verts.size()));
  std::vector<D3DXVECTOR3> normals(verts.size());
  D3DXVec3TransformNormalArray(normals.data(), sizeof(D3DXVECTOR3), &verts[0].pos, sizeof(Vertex), &m,
                               static_cast<UINT>(verts.size()));
  std::vector<D3DXVECTOR4> full(verts.size());
  D3DXVec3TransformArray(full.data(), sizeof(D3DXVECTOR4), &verts[0].pos, sizeof(Vertex), &m,
                         static_cast<UINT>(verts.size()));
  // The single call is the reference for each element. The outputs are tightly packed while the
  // input is interleaved, so the two strides have to be applied separately.
  for (size_t i = 0; i < verts.size(); ++i) {
    D3DXVECTOR3 one;
    EXPECT_TRUE(near(coords[i], *D3DXVec3TransformCoord(&one, &verts[i].pos, &m)));
    EXPECT_TRUE(near(normals[i], *D3DXVec3TransformNormal(&one, &verts[i].pos, &m)));
    D3DXVECTOR4 one4;
    D3DXVec3Transform(&one4, &verts[i].pos, &m);
    EXPECT_TRUE(near(full[i], one4.x, one4.y, one4.z, one4.w));
  }

  // In place over the interleaved vertices; the texture coordinates stay.
  D3DXVec3TransformCoordArray(&verts[0].pos, sizeof(Vertex), &verts[0].pos, sizeof(Vertex), &m,
                              static_cast<UINT>(verts.size()));
  // The coords computed earlier serve as the expected values, since the source positions are
  // overwritten by now. Unchanged u and v show that only the position part of each stride was
  // written.
  for (size_t i = 0; i < verts.size(); ++i) {
    EXPECT_TRUE(near(verts[i].pos, coords[i]));
    EXPECT_EQ(verts[i].u, 9.0f);
    EXPECT_EQ(verts[i].v, 8.0f);
  }
}

TEST(VectorTransform, TwoDimensionalSpriteFrame) {
  // A sprite placed at (10, 20) turned 90 degrees: its origin moves to the
  // position, its x axis becomes (0, 1).
  D3DXMATRIX m;
  const D3DXVECTOR2 pos(10, 20);
  // The null arguments leave out the scaling and both centres, so the matrix is a rotation about
  // the origin followed by the move. (1, 0) turns into (0, 1) and lands on (10, 21).
  D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, nullptr, 90 * kDeg, &pos);
  const D3DXVECTOR2 pts[2] = {D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 0)};
  D3DXVECTOR2 out[2];
  D3DXVec2TransformCoordArray(out, sizeof(D3DXVECTOR2), pts, sizeof(D3DXVECTOR2), &m, 2);
  EXPECT_TRUE(near(out[0], 10, 20));
  EXPECT_TRUE(near(out[1], 10, 21));
  D3DXVec2TransformNormalArray(out, sizeof(D3DXVECTOR2), pts, sizeof(D3DXVECTOR2), &m, 2);
  EXPECT_TRUE(near(out[0], 0, 0));
  EXPECT_TRUE(near(out[1], 0, 1));
  D3DXVECTOR4 out4[2];
  // A 2D point enters as (x, y, 0, 1), which is why the full result ends in z = 0 and w = 1.
  D3DXVec2TransformArray(out4, sizeof(D3DXVECTOR4), pts, sizeof(D3DXVECTOR2), &m, 2);
  EXPECT_TRUE(near(out4[1], 10, 21, 0, 1));

  D3DXMATRIX half = identity();
  half._44 = 2.0f;
  D3DXVECTOR2 r;
  const D3DXVECTOR2 v(4, 6);
  EXPECT_TRUE(near(*D3DXVec2TransformCoord(&r, &v, &half), 2, 3));
}

struct SplineCase {
  // Four control values, the position s between p1 and p2, and the expected result. The table is
  // scalar; the test spreads each row over the vector components.
  float p0, p1, p2, p3, s, want;
};

// Worked from 0.5 (2 p1 + (p2 - p0) s + (2 p0 - 5 p1 + 4 p2 - p3) s^2
// + (3 p1 - p0 - 3 p2 + p3) s^3).
const SplineCase kCatmullRom[] = {
    {5, 1, 2, 9, 0.0f, 1},           // s = 0 gives p1
    {5, 1, 2, 9, 1.0f, 2},           // s = 1 gives p2
    {0, 1, 2, 3, 0.5f, 1.5f},        // evenly spaced points: straight line
    {0, 0, 1, 1, 0.5f, 0.5f},        //
    {0, 1, 0, 0, 0.5f, 0.5625f},     //
    {0, 0, 1, 1, 0.25f, 0.203125f},  // 0.5 (0.25 + 0.1875 - 0.03125)
};

TEST(VectorSpline, CatmullRomTableForEveryDimension) {
  for (const auto& c : kCatmullRom) {
    SCOPED_TRACE(testing::Message() << "s=" << c.s << " p1=" << c.p1);
    // The spline is linear in its points, so negated or doubled inputs must give a negated or
    // doubled result. A mix-up of components would show up as a wrong sign or factor.
    const D3DXVECTOR3 a(c.p0, -c.p0, 2 * c.p0), b(c.p1, -c.p1, 2 * c.p1), d(c.p2, -c.p2, 2 * c.p2),
        e(c.p3, -c.p3, 2 * c.p3);
    D3DXVECTOR3 r3;
    EXPECT_TRUE(near(*D3DXVec3CatmullRom(&r3, &a, &b, &d, &e, c.s), c.want, -c.want, 2 * c.want));
    // The constant components test the weights: they sum to 1 for any s, so a component that is 1
    // in all four points stays 1, and 0 stays 0.
    const D3DXVECTOR4 a4(c.p0, 0, 1, c.p0), b4(c.p1, 0, 1, c.p1), d4(c.p2, 0, 1, c.p2), e4(c.p3, 0, 1, c.p3);
    D3DXVECTOR4 r4;
    EXPECT_TRUE(near(*D3DXVec4CatmullRom(&r4, &a4, &b4, &d4, &e4, c.s), c.want, 0, 1, c.want));
    const D3DXVECTOR2 a2(c.p0, 1), b2(c.p1, 1), d2(c.p2, 1), e2(c.p3, 1);
    D3DXVECTOR2 r2;
    EXPECT_TRUE(near(*D3DXVec2CatmullRom(&r2, &a2, &b2, &d2, &e2, c.s), c.want, 1));
  }
  // Output aliasing an input.
  D3DXVECTOR3 p0(0, 0, 0), p1(1, 1, 1), p2(2, 2, 2), p3(3, 3, 3);
  // p1 is both the second control point and the output, so its components must be read before they
  // are replaced. The points are evenly spaced, so the middle is 1.5.
  D3DXVec3CatmullRom(&p1, &p0, &p1, &p2, &p3, 0.5f);
  EXPECT_TRUE(near(p1, 1.5f, 1.5f, 1.5f));
}

TEST(VectorSpline, HermiteBaryCentricLerp) {
  // From 0 with slope 1 to 1 with slope 1: h = (0.5, 0.125, 0.5, -0.125) at s = 0.5.
  const D3DXVECTOR3 v1(0, 0, 0), t1(1, 0, 0), v2(1, 0, 0), t2(1, 0, 0);
  D3DXVECTOR3 r;
  EXPECT_TRUE(near(*D3DXVec3Hermite(&r, &v1, &t1, &v2, &t2, 0.5f), 0.5f, 0, 0));
  EXPECT_TRUE(near(*D3DXVec3Hermite(&r, &v1, &t1, &v2, &t2, 0.0f), 0, 0, 0));
  EXPECT_TRUE(near(*D3DXVec3Hermite(&r, &v1, &t1, &v2, &t2, 1.0f), 1, 0, 0));
  const D3DXVECTOR3 up(0, 4, 0);
  EXPECT_TRUE(near(*D3DXVec3Hermite(&r, &v1, &up, &v1, &up, 0.5f), 0, 0, 0));  // 0.125 * 4 - 0.125 * 4

  const D3DXVECTOR3 a(0, 0, 0), b(2, 0, 0), c(0, 4, 0);
  // The result is a + f(b - a) + g(c - a): 0.25 * 2 = 0.5 in x and 0.5 * 4 = 2 in y.
  EXPECT_TRUE(near(*D3DXVec3BaryCentric(&r, &a, &b, &c, 0.25f, 0.5f), 0.5f, 2, 0));
  EXPECT_TRUE(near(*D3DXVec3BaryCentric(&r, &a, &b, &c, 1, 0), 2, 0, 0));
  const D3DXVECTOR2 a2(0, 0), b2(2, 0), c2(0, 4);
  D3DXVECTOR2 r2;
  EXPECT_TRUE(near(*D3DXVec2BaryCentric(&r2, &a2, &b2, &c2, 0, 1), 0, 4));
  const D3DXVECTOR4 a4(0, 0, 0, 0), b4(2, 0, 0, 2), c4(0, 4, 0, 4);
  D3DXVECTOR4 r4;
  EXPECT_TRUE(near(*D3DXVec4BaryCentric(&r4, &a4, &b4, &c4, 0.5f, 0.5f), 1, 2, 0, 3));
  const D3DXVECTOR4 t4(1, 1, 1, 1);
  // At s = 1 both tangent weights are zero, so the end point comes back whatever the tangents are.
  EXPECT_TRUE(near(*D3DXVec4Hermite(&r4, &a4, &t4, &b4, &t4, 1.0f), 2, 0, 0, 2));
}

TEST(VectorCross4, ResultIsOrthogonalToAllThree) {
  const D3DXVECTOR4 u(1, 2, 3, 4), v(-2, 0, 1, 5), w(3, -1, 2, 0);
  D3DXVECTOR4 r;
  D3DXVec4Cross(&r, &u, &v, &w);
  EXPECT_NEAR(D3DXVec4Dot(&r, &u), 0, 1e-4f);
  EXPECT_NEAR(D3DXVec4Dot(&r, &v), 0, 1e-4f);
  EXPECT_NEAR(D3DXVec4Dot(&r, &w), 0, 1e-4f);
  // A zero vector would pass the three dot products as well, so the length has to rule it out.
  EXPECT_GT(D3DXVec4Length(&r), 1.0f);
  // Of the unit vectors e1, e2, e3 it gives a multiple of e4.
  const D3DXVECTOR4 e1(1, 0, 0, 0), e2(0, 1, 0, 0), e3(0, 0, 1, 0);
  D3DXVec4Cross(&r, &e1, &e2, &e3);
  // Only the magnitude is checked; the sign of the product is left open here.
  EXPECT_NEAR(std::fabs(r.w), 1.0f, 1e-6f);
}

TEST(VectorProject, ScreenMappingAndBack) {
  const D3DVIEWPORT9 vp{0, 0, 800, 600, 0.0f, 1.0f};
  D3DXVECTOR3 r;
  // Clip x and y run from -1 to 1. The centre maps to (0 + 1) * 800 / 2 = 400 and (1 - 0) * 600 /
  // 2 = 300.
  const D3DXVECTOR3 centre(0, 0, 0.5f), corner(1, 1, 0);
  // Null matrices count as identity: clip space straight to the viewport.
  EXPECT_TRUE(near(*D3DXVec3Project(&r, &centre, &vp, nullptr, nullptr, nullptr), 400, 300, 0.5f));
  EXPECT_TRUE(near(*D3DXVec3Project(&r, &corner, &vp, nullptr, nullptr, nullptr), 800, 0, 0));  // y points down

  const D3DVIEWPORT9 offset{100, 50, 200, 100, 0.5f, 1.0f};
  // x = 100 + 2 * 200 / 2 = 300, y = 50 + 0, and depth 0 maps to the near end of the range 0.5 to
  // 1.
  EXPECT_TRUE(near(*D3DXVec3Project(&r, &corner, &offset, nullptr, nullptr, nullptr), 300, 50, 0.5f));

  D3DXMATRIX proj, view, world;
  D3DXMatrixPerspectiveFovLH(&proj, 60 * kDeg, 800.0f / 600.0f, 1.0f, 100.0f);
  const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  world = rotY(0.3f) * translation(1, 0, 2);
  const D3DXVECTOR3 p(0.5f, 1.0f, -0.5f);
  D3DXVECTOR3 screen, back;
  D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
  ASSERT_NE(D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world), nullptr);
  // The tolerance is wider because the way back goes through an inverse of the combined matrices,
  // which adds rounding error.
  EXPECT_TRUE(near(back, p, 1e-3f));

  // Array forms agree with the single calls.
  const D3DXVECTOR3 pts[2] = {p, D3DXVECTOR3(-2, 0, 3)};
  D3DXVECTOR3 scr[2], un[2];
  D3DXVec3ProjectArray(scr, sizeof(D3DXVECTOR3), pts, sizeof(D3DXVECTOR3), &vp, &proj, &view, &world, 2);
  EXPECT_TRUE(near(scr[0], screen));
  ASSERT_NE(D3DXVec3UnprojectArray(un, sizeof(D3DXVECTOR3), scr, sizeof(D3DXVECTOR3), &vp, &proj, &view, &world, 2),
            nullptr);
  EXPECT_TRUE(near(un[1], pts[1], 1e-3f));

  // A singular transform or an empty viewport cannot be undone.
  const D3DXMATRIX flat = scaling(1, 0, 1);
  // The sevens are a marker: both failing calls below must return null and leave the output as it
  // was.
  r = D3DXVECTOR3(7, 7, 7);
  EXPECT_EQ(D3DXVec3Unproject(&r, &screen, &vp, &proj, &view, &flat), nullptr);
  const D3DVIEWPORT9 empty{0, 0, 0, 0, 0.0f, 1.0f};
  EXPECT_EQ(D3DXVec3Unproject(&r, &screen, &empty, &proj, &view, &world), nullptr);
  EXPECT_TRUE(near(r, 7, 7, 7));
}

TEST(VectorOperators, ArithmeticComparisonAndFloatView) {
  D3DXVECTOR3 a(1, 2, 3);
  const D3DXVECTOR3 b(4, 5, 6);
  EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
  EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
  EXPECT_EQ(a * 2.0f, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, 4, 6));
  EXPECT_EQ(b / 2.0f, D3DXVECTOR3(2, 2.5f, 3));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
  // In steps: (5, 7, 9), then (4, 6, 8), then (8, 12, 16), then (2, 3, 4).
  a += b;
  a -= D3DXVECTOR3(1, 1, 1);
  a *= 2.0f;
  a /= 4.0f;
  EXPECT_EQ(a, D3DXVECTOR3(2, 3, 4));
  EXPECT_TRUE(a != b);
  const float* f = a;
  EXPECT_EQ(f[2], 4.0f);
  D3DVECTOR plain{7, 8, 9};
  EXPECT_EQ(D3DXVECTOR3(plain), D3DXVECTOR3(7, 8, 9));
  const float arr[4] = {1, 2, 3, 4};
  // The array constructors read as many floats as the vector has components, so D3DXVECTOR2 takes
  // just the first two of the four.
  EXPECT_EQ(D3DXVECTOR4(arr), D3DXVECTOR4(1, 2, 3, 4));
  EXPECT_EQ(D3DXVECTOR4(plain, 1), D3DXVECTOR4(7, 8, 9, 1));
  EXPECT_EQ(D3DXVECTOR2(arr) * 3.0f, D3DXVECTOR2(3, 6));
  EXPECT_EQ(D3DXVECTOR4(arr) - D3DXVECTOR4(1, 1, 1, 1), D3DXVECTOR4(0, 1, 2, 3));
  // This depends on how the default constructor is declared: a user-written empty one would leave
  // the components unset even with the braces.
  D3DXVECTOR3 z{};
  EXPECT_EQ(z, D3DXVECTOR3(0, 0, 0));  // value-initialised is zero
}

TEST(VectorConstants, AngleConversion) {
  EXPECT_FLOAT_EQ(D3DXToRadian(180.0f), D3DX_PI);
  EXPECT_FLOAT_EQ(D3DXToDegree(D3DX_PI / 2), 90.0f);
  EXPECT_FLOAT_EQ(D3DX_1BYPI * D3DX_PI, 1.0f);
}

}  // namespace
