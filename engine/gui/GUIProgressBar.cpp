/*
 * Shows a value as a share of a maximum by resizing an inner window, or by cutting its texture,
 * with a label over it. Setters store a value, afterSet emits the signals and then limits it, and
 * updateProgressPart turns getFraction into the inner window's rectangle. Drawing goes through
 * drawSelf, which draws both parts itself, the label last. The two parts are made in the
 * constructors and added through the base class, because the addChild of this class refuses.
 */
#include "engine/gui/GUIProgressBar.h"

#include <algorithm>
#include <cmath>

#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseSprite.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/Texture2D.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWidgetSupport.h"

namespace Trov {

namespace {

bool directionOf(const std::wstring& word, int& direction) {
  // The order must match the Direction enum, since the index becomes the direction. An unknown
  // word leaves direction untouched.
  static const wchar_t* const kWords[4] = {L"LEFT_RIGHT", L"RIGHT_LEFT", L"TOP_BOTTOM", L"BOTTOM_TOP"};
  for (int i = 0; i < 4; ++i) {
    if (word != kWords[i]) continue;
    direction = i;
    return true;
  }
  return false;
}

}  // namespace

GUIProgressBar::GUIProgressBar(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  m_label = new GUILabel(getName() + L"_LABEL");
  m_progress = new GUIWindow(getName() + L"_PROGRESS");
  guiApplyPreTemplateAgain(*this);
  for (GUIWindow* part : {static_cast<GUIWindow*>(m_label), m_progress}) {
    GUIDrawOptions& d = part->getDrawOptions();
    // The parts start from the bar's draw options without its textures. This precedes the reading
    // of the node, so that textures loaded below are not released again.
    d = getDrawOptions();
    d.releaseTextures();
    part->getOptions().usableForLayoutManager = false;
  }
  guiPlace(*m_label, 0, 0, 0, 0, 1, 1, 0, 0);
  m_label->setText(L"TEST");
  getOptions().drawInClientOnly = true;
  // drawSelf draws the progress part and the label explicitly, because the part may have to be
  // replaced by drawCut.
  getOptions().drawSubwindows = false;
  if (const XMLNode* params = node.getChild(L"PROGRESSBAR_PARAMS")) {
    guiReadFloat(*params, L"MAX_WERT", m_maximum);
    guiReadFloat(*params, L"AKT_WERT", m_value);
    guiReadFlag(*params, L"CUT_TEXTURE", m_cutTexture);
    guiReadFlag(*params, L"DRAW_IN_CLIENT_ONLY", getOptions().drawInClientOnly);
    guiReadFloat(*params, L"GRANULARITAET", m_granularity);
    // The result is ignored on purpose: an unknown word keeps the direction set before.
    if (const XMLAttribute* a = params->getAttribute(L"TYP")) directionOf(a->getValue(), m_direction);
    if (const XMLNode* t = params->getChild(L"TEXTURES_2D_PROGRESS")) {
      GUIBuildScope partScope(m_progress->getName());
      m_progress->getDrawOptions().loadTextures(*t);
    }
    if (const XMLNode* l = params->getChild(L"LABEL_PARAMS")) {
      GUIBuildScope labelScope(m_label->getName());
      m_label->loadLabelParams(*l);
    }
  }
  for (GUIWindow* part : {static_cast<GUIWindow*>(m_label), m_progress}) {
    GUIWindowOptions& o = part->getOptions();
    o.activateParent = true;
    o.inputIgnore = true;
    o.moveParent = true;
    part->captureDefaultState();
  }
  // The qualified call goes past the override below, which returns false for every window. The
  // true in the middle says that the reference from new is handed over to the child list.
  GUIWindow::addChild(m_label, true, true);
  GUIWindow::addChild(m_progress, true, false);
  // A virtual call made during the GUIWindow constructor could not reach the setUserId of this
  // class, so the parts get the id here.
  m_label->setUserId(getUserId());
  m_progress->setUserId(getUserId());
  updateProgressPart();
}

GUIProgressBar::GUIProgressBar(const GUIProgressBar& other)
    : GUIWindow(other),
      m_maximum(other.m_maximum),
      m_value(other.m_value),
      m_cutTexture(other.m_cutTexture),
      m_direction(other.m_direction),
      m_granularity(other.m_granularity) {
  // The copy needs parts of its own, since each bar places and draws its own pair.
  // updateProgressPart then places the cloned part by the copied values.
  m_label = static_cast<GUILabel*>(other.m_label->clone());
  m_progress = other.m_progress->clone();
  GUIWindow::addChild(m_label, true, true);
  GUIWindow::addChild(m_progress, true, false);
  updateProgressPart();
}

GUIWindow* GUIProgressBar::clone() const { return new GUIProgressBar(*this); }

void GUIProgressBar::setUserId(const std::wstring& id) {
  GUIWindow::setUserId(id);
  if (m_progress) m_progress->setUserId(id);
  if (m_label) m_label->setUserId(id);
}

float GUIProgressBar::getFraction() const {
  // An empty range shows an empty bar.
  if (m_maximum == 0.0f) return 0.0f;
  float t = m_value / m_maximum;
  // Rounds to the nearest step: with a granularity of 0.1, 0.37 becomes trunc(3.7 + 0.5) = 4
  // steps, so 0.4.
  if (m_granularity > 0.0f) t = m_granularity * std::trunc(t / m_granularity + 0.5f);
  // An infinite value or maximum can end up here as infinity or not a number; 0 keeps both out of
  // the signals and the placement.
  return std::isfinite(t) ? t : 0.0f;
}

void GUIProgressBar::setValue(float value) {
  // Not a number would fail every comparison in afterSet, so it is replaced before it is stored.
  m_value = std::isnan(value) ? 0.0f : value;
  afterSet();
}

void GUIProgressBar::setValueRelative(float fraction) { setValue(m_maximum * fraction); }

void GUIProgressBar::setMaxValue(float maximum) {
  m_maximum = std::isnan(maximum) ? 0.0f : maximum;
  updateProgressPart();
}

void GUIProgressBar::afterSet() {
  addRef();  // a slot may release the bar
  const float fraction = getFraction();
  // The signals go out before the value is limited, so slots can see an overshoot: 12 of 10 emits
  // 1.2, and only then does the value become 10.
  valueChanged.emit(*this, fraction);
  // Reads m_value again, so a change made by a slot of valueChanged counts. With a maximum and a
  // value of 0 this also fires, although the fraction is 0.
  if (m_value >= m_maximum) filled.emit(*this);
  // The lower limit is applied last, so a negative maximum gives 0.
  m_value = std::max(std::min(m_value, m_maximum), 0.0f);
  updateProgressPart();
  // Has to stay the last step, as it may destroy the bar when a slot has given up the other
  // references.
  release();
}

void GUIProgressBar::updateProgressPart() {
  if (!m_progress) return;
  // The fraction itself is not limited, but the part must not grow beyond the bar.
  const float f = std::clamp(getFraction(), 0.0f, 1.0f);
  switch (m_direction) {
    case LEFT_RIGHT:
      guiPlace(*m_progress, 0, 0, 0, 0, f, 1, 0, 0);
      break;
    case RIGHT_LEFT:
      // The start moves along with the size so that the far edge stays put: 0.25 covers 0.75 to 1.
      guiPlace(*m_progress, 1 - f, 0, 0, 0, f, 1, 0, 0);
      break;
    case TOP_BOTTOM:
      guiPlace(*m_progress, 0, 0, 0, 0, 1, f, 0, 0);
      break;
    case BOTTOM_TOP:
      guiPlace(*m_progress, 0, 1 - f, 0, 0, 1, f, 0, 0);
      break;
    default:
      break;
  }
  m_progress->updateRect();
}

void GUIProgressBar::drawShape() {
  // Makes drawSelf return right after the base drawing, which leaves out the progress part and the
  // label.
  m_drawingShape = true;
  drawSelf();
  m_drawingShape = false;
}

void GUIProgressBar::drawSelf() {
  GUIWindow::drawSelf();
  if (m_drawingShape) return;
  const GUIRect area = getRect();
  if (m_cutTexture) {
    drawCut();
  } else {
    m_progress->draw(area);
  }
  m_label->draw(area);
}

void GUIProgressBar::drawCut() {
  Texture2D* texture = m_progress->getDrawOptions().texNormal;
  // Without a normal texture there is nothing to cut, and the direction check lets the default
  // branch below stand for BOTTOM_TOP alone.
  if (!texture || m_direction < LEFT_RIGHT || m_direction > BOTTOM_TOP) return;
  D3DXSprite* sprite = GUISystem::getInstance()->getSprite();
  if (!sprite) return;
  // The slice of the texture that the fraction shows (never beyond it).
  const double t = std::clamp(static_cast<double>(getFraction()), 0.0, 1.0);
  RECT source = texture->getRect();
  const double width = source.right - source.left;
  const double height = source.bottom - source.top;
  // The slice shrinks by the same fraction as the part's rectangle, so the picture is cut and not
  // squeezed. A 200 pixel wide texture at 0.25 gives 50 pixels: the left 50 for LEFT_RIGHT, the
  // right 50 for RIGHT_LEFT.
  switch (m_direction) {
    case LEFT_RIGHT:
      source.right = source.left + guiToInt(width * t);
      break;
    case RIGHT_LEFT:
      source.left = source.right - guiToInt(width * t);
      break;
    case TOP_BOTTOM:
      source.bottom = source.top + guiToInt(height * t);
      break;
    default:
      source.top = source.bottom - guiToInt(height * t);
      break;
  }
  const GUIDrawOptions& own = getDrawOptions();
  // The colour is the bar's own; only the alpha is multiplied by that of the progress part.
  const float rgba[4] = {own.modulate[0], own.modulate[1], own.modulate[2],
                         guiToFloat(own.modulate[3] * m_progress->getEffectiveAlpha())};
  sprite->drawTexture(&texture, &source, m_progress->getRect().toRECT(), SDP_SCALE, SDP_SCALE, guiColourToARGB(rgba));
}

bool GUIProgressBar::addChild(GUIWindow*, bool, bool) { return false; }

bool GUIProgressBar::removeChild(GUIWindow*) { return false; }

void GUIProgressBar::removeAllChildren() { removeChildrenExcept({m_label, m_progress}); }

void GUIProgressBar::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUIProgressBar*>(templateWindow);
  if (!t || t == this) return;
  // A group of settings is taken over only if the template offers it and the caller asks for it.
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  if (parts & GUI_TEMPLATE_OPTIONS) {
    m_maximum = t->m_maximum;
    m_value = t->m_value;
    m_cutTexture = t->m_cutTexture;
    m_granularity = t->m_granularity;
    m_direction = t->m_direction;
  }
  if (m_progress && t->m_progress) m_progress->applyTemplate(t->m_progress, parts);
  if (m_label && t->m_label) m_label->applyTemplate(t->m_label, parts);
}

// With a cut texture the progress part is drawn by drawCut and does not count as a client child.
bool GUIProgressBar::isClientChild(int, GUIWindow* child) { return !(m_cutTexture && child == m_progress); }

}  // namespace Trov
