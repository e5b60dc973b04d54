// Fuzz target of the GUIMENU file reader and of what menus do with their
// links.
//
// The input is a GUIMENU file's bytes (UTF-16LE with FF FE, else one byte
// per character). A fixed GUI of three panels with buttons (names "A", "B",
// "C", "A1", "B1", "C1") is in the GUI system on the null device; the file's
// menus are loaded over it and their links resolved; then, with a manager
// update between rounds, every key code is pressed, the inputs the links
// name are activated, every window is clicked, and every menu is shown and
// hidden at a few speeds; last the menus and the GUI are released.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/gui/GUIMenu.h"
#include "engine/gui/GUIMenuLink.h"
#include "engine/gui/GUIMenuManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DirectInputInterface.h"
#include "engine/input/Input.h"
#include "engine/input/Inputmanager.h"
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

struct World {
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  FuzzD3D d3d;
  bool ready = false;

  World() {
    Trov::LogSilence quiet;
    win32::takeMessageBoxes();
    params.m_displayMode = D3DDISPLAYMODE{800, 600, 60, D3DFMT_X8R8G8B8};
    if (!d3d.init(params)) return;
    Trov::BaseTexture::setDeviceInterface(&d3d);
    Trov::GUISystem::getInstance()->setD3DInterface(&d3d);
    ready = true;
  }
};

World& world() {
  static World w;
  return w;
}

std::wstring panel(const std::wstring& name) {
  const std::wstring rect = L"<GUIRECT><POS_TL X_OFF=\"10\"/><SIZE X_OFF=\"50\" Y_OFF=\"50\"/></GUIRECT>";
  return L"<WINDOW NAME=\"" + name + L"\"><WINDOW_PARAMS>" + rect + L"<ANIMATION_GOAL NAME=\"AN\">" + rect +
         L"</ANIMATION_GOAL><ANIMATION_GOAL NAME=\"AUS\"><OPTIONS VISIBLE=\"0\"/></ANIMATION_GOAL></WINDOW_PARAMS>"
         L"<WINDOW NAME=\"" +
         name + L"1\" USER_ID=\"ID_" + name + L"\"/></WINDOW>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  if (!w.ready) return 0;
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::GUISystem& gui = *Trov::GUISystem::getInstance();
  Trov::GUIMenuManager& menus = *Trov::GUIMenuManager::getInstance();
  Trov::XMLNode screen;
  if (screen.load(L"<GUI>" + panel(L"A") + panel(L"B") + panel(L"C") + L"</GUI>", 1)) gui.load(screen);

  menus.load(root);
  menus.resolveLinks();
  std::vector<std::wstring> inputs;
  for (Trov::GUIMenu* menu : menus.getMenus())
    for (Trov::GUIMenuLink* link : menu->getLinks())
      if (link->usesInput() && inputs.size() < 16) inputs.push_back(link->getInputName());

  Trov::KeyState& keys = Trov::DirectInputInterface::getInstance()->getKeyState();
  std::vector<Trov::GUIWindow*> all;
  gui.getAllWindows(all);
  for (Trov::GUIWindow* window : all) window->addRef();
  for (int round = 0; round < 3; ++round) {
    menus.update(0.1);
    gui.update(0.1);
    for (int code = 0; code < 256; ++code) keys.pressedSignal(keys, static_cast<unsigned char>(code));
    for (const std::wstring& name : inputs) {
      Trov::Input input(name);
      Trov::Inputmanager::getInstance()->activatedSignal(input);
    }
    for (Trov::GUIWindow* window : all) window->clickedLeftSignal(*window);
  }
  std::vector<Trov::GUIMenu*> list = menus.getMenus();
  for (Trov::GUIMenu* menu : list) {
    menu->show(0.0, true);
    menu->hide(2.0, true);
    menu->show(-1.0, false);
    menus.setActiveMenu(menu, true);
  }
  menus.update(0.1);
  gui.update(0.5);

  menus.clear();
  for (Trov::GUIWindow* window : all) window->release();
  gui.releaseAll();
  return 0;
}
