/*
 * Docks a window's children one after another against the edges of a free area that shrinks by
 * each docked child's size, so the order of the children decides who gets which space. Both
 * working managers hand the window to one shared routine, which writes each position and size as a
 * fraction plus pixels. The offset variant also shifts the children by a scroll offset and places
 * bottom and right ones by their stored size.
 */
#include "engine/gui/GUILayoutManager.h"

#include <vector>

#include "engine/gui/GUIScrollPanel.h"
#include "engine/gui/GUIWindow.h"

namespace Trov {

float layoutScrollOffsetX = 0.0f;
float layoutScrollOffsetY = 0.0f;

namespace {

// A position or length as a fraction of the laid-out window's extent and
// pixels.
struct RelOff {
  float rel = 0.0f;
  float off = 0.0f;
  RelOff operator-(const RelOff& o) const { return {rel - o.rel, off - o.off}; }
  RelOff& operator+=(const RelOff& o) {
    rel += o.rel;
    off += o.off;
    return *this;
  }
  RelOff& operator-=(const RelOff& o) {
    rel -= o.rel;
    off -= o.off;
    return *this;
  }
};

bool docks(const std::wstring& param) {
  return param == L"LEFT" || param == L"RIGHT" || param == L"TOP" || param == L"BOTTOM" || param == L"FILL";
}

void setPosX(GUIPositionParams& p, RelOff v) {
  p.posRelX = v.rel;
  p.posOffX = v.off;
}
void setPosY(GUIPositionParams& p, RelOff v) {
  p.posRelY = v.rel;
  p.posOffY = v.off;
}
void setWidth(GUIPositionParams& p, RelOff v) {
  p.sizeRelX = v.rel;
  p.sizeOffX = v.off;
}
void setHeight(GUIPositionParams& p, RelOff v) {
  p.sizeRelY = v.rel;
  p.sizeOffY = v.off;
}

void dock(GUIWindow& window, bool withOffset) {
  // The content window of a scroll panel takes its own panel's offset: the
  // process-wide one holds that of the panel laid out last, and a content
  // laid out again for another reason (its menu sliding, its window
  // dragged) would take another panel's scrolling.
  float offsetX = layoutScrollOffsetX, offsetY = layoutScrollOffsetY;
  // Without a parent the cast gives null and the process-wide offset stands, as it does for a
  // scroll panel's children other than its content.
  if (const auto* panel = dynamic_cast<const GUIScrollPanel*>(window.getParent());
      panel != nullptr && panel->getContent() == &window) {
    offsetX = panel->getScrollX();
    offsetY = panel->getScrollY();
  }
  std::vector<GUIWindow*> children;
  window.collectChildren(children);
  const GUIRect area = window.getRect();
  // The free area starts as the whole window. With children TOP 20 pixels high, LEFT a quarter
  // wide, then FILL, nearY becomes {0, 20} and nearX {0.25, 0}, so FILL gets width {0.75, 0} and
  // height {1, -20}: 300 by 280 pixels in a window of 400 by 300.
  RelOff nearX{0, 0}, nearY{0, 0}, farX{1, 0}, farY{1, 0};
  for (GUIWindow* child : children) {
    const GUIWindowOptions& o = child->getOptions();
    if (!o.usableForLayoutManager || !docks(o.layoutParam)) continue;
    GUIPositionParams& p = child->getPositionParams();
    auto sizeWidth = [&] {
      const GUIRelOff s = p.getSizeInParent(area);
      return RelOff{s.xRel, s.xOff};
    };
    auto sizeHeight = [&] {
      const GUIRelOff s = p.getSizeInParent(area);
      return RelOff{s.yRel, s.yOff};
    };
    const std::wstring& param = o.layoutParam;
    if (param == L"TOP") {
      setPosX(p, nearX);
      setPosY(p, nearY);
      setWidth(p, farX - nearX);
      nearY += sizeHeight();
    } else if (param == L"BOTTOM") {
      setPosX(p, nearX);
      setWidth(p, farX - nearX);
      const RelOff h = sizeHeight();
      // With offset the stored height sets the position, while the free edge moves by the measured
      // height in both variants; RIGHT does the same with widths.
      setPosY(p, farY - (withOffset ? RelOff{p.sizeRelY, p.sizeOffY} : h));
      farY -= h;
    } else if (param == L"LEFT") {
      setPosX(p, nearX);
      setPosY(p, nearY);
      setHeight(p, farY - nearY);
      nearX += sizeWidth();
    } else if (param == L"RIGHT") {
      setPosY(p, nearY);
      setHeight(p, farY - nearY);
      const RelOff w = sizeWidth();
      setPosX(p, farX - (withOffset ? RelOff{p.sizeRelX, p.sizeOffX} : w));
      farX -= w;
    } else {  // FILL
      setPosX(p, nearX);
      setPosY(p, nearY);
      setWidth(p, farX - nearX);
      setHeight(p, farY - nearY);
      // When the measured width is the one just set, this brings farX to nearX and leaves no width
      // for children docked after the fill.
      farX -= sizeWidth();
    }
    // Added after the free edges have moved, so scrolling shifts the child but not the space left
    // for the next. Each branch above assigns both positions anew, so offsets do not pile up over
    // repeated layouts.
    if (withOffset) {
      p.posOffX += offsetX;
      p.posOffY += offsetY;
    }
  }
}

}  // namespace

void GUILayoutManager::layout(GUIWindow&) {}

void GUILayoutFILL::layout(GUIWindow& window) { dock(window, false); }

void GUILayoutFILL_WOffset::layout(GUIWindow& window) { dock(window, true); }

void applyLayoutManager(const std::wstring& name, GUIWindow& window) {
  if (name == L"DEFAULT") {
    GUILayoutFILL manager;
    manager.layout(window);
  } else if (name == L"DEFAULT_USEOFFEST") {
    GUILayoutFILL_WOffset manager;
    manager.layout(window);
  }
}

}  // namespace Trov
