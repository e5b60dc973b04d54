/*
 * Keeps a number and the pixel position of a knob in step, whichever of the two changes first. A
 * knob drag or an arrow click ends in setValue, which clamps and rounds, reports a change and then
 * calls placeKnob. placeKnob turns the value back into an offset using the current track and knob
 * rects, so a resized track calls it as well. attachParts builds the window tree from the held
 * parts and may run again, which applyTemplate relies on after changing the options.
 */
#include "engine/gui/GUISlider.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIWidgetSupport.h"
#include "engine/gui/GUIWords.h"

namespace Trov {

namespace {

template <class T>
void hold(T*& slot, T* window) {
  if (window) window->addRef();
  T* old = slot;
  slot = window;
  if (old) old->release();
}

// Puts child into parent's list (at the end), unless it is there already.
void attachTo(GUIWindow* child, GUIWindow* parent) {
  // The child changes parents through the GUIWindow versions by qualified name, because the
  // slider's own addChild refuses. Leaving the old list does not destroy the child, as the slider
  // keeps its own reference. A child already in the right list stays where it is, so repeated
  // calls are harmless.
  if (!child || !parent) return;
  const std::vector<GUIWindow*>& list = parent->getChildren();
  if (child->getParent() == parent && std::find(list.begin(), list.end(), child) != list.end()) return;
  if (child->getParent()) child->getParent()->GUIWindow::removeChild(child);
  parent->GUIWindow::addChild(child, false, true);
}

}  // namespace

GUISlider::GUISlider(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  if (const XMLNode* params = node.getChild(L"SLIDER_PARAMS")) {
    guiReadFlag(*params, L"SHOW_BUTTONS", m_showButtons);
    guiReadFlag(*params, L"HORIZONTAL", m_horizontal);
    guiReadFlag(*params, L"SHOW_LABEL", m_showLabel);
    guiReadFlag(*params, L"SHOW_LABEL_ON_SLIDER_INNEN", m_labelOnKnob);
    guiReadFloat(*params, L"GRANULARITAET", m_granularity);
    if (const XMLAttribute* a = params->getAttribute(L"VALUE_RANGE")) {
      const std::vector<std::wstring> words = splitGUIWords(a->getValue());
      // A single word sets minimum, maximum and value alike, so "7" gives the empty range 7 to 7.
      // VALUE is read afterwards and can still replace the value.
      if (!words.empty()) m_minimum = m_maximum = m_value = GUIRelOff::parseValue(words[0], L"VALUE_RANGE");
      if (words.size() > 1) m_maximum = GUIRelOff::parseValue(words[1], L"VALUE_RANGE");
    }
    guiReadFloat(*params, L"VALUE", m_value);
    guiReadFloat(*params, L"VALUE_CHANGE", m_step);
    auto build = [&](const wchar_t* key) { return params->getChild(key); };
    if (const XMLNode* n = build(L"BUTTON_LEFT")) {
      m_left = new GUIButton(*n);
      m_left->getOptions().usableForLayoutManager = true;
    }
    if (const XMLNode* n = build(L"BUTTON_RIGHT")) {
      m_right = new GUIButton(*n);
      m_right->getOptions().usableForLayoutManager = true;
    }
    if (const XMLNode* n = build(L"LABEL")) m_label = new GUILabel(*n);
    if (const XMLNode* n = build(L"SLIDER_INNEN")) m_knob = new GUIWindow(*n);
    if (const XMLNode* n = build(L"SLIDER_AUSSEN")) {
      m_track = new GUIWindow(*n);
      m_track->getOptions().usableForLayoutManager = true;
    }
  }
  if (!m_knob) m_knob = new GUIWindow(std::wstring(L"_INNEN"));
  if (!m_track) {
    m_track = new GUIWindow(std::wstring(L"_AUSSEN"));
    m_track->getOptions().usableForLayoutManager = true;
  }
  connectArrow(m_left);
  connectArrow(m_right);
  connectKnob();
  connectTrack();
  // Runs once the knob and the track exist, since applyTemplate skips the slider's parts while
  // either is null.
  guiApplyPreTemplateAgain(*this);
  // Has to be taken before the first placeKnob, which overwrites the knob's position. placeKnob
  // later uses it for the axis the knob does not travel along.
  m_knobRest = m_knob->getPositionParams();
  if (m_showLabel && !m_label) m_label = new GUILabel(getName() + L"_LABEL");
  attachParts();
  const float loaded = m_value;
  m_value = std::nanf("");  // the first set always places the knob
  setValue(loaded);
}

// The parts are cloned, so their signals must be connected again to this slider. The value was
// already clamped and rounded in the source, so placeKnob is enough and valueChanged is not
// emitted.
GUISlider::GUISlider(const GUISlider& other)
    : GUIWindow(other),
      m_showButtons(other.m_showButtons),
      m_showLabel(other.m_showLabel),
      m_labelOnKnob(other.m_labelOnKnob),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum),
      m_value(other.m_value),
      m_step(other.m_step),
      m_knobRest(other.m_knobRest),
      m_horizontal(other.m_horizontal),
      m_granularity(other.m_granularity) {
  if (other.m_left) m_left = static_cast<GUIButton*>(other.m_left->clone());
  if (other.m_right) m_right = static_cast<GUIButton*>(other.m_right->clone());
  if (other.m_label) m_label = static_cast<GUILabel*>(other.m_label->clone());
  m_knob = other.m_knob->clone();
  m_track = other.m_track->clone();
  connectArrow(m_left);
  connectArrow(m_right);
  connectKnob();
  connectTrack();
  attachParts();
  placeKnob();
}

GUISlider::~GUISlider() {
  // Disconnecting comes first so that taking the windows apart cannot call a slot of the
  // half-destroyed slider.
  disconnect_all();
  removeChildrenExcept({});
  for (GUIWindow* w : {static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right),
                       static_cast<GUIWindow*>(m_label), m_knob, m_track}) {
    if (!w) continue;
    // Take the sub-windows out of each other's lists before letting go.
    if (GUIWindow* parent = w->getParent()) parent->GUIWindow::removeChild(w);
  }
  for (GUIWindow* w : {static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right),
                       static_cast<GUIWindow*>(m_label), m_knob, m_track})
    if (w) w->release();
}

GUIWindow* GUISlider::clone() const { return new GUISlider(*this); }

void GUISlider::connectArrow(GUIButton* arrow) {
  if (arrow) arrow->clickedLeftSignal.connect(this, &GUISlider::onArrowClicked);
}

void GUISlider::connectKnob() { m_knob->movedSignal.connect(this, &GUISlider::onKnobMoved); }

void GUISlider::connectTrack() { m_track->rectChangedSignal.connect(this, &GUISlider::onTrackRectChanged); }

// Can run repeatedly: each part is moved only if it is not yet where the current flags want it,
// and a label or arrow that is no longer shown leaves its list but stays held.
void GUISlider::attachParts() {
  attachTo(m_knob, m_track);
  if (m_showLabel && m_label) {
    guiPlace(*m_label, 0, 0, 0, 0, 1, 1, 0, 0);
    GUIWindowOptions& o = m_label->getOptions();
    o.bringParentToFront = true;
    o.activateParent = true;
    o.enabled = false;
    o.inputIgnore = true;
    attachTo(m_label, m_labelOnKnob ? m_knob : m_track);
  } else if (m_label && m_label->getParent()) {
    m_label->getParent()->GUIWindow::removeChild(m_label);
  }
  // The shown arrows, then the track, lead the slider's list.
  std::vector<GUIWindow*> order;
  for (GUIButton* arrow : {m_left, m_right}) {
    if (!arrow) continue;
    if (m_showButtons) {
      // The arrows dock along the direction of travel: left and right for a horizontal slider, top
      // and bottom for a vertical one.
      arrow->getOptions().layoutManager = L"DEFAULT";
      arrow->getOptions().layoutParam =
          arrow == m_left ? (m_horizontal ? L"LEFT" : L"TOP") : (m_horizontal ? L"RIGHT" : L"BOTTOM");
      attachTo(arrow, this);
      order.push_back(arrow);
    } else if (arrow->getParent()) {
      arrow->getParent()->GUIWindow::removeChild(arrow);
    }
  }
  GUIWindowOptions& t = m_track->getOptions();
  t.layoutManager = L"DEFAULT";
  t.layoutParam = L"FILL";
  t.canBringToFront = false;
  t.activateParent = true;
  m_knob->getOptions().mouseMove = true;
  m_knob->getOptions().canBringToFront = false;
  attachTo(m_track, this);
  order.push_back(m_track);
  std::vector<GUIWindow*>& list = childList();
  // The partition brings the slider's parts to the front, then the sort puts them in order. For
  // example, X, track, left, right becomes track, left, right, X and then left, right, track, X.
  // Sorting the first order.size() entries is valid because attachTo has put each of them into the
  // list.
  std::stable_partition(list.begin(), list.end(),
                        [&](GUIWindow* w) { return std::find(order.begin(), order.end(), w) != order.end(); });
  std::stable_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(order.size()),
                   [&](GUIWindow* a, GUIWindow* b) {
                     return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
                   });
  updateRect();
}

void GUISlider::setUserId(const std::wstring& id) {
  for (GUIWindow* w : {static_cast<GUIWindow*>(m_left), static_cast<GUIWindow*>(m_right),
                       static_cast<GUIWindow*>(m_label), m_track, m_knob})
    if (w) w->setUserId(id);
}

// The value is clamped, rounded and clamped again. NaN becomes the minimum, because comparisons
// with NaN would not clamp it.
void GUISlider::setValue(float value) {
  if (std::isnan(value)) value = m_minimum;
  float v = std::max(std::min(value, m_maximum), m_minimum);
  if (m_granularity > 0.0f) {
    // With range 0 to 13 and granularity 5, the value 13 gives trunc(2.6 + 0.5) = 3, thus 15,
    // which steps back to 10.
    v = m_granularity * std::trunc(v / m_granularity + 0.5f);
    // A multiple beyond the range steps back into it.
    if (v > m_maximum) v -= m_granularity;
    if (v < m_minimum) v += m_granularity;
    // Needed when no multiple fits the range: with 3 to 4 and granularity 10, the value 3 rounds
    // to 0, steps up to 10 and is held at 4, which is not a multiple.
    v = std::max(std::min(v, m_maximum), m_minimum);
  }
  if (v != m_value) {
    // Stored before the signal, so a slot calling getValue sees the new value. If a slot sets
    // another one, the placeKnob after the signal uses that latest value.
    m_value = v;
    addRef();  // a slot may release the slider
    valueChanged.emit(*this, m_value);
    placeKnob();
    release();
    return;
  }
  // Needed even without a change: with granularity 10 and value 50, a drag to 52 rounds back to 50
  // and the knob must return to its place.
  placeKnob();
}

// The old value goes through setValue again, so 80 under a new range of 0 to 50 becomes 50 and
// emits valueChanged, while a value that still fits emits nothing.
void GUISlider::setValueRange(float minimum, float maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
  setValue(m_value);
}

// The free length is the track minus the knob. A 200 pixel track with a 20 pixel knob leaves 180,
// so value 50 of 0 to 100 gives offset 90. The other axis returns to m_knobRest, which undoes a
// drag across the track.
void GUISlider::placeKnob() {
  if (!m_knob || !m_track) return;
  const GUIRect track = m_track->getRect();
  const GUIRect knob = m_knob->getRect();
  const float length = m_horizontal ? track.width() - knob.width() : track.height() - knob.height();
  const float range = m_maximum - m_minimum;
  // An empty range keeps the knob at the start.
  float t = range > 0.0f ? (m_value - m_minimum) / range : 0.0f;
  // A range too wide for a float overflows to infinity, and the division can then give NaN, which
  // must not reach the position.
  if (!std::isfinite(t)) t = 0.0f;
  GUIPositionParams& p = m_knob->getPositionParams();
  if (m_horizontal) {
    p.posRelX = 0.0f;
    p.posOffX = t * length;
    p.posRelY = m_knobRest.posRelY;
    p.posOffY = m_knobRest.posOffY;
  } else {
    p.posRelY = 0.0f;
    p.posOffY = t * length;
    p.posRelX = m_knobRest.posRelX;
    p.posOffX = m_knobRest.posOffX;
  }
  m_knob->updateRect();
}

// The inverse of placeKnob: 90 of 180 free pixels in a range of 0 to 100 gives 50. A knob dragged
// past an end gives a value outside the range, which setValue clamps before putting the knob back.
// Without free length the result is the minimum.
void GUISlider::onKnobMoved(GUIWindow& window) {
  if (&window != m_knob) return;
  const GUIRect track = m_track->getRect();
  const GUIRect knob = m_knob->getRect();
  const float p = m_horizontal ? knob.left - track.left : knob.top - track.top;
  const float length = m_horizontal ? track.width() - knob.width() : track.height() - knob.height();
  const float t = length > 0.0f ? p / length : 0.0f;
  setValue(t * (m_maximum - m_minimum) + m_minimum);
}

// setValue holds the result to the range: with the defaults, value 5 and step 3, two left clicks
// give 2 and then 0. With rounding on, a step below half the granularity rounds back to the same
// multiple and the arrow has no effect.
void GUISlider::onArrowClicked(GUIWindow& window) {
  if (&window == m_left) setValue(m_value - m_step);
  if (&window == m_right) setValue(m_value + m_step);
}

// Only the pixel length has changed, so the knob is placed anew and the value stays without a
// signal.
void GUISlider::onTrackRectChanged(GUIWindow& window) {
  if (&window == m_track) placeKnob();
}

void GUISlider::update(double dt) {
  GUIWindow::update(dt);
  if (!m_showButtons) return;
  std::vector<GUIWindow*>& list = childList();
  if (list.size() < 3) return;
  // The usual case ends here; the reordering below runs only when both arrows and the track are in
  // the list but do not lead it. For example, right, track, left becomes left, right, track.
  if (list[0] == m_left && list[1] == m_right && list[2] == m_track) return;
  if (!m_left || !m_right) return;
  const GUIWindow* lead[3] = {m_left, m_right, m_track};
  for (const GUIWindow* w : lead)
    if (std::find(list.begin(), list.end(), w) == list.end()) return;
  std::stable_partition(list.begin(), list.end(),
                        [&](GUIWindow* w) { return w == m_left || w == m_right || w == m_track; });
  std::stable_sort(list.begin(), list.begin() + 3, [&](GUIWindow* a, GUIWindow* b) {
    return std::find(lead, lead + 3, a) < std::find(lead, lead + 3, b);
  });
  updateRect();
}

bool GUISlider::addChild(GUIWindow*, bool, bool) { return false; }

void GUISlider::removeAllChildren() {}

void GUISlider::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUISlider*>(templateWindow);
  if (!t || t == this || !m_knob || !m_track) return;
  // Only parts allowed by both the template's own mask and the caller's are taken.
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  if (t->m_label && !m_label) m_label = static_cast<GUILabel*>(t->m_label->clone());
  if (t->m_left && !m_left) {
    m_left = static_cast<GUIButton*>(t->m_left->clone());
    m_left->getOptions().usableForLayoutManager = true;
    connectArrow(m_left);
  }
  if (t->m_right && !m_right) {
    m_right = static_cast<GUIButton*>(t->m_right->clone());
    m_right->getOptions().usableForLayoutManager = true;
    connectArrow(m_right);
  }
  // Position and size are passed on to the sub-windows even when the masks leave them out.
  const GUITemplateParts sub = parts | GUI_TEMPLATE_POSITION | GUI_TEMPLATE_SIZE;
  if (m_label && t->m_label) m_label->applyTemplate(t->m_label, sub);
  if (m_left && t->m_left) m_left->applyTemplate(t->m_left, sub);
  if (m_right && t->m_right) m_right->applyTemplate(t->m_right, sub);
  m_track->applyTemplate(t->m_track, sub);
  m_knob->applyTemplate(t->m_knob, sub);
  m_knobRest = t->m_knobRest;
  // The numbers belong to the TEXTIDS part, not to OPTIONS. They are assigned directly, so
  // valueChanged is not emitted.
  if (parts & GUI_TEMPLATE_TEXTIDS) {
    m_minimum = t->m_minimum;
    m_maximum = t->m_maximum;
    m_value = t->m_value;
    m_step = t->m_step;
    m_granularity = t->m_granularity;
  }
  if (parts & GUI_TEMPLATE_OPTIONS) {
    m_horizontal = t->m_horizontal;
    m_showLabel = t->m_showLabel;
    m_labelOnKnob = t->m_labelOnKnob;
    m_showButtons = t->m_showButtons;
    // The label must exist before attachParts, which attaches only what is there. attachParts then
    // applies the new direction, label place and arrow visibility to the window tree.
    if (m_showLabel && !m_label) m_label = new GUILabel(getName() + L"_LABEL");
    attachParts();
  }
}

}  // namespace Trov
