/*
 * Shows a content window larger than its frame and moves it with arrows, thumbs, the mouse wheel
 * or a focus request. Children go into m_content, and scrolling changes their pixel offsets in
 * shiftContent while m_scrollX and m_scrollY keep the sum for children added later. measure
 * compares the children's bounding box with the content window, and refreshScrollbars turns that
 * into thumb positions and, with auto scroll, into bars shown or hidden by layoutBars. Rectangle
 * changes lead back to refreshScrollbars, so m_inUpdate blocks nested refreshes and m_showDepth
 * limits the rounds of layout. Handlers that emit signals hold a reference to the panel until they
 * are done.
 */
#include "engine/gui/GUIScrollPanel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUILayoutManager.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWidgetSupport.h"

namespace Trov {

namespace {

// Renames a sub-window built from a node after the panel.
template <class T>
T* named(T* window, const std::wstring& name) {
  // Parts read from a node may carry another name; afterwards each part is named after the panel
  // plus a fixed ending.
  if (window && window->getName() != name) window->setName(name);
  return window;
}

// The thumb's label (of a button made by name) hands drags to the thumb.
void dragThroughLabel(GUIWindow* thumb) {
  // A thumb built from a node can be another kind of window, and only a button has a label to set
  // up.
  auto* button = dynamic_cast<GUIButton*>(thumb);
  if (!button) return;
  button->getLabel()->getOptions().mouseMove = true;
  button->getLabel()->getOptions().moveParent = true;
}

}  // namespace

GUIScrollPanel::GUIScrollPanel(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  // Runs before the node's parameters are read, so what the node states is written last.
  guiApplyPreTemplateAgain(*this);
  const std::wstring& n = getName();
  GUISystem& gui = *GUISystem::getInstance();
  // Thumbs and tracks take the type their node asks for, while the arrows below are built as
  // GUIButton because the members need that type. A missing section or entry gives null and is
  // filled with a default further down.
  auto factory = [&](const XMLNode* parent, const wchar_t* key) -> GUIWindow* {
    const XMLNode* child = parent ? parent->getChild(key) : nullptr;
    return child ? gui.createWindow(*child) : nullptr;
  };
  auto button = [&](const XMLNode* parent, const wchar_t* key) -> GUIButton* {
    const XMLNode* child = parent ? parent->getChild(key) : nullptr;
    return child ? new GUIButton(*child) : nullptr;
  };
  if (const XMLNode* params = node.getChild(L"SCROLL_PANEL_PARAMS")) {
    if (const XMLNode* panel = params->getChild(L"PANEL")) m_content = new GUIWindow(*panel);
    const XMLNode* v = params->getChild(L"VERTICAL_PARAMS");
    const XMLNode* h = params->getChild(L"HORIZONTAL_PARAMS");
    m_up = button(v, L"BUTTON_UP");
    m_down = button(v, L"BUTTON_DOWN");
    m_vThumb = factory(v, L"SCROLL_BUTTON");
    m_vTrack = factory(v, L"SCROLL_UNDERGROUND");
    m_left = button(h, L"BUTTON_LEFT");
    m_right = button(h, L"BUTTON_RIGHT");
    m_hThumb = factory(h, L"SCROLL_BUTTON");
    m_hTrack = factory(h, L"SCROLL_UNDERGROUND");
    guiReadFlag(*params, L"USE_LAYOUTMANAGER", m_useLayout);
    if (const XMLAttribute* a = params->getAttribute(L"LAYOUTMANAGER")) m_layoutName = a->getValue();
    if (const XMLAttribute* a = params->getAttribute(L"LAYOUTMANAGER_PARAMS")) m_layoutParam = a->getValue();
    guiReadFloat(*params, L"SIZE_ABSOLUT", m_thickness);
    guiReadFloat(*params, L"SIZE_RELATIV", m_thicknessFraction);
    guiReadFlag(*params, L"VERTICAL_SCROLL", m_vScroll);
    guiReadFlag(*params, L"HORIZONTAL_SCROLL", m_hScroll);
    guiReadFlag(*params, L"AUTO_SCROLL", m_autoScroll);
    guiReadFlag(*params, L"AUTO_FOCUS", m_autoFocus);
  }
  // From here on all nine parts exist, which wire and layoutBars rely on without checking.
  m_content = named(m_content ? m_content : new GUIWindow(n + L"_Panel"), n + L"_Panel");
  m_up = named(m_up ? m_up : new GUIButton(n + L"_Hoch"), n + L"_Hoch");
  m_down = named(m_down ? m_down : new GUIButton(n + L"_Runter"), n + L"_Runter");
  m_vThumb = named(m_vThumb ? m_vThumb : new GUIButton(n + L"_Scroll_TB"), n + L"_Scroll_TB");
  m_vTrack = named(m_vTrack ? m_vTrack : new GUIWindow(n + L"_Grenze_TB"), n + L"_Grenze_TB");
  m_left = named(m_left ? m_left : new GUIButton(n + L"_Links"), n + L"_Links");
  m_right = named(m_right ? m_right : new GUIButton(n + L"_Rechts"), n + L"_Rechts");
  m_hThumb = named(m_hThumb ? m_hThumb : new GUIButton(n + L"_Scroll_RL"), n + L"_Scroll_RL");
  m_hTrack = named(m_hTrack ? m_hTrack : new GUIWindow(n + L"_Grenze_RL"), n + L"_Grenze_RL");

  GUIWindowOptions& c = m_content->getOptions();
  c.activateParent = true;
  c.moveParent = true;
  c.drawInClientOnly = true;
  // The layout manager's name takes effect only with USE_LAYOUTMANAGER; otherwise the children
  // keep the placement of their own GUIRECT.
  if (m_useLayout) c.layoutManager = m_layoutName;
  m_content->captureDefaultState();
  wire();
}

GUIScrollPanel::GUIScrollPanel(const GUIScrollPanel& other)
    : GUIWindow(other),
      m_scrollX(other.m_scrollX),
      m_scrollY(other.m_scrollY),
      m_thickness(other.m_thickness),
      m_thicknessFraction(other.m_thicknessFraction),
      m_vScroll(other.m_vScroll),
      m_hScroll(other.m_hScroll),
      m_autoScroll(other.m_autoScroll) {
  // The scroll sums and overflows are copied along with the content, so children added to the copy
  // get the same shift as the cloned ones.
  for (int i = 0; i < 4; ++i) m_overflow[i] = other.m_overflow[i];
  m_content = other.m_content->clone();
  m_up = static_cast<GUIButton*>(other.m_up->clone());
  m_down = static_cast<GUIButton*>(other.m_down->clone());
  m_vThumb = other.m_vThumb->clone();
  m_vTrack = other.m_vTrack->clone();
  m_left = static_cast<GUIButton*>(other.m_left->clone());
  m_right = static_cast<GUIButton*>(other.m_right->clone());
  m_hThumb = other.m_hThumb->clone();
  m_hTrack = other.m_hTrack->clone();
  wire();
}

// Common last step of both constructors; it expects all nine parts to exist and joins them, moves
// the children over and connects the signals.
void GUIScrollPanel::wire() {
  m_vThumb->getOptions().mouseMove = true;
  dragThroughLabel(m_vThumb);
  m_up->clickedLeftSignal.connect(this, &GUIScrollPanel::onArrowClicked);
  m_down->clickedLeftSignal.connect(this, &GUIScrollPanel::onArrowClicked);
  m_vThumb->movedSignal.connect(this, &GUIScrollPanel::onThumbMoved);
  // The thumb's only reference passes to the track here, which is why the destructor does not
  // release the thumbs. The qualified call skips an override of addChild that a track built from a
  // node may have.
  m_vTrack->GUIWindow::addChild(m_vThumb, true, true);
  m_hThumb->getOptions().mouseMove = true;
  dragThroughLabel(m_hThumb);
  m_left->clickedLeftSignal.connect(this, &GUIScrollPanel::onArrowClicked);
  m_right->clickedLeftSignal.connect(this, &GUIScrollPanel::onArrowClicked);
  m_hThumb->movedSignal.connect(this, &GUIScrollPanel::onThumbMoved);
  m_hTrack->GUIWindow::addChild(m_hThumb, true, true);

  // The children of the panel's own node go into the content window.
  std::vector<GUIWindow*> own;
  // The list is emptied before m_content is added, otherwise the content window would be moved
  // into itself. Each child brings its reference along; if the content refuses it, that reference
  // is released here.
  own.swap(childList());
  for (GUIWindow* child : own) {
    clearParentLink(child);
    if (!addChild(child, true, true)) child->release();
  }
  GUIWindow::addChild(m_content, true, true);
  // The first layout runs whether or not a bar shows.
  m_hShown = m_hScroll;
  m_vShown = m_vScroll;
  layoutBars();
  m_content->rectChangedSignal.connect(this, &GUIScrollPanel::onRectChanged);
  rectChangedSignal.connect(this, &GUIScrollPanel::onRectChanged);
  // Connected only after the children above have moved over, so none of them becomes the focus
  // through AUTO_FOCUS.
  m_content->childRemovedSignal.connect(this, &GUIScrollPanel::onContentChildRemoved);
  m_content->childAddedSignal.connect(this, &GUIScrollPanel::onContentChildAdded);
}

GUIScrollPanel::~GUIScrollPanel() {
  // Keeps refreshScrollbars from working on the parts while they are taken away.
  m_inUpdate = true;
  disconnect_all();
  setFocus(nullptr);
  for (GUIWindow* w : {static_cast<GUIWindow*>(m_up), static_cast<GUIWindow*>(m_down), m_vTrack,
                       static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right), m_hTrack}) {
    GUIWindow::removeChild(w);
    // The panel keeps its own reference to these six windows, as layoutBars adds them with
    // alreadyRetained false and they must outlive being hidden. The content and the thumbs belong
    // to their parents and are not released here.
    w->release();
  }
}

GUIWindow* GUIScrollPanel::clone() const { return new GUIScrollPanel(*this); }

void GUIScrollPanel::setUserId(const std::wstring& id) {
  for (GUIWindow* w : {m_content, static_cast<GUIWindow*>(m_up), static_cast<GUIWindow*>(m_down), m_vThumb})
    if (w) w->setUserId(id);
}

void GUIScrollPanel::setFocus(GUIWindow* window) {
  // The new window is retained before the old one is released, so passing the current focus again
  // cannot destroy it.
  if (window) window->addRef();
  GUIWindow* old = m_focus;
  m_focus = window;
  if (old) old->release();
}

// Only notes the window; the scrolling happens in a later update, when its rectangle is compared
// with the content's.
void GUIScrollPanel::scrollIntoView(GUIWindow* window) { setFocus(window); }

void GUIScrollPanel::showScrollbars(bool horizontal, bool vertical) {
  // An unchanged state ends here, which also ends the chain of layoutBars and refreshScrollbars
  // once the bars have settled.
  if (horizontal == m_hShown && vertical == m_vShown) return;
  m_hShown = horizontal;
  m_vShown = vertical;
  layoutBars();
}

void GUIScrollPanel::layoutBars() {
  // Showing a bar changes the content's size and may ask for the other bar;
  // a few rounds settle it.
  if (m_showDepth > 4) return;
  ++m_showDepth;
  addRef();
  // All six are taken out first and the wanted ones added again below. The panel's own references
  // keep them alive in between.
  for (GUIWindow* w : {static_cast<GUIWindow*>(m_up), static_cast<GUIWindow*>(m_down), m_vTrack,
                       static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right), m_hTrack})
    GUIWindow::removeChild(w);
  // A bar's thickness is r times the panel's extent plus a pixels, so each placement below carries
  // both parts.
  const float a = m_thickness;
  const float r = m_thicknessFraction;
  const bool h = m_hShown, v = m_vShown;
  // k counts the thicknesses between the down arrow's top and the panel's bottom, and m those the
  // vertical track loses: two arrows, plus the horizontal bar if shown. With 16 pixels, both bars
  // and a height of 200, the down arrow starts at 168 and the track runs from 16 for 152 pixels,
  // right up to it. kv and mv do the same for the horizontal bar.
  const float k = h ? 2.0f : 1.0f, kv = v ? 2.0f : 1.0f;
  const float m = h ? 3.0f : 2.0f, mv = v ? 3.0f : 2.0f;
  guiPlace(*m_content, 0, 0, 0, 0, v ? 1 - r : 1, h ? 1 - r : 1, v ? -a : 0, h ? -a : 0);
  guiPlace(*m_up, 1 - r, 0, -a, 0, r, r, a, a);
  guiPlace(*m_down, 1 - r, 1 - k * r, -a, -k * a, r, r, a, a);
  guiPlace(*m_vTrack, 1 - r, r, -a, a, r, 1 - m * r, a, -m * a);
  // Filling the track is only the starting point; refreshScrollbars below gives the thumb its size
  // and position.
  guiPlace(*m_vThumb, 0, 0, 0, 0, 1, 1, 0, 0);
  guiPlace(*m_left, 0, 1 - r, 0, -a, r, r, a, a);
  guiPlace(*m_right, 1 - kv * r, 1 - r, -kv * a, -a, r, r, a, a);
  guiPlace(*m_hTrack, r, 1 - r, a, -a, 1 - mv * r, r, -mv * a, a);
  guiPlace(*m_hThumb, 0, 0, 0, 0, 1, 1, 0, 0);
  if (v)
    for (GUIWindow* w : {static_cast<GUIWindow*>(m_up), static_cast<GUIWindow*>(m_down), m_vTrack})
      GUIWindow::addChild(w, false, false);
  if (h)
    for (GUIWindow* w : {static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right), m_hTrack})
      GUIWindow::addChild(w, false, false);
  m_content->captureDefaultState();
  m_content->updateRect();
  // May come back into layoutBars through showScrollbars, so m_showDepth is lowered only
  // afterwards.
  refreshScrollbars();
  --m_showDepth;
  release();
}

// The four side values say how far the children reach beyond the content window: positive is
// hidden, negative is a gap. For a content window from 100 to 300 and children from 60 to 460, top
// is 40, bottom 160, totalH 400 and visibleH 200. Callers must check any first, as without
// children nothing is measured.
GUIScrollPanel::Extent GUIScrollPanel::measure(bool wholePixels) const {
  Extent e;
  if (!m_content) return e;
  // Whole pixels are for onThumbMoved, which also truncates the thumb and the track; mixed
  // rounding would show up as small jumps.
  auto px = [wholePixels](float value) { return wholePixels ? static_cast<float>(guiToInt(value)) : value; };
  const GUIRect c = m_content->getRect();
  GUIRect b;
  for (const GUIWindow* child : m_content->getChildren()) {
    const GUIRect r = child->getRect();
    // The first child sets the box; starting from an empty one at 0 would pull the origin into the
    // extent.
    if (!e.any) {
      b = r;
      e.any = true;
      continue;
    }
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  if (!e.any) return e;
  e.left = px(c.left) - px(b.left);
  e.top = px(c.top) - px(b.top);
  e.right = px(b.right) - px(c.right);
  e.bottom = px(b.bottom) - px(c.bottom);
  e.totalW = px(b.right) - px(b.left);
  e.totalH = px(b.bottom) - px(b.top);
  // The totals are used as divisors in refreshScrollbars, so an extent of 0 counts as 1.
  if (e.totalW == 0.0f) e.totalW = 1.0f;
  if (e.totalH == 0.0f) e.totalH = 1.0f;
  e.visibleW = px(c.right) - px(c.left);
  e.visibleH = px(c.bottom) - px(c.top);
  return e;
}

void GUIScrollPanel::refreshScrollbars() {
  // updateRect below can emit rectChangedSignal, which leads back here; the flag stops that
  // recursion.
  if (m_inUpdate || !m_content) return;
  m_inUpdate = true;
  // Without children there is nothing to measure: the thumbs fill their tracks, and the bars stay
  // shown or hidden as they are.
  if (m_content->getChildren().empty()) {
    guiPlace(*m_vThumb, 0, 0, 0, 0, 1, 1, 0, 0);
    guiPlace(*m_hThumb, 0, 0, 0, 0, 1, 1, 0, 0);
    m_vThumb->updateRect();
    m_hThumb->updateRect();
    m_inUpdate = false;
    return;
  }
  // Set before the updateRect of the content, so that whatever reads the offsets during that call
  // finds this panel's scroll.
  layoutScrollOffsetX = m_scrollX;
  layoutScrollOffsetY = m_scrollY;
  m_content->updateRect();
  const Extent e = measure(false);
  m_overflow[0] = e.left;
  m_overflow[1] = e.top;
  m_overflow[2] = e.right;
  m_overflow[3] = e.bottom;
  if (m_autoScroll) {
    // At equal sizes neither comparison holds and the bar stays as it is, which avoids needless
    // switching. A direction that is not allowed is masked out afterwards.
    bool wantH = m_hShown, wantV = m_vShown;
    if (e.totalW > e.visibleW) wantH = true;
    if (e.totalW < e.visibleW) wantH = false;
    if (e.totalH > e.visibleH) wantV = true;
    if (e.totalH < e.visibleH) wantV = false;
    wantH = wantH && m_hScroll;
    wantV = wantV && m_vScroll;
    if (wantH != m_hShown || wantV != m_vShown) {
      // The flag must be off here, because layoutBars calls this method again and that inner call
      // places the thumbs; hence the return. Once the rounds are used up, the bars stay as they
      // are and the thumbs are placed below.
      m_inUpdate = false;
      if (m_showDepth <= 4) {
        showScrollbars(wantH, wantV);
        return;
      }
      m_inUpdate = true;
    }
  }
  // The thumb covers the visible share of the children. With 200 of 400 pixels visible and 160
  // hidden below, the size is 0.5 and the position 1 - (160 + 200) / 400 = 0.1, which matches the
  // 40 hidden above. The limits keep the thumb inside the track when there is a gap.
  const float sizeY = std::min(e.visibleH / e.totalH, 1.0f);
  const float posY = std::max(std::min(1.0f - (e.bottom + e.visibleH) / e.totalH, 1.0f - sizeY), 0.0f);
  guiPlace(*m_vThumb, 0, posY, 0, 0, 1, sizeY, 0, 0);
  const float sizeX = std::min(e.visibleW / e.totalW, 1.0f);
  const float posX = std::max(std::min(1.0f - (e.right + e.visibleW) / e.totalW, 1.0f - sizeX), 0.0f);
  guiPlace(*m_hThumb, posX, 0, 0, 0, sizeX, 1, 0, 0);
  m_vThumb->updateRect();
  m_hThumb->updateRect();
  m_inUpdate = false;
}

// Moves the children and not the content window, whose rectangle stays the visible area. Positive
// values move them right and down. The caller has to run refreshScrollbars afterwards.
void GUIScrollPanel::shiftContent(float dx, float dy) {
  // One refresh afterwards instead of one per moved child.
  const bool wasInUpdate = m_inUpdate;
  m_inUpdate = true;
  std::vector<GUIWindow*> children;
  // Works on a copy of the list, since updateRect can run slots that change the children.
  m_content->collectChildren(children);
  for (GUIWindow* child : children) {
    child->addRef();
    child->getPositionParams().posOffX += dx;
    child->getPositionParams().posOffY += dy;
    child->updateRect();
    child->release();
  }
  // The sum is what addChild gives a later child, so that it lines up with those already scrolled.
  m_scrollX += dx;
  m_scrollY += dy;
  // Restored and not simply cleared, so a caller that was already updating stays protected.
  m_inUpdate = wasInUpdate;
}

void GUIScrollPanel::onArrowClicked(GUIWindow& window) {
  // A slot of the signals below may release the panel; every way out must therefore reach a
  // release.
  addRef();
  const Extent e = measure(false);
  if (&window == m_up) {
    // The step is cut to what is hidden on that side: with 5 pixels left above, the content moves
    // by at most 5. The signals follow even when nothing moved.
    if (e.any && e.top > 0) shiftContent(0, std::min(e.top, kArrowStep));
    scrolledUp.emit(*this);
    scrolledVertically.emit(*this);
  } else if (&window == m_down) {
    if (e.any && e.bottom > 0) shiftContent(0, -std::min(e.bottom, kArrowStep));
    scrolledDown.emit(*this);
    scrolledVertically.emit(*this);
  } else if (&window == m_left) {
    if (e.any && e.left > 0) shiftContent(std::min(e.left, kArrowStep), 0);
    scrolledLeft.emit(*this);
    scrolledHorizontally.emit(*this);
  } else if (&window == m_right) {
    if (e.any && e.right > 0) shiftContent(-std::min(e.right, kArrowStep), 0);
    scrolledRight.emit(*this);
    scrolledHorizontally.emit(*this);
  } else {
    release();
    return;
  }
  scrolled.emit(*this);
  refreshScrollbars();
  release();
}

bool GUIScrollPanel::scrollByWheel(float counts) {
  // A disabled panel, one that may not scroll at all, or a count of 0 or one that is not finite
  // leaves the wheel unused, which the result false tells the caller.
  if (!m_content || !std::isfinite(counts) || counts == 0.0f || !isEnabled() || (!m_vScroll && !m_hScroll))
    return false;
  const Extent e = measure(false);
  if (!e.any) return false;
  // Positive: the content moves down (or right), towards its start.
  const float want = counts / kWheelNotch * kWheelStep;
  // The limit is what is hidden on the side the content comes from. The wheel moves the vertical
  // axis whenever that is allowed, and the horizontal one only otherwise.
  const float before = want > 0.0f ? (m_vScroll ? e.top : e.left) : (m_vScroll ? e.bottom : e.right);
  // A negative overflow is a gap and counts as 0, so the step is 0 and the method returns false
  // without a signal.
  const float step = std::min(std::fabs(want), std::max(before, 0.0f));
  if (step <= 0.0f) return false;
  addRef();
  const float d = want > 0.0f ? step : -step;
  if (m_vScroll) {
    shiftContent(0, d);
    (d > 0.0f ? scrolledUp : scrolledDown).emit(*this);
    scrolledVertically.emit(*this);
  } else {
    shiftContent(d, 0);
    (d > 0.0f ? scrolledLeft : scrolledRight).emit(*this);
    scrolledHorizontally.emit(*this);
  }
  scrolled.emit(*this);
  refreshScrollbars();
  release();
  return true;
}

void GUIScrollPanel::onThumbMoved(GUIWindow& window) {
  if (&window != m_vThumb && &window != m_hThumb) return;
  addRef();
  const Extent e = measure(true);
  if (&window == m_vThumb) {
    const GUIRect thumb = m_vThumb->getRect();
    const GUIRect track = m_vTrack->getRect();
    // A track without height would divide by 0, so it counts as one pixel.
    float trackH = static_cast<float>(guiToInt(track.bottom) - guiToInt(track.top));
    if (trackH == 0.0f) trackH = 1.0f;
    const float thumbH = static_cast<float>(guiToInt(thumb.bottom) - guiToInt(thumb.top));
    float s = static_cast<float>(guiToInt(thumb.top) - guiToInt(track.top)) / trackH;
    // Keeps the whole thumb inside the track: if it covers half of it, s ends at 0.5.
    s = std::max(std::min(s, 1.0f - thumbH / trackH), 0.0f);
    if (e.any) {
      // Reverses the thumb formula of refreshScrollbars: s is the share that should be hidden
      // above, and d the difference between the present and the wanted overflow below. With s 0.3,
      // totalH 400 and visibleH 200, 80 pixels should be hidden below; if it is 160 now, the
      // content moves up by 80.
      const float d = e.bottom - ((1.0f - s) * e.totalH - e.visibleH);
      if (d != 0.0f && e.visibleH < e.totalH) shiftContent(0, -d);
    }
    scrolledVertically.emit(*this);
  } else {
    const GUIRect thumb = m_hThumb->getRect();
    const GUIRect track = m_hTrack->getRect();
    float trackW = static_cast<float>(guiToInt(track.right) - guiToInt(track.left));
    if (trackW == 0.0f) trackW = 1.0f;
    const float thumbW = static_cast<float>(guiToInt(thumb.right) - guiToInt(thumb.left));
    float s = static_cast<float>(guiToInt(thumb.left) - guiToInt(track.left)) / trackW;
    s = std::max(std::min(s, 1.0f - thumbW / trackW), 0.0f);
    if (e.any) {
      // Same calculation along the width, with the right overflow in place of the bottom one.
      const float d = e.right - ((1.0f - s) * e.totalW - e.visibleW);
      if (d != 0.0f && e.visibleW < e.totalW) shiftContent(-d, 0);
    }
    scrolledHorizontally.emit(*this);
  }
  scrolled.emit(*this);
  refreshScrollbars();
  release();
}

void GUIScrollPanel::update(double dt) {
  GUIWindow::update(dt);
  if (!m_content) return;
  const Extent e = measure(false);
  float dx = 0.0f, dy = 0.0f;
  if (e.any) {
    // Closes a gap on one side while something is hidden on the other, for instance after the
    // panel has grown. With a gap of 30 on the left and 10 hidden on the right, the content moves
    // left by 10, so no new gap opens.
    if (e.left < 0 && e.right > 0) dx = std::min(-e.left, e.right);
    if (e.right < 0 && e.left > 0) dx = -std::min(-e.right, e.left);
    if (e.top < 0 && e.bottom > 0) dy = std::min(-e.top, e.bottom);
    if (e.bottom < 0 && e.top > 0) dy = -std::min(-e.bottom, e.top);
  }
  // A focus request waits until no gap has to be closed, because that would shift the target
  // again.
  if (dx == 0.0f && dy == 0.0f && m_focus) {
    const GUIRect t = m_focus->getRect();
    const GUIRect c = m_content->getRect();
    // A target that ends 20 pixels below the visible area gives dy = 20, and the content moves up
    // by 20.
    if (t.bottom > c.bottom) dy += t.bottom - c.bottom;
    if (c.top > t.top) dy += t.top - c.top;
    if (t.right > c.right) dx += t.right - c.right;
    if (c.left > t.left) dx += t.left - c.left;
    // The request is served once; afterwards the user can scroll away freely.
    setFocus(nullptr);
  }
  if (dx != 0.0f || dy != 0.0f) {
    // dx and dy say how far the view moves, so the content moves the opposite way.
    shiftContent(-dx, -dy);
    refreshScrollbars();
  }
}

bool GUIScrollPanel::addChild(GUIWindow* child, bool alreadyRetained, bool append) {
  if (!child) return false;
  if (!m_content) return GUIWindow::addChild(child, alreadyRetained, append);
  if (m_useLayout) {
    child->getOptions().usableForLayoutManager = true;
    child->getOptions().layoutParam = m_layoutParam;
  }
  GUIPositionParams& p = child->getPositionParams();
  // Callers give the position as if nothing were scrolled. With m_scrollY at -80, a child placed
  // at 10 gets -70 and lines up with the others.
  p.posOffX += m_scrollX;
  p.posOffY += m_scrollY;
  child->rectChangedSignal.connect(this, &GUIScrollPanel::onRectChanged);
  const bool added = m_content->addChild(child, alreadyRetained, append);
  // On refusal the child gets back its old offsets and loses the connection; its reference stays
  // with the caller, as wire shows.
  if (!added) {
    p.posOffX -= m_scrollX;
    p.posOffY -= m_scrollY;
    child->rectChangedSignal.disconnect(this);
  }
  return added;
}

bool GUIScrollPanel::removeChild(GUIWindow* child) {
  return m_content ? m_content->removeChild(child) : GUIWindow::removeChild(child);
}

void GUIScrollPanel::removeAllChildren() {
  if (!m_content) {
    GUIWindow::removeAllChildren();
    return;
  }
  // Disconnected first, so that the children do not call back into the panel while they are
  // removed.
  for (GUIWindow* child : m_content->getChildren()) child->rectChangedSignal.disconnect(this);
  m_content->removeAllChildren();
  refreshScrollbars();
}

void GUIScrollPanel::onRectChanged(GUIWindow&) {
  // With a layout manager a changed rectangle starts no refresh; adding, removing and scrolling
  // still do.
  if (!m_useLayout) refreshScrollbars();
}

void GUIScrollPanel::onContentChildAdded(GUIWindow& child, const bool& added) {
  // Each added child replaces the previous focus, so of several added before the next update the
  // last one is scrolled into view.
  if (added && m_autoFocus) setFocus(&child);
  refreshScrollbars();
}

void GUIScrollPanel::onContentChildRemoved(GUIWindow& child, const bool& removed) {
  // A child that has left may live on elsewhere and must no longer refresh this panel.
  if (removed) child.rectChangedSignal.disconnect(this);
  refreshScrollbars();
}

void GUIScrollPanel::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUIScrollPanel*>(templateWindow);
  if (!t || t == this) return;
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  // Both arrays must list the parts in the same order, since entry i of one takes the template of
  // entry i of the other.
  GUIWindow* mine[9] = {m_content, m_up, m_down, m_vThumb, m_vTrack, m_left, m_right, m_hThumb, m_hTrack};
  GUIWindow* theirs[9] = {t->m_content, t->m_up,    t->m_down,   t->m_vThumb, t->m_vTrack,
                          t->m_left,    t->m_right, t->m_hThumb, t->m_hTrack};
  for (int i = 0; i < 9; ++i)
    if (mine[i] && theirs[i]) mine[i]->applyTemplate(theirs[i], parts);
  // The scroll sums and overflows come along with the options, as long as the template offers them
  // and the caller asks for them.
  if (parts & GUI_TEMPLATE_OPTIONS) {
    m_layoutName = t->m_layoutName;
    m_useLayout = t->m_useLayout;
    m_layoutParam = t->m_layoutParam;
    m_thickness = t->m_thickness;
    m_thicknessFraction = t->m_thicknessFraction;
    m_vScroll = t->m_vScroll;
    m_hScroll = t->m_hScroll;
    m_autoScroll = t->m_autoScroll;
    m_autoFocus = t->m_autoFocus;
    m_scrollX = t->m_scrollX;
    m_scrollY = t->m_scrollY;
    for (int i = 0; i < 4; ++i) m_overflow[i] = t->m_overflow[i];
  }
}

}  // namespace Trov
