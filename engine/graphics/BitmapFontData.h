// BitmapFontData: a glyph set: letters cut from glyph textures, each with
// its ABC spacing, and the table from 16-bit character codes to letters.
//
// Keys of a "BITMAPFONT_DATA" node: "NAME", "TEXTUREN" (the glyph
// textures), "TEXTUR" (the default texture of the letters), "ZERO_SIZE"
// (the texel height of the nominal font height) and "LETTER" children with
// "TYPE" (the character; attribute, or the first property of a child
// "TYPE"), "TEXTUR", "L", "R" or "W", "T", "B" or "H", and "ABC" (up to
// three numbers).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/NamedObject.h"
#include "platform/d3d9/d3d9.h"

namespace Trov {

class TextureManager;

class XMLNode;

struct BitmapLetter {
  // The address of the glyph texture's pointer (null: no texture; the
  // letter takes its room but draws nothing).
  IDirect3DTexture9** texture = nullptr;
  RECT source{0, 0, 0, 0};
  float a = 0, b = 0, c = 0;
};

class BitmapFontData : public NamedObject {
 public:
  explicit BitmapFontData(XMLNode& node);
  // Releases the glyph textures.
  ~BitmapFontData() override;

  // The letter of a character, or null when it has none.
  const BitmapLetter* letterFor(wchar_t ch) const;
  const std::vector<BitmapLetter>& getLetters() const { return m_letters; }
  short getLetterIndex(wchar_t ch) const { return m_table[static_cast<unsigned short>(ch)]; }
  float getInverseZeroSize() const { return m_inverseZeroSize; }

  // Adds a glyph texture under a name (one reference is taken); letters
  // read after it can name it in "TEXTUR". The glyph textures of the node's
  // "TEXTUREN" child are loaded by the set's own texture manager at their
  // stored size and added this way.
  void addTexture(const std::wstring& name, IDirect3DTexture9* texture);
  // Reads the letters of a node (the constructor does it for its node).
  void readLetters(XMLNode& node);

 private:
  IDirect3DTexture9** findTexture(const std::wstring& name);

  std::vector<BitmapLetter> m_letters;
  std::vector<short> m_table = std::vector<short>(65536, 0);
  std::unique_ptr<TextureManager> m_textureManager;       // the set's own textures
  std::map<std::wstring, IDirect3DTexture9*> m_textures;  // one reference each
  IDirect3DTexture9** m_defaultTexture = nullptr;
  std::wstring m_defaultTextureName;
  float m_inverseZeroSize = 1.0f;
};

}  // namespace Trov
