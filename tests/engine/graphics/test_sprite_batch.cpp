// The effect-driven sprite batch: buffers and device loss, recording of 2D
// and 3D quads, batches of four textures from the vertex ring, the technique
// chosen by the begin flags and the depth sort, on the null device (what was
// set and drawn) and on OpenGL (what reaches the pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/Sprite.h"
#include "engine/graphics/SpritePair.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Trov::Sprite;
using Trov::SpriteRecord;
using Trov::SpriteVertex;

// The sprite contract with a texture factor per technique, so a draw tells
// which technique ran: 1 Render2D, 2 Render2DAlpha, 3 Render3D,
// 4 Render3DAlpha, 5 Render3DAlphaTest.
const char* kTestEffect = R"(
float4x4 g_View; float4x4 g_ViewInv; float4x4 g_Projection;
texture g_Textur0; texture g_Textur1; texture g_Textur2; texture g_Textur3;
sampler2D s0 = sampler_state { Texture = <g_Textur0>; };
sampler2D s1 = sampler_state { Texture = <g_Textur1>; };
sampler2D s2 = sampler_state { Texture = <g_Textur2>; };
sampler2D s3 = sampler_state { Texture = <g_Textur3>; };
struct VSOut { float4 pos : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; float slot : TEXCOORD1; };
VSOut VS3D(float4 pos : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0, float slot : TEXCOORD1,
           float4 centre : TEXCOORD2) {
  VSOut o;
  float3 world = centre.xyz + mul(pos.xyz - centre.xyz, (float3x3)g_ViewInv);
  o.pos = mul(mul(float4(world, 1.0), g_View), g_Projection);
  o.color = color; o.uv = uv; o.slot = slot;
  return o;
}
float4 PS(float4 color : COLOR0, float2 uv : TEXCOORD0, float slot : TEXCOORD1) : COLOR {
  if (slot < 0.5) return tex2D(s0, uv) * color;
  if (slot < 1.5) return tex2D(s1, uv) * color;
  if (slot < 2.5) return tex2D(s2, uv) * color;
  return tex2D(s3, uv) * color;
}
technique Render2D { pass { VertexShader = NULL; PixelShader = compile ps_2_0 PS(); TextureFactor = 1; } }
technique Render2DAlpha { pass { VertexShader = NULL; PixelShader = compile ps_2_0 PS(); TextureFactor = 2; } }
technique Render3D { pass { VertexShader = compile vs_2_0 VS3D(); PixelShader = compile ps_2_0 PS(); TextureFactor = 3; } }
technique Render3DAlpha { pass { VertexShader = compile vs_2_0 VS3D(); PixelShader = compile ps_2_0 PS(); TextureFactor = 4; } }
technique Render3DAlphaTest { pass { VertexShader = compile vs_2_0 VS3D(); PixelShader = compile ps_2_0 PS(); TextureFactor = 5; } }
)";

// Runs the batch against the null device, which logs draws instead of rendering them. The tests
// read that log, the recorded quads and the vertex ring, and use the texture factor as a marker
// for the technique that ran.
class SpriteBatchTest : public ::testing::Test {
 protected:
  // The order matters: the working directory moves to dir_ before the effect file is written and
  // loaded by its relative path, and the device exists before the effect and the textures that are
  // made on it.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    dir_.write("data/fx/testsprite.fx", kTestEffect);
    win32::takeMessageBoxes();
    params_.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
    // The scripted adapter offers the very mode that params_ asks for, so the screen is 320 x 240,
    // which the off-screen checks rely on.
    script_.add(D3DFMT_X8R8G8B8, {{320, 240, 60}});
    d3d_ = std::make_unique<devicetest::TestD3D>(&script_);
    ASSERT_TRUE(d3d_->init(params_));
    device_ = d3d_->getDevice();
    Trov::Effect::setDeviceInterface(d3d_.get());
    Trov::Effect::setPoolLookup(nullptr);
    effect_ = std::make_unique<Trov::Effect>(false);
    Trov::XMLNode node;
    ASSERT_TRUE(node.load(L"<EFFECT NAME=\"TestSprite\"><FILE FILENAME=\"data\\fx\\testsprite.fx\"/></EFFECT>", 1));
    ASSERT_TRUE(effect_->createFromNode(node));
    // The loop makes five textures, one more than the four slots of a batch. They are told apart
    // by pointer, so their texels are never written. Width and height differ, so mixing up the u
    // and v scales would show.
    for (D3DCOLOR c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu}) {
      IDirect3DTexture9* t = nullptr;
      ASSERT_EQ(D3D_OK, device_->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
      (void)c;
      textures_.push_back(t);
    }
  }
  // Textures and effect go before d3d_, which owns the device they were made on. The static device
  // interface in Effect is cleared so that it doesn't point at a destroyed object in the next
  // test, and the working directory leaves dir_ before the members are destroyed.
  void TearDown() override {
    for (IDirect3DTexture9* t : textures_) t->Release();
    effect_.reset();
    Trov::Effect::setDeviceInterface(nullptr);
    d3d_.reset();
    std::filesystem::current_path(previous_);
  }
  Sprite& sprite() { return d3d_->getSprites()->getSprite(); }
  // A 2D quad of the texture's whole rectangle at (x, y).
  bool quad(int texture, float x, float y, D3DCOLOR colour = 0xFFFFFFFFu) {
    const RECT source{0, 0, 16, 8};
    const D3DXVECTOR2 at(x, y);
    const float rotation = 0;
    // Without scaling the quad covers 16 x 8 pixels, one per texel. The result is passed on
    // because draw2D answers false for a quad it drops, so callers can tell recorded from refused.
    return sprite().draw2D(&textures_[texture], &source, nullptr, nullptr, &rotation, &at, colour);
  }
  // A world-space unit quad whose bottom-left corner lies at (x, y, z).
  bool quad3D(int texture, float x, float y, float z) {
    const RECT source{0, 0, 16, 8};
    const D3DXVECTOR3 at(x, y, z);
    // The quad measures one world unit whatever the source rectangle; the rectangle sets just the
    // texture coordinates.
    return sprite().draw3D(&textures_[texture], &source, nullptr, nullptr, &at, nullptr, 0xFFFFFFFFu);
  }
  // The log grows until clearNullDrawLog is called, so a test that counts draws clears it right
  // before the end() it measures.
  const std::vector<d3d9::DrawRecord>& draws() { return *d3d9::nullDrawLog(device_); }
  // The vertices of ring quads [first, first + count).
  std::vector<SpriteVertex> ringQuads(UINT first, UINT count) {
    // A quad is four vertices of 48 bytes, and QUAD_BYTES must match that for the copy to fit. The
    // lock is one straight range, so first + count may not pass the end of the ring. If the buffer
    // is missing or the lock fails, the untouched vertices come back.
    std::vector<SpriteVertex> out(count * 4);
    void* data = nullptr;
    IDirect3DVertexBuffer9* vb = sprite().getVertexBuffer();
    if (vb && SUCCEEDED(vb->Lock(first * Sprite::QUAD_BYTES, count * Sprite::QUAD_BYTES, &data, D3DLOCK_READONLY))) {
      std::memcpy(out.data(), data, count * Sprite::QUAD_BYTES);
      vb->Unlock();
    }
    return out;
  }
  // Tells that the texture was bound at some stage of the draw, not at which one; the slot is
  // checked through the vertices instead.
  static bool holds(const d3d9::DrawRecord& draw, IDirect3DTexture9* texture) {
    return std::find(std::begin(draw.textures), std::end(draw.textures), texture) != std::end(draw.textures);
  }

  testsupport::TempDir dir_;
  std::filesystem::path previous_;
  Trov::Window window_;
  // Takes the address of window_, so window_ has to be declared before it.
  Trov::D3DInitParams params_{&window_};
  // TestD3D is given a pointer to this script; being declared before d3d_, the script is destroyed
  // after it.
  devicetest::AdapterScript script_;
  std::unique_ptr<devicetest::TestD3D> d3d_;
  // Borrowed from d3d_ and not released here; it dangles once d3d_ is reset.
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<Trov::Effect> effect_;
  // Holds one reference per texture, released in TearDown.
  std::vector<IDirect3DTexture9*> textures_;
};

TEST_F(SpriteBatchTest, BuffersFollowTheDeviceAndTheIndicesPairTheQuads) {
  IDirect3DVertexBuffer9* vb = sprite().getVertexBuffer();
  ASSERT_NE(nullptr, vb);
  D3DVERTEXBUFFER_DESC vd{};
  vb->GetDesc(&vd);
  // 0x300000 bytes are 16384 quads of 4 vertices of 48 bytes: 16384 * 192 = 3145728.
  EXPECT_EQ(0x300000u, vd.Size);
  EXPECT_EQ(static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY), vd.Usage);
  // Default-pool resources block a device reset while they live, which is why the sprite has to
  // drop its buffers when the device is lost.
  EXPECT_EQ(D3DPOOL_DEFAULT, vd.Pool);
  IDirect3DIndexBuffer9* ib = sprite().getIndexBuffer();
  ASSERT_NE(nullptr, ib);
  D3DINDEXBUFFER_DESC id{};
  ib->GetDesc(&id);
  // 0x30000 bytes are 16384 quads of 6 indices of 2 bytes. The ring's 65536 vertices are just what
  // a 16-bit index can reach, so a larger ring would need another index format.
  EXPECT_EQ(0x30000u, id.Size);
  EXPECT_EQ(D3DFMT_INDEX16, id.Format);
  void* data = nullptr;
  ASSERT_EQ(D3D_OK, ib->Lock(0, 0, &data, D3DLOCK_READONLY));
  const WORD* index = static_cast<const WORD*>(data);
  // The last quad is number 16383: its indices start at 16383 * 6 = 98298 and its vertices at
  // 16383 * 4 = 65532. The copies are made before Unlock, after which the pointer is no longer
  // valid.
  const std::vector<WORD> first(index, index + 6), last(index + 98298, index + 98304);
  ib->Unlock();
  // The corners run top-left, top-right, bottom-left, bottom-right, so the two triangles share the
  // edge from 1 to 2 and wind the same way.
  EXPECT_EQ((std::vector<WORD>{0, 1, 2, 1, 3, 2}), first);
  EXPECT_EQ((std::vector<WORD>{65532, 65533, 65534, 65533, 65535, 65534}), last);

  // Lost: the buffers go (the reset needs no live default-pool resource),
  // begin refuses; the reset makes them anew with the ring rewound.
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  ASSERT_TRUE(quad(0, 0, 0));
  ASSERT_TRUE(sprite().end());
  // One quad drawn plus the four that stay free behind a batch.
  EXPECT_EQ(5u, sprite().getRingPosition());
  ASSERT_EQ(D3D_OK, d3d9::forceDeviceLost(device_, 1));
  // Both calls answer false, including the one during which the device is reset, so success is
  // read from lastResetSucceeded() instead.
  EXPECT_FALSE(d3d_->TestCooperative());
  EXPECT_FALSE(d3d_->TestCooperative());
  ASSERT_TRUE(d3d_->lastResetSucceeded());
  EXPECT_NE(nullptr, sprite().getVertexBuffer());
  EXPECT_EQ(0u, sprite().getRingPosition());
  // Called by hand this time, with the device itself in order, to look at the state between loss
  // and reset: without buffers begin() refuses, and so end() finds nothing begun.
  sprite().onDeviceLost();
  EXPECT_EQ(nullptr, sprite().getVertexBuffer());
  EXPECT_FALSE(sprite().begin(0, effect_.get()));
  EXPECT_FALSE(sprite().end());
  sprite().onDeviceReset();
  EXPECT_TRUE(sprite().begin(0, effect_.get()));
  EXPECT_TRUE(sprite().end());
}

// A sprite made before the device gets its buffers when the device is made.
TEST(SpriteBatchBeforeDevice, BuffersComeWithTheDevice) {
  win32::takeMessageBoxes();
  Trov::Window window;
  Trov::D3DInitParams params(&window);
  params.m_displayMode = D3DDISPLAYMODE{320, 240, 60, D3DFMT_X8R8G8B8};
  devicetest::TestD3D d3d([](UINT) { return d3d9::createNullDirect3D(); });
  // Declared after d3d, so it is destroyed first, while the object it points to still exists.
  Sprite early(&d3d);
  // create() succeeds although there is no device to make buffers on. The later init() fills them
  // in without a further call on the sprite, so d3d has to know of it by then.
  EXPECT_TRUE(early.create());
  EXPECT_EQ(nullptr, early.getVertexBuffer());
  ASSERT_TRUE(d3d.init(params));
  EXPECT_NE(nullptr, early.getVertexBuffer());
  EXPECT_NE(nullptr, early.getIndexBuffer());
}

// Begin and end form a strict pair: a refused begin() leaves the state as it was, whether idle or
// recording, and end() without a recording answers false.
TEST_F(SpriteBatchTest, BeginsDoNotNestAndNeedAnEffect) {
  EXPECT_FALSE(sprite().begin(0, nullptr));
  EXPECT_FALSE(sprite().end());  // nothing begun
  ASSERT_TRUE(sprite().begin(D3DXSPRITE_ALPHABLEND, effect_.get()));
  ASSERT_TRUE(quad(0, 10, 10));
  EXPECT_FALSE(sprite().begin(0, effect_.get()));  // leaves the recording alone
  EXPECT_EQ(1u, sprite().get2DRecords().size());
  // The refused begin() asked for flags 0; the flags of the running recording have to survive it.
  EXPECT_EQ(static_cast<DWORD>(D3DXSPRITE_ALPHABLEND), sprite().getFlags());
  d3d9::clearNullDrawLog(device_);
  EXPECT_TRUE(sprite().end());
  EXPECT_EQ(1u, draws().size());
  // The first end() closed the recording, so a second one has nothing to draw.
  EXPECT_FALSE(sprite().end());
  // A begun recording with nothing in it draws nothing and succeeds.
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  EXPECT_TRUE(sprite().end());
  // Still the one draw from before, as the log was not cleared in between.
  EXPECT_EQ(1u, draws().size());
}

// Quads land where the D3DX sprite would put them, with texture
// coordinates of the source within the texture's level 0; quads with no
// corner on the screen are dropped.
TEST_F(SpriteBatchTest, RecordsScreenQuadsWithTheirTextureCoordinates) {
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  // An 8 x 4 cut from the 16 x 8 texture: u runs from 4/16 to 12/16 and v from 2/8 to 6/8, so both
  // give 0.25 to 0.75.
  const RECT source{4, 2, 12, 6};
  const D3DXVECTOR2 scaling(2, 3), at(10, 20);
  const float rotation = 0;
  ASSERT_TRUE(sprite().draw2D(&textures_[0], &source, &scaling, nullptr, &rotation, &at, 0x80112233u));
  ASSERT_EQ(1u, sprite().get2DRecords().size());
  const SpriteRecord& r = sprite().get2DRecords()[0];
  // Scaling by (2, 3) makes the 8 x 4 cut 16 x 12 pixels, so from (10, 20) it reaches (26, 32).
  // Records hold whole pixel positions, with no half-pixel shift.
  const float expect[4][4] = {
      {10, 20, 0.25f, 0.25f}, {26, 20, 0.75f, 0.25f}, {10, 32, 0.25f, 0.75f}, {26, 32, 0.75f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(expect[i][0], r.vertices[i].x) << i;
    EXPECT_FLOAT_EQ(expect[i][1], r.vertices[i].y) << i;
    EXPECT_FLOAT_EQ(expect[i][2], r.vertices[i].u) << i;
    EXPECT_FLOAT_EQ(expect[i][3], r.vertices[i].v) << i;
    EXPECT_FLOAT_EQ(0.0f, r.vertices[i].z);
    EXPECT_FLOAT_EQ(1.0f, r.vertices[i].w);
    EXPECT_EQ(0x80112233u, r.vertices[i].colour);
  }
  // Top-left off the screen, bottom-right on it: kept. All off: dropped.
  ASSERT_EQ(320u, d3d_->getScreenWidth());
  // The drop test below depends on this size: a corner counts as on the screen from 0 up to, but
  // not including, 320 and 240.
  ASSERT_EQ(240u, d3d_->getScreenHeight());
  EXPECT_TRUE(quad(0, -10, -5));
  EXPECT_TRUE(quad(0, 310, 235));
  // The left edge at x = 320 is already one past the last column, so no corner is on the screen.
  EXPECT_FALSE(quad(0, 320, 0));
  // The bottom-right corner lies at (-16.5 + 16, -8.5 + 8) = (-0.5, -0.5), just outside.
  EXPECT_FALSE(quad(0, -16.5f, -8.5f));
  EXPECT_TRUE(quad(0, -16, -8));  // the bottom-right corner touches (0, 0)
  EXPECT_FALSE(quad(0, 0, 240));
  const float none = 0;
  // A missing source rectangle is refused rather than taken as the whole texture.
  EXPECT_FALSE(sprite().draw2D(&textures_[0], nullptr, nullptr, nullptr, &none, nullptr, 0));
  IDirect3DTexture9* null = nullptr;
  // Here the pointer to the texture is valid but the texture it points to is null, which is
  // refused as well.
  EXPECT_FALSE(sprite().draw2D(&null, &source, nullptr, nullptr, &none, nullptr, 0));
  // The scaled quad and the three kept ones; refused quads leave no record behind.
  EXPECT_EQ(4u, sprite().get2DRecords().size());
  EXPECT_TRUE(sprite().end());
}

// A batch takes quads in recorded order until one needs a fifth texture. That quad opens the next
// batch, where slots are handed out anew from 0.
TEST_F(SpriteBatchTest, FourTexturesShareABatch) {
  struct Case {
    std::vector<int> textures;
    std::vector<std::vector<int>> batches;  // the slot of each quad, per batch
  };
  // In the third case the first eight quads use just textures 0 to 3. Quad 8 needs texture 4, so a
  // new batch starts with texture 4 in slot 0, and texture 0, which had slot 0 before, gets slot
  // 1.
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, {{0, 1, 2, 3}, {0}}},
      {{0, 1}, {{0, 1}}},
      {{0, 1, 0, 2, 1, 3, 3, 0, 4, 0}, {{0, 1, 0, 2, 1, 3, 3, 0}, {0, 1}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sprite().begin(D3DXSPRITE_ALPHABLEND, effect_.get()));
    // Steps of 16 set the quads side by side, so x names the quad when the ring is read back. The
    // longest case ends at 9 * 16 + 16 = 160, well within the screen, so none is dropped.
    for (std::size_t i = 0; i < c.textures.size(); ++i) ASSERT_TRUE(quad(c.textures[i], 16.0f * i, 0));
    d3d9::clearNullDrawLog(device_);
    // Taken before end(), since end() moves the position on past the batches it writes.
    UINT ring = sprite().getRingPosition();
    ASSERT_TRUE(sprite().end());
    ASSERT_EQ(c.batches.size(), draws().size());
    std::size_t quadIndex = 0;
    for (std::size_t b = 0; b < c.batches.size(); ++b) {
      const d3d9::DrawRecord& d = draws()[b];
      const UINT n = static_cast<UINT>(c.batches[b].size());
      EXPECT_EQ(d3d9::DrawKind::IndexedPrimitive, d.kind);
      EXPECT_EQ(D3DPT_TRIANGLELIST, d.primitiveType);
      // The index buffer is fixed, quad for quad, to the vertex ring, so a batch is chosen by its
      // start index alone: ring quad 8 starts at index 48.
      EXPECT_EQ(ring * 6, d.startIndex);
      EXPECT_EQ(n * 2, d.primitiveCount);
      // The indices are absolute within the ring, so the draw names the whole vertex range instead
      // of the part it uses.
      EXPECT_EQ(65536u, d.numVertices);
      EXPECT_EQ(Sprite::FVF_2D, d.fvf);
      EXPECT_EQ(48u, d.streamStrides[0]);
      EXPECT_EQ(sprite().getVertexBuffer(), d.streams[0]);
      EXPECT_EQ(sprite().getIndexBuffer(), d.indices);
      EXPECT_EQ(2u, d.renderStates[D3DRS_TEXTUREFACTOR]);  // Render2DAlpha
      const std::vector<SpriteVertex> v = ringQuads(ring, n);
      for (UINT q = 0; q < n; ++q, ++quadIndex) {
        const int slot = c.batches[b][q];
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(static_cast<float>(slot), v[q * 4 + k].slot) << b << " " << q;
        EXPECT_FLOAT_EQ(16.0f * quadIndex, v[q * 4].x);
        EXPECT_TRUE(holds(d, textures_[c.textures[quadIndex]])) << b << " " << q;
      }
      // A batch moves the ring on by its quads and four more: in the first case from 0 to 0 + 4 +
      // 4 = 8, then to 8 + 1 + 4 = 13.
      ring = (ring + n + 4) % Sprite::RING_QUADS;
    }
    EXPECT_EQ(ring, sprite().getRingPosition());
  }
  // The slots' textures are the effect's texture parameters; a slot the
  // last batch left unused keeps the texture of the batch before.
  IDirect3DBaseTexture9* slot1 = nullptr;
  // The last batch was textures 4 and 0, so slot 1 holds texture 0. Slot 2 was not used and still
  // shows texture 2 from the batch of eight quads.
  IDirect3DBaseTexture9* slot2 = nullptr;
  effect_->getD3DXEffect()->GetTexture("g_Textur1", &slot1);
  effect_->getD3DXEffect()->GetTexture("g_Textur2", &slot2);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(textures_[0]), slot1);
  EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(textures_[2]), slot2);
  // GetTexture adds a reference, which has to be given back or the texture outlives TearDown.
  if (slot1) slot1->Release();
  if (slot2) slot2->Release();
}

// The ring wraps: a batch never runs past its end, and four quads stay free
// behind every batch.
TEST_F(SpriteBatchTest, TheRingWrapsBetweenBatches) {
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  // All quads share one texture and fit in one batch, so the ring ends at 16376 + 4 = 16380. Two
  // batches would have added 8 and wrapped to 0.
  for (int i = 0; i < 16376; ++i) quad(0, 1, 1);
  ASSERT_TRUE(sprite().end());
  ASSERT_EQ(16380u, sprite().getRingPosition());
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  // The x position numbers the quads, so the ring contents show which quad went where.
  for (int i = 0; i < 10; ++i) quad(0, static_cast<float>(i), 1);
  d3d9::clearNullDrawLog(device_);
  ASSERT_TRUE(sprite().end());
  ASSERT_EQ(2u, draws().size());
  EXPECT_EQ(16380u * 6, draws()[0].startIndex);
  // From 16380 just four quads fit before the end at 16384, so the batch is cut there although the
  // texture doesn't change: 4 quads, 8 triangles.
  EXPECT_EQ(8u, draws()[0].primitiveCount);
  // The gap of four is counted across the end: (16380 + 4 + 4) % 16384 = 4. The other six quads go
  // there, and 4 + 6 + 4 leaves the ring at 14.
  EXPECT_EQ(4u * 6, draws()[1].startIndex);
  EXPECT_EQ(12u, draws()[1].primitiveCount);
  EXPECT_EQ(14u, sprite().getRingPosition());
  // Quad 3 is the last before the wrap, in the ring's final place 16383; quad 4 is the first after
  // it.
  EXPECT_FLOAT_EQ(3.0f, ringQuads(16383, 1)[0].x);
  EXPECT_FLOAT_EQ(4.0f, ringQuads(4, 1)[0].x);
  EXPECT_FLOAT_EQ(9.0f, ringQuads(9, 1)[0].x);
}

// The technique is read back from the texture factor that the test effect sets in each pass. The
// 2D quad is recorded first on purpose, so the draw order can't come from the order of recording.
TEST_F(SpriteBatchTest, FlagsPickTheTechniqueAndThe3DListGoesFirst) {
  struct Case {
    DWORD flags;
    DWORD technique2D, technique3D;
  };
  // The alpha test counts only together with blending, and only for 3D: alone it gives the same
  // techniques as no flags, and 2D has no technique of its own for it.
  const Case cases[] = {{0, 1, 3},
                        {D3DXSPRITE_ALPHABLEND, 2, 4},
                        {D3DXSPRITE_ALPHABLEND | D3DXSPRITE_ALPHATEST, 2, 5},
                        {D3DXSPRITE_ALPHATEST, 1, 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(sprite().begin(c.flags, effect_.get()));
    ASSERT_TRUE(quad(0, 0, 0));
    ASSERT_TRUE(quad3D(1, 0, 0, 5));
    d3d9::clearNullDrawLog(device_);
    ASSERT_TRUE(sprite().end());
    ASSERT_EQ(2u, draws().size());
    EXPECT_EQ(Sprite::FVF_3D, draws()[0].fvf);
    EXPECT_EQ(c.technique3D, draws()[0].renderStates[D3DRS_TEXTUREFACTOR]) << c.flags;
    EXPECT_EQ(Sprite::FVF_2D, draws()[1].fvf);
    EXPECT_EQ(c.technique2D, draws()[1].renderStates[D3DRS_TEXTUREFACTOR]) << c.flags;
    // The 2D pass sets a null vertex shader, which must replace the one that the 3D draw just
    // before it left set.
    EXPECT_EQ(nullptr, draws()[1].vertexShader);
    EXPECT_NE(nullptr, draws()[0].vertexShader);
  }
}

// The unit square scaled, turned about the centre and moved; the corners
// carry the quad's centre.
TEST_F(SpriteBatchTest, WorldQuadsAreTheTransformedUnitSquare) {
  ASSERT_TRUE(sprite().begin(0, effect_.get()));
  const RECT source{0, 0, 8, 8};
  // The centre is the pivot of the rotation, given in the coordinates of the unit square, so (0.5,
  // 0.5) is its middle.
  const D3DXVECTOR3 scaling(2, 4, 1), at(1, 0, 5), centre(0.5f, 0.5f, 0);
  D3DXQUATERNION quarter;
  const D3DXVECTOR3 axis(0, 0, 1);
  D3DXQuaternionRotationAxis(&quarter, &axis, D3DX_PI / 2);
  ASSERT_TRUE(sprite().draw3D(&textures_[0], &source, &scaling, nullptr, &at, nullptr, 0xFFFFFFFFu));
  ASSERT_TRUE(sprite().draw3D(&textures_[0], &source, nullptr, &quarter, nullptr, &centre, 0xFFFFFFFFu));
  // As with draw2D, a missing source rectangle is refused and leaves no record.
  EXPECT_FALSE(sprite().draw3D(&textures_[0], nullptr, nullptr, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(2u, sprite().get3DRecords().size());
  const SpriteRecord& a = sprite().get3DRecords()[0];
  // The unit square scaled to 2 x 4 and moved by (1, 0, 5): x from 1 to 3, y from 0 to 4, its
  // centre at (2, 2, 5). The size in texels plays no part.
  const float corners[4][2] = {{1, 0}, {3, 0}, {1, 4}, {3, 4}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(corners[i][0], a.vertices[i].x);
    EXPECT_FLOAT_EQ(corners[i][1], a.vertices[i].y);
    EXPECT_FLOAT_EQ(5.0f, a.vertices[i].z);
    EXPECT_FLOAT_EQ(1.0f, a.vertices[i].w);
    EXPECT_FLOAT_EQ(2.0f, a.vertices[i].cx);
    EXPECT_FLOAT_EQ(2.0f, a.vertices[i].cy);
    EXPECT_FLOAT_EQ(5.0f, a.vertices[i].cz);
    EXPECT_FLOAT_EQ(0.0f, a.vertices[i].cw);
    EXPECT_FLOAT_EQ(i % 2 ? 0.5f : 0.0f, a.vertices[i].u);  // 8 of 16 texels
  }
  // A quarter turn about the square's middle: (0, 0) goes to (1, 0).
  const SpriteRecord& b = sprite().get3DRecords()[1];
  // From the pivot, corner (0, 0) lies at (-0.5, -0.5); a quarter turn takes that to (0.5, -0.5),
  // which is (1, 0) in the square. A tolerance is needed because the quaternion rounds.
  EXPECT_NEAR(1.0f, b.vertices[0].x, 1e-5f);
  EXPECT_NEAR(0.0f, b.vertices[0].y, 1e-5f);
  // The pivot is also the quad's centre, so turning leaves the centre where it was.
  EXPECT_NEAR(0.5f, b.vertices[0].cx, 1e-5f);
  EXPECT_TRUE(sprite().end());
}

TEST_F(SpriteBatchTest, DepthSortAndBillboardFollowTheCamera) {
  // The camera sits at (0, 0, -10) looking along +z.
  D3DXMATRIX view;
  // Depth along the view is world z + 10, so the quads at -5, 3 and 8 lie at depths 5, 13 and 18,
  // all in front of the camera.
  D3DXMatrixTranslation(&view, 0, 0, 10);
  device_->SetTransform(D3DTS_VIEW, &view);
  const DWORD ftb = D3DXSPRITE_SORT_DEPTH_FRONTTOBACK, btf = D3DXSPRITE_SORT_DEPTH_BACKTOFRONT;
  struct Case {
    DWORD flags;
    std::vector<float> order;  // z of the quads as drawn
  };
  // With both sort flags back to front wins. Blending together with the alpha test keeps the order
  // of recording despite the sort flag, while the alpha test without blending doesn't stop the
  // sort.
  const Case cases[] = {
      {0, {3, -5, 8}},
      {ftb, {-5, 3, 8}},
      {btf, {8, 3, -5}},
      {ftb | btf, {8, 3, -5}},
      {btf | D3DXSPRITE_ALPHABLEND | D3DXSPRITE_ALPHATEST, {3, -5, 8}},
      {ftb | D3DXSPRITE_ALPHATEST, {-5, 3, 8}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sprite().begin(c.flags, effect_.get()));
    // The recorded order 3, -5, 8 is sorted neither way, so an unsorted result can't pass for a
    // sorted one. One shared texture keeps the three quads in one batch, next to each other in the
    // ring.
    for (float z : {3.0f, -5.0f, 8.0f}) ASSERT_TRUE(quad3D(0, 0, 0, z));
    const UINT at = sprite().getRingPosition();
    ASSERT_TRUE(sprite().end());
    const std::vector<SpriteVertex> v = ringQuads(at, 3);
    for (int q = 0; q < 3; ++q) EXPECT_FLOAT_EQ(c.order[q], v[q * 4].z) << c.flags << " " << q;
  }
  // Without billboards the quads keep their orientation; with them the
  // inverse view without its translation turns them.
  D3DXMATRIX turned;
  D3DXMatrixRotationY(&turned, 0.5f);
  // A translation beside the rotation shows that g_View gets the full view matrix while g_ViewInv
  // must come without it.
  turned._43 = 7;
  device_->SetTransform(D3DTS_VIEW, &turned);
  for (DWORD flags : {0ul, static_cast<unsigned long>(D3DXSPRITE_BILLBOARD)}) {
    ASSERT_TRUE(sprite().begin(flags, effect_.get()));
    ASSERT_TRUE(quad3D(0, 0, 0, 0));
    ASSERT_TRUE(sprite().end());
    D3DXMATRIX inv, gotInv, gotView;
    effect_->getD3DXEffect()->GetMatrix("g_ViewInv", &gotInv);
    effect_->getD3DXEffect()->GetMatrix("g_View", &gotView);
    EXPECT_FLOAT_EQ(7.0f, gotView._43);
    if (flags == 0) {
      // With the identity, the vertex shader's centre + (pos - centre) * g_ViewInv is pos again,
      // so the quad stays as recorded.
      D3DXMatrixIdentity(&inv);
    } else {
      D3DXMatrixInverse(&inv, nullptr, &turned);
      inv._41 = inv._42 = inv._43 = 0;
    }
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(inv.m[r][k], gotInv.m[r][k], 1e-5f) << flags << " " << r << k;
  }
}

// An effect that cannot draw leaves the frame untouched and says so.
TEST_F(SpriteBatchTest, AnUnloadedEffectDrawsNothing) {
  // begin() asks just for an effect, not for a loaded one, so the failure shows at end(). That
  // still closes the recording, or the next begin() would be refused.
  Trov::Effect unloaded(false);
  ASSERT_TRUE(sprite().begin(0, &unloaded));
  ASSERT_TRUE(quad(0, 0, 0));
  d3d9::clearNullDrawLog(device_);
  EXPECT_FALSE(sprite().end());
  EXPECT_TRUE(draws().empty());
  EXPECT_FALSE(sprite().isBegun());
}

}  // namespace

// ------------------------------------------------------------------ OpenGL

namespace {

// Draws with the sprite.fx from the source tree on a real OpenGL context and compares pixels read
// back from the back buffer. Without a context the tests are skipped.
class SpriteBatchOpenGL : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    win32::takeMessageBoxes();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    std::filesystem::create_directories(dir_.path() / "data" / "fx");
    std::filesystem::copy(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "fx" / "sprite.fx",
                          dir_.path() / "data" / "fx" / "sprite.fx");
    params_.m_displayMode = D3DDISPLAYMODE{160, 120, 60, D3DFMT_X8R8G8B8};
    // The factory answers only the SDK version it was built with; for another it returns null.
    d3d_ = std::make_unique<devicetest::TestD3D>(
        [](UINT version) { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
    ASSERT_TRUE(d3d_->init(params_));
    // The adapter's smallest mode may be larger than the wish.
    width_ = static_cast<int>(d3d_->getScreenWidth());
    height_ = static_cast<int>(d3d_->getScreenHeight());
    // The 2D test uses fixed positions up to x = 146 and y = 66, which this minimum keeps on the
    // screen; the 3D tests derive theirs from width_ and height_.
    ASSERT_GE(width_, 160);
    ASSERT_GE(height_, 120);
    device_ = d3d_->getDevice();
    Trov::Effect::setDeviceInterface(d3d_.get());
    Trov::Effect::setPoolLookup(nullptr);
    effect_ = std::make_unique<Trov::Effect>(false);
    Trov::XMLNode node;
    ASSERT_TRUE(node.load(L"<EFFECT NAME=\"Sprite\"><FILE FILENAME=\"data\\fx\\sprite.fx\"/></EFFECT>", 1));
    ASSERT_TRUE(effect_->createFromNode(node));
    ready_ = true;
  }
  void TearDown() override {
    // TearDown also runs after a skip. Then there is no device and previous_ is still empty, so it
    // must not be restored. If SetUp failed after making d3d_, the cleanup still runs.
    if (!ready_ && !d3d_) return;
    for (IDirect3DTexture9* t : textures_) t->Release();
    effect_.reset();
    Trov::Effect::setDeviceInterface(nullptr);
    d3d_.reset();
    std::filesystem::current_path(previous_);
  }
  Sprite& sprite() { return d3d_->getSprites()->getSprite(); }
  // An 8 x 8 texture of one colour.
  IDirect3DTexture9* solid(D3DCOLOR colour) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3D_OK, device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr));
    if (!t) return nullptr;
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(t->LockRect(0, &lr, nullptr, 0))) {
      // Rows are stepped by Pitch in bytes, which may be more than 8 * 4.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = colour;
      t->UnlockRect(0);
    }
    // textures_ keeps the reference, so callers use the returned pointer without releasing it.
    textures_.push_back(t);
    return t;
  }
  // The back buffer's pixels (red, green, blue) after the frame.
  std::vector<DWORD> readBack() {
    // Pixels that are read have their top byte masked to zero, so a failed read leaves this
    // filler, which can't equal an expected colour.
    std::vector<DWORD> px(width_ * height_, 0xDEADBEEFu);
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return px;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format; the back
    // buffer itself can't in general be locked.
    device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (copy && SUCCEEDED(device_->GetRenderTargetData(back, copy))) {
      D3DLOCKED_RECT lr{};
      if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        // The top byte is masked off because it carries no colour in an X8R8G8B8 back buffer.
        for (int y = 0; y < height_; ++y)
          for (int x = 0; x < width_; ++x)
            px[y * width_ + x] =
                reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x] & 0xFFFFFFu;
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    back->Release();
    return px;
  }
  // Compares red, green and blue one by one and ignores the top byte; the tolerance covers
  // rounding in blending.
  static bool near(DWORD a, DWORD b, int tolerance = 3) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
        return false;
    return true;
  }

  testsupport::TempDir dir_;
  std::filesystem::path previous_;
  Trov::Window window_;
  Trov::D3DInitParams params_{&window_};
  std::unique_ptr<devicetest::TestD3D> d3d_;
  IDirect3DDevice9* device_ = nullptr;
  std::unique_ptr<Trov::Effect> effect_;
  std::vector<IDirect3DTexture9*> textures_;
  // Set at the very end of SetUp, so it stays false after a skip or an early failure.
  bool ready_ = false;
  int width_ = 0, height_ = 0;
};

// Five textures: the first four in one batch, the fifth in the next; each
// quad shows its own texture, modulated by its colour, exactly over the
// pixels it covers.
TEST_F(SpriteBatchOpenGL, EveryQuadShowsItsOwnTextureSlot) {
  const D3DCOLOR colours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu};
  IDirect3DTexture9* tex[5];
  for (int i = 0; i < 5; ++i) tex[i] = solid(colours[i]);
  // Black with the top byte masked reads as 0, the value expected wherever no quad was drawn.
  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device_->BeginScene();
  ASSERT_TRUE(sprite().begin(D3DXSPRITE_ALPHABLEND, effect_.get()));
  const RECT source{0, 0, 8, 8};
  const D3DXVECTOR2 twice(2, 2);
  const float rotation = 0;
  for (int i = 0; i < 5; ++i) {
    // The quads are 16 x 16 pixels, 30 apart, so 14 black columns lie between neighbours for the
    // edge checks.
    const D3DXVECTOR2 at(10.0f + 30 * i, 50);
    ASSERT_TRUE(sprite().draw2D(&tex[i], &source, &twice, nullptr, &rotation, &at, 0xFFFFFFFFu));
  }
  // Half-transparent white over the green quad: the colour modulates.
  const D3DXVECTOR2 over(40, 50);
  // The texture is the yellow one, so texture times colour gives yellow at half alpha. It is
  // recorded after the green quad at the same place and has to be drawn after it, though the two
  // fall into different batches.
  ASSERT_TRUE(sprite().draw2D(&tex[3], &source, &twice, nullptr, &rotation, &over, 0x80FFFFFFu));
  EXPECT_TRUE(sprite().end());
  device_->EndScene();
  const std::vector<DWORD> px = readBack();
  auto at = [&](int x, int y) { return px[y * width_ + x]; };
  for (int i = 0; i < 5; ++i) {
    const int left = 10 + 30 * i;
    // The green quad lies under the blended one and is checked by itself below.
    if (i == 1) continue;
    EXPECT_TRUE(near(colours[i] & 0xFFFFFF, at(left + 8, 58))) << i << std::hex << " " << at(left + 8, 58);
    // A quad covers columns left to left + 15 and rows 50 to 65. Checking the corner pixels and
    // the first pixels beyond the edges would show a shift of even half a pixel.
    EXPECT_TRUE(near(colours[i] & 0xFFFFFF, at(left, 50))) << i;
    EXPECT_TRUE(near(colours[i] & 0xFFFFFF, at(left + 15, 65))) << i;
    EXPECT_EQ(0u, at(left - 1, 58)) << i;
    EXPECT_EQ(0u, at(left + 16, 58)) << i;
    EXPECT_EQ(0u, at(left + 8, 49)) << i;
    EXPECT_EQ(0u, at(left + 8, 66)) << i;
  }
  // Yellow at half over green: (128, 255, 0).
  EXPECT_TRUE(near(0x80FF00u, at(48, 58), 4)) << std::hex << at(48, 58);
}

// World-space quads with blending: drawn back to front, the near
// half-transparent red quad mixes with the far blue one behind it; drawn in
// the order of recording, the far blue quad covers it.
TEST_F(SpriteBatchOpenGL, BackToFrontSortBlendsTheNearQuadOverTheFarOne) {
  IDirect3DTexture9* red = solid(0xFFFF0000u);
  IDirect3DTexture9* blue = solid(0xFF0000FFu);
  D3DXMATRIX view, projection;
  D3DXMatrixIdentity(&view);
  // With a vertical angle of 90 degrees the view reaches as far up as it is deep: 5 units at the
  // near quad, 10 at the far one.
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, static_cast<float>(width_) / height_, 1.0f, 100.0f);
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  const RECT source{0, 0, 8, 8};
  auto frame = [&](DWORD flags) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    EXPECT_TRUE(sprite().begin(flags, effect_.get()));
    // Both quads are centred on the view axis: the near one spans -1 to 1 at depth 5, the far one
    // -5 to 5 at depth 10.
    const D3DXVECTOR3 nearSize(2, 2, 1), nearAt(-1, -1, 5), farSize(10, 10, 1), farAt(-5, -5, 10);
    EXPECT_TRUE(sprite().draw3D(&red, &source, &nearSize, nullptr, &nearAt, nullptr, 0x80FFFFFFu));
    EXPECT_TRUE(sprite().draw3D(&blue, &source, &farSize, nullptr, &farAt, nullptr, 0xFFFFFFFFu));
    EXPECT_TRUE(sprite().end());
    device_->EndScene();
    return readBack();
  };
  // The side probe lies at 40 % of the width, 10 % from the middle: outside the near quad, which
  // reaches 7.5 % at 4:3, and inside the far one, which reaches 18.75 %.
  const int centre = (height_ / 2) * width_ + width_ / 2, side = (height_ / 2) * width_ + width_ * 2 / 5;
  std::vector<DWORD> px = frame(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_DEPTH_BACKTOFRONT);
  // Red at alpha 128/255 over blue: red 128, blue 255 - 128 = 127.
  EXPECT_TRUE(near(0x80007Fu, px[centre], 4)) << std::hex << px[centre];
  // Beside the near quad (the middle 15 % of the width) only the far one
  // (the middle 37 %).
  EXPECT_EQ(0x0000FFu, px[side]);
  // Now the near quad is drawn first and the far one over it, so the near quad must not keep it
  // out through the depth buffer.
  px = frame(D3DXSPRITE_ALPHABLEND);
  EXPECT_EQ(0x0000FFu, px[centre]);
}

// A quad in the x-y plane seen from the side is edge-on; as a billboard it
// turns to face the camera. The alpha test drops texels below half alpha
// that blending alone would show faintly.
TEST_F(SpriteBatchOpenGL, BillboardsFaceTheCameraAndTheAlphaTestDropsFaintTexels) {
  IDirect3DTexture9* red = solid(0xFFFF0000u);
  IDirect3DTexture9* faint = solid(0x40FF0000u);
  D3DXMATRIX view, projection;
  // The camera looks along +x, so a quad in the x-y plane has no width on the screen until it is
  // turned.
  const D3DXVECTOR3 eye(-10, 0, 0), target(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &target, &up);
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, static_cast<float>(width_) / height_, 1.0f, 100.0f);
  device_->SetTransform(D3DTS_VIEW, &view);
  device_->SetTransform(D3DTS_PROJECTION, &projection);
  const RECT source{0, 0, 8, 8};
  auto frame = [&](IDirect3DTexture9* texture, DWORD flags) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    EXPECT_TRUE(sprite().begin(flags, effect_.get()));
    // The quad is centred on the origin, and a billboard turns about its centre, so it stays in
    // the middle of the view.
    const D3DXVECTOR3 size(4, 4, 1), at(-2, -2, 0);
    EXPECT_TRUE(sprite().draw3D(&texture, &source, &size, nullptr, &at, nullptr, 0xFFFFFFFFu));
    EXPECT_TRUE(sprite().end());
    device_->EndScene();
    return readBack();
  };
  // A point a little left of and above the middle, inside the turned quad.
  const int probe = (height_ / 2 - height_ / 16) * width_ + width_ / 2 - width_ / 16;
  // At distance 10 the turned quad reaches 10 % of the height and, at 4:3, 7.5 % of the width from
  // the middle. The probe, a sixteenth or 6.25 % away in both, falls inside it.
  EXPECT_EQ(0u, frame(red, 0)[probe]);
  EXPECT_EQ(0xFF0000u, frame(red, D3DXSPRITE_BILLBOARD)[probe]);
  // Full red at alpha 0x40 over black leaves red at 0x40.
  EXPECT_TRUE(near(0x400000u, frame(faint, D3DXSPRITE_BILLBOARD | D3DXSPRITE_ALPHABLEND)[probe], 4));
  // Alpha 0x40 is about a quarter, below the half that the test asks for, so the black background
  // stays.
  EXPECT_EQ(0u, frame(faint, D3DXSPRITE_BILLBOARD | D3DXSPRITE_ALPHABLEND | D3DXSPRITE_ALPHATEST)[probe]);
}

}  // namespace
