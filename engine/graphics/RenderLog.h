// The module log of the render interface.
#pragma once

#include "engine/core/MyLogger.h"

namespace Trov {

inline MyLogFile& renderLog() { return moduleLog(LogModule::RenderInterface); }

}  // namespace Trov
