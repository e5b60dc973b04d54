// A named performance event for frame debuggers, open for the life of the
// object, in the colour of all render events.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace Trov {

inline constexpr D3DCOLOR kEventColour = 0xff00ff00;

class PerfEvent {
 public:
  explicit PerfEvent(const wchar_t* name) { D3DPERF_BeginEvent(kEventColour, name); }
  ~PerfEvent() { D3DPERF_EndEvent(); }
  PerfEvent(const PerfEvent&) = delete;
  PerfEvent& operator=(const PerfEvent&) = delete;
};

}  // namespace Trov
