// GUIWindow: pointer handling (presses, releases, clicks, marking and
// activation), ordering among siblings, the per-frame update, drawing with
// stencil clipping, and the hit test.
//
// Clipping: a window with DRAW_IN_CLIENT_ONLY draws its shape into the
// stencil buffer, each nested clipping window adding one; a window draws
// where the stored value reaches the number of clipping windows above it, so
// only inside the intersection of their shapes. The stencil is rebuilt only
// when the chain of switches (the stencil key) of the window being drawn
// adds a clipping window to, or differs from, the key of the stencil built
// last: the children of a clipping window share its stencil unless a
// sibling before them clipped.
#include <algorithm>
#include <cmath>

#include "engine/core/MeasureManager.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/Texture2D.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWindow.h"
#include "engine/input/DeviceStates.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

namespace {

constexpr D3DCOLOR kEventColour = 0xff0000ffu;

// Closes a performance event at the end of a scope.
class PerfEvent {
 public:
  explicit PerfEvent(const wchar_t* name) { D3DPERF_BeginEvent(kEventColour, name); }
  ~PerfEvent() { D3DPERF_EndEvent(); }
  PerfEvent(const PerfEvent&) = delete;
  PerfEvent& operator=(const PerfEvent&) = delete;
};

// Holds a reference on a window for the life of the guard.
class Hold {
 public:
  // A signal handler may drop the last other reference to the window; the guard's own keeps the
  // members readable until the scope ends.
  explicit Hold(GUIWindow* window) : m_window(window) { m_window->addRef(); }
  ~Hold() { m_window->release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  GUIWindow* m_window;
};

// Edges that only touch do not count: a window ending at x 100 and one starting at x 100 fail the
// strict comparisons.
bool overlaps(const RECT& w, const RECT& c) {
  return w.right > c.left && w.bottom > c.top && c.right > w.left && c.bottom > w.top;
}

// Whether the candidate or one of its descendants overlaps w.
bool subtreeOverlaps(const GUIWindow* candidate, const RECT& w) {
  if (overlaps(w, candidate->getRect().toRECT())) return true;
  // The descendants are tried even when the candidate itself misses, because a child's rectangle
  // may lie outside its parent's.
  const std::vector<GUIWindow*>& children = candidate->getChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (subtreeOverlaps(*it, w)) return true;
  return false;
}

// Whether a window after x in the list (or one of its descendants) overlaps w.
bool laterOverlaps(const std::vector<GUIWindow*>& list, const GUIWindow* x, const RECT& w) {
  auto at = std::find(list.begin(), list.end(), x);
  if (at == list.end()) return false;
  // Goes from the last entry down to the one just after x. For A, x, B, C it tests C, then B, and
  // stops before x itself.
  for (auto it = list.end(); it != at + 1;) {
    --it;
    if (subtreeOverlaps(*it, w)) return true;
  }
  return false;
}

IDirect3DDevice9* guiDevice(GUISystem& gui) {
  D3DInterface* d3d = gui.getD3DInterface();
  return d3d ? d3d->getDevice() : nullptr;
}

// Ends and begins the sprite batch, so what is queued draws with the states
// set so far.
void flushSprite(D3DXSprite* sprite) {
  if (!sprite) return;
  sprite->suspend();
  sprite->resume();
}

}  // namespace

// ------------------------------------------------------------ pointer

void GUIWindow::emitPress(bool left, MouseState& mouse) {
  auto& pressed = left ? leftPressedSignal : rightPressedSignal;
  // An ignored press is still reported, with false, but wakes nothing and leaves timers and
  // pending flags as they were.
  if (m_options.inputIgnore) {
    pressed.emit(*this, false);
    return;
  }
  // The parent runs its own routing in turn, so a press can climb several levels. Without a parent
  // the window handles the press itself.
  if (m_options.inputToParent && m_parent) {
    if (left) {
      m_parent->onLeftButtonDown(mouse);
    } else {
      m_parent->onRightButtonDown(mouse);
    }
    return;
  }
  Hold hold(this);
  // Time slept through has to be added before the press timer is reset below. Added later, it
  // would count towards the click time of this press.
  wakeTree();
  pressed.emit(*this, true);
  if (isCoveredFromFront()) setActive(true);
  m_state.pressTimerRunning = true;
  m_state.pressTime = 0.0;
  m_state.pressIdleTime = 0.0;
  (left ? m_state.leftPressPending : m_state.rightPressPending) = true;
}

void GUIWindow::emitRelease(bool left, MouseState& mouse) {
  auto& released = left ? leftReleasedSignal : rightReleasedSignal;
  if (m_options.inputIgnore) {
    released.emit(*this, false);
    return;
  }
  if (m_options.inputToParent && m_parent) {
    if (left) {
      m_parent->onLeftButtonUp(mouse);
    } else {
      m_parent->onRightButtonUp(mouse);
    }
    return;
  }
  Hold hold(this);
  wakeTree();
  const double t = m_state.pressTime;
  // The left button accepts both ends of the range and the right button neither. With no time
  // added between press and release, t is 0: a left click counts, a right one does not.
  const bool inTime = left ? (t >= 0.0 && t <= GUI_CLICK_TIME) : (t > 0.0 && t < GUI_CLICK_TIME);
  // The timer also restarts on a release, so a short time alone does not prove a press on this
  // window. The pending flag does, and each release handled here clears it, so one press gives at
  // most one click.
  bool& pending = left ? m_state.leftPressPending : m_state.rightPressPending;
  // The pointer must still be inside the window at release; pressing and then moving off cancels
  // the click.
  const bool click = inTime && pending && m_rect.contains(mouse.x, mouse.y);
  pending = false;
  // The click goes out before the release signal, and the timers restart only after both, so
  // handlers still see the time of the press.
  if (click) (left ? clickedLeftSignal : clickedRightSignal).emit(*this);
  released.emit(*this, true);
  m_state.pressTimerRunning = true;
  m_state.pressTime = 0.0;
  m_state.pressIdleTime = 0.0;
}

void GUIWindow::onLeftButtonDown(MouseState& mouse) { emitPress(true, mouse); }
void GUIWindow::onLeftButtonUp(MouseState& mouse) { emitRelease(true, mouse); }
void GUIWindow::onRightButtonDown(MouseState& mouse) { emitPress(false, mouse); }
void GUIWindow::onRightButtonUp(MouseState& mouse) { emitRelease(false, mouse); }

// Climbs from this window to the top level. At each step only siblings after the current link of
// the chain are tested, always against this window's own rectangle, and at the end the top windows
// after the chain's root.
bool GUIWindow::isCoveredFromFront() {
  const RECT w = m_rect.toRECT();
  const GUIWindow* x = this;
  for (const GUIWindow* a = m_parent; a != nullptr; x = a, a = a->m_parent)
    if (laterOverlaps(a->m_children, x, w)) return true;
  return laterOverlaps(GUISystem::getInstance()->getTopWindows(), x, w);
}

void GUIWindow::setActive(bool active) {
  // The whole request moves to the parent, so this window's active flag and timers stay untouched
  // and the parent is the one recorded in the GUI system.
  if (m_options.activateParent && m_parent) {
    m_parent->setActive(active);
    return;
  }
  wakeTree();
  GUISystem& gui = *GUISystem::getInstance();
  GUIWindow* current = gui.getActiveWindow();
  if (active) {
    if (m_state.active && current == this) return;
    // The previous window is switched off first, so its deactivated signal precedes this window's
    // activated signal. Its call also sets the recorded window to null, which the last line then
    // replaces.
    if (current) current->setActive(false);
    // The signal goes out before the flag changes: a handler that reads the state still finds the
    // old value.
    activatedSignal.emit(*this);
    m_state.active = true;
  } else {
    // Nothing happens only when flag and record agree that the window is inactive; if either still
    // says active, both are reset.
    if (!m_state.active && current != this) return;
    deactivatedSignal.emit(*this);
    m_state.active = false;
  }
  m_state.activeTime = 0.0;
  m_state.inactiveTime = 0.0;
  gui.setActiveWindow(active ? this : nullptr);
}

// Follows the same steps as setActive, with the marked window as the record. The mark's strength
// does not jump here: only the flag changes, and updateTimers then moves markValue towards it.
void GUIWindow::setMarked(bool marked) {
  if (m_options.activateParent && m_parent) {
    m_parent->setMarked(marked);
    return;
  }
  wakeTree();
  GUISystem& gui = *GUISystem::getInstance();
  GUIWindow* current = gui.getMarkedWindow();
  if (marked) {
    if (m_state.marked && current == this) return;
    if (current) current->setMarked(false);
    markedSignal.emit(*this);
    m_state.marked = true;
  } else {
    if (!m_state.marked && current != this) return;
    unmarkedSignal.emit(*this);
    m_state.marked = false;
  }
  m_state.markedTime = 0.0;
  m_state.unmarkedTime = 0.0;
  gui.setMarkedWindow(marked ? this : nullptr);
}

// ----------------------------------------------------------- ordering

void GUIWindow::bringToFront() {
  if (!m_options.canBringToFront) return;
  if (m_parent) {
    // Here the parent is raised among its own siblings, while this window keeps its place among
    // the parent's children.
    if (m_options.bringParentToFront) {
      m_parent->bringToFront();
    } else {
      m_parent->bringChildToFront(this);
    }
    return;
  }
  GUISystem::getInstance()->bringToFront(this);
}

void GUIWindow::bringChildToFront(GUIWindow* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  // The end of the list is the front: it is drawn last and hit first. Moving B to the front of A,
  // B, C, D gives A, C, D, B; the others keep their order.
  if (it != m_children.end()) std::rotate(it, it + 1, m_children.end());
  // The climb raises each ancestor in turn, so the child is not left behind a window that covers
  // its parent. It stops at the first window that may not be raised, after that window's children
  // were reordered.
  if (!m_options.canBringToFront) return;
  if (m_parent) {
    m_parent->bringChildToFront(this);
  } else {
    GUISystem::getInstance()->bringToFront(this);
  }
}

void GUIWindow::sendToBack() {
  if (!m_options.canBringToFront) return;
  if (m_parent) {
    if (m_options.bringParentToFront) {
      m_parent->sendToBack();
    } else {
      m_parent->sendChildToBack(this);
    }
    return;
  }
  GUISystem::getInstance()->sendToBack(this);
}

void GUIWindow::sendChildToBack(GUIWindow* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  // The mirror of bringChildToFront: sending C to the back of A, B, C, D gives C, A, B, D.
  if (it != m_children.end()) std::rotate(m_children.begin(), it, it + 1);
  if (!m_options.canBringToFront) return;
  if (m_parent) {
    m_parent->sendChildToBack(this);
  } else {
    GUISystem::getInstance()->sendToBack(this);
  }
}

// ----------------------------------------------------------------- drag

void GUIWindow::setPosition(float x, float y) {
  // Finds the window that really moves by climbing while moveParent is set. x and y then apply to
  // that window, not to the one the call was made on.
  GUIWindow* moved = this;
  while (moved->m_options.moveParent && moved->m_parent) moved = moved->m_parent;
  Hold hold(moved);
  GUIPositionParams& p = moved->m_placement;
  // The relative parts are cleared so that no share from an earlier placement is left beside the
  // offsets x and y.
  p.posRelX = 0.0f;
  p.posRelY = 0.0f;
  p.posOffX = x;
  p.posOffY = y;
  if (moved->m_parent) {
    moved->m_parent->updateRect();
  } else {
    moved->updateRect();
  }
  moved->movedSignal.emit(*moved);
}

// Makes the same climb as setPosition and returns the parent of the window that would move, or
// null when that is a top window. Both loops must stay alike, or a caller would get the parent of
// a different window.
GUIWindow* GUIWindow::getMoveParent() {
  GUIWindow* moved = this;
  while (moved->m_options.moveParent && moved->m_parent) moved = moved->m_parent;
  return moved->m_parent;
}

// --------------------------------------------------------------- update

void GUIWindow::updateTimers(double dt) {
  GUIWindowState& s = m_state;
  (s.active ? s.activeTime : s.inactiveTime) += dt;
  (s.pressTimerRunning ? s.pressTime : s.pressIdleTime) += dt;
  if (s.marked) {
    s.markedTime += dt;
    // With a fade-in of 0.5 and a dt of 0.1, markValue grows by 0.2. A fade time of 0 or less
    // jumps straight to the end value and avoids the division.
    s.markValue = m_drawOptions.markFadeIn > 0.0 ? s.markValue + dt / m_drawOptions.markFadeIn : 1.0;
  } else {
    s.unmarkedTime += dt;
    s.markValue = m_drawOptions.markFadeOut > 0.0 ? s.markValue - dt / m_drawOptions.markFadeOut : 0.0;
  }
  // The clamp lands on exactly 0 or 1, which the equality test in update relies on to see that a
  // fade has ended.
  s.markValue = std::clamp(s.markValue, 0.0, 1.0);
}

void GUIWindow::update(double dt) {
  // A NaN or infinite step would stay in the timers for good, so it counts as no time.
  if (!std::isfinite(dt)) dt = 0.0;
  if (m_asleep) {
    m_sleepTime += dt;
    return;
  }
  // Time still owed is paid before this step's dt is added.
  if (m_sleepTime != 0.0) catchUp(0.0);
  Hold hold(this);
  animationStep(dt);
  updateTimers(dt);
  const bool animating = m_animationProgress >= 0.0 && m_animationProgress < 1.0;
  // A window may sleep only when its animation is not running, its mark has fully faded in or out
  // and restsWhenSettled agrees. The children can still veto this below.
  bool atRest = !animating && m_state.markValue == (m_state.marked ? 1.0 : 0.0) && restsWhenSettled();
  // The size is read again on each pass because signals raised during a child's update may change
  // the list; an iterator could become invalid.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    GUIWindow* child = m_children[i];
    // A sleeping child only counts the time (no signal can release it).
    if (child->m_asleep) {
      child->sleepOn(dt);
      atRest = atRest && child->m_treeAtRest && child->m_parent == this;
      continue;
    }
    Hold holdChild(child);
    child->update(dt);
    // A child that its own update moved to another parent keeps this window awake for one more
    // round.
    atRest = atRest && child->m_treeAtRest && child->m_parent == this;
  }
  m_treeAtRest = atRest;
  // Once asleep, update returns before the children, so the whole subtree must be at rest; a child
  // still fading would otherwise freeze.
  m_asleep = atRest;
}

// Pays slept time down the tree. A sleeping window does not visit its children, so they are owed
// its time as well as their own: a parent that slept 2.0 and a child with 0.5 of its own give the
// child 2.5.
void GUIWindow::catchUp(double owed) {
  owed += m_sleepTime;
  m_sleepTime = 0.0;
  m_asleep = false;
  m_treeAtRest = false;
  if (owed != 0.0) updateTimers(owed);
  for (GUIWindow* child : m_children) child->catchUp(owed);
}

// The climb goes on to the root to find the highest window that owes time. Starting lower would
// leave out the time held by an ancestor, and that ancestor would go on skipping this window's
// updates.
void GUIWindow::wakeTree() {
  GUIWindow* top = nullptr;
  for (GUIWindow* w = this; w != nullptr; w = w->m_parent)
    if (w->m_asleep || w->m_sleepTime != 0.0) top = w;
  if (top != nullptr) top->catchUp(0.0);
}

// Waking first brings the timers up to date before the caller reads or changes them through the
// reference.
GUIWindowState& GUIWindow::getStateBlock() {
  wakeTree();
  return m_state;
}

const GUIWindowState& GUIWindow::getStateBlock() const {
  // Even a const read wakes the window, because the stored times lag behind while it sleeps.
  // Reading the state each frame therefore keeps it from staying asleep.
  const_cast<GUIWindow*>(this)->wakeTree();
  return m_state;
}

// -------------------------------------------------------------- drawing

std::uint32_t GUIWindow::drawColour(double alphaFactor) const {
  // The three alphas multiply: a modulate alpha of 1, an effective alpha of 0.5 and a mark of 0.5
  // give 0.25. The colour channels are not changed by the factor.
  const float c[4] = {m_drawOptions.modulate[0], m_drawOptions.modulate[1], m_drawOptions.modulate[2],
                      guiToFloat(m_drawOptions.modulate[3] * getEffectiveAlpha() * alphaFactor)};
  return guiColourToARGB(c);
}

void GUIWindow::drawTextureInRect(Texture2D* texture, const RECT* source, std::int32_t modeX, std::int32_t modeY,
                                  std::uint32_t colour) {
  if (!texture) return;
  D3DXSprite* sprite = GUISystem::getInstance()->getSprite();
  if (!sprite) return;
  sprite->drawTexture(&texture, source, m_rect.toRECT(), static_cast<SpriteDrawMode>(modeX),
                      static_cast<SpriteDrawMode>(modeY), colour);
}

void GUIWindow::drawSelf() {
  const GUIDrawOptions& d = m_drawOptions;
  const std::uint32_t colour = drawColour(1.0);
  if (isChainEnabled()) {
    drawTextureInRect(d.texNormal, nullptr, d.drawTypeX, d.drawTypeY, colour);
    // With activateParent set, setMarked passes the mark on, so the fade runs in the parent and is
    // read from there.
    const double mark = (m_options.activateParent && m_parent) ? m_parent->m_state.markValue : m_state.markValue;
    const std::uint32_t markColour = drawColour(mark);
    // A mark texture at alpha 0 shows nothing.
    if ((markColour >> 24) != 0) drawTextureInRect(d.texMark, nullptr, d.drawTypeX, d.drawTypeY, markColour);
  } else {
    drawTextureInRect(d.texDisable ? d.texDisable : d.texNormal, nullptr, d.drawTypeX, d.drawTypeY, colour);
  }
  // Drawn last, so it lies over the normal, mark or disabled texture.
  drawTextureInRect(d.texBackground, d.useBackgroundSourceRect ? &d.backgroundSourceRect : nullptr, d.backDrawTypeX,
                    d.backDrawTypeY, colour);
}

void GUIWindow::drawShape() {
  // Without a shape texture the window's ordinary look serves as its shape.
  if (!m_drawOptions.texShape) {
    drawSelf();
    return;
  }
  drawTextureInRect(m_drawOptions.texShape, nullptr, m_drawOptions.shapeDrawTypeX, m_drawOptions.shapeDrawTypeY,
                    drawColour(1.0));
}

// The parent goes first, so the key reads from the root down. createStencil appends to the cached
// key in the same order, which is what makes the two comparable.
void GUIWindow::appendStencilKey(GUIStencilKey& key) const {
  if (m_parent) m_parent->appendStencilKey(key);
  key.append(m_options.drawInClientOnly);
}

// On the way up, depth counts the clipping windows below; on the way back, counter numbers the
// levels. For a clipping root, a plain window and a clipping leaf, the root sees depth 1 and
// clears the stencil; counter is then 1, 1 and 2.
void GUIWindow::createStencil(int& counter, int depth) {
  GUISystem& gui = *GUISystem::getInstance();
  const bool clips = m_options.drawInClientOnly;
  IDirect3DDevice9* device = guiDevice(gui);
  D3DXSprite* sprite = gui.getSprite();
  if (m_parent) {
    m_parent->createStencil(counter, depth + (clips ? 1 : 0));
  } else if ((clips ? 1 : 0) + depth > 0) {
    // Some window of the chain clips: start from an empty stencil.
    if (sprite) sprite->suspend();
    // The sprite was suspended first so that queued drawing still uses the old stencil; after the
    // clear it would be cut by the wrong shapes.
    if (device) device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    if (sprite) sprite->resume();
    if (device) device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    gui.setStencilInUse(true);
    counter = 0;
  } else if (gui.isStencilInUse()) {
    // Nothing clips: what is queued still draws with the stencil, the rest
    // without.
    if (sprite) sprite->suspend();
    if (device) device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    if (sprite) sprite->resume();
    gui.setStencilInUse(false);
  }
  gui.getCachedStencilKey().append(clips);
  if (!clips) return;
  // The stencil holds 8 bits: clipping windows nested deeper than that add
  // no further level (the ones above still clip).
  if (counter >= 255) return;
  counter += 1;
  // What is queued must draw before the states change, or it would be written into the stencil
  // instead of the picture.
  flushSprite(sprite);
  if (device) {
    // At the second level the reference is 1: only pixels already inside the first shape pass, and
    // they rise to 2. A pixel drawn twice by the same shape no longer equals 1, so it rises once.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(counter - 1));
    device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // The shape goes to the stencil alone; nothing of it shows on screen.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  }
  drawShape();
  // The queued shape must reach the device while the increment states are still set.
  flushSprite(sprite);
  if (device) {
    // Direct3D compares the reference with the stored value, so a reference of 2 passes where the
    // stencil holds 2 or more. Keeping the value on each outcome lets later drawing leave the
    // stencil intact.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(counter));
    device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                                       D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  }
  gui.setStencilInUse(true);
}

void GUIWindow::draw(const GUIRect& clip) {
  PerfEvent event(getName().c_str());
  // An invisible window emits no drawn signal, and its children are not visited.
  if (!m_options.visible) return;
  GUISystem& gui = *GUISystem::getInstance();
  GUIStencilKey& cached = gui.getCachedStencilKey();

  const GUIRect& r = m_rect;
  const bool outside = clip.top >= r.bottom || r.top >= clip.bottom || clip.left >= r.right || r.left >= clip.right;
  // Only the window's own drawing is skipped when it lies outside or has no area. The children are
  // still visited, as they may reach into the clip.
  const bool drawn = !outside && r.width() != 0.0f && r.height() != 0.0f;
  if (drawn) {
    {
      PerfEvent stencilEvent(L"fillStencilHelper()");
      GUIStencilKey key;
      appendStencilKey(key);
      // The stencil built last serves when this window's chain only adds
      // windows that do not clip to it (an empty key means no stencil is
      // known).
      if (cached.length() == 0 || !key.extendsWithoutClipping(cached)) {
        // createStencil appends one switch per window of the chain, so the old key has to go
        // first.
        cached.clear();
        int counter = 0;
        ProfileScope scope(L"GUIWindow.createStencil");
        createStencil(counter, 0);
      }
    }
    ProfileScope scope(L"GUIWindow.drawSelf");
    PerfEvent selfEvent(L"drawSelf()");
    drawSelf();
  }
  // Sent even when nothing was drawn, with the flag telling which. It comes between the window and
  // its children, so what a handler draws lies under them.
  drawnSignal.emit(*this, drawn);

  PerfEvent childEvent(L"drawSubWindows");
  if (!m_options.drawSubwindows) return;
  // This rectangle only decides which children can be skipped; cutting pixels to the shape is the
  // stencil's work.
  const GUIRect childClip = m_options.drawInClientOnly ? clip.intersect(m_rect) : clip;
  // Each child's turn compares the cached key with this one. If this chain is 1, a sibling that
  // left 1 0 keeps the stencil usable, while one that left 1 1 forces a rebuild.
  GUIStencilKey own;
  appendStencilKey(own);
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    GUIWindow* child = m_children[i];
    Hold hold(child);
    if (!isClientChild(static_cast<int>(i), child)) continue;
    // A stencil left by an earlier child's chain serves this child only when
    // that chain added no clipping window to this window's own.
    if (!cached.extendsWithoutClipping(own)) cached.clear();
    child->draw(childClip);
  }
}

bool GUIWindow::isClientChild(int, GUIWindow*) { return true; }

// ------------------------------------------------------------- hit test

GUIWindow* GUIWindow::hitTest(float x, float y, const GUIRect& clip, unsigned flags) {
  // Children come before the window itself and in reverse drawing order, so the frontmost hit
  // wins. A child may be hit even where this window is not, unless drawInClientOnly narrows the
  // clip.
  if (m_options.visible && m_options.drawSubwindows) {
    const GUIRect childClip = m_options.drawInClientOnly ? clip.intersect(m_rect) : clip;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
      if (GUIWindow* hit = (*it)->hitTest(x, y, childClip, flags)) return hit;
  }
  if (!m_options.visible) return nullptr;
  // Only this window is passed over; its children had their chance above.
  if ((flags & GUI_HIT_SKIP_INPUT_IGNORE) && m_options.inputIgnore) return nullptr;
  // The test uses rectangles alone, so a point in a transparent part of a shape still hits.
  return m_rect.intersect(clip).contains(x, y) ? this : nullptr;
}

}  // namespace Trov
