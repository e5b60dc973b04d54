// make_box_texture <folder>: writes the textures of the game's overlay boxes
// and of the menu world's tennis ball into a folder (data/data/Textures/Misc)
// as 32-bit PNG images with alpha:
//   rects.png       the box texture "RECTS" (1024 x 128): one row of nine
//                   100 x 100 cells, each a 90 x 90 nine-patch of 30 x 30
//                   pieces, drawn white so that a box tints them:
//                     0  a filled plate with round corners
//                     1  a filled square
//                     2  a soft round glow
//                     3  the dark rim of the plate
//                     4  a thin white rim
//                     5  nothing
//                     6  a gloss over the upper half of the plate
//                     7  a faint even veil
//                     8  nothing
//   tennisball.png  the tennis ball's skin (64 x 64): yellow-green felt with
//                   the white seam.
//   karte.png       the race display's map panel (128 x 128): light slate
//                   with round corners and an amber rim, under the street
//                   the game draws.
// rects.tex, tennisball.tex and karte.tex name them. The images are computed, so the
// same program always writes the same files. Uses the null Direct3D device;
// no window is opened.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tools/PaintedTexture.h"

namespace {

struct BoxColour {
  float r, g, b, a;
};

constexpr BoxColour kBoxClear{0, 0, 0, 0};

DWORD packBox(BoxColour c) {
  auto q = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

// Signed distance of a point to a rectangle with round corners (negative
// inside).
float boxDistance(float x, float y, float left, float top, float right, float bottom, float radius) {
  const float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
  const float hx = (right - left) * 0.5f - radius, hy = (bottom - top) * 0.5f - radius;
  const float dx = std::fabs(x - cx) - hx, dy = std::fabs(y - cy) - hy;
  const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - radius;
}

// Coverage of a pixel by a shape with that distance (one pixel of edge).
float boxCover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// One cell's nine-patch at x, y in 0..90.
BoxColour boxCell(int cell, float x, float y) {
  const float plate = boxDistance(x, y, 1.0f, 1.0f, 89.0f, 89.0f, 26.0f);
  switch (cell) {
    case 0: {  // plate: white, a touch darker towards the bottom
      const float shade = 1.0f - 0.15f * (y / 90.0f);
      return {shade, shade, shade, boxCover(plate)};
    }
    case 1:  // square
      return {1, 1, 1, 1};
    case 2: {  // glow
      const float d = std::hypot(x - 45.0f, y - 45.0f) / 45.0f;
      return {1, 1, 1, std::clamp(1.0f - d, 0.0f, 1.0f)};
    }
    case 3:  // dark rim of the plate, 8 texels wide
      return {0.08f, 0.08f, 0.1f, boxCover(plate) * (1.0f - boxCover(plate + 8.0f)) * 0.9f};
    case 4:  // thin white rim
      return {1, 1, 1, boxCover(plate) * (1.0f - boxCover(plate + 3.0f))};
    case 6:  // gloss over the upper half
      return {1, 1, 1, boxCover(plate + 4.0f) * std::clamp(0.5f - y / 90.0f, 0.0f, 0.5f)};
    case 7:  // veil
      return {1, 1, 1, 0.25f};
    default:
      return kBoxClear;
  }
}

BoxColour boxTexel(float x, float y) {
  const int column = static_cast<int>(x) / 100, row = static_cast<int>(y) / 100;
  const float cx = x - 100.0f * static_cast<float>(column), cy = y - 100.0f * static_cast<float>(row);
  if (row != 0 || column > 8 || cx >= 90.0f || cy >= 90.0f) return kBoxClear;
  return boxCell(column, cx, cy);
}

// Yellow-green felt with a white seam curving round the ball.
BoxColour ballTexel(float x, float y) {
  const float u = x / 64.0f, v = y / 64.0f;
  const float seam = 0.5f + 0.28f * std::sin(u * 6.2831853f * 2.0f);
  const float d = std::fabs(v - seam) * 64.0f;
  const float felt = 0.92f + 0.08f * std::sin(x * 1.7f) * std::sin(y * 2.3f);
  const BoxColour green{0.80f * felt, 0.92f * felt, 0.18f * felt, 1.0f};
  const float white = std::clamp(1.5f - d, 0.0f, 1.0f);
  return {green.r + (0.97f - green.r) * white, green.g + (0.97f - green.g) * white, green.b + (0.9f - green.b) * white,
          1.0f};
}

// The map panel: light slate, a slight gradient, an amber rim.
BoxColour mapPanelTexel(float x, float y) {
  const float d = boxDistance(x, y, 0.5f, 0.5f, 127.5f, 127.5f, 20.0f);
  const float t = y / 128.0f;
  BoxColour c{0.66f - 0.06f * t, 0.70f - 0.06f * t, 0.76f - 0.05f * t, 0.92f};
  const float rim = boxCover(d + 2.0f);  // 1 inside the rim, 0 on it
  c = {c.r * rim + 0.96f * (1.0f - rim), c.g * rim + 0.68f * (1.0f - rim), c.b * rim + 0.16f * (1.0f - rim),
       c.a * rim + 1.0f * (1.0f - rim)};
  c.a *= boxCover(d);
  return c;
}

bool writeImage(IDirect3DDevice9* dev, const std::wstring& path, UINT width, UINT height,
                const std::function<BoxColour(float, float)>& paint) {
  return painted::writePng(
      dev, path, width, height, [&](float x, float y) { return packBox(paint(x, y)); }, "make_box_texture");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_box_texture <folder>\n");
    return 2;
  }
  const std::wstring folder = painted::folderArgument(argv[1]);
  painted::NullDevice device("make_box_texture");
  IDirect3DDevice9* dev = device.dev;
  if (dev == nullptr) return 1;
  bool ok = writeImage(dev, folder + L"rects.png", 1024, 128, boxTexel);
  ok = writeImage(dev, folder + L"tennisball.png", 64, 64, ballTexel) && ok;
  ok = writeImage(dev, folder + L"karte.png", 128, 128, mapPanelTexel) && ok;
  return ok ? 0 : 1;
}
