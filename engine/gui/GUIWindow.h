// GUIWindow: the base of every widget of the GUI.
//
// A named, reference-counted rectangle on the screen with a tree of child
// windows, a placement relative to its parent (GUIPositionParams), switches
// (GUIWindowOptions), draw options with up to seven textures
// (GUIDrawOptions), an interaction state (active, marked, pressed) with
// timers, a list of animation goals with the transition in progress, two
// template references, and nineteen signals through which the game and the
// menus learn what happens to it.
//
// Windows are built from WINDOW nodes of GUI files by the GUI system's
// widget factory (GUISystem::createWindow); widgets derive from GUIWindow,
// use its construction for the common keys and override its virtual
// operations, whose order is fixed (see the class). A WINDOW node:
//   <WINDOW NAME="Hauptmenu" TYPE="WINDOW" USER_ID="H_Menu" VORLAGE_PRE="Rahmen ALL !POSITION"
//           VORLAGE_POST="Schatten COLORS" IS_VORLAGE_FOR="ALL">
//     <WINDOW_PARAMS>  (a goal without a name: the window's default state)
//       <MIN_SIZE X_OFF="100"/> <MAX_SIZE X_REL="1" Y_REL="1"/>
//       <GUIRECT> ... </GUIRECT> <OPTIONS .../> <DRAWOPTIONS .../>
//       <ANIMATION_GOAL NAME="AN"> ... </ANIMATION_GOAL>
//     </WINDOW_PARAMS>
//     <WINDOW ...> children </WINDOW>
//   </WINDOW>
//
// Ownership: whoever makes a window owns its first reference. A parent holds
// one reference on each child (list order is draw order, the last child is
// in front); a child points back to its parent without a reference. The GUI
// system holds its top windows, templates and the marked, active and
// captured windows. Pointer handlers, addChild, removeChild and update hold a
// reference on the window or child while their signals run, so a handler
// that releases it does not destroy it midway.
//
// Bad input: every key is optional; a missing texture or template, a
// broken number or a GUIRECT with more than two entries is reported with one
// log line (GUILoadReport.h) and read as empty or 0. A window that would be
// nested deeper than GUISystem::kMaxWindowDepth is refused by the factory.
// addChild refuses a child that is already listed, the window itself or one
// of its ancestors (a cycle).
//
// A window whose windows are all at rest (no transition under way, the
// mark's fade at its end, no widget that does more per update), shown or
// hidden, sleeps: its updates only count the time, which its windows'
// timers get in one step when it wakes, as it is changed (goals, marks,
// presses, children, a widget's own state) or asked for a state block of
// its tree. Drawing wakes nothing: it reads the mark's blend, which stands
// at its end while a window sleeps.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "engine/gui/GUIAnimationsGoal.h"
#include "engine/gui/GUIDrawOptions.h"
#include "engine/gui/GUIPositionParams.h"
#include "engine/gui/GUIRect.h"
#include "engine/gui/GUIStencilKey.h"
#include "engine/gui/GUIWindowOptions.h"
#include "platform/sigslot/sigslot.h"

namespace Trov {

class MouseState;
class XMLNode;

// The interaction state of a window (times in seconds).
struct GUIWindowState {
  bool active = false;
  double activeTime = 0.0;    // grows while active
  double inactiveTime = 0.0;  // grows while not active
  bool marked = false;
  double markedTime = 0.0;
  double unmarkedTime = 0.0;
  double markValue = 0.0;  // 0 .. 1: the blend of the mark texture
  bool pressTimerRunning = false;
  double pressTime = 0.0;          // since the last press or release, while the timer runs
  double pressIdleTime = 0.0;      // while the timer does not run (before the first press)
  bool leftPressPending = false;   // a left press waits for its release (a click needs one)
  bool rightPressPending = false;  // the same for the right button
};

// hitTest flag: windows with INPUT_IGNORE do not answer.
constexpr unsigned GUI_HIT_SKIP_INPUT_IGNORE = 1;

// The click time window: a left click when 0 <= press time <= 0.5 s, a
// right click when 0 < press time < 0.5 s. A release is a click only once
// per press and only with the cursor inside the window (a press dragged off
// the window and released elsewhere is no click).
constexpr double GUI_CLICK_TIME = 0.5;

class GUIWindow : public NamedObject {
 public:
  // Built from a WINDOW node (see the header comment).
  explicit GUIWindow(const XMLNode& node);
  // A window with that name and USER_ID and every default.
  explicit GUIWindow(const std::wstring& name);
  // Same name, new id, fresh unconnected signals, the records, goals,
  // states, templates and USER_ID; no interaction state, rectangle,
  // children, parent or user data.
  GUIWindow(const GUIWindow& other);
  GUIWindow& operator=(const GUIWindow&) = delete;
  // Removes the children (last first, with their signals), deletes the
  // goals and releases the textures.
  ~GUIWindow() override;

  // ---- signals (every one passes references)
  sigslot::signal1<GUIWindow&> activatedSignal;
  sigslot::signal1<GUIWindow&> deactivatedSignal;
  sigslot::signal1<GUIWindow&> markedSignal;
  sigslot::signal1<GUIWindow&> unmarkedSignal;
  sigslot::signal1<GUIWindow&> movedSignal;               // the moved window
  sigslot::signal2<GUIWindow&, const bool&> drawnSignal;  // whether the window itself was drawn
  sigslot::signal1<GUIWindow&> clickedLeftSignal;
  sigslot::signal1<GUIWindow&> clickedRightSignal;
  sigslot::signal1<GUIWindow&> rectChangedSignal;
  sigslot::signal2<GUIWindow&, GUIAnimationsGoal&> goalStartedSignal;
  sigslot::signal2<GUIWindow&, GUIAnimationsGoal&> goalReachedSignal;
  sigslot::signal2<GUIWindow&, const bool&> leftPressedSignal;  // false: INPUT_IGNORE
  sigslot::signal2<GUIWindow&, const bool&> rightPressedSignal;
  sigslot::signal2<GUIWindow&, const bool&> leftReleasedSignal;
  sigslot::signal2<GUIWindow&, const bool&> rightReleasedSignal;
  sigslot::signal1<GUIWindow&> childRemovingSignal;              // the child, before
  sigslot::signal1<GUIWindow&> childAddingSignal;                // the child, before
  sigslot::signal2<GUIWindow&, const bool&> childRemovedSignal;  // the child, whether it was listed
  sigslot::signal2<GUIWindow&, const bool&> childAddedSignal;    // the child, whether it was added

  // ---- virtual operations, in this order (widgets override them)
  // A new copy of the window's own class (one reference, the caller's).
  virtual GUIWindow* clone() const;
  virtual void setUserId(const std::wstring& id);
  virtual void onLeftButtonDown(MouseState& mouse);
  virtual void onLeftButtonUp(MouseState& mouse);
  virtual void onRightButtonDown(MouseState& mouse);
  virtual void onRightButtonUp(MouseState& mouse);
  // Draws the window and its children within the clip, inside the sprite
  // batch that the GUI system has begun.
  virtual void draw(const GUIRect& clip);
  // Advances the transition, the timers and the children by dt seconds (a
  // sleeping window only counts the time, see above).
  virtual void update(double dt);
  // Draws the window's shape (TEX_SHAPE, else drawSelf) into the stencil.
  virtual void drawShape();
  // Draws the window's own textures.
  virtual void drawSelf();
  virtual void bringChildToFront(GUIWindow* child);
  virtual void bringToFront();
  virtual void sendChildToBack(GUIWindow* child);
  virtual void sendToBack();
  // ENABLED and VISIBLE, and every ancestor ENABLED.
  virtual bool isEnabled() const;
  virtual void setActive(bool active);
  virtual bool canLoseActive() { return true; }
  virtual void setMarked(bool marked);
  virtual bool canBeMarked() { return true; }
  virtual bool canLoseMarked() { return true; }
  // alreadyRetained: the caller hands its reference to the list; append:
  // at the end (in front) or at the start.
  virtual bool addChild(GUIWindow* child, bool alreadyRetained = false, bool append = true);
  virtual bool removeChild(GUIWindow* child);
  // Releases every child and empties the list (no signals, parents kept).
  virtual void removeAllChildren();
  // Applies VORLAGE_POST, then the children's templates.
  virtual void reapplyTemplates();
  virtual void applyTemplateByName(const GUITemplateRef& ref);
  // Copies the parts (template's IS_VORLAGE_FOR AND mask) of the template.
  virtual void applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask);
  // Whether draw draws this child with the others.
  virtual bool isClientChild(int index, GUIWindow* child);

  // ---- records
  GUIRect getRect() const { return m_rect; }
  GUIPositionParams& getPositionParams() { return m_placement; }
  GUIDrawOptions& getDrawOptions() { return m_drawOptions; }
  GUIWindowOptions& getOptions() { return m_options; }
  const GUIWindowOptions& getOptions() const { return m_options; }
  GUIRelOff& getMinSize() { return m_minSize; }
  GUIRelOff& getMaxSize() { return m_maxSize; }
  const std::wstring& getUserId() const { return m_userId; }
  void* getUserData() const { return m_userData; }
  void setUserData(void* data) { m_userData = data; }
  // The interaction state (with the time a sleeping tree still owes it).
  GUIWindowState& getStateBlock();
  const GUIWindowState& getStateBlock() const;
  // The blend of the mark texture (0 .. 1) without waking a sleeping tree
  // (asleep, it stands at its end).
  double getMarkValue() const { return m_state.markValue; }
  // Whether the window's tree sleeps through the updates.
  bool isAsleep() const { return m_asleep; }
  // What update does for a sleeping window (whatever its kind: a widget
  // rests only when its own update does nothing more): the time counts. dt
  // must be finite.
  void sleepOn(double dt) { m_sleepTime += dt; }
  // Where the sleeping state lies (for the system's prefetch of its top
  // windows).
  const void* sleepState() const { return &m_sleepTime; }
  GUIWindow* getParent() const { return m_parent; }
  const std::vector<GUIWindow*>& getChildren() const { return m_children; }

  // ---- placement
  // Recomputes the rectangle from the parent's (the screen for a top
  // window), holds it between the minimum and maximum size, emits
  // rectChangedSignal when an edge changed, lays out the children and
  // updates their rectangles.
  void updateRect();
  // The drag move: the window (or the ancestor MOVE_PARENT leads to) is
  // placed at x, y pixels from its parent's top-left corner.
  void setPosition(float x, float y);
  // Detaches from the old parent (its removeChild) and points to the new one
  // without joining its list; updateRect when not null.
  void setParent(GUIWindow* parent);
  // The parent of the window that a drag of this window moves.
  GUIWindow* getMoveParent();

  // ---- tree
  // This window when its name equals name, else the first match among the
  // descendants, depth first; null if none.
  GUIWindow* findChild(const std::wstring& name);
  void collectChildren(std::vector<GUIWindow*>& out) const;
  void collectDescendants(std::vector<GUIWindow*>& out) const;
  void collectByUserId(const std::wstring& id, std::vector<GUIWindow*>& out);
  // Whether the window is this one's ancestor.
  bool isAncestor(const GUIWindow* window) const;

  // ALPHA times the parent's effective alpha.
  double getEffectiveAlpha() const;
  // This window and every ancestor have ENABLED.
  bool isChainEnabled() const;

  // ---- pointer, ordering, drawing
  // Whether a window drawn after this one overlaps it.
  bool isCoveredFromFront();
  // The window under the point (this one or a descendant), or null.
  GUIWindow* hitTest(float x, float y, const GUIRect& clip, unsigned flags);
  // The chain of DRAW_IN_CLIENT_ONLY switches from the top window to this.
  void appendStencilKey(GUIStencilKey& key) const;
  // Builds the stencil for the chain of this window (see GUIWindowDraw.cpp).
  void createStencil(int& counter, int depth);

  // ---- templates and animation goals
  // The first goal of that name; the default state when there is none.
  GUIAnimationsGoal& findAnimationGoal(const std::wstring& name);
  // Moves to the goal at once; the goal becomes the target of transitions
  // (a later startAnimation with its name only changes the speed).
  void setAnimationGoal(const std::wstring& name);
  // Starts a transition to the goal at speed progress per second.
  void startAnimation(const std::wstring& name, double speed);
  // Copies the goal's placement, options and draw options into the live
  // records and runs updateRect.
  void applyState(const GUIAnimationsGoal& goal);
  // The live records become the default and the current state.
  void captureDefaultState();
  // The live records as a goal (the live state of a transition).
  GUIAnimationsGoal liveState() const;
  const std::vector<std::unique_ptr<GUIAnimationsGoal>>& getGoals() const { return m_goals; }
  GUIAnimationsGoal& getDefaultState() { return m_defaultState; }
  GUIAnimationsGoal& getCurrentState() { return m_currentState; }
  GUIAnimationsGoal& getStartState() { return m_startState; }
  GUIAnimationsGoal& getTargetState() { return m_targetState; }
  double getAnimationSpeed() const { return m_animationSpeed; }
  double getAnimationProgress() const { return m_animationProgress; }
  const GUITemplateRef& getPreTemplate() const { return m_preTemplate; }
  const GUITemplateRef& getPostTemplate() const { return m_postTemplate; }
  GUITemplateParts getTemplateMask() const { return m_templateMask; }

 protected:
  // The child list itself, for widgets that keep their own sub-windows in
  // it (order, removal without signals); every entry holds one reference.
  std::vector<GUIWindow*>& childList() { return m_children; }
  // Releases and removes every child (last first, without signals) that is
  // not in keep.
  void removeChildrenExcept(std::initializer_list<const GUIWindow*> keep);
  // Forgets the window's parent without touching the parent's list (a widget
  // that moves children it took out of its own list).
  static void clearParentLink(GUIWindow* window) { window->m_parent = nullptr; }
  // The timers and the mark value of one update step.
  void updateTimers(double dt);
  // Whether the window's own update does nothing but count the time while
  // no transition runs and its mark has faded; widgets that do more in their
  // update answer false.
  virtual bool restsWhenSettled() const { return true; }
  // Gives a sleeping tree above or at this window its time, before the
  // window's state or children change or are read.
  void wakeTree();
  // Draws one texture into the window's rectangle (helper of drawSelf).
  void drawTextureInRect(Texture2D* texture, const RECT* source, std::int32_t modeX, std::int32_t modeY,
                         std::uint32_t colour);
  // The colour of drawSelf: modulate with its alpha times the effective
  // alpha, as ARGB.
  std::uint32_t drawColour(double alphaFactor) const;

 private:
  void readWindowParams(const XMLNode& params);
  void animationStep(double dt);
  void emitPress(bool left, MouseState& mouse);
  void emitRelease(bool left, MouseState& mouse);
  // Gives this tree the time it owes (owed from a sleeping parent plus its
  // own) and wakes every window of it.
  void catchUp(double owed);

  GUIPositionParams m_placement;
  GUIRelOff m_minSize;
  GUIRelOff m_maxSize{1.0f, 1.0f, 0.0f, 0.0f};
  GUIDrawOptions m_drawOptions;
  GUIWindowOptions m_options;
  GUIWindowState m_state;
  GUIRect m_rect;
  std::vector<std::unique_ptr<GUIAnimationsGoal>> m_goals;
  GUIAnimationsGoal m_defaultState;
  GUIAnimationsGoal m_currentState;
  GUIAnimationsGoal m_startState;
  GUIAnimationsGoal m_targetState;
  double m_animationSpeed = 0.0;
  double m_animationProgress = 1.0;
  // Sleeping (see the header): the time counted since and whether it sleeps;
  // whether the whole tree was at rest at its last update.
  double m_sleepTime = 0.0;
  bool m_asleep = false;
  bool m_treeAtRest = false;
  std::vector<GUIWindow*> m_children;  // one reference each
  GUIWindow* m_parent = nullptr;       // not retained
  void* m_userData = nullptr;          // not owned
  GUITemplateRef m_preTemplate;
  GUITemplateRef m_postTemplate;
  GUITemplateParts m_templateMask = GUI_TEMPLATE_ALL;
  std::wstring m_userId;
};

}  // namespace Trov
