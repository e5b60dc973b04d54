// The sound classes' report of a failed engine call:
// " <function> Line: <line> <call text> failed!" (priority 100, error).
#pragma once

#include <ostream>

#include "engine/core/MyLogger.h"
#include "platform/win32/win32.h"

namespace Trov {

template <class Log>
bool soundCallSucceeded(HRESULT hr, Log& log, const wchar_t* function, int line, const wchar_t* callText) {
  if (SUCCEEDED(hr)) return true;
  TROV_LOG(log, 100, LOG_TYPE_ERROR,
           L" " << function << L" Line: " << line << L" " << callText << L" failed!" << std::endl);
  return false;
}

}  // namespace Trov

// Checks an engine call; on failure logs the given text of the call.
#define TROV_SOUND_CHECK(log, function, call, text) ::Trov::soundCallSucceeded((call), (log), function, __LINE__, text)
