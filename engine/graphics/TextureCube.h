// TextureCube: a cube map, empty or loaded from a cube image (DDS). Its
// edge length and format are those of the cube texture made (an entry may
// ask for another size or format than the file has, e.g. a render target
// loaded over a placeholder image); the file's own are in the image
// information. No part in the texture size limits, no texel access. Logs to
// "TrovTextureCube.log". Main thread only.
#pragma once

#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/TextureFileInfo.h"

namespace Trov {

class TextureCube : public BaseTexture {
 public:
  TextureCube();
  ~TextureCube() override;

  BaseTexture* clone(IDirect3DBaseTexture9* replacement) override;
  void release() override;
  void recreate() override;
  IDirect3DBaseTexture9* getBaseTexture() override { return m_texture; }
  IDirect3DCubeTexture9* getCubeTexture() override { return m_texture; }
  IDirect3DVolumeTexture9* getVolumeTexture() override { return nullptr; }
  IDirect3DTexture9* getTexture() override { return nullptr; }

  // An empty cube map; with D3DUSAGE_AUTOGENMIPMAP the edge is raised to a
  // power of two.
  bool create(UINT size, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool);
  // One TEXTURCUBE entry: NAME, FILE_INFO (cube form, "Size"), FILE.
  bool createFromNode(XMLNode& node);

  // The edge length and format of the texture made last (kept while the
  // device is lost); 0 and D3DFMT_UNKNOWN before any.
  UINT getSize() const { return m_size; }
  D3DFORMAT getFormat() const { return m_format; }
  IDirect3DCubeTexture9** getTexturePtr() { return &m_texture; }
  const TextureFileInfo& getFileInfo() const { return m_fileInfo; }

 private:
  TextureCube(const TextureCube& other);
  void clear();
  // Takes size and format from level 0 of the texture made.
  void readCreatedSize();

  IDirect3DCubeTexture9* m_texture = nullptr;
  TextureFileInfo m_fileInfo;
  UINT m_size = 0;
  D3DFORMAT m_format = D3DFMT_UNKNOWN;
};

}  // namespace Trov
