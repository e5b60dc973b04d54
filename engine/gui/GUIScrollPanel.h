// GUIScrollPanel: shows a content window whose children may reach beyond it
// and scrolls them (GUI file TYPE "SCROLL_PANEL").
//
// An optional vertical bar (up arrow, track with a thumb, down arrow) sits
// at the right edge and an optional horizontal one (left arrow, track,
// right arrow) at the bottom; with AUTO_SCROLL a bar shows only while the
// content does not fit. Arrows scroll by up to 20 pixels a click, dragging
// a thumb scrolls to its place, the mouse wheel over the panel scrolls up
// to three arrow steps a notch (GUISystem::onMouseWheel), the update closes
// gaps left after children
// were removed and brings the window of scrollIntoView (or, with
// AUTO_FOCUS, each new child) into view. Children added to the panel go into
// the content window ("_Panel"), optionally with the layout manager and
// LAYOUT_PARAM of the panel's settings; scrolling moves them all and keeps
// the total in the scroll offset.
//   <WINDOW NAME="Labels" TYPE="SCROLL_PANEL">
//     <SCROLL_PANEL_PARAMS VERTICAL_SCROLL="1" AUTO_SCROLL="1" SIZE_ABSOLUT="20" SIZE_RELATIV="0"
//                          USE_LAYOUTMANAGER="1" LAYOUTMANAGER="DEFAULT_USEOFFEST" LAYOUTMANAGER_PARAMS="TOP">
//       <PANEL .../> <VERTICAL_PARAMS> <BUTTON_UP .../> <BUTTON_DOWN .../> <SCROLL_BUTTON .../>
//       <SCROLL_UNDERGROUND .../> </VERTICAL_PARAMS> <HORIZONTAL_PARAMS> ... </HORIZONTAL_PARAMS>
//     </SCROLL_PANEL_PARAMS>
//   </WINDOW>
// Sub-window names: the panel's followed by "_Panel", "_Hoch", "_Runter",
// "_Scroll_TB", "_Grenze_TB", "_Links", "_Rechts", "_Scroll_RL",
// "_Grenze_RL".
//
// Ownership: the panel holds the content window as a child, one reference on
// each arrow and track (which are children too while their bar shows), the
// thumbs through their tracks, and one reference on the window that
// scrollIntoView names until the next update. addChild, removeChild and
// removeAllChildren work on the content. Bad input: a number that is not
// finite is reported and left out. Main thread only.
#pragma once

#include <string>

#include "engine/gui/GUIButton.h"
#include "engine/gui/GUIWindow.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class GUIScrollPanel : public GUIWindow {
 public:
  // The amount one arrow click scrolls at most, in pixels.
  static constexpr float kArrowStep = 20.0f;
  // The amount one notch of the mouse wheel (120 counts) scrolls at most.
  static constexpr float kWheelStep = 3.0f * kArrowStep;
  static constexpr float kWheelNotch = 120.0f;

  explicit GUIScrollPanel(const XMLNode& node);
  GUIScrollPanel(const GUIScrollPanel& other);
  ~GUIScrollPanel() override;

  sigslot::signal1<GUIScrollPanel&> scrolledUp;
  sigslot::signal1<GUIScrollPanel&> scrolledDown;
  sigslot::signal1<GUIScrollPanel&> scrolledLeft;
  sigslot::signal1<GUIScrollPanel&> scrolledRight;
  sigslot::signal1<GUIScrollPanel&> scrolledVertically;
  sigslot::signal1<GUIScrollPanel&> scrolledHorizontally;
  sigslot::signal1<GUIScrollPanel&> scrolled;

  GUIWindow* clone() const override;
  // The id goes to the content window, the up and down arrows and the
  // vertical thumb.
  void setUserId(const std::wstring& id) override;
  // The base update, then gap closing and the focus target.
  void update(double dt) override;
  // Its update does more than count the time: it never sleeps.
  bool restsWhenSettled() const override { return false; }
  bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true) override;
  bool removeChild(GUIWindow* child) override;
  void removeAllChildren() override;
  void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) override;

  // The next update scrolls so that the window is inside the content window.
  void scrollIntoView(GUIWindow* window);
  // Scrolls by a turn of the mouse wheel of that many counts (positive away
  // from the player: towards the start of the content): along y when the
  // panel may show a vertical bar (VERTICAL_SCROLL), else along x when it
  // may show a horizontal one, never past the content's ends. False, and
  // nothing moves, when the panel is not enabled, has neither bar, or the
  // content is already at that end (an outer panel may then take the turn).
  bool scrollByWheel(float counts);
  // Shows or hides the bars and lays out the panel.
  void showScrollbars(bool horizontal, bool vertical);
  // Lays out the content and puts the thumbs at the scrolled place.
  void refreshScrollbars();

  GUIWindow* getContent() const { return m_content; }
  GUIButton* getUpArrow() const { return m_up; }
  GUIButton* getDownArrow() const { return m_down; }
  GUIButton* getLeftArrow() const { return m_left; }
  GUIButton* getRightArrow() const { return m_right; }
  GUIWindow* getVerticalThumb() const { return m_vThumb; }
  GUIWindow* getVerticalTrack() const { return m_vTrack; }
  GUIWindow* getHorizontalThumb() const { return m_hThumb; }
  GUIWindow* getHorizontalTrack() const { return m_hTrack; }
  float getScrollX() const { return m_scrollX; }
  float getScrollY() const { return m_scrollY; }
  bool isVerticalShown() const { return m_vShown; }
  bool isHorizontalShown() const { return m_hShown; }

  // Slots (public for the signal library).
  void onArrowClicked(GUIWindow& window);
  void onThumbMoved(GUIWindow& window);
  void onRectChanged(GUIWindow& window);
  void onContentChildAdded(GUIWindow& child, const bool& added);
  void onContentChildRemoved(GUIWindow& child, const bool& removed);

 private:
  struct Extent {
    bool any = false;
    float left = 0, top = 0, right = 0, bottom = 0;  // overflows
    float totalW = 1, totalH = 1, visibleW = 0, visibleH = 0;
  };
  Extent measure(bool wholePixels) const;
  // Moves every direct child of the content by (dx, dy) pixels.
  void shiftContent(float dx, float dy);
  void layoutBars();
  void wire();
  void setFocus(GUIWindow* window);

  GUIWindow* m_content = nullptr;      // a child
  GUIButton* m_up = nullptr;           // held
  GUIButton* m_down = nullptr;         // held
  GUIWindow* m_vThumb = nullptr;       // child of the vertical track
  GUIWindow* m_vTrack = nullptr;       // held
  GUIButton* m_left = nullptr;         // held
  GUIButton* m_right = nullptr;        // held
  GUIWindow* m_hThumb = nullptr;       // child of the horizontal track
  GUIWindow* m_hTrack = nullptr;       // held
  float m_overflow[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float m_scrollX = 0.0f;
  float m_scrollY = 0.0f;
  std::wstring m_layoutName;
  bool m_useLayout = false;
  std::wstring m_layoutParam;
  float m_thickness = 50.0f;         // SIZE_ABSOLUT
  float m_thicknessFraction = 0.0f;  // SIZE_RELATIV
  bool m_vScroll = false;
  bool m_hScroll = false;
  bool m_vShown = false;
  bool m_hShown = false;
  bool m_inUpdate = false;
  int m_showDepth = 0;
  bool m_autoScroll = false;
  GUIWindow* m_focus = nullptr;  // held until the next update
  bool m_autoFocus = false;
};

}  // namespace Trov
