// The options screen's rules without the game: the quality names, the
// slider values and what they set, the display mode the game stands in, and
// the day-time group. Plain functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/d3d9/d3d9types.h"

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

// The day-time group after its box at position changed to checked: the
// choice takes the position when the box became checked (the others are to
// be unchecked); an unchecked box leaves the choice as it was.
int dayTimeChoiceAfter(int choice, int position, bool checked);

}  // namespace options
