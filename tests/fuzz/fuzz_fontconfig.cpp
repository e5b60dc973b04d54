// Fuzz target of the font configuration reader and the bitmap text layout.
//
// The input is a font configuration file's bytes. Its styles, fonts and
// glyph sets are read into a font system without a device (font resource
// entries, which name files on the disk, are left out); then a text is laid
// out and measured with every bitmap font and style, and every style's
// passes are built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BitmapFontInterface.h"
#include "engine/graphics/D3DXFontInterface.h"
#include "engine/graphics/Font.h"
#include "engine/graphics/FontStyle.h"
#include "platform/win32/textcodec.h"

namespace {

class FuzzFontSystem : public Trov::D3DXFontInterface {
 public:
  FuzzFontSystem() : D3DXFontInterface(nullptr) {}
};

void dropResources(Trov::XMLNode& root) {
  for (bool again = true; again;) {
    again = false;
    for (Trov::XMLNode* child : root.getChildren()) {
      if (child->getName() == L"FONT_RESOURCE") {
        root.removeChild(child);
        delete child;
        again = true;
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  dropResources(root);
  FuzzFontSystem fonts;
  fonts.load(root);
  fonts.createAllFonts();  // without a device: nothing is made, nothing breaks
  const std::wstring styleNames[] = {L"A", L"B", L""};
  Trov::FontStyle plain;
  for (Trov::Font* font : fonts.getBitmapFonts().getFonts()) {
    for (const std::wstring& name : styleNames) {
      const Trov::FontStyle* style = fonts.getFontStyle(name);
      RECT rect{0, 0, 120, 80};
      fonts.drawText(font, L"Hallo Welt\r\nzweite  Zeile\tmit ß", rect,
                     DT_WORDBREAK | DT_CENTER | DT_VCENTER | DT_CALCRECT, style ? *style : plain);
    }
  }
  for (const std::wstring& name : styleNames)
    if (const Trov::FontStyle* style = fonts.getFontStyle(name)) style->passes();
  fonts.unload();
  return 0;
}
