// Splitting a GUI file's value into words: the values of IS_VORLAGE_FOR,
// VORLAGE_PRE, INTERPOLATE_TEXTURES, FLAGS, the draw-type lists and the
// placement numbers are words separated by blanks. Any thread.
#pragma once

#include <string>
#include <vector>

namespace Trov {

// The words of a text cut at blanks and tabs; runs of them give no empty
// word.
inline std::vector<std::wstring> splitGUIWords(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::wstring word;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace Trov
