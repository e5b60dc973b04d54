// Reading the words and numbers of effect attribute text.
#pragma once

#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace Trov {

// The words of a text, split at blanks.
inline std::vector<std::wstring> splitBlanks(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::wistringstream in(text);
  std::wstring item;
  while (in >> item) items.push_back(item);
  return items;
}

// Wide atof: text that does not parse reads as 0.
inline float toFloat(const std::wstring& text) { return static_cast<float>(std::wcstod(text.c_str(), nullptr)); }

}  // namespace Trov
