// The system's paths ("data\GUI\x.txt", "logs\logfile.log") on a Linux file
// system, the working directory and the program's own path.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/win32.h"

namespace win32 {

// Maps a path of the system to the Linux path (UTF-8) that names the same
// file:
// - '\' and '/' both separate components; runs of separators count as one;
//   a trailing separator is kept.
// - a path starting with a separator is absolute ("/..."); any other path is
//   relative to the process's working directory and stays relative.
// - each component that exists is found without regard to the case of A..Z:
//   the exact name first, otherwise the first name in byte order among the
//   directory's entries that equal it ignoring case. From the first component
//   that does not exist on, the rest is kept as given, so a new file's name
//   keeps the case the caller gave. "." and ".." are kept as they are.
// - the text ends at the first NUL character.
// A path with a drive prefix ("C:\...") or an empty path names nothing here:
// the result is the empty string, which every file call treats as not found.
std::string toNativePath(std::wstring_view winPath);

// The Linux working directory in the system's wide text.
std::wstring currentDirectory();

}  // namespace win32

// Copies the working directory (the Linux path, with '/', no trailing
// separator) and returns its length. When the buffer is too small (or null)
// nothing is copied and the size needed, the terminator included, is returned.
// 0 on failure.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
// Changes the working directory; the name is found as toNativePath finds it.
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
// The program's own path (from /proc/self/exe). There is only one module, so
// every module handle names the program. Returns the length copied; when the
// buffer is too small the path is cut to nSize - 1 characters and terminated,
// nSize is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
