// Where the performance markers go (the OpenGL device installs debug groups).
#pragma once

namespace d3d9::detail {

struct PerfSink {
  void (*push)(const char* name) = nullptr;
  void (*pop)() = nullptr;
  void (*marker)(const char* name) = nullptr;
};

void setPerfSink(const PerfSink* sink);

}  // namespace d3d9::detail
