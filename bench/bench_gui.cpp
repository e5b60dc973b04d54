// One GUI frame (GUISystem update + draw) on the null device: a menu of
// eight panels with a title label and five textured buttons each (56
// windows), half of the buttons animating, and one panel marked. The second
// figure makes every panel clip its children to its shape, which adds the
// stencil builds. The null device records the draws (into a small target),
// so the figures are the GUI's own work and the sprite batch's, without a
// rasteriser.
//
// Then the game's own menus at 1024 x 768: the demo's GUI files, fonts and
// GUIMENU file, a frame of the GUI and the menus (update and draw, as the
// game's tick and render slot run them) with the main menu shown, or with
// the options screen and its help window shown (the scroll panel clips its
// text), on the null device and on the OpenGL back end (the software driver
// without a display: SDL's offscreen driver). The OpenGL figures wait for
// the driver after each frame; their CPU time is the calling thread's. The
// counters update_us and draw_us are the wall time per frame of the update
// and of the draw calls (on OpenGL the driver's work on the calling thread:
// the software driver transforms, sets up and bins every triangle there).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchGL.h"
#include "engine/core/MyLogger.h"
#include "engine/core/TextManager.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"

namespace {

class NullD3D : public Trov::D3DInterface {
 public:
  NullD3D() {
    setDirect3DFactory([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createNullDirect3D() : nullptr; });
  }
};

class BenchFonts : public Trov::D3DXFontInterface {
 public:
  explicit BenchFonts(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
};

std::wstring menu(bool clip) {
  std::wstring gui = L"<GUI>";
  for (int p = 0; p < 8; ++p) {
    const std::wstring x = std::to_wstring(20 + (p % 4) * 190);
    const std::wstring y = std::to_wstring(20 + (p / 4) * 280);
    gui += L"<WINDOW NAME=\"Panel" + std::to_wstring(p) + L"\"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"" + x +
           L"\" Y_OFF=\"" + y + L"\"/><SIZE X_OFF=\"180\" Y_OFF=\"260\"/></GUIRECT><OPTIONS DRAW_IN_CLIENT_ONLY=\"" +
           (clip ? L"1" : L"0") +
           L"\"/><DRAWOPTIONS TEX_NORMAL=\"Panel\" TEX_SHAPE=\"Panel\" ACTIVE_BLEND=\"0.2\" TEX_MARK=\"Mark\"/>"
           L"</WINDOW_PARAMS>"
           L"<WINDOW NAME=\"Title" +
           std::to_wstring(p) +
           L"\" TYPE=\"LABEL\"><WINDOW_PARAMS><GUIRECT><POS_TL/><SIZE X_REL=\"1\" Y_OFF=\"30\"/></GUIRECT>"
           L"</WINDOW_PARAMS><LABEL_PARAMS TEXT_ID=\"TITLE\"/></WINDOW>";
    for (int b = 0; b < 5; ++b) {
      gui += L"<WINDOW NAME=\"Button" + std::to_wstring(p * 5 + b) +
             L"\"><WINDOW_PARAMS><GUIRECT><POS_TL X_OFF=\"10\" Y_OFF=\"" + std::to_wstring(40 + b * 44) +
             L"\"/><SIZE X_OFF=\"160\" Y_OFF=\"36\"/></GUIRECT><DRAWOPTIONS TEX_NORMAL=\"Button\" "
             L"TEX_MARK=\"Mark\" ACTIVE_BLEND=\"0.1\" INACTIVE_BLEND=\"0.3\"/>"
             L"<ANIMATION_GOAL NAME=\"AN\"><GUIRECT><POS_TL X_OFF=\"10\" Y_OFF=\"" +
             std::to_wstring(40 + b * 44) +
             L"\"/><SIZE X_OFF=\"160\" Y_OFF=\"36\"/></GUIRECT><DRAWOPTIONS TEX_NORMAL=\"Button\" TEX_MARK=\"Mark\" "
             L"ALPHA=\"1\"/></ANIMATION_GOAL>"
             L"<ANIMATION_GOAL NAME=\"AUS\"><GUIRECT><POS_TL X_OFF=\"-170\" Y_OFF=\"" +
             std::to_wstring(40 + b * 44) +
             L"\"/><SIZE X_OFF=\"160\" Y_OFF=\"36\"/></GUIRECT><DRAWOPTIONS TEX_NORMAL=\"Button\" TEX_MARK=\"Mark\" "
             L"ALPHA=\"0.2\"/></ANIMATION_GOAL></WINDOW_PARAMS></WINDOW>";
    }
    gui += L"</WINDOW>";
  }
  return gui + L"</GUI>";
}

struct Scene {
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  NullD3D d3d;
  std::unique_ptr<BenchFonts> fonts;
  Trov::TextManager texts;
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;

  bool create(bool clip) {
    win32::takeMessageBoxes();
    params.m_displayMode = D3DDISPLAYMODE{800, 600, 60, D3DFMT_X8R8G8B8};
    if (!d3d.init(params)) return false;
    Trov::BaseTexture::setDeviceInterface(&d3d);
    // Draw into a small target with its own stencil: the null device clears
    // on the processor, and a stencil clear over the whole screen would
    // weigh more than the GUI itself (a graphics card clears it for free).
    IDirect3DDevice9* device = d3d.getDevice();
    if (device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) !=
            D3D_OK ||
        device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr) !=
            D3D_OK)
      return false;
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(depth);
    fonts = std::make_unique<BenchFonts>(&d3d);
    Trov::XMLNode fontConfig;
    fontConfig.load(
        L"<FONTS><FONTSTYLE NAME=\"default\"/><D3DXFONT NAME=\"default\" FONT_NAME=\"DejaVu Sans\" HEIGHT=\"16\" "
        L"SCALE_WITH_SCREEN=\"0\"/></FONTS>",
        1);
    fonts->load(fontConfig);
    fonts->createAllFonts();
    Trov::XMLNode textConfig;
    textConfig.load(L"<TEXTE DEF_LANGUAGE=\"D\"><TEXT NAME=\"TITLE\" LANG=\"D\">\"|Optionen|\"</TEXT></TEXTE>", 1);
    texts.load(textConfig);
    for (const wchar_t* name : {L"Panel", L"Button", L"Mark"}) {
      auto* t = new Trov::Texture2D;
      t->create(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
      t->setName(name);
      d3d.getTextureManager()->add(t, true);
    }
    gui.setD3DInterface(&d3d);
    gui.setFontInterface(fonts.get());
    gui.setTextManager(&texts);
    Trov::XMLNode root;
    if (!root.load(menu(clip), 1) || !gui.load(root)) return false;
    std::vector<Trov::GUIWindow*> all;
    gui.getAllWindows(all);
    for (std::size_t i = 0; i < all.size(); i += 2) all[i]->startAnimation(L"AUS", 0.5);
    Trov::MouseState mouse;
    mouse.x = 30;
    mouse.y = 30;
    gui.onMouseMoved(mouse);
    return true;
  }

  ~Scene() {
    if (target) target->Release();
    if (depth) depth->Release();
    gui.releaseAll();
    gui.setTextManager(nullptr);
    gui.setFontInterface(nullptr);
    gui.setD3DInterface(nullptr);
    fonts.reset();
    d3d.getTextureManager()->releaseAll();
    Trov::BaseTexture::setDeviceInterface(nullptr);
  }

  void frame() {
    gui.update(1.0 / 60.0);
    IDirect3DDevice9* device = d3d.getDevice();
    device->BeginScene();
    gui.draw();
    device->EndScene();
    d3d9::clearNullDrawLog(device);
  }
};

void BM_GUIFrame(benchmark::State& state) {
  Trov::LogSilence quiet;
  Scene scene;
  if (!scene.create(state.range(0) != 0)) {
    state.SkipWithError("the null device or the menu could not be made");
    return;
  }
  std::vector<Trov::GUIWindow*> all;
  scene.gui.getAllWindows(all);
  state.counters["windows"] = static_cast<double>(all.size());
  int frames = 0;
  for (auto _ : state) {
    scene.frame();
    // Keep the transitions running: restart them every two seconds.
    if (++frames % 120 == 0)
      for (std::size_t i = 0; i < all.size(); i += 2) all[i]->startAnimation((frames / 120) % 2 ? L"AN" : L"AUS", 0.5);
  }
}
BENCHMARK(BM_GUIFrame)->ArgName("clip")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------- the game's menus

// The demo's menus as the game loads them, drawn on a device of 1024 x 768.
struct GameMenus {
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  NullD3D nullDevice;
  benchgl::BenchDevice glDevice;
  benchgl::FrameProbe probe;
  Trov::D3DInterface* d3d = nullptr;
  std::unique_ptr<BenchFonts> fonts;
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  Trov::GUIMenuManager& menus = *Trov::GUIMenuManager::getInstance();
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  bool gl = false;
  double updateSeconds = 0.0;
  double drawSeconds = 0.0;

  bool create(bool openGL, bool options) {
    win32::takeMessageBoxes();
    gl = openGL;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    if (gl) {
      benchgl::useAllCores();
      if (!glDevice.open(1024, 768)) return false;
      d3d = glDevice.get();
      if (!probe.create(d3d->getDevice())) return false;
    } else {
      params.m_displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
      if (!nullDevice.init(params)) return false;
      d3d = &nullDevice;
      Trov::BaseTexture::setDeviceInterface(d3d);
      // A small target with its own stencil, as above: the null device
      // clears on the processor.
      IDirect3DDevice9* device = d3d->getDevice();
      if (device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) !=
              D3D_OK ||
          device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr) !=
              D3D_OK)
        return false;
      device->SetRenderTarget(0, target);
      device->SetDepthStencilSurface(depth);
    }
    fonts = std::make_unique<BenchFonts>(d3d);
    if (!fonts->loadFile(L"data\\fonts\\fonts.fnt")) return false;
    fonts->createAllFonts();
    gui.setD3DInterface(d3d);
    gui.setFontInterface(fonts.get());
    for (const wchar_t* file : {L"data\\GUI\\Common\\Vorlagen.gui", L"data\\GUI\\Common\\Hauptmenu.gui",
                                L"data\\GUI\\Common\\Beenden.gui", L"data\\GUI\\Common\\Optionen.gui"}) {
      if (!gui.loadFile(file)) return false;
    }
    menus.clear();
    if (!menus.loadFile(L"data\\GUI\\Common\\Menus.mnu")) return false;
    menus.resolveLinks();
    menus.update(0.0);
    if (options) {
      Trov::GUIMenu* main = menus.findMenu(L"HAUPTMENU");
      Trov::GUIMenu* screen = menus.findMenu(L"OPTIONSMENU");
      if (main == nullptr || screen == nullptr) return false;
      main->hide(0.0, true);
      screen->show(0.0, true);
      menus.update(0.0);
    }
    // Everything in place, the pointer on a button of the screen (the
    // options screen: the box "Detaillierte Bäume").
    for (int i = 0; i < 120; ++i) gui.update(1.0 / 60.0);
    Trov::MouseState mouse;
    mouse.x = options ? 600 : 200;
    mouse.y = options ? 245 : 432;
    gui.onMouseMoved(mouse);
    return true;
  }

  ~GameMenus() {
    probe.release();
    if (target) target->Release();
    if (depth) depth->Release();
    menus.clear();
    gui.releaseAll();
    gui.setFontInterface(nullptr);
    gui.setD3DInterface(nullptr);
    fonts.reset();
    if (!gl && d3d != nullptr) {
      d3d->getTextureManager()->releaseAll();
      Trov::BaseTexture::setDeviceInterface(nullptr);
    }
  }

  // The GUI's part of the game's tick and render slot; the wall time of
  // the update and of the draw calls are summed.
  void frame() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    gui.update(1.0 / 60.0);
    menus.update(1.0 / 60.0);
    const Clock::time_point updated = Clock::now();
    IDirect3DDevice9* device = d3d->getDevice();
    device->BeginScene();
    gui.draw();
    device->EndScene();
    const Clock::time_point drawn = Clock::now();
    updateSeconds += std::chrono::duration<double>(updated - start).count();
    drawSeconds += std::chrono::duration<double>(drawn - updated).count();
    if (gl) {
      device->Present(nullptr, nullptr, nullptr, nullptr);
      probe.finish(device);
    } else {
      d3d9::clearNullDrawLog(device);
    }
  }
};

void BM_GameMenuFrame(benchmark::State& state) {
  Trov::LogSilence quiet;
  GameMenus menus;
  if (!menus.create(state.range(0) != 0, state.range(1) != 0)) {
    state.SkipWithError("the device or the demo's menus could not be made");
    return;
  }
  std::vector<Trov::GUIWindow*> all;
  menus.gui.getAllWindows(all);
  int shown = 0;
  for (Trov::GUIWindow* w : all) {
    bool visible = true;
    for (const Trov::GUIWindow* a = w; a != nullptr && visible; a = a->getParent()) visible = a->getOptions().visible;
    shown += visible ? 1 : 0;
  }
  state.counters["windows"] = static_cast<double>(all.size());
  state.counters["shown"] = static_cast<double>(shown);
  for (auto _ : state) menus.frame();
  const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["update_us"] = menus.updateSeconds * 1e6 / frames;
  state.counters["draw_us"] = menus.drawSeconds * 1e6 / frames;
}
BENCHMARK(BM_GameMenuFrame)
    ->ArgNames({"gl", "options"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
