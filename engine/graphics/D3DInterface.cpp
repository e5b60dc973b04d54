#include "engine/graphics/D3DInterface.h"

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/graphics/D3DInitParams.h"
#include "platform/win32/com.h"
#include "platform/win32/system.h"

namespace Trov {

namespace {

MyLogFile& renderLog() { return moduleLog(LogModule::RenderInterface); }

// A side the window accepts for its client area.
bool sideAccepted(UINT side) { return side >= 1 && side <= static_cast<UINT>(Window::kMaxSide); }

}  // namespace

D3DInterface* D3DInterface::getInstance() {
  static D3DInterface instance;
  return &instance;
}

D3DInterface::D3DInterface() {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::D3DInterface" << std::endl);
}

D3DInterface::~D3DInterface() {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::~D3DInterface" << std::endl);
}

bool D3DInterface::fail(const wchar_t* message) {
  MessageBoxW(nullptr, message, L"Fehler!", MB_ICONERROR);
  renderLog().endBlock();
  return false;
}

bool D3DInterface::init(D3DInitParams* params) {
  if (m_initialized) return true;
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::init" << std::endl);
  renderLog().beginBlock();

  if (params == nullptr) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Trov::D3DInterface::init without parameters" << std::endl);
    renderLog().endBlock();
    return false;
  }
  m_params = params;
  CoInitialize(nullptr);

  Window* window = params->getWindow();
  if (window == nullptr || !window->createWindow()) return fail(L"createWindow() schlug fehl");

  // Without a device there is no list of display modes to choose from: the
  // wanted mode stays, and the back buffer follows it where a window can
  // have that size.
  D3DDISPLAYMODE& mode = params->m_displayMode;
  D3DPRESENT_PARAMETERS& present = params->m_presentParams;
  if (sideAccepted(mode.Width) && sideAccepted(mode.Height)) {
    window->setSize(static_cast<int>(mode.Width), static_cast<int>(mode.Height), true);
  } else {
    TROV_LOG(renderLog(), 100, LOG_TYPE_WARNING,
             L"Trov::D3DInterface::init: display mode " << mode.Width << L"x" << mode.Height
                                                        << L" cannot size a window, it keeps "
                                                        << window->getWidth() << L"x" << window->getHeight()
                                                        << std::endl);
  }
  present.BackBufferWidth = static_cast<UINT>(window->getWidth());
  present.BackBufferHeight = static_cast<UINT>(window->getHeight());
  present.BackBufferFormat = mode.Format;
  present.FullScreen_RefreshRateInHz = present.Windowed ? 0 : mode.RefreshRate;
  present.hDeviceWindow = window->getHWND();

  if (!window->show()) return fail(L"showWindow() schlug fehl");

  TROV_LOG(renderLog(), 100, LOG_TYPE_WARNING,
           L"Trov::D3DInterface::init: no Direct3D device on this platform yet, the window runs without one"
               << std::endl);
  m_initialized = true;
  renderLog().endBlock();
  TROV_LOG(renderLog(), 100, LOG_TYPE_INFO, L"Trov::D3DInterface::init" << L" succeded!" << std::endl);
  TROV_LOG(renderLog(), 100, LOG_TYPE_INFO,
           L"Created ScreenSize: " << present.BackBufferWidth << L"x" << present.BackBufferHeight << std::endl);
  return true;
}

bool D3DInterface::TestCooperative() {
  // No device: nothing can be lost.
  return true;
}

D3DPRESENT_PARAMETERS* D3DInterface::getPresentParams() const {
  return m_params != nullptr ? &m_params->m_presentParams : nullptr;
}

UINT D3DInterface::getScreenWidth() const { return m_params != nullptr ? m_params->m_displayMode.Width : 0; }

UINT D3DInterface::getScreenHeight() const { return m_params != nullptr ? m_params->m_displayMode.Height : 0; }

RECT D3DInterface::getScreenRect() const {
  return RECT{0, 0, static_cast<LONG>(getScreenWidth()), static_cast<LONG>(getScreenHeight())};
}

}  // namespace Trov
