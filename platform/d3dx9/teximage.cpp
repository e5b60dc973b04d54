// Image files through stb, texel conversion, resampling and colour keys.
#include "platform/d3dx9/teximage.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9ext.h"
#include "stb_dxt.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace d3dx9 {
namespace {
// Turns image files into texels in Direct3D's layout, and converts, rescales and colour-keys those
// texels as RGBA floats. A file's bytes are sniffed and go either to readDDS or to stbInfo, whose
// checks must pass before readImage lets stb decode the pixels and copies them into an ImageData.
// Texels in a Direct3D format become a FloatImage through decodeBlock, applyColorKey, resample and
// nextMip work on that, and encodeBlock packs the result again. The readers and writeStbImage
// report failure as false with a reason in why. The one piece of shared state is this log handler,
// which texLog looks up on each call.
TextureLogHandler gTexLogHandler = nullptr;
}
// Passing null brings back the default output to stderr. The handler gets a line without a
// newline, held in a stack buffer of texLog, so it must copy the text if it wants to keep it after
// returning.
void setTextureLogHandler(TextureLogHandler handler) { gTexLogHandler = handler; }
}  // namespace d3dx9

namespace d3dx9::detail {

// Formats in two steps so that the prefix needs no place in the caller's format string. Longer
// messages are cut at 511 characters; with the 7 characters of the prefix and the terminator that
// makes 519 bytes, which fits the 540 of line.
void texLog(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char line[540];
  std::snprintf(line, sizeof line, "d3dx9: %s", text);
  if (gTexLogHandler) gTexLogHandler(line);
  else std::fprintf(stderr, "%s\n", line);
}

// Counts the halvings of the largest side down to 1, plus the base level. For 256x64x1 the side
// goes 256, 128, ... 2, which is 8 halvings and so 9 levels. Sides of 0 still give 1.
UINT fullMipChain(UINT w, UINT h, UINT d) {
  UINT n = 1;
  for (UINT s = std::max({w, h, d}); s > 1; s >>= 1) ++n;
  return n;
}

size_t levelBytes(D3DFORMAT format, UINT w, UINT h, UINT d) {
  // The first factor is widened to size_t so that the whole product is computed in that width and
  // not in 32 bits.
  return size_t(d3d9::formatRowPitch(format, w)) * d3d9::formatRowCount(format, h) * d;
}

D3DXIMAGE_INFO ImageData::info() const {
  D3DXIMAGE_INFO i{};
  i.Width = width;
  i.Height = height;
  i.Depth = depth;
  i.MipLevels = levels;
  i.Format = format;
  i.ResourceType = type;
  i.ImageFileFormat = fileFormat;
  return i;
}

// Format, sides, levels and faces must be set before this call, because they decide both the
// number of buffers and their sizes. Earlier contents are dropped.
void ImageData::allocate() {
  // The outer vector needs its full length first, since sub() indexes it without a check.
  subs.assign(size_t(faces) * levels, {});
  for (UINT f = 0; f < faces; ++f)
    for (UINT l = 0; l < levels; ++l)
      sub(f, l).assign(levelBytes(format, levelSide(width, l), levelSide(height, l), levelSide(depth, l)), 0);
}

// ---------------------------------------------------------------------------
// Image files

namespace {

// Largest image stb may decode (texels).
constexpr size_t kMaxStbTexels = size_t(1) << 26;

// The length is tested first, so memcmp does not read past a file shorter than the magic.
bool startsWith(const BYTE* data, size_t size, const char* magic, size_t n) {
  return size >= n && std::memcmp(data, magic, n) == 0;
}

// Decides from the first bytes alone, so a match does not prove the file is intact. Anything
// unrecognised comes back as TGA, which is why stbInfo has to rule out other kinds separately.
D3DXIMAGE_FILEFORMAT sniff(const BYTE* data, size_t size) {
  if (startsWith(data, size, "DDS ", 4)) return D3DXIFF_DDS;
  if (startsWith(data, size, "\x89PNG", 4)) return D3DXIFF_PNG;
  if (startsWith(data, size, "\xFF\xD8", 2)) return D3DXIFF_JPG;
  if (startsWith(data, size, "BM", 2)) return D3DXIFF_BMP;
  return D3DXIFF_TGA;  // TGA has no magic number; stb decides
}

std::uint32_t bigEndian32(const BYTE* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The decoder trusts the lengths of PNG chunks when it allocates: every
// chunk must lie inside the file.
bool pngChunksFit(const BYTE* data, size_t size) {
  // Chunks start after the 8-byte PNG signature.
  size_t at = 8;
  while (at + 8 <= size) {
    const size_t length = bigEndian32(data + at);
    // The loop condition guarantees that at + 8 <= size, so the subtractions cannot wrap, and the
    // second test runs only once length is known to fit. Adding length to at instead could
    // overflow where size_t has 32 bits.
    if (length > size - at - 8 || size - at - 8 - length < 4) return false;  // data and CRC
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    // Length, type and CRC take 4 bytes each. A chunk with 13 data bytes at offset 8 therefore
    // spans 25 bytes and the next one starts at 33; the step is at least 12, so the loop ends.
    at += 12 + length;
  }
  return true;  // cut short between chunks: the decoder reports it
}

std::uint32_t littleEndian16(const BYTE* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

// The decoder reads zeros past the end of a TGA file: the file must hold
// its header, ID, colour map and at least the pixel data its header claims
// (for run-length data, the fewest bytes that can describe the image).
bool tgaFits(const BYTE* data, size_t size) {
  constexpr size_t kHeader = 18;
  if (size < kHeader) return false;
  const size_t idLength = data[0];
  const bool hasMap = data[1] != 0;
  const unsigned type = data[2];
  const size_t mapLength = littleEndian16(data + 5);
  // Bits are rounded up to whole bytes, so a 15-bit map entry counts as 2 bytes.
  const size_t mapEntryBytes = (size_t(data[7]) + 7) / 8;
  const size_t texels = size_t(littleEndian16(data + 12)) * littleEndian16(data + 14);
  const size_t pixelBytes = (size_t(data[16]) + 7) / 8;
  // The map length counts only when the header's map flag is set; the length fields may hold
  // leftovers otherwise.
  size_t need = kHeader + idLength + (hasMap ? mapLength * mapEntryBytes : 0);
  // Bit 3 of the image type marks the run-length variants.
  if (type & 8) {
    // One packet is a count byte and one texel, and covers at most 128 texels. An image of 300
    // texels with 3 bytes each needs at least 3 packets, or 12 bytes.
    need += (texels + 127) / 128 * (1 + pixelBytes);  // runs of 128 texels
  } else {
    need += texels * pixelBytes;
  }
  return size >= need;
}

// Image kinds stb would also read but this layer does not offer.
bool otherKind(const BYTE* data, size_t size) {
  return startsWith(data, size, "GIF8", 4) || startsWith(data, size, "8BPS", 4) ||
         startsWith(data, size, "#?RADIANCE", 10) || startsWith(data, size, "#?RGBE", 6) ||
         startsWith(data, size, "S\x80\xF6\x34", 4) ||
         (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'));
}

// Checks a non-DDS file and chooses the Direct3D format it will be stored in, without decoding the
// pixels. On success channels is the stored channel count and sixteen says which stb loader
// readImage must use; on failure why holds the reason.
bool stbInfo(const BYTE* data, size_t size, D3DXIMAGE_INFO& info, int& channels, bool& sixteen, std::string& why) {
  // stb takes lengths as int, so a larger size would not survive the cast below.
  if (size > 0x7fffffff) {
    why = "image file larger than 2 GB";
    return false;
  }
  // Must come before the stb call: sniff would label these files TGA, and stb would go on to
  // recognise and decode them.
  if (otherKind(data, size)) {
    why = "not a readable image file (GIF, PSD, HDR, PIC and PNM images are not supported)";
    return false;
  }
  // Also ahead of stb, because its info call already walks the PNG chunks.
  if (sniff(data, size) == D3DXIFF_PNG && !pngChunksFit(data, size)) {
    why = "not a readable image file (a PNG chunk runs past the end of the file)";
    return false;
  }
  int w = 0, h = 0, comp = 0;
  const int len = static_cast<int>(size);
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    why =
        std::string("not a readable image file (") + (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")";
    return false;
  }
  // Both the sides and the area are limited. 16384x4096 is exactly 2^26 texels and passes, while
  // 16384x8192 has acceptable sides but too many texels.
  if (w <= 0 || h <= 0 || static_cast<UINT>(w) > kMaxImageSide || static_cast<UINT>(h) > kMaxImageSide ||
      size_t(w) * size_t(h) > kMaxStbTexels) {
    why = "image width or height is 0 or too large";
    return false;
  }
  const D3DXIMAGE_FILEFORMAT ff = sniff(data, size);
  if (ff == D3DXIFF_TGA && !tgaFits(data, size)) {
    why = "image file is shorter than its header says (a cut-off TGA file)";
    return false;
  }
  sixteen = ff == D3DXIFF_PNG && stbi_is_16_bit_from_memory(data, len);
  channels = comp;
  info = D3DXIMAGE_INFO{};
  info.Width = static_cast<UINT>(w);
  info.Height = static_cast<UINT>(h);
  info.Depth = 1;
  info.MipLevels = 1;
  info.ResourceType = D3DRTYPE_TEXTURE;
  info.ImageFileFormat = ff;
  switch (comp) {
    case 1:
      info.Format = sixteen ? D3DFMT_L16 : D3DFMT_L8;
      break;
    case 2:
      info.Format = D3DFMT_A8L8;
      // There is no 16-bit grey and alpha format in this mapping, so the flag is cleared to make
      // readImage load 8-bit samples that match A8L8.
      sixteen = false;
      break;
    case 3:
      // 16-bit RGB is widened to four channels. 8-bit RGB stays at three bytes for BMP and TGA,
      // and gets a filler byte for PNG and JPG.
      info.Format = sixteen                                    ? D3DFMT_A16B16G16R16
                    : (ff == D3DXIFF_BMP || ff == D3DXIFF_TGA) ? D3DFMT_R8G8B8
                                                               : D3DFMT_X8R8G8B8;
      break;
    default:
      info.Format = sixteen ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8;
      break;
  }
  return true;
}

}  // namespace

// For files read by stb, the format reported here is the one readImage fills in, because both take
// it from stbInfo.
bool readImageInfo(const BYTE* data, size_t size, D3DXIMAGE_INFO& info, std::string& why) {
  if (!data || size == 0) {
    why = "no image data";
    return false;
  }
  if (sniff(data, size) == D3DXIFF_DDS) return readDDS(data, size, info, nullptr, why);
  int channels = 0;
  bool sixteen = false;
  return stbInfo(data, size, info, channels, sixteen, why);
}

// For files read by stb, the result is built in a local image and moved into out at the very end,
// so a failure leaves out as it was.
bool readImage(const BYTE* data, size_t size, ImageData& out, std::string& why) {
  D3DXIMAGE_INFO info{};
  if (!data || size == 0) {
    why = "no image data";
    return false;
  }
  if (sniff(data, size) == D3DXIFF_DDS) return readDDS(data, size, info, &out, why);
  int channels = 0;
  bool sixteen = false;
  if (!stbInfo(data, size, info, channels, sixteen, why)) return false;
  const int len = static_cast<int>(size);
  int w = 0, h = 0, comp = 0;
  const int want = channels;  // decode as stored: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  void* pixels = sixteen ? static_cast<void*>(stbi_load_16_from_memory(data, len, &w, &h, &comp, want))
                         : static_cast<void*>(stbi_load_from_memory(data, len, &w, &h, &comp, want));
  // The copy loops below take their sizes from the decoder while the buffer is sized from the
  // header, so the two must agree before anything is copied.
  if (!pixels || static_cast<UINT>(w) != info.Width || static_cast<UINT>(h) != info.Height) {
    if (pixels) stbi_image_free(pixels);
    why = std::string("image could not be decoded (") +
          (stbi_failure_reason() ? stbi_failure_reason() : "size changed") + ")";
    return false;
  }
  ImageData image;
  image.format = info.Format;
  image.fileFormat = info.ImageFileFormat;
  image.width = info.Width;
  image.height = info.Height;
  // Format and sides are already set at this point; depth, levels and faces keep their default of
  // 1, which gives a single buffer.
  image.allocate();
  BYTE* dst = image.sub(0, 0).data();
  const size_t n = size_t(w) * h;
  if (sixteen) {
    const auto* src = static_cast<const uint16_t*>(pixels);
    auto* d16 = reinterpret_cast<uint16_t*>(dst);
    if (image.format == D3DFMT_L16) {
      std::memcpy(d16, src, n * 2);
    } else {  // A16B16G16R16: red first in memory
      for (size_t i = 0; i < n; ++i) {
        const uint16_t* s = src + i * want;
        d16[i * 4 + 0] = s[0];
        d16[i * 4 + 1] = s[1];
        d16[i * 4 + 2] = s[2];
        // Three-channel sources have no alpha sample, so the texel is made opaque. The source step
        // is want, while the target step is always 4.
        d16[i * 4 + 3] = want == 4 ? s[3] : 0xffff;
      }
    }
  } else {
    const auto* src = static_cast<const BYTE*>(pixels);
    switch (image.format) {
      case D3DFMT_L8:
        std::memcpy(dst, src, n);
        break;
      case D3DFMT_A8L8:
        // stb delivers grey then alpha, which is already the byte order of A8L8 in memory.
        std::memcpy(dst, src, n * 2);
        break;
      case D3DFMT_R8G8B8:
        // stb delivers red first and Direct3D stores blue first. A texel with R=10, G=20, B=30 is
        // written as 30, 20, 10.
        for (size_t i = 0; i < n; ++i) {
          dst[i * 3 + 0] = src[i * 3 + 2];
          dst[i * 3 + 1] = src[i * 3 + 1];
          dst[i * 3 + 2] = src[i * 3 + 0];
        }
        break;
      case D3DFMT_X8R8G8B8:
        for (size_t i = 0; i < n; ++i) {
          dst[i * 4 + 0] = src[i * 3 + 2];
          dst[i * 4 + 1] = src[i * 3 + 1];
          dst[i * 4 + 2] = src[i * 3 + 0];
          // The unused byte is filled with 0xff, so a reader that takes it for alpha sees an
          // opaque texel.
          dst[i * 4 + 3] = 0xff;
        }
        break;
      default:  // A8R8G8B8
        for (size_t i = 0; i < n; ++i) {
          dst[i * 4 + 0] = src[i * 4 + 2];
          dst[i * 4 + 1] = src[i * 4 + 1];
          dst[i * 4 + 2] = src[i * 4 + 0];
          dst[i * 4 + 3] = src[i * 4 + 3];
        }
        break;
    }
  }
  stbi_image_free(pixels);
  out = std::move(image);
  return true;
}

namespace {
// Write callback for stb, which may hand over one file in many pieces; each piece goes to the end
// of the vector passed as context.
void appendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<BYTE>*>(context);
  const auto* p = static_cast<const BYTE*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

// rgba must hold w * h * 4 bytes, since stb gets a bare pointer and works out the extent from the
// sides.
bool writeStbImage(D3DXIMAGE_FILEFORMAT fileFormat, UINT w, UINT h, const std::vector<BYTE>& rgba,
                   std::vector<BYTE>& out, std::string& why) {
  // Needed because appendBytes adds to whatever is already there.
  out.clear();
  const int iw = static_cast<int>(w), ih = static_cast<int>(h);
  int ok = 0;
  switch (fileFormat) {
    case D3DXIFF_PNG:
      ok = stbi_write_png_to_func(appendBytes, &out, iw, ih, 4, rgba.data(), iw * 4);
      break;
    case D3DXIFF_BMP:
      ok = stbi_write_bmp_to_func(appendBytes, &out, iw, ih, 4, rgba.data());
      break;
    case D3DXIFF_TGA:
      ok = stbi_write_tga_to_func(appendBytes, &out, iw, ih, 4, rgba.data());
      break;
    case D3DXIFF_JPG:
      // 95 is the quality on stb's scale of 1 to 100. JPEG has no alpha channel, so the fourth
      // byte is lost.
      ok = stbi_write_jpg_to_func(appendBytes, &out, iw, ih, 4, rgba.data(), 95);
      break;
    default:
      why = "this file format cannot be written";
      return false;
  }
  if (!ok) {
    why = "the image encoder failed";
    // The encoder may have emitted some bytes before it failed; a partial file is not handed back.
    out.clear();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Texel conversion

namespace {

BYTE toByte(float v) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also becomes
  // 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
  return static_cast<BYTE>(v * 255.0f + 0.5f);
}

// 565 colour of 8-bit RGB.
WORD to565(const BYTE* c) {
  // Adding 127 before dividing by 255 rounds to nearest. A red of 128 gives (3968 + 127) / 255 =
  // 16, and 255 gives 31.
  return static_cast<WORD>(((c[0] * 31 + 127) / 255) << 11 | ((c[1] * 63 + 127) / 255) << 5 |
                           ((c[2] * 31 + 127) / 255));
}

void expand565(WORD c, int out[3]) {
  const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 |
  // 7 = 255 and 16 becomes 128 | 4 = 132.
  out[0] = (r << 3) | (r >> 2);
  out[1] = (g << 2) | (g >> 4);
  out[2] = (b << 3) | (b >> 2);
}

// A DXT1 block with transparent texels (the three-colour mode): the two
// ends are the extremes of the opaque texels' luminance, index 3 is
// transparent black.
void encodeDXT1Transparent(const BYTE rgba[64], BYTE out[8]) {
  int lo = -1, hi = -1, loL = 1 << 30, hiL = -1;
  for (int i = 0; i < 16; ++i) {
    if (rgba[i * 4 + 3] < 128) continue;
    // Luminance in thousandths, at most 255000, which stays well below the starting value of loL.
    const int l = rgba[i * 4] * 299 + rgba[i * 4 + 1] * 587 + rgba[i * 4 + 2] * 114;
    if (l < loL) loL = l, lo = i;
    if (l > hiL) hiL = l, hi = i;
  }
  WORD c0 = 0, c1 = 0;
  // If every texel is transparent, lo stays -1, both colours remain 0 and every index below stays
  // 3.
  if (lo >= 0) {
    c0 = to565(&rgba[lo * 4]);
    c1 = to565(&rgba[hi * 4]);
    if (c0 > c1) std::swap(c0, c1);  // c0 <= c1 selects the three-colour mode
  }
  int pal[3][3];
  expand565(c0, pal[0]);
  expand565(c1, pal[1]);
  // In the three-colour mode index 2 stands for the midpoint of the two ends, so the search must
  // compare against the same value a decoder will show.
  for (int k = 0; k < 3; ++k) pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
  DWORD bits = 0;
  for (int i = 0; i < 16; ++i) {
    DWORD index = 3;
    if (rgba[i * 4 + 3] >= 128) {
      int best = 1 << 30;
      for (DWORD p = 0; p < 3; ++p) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (rgba[i * 4 + k] - pal[p][k]) * (rgba[i * 4 + k] - pal[p][k]);
        if (d < best) best = d, index = p;
      }
    }
    // Two bits per texel with texel 0 lowest; texel 5 lands in bits 10 and 11.
    bits |= index << (2 * i);
  }
  std::memcpy(out, &c0, 2);
  std::memcpy(out + 2, &c1, 2);
  std::memcpy(out + 4, &bits, 4);
}

void encodeDXTBlock(D3DFORMAT format, const BYTE rgba[64], BYTE* out) {
  switch (format) {
    case D3DFMT_DXT1: {
      bool transparent = false;
      // One texel with alpha below 128 switches the whole block to the transparent encoder. An
      // alpha of 0.5 becomes 128 in toByte and still counts as opaque.
      for (int i = 0; i < 16; ++i) transparent |= rgba[i * 4 + 3] < 128;
      if (transparent) encodeDXT1Transparent(rgba, out);
      else stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
      break;
    }
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: {
      for (int i = 0; i < 8; ++i) {
        // Alpha is rounded to 4 bits, with the even texel in the low half of the byte. An alpha of
        // 128 gives (1920 + 127) / 255 = 8.
        const int a0 = (rgba[(2 * i) * 4 + 3] * 15 + 127) / 255, a1 = (rgba[(2 * i + 1) * 4 + 3] * 15 + 127) / 255;
        out[i] = static_cast<BYTE>(a0 | a1 << 4);
      }
      // With the alpha argument 0, stb writes just the 8 colour bytes, which belong after the 8
      // alpha bytes.
      stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
      break;
    }
    default:  // DXT4, DXT5
      stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
      break;
  }
}

}  // namespace

// Undoes the layout written by encodeBlock. A false result can leave out already resized and
// partly filled, so its contents must not be used then.
bool decodeBlock(D3DFORMAT format, const BYTE* src, UINT rowPitch, UINT slicePitch, UINT w, UINT h, UINT d,
                 FloatImage& out) {
  const d3d9::FormatInfo* fi = d3d9::formatInfo(format);
  if (!fi) return false;
  out.resize(w, h, d);
  if (fi->compressed) {
    BYTE block[16][4];
    for (UINT z = 0; z < d; ++z)
      for (UINT by = 0; by < (h + 3) / 4; ++by)
        for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
          // For compressed formats rowPitch spans a row of blocks, so it is multiplied by the
          // block row and not by the texel row.
          const BYTE* p = src + size_t(z) * slicePitch + size_t(by) * rowPitch + size_t(bx) * fi->blockBytes;
          if (!d3d9::decodeDXTBlock(format, p, block)) return false;
          for (UINT j = 0; j < 4; ++j)
            for (UINT i = 0; i < 4; ++i) {
              const UINT x = bx * 4 + i, y = by * 4 + j;
              // Blocks cover 4x4 texels even at the edges. With w = 5 the second block supplies
              // column 4, and its columns 5 to 7 are dropped.
              if (x >= w || y >= h) continue;
              float* t = out.at(x, y, z);
              for (int k = 0; k < 4; ++k) t[k] = block[j * 4 + i][k] / 255.0f;
            }
        }
    return true;
  }
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < h; ++y) {
      const BYTE* row = src + size_t(z) * slicePitch + size_t(y) * rowPitch;
      if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {  // the common case without a call per texel
        for (UINT x = 0; x < w; ++x) {
          float* t = out.at(x, y, z);
          const BYTE* s = row + x * 4;
          t[0] = s[2] / 255.0f;
          t[1] = s[1] / 255.0f;
          t[2] = s[0] / 255.0f;
          t[3] = format == D3DFMT_A8R8G8B8 ? s[3] / 255.0f : 1.0f;
        }
        continue;
      }
      for (UINT x = 0; x < w; ++x)
        if (!d3d9::decodeTexel(format, row + size_t(x) * fi->blockBytes, out.at(x, y, z))) return false;
    }
  return true;
}

// Channels outside 0 to 1 are clamped by toByte on the compressed and 8-bit paths; other formats
// rely on encodeTexel. dst must have room for all rows at the given pitches.
bool encodeBlock(const FloatImage& in, D3DFORMAT format, BYTE* dst, UINT rowPitch, UINT slicePitch) {
  const d3d9::FormatInfo* fi = d3d9::formatInfo(format);
  if (!fi) return false;
  const UINT w = in.width, h = in.height, d = in.depth;
  if (fi->compressed) {
    BYTE rgba[64];
    for (UINT z = 0; z < d; ++z)
      for (UINT by = 0; by < (h + 3) / 4; ++by)
        for (UINT bx = 0; bx < (w + 3) / 4; ++bx) {
          // Filling the block from real texels keeps padding colours from influencing the two end
          // colours chosen for it.
          for (UINT j = 0; j < 4; ++j)
            for (UINT i = 0; i < 4; ++i) {  // edge blocks repeat the last texel
              const float* t = in.at(std::min(bx * 4 + i, w - 1), std::min(by * 4 + j, h - 1), z);
              for (int k = 0; k < 4; ++k) rgba[(j * 4 + i) * 4 + k] = toByte(t[k]);
            }
          encodeDXTBlock(format, rgba,
                         dst + size_t(z) * slicePitch + size_t(by) * rowPitch + size_t(bx) * fi->blockBytes);
        }
    return true;
  }
  for (UINT z = 0; z < d; ++z)
    for (UINT y = 0; y < h; ++y) {
      BYTE* row = dst + size_t(z) * slicePitch + size_t(y) * rowPitch;
      if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8) {
        for (UINT x = 0; x < w; ++x) {
          const float* t = in.at(x, y, z);
          BYTE* o = row + x * 4;
          o[0] = toByte(t[2]);
          o[1] = toByte(t[1]);
          o[2] = toByte(t[0]);
          o[3] = format == D3DFMT_A8R8G8B8 ? toByte(t[3]) : 0xff;
        }
        continue;
      }
      for (UINT x = 0; x < w; ++x)
        if (!d3d9::encodeTexel(format, in.at(x, y, z), row + size_t(x) * fi->blockBytes)) return false;
    }
  return true;
}

// All four channels take part after rounding to bytes. Texels of a format without alpha decode
// with alpha 1, so a key for them needs 0xff in its top byte: 0xff00ff00 matches opaque green,
// 0x0000ff00 does not.
void applyColorKey(FloatImage& image, D3DCOLOR key) {
  const BYTE ka = key >> 24, kr = (key >> 16) & 0xff, kg = (key >> 8) & 0xff, kb = key & 0xff;
  for (size_t i = 0; i + 3 < image.texels.size(); i += 4) {
    float* t = &image.texels[i];
    if (toByte(t[0]) == kr && toByte(t[1]) == kg && toByte(t[2]) == kb && toByte(t[3]) == ka)
      t[0] = t[1] = t[2] = t[3] = 0.0f;
  }
}

// ---------------------------------------------------------------------------
// Resampling: one axis at a time. Each output texel of an axis is a weighted
// sum of source texels along that axis.

namespace {

// The source texels that feed one output position. Both vectors run in parallel, and axisTaps
// leaves the weights adding up to 1.
struct Tap {
  std::vector<UINT> index;
  std::vector<float> weights;
};

// A source position outside [0, n) on an axis: wrapped around (D3DX's
// default) or mirrored at the edges (the D3DX_FILTER_MIRROR flags).
UINT edgeIndex(long long s, UINT n, bool mirror) {
  const long long N = n;
  if (!mirror) return static_cast<UINT>(((s % N) + N) % N);
  long long m = ((s % (2 * N)) + 2 * N) % (2 * N);
  if (m >= N) m = 2 * N - 1 - m;
  return static_cast<UINT>(m);
}

// The taps of every output position of one axis.
std::vector<Tap> axisTaps(UINT srcN, UINT dstN, DWORD kind, bool mirror) {
  std::vector<Tap> taps(dstN);
  const double scale = double(srcN) / dstN;
  for (UINT o = 0; o < dstN; ++o) {
    Tap& t = taps[o];
    // Texel centres sit at half positions. Going from 4 to 2 texels gives a scale of 2 and centres
    // at 1 and 3; BOX then has radius 1, and the first output takes texels 0 and 1 with half the
    // weight each.
    const double centre = (o + 0.5) * scale;  // in source texels
    if (kind == D3DX_FILTER_POINT || srcN == dstN) {
      t.index = {std::min(srcN - 1, static_cast<UINT>(centre))};
      t.weights = {1.0f};
      continue;
    }
    // Filter radius in source texels: LINEAR one texel (bilinear), BOX the
    // footprint of the output texel, TRIANGLE a tent over twice it.
    const double radius = kind == D3DX_FILTER_LINEAR ? 1.0
                          : kind == D3DX_FILTER_BOX  ? std::max(0.5, scale / 2)
                                                     : std::max(1.0, scale);
    const long long lo = static_cast<long long>(std::floor(centre - radius));
    const long long hi = static_cast<long long>(std::ceil(centre + radius));
    double sum = 0;
    for (long long s = lo; s <= hi; ++s) {
      double weight;
      if (kind == D3DX_FILTER_BOX) {  // overlap of [s, s+1) with the footprint
        weight = std::max(0.0, std::min<double>(s + 1, centre + radius) - std::max<double>(s, centre - radius));
      } else {
        // Weight falls off linearly from the centre. Going from 2 to 4 texels with LINEAR, the
        // first centre is 0.25: texel 0 gets 0.75 and position -1 gets 0.25, which goes to texel 1
        // when wrapped or back to texel 0 when mirrored.
        weight = std::max(0.0, 1.0 - std::abs(s + 0.5 - centre) / radius);
      }
      if (weight <= 0) continue;
      const UINT index = edgeIndex(s, srcN, mirror);
      // On a short axis several positions can fold onto one source texel. Their weights are
      // merged, so each texel is read once per output.
      const auto at = std::find(t.index.begin(), t.index.end(), index);
      if (at == t.index.end()) {
        t.index.push_back(index);
        t.weights.push_back(static_cast<float>(weight));
      } else {
        t.weights[static_cast<size_t>(at - t.index.begin())] += static_cast<float>(weight);
      }
      sum += weight;
    }
    if (t.index.empty() || sum <= 0) {
      t.index = {std::min(srcN - 1, static_cast<UINT>(centre))};
      t.weights = {1.0f};
      continue;
    }
    // Dividing by the sum keeps a flat colour unchanged, whatever the raw weights add up to.
    for (float& x : t.weights) x = static_cast<float>(x / sum);
  }
  return taps;
}

FloatImage resampleAxis(const FloatImage& in, int axis, UINT n, DWORD kind, bool mirror) {
  const UINT srcN = axis == 0 ? in.width : axis == 1 ? in.height : in.depth;
  if (srcN == n) return in;
  FloatImage out;
  out.resize(axis == 0 ? n : in.width, axis == 1 ? n : in.height, axis == 2 ? n : in.depth);
  // The taps depend on the position along this axis alone, so one table serves all rows and
  // slices.
  const std::vector<Tap> taps = axisTaps(srcN, n, kind, mirror);
  for (UINT z = 0; z < out.depth; ++z)
    for (UINT y = 0; y < out.height; ++y)
      for (UINT x = 0; x < out.width; ++x) {
        const UINT o = axis == 0 ? x : axis == 1 ? y : z;
        const Tap& t = taps[o];
        float acc[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < t.weights.size(); ++k) {
          const UINT s = t.index[k];
          const float* p = axis == 0 ? in.at(s, y, z) : axis == 1 ? in.at(x, s, z) : in.at(x, y, s);
          for (int c = 0; c < 4; ++c) acc[c] += p[c] * t.weights[k];
        }
        std::memcpy(out.at(x, y, z), acc, sizeof acc);
      }
  return out;
}

// Reduces a D3DX filter argument to its kind in the low byte. Values outside NONE to BOX,
// including 0, give the fallback.
DWORD filterKind(DWORD filter, DWORD fallback) {
  if (filter == D3DX_DEFAULT) return fallback;
  const DWORD kind = filter & 0xff;
  return kind >= D3DX_FILTER_NONE && kind <= D3DX_FILTER_BOX ? kind : fallback;
}

}  // namespace

FloatImage resample(const FloatImage& in, UINT w, UINT h, UINT d, DWORD filter) {
  const DWORD kind = filterKind(filter, D3DX_FILTER_TRIANGLE);
  if (w == in.width && h == in.height && d == in.depth) return in;
  // Copies the overlapping corner of both images; resize has zeroed the rest, which leaves it
  // transparent black.
  if (kind == D3DX_FILTER_NONE) {
    FloatImage out;
    out.resize(w, h, d);
    for (UINT z = 0; z < std::min(d, in.depth); ++z)
      for (UINT y = 0; y < std::min(h, in.height); ++y)
        std::memcpy(out.at(0, y, z), in.at(0, y, z), sizeof(float) * 4 * std::min(w, in.width));
    return out;
  }
  // D3DX_DEFAULT has all bits set, so without this test it would read as mirroring on all three
  // axes.
  const bool flags = filter != D3DX_DEFAULT;
  FloatImage a = resampleAxis(in, 0, w, kind, flags && (filter & D3DX_FILTER_MIRROR_U));
  FloatImage b = resampleAxis(a, 1, h, kind, flags && (filter & D3DX_FILTER_MIRROR_V));
  return resampleAxis(b, 2, d, kind, flags && (filter & D3DX_FILTER_MIRROR_W));
}

FloatImage nextMip(const FloatImage& in, DWORD filter) {
  DWORD kind = filterKind(filter, D3DX_FILTER_BOX);
  if (kind == D3DX_FILTER_NONE) kind = D3DX_FILTER_BOX;
  // The common case: a box over 2x2 (x2) texels of even sides.
  const bool halveX = in.width > 1, halveY = in.height > 1, halveZ = in.depth > 1;
  // Sides that are odd or 1 take the general path below. On the sizes accepted here the general
  // box would also weigh each of the 4 or 8 source texels equally, so this is a shortcut with the
  // same result up to rounding.
  if (kind == D3DX_FILTER_BOX && in.width % 2 == 0 && in.height % 2 == 0 && (in.depth % 2 == 0 || in.depth == 1) &&
      halveX && halveY) {
    FloatImage out;
    out.resize(in.width / 2, in.height / 2, halveZ ? in.depth / 2 : 1);
    const float scale = halveZ ? 0.125f : 0.25f;
    for (UINT z = 0; z < out.depth; ++z)
      for (UINT y = 0; y < out.height; ++y) {
        float* o = out.at(0, y, z);
        for (UINT dz = 0; dz < (halveZ ? 2u : 1u); ++dz) {
          const float* a = in.at(0, y * 2, z * (halveZ ? 2 : 1) + dz);
          const float* b = in.at(0, y * 2 + 1, z * (halveZ ? 2 : 1) + dz);
          for (UINT x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c)
              o[x * 4 + c] += a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c];
        }
        // Scaling waits until both slices of a volume are summed; the accumulation relies on
        // resize having zeroed the row.
        for (UINT i = 0; i < out.width * 4; ++i) o[i] *= scale;
      }
    return out;
  }
  // The mirror flags were stripped by filterKind and must be added back, except for D3DX_DEFAULT,
  // whose set bits are not flags.
  const DWORD mirror = filter == D3DX_DEFAULT ? 0 : (filter & D3DX_FILTER_MIRROR);
  return resample(in, std::max(1u, in.width / 2), std::max(1u, in.height / 2), std::max(1u, in.depth / 2),
                  kind | mirror);
}

}  // namespace d3dx9::detail
