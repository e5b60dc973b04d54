// Fonts of the font system: Font (abstract), D3DXFont drawn through
// ID3DXFont, BitmapFont drawn from a glyph set; and FontResourceHandle, a
// font file installed for this process from the data files.
//
// Keys of a "D3DXFONT" or "BITMAPFONT" node: "NAME", "FONT_NAME" (face,
// default "Arial"), "HEIGHT" (pixels at a screen height of 768, default
// 15), "WIDTH" (at a screen width of 1024, 0 = the face's own), "ITALIC",
// "SIZE" (the weight, default 400), "SCALE_WITH_SCREEN" (default 1),
// "USE_FONT_RESOURCE" (default the face name) and, for bitmap fonts,
// "BITMAPFONT_DATA" (the glyph set's name).
#pragma once

#include <string>

#include "engine/core/NamedObject.h"
#include "platform/d3dx9/d3dx9core.h"

namespace Trov {

class BitmapFontData;
class D3DXFontInterface;
class XMLNode;

// A font file (TrueType or OpenType) from the data files, installed with
// AddFontMemResourceEx so that fonts find its faces by family name. Keys:
// "NAME", "FILENAME", "GOBORDER".
class FontResourceHandle : public NamedObject {
 public:
  explicit FontResourceHandle(XMLNode& node);
  // Uninstalls the faces.
  ~FontResourceHandle() override;
  HANDLE getHandle() const { return m_handle; }
  DWORD getFontCount() const { return m_count; }

 private:
  HANDLE m_handle = nullptr;
  DWORD m_count = 0;
};

class Font : public NamedObject {
 public:
  // Reads the keys, connects to the device signals of the system's device
  // object and holds the font resource the system knows by the name of
  // "USE_FONT_RESOURCE" (or of the face), when there is one.
  Font(const XMLNode& node, D3DXFontInterface* system);
  // Releases the font resource.
  ~Font() override;

  // Builds the drawable side of the font.
  virtual void create() {}
  virtual void onDeviceLost() {}
  virtual void onDeviceReset() {}
  virtual void setFaceName(const std::wstring& face) { m_faceName = face; }
  virtual void setHeight(int height) { m_height = height; }

  const std::wstring& getFaceName() const { return m_faceName; }
  int getHeight() const { return m_height; }
  int getWidth() const { return m_width; }
  bool isItalic() const { return m_italic; }
  int getWeight() const { return m_weight; }
  bool isCreated() const { return m_created; }
  bool scalesWithScreen() const { return m_scaleWithScreen; }
  FontResourceHandle* getFontResource() const { return m_fontResource; }

 protected:
  D3DXFontInterface* m_system;  // not owned
  std::wstring m_faceName = L"Arial";
  int m_height = 15;
  int m_width = 0;
  bool m_italic = false;
  int m_weight = 400;
  bool m_created = false;
  bool m_scaleWithScreen = true;
  FontResourceHandle* m_fontResource = nullptr;  // one reference
};

class D3DXFont : public Font {
 public:
  D3DXFont(const XMLNode& node, D3DXFontInterface* system);
  ~D3DXFont() override;

  // Creates the ID3DXFont at the size for the current screen (when the font
  // scales with it); a face that cannot be found falls back to "Arial"
  // (logged). Marks the font created whatever the result.
  void create() override;
  void onDeviceLost() override;
  void onDeviceReset() override;
  // Store the value and rebuild a created font.
  void setFaceName(const std::wstring& face) override;
  void setHeight(int height) override;

  // Null until created, and while the device is lost for fonts that scale.
  ID3DXFont* getD3DXFont() const { return m_font; }

 private:
  void releaseFont();
  ID3DXFont* m_font = nullptr;
};

class BitmapFont : public Font {
 public:
  // Also holds the glyph set named by "BITMAPFONT_DATA", when the bitmap
  // back end knows it.
  BitmapFont(const XMLNode& node, D3DXFontInterface* system);
  ~BitmapFont() override;
  void create() override { m_created = true; }
  BitmapFontData* getFontData() const { return m_data; }

 private:
  BitmapFontData* m_data = nullptr;  // one reference
};

}  // namespace Trov
