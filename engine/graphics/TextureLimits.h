// TextureLimits: the process-wide size limits of 2D textures loaded from
// files.
//
// Every 2D texture load reads the one global record (TextureLimits::global)
// together with its own per-texture options: a limit takes part only while
// its flag is on; a number whose flag is off keeps its value for the next
// time the flag comes on. The game's texture-quality setting writes the
// record; textures already loaded keep their size.
//
// Main thread only: the record is plain data.
#pragma once

#include <cstdint>

namespace Trov {

struct TextureLimits {
  std::uint32_t minimumSize = 0;            // a reduction never goes below this
  std::uint32_t maximumSize = 4294967295u;  // no side larger than this
  bool minimumOn = false;
  bool maximumOn = false;
  float scale = 1.0f;  // factor applied to both sides
  bool scaleOn = false;

  // The record every 2D texture load reads.
  static TextureLimits& global() {
    static TextureLimits limits;
    return limits;
  }
};

}  // namespace Trov
