/*
 * Loads, resolves and draws a text with one font and three styles, which may be looked up later
 * than they are named. Loading and templates store the names and resolve them through setFont and
 * setFontStyle; drawSelf and calcTextRect try again for what is still missing. Both build their
 * style in the shared m_drawStyle, which currentStyle fills and the caller then adjusts, so its
 * content serves one draw only. Each change of text or key takes a new stamp, by which a caller
 * can tell that its text was replaced.
 */
#include "engine/gui/GUILabel.h"

#include <vector>

#include "engine/core/TextManager.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/gui/GUILoadReport.h"
#include "engine/gui/GUISystem.h"
#include "engine/gui/GUIWords.h"
#include "platform/d3dx9/d3dx9core.h"

namespace Trov {

namespace {

// Indexed by style state: normal, marked, disabled. Used to name the key in a report.
constexpr const wchar_t* kStyleKeys[3] = {L"FONT_STYLENAME", L"FONT_STYLENAME_MARK", L"FONT_STYLENAME_DISABLED"};

// The DrawText bit of one FLAGS word; 0 for LEFT, TOP and unknown words.
std::uint32_t flagOfWord(const std::wstring& word) {
  if (word == L"CENTER") return DT_CENTER;
  if (word == L"RIGHT") return DT_RIGHT;
  if (word == L"VCENTER") return DT_VCENTER;
  if (word == L"BOTTOM") return DT_BOTTOM;
  if (word == L"WORDBREAK") return DT_WORDBREAK;
  if (word == L"NOCLIP") return DT_NOCLIP;
  return 0;
}

// "CENTER VCENTER WORDBREAK" gives 0x1 | 0x4 | 0x10 = 0x15, the same value as kDefaultFlags.
std::uint32_t flagsOfText(const std::wstring& text) {
  std::uint32_t flags = 0;
  for (const std::wstring& word : splitGUIWords(text)) flags |= flagOfWord(word);
  return flags;
}

}  // namespace

GUILabel::GUILabel(const XMLNode& node) : GUIWindow(node) {
  GUIBuildScope scope(getName());
  // Set before LABEL_PARAMS is read, so that ACTIVATE_PARENT there can still switch it off.
  getOptions().activateParent = true;
  // While the base constructor runs, virtual calls do not reach GUILabel::applyTemplate, so the
  // template's text, fonts and flags are taken over here. LABEL_PARAMS follows and therefore wins
  // over the template.
  if (!getPreTemplate().name.empty())
    if (GUIWindow* t = GUISystem::getInstance()->findTemplate(getPreTemplate().name))
      applyTemplate(t, getPreTemplate().mask);
  if (const XMLNode* params = node.getChild(L"LABEL_PARAMS")) loadLabelParams(*params);
}

GUILabel::GUILabel(const std::wstring& name) : GUIWindow(name) { getOptions().activateParent = true; }

// The font pointer is copied as it is and then retained in the body, since the destructor releases
// it once per label. The copy takes its own stamp so that no two labels share one. m_drawStyle is
// left out because each draw fills it anew.
GUILabel::GUILabel(const GUILabel& other)
    : GUIWindow(other),
      m_fontName(other.m_fontName),
      m_flags(other.m_flags),
      m_font(other.m_font),
      m_textIsKey(other.m_textIsKey),
      m_text(other.m_text),
      m_textKey(other.m_textKey),
      m_textStamp(nextTextStamp()) {
  for (int i = 0; i < 3; ++i) {
    m_styleNames[i] = other.m_styleNames[i];
    m_styles[i] = other.m_styles[i];
    m_styleResolved[i] = other.m_styleResolved[i];
  }
  if (m_font) m_font->addRef();
}

GUILabel::~GUILabel() {
  if (m_font) m_font->release();
}

GUIWindow* GUILabel::clone() const { return new GUILabel(*this); }

void GUILabel::loadLabelParams(const XMLNode& node) {
  // The general key fills all three states first, and the two special keys then replace theirs.
  // With FONT_STYLENAME="Normal" and FONT_STYLENAME_MARK="Hell" the states become Normal, Hell,
  // Normal.
  if (const XMLAttribute* a = node.getAttribute(L"FONT_STYLENAME"))
    for (std::wstring& name : m_styleNames) name = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"FONT_STYLENAME_MARK")) m_styleNames[1] = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"FONT_STYLENAME_DISABLED")) m_styleNames[2] = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"FONT_NAME")) m_fontName = a->getValue();
  if (const XMLAttribute* a = node.getAttribute(L"TEXT")) {
    m_text = a->getValue();
    m_textIsKey = false;
    m_textStamp = nextTextStamp();
  }
  // Read after TEXT, so the key wins when both are present; the literal text stays stored but is
  // not drawn.
  if (const XMLAttribute* a = node.getAttribute(L"TEXT_ID")) {
    m_textKey = a->getValue();
    m_textIsKey = true;
    m_textStamp = nextTextStamp();
  }
  if (const XMLAttribute* a = node.getAttribute(L"ACTIVATE_PARENT")) getOptions().activateParent = a->getInt() != 0;
  if (const XMLNode* flags = node.getChild(L"FLAGS")) {
    // Starting from 0 drops the default or template flags, so the listed words are the complete
    // set. One value may hold several words.
    m_flags = 0;
    for (const XMLProperty* word : flags->getProperties()) m_flags |= flagsOfText(word->getValue());
  } else if (const XMLAttribute* a = node.getAttribute(L"FLAGS")) {
    m_flags = flagsOfText(a->getValue());
  }

  // Resolve and report each missing style name once.
  std::vector<std::wstring> missing;
  // All three states are resolved even when the node named no style, since inherited or default
  // names need it too. If one missing name serves all states, it is reported once, under
  // FONT_STYLENAME.
  for (int state = 0; state < 3; ++state) {
    setFontStyle(m_styleNames[state], state);
    if (m_styleResolved[state]) continue;
    bool known = false;
    for (const std::wstring& name : missing) known = known || name == m_styleNames[state];
    if (known) continue;
    missing.push_back(m_styleNames[state]);
    guiReportProblem(kStyleKeys[state], L"font style \"" + m_styleNames[state] + L"\" not found");
  }
  setFont(m_fontName);
  if (!m_font) guiReportProblem(L"FONT_NAME", L"font \"" + m_fontName + L"\" not found");
  // With no current language a missing text says nothing about the key, so the lookup is checked
  // only once a language is set.
  if (m_textIsKey) {
    TextManager* texts = GUISystem::getInstance()->getTextManager();
    if (!texts) {
      guiReportProblem(L"TEXT_ID", L"no text table for \"" + m_textKey + L"\"");
    } else if (texts->getCurrentLanguage() && !texts->getTextObject(m_textKey)) {
      guiReportProblem(L"TEXT_ID", L"text \"" + m_textKey + L"\" not found in language \"" +
                                       texts->getCurrentLanguageName() + L"\"");
    }
  }
}

// One counter serves all labels and the first stamp is 1. The increment is not synchronised, so it
// relies on labels being used from the main thread only.
std::uint64_t GUILabel::nextTextStamp() {
  static std::uint64_t s_stamps = 0;
  return ++s_stamps;
}

// The stamp changes even when the text is the same as before. The old key is kept, but getText
// ignores it until setTextId is called.
void GUILabel::setText(const std::wstring& text) {
  m_textIsKey = false;
  m_text = text;
  m_textStamp = nextTextStamp();
}

void GUILabel::setTextId(const std::wstring& key) {
  m_textIsKey = true;
  m_textKey = key;
  m_textStamp = nextTextStamp();
}

std::wstring GUILabel::getText() const {
  if (!m_textIsKey) return m_text;
  TextManager* texts = GUISystem::getInstance()->getTextManager();
  return texts ? texts->getText(m_textKey) : std::wstring();
}

// Callers here pass m_fontName itself as the name. Assigning a string to itself leaves it intact,
// so the name is still good for the lookup that follows. When nothing is found, m_font stays null,
// which is what makes the next draw try again.
void GUILabel::setFont(const std::wstring& name) {
  if (m_font) {
    m_font->release();
    m_font = nullptr;
  }
  m_fontName = name;
  D3DXFontInterface* fonts = GUISystem::getInstance()->getFontInterface();
  Font* font = fonts ? fonts->getFont(name) : nullptr;
  if (font) {
    font->addRef();
    m_font = font;
  }
}

void GUILabel::setFontStyle(const std::wstring& name, int state) {
  if (state < 0 || state > 2) return;
  m_styleNames[state] = name;
  D3DXFontInterface* fonts = GUISystem::getInstance()->getFontInterface();
  const FontStyle* style = fonts ? fonts->getFontStyle(name) : nullptr;
  // A failed lookup leaves the earlier content of m_styles in place and only clears the flag, so
  // the label keeps drawing with that content until resolveStyles finds the name.
  m_styleResolved[state] = style != nullptr;
  if (style) m_styles[state] = *style;
}

// Once a state is resolved it is not looked up again, so a later change to the named style reaches
// the label only through another setFontStyle.
void GUILabel::resolveStyles() {
  for (int state = 0; state < 3; ++state) {
    if (m_styleResolved[state]) continue;
    D3DXFontInterface* fonts = GUISystem::getInstance()->getFontInterface();
    if (const FontStyle* style = fonts ? fonts->getFontStyle(m_styleNames[state]) : nullptr) {
      m_styles[state] = *style;
      m_styleResolved[state] = true;
    }
  }
}

const FontStyle& GUILabel::currentStyle() {
  resolveStyles();
  if (isChainEnabled()) {
    GUIWindow* parent = getParent();
    // A label that hands marking to its parent fades with the parent's mark value, so text and
    // parent change together. Without a parent it falls back to its own. The disabled style below
    // replaces the blend at once, with no fade.
    const double t = (getOptions().activateParent && parent) ? parent->getMarkValue() : getMarkValue();
    FontStyle::blend(m_drawStyle, m_styles[0], m_styles[1], static_cast<float>(t));
  } else {
    m_drawStyle = m_styles[2];
  }
  return m_drawStyle;
}

void GUILabel::drawSelf() {
  // The base draws first so that the text lies over the window's textures.
  GUIWindow::drawSelf();
  const double alpha = getEffectiveAlpha();
  const std::wstring text = getText();
  currentStyle();
  // The alpha is multiplied into the scratch style, not into m_styles, where it would build up:
  // 0.8 at alpha 0.5 gives 0.4 on each draw, but would sink to 0.2 on the second.
  m_drawStyle.m_textColour[3] = guiToFloat(m_drawStyle.m_textColour[3] * alpha);
  m_drawStyle.m_backgroundColour[3] = guiToFloat(m_drawStyle.m_backgroundColour[3] * alpha);
  if (!m_font) setFont(m_fontName);
  if (!m_font) return;
  D3DXFontInterface* fonts = GUISystem::getInstance()->getFontInterface();
  if (!fonts) return;
  RECT rect = getRect().toRECT();
  fonts->drawText(m_font, text, rect, m_flags, m_drawStyle);
}

RECT GUILabel::calcTextRect() {
  RECT rect = getRect().toRECT();
  const std::wstring text = getText();
  currentStyle();
  m_drawStyle.m_drawBackground = false;
  if (!m_font) setFont(m_fontName);
  D3DXFontInterface* fonts = GUISystem::getInstance()->getFontInterface();
  if (!m_font || !fonts) return rect;
  // DT_CALCRECT makes DrawText measure instead of draw and store the result in rect. The style
  // must be the current one, because the measured size should match what drawSelf shows.
  fonts->drawText(m_font, text, rect, m_flags | DT_CALCRECT | DT_NOCLIP, m_drawStyle);
  return rect;
}

void GUILabel::applyTemplate(GUIWindow* templateWindow, GUITemplateParts mask) {
  GUIWindow::applyTemplate(templateWindow, mask);
  auto* t = dynamic_cast<GUILabel*>(templateWindow);
  if (!t || t == this) return;
  const GUITemplateParts parts = t->getTemplateMask() & mask;
  // The text, the key and the switch between them are copied together; the switch alone would
  // select a string that belongs to the old content.
  if (parts & GUI_TEMPLATE_TEXTIDS) {
    m_textKey = t->m_textKey;
    m_text = t->m_text;
    m_textIsKey = t->m_textIsKey;
    m_textStamp = nextTextStamp();
  }
  // The names are resolved anew instead of copying the template's font and styles. This takes the
  // label's own font reference and also works when the template has not resolved them yet.
  if (parts & GUI_TEMPLATE_FONTSTYLES) {
    m_fontName = t->m_fontName;
    for (int i = 0; i < 3; ++i) m_styleNames[i] = t->m_styleNames[i];
    for (int i = 0; i < 3; ++i) setFontStyle(m_styleNames[i], i);
    setFont(m_fontName);
  }
  // The template's flags replace the label's as a whole; they are not merged.
  if (parts & GUI_TEMPLATE_OPTIONS) m_flags = t->m_flags;
}

}  // namespace Trov
