// Layout of a bitmap-font text:
// 1. glyph scale s = font height x the glyph set's inverse zero size (x the
//    screen height / 768 for fonts that scale with the screen);
// 2. words end at tab, line feed, carriage return and blank; line feed and
//    carriage return also start a new paragraph; empty paragraphs at both
//    ends are dropped, inner ones become empty lines;
// 3. with DT_WORDBREAK a word that would pass the width starts a new line
//    (a word wider than the line stands alone); words on a line are joined
//    by the blank's glyph;
// 4. lines of height h (the font's height, scaled like s) stack from the top,
//    are centred (DT_VCENTER) or end at the bottom (DT_BOTTOM, which wins);
//    each line starts at the left, is centred (DT_CENTER) or ends at the
//    right (DT_RIGHT, which wins).
#include <cmath>

#include "engine/graphics/BitmapFontData.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontText.h"
#include "platform/d3dx9/d3dx9core.h"

namespace Trov {

namespace {
// Truncation toward zero, kept inside the range of a pixel coordinate.
LONG toPixel(float v) {
  if (!(v > -1e9f)) return v != v ? 0 : -1000000000;
  if (v > 1e9f) return 1000000000;
  return static_cast<LONG>(v);
}
}  // namespace

void BitmapFontText::layout(unsigned int screenHeight) {
  m_lines.clear();
  auto* font = dynamic_cast<BitmapFont*>(m_font);
  BitmapFontData* data = font ? font->getFontData() : nullptr;
  if (!data) return;

  const float screenFactor = font->scalesWithScreen() ? static_cast<float>(screenHeight) / 768.0f : 1.0f;
  const float s = static_cast<float>(font->getHeight()) * data->getInverseZeroSize() * screenFactor;
  const float available = static_cast<float>(m_rect.right - m_rect.left);

  // Paragraphs of words.
  std::vector<std::vector<std::wstring>> paragraphs(1);
  std::wstring word;
  for (wchar_t c : m_text) {
    if (c == 9 || c == 10 || c == 13 || c == 32) {
      if (!word.empty()) paragraphs.back().push_back(word);
      word.clear();
      if (c == 10 || c == 13) paragraphs.emplace_back();
      continue;
    }
    word += c;
  }
  if (!word.empty()) paragraphs.back().push_back(word);
  while (!paragraphs.empty() && paragraphs.front().empty()) paragraphs.erase(paragraphs.begin());
  while (!paragraphs.empty() && paragraphs.back().empty()) paragraphs.pop_back();

  auto makeGlyph = [&](wchar_t c) {
    Glyph g;
    g.letter = data->letterFor(c);
    if (g.letter) {
      g.a = g.letter->a * s;
      g.b = g.letter->b * s;
      g.c = g.letter->c * s;
    } else {
      g.b = s;
    }
    return g;
  };

  const bool wrap = (m_format & DT_WORDBREAK) != 0;
  for (const std::vector<std::wstring>& paragraph : paragraphs) {
    Line line;
    for (const std::wstring& w : paragraph) {
      std::vector<Glyph> glyphs;
      float wordWidth = 0;
      for (wchar_t c : w) {
        glyphs.push_back(makeGlyph(c));
        wordWidth += glyphs.back().a + glyphs.back().b + std::fmax(glyphs.back().c, 0.0f);
      }
      if (wrap && !line.glyphs.empty() && line.width + wordWidth > available) {
        m_lines.push_back(std::move(line));
        line = Line{};
      }
      if (!line.glyphs.empty()) {
        const Glyph blank = makeGlyph(L' ');
        line.width += blank.a + blank.b + blank.c;
        line.glyphs.push_back(blank);
      }
      line.width += wordWidth;
      line.glyphs.insert(line.glyphs.end(), glyphs.begin(), glyphs.end());
    }
    m_lines.push_back(std::move(line));
  }

  const float h = static_cast<float>(font->getHeight()) * screenFactor;
  m_lineHeight = h;
  const float n = static_cast<float>(m_lines.size());
  const float top = static_cast<float>(m_rect.top), bottom = static_cast<float>(m_rect.bottom);
  const float left = static_cast<float>(m_rect.left), right = static_cast<float>(m_rect.right);
  for (size_t k = 0; k < m_lines.size(); ++k) {
    Line& line = m_lines[k];
    const float fk = static_cast<float>(k);
    float y = top + fk * h;
    if (m_format & DT_VCENTER) y = (top + bottom - n * h) * 0.5f + fk * h;
    if (m_format & DT_BOTTOM) y = bottom - n * h + fk * h;
    float x = left;
    if (m_format & DT_CENTER) x = (left + right - line.width) * 0.5f;
    if (m_format & DT_RIGHT) x = right - line.width;
    line.left = x;
    line.top = y;
    for (Glyph& g : line.glyphs) {
      g.rect.left = toPixel(x + g.a);
      g.rect.right = toPixel(x + g.a + g.b + std::fmax(g.c, 0.0f));
      g.rect.top = toPixel(y);
      g.rect.bottom = toPixel(y + h);
      x += g.a + g.b + g.c;
    }
  }
}

RECT BitmapFontText::extent() const {
  if (m_lines.empty()) return RECT{m_rect.left, m_rect.top, m_rect.left, m_rect.top};
  float l = m_lines[0].left, r = m_lines[0].left + m_lines[0].width;
  for (const Line& line : m_lines) {
    l = std::fmin(l, line.left);
    r = std::fmax(r, line.left + line.width);
  }
  const float t = m_lines.front().top, b = m_lines.back().top + m_lineHeight;
  return RECT{toPixel(l), toPixel(t), toPixel(std::ceil(r)), toPixel(std::ceil(b))};
}

}  // namespace Trov
