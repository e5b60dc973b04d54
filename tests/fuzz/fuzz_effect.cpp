// Fuzz target of the effect front end and of the compiled effect form.
//
// The input is effect source text: it is preprocessed (includes come from a
// small in-memory set, one of them the input itself, so include cycles are
// tried too), parsed and compiled; a successful compile is turned into the
// compiled form, which must load back on the null device. Inputs that begin
// with the compiled form's magic go straight to D3DXCreateEffect, so
// damaged compiled effects are tried as well.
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

class FuzzInclude : public ID3DXInclude {
 public:
  std::string self;
  HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    std::string text;
    if (std::strcmp(name, "self.fxh") == 0) text = self;
    else if (std::strcmp(name, "common.fxh") == 0) text = "#define COMMON 1\nfloat4 g_Common;\n";
    else return E_FAIL;
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *data = copy;
    *bytes = static_cast<UINT>(text.size());
    return S_OK;
  }
  HRESULT Close(LPCVOID data) override {
    delete[] static_cast<const char*>(data);
    return S_OK;
  }
  virtual ~FuzzInclude() = default;
};

IDirect3DDevice9* device() {
  static IDirect3DDevice9* dev = [] {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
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

void exercise(ID3DXEffect* fx) {
  D3DXEFFECT_DESC desc{};
  check(fx->GetDesc(&desc) == D3D_OK);
  for (UINT i = 0; i < desc.Parameters; ++i) {
    D3DXHANDLE h = fx->GetParameter(nullptr, i);
    check(h != nullptr);
    D3DXPARAMETER_DESC pd{};
    check(fx->GetParameterDesc(h, &pd) == D3D_OK);
    float scratch[64] = {};
    fx->SetFloat(h, 1.0f);
    fx->GetValue(h, scratch, sizeof scratch);
    if (pd.Elements) fx->GetParameterElement(h, pd.Elements - 1);
  }
  for (UINT t = 0; t < desc.Techniques; ++t) {
    D3DXHANDLE tech = fx->GetTechnique(t);
    check(fx->SetTechnique(tech) == D3D_OK);
    UINT passes = 0;
    check(fx->Begin(&passes, 0) == D3D_OK);
    for (UINT p = 0; p < passes; ++p) {
      check(fx->BeginPass(p) == D3D_OK);
      fx->CommitChanges();
      fx->EndPass();
    }
    check(fx->End() == D3D_OK);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  IDirect3DDevice9* dev = device();
  if (!dev) return 0;
  if (d3dx9::isCompiledEffect(data, size)) {
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (D3DXCreateEffect(dev, data, static_cast<UINT>(size), nullptr, nullptr, 0, nullptr, &fx, &errors) == D3D_OK) {
      exercise(fx);
      fx->Release();
    }
    if (errors) errors->Release();
    return 0;
  }
  FuzzInclude include;
  include.self.assign(reinterpret_cast<const char*>(data), size);
  const D3DXMACRO macros[] = {{"FUZZ", "1"}, {"F(x)", "((x)+1)"}, {nullptr, nullptr}};
  ID3DXEffectCompiler* compiler = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXCreateEffectCompiler(reinterpret_cast<const char*>(data), static_cast<UINT>(size), macros, &include,
                                        0, &compiler, &errors);
  if (errors) errors->Release();
  if (hr < 0) {
    check(compiler == nullptr);
    return 0;
  }
  ID3DXBuffer* compiled = nullptr;
  check(compiler->CompileEffect(0, &compiled, nullptr) == D3D_OK);
  compiler->Release();
  ID3DXEffect* fx = nullptr;
  hr = D3DXCreateEffect(dev, compiled->GetBufferPointer(), compiled->GetBufferSize(), nullptr, nullptr, 0, nullptr, &fx,
                        nullptr);
  check(hr == D3D_OK);  // what compiled loads back
  exercise(fx);
  fx->Release();
  compiled->Release();
  return 0;
}
