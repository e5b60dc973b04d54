// Basic Direct3D 9 value types: vectors, matrices, colours, rectangles and the
// viewport. The math library builds on these; the device headers add the rest.
#pragma once

#include "platform/win32/win32.h"

struct D3DVECTOR {
  float x;
  float y;
  float z;
};

// Row-major 4x4 matrix; _rc is row r, column c (both from 1).
struct D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
};

struct D3DCOLORVALUE {
  float r;
  float g;
  float b;
  float a;
};

struct D3DRECT {
  LONG x1;
  LONG y1;
  LONG x2;
  LONG y2;
};

struct D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};

// Packed colour, alpha in the high byte: 0xAARRGGBB.
using D3DCOLOR = DWORD;

namespace d3d9detail {
// One colour channel from a float in 0..1: times 255, truncated. Values
// outside the range are held to it (a negative float must never be converted
// to an unsigned integer).
constexpr DWORD channelFromFloat(float v) {
  const float s = v * 255.0f;
  if (!(s > 0.0f)) return 0u;
  if (s >= 255.0f) return 255u;
  return static_cast<DWORD>(s);
}
}  // namespace d3d9detail

#define D3DCOLOR_ARGB(a, r, g, b)                                                         \
  (static_cast<D3DCOLOR>(((static_cast<DWORD>(a) & 0xffu) << 24) |                       \
                         ((static_cast<DWORD>(r) & 0xffu) << 16) |                        \
                         ((static_cast<DWORD>(g) & 0xffu) << 8) | (static_cast<DWORD>(b) & 0xffu)))
#define D3DCOLOR_RGBA(r, g, b, a) D3DCOLOR_ARGB(a, r, g, b)
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)
#define D3DCOLOR_COLORVALUE(r, g, b, a)                                                    \
  D3DCOLOR_RGBA(d3d9detail::channelFromFloat(r), d3d9detail::channelFromFloat(g),           \
                d3d9detail::channelFromFloat(b), d3d9detail::channelFromFloat(a))

// Result code of a call with invalid arguments (facility 0x876, code 2156).
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
