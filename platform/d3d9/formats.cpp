// Texel formats: sizes, texel encodings, DXT blocks; vertex layout helpers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/core/half.h"
#include "platform/d3d9/d3d9ext.h"

namespace d3d9 {
namespace {

//                          format                     name                      bytes blk  cmp    depth  stencil float
//                          alpha
constexpr FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, "D3DFMT_R8G8B8", 3, 1, false, false, false, false, false},
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", 4, 1, false, false, false, false, true},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", 4, 1, false, false, false, false, false},
    {D3DFMT_R5G6B5, "D3DFMT_R5G6B5", 2, 1, false, false, false, false, false},
    {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5", 2, 1, false, false, false, false, false},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5", 2, 1, false, false, false, false, true},
    {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4", 2, 1, false, false, false, false, true},
    {D3DFMT_R3G3B2, "D3DFMT_R3G3B2", 1, 1, false, false, false, false, false},
    {D3DFMT_A8, "D3DFMT_A8", 1, 1, false, false, false, false, true},
    {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2", 2, 1, false, false, false, false, true},
    {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4", 2, 1, false, false, false, false, false},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10", 4, 1, false, false, false, false, true},
    {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", 4, 1, false, false, false, false, true},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8", 4, 1, false, false, false, false, false},
    {D3DFMT_G16R16, "D3DFMT_G16R16", 4, 1, false, false, false, false, false},
    {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10", 4, 1, false, false, false, false, true},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16", 8, 1, false, false, false, false, true},
    {D3DFMT_L8, "D3DFMT_L8", 1, 1, false, false, false, false, false},
    {D3DFMT_A8L8, "D3DFMT_A8L8", 2, 1, false, false, false, false, true},
    {D3DFMT_A4L4, "D3DFMT_A4L4", 1, 1, false, false, false, false, true},
    {D3DFMT_V8U8, "D3DFMT_V8U8", 2, 1, false, false, false, false, false},
    {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8", 4, 1, false, false, false, false, true},
    {D3DFMT_V16U16, "D3DFMT_V16U16", 4, 1, false, false, false, false, false},
    {D3DFMT_DXT1, "D3DFMT_DXT1", 8, 4, true, false, false, false, true},
    {D3DFMT_DXT2, "D3DFMT_DXT2", 16, 4, true, false, false, false, true},
    {D3DFMT_DXT3, "D3DFMT_DXT3", 16, 4, true, false, false, false, true},
    {D3DFMT_DXT4, "D3DFMT_DXT4", 16, 4, true, false, false, false, true},
    {D3DFMT_DXT5, "D3DFMT_DXT5", 16, 4, true, false, false, false, true},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE", 2, 1, false, true, false, false, false},
    {D3DFMT_D32, "D3DFMT_D32", 4, 1, false, true, false, false, false},
    {D3DFMT_D15S1, "D3DFMT_D15S1", 2, 1, false, true, true, false, false},
    {D3DFMT_D24S8, "D3DFMT_D24S8", 4, 1, false, true, true, false, false},
    {D3DFMT_D24X8, "D3DFMT_D24X8", 4, 1, false, true, false, false, false},
    {D3DFMT_D24X4S4, "D3DFMT_D24X4S4", 4, 1, false, true, true, false, false},
    {D3DFMT_D16, "D3DFMT_D16", 2, 1, false, true, false, false, false},
    {D3DFMT_D32F_LOCKABLE, "D3DFMT_D32F_LOCKABLE", 4, 1, false, true, false, true, false},
    {D3DFMT_D32_LOCKABLE, "D3DFMT_D32_LOCKABLE", 4, 1, false, true, false, false, false},
    {D3DFMT_L16, "D3DFMT_L16", 2, 1, false, false, false, false, false},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16", 8, 1, false, false, false, false, true},
    {D3DFMT_R16F, "D3DFMT_R16F", 2, 1, false, false, false, true, false},
    {D3DFMT_G16R16F, "D3DFMT_G16R16F", 4, 1, false, false, false, true, false},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", 8, 1, false, false, false, true, true},
    {D3DFMT_R32F, "D3DFMT_R32F", 4, 1, false, false, false, true, false},
    {D3DFMT_G32R32F, "D3DFMT_G32R32F", 8, 1, false, false, false, true, false},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", 16, 1, false, false, false, true, true},
};

// Dividing by the largest value of the field, not by a power of two, makes a full field exactly 1:
// 31 in 5 bits gives 31/31. bits must stay below 32, since the shift is done in 32 bits; unorm32
// covers the full width.
float unorm(DWORD v, DWORD bits) { return static_cast<float>(v) / static_cast<float>((1u << bits) - 1u); }
// A float holds only 24 significant bits, so the division is done in double and rounded once at
// the end.
float unorm32(DWORD v) { return static_cast<float>(static_cast<double>(v) / 4294967295.0); }
// Signed bytes have one more negative value than positive ones: -128/127 is about -1.008, so the
// max makes -128 and -127 both read as -1.
float snorm8(BYTE v) { return std::max(-1.0f, static_cast<float>(static_cast<signed char>(v)) / 127.0f); }
float snorm16(WORD v) { return std::max(-1.0f, static_cast<float>(static_cast<SHORT>(v)) / 32767.0f); }

DWORD toUnorm(float v, DWORD bits) {
  const float maxv = static_cast<float>((1u << bits) - 1u);
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0
  // instead of reaching the cast, where it would be undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return static_cast<DWORD>(maxv);
  // The cast truncates, so adding a half rounds to nearest: 0.5 in 8 bits is 127.5 + 0.5, stored
  // as 128.
  return static_cast<DWORD>(v * maxv + 0.5f);
}
DWORD toUnorm32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 0xffffffffu;
  // Needs double: a float product near the top could round up to 2^32, which a DWORD cannot hold.
  return static_cast<DWORD>(static_cast<double>(v) * 4294967295.0 + 0.5);
}
BYTE toSnorm8(float v) {
  // std::clamp passes NaN through, so NaN is turned into 0 first. After the clamp the result lies
  // within -127..127, and -128 is never written.
  v = std::clamp(std::isnan(v) ? 0.0f : v, -1.0f, 1.0f);
  // The step through signed char keeps the two's complement bits: -1 becomes -127, stored as 0x81,
  // which snorm8 reads back as -1.
  return static_cast<BYTE>(static_cast<signed char>(std::lround(v * 127.0f)));
}
WORD toSnorm16(float v) {
  v = std::clamp(std::isnan(v) ? 0.0f : v, -1.0f, 1.0f);
  return static_cast<WORD>(static_cast<SHORT>(std::lround(v * 32767.0f)));
}

// Copies the bytes instead of casting the pointer, so p needs no alignment; a texel may start at
// any address. The value is in the processor's byte order, and the shifts in decodeTexel count on
// little-endian.
template <class T>
T load(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
// Callers name T explicitly, so the number of bytes written follows the texel's field and not the
// promoted type of the expression passed in.
template <class T>
void store(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

void expand565(WORD c, BYTE out[4]) {
  const DWORD r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // Repeats the top bits in the empty low ones so that the range ends at 255 and not at 248: 31
  // gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
  out[0] = static_cast<BYTE>((r << 3) | (r >> 2));
  out[1] = static_cast<BYTE>((g << 2) | (g >> 4));
  out[2] = static_cast<BYTE>((b << 3) | (b >> 2));
  out[3] = 255;
}

// Decodes the 8-byte colour part that all DXT formats share: two 5:6:5 end colours, then sixteen
// 2-bit palette indices. It writes all four channels, so a caller with its own alpha data must put
// it in afterwards. allowTransparent is set for DXT1 alone.
void decodeColorBlock(const BYTE* p, bool allowTransparent, BYTE rgba[16][4]) {
  const WORD c0 = load<WORD>(p), c1 = load<WORD>(p + 2);
  BYTE pal[4][4];
  expand565(c0, pal[0]);
  expand565(c1, pal[1]);
  // The order of the two raw 16-bit end colours picks the mode: first one larger means four opaque
  // colours, otherwise three colours and a transparent entry. Without allowTransparent the order
  // means nothing and four colours are used.
  if (c0 > c1 || !allowTransparent) {
    for (int i = 0; i < 3; ++i) {
      // The added 1 rounds the third to nearest: ends of 10 and 12 give (20 + 12 + 1) / 3 = 11,
      // where plain division would give 10.
      pal[2][i] = static_cast<BYTE>((2 * pal[0][i] + pal[1][i] + 1) / 3);
      pal[3][i] = static_cast<BYTE>((pal[0][i] + 2 * pal[1][i] + 1) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) pal[2][i] = static_cast<BYTE>((pal[0][i] + pal[1][i]) / 2);
    pal[2][3] = 255;
    // Index 3 is transparent black in this mode: colour as well as alpha is zero.
    pal[3][0] = pal[3][1] = pal[3][2] = pal[3][3] = 0;
  }
  const DWORD bits = load<DWORD>(p + 4);
  // Texels run row by row from the lowest bits up: texel 5, the second of the second row, uses
  // bits 10 and 11.
  for (int i = 0; i < 16; ++i) std::memcpy(rgba[i], pal[(bits >> (2 * i)) & 3], 4);
}

}  // namespace

// A linear search of the table. The pointer refers to static data, so it stays valid and must not
// be freed; it is null for a format the table does not list.
const FormatInfo* formatInfo(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

UINT formatRowPitch(D3DFORMAT format, UINT width) {
  const FormatInfo* f = formatInfo(format);
  if (!f) return 0;
  // Rounds up to whole blocks, as a partly used block is still stored whole: a DXT1 row 5 wide
  // takes (5 + 3) / 4 = 2 blocks, 16 bytes. With a block size of 1 this is plain width times texel
  // size, without padding: 15 bytes for 5 texels of R8G8B8.
  return (width + f->blockSize - 1) / f->blockSize * f->blockBytes;
}

// Counts rows of blocks, not of texels, for compressed formats: a DXT1 height of 5 gives 2.
// Multiplied by formatRowPitch it gives the bytes of a tightly packed surface; an unknown format
// gives 0 in both.
UINT formatRowCount(D3DFORMAT format, UINT height) {
  const FormatInfo* f = formatInfo(format);
  if (!f) return 0;
  return (height + f->blockSize - 1) / f->blockSize;
}

// Turns one texel into red, green, blue, alpha. Channels a case does not set keep the defaults 0,
// 0, 0, 1, which is how X formats come out opaque. Returns false, with c holding those defaults,
// for formats without a case here, among them the DXT ones, which decodeDXTBlock handles by block.
bool decodeTexel(D3DFORMAT format, const void* texel, float c[4]) {
  const BYTE* p = static_cast<const BYTE*>(texel);
  c[0] = c[1] = c[2] = 0.0f;
  c[3] = 1.0f;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      const DWORD v = load<DWORD>(p);
      c[0] = unorm((v >> 16) & 255, 8), c[1] = unorm((v >> 8) & 255, 8), c[2] = unorm(v & 255, 8);
      if (format == D3DFMT_A8R8G8B8) c[3] = unorm(v >> 24, 8);
      return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      // Red is the lowest byte in these formats, so the bytes are already in the output order and
      // need no shifts.
      c[0] = unorm(p[0], 8), c[1] = unorm(p[1], 8), c[2] = unorm(p[2], 8);
      if (format == D3DFMT_A8B8G8R8) c[3] = unorm(p[3], 8);
      return true;
    case D3DFMT_R8G8B8:
      // Blue comes first in memory. The three bytes are read singly because a DWORD load would run
      // past the texel, and past the buffer on the last one.
      c[0] = unorm(p[2], 8), c[1] = unorm(p[1], 8), c[2] = unorm(p[0], 8);
      return true;
    case D3DFMT_R5G6B5: {
      const WORD v = load<WORD>(p);
      c[0] = unorm(v >> 11, 5), c[1] = unorm((v >> 5) & 63, 6), c[2] = unorm(v & 31, 5);
      return true;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      const WORD v = load<WORD>(p);
      c[0] = unorm((v >> 10) & 31, 5), c[1] = unorm((v >> 5) & 31, 5), c[2] = unorm(v & 31, 5);
      if (format == D3DFMT_A1R5G5B5) c[3] = static_cast<float>(v >> 15);
      return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const WORD v = load<WORD>(p);
      c[0] = unorm((v >> 8) & 15, 4), c[1] = unorm((v >> 4) & 15, 4), c[2] = unorm(v & 15, 4);
      if (format == D3DFMT_A4R4G4B4) c[3] = unorm(v >> 12, 4);
      return true;
    }
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2: {
      // R3G3B2 has just one byte, so a WORD load would read beyond it. The colour bits sit in the
      // low byte of both formats, which lets them share the shifts.
      const WORD v = format == D3DFMT_R3G3B2 ? p[0] : load<WORD>(p);
      c[0] = unorm((v >> 5) & 7, 3), c[1] = unorm((v >> 2) & 7, 3), c[2] = unorm(v & 3, 2);
      if (format == D3DFMT_A8R3G3B2) c[3] = unorm(v >> 8, 8);
      return true;
    }
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10: {
      const DWORD v = load<DWORD>(p);
      // The two formats differ only in which end holds red, so both ends are unpacked once and
      // then assigned by format.
      const float hi = unorm((v >> 20) & 1023, 10), lo = unorm(v & 1023, 10);
      c[0] = format == D3DFMT_A2R10G10B10 ? hi : lo;
      c[1] = unorm((v >> 10) & 1023, 10);
      c[2] = format == D3DFMT_A2R10G10B10 ? lo : hi;
      c[3] = unorm(v >> 30, 2);
      return true;
    }
    case D3DFMT_G16R16:
      // Colours a one- or two-channel format lacks are set to 1 here, replacing the default 0; the
      // signed and float formats with missing channels do the same.
      c[0] = unorm(load<WORD>(p), 16), c[1] = unorm(load<WORD>(p + 2), 16), c[2] = 1.0f;
      return true;
    case D3DFMT_A16B16G16R16:
      for (int i = 0; i < 4; ++i) c[i] = unorm(load<WORD>(p + 2 * i), 16);
      return true;
    case D3DFMT_A8:
      c[3] = unorm(p[0], 8);
      return true;
    case D3DFMT_L8:
      c[0] = c[1] = c[2] = unorm(p[0], 8);
      return true;
    case D3DFMT_A8L8:
      c[0] = c[1] = c[2] = unorm(p[0], 8);
      c[3] = unorm(p[1], 8);
      return true;
    case D3DFMT_A4L4:
      c[0] = c[1] = c[2] = unorm(p[0] & 15, 4);
      c[3] = unorm(p[0] >> 4, 4);
      return true;
    case D3DFMT_L16:
      c[0] = c[1] = c[2] = unorm(load<WORD>(p), 16);
      return true;
    case D3DFMT_V8U8:
      c[0] = snorm8(p[0]), c[1] = snorm8(p[1]), c[2] = 1.0f;
      return true;
    case D3DFMT_Q8W8V8U8:
      for (int i = 0; i < 4; ++i) c[i] = snorm8(p[i]);
      return true;
    case D3DFMT_V16U16:
      c[0] = snorm16(load<WORD>(p)), c[1] = snorm16(load<WORD>(p + 2)), c[2] = 1.0f;
      return true;
    case D3DFMT_Q16W16V16U16:
      for (int i = 0; i < 4; ++i) c[i] = snorm16(load<WORD>(p + 2 * i));
      return true;
    case D3DFMT_R16F:
      c[0] = detail::halfToFloat(load<WORD>(p)), c[1] = c[2] = 1.0f;
      return true;
    case D3DFMT_G16R16F:
      c[0] = detail::halfToFloat(load<WORD>(p)), c[1] = detail::halfToFloat(load<WORD>(p + 2)), c[2] = 1.0f;
      return true;
    case D3DFMT_A16B16G16R16F:
      for (int i = 0; i < 4; ++i) c[i] = detail::halfToFloat(load<WORD>(p + 2 * i));
      return true;
    case D3DFMT_R32F:
      // Float texels are passed on as stored: values outside 0..1, infinities and NaN are not
      // clamped.
      c[0] = load<float>(p), c[1] = c[2] = 1.0f;
      return true;
    case D3DFMT_G32R32F:
      c[0] = load<float>(p), c[1] = load<float>(p + 4), c[2] = 1.0f;
      return true;
    case D3DFMT_A32B32G32R32F:
      for (int i = 0; i < 4; ++i) c[i] = load<float>(p + 4 * i);
      return true;
    // Depth formats: depth in red, stencil (as a number) in green.
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      c[0] = unorm(load<WORD>(p), 16);
      return true;
    case D3DFMT_D15S1: {
      const WORD v = load<WORD>(p);
      // The stencil is the lowest bit and depth the 15 above it. Stencil is passed as a plain
      // number, not scaled to 0..1.
      c[0] = unorm(v >> 1, 15), c[1] = static_cast<float>(v & 1);
      return true;
    }
    case D3DFMT_D32:
    case D3DFMT_D32_LOCKABLE:
      c[0] = unorm32(load<DWORD>(p));
      return true;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: {
      const DWORD v = load<DWORD>(p);
      // All three keep depth in the top 24 bits. D24X8 sets no stencil, so green stays at its
      // default 0.
      c[0] = unorm(v >> 8, 24);
      if (format == D3DFMT_D24S8) c[1] = static_cast<float>(v & 255);
      if (format == D3DFMT_D24X4S4) c[1] = static_cast<float>(v & 15);
      return true;
    }
    case D3DFMT_D32F_LOCKABLE:
      c[0] = load<float>(p);
      return true;
    default:
      return false;
  }
}

// The reverse of decodeTexel, with the same channel order and the same meaning of red and green
// for depth formats. Writes exactly one texel; for a format without a case it returns false and
// leaves the texel untouched. Channels the format lacks are dropped.
bool encodeTexel(D3DFORMAT format, const float c[4], void* texel) {
  BYTE* p = static_cast<BYTE*>(texel);
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
      // The unused byte is filled with ones, so the same bytes read as A8R8G8B8 are opaque. The
      // other X formats fill their unused bits the same way.
      const DWORD a = format == D3DFMT_A8R8G8B8 ? toUnorm(c[3], 8) : 255u;
      store<DWORD>(p, (a << 24) | (toUnorm(c[0], 8) << 16) | (toUnorm(c[1], 8) << 8) | toUnorm(c[2], 8));
      return true;
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      p[0] = static_cast<BYTE>(toUnorm(c[0], 8)), p[1] = static_cast<BYTE>(toUnorm(c[1], 8));
      p[2] = static_cast<BYTE>(toUnorm(c[2], 8));
      p[3] = static_cast<BYTE>(format == D3DFMT_A8B8G8R8 ? toUnorm(c[3], 8) : 255u);
      return true;
    case D3DFMT_R8G8B8:
      p[0] = static_cast<BYTE>(toUnorm(c[2], 8)), p[1] = static_cast<BYTE>(toUnorm(c[1], 8));
      p[2] = static_cast<BYTE>(toUnorm(c[0], 8));
      return true;
    case D3DFMT_R5G6B5:
      store<WORD>(p, static_cast<WORD>((toUnorm(c[0], 5) << 11) | (toUnorm(c[1], 6) << 5) | toUnorm(c[2], 5)));
      return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
      // One bit of alpha rounds at the middle: 0.5 + 0.5 reaches 1 and sets the bit, 0.49 does
      // not.
      const DWORD a = format == D3DFMT_A1R5G5B5 ? toUnorm(c[3], 1) : 1u;
      store<WORD>(p,
                  static_cast<WORD>((a << 15) | (toUnorm(c[0], 5) << 10) | (toUnorm(c[1], 5) << 5) | toUnorm(c[2], 5)));
      return true;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      const DWORD a = format == D3DFMT_A4R4G4B4 ? toUnorm(c[3], 4) : 15u;
      store<WORD>(p,
                  static_cast<WORD>((a << 12) | (toUnorm(c[0], 4) << 8) | (toUnorm(c[1], 4) << 4) | toUnorm(c[2], 4)));
      return true;
    }
    case D3DFMT_R3G3B2:
      p[0] = static_cast<BYTE>((toUnorm(c[0], 3) << 5) | (toUnorm(c[1], 3) << 2) | toUnorm(c[2], 2));
      return true;
    case D3DFMT_A8R3G3B2:
      store<WORD>(p, static_cast<WORD>((toUnorm(c[3], 8) << 8) | (toUnorm(c[0], 3) << 5) | (toUnorm(c[1], 3) << 2) |
                                       toUnorm(c[2], 2)));
      return true;
    case D3DFMT_A2R10G10B10:
    case D3DFMT_A2B10G10R10: {
      const DWORD hi = toUnorm(format == D3DFMT_A2R10G10B10 ? c[0] : c[2], 10);
      const DWORD lo = toUnorm(format == D3DFMT_A2R10G10B10 ? c[2] : c[0], 10);
      store<DWORD>(p, (toUnorm(c[3], 2) << 30) | (hi << 20) | (toUnorm(c[1], 10) << 10) | lo);
      return true;
    }
    case D3DFMT_G16R16:
      store<WORD>(p, static_cast<WORD>(toUnorm(c[0], 16)));
      store<WORD>(p + 2, static_cast<WORD>(toUnorm(c[1], 16)));
      return true;
    case D3DFMT_A16B16G16R16:
      for (int i = 0; i < 4; ++i) store<WORD>(p + 2 * i, static_cast<WORD>(toUnorm(c[i], 16)));
      return true;
    case D3DFMT_A8:
      p[0] = static_cast<BYTE>(toUnorm(c[3], 8));
      return true;
    case D3DFMT_L8:
      // Luminance is taken from red alone, without weighing in green and blue. Since decoding
      // copies it to all three colours, a decoded texel encodes back to the same value.
      p[0] = static_cast<BYTE>(toUnorm(c[0], 8));
      return true;
    case D3DFMT_A8L8:
      p[0] = static_cast<BYTE>(toUnorm(c[0], 8)), p[1] = static_cast<BYTE>(toUnorm(c[3], 8));
      return true;
    case D3DFMT_A4L4:
      p[0] = static_cast<BYTE>((toUnorm(c[3], 4) << 4) | toUnorm(c[0], 4));
      return true;
    case D3DFMT_L16:
      store<WORD>(p, static_cast<WORD>(toUnorm(c[0], 16)));
      return true;
    case D3DFMT_V8U8:
      p[0] = toSnorm8(c[0]), p[1] = toSnorm8(c[1]);
      return true;
    case D3DFMT_Q8W8V8U8:
      for (int i = 0; i < 4; ++i) p[i] = toSnorm8(c[i]);
      return true;
    case D3DFMT_V16U16:
      store<WORD>(p, toSnorm16(c[0])), store<WORD>(p + 2, toSnorm16(c[1]));
      return true;
    case D3DFMT_Q16W16V16U16:
      for (int i = 0; i < 4; ++i) store<WORD>(p + 2 * i, toSnorm16(c[i]));
      return true;
    case D3DFMT_R16F:
      store<WORD>(p, detail::floatToHalf(c[0]));
      return true;
    case D3DFMT_G16R16F:
      store<WORD>(p, detail::floatToHalf(c[0])), store<WORD>(p + 2, detail::floatToHalf(c[1]));
      return true;
    case D3DFMT_A16B16G16R16F:
      for (int i = 0; i < 4; ++i) store<WORD>(p + 2 * i, detail::floatToHalf(c[i]));
      return true;
    case D3DFMT_R32F:
      store<float>(p, c[0]);
      return true;
    case D3DFMT_G32R32F:
      store<float>(p, c[0]), store<float>(p + 4, c[1]);
      return true;
    case D3DFMT_A32B32G32R32F:
      for (int i = 0; i < 4; ++i) store<float>(p + 4 * i, c[i]);
      return true;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      store<WORD>(p, static_cast<WORD>(toUnorm(c[0], 16)));
      return true;
    case D3DFMT_D15S1:
      // NaN fails the comparison and so clears the stencil bit.
      store<WORD>(p, static_cast<WORD>((toUnorm(c[0], 15) << 1) | (c[1] >= 0.5f ? 1u : 0u)));
      return true;
    case D3DFMT_D32:
    case D3DFMT_D32_LOCKABLE:
      store<DWORD>(p, toUnorm32(c[0]));
      return true;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: {
      // Stencil arrives as a number from 0 to 255. It is limited before the cast, since converting
      // a negative, too large or NaN float to DWORD is undefined.
      const float s = std::isnan(c[1]) ? 0.0f : std::clamp(c[1], 0.0f, 255.0f);
      DWORD stencil = static_cast<DWORD>(s + 0.5f);
      if (format == D3DFMT_D24X8) stencil = 0;
      // Keeps the low four bits rather than limiting the value: 17 is stored as 1.
      if (format == D3DFMT_D24X4S4) stencil &= 15;
      store<DWORD>(p, (toUnorm(c[0], 24) << 8) | stencil);
      return true;
    }
    case D3DFMT_D32F_LOCKABLE:
      store<float>(p, c[0]);
      return true;
    default:
      return false;
  }
}

// Decodes a 4x4 block into 16 texels, row by row. block must hold 8 bytes for DXT1 and 16 for the
// others, whose first 8 are alpha. DXT2 and DXT4 colours come out as stored, still multiplied by
// alpha. For other formats it returns false and rgba is not written.
bool decodeDXTBlock(D3DFORMAT format, const void* block, BYTE rgba[16][4]) {
  const BYTE* p = static_cast<const BYTE*>(block);
  switch (format) {
    case D3DFMT_DXT1:
      decodeColorBlock(p, true, rgba);
      return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: {
      // Must run before the alpha loop: it sets every alpha to 255, which the loop then replaces.
      decodeColorBlock(p + 8, false, rgba);
      for (int i = 0; i < 16; ++i) {
        // Each byte holds two texels, the low half first: texel 5 is the high half of p[2].
        const DWORD a = (p[i / 2] >> ((i & 1) * 4)) & 15;
        // 17 is 255 / 15, so 4-bit alpha spreads evenly over the byte: 15 gives 255 and 8 gives
        // 136.
        rgba[i][3] = static_cast<BYTE>(a * 17);
      }
      return true;
    }
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: {
      decodeColorBlock(p + 8, false, rgba);
      const DWORD a0 = p[0], a1 = p[1];
      DWORD pal[8] = {a0, a1};
      if (a0 > a1) {
        // With a0 larger, six steps lie between the ends, rounded by the added 3: for 255 and 0
        // the first is (6 * 255 + 3) / 7 = 219 and the last (255 + 3) / 7 = 36.
        for (DWORD i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
      } else {
        // Otherwise, equal ends included, only four steps are made and the last two entries are
        // fixed at 0 and 255, so a block can hold both extremes exactly. For ends 0 and 255 the
        // first step is (255 + 2) / 5 = 51.
        for (DWORD i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        pal[6] = 0;
        pal[7] = 255;
      }
      ULONGLONG bits = 0;
      // Gathers the 48 index bits in one number, as 3-bit indices cross byte borders: texel 2 uses
      // bits 6 to 8. The cast comes before the shift because shifts reach 40, too far for 32 bits.
      for (int i = 0; i < 6; ++i) bits |= static_cast<ULONGLONG>(p[2 + i]) << (8 * i);
      for (int i = 0; i < 16; ++i) rgba[i][3] = static_cast<BYTE>(pal[(bits >> (3 * i)) & 7]);
      return true;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Vertex layouts.

UINT declTypeSize(BYTE type) {
  // An unlisted type gives 0, so it takes up no space when offsets are added up from these sizes.
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      return 4;
    case D3DDECLTYPE_FLOAT2:
      return 8;
    case D3DDECLTYPE_FLOAT3:
      return 12;
    case D3DDECLTYPE_FLOAT4:
      return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
      return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N:
    case D3DDECLTYPE_FLOAT16_4:
      return 8;
    default:
      return 0;
  }
}

namespace {

bool validFVF(DWORD fvf) {
  if (fvf & (D3DFVF_RESERVED0 | 0x2000u | 0xff000000u)) return false;
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  // This bit is part of the position field, but of its values only D3DFVF_XYZW has it; combined
  // with another position code it names no layout.
  if ((fvf & 0x4000u) && pos != D3DFVF_XYZW) return false;
  // The count field is four bits wide and could say 15, while Direct3D has at most 8 texture
  // coordinate sets.
  if (((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8) return false;
  const bool blended = pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5;
  // These flags turn the last blend weight into indices, so they make sense only with a position
  // that has blend weights.
  if ((fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) && !blended) return false;
  return true;
}

// Relies on FLOAT1 to FLOAT4 having consecutive values: a count of 3 gives FLOAT3.
BYTE floatType(UINT count) { return static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + (count - 1)); }

// Each set has two bits, starting at bit 16: set 1 uses bits 18 and 19. Two components are coded
// as zero, so a set whose bits were left alone has two.
UINT texCoordSize(DWORD fvf, UINT set) {
  switch ((fvf >> (set * 2 + 16)) & 3) {
    case D3DFVF_TEXTUREFORMAT1:
      return 1;
    case D3DFVF_TEXTUREFORMAT3:
      return 3;
    case D3DFVF_TEXTUREFORMAT4:
      return 4;
    default:
      return 2;
  }
}

}  // namespace

// Writes the elements in the fixed order FVF vertices have in memory, all in stream 0, and closes
// the list. out needs room for 16 entries: up to 7 before the texture coordinates, 8 sets and the
// end marker. Nothing is written when the code is rejected.
HRESULT declarationFromFVF(DWORD fvf, D3DVERTEXELEMENT9* out) {
  if (!out || !validFVF(fvf)) return D3DERR_INVALIDCALL;
  UINT n = 0;
  WORD offset = 0;
  // Places each element right after the one before, so the order of the calls below is the layout;
  // moving one shifts the offsets of those that follow.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    out[n++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    offset = static_cast<WORD>(offset + declTypeSize(type));
  };
  const DWORD pos = fvf & D3DFVF_POSITION_MASK;
  if (pos == D3DFVF_XYZ) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
  } else if (pos == D3DFVF_XYZRHW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
  } else if (pos == D3DFVF_XYZW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
  } else if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    // The blend codes go up in steps of 2 from D3DFVF_XYZRHW, which is 4: D3DFVF_XYZB3 is 10, and
    // (10 - 4) / 2 = 3.
    UINT betas = (pos - D3DFVF_XYZRHW) / 2;
    const bool lastIndices = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
    // The indices take the place of the last weight and are as large as one float: D3DFVF_XYZB3
    // with UBYTE4 indices gives FLOAT2 weights and 4 bytes of indices, 12 bytes as before.
    const UINT weights = lastIndices ? betas - 1 : betas;
    // D3DFVF_XYZB1 with indices has no weight left, and there is no float type of zero components,
    // so the element is left out.
    if (weights > 0) add(floatType(weights), D3DDECLUSAGE_BLENDWEIGHT, 0);
    if (lastIndices)
      add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0);
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (UINT i = 0; i < sets; ++i) add(floatType(texCoordSize(fvf, i)), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
  out[n] = D3DVERTEXELEMENT9 D3DDECL_END();
  return D3D_OK;
}

UINT fvfVertexSize(DWORD fvf) {
  D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
  if (FAILED(declarationFromFVF(fvf, elements))) return 0;
  UINT size = 0;
  // Elements are packed in rising order, so the end of the last one is the vertex size: position,
  // diffuse and one two-component set end at 16 + 8 = 24. The result is 0 for a rejected code and
  // also for one with no elements.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) size = e->Offset + declTypeSize(e->Type);
  return size;
}

// Collects the FVF bits the elements suggest, then builds that FVF's declaration and compares. The
// loop can therefore be loose about offsets, order and repeats: what it lets through wrongly fails
// the comparison. Returns 0 when no FVF matches, and for a null or empty declaration.
DWORD fvfFromDeclaration(const D3DVERTEXELEMENT9* elements) {
  if (!elements) return 0;
  DWORD fvf = 0;
  UINT texSets = 0;
  UINT count = 0;
  // The count stops the walk if the list has no end marker within the allowed length.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF && count < MAXD3DDECLLENGTH; ++e, ++count) {
    // An FVF describes a single stream, so elements from another one cannot be expressed.
    if (e->Stream != 0) return 0;
    switch (e->Usage) {
      case D3DDECLUSAGE_POSITION:
        if (e->UsageIndex != 0) return 0;
        if (e->Type == D3DDECLTYPE_FLOAT3) fvf |= D3DFVF_XYZ;
        else if (e->Type == D3DDECLTYPE_FLOAT4) fvf |= D3DFVF_XYZW;
        else return 0;
        break;
      case D3DDECLUSAGE_POSITIONT:
        if (e->Type != D3DDECLTYPE_FLOAT4) return 0;
        fvf |= D3DFVF_XYZRHW;
        break;
      case D3DDECLUSAGE_BLENDWEIGHT:
        // Weights alter the position code already gathered, so a plain three-float position must
        // come before them. The type test works because FLOAT1 to FLOAT4 are the lowest type
        // values.
        if (e->Type > D3DDECLTYPE_FLOAT4 || (fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) return 0;
        // The type is one less than the number of weights: FLOAT2 has value 1 and gives 4 + 2 * 2
        // = 8, D3DFVF_XYZB2.
        fvf = (fvf & ~D3DFVF_POSITION_MASK) | (D3DFVF_XYZRHW + 2 * (e->Type + 1));
        break;
      case D3DDECLUSAGE_BLENDINDICES: {
        const DWORD pos = fvf & D3DFVF_POSITION_MASK;
        if (pos != D3DFVF_XYZ && !(pos >= D3DFVF_XYZB1 && pos < D3DFVF_XYZB5)) return 0;
        // Indices count as one more weight in the position code: after FLOAT3 weights,
        // D3DFVF_XYZB3 (10) becomes D3DFVF_XYZB4 (12); without weights the code is D3DFVF_XYZB1.
        // The test above leaves out D3DFVF_XYZB5, which has no next code.
        fvf = (fvf & ~D3DFVF_POSITION_MASK) | (pos == D3DFVF_XYZ ? D3DFVF_XYZB1 : pos + 2);
        if (e->Type == D3DDECLTYPE_UBYTE4) fvf |= D3DFVF_LASTBETA_UBYTE4;
        else if (e->Type == D3DDECLTYPE_D3DCOLOR) fvf |= D3DFVF_LASTBETA_D3DCOLOR;
        else return 0;
        break;
      }
      case D3DDECLUSAGE_NORMAL:
        fvf |= D3DFVF_NORMAL;
        break;
      case D3DDECLUSAGE_PSIZE:
        fvf |= D3DFVF_PSIZE;
        break;
      case D3DDECLUSAGE_COLOR:
        // A colour index above 1 is taken as specular here, but the rebuilt declaration has index
        // 1 and so the comparison refuses it.
        fvf |= e->UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR;
        break;
      case D3DDECLUSAGE_TEXCOORD: {
        // Sets must come in order without gaps, since an FVF stores only how many there are.
        if (e->UsageIndex != texSets || e->Type > D3DDECLTYPE_FLOAT4) return 0;
        const UINT size = e->Type + 1u;
        // Size 2 needs no line of its own, as its code is zero.
        if (size == 1) fvf |= D3DFVF_TEXCOORDSIZE1(texSets);
        if (size == 3) fvf |= D3DFVF_TEXCOORDSIZE3(texSets);
        if (size == 4) fvf |= D3DFVF_TEXCOORDSIZE4(texSets);
        ++texSets;
        break;
      }
      default:
        return 0;
    }
  }
  if (texSets > 8) return 0;
  fvf |= texSets << D3DFVF_TEXCOUNT_SHIFT;
  // Accept only when the FVF's own layout is exactly the declaration.
  D3DVERTEXELEMENT9 check[MAXD3DDECLLENGTH + 1];
  if (FAILED(declarationFromFVF(fvf, check))) return 0;
  // Needs no bound: check always has an end marker, and when it is reached the declaration either
  // ends too or differs in stream.
  for (UINT i = 0;; ++i) {
    const D3DVERTEXELEMENT9& a = elements[i];
    const D3DVERTEXELEMENT9& b = check[i];
    if (a.Stream != b.Stream) return 0;
    if (a.Stream == 0xFF) break;
    if (a.Offset != b.Offset || a.Type != b.Type || a.Usage != b.Usage || a.UsageIndex != b.UsageIndex) return 0;
  }
  return fvf;
}

}  // namespace d3d9
