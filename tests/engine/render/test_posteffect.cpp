// Post effects on the null device: the configuration they read, their
// parameters by mapping name, the kinds' per-frame values, the extra-pass
// table with its counts, the chain's priority and skip rules, the quad's
// scaling per pass, and the targets through device loss and mode changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/Texture2D.h"
#include "engine/graphics/TextureManager.h"
#include "engine/render/PostEffectKinds.h"
#include "engine/render/RenderManager.h"
#include "engine/scene/SceneGraph.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;
using rendertest::TestDevice;

using testsupport::parse;

// Drives post effects and their render chain on a small device and checks what they compute, count
// and allocate. Tests take one of two ways in: make() builds a single effect from a node and calls
// it directly, while load() hands configuration to the RenderManager, whose chain then runs
// through commands, render() and device events. Both share the renderer that the manager owns, so
// an extra pass registered by a lone effect is visible in the same table as the chain's. Counts of
// live default-pool resources, taken before and after a step, show whether targets were made or
// given back. The test that compiles an effect file also changes process-wide effect settings and
// puts them back at its end.
class PostEffectTest : public ::testing::Test {
 protected:
  // The fatal assertion comes first because the manager is built on the device; when SetUp fails
  // this way, gtest does not run the test body, so no test sees a null manager.
  void SetUp() override {
    ASSERT_TRUE(device.start(320, 240));
    manager = std::make_unique<RenderManager>(&device);
    // Borrowed from the manager and valid only as long as it lives; nothing here releases it.
    renderer = manager->getPostEffectRenderer();
  }
  // A post effect of the node's kind on the manager's renderer.
  std::unique_ptr<PostEffect, void (*)(PostEffect*)> make(const std::wstring& text) {
    // The node is a local that dies when this call returns, so the effect must have read what it
    // needs from it during creation.
    XMLNode node = parse(text);
    // The deleter calls release() because effects are given back that way and not by a plain
    // delete.
    return {createPostEffect(node, renderer, nullptr), [](PostEffect* e) { e->release(); }};
  }
  // The wrapping root lets a test pass several sibling elements in one string. Loading again adds
  // to or replaces what is there; only unload() empties the manager.
  void load(const std::wstring& text) { manager->load(parse(L"<C>" + text + L"</C>")); }
  // Runs a console line the way a typed command reaches the manager and returns the reply text,
  // which is what the tests judge the outcome by.
  std::wstring command(const std::wstring& line) {
    TypedConsoleCommand typed(line);
    bool handled = false;
    manager->execute(typed, handled);
    return typed.getReply();
  }
  // Direct3D 9 refuses a reset while default-pool resources exist, so this count serves both as a
  // leak check and as the condition for surviving a device loss.
  UINT live() { return d3d9::liveDefaultPoolResources(device.getDevice()); }

  // Declared before the manager on purpose: members are destroyed in reverse order, so the manager
  // and its targets go while the device still exists.
  TestDevice device{false};
  std::unique_ptr<RenderManager> manager;
  PostEffectRenderer* renderer = nullptr;
};

// ------------------------------------------------------------ the node

TEST_F(PostEffectTest, PriorityAndSkipPriorityFromTheNode) {
  // The word sets a base (HIGH 2500, MED 1500, LOW 500) and a number is added to it: "HIGH 10"
  // gives 2510, "LOW -100" gives 400. A number alone counts from the MED base, so "250" gives
  // 1750. The words are case-sensitive: "high" is not recognised and ends at 1500, as does an
  // empty text.
  const struct {
    const wchar_t* text;
    int priority;
  } cases[] = {{L"HIGH", 2500},    {L"MED", 1500},     {L"LOW", 500},   {L"250", 1750},
               {L"HIGH 10", 2510}, {L"LOW -100", 400}, {L"high", 1500}, {L"", 1500}};
  for (const auto& c : cases) {
    auto e = make(std::wstring(L"<POSTEFFECT NAME=\"P\" PRIORITY=\"") + c.text + L"\"/>");
    EXPECT_EQ(e->getPriority(), c.priority) << std::wstring(c.text).size();
  }
  auto plain = make(L"<POSTEFFECT NAME=\"P\"/>");
  // Without the attribute the skip priority is the largest 32-bit value, and since a level has to
  // exceed the priority to skip an effect, no level can.
  EXPECT_EQ(plain->getSkipPriority(), 0xFFFFFFFFu);
  plain->setSkipLevel(1000000);
  EXPECT_TRUE(plain->isActive()) << "no skip priority: no level skips it";
  auto three = make(L"<POSTEFFECT NAME=\"P\" SKIP_PRIORITY=\"3\"/>");
  // The comparison is strict: with priority 3, level 4 skips the effect and level 3 leaves it
  // active.
  three->setSkipLevel(4);
  EXPECT_FALSE(three->isActive());
  three->setSkipLevel(3);
  EXPECT_TRUE(three->isActive());
}

TEST_F(PostEffectTest, ParameterBlockAndStringMappings) {
  // Two ways of numbering meet in this node. The element names count from one, so VEC4_PARAM_2
  // fills vector 1 and FLOAT_PARAM_5 fills float 4, while PARAM_NR counts from zero and is used as
  // the index directly.
  auto e = make(
      L"<POSTEFFECT NAME=\"P\" SETMATRICES=\"0\" MAKE_ORIGINAL=\"0\" CLEAR_COLOR=\"80FF0000\">"
      L"<SCALING X=\"0.5\" Y=\"0.25\"/>"
      L"<VEC4_PARAM_2 X=\"1\" Z=\"3\"/><FLOAT_PARAM_5 VALUE=\"7\"/>"
      L"<MATRIX_PARAM_1 VALUE=\"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\"/>"
      L"<MATRIX_PARAM_2 VALUE=\"1 2 3\"/>"
      L"<STRING_MAPPING STRING=\"f\" MAPPING=\"FLOAT\" PARAM_NR=\"1\" INITIAL_VALUE=\"2.5\"/>"
      L"<STRING_MAPPING STRING=\"f\" MAPPING=\"FLOAT\" PARAM_NR=\"2\" INITIAL_VALUE=\"9\"/>"
      L"<STRING_MAPPING STRING=\"v\" MAPPING=\"VECTOR\" PARAM_NR=\"0\" INITIAL_VALUE=\"4\"/>"
      L"<STRING_MAPPING STRING=\"vy\" MAPPING=\"VECTOR_Y\" PARAM_NR=\"3\" INITIAL_VECTOR=\"1 2 3 4\"/>"
      L"<STRING_MAPPING STRING=\"sy\" MAPPING=\"SCALE_Y\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"isx\" MAPPING=\"INV_SCALE_X\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"m23\" MAPPING=\"M_23\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"m\" MAPPING=\"MATRIX\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"on\" MAPPING=\"ENABLE\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"bad\" MAPPING=\"FLOATS\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"far\" MAPPING=\"FLOAT\" PARAM_NR=\"7\"/>"
      L"<STRING_MAPPING MAPPING=\"FLOAT\" PARAM_NR=\"0\"/></POSTEFFECT>");
  EXPECT_FALSE(e->getMakeOriginal());
  EXPECT_EQ(e->getClearColor(), 0x80FF0000u);
  EXPECT_TRUE(e->getSetMatrices()) << "a full matrix switches matrices on after SETMATRICES";
  // The sixteen values fill the matrix row by row, so row 2, column 3 holds the seventh value, 7.
  EXPECT_FLOAT_EQ(e->getMatrixParam(0)._23, 7.0f);
  // Had the three values been taken one by one, _12 would hold 2; the list is used whole or not at
  // all.
  EXPECT_FLOAT_EQ(e->getMatrixParam(1)._12, 0.0f) << "too short a list changes nothing";
  // Components the element leaves out, here Y and W, are 0.
  EXPECT_EQ(e->getVectorParam(1), D3DXVECTOR4(1, 0, 3, 0));
  EXPECT_FLOAT_EQ(e->getFloatParam(4), 7.0f);
  // The first mapping of a name stays, with its initial value.
  EXPECT_FLOAT_EQ(e->getFloat(L"f"), 2.5f);
  // The second mapping of "f" is dropped together with its initial value, otherwise this slot
  // would hold 9.
  EXPECT_FLOAT_EQ(e->getFloatParam(2), 0.0f);
  EXPECT_EQ(e->getVectorParam(0), D3DXVECTOR4(0, 0, 0, 0)) << "INITIAL_VALUE on a vector is dropped";
  EXPECT_EQ(e->getVectorParam(3), D3DXVECTOR4(1, 2, 3, 4)) << "INITIAL_VECTOR on VECTOR_Y sets the vector";
  // A component mapping reads a single float out of the vector: y of (1, 2, 3, 4).
  EXPECT_FLOAT_EQ(e->getFloat(L"vy"), 2.0f);
  // Asking for a whole vector through a component mapping gives the same all -1 answer as an
  // unknown name, further down.
  EXPECT_EQ(e->getVector(L"vy"), D3DXVECTOR4(-1, -1, -1, -1));
  EXPECT_TRUE(e->setFloat(L"vy", 8.0f));
  // Setting through VECTOR_Y replaces y alone; the other three components keep their values.
  EXPECT_EQ(e->getVectorParam(3), D3DXVECTOR4(1, 8, 3, 4));
  EXPECT_FALSE(e->setFloat(L"v", 1.0f)) << "a vector mapping refuses a float";
  EXPECT_FALSE(e->setMatrix(L"f", D3DXMATRIX()));
  // SCALE_Y has no storage of its own: it reads the Y that the SCALING element set.
  EXPECT_FLOAT_EQ(e->getFloat(L"sy"), 0.25f);
  // INV_SCALE_X stores the reciprocal. Setting 4 makes the pass scale 1/4 = 0.25 in place of the
  // configured 0.5, and reading inverts it again to 4.
  EXPECT_TRUE(e->setFloat(L"isx", 4.0f));
  EXPECT_FLOAT_EQ(e->getPassScaleX(), 0.25f);
  EXPECT_FLOAT_EQ(e->getFloat(L"isx"), 4.0f);
  EXPECT_FLOAT_EQ(e->getFloat(L"m23"), 7.0f);
  // "m23" and "m" both address matrix 0, so a value written through the element mapping shows up
  // in the matrix read through the other.
  EXPECT_TRUE(e->setFloat(L"m23", -2.0f));
  EXPECT_FLOAT_EQ(e->getMatrix(L"m")._23, -2.0f);
  // ENABLE: above 0 enables.
  EXPECT_TRUE(e->setFloat(L"on", 0.0f));
  EXPECT_FALSE(e->isEnabled());
  EXPECT_FLOAT_EQ(e->getFloat(L"on"), 0.0f);
  EXPECT_TRUE(e->setFloat(L"on", 0.5f));
  EXPECT_TRUE(e->isEnabled());
  EXPECT_FLOAT_EQ(e->getFloat(L"on"), 1.0f);
  // Unknown kinds, indices beyond the block and missing names are ignored.
  for (const wchar_t* name : {L"bad", L"far", L"unknown"}) {
    EXPECT_FALSE(e->setFloat(name, 1.0f));
    EXPECT_FLOAT_EQ(e->getFloat(name), -1.0f);
    EXPECT_EQ(e->getVector(name), D3DXVECTOR4(-1, -1, -1, -1));
  }
  std::vector<MappingInfo> list;
  e->getStringMappings(list);
  // Twelve mappings are configured and four fall away: the repeated "f", the unknown kind
  // "FLOATS", the index 7 beyond the block and the one without a name.
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].mappingName, L"f");
  EXPECT_EQ(list[0].postEffectName, L"P");

  // A copy carries the configuration and starts unbound.
  std::unique_ptr<PostEffect, void (*)(PostEffect*)> copy(e->clone(), [](PostEffect* p) { p->release(); });
  EXPECT_EQ(copy->getName(), L"P");
  // The copy takes the values as they are at the time of cloning: y is the 8 set above and not the
  // 2 from the node.
  EXPECT_EQ(copy->getVectorParam(3), D3DXVECTOR4(1, 8, 3, 4));
  EXPECT_FALSE(copy->isReady());
  EXPECT_FLOAT_EQ(copy->getFloat(L"f"), 2.5f);
}

// ------------------------------------------------------------ the kinds

TEST_F(PostEffectTest, DepthOfFieldComputesFocusFromItsSettingsOrTheCamera) {
  // For this kind the mapped floats 0 and 1 are settings, maximum blur and focal distance, from
  // which preRender() computes what the shader reads. What getFloatParam(0) returns afterwards is
  // therefore a result and not the value set through "blur".
  auto dof = make(
      L"<POSTEFFECT NAME=\"D\" TYPE=\"DOF_COMBINE\"><STRING_MAPPING STRING=\"blur\" MAPPING=\"FLOAT\" "
      L"PARAM_NR=\"0\"/><STRING_MAPPING STRING=\"dist\" MAPPING=\"FLOAT\" PARAM_NR=\"1\"/></POSTEFFECT>");
  auto* d = dynamic_cast<PE_DOFCombine*>(dof.get());
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->getFocalDistance(), 50.0f);
  EXPECT_FLOAT_EQ(d->getFocalLength(), 10.0f);
  EXPECT_FLOAT_EQ(d->getMaxBlur(), 1.0f);
  // Camera values are preferred by default, but this camera has none, so the effect's own settings
  // are what the following checks see.
  EXPECT_TRUE(d->getUseCameraParams());
  auto camera = rendertest::makeCamera();  // near 1, far 101, no focal values of its own
  d->preRender(*camera);
  // The focal distance is expressed as a share of the camera's depth range: 50 / (101 - 1) = 0.5.
  EXPECT_FLOAT_EQ(d->getFloatParam(0), 0.5f);
  // The first vector carries the maximum blur in x and the focal length in y.
  EXPECT_FLOAT_EQ(d->getVectorParam(0).x, 1.0f);
  EXPECT_FLOAT_EQ(d->getVectorParam(0).y, 10.0f);
  EXPECT_TRUE(d->setFloat(L"blur", 0.25f));
  EXPECT_TRUE(d->setFloat(L"dist", 20.0f));
  d->preRender(*camera);
  // The new distance takes effect only with the next preRender(): 20 / 100 = 0.2. The blur of 0.25
  // goes to the vector's x and does not touch this float.
  EXPECT_FLOAT_EQ(d->getFloatParam(0), 0.2f);
  EXPECT_FLOAT_EQ(d->getVectorParam(0).x, 0.25f);
}

TEST_F(PostEffectTest, MotionBlurStoresItsFloatsScaled) {
  auto mb = make(
      L"<POSTEFFECT NAME=\"M\" TYPE=\"MOTION_BLUR\"><FLOAT_PARAM_1 VALUE=\"20\"/><FLOAT_PARAM_2 VALUE=\"6400\"/>"
      L"<STRING_MAPPING STRING=\"s\" MAPPING=\"FLOAT\" PARAM_NR=\"2\" INITIAL_VALUE=\"3\"/>"
      L"<STRING_MAPPING STRING=\"a\" MAPPING=\"FLOAT\" PARAM_NR=\"0\"/></POSTEFFECT>");
  // This kind needs matrices and switches them on itself; the node does not ask for them.
  EXPECT_TRUE(mb->getSetMatrices());
  // The qualified call goes past the override to the value as stored, 20 / 20 = 1, while the
  // virtual call below converts it back to the configured 20. Code that reads the base value
  // directly gets the scaled number.
  EXPECT_FLOAT_EQ(mb->PostEffect::getFloatParam(0), 1.0f);
  EXPECT_FLOAT_EQ(mb->getFloatParam(0), 20.0f);
  const float w = static_cast<float>(device.getScreenWidth());
  // This float is stored relative to the screen width: at 320 pixels, 6400 / (320 * 20) = 1.
  EXPECT_FLOAT_EQ(mb->PostEffect::getFloatParam(1), 6400.0f / (w * 20.0f));
  EXPECT_FLOAT_EQ(mb->getFloatParam(1), 6400.0f);
  EXPECT_FLOAT_EQ(mb->getFloatParam(2), 3.0f);
  EXPECT_TRUE(mb->setFloat(L"a", 40.0f));
  // Setting by mapping name goes through the same scaling as the node's values: 40 / 20 = 2 is
  // stored, and getFloat() gives 40 back.
  EXPECT_FLOAT_EQ(mb->PostEffect::getFloatParam(0), 2.0f);
  EXPECT_FLOAT_EQ(mb->getFloat(L"a"), 40.0f);
  auto camera = rendertest::makeCamera();
  mb->preRender(*camera);
  // Matrix 0 leads from the screen back to the world and matrix 1 from the world to the previous
  // frame's screen. In the first frame the current view-projection stands in for the previous one,
  // so each point lands where it already is.
  EXPECT_EQ(mb->getMatrixParam(0), camera->getInverseViewProjectionMatrix());
  EXPECT_EQ(mb->getMatrixParam(1), camera->getViewProjectionMatrix()) << "no earlier frame: no motion";
}

TEST_F(PostEffectTest, WeatherFollowsHeadingAndPitch) {
  // The heading is the angle in the xz plane in radians, counted from +x towards +z and kept
  // non-negative: -z gives three quarters of a turn, 4.712, and not -1.571.
  EXPECT_FLOAT_EQ(PE_Weather::heading(D3DXVECTOR3(0, 0, 1)), 1.5707964f);
  EXPECT_FLOAT_EQ(PE_Weather::heading(D3DXVECTOR3(0, 0, -1)), 4.712389f);
  EXPECT_FLOAT_EQ(PE_Weather::heading(D3DXVECTOR3(1, 0, 0)), 0.0f);
  EXPECT_NEAR(PE_Weather::heading(D3DXVECTOR3(-1, 0, 0)), 3.1415927f, 1e-6);
  auto w = make(
      L"<POSTEFFECT NAME=\"W\" TYPE=\"WEATHER\"><VEC4_PARAM_1 W=\"0.8\"/><VEC4_PARAM_3 Y=\"2\"/>"
      L"<WEATHER_PARAMS POSITION_CHANGE_MULTIPLIKATOR=\"1 2\" STRETCH_MULTIPLIKATOR=\"3\"/></POSTEFFECT>");
  auto* weather = dynamic_cast<PE_Weather*>(w.get());
  ASSERT_NE(weather, nullptr);
  // The limit is the configured stretch times its multiplier: 2 * 3 = 6.
  EXPECT_FLOAT_EQ(weather->getStretchLimit(), 6.0f);
  EXPECT_FLOAT_EQ(weather->getAlphaLimit(), 0.2f);
  // Only two of the three multipliers are given; z keeps its default of 0.001.
  EXPECT_EQ(weather->getPositionChange(), D3DXVECTOR3(1, 2, 0.001f));
  LookAtCamera camera(L"C");
  camera.setEyePosition(D3DXVECTOR3(1, 2, 3));
  camera.setLookAtPosition(D3DXVECTOR3(1, 2, 13));  // along +z, level
  camera.updateMatrices();
  weather->preRender(camera);
  D3DXMATRIX expected;
  // Looking along +z is a heading of a quarter turn, and the matrix turns about y by the negative
  // of it.
  D3DXMatrixRotationY(&expected, -1.5707964f);
  EXPECT_EQ(weather->getMatrixParam(0), expected);
  // With a level view, stretch and alpha stay at their configured values of 2 and 0.8; pitch moves
  // them towards the limits.
  EXPECT_FLOAT_EQ(weather->getVectorParam(2).y, 2.0f);
  EXPECT_FLOAT_EQ(weather->getVectorParam(0).w, 0.8f);
  // The eye position is multiplied component by component with the position change: 1 * 1, 2 * 2
  // and 3 * 0.001.
  EXPECT_EQ(weather->getVectorParam(3), D3DXVECTOR4(1, 4, 0.003f, 0));
  // The target lies 22 units below the eye and 0.01 to the side. The small offset keeps the
  // direction off the exact vertical, where no heading could be derived from it.
  camera.setLookAtPosition(D3DXVECTOR3(1.01f, -20, 3));  // steeply down
  camera.updateMatrices();
  weather->preRender(camera);
  // Almost straight down, both values come close to their limits of 6 and 0.2 without quite
  // reaching them, hence the tolerance.
  EXPECT_NEAR(weather->getVectorParam(2).y, 6.0f, 0.01f);
  EXPECT_NEAR(weather->getVectorParam(0).w, 0.2f, 0.01f);
}

TEST_F(PostEffectTest, GodraysReadPhasesAndFactors) {
  auto g = make(
      L"<POSTEFFECT NAME=\"G\" TYPE=\"GODRAYS\"><GODRAY_PARAMS USE_INTERPOLATION=\"0\" STRENGTH=\"1 2\" "
      L"LENGTH=\"5 6 7 8 9\"/><STRING_MAPPING STRING=\"s\" MAPPING=\"FLOAT\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"len\" MAPPING=\"VECTOR_Z\" PARAM_NR=\"3\"/>"
      L"<STRING_MAPPING STRING=\"colours\" MAPPING=\"MATRIX\" PARAM_NR=\"4\"/></POSTEFFECT>");
  auto* rays = dynamic_cast<PE_Godrays*>(g.get());
  ASSERT_NE(rays, nullptr);
  // A list shorter than the four phases repeats its last value, so "1 2" becomes 1, 2, 2, 2.
  const float strength[4] = {1, 2, 2, 2};
  // Values beyond the fourth are ignored: the 9 is dropped. Index 1 below was given no list and is
  // 0 in each phase.
  const float length[4] = {5, 6, 7, 8};
  for (int p = 0; p < 4; ++p) {
    EXPECT_FLOAT_EQ(rays->getPhaseValue(0, p), strength[p]);
    EXPECT_FLOAT_EQ(rays->getPhaseValue(3, p), length[p]);
    EXPECT_FLOAT_EQ(rays->getPhaseValue(1, p), 0.0f);
  }
  auto camera = rendertest::makeCamera();
  rays->preRender(*camera);
  // preRender() weights the phase values by the factors. With interpolation off these begin at 0,
  // so nothing of the configured strengths and lengths arrives.
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rays->getFloatParam(i), 0.0f) << "factors start at 0";
  EXPECT_TRUE(rays->setFloat(L"s", 3.0f));
  EXPECT_FLOAT_EQ(rays->getFloat(L"s"), 3.0f);
  // This kind accepts a full vector even through a VECTOR_Z mapping and stores all four
  // components.
  EXPECT_TRUE(rays->setVector(L"len", D3DXVECTOR4(1, 2, 3, 4)));
  EXPECT_EQ(rays->getVectorParam(3), D3DXVECTOR4(1, 2, 3, 4));
  rays->setVectorParam(D3DXVECTOR4(0, 3, 0, 4), 4);  // the fixed colour
  rays->preRender(*camera);
  // The value set by name survives preRender(), although the phases add nothing to it.
  EXPECT_FLOAT_EQ(rays->getFloatParam(0), 3.0f);
  // The vector (0, 3, 0, 4) has length 5, so each component, w included, is divided by 5.
  EXPECT_EQ(rays->getVectorParam(4), D3DXVECTOR4(0, 0.6f, 0, 0.8f)) << "normalised without HDR";
  // The sun's default direction (up) seen by a level camera: 90 degrees.
  EXPECT_NEAR(rays->getFloatParam(4), 90.0f, 0.01f);
  auto i = make(L"<POSTEFFECT NAME=\"G\" TYPE=\"GODRAYS\"><GODRAY_PARAMS USE_INTERPOLATION=\"1\"/></POSTEFFECT>");
  // With interpolation on, a factor starts at 1 instead of 0.
  EXPECT_FLOAT_EQ(dynamic_cast<PE_Godrays*>(i.get())->getFactor(2), 1.0f);
}

TEST_F(PostEffectTest, MaskReadsItsImagesAndModifiers) {
  auto m = make(
      L"<POSTEFFECT NAME=\"K\" TYPE=\"MASK\"><VEC4_PARAM_4 X=\"5\"/>"
      L"<MASK_PARAMS SRC_COLOR=\"80FF0000\" SRC=\"ORIGINAL\" DST=\"ACTUAL\" MASK=\"EXTRA\" DST_ALPHA_OVERWRITE=\"0.5\" "
      L"USE_ONLY_MASK_ALPHA=\"0\" MODIFIERS=\"INV_SRC SRC INV_MASK SWAP ALPHABLEND\"/></POSTEFFECT>");
  auto* mask = dynamic_cast<PE_Mask*>(m.get());
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->getSourceKind(0), PE_Mask::ORIGINAL);
  EXPECT_EQ(mask->getSourceKind(2), PE_Mask::EXTRA);
  EXPECT_FLOAT_EQ(mask->getFloatParam(1), 3.0f);
  // The colour is hexadecimal with alpha first: 80 is 128 of 255 and ends in w, FF is full red and
  // ends in x.
  EXPECT_NEAR(mask->getVectorParam(0).w, 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(mask->getVectorParam(0).x, 1.0f);
  // Modifiers are applied from left to right, so the order in the attribute decides between two
  // that contradict each other.
  EXPECT_FALSE(mask->getInvertSource()) << "a later SRC undoes INV_SRC";
  EXPECT_TRUE(mask->getInvertMask());
  EXPECT_TRUE(mask->getSwap());
  EXPECT_TRUE(mask->getAlphaBlend());
  // The kind writes this vector itself: the X of 5 given by VEC4_PARAM_4 does not survive.
  EXPECT_EQ(mask->getVectorParam(3), D3DXVECTOR4(0, 0, 1, 1));
  // DST_ALPHA_OVERWRITE arrives in y.
  EXPECT_EQ(mask->getVectorParam(4), D3DXVECTOR4(-1, 0.5f, -1, 1));
}

TEST_F(PostEffectTest, CombinationActsForItsMembers) {
  auto c = make(
      L"<POSTEFFECT NAME=\"Group\" TYPE=\"COMBINATION\" SKIP_PRIORITY=\"2\">"
      L"<POSTEFFECT NAME=\"A\" SKIP_PRIORITY=\"9\"><EXTRA_PASS NAME=\"X\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"B\" TYPE=\"MASK\"><EXTRA_PASS NAME=\"X\"/></POSTEFFECT></POSTEFFECT>");
  auto* group = dynamic_cast<PE_Combiniation*>(c.get());
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->getMembers().size(), 2u);
  // The member's own 9 is overruled so that the group is skipped as a whole; with its 9, A would
  // still run at level 3.
  EXPECT_EQ(group->getMembers()[0]->getSkipPriority(), 2u) << "the group's skip priority replaces the member's";
  EXPECT_EQ(group->findPostEffect(L"B"), group->getMembers()[1]);
  // The search includes the group itself, and an unknown name gives null.
  EXPECT_EQ(group->findPostEffect(L"Group"), group);
  EXPECT_EQ(group->findPostEffect(L"C"), nullptr);
  EXPECT_TRUE(group->registerExtraPasses());
  ExtraPassTarget* x = renderer->findExtraPass(L"X");
  ASSERT_NE(x, nullptr);
  // Two counters are kept per entry: users are those registered, active are those among them that
  // currently run. Skipping or disabling lowers only the second, so the entry itself stays.
  EXPECT_EQ(x->forwardUsers, 2);
  EXPECT_EQ(x->forwardActive, 2);
  // Level 3 exceeds the group's priority of 2. The level is passed on to the members, and both
  // leave the active count.
  group->setSkipLevel(3);
  EXPECT_EQ(x->forwardActive, 0) << "skipped with the group";
  // The level is lifted before the group is disabled, so the 0 that follows is due to the
  // disabling and not to the earlier skip.
  group->setSkipLevel(0);
  group->setEnabled(false);
  EXPECT_FALSE(group->getMembers()[1]->isEnabled());
  EXPECT_EQ(x->forwardActive, 0);
  std::unique_ptr<PostEffect, void (*)(PostEffect*)> copy(group->clone(), [](PostEffect* p) { p->release(); });
  // The copy gets members too but registers nothing: one unregister call by the original is enough
  // to remove the entry while the copy is still alive.
  EXPECT_EQ(dynamic_cast<PE_Combiniation*>(copy.get())->getMembers().size(), 2u);
  EXPECT_TRUE(group->unregisterExtraPasses());
  EXPECT_EQ(renderer->findExtraPass(L"X"), nullptr);
}

// ------------------------------------------------------------ the renderer

TEST_F(PostEffectTest, ExtraPassesShareEntriesCountUsersAndFollowTheMode) {
  // USE_TYPE decides which counter an effect joins. B gives none and counts in both modes, so
  // Depth has two forward users (A and B) but one deferred user (B).
  load(
      L"<RENDERPASS NAME=\"Depth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>"
      L"<POSTEFFECT NAME=\"A\"><EXTRA_PASS NAME=\"Depth\" SPECIAL_FORMAT=\"R32F\" USE_TYPE=\"FORWARD\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"B\"><EXTRA_PASS NAME=\"Depth\" SPECIAL_FORMAT=\"A8R8G8B8\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"C\"><EXTRA_PASS NAME=\"Ghost\" USE_TYPE=\"DEFERRED\"/></POSTEFFECT>");
  RenderPass* depth = manager->getRenderPass(L"Depth");
  ASSERT_NE(depth, nullptr);
  // Taken after loading but before an effect joins the chain, so later differences come from the
  // extra passes alone.
  const UINT baseline = live();
  manager->addActivePostEffect(manager->getPostEffect(L"A"));
  manager->addActivePostEffect(manager->getPostEffect(L"B"));
  manager->addActivePostEffect(manager->getPostEffect(L"C"));
  ExtraPassTarget* entry = renderer->findExtraPass(L"Depth");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_format, D3DFMT_R32F) << "the first registration's format stays";
  EXPECT_EQ(entry->forwardUsers, 2);
  EXPECT_EQ(entry->deferredUsers, 1);
  EXPECT_NE(entry->m_rendertarget_tex, nullptr);
  EXPECT_TRUE(entry->passReferenced);
  // The pass is activated once per entry and not once per user, so it must be released exactly
  // once when the entry goes.
  EXPECT_EQ(depth->getRefCount(), 1) << "one activation for the shared entry";
  ExtraPassTarget* ghost = renderer->findExtraPass(L"Ghost");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->m_rendertarget_tex, nullptr) << "deferred only: no target while forward";
  // One more than the baseline: Depth has its target, Ghost has none.
  EXPECT_EQ(live(), baseline + 1);

  // Deferred: the ghost entry gets a target though its pass does not exist.
  manager->setPostEffectsDeferred(true);
  EXPECT_TRUE(manager->getPostEffect(L"C")->isDeferred());
  EXPECT_NE(ghost->m_rendertarget_tex, nullptr);
  EXPECT_FALSE(ghost->passReferenced);
  // Depth keeps a target in deferred mode because B counts there as well.
  EXPECT_NE(entry->m_rendertarget_tex, nullptr);
  manager->setPostEffectsDeferred(false);
  EXPECT_EQ(ghost->m_rendertarget_tex, nullptr);

  // Skipping counts the active users down; the entry keeps its target.
  manager->getPostEffect(L"A")->setSkipPriority(1);
  manager->getPostEffect(L"B")->setSkipPriority(1);
  manager->setSkipPostEffects(2);
  // Only the active count drops. Keeping the target means that lifting the skip needs no new
  // allocation.
  EXPECT_EQ(entry->forwardActive, 0);
  EXPECT_NE(entry->m_rendertarget_tex, nullptr);
  manager->setSkipPostEffects(0);
  EXPECT_EQ(entry->forwardActive, 2);

  // A pass of the same name replaces the depth pass: the activation moves
  // over to the new one.
  load(L"<RENDERPASS NAME=\"Depth\" TECHNIQUE=\"T_DEPTH_LINEAR\"/>");
  RenderPass* replaced = manager->getRenderPass(L"Depth");
  // The old pointer is only compared here and then replaced; the pass it pointed to is no longer
  // the manager's.
  ASSERT_NE(replaced, depth);
  depth = replaced;
  EXPECT_EQ(depth->getRefCount(), 1);
  EXPECT_TRUE(entry->passReferenced);

  // Leaving the chain gives the entries back; the last user takes the
  // target and the pass's activation with it.
  manager->removeActivePostEffect(L"A");
  EXPECT_EQ(entry->forwardUsers, 1);
  EXPECT_EQ(entry->forwardActive, 1);
  manager->removeActivePostEffect(L"B");
  manager->removeActivePostEffect(L"C");
  // With the table empty, the entry pointers taken earlier are stale and are not read again.
  EXPECT_TRUE(renderer->getExtraPassTable().empty());
  EXPECT_EQ(depth->getRefCount(), 0);
  EXPECT_EQ(live(), baseline);
}

TEST_F(PostEffectTest, DeviceLossAndHdrRebuildTheTargets) {
  // The list of active effects puts A into the chain during loading, so the targets exist before
  // the first frame.
  load(
      L"<RENDERPASS NAME=\"Depth\"/><POSTEFFECT NAME=\"A\"><EXTRA_PASS NAME=\"Depth\"/></POSTEFFECT>"
      L"<ACTIVE_POSTEFFECTS>\"|A|\"</ACTIVE_POSTEFFECTS>");
  ASSERT_TRUE(renderer->isReady());
  const UINT withTargets = live();
  IDirect3DTexture9* t = nullptr;
  IDirect3DSurface9* s = nullptr;
  // The result is handed out without a reference of its own: the test never releases the two
  // pointers, and the live count still falls to 0 on device loss.
  ASSERT_TRUE(renderer->getResult(t, s));
  device.emitDeviceLost();
  EXPECT_FALSE(renderer->isReady());
  EXPECT_FALSE(renderer->getResult(t, s));
  EXPECT_EQ(live(), 0u) << "nothing in the default pool: the reset can succeed";
  // The pass's activation is given back together with the target, so that the rebuild can take it
  // again without counting twice.
  EXPECT_EQ(manager->getRenderPass(L"Depth")->getRefCount(), 0);
  renderer->setDeferred(false);  // a rebuild while lost makes no target
  EXPECT_EQ(live(), 0u);
  auto camera = rendertest::makeCamera();
  manager->render(*camera);  // the frame goes on without the chain
  device.emitDeviceReset();
  EXPECT_TRUE(renderer->isReady());
  // The same count as before the loss shows that each target came back once.
  EXPECT_EQ(live(), withTargets);
  EXPECT_EQ(manager->getRenderPass(L"Depth")->getRefCount(), 1);
  EXPECT_NE(renderer->findExtraPass(L"Depth")->m_rendertarget_tex, nullptr);

  // A real reset of the device: nothing of the chain stands in its way.
  manager->render(*camera);
  // A frame has been drawn just before, so targets may have been bound. One that stayed referenced
  // anywhere would make this reset fail.
  ASSERT_NE(device.setPresenterParams(device.getPresentParams(), false), nullptr);
  EXPECT_TRUE(device.lastResetSucceeded());
  EXPECT_TRUE(renderer->isReady());
  EXPECT_EQ(live(), withTargets);

  // The HDR post bit makes the chain's targets float; other bits do not.
  D3DSURFACE_DESC desc{};
  renderer->getSourceTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  renderer->setHDRMode(1);
  renderer->getSourceTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  // The mode is a set of bits, so the HDR bit has to work in company with others.
  renderer->setHDRMode(PostEffectRenderer::HDR_POSTEFFECTS | 1);
  renderer->getSourceTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
  // Changing the format replaces the targets: the old ones are released, so the count stays level.
  EXPECT_EQ(live(), withTargets);
  EXPECT_EQ(manager->getRenderPass(L"Depth")->getRefCount(), 1);
}

TEST_F(PostEffectTest, ChainOrderSkippingAndMappingsThroughTheManager) {
  // The active list deliberately includes an effect that the inactive list takes out again and a
  // name that does not exist; neither ends up in the chain.
  load(
      L"<POSTEFFECT NAME=\"Late\" PRIORITY=\"HIGH\"/>"
      L"<POSTEFFECT NAME=\"Early\" PRIORITY=\"LOW\" SKIP_PRIORITY=\"1\">"
      L"<STRING_MAPPING STRING=\"v\" MAPPING=\"VECTOR\" PARAM_NR=\"1\"/>"
      L"<STRING_MAPPING STRING=\"f\" MAPPING=\"FLOAT\" PARAM_NR=\"0\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Mid1\"><STRING_MAPPING STRING=\"g\" MAPPING=\"FLOAT\" PARAM_NR=\"2\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Mid2\"/><POSTEFFECT NAME=\"Gone\"/>"
      L"<ACTIVE_POSTEFFECTS>\"|Late|\" \"|Mid1|\" \"|Early|\" \"|Mid2|\" \"|Gone|\" \"|Nobody|\"</ACTIVE_POSTEFFECTS>"
      L"<INACTIVE_POSTEFFECTS>\"|Gone|\"</INACTIVE_POSTEFFECTS>"
      L"<POSTEFFECTS_STRING_MAPPINGS>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"Early\" STRING=\"Tint\" PARAM_TO_CHANGE=\"v\" INITIAL_VECTOR=\"1 2 3 4\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"Early\" STRING=\"Both\" PARAM_TO_CHANGE=\"f\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"Mid1\" STRING=\"Both\" PARAM_TO_CHANGE=\"g\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"Mid1\" STRING=\"Both\" PARAM_TO_CHANGE=\"g\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"Nobody\" STRING=\"X\" PARAM_TO_CHANGE=\"f\"/>"
      L"<INITIALIZE STRING=\"Both\" INITIAL_VALUE=\"6\"/></POSTEFFECTS_STRING_MAPPINGS>");
  std::vector<std::wstring> order;
  for (PostEffect* e : manager->getActivePostEffects()) order.push_back(e->getName());
  // Lower priorities run first: 500, then 1500, then 2500. Mid1 and Mid2 are equal and keep the
  // order in which they joined.
  EXPECT_EQ(order, (std::vector<std::wstring>{L"Early", L"Mid1", L"Mid2", L"Late"}));
  manager->addActivePostEffect(manager->getPostEffect(L"Mid1"));
  EXPECT_EQ(manager->getActivePostEffects().size(), 4u) << "no second entry";

  // The skip level reaches the chain, and effects that join later.
  manager->setSkipPostEffects(2);
  // Early has skip priority 1, which level 2 exceeds; Late has none and runs on.
  EXPECT_FALSE(manager->getPostEffect(L"Early")->isActive());
  EXPECT_TRUE(manager->getPostEffect(L"Late")->isActive());
  // Effects outside the chain are not told of the level; they receive the current one on joining.
  EXPECT_EQ(manager->getPostEffect(L"Gone")->getSkipLevel(), 0u);
  manager->addActivePostEffect(manager->getPostEffect(L"Gone"));
  EXPECT_EQ(manager->getPostEffect(L"Gone")->getSkipLevel(), 2u);

  // Parameters by mapping name, from the code and the console.
  EXPECT_EQ(manager->getPostEffect(L"Early")->getVectorParam(1), D3DXVECTOR4(1, 2, 3, 4));
  // One manager mapping may reach several effects: INITIALIZE on "Both" sets Early's float 0 and
  // Mid1's float 2.
  EXPECT_FLOAT_EQ(manager->getPostEffect(L"Early")->getFloatParam(0), 6.0f);
  EXPECT_FLOAT_EQ(manager->getPostEffect(L"Mid1")->getFloatParam(2), 6.0f);
  EXPECT_EQ(command(L"RP_POST_getParamVector Tint"), L"Wert: 1 2 3 4 ");
  // Command names are matched without regard to case.
  EXPECT_EQ(command(L"rp_post_setparamfloat Both 2.5"), L"gesetzt");
  EXPECT_EQ(command(L"RP_POST_getParamFloat Both"), L"Wert: 2.5");
  EXPECT_EQ(command(L"RP_POST_setParamFloat Tint 1"), L"Param wurde nicht gefunden") << "a vector refuses a float";
  EXPECT_EQ(command(L"RP_POST_setParamFloat X 1"), L"Param wurde nicht gefunden");
  // A vector needs all four components; with three the reply is the command's help text.
  EXPECT_EQ(command(L"RP_POST_setParamVector Tint 5 6 7"),
            manager->getCommand(L"RP_POST_setParamVector")->getHelpText());
  EXPECT_EQ(command(L"RP_POST_setParamVector Tint 5 6 7 8"), L"gesetzt");
  D3DXVECTOR4 v;
  EXPECT_TRUE(manager->getPostEffectParamVector(L"Tint", v));
  EXPECT_EQ(v, D3DXVECTOR4(5, 6, 7, 8));
  std::vector<MappingInfo> list = manager->getPostEffectParamList();
  // Five mappings are configured, one of them repeated for Mid1 and one for an effect that does
  // not exist; the list holds three entries.
  EXPECT_EQ(list.size(), 3u);
  const std::wstring lines = command(L"RP_POST_getAllParamListe");
  EXPECT_NE(lines.find(L"Tint Typ: VECTOR"), std::wstring::npos);
  EXPECT_NE(lines.find(L"Both Typ: FLOAT"), std::wstring::npos);
  EXPECT_NE(lines.back(), L'\n');
  std::vector<std::wstring> suggestions;
  // The last, unfinished word is completed from the mapping names.
  manager->suggestArguments(TypedConsoleCommand(L"RP_POST_setParamVector T"), suggestions);
  EXPECT_EQ(suggestions, std::vector<std::wstring>{L"Tint"});
  suggestions.clear();
  manager->suggestArguments(TypedConsoleCommand(L"RP_POST_removeActiveEffect M"), suggestions);
  // For removal the suggestions are effects beginning with the typed letter.
  EXPECT_EQ(suggestions, (std::vector<std::wstring>{L"Mid1", L"Mid2"}));

  // The console switches effects on and off; unknown names change nothing.
  EXPECT_EQ(command(L"RP_POST_removeActiveEffect Late"), L"entfernt");
  EXPECT_EQ(command(L"RP_POST_removeActiveEffect Nobody"), L"entfernt");
  EXPECT_EQ(command(L"RP_POST_addActiveEffect Nobody"), L"gesetzt");
  // Gone made the chain five long and removing Late leaves four. The replies are the same for
  // unknown names, so the size is what shows that nothing else changed.
  EXPECT_EQ(manager->getActivePostEffects().size(), 4u);
  EXPECT_EQ(command(L"RP_skipPosteffects 0"), L"gesetzt");
  EXPECT_TRUE(manager->getPostEffect(L"Early")->isActive());

  manager->update(0.5);
  // Time advances only for effects in the chain; Late was taken out above and stays at 0.
  EXPECT_FLOAT_EQ(manager->getPostEffect(L"Early")->getEffectTime(), 0.5f);
  EXPECT_FLOAT_EQ(manager->getPostEffect(L"Late")->getEffectTime(), 0.0f) << "not in the chain";
  manager->unload();
  EXPECT_TRUE(manager->getActivePostEffects().empty());
  EXPECT_EQ(manager->getPostEffect(L"Early"), nullptr);
  EXPECT_EQ(command(L"RP_POST_getParamFloat Both"), L"Param wurde nicht gefunden");
}

// A handle sets what the name sets, without the look-up; a value it set
// last is skipped only while nothing was set by name or through a handle of
// its mapping, and a new configuration is found anew.
TEST_F(PostEffectTest, ParameterHandlesSetLikeNamesAndSeeOtherSetsAndReloads) {
  // Kept in a string because the test loads the same configuration twice, the second time after an
  // unload.
  const std::wstring config =
      L"<POSTEFFECT NAME=\"A\"><STRING_MAPPING STRING=\"f\" MAPPING=\"FLOAT\" PARAM_NR=\"0\"/>"
      L"<STRING_MAPPING STRING=\"on\" MAPPING=\"ENABLE\" PARAM_NR=\"0\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"M\" TYPE=\"MOTION_BLUR\"><STRING_MAPPING STRING=\"s\" MAPPING=\"FLOAT\" "
      L"PARAM_NR=\"0\"/></POSTEFFECT>"
      L"<POSTEFFECTS_STRING_MAPPINGS>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"A\" STRING=\"Fade\" PARAM_TO_CHANGE=\"f\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"M\" STRING=\"Fade\" PARAM_TO_CHANGE=\"s\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"A\" STRING=\"Enable\" PARAM_TO_CHANGE=\"on\"/>"
      L"<STRING_MAPPING POSTEFFECT_NAME=\"A\" STRING=\"Broken\" PARAM_TO_CHANGE=\"none\"/>"
      L"<INITIALIZE STRING=\"Fade\" INITIAL_VALUE=\"1\"/></POSTEFFECTS_STRING_MAPPINGS>";
  load(config);
  PostEffectParam fade(L"Fade"), enable(L"Enable"), broken(L"Broken"), missing(L"Missing");
  // The effect is looked up at each use, since unloading and reloading replaces it and a stored
  // pointer would dangle.
  auto a = [&] { return manager->getPostEffect(L"A"); };
  auto motionScaled = [&] { return manager->getPostEffect(L"M")->getFloatParam(0); };

  // Every entry of the mapping, through each kind's own rule.
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 0.5f);
  EXPECT_FLOAT_EQ(motionScaled(), 0.5f) << "the motion blur keeps its scaled value and reads it back";
  EXPECT_TRUE(manager->setPostEffectParamFloat(enable, 1.0f));
  EXPECT_TRUE(a()->isEnabled());
  // The manager knows "Broken", but it leads to a parameter "none" that A does not map, so nothing
  // can be set.
  EXPECT_FALSE(manager->setPostEffectParamFloat(broken, 1.0f)) << "the effect maps no such parameter";
  EXPECT_FALSE(manager->setPostEffectParamFloat(missing, 1.0f));

  // The same value again sets nothing; a set through the name (the console)
  // or another handle in between is overwritten by the next set.
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  // Writes straight into the parameter block, past the mapping, so the handle cannot notice. The 7
  // serves as a marker: if it survives the next set, that set was skipped, although the call still
  // returns true.
  a()->setFloatParam(7.0f, 0);
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 7.0f) << "an unchanged value is not set again";
  EXPECT_EQ(command(L"RP_POST_setParamFloat Fade 3"), L"gesetzt");
  // The console's 3 came in through the name, so the handle must write 0.5 again even though 0.5
  // was its own last value.
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 0.5f);
  EXPECT_TRUE(manager->setPostEffectParamFloat(enable, 0.0f)) << "another mapping's handle";
  EXPECT_FALSE(a()->isEnabled());
  a()->setFloatParam(7.0f, 0);
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  // Changes are tracked per mapping: the set through "Enable" does not make the "Fade" handle
  // write again, so the marker stays.
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 7.0f);
  PostEffectParam sameMapping(L"Fade");
  // Two handles of one name share the mapping, so a set through this one invalidates what the
  // other remembers.
  EXPECT_TRUE(manager->setPostEffectParamFloat(sameMapping, 0.25f));
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 0.5f) << "a handle of the same mapping set it";

  // A new configuration (its initial value) is found anew and overwritten.
  manager->unload();
  // The handle outlives the configuration and reports failure while there is nothing to find.
  EXPECT_FALSE(manager->setPostEffectParamFloat(fade, 0.5f));
  load(config);
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 1.0f);
  // The value equals the handle's last one, but the new effect holds the initial 1. A handle that
  // compared only its own last value would skip this and leave the 1 in place.
  EXPECT_TRUE(manager->setPostEffectParamFloat(fade, 0.5f));
  EXPECT_FLOAT_EQ(a()->getFloatParam(0), 0.5f);
}

// A test effect of two passes whose annotations shrink and grow the quad.
const char* const kScaledEffect = R"(
texture g_Textur_SRC;
sampler2D s = sampler_state { Texture = <g_Textur_SRC>; };
float4 g_Vec4_Param1;
float g_Float_Param3;
float4x4 g_Matrix_Param1;
float2 g_Pixels[2] = { float2(32.0, 24.0), float2(-3.2, 2.4) };
float4 g_Texels[2] < string ConvertPixelsToTexels = "g_Pixels"; >;
texture g_Textur_Static;
sampler2D st = sampler_state { Texture = <g_Textur_Static>; };
float4 ps(float2 uv : TEXCOORD0) : COLOR
{
  return tex2D(s, uv) * g_Vec4_Param1 + g_Texels[0] * g_Float_Param3 + tex2D(st, uv);
}
technique RenderPost {
  pass Shrink < float fScaleX = 0.25; float fScaleY = 0.5; > { VertexShader = NULL; PixelShader = compile ps_2_0 ps(); }
  pass Grow < float fScaleX = 4.0; > { VertexShader = NULL; PixelShader = compile ps_2_0 ps(); }
}
texture g_Textur_Deferred_Depth;
sampler2D d = sampler_state { Texture = <g_Textur_Deferred_Depth>; };
float4 psDeferred(float2 uv : TEXCOORD0) : COLOR { return tex2D(d, uv); }
technique RenderPost_Deferred { pass P0 { VertexShader = NULL; PixelShader = compile ps_2_0 psDeferred(); } }
)";

TEST_F(PostEffectTest, PassesScaleTheQuadAndTheEffectGetsItsParameters) {
  testsupport::TempDir dir;
  dir.write("data/fx/scaled.fx", kScaledEffect);
  // Locals are destroyed in reverse order, so the guard goes before the temporary directory that
  // is made current on the next line.
  testsupport::CwdGuard cwd;
  // The effect's file name in the configuration is relative and is resolved against this
  // directory.
  std::filesystem::current_path(dir.path());
  // Static settings shared by the whole process, hence the lines at the end that set them back to
  // true.
  Effect::useEffectCache = false;
  Effect::writeEffectCache = false;
  Effect::setDeviceInterface(&device);
  EffectManager::getInstance()->clear();
  // The device interface has to be in place by now, as loading compiles the effect on it.
  EffectManager::getInstance()->load(
      parse(L"<FX_CONFIG><EFFECT NAME=\"Scaled\"><FILE FILENAME=\"data\\fx\\scaled.fx\"/></EFFECT></FX_CONFIG>"));
  ASSERT_NE(EffectManager::getInstance()->getEffect(L"Scaled"), nullptr);
  auto* noise = new Texture2D;
  ASSERT_TRUE(noise->create(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED));
  // The name is given before the texture is added, and both happen before the effects are loaded:
  // TEXTURE_NAME looks the texture up by this name.
  noise->setName(L"Noise");
  device.getTextureManager()->add(noise, false);
  noise->dropReference();  // the manager's reference stays
  load(
      L"<POSTEFFECT NAME=\"S\" EFFECT=\"Scaled\"><SCALING X=\"0.5\"/><VEC4_PARAM_1 X=\"1\" Y=\"2\"/>"
      L"<STATIC_TEXTURE NAME=\"St\" HANDLE=\"g_Textur_Static\" TEXTURE_NAME=\"Noise\"/>"
      L"<STATIC_TEXTURE NAME=\"Lost\" HANDLE=\"g_Textur_Static\" TEXTURE_NAME=\"Nowhere\"/></POSTEFFECT>"
      L"<POSTEFFECT NAME=\"Missing\" EFFECT=\"NoSuchEffect\"/>"
      L"<ACTIVE_POSTEFFECTS>\"|S|\" \"|Missing|\"</ACTIVE_POSTEFFECTS>");
  PostEffect* s = manager->getPostEffect(L"S");
  ASSERT_TRUE(s->isReady());
  EXPECT_FALSE(manager->getPostEffect(L"Missing")->isReady());
  // Belongs to the effect as compiled now; a reload replaces it, so the pointer is fetched again
  // further down.
  ID3DXEffect* fx = s->getEffect()->getD3DXEffect();
  D3DXVECTOR4 texels[2];
  fx->GetVectorArray(fx->GetParameterByName(nullptr, "g_Texels"), texels, 2);
  const float w = static_cast<float>(device.getScreenWidth()), h = static_cast<float>(device.getScreenHeight());
  // The annotation on g_Texels has the pixel offsets of g_Pixels divided by the screen size: 32 /
  // 320 = 0.1 and 24 / 240 = 0.1. Signs are kept, so -3.2 becomes -0.01.
  EXPECT_FLOAT_EQ(texels[0].x, 32.0f / w);
  EXPECT_FLOAT_EQ(texels[0].y, 24.0f / h);
  EXPECT_FLOAT_EQ(texels[1].x, -3.2f / w);

  auto camera = rendertest::makeCamera();
  // The log accumulates, so it is emptied to leave only the draws of the coming frame.
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  // Pass 1 draws a quarter of the width (times the effect's 0.5) and half
  // the height; pass 2 grows the width fourfold again.
  EXPECT_FLOAT_EQ(renderer->quadScaleX(), 0.25f * 0.5f * 4.0f * 0.5f);
  EXPECT_FLOAT_EQ(renderer->quadScaleY(), 0.5f);
  const PostEffectVertex* quad = renderer->getQuad();
  // At a width of 320 the right edge lies at 40 * 2 - 0.5 = 79.5. The half pixel lines texels up
  // with pixels, as Direct3D 9 puts pixel centres on whole coordinates.
  EXPECT_FLOAT_EQ(quad[1].x, (w * 0.125f) * 2.0f - 0.5f);
  EXPECT_FLOAT_EQ(quad[1].tu0, 0.125f) << "the second pass reads what the first drew";
  // The second coordinate set is not scaled and still spans the whole texture.
  EXPECT_FLOAT_EQ(quad[3].tu1, 1.0f);
  EXPECT_FLOAT_EQ(s->getVectorParam(0).y, 2.0f);
  D3DXVECTOR4 uploaded;
  fx->GetVector(fx->GetParameterByName(nullptr, "g_Vec4_Param1"), &uploaded);
  EXPECT_EQ(uploaded, D3DXVECTOR4(1, 2, 0, 0));
  int chainDraws = 0;
  for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) {
    // Other draws of the frame go to other targets; only those into the chain's destination count
    // as passes.
    if (d.renderTargets[0] == renderer->getDestinationSurface()) {
      ++chainDraws;
      EXPECT_EQ(d.fvf, PostEffectRenderer::kQuadFVF);
      EXPECT_EQ(d.streamStrides[0], 32u);
    }
  }
  EXPECT_EQ(chainDraws, 2);
  // Static textures: the one found is bound; of two on one handle the
  // earlier one wins; one found nowhere is kept without a texture.
  ASSERT_EQ(s->getStaticTextures().size(), 2u);
  EXPECT_EQ(s->getStaticTextures()[0]->texture, noise);
  EXPECT_EQ(s->getStaticTextures()[1]->texture, nullptr);
  bool boundNoise = false;
  for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) {
    if (d.renderTargets[0] != renderer->getDestinationSurface()) continue;
    // Which sampler stage the compiler assigned does not matter, so all recorded textures of the
    // draw are searched.
    boundNoise = boundNoise || std::find(std::begin(d.textures), std::end(d.textures), noise->getBaseTexture()) !=
                                   std::end(d.textures);
  }
  EXPECT_TRUE(boundNoise);
  // A reloaded effect is bound again with fresh handles.
  ASSERT_TRUE(s->getEffect()->reload());
  EXPECT_TRUE(s->isReady());
  fx = s->getEffect()->getD3DXEffect();
  manager->render(*camera);
  // Reads from the newly compiled effect: the value can only be there if the parameter handles
  // were looked up again after the reload.
  fx->GetVector(fx->GetParameterByName(nullptr, "g_Vec4_Param1"), &uploaded);
  EXPECT_EQ(uploaded, D3DXVECTOR4(1, 2, 0, 0));
  // The next frame starts from the full quad again.
  manager->render(*camera);
  // If the scale carried over from the frame before, the height would shrink to 0.25.
  EXPECT_FLOAT_EQ(renderer->quadScaleY(), 0.5f);

  // Deferred: the deferred technique with the G-buffer of the source the
  // deferred renderer installs (the depth texture reaches the sampler).
  IDirect3DTexture9* gbuffer[4] = {};
  for (IDirect3DTexture9*& t : gbuffer) {
    // Managed textures, so they do not stand in the way of the device reset below while they
    // exist.
    ASSERT_EQ(device.getDevice()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  }
  // The source fills four slots and returns true when they are usable. It refers to the local
  // array, so it has to be removed before the textures are released and the array goes.
  renderer->setGBufferSource([&gbuffer](IDirect3DTexture9* out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = gbuffer[i];
    return true;
  });
  manager->setPostEffectsDeferred(true);
  d3d9::clearNullDrawLog(device.getDevice());
  manager->render(*camera);
  chainDraws = 0;
  for (const d3d9::DrawRecord& d : *d3d9::nullDrawLog(device.getDevice())) {
    if (d.renderTargets[0] != renderer->getDestinationSurface()) continue;
    ++chainDraws;
    // Of the four G-buffer textures, index 2 is the one that reaches g_Textur_Deferred_Depth.
    EXPECT_NE(std::find(std::begin(d.textures), std::end(d.textures), gbuffer[2]), std::end(d.textures));
  }
  EXPECT_EQ(chainDraws, 1) << "the deferred technique has one pass";
  // First the source, then the textures: the renderer must not be able to ask for textures already
  // released.
  renderer->setGBufferSource(nullptr);
  for (IDirect3DTexture9* t : gbuffer) t->Release();
  // The effect keeps no chain target bound: the device resets.
  ASSERT_NE(device.setPresenterParams(device.getPresentParams(), false), nullptr);
  EXPECT_TRUE(device.lastResetSucceeded());
  EXPECT_TRUE(renderer->isReady());
  // Torn down from user to owner: the manager's effects let go of the compiled effect before the
  // effect manager is cleared, and the device pointer is withdrawn last because the device ends
  // with this fixture.
  manager->unload();
  EffectManager::getInstance()->clear();
  Effect::setDeviceInterface(nullptr);
  Effect::useEffectCache = true;
  Effect::writeEffectCache = true;
}

}  // namespace
