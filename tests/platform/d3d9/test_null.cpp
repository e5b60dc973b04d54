// The null device's record of draws.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/d3d9/d3d9_test_util.h"

using d3d9test::Ref;

namespace {

// Gives each test its own null Direct3D 9 device and a view of the log in which that device
// records draws. A test sets device state, issues draws and then compares the newest records with
// what it had bound, so nothing has to be rendered or read back. Draws that are refused, or made
// while the device is lost, must leave no record, which is why log sizes are checked next to
// return codes. Since GoogleTest builds a new fixture for each test, logs and present counts never
// carry over.
class NullDraws : public ::testing::Test {
 protected:
  void SetUp() override {
    *d3d_.put() = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp = d3d9test::presentParameters(64, 64);
    ASSERT_EQ(D3D_OK,
              d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, dev_.put()));
    // Fetched once and then read after later draws and after a clear, so the log has to stay at
    // the same address for the life of the device.
    log_ = d3d9::nullDrawLog(dev_.get());
    ASSERT_NE(nullptr, log_);
  }
  // Declared before the device because members are destroyed in reverse order: the device
  // reference goes first, then this one.
  Ref<IDirect3D9> d3d_;
  Ref<IDirect3DDevice9> dev_;
  const std::vector<d3d9::DrawRecord>* log_ = nullptr;
};

using d3d9test::TLVertex;

// Shaders compile on the null device as they would on OpenGL: a broken one
// is refused with the compiler's message.
TEST_F(NullDraws, RefusesShadersThatDoNotCompile) {
  d3d9::GLSLShaderDesc desc;
  std::string errors;
  desc.source =
      "uniform vec4 d3d_PSConstants[2];\nlayout(location = 0) out vec4 c;\n"
      "void main() { c = d3d_PSConstants[1]; }\n";
  Ref<IDirect3DPixelShader9> ps;
  EXPECT_EQ(D3D_OK, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors)) << errors;
  // Calls a function that is declared nowhere; its name must turn up in the error text, which
  // shows that the message concerns this source.
  desc.source = "#version 450 core\nvoid main() { undefined_call(); }\n";
  // A separate reference, so that the null check below is not met by the shader that compiled
  // above.
  Ref<IDirect3DPixelShader9> broken;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d9::createGLSLPixelShader(dev_.get(), desc, broken.put(), &errors));
  EXPECT_EQ(nullptr, broken.get());
  EXPECT_NE(std::string::npos, errors.find("undefined_call"));
  desc.source = "layout(location = 0) in vec4 p;\nvoid main() { gl_Position = p * q; }\n";
  Ref<IDirect3DVertexShader9> vs;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d9::createGLSLVertexShader(dev_.get(), desc, vs.put(), &errors));
}

TEST_F(NullDraws, RecordsUserPointerDrawsWithTheirState) {
  // Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 63.5 covers exactly
  // pixels 0 to 63 of the target.
  const TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                            {63.5f, -0.5f, 0.5f, 1, 1, 0},
                            {-0.5f, 63.5f, 0.5f, 1, 0, 1},
                            {63.5f, 63.5f, 0.5f, 1, 1, 1}};
  Ref<IDirect3DTexture9> tex;
  dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex.put(), nullptr);
  Ref<IDirect3DVertexBuffer9> vb;
  dev_->CreateVertexBuffer(96, 0, 0, D3DPOOL_MANAGED, vb.put(), nullptr);
  // Bound only so that the draw from user memory has a stream to unset; the check near the end
  // would prove nothing with stream 0 empty from the start.
  dev_->SetStreamSource(0, vb.get(), 0, 24);
  dev_->SetTexture(0, tex.get());
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  ASSERT_EQ(D3D_OK, dev_->BeginScene());
  // A strip of 2 triangles takes 2 + 2 = 4 vertices, so 4 * 24 = 96 bytes should be copied into
  // the record.
  ASSERT_EQ(D3D_OK, dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)));
  ASSERT_EQ(D3D_OK, dev_->EndScene());
  ASSERT_EQ(1u, log_->size());
  // Refers to an element of the log's vector, so it must not be used after another draw, which may
  // move or drop records.
  const d3d9::DrawRecord& r = log_->back();
  EXPECT_EQ(d3d9::DrawKind::PrimitiveUP, r.kind);
  EXPECT_EQ(D3DPT_TRIANGLESTRIP, r.primitiveType);
  EXPECT_EQ(2u, r.primitiveCount);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex.get()), r.textures[0]);
  EXPECT_EQ(static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_TEX1), r.fvf);
  EXPECT_EQ(static_cast<DWORD>(FALSE), r.renderStates[D3DRS_ZENABLE]);
  EXPECT_EQ(24u, r.streamStrides[0]);
  ASSERT_EQ(sizeof(quad), r.upVertexData.size());
  EXPECT_EQ(0, std::memcmp(quad, r.upVertexData.data(), sizeof(quad)));
  IDirect3DSurface9* bb = nullptr;
  dev_->GetRenderTarget(0, &bb);
  EXPECT_EQ(bb, r.renderTargets[0]);
  // GetRenderTarget added a reference; the comparison needs only the pointer, so it is given back
  // here.
  bb->Release();
  // Stream 0 is unset afterwards, as Direct3D does.
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT offset = 1, stride = 1;
  dev_->GetStreamSource(0, &stream, &offset, &stride);
  EXPECT_EQ(nullptr, stream);
  dev_->Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(1u, d3d9::nullPresentCount(dev_.get()));
}

// Each record keeps the render states of its own draw, also when later
// draws change them; draws with no change between them share one copy, and
// the log keeps its newest half when it is full.
TEST_F(NullDraws, RecordsKeepTheRenderStatesOfTheirDraw) {
  const TLVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                            {63.5f, -0.5f, 0.5f, 1, 1, 0},
                            {-0.5f, 63.5f, 0.5f, 1, 0, 1},
                            {63.5f, 63.5f, 0.5f, 1, 1, 1}};
  dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  ASSERT_EQ(D3D_OK, dev_->BeginScene());
  // The result is dropped here; a refused draw would show up as a wrong log size.
  const auto draw = [&] { dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex)); };
  draw();
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  draw();
  draw();
  dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
  draw();
  ASSERT_EQ(4u, log_->size());
  const auto& log = *log_;
  EXPECT_EQ(static_cast<DWORD>(D3DZB_TRUE), log[0].renderStates[D3DRS_ZENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), log[0].renderStates[D3DRS_CULLMODE]);
  EXPECT_EQ(static_cast<DWORD>(FALSE), log[1].renderStates[D3DRS_ZENABLE]);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), log[1].renderStates[D3DRS_CULLMODE]);
  EXPECT_EQ(static_cast<DWORD>(TRUE), log[3].renderStates[D3DRS_ZENABLE]);
  // Only the depth state changed before the last draw, so the cull mode set earlier must carry
  // over into the new table.
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), log[3].renderStates[D3DRS_CULLMODE]);
  EXPECT_EQ(log[1].renderStates.table(), log[2].renderStates.table());
  EXPECT_NE(log[0].renderStates.table(), log[1].renderStates.table());
  EXPECT_NE(log[2].renderStates.table(), log[3].renderStates.table());
  EXPECT_EQ(0u, log[3].renderStates[100000]);  // past the table

  // 4 + 8200 = 8204 draws pass the limit of 8192 once. Dropping 4096 there leaves 4096, and the
  // remaining 12 draws bring the log to 4108, well short of a second drop.
  for (int i = 0; i < 8200; ++i) draw();
  EXPECT_EQ(static_cast<std::size_t>(4 + 8200 - 4096), log_->size());  // the oldest half went once
  EXPECT_EQ(static_cast<DWORD>(TRUE), log_->back().renderStates[D3DRS_ZENABLE]);
  ASSERT_EQ(D3D_OK, dev_->EndScene());
}

TEST_F(NullDraws, IndexedDrawsCheckTheirBuffersAndCountInstances) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        {1, 16, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                        D3DDECL_END()};
  Ref<IDirect3DVertexDeclaration9> decl;
  ASSERT_EQ(D3D_OK, dev_->CreateVertexDeclaration(elements, decl.put()));
  UINT count = 0;
  decl->GetDeclaration(nullptr, &count);
  EXPECT_EQ(4u, count);
  Ref<IDirect3DVertexBuffer9> geometry, instances;
  Ref<IDirect3DIndexBuffer9> ib;
  // Sized to fit exactly: 4 vertices of 4 bytes, 3 instances of 32 bytes and 6 indices of 2 bytes,
  // enough for two triangles. One step further in any of them is out of range.
  dev_->CreateVertexBuffer(4 * 4, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, geometry.put(), nullptr);
  dev_->CreateVertexBuffer(32 * 3, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, instances.put(), nullptr);
  dev_->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, ib.put(), nullptr);
  dev_->SetVertexDeclaration(decl.get());
  // Starts from 1 so that the 0 must come from GetFVF: setting an explicit declaration leaves no
  // vertex format code in force.
  EXPECT_EQ(0u, [&] {
    DWORD f = 1;
    dev_->GetFVF(&f);
    return f;
  }());
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2)) << "streams unset";
  dev_->SetStreamSource(0, geometry.get(), 0, 4);
  dev_->SetStreamSource(1, instances.get(), 0, 32);
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2)) << "no indices";
  dev_->SetIndices(ib.get());
  // Starting at index 3, two triangles need indices 3 to 8, but the buffer ends at 5.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2)) << "past the end";
  // Stream 0 asks for three instances and stream 1 advances once per instance, which uses 3 * 32 =
  // 96 bytes, the whole instance buffer.
  ASSERT_EQ(D3D_OK, dev_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 3));
  ASSERT_EQ(D3D_OK, dev_->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1));
  // Stream 0 cannot carry instance data. The refused call must also leave the earlier setting
  // alone, as the count of 3 below confirms.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INSTANCEDATA | 1));
  ASSERT_EQ(D3D_OK, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  ASSERT_EQ(1u, log_->size());
  EXPECT_EQ(3u, log_->back().instanceCount);
  EXPECT_EQ(static_cast<IDirect3DVertexDeclaration9*>(decl.get()), log_->back().declaration);
  EXPECT_EQ(static_cast<IDirect3DIndexBuffer9*>(ib.get()), log_->back().indices);
  // Four instances would read past the instance buffer.
  dev_->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | 4);
  // 4 * 32 = 128 bytes against the 96 there are.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  dev_->SetStreamSourceFreq(0, 1);
  dev_->SetStreamSourceFreq(1, 1);
  // A vertex range past the buffer is refused for plain draws.
  EXPECT_EQ(D3DERR_INVALIDCALL, dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1));
  // Nothing reaches the pipeline while the device is lost.
  d3d9::clearNullDrawLog(dev_.get());
  d3d9::forceDeviceLost(dev_.get());
  // The draw still reports success, so a caller cannot learn of the loss from its result; only the
  // empty log tells.
  EXPECT_EQ(D3D_OK, dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2));
  EXPECT_TRUE(log_->empty());
}

TEST_F(NullDraws, GLSLShadersAreKeptAndRecorded) {
  d3d9::GLSLShaderDesc desc;
  desc.source = "void main() { gl_Position = vec4(0.0); }";
  Ref<IDirect3DVertexShader9> vs;
  std::string errors;
  ASSERT_EQ(D3D_OK, d3d9::createGLSLVertexShader(dev_.get(), desc, vs.put(), &errors));
  UINT size = 0;
  // A null buffer asks for the size alone. For a GLSL shader that is the length of the source text
  // with its terminating zero.
  vs->GetFunction(nullptr, &size);
  EXPECT_EQ(std::strlen(desc.source) + 1, size);
  desc.source = "";
  Ref<IDirect3DPixelShader9> ps;
  EXPECT_EQ(D3DERR_INVALIDCALL, d3d9::createGLSLPixelShader(dev_.get(), desc, ps.put(), &errors));
  dev_->SetVertexShader(vs.get());
  dev_->SetFVF(D3DFVF_XYZ);
  const float tri[9] = {};
  // Three vertices of three floats, 12 bytes each, match the position-only format and use up the
  // nine floats.
  dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12);
  ASSERT_EQ(1u, log_->size());
  EXPECT_EQ(static_cast<IDirect3DVertexShader9*>(vs.get()), log_->back().vertexShader);
}

}  // namespace
