// make_gui_textures <folder>: writes the demo GUI's textures into a folder
// (data/Texturen) as 32-bit PNG images with alpha:
//   gui_rahmen.png   a frame of nine parts (48 x 48, parts of 16 x 16): dark
//                    glass with an amber rim and round corners;
//   gui_tafel.png    the same frame as one panel (128 x 128), for windows
//                    that draw one texture;
//   gui_knopf.png    a button in four looks, one row of 256 x 64 each:
//                    normal (steel blue), marked (amber), pressed (dark
//                    amber, shifted down), disabled (grey);
//   gui_haken.png    a check box empty and checked (two 32 x 32 cells);
//   gui_regler.png   a slider: the track (256 x 16), a track whose groove
//                    lies in its lower half, leaving the upper half clear
//                    for the slider's value text (256 x 16), the knob
//                    (32 x 32) and the left, right, up and down arrows
//                    (32 x 32 each);
//   gui_rollbalken.png  a scroll bar: the upright track (16 x 128) and the
//                    thumb (32 x 128) normal (steel) and marked (amber);
//   gui_balken.png   a progress bar empty and full (two rows of 256 x 32);
//   gui_zeiger.png   the mouse pointer (64 x 64): a white arrow with a dark
//                    rim and a soft shadow.
// data/Texturen/GUITexturen.txt names the parts. The images are computed,
// so the same program always writes the same files. Uses the null Direct3D
// device; no window is opened.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tools/PaintedTexture.h"

namespace {

struct Colour {
  float r, g, b, a;
};

Colour mix(Colour x, Colour y, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// y over x (straight alpha).
Colour over(Colour x, Colour y) {
  const float a = y.a + x.a * (1.0f - y.a);
  if (a <= 0.0f) return {0, 0, 0, 0};
  auto c = [&](float cx, float cy) { return (cy * y.a + cx * x.a * (1.0f - y.a)) / a; };
  return {c(x.r, y.r), c(x.g, y.g), c(x.b, y.b), a};
}

DWORD pack(Colour c) {
  auto q = [](float v) { return static_cast<DWORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

// Signed distance of a point to a rectangle with round corners (negative
// inside).
float roundRect(float x, float y, float left, float top, float right, float bottom, float radius) {
  const float cx = (left + right) * 0.5f, cy = (top + bottom) * 0.5f;
  const float hx = (right - left) * 0.5f - radius, hy = (bottom - top) * 0.5f - radius;
  const float dx = std::fabs(x - cx) - hx, dy = std::fabs(y - cy) - hy;
  const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0f) - radius;
}

// Coverage of a pixel by a shape with that distance (one pixel of edge).
float cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

using Painter = std::function<Colour(float x, float y)>;

// A plate: a rounded rectangle filled with a vertical gradient and a rim.
Colour plate(float x, float y, float left, float top, float right, float bottom, float radius, Colour upper,
             Colour lower, Colour rim, float rimWidth) {
  const float d = roundRect(x, y, left, top, right, bottom, radius);
  Colour fill = mix(upper, lower, (y - top) / std::max(bottom - top, 1.0f));
  fill = mix(rim, fill, cover(d + rimWidth));  // the rim inside the edge
  fill.a *= cover(d);
  return fill;
}

constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kGlassTop{0.07f, 0.10f, 0.17f, 0.86f};
constexpr Colour kGlassBottom{0.03f, 0.05f, 0.10f, 0.90f};
constexpr Colour kAmber{0.96f, 0.68f, 0.16f, 1.0f};
constexpr Colour kSteelTop{0.22f, 0.33f, 0.50f, 0.95f};
constexpr Colour kSteelBottom{0.12f, 0.19f, 0.31f, 0.95f};
constexpr Colour kSteelRim{0.55f, 0.68f, 0.86f, 1.0f};
constexpr Colour kAmberTop{0.98f, 0.70f, 0.20f, 0.97f};
constexpr Colour kAmberBottom{0.78f, 0.45f, 0.06f, 0.97f};
constexpr Colour kAmberRim{1.0f, 0.90f, 0.60f, 1.0f};
constexpr Colour kDarkAmberTop{0.62f, 0.36f, 0.05f, 0.97f};
constexpr Colour kDarkAmberBottom{0.82f, 0.52f, 0.10f, 0.97f};
constexpr Colour kGreyTop{0.32f, 0.33f, 0.36f, 0.85f};
constexpr Colour kGreyBottom{0.22f, 0.23f, 0.25f, 0.85f};
constexpr Colour kGreyRim{0.45f, 0.46f, 0.50f, 1.0f};
constexpr Colour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Colour kInk{0.05f, 0.06f, 0.09f, 1.0f};

Colour glass(float x, float y, float size) {
  return plate(x, y, 0.5f, 0.5f, size - 0.5f, size - 0.5f, size / 6.0f, kGlassTop, kGlassBottom, kAmber, 2.0f);
}

Colour button(float x, float y, int look) {
  switch (look) {
    case 0:
      return plate(x, y, 1, 1, 255, 63, 12, kSteelTop, kSteelBottom, kSteelRim, 2.0f);
    case 1:
      return plate(x, y, 1, 1, 255, 63, 12, kAmberTop, kAmberBottom, kAmberRim, 2.0f);
    case 2:
      return plate(x, y, 1, 3, 255, 64, 12, kDarkAmberTop, kDarkAmberBottom, kAmber, 3.0f);
    default:
      return plate(x, y, 1, 1, 255, 63, 12, kGreyTop, kGreyBottom, kGreyRim, 2.0f);
  }
}

// Distance of a point to the segment a-b.
float segment(float x, float y, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  const float dx = x - ax - t * vx, dy = y - ay - t * vy;
  return std::sqrt(dx * dx + dy * dy);
}

Colour checkBox(float x, float y, bool checked) {
  Colour c = plate(x, y, 2, 2, 30, 30, 5, kSteelTop, kSteelBottom, kSteelRim, 2.0f);
  if (checked) {
    const float d = std::min(segment(x, y, 8, 16, 14, 23), segment(x, y, 14, 23, 25, 8)) - 2.2f;
    c = over(c, Colour{kAmber.r, kAmber.g, kAmber.b, cover(d)});
  }
  return c;
}

// The four directions of an arrow.
enum class Direction { kLeft, kRight, kUp, kDown };

// A triangle pointing that way on a plate inside a 32 x 32 cell.
Colour arrow(float x, float y, Direction direction) {
  Colour c = plate(x, y, 2, 2, 30, 30, 6, kSteelTop, kSteelBottom, kSteelRim, 2.0f);
  // The triangle is drawn pointing left in (px, py) and turned by the axes.
  float px = x, py = y;
  if (direction == Direction::kRight) px = 32.0f - x;
  if (direction == Direction::kUp) px = y, py = x;
  if (direction == Direction::kDown) px = 32.0f - y, py = x;
  // Inside the triangle (10,16) (21,8) (21,24): distance by its edges.
  const float d = std::max({segment(px, py, 10, 16, 21, 8) * ((py < 16 && px < 10 + (16 - py) * 11 / 8) ? 1.f : -1.f),
                            segment(px, py, 10, 16, 21, 24) * ((py > 16 && px < 10 + (py - 16) * 11 / 8) ? 1.f : -1.f),
                            px - 21.0f});
  return over(c, Colour{kWhite.r, kWhite.g, kWhite.b, cover(d)});
}

Colour track(float x, float y) { return plate(x, y, 1, 4, 255, 12, 4, kGlassBottom, kGlassTop, kSteelRim, 1.5f); }

// A track with room for a text above its groove: the groove in the lower
// half, where a small knob runs, and nothing above it.
Colour lowTrack(float x, float y) {
  return plate(x, y, 1, 9.5f, 255, 15, 2.5f, kGlassBottom, kGlassTop, kSteelRim, 1.5f);
}

// A scroll bar's track, upright in a 16 x 128 cell.
Colour scrollTrack(float x, float y) { return plate(x, y, 3, 1, 13, 127, 5, kGlassBottom, kGlassTop, kSteelRim, 1.5f); }

// A scroll bar's thumb, upright in a 32 x 128 cell: steel, or amber while
// marked.
Colour scrollThumb(float x, float y, bool marked) {
  if (marked) return plate(x, y, 3, 2, 29, 126, 10, kAmberTop, kAmberBottom, kAmberRim, 2.0f);
  return plate(x, y, 3, 2, 29, 126, 10, kSteelTop, kSteelBottom, kSteelRim, 2.0f);
}

Colour knob(float x, float y) {
  const float d = std::sqrt((x - 16) * (x - 16) + (y - 16) * (y - 16)) - 13.0f;
  Colour c = mix(kAmberTop, kAmberBottom, (y - 3) / 26.0f);
  c = mix(kAmberRim, c, cover(d + 2.0f));
  c.a *= cover(d);
  return c;
}

Colour bar(float x, float y, bool full) {
  if (!full) return plate(x, y, 1, 1, 255, 31, 8, kGlassTop, kGlassBottom, kSteelRim, 2.0f);
  return plate(x, y, 1, 1, 255, 31, 8, kAmberTop, kAmberBottom, kAmberRim, 2.0f);
}

// The pointer: an arrow with its tip at (2, 2).
Colour pointer(float x, float y) {
  const float px[] = {2, 2, 12, 18, 24, 17, 30};
  const float py[] = {2, 36, 27, 40, 37, 24, 24};
  // Point in polygon (even-odd) and the distance to its edges.
  bool inside = false;
  float edge = 1e9f;
  for (int i = 0, j = 6; i < 7; j = i++) {
    if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) inside = !inside;
    edge = std::min(edge, segment(x, y, px[i], py[i], px[j], py[j]));
  }
  const float d = inside ? -edge : edge;
  // The shadow: the same shape three pixels down and right, blurred.
  bool shadowInside = false;
  float shadowEdge = 1e9f;
  for (int i = 0, j = 6; i < 7; j = i++) {
    const float sx = x - 3, sy = y - 3;
    if ((py[i] > sy) != (py[j] > sy) && sx < (px[j] - px[i]) * (sy - py[i]) / (py[j] - py[i]) + px[i])
      shadowInside = !shadowInside;
    shadowEdge = std::min(shadowEdge, segment(sx, sy, px[i], py[i], px[j], py[j]));
  }
  const float sd = shadowInside ? -shadowEdge : shadowEdge;
  Colour c{0, 0, 0, 0.45f * std::clamp(0.5f - sd / 3.0f, 0.0f, 1.0f)};
  Colour body = mix(kInk, kWhite, cover(d + 1.6f));
  body.a = cover(d);
  return over(c, body);
}

bool write(IDirect3DDevice9* dev, const std::wstring& path, UINT width, UINT height, const Painter& paint) {
  return painted::writePng(
      dev, path, width, height, [&](float x, float y) { return pack(paint(x, y)); }, "make_gui_textures");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_gui_textures <folder>\n");
    return 2;
  }
  const std::wstring folder = painted::folderArgument(argv[1]);
  painted::NullDevice device("make_gui_textures");
  IDirect3DDevice9* dev = device.dev;
  if (dev == nullptr) return 1;
  bool ok = true;
  ok = write(dev, folder + L"gui_rahmen.png", 48, 48, [](float x, float y) { return glass(x, y, 48); }) && ok;
  ok = write(dev, folder + L"gui_tafel.png", 128, 128, [](float x, float y) { return glass(x, y, 128); }) && ok;
  ok = write(dev, folder + L"gui_knopf.png", 256, 256,
             [](float x, float y) {
               const int look = static_cast<int>(y) / 64;
               return button(x, y - 64.0f * static_cast<float>(look), look);
             }) &&
       ok;
  ok = write(dev, folder + L"gui_haken.png", 64, 32,
             [](float x, float y) { return checkBox(std::fmod(x, 32.0f), y, x >= 32); }) &&
       ok;
  ok = write(dev, folder + L"gui_regler.png", 256, 64,
             [](float x, float y) {
               if (y < 16) return track(x, y);
               if (y < 32) return lowTrack(x, y - 16);
               if (x < 32) return knob(x, y - 32);
               if (x < 64) return arrow(x - 32, y - 32, Direction::kLeft);
               if (x < 96) return arrow(x - 64, y - 32, Direction::kRight);
               if (x < 128) return arrow(x - 96, y - 32, Direction::kUp);
               if (x < 160) return arrow(x - 128, y - 32, Direction::kDown);
               return kClear;
             }) &&
       ok;
  ok = write(dev, folder + L"gui_rollbalken.png", 80, 128,
             [](float x, float y) {
               if (x < 16) return scrollTrack(x, y);
               if (x < 48) return scrollThumb(x - 16, y, false);
               return scrollThumb(x - 48, y, true);
             }) &&
       ok;
  ok = write(dev, folder + L"gui_balken.png", 256, 64,
             [](float x, float y) { return bar(x, std::fmod(y, 32.0f), y >= 32); }) &&
       ok;
  ok = write(dev, folder + L"gui_zeiger.png", 64, 64, pointer) && ok;
  return ok ? 0 : 1;
}
