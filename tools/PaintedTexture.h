// What the texture-painting tools (make_gui_textures, make_box_texture)
// share: a null Direct3D device to make textures on, and writing a texture
// painted texel by texel as a PNG. Header only; the tools link platform_d3dx9
// and platform_d3d9.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/textcodec.h"

namespace painted {

// The null device (16 x 16, windowed) and its Direct3D object; both null,
// with a line naming the tool, when it cannot be made.
struct NullDevice {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  explicit NullDevice(const char* tool) {
    d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (d3d == nullptr ||
        FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
      std::fprintf(stderr, "%s: no null device\n", tool);
      dev = nullptr;
    }
  }
  ~NullDevice() {
    if (dev != nullptr) dev->Release();
    if (d3d != nullptr) d3d->Release();
  }
  NullDevice(const NullDevice&) = delete;
  NullDevice& operator=(const NullDevice&) = delete;
};

// Writes a width x height A8R8G8B8 texture as a PNG; texel(x, y) gets the
// texel's middle and returns its packed colour. False, with a line naming
// the tool, when it cannot be made or written.
template <class Texel>
bool writePng(IDirect3DDevice9* dev, const std::wstring& path, UINT width, UINT height, const Texel& texel,
              const char* tool) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(D3DXCreateTexture(dev, width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) return false;
  D3DLOCKED_RECT lr{};
  bool ok = SUCCEEDED(t->LockRect(0, &lr, nullptr, 0));
  if (ok) {
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) {
        const DWORD v = texel(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
      }
    t->UnlockRect(0);
    ok = SUCCEEDED(D3DXSaveTextureToFileW(path.c_str(), D3DXIFF_PNG, t, nullptr));
  }
  t->Release();
  if (!ok) std::fprintf(stderr, "%s: cannot write %s\n", tool, win32::wideToUtf8(path).c_str());
  return ok;
}

// The output folder of the command line with a separator at its end.
inline std::wstring folderArgument(const char* arg) {
  std::wstring folder = win32::utf8ToWide(arg);
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'\\';
  return folder;
}

}  // namespace painted
