// MapLogic: the picture of the mini map, without the game.
//
// The mini map shows the street seen from above in a window of the race
// display: both edges of the street, a short start line and one square per
// car. buildMap makes the picture from the street's spline and the cars'
// places along it: a flat copy of the spline (every point at height 0) is
// sampled four times per control point; each sample gives a point of the
// left and of the right edge (the edge distance is the point's USERDATA y
// along its binormal); a world point (x, z) is the map point (x, -z), so
// world +z points up on the screen. The map keeps the street's proportions
// and is centred in the window.
//
// Plain values and functions; any thread.
#pragma once

#include <vector>

#include "engine/gui/GUIRect.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/win32.h"

namespace Trov {
class Spline;
}  // namespace Trov

namespace maplogic {

// Colours of the picture.
inline constexpr D3DCOLOR kEdgeColour = 0xFF404040;
inline constexpr D3DCOLOR kStartLineColour = 0xFF80FF80;
inline constexpr D3DCOLOR kPlayerColour = 0xFFFF8080;
inline constexpr D3DCOLOR kCarColour = 0xFF8080FF;
// Line width of the edges and the start line (pixels).
inline constexpr float kLineWidth = 2.0f;
// Half the side of a car's square (pixels).
inline constexpr int kPlayerHalfSize = 15;
inline constexpr int kCarHalfSize = 5;
// The start line: its length on the map (pixels) and the reach either side
// of the street that gives its direction (world units).
inline constexpr float kStartLineLength = 14.0f;
inline constexpr float kStartLineReach = 100.0f;
// Samples of the street per control point.
inline constexpr int kSamplesPerPoint = 4;

// A car on the map: its distance along the street (its race data's street
// position) and whether it is the player's.
struct MapCar {
  float distance = 0.0f;
  bool player = false;
};

struct MapSquare {
  RECT rect{};  // whole pixels
  D3DCOLOR colour = 0;
};

struct MapPicture {
  std::vector<D3DXVECTOR2> leftEdge;   // screen points
  std::vector<D3DXVECTOR2> rightEdge;  // screen points, as many
  bool hasStartLine = false;
  D3DXVECTOR2 startLine[2]{};
  std::vector<MapSquare> squares;  // in the order of the cars
};

// The picture of the street and the cars in the window's rectangle (pixels).
// False with an empty picture when there is nothing to draw: a street
// without points, a street whose edges span no width or no height (one
// point, all points in one place, a straight street of no width), a point
// that is no finite number, or a window of no area. The start line is left
// out when its ends fall together.
bool buildMap(const Trov::Spline& street, const std::vector<MapCar>& cars, const Trov::GUIRect& window,
              MapPicture& picture);

}  // namespace maplogic
