// Wide test text as bytes for messages and comparisons (each character cut
// to its low byte; test texts are plain ASCII).
#pragma once

#include <string>

namespace testsupport {

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace testsupport
