// Texture loading and mip generation on the null device: a 1024x1024 image
// from PNG and from DXT1/DXT5 DDS files (bytes of the file per second), and
// the full mip chain of a 1024x1024 A8R8G8B8 texture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace {

struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  Device() {
    d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
  }
  // The device is released before the Direct3D object that created it; either may be null.
  ~Device() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
};

Device& device() {
  // Made on first use and shared by all benchmarks of the program until it exits.
  static Device d;
  return d;
}

// A 1024x1024 image with smooth gradients and some detail, as a file.
std::vector<BYTE> imageFile(D3DFORMAT format, D3DXIMAGE_FILEFORMAT file) {
  IDirect3DDevice9* dev = device().dev;
  IDirect3DTexture9* t = nullptr;
  // One level in the scratch pool, which can be locked and is meant for data that is never drawn.
  D3DXCreateTexture(dev, 1024, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &t);
  D3DLOCKED_RECT lr{};
  t->LockRect(0, &lr, nullptr, 0);
  for (UINT y = 0; y < 1024; ++y)
    for (UINT x = 0; x < 1024; ++x) {
      // Dividing by 4 maps 0 to 1023 onto 0 to 255, so x = 1023 and y = 512 give red 255 and green
      // 128. Blue stays between 7 and 247, and the sines keep it from being a plain ramp that
      // would compress too easily.
      const DWORD r = x / 4, g = y / 4, b = static_cast<DWORD>(127 + 120 * std::sin(x * 0.05) * std::cos(y * 0.07));
      const DWORD v = 0xff000000u | r << 16 | g << 8 | (b & 0xff);
      // Rows are stepped by Pitch and not by 1024 * 4, because a locked row may be longer than its
      // pixels.
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
    }
  t->UnlockRect(0);
  // saved is either t itself or a second texture in the wanted format; the test before the release
  // further down keeps t from being released twice.
  IDirect3DTexture9* saved = t;
  if (format != D3DFMT_A8R8G8B8) {
    // A level count of 0 asks for the full chain, 11 levels from 1024 down to 1. The top level is
    // converted from t first, and only then can the filter derive the smaller ones from it.
    D3DXCreateTexture(dev, 1024, 1024, 0, 0, format, D3DPOOL_SCRATCH, &saved);
    IDirect3DSurface9 *d = nullptr, *s = nullptr;
    saved->GetSurfaceLevel(0, &d);
    t->GetSurfaceLevel(0, &s);
    D3DXLoadSurfaceFromSurface(d, nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    d->Release();
    s->Release();
    D3DXFilterTexture(saved, nullptr, 0, D3DX_FILTER_BOX);
  }
  std::vector<BYTE> bytes;
  d3dx9::saveTextureToMemory(file, saved, bytes);
  if (saved != t) saved->Release();
  t->Release();
  return bytes;
}

void load(benchmark::State& state, const std::vector<BYTE>& file, UINT mipLevels) {
  IDirect3DDevice9* dev = device().dev;
  for (auto _ : state) {
    IDirect3DTexture9* t = nullptr;
    // Size and format are taken from the file, so no resize or format change is asked for;
    // mipLevels decides whether a chain is made, read or left out.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(dev, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                                   D3DX_DEFAULT, mipLevels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                   D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t))) {
      state.SkipWithError("load failed");
      return;
    }
    t->Release();
  }
  // Counts the bytes of the encoded file and not of the decoded picture, so rates of different
  // formats do not compare directly. The top level alone is 524288 bytes in DXT1 and 1048576 in
  // DXT5.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}

void BM_LoadPNG1024(benchmark::State& state) {
  // Static because the library may call this function several times while it looks for a suitable
  // iteration count; the image is encoded only once, outside the loop.
  static const std::vector<BYTE> file = imageFile(D3DFMT_A8R8G8B8, D3DXIFF_PNG);
  // One level keeps mip generation out of the PNG figure.
  load(state, file, 1);
}
BENCHMARK(BM_LoadPNG1024)->Unit(benchmark::kMillisecond);

void BM_LoadDXT1DDS1024(benchmark::State& state) {
  static const std::vector<BYTE> file = imageFile(D3DFMT_DXT1, D3DXIFF_DDS);
  // Takes as many levels as the file stores, here the full chain written by imageFile.
  load(state, file, D3DX_FROM_FILE);
}
BENCHMARK(BM_LoadDXT1DDS1024)->Unit(benchmark::kMillisecond);

void BM_LoadDXT5DDS1024(benchmark::State& state) {
  static const std::vector<BYTE> file = imageFile(D3DFMT_DXT5, D3DXIFF_DDS);
  load(state, file, D3DX_FROM_FILE);
}
BENCHMARK(BM_LoadDXT5DDS1024)->Unit(benchmark::kMillisecond);

// The mip chain of a 1024x1024 texture with the box filter (10 levels).
void BM_MipChain1024(benchmark::State& state) {
  IDirect3DDevice9* dev = device().dev;
  IDirect3DTexture9* t = nullptr;
  D3DXCreateTexture(dev, 1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t);
  for (auto _ : state) {
    if (FAILED(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX))) {
      state.SkipWithError("filter failed");
      break;
    }
  }
  // Only the top level counts, 4194304 bytes per iteration; the ten smaller levels written from it
  // are not included.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024 * 4);
  t->Release();
}
BENCHMARK(BM_MipChain1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
