// The street object: profile order, the swept geometry following its path
// and lying on the terrain, strips, chunks and texture coordinates, and the
// collision surface meeting a ray where the drawn triangles are.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objectkinds/StreetObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/terrain/HeightMap.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// A terrain whose height is a gentle wave (or a plane with bumpy = false);
// it records how often its edits were committed.
class WaveTerrain : public BaseObjekt, public HeightMap {
 public:
  // The name must equal the TERRAIN value in the street nodes, which refer to their terrain by
  // this text.
  explicit WaveTerrain(bool bumpy) : BaseObjekt(L"Gelaende"), m_bumpy(bumpy) {}
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  // Only records the point and leaves the ground as it is, so expected heights can still be taken
  // from height() after the street has been built.
  void flattenToPoint(const D3DXVECTOR3& p, double, float) override { flattened.push_back(p); }
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2& uv) override { return height(uv.x, uv.y); }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return height(p.x, p.z); }
  // Texture coordinates are simply world x and z here, so the uv and world lookups agree without
  // any scaling.
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x, height(uv.x, uv.y), uv.y); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x, p.z); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  void endEdit() override { ++edits; }

  // Both shapes are closed formulas, so a test can ask for the exact ground height at any point.
  // The plane rises along x only: 6.95 at x = -5 and 7.05 at x = 5, whatever z is.
  float height(float x, float z) const {
    return m_bumpy ? 2.0f * std::sin(x / 7.0f) + std::cos(z / 5.0f) : x / 100.0f + 7.0f;
  }
  std::vector<D3DXVECTOR3> flattened;
  int edits = 0;

 protected:
  // The box shrinks to a single point, so it says nothing about how far the ground extends.
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }

 private:
  bool m_bumpy;
};

// The path text is pasted inside the still open STREET_SPLINE tag, so it must supply any
// attributes, then the closing bracket, then the children. A lone ">" gives a path without control
// points.
std::wstring streetNode(const std::wstring& data, const std::wstring& profile, const std::wstring& path) {
  return L"<OBJEKT NAME=\"Strasse\" TYPE=\"STREET\"><STREET_DATA " + data + L"><STREET_PROFIL>" + profile +
         L"</STREET_PROFIL><STREET_SPLINE " + path + L"</STREET_SPLINE></STREET_DATA></OBJEKT>";
}

// Starts with attributes because streetNode leaves the tag open. The four corners form a square of
// side 60, and the scale of 1.5 at one corner makes the street's width vary along the way.
const wchar_t* kSquare =
    L"TERRAIN=\"Gelaende\" DIST_INTERPOL=\"2\">\"|LOOP|\"<DEFAULT>\"|CATMULL|\" \"|TERRAIN|\"</DEFAULT>"
    L"<CONTROLLPOINT X=\"0\" Z=\"0\"/><CONTROLLPOINT X=\"60\" Z=\"0\" SCALE=\"1.5\"/>"
    L"<CONTROLLPOINT X=\"60\" Z=\"60\"/><CONTROLLPOINT X=\"0\" Z=\"60\"/>";

class StreetObjektTest : public ::testing::Test {
 protected:
  // The terrain goes into the manager before the street is built, so it can be found by name. The
  // two postInit passes then run in ascending order; the tests read the geometry only after both.
  void make(bool bumpy, const std::wstring& text) {
    terrain = new WaveTerrain(bumpy);
    objects.add(terrain, true);
    street.reset(new StreetObjekt(parse(text), &objects));
    street->postInit(0);
    street->postInit(1);
  }
  void TearDown() override {
    // The unique_ptr merely gives up its pointer and the object's own release() ends its life, so
    // the default deleter is not used. The null check covers tests that have already released the
    // street. This runs before the members are destroyed, so the manager still exists.
    if (street) street.release()->release();
  }
  // Vertices are stored sample by sample, with a start and end pair for each segment. With two
  // segments, sample 1 of segment 0 has its start at 2 * (1 * 2 + 0) = 4 and its end at 5.
  const D3DXVECTOR3& start(unsigned i, unsigned o) const {
    return street->getVertices()[2 * (i * street->getSegments().size() + o)].position;
  }
  const D3DXVECTOR3& end(unsigned i, unsigned o) const {
    return street->getVertices()[2 * (i * street->getSegments().size() + o) + 1].position;
  }

  // Declared first, so it is constructed before the manager and the street and destroyed after
  // them.
  LogSilence quiet;
  ObjektManager objects;
  WaveTerrain* terrain = nullptr;
  std::unique_ptr<StreetObjekt> street;
};

TEST(StreetProfile, SegmentsAreOrderedByXOrByTheirIndex) {
  // These cases cover plain ordering by x, explicit indices overriding x, and equal x values. A
  // node without an index lands after indices 0 and 1 but before index 9, and two nodes with the
  // same x are both kept.
  LogSilence quiet;
  struct Case {
    const wchar_t* profile;
    std::vector<float> xs;
  } cases[] = {
      {L"<SEGMENT X=\"5\"/><SEGMENT X=\"-5\"/>", {-5, 5}},
      {L"<SEGMENT X=\"3\"/><SEGMENT X=\"1\" SEGMENT=\"1\"/><SEGMENT X=\"2\" SEGMENT=\"0\"/>", {2, 1, 3}},
      {L"<SEGMENT X=\"1\"/><SEGMENT X=\"1\" Y=\"2\"/><SEGMENT X=\"0\" SEGMENT=\"9\"/>", {1, 1, 0}},
  };
  for (const Case& c : cases) {
    // Neither a manager nor postInit is needed, since the constructor alone reads the profile.
    StreetObjekt street(parse(streetNode(L"", c.profile, L">")), nullptr);
    std::vector<float> xs;
    for (const StreetSegment& s : street.getSegments()) xs.push_back(s.x);
    // The text length serves as a label for the failing case: 33, 72 and 66 characters for the
    // three profiles.
    EXPECT_EQ(xs, c.xs) << std::wstring(c.profile).size();
  }
  StreetObjekt keyed(parse(streetNode(L"DRAW_LAST_SEGMENT=\"0\" ANZ_SEGMENTE=\"0\"",
                                      L"<SEGMENT X=\"-1\" SHADOW_RECEIVE=\"1\" COLOR=\"80FF0000\" UV_TILING=\"3\" "
                                      L"V_TILING=\"4\" PARALLAX_AMOUNT=\"0.5 0.25\" PARALLAX_SAMPLES=\"7\"/>"
                                      L"<SEGMENT X=\"0\"/><SEGMENT X=\"1\"/>",
                                      L">")),
                     nullptr);
  const std::vector<StreetSegment>& s = keyed.getSegments();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_FALSE(keyed.getDrawLastSegment());
  EXPECT_EQ(keyed.getChunkCount(), 1u) << "a chunk count below 1 is taken as 1";
  // The stored value is the reverse of the attribute: SHADOW_RECEIVE="1" gives 0, and leaving it
  // out gives 1.
  EXPECT_EQ(s[0].shadow, 0.0f);
  EXPECT_EQ(s[1].shadow, 1.0f);
  // The first hex pair of COLOR is alpha and goes to the last slot, so 80 becomes 128 / 255. The
  // next pair, FF, is red and becomes 1 in slot 0.
  EXPECT_FLOAT_EQ(s[0].colour[3], 128.0f / 255.0f);
  EXPECT_EQ(s[0].colour[0], 1.0f);
  EXPECT_EQ(s[0].uTiling, 3.0f);
  EXPECT_EQ(s[0].vTiling, 4.0f);
  EXPECT_EQ(s[0].parallax[1], 0.25f);
  EXPECT_EQ(s[0].parallaxSamples[0], 7);
  // Only one number was given, so the second entry keeps its default of 50.
  EXPECT_EQ(s[0].parallaxSamples[1], 50);
  EXPECT_FALSE(s[0].smooth);
  EXPECT_TRUE(s[1].smooth);
  EXPECT_FALSE(s[2].smooth);
}

TEST_F(StreetObjektTest, AStraightStreetLiesOnTheTerrain) {
  make(false, streetNode(L"ANZ_SEGMENTE=\"10\" USE_EVERY_SEGMENT_PHYSX=\"4\"",
                         L"<SEGMENT X=\"5\" Y=\"0.1\"/><SEGMENT X=\"-5\" Y=\"0.1\"/>",
                         L"TERRAIN=\"Gelaende\"><DEFAULT>\"|TERRAIN|\"</DEFAULT><CONTROLLPOINT X=\"0\" Z=\"0\"/>"
                         L"<CONTROLLPOINT X=\"0\" Z=\"20\"/><CONTROLLPOINT X=\"0\" Z=\"40\"/>"));
  // The control points span z 0 to 40 and samples lie one unit apart. The 40 samples therefore run
  // from z = 0 to 39, and the end point itself is not among them.
  const unsigned S = street->getSampleCount(), G = 2;
  ASSERT_EQ(S, 40u);
  ASSERT_EQ(street->getVertices().size(), 2u * S * G);
  for (unsigned i = 0; i < S; ++i) {
    const float z = static_cast<float>(i);
    // Segment 0 is the driving surface from x -5 to 5, on the terrain.
    EXPECT_NEAR(start(i, 0).x, -5.0f, 1e-5f);
    // The profile lists x = 5 first, but sorting by x puts -5 at the start, so segment 0 runs from
    // left to right.
    EXPECT_NEAR(end(i, 0).x, 5.0f, 1e-5f);
    EXPECT_NEAR(start(i, 0).z, z, 1e-4f);
    // Each edge takes the ground height at its own x. The left edge is expected at 6.95 + 0.1 =
    // 7.05 and the right at 7.15; using the height under the centre line would put both at 7.1 and
    // fail.
    EXPECT_NEAR(start(i, 0).y, terrain->height(-5, z) + 0.1f, 1e-5f) << i;
    EXPECT_NEAR(end(i, 0).y, terrain->height(5, z) + 0.1f, 1e-5f) << i;
    // v grows by u tiling / width per unit along a symmetric segment.
    EXPECT_NEAR(street->getVertices()[2 * i * G].v, z / 10.0f, 1e-4f);
    EXPECT_EQ(street->getVertices()[2 * i * G].u, 0.0f);
    EXPECT_EQ(street->getVertices()[2 * i * G + 1].u, 1.0f);
  }
  // One strip of 2S indices per segment: end then start of each sample.
  const std::vector<std::uint32_t>& idx = street->getIndices();
  ASSERT_EQ(idx.size(), 2u * S * G);
  EXPECT_EQ(idx[0], 1u);
  EXPECT_EQ(idx[1], 0u);
  // Sample 1 of segment 0 ends at vertex 5, because each sample takes four vertices. The second
  // strip begins at index 80 with vertex 3, the end of segment 1 in sample 0.
  EXPECT_EQ(idx[2], 5u);
  EXPECT_EQ(idx[2 * S], 3u) << "segment 1's strip";
  // Normals of the upward driving surface point up; tangents are finite.
  for (const StreetVertex& v : street->getVertices()) {
    // Testing the sum is enough, since a NaN or infinity in one of the added components makes the
    // total non-finite too.
    ASSERT_TRUE(std::isfinite(v.tangent.x + v.tangent.y + v.tangent.z + v.binormal.x + v.binormal.y));
  }
  // Vertex 40 is the start of segment 0 in sample 10. The bound is below 1 because the plane's
  // slope tilts the normal slightly.
  EXPECT_GT(street->getVertices()[2 * 10 * G].normal.y, 0.9f);
  // Ten chunks of four samples; the box holds every vertex.
  ASSERT_EQ(street->getChunks().size(), 10u);
  EXPECT_EQ(street->getChunks()[9].firstSample, 36u);
  // lastSample is inclusive: 40 samples in 10 chunks give 4 each, so the last chunk covers 36 to
  // 39.
  EXPECT_EQ(street->getChunks()[9].lastSample, 39u);
  const BoundingBox box = street->getBoundingBox();
  EXPECT_NEAR(box.min.y, terrain->height(-5, 0) + 0.1f, 1e-5f);
  EXPECT_NEAR(box.max.z, 39.0f, 1e-4f);
  // The collision surface takes every fourth sample: 10 rows, 18 G triangles.
  std::vector<NxVec3> points;
  std::vector<std::uint32_t> triangles;
  street->buildCollisionSurface(points, triangles);
  // Each collision row has one point per profile point, not the start and end pair of the drawn
  // vertices. Ten rows leave nine gaps of two triangles per segment, hence 18 * G.
  EXPECT_EQ(points.size(), 10u * G);
  EXPECT_EQ(triangles.size() / 3, 18u * G);
  EXPECT_GE(terrain->edits, 1) << "the terrain's edits are committed";
}

TEST_F(StreetObjektTest, TheStreetFollowsACurvedPathAcrossItsHeading) {
  make(true, streetNode(L"", L"<SEGMENT X=\"-4\"/><SEGMENT X=\"4\"/>", kSquare));
  const StreetPath& path = street->getPath();
  const unsigned S = street->getSampleCount();
  ASSERT_GT(S, 100u);
  for (unsigned i = 0; i < S; ++i) {
    const StreetPathSample& sample = path.getSamples()[i];
    // Only x and z of the midpoint are compared with the path, because each edge takes its height
    // from the ground beneath it.
    const D3DXVECTOR3 mid = (start(i, 0) + end(i, 0)) * 0.5f;
    EXPECT_NEAR(mid.x, sample.position.x, 1e-3f);
    EXPECT_NEAR(mid.z, sample.position.z, 1e-3f);
    // Across the heading, as wide as the profile times the sample's scale.
    D3DXVECTOR3 across = end(i, 0) - start(i, 0);
    // Height is dropped first, otherwise the difference in ground level between the edges would
    // lengthen the measured width.
    across.y = 0.0f;
    EXPECT_NEAR(D3DXVec3Length(&across), 8.0f * sample.scale, 1e-3f);
    // Heading is measured from the z axis towards x, so a heading of 0 points along +z.
    const D3DXVECTOR3 heading(std::sin(sample.heading), 0.0f, std::cos(sample.heading));
    EXPECT_NEAR(D3DXVec3Dot(&across, &heading), 0.0f, 1e-3f);
    // On the terrain at both edges.
    EXPECT_NEAR(start(i, 0).y, terrain->height(start(i, 0).x, start(i, 0).z), 1e-4f);
    EXPECT_NEAR(end(i, 0).y, terrain->height(end(i, 0).x, end(i, 0).z), 1e-4f);
  }
}

// The highest drawn triangle straight below (x, z), from the strips of the
// drawn segments; false when none is there.
bool drawnHeight(const StreetObjekt& street, float x, float z, float& y) {
  const std::vector<StreetVertex>& v = street.getVertices();
  const std::vector<std::uint32_t>& idx = street.getIndices();
  const std::size_t S = street.getSampleCount(), G = street.getSegments().size();
  // Leaving out the last segment omits the side that closes the profile from its last point back
  // to its first.
  const std::size_t drawn = street.getDrawLastSegment() ? G : G - 1;
  bool found = false;
  for (std::size_t o = 0; o < drawn; ++o) {
    // Every three consecutive indices form a triangle, so 2S indices give 2S - 2 of them. Adding 2
    // on the left avoids the unsigned wrap that 2 * S - 2 would suffer with no samples.
    for (std::size_t k = 0; k + 2 < 2 * S; ++k) {
      const D3DXVECTOR3& a = v[idx[2 * S * o + k]].position;
      const D3DXVECTOR3& b = v[idx[2 * S * o + k + 1]].position;
      const D3DXVECTOR3& c = v[idx[2 * S * o + k + 2]].position;
      // This is twice the signed area of the triangle seen from above. Near zero the triangle is
      // vertical or collapsed, and dividing by it would be meaningless.
      const float det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
      if (std::fabs(det) < 1e-9f) continue;
      // Solves p = a + s(b - a) + t(c - a) in x and z. Dividing by the signed area makes the
      // alternating winding of a strip irrelevant.
      const float s = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / det;
      const float t = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / det;
      // The small margin keeps points on an edge shared by two triangles from falling between them
      // through rounding.
      if (s < -1e-5f || t < -1e-5f || s + t > 1.0f + 1e-5f) continue;
      const float h = a.y + s * (b.y - a.y) + t * (c.y - a.y);
      if (!found || h > y) y = h;
      found = true;
    }
  }
  return found;
}

TEST_F(StreetObjektTest, RaysMeetTheCollisionMeshWhereTheDrawnTrianglesAre) {
  PhysXEngine* engine = PhysXEngine::getInstance();
  // The engine is one shared instance, so scenes left by earlier tests are cleared before loading
  // and this test's scene is cleared at the end.
  engine->releaseScenes();
  XMLNode scenes = parse(
      L"<PHYSX ACTIVE_SCENE=\"S\"><SCENE NAME=\"S\"><MATERIALIEN><MATERIAL NAME=\"STRASSE_MAT\"/>"
      L"</MATERIALIEN></SCENE></PHYSX>");
  engine->loadScenes(scenes);
  ASSERT_NE(engine->getActiveScene(), nullptr);
  // A closed profile (a flat top over a keel), drawn without the last side.
  make(true,
       streetNode(L"DRAW_LAST_SEGMENT=\"0\"",
                  L"<SEGMENT X=\"-4\" Y=\"0.3\"/><SEGMENT X=\"4\" Y=\"0.3\"/><SEGMENT X=\"0\" Y=\"-1\" SEGMENT=\"2\"/>",
                  kSquare));
  ASSERT_TRUE(street->createPhysX());
  ASSERT_EQ(street->getPhysXActors().size(), 1u);
  NxScene& scene = *engine->getActiveScene()->getNxScene();
  const std::vector<StreetPathSample>& samples = street->getPath().getSamples();
  int cast = 0;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 3) {
    const StreetPathSample& a = samples[i];
    const StreetPathSample& b = samples[i + 1];
    for (float along : {0.3f, 0.7f}) {
      for (float side : {-3.0f, -1.2f, 0.5f, 2.9f}) {
        const D3DXVECTOR3 centre = a.position + (b.position - a.position) * along;
        const float heading = a.heading;
        // Steps sideways at right angles to the heading: at heading 0, a positive side moves along
        // +x.
        const float x = centre.x + side * std::cos(heading), z = centre.z - side * std::sin(heading);
        float expected = 0.0f;
        // Points with no drawn triangle beneath them are skipped, which is why the number of rays
        // actually cast is checked after the loop.
        if (!drawnHeight(*street, x, z, expected)) continue;
        NxRaycastHit hit;
        // The waves stay between -3 and 3, so a start at y = 100 is well above the street. The
        // closest hit is then the topmost surface, matching the highest triangle that drawnHeight
        // picks.
        ASSERT_NE(scene.raycastClosestShape(NxRay(NxVec3(x, 100.0f, z), NxVec3(0.0f, -1.0f, 0.0f)), NX_ALL_SHAPES, hit),
                  nullptr)
            << x << ", " << z;
        EXPECT_NEAR(hit.worldImpact.y, expected, 2e-3f) << x << ", " << z;
        ++cast;
      }
    }
  }
  // Each step offers eight points, so passing 200 takes at least 26 steps and the test cannot
  // succeed by skipping nearly everything.
  EXPECT_GT(cast, 200);
  street.release()->release();  // before the scene it remembers
  engine->releaseScenes();
}

TEST_F(StreetObjektTest, ASavedStreetLoadsBackAsItWas) {
  make(true, streetNode(L"ANZ_SEGMENTE=\"5\" DRAW_LAST_SEGMENT=\"0\"",
                        L"<SEGMENT X=\"-4\" Y=\"0.3\" COLOR=\"FF102030\"/><SEGMENT X=\"4\" Y=\"0.3\"/>"
                        L"<SEGMENT X=\"0\" Y=\"-1\" SEGMENT=\"2\"/>",
                        kSquare));
  XMLNode saved(L"OBJEKT");
  street->save(saved);
  ASSERT_NE(saved.getAttribute(L"TYPE"), nullptr);
  EXPECT_EQ(saved.getAttribute(L"TYPE")->getValue(), L"STREET");
  // createObjekt finds the class through the registered kind, which is removed again straight
  // afterwards so that the registry does not carry it into other tests.
  StreetObjekt::registerKind(nullptr);
  BaseObjekt* back = createObjekt(saved, &objects);
  unregisterObjektKind(L"STREET");
  auto* again = dynamic_cast<StreetObjekt*>(back);
  ASSERT_NE(again, nullptr);
  // The copy goes through the same two passes as the original in make(), so both have built their
  // geometry before being compared.
  again->postInit(0);
  again->postInit(1);
  EXPECT_EQ(again->getName(), L"Strasse");
  EXPECT_FALSE(again->getDrawLastSegment());
  EXPECT_EQ(again->getChunkCount(), 5u);
  ASSERT_EQ(again->getVertices().size(), street->getVertices().size());
  // Positions are compared without tolerance, so the saved text must restore the numbers closely
  // enough to rebuild identical floats. The size check above keeps both index ranges equal.
  for (std::size_t k = 0; k < again->getVertices().size(); ++k)
    ASSERT_EQ(again->getVertices()[k].position, street->getVertices()[k].position) << k;
  EXPECT_EQ(again->getSegments()[0].colour[2], street->getSegments()[0].colour[2]);
  back->release();
}

TEST_F(StreetObjektTest, PathsWithoutSamplesBuildNothing) {
  // A single control point spans no distance and yields no samples, so the vertices, collision
  // points and chunks must all stay empty.
  make(false, streetNode(L"", L"<SEGMENT X=\"-4\"/><SEGMENT X=\"4\"/>", L"><CONTROLLPOINT X=\"0\" Z=\"0\"/>"));
  EXPECT_EQ(street->getSampleCount(), 0u);
  EXPECT_TRUE(street->getVertices().empty());
  std::vector<NxVec3> points;
  std::vector<std::uint32_t> triangles;
  street->buildCollisionSurface(points, triangles);
  EXPECT_TRUE(points.empty());
  street->postInit(2);  // a full rebuild of nothing
  EXPECT_TRUE(street->getChunks().empty());
}

}  // namespace
