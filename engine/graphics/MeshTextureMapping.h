// Texture mapping of a mesh: which textures the texture file names of a
// ".x" file's materials stand for, and the search for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Trov {

class BaseTexture;
class MeshTextureSource;
class XMLNode;

// One texture for one texture file name of the mesh.
class MeshTextureEntry {
 public:
  enum Kind : std::uint8_t { DIFFUSE = 0, BUMP = 1, REFLECTION = 2 };
  MeshTextureEntry(const std::wstring& nameInMesh, Kind kind, BaseTexture* texture);
  // Releases the texture.
  ~MeshTextureEntry();
  MeshTextureEntry(const MeshTextureEntry&) = delete;
  MeshTextureEntry& operator=(const MeshTextureEntry&) = delete;

  std::wstring nameInMesh;
  Kind kind;
  BaseTexture* texture;  // retained, may be null
};

class MeshTextureMapping {
 public:
  MeshTextureMapping() = default;
  ~MeshTextureMapping();
  MeshTextureMapping(const MeshTextureMapping&) = delete;
  MeshTextureMapping& operator=(const MeshTextureMapping&) = delete;

  // Reads a "TEXTUR_MAPPING" node: its textures ("TEXTUREN", "TEXTUREN_FILE")
  // into a private texture manager, then one entry per "DIFFUSE", "BUMP"
  // and "REFLEKTION" of each "TEX_EINTRAG" (appended).
  void load(const XMLNode& mappingNode);

  // The three textures of a material's texture file name: the mapping's
  // entries, then a registered texture of that name, then files next to the
  // mesh (name_diffuse / name; name_bump, .dds, name_normal, .dds;
  // name_ref) loaded into the global texture manager. No references are
  // added for the caller. Always true. The lookups are expected to miss and
  // log nothing; a material left without any diffuse texture is one warning
  // in the mesh log.
  bool findTextures(const std::wstring& textureFileName, BaseTexture*& diffuse, BaseTexture*& bump,
                    BaseTexture*& reflection, const std::wstring& directory);

  const std::vector<MeshTextureEntry*>& getEntries() const { return m_entries; }

 private:
  // The registered texture and the files beside the mesh, for the results
  // still null.
  static void findFiles(MeshTextureSource& source, const std::wstring& fileName, const std::wstring& directory,
                        BaseTexture*& diffuse, BaseTexture*& bump, BaseTexture*& reflection);

  std::vector<MeshTextureEntry*> m_entries;
};

}  // namespace Trov
