/*
 * Translates the creation parameters of a texture to and from XML. Word tables pair each stored
 * word with its Direct3D value; reading searches them by text and writing by value, so both
 * directions share one spelling. The three load variants run loadCommon first and then set all
 * three sizes, so nothing is left from an earlier load; the save variants mirror them. pPalette
 * and ImageInfo are not written.
 */
#include "engine/graphics/TextureFileInfo.h"

#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DFormatNames.h"

namespace Trov {

namespace {

struct Word {
  const wchar_t* text;
  DWORD value;
};

constexpr Word kUsageWords[] = {
    {L"RENDERTARGET", D3DUSAGE_RENDERTARGET},
    {L"DEPTHSTENCIL", D3DUSAGE_DEPTHSTENCIL},
    {L"DYNAMIC", D3DUSAGE_DYNAMIC},
    {L"AUTOGENMIPMAP", D3DUSAGE_AUTOGENMIPMAP},
};

constexpr Word kPoolWords[] = {
    {L"DEFAULT", D3DPOOL_DEFAULT},
    {L"MANAGED", D3DPOOL_MANAGED},
    {L"SYSTEMMEM", D3DPOOL_SYSTEMMEM},
    {L"SCRATCH", D3DPOOL_SCRATCH},
};

constexpr Word kFilterWords[] = {
    {L"NONE", D3DX_FILTER_NONE},         {L"POINT", D3DX_FILTER_POINT}, {L"LINEAR", D3DX_FILTER_LINEAR},
    {L"TRIANGLE", D3DX_FILTER_TRIANGLE}, {L"BOX", D3DX_FILTER_BOX},
};

// Success is returned apart from the value because 0 is a valid result: D3DPOOL_DEFAULT is 0. On a
// miss the value is left untouched.
template <std::size_t N>
bool findWord(const Word (&words)[N], const std::wstring& text, DWORD& value) {
  for (const Word& word : words) {
    if (text == word.text) {
      value = word.value;
      return true;
    }
  }
  return false;
}

// Matches the whole value, so a combination such as D3DX_FILTER_LINEAR | D3DX_FILTER_DITHER yields
// null even though LINEAR has a word. The text returned is a literal and needs no freeing.
template <std::size_t N>
const wchar_t* wordOf(const Word (&words)[N], DWORD value) {
  for (const Word& word : words) {
    if (word.value == value) return word.text;
  }
  return nullptr;
}

// An integer key, D3DX_DEFAULT when absent.
UINT readSize(const XMLNode& node, const wchar_t* key) {
  const XMLAttribute* attribute = node.getAttribute(key);
  // D3DX_DEFAULT is the unsigned form of -1, so a stored "-1" means the same as a missing key.
  return attribute != nullptr ? static_cast<UINT>(attribute->getInt()) : D3DX_DEFAULT;
}

void writeSize(XMLNode& node, const wchar_t* key, UINT value) {
  // Leaving the key out is enough, since readSize turns its absence back into D3DX_DEFAULT.
  if (value != D3DX_DEFAULT) node.addAttribute(new XMLAttribute(key, static_cast<int>(value)));
}

void warnNotStored(const wchar_t* key, DWORD value) {
  TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_WARNING,
           L"Trov::TextureFileInfo::save: " << key << L" " << value << L" has no name and is not stored" << std::endl);
}

void writeWord(XMLNode& node, const wchar_t* key, const wchar_t* word, DWORD value) {
  if (word != nullptr) {
    node.addAttribute(new XMLAttribute(key, word));
  } else {
    warnNotStored(key, value);
  }
}

}  // namespace

TextureFileInfo::TextureFileInfo()
    : MipLevels(1),
      Usage(0),
      Format(D3DFMT_UNKNOWN),
      Pool(D3DPOOL_MANAGED),
      Filter(D3DX_FILTER_NONE),
      MipFilter(D3DX_FILTER_NONE),
      ColorKey(0),
      pPalette(nullptr),
      ImageInfo{},
      Width(D3DX_DEFAULT),
      Height(D3DX_DEFAULT),
      Depth(D3DX_DEFAULT) {}

TextureFileInfo& TextureFileInfo::loadCommon(const XMLNode& node) {
  // Everything is reset first, so a record can be loaded again without keeping old values. The
  // format default differs from the constructor's D3DFMT_UNKNOWN.
  MipLevels = 1;
  Usage = 0;
  Format = D3DFMT_A8R8G8B8;
  Pool = D3DPOOL_MANAGED;
  Filter = D3DX_FILTER_NONE;
  MipFilter = D3DX_FILTER_NONE;
  ColorKey = 0;
  pPalette = nullptr;

  if (const XMLAttribute* a = node.getAttribute(L"MipLevels")) MipLevels = static_cast<UINT>(a->getInt());
  if (const XMLNode* usage = node.getChild(L"Usage")) {
    Usage = 0;
    for (const XMLProperty* word : usage->getProperties()) {
      DWORD value = 0;
      // Words are combined with OR, so their order and repeats don't matter: RENDERTARGET and
      // AUTOGENMIPMAP together set both flags.
      if (findWord(kUsageWords, word->getValue(), value)) Usage |= value;
    }
  }
  DWORD value = 0;
  if (const XMLAttribute* a = node.getAttribute(L"Pool")) {
    // The field is assigned only on a match. Pool="default" in lower case matches nothing and
    // leaves D3DPOOL_MANAGED.
    if (findWord(kPoolWords, a->getValue(), value)) Pool = static_cast<D3DPOOL>(value);
  }
  if (const XMLAttribute* a = node.getAttribute(L"MipFilter")) {
    if (findWord(kFilterWords, a->getValue(), value)) MipFilter = value;
  }
  if (const XMLAttribute* a = node.getAttribute(L"Filter")) {
    if (findWord(kFilterWords, a->getValue(), value)) Filter = value;
  }
  if (const XMLAttribute* a = node.getAttribute(L"ColorKey")) ColorKey = a->getUnsigned(16);
  if (const XMLAttribute* a = node.getAttribute(L"Format")) Format = stringToD3DFormat(a->getValue());
  return *this;
}

TextureFileInfo& TextureFileInfo::load(const XMLNode& node) {
  loadCommon(node);
  Width = readSize(node, L"Width");
  Height = readSize(node, L"Height");
  Depth = D3DX_DEFAULT;
  return *this;
}

TextureFileInfo& TextureFileInfo::loadVolume(const XMLNode& node) {
  loadCommon(node);
  Width = readSize(node, L"Width");
  Height = readSize(node, L"Height");
  // This key must stay spelled as in saveVolume; with any difference the stored depth would read
  // back as D3DX_DEFAULT.
  Depth = readSize(node, L"DEpth");
  return *this;
}

TextureFileInfo& TextureFileInfo::loadCube(const XMLNode& node) {
  loadCommon(node);
  Width = readSize(node, L"Size");
  Height = D3DX_DEFAULT;
  Depth = D3DX_DEFAULT;
  return *this;
}

void TextureFileInfo::saveCommon(XMLNode& node) const {
  node.addAttribute(new XMLAttribute(L"MipLevels", static_cast<int>(MipLevels)));
  if (Usage != 0) {
    XMLNode* usage = new XMLNode(L"Usage");
    // Collects the bits that found a word. For D3DUSAGE_RENDERTARGET | D3DUSAGE_WRITEONLY (1 | 8)
    // it ends as 1, so the warning below names the remaining 8 and only RENDERTARGET is written.
    DWORD stored = 0;
    for (const Word& word : kUsageWords) {
      if ((Usage & word.value) != 0) {
        usage->addProperty(new XMLProperty(word.text));
        stored |= word.value;
      }
    }
    if (stored != Usage) warnNotStored(L"Usage", Usage & ~stored);
    node.addChild(usage);
  }
  writeWord(node, L"Pool", wordOf(kPoolWords, static_cast<DWORD>(Pool)), static_cast<DWORD>(Pool));
  writeWord(node, L"MipFilter", wordOf(kFilterWords, MipFilter), MipFilter);
  writeWord(node, L"Filter", wordOf(kFilterWords, Filter), Filter);
  XMLAttribute* colorKey = new XMLAttribute(L"ColorKey");
  // Written as hexadecimal because loadCommon parses the key with base 16.
  colorKey->setHex(static_cast<int>(ColorKey));
  node.addAttribute(colorKey);
  node.addAttribute(new XMLAttribute(L"Format", d3dFormatToConfigString(Format)));
}

void TextureFileInfo::save(XMLNode& node) const {
  saveCommon(node);
  writeSize(node, L"Width", Width);
  writeSize(node, L"Height", Height);
}

void TextureFileInfo::saveVolume(XMLNode& node) const {
  saveCommon(node);
  writeSize(node, L"Width", Width);
  writeSize(node, L"Height", Height);
  writeSize(node, L"DEpth", Depth);
}

void TextureFileInfo::saveCube(XMLNode& node) const {
  saveCommon(node);
  // Width holds the edge length, so Height and Depth aren't written; loadCube sets them to
  // D3DX_DEFAULT anyway.
  writeSize(node, L"Size", Width);
}

}  // namespace Trov
