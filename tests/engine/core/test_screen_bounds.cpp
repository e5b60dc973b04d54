// The screen rectangle of a body (a cone of directions, a half of a box)
// seen by a camera: ahead, at the edge of the view, behind, across the plane
// of the eye, and the horizon of a level, tilted, raised or lowered view.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/ScreenBounds.h"

namespace {

using Trov::boundOnScreen;
using Trov::boxCorners;
using Trov::coneHull;
using Trov::ScreenCover;
using Trov::ScreenRect;
using Trov::ScreenViewport;

constexpr float kPi = 3.14159265358979f;

// A camera at the origin looking along z (y up, left-handed as Direct3D's),
// turned by yaw about y and pitched by pitch (positive looks up), rolled
// about its view by roll; a vertical field of view of 60 degrees.
D3DXMATRIX camera(float yaw, float pitch, float roll, float aspect, const D3DXVECTOR3& eye = D3DXVECTOR3(0, 0, 0)) {
  D3DXMATRIX turn, tilt, spin, orientation, place, world, view, projection, result;
  D3DXMatrixRotationY(&turn, yaw);
  D3DXMatrixRotationX(&tilt, -pitch);
  D3DXMatrixRotationZ(&spin, roll);
  D3DXMatrixMultiply(&orientation, &spin, &tilt);
  D3DXMatrixMultiply(&orientation, &orientation, &turn);
  D3DXMatrixTranslation(&place, eye.x, eye.y, eye.z);
  D3DXMatrixMultiply(&world, &orientation, &place);
  D3DXMatrixInverse(&view, nullptr, &world);
  D3DXMatrixPerspectiveFovLH(&projection, kPi / 3.0f, aspect, 0.5f, 500.0f);
  D3DXMatrixMultiply(&result, &view, &projection);
  return result;
}

// The pixels (centres) of the viewport whose rays from the eye meet the body
// (a cone of directions, or the upper half space), sampled on a grid: the
// rectangle must hold them all.
struct Seen {
  bool any = false;
  ScreenRect box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
};

template <class Inside>
Seen seenPixels(const D3DXMATRIX& toClip, const ScreenViewport& vp, Inside inside) {
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, &toClip);
  Seen seen;
  for (int py = vp.y; py < vp.y + vp.height; ++py) {
    for (int px = vp.x; px < vp.x + vp.width; ++px) {
      const float nx = (static_cast<float>(px - vp.x) + 0.5f) / static_cast<float>(vp.width) * 2.0f - 1.0f;
      const float ny = 1.0f - (static_cast<float>(py - vp.y) + 0.5f) / static_cast<float>(vp.height) * 2.0f;
      D3DXVECTOR3 nearPoint, farPoint;
      const D3DXVECTOR3 n(nx, ny, 0.0f), f(nx, ny, 1.0f);
      D3DXVec3TransformCoord(&nearPoint, &n, &inverse);
      D3DXVec3TransformCoord(&farPoint, &f, &inverse);
      D3DXVECTOR3 ray = farPoint - nearPoint;
      D3DXVec3Normalize(&ray, &ray);
      if (!inside(nearPoint, ray)) continue;
      seen.any = true;
      seen.box.left = std::min(seen.box.left, px);
      seen.box.top = std::min(seen.box.top, py);
      seen.box.right = std::max(seen.box.right, px + 1);
      seen.box.bottom = std::max(seen.box.bottom, py + 1);
    }
  }
  return seen;
}

struct ConeCase {
  const char* what;
  float yaw, pitch, roll;  // of the camera
  D3DXVECTOR3 sun;         // the cone's axis
  ScreenCover cover;
};

TEST(ScreenBounds, TheRectangleOfAConeOfDirectionsHoldsEveryPixelThatSeesIt) {
  const ScreenViewport vp{0, 0, 160, 120};
  const float cosine = std::cos(25.0f * kPi / 180.0f);
  const ConeCase cases[] = {
      {"sun ahead", 0, 0, 0, D3DXVECTOR3(0, 0, 1), ScreenCover::kPart},
      {"sun high ahead", 0, 0, 0, D3DXVECTOR3(0, 0.5f, 1), ScreenCover::kPart},
      {"sun at the left edge", 0, 0, 0, D3DXVECTOR3(-1.2f, 0.1f, 1), ScreenCover::kPart},
      {"sun partly in view to the right", 0, 0, 0, D3DXVECTOR3(1.6f, 0, 1), ScreenCover::kPart},
      {"sun far out of view to the right", 0, 0, 0, D3DXVECTOR3(1, 0, -0.2f), ScreenCover::kNone},
      {"sun behind", 0, 0, 0, D3DXVECTOR3(0, 0.2f, -1), ScreenCover::kNone},
      {"sun overhead, looking up", 0.3f, 1.2f, 0, D3DXVECTOR3(0, 1, 0), ScreenCover::kPart},
      {"turned and rolled", 2.0f, -0.2f, 0.5f, D3DXVECTOR3(0.9f, -0.1f, -0.5f), ScreenCover::kPart},
  };
  for (const ConeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const D3DXMATRIX toClip = camera(c.yaw, c.pitch, c.roll, 4.0f / 3.0f);
    std::array<D3DXVECTOR3, 5> cone;
    ASSERT_TRUE(coneHull(c.sun * 3.0f, cosine, 90.0f, cone));
    ScreenRect rect;
    const ScreenCover cover = boundOnScreen(cone.data(), cone.size(), toClip, vp, rect);
    EXPECT_EQ(cover, c.cover);
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, &c.sun);
    const Seen seen = seenPixels(
        toClip, vp, [&](const D3DXVECTOR3&, const D3DXVECTOR3& ray) { return D3DXVec3Dot(&ray, &axis) >= cosine; });
    if (!seen.any) {
      EXPECT_NE(cover, ScreenCover::kWhole);
      continue;
    }
    ASSERT_NE(cover, ScreenCover::kNone);
    EXPECT_LE(rect.left, seen.box.left);
    EXPECT_LE(rect.top, seen.box.top);
    EXPECT_GE(rect.right, seen.box.right);
    EXPECT_GE(rect.bottom, seen.box.bottom);
    // Tight: at most a few pixels beyond, the square round the cone aside.
    if (c.cover == ScreenCover::kPart) {
      const long area = (rect.right - rect.left) * (rect.bottom - rect.top);
      const long seenArea = (seen.box.right - seen.box.left) * (seen.box.bottom - seen.box.top);
      EXPECT_LT(area, 3 * seenArea + 400) << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom;
    }
  }
}

TEST(ScreenBounds, AConeReachingAcrossThePlaneOfTheEyeIsClippedAtTheNearPlane) {
  // The apex away from the eye: the pyramid reaches behind the camera.
  const ScreenViewport vp{10, 20, 160, 120};
  const D3DXVECTOR3 eye(0, 0, 5);
  const D3DXMATRIX toClip = camera(0, 0, 0, 4.0f / 3.0f, eye);
  const float cosine = std::cos(25.0f * kPi / 180.0f);
  std::array<D3DXVECTOR3, 5> cone;
  ASSERT_TRUE(coneHull(D3DXVECTOR3(0.3f, 0.1f, 1), cosine, 90.0f, cone));
  ScreenRect rect;
  const ScreenCover cover = boundOnScreen(cone.data(), cone.size(), toClip, vp, rect);
  ASSERT_NE(cover, ScreenCover::kNone);
  D3DXVECTOR3 axis(0.3f, 0.1f, 1);
  D3DXVec3Normalize(&axis, &axis);
  // A ray meets the cone (within the radius) where a point along it is
  // inside: sampled along the ray.
  const Seen seen = seenPixels(toClip, vp, [&](const D3DXVECTOR3& from, const D3DXVECTOR3& ray) {
    for (float t = 0.0f; t < 90.0f; t += 0.25f) {
      const D3DXVECTOR3 p = from + ray * t;
      const float length = D3DXVec3Length(&p);
      if (length <= 90.0f && D3DXVec3Dot(&p, &axis) >= cosine * length) return true;
    }
    return false;
  });
  ASSERT_TRUE(seen.any);
  EXPECT_LE(rect.left, seen.box.left);
  EXPECT_LE(rect.top, seen.box.top);
  EXPECT_GE(rect.right, seen.box.right);
  EXPECT_GE(rect.bottom, seen.box.bottom);
  EXPECT_GE(rect.left, vp.x);
  EXPECT_LE(rect.bottom, vp.y + vp.height);

  // The eye inside the cone, the apex behind it: the body reaches the plane
  // of the eye beside the view, yet everything drawn is clipped at the near
  // plane; the rectangle still holds the pixels.
  const D3DXMATRIX inside = camera(0.2f, 0.0f, 0, 4.0f / 3.0f, D3DXVECTOR3(1, 0.5f, 20));
  const ScreenCover insideCover = boundOnScreen(cone.data(), cone.size(), inside, vp, rect);
  EXPECT_EQ(insideCover, ScreenCover::kWhole);
}

struct HorizonCase {
  const char* what;
  float yaw, pitch, roll;
  ScreenCover cover;
};

TEST(ScreenBounds, TheRectangleAboveTheHorizonHoldsEveryPixelThatLooksUp) {
  const ScreenViewport vp{0, 0, 160, 120};
  const HorizonCase cases[] = {
      {"level", 0.4f, 0, 0, ScreenCover::kPart},
      {"tilted", 0.4f, 0.1f, 0.4f, ScreenCover::kPart},
      {"looking up", 1.0f, 0.9f, 0, ScreenCover::kWhole},
      {"looking down", 1.0f, -0.4f, 0, ScreenCover::kPart},
      {"looking straight down", 1.0f, -1.5f, 0, ScreenCover::kNone},
  };
  // The dome's box, its lower half cut away.
  const auto upper = boxCorners(D3DXVECTOR3(-80, 0, -80), D3DXVECTOR3(80, 80, 80));
  for (const HorizonCase& c : cases) {
    SCOPED_TRACE(c.what);
    const D3DXMATRIX toClip = camera(c.yaw, c.pitch, c.roll, 4.0f / 3.0f);
    ScreenRect rect;
    const ScreenCover cover = boundOnScreen(upper.data(), upper.size(), toClip, vp, rect);
    EXPECT_EQ(cover, c.cover);
    const Seen seen = seenPixels(toClip, vp, [](const D3DXVECTOR3&, const D3DXVECTOR3& ray) { return ray.y > 0.0f; });
    if (!seen.any) continue;
    ASSERT_NE(cover, ScreenCover::kNone);
    EXPECT_LE(rect.left, seen.box.left);
    EXPECT_LE(rect.top, seen.box.top);
    EXPECT_GE(rect.right, seen.box.right);
    EXPECT_GE(rect.bottom, seen.box.bottom);
    EXPECT_LE(rect.bottom, seen.box.bottom + 2) << "down to the horizon only";
  }
}

TEST(ScreenBounds, NothingToBoundOrNotANumber) {
  const ScreenViewport vp{0, 0, 64, 48};
  const D3DXMATRIX toClip = camera(0, 0, 0, 4.0f / 3.0f);
  ScreenRect rect;
  EXPECT_EQ(boundOnScreen(nullptr, 0, toClip, vp, rect), ScreenCover::kNone);
  const D3DXVECTOR3 bad[2] = {D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(NAN, 0, 1)};
  EXPECT_EQ(boundOnScreen(bad, 2, toClip, vp, rect), ScreenCover::kWhole);
  EXPECT_EQ(rect, (ScreenRect{0, 0, 64, 48}));
  EXPECT_EQ(boundOnScreen(bad, 1, toClip, ScreenViewport{0, 0, 0, 48}, rect), ScreenCover::kNone);
  // Nearer than the near plane only.
  const D3DXVECTOR3 close[2] = {D3DXVECTOR3(0, 0, 0.1f), D3DXVECTOR3(0.1f, 0, 0.2f)};
  EXPECT_EQ(boundOnScreen(close, 2, toClip, vp, rect), ScreenCover::kNone);
  std::array<D3DXVECTOR3, 5> cone;
  EXPECT_FALSE(coneHull(D3DXVECTOR3(0, 0, 0), 0.9f, 1.0f, cone));
  EXPECT_FALSE(coneHull(D3DXVECTOR3(0, 1, 0), 0.1f, 1.0f, cone)) << "wider than 80 degrees";
  EXPECT_FALSE(coneHull(D3DXVECTOR3(0, NAN, 0), 0.9f, 1.0f, cone));
}

}  // namespace
