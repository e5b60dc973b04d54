// One frame of 1,000 small draws with state changes between them, on the
// OpenGL device (offscreen, software rendering here) and on the null device;
// on the OpenGL device also a copy of a full-screen target into another of
// its size (what the post effects do between their stages), one full-screen
// pass of the simplest kind (a quad reading 0, 1, 2 or 4 textures into a
// 1024 x 768 target: what every post effect, deferred light and compose
// costs at the least), making a full-screen target and a mip-mapped
// texture that are written whole before they are used, and the ways of
// making one split shadow map far again before it is drawn.
// Offscreen, the OpenGL device keeps Mesa's rasterizer on the calling thread;
// run with LP_NUM_THREADS=8 (for example) to measure the threaded rasterizer,
// whose frame times jump when the machine is busy (--benchmark_repetitions
// shows it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

struct TLVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct Scene {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* textures[2] = {};
  IDirect3DVertexBuffer9* quads = nullptr;

  bool create(d3d9::Backend backend) {
    d3d = backend == d3d9::Backend::Null ? d3d9::createNullDirect3D() : d3d9::createGLDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    for (int t = 0; t < 2; ++t) {
      dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
      D3DLOCKED_RECT lr{};
      textures[t]->LockRect(0, &lr, nullptr, 0);
      for (int i = 0; i < 64; ++i) static_cast<DWORD*>(lr.pBits)[i] = t ? 0x80FF8040u : 0xFF20A0FFu;
      textures[t]->UnlockRect(0);
    }
    // 1,000 small quads (4 vertices each) in one static buffer.
    dev->CreateVertexBuffer(1000 * 4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &quads, nullptr);
    void* p = nullptr;
    quads->Lock(0, 0, &p, 0);
    auto* v = static_cast<TLVertex*>(p);
    for (int i = 0; i < 1000; ++i) {
      const float x = static_cast<float>(i % 32) * 2.0f, y = static_cast<float>(i / 32) * 2.0f;
      const D3DCOLOR c = 0xFF000000u | static_cast<DWORD>(i * 2654435761u >> 8);
      v[i * 4 + 0] = {x - 0.5f, y - 0.5f, 0.5f, 1, c, 0, 0};
      v[i * 4 + 1] = {x + 3.5f, y - 0.5f, 0.5f, 1, c, 1, 0};
      v[i * 4 + 2] = {x - 0.5f, y + 3.5f, 0.5f, 1, c, 0, 1};
      v[i * 4 + 3] = {x + 3.5f, y + 3.5f, 0.5f, 1, c, 1, 1};
    }
    quads->Unlock();
    return true;
  }

  void frame() {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0);
    dev->BeginScene();
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetStreamSource(0, quads, 0, sizeof(TLVertex));
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (UINT i = 0; i < 1000; ++i) {
      dev->SetTexture(0, textures[i & 1]);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) ? TRUE : FALSE);
      dev->SetRenderState(D3DRS_ZENABLE, (i & 4) ? D3DZB_TRUE : D3DZB_FALSE);
      dev->SetSamplerState(0, D3DSAMP_MAGFILTER, (i & 8) ? D3DTEXF_LINEAR : D3DTEXF_POINT);
      dev->SetTextureStageState(0, D3DTSS_COLOROP, (i & 16) ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
      dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, i * 4, 2);
    }
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }

  ~Scene() {
    if (quads) quads->Release();
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    if (dev) dev->Release();
    if (d3d) d3d->Release();
  }
};

void frameOf1000Draws(benchmark::State& state, d3d9::Backend backend) {
  if (backend == d3d9::Backend::OpenGL) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string why;
    if (!d3d9::openGLAvailable(&why)) {
      state.SkipWithError(("OpenGL 4.5 is not available: " + why).c_str());
      return;
    }
  }
  Scene scene;
  if (!scene.create(backend)) {
    state.SkipWithError("no device");
    return;
  }
  scene.frame();  // programs and samplers made once, as in a running game
  for (auto _ : state) scene.frame();
  state.SetItemsProcessed(state.iterations() * 1000);
}

// The GL device of a scene, or none (the state says why).
bool openGLScene(benchmark::State& state, Scene& scene) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::string why;
  if (!d3d9::openGLAvailable(&why)) {
    state.SkipWithError(("OpenGL 4.5 is not available: " + why).c_str());
    return false;
  }
  if (!scene.create(d3d9::Backend::OpenGL)) {
    state.SkipWithError("no device");
    return false;
  }
  return true;
}

// Waits for the driver: a texel of the surface copied into a 1 x 1 target
// and read.
struct Probe {
  IDirect3DSurface9* texel = nullptr;
  IDirect3DSurface9* copy = nullptr;
  explicit Probe(IDirect3DDevice9* dev) {
    dev->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &texel, nullptr);
    dev->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
  }
  ~Probe() {
    if (texel) texel->Release();
    if (copy) copy->Release();
  }
  void wait(IDirect3DDevice9* dev, IDirect3DSurface9* of) {
    const RECT one{0, 0, 1, 1};
    dev->StretchRect(of, &one, texel, nullptr, D3DTEXF_NONE);
    dev->GetRenderTargetData(texel, copy);
  }
};

void BM_CopyFullScreenTarget_OpenGL(benchmark::State& state) {
  Scene scene;
  if (!openGLScene(state, scene)) return;
  IDirect3DDevice9* dev = scene.dev;
  IDirect3DTexture9* textures[2] = {};
  IDirect3DSurface9* surfaces[2] = {};
  for (int i = 0; i < 2; ++i) {
    dev->CreateTexture(1024, 768, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &textures[i], nullptr);
    textures[i]->GetSurfaceLevel(0, &surfaces[i]);
    dev->ColorFill(surfaces[i], nullptr, 0xFF406080u);
  }
  Probe probe(dev);
  for (auto _ : state) {
    dev->StretchRect(surfaces[0], nullptr, surfaces[1], nullptr, D3DTEXF_NONE);
    probe.wait(dev, surfaces[1]);
  }
  state.SetBytesProcessed(state.iterations() * 1024 * 768 * 4);
  for (int i = 0; i < 2; ++i) {
    surfaces[i]->Release();
    textures[i]->Release();
  }
}

// A 1024 x 768 quad into a target of that size, each texture stage
// modulating one more full-screen texture read (linear filter), waited for;
// no stage: the vertices' colour.
void BM_FullScreenPass_OpenGL(benchmark::State& state) {
  Scene scene;
  if (!openGLScene(state, scene)) return;
  IDirect3DDevice9* dev = scene.dev;
  const DWORD stages = static_cast<DWORD>(state.range(0));
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* surface = nullptr;
  dev->CreateTexture(1024, 768, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
  target->GetSurfaceLevel(0, &surface);
  IDirect3DTexture9* images[4] = {};
  for (DWORD t = 0; t < stages; ++t) {
    dev->CreateTexture(1024, 768, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &images[t], nullptr);
    D3DLOCKED_RECT lr{};
    images[t]->LockRect(0, &lr, nullptr, 0);
    for (UINT y = 0; y < 768; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
      for (UINT x = 0; x < 1024; ++x) row[x] = 0xFF000000u | ((x + y * 7 + t) * 2654435761u >> 8);
    }
    images[t]->UnlockRect(0);
  }
  TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                      {1023.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                      {-0.5f, 767.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                      {1023.5f, 767.5f, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  // The device's depth buffer is the 64 x 64 back buffer's: a pass without
  // depth has none (a smaller one would limit the drawing to its size).
  IDirect3DSurface9* depth = nullptr;
  dev->GetDepthStencilSurface(&depth);
  dev->SetDepthStencilSurface(nullptr);
  Probe probe(dev);
  auto pass = [&] {
    dev->SetRenderTarget(0, surface);
    dev->BeginScene();
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (DWORD t = 0; t < stages; ++t) {
      dev->SetTexture(t, images[t]);
      dev->SetSamplerState(t, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
      dev->SetSamplerState(t, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
      dev->SetTextureStageState(t, D3DTSS_TEXCOORDINDEX, 0);
      dev->SetTextureStageState(t, D3DTSS_COLOROP, t == 0 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
      dev->SetTextureStageState(t, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      dev->SetTextureStageState(t, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
    if (stages == 0) {
      // No read: the vertices' colour alone.
      dev->SetTexture(0, nullptr);
      dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    }
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
    dev->EndScene();
    probe.wait(dev, surface);
  };
  pass();  // the program made once
  for (auto _ : state) pass();
  state.SetItemsProcessed(state.iterations() * 1024 * 768);
  dev->SetDepthStencilSurface(depth);
  if (depth != nullptr) depth->Release();
  for (IDirect3DTexture9* t : images)
    if (t) t->Release();
  surface->Release();
  target->Release();
}

void BM_NewFullScreenTargetCleared_OpenGL(benchmark::State& state) {
  Scene scene;
  if (!openGLScene(state, scene)) return;
  IDirect3DDevice9* dev = scene.dev;
  Probe probe(dev);
  for (auto _ : state) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    dev->CreateTexture(1024, 768, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
    texture->GetSurfaceLevel(0, &surface);
    dev->ColorFill(surface, nullptr, 0xFF406080u);
    probe.wait(dev, surface);
    surface->Release();
    texture->Release();
  }
}

void BM_NewMipMappedTextureUploaded_OpenGL(benchmark::State& state) {
  Scene scene;
  if (!openGLScene(state, scene)) return;
  IDirect3DDevice9* dev = scene.dev;
  IDirect3DSurface9* back = nullptr;
  dev->GetRenderTarget(0, &back);
  // The texels in memory once; each new texture gets them all.
  IDirect3DTexture9* texels = nullptr;
  dev->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texels, nullptr);
  for (DWORD level = 0; level < texels->GetLevelCount(); ++level) {
    D3DLOCKED_RECT lr{};
    D3DSURFACE_DESC desc{};
    texels->GetLevelDesc(level, &desc);
    texels->LockRect(level, &lr, nullptr, 0);
    for (UINT y = 0; y < desc.Height; ++y) {
      auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) row[x] = 0xFF000000u | (x * 2654435761u >> 8);
    }
    texels->UnlockRect(level);
  }
  Probe probe(dev);
  for (auto _ : state) {
    IDirect3DTexture9* texture = nullptr;
    dev->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
    dev->UpdateTexture(texels, texture);
    dev->SetTexture(0, texture);
    dev->BeginScene();
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetStreamSource(0, scene.quads, 0, sizeof(TLVertex));
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    dev->EndScene();
    dev->SetTexture(0, nullptr);
    probe.wait(dev, back);
    texture->Release();
  }
  texels->Release();
  back->Release();
}

// One split shadow map made far again (R32F colour and a D24X8 depth
// buffer, 1024 texels square), how: 0 a target of its own cleared whole;
// its square in an atlas of three side by side (3072 x 1024) 1 cleared
// through the square's viewport, or with the atlas's depth cleared whole and
// the square's colour 2 cleared through its viewport, 3 copied from a far
// map (StretchRect), 4 filled (ColorFill). The driver clears a whole target
// at next to no cost and draws a clear of a part of it texel by texel.
void BM_ClearShadowSquare_OpenGL(benchmark::State& state) {
  Scene scene;
  if (!openGLScene(state, scene)) return;
  IDirect3DDevice9* dev = scene.dev;
  const int how = static_cast<int>(state.range(0));
  const UINT width = how == 0 ? 1024 : 3 * 1024;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* surface = nullptr;
  IDirect3DSurface9* depth = nullptr;
  dev->CreateTexture(width, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &target, nullptr);
  target->GetSurfaceLevel(0, &surface);
  dev->CreateDepthStencilSurface(width, 1024, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr);
  IDirect3DSurface9* oldDepth = nullptr;
  dev->GetDepthStencilSurface(&oldDepth);
  dev->SetRenderTarget(0, surface);
  dev->SetDepthStencilSurface(depth);
  const D3DVIEWPORT9 whole{0, 0, width, 1024, 0.0f, 1.0f};
  const D3DVIEWPORT9 square{1024, 0, 1024, 1024, 0.0f, 1.0f};
  IDirect3DTexture9* farTexture = nullptr;
  IDirect3DSurface9* far = nullptr;
  dev->CreateTexture(1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &farTexture, nullptr);
  farTexture->GetSurfaceLevel(0, &far);
  dev->ColorFill(far, nullptr, 0xffffffff);
  const RECT squareRect{1024, 0, 2048, 1024};
  Probe probe(dev);
  auto clear = [&] {
    if (how == 3) {
      dev->SetViewport(&whole);
      dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      dev->StretchRect(far, nullptr, surface, &squareRect, D3DTEXF_NONE);
    } else if (how == 4) {
      dev->SetViewport(&whole);
      dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      dev->ColorFill(surface, &squareRect, 0xffffffff);
    } else if (how == 2) {
      dev->SetViewport(&whole);
      dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      dev->SetViewport(&square);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffffffff, 1.0f, 0);
    } else {
      dev->SetViewport(how == 0 ? &whole : &square);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xffffffff, 1.0f, 0);
    }
    probe.wait(dev, surface);
  };
  clear();
  for (auto _ : state) clear();
  dev->SetDepthStencilSurface(oldDepth);
  if (oldDepth != nullptr) oldDepth->Release();
  depth->Release();
  far->Release();
  farTexture->Release();
  surface->Release();
  target->Release();
}

BENCHMARK(BM_CopyFullScreenTarget_OpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearShadowSquare_OpenGL)
    ->ArgName("how")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FullScreenPass_OpenGL)
    ->ArgName("reads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NewFullScreenTargetCleared_OpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewMipMappedTextureUploaded_OpenGL)->Unit(benchmark::kMillisecond);

void BM_Frame1000Draws_Null(benchmark::State& state) { frameOf1000Draws(state, d3d9::Backend::Null); }
void BM_Frame1000Draws_OpenGL(benchmark::State& state) { frameOf1000Draws(state, d3d9::Backend::OpenGL); }

BENCHMARK(BM_Frame1000Draws_Null)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame1000Draws_OpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
