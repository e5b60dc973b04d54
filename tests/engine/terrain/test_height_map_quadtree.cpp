// The terrain's level-of-detail quadtree: roughness and boxes, refinement
// with distance, crack-free triangle collection, morphing and the camera
// box.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/Camera.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "engine/terrain/HeightMapQuadNode.h"
#include "tests/engine/terrain/TerrainDevice.h"
#include "tests/support/LookAtCamera.h"

using namespace Trov;

namespace {

class QuadtreeTest : public terraintest::TerrainDevice {
 protected:
  std::unique_ptr<HeightMapObjekt, void (*)(HeightMapObjekt*)> make(const std::wstring& data) {
    XMLNode node;
    EXPECT_TRUE(
        node.load(L"<OBJEKT NAME=\"Gelaende\"><BASE_DATA><SCALE X=\"64\" Y=\"8\" Z=\"64\"/></BASE_DATA>"
                  L"<HEIGHTMAP_DATA " +
                      data + L"</HEIGHTMAP_DATA></OBJEKT>",
                  1));
    return {new HeightMapObjekt(node, nullptr), [](HeightMapObjekt* o) { o->release(); }};
  }
  std::vector<std::uint32_t> collect(const HeightMapObjekt& t) {
    std::vector<std::uint32_t> indices(t.getIndexCapacity());
    indices.resize(t.collectIndices(indices.data()));
    return indices;
  }

  LogSilence quiet;
};

// The area in the xz plane the triangles cover (grid units), and whether
// any triangle edge passes through a vertex used elsewhere (a T-junction,
// where the surface would crack).
struct Coverage {
  double area = 0.0;
  int tJunctions = 0;
};

Coverage coverage(const std::vector<std::uint32_t>& indices, unsigned n) {
  Coverage out;
  std::set<std::uint32_t> used(indices.begin(), indices.end());
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int x[3] = {static_cast<int>(indices[t] % n), static_cast<int>(indices[t + 1] % n),
                      static_cast<int>(indices[t + 2] % n)};
    const int z[3] = {static_cast<int>(indices[t] / n), static_cast<int>(indices[t + 1] / n),
                      static_cast<int>(indices[t + 2] / n)};
    out.area += std::fabs((x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0])) / 2.0;
    for (int e = 0; e < 3; ++e) {
      const int ax = x[e], az = z[e], bx = x[(e + 1) % 3], bz = z[(e + 1) % 3];
      const int steps = std::max(std::abs(bx - ax), std::abs(bz - az));
      for (int s = 1; s < steps; ++s) {
        const int px = ax + (bx - ax) * s / steps, pz = az + (bz - az) * s / steps;
        if (used.count(static_cast<std::uint32_t>(px + n * pz))) ++out.tJunctions;
      }
    }
  }
  return out;
}

TEST_F(QuadtreeTest, TheTreeKeepsRoughnessAndBoxesOfTheGrid) {
  auto t = make(L"SIZE=\"8\"/>");
  const HeightMapQuadNode* root = t->getQuadTree();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getSize(), 4);
  EXPECT_EQ(root->getRoughness(), 0.0);
  ASSERT_NE(root->getChild(0), nullptr);
  EXPECT_EQ(root->getChild(0)->getChild(0)->getChild(0), nullptr);  // d = 1 has no children

  // A bump at one point raises the roughness of the nodes around it, and
  // siblings share the largest.
  t->addHeight(D3DXVECTOR2(0.25f, 0.25f), 4.0);  // grid point (2, 2), centre of the south-west child
  t->postInit(0);
  root = t->getQuadTree();
  EXPECT_EQ(root->getChild(0)->getRoughness(), 4.0);
  EXPECT_EQ(root->getChild(2)->getRoughness(), 4.0);
  EXPECT_EQ(root->getRoughness(), 4.0) << "a node is at least as rough as its children";
  EXPECT_EQ(root->getChild(1)->getChild(0)->getRoughness(), 0.0);
  EXPECT_EQ(root->getBox().max.y, 4.0f);
  EXPECT_EQ(root->getChild(2)->getBox().max.y, 0.0f);
}

TEST_F(QuadtreeTest, AFarCameraDrawsOnlyTheRootFan) {
  auto t = make(L"SIZE=\"16\"/>");
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 5000.0f, 0.0f));
  t->calcCameraParams(camera, nullptr);
  const std::vector<std::uint32_t> indices = collect(*t);
  // Every edge borders the outside, which counts as refined: 8 triangles.
  ASSERT_EQ(indices.size(), 24u);
  EXPECT_EQ(coverage(indices, 17).area, 16.0 * 16.0);
  EXPECT_EQ(coverage(indices, 17).tJunctions, 0);
  // The first triangle: south-west corner, centre, south middle.
  EXPECT_EQ(indices[0], 0u);
  EXPECT_EQ(indices[1], 8u + 17u * 8u);
  EXPECT_EQ(indices[2], 8u);
}

TEST_F(QuadtreeTest, NearerPartsAreRefinedWithoutCracks) {
  auto t = make(L"SIZE=\"64\"><PERLIN_NOISE SCALE=\"4\" ENABLE=\"1\" FAKTOR=\"0.2\"/>");
  const unsigned n = t->getGridSize();
  ASSERT_EQ(n, 65u);
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  // The whole terrain in view; the viewpoint low over the south-west corner.
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  const D3DXVECTOR3 viewpoint(-30.0f, 3.0f, -30.0f);
  t->calcCameraParams(camera, &viewpoint);
  const std::vector<std::uint32_t> indices = collect(*t);
  const Coverage c = coverage(indices, n);
  EXPECT_EQ(c.area, 64.0 * 64.0) << "no holes and no overlaps";
  EXPECT_EQ(c.tJunctions, 0);
  // Finer near the camera: the south-west quarter has more triangles.
  int near = 0, far = 0;
  for (std::size_t k = 0; k < indices.size(); k += 3) {
    const unsigned x = indices[k + 1] % n, z = indices[k + 1] / n;  // the fan centre
    (x < 32 && z < 32 ? near : far) += 1;
  }
  EXPECT_GT(near, 2 * far);
  EXPECT_LE(indices.size(), t->getIndexCapacity());

  // Seen from above, each triangle turns the same way.
  for (std::size_t k = 0; k < indices.size(); k += 3) {
    const D3DXVECTOR3& a = t->getVertices()[indices[k]].position;
    const D3DXVECTOR3& b = t->getVertices()[indices[k + 1]].position;
    const D3DXVECTOR3& d = t->getVertices()[indices[k + 2]].position;
    const float crossY = (b.z - a.z) * (d.x - a.x) - (b.x - a.x) * (d.z - a.z);
    ASSERT_GT(crossY, 0.0f) << k;
  }
}

// Neighbouring nodes differ by at most one level, and the surface stays
// closed, while C·max(c·roughness, 1) is at least about 3.2 grid steps of
// world distance (here a step is about 1 unit).
TEST_F(QuadtreeTest, RoughGroundStaysClosedFromEveryViewpoint) {
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  for (const wchar_t* noise : {L"0.05", L"0.5", L"3"}) {
    for (const wchar_t* lod : {L"C=\"4\" c=\"10\"", L"C=\"4\" c=\"0\"", L"C=\"8\" c=\"40\""}) {
      auto t = make(std::wstring(L"SIZE=\"64\" ") + lod +
                    L"><PERLIN_NOISE SCALE=\"9\" ANZAHL=\"4\" ENABLE=\"1\" FAKTOR=\"" + noise + L"\"/>");
      for (const D3DXVECTOR3& viewpoint : {D3DXVECTOR3(-30.0f, 3.0f, -30.0f), D3DXVECTOR3(5.0f, 20.0f, 12.0f),
                                           D3DXVECTOR3(31.0f, 1.0f, -2.0f), D3DXVECTOR3(-80.0f, 40.0f, 70.0f)}) {
        t->calcCameraParams(camera, &viewpoint);
        const Coverage c = coverage(collect(*t), 65);
        EXPECT_EQ(c.area, 64.0 * 64.0);
        EXPECT_EQ(c.tJunctions, 0) << std::string(noise, noise + std::wcslen(noise)) << " "
                                   << std::string(lod, lod + std::wcslen(lod)) << " " << viewpoint.x;
      }
    }
  }
}

TEST_F(QuadtreeTest, RefinementFollowsTheDistanceRule) {
  // Level ground, C 4, c 10: a node of size d refines while the viewpoint is
  // closer than 4·d units to its centre vertex.
  auto t = make(L"SIZE=\"16\"/>");
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  const auto& flags = t->getSubdividedFlags();
  const unsigned root = 8 + 17 * 8;
  // The root has d = 8: refined below 32 units from its centre vertex.
  const D3DXVECTOR3 centre = t->getVertices()[root].position;
  D3DXVECTOR3 viewpoint = centre + D3DXVECTOR3(0.0f, 31.9f, 0.0f);
  t->calcCameraParams(camera, &viewpoint);
  EXPECT_EQ(flags[root], 1);
  viewpoint.y = centre.y + 32.0f;
  t->calcCameraParams(camera, &viewpoint);
  EXPECT_EQ(flags[root], 0);
  EXPECT_EQ(collect(*t).size(), 24u);
}

TEST_F(QuadtreeTest, MorphingSlidesNewPointsFromTheCoarseShape) {
  auto t = make(L"SIZE=\"16\" MORPHING=\"1\" c=\"0\"/>");
  const unsigned n = 17;
  // A bump at the root's south middle (grid point (8, 0)) ... inner: use the
  // west-south child centre's east neighbour: grid point (8, 4).
  t->addHeight(D3DXVECTOR2(0.5f, 0.25f), 8.0);
  t->postInit(0);
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  const unsigned point = 8 + n * 4;  // east middle of the south-west child, west middle of the south-east one
  // The root (d 8, C 4) refines below 32 units; its children (d 4) below 16.
  // At 30 units the children are not refined; the root's south middle (8, 0)
  // and the children's midpoints are not moved by the root, but the root's
  // centre and midpoints are near their coarse shape.
  D3DXVECTOR3 viewpoint(0.0f, 31.99f, 0.0f);
  t->calcCameraParams(camera, &viewpoint);
  const float fine = t->getFinePositions()[point].y;
  EXPECT_EQ(fine, 8.0f);
  // Close by: the south-west child (d 4) refined with f near 0.
  viewpoint = t->getVertices()[4 + n * 4].position + D3DXVECTOR3(0.0f, 0.01f, 0.0f);
  t->calcCameraParams(camera, &viewpoint);
  EXPECT_NEAR(t->getVertices()[point].position.y, 8.0f, 0.01f);
  // At f just below 1 for that child the point lies on the line between its
  // corners (both level at 0).
  viewpoint = t->getVertices()[4 + n * 4].position + D3DXVECTOR3(0.0f, 15.99f, 0.0f);
  t->calcCameraParams(camera, &viewpoint);
  EXPECT_NEAR(t->getVertices()[point].position.y, 0.0f, 0.02f);
  EXPECT_EQ(t->getFinePositions()[point].y, 8.0f);
}

TEST_F(QuadtreeTest, TheCameraBoxHoldsTheInnerNodesInView) {
  auto t = make(L"SIZE=\"16\"/>");
  auto camera = testsupport::LookAtCamera::down(L"oben", 1.0, 100000.0);
  camera.setEyePosition(D3DXVECTOR3(0.0f, 1000.0f, 0.0f));
  const BoundingBox box = t->getBoundingBoxForCamera(&camera);
  // Far away every inner node adds its box; the stretched ring stays out.
  EXPECT_GT(box.max.x, box.min.x);
  EXPECT_GE(box.min.x, -32.0f);
  EXPECT_LE(box.max.x, 32.0f);
  // Looking away from the terrain: a point at the object's position.
  camera.setEyePosition(D3DXVECTOR3(5000.0f, 1000.0f, 0.0f));
  const BoundingBox none = t->getBoundingBoxForCamera(&camera);
  EXPECT_EQ(none.min, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(none.max, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

}  // namespace
