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
    float left = 0, top = 0;  // where the line starts
    std::vector<Glyph> glyphs;
  };

  using FontText::FontText;

  // Breaks the text into lines of glyphs and places them in the rectangle
  // by DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM and DT_WORDBREAK (other
  // flags are ignored). Nothing when the font is no bitmap font with a
  // glyph set. screenHeight scales fonts that scale with the screen
  // (height / 768).
  void layout(unsigned int screenHeight);
  // The box the laid-out lines take (left of the leftmost line start to the
  // end of the widest line, top of the first line to the bottom of the
  // last); an empty box at the rectangle's top left without lines.
  RECT extent() const;

  std::vector<Line> m_lines;
  float m_lineHeight = 0;
};

}  // namespace Trov
