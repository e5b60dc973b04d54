// Files and folders under their Win32 names, on POSIX files. Every name goes
// through win32::toNativePath, so "data\GUI" and "Data\gui" name one folder.
// Failures set the thread's last error (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/win32.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the inode's change time; Linux keeps no creation time here
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];  // always empty: there are no short names
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Creates one folder (its parent must exist). ERROR_ALREADY_EXISTS when the
// name exists, ERROR_PATH_NOT_FOUND when the parent is missing. The security
// attributes are ignored.
BOOL CreateDirectoryW(LPCWSTR lpPathName, void* lpSecurityAttributes);
// Deletes a file; a folder is refused with ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR lpFileName);
// Deletes an empty folder.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_NORMAL for a file, or
// FILE_ATTRIBUTE_READONLY when nobody may write it; INVALID_FILE_ATTRIBUTES
// when the name does not exist.
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Searches a folder: the pattern is a folder path and, after the last
// separator, a name with wildcards ('*' any run of characters, '?' exactly one;
// A..Z match either case; a trailing ".*" also matches a name without
// extension, so "*.*" matches every name). Files and folders both match. "."
// and ".." are listed first, as Windows does for any folder but the root;
// the other names follow sorted ignoring case. The listing is taken when the
// search starts. Returns INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when
// nothing matches, ERROR_PATH_NOT_FOUND when the folder does not exist.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
// The next match; FALSE with ERROR_NO_MORE_FILES after the last one.
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
// Ends a search. An unknown handle gives FALSE with ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE hFindFile);

namespace win32 {

// The wildcard match FindFirstFileW uses, for other listings (archives) that
// must agree with it.
bool matchesWildcard(std::wstring_view pattern, std::wstring_view name);

// Opens a file of the system (fopen modes). Null on failure (errno and the
// last error set).
std::FILE* openFile(std::wstring_view winPath, const char* mode);

// Reads a whole regular file. On failure returns false and leaves out empty.
bool readWholeFile(std::wstring_view winPath, std::vector<std::uint8_t>& out);

// Replaces a file's contents as one step: the bytes go to a temporary file in
// the same folder, which is flushed to disk and then renamed over the target.
// On any failure the temporary file is removed, the target keeps its earlier
// contents (or stays absent), and false is returned with the last error set.
// A file that already exists keeps its permission bits.
bool writeWholeFileAtomic(std::wstring_view winPath, const void* data, std::size_t size);
// The same for a file that must not exist yet: the whole file appears under
// the name only while nobody else's file has it. An existing file is never
// touched: false with ERROR_ALREADY_EXISTS.
bool writeNewFileAtomic(std::wstring_view winPath, const void* data, std::size_t size);

// The temporary files the two writes above leave behind when the program is
// killed while writing (".tolvo-save-" and 12 lower-case hex digits): removes
// those in the folder itself (not below it) that are plain files (no links,
// no folders) last changed at least minAgeSeconds ago (a younger one may be
// another running program's write in progress). Nothing else is touched.
// Returns how many were removed; 0 when the folder cannot be read.
inline constexpr int kSaveLeftoverMinAgeSeconds = 60;
int removeSaveLeftovers(std::wstring_view winFolder, int minAgeSeconds = kSaveLeftoverMinAgeSeconds);

}  // namespace win32
