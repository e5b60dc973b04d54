// FontStyle: a named text style: text and background colours, and whether
// the text gets a shadow or an outline in the background colour.
//
// Keys of a "FONTSTYLE" node: "NAME", "COLOR_VG" and "COLOR_HG" (AARRGGBB in
// hexadecimal), "DRAW_HG" (not 0 = on), "RADIUS", "RINGS", "SAMPLES",
// "SHADOW" (one value for x and y, or two) and a child "SHADOW" with "X"
// and "Y" that overrides the attribute.
#pragma once

#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3d9/d3d9types.h"
#include "platform/win32/win32.h"

namespace Trov {

class XMLNode;

class FontStyle : public NamedObject {
 public:
  // Name = the id; colours: white text on a black background; no passes.
  FontStyle();
  explicit FontStyle(const XMLNode& node);
  // A new named object with the same name and all fields.
  FontStyle(const FontStyle& other);
  // Copies the name and all fields.
  FontStyle& operator=(const FontStyle& other);

  // result = a with every colour channel, the radius, samples, rings and
  // shadow components moved (b - a) * t towards b; the background is drawn
  // when either style draws it.
  static void blend(FontStyle& result, const FontStyle& a, const FontStyle& b, float t);

  // One drawing pass: a whole-pixel offset and a colour.
  struct Pass {
    int dx, dy;
    D3DCOLOR colour;
  };
  // The passes in drawing order: shadow or outline copies in the background
  // colour (when the background is drawn), then the text itself at (0, 0)
  // in the text colour.
  std::vector<Pass> passes() const;

  // A float colour (red, green, blue, alpha in 0..1) as a D3DCOLOR, each
  // channel clamped: 1 or more gives 255, 0 or less 0, otherwise
  // truncate(value * 255 + 0.5).
  static D3DCOLOR toD3DColor(const float rgba[4]);
  // AARRGGBB to red, green, blue, alpha floats.
  static void fromHex(unsigned int argb, float rgba[4]);

  float m_textColour[4] = {1, 1, 1, 1};        // "COLOR_VG"
  float m_backgroundColour[4] = {0, 0, 0, 1};  // "COLOR_HG"
  bool m_drawBackground = false;               // "DRAW_HG"
  float m_radius = 0;                          // "RADIUS"
  float m_samples = 0;                         // "SAMPLES"
  float m_rings = 0;                           // "RINGS"
  float m_shadowX = 0, m_shadowY = 0;          // "SHADOW"

 private:
  void copyFields(const FontStyle& other);
};

}  // namespace Trov
