#include "engine/graphics/D3DCheck.h"

#include <cstring>

namespace Trov {

namespace {

std::wstring widen(const char* text, std::size_t length) {
  std::wstring out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
  return out;
}

}  // namespace

std::wstring qualifiedFunctionName(const char* signature) {
  if (signature == nullptr) return std::wstring();
  const std::size_t length = std::strlen(signature);
  // The parameter list opens at the first "(" outside template brackets;
  // the name begins after the last blank before it (outside brackets too),
  // which ends the return type.
  int depth = 0;
  std::size_t open = length;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = signature[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == ' ') {
      begin = i + 1;
    } else if (depth == 0 && c == '(') {
      open = i;
      break;
    }
  }
  if (open == length || begin >= open) return widen(signature, length);
  return widen(signature + begin, open - begin);
}

std::wstring failedCallText(const char* signature, int line, const char* callText) {
  std::wstring text = L" ";
  text += qualifiedFunctionName(signature);
  text += L" Line: ";
  text += std::to_wstring(line);
  text += L" ";
  if (callText != nullptr) text += widen(callText, std::strlen(callText));
  text += L" failed!";
  return text;
}

}  // namespace Trov
