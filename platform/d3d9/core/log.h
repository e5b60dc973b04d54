// Messages of the graphics layer (see d3d9::setLogHandler).
#pragma once

namespace d3d9::detail {

// printf-style; one line, the prefix "d3d9: " is added.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3d9::detail
