/*
 * Creates, loads, cuts, locks and samples 2D Direct3D textures. Each way of making one starts with
 * clear() and, on success, leaves m_texture, m_rect and m_created set; loads from files go through
 * loadImage(), where the size limits act. Textures in D3DPOOL_DEFAULT also record how they were
 * made, so that recreate() can take the same path again after release(). Texel access works on
 * state cached by lockRect(): getPixel(), setPixel() and sampleBicubic() need a lock held, while
 * readPixel() needs the texture unlocked because it takes its own.
 */
#include "engine/graphics/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/MyLogger.h"
#include "engine/graphics/TextureLimits.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"

namespace Trov {

namespace {

MyLogFile& log2D() { return moduleLog(LogModule::Texture2D); }

// Goes through a signed 32-bit value so that a failure prints as the same negative number whatever
// the width of long: 0x8876086C gives -2005530516.
long hrText(HRESULT hr) { return static_cast<long>(static_cast<std::int32_t>(hr)); }

bool is32Bit(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

// D3DFMT_UNKNOWN on failure makes is32Bit() say no and sends getPixel() and setPixel() to their
// refusing default case.
D3DFORMAT levelFormat(IDirect3DTexture9* t, UINT level) {
  D3DSURFACE_DESC d{};
  if (!t || FAILED(t->GetLevelDesc(level, &d))) return D3DFMT_UNKNOWN;
  return d.Format;
}

int intAttribute(const XMLNode& node, const wchar_t* name, int fallback, bool* present = nullptr) {
  const XMLAttribute* a = node.getAttribute(name);
  if (present) *present = a != nullptr;
  return a ? a->getInt() : fallback;
}

// A float to a byte as the texel writer rounds it.
BYTE byteOf(float v) {
  // NaN needs its own test, since both range comparisons are false for it and converting it to an
  // integer is undefined. In range, 0.5 gives 127.5 + 0.5, so 128.
  if (std::isnan(v) || v <= 0.0f) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<BYTE>(v * 255.0f + 0.5f);
}

// Component times 65535, truncated, its low 16 bits (out-of-range values
// wrap as the integer conversion of the original did; NaN gives 0).
WORD wordOf(float v) {
  const double d = static_cast<double>(v) * 65535.0;
  if (std::isnan(d)) return 0;
  // The clamp keeps infinities and huge values inside the 64-bit range, where the integer
  // conversion is defined. Examples: 0.5 gives 32767, and 2.0 gives 131070, whose low 16 bits are
  // 65534.
  const double c = std::clamp(d, -9.0e18, 9.0e18);
  return static_cast<WORD>(static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) & 0xffffu);
}

// 1/255 as the nearest float, so that byte 255 reads as 1.0.
constexpr float kByteScale = 0.003921568859368563f;

}  // namespace

Texture2D::Texture2D() = default;

// The copy shares the Direct3D texture and the source, and takes a reference on both for its own
// destructor to give back. The lock state is left at its defaults: a lock held by the original is
// not the copy's to use or to undo.
Texture2D::Texture2D(const Texture2D& other)
    : BaseTexture(other),
      m_rect(other.m_rect),
      m_width(other.m_width),
      m_height(other.m_height),
      m_texture(other.m_texture),
      m_fileInfo(other.m_fileInfo),
      m_source(other.m_source),
      m_scaleX(other.m_scaleX),
      m_scaleY(other.m_scaleY) {
  if (m_texture) m_texture->AddRef();
  if (m_source) m_source->addRef();
}

Texture2D::~Texture2D() {
  if (m_locked && m_texture) m_texture->UnlockRect(0);
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  releaseSource();
}

void Texture2D::releaseSource() {
  if (m_source) m_source->dropReference();
  m_source = nullptr;
}

// The caller owns the returned object. A 2D replacement takes the place of the shared texture and
// gets a reference of the copy's own, so the caller keeps the one it holds; a null replacement or
// one of another type is ignored, and the copy goes on sharing the original's texture.
BaseTexture* Texture2D::clone(IDirect3DBaseTexture9* replacement) {
  auto* copy = new Texture2D(*this);
  if (replacement && replacement->GetType() == D3DRTYPE_TEXTURE) {
    if (copy->m_texture) copy->m_texture->Release();
    copy->m_texture = static_cast<IDirect3DTexture9*>(replacement);
    copy->m_texture->AddRef();
  }
  return copy;
}

// Leaves m_fileInfo, the sizes and m_source as they are. recreate() depends on this: it passes
// m_source to createPartFromTexture(), which calls clear() before using it.
void Texture2D::clear() {
  if (m_locked && m_texture) m_texture->UnlockRect(0);
  m_locked = false;
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  m_created = false;
  clearFilters();
  m_scaleX = 1.0f;
  m_scaleY = 1.0f;
}

// Gives up only the Direct3D texture. Unlike clear() it keeps filters and scale factors and does
// not reset m_created itself; the creation record also stays for recreate().
void Texture2D::release() {
  if (m_locked && m_texture) m_texture->UnlockRect(0);
  m_locked = false;
  if (m_texture) m_texture->Release();
  m_texture = nullptr;
  markReleased();
}

// Does nothing unless release() came first. While beginRecreate() and endRecreate() bracket the
// work, the create methods test m_recreating and skip a second registration for device loss.
void Texture2D::recreate() {
  if (!m_released) return;
  beginRecreate();
  TextureLoadOptions options(0, 4294967295u, true, true);
  switch (m_creationKind) {
    case kFromNode: {
      XMLNode node(m_creationNode);
      createFromNode(node, options);
      break;
    }
    case kPart: {
      // Works on a copy because the create methods take a node they may change, and the recorded
      // one must serve for the next device loss too.
      XMLNode node(m_creationNode);
      // The source must have its Direct3D texture back by now, otherwise the part fails with "has
      // no texture".
      createPartFromTexture(node, m_source);
      break;
    }
    case kEmpty:
      // The arguments go by value, so create() can overwrite m_fileInfo while using them. It
      // stores the requested size there and not the rounded one, so the same request is repeated.
      create(m_fileInfo.Width, m_fileInfo.Height, m_fileInfo.MipLevels, m_fileInfo.Usage, m_fileInfo.Format,
             m_fileInfo.Pool);
      break;
    case kFromFileName: {
      TextureFileInfo info;
      const std::wstring fileName = m_fileName;
      createFromFileName(fileName, options, info);
      break;
    }
    default:
      break;
  }
  endRecreate();
}

bool Texture2D::create(UINT width, UINT height, UINT levels, UINT usage, D3DFORMAT format, D3DPOOL pool) {
  clear();
  m_fileInfo.Width = width;
  m_fileInfo.Height = height;
  m_fileInfo.MipLevels = levels;
  m_fileInfo.Usage = usage;
  m_fileInfo.Format = format;
  m_fileInfo.Pool = pool;
  UINT w = width, h = height;
  // Only the Direct3D texture is rounded up. A request for 100 x 60 makes a 128 x 64 texture,
  // while m_width, m_height and m_rect stay at 100 x 60.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    w = textureNextPow2(w);
    h = textureNextPow2(h);
  }
  IDirect3DDevice9* dev = device();
  if (dev && SUCCEEDED(D3DXCreateTexture(dev, w, h, levels, usage, format, pool, &m_texture))) {
    m_created = true;
    // Only the default pool needs a record: Direct3D restores managed textures by itself after a
    // device loss.
    if (pool == D3DPOOL_DEFAULT && !m_recreating) registerForDeviceLoss(kEmpty);
    m_width = width;
    m_height = height;
    m_fileInfo.ImageInfo.Width = width;
    m_fileInfo.ImageInfo.Height = height;
    m_fileInfo.ImageInfo.Format = format;
    m_fileInfo.ImageInfo.ResourceType = D3DRTYPE_TEXTURE;
    m_rect = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  }
  return m_created;
}

// Expects clear() to have run, so that the scale factors are 1 when no limit applies, and
// m_fileInfo to hold the load parameters. The caller registers for device loss, since only it
// knows the creation kind.
bool Texture2D::loadImage(const BYTE* data, UINT count, TextureLoadOptions& options, D3DFORMAT format) {
  IDirect3DDevice9* dev = device();
  const TextureLimits& limits = TextureLimits::global();
  bool limited = false;
  UINT limitedW = 0, limitedH = 0;
  if (limits.maximumOn || limits.minimumOn || limits.scaleOn) {
    // The size of the image in the file; the header is enough to learn it.
    D3DXIMAGE_INFO info{};
    if (SUCCEEDED(D3DXGetImageInfoFromFileInMemory(data, count, &info))) {
      m_fileInfo.Width = info.Width;
      m_fileInfo.Height = info.Height;
      m_fileInfo.Filter = D3DX_FILTER_LINEAR;
      // limitSize() reduces the width and height in place and returns the factors. Both are kept:
      // the size goes to D3DX and becomes m_width and m_height, the factors later convert the
      // TEX_RECT coordinates of parts.
      const TextureLoadOptions::Factors f = options.limitSize(m_fileInfo.Width, m_fileInfo.Height);
      m_scaleX = f.x;
      m_scaleY = f.y;
      limited = true;
      limitedW = m_fileInfo.Width;
      limitedH = m_fileInfo.Height;
    }
  }
  // Without a device the load counts as failed and takes the same exit as a D3DX error.
  const HRESULT hr = dev ? D3DXCreateTextureFromFileInMemoryEx(
                               dev, data, count, m_fileInfo.Width, m_fileInfo.Height, m_fileInfo.MipLevels,
                               m_fileInfo.Usage, format, m_fileInfo.Pool, m_fileInfo.Filter, m_fileInfo.MipFilter,
                               m_fileInfo.ColorKey, &m_fileInfo.ImageInfo, m_fileInfo.pPalette, &m_texture)
                         : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    m_texture = nullptr;
    return false;
  }
  m_created = true;
  m_fileInfo.Format = m_fileInfo.ImageInfo.Format;
  // The limited size itself (the factors times the file's size would lose
  // a texel to float rounding).
  m_width = limited ? limitedW : static_cast<UINT>(m_fileInfo.ImageInfo.Width * static_cast<double>(m_scaleX));
  m_height = limited ? limitedH : static_cast<UINT>(m_fileInfo.ImageInfo.Height * static_cast<double>(m_scaleY));
  // D3DX fills ImageInfo with the size of the image in the file, so it is overwritten here to
  // agree with the size reported by the texture.
  m_fileInfo.ImageInfo.Width = m_width;
  m_fileInfo.ImageInfo.Height = m_height;
  m_fileInfo.Width = m_width;
  m_fileInfo.Height = m_height;
  m_rect = RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  return true;
}

bool Texture2D::createFromFileName(const std::wstring& fileName, TextureLoadOptions& options, TextureFileInfo& info) {
  static const wchar_t* kOp = L"Trov::Texture2D::createFromFileName";
  TROV_LOG(log2D(), 0, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(log2D());
  clear();
  m_fileInfo = info;
  // Added after the caller's info is copied, so the caller's own structure stays unchanged.
  m_fileInfo.Usage |= D3DUSAGE_AUTOGENMIPMAP;
  TextureFileBytes bytes;
  if (!readFileBytes(fileName, bytes, log2D(), kOp)) return false;
  if (!loadImage(bytes.data, bytes.count, options, D3DFMT_UNKNOWN)) {
    TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" couldn't create Texture: " << getName() << L"!" << std::endl);
    return false;
  }
  if (m_fileInfo.Pool == D3DPOOL_DEFAULT && !m_recreating) registerForDeviceLoss(kFromFileName);
  TROV_LOG(log2D(), 25, LOG_TYPE_INFO, kOp << L" " << getName() << L" is OK" << std::endl);
  return m_created;
}

bool Texture2D::createFromNode(XMLNode& node, TextureLoadOptions& options) {
  static const wchar_t* kOp = L"Trov::Texture2D::createFromNode";
  TROV_LOG(log2D(), 0, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(log2D());
  clear();
  loadFilters(node);
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  if (const XMLNode* info = node.getChild(TextureFileInfo::kNodeName)) m_fileInfo.load(*info);
  // A copy, because loadImage() takes options it may change. Options given in the node replace the
  // caller's as a whole; the two are not merged.
  TextureLoadOptions own = options;
  if (const XMLNode* quality = node.getChild(TextureLoadOptions::kNodeName)) own = TextureLoadOptions::load(*quality);
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) return false;
  TextureFileBytes bytes;
  if (!readFileBytes(*fileNode, bytes, log2D(), std::wstring(kOp) + L" Textur2D " + getName())) return false;
  if (!loadImage(bytes.data, bytes.count, own, m_fileInfo.Format)) {
    TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" couldn't create Texture: " << getName() << L"!" << std::endl);
    return false;
  }
  if (m_fileInfo.Pool == D3DPOOL_DEFAULT && !m_recreating) {
    // The node is kept only when recreate() will need it, and only after a successful load.
    m_creationNode = node;
    registerForDeviceLoss(kFromNode);
  }
  TROV_LOG(log2D(), 25, LOG_TYPE_INFO, kOp << L" " << getName() << L" is OK" << std::endl);
  return m_created;
}

bool Texture2D::createPartFromTexture(XMLNode& node, Texture2D* source) {
  static const wchar_t* kOp = L"Trov::Texture2D::createPartFromTexture";
  TROV_LOG(log2D(), 10, LOG_TYPE_INFO, kOp << std::endl);
  LogBlock block(log2D());
  clear();
  // A texture cannot be a part of itself: clear() has just dropped the texture that would be cut.
  if (!source || source == this) {
    TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" no source texture" << std::endl);
    return false;
  }
  m_scaleX = source->m_scaleX;
  m_scaleY = source->m_scaleY;
  loadFilters(node);
  m_fileName = source->m_fileName;
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  const bool cut = intAttribute(node, L"CUT", 0) != 0;
  const bool pow2 = intAttribute(node, L"POW2", 1) != 0;
  const XMLNode* rectNode = node.getChild(L"TEX_RECT");
  if (!rectNode) {
    TROV_LOG(log2D(), 50, LOG_TYPE_ERROR, kOp << L" no TEX_RECT Node found!" << std::endl);
    return false;
  }
  // A coordinate the node does not give is 0.
  bool hasRight = false, hasBottom = false;
  const int l = intAttribute(*rectNode, L"L", 0), t = intAttribute(*rectNode, L"T", 0);
  int r = intAttribute(*rectNode, L"R", 0, &hasRight), b = intAttribute(*rectNode, L"B", 0, &hasBottom);
  // R and B win over W and H when both are given. With L = 10, W = 20 and no R, r becomes 30. The
  // sum is made in 64 bits so that it cannot overflow.
  if (!hasRight) r = static_cast<int>(static_cast<long long>(l) + intAttribute(*rectNode, L"W", 0));
  if (!hasBottom) b = static_cast<int>(static_cast<long long>(t) + intAttribute(*rectNode, L"H", 0));

  m_fileInfo = source->m_fileInfo;
  if (const XMLNode* info = node.getChild(TextureFileInfo::kNodeName)) {
    // A FILE_INFO child replaces the source's settings entirely, starting from defaults, so fields
    // are not inherited one by one.
    m_fileInfo = TextureFileInfo();
    m_fileInfo.load(*info);
  }
  // TEX_RECT counts in texels of the unreduced file, so it is scaled like the source was and
  // truncated. With a factor of 0.5, L = 11 and R = 30 become 5 and 15, a width of 10.
  RECT rect{static_cast<LONG>(l * static_cast<double>(m_scaleX)), static_cast<LONG>(t * static_cast<double>(m_scaleY)),
            static_cast<LONG>(r * static_cast<double>(m_scaleX)), static_cast<LONG>(b * static_cast<double>(m_scaleY))};
  // The rectangle must lie inside the source's Direct3D texture.
  D3DSURFACE_DESC sourceDesc{};
  if (!source->m_texture || FAILED(source->m_texture->GetLevelDesc(0, &sourceDesc))) {
    TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" source " << source->getName() << L" has no texture" << std::endl);
    return false;
  }
  // Empty and reversed rectangles are refused as well. The casts to UINT come last, when left and
  // top are known not to be negative and right and bottom to be larger.
  if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
      static_cast<UINT>(rect.right) > sourceDesc.Width || static_cast<UINT>(rect.bottom) > sourceDesc.Height) {
    TROV_LOG(log2D(), 100, LOG_TYPE_ERROR,
             kOp << L" TEX_RECT (" << rect.left << L", " << rect.top << L", " << rect.right << L", " << rect.bottom
                 << L") outside the texture " << source->getName() << std::endl);
    return false;
  }
  m_width = static_cast<UINT>(rect.right - rect.left);
  m_height = static_cast<UINT>(rect.bottom - rect.top);
  m_fileInfo.Width = m_width;
  m_fileInfo.Height = m_height;

  // Cut out only 32-bit texels (the copy moves 32-bit words): the formats
  // the entries name and the source's real texels.
  if (cut && is32Bit(m_fileInfo.Format) && is32Bit(source->m_fileInfo.Format) &&
      is32Bit(levelFormat(source->m_texture, 0))) {
    TROV_LOG(log2D(), 0, LOG_TYPE_INFO, kOp << L" Cutting out" << std::endl);
    // The texture may be larger than the part. The texels go to its top-left corner, and m_rect
    // marks the area they fill.
    const UINT w = pow2 ? textureNextPow2(m_width) : m_width, h = pow2 ? textureNextPow2(m_height) : m_height;
    IDirect3DTexture9* tex = nullptr;
    HRESULT hr = D3DXCreateTexture(device(), w, h, 0, m_fileInfo.Usage, m_fileInfo.Format, m_fileInfo.Pool, &tex);
    if (FAILED(hr) || !tex) {
      TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" D3DXCreateTexture() failed: " << hrText(hr) << std::endl);
      return false;
    }
    D3DLOCKED_RECT src{}, dst{};
    // From here to the two unlocks, each exit must undo the locks already taken and release tex,
    // which belongs to m_texture only at the end.
    hr = source->m_texture->LockRect(0, &src, &rect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
      tex->Release();
      TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" src LockRect() failed: " << hrText(hr) << std::endl);
      return false;
    }
    m_rect = RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    hr = tex->LockRect(0, &dst, &m_rect, 0);
    if (FAILED(hr)) {
      source->m_texture->UnlockRect(0);
      tex->Release();
      TROV_LOG(log2D(), 100, LOG_TYPE_ERROR, kOp << L" dst LockRect() failed: " << hrText(hr) << std::endl);
      return false;
    }
    // Copies row by row because the two textures can have different pitches, either of which may
    // exceed the width times 4 bytes.
    for (UINT y = 0; y < m_height; ++y)
      std::memcpy(static_cast<BYTE*>(dst.pBits) + static_cast<size_t>(y) * dst.Pitch,
                  static_cast<const BYTE*>(src.pBits) + static_cast<size_t>(y) * src.Pitch,
                  static_cast<size_t>(m_width) * 4);
    // Both are unlocked before either result is looked at, so that a failure of the first does not
    // leave the source locked.
    const HRESULT dstUnlock = tex->UnlockRect(0);
    const HRESULT srcUnlock = source->m_texture->UnlockRect(0);
    if (FAILED(dstUnlock)) {
      tex->Release();
      TROV_LOG(log2D(), 50, LOG_TYPE_ERROR, kOp << L" dst UnlockRect() failed " << hrText(dstUnlock) << std::endl);
      return false;
    }
    if (FAILED(srcUnlock)) {
      tex->Release();
      TROV_LOG(log2D(), 50, LOG_TYPE_ERROR, kOp << L" src UnlockRect() failed " << hrText(srcUnlock) << std::endl);
      return false;
    }
    // The smaller levels from the copied one (they would stay black).
    D3DXFilterTexture(tex, nullptr, 0, D3DX_DEFAULT);
    m_texture = tex;
  } else {
    // Without cutting, the part holds its own reference to the source's Direct3D texture, and
    // m_rect gives its place there. Code that draws or reads the part has to add that offset, as
    // readPixel() does.
    m_texture = source->m_texture;
    m_texture->AddRef();
    m_rect = rect;
  }
  m_created = true;
  TROV_LOG(log2D(), 25, LOG_TYPE_INFO, kOp << L" " << getName() << L" is OK" << std::endl);
  if (m_fileInfo.Pool == D3DPOOL_DEFAULT && !m_recreating) {
    m_creationNode = node;
    // The new reference is taken before the old one is dropped. On a repeated call with the same
    // source, the other order could destroy the source in between.
    source->addRef();
    releaseSource();
    m_source = source;
    registerForDeviceLoss(kPart);
  }
  return m_created;
}

// ---------------------------------------------------------------------------
// Texel access

bool Texture2D::lockRect(UINT level, D3DLOCKED_RECT& lockedRect, const RECT& rect, DWORD flags) {
  // One lock at a time for each object, since the pitch, bits, size and format cached below
  // describe a single rectangle.
  if (!m_created || m_locked || !m_texture) return false;
  D3DLOCKED_RECT lr{};
  if (FAILED(m_texture->LockRect(level, &lr, &rect, flags))) return false;
  lockedRect.Pitch = lr.Pitch;
  lockedRect.pBits = lr.pBits;
  m_pitch = lr.Pitch;
  m_bits = static_cast<BYTE*>(lr.pBits);
  m_lockedRect = rect;
  m_locked = true;
  m_lockedWidth = static_cast<UINT>(rect.right - rect.left);
  m_lockedHeight = static_cast<UINT>(rect.bottom - rect.top);
  m_lockedFormat = levelFormat(m_texture, level);
  return true;
}

// The level is not remembered by lockRect(), so the caller must pass the one it locked. If
// Direct3D refuses, the object still counts as locked.
bool Texture2D::unlockRect(UINT level) {
  if (!m_created || !m_texture) return false;
  if (FAILED(m_texture->UnlockRect(level))) return false;
  m_locked = false;
  return true;
}

bool Texture2D::getPixel(D3DXVECTOR4& value, const UINT& x, const UINT& y) {
  if (!m_created || !m_locked || x >= m_lockedWidth || y >= m_lockedHeight) return false;
  // The signed offset keeps the row arithmetic right for whatever pitch Direct3D returned; x and y
  // were checked against the locked size, not the texture's.
  const BYTE* row = m_bits + static_cast<std::ptrdiff_t>(y) * m_pitch;
  switch (m_lockedFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      DWORD t;
      // Red sits in bits 16 to 23 and blue in the lowest byte: 0x80FF0000 reads as red 1, green 0,
      // blue 0 and alpha 128/255, about 0.5. In X8R8G8B8 the top byte has no meaning, so alpha is
      // 1.
      std::memcpy(&t, row + x * 4, 4);
      value.x = static_cast<float>((t >> 16) & 0xff) * kByteScale;
      value.y = static_cast<float>((t >> 8) & 0xff) * kByteScale;
      value.z = static_cast<float>(t & 0xff) * kByteScale;
      value.w = m_lockedFormat == D3DFMT_X8R8G8B8 ? 1.0f : static_cast<float>(t >> 24) * kByteScale;
      return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      WORD t;
      std::memcpy(&t, row + x * 2, 2);
      value.x = static_cast<float>(((t >> 8) & 15) / 15.0);
      value.y = static_cast<float>(((t >> 4) & 15) / 15.0);
      value.z = static_cast<float>((t & 15) / 15.0);
      value.w = static_cast<float>(((t >> 12) & 15) / 15.0);
      return true;
    }
    case D3DFMT_A16B16G16R16: {
      WORD w[4];
      std::memcpy(w, row + x * 8, 8);
      value.z = static_cast<float>(w[0] / 65535.0);
      value.y = static_cast<float>(w[1] / 65535.0);
      value.x = static_cast<float>(w[2] / 65535.0);
      value.w = static_cast<float>(w[3] / 65535.0);
      return true;
    }
    case D3DFMT_L16: {
      WORD w;
      std::memcpy(&w, row + x * 2, 2);
      // One-channel formats repeat their value in all four components; setPixel() takes only x
      // when writing L16.
      value.x = value.y = value.z = value.w = static_cast<float>(w / 65535.0);
      return true;
    }
    case D3DFMT_R16F: {
      float c[4];
      if (!d3d9::decodeTexel(D3DFMT_R16F, row + x * 2, c)) return false;
      value.x = value.y = value.z = value.w = c[0];
      return true;
    }
    case D3DFMT_R32F: {
      float f;
      std::memcpy(&f, row + x * 4, 4);
      value.x = value.y = value.z = value.w = f;
      return true;
    }
    default:
      return false;
  }
}

// Handles fewer formats than getPixel(): the 4-bit and the floating-point ones are refused, so a
// format that can be read cannot always be written. Bytes saturate through byteOf(), words wrap
// through wordOf().
bool Texture2D::setPixel(const D3DXVECTOR4& value, const UINT& x, const UINT& y) {
  if (!m_created || !m_locked || x >= m_lockedWidth || y >= m_lockedHeight) return false;
  BYTE* row = m_bits + static_cast<std::ptrdiff_t>(y) * m_pitch;
  switch (m_lockedFormat) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      const DWORD t = static_cast<DWORD>(byteOf(value.w)) << 24 | static_cast<DWORD>(byteOf(value.x)) << 16 |
                      static_cast<DWORD>(byteOf(value.y)) << 8 | byteOf(value.z);
      std::memcpy(row + x * 4, &t, 4);
      return true;
    }
    case D3DFMT_A16B16G16R16: {
      const WORD w[4] = {wordOf(value.z), wordOf(value.y), wordOf(value.x), wordOf(value.w)};
      std::memcpy(row + x * 8, w, 8);
      return true;
    }
    case D3DFMT_L16: {
      const WORD w = wordOf(value.x);
      std::memcpy(row + x * 2, &w, 2);
      return true;
    }
    default:
      return false;
  }
}

bool Texture2D::readPixel(D3DXVECTOR4& value, const D3DXVECTOR2& uv) {
  if (!m_created || m_locked) return false;
  // Written as a negated range test so that NaN, for which each comparison is false, is refused
  // too.
  if (!(uv.x >= 0.0f && uv.x < 1.0f && uv.y >= 0.0f && uv.y < 1.0f)) return false;
  // Texels of the texture's own rectangle (a part's lies inside its source).
  const LONG x = static_cast<LONG>(uv.x * static_cast<float>(m_width)) + m_rect.left;
  // With a width of 64, a left edge of 32 and u = 0.5, x is 32 + 32 = 64 in the Direct3D texture.
  const LONG y = static_cast<LONG>(uv.y * static_cast<float>(m_height)) + m_rect.top;
  D3DLOCKED_RECT lr{};
  // Locks just the one texel, which is why getPixel() then reads at 0, 0.
  if (!lockRect(0, lr, RECT{x, y, x + 1, y + 1}, D3DLOCK_READONLY)) return false;
  const UINT zero = 0;
  const bool ok = getPixel(value, zero, zero);
  unlockRect(0);
  return ok;
}

bool Texture2D::sampleBicubic(D3DXVECTOR4& value, const D3DXVECTOR2& uv, const int& mode) {
  if (!m_created || !m_locked) return false;
  const int W = static_cast<int>(m_lockedWidth), H = static_cast<int>(m_lockedHeight);
  const float fx = static_cast<float>(W) * uv.x, fy = static_cast<float>(H) * uv.y;
  if (!std::isfinite(fx) || !std::isfinite(fy)) return false;
  // Clamped before the cast, because converting a float beyond the int range is undefined.
  auto trunc = [](float f) { return static_cast<int>(std::clamp(f, -1.0e9f, 1.0e9f)); };
  // The upper bound catches u or v of 1: with W = 4, fx is 4 and x0 becomes 3.
  const int x0 = std::min(trunc(fx), W - 1), y0 = std::min(trunc(fy), H - 1);
  bool ok = true;
  auto texel = [&](int x, int y) {
    D3DXVECTOR4 v(0, 0, 0, 0);
    const UINT ux = static_cast<UINT>(x), uy = static_cast<UINT>(y);
    // The call stands before "&& ok" so that it runs even after an earlier failure, and one
    // refused texel makes the whole sample fail. A negative x or y becomes a huge UINT, which
    // getPixel() refuses.
    ok = getPixel(v, ux, uy) && ok;
    return v;
  };
  if (mode == 0) {
    D3DXVECTOR4 v = texel(x0, y0);
    if (ok) value = v;
    return ok;
  }
  // Texel i sits at i / W, with no half-texel shift. For W = 4 and u = 0.375, fx is 1.5, so x0 is
  // 1, tx is 0.5 and bilinear mode mixes columns 1 and 2 equally.
  const float tx = static_cast<float>(std::fmod(fx, 1.0f)), ty = static_cast<float>(std::fmod(fy, 1.0f));
  if (mode == 1) {
    const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
    const D3DXVECTOR4 a = texel(x0, y0), b = texel(x1, y0), c = texel(x0, y1), d = texel(x1, y1);
    const D3DXVECTOR4 top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    if (ok) value = top + (bottom - top) * ty;
    return ok;
  }
  D3DXVECTOR4 rows[4];
  for (int j = 0; j < 4; ++j) {
    // Takes rows y0 - 1 to y0 + 2 and repeats the edge where they leave the area: with y0 = 0 and
    // H = 4 the rows are 0, 0, 1, 2. Each row is blended by tx first, then the four results by ty.
    const int y = std::clamp(y0 - 1 + j, 0, H - 1);
    D3DXVECTOR4 p[4];
    for (int i = 0; i < 4; ++i) p[i] = texel(std::clamp(x0 - 1 + i, 0, W - 1), y);
    D3DXVec4CatmullRom(&rows[j], &p[0], &p[1], &p[2], &p[3], tx);
  }
  D3DXVECTOR4 out;
  D3DXVec4CatmullRom(&out, &rows[0], &rows[1], &rows[2], &rows[3], ty);
  // The caller's value is written only on success, as in the other two modes.
  if (ok) value = out;
  return ok;
}

}  // namespace Trov
