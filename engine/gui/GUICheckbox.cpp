/*
 * Implements a toggle with a timed cross-fade and a box that pairs it with a label. A press or
 * setChecked changes the state at once and emits the signal, while update moves the fade in
 * seconds and drawing turns it into texture weights. The box reads its node, splits its area
 * between the two parts and passes user ids and templates on to them.
 */
#include "engine/gui/GUICheckbox.h"

#include <algorithm>

#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseSprite.h"
#include "engine/gui/GUIWidgetSupport.h"

namespace Trov {

namespace {

enum class Location { LEFT, RIGHT, TOP, BOTTOM };

Location locationOf(const std::wstring& word) {
  if (word == L"RIGHT") return Location::RIGHT;
  if (word == L"TOP") return Location::TOP;
  if (word == L"BOTTOM") return Location::BOTTOM;
  return Location::LEFT;
}

// The button takes fraction v plus w pixels at its edge, the label the rest.
void placeButton(GUIWindow& b, Location at, float v, float w) {
  switch (at) {
    case Location::LEFT:
      guiPlace(b, 0, 0, 0, 0, v, 1, w, 0);
      break;
    case Location::RIGHT:
      // At the right the start moves back by w so that the extra pixels grow inwards. With v = 0.2
      // and w = 10 in a box 200 wide the button starts at 150 and is 50 wide, ending at the box's
      // edge.
      guiPlace(b, 1 - v, 0, -w, 0, v, 1, w, 0);
      break;
    case Location::TOP:
      guiPlace(b, 0, 0, 0, 0, 1, v, 0, w);
      break;
    case Location::BOTTOM:
      guiPlace(b, 0, 1 - v, 0, -w, 1, v, 0, w);
      break;
  }
}

// Mirrors placeButton and must be given the same v and w, or the parts overlap or leave a gap. In
// the same box of 200 the label is 160 - 10 = 150 wide, starting at 0 for RIGHT and at 50 for
// LEFT.
void placeLabel(GUIWindow& l, Location at, float v, float w) {
  switch (at) {
    case Location::LEFT:
      guiPlace(l, v, 0, w, 0, 1 - v, 1, -w, 0);
      break;
    case Location::RIGHT:
      guiPlace(l, 0, 0, 0, 0, 1 - v, 1, -w, 0);
      break;
    case Location::TOP:
      guiPlace(l, 0, v, 0, w, 1, 1 - v, 0, -w);
      break;
    case Location::BOTTOM:
      guiPlace(l, 0, 0, 0, 0, 1, 1 - v, 0, -w);
      break;
  }
}

// The alpha of the checked look under the unchecked one, which is drawn over
// it with (1 - c) * a: blended in that order, the pair shows the checked look
// with weight c * a, the unchecked one with (1 - c) * a and what lies behind
// with 1 - a, a cross-fade at opacity a. At a = 1 this is 1 for any c > 0;
// an unchecked look (c = 0) lets nothing of the checked one through.
double underAlpha(double a, double c) {
  const double over = (1.0 - c) * a;
  // The test avoids 0 / 0 at a = 1, c = 0. With a = 0.5 and c = 0.5 the upper look has 0.25 and
  // the lower gets 0.25 / 0.75, about 0.33; seen through the remaining 0.75 that is 0.25 again,
  // and 0.5 of the background remains.
  return over >= 1.0 ? 0.0 : c * a / (1.0 - over);
}

}  // namespace

// ------------------------------------------------------ check-box button

GUICheckboxButton::GUICheckboxButton(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  guiApplyPreTemplateAgain(*this);
  if (const XMLNode* params = node.getChild(L"CHECKBOX_BUTTON_PARAMS")) loadButtonParams(*params, false);
  m_checkFade = m_checked ? 0.0 : std::max(m_fadeTime, 0.0);
}

GUICheckboxButton::GUICheckboxButton(const std::wstring& name) : GUIWindow(name) {}

GUICheckboxButton::GUICheckboxButton(const GUICheckboxButton& other)
    : GUIWindow(other),
      m_oneWayClick(other.m_oneWayClick),
      m_checked(other.m_checked),
      m_checkFade(other.m_checkFade),
      m_fadeTime(other.m_fadeTime) {}

GUIWindow* GUICheckboxButton::clone() const { return new GUICheckboxButton(*this); }

void GUICheckboxButton::loadButtonParams(const XMLNode& node, bool withSignal) {
  wakeTree();
  if (const XMLAttribute* a = node.getAttribute(L"ENABLED")) {
    // The button's own constructor passes false and so writes the state directly, without
    // emitting.
    if (withSignal) {
      setChecked(a->getInt() != 0);
    } else {
      m_checked = a->getInt() != 0;
    }
  }
  guiReadDouble(node, L"ENABLE_TIMER", m_fadeTime);
  guiReadInt(node, L"ONE_WAY_CLICK", m_oneWayClick);
}

void GUICheckboxButton::setChecked(bool checked) {
  // Setting the present state again returns before the signal, so a slot that calls setChecked
  // with the same value does not start a loop.
  if (checked == m_checked) return;
  wakeTree();
  m_checked = checked;
  checkedChanged.emit(*this);
}

void GUICheckboxButton::onLeftButtonDown(MouseState& mouse) {
  const GUIWindowOptions& o = getOptions();
  // Ignoring goes before forwarding: with both options set the press is dropped and the parent
  // does not see it.
  if (o.inputIgnore) return;
  if (o.inputToParent && getParent()) {
    getParent()->onLeftButtonDown(mouse);
    return;
  }
  addRef();  // a slot may release the button
  wakeTree();
  if (m_oneWayClick == 0) {
    // A flip is a change by definition, so it emits without a comparison. The one-way branch goes
    // through setChecked, where a second press on an already checked button with ONE_WAY_CLICK 1
    // emits nothing.
    m_checked = !m_checked;
    checkedChanged.emit(*this);
  } else {
    setChecked(m_oneWayClick > 0);
  }
  // The base handler is not called, so the press is recorded here. It happens for a one-way press
  // that changed nothing as well.
  GUIWindowState& s = getStateBlock();
  s.pressTimerRunning = true;
  s.pressTime = 0.0;
  s.pressIdleTime = 0.0;
  s.leftPressPending = true;
  // This may drop the last reference, so no member may be touched after it.
  release();
}

void GUICheckboxButton::update(double dt) {
  GUIWindow::update(dt);
  // A NaN or infinite step would spoil the stored fade, so it is skipped.
  if (!std::isfinite(dt)) return;
  m_checkFade += m_checked ? dt : -dt;
  // The upper limit is applied first and zero last, so a negative fade time ends at 0. std::clamp
  // would be undefined with its limits reversed. With a fade time of 0.3 and steps of 0.2 a
  // checked button goes 0, 0.2, 0.3 and stays there.
  m_checkFade = std::max(std::min(m_checkFade, m_fadeTime), 0.0);
}

// The exact comparison of doubles works because update clamps to these same end values.
bool GUICheckboxButton::restsWhenSettled() const {
  // The fade stands at the end the state leads to: an update leaves it.
  return m_checkFade == (m_checked ? std::max(m_fadeTime, 0.0) : 0.0);
}

double GUICheckboxButton::getCheckedLook() const {
  // Without a fade time the look is the state.
  if (!(m_fadeTime > 0.0)) return m_checked ? 1.0 : 0.0;
  // The stored fade can exceed a newly loaded fade time, since loadButtonParams does not adjust
  // it: 1.0 against 0.3 gives 3.3, shown as 1 until the next update limits it.
  return std::clamp(m_checkFade / m_fadeTime, 0.0, 1.0);
}

void GUICheckboxButton::drawSelf() {
  const double a = getEffectiveAlpha();
  const double c = getCheckedLook();
  const double m = getMarkValue();
  const GUIDrawOptions& d = getDrawOptions();
  const std::int32_t scale = static_cast<std::int32_t>(SDP_SCALE);
  auto white = [](double alpha) {
    const float rgba[4] = {1.0f, 1.0f, 1.0f, guiToFloat(alpha)};
    return guiColourToARGB(rgba);
  };
  // The order of these calls is part of the blend, as underAlpha assumes the checked texture lies
  // directly under the unchecked one. The marked pair repeats the scheme at opacity m * a, so with
  // m = 0 both overlays are fully transparent.
  drawTextureInRect(d.texPress, nullptr, scale, scale, white(underAlpha(a, c)));
  drawTextureInRect(d.texNormal, nullptr, scale, scale, white((1.0 - c) * a));
  drawTextureInRect(d.texPressMark, nullptr, scale, scale, white(underAlpha(m * a, c)));
  drawTextureInRect(d.texMark, nullptr, scale, scale, white(m * (1.0 - c) * a));
}

void GUICheckboxButton::drawShape() { drawSelf(); }

bool GUICheckboxButton::addChild(GUIWindow*, bool, bool) { return false; }

bool GUICheckboxButton::removeChild(GUIWindow*) { return false; }

void GUICheckboxButton::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUICheckboxButton*>(templateWindow);
  if (!t || t == this) return;
  wakeTree();
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  // Fade position and fade time are copied together so that the position fits the range it is
  // measured against.
  if (parts & GUI_TEMPLATE_TIMES) {
    m_checkFade = t->m_checkFade;
    m_fadeTime = t->m_fadeTime;
  }
  if (parts & GUI_TEMPLATE_OPTIONS) m_checked = t->m_checked;
}

// -------------------------------------------------------------- check box

GUICheckbox::GUICheckbox(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  m_label = new GUILabel(getName() + L"_LABEL");
  m_button = new GUICheckboxButton(getName() + L"_BUTTON");
  guiApplyPreTemplateAgain(*this);
  for (GUIWindow* part : {static_cast<GUIWindow*>(m_label), static_cast<GUIWindow*>(m_button)}) {
    GUIDrawOptions& d = part->getDrawOptions();
    // The parts take over the box's colours and alpha but not its textures. Their own TEXTURES_2D
    // are loaded further down, because this assignment would overwrite them.
    d = getDrawOptions();
    d.releaseTextures();
  }
  m_label->getOptions().inputIgnore = true;
  m_button->getOptions().moveParent = true;
  if (const XMLNode* params = node.getChild(L"CHECKBOX_PARAMS")) {
    Location at = Location::LEFT;
    if (const XMLAttribute* a = params->getAttribute(L"CHECKBOX_LOC")) at = locationOf(a->getValue());
    // These start values can be replaced twice: the CHECKBOX_SIZE attribute sets v, then a
    // CHECKBOX_SIZE child of the button's node overrides it and adds the pixels w. The label is
    // placed with the final pair, so the button's node has to be read first.
    float v = 0.25f, w = 0.0f;
    guiReadFloat(*params, L"CHECKBOX_SIZE", v);
    if (const XMLNode* b = params->getChild(L"CHECKBOX_BUTTON_PARAMS")) {
      GUIBuildScope buttonScope(m_button->getName());
      m_button->loadButtonParams(*b, true);
      if (const XMLNode* size = b->getChild(L"CHECKBOX_SIZE")) {
        guiReadFloat(*size, L"REL", v);
        guiReadFloat(*size, L"OFF", w);
      }
      if (const XMLNode* n = b->getChild(L"MIN_SIZE")) m_button->getMinSize().load(*n);
      if (const XMLNode* n = b->getChild(L"MAX_SIZE")) m_button->getMaxSize().load(*n);
      placeButton(*m_button, at, v, w);
      if (const XMLNode* t = b->getChild(L"TEXTURES_2D")) m_button->getDrawOptions().loadTextures(*t);
    }
    if (const XMLNode* l = params->getChild(L"LABEL_PARAMS")) {
      GUIBuildScope labelScope(m_label->getName());
      m_label->loadLabelParams(*l);
      placeLabel(*m_label, at, v, w);
      if (const XMLNode* t = l->getChild(L"TEXTURES_2D")) m_label->getDrawOptions().loadTextures(*t);
    }
  }
  // Captured once all parameters are in, so the default states include the placement and textures
  // read above.
  m_label->captureDefaultState();
  m_button->captureDefaultState();
  attach();
}

GUICheckbox::GUICheckbox(const GUICheckbox& other) : GUIWindow(other) {
  m_label = static_cast<GUILabel*>(other.m_label->clone());
  m_button = static_cast<GUICheckboxButton*>(other.m_button->clone());
  attach();
}

void GUICheckbox::attach() {
  // Both parts enter through the base class, since the box's own addChild refuses, and hand over
  // the reference they were created with. The button is appended after the label.
  GUIWindow::addChild(m_label, true, true);
  GUIWindow::addChild(m_button, true, true);
  m_label->setUserId(getUserId());
  m_button->setUserId(getUserId());
}

GUIWindow* GUICheckbox::clone() const { return new GUICheckbox(*this); }

void GUICheckbox::setUserId(const std::wstring& id) {
  GUIWindow::setUserId(id);
  if (m_label) m_label->setUserId(id);
  if (m_button) m_button->setUserId(id);
}

bool GUICheckbox::addChild(GUIWindow*, bool, bool) { return false; }

bool GUICheckbox::removeChild(GUIWindow*) { return false; }

void GUICheckbox::removeAllChildren() { removeChildrenExcept({m_label, m_button}); }

void GUICheckbox::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUICheckbox*>(templateWindow);
  if (!t || t == this) return;
  // Only parts that the template offers and the caller asks for go on: TIMES and OPTIONS (72)
  // against a mask of OPTIONS (64) leave 64. Unlike in GUIButton, position and size are not added.
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  if (m_label && t->m_label) m_label->applyTemplate(t->m_label, parts);
  if (m_button && t->m_button) m_button->applyTemplate(t->m_button, parts);
}

}  // namespace Trov
