// The street path: control point options, padding, sampling (linear and
// Catmull-Rom), headings and distances, points taken from a spline, and the
// terrain it is placed on and changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/StreetPath.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

// Headings in this file are radians turning from +Z toward +X: 0 along +Z, pi/2 along +X, -pi/2
// along -X.
constexpr float kPi = 3.14159265f;

using testsupport::parse;

// A terrain 1024 units square whose height is x / 100 + 7; it records its
// edits.
class TestTerrain : public BaseObjekt, public HeightMap {
 public:
  // The XML's TERRAIN attribute finds this object by this name, so the two strings must match.
  TestTerrain() : BaseObjekt(L"Gelaende") {}
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  // Keeps every point but only the last radius and weight, so a test can check how many pulls
  // there were, where they were, and the settings of the final one.
  void flattenToPoint(const D3DXVECTOR3& point, double radius, float weight) override {
    flattened.push_back(point);
    lastRadius = radius;
    lastWeight = weight;
  }
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  // Takes uv in 0..1 and scales it back to world X first, so it agrees with getHeightAtWorld: u =
  // 0.5 gives 512 / 100 + 7 = 12.12 either way.
  float getHeight(const D3DXVECTOR2& uv) override { return uv.x * 1024.0f / 100.0f + 7.0f; }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return p.x / 100.0f + 7.0f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override {
    return D3DXVECTOR3(uv.x * 1024.0f, getHeight(uv), uv.y * 1024.0f);
  }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x / 1024.0f, p.z / 1024.0f); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return D3DXVECTOR3(0, 1, 0); }
  void beginEdit() override {}
  // Counts finished edits, which lets a test tell one edit around all changes from one edit per
  // sample.
  void endEdit() override { ++edits; }

  std::vector<D3DXVECTOR3> flattened;
  double lastRadius = 0;
  float lastWeight = 0;
  int edits = 0;

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }
};

// A named object that is not a HeightMap: looking it up succeeds, but it cannot serve as a
// terrain.
class PlainObjekt : public BaseObjekt {
 public:
  PlainObjekt() : BaseObjekt(L"Stein") {}

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_worldPosition, m_worldPosition); }
};

// Gives each test a path wired to an object manager and a spline manager. The path is declared
// last and so destroyed first, while the managers it points to still exist.
class StreetPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terrain = new TestTerrain;
    objects.add(terrain, true);
    objects.add(new PlainObjekt, true);
    // Both managers must be set before load(), because load() itself resolves terrain and spline
    // names; some tests read placed control points without calling interpolate().
    path.setObjektManager(&objects);
    path.setSplineManager(&splines);
  }
  // Tests call this repeatedly on the same path, so load() has to replace the earlier points and
  // interpolate() the earlier samples, or the expected counts would add up from case to case.
  void build(const std::wstring& text) {
    path.load(parse(text));
    path.interpolate();
  }
  ObjektManager objects;
  SplineManager splines;
  TestTerrain* terrain = nullptr;
  StreetPath path;
};

TEST_F(StreetPathTest, LoopedSquareIsSampledLinearly) {
  // The perimeter is 400 units. At a step of 10 each side gives 10 samples, and one closing sample
  // makes 41; sample 15 is therefore 5 steps into the second side, at (100, 0, 50).
  build(
      L"<STREET_SPLINE DIST_INTERPOL=\"10\">\"|LOOP|\"<CONTROLLPOINT X=\"0\" Z=\"0\"/>"
      L"<CONTROLLPOINT X=\"100\" Z=\"0\"/><CONTROLLPOINT X=\"100\" Z=\"100\"/><CONTROLLPOINT X=\"0\" Z=\"100\"/>"
      L"</STREET_SPLINE>");
  EXPECT_EQ(path.getFlags(), StreetPath::LOOP);
  // The segment that closes the ring, P3 to P0, needs P1 as its outer neighbour for Catmull-Rom,
  // hence two extra points at the end but only one at the front.
  ASSERT_EQ(path.getControlPoints().size(), 7u);  // P3, P0..P3, P0, P1
  EXPECT_EQ(path.getControlPoints()[0].position, D3DXVECTOR3(0, 0, 100));
  const std::vector<StreetPathSample>& s = path.getSamples();
  ASSERT_EQ(s.size(), 41u);
  EXPECT_EQ(s[5].position, D3DXVECTOR3(50, 0, 0));
  EXPECT_EQ(s[15].position, D3DXVECTOR3(100, 0, 50));
  EXPECT_FLOAT_EQ(s.back().distance, 400.0f);
  EXPECT_EQ(s.back().position, s.front().position);
  EXPECT_NEAR(s[5].heading, kPi / 2, 1e-5f);    // along +X
  EXPECT_NEAR(s[15].heading, 0.0f, 1e-5f);      // along +Z
  EXPECT_NEAR(s[25].heading, -kPi / 2, 1e-5f);  // along -X
  // The sign matters: +pi is the same direction but would fail here.
  EXPECT_NEAR(s[35].heading, -kPi, 1e-5f);      // along -Z
  // The seam looks to the ring's true neighbours, (0, 0, 10) and (10, 0, 0):
  // the first row and its closing copy are the same.
  EXPECT_NEAR(s[0].heading, 3 * kPi / 4, 1e-5f);
  EXPECT_EQ(s.back().heading, s[0].heading);
  // A sample belongs to the control point its segment starts at, so one halfway along the second
  // side yields P1, not the nearest or next point.
  EXPECT_EQ(path.getControlPoint(s[15]).position, D3DXVECTOR3(100, 0, 0));
}

TEST_F(StreetPathTest, OpenPathLeavesItsLastPointUnsampled) {
  // The step of a segment comes from the point it starts at: 20 units at 5 give four samples each,
  // overriding the path's 8. The last point starts no segment, so z = 40 never appears.
  build(
      L"<STREET_SPLINE DIST_INTERPOL=\"8\"><DEFAULT INTERPOL_DISTANCE=\"3\" SCALE=\"2\"/>"
      L"<CONTROLLPOINT INTERPOL_DISTANCE=\"5\"/><CONTROLLPOINT Z=\"20\" INTERPOL_DISTANCE=\"5\" SCALE=\"4\"/>"
      L"<CONTROLLPOINT Z=\"40\"/></STREET_SPLINE>");
  ASSERT_EQ(path.getControlPoints().size(), 5u);
  // An open path has no real outer neighbours, so the end segments are extended by their own
  // length: 0 - 20 = -20 in front and 40 + 20 = 60 behind.
  EXPECT_EQ(path.getControlPoints().front().position, D3DXVECTOR3(0, 0, -20));
  EXPECT_EQ(path.getControlPoints().back().position, D3DXVECTOR3(0, 0, 60));
  const std::vector<StreetPathSample>& s = path.getSamples();
  std::vector<float> z;
  for (const StreetPathSample& sample : s) {
    z.push_back(sample.position.z);
    EXPECT_FLOAT_EQ(sample.heading, 0.0f);
  }
  EXPECT_EQ(z, (std::vector<float>{0, 5, 10, 15, 20, 25, 30, 35}));
  EXPECT_FLOAT_EQ(s[2].scale, 3.0f);  // 2 toward 4 halfway
  EXPECT_FLOAT_EQ(s[6].scale, 3.0f);  // 4 toward the default's 2 on the last point
  EXPECT_FLOAT_EQ(s.back().distance, 35.0f);
}

TEST_F(StreetPathTest, SamplingDistanceComesFromThePathNotTheDefault) {
  build(
      L"<STREET_SPLINE DIST_INTERPOL=\"8\"><DEFAULT INTERPOL_DISTANCE=\"3\"/>"
      L"<CONTROLLPOINT/><CONTROLLPOINT X=\"32\"/></STREET_SPLINE>");
  // 32 units at the path's step of 8 give samples at 0, 8, 16 and 24; the default's step of 3
  // would give more than four.
  EXPECT_EQ(path.getSamples().size(), 4u);
  EXPECT_FLOAT_EQ(path.getSamples()[1].position.x, 8.0f);
}

TEST_F(StreetPathTest, CatmullRomAcrossAndUpSeparately) {
  // Only the middle segment is subdivided. Its length is sqrt(200) = 14.14, and 14.14 / 5 = 2.83
  // is cut to 2 samples. The outer segments are shorter than the path's step of 100 and still get
  // one sample each, making four.
  const std::wstring points =
      L"<CONTROLLPOINT X=\"0\" Y=\"0\" Z=\"0\"/><CONTROLLPOINT X=\"10\" Y=\"10\" Z=\"0\" INTERPOL_DISTANCE=\"5\"/>"
      L"<CONTROLLPOINT X=\"10\" Y=\"0\" Z=\"10\"/><CONTROLLPOINT X=\"20\" Y=\"10\" Z=\"10\"/></STREET_SPLINE>";
  struct Case {
    const wchar_t* words;
    D3DXVECTOR3 expected;  // the sample halfway from (10,10,0) to (10,0,10)
  };
  // Catmull-Rom of (0,0,0), (10,10,0), (10,0,10), (20,10,10) at 0.5.
  const Case cases[] = {
      {L"", {10, 5, 5}},
      {L"\"|CATMULL|\"", {10, 5, 5}},
      {L"\"|CATMULL_XZ|\"", {10, 5, 5}},
      {L"\"|CATMULL_Y|\"", {10, 5, 5}},
  };
  // Halfway, the weights are -1/16, 9/16, 9/16, -1/16, and for these points they land on the
  // linear midpoint: x = (90 + 90 - 20) / 16 = 10. All modes must agree here; the quarter table
  // below tells them apart.
  for (const Case& c : cases) {
    build(std::wstring(L"<STREET_SPLINE DIST_INTERPOL=\"100\"><DEFAULT>") + c.words + L"</DEFAULT>" + points);
    ASSERT_EQ(path.getSamples().size(), 4u) << c.words;
    const D3DXVECTOR3 p = path.getSamples()[2].position;
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f) << c.words;
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f) << c.words;
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f) << c.words;
  }
  // A quarter of the way the rules differ: linear (10, 7.5, 2.5); Catmull-Rom
  // weights -9/128, 111/128, 29/128, -3/128.
  const float cx = (-9 * 0 + 111 * 10 + 29 * 10 - 3 * 20) / 128.0f;
  // The three values are cx = 10.46875, cy = 8.4375 and cz = 2.03125, each more than 0.4 from its
  // linear counterpart, so a mode applied to the wrong axis cannot pass the 1e-4 tolerance.
  const float cy = (-9 * 0 + 111 * 10 + 29 * 0 - 3 * 10) / 128.0f;
  const float cz = (-9 * 0 + 111 * 0 + 29 * 10 - 3 * 10) / 128.0f;
  const struct {
    const wchar_t* words;
    D3DXVECTOR3 expected;
  } quarter[] = {
      {L"", {10, 7.5f, 2.5f}},
      {L"\"|CATMULL|\"", {cx, cy, cz}},
      {L"\"|CATMULL_XZ|\"", {cx, 7.5f, cz}},
      {L"\"|CATMULL_Y|\"", {10, cy, 2.5f}},
  };
  for (const auto& c : quarter) {
    build(std::wstring(L"<STREET_SPLINE DIST_INTERPOL=\"100\"><DEFAULT>") + c.words +
          L"</DEFAULT><CONTROLLPOINT X=\"0\" Y=\"0\" Z=\"0\"/>"
          L"<CONTROLLPOINT X=\"10\" Y=\"10\" Z=\"0\" INTERPOL_DISTANCE=\"3.5\"/>"
          L"<CONTROLLPOINT X=\"10\" Y=\"0\" Z=\"10\"/><CONTROLLPOINT X=\"20\" Y=\"10\" Z=\"10\"/></STREET_SPLINE>");
    // A step of 3.5 cuts 14.14 / 3.5 = 4.04 to four samples, so index 2 is the middle segment's
    // second sample, a quarter of the way along.
    ASSERT_EQ(path.getSamples().size(), 6u) << c.words;  // 1 + 4 + 1
    const D3DXVECTOR3 p = path.getSamples()[2].position;
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f) << c.words;
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f) << c.words;
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f) << c.words;
  }
}

TEST(StreetControlPoint, PropertiesApplyInOrder) {
  struct Case {
    const wchar_t* words;
    std::uint32_t flags;
  };
  // TERRAIN sets both creation (0x4) and placing (0x8), so a later NO_ word removes only its own
  // bit, while a later TERRAIN puts both back. In the third case CHANGE is set and cleared again,
  // leaving 0x13. Words are case-sensitive: the lower-case one sets nothing.
  const Case cases[] = {
      {L"\"|TERRAIN|\" \"|NO_TERRAIN_PLACING|\"", 0x4},
      {L"\"|NO_TERRAIN_PLACING|\" \"|TERRAIN|\"", 0xC},
      {L"\"|CATMULL|\" \"|CHANGE|\" \"|SMOOTH|\" \"|DONT_CHANGE|\"", 0x13},
      {L"\"|TERRAIN_PLACING|\" \"|TERRAIN_CREATION|\" \"|NO_TERRAIN_CREATION|\"", 0x8},
      {L"\"|TERRAIN|\" \"|NO_TERRAIN|\" \"|catmull|\"", 0x0},
  };
  // A new point per case keeps flags from carrying over into the next one.
  for (const Case& c : cases) {
    StreetControlPoint point;
    point.read(parse(std::wstring(L"<CONTROLLPOINT>") + c.words + L"</CONTROLLPOINT>"));
    EXPECT_EQ(point.flags, c.flags) << c.words;
  }
}

TEST_F(StreetPathTest, TerrainParametersPlaceThePoints) {
  path.load(
      parse(L"<STREET_SPLINE TERRAIN=\"Gelaende\" PARAM_S_X=\"1024\" PARAM_S_Y=\"1024\">"
            L"<CONTROLLPOINT IS_PARAM=\"1\" X=\"512\" Z=\"256\" Y=\"3\"/>"
            L"<CONTROLLPOINT IS_PARAM=\"3\" X=\"512\" Z=\"256\" Y=\"3\"/><CONTROLLPOINT X=\"1\" Y=\"2\" Z=\"3\"/>"
            L"</STREET_SPLINE>"));
  ASSERT_EQ(path.getControlPoints().size(), 5u);
  // X and Z are divided by the PARAM_S sizes to get uv (0.5, 0.25), which the terrain maps back to
  // 512 and 256. IS_PARAM 1 keeps the point's own Y of 3. Index 0 is padding, so the first point
  // read is at 1.
  EXPECT_EQ(path.getControlPoints()[1].position, D3DXVECTOR3(512, 3, 256));
  // IS_PARAM 3 also takes the height from the terrain, 512 / 100 + 7, and Y = 3 is dropped rather
  // than added.
  EXPECT_EQ(path.getControlPoints()[2].position, D3DXVECTOR3(512, 12.12f, 256));
  EXPECT_EQ(path.getControlPoints()[3].position, D3DXVECTOR3(1, 2, 3));
  // An object that is no terrain places nothing.
  path.load(
      parse(L"<STREET_SPLINE TERRAIN=\"Stein\"><CONTROLLPOINT IS_PARAM=\"3\" X=\"0.5\" Z=\"0.5\"/>"
            L"<CONTROLLPOINT X=\"1\"/></STREET_SPLINE>"));
  // The point stays at the origin; its X and Z of 0.5 are not taken as world coordinates instead.
  EXPECT_EQ(path.getControlPoints()[1].position, D3DXVECTOR3(0, 0, 0));
}

TEST_F(StreetPathTest, TerrainHeightsAndChanges) {
  // The words stand on the first point only, so they govern just the segment starting there. At a
  // step of 50 that segment owns samples 0 and 1, at x = 0 and 50.
  build(
      L"<STREET_SPLINE TERRAIN=\"Gelaende\" DIST_INTERPOL=\"50\" CHANGE_RADIUS=\"6\" CHANGE_FALLOFF=\"0.5\">"
      L"<CONTROLLPOINT Y=\"40\">\"|TERRAIN_CREATION|\" \"|CHANGE|\"</CONTROLLPOINT>"
      L"<CONTROLLPOINT X=\"100\" Y=\"40\"/><CONTROLLPOINT X=\"200\" Y=\"40\"/></STREET_SPLINE>");
  const std::vector<StreetPathSample>& s = path.getSamples();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_FLOAT_EQ(s[1].position.y, 7.5f);   // on the terrain
  EXPECT_FLOAT_EQ(s[2].position.y, 40.0f);  // the second segment keeps its heights
  // The terrain was pulled at the first segment's samples (before they were
  // lifted onto it) and told once that its edit ended.
  ASSERT_EQ(terrain->flattened.size(), 2u);
  EXPECT_EQ(terrain->flattened[1], D3DXVECTOR3(50, 40, 0));
  EXPECT_DOUBLE_EQ(terrain->lastRadius, 6.0);
  EXPECT_FLOAT_EQ(terrain->lastWeight, 0.5f);
  EXPECT_EQ(terrain->edits, 1);
}

TEST_F(StreetPathTest, PointsFromASplineTakeItsInterpolation) {
  // The spline must be loaded before the path, whose load() copies positions and interpolation
  // from it. The three points differ on purpose: no type given, one type for the whole position,
  // and separate types for X and Y.
  splines.load(parse(
      L"<S><SPLINE NAME=\"Weg\"><CONTROLPOINT><POSITION X=\"0\" Y=\"1\" Z=\"2\"/></CONTROLPOINT>"
      L"<CONTROLPOINT><POSITION X=\"10\" Y=\"1\" Z=\"2\"/><INTERPOL_TYPE TYPE=\"LINEAR\">\"|POS|\"</INTERPOL_TYPE>"
      L"</CONTROLPOINT><CONTROLPOINT><POSITION X=\"20\"/><INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS_X|\"</INTERPOL_TYPE>"
      L"<INTERPOL_TYPE TYPE=\"LINEAR+\">\"|POS_Y|\"</INTERPOL_TYPE></CONTROLPOINT></SPLINE></S>"));
  // In CONTROL_POINTS, 1 means the second real point, which padding moves to p[2]. The 5 lies past
  // the three points and must not add or touch an entry.
  path.load(
      parse(L"<STREET_SPLINE CREATE_FROM_SPLINE=\"Weg\" DIST_INTERPOL=\"2\"><DEFAULT>\"|CHANGE|\"</DEFAULT>"
            L"<PARAM_GROUP CONTROL_POINTS=\"1 5\" SCALE=\"3\"/>\"|CAP_START_END|\"</STREET_SPLINE>"));
  EXPECT_EQ(path.getFlags(), StreetPath::CAP_START | StreetPath::CAP_END);
  const std::vector<StreetControlPoint>& p = path.getControlPoints();
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[1].position, D3DXVECTOR3(0, 1, 2));
  EXPECT_FLOAT_EQ(p[1].u, 0.0f);
  EXPECT_FLOAT_EQ(p[1].v, 2.0f);
  // The 0x20 comes from CHANGE in DEFAULT and survives; only the two low bits, 0x1 across and 0x2
  // up, follow the spline's channels.
  EXPECT_EQ(p[1].flags, 0x23u);  // default channel: Catmull-Rom both ways
  EXPECT_EQ(p[2].flags, 0x20u);  // linear position
  EXPECT_EQ(p[3].flags, 0x21u);  // Catmull-Rom across, linear up
  EXPECT_FLOAT_EQ(p[2].scale, 3.0f);
  EXPECT_FLOAT_EQ(p[1].samplingDistance, 2.0f);
  // The first segment is 10 units long, so a step of 2 gives five samples; the count is known
  // after load(), before any interpolation.
  EXPECT_EQ(p[1].sampleCount, 5);

  // An unknown spline name leaves no points at all, not even padding, and interpolate() has to
  // cope with the empty list.
  StreetPath unknown;
  unknown.setSplineManager(&splines);
  unknown.load(parse(L"<STREET_SPLINE CREATE_FROM_SPLINE=\"Nichts\"/>"));
  unknown.interpolate();
  EXPECT_TRUE(unknown.getControlPoints().empty());
  EXPECT_TRUE(unknown.getSamples().empty());
}

TEST_F(StreetPathTest, DegeneratePathsStayInsideTheirLists) {
  struct Case {
    const wchar_t* text;
    std::size_t samples;
  };
  // Every segment yields at least one sample, even with a zero or negative step or with coincident
  // points. A looped single point is one segment onto itself plus the closing sample, hence 2.
  // With a step of 1e-30 the quotient of 5e30 exceeds every integer type, so the count must be
  // capped before it is converted.
  const Case cases[] = {
      {L"<STREET_SPLINE/>", 0},
      {L"<STREET_SPLINE><CONTROLLPOINT/></STREET_SPLINE>", 0},
      {L"<STREET_SPLINE>\"|LOOP|\"<CONTROLLPOINT/></STREET_SPLINE>", 2},
      {L"<STREET_SPLINE DIST_INTERPOL=\"0\"><CONTROLLPOINT/><CONTROLLPOINT X=\"5\"/></STREET_SPLINE>", 1},
      {L"<STREET_SPLINE DIST_INTERPOL=\"-3\"><CONTROLLPOINT/><CONTROLLPOINT X=\"5\"/></STREET_SPLINE>", 1},
      {L"<STREET_SPLINE><CONTROLLPOINT/><CONTROLLPOINT/></STREET_SPLINE>", 1},
      {L"<STREET_SPLINE DIST_INTERPOL=\"1e-30\"><CONTROLLPOINT/><CONTROLLPOINT X=\"5\"/></STREET_SPLINE>",
       static_cast<std::size_t>(StreetPath::kMaxSegmentSamples)},
  };
  for (const Case& c : cases) {
    build(c.text);
    EXPECT_EQ(path.getSamples().size(), c.samples) << c.text;
  }
}

}  // namespace
