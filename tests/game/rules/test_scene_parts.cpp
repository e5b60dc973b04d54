// Selectable parts: what each kind reads, previews brought in from other
// parts, tracks sharing their statistics, modes choosable in a network game,
// and the cars stood on the start along the spline (also over a terrain) or
// on the start places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/objectkinds/SplineManager.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/spline/Spline.h"
#include "engine/terrain/HeightMap.h"
#include "engine/trov/TrovEngine.h"
#include "game/rules/Rennmodus.h"
#include "game/rules/RennmodusManager.h"
#include "game/rules/ScenePartManager.h"
#include "game/rules/SelectableScenePart.h"
#include "game/rules/SpeedwayStatistik.h"
#include "game/rules/StatistikManager.h"
#include "platform/win32/crt.h"
#include "tests/game/rules/RulesTestSupport.h"

namespace {

using rulestest::loadParts;
using rulestest::parse;
using testsupport::TempDir;

// The tests turn short XML texts into selectable parts and compare what the parts report, then let
// a track part stand real car objects on the start. Parts, statistics and race modes are reached
// through singleton managers, so whatever one step loads is visible to the next and the order of
// loading matters. The grid tests also fill the engine's object and spline managers, and placeCars
// on the loaded track moves the cars found there. A part made directly by createFromXml is
// released by the test, while parts loaded through loadParts are only borrowed from the manager.
class SceneParts : public rulestest::RulesTest {};

TEST_F(SceneParts, EachKindReadsItsOwnKeys) {
  struct CarCase {
    std::wstring params;
    // The three values expected from the getters, in the order in which the comparison below lists
    // them.
    int index, minimum, maximum;
  };
  // One number gives the index and also the maximum, with a minimum of 0. Three numbers are index,
  // minimum and maximum. A separate MAX_INDEX or MIN_INDEX sets its own bound: in the fourth case
  // the minimum is 1 and not the 2 that stands in INDEX, and the maximum stays at the index, 7.
  // With no keys at all everything is 0.
  const CarCase cars[] = {
      {L"INDEX=\"5\"", 5, 0, 5},
      {L"INDEX=\"5 3 8\"", 5, 3, 8},
      {L"INDEX=\"7\" MAX_INDEX=\"9\"", 7, 0, 9},
      {L"INDEX=\"7 2\" MIN_INDEX=\"1\"", 7, 1, 7},
      {L"", 0, 0, 0},
  };
  for (const CarCase& c : cars) {
    SelectableScenePart* part =
        ScenePartManager::createFromXml(parse(L"<CAR TYPE=\"CAR\" NAME=\"A\"><CAR_PARAMS " + c.params + L"/></CAR>"));
    // The factory returns the base type, so the cast proves that TYPE picked the right class. The
    // assertion after it must come before the getters, which would otherwise run on null.
    auto* car = dynamic_cast<CarScenePart*>(part);
    ASSERT_NE(car, nullptr);
    // Comparing the three values as one vector shows all of them in a single failure message.
    EXPECT_EQ((std::vector<int>{car->getIndex(), car->getMinIndex(), car->getMaxIndex()}),
              (std::vector<int>{c.index, c.minimum, c.maximum}))
        << rulestest::narrow(c.params);
    // None of the cases names a speed index, so -1 is the value for "not given".
    EXPECT_EQ(car->getSpeedIndex(), -1.0f);
    part->release();
  }

  // The kinds by TYPE, exact; the common keys of every part.
  struct KindCase {
    std::wstring type;
    bool speedway, car, modus;
  };
  // Lower case "car" and "COMMON" match none of the three kinds, yet they still give a usable part
  // that keeps its TYPE text and the common keys. The factory must not return null for them, as
  // getType is called without a check.
  for (const KindCase& k : {KindCase{L"SPEEDWAY", true, false, false}, KindCase{L"CAR", false, true, false},
                            KindCase{L"MODUS", false, false, true}, KindCase{L"car", false, false, false},
                            KindCase{L"COMMON", false, false, false}}) {
    SelectableScenePart* part = ScenePartManager::createFromXml(parse(L"<P TYPE=\"" + k.type + L"\"/>"));
    EXPECT_EQ(dynamic_cast<SpeedwayScenePart*>(part) != nullptr, k.speedway) << rulestest::narrow(k.type);
    EXPECT_EQ(dynamic_cast<CarScenePart*>(part) != nullptr, k.car) << rulestest::narrow(k.type);
    EXPECT_EQ(dynamic_cast<ModusScenePart*>(part) != nullptr, k.modus) << rulestest::narrow(k.type);
    EXPECT_EQ(part->getType(), k.type);
    EXPECT_TRUE(part->isUnlocked()) << "a part without UNLOCKED is free";
    part->release();
  }
  // UNLOCKED="0" locks the part, and the price of -40 is raised to 0.
  SelectableScenePart* locked = ScenePartManager::createFromXml(
      parse(L"<P TYPE=\"CAR\" NAME=\"Teuer\" UNLOCKED=\"0\" PRICE=\"-40\" PART_NAME=\"AUTO_TEUER\"/>"));
  EXPECT_FALSE(locked->isUnlocked());
  EXPECT_EQ(locked->getPrice(), 0) << "no negative prices";
  EXPECT_EQ(locked->getPartName(), L"AUTO_TEUER");
  locked->release();

  // Incomplete and broken values are mixed in on purpose: a position with two numbers, a rotation
  // with one, a scale of 0 and a scale that is no number.
  SelectableScenePart* track = ScenePartManager::createFromXml(
      parse(L"<P TYPE=\"SPEEDWAY\"><SPEEDWAY_START_PARAMS SPLINE=\"S\" DIST_CHANGE=\"3\">"
            L"<START_POSITION POSITION=\"1 2 3\" ROTATION=\"90\"/><START_POSITION POSITION=\"4 5\"/>"
            L"<CHANGE_SPLINE HEIGHTMAP=\"H\" PARAM_S_X=\"0\" PARAM_S_Y=\"kaputt\"/></SPEEDWAY_START_PARAMS></P>"));
  const auto* speedway = dynamic_cast<SpeedwayScenePart*>(track);
  ASSERT_NE(speedway, nullptr);
  // Fatal, because the next lines index into both lists. The two positions are read in document
  // order, and "4 5" leaves z at 0.
  ASSERT_EQ(speedway->getStartPositions().size(), 2u);
  EXPECT_EQ(speedway->getStartPositions()[1].y, 5.0f);
  EXPECT_EQ(speedway->getStartPositions()[1].z, 0.0f);
  EXPECT_EQ(speedway->getStartRotations()[0].x, 90.0f);
  EXPECT_EQ(speedway->getStartSpacing(), 3.0f);
  // LEFT_RIGHT_ABWEICHUNG is not given here, so this 2 is the default, while the spacing of 3
  // comes from DIST_CHANGE.
  EXPECT_EQ(speedway->getLateralOffset(), 2.0f);
  EXPECT_EQ(speedway->getSplineScaleX(), 1.0f) << "a scale of 0 would divide by 0";
  // The text "kaputt" falls back to 1, just as the scale of 0 does for x.
  EXPECT_EQ(speedway->getSplineScaleZ(), 1.0f);
  track->release();
}

TEST_F(SceneParts, PreviewsOfOtherPartsJoinAPartsObjectsAndTracksShareStatistics) {
  TempDir dir;
  // These statistics must be in the manager before the parts are loaded, since the tracks called
  // "Ring" are expected to pick them up by name.
  auto* held = new SpeedwayStatistik();
  held->load(parse(L"<SPEEDWAY_STATISTIK NAME=\"Ring\" ANZ_GEFAHREN=\"4\"/>"));
  StatistikManager::getInstance()->add(held);
  // Gives up the test's own reference. The object lives on through the manager's, and the pointer
  // stays valid for the comparisons below.
  held->release();
  loadParts(dir, {L"<CAR TYPE=\"CAR\" NAME=\"A\"><PREVIEW><OBJECT_NAMES>\"|VorschauA|\"</OBJECT_NAMES>"
                  L"<SCENE_PARTS>\"|SzA|\"</SCENE_PARTS></PREVIEW></CAR>",
                  L"<CAR TYPE=\"CAR\" NAME=\"B\"><PREVIEW><OBJECT_NAMES>\"|VorschauB|\"</OBJECT_NAMES></PREVIEW>"
                  L"<INSERT_PREVIEWS>\"|CAR|\"</INSERT_PREVIEWS></CAR>",
                  L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Ring\"><OBJEKT><OBJECT_NAMES>\"|Strecke|\"</OBJECT_NAMES>"
                  L"</OBJEKT><INSERT_PREVIEWS>\"|CAR|\" \"|MODUS|\"</INSERT_PREVIEWS></SPEEDWAY>",
                  L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Ring\"/>", L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Wald\"/>"});
  ScenePartManager& parts = *ScenePartManager::getInstance();
  ASSERT_EQ(parts.getParts().size(), 5u);
  const SelectableScenePart* ring = parts.find(L"SPEEDWAY", L"Ring");
  ASSERT_NE(ring, nullptr);
  // The track's own object comes first, then the previews in the order in which the cars were
  // loaded. "MODUS" is asked for as well, but no such part exists, so it adds nothing.
  EXPECT_EQ(ring->getObjectLists().objectNames, (std::vector<std::wstring>{L"Strecke", L"VorschauA", L"VorschauB"}));
  // Scene parts of a preview are brought in along with its objects. Only car A has one.
  EXPECT_EQ(ring->getObjectLists().sceneParts, std::vector<std::wstring>{L"SzA"});
  EXPECT_EQ(parts.find(L"CAR", L"B")->getObjectLists().objectNames, std::vector<std::wstring>{L"VorschauA"})
      << "a part brings no previews of its own";
  // Type and name must both match: "Ring" exists, but not as a car.
  EXPECT_EQ(parts.find(L"CAR", L"Ring"), nullptr);
  EXPECT_EQ(parts.findByType(L"SPEEDWAY").size(), 3u);

  // Both "Ring" tracks take the statistics held before; "Wald" gets new ones.
  const auto tracks = parts.findByType(L"SPEEDWAY");
  // The casts rely on findByType keeping the load order: both "Ring" parts first, then "Wald".
  EXPECT_EQ(dynamic_cast<SpeedwayScenePart*>(tracks[0])->getStatistik(), held);
  EXPECT_EQ(dynamic_cast<SpeedwayScenePart*>(tracks[1])->getStatistik(), held);
  SpeedwayStatistik* wald = dynamic_cast<SpeedwayScenePart*>(tracks[2])->getStatistik();
  ASSERT_NE(wald, nullptr);
  // The new statistics are also entered in the manager under the track's name, so a later search
  // finds the same object.
  EXPECT_EQ(StatistikManager::getInstance()->find(L"Wald"), wald);
  // New statistics point back to the track part they were made for.
  EXPECT_EQ(wald->getTrackPart(), tracks[2]);
}

TEST_F(SceneParts, OnlyModesForTheNetworkCanBeChosenInANetworkGame) {
  TempDir dir;
  loadParts(dir, {L"<MODUS TYPE=\"MODUS\" NAME=\"M1\" RENNMODUS_NAME=\"Lan\" SELECTITEM_NAME=\"Item\"/>",
                  L"<MODUS TYPE=\"MODUS\" NAME=\"M2\" RENNMODUS_NAME=\"Solo\"/>",
                  L"<MODUS TYPE=\"MODUS\" NAME=\"M3\" RENNMODUS_NAME=\"Gibt es nicht\"/>",
                  L"<CAR TYPE=\"CAR\" NAME=\"C\"/>"});
  // The modes are loaded after the parts that name them, so a mode part must not depend on its
  // mode being there first.
  RennmodusManager::getInstance()->load(
      parse(L"<R><RENNMODUS NAME=\"Lan\" MULTIPLAYER=\"1\"/><RENNMODUS NAME=\"Solo\"/></R>"));
  const ScenePartManager& parts = *ScenePartManager::getInstance();
  EXPECT_TRUE(parts.find(L"MODUS", L"M1")->isSelectable());
  EXPECT_EQ(dynamic_cast<ModusScenePart*>(parts.find(L"MODUS", L"M1"))->getSelectItemName(), L"Item");
  // The mode "Solo" exists but has no MULTIPLAYER key, which counts as not fit for the network.
  EXPECT_FALSE(parts.find(L"MODUS", L"M2")->isSelectable());
  // A mode part whose mode was never loaded is refused as well, without failing on the missing
  // entry.
  EXPECT_FALSE(parts.find(L"MODUS", L"M3")->isSelectable());
  // A car names no mode, so the restriction does not touch it.
  EXPECT_TRUE(parts.find(L"CAR", L"C")->isSelectable());
}

// ------------------------------------------------------------ the start grid

// A terrain whose surface stands 5 units up over a 10 x 10 square.
class FlatTerrain : public Trov::BaseObjekt, public Trov::HeightMap {
 public:
  FlatTerrain(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}
  // The editing calls do nothing, so the surface keeps its height whatever a test does.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2&) override { return 5.0f; }
  float getHeightAtWorld(const D3DXVECTOR3&) override { return 5.0f; }
  // u and v run from 0 to 1 over the 10 units, and values beyond that simply carry on: v = 2 gives
  // z = 20. The grid test over the terrain needs this, as its spline ends there.
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return {uv.x * 10.0f, 5.0f, uv.y * 10.0f}; }
  // The inverse of getWorldPosition in x and z. The height is dropped.
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return {p.x / 10.0f, p.z / 10.0f}; }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2&, bool) override { return {0.0f, 1.0f, 0.0f}; }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3&, bool) override { return {0.0f, 1.0f, 0.0f}; }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

// A sign whose name also holds "CAR_": not a car, never moved.
class Sign : public Trov::BaseObjekt {
 public:
  Sign(const Trov::XMLNode& node, Trov::ObjektManager* manager) : BaseObjekt(node, manager) {}

 protected:
  // A box without extent at the object's position is enough here.
  void calcBoundingBox() override { m_boundingBox = Trov::BoundingBox(m_position, m_position); }
};

// Sets up a small scene with two straight splines, four cars, a sign and a terrain, and offers
// helpers to load a track and read where the cars stand.
class StartGrid : public SceneParts {
 protected:
  void SetUp() override {
    SceneParts::SetUp();
    Trov::TrovEngine& engine = Trov::TrovEngine::getInstance();
    m_objects = engine.getObjektManager();
    m_splines = engine.getSplineManager();
    // The engine outlives a single test, so objects and splines left from before are removed
    // first. A stray car would take a place on the grid.
    m_objects->releaseAll();
    m_splines->clear();
    m_splines->load(
        parse(L"<S><SPLINE NAME=\"Gerade\"><CONTROLPOINT><POSITION X=\"0\" Y=\"0\" Z=\"0\"/></CONTROLPOINT>"
              L"<CONTROLPOINT><POSITION Z=\"10\"/></CONTROLPOINT><CONTROLPOINT><POSITION Z=\"20\"/></CONTROLPOINT>"
              L"</SPLINE><SPLINE NAME=\"Kurz\"><CONTROLPOINT><POSITION Z=\"0\"/></CONTROLPOINT>"
              L"<CONTROLPOINT><POSITION Z=\"4\"/></CONTROLPOINT><CONTROLPOINT><POSITION Z=\"8\"/></CONTROLPOINT>"
              L"</SPLINE></S>"));
    // Added out of order on purpose, so that an order by name cannot come from the order of
    // adding.
    for (const wchar_t* name : {L"CAR_2", L"CAR_0", L"CAR_10", L"CAR_1"})
      add(new Trov::CarObjekt(node(name), m_objects));
    add(new Sign(node(L"CAR_Schild"), m_objects));
    add(new FlatTerrain(node(L"Gelaende"), m_objects));
  }
  void TearDown() override {
    m_objects->releaseAll();
    m_splines->clear();
    SceneParts::TearDown();
  }

  static Trov::XMLNode node(const std::wstring& name) {
    return parse(L"<OBJEKT NAME=\"" + name + L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>");
  }
  // The assertion only leaves this helper, not the calling test, though the failure is still
  // recorded. Objects added here are given back by releaseAll.
  void add(Trov::BaseObjekt* object) { ASSERT_TRUE(m_objects->add(object, true)); }
  Trov::BaseObjekt* find(const wchar_t* name) { return m_objects->find(name); }

  // The text in params starts inside the open tag, so it has to close that tag with ">" itself
  // before any child elements. The temporary folder is gone on return, and the part stays owned by
  // the manager.
  SpeedwayScenePart* track(const std::wstring& params) {
    TempDir dir;
    loadParts(dir, {L"<SPEEDWAY TYPE=\"SPEEDWAY\" NAME=\"Ring\"><SPEEDWAY_START_PARAMS " + params +
                    L"</SPEEDWAY_START_PARAMS></SPEEDWAY>"});
    return dynamic_cast<SpeedwayScenePart*>(ScenePartManager::getInstance()->find(L"SPEEDWAY", L"Ring"));
  }

  // Where each car stands, by name.
  std::vector<std::pair<std::wstring, D3DXVECTOR3>> poses() {
    std::vector<std::pair<std::wstring, D3DXVECTOR3>> list;
    // A fixed order of names lets two results be compared index by index.
    for (const wchar_t* name : {L"CAR_0", L"CAR_1", L"CAR_2", L"CAR_10"})
      list.emplace_back(name, find(name)->getPosition());
    return list;
  }

  // Both managers are borrowed from the engine and never deleted here.
  Trov::ObjektManager* m_objects = nullptr;
  Trov::SplineManager* m_splines = nullptr;
};

// Compares each axis on its own with a tolerance of 0.001, since positions taken from a spline
// carry rounding errors.
bool near(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f && std::fabs(a.z - b.z) < 1e-3f;
}

TEST_F(StartGrid, CarsStandStaggeredBehindTheSplinesEndOneSpacingApart) {
  SpeedwayScenePart* ring = track(L"SPLINE=\"Gerade\" DIST_CHANGE=\"2\" LEFT_RIGHT_ABWEICHUNG=\"2\">");
  ASSERT_NE(ring, nullptr);
  const D3DXVECTOR3 signPose = find(L"CAR_Schild")->getPosition();
  // A random draw decides which car gets which place, so it is seeded to make the run repeatable.
  win32::srand(3);
  ring->placeCars();

  // Length 20, spacing 2: the k-th car at 18 - 2k along the spline, to the
  // right for even k and to the left for odd k, 2 units up.
  const Trov::Spline& spline = *m_splines->getSpline(L"Gerade");
  ASSERT_FLOAT_EQ(spline.getLength(), 20.0f);
  std::vector<D3DXVECTOR3> expected;
  for (int k = 0; k < 4; ++k) {
    // The spline is evaluated by parameter, not by length, so the distance is converted first. For
    // k = 3 that is 18 - 6 = 12 units along.
    const Trov::SplinePoint p = spline.getPointAtParam(spline.getParamAtDistance(18.0f - 2.0f * k));
    const float side = k % 2 == 0 ? 2.0f : -2.0f;
    ASSERT_NEAR(p.position.z, 18.0f - 2.0f * k, 1e-3f);
    // If the binormal pointed upwards, the shift to the side would become a change in height and
    // the expected places would be wrong.
    ASSERT_GT(std::fabs(p.binorm.x) + std::fabs(p.binorm.z), 0.5f) << "the binormal points sideways";
    expected.emplace_back(p.position.x + p.binorm.x * side, p.position.y + p.binorm.y * side + 2.0f,
                          p.position.z + p.binorm.z * side);
  }
  const auto placed = poses();
  // Each expected place must hold exactly one car. With four separate places and four cars, this
  // proves the whole grid without saying which car was drawn for which place.
  for (const D3DXVECTOR3& want : expected) {
    const auto hit =
        std::count_if(placed.begin(), placed.end(), [&](const auto& car) { return near(car.second, want); });
    EXPECT_EQ(hit, 1) << want.x << " " << want.y << " " << want.z;
  }
  for (const auto& car : placed) {
    // Turned along +z: a heading of 90 degrees, stored as yaw -90.
    EXPECT_NEAR(find(car.first.c_str())->getRotationYawPitchRoll().x, 270.0f, 1e-2f) << rulestest::narrow(car.first);
  }
  EXPECT_TRUE(near(find(L"CAR_Schild")->getPosition(), signPose)) << "only cars are placed";

  // The same seed draws the same grid.
  win32::srand(3);
  // The cars now start from the grid and not from their first positions, so equal results also
  // show that the old position plays no part.
  ring->placeCars();
  const auto again = poses();
  for (std::size_t i = 0; i < placed.size(); ++i) EXPECT_TRUE(near(placed[i].second, again[i].second));
}

TEST_F(StartGrid, OverATerrainTheGridFollowsTheSplineMovedOntoIt) {
  // The points (0, 0, z) of "Kurz" go to the terrain at u = 0 / 2, v = z / 4:
  // (0, 5, 2.5 z), a spline of length 20 at height 5.
  SpeedwayScenePart* ring = track(
      L"SPLINE=\"Kurz\" DIST_CHANGE=\"2\" LEFT_RIGHT_ABWEICHUNG=\"0\">"
      L"<CHANGE_SPLINE HEIGHTMAP=\"Gelaende\" PARAM_S_X=\"2\" PARAM_S_Y=\"4\"/>");
  ASSERT_NE(ring, nullptr);
  ring->placeCars();
  std::vector<float> along;
  for (const auto& car : poses()) {
    // Terrain height 5 plus the 2 units by which cars are raised over the spline.
    EXPECT_NEAR(car.second.y, 7.0f, 1e-3f);
    along.push_back(car.second.z);
  }
  // Sorting removes the effect of the draw, so no seed is needed. The places 18, 16, 14 and 12
  // become 12, 14, 16 and 18.
  std::sort(along.begin(), along.end());
  for (std::size_t i = 0; i < along.size(); ++i) EXPECT_NEAR(along[i], 12.0f + 2.0f * i, 1e-3f);
  EXPECT_FLOAT_EQ(m_splines->getSpline(L"Kurz")->getLength(), 8.0f) << "the level's spline stays as it was";
}

TEST_F(StartGrid, WithoutTheSplineCarsTakeTheStartPlacesInTheOrderOfTheirNames) {
  const D3DXVECTOR3 before = find(L"CAR_10")->getPosition();
  SpeedwayScenePart* ring = track(
      L"SPLINE=\"Fehlt\"><START_POSITION POSITION=\"1 0 0\" ROTATION=\"90 0 0\"/>"
      L"<START_POSITION POSITION=\"2 0 0\"/><START_POSITION POSITION=\"3 0 0\"/>");
  ASSERT_NE(ring, nullptr);
  ring->placeCars();
  // No spline is called "Fehlt", so the start places are used as they are, without the lift of 2
  // units.
  EXPECT_TRUE(near(find(L"CAR_0")->getPosition(), {1.0f, 0.0f, 0.0f}));
  EXPECT_NEAR(find(L"CAR_0")->getRotationYawPitchRoll().x, 90.0f, 1e-2f);
  EXPECT_TRUE(near(find(L"CAR_1")->getPosition(), {2.0f, 0.0f, 0.0f}));
  // The order goes by the number in the name. Compared as text, "CAR_10" would come before "CAR_2"
  // and take this third place.
  EXPECT_TRUE(near(find(L"CAR_2")->getPosition(), {3.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(near(find(L"CAR_10")->getPosition(), before)) << "more cars than places: the rest stay";
}

}  // namespace
