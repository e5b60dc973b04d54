// The game settings: the texture-quality table, the "API_PARAMS" keys and
// their round trip, and the log thresholds remembered at construction.
#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/TextureLimits.h"
#include "engine/render/RenderManager.h"
#include "game/rules/MyGlobals.h"

namespace {

using Trov::TextureLimits;
using Trov::XMLNode;

// Exercises MyGlobals, which stores the player's settings, reads and writes them as attributes of
// an XML node, and passes some on to state shared by the whole program: the texture limits, the
// log thresholds and the deferred-lighting switch. Because that state outlives a MyGlobals object,
// the fixture resets the texture limits around its tests, and the log tests put thresholds back by
// hand. Several cases therefore check two places, the object's getter and the shared value. Order
// matters for the thresholds, which are remembered when the object is constructed.
class MyGlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override { TextureLimits::global() = TextureLimits(); }
  void TearDown() override { TextureLimits::global() = TextureLimits(); }
};

// Expected outcome of one level, including numbers the level leaves alone: those must equal the
// starting values the test sets (minimum 77, maximum 999, scale 0.9).
struct QualityCase {
  unsigned level;
  // What setTextureQuality() returns. It is false for levels 2 and 3 too, although they do set a
  // maximum, so it does not tell whether a level changed something.
  bool result;
  bool scaleOn;
  float scale;
  bool minimumOn;
  std::uint32_t minimum;
  bool maximumOn;
  std::uint32_t maximum;
};

// Adds the parameter to the existing fixture instead of using TestWithParam, which keeps the reset
// of the texture limits.
class TextureQualityTest : public MyGlobalsTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(TextureQualityTest, SetsTheGlobalLimitsOfTheLevel) {
  const QualityCase& c = GetParam();
  // Numbers a level does not set must survive; flags must all be reset.
  TextureLimits& limits = TextureLimits::global();
  // The starting numbers occur in no level's own settings and the flags are all on, so both a
  // number wrongly overwritten and a flag left standing show up.
  limits = {77, 999, true, true, 0.9f, true};

  MyGlobals globals;
  EXPECT_EQ(globals.setTextureQuality(c.level), c.result);
  // The level is stored as given, even out of range: 4294967295 comes back as -1.
  EXPECT_EQ(globals.getTextureQuality(), static_cast<int>(c.level));
  EXPECT_EQ(limits.scaleOn, c.scaleOn);
  EXPECT_FLOAT_EQ(limits.scale, c.scale);
  EXPECT_EQ(limits.minimumOn, c.minimumOn);
  EXPECT_EQ(limits.minimumSize, c.minimum);
  EXPECT_EQ(limits.maximumOn, c.maximumOn);
  EXPECT_EQ(limits.maximumSize, c.maximum);
}

// Levels 0 and 1 scale down with a minimum of 128, levels 2 and 3 cap the size at 256 and 512, and
// from 4 on no limit is active.
INSTANTIATE_TEST_SUITE_P(Levels, TextureQualityTest,
                         ::testing::Values(QualityCase{0, true, true, 0.25f, true, 128, false, 999},
                                           QualityCase{1, true, true, 0.5f, true, 128, false, 999},
                                           QualityCase{2, false, false, 0.9f, false, 77, true, 256},
                                           QualityCase{3, false, false, 0.9f, false, 77, true, 512},
                                           QualityCase{4, false, false, 0.9f, false, 77, false, 999},
                                           QualityCase{4294967295u, false, false, 0.9f, false, 77, false, 999}),
                         [](const ::testing::TestParamInfo<QualityCase>& info) {
                           // Test names must be unique within the suite, so a level may stand in
                           // the table once.
                           return "Level" + std::to_string(info.param.level);
                         });

// Keeps the node's order, so comparing two results checks the sequence of the keys as well as
// their values.
std::vector<std::pair<std::wstring, std::wstring>> attributesOf(const XMLNode& node) {
  std::vector<std::pair<std::wstring, std::wstring>> result;
  for (const Trov::XMLAttribute* a : node.getAttributes()) result.emplace_back(a->getName(), a->getValue());
  return result;
}

TEST_F(MyGlobalsTest, SaveWritesTheKeysInOrderWithTheDefaults) {
  MyGlobals globals;
  XMLNode node(L"API_PARAMS");
  EXPECT_TRUE(globals.save(node));
  const std::vector<std::pair<std::wstring, std::wstring>> expected{
      {L"SHADOW", L"2"},       {L"WATER", L"2"},        {L"POSTEFFECTS", L"2"}, {L"VIEWDIST", L"500"},
      {L"MBLUR", L"0"},        {L"BLOOMLIGHTS", L"0"},  {L"PFEIL", L"1"},       {L"TEXTUR", L"2"},
      {L"SOUNDVOLUME", L"75"}, {L"MUSICVOLUME", L"50"}, {L"HIGHRES", L"1"},     {L"AUTO_REVERSE", L"0"}};
  EXPECT_EQ(attributesOf(node), expected);
  EXPECT_TRUE(node.getChildren().empty());
}

TEST_F(MyGlobalsTest, LoadTakesPresentKeysHoldsVolumesAndAppliesTheTextureQuality) {
  MyGlobals globals;
  XMLNode node;
  // With 1 as the second argument the string is the XML text itself, not a file name.
  ASSERT_TRUE(node.load(L"<API_PARAMS SOUNDVOLUME=\"150\" TEXTUR=\"0\" MBLUR=\"5\" PFEIL=\"2\"/>", 1));
  EXPECT_TRUE(globals.load(node));
  EXPECT_FLOAT_EQ(globals.getSoundVolume(), 100.0f) << "a volume beyond 100 would be written back every exit";
  EXPECT_EQ(globals.getTextureQuality(), 0);
  EXPECT_TRUE(globals.getMotionBlur()) << "any non-zero integer is true";
  EXPECT_EQ(globals.getArrowMode(), 2);
  EXPECT_TRUE(TextureLimits::global().scaleOn) << "the loaded quality reaches the texture limits";
  // Absent keys keep their defaults.
  EXPECT_EQ(globals.getShadowQuality(), 2);
  EXPECT_FLOAT_EQ(globals.getViewDistance(), 500.0f);
  EXPECT_TRUE(globals.getHighRes());
  EXPECT_FLOAT_EQ(globals.getMusicVolume(), 50.0f);

  // Decimals that are no finite number keep the value before.
  XMLNode broken;
  // 1e39 is a valid decimal but exceeds the largest float, about 3.4e38, so it counts as infinite.
  // The music volume staying at 50 shows that such a value is refused, not held to 100.
  ASSERT_TRUE(broken.load(L"<API_PARAMS VIEWDIST=\"nan\" SOUNDVOLUME=\"inf\" MUSICVOLUME=\"1e39\"/>", 1));
  EXPECT_TRUE(globals.load(broken));
  EXPECT_FLOAT_EQ(globals.getViewDistance(), 500.0f);
  EXPECT_FLOAT_EQ(globals.getSoundVolume(), 100.0f);
  EXPECT_FLOAT_EQ(globals.getMusicVolume(), 50.0f);
}

TEST_F(MyGlobalsTest, ChangedSettingsSurviveTheFileText) {
  XMLNode source;
  // Each value differs from its default, so a key that is not read shows. The keys stand in the
  // order save() writes them, and 321.5 and 12.25 are exact in binary, so the texts can be
  // compared literally.
  ASSERT_TRUE(
      source.load(L"<API_PARAMS SHADOW=\"1\" WATER=\"3\" POSTEFFECTS=\"0\" VIEWDIST=\"321.5\" MBLUR=\"1\" "
                  L"BLOOMLIGHTS=\"1\" PFEIL=\"2\" TEXTUR=\"3\" SOUNDVOLUME=\"12.25\" MUSICVOLUME=\"0\" "
                  L"HIGHRES=\"0\" AUTO_REVERSE=\"1\"/>",
                  1));
  MyGlobals first;
  first.load(source);
  XMLNode saved(L"API_PARAMS");
  first.save(saved);

  XMLNode reread;
  // Goes through the written text, so formatting and parsing are part of the round trip.
  ASSERT_TRUE(reread.load(saved.toText(), 1));
  MyGlobals second;
  second.load(reread);
  EXPECT_EQ(attributesOf(saved), attributesOf(source)) << "the same keys, order and values come back";
  EXPECT_EQ(second.getShadowQuality(), 1);
  EXPECT_EQ(second.getWaterQuality(), 3);
  EXPECT_EQ(second.getPostEffects(), 0);
  EXPECT_FLOAT_EQ(second.getViewDistance(), 321.5f);
  EXPECT_TRUE(second.getBloomLights());
  EXPECT_EQ(second.getTextureQuality(), 3);
  EXPECT_FLOAT_EQ(second.getSoundVolume(), 12.25f);
  EXPECT_FLOAT_EQ(second.getMusicVolume(), 0.0f);
  EXPECT_FALSE(second.getHighRes());
  EXPECT_TRUE(second.getAutoReverse());
}

// Deferred lighting is not stored: a start has it on, but the lowest shadows
// (the cheapest frame) leave it off unless the player switches it on.
TEST_F(MyGlobalsTest, DeferredLightingIsOffWithTheLowestShadows) {
  struct Case {
    const wchar_t* file;
    bool deferred;
  };
  // The last case carries a DEFERRED key set to 0 and still expects true: the file has no say in
  // this switch, just the shadow quality does.
  const Case cases[] = {
      {L"<API_PARAMS/>", true},
      {L"<API_PARAMS SHADOW=\"2\"/>", true},
      {L"<API_PARAMS SHADOW=\"0\"/>", false},
      {L"<API_PARAMS SHADOW=\"3\" DEFERRED=\"0\"/>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + std::wcslen(c.file)));
    XMLNode node;
    ASSERT_TRUE(node.load(c.file, 1));
    MyGlobals globals;
    globals.load(node);
    EXPECT_EQ(globals.getDeferredRendering(), c.deferred);
    EXPECT_EQ(Trov::g_deferredRendering, c.deferred) << "renderers made after the load start with the switch";
  }

  MyGlobals globals;
  globals.setTargets(MyGlobals::Targets{});
  // The default quality is 2, so this is a real step down to 0, and the step is what switches
  // deferred lighting off. Setting 0 again further down changes nothing and must leave the
  // player's choice alone.
  globals.setShadowQuality(0);
  EXPECT_FALSE(globals.getDeferredRendering()) << "shadows brought down to 0 switch deferred lighting off";
  globals.setDeferredRendering(true);
  globals.setShadowQuality(0);
  EXPECT_TRUE(globals.getDeferredRendering()) << "the lowest shadows applied again keep the player's choice";
  globals.setShadowQuality(2);
  EXPECT_TRUE(globals.getDeferredRendering());
}

TEST(MyGlobalsLogTest, RemembersTheMainLogThresholdsOfItsConstruction) {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  const int oldError = log.getThreshold(Trov::LOG_BIT_ERROR);
  const int oldWarning = log.getThreshold(Trov::LOG_BIT_WARNING);
  const int oldInfo = log.getThreshold(Trov::LOG_BIT_INFO);
  // Three different numbers, so a mix-up of the types shows.
  log.setThreshold(30, Trov::LOG_BIT_ERROR);
  log.setThreshold(40, Trov::LOG_BIT_WARNING);
  log.setThreshold(50, Trov::LOG_BIT_INFO);
  MyGlobals globals;
  // Set after the construction: a getter that asked the log now would return 200.
  log.setThreshold(200, Trov::LOG_BITS_ALL);
  EXPECT_EQ(globals.getErrorThresholdAtStart(), 30u);
  EXPECT_EQ(globals.getWarningThresholdAtStart(), 40u);
  EXPECT_EQ(globals.getInfoThresholdAtStart(), 50u);
  log.setThreshold(oldError, Trov::LOG_BIT_ERROR);
  log.setThreshold(oldWarning, Trov::LOG_BIT_WARNING);
  log.setThreshold(oldInfo, Trov::LOG_BIT_INFO);
}

// The volume setters hold the value to 0 .. 100 for both volumes; a value
// that is no number counts as 0.
TEST_F(MyGlobalsTest, VolumeSettersHoldTheRange) {
  struct Case {
    float given, stored;
  };
  // The defaults are 75 and 50, so a setter that refused a value would fail the cases expecting 0.
  // NaN has its own case because comparisons with it are false and a plain range check can let it
  // through.
  const Case cases[] = {{150.0f, 100.0f},
                        {100.0f, 100.0f},
                        {42.5f, 42.5f},
                        {0.0f, 0.0f},
                        {-5.0f, 0.0f},
                        {std::nanf(""), 0.0f},
                        {-std::numeric_limits<float>::infinity(), 0.0f}};
  for (const Case& c : cases) {
    MyGlobals globals;
    globals.setSoundVolume(c.given);
    globals.setMusicVolume(c.given);
    EXPECT_FLOAT_EQ(globals.getSoundVolume(), c.stored) << c.given;
    EXPECT_FLOAT_EQ(globals.getMusicVolume(), c.stored) << c.given;
  }
}

// Without an engine and without targets the setters only store.
TEST_F(MyGlobalsTest, WithoutTargetsSettersStoreOnly) {
  MyGlobals globals;
  globals.setTargets(MyGlobals::Targets{});
  globals.setViewDistance(750.0f);
  EXPECT_FLOAT_EQ(globals.getViewDistance(), 750.0f);
  // Unlike a volume, which turns NaN into 0, the view distance keeps its old value, here 750.
  globals.setViewDistance(std::nanf(""));
  EXPECT_FLOAT_EQ(globals.getViewDistance(), 750.0f) << "no number is refused";
  EXPECT_TRUE(globals.isHdr()) << "HDR starts on";
  globals.setHdr(false);
  EXPECT_FALSE(globals.isHdr());
  globals.setHdr(true);
  EXPECT_TRUE(globals.isHdr());
  globals.setShadowQuality(7);
  EXPECT_EQ(globals.getShadowQualityApplied(), 7) << "the stored quality stands in for the renderer's";
}

TEST(MyGlobalsQualityTest, KeepsTheRendererLevelsAndMakesTheRestHigh) {
  // 0 to 4 pass unchanged; numbers on either side, such as -1 and 5, become 3.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 3}, {-1, 3}, {100, 3}};
  for (const auto& [given, expected] : cases) EXPECT_EQ(toMyQuality(given), expected) << given;
}

// A developer key advances its type's step modulo 6: step s sets the
// threshold s x 20 - 20, step 0 the threshold at start.
TEST(MyGlobalsLogTest, LogStepsCycleThroughTheThresholds) {
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  const int oldWarning = log.getThreshold(Trov::LOG_BIT_WARNING);
  // Must come before the construction, since step 0 returns to the threshold remembered there.
  log.setThreshold(33, Trov::LOG_BIT_WARNING);
  MyGlobals globals;
  // Step 1 gives 1 x 20 - 20 = 0 and step 5 gives 80; the sixth press wraps to step 0 and brings
  // back 33.
  const int expected[] = {0, 20, 40, 60, 80, 33};
  for (int step = 1; step <= 6; ++step) {
    EXPECT_EQ(globals.advanceLogStep(Trov::LOG_BIT_WARNING), step % 6);
    EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_WARNING), expected[step - 1]) << "step " << step;
  }
  EXPECT_EQ(globals.getLogStep(Trov::LOG_BIT_ERROR), 0) << "the other types keep their steps";
  // A mask of several types has no single step, so -1 is returned.
  EXPECT_EQ(globals.advanceLogStep(Trov::LOG_BITS_ALL), -1);
  log.setThreshold(oldWarning, Trov::LOG_BIT_WARNING);
}

}  // namespace
