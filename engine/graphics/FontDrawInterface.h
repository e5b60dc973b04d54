// FontDrawInterface: a font back end: the fonts of one kind and how to draw
// them. The font system D3DXFontInterface is itself the back end of D3DX
// fonts and holds the bitmap back end BitmapFontInterface.
//
// Every list holds one reference to each object in it; an object is refused
// when the list holds it already or holds one of the same name (exact
// case), so the first loaded of two equally named objects stays.
#pragma once

#include <string>
#include <vector>

#include "platform/sigslot/sigslot.h"
#include "platform/win32/win32.h"

namespace Trov {

class D3DInterface;
class D3DXFontInterface;
class Font;
class FontStyle;
class FontText;
class XMLNode;

class FontDrawInterface : public sigslot::has_slots<> {
 public:
  // system: the font system the back end belongs to (styles by name);
  // connects to the device object's lost and reset signals.
  FontDrawInterface(D3DXFontInterface* system, D3DInterface* d3d);
  ~FontDrawInterface() override;
  FontDrawInterface(const FontDrawInterface&) = delete;
  FontDrawInterface& operator=(const FontDrawInterface&) = delete;

  // Releases every font and empties the list.
  virtual void releaseFonts();
  // Reads this back end's fonts from a font configuration's root node.
  virtual void loadFonts(XMLNode& root);
  // Creates every font; fonts added later are created when added.
  virtual void createFonts();
  // Draws a prepared text (the base: renderText with its fields).
  virtual void renderFontText(FontText& text);
  // Draws a text with a font of this back end; with DT_CALCRECT the back
  // ends write the box the text takes into rect and draw nothing.
  virtual void renderText(Font* font, const std::wstring& text, RECT& rect, unsigned int format,
                          const FontStyle& style);
  // The font by name from this back end's list; nothing when it has none.
  virtual void renderTextByFontName(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                    unsigned int format, const FontStyle& style);
  // The style by name from the font system; nothing when either is missing.
  virtual void renderTextByNames(const std::wstring& fontName, const std::wstring& text, RECT& rect,
                                 unsigned int format, const std::wstring& styleName);
  virtual bool handlesFont(Font* font) const = 0;
  virtual bool handlesText(FontText& text) const;
  virtual bool hasFont(const std::wstring& name) const { return findFont(name) != nullptr; }
  virtual void onDeviceLost() {}
  virtual void onDeviceReset() {}
  // Refuses null, a font of another kind, a font held already and a name
  // held already; creates the font at once when the back end has created
  // its fonts.
  virtual bool addFont(Font* font);
  // Removes (and releases) every entry of this font.
  virtual bool removeFont(Font* font);

  Font* findFont(const std::wstring& name) const;
  const std::vector<Font*>& getFonts() const { return m_fonts; }
  bool isCreated() const { return m_created; }

 protected:
  D3DXFontInterface* m_system;  // not owned
  std::vector<Font*> m_fonts;
  bool m_created = false;
};

}  // namespace Trov
