// Rendering on the OpenGL device: pixels drawn and read back. Small targets
// (software rendering).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/win32/window.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

using d3d9test::TLVertex;

// A pixel shader that writes its first constant as the colour.
const char* const kConstantColourPS = R"(#version 450 core
uniform vec4 d3d_PSConstants[1];
layout(location = 0) out vec4 color;
void main() { color = d3d_PSConstants[0]; }
)";

// A pixel shader that writes its first constant times the x of its second:
// a colour and a scale, as an effect packs two parameters.
const char* const kScaledColourPS = R"(#version 450 core
uniform vec4 d3d_PSConstants[2];
layout(location = 0) out vec4 color;
void main() { color = d3d_PSConstants[0] * d3d_PSConstants[1].x; }
)";

struct ColorVertex {
  float x, y, z;
  D3DCOLOR color;
};

// Left-handed off-centre orthographic projection: (l, t) is the top left.
D3DMATRIX ortho(float l, float r, float b, float t, float zn, float zf) {
  D3DMATRIX m{};
  m._11 = 2.0f / (r - l);
  m._22 = 2.0f / (t - b);
  m._33 = 1.0f / (zf - zn);
  m._41 = (l + r) / (l - r);
  m._42 = (t + b) / (b - t);
  m._43 = zn / (zn - zf);
  m._44 = 1.0f;
  return m;
}

class GLRendering : public d3d9test::DeviceTest {
 protected:
  // A render-target texture and its surface, made the only target.
  IDirect3DSurface9* target(UINT w, UINT h, D3DFORMAT format) {
    Ref<IDirect3DTexture9> tex;
    EXPECT_EQ(D3D_OK, dev_->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, tex.put(), nullptr));
    IDirect3DSurface9* s = nullptr;
    tex->GetSurfaceLevel(0, &s);
    targets_.emplace_back(s);
    EXPECT_EQ(D3D_OK, dev_->SetRenderTarget(0, s));
    return s;
  }

  // A D24S8 depth-stencil surface of w x h, made the device's.
  IDirect3DSurface9* depthStencil(UINT w, UINT h) {
    Ref<IDirect3DSurface9> ds;
    EXPECT_EQ(D3D_OK,
              dev_->CreateDepthStencilSurface(w, h, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, ds.put(), nullptr));
    dev_->SetDepthStencilSurface(ds.get());
    targets_.push_back(std::move(ds));
    return targets_.back().get();
  }

  // A pixel shader that draws the colour in its first constant (or the
  // source given), made the device's; null (and a failure) when it does not
  // build.
  Ref<IDirect3DPixelShader9> constantColourShader(const char* source = kConstantColourPS) {
    d3d9::GLSLShaderDesc desc;
    desc.source = source;
    std::string errors;
    Ref<IDirect3DPixelShader9> ps;
    EXPECT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors)) << errors;
    dev_->SetPixelShader(ps.get());
    return ps;
  }

  // A quad covering w x h pixels exactly (Direct3D's half-pixel rule).
  void drawScreenQuad(float w, float h, float z = 0.5f) {
    const TLVertex q[4] = {{-0.5f, -0.5f, z, 1, 0, 0},
                           {w - 0.5f, -0.5f, z, 1, 1, 0},
                           {-0.5f, h - 0.5f, z, 1, 0, 1},
                           {w - 0.5f, h - 0.5f, z, 1, 1, 1}};
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
  }

  std::vector<Ref<IDirect3DSurface9>> targets_;
};

TEST_P(GLRendering, PretransformedQuadMapsTexelsOntoPixels) {
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr));
  D3DLOCKED_RECT lr{};
  tex->LockRect(0, &lr, nullptr, 0);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x)
      reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = D3DCOLOR_ARGB(255, x * 60, y * 60, 7);
  tex->UnlockRect(0);
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, tex.get());
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev_->BeginScene();
  drawScreenQuad(4, 4);
  dev_->EndScene();
  const std::vector<DWORD> px = readTarget32(rt);
  for (UINT y = 0; y < 4; ++y)
    for (UINT x = 0; x < 4; ++x) EXPECT_EQ(D3DCOLOR_ARGB(255, x * 60, y * 60, 7), px[y * 4 + x]) << x << "," << y;
}

TEST_P(GLRendering, TransformedTrianglesCullBlendClipAndAlphaTest) {
  IDirect3DSurface9* rt = target(16, 16, D3DFMT_A8R8G8B8);
  const D3DMATRIX proj = ortho(0, 16, 16, 0, 0, 1);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  // Left half clockwise on the screen (Direct3D's front), right half the other way.
  const ColorVertex cw[3] = {{0, 0, 0.5f, 0xFFFF0000u}, {8, 0, 0.5f, 0xFFFF0000u}, {0, 16, 0.5f, 0xFFFF0000u}};
  const ColorVertex ccw[3] = {{9, 0, 0.5f, 0xFF00FF00u}, {9, 16, 0.5f, 0xFF00FF00u}, {16, 0, 0.5f, 0xFF00FF00u}};
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  dev_->BeginScene();
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(ColorVertex));   // default CCW culling keeps it
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(ColorVertex));  // culled
  dev_->EndScene();
  std::vector<DWORD> px = readTarget32(rt);
  EXPECT_EQ(0xFFFF0000u, px[1 * 16 + 1]);
  EXPECT_EQ(0xFF0000FFu, px[1 * 16 + 14]);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(ColorVertex));
  px = readTarget32(rt);
  EXPECT_EQ(0xFF00FF00u, px[1 * 16 + 14]);

  // Half-transparent white blended over the blue background.
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const ColorVertex full[4] = {
      {0, 0, 0.5f, 0x80FFFFFFu}, {16, 0, 0.5f, 0x80FFFFFFu}, {0, 16, 0.5f, 0x80FFFFFFu}, {16, 16, 0.5f, 0x80FFFFFFu}};
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(ColorVertex));
  px = readTarget32(rt);
  const DWORD mixed = px[8 * 16 + 8];
  EXPECT_NEAR(128, (mixed >> 16) & 255, 2);
  EXPECT_NEAR(255, mixed & 255, 1);

  // The alpha test drops it (0x80 is not above 0x90); a user clip plane
  // (world space for fixed-function vertices) keeps x >= 8 only.
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev_->SetRenderState(D3DRS_ALPHAREF, 0x90);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(ColorVertex));
  EXPECT_EQ(0xFF000000u, readTarget32(rt)[8 * 16 + 8]);
  dev_->SetRenderState(D3DRS_ALPHAREF, 0x7F);
  const float plane[4] = {1, 0, 0, -8};
  dev_->SetClipPlane(0, plane);
  dev_->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(ColorVertex));
  px = readTarget32(rt);
  EXPECT_EQ(0xFF000000u, px[8 * 16 + 3]);
  EXPECT_EQ(0x80FFFFFFu, px[8 * 16 + 12]);
  // Switched off, a plane that would cut everything away clips nothing.
  const float away[4] = {0, 0, 0, -1};
  dev_->SetClipPlane(0, away);
  dev_->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, full, sizeof(ColorVertex));
  EXPECT_EQ(0x80FFFFFFu, readTarget32(rt)[8 * 16 + 3]);
}

TEST_P(GLRendering, RenderToTextureThenSampleIt) {
  Ref<IDirect3DTexture9> rtTex;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, rtTex.put(),
                                        nullptr));
  Ref<IDirect3DSurface9> rtSurface;
  rtTex->GetSurfaceLevel(0, rtSurface.put());
  IDirect3DSurface9* bb = backBuffer();
  dev_->SetRenderTarget(0, rtSurface.get());
  const D3DRECT half{0, 0, 8, 4};
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  dev_->Clear(1, &half, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0);
  // The memory copy follows what was drawn.
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, rtTex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY));
  EXPECT_EQ(0xFFFF00FFu, static_cast<DWORD*>(lr.pBits)[0]);
  EXPECT_EQ(0xFF00FF00u, reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + 7 * lr.Pitch)[7]);
  rtTex->UnlockRect(0);

  dev_->SetRenderTarget(0, bb);
  dev_->SetTexture(0, rtTex.get());
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  drawScreenQuad(64, 64);
  const std::vector<DWORD> px = readTarget32(bb);
  EXPECT_EQ(0xFFFF00FFu, px[5 * 64 + 30]);
  EXPECT_EQ(0xFF00FF00u, px[60 * 64 + 30]);
  EXPECT_EQ(D3D_OK, dev_->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_P(GLRendering, FourRenderTargetsFromOneGLSLProgram) {
  static const char* kVS = R"(#version 450 core
layout(location = 0) in vec4 position;
void main() { gl_Position = vec4(position.xy, 0.5, 1.0); }
)";
  static const char* kPS = R"(#version 450 core
uniform vec4 d3d_PSConstants[4];
layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;
layout(location = 3) out vec4 out3;
void main() { out0 = d3d_PSConstants[0]; out1 = d3d_PSConstants[1]; out2 = d3d_PSConstants[2]; out3 = d3d_PSConstants[3]; }
)";
  Ref<IDirect3DVertexShader9> vs;
  Ref<IDirect3DPixelShader9> ps;
  d3d9::GLSLShaderDesc desc;
  std::string errors;
  desc.source = kVS;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLVertexShader(dev_.get(), desc, vs.put(), &errors)) << errors;
  desc.source = kPS;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors)) << errors;
  desc.source = "#version 450 core\nvoid main() { undefined_call(); }\n";
  Ref<IDirect3DPixelShader9> broken;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d9::createGLSLPixelShader(dev_.get(), desc, broken.put(), &errors));
  EXPECT_NE(std::string::npos, errors.find("undefined_call"));

  const D3DFORMAT formats[4] = {D3DFMT_A8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_X8R8G8B8};
  std::vector<Ref<IDirect3DTexture9>> textures(4);
  std::vector<Ref<IDirect3DSurface9>> surfaces(4);
  for (DWORD i = 0; i < 4; ++i) {
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, formats[i], D3DPOOL_DEFAULT,
                                          textures[i].put(), nullptr));
    textures[i]->GetSurfaceLevel(0, surfaces[i].put());
    ASSERT_EQ(D3D_OK, dev_->SetRenderTarget(i, surfaces[i].get()));
  }
  const float constants[16] = {1, 0, 0, 1, 0.25f, 0.5f, 0.75f, 1, 42.5f, 0, 0, 0, 0, 0, 1, 1};
  dev_->SetPixelShaderConstantF(0, constants, 4);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  Ref<IDirect3DVertexDeclaration9> decl;
  dev_->CreateVertexDeclaration(elements, decl.put());
  dev_->SetVertexDeclaration(decl.get());
  dev_->SetVertexShader(vs.get());
  dev_->SetPixelShader(ps.get());
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
  ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 8));
  EXPECT_EQ(0xFFFF0000u, readTarget32(surfaces[0].get())[27]);
  const auto f16 = readTargetFloat(surfaces[1].get());
  EXPECT_FLOAT_EQ(0.25f, f16[27][0]);
  EXPECT_FLOAT_EQ(0.75f, f16[27][2]);
  EXPECT_FLOAT_EQ(42.5f, readTargetFloat(surfaces[2].get())[63][0]);
  EXPECT_EQ(0xFF0000FFu, readTarget32(surfaces[3].get())[0]);
  for (DWORD i = 1; i < 4; ++i) dev_->SetRenderTarget(i, nullptr);
}

TEST_P(GLRendering, PixelShaderOnPretransformedVerticesAndInstancing) {
  // A pixel shader fed by the fixed-function vertex stage: TEXCOORD0 at
  // location 0, as two floats.
  static const char* kPS = R"(#version 450 core
layout(location = 0) in vec2 uv;
uniform sampler2D d3d_Sampler0;
uniform vec4 d3d_PSConstants[1];
layout(location = 0) out vec4 color;
void main() { color = texture(d3d_Sampler0, uv) * d3d_PSConstants[0]; }
)";
  Ref<IDirect3DPixelShader9> ps;
  d3d9::GLSLShaderDesc desc;
  desc.source = kPS;
  std::string errors;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors)) << errors;
  Ref<IDirect3DTexture9> tex;
  dev_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr);
  D3DLOCKED_RECT lr{};
  tex->LockRect(0, &lr, nullptr, 0);
  *static_cast<DWORD*>(lr.pBits) = 0xFFFFFFFFu;
  tex->UnlockRect(0);
  IDirect3DSurface9* rt = target(8, 8, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, tex.get());
  dev_->SetPixelShader(ps.get());
  const float tint[4] = {0, 1, 0, 1};
  dev_->SetPixelShaderConstantF(0, tint, 1);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  drawScreenQuad(8, 8);
  EXPECT_EQ(0xFF00FF00u, readTarget32(rt)[36]);
  dev_->SetPixelShader(nullptr);

  // Instancing: one quad of stream 0, an offset per instance from stream 1.
  static const char* kVS = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 8) in vec4 offset;
layout(location = 8) out vec4 color;
void main() { gl_Position = vec4(position + offset.xy, 0.5, 1.0); color = vec4(offset.zw, 0.0, 1.0); }
)";
  Ref<IDirect3DVertexShader9> vs;
  desc.source = kVS;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLVertexShader(dev_.get(), desc, vs.put(), &errors)) << errors;
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  Ref<IDirect3DVertexDeclaration9> decl;
  dev_->CreateVertexDeclaration(elements, decl.put());
  Ref<IDirect3DVertexBuffer9> quad, offsets;
  Ref<IDirect3DIndexBuffer9> ib;
  dev_->CreateVertexBuffer(4 * 8, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, quad.put(), nullptr);
  dev_->CreateVertexBuffer(2 * 16, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, offsets.put(), nullptr);
  dev_->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, ib.put(), nullptr);
  void* p = nullptr;
  quad->Lock(0, 0, &p, 0);
  const float q[8] = {-1, 0, 0, 0, -1, -1, 0, -1};  // the lower left quarter of the target
  std::memcpy(p, q, sizeof(q));
  quad->Unlock();
  offsets->Lock(0, 0, &p, D3DLOCK_DISCARD);
  const float o[8] = {0, 0, 1, 0, 1, 1, 0, 1};  // second instance: the upper right quarter
  std::memcpy(p, o, sizeof(o));
  offsets->Unlock();
  ib->Lock(0, 0, &p, 0);
  const WORD idx[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, idx, sizeof(idx));
  ib->Unlock();
  dev_->SetVertexDeclaration(decl.get());
  dev_->SetVertexShader(vs.get());
  dev_->SetStreamSource(0, quad.get(), 0, 8);
  dev_->SetStreamSource(1, offsets.get(), 0, 16);
  dev_->SetIndices(ib.get());
  dev_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 2);
  dev_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  ASSERT_EQ(D3D_OK, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  dev_->SetStreamSourceFreq(0, 1);
  dev_->SetStreamSourceFreq(1, 1);
  const std::vector<DWORD> px = readTarget32(rt);
  EXPECT_EQ(0xFFFF0000u, px[6 * 8 + 1]);  // lower left: red
  EXPECT_EQ(0xFF00FF00u, px[1 * 8 + 6]);  // upper right: green
  EXPECT_EQ(0xFF000000u, px[1 * 8 + 1]);
}

// Shaders made from the same source share their compiled stage: each still
// draws after the others are gone, and one made after all of them went
// compiles again. The same source with other constant names is another
// shader: its program looks for its own names.
TEST_P(GLRendering, ShadersOfOneSourceDrawWhateverGoesFirst) {
  d3d9::GLSLShaderDesc desc;
  desc.source = kConstantColourPS;
  std::string errors;
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A8R8G8B8);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  auto drawWith = [&](IDirect3DPixelShader9* ps, float red) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev_->SetPixelShader(ps);
    const float c[4] = {red, 0, 1, 1};
    dev_->SetPixelShaderConstantF(0, c, 1);
    drawScreenQuad(4, 4);
    dev_->SetPixelShader(nullptr);
    return readTarget32(rt)[5];
  };
  Ref<IDirect3DPixelShader9> first, second, third;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, first.put(), &errors)) << errors;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, second.put(), &errors)) << errors;
  EXPECT_EQ(0xFFFF00FFu, drawWith(first.get(), 1.0f));
  EXPECT_EQ(0xFF0000FFu, drawWith(second.get(), 0.0f));
  first.reset();
  EXPECT_EQ(0xFFFF00FFu, drawWith(second.get(), 1.0f));
  second.reset();
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, third.put(), &errors)) << errors;
  EXPECT_EQ(0xFF0000FFu, drawWith(third.get(), 0.0f));
  Ref<IDirect3DPixelShader9> renamed;
  desc.floatConstants = "no_such_constants";
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, renamed.put(), &errors)) << errors;
  EXPECT_EQ(0x00000000u, drawWith(renamed.get(), 1.0f));  // its constants reach no uniform
  EXPECT_EQ(0xFFFF00FFu, drawWith(third.get(), 1.0f));
}

// The alpha test applies to application pixel shaders as to the fixed
// function, switched on and off between draws of one shader, and leaves the
// depth of the pixels it drops as it was.
TEST_P(GLRendering, AlphaTestOnAPixelShaderFollowsTheRenderStates) {
  const Ref<IDirect3DPixelShader9> ps = constantColourShader();
  ASSERT_TRUE(ps.get());
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A8R8G8B8);
  depthStencil(4, 4);
  dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  struct Case {
    BOOL enable;
    D3DCMPFUNC func;
    DWORD ref;
    bool drawn;
  };
  const Case cases[] = {{FALSE, D3DCMP_GREATER, 0x90, true}, {TRUE, D3DCMP_GREATER, 0x90, false},
                        {TRUE, D3DCMP_GREATER, 0x7F, true},  {TRUE, D3DCMP_ALWAYS, 0x90, true},
                        {TRUE, D3DCMP_NEVER, 0x00, false},   {FALSE, D3DCMP_NEVER, 0x00, true}};
  for (const Case& c : cases) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
    dev_->SetRenderState(D3DRS_ALPHAREF, c.ref);
    const float red[4] = {1, 0, 0, 128.0f / 255.0f};
    dev_->SetPixelShaderConstantF(0, red, 1);
    drawScreenQuad(4, 4, 0.5f);
    // A farther green quad without the test shows where the first left
    // the depth untouched.
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    const float green[4] = {0, 1, 0, 1};
    dev_->SetPixelShaderConstantF(0, green, 1);
    drawScreenQuad(4, 4, 0.75f);
    EXPECT_EQ(c.drawn ? 0x80FF0000u : 0xFF00FF00u, readTarget32(rt)[5])
        << "enable " << c.enable << " func " << c.func << " ref " << c.ref;
  }
  dev_->SetPixelShader(nullptr);
  dev_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

// The sprites' alpha test (pass what has any alpha) under source-alpha
// blending: a pixel whose alpha is 0 in eight bits blends to the pixel as
// it was, so the picture is the same with the test and without it, but the
// test still keeps such a pixel out of the depth and the stencil.
TEST_P(GLRendering, AlphaTestOfBlendedPixelsKeepsDepthAndStencilOfTheDroppedOnes) {
  const Ref<IDirect3DPixelShader9> ps = constantColourShader();
  ASSERT_TRUE(ps.get());
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_X8R8G8B8);
  depthStencil(4, 4);
  enum class Writes { None, Depth, Stencil };
  struct Case {
    Writes writes;
    float alpha;
    D3DCOLOR expected;
  };
  // Alpha under half a step is dropped; the green quad behind it then shows
  // unless the dropped pixel wrote depth or stencil.
  const float dropped = 0.4f / 255.0f, drawn = 128.0f / 255.0f;
  const Case cases[] = {{Writes::None, dropped, 0xFF000000u},    {Writes::Depth, dropped, 0xFF00FF00u},
                        {Writes::Stencil, dropped, 0xFF000000u}, {Writes::None, drawn, 0xFF800000u},
                        {Writes::Depth, drawn, 0xFF800000u},     {Writes::Stencil, drawn, 0xFF00FF00u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "writes " << static_cast<int>(c.writes) << " alpha " << c.alpha * 255.0f);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev_->SetRenderState(D3DRS_ALPHAREF, 0);
    dev_->SetRenderState(D3DRS_ZENABLE, c.writes == Writes::Depth ? TRUE : FALSE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    dev_->SetRenderState(D3DRS_STENCILENABLE, c.writes == Writes::Stencil ? TRUE : FALSE);
    dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    dev_->SetRenderState(D3DRS_STENCILREF, 1);
    const float red[4] = {1, 0, 0, c.alpha};
    dev_->SetPixelShaderConstantF(0, red, 1);
    drawScreenQuad(4, 4, 0.5f);
    // Behind it, opaque and untested: hidden by the depth the first wrote,
    // or drawn only where the first wrote the stencil.
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    if (c.writes != Writes::None) {
      const float green[4] = {0, 1, 0, 1};
      dev_->SetPixelShaderConstantF(0, green, 1);
      drawScreenQuad(4, 4, 0.75f);
    }
    EXPECT_EQ(c.expected, readTarget32(rt)[5]);
  }
  dev_->SetPixelShader(nullptr);
  dev_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
}

// Render targets of 8-bit blue, green, red and alpha or an unused
// byte: what reads an X8R8G8B8 one sees alpha 1 whatever its draws wrote
// there (read-backs, copies into a target with alpha, blending with the
// destination's alpha); an A8R8G8B8 one keeps its alpha.
TEST_P(GLRendering, RenderTargetsReadTheAlphaOfTheirFormat) {
  for (const D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
    SCOPED_TRACE(format == D3DFMT_X8R8G8B8 ? "X8R8G8B8" : "A8R8G8B8");
    const bool unusedAlpha = format == D3DFMT_X8R8G8B8;
    Ref<IDirect3DSurface9> rt;
    ASSERT_EQ(D3D_OK, dev_->CreateRenderTarget(4, 4, format, D3DMULTISAMPLE_NONE, 0, FALSE, rt.put(), nullptr));
    ASSERT_EQ(D3D_OK, dev_->SetRenderTarget(0, rt.get()));
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetTexture(0, nullptr);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 255, 128, 0), 1.0f, 0);
    EXPECT_EQ(unusedAlpha ? D3DCOLOR_ARGB(255, 255, 128, 0) : D3DCOLOR_ARGB(0, 255, 128, 0), readTarget32(rt.get())[5]);

    // The colour times the destination's alpha: kept where the alpha is
    // unused (1), gone where it is the cleared 0.
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    dev_->BeginScene();
    drawScreenQuad(4, 4);
    dev_->EndScene();
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const DWORD blended = readTarget32(rt.get())[5];
    EXPECT_EQ(unusedAlpha ? 0x00FF8000u : 0u, blended & 0x00FFFFFFu);

    // Copied into a target with alpha.
    IDirect3DSurface9* copy = target(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3D_OK, dev_->StretchRect(rt.get(), nullptr, copy, nullptr, D3DTEXF_NONE));
    EXPECT_EQ(unusedAlpha ? D3DCOLOR_ARGB(255, 255, 128, 0) : 0u, readTarget32(copy)[5]);
  }
  // An X8R8G8B8 render target texture, drawn with alpha 0, samples alpha 1.
  Ref<IDirect3DTexture9> tex;
  ASSERT_EQ(D3D_OK,
            dev_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, tex.put(), nullptr));
  Ref<IDirect3DSurface9> level;
  tex->GetSurfaceLevel(0, level.put());
  dev_->SetRenderTarget(0, level.get());
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0, 255, 128, 0), 1.0f, 0);
  IDirect3DSurface9* shown = target(4, 4, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, tex.get());
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev_->BeginScene();
  drawScreenQuad(4, 4);
  dev_->EndScene();
  EXPECT_EQ(D3DCOLOR_ARGB(255, 255, 128, 0), readTarget32(shown)[5]);
}

// Targets of 8-bit blue, green, red and alpha or an unused byte, drawn
// without a depth buffer: every draw of one pixel shader shows the
// constants set for it, whatever the draws before it were given (over a
// red clear, scales at most 1 as well as above).
TEST_P(GLRendering, RepeatedDrawsIntoWindowOrderTargetsShowTheirConstants) {
  createDevice(16, 16, D3DFMT_UNKNOWN);
  ASSERT_TRUE(dev_);
  const Ref<IDirect3DPixelShader9> ps = constantColourShader(kScaledColourPS);
  ASSERT_TRUE(ps.get());
  dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  enum class Kind { BackBuffer, Texture, Surface };
  struct Case {
    Kind kind;
    D3DFORMAT format;
    const char* name;
  };
  const Case cases[] = {{Kind::BackBuffer, D3DFMT_X8R8G8B8, "back buffer"},
                        {Kind::Texture, D3DFMT_X8R8G8B8, "X8R8G8B8 texture"},
                        {Kind::Texture, D3DFMT_A8R8G8B8, "A8R8G8B8 texture"},
                        {Kind::Surface, D3DFMT_X8R8G8B8, "X8R8G8B8 surface"},
                        {Kind::Surface, D3DFMT_A8R8G8B8, "A8R8G8B8 surface"}};
  const float colour[4] = {0.2f, 1.0f, 0.4f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DSurface9* rt = backBuffer();
    if (c.kind == Kind::Texture) rt = target(16, 16, c.format);
    if (c.kind == Kind::Surface) {
      Ref<IDirect3DSurface9> s;
      ASSERT_EQ(D3D_OK, dev_->CreateRenderTarget(16, 16, c.format, D3DMULTISAMPLE_NONE, 0, FALSE, s.put(), nullptr));
      rt = s.get();
      targets_.push_back(std::move(s));
    }
    ASSERT_EQ(D3D_OK, dev_->SetRenderTarget(0, rt));
    for (const float scale : {1.0f, 0.5f, 1.0f, 0.25f, 2.0f, 0.75f}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale);
      dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
      const float scaled[4] = {scale, 0, 0, 0};
      dev_->SetPixelShaderConstantF(0, colour, 1);
      dev_->SetPixelShaderConstantF(1, scaled, 1);
      dev_->BeginScene();
      drawScreenQuad(16, 16);
      dev_->EndScene();
      const std::array<float, 4> got = readTargetFloat(rt)[8 * 16 + 8];
      const float alpha = c.format == D3DFMT_A8R8G8B8 ? std::min(scale, 1.0f) : 1.0f;
      const float want[4] = {std::min(colour[0] * scale, 1.0f), std::min(scale, 1.0f),
                             std::min(colour[2] * scale, 1.0f), alpha};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(want[k], got[k], 1.0f / 255.0f) << "channel " << k;
    }
  }
  dev_->SetPixelShader(nullptr);
}

TEST_P(GLRendering, DepthAndStencilTests) {
  IDirect3DSurface9* rt = target(16, 16, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* ds = depthStencil(16, 16);
  dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000u);
  drawScreenQuad(16, 16, 0.2f);
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FFu);
  drawScreenQuad(16, 16, 0.8f);  // behind: fails the depth test
  EXPECT_EQ(0xFFFF0000u, readTarget32(rt)[100]);
  // The depth written reads back through the surface.
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(D3D_OK, ds->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  EXPECT_NEAR(0.2, (static_cast<DWORD*>(lr.pBits)[5] >> 8) / 16777215.0, 1e-4);
  ds->UnlockRect();

  // Stencil: mark the left half, then draw green only where marked.
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  dev_->SetRenderState(D3DRS_STENCILREF, 1);
  dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  drawScreenQuad(8, 16);
  dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00u);
  drawScreenQuad(16, 16);
  const std::vector<DWORD> px = readTarget32(rt);
  EXPECT_EQ(0xFF00FF00u, px[8 * 16 + 2]);
  EXPECT_EQ(0xFFFF0000u, px[8 * 16 + 12]);
  dev_->SetDepthStencilSurface(nullptr);
}

// A clear of depth alone leaves every stencil value as it was: after whole
// and partial stencil clears and after draws that write stencil.
TEST_P(GLRendering, DepthClearKeepsTheStencil) {
  target(16, 16, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* ds = depthStencil(16, 16);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  // Depth and stencil of pixel (x, y).
  auto read = [&](std::vector<std::pair<double, int>>& out) {
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, ds->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    out.clear();
    for (UINT y = 0; y < 16; ++y)
      for (UINT x = 0; x < 16; ++x) {
        const DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
        out.emplace_back((v >> 8) / 16777215.0, static_cast<int>(v & 0xFF));
      }
    ds->UnlockRect();
  };
  auto expectAll = [&](const char* step, double depth, auto stencilAt) {
    SCOPED_TRACE(step);
    std::vector<std::pair<double, int>> px;
    read(px);
    for (UINT i = 0; i < px.size(); ++i) {
      ASSERT_NEAR(depth, px[i].first, 1e-4) << i;
      ASSERT_EQ(stencilAt(i % 16, i / 16), px[i].second) << i;
    }
  };
  dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 3);
  dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
  expectAll("after a whole stencil clear", 0.5, [](UINT, UINT) { return 3; });

  // The left half gets stencil 1 from a draw.
  dev_->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  dev_->SetRenderState(D3DRS_STENCILREF, 1);
  drawScreenQuad(8, 16);
  dev_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
  expectAll("after a stencil draw", 0.25, [](UINT x, UINT) { return x < 8 ? 1 : 3; });

  // A whole clear to 4, then the top rows to 9.
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 4);
  const D3DRECT top{0, 0, 16, 4};
  dev_->Clear(1, &top, D3DCLEAR_STENCIL, 0, 1.0f, 9);
  dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
  expectAll("after a partial stencil clear", 0.75, [](UINT, UINT y) { return y < 4 ? 9 : 4; });
  dev_->SetDepthStencilSurface(nullptr);
}

// A clear of the whole stencil sets every value, whatever wrote the stencil
// since it last held one value: draws of screen quads (at fractional
// positions too), a scissored draw, a draw from a vertex buffer, a draw
// writing only through its back-face operations, partial clears.
TEST_P(GLRendering, WholeStencilClearResetsEveryValueTheDrawsWrote) {
  target(64, 64, D3DFMT_A8R8G8B8);
  IDirect3DSurface9* ds = depthStencil(64, 64);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  auto expectStencil = [&](const char* step, int value) {
    SCOPED_TRACE(step);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, ds->LockRect(&lr, nullptr, D3DLOCK_READONLY));
    int wrong = 0, first = -1;
    for (UINT y = 0; y < 64; ++y)
      for (UINT x = 0; x < 64; ++x) {
        const DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
        if (static_cast<int>(v & 0xFF) != value && wrong++ == 0) first = static_cast<int>(y * 64 + x);
      }
    ds->UnlockRect();
    EXPECT_EQ(0, wrong) << "first at pixel " << first;
  };
  auto quad = [&](float x0, float y0, float x1, float y1) {
    const TLVertex q[4] = {{x0, y0, 0.5f, 1, 0, 0}, {x1, y0, 0.5f, 1, 1, 0}, {x0, y1, 0.5f, 1, 0, 1},
                           {x1, y1, 0.5f, 1, 1, 1}};
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex)));
  };
  auto stencilWrites = [&](DWORD op, bool on) {
    dev_->SetRenderState(D3DRS_STENCILENABLE, on ? TRUE : FALSE);
    dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    dev_->SetRenderState(D3DRS_STENCILPASS, op);
    dev_->SetRenderState(D3DRS_STENCILREF, 7);
  };

  dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 5);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
  expectStencil("a clear to the value held", 5);

  stencilWrites(D3DSTENCILOP_REPLACE, true);
  quad(10.3f, 20.7f, 13.2f, 22.6f);
  quad(60.5f, 60.5f, 70.0f, 70.0f);  // beyond the surface's corner
  dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  quad(-0.5f, 40.0f, 3.0f, 63.5f);
  quad(std::nanf(""), 5.0f, 30.0f, 9.0f);  // whatever the driver makes of it
  stencilWrites(D3DSTENCILOP_KEEP, false);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
  expectStencil("after quads", 5);

  // Scissored, then from a vertex buffer.
  stencilWrites(D3DSTENCILOP_REPLACE, true);
  const RECT scissor{30, 2, 34, 9};
  dev_->SetScissorRect(&scissor);
  dev_->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  quad(0, 0, 64, 64);
  dev_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  Ref<IDirect3DVertexBuffer9> vb;
  ASSERT_EQ(D3D_OK, dev_->CreateVertexBuffer(4 * sizeof(TLVertex), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, vb.put(),
                                             nullptr));
  void* bytes = nullptr;
  ASSERT_EQ(D3D_OK, vb->Lock(0, 0, &bytes, 0));
  const TLVertex far[4] = {{44, 44, 0.5f, 1, 0, 0}, {50, 44, 0.5f, 1, 1, 0}, {44, 50, 0.5f, 1, 0, 1},
                           {50, 50, 0.5f, 1, 1, 1}};
  std::memcpy(bytes, far, sizeof(far));
  vb->Unlock();
  dev_->SetStreamSource(0, vb.get(), 0, sizeof(TLVertex));
  ASSERT_EQ(D3D_OK, dev_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  dev_->SetStreamSource(0, nullptr, 0, 0);
  stencilWrites(D3DSTENCILOP_KEEP, false);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
  expectStencil("after a scissored and a buffered draw", 5);

  // Only the back faces' operation writes (the strip's winding is
  // counter-clockwise on the screen for one of its triangles).
  stencilWrites(D3DSTENCILOP_KEEP, true);
  dev_->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  dev_->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  dev_->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_REPLACE);
  quad(20, 30, 28, 36);
  dev_->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  stencilWrites(D3DSTENCILOP_KEEP, false);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
  expectStencil("after back faces wrote", 5);

  // A part cleared to another value, then the whole to the first; and a
  // whole clear to a value other than the one held.
  const D3DRECT part{50, 4, 60, 12};
  dev_->Clear(1, &part, D3DCLEAR_STENCIL, 0, 1.0f, 9);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 5);
  expectStencil("after a partial clear", 5);
  stencilWrites(D3DSTENCILOP_REPLACE, true);
  quad(1, 1, 4, 4);
  stencilWrites(D3DSTENCILOP_KEEP, false);
  dev_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 2);
  expectStencil("a clear to another value", 2);
  dev_->SetDepthStencilSurface(nullptr);
}

// Every texture format samples as Direct3D defines its channels: drawn with
// point sampling into a float target and compared with the texel decoding.
TEST_P(GLRendering, EveryTextureFormatSamplesLikeItsTexelEncoding) {
  const D3DFORMAT formats[] = {
      D3DFMT_R5G6B5,        D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4,      D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,
      D3DFMT_A1R5G5B5,      D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10,   D3DFMT_A8,       D3DFMT_L8,
      D3DFMT_A16B16G16R16,  D3DFMT_A8L8,     D3DFMT_L16,           D3DFMT_R16F,     D3DFMT_G16R16F,
      D3DFMT_A16B16G16R16F, D3DFMT_R32F,     D3DFMT_A32B32G32R32F, D3DFMT_DXT1,     D3DFMT_DXT3,
      D3DFMT_DXT5};
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A32B32G32R32F);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  for (D3DFORMAT format : formats) {
    const d3d9::FormatInfo* info = d3d9::formatInfo(format);
    SCOPED_TRACE(info->name);
    Ref<IDirect3DTexture9> tex;
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, tex.put(), nullptr));
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, nullptr, 0));
    std::vector<std::array<float, 4>> expected(16);
    if (info->compressed) {
      // Colour endpoints red and blue, all four palette entries, alpha ramps.
      BYTE block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0x1B, 0x1B};
      if (format == D3DFMT_DXT1) std::memcpy(block, block + 8, 8);
      std::memcpy(lr.pBits, block, info->blockBytes);
      BYTE rgba[16][4];
      d3d9::decodeDXTBlock(format, block, rgba);
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) expected[i][c] = rgba[i][c] / 255.0f;
    } else {
      for (UINT i = 0; i < 16; ++i) {
        const float v[4] = {(i % 4) / 3.0f, (i / 4) / 3.0f, 1.0f - i / 15.0f, (i % 2) ? 1.0f : 0.0f};
        BYTE* texel = static_cast<BYTE*>(lr.pBits) + (i / 4) * lr.Pitch + (i % 4) * info->blockBytes;
        d3d9::encodeTexel(format, v, texel);
        d3d9::decodeTexel(format, texel, expected[i].data());
      }
    }
    tex->UnlockRect(0);
    dev_->SetTexture(0, tex.get());
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawScreenQuad(4, 4);
    const auto got = readTargetFloat(rt);
    for (UINT i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(expected[i][c], got[i][c], 0.004f) << "texel " << i << " channel " << c;
  }
  dev_->SetTexture(0, nullptr);
}

TEST_P(GLRendering, CubeFacesAndAutomaticMipMaps) {
  Ref<IDirect3DCubeTexture9> cube;
  ASSERT_EQ(D3D_OK, dev_->CreateCubeTexture(4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, cube.put(),
                                            nullptr));
  for (UINT f = 0; f < 6; ++f) {
    Ref<IDirect3DSurface9> face;
    cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), 0, face.put());
    ASSERT_EQ(D3D_OK, dev_->ColorFill(face.get(), nullptr, D3DCOLOR_ARGB(255, f * 40, 0, 0)));
  }
  Ref<IDirect3DSurface9> negY;
  cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, negY.put());
  EXPECT_EQ(D3DCOLOR_ARGB(255, 120, 0, 0), readTarget32(negY.get())[5]);

  // A render target with automatic mip maps: its smallest level follows level 0.
  Ref<IDirect3DTexture9> mipped;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, mipped.put(), nullptr));
  Ref<IDirect3DSurface9> top;
  mipped->GetSurfaceLevel(0, top.put());
  dev_->ColorFill(top.get(), nullptr, 0xFF00FF00u);
  IDirect3DSurface9* rt = target(1, 1, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, mipped.get());
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);  // the 1x1 level only
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  drawScreenQuad(1, 1);
  EXPECT_EQ(0xFF00FF00u, readTarget32(rt)[0]);
  // Drawn into while it is still bound for sampling: its levels follow when
  // it is sampled again.
  dev_->SetRenderTarget(0, top.get());
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FFu);
  drawScreenQuad(8, 8);
  dev_->SetRenderTarget(0, rt);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  drawScreenQuad(1, 1);
  EXPECT_EQ(0xFF0000FFu, readTarget32(rt)[0]);
}

// A new surface reads as zero wherever nothing wrote it, whichever writer
// comes first and however little it covers; what a writer covered whole is
// not zeroed behind it.
TEST_P(GLRendering, NewSurfacesReadAsZeroWhereNothingWroteThem) {
  constexpr DWORD kColour = 0xFF20A040u;
  const RECT top{0, 0, 8, 4};
  const D3DRECT topRect{0, 0, 8, 4};
  Ref<IDirect3DTexture9> source;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, source.put(),
                                        nullptr));
  Ref<IDirect3DSurface9> sourceSurface;
  source->GetSurfaceLevel(0, sourceSurface.put());
  ASSERT_EQ(D3D_OK, dev_->ColorFill(sourceSurface.get(), nullptr, kColour));
  IDirect3DSurface9* sampled = target(8, 8, D3DFMT_A8R8G8B8);

  enum class Writer { Clear, Fill, Draw, Copy, Lock, ClearAll, CopyAll };
  const struct {
    const char* name;
    Writer writer;
  } cases[] = {
      {"clear of the top half", Writer::Clear},       {"colour fill of the top half", Writer::Fill},
      {"draw over the top half", Writer::Draw},       {"copy into the top half", Writer::Copy},
      {"lock of the top half", Writer::Lock},         {"clear of the whole surface", Writer::ClearAll},
      {"copy of the whole surface", Writer::CopyAll},
  };
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (const auto& c : cases) {
    const bool managed = c.writer == Writer::Lock;
    const bool whole = c.writer == Writer::ClearAll || c.writer == Writer::CopyAll;
    for (bool readBack : {false, true}) {
      if (readBack && managed) continue;
      SCOPED_TRACE(std::string(c.name) + (readBack ? ", read back" : ", sampled"));
      Ref<IDirect3DTexture9> tex;
      ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 1, managed ? 0 : D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                            managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT, tex.put(), nullptr));
      Ref<IDirect3DSurface9> surface;
      tex->GetSurfaceLevel(0, surface.put());
      switch (c.writer) {
        case Writer::Clear:
        case Writer::ClearAll:
          dev_->SetRenderTarget(0, surface.get());
          dev_->Clear(whole ? 0 : 1, whole ? nullptr : &topRect, D3DCLEAR_TARGET, kColour, 1.0f, 0);
          break;
        case Writer::Fill:
          dev_->ColorFill(surface.get(), &top, kColour);
          break;
        case Writer::Draw:
          dev_->SetRenderTarget(0, surface.get());
          dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
          dev_->SetRenderState(D3DRS_TEXTUREFACTOR, kColour);
          drawScreenQuad(8, 4);
          dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
          break;
        case Writer::Copy:
        case Writer::CopyAll:
          dev_->StretchRect(sourceSurface.get(), whole ? nullptr : &top, surface.get(), whole ? nullptr : &top,
                            D3DTEXF_NONE);
          break;
        case Writer::Lock: {
          D3DLOCKED_RECT lr{};
          ASSERT_EQ(D3D_OK, tex->LockRect(0, &lr, &top, 0));
          for (UINT y = 0; y < 4; ++y)
            for (UINT x = 0; x < 8; ++x)
              reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = kColour;
          tex->UnlockRect(0);
          break;
        }
      }
      std::vector<DWORD> px;
      if (readBack) {
        px = readTarget32(surface.get());
      } else {
        dev_->SetRenderTarget(0, sampled);
        dev_->SetTexture(0, tex.get());
        drawScreenQuad(8, 8);
        dev_->SetTexture(0, nullptr);
        px = readTarget32(sampled);
      }
      for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) ASSERT_EQ(whole || y < 4 ? kColour : 0u, px[y * 8 + x]) << x << "," << y;
    }
  }
}

// A texture takes the card's storage when something first uses it; one made
// and released unused never does (the driver clears every new storage, which
// for screen-sized targets costs more than making them).
TEST_P(GLRendering, TexturesTakeStorageOnFirstUse) {
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A8R8G8B8);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  const UINT before = d3d9::texturesWithStorage(dev_.get());
  {
    Ref<IDirect3DTexture9> unused;
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                          unused.put(), nullptr));
    Ref<IDirect3DSurface9> depth;
    ASSERT_EQ(D3D_OK, dev_->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                      depth.put(), nullptr));
    EXPECT_EQ(before, d3d9::texturesWithStorage(dev_.get()));
  }
  EXPECT_EQ(before, d3d9::texturesWithStorage(dev_.get()));

  constexpr DWORD kColour = 0xFF3060C0u;
  enum class Use { Clear, Fill, Sample };
  const struct {
    const char* name;
    Use use;
    DWORD expected;  // what a quad sampling the texture then draws
  } cases[] = {
      {"cleared", Use::Clear, kColour},
      {"filled", Use::Fill, kColour},
      {"sampled unwritten", Use::Sample, 0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IDirect3DTexture9> tex;
    ASSERT_EQ(D3D_OK, dev_->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tex.put(),
                                          nullptr));
    Ref<IDirect3DSurface9> surface;
    tex->GetSurfaceLevel(0, surface.put());
    EXPECT_EQ(before, d3d9::texturesWithStorage(dev_.get()));
    if (c.use == Use::Clear) {
      dev_->SetRenderTarget(0, surface.get());
      dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kColour, 1.0f, 0);
      dev_->SetRenderTarget(0, rt);
    } else if (c.use == Use::Fill) {
      dev_->ColorFill(surface.get(), nullptr, kColour);
    }
    dev_->SetTexture(0, tex.get());
    drawScreenQuad(4, 4);
    dev_->SetTexture(0, nullptr);
    EXPECT_EQ(before + 1, d3d9::texturesWithStorage(dev_.get()));
    for (DWORD p : readTarget32(rt)) ASSERT_EQ(c.expected, p);
  }
  EXPECT_EQ(before, d3d9::texturesWithStorage(dev_.get()));
}

// The levels made from the first one stay made when the texture is sampled
// again without being drawn into.
TEST_P(GLRendering, AutomaticMipMapsSurviveASecondSampling) {
  Ref<IDirect3DTexture9> mipped;
  ASSERT_EQ(D3D_OK, dev_->CreateTexture(8, 8, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, mipped.put(), nullptr));
  Ref<IDirect3DSurface9> top;
  mipped->GetSurfaceLevel(0, top.put());
  dev_->SetRenderTarget(0, top.get());
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  IDirect3DSurface9* rt = target(1, 1, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, mipped.get());
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);  // the 1x1 level only
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  drawScreenQuad(1, 1);
  EXPECT_EQ(0xFF00FF00u, readTarget32(rt)[0]);
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
  drawScreenQuad(1, 1);
  dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
  dev_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);
  drawScreenQuad(1, 1);
  EXPECT_EQ(0xFF00FF00u, readTarget32(rt)[0]);
}

TEST_P(GLRendering, BorderAddressingAndWireframe) {
  Ref<IDirect3DTexture9> tex;
  dev_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr);
  D3DLOCKED_RECT lr{};
  tex->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = 0xFFFF0000u;
  tex->UnlockRect(0);
  IDirect3DSurface9* rt = target(4, 4, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, tex.get());
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
  dev_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  dev_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF00FF00u);
  // Texture coordinates -0.5 .. 1.5: the outer ring of pixels is border.
  const TLVertex q[4] = {{-0.5f, -0.5f, 0.5f, 1, -0.5f, -0.5f},
                         {3.5f, -0.5f, 0.5f, 1, 1.5f, -0.5f},
                         {-0.5f, 3.5f, 0.5f, 1, -0.5f, 1.5f},
                         {3.5f, 3.5f, 0.5f, 1, 1.5f, 1.5f}};
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  std::vector<DWORD> px = readTarget32(rt);
  EXPECT_EQ(0xFF00FF00u, px[0]);
  EXPECT_EQ(0xFFFF0000u, px[5]);
  EXPECT_EQ(0xFFFF0000u, px[10]);
  EXPECT_EQ(0xFF00FF00u, px[15]);

  // Wireframe: the edges through pixel centres are drawn, the inside not.
  IDirect3DSurface9* big = target(16, 16, D3DFMT_A8R8G8B8);
  dev_->SetTexture(0, nullptr);
  dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  const ColorVertex frame[4] = {
      {1, 1, 0.5f, 0xFFFFFFFFu}, {14, 1, 0.5f, 0xFFFFFFFFu}, {1, 14, 0.5f, 0xFFFFFFFFu}, {14, 14, 0.5f, 0xFFFFFFFFu}};
  const D3DMATRIX proj = ortho(-0.5f, 15.5f, 15.5f, -0.5f, 0, 1);
  dev_->SetTransform(D3DTS_PROJECTION, &proj);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, frame, sizeof(ColorVertex));
  px = readTarget32(big);
  EXPECT_EQ(0xFFFFFFFFu, px[1 * 16 + 6]);
  EXPECT_EQ(0xFF000000u, px[4 * 16 + 10]);
}

// Shaders that compile alone but do not link together: the draw reports
// the failure instead of drawing nothing silently.
TEST_P(GLRendering, DrawWithAProgramThatDoesNotLinkFails) {
  d3d9::GLSLShaderDesc desc;
  std::string errors;
  desc.source =
      "layout(location = 0) in vec4 p;\nlayout(location = 0) out vec2 v;\n"
      "void main() { gl_Position = p; v = p.xy; }\n";
  Ref<IDirect3DVertexShader9> vs;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLVertexShader(dev_.get(), desc, vs.put(), &errors)) << errors;
  desc.source = "layout(location = 0) in vec4 v;\nlayout(location = 0) out vec4 c;\nvoid main() { c = v; }\n";
  Ref<IDirect3DPixelShader9> ps;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors)) << errors;
  dev_->SetVertexShader(vs.get());
  dev_->SetPixelShader(ps.get());
  const float tri[3][3] = {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}};
  dev_->SetFVF(D3DFVF_XYZ);
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(tri[0])));
  dev_->SetVertexShader(nullptr);
  dev_->SetPixelShader(nullptr);
}

// The memory this process holds, in bytes (what the system reports as
// resident).
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A target of w x h in that format whose storage is made (filled).
Ref<IDirect3DTexture9> filledTarget(IDirect3DDevice9* dev, UINT w, UINT h, D3DFORMAT format) {
  Ref<IDirect3DTexture9> tex;
  EXPECT_EQ(D3D_OK, dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, tex.put(), nullptr));
  if (!tex) return tex;
  Ref<IDirect3DSurface9> surface;
  tex->GetSurfaceLevel(0, surface.put());
  EXPECT_EQ(D3D_OK, dev->ColorFill(surface.get(), nullptr, 0xFF204080u));
  return tex;
}

// The targets of a screen let go (as a display mode of the options screen
// or deferred lighting switched off lets them go) give their memory back to
// the system within three frames, although the program allocated and kept
// other memory between them. The software driver keeps storage in the
// process's heap; once the C library has seen a large block freed it keeps
// the next ones below that size in its heap too, and freed there they would
// stay resident: a block of that kind is freed first.
TEST_P(GLRendering, TargetsLetGoGiveTheirMemoryBackWithinThreeFrames) {
  constexpr size_t kMiB = 1024u * 1024u;
  const auto present = [this] {
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(D3D_OK, dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0));
      ASSERT_EQ(D3D_OK, dev_->Present(nullptr, nullptr, nullptr, nullptr));
    }
  };
  filledTarget(dev_.get(), 2048, 1024, D3DFMT_A16B16G16R16F);
  present();
  const size_t before = residentBytes();
  std::vector<Ref<IDirect3DTexture9>> screen;
  std::vector<std::unique_ptr<char[]>> kept;
  for (int i = 0; i < 6; ++i) {
    screen.push_back(filledTarget(dev_.get(), 1024, 768, D3DFMT_A16B16G16R16F));
    kept.push_back(std::make_unique<char[]>(64 * 1024));
    kept.back()[0] = 1;
  }
  const size_t holding = residentBytes();
  ASSERT_GT(holding, before + 30 * kMiB) << "six targets of 6 MiB took their memory";
  screen.clear();
  present();
  const size_t after = residentBytes();
  EXPECT_LT(after, before + 4 * kMiB) << "before " << before / kMiB << " MiB, holding the targets " << holding / kMiB
                                      << " MiB, after they were let go " << after / kMiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Backends, GLRendering, ::testing::Values(d3d9::Backend::OpenGL), d3d9test::paramName);

}  // namespace

namespace {

LRESULT testWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(hwnd, msg, w, l); }

// A device on a window of the window layer: the back buffer takes the
// window's size and Present shows it.
TEST(GLWindowDevice, RendersIntoAWindowOfTheWindowLayer) {
  std::string why;
  if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "OpenGL 4.5 is not available here: " << why;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = testWindowProc;
  wc.lpszClassName = L"D3D9TestWindow";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, L"D3D9TestWindow", L"d3d9", WS_OVERLAPPEDWINDOW, 0, 0, 48, 32, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_NE(nullptr, win32::getSDLWindow(hwnd));
  {
    Ref<IDirect3D9> d3d(d3d9::createGLDirect3D());
    D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(0, 0);
    pp.hDeviceWindow = hwnd;
    Ref<IDirect3DDevice9> dev;
    ASSERT_EQ(D3D_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev.put()));
    EXPECT_EQ(48u, pp.BackBufferWidth);
    EXPECT_EQ(32u, pp.BackBufferHeight);
    EXPECT_EQ(D3D_OK, dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0));
    EXPECT_EQ(D3D_OK, dev->Present(nullptr, nullptr, nullptr, nullptr));
  }
  DestroyWindow(hwnd);
  UnregisterClassW(L"D3D9TestWindow", nullptr);
}

}  // namespace
