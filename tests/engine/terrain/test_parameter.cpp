// Parameter trees read from configuration nodes: every kind evaluated on a
// table of cases, the height and slope bands over a small fake terrain,
// copies, and hostile nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/Parameter.h"
#include "tests/support/ParameterText.h"

namespace {

using Trov::Parameter;

// A terrain whose height at (u, v) is u and whose slope at (u, v) is v
// degrees (tilted about the z axis); v above 90 gives an overhang.
class FakeTerrain : public Trov::BaseObjekt, public Trov::HeightMap {
 public:
  explicit FakeTerrain(const std::wstring& name) : BaseObjekt(name) {}

  // The editing calls do nothing, so the surface is fixed by the formulas below and no test can
  // disturb another's heights.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  // The height is u itself, so a case for the height band writes the wanted height straight into
  // u: u = 11 is ground at height 11.
  float getHeight(const D3DXVECTOR2& uv) override { return uv.x; }
  // Deliberately not the same as getHeight: for the world position of u = 11 this gives 22, so a
  // band that asked here would miss the expected values.
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return p.x * 2.0f; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x, uv.x, uv.y); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x, p.z); }
  // A unit normal tilted by v degrees: its y is the cosine of the slope, about 0.87 at 30 degrees
  // and -0.87 at 150, where the surface faces down.
  D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool smooth) override {
    lastSmooth = smooth;
    const double a = uv.y * std::acos(-1.0) / 180.0;
    return D3DXVECTOR3(static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)), 0.0f);
  }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& p, bool smooth) override { return getNormal(worldToUV(p), smooth); }
  void beginEdit() override {}
  void endEdit() override {}

  bool lastSmooth = false;

 protected:
  void calcBoundingBox() override {}
};

// An object that can be found by name but does not implement HeightMap. With it a band gets past
// the lookup and still has no terrain to ask.
class PlainObjekt : public Trov::BaseObjekt {
 public:
  explicit PlainObjekt(const std::wstring& name) : BaseObjekt(name) {}

 protected:
  void calcBoundingBox() override {}
};

using testsupport::parseParameter;

// One row of a table: the configuration text, the point it is evaluated at and the scalar value
// expected there.
struct ValueCase {
  const wchar_t* text;
  float u, v;
  float expected;
};

// Parses each row into a fresh tree, so rows cannot influence each other. The ASSERT leaves only
// this helper: a text that gives no tree skips the rest of its table, while the calling test goes
// on.
void expectValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    auto tree = parseParameter(c->text);
    ASSERT_TRUE(tree);
    const float uv[2] = {c->u, c->v};
    EXPECT_NEAR(tree->value(uv), c->expected, 1e-6f) << "at (" << c->u << ", " << c->v << "): " << c->text;
  }
}

// The counterpart of expectValues for value4, which has rules of its own for defaults, missing
// numbers and clamping, so a correct scalar says little about the vector.
void expectVector(const wchar_t* text, float u, float v, const D3DXVECTOR4& expected) {
  auto tree = parseParameter(text);
  ASSERT_TRUE(tree);
  const float uv[2] = {u, v};
  const D3DXVECTOR4 got = tree->value4(uv);
  EXPECT_NEAR(got.x, expected.x, 1e-6f) << text;
  EXPECT_NEAR(got.y, expected.y, 1e-6f) << text;
  EXPECT_NEAR(got.z, expected.z, 1e-6f) << text;
  EXPECT_NEAR(got.w, expected.w, 1e-6f) << text;
}

// Gives each test a registry holding one terrain and one object that is none. The height and slope
// bands reach it through a static pointer in Parameter, which is why it has to be set and cleared
// around each test.
class ParameterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry.add(new FakeTerrain(L"Terrain"), true);
    registry.add(new PlainObjekt(L"Box"), true);
    Parameter::setObjektRegistry(&registry);
  }
  // The registry is a member of the fixture and dies with it. TearDown runs before that, so the
  // static pointer never outlives the object it points to.
  void TearDown() override { Parameter::setObjektRegistry(nullptr); }

  // Declared before the registry and therefore destroyed after it, so the log silence also covers
  // the registry's clean-up.
  Trov::LogSilence quiet;
  Trov::ObjektManager registry;
};

TEST_F(ParameterTest, ConstantsAndUnknownTypes) {
  // A missing, misspelt or unknown TYPE falls back to a constant instead of failing. Its value is
  // 1 unless VALUE says otherwise, and INVERT turns x into 1 - x.
  const ValueCase cases[] = {
      {L"<P/>", 0.3f, 0.9f, 1.0f},
      {L"<P TYPE=\"static\"/>", 0.0f, 0.0f, 1.0f},  // types are matched with their case
      {L"<P TYPE=\"NOISE\" VALUE=\"0.3\"/>", 0.0f, 0.0f, 0.3f},
      {L"<P TYPE=\"STATIC\" VALUE=\"0.25\"/>", 5.0f, -5.0f, 0.25f},
      {L"<P TYPE=\"STATIC\" VALUE=\"0.25\" INVERT=\"1\"/>", 0.0f, 0.0f, 0.75f},
      {L"<P TYPE=\"STATIC\" VALUE=\"0.25\" INVERT=\"0\"/>", 0.0f, 0.0f, 0.25f},
  };
  expectValues(std::begin(cases), std::end(cases));
  // The vector has a default of its own: four zeros, although the scalar default is 1.
  expectVector(L"<P/>", 0.5f, 0.5f, D3DXVECTOR4(0, 0, 0, 0));
  // Components that are not given stay 0; the last number is not repeated, unlike in RANGE below.
  expectVector(L"<P TYPE=\"STATIC\" VECTOR=\"0.1 0.2\"/>", 0, 0, D3DXVECTOR4(0.1f, 0.2f, 0, 0));
  // The fifth number is ignored, and the inversion works on each component: 0.1 becomes 0.9.
  expectVector(L"<P VECTOR=\"0.1 0.2 0.3 0.4 0.5\" INVERT=\"1\"/>", 0, 0, D3DXVECTOR4(0.9f, 0.8f, 0.7f, 0.6f));
}

TEST_F(ParameterTest, RadialFalloff) {
  // The first VALUE holds up to the inner radius, the second from the outer one on, with a blend
  // between. By default the centre is (0.5, 0.5) and the radii are 0 and 0.5, so u = 0.75 lies
  // halfway and gives 0.5. With centre 0.2 and radii 0.1 and 0.3, u = 0.4 is 0.2 away, again
  // halfway, and 2 and 4 give 3.
  const ValueCase cases[] = {
      {L"<P TYPE=\"DIST\"/>", 0.5f, 0.5f, 0.0f},
      {L"<P TYPE=\"DIST\"/>", 0.9f, 0.1f, 0.0f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 0.5f, 0.5f, 1.0f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 0.75f, 0.5f, 0.5f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 0.5f, 0.25f, 0.5f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 1.0f, 0.5f, 0.0f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 1.0f, 1.0f, 0.0f},
      {L"<P TYPE=\"DIST\" VALUE=\"1 0\" INVERT=\"1\"/>", 0.5f, 0.5f, 0.0f},
      // A single centre number keeps v at 0.5; inner 0.1, outer 0.3.
      {L"<P TYPE=\"DIST\" CENTER=\"0.2\" FALLOFF=\"0.1 0.3\" VALUE=\"2 4\"/>", 0.25f, 0.5f, 2.0f},
      {L"<P TYPE=\"DIST\" CENTER=\"0.2\" FALLOFF=\"0.1 0.3\" VALUE=\"2 4\"/>", 0.4f, 0.5f, 3.0f},
      {L"<P TYPE=\"DIST\" CENTER=\"0.2\" FALLOFF=\"0.1 0.3\" VALUE=\"2 4\"/>", 0.2f, 0.9f, 4.0f},
      // A missing second value keeps its default: outside stays 0.
      {L"<P TYPE=\"DIST\" VALUE=\"1\"/>", 0.5f, 0.5f, 1.0f},
      {L"<P TYPE=\"DIST\" VALUE=\"1\"/>", 0.0f, 0.0f, 0.0f},
      // Equal radii: a hard edge, the inside value within the radius.
      {L"<P TYPE=\"DIST\" FALLOFF=\"0.25 0.25\" VALUE=\"1 0\"/>", 0.5f, 0.6f, 1.0f},
      {L"<P TYPE=\"DIST\" FALLOFF=\"0.25 0.25\" VALUE=\"1 0\"/>", 0.75f, 0.5f, 0.0f},
  };
  expectValues(std::begin(cases), std::end(cases));
  // Kinds without a vector give their value in all four components.
  expectVector(L"<P TYPE=\"DIST\" VALUE=\"1 0\"/>", 0.75f, 0.5f, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f));
  // The constructor the clipmap uses for its dents.
  const Trov::ParameterDist dent(D3DXVECTOR2(0.5f, 0.5f), D3DXVECTOR2(0.0f, 0.5f), D3DXVECTOR2(-3.0f, 0.0f));
  // At distance 0 the inner value comes back unblended, and it may be negative: a dent lowers the
  // ground.
  const float centre[2] = {0.5f, 0.5f};
  EXPECT_FLOAT_EQ(dent.value(centre), -3.0f);
  // This constructor must leave the inversion off, or the centre would give 1 - (-3) = 4.
  EXPECT_FALSE(dent.getInvert());
}

TEST_F(ParameterTest, FractalNoise) {
  // The one-octave noise of seed 0 at (0.5, 0.5): the mean of the four smoothed lattice values
  // around it, (0.375 + 0.3125 + 0.6875 + 0.5625) / 4.
  const float half = 0.484375f;
  // SCALE multiplies the coordinates before sampling: (0.25, 0.125) times (2, 4) is (0.5, 0.5)
  // again. A second octave samples at doubled coordinates, here (1, 1) with 0.5625. It weighs 0.5
  // by default, and the sum is divided by the total weight 1.5. Seed 7 is read at a lattice point,
  // where no blending takes part.
  const ValueCase cases[] = {
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"1\"/>", 0.5f, 0.5f, half},
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"1\" SCALE=\"2 4\"/>", 0.25f, 0.125f, half},
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"1\" SCALE=\"2\"/>", 0.25f, 0.5f, half},  // v factor stays 1
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"2\"/>", 0.5f, 0.5f, (0.484375f + 0.5f * 0.5625f) / 1.5f},
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"2\" PERSISTANCE=\"1\"/>", 0.5f, 0.5f, (0.484375f + 0.5625f) / 2.0f},
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"2\" INVERT=\"1\"/>", 0.5f, 0.5f,
       1.0f - (0.484375f + 0.5f * 0.5625f) / 1.5f},
      {L"<P TYPE=\"PERLIN\" SEED=\"0\" ANZAHL=\"0\"/>", 0.5f, 0.5f, 0.0f},
      {L"<P TYPE=\"PERLIN\" SEED=\"7\" ANZAHL=\"1\"/>", 3.0f, 5.0f, 0.4375f},
  };
  expectValues(std::begin(cases), std::end(cases));
  // An absurd octave count is limited instead of running for ages.
  auto many = parseParameter(L"<P TYPE=\"PERLIN\" SEED=\"1\" ANZAHL=\"2000000000\"/>");
  const float uv[2] = {0.3f, 0.7f};
  const float v = many->value(uv);
  // The octaves form a weighted mean of values between 0 and 1, so these bounds hold wherever the
  // count is cut off.
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 1.0f);
}

TEST_F(ParameterTest, Range) {
  // Without CLAMP the child's value x is mapped to MIN + x * (MAX - MIN): 0.5 between 2 and 4
  // gives 3, and 0.25 inverted is 0.75 and gives 3.5. With CLAMP the value is not scaled but
  // limited to MIN and MAX, so 0.3 between 0.2 and 0.6 stays 0.3. Without a child the result is
  // MIN, or MAX when inverted.
  const ValueCase cases[] = {
      {L"<P TYPE=\"RANGE\"/>", 0.5f, 0.5f, 0.0f},
      {L"<P TYPE=\"RANGE\" INVERT=\"1\"/>", 0.5f, 0.5f, 1.0f},
      {L"<P TYPE=\"RANGE\" MIN=\"0.2\" MAX=\"0.7\"/>", 0.5f, 0.5f, 0.2f},
      {L"<P TYPE=\"RANGE\" MIN=\"0.2\" MAX=\"0.7\" INVERT=\"1\"/>", 0.5f, 0.5f, 0.7f},
      {L"<P TYPE=\"RANGE\" MIN=\"2\" MAX=\"4\"><PARAMETER VALUE=\"0.5\"/></P>", 0.0f, 0.0f, 3.0f},
      // The inversion applies to the child's value, not to the result.
      {L"<P TYPE=\"RANGE\" MIN=\"2\" MAX=\"4\" INVERT=\"1\"><PARAMETER VALUE=\"0.25\"/></P>", 0.0f, 0.0f, 3.5f},
      {L"<P TYPE=\"RANGE\" MIN=\"0.2\" MAX=\"0.6\" CLAMP=\"1\"><PARAMETER VALUE=\"0.9\"/></P>", 0, 0, 0.6f},
      {L"<P TYPE=\"RANGE\" MIN=\"0.2\" MAX=\"0.6\" CLAMP=\"1\"><PARAMETER VALUE=\"-1\"/></P>", 0, 0, 0.2f},
      {L"<P TYPE=\"RANGE\" MIN=\"0.2\" MAX=\"0.6\" CLAMP=\"1\"><PARAMETER VALUE=\"0.3\"/></P>", 0, 0, 0.3f},
      // Only the first child counts.
      {L"<P TYPE=\"RANGE\" MIN=\"0\" MAX=\"10\"><PARAMETER VALUE=\"0.1\"/><PARAMETER VALUE=\"0.9\"/></P>", 0, 0, 1.0f},
  };
  expectValues(std::begin(cases), std::end(cases));
  // A single limit applies to all four components.
  expectVector(L"<P TYPE=\"RANGE\" MIN=\"0.2\"/>", 0, 0, D3DXVECTOR4(0.2f, 0.2f, 0.2f, 0.2f));
  // When fewer than four numbers are given, the last one fills the rest: 0.3 is used for y, z and
  // w.
  expectVector(L"<P TYPE=\"RANGE\" MIN=\"0.2 0.3\"/>", 0, 0, D3DXVECTOR4(0.2f, 0.3f, 0.3f, 0.3f));
  expectVector(L"<P TYPE=\"RANGE\" MAX=\"5 6 7\" INVERT=\"1\"/>", 0, 0, D3DXVECTOR4(5, 6, 7, 7));
  // Per component with the child's vector.
  expectVector(L"<P TYPE=\"RANGE\" MIN=\"0 10 20 30\" MAX=\"1 20 40 60\"><PARAMETER VECTOR=\"0.5 0.5 0.25 1\"/></P>", 0,
               0, D3DXVECTOR4(0.5f, 15, 25, 60));
  // Component by component: 0.5 stays 0.5, 2 is inverted to -1 and limited to 0, -1 is inverted to
  // 2 and limited to 1, and 0 becomes 1.
  expectVector(L"<P TYPE=\"RANGE\" MIN=\"0\" MAX=\"1\" CLAMP=\"1\" INVERT=\"1\"><PARAMETER VECTOR=\"0.5 2 -1 0\"/></P>",
               0, 0, D3DXVECTOR4(0.5f, 0, 1, 1));
}

TEST_F(ParameterTest, Combinations) {
  const wchar_t* const a = L"<PARAMETER VALUE=\"0.2\"/>";
  const wchar_t* const b = L"<PARAMETER VALUE=\"0.7\"/>";
  const wchar_t* const c = L"<PARAMETER VALUE=\"0.4\"/>";
  // Closes the given head and appends the same three children. The trailing OTHER is a trap: if it
  // were read as a child, the maximum would be 9 and the sum 10.3.
  auto with = [&](const std::wstring& head) { return head + L">" + a + b + c + L"<OTHER VALUE=\"9\"/></P>"; };
  // Holds a wstring rather than a pointer, because the texts from the lambda are temporaries that
  // would be gone before the loop reads them.
  struct Case {
    std::wstring text;
    float expected;
  };
  // Without children each kind gives the neutral value of its operation: 1 for MUL and MIN, 0 for
  // MAX and SUM. INVERT applies to the combined result, so 1.3 becomes -0.3 and an empty product
  // becomes 0.
  const Case cases[] = {
      {L"<P TYPE=\"MUL\"/>", 1.0f},
      {L"<P TYPE=\"MUL\" INVERT=\"1\"/>", 0.0f},
      {L"<P TYPE=\"MAX\"/>", 0.0f},
      {L"<P TYPE=\"MAX\" INVERT=\"1\"/>", 1.0f},
      {L"<P TYPE=\"MIN\"/>", 1.0f},
      {L"<P TYPE=\"SUM\"/>", 0.0f},
      {with(L"<P TYPE=\"MAX\""), 0.7f},
      {with(L"<P TYPE=\"OR\""), 0.7f},
      {with(L"<P TYPE=\"MIN\""), 0.2f},
      {with(L"<P TYPE=\"AND\""), 0.2f},
      {with(L"<P TYPE=\"MUL\""), 0.2f * 0.7f * 0.4f},
      {with(L"<P TYPE=\"SUM\""), 1.3f},
      {with(L"<P TYPE=\"ADD\" INVERT=\"1\""), 1.0f - 1.3f},
      {with(L"<P TYPE=\"SUM\" CLAMP=\"1\""), 1.0f},
      {with(L"<P TYPE=\"SUM\" CLAMP=\"1\" INVERT=\"1\""), 0.0f},
      {with(L"<P TYPE=\"MAX\" INVERT=\"1\""), 0.3f},
      // The largest of negative values is not 0, the smallest of large ones not 1.
      {L"<P TYPE=\"MAX\"><PARAMETER VALUE=\"-0.5\"/><PARAMETER VALUE=\"-0.2\"/></P>", -0.2f},
      {L"<P TYPE=\"MIN\"><PARAMETER VALUE=\"3\"/><PARAMETER VALUE=\"2\"/></P>", 2.0f},
      {L"<P TYPE=\"SUM\" CLAMP=\"1\"><PARAMETER VALUE=\"-0.5\"/><PARAMETER VALUE=\"-0.2\"/></P>", 0.0f},
      // Nested: the maximum of a product and a falloff.
      {L"<P TYPE=\"MAX\"><PARAMETER TYPE=\"MUL\"><PARAMETER VALUE=\"0.5\"/><PARAMETER VALUE=\"0.5\"/></PARAMETER>"
       L"<PARAMETER TYPE=\"DIST\" VALUE=\"1 0\"/></P>",
       0.25f},
  };
  // This corner is about 0.71 from the default centre, beyond the outer radius 0.5, so the falloff
  // in the nested case gives 0 and the product 0.25 is the maximum.
  const float uv[2] = {0.0f, 0.0f};
  for (const Case& k : cases) {
    auto tree = parseParameter(k.text);
    EXPECT_NEAR(tree->value(uv), k.expected, 1e-6f) << k.text;
  }
  // Vectors combine component by component; the sum's vector is not clamped.
  const std::wstring vectors =
      L"><PARAMETER VALUE=\"0.8\" VECTOR=\"0.8 0.1\"/><PARAMETER VALUE=\"0.9\" VECTOR=\"0.9 0.2 0.3 0.4\"/></P>";
  // x is 0.8 + 0.9 = 1.7 in spite of CLAMP, which limits the scalar value only.
  expectVector((L"<P TYPE=\"SUM\" CLAMP=\"1\"" + vectors).c_str(), 0, 0, D3DXVECTOR4(1.7f, 0.3f, 0.3f, 0.4f));
  expectVector((L"<P TYPE=\"MAX\"" + vectors).c_str(), 0, 0, D3DXVECTOR4(0.9f, 0.2f, 0.3f, 0.4f));
  // z and w are 0 because the first child gives only two numbers and its missing components count
  // as zeros.
  expectVector((L"<P TYPE=\"MIN\"" + vectors).c_str(), 0, 0, D3DXVECTOR4(0.8f, 0.1f, 0, 0));
  // Each component is multiplied first and inverted afterwards: 1 - 0.8 * 0.9 for x, and 1 - 0 for
  // z and w.
  expectVector((L"<P TYPE=\"MUL\" INVERT=\"1\"" + vectors).c_str(), 0, 0, D3DXVECTOR4(1 - 0.72f, 1 - 0.02f, 1, 1));
  // The neutral values hold for the vector too: ones for an empty product, zeros for an empty
  // maximum, each then inverted as a whole.
  expectVector(L"<P TYPE=\"MUL\"/>", 0, 0, D3DXVECTOR4(1, 1, 1, 1));
  expectVector(L"<P TYPE=\"MUL\" INVERT=\"1\"/>", 0, 0, D3DXVECTOR4(0, 0, 0, 0));
  expectVector(L"<P TYPE=\"MAX\" INVERT=\"1\"/>", 0, 0, D3DXVECTOR4(1, 1, 1, 1));

  // Built by hand: appending ignores empty children.
  Trov::ParameterSUM sum(true);
  sum.addParameter(std::make_unique<Trov::ParameterStatic>(0.8f, D3DXVECTOR4(0, 0, 0, 0)));
  sum.addParameter(nullptr);
  sum.addParameter(std::make_unique<Trov::ParameterStatic>(0.9f, D3DXVECTOR4(0, 0, 0, 0)));
  EXPECT_EQ(sum.getParameterCount(), 2u);
  // 0.8 + 0.9 would be 1.7; the true given to the constructor switches the clamping on.
  EXPECT_FLOAT_EQ(sum.value(uv), 1.0f);
}

TEST_F(ParameterTest, HeightBand) {
  // The transition lies inside the limits. The weight climbs from 0 at 10 to 1 at 12 and falls
  // from 1 at 18 to 0 at 20, so height 11 gives (11 - 10) / 2 = 0.5 and 19 gives (20 - 19) / 2 =
  // 0.5.
  const wchar_t* const band = L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\" MIN=\"10\" MAX=\"20\" TRANSITION=\"2\"/>";
  const ValueCase cases[] = {
      {band, 9.0f, 0.0f, 0.0f},
      {band, 10.0f, 0.0f, 0.0f},
      {band, 11.0f, 0.0f, 0.5f},
      {band, 12.0f, 0.0f, 1.0f},
      {band, 15.0f, 0.0f, 1.0f},
      {band, 19.0f, 0.0f, 0.5f},
      {band, 20.0f, 0.0f, 0.0f},
      {band, 25.0f, 0.0f, 0.0f},
      // Hard edges without a transition; defaults 0..90.
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\" MIN=\"10\" MAX=\"20\"/>", 10.001f, 0.0f, 1.0f},
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\"/>", 45.0f, 0.0f, 1.0f},
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\"/>", 90.0f, 0.0f, 0.0f},
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\" INVERT=\"1\"/>", 45.0f, 0.0f, 0.0f},
      // No such object, or an object that is no terrain: 0 (1 inverted).
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Nowhere\"/>", 45.0f, 0.0f, 0.0f},
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Box\"/>", 45.0f, 0.0f, 0.0f},
      {L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Box\" INVERT=\"1\"/>", 45.0f, 0.0f, 1.0f},
      {L"<P TYPE=\"HEIGHT\"/>", 45.0f, 0.0f, 0.0f},
  };
  expectValues(std::begin(cases), std::end(cases));
}

TEST_F(ParameterTest, SlopeBand) {
  // As with heights, the ramps lie inside the limits: 22.5 degrees is 2.5 of 5 past the lower one
  // and 37.5 is 2.5 of 5 before the upper one, so both give 0.5.
  const wchar_t* const band = L"<P TYPE=\"NORMAL\" HEIGHTMAP=\"Terrain\" MIN=\"20\" MAX=\"40\" TRANSITION=\"5\"/>";
  const wchar_t* const any = L"<P TYPE=\"NORMAL\" HEIGHTMAP=\"Terrain\"/>";
  struct Case {
    const wchar_t* text;
    float degrees;
    float expected;
  };
  // Both default limits, 0 and 90, are outside the band. An overhang is folded back to the slope
  // of the same surface seen from above: 150 degrees counts as 180 - 150 = 30.
  const Case cases[] = {
      {any, 0.0f, 0.0f},  // flat ground has slope 0: outside the default band
      {any, 0.5f, 1.0f},
      {any, 30.0f, 1.0f},
      {any, 89.0f, 1.0f},
      {any, 150.0f, 1.0f},  // overhang: 30 degrees
      {band, 10.0f, 0.0f},
      {band, 22.5f, 0.5f},
      {band, 30.0f, 1.0f},
      {band, 37.5f, 0.5f},
      {band, 45.0f, 0.0f},
      {L"<P TYPE=\"NORMAL\" HEIGHTMAP=\"Terrain\" MIN=\"20\" MAX=\"40\" INVERT=\"1\"/>", 30.0f, 0.0f},
      {L"<P TYPE=\"NORMAL\" HEIGHTMAP=\"Box\" INVERT=\"1\"/>", 30.0f, 1.0f},
  };
  for (const Case& c : cases) {
    auto tree = parseParameter(c.text);
    // The angle goes into v, where the fake terrain takes its tilt from; u does not affect the
    // normal.
    const float uv[2] = {0.5f, c.degrees};
    // Looser than in the other tables, because the angle reaches the band only through a normal
    // rounded to floats.
    EXPECT_NEAR(tree->value(uv), c.expected, 1e-4f) << c.degrees << " degrees: " << c.text;
  }
}

TEST_F(ParameterTest, BandsFollowTheRegistryAtEveryEvaluation) {
  // The tree is read before an object of this name exists. That is no error; the band just gives 0
  // until one is registered.
  auto tree = parseParameter(L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Later\"/>");
  const float uv[2] = {45.0f, 0.0f};
  EXPECT_EQ(tree->value(uv), 0.0f);
  auto* terrain = new FakeTerrain(L"Later");
  registry.add(terrain, true);
  // Height 45 lies inside the default band, so the same tree gives 1 as soon as its name can be
  // found.
  EXPECT_EQ(tree->value(uv), 1.0f);
  registry.remove(terrain);
  // The band may not keep the terrain it found last time: after the removal it has to look again
  // and come back empty.
  EXPECT_EQ(tree->value(uv), 0.0f);
  // With no registry at all even a name that worked before gives 0. Clearing it a second time in
  // TearDown does no harm.
  Parameter::setObjektRegistry(nullptr);
  auto other = parseParameter(L"<P TYPE=\"HEIGHT\" HEIGHTMAP=\"Terrain\"/>");
  EXPECT_EQ(other->value(uv), 0.0f);
}

TEST_F(ParameterTest, ClonesAreDeepAndIndependent) {
  // The tree nests a noise two levels down and holds a band with a terrain name, so a clone that
  // copied only the top node, or lost a child's settings, would give other values.
  auto source = parseParameter(
      L"<P TYPE=\"SUM\" INVERT=\"1\"><PARAMETER TYPE=\"RANGE\" MIN=\"0\" MAX=\"0.5\"><PARAMETER TYPE=\"PERLIN\" "
      L"SEED=\"3\"/></PARAMETER><PARAMETER TYPE=\"DIST\" VALUE=\"0.5 0\"/><PARAMETER TYPE=\"HEIGHT\" "
      L"HEIGHTMAP=\"Terrain\" MIN=\"0\" MAX=\"1\" TRANSITION=\"1\"/></P>");
  auto copy = source->clone();
  float samples[6][2] = {{0.1f, 0.2f}, {0.5f, 0.5f}, {0.9f, 0.3f}, {0.33f, 0.77f}, {0.0f, 1.0f}, {0.6f, 0.6f}};
  float before[6];
  for (int i = 0; i < 6; ++i) before[i] = source->value(samples[i]);
  // The source goes first, so a copy that still shared nodes with it would now be reading freed
  // ones.
  source.reset();
  // Compared exactly, without a tolerance: equal settings run through the same arithmetic and must
  // give the same bits.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(copy->value(samples[i]), before[i]);
  // A clone has to be complete enough to be cloned itself.
  auto again = copy->clone();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(again->value(samples[i]), before[i]);
}

TEST_F(ParameterTest, DeepNestingIsCutInsteadOfExhaustingTheStack) {
  std::wstring text;
  const int depth = 5000;
  // The kinds alternate, starting with MUL outside. The last one, i = 4999, is a RANGE without a
  // child and would give 0, which each level above would pass on up to the root. The 1 expected
  // below therefore also shows that the nesting was cut.
  for (int i = 0; i < depth; ++i) text += L"<PARAMETER TYPE=\"" + std::wstring(i % 2 ? L"RANGE" : L"MUL") + L"\">";
  for (int i = 0; i < depth; ++i) text += L"</PARAMETER>";
  auto tree = parseParameter(text);
  ASSERT_TRUE(tree);
  const float uv[2] = {0.5f, 0.5f};
  // The products of empty children are 1, the ranges map 1 to 1.
  EXPECT_EQ(tree->value(uv), 1.0f);
  // Cloning walks down the tree as well, and so does destroying both trees at the end; the limit
  // set while reading has to cover them too.
  auto copy = tree->clone();
  EXPECT_EQ(copy->value(uv), 1.0f);
}

}  // namespace
