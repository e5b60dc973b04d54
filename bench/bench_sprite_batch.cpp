// A frame of 10,000 sprites of four textures through the engine's
// effect-driven sprite batch (the demo sprite effect), on the null device
// (recording, batching and the ring) and on the OpenGL device (offscreen,
// software rendering here, so the figure includes the rasteriser).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Sprite.h"
#include "engine/graphics/SpritePair.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

// Times one fixed sprite frame on either of two Direct3D backends. BenchD3D installs the matching
// factory in its constructor, so the choice is in place before Scene::create() calls init(). Scene
// owns the window, device, effect and textures, and frame() may be called only after create() has
// returned true. run() ties them together: it creates the scene, draws once untimed, then times
// the repeated frames.
class BenchD3D : public Trov::D3DInterface {
 public:
  explicit BenchD3D(d3d9::Backend backend) {
    if (backend == d3d9::Backend::Null) setDirect3DFactory([](UINT) { return d3d9::createNullDirect3D(); });
    else setDirect3DFactory([](UINT) { return d3d9::createGLDirect3D(); });
  }
};

struct Scene {
  Trov::Window window;
  // Points at the window member, which therefore has to be declared first.
  Trov::D3DInitParams params{&window};
  std::unique_ptr<BenchD3D> d3d;
  std::unique_ptr<Trov::Effect> effect;
  IDirect3DTexture9* textures[4] = {};

  bool create(d3d9::Backend backend) {
    if (backend == d3d9::Backend::OpenGL) {
      // The final 0 keeps a video driver already chosen in the environment.
      setenv("SDL_VIDEODRIVER", "offscreen", 0);
      if (!d3d9::openGLAvailable()) return false;
    }
    // The demo effect from the game root in the source tree; nothing is written there.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::Effect::useEffectCache = false;
    Trov::Effect::writeEffectCache = false;
    params.m_displayMode = D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8};
    d3d = std::make_unique<BenchD3D>(backend);
    if (!d3d->init(params)) return false;
    // The effect class holds the device in a static setting, so it is set before the effect is
    // created and cleared again in the destructor.
    Trov::Effect::setDeviceInterface(d3d.get());
    effect = std::make_unique<Trov::Effect>(false);
    Trov::XMLNode node;
    if (!node.load(L"<EFFECT NAME=\"Sprite\"><FILE FILENAME=\"data\\fx\\sprite.fx\"/></EFFECT>", 1) ||
        !effect->createFromNode(node))
      return false;
    IDirect3DDevice9* dev = d3d->getDevice();
    for (int t = 0; t < 4; ++t) {
      dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures[t], nullptr);
      D3DLOCKED_RECT lr{};
      textures[t]->LockRect(0, &lr, nullptr, 0);
      // Opaque, with six colour bits moved up per texture: t = 0 gives 0xFF00003F, t = 3 gives
      // 0xFFFC0000. The shift never reaches the alpha byte.
      for (int i = 0; i < 64; ++i) static_cast<DWORD*>(lr.pBits)[i] = 0xFF000000u | (0x3F << (t * 6));
      textures[t]->UnlockRect(0);
    }
    return true;
  }

  void frame() {
    IDirect3DDevice9* dev = d3d->getDevice();
    Trov::Sprite& sprite = d3d->getSprites()->getSprite();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020u, 1.0f, 0);
    dev->BeginScene();
    sprite.begin(D3DXSPRITE_ALPHABLEND, effect.get());
    const RECT source{0, 0, 8, 8};
    const float rotation = 0;
    for (int i = 0; i < 10000; ++i) {
      // 632 and 472 are the 640 x 480 screen less the 8-pixel sprite, so no sprite leaves it.
      // Sprite 9999 is in row 15 and lands at x = 519, y = 90.
      const D3DXVECTOR2 at(static_cast<float>(i % 632), static_cast<float>((i / 632) * 6 % 472));
      // The texture changes with each sprite (0, 1, 2, 3, 0, ...), so neighbours in drawing order
      // never share one.
      sprite.draw2D(&textures[i & 3], &source, nullptr, nullptr, &rotation, &at, 0xFFFFFFFFu);
    }
    sprite.end();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }

  ~Scene() {
    // Entries are still null if create() failed early. Textures and effect go here, before the
    // members, and with them the device, are destroyed.
    for (IDirect3DTexture9* t : textures)
      if (t) t->Release();
    effect.reset();
    Trov::Effect::setDeviceInterface(nullptr);
  }
};

void run(benchmark::State& state, d3d9::Backend backend) {
  Scene scene;
  if (!scene.create(backend)) {
    state.SkipWithError("no device or sprite effect here");
    return;
  }
  // Keeps the cost of first-time work out of the timed frames.
  scene.frame();
  for (auto _ : state) scene.frame();
  // Must match the loop count in frame(), or the sprites-per-second figure is wrong.
  state.SetItemsProcessed(state.iterations() * 10000);
}

void BM_SpriteBatch10000_Null(benchmark::State& s) { run(s, d3d9::Backend::Null); }
void BM_SpriteBatch10000_OpenGL(benchmark::State& s) { run(s, d3d9::Backend::OpenGL); }

BENCHMARK(BM_SpriteBatch10000_Null)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpriteBatch10000_OpenGL)->Unit(benchmark::kMillisecond);

}  // namespace
