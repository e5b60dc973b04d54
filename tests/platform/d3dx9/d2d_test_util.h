// Helpers of the sprite, font and line tests: solid textures, the draws of
// the null device, and ink found in a read-back frame.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/d3dx9/d3dx9core.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

namespace d2dtest {

using d3d9test::Ref;

// A managed A8R8G8B8 texture of one colour.
inline Ref<IDirect3DTexture9> solidTexture(IDirect3DDevice9* dev, UINT w, UINT h, D3DCOLOR color) {
  Ref<IDirect3DTexture9> tex;
  EXPECT_EQ(D3D_OK, dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  D3DLOCKED_RECT lr{};
  tex->LockRect(0, &lr, nullptr, 0);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = color;
  tex->UnlockRect(0);
  return tex;
}

inline const std::vector<d3d9::DrawRecord>& draws(IDirect3DDevice9* dev) { return *d3d9::nullDrawLog(dev); }

// Quads drawn by the recorded draws (two triangles each).
inline UINT quadCount(IDirect3DDevice9* dev) {
  UINT n = 0;
  for (const d3d9::DrawRecord& r : draws(dev)) n += r.primitiveCount / 2;
  return n;
}

// The box around every pixel whose colour differs from the background
// (colour channels only); empty (left > right) when there is none.
struct Ink {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // inclusive pixel bounds
  int count = 0;
  bool empty() const { return count == 0; }
};

inline Ink findInk(const std::vector<DWORD>& px, int w, int h, DWORD background) {
  Ink ink;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((px[y * w + x] & 0xFFFFFFu) != (background & 0xFFFFFFu)) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
        ++ink.count;
      }
  return ink;
}

}  // namespace d2dtest
