// Text encodings of the platform: UTF-16 little-endian files and wire text,
// the one-byte-per-character reading of text files, and the ANSI code page
// (Windows-1252) with the Win32 conversion calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32.h"

namespace win32 {

// Decodes UTF-16LE code units (no byte-order mark expected; an odd trailing
// byte is ignored). Surrogate pairs become one code point; a lone surrogate is
// kept as its code unit value.
std::wstring utf16leToWide(const void* data, std::size_t byteCount);

// Encodes as UTF-16LE code units; code points above U+FFFF become surrogate
// pairs, values beyond U+10FFFF become U+FFFD. No byte-order mark is written.
std::string wideToUtf16le(std::wstring_view text);

// Appends the UTF-16LE encoding of text to out.
void appendUtf16le(std::string& out, std::wstring_view text);

// UTF-16 code units of a wide string (for wire text and length checks).
std::u16string wideToUtf16(std::wstring_view text);
std::wstring utf16ToWide(std::u16string_view text);

// The one-byte reading of text files: each byte value is the character code.
std::wstring bytesToWide(const void* data, std::size_t byteCount);

// Decodes a text file's bytes: UTF-16LE when they start with FF FE (the mark
// is dropped), otherwise one byte per character.
std::wstring decodeTextFile(const void* data, std::size_t byteCount);

// Windows-1252, the ANSI code page of this platform.
std::wstring ansiToWide(std::string_view text);
// A character the code page cannot hold becomes a blank.
std::string wideToAnsi(std::wstring_view text);

// UTF-8 for the boundary to Linux (paths, terminal).
std::string wideToUtf8(std::wstring_view text);
std::wstring utf8ToWide(std::string_view text);

// Case folding of A..Z only, as the system compares names.
wchar_t foldAsciiUpper(wchar_t c);
wchar_t foldAsciiLower(wchar_t c);
std::wstring toAsciiLower(std::wstring_view text);
std::wstring toAsciiUpper(std::wstring_view text);
bool equalsAsciiNoCase(std::wstring_view a, std::wstring_view b);
bool equalsAsciiNoCase(std::string_view a, std::string_view b);

}  // namespace win32

// Win32 code-page conversion calls. Supported code pages: CP_ACP
// (Windows-1252) and CP_UTF8. cbMultiByte / cchWideChar of -1 means the source
// is zero-terminated and the terminator is converted too. With a destination
// size of 0 the required size is returned. Returns 0 on failure (destination
// too small, unknown code page). For WideCharToMultiByte with CP_ACP a
// character the code page cannot hold becomes lpDefaultChar (a blank when
// null) and *lpUsedDefaultChar is set.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
