/*
 * Keeps the glyph sets and bitmap fonts and draws text with them. The renderText calls lay the
 * text out in a temporary BitmapFontText, then either return its measured box or pass it to
 * renderFontText, which also accepts texts laid out beforehand. Drawing goes through the device's
 * shared D3DXSprite, joining a batch that is already open. Glyph sets are held by reference count
 * and found by name.
 */
#include "engine/graphics/BitmapFontInterface.h"

#include "engine/core/XMLNode.h"
#include "engine/graphics/BitmapFontData.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "engine/graphics/FontText.h"
#include "engine/graphics/SpritePair.h"

namespace Trov {

// The qualified call names this class's version outright, since virtual dispatch in a destructor
// would not reach a derived override.
BitmapFontInterface::~BitmapFontInterface() { BitmapFontInterface::releaseFonts(); }

void BitmapFontInterface::releaseFonts() {
  FontDrawInterface::releaseFonts();
  std::vector<BitmapFontData*> data;
  // The list is emptied before the sets are released, so nothing reached through a release finds a
  // dying set in m_fontData.
  data.swap(m_fontData);
  for (BitmapFontData* d : data) d->release();
}

// Two passes register the glyph sets before any font is constructed, whatever their order under
// the root. After each add, the creator's reference is dropped, since addFontData takes its own; a
// refused set is given up the same way.
void BitmapFontInterface::loadFonts(XMLNode& root) {
  for (XMLNode* child : root.getChildren()) {
    if (child->getName() != L"BITMAPFONT_DATA") continue;
    auto* data = new BitmapFontData(*child);
    addFontData(data);
    data->release();
  }
  for (XMLNode* child : root.getChildren()) {
    if (child->getName() != L"BITMAPFONT") continue;
    auto* font = new BitmapFont(*child, m_system);
    addFont(font);
    font->release();
  }
}

// Names stay unique: the first set under a name is kept, and null or a later namesake gives false
// without a reference being taken.
bool BitmapFontInterface::addFontData(BitmapFontData* data) {
  if (!data) return false;
  for (BitmapFontData* d : m_fontData)
    if (d == data || d->getName() == data->getName()) return false;
  data->addRef();
  m_fontData.push_back(data);
  return true;
}

BitmapFontData* BitmapFontInterface::findFontData(const std::wstring& name) const {
  for (BitmapFontData* d : m_fontData)
    if (d->getName() == name) return d;
  return nullptr;
}

bool BitmapFontInterface::handlesFont(Font* font) const { return dynamic_cast<BitmapFont*>(font) != nullptr; }

bool BitmapFontInterface::handlesText(FontText& text) const { return dynamic_cast<BitmapFontText*>(&text) != nullptr; }

void BitmapFontInterface::renderText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                                     const FontStyle& style) {
  if (!handlesFont(font)) return;
  BitmapFontText laid(font, &style);
  laid.m_text = text;
  laid.m_rect = rect;
  laid.m_format = format;
  D3DInterface* d3d = m_system ? m_system->getD3D() : nullptr;
  // Without a device the layout assumes a screen height of 768, so measuring still works.
  laid.layout(d3d ? d3d->getScreenHeight() : 768);
  // Measuring gives the box the text takes and draws nothing.
  if (format & DT_CALCRECT) {
    rect = laid.extent();
    return;
  }
  renderFontText(laid);
}

void BitmapFontInterface::renderTextByFontName(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                               unsigned int format, const FontStyle& style) {
  Font* font = findFont(fontName);
  if (font) renderText(font, text, rect, format, style);
}

void BitmapFontInterface::renderTextByNames(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                            unsigned int format, const std::wstring& styleName) {
  Font* font = findFont(fontName);
  FontStyle* style = m_system ? m_system->getFontStyle(styleName) : nullptr;
  // An unknown font or style draws nothing and leaves rect unchanged, even with DT_CALCRECT.
  if (font && style) renderText(font, text, rect, format, *style);
}

void BitmapFontInterface::renderFontText(FontText& text) {
  auto* laid = dynamic_cast<BitmapFontText*>(&text);
  D3DInterface* d3d = m_system ? m_system->getD3D() : nullptr;
  if (!laid || !laid->m_style || !d3d || !d3d->getSprites()) return;
  D3DXSprite& sprite = d3d->getSprites()->getD3DXSprite();
  // Only a batch begun here is ended here; one opened by the caller stays open for its further
  // draws.
  const bool began = !sprite.isBegun() && sprite.begin(D3DXSPRITE_ALPHABLEND);
  // Passes form the outer loop, so each one covers the whole text before the next starts, and a
  // later glyph's shadow cannot land on a neighbour drawn in a later pass.
  for (const FontStyle::Pass& pass : laid->m_style->passes()) {
    for (const BitmapFontText::Line& line : laid->m_lines) {
      for (const BitmapFontText::Glyph& g : line.glyphs) {
        // The slot is read at draw time, so a texture added after the layout is still picked up.
        if (!g.letter || !g.letter->texture || !*g.letter->texture) continue;
        // A pass shifts the box without resizing it: dx 1 turns left 10 and right 20 into 11 and
        // 21.
        const RECT r{g.rect.left + pass.dx, g.rect.top + pass.dy, g.rect.right + pass.dx, g.rect.bottom + pass.dy};
        sprite.drawInRect(g.letter->texture, &g.letter->source, r, SDP_SCALE, SDP_SCALE, pass.colour);
      }
    }
  }
  if (began) sprite.end();
}

}  // namespace Trov
