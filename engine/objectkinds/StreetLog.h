// The module log of streets and their splines.
#pragma once

#include "engine/core/MyLogger.h"

namespace Trov {

inline MyLogFile& streetLog() { return moduleLog(LogModule::Street); }

}  // namespace Trov
