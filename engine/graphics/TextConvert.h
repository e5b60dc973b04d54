// Conversions between wide text and the narrow text of the ANSI code page
// (Windows-1252), for names and texts exchanged with narrow interfaces (the
// effect compiler, archive indexes). A character the code page cannot hold
// becomes a blank; the result ends at the first null character.
#pragma once

#include <string>

namespace Trov {

std::string wideToNarrow(const std::wstring& text);
std::wstring narrowToWide(const std::string& text);

}  // namespace Trov
