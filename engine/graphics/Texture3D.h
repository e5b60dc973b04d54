// Texture3D: a volume texture, empty or loaded from a volume image (DDS).
// Volume textures take no part in the texture size limits and have no
// parts or texel access. Logs to "TrovTexture3D.log". Main thread only.
#pragma once

#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/TextureFileInfo.h"

namespace Trov {

class Texture3D : public BaseTexture {
 public:
  Texture3D();
  ~Texture3D() override;

  BaseTexture* clone(IDirect3DBaseTexture9* replacement) override;
  void release() override;
  void recreate() override;
  IDirect3DBaseTexture9* getBaseTexture() override { return m_texture; }
  IDirect3DCubeTexture9* getCubeTexture() override { return nullptr; }
  IDirect3DVolumeTexture9* getVolumeTexture() override { return m_texture; }
  IDirect3DTexture9* getTexture() override { return nullptr; }

  // An empty volume; with D3DUSAGE_AUTOGENMIPMAP every side is raised to a
  // power of two (and reported so).
  bool create(UINT width, UINT height, UINT depth, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool);
  // A volume file with the fixed volume defaults (managed pool, the file's
  // format, one level); named after the file.
  bool createFromFileName(const std::wstring& fileName);
  // One TEXTUR3D entry: NAME, FILE_INFO (volume form), FILE.
  bool createFromNode(XMLNode& node);

  UINT getWidth() const { return m_width; }
  UINT getHeight() const { return m_height; }
  UINT getDepth() const { return m_depth; }
  IDirect3DVolumeTexture9** getTexturePtr() { return &m_texture; }
  const TextureFileInfo& getFileInfo() const { return m_fileInfo; }

 private:
  Texture3D(const Texture3D& other);
  void clear();
  bool load(const TextureFileBytes& bytes, D3DFORMAT format, const wchar_t* op);

  UINT m_width = 0;
  UINT m_height = 0;
  UINT m_depth = 0;
  IDirect3DVolumeTexture9* m_texture = nullptr;
  TextureFileInfo m_fileInfo;
};

}  // namespace Trov
