// GUIRect: an absolute screen rectangle of the GUI, four floats in the
// order left, right, top, bottom (pixels), and the small helpers that the
// windows use with it: intersection, the point test with edges included,
// and the conversion of its edges to whole pixels.
//
// The conversion to integers is safe for any float: values that are not a
// number count as 0 and values beyond +-1e9 are held there, so a broken GUI
// file can never make a conversion overflow. Plain values; any thread.
#pragma once

#include <cfloat>
#include <cmath>

#include "platform/win32/win32.h"

namespace Trov {

// A float edge truncated towards zero to whole pixels, held to +-1e9; 0 for
// a value that is not a number.
inline int guiToInt(double value) {
  if (!(value == value)) return 0;
  if (value > 1e9) return 1000000000;
  if (value < -1e9) return -1000000000;
  return static_cast<int>(value);
}

// A double as a float, held to the float range (a double beyond it would
// make the conversion undefined); not a number stays not a number.
inline float guiToFloat(double value) {
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

struct GUIRect {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;

  float width() const { return right - left; }
  float height() const { return bottom - top; }

  // The common part of two rectangles (may be empty: right < left).
  GUIRect intersect(const GUIRect& other) const {
    GUIRect r;
    r.left = std::fmax(left, other.left);
    r.right = std::fmin(right, other.right);
    r.top = std::fmax(top, other.top);
    r.bottom = std::fmin(bottom, other.bottom);
    return r;
  }

  // Whether the point lies inside, edges included.
  bool contains(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }

  // The edges truncated to integers (left, top, right, bottom).
  RECT toRECT() const { return RECT{guiToInt(left), guiToInt(top), guiToInt(right), guiToInt(bottom)}; }

  bool operator==(const GUIRect& o) const {
    return left == o.left && right == o.right && top == o.top && bottom == o.bottom;
  }
  bool operator!=(const GUIRect& o) const { return !(*this == o); }
};

}  // namespace Trov
