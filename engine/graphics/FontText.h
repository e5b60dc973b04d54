// FontText: one text prepared for drawing (string, font, style, DrawText
// format flags, rectangle); BitmapFontText adds its layout in lines of
// glyphs placed in screen pixels, built anew for every draw.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace Trov {

class Font;
class FontStyle;
struct BitmapLetter;

class FontText {
 public:
  FontText(Font* font, const FontStyle* style) : m_font(font), m_style(style) {}
  virtual ~FontText() = default;

  std::wstring m_text;
  Font* m_font;              // not retained
  const FontStyle* m_style;  // not retained
  unsigned int m_format = 0;
  RECT m_rect{0, 0, 0, 0};
};

class BitmapFontText : public FontText {
 public:
  struct Glyph {
    const BitmapLetter* letter = nullptr;  // null: the character has no letter
    RECT rect{0, 0, 0, 0};
    float a = 0, b = 0, c = 0;
  };
  struct Line {
    float width = 0;
    std::vector<Glyph> glyphs;
  };

  using FontText::FontText;

  // Breaks the text into lines of glyphs and places them in the rectangle
  // by DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM and DT_WORDBREAK (other
  // flags are ignored). Nothing when the font is no bitmap font with a
  // glyph set. screenHeight scales fonts that scale with the screen
  // (height / 768).
  void layout(unsigned int screenHeight);

  std::vector<Line> m_lines;
};

}  // namespace Trov
