// The objects behind the Direct3D interfaces, shared by both back ends.
//
// Reference counting: every object has a public count (AddRef/Release) and a
// binding count (held by the device for what is set on it, and by state
// blocks). It is destroyed when both reach zero. While its public count is
// above zero an object holds a public reference on its device, as Direct3D's
// objects do, so a device lives until its last object is released.
// Surfaces of a texture share the texture's count.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"

namespace d3d9::detail {

class DeviceBase;

// Data a back end keeps for an object (OpenGL names); destroyed with it.
struct BackendData {
  virtual ~BackendData() = default;
};

class Object {
 public:
  explicit Object(DeviceBase* device) : device_(device) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ULONG addPublic();
  ULONG releasePublic();
  void addBind() { ++binds_; }
  void releaseBind();
  ULONG publicCount() const { return public_; }
  DeviceBase* device() const { return device_; }

  // Called once after construction by the device: takes the device reference
  // for the initial public count.
  void attach();
  // For objects the device keeps for itself (swap chain surfaces, FVF
  // declarations): no public count, one binding, no device reference.
  void makeInternal() {
    public_ = 0;
    binds_ = 1;
  }
  // Deletes an object that was never attached (a state block being recorded).
  void destroyUnattached() { delete this; }

 protected:
  virtual ~Object() = default;
  // Counted as a live default-pool resource while publicly held.
  virtual bool countsAsDefaultPool() const { return false; }

  DeviceBase* device_;

 private:
  void onFirstPublic();
  void onLastPublic();

  ULONG public_ = 1;
  ULONG binds_ = 0;
};

// Implicit objects (back buffer, depth surface) start unheld.
struct ImplicitTag {};

// Set/GetPrivateData storage.
class PrivateData {
 public:
  ~PrivateData() { clear(); }
  HRESULT set(REFGUID guid, const void* data, DWORD size, DWORD flags);
  HRESULT get(REFGUID guid, void* data, DWORD* size) const;
  HRESULT free(REFGUID guid);
  void clear();

 private:
  struct Entry {
    std::vector<BYTE> bytes;
    IUnknown* unknown = nullptr;
  };
  static std::array<BYTE, 16> key(REFGUID guid);
  std::map<std::array<BYTE, 16>, Entry> entries_;
};

// ---------------------------------------------------------------------------
// Texel storage of textures and surfaces.

enum class ImageKind { Surface, Texture, CubeTexture, VolumeTexture };

class Image;

// One level of one face: the bytes in Direct3D's layout, the lock and what
// the copies in memory and on the graphics card know of each other.
struct SubResource {
  Image* image = nullptr;
  UINT level = 0;
  UINT face = 0;
  UINT width = 0, height = 0, depth = 1;
  UINT rowPitch = 0;    // bytes per row of texels or 4x4 blocks
  UINT rows = 0;        // rows of texels or blocks
  UINT slicePitch = 0;  // rowPitch * rows
  size_t size = 0;      // slicePitch * depth

  std::vector<BYTE> bytes;  // allocated on first use, zero-filled

  bool locked = false;
  DWORD lockFlags = 0;
  D3DBOX lockBox{};

  // The memory copy changed inside `dirty` and the card has not seen it.
  bool cpuDirty = false;
  D3DBOX dirty{};
  // The card's copy is newer than the memory copy (drawn into, cleared).
  bool gpuDirty = false;

  BYTE* data();  // allocates
  void markCpuDirty(const D3DBOX& box);
  void markAllCpuDirty();
  D3DBOX fullBox() const { return D3DBOX{0, 0, width, height, 0, depth}; }
};

class Image {
 public:
  Image(DeviceBase* device, ImageKind kind, D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT width, UINT height,
        UINT depth, UINT levels, bool lockable);

  DeviceBase* device;
  ImageKind kind;
  D3DFORMAT format;
  DWORD usage;
  D3DPOOL pool;
  UINT width, height, depth;
  UINT levels;     // levels the application sees
  UINT faces;      // 6 for cube textures
  UINT gpuLevels;  // levels of the card's texture (the full chain with AUTOGENMIPMAP)
  bool lockable;
  bool mipsDirty = false;  // AUTOGENMIPMAP: level 0 changed since the chain was made
  D3DTEXTUREFILTERTYPE autoGenFilter = D3DTEXF_LINEAR;
  DWORD lod = 0;
  std::vector<SubResource> subs;  // face * levels + level
  std::unique_ptr<BackendData> backend;

  SubResource& sub(UINT face, UINT level) { return subs[face * levels + level]; }
  bool isRenderTarget() const { return usage & D3DUSAGE_RENDERTARGET; }
  bool isDepthStencil() const { return usage & D3DUSAGE_DEPTHSTENCIL; }
};

// ---------------------------------------------------------------------------
// Interface implementations.

template <class Iface>
class ObjectImpl : public Iface, public Object {
 public:
  explicit ObjectImpl(DeviceBase* device) : Object(device) {}
  ULONG AddRef() override { return addPublic(); }
  ULONG Release() override { return releasePublic(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
};

template <class Iface>
class ResourceImpl : public ObjectImpl<Iface> {
 public:
  ResourceImpl(DeviceBase* device, D3DPOOL pool) : ObjectImpl<Iface>(device), pool_(pool) {}
  HRESULT SetPrivateData(REFGUID g, const void* d, DWORD s, DWORD f) override { return priv_.set(g, d, s, f); }
  HRESULT GetPrivateData(REFGUID g, void* d, DWORD* s) override { return priv_.get(g, d, s); }
  HRESULT FreePrivateData(REFGUID g) override { return priv_.free(g); }
  DWORD SetPriority(DWORD p) override {
    const DWORD old = priority_;
    if (pool_ == D3DPOOL_MANAGED) priority_ = p;
    return old;
  }
  DWORD GetPriority() override { return priority_; }
  void PreLoad() override {}
  D3DPOOL resourcePool() const { return pool_; }

 protected:
  bool countsAsDefaultPool() const override { return pool_ == D3DPOOL_DEFAULT; }
  D3DPOOL pool_;
  PrivateData priv_;
  DWORD priority_ = 0;
};

class SurfaceImpl;
class VolumeImpl;

// What the device needs of any texture.
class TextureBase {
 public:
  virtual ~TextureBase() = default;
  virtual Image& image() = 0;
  virtual IDirect3DBaseTexture9* baseInterface() = 0;
  virtual Object& object() = 0;
};

template <class Iface>
class BaseTextureImpl : public ResourceImpl<Iface>, public TextureBase {
 public:
  BaseTextureImpl(DeviceBase* device, std::unique_ptr<Image> image)
      : ResourceImpl<Iface>(device, image->pool), image_(std::move(image)) {}
  DWORD SetLOD(DWORD lod) override;
  DWORD GetLOD() override { return image_->lod; }
  DWORD GetLevelCount() override { return image_->levels; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override;
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return image_->autoGenFilter; }
  void GenerateMipSubLevels() override;
  Image& image() override { return *image_; }
  IDirect3DBaseTexture9* baseInterface() override { return this; }
  Object& object() override { return *this; }

 protected:
  HRESULT lockSub(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT unlockSub(UINT face, UINT level);
  HRESULT queryTexture(REFIID riid, void** out, const IID& own);
  std::unique_ptr<Image> image_;
};

class SurfaceImpl final : public ResourceImpl<IDirect3DSurface9> {
 public:
  // A standalone surface owning its image.
  SurfaceImpl(DeviceBase* device, std::unique_ptr<Image> image);
  // A surface of the implicit swap chain (back buffer, automatic depth).
  SurfaceImpl(DeviceBase* device, std::unique_ptr<Image> image, ImplicitTag);
  // A level (and face) of a texture.
  SurfaceImpl(DeviceBase* device, Image* image, UINT face, UINT level, IDirect3DBaseTexture9* container,
              Object* containerObject);

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** out) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Image& image() { return *image_; }
  SubResource& sub() { return image_->sub(face_, level_); }
  UINT face() const { return face_; }
  UINT level() const { return level_; }
  bool implicit() const { return implicit_; }
  // The object counted for bindings: the texture for texture levels.
  Object& bindObject() { return containerObject_ ? *containerObject_ : static_cast<Object&>(*this); }
  bool standalone() const { return owned_ != nullptr; }

 protected:
  bool countsAsDefaultPool() const override { return pool_ == D3DPOOL_DEFAULT; }

 private:
  std::unique_ptr<Image> owned_;
  Image* image_;
  UINT face_ = 0, level_ = 0;
  IDirect3DBaseTexture9* container_ = nullptr;
  Object* containerObject_ = nullptr;
  bool implicit_ = false;
};

class TextureImpl final : public BaseTextureImpl<IDirect3DTexture9> {
 public:
  TextureImpl(DeviceBase* device, std::unique_ptr<Image> image);
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return lockSub(0, level, locked, rect, flags);
  }
  HRESULT UnlockRect(UINT level) override { return unlockSub(0, level); }
  HRESULT AddDirtyRect(const RECT* rect) override;
  SurfaceImpl* surface(UINT level) { return surfaces_[level].get(); }

 private:
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;
};

class CubeTextureImpl final : public BaseTextureImpl<IDirect3DCubeTexture9> {
 public:
  CubeTextureImpl(DeviceBase* device, std::unique_ptr<Image> image);
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) override;

 private:
  std::vector<std::unique_ptr<SurfaceImpl>> surfaces_;  // face * levels + level
};

class VolumeImpl final : public IDirect3DVolume9 {
 public:
  VolumeImpl(UINT level, IDirect3DVolumeTexture9* container, Object* containerObject)
      : level_(level), container_(container), containerObject_(containerObject) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return containerObject_->addPublic(); }
  ULONG Release() override { return containerObject_->releasePublic(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT SetPrivateData(REFGUID g, const void* d, DWORD s, DWORD f) override { return priv_.set(g, d, s, f); }
  HRESULT GetPrivateData(REFGUID g, void* d, DWORD* s) override { return priv_.get(g, d, s); }
  HRESULT FreePrivateData(REFGUID g) override { return priv_.free(g); }
  HRESULT GetContainer(REFIID riid, void** out) override;
  HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
  HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox() override;

 private:
  UINT level_;
  IDirect3DVolumeTexture9* container_;
  Object* containerObject_;
  PrivateData priv_;
};

class VolumeTextureImpl final : public BaseTextureImpl<IDirect3DVolumeTexture9> {
 public:
  VolumeTextureImpl(DeviceBase* device, std::unique_ptr<Image> image);
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  HRESULT AddDirtyBox(const D3DBOX* box) override;

 private:
  std::vector<std::unique_ptr<VolumeImpl>> volumes_;
};

// Locks a box of a subresource (shared by surfaces, textures and volumes).
HRESULT lockSubResource(SubResource& sub, const D3DBOX* box, DWORD flags, D3DLOCKED_BOX* out);
HRESULT unlockSubResource(SubResource& sub);

// ---------------------------------------------------------------------------
// Buffers.

class BufferBase {
 public:
  BufferBase(UINT size, DWORD usage, D3DPOOL pool) : size(size), usage(usage), pool(pool), bytes(size) {}
  virtual ~BufferBase() = default;
  HRESULT lock(UINT offset, UINT length, void** data, DWORD flags);
  HRESULT unlock();
  virtual Object& object() = 0;

  UINT size;
  DWORD usage;
  D3DPOOL pool;
  std::vector<BYTE> bytes;
  UINT lockCount = 0;
  // The range written since the card last saw the buffer.
  bool dirty = false;
  UINT dirtyBegin = 0, dirtyEnd = 0;
  bool discarded = false;  // locked with DISCARD since the last upload
  std::unique_ptr<BackendData> backend;
};

class VertexBufferImpl final : public ResourceImpl<IDirect3DVertexBuffer9>, public BufferBase {
 public:
  VertexBufferImpl(DeviceBase* device, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool)
      : ResourceImpl(device, pool), BufferBase(size, usage, pool), fvf_(fvf) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT length, void** data, DWORD flags) override {
    return lock(offset, length, data, flags);
  }
  HRESULT Unlock() override { return unlock(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  Object& object() override { return *this; }

 private:
  DWORD fvf_;
};

class IndexBufferImpl final : public ResourceImpl<IDirect3DIndexBuffer9>, public BufferBase {
 public:
  IndexBufferImpl(DeviceBase* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool)
      : ResourceImpl(device, pool), BufferBase(size, usage, pool), format(format) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT length, void** data, DWORD flags) override {
    return lock(offset, length, data, flags);
  }
  HRESULT Unlock() override { return unlock(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  Object& object() override { return *this; }
  UINT indexSize() const { return format == D3DFMT_INDEX32 ? 4 : 2; }

  D3DFORMAT format;
};

// ---------------------------------------------------------------------------
// Declarations, shaders, state blocks, queries.

class VertexDeclImpl final : public ObjectImpl<IDirect3DVertexDeclaration9> {
 public:
  VertexDeclImpl(DeviceBase* device, std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf)
      : ObjectImpl(device), elements(std::move(elements)), fvf(fvf) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

  std::vector<D3DVERTEXELEMENT9> elements;  // without the end record
  DWORD fvf;                                // the FVF it was made for, or 0
  std::unique_ptr<BackendData> backend;
  // Per-usage lookup: index of the element for (usage, usageIndex), or -1.
  const D3DVERTEXELEMENT9* find(BYTE usage, BYTE index) const;
  bool hasPositionT() const { return find(D3DDECLUSAGE_POSITIONT, 0) != nullptr; }
};

// Shader objects made from GLSL text.
struct ShaderCode {
  std::string source;
  std::vector<std::pair<std::string, std::pair<BYTE, BYTE>>> attributes;
  std::vector<std::pair<std::string, DWORD>> samplers;
  std::string floatConstants, intConstants, boolConstants;
};

class VertexShaderImpl final : public ObjectImpl<IDirect3DVertexShader9> {
 public:
  VertexShaderImpl(DeviceBase* device, ShaderCode code) : ObjectImpl(device), code(std::move(code)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  HRESULT GetFunction(void* data, UINT* size) override;
  ShaderCode code;
  std::unique_ptr<BackendData> backend;
};

class PixelShaderImpl final : public ObjectImpl<IDirect3DPixelShader9> {
 public:
  PixelShaderImpl(DeviceBase* device, ShaderCode code) : ObjectImpl(device), code(std::move(code)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  HRESULT GetFunction(void* data, UINT* size) override;
  ShaderCode code;
  std::unique_ptr<BackendData> backend;
};

HRESULT shaderFunction(const std::string& source, void* data, UINT* size);

class QueryImpl final : public ObjectImpl<IDirect3DQuery9> {
 public:
  QueryImpl(DeviceBase* device, D3DQUERYTYPE type) : ObjectImpl(device), type_(type) {}
  HRESULT QueryInterface(REFIID riid, void** out) override;
  D3DQUERYTYPE GetType() override { return type_; }
  DWORD GetDataSize() override;
  HRESULT Issue(DWORD flags) override;
  HRESULT GetData(void* data, DWORD size, DWORD flags) override;

 private:
  D3DQUERYTYPE type_;
  bool issued_ = false;
};

// Query helper used by every QueryInterface: `self` is the object's
// interface pointer (all the IIDs of one chain share it).
inline HRESULT answerQuery(IUnknown* self, REFIID riid, void** out, std::initializer_list<const IID*> iids) {
  if (!out) return E_POINTER;
  for (const IID* iid : iids) {
    if (IsEqualGUID(riid, *iid)) {
      *out = self;
      self->AddRef();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

}  // namespace d3d9::detail
