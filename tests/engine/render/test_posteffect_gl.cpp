// The post effects of the demo on the OpenGL back end (offscreen): each kind
// changes the frame where it should and leaves it alone elsewhere, read back
// from the back buffer. Skipped where no OpenGL context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using rendertest::TestDevice;

struct Rect {
  float x0, y0, x1, y1, z;
  D3DCOLOR colour;
};

// Draws screen rectangles chosen by the technique of the pass: the frame's
// picture under T_DIFFUSE, depth greys, masks and the like under the
// others; nothing under a technique it has no rectangles for.
class LayerObjekt : public scenetest::BoxObjekt {
 public:
  LayerObjekt(const D3DXVECTOR3& centre, D3DInterface* d3d) : BoxObjekt(L"Layers", centre, 3.0f), m_d3d(d3d) {}
  void setRenderTechnique(const unsigned& technique, const int&) override { m_technique = static_cast<int>(technique); }
  void add(int technique, const Rect& r) { m_layers[technique].push_back(r); }
  // Vertical stripes two pixels wide, white on black, over the rectangle.
  void addStripes(float x0, float y0, float x1, float y1) {
    add(T_DIFFUSE, {x0, y0, x1, y1, 0.6f, 0xff000000});
    for (float x = x0; x < x1; x += 4) add(T_DIFFUSE, {x, y0, std::min(x + 2, x1), y1, 0.5f, 0xffffffff});
  }
  void render(Camera&) override {
    auto it = m_layers.find(m_technique);
    if (it == m_layers.end()) return;
    IDirect3DDevice9* dev = m_d3d->getDevice();
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    for (const Rect& r : it->second) {
      struct V {
        float x, y, z, rhw;
        D3DCOLOR c;
      } v[4] = {{r.x0, r.y0, r.z, 1, r.colour},
                {r.x1, r.y0, r.z, 1, r.colour},
                {r.x0, r.y1, r.z, 1, r.colour},
                {r.x1, r.y1, r.z, 1, r.colour}};
      dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    }
  }

 private:
  D3DInterface* m_d3d;
  std::map<int, std::vector<Rect>> m_layers;
  int m_technique = T_DIFFUSE;
};

D3DCOLOR grey(float v) {
  const BYTE b = static_cast<BYTE>(v * 255.0f + 0.5f);
  return D3DCOLOR_ARGB(255, b, b, b);
}

class PostEffectOpenGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!d3d9::openGLAvailable(&why)) GTEST_SKIP() << "no OpenGL context here: " << why;
    D3DInterface::getInstance();
    device = std::make_unique<TestDevice>(true);
    ASSERT_TRUE(device->start(320, 240));
    W = static_cast<float>(device->getScreenWidth());
    H = static_cast<float>(device->getScreenHeight());
    camera = rendertest::makeCamera();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Effect::useEffectCache = false;
    Effect::writeEffectCache = false;
    Effect::setDeviceInterface(device.get());
    EffectManager::getInstance()->clear();
    XMLNode effects;
    ASSERT_TRUE(effects.load(L"data\\fx\\fx_config.cfg"));
    EffectManager::getInstance()->load(effects);
    for (const wchar_t* name : {L"PostBlur", L"PostDepthOfField", L"PostMotionBlur", L"PostWeather", L"PostGodrays",
                                L"PostGodraysShafts", L"PostGodraysAdd", L"PostMask"}) {
      Effect* fx = EffectManager::getInstance()->getEffect(name);
      ASSERT_TRUE(fx != nullptr && fx->getD3DXEffect() != nullptr) << "effect does not compile: " << name;
    }
    layers = std::make_unique<LayerObjekt>(D3DXVECTOR3(0, 0, 0), device.get());
    layers->setEffect(&plain);
    layers->setInPass(true);
    graph.addObject(layers.get(), true);
    graph.updateHierarchy(nullptr);
    manager = std::make_unique<RenderManager>(device.get());
  }
  void TearDown() override {
    manager.reset();
    if (layers) graph.removeObject(layers.get(), true);
    EffectManager::getInstance()->clear();
    Effect::setDeviceInterface(nullptr);
    Effect::useEffectCache = true;
    Effect::writeEffectCache = true;
    std::filesystem::current_path(previous);
  }
  void configure(const std::wstring& text) {
    XMLNode node;
    ASSERT_TRUE(node.load(
        L"<C><RENDERPASS NAME=\"Main\"/><ACTIVE_RENDERPASSES>\"|Main|\"</ACTIVE_RENDERPASSES>" + text + L"</C>", 1));
    manager->load(node);
    manager->setScenegraph(&graph);
  }
  void frame(Camera& view) { manager->render(view); }
  // The back buffer's red channel along a row, x from x0 to x1 (excl.).
  std::vector<int> row(UINT y, UINT x0, UINT x1) {
    std::vector<int> out;
    IDirect3DSurface9* back = nullptr;
    IDirect3DDevice9* dev = device->getDevice();
    if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return out;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        dev->GetRenderTargetData(back, copy) == D3D_OK) {
      D3DLOCKED_RECT locked{};
      if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
        const auto* line = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) +
                                                             y * static_cast<UINT>(locked.Pitch));
        for (UINT x = x0; x < x1; ++x) out.push_back(static_cast<int>((line[x] >> 16) & 0xff));
        copy->UnlockRect();
      }
    }
    if (copy != nullptr) copy->Release();
    back->Release();
    return out;
  }
  // How far the red channel swings along a row segment: about 255 over
  // sharp stripes, little over blurred ones.
  int contrast(UINT y, UINT x0, UINT x1) {
    const std::vector<int> r = row(y, x0, x1);
    if (r.empty()) return -1;
    return *std::max_element(r.begin(), r.end()) - *std::min_element(r.begin(), r.end());
  }
  UINT live() { return d3d9::liveDefaultPoolResources(device->getDevice()); }
  // The contrast along the middle row in the left and the right half.
  int leftContrast() { return contrast(midY(), x(0.06f), x(0.44f)); }
  int rightContrast() { return contrast(midY(), x(0.56f), x(0.94f)); }
  UINT x(float share) const { return static_cast<UINT>(W * share); }
  UINT midY() const { return static_cast<UINT>(H / 2); }
  std::wstring command(const std::wstring& line) {
    TypedConsoleCommand typed(line);
    bool handled = false;
    manager->execute(typed, handled);
    return typed.getReply();
  }

  std::filesystem::path previous = std::filesystem::current_path();
  std::unique_ptr<TestDevice> device;
  std::unique_ptr<LookAtCamera> camera;
  float W = 0, H = 0;
  SceneGraph graph;
  Effect plain{false};
  std::unique_ptr<LayerObjekt> layers;
  std::unique_ptr<RenderManager> manager;
};

// The blur the depth of field and the masks build on: it leaves the
// original image alone, so later effects can still read it sharp.
const wchar_t* const kBlur =
    L"<POSTEFFECT NAME=\"Blur\" EFFECT=\"PostBlur\" PRIORITY=\"LOW\" MAKE_ORIGINAL=\"0\">"
    L"<FLOAT_PARAM_1 VALUE=\"1\"/></POSTEFFECT>";

// Near stripes (linear depth 0.2, the focal distance) on the left, far ones
// (0.8) on the right: the far half blurs, the near half stays as drawn.
TEST_F(PostEffectOpenGLTest, DepthOfFieldBlursWhatIsOutOfFocusOnly) {
  layers->addStripes(0, 0, W / 2, H);
  layers->addStripes(W / 2, 0, W, H);
  layers->add(T_DEPTH_LINEAR, {0, 0, W / 2, H, 0.5f, grey(0.2f)});
  layers->add(T_DEPTH_LINEAR, {W / 2, 0, W, H, 0.5f, grey(0.8f)});
  configure(L"");
  frame(*camera);
  const std::vector<int> before = row(midY(), x(0.06f), x(0.44f));
  ASSERT_GT(rightContrast(), 200) << "the stripes are drawn sharp without post effects";

  manager->unload();
  configure(std::wstring(L"<RENDERPASS NAME=\"Depth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>") + kBlur +
            L"<POSTEFFECT NAME=\"Focus\" TYPE=\"DOF_COMBINE\" EFFECT=\"PostDepthOfField\">"
            L"<FOCAL FOCAL_DIST=\"20\" FOCAL_LENGTH=\"10\" MAX_BLUR=\"1\" USE_CAMERA_PARAMS=\"0\"/>"
            L"<EXTRA_PASS NAME=\"Depth\" CLEAR_COLOR=\"FFFFFFFF\"/></POSTEFFECT>"
            L"<ACTIVE_POSTEFFECTS>\"|Blur|\" \"|Focus|\"</ACTIVE_POSTEFFECTS>");
  ASSERT_EQ(manager->getActivePostEffects().size(), 2u);
  frame(*camera);
  const std::vector<int> after = row(midY(), x(0.06f), x(0.44f));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    ASSERT_NEAR(after[i], before[i], 2) << "in focus: nothing changes (but rounding), pixel " << i;
  }
  EXPECT_LT(rightContrast(), 120) << "out of focus: the stripes blur";

  // Off and on again at run time: the frame goes on sharp, then blurred,
  // and the extra pass's target comes and goes with its effect.
  EXPECT_EQ(command(L"RP_POST_removeActiveEffect Focus"), L"entfernt");

  EXPECT_EQ(command(L"RP_POST_removeActiveEffect Blur"), L"entfernt");
  frame(*camera);
  EXPECT_GT(rightContrast(), 200);
  const UINT baseline = live();
  EXPECT_EQ(command(L"RP_POST_addActiveEffect Blur"), L"gesetzt");
  EXPECT_EQ(command(L"RP_POST_addActiveEffect Focus"), L"gesetzt");
  frame(*camera);
  EXPECT_LT(rightContrast(), 120);
  EXPECT_EQ(live(), baseline + 1) << "the depth target";

  // The quality setting skips both (skip priority 2 below the level 3).
  manager->setSkipPostEffects(3);
  manager->getPostEffect(L"Blur")->setSkipPriority(2);
  manager->getPostEffect(L"Focus")->setSkipPriority(2);
  frame(*camera);
  EXPECT_GT(rightContrast(), 200) << "skipped effects draw nothing";
  manager->setSkipPostEffects(0);
  frame(*camera);
  EXPECT_LT(rightContrast(), 120);
  command(L"RP_POST_removeActiveEffect DepthOfField");  // no such effect: nothing happens
  command(L"RP_POST_removeActiveEffect Focus");
  frame(*camera);
  EXPECT_EQ(live(), baseline) << "no target left behind";

  // The blur at half size (the quad scaled down) and the focus enlarging
  // it again: the same split.
  manager->unload();
  configure(
      L"<RENDERPASS NAME=\"Depth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
      L"<POSTEFFECT NAME=\"Blur\" EFFECT=\"PostBlur\" PRIORITY=\"LOW\" MAKE_ORIGINAL=\"0\">"
      L"<SCALING X=\"0.5\" Y=\"0.5\"/><FLOAT_PARAM_1 VALUE=\"1\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Focus\" TYPE=\"DOF_COMBINE\" EFFECT=\"PostDepthOfField\"><SCALING X=\"2\" Y=\"2\"/>"
      L"<FOCAL FOCAL_DIST=\"20\" FOCAL_LENGTH=\"10\" USE_CAMERA_PARAMS=\"0\"/>"
      L"<EXTRA_PASS NAME=\"Depth\" CLEAR_COLOR=\"FFFFFFFF\"/></POSTEFFECT>"
      L"<ACTIVE_POSTEFFECTS>\"|Blur|\" \"|Focus|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  EXPECT_GT(leftContrast(), 245);
  EXPECT_LT(rightContrast(), 120);
  EXPECT_FLOAT_EQ(manager->getPostEffectRenderer()->quadScaleX(), 1.0f) << "full size again after the chain";
}

// Post effects whose effect is not there (a missing name stands for a
// shader that does not compile): a group with such a member, a lone effect,
// and a pair in the chain whose shrinking half is missing: the frame is the
// frame without them, neither blurred nor enlarged.
TEST_F(PostEffectOpenGLTest, EffectsThatCannotLoadHandTheImageOn) {
  layers->addStripes(0, 0, W / 2, H);
  layers->addStripes(W / 2, 0, W, H);
  layers->add(T_DEPTH_LINEAR, {0, 0, W, H, 0.5f, grey(0.8f)});
  configure(L"");
  frame(*camera);
  const std::vector<int> plain = row(midY(), 0, static_cast<UINT>(W));
  const std::vector<int> plainTop = row(static_cast<UINT>(H / 4), 0, static_cast<UINT>(W));

  manager->unload();
  configure(
      L"<RENDERPASS NAME=\"Depth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
      L"<POSTEFFECT NAME=\"Focus\" TYPE=\"COMBINATION\" PRIORITY=\"LOW\">"
      L"<POSTEFFECT NAME=\"FocusBlur\" EFFECT=\"NoSuchBlur\" MAKE_ORIGINAL=\"0\"><SCALING X=\"0.5\" Y=\"0.5\"/>"
      L"</POSTEFFECT>"
      L"<POSTEFFECT NAME=\"FocusCombine\" TYPE=\"DOF_COMBINE\" EFFECT=\"PostDepthOfField\"><SCALING X=\"2\" Y=\"2\"/>"
      L"<FOCAL FOCAL_DIST=\"20\" FOCAL_LENGTH=\"10\" USE_CAMERA_PARAMS=\"0\"/>"
      L"<EXTRA_PASS NAME=\"Depth\" CLEAR_COLOR=\"FFFFFFFF\"/></POSTEFFECT></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Lone\" EFFECT=\"NoSuchEffect\" PRIORITY=\"MED\"/>"
      L"<POSTEFFECT NAME=\"Half\" EFFECT=\"NoSuchHalf\" PRIORITY=\"HIGH\" MAKE_ORIGINAL=\"0\">"
      L"<SCALING X=\"0.5\" Y=\"0.5\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Double\" EFFECT=\"PostBlur\" PRIORITY=\"HIGH 1\"><SCALING X=\"2\" Y=\"2\"/>"
      L"<FLOAT_PARAM_1 VALUE=\"0\"/></POSTEFFECT>"
      L"<ACTIVE_POSTEFFECTS>\"|Focus|\" \"|Lone|\" \"|Half|\" \"|Double|\"</ACTIVE_POSTEFFECTS>");
  ASSERT_EQ(manager->getActivePostEffects().size(), 4u);
  EXPECT_FALSE(manager->getPostEffect(L"Focus")->canDraw());
  EXPECT_FALSE(manager->getPostEffect(L"Lone")->canDraw());
  EXPECT_TRUE(manager->getPostEffect(L"Double")->canDraw());
  frame(*camera);
  const std::vector<int> after = row(midY(), 0, static_cast<UINT>(W));
  const std::vector<int> afterTop = row(static_cast<UINT>(H / 4), 0, static_cast<UINT>(W));
  ASSERT_EQ(after.size(), plain.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    ASSERT_NEAR(after[i], plain[i], 2) << "middle row, pixel " << i;
    ASSERT_NEAR(afterTop[i], plainTop[i], 2) << "upper row, pixel " << i;
  }
  EXPECT_FLOAT_EQ(manager->getPostEffectRenderer()->quadScaleX(), 1.0f);
}

// The chain's last picture goes to the frame as the chain hands it on: an
// effect that draws after another reads that one's picture, and a last
// effect that leaves the original alone (the blur the depth of field builds
// on) leaves the frame as it came.
TEST_F(PostEffectOpenGLTest, EachEffectReadsThePictureBeforeItAndTheFrameIsTheChainsResult) {
  layers->addStripes(0, 0, W, H);
  auto blur = [](const wchar_t* name, const wchar_t* priority, const wchar_t* makeOriginal) {
    return std::wstring(L"<POSTEFFECT NAME=\"") + name + L"\" EFFECT=\"PostBlur\" PRIORITY=\"" + priority +
           L"\" MAKE_ORIGINAL=\"" + makeOriginal + L"\"><FLOAT_PARAM_1 VALUE=\"0.5\"/></POSTEFFECT>";
  };
  configure(L"");
  frame(*camera);
  const std::vector<int> plain = row(midY(), 0, static_cast<UINT>(W));
  const int sharp = contrast(midY(), x(0.1f), x(0.9f));

  manager->unload();
  configure(blur(L"Keeps", L"LOW", L"0") + L"<ACTIVE_POSTEFFECTS>\"|Keeps|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  EXPECT_EQ(row(midY(), 0, static_cast<UINT>(W)), plain);

  manager->unload();
  configure(blur(L"Once", L"LOW", L"1") +
            L"<POSTEFFECT NAME=\"Off\" EFFECT=\"PostBlur\" PRIORITY=\"HIGH\" ENABLE=\"0\"/>" +
            L"<ACTIVE_POSTEFFECTS>\"|Once|\" \"|Off|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  const int once = contrast(midY(), x(0.1f), x(0.9f));
  EXPECT_LT(once, sharp - 40);

  manager->unload();
  configure(blur(L"First", L"LOW", L"1") + blur(L"Second", L"HIGH", L"1") +
            L"<ACTIVE_POSTEFFECTS>\"|First|\" \"|Second|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  EXPECT_LT(contrast(midY(), x(0.1f), x(0.9f)), once - 10) << "the second blur read the first one's picture";
}

// A mask drawn by an extra pass keeps the original image where it is set;
// elsewhere the blurred current image shows.
TEST_F(PostEffectOpenGLTest, MaskKeepsTheMaskedArea) {
  layers->addStripes(0, 0, W, H);
  layers->add(T_MASK, {0, 0, W / 2, H, 0.5f, 0xffffffff});
  configure(std::wstring(L"<RENDERPASS NAME=\"MaskPass\" TECHNIQUE=\"T_MASK\"/>") + kBlur +
            L"<POSTEFFECT NAME=\"Keep\" TYPE=\"MASK\" EFFECT=\"PostMask\">"
            L"<MASK_PARAMS SRC=\"ORIGINAL\" DST=\"ACTUAL\" MASK=\"EXTRA\" USE_ONLY_MASK_ALPHA=\"1\"/>"
            L"<EXTRA_PASS NAME=\"MaskPass\" CLEAR_COLOR=\"00000000\"/></POSTEFFECT>"
            L"<ACTIVE_POSTEFFECTS>\"|Keep|\" \"|Blur|\"</ACTIVE_POSTEFFECTS>");
  // Sorted by priority: the blur (LOW) before the mask (MED).
  ASSERT_EQ(manager->getActivePostEffects().size(), 2u);
  EXPECT_EQ(manager->getActivePostEffects()[0]->getName(), L"Blur");
  frame(*camera);
  EXPECT_GT(leftContrast(), 200) << "masked: the original stripes";
  EXPECT_LT(rightContrast(), 120) << "unmasked: blurred";

  // Inverting the mask swaps the halves.
  manager->unload();
  configure(std::wstring(L"<RENDERPASS NAME=\"MaskPass\" TECHNIQUE=\"T_MASK\"/>") + kBlur +
            L"<POSTEFFECT NAME=\"Keep\" TYPE=\"MASK\" EFFECT=\"PostMask\">"
            L"<MASK_PARAMS SRC=\"ORIGINAL\" DST=\"ACTUAL\" MASK=\"EXTRA\" MODIFIERS=\"INV_MASK\"/>"
            L"<EXTRA_PASS NAME=\"MaskPass\" CLEAR_COLOR=\"00000000\"/></POSTEFFECT>"
            L"<ACTIVE_POSTEFFECTS>\"|Keep|\" \"|Blur|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  EXPECT_LT(leftContrast(), 120);
  EXPECT_GT(rightContrast(), 200);
}

// The camera turning between two frames blurs the picture; a still camera
// leaves it sharp.
TEST_F(PostEffectOpenGLTest, MotionBlurFollowsTheCamerasMovement) {
  layers->addStripes(0, 0, W, H);
  layers->add(T_DEPTH, {0, 0, W, H, 0.5f, grey(0.5f)});
  configure(
      L"<RENDERPASS NAME=\"DepthZ\" TECHNIQUE=\"T_DEPTH\"/>"
      L"<POSTEFFECT NAME=\"Motion\" TYPE=\"MOTION_BLUR\" EFFECT=\"PostMotionBlur\">"
      L"<FLOAT_PARAM_1 VALUE=\"1\"/><FLOAT_PARAM_2 VALUE=\"40\"/>"
      L"<EXTRA_PASS NAME=\"DepthZ\" SPECIAL_FORMAT=\"R32F\"/></POSTEFFECT>"
      L"<ACTIVE_POSTEFFECTS>\"|Motion|\"</ACTIVE_POSTEFFECTS>");
  frame(*camera);
  EXPECT_GT(contrast(midY(), x(0.3f), x(0.7f)), 200) << "the first frame has no motion";
  frame(*camera);
  EXPECT_GT(contrast(midY(), x(0.3f), x(0.7f)), 200) << "a still camera";
  camera->setLookAtPosition(D3DXVECTOR3(0.6f, 0, 0));
  camera->updateMatrices();
  frame(*camera);
  EXPECT_LT(contrast(midY(), x(0.3f), x(0.7f)), 150) << "the turn blurs";
  frame(*camera);
  EXPECT_GT(contrast(midY(), x(0.3f), x(0.7f)), 200) << "still again";
}

// Rain streaks over a black picture: some pixels take the drops' colour,
// most stay; without opacity nothing changes.
TEST_F(PostEffectOpenGLTest, WeatherDrawsRainOverThePicture) {
  layers->add(T_DIFFUSE, {0, 0, W, H, 0.5f, 0xff000000});
  const std::wstring rain =
      L"<POSTEFFECT NAME=\"Rain\" TYPE=\"WEATHER\" EFFECT=\"PostWeather\">"
      L"<VEC4_PARAM_1 X=\"1\" Y=\"1\" Z=\"1\" W=\"OPACITY\"/><VEC4_PARAM_2 X=\"40\" Y=\"5\" Z=\"3\"/>"
      L"<VEC4_PARAM_3 X=\"0.5\"/></POSTEFFECT><ACTIVE_POSTEFFECTS>\"|Rain|\"</ACTIVE_POSTEFFECTS>";
  auto litPixels = [&] {
    int lit = 0;
    for (UINT y = 0; y < static_cast<UINT>(H); y += 4) {
      for (int v : row(y, 0, static_cast<UINT>(W))) lit += v > 60 ? 1 : 0;
    }
    return lit;
  };
  std::wstring opaque = rain;
  opaque.replace(opaque.find(L"OPACITY"), 7, L"1");
  configure(opaque);
  manager->update(0.25);
  frame(*camera);
  const int lit = litPixels();
  EXPECT_GT(lit, 20) << "drops fall";
  EXPECT_LT(lit, static_cast<int>(W * H / 4 / 3)) << "but most of the picture stays";
  manager->unload();
  std::wstring clear = rain;
  clear.replace(clear.find(L"OPACITY"), 7, L"0");
  configure(clear);
  frame(*camera);
  EXPECT_EQ(litPixels(), 0);
}

// A bright square in front of the sun sends shafts outwards; with the sun
// behind the camera there are none. The effect in one pass, and as the demo
// draws it: smeared at half size, then added at full size.
class GodraysOpenGLTest : public PostEffectOpenGLTest {
 protected:
  // The effects named take the parameters (each member of a group).
  void expectShaftsFromTheSunsSideOnly(const std::wstring& effect, const std::vector<const wchar_t*>& members) {
    XMLNode sunlight;
    ASSERT_TRUE(sunlight.load(L"data\\scene\\menu_sunlight.cfg"));
    graph.getSunLightSystem().loadFromNode(sunlight);
    graph.getSunLightSystem().setTimeOfDay(6, 0, 0);
    const D3DXVECTOR3 s = graph.getSunLightSystem().getLightDirection();
    ASSERT_LT(std::fabs(s.y), 0.9f);
    layers->add(T_DIFFUSE, {0, 0, W, H, 0.6f, 0xff000000});
    layers->add(T_DIFFUSE, {W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20, 0.5f, 0xffffffff});
    configure(effect + L"<ACTIVE_POSTEFFECTS>\"|Rays|\"</ACTIVE_POSTEFFECTS>");
    ASSERT_NE(manager->getPostEffect(L"Rays"), nullptr);
    for (const wchar_t* name : members) {
      PostEffect* rays = manager->getPostEffect(name);
      ASSERT_NE(rays, nullptr) << name;
      EXPECT_TRUE(rays->setFloat(L"Strength", 6.0f));
      EXPECT_TRUE(rays->setFloat(L"Threshold", 0.5f));
      EXPECT_TRUE(rays->setFloat(L"Decay", 0.98f));
      EXPECT_TRUE(rays->setFloat(L"Length", 0.9f));
      EXPECT_TRUE(rays->setVector(L"Colour", D3DXVECTOR4(1, 1, 1, 0)));
    }
    // Looking at the sun, the square stands between the eye and the sun.
    LookAtCamera towards(L"Towards");
    towards.setAspectRatio(W / H);
    towards.setNearFar(1.0, 101.0);
    towards.setEyePosition(D3DXVECTOR3(0, 0, 0) - s * 10.0f);
    towards.setLookAtPosition(D3DXVECTOR3(0, 0, 0));
    towards.updateMatrices();
    frame(towards);
    const int beside = row(midY(), x(0.5f) + 40, x(0.5f) + 41)[0];
    EXPECT_GT(beside, 20) << "light shafts beside the square";
    EXPECT_EQ(row(midY(), x(0.5f), x(0.5f) + 1)[0], 255);
    // Looking away from the sun: the same picture, no shafts.
    LookAtCamera away(L"Away");
    away.setAspectRatio(W / H);
    away.setNearFar(1.0, 101.0);
    away.setEyePosition(D3DXVECTOR3(0, 0, 0) + s * 10.0f);
    away.setLookAtPosition(D3DXVECTOR3(0, 0, 0));
    away.updateMatrices();
    frame(away);
    EXPECT_EQ(row(midY(), x(0.5f) + 40, x(0.5f) + 41)[0], 0);
  }
  static std::wstring rays(const wchar_t* name, const wchar_t* effect, const wchar_t* extra) {
    return std::wstring(L"<POSTEFFECT NAME=\"") + name + L"\" TYPE=\"GODRAYS\" EFFECT=\"" + effect + L"\"" + extra +
           L"<GODRAY_PARAMS USE_INTERPOLATION=\"0\"/>"
           L"<STRING_MAPPING STRING=\"Strength\" MAPPING=\"FLOAT\" PARAM_NR=\"0\"/>"
           L"<STRING_MAPPING STRING=\"Threshold\" MAPPING=\"FLOAT\" PARAM_NR=\"1\"/>"
           L"<STRING_MAPPING STRING=\"Decay\" MAPPING=\"FLOAT\" PARAM_NR=\"2\"/>"
           L"<STRING_MAPPING STRING=\"Length\" MAPPING=\"FLOAT\" PARAM_NR=\"3\"/>"
           L"<STRING_MAPPING STRING=\"Colour\" MAPPING=\"VECTOR\" PARAM_NR=\"4\"/></POSTEFFECT>";
  }
};

TEST_F(GodraysOpenGLTest, GodraysShineFromTheSunsSideOnly) {
  expectShaftsFromTheSunsSideOnly(rays(L"Rays", L"PostGodrays", L">"), {L"Rays"});
}

TEST_F(GodraysOpenGLTest, HalfSizeShaftsShineFromTheSunsSideOnly) {
  expectShaftsFromTheSunsSideOnly(
      L"<POSTEFFECT NAME=\"Rays\" TYPE=\"COMBINATION\">" +
          rays(L"Rays_Shafts", L"PostGodraysShafts", L" MAKE_ORIGINAL=\"0\"><SCALING X=\"0.5\" Y=\"0.5\"/>") +
          rays(L"Rays_Add", L"PostGodraysAdd", L"><SCALING X=\"2\" Y=\"2\"/>") + L"</POSTEFFECT>",
      {L"Rays_Shafts", L"Rays_Add"});
}

// Without shafts (a sun behind the camera, or no strength) the adding stage
// would draw the original unchanged: it hands the original on in its place,
// to the effects after it too, even where the effect before it left the
// current image blurred and the original sharp.
TEST_F(GodraysOpenGLTest, WithoutShaftsTheAddingStageHandsOnTheOriginal) {
  XMLNode sunlight;
  ASSERT_TRUE(sunlight.load(L"data\\scene\\menu_sunlight.cfg"));
  graph.getSunLightSystem().loadFromNode(sunlight);
  graph.getSunLightSystem().setTimeOfDay(6, 0, 0);
  const D3DXVECTOR3 s = graph.getSunLightSystem().getLightDirection();
  layers->addStripes(0, 0, W, H);
  configure(L"");
  LookAtCamera view(L"View");
  view.setAspectRatio(W / H);
  view.setNearFar(1.0, 101.0);
  view.setLookAtPosition(D3DXVECTOR3(0, 0, 0));
  frame(view);
  const std::vector<int> drawn = row(midY(), 0, x(1.0f));
  ASSERT_GT(contrast(midY(), 0, x(1.0f)), 200);
  struct Case {
    const char* what;
    float towardsSun;  // the eye's side of the sun: -1 looks at it, 1 away
    float strength;
  } cases[] = {{"the sun behind the camera", 1.0f, 6.0f}, {"shafts without strength", -1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    configure(std::wstring(kBlur) + L"<POSTEFFECT NAME=\"Rays\" TYPE=\"COMBINATION\">" +
              rays(L"Rays_Shafts", L"PostGodraysShafts", L" MAKE_ORIGINAL=\"0\"><SCALING X=\"0.5\" Y=\"0.5\"/>") +
              rays(L"Rays_Add", L"PostGodraysAdd", L"><SCALING X=\"2\" Y=\"2\"/>") +
              L"</POSTEFFECT><POSTEFFECT NAME=\"Copy\" EFFECT=\"PostBlur\" PRIORITY=\"HIGH\">"
              L"<FLOAT_PARAM_1 VALUE=\"0\"/></POSTEFFECT>"
              L"<ACTIVE_POSTEFFECTS>\"|Blur|\" \"|Rays|\" \"|Copy|\"</ACTIVE_POSTEFFECTS>");
    for (const wchar_t* name : {L"Rays_Shafts", L"Rays_Add"}) {
      PostEffect* rays = manager->getPostEffect(name);
      ASSERT_NE(rays, nullptr);
      EXPECT_TRUE(rays->setFloat(L"Strength", c.strength));
      EXPECT_TRUE(rays->setFloat(L"Threshold", 0.5f));
    }
    view.setEyePosition(s * (10.0f * c.towardsSun));
    view.updateMatrices();
    frame(view);
    // (The copy's own reading moves a value by a step at most.)
    const std::vector<int> shown = row(midY(), 0, x(1.0f));
    ASSERT_EQ(shown.size(), drawn.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      ASSERT_NEAR(shown[i], drawn[i], 2) << "the copy after the shafts reads the sharp original; x " << i;
    }
  }
}

// The demo's render configuration: its post effects load, join the chain
// and draw over the demo frame without breaking it.
TEST_F(PostEffectOpenGLTest, DemoConfigurationRunsItsPostEffects) {
  layers->addStripes(0, 0, W, H);
  XMLNode config;
  ASSERT_TRUE(config.load(L"data\\scene\\demo_render.cfg"));
  manager->load(config);
  manager->setScenegraph(&graph);
  ASSERT_FALSE(manager->getPostEffects().empty());
  for (PostEffect* effect : manager->getPostEffects()) {
    EXPECT_NE(manager->getPostEffect(effect->getName()), nullptr);
  }
  EXPECT_FALSE(manager->getActivePostEffects().empty());
  for (PostEffect* effect : manager->getPostEffects()) manager->addActivePostEffect(effect);
  for (PostEffect* effect : manager->getActivePostEffects()) {
    if (auto* group = dynamic_cast<PE_Combiniation*>(effect)) {
      for (PostEffect* member : group->getMembers()) EXPECT_TRUE(member->isReady()) << member->getName().c_str();
    } else {
      EXPECT_TRUE(effect->isReady()) << effect->getName().c_str();
    }
  }
  manager->update(0.1);
  frame(*camera);
  frame(*camera);
  EXPECT_GE(contrast(midY(), 0, x(1.0f)), 0);
  const std::wstring list = command(L"RP_POST_getAllParamListe");
  EXPECT_NE(list.find(L" Typ: "), std::wstring::npos) << "the demo maps its parameters";
  manager->unload();
}

}  // namespace
