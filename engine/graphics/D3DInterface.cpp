#include "engine/graphics/D3DInterface.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/RenderLog.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/TextConvert.h"
#include "engine/graphics/TextureManager.h"
#include "engine/graphics/TextureManagerMeshSource.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/win32/com.h"
#include "platform/win32/system.h"

namespace Trov {

namespace {

// The display formats whose modes are listed, in the order they are asked.
constexpr D3DFORMAT kModeFormats[] = {D3DFMT_A1R5G5B5, D3DFMT_A2R10G10B10, D3DFMT_A8R8G8B8,
                                      D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,    D3DFMT_X8R8G8B8};

// A side the window accepts for its client area.
bool sideAccepted(UINT side) { return side >= 1 && side <= static_cast<UINT>(Window::kMaxSide); }

// Sizes the window's client area and applies it at once.
void sizeWindow(D3DInitParams& params, UINT width, UINT height) {
  Window* window = params.getWindow();
  if (window == nullptr) return;
  if (!sideAccepted(width) || !sideAccepted(height)) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_WARNING,
             L"Trov::D3DInterface: " << width << L"x" << height << L" cannot size the window, it keeps "
                                     << window->getWidth() << L"x" << window->getHeight() << std::endl);
    return;
  }
  window->setSize(static_cast<int>(width), static_cast<int>(height), true);
}

// One field of a mode as the score reads it: a signed 32-bit number.
std::int64_t signedField(UINT value) { return static_cast<std::int32_t>(value); }

std::int64_t distance(UINT a, UINT b) {
  const std::int64_t d = signedField(a) - signedField(b);
  return d < 0 ? -d : d;
}

// The order of two modes by one key: below 0 when a comes first, above 0
// when b does, 0 when the key sees no difference. end is set when the key
// ends the comparison.
int compareByKey(int key, const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b, bool& end) {
  switch (key) {
    case 0:  // resolution: width, then height, ascending
      if (a.Width != b.Width) return a.Width < b.Width ? -1 : 1;
      if (a.Height != b.Height) return a.Height < b.Height ? -1 : 1;
      return 0;
    case 1:  // format code, descending
      if (a.Format != b.Format) return static_cast<int>(a.Format) > static_cast<int>(b.Format) ? -1 : 1;
      return 0;
    case 2:  // refresh rate, ascending; nothing after it counts
      end = true;
      if (a.RefreshRate != b.RefreshRate) return a.RefreshRate < b.RefreshRate ? -1 : 1;
      return 0;
    default:
      end = true;
      return 0;
  }
}

}  // namespace

std::wstring displayModeToString(const D3DDISPLAYMODE& mode, const std::wstring& separator) {
  std::wstring text = std::to_wstring(mode.Width) + L"x" + std::to_wstring(mode.Height);
  switch (mode.Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      text += L" 32 bit";
      break;
    case D3DFMT_R5G6B5:
      text += L" 16 bit";
      break;
    case D3DFMT_A2R10G10B10:
      text += L" A2R10G10B10";
      break;
    default:
      break;
  }
  text += separator;
  text += std::to_wstring(mode.RefreshRate);
  text += L" Hz";
  return text;
}

// ------------------------------------------------------------------ lifetime

D3DInterface* D3DInterface::getInstance() {
  static D3DInterface instance;
  return &instance;
}

D3DInterface::D3DInterface() {
  // Made before any device object is complete, the process-wide signal
  // outlives them all (the singleton emits it from its exit-time destructor).
  anyDeviceChanged();
  m_effectManager = EffectManager::getInstance();
  // The graphics layer's own messages (refused calls, shader compile and
  // link errors) go into the render log.
  d3d9::setLogHandler([](const char* line) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"d3d9: " << narrowToWide(line) << std::endl);
  });
  // D3DX's mesh and texture messages (refused files and why, parts of a file
  // left out) go into the mesh and texture logs; the callers log their own
  // error when a load fails as a whole.
  d3dx::setMeshLogHandler([](const char* line) {
    TROV_LOG(moduleLog(LogModule::Mesh), 100, LOG_TYPE_WARNING, narrowToWide(line) << std::endl);
  });
  d3dx9::setTextureLogHandler([](const char* line) {
    TROV_LOG(moduleLog(LogModule::TextureManager), 100, LOG_TYPE_WARNING, narrowToWide(line) << std::endl);
  });
  addCommands({
      {L"D3D_getResolution", 0, L"D3D_getResolution; gibt die Auflösung und Farbtiefe",
       [this](TypedConsoleCommand& typed) { onGetResolution(typed); }},
      {L"D3D_setResolution", 3, L"D3D_setResolution res rey bpp; setzt die Auflösung",
       [this](TypedConsoleCommand& typed) { onSetResolution(typed); }},
      {L"D3D_setFullscreen", 1, L"D3D_setFullscreen 0/1; Volbildmodus an/aus",
       [this](TypedConsoleCommand& typed) { onSetFullscreen(typed); }},
  });
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::D3DInterface" << std::endl);
  m_d3d = nullptr;
  m_device = nullptr;
  m_initialized = false;
  m_textureManager = new TextureManager;
  m_meshTextureSource = std::make_unique<TextureManagerMeshSource>(m_textureManager);
  MeshServices::setTextureSource(m_meshTextureSource.get());
  // The other resource managers are created here, in this order:
  //   m_meshManager (below)
  //   m_sprites = new SpritePair;
  MeshServices::setDeviceSlot(&m_device);
  m_meshManager = new MeshManager;
  m_sprites = new SpritePair(this);
}

sigslot::signal0<>& D3DInterface::anyDeviceChanged() {
  static sigslot::signal0<> signal;
  return signal;
}

D3DInterface::~D3DInterface() {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::~D3DInterface" << std::endl);
  // Holders release what they made on the device while it still exists.
  deviceDestroyed.emit();
  anyDeviceChanged().emit();
  // Meshes give their textures back first, then the textures give their
  // Direct3D objects back before the device goes.
  delete m_meshManager;
  m_meshManager = nullptr;
  if (MeshServices::textureSource() == m_meshTextureSource.get()) MeshServices::setTextureSource(nullptr);
  delete m_textureManager;
  m_textureManager = nullptr;
  if (m_device != nullptr) {
    m_device->Release();
    m_device = nullptr;
  }
  if (m_d3d != nullptr) {
    m_d3d->Release();
    m_d3d = nullptr;
  }
  // The other managers are deleted here:
  delete m_sprites;
  m_sprites = nullptr;
  MeshServices::removeDeviceSlot(&m_device);
  m_displayModes.clear();
}

void D3DInterface::setDirect3DFactory(Direct3DFactory factory) { m_factory = std::move(factory); }

IDirect3D9* D3DInterface::createDirect3D() {
  return m_factory ? m_factory(D3D_SDK_VERSION) : Direct3DCreate9(D3D_SDK_VERSION);
}

// ------------------------------------------------------------ display modes

void D3DInterface::createDisplayModeList() {
  m_displayModes.clear();
  // A Direct3D object of its own: the one init holds is left alone.
  IDirect3D9* d3d = createDirect3D();
  if (d3d == nullptr) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L"Trov::D3DInterface::createDisplayModeList: Direct3DCreate9 failed, no display modes" << std::endl);
    return;
  }
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::createDisplayModeList" << L" " << std::endl);

  for (D3DFORMAT format : kModeFormats) {
    const UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, format);
    for (UINT index = 0; index < count; ++index) {
      D3DDISPLAYMODE mode{};
      if (SUCCEEDED(d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, format, index, &mode))) m_displayModes.push_back(mode);
    }
  }
  d3d->Release();

  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"create " << m_displayModes.size() << L" DisplayModes" << std::endl);
  sortDisplayModeList(0, 1, 2);
}

void D3DInterface::sortDisplayModeList(int key1, int key2, int key3) {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO,
           L"Trov::D3DInterface::sortDisplayModeList" << L" " << key1 << L" " << key2 << L" " << key3 << std::endl);
  const int keys[3] = {key1, key2, key3};
  // A strict weak ordering: modes that no key tells apart are equal (not
  // "less"), so the sort stays within the list whatever it holds.
  std::stable_sort(m_displayModes.begin(), m_displayModes.end(),
                   [&keys](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                     for (int key : keys) {
                       bool end = false;
                       const int order = compareByKey(key, a, b, end);
                       if (order != 0) return order < 0;
                       if (end) return false;
                     }
                     return false;
                   });
}

const D3DDISPLAYMODE* D3DInterface::getBestDisplayMode(const D3DDISPLAYMODE* wish) {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::getBestDisplayMode" << std::endl);
  if (m_displayModes.empty()) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L"Trov::D3DInterface::getBestDisplayMode: the adapter lists no display mode" << std::endl);
    return nullptr;
  }
  if (wish == nullptr) return &m_displayModes.back();

  // 64-bit scores: wishes from the console or a file cannot overflow them.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  const D3DDISPLAYMODE* answer = &m_displayModes.front();
  for (const D3DDISPLAYMODE& mode : m_displayModes) {
    const std::int64_t score = distance(mode.Width, wish->Width) + distance(mode.Height, wish->Height) +
                               10 * (distance(mode.RefreshRate, wish->RefreshRate) +
                                     2 * distance(static_cast<UINT>(mode.Format), static_cast<UINT>(wish->Format)));
    if (score < best) {
      best = score;
      answer = &mode;
    }
  }
  return answer;
}

D3DDISPLAYMODE D3DInterface::modeForRun(const D3DDISPLAYMODE& wish, BOOL windowed, const wchar_t* function) {
  const D3DDISPLAYMODE* best = getBestDisplayMode(&wish);
  if (best == nullptr) return wish;
  D3DDISPLAYMODE mode = *best;
  bool fallBack = false;
  if (windowed) {
    // A window does not switch the display: it takes the wished size when
    // the largest mode the display lists can hold it.
    UINT widest = 0;
    UINT tallest = 0;
    for (const D3DDISPLAYMODE& listed : m_displayModes) {
      widest = std::max(widest, listed.Width);
      tallest = std::max(tallest, listed.Height);
    }
    if (sideAccepted(wish.Width) && sideAccepted(wish.Height) && wish.Width <= widest && wish.Height <= tallest) {
      mode.Width = wish.Width;
      mode.Height = wish.Height;
    } else {
      fallBack = true;
    }
  } else {
    // A refresh rate of 0 or -1 asks for none in particular, an unknown
    // format for none either.
    const bool anyRate = wish.RefreshRate == 0 || wish.RefreshRate == static_cast<UINT>(-1);
    fallBack = mode.Width != wish.Width || mode.Height != wish.Height ||
               (!anyRate && mode.RefreshRate != wish.RefreshRate) ||
               (wish.Format != D3DFMT_UNKNOWN && mode.Format != wish.Format);
  }
  if (fallBack) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_WARNING,
             function << L": " << (windowed ? L"a window of " : L"the full-screen mode ") << wish.Width << L"x"
                      << wish.Height << (windowed ? L"" : L" at " + std::to_wstring(wish.RefreshRate) + L" Hz")
                      << L" is not available here; this run uses " << mode.Width << L"x" << mode.Height
                      << (windowed ? L"" : L" at " + std::to_wstring(mode.RefreshRate) + L" Hz")
                      << L", the saved setting stays" << std::endl);
  }
  return mode;
}

int D3DInterface::findDisplayMode(const D3DDISPLAYMODE& mode) const {
  for (std::size_t i = 0; i < m_displayModes.size(); ++i) {
    const D3DDISPLAYMODE& entry = m_displayModes[i];
    if (entry.Width == mode.Width && entry.Height == mode.Height && entry.RefreshRate == mode.RefreshRate &&
        entry.Format == mode.Format)
      return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------- init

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

  createDisplayModeList();

  Window* window = params->getWindow();
  if (window == nullptr || !window->createWindow()) return fail(L"createWindow() schlug fehl");

  if (m_displayModes.empty()) {
    getBestDisplayMode(&params->m_displayMode);  // reports the empty list
    return fail(L"createDisplayModeList() schlug fehl");
  }
  // What the block holds now is the player's choice; the run may have to
  // fall back from it.
  params->holdChoice();
  D3DPRESENT_PARAMETERS& present = params->m_presentParams;
  const D3DDISPLAYMODE mode = modeForRun(params->m_displayMode, present.Windowed, L"Trov::D3DInterface::init");
  params->m_displayMode = mode;
  present.BackBufferWidth = mode.Width;
  present.BackBufferHeight = mode.Height;
  present.BackBufferFormat = mode.Format;
  present.FullScreen_RefreshRateInHz = present.Windowed ? 0 : mode.RefreshRate;
  present.hDeviceWindow = window->getHWND();

  // A second attempt after a failed one starts afresh.
  if (m_device != nullptr) {
    deviceDestroyed.emit();
    anyDeviceChanged().emit();
    m_device->Release();
    m_device = nullptr;
  }
  if (m_d3d != nullptr) {
    m_d3d->Release();
    m_d3d = nullptr;
  }
  m_d3d = createDirect3D();
  if (m_d3d == nullptr) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Direct3DCreate9 failed" << std::endl);
    return fail(L"Direct3DCreate9() schlug fehl");
  }

  D3DCAPS9 caps{};
  DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (SUCCEEDED(TROV_D3D_DEVICE_CALL(m_d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) &&
      (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0)
    behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;

  // The highest quality level of the wanted multisampling that both the back
  // buffer and the depth buffer offer; none when either cannot have it.
  DWORD qualityLevels = 0;
  if (SUCCEEDED(m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, present.BackBufferFormat,
                                                  present.Windowed, present.MultiSampleType, &qualityLevels)) &&
      SUCCEEDED(m_d3d->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, present.AutoDepthStencilFormat,
                                                  present.Windowed, present.MultiSampleType, &qualityLevels))) {
    present.MultiSampleQuality = qualityLevels > 0 ? qualityLevels - 1 : 0;
  } else {
    TROV_LOG(renderLog(), 50, LOG_TYPE_INFO,
             L"Trov::D3DInterface::init: multisample type " << static_cast<int>(present.MultiSampleType)
                                                            << L" not available, none used" << std::endl);
    present.MultiSampleType = D3DMULTISAMPLE_NONE;
    present.MultiSampleQuality = 0;
  }

  const HRESULT created =
      m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window->getHWND(), behaviour, &present, &m_device);
  if (FAILED(created) || m_device == nullptr) {
    m_device = nullptr;
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"CreateDevice failed" << std::endl);
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"CreateDevice HRESULT: " << created << std::endl);
    return fail(L"CreateDevice() schlug fehl");
  }

  sizeWindow(*params, mode.Width, mode.Height);
  if (!window->show()) return fail(L"showWindow() schlug fehl");

  m_initialized = true;
  anyDeviceChanged().emit();
  deviceCreated.emit();
  renderLog().endBlock();
  TROV_LOG(renderLog(), 100, LOG_TYPE_INFO, L"Trov::D3DInterface::init" << L" succeded!" << std::endl);
  TROV_LOG(renderLog(), 100, LOG_TYPE_INFO,
           L"Created ScreenSize: " << present.BackBufferWidth << L"x" << present.BackBufferHeight << std::endl);
  m_sprites->create();
  return true;
}

// ----------------------------------------------------------- resets, modes

void D3DInterface::emitDeviceLost() {
  deviceLost.emit();
  for (int stage = kResetStages - 1; stage >= 0; --stage) m_stages[stage].lost.emit();
}

void D3DInterface::emitDeviceReset() {
  for (StageSignals& stage : m_stages) stage.reset.emit();
  deviceReset.emit();
}

D3DPRESENT_PARAMETERS* D3DInterface::setPresenterParams(const D3DPRESENT_PARAMETERS* pp, bool /*flag*/) {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::setPresenterParams" << std::endl);
  if (m_params == nullptr || m_device == nullptr) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L"Trov::D3DInterface::setPresenterParams: no device yet, nothing reset" << std::endl);
    return m_params != nullptr ? &m_params->m_presentParams : nullptr;
  }
  renderLog().beginBlock();

  emitDeviceLost();

  D3DPRESENT_PARAMETERS& kept = m_params->m_presentParams;
  // New parameters from outside are the player's wish for the window.
  if (pp != nullptr && pp != &kept) m_params->setChoiceWindowed(pp->Windowed);
  if (pp != nullptr) kept = D3DPRESENT_PARAMETERS(*pp);  // pp may be kept itself
  const HRESULT result = m_device->Reset(&kept);
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Reset D3DDevice with HRESULT:" << result << std::endl);
  m_lastResetSucceeded = SUCCEEDED(result);
  bool deviceUsable = m_lastResetSucceeded;
  if (!m_lastResetSucceeded) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR, L"Reset D3DDevice Failed HRESULT:" << result << std::endl);
    if (!kept.Windowed) {
      // Full screen could not be had: this run goes on windowed (the saved
      // setting stays the player's choice). The request still counts as
      // failed.
      kept.Windowed = TRUE;
      kept.FullScreen_RefreshRateInHz = 0;
      const HRESULT windowed = m_device->Reset(&kept);
      deviceUsable = SUCCEEDED(windowed);
      TROV_LOG(renderLog(), 100, LOG_TYPE_WARNING,
               L"full screen failed, windowed again with HRESULT:" << windowed << std::endl);
    }
  } else {
    TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Reset D3DDevice with HRESULT:" << result << std::endl);
  }
  TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_INFO,
           L"setPresenterParams() vollbild: " << (kept.Windowed ? 0 : 1) << std::endl);

  sizeWindow(*m_params, kept.BackBufferWidth, kept.BackBufferHeight);
  anyDeviceChanged().emit();

  // Holders rebuild only on a device that was really reset; after a failure
  // they stay released and the next pass's TestCooperative tries again.
  if (deviceUsable) emitDeviceReset();
  renderLog().endBlock();
  return &kept;
}

bool D3DInterface::TestCooperative() {
  if (m_device == nullptr) return true;
  const HRESULT state = m_device->TestCooperativeLevel();
  if (state == D3DERR_DEVICELOST) return false;
  if (state == D3DERR_DEVICENOTRESET) {
    TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::TestCooperative" << std::endl);
    renderLog().beginBlock();
    setPresenterParams(getPresentParams(), true);
    renderLog().endBlock();
    return false;
  }
  return true;
}

D3DDISPLAYMODE* D3DInterface::setDisplayMode(const D3DDISPLAYMODE& wish, int fullscreen, bool flag) {
  TROV_LOG(renderLog(), 0, LOG_TYPE_INFO, L"Trov::D3DInterface::setDisplayMode" << std::endl);
  if (m_params == nullptr || m_device == nullptr) {
    TROV_LOG(renderLog(), 100, LOG_TYPE_ERROR,
             L"Trov::D3DInterface::setDisplayMode: no device yet, the mode stays" << std::endl);
    m_lastResetSucceeded = false;
    return m_params != nullptr ? &m_params->m_displayMode : nullptr;
  }
  renderLog().beginBlock();

  const D3DDISPLAYMODE wanted = wish;  // wish may be the block's own mode
  D3DDISPLAYMODE& mode = m_params->m_displayMode;
  D3DPRESENT_PARAMETERS& present = m_params->m_presentParams;
  if (fullscreen == 0) {
    present.Windowed = TRUE;
  } else if (fullscreen > 0) {
    present.Windowed = FALSE;
  }
  m_params->setChoice(wanted, fullscreen);
  // (the list of an initialised device is never empty)
  if (!m_displayModes.empty()) mode = modeForRun(wanted, present.Windowed, L"Trov::D3DInterface::setDisplayMode");
  present.BackBufferWidth = mode.Width;
  present.BackBufferHeight = mode.Height;
  present.BackBufferFormat = mode.Format;

  MyLogger& mainLog = MyLogger::getInstance();
  TROV_LOG(mainLog, 100, LOG_TYPE_INFO,
           L"setDisplayMode() override_Fullscreen: " << (fullscreen == 0 ? 1 : 0) << std::endl);
  TROV_LOG(mainLog, 100, LOG_TYPE_INFO, L"setDisplayMode() vollbild: " << (present.Windowed ? 0 : 1) << std::endl);
  present.FullScreen_RefreshRateInHz = present.Windowed ? 0 : mode.RefreshRate;

  setPresenterParams(&present, flag);

  renderLog().endBlock();
  return &mode;
}

void D3DInterface::flipCullMode() {
  if (m_device == nullptr) return;
  DWORD cull = D3DCULL_CCW;
  if (FAILED(TROV_D3D_DEVICE_CALL(m_device->GetRenderState(D3DRS_CULLMODE, &cull)))) {
    TROV_D3D_DEVICE_CALL(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW));
    return;
  }
  if (cull == static_cast<DWORD>(D3DCULL_CCW)) {
    TROV_D3D_DEVICE_CALL(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW));
  } else if (cull == static_cast<DWORD>(D3DCULL_CW)) {
    TROV_D3D_DEVICE_CALL(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW));
  }
}

// ------------------------------------------------------------------ console

void D3DInterface::onGetResolution(TypedConsoleCommand& typed) {
  const D3DFORMAT format = m_params != nullptr ? m_params->m_displayMode.Format : D3DFMT_UNKNOWN;
  typed.setReply(std::to_wstring(getScreenWidth()) + L" " + std::to_wstring(getScreenHeight()) + L" " +
                 (format == D3DFMT_R5G6B5 ? L"16" : L"32"));
}

void D3DInterface::onSetResolution(TypedConsoleCommand& typed) {
  D3DDISPLAYMODE wish{};
  wish.Width = static_cast<UINT>(typed.getInt(0));
  wish.Height = static_cast<UINT>(typed.getInt(1));
  wish.RefreshRate = static_cast<UINT>(-1);  // the lowest refresh rate of the closest mode
  wish.Format = typed.getInt(2) == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  setDisplayMode(wish, -1, true);
  typed.setReply(m_lastResetSucceeded ? L"Auflösung wurde angepasst" : L"Auflösung konnte nicht angepasst werden");
}

void D3DInterface::onSetFullscreen(TypedConsoleCommand& typed) {
  // The player's mode, not this run's fallback from it.
  D3DDISPLAYMODE current{};
  if (m_params != nullptr) current = m_params->holdsChoice() ? m_params->getChoice().mode : m_params->m_displayMode;
  setDisplayMode(current, typed.getBool(0) ? 1 : 0, true);
  typed.setReply(m_lastResetSucceeded ? L"Vollbildmodus wurde angepasst"
                                      : L"Vollbildmodus konnte nicht angepasst werden");
}

// ---------------------------------------------------------------- accessors

D3DPRESENT_PARAMETERS* D3DInterface::getPresentParams() const {
  return m_params != nullptr ? &m_params->m_presentParams : nullptr;
}

UINT D3DInterface::getScreenWidth() const { return m_params != nullptr ? m_params->m_displayMode.Width : 0; }

UINT D3DInterface::getScreenHeight() const { return m_params != nullptr ? m_params->m_displayMode.Height : 0; }

RECT D3DInterface::getScreenRect() const {
  return RECT{0, 0, static_cast<LONG>(getScreenWidth()), static_cast<LONG>(getScreenHeight())};
}

}  // namespace Trov
