/*
 * Moves the device settings between the configuration tree and the Direct3D structures, and keeps
 * the player's choice beside the values of the running device. Loading drops a held choice, fills
 * the records and repairs present parameters that are out of range. The device start then calls
 * holdChoice before it overwrites the mode with the one it really uses, and later mode changes go
 * through setChoice. Saving prefers the held choice and falls back to the live records when none
 * is held.
 */
#include "engine/graphics/D3DInitParams.h"

#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DFormatNames.h"

namespace Trov {

namespace {

// The most back buffers a device takes.
constexpr UINT kMaxBackBuffers = 3;

// D15S1, D24X4S4, D24FS8 and D32_LOCKABLE are accepted although the format name table lacks them;
// a file gives them as numbers, for example "73" for D15S1.
bool isDepthFormat(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE:
      return true;
    default:
      return false;
  }
}

// The intervals are separate flag values, not a range, so each is compared by itself. IMMEDIATE is
// 0x80000000, which a file holds as the signed number -2147483648.
bool isPresentationInterval(UINT interval) {
  return interval == D3DPRESENT_INTERVAL_DEFAULT || interval == D3DPRESENT_INTERVAL_ONE ||
         interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
         interval == D3DPRESENT_INTERVAL_FOUR || interval == D3DPRESENT_INTERVAL_IMMEDIATE;
}

// The parameters are long long so that signed and unsigned 32-bit settings both print with their
// own value.
void logRepair(const wchar_t* key, long long found, long long used) {
  TROV_LOG(
      MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
      L"Trov::D3DInitParams::load: " << key << L" " << found << L" cannot make a device, using " << used << std::endl);
}

// The side is unsigned, so a negative number from a file fails the upper bound: -1 arrives as
// 4294967295. 0, the value of a missing key, fails the lower one.
bool sideOfAWindow(UINT side) { return side >= 1 && side <= static_cast<UINT>(Window::kMaxSide); }

}  // namespace

// Shared by the constructor and repairPresentParameters, so a changed default must itself pass the
// checks made there. The back buffer's size and format and the window handle stay 0 here;
// D3DInterface::init fills them in.
D3DPRESENT_PARAMETERS D3DInitParams::defaultPresentParameters() {
  D3DPRESENT_PARAMETERS params{};
  params.BackBufferCount = 1;
  params.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return params;
}

D3DInitParams::D3DInitParams(Window* window)
    : m_displayMode{}, m_presentParams(defaultPresentParameters()), m_window(window) {}

// Must run before the caller puts the run's mode into m_displayMode, or the fallback would be held
// as the choice. With a size out of range nothing is held, and a later call tries again.
void D3DInitParams::holdChoice() {
  if (m_holdsChoice) return;
  if (!sideOfAWindow(m_displayMode.Width) || !sideOfAWindow(m_displayMode.Height)) return;
  m_choice.mode = m_displayMode;
  m_choice.windowed = m_presentParams.Windowed;
  // A window size nobody gave (no "WINDOW" node was read) is no choice: the
  // window is the mode's size.
  const bool sized = m_window != nullptr && m_window->wantedSizeGiven();
  // For example, a mode of 1024x768 with a wanted window of 800x600 holds 800x600; without a given
  // window size it holds 1024x768.
  m_choice.windowWidth = sized ? m_window->getWantedWidth() : static_cast<int>(m_displayMode.Width);
  m_choice.windowHeight = sized ? m_window->getWantedHeight() : static_cast<int>(m_displayMode.Height);
  m_holdsChoice = true;
}

void D3DInitParams::setChoice(const D3DDISPLAYMODE& mode, int fullscreen) {
  // Holding the current state first gives the windowed flag a value to keep when fullscreen is
  // below 0.
  if (!m_holdsChoice) holdChoice();
  if (!sideOfAWindow(mode.Width) || !sideOfAWindow(mode.Height)) {
    // Sizes no display has: the run's fallback stands for them.
    m_holdsChoice = false;
    // With the choice dropped, save writes m_displayMode and the windowed flag of m_presentParams
    // instead.
    return;
  }
  m_choice.mode = mode;
  if (fullscreen >= 0) m_choice.windowed = fullscreen == 0 ? TRUE : FALSE;
  // The window size follows the new mode, because D3DInterface sizes the window to the mode it
  // sets. A separate window size held before is replaced.
  m_choice.windowWidth = static_cast<int>(mode.Width);
  m_choice.windowHeight = static_cast<int>(mode.Height);
  m_holdsChoice = true;
}

// Without a held choice there is nothing to update: save then takes the flag from m_presentParams.
void D3DInitParams::setChoiceWindowed(BOOL windowed) {
  if (m_holdsChoice) m_choice.windowed = windowed;
}

bool D3DInitParams::load(XMLNode& node) {
  MyLogger& log = MyLogger::getInstance();
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::D3DInitParams::load" << std::endl);
  log.beginBlock();
  // The file's values become the choice when the device starts.
  m_holdsChoice = false;

  if (XMLNode* window = node.getChild(L"WINDOW")) {
    if (m_window != nullptr) m_window->load(*window);
  }

  if (XMLNode* mode = node.getChild(L"DISP_MODE")) {
    // Clearing first keeps values of an earlier load from mixing with the new ones. A node with
    // only RES_X and RES_Y gets format 0 and refresh rate 0, which D3DInterface::modeForRun takes
    // as no particular wish.
    m_displayMode = D3DDISPLAYMODE{};
    if (const XMLAttribute* a = mode->getAttribute(L"RES_X")) m_displayMode.Width = static_cast<UINT>(a->getInt());
    if (const XMLAttribute* a = mode->getAttribute(L"RES_Y")) m_displayMode.Height = static_cast<UINT>(a->getInt());
    // Accepts a name or a number: "X8R8G8B8" and "22" give the same format.
    if (const XMLAttribute* a = mode->getAttribute(L"FORMAT")) m_displayMode.Format = stringToD3DFormat(a->getValue());
    if (const XMLAttribute* a = mode->getAttribute(L"REFRESH_RATE"))
      m_displayMode.RefreshRate = static_cast<UINT>(a->getInt());
  }

  if (XMLNode* present = node.getChild(L"PRESENTER_PARAMS")) {
    m_presentParams = D3DPRESENT_PARAMETERS{};
    if (XMLNode* depth = present->getChild(L"AUTO_DEPTH_STENCIL")) {
      if (const XMLAttribute* a = depth->getAttribute(L"ENABLE")) m_presentParams.EnableAutoDepthStencil = a->getBool();
      if (const XMLAttribute* a = depth->getAttribute(L"FORMAT"))
        m_presentParams.AutoDepthStencilFormat = stringToD3DFormat(a->getValue());
    }
    if (const XMLAttribute* a = present->getAttribute(L"FULLSCREEN")) {
      m_presentParams.Windowed = a->getBool() ? FALSE : TRUE;
    }
    if (const XMLAttribute* a = present->getAttribute(L"BACKBUFFER_COUNT"))
      m_presentParams.BackBufferCount = static_cast<UINT>(a->getInt());
    if (const XMLAttribute* a = present->getAttribute(L"PRESENTATION_INTERVAL"))
      m_presentParams.PresentationInterval = static_cast<UINT>(a->getInt());
    if (const XMLAttribute* a = present->getAttribute(L"SWAP_EFFECT"))
      m_presentParams.SwapEffect = static_cast<D3DSWAPEFFECT>(a->getInt());
    if (XMLNode* multisample = present->getChild(L"MULTISAMPLE")) {
      if (const XMLAttribute* a = multisample->getAttribute(L"TYPE"))
        m_presentParams.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(a->getInt());
      if (const XMLAttribute* a = multisample->getAttribute(L"QUALITY"))
        m_presentParams.MultiSampleQuality = static_cast<DWORD>(a->getInt());
    }
    // Runs after the whole node is read, since some checks depend on two keys. Without the node
    // the record keeps its earlier values and is not checked. The display mode is not repaired
    // here; holdChoice tests its size.
    repairPresentParameters();
  }

  log.endBlock();
  return true;
}

// Replaces only the values that fail, one by one, and leaves the rest of the record as the file
// gave it.
void D3DInitParams::repairPresentParameters() {
  const D3DPRESENT_PARAMETERS defaults = defaultPresentParameters();
  D3DPRESENT_PARAMETERS& p = m_presentParams;
  // The swap effect is settled first because the back-buffer check for a copying swap chain reads
  // it. A missing "SWAP_EFFECT" reads as 0, below D3DSWAPEFFECT_DISCARD (1), and becomes 1.
  const int swap = static_cast<int>(p.SwapEffect);
  if (swap < D3DSWAPEFFECT_DISCARD || swap > D3DSWAPEFFECT_COPY) {
    logRepair(L"SWAP_EFFECT", swap, defaults.SwapEffect);
    p.SwapEffect = defaults.SwapEffect;
  }
  // The count is unsigned, so -1 in the file is far above 3 and is replaced by 1. A count of 2
  // passes here but is cut to 1 below when the swap effect is D3DSWAPEFFECT_COPY.
  if (p.BackBufferCount > kMaxBackBuffers) {
    logRepair(L"BACKBUFFER_COUNT", p.BackBufferCount, defaults.BackBufferCount);
    p.BackBufferCount = defaults.BackBufferCount;
  }
  // A copying swap chain has exactly one back buffer.
  if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1) {
    logRepair(L"BACKBUFFER_COUNT", p.BackBufferCount, 1);
    p.BackBufferCount = 1;
  }
  const int samples = static_cast<int>(p.MultiSampleType);
  if (samples < D3DMULTISAMPLE_NONE || samples > D3DMULTISAMPLE_16_SAMPLES) {
    logRepair(L"MULTISAMPLE TYPE", samples, D3DMULTISAMPLE_NONE);
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    // Quality levels belong to a multisample type, so the level read for the rejected type goes
    // with it.
    p.MultiSampleQuality = 0;
  }
  // A missing "PRESENTATION_INTERVAL" reads as 0, which is D3DPRESENT_INTERVAL_DEFAULT and passes,
  // so it does not become the constructor's immediate presentation.
  if (!isPresentationInterval(p.PresentationInterval)) {
    logRepair(L"PRESENTATION_INTERVAL", static_cast<int>(p.PresentationInterval),
              static_cast<int>(defaults.PresentationInterval));
    p.PresentationInterval = defaults.PresentationInterval;
  }
  // With the depth buffer enabled but no "FORMAT" key the format is 0 and becomes D24S8. With it
  // disabled the format is kept unchecked.
  if (p.EnableAutoDepthStencil && !isDepthFormat(p.AutoDepthStencilFormat)) {
    logRepair(L"AUTO_DEPTH_STENCIL FORMAT", static_cast<int>(p.AutoDepthStencilFormat),
              static_cast<int>(defaults.AutoDepthStencilFormat));
    p.AutoDepthStencilFormat = defaults.AutoDepthStencilFormat;
  }
}

bool D3DInitParams::save(XMLNode& node) const {
  MyLogger& log = MyLogger::getInstance();
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::D3DInitParams::save" << std::endl);
  log.beginBlock();

  // The player's choice, where the run had to fall back from it.
  XMLNode* window = new XMLNode(L"WINDOW");
  // The window writes its own keys first and the held size then overwrites them, so this order
  // matters. Without a window the node has no size keys, and the tests on the attributes skip the
  // overwrite.
  if (m_window != nullptr) m_window->save(*window);
  if (m_holdsChoice && m_choice.windowWidth > 0 && m_choice.windowHeight > 0) {
    if (XMLAttribute* a = window->getAttribute(L"SIZE_X")) a->setInt(m_choice.windowWidth);
    if (XMLAttribute* a = window->getAttribute(L"SIZE_Y")) a->setInt(m_choice.windowHeight);
  }
  node.addChild(window);

  // If the player chose 1920x1080 and the run fell back to 1024x768, this writes 1920x1080.
  const D3DDISPLAYMODE& chosen = m_holdsChoice ? m_choice.mode : m_displayMode;
  XMLNode* mode = new XMLNode(L"DISP_MODE");
  mode->addAttribute(new XMLAttribute(L"RES_X", static_cast<int>(chosen.Width)));
  mode->addAttribute(new XMLAttribute(L"RES_Y", static_cast<int>(chosen.Height)));
  mode->addAttribute(new XMLAttribute(L"FORMAT", d3dFormatToConfigString(chosen.Format)));
  mode->addAttribute(new XMLAttribute(L"REFRESH_RATE", static_cast<int>(chosen.RefreshRate)));
  node.addChild(mode);

  const D3DPRESENT_PARAMETERS& p = m_presentParams;
  // Of the present parameters only the windowed flag has a held choice; the keys below come from
  // m_presentParams, in which D3DInterface::init also stores the multisampling it settled on.
  const BOOL windowed = m_holdsChoice ? m_choice.windowed : p.Windowed;
  XMLNode* present = new XMLNode(L"PRESENTER_PARAMS");
  present->addAttribute(new XMLAttribute(L"FULLSCREEN", windowed == FALSE ? 1 : 0));
  present->addAttribute(new XMLAttribute(L"BACKBUFFER_COUNT", static_cast<int>(p.BackBufferCount)));
  present->addAttribute(new XMLAttribute(L"SWAP_EFFECT", static_cast<int>(p.SwapEffect)));
  // The cast to int writes D3DPRESENT_INTERVAL_IMMEDIATE as -2147483648, and the cast back to UINT
  // in load restores the same bits.
  present->addAttribute(new XMLAttribute(L"PRESENTATION_INTERVAL", static_cast<int>(p.PresentationInterval)));
  present->addAttribute(new XMLAttribute(L"FLAGS", static_cast<int>(p.Flags)));
  XMLNode* depth = new XMLNode(L"AUTO_DEPTH_STENCIL");
  depth->addAttribute(new XMLAttribute(L"ENABLE", p.EnableAutoDepthStencil != FALSE ? 1 : 0));
  depth->addAttribute(new XMLAttribute(L"FORMAT", d3dFormatToConfigString(p.AutoDepthStencilFormat)));
  present->addChild(depth);
  XMLNode* multisample = new XMLNode(L"MULTISAMPLE");
  multisample->addAttribute(new XMLAttribute(L"TYPE", static_cast<int>(p.MultiSampleType)));
  multisample->addAttribute(new XMLAttribute(L"QUALITY", static_cast<int>(p.MultiSampleQuality)));
  present->addChild(multisample);
  node.addChild(present);

  log.endBlock();
  return true;
}

}  // namespace Trov
