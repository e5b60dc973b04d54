// D3DX texture functions: image information, creation with D3DX's rules,
// loading files into textures, surface loading, mip filtering and saving.
#include "platform/d3dx9/d3dx9tex.h"

#include <cstring>
#include <memory>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/teximage.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"

using namespace d3dx9::detail;

namespace {

// Rounds up to a power of two: 0 gives 1, 300 gives 512 and 512 stays. The upper bound stops the
// shift at the top bit; one more would make p zero and the loop endless.
UINT nextPow2(UINT v) {
  UINT p = 1;
  while (p < v && p < 0x80000000u) p <<= 1;
  return p;
}

// Owns one COM reference and gives it back on scope exit, so early returns do not leak. release()
// hands the reference to the caller without dropping it.
template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T* release() {
    T* r = p;
    p = nullptr;
    return r;
  }
};

// The adapter format of the device's display mode (X8R8G8B8 when unknown).
D3DFORMAT adapterFormat(IDirect3DDevice9* device) {
  D3DDISPLAYMODE mode{};
  // Both a failed query and an unknown format lead to the default below, so callers get a usable
  // format to test against.
  if (SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format != D3DFMT_UNKNOWN) return mode.Format;
  return D3DFMT_X8R8G8B8;
}

// Asks Direct3D whether the adapter can hold this format for this kind of resource. If the device
// does not give out its Direct3D object, a format counts as usable when its layout is known.
bool formatUsable(IDirect3DDevice9* device, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
  if (format == D3DFMT_R8G8B8) return false;  // no card keeps 24-bit texels
  IDirect3D9* d3d = nullptr;
  if (FAILED(device->GetDirect3D(&d3d)) || !d3d) return d3d9::formatInfo(format) != nullptr;
  // Just the render-target and depth-stencil bits are passed on; other usage bits, such as
  // automatic mip maps, do not influence the choice of a format.
  const HRESULT hr = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat(device),
                                            usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type, format);
  // GetDirect3D hands out a reference, so it has to be returned on this path.
  d3d->Release();
  return SUCCEEDED(hr);
}

// The nearest format the device can use for a wanted one.
D3DFORMAT usableFormat(IDirect3DDevice9* device, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
  // With no format asked for, 32-bit colour with alpha is the starting point.
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = D3DFMT_A8R8G8B8;
  if (formatUsable(device, usage, type, format)) return format;
  const d3d9::FormatInfo* fi = d3d9::formatInfo(format);
  // Tried in order. A known format without alpha goes to X8R8G8B8 first, so R8G8B8 ends there
  // where the device allows it; the others start with A8R8G8B8, and the float formats come last.
  const D3DFORMAT fallbacks[] = {fi && !fi->hasAlpha ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8,
                                 D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F};
  for (D3DFORMAT f : fallbacks)
    if (formatUsable(device, usage, type, f)) return f;
  // Nothing fits, so the wanted format goes back unchanged and the device's own create call
  // decides.
  return format;
}

// With a colour key, the form of a format that has alpha.
D3DFORMAT withAlpha(D3DFORMAT f) {
  // A colour key marks texels as transparent, which needs an alpha channel to store. R5G6B5 gives
  // up one bit of green for it. Formats not listed pass through unchanged.
  switch (f) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
      return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R5G6B5:
      return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
      return D3DFMT_A4R4G4B4;
    case D3DFMT_X8B8G8R8:
      return D3DFMT_A8B8G8R8;
    case D3DFMT_L8:
      return D3DFMT_A8L8;
    default:
      return f;
  }
}

// Bends a request to what the device supports instead of rejecting it: sizes, then format, then
// level count, because the level count depends on the final size and usage. A null size, level or
// format pointer counts as "default" and gets no result, while usage has to be a valid pointer.
// Nothing is written back except usage until all values are settled.
HRESULT checkRequirements(IDirect3DDevice9* device, D3DRESOURCETYPE type, UINT* w, UINT* h, UINT* d, UINT* levels,
                          DWORD* usage, D3DFORMAT* format, D3DPOOL pool) {
  if (!device) return D3DERR_INVALIDCALL;
  (void)pool;
  // The structure starts zeroed and the limits are raised to at least 1, so a device that reports
  // no limit still gives a side of 1 and not 0.
  D3DCAPS9 caps{};
  device->GetDeviceCaps(&caps);
  const UINT maxSide = type == D3DRTYPE_VOLUMETEXTURE ? std::max(1u, static_cast<UINT>(caps.MaxVolumeExtent))
                                                      : std::max(1u, static_cast<UINT>(caps.MaxTextureWidth));
  // The values that leave a size open, zero among them.
  auto isDefault = [](UINT v) {
    return v == 0 || v == D3DX_DEFAULT || v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
  };
  UINT W = w ? *w : 0, H = h ? *h : 0, D = d ? *d : 1;
  // With both sides open the size is 256x256; with one open it copies the other, so 100 by default
  // becomes 100x100. A cube request has no height pointer and gets its height this way.
  if (isDefault(W) && isDefault(H)) {
    W = H = 256;
  } else if (isDefault(W)) {
    W = H;
  } else if (isDefault(H)) {
    H = W;
  }
  if (isDefault(D)) D = 1;
  // A device with the conditional flag accepts other sizes under restrictions, so no rounding is
  // forced on it.
  const bool needPow2 =
      (caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
  if (needPow2) {
    W = nextPow2(W);
    H = nextPow2(H);
    D = nextPow2(D);
  }
  // Clamped after rounding, because rounding up can pass the limit: 3000 becomes 4096, and a limit
  // of 2048 brings it down to 2048.
  W = std::min(W, maxSide);
  H = std::min(H, maxSide);
  D = std::min(D, maxSide);
  // Cube faces are square, so the larger side counts for both.
  if (type == D3DRTYPE_CUBETEXTURE) W = H = std::max(W, H);

  D3DFORMAT f = format ? *format : D3DFMT_UNKNOWN;
  f = usableFormat(device, *usage, type, f);
  const d3d9::FormatInfo* fi = d3d9::formatInfo(f);
  // Block-compressed textures go without automatic mip maps. The bit is cleared before the level
  // count is chosen, so such a texture gets an ordinary chain below.
  if (fi && fi->compressed && (*usage & D3DUSAGE_AUTOGENMIPMAP)) *usage &= ~D3DUSAGE_AUTOGENMIPMAP;

  const UINT full = fullMipChain(W, H, type == D3DRTYPE_VOLUMETEXTURE ? D : 1);
  UINT L = levels ? *levels : 0;
  if (*usage & D3DUSAGE_AUTOGENMIPMAP) {
    // A texture with automatic mip maps may be created with 0 or 1 levels only, so any explicit
    // count turns into 1.
    L = (L == 0 || L == D3DX_DEFAULT || L == D3DX_FROM_FILE) ? 0 : 1;
  } else if (L == 0 || L == D3DX_DEFAULT || L == D3DX_FROM_FILE || L > full) {
    L = full;
  }
  if (w) *w = W;
  if (h) *h = H;
  if (d) *d = D;
  if (levels) *levels = L;
  if (format) *format = f;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Access to the texels of any texture level as an ImageData-like view.

struct Target {
  // Wraps a texture of any of the three kinds. At most one of tex, cube and vol is set, in step
  // with type, and none of the pointers owns a reference, so the texture has to outlive this
  // object.
  IDirect3DBaseTexture9* base = nullptr;
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  IDirect3DVolumeTexture9* vol = nullptr;
  UINT faces = 1;

  // For another resource type all three typed pointers stay null; functions that accept a caller's
  // texture check type before they touch a level.
  explicit Target(IDirect3DBaseTexture9* b) : base(b), type(b->GetType()) {
    if (type == D3DRTYPE_TEXTURE) tex = static_cast<IDirect3DTexture9*>(b);
    if (type == D3DRTYPE_CUBETEXTURE) cube = static_cast<IDirect3DCubeTexture9*>(b), faces = 6;
    if (type == D3DRTYPE_VOLUMETEXTURE) vol = static_cast<IDirect3DVolumeTexture9*>(b);
  }
  UINT levels() const { return base->GetLevelCount(); }
  // Depth is 1 for anything but a volume, which lets callers treat all kinds alike. On failure
  // format, width and height are left as they were.
  bool desc(UINT level, D3DFORMAT& f, UINT& w, UINT& h, UINT& d) const {
    d = 1;
    if (vol) {
      D3DVOLUME_DESC vd{};
      if (FAILED(vol->GetLevelDesc(level, &vd))) return false;
      f = vd.Format, w = vd.Width, h = vd.Height, d = vd.Depth;
      return true;
    }
    D3DSURFACE_DESC sd{};
    if (FAILED(tex ? tex->GetLevelDesc(level, &sd) : cube->GetLevelDesc(level, &sd))) return false;
    f = sd.Format, w = sd.Width, h = sd.Height;
    return true;
  }
  // The face counts for cube maps alone. A slice pitch of 0 means there are no slices, and
  // readLevel and writeLevel put in a full slice's size then. The outputs are meaningful only if
  // the result is a success.
  HRESULT lock(UINT face, UINT level, DWORD flags, BYTE*& bits, UINT& rowPitch, UINT& slicePitch) {
    if (vol) {
      D3DLOCKED_BOX lb{};
      HRESULT hr = vol->LockBox(level, &lb, nullptr, flags);
      bits = static_cast<BYTE*>(lb.pBits), rowPitch = lb.RowPitch, slicePitch = lb.SlicePitch;
      return hr;
    }
    D3DLOCKED_RECT lr{};
    HRESULT hr = tex ? tex->LockRect(level, &lr, nullptr, flags)
                     : cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, &lr, nullptr, flags);
    bits = static_cast<BYTE*>(lr.pBits), rowPitch = lr.Pitch, slicePitch = 0;
    return hr;
  }
  // Takes the same face and level as the matching lock.
  void unlock(UINT face, UINT level) {
    if (vol) vol->UnlockBox(level);
    else if (tex) tex->UnlockRect(level);
    else cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
  }
};

// Copies packed bytes into a locked level (or back) row by row.
void copyRows(BYTE* dst, UINT dstRow, UINT dstSlice, const BYTE* src, UINT srcRow, UINT srcSlice, UINT rowBytes,
              UINT rows, UINT slices) {
  // The two sides can have different pitches, so only rowBytes of each row are copied and padding
  // stays untouched. For compressed formats a row is a row of blocks. Offsets are computed in
  // size_t so that large volumes do not overflow 32 bits.
  for (UINT z = 0; z < slices; ++z)
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(dst + size_t(z) * dstSlice + size_t(y) * dstRow, src + size_t(z) * srcSlice + size_t(y) * srcRow,
                  rowBytes);
}

// Writes one level from either float texels or raw bytes; raw wins if given, and otherwise floats
// must not be null. Raw bytes have to be in the level's own format and size and tightly packed,
// since they are copied without conversion.
HRESULT writeLevel(Target& t, UINT face, UINT level, const FloatImage* floats, const std::vector<BYTE>* raw) {
  D3DFORMAT f = D3DFMT_UNKNOWN;
  UINT w = 0, h = 0, d = 0;
  if (!t.desc(level, f, w, h, d)) return D3DERR_INVALIDCALL;
  BYTE* bits = nullptr;
  UINT row = 0, slice = 0;
  HRESULT hr = t.lock(face, level, 0, bits, row, slice);
  if (FAILED(hr)) return hr;
  const UINT rowBytes = d3d9::formatRowPitch(f, w), rows = d3d9::formatRowCount(f, h);
  // The 2D and cube locks report no slice pitch, so one full level stands in for it.
  if (!slice) slice = row * rows;
  bool ok = true;
  if (raw) {
    copyRows(bits, row, slice, raw->data(), rowBytes, rowBytes * rows, rowBytes, rows, d);
  } else {
    ok = encodeBlock(*floats, f, bits, row, slice);
  }
  // Reached on encoding failure as well, so the level does not stay locked.
  t.unlock(face, level);
  return ok ? D3D_OK : D3DERR_INVALIDCALL;
}

// Copies a level out without row padding, in the layout writeLevel takes as raw bytes and
// decodePacked expects.
bool readLevel(Target& t, UINT face, UINT level, std::vector<BYTE>& out) {
  D3DFORMAT f = D3DFMT_UNKNOWN;
  UINT w = 0, h = 0, d = 0;
  if (!t.desc(level, f, w, h, d)) return false;
  BYTE* bits = nullptr;
  UINT row = 0, slice = 0;
  if (FAILED(t.lock(face, level, D3DLOCK_READONLY, bits, row, slice))) return false;
  const UINT rowBytes = d3d9::formatRowPitch(f, w), rows = d3d9::formatRowCount(f, h);
  if (!slice) slice = row * rows;
  // Sized for all slices of a volume; depth is 1 for the other kinds.
  out.resize(size_t(rowBytes) * rows * d);
  copyRows(out.data(), rowBytes, rowBytes * rows, bits, row, slice, rowBytes, rows, d);
  t.unlock(face, level);
  return true;
}

// Turns the packed bytes of readLevel into float texels; the pitches follow from format and size
// because there is no padding.
bool decodePacked(D3DFORMAT f, const std::vector<BYTE>& bytes, UINT w, UINT h, UINT d, FloatImage& out) {
  const UINT row = d3d9::formatRowPitch(f, w), rows = d3d9::formatRowCount(f, h);
  return decodeBlock(f, bytes.data(), row, row * rows, w, h, d, out);
}

// Fills every face and level of a new texture from an image.
HRESULT fillTexture(Target& t, const ImageData& img, UINT srcFaces, bool volumeSlice0, DWORD filter, DWORD mipFilter,
                    D3DCOLOR colorKey) {
  // Each level is filled in one of three ways: the file's bytes as they are, the file's level
  // decoded and resampled, or a reduction of the level above. A 300x200 image with one level in a
  // 512x256 texture has level 0 resampled, and all further levels are made from their predecessor.
  const UINT levels = t.levels();
  for (UINT face = 0; face < t.faces; ++face) {
    // A texture with more faces than the source repeats the source's last face. srcFaces has to be
    // at least 1, or the subtraction wraps around.
    const UINT sf = std::min(face, srcFaces - 1);
    FloatImage previous;  // the level above, when it was made in floats
    bool havePrevious = false;
    for (UINT level = 0; level < levels; ++level) {
      D3DFORMAT lf = D3DFMT_UNKNOWN;
      UINT lw = 0, lh = 0, ld = 0;
      if (!t.desc(level, lf, lw, lh, ld)) return D3DERR_INVALIDCALL;
      const UINT iw = levelSide(img.width, level), ih = levelSide(img.height, level);
      // When a flat texture is filled from a volume image, one slice is read.
      const UINT id = volumeSlice0 ? 1 : levelSide(img.depth, level);
      const bool fileHasLevel = level < img.levels;
      // Raw copying needs equal size and format and no colour key, since a key has to change
      // texels. A volume image with several slices is excluded too, as its data holds more than
      // the single slice wanted.
      if (fileHasLevel && iw == lw && ih == lh && id == ld && img.format == lf && colorKey == 0 &&
          (!volumeSlice0 || img.depth == 1)) {
        HRESULT hr = writeLevel(t, face, level, nullptr, &img.sub(sf, level));
        if (FAILED(hr)) return hr;
        // Any floats kept from before belong to an older level; the flag makes the next reduced
        // level read this one back.
        havePrevious = false;
        continue;
      }
      FloatImage cur;
      // Level 0 comes from the file whatever its size. Later levels come from the file only if
      // their size matches exactly; otherwise they are derived, so the chain stays consistent with
      // the resized level above.
      if (level == 0 || (fileHasLevel && iw == lw && ih == lh && id == ld)) {
        const std::vector<BYTE>& src = img.sub(sf, level);
        FloatImage decoded;
        const UINT row = d3d9::formatRowPitch(img.format, iw), rows = d3d9::formatRowCount(img.format, ih);
        if (!decodeBlock(img.format, src.data(), row, row * rows, iw, ih, id, decoded)) return D3DXERR_INVALIDDATA;
        // Applied before resampling, because filtering would mix the key colour into neighbouring
        // texels and it could no longer be told apart.
        if (colorKey) applyColorKey(decoded, colorKey);
        cur = resample(decoded, lw, lh, ld, filter);
      } else {
        if (!havePrevious) {  // the level above went in as it was: read it back
          std::vector<BYTE> bytes;
          // level is at least 1 here, since level 0 takes the other branch.
          if (!readLevel(t, face, level - 1, bytes)) return D3DERR_INVALIDCALL;
          D3DFORMAT pf = D3DFMT_UNKNOWN;
          UINT pw = 0, ph = 0, pd = 0;
          t.desc(level - 1, pf, pw, ph, pd);
          if (!decodePacked(pf, bytes, pw, ph, pd, previous)) return D3DERR_INVALIDCALL;
        }
        // Reducing from floats avoids rounding to the texture's format and back at each step.
        cur = nextMip(previous, mipFilter);
        // The reduced size can differ from the size the device reports for the level, so it is
        // brought to the exact one before encoding.
        if (cur.width != lw || cur.height != lh || cur.depth != ld) cur = resample(cur, lw, lh, ld, D3DX_FILTER_BOX);
      }
      HRESULT hr = writeLevel(t, face, level, &cur, nullptr);
      if (FAILED(hr)) return hr;
      // Moved after the write, so cur is no longer needed.
      previous = std::move(cur);
      havePrevious = true;
    }
  }
  // Matters for textures with automatic mip maps, whose lower levels the device derives from what
  // was just written.
  t.base->GenerateMipSubLevels();
  return D3D_OK;
}

// Turns a requested side into texels: for a 300-texel image, the default gives 512, and the
// non-power-of-two and from-file values give 300. An explicit size is taken as it is.
// checkRequirements can still change the result.
UINT fileSide(UINT wanted, UINT fileSize) {
  if (wanted == 0 || wanted == D3DX_DEFAULT) return nextPow2(fileSize);
  if (wanted == D3DX_DEFAULT_NONPOW2 || wanted == D3DX_FROM_FILE) return fileSize;
  return wanted;
}

// Decodes a whole image file from memory and logs the reason on failure. `what` is the public
// function's name, so that the log names the call the program made.
bool decodeFile(LPCVOID data, UINT size, ImageData& img, const char* what) {
  std::string why;
  if (!data || size == 0) {
    texLog("%s: no image data", what);
    return false;
  }
  if (!readImage(static_cast<const BYTE*>(data), size, img, why)) {
    texLog("%s: %s", what, why.c_str());
    return false;
  }
  return true;
}

// Shared path of the file loaders: settle size and format, create the texture, fill it, and hand
// it over. *out is written only on full success.
HRESULT createFromImage(IDirect3DDevice9* device, const ImageData& img, D3DRESOURCETYPE type, UINT width, UINT height,
                        UINT depth, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                        DWORD mipFilter, D3DCOLOR colorKey, IDirect3DBaseTexture9** out, const char* what) {
  UINT w = fileSide(width, img.width), h = fileSide(height, img.height);
  UINT d = type == D3DRTYPE_VOLUMETEXTURE ? fileSide(depth, img.depth) : 1;
  // "From file" means the number of levels the image holds; other values go on to
  // checkRequirements, which turns the default into a full chain.
  UINT levels = mipLevels == D3DX_FROM_FILE ? img.levels : mipLevels;
  D3DFORMAT f = format;
  // An open format follows the image. With a colour key it moves to a relative with alpha, while a
  // format the caller named is not changed for the key.
  if (f == D3DFMT_UNKNOWN || f == D3DFMT_FROM_FILE) f = colorKey ? withAlpha(img.format) : img.format;
  HRESULT hr = checkRequirements(device, type, &w, &h, &d, &levels, &usage, &f, pool);
  if (FAILED(hr)) return hr;
  // Owns the new texture until the end, so a failure while filling it releases it.
  ComRef<IDirect3DBaseTexture9> tex;
  if (type == D3DRTYPE_TEXTURE) {
    // The create call writes a typed pointer, so each branch has a local of its own and converts
    // it to the base type afterwards.
    IDirect3DTexture9* t = nullptr;
    hr = device->CreateTexture(w, h, levels, usage, f, pool, &t, nullptr);
    tex.p = t;
  } else if (type == D3DRTYPE_CUBETEXTURE) {
    IDirect3DCubeTexture9* t = nullptr;
    // One edge is enough, because checkRequirements made width and height equal.
    hr = device->CreateCubeTexture(w, levels, usage, f, pool, &t, nullptr);
    tex.p = t;
  } else {
    IDirect3DVolumeTexture9* t = nullptr;
    hr = device->CreateVolumeTexture(w, h, d, levels, usage, f, pool, &t, nullptr);
    tex.p = t;
  }
  // A call that reports success but leaves no texture counts as a failure too.
  if (FAILED(hr) || !tex.p) {
    texLog("%s: the device refused a %ux%ux%u texture with %u levels (error 0x%08x)", what, w, h, d, levels,
           static_cast<unsigned>(hr));
    return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
  }
  Target t(tex.p);
  // A flat texture made from a volume image takes the first slice.
  const bool slice0 = type != D3DRTYPE_VOLUMETEXTURE && img.type == D3DRTYPE_VOLUMETEXTURE;
  // A 2D texture made from a cube-map image uses face 0 alone.
  hr = fillTexture(t, img, type == D3DRTYPE_CUBETEXTURE ? img.faces : 1, slice0, filter, mipFilter, colorKey);
  if (FAILED(hr)) {
    texLog("%s: the texels could not be written (error 0x%08x)", what, static_cast<unsigned>(hr));
    return hr;
  }
  *out = tex.release();
  return D3D_OK;
}

// Accepts a null path and reports it as unreadable, so the callers need no check of their own.
bool readFileW(LPCWSTR path, std::vector<std::uint8_t>& bytes, const char* what) {
  if (!path || !win32::readWholeFile(path, bytes)) {
    texLog("%s: cannot read \"%s\"", what, path ? win32::wideToUtf8(path).c_str() : "(null)");
    return false;
  }
  return true;
}

// Each char becomes one wchar_t without any code-page conversion, which holds for ASCII paths. A
// null path becomes an empty string, so the result can be passed on without a null check.
std::wstring widen(LPCSTR path) { return path ? std::wstring(path, path + std::strlen(path)) : std::wstring(); }

}  // namespace

// ---------------------------------------------------------------------------
// Image information

HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID data, UINT size, D3DXIMAGE_INFO* info) {
  // Works on a local structure and copies it at the end, so a failure leaves the caller's info
  // untouched. info may be null to test whether the data is a readable image.
  if (!data || size == 0) return D3DERR_INVALIDCALL;
  D3DXIMAGE_INFO i{};
  std::string why;
  if (!readImageInfo(static_cast<const BYTE*>(data), size, i, why)) {
    texLog("D3DXGetImageInfoFromFileInMemory: %s", why.c_str());
    return D3DXERR_INVALIDDATA;
  }
  if (info) *info = i;
  return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileW(LPCWSTR file, D3DXIMAGE_INFO* info) {
  std::vector<std::uint8_t> bytes;
  // A file that cannot be read gives "not available", distinct from "invalid data" for a file that
  // is not a known image.
  if (!readFileW(file, bytes, "D3DXGetImageInfoFromFile")) return D3DERR_NOTAVAILABLE;
  return D3DXGetImageInfoFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), info);
}

HRESULT D3DXGetImageInfoFromFileA(LPCSTR file, D3DXIMAGE_INFO* info) {
  return D3DXGetImageInfoFromFileW(widen(file).c_str(), info);
}

// ---------------------------------------------------------------------------
// Creation

HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* w, UINT* h, UINT* levels, DWORD usage,
                                     D3DFORMAT* format, D3DPOOL pool) {
  // usage is a by-value copy, so a bit that the check clears is not reported back to the caller.
  // The same holds for the cube and volume versions.
  return checkRequirements(device, D3DRTYPE_TEXTURE, w, h, nullptr, levels, &usage, format, pool);
}

HRESULT D3DXCheckCubeTextureRequirements(IDirect3DDevice9* device, UINT* size, UINT* levels, DWORD usage,
                                         D3DFORMAT* format, D3DPOOL pool) {
  // The edge goes in as the width; without a height pointer the check copies the width.
  return checkRequirements(device, D3DRTYPE_CUBETEXTURE, size, nullptr, nullptr, levels, &usage, format, pool);
}

HRESULT D3DXCheckVolumeTextureRequirements(IDirect3DDevice9* device, UINT* w, UINT* h, UINT* d, UINT* levels,
                                           DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
  return checkRequirements(device, D3DRTYPE_VOLUMETEXTURE, w, h, d, levels, &usage, format, pool);
}

HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // The check rewrites the local copies, and the texture is created with the corrected values,
  // usage included. The caller therefore can get another size or format than it asked for.
  HRESULT hr = checkRequirements(device, D3DRTYPE_TEXTURE, &w, &h, nullptr, &levels, &usage, &format, pool);
  if (SUCCEEDED(hr)) hr = device->CreateTexture(w, h, levels, usage, format, pool, out, nullptr);
  return hr;
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Follows the 2D version; the edge alone is carried through the check.
  HRESULT hr = checkRequirements(device, D3DRTYPE_CUBETEXTURE, &size, nullptr, nullptr, &levels, &usage, &format, pool);
  if (SUCCEEDED(hr)) hr = device->CreateCubeTexture(size, levels, usage, format, pool, out, nullptr);
  return hr;
}

HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* device, UINT w, UINT h, UINT d, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // As for 2D, with the depth rounded and clamped along with the other sides.
  HRESULT hr = checkRequirements(device, D3DRTYPE_VOLUMETEXTURE, &w, &h, &d, &levels, &usage, &format, pool);
  if (SUCCEEDED(hr)) hr = device->CreateVolumeTexture(w, h, d, levels, usage, format, pool, out, nullptr);
  return hr;
}

// ---------------------------------------------------------------------------
// Loading files into textures

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                            IDirect3DTexture9** out) {
  // *out is cleared right after the argument check, so any later failure leaves a null texture.
  // The palette parameter is accepted and ignored.
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  ImageData img;
  if (!decodeFile(data, size, img, "D3DXCreateTextureFromFileInMemoryEx")) return D3DXERR_INVALIDDATA;
  IDirect3DBaseTexture9* base = nullptr;
  HRESULT hr = createFromImage(device, img, D3DRTYPE_TEXTURE, width, height, 1, mipLevels, usage, format, pool, filter,
                               mipFilter, colorKey, &base, "D3DXCreateTextureFromFileInMemoryEx");
  if (FAILED(hr)) return hr;
  // Describes the image file, not the texture, which can differ in size, format and level count.
  if (info) *info = img.info();
  *out = static_cast<IDirect3DTexture9*>(base);
  return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size, IDirect3DTexture9** out) {
  // The defaults mean sides rounded up to powers of two, a full mip chain, the image's own format
  // where the device can use it, the managed pool and no colour key.
  return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                             D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                             nullptr, out);
}

HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, LPCWSTR file, UINT width, UINT height, UINT mipLevels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** out) {
  // Cleared here as well, since the in-memory version is not reached when the file cannot be read.
  if (out) *out = nullptr;
  std::vector<std::uint8_t> bytes;
  if (!readFileW(file, bytes, "D3DXCreateTextureFromFileEx")) return D3DERR_NOTAVAILABLE;
  // The file's bytes have to live only for this call, because the texels are written into the
  // texture before it returns.
  return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width, height,
                                             mipLevels, usage, format, pool, filter, mipFilter, colorKey, info, palette,
                                             out);
}

HRESULT D3DXCreateTextureFromFileW(IDirect3DDevice9* device, LPCWSTR file, IDirect3DTexture9** out) {
  // The same defaults as for D3DXCreateTextureFromFileInMemory.
  return D3DXCreateTextureFromFileExW(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, out);
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** out) {
  return D3DXCreateTextureFromFileW(device, widen(file).c_str(), out);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                PALETTEENTRY*, IDirect3DCubeTexture9** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  ImageData img;
  if (!decodeFile(data, size, img, "D3DXCreateCubeTextureFromFileInMemoryEx")) return D3DXERR_INVALIDDATA;
  // Stricter than the 2D loader: a flat or volume image is refused, not spread over six faces.
  if (img.type != D3DRTYPE_CUBETEXTURE) {
    texLog("D3DXCreateCubeTextureFromFileInMemoryEx: the image is not a cube map");
    return D3DXERR_INVALIDDATA;
  }
  IDirect3DBaseTexture9* base = nullptr;
  // The edge serves as both width and height, and depth is fixed at 1.
  HRESULT hr = createFromImage(device, img, D3DRTYPE_CUBETEXTURE, edge, edge, 1, mipLevels, usage, format, pool, filter,
                               mipFilter, colorKey, &base, "D3DXCreateCubeTextureFromFileInMemoryEx");
  if (FAILED(hr)) return hr;
  if (info) *info = img.info();
  *out = static_cast<IDirect3DCubeTexture9*>(base);
  return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                              IDirect3DCubeTexture9** out) {
  // Open edge and level count: the edge is rounded up to a power of two and the chain is complete.
  return D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, out);
}

HRESULT D3DXCreateCubeTextureFromFileExW(IDirect3DDevice9* device, LPCWSTR file, UINT edge, UINT mipLevels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                         D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                         IDirect3DCubeTexture9** out) {
  // Keeps the caller's pointer null if reading the file fails.
  if (out) *out = nullptr;
  std::vector<std::uint8_t> bytes;
  if (!readFileW(file, bytes, "D3DXCreateCubeTextureFromFileEx")) return D3DERR_NOTAVAILABLE;
  return D3DXCreateCubeTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), edge, mipLevels,
                                                 usage, format, pool, filter, mipFilter, colorKey, info, palette, out);
}

HRESULT D3DXCreateCubeTextureFromFileW(IDirect3DDevice9* device, LPCWSTR file, IDirect3DCubeTexture9** out) {
  // Passes the same open edge and level count as the short in-memory version.
  return D3DXCreateCubeTextureFromFileExW(device, file, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, out);
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width,
                                                  UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                                  D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                  IDirect3DVolumeTexture9** out) {
  if (!device || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  ImageData img;
  if (!decodeFile(data, size, img, "D3DXCreateVolumeTextureFromFileInMemoryEx")) return D3DXERR_INVALIDDATA;
  // Flat images are let through and give a volume from the image's own depth; a cube map has no
  // slices to offer.
  if (img.type == D3DRTYPE_CUBETEXTURE) {
    texLog("D3DXCreateVolumeTextureFromFileInMemoryEx: a cube map is not a volume");
    return D3DXERR_INVALIDDATA;
  }
  IDirect3DBaseTexture9* base = nullptr;
  // The one loader that passes a caller's depth on; its default is rounded up from the image's
  // depth in the same way as the sides.
  HRESULT hr = createFromImage(device, img, D3DRTYPE_VOLUMETEXTURE, width, height, depth, mipLevels, usage, format,
                               pool, filter, mipFilter, colorKey, &base, "D3DXCreateVolumeTextureFromFileInMemoryEx");
  if (FAILED(hr)) return hr;
  if (info) *info = img.info();
  *out = static_cast<IDirect3DVolumeTexture9*>(base);
  return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, LPCVOID data, UINT size,
                                                IDirect3DVolumeTexture9** out) {
  // Leaves all three sides and the level count open, so they follow the image after rounding.
  return D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 0, nullptr, nullptr, out);
}

HRESULT D3DXCreateVolumeTextureFromFileExW(IDirect3DDevice9* device, LPCWSTR file, UINT width, UINT height, UINT depth,
                                           UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                           DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                           PALETTEENTRY* palette, IDirect3DVolumeTexture9** out) {
  // Cleared before the file is read, as in the other file loaders.
  if (out) *out = nullptr;
  std::vector<std::uint8_t> bytes;
  if (!readFileW(file, bytes, "D3DXCreateVolumeTextureFromFileEx")) return D3DERR_NOTAVAILABLE;
  return D3DXCreateVolumeTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), width, height,
                                                   depth, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                                                   info, palette, out);
}

HRESULT D3DXCreateVolumeTextureFromFileW(IDirect3DDevice9* device, LPCWSTR file, IDirect3DVolumeTexture9** out) {
  // Same defaults as the short in-memory version.
  return D3DXCreateVolumeTextureFromFileExW(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, out);
}

// ---------------------------------------------------------------------------
// Surfaces and volumes

namespace {

// Converts a box of texels through floats: decode, apply the colour key, resize, encode. The key
// comes before the resize so that filtering does not blur the key colour. A slice pitch of 0 is
// passed for flat data, where the depth is 1.
HRESULT loadBox(D3DFORMAT dstFormat, BYTE* dstBits, UINT dstRow, UINT dstSlice, UINT dw, UINT dh, UINT dd,
                const BYTE* src, D3DFORMAT srcFormat, UINT srcRow, UINT srcSlice, UINT sw, UINT sh, UINT sdp,
                DWORD filter, D3DCOLOR key) {
  FloatImage in;
  if (!decodeBlock(srcFormat, src, srcRow, srcSlice, sw, sh, sdp, in)) return D3DERR_INVALIDCALL;
  if (key) applyColorKey(in, key);
  FloatImage out = resample(in, dw, dh, dd, filter);
  return encodeBlock(out, dstFormat, dstBits, dstRow, dstSlice) ? D3D_OK : D3DERR_INVALIDCALL;
}

// The address of texel (x, y) of a packed source (block formats: its block).
const BYTE* texelAddress(D3DFORMAT f, const BYTE* base, UINT pitch, LONG x, LONG y) {
  // Example for 4x4 blocks of 8 bytes: texel (8, 4) lies in block row 1, block 2, so the address
  // is base + pitch + 16. Positions inside a block round down to its start. The format has to be a
  // known one, which both callers check first.
  const d3d9::FormatInfo* fi = d3d9::formatInfo(f);
  return base + size_t(y / fi->blockSize) * pitch + size_t(x / fi->blockSize) * fi->blockBytes;
}

bool rectOk(const RECT& r, UINT w, UINT h) {
  // Refuses empty and reversed rectangles. The signed tests come first, so right and bottom are
  // known to be positive when they are cast to unsigned.
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= w &&
         static_cast<UINT>(r.bottom) <= h;
}

}  // namespace

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* dst, const PALETTEENTRY*, const RECT* dstRect, LPCVOID src,
                                  D3DFORMAT srcFormat, UINT srcPitch, const PALETTEENTRY*, const RECT* srcRect,
                                  DWORD filter, D3DCOLOR key) {
  // The source rectangle is required, because a bare pointer says nothing about the size of the
  // picture. Both palettes are ignored.
  if (!dst || !src || !srcRect || !d3d9::formatInfo(srcFormat)) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(dst->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  const RECT dr = dstRect ? *dstRect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  // The destination is checked against the surface. For the source only order and sign can be
  // checked; the caller answers for the memory behind it.
  if (!rectOk(dr, desc.Width, desc.Height) || srcRect->left < 0 || srcRect->top < 0 ||
      srcRect->right <= srcRect->left || srcRect->bottom <= srcRect->top)
    return D3DERR_INVALIDCALL;
  const d3d9::FormatInfo* sfi = d3d9::formatInfo(srcFormat);
  // A compressed source has to start on a block corner, since texelAddress can reach whole blocks
  // only.
  if (sfi->compressed && (srcRect->left % 4 || srcRect->top % 4)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr{};
  // Locking with the rectangle makes pBits point at its top left corner, so no offset is added
  // below.
  HRESULT hr = dst->LockRect(&lr, &dr, 0);
  if (FAILED(hr)) return hr;
  const UINT sw = srcRect->right - srcRect->left, sh = srcRect->bottom - srcRect->top;
  // A source and destination of different sizes are matched by the filter inside loadBox.
  hr = loadBox(desc.Format, static_cast<BYTE*>(lr.pBits), lr.Pitch, 0, dr.right - dr.left, dr.bottom - dr.top, 1,
               texelAddress(srcFormat, static_cast<const BYTE*>(src), srcPitch, srcRect->left, srcRect->top), srcFormat,
               srcPitch, 0, sw, sh, 1, filter, key);
  // Runs for a failed conversion too, so the surface does not stay locked.
  dst->UnlockRect();
  return hr;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dst, const PALETTEENTRY* dstPal, const RECT* dstRect,
                                   IDirect3DSurface9* src, const PALETTEENTRY* srcPal, const RECT* srcRect,
                                   DWORD filter, D3DCOLOR key) {
  if (!dst || !src) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC sd{};
  if (FAILED(src->GetDesc(&sd))) return D3DERR_INVALIDCALL;
  // The whole surface stands in for a missing rectangle, and the memory version below is then
  // given one, as it requires.
  const RECT sr = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
  if (!rectOk(sr, sd.Width, sd.Height)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr{};
  // Locks the full surface, so the rectangle can be applied later by the memory version, counted
  // from the surface's origin.
  HRESULT hr = src->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  // Copy the source first: source and destination may be the same surface.
  std::vector<BYTE> copy(size_t(lr.Pitch) * d3d9::formatRowCount(sd.Format, sd.Height));
  std::memcpy(copy.data(), lr.pBits, copy.size());
  // Unlocked before the destination is locked: if both are the same surface, a second lock would
  // be refused.
  src->UnlockRect();
  // The copy kept the padding of the locked rows, so it is read with the same pitch.
  return D3DXLoadSurfaceFromMemory(dst, dstPal, dstRect, copy.data(), sd.Format, lr.Pitch, srcPal, &sr, filter, key);
}

HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* dst, const PALETTEENTRY* dstPal, const RECT* dstRect,
                                        LPCVOID data, UINT size, const RECT* srcRect, DWORD filter, D3DCOLOR key,
                                        D3DXIMAGE_INFO* info) {
  if (!dst) return D3DERR_INVALIDCALL;
  ImageData img;
  if (!decodeFile(data, size, img, "D3DXLoadSurfaceFromFileInMemory")) return D3DXERR_INVALIDDATA;
  const RECT sr = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(img.width), static_cast<LONG>(img.height)};
  if (!rectOk(sr, img.width, img.height)) return D3DERR_INVALIDCALL;
  // Reads the top level of the image's first face, which is tightly packed, so the pitch follows
  // from format and width.
  HRESULT hr = D3DXLoadSurfaceFromMemory(dst, dstPal, dstRect, img.sub(0, 0).data(), img.format,
                                         d3d9::formatRowPitch(img.format, img.width), nullptr, &sr, filter, key);
  // info is filled in only after the surface was written.
  if (SUCCEEDED(hr) && info) *info = img.info();
  return hr;
}

HRESULT D3DXLoadVolumeFromMemory(IDirect3DVolume9* dst, const PALETTEENTRY*, const D3DBOX* dstBox, LPCVOID src,
                                 D3DFORMAT srcFormat, UINT srcRow, UINT srcSlice, const PALETTEENTRY*,
                                 const D3DBOX* srcBox, DWORD filter, D3DCOLOR key) {
  // As with surfaces, the source box is required because nothing else tells the source's extent.
  if (!dst || !src || !srcBox || !d3d9::formatInfo(srcFormat)) return D3DERR_INVALIDCALL;
  D3DVOLUME_DESC desc{};
  if (FAILED(dst->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  // D3DBOX lists left, top, right and bottom before front and back, so the zero for front stands
  // in fifth place.
  const D3DBOX db = dstBox ? *dstBox : D3DBOX{0, 0, desc.Width, desc.Height, 0, desc.Depth};
  // Box fields are unsigned, so no test for negative values is needed; empty or reversed boxes are
  // refused on both sides.
  if (db.Left >= db.Right || db.Top >= db.Bottom || db.Front >= db.Back || db.Right > desc.Width ||
      db.Bottom > desc.Height || db.Back > desc.Depth || srcBox->Left >= srcBox->Right ||
      srcBox->Top >= srcBox->Bottom || srcBox->Front >= srcBox->Back)
    return D3DERR_INVALIDCALL;
  D3DLOCKED_BOX lb{};
  HRESULT hr = dst->LockBox(&lb, &db, 0);
  if (FAILED(hr)) return hr;
  // texelAddress finds the place within a slice, and whole slices are added for the front of the
  // box.
  const BYTE* s = texelAddress(srcFormat, static_cast<const BYTE*>(src), srcRow, srcBox->Left, srcBox->Top) +
                  size_t(srcBox->Front) * srcSlice;
  hr = loadBox(desc.Format, static_cast<BYTE*>(lb.pBits), lb.RowPitch, lb.SlicePitch, db.Right - db.Left,
               db.Bottom - db.Top, db.Back - db.Front, s, srcFormat, srcRow, srcSlice, srcBox->Right - srcBox->Left,
               srcBox->Bottom - srcBox->Top, srcBox->Back - srcBox->Front, filter, key);
  // The box is unlocked whether or not the conversion worked.
  dst->UnlockBox();
  return hr;
}

// Rebuilds the levels below srcLevel for each face and leaves srcLevel and those above it as they
// are. Each new level is made from the one before, kept in floats, so rounding to the texture's
// format does not add up along the chain.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY*, UINT srcLevel, DWORD filter) {
  if (!texture) return D3DERR_INVALIDCALL;
  Target t(texture);
  if (t.type != D3DRTYPE_TEXTURE && t.type != D3DRTYPE_CUBETEXTURE && t.type != D3DRTYPE_VOLUMETEXTURE)
    return D3DERR_INVALIDCALL;
  // Default means the top level; it has to be replaced before the range check, which would refuse
  // it.
  if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
  const UINT levels = t.levels();
  if (srcLevel >= levels) return D3DERR_INVALIDCALL;
  if (levels == 1) {
    texture->GenerateMipSubLevels();  // automatic mip maps, when the texture has them
    return D3D_OK;
  }
  for (UINT face = 0; face < t.faces; ++face) {
    std::vector<BYTE> bytes;
    // Each face starts again from its own source level.
    if (!readLevel(t, face, srcLevel, bytes)) return D3DERR_INVALIDCALL;
    D3DFORMAT f = D3DFMT_UNKNOWN;
    UINT w = 0, h = 0, d = 0;
    t.desc(srcLevel, f, w, h, d);
    FloatImage cur;
    if (!decodePacked(f, bytes, w, h, d, cur)) return D3DERR_INVALIDCALL;
    for (UINT level = srcLevel + 1; level < levels; ++level) {
      t.desc(level, f, w, h, d);
      cur = nextMip(cur, filter);
      // Brings the result to the exact size of the level, as encoding into it requires.
      if (cur.width != w || cur.height != h || cur.depth != d) cur = resample(cur, w, h, d, D3DX_FILTER_BOX);
      // An error ends the work at once, and the levels written so far stay changed.
      HRESULT hr = writeLevel(t, face, level, &cur, nullptr);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// Goes through floats to 8-bit RGBA, so any format decodeBlock reads can be written to a plain
// image file. Takes one tightly packed slice.
HRESULT encodeRgbaFile(D3DXIMAGE_FILEFORMAT format, D3DFORMAT f, const std::vector<BYTE>& bytes, UINT w, UINT h,
                       std::vector<BYTE>& out) {
  FloatImage img;
  const UINT row = d3d9::formatRowPitch(f, w), rows = d3d9::formatRowCount(f, h);
  if (!decodeBlock(f, bytes.data(), row, row * rows, w, h, 1, img)) {
    texLog("D3DXSaveTextureToFile: texels of format %d cannot be read", static_cast<int>(f));
    return D3DERR_INVALIDCALL;
  }
  // Four bytes per texel, in step with the four floats per texel that the loop reads.
  std::vector<BYTE> rgba(size_t(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) {
    const float v = img.texels[i];
    // Clamps and rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. Written as "not greater
    // than zero" so that NaN lands on 0 as well, instead of reaching the cast.
    rgba[i] = !(v > 0.0f) ? 0 : v >= 1.0f ? 255 : static_cast<BYTE>(v * 255.0f + 0.5f);
  }
  std::string why;
  if (!writeStbImage(format, w, h, rgba, out, why)) {
    texLog("D3DXSaveTextureToFile: %s", why.c_str());
    return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

}  // namespace

namespace d3dx9 {

// Reads the texture into an image and encodes it as a file in memory. DDS gets all faces, mip
// levels and slices; the other formats get the top level of the first face, and for a volume its
// first slice.
HRESULT saveTextureToMemory(D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture, std::vector<BYTE>& out) {
  out.clear();
  if (!texture) return D3DERR_INVALIDCALL;
  // Refuses formats it has no writer for before any level is locked.
  if (format != D3DXIFF_DDS && format != D3DXIFF_PNG && format != D3DXIFF_BMP && format != D3DXIFF_TGA &&
      format != D3DXIFF_JPG) {
    texLog("D3DXSaveTextureToFile: file format %d is not written here", static_cast<int>(format));
    return D3DERR_INVALIDCALL;
  }
  Target t(texture);
  if (t.type != D3DRTYPE_TEXTURE && t.type != D3DRTYPE_CUBETEXTURE && t.type != D3DRTYPE_VOLUMETEXTURE)
    return D3DERR_INVALIDCALL;
  ImageData img;
  UINT d = 1;
  // Fills format and size of the image directly from the top level.
  if (!t.desc(0, img.format, img.width, img.height, d)) return D3DERR_INVALIDCALL;
  img.depth = d;
  img.type = t.type;
  img.faces = t.faces;
  img.levels = format == D3DXIFF_DDS ? t.levels() : 1;
  // One entry per face and level. For the plain formats the entries of faces beyond the first stay
  // empty, as the loop below skips them.
  img.subs.assign(size_t(img.faces) * img.levels, {});
  for (UINT face = 0; face < (format == D3DXIFF_DDS ? img.faces : 1); ++face)
    for (UINT level = 0; level < img.levels; ++level)
      if (!readLevel(t, face, level, img.sub(face, level))) {
        texLog("D3DXSaveTextureToFile: level %u of face %u cannot be read", level, face);
        return D3DERR_INVALIDCALL;
      }
  if (format == D3DXIFF_DDS) {
    std::string why;
    if (!writeDDS(img, out, why)) {
      texLog("D3DXSaveTextureToFile: %s", why.c_str());
      return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
  }
  std::vector<BYTE> first = img.sub(0, 0);
  // readLevel stores slices one after another, so cutting the data to one slice's length keeps the
  // first. For a flat texture the length does not change.
  first.resize(levelBytes(img.format, img.width, img.height, 1));  // a volume's first slice
  return encodeRgbaFile(format, img.format, first, img.width, img.height, out);
}

// Each step runs only if the one before succeeded, and the pointers start as null, so the releases
// at the end fit any point of failure.
HRESULT saveRenderTargetToMemory(IDirect3DDevice9* device, D3DXIMAGE_FILEFORMAT format, std::vector<BYTE>& out) {
  out.clear();
  if (!device) return D3DERR_INVALIDCALL;
  // A system-memory texture of the target's own size and format takes the
  // picture; it is written from there.
  IDirect3DSurface9* target = nullptr;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DSurface9* copy = nullptr;
  D3DSURFACE_DESC desc{};
  HRESULT result = device->GetRenderTarget(0, &target);
  if (SUCCEEDED(result)) result = target->GetDesc(&desc);
  if (SUCCEEDED(result))
    result = D3DXCreateTexture(device, desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, &texture);
  if (SUCCEEDED(result)) result = texture->GetSurfaceLevel(0, &copy);
  // Direct3D 9 copies a render target only into a system-memory surface of the same size and
  // format, hence the extra texture.
  if (SUCCEEDED(result)) result = device->GetRenderTargetData(target, copy);
  if (SUCCEEDED(result)) result = saveTextureToMemory(format, texture, out);
  if (copy) copy->Release();
  if (texture) texture->Release();
  if (target) target->Release();
  // Success without any bytes is turned into an error, so a caller that gets success has a file to
  // store.
  if (SUCCEEDED(result) && out.empty()) result = E_FAIL;
  return result;
}

}  // namespace d3dx9

HRESULT D3DXSaveTextureToFileW(LPCWSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY*) {
  if (!file) return D3DERR_INVALIDCALL;
  std::vector<BYTE> bytes;
  // The file is encoded completely in memory before the disk is touched, so a failed encoding
  // leaves an existing file as it was.
  HRESULT hr = d3dx9::saveTextureToMemory(format, texture, bytes);
  if (FAILED(hr)) return hr;
  if (!win32::writeWholeFileAtomic(file, bytes.data(), bytes.size())) {
    texLog("D3DXSaveTextureToFile: cannot write \"%s\"", win32::wideToUtf8(file).c_str());
    return E_FAIL;
  }
  return D3D_OK;
}

HRESULT D3DXSaveTextureToFileA(LPCSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DBaseTexture9* texture,
                               const PALETTEENTRY* palette) {
  // Has to be checked here: widen turns null into an empty string, which the wide version would
  // not recognise as a missing path.
  if (!file) return D3DERR_INVALIDCALL;
  return D3DXSaveTextureToFileW(widen(file).c_str(), format, texture, palette);
}

// Saves a rectangle of a surface, or all of it without one, as a single level. The palette is
// ignored.
HRESULT D3DXSaveSurfaceToFileW(LPCWSTR file, D3DXIMAGE_FILEFORMAT format, IDirect3DSurface9* surface,
                               const PALETTEENTRY*, const RECT* rect) {
  if (!file || !surface) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC desc{};
  if (FAILED(surface->GetDesc(&desc))) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
  if (!rectOk(r, desc.Width, desc.Height)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr{};
  // The lock starts at the rectangle's corner, so the rows are copied from pBits without an
  // offset.
  HRESULT hr = surface->LockRect(&lr, &r, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  ImageData img;
  img.format = desc.Format;
  img.width = r.right - r.left;
  img.height = r.bottom - r.top;
  // Format and size have to be set first, since they determine how much memory the image needs.
  img.allocate();
  const UINT row = d3d9::formatRowPitch(img.format, img.width), rows = d3d9::formatRowCount(img.format, img.height);
  // Removes the row padding, because the writers expect packed rows. One slice is copied, so the
  // source's slice pitch of 0 plays no part.
  copyRows(img.sub(0, 0).data(), row, row * rows, static_cast<const BYTE*>(lr.pBits), lr.Pitch, 0, row, rows, 1);
  // The image now has its own copy, so the surface is free again before the slower encoding and
  // writing.
  surface->UnlockRect();
  std::vector<BYTE> bytes;
  std::string why;
  if (format == D3DXIFF_DDS) {
    if (!writeDDS(img, bytes, why)) {
      texLog("D3DXSaveSurfaceToFile: %s", why.c_str());
      return D3DERR_INVALIDCALL;
    }
  } else {
    // Formats other than DDS are not filtered here; one that the image writer does not support
    // comes back as an error.
    hr = encodeRgbaFile(format, img.format, img.sub(0, 0), img.width, img.height, bytes);
    if (FAILED(hr)) return hr;
  }
  // Reached only with a complete encoding, as in D3DXSaveTextureToFileW.
  if (!win32::writeWholeFileAtomic(file, bytes.data(), bytes.size())) {
    texLog("D3DXSaveSurfaceToFile: cannot write \"%s\"", win32::wideToUtf8(file).c_str());
    return E_FAIL;
  }
  return D3D_OK;
}
