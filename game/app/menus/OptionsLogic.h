// The options screen's rules without the game: the quality names, the
// slider values and what they set, the display mode the game stands in, the
// parameters of the screen effects the pause, the countdown and the results
// drive, and the day-time group. Plain functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx9/d3dx9math.h"

namespace options {

// The text key of a quality level's name: "QA_LOW" for 1, "QA_MEDIUM" for
// 2, "QA_HIGH" for 3, "QA_NONE" for every other level (0 and 4 included).
const wchar_t* qualityTextKey(int level);

// Where the display mode stands in the list: the first entry equal in all
// four fields, else the entry nearest to it (the smallest
// |dW| + |dH| + 10 x (|dRefresh| + 2 x |dFormat|), the first of equal ones);
// -1 for an empty list.
int displayModeIndex(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& mode);

// The display-mode index a slider value chooses: truncated and held to the
// list (0 for an empty list, or a value that is no number or below 0).
unsigned resolutionIndexFor(float value, std::size_t modeCount);

// The slider's whole value as its setting takes it: truncated toward zero,
// 0 for a value that is no number.
int wholeValue(float value);

// The post-effects slider runs opposite to the setting: 4 - value.
int postEffectsFor(float sliderValue);
float postEffectsSliderValue(int setting);

// The arrow mode held to 1..2.
int arrowModeFor(int mode);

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

// The day-time group after its box at position changed to checked: the
// choice takes the position when the box became checked (the others are to
// be unchecked); an unchecked box leaves the choice as it was.
int dayTimeChoiceAfter(int choice, int position, bool checked);

}  // namespace options
