// BitmapFontInterface: the back end of bitmap fonts and their glyph sets.
// A text is laid out into glyphs (BitmapFontText) and drawn as scaled
// sprite rectangles through the device's D3DXSprite, under the style's
// shadow or outline passes.
#pragma once

#include "engine/graphics/FontDrawInterface.h"

namespace Trov {

class BitmapFontData;

class BitmapFontInterface : public FontDrawInterface {
 public:
  BitmapFontInterface(D3DXFontInterface* system, D3DInterface* d3d) : FontDrawInterface(system, d3d) {}
  ~BitmapFontInterface() override;

  // Releases the fonts, then the glyph sets.
  void releaseFonts() override;
  // "BITMAPFONT_DATA" children, then "BITMAPFONT" children.
  void loadFonts(XMLNode& root) override;
  void renderFontText(FontText& text) override;
  void renderText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                  const FontStyle& style) override;
  void renderTextByFontName(const std::wstring& fontName, const std::wstring& text, RECT& rect, unsigned int format,
                            const FontStyle& style) override;
  void renderTextByNames(const std::wstring& fontName, const std::wstring& text, RECT& rect, unsigned int format,
                         const std::wstring& styleName) override;
  bool handlesFont(Font* font) const override;
  bool handlesText(FontText& text) const override;

  bool addFontData(BitmapFontData* data);
  BitmapFontData* findFontData(const std::wstring& name) const;

 private:
  std::vector<BitmapFontData*> m_fontData;
};

}  // namespace Trov
