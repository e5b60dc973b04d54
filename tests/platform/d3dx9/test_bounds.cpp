// Bounding volumes of position arrays and ray tests.
#include <gtest/gtest.h>

#include <vector>

#include "mathtest.h"
#include "platform/d3dx9/d3dx9math.h"

using namespace mathtest;

namespace {

struct Vertex {  // 20-byte vertices: position plus texture coordinates
  D3DXVECTOR3 pos;
  float u, v;
};

// The texture coordinates reach 100, far beyond any position, so reading with the wrong stride
// would widen the box. The corners mix vertices: low x -4 comes from the second, low y -6 from the
// third.
TEST(Bounds, BoxOverStridedPositions) {
  const std::vector<Vertex> verts = {{{1, 2, 3}, 100, 100}, {{-4, 5, 0}, -100, -100}, {{2, -6, 9}, 50, 50}};
  D3DXVECTOR3 lo, hi;
  ASSERT_EQ(D3DXComputeBoundingBox(&verts[0].pos, 3, sizeof(Vertex), &lo, &hi), S_OK);
  EXPECT_TRUE(near(lo, -4, -6, 0));
  EXPECT_TRUE(near(hi, 2, 5, 9));
  // A single point gives a box of no size, with both corners on that point.
  ASSERT_EQ(D3DXComputeBoundingBox(&verts[0].pos, 1, sizeof(Vertex), &lo, &hi), S_OK);
  EXPECT_TRUE(near(lo, 1, 2, 3));
  EXPECT_TRUE(near(hi, 1, 2, 3));
}

TEST(Bounds, SphereCentreIsMeanAndRadiusFarthestPoint) {
  // Not the smallest sphere: for three points at the origin and one at
  // (2, 0, 0) the centre is the mean (0.5, 0, 0) and the radius 1.5.
  const D3DXVECTOR3 pts[] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}};
  D3DXVECTOR3 c;
  float r = 0;
  ASSERT_EQ(D3DXComputeBoundingSphere(pts, 4, sizeof(D3DXVECTOR3), &c, &r), S_OK);
  EXPECT_TRUE(near(c, 0.5f, 0, 0));
  EXPECT_FLOAT_EQ(r, 1.5f);

  // The same rule over 20-byte vertices: the four positions cancel out to a mean at the origin,
  // and the points at y = 3 and y = -3 set the radius, not the nearer ones on x.
  const std::vector<Vertex> verts = {{{1, 0, 0}, 0, 0}, {{-1, 0, 0}, 0, 0}, {{0, 3, 0}, 0, 0}, {{0, -3, 0}, 0, 0}};
  ASSERT_EQ(D3DXComputeBoundingSphere(&verts[0].pos, 4, sizeof(Vertex), &c, &r), S_OK);
  EXPECT_TRUE(near(c, 0, 0, 0));
  EXPECT_FLOAT_EQ(r, 3.0f);
}

TEST(Bounds, BadArgumentsFailAndWriteNothing) {
  const D3DXVECTOR3 pts[] = {{1, 1, 1}};
  // Sevens mark the outputs as untouched. All the calls share them, so a write by any one of the
  // failing calls shows in the checks at the end.
  D3DXVECTOR3 a(7, 7, 7), b(7, 7, 7);
  float r = 7;
  // 12 is the stride of tightly packed positions, three floats of 4 bytes.
  EXPECT_EQ(D3DXComputeBoundingBox(pts, 0, 12, &a, &b), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 1, 12, &a, &b), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingBox(pts, 1, 12, nullptr, &b), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(pts, 0, 12, &a, &r), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXComputeBoundingSphere(pts, 1, 12, &a, nullptr), D3DERR_INVALIDCALL);
  EXPECT_TRUE(near(a, 7, 7, 7));
  EXPECT_TRUE(near(b, 7, 7, 7));
  // Compared exactly, since an unwritten value must be the very same one.
  EXPECT_EQ(r, 7.0f);
}

// One ray with its expected result. u and v are the weights of the second and third corner, so the
// hit point is p0 + u * (p1 - p0) + v * (p2 - p0). The numbers of a miss are placeholders that the
// test does not read.
struct TriCase {
  const char* name;
  D3DXVECTOR3 pos, dir;
  bool hit;
  float u, v, dist;
};

// Triangle (0,0,0) (1,0,0) (0,1,0) in the z = 0 plane.
const TriCase kTriCases[] = {
    {"front", {0.25f, 0.25f, -1}, {0, 0, 2}, true, 0.25f, 0.25f, 0.5f},  // distance in units of dir
    {"back side", {0.25f, 0.5f, 1}, {0, 0, -1}, true, 0.25f, 0.5f, 1.0f},
    {"slanted", {0, 0, -1}, {0.5f, 0.25f, 1}, true, 0.5f, 0.25f, 1.0f},
    {"vertex", {1, 0, -1}, {0, 0, 1}, true, 1.0f, 0.0f, 1.0f},
    {"outside", {0.75f, 0.75f, -1}, {0, 0, 1}, false, 0, 0, 0},
    {"negative u", {-0.1f, 0.5f, -1}, {0, 0, 1}, false, 0, 0, 0},
    {"behind origin", {0.25f, 0.25f, 1}, {0, 0, 1}, false, 0, 0, 0},
    {"parallel", {0.25f, 0.25f, 0}, {1, 0, 0}, false, 0, 0, 0},
};

// The distance counts lengths of dir, not world units. "front" starts at z = -1 and moves 2 per
// unit, so it lands at 0.5; "slanted" reaches (0, 0, -1) + 1 * (0.5, 0.25, 1) = (0.5, 0.25, 0),
// which gives u 0.5 and v 0.25.
TEST(RayTests, IntersectTriTable) {
  const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
  for (const auto& c : kTriCases) {
    SCOPED_TRACE(c.name);
    // No case expects -9, so an output left unwritten on a hit fails the comparison.
    float u = -9, v = -9, d = -9;
    EXPECT_EQ(D3DXIntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &d), c.hit ? TRUE : FALSE);
    if (c.hit) {
      EXPECT_NEAR(u, c.u, 1e-6f);
      EXPECT_NEAR(v, c.v, 1e-6f);
      EXPECT_NEAR(d, c.dist, 1e-6f);
    } else {
      // Only the distance has to stay untouched on a miss; nothing is demanded of u and v.
      EXPECT_EQ(d, -9.0f);
    }
  }
  // The outputs are optional.
  EXPECT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &kTriCases[0].pos, &kTriCases[0].dir, nullptr, nullptr, nullptr));
}

// Each ray is put to both volumes. The one at y = z = 0.9 tells them apart: it is inside the box's
// limits of 1, but passes the centre at sqrt(0.81 + 0.81), about 1.27, outside the sphere. The
// sloped ray has already climbed to y = 2 when it reaches the box at x = -1.
TEST(RayTests, BoxAndSphereProbes) {
  // The box is centred on the sphere and just encloses it at radius 1, so a ray that hits the
  // sphere must hit the box too.
  const D3DXVECTOR3 lo(-1, -1, -1), hi(1, 1, 1), centre(0, 0, 0);
  struct Probe {
    D3DXVECTOR3 pos, dir;
    bool box, sphere;
  };
  const Probe probes[] = {
      {{-5, 0, 0}, {1, 0, 0}, true, true},         // straight through
      {{-5, 0, 0}, {-1, 0, 0}, false, false},      // pointing away
      {{0, 0.5f, 0}, {0, 0, 1}, true, true},       // starting inside
      {{-5, 2, 0}, {1, 0, 0}, false, false},       // parallel, passing above
      {{-5, 0.9f, 0.9f}, {1, 0, 0}, true, false},  // through the box's corner region only
      {{-5, -5, -5}, {1, 1, 1}, true, true},       // diagonal
      {{-5, 0, 0}, {1, 0.5f, 0}, false, false},    // misses by the slope
      {{0, 0, 0}, {0, 0, 0}, true, true},          // no direction but inside
  };
  for (const auto& p : probes) {
    // The probes have no names, so the trace prints the ray itself to identify a failing row.
    SCOPED_TRACE(testing::Message() << p.pos.x << "," << p.pos.y << "," << p.pos.z << " dir " << p.dir.x << ","
                                    << p.dir.y << "," << p.dir.z);
    EXPECT_EQ(D3DXBoxBoundProbe(&lo, &hi, &p.pos, &p.dir), p.box ? TRUE : FALSE);
    EXPECT_EQ(D3DXSphereBoundProbe(&centre, 1.0f, &p.pos, &p.dir), p.sphere ? TRUE : FALSE);
  }
}

}  // namespace
