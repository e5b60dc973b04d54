/*
 * Turns attribute text into numbers, colours and lists, strictly enough that a half-readable value
 * never gets through. A reader fetches the attribute, hands its text to a static parser and, if
 * that fails, reports through refuse. The parsers write their result only as the last step, which
 * is what lets callers pass live fields directly. Lists get the same guarantee from a scratch
 * array that is copied out at the end.
 */
#include "engine/objects/SectionReader.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/core/MyLogger.h"
#include "platform/win32/msvcnum.h"

namespace Trov {

namespace {

// Trimming and list splitting share this set, so tabs and line breaks separate list values just as
// spaces do.
bool isBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::wstring trimmed(const std::wstring& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The text as it goes into a log line: at most 64 characters.
std::wstring shown(const std::wstring& text) {
  constexpr std::size_t kMax = 64;
  return text.size() <= kMax ? text : text.substr(0, kMax) + L"...";
}

int hexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// These overloads let readList pick the parser from its element type.
bool parseValue(const std::wstring& text, float& value) { return SectionReader::parseFloat(text, value); }
bool parseValue(const std::wstring& text, int& value) { return SectionReader::parseInt(text, value); }

}  // namespace

SectionReader::SectionReader(const XMLNode* section, std::wstring owner)
    : m_section(section), m_owner(std::move(owner)) {}

bool SectionReader::has(const wchar_t* key) const { return attribute(key) != nullptr; }

// The null section is caught here for all readers: they see a missing key and return without a
// message.
const XMLAttribute* SectionReader::attribute(const wchar_t* key) const {
  return m_section != nullptr ? m_section->getAttribute(key) : nullptr;
}

bool SectionReader::parseFloat(const std::wstring& text, float& value) {
  const std::wstring t = trimmed(text);
  if (t.empty()) return false;
  std::size_t end = 0;
  const double d = win32::wcstodC(t, &end);
  // Text left over after the number, as in "1.5x", is refused. The range is tested before the cast
  // because converting a double beyond float range is undefined; 1e39 is finite as a double but
  // too large here.
  if (end != t.size() || !std::isfinite(d) || std::fabs(d) > static_cast<double>(FLT_MAX)) return false;
  value = static_cast<float>(d);
  return true;
}

bool SectionReader::parseInt(const std::wstring& text, int& value) {
  const std::wstring t = trimmed(text);
  std::size_t i = 0;
  bool negative = false;
  // A sign with no digits after it falls out at the next check, as does blank text.
  if (i < t.size() && (t[i] == L'+' || t[i] == L'-')) negative = t[i++] == L'-';
  if (i == t.size()) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < L'0' || t[i] > L'9') return false;
    v = v * 10 + (t[i] - L'0');
    // One more than INT32_MAX is let through here so that "-2147483648" can be read; the check
    // after the sign is applied refuses the positive 2147483648. Stopping inside the loop also
    // keeps very long digit strings from overflowing the 64-bit sum.
    if (v > static_cast<std::int64_t>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool SectionReader::parseHex(const std::wstring& text, unsigned& value) {
  const std::wstring t = trimmed(text);
  std::size_t i = 0;
  // The prefix alone is no number: "0x" leaves no digits and is refused by the next line.
  if (t.size() >= 2 && t[0] == L'0' && (t[1] == L'x' || t[1] == L'X')) i = 2;
  if (i == t.size()) return false;
  std::uint64_t v = 0;
  for (; i < t.size(); ++i) {
    const int digit = hexDigit(t[i]);
    if (digit < 0) return false;
    v = v * 16 + static_cast<std::uint64_t>(digit);
    // The limit is on the value, not the digit count, so extra leading zeros are accepted.
    // Checking after each digit keeps the next multiplication within 64 bits.
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<unsigned>(v);
  return true;
}

void SectionReader::refuse(const wchar_t* key, const std::wstring& text, const wchar_t* what) const {
  const std::wstring section = m_section != nullptr ? m_section->getName() + L" " : std::wstring();
  MyLogger::getInstance().write(
      50, LOG_TYPE_WARNING,
      m_owner + L": " + section + key + L"=\"" + shown(text) + L"\" is not " + what + L", the value stays as it was\n",
      true);
}

bool SectionReader::readFloat(const wchar_t* key, float& value) const {
  const XMLAttribute* a = attribute(key);
  if (a == nullptr) return false;
  if (parseFloat(a->getValue(), value)) return true;
  refuse(key, a->getValue(), L"a finite number");
  return false;
}

bool SectionReader::readInt(const wchar_t* key, int& value) const {
  const XMLAttribute* a = attribute(key);
  if (a == nullptr) return false;
  if (parseInt(a->getValue(), value)) return true;
  refuse(key, a->getValue(), L"a whole number of 32 bits");
  return false;
}

bool SectionReader::readBool(const wchar_t* key, bool& value) const {
  const XMLAttribute* a = attribute(key);
  if (a == nullptr) return false;
  int number = 0;
  // Any non-zero integer is true, including -1, but words such as "true" are refused.
  if (parseInt(a->getValue(), number)) {
    value = number != 0;
    return true;
  }
  refuse(key, a->getValue(), L"a whole number (0 or 1)");
  return false;
}

// The array must have room for four floats. Alpha comes from the top byte: "80FF0000" gives 1, 0,
// 0 and about 0.5, while the six-digit "FF0000" gives red with alpha 0.
bool SectionReader::readHexColour(const wchar_t* key, float* rgba) const {
  const XMLAttribute* a = attribute(key);
  if (a == nullptr) return false;
  unsigned argb = 0;
  if (!parseHex(a->getValue(), argb)) {
    refuse(key, a->getValue(), L"a hexadecimal colour AARRGGBB");
    return false;
  }
  rgba[0] = static_cast<float>((argb >> 16) & 0xFFu) / 255.0f;
  rgba[1] = static_cast<float>((argb >> 8) & 0xFFu) / 255.0f;
  rgba[2] = static_cast<float>(argb & 0xFFu) / 255.0f;
  rgba[3] = static_cast<float>((argb >> 24) & 0xFFu) / 255.0f;
  return true;
}

// Reads up to count values and returns how many were stored. For a count of 3, "1 2 3 4" stores
// three and logs one extra, "1 2" stores two and leaves the third field alone, and "1 x 3" stores
// nothing and returns 0.
template <class T>
int SectionReader::readList(const wchar_t* key, T* values, int count, const wchar_t* what) const {
  const XMLAttribute* a = attribute(key);
  if (a == nullptr) return 0;
  assert(count >= 0 && count <= 8);
  const std::wstring& text = a->getValue();
  T read[8];
  int taken = 0;
  std::size_t extra = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !isBlank(text[end])) ++end;
    // The second test keeps writes inside the scratch array even where the assert is compiled out.
    // Values past the count are never parsed, so unreadable text there is only counted.
    if (taken < count && taken < 8) {
      if (!parseValue(text.substr(i, end - i), read[taken])) {
        refuse(key, text, what);
        return 0;
      }
      ++taken;
    } else {
      ++extra;
    }
    i = end;
  }
  // Nothing reaches the caller's fields before this point, so a bad value late in the list cannot
  // leave them half changed.
  for (int k = 0; k < taken; ++k) values[k] = read[k];
  if (extra > 0) {
    // The section cannot be null here, because an attribute was found in it.
    const std::wstring section = m_section->getName() + L" ";
    MyLogger::getInstance().write(50, LOG_TYPE_WARNING,
                                  m_owner + L": " + section + key + L" has " + std::to_wstring(extra) +
                                      L" values more than its " + std::to_wstring(count) + L", they are ignored\n",
                                  true);
  }
  return taken;
}

int SectionReader::readFloats(const wchar_t* key, float* values, int count) const {
  return readList(key, values, count, L"a list of finite numbers");
}

int SectionReader::readInts(const wchar_t* key, int* values, int count) const {
  return readList(key, values, count, L"a list of whole numbers of 32 bits");
}

}  // namespace Trov
