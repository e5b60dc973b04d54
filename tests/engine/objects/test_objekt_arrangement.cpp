// Arranged copies: the sources and their weighted choice, the copies' names,
// registration and insertion, and each placement method with its draws in
// the documented order (checked against a replica of the run time's
// generator).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/objects/BaumInstanz.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "platform/win32/crt.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// The run time's generator, drawn alongside the arrangement.
struct Draws {
  // Seeds the replica and the run time's generator together, so a Draws object has to be made
  // directly before the load it follows; anything that draws in between would put the two out of
  // step.
  explicit Draws(std::uint32_t seed) : state(seed) { win32::srand(seed); }
  int next() {
    // The 32-bit state wraps around on overflow, and bits 16 to 30 are the result, 0 to 32767.
    // From state 1 the new state is 2745024, which gives 41.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fff);
  }
  // Both ends can occur: a draw of 0 gives 0.0 and a draw of 32767 gives exactly 1.0.
  double r() { return next() / 32767.0; }
  // Runs backwards, from the maximum at r() = 0 to the minimum at r() = 1: between(-10, 10) gives
  // 10 for a draw of 0 and -10 for 32767. The sum is made in double and narrowed once at the end,
  // which the exact comparisons depend on. Equal limits still use up a draw.
  float between(float minimum, float maximum) {
    return static_cast<float>(static_cast<double>(maximum) + r() * (static_cast<double>(minimum) - maximum));
  }
  std::uint32_t state;
};

// The kind that can serve as a source, since it overrides clone().
class ArrangedBox : public BaseObjekt {
 public:
  explicit ArrangedBox(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  ArrangedBox(const ArrangedBox& other) = default;
  BaseObjekt* clone() const override { return new ArrangedBox(*this); }

 protected:
  // A cube of side 2 around the position; scale and rotation have no effect on it.
  void calcBoundingBox() override {
    m_boundingBox = BoundingBox(m_position - D3DXVECTOR3(1, 1, 1), m_position + D3DXVECTOR3(1, 1, 1));
  }
};

class UncopyableKind : public BaseObjekt {  // a kind that cannot be copied
 public:
  // The class leaves clone() as BaseObjekt has it; UncopyableSourcesEndOnlyTheirMethodNode depends
  // on such a source giving no copy.
  explicit UncopyableKind(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

// Flat ground at height 2, tilted normal (0.6, 0.8, 0) everywhere; u, v map
// to x, z over 100 units. The fixture hands its queries to the manager as
// the terrain of its name.
class Ground : public BaseObjekt {
 public:
  explicit Ground(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  // The functions capture nothing, so the result stays usable whether or not a Ground object is
  // alive.
  static ObjektManager::TerrainAccess access() {
    ObjektManager::TerrainAccess a;
    a.getHeightAtWorld = [](const D3DXVECTOR3&) { return 2.0f; };
    // Parameters (0.5, 0.25) give the point (50, 2, 25).
    a.getWorldPosition = [](const D3DXVECTOR2& uv) { return D3DXVECTOR3(uv.x * 100, 2, uv.y * 100); };
    // Already of length 1 (0.36 + 0.64), so acos of its y, about 36.9 degrees, is the tilt the
    // rotation tests expect.
    a.getNormalAtWorld = [](const D3DXVECTOR3&) { return D3DXVECTOR3(0.6f, 0.8f, 0.0f); };
    return a;
  }

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

// Also a BaumInstanceSource, which is what TREE arrangements need of the object they name; an
// ArrangedBox named there gives no copies.
class Trees : public BaseObjekt, public BaumInstanceSource {
 public:
  explicit Trees(const XMLNode& node, ObjektManager* manager) : BaseObjekt(node, manager) {}
  std::vector<BaumInstanz> getAllInstances() const override {
    // Position, yaw and scale differ from tree to tree, so a copy set on the wrong tree shows up.
    // The types are 0, 1 and 7; the last lies beyond the two sources of the test and checks how
    // such an index is limited.
    std::vector<BaumInstanz> list(3);
    for (int i = 0; i < 3; ++i) {
      list[i].position = D3DXVECTOR3(10.0f * i, 0, 5);
      list[i].yaw = 30.0f * i;
      list[i].scale = D3DXVECTOR3(1.0f + i, 1, 1);
      list[i].treeType = i == 2 ? 7.0f : static_cast<float>(i);
    }
    return list;
  }

 protected:
  void calcBoundingBox() override { m_boundingBox = BoundingBox(m_position, m_position); }
};

// The registry takes plain function pointers, so each test kind has its own small factory.
BaseObjekt* makeArrangedBox(const XMLNode& n, ObjektManager* m) { return new ArrangedBox(n, m); }
BaseObjekt* makeUncopyableKind(const XMLNode& n, ObjektManager* m) { return new UncopyableKind(n, m); }
BaseObjekt* makeGround(const XMLNode& n, ObjektManager* m) { return new Ground(n, m); }
BaseObjekt* makeTrees(const XMLNode& n, ObjektManager* m) { return new Trees(n, m); }

std::string text(const D3DXVECTOR3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}
// Compares exactly, without tolerance, so the expected value must come from the same float steps
// as the arrangement's. On a failure both arguments are evaluated a second time for the message:
// never put a draw inside them.
#define EXPECT_VEC(actual, expected) \
  EXPECT_TRUE((actual) == (expected)) << text(actual) << " expected " << text(expected)

std::vector<std::wstring> names(const std::vector<BaseObjekt*>& objects) {
  std::vector<std::wstring> out;
  for (const BaseObjekt* o : objects) out.push_back(o->getName());
  return out;
}

// Takes yaw, pitch and roll in x, y and z, and lets a throwaway object convert them, so the
// expected rotation passes through the same setter code as any object's.
D3DXQUATERNION yprQuat(const D3DXVECTOR3& degrees) {
  ArrangedBox probe(XMLNode(L"OBJEKT"), nullptr);
  probe.setRotationYawPitchRoll(degrees);
  return probe.getRotation();
}

// q and -q are the same rotation, hence the absolute value of the dot product. For unit
// quaternions the tolerance of 1e-5 allows a turn of about half a degree.
void expectQuat(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  EXPECT_NEAR(dot, 1.0f, 1e-5f) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

class ArrangementTest : public ::testing::Test {
 protected:
  // The test kinds, registered again after each object manager is made
  // (a manager registers the kinds of its own library).
  static void registerKinds() {
    // The TYPE attributes in the test texts choose among these: STREET is the source without
    // copies, HEIGHTMAP the flat ground, TREE the three fixed trees.
    registerObjektKind(L"MESH", &makeArrangedBox);
    registerObjektKind(L"STREET", &makeUncopyableKind);
    registerObjektKind(L"HEIGHTMAP", &makeGround);
    registerObjektKind(L"TREE", &makeTrees);
  }
  void SetUp() override {
    // The manager is a member and so already constructed here; its own kinds are in the registry
    // and these replace them.
    registerKinds();
    manager.setSceneInserter([this](BaseObjekt* o) {
      inserted.push_back(o->getName());
      // The address only marks the object as standing in a scene. There is no SceneGraph behind
      // it, so nothing may be called through this pointer.
      o->setSceneGraph(reinterpret_cast<SceneGraph*>(&sceneToken));
    });
    manager.setTerrainSource([this](const std::wstring& name) {
      // An unknown name and an object of another kind both end in a null cast and give an empty
      // access, the same as having no terrain.
      return dynamic_cast<Ground*>(manager.find(name)) ? Ground::access() : ObjektManager::TerrainAccess();
    });
    // Returns the first spline of that name, or null if there is none, the case of a row that
    // names a missing spline.
    manager.setSplineSource([this](const std::wstring& name) -> const Spline* {
      for (const Spline* s : splines) {
        if (s->getName() == name) return s;
      }
      return nullptr;
    });
  }
  void TearDown() override {
    // The registry outlives the fixture, so the test factories have to leave it before other tests
    // make objects of these kinds.
    unregisterObjektKind(L"STREET");
    unregisterObjektKind(L"HEIGHTMAP");
    unregisterObjektKind(L"TREE");
    unregisterObjektKind(L"MESH");
    for (Spline* s : splines) s->release();
  }
  // Loads the objects and returns the copies the arrangements made.
  std::vector<BaseObjekt*> load(const std::wstring& objects, const std::wstring& arrangement) {
    // The objects stand before the arrangement in one document and are loaded in one call, so the
    // arrangement can find its sources by name.
    const std::vector<BaseObjekt*> all = manager.loadObjects(
        parse(L"<OBJEKTE>" + objects + L"<OBJEKT_ANORDNUNG>" + arrangement + L"</OBJEKT_ANORDNUNG></OBJEKTE>"));
    std::vector<BaseObjekt*> copies;
    for (BaseObjekt* o : all) {
      // Copies are known by their name alone, so no source in a test may have "_INSTANZ_" in its
      // own name. The order of creation is kept, which the tests index by.
      if (o->getName().find(L"_INSTANZ_") != std::wstring::npos) copies.push_back(o);
    }
    return copies;
  }
  // The points and the loop flag have to be set before rebuild(), which works out the curve from
  // them. The new spline is kept in the list and released in TearDown.
  void addSpline(const std::wstring& name, const std::vector<D3DXVECTOR3>& points, bool loop = false) {
    Spline* s = new Spline;
    s->setName(name);
    for (const D3DXVECTOR3& p : points) {
      SplinePoint point;
      point.position = p;
      s->getControlPoints().push_back(point);
    }
    s->setLoop(loop);
    s->rebuild();
    splines.push_back(s);
  }
  ObjektManager manager;
  std::vector<std::wstring> inserted;
  std::vector<Spline*> splines;
  int sceneToken = 0;
};

// B stands at x = 5, so a copy that is given no position can be told from one placed at the
// origin.
const wchar_t* const kTwoBoxes =
    L"<OBJEKT NAME=\"A\"/><OBJEKT NAME=\"B\"><BASE_DATA><POSITION X=\"5\"/></BASE_DATA></OBJEKT>";

TEST_F(ArrangementTest, RandomScatterFollowsTheDrawOrder) {
  // Must come before the load, which then draws from the same seed.
  Draws d(1234);
  const std::vector<BaseObjekt*> copies =
      load(kTwoBoxes,
           L"<SRC_OBJECT NAME=\"A\" PROP=\"1\"/><SRC_OBJECT NAME=\"Nobody\"/><SRC_OBJECT NAME=\"B\" PROP=\"3\"/>"
           L"<RANDOM ANZAHL=\"40\" SCALE_SYMETRIC=\"0\"><MINPOS X=\"-10\" Y=\"0\" Z=\"5\"/><MAXPOS X=\"10\" Y=\"3\" "
           L"Z=\"5\"/><MINSCALE X=\"1\" Y=\"2\" Z=\"3\"/><MAXSCALE X=\"2\" Y=\"2\" Z=\"4\"/>"
           L"<MINROT YAW=\"0\" PITCH=\"0\" ROLL=\"0\"/><MAXROT YAW=\"90\" PITCH=\"10\" ROLL=\"0\"/></RANDOM>");
  ASSERT_EQ(copies.size(), 40u);
  int counters[2] = {0, 0};
  int fromB = 0;
  for (BaseObjekt* copy : copies) {
    D3DXVECTOR3 p, s, a;
    p.x = d.between(-10, 10);
    p.y = d.between(0, 3);
    // The limits are equal, yet the arrangement draws here too; leaving the call out would shift
    // every later value.
    p.z = d.between(5, 5);
    s.x = d.between(1, 2);
    s.y = d.between(2, 2);
    s.z = d.between(3, 4);
    a.x = d.between(0, 90);
    a.y = d.between(0, 10);
    a.z = d.between(0, 0);
    // The weights are 1 for A and 3 for B, and the unknown "Nobody" adds none, so A has 1 / (1 +
    // 3) = 0.25 of the range, its upper end included.
    const int source = d.r() <= 0.25 ? 0 : 1;
    fromB += source;
    // Each source numbers its own copies from 0, so the names show which source was chosen for
    // each copy.
    const std::wstring name =
        std::wstring(source == 0 ? L"A" : L"B") + L"_INSTANZ_" + std::to_wstring(counters[source]++);
    EXPECT_EQ(copy->getName(), name);
    EXPECT_VEC(copy->getPosition(), p);
    EXPECT_VEC(copy->getScale(), s);
    expectQuat(copy->getRotation(), yprQuat(a));
  }
  // About 30 of the 40 are expected from B. The seed is fixed, so the result is the same on every
  // run.
  EXPECT_GT(fromB, 20);  // three draws in four
  EXPECT_LT(fromB, 40);
  // The sources stand in the scene, so every copy joined it.
  EXPECT_EQ(inserted.size(), 42u);
}

TEST_F(ArrangementTest, SymmetricScaleTakesOneMoreDraw) {
  Draws d(7);
  const std::vector<BaseObjekt*> copies =
      load(kTwoBoxes,
           L"<SRC_OBJECT NAME=\"A\"/><RANDOM ANZAHL=\"3\"><MINSCALE X=\"1\" Y=\"2\" Z=\"3\"/>"
           L"<MAXSCALE X=\"3\" Y=\"4\" Z=\"5\"/></RANDOM>");
  ASSERT_EQ(copies.size(), 3u);
  for (BaseObjekt* copy : copies) {
    // The three per-axis values are drawn although the symmetric scale replaces them. That makes
    // eleven draws a copy: three for the position, three per axis, one fraction, three angles and
    // the source.
    for (int i = 0; i < 6; ++i) d.next();  // position and per-axis scale
    // The fraction counts down from the maximum, as between() does: a draw of 0 gives 1.
    const float s = static_cast<float>(1.0 - d.r());
    for (int i = 0; i < 4; ++i) d.next();  // angles and the source
    // One fraction serves all axes: the minimum plus s times the difference (2, 2, 2). With s =
    // 0.5 the scale is (2, 3, 4).
    EXPECT_VEC(copy->getScale(), D3DXVECTOR3(1, 2, 3) + s * D3DXVECTOR3(2, 2, 2));
  }
}

TEST_F(ArrangementTest, SplineRowsAndPlacementMapsFollowTheDrawOrder) {
  addSpline(L"Reihe", {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
  // Accepts only the half of the map with u above 0.5, so some of the drawn places have to be
  // drawn again.
  manager.setPlacementMapBuilder([](const XMLNode&) -> ObjektManager::PlacementMap {
    return [](float u, float) { return u > 0.5f ? 1.0f : 0.0f; };
  });
  Draws d(4321);
  const std::vector<BaseObjekt*> copies = load(
      kTwoBoxes,
      L"<SRC_OBJECT NAME=\"A\"/><SRC_OBJECT NAME=\"B\"/>"
      L"<PARAMETER ANZAHL=\"2\"><PARAMETER TYPE=\"T\"/><MINSCALE X=\"1\" Y=\"1\" Z=\"1\"/>"
      L"<MAXSCALE X=\"3\" Y=\"3\" Z=\"3\"/><MINROT YAW=\"-30\" PITCH=\"0\" ROLL=\"-5\"/>"
      L"<MAXROT YAW=\"30\" PITCH=\"15\" ROLL=\"5\"/></PARAMETER>"
      L"<SPLINE SPLINE_NAME=\"Reihe\" ANZAHL=\"3\" USE_EXACT_DISTANCE=\"0\" SCALE_SYMETRIC=\"0\">"
      L"<MIN_VERSCHIEBUNG DIR=\"-1\" NORM=\"0\" BINORM=\"-2\"/><MAX_VERSCHIEBUNG DIR=\"1\" NORM=\"2\" BINORM=\"2\"/>"
      L"<MINSCALE X=\"1\" Y=\"2\" Z=\"3\"/><MAXSCALE X=\"2\" Y=\"3\" Z=\"4\"/>"
      L"<MINROT YAW=\"0\" PITCH=\"-10\" ROLL=\"-20\"/><MAXROT YAW=\"90\" PITCH=\"10\" ROLL=\"20\"/></SPLINE>");
  ASSERT_EQ(copies.size(), 5u);
  constexpr float kDeg = 0.0174532924f;
  int counters[2] = {0, 0};
  // Uses up one draw, so it has to be called at the exact point where the arrangement chooses its
  // source. Both weights are equal, hence 0.5. The counters run on from the row to the map.
  const auto expectSource = [&](const BaseObjekt* copy) {
    const int source = d.r() <= 0.5 ? 0 : 1;
    EXPECT_EQ(copy->getName(),
              std::wstring(source == 0 ? L"A" : L"B") + L"_INSTANZ_" + std::to_wstring(counters[source]++));
  };
  // The positions pass through spline evaluation and several sums, so they are compared with a
  // tolerance and not exactly.
  const auto expectNear = [](const D3DXVECTOR3& got, const D3DXVECTOR3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << text(got) << " expected " << text(want);
    EXPECT_NEAR(got.y, want.y, 1e-4f) << text(got) << " expected " << text(want);
    EXPECT_NEAR(got.z, want.z, 1e-4f) << text(got) << " expected " << text(want);
  };
  // The map comes first in the file but runs after the row: the methods go
  // by kind. The row: source, the first offsets (binormal,
  // normal, direction), scale x, y, z, yaw, pitch, roll, then the next
  // offsets (direction, normal, binormal) for the next place.
  const Spline& row = *splines[0];
  const float length = row.getLength();
  // Three copies on a length of 100 stand at 0, 33.3 and 66.7. The end itself stays free, since on
  // wrapping it is the start again.
  const float spacing = length / 3.0f;
  const auto pointAt = [&](float t) { return row.getPointAtParam(row.getParamAtDistance(std::fmod(t, length))); };
  float travelled = 0.0f;
  D3DXVECTOR3 position(0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    const BaseObjekt* copy = copies[k];
    SplinePoint p = pointAt(travelled);
    expectSource(copy);
    // Only the first place uses these normalised directions; later places are worked out at the
    // end of the loop from the directions as the spline returns them.
    D3DXVec3Normalize(&p.norm, &p.norm);
    D3DXVec3Normalize(&p.binorm, &p.binorm);
    D3DXVec3Normalize(&p.dir, &p.dir);
    if (k == 0) {
      // Separate declarators are evaluated from left to right. As arguments of one call the draws
      // could happen in a different order.
      const float b = d.between(-2, 2), n = d.between(0, 2), e = d.between(-1, 1);
      position = p.position + e * p.dir + n * p.norm + b * p.binorm;
    }
    expectNear(copy->getPosition(), position);
    const float sx = d.between(1, 2), sy = d.between(2, 3), sz = d.between(3, 4);
    EXPECT_VEC(copy->getScale(), D3DXVECTOR3(sx, sy, sz));
    const float yaw = d.between(0, 90) * kDeg, pitch = d.between(-10, 10) * kDeg, roll = d.between(-20, 20) * kDeg;
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    expectQuat(copy->getRotation(), q);
    // Direction comes first here, the reverse of the first place. The draws also happen after the
    // last copy, for a place that is never used, and leaving them out would break the map's part
    // below.
    const float e = d.between(-1, 1), n = d.between(0, 2), b = d.between(-2, 2);
    travelled += spacing;
    const SplinePoint next = pointAt(travelled);
    position = next.position + e * next.dir + n * next.norm + b * next.binorm;
  }
  // The map: u then v until the map accepts, source, scale x, y, z and the
  // symmetric fraction, yaw, pitch, roll.
  int tries = 0;
  for (int k = 0; k < 2; ++k) {
    const BaseObjekt* copy = copies[3 + k];
    float u = 0.0f, v = 0.0f;
    // A refused place costs two draws and nothing more: the source is drawn only after the map has
    // accepted.
    do {
      u = static_cast<float>(1.0 - d.r());
      v = static_cast<float>(1.0 - d.r());
      tries += 1;
    } while (!(u > 0.5f));
    expectSource(copy);
    // No terrain is named, so u and v themselves become x and z, with y = 0.
    EXPECT_VEC(copy->getPosition(), D3DXVECTOR3(u, 0, v));
    // The per-axis scales, drawn and then replaced by the symmetric one.
    for (int i = 0; i < 3; ++i) d.next();
    const float s = static_cast<float>(1.0 - d.r());
    EXPECT_VEC(copy->getScale(), D3DXVECTOR3(1, 1, 1) + s * D3DXVECTOR3(2, 2, 2));
    const float yaw = d.between(-30, 30) * kDeg, pitch = d.between(0, 15) * kDeg, roll = d.between(-5, 5) * kDeg;
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    expectQuat(copy->getRotation(), q);
  }
  EXPECT_GT(tries, 2) << "the seed should make the map refuse a place";
  // Nothing else was drawn.
  EXPECT_EQ(win32::rand(), d.next());
}

TEST_F(ArrangementTest, InstancesWithOverridesTerrainAndLimits) {
  Draws d(99);
  const std::vector<BaseObjekt*> copies = load(
      std::wstring(kTwoBoxes) + L"<OBJEKT NAME=\"Boden\" TYPE=\"HEIGHTMAP\"/>",
      L"<SRC_OBJECT NAME=\"A\"/><SRC_OBJECT NAME=\"B\"/>"
      L"<INSTANZEN HEIGHTMAP=\"Boden\" MIN_Y=\"3\">"
      L"<INSTANZ OBJEKT_OVERRIDE=\"-5\"><POSITION X=\"1\" Y=\"4\"/><SCALE Y=\"3\"/></INSTANZ>"
      L"<INSTANZ OBJEKT_OVERRIDE=\"9\" MULTIPLY_SCALES=\"1\"><POSITION_PARAM X=\"0.5\" Y=\"0.25\"/><SCALE Y=\"3\"/>"
      L"<ROTATION YAW=\"90\"/></INSTANZ>"
      L"<INSTANZ OBJEKT_OVERRIDE=\"0\"><ROTATION_QUAT Y=\"2\" W=\"0\"/></INSTANZ></INSTANZEN>"
      L"<INSTANZEN><INSTANZ OBJEKT_OVERRIDE=\"1\"/></INSTANZEN>");
  ASSERT_EQ(copies.size(), 4u);
  // Overrides outside the two sources are limited to the nearest one: -5 becomes 0 (A) and 9
  // becomes 1 (B). The last name comes from the second INSTANZEN node and shows that the counters
  // run on between nodes of one arrangement.
  EXPECT_EQ(names(copies), (std::vector<std::wstring>{L"A_INSTANZ_0", L"B_INSTANZ_0", L"A_INSTANZ_1", L"B_INSTANZ_1"}));
  EXPECT_VEC(copies[0]->getPosition(), D3DXVECTOR3(1, 6, 0));  // 4 above the ground at 2
  EXPECT_VEC(copies[0]->getScale(), D3DXVECTOR3(1, 3, 1));
  EXPECT_VEC(copies[1]->getPosition(), D3DXVECTOR3(50, 3, 25));  // the surface point, raised to MIN_Y
  // Multiplied with the source's scale of 1, the result equals a replaced one; the axes not given
  // count as 1.
  EXPECT_VEC(copies[1]->getScale(), D3DXVECTOR3(1, 3, 1));
  expectQuat(copies[1]->getRotation(), yprQuat(D3DXVECTOR3(90, 0, 0)));
  EXPECT_VEC(copies[2]->getPosition(), D3DXVECTOR3(0, 3, 0));  // ground 2 + 0, raised to 3
  // The file gives (0, 2, 0, 0), so the quaternion must have been normalised; with length 2 the
  // dot product would be 2 and the check would fail.
  expectQuat(copies[2]->getRotation(), D3DXQUATERNION(0, 1, 0, 0));
  EXPECT_VEC(copies[3]->getPosition(), D3DXVECTOR3(5, 0, 0));  // no terrain here: B's own place
  // Each copy drew its source although the override decided.
  for (int i = 0; i < 4; ++i) d.next();
  EXPECT_EQ(win32::rand(), d.next());
}

TEST_F(ArrangementTest, InstancesTiltToTheTerrain) {
  const std::vector<BaseObjekt*> copies =
      load(std::wstring(kTwoBoxes) + L"<OBJEKT NAME=\"Boden\" TYPE=\"HEIGHTMAP\"/>",
           L"<SRC_OBJECT NAME=\"A\"/><INSTANZEN HEIGHTMAP=\"Boden\" ROTATE_XZ=\"1\"><INSTANZ><ROTATION YAW=\"45\"/>"
           L"</INSTANZ></INSTANZEN>");
  ASSERT_EQ(copies.size(), 1u);
  // The tilt turns about (n.z, 0, -n.x) by minus acos(n.y), then the yaw.
  D3DXQUATERNION tilt, ypr, expected;
  // From the ground normal (0.6, 0.8, 0). The length of 0.6 does not matter, as
  // D3DXQuaternionRotationAxis normalises the axis.
  const D3DXVECTOR3 axis(0, 0, -0.6f);
  D3DXQuaternionRotationAxis(&tilt, &axis, -std::acos(0.8f));
  D3DXQuaternionRotationYawPitchRoll(&ypr, 45 * 0.0174532924f, 0, 0);
  // D3DXQuaternionMultiply applies its second argument first operand first: the tilt, then the
  // yaw. Swapping them would turn the tilt direction along with the yaw.
  D3DXQuaternionMultiply(&expected, &tilt, &ypr);
  expectQuat(copies[0]->getRotation(), expected);
}

TEST_F(ArrangementTest, CountersCollideAcrossArrangementNodes) {
  const std::vector<BaseObjekt*> all = manager.loadObjects(
      parse(L"<OBJEKTE><OBJEKT NAME=\"A\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"
            L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><INSTANZEN><INSTANZ/><INSTANZ/></INSTANZEN></OBJEKT_ANORDNUNG>"
            L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><INSTANZEN><INSTANZ/><INSTANZ/><INSTANZ/></INSTANZEN>"
            L"</OBJEKT_ANORDNUNG><OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"X\"/><RANDOM ANZAHL=\"3\"/></OBJEKT_ANORDNUNG>"
            L"</OBJEKTE>"));
  // Each arrangement node counts from 0 again. The second one makes the names 0, 1 and 2, of which
  // 0 and 1 are taken, so only its third copy is added. The third node has no known source and
  // makes nothing.
  EXPECT_EQ(names(all), (std::vector<std::wstring>{L"A", L"A_INSTANZ_0", L"A_INSTANZ_1", L"A_INSTANZ_2"}));
  EXPECT_EQ(manager.getObjectCount(), 4u);
  EXPECT_TRUE(inserted.empty());  // the source is not in the scene
  // Copies join their source's instance group.
  EXPECT_EQ(all[1]->getInstanceSource(), all[0]);
}

TEST_F(ArrangementTest, CountsAboveTheLimitAreCut) {
  // The first RANDOM node is cut from two thousand million to 4, and the negative count gives no
  // copies, so 4 remain in all.
  manager.setArrangementCopyLimit(4);
  const std::vector<BaseObjekt*> copies =
      load(kTwoBoxes, L"<SRC_OBJECT NAME=\"A\"/><RANDOM ANZAHL=\"2000000000\"/><RANDOM ANZAHL=\"-3\"/>");
  EXPECT_EQ(copies.size(), 4u);
}

TEST_F(ArrangementTest, UncopyableSourcesEndOnlyTheirMethodNode) {
  const std::vector<BaseObjekt*> copies =
      load(L"<OBJEKT NAME=\"F\" TYPE=\"STREET\"/><OBJEKT NAME=\"A\"/>",
           L"<SRC_OBJECT NAME=\"F\"/><INSTANZEN><INSTANZ/><INSTANZ OBJEKT_OVERRIDE=\"1\"/></INSTANZEN>"
           L"<SRC_OBJECT NAME=\"A\"/><RANDOM ANZAHL=\"2\"/><RANDOM ANZAHL=\"-4\"/>"
           L"<INSTANZEN><INSTANZ OBJEKT_OVERRIDE=\"1\"/></INSTANZEN>");
  // The first INSTANZEN stops at its first copy; the second still runs; the
  // RANDOM nodes draw F or A and stop at the first F.
  ASSERT_GE(copies.size(), 1u);
  // No seed is set here and a RANDOM node ends as soon as it draws F, so the number of copies is
  // left open. One is certain, because the last INSTANZEN node chooses A by its index.
  EXPECT_EQ(copies[0]->getName(), L"A_INSTANZ_0");
  for (const BaseObjekt* c : copies) EXPECT_EQ(c->getName().rfind(L"A_INSTANZ_", 0), 0u);
}

TEST_F(ArrangementTest, RowsAlongASpline) {
  addSpline(L"Reihe", {{0, 0, 0}, {50, 0, 0}, {100, 0, 0}});
  struct Case {
    const wchar_t* attributes;
    std::vector<float> x;
  };
  // Spacing is the length of 100 divided by the count, limited by MIN_DIST and MAX_DIST. In the
  // second case 33.3 is cut to 20, and 90 + 20 wraps to 10. START_PARAM 1.5 lies halfway between
  // the second and third points, at 75. MIN_DIST 30 leaves room for only four of ten.
  const Case cases[] = {
      {L"ANZAHL=\"5\" USE_EXACT_DISTANCE=\"0\"", {0, 20, 40, 60, 80}},
      {L"ANZAHL=\"3\" USE_EXACT_DISTANCE=\"0\" MAX_DIST=\"20\" START_POS=\"90\"", {90, 10, 30}},
      {L"ANZAHL=\"3\" USE_EXACT_DISTANCE=\"0\" MAX_DIST=\"20\" START_PARAM=\"1.5\"", {75, 95, 15}},
      {L"ANZAHL=\"10\" USE_EXACT_DISTANCE=\"0\" MIN_DIST=\"30\"", {0, 30, 60, 90}},
      {L"ANZAHL=\"4\"", {0, 25, 50, 75}},
      {L"ANZAHL=\"0\"", {}},
      {L"ANZAHL=\"3\" SPLINE_NAME=\"Keine\"", {}},
  };
  for (const Case& c : cases) {
    // A new manager for each case, so that the source name A is free again and the copies count
    // from 0. Its constructor registers the library's kinds, so the test kinds have to follow it.
    ObjektManager fresh;
    registerKinds();
    fresh.setSplineSource(
        [this](const std::wstring& name) -> const Spline* { return name == L"Reihe" ? splines[0] : nullptr; });
    std::wstring node = std::wstring(L"<SPLINE SPLINE_NAME=\"Reihe\" ") + c.attributes + L"/>";
    // A case with its own spline name replaces the whole start of the node, as the attribute may
    // not stand twice in one element.
    if (std::wstring(c.attributes).find(L"SPLINE_NAME") != std::wstring::npos)
      node = std::wstring(L"<SPLINE ") + c.attributes + L"/>";
    const std::vector<BaseObjekt*> all =
        fresh.loadObjects(parse(L"<OBJEKTE><OBJEKT NAME=\"A\"/><OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/>" + node +
                                L"</OBJEKT_ANORDNUNG></OBJEKTE>"));
    // One more than the copies: the source itself is the first object returned.
    ASSERT_EQ(all.size(), c.x.size() + 1) << c.attributes;
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_NEAR(all[i + 1]->getPosition().x, c.x[i], 0.5f) << c.attributes << " #" << i;
      EXPECT_EQ(all[i + 1]->getPosition().y, 0.0f);
    }
  }
}

TEST_F(ArrangementTest, SplineOffsetsRotationAndTerrain) {
  addSpline(L"Reihe", {{0, 0, 0}, {100, 0, 0}});
  // Both points are the same, which gives a spline of length 0.
  addSpline(L"Punkt", {{5, 0, 5}, {5, 0, 5}});
  const std::vector<BaseObjekt*> copies =
      load(std::wstring(kTwoBoxes) + L"<OBJEKT NAME=\"Boden\" TYPE=\"HEIGHTMAP\"/>",
           L"<SRC_OBJECT NAME=\"A\"/>"
           L"<SPLINE SPLINE_NAME=\"Reihe\" ANZAHL=\"2\" USE_EXACT_DISTANCE=\"0\" ROTATE_Y=\"1\" "
           L"ROTATION_Y_OFFSET=\"10\"><MIN_VERSCHIEBUNG NORM=\"2\" BINORM=\"-1\"/>"
           L"<MAX_VERSCHIEBUNG NORM=\"2\" BINORM=\"-1\"/></SPLINE>"
           L"<SPLINE SPLINE_NAME=\"Reihe\" ANZAHL=\"1\" HEIGHTMAP=\"Boden\" PLACE_ON_HEIGHTMAP=\"1\" MIN_Y=\"1\">"
           L"<MIN_VERSCHIEBUNG NORM=\"0.5\"/><MAX_VERSCHIEBUNG NORM=\"0.5\"/></SPLINE>"
           L"<SPLINE SPLINE_NAME=\"Punkt\" ANZAHL=\"5\"/>");
  ASSERT_EQ(copies.size(), 3u);  // the spline of length 0 makes none
  // Normal (0,1,0) and binormal (0,0,1) of a row along +x.
  EXPECT_VEC(copies[0]->getPosition(), D3DXVECTOR3(0, 2, -1));
  // Half of the length of 100, with the same offsets as the first copy: the minimum equals the
  // maximum, so the draws cannot change them.
  EXPECT_VEC(copies[1]->getPosition(), D3DXVECTOR3(50, 2, -1));
  // The binormal points along +z (90 degrees): the yaw is -(90 + 10).
  D3DXQUATERNION expected;
  D3DXQuaternionRotationYawPitchRoll(&expected, -100 * 0.0174532924f, 0, 0);
  expectQuat(copies[0]->getRotation(), expected);
  EXPECT_VEC(copies[2]->getPosition(), D3DXVECTOR3(0, 2.5f, 0));  // ground 2 + 0.5
  // The third copy comes from the second SPLINE node, and the numbering runs on.
  EXPECT_EQ(copies[2]->getName(), L"A_INSTANZ_2");
}

TEST_F(ArrangementTest, SplinesInTerrainParametersAndTilt) {
  // The height of -5 must not reach the copies, whose y comes from the terrain and MIN_Y.
  addSpline(L"Karte", {{0, -5, 0}, {1000, -5, 0}});
  const std::vector<BaseObjekt*> copies =
      load(std::wstring(kTwoBoxes) + L"<OBJEKT NAME=\"Boden\" TYPE=\"HEIGHTMAP\"/>",
           L"<SRC_OBJECT NAME=\"A\"/><SPLINE SPLINE_NAME=\"Karte\" ANZAHL=\"2\" USE_EXACT_DISTANCE=\"0\" "
           L"HEIGHTMAP=\"Boden\" MIN_Y=\"3\" ROTATE_XZ=\"1\"><CHANGE_SPLINE PARAM_S_X=\"1000\"/></SPLINE>");
  ASSERT_EQ(copies.size(), 2u);
  // (0..1000) / 1000 on the terrain's 100 units, ground 2 raised to 3.
  EXPECT_VEC(copies[0]->getPosition(), D3DXVECTOR3(0, 3, 0));
  // Two copies on a length of 1000 are 500 apart; 500 / 1000 is the parameter 0.5, which the
  // ground maps to x = 50.
  EXPECT_VEC(copies[1]->getPosition(), D3DXVECTOR3(50, 3, 0));
  // The managed spline is untouched.
  EXPECT_EQ(splines[0]->getLength(), 1000.0f);
  // The tilt with a plus sign, then the (zero) drawn yaw.
  D3DXQUATERNION tilt;
  const D3DXVECTOR3 axis(0, 0, -0.6f);
  // The same axis as for single instances but the opposite sign of the angle, so the two
  // expectations cannot share one helper.
  D3DXQuaternionRotationAxis(&tilt, &axis, std::acos(0.8f));
  expectQuat(copies[0]->getRotation(), tilt);
}

TEST_F(ArrangementTest, PlacementMapsAcceptOnlyWhereTheMapAllows) {
  const std::wstring arrangement =
      L"<SRC_OBJECT NAME=\"A\"/><PARAMETER ANZAHL=\"20\"><PARAMETER TYPE=\"TEST\"/></PARAMETER>";
  // Without a builder of maps: no copies.
  EXPECT_TRUE(load(kTwoBoxes, arrangement).empty());

  ObjektManager fresh;
  registerKinds();
  // Three outcomes: no map at all without a TYPE, a map that refuses every place, and one that
  // accepts half of them.
  fresh.setPlacementMapBuilder([](const XMLNode& node) -> ObjektManager::PlacementMap {
    if (node.getAttribute(L"TYPE") == nullptr) return {};
    if (node.getAttribute(L"NEVER") != nullptr) return [](float, float) { return 0.0f; };
    return [](float u, float) { return u > 0.5f ? 1.0f : 0.0f; };
  });
  const std::vector<BaseObjekt*> all =
      fresh.loadObjects(parse(L"<OBJEKTE><OBJEKT NAME=\"A\"/><OBJEKT_ANORDNUNG>" + arrangement +
                              L"<PARAMETER ANZAHL=\"3\"><PARAMETER TYPE=\"T\" NEVER=\"1\"/></PARAMETER>"
                              L"<PARAMETER ANZAHL=\"3\"><PARAMETER/></PARAMETER><PARAMETER ANZAHL=\"3\"/>"
                              L"</OBJEKT_ANORDNUNG></OBJEKTE>"));
  // The source and the 20 copies of the first node. The other three nodes add none, and the one
  // whose map always refuses must still come to an end.
  ASSERT_EQ(all.size(), 21u);
  for (std::size_t i = 1; i < all.size(); ++i) {
    const D3DXVECTOR3 p = all[i]->getPosition();
    EXPECT_GT(p.x, 0.5f);
    // The upper end is included, since 1 - r() is exactly 1 for a draw of 0.
    EXPECT_LE(p.x, 1.0f);
    EXPECT_GE(p.z, 0.0f);
    EXPECT_LE(p.z, 1.0f);
    EXPECT_EQ(p.y, 0.0f);
  }
}

TEST_F(ArrangementTest, CopiesStandOnTheTrees) {
  const std::wstring objects = std::wstring(kTwoBoxes) + L"<OBJEKT NAME=\"Wald\" TYPE=\"TREE\"/>";
  std::vector<BaseObjekt*> copies =
      load(objects,
           L"<SRC_OBJECT NAME=\"A\"/><SRC_OBJECT NAME=\"B\"/>"
           L"<TREE BAUMOBJEKT=\"Wald\" RANDOM_TREE=\"0\" SCALE_FAKTOR=\"2\"/><TREE BAUMOBJEKT=\"A\"/>");
  ASSERT_EQ(copies.size(), 3u);
  // The tree types choose the sources by index here: 0 is A, 1 is B, and 7 is limited to the last
  // source, B. The second TREE node names a box, not a tree object, and adds nothing.
  EXPECT_EQ(names(copies), (std::vector<std::wstring>{L"A_INSTANZ_0", L"B_INSTANZ_0", L"B_INSTANZ_1"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_VEC(copies[i]->getPosition(), D3DXVECTOR3(10.0f * i, 0, 5));
    // Twice the tree's own scale of (1 + i, 1, 1), so the last copy has (6, 2, 2).
    EXPECT_VEC(copies[i]->getScale(), D3DXVECTOR3(2.0f * (1 + i), 2, 2));
    expectQuat(copies[i]->getRotation(), yprQuat(D3DXVECTOR3(30.0f * i, 0, 0)));
    EXPECT_TRUE(copies[i]->isTreeInstance());
    EXPECT_EQ(copies[i]->getTreeType(), L"Wald");
  }

  // Two trees in random order without repetition, sources by weight.
  ObjektManager fresh;
  registerKinds();
  // Seeds again after the first load, which made draws of its own from whatever state there was.
  Draws d(42);
  const std::vector<BaseObjekt*> all = fresh.loadObjects(
      parse(L"<OBJEKTE>" + objects +
            L"<OBJEKT_ANORDNUNG><SRC_OBJECT NAME=\"A\"/><TREE BAUMOBJEKT=\"Wald\" ANZAHL=\"2\"/></OBJEKT_ANORDNUNG>"
            L"</OBJEKTE>"));
  ASSERT_EQ(all.size(), 5u);
  std::vector<int> order = {0, 1, 2};
  for (int i = 0; i < 2; ++i) {
    // The draw modulo the number of trees left picks a position in the list of remaining trees,
    // not a tree number.
    const std::size_t k = static_cast<std::size_t>(d.next()) % order.size();
    // Drawn even though there is only one source to choose.
    d.next();  // the source
    EXPECT_EQ(all[3 + i]->getPosition().x, 10.0f * order[k]);
    // Erasing keeps the rest in order, which the next pick depends on; filling the gap with the
    // last entry would name other trees.
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

TEST(DirectionToDegrees, QuadrantsAndAxes) {
  struct Case {
    D3DXVECTOR2 v;
    float degrees;
  };
  // The results do not keep to one range of 360 degrees: the fourth quadrant is negative, (1, -1)
  // giving -45, while straight down gives 270. The zero vector gives 90.
  const Case cases[] = {{{1, 0}, 0},    {{0, 1}, 90},    {{-1, 0}, 180}, {{0, -1}, 270},
                        {{1, -1}, -45}, {{-1, -1}, 225}, {{0, 0}, 90},   {{3, 3}, 45}};
  for (const Case& c : cases) EXPECT_NEAR(directionToDegrees(c.v), c.degrees, 1e-3f) << c.v.x << " " << c.v.y;
}

}  // namespace
