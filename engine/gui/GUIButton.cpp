/*
 * Builds a button around a built-in label and keeps the two in step afterwards. The label is
 * created, attached with defaults, adjusted from the node and only then captured as its default
 * state. User ids and templates given to the button are passed on to the label.
 */
#include "engine/gui/GUIButton.h"

#include <vector>

#include "engine/core/XMLNode.h"
#include "engine/gui/GUIWidgetSupport.h"
#include "engine/gui/GUIWords.h"

namespace Trov {

namespace {

// One or two numbers of a margin ("x y", or "v" for both); false when the
// value holds none.
bool readMargin(const XMLNode& node, const wchar_t* key, float& x, float& y) {
  const XMLAttribute* a = node.getAttribute(key);
  if (!a) return false;
  const std::vector<std::wstring> words = splitGUIWords(a->getValue());
  if (words.empty()) return false;
  const float first = GUIRelOff::parseValue(words[0], key);
  x = first;
  // A single value serves both axes; x and y are written only when a value was found.
  y = words.size() > 1 ? GUIRelOff::parseValue(words[1], key) : first;
  return true;
}

}  // namespace

GUIButton::GUIButton(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  m_label = new GUILabel(getName() + L"_LABEL");
  // While the base constructor runs, virtual calls stop at GUIWindow, so the label can get its
  // template parts only now that it exists.
  guiApplyPreTemplateAgain(*this);
  GUIWindowOptions& o = m_label->getOptions();
  o.mouseMove = getOptions().mouseMove;
  o.moveParent = true;
  o.inputToParent = true;
  // Attaching resets the label's draw options and placement, so it must come before the node's
  // margin and label parameters are read.
  attachLabel();
  if (const XMLNode* params = node.getChild(L"BUTTON_PARAMS")) {
    if (const XMLNode* rand = params->getChild(L"RAND_SIZE")) {
      GUIPositionParams& p = m_label->getPositionParams();
      float x = 0.0f, y = 0.0f;
      if (readMargin(*rand, L"REL", x, y)) {
        p.posRelX = x;
        p.posRelY = y;
        // The margin is taken off on both sides. REL="0.1" OFF="5 2" on a button of 200 x 50 puts
        // the label at 25, 7 with a size of 150 x 36.
        p.sizeRelX = 1.0f - 2.0f * x;
        p.sizeRelY = 1.0f - 2.0f * y;
      }
      if (readMargin(*rand, L"OFF", x, y)) {
        p.posOffX = x;
        p.posOffY = y;
        p.sizeOffX = -2.0f * x;
        p.sizeOffY = -2.0f * y;
      }
      m_label->updateRect();
    }
    if (const XMLNode* label = params->getChild(L"LABEL_PARAMS")) m_label->loadLabelParams(*label);
  }
  m_label->captureDefaultState();
  m_label->setUserId(getUserId());
}

GUIButton::GUIButton(const std::wstring& name) : GUIWindow(name) {
  m_label = new GUILabel(name + L"_LABEL");
  m_label->getOptions().inputToParent = true;
  attachLabel();
  m_label->captureDefaultState();
  m_label->setUserId(getUserId());
}

GUIButton::GUIButton(const GUIButton& other) : GUIWindow(other) {
  m_label = static_cast<GUILabel*>(other.m_label->clone());
  // The call names GUIWindow because the button's own addChild refuses. The first true hands the
  // clone's reference to the child list.
  GUIWindow::addChild(m_label, true, true);
  m_label->captureDefaultState();
  m_label->setUserId(getUserId());
}

void GUIButton::attachLabel() {
  GUIDrawOptions& d = m_label->getDrawOptions();
  d = getDrawOptions();
  // Without this the label would draw the button's textures a second time.
  d.releaseTextures();
  guiPlace(*m_label, 0, 0, 0, 0, 1, 1, 0, 0);
  GUIWindow::addChild(m_label, true, true);
}

GUIWindow* GUIButton::clone() const { return new GUIButton(*this); }

void GUIButton::setUserId(const std::wstring& id) {
  GUIWindow::setUserId(id);
  if (m_label) m_label->setUserId(id);
}

bool GUIButton::addChild(GUIWindow*, bool, bool) { return false; }

bool GUIButton::removeChild(GUIWindow*) { return false; }

void GUIButton::removeAllChildren() { removeChildrenExcept({m_label}); }

void GUIButton::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUIButton*>(templateWindow);
  if (!t || t == this || !m_label || !t->m_label) return;
  // The label's placement comes along whatever the masks say: a template that gives only COLORS
  // (16) yields 16 | 1 | 2 = 19.
  const GUITemplateParts parts = (t->getTemplateMask() & mask) | GUI_TEMPLATE_POSITION | GUI_TEMPLATE_SIZE;
  m_label->applyTemplate(t->m_label, parts);
}

}  // namespace Trov
