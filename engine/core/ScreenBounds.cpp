#include "engine/core/ScreenBounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Trov {

namespace {

struct ClipPoint {
  double x, y, z, w;
};

ClipPoint toClipSpace(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  const double x = p.x, y = p.y, z = p.z;
  return {x * m._11 + y * m._21 + z * m._31 + m._41, x * m._12 + y * m._22 + z * m._32 + m._42,
          x * m._13 + y * m._23 + z * m._33 + m._43, x * m._14 + y * m._24 + z * m._34 + m._44};
}

// Keeps the part of the hull of the points where the (linear) distance is
// not negative: the points on that side and where any segment between two
// points crosses the plane. The segments of all pairs include the hull's
// edges, and every crossing lies in the hull, so the hull of what is kept
// is the clipped hull.
template <class Distance>
void clipHull(std::vector<ClipPoint>& points, Distance distance) {
  std::vector<double> d(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) d[i] = distance(points[i]);
  std::vector<ClipPoint> kept;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (d[i] >= 0.0) kept.push_back(points[i]);
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      if (!((d[i] < 0.0 && d[j] > 0.0) || (d[i] > 0.0 && d[j] < 0.0))) continue;
      const double t = d[i] / (d[i] - d[j]);
      const ClipPoint& a = points[i];
      const ClipPoint& b = points[j];
      kept.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    }
  }
  points.swap(kept);
}

// A point of the screen (clip space x / w, y / w).
struct Picture {
  double x, y;
};

// The orientation of the screen points a, b, c: positive when they turn
// counter-clockwise.
double turn(const Picture& a, const Picture& b, const Picture& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The corners of the convex hull of the screen points, counter-clockwise
// (Andrew's monotone chain).
std::vector<Picture> convexHull(std::vector<Picture> points) {
  std::sort(points.begin(), points.end(), [](const Picture& a, const Picture& b) {
    if (a.x != b.x) return a.x < b.x;
    return a.y < b.y;
  });
  if (points.size() < 3) return points;
  std::vector<Picture> hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Cuts the convex polygon to where the (linear) distance is not negative.
template <class Distance>
void clipPolygon(std::vector<Picture>& polygon, Distance distance) {
  std::vector<Picture> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Picture& a = polygon[i];
    const Picture& b = polygon[(i + 1) % polygon.size()];
    const double da = distance(a), db = distance(b);
    if (da >= 0.0) kept.push_back(a);
    if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0)) {
      const double t = da / (da - db);
      kept.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  polygon.swap(kept);
}

}  // namespace

ScreenCover boundOnScreen(const D3DXVECTOR3* points, std::size_t count, const D3DXMATRIX& toClip,
                          const ScreenViewport& viewport, ScreenRect& rect) {
  const ScreenRect whole{viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height};
  rect = whole;
  if (points == nullptr || count == 0 || viewport.width <= 0 || viewport.height <= 0) {
    rect = ScreenRect{};
    return ScreenCover::kNone;
  }
  std::vector<ClipPoint> clip;
  clip.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const ClipPoint c = toClipSpace(points[i], toClip);
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(c.w))
      return ScreenCover::kWhole;
    clip.push_back(c);
  }
  // The near and far planes, a little wider than the rasteriser's (its
  // clipping works in single precision).
  constexpr double kSlack = 1.0e-5;
  clipHull(clip, [](const ClipPoint& c) { return c.z + kSlack * std::fabs(c.w); });
  clipHull(clip, [](const ClipPoint& c) { return c.w - c.z + kSlack * std::fabs(c.w); });
  if (clip.empty()) {
    rect = ScreenRect{};
    return ScreenCover::kNone;
  }
  // The picture of the clipped hull is the hull of its points' pictures
  // while all of it lies before the eye; that polygon, cut to the viewport,
  // gives the rectangle. A picture too far out to work with covers all.
  constexpr double kFarOut = 1.0e9;
  std::vector<Picture> pictures;
  pictures.reserve(clip.size());
  for (const ClipPoint& c : clip) {
    if (!(c.w > 0.0)) return ScreenCover::kWhole;
    const Picture p{c.x / c.w, c.y / c.w};
    if (!(std::fabs(p.x) < kFarOut && std::fabs(p.y) < kFarOut)) return ScreenCover::kWhole;
    pictures.push_back(p);
  }
  std::vector<Picture> polygon = convexHull(pictures);
  clipPolygon(polygon, [](const Picture& p) { return 1.0 - p.x; });
  clipPolygon(polygon, [](const Picture& p) { return 1.0 + p.x; });
  clipPolygon(polygon, [](const Picture& p) { return 1.0 - p.y; });
  clipPolygon(polygon, [](const Picture& p) { return 1.0 + p.y; });
  if (polygon.empty()) {
    rect = ScreenRect{};
    return ScreenCover::kNone;
  }
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (const Picture& p : polygon) {
    const double x = std::clamp(p.x, -1.0, 1.0), y = std::clamp(p.y, -1.0, 1.0);
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  // Clip space to pixels (y runs down the screen), a pixel more round each
  // side than the pictures reach.
  const double w = static_cast<double>(viewport.width), h = static_cast<double>(viewport.height);
  const double left = static_cast<double>(viewport.x) + (minX + 1.0) * 0.5 * w;
  const double right = static_cast<double>(viewport.x) + (maxX + 1.0) * 0.5 * w;
  const double top = static_cast<double>(viewport.y) + (1.0 - maxY) * 0.5 * h;
  const double bottom = static_cast<double>(viewport.y) + (1.0 - minY) * 0.5 * h;
  rect.left = std::max(whole.left, static_cast<int>(std::floor(left)) - 1);
  rect.right = std::min(whole.right, static_cast<int>(std::ceil(right)) + 1);
  rect.top = std::max(whole.top, static_cast<int>(std::floor(top)) - 1);
  rect.bottom = std::min(whole.bottom, static_cast<int>(std::ceil(bottom)) + 1);
  if (rect.left >= rect.right || rect.top >= rect.bottom) {
    rect = ScreenRect{};
    return ScreenCover::kNone;
  }
  return rect == whole ? ScreenCover::kWhole : ScreenCover::kPart;
}

bool coneHull(const D3DXVECTOR3& axis, float cosHalfAngle, float radius, std::array<D3DXVECTOR3, 5>& points) {
  const double length = std::sqrt(static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                                  static_cast<double>(axis.z) * axis.z);
  // cos(80 degrees)
  constexpr double kWidest = 0.17364817766693041;
  if (!(length > 0.0) || !std::isfinite(length) || !(cosHalfAngle > kWidest) || !(radius >= 0.0f) ||
      !std::isfinite(radius))
    return false;
  const double a[3] = {axis.x / length, axis.y / length, axis.z / length};
  // Two directions across the axis: from the axis and the coordinate axis
  // it leans on least.
  double other[3] = {0.0, 0.0, 0.0};
  const double ax = std::fabs(a[0]), ay = std::fabs(a[1]), az = std::fabs(a[2]);
  other[ax <= ay && ax <= az ? 0 : (ay <= az ? 1 : 2)] = 1.0;
  double u[3] = {a[1] * other[2] - a[2] * other[1], a[2] * other[0] - a[0] * other[2],
                 a[0] * other[1] - a[1] * other[0]};
  const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= ul;
  const double v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  // A point of the cone within the radius lies at most the radius along the
  // axis, and at its height h along the axis at most h * tan(half angle)
  // from it: inside the pyramid whose square base, at the radius, holds the
  // cone's circle.
  const double c = std::min(static_cast<double>(cosHalfAngle), 1.0);
  const double halfSide = radius * std::sqrt(1.0 - c * c) / c;
  const double r = radius;
  points[0] = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) {
    const double su = (i & 1) != 0 ? halfSide : -halfSide;
    const double sv = (i & 2) != 0 ? halfSide : -halfSide;
    // Rounded away from the axis, so that the float corners still hold the
    // cone.
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = a[k] * r + u[k] * su * (1.0 + 1e-6) + v[k] * sv * (1.0 + 1e-6);
    points[static_cast<std::size_t>(i) + 1] =
        D3DXVECTOR3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
  return true;
}

std::array<D3DXVECTOR3, 8> boxCorners(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) {
  std::array<D3DXVECTOR3, 8> corners;
  for (int i = 0; i < 8; ++i)
    corners[static_cast<std::size_t>(i)] =
        D3DXVECTOR3((i & 4) != 0 ? maximum.x : minimum.x, (i & 2) != 0 ? maximum.y : minimum.y,
                    (i & 1) != 0 ? maximum.z : minimum.z);
  return corners;
}

}  // namespace Trov
