// The module log of the input devices and layouts.
#pragma once

#include "engine/core/MyLogger.h"

namespace Trov {

inline MyLogFile& inputLog() { return moduleLog(LogModule::Input); }

}  // namespace Trov
