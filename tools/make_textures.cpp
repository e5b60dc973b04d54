// make_textures <folder>: writes the demo's generated textures into a
// folder (data/Texturen): a DXT1 checker board with mip maps, a 32-bit atlas
// of four tiles (PNG), a sky cube map, a cloud cube map, a small volume
// texture (DDS), a tree (PNG: a green crown on a brown trunk, clear
// around them) and a wave normal map for the water (PNG).
// The images are computed, so the same program always writes the same
// files. Uses the null Direct3D device; no window is opened.
#include <array>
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

template <class F>
bool fill2D(IDirect3DTexture9* t, F texel) {
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  D3DLOCKED_RECT lr{};
  if (FAILED(t->LockRect(0, &lr, nullptr, 0))) return false;
  for (UINT y = 0; y < d.Height; ++y)
    for (UINT x = 0; x < d.Width; ++x) {
      const DWORD v = texel(x, y);
      std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
    }
  t->UnlockRect(0);
  return true;
}

// The unit direction of a texel's centre on a cube face of size texels
// (faces +x, -x, +y, -y, +z, -z as Direct3D orders and orients them).
std::array<float, 3> cubeDirection(UINT face, UINT x, UINT y, UINT size) {
  const float half = static_cast<float>(size) * 0.5f;
  const float u = (static_cast<float>(x) + 0.5f) / half - 1.0f, v = (static_cast<float>(y) + 0.5f) / half - 1.0f;
  const float dirs[6][3] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
  const float* d = dirs[face];
  const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return {d[0] / n, d[1] / n, d[2] / n};
}

bool save(IDirect3DBaseTexture9* t, const std::wstring& path, D3DXIMAGE_FILEFORMAT format) {
  if (FAILED(D3DXSaveTextureToFileW(path.c_str(), format, t, nullptr))) {
    std::fprintf(stderr, "make_textures: cannot write %s\n", win32::wideToUtf8(path).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_textures <folder>\n");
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
    std::fprintf(stderr, "make_textures: no null device\n");
    return 1;
  }
  bool ok = true;

  // A checker board in two greys with a red diagonal, stored as DXT1 with
  // its full mip chain.
  IDirect3DTexture9* plain = nullptr;
  IDirect3DTexture9* checker = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateTexture(dev, 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain)) &&
       fill2D(plain, [](UINT x, UINT y) {
         if (x == y || x + 1 == y) return argb(1, 0.8f, 0.1f, 0.1f);
         return ((x / 32 + y / 32) & 1) ? argb(1, 0.75f, 0.75f, 0.75f) : argb(1, 0.3f, 0.3f, 0.35f);
       });
  ok = ok && SUCCEEDED(D3DXCreateTexture(dev, 256, 256, 0, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &checker));
  if (ok) {
    IDirect3DSurface9 *dst = nullptr, *src = nullptr;
    checker->GetSurfaceLevel(0, &dst);
    plain->GetSurfaceLevel(0, &src);
    ok = SUCCEEDED(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0)) &&
         SUCCEEDED(D3DXFilterTexture(checker, nullptr, 0, D3DX_FILTER_BOX));
    dst->Release();
    src->Release();
    ok = ok && save(checker, folder + L"demo_checker.dds", D3DXIFF_DDS);
  }

  // An atlas of four 64x64 tiles (red, green, blue and a white ring on
  // transparent black) in a 256x64 image.
  IDirect3DTexture9* atlas = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateTexture(dev, 256, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &atlas)) &&
       fill2D(atlas,
              [](UINT x, UINT y) {
                const UINT tile = x / 64;
                const float fx = (x % 64) / 63.0f, fy = y / 63.0f;
                if (tile == 0) return argb(1, 1, fy * 0.5f, 0);
                if (tile == 1) return argb(1, 0, 1, fx * 0.5f);
                if (tile == 2) return argb(1, fy * 0.5f, 0, 1);
                const float dx = fx - 0.5f, dy = fy - 0.5f, r = std::sqrt(dx * dx + dy * dy);
                return r > 0.3f && r < 0.45f ? argb(1, 1, 1, 1) : argb(0, 0, 0, 0);
              }) &&
       save(atlas, folder + L"demo_atlas.png", D3DXIFF_PNG);

  // A sky: a gradient by the height of the direction, pale at the horizon
  // and deep blue at the zenith, the same below the horizon. The colour
  // depends on the direction alone, so the faces meet without a seam.
  IDirect3DCubeTexture9* sky = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateCubeTexture(dev, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sky));
  for (UINT face = 0; ok && face < 6; ++face) {
    D3DLOCKED_RECT lr{};
    ok = SUCCEEDED(sky->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &lr, nullptr, 0));
    for (UINT y = 0; ok && y < 64; ++y)
      for (UINT x = 0; x < 64; ++x) {
        const float dy = cubeDirection(face, x, y, 64)[1];
        const float up = std::sqrt(std::fmax(dy, 0.0f));
        const DWORD v = argb(1, 0.6f - 0.35f * up, 0.72f + 0.08f * up, 0.92f);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &v, 4);
      }
    if (ok) sky->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  ok = ok && SUCCEEDED(D3DXFilterTexture(sky, nullptr, 0, D3DX_FILTER_BOX)) &&
       save(sky, folder + L"demo_sky.dds", D3DXIFF_DDS);

  // Clouds: a cube map whose texels hold the cloud density (grey and alpha)
  // of their direction, a few overlapping waves that leave gaps of sky.
  IDirect3DCubeTexture9* clouds = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateCubeTexture(dev, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &clouds));
  for (UINT face = 0; ok && face < 6; ++face) {
    D3DLOCKED_RECT lr{};
    ok = SUCCEEDED(clouds->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &lr, nullptr, 0));
    for (UINT y = 0; ok && y < 64; ++y)
      for (UINT x = 0; x < 64; ++x) {
        const std::array<float, 3> d = cubeDirection(face, x, y, 64);
        const float dx = d[0], dy = d[1], dz = d[2];
        const float wave = std::sin(7.0f * dx + 1.0f) * std::sin(5.0f * dz + 2.0f) +
                           0.5f * std::sin(13.0f * dx - 3.0f * dy + 11.0f * dz) +
                           0.3f * std::sin(23.0f * dz + 17.0f * dx);
        const float density = std::fmin(std::fmax(wave * 0.6f + 0.1f, 0.0f), 1.0f);
        const DWORD c = argb(density, density, density, density);
        std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
      }
    if (ok) clouds->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  ok = ok && save(clouds, folder + L"demo_wolken.dds", D3DXIFF_DDS);

  // A tree seen from the side, 64 x 128: a trunk in the lower quarter and a
  // pointed crown above it; everything else fully transparent.
  IDirect3DTexture9* tree = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateTexture(dev, 64, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tree)) &&
       fill2D(tree,
              [](UINT x, UINT y) {
                const float fx = (x + 0.5f) / 64.0f - 0.5f, fy = 1.0f - (y + 0.5f) / 128.0f;  // fy 0 at the foot
                if (fy < 0.25f) return std::fabs(fx) < 0.06f ? argb(1, 0.4f, 0.25f, 0.1f) : argb(0, 0, 0, 0);
                const float halfWidth = 0.45f * (1.0f - (fy - 0.25f) / 0.75f);
                return std::fabs(fx) < halfWidth ? argb(1, 0.15f, 0.45f + 0.2f * fy, 0.12f) : argb(0, 0, 0, 0);
              }) &&
       save(tree, folder + L"demo_baum.png", D3DXIFF_PNG);

  // Waves: a normal map of 128 x 128 that tiles, the slopes of a few
  // crossing wave trains of whole periods across the image; x and y of the
  // normal in red and green (0.5 is flat), its height in blue.
  IDirect3DTexture9* waves = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateTexture(dev, 128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &waves)) &&
       fill2D(waves,
              [](UINT x, UINT y) {
                // Wave numbers (periods across the image), amplitude, phase.
                const float trains[5][4] = {{3, 1, 0.030f, 0.0f},
                                            {-2, 3, 0.022f, 1.3f},
                                            {5, -4, 0.012f, 2.1f},
                                            {1, 7, 0.008f, 0.7f},
                                            {-9, -5, 0.005f, 4.0f}};
                const float pi2 = 6.2831853f, u = x / 128.0f, v = y / 128.0f;
                float du = 0.0f, dv = 0.0f;
                for (const auto& t : trains) {
                  const float c = std::cos(pi2 * (t[0] * u + t[1] * v) + t[3]) * t[2] * pi2;
                  du += c * t[0];
                  dv += c * t[1];
                }
                const float n = std::sqrt(du * du + dv * dv + 1.0f);
                return argb(1, 0.5f - 0.5f * du / n, 0.5f - 0.5f * dv / n, 0.5f + 0.5f / n);
              }) &&
       save(waves, folder + L"demo_wellen.png", D3DXIFF_PNG);

  // A 16x16x16 volume: red along x, green along y, blue along z.
  IDirect3DVolumeTexture9* volume = nullptr;
  ok = ok && SUCCEEDED(D3DXCreateVolumeTexture(dev, 16, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume));
  if (ok) {
    D3DLOCKED_BOX lb{};
    ok = SUCCEEDED(volume->LockBox(0, &lb, nullptr, 0));
    for (UINT z = 0; ok && z < 16; ++z)
      for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
          const DWORD v = argb(1, x / 15.0f, y / 15.0f, z / 15.0f);
          std::memcpy(static_cast<BYTE*>(lb.pBits) + z * lb.SlicePitch + y * lb.RowPitch + x * 4, &v, 4);
        }
    if (ok) volume->UnlockBox(0);
    ok = ok && save(volume, folder + L"demo_volume.dds", D3DXIFF_DDS);
  }

  for (IUnknown* u : {static_cast<IUnknown*>(plain), static_cast<IUnknown*>(checker), static_cast<IUnknown*>(atlas),
                      static_cast<IUnknown*>(sky), static_cast<IUnknown*>(clouds), static_cast<IUnknown*>(tree),
                      static_cast<IUnknown*>(waves), static_cast<IUnknown*>(volume)})
    if (u) u->Release();
  dev->Release();
  d3d->Release();
  if (!ok) {
    std::fprintf(stderr, "make_textures: failed\n");
    return 1;
  }
  std::printf("make_textures: demo textures written\n");
  return 0;
}
