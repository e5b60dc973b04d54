// Effects drawn through the OpenGL back end into a small target and read
// back: parameters set on the effect reach the shaders, textures reach the
// samplers, and the pass's render states take effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/d3dx9/d3dx9effect.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

// The techniques share one vertex shader. PSColor's gain is not a parameter of the effect: each
// technique fixes it at 1.0 in its compile expression. g_Color defaults to green, so tests that
// set another colour can tell it arrived. Point filtering keeps texels unmixed, so colours can be
// compared exactly.
const char* kEffect = R"(
float4x4 g_World : WORLD;
float4 g_Color : DIFFUSE = {0, 1, 0, 1};
texture g_Tex;
sampler2D g_Sampler = sampler_state {
  Texture = <g_Tex>;
  MinFilter = Point; MagFilter = Point; MipFilter = None;
  AddressU = Clamp; AddressV = Clamp;
};
struct VSOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VSOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) {
  VSOut o;
  o.pos = mul(p, g_World);
  o.uv = uv;
  return o;
}
float4 PSColor(float2 uv : TEXCOORD0, uniform float gain) : COLOR { return g_Color * gain; }
float4 PSTex(float2 uv : TEXCOORD0) : COLOR { return tex2D(g_Sampler, uv); }

technique Color { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSColor(1.0); } }
technique Textured { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PSTex(); } }
technique Blended {
  pass {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PSColor(1.0);
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
  }
}
)";

// Must match D3DFVF_XYZ | D3DFVF_TEX1: three floats of position, then two of texture coordinates,
// without gaps. sizeof(Vertex) is the stride of the draws.
struct Vertex {
  float x, y, z;
  float u, v;
};

// Adds an effect and a quad to the base fixture, which supplies the device and the reading of the
// target. Tests set values on fx_, call draw() with a technique's name and look at pixels. Some
// put an effect of their own into fx_ first, so that draw() uses it.
class EffectGL : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function. Without this
    // check the code below would go on without a usable device.
    if (IsSkipped() || HasFatalFailure()) return;
    Ref<ID3DXBuffer> errors;
    ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), kEffect, static_cast<UINT>(std::strlen(kEffect)), nullptr, nullptr,
                                       0, nullptr, fx_.put(), errors.put()))
        << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // g_World has no default in the source and would start as zeros, which would collapse the quad
    // to a point.
    fx_->SetMatrix("g_World", &identity);
    // With culling and the depth test off, neither the quad's winding nor its depth can hide it.
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  }
  // A quad from x0 to x1 over the whole height, through the technique.
  void draw(const char* technique, float x0 = -1, float x1 = 1) {
    // Strip order: top left, top right, bottom left, bottom right. Texture coordinate (0, 0) is at
    // the top left. The corners are in clip space, where -1 to 1 spans the target.
    const Vertex quad[4] = {{x0, 1, 0.5f, 0, 0}, {x1, 1, 0.5f, 1, 0}, {x0, -1, 0.5f, 0, 1}, {x1, -1, 0.5f, 1, 1}};
    ASSERT_EQ(D3D_OK, fx_->SetTechnique(technique));
    ASSERT_EQ(D3D_OK, dev_->BeginScene());
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    UINT passes = 0;
    // Begin reports how many passes to run. An ASSERT that fails in here leaves draw() but not the
    // calling test, which goes on to its pixel checks.
    ASSERT_EQ(D3D_OK, fx_->Begin(&passes, 0));
    for (UINT p = 0; p < passes; ++p) {
      ASSERT_EQ(D3D_OK, fx_->BeginPass(p));
      ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
      ASSERT_EQ(D3D_OK, fx_->EndPass());
    }
    ASSERT_EQ(D3D_OK, fx_->End());
    ASSERT_EQ(D3D_OK, dev_->EndScene());
  }
  // Takes the target to be 64 pixels wide, so it must not be used after creating a device of
  // another size. Alpha is masked off, leaving 0x00RRGGBB.
  DWORD pixel(UINT x, UINT y) { return readTarget32(backBuffer())[y * 64 + x] & 0x00FFFFFFu; }

  // The effect that draw() runs; a test may replace it.
  Ref<ID3DXEffect> fx_;
};

TEST_P(EffectGL, SetVectorColoursTheQuad) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  D3DXVECTOR4 red(1, 0, 0, 1);
  ASSERT_EQ(D3D_OK, fx_->SetVector("g_Color", &red));
  draw("Color");
  EXPECT_EQ(0x00FF0000u, pixel(32, 32));
}

TEST_P(EffectGL, WorldMatrixMovesTheQuadAsDirect3DDoes) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  D3DXMATRIX move;
  // The offset lies in the matrix's fourth row, and the shader computes mul(p, g_World), so x from
  // -1 to 0 becomes 0 to 1. A transposed upload would put the offset into w instead. Column 16
  // must then show the clear colour and column 48 the default green.
  D3DXMatrixTranslation(&move, 1.0f, 0.0f, 0.0f);  // left half -> right half
  ASSERT_EQ(D3D_OK, fx_->SetMatrix("g_World", &move));
  draw("Color", -1.0f, 0.0f);
  EXPECT_EQ(0x00000000u, pixel(16, 32));
  EXPECT_EQ(0x0000FF00u, pixel(48, 32));
}

TEST_P(EffectGL, SetTextureReachesTheSampler) {
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
  auto* row0 = static_cast<DWORD*>(lr.pBits);
  // The second row starts Pitch bytes on, which may be more than the 8 bytes of two texels, so the
  // step is made in bytes.
  auto* row1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch);
  row0[0] = 0xFFFF0000u;
  row0[1] = 0xFF00FF00u;
  row1[0] = 0xFF0000FFu;
  row1[1] = 0xFFFFFFFFu;
  tex->UnlockRect(0);
  ASSERT_EQ(D3D_OK, fx_->SetTexture("g_Tex", tex.get()));
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  draw("Textured");
  // Each texel covers 32 by 32 pixels, and the four points are the centres of those squares. Four
  // different colours reveal a swap of rows or columns, such as one from OpenGL's bottom-up
  // origin.
  EXPECT_EQ(0x00FF0000u, pixel(16, 16));
  EXPECT_EQ(0x0000FF00u, pixel(48, 16));
  EXPECT_EQ(0x000000FFu, pixel(16, 48));
  EXPECT_EQ(0x00FFFFFFu, pixel(48, 48));
}

TEST_P(EffectGL, PassSwitchesBlendingOnAndEndSwitchesItOff) {
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  D3DXVECTOR4 halfRed(1, 0, 0, 0.5f);
  fx_->SetVector("g_Color", &halfRed);
  draw("Blended");
  DWORD c = pixel(32, 32);
  // Half of red over half of blue: 255 * 0.5 = 127.5 in both channels. The tolerance of 2 allows
  // for rounding.
  EXPECT_NEAR(128, static_cast<int>((c >> 16) & 0xFF), 2);
  EXPECT_NEAR(127, static_cast<int>(c & 0xFF), 2);
  // Starts at 1 so that a call that wrote nothing would fail the check.
  DWORD blend = 1;
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  EXPECT_EQ(0u, blend);
  // The same colour through a pass without blending replaces the target.
  draw("Color");
  // The alpha of 0.5 is still set, so full red shows that it no longer has a say.
  EXPECT_EQ(0x00FF0000u, pixel(32, 32));
}

// Arrays of row-major 4x3 matrices (bone palettes) and a column-major 4x3
// move the quad the same way.
TEST_P(EffectGL, MatrixArraysOfBothPackingsMoveTheQuad) {
  // Both shaders take the float3 result of a 4x3 matrix and add w = 1. The bone index is a
  // parameter, so Rows also covers an array index known only at draw time.
  const char* src = R"(
row_major float4x3 g_Bones[3];
float4x3 g_Cols[2];
int g_Bone = 0;
float4 VSRows(float4 p : POSITION) : POSITION { return float4(mul(p, g_Bones[g_Bone]), 1); }
float4 VSCols(float4 p : POSITION) : POSITION { return float4(mul(p, g_Cols[1]), 1); }
float4 PS() : COLOR { return float4(1, 1, 0, 1); }
technique Rows { pass { VertexShader = compile vs_2_0 VSRows(); PixelShader = compile ps_2_0 PS(); } }
technique Cols { pass { VertexShader = compile vs_2_0 VSCols(); PixelShader = compile ps_2_0 PS(); } }
)";
  Ref<ID3DXEffect> fx;
  Ref<ID3DXBuffer> errors;
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), src, static_cast<UINT>(std::strlen(src)), nullptr, nullptr, 0, nullptr,
                                     fx.put(), errors.put()))
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  // Moves the new effect's reference into fx_, replacing the one from SetUp, so that draw() uses
  // it.
  fx_.reset();
  *fx_.put() = fx.release();
  D3DXMATRIX m[3];
  for (auto& b : m) D3DXMatrixIdentity(&b);
  // Only the last matrix moves the quad. If the index or the spacing of the array were wrong, an
  // identity matrix would leave the quad on the left.
  D3DXMatrixTranslation(&m[2], 1.0f, 0.0f, 0.0f);
  // The parameter is 4x3, so the fourth column of each D3DXMATRIX has no place in it. The offset
  // is in the fourth row, first column, and is kept.
  ASSERT_EQ(D3D_OK, fx_->SetMatrixArray("g_Bones", m, 3));
  fx_->SetInt("g_Bone", 2);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  draw("Rows", -1.0f, 0.0f);
  EXPECT_EQ(0x00000000u, pixel(16, 32));
  EXPECT_EQ(0x00FFFF00u, pixel(48, 32));
  // Sets a single element by its bracketed name. g_Cols[0] is left unset, so reading the wrong
  // element would not draw the quad on the right.
  ASSERT_EQ(D3D_OK, fx_->SetMatrix("g_Cols[1]", &m[2]));
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  draw("Cols", -1.0f, 0.0f);
  EXPECT_EQ(0x00000000u, pixel(16, 32));
  EXPECT_EQ(0x00FFFF00u, pixel(48, 32));
}

// int and bool parameters and uniform entry arguments reach the shaders with
// their values (they travel as floats in the constant registers).
TEST_P(EffectGL, IntBoolAndCompileArgumentsReachTheShader) {
  // The techniques differ only in the invert argument fixed at compile time, while g_Red and
  // g_Level are set at run time. Dividing by 4.0 keeps the fraction that an integer division would
  // lose.
  const char* src = R"(
bool g_Red = false;
int g_Level = 1;
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS(uniform int scale, uniform bool invert) : COLOR {
  float v = g_Level * scale / 4.0;
  if (invert) v = 1.0 - v;
  return g_Red ? float4(v, 0, 0, 1) : float4(0, v, 0, 1);
}
technique T { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(2, false); } }
technique I { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(2, true); } }
)";
  Ref<ID3DXEffect> fx;
  Ref<ID3DXBuffer> errors;
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), src, static_cast<UINT>(std::strlen(src)), nullptr, nullptr, 0, nullptr,
                                     fx.put(), errors.put()))
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  fx_.reset();
  *fx_.put() = fx.release();
  // Both values differ from the defaults in the source, so the result shows that they were
  // uploaded.
  fx_->SetBool("g_Red", TRUE);
  fx_->SetInt("g_Level", 2);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  draw("T");
  EXPECT_EQ(0x00FF0000u, pixel(32, 32));  // 2 * 2 / 4 = 1
  fx_->SetBool("g_Red", FALSE);
  fx_->SetInt("g_Level", 1);
  // No clear is needed before this draw: the quad covers the whole target and blending is off.
  draw("I");
  EXPECT_NEAR(0x80, static_cast<int>((pixel(32, 32) >> 8) & 0xFF), 2);  // 1 - 1 * 2 / 4
}

// An effect's colour times its scale, drawn again and again into the back
// buffer of a device without a depth buffer over a red clear: every draw
// shows the scale set for it, by name or by handle, before the pass or in
// it with CommitChanges, through either technique of the one pixel program.
TEST_P(EffectGL, EveryDrawShowsTheScaleSetForIt) {
  // Techniques A and B name the same two shaders, so switching between them need not change the
  // program, yet the scale must still be right.
  const char* src = R"(
float4 g_Color = {0.2, 1, 0.4, 1};
float g_Scale = 1;
float4 VS(float4 p : POSITION) : POSITION { return p; }
float4 PS() : COLOR { return g_Color * g_Scale; }
technique A { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique B { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
  // The effect belongs to the device that createDevice is about to replace, so it is let go first.
  fx_.reset();
  createDevice(16, 16, D3DFMT_UNKNOWN);
  ASSERT_TRUE(dev_);
  Ref<ID3DXBuffer> errors;
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), src, static_cast<UINT>(std::strlen(src)), nullptr, nullptr, 0, nullptr,
                                     fx_.put(), errors.put()))
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  // SetUp made these settings on the former device; the new one needs them again.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // Fetched once and used in all the cases, so the handle must stay valid across value changes and
  // technique switches.
  const D3DXHANDLE scaleHandle = fx_->GetParameterByName(nullptr, "g_Scale");
  ASSERT_NE(nullptr, scaleHandle);
  enum class Set { ByName, ByHandle, InPass };
  struct Case {
    const char* technique;
    float scale;
    Set set;
  };
  // Neighbouring cases differ in scale, so a value left over from the draw before would show. Case
  // 6, for instance, begins its pass with the 2.0 of case 5 and must draw with 0.75.
  const Case cases[] = {{"A", 1.0f, Set::ByName},  {"A", 0.5f, Set::ByName},   {"A", 1.0f, Set::ByHandle},
                        {"B", 0.25f, Set::ByName}, {"A", 2.0f, Set::ByHandle}, {"B", 0.75f, Set::InPass},
                        {"A", 0.5f, Set::InPass}};
  const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "technique " << c.technique << " scale " << c.scale << " set "
                                      << static_cast<int>(c.set));
    // The clear is pure red and the expected green is never 0, so a draw that did nothing fails in
    // every case.
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    if (c.set == Set::ByName) {
      ASSERT_EQ(D3D_OK, fx_->SetFloat("g_Scale", c.scale));
    }
    if (c.set == Set::ByHandle) {
      ASSERT_EQ(D3D_OK, fx_->SetFloat(scaleHandle, c.scale));
    }
    ASSERT_EQ(D3D_OK, fx_->SetTechnique(c.technique));
    ASSERT_EQ(D3D_OK, dev_->BeginScene());
    dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    UINT passes = 0;
    ASSERT_EQ(D3D_OK, fx_->Begin(&passes, 0));
    ASSERT_EQ(D3D_OK, fx_->BeginPass(0));
    // BeginPass has already uploaded the previous scale. Without CommitChanges the draw would
    // still use it.
    if (c.set == Set::InPass) {
      ASSERT_EQ(D3D_OK, fx_->SetFloat(scaleHandle, c.scale));
      ASSERT_EQ(D3D_OK, fx_->CommitChanges());
    }
    ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)));
    ASSERT_EQ(D3D_OK, fx_->EndPass());
    ASSERT_EQ(D3D_OK, fx_->End());
    ASSERT_EQ(D3D_OK, dev_->EndScene());
    // The middle of a target 16 pixels wide; pixel() assumes 64 and cannot be used here.
    const DWORD px = readTarget32(backBuffer())[8 * 16 + 8];
    const float want[3] = {0.2f * c.scale, c.scale, 0.4f * c.scale};  // red, green, blue
    for (int k = 0; k < 3; ++k) {
      const int channel = static_cast<int>((px >> (16 - 8 * k)) & 0xFF);
      // Shaders may output more than 1, but the target clamps. At scale 2 the wanted values are
      // 0.4, 2 and 0.8, which gives 102, 255 and 204.
      EXPECT_NEAR(std::lround(std::min(want[k], 1.0f) * 255.0f), channel, 1) << "channel " << k;
    }
  }
}

// The demo sprite effect: screen-space quads (pre-transformed, no vertex
// shader) take the texture of their slot, and the alpha technique blends.
TEST_P(EffectGL, DemoSpriteEffectPicksTheSlotTexture) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/data/data/fx/sprite.fx", std::ios::binary);
  std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened gives an empty string, so this catches a wrong path before the
  // compiler sees it.
  ASSERT_FALSE(src.empty());
  Ref<ID3DXEffect> sprite;
  Ref<ID3DXBuffer> errors;
  ASSERT_EQ(D3D_OK, D3DXCreateEffect(dev_.get(), src.data(), static_cast<UINT>(src.size()), nullptr, nullptr, 0,
                                     nullptr, sprite.put(), errors.put()))
      << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  Ref<IDirect3DTexture9> tex[2];
  // Opaque red for slot 0, and blue with alpha 0x80, about one half, for slot 1.
  const DWORD colours[2] = {0xFFFF0000u, 0x800000FFu};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex[i].put(), nullptr));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, tex[i]->LockRect(0, &lr, nullptr, 0));
    *static_cast<DWORD*>(lr.pBits) = colours[i];
    tex[i]->UnlockRect(0);
  }
  sprite->SetTexture("g_Textur0", tex[0].get());
  sprite->SetTexture("g_Textur1", tex[1].get());
  // Field order and size must match the vertex format given to SetFVF below: 16 + 4 + 12 + 16 = 48
  // bytes.
  struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v, slot;
    float cx, cy, cz, cw;
  };
  // Left half slot 0, right half slot 1 (48 bytes per vertex).
  auto quad = [](float x0, float x1, float slot, SpriteVertex* q) {
    // Positions are in pixels. Direct3D 9 puts pixel centres at whole numbers, so the shift by 0.5
    // makes a quad from 0 to 32 cover exactly columns 0 to 31. The texture coordinates stay at
    // 0.5, the middle of the single texel.
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {0, 0, 64, 64};
    for (int i = 0; i < 4; ++i) q[i] = {xs[i] - 0.5f, ys[i] - 0.5f, 0, 1, 0xFFFFFFFFu, 0.5f, 0.5f, slot, 0, 0, 0, 0};
  };
  SpriteVertex left[4], right[4];
  quad(0, 32, 0, left);
  quad(32, 64, 1, right);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  ASSERT_EQ(D3D_OK, dev_->BeginScene());
  dev_->SetFVF(0x2C0344);
  ASSERT_EQ(D3D_OK, sprite->SetTechnique("Render2DAlpha"));
  UINT passes = 0;
  ASSERT_EQ(D3D_OK, sprite->Begin(&passes, 0));
  ASSERT_EQ(D3D_OK, sprite->BeginPass(0));
  // Both quads are drawn in one pass with no state change between them, so the slot in the
  // vertices alone decides which texture is used.
  ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, left, sizeof(SpriteVertex)));
  ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, right, sizeof(SpriteVertex)));
  ASSERT_EQ(D3D_OK, sprite->EndPass());
  ASSERT_EQ(D3D_OK, sprite->End());
  ASSERT_EQ(D3D_OK, dev_->EndScene());
  EXPECT_EQ(0x00FF0000u, pixel(16, 32));
  DWORD blended = pixel(48, 32);  // half blue over green
  // Blue is 255 * 128 / 255 = 0x80, and the green clear keeps the rest, 255 * 127 / 255 = 0x7F.
  EXPECT_NEAR(0x80, static_cast<int>(blended & 0xFF), 2);
  EXPECT_NEAR(0x7F, static_cast<int>((blended >> 8) & 0xFF), 2);
}

// Runs the whole suite on the OpenGL back end; another value in this list would run all of it
// there too.
INSTANTIATE_TEST_SUITE_P(Backends, EffectGL, ::testing::Values(d3d9::Backend::OpenGL), d3d9test::paramName);

}  // namespace
