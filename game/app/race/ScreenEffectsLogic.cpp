/*
 * Works out post-effect parameters from a fade's value and switches an effect off when that value
 * would leave the picture unchanged.
 */
#include "game/app/race/ScreenEffectsLogic.h"

#include <cmath>

#include "game/app/base/GameIds.h"

namespace screeneffects {

namespace {

// The value held to low .. high; a value that is no number gives low.
float clampTo(float value, float low, float high) {
  // Comparisons with NaN are false, so the negated test catches it; value <= low would let it
  // through and return high.
  if (!(value > low)) return low;
  return value < high ? value : high;
}

}  // namespace

std::array<EffectParameter, 2> blurParameters(float blur) {
  const float fading = clampTo(blur, 0.0f, 1.0f);
  return {{{GameIds::kBlurFadingParameter, fading}, {GameIds::kBlurEnableParameter, fading > 0.0f ? 1.0f : 0.0f}}};
}

std::array<EffectParameter, 4> tilingParameters(const D3DXVECTOR3& tiling) {
  return {{{GameIds::kTilingTilesParameter, tiling.x},
           {GameIds::kTilingBlendParameter, tiling.y},
           {GameIds::kTilingEdgeWidthParameter, tiling.z},
           {GameIds::kTilingEnableParameter, tiling.y > 0.0f ? 1.0f : 0.0f}}};
}

std::array<EffectParameter, 2> saturationParameters(float saturation) {
  // NaN is handled first because clampTo would make it -1, full grey; 0 keeps the colour and turns
  // the effect off.
  const float value = std::isnan(saturation) ? 0.0f : clampTo(saturation, -1.0f, 0.0f);
  return {{{GameIds::kSaturationParameter, value}, {GameIds::kSaturationEnableParameter, value != 0.0f ? 1.0f : 0.0f}}};
}

}  // namespace screeneffects
