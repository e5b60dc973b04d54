// The last frame a device presented, read back from its back buffer: its
// size and its pixels row by row (alpha forced to 255). Empty (size 0, no
// pixels) when the back buffer cannot be read. Main thread only (the
// device's).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace testsupport {

struct PresentedFrame {
  UINT width = 0, height = 0;
  std::vector<D3DCOLOR> pixels;

  D3DCOLOR at(UINT x, UINT y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The mean brightness (0 black .. 1 white) of the columns from x on.
  double meanBrightness(UINT fromX) const {
    double sum = 0.0;
    std::size_t n = 0;
    for (UINT y = 0; y < height; ++y)
      for (UINT x = fromX; x < width; ++x, ++n) {
        const D3DCOLOR c = at(x, y);
        sum += static_cast<double>(((c >> 16) & 0xFFu) + ((c >> 8) & 0xFFu) + (c & 0xFFu)) / (3.0 * 255.0);
      }
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
  }
};

inline PresentedFrame presentedFrame(IDirect3DDevice9* device) {
  PresentedFrame frame;
  IDirect3DSurface9* back = nullptr;
  if (device == nullptr || device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return frame;
  D3DSURFACE_DESC desc{};
  back->GetDesc(&desc);
  IDirect3DSurface9* copy = nullptr;
  if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
          D3D_OK &&
      device->GetRenderTargetData(back, copy) == D3D_OK) {
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      frame.width = desc.Width;
      frame.height = desc.Height;
      frame.pixels.reserve(static_cast<std::size_t>(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) +
                                                            y * static_cast<UINT>(locked.Pitch));
        for (UINT x = 0; x < desc.Width; ++x) frame.pixels.push_back(row[x] | 0xFF000000u);
      }
      copy->UnlockRect();
    }
  }
  if (copy != nullptr) copy->Release();
  back->Release();
  return frame;
}

}  // namespace testsupport
