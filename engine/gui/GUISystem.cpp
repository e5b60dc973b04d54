/*
 * Routes the game's frames and mouse events into trees of reference-counted windows and fills
 * those trees from parsed GUI files. Loading appends to the template and top-window lists; hit
 * tests walk the top windows from last to first, while update and draw walk them from first to
 * last. A press sets the mark and the capture, and later moves and releases act on that captured
 * window until another press replaces it. Calls that may run window code are bracketed by addRef
 * and release, so a handler can drop a window that is still in use here. A reset of the connected
 * device leads to a new rectangle pass over all top windows.
 */
#include "engine/gui/GUISystem.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/MeasureManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9core.h"

namespace Trov {

namespace {

// Not owned: a log set here has to outlive every report, or be replaced by null first.
MyLogger* g_logTarget = nullptr;

MyLogger& guiLog() { return g_logTarget ? *g_logTarget : MyLogger::getInstance(); }

// Keeps the name of the file being loaded for the life of the guard.
class FileGuard {
 public:
  // m_old copies the slot before the body overwrites it, so nested loads unwind properly: when
  // a.gui loads b.gui, reports name b.gui until the inner guard ends and a.gui again afterwards.
  FileGuard(std::wstring& slot, const std::wstring& name) : m_slot(slot), m_old(slot) { m_slot = name; }
  ~FileGuard() { m_slot = m_old; }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

 private:
  std::wstring& m_slot;
  std::wstring m_old;
};

// Takes the new reference before dropping the old one: if slot and window are the same object with
// a single reference, the opposite order would destroy it. The slot already holds its new value
// when release runs, so code triggered by the release never finds the old pointer there.
void retainInto(GUIWindow*& slot, GUIWindow* window) {
  if (window) window->addRef();
  GUIWindow* old = slot;
  slot = window;
  if (old) old->release();
}

}  // namespace

// ------------------------------------------------------------ reporting

void guiReportProblem(const std::wstring& key, const std::wstring& message) {
  GUISystem::getInstance()->report(key, message);
}

GUIBuildScope::GUIBuildScope(const std::wstring& windowName) { GUISystem::getInstance()->pushBuildName(windowName); }

GUIBuildScope::~GUIBuildScope() { GUISystem::getInstance()->popBuildName(); }

void GUISystem::setLogTarget(MyLogger* log) { g_logTarget = log; }

// The fallback is static because the result is a reference. A reference to a pushed name is good
// only until the next push or pop changes the vector.
const std::wstring& GUISystem::currentBuildName() const {
  static const std::wstring kNone = L"(none)";
  return m_buildNames.empty() ? kNone : m_buildNames.back();
}

void GUISystem::report(const std::wstring& key, const std::wstring& message) {
  const std::wstring file = m_loadFile.empty() ? std::wstring(L"(no file)") : m_loadFile;
  TROV_LOG(guiLog(), 100, LOG_TYPE_WARNING,
           L"Trov::GUISystem: file \"" << file << L"\", window \"" << currentBuildName() << L"\", key " << key << L": "
                                       << message << std::endl);
}

// ------------------------------------------------------------- lifetime

GUISystem* GUISystem::getInstance() {
  static GUISystem instance;
  return &instance;
}

GUISystem::GUISystem() { connectDevice(D3DInterface::getInstance()); }

GUISystem::~GUISystem() { releaseAll(); }

void GUISystem::connectDevice(D3DInterface* d3d) {
  // Connecting the same device again would add a second connection, and each reset would then run
  // updateAllRects twice.
  if (d3d == m_connected) return;
  if (m_connected) {
    m_connected->lostAt(D3DInterface::ResetStage::kView).disconnect(this);
    m_connected->resetAt(D3DInterface::ResetStage::kView).disconnect(this);
  }
  m_connected = d3d;
  if (d3d) {
    d3d->lostAt(D3DInterface::ResetStage::kView).connect(this, &GUISystem::onDeviceLost);
    d3d->resetAt(D3DInterface::ResetStage::kView).connect(this, &GUISystem::onDeviceReset);
  }
}

void GUISystem::setD3DInterface(D3DInterface* d3d) {
  m_d3d = d3d;
  // Goes through the getter rather than using d3d directly, so that null connects the slots to the
  // engine's device instead of to none.
  connectDevice(getD3DInterface());
}

D3DInterface* GUISystem::getD3DInterface() { return m_d3d ? m_d3d : D3DInterface::getInstance(); }

void GUISystem::setFontInterface(D3DXFontInterface* fonts) { m_fonts = fonts; }

D3DXFontInterface* GUISystem::getFontInterface() { return m_fonts ? m_fonts : D3DXFontInterface::getInstance(); }

TextureManager* GUISystem::getTextureManager() {
  D3DInterface* d3d = getD3DInterface();
  return d3d ? d3d->getTextureManager() : nullptr;
}

D3DXSprite* GUISystem::getSprite() {
  D3DInterface* d3d = getD3DInterface();
  SpritePair* sprites = d3d ? d3d->getSprites() : nullptr;
  return sprites ? &sprites->getD3DXSprite() : nullptr;
}

GUIRect GUISystem::getScreenRect() {
  D3DInterface* d3d = getD3DInterface();
  // Only right and bottom are written; without a device the rectangle keeps GUIRect's defaults.
  GUIRect r;
  if (d3d) {
    r.right = static_cast<float>(d3d->getScreenWidth());
    r.bottom = static_cast<float>(d3d->getScreenHeight());
  }
  return r;
}

// --------------------------------------------------------------- windows

void GUISystem::setMarkedWindow(GUIWindow* window) {
  // Setting the same window again is silent. On a real change the slot is switched before the
  // signal, so a handler that asks for the marked window gets the new one.
  if (window == m_markedWindow) return;
  retainInto(m_markedWindow, window);
  markedWindowChangedSignal.emit(window);
}

void GUISystem::setActiveWindow(GUIWindow* window) {
  if (window == m_activeWindow) return;
  retainInto(m_activeWindow, window);
  activeWindowChangedSignal.emit(window);
}

void GUISystem::setCapture(GUIWindow* window, const MouseState& mouse) {
  retainInto(m_capturedWindow, window);
  if (!window) return;
  // Measured from the window that a drag moves (the ancestor MOVE_PARENT
  // leads to), so that it moves by exactly the cursor's way.
  GUIWindow* moved = window;
  while (moved->getOptions().moveParent && moved->getParent()) moved = moved->getParent();
  // Offsets are window minus cursor, so adding a later cursor position gives the window's new left
  // and top directly. onMouseMoved depends on this sign.
  const GUIRect r = moved->getRect();
  m_grabOffsetX = r.left - mouse.x;
  m_grabOffsetY = r.top - mouse.y;
  m_lastCursorX = mouse.x;
  m_lastCursorY = mouse.y;
}

GUIWindow* GUISystem::findWindow(const std::wstring& name) {
  for (GUIWindow* top : m_topWindows)
    if (GUIWindow* found = top->findChild(name)) return found;
  return nullptr;
}

GUIWindow* GUISystem::findWindowAt(float x, float y, unsigned flags) {
  const GUIRect screen = getScreenRect();
  // The last top window is drawn last and so lies in front; walking backwards lets it take the hit
  // before the windows it covers.
  for (auto it = m_topWindows.rbegin(); it != m_topWindows.rend(); ++it)
    if (GUIWindow* hit = (*it)->hitTest(x, y, screen, flags)) return hit;
  return nullptr;
}

void GUISystem::findWindowsByUserId(const std::wstring& id, std::vector<GUIWindow*>& out) {
  for (GUIWindow* top : m_topWindows) top->collectByUserId(id, out);
}

GUIWindow* GUISystem::findTemplate(const std::wstring& name) {
  for (GUIWindow* t : m_templates)
    if (GUIWindow* found = t->findChild(name)) return found;
  return nullptr;
}

void GUISystem::getAllWindows(std::vector<GUIWindow*>& out) {
  // Appends to out without clearing it. The pointers carry no extra reference, so they hold only
  // while the windows live.
  for (GUIWindow* top : m_topWindows) {
    out.push_back(top);
    top->collectDescendants(out);
  }
}

void GUISystem::collectTopWindows(std::vector<GUIWindow*>& out) const {
  out.insert(out.end(), m_topWindows.begin(), m_topWindows.end());
}

void GUISystem::bringToFront(GUIWindow* window) {
  auto it = std::find(m_topWindows.begin(), m_topWindows.end(), window);
  // Rotating keeps the order of the others: with A B C D, bringing B to the front gives A C D B.
  if (it != m_topWindows.end()) std::rotate(it, it + 1, m_topWindows.end());
}

void GUISystem::sendToBack(GUIWindow* window) {
  auto it = std::find(m_topWindows.begin(), m_topWindows.end(), window);
  // The mirror case: with A B C D, sending C to the back gives C A B D.
  if (it != m_topWindows.end()) std::rotate(m_topWindows.begin(), it, it + 1);
}

// -------------------------------------------------------------- loading

bool GUISystem::load(XMLNode& node) {
  ProfileScope scope(L"GUISystem.load");
  const bool isGuiFile = node.getChild(L"TEXTURE_2DFILES") || node.getChild(L"TEXTURES") ||
                         node.getChild(L"VORLAGEN") || node.getChild(L"WINDOW");
  if (!isGuiFile) {
    report(L"(root)", L"\"" + node.getName() + L"\" has no TEXTURE_2DFILES, TEXTURES, VORLAGEN or WINDOW section");
    return false;
  }
  TextureManager* textures = getTextureManager();
  TextureLoadOptions options(0, 4294967295u, true, true);
  // Every failure here reports and returns from the lambda only, so one bad texture file does not
  // stop the files and windows after it.
  auto loadTextureFile = [&](const XMLAttribute* name, const wchar_t* key) {
    if (!name) {
      report(key, L"no file named");
      return;
    }
    XMLNode config;
    if (!config.load(name->getValue(), 0)) {
      report(key, L"texture file \"" + name->getValue() + L"\" could not be read");
      return;
    }
    if (textures) textures->load(config, options);
  };
  if (const XMLNode* files = node.getChild(L"TEXTURE_2DFILES")) {
    for (const XMLNode* file : files->getChildren())
      if (file->getName() == L"TEXTURE_2D_FILE") loadTextureFile(file->getAttribute(L"FILENAME"), L"FILENAME");
  }
  for (const XMLNode* child : node.getChildren())
    if (child->getName() == L"TEXTURES") loadTextureFile(child->getAttribute(L"FILE"), L"FILE");

  // Templates come before the top windows so that findTemplate already knows them while those are
  // built. A template joins the list only after its own reapplyTemplates, so it can find the
  // templates listed above it but not itself or later ones.
  if (const XMLNode* templates = node.getChild(L"VORLAGEN")) {
    for (const XMLNode* child : templates->getChildren()) {
      if (child->getName() != L"WINDOW") continue;
      GUIWindow* window = createWindow(*child);
      if (!window) continue;
      window->reapplyTemplates();
      m_templates.push_back(window);  // takes the factory's reference
    }
  }
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"WINDOW") continue;
    GUIWindow* window = createWindow(*child);
    if (!window) continue;
    window->reapplyTemplates();
    m_topWindows.push_back(window);  // takes the factory's reference
    window->updateRect();
  }
  // True means that the node was a GUI file, not that all of it loaded; single failures appear
  // only in the log.
  return true;
}

bool GUISystem::loadFile(const std::wstring& fileName) {
  // Has to live until load returns, since report reads the file name from m_loadFile.
  FileGuard file(m_loadFile, fileName);
  XMLNode root;
  if (!root.load(fileName, 0)) {
    report(L"(file)", L"the GUI file could not be read or parsed");
    return false;
  }
  return load(root);
}

// ----------------------------------------------------------------- mouse

void GUISystem::onMouseButtonPressed(MouseState& mouse, int button) {
  GUIWindow* w = findWindowAt(mouse.x, mouse.y, GUI_HIT_SKIP_INPUT_IGNORE);
  // Dropped before any check, so a press that hits nothing or is refused leaves no window
  // captured, and the release that follows finds none.
  setCapture(nullptr, mouse);
  if (!w) return;
  w->addRef();  // a handler below may release the window
  if ((m_markedWindow && !m_markedWindow->canLoseMarked()) || (m_activeWindow && !m_activeWindow->canLoseActive()) ||
      !w->canBeMarked()) {
    w->release();
    return;
  }
  w->setMarked(true);
  // A disabled window still takes the mark, but gets no button handler and no capture, so it
  // cannot be dragged.
  if (w->isEnabled()) {
    w->bringToFront();
    if (button == 0) {
      w->onLeftButtonDown(mouse);
    } else if (button == 1) {
      w->onRightButtonDown(mouse);
    }
    // Runs after the handler, so the grab offset is measured from where the window stands once the
    // handler has moved it. Buttons other than 0 and 1 capture too, without a handler.
    setCapture(w, mouse);
  }
  w->release();
}

void GUISystem::onMouseButtonReleased(MouseState& mouse, int button) {
  // The release goes to the window that took the press, wherever the cursor is now. The capture is
  // not cleared here, which is why onMouseMoved also tests that the left button is down.
  GUIWindow* w = m_capturedWindow;
  if (!w) return;
  w->addRef();
  if (button == 0) {
    w->onLeftButtonUp(mouse);
  } else if (button == 1) {
    w->onRightButtonUp(mouse);
  }
  w->release();
  // While the left button was held the mark stayed where the press was; a
  // press dragged off and let go elsewhere leaves the window under the
  // cursor marked, not the pressed one.
  if (button == 0) markWindowAt(mouse);
}

void GUISystem::onMouseMoved(MouseState& mouse) {
  if (mouse.isButtonDown(0) && m_capturedWindow) {
    GUIWindow* c = m_capturedWindow;
    // Returning here also skips markWindowAt, so the mark stays put during the hold even when the
    // captured window does not allow dragging.
    if (!c->getOptions().mouseMove || (mouse.x == m_lastCursorX && mouse.y == m_lastCursorY)) return;
    c->addRef();
    GUIWindow* moveParent = c->getMoveParent();
    const GUIRect r = moveParent ? moveParent->getRect() : GUIRect{};
    // Turns the wanted screen position into one relative to the move parent. With a window at 100
    // grabbed at 130 the offset is -30; a cursor at 150 wants 120, and a parent at 40 makes that
    // 80.
    const float x = m_grabOffsetX + mouse.x - r.left;
    const float y = m_grabOffsetY + mouse.y - r.top;
    c->setPosition(x, y);
    m_lastCursorX = mouse.x;
    m_lastCursorY = mouse.y;
    c->release();
    return;
  }
  markWindowAt(mouse);
}

void GUISystem::markWindowAt(const MouseState& mouse) {
  GUIWindow* w = findWindowAt(mouse.x, mouse.y, GUI_HIT_SKIP_INPUT_IGNORE);
  if (w) {
    if (!m_markedWindow || m_markedWindow->canLoseMarked()) w->setMarked(true);
  } else if (m_markedWindow && m_markedWindow->canLoseMarked()) {
    // The window is told first, because setMarkedWindow empties the slot and may drop its last
    // reference.
    m_markedWindow->setMarked(false);
    setMarkedWindow(nullptr);
  }
}

void GUISystem::onMouseWheel(MouseState& mouse) {
  // A NaN or infinite turn would otherwise reach the panels' scroll positions.
  if (mouse.deltaWheel == 0.0f || !std::isfinite(mouse.deltaWheel)) return;
  GUIWindow* hit = findWindowAt(mouse.x, mouse.y, GUI_HIT_SKIP_INPUT_IGNORE);
  // The chain from the window under the cursor outwards, held while the
  // panels' signals run.
  std::vector<GUIWindow*> chain;
  for (GUIWindow* w = hit; w != nullptr; w = w->getParent()) {
    w->addRef();
    chain.push_back(w);
  }
  for (GUIWindow* w : chain) {
    auto* panel = dynamic_cast<GUIScrollPanel*>(w);
    // Stops at the first panel that really scrolls; an inner panel already at its end returns
    // false and passes the turn outwards.
    if (panel != nullptr && panel->scrollByWheel(mouse.deltaWheel)) break;
  }
  for (GUIWindow* w : chain) w->release();
}

// ----------------------------------------------------------------- frame

void GUISystem::update(double dt) {
  ProfileScope scope(L"GUISystem.update");
  // One bad frame time would otherwise spread into every timer and animation; 0 lets the frame run
  // without time passing.
  if (!std::isfinite(dt)) dt = 0.0;
  // Most top windows sleep: their states are fetched together rather than
  // one after the other.
  for (GUIWindow* top : m_topWindows) __builtin_prefetch(top->sleepState());
  // Indexed, with the size read anew each round, because update may add or remove top windows,
  // which would invalidate iterators. A window appended meanwhile is updated in this same pass.
  for (std::size_t i = 0; i < m_topWindows.size(); ++i) {
    GUIWindow* top = m_topWindows[i];
    // A sleeping tree only counts the time: no signal can release it.
    if (top->isAsleep()) {
      top->sleepOn(dt);
      continue;
    }
    top->addRef();
    top->update(dt);
    top->release();
  }
}

void GUISystem::draw() {
  ProfileScope scope(L"GUISystem.draw");
  D3DPERF_BeginEvent(0xff0000ffu, L"GUISystem::draw()");
  const GUIRect screen = getScreenRect();
  D3DXSprite* sprite = getSprite();
  D3DInterface* d3d = getD3DInterface();
  IDirect3DDevice9* device = d3d ? d3d->getDevice() : nullptr;
  for (std::size_t i = 0; i < m_topWindows.size(); ++i) {
    GUIWindow* top = m_topWindows[i];
    // A hidden window draws nothing (and announces nothing): no batch, whose
    // begin and end save and restore the device's states, for it.
    if (!top->getOptions().visible) continue;
    top->addRef();
    if (sprite) sprite->begin(D3DXSPRITE_ALPHABLEND);
    m_stencilInUse = false;
    // The stencil of the previous batch is gone with its states.
    m_cachedKey.clear();
    top->draw(screen);
    if (sprite) sprite->end();
    // Follows end() because D3DX may hold sprites back until then, and those still need the
    // stencil test.
    if (m_stencilInUse && device) device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    m_stencilInUse = false;
    top->release();
  }
  D3DPERF_EndEvent();
}

void GUISystem::updateAllRects() {
  for (std::size_t i = 0; i < m_topWindows.size(); ++i) {
    GUIWindow* top = m_topWindows[i];
    top->addRef();
    top->updateRect();
    top->release();
  }
}

void GUISystem::releaseAll() {
  std::vector<GUIWindow*> tops;
  std::vector<GUIWindow*> templates;
  // Lists and pointers are emptied before the first release, so window code that calls back into
  // the system meets no half-released entries and cannot change a vector being walked. The slots
  // are cleared directly, since the setters would emit signals.
  tops.swap(m_topWindows);
  templates.swap(m_templates);
  GUIWindow* marked = m_markedWindow;
  GUIWindow* active = m_activeWindow;
  GUIWindow* captured = m_capturedWindow;
  m_markedWindow = m_activeWindow = m_capturedWindow = nullptr;
  for (GUIWindow* w : tops) w->release();
  for (GUIWindow* w : templates) w->release();
  if (marked) marked->release();
  if (active) active->release();
  if (captured) captured->release();
}

}  // namespace Trov
