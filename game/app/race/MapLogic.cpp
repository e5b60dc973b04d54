/*
 * Fits a street into a window in two passes: the first samples both edges in map units and gathers
 * their bounds, the second sends the samples through toScreen, which needs those bounds complete.
 * The start line and the car squares use the same transform, so they line up with the edges. Every
 * check that returns false comes before anything is added to the picture, so a failed call leaves
 * it empty.
 */
#include "game/app/race/MapLogic.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "engine/spline/Spline.h"

namespace maplogic {

namespace {

bool finitePoint(const D3DXVECTOR2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A window coordinate as a whole pixel (the pixel the point lies in).
LONG mapPixel(float value) { return static_cast<LONG>(Trov::guiToInt(std::floor(value))); }

}  // namespace

bool buildMap(const Trov::Spline& street, const std::vector<MapCar>& cars, const Trov::GUIRect& window,
              MapPicture& picture) {
  picture = MapPicture();
  const int count = static_cast<int>(street.getControlPoints().size());
  const float windowWidth = window.width(), windowHeight = window.height();
  // Written as negated comparisons so that a NaN size is refused as well.
  if (count == 0 || !(windowWidth > 0.0f) || !(windowHeight > 0.0f)) return false;

  // The street laid flat.
  Trov::Spline flat(street);
  for (Trov::SplinePoint& point : flat.getControlPoints()) point.position.y = 0.0f;
  flat.rebuild();

  // Both edges and their bounds.
  const int samples = kSamplesPerPoint * count + 1;
  // With 10 control points there are 41 samples, at parameters 0, 0.25 and so on up to 10
  // inclusive.
  std::vector<D3DXVECTOR2> left(static_cast<std::size_t>(samples)), right(static_cast<std::size_t>(samples));
  float minX = std::numeric_limits<float>::max(), minY = minX;
  float maxX = -std::numeric_limits<float>::max(), maxY = maxX;
  D3DXVECTOR2 startA(0.0f, 0.0f), startB(0.0f, 0.0f);
  for (int j = 0; j < samples; ++j) {
    const Trov::SplinePoint s = flat.getPointAtParam(static_cast<float>(j) / static_cast<float>(kSamplesPerPoint));
    const D3DXVECTOR3& p = s.position;
    const D3DXVECTOR3& b = s.binorm;
    const float w = s.userData.y;
    // For p = (10, 0, 20), b = (1, 0, 0) and w = 5 the edges are (15, -20) and (5, -20).
    left[j] = D3DXVECTOR2(p.x + w * b.x, -p.z - w * b.z);
    right[j] = D3DXVECTOR2(p.x - w * b.x, -p.z + w * b.z);
    if (!finitePoint(left[j]) || !finitePoint(right[j])) return false;
    for (const D3DXVECTOR2& e : {left[j], right[j]}) {
      minX = std::min(minX, e.x);
      maxX = std::max(maxX, e.x);
      minY = std::min(minY, e.y);
      maxY = std::max(maxY, e.y);
    }
    // The fixed reach gives the line a direction even where the street has no width; these ends
    // stay out of the bounds, so they don't shrink the map.
    if (j == 0) {
      startA = D3DXVECTOR2(p.x + kStartLineReach * b.x, -p.z - kStartLineReach * b.z);
      startB = D3DXVECTOR2(p.x - kStartLineReach * b.x, -p.z + kStartLineReach * b.z);
    }
  }
  const float boundsWidth = maxX - minX, boundsHeight = maxY - minY;
  if (!(boundsWidth > 0.0f) || !(boundsHeight > 0.0f) || !std::isfinite(boundsWidth) || !std::isfinite(boundsHeight))
    return false;

  // One scale for both axes, centred in the window.
  const float aspect = boundsWidth / boundsHeight;
  // Bounds of 200 by 100 in a 100 by 100 window have aspect 2 against 1, so the map becomes 100 by
  // 50 and starts 25 pixels down.
  float mapWidth = windowWidth, mapHeight = windowHeight;
  float originX = window.left, originY = window.top;
  if (aspect > windowWidth / windowHeight) {
    mapHeight = windowWidth / aspect;
    originY += (windowHeight - mapHeight) * 0.5f;
  } else {
    mapWidth = windowHeight * aspect;
    originX += (windowWidth - mapWidth) * 0.5f;
  }
  auto toScreen = [&](const D3DXVECTOR2& q) {
    return D3DXVECTOR2(originX + (q.x - minX) / boundsWidth * mapWidth,
                       originY + (q.y - minY) / boundsHeight * mapHeight);
  };
  picture.leftEdge.reserve(left.size());
  picture.rightEdge.reserve(right.size());
  for (const D3DXVECTOR2& q : left) picture.leftEdge.push_back(toScreen(q));
  for (const D3DXVECTOR2& q : right) picture.rightEdge.push_back(toScreen(q));

  // The start line: kStartLineLength pixels across the street at its start.
  const D3DXVECTOR2 a = toScreen(startA), b = toScreen(startB);
  const D3DXVECTOR2 along = b - a;
  const float length = std::hypot(along.x, along.y);
  if (length > 1e-6f && std::isfinite(length) && finitePoint(a) && finitePoint(b)) {
    const D3DXVECTOR2 middle = (a + b) * 0.5f;
    const D3DXVECTOR2 unit = along / length;
    picture.hasStartLine = true;
    picture.startLine[0] = middle - unit * (kStartLineLength * 0.5f);
    picture.startLine[1] = middle + unit * (kStartLineLength * 0.5f);
  }

  // The cars: their places along the street, on the flat copy.
  for (const MapCar& car : cars) {
    // The distance is measured on the street with its heights, and only the resulting parameter is
    // used on the flat copy, whose own lengths are shorter on slopes.
    const float param = street.getParamAtDistance(car.distance);
    const D3DXVECTOR3 p = flat.getPointAtParam(param).position;
    const D3DXVECTOR2 c = toScreen(D3DXVECTOR2(p.x, -p.z));
    // Only this car is dropped, so squares can be fewer than cars.
    if (!finitePoint(c)) continue;
    const float half = static_cast<float>(car.player ? kPlayerHalfSize : kCarHalfSize);
    MapSquare square;
    square.rect = RECT{mapPixel(c.x - half), mapPixel(c.y - half), mapPixel(c.x + half), mapPixel(c.y + half)};
    square.colour = car.player ? kPlayerColour : kCarColour;
    picture.squares.push_back(square);
  }
  return true;
}

}  // namespace maplogic
