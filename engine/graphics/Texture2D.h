// Texture2D: an ordinary 2D texture, or a rectangle cut out of one.
//
// Loaded from a file name, from a "TEXTUR2D" entry of a texture
// configuration, or as a "TEX_PART" of an already loaded texture; or made
// empty. Textures loaded from files are reduced according to the global
// texture size limits (TextureLimits) and the load's options; width and
// height then report the reduced size and the scale factors the ratio to
// the file's size. Part textures share their source's Direct3D texture and
// keep a rectangle inside it, or are cut out into a texture of their own
// (CUT="1", 32-bit formats only).
//
// Texel access: lock a rectangle, read and write texels as four floats
// (red, green, blue, alpha), sample with point, bilinear or Catmull-Rom
// filtering. Supported texel formats: A8R8G8B8, X8R8G8B8, A4R4G4B4 and
// X4R4G4B4 (read only), A16B16G16R16, L16, R16F and R32F (read only); the
// others make every texel operation fail. The layout is the one of the
// locked level's real format. A16B16G16R16 texels keep their four words in
// the order blue, green, red, alpha here (the engine's own data order;
// a Direct3D sampler sees the first word as red).
//
// Logs to "TrovTexture2D.log". Main thread only.
#pragma once

#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/TextureFileInfo.h"
#include "engine/graphics/TextureLoadOptions.h"
#include "platform/d3dx9/d3dx9math.h"

namespace Trov {

class Texture2D : public BaseTexture {
 public:
  Texture2D();
  ~Texture2D() override;

  BaseTexture* clone(IDirect3DBaseTexture9* replacement) override;
  void release() override;
  void recreate() override;
  IDirect3DBaseTexture9* getBaseTexture() override { return m_texture; }
  IDirect3DCubeTexture9* getCubeTexture() override { return nullptr; }
  IDirect3DVolumeTexture9* getVolumeTexture() override { return nullptr; }
  IDirect3DTexture9* getTexture() override { return m_texture; }

  // An empty texture. With D3DUSAGE_AUTOGENMIPMAP the Direct3D texture gets
  // power-of-two sides; width and height stay as asked.
  bool create(UINT width, UINT height, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool);
  // Loads an image file (in the file's own format, with automatic mip maps
  // added to the usage); the texture is named after the file.
  bool createFromFileName(const std::wstring& fileName, TextureLoadOptions& options, TextureFileInfo& info);
  // One TEXTUR2D entry: NAME, FILE_INFO, QUALTIY (its own options), FILE.
  bool createFromNode(XMLNode& node, TextureLoadOptions& options);
  // One TEX_PART entry (NAME, CUT, POW2, TEX_RECT, FILE_INFO) of source.
  bool createPartFromTexture(XMLNode& node, Texture2D* source);
  // Gives up the Direct3D texture, clears created, the filter lists and the
  // scale factors.
  void clear();

  UINT getWidth() const { return m_width; }
  UINT getHeight() const { return m_height; }
  RECT getRect() const { return m_rect; }
  IDirect3DTexture9** getTexturePtr() { return &m_texture; }
  const TextureFileInfo& getFileInfo() const { return m_fileInfo; }
  TextureFileInfo& getFileInfo() { return m_fileInfo; }
  float getScaleX() const { return m_scaleX; }
  float getScaleY() const { return m_scaleY; }
  Texture2D* getSource() const { return m_source; }

  // Texel access.
  bool lockRect(UINT level, D3DLOCKED_RECT& lockedRect, const RECT& rect, DWORD flags);
  bool unlockRect(UINT level);
  bool isLocked() const { return m_locked; }
  // Texels relative to the locked rectangle's top-left corner.
  bool getPixel(D3DXVECTOR4& value, const UINT& x, const UINT& y);
  bool setPixel(const D3DXVECTOR4& value, const UINT& x, const UINT& y);
  // The texel under u, v in [0, 1); locks and unlocks by itself.
  bool readPixel(D3DXVECTOR4& value, const D3DXVECTOR2& uv);
  // Samples the locked area: mode 0 point, 1 bilinear, others Catmull-Rom.
  // False when a texel read inside it was refused.
  bool sampleBicubic(D3DXVECTOR4& value, const D3DXVECTOR2& uv, const int& mode);

 private:
  Texture2D(const Texture2D& other);
  // Size-limit pass and final load of image bytes; logs a failed load.
  bool loadImage(const BYTE* data, UINT count, TextureLoadOptions& options, D3DFORMAT format);
  void finishLoad(unsigned kind, const XMLNode* node);
  void releaseSource();

  RECT m_rect{0, 0, 0, 0};
  UINT m_width = 0;
  UINT m_height = 0;
  bool m_locked = false;
  RECT m_lockedRect{0, 0, 0, 0};
  INT m_pitch = 0;
  BYTE* m_bits = nullptr;
  UINT m_lockedWidth = 0;
  UINT m_lockedHeight = 0;
  D3DFORMAT m_lockedFormat = D3DFMT_UNKNOWN;
  IDirect3DTexture9* m_texture = nullptr;
  TextureFileInfo m_fileInfo;
  Texture2D* m_source = nullptr;
  float m_scaleX = 1.0f;
  float m_scaleY = 1.0f;
};

}  // namespace Trov
