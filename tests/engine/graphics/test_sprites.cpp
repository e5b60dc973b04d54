// Sprites: the draw-mode words, the layout rules of rectangles and rotated
// placements, and the D3DX sprite wrapper's nesting on a null device.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/Window.h"
#include "engine/graphics/BaseSprite.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DXSprite.h"
#include "engine/graphics/SpritePair.h"
#include "engine/graphics/Texture2D.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"

namespace {

using Trov::BaseSprite;
using Trov::SDP_ALIGN_BACK;
using Trov::SDP_ALIGN_FRONT;
using Trov::SDP_CLAMP;
using Trov::SDP_REPEAT;
using Trov::SDP_SCALE;
using Trov::SDP_STRETCH;

// Records what the layout asks to draw.
class RecordingSprite : public BaseSprite {
 public:
  using BaseSprite::draw2D;
  struct Call {
    RECT source;
    D3DXVECTOR2 scaling, translation;
    float rotation;
  };
  bool create() override { return true; }
  bool begin(DWORD, Trov::Effect*) override { return true; }
  bool end() override { return true; }
  void resume() override {}
  void suspend() override {}
  bool draw2D(IDirect3DTexture9**, const RECT* source, const D3DXVECTOR2* scaling, const D3DXVECTOR2*,
              const float* rotation, const D3DXVECTOR2* translation, D3DCOLOR) override {
    calls.push_back(
        {*source, scaling ? *scaling : D3DXVECTOR2(1, 1), translation ? *translation : D3DXVECTOR2(0, 0), *rotation});
    return drawResult;
  }
  std::vector<Call> calls;
  bool drawResult = true;
};

// Any non-null texture pointer: the recorder never touches it.
IDirect3DTexture9* fakeTexture() { return reinterpret_cast<IDirect3DTexture9*>(0x1000); }

TEST(SpriteDrawMode, WordsInAnyCaseGiveTheirFlag) {
  struct Case {
    const wchar_t* text;
    Trov::SpriteDrawMode mode;
  };
  const Case cases[] = {{L"SDP_SCALE", SDP_SCALE},
                        {L"scale", SDP_SCALE},
                        {L"Repeat", SDP_REPEAT},
                        {L"SDP_STRETCH", SDP_STRETCH},
                        {L"align_front", SDP_ALIGN_FRONT},
                        {L"ALIGN_BACK", SDP_ALIGN_BACK},
                        {L"clamp", SDP_CLAMP},
                        {L"CLAMP ", 0},
                        {L"", 0},
                        {L"SDP_", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.mode, Trov::parseSpriteDrawMode(c.text)) << std::wstring(c.text).size();
}

TEST(SpriteLayout, ClampStretchScaleAndTheNothingCase) {
  RecordingSprite s;
  IDirect3DTexture9* tex = fakeTexture();
  const RECT src{0, 0, 10, 10};
  struct Case {
    RECT dest;
    Trov::SpriteDrawMode x, y;
    float tx, ty, sx, sy;
  };
  const Case cases[] = {
      // Odd slack of 5 centred by clamp: 2 pixels in (integer halving).
      {{100, 200, 115, 215}, SDP_CLAMP | SDP_ALIGN_FRONT, 0, 102, 202, 1, 1},
      {{100, 200, 115, 215}, SDP_CLAMP | SDP_ALIGN_BACK, SDP_ALIGN_BACK, 105, 205, 1, 1},
      // Narrower than the source: overhangs both sides.
      {{100, 200, 104, 215}, SDP_CLAMP, 0, 97, 202, 1, 1},
      // 100 x 50 with a 10 x 10 source fits by height (factor 5).
      {{0, 0, 100, 50}, SDP_STRETCH, SDP_STRETCH, 25, 0, 5, 5},
      {{0, 0, 100, 50}, SDP_STRETCH | SDP_ALIGN_BACK, SDP_STRETCH, 50, 0, 5, 5},
      {{0, 0, 100, 50}, SDP_STRETCH | SDP_ALIGN_FRONT, SDP_STRETCH, 0, 0, 5, 5},
      // Odd slack by stretch: 2.5 pixels in.
      {{0, 0, 10, 15}, SDP_STRETCH, SDP_STRETCH, 0, 2.5f, 1, 1},
      // A mirrored destination flips that axis.
      {{100, 0, 0, 200}, SDP_STRETCH, 0, 100, 50, -10, 10},
      {{10, 20, 30, 60}, SDP_SCALE, SDP_SCALE, 10, 20, 2, 4},
  };
  for (const Case& c : cases) {
    s.calls.clear();
    EXPECT_TRUE(s.drawInRect(&tex, &src, c.dest, c.x, c.y, 0xFFFFFFFFu));
    ASSERT_EQ(1u, s.calls.size());
    EXPECT_FLOAT_EQ(c.tx, s.calls[0].translation.x) << c.dest.left << "," << c.dest.right;
    EXPECT_FLOAT_EQ(c.ty, s.calls[0].translation.y) << c.dest.left << "," << c.dest.right;
    EXPECT_FLOAT_EQ(c.sx, s.calls[0].scaling.x);
    EXPECT_FLOAT_EQ(c.sy, s.calls[0].scaling.y);
  }
  // Clamp and stretch report their piece; scale alone on one axis draws
  // nothing and still says true.
  s.drawResult = false;
  EXPECT_FALSE(s.drawInRect(&tex, &src, RECT{0, 0, 20, 20}, SDP_CLAMP, 0, 0));
  s.calls.clear();
  EXPECT_TRUE(s.drawInRect(&tex, &src, RECT{0, 0, 20, 20}, SDP_SCALE, 0, 0));
  EXPECT_TRUE(s.calls.empty());
  // No texture, no source, an empty source: nothing.
  IDirect3DTexture9* none = nullptr;
  EXPECT_FALSE(s.drawInRect(&none, &src, RECT{0, 0, 20, 20}, SDP_SCALE, SDP_SCALE, 0));
  EXPECT_FALSE(s.drawInRect(&tex, nullptr, RECT{0, 0, 20, 20}, SDP_SCALE, SDP_SCALE, 0));
  const RECT empty{5, 5, 5, 9};
  EXPECT_FALSE(s.drawInRect(&tex, &empty, RECT{0, 0, 20, 20}, SDP_SCALE, SDP_SCALE, 0));
}

TEST(SpriteLayout, RepeatTilesAndCutsTheRest) {
  RecordingSprite s;
  IDirect3DTexture9* tex = fakeTexture();
  const RECT src{4, 8, 14, 18};
  // Exactly 2 x 3 tiles: six tiles, three empty column cuts, two empty row
  // cuts and the empty corner.
  ASSERT_TRUE(s.drawInRect(&tex, &src, RECT{0, 0, 20, 30}, SDP_REPEAT, SDP_REPEAT, 0));
  ASSERT_EQ(12u, s.calls.size());
  EXPECT_FLOAT_EQ(10, s.calls[1 * 3 + 2].translation.x);  // column 1, row 2
  EXPECT_FLOAT_EQ(20, s.calls[1 * 3 + 2].translation.y);
  EXPECT_EQ(4, s.calls[6].source.right - s.calls[6].source.left + 4);  // zero-width cut
  // 25 x 15: 2 x 1 tiles, a 5 wide column cut and a 5 high row cut.
  s.calls.clear();
  s.drawInRect(&tex, &src, RECT{100, 100, 125, 115}, SDP_REPEAT, SDP_REPEAT, 0);
  ASSERT_EQ(2u + 1u + 2u + 1u, s.calls.size());
  EXPECT_EQ(9, s.calls[2].source.right);  // 4 + 5
  EXPECT_FLOAT_EQ(120, s.calls[2].translation.x);
  EXPECT_EQ(13, s.calls[3].source.bottom);  // 8 + 5
  EXPECT_FLOAT_EQ(110, s.calls[3].translation.y);
  // Scale across, repeat down: 2 full pieces and the cut one.
  s.calls.clear();
  s.drawInRect(&tex, &src, RECT{0, 0, 40, 25}, SDP_SCALE, SDP_REPEAT, 0);
  ASSERT_EQ(3u, s.calls.size());
  EXPECT_FLOAT_EQ(4, s.calls[0].scaling.x);
  EXPECT_FLOAT_EQ(1, s.calls[0].scaling.y);
  EXPECT_EQ(13, s.calls[2].source.bottom);
  EXPECT_FLOAT_EQ(20, s.calls[2].translation.y);
}

TEST(SpriteLayout, PlacedPiecesFollowTheRotatedFrame) {
  RecordingSprite s;
  IDirect3DTexture9* tex = fakeTexture();
  const RECT src{0, 0, 10, 10};
  Trov::SpritePlacement p;
  p.x = 100;
  p.y = 50;
  p.width = 25;
  p.height = 10;
  p.rotation = 90;
  // Repeat across, scale down: pieces step along the frame's x axis, which
  // points down the screen after a quarter turn.
  ASSERT_TRUE(s.drawPlaced(&tex, &src, p, SDP_REPEAT, SDP_SCALE, 0));
  ASSERT_EQ(3u, s.calls.size());
  EXPECT_NEAR(100, s.calls[1].translation.x, 1e-4);
  EXPECT_NEAR(60, s.calls[1].translation.y, 1e-4);
  EXPECT_NEAR(70, s.calls[2].translation.y, 1e-4);
  EXPECT_EQ(5, s.calls[2].source.right);
  EXPECT_NEAR(D3DX_PI / 2, s.calls[0].rotation, 1e-6);
  // Clamp halving is exact here; a pivot given as a fraction and the
  // position naming where it lands.
  s.calls.clear();
  Trov::SpritePlacement q;
  q.x = 50;
  q.y = 50;
  q.width = 15;
  q.height = 15;
  q.pivotX = 0.5f;
  q.pivotY = 0.5f;
  q.flags = Trov::SPRITE_PIVOT_RELATIVE | Trov::SPRITE_POSITION_AT_PIVOT;
  ASSERT_TRUE(s.drawPlaced(&tex, &src, q, SDP_CLAMP, SDP_CLAMP, 0));
  ASSERT_EQ(1u, s.calls.size());
  EXPECT_FLOAT_EQ(50 - 7.5f + 2.5f, s.calls[0].translation.x);
  // Clamp with scale on both axes: the clamp piece and the scale piece.
  s.calls.clear();
  s.drawPlaced(&tex, &src, q, SDP_CLAMP | SDP_SCALE, SDP_SCALE, 0);
  EXPECT_EQ(2u, s.calls.size());
  // No piece: false.
  s.calls.clear();
  EXPECT_FALSE(s.drawPlaced(&tex, &src, q, 0, 0, 0));
}

// The D3DX wrapper on an initialised null device.
class D3DXSpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    script.add(D3DFMT_X8R8G8B8, {{1024, 768, 60}});
    params.m_displayMode = devicetest::mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    device = d3d->getDevice();
    ASSERT_NE(nullptr, d3d->getSprites());
  }
  Trov::Window window;
  Trov::D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  IDirect3DDevice9* device = nullptr;
};

TEST_F(D3DXSpriteTest, BeginsNestAndOnlyTheOutermostPairReachesTheSprite) {
  Trov::D3DXSprite& s = d3d->getSprites()->getD3DXSprite();
  ASSERT_NE(nullptr, *s.getSpriteObject());  // made by init
  EXPECT_FALSE(s.isBegun());
  ASSERT_TRUE(s.begin(D3DXSPRITE_ALPHABLEND));
  ASSERT_TRUE(s.begin(0));  // nested: flags ignored
  EXPECT_EQ(D3DXSPRITE_ALPHABLEND, s.getFlags());
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr));
  const RECT src{0, 0, 8, 8};
  d3d9::clearNullDrawLog(device);
  EXPECT_TRUE(s.drawInRect(&tex, &src, RECT{0, 0, 16, 16}, SDP_SCALE, SDP_SCALE, 0xFFFFFFFFu));
  EXPECT_FALSE(s.end());  // inner end
  EXPECT_TRUE(d3d9::nullDrawLog(device)->empty());
  EXPECT_TRUE(s.end());  // the outer one draws
  ASSERT_EQ(1u, d3d9::nullDrawLog(device)->size());
  // Scaled by 2 from the top left: the quad spans 0..16 (half a pixel back).
  struct V {
    float x, y, z, rhw;
    DWORD c;
    float u, v, slot;
  };
  const V* v = reinterpret_cast<const V*>((*d3d9::nullDrawLog(device))[0].upVertexData.data());
  EXPECT_FLOAT_EQ(15.5f, v[3].x);
  EXPECT_FLOAT_EQ(15.5f, v[3].y);
  EXPECT_FALSE(s.end());  // at 0 the sprite is ended once more, which it refuses

  // Suspend ends the batch but keeps the nesting for resume.
  ASSERT_TRUE(s.begin(D3DXSPRITE_ALPHABLEND));
  ASSERT_TRUE(s.begin(D3DXSPRITE_ALPHABLEND));
  s.suspend();
  EXPECT_FALSE(s.isBegun());
  s.resume();
  EXPECT_EQ(2, s.getNesting());
  EXPECT_FALSE(s.end());
  EXPECT_TRUE(s.end());
  tex->Release();
}

TEST(D3DXSpriteWithoutDevice, EveryCallFails) {
  Trov::D3DXSprite s(nullptr);
  EXPECT_FALSE(s.create());
  EXPECT_FALSE(s.begin(0));
  EXPECT_FALSE(s.end());
  IDirect3DTexture9* tex = fakeTexture();
  const float r = 0;
  EXPECT_FALSE(s.draw2D(&tex, nullptr, nullptr, nullptr, &r, nullptr, 0));
}

// The texture-handle forms take the texture's own rectangle when no source
// is given and draw through the raw forms; an empty handle draws nothing.
TEST_F(D3DXSpriteTest, TextureHandlesDrawTheTexturesOwnRectangle) {
  Trov::BaseTexture::setDeviceInterface(d3d.get());
  auto* texture = new Trov::Texture2D;
  ASSERT_TRUE(texture->create(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  RecordingSprite s;
  const float rotation = 0;
  EXPECT_TRUE(s.draw2D(&texture, nullptr, nullptr, nullptr, &rotation, nullptr, 0xFFFFFFFF));
  ASSERT_EQ(s.calls.size(), 1u);
  EXPECT_EQ(s.calls[0].source.right, 32);
  EXPECT_EQ(s.calls[0].source.bottom, 16);
  EXPECT_TRUE(s.drawInRect(&texture, nullptr, RECT{0, 0, 64, 32}, SDP_SCALE, SDP_SCALE, 0xFFFFFFFF));
  EXPECT_EQ(s.calls.size(), 2u);
  Trov::Texture2D* none = nullptr;
  EXPECT_FALSE(s.draw2D(&none, nullptr, nullptr, nullptr, &rotation, nullptr, 0xFFFFFFFF));
  texture->dropReference();
  Trov::BaseTexture::setDeviceInterface(nullptr);
}

// drawTexture, the GUI's and the screens' draw: a null source is the whole
// texture, for handles and raw textures alike.
TEST_F(D3DXSpriteTest, DrawTextureTakesTheWholeTextureWithoutASource) {
  Trov::BaseTexture::setDeviceInterface(d3d.get());
  auto* texture = new Trov::Texture2D;
  ASSERT_TRUE(texture->create(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  RecordingSprite s;
  EXPECT_TRUE(s.drawTexture(&texture, nullptr, RECT{0, 0, 64, 64}, SDP_SCALE, SDP_SCALE, 0xFFFFFFFF));
  IDirect3DTexture9* raw = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &raw, nullptr));
  EXPECT_TRUE(s.drawTexture(&raw, nullptr, RECT{0, 0, 64, 64}, SDP_SCALE, SDP_SCALE, 0xFFFFFFFF));
  const RECT part{2, 1, 6, 3};
  EXPECT_TRUE(s.drawTexture(&raw, &part, RECT{0, 0, 8, 8}, SDP_SCALE, SDP_SCALE, 0xFFFFFFFF));
  ASSERT_EQ(3u, s.calls.size());
  EXPECT_EQ(32, s.calls[0].source.right);
  EXPECT_FLOAT_EQ(2.0f, s.calls[0].scaling.x);
  EXPECT_FLOAT_EQ(4.0f, s.calls[0].scaling.y);
  EXPECT_EQ(8, s.calls[1].source.right);
  EXPECT_EQ(4, s.calls[1].source.bottom);
  EXPECT_FLOAT_EQ(16.0f, s.calls[1].scaling.y);
  EXPECT_EQ(2, s.calls[2].source.left);
  IDirect3DTexture9* none = nullptr;
  Trov::Texture2D* noHandle = nullptr;
  EXPECT_FALSE(s.drawTexture(&none, nullptr, RECT{0, 0, 8, 8}, SDP_SCALE, SDP_SCALE, 0));
  EXPECT_FALSE(s.drawTexture(&noHandle, nullptr, RECT{0, 0, 8, 8}, SDP_SCALE, SDP_SCALE, 0));
  EXPECT_EQ(3u, s.calls.size());
  raw->Release();
  texture->dropReference();
  Trov::BaseTexture::setDeviceInterface(nullptr);
}

}  // namespace
