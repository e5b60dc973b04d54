// Fuzz target of the effect front end and of the compiled effect form.
//
// An input that begins with byte 1 edits a compiled effect (pairs of offset
// and bit pattern XORed into the compiled form of a small effect) and one
// that begins with the compiled form's magic is taken as a compiled effect:
// either goes to D3DXCreateEffect on the null device, and what loads is
// driven through its techniques and passes. Any other input is effect
// source: it is preprocessed (includes come from a small in-memory set, one
// of them the input itself, so include cycles are tried too) and parsed.
// The shader compiler behind the front end (glslang) is an outside library
// and is not fuzzed here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/fx/fxparse.h"
#include "platform/d3dx9/fx/fxpreprocess.h"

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

const char* kBase = R"(
float4x4 g_World : WORLD < string UIName = "World"; >;
int g_Count = 2;
bool g_On = true;
float4 g_Lights[2];
struct S { float4 a; float b; };
S g_S;
texture g_Tex;
sampler2D s = sampler_state { Texture = <g_Tex>; MinFilter = Linear; };
float4 VS(float4 p : POSITION, uniform int n) : POSITION { return mul(p, g_World) * n * g_Count + g_Lights[1]; }
float4 PS(float2 uv : TEXCOORD0) : COLOR { return g_On ? tex2D(s, uv) * g_S.a : g_S.b; }
technique T < int Order = 1; > { pass P < float f = 1; > { VertexShader = compile vs_2_0 VS(2);
  PixelShader = compile ps_2_0 PS(); ZEnable = FALSE; SrcBlend = SrcAlpha; Texture[1] = <g_Tex>; } }
)";

const std::string& baseCompiled() {
  static const std::string blob = [] {
    std::string out;
    ID3DXEffectCompiler* compiler = nullptr;
    if (D3DXCreateEffectCompiler(kBase, static_cast<UINT>(std::strlen(kBase)), nullptr, nullptr, 0, &compiler,
                                 nullptr) < 0)
      std::abort();
    ID3DXBuffer* compiled = nullptr;
    check(compiler->CompileEffect(0, &compiled, nullptr) == D3D_OK);
    out.assign(static_cast<const char*>(compiled->GetBufferPointer()), compiled->GetBufferSize());
    compiled->Release();
    compiler->Release();
    return out;
  }();
  return blob;
}

void loadCompiled(const void* data, std::size_t size) {
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (D3DXCreateEffect(device(), data, static_cast<UINT>(size), nullptr, nullptr, 0, nullptr, &fx, &errors) == D3D_OK) {
    exercise(fx);
    fx->Release();
  }
  if (errors) errors->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384 || !device()) return 0;
  if (size > 0 && data[0] == 1) {
    std::string blob = baseCompiled();
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      std::size_t at = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % blob.size();
      blob[at] = static_cast<char>(blob[at] ^ data[i + 2]);
    }
    loadCompiled(blob.data(), blob.size());
    return 0;
  }
  if (d3dx9::isCompiledEffect(data, size)) {
    loadCompiled(data, size);
    return 0;
  }
  FuzzInclude include;
  include.self.assign(reinterpret_cast<const char*>(data), size);
  const D3DXMACRO macros[] = {{"FUZZ", "1"}, {"F(x)", "((x)+1)"}, {nullptr, nullptr}};
  d3dx9::fx::Diagnostics diag;
  d3dx9::fx::Preprocessor pp(diag, &include);
  pp.define(macros);
  std::vector<d3dx9::fx::Token> tokens;
  if (pp.run(reinterpret_cast<const char*>(data), size, tokens)) {
    d3dx9::fx::ParsedEffect parsed;
    d3dx9::fx::parseEffect(tokens, 0, parsed, diag);
  }
  (void)d3dx9::fx::tokensToText(tokens);
  return 0;
}
