// The screen fades with the part alone: a ScreenEffects on a render manager
// with the demo's screen effects ("bildeffekte.cfg"), no program entry. The
// pause's blur fade runs to its end by itself and its value reaches the
// effect's parameter (the effect on while blurred, off once clear again);
// the tiling's parameters follow the pause at once; a level starts grey,
// the countdown brings the colour, the results fade it to grey (-1). And
// the parameters each fade's value gives, without a render manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "engine/core/XMLNode.h"
#include "engine/render/RenderManager.h"
#include "game/app/base/GameIds.h"
#include "game/app/race/ScreenEffects.h"
#include "game/app/race/ScreenEffectsLogic.h"
#include "tests/support/XmlText.h"

namespace {

constexpr float kEffectsScreenWidth = 800.0f;

class ScreenEffectsPart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The demo's screen effects with the game's parameter names mapped onto
    // them, as every level loads them.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    Trov::XMLNode config;
    const bool loaded = config.load(L"data\\scene\\bildeffekte.cfg");
    std::filesystem::current_path(before);
    ASSERT_TRUE(loaded);
    render.load(config);
  }
  void TearDown() override { render.unload(); }

  float parameter(const wchar_t* name) {
    float value = -99.0f;
    EXPECT_TRUE(render.getPostEffectParamFloat(name, value)) << "no mapping";
    return value;
  }

  Trov::RenderManager render;
  EngineLinks links = [this] {
    EngineLinks made;
    made.renderManager = &render;
    return made;
  }();
  ScreenEffects effects{links, kEffectsScreenWidth};
};

TEST_F(ScreenEffectsPart, ThePausesBlurFadeReachesTheEffectsParameter) {
  effects.pause(true, kEffectsScreenWidth);
  // The tiling's parameters follow at once: large tiles, blended.
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingTilesParameter), kEffectsScreenWidth);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingEnableParameter), 0.0f);
  // Half a second of the fade (two fractions a second) runs it to its end.
  for (int tick = 0; tick < 10; ++tick) effects.advance(0.05f);
  EXPECT_FLOAT_EQ(effects.blurFade().current, 1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kBlurFadingParameter), 1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kBlurEnableParameter), 1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingTilesParameter), kEffectsScreenWidth / 16.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingBlendParameter), 1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingEdgeWidthParameter), 0.15f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingEnableParameter), 1.0f);

  // Half way back the value stands between; at the end the blur is off.
  effects.pause(false, kEffectsScreenWidth);
  effects.advance(0.25f);
  EXPECT_GT(parameter(GameIds::kBlurFadingParameter), 0.0f);
  EXPECT_LT(parameter(GameIds::kBlurFadingParameter), 1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kBlurEnableParameter), 1.0f);
  effects.advance(0.25f);
  effects.advance(0.05f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kBlurFadingParameter), 0.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kBlurEnableParameter), 0.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingTilesParameter), kEffectsScreenWidth / 4.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kTilingEnableParameter), 0.0f);
}

TEST_F(ScreenEffectsPart, TheColourComesWithTheCountdownAndTheResultsFadeToGrey) {
  // A level starts grey.
  effects.startGrey();
  effects.setColourFraction(0.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationParameter), -1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationEnableParameter), 1.0f);
  // The countdown brings the colour.
  effects.setColourFraction(0.5f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationParameter), -0.5f);
  effects.setColourFraction(1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationParameter), 0.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationEnableParameter), 0.0f);

  // The results: from the full colour to grey, reaching -1.
  effects.fadeToGrey();
  for (int tick = 0; tick < 4; ++tick) effects.fadeInColour(0.25f);
  EXPECT_FLOAT_EQ(effects.saturation().current, -1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationParameter), -1.0f);
  EXPECT_FLOAT_EQ(parameter(GameIds::kSaturationEnableParameter), 1.0f);
}

TEST(ScreenEffectsWithoutRenderer, TheFadesRunAndSetNothing) {
  ScreenEffects effects(EngineLinks{}, kEffectsScreenWidth);
  effects.pause(true, kEffectsScreenWidth);
  effects.advance(1.0f);
  EXPECT_FLOAT_EQ(effects.blurFade().current, 1.0f);
  effects.fadeToGrey();
  effects.fadeInColour(1.0f);
  EXPECT_FLOAT_EQ(effects.saturation().current, -1.0f);
}

TEST(ScreenEffectsLogic, EachFadeSetsItsParametersAndTheirSwitch) {
  struct BlurCase {
    float blur, fading, enable;
  };
  // An overshoot above 1 still fades to 1; at rest the blur is off.
  for (const BlurCase& c : {BlurCase{0.0f, 0.0f, 0.0f}, BlurCase{0.01f, 0.01f, 1.0f}, BlurCase{1.3f, 1.0f, 1.0f},
                            BlurCase{-0.2f, 0.0f, 0.0f}}) {
    const auto p = screeneffects::blurParameters(c.blur);
    EXPECT_EQ(p[0].name, std::wstring(L"BlurFading"));
    EXPECT_FLOAT_EQ(p[0].value, c.fading) << c.blur;
    EXPECT_EQ(p[1].name, std::wstring(L"BlurEnable"));
    EXPECT_FLOAT_EQ(p[1].value, c.enable) << c.blur;
  }
  // Tiles switch on while the blend is above 0.
  const auto paused = screeneffects::tilingParameters(D3DXVECTOR3(40.0f, 0.5f, 0.15f));
  EXPECT_EQ(paused[0].name, std::wstring(L"TilingTiles"));
  EXPECT_FLOAT_EQ(paused[0].value, 40.0f);
  EXPECT_FLOAT_EQ(paused[1].value, 0.5f);
  EXPECT_FLOAT_EQ(paused[2].value, 0.15f);
  EXPECT_EQ(paused[3].name, std::wstring(L"TilingEnable"));
  EXPECT_FLOAT_EQ(paused[3].value, 1.0f);
  EXPECT_FLOAT_EQ(screeneffects::tilingParameters(D3DXVECTOR3(160.0f, 0.0f, -1.15f))[3].value, 0.0f);
  // Saturation holds to -1 .. 0 and is on while not 0.
  const std::pair<float, float> grey[] = {{-1.5f, -1.0f}, {-0.5f, -0.5f}, {0.0f, 0.0f}, {0.3f, 0.0f}};
  for (const auto& [given, held] : grey) {
    const auto p = screeneffects::saturationParameters(given);
    EXPECT_FLOAT_EQ(p[0].value, held) << given;
    EXPECT_FLOAT_EQ(p[1].value, held != 0.0f ? 1.0f : 0.0f) << given;
  }
}

}  // namespace
