/*
 * Keeps textures in one list per kind and finds them by a linear search on the name. load walks
 * the configuration entries, skips names already present, creates each texture and passes it to
 * add, which sorts it into its list by its dynamic type. Ownership is by reference count: an entry
 * stands for one reference, which releaseAll or the destructor drops. The find methods serve
 * callers and load alike, so a file-wide flag mutes their miss messages while load runs.
 */
#include "engine/graphics/TextureManager.h"

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/Texture3D.h"
#include "engine/graphics/TextureCube.h"

namespace Trov {

namespace {

MyLogFile& textureManagerLog() { return moduleLog(LogModule::TextureManager); }

// Lookup misses are not reported while a load runs.
bool gSilent = false;

// With duplicate names the one added first is returned, since add appends and the search runs from
// the front.
template <class T>
T* findIn(const std::vector<T*>& list, const std::wstring& name) {
  for (T* t : list)
    if (t && t->getName() == name) return t;
  return nullptr;
}

void miss(const wchar_t* kind, const std::wstring& name) {
  if (gSilent) return;
  TROV_LOG(textureManagerLog(), 50, LOG_TYPE_ERROR, kind << L"\"" << name << L"\" nicht gefunden" << std::endl);
}

std::wstring nameOf(const XMLNode& node) {
  const XMLAttribute* a = node.getAttribute(L"NAME");
  return a ? a->getValue() : std::wstring();
}

template <class T>
void releaseList(std::vector<T*>& list) {
  for (T*& t : list) {
    // One reference is dropped per entry, however it was added. A texture added twice has two
    // entries and loses two.
    if (t) t->dropReference();
    t = nullptr;
  }
  list.clear();
}

}  // namespace

TextureManager::TextureManager() = default;

TextureManager::~TextureManager() { releaseAll(); }

bool TextureManager::add(BaseTexture* texture, const bool& noReference) {
  if (!texture) return false;
  if (auto* t = dynamic_cast<Texture2D*>(texture)) {
    m_textures2D.push_back(t);
  } else if (auto* v = dynamic_cast<Texture3D*>(texture)) {
    m_textures3D.push_back(v);
  } else if (auto* c = dynamic_cast<TextureCube*>(texture)) {
    m_texturesCube.push_back(c);
  } else {
    return false;
  }
  // With noReference set, the caller hands its own reference over to the manager and must not drop
  // it afterwards, because releaseAll will.
  if (!noReference) texture->addRef();
  return true;
}

BaseTexture* TextureManager::getTexture(const std::wstring& name) {
  // The same name may exist once per kind without conflict; here the 2D texture hides a volume or
  // cube texture of that name.
  if (BaseTexture* t = findIn(m_textures2D, name)) return t;
  if (BaseTexture* t = findIn(m_textures3D, name)) return t;
  if (BaseTexture* t = findIn(m_texturesCube, name)) return t;
  miss(L" BaseTexture ", name);
  return nullptr;
}

bool TextureManager::findTexture2D(const std::wstring& name, Texture2D*& texture) {
  // The output is written only on a hit, so on a miss the caller's pointer keeps its former value.
  if (Texture2D* t = findIn(m_textures2D, name)) {
    texture = t;
    return true;
  }
  miss(L" 2DTexture ", name);
  return false;
}

Texture2D* TextureManager::getTexture2D(const std::wstring& name) {
  Texture2D* t = nullptr;
  return findTexture2D(name, t) ? t : nullptr;
}

bool TextureManager::findTexture3D(const std::wstring& name, Texture3D*& texture) {
  if (Texture3D* t = findIn(m_textures3D, name)) {
    texture = t;
    return true;
  }
  miss(L" 3DTexture ", name);
  return false;
}

bool TextureManager::findTextureCube(const std::wstring& name, TextureCube*& texture) {
  if (TextureCube* t = findIn(m_texturesCube, name)) {
    texture = t;
    return true;
  }
  miss(L" CubeTexture ", name);
  return false;
}

TextureCube* TextureManager::getTextureCube(const std::wstring& name) {
  TextureCube* t = nullptr;
  return findTextureCube(name, t) ? t : nullptr;
}

void TextureManager::releaseAll() {
  // Pointers handed out by the lookups carry no reference, so after this call they are usable only
  // if someone else still holds one.
  releaseList(m_textures2D);
  releaseList(m_textures3D);
  releaseList(m_texturesCube);
}

void TextureManager::load(XMLNode& node, TextureLoadOptions& options) {
  static const wchar_t* kOp = L"Trov::TextureManager::load";
  // load uses the find methods to check for duplicates, where a miss is the normal case. The
  // destructor ends the silence on every way out of the function, exceptions included.
  struct Silence {
    Silence() { gSilent = true; }
    ~Silence() { gSilent = false; }
  } silence;
  TROV_LOG(textureManagerLog(), 25, LOG_TYPE_INFO, kOp << L" Start!" << std::endl);
  {
    LogBlock block(textureManagerLog());
    // Passed as noReference, so false makes add take a reference of its own.
    const bool withReference = false;
    for (int i = 0, n = node.getChildCount(L"TEXTUR2D"); i < n; ++i) {
      XMLNode* entry = node.getChild(L"TEXTUR2D", i);
      if (!entry) continue;
      Texture2D* existing = nullptr;
      // A name already present skips the whole entry, including its TEX_PART children.
      if (findTexture2D(nameOf(*entry), existing)) continue;
      auto* texture = new Texture2D;
      if (texture->createFromNode(*entry, options)) {
        add(texture, withReference);
        for (int p = 0, parts = entry->getChildCount(L"TEX_PART"); p < parts; ++p) {
          XMLNode* partNode = entry->getChild(L"TEX_PART", p);
          // Parts live in the same list as whole 2D textures, so a part is also skipped when a
          // full texture has its name.
          if (!partNode || findTexture2D(nameOf(*partNode), existing)) continue;
          auto* part = new Texture2D;
          if (part->createPartFromTexture(*partNode, texture)) add(part, withReference);
          part->dropReference();
        }
      }
      // Gives up load's own reference whether or not creation worked. A registered texture lives
      // on through the one add took. It comes after the loop because the parts are made from this
      // texture.
      texture->dropReference();
    }
    for (int i = 0, n = node.getChildCount(L"TEXTUR3D"); i < n; ++i) {
      XMLNode* entry = node.getChild(L"TEXTUR3D", i);
      if (!entry) continue;
      Texture3D* existing = nullptr;
      // Only volume textures are searched, so a 2D texture of the same name doesn't block this
      // entry.
      if (findTexture3D(nameOf(*entry), existing)) continue;
      auto* texture = new Texture3D;
      if (texture->createFromNode(*entry)) add(texture, withReference);
      texture->dropReference();
    }
    for (int i = 0, n = node.getChildCount(L"TEXTURCUBE"); i < n; ++i) {
      XMLNode* entry = node.getChild(L"TEXTURCUBE", i);
      if (!entry) continue;
      TextureCube* existing = nullptr;
      if (findTextureCube(nameOf(*entry), existing)) continue;
      auto* texture = new TextureCube;
      // A failed entry is left out of the list and the loop goes on with the next one.
      if (texture->createFromNode(*entry)) add(texture, withReference);
      texture->dropReference();
    }
  }
  TROV_LOG(textureManagerLog(), 25, LOG_TYPE_INFO, kOp << L" End!" << std::endl);
}

}  // namespace Trov
