// Fuzz target of the check of compiled-effect cache files: is a cache file
// current for a source, outdated, or damaged.
//
// Byte 0 chooses: bit 0 set, the rest of the input edits the compiled form
// of a small effect (triples of a 16-bit offset and a byte XORed in); bit 0
// clear, the rest is the cache file itself. Bit 1 checks it against the
// source with another macro, bit 2 with other compile flags, bit 3 against
// a source whose include changed. The unedited compiled form must be
// current for its own source, and a file the check calls current must load
// as an effect.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

const char* kSource = R"(
#include "common.fxh"
float4x4 g_World : WORLD;
float4 g_Color = float4(1, QUALITY, 0, 1);
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_World); }
float4 PS() : COLOR { return g_Color * COMMON; }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";

class Include : public ID3DXInclude {
 public:
  explicit Include(const char* text) : m_text(text) {}
  HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    if (std::strcmp(name, "common.fxh") != 0) return E_FAIL;
    *data = m_text;
    *bytes = static_cast<UINT>(std::strlen(m_text));
    return S_OK;
  }
  HRESULT Close(LPCVOID) override { return S_OK; }
  virtual ~Include() = default;

 private:
  const char* m_text;
};

const D3DXMACRO kMacros[] = {{"QUALITY", "1"}, {nullptr, nullptr}};
const D3DXMACRO kOtherMacros[] = {{"QUALITY", "2"}, {nullptr, nullptr}};
Include gInclude("#define COMMON 1\n");
Include gOtherInclude("#define COMMON 2\n");

const std::string& compiledForm() {
  static const std::string blob = [] {
    ID3DXEffectCompiler* compiler = nullptr;
    check(D3DXCreateEffectCompiler(kSource, static_cast<UINT>(std::strlen(kSource)), kMacros, &gInclude, 0, &compiler,
                                   nullptr) == D3D_OK);
    ID3DXBuffer* compiled = nullptr;
    check(compiler->CompileEffect(0, &compiled, nullptr) == D3D_OK);
    std::string out(static_cast<const char*>(compiled->GetBufferPointer()), compiled->GetBufferSize());
    compiled->Release();
    compiler->Release();
    return out;
  }();
  return blob;
}

IDirect3DDevice9* device() {
  static IDirect3DDevice9* dev = [] {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    d3d->Release();
    return d;
  }();
  return dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16384) return 0;
  const std::uint8_t mode = data[0];
  std::string file;
  bool edited = false;
  if (mode & 1) {
    file = compiledForm();
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      const std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % file.size();
      file[at] = static_cast<char>(file[at] ^ data[i + 2]);
      edited = edited || data[i + 2] != 0;
    }
  } else {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const D3DXMACRO* macros = (mode & 2) ? kOtherMacros : kMacros;
  const DWORD flags = (mode & 4) ? D3DXSHADER_DEBUG : 0;
  Include* include = (mode & 8) ? &gOtherInclude : &gInclude;
  const d3dx9::CompiledEffectCheck result =
      d3dx9::checkCompiledEffect(file.data(), file.size(), kSource, std::strlen(kSource), macros, include, flags);
  if ((mode & 15) == 1 && !edited) check(result == d3dx9::CompiledEffectCheck::Current);
  if (result == d3dx9::CompiledEffectCheck::Current && device() != nullptr) {
    ID3DXEffect* effect = nullptr;
    check(D3DXCreateEffect(device(), file.data(), static_cast<UINT>(file.size()), nullptr, nullptr, 0, nullptr, &effect,
                           nullptr) == D3D_OK);
    effect->Release();
  }
  return 0;
}
