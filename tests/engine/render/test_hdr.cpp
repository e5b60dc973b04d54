// The HDR renderer: its mode bits and targets on the null device (switching
// at run time, the device cycle, the configuration node, the console, the
// buffer dumps), its sample patterns and glare library, and the chain itself
// on OpenGL (bloom, adaptation, tone mapping), read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/Effect.h"
#include "engine/render/HDRRenderer.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "platform/d3d9/core/half.h"
#include "platform/d3dx9/d3dx9tex.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using rendertest::QuadObjekt;
using rendertest::TestDevice;

using testsupport::parse;

// Restores g_hdrMode after a test.
struct HDRModeGuard {
  DWORD saved = g_hdrMode;
  ~HDRModeGuard() { g_hdrMode = saved; }
};

std::wstring execute(const std::wstring& line) {
  TypedConsoleCommand typed(line);
  ConsoleCommandHub::getInstance().execute(typed);
  return typed.getReply();
}

class HDRNullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.start(320, 240));
    camera = rendertest::makeCamera();
  }
  UINT live() { return d3d9::liveDefaultPoolResources(device.getDevice()); }

  HDRModeGuard guard;
  TestDevice device{false};
  std::unique_ptr<LookAtCamera> camera;
};

TEST_F(HDRNullTest, TargetsFollowTheModeAndTheGlobalSwitch) {
  g_hdrMode = 0;
  HDRRenderer hdr(&device);
  const UINT before = live();
  std::vector<DWORD> signalled;
  struct Listener : sigslot::has_slots<> {
    std::vector<DWORD>* out;
    void on(const DWORD& m) { out->push_back(m); }
  } listener;
  listener.out = &signalled;
  hdr.modeChangedSignal.connect(&listener, &Listener::on);

  // The configuration asks for all stages, the settings keep HDR off.
  hdr.load(parse(L"<HDR_RENDERING HDR_MODE=\"ALL\"/>"));
  EXPECT_EQ(hdr.getMode(), 0u);
  EXPECT_FALSE(hdr.targetsCreated());
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(signalled.empty());

  // The settings switch it on: 26 targets with their sizes and formats.
  g_hdrMode = 3;
  EXPECT_TRUE(hdr.setMode(3));
  EXPECT_EQ(hdr.getMode(), 3u);
  ASSERT_TRUE(hdr.targetsCreated());
  EXPECT_EQ(live(), before + 26);
  const UINT w = device.getScreenWidth(), h = device.getScreenHeight();
  EXPECT_EQ(hdr.getCropWidth(), w - w % 8);
  EXPECT_EQ(hdr.getCropHeight(), h - h % 8);
  auto desc = [](const HDRRenderer::Target& t) {
    D3DSURFACE_DESC d{};
    t.surf->GetDesc(&d);
    return d;
  };
  EXPECT_EQ(desc(hdr.getFinal()).Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(desc(hdr.getFinal()).Width, w);
  EXPECT_EQ(desc(hdr.getScaled()).Width, w / 4);
  EXPECT_EQ(desc(hdr.getScaled()).Format, D3DFMT_A16B16G16R16F);
  EXPECT_EQ(desc(hdr.getBrightPass()).Width, (w - w % 8) / 4 + 2);
  EXPECT_EQ(desc(hdr.getBloomSource()).Height, (h - h % 8) / 8 + 2);
  EXPECT_EQ(desc(hdr.getBloom(0)).Width, (w - w % 8) / 8);
  EXPECT_EQ(desc(hdr.getToneMap(3)).Width, 64u);
  EXPECT_EQ(desc(hdr.getAdaptedLuminance()).Format, D3DFMT_G16R16F);
  EXPECT_EQ(desc(hdr.getStar(11)).Format, D3DFMT_A16B16G16R16F);
  EXPECT_EQ(desc(hdr.getStar(0)).Width, (w - w % 8) / 8);
  // The glare of the configured type was taken with the targets.
  EXPECT_EQ(hdr.getGlareDefinition().name, L"Cross Screen Filter");

  // Off and on again several times: nothing stays behind.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(hdr.setMode(0));
    EXPECT_FALSE(hdr.targetsCreated());
    EXPECT_EQ(live(), before);
    EXPECT_TRUE(hdr.setMode(5));
    EXPECT_EQ(live(), before + 26);
  }
  hdr.setMode(0);
  EXPECT_EQ(live(), before);

  // A mode asked for while the settings say off falls back to 0, and the
  // listeners hear of the fallback.
  g_hdrMode = 0;
  signalled.clear();
  EXPECT_FALSE(hdr.setMode(1));
  EXPECT_EQ(hdr.getMode(), 0u);
  EXPECT_EQ(signalled, std::vector<DWORD>({1u, 0u}));
  EXPECT_EQ(live(), before);
}

TEST_F(HDRNullTest, ModeTokensOfTheConfiguration) {
  g_hdrMode = 7;
  struct Case {
    const wchar_t* tokens;
    DWORD mode;
  } cases[] = {
      {L"F D", 3}, {L"FORWARD,POST", 0}, {L"all", 0}, {L"ALL", 7}, {L"3", 4}, {L"P 1", 5}, {L"DEFERRED", 2},
  };
  for (const Case& c : cases) {
    HDRRenderer hdr(&device);
    hdr.load(parse(std::wstring(L"<H HDR_MODE=\"") + c.tokens + L"\"/>"));
    EXPECT_EQ(hdr.getMode(), c.mode) << c.tokens;
    EXPECT_EQ(hdr.targetsCreated(), c.mode != 0) << c.tokens;
  }
  HDRRenderer hdr(&device);
  hdr.load(
      parse(L"<H TONEMAPPING=\"2\" BLUESHIFT=\"1\" BLOOM_SCALE=\"0.75\" STAR_SCALE=\"0.25\" MIDDLE_GRAY=\"0.18\" "
            L"LUMINANCE=\"0.5\" BRIGHT_PASS=\"3 7\" GLARE_TYPE=\"8\" HDR_EFFECT=\"NoSuchEffect\"/>"));
  EXPECT_EQ(hdr.getToneMapping(), 2);
  EXPECT_TRUE(hdr.getBlueShift());
  EXPECT_FLOAT_EQ(hdr.getBloomScale(), 0.75f);
  EXPECT_FLOAT_EQ(hdr.getStarScale(), 0.25f);
  EXPECT_FLOAT_EQ(hdr.getMiddleGray(), 0.18f);
  EXPECT_FLOAT_EQ(hdr.getMinLuminance(), 0.5f);
  EXPECT_FLOAT_EQ(hdr.getMaxLuminance(), 3.40282347e38f);  // only one value given
  EXPECT_FLOAT_EQ(hdr.getBrightThreshold(), 3.0f);
  EXPECT_FLOAT_EQ(hdr.getBrightOffset(), 7.0f);
  EXPECT_EQ(hdr.getEffect(), nullptr);
  // The glare type waits for the next creation of the targets.
  EXPECT_EQ(hdr.getGlareType(), 8);
  EXPECT_TRUE(hdr.getGlareDefinition().name.empty());
  hdr.setMode(1);
  EXPECT_EQ(hdr.getGlareDefinition().name, L"Sunny Cross Filter");
  // The console's way takes effect at once; beyond 11 it is only stored.
  hdr.setGlareType(2);
  EXPECT_EQ(hdr.getGlareDefinition().name, L"Natural Bloom");
  hdr.setGlareType(12);
  EXPECT_EQ(hdr.getGlareType(), 12);
  EXPECT_EQ(hdr.getGlareDefinition().name, L"Natural Bloom");
}

TEST_F(HDRNullTest, TheDeviceCycleRebuildsTheTargetsOfAModeThatWasOn) {
  g_hdrMode = 1;
  const UINT before = live();
  {
    // Switched on by the configuration.
    HDRRenderer hdr(&device);
    hdr.load(parse(L"<H HDR_MODE=\"F\"/>"));
    ASSERT_TRUE(hdr.targetsCreated());
    const UINT withHDR = live();
    EXPECT_EQ(withHDR, before + 26);
    device.emitDeviceLost();
    EXPECT_FALSE(hdr.targetsCreated());
    EXPECT_EQ(hdr.getMode(), 1u);  // the loss leaves the mode alone
    EXPECT_LE(live() + 26, withHDR);
    device.emitDeviceLost();  // a second loss in a row is calm
    device.emitDeviceReset();
    EXPECT_TRUE(hdr.targetsCreated());
    EXPECT_EQ(hdr.getMode(), 1u);
    EXPECT_EQ(live(), withHDR);  // everything back, nothing twice
  }
  EXPECT_EQ(live(), before);
  {
    // Switched on by the settings only: it stays on across the cycle too.
    HDRRenderer hdr(&device);
    EXPECT_TRUE(hdr.setMode(1));
    device.emitDeviceLost();
    device.emitDeviceReset();
    EXPECT_TRUE(hdr.targetsCreated());
    EXPECT_EQ(hdr.getMode(), 1u);
    // Off: the cycle makes nothing.
    hdr.setMode(0);
    device.emitDeviceLost();
    device.emitDeviceReset();
    EXPECT_FALSE(hdr.targetsCreated());
    EXPECT_EQ(live(), before);
  }
}

TEST_F(HDRNullTest, ConsoleAndSettingsSwitchHDRWhileFramesGoOn) {
  g_hdrMode = 0;
  RenderManager manager(&device);
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES>"
            L"<HDR_RENDERING HDR_MODE=\"F\"/></C>"));
  SceneGraph graph;
  manager.setScenegraph(&graph);
  HDRRenderer& hdr = *manager.getHDRRenderer();
  ForwardRenderer& forward = *manager.getForwardRenderer();
  const UINT before = live();
  manager.render(*camera);

  struct Case {
    const wchar_t* line;
    DWORD mode;
    bool targets;
  } cases[] = {
      {L"rp_hdr 1", 1, true}, {L"RP_HDR 0", 0, false}, {L"RP_HDR 4", 4, true},
      {L"RP_HDR 5", 5, true}, {L"RP_HDR 0", 0, false}, {L"RP_HDR 3", 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(execute(c.line), L"gesetzt") << c.line;
    EXPECT_EQ(hdr.getMode(), c.mode) << c.line;
    EXPECT_EQ(g_hdrMode, c.mode) << c.line;
    EXPECT_EQ(hdr.targetsCreated(), c.targets) << c.line;
    // The forward stage renders into a float target exactly while its bit is set.
    EXPECT_EQ(forward.getHDRMode(), c.mode) << c.line;
    manager.render(*camera);
    manager.render(*camera);
    IDirect3DTexture9* t = nullptr;
    IDirect3DSurface9* s = nullptr;
    IDirect3DTexture9* ft = nullptr;
    IDirect3DSurface9* fs = nullptr;
    if (c.mode == 0) {
      // Nothing reads the forward picture: it went straight to the back buffer.
      EXPECT_FALSE(forward.getResult(ft, fs)) << c.line;
      continue;
    }
    hdr.getResult(t, s);
    ASSERT_TRUE(forward.getResult(ft, fs));
    // Without an effect the chain hands on a plain copy. Run last (after the
    // post-effect stage, or after the deferred stage with no post effect
    // drawing) it writes that straight into the back buffer; run after the
    // forward stage (modes 1 and 5) into its final target, which the
    // post-effect stage (no effect draws) hands on unchanged.
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device.getDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    back->Release();
    EXPECT_EQ(s, c.mode == 1 || c.mode == 5 ? hdr.getFinal().surf : back) << c.line;
  }
  // The settings' way.
  EXPECT_TRUE(manager.setHDRMode(0));
  EXPECT_EQ(live(), before);
  EXPECT_TRUE(manager.setHDRMode(4));
  manager.render(*camera);
  EXPECT_TRUE(manager.setHDRMode(0));
  manager.render(*camera);
  EXPECT_EQ(live(), before);
  EXPECT_EQ(manager.getFrameCount(), 15u);
  manager.unload();
}

TEST_F(HDRNullTest, ConsoleTunesTheChain) {
  RenderManager manager(&device);
  const HDRRenderer& hdr = *manager.getHDRRenderer();
  for (const wchar_t* line :
       {L"RP_HDR_MiddleGray 0.3", L"rp_hdr_tonemapping 2", L"RP_HDR_Blueshift 1", L"RP_HDR_BloomStarScale 0.5 0.25",
        L"RP_HDR_GlareType 9", L"RP_HDR_MinMaxLuminace 0.1 5", L"RP_HDR_BrightPassParams 2 4"}) {
    EXPECT_EQ(execute(line), L"gesetzt") << line;
  }
  EXPECT_FLOAT_EQ(hdr.getMiddleGray(), 0.3f);
  EXPECT_EQ(hdr.getToneMapping(), 2);
  EXPECT_TRUE(hdr.getBlueShift());
  EXPECT_FLOAT_EQ(hdr.getBloomScale(), 0.5f);
  EXPECT_FLOAT_EQ(hdr.getStarScale(), 0.25f);
  EXPECT_EQ(hdr.getGlareDefinition().name, L"Spectral Sunny Cross");  // at once
  EXPECT_FLOAT_EQ(hdr.getMinLuminance(), 0.1f);
  EXPECT_FLOAT_EQ(hdr.getMaxLuminance(), 5.0f);
  EXPECT_FLOAT_EQ(hdr.getBrightThreshold(), 2.0f);
  EXPECT_FLOAT_EQ(hdr.getBrightOffset(), 4.0f);
  // Too few numbers: the help line, nothing set.
  EXPECT_EQ(execute(L"RP_HDR_BloomStarScale 3"), L"RP_HDR_BloomStarScale bloom star; Bloom- und StarScale setzen");
  EXPECT_FLOAT_EQ(hdr.getBloomScale(), 0.5f);
}

TEST_F(HDRNullTest, StagesHandTheResultOnByModeBits) {
  g_hdrMode = 7;
  HDRRenderer hdr(&device);
  IDirect3DTexture9* stageTex = nullptr;
  IDirect3DSurface9* stageSurf = nullptr;
  ASSERT_EQ(device.getDevice()->CreateTexture(320, 240, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                              &stageTex, nullptr),
            D3D_OK);
  stageTex->GetSurfaceLevel(0, &stageSurf);
  struct Case {
    DWORD mode;
    bool forward, deferred, post;
  } cases[] = {
      {0, false, false, false}, {1, true, false, false}, {2, false, true, false}, {3, false, true, false},
      {4, false, false, true},  {5, true, false, true},  {6, false, false, true}, {7, false, false, true},
  };
  for (const Case& c : cases) {
    hdr.setMode(c.mode);
    EXPECT_EQ(hdr.runsAt(HDRRenderer::HDR_FORWARD), c.forward) << c.mode;
    EXPECT_EQ(hdr.runsAt(HDRRenderer::HDR_DEFERRED), c.deferred) << c.mode;
    EXPECT_EQ(hdr.runsAt(HDRRenderer::HDR_POSTEFFECTS), c.post) << c.mode;
  }
  // A stage without a result hands on the chain's input (null unless the
  // chain ran earlier in the frame).
  hdr.setMode(1);
  IDirect3DTexture9* t = nullptr;
  IDirect3DSurface9* s = nullptr;
  hdr.afterStage(HDRRenderer::HDR_DEFERRED, nullptr, nullptr, false);
  EXPECT_FALSE(hdr.getResult(t, s));
  EXPECT_EQ(s, nullptr);
  hdr.afterStage(HDRRenderer::HDR_FORWARD, stageTex, stageSurf, true);
  ASSERT_TRUE(hdr.getResult(t, s));
  EXPECT_EQ(s, hdr.getFinal().surf);
  hdr.afterStage(HDRRenderer::HDR_POSTEFFECTS, nullptr, nullptr, false);
  ASSERT_TRUE(hdr.getResult(t, s));
  EXPECT_EQ(s, stageSurf);
  hdr.setMode(0);
  stageSurf->Release();
  stageTex->Release();
}

TEST_F(HDRNullTest, SaveBuffersWritesTheDocumentedFiles) {
  g_hdrMode = 1;
  RenderManager manager(&device);
  manager.load(
      parse(L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES>"
            L"<HDR_RENDERING HDR_MODE=\"F\"/></C>"));
  SceneGraph graph;
  manager.setScenegraph(&graph);
  manager.render(*camera);
  testsupport::TempDir temp;
  const std::wstring dir = temp.wroot() + L"\\dump";
  EXPECT_EQ(execute(L"RP_HDR_SaveAll " + dir), L"gespeichert!");
  const std::vector<std::string> expected = {"m_hdr_src_tex.dds",        "m_hdr_scaled_tex.dds",
                                             "m_hdr_brightpass_tex.png", "m_hdr_AdaptedLum_Cur_tex.dds",
                                             "m_hdr_bloom_tex[0].png",   "m_hdr_star_tex[0].dds"};
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "dump")) {
    found.push_back(entry.path().filename().string());
    EXPECT_GT(std::filesystem::file_size(entry.path()), 0u);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(found, sorted);
  D3DXIMAGE_INFO info{};
  ASSERT_EQ(D3DXGetImageInfoFromFileW((dir + L"\\m_hdr_scaled_tex.dds").c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_A16B16G16R16F);
  EXPECT_EQ(info.Width, device.getScreenWidth() / 4);
  ASSERT_EQ(D3DXGetImageInfoFromFileW((dir + L"\\m_hdr_bloom_tex[0].png").c_str(), &info), D3D_OK);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);

  // A folder that exists already gets nothing (earlier dumps stay as they are).
  temp.file("old/keep.txt", "x");
  manager.getHDRRenderer()->saveBuffers(temp.wroot() + L"\\old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "old"), {}), 1);
  // Without targets nothing is written either.
  manager.setHDRMode(0);
  manager.getHDRRenderer()->saveBuffers(temp.wroot() + L"\\off");
  EXPECT_TRUE(std::filesystem::is_empty(temp / "off"));
  manager.unload();
}

TEST(HDRSamplePatterns, GaussBloomAndDownScaleOffsets) {
  D3DXVECTOR2 offsets[16];
  D3DXVECTOR4 weights[16];
  HDRRenderer::getSampleOffsetsGaussBlur5x5(64, 32, offsets, weights, 2.5f);
  float sum = 0.0f;
  for (int i = 0; i < 13; ++i) sum += weights[i].x;
  EXPECT_NEAR(sum, 2.5f, 1e-5f);
  EXPECT_FLOAT_EQ(offsets[0].x, -2.0f / 64.0f);  // x = -2 first, y inner
  EXPECT_FLOAT_EQ(offsets[0].y, 0.0f);
  EXPECT_FLOAT_EQ(offsets[12].x, 2.0f / 64.0f);
  EXPECT_GT(weights[6].x, weights[5].x);  // the centre weighs most

  float line[16];
  HDRRenderer::getSampleOffsetsBloom(100, line, weights, 3.0f, 2.0f);
  EXPECT_NEAR(weights[0].x, 2.0f / std::sqrt(18.0f * 3.14159265f), 1e-5f);
  EXPECT_NEAR(weights[0].x, 0.266f, 1e-3f);
  EXPECT_FLOAT_EQ(weights[0].w, 1.0f);
  EXPECT_FLOAT_EQ(line[3], 0.03f);
  EXPECT_FLOAT_EQ(line[10], -0.03f);
  EXPECT_FLOAT_EQ(weights[10].x, weights[3].x);

  HDRRenderer::getSampleOffsetsDownScale4x4(4, 8, offsets);
  EXPECT_FLOAT_EQ(offsets[0].x, -1.5f / 4.0f);
  EXPECT_FLOAT_EQ(offsets[0].y, -1.5f / 8.0f);
  EXPECT_FLOAT_EQ(offsets[7].x, 1.5f / 4.0f);  // x = 3, y = 1
  EXPECT_FLOAT_EQ(offsets[7].y, -0.5f / 8.0f);
  HDRRenderer::getSampleOffsetsDownScale2x2(10, 10, offsets);
  EXPECT_FLOAT_EQ(offsets[3].x, 0.05f);

  EXPECT_EQ(HDRRenderer::getTextureCoords(nullptr, nullptr, nullptr, nullptr, line), D3DERR_INVALIDCALL);
}

TEST(HDRGlareLibrary, EntriesAndTheirStars) {
  EXPECT_EQ(glareLibrary(0).name, L"Disable");
  EXPECT_EQ(glareLibrary(0).star.getLineCount(), 0);
  EXPECT_EQ(glareLibrary(2).star.getLineCount(), 0);
  EXPECT_FLOAT_EQ(glareLibrary(2).starLuminance, 0.0f);
  const GlareDefinition& spectral = glareLibrary(9);
  EXPECT_EQ(spectral.name, L"Spectral Sunny Cross");
  EXPECT_FLOAT_EQ(spectral.chromaticAberration, 1.5f);
  EXPECT_NEAR(spectral.starInclination, 3.14159265f / 4.0f, 1e-6f);
  ASSERT_EQ(spectral.star.getLineCount(), 8);
  EXPECT_FLOAT_EQ(spectral.star.lines[1].attenuation, 0.88f);
  EXPECT_FLOAT_EQ(spectral.star.lines[2].attenuation, 0.95f);
  EXPECT_NEAR(spectral.star.lines[2].inclination, 3.14159265f / 2.0f, 1e-6f);
  EXPECT_EQ(starLibrary(3).name, L"snowCross");
  EXPECT_NEAR(starLibrary(3).inclination, 20.0f * 3.14159265f / 180.0f, 1e-6f);
  EXPECT_EQ(glareLibrary(10).star.getLineCount(), 2);
  EXPECT_EQ(glareLibrary(11).name, L"Cine Camera Horizontal Slits");
}

}  // namespace
