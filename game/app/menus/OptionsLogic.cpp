/*
 * Translates between the values of the options screen's controls and the settings behind them.
 * Slider values arrive as floats and are limited before they are cast to integers, so odd input
 * still gives a usable number. The display mode is found by a weighted distance over the whole
 * list.
 */
#include "game/app/menus/OptionsLogic.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/app/base/GameIds.h"

namespace options {

namespace {

// The number of steps of the post-effects slider.
constexpr int kPostEffectSteps = 4;

float clampTo(float value, float low, float high) {
  // The negated test also sends a value that is no number to the lower bound.
  if (!(value > low)) return low;
  return value < high ? value : high;
}

// Computed in 64 bits so that unsigned differences cannot wrap. From 1024x768 to 1280x720 at equal
// rate and format it is 256 + 48 = 304.
long long modeDistance(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  auto diff = [](UINT x, UINT y) { return std::llabs(static_cast<long long>(x) - static_cast<long long>(y)); };
  return diff(a.Width, b.Width) + diff(a.Height, b.Height) +
         10 * (diff(a.RefreshRate, b.RefreshRate) + 2 * diff(static_cast<UINT>(a.Format), static_cast<UINT>(b.Format)));
}

}  // namespace

const wchar_t* qualityTextKey(int level) {
  switch (level) {
    case 1:
      return GameIds::kQualityLowText;
    case 2:
      return GameIds::kQualityMediumText;
    case 3:
      return GameIds::kQualityHighText;
    default:
      return GameIds::kQualityNoneText;
  }
}

int displayModeIndex(const std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& mode) {
  int best = -1;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const long long distance = modeDistance(modes[i], mode);
    // The strict comparison keeps the first of equal entries.
    if (distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}

unsigned resolutionIndexFor(float value, std::size_t modeCount) {
  if (modeCount == 0 || !(value > 0.0f)) return 0;
  const float last = static_cast<float>(modeCount - 1);
  // With 10 modes, 3.9 gives 3 and 12.7 gives 9.
  return static_cast<unsigned>(value < last ? value : last);
}

int wholeValue(float value) {
  if (!std::isfinite(value)) return 0;
  // Half the int range leaves room for the subtraction in postEffectsFor.
  const float limit = static_cast<float>(std::numeric_limits<int>::max() / 2);
  return static_cast<int>(clampTo(value, -limit, limit));
}

int postEffectsFor(float sliderValue) { return kPostEffectSteps - wholeValue(sliderValue); }

float postEffectsSliderValue(int setting) { return static_cast<float>(kPostEffectSteps - setting); }

int arrowModeFor(int mode) { return mode < 1 ? 1 : (mode > 2 ? 2 : mode); }

int dayTimeChoiceAfter(int choice, int position, bool checked) { return checked ? position : choice; }

}  // namespace options
