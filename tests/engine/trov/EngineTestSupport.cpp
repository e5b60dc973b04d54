#include "tests/engine/trov/EngineTestSupport.h"

namespace enginetest {

namespace {

// One second after the clock's zero, so that nothing reads a zero counter.
win32::ManualClock g_clock(win32::kPerformanceFrequency);

}  // namespace

win32::ManualClock& clock() { return g_clock; }

}  // namespace enginetest
