// The mini map with the part alone: a MiniMap on a fake game (no program
// entry), the demo's race display on the null device, the demo track's
// street and cars with their race data. Drawn by the GUI in a race, the map
// draws both street edges and the start line as lines and a square per car
// (the player's larger); the map key switches it off (the frame slides
// out, nothing is drawn) and on again (the frame slides in when the race
// display is in view); the pause's end keeps the frame of a map that is off
// out; a menu level or a race without the player's car draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/objectkinds/SplineManager.h"
#include "engine/objectkinds/Street.h"
#include "engine/objects/CarObjekt.h"
#include "engine/objects/ObjektManager.h"
#include "engine/objects/RennwagenData.h"
#include "engine/render/RenderManager.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/MapLogic.h"
#include "game/app/race/MiniMap.h"
#include "platform/d3d9/d3d9ext.h"
#include "tests/engine/gui/GUITestSupport.h"
#include "tests/support/XmlText.h"

namespace {

namespace fs = std::filesystem;
using namespace GameIds;

struct DrawnBox {
  RECT rect;
  D3DCOLOR colour;
};

// The game as the map sees it: the level's kind, the race's cars, and the
// boxes it was asked to draw.
class FakeMapGame : public MiniMapHost {
 public:
  bool isMenuLevel() const override { return menuLevel; }
  Trov::CarObjekt* playerCar() const override { return player; }
  const std::vector<Trov::CarObjekt*>& aiCars() const override { return computers; }
  const std::vector<Trov::CarObjekt*>& humanCars() const override { return humans; }
  void drawBox(const RECT& rect, D3DCOLOR colour) override { boxes.push_back({rect, colour}); }

  bool menuLevel = false;
  Trov::CarObjekt* player = nullptr;
  std::vector<Trov::CarObjekt*> computers;
  std::vector<Trov::CarObjekt*> humans;
  std::vector<DrawnBox> boxes;
};

// A line the null device drew: its colour and the points it runs through
// (one line segment is two triangles across it).
struct DrawnLine {
  D3DCOLOR colour;
  std::vector<D3DXVECTOR2> points;
};

class MapPart : public guitest::GUITest {
 protected:
  void SetUp() override {
    guitest::GUITest::SetUp();
    fs::current_path(fs::path(TOLVO_SOURCE_DIR) / "data");
    ASSERT_NO_FATAL_FAILURE(loadDemoScreens({L"data\\GUI\\Common\\Rennanzeige.gui"}));
    Trov::GUIMenuManager* menus = Trov::GUIMenuManager::getInstance();
    menus->clear();
    ASSERT_TRUE(menus->loadFile(L"data\\GUI\\Common\\Rennmenus.mnu"));
    menus->resolveLinks();
    settle();

    // The demo track's street.
    Trov::XMLNode splineFile, streetFile;
    ASSERT_TRUE(splineFile.load(L"data\\scene\\teststrecke_splines.cfg"));
    ASSERT_TRUE(streetFile.load(L"data\\scene\\teststrecke_strassen.cfg"));
    splines.load(splineFile);
    streets.setSplineManager(&splines);
    streets.load(streetFile);
    ASSERT_NE(streets.getActiveStreet(), nullptr);

    // Two computer cars and the player's, at their places along the street.
    game = new FakeMapGame;
    game->computers = {makeCar(20.0f), makeCar(90.0f)};
    game->player = makeCar(55.0f);
    game->humans = {game->player};

    links.d3d = d3d.get();
    links.gui = &gui();
    links.renderManager = &render;
    links.objects = &objects;
    links.streets = &streets;
    map = std::make_unique<MiniMap>(std::unique_ptr<MiniMapHost>(game), links);
    // As the game does for every level it loads.
    map->setup();
  }
  void TearDown() override {
    map.reset();
    for (Trov::CarObjekt* car : m_cars) car->release();
    streets.releaseAll();
    Trov::GUIMenuManager::getInstance()->clear();
    fs::current_path(m_before);
    guitest::GUITest::TearDown();
  }

  Trov::CarObjekt* makeCar(float progress) {
    auto* object = new Trov::CarObjekt(testsupport::parse(L"<OBJEKT NAME=\"CAR_" + std::to_wstring(m_cars.size()) +
                                                          L"\"><BASE_DATA INSERT_IN_SCENEGRAPH=\"0\"/></OBJEKT>"),
                                       nullptr);
    m_data.push_back(std::make_unique<Trov::RennwagenData>(object, nullptr, nullptr, nullptr));
    m_data.back()->progress = progress;
    object->setRennwagenData(m_data.back().get());
    m_cars.push_back(object);
    return object;
  }

  // The GUI's and the menus' animations run to their ends.
  static void settle() {
    for (int i = 0; i < 8; ++i) {
      gui().update(0.5);
      Trov::GUIMenuManager::getInstance()->update(0.5);
    }
  }
  // One frame of the GUI; the lines it drew.
  std::vector<DrawnLine> drawFrame() {
    game->boxes.clear();
    d3d9::clearNullDrawLog(device);
    device->BeginScene();
    gui().draw();
    device->EndScene();
    std::vector<DrawnLine> lines;
    constexpr std::size_t kStride = 20;  // x, y, z, rhw, colour
    for (const d3d9::DrawRecord& r : *d3d9::nullDrawLog(device)) {
      if (r.kind != d3d9::DrawKind::PrimitiveUP || r.fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE)) continue;
      if (r.upVertexData.size() % (6 * kStride) != 0 || r.upVertexData.empty()) continue;
      DrawnLine line;
      auto vertex = [&](std::size_t k, float& x, float& y, D3DCOLOR& colour) {
        std::memcpy(&x, r.upVertexData.data() + k * kStride, sizeof x);
        std::memcpy(&y, r.upVertexData.data() + k * kStride + 4, sizeof y);
        std::memcpy(&colour, r.upVertexData.data() + k * kStride + 16, sizeof colour);
      };
      const std::size_t segments = r.upVertexData.size() / (6 * kStride);
      for (std::size_t s = 0; s < segments; ++s) {
        // The first and third vertex lie either side of the segment's start,
        // the second and fifth either side of its end.
        float x0, y0, x2, y2, x1, y1, x4, y4;
        vertex(s * 6, x0, y0, line.colour);
        vertex(s * 6 + 2, x2, y2, line.colour);
        vertex(s * 6 + 1, x1, y1, line.colour);
        vertex(s * 6 + 4, x4, y4, line.colour);
        if (s == 0) line.points.emplace_back((x0 + x2) * 0.5f + 0.5f, (y0 + y2) * 0.5f + 0.5f);
        line.points.emplace_back((x1 + x4) * 0.5f + 0.5f, (y1 + y4) * 0.5f + 0.5f);
      }
      lines.push_back(std::move(line));
    }
    return lines;
  }
  // The picture the map shows of the street and the cars (computer cars
  // first) in the map window.
  maplogic::MapPicture expectedPicture() {
    std::vector<maplogic::MapCar> cars;
    for (const std::vector<Trov::CarObjekt*>* list : {&game->computers, &game->humans})
      for (Trov::CarObjekt* car : *list) cars.push_back({car->getRennwagenData()->progress, car == game->player});
    maplogic::MapPicture picture;
    EXPECT_TRUE(maplogic::buildMap(streets.getActiveStreet()->getSpline(), cars, view()->getRect(), picture));
    return picture;
  }
  static Trov::GUIWindow* view() { return gui().findWindow(kHudMapView); }
  static Trov::GUIWindow* frame() { return gui().findWindow(kHudMap); }
  // The frame is in (where its "AN" goal puts it, shown) or out (slid to the
  // left of the screen, hidden).
  static bool frameIn() { return frame()->getOptions().visible && frame()->getRect().left > 0.0f; }
  static bool frameOut() { return !frame()->getOptions().visible && frame()->getRect().right < 0.0f; }

  static void expectSamePoints(const std::vector<D3DXVECTOR2>& drawn, const std::vector<D3DXVECTOR2>& expected,
                               const char* what) {
    ASSERT_EQ(drawn.size(), expected.size()) << what;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_NEAR(drawn[i].x, expected[i].x, 0.01f) << what << " point " << i;
      EXPECT_NEAR(drawn[i].y, expected[i].y, 0.01f) << what << " point " << i;
    }
  }

  FakeMapGame* game = nullptr;  // the map's
  // The engine objects the part works on (it keeps a reference).
  EngineLinks links;
  std::unique_ptr<MiniMap> map;
  Trov::SplineManager splines;
  Trov::StreetManager streets;
  Trov::RenderManager render;
  Trov::ObjektManager objects;

 private:
  fs::path m_before = fs::current_path();
  std::vector<Trov::CarObjekt*> m_cars;
  std::vector<std::unique_ptr<Trov::RennwagenData>> m_data;
};

TEST_F(MapPart, InARaceTheGuiDrawsTheStreetEdgesTheStartLineAndASquarePerCar) {
  ASSERT_NE(view(), nullptr);
  ASSERT_TRUE(map->isOn()) << "the game starts with the map on";
  ASSERT_TRUE(frameIn());
  const maplogic::MapPicture picture = expectedPicture();
  ASSERT_GE(picture.leftEdge.size(), 8u);

  const std::vector<DrawnLine> lines = drawFrame();
  ASSERT_EQ(lines.size(), 3u) << "both edges, then the start line";
  EXPECT_EQ(lines[0].colour, maplogic::kEdgeColour);
  EXPECT_EQ(lines[1].colour, maplogic::kEdgeColour);
  expectSamePoints(lines[0].points, picture.leftEdge, "left edge");
  expectSamePoints(lines[1].points, picture.rightEdge, "right edge");
  ASSERT_TRUE(picture.hasStartLine);
  EXPECT_EQ(lines[2].colour, maplogic::kStartLineColour);
  expectSamePoints(lines[2].points, {picture.startLine[0], picture.startLine[1]}, "start line");
  // Every edge point lies in the map window.
  const Trov::GUIRect window = view()->getRect();
  for (const D3DXVECTOR2& point : lines[0].points) {
    EXPECT_GE(point.x, window.left - 0.5f);
    EXPECT_LE(point.x, window.right + 0.5f);
    EXPECT_GE(point.y, window.top - 0.5f);
    EXPECT_LE(point.y, window.bottom + 0.5f);
  }

  // The cars' squares in their order, the computer cars first; the
  // player's in its colour and larger.
  ASSERT_EQ(game->boxes.size(), 3u);
  ASSERT_EQ(picture.squares.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(game->boxes[i].colour, picture.squares[i].colour) << i;
    EXPECT_EQ(game->boxes[i].rect.left, picture.squares[i].rect.left) << i;
    EXPECT_EQ(game->boxes[i].rect.top, picture.squares[i].rect.top) << i;
    EXPECT_EQ(game->boxes[i].rect.right, picture.squares[i].rect.right) << i;
    EXPECT_EQ(game->boxes[i].rect.bottom, picture.squares[i].rect.bottom) << i;
  }
  EXPECT_EQ(game->boxes[0].colour, maplogic::kCarColour);
  EXPECT_EQ(game->boxes[2].colour, maplogic::kPlayerColour);
  EXPECT_EQ(game->boxes[2].rect.right - game->boxes[2].rect.left, 2 * maplogic::kPlayerHalfSize);
  EXPECT_EQ(game->boxes[0].rect.right - game->boxes[0].rect.left, 2 * maplogic::kCarHalfSize);

  // A car drives on: its square follows in the next frame.
  game->computers[0]->getRennwagenData()->progress = 140.0f;
  const maplogic::MapPicture later = expectedPicture();
  drawFrame();
  ASSERT_EQ(game->boxes.size(), 3u);
  EXPECT_EQ(game->boxes[0].rect.left, later.squares[0].rect.left);
  EXPECT_EQ(game->boxes[0].rect.top, later.squares[0].rect.top);
  EXPECT_FALSE(later.squares[0].rect.left == picture.squares[0].rect.left &&
               later.squares[0].rect.top == picture.squares[0].rect.top)
      << "the car moved on the map";
}

TEST_F(MapPart, TheMapKeySlidesTheFrameOutAndInAgainAndAMapThatIsOffDrawsNothing) {
  // Off: the next frame slides the frame out and draws nothing.
  map->toggle(true);
  EXPECT_FALSE(map->isOn());
  EXPECT_TRUE(drawFrame().empty());
  EXPECT_TRUE(game->boxes.empty());
  settle();
  EXPECT_TRUE(frameOut()) << "the frame slid out";

  // On while the race display is not in view: the frame stays out.
  map->toggle(false);
  EXPECT_TRUE(map->isOn());
  settle();
  EXPECT_TRUE(frameOut());

  // Off and on again in a running race: the frame slides in, the map draws.
  map->toggle(true);
  drawFrame();
  settle();
  map->toggle(true);
  EXPECT_TRUE(map->isOn());
  settle();
  EXPECT_TRUE(frameIn()) << "the frame slid in";
  EXPECT_EQ(drawFrame().size(), 3u);
  EXPECT_EQ(game->boxes.size(), 3u);

  // The race goes on after the pause: a map that is on keeps its frame, one
  // that is off keeps it out.
  map->onRaceResumed();
  settle();
  EXPECT_TRUE(frameIn());
  map->toggle(true);
  frame()->startAnimation(kGoalShown, 2.0);  // the pause menu's windows came and went
  settle();
  ASSERT_TRUE(frameIn());
  map->onRaceResumed();
  settle();
  EXPECT_TRUE(frameOut());
}

TEST_F(MapPart, AMenuLevelOrARaceWithoutThePlayersCarDrawsNoMap) {
  game->menuLevel = true;
  EXPECT_TRUE(drawFrame().empty());
  EXPECT_TRUE(game->boxes.empty());
  game->menuLevel = false;
  Trov::CarObjekt* player = game->player;
  game->player = nullptr;
  EXPECT_TRUE(drawFrame().empty());
  EXPECT_TRUE(game->boxes.empty());
  game->player = player;
  // A car without race data is left out.
  game->computers[1]->setRennwagenData(nullptr);
  drawFrame();
  EXPECT_EQ(game->boxes.size(), 2u);
  // Set up again for the next level: the window draws the map once.
  map->setup();
  EXPECT_EQ(drawFrame().size(), 3u);
}

}  // namespace
