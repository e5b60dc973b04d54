// make_terrain <folder>: writes the demo terrain's generated textures into a
// folder (data/Texturen): a 256 x 256 height image of rolling hills around a
// flat valley (PNG, height in the red channel), four 128 x 128 layer colours
// (grass, rock, sand, earth) and a bump texture (DDS); and the height image
// of the lake track "Seestrecke" (see_hoehe.png, 256 x 256 over 256 x 256
// units centred on the origin): level ground at grey 64 (world height 0 with
// the track's scale of 0.1 units a step and offset -6.4), a lake basin in
// the middle (an ellipse of 44 x 27 units, 5 units deep) and hills rising
// outside the ellipse of 110 x 80 units, so the road loop between them
// stays level. The images are
// computed, so the same program always writes the same files. Uses the null
// Direct3D device; no window is opened.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/textcodec.h"

namespace {

DWORD argb(float a, float r, float g, float b) {
  auto c = [](float v) { return static_cast<DWORD>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A repeatable pattern in 0..1 from integer hashing.
float hash(unsigned x, unsigned y, unsigned salt) {
  unsigned h = x * 374761393u + y * 668265263u + salt * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

template <class F>
bool make(IDirect3DDevice9* dev, UINT size, F texel, const std::wstring& path, D3DXIMAGE_FILEFORMAT format) {
  IDirect3DTexture9* t = nullptr;
  if (FAILED(D3DXCreateTexture(dev, size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) return false;
  D3DLOCKED_RECT lr{};
  bool ok = SUCCEEDED(t->LockRect(0, &lr, nullptr, 0));
  if (ok) {
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x) {
        const DWORD v = texel(x, y);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
      }
    t->UnlockRect(0);
    ok = SUCCEEDED(D3DXSaveTextureToFileW(path.c_str(), format, t, nullptr));
    if (!ok) std::fprintf(stderr, "make_terrain: cannot write %s\n", win32::wideToUtf8(path).c_str());
  }
  t->Release();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_terrain <folder>\n");
    return 2;
  }
  std::wstring folder = win32::utf8ToWide(argv[1]);
  if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'\\';

  IDirect3D9* d3d = d3d9::createNullDirect3D();
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev))) {
    std::fprintf(stderr, "make_terrain: no null device\n");
    return 1;
  }
  const float pi = 3.14159265f;
  bool ok = true;

  // Hills: a few sine waves, pressed flat towards a valley through the
  // middle along z; grey so every channel holds the height.
  ok = ok && make(
                 dev, 256,
                 [pi](UINT x, UINT y) {
                   const float u = x / 255.0f, v = y / 255.0f;
                   float h = 0.5f + 0.25f * std::sin(2 * pi * u * 1.5f) * std::cos(2 * pi * v) +
                             0.12f * std::sin(2 * pi * (u + v) * 3.0f) + 0.05f * std::cos(2 * pi * u * 7.0f);
                   const float valley = std::fmin(1.0f, std::fabs(u - 0.5f) * 4.0f);
                   h = 0.3f + (h - 0.3f) * valley;
                   return argb(1, h, h, h);
                 },
                 folder + L"terrain_hoehe.png", D3DXIFF_PNG);

  // The lake track: the basin, the level ring and the hills around it.
  ok = ok && make(
                 dev, 256,
                 [pi](UINT x, UINT y) {
                   const float wx = (x / 255.0f - 0.5f) * 256.0f, wz = (y / 255.0f - 0.5f) * 256.0f;
                   float h = 64.0f;
                   const float lake = std::sqrt((wx / 44.0f) * (wx / 44.0f) + (wz / 27.0f) * (wz / 27.0f));
                   if (lake < 1.0f) h -= 50.0f * std::fmin(1.0f, (1.0f - lake) * 2.5f);
                   const float ring = std::sqrt((wx / 110.0f) * (wx / 110.0f) + (wz / 80.0f) * (wz / 80.0f));
                   if (ring > 1.0f) {
                     const float rise = std::fmin(1.0f, (ring - 1.0f) * 3.0f);
                     const float wave = 0.75f + 0.25f * std::sin(wx * 0.07f) * std::cos(wz * 0.05f);
                     h += 150.0f * rise * rise * wave;
                   }
                   const float v = std::fmin(h, 255.0f) / 255.0f;
                   return argb(1, v, v, v);
                 },
                 folder + L"see_hoehe.png", D3DXIFF_PNG);

  struct Layer {
    const wchar_t* file;
    float r, g, b, grain;
  };
  const Layer layers[] = {{L"terrain_gras.dds", 0.25f, 0.5f, 0.15f, 0.15f},
                          {L"terrain_fels.dds", 0.45f, 0.42f, 0.4f, 0.3f},
                          {L"terrain_sand.dds", 0.8f, 0.72f, 0.5f, 0.1f},
                          {L"terrain_erde.dds", 0.4f, 0.28f, 0.16f, 0.2f}};
  unsigned salt = 1;
  for (const Layer& l : layers) {
    ok = ok && make(
                   dev, 128,
                   [&l, salt](UINT x, UINT y) {
                     const float n = 1.0f + l.grain * (hash(x, y, salt) - 0.5f);
                     return argb(1, l.r * n, l.g * n, l.b * n);
                   },
                   folder + l.file, D3DXIFF_DDS);
    ++salt;
  }
  // Bumps: a normal map of small round dents, (0.5, 0.5, 1) on level ground.
  ok = ok && make(
                 dev, 128,
                 [pi](UINT x, UINT y) {
                   const float nx = 0.5f + 0.3f * std::sin(2 * pi * x / 16.0f);
                   const float ny = 0.5f + 0.3f * std::sin(2 * pi * y / 16.0f);
                   return argb(1, nx, ny, 1.0f);
                 },
                 folder + L"terrain_bump.dds", D3DXIFF_DDS);

  dev->Release();
  d3d->Release();
  if (!ok) {
    std::fprintf(stderr, "make_terrain: failed\n");
    return 1;
  }
  std::printf("make_terrain: terrain textures written\n");
  return 0;
}
