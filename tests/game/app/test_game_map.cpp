// The mini map's picture without the game: the street laid flat and
// sampled, fitted into the window with its proportions, the start line, the
// cars' squares, streets and windows that leave nothing to draw; the balls
// of the menu world (their speed and the reuse of the oldest); and the
// pieces of the overlay box drawer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/spline/Spline.h"
#include "game/app/menus/MenuWorldLogic.h"
#include "game/app/race/MapLogic.h"
#include "game/rules/MyGlobals.h"
#include "tests/support/XmlText.h"

namespace {

using maplogic::MapCar;
using maplogic::MapPicture;

// A closed spline through the points (x, y, z triples) whose edges lie
// width away on either side.
Trov::Spline makeStreet(const std::vector<float>& points, float width, bool loop = true) {
  std::wstring text =
      L"<SPLINE NAME=\"Strasse\" LOOP=\"" + std::wstring(loop ? L"1" : L"0") + L"\"><DEFAULT><USERDATA X=\"" +
      std::to_wstring(width) + L"\" Y=\"" + std::to_wstring(width) +
      L"\"/><INTERPOL_TYPE TYPE=\"CATMULL\">\"|POS|\" \"|USERDATA|\"</INTERPOL_TYPE>"
      L"<INTERPOL_TYPE TYPE=\"CATMULL+\" PARAM=\"0.01\">\"|DIR|\" \"|NORM|\" \"|BINORM|\"</INTERPOL_TYPE>"
      L"</DEFAULT>";
  for (std::size_t i = 0; i + 2 < points.size(); i += 3)
    text += L"<CONTROLPOINT><POSITION X=\"" + std::to_wstring(points[i]) + L"\" Y=\"" + std::to_wstring(points[i + 1]) +
            L"\" Z=\"" + std::to_wstring(points[i + 2]) + L"\"/></CONTROLPOINT>";
  text += L"</SPLINE>";
  return Trov::Spline(testsupport::parse(text));
}

// The demo's oval: 170 wide (x), 60 deep (z), ten points, the start on the
// lower straight at (20, 0, -30) heading towards +x.
std::vector<float> ovalPoints(float height = 0.0f, bool turned = false) {
  const float xz[10][2] = {{20, -30}, {60, -30}, {85, 0},  {60, 30},   {20, 30},
                           {-20, 30}, {-60, 30}, {-85, 0}, {-60, -30}, {-20, -30}};
  std::vector<float> points;
  for (int i = 0; i < 10; ++i) {
    const float x = turned ? xz[i][1] : xz[i][0], z = turned ? xz[i][0] : xz[i][1];
    points.insert(points.end(), {x, (i % 2 == 0) ? height : -height, z});
  }
  return points;
}

Trov::GUIRect window(float left, float top, float width, float height) {
  return Trov::GUIRect{left, left + width, top, top + height};
}

struct Extent {
  float minX, maxX, minY, maxY;
};

Extent extentOf(const MapPicture& picture) {
  Extent e{1e9f, -1e9f, 1e9f, -1e9f};
  for (const auto* edge : {&picture.leftEdge, &picture.rightEdge})
    for (const D3DXVECTOR2& p : *edge) {
      e.minX = std::min(e.minX, p.x), e.maxX = std::max(e.maxX, p.x);
      e.minY = std::min(e.minY, p.y), e.maxY = std::max(e.maxY, p.y);
    }
  return e;
}

TEST(MiniMap, SamplesFourTimesPerPointAndFitsTheWindowWithTheStreetsProportions) {
  struct Case {
    const char* what;
    bool turned;      // the oval stands upright (deeper than wide)
    bool fillsWidth;  // else it fills the height
  };
  const Case cases[] = {{"a wide track fills the width, centred vertically", false, true},
                        {"a tall track fills the height, centred horizontally", true, false}};
  const Trov::GUIRect frame = window(16, 400, 176, 176);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapPicture picture;
    ASSERT_TRUE(maplogic::buildMap(makeStreet(ovalPoints(0.0f, c.turned), 4.0f), {}, frame, picture));
    ASSERT_EQ(picture.leftEdge.size(), 41u);
    ASSERT_EQ(picture.rightEdge.size(), 41u);
    const Extent e = extentOf(picture);
    const float width = e.maxX - e.minX, height = e.maxY - e.minY;
    if (c.fillsWidth) {
      EXPECT_NEAR(e.minX, frame.left, 0.01f);
      EXPECT_NEAR(e.maxX, frame.right, 0.01f);
      EXPECT_NEAR(e.minY - frame.top, frame.bottom - e.maxY, 0.01f);
      EXPECT_LT(height, frame.height() * 0.6f);
    } else {
      EXPECT_NEAR(e.minY, frame.top, 0.01f);
      EXPECT_NEAR(e.maxY, frame.bottom, 0.01f);
      EXPECT_NEAR(e.minX - frame.left, frame.right - e.maxX, 0.01f);
      EXPECT_LT(width, frame.width() * 0.6f);
    }
    // The edges run either side of the street, 8 units apart on a track
    // about 178 units across.
    const float scale = std::max(width, height) / 178.0f;
    for (std::size_t j = 0; j < picture.leftEdge.size(); ++j) {
      const D3DXVECTOR2 gap = picture.leftEdge[j] - picture.rightEdge[j];
      EXPECT_NEAR(std::hypot(gap.x, gap.y), 8.0f * scale, 0.5f) << "sample " << j;
    }
  }
}

TEST(MiniMap, WorldNorthIsUpOnTheScreen) {
  // The start (z = -30, the south straight) lies below the north straight.
  MapPicture picture;
  ASSERT_TRUE(maplogic::buildMap(makeStreet(ovalPoints(), 4.0f), {}, window(0, 0, 200, 200), picture));
  const float startY = (picture.leftEdge[0].y + picture.rightEdge[0].y) * 0.5f;
  const float northY = (picture.leftEdge[16].y + picture.rightEdge[16].y) * 0.5f;  // control point 4: (20, 30)
  EXPECT_GT(startY, northY + 50.0f);
}

TEST(MiniMap, HillsDoNotChangeThePicture) {
  MapPicture flat, hilly;
  const std::vector<MapCar> cars = {{35.0f, false}, {120.0f, true}};
  const Trov::GUIRect frame = window(16, 400, 176, 176);
  const Trov::Spline hillyStreet = makeStreet(ovalPoints(12.0f), 4.0f);
  ASSERT_TRUE(maplogic::buildMap(makeStreet(ovalPoints(), 4.0f), cars, frame, flat));
  ASSERT_TRUE(maplogic::buildMap(hillyStreet, cars, frame, hilly));
  ASSERT_EQ(flat.leftEdge.size(), hilly.leftEdge.size());
  for (std::size_t j = 0; j < flat.leftEdge.size(); ++j) {
    EXPECT_NEAR(flat.leftEdge[j].x, hilly.leftEdge[j].x, 0.01f) << j;
    EXPECT_NEAR(flat.leftEdge[j].y, hilly.leftEdge[j].y, 0.01f) << j;
    EXPECT_NEAR(flat.rightEdge[j].x, hilly.rightEdge[j].x, 0.01f) << j;
    EXPECT_NEAR(flat.rightEdge[j].y, hilly.rightEdge[j].y, 0.01f) << j;
  }
  // The street itself keeps its hills: the cars' distances are measured on it.
  EXPECT_NE(hillyStreet.getControlPoints()[0].position.y, 0.0f);
  ASSERT_EQ(hilly.squares.size(), 2u);
}

TEST(MiniMap, TheStartLineIsFourteenPixelsAcrossTheStreetsStart) {
  MapPicture picture;
  ASSERT_TRUE(maplogic::buildMap(makeStreet(ovalPoints(), 4.0f), {}, window(16, 400, 176, 176), picture));
  ASSERT_TRUE(picture.hasStartLine);
  const D3DXVECTOR2 a = picture.startLine[0], b = picture.startLine[1];
  EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 14.0f, 0.01f);
  // Centred on the street's start, across a street that runs along x there.
  const D3DXVECTOR2 start = (picture.leftEdge[0] + picture.rightEdge[0]) * 0.5f;
  EXPECT_NEAR((a.x + b.x) * 0.5f, start.x, 0.01f);
  EXPECT_NEAR((a.y + b.y) * 0.5f, start.y, 0.01f);
  EXPECT_NEAR(a.x, b.x, 0.3f);
}

TEST(MiniMap, EveryCarIsASquareAtItsPlaceThePlayersLarger) {
  const Trov::Spline street = makeStreet(ovalPoints(), 4.0f);
  // Computer cars first, then the human cars; the player is the second
  // human car and a computer car after it in the list covers it.
  const std::vector<MapCar> cars = {{0.0f, false}, {100.0f, false}, {40.0f, false}, {0.0f, true}};
  MapPicture picture;
  ASSERT_TRUE(maplogic::buildMap(street, cars, window(16, 400, 176, 176), picture));
  ASSERT_EQ(picture.squares.size(), cars.size());
  const D3DXVECTOR2 start = (picture.leftEdge[0] + picture.rightEdge[0]) * 0.5f;
  for (std::size_t i = 0; i < cars.size(); ++i) {
    SCOPED_TRACE(i);
    const RECT& r = picture.squares[i].rect;
    const LONG side = cars[i].player ? 30 : 10;
    EXPECT_EQ(r.right - r.left, side);
    EXPECT_EQ(r.bottom - r.top, side);
    EXPECT_EQ(picture.squares[i].colour, cars[i].player ? maplogic::kPlayerColour : maplogic::kCarColour);
    if (cars[i].distance == 0.0f) {
      EXPECT_NEAR((r.left + r.right) * 0.5f, start.x, 1.0f);
      EXPECT_NEAR((r.top + r.bottom) * 0.5f, start.y, 1.0f);
    }
  }
  // 100 units along the street is past the first bend (the straight is 40
  // long, the bend about 80): the car is to the right of and above the start.
  const RECT& far = picture.squares[1].rect;
  EXPECT_GT((far.left + far.right) * 0.5f, start.x + 20.0f);
  EXPECT_LT((far.top + far.bottom) * 0.5f, start.y - 10.0f);
}

TEST(MiniMap, StreetsAndWindowsWithNothingToDrawGiveNoPicture) {
  struct Case {
    const char* what;
    std::vector<float> points;
    float width;
    Trov::GUIRect frame;
  };
  const Trov::GUIRect square = window(0, 0, 100, 100);
  const Case cases[] = {
      {"no points", {}, 4.0f, square},
      {"one point", {5, 1, 5}, 4.0f, square},
      {"every point in one place", {5, 0, 5, 5, 0, 5, 5, 0, 5}, 4.0f, square},
      {"a straight street of no width", {0, 0, 0, 50, 0, 0, 100, 0, 0}, 0.0f, square},
      {"a window of no width", ovalPoints(), 4.0f, window(10, 10, 0, 100)},
      {"a window of no height", ovalPoints(), 4.0f, window(10, 10, 100, 0)},
      {"a window turned inside out", ovalPoints(), 4.0f, Trov::GUIRect{100, 0, 0, 100}},
      {"a window edge that is no number", ovalPoints(), 4.0f, Trov::GUIRect{0, NAN, 0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapPicture picture;
    picture.squares.push_back({});  // an old picture does not survive
    EXPECT_FALSE(maplogic::buildMap(makeStreet(c.points, c.width, false), {{0.0f, true}}, c.frame, picture));
    EXPECT_TRUE(picture.leftEdge.empty());
    EXPECT_TRUE(picture.rightEdge.empty());
    EXPECT_TRUE(picture.squares.empty());
    EXPECT_FALSE(picture.hasStartLine);
  }
}

TEST(MenuBalls, TheSpeedGrowsWithTheTimeTheButtonWasHeld) {
  struct Case {
    unsigned long press, release;
    float speed;
  };
  const Case cases[] = {
      {1000, 1000, 15.0f},             // a click of no time: the shortest throw
      {1000, 1200, 15.0f},             // shorter than 0.3 s
      {1000, 1500, 25.0f},             // half a second
      {1000, 2000, 50.0f},             // one second
      {1000, 9000, 50.0f},             // longer: no harder
      {0xFFFFFF00ul, 0x100ul, 25.6f},  // the tick count wrapped while held (512 ms)
  };
  for (const Case& c : cases)
    EXPECT_NEAR(menuworld::throwSpeed(c.press, c.release), c.speed, 1e-4f) << c.press << " .. " << c.release;
}

TEST(MenuBalls, TheTwelfthThrowReusesTheOldestBall) {
  std::vector<int> made;  // the balls that exist, by number
  std::vector<int*> balls;
  made.reserve(20);
  auto make = [&made]() {
    made.push_back(static_cast<int>(made.size()) + 1);
    return &made.back();
  };
  std::vector<int> thrown;
  for (int i = 0; i < 14; ++i) thrown.push_back(*menuworld::nextBall(balls, make));
  EXPECT_EQ(made.size(), 11u);
  EXPECT_EQ(balls.size(), 11u);
  EXPECT_EQ(thrown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2, 3}));
  // Oldest first: the reused balls went to the end.
  EXPECT_EQ(*balls.front(), 4);
  EXPECT_EQ(*balls.back(), 3);
}

TEST(MenuBalls, WithoutATemplateNothingIsThrown) {
  std::vector<int*> balls;
  EXPECT_EQ(menuworld::nextBall(balls, []() -> int* { return nullptr; }), nullptr);
  EXPECT_TRUE(balls.empty());
}

TEST(OverlayBoxes, TheBorderFitsTheBoxAndThePiecesTileIt) {
  struct Case {
    const char* what;
    RECT rect;
    int border;
    LONG corner;
  };
  const Case cases[] = {
      {"a border that fits", {10, 20, 110, 220}, 30, 30},
      {"40 x 100 with border 30 takes 20", {0, 0, 40, 100}, 30, 20},
      {"the map's 10 x 10 car with border 50 takes 5", {3, 4, 13, 14}, 50, 5},
      {"reversed edges are swapped", {40, 100, 0, 0}, 30, 20},
      {"a negative border is none", {0, 0, 40, 40}, -7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<RECT, 9> t = MyGlobals::boxTargets(c.rect, c.border);
    const LONG left = std::min(c.rect.left, c.rect.right), right = std::max(c.rect.left, c.rect.right);
    const LONG top = std::min(c.rect.top, c.rect.bottom), bottom = std::max(c.rect.top, c.rect.bottom);
    EXPECT_EQ(t[0].right - t[0].left, c.corner);
    EXPECT_EQ(t[0].bottom - t[0].top, c.corner);
    EXPECT_EQ(t[8].right - t[8].left, c.corner);
    // The nine pieces cover the box edge to edge, row by row.
    for (int line = 0; line < 3; ++line) {
      EXPECT_EQ(t[line * 3].left, left);
      EXPECT_EQ(t[line * 3].right, t[line * 3 + 1].left);
      EXPECT_EQ(t[line * 3 + 1].right, t[line * 3 + 2].left);
      EXPECT_EQ(t[line * 3 + 2].right, right);
    }
    EXPECT_EQ(t[0].top, top);
    EXPECT_EQ(t[6].bottom, bottom);
    EXPECT_EQ(t[4].top, t[1].bottom);
    EXPECT_EQ(t[7].top, t[4].bottom);
  }
}

TEST(OverlayBoxes, APieceComesFromItsCellOfTheHundredPixelGrid) {
  struct Case {
    int piece, row, column;
    RECT source;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 30, 30}},     {2, 0, 0, {60, 0, 90, 30}},      {4, 0, 3, {330, 30, 360, 60}},
      {8, 0, 6, {660, 60, 690, 90}}, {3, 1, 7, {700, 130, 730, 160}},
  };
  for (const Case& c : cases) {
    const RECT r = MyGlobals::boxSource(c.piece, c.row, c.column);
    EXPECT_EQ(r.left, c.source.left) << c.piece << " " << c.row << " " << c.column;
    EXPECT_EQ(r.top, c.source.top);
    EXPECT_EQ(r.right, c.source.right);
    EXPECT_EQ(r.bottom, c.source.bottom);
  }
}

}  // namespace
