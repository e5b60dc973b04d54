// 2D frames through the D3DX layer: 10,000 sprites of four textures, and
// 1,000 short texts through one sprite batch, on the null device (the
// layer's own work) and on the OpenGL device (offscreen, software rendering
// here, so the OpenGL figures include the rasteriser).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9core.h"

namespace {

// Measures how long a small 256 x 256 device takes for a frame full of sprites or short texts.
// Each benchmark goes through run, which builds one Scene for the chosen back end, draws one frame
// outside the timing and then repeats it inside. Both kinds of frame share one sprite batch and
// run from clear to present, so they need a create that succeeded. The Scene owns its interfaces
// and releases them when run returns.
struct Scene {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* textures[4] = {};
  ID3DXSprite* sprite = nullptr;
  ID3DXFont* font = nullptr;

  bool create(d3d9::Backend backend) {
    if (backend == d3d9::Backend::OpenGL) {
      // The last argument 0 keeps a driver the caller has already named.
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
      if (!d3d9::openGLAvailable()) return false;
    }
    d3d = backend == d3d9::Backend::Null ? d3d9::createNullDirect3D() : d3d9::createGLDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 256;
    pp.BackBufferHeight = 256;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    // Present must not wait for the display's refresh, or the refresh interval would hide the
    // drawing time.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    for (int t = 0; t < 4; ++t) {
      dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
      D3DLOCKED_RECT lr{};
      textures[t]->LockRect(0, &lr, nullptr, 0);
      // Opaque, with six colour bits that move up per texture: t = 1 gives 0xFF000FC0. The flat
      // index counts on rows of 8 x 4 = 32 bytes.
      for (int i = 0; i < 64; ++i) static_cast<DWORD*>(lr.pBits)[i] = 0xFF000000u | (0x3F << (t * 6));
      textures[t]->UnlockRect(0);
    }
    return SUCCEEDED(D3DXCreateSprite(dev, &sprite)) &&
           SUCCEEDED(D3DXCreateFontW(dev, 15, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, L"DejaVu Sans", &font));
  }

  void sprites() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    dev->BeginScene();
    // The loop changes texture with every sprite; sorting lets the batch group them by texture
    // instead of switching 10,000 times.
    sprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
    for (int i = 0; i < 10000; ++i) {
      // Keeps each 8 x 8 sprite inside the target: the last one, i = 9999, lands at x = 79, y = 40
      // * 6 = 240.
      const D3DXVECTOR3 pos(static_cast<float>(i % 248), static_cast<float>((i / 248) * 6 % 248), 0);
      sprite->Draw(textures[i & 3], nullptr, nullptr, &pos, 0xFFFFFFFFu);
    }
    sprite->End();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }

  void texts() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    dev->BeginScene();
    sprite->Begin(D3DXSPRITE_ALPHABLEND);
    for (int i = 0; i < 1000; ++i) {
      // A grid of 8 columns by 16 rows that starts over after 128 texts: i = 137 gives column 1,
      // row 17 % 16 = 1, so the cell from (32, 16) to (64, 32).
      RECT r{(i % 8) * 32, (i / 8) % 16 * 16, (i % 8) * 32 + 32, (i / 8) % 16 * 16 + 16};
      // Given the open sprite, the font adds its glyphs to that batch rather than starting one per
      // text.
      font->DrawTextW(sprite, L"Rd 3", -1, &r, DT_NOCLIP, 0xFFFFFFFFu);
    }
    sprite->End();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }

  ~Scene() {
    // The null checks cover a create that stopped early; the device goes after the objects made on
    // it.
    if (font) font->Release();
    if (sprite) sprite->Release();
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
};

void run(benchmark::State& state, d3d9::Backend backend, bool text) {
  Scene scene;
  if (!scene.create(backend)) {
    state.SkipWithError("no device or font here");
    return;
  }
  text ? scene.texts() : scene.sprites();  // glyphs and programs made once, as in a running game
  for (auto _ : state) text ? scene.texts() : scene.sprites();
  // These counts must match the loops in texts and sprites, or the items per second are wrong.
  state.SetItemsProcessed(state.iterations() * (text ? 1000 : 10000));
}

void BM_Frame10000Sprites_Null(benchmark::State& s) { run(s, d3d9::Backend::Null, false); }
void BM_Frame10000Sprites_OpenGL(benchmark::State& s) { run(s, d3d9::Backend::OpenGL, false); }
void BM_Frame1000Texts_Null(benchmark::State& s) { run(s, d3d9::Backend::Null, true); }
void BM_Frame1000Texts_OpenGL(benchmark::State& s) { run(s, d3d9::Backend::OpenGL, true); }

BENCHMARK(BM_Frame10000Sprites_Null)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame10000Sprites_OpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1000Texts_Null)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1000Texts_OpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
