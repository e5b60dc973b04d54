/*
 * Converts text between wide strings and UTF-16, Windows-1252, UTF-8 and raw bytes, and folds
 * ASCII case. A wchar_t is taken as one whole code point (32 bits on Linux), so characters above
 * U+FFFF are split into or joined from surrogate pairs only at the UTF-16 border, in
 * encodeUtf16Units and decodeUtf16Units. The UTF-16 functions wrap those two templates with
 * different readers and sinks. MultiByteToWideChar and WideCharToMultiByte sit on top, adding
 * length and buffer rules to the win32 functions. No mutable state is shared.
 */
#include "platform/win32/textcodec.h"

#include <algorithm>
#include <cstring>

namespace win32 {
namespace {

// Windows-1252 characters 0x80..0x9F; 0 marks the five undefined bytes,
// which map to the C1 control of the same value as Win32 does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t ansiByteToWide(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) {
    char16_t c = kCp1252High[b - 0x80];
    return c ? static_cast<wchar_t>(c) : static_cast<wchar_t>(b);
  }
  return static_cast<wchar_t>(b);
}

// Returns the code page byte or -1 when the character has none.
int wideToAnsiByte(wchar_t c) {
  auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  for (int i = 0; i < 32; ++i) {
    char16_t m = kCp1252High[i];
    // A 0 entry stands for its own position, so U+0081 gives 0x81. U+0080 gives -1, because slot 0
    // holds U+20AC and that character alone yields 0x80.
    if (m ? m == u : (0x80u + static_cast<std::uint32_t>(i)) == u) return 0x80 + i;
  }
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Joins surrogate pairs into single characters, fetching units through unitAt so the source may be
// bytes or char16_t. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A surrogate without
// its partner is copied as it is.
template <class Units>
std::wstring decodeUtf16Units(std::size_t count, Units unitAt) {
  std::wstring out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t u = unitAt(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      std::uint32_t lo = unitAt(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(u));
  }
  return out;
}

// Reverse of decodeUtf16Units: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten
// bits 0x200 give D83D DE00. A lone surrogate passes through as one unit; only values above
// U+10FFFF are replaced.
template <class Sink>
void encodeUtf16Units(std::wstring_view text, Sink sink) {
  for (wchar_t wc : text) {
    auto cp = static_cast<std::uint32_t>(wc);
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink(static_cast<char16_t>(0xD800 + (cp >> 10)));
      sink(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(cp));
    }
  }
}

}  // namespace

std::wstring utf16leToWide(const void* data, std::size_t byteCount) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Units are built from single bytes, low one first, so data needs no alignment. An odd last byte
  // is dropped by the halving.
  return decodeUtf16Units(byteCount / 2,
                          [p](std::size_t i) { return static_cast<std::uint32_t>(p[2 * i] | (p[2 * i + 1] << 8)); });
}

void appendUtf16le(std::string& out, std::wstring_view text) {
  out.reserve(out.size() + text.size() * 2);
  encodeUtf16Units(text, [&out](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  });
}

std::string wideToUtf16le(std::wstring_view text) {
  std::string out;
  appendUtf16le(out, text);
  return out;
}

std::u16string wideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  encodeUtf16Units(text, [&out](char16_t u) { out.push_back(u); });
  return out;
}

std::wstring utf16ToWide(std::u16string_view text) {
  return decodeUtf16Units(text.size(), [text](std::size_t i) { return static_cast<std::uint32_t>(text[i]); });
}

std::wstring bytesToWide(const void* data, std::size_t byteCount) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::wstring out(byteCount, L'\0');
  for (std::size_t i = 0; i < byteCount; ++i) out[i] = static_cast<wchar_t>(p[i]);
  return out;
}

std::wstring decodeTextFile(const void* data, std::size_t byteCount) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Only the mark FF FE selects UTF-16, and it is not part of the result. Anything else becomes
  // one character per byte of equal value, without the Windows-1252 table: 0x80 gives U+0080 here
  // but U+20AC from ansiToWide.
  if (byteCount >= 2 && p[0] == 0xFF && p[1] == 0xFE) return utf16leToWide(p + 2, byteCount - 2);
  return bytesToWide(p, byteCount);
}

std::wstring ansiToWide(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = ansiByteToWide(static_cast<unsigned char>(text[i]));
  return out;
}

std::string wideToAnsi(std::wstring_view text) {
  std::string out(text.size(), ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    int b = wideToAnsiByte(text[i]);
    // Exactly one byte per character, with a blank where none exists; WideCharToMultiByte relies
    // on the matching indexes.
    out[i] = b < 0 ? ' ' : static_cast<char>(b);
  }
  return out;
}

std::string wideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf8(out, static_cast<std::uint32_t>(c));
  return out;
}

std::wstring utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Checked before the loop below reads text[i + k]. A sequence cut off by the end, such as a
    // final E2 82, gives a single U+FFFD and ends decoding.
    if (i + len > n) {
      out.push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Skips the lead byte only, so the byte that broke the sequence is decoded afresh: C3 41
      // gives U+FFFD and then 'A'.
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return out;
}

// Only the 26 ASCII letters change, whatever the locale; in ASCII the two cases lie 32 apart.
wchar_t foldAsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
wchar_t foldAsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

std::wstring toAsciiLower(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = foldAsciiLower(c);
  return out;
}

std::wstring toAsciiUpper(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = foldAsciiUpper(c);
  return out;
}

bool equalsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldAsciiLower(a[i]) != foldAsciiLower(b[i])) return false;
  return true;
}

// Bytes from 0x80 up, as in UTF-8 letters outside ASCII, must match exactly.
bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace win32

namespace {

// A negative length means a terminated string, and the + 1 takes the terminator along: "abc" with
// -1 gives 4, so the output is terminated too. A given length is used as it is. strlenFn runs only
// in the first case, since a buffer with an explicit length may have no terminator.
std::size_t sourceLength(int given, auto strlenFn) {
  return given < 0 ? strlenFn() + 1 : static_cast<std::size_t>(given);
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0) return 0;
  std::size_t n = sourceLength(cbMultiByte, [&] { return std::strlen(lpMultiByteStr); });
  std::string_view src(lpMultiByteStr, n);
  std::wstring wide;
  if (CodePage == CP_ACP) wide = win32::ansiToWide(src);
  else if (CodePage == CP_UTF8) wide = win32::utf8ToWide(src);
  else return 0;
  if (cchWideChar == 0) return static_cast<int>(wide.size());
  if (!lpWideCharStr || wide.size() > static_cast<std::size_t>(cchWideChar)) return 0;
  std::copy(wide.begin(), wide.end(), lpWideCharStr);
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  if (!lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0) return 0;
  std::size_t n = sourceLength(cchWideChar, [&] { return std::wcslen(lpWideCharStr); });
  std::wstring_view src(lpWideCharStr, n);
  std::string narrow;
  if (CodePage == CP_ACP) {
    narrow = win32::wideToAnsi(src);
    const char fill = (lpDefaultChar && *lpDefaultChar) ? *lpDefaultChar : ' ';
    for (std::size_t i = 0; i < src.size(); ++i) {
      // Converting back shows which characters were lost: a missing one became a blank and no
      // longer equals its source, while a real blank does. Only the lost ones get the fill
      // character and set lpUsedDefaultChar.
      if (win32::ansiToWide(std::string_view(&narrow[i], 1))[0] != src[i]) {
        narrow[i] = fill;
        if (lpUsedDefaultChar) *lpUsedDefaultChar = TRUE;
      }
    }
  } else if (CodePage == CP_UTF8) {
    narrow = win32::wideToUtf8(src);
  } else {
    return 0;
  }
  if (cbMultiByte == 0) return static_cast<int>(narrow.size());
  // All or nothing: a buffer that is too small gets no partial text, and the result is 0.
  if (!lpMultiByteStr || narrow.size() > static_cast<std::size_t>(cbMultiByte)) return 0;
  std::copy(narrow.begin(), narrow.end(), lpMultiByteStr);
  return static_cast<int>(narrow.size());
}
