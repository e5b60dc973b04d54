// GUIWindow: construction, copy and destruction, the window tree, the
// rectangle, templates and animation goals. Pointer handling, ordering and
// drawing are in GUIWindowDraw.cpp.
#include "engine/gui/GUIWindow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUILayoutManager.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWords.h"

namespace Trov {

// ------------------------------------------------------------------- life

GUIWindow::GUIWindow(const XMLNode& node) : NamedObject(node), m_userId(getName()) {
  GUIBuildScope scope(getName());
  GUISystem& gui = *GUISystem::getInstance();
  // Without this key m_templateMask keeps its default, GUI_TEMPLATE_ALL, so the window offers all
  // its parts when it is used as a template.
  if (const XMLAttribute* a = node.getAttribute(L"IS_VORLAGE_FOR")) {
    const std::vector<std::wstring> words = splitGUIWords(a->getValue());
    m_templateMask = parseTemplateMask(words, 0, words.size());
  }
  if (const XMLAttribute* a = node.getAttribute(L"VORLAGE_PRE")) {
    m_preTemplate = GUITemplateRef::fromAttribute(*a);
    // The lookup happens now, during construction, so the template must already be known to the
    // GUI system. A name that is not found is reported and the build goes on without it; an empty
    // name is passed over silently.
    if (GUIWindow* t = gui.findTemplate(m_preTemplate.name)) {
      applyTemplate(t, m_preTemplate.mask);
    } else if (!m_preTemplate.name.empty()) {
      guiReportProblem(L"VORLAGE_PRE", L"template \"" + m_preTemplate.name + L"\" not found");
    }
  }
  // Only remembered here. reapplyTemplates does the copying later, over whatever the window holds
  // by then.
  if (const XMLAttribute* a = node.getAttribute(L"VORLAGE_POST")) m_postTemplate = GUITemplateRef::fromAttribute(*a);
  if (const XMLAttribute* a = node.getAttribute(L"USER_ID")) m_userId = a->getValue();
  if (const XMLNode* params = node.getChild(L"WINDOW_PARAMS")) readWindowParams(*params);
  for (const XMLNode* child : node.getChildren()) {
    if (child->getName() != L"WINDOW") continue;
    GUIWindow* window = gui.createWindow(*child);
    // The reference that came with the new window passes to the child list. When addChild refuses,
    // that reference is still ours and is released here. The null test comes first because
    // addChild answers true for null. In a constructor the call reaches GUIWindow::addChild, even
    // when a derived widget overrides it.
    if (window && !addChild(window, true, true)) window->release();
  }
}

GUIWindow::GUIWindow(const std::wstring& name) : NamedObject(name), m_userId(name) {}

GUIWindow::GUIWindow(const GUIWindow& other)
    : NamedObject(other),
      m_placement(other.m_placement),
      m_minSize(other.m_minSize),
      m_maxSize(other.m_maxSize),
      m_drawOptions(other.m_drawOptions),
      m_options(other.m_options),
      m_defaultState(other.m_defaultState),
      m_currentState(other.m_currentState),
      m_startState(other.m_startState),
      m_targetState(other.m_targetState),
      m_animationSpeed(other.m_animationSpeed),
      m_animationProgress(other.m_animationProgress),
      m_preTemplate(other.m_preTemplate),
      m_postTemplate(other.m_postTemplate),
      m_templateMask(other.m_templateMask),
      m_userId(other.m_userId) {
  // Goals are owned through unique_ptr, so the copy gets its own objects and later changes to one
  // window's goals do not reach the other.
  for (const auto& goal : other.m_goals) m_goals.push_back(std::make_unique<GUIAnimationsGoal>(*goal));
}

// The count is taken once, so handlers that add children during the removals cannot keep the loop
// running: with two children there are at most two calls. In a destructor removeChild resolves to
// this class's version, not to a widget's override.
GUIWindow::~GUIWindow() {
  // Each removal takes one child off the list; a child that a handler puts
  // back is released below.
  for (std::size_t n = m_children.size(); n > 0 && !m_children.empty(); --n) removeChild(m_children.back());
  for (GUIWindow* child : m_children) child->release();
  m_children.clear();
}

// A widget that does not override this is copied as a plain GUIWindow, without its derived part.
GUIWindow* GUIWindow::clone() const { return new GUIWindow(*this); }

void GUIWindow::setUserId(const std::wstring& id) { m_userId = id; }

void GUIWindow::readWindowParams(const XMLNode& params) {
  // Both limits are read before the first applyState, because its updateRect already holds the
  // rectangle between them.
  if (const XMLNode* n = params.getChild(L"MIN_SIZE")) m_minSize.load(*n);
  if (const XMLNode* n = params.getChild(L"MAX_SIZE")) m_maxSize.load(*n);
  // The node itself is read as a goal without a name, which gives the default, current and live
  // state until a DEFAULT goal below replaces them.
  GUIAnimationsGoal own;
  own.load(params);
  m_defaultState = own;
  m_currentState = own;
  applyState(own);
  for (const XMLNode* child : params.getChildren()) {
    if (child->getName() != L"ANIMATION_GOAL") continue;
    auto goal = std::make_unique<GUIAnimationsGoal>();
    goal->load(*child);
    // A DEFAULT goal replaces the states whole instead of merging into them, and it also stays in
    // the list. If there are several, the last one sets the states, while findAnimationGoal
    // returns the first.
    if (goal->name == L"DEFAULT") {
      m_defaultState = *goal;
      m_currentState = *goal;
      applyState(*goal);
    }
    m_goals.push_back(std::move(goal));
  }
}

// ------------------------------------------------------------------- tree

bool GUIWindow::isAncestor(const GUIWindow* window) const {
  // The walk starts at the parent, so a window is not its own ancestor; addChild therefore tests
  // child == this separately.
  for (const GUIWindow* p = m_parent; p != nullptr; p = p->m_parent)
    if (p == window) return true;
  return false;
}

// The child is held by an extra reference until the last signal has run. A new window with one
// reference goes 1, 2, 3, 2 when alreadyRetained is false (the caller's and the list's remain) and
// 1, 2, 1 when it is true (the list's alone). On refusal nothing is taken over, so a caller that
// passed true still owns its reference.
bool GUIWindow::addChild(GUIWindow* child, bool alreadyRetained, bool append) {
  if (!child) return true;
  wakeTree();
  child->wakeTree();
  child->addRef();
  childAddingSignal.emit(*child);
  // Looked up after childAddingSignal, so the test sees any change that a handler made to the
  // tree.
  const bool listed = std::find(m_children.begin(), m_children.end(), child) != m_children.end();
  // A window cannot be its own child or the child of a descendant.
  if (listed || child == this || isAncestor(child)) {
    childAddedSignal.emit(*child, false);
    child->release();
    return false;
  }
  if (!alreadyRetained) child->addRef();
  if (append) {
    m_children.push_back(child);
  } else {
    m_children.insert(m_children.begin(), child);
  }
  // This must come before m_parent changes. The old parent's removeChild follows a link that names
  // another window; if the link already named this one, the child would be taken off the new list
  // again.
  if (child->m_parent && child->m_parent != this) child->m_parent->removeChild(child);
  child->m_parent = this;
  child->updateRect();
  // The list has changed, so this window's layout manager and all its children are run again, even
  // if its own rectangle stays the same.
  updateRect();
  childAddedSignal.emit(*child, true);
  child->release();
  return true;
}

bool GUIWindow::removeChild(GUIWindow* child) {
  if (!child) return false;
  wakeTree();
  child->addRef();
  childRemovingSignal.emit(*child);
  bool result = false;
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it != m_children.end()) {
    m_children.erase(it);
    child->release();  // the list's reference; the held one keeps it alive
    // A child can be listed here while its link names another window. It is then taken off that
    // window's list too, before the link is cleared.
    if (child->m_parent && child->m_parent != this) child->m_parent->removeChild(child);
    child->m_parent = nullptr;
    result = true;
  }
  childRemovedSignal.emit(*child, result);
  child->release();
  return result;
}

void GUIWindow::removeAllChildren() {
  wakeTree();
  std::vector<GUIWindow*> children;
  // The list is emptied before the releases, so code that a child's destruction sets off finds no
  // half-released entries here.
  children.swap(m_children);
  for (GUIWindow* child : children) child->release();
}

void GUIWindow::removeChildrenExcept(std::initializer_list<const GUIWindow*> keep) {
  wakeTree();
  // Going backwards, an erase shifts only entries that were already visited, so the remaining
  // indices stay right.
  for (std::size_t i = m_children.size(); i > 0; --i) {
    GUIWindow* child = m_children[i - 1];
    if (std::find(keep.begin(), keep.end(), child) != keep.end()) continue;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i - 1));
    // The link is cleared before the release, which may destroy the child.
    if (child->m_parent == this) child->m_parent = nullptr;
    child->release();
  }
}

void GUIWindow::setParent(GUIWindow* parent) {
  // The old parent's list may hold the last reference, and its removeChild gives that up. This one
  // keeps the window alive to the end of the method; a caller that goes on using the window needs
  // a reference of its own.
  addRef();
  if (m_parent && m_parent != parent) m_parent->removeChild(this);
  m_parent = parent;
  if (parent) updateRect();
  release();
}

GUIWindow* GUIWindow::findChild(const std::wstring& name) {
  if (getName() == name) return this;
  for (GUIWindow* child : m_children)
    if (GUIWindow* found = child->findChild(name)) return found;
  return nullptr;
}

void GUIWindow::collectChildren(std::vector<GUIWindow*>& out) const {
  out.insert(out.end(), m_children.begin(), m_children.end());
}

// Each child is followed directly by its own descendants. The pointers are handed out without
// added references.
void GUIWindow::collectDescendants(std::vector<GUIWindow*>& out) const {
  for (GUIWindow* child : m_children) {
    out.push_back(child);
    child->collectDescendants(out);
  }
}

void GUIWindow::collectByUserId(const std::wstring& id, std::vector<GUIWindow*>& out) {
  if (m_userId == id) out.push_back(this);
  for (GUIWindow* child : m_children) child->collectByUserId(id, out);
}

double GUIWindow::getEffectiveAlpha() const {
  double alpha = m_drawOptions.alpha;
  // For example, alpha 0.5 in a parent with 0.5 under a top window with 1.0 gives 0.25.
  for (const GUIWindow* p = m_parent; p != nullptr; p = p->m_parent) alpha *= p->m_drawOptions.alpha;
  return alpha;
}

bool GUIWindow::isChainEnabled() const {
  for (const GUIWindow* w = this; w != nullptr; w = w->m_parent)
    if (!w->m_options.enabled) return false;
  return true;
}

// Only the window's own VISIBLE counts, so a window under a hidden parent can still answer true.
bool GUIWindow::isEnabled() const { return m_options.visible && isChainEnabled(); }

// -------------------------------------------------------------- rectangle

void GUIWindow::updateRect() {
  const GUIRect reference = m_parent ? m_parent->m_rect : GUISystem::getInstance()->getScreenRect();
  const GUIRect old = m_rect;
  m_rect = m_placement.computeRect(reference);

  const float w = reference.width();
  const float h = reference.height();
  // Limits are a share of the reference size plus pixels: xRel 0.5 and xOff 100 in an 800 wide
  // parent give 500.
  const float minW = m_minSize.xRel * w + m_minSize.xOff;
  const float maxW = m_maxSize.xRel * w + m_maxSize.xOff;
  const float minH = m_minSize.yRel * h + m_minSize.yOff;
  const float maxH = m_maxSize.yRel * h + m_maxSize.yOff;
  const float width = m_rect.width();
  // The correction is split between both edges, so the centre stays in place: 100 to 140 with a
  // minimum width of 100 gives d = 30 and becomes 70 to 170.
  if (width < minW) {
    const float d = (minW - width) / 2.0f;
    m_rect.left -= d;
    m_rect.right += d;
  } else if (width > maxW) {
    const float d = (width - maxW) / 2.0f;
    m_rect.left += d;
    m_rect.right -= d;
  }
  const float height = m_rect.height();
  if (height < minH) {
    const float d = (minH - height) / 2.0f;
    m_rect.top -= d;
    m_rect.bottom += d;
  } else if (height > maxH) {
    const float d = (height - maxH) / 2.0f;
    m_rect.top += d;
    m_rect.bottom -= d;
  }

  // Compared after the limits were applied, so only a change in the final rectangle is signalled.
  // Layout and children run regardless, since their own placement may have changed.
  if (m_rect != old) rectChangedSignal.emit(*this);
  applyLayoutManager(m_options.layoutManager, *this);
  // Handlers and layouts may change the list meanwhile, so the loop uses an index and reads the
  // size again each round; iterators could become invalid.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    GUIWindow* child = m_children[i];
    child->addRef();
    child->updateRect();
    child->release();
  }
}

// -------------------------------------------------------------- templates

void GUIWindow::applyTemplate(GUIWindow* t, GUITemplateParts mask) {
  if (!t || t == this) return;
  // A part is copied only if the template offers it and the mask asks for it. No updateRect
  // follows here, so a copied position or size reaches the rectangle with the next one.
  const GUITemplateParts parts = t->m_templateMask & mask;
  if (parts & GUI_TEMPLATE_POSITION) {
    m_placement.posRelX = t->m_placement.posRelX;
    m_placement.posRelY = t->m_placement.posRelY;
    m_placement.posOffX = t->m_placement.posOffX;
    m_placement.posOffY = t->m_placement.posOffY;
  }
  if (parts & GUI_TEMPLATE_SIZE) {
    m_placement.sizeRelX = t->m_placement.sizeRelX;
    m_placement.sizeRelY = t->m_placement.sizeRelY;
    m_placement.sizeOffX = t->m_placement.sizeOffX;
    m_placement.sizeOffY = t->m_placement.sizeOffY;
    m_minSize = t->m_minSize;
    m_maxSize = t->m_maxSize;
  }
  if (parts & GUI_TEMPLATE_TEXTURES) {
    for (int i = 0; i < 6; ++i)
      GUIDrawOptions::setTexture(*m_drawOptions.textureSlot(i), *t->m_drawOptions.textureSlot(i));
  }
  if (parts & GUI_TEMPLATE_TIMES) {
    const double in = t->m_drawOptions.markFadeIn;
    const double out = t->m_drawOptions.markFadeOut;
    m_drawOptions.markFadeIn = in;
    m_drawOptions.markFadeOut = out;
    // applyState replaces the live draw options whole, so the times also go into the default state
    // and the goals that may be applied later.
    m_defaultState.drawOptions.markFadeIn = in;
    m_defaultState.drawOptions.markFadeOut = out;
    for (auto& goal : m_goals) {
      goal->drawOptions.markFadeIn = in;
      goal->drawOptions.markFadeOut = out;
    }
  }
  if (parts & GUI_TEMPLATE_DRAWTYPES) {
    m_drawOptions.drawTypeX = t->m_drawOptions.drawTypeX;
    m_drawOptions.drawTypeY = t->m_drawOptions.drawTypeY;
    m_drawOptions.backDrawTypeX = t->m_drawOptions.backDrawTypeX;
    m_drawOptions.backDrawTypeY = t->m_drawOptions.backDrawTypeY;
    m_drawOptions.shapeDrawTypeX = t->m_drawOptions.shapeDrawTypeX;
    m_drawOptions.shapeDrawTypeY = t->m_drawOptions.shapeDrawTypeY;
  }
  if (parts & GUI_TEMPLATE_COLORS) {
    for (int i = 0; i < 4; ++i) m_drawOptions.modulate[i] = t->m_drawOptions.modulate[i];
    m_drawOptions.alpha = t->m_drawOptions.alpha;
  }
  if (parts & GUI_TEMPLATE_OPTIONS) m_options = t->m_options;
  if (parts & GUI_TEMPLATE_ANIMATION_GOALS) {
    // The template may bring a transition under way, which a sleeping window would not advance.
    wakeTree();
    // The goals are replaced, not merged, so references that findAnimationGoal returned to listed
    // goals end here.
    m_goals.clear();
    for (const auto& goal : t->m_goals) m_goals.push_back(std::make_unique<GUIAnimationsGoal>(*goal));
    m_defaultState = t->m_defaultState;
    m_currentState = t->m_currentState;
    m_startState = t->m_startState;
    m_targetState = t->m_targetState;
    m_animationSpeed = t->m_animationSpeed;
    m_animationProgress = t->m_animationProgress;
  }
}

void GUIWindow::applyTemplateByName(const GUITemplateRef& ref) {
  if (GUIWindow* t = GUISystem::getInstance()->findTemplate(ref.name)) applyTemplate(t, ref.mask);
}

void GUIWindow::reapplyTemplates() {
  if (!m_postTemplate.name.empty()) {
    GUIBuildScope scope(getName());
    // applyTemplateByName passes over an unknown name silently, so the lookup is made here first
    // to report it.
    if (GUISystem::getInstance()->findTemplate(m_postTemplate.name)) {
      applyTemplateByName(m_postTemplate);
    } else {
      guiReportProblem(L"VORLAGE_POST", L"template \"" + m_postTemplate.name + L"\" not found");
    }
  }
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    GUIWindow* child = m_children[i];
    child->addRef();
    child->reapplyTemplates();
    child->release();
  }
}

// --------------------------------------------------------- animation goals

GUIAnimationsGoal& GUIWindow::findAnimationGoal(const std::wstring& name) {
  for (auto& goal : m_goals)
    if (goal->name == name) return *goal;
  // An unknown name ends here, so setAnimationGoal and startAnimation go to the default state
  // instead of failing.
  return m_defaultState;
}

GUIAnimationsGoal GUIWindow::liveState() const {
  GUIAnimationsGoal live;
  live.placement = m_placement;
  live.options = m_options;
  live.drawOptions = m_drawOptions;
  return live;
}

void GUIWindow::applyState(const GUIAnimationsGoal& goal) {
  m_placement = goal.placement;
  m_options = goal.options;
  m_drawOptions = goal.drawOptions;
  updateRect();
}

void GUIWindow::captureDefaultState() {
  // The records are set one by one so that the default state keeps its name, which the current
  // state then takes over.
  m_defaultState.placement = m_placement;
  m_defaultState.options = m_options;
  m_defaultState.drawOptions = m_drawOptions;
  m_currentState = m_defaultState;
}

void GUIWindow::setAnimationGoal(const std::wstring& name) {
  wakeTree();
  const GUIAnimationsGoal goal = findAnimationGoal(name);
  GUIAnimationsGoal next = GUIAnimationsGoal::interpolate(m_currentState, goal, 1.0, m_currentState, liveState());
  m_currentState = next;
  // The jump's goal is the target from now on, so that a later transition
  // to another goal (a menu shown again after it was hidden at once) runs,
  // and one to this goal only changes the speed.
  m_targetState = goal;
  applyState(m_currentState);
  // Set before the signals, so that a transition started by one of their handlers keeps its
  // progress of 0.
  m_animationProgress = 1.0;
  goalStartedSignal.emit(*this, m_currentState);
  goalReachedSignal.emit(*this, m_currentState);
}

void GUIWindow::startAnimation(const std::wstring& name, double speed) {
  wakeTree();
  m_startState = m_currentState;
  const GUIAnimationsGoal& goal = findAnimationGoal(name);
  // A goal without a name never counts as the same target. m_targetState itself starts without a
  // name, so a first transition to a nameless default state would otherwise be taken for one
  // already chosen.
  if (!goal.name.empty() && goal.name == m_targetState.name) {
    m_animationSpeed = speed;
    return;
  }
  m_targetState = goal;
  m_animationProgress = 0.0;
  goalStartedSignal.emit(*this, m_targetState);
  m_animationSpeed = speed;
}

void GUIWindow::animationStep(double dt) {
  // Progress 1 means that no transition runs. The negated form also returns for a progress that is
  // not a number.
  if (!(m_animationProgress >= 0.0 && m_animationProgress < 1.0)) return;
  // The sign of the speed is ignored. Speed 2 with dt 0.25 adds 0.5, so the whole transition takes
  // half a second.
  double step = dt * std::fabs(m_animationSpeed);
  // An endless speed finishes in any real step and stands still without one.
  if (!std::isfinite(step)) step = dt > 0.0 ? 1.0 : 0.0;
  // An overshoot such as 0.75 + 0.5 is cut to exactly 1.0, which makes the equality test below
  // reliable; the next step then returns at the top.
  m_animationProgress = std::clamp(m_animationProgress + step, 0.0, 1.0);
  GUIAnimationsGoal next =
      GUIAnimationsGoal::interpolate(m_startState, m_targetState, m_animationProgress, m_currentState, liveState());
  m_currentState = next;
  applyState(m_currentState);
  if (m_animationProgress == 1.0) goalReachedSignal.emit(*this, m_currentState);
}

}  // namespace Trov
