// Hands arbitrary bytes to the image readers: the image information, the
// full decode (DDS of our own, other files through stb) and the conversion
// of the top level to floats, as the texture loaders do.
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "platform/d3dx9/teximage.h"

namespace {
void quiet(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  d3dx9::setTextureLogHandler(quiet);
  if (size == 0 || size > (1u << 24)) return 0;
  D3DXIMAGE_INFO info{};
  const HRESULT hr = D3DXGetImageInfoFromFileInMemory(data, static_cast<UINT>(size), &info);
  d3dx9::detail::ImageData image;
  std::string why;
  const bool ok = d3dx9::detail::readImage(data, size, image, why);
  // The information reads only the header: a file it accepts may still fail
  // to decode, but a file that decodes must have readable information.
  if (ok && FAILED(hr)) __builtin_trap();
  if (!ok) return 0;
  if (image.width != info.Width || image.height != info.Height || image.format != info.Format) __builtin_trap();
  // Decode the smallest level (small enough for every input) to floats.
  const UINT last = image.levels - 1;
  const UINT w = d3dx9::detail::levelSide(image.width, last), h = d3dx9::detail::levelSide(image.height, last);
  const UINT d = d3dx9::detail::levelSide(image.depth, last);
  const UINT row = d3d9::formatRowPitch(image.format, w), rows = d3d9::formatRowCount(image.format, h);
  if (size_t(w) * h * d <= (1u << 16)) {
    d3dx9::detail::FloatImage floats;
    d3dx9::detail::decodeBlock(image.format, image.sub(0, last).data(), row, row * rows, w, h, d, floats);
    d3dx9::detail::nextMip(floats, D3DX_FILTER_BOX);
  }
  return 0;
}
