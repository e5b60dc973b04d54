#include "game/app/menus/MenuWorldLogic.h"

#include <algorithm>
#include <cstdint>

namespace menuworld {

float throwSpeed(unsigned long pressTime, unsigned long releaseTime) {
  // Tick counts are 32-bit: the difference modulo 2^32 is the time held.
  const auto held = static_cast<std::uint32_t>(releaseTime - pressTime);
  const float seconds = static_cast<float>(held) / 1000.0f;
  return kThrowSpeed * std::clamp(seconds, kMinHold, kMaxHold);
}

}  // namespace menuworld
