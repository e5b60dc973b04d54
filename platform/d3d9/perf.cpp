// Performance events and markers.
#include <string>

#include "platform/d3d9/core/perf.h"
#include "platform/d3d9/d3d9.h"

namespace d3d9::detail {
namespace {
// Counts open performance events and passes pushes, pops and markers on to the sink given to
// setPerfSink, if there is one.
int gDepth = 0;
const PerfSink* gSink = nullptr;
DWORD gOptions = 0;

std::string narrow(LPCWSTR text) {
  std::string out;
  if (!text) return out;
  // Code units from 0x80 up become '?', one each.
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}
}  // namespace

void setPerfSink(const PerfSink* sink) { gSink = sink; }

}  // namespace d3d9::detail

using d3d9::detail::gDepth;
using d3d9::detail::gSink;

int D3DPERF_BeginEvent(D3DCOLOR, LPCWSTR name) {
  if (gSink && gSink->push) gSink->push(d3d9::detail::narrow(name).c_str());
  return ++gDepth;
}

int D3DPERF_EndEvent() {
  // An end without an open event returns -1 and never reaches the sink, so pops cannot outnumber
  // begins.
  if (gDepth == 0) return -1;
  if (gSink && gSink->pop) gSink->pop();
  return --gDepth;
}

void D3DPERF_SetMarker(D3DCOLOR, LPCWSTR name) {
  if (gSink && gSink->marker) gSink->marker(d3d9::detail::narrow(name).c_str());
}

void D3DPERF_SetRegion(D3DCOLOR col, LPCWSTR name) { D3DPERF_SetMarker(col, name); }

BOOL D3DPERF_QueryRepeatFrame() { return FALSE; }

void D3DPERF_SetOptions(DWORD options) { d3d9::detail::gOptions = options; }

DWORD D3DPERF_GetStatus() { return gSink ? 1u : 0u; }
