// The engine's main log, for files that write there by default.
#pragma once

#include "engine/core/MyLogger.h"

namespace Trov {

inline MyLogger& mainLog() { return MyLogger::getInstance(); }

}  // namespace Trov
