// Texture mappings of meshes and the texture file search next to a mesh.
#include "engine/graphics/MeshTextureMapping.h"

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/MeshServices.h"

namespace Trov {

// ------------------------------------------------------------ services

namespace {
// Points at the owner's device variable, not at the device, so device() sees whatever that
// variable holds at the time of each call.
IDirect3DDevice9* const* g_deviceSlot = nullptr;
MeshTextureSource* g_textureSource = nullptr;

// Returns the installed source or null, so callers must cope with null. The static flag keeps the
// warning to one per run, however many meshes are loaded.
MeshTextureSource* sourceOrWarn() {
  static bool warned = false;
  if (!g_textureSource && !warned) {
    warned = true;
    TROV_LOG(moduleLog(LogModule::Mesh), 50, LOG_TYPE_WARNING,
             L"Trov::MeshTextureMapping no texture source installed: meshes get no textures" << std::endl);
  }
  return g_textureSource;
}
}  // namespace

bool MeshTextureSource::fileExists(const std::wstring& fileName) {
  return Trov::fileExists(fileName, GOBManager::getInstance().getOrder(L"DEFAULT"));
}

namespace MeshServices {
void setDeviceSlot(IDirect3DDevice9* const* slot) { g_deviceSlot = slot; }
// Clears the slot only if it is still the installed one, so an owner that goes away late cannot
// remove its successor's slot.
void removeDeviceSlot(IDirect3DDevice9* const* slot) {
  if (g_deviceSlot == slot) g_deviceSlot = nullptr;
}
IDirect3DDevice9* device() { return g_deviceSlot ? *g_deviceSlot : nullptr; }
void setTextureSource(MeshTextureSource* source) { g_textureSource = source; }
MeshTextureSource* textureSource() { return g_textureSource; }
// Like release, this goes to whichever source is installed at the moment of the call and does
// nothing without one. For the counts to balance, the same source has to stay installed as long as
// entries live.
void retain(BaseTexture* texture) {
  if (texture && g_textureSource) g_textureSource->retain(texture);
}
void release(BaseTexture* texture) {
  if (texture && g_textureSource) g_textureSource->release(texture);
}
}  // namespace MeshServices

// ------------------------------------------------------------ entries

MeshTextureEntry::MeshTextureEntry(const std::wstring& name, Kind k, BaseTexture* t)
    : nameInMesh(name), kind(k), texture(t) {
  // The entry's own reference is what lets a texture from the private manager of load outlive that
  // manager.
  MeshServices::retain(texture);
}

MeshTextureEntry::~MeshTextureEntry() { MeshServices::release(texture); }

MeshTextureMapping::~MeshTextureMapping() {
  for (MeshTextureEntry* e : m_entries) delete e;
}

void MeshTextureMapping::load(const XMLNode& mappingNode) {
  MeshTextureSource* source = sourceOrWarn();
  std::unique_ptr<MeshTextureSource::PrivateTextures> own;
  // Lives until load returns, so it must be filled before the entries below look their textures
  // up.
  if (source) own = source->createPrivateTextures();
  if (own) {
    if (const XMLNode* textures = mappingNode.getChild(L"TEXTUREN")) own->load(*textures);
    if (XMLNode* fileNode = mappingNode.getChild(L"TEXTUREN_FILE")) {
      File file(*fileNode);
      if (file.isOpen()) {
        XMLNode config;
        if (config.load(file.getFILE_DATA(), 1)) own->load(config);
      }
    }
  }
  static const struct {
    const wchar_t* key;
    MeshTextureEntry::Kind kind;
  } kinds[] = {{L"DIFFUSE", MeshTextureEntry::DIFFUSE},
               {L"BUMP", MeshTextureEntry::BUMP},
               {L"REFLEKTION", MeshTextureEntry::REFLECTION}};
  for (int i = 0; i < mappingNode.getChildCount(L"TEX_EINTRAG"); ++i) {
    const XMLNode* entry = mappingNode.getChild(L"TEX_EINTRAG", i);
    const XMLAttribute* nameAttr = entry->getAttribute(L"NAME_IN_MESH");
    const std::wstring nameInMesh = nameAttr ? nameAttr->getValue() : std::wstring();
    for (const auto& k : kinds) {
      const XMLNode* child = entry->getChild(k.key);
      if (!child) continue;
      const XMLAttribute* texName = child->getAttribute(L"TEX_NAME");
      // Without TEX_NAME the texture is looked up under the name the mesh itself uses.
      const std::wstring name = texName ? texName->getValue() : nameInMesh;
      const XMLAttribute* useGlobal = child->getAttribute(L"USE_GLOBAL_TEX_MANAGER");
      // A missing attribute counts as yes. The value only picks which manager is asked first; the
      // other one is still the fallback.
      const bool globalFirst = !useGlobal || useGlobal->getInt() != 0;
      BaseTexture* texture = nullptr;
      if (source) {
        if (globalFirst) {
          texture = source->getTexture(name);
          if (!texture && own) texture = own->getTexture(name);
        } else {
          if (own) texture = own->getTexture(name);
          if (!texture) texture = source->getTexture(name);
        }
      }
      // An entry is added even when no texture was found or no source is installed; its texture is
      // then null.
      m_entries.push_back(new MeshTextureEntry(nameInMesh, k.kind, texture));
    }
  }
  // The private manager goes; the entries keep what they found.
}

bool MeshTextureMapping::findTextures(const std::wstring& fileName, BaseTexture*& diffuse, BaseTexture*& bump,
                                      BaseTexture*& reflection, const std::wstring& directory) {
  diffuse = bump = reflection = nullptr;
  // Indexed by Kind, so the order here must match the enum values 0, 1 and 2.
  BaseTexture** slot[3] = {&diffuse, &bump, &reflection};
  // The last matching entry wins, and its texture is copied even when null. That slot is then open
  // again for the file search.
  for (const MeshTextureEntry* e : m_entries)
    if (e->nameInMesh == fileName) *slot[e->kind] = e->texture;
  MeshTextureSource* source = sourceOrWarn();
  if (!source) return true;
  const bool mapped = diffuse != nullptr;
  {
    // A texture registered under the file name, then the files beside the
    // mesh: lookups that are expected to miss, so nothing of them is logged.
    LogSilence silence;
    findFiles(*source, fileName, directory, diffuse, bump, reflection);
  }
  // Runs after the silence has ended, otherwise the warning would be swallowed too. A missing bump
  // or reflection texture is normal and stays unreported.
  if (!mapped && diffuse == nullptr) {
    TROV_LOG(moduleLog(LogModule::Mesh), 50, LOG_TYPE_WARNING,
             L"Trov::MeshTextureMapping::findTextures: no texture " << fileName << L" in \"" << directory
                                                                    << L"\" or the texture manager" << std::endl);
  }
  return true;
}

void MeshTextureMapping::findFiles(MeshTextureSource& source, const std::wstring& fileName,
                                   const std::wstring& directory, BaseTexture*& diffuse, BaseTexture*& bump,
                                   BaseTexture*& reflection) {
  BaseTexture** slot[3] = {&diffuse, &bump, &reflection};
  // Fills each slot the mapping left null; after a hit the three probes below return at once.
  if (BaseTexture* registered = source.getTexture(fileName))
    for (BaseTexture** s : slot)
      if (!*s) *s = registered;

  // Asks for all names among the loaded textures before it touches a file. A later name that is
  // already loaded therefore beats an earlier one that exists only on disk.
  auto probe = [&](BaseTexture*& result, std::initializer_list<std::wstring> names) {
    if (result) return;
    for (const std::wstring& n : names)
      if (BaseTexture* t = source.getTexture2D(combinePath(directory, n))) {
        result = t;
        return;
      }
    for (const std::wstring& n : names) {
      const std::wstring path = combinePath(directory, n);
      // Checked first so that loadTexture2D is called only for files that exist.
      if (!source.fileExists(path)) continue;
      if (BaseTexture* t = source.loadTexture2D(path)) {
        result = t;
        return;
      }
    }
  };
  // For "wall.tga" this tries wall_diffuse.tga and then wall.tga.
  probe(diffuse, {insertBeforeExtension(fileName, L"_diffuse"), fileName});
  const std::wstring bumpName = insertBeforeExtension(fileName, L"_bump");
  const std::wstring normalName = insertBeforeExtension(fileName, L"_normal");
  // For "wall.tga" the order is wall_bump.tga, wall_bump.dds, wall_normal.tga, wall_normal.dds.
  probe(bump, {bumpName, replaceExtension(bumpName, L"dds"), normalName, replaceExtension(normalName, L"dds")});
  probe(reflection, {insertBeforeExtension(fileName, L"_ref")});
}

}  // namespace Trov
