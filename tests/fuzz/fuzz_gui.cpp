// Fuzz target of the GUI file reader and of what the GUI does with the
// windows it builds.
//
// The input is a GUI file's bytes (UTF-16LE with FF FE, else one byte per
// character). It is loaded into the GUI system on a null device of 800 x 600
// (drawing into a 64 x 64 target) with two textures ("Knopf", "Form"), a bitmap-free font system with the
// style "default" and a text table; then every window is laid out, updated,
// moved to its goals "AN" and "AUS" at once and over time, copied, measured
// (labels), pressed, dragged and released at a few points, and drawn in two
// frames; last the GUI lets go of everything.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
#include "engine/gui/GUILabel.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"

namespace {

class FuzzD3D : public Trov::D3DInterface {
 public:
  FuzzD3D() {
    setDirect3DFactory([](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createNullDirect3D() : nullptr; });
  }
};

class FuzzFonts : public Trov::D3DXFontInterface {
 public:
  explicit FuzzFonts(Trov::D3DInterface* d3d) : D3DXFontInterface(d3d) {}
};

struct World {
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  FuzzD3D d3d;
  std::unique_ptr<FuzzFonts> fonts;
  Trov::TextManager texts;
  bool ready = false;

  World() {
    Trov::LogSilence quiet;
    win32::takeMessageBoxes();
    params.m_displayMode = D3DDISPLAYMODE{800, 600, 60, D3DFMT_X8R8G8B8};
    if (!d3d.init(params)) return;
    Trov::BaseTexture::setDeviceInterface(&d3d);
    // A small target and stencil: the null device clears on the processor,
    // so stencil clears over the whole screen would dominate every run.
    IDirect3DDevice9* device = d3d.getDevice();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    if (device->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr) ==
            D3D_OK &&
        device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr) ==
            D3D_OK) {
      device->SetRenderTarget(0, target);
      device->SetDepthStencilSurface(depth);
    }
    if (target) target->Release();
    if (depth) depth->Release();
    fonts = std::make_unique<FuzzFonts>(&d3d);
    Trov::XMLNode fontConfig;
    if (fontConfig.load(L"<FONTS><FONTSTYLE NAME=\"default\"/><FONTSTYLE NAME=\"Hell\" DRAW_HG=\"1\"/></FONTS>", 1))
      fonts->load(fontConfig);
    Trov::XMLNode textConfig;
    if (textConfig.load(L"<TEXTE DEF_LANGUAGE=\"D\"><TEXT NAME=\"T\" LANG=\"D\">\"|Hallo|\"</TEXT></TEXTE>", 1))
      texts.load(textConfig);
    Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
    gui.setD3DInterface(&d3d);
    gui.setFontInterface(fonts.get());
    gui.setTextManager(&texts);
    ready = true;
  }

  void addTextures() {
    for (const wchar_t* name : {L"Knopf", L"Form"}) {
      auto* t = new Trov::Texture2D;
      t->create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
      t->setName(name);
      d3d.getTextureManager()->add(t, true);
    }
  }
};

World& world() {
  static World w;
  return w;
}

Trov::MouseState mouseAt(float x, float y, bool held) {
  Trov::MouseState m;
  m.x = x;
  m.y = y;
  m.raw.rgbButtons[0] = held ? 0x80 : 0;
  return m;
}

void frame(IDirect3DDevice9* device, Trov::GUISystem& gui) {
  device->BeginScene();
  gui.draw();
  device->EndScene();
  d3d9::clearNullDrawLog(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  if (!w.ready) return 0;
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  w.addTextures();
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  IDirect3DDevice9* device = w.d3d.getDevice();
  gui.load(root);

  std::vector<Trov::GUIWindow*> all;
  gui.getAllWindows(all);
  if (all.size() > 2000) all.resize(2000);
  for (Trov::GUIWindow* window : all) window->addRef();
  gui.updateAllRects();
  gui.update(0.1);
  frame(device, gui);
  for (std::size_t i = 0; i < all.size(); ++i) {
    Trov::GUIWindow* window = all[i];
    if (i % 2 == 0) {
      window->setAnimationGoal(L"AUS");
      window->startAnimation(L"AN", 4.0);
    } else {
      window->startAnimation(L"AUS", -3.0);
    }
    Trov::GUIWindow* copy = window->clone();
    copy->update(0.05);
    copy->release();
    if (auto* label = dynamic_cast<Trov::GUILabel*>(window)) label->calcTextRect();
  }
  const float points[][2] = {{10, 10}, {400, 300}, {790, 590}, {123, 456}};
  for (const auto& p : points) {
    Trov::MouseState down = mouseAt(p[0], p[1], true);
    gui.onMouseButtonPressed(down, 0);
    Trov::MouseState drag = mouseAt(p[0] + 17, p[1] - 9, true);
    gui.onMouseMoved(drag);
    gui.onMouseButtonReleased(drag, 0);
    Trov::MouseState hover = mouseAt(p[1], p[0], false);
    gui.onMouseMoved(hover);
    gui.onMouseButtonPressed(hover, 1);
    gui.onMouseButtonReleased(hover, 1);
  }
  gui.update(0.2);
  gui.update(0.5);
  frame(device, gui);

  for (Trov::GUIWindow* window : all) window->release();
  gui.releaseAll();
  w.d3d.getTextureManager()->releaseAll();
  return 0;
}
