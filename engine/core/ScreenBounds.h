// ScreenBounds: which pixels of a viewport a convex body can reach.
//
// A body given by points (object space, the convex hull of them) is taken
// through a Direct3D matrix (object space to clip space, row vectors) and
// clipped where the rasteriser clips it, at the near and far planes
// (0 <= z <= w); the rectangle bounds every pixel centre that sees a point
// of what is left. The rectangle is conservative (a pixel more round each
// side) and lies within the viewport; a body that also reaches the plane of
// the eye (w <= 0 after clipping, so its picture is unbounded) covers the
// whole viewport. Drawing something that shows only inside the body then
// needs only that rectangle as its scissor.
//
// The bodies: coneHull encloses the directions within a cone around an axis
// out to a radius (a pyramid with its apex at the origin), boxCorners a box.
// Plain functions of their arguments.
#pragma once

#include <array>
#include <cstddef>

#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

// The pixels of a viewport: x and y of its top left pixel, its size.
struct ScreenViewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Pixels left <= x < right, top <= y < bottom.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ScreenRect& o) const = default;
};

enum class ScreenCover {
  kNone,   // no pixel of the viewport
  kPart,   // the pixels of the rectangle
  kWhole,  // any pixel of the viewport (the rectangle is the viewport)
};

// The pixels of the viewport the convex hull of the points may cover, drawn
// with the matrix. No points, or a viewport without pixels: kNone. A matrix
// or point that is not a number: kWhole.
ScreenCover boundOnScreen(const D3DXVECTOR3* points, std::size_t count, const D3DXMATRIX& toClip,
                          const ScreenViewport& viewport, ScreenRect& rect);

// Five points whose hull holds every point p with |p| <= radius and
// dot(p, axis) >= cosHalfAngle * |p| * |axis|: the apex at the origin and
// the corners of a square across the axis at the radius. False (the points
// unset) for an axis of no length or not a number, or a cone of 80 degrees
// or more round its axis (the pyramid would reach too far to bound anything).
bool coneHull(const D3DXVECTOR3& axis, float cosHalfAngle, float radius, std::array<D3DXVECTOR3, 5>& points);

// The eight corners of the box from minimum to maximum.
std::array<D3DXVECTOR3, 8> boxCorners(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum);

}  // namespace Trov
