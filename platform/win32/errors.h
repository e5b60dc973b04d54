// The thread's last-error code and the few error values the system uses.
#pragma once

#include <string>

#include "platform/win32/win32.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// Per thread, as on Windows.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

namespace win32 {

// The Win32 error value closest to a POSIX errno value. ENOENT maps to
// ERROR_FILE_NOT_FOUND; callers that know an enclosing folder is missing
// report ERROR_PATH_NOT_FOUND instead.
DWORD errorFromErrno(int err);

// The error for an errno of a call on a Linux path: a missing name whose
// folder exists is ERROR_FILE_NOT_FOUND, one whose folder is missing too is
// ERROR_PATH_NOT_FOUND, as Windows reports them.
DWORD errorForPath(int err, const std::string& nativePath);

// The folder part of a Linux path ("." for a bare name, "/" at the root).
std::string parentPath(std::string nativePath);

}  // namespace win32
