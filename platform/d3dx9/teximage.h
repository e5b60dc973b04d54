// Images of the texture loaders in memory: decoding and encoding of image
// files (DDS of our own, PNG/JPG/TGA/BMP through stb), texel conversion
// between formats, resampling with the D3DX filters, colour keys.
//
// Internal to the D3DX layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9tex.h"

namespace d3dx9::detail {

// printf-style; one line with the prefix "d3dx9: " (see
// d3dx9::setTextureLogHandler).
void texLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Largest side the readers accept, and the largest volume depth.
constexpr UINT kMaxImageSide = 16384;
constexpr UINT kMaxImageDepth = 2048;
// Largest decoded image (all faces and levels) in bytes.
constexpr size_t kMaxImageBytes = size_t(1) << 30;

inline UINT levelSide(UINT base, UINT level) { return level >= 32 ? 1u : std::max(1u, base >> level); }
UINT fullMipChain(UINT w, UINT h, UINT d);
// Bytes of one tightly packed level (rows of texels or 4x4 blocks); 0 for
// an unknown format.
size_t levelBytes(D3DFORMAT format, UINT w, UINT h, UINT d);

// A decoded image in Direct3D's memory layout: faces (6 for cube maps in the
// order +X -X +Y -Y +Z -Z), each with its mip chain, rows tightly packed.
struct ImageData {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_DDS;
  UINT width = 0, height = 0, depth = 1, levels = 1, faces = 1;
  std::vector<std::vector<BYTE>> subs;  // face * levels + level

  std::vector<BYTE>& sub(UINT face, UINT level) { return subs[face * levels + level]; }
  const std::vector<BYTE>& sub(UINT face, UINT level) const { return subs[face * levels + level]; }
  D3DXIMAGE_INFO info() const;
  // Sizes the sub-resources for the fields above (zero-filled).
  void allocate();
};

// DDS files. readDDS with `out` null reads only the header into info.
bool readDDS(const BYTE* data, size_t size, D3DXIMAGE_INFO& info, ImageData* out, std::string& why);
bool writeDDS(const ImageData& image, std::vector<BYTE>& out, std::string& why);

// Any supported image file (DDS, PNG, JPG, TGA, BMP).
bool readImageInfo(const BYTE* data, size_t size, D3DXIMAGE_INFO& info, std::string& why);
bool readImage(const BYTE* data, size_t size, ImageData& out, std::string& why);

// RGBA float texels of one 2D or 3D block, row by row, slice by slice.
struct FloatImage {
  UINT width = 0, height = 0, depth = 1;
  std::vector<float> texels;  // 4 per texel
  void resize(UINT w, UINT h, UINT d) {
    width = w;
    height = h;
    depth = d;
    texels.assign(size_t(w) * h * d * 4, 0.0f);
  }
  float* at(UINT x, UINT y, UINT z) { return &texels[((size_t(z) * height + y) * width + x) * 4]; }
  const float* at(UINT x, UINT y, UINT z) const { return &texels[((size_t(z) * height + y) * width + x) * 4]; }
};

// Texels in Direct3D's layout (rowPitch bytes per row of texels or blocks,
// slicePitch per slice) to floats and back. False for formats without a
// texel encoding (unknown formats, depth formats on write).
bool decodeBlock(D3DFORMAT format, const BYTE* src, UINT rowPitch, UINT slicePitch, UINT w, UINT h, UINT d,
                 FloatImage& out);
bool encodeBlock(const FloatImage& in, D3DFORMAT format, BYTE* dst, UINT rowPitch, UINT slicePitch);

// Texels matching the key (compared as A8R8G8B8) become transparent black.
void applyColorKey(FloatImage& image, D3DCOLOR key);
// The image at another size with a D3DX filter (low byte: NONE, POINT,
// LINEAR, TRIANGLE, BOX; D3DX_DEFAULT counts as TRIANGLE). NONE copies
// without scaling; texels outside the source are transparent black. Filters
// that reach past an edge wrap around, or mirror with D3DX_FILTER_MIRROR_U,
// _V, _W.
FloatImage resample(const FloatImage& in, UINT w, UINT h, UINT d, DWORD filter);
// The next smaller mip level (each side halved, at least 1) with a D3DX
// filter (D3DX_DEFAULT and NONE count as BOX).
FloatImage nextMip(const FloatImage& in, DWORD filter);

// PNG (and BMP, TGA, JPG) files of 8-bit RGBA texels, row by row.
bool writeStbImage(D3DXIMAGE_FILEFORMAT fileFormat, UINT w, UINT h, const std::vector<BYTE>& rgba,
                   std::vector<BYTE>& out, std::string& why);

}  // namespace d3dx9::detail
