// Reference counting, private data, texel storage and the resource objects.
#include "platform/d3d9/core/objects.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/core/device.h"
#include "platform/d3d9/core/log.h"

// Interface identifiers. Nothing outside this layer interprets the values.
#define TOLVO_DEFINE_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  const IID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
// Implements the objects a device hands out and the memory behind them. Lifetime rests on two
// counts: public references held by callers and binds; an object is deleted only when both are
// zero, and the device is told when the public count leaves or reaches zero. Texels live in an
// Image split into one SubResource per face and level, which textures, surfaces and volumes all
// lock through the same two functions. A lock brings the CPU copy up to date, and the unlock
// records the changed box. Buffers keep plain bytes and one changed range instead.
TOLVO_DEFINE_IID(IID_IDirect3D9, 0x7a1b0001, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x01);
TOLVO_DEFINE_IID(IID_IDirect3DDevice9, 0x7a1b0002, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x02);
TOLVO_DEFINE_IID(IID_IDirect3DResource9, 0x7a1b0003, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x03);
TOLVO_DEFINE_IID(IID_IDirect3DBaseTexture9, 0x7a1b0004, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x04);
TOLVO_DEFINE_IID(IID_IDirect3DTexture9, 0x7a1b0005, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x05);
TOLVO_DEFINE_IID(IID_IDirect3DCubeTexture9, 0x7a1b0006, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x06);
TOLVO_DEFINE_IID(IID_IDirect3DVolumeTexture9, 0x7a1b0007, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00,
                 0x07);
TOLVO_DEFINE_IID(IID_IDirect3DSurface9, 0x7a1b0008, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x08);
TOLVO_DEFINE_IID(IID_IDirect3DVolume9, 0x7a1b0009, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x09);
TOLVO_DEFINE_IID(IID_IDirect3DVertexBuffer9, 0x7a1b000a, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00,
                 0x0a);
TOLVO_DEFINE_IID(IID_IDirect3DIndexBuffer9, 0x7a1b000b, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x0b);
TOLVO_DEFINE_IID(IID_IDirect3DVertexDeclaration9, 0x7a1b000c, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00,
                 0x0c);
TOLVO_DEFINE_IID(IID_IDirect3DVertexShader9, 0x7a1b000d, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00,
                 0x0d);
TOLVO_DEFINE_IID(IID_IDirect3DPixelShader9, 0x7a1b000e, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x0e);
TOLVO_DEFINE_IID(IID_IDirect3DStateBlock9, 0x7a1b000f, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x0f);
TOLVO_DEFINE_IID(IID_IDirect3DQuery9, 0x7a1b0010, 0x6d33, 0x4a39, 0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x00, 0x00, 0x10);

namespace d3d9 {
namespace {
// One handler serves the whole process. While it is null, messages go to stderr; setting null
// again restores that.
LogHandler gLogHandler = nullptr;
}

void setLogHandler(LogHandler handler) { gLogHandler = handler; }

namespace detail {

void logLine(const char* format, ...) {
  // Longer messages are cut to 1023 characters, as vsnprintf always leaves room for the
  // terminator.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // A handler receives the bare text. The prefix and the line end are added only on the way to
  // stderr.
  if (gLogHandler) {
    gLogHandler(text);
  } else {
    std::fprintf(stderr, "d3d9: %s\n", text);
  }
}

// ---------------------------------------------------------------------------
// Object

void Object::attach() {
  if (device_) device_->objectRevived(countsAsDefaultPool());
}

ULONG Object::addPublic() {
  // An object kept alive by binds alone can be handed out again. The step from 0 to 1 then runs
  // onFirstPublic, which tells the device that the object is back in a caller's hands.
  if (public_++ == 0) onFirstPublic();
  return public_;
}

// Gives up one public reference. A call at zero is logged and changes nothing, so the unsigned
// count cannot wrap round.
ULONG Object::releasePublic() {
  if (public_ == 0) {
    logLine("Release on an object that is not held");
    return 0;
  }
  if (--public_ > 0) return public_;
  // This may delete the object, so no member may be touched afterwards; that is why a literal 0 is
  // returned and not public_.
  onLastPublic();
  return 0;
}

// Removes one bind and deletes the object if no caller holds it either. The device is not notified
// here, because objectDropped belongs to the public count and is sent by onLastPublic.
void Object::releaseBind() {
  if (binds_ == 0) return;
  if (--binds_ == 0 && public_ == 0) delete this;
}

void Object::onFirstPublic() {
  if (device_) device_->objectRevived(countsAsDefaultPool());
}

void Object::onLastPublic() {
  // The device pointer and the pool answer are taken before the possible delete, since both come
  // from the object itself.
  DeviceBase* device = device_;
  const bool defaultPool = countsAsDefaultPool();
  // A bound object survives its last public reference; releaseBind deletes it later. The device is
  // told in both cases.
  if (binds_ == 0) delete this;
  // After the object is gone: dropping the device's reference may destroy
  // the device.
  if (device) device->objectDropped(defaultPool);
}

// The device is handed out with a reference added, so the caller has to release it.
template <class Iface>
HRESULT ObjectImpl<Iface>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = device_;
  device_->AddRef();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// PrivateData

std::array<BYTE, 16> PrivateData::key(REFGUID guid) {
  // The GUID's fields are packed into 16 consecutive bytes to form the lookup key: Data1 at 0,
  // Data2 at 4, Data3 at 6 and Data4 at 8. set, get and free all have to go through this function
  // to find the same entry.
  std::array<BYTE, 16> k{};
  std::memcpy(k.data(), &guid.Data1, 4);
  std::memcpy(k.data() + 4, &guid.Data2, 2);
  std::memcpy(k.data() + 6, &guid.Data3, 2);
  std::memcpy(k.data() + 8, guid.Data4, 8);
  return k;
}

// Stores either a copy of the bytes or, with D3DSPD_IUNKNOWN, a counted interface pointer,
// replacing what the GUID held before. Null data is accepted only with size 0 and without that
// flag, and stores an empty entry.
HRESULT PrivateData::set(REFGUID guid, const void* data, DWORD size, DWORD flags) {
  if (!data && size) return D3DERR_INVALIDCALL;
  Entry entry;
  if (flags & D3DSPD_IUNKNOWN) {
    if (size != sizeof(IUnknown*) || !data) return D3DERR_INVALIDCALL;
    // The data argument points to the interface pointer, not to the interface, so the pointer
    // value is copied out of it.
    std::memcpy(&entry.unknown, data, sizeof(IUnknown*));
    if (entry.unknown) entry.unknown->AddRef();
  } else {
    entry.bytes.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  }
  // The old entry goes only after the new interface got its reference. If the same interface is
  // stored again, its count thus cannot touch zero in between. A result of D3DERR_NOTFOUND is
  // normal for a new GUID and is ignored.
  free(guid);
  entries_[key(guid)] = std::move(entry);
  return D3D_OK;
}

// With null data only the needed size is reported. Otherwise the size is the room on input and the
// bytes written on output.
HRESULT PrivateData::get(REFGUID guid, void* data, DWORD* size) const {
  if (!size) return D3DERR_INVALIDCALL;
  auto it = entries_.find(key(guid));
  if (it == entries_.end()) return D3DERR_NOTFOUND;
  const Entry& e = it->second;
  const DWORD needed = e.unknown ? static_cast<DWORD>(sizeof(IUnknown*)) : static_cast<DWORD>(e.bytes.size());
  if (!data) {
    *size = needed;
    return D3D_OK;
  }
  // Nothing is copied when the room is too small, but the needed size is passed back. With 12
  // bytes stored and room for 8, the caller gets 12 and D3DERR_MOREDATA and can try again.
  if (*size < needed) {
    *size = needed;
    return D3DERR_MOREDATA;
  }
  if (e.unknown) {
    // The caller receives a reference of its own and has to release it; the store keeps the one
    // taken in set.
    e.unknown->AddRef();
    std::memcpy(data, &e.unknown, sizeof(IUnknown*));
  } else if (needed) {
    std::memcpy(data, e.bytes.data(), needed);
  }
  *size = needed;
  return D3D_OK;
}

HRESULT PrivateData::free(REFGUID guid) {
  auto it = entries_.find(key(guid));
  if (it == entries_.end()) return D3DERR_NOTFOUND;
  IUnknown* unknown = it->second.unknown;
  // The entry is removed before the interface is released. Release can run foreign code that comes
  // back to this store, and it then finds the entry gone and not half removed.
  entries_.erase(it);
  if (unknown) unknown->Release();
  return D3D_OK;
}

void PrivateData::clear() {
  // The entries are moved to a local for the same reason as in free: whatever a Release calls back
  // into sees an empty store, and the loop's own map is not changed under it. The clear makes the
  // moved-from map certainly empty.
  auto entries = std::move(entries_);
  entries_.clear();
  for (auto& [k, e] : entries)
    if (e.unknown) e.unknown->Release();
}

// ---------------------------------------------------------------------------
// Texel storage

BYTE* SubResource::data() {
  // The CPU copy is allocated at first use and filled with zeros, so a level that is never touched
  // on the CPU costs no memory. Later calls return the same block as long as the size stays the
  // same.
  if (bytes.size() != size) bytes.assign(size, 0);
  return bytes.data();
}

// Keeps one box that encloses every change. Columns 0 to 4 and then 8 to 12 give 0 to 12, so
// untouched texels in between count as changed too.
void SubResource::markCpuDirty(const D3DBOX& box) {
  if (!cpuDirty) {
    dirty = box;
    cpuDirty = true;
  } else {
    dirty.Left = std::min(dirty.Left, box.Left);
    dirty.Top = std::min(dirty.Top, box.Top);
    dirty.Front = std::min(dirty.Front, box.Front);
    dirty.Right = std::max(dirty.Right, box.Right);
    dirty.Bottom = std::max(dirty.Bottom, box.Bottom);
    dirty.Back = std::max(dirty.Back, box.Back);
  }
  // Only a change of the top level makes the generated levels stale, because they are derived from
  // it.
  if (level == 0 && (image->usage & D3DUSAGE_AUTOGENMIPMAP)) image->mipsDirty = true;
}

void SubResource::markAllCpuDirty() { markCpuDirty(fullBox()); }

Image::Image(DeviceBase* dev, ImageKind k, D3DFORMAT fmt, DWORD use, D3DPOOL p, UINT w, UINT h, UINT d, UINT lv,
             bool lock)
    : device(dev),
      kind(k),
      format(fmt),
      usage(use),
      pool(p),
      width(w),
      height(h),
      depth(d),
      levels(lv),
      faces(k == ImageKind::CubeTexture ? 6 : 1),
      gpuLevels(lv),
      lockable(lock) {
  // With generated mip levels the caller sees only the levels asked for, while gpuLevels counts
  // the full chain down to one texel. For 256x64 the loop halves 256 eight times and gives 9.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    UINT full = 1;
    for (UINT s = std::max({w, h, d}); s > 1; s >>= 1) ++full;
    gpuLevels = full;
  }
  // Sub-resources are stored face by face, with the levels of a face next to each other: with 3
  // levels, face 2 level 1 is entry 7. CubeTextureImpl lays out its surfaces in the same order.
  subs.resize(static_cast<size_t>(faces) * levels);
  for (UINT f = 0; f < faces; ++f) {
    for (UINT l = 0; l < levels; ++l) {
      SubResource& s = subs[f * levels + l];
      // Each entry points back to this image, so the image must stay at its address; it is held
      // through a unique_ptr and not moved by value.
      s.image = this;
      s.level = l;
      s.face = f;
      // Each side halves per level but never drops below 1: level 7 of a 256x64 image is 2x1,
      // since 64 shifted by 7 would be 0.
      s.width = std::max(1u, w >> l);
      s.height = std::max(1u, h >> l);
      s.depth = std::max(1u, d >> l);
      s.rowPitch = formatRowPitch(fmt, s.width);
      s.rows = formatRowCount(fmt, s.height);
      s.slicePitch = s.rowPitch * s.rows;
      s.size = static_cast<size_t>(s.slicePitch) * s.depth;
    }
  }
}

// The common lock for surfaces, texture levels and volumes. All checks come before any state
// changes, so a refused lock leaves the sub-resource as it was. Only one lock at a time is
// possible per sub-resource, even for separate boxes.
HRESULT lockSubResource(SubResource& sub, const D3DBOX* box, DWORD flags, D3DLOCKED_BOX* out) {
  if (!out) return D3DERR_INVALIDCALL;
  if (sub.locked) {
    logLine("lock of a surface that is already locked");
    return D3DERR_INVALIDCALL;
  }
  const FormatInfo* info = formatInfo(sub.image->format);
  if (!info) return D3DERR_INVALIDCALL;
  D3DBOX b = box ? *box : sub.fullBox();
  // Empty boxes are refused along with those that reach outside. A rectangle with equal left and
  // right passes boxFromRect and is stopped here.
  if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > sub.width || b.Bottom > sub.height ||
      b.Back > sub.depth) {
    logLine("lock rectangle outside the surface");
    return D3DERR_INVALIDCALL;
  }
  // In a block format the box must start on a block and end on one or at the edge of the level.
  // For a level 10 texels wide, a right edge of 8 or 10 is accepted and 6 is not.
  if (info->blockSize > 1) {
    const UINT bs = info->blockSize;
    if (b.Left % bs || b.Top % bs || (b.Right % bs && b.Right != sub.width) ||
        (b.Bottom % bs && b.Bottom != sub.height)) {
      logLine("lock rectangle of a compressed surface not on 4x4 blocks");
      return D3DERR_INVALIDCALL;
    }
  }
  // Discarding may skip the copy from the GPU only if the box covers the whole level. With a
  // smaller box the texels around it must keep their values, so they are fetched despite the flag.
  const bool whole = b.Left == 0 && b.Top == 0 && b.Front == 0 && b.Right == sub.width && b.Bottom == sub.height &&
                     b.Back == sub.depth;
  if ((flags & D3DLOCK_DISCARD) && whole) {
    sub.gpuDirty = false;  // the old contents are given up
  } else {
    sub.image->device->syncToCpu(sub);
  }
  BYTE* base = sub.data();
  out->RowPitch = static_cast<INT>(sub.rowPitch);
  out->SlicePitch = static_cast<INT>(sub.slicePitch);
  // The position is counted in blocks, not texels. With 4x4 blocks of 8 bytes, left 8 and top 4
  // give one row pitch plus 16 bytes.
  out->pBits = base + static_cast<size_t>(b.Front) * sub.slicePitch +
               static_cast<size_t>(b.Top / info->blockSize) * sub.rowPitch +
               static_cast<size_t>(b.Left / info->blockSize) * info->blockBytes;
  // The flags and the box are kept because the unlock call carries neither and needs both to
  // record the change.
  sub.locked = true;
  sub.lockFlags = flags;
  sub.lockBox = b;
  return D3D_OK;
}

HRESULT unlockSubResource(SubResource& sub) {
  if (!sub.locked) return D3DERR_INVALIDCALL;
  sub.locked = false;
  // The change is recorded here and not at the lock, since the caller writes through the pointer
  // in between. A read-only lock leaves no mark.
  if (!(sub.lockFlags & D3DLOCK_READONLY)) sub.markCpuDirty(sub.lockBox);
  return D3D_OK;
}

namespace {
D3DBOX boxFromRect(const RECT* rect, const SubResource& sub, bool* ok) {
  *ok = true;
  if (!rect) return sub.fullBox();
  // Negative edges must be caught before the conversion to unsigned, where -1 would become
  // 4294967295. The far edges are not compared with the level here; for locks lockSubResource does
  // that.
  if (rect->left < 0 || rect->top < 0 || rect->right < rect->left || rect->bottom < rect->top) {
    *ok = false;
    return {};
  }
  return D3DBOX{static_cast<UINT>(rect->left),
                static_cast<UINT>(rect->top),
                static_cast<UINT>(rect->right),
                static_cast<UINT>(rect->bottom),
                0,
                1};
}

// Format, usage and pool come from the image, the size from the single level. The type is a
// surface even when the image belongs to a texture.
void fillSurfaceDesc(const Image& image, const SubResource& sub, D3DSURFACE_DESC* desc) {
  desc->Format = image.format;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = image.usage;
  desc->Pool = image.pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = sub.width;
  desc->Height = sub.height;
}
}  // namespace

// ---------------------------------------------------------------------------
// Textures

template <class Iface>
DWORD BaseTextureImpl<Iface>::SetLOD(DWORD lod) {
  const DWORD old = image_->lod;
  // Only managed textures keep the value, limited to the last level: with 4 levels a request for 9
  // stores 3. In other pools the call changes nothing and returns the present value.
  if (image_->pool == D3DPOOL_MANAGED) image_->lod = std::min(lod, image_->levels - 1);
  return old;
}

template <class Iface>
HRESULT BaseTextureImpl<Iface>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) {
  // Other filters are refused and the previous choice stays in force.
  if (type != D3DTEXF_POINT && type != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  image_->autoGenFilter = type;
  return D3D_OK;
}

template <class Iface>
void BaseTextureImpl<Iface>::GenerateMipSubLevels() {
  // Without the usage bit the call does nothing. The levels are then the caller's own data and
  // must not be overwritten.
  if (image_->usage & D3DUSAGE_AUTOGENMIPMAP) this->device_->generateMips(*image_);
}

template <class Iface>
HRESULT BaseTextureImpl<Iface>::lockSub(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= image_->levels || face >= image_->faces) return D3DERR_INVALIDCALL;
  SubResource& sub = image_->sub(face, level);
  bool ok = false;
  // A two-dimensional lock is carried out as a box one slice deep. Only the row pitch and the
  // pointer go back to the caller, and the caller's structure is written only on success.
  const D3DBOX box = boxFromRect(rect, sub, &ok);
  if (!ok) return D3DERR_INVALIDCALL;
  D3DLOCKED_BOX lb{};
  const HRESULT hr = lockSubResource(sub, &box, flags, &lb);
  if (FAILED(hr)) return hr;
  locked->Pitch = lb.RowPitch;
  locked->pBits = lb.pBits;
  return D3D_OK;
}

template <class Iface>
HRESULT BaseTextureImpl<Iface>::unlockSub(UINT face, UINT level) {
  if (level >= image_->levels || face >= image_->faces) return D3DERR_INVALIDCALL;
  return unlockSubResource(image_->sub(face, level));
}

// One surface per level is made at once and owned by the texture. Each gets a plain pointer to the
// image and to the texture, which is sound because they live and die with it. Passing the texture
// as container also sends their reference counts to it.
TextureImpl::TextureImpl(DeviceBase* device, std::unique_ptr<Image> image) : BaseTextureImpl(device, std::move(image)) {
  for (UINT l = 0; l < image_->levels; ++l)
    surfaces_.push_back(std::make_unique<SurfaceImpl>(device, image_.get(), 0, l, this, this));
}

HRESULT TextureImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(static_cast<IDirect3DTexture9*>(this), riid, out,
                     {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DTexture9});
}

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= image_->levels) return D3DERR_INVALIDCALL;
  fillSurfaceDesc(*image_, image_->sub(0, level), desc);
  return D3D_OK;
}

// The AddRef on the surface counts on the texture, so a caller that holds only a level still keeps
// the whole texture alive. Asking twice for a level gives the same object.
HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  if (level >= image_->levels) {
    *surface = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *surface = surfaces_[level].get();
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT TextureImpl::AddDirtyRect(const RECT* rect) {
  bool ok = false;
  const D3DBOX box = boxFromRect(rect, image_->sub(0, 0), &ok);
  if (!ok) return D3DERR_INVALIDCALL;
  // The rectangle applies to the top level; the lower levels are marked whole, with no attempt to
  // scale it down. A null rectangle marks the top level whole as well.
  image_->sub(0, 0).markCpuDirty(box);
  for (UINT l = 1; l < image_->levels; ++l) image_->sub(0, l).markAllCpuDirty();
  return D3D_OK;
}

CubeTextureImpl::CubeTextureImpl(DeviceBase* device, std::unique_ptr<Image> image)
    : BaseTextureImpl(device, std::move(image)) {
  // The order, faces outside and levels inside, has to match the index face * levels + level used
  // in GetCubeMapSurface.
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < image_->levels; ++l)
      surfaces_.push_back(std::make_unique<SurfaceImpl>(device, image_.get(), f, l, this, this));
}

HRESULT CubeTextureImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(static_cast<IDirect3DCubeTexture9*>(this), riid, out,
                     {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DCubeTexture9});
}

HRESULT CubeTextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= image_->levels) return D3DERR_INVALIDCALL;
  // All faces have the same dimensions at a level, so face 0 answers for the other five.
  fillSurfaceDesc(*image_, image_->sub(0, level), desc);
  return D3D_OK;
}

HRESULT CubeTextureImpl::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  // The conversion to unsigned lets one comparison refuse negative face values as well as those
  // from 6 upwards.
  if (static_cast<UINT>(face) >= 6 || level >= image_->levels) {
    *surface = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *surface = surfaces_[face * image_->levels + level].get();
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT CubeTextureImpl::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                  DWORD flags) {
  return lockSub(static_cast<UINT>(face), level, locked, rect, flags);
}

HRESULT CubeTextureImpl::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  return unlockSub(static_cast<UINT>(face), level);
}

HRESULT CubeTextureImpl::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) {
  if (static_cast<UINT>(face) >= 6) return D3DERR_INVALIDCALL;
  bool ok = false;
  const D3DBOX box = boxFromRect(rect, image_->sub(face, 0), &ok);
  if (!ok) return D3DERR_INVALIDCALL;
  // Only the named face is marked; a caller that changed several faces has to call once for each.
  image_->sub(face, 0).markCpuDirty(box);
  for (UINT l = 1; l < image_->levels; ++l) image_->sub(face, l).markAllCpuDirty();
  return D3D_OK;
}

VolumeTextureImpl::VolumeTextureImpl(DeviceBase* device, std::unique_ptr<Image> image)
    : BaseTextureImpl(device, std::move(image)) {
  // Volumes get no image pointer, just their level and the texture, and pass their calls on to it.
  for (UINT l = 0; l < image_->levels; ++l) volumes_.push_back(std::make_unique<VolumeImpl>(l, this, this));
}

HRESULT VolumeTextureImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(
      static_cast<IDirect3DVolumeTexture9*>(this), riid, out,
      {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DBaseTexture9, &IID_IDirect3DVolumeTexture9});
}

HRESULT VolumeTextureImpl::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (!desc || level >= image_->levels) return D3DERR_INVALIDCALL;
  const SubResource& s = image_->sub(0, level);
  *desc = D3DVOLUME_DESC{image_->format, D3DRTYPE_VOLUME, image_->usage, image_->pool, s.width, s.height, s.depth};
  return D3D_OK;
}

HRESULT VolumeTextureImpl::GetVolumeLevel(UINT level, IDirect3DVolume9** volume) {
  if (!volume) return D3DERR_INVALIDCALL;
  if (level >= image_->levels) {
    *volume = nullptr;
    return D3DERR_INVALIDCALL;
  }
  *volume = volumes_[level].get();
  (*volume)->AddRef();
  return D3D_OK;
}

HRESULT VolumeTextureImpl::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (level >= image_->levels) return D3DERR_INVALIDCALL;
  // A null box locks the whole level, and a null result pointer is refused inside lockSubResource.
  return lockSubResource(image_->sub(0, level), box, flags, locked);
}

HRESULT VolumeTextureImpl::UnlockBox(UINT level) {
  if (level >= image_->levels) return D3DERR_INVALIDCALL;
  return unlockSubResource(image_->sub(0, level));
}

HRESULT VolumeTextureImpl::AddDirtyBox(const D3DBOX* box) {
  SubResource& top = image_->sub(0, 0);
  // The far edges are checked against the top level before it is marked. A null box stands for the
  // whole level.
  if (box && (box->Right > top.width || box->Bottom > top.height || box->Back > top.depth)) return D3DERR_INVALIDCALL;
  top.markCpuDirty(box ? *box : top.fullBox());
  for (UINT l = 1; l < image_->levels; ++l) image_->sub(0, l).markAllCpuDirty();
  return D3D_OK;
}

HRESULT VolumeImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DVolume9});
}

// The volume keeps no device of its own; its texture answers and adds the reference the caller
// must release.
HRESULT VolumeImpl::GetDevice(IDirect3DDevice9** device) { return container_->GetDevice(device); }

HRESULT VolumeImpl::GetContainer(REFIID riid, void** out) { return container_->QueryInterface(riid, out); }

HRESULT VolumeImpl::GetDesc(D3DVOLUME_DESC* desc) { return container_->GetLevelDesc(level_, desc); }

HRESULT VolumeImpl::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  return container_->LockBox(level_, locked, box, flags);
}

HRESULT VolumeImpl::UnlockBox() { return container_->UnlockBox(level_); }

// ---------------------------------------------------------------------------
// Surfaces

SurfaceImpl::SurfaceImpl(DeviceBase* device, std::unique_ptr<Image> image)
    : ResourceImpl(device, image->pool), owned_(std::move(image)), image_(owned_.get()) {}

// The tag only selects this overload. The ordinary constructor takes over the image first, then
// the surface is flagged as implicit.
SurfaceImpl::SurfaceImpl(DeviceBase* device, std::unique_ptr<Image> image, ImplicitTag)
    : SurfaceImpl(device, std::move(image)) {
  implicit_ = true;
}

// For a surface that is one level of a texture. It leaves owned_ empty, because the image belongs
// to the texture and must not be deleted from here.
SurfaceImpl::SurfaceImpl(DeviceBase* device, Image* image, UINT face, UINT level, IDirect3DBaseTexture9* container,
                         Object* containerObject)
    : ResourceImpl(device, image->pool),
      image_(image),
      face_(face),
      level_(level),
      container_(container),
      containerObject_(containerObject) {}

HRESULT SurfaceImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(static_cast<IDirect3DSurface9*>(this), riid, out,
                     {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DSurface9});
}

// A surface inside a texture has no public count of its own. The returned number is the texture's,
// so it also includes references to the texture and to its other levels.
ULONG SurfaceImpl::AddRef() { return containerObject_ ? containerObject_->addPublic() : addPublic(); }

// Releasing the last reference through a level may delete the texture and this surface with it.
ULONG SurfaceImpl::Release() { return containerObject_ ? containerObject_->releasePublic() : releasePublic(); }

HRESULT SurfaceImpl::GetContainer(REFIID riid, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  // A surface that stands alone names the device as its container.
  if (container_) return container_->QueryInterface(riid, out);
  return device_->QueryInterface(riid, out);
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  fillSurfaceDesc(*image_, sub(), desc);
  return D3D_OK;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  // This is the same SubResource the texture's own lock uses, so a level locked through the
  // texture cannot be locked again through its surface, and either side can unlock it.
  SubResource& s = sub();
  bool ok = false;
  const D3DBOX box = boxFromRect(rect, s, &ok);
  if (!ok) return D3DERR_INVALIDCALL;
  D3DLOCKED_BOX lb{};
  const HRESULT hr = lockSubResource(s, &box, flags, &lb);
  if (FAILED(hr)) return hr;
  locked->Pitch = lb.RowPitch;
  locked->pBits = lb.pBits;
  return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() { return unlockSubResource(sub()); }

// ---------------------------------------------------------------------------
// Buffers

HRESULT BufferBase::lock(UINT offset, UINT length, void** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  // The offset is tested first so that size - offset cannot wrap. Comparing the length with that
  // rest also avoids the sum: in a buffer of 100 bytes, offset 40 and length 4294967290 would add
  // up to 34 and look valid.
  if (offset > size || (length && (length > size - offset))) {
    *data = nullptr;
    logLine("buffer lock of %u bytes at %u outside the buffer of %u bytes", length, offset, size);
    return D3DERR_INVALIDCALL;
  }
  // Length 0 means the rest of the buffer. At an offset equal to the size nothing is left, and the
  // range is then not marked as changed.
  if (length == 0) length = size - offset;
  // Buffers may be locked several times at once, unlike surfaces, so locks are counted.
  ++lockCount;
  // Discard counts only for dynamic buffers and sets a flag; the bytes themselves are not cleared.
  if ((flags & D3DLOCK_DISCARD) && (usage & D3DUSAGE_DYNAMIC)) discarded = true;
  // The range is recorded at the lock, as unlock gets no range. Ranges merge into one: 0 to 16 and
  // 64 to 80 become 0 to 80.
  if (!(flags & D3DLOCK_READONLY) && length > 0) {
    if (!dirty) {
      dirty = true;
      dirtyBegin = offset;
      dirtyEnd = offset + length;
    } else {
      dirtyBegin = std::min(dirtyBegin, offset);
      dirtyEnd = std::max(dirtyEnd, offset + length);
    }
  }
  *data = bytes.data() + offset;
  return D3D_OK;
}

HRESULT BufferBase::unlock() {
  if (lockCount == 0) return D3DERR_INVALIDCALL;
  // Only the count changes here. The changed range stays recorded after the last unlock.
  --lockCount;
  return D3D_OK;
}

HRESULT VertexBufferImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(static_cast<IDirect3DVertexBuffer9*>(this), riid, out,
                     {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DVertexBuffer9});
}

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, size, fvf_};
  return D3D_OK;
}

HRESULT IndexBufferImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(static_cast<IDirect3DIndexBuffer9*>(this), riid, out,
                     {&IID_IUnknown, &IID_IDirect3DResource9, &IID_IDirect3DIndexBuffer9});
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, size};
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Declarations, shaders, queries

HRESULT VertexDeclImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DVertexDeclaration9});
}

HRESULT VertexDeclImpl::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // The end marker is not kept in elements but counted here, so three elements give a count of 4.
  // The count is output only: the room behind out is not checked, and a caller should ask with a
  // null pointer first.
  const UINT n = static_cast<UINT>(elements.size()) + 1;
  if (out) {
    std::copy(elements.begin(), elements.end(), out);
    out[n - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *count = n;
  return D3D_OK;
}

// Returns the first element with this usage and index, or null. The pointer leads into elements
// and must not outlive the declaration.
const D3DVERTEXELEMENT9* VertexDeclImpl::find(BYTE usage, BYTE index) const {
  for (const D3DVERTEXELEMENT9& e : elements)
    if (e.Usage == usage && e.UsageIndex == index) return &e;
  return nullptr;
}

HRESULT shaderFunction(const std::string& source, void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  // The shader's source text is handed back as its function, including the terminating zero: a
  // text of 3 characters needs 4 bytes.
  const UINT needed = static_cast<UINT>(source.size() + 1);
  if (!data) {
    *size = needed;
    return D3D_OK;
  }
  // Too little room is an error that leaves the size unchanged, unlike PrivateData::get, which
  // reports the needed size. Here the caller has to ask with null data.
  if (*size < needed) return D3DERR_INVALIDCALL;
  std::memcpy(data, source.c_str(), needed);
  *size = needed;
  return D3D_OK;
}

HRESULT VertexShaderImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DVertexShader9});
}
HRESULT VertexShaderImpl::GetFunction(void* data, UINT* size) { return shaderFunction(code.source, data, size); }

HRESULT PixelShaderImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DPixelShader9});
}
HRESULT PixelShaderImpl::GetFunction(void* data, UINT* size) { return shaderFunction(code.source, data, size); }

HRESULT QueryImpl::QueryInterface(REFIID riid, void** out) {
  return answerQuery(this, riid, out, {&IID_IUnknown, &IID_IDirect3DQuery9});
}

DWORD QueryImpl::GetDataSize() { return static_cast<DWORD>(sizeof(BOOL)); }

// Only event queries exist (CreateQuery refuses the others): the device
// works in order, so an issued event has always completed.
HRESULT QueryImpl::Issue(DWORD flags) {
  // An event has no beginning, so only the end flag is meaningful.
  if (!(flags & D3DISSUE_END)) return D3DERR_INVALIDCALL;
  issued_ = true;
  return D3D_OK;
}

HRESULT QueryImpl::GetData(void* data, DWORD size, DWORD) {
  // Before the first Issue the answer is S_FALSE, for not ready. After that the event counts as
  // reached at once, so a caller waiting in a loop does not spin.
  if (!issued_) return S_FALSE;
  // Null data is a plain question whether the result is ready and needs no size.
  if (!data) return D3D_OK;
  if (size < GetDataSize()) return D3DERR_INVALIDCALL;
  const BOOL done = TRUE;
  std::memcpy(data, &done, sizeof(done));
  return D3D_OK;
}

// Explicit instantiations of the templates defined here.
template class ObjectImpl<IDirect3DSurface9>;
// The member bodies are in this source file, so other files can link to them only for the
// interfaces listed here. A new object type built on these templates needs its own line.
template class ObjectImpl<IDirect3DTexture9>;
template class ObjectImpl<IDirect3DCubeTexture9>;
template class ObjectImpl<IDirect3DVolumeTexture9>;
template class ObjectImpl<IDirect3DVertexBuffer9>;
template class ObjectImpl<IDirect3DIndexBuffer9>;
template class ObjectImpl<IDirect3DVertexDeclaration9>;
template class ObjectImpl<IDirect3DVertexShader9>;
template class ObjectImpl<IDirect3DPixelShader9>;
template class ObjectImpl<IDirect3DStateBlock9>;
template class ObjectImpl<IDirect3DQuery9>;
template class BaseTextureImpl<IDirect3DTexture9>;
template class BaseTextureImpl<IDirect3DCubeTexture9>;
template class BaseTextureImpl<IDirect3DVolumeTexture9>;

}  // namespace detail
}  // namespace d3d9
