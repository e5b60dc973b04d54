// D3DXFontInterface: the font system. Keeps the named font styles and font
// resources of the loaded scene, is the back end of D3DX fonts and holds the
// bitmap back end. Callers draw a text with a font, a rectangle, DrawText
// flags and a style; the back end that knows the font draws the style's
// shadow or outline copies, then the text.
//
// A font configuration's root holds "FONTSTYLE", "FONT_RESOURCE",
// "D3DXFONT", "BITMAPFONT_DATA" and "BITMAPFONT" children, read in this
// order (fonts find their resources and glyph sets while they are made).
//
// A process-wide singleton made by the engine object; fonts are created
// once the device exists (createAllFonts). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/graphics/BitmapFontInterface.h"
#include "engine/graphics/FontDrawInterface.h"

namespace Trov {

class D3DInterface;
class FontResourceHandle;
class FontStyle;

class D3DXFontInterface : public FontDrawInterface {
 public:
  // The singleton, on the device object's singleton.
  static D3DXFontInterface* getInstance();
  // Empties the system (unload), then the lists.
  ~D3DXFontInterface() override;

  // Reads one font configuration.
  void load(XMLNode& root);
  // Reads a font configuration file found through the "DEFAULT" search
  // order; false (logged) when it does not open or parse.
  bool loadFile(const std::wstring& fileName);
  // Creates the fonts of both back ends.
  void createAllFonts();
  // The first back end, from the last to the first, that knows the font
  // draws the text; nothing when none does.
  void drawText(Font* font, const std::wstring& text, RECT& rect, unsigned int format, const FontStyle& style);
  // A bitmap font shadows a D3DX font of the same name.
  Font* getFont(const std::wstring& name) const;
  FontStyle* getFontStyle(const std::wstring& name) const;
  bool addFontStyle(FontStyle* style);
  bool addFontResource(FontResourceHandle* resource);
  FontResourceHandle* findFontResource(const std::wstring& name) const;
  // Releases the fonts (bitmap back end first), the font resources and the
  // styles; the created flags stay.
  void unload();

  void renderText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                  const FontStyle& style) override;
  void loadFonts(XMLNode& root) override;
  bool handlesFont(Font* font) const override;

  BitmapFontInterface& getBitmapFonts() { return m_bitmapFonts; }
  D3DInterface* getD3D() const { return m_d3d; }

 protected:
  // A font system on a device object of the caller's (tests, tools).
  explicit D3DXFontInterface(D3DInterface* d3d);

 private:
  D3DInterface* m_d3d;  // not owned
  BitmapFontInterface m_bitmapFonts;
  std::vector<FontStyle*> m_styles;
  std::vector<FontDrawInterface*> m_backends;
  std::vector<FontResourceHandle*> m_resources;
};

}  // namespace Trov
