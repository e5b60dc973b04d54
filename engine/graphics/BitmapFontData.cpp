/*
 * Builds a glyph set from a configuration node and answers character lookups from it. The
 * constructor loads the textures into named slots, picks the default slot and then reads the
 * letters, which store the address of a slot rather than a texture. A lookup goes from the 16-bit
 * code through m_table to an index into m_letters. Letters therefore depend on the slots of
 * m_textures staying in place, which std::map guarantees while entries are not erased.
 */
#include "engine/graphics/BitmapFontData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "engine/graphics/TextureManager.h"

namespace Trov {

namespace {

// The first UTF-16 code unit of a text.
bool firstCodeUnit(const std::wstring& text, unsigned short* out) {
  if (text.empty()) return false;
  // A wchar_t above 0xFFFF is cut to its high surrogate: 0x1F600 less 0x10000 is 0xF600, shifted
  // by 10 it is 0x3D, giving 0xD83D. Characters with the same high surrogate thus share one table
  // entry.
  const auto c = static_cast<std::uint32_t>(text[0]);
  *out = c > 0xFFFF ? static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10)) : static_cast<unsigned short>(c);
  return true;
}

int readInt(const XMLNode& node, const wchar_t* key, int fallback) {
  const XMLAttribute* a = node.getAttribute(key);
  return a ? a->getInt() : fallback;
}

}  // namespace

BitmapFontData::BitmapFontData(XMLNode& node) : NamedObject(node) {
  if (XMLNode* textures = node.getChild(L"TEXTUREN")) {
    // The glyph set's own textures, at their stored size.
    m_textureManager = std::make_unique<TextureManager>();
    TextureLoadOptions options(0, 0xFFFFFFFFu, true, true);
    m_textureManager->load(*textures, options);
    for (Texture2D* texture : m_textureManager->textures2D()) addTexture(texture->getName(), texture->getTexture());
  }
  // Must precede readLetters, which copies this address into each letter without its own "TEXTUR".
  if (const XMLAttribute* a = node.getAttribute(L"TEXTUR")) m_defaultTexture = findTexture(a->getValue());
  if (const XMLAttribute* a = node.getAttribute(L"ZERO_SIZE")) {
    const int zero = a->getInt();
    if (zero > 0) {
      // A "ZERO_SIZE" of 32 stores 0.03125; zero or a negative value is logged and leaves the
      // factor at 1.
      m_inverseZeroSize = 1.0f / static_cast<float>(zero);
    } else {
      TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
               L"Trov::BitmapFontData: \"ZERO_SIZE\" of \"" << getName() << L"\" must be above 0" << std::endl);
    }
  }
  readLetters(node);
}

BitmapFontData::~BitmapFontData() {
  for (auto& [name, texture] : m_textures)
    if (texture) texture->Release();
}

IDirect3DTexture9** BitmapFontData::findTexture(const std::wstring& name) {
  // The slot exists from the first mention, so a texture added later under
  // the name reaches every letter that named it.
  return &m_textures[name];
}

void BitmapFontData::addTexture(const std::wstring& name, IDirect3DTexture9* texture) {
  IDirect3DTexture9*& slot = m_textures[name];
  // The new reference is taken before the old one is dropped, so adding the texture already in the
  // slot cannot destroy it in between.
  if (texture) texture->AddRef();
  if (slot) slot->Release();
  slot = texture;
}

void BitmapFontData::readLetters(XMLNode& node) {
  for (XMLNode* child : node.getChildren()) {
    if (child->getName() != L"LETTER") continue;
    unsigned short code = 0;
    const XMLAttribute* type = child->getAttribute(L"TYPE");
    bool found = type && firstCodeUnit(type->getValue(), &code);
    // An absent or empty "TYPE" attribute falls back to the child node; a letter with neither is
    // skipped.
    if (!found) {
      const XMLNode* typeNode = child->getChild(L"TYPE");
      const XMLProperty* p = typeNode ? typeNode->getProperty(0) : nullptr;
      found = p && firstCodeUnit(p->getValue(), &code);
    }
    if (!found) continue;
    // Indices are stored as short, so reading stops with 32766 as the highest index and the
    // remaining letters are dropped.
    if (m_letters.size() >= 32767) {
      TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
               L"Trov::BitmapFontData: \"" << getName() << L"\" has more letters than it can index" << std::endl);
      break;
    }
    BitmapLetter letter;
    letter.texture = m_defaultTexture;
    if (const XMLAttribute* t = child->getAttribute(L"TEXTUR")) letter.texture = findTexture(t->getValue());
    // Edges from a start and a size saturate at the ends of the int range.
    const auto edge = [](long long start, long long size) {
      return static_cast<int>(std::clamp<long long>(start + size, INT_MIN, INT_MAX));
    };
    letter.source.left = readInt(*child, L"L", 0);
    // "R" wins over "W", as "B" does over "H" below. With L 10, W 20 and no "R", the right edge is
    // 30.
    letter.source.right =
        child->getAttribute(L"R") ? readInt(*child, L"R", 0) : edge(letter.source.left, readInt(*child, L"W", 0));
    letter.source.top = readInt(*child, L"T", 0);
    letter.source.bottom =
        child->getAttribute(L"B") ? readInt(*child, L"B", 0) : edge(letter.source.top, readInt(*child, L"H", 0));
    // The default advance b is the source width, subtracted in double because the int difference
    // could overflow.
    letter.b = static_cast<float>(static_cast<double>(letter.source.right) - letter.source.left);
    // Words replace a, b and c in turn, and missing ones keep their values: "1 12" sets a to 1 and
    // b to 12 and leaves c at 0.
    if (const XMLAttribute* abc = child->getAttribute(L"ABC")) {
      std::wistringstream in(abc->getValue());
      std::wstring word;
      float* fields[3] = {&letter.a, &letter.b, &letter.c};
      for (int i = 0; i < 3 && (in >> word); ++i) {
        const float v = XMLProperty(word).getFloat();
        *fields[i] = std::isfinite(v) ? v : 0.0f;
      }
    }
    m_letters.push_back(letter);
    // When a character is repeated, the last letter wins; the earlier one stays in m_letters.
    m_table[code] = static_cast<short>(m_letters.size() - 1);
  }
}

const BitmapLetter* BitmapFontData::letterFor(wchar_t ch) const {
  if (static_cast<std::uint32_t>(ch) > 0xFFFF) return nullptr;
  const short index = m_table[static_cast<unsigned short>(ch)];
  if (index < 0 || static_cast<size_t>(index) >= m_letters.size()) return nullptr;
  // Points into m_letters, so a later readLetters that grows the vector can invalidate it.
  return &m_letters[static_cast<size_t>(index)];
}

}  // namespace Trov
