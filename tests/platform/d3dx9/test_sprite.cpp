// The sprite batcher: queued quads, batching and sorting, saved states, and
// pixels on the OpenGL device.
#include <gtest/gtest.h>

#include "tests/platform/d3dx9/d2d_test_util.h"

using d2dtest::Ref;

namespace {

// Exercises the ID3DXSprite batcher from two sides: the quads it submits and the pixels they
// produce. SpriteTest gives each test a device and a sprite; NullSprite runs on the null backend
// and inspects its log of draw calls, while GLSprite runs on OpenGL and reads the back buffer. In
// both, Draw only queues quads between Begin and End, so results are examined after End or Flush.
// The null tests clear the log after creating their textures and recover each quad from the raw
// vertex bytes, four vertices per quad.
class SpriteTest : public d3d9test::DeviceTest {
 protected:
  void SetUp() override {
    d3d9test::DeviceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the sprite
    // would be created although the test is already skipped.
    if (IsSkipped()) return;
    ASSERT_EQ(D3D_OK, D3DXCreateSprite(dev_.get(), sprite_.put()));
  }
  // GoogleTest builds a new fixture object for each test, so a transform or an open batch left on
  // this sprite does not reach the next test.
  Ref<ID3DXSprite> sprite_;
};

// A class of its own gives a suite that can be instantiated for the null backend alone, since
// these tests depend on its draw log.
class NullSprite : public SpriteTest {};

TEST_P(NullSprite, PlacesQuadsBySourceCentrePositionAndTransform) {
  Ref<IDirect3DTexture9> tex = d2dtest::solidTexture(dev_.get(), 8, 4, 0xFFFFFFFFu);
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2.0f, 2.0f, 1.0f);
  sprite_->SetTransform(&scale);
  // Right and bottom are exclusive. On the 8 x 4 texture this gives u from 2/8 to 6/8 and v from
  // 1/4 to 3/4, the 0.25 and 0.75 expected below.
  const RECT src{2, 1, 6, 3};  // 4 x 2 texels
  // The centre is subtracted and the position added before the transform applies, so the 2x scale
  // also doubles the position. Depth stays 0.25 because the z scale is 1.
  const D3DXVECTOR3 centre(1, 1, 0), pos(10, 20, 0.25f);
  ASSERT_EQ(D3D_OK, sprite_->Draw(tex.get(), &src, &centre, &pos, 0x80FF0000u));
  EXPECT_TRUE(d2dtest::draws(dev_.get()).empty());  // queued until End
  ASSERT_EQ(D3D_OK, sprite_->End());
  ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size());
  const d3d9::DrawRecord& r = d2dtest::draws(dev_.get())[0];
  // The second texture coordinate set is a single float, the slot that tells which bound texture
  // the quad reads.
  EXPECT_EQ(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1), r.fvf);
  EXPECT_EQ(nullptr, r.pixelShader);  // one texture: the fixed-function stage
  EXPECT_EQ(TRUE, r.renderStates[D3DRS_ALPHABLENDENABLE]);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(tex.get()), r.textures[0]);
  // This must match the vertex format above field for field, because the recorded bytes are
  // reinterpreted as V: four floats, a DWORD and three floats make 32 bytes, so one quad takes
  // 128.
  struct V {
    float x, y, z, rhw;
    DWORD c;
    float u, v, slot;
  };
  ASSERT_EQ(4 * sizeof(V), r.upVertexData.size());
  const V* v = reinterpret_cast<const V*>(r.upVertexData.data());
  // Top left: (0 - 1 + 10) * 2 = 18, (0 - 1 + 20) * 2 = 38, half a pixel back.
  EXPECT_FLOAT_EQ(17.5f, v[0].x);
  EXPECT_FLOAT_EQ(37.5f, v[0].y);
  EXPECT_FLOAT_EQ(0.25f, v[0].z);
  // Vertex 3 is the bottom right corner: 26 - 0.5 across, and 42 - 0.5 down on the next line.
  EXPECT_FLOAT_EQ(25.5f, v[3].x);  // (4 - 1 + 10) * 2
  EXPECT_FLOAT_EQ(41.5f, v[3].y);  // (2 - 1 + 20) * 2
  EXPECT_EQ(0x80FF0000u, v[0].c);
  EXPECT_FLOAT_EQ(0.25f, v[0].u);
  EXPECT_FLOAT_EQ(0.25f, v[0].v);
  EXPECT_FLOAT_EQ(0.75f, v[3].u);
  EXPECT_FLOAT_EQ(0.75f, v[3].v);
}

// Screen vertices as the sprite writes them.
struct SV {
  float x, y, z, rhw;
  DWORD c;
  // The slot is stored as a float in the vertex, so the checks cast it to int before indexing the
  // recorded textures.
  float u, v, slot;
};

TEST_P(NullSprite, SortsByTextureOrDepthWithinABatch) {
  Ref<IDirect3DTexture9> a = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFF0000u);
  Ref<IDirect3DTexture9> b = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFF00FF00u);
  struct Case {
    DWORD flags;
    std::vector<int> order;  // queued index of each drawn quad
  };
  // Queue: a (z 0.5), b (z 0.9), a (z 0.1), a (z 0.3); quad i at x = 10 i.
  const bool aFirst = a.get() < b.get();
  // Sorting by texture follows the pointer values, so whether a or b comes first depends on where
  // they were allocated; quads of the same texture keep their queued order 0, 2, 3. Back to front
  // gives depths 0.9, 0.5, 0.3, 0.1, hence 1, 0, 3, 2. With both depth flags set, back to front
  // wins.
  const Case cases[] = {
      {0, {0, 1, 2, 3}},
      {D3DXSPRITE_SORT_TEXTURE, aFirst ? std::vector<int>{0, 2, 3, 1} : std::vector<int>{1, 0, 2, 3}},
      {D3DXSPRITE_SORT_DEPTH_BACKTOFRONT, {1, 0, 3, 2}},
      {D3DXSPRITE_SORT_DEPTH_FRONTTOBACK, {2, 3, 0, 1}},
      {D3DXSPRITE_SORT_DEPTH_FRONTTOBACK | D3DXSPRITE_SORT_DEPTH_BACKTOFRONT, {1, 0, 3, 2}},
  };
  for (const Case& c : cases) {
    d3d9::clearNullDrawLog(dev_.get());
    ASSERT_EQ(D3D_OK, sprite_->Begin(c.flags));
    const float zs[4] = {0.5f, 0.9f, 0.1f, 0.3f};
    IDirect3DTexture9* texs[4] = {a.get(), b.get(), a.get(), a.get()};
    for (int i = 0; i < 4; ++i) {
      // The x position doubles as the quad's identity, which is how the queued index is recovered
      // after sorting.
      const D3DXVECTOR3 p(static_cast<float>(10 * i), 0, zs[i]);
      sprite_->Draw(texs[i], nullptr, nullptr, &p, 0xFFFFFFFFu);
    }
    ASSERT_EQ(D3D_OK, sprite_->End());
    // This has to be an ASSERT because the next line takes element 0 of the log.
    ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size()) << "flags " << c.flags;  // two textures, one draw
    const d3d9::DrawRecord& r = d2dtest::draws(dev_.get())[0];
    const SV* v = reinterpret_cast<const SV*>(r.upVertexData.data());
    for (int q = 0; q < 4; ++q) {
      const int i = c.order[q];
      // Quad 3, for example, starts at 30 - 0.5 = 29.5, so a wrong order shows up as a wrong x.
      EXPECT_FLOAT_EQ(10.0f * i - 0.5f, v[q * 4].x) << "flags " << c.flags << " quad " << q;
      // Its slot holds its texture.
      const IDirect3DBaseTexture9* expected = texs[i];
      EXPECT_EQ(expected, r.textures[static_cast<int>(v[q * 4].slot)]) << "flags " << c.flags << " quad " << q;
    }
  }
}

TEST_P(NullSprite, FourTexturesShareADrawTheFifthStartsTheNext) {
  std::vector<Ref<IDirect3DTexture9>> texs;
  for (int i = 0; i < 5; ++i) texs.push_back(d2dtest::solidTexture(dev_.get(), 2, 2, 0xFF000000u | (i * 40)));
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
  // a b a c d e: a, b, c, d in the first draw, e in the second.
  for (int i : {0, 1, 0, 2, 3, 4}) sprite_->Draw(texs[i].get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, sprite_->End());
  ASSERT_EQ(2u, d2dtest::draws(dev_.get()).size());
  const d3d9::DrawRecord& first = d2dtest::draws(dev_.get())[0];
  // The first draw holds a b a c d, five quads of two triangles each.
  EXPECT_EQ(5u * 2, first.primitiveCount);
  EXPECT_NE(nullptr, first.pixelShader);  // the slot shader picks the texture
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texs[i].get()), first.textures[i]) << i;
  const SV* v = reinterpret_cast<const SV*>(first.upVertexData.data());
  // Slots are handed out in order of first use, and the repeated a goes back to slot 0 instead of
  // taking a new one.
  const float slots[5] = {0, 1, 0, 2, 3};
  for (int q = 0; q < 5; ++q) EXPECT_FLOAT_EQ(slots[q], v[q * 4 + 3].slot) << q;
  const d3d9::DrawRecord& second = d2dtest::draws(dev_.get())[1];
  // Only e is left for the second draw, and slot numbering starts again, so it sits in texture
  // stage 0.
  EXPECT_EQ(2u, second.primitiveCount);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texs[4].get()), second.textures[0]);

  // States the caller keeps: one texture per draw on the fixed-function stage.
  d3d9::clearNullDrawLog(dev_.get());
  // With this flag the sprite may not switch to the slot shader, so a b a needs three draws. The
  // second a cannot join the first without overtaking b.
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_DONOTMODIFY_RENDERSTATE));
  for (int i : {0, 1, 0}) sprite_->Draw(texs[i].get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, sprite_->End());
  EXPECT_EQ(3u, d2dtest::draws(dev_.get()).size());
}

// A run of large quads draws once per texture change on the fixed-function
// stage (each pixel reads one texture, not all of the run's); small quads
// of changing textures share one draw through the slot shader. The quads
// keep their order either way.
TEST_P(NullSprite, LargeQuadsDrawOncePerTextureSmallOnesShareTheSlotShader) {
  Ref<IDirect3DTexture9> a = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFF0000u);
  Ref<IDirect3DTexture9> b = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFF00FF00u);
  struct Case {
    float scale;                   // the quads' edge is twice this
    std::vector<int> textures;     // 0: a, 1: b, in queued order
    std::vector<UINT> quadsDrawn;  // quads per draw
    bool slotShader;
  };
  // The textures are 2 x 2, so scale 32 makes quads of 64 pixels and scale 1 quads of 2. In the
  // second case the run a a, b b b changes texture once and gives draws of 2 and 3 quads; in the
  // last, four small quads share one draw.
  const Case cases[] = {
      {32.0f, {0, 1, 0}, {1, 1, 1}, false},
      {32.0f, {0, 0, 1, 1, 1}, {2, 3}, false},
      {1.0f, {0, 1, 0, 1}, {4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << ", " << c.textures.size() << " quads");
    d3d9::clearNullDrawLog(dev_.get());
    ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, c.scale, c.scale, 1.0f);
    sprite_->SetTransform(&scale);
    for (size_t i = 0; i < c.textures.size(); ++i) {
      const D3DXVECTOR3 p(static_cast<float>(i), 0, 0);
      sprite_->Draw(c.textures[i] == 0 ? a.get() : b.get(), nullptr, nullptr, &p, 0xFFFFFFFFu);
    }
    ASSERT_EQ(D3D_OK, sprite_->End());
    const auto& draws = d2dtest::draws(dev_.get());
    ASSERT_EQ(c.quadsDrawn.size(), draws.size());
    // This counter runs on across the draws, so the checks also prove that queued order holds from
    // one draw to the next.
    size_t quad = 0;
    for (size_t d = 0; d < draws.size(); ++d) {
      const d3d9::DrawRecord& r = draws[d];
      EXPECT_EQ(c.quadsDrawn[d] * 2, r.primitiveCount) << d;
      EXPECT_EQ(c.slotShader, r.pixelShader != nullptr) << d;
      const SV* v = reinterpret_cast<const SV*>(r.upVertexData.data());
      for (UINT q = 0; q < c.quadsDrawn[d]; ++q, ++quad) {
        // The position is scaled along with the quad: at scale 32, quad 2 starts at 64 - 0.5 =
        // 63.5.
        EXPECT_FLOAT_EQ(c.scale * static_cast<float>(quad) - 0.5f, v[q * 4].x) << "quad " << quad;
        IDirect3DTexture9* expected = c.textures[quad] == 0 ? a.get() : b.get();
        // Its slot holds its texture.
        EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(expected), r.textures[static_cast<int>(v[q * 4].slot)])
            << "quad " << quad;
      }
    }
  }
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  sprite_->SetTransform(&identity);
}

TEST_P(NullSprite, BeginEndRulesStatesAndLostDevice) {
  Ref<IDirect3DTexture9> tex = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFFFFFFu);
  EXPECT_EQ(D3DERR_INVALIDCALL, sprite_->Draw(tex.get(), nullptr, nullptr, nullptr, 0));  // not begun
  EXPECT_EQ(D3DERR_INVALIDCALL, sprite_->End());
  // Blending, depth test and culling start from known values, so the reads after End can tell
  // restored states from ones the sprite left behind.
  dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev_->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
  // The refused Begin and the refused Draw without a texture must not close the open batch; the
  // End below still succeeds.
  EXPECT_EQ(D3DERR_INVALIDCALL, sprite_->Begin(0));
  EXPECT_EQ(D3DERR_INVALIDCALL, sprite_->Draw(nullptr, nullptr, nullptr, nullptr, 0));
  DWORD v = 0;
  // Nothing has been queued yet, so blending being on here shows that Begin itself applies the
  // states.
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(TRUE, v);
  ASSERT_EQ(D3D_OK, sprite_->End());
  // The batch was empty, and End must restore the caller's states all the same.
  dev_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(FALSE, v);
  dev_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(TRUE, v);
  dev_->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(static_cast<DWORD>(D3DCULL_CW), v);

  // A first batch in object space does not leave the z-buffer of a later
  // screen-space batch switched off.
  Ref<ID3DXSprite> other;
  // A new sprite is needed so that the object-space batch really is its first one.
  ASSERT_EQ(D3D_OK, D3DXCreateSprite(dev_.get(), other.put()));
  ASSERT_EQ(D3D_OK, other->Begin(D3DXSPRITE_OBJECTSPACE));
  ASSERT_EQ(D3D_OK, other->End());
  ASSERT_EQ(D3D_OK, other->Begin(0));
  // The screen-space batch turns the depth test off while it is open, and its End brings back the
  // TRUE set above.
  dev_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(FALSE, v);
  ASSERT_EQ(D3D_OK, other->End());
  dev_->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(TRUE, v);

  // Flush draws what is queued and keeps the batch open.
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, sprite_->Begin(0));
  sprite_->Draw(tex.get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  EXPECT_EQ(D3D_OK, sprite_->Flush());
  EXPECT_EQ(1u, d2dtest::draws(dev_.get()).size());
  // The batch is still open after Flush, so this needs no new Begin. The log is not cleared in
  // between, which is why the count after End is 2 and not 1.
  sprite_->Draw(tex.get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  EXPECT_EQ(D3D_OK, sprite_->End());
  EXPECT_EQ(2u, d2dtest::draws(dev_.get()).size());

  // Between OnLostDevice and OnResetDevice the sprite refuses Begin; that refusal leaves no batch
  // open, so the Begin after the reset succeeds.
  EXPECT_EQ(D3D_OK, sprite_->OnLostDevice());
  EXPECT_EQ(D3DERR_INVALIDCALL, sprite_->Begin(0));
  EXPECT_EQ(D3D_OK, sprite_->OnResetDevice());
  EXPECT_EQ(D3D_OK, sprite_->Begin(0));
  EXPECT_EQ(D3D_OK, sprite_->End());
}

TEST_P(NullSprite, ManySpritesOfOneTextureTakeOneDrawPer16384Quads) {
  Ref<IDirect3DTexture9> tex = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFFFFFFu);
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
  // 20000 quads split into 16384 and 3616. At four vertices per quad a full draw holds 65536
  // vertices, as many as 16-bit indices can address.
  for (int i = 0; i < 20000; ++i) sprite_->Draw(tex.get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, sprite_->End());
  ASSERT_EQ(2u, d2dtest::draws(dev_.get()).size());
  EXPECT_EQ(16384u * 2, d2dtest::draws(dev_.get())[0].primitiveCount);
}

TEST_P(NullSprite, ObjectSpaceBillboardsFaceTheViewer) {
  Ref<IDirect3DTexture9> tex = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFFFFFFu);
  // A view turned 90 degrees about Y: a billboard must lie in the view's
  // x-y plane, that is along world z.
  D3DXMATRIX view;
  D3DXMatrixRotationY(&view, D3DX_PI / 2);
  // The view has to be set before the billboard is drawn, as its orientation is taken from it.
  sprite_->SetWorldViewLH(nullptr, &view);
  d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_OBJECTSPACE | D3DXSPRITE_BILLBOARD));
  sprite_->Draw(tex.get(), nullptr, nullptr, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, sprite_->End());
  ASSERT_EQ(1u, d2dtest::draws(dev_.get()).size());
  const d3d9::DrawRecord& r = d2dtest::draws(dev_.get())[0];
  // Object-space vertices carry no rhw, as the device still has to transform them, so the V below
  // has three position floats where the screen-space layout has four.
  EXPECT_EQ(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(1), r.fvf);
  struct V {
    float x, y, z;
    DWORD c;
    float u, v, slot;
  };
  const V* v = reinterpret_cast<const V*>(r.upVertexData.data());
  // Centre (1, 1, 0); the top edge runs along world z.
  EXPECT_NEAR(1.0f, v[0].x, 1e-5f);
  EXPECT_NEAR(1.0f, v[1].x, 1e-5f);
  // The 2-texel quad turns about its own centre, so its half width of 1 moves from x to z and the
  // top corners end up 2 apart. The absolute value leaves open which corner has the larger z. No
  // half-pixel shift applies here, since x is exactly 1.
  EXPECT_NEAR(2.0f, std::fabs(v[1].z - v[0].z), 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Backends, NullSprite, ::testing::Values(d3d9::Backend::Null), d3d9test::paramName);

// These tests read rendered pixels back, so their suite is instantiated for the OpenGL backend
// only.
class GLSprite : public SpriteTest {};

TEST_P(GLSprite, TexelsLandOnPixelsAndDepthSortPutsTheNearestOnTop) {
  Ref<IDirect3DTexture9> red = d2dtest::solidTexture(dev_.get(), 4, 4, 0xFFFF0000u);
  Ref<IDirect3DTexture9> green = d2dtest::solidTexture(dev_.get(), 4, 4, 0xFF00FF00u);
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->BeginScene();
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_DEPTH_BACKTOFRONT));
  // Both quads are 4 pixels wide: the near one covers columns 10 to 13, the far one 12 to 15, both
  // on rows 10 to 13. Together they give the ink bounds 10 to 15, and columns 12 and 13 show which
  // was drawn last.
  const D3DXVECTOR3 nearPos(10, 10, 0.1f), farPos(12, 10, 0.9f);
  sprite_->Draw(green.get(), nullptr, nullptr, &nearPos, 0xFFFFFFFFu);  // queued first, drawn last
  sprite_->Draw(red.get(), nullptr, nullptr, &farPos, 0xFFFFFFFFu);
  ASSERT_EQ(D3D_OK, sprite_->End());
  dev_->EndScene();
  const std::vector<DWORD> px = readTarget32(backBuffer());
  const d2dtest::Ink ink = d2dtest::findInk(px, 64, 64, 0);
  EXPECT_EQ(10, ink.left);
  EXPECT_EQ(15, ink.right);
  EXPECT_EQ(10, ink.top);
  EXPECT_EQ(13, ink.bottom);
  // Only the colour bits are compared; the mask drops alpha.
  EXPECT_EQ(0x00FF00u, px[11 * 64 + 12] & 0xFFFFFFu);  // overlap: the near sprite
  EXPECT_EQ(0xFF0000u, px[11 * 64 + 15] & 0xFFFFFFu);
}

TEST_P(GLSprite, FourTexturesInOneDrawEachShowTheirOwnTexels) {
  // Five colours are one more than a draw can hold, so the last quad also checks the change to a
  // second draw.
  const D3DCOLOR colours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};
  std::vector<Ref<IDirect3DTexture9>> texs;
  for (D3DCOLOR c : colours) texs.push_back(d2dtest::solidTexture(dev_.get(), 4, 4, c));
  dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  dev_->BeginScene();
  ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
  for (int i = 0; i < 5; ++i) {
    const D3DXVECTOR3 p(static_cast<float>(8 * i), 8, 0);
    // Quad 3 is yellow modulated by half grey: red and green go from 255 to 128 and blue stays 0,
    // the 0x808000 expected below.
    sprite_->Draw(texs[i].get(), nullptr, nullptr, &p, i == 3 ? 0xFF808080u : 0xFFFFFFFFu);
  }
  ASSERT_EQ(D3D_OK, sprite_->End());
  dev_->EndScene();
  const std::vector<DWORD> px = readTarget32(backBuffer());
  for (int i = 0; i < 5; ++i) {
    const DWORD expected = i == 3 ? 0x808000u : (colours[i] & 0xFFFFFFu);  // the colour modulates
    // Quad i covers columns 8i to 8i + 3 on rows 8 to 11, so column 8i + 1 of row 9 lies inside
    // it.
    EXPECT_NEAR(static_cast<int>((expected >> 16) & 255), static_cast<int>((px[9 * 64 + 8 * i + 1] >> 16) & 255), 1)
        << i;
    EXPECT_NEAR(static_cast<int>((expected >> 8) & 255), static_cast<int>((px[9 * 64 + 8 * i + 1] >> 8) & 255), 1) << i;
    EXPECT_NEAR(static_cast<int>(expected & 255), static_cast<int>(px[9 * 64 + 8 * i + 1] & 255), 1) << i;
  }
  EXPECT_EQ(0u, px[9 * 64 + 8 * 0 + 5] & 0xFFFFFFu);  // between the quads
}

// Overlapping quads of two textures blend in the order they were queued:
// large ones (one draw per texture change) and small ones (one draw
// through the slot shader of two textures).
TEST_P(GLSprite, QuadsOfChangingTexturesBlendInQueuedOrder) {
  Ref<IDirect3DTexture9> red = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFFFF0000u);
  Ref<IDirect3DTexture9> green = d2dtest::solidTexture(dev_.get(), 2, 2, 0xFF00FF00u);
  // The 2 x 2 textures make quads of 40 and of 4 pixels, one size for each way of drawing.
  for (float scale : {20.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "quads of " << 2 * scale << " pixels");
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev_->BeginScene();
    ASSERT_EQ(D3D_OK, sprite_->Begin(D3DXSPRITE_ALPHABLEND));
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, scale, scale, 1.0f);
    sprite_->SetTransform(&m);
    // In units of a quarter quad: red over [0, 4), half green over [1, 5),
    // half red over [2, 6).
    const D3DXVECTOR3 at[3] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, 0}};
    // The first quad is opaque and the next two carry alpha 0x80, so the result depends on the
    // order in which they are blended.
    sprite_->Draw(red.get(), nullptr, nullptr, &at[0], 0xFFFFFFFFu);
    sprite_->Draw(green.get(), nullptr, nullptr, &at[1], 0x80FFFFFFu);
    sprite_->Draw(red.get(), nullptr, nullptr, &at[2], 0x80FFFFFFu);
    ASSERT_EQ(D3D_OK, sprite_->End());
    dev_->EndScene();
    D3DXMatrixIdentity(&m);
    sprite_->SetTransform(&m);
    const std::vector<DWORD> px = readTarget32(backBuffer());
    struct Probe {
      float x, y;  // quarter quads
      int r, g;
    };
    // 0x80 of 255 keeps 127 of what was there.
    const Probe probes[] = {{0.25f, 0.25f, 255, 0}, {1.5f, 1.5f, 127, 128}, {2.5f, 2.5f, 191, 64},
                            {4.5f, 4.5f, 128, 64},  {1.5f, 4.5f, 0, 128},   {5.5f, 5.5f, 128, 0}};
    // A quarter quad is 10 pixels at scale 20 and 1 pixel at scale 2. The half offsets in the
    // probes keep the sample inside its region after truncation: 2.5 becomes pixel 25 or pixel 2.
    const float unit = scale / 2.0f;
    for (const Probe& p : probes) {
      const int x = static_cast<int>(p.x * unit), y = static_cast<int>(p.y * unit);
      const DWORD c = px[y * 64 + x];
      // At probe 2.5 all three overlap: red 255 becomes 127 with green 128, then the last red
      // gives 128 + 63 = 191 and leaves green 64. With green blended last, the pixel would be 127
      // and 128 instead.
      EXPECT_NEAR(p.r, static_cast<int>((c >> 16) & 255), 2) << x << "," << y;
      EXPECT_NEAR(p.g, static_cast<int>((c >> 8) & 255), 2) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, GLSprite, ::testing::Values(d3d9::Backend::OpenGL), d3d9test::paramName);

}  // namespace
