// The HDR chain on the OpenGL back end (offscreen) with the demo HDR effect:
// floating-point scenes go in, the targets of the chain are read back.
// Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/render/HDRRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3d9/core/half.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using d3d9::detail::floatToHalf;
using d3d9::detail::halfToFloat;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

struct RGBA {
  float r = 0, g = 0, b = 0, a = 0;
};

class HDROpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    D3DInterface::getInstance();
    device = std::make_unique<TestDevice>(true);
    ASSERT_TRUE(device->start(320, 240));
    W = device->getScreenWidth();
    H = device->getScreenHeight();
    camera = rendertest::makeCamera();
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(device.get());
    effect = std::make_unique<Effect>(false);
    XMLNode node;
    ASSERT_TRUE(node.load(L"<EFFECT NAME=\"HDR\"><FILE FILENAME=\"data\\fx\\hdr.fx\"/></EFFECT>", 1));
    ASSERT_TRUE(effect->createFromNode(node));
    for (const char* t : {"DownScale4x4", "SampleAvgLum", "ResampleAvgLum", "ResampleAvgLumExp", "CalculateAdaptedLum",
                          "BrightPassFilter", "GaussBlur5x5", "DownScale2x2", "Star", "MergeTextures_2",
                          "MergeTextures_4", "MergeTextures_6", "MergeTextures_8", "Bloom", "FinalScenePass"}) {
      EXPECT_NE(effect->getD3DXEffect()->GetTechniqueByName(t), nullptr) << t;
    }
    g_hdrMode = HDRRenderer::HDR_ALL;
  }
  void TearDown() override {
    g_hdrMode = 0;
    scene.reset();
    effect.reset();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
  }
  IDirect3DDevice9* dev() { return device->getDevice(); }

  // A screen-sized float target holding the background value everywhere
  // and the spot value inside the rectangle (grey, alpha 1).
  void makeScene(float background, float spot = 0.0f, RECT spotRect = RECT{0, 0, 0, 0}) {
    scene = std::make_unique<HDRRenderer::Target>();
    ASSERT_EQ(dev()->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &scene->tex,
                                   nullptr),
              D3D_OK);
    scene->tex->GetSurfaceLevel(0, &scene->surf);
    IDirect3DSurface9* upload = nullptr;
    ASSERT_EQ(dev()->CreateOffscreenPlainSurface(W, H, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &upload, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(upload->LockRect(&locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < H; ++y) {
      auto* row = reinterpret_cast<std::uint16_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < W; ++x) {
        const bool inSpot = static_cast<LONG>(x) >= spotRect.left && static_cast<LONG>(x) < spotRect.right &&
                            static_cast<LONG>(y) >= spotRect.top && static_cast<LONG>(y) < spotRect.bottom;
        const std::uint16_t v = floatToHalf(inSpot ? spot : background);
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
        row[4 * x + 3] = floatToHalf(1.0f);
      }
    }
    upload->UnlockRect();
    EXPECT_EQ(dev()->UpdateSurface(upload, nullptr, scene->surf, nullptr), D3D_OK);
    upload->Release();
  }
  void dropScene() {
    if (!scene) return;
    if (scene->surf != nullptr) scene->surf->Release();
    if (scene->tex != nullptr) scene->tex->Release();
    scene.reset();
  }
  // One frame of the chain at the forward stage on the scene.
  void frame(HDRRenderer& hdr) { hdr.afterStage(HDRRenderer::HDR_FORWARD, scene->tex, scene->surf, true); }

  // The texel of a float or 8-bit target.
  RGBA texel(const HDRRenderer::Target& t, UINT x, UINT y) {
    D3DSURFACE_DESC desc{};
    t.surf->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    RGBA out;
    if (dev()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
            D3D_OK ||
        dev()->GetRenderTargetData(t.surf, copy) != D3D_OK) {
      ADD_FAILURE() << "no read-back";
      if (copy != nullptr) copy->Release();
      return out;
    }
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
    if (desc.Format == D3DFMT_A16B16G16R16F) {
      const auto* h = reinterpret_cast<const std::uint16_t*>(row) + 4 * x;
      out = {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]), halfToFloat(h[3])};
    } else if (desc.Format == D3DFMT_G16R16F) {
      const auto* h = reinterpret_cast<const std::uint16_t*>(row) + 2 * x;
      out = {halfToFloat(h[0]), halfToFloat(h[1]), 1.0f, 1.0f};
    } else {
      const D3DCOLOR c = reinterpret_cast<const D3DCOLOR*>(row)[x];
      out = {static_cast<float>((c >> 16) & 0xff), static_cast<float>((c >> 8) & 0xff), static_cast<float>(c & 0xff),
             static_cast<float>(c >> 24)};
    }
    copy->UnlockRect();
    copy->Release();
    return out;
  }
  float adapted(HDRRenderer& hdr) { return texel(hdr.getAdaptedLuminance(), 0, 0).r; }
  // Every byte of a target (render target or back buffer).
  std::vector<BYTE> bytes(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    std::vector<BYTE> out;
    if (dev()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
            D3D_OK ||
        dev()->GetRenderTargetData(surface, copy) != D3D_OK) {
      ADD_FAILURE() << "no read-back";
      if (copy != nullptr) copy->Release();
      return out;
    }
    D3DLOCKED_RECT locked{};
    copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    const UINT rowBytes =
        static_cast<UINT>(locked.Pitch) < desc.Width * 8 ? static_cast<UINT>(locked.Pitch) : desc.Width * 8;
    for (UINT y = 0; y < desc.Height; ++y) {
      const BYTE* row = static_cast<const BYTE*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
      out.insert(out.end(), row, row + rowBytes);
    }
    copy->UnlockRect();
    copy->Release();
    return out;
  }

  std::unique_ptr<TestDevice> device;
  std::unique_ptr<LookAtCamera> camera;
  std::unique_ptr<Effect> effect;
  std::unique_ptr<HDRRenderer::Target> scene;
  UINT W = 0, H = 0;
};

// A small, very bright square on a dim background: after the eye adapted,
// its glow reaches pixels beside it that the background alone leaves dark;
// without a glare nothing glows. Bloom and star follow the glare type.
TEST_F(HDROpenGLTest, ABrightSpotBlooms) {
  const LONG cx = static_cast<LONG>(W / 2), cy = static_cast<LONG>(H / 2);
  makeScene(0.05f, 200.0f, RECT{cx - 8, cy - 8, cx + 8, cy + 8});
  struct Case {
    int glare;
    bool bloom, star;
  } cases[] = {{4, true, true}, {2, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    HDRRenderer hdr(device.get());
    double step = 1.0;
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    hdr.setGlareType(static_cast<unsigned>(c.glare));
    ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
    for (int i = 0; i < 6; ++i) frame(hdr);
    ASSERT_TRUE(hdr.makeHDR());
    EXPECT_EQ(hdr.glareDrawn(), c.bloom || c.star) << c.glare;

    // The bright pass keeps the spot and nothing of the background.
    const UINT bw = (W - W % 8) / 4 + 2, bh = (H - H % 8) / 4 + 2;
    EXPECT_GT(texel(hdr.getBrightPass(), bw / 2, bh / 2).r, 200.0f) << c.glare;
    EXPECT_EQ(texel(hdr.getBrightPass(), 4, 4).r, 0.0f) << c.glare;
    const UINT gw = (W - W % 8) / 8, gh = (H - H % 8) / 8;
    const float bloomNear = texel(hdr.getBloom(0), gw / 2 + 3, gh / 2).r;
    EXPECT_EQ(bloomNear > 10.0f, c.bloom) << c.glare << " " << bloomNear;
    EXPECT_EQ(texel(hdr.getBloom(0), 1, 1).r, 0.0f) << c.glare;
    // The star is drawn at an eighth of the size, as the bloom.
    const UINT sx = gw / 2, sy = gh / 2;
    const float starNear =
        texel(hdr.getStar(0), sx, sy).r + texel(hdr.getStar(0), sx + 3, sy + 3).r + texel(hdr.getStar(0), sx, sy + 3).r;
    EXPECT_EQ(starNear > 0.01f, c.star) << c.glare << " " << starNear;

    // In the final picture: a pixel 12 pixels right of the spot against one
    // far away in the corner, both on the same background.
    const RGBA beside = texel(hdr.getFinal(), static_cast<UINT>(cx + 8 + 12), static_cast<UINT>(cy));
    const RGBA corner = texel(hdr.getFinal(), 10, 10);
    const RGBA spot = texel(hdr.getFinal(), static_cast<UINT>(cx), static_cast<UINT>(cy));
    if (c.bloom) {
      EXPECT_GT(beside.r, corner.r + 8.0f) << c.glare << " " << beside.r << " " << corner.r;
    } else {
      EXPECT_NEAR(beside.r, corner.r, 1.0f) << c.glare;
    }
    EXPECT_GT(spot.r, 250.0f);
    EXPECT_GT(corner.r, 60.0f);  // the adapted background is mid grey, not black
    EXPECT_LT(corner.r, 200.0f);
  }
  dropScene();
}

// The passes that leave out what a setting does not use (the star steps
// without the samples past the texture's edge, the tone mapping of one
// operator, the final pass without the glare of a frame that has none) draw
// exactly what the passes for every case draw: the same effect without them
// (as an effect of its own may come) gives the same star and the same final
// picture, byte for byte.
TEST_F(HDROpenGLTest, PassesOfOneSettingDrawWhatTheGeneralPassesDraw) {
  std::string text;
  {
    std::ifstream in(std::filesystem::path(TOLVO_SOURCE_DIR) / "data" / "data" / "fx" / "hdr.fx");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("HDR_TECHNIQUE(Star_", 0) == 0 || line.rfind("HDR_TECHNIQUE(FinalScenePass_", 0) == 0) continue;
      text += line + "\n";
    }
  }
  testsupport::TempDir temp;
  temp.write("fx/hdr.fx", text);
  Effect general(false);
  {
    testsupport::CwdGuard cwd;
    std::filesystem::current_path(temp.path());
    XMLNode node;
    ASSERT_TRUE(node.load(L"<EFFECT NAME=\"HDRGeneral\"><FILE FILENAME=\"fx\\hdr.fx\"/></EFFECT>", 1));
    ASSERT_TRUE(general.createFromNode(node));
  }
  ID3DXEffect* fx = general.getD3DXEffect();
  ASSERT_EQ(fx->GetTechniqueByName("Star_3"), nullptr);
  ASSERT_EQ(fx->GetTechniqueByName("FinalScenePass_Reinhard"), nullptr);
  ASSERT_NE(fx->GetTechniqueByName("FinalScenePass"), nullptr);
  ASSERT_NE(effect->getD3DXEffect()->GetTechniqueByName("Star_3"), nullptr);

  const LONG cx = static_cast<LONG>(W / 2), cy = static_cast<LONG>(H / 2);
  for (const bool glare : {true, false}) {
    makeScene(0.02f, glare ? 200.0f : 0.02f, RECT{cx - 8, cy - 8, cx + 8, cy + 8});
    for (int toneMap : {0, 1, 2}) {
      for (bool blueShift : {false, true}) {
        std::vector<BYTE> star[2], final[2];
        for (int which = 0; which < 2; ++which) {
          HDRRenderer hdr(device.get());
          double step = 0.1;
          hdr.setGameStep(&step);
          hdr.setEffect(which == 0 ? effect.get() : &general);
          hdr.setGlareType(4);  // a star whose last steps reach past the edge
          hdr.setToneMapping(toneMap);
          hdr.setBlueShift(blueShift);
          ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
          for (int i = 0; i < 3; ++i) frame(hdr);
          EXPECT_EQ(hdr.glareDrawn(), glare);
          star[which] = bytes(hdr.getStar(0).surf);
          final[which] = bytes(hdr.getFinal().surf);
        }
        EXPECT_TRUE(star[0] == star[1]) << toneMap << " " << blueShift << " " << glare;
        EXPECT_TRUE(final[0] == final[1]) << toneMap << " " << blueShift << " " << glare;
        EXPECT_FALSE(final[0].empty());
      }
    }
    dropScene();
  }
}

// A frame with nothing bright enough to glare (its bright pass empty) draws
// no bloom and no star, and its picture is the one the whole chain draws,
// byte for byte, also right after frames that glared; a bright spot draws
// them.
TEST_F(HDROpenGLTest, AFrameWithNothingBrightDrawsNoGlareAndTheSamePicture) {
  const LONG cx = static_cast<LONG>(W / 2), cy = static_cast<LONG>(H / 2);
  const RECT spot{cx - 8, cy - 8, cx + 8, cy + 8};
  std::vector<BYTE> bright[2], dim[2];
  for (int skip = 0; skip < 2; ++skip) {
    HDRRenderer::skipEmptyGlareSwitch() = skip == 1;
    HDRRenderer hdr(device.get());
    double step = 0.1;
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    hdr.setGlareType(4);  // bloom and star
    ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
    makeScene(0.05f, 200.0f, spot);
    for (int i = 0; i < 3; ++i) frame(hdr);
    EXPECT_TRUE(hdr.glareDrawn());
    bright[skip] = bytes(hdr.getFinal().surf);
    dropScene();
    makeScene(0.05f);
    for (int i = 0; i < 2; ++i) frame(hdr);
    EXPECT_EQ(hdr.glareDrawn(), skip == 0);
    EXPECT_EQ(texel(hdr.getStar(0), 1, 1).r, 0.0f);
    dim[skip] = bytes(hdr.getFinal().surf);
    dropScene();
  }
  HDRRenderer::skipEmptyGlareSwitch() = true;
  EXPECT_FALSE(dim[0].empty());
  EXPECT_TRUE(bright[0] == bright[1]);
  EXPECT_TRUE(dim[0] == dim[1]);
  EXPECT_FALSE(dim[0] == bright[0]);
}

// Given the frame's output (the back buffer) of the final target's size and
// format, the chain draws its picture there, the same as it draws into the
// final target, and that is the result; an output it cannot draw into in
// its place is left alone.
TEST_F(HDROpenGLTest, TheChainDrawsIntoTheFramesOutputInPlaceOfTheFinalTarget) {
  const LONG cx = static_cast<LONG>(W / 2), cy = static_cast<LONG>(H / 2);
  makeScene(0.05f, 200.0f, RECT{cx - 8, cy - 8, cx + 8, cy + 8});
  double step = 0.1;
  auto start = [&](HDRRenderer& hdr, int frames) {
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    EXPECT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
    for (int i = 0; i < frames; ++i) frame(hdr);
  };
  D3DSURFACE_DESC finalDesc{};
  std::vector<BYTE> expected;
  {
    HDRRenderer hdr(device.get());
    start(hdr, 3);
    expected = bytes(hdr.getFinal().surf);
    hdr.getFinal().surf->GetDesc(&finalDesc);
  }
  struct Case {
    UINT width;
    bool direct;
  } cases[] = {{W, true}, {W / 2, false}};
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(dev()->CreateTexture(c.width, H, 1, D3DUSAGE_RENDERTARGET, finalDesc.Format, D3DPOOL_DEFAULT, &texture,
                                   nullptr),
              D3D_OK);
    IDirect3DSurface9* output = nullptr;
    texture->GetSurfaceLevel(0, &output);
    dev()->ColorFill(output, nullptr, 0xff123456);
    const std::vector<BYTE> untouched = bytes(output);
    HDRRenderer hdr(device.get());
    start(hdr, 2);
    hdr.afterStage(HDRRenderer::HDR_FORWARD, scene->tex, scene->surf, true, output);
    IDirect3DTexture9* resultTexture = nullptr;
    IDirect3DSurface9* result = nullptr;
    hdr.getResult(resultTexture, result);
    if (c.direct) {
      EXPECT_EQ(result, output);
      EXPECT_TRUE(bytes(output) == expected);
    } else {
      EXPECT_EQ(result, hdr.getFinal().surf);
      EXPECT_TRUE(bytes(hdr.getFinal().surf) == expected);
      EXPECT_TRUE(bytes(output) == untouched);
    }
    output->Release();
    texture->Release();
  }
  dropScene();
}

// The adapted luminance follows a uniform scene by
// L' = L + (M - L)(1 - exp(-t / 0.5)), with t the game time gathered since
// the last step; small frame steps are gathered until they pass 1/30 s, so
// the rate does not depend on the frame rate; a paused clock stops it.
TEST_F(HDROpenGLTest, AdaptationMovesTowardTheSceneAtTheDocumentedRate) {
  // The first frame takes the first scene's luminance L0; then the scene
  // turns to M.
  const float L0 = 0.25f, M = 2.0f;
  makeScene(L0);
  HDRRenderer hdr(device.get());
  double step = 0.1;
  hdr.setGameStep(&step);
  hdr.setEffect(effect.get());
  ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
  frame(hdr);
  EXPECT_NEAR(adapted(hdr), L0, 0.01 * L0);
  dropScene();
  makeScene(M);
  auto expected = [&](double seconds) { return M + (L0 - M) * std::exp(-seconds / 0.5); };
  for (int n = 1; n <= 5; ++n) {
    frame(hdr);
    EXPECT_NEAR(adapted(hdr), expected(0.1 * n), 0.01 * M) << n;
  }
  // 0.5 s so far. Frames of 10 ms: the first three add nothing, the fourth
  // hands over 40 ms at once.
  step = 0.01;
  const float at = adapted(hdr);
  for (int n = 1; n <= 3; ++n) {
    frame(hdr);
    EXPECT_FLOAT_EQ(adapted(hdr), at) << n;
  }
  frame(hdr);
  EXPECT_NEAR(adapted(hdr), expected(0.54), 0.01 * M);
  EXPECT_GT(adapted(hdr), at);
  // Paused: nothing moves.
  step = 0.0;
  const float paused = adapted(hdr);
  for (int n = 0; n < 4; ++n) frame(hdr);
  EXPECT_FLOAT_EQ(adapted(hdr), paused);
  // A new scene graph takes the new scene's luminance at once and gathers
  // the time afresh from there.
  step = 0.02;
  frame(hdr);
  EXPECT_FLOAT_EQ(adapted(hdr), paused);
  dropScene();
  makeScene(L0);
  hdr.resetAdaptationTime();
  frame(hdr);
  const float taken = adapted(hdr);
  EXPECT_NEAR(taken, L0, 0.01 * L0);
  dropScene();
  makeScene(M);
  frame(hdr);
  EXPECT_FLOAT_EQ(adapted(hdr), taken);
  frame(hdr);
  EXPECT_NEAR(adapted(hdr), M + (L0 - M) * std::exp(-0.04 / 0.5), 0.01 * M);
  dropScene();
}

// New targets hold no luminance the eye had: the first frame on them takes
// the scene's own, whether the game runs or is paused, on the first targets
// and on those made again when HDR is switched off and on, so the first
// picture is tone-mapped to mid grey, not washed out to white.
TEST_F(HDROpenGLTest, TheFirstFrameOnNewTargetsTakesTheScenesLuminanceAtOnce) {
  for (double step : {0.1, 0.0}) {
    HDRRenderer hdr(device.get());
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    hdr.setGlareType(0);
    for (float luminance : {2.0f, 0.05f}) {
      makeScene(luminance);
      ASSERT_TRUE(hdr.setMode(0));
      ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
      frame(hdr);
      EXPECT_NEAR(adapted(hdr), luminance, 0.01f * luminance) << "step " << step;
      const RGBA centre = texel(hdr.getFinal(), W / 2, H / 2);
      EXPECT_GT(centre.r, 100.0f) << luminance << " step " << step;
      EXPECT_LT(centre.r, 160.0f) << luminance << " step " << step;
      dropScene();
    }
  }
}

// After adaptation every tone-mapping operator maps scenes from very dark to
// very bright into the displayable range without clipping; tone mapping off
// shows the scene as it is.
TEST_F(HDROpenGLTest, ToneMappedResultStaysWithinRange) {
  struct Case {
    float luminance;
    int toneMap;
    float low, high;  // the expected 8-bit value range at the centre
  } cases[] = {
      {0.001f, 1, 60, 110}, {1.0f, 1, 110, 145},    {1000.0f, 1, 110, 145}, {0.001f, 2, 80, 140},
      {1.0f, 2, 140, 175},  {1000.0f, 2, 140, 175}, {1000.0f, 0, 255, 255}, {0.25f, 0, 60, 68},
  };
  for (const Case& c : cases) {
    makeScene(c.luminance);
    HDRRenderer hdr(device.get());
    double step = 10.0;  // fully adapted in one step
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    hdr.setToneMapping(c.toneMap);
    hdr.setGlareType(0);
    ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
    frame(hdr);
    frame(hdr);
    const RGBA centre = texel(hdr.getFinal(), W / 2, H / 2);
    EXPECT_GE(centre.r, c.low) << c.luminance << " type " << c.toneMap;
    EXPECT_LE(centre.r, c.high) << c.luminance << " type " << c.toneMap;
    EXPECT_EQ(centre.r, centre.b) << c.luminance;  // grey stays grey without blue shift
    dropScene();
  }
}

// Blue shift turns a dim scene towards blue; a bright one keeps its grey.
TEST_F(HDROpenGLTest, BlueShiftTintsDimScenes) {
  for (float luminance : {0.02f, 5.0f}) {
    makeScene(luminance);
    HDRRenderer hdr(device.get());
    double step = 10.0;
    hdr.setGameStep(&step);
    hdr.setEffect(effect.get());
    hdr.setBlueShift(true);
    hdr.setGlareType(0);
    ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
    frame(hdr);
    frame(hdr);
    const RGBA centre = texel(hdr.getFinal(), W / 2, H / 2);
    if (luminance < 0.1f) {
      EXPECT_GT(centre.b, centre.r + 10.0f) << luminance;
    } else {
      EXPECT_EQ(centre.b, centre.r) << luminance;
    }
    dropScene();
  }
}

// Without an effect the chain shows its input unchanged.
TEST_F(HDROpenGLTest, WithoutAnEffectTheInputGoesThroughUnchanged) {
  makeScene(0.5f);
  HDRRenderer hdr(device.get());
  ASSERT_TRUE(hdr.setMode(HDRRenderer::HDR_FORWARD));
  frame(hdr);
  EXPECT_NEAR(texel(hdr.getFinal(), W / 2, H / 2).g, 128.0f, 1.0f);
  hdr.setEffect(effect.get());
  hdr.setEffect(nullptr);
  EXPECT_FALSE(hdr.makeHDR());
  dropScene();
}

// The whole frame: HDR switched on and off by the console between frames;
// the back buffer shows the tone-mapped forward result while it is on (also
// with the deferred stage's bit while deferred lighting is off), the plain
// one when it is off, and the dumps hold the chain's textures.
TEST_F(HDROpenGLTest, TheFrameGoesOnWhileHDRIsSwitchedAndTheBuffersAreSaved) {
  g_hdrMode = 0;
  SceneGraph graph;
  Effect plain(false);
  QuadObjekt quad(L"Quad", D3DXVECTOR3(0, 0, 0), device.get());
  quad.setEffect(&plain);
  quad.setRect(0, 0, static_cast<float>(W) / 2, static_cast<float>(H), 0.5f, 0xffff0000);
  std::vector<BaseObjekt*> list{&quad};
  RenderManager manager(device.get());
  XMLNode config;
  ASSERT_TRUE(
      config.load(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES>"
                  L"<HDR_RENDERING HDR_MODE=\"F\" TONEMAPPING=\"1\" GLARE_TYPE=\"0\"/></C>",
                  1));
  manager.load(config);
  manager.setScenegraph(&graph);
  manager.getRenderPass(L"Main")->setRenderParams(RenderParams(&list, nullptr, false, false, true));
  double step = 0.05;
  manager.setGameStep(&step);
  manager.getHDRRenderer()->setEffect(effect.get());
  auto backBuffer = [&](UINT x, UINT y) {
    IDirect3DSurface9* back = nullptr;
    dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    HDRRenderer::Target t;
    t.surf = back;
    const RGBA c = texel(t, x, y);
    back->Release();
    return c;
  };
  auto run = [&](const wchar_t* line) {
    TypedConsoleCommand typed(line);
    ConsoleCommandHub::getInstance().execute(typed);
    EXPECT_EQ(typed.getReply(), L"gesetzt") << line;
  };
  const UINT before = d3d9::liveDefaultPoolResources(dev());
  manager.render(*camera);
  EXPECT_EQ(backBuffer(W / 4, H / 2).r, 255.0f);  // plain red
  for (int round = 0; round < 2; ++round) {
    run(L"RP_HDR 1");
    for (int i = 0; i < 30; ++i) manager.render(*camera);
    const RGBA red = backBuffer(W / 4, H / 2), grey = backBuffer(3 * W / 4, H / 2);
    // Tone-mapped: the red half and the grey half both within range,
    // the red still red.
    EXPECT_LT(red.r, 250.0f) << round;
    EXPECT_GT(red.r, red.g + 40.0f) << round;
    EXPECT_LT(grey.r, 250.0f) << round;
    EXPECT_NEAR(grey.r, grey.g, 1.0f) << round;
    // Forward and post stage both: the chain maps again what the post stage
    // copied of the forward result, and the frame stays within range.
    run(L"RP_HDR 5");
    manager.render(*camera);
    manager.render(*camera);
    const RGBA twice = backBuffer(W / 4, H / 2);
    EXPECT_LT(twice.r, 250.0f) << round;
    EXPECT_GT(twice.r, twice.g + 40.0f) << round;
    if (round == 0) {
      testsupport::TempDir temp;
      run(L"RP_HDR_BloomStarScale 1 0.5");  // a setting does not stop the frames
      TypedConsoleCommand save(L"RP_HDR_SaveAll " + temp.wroot() + L"\\hdr");
      ConsoleCommandHub::getInstance().execute(save);
      EXPECT_EQ(save.getReply(), L"gespeichert!");
      D3DXIMAGE_INFO info{};
      ASSERT_EQ(D3DXGetImageInfoFromFileW((temp.wroot() + L"\\hdr\\m_hdr_src_tex.dds").c_str(), &info), D3D_OK);
      EXPECT_EQ(info.Format, D3DFMT_A16B16G16R16F);
      EXPECT_EQ(info.Width, W);
      ASSERT_EQ(D3DXGetImageInfoFromFileW((temp.wroot() + L"\\hdr\\m_hdr_AdaptedLum_Cur_tex.dds").c_str(), &info),
                D3D_OK);
      EXPECT_EQ(info.Format, D3DFMT_G16R16F);
      for (const char* f :
           {"m_hdr_scaled_tex.dds", "m_hdr_brightpass_tex.png", "m_hdr_bloom_tex[0].png", "m_hdr_star_tex[0].dds"}) {
        EXPECT_TRUE(std::filesystem::exists(temp / "hdr" / f)) << f;
      }
    }
    // The settings' "HDR on" (forward and deferred bits) while deferred
    // lighting is off: the deferred stage's chain maps the forward result.
    run(L"RP_HDR 3");
    for (int i = 0; i < 30; ++i) manager.render(*camera);
    const RGBA settings = backBuffer(W / 4, H / 2);
    EXPECT_LT(settings.r, 250.0f) << round;
    EXPECT_GT(settings.r, settings.g + 40.0f) << round;
    run(L"RP_HDR 0");
    manager.render(*camera);
    EXPECT_EQ(backBuffer(W / 4, H / 2).r, 255.0f) << round;
    EXPECT_EQ(d3d9::liveDefaultPoolResources(dev()), before) << round;
  }
  manager.unload();
}

// The demo data: the effects file names the HDR effect, and the demo scene's
// render configuration switches the chain on for every stage once the
// settings allow it.
TEST_F(HDROpenGLTest, TheDemoConfigurationFindsTheDemoHDREffect) {
  testsupport::CwdGuard cwd;
  std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
  XMLNode effects, render;
  ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
  ASSERT_TRUE(render.load(L"data\\scene\\demo_render.cfg"));
  EffectManager::getInstance()->load(effects);
  Effect* demo = EffectManager::getInstance()->getEffect(L"HDR");
  ASSERT_NE(demo, nullptr);
  ASSERT_TRUE(demo->isLoaded());
  {
    HDRRenderer hdr(device.get());
    ASSERT_NE(render.getChild(L"HDR_RENDERING"), nullptr);
    hdr.load(*render.getChild(L"HDR_RENDERING"));
    EXPECT_EQ(hdr.getEffect(), demo);
    EXPECT_EQ(hdr.getMode(), static_cast<DWORD>(HDRRenderer::HDR_ALL));
    EXPECT_TRUE(hdr.targetsCreated());
    EXPECT_EQ(hdr.getGlareDefinition().name, L"Cross Screen Filter");
    makeScene(0.2f, 50.0f, RECT{10, 10, 30, 30});
    double step = 0.1;
    hdr.setGameStep(&step);
    hdr.afterStage(HDRRenderer::HDR_POSTEFFECTS, scene->tex, scene->surf, true);
    EXPECT_TRUE(hdr.makeHDR());
    dropScene();
  }
  EffectManager::getInstance()->clear();
}

}  // namespace
