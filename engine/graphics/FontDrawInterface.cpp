/*
 * Keeps a back end's list of fonts and leads the different drawing requests to one virtual
 * renderText, which draws nothing here and is left to derived classes. Requests by name are first
 * resolved to a font and a style, and are dropped silently when one is missing. Each listed font
 * carries one reference, taken when it is added and given back when it is removed or the list is
 * released.
 */
#include "engine/graphics/FontDrawInterface.h"

#include <algorithm>

#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/graphics/FontText.h"

namespace Trov {

FontDrawInterface::FontDrawInterface(D3DXFontInterface* system, D3DInterface* d3d) : m_system(system) {
  if (d3d) {
    d3d->lostAt(D3DInterface::ResetStage::kResources).connect(this, &FontDrawInterface::onDeviceLost);
    d3d->resetAt(D3DInterface::ResetStage::kResources).connect(this, &FontDrawInterface::onDeviceReset);
  }
}

FontDrawInterface::~FontDrawInterface() { FontDrawInterface::releaseFonts(); }

void FontDrawInterface::releaseFonts() {
  std::vector<Font*> fonts;
  // The member list is emptied before the first release, so code run by a font's destruction never
  // finds a released font in it.
  fonts.swap(m_fonts);
  for (Font* f : fonts) f->release();
}

void FontDrawInterface::loadFonts(XMLNode&) {}

void FontDrawInterface::createFonts() {
  for (Font* f : m_fonts) f->create();
  // From here on addFont creates each new font at once.
  m_created = true;
}

void FontDrawInterface::renderFontText(FontText& text) {
  if (!text.m_style) return;
  renderText(text.m_font, text.m_text, text.m_rect, text.m_format, *text.m_style);
}

void FontDrawInterface::renderText(Font*, const std::wstring&, RECT&, unsigned int, const FontStyle&) {}

void FontDrawInterface::renderTextByFontName(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                             unsigned int format, const FontStyle& style) {
  Font* font = findFont(fontName);
  if (font && handlesFont(font)) renderText(font, text, rect, format, style);
}

void FontDrawInterface::renderTextByNames(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                          unsigned int format, const std::wstring& styleName) {
  FontStyle* style = m_system ? m_system->getFontStyle(styleName) : nullptr;
  if (style) renderTextByFontName(fontName, text, rect, format, *style);
}

bool FontDrawInterface::handlesText(FontText& text) const { return handlesFont(text.m_font); }

bool FontDrawInterface::addFont(Font* font) {
  if (!font || !handlesFont(font)) return false;
  // Both the object and its name must be new, which keeps findFont unambiguous.
  for (Font* f : m_fonts)
    if (f == font || f->getName() == font->getName()) return false;
  font->addRef();
  m_fonts.push_back(font);
  if (m_created) font->create();
  return true;
}

bool FontDrawInterface::removeFont(Font* font) {
  // The entries are counted before they are erased, because the count says how many references to
  // give back. The releases come last, as they may destroy the font.
  const auto n = std::count(m_fonts.begin(), m_fonts.end(), font);
  if (n == 0) return false;
  m_fonts.erase(std::remove(m_fonts.begin(), m_fonts.end(), font), m_fonts.end());
  for (long i = 0; i < n; ++i) font->release();
  return true;
}

Font* FontDrawInterface::findFont(const std::wstring& name) const {
  for (Font* f : m_fonts)
    if (f->getName() == name) return f;
  return nullptr;
}

}  // namespace Trov
