// DDS files: the 128-byte header (magic, surface description, pixel format),
// then the texels of every face and level, tightly packed. Uncompressed
// formats are described by bit masks, compressed and float formats by a
// four-character code (Direct3D's format number for the float formats).
#include <cstring>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/teximage.h"

namespace d3dx9::detail {
namespace {

constexpr DWORD kMagic = 0x20534444;  // "DDS "
// The header's own size field leaves out the magic, so the texels start at byte 4 + 124 = 128.
constexpr DWORD kHeaderSize = 124;
constexpr DWORD kPixelFormatSize = 32;

// Surface description flags.
constexpr DWORD DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
                DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000, DDSD_DEPTH = 0x800000;
// Pixel format flags.
constexpr DWORD DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000,
                DDPF_BUMPDUDV = 0x80000;
// Capabilities.
constexpr DWORD DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
// DDSCAPS2_ALLFACES is six bits, one for each face of the cube.
constexpr DWORD DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;

// The members follow the order of the eight DWORDs in the file, which readDDS relies on when it
// fills them by position.
struct PixelFormat {
  DWORD size, flags, fourCC, bitCount, rMask, gMask, bMask, aMask;
};

// Formats described by masks: the flags, the bit count and the four masks.
struct MaskFormat {
  D3DFORMAT format;
  DWORD flags;
  DWORD bitCount, r, g, b, a;
};
// Used both ways: reading looks for matching masks, writing for the format. Luminance sits in the
// red mask, and a format with unused bits has an alpha mask of 0, which is all that separates
// X8R8G8B8 from A8R8G8B8 once the kind and bit count agree.
constexpr MaskFormat kMaskFormats[] = {
    {D3DFMT_A8R8G8B8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xff0000, 0xff00, 0xff, 0xff000000},
    {D3DFMT_X8R8G8B8, DDPF_RGB, 32, 0xff0000, 0xff00, 0xff, 0},
    {D3DFMT_A8B8G8R8, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xff, 0xff00, 0xff0000, 0xff000000},
    {D3DFMT_X8B8G8R8, DDPF_RGB, 32, 0xff, 0xff00, 0xff0000, 0},
    {D3DFMT_A2R10G10B10, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000},
    {D3DFMT_A2B10G10R10, DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000},
    {D3DFMT_G16R16, DDPF_RGB, 32, 0xffff, 0xffff0000, 0, 0},
    {D3DFMT_R8G8B8, DDPF_RGB, 24, 0xff0000, 0xff00, 0xff, 0},
    {D3DFMT_R5G6B5, DDPF_RGB, 16, 0xf800, 0x7e0, 0x1f, 0},
    {D3DFMT_A1R5G5B5, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7c00, 0x3e0, 0x1f, 0x8000},
    {D3DFMT_X1R5G5B5, DDPF_RGB, 16, 0x7c00, 0x3e0, 0x1f, 0},
    {D3DFMT_A4R4G4B4, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xf00, 0xf0, 0xf, 0xf000},
    {D3DFMT_X4R4G4B4, DDPF_RGB, 16, 0xf00, 0xf0, 0xf, 0},
    {D3DFMT_A8R3G3B2, DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0xe0, 0x1c, 0x3, 0xff00},
    {D3DFMT_R3G3B2, DDPF_RGB, 8, 0xe0, 0x1c, 0x3, 0},
    {D3DFMT_A8, DDPF_ALPHA, 8, 0, 0, 0, 0xff},
    {D3DFMT_L8, DDPF_LUMINANCE, 8, 0xff, 0, 0, 0},
    {D3DFMT_A8L8, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 16, 0xff, 0, 0, 0xff00},
    {D3DFMT_A4L4, DDPF_LUMINANCE | DDPF_ALPHAPIXELS, 8, 0xf, 0, 0, 0xf0},
    {D3DFMT_L16, DDPF_LUMINANCE, 16, 0xffff, 0, 0, 0},
    {D3DFMT_V8U8, DDPF_BUMPDUDV, 16, 0xff, 0xff00, 0, 0},
    {D3DFMT_V16U16, DDPF_BUMPDUDV, 32, 0xffff, 0xffff0000, 0, 0},
    {D3DFMT_Q8W8V8U8, DDPF_BUMPDUDV | DDPF_ALPHAPIXELS, 32, 0xff, 0xff00, 0xff0000, 0xff000000},
};

// Formats stored with their Direct3D number (or four-character code).
constexpr D3DFORMAT kFourCCFormats[] = {
    D3DFMT_DXT1,         D3DFMT_DXT2,          D3DFMT_DXT3,         D3DFMT_DXT4,          D3DFMT_DXT5,
    D3DFMT_A16B16G16R16, D3DFMT_R16F,          D3DFMT_G16R16F,      D3DFMT_A16B16G16R16F, D3DFMT_R32F,
    D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_Q16W16V16U16,
};

// memcpy because a field in a byte buffer need not be aligned for a DWORD. Values are taken in the
// machine's byte order, which must be little-endian as in the file.
DWORD rd(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
// Writes in place without growing the buffer, so at + 4 must not exceed out.size().
void wr(std::vector<BYTE>& out, size_t at, DWORD v) { std::memcpy(out.data() + at, &v, 4); }

// A four-character code decides alone, and the masks are then ignored. Otherwise the kind, bit
// count and masks must match a table entry.
D3DFORMAT formatFromPixelFormat(const PixelFormat& pf) {
  if (pf.flags & DDPF_FOURCC) {
    for (D3DFORMAT f : kFourCCFormats)
      if (static_cast<DWORD>(f) == pf.fourCC) return f;
    return D3DFMT_UNKNOWN;
  }
  const DWORD kinds = pf.flags & (DDPF_RGB | DDPF_ALPHA | DDPF_LUMINANCE | DDPF_BUMPDUDV);
  // The alpha mask counts only if the flags announce alpha. A 32-bit RGB file with mask 0xff000000
  // but no alpha flag is therefore read as X8R8G8B8.
  const DWORD aMask = (pf.flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? pf.aMask : 0;
  for (const MaskFormat& m : kMaskFormats) {
    if ((m.flags & ~DDPF_ALPHAPIXELS) != kinds || m.bitCount != pf.bitCount) continue;
    if (m.r == pf.rMask && m.g == pf.gMask && m.b == pf.bMask && m.a == aMask) return m.format;
  }
  // Writers often leave the unused masks of luminance and alpha formats set.
  if (kinds == DDPF_LUMINANCE && pf.bitCount == 8 && pf.rMask == 0xff && aMask == 0) return D3DFMT_L8;
  if (kinds == DDPF_ALPHA && pf.bitCount == 8 && pf.aMask == 0xff) return D3DFMT_A8;
  return D3DFMT_UNKNOWN;
}

const char* kindName(const ImageData& image) {
  return image.type == D3DRTYPE_CUBETEXTURE ? "cube map" : image.type == D3DRTYPE_VOLUMETEXTURE ? "volume" : "2D";
}

}  // namespace

// Checks the whole header and the amount of data before copying any texels. A null out asks for
// the information alone. On failure, why holds the reason and neither info nor out has been
// changed.
bool readDDS(const BYTE* data, size_t size, D3DXIMAGE_INFO& info, ImageData* out, std::string& why) {
  if (!data || size < 4 + kHeaderSize || rd(data) != kMagic) {
    why = "DDS: not a DDS file or header cut short";
    return false;
  }
  // Offsets below count from here, after the magic, so the height at h + 8 is byte 12 of the file.
  const BYTE* h = data + 4;
  if (rd(h) != kHeaderSize || rd(h + 72) != kPixelFormatSize) {
    why = "DDS: header or pixel format size is wrong";
    return false;
  }
  const DWORD flags = rd(h + 4);
  ImageData image;
  image.height = rd(h + 8);
  image.width = rd(h + 12);
  const DWORD depthField = rd(h + 20);
  const DWORD mipField = rd(h + 24);
  PixelFormat pf{rd(h + 72), rd(h + 76), rd(h + 80), rd(h + 84), rd(h + 88), rd(h + 92), rd(h + 96), rd(h + 100)};
  const DWORD caps2 = rd(h + 108);

  // Caught before the format lookup, which would also fail but with a less helpful message.
  if (pf.flags & DDPF_FOURCC && pf.fourCC == MAKEFOURCC('D', 'X', '1', '0')) {
    why = "DDS: files with the DX10 extension header are not supported";
    return false;
  }
  image.format = formatFromPixelFormat(pf);
  if (image.format == D3DFMT_UNKNOWN) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "DDS: unsupported pixel format (flags 0x%x, code 0x%x, %u bits, masks %08x %08x %08x %08x)", pf.flags,
                  pf.fourCC, pf.bitCount, pf.rMask, pf.gMask, pf.bMask, pf.aMask);
    why = buf;
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
    why = "DDS: width or height is 0 or above 16384";
    return false;
  }
  if (caps2 & DDSCAPS2_CUBEMAP) {
    // The reader always takes six faces from the data, so a cube map with fewer would shift the
    // texels of those after the gap.
    if ((caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES) {
      why = "DDS: cube maps without all six faces are not supported";
      return false;
    }
    if (image.width != image.height) {
      why = "DDS: cube map faces are not square";
      return false;
    }
    image.type = D3DRTYPE_CUBETEXTURE;
    image.faces = 6;
  } else if ((caps2 & DDSCAPS2_VOLUME) && (flags & DDSD_DEPTH)) {
    image.type = D3DRTYPE_VOLUMETEXTURE;
    image.depth = depthField;
    if (image.depth == 0 || image.depth > kMaxImageDepth) {
      why = "DDS: volume depth is 0 or above 2048";
      return false;
    }
  }
  // The longest chain the size allows; 4x4 has three levels, 4x4, 2x2 and 1x1. A larger count in
  // the header is refused.
  const UINT full = fullMipChain(image.width, image.height, image.depth);
  // A count that is missing or 0 means just the top level.
  image.levels = (flags & DDSD_MIPMAPCOUNT) && mipField > 0 ? mipField : 1;
  if (image.levels > full) {
    why = "DDS: more mip levels than the size allows";
    return false;
  }
  // The data must be there in full before anything is allocated.
  size_t need = 0;
  for (UINT l = 0; l < image.levels; ++l)
    need += levelBytes(image.format, levelSide(image.width, l), levelSide(image.height, l), levelSide(image.depth, l));
  // For a 4x4 cube map in A8R8G8B8 with three levels, a face takes 64 + 16 + 4 = 84 bytes and six
  // faces take 504.
  need *= image.faces;
  if (need > kMaxImageBytes) {
    why = "DDS: image larger than 1 GB";
    return false;
  }
  // The subtraction cannot wrap, because the first check made sure the header is there. Extra
  // bytes after the texels are accepted.
  if (size - 4 - kHeaderSize < need) {
    why = "DDS: file cut short (the texels of the " + std::string(kindName(image)) + " image need " +
          std::to_string(need) + " bytes, the file has " + std::to_string(size - 4 - kHeaderSize) + ")";
    return false;
  }
  image.fileFormat = D3DXIFF_DDS;
  info = image.info();
  if (!out) return true;

  image.allocate();
  const BYTE* p = data + 4 + kHeaderSize;
  // The file holds the full mip chain of one face before the next face begins, so the face loop
  // must be the outer one.
  for (UINT f = 0; f < image.faces; ++f)
    for (UINT l = 0; l < image.levels; ++l) {
      std::vector<BYTE>& s = image.sub(f, l);
      std::memcpy(s.data(), p, s.size());
      p += s.size();
    }
  *out = std::move(image);
  return true;
}

// Builds the complete file in out, from the same tables readDDS uses. Formats that cannot be
// described are refused before out is touched.
bool writeDDS(const ImageData& image, std::vector<BYTE>& out, std::string& why) {
  const d3d9::FormatInfo* fi = d3d9::formatInfo(image.format);
  if (!fi || fi->depth) {
    why = "DDS: this format cannot be stored";
    return false;
  }
  PixelFormat pf{kPixelFormatSize, 0, 0, 0, 0, 0, 0, 0};
  bool known = false;
  for (const MaskFormat& m : kMaskFormats)
    if (m.format == image.format) {
      pf.flags = m.flags;
      pf.bitCount = m.bitCount;
      pf.rMask = m.r;
      pf.gMask = m.g;
      pf.bMask = m.b;
      pf.aMask = m.a;
      known = true;
    }
  // No format is in both tables, so this loop cannot overwrite what the mask loop filled in.
  for (D3DFORMAT f : kFourCCFormats)
    if (f == image.format) {
      pf.flags = DDPF_FOURCC;
      pf.fourCC = static_cast<DWORD>(f);
      known = true;
    }
  if (!known) {
    why = std::string("DDS: no DDS description for ") + fi->name;
    return false;
  }
  DWORD flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT;
  // The flag tells readers what the field at byte 20 means: the size of the top level for
  // compressed formats, the bytes in one row for the others.
  flags |= fi->compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
  DWORD caps = DDSCAPS_TEXTURE, caps2 = 0;
  if (image.levels > 1) caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  if (image.type == D3DRTYPE_CUBETEXTURE) {
    caps |= DDSCAPS_COMPLEX;
    caps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES;
  } else if (image.type == D3DRTYPE_VOLUMETEXTURE) {
    caps |= DDSCAPS_COMPLEX;
    caps2 = DDSCAPS2_VOLUME;
    // readDDS takes a file as a volume only if both this flag and DDSCAPS2_VOLUME are set.
    flags |= DDSD_DEPTH;
  }
  size_t total = 4 + kHeaderSize;
  for (const auto& s : image.subs) total += s.size();
  // Zero filling also covers the reserved header fields, which are not written below.
  out.assign(total, 0);
  wr(out, 0, kMagic);
  // Offsets from here on count from the start of the file, so they are 4 higher than in readDDS.
  wr(out, 4, kHeaderSize);
  wr(out, 8, flags);
  wr(out, 12, image.height);
  wr(out, 16, image.width);
  wr(out, 20,
     fi->compressed ? static_cast<DWORD>(levelBytes(image.format, image.width, image.height, 1))
                    : d3d9::formatRowPitch(image.format, image.width));
  wr(out, 24, image.type == D3DRTYPE_VOLUMETEXTURE ? image.depth : 0);
  wr(out, 28, image.levels);
  const size_t pfAt = 4 + 72;
  wr(out, pfAt, pf.size);
  wr(out, pfAt + 4, pf.flags);
  wr(out, pfAt + 8, pf.fourCC);
  wr(out, pfAt + 12, pf.bitCount);
  wr(out, pfAt + 16, pf.rMask);
  wr(out, pfAt + 20, pf.gMask);
  wr(out, pfAt + 24, pf.bMask);
  wr(out, pfAt + 28, pf.aMask);
  wr(out, 4 + 104, caps);
  wr(out, 4 + 108, caps2);
  size_t at = 4 + kHeaderSize;
  // The sub-images follow each other without padding in the order of image.subs, and the sum above
  // reserved exactly this room.
  for (const auto& s : image.subs) {
    if (!s.empty()) std::memcpy(out.data() + at, s.data(), s.size());
    at += s.size();
  }
  return true;
}

}  // namespace d3dx9::detail
