// Helpers of the effect tests: an include handler over in-memory files and
// effect sources used by several tests.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "platform/d3dx9/d3dx9effect.h"

namespace fxtest {

// Serves #include from a name-to-text map; counts opens and closes.
class MapInclude : public ID3DXInclude {
 public:
  // Names are matched exactly as the #include line spells them, with no path handling and no
  // regard to the including file, so each key must equal that spelling.
  std::map<std::string, std::string> files;
  // Only successful opens are counted, so a compile that closes what it opened leaves both numbers
  // equal; a failed lookup changes neither.
  int opens = 0, closes = 0;
  HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) return E_FAIL;
    ++opens;
    // Each open hands out its own heap copy, which stays valid if the map changes and must come
    // back through Close once. The extra byte holds the terminator and is left out of the reported
    // size: the 24 characters of kCommonInclude take 25 bytes here and are reported as 24.
    char* copy = new char[it->second.size() + 1];
    std::memcpy(copy, it->second.c_str(), it->second.size() + 1);
    *data = copy;
    *bytes = static_cast<UINT>(it->second.size());
    return S_OK;
  }
  HRESULT Close(LPCVOID data) override {
    ++closes;
    // The cast restores the character type that Open allocated, because deleting an array through
    // a void pointer is undefined.
    delete[] static_cast<const char*>(data);
    return S_OK;
  }
  virtual ~MapInclude() = default;
};

// An effect with most of what the language offers.
inline const char* kFullEffect = R"(
#include "common.fxh"
#ifndef LIGHTS
#define LIGHTS 1
#endif
#define SCALE(x) ((x) * 2.0)

shared float4x4 g_ViewProj : VIEWPROJECTION;
float4x4 g_World : WORLD < string UIName = "World"; float Step = 0.5; >;
row_major float4x3 g_Bones[2];
float4 g_Color : DIFFUSE = {1, 0.5, 0.25, 1};
float g_Scale = 2;
int g_Count = 3;
bool g_Flag = true;
float4 g_Lights[LIGHTS];
struct Material { float4 diffuse; float power; };
Material g_Material;
string g_Name = "hello";
texture g_Texture < string ResourceName = "default.dds"; >;
sampler2D g_Sampler = sampler_state {
  Texture = <g_Texture>;
  MinFilter = Linear; MagFilter = Point; MipFilter = None;
  AddressU = Clamp; AddressV = Wrap;
};

struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 color : COLOR0; };

VSOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0, uniform float k)
{
  VSOut o;
  o.pos = mul(mul(pos, g_World), g_ViewProj) * k;
  o.uv = uv;
  o.color = g_Color * SCALE(g_Scale) + g_Lights[0] * COMMON_BIAS;
  return o;
}

float4 PS(VSOut i) : COLOR
{
  return tex2D(g_Sampler, i.uv) * i.color * g_Material.diffuse;
}

float4 PSFlat(float4 c : COLOR0) : COLOR { return c; }

technique Main < string Kind = "main"; int Order = 1; >
{
  pass P0 < float fScaleX = 0.5; float fScaleY = 0.25; >
  {
    VertexShader = compile vs_2_0 VS(1.0);
    PixelShader = compile ps_2_0 PS();
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    CullMode = None;
    ZWriteEnable = false;
  }
  pass P1
  {
    VertexShader = compile vs_2_0 VS(2.0);
    PixelShader = compile ps_2_0 PSFlat();
    AlphaBlendEnable = FALSE;
  }
}

technique Flat
{
  pass
  {
    VertexShader = compile vs_2_0 VS(1.0);
    PixelShader = compile ps_2_0 PSFlat();
    ZEnable = true;
  }
}
)";

// Defines the COMMON_BIAS that the vertex shader of kFullEffect uses. A test compiling that effect
// has to store this text in MapInclude::files under "common.fxh" itself.
inline const char* kCommonInclude = "#define COMMON_BIAS 0.5\n";

// Compiles an effect's text on device without macros, includes or pool:
// D3D_OK with the effect in *fx (one reference), else the compiler's
// messages in *errors.
inline HRESULT createEffectFromText(IDirect3DDevice9* device, const std::string& source, ID3DXEffect** fx,
                                    std::string* errors) {
  ID3DXBuffer* messages = nullptr;
  // The length is passed explicitly, so the text needs no terminator. The null include handler
  // leaves nothing to serve an #include, which rules out kFullEffect here.
  const HRESULT hr = D3DXCreateEffect(device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                                      nullptr, fx, &messages);
  // The buffer is tested rather than hr, so messages that accompany a success are passed on too.
  // Without a buffer *errors keeps its old content, so callers should start with an empty string.
  if (messages != nullptr) {
    // The text is copied before the release below, since the buffer owns the memory behind the
    // pointer.
    if (errors != nullptr) *errors = static_cast<const char*>(messages->GetBufferPointer());
    messages->Release();
  }
  return hr;
}

}  // namespace fxtest
