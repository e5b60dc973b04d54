// ScreenEffectsLogic: the parameters of the post effects that the screen
// fades drive (ScreenEffects.h), worked out from a fade's value without the
// game: the blur and the tiling of the pause, the saturation of the level's
// start and the results. Each fade sets its values and an enable switch
// that is on while the effect shows.
//
// Plain functions; any thread.
#pragma once

#include <array>

#include "platform/d3dx9/d3dx9math.h"

namespace screeneffects {

// A parameter of the screen effects with its value.
struct EffectParameter {
  const wchar_t* name;
  float value;
};
// "BlurFading" (the blur held to 0..1) and "BlurEnable" (1 above 0).
std::array<EffectParameter, 2> blurParameters(float blur);
// "TilingTiles", "TilingBlend", "TilingEdgeWidth" (the three components)
// and "TilingEnable" (1 while the blend is above 0).
std::array<EffectParameter, 4> tilingParameters(const D3DXVECTOR3& tiling);
// "Saettigung" (held to -1..0) and "SaettigungEnable" (1 while not 0).
std::array<EffectParameter, 2> saturationParameters(float saturation);

}  // namespace screeneffects
