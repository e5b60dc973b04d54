// Matrices: rotation signs, product order, inverse, decompose, the
// transformation builders, view and projection matrices.
#include <gtest/gtest.h>

#include <cstring>

#include "mathtest.h"
#include "platform/d3dx9/d3dx9math.h"

using namespace mathtest;

namespace {

// Checks the D3DX matrix functions against results worked by hand or built from simpler matrices.
// Vectors are rows multiplied from the left, so translation sits in the fourth row and the left
// factor of a product acts first. Most tests build a matrix, send a point through it with coord,
// and compare with near, which allows for rounding; exact comparison is kept for values that
// floats hold exactly. The projection cases also rely on coord dividing by w. The rotation table
// below drives the first test, and the other tests share no state.
struct RotationCase {
  const char* name;
  D3DXMATRIX (*make)(float);
  // Kept in degrees so that the rows read easily; the loop multiplies by kDeg because make takes
  // radians.
  float degrees;
  D3DXVECTOR3 in;
  D3DXVECTOR3 want;
};

// Worked by hand for row vectors: v * RotY(90) picks the first row for
// (1, 0, 0), which is (cos, 0, -sin) = (0, 0, -1).
const RotationCase kRotations[] = {
    {"Y90 x", rotY, 90, {1, 0, 0}, {0, 0, -1}},
    {"Y90 z", rotY, 90, {0, 0, 1}, {1, 0, 0}},  // yaw turns forward (+z) to the right (+x)
    {"X90 y", rotX, 90, {0, 1, 0}, {0, 0, 1}},
    {"X90 z", rotX, 90, {0, 0, 1}, {0, -1, 0}},  // positive pitch tips forward down
    {"Z90 x", rotZ, 90, {1, 0, 0}, {0, 1, 0}},
    {"Z90 y", rotZ, 90, {0, 1, 0}, {-1, 0, 0}},
    {"Y180 x", rotY, 180, {1, 2, 3}, {-1, 2, -3}},
    {"X-90 y", rotX, -90, {0, 1, 0}, {0, 0, -1}},
};

TEST(MatrixRotation, AxisRotationsTurnVectorsTheD3DWay) {
  for (const auto& c : kRotations) {
    // All rows share one EXPECT line, so the name is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(near(coord(c.in, c.make(c.degrees * kDeg)), c.want));
  }
}

TEST(MatrixRotation, RotationYEntriesHaveD3DSigns) {
  // Sine (about 0.296) and cosine (about 0.955) differ clearly here, so swapped entries show as
  // well as swapped signs.
  const float a = 0.3f;
  const D3DXMATRIX m = rotY(a);
  EXPECT_FLOAT_EQ(m._11, std::cos(a));
  EXPECT_FLOAT_EQ(m._13, -std::sin(a));
  EXPECT_FLOAT_EQ(m._31, std::sin(a));
  EXPECT_FLOAT_EQ(m._33, std::cos(a));
  EXPECT_EQ(m._22, 1.0f);
  EXPECT_EQ(m._44, 1.0f);
}

TEST(MatrixRotation, RotationAxisMatchesAxisRotationsAndTurnsAboutDiagonal) {
  const float a = 0.7f;
  D3DXMATRIX m;
  const D3DXVECTOR3 ax(2, 0, 0), ay(0, 3, 0), az(0, 0, 0.5f);  // not unit: normalised inside
  // The function returns its out pointer, so the result can be compared in the same expression. An
  // axis of length 2 used as it stands would distort the matrix instead of only turning.
  EXPECT_TRUE(near(*D3DXMatrixRotationAxis(&m, &ax, a), rotX(a)));
  EXPECT_TRUE(near(*D3DXMatrixRotationAxis(&m, &ay, a), rotY(a)));
  EXPECT_TRUE(near(*D3DXMatrixRotationAxis(&m, &az, a), rotZ(a)));

  // 120 degrees about (1, 1, 1) cycles the axes x -> y -> z -> x.
  const D3DXVECTOR3 diag(1, 1, 1);
  D3DXMatrixRotationAxis(&m, &diag, 120 * kDeg);
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 0, 1, 0));
  EXPECT_TRUE(near(coord({0, 1, 0}, m), 0, 0, 1));

  // A zero axis with angle 0 is the identity (flat ground in the skid marks).
  const D3DXVECTOR3 zero(0, 0, 0);
  EXPECT_TRUE(near(*D3DXMatrixRotationAxis(&m, &zero, 0.0f), identity()));
}

TEST(MatrixRotation, YawPitchRollIsRollThenPitchThenYaw) {
  // The first three rows turn one angle alone, which pins each argument to its axis; the last two
  // mix all three, which pins the order.
  const float angles[][3] = {
      {0.3f, 0.0f, 0.0f}, {0.0f, 0.4f, 0.0f}, {0.0f, 0.0f, 0.5f}, {0.3f, -0.7f, 1.1f}, {2.5f, 1.2f, -2.9f}};
  for (const auto& a : angles) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, a[0], a[1], a[2]);
    // The arguments come as yaw, pitch, roll, but the product runs the other way round, with roll
    // leftmost because it acts first.
    EXPECT_TRUE(near(m, rotZ(a[2]) * rotX(a[1]) * rotY(a[0])));
  }
  // Worked by hand: yaw 90 and pitch 90 point forward (+z) straight down.
  D3DXMATRIX m;
  D3DXMatrixRotationYawPitchRoll(&m, 90 * kDeg, 90 * kDeg, 0);
  // Pitch takes (0, 0, 1) to (0, -1, 0), and yaw leaves the y axis alone. With yaw first the point
  // would go to (1, 0, 0) and stay there under pitch.
  EXPECT_TRUE(near(coord({0, 0, 1}, m), 0, -1, 0));
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 0, 0, -1));
}

TEST(MatrixMultiply, ProductAppliesFirstFactorFirst) {
  const D3DXMATRIX t = translation(1, 0, 0), r = rotZ(90 * kDeg);
  D3DXMATRIX tr, rt;
  D3DXMatrixMultiply(&tr, &t, &r);
  D3DXMatrixMultiply(&rt, &r, &t);
  // The origin moved to (1, 0, 0) and then turned about z lands on (0, 1, 0).
  EXPECT_TRUE(near(coord({0, 0, 0}, tr), 0, 1, 0));
  // In the other order the turn leaves the origin where it is, and only the move shows.
  EXPECT_TRUE(near(coord({0, 0, 0}, rt), 1, 0, 0));
}

TEST(MatrixMultiply, HandWorkedProductAndAliasing) {
  const D3DXMATRIX a(1, 2, 0, 0,  //
                     0, 1, 0, 0,  //
                     0, 0, 2, 0,  //
                     3, 0, 0, 1);
  const D3DXMATRIX b(0, 1, 0, 0,  //
                     1, 0, 0, 0,  //
                     0, 0, 1, 0,  //
                     0, 0, 5, 1);
  // The last row, for example, is 3 * (0, 1, 0, 0) + 1 * (0, 0, 5, 1) = (0, 3, 5, 1). Small whole
  // numbers are exact in float, so these checks need no tolerance.
  const D3DXMATRIX ab(2, 1, 0, 0,  //
                      1, 0, 0, 0,  //
                      0, 0, 2, 0,  //
                      0, 3, 5, 1);
  const D3DXMATRIX aa(1, 4, 0, 0,  //
                      0, 1, 0, 0,  //
                      0, 0, 4, 0,  //
                      6, 6, 0, 1);
  D3DXMATRIX out;
  EXPECT_EQ(*D3DXMatrixMultiply(&out, &a, &b), ab);
  EXPECT_EQ(a * b, ab);

  D3DXMATRIX m = a;  // out is the first factor
  // The product must not read entries it has already overwritten. With _11 replaced by 2 too
  // early, _12 would come out as 2 * 1 + 2 * 0 = 2 instead of 1.
  D3DXMatrixMultiply(&m, &m, &b);
  EXPECT_EQ(m, ab);
  m = b;  // out is the second factor
  D3DXMatrixMultiply(&m, &a, &m);
  EXPECT_EQ(m, ab);
  m = a;  // out is both
  D3DXMatrixMultiply(&m, &m, &m);
  EXPECT_EQ(m, aa);
  m = a;
  m *= b;
  EXPECT_EQ(m, ab);

  D3DXMATRIX abT;
  D3DXMatrixMultiplyTranspose(&abT, &a, &b);
  EXPECT_EQ(abT._14, ab._41);
  // ab has 5 in _43 and 0 in _34, so a result that was not transposed fails here.
  EXPECT_EQ(abT._34, ab._43);
}

TEST(MatrixAccess, RowColumnOperatorAndFloatViewFollowRowMajorLayout) {
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  // The call operator and m[][] count from zero, while the _rc names count from one: m(0, 3) is
  // _14, and m(1, 2) further down is _23.
  EXPECT_EQ(m(0, 3), 4.0f);
  EXPECT_EQ(m(3, 0), 13.0f);
  EXPECT_EQ(m.m[2][1], 10.0f);
  const float* f = m;
  EXPECT_EQ(f[1], 2.0f);
  EXPECT_EQ(f[4], 5.0f);
  m(1, 2) = 70.0f;
  EXPECT_EQ(m._23, 70.0f);
  EXPECT_EQ(D3DXMATRIX(f), m);

  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  EXPECT_EQ(t._32, 70.0f);
  // Each pair across the diagonal must be swapped through a saved value, or one of the two would
  // be lost.
  D3DXMatrixTranspose(&m, &m);  // in place
  EXPECT_EQ(m, t);

  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&id));
  // The identity test is exact: even an entry of 1e-7, which a tolerance would let through, makes
  // it fail.
  id._42 = 1e-7f;
  EXPECT_FALSE(D3DXMatrixIsIdentity(&id));
}

TEST(MatrixInverse, HandWorkedInverseAndDeterminant) {
  // Scale (2, 4, 8) then move by (1, 2, 3): the inverse moves back, then
  // scales by (1/2, 1/4, 1/8).
  const D3DXMATRIX m = scaling(2, 4, 8) * translation(1, 2, 3);
  // The last row is the move back after scaling: -1 * 0.5, -2 * 0.25 and -3 * 0.125. The
  // determinant is the product of the scales, 2 * 4 * 8 = 64, and the move adds nothing to it.
  const D3DXMATRIX want(0.5f, 0, 0, 0,    //
                        0, 0.25f, 0, 0,   //
                        0, 0, 0.125f, 0,  //
                        -0.5f, -0.5f, -0.375f, 1);
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_TRUE(near(inv, want));
  EXPECT_FLOAT_EQ(det, 64.0f);
  EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&m), 64.0f);
}

TEST(MatrixInverse, GeneralMatrixTimesInverseIsIdentityAlsoInPlace) {
  D3DXMATRIX proj, view, m;
  D3DXMatrixPerspectiveFovLH(&proj, 1.1f, 1.6f, 0.5f, 900.0f);
  const D3DXVECTOR3 eye(3, 8, -20), at(1, 0, 4), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixMultiply(&m, &view, &proj);
  // A fourth column with an entry in x defeats any shortcut that holds only for affine or plain
  // projection matrices.
  m._14 += 0.25f;  // no special structure left

  D3DXMATRIX inv = m;
  // The determinant pointer is optional, and the output may be the input itself. Both product
  // orders are then checked against the original m.
  ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &inv), nullptr);
  EXPECT_TRUE(near(m * inv, identity(), 1e-4f));
  EXPECT_TRUE(near(inv * m, identity(), 1e-4f));
}

TEST(MatrixInverse, SingularMatrixGivesNullAndWritesNothing) {
  D3DXMATRIX shadow;
  const D3DXVECTOR4 light(0, 1, 0, 0);
  const D3DXPLANE ground(0, 1, 0, 0);
  // Flattening onto a plane loses one dimension, so a shadow matrix has no inverse.
  D3DXMatrixShadow(&shadow, &light, &ground);
  D3DXMATRIX dependent(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1);               // row 2 = 2 * row 1
  const D3DXMATRIX zeroColumn(1, 0, 0, 0, 0, 1, 0, 0, 0.3f, 0.7f, 0, 0, 0, 0, 0, 1);  // z column all zero
  const D3DXMATRIX singular[] = {D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), scaling(1, 0, 1),
                                 dependent, shadow, zeroColumn};
  for (const auto& s : singular) {
    D3DXMATRIX out;
    // A known byte pattern and a marker determinant make any write visible. On failure the null
    // return is the only signal, and the caller's matrix and determinant keep their old values.
    std::memset(&out, 0x5a, sizeof out);
    const D3DXMATRIX before = out;
    float det = 123.0f;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &s), nullptr);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_EQ(det, 123.0f);
  }
  // A tiny but regular matrix still inverts.
  const D3DXMATRIX small = scaling(1e-3f, 1e-3f, 1e-3f);
  D3DXMATRIX out;
  ASSERT_NE(D3DXMatrixInverse(&out, nullptr, &small), nullptr);
  EXPECT_NEAR(out._11, 1000.0f, 1e-2f);
}

TEST(MatrixDecompose, RecoversScaleRotationTranslation) {
  const D3DXVECTOR3 s(2, 3, 4), t(5, 6, 7);
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, 30 * kDeg, -20 * kDeg, 10 * kDeg);
  D3DXMATRIX m;
  D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &q, &t);

  D3DXVECTOR3 gs, gt;
  D3DXQUATERNION gq;
  ASSERT_EQ(D3DXMatrixDecompose(&gs, &gq, &gt, &m), S_OK);
  EXPECT_TRUE(near(gs, s, 1e-5f));
  EXPECT_TRUE(near(gt, t));
  // A quaternion and its negative describe the same turn, so the rotations are compared rather
  // than the four components.
  EXPECT_TRUE(sameRotation(gq, q));
}

TEST(MatrixDecompose, MirrorMatrixRecomposesAndZeroScaleFails) {
  // Mirror in x, then turn about y: the x scale comes back negative.
  const D3DXMATRIX m = scaling(-2, 1, 1) * rotY(0.5f) * translation(1, 2, 3);
  D3DXVECTOR3 s, t;
  D3DXQUATERNION q;
  ASSERT_EQ(D3DXMatrixDecompose(&s, &q, &t, &m), S_OK);
  EXPECT_TRUE(near(s, -2, 1, 1));
  D3DXMATRIX back;
  D3DXMatrixTransformation(&back, nullptr, nullptr, &s, nullptr, &q, &t);
  EXPECT_TRUE(near(back, m));

  const D3DXMATRIX flat = scaling(1, 0, 1) * translation(4, 5, 6);
  // A zero scale leaves no direction for the y axis, so no rotation can be found. The translation
  // is still written and the rotation set to identity; s, q and t hold the earlier results, so
  // stale values would be noticed.
  EXPECT_EQ(D3DXMatrixDecompose(&s, &q, &t, &flat), D3DERR_INVALIDCALL);
  EXPECT_TRUE(near(t, 4, 5, 6));
  EXPECT_TRUE(D3DXQuaternionIsIdentity(&q));
}

TEST(MatrixTransformation, NullPartsGiveScaleRotateTranslate) {
  const D3DXVECTOR3 s(2, 1, 1), t(10, 0, 0);
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, 90 * kDeg, 0, 0);
  D3DXMATRIX m;
  // After the output the arguments are scaling centre, scaling rotation, scaling, rotation centre,
  // rotation and translation. A null part has no effect, so all six null give the identity.
  D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &q, &t);
  EXPECT_TRUE(near(m, scaling(2, 1, 1) * quatMatrix(q) * translation(10, 0, 0)));
  // (1, 0, 0) scaled to (2, 0, 0), yawed to (0, 0, -2), moved to (10, 0, -2).
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 10, 0, -2));

  EXPECT_TRUE(near(*D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), identity()));
}

TEST(MatrixTransformation, CentresAndScalingRotation) {
  D3DXQUATERNION yaw90;
  D3DXQuaternionRotationYawPitchRoll(&yaw90, 90 * kDeg, 0, 0);
  const D3DXVECTOR3 centre(1, 0, 0), two(2, 2, 2);
  D3DXMATRIX m;
  // Turning about the centre (1, 0, 0): (2, 0, 0) goes to (1, 0, -1).
  D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &yaw90, nullptr);
  EXPECT_TRUE(near(coord({2, 0, 0}, m), 1, 0, -1));
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 1, 0, 0));
  // Scaling about the centre keeps it in place.
  D3DXMatrixTransformation(&m, &centre, nullptr, &two, nullptr, nullptr, nullptr);
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 1, 0, 0));
  // The offset from the centre, (1, 1, 0), doubles to (2, 2, 0), and adding the centre back gives
  // (3, 2, 0).
  EXPECT_TRUE(near(coord({2, 1, 0}, m), 3, 2, 0));
  // Scale (3, 1, 1) along the axes turned by yaw 90: stretches along z.
  const D3DXVECTOR3 sx(3, 1, 1);
  D3DXMatrixTransformation(&m, nullptr, &yaw90, &sx, nullptr, nullptr, nullptr);
  // The scaling rotation only picks the axes to stretch along and is undone again, so the point
  // grows in z without being turned.
  EXPECT_TRUE(near(coord({0, 0, 1}, m), 0, 0, 3));
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 1, 0, 0));
}

TEST(MatrixTransformation, TwoDimensionalForms) {
  D3DXMATRIX m;
  const D3DXVECTOR2 centre(1, 0), scale(2, 2), move(5, 5), stretch(2, 1), pivot(1, 1);
  // Rotation about (1, 0) by 90 degrees: (2, 0) goes to (1, 1).
  D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, &centre, 90 * kDeg, nullptr);
  EXPECT_TRUE(near(coord({2, 0, 0}, m), 1, 1, 0));
  // Scaling about (1, 1), then translation.
  D3DXMatrixTransformation2D(&m, &pivot, 0, &scale, nullptr, 0, &move);
  // The pivot (1, 1) stays put under scaling and then moves by 5. For (2, 2) the offset of 1
  // doubles, giving (3, 3) and then (8, 8).
  EXPECT_TRUE(near(coord({1, 1, 0}, m), 6, 6, 0));
  EXPECT_TRUE(near(coord({2, 2, 0}, m), 8, 8, 0));
  // Scaling (2, 1) along axes turned by 90 degrees stretches y.
  D3DXMatrixTransformation2D(&m, nullptr, 90 * kDeg, &stretch, nullptr, 0, nullptr);
  EXPECT_TRUE(near(coord({0, 1, 0}, m), 0, 2, 0));
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 1, 0, 0));
  // The 2D forms leave z unscaled.
  EXPECT_EQ(m._33, 1.0f);

  // The centre serves the rotation only, and the scale works from the origin. Were it to work from
  // the centre too, (1, 0) would stay put and end at (6, 5).
  D3DXMatrixAffineTransformation2D(&m, 2, &centre, 90 * kDeg, &move);
  // (1, 0) scaled to (2, 0), turned about (1, 0) to (1, 1), moved to (6, 6).
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 6, 6, 0));
}

TEST(MatrixTransformation, AffineScalesThenTurnsAboutCentreThenMoves) {
  D3DXQUATERNION yaw90;
  D3DXQuaternionRotationYawPitchRoll(&yaw90, 90 * kDeg, 0, 0);
  const D3DXVECTOR3 centre(1, 0, 0), move(0, 1, 0);
  D3DXMATRIX m;
  // As in the 2D form, a single factor scales all axes about the origin, and the centre applies to
  // the turn alone.
  D3DXMatrixAffineTransformation(&m, 2, &centre, &yaw90, &move);
  // (1, 0, 0) -> (2, 0, 0) -> about (1, 0, 0) to (1, 0, -1) -> (1, 1, -1).
  EXPECT_TRUE(near(coord({1, 0, 0}, m), 1, 1, -1));
}

TEST(MatrixView, LookAtLHPutsTargetOnPositiveZ) {
  D3DXMATRIX v;
  const D3DXVECTOR3 up(0, 1, 0);
  const D3DXVECTOR3 eye1(0, 0, -5), at1(0, 0, 0);
  D3DXMatrixLookAtLH(&v, &eye1, &at1, &up);
  // The camera already faces +z with y up, so no turn is needed and the view only moves the eye at
  // z = -5 to the origin.
  EXPECT_TRUE(near(v, translation(0, 0, 5)));

  // Looking along +x: ahead is +z in view space, world +z is on the left.
  const D3DXVECTOR3 eye2(0, 0, 0), at2(1, 0, 0);
  D3DXMatrixLookAtLH(&v, &eye2, &at2, &up);
  EXPECT_TRUE(near(coord({2, 0, 0}, v), 0, 0, 2));
  EXPECT_TRUE(near(coord({0, 0, 1}, v), -1, 0, 0));
  EXPECT_TRUE(near(coord({0, 3, 0}, v), 0, 3, 0));

  // Right-handed: the target lies on negative z.
  D3DXMatrixLookAtRH(&v, &eye2, &at2, &up);
  EXPECT_TRUE(near(coord({2, 0, 0}, v), 0, 0, -2));
}

TEST(MatrixProjection, PerspectiveFovMapsDepthZeroToOne) {
  // fov 90, aspect 1, near 1, far 3: y scale 1, _33 = 3/2, _43 = -3/2.
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, 90 * kDeg, 1.0f, 1.0f, 3.0f);
  EXPECT_NEAR(p._11, 1.0f, 1e-6f);
  EXPECT_NEAR(p._22, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p._33, 1.5f);
  EXPECT_FLOAT_EQ(p._43, -1.5f);
  // This entry copies z into w, which makes the later division shrink distant points. Depth 1
  // gives (1.5 - 1.5) / 1 = 0 and depth 3 gives (4.5 - 1.5) / 3 = 1.
  EXPECT_EQ(p._34, 1.0f);
  EXPECT_EQ(p._44, 0.0f);
  EXPECT_TRUE(near(coord({1, 1, 1}, p), 1, 1, 0));    // near corner
  EXPECT_TRUE(near(coord({0, 0, 3}, p), 0, 0, 1));    // far centre
  EXPECT_TRUE(near(coord({3, -3, 3}, p), 1, -1, 1));  // far corner

  D3DXMatrixPerspectiveFovLH(&p, 90 * kDeg, 2.0f, 1.0f, 3.0f);
  // The aspect ratio is width over height and divides the x scale only: 1 / 2 = 0.5.
  EXPECT_NEAR(p._11, 0.5f, 1e-6f);

  D3DXMATRIX rh;
  D3DXMatrixPerspectiveFovRH(&rh, 90 * kDeg, 1.0f, 1.0f, 3.0f);
  EXPECT_TRUE(near(coord({0, 0, -3}, rh), 0, 0, 1));
  EXPECT_TRUE(near(coord({0, 0, -1}, rh), 0, 0, 0));

  // Width/height form and the off-centre form agree with the fov form.
  D3DXMATRIX wh, oc;
  // Width and height are measured on the near plane. A 2 by 2 window at distance 1 reaches 1 to
  // each side, which is the 45 degree half angle of the fov form.
  D3DXMatrixPerspectiveLH(&wh, 2, 2, 1, 3);
  D3DXMatrixPerspectiveOffCenterLH(&oc, -1, 1, -1, 1, 1, 3);
  D3DXMatrixPerspectiveFovLH(&p, 90 * kDeg, 1.0f, 1.0f, 3.0f);
  EXPECT_TRUE(near(wh, p));
  EXPECT_TRUE(near(oc, p));
  // An off-centre window: its corners (0, 0) and (2, 2) on the near plane must still land on the
  // corners of clip space.
  D3DXMatrixPerspectiveOffCenterLH(&oc, 0, 2, 0, 2, 1, 3);
  EXPECT_TRUE(near(coord({2, 2, 1}, oc), 1, 1, 0));
  EXPECT_TRUE(near(coord({0, 0, 1}, oc), -1, -1, 0));
}

TEST(MatrixProjection, OrthographicForms) {
  D3DXMATRIX p;
  D3DXMatrixOrthoLH(&p, 20, 20, 0.1f, 100);
  // The scale is 2 / 20. Depth is (z - 0.1) / 99.9, linear between the planes because w stays 1.
  EXPECT_FLOAT_EQ(p._11, 0.1f);
  EXPECT_FLOAT_EQ(p._22, 0.1f);
  EXPECT_FLOAT_EQ(p._33, 1.0f / 99.9f);
  EXPECT_FLOAT_EQ(p._43, -0.1f / 99.9f);
  EXPECT_TRUE(near(coord({10, -10, 100}, p), 1, -1, 1));
  EXPECT_TRUE(near(coord({0, 0, 0.1f}, p), 0, 0, 0));

  // Screen-like box: left 0, right 800, bottom 600, top 0.
  D3DXMatrixOrthoOffCenterLH(&p, 0, 800, 600, 0, 0, 1);
  // Bottom is larger than top, which flips y: the screen's top left goes to (-1, 1), as it should
  // with y pointing down.
  EXPECT_TRUE(near(coord({0, 0, 0}, p), -1, 1, 0));
  EXPECT_TRUE(near(coord({800, 600, 1}, p), 1, -1, 1));

  D3DXMatrixOrthoRH(&p, 2, 2, 1, 3);
  EXPECT_TRUE(near(coord({0, 0, -3}, p), 0, 0, 1));
  D3DXMatrixOrthoOffCenterRH(&p, -1, 1, -1, 1, 1, 3);
  EXPECT_TRUE(near(coord({1, 1, -1}, p), 1, 1, 0));
}

TEST(MatrixPlanar, ReflectMirrorsThroughPlane) {
  D3DXMATRIX m;
  // Both describe the plane y = 1, the second with a normal of length 2, so the plane has to be
  // normalised first. A point at y = 5 lies 4 above it and goes 4 below, to -3.
  const D3DXPLANE y1(0, 1, 0, -1), y1Scaled(0, 2, 0, -2);
  EXPECT_TRUE(near(coord({3, 5, 2}, *D3DXMatrixReflect(&m, &y1)), 3, -3, 2));
  EXPECT_TRUE(near(coord({3, 5, 2}, *D3DXMatrixReflect(&m, &y1Scaled)), 3, -3, 2));
  const D3DXPLANE diag(1, 1, 0, 0);  // x = -y
  EXPECT_TRUE(near(coord({1, 0, 7}, *D3DXMatrixReflect(&m, &diag)), 0, -1, 7));
}

TEST(MatrixPlanar, ShadowFlattensOntoPlaneFromLight) {
  D3DXMATRIX m;
  const D3DXPLANE ground(0, 1, 0, 0);
  const D3DXVECTOR4 sun(0, 1, 0, 0);  // direction towards a light far above
  D3DXMatrixShadow(&m, &sun, &ground);
  EXPECT_TRUE(near(coord({1, 5, 2}, m), 1, 0, 2));
  // With w = 1 the light is a position, with w = 0 a direction. A ray from height 10 has moved 1
  // in x at height 5, so it meets the ground at x = 2.
  const D3DXVECTOR4 lamp(0, 10, 0, 1);  // point light at height 10
  D3DXMatrixShadow(&m, &lamp, &ground);
  EXPECT_TRUE(near(coord({1, 5, 0}, m), 2, 0, 0));
}

TEST(MatrixOperators, ArithmeticOperators) {
  const D3DXMATRIX a = translation(1, 2, 3);
  const D3DXMATRIX i = identity();
  D3DXMATRIX sum = a + i;
  EXPECT_EQ(sum._11, 2.0f);
  EXPECT_EQ(sum._42, 2.0f);
  EXPECT_EQ((sum - i), a);
  EXPECT_EQ((a * 2.0f)._43, 6.0f);
  EXPECT_EQ((2.0f * a)._43, 6.0f);
  EXPECT_EQ((a / 2.0f)._41, 0.5f);
  // Negation reaches every entry, including the 1 in the corner.
  EXPECT_EQ((-a)._44, -1.0f);
  EXPECT_TRUE(a != i);
  D3DXMATRIXA16 aligned = a;
  // D3DXMATRIXA16 must sit on a 16 byte boundary even as a local variable.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&aligned) % 16, 0u);
  EXPECT_EQ(static_cast<const D3DXMATRIX&>(aligned), a);
}

}  // namespace
