// Fuzz target of the day cycle: any text is read as a level's
// "SUNLIGHT_CONFIG" and the day is then run through in steps and set to
// times of day. Whatever the phases say, the current and next phase stay
// phases, and the position in the day stays within the day.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/scene/SunLightSystem.h"
#include "platform/win32/textcodec.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkState(const Trov::SunLightSystem& sun) {
  check(sun.getCurrentPhase() >= 0 && sun.getCurrentPhase() < Trov::SunLightSystem::kPhaseCount);
  check(sun.getNextPhase() >= 0 && sun.getNextPhase() < Trov::SunLightSystem::kPhaseCount);
  const double fraction = sun.getDayFraction();
  check(std::isfinite(fraction) && fraction >= 0.0 && fraction <= 1.0);
  std::int32_t h = 0, m = 0, s = 0;
  sun.getTimeOfDay(h, m, s);
  (void)sun.getTimeString();
  (void)sun.getDayPhasePosition();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::SunLightSystem sun;
  sun.loadFromNode(root);
  sun.updateLighting();
  checkState(sun);
  const double step = std::isfinite(sun.getDayLength()) ? sun.getDayLength() / 7.0 : 1.0;
  for (int i = 0; i < 9; ++i) {
    sun.advanceTime(step);
    sun.updateLighting();
    checkState(sun);
  }
  for (int hours : {-1, 0, 6, 12, 18, 23, 25}) {
    sun.setTimeOfDay(hours, 30, 59);
    sun.updateLighting();
    checkState(sun);
  }
  return 0;
}
