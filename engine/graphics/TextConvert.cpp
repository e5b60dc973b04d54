/*
 * Converts text through a zero-filled buffer that the Win32 call writes and the returned string is
 * read from.
 */
#include "engine/graphics/TextConvert.h"

#include <vector>

#include "platform/win32/textcodec.h"

namespace Trov {

std::string wideToNarrow(const std::wstring& text) {
  // The 64 spare elements hold the terminator, which the length -1 includes.
  std::vector<char> buffer(text.size() + 64, '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer.data(), static_cast<int>(buffer.size()), " ", nullptr);
  return std::string(buffer.data());
}

std::wstring narrowToWide(const std::string& text) {
  std::vector<wchar_t> buffer(text.size() + 64, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data());
}

}  // namespace Trov
