// Layout managers of GUI windows. A window whose LAYOUTMANAGER option names
// one has its children docked, every time its rectangle is recomputed, one
// after the other against the edges of its remaining free area by their
// LAYOUT_PARAM ("LEFT", "RIGHT", "TOP", "BOTTOM", "FILL"), in the manner of a
// dock panel:
//   "DEFAULT"            GUILayoutFILL
//   "DEFAULT_USEOFFEST"  GUILayoutFILL_WOffset: also shifts every docked
//                        child by layoutScrollOffsetX / layoutScrollOffsetY,
//                        which a scroll panel sets before it lays out its
//                        content; a scroll panel's content window takes its
//                        own panel's scroll offset whenever it is laid out,
//                        so panels never take each other's scrolling
// A child without USABLE_FOR_LAYOUTMANAGER or with another LAYOUT_PARAM keeps
// its own placement. The layout sets the children's placement values (a
// fraction of the window's extent plus pixels); updateRect computes their
// rectangles right after it. Docked sizes are neither clipped nor shrunk.
// Main thread only.
#pragma once

#include <string>

namespace Trov {

class GUIWindow;

// The offsets of GUILayoutFILL_WOffset in pixels (initially 0).
extern float layoutScrollOffsetX;
extern float layoutScrollOffsetY;

class GUILayoutManager {
 public:
  virtual ~GUILayoutManager() = default;
  // Sets the placement of the window's children; the base does nothing.
  virtual void layout(GUIWindow& window);
};

class GUILayoutFILL : public GUILayoutManager {
 public:
  void layout(GUIWindow& window) override;
};

class GUILayoutFILL_WOffset : public GUILayoutManager {
 public:
  void layout(GUIWindow& window) override;
};

// Runs the manager of that name ("DEFAULT", "DEFAULT_USEOFFEST") on the
// window; any other name ("NULL") does nothing.
void applyLayoutManager(const std::wstring& name, GUIWindow& window);

}  // namespace Trov
