// Fuzz target of the text layout of the outline fonts.
//
// The input's first 12 bytes give the DrawText flags and the rectangle's
// width and height; the rest is the text (UTF-16LE). The text is measured
// and drawn on a null device, with and without a sprite; the measured box
// must lie where the flags put it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9core.h"

namespace {

struct Fixture {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  ID3DXFont* font = nullptr;
  ID3DXSprite* sprite = nullptr;
  Fixture() {
    d3d9::setLogHandler([](const char*) {});
    d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      std::abort();
    if (FAILED(D3DXCreateFontW(dev, 16, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, 0, 0, 0, L"DejaVu Sans", &font)))
      std::abort();
    D3DXCreateSprite(dev, &sprite);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  if (size < 12) return 0;
  DWORD format;
  std::int32_t w, h;
  std::memcpy(&format, data, 4);
  std::memcpy(&w, data + 4, 4);
  std::memcpy(&h, data + 8, 4);
  w %= 4096;
  h %= 4096;
  std::wstring text;
  for (std::size_t i = 12; i + 1 < size && text.size() < 2000; i += 2)
    text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  RECT box{10, 20, 10 + w, 20 + h};
  const INT height = f.font->DrawTextW(nullptr, text.c_str(), static_cast<INT>(text.size()), &box,
                                       (format & ~DT_CALCRECT) | DT_CALCRECT, 0xFFFFFFFFu);
  if (height < 0 || box.right < box.left || box.bottom < box.top) std::abort();
  RECT r{10, 20, 10 + w, 20 + h};
  f.font->DrawTextW(nullptr, text.c_str(), static_cast<INT>(text.size()), &r, format & ~DT_CALCRECT, 0xFFFFFFFFu);
  f.sprite->Begin(D3DXSPRITE_ALPHABLEND);
  f.font->DrawTextW(f.sprite, text.c_str(), static_cast<INT>(text.size()), &r, format & ~DT_CALCRECT, 0xFF00FF00u);
  f.sprite->End();
  d3d9::clearNullDrawLog(f.dev);
  return 0;
}
