/*
 * Maps Windows-style paths to the POSIX file system and implements the Win32 calls for the current
 * directory and the program's file name on top of that. A path is split at either separator and
 * rebuilt one component at a time, each being matched against the disk without regard to ASCII
 * case when the exact name is absent. Text crosses between wide and UTF-8 form at this boundary.
 * Failures are reported through SetLastError, mostly translated from errno.
 */
#include "platform/win32/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/errors.h"
#include "platform/win32/textcodec.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool entryExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is missing still counts as an
  // existing entry.
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name ignoring the case of A..Z; the
// first in byte order when several do. Empty when there is none.
std::string findEntryIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry.size() == name.size() && win32::equalsAsciiNoCase(entry, std::string_view(name))) {
      // Copies the name, because the dirent's storage may be overwritten by the next readdir.
      matches.emplace_back(entry);
    }
  }
  closedir(d);
  if (matches.empty()) return {};
  // readdir gives no fixed order, so taking the smallest name makes the choice repeatable: of
  // "DATA" and "data", "DATA" wins.
  return *std::min_element(matches.begin(), matches.end());
}

bool hasDrivePrefix(std::wstring_view path) {
  if (path.size() < 2 || path[1] != L':') return false;
  const wchar_t c = win32::foldAsciiUpper(path[0]);
  return c >= L'A' && c <= L'Z';
}

}  // namespace

namespace win32 {

// Returns an empty string for an empty path and for one with a drive letter, which has no
// counterpart here; callers must check for that. Text after an embedded null is ignored. Runs of
// separators collapse, so "a\\b//c" with any mix of them becomes "a/b/c".
std::string toNativePath(std::wstring_view winPath) {
  const std::size_t nul = winPath.find(L'\0');
  if (nul != std::wstring_view::npos) winPath = winPath.substr(0, nul);
  if (winPath.empty() || hasDrivePrefix(winPath)) return {};

  const bool absolute = isSeparator(winPath.front());
  const bool trailingSeparator = isSeparator(winPath.back());

  std::vector<std::string> components;
  std::size_t i = 0;
  while (i < winPath.size()) {
    while (i < winPath.size() && isSeparator(winPath[i])) ++i;
    std::size_t end = i;
    while (end < winPath.size() && !isSeparator(winPath[end])) ++end;
    if (end > i) components.push_back(wideToUtf8(winPath.substr(i, end - i)));
    i = end;
  }

  std::string result = absolute ? "/" : "";
  // Stays true while every component so far was found. After the first missing one nothing below
  // it can exist, so the rest is appended as given, which lets a path to a new file be formed.
  bool resolving = true;
  for (std::size_t k = 0; k < components.size(); ++k) {
    const std::string& given = components[k];
    std::string name = given;
    if (resolving && given != "." && given != "..") {
      // The exact spelling is preferred, and a directory is listed only when it fails. With
      // "data/maps" on disk, "Data\Maps" first becomes "data/", and "Maps" is then looked up
      // inside that corrected directory.
      if (!entryExists(result + given)) {
        const std::string dir = result.empty() ? std::string(".") : result;
        std::string found = findEntryIgnoringCase(dir, given);
        if (found.empty()) {
          resolving = false;
        } else {
          name = std::move(found);
        }
      }
    }
    result += name;
    // The separator is added before the next round, so result + given is always a complete path to
    // test.
    if (k + 1 < components.size() || trailingSeparator) result += '/';
  }
  return result;
}

std::wstring currentDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return utf8ToWide(buffer.data());
    // Only ERANGE means the buffer was too small. Other errors, or a buffer already above 1 MiB,
    // end the loop with an empty string.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace win32

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const std::wstring cwd = win32::currentDirectory();
  if (cwd.empty()) {
    SetLastError(win32::errorFromErrno(errno));
    return 0;
  }
  const auto needed = static_cast<DWORD>(cwd.size() + 1);
  // The two returns count differently: a size request includes the terminating null, success does
  // not. For "/home" a buffer of 5 gives 6, and a buffer of 6 is filled and gives 5.
  if (!lpBuffer || nBufferLength < needed) return needed;
  std::copy(cwd.begin(), cwd.end(), lpBuffer);
  lpBuffer[cwd.size()] = L'\0';
  return static_cast<DWORD>(cwd.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = win32::toNativePath(lpPathName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (chdir(path.c_str()) != 0) {
    // Saved at once, because the stat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    // chdir reports ENOTDIR both when the path itself is a file and when a component in its middle
    // is. stat succeeds only in the first case, which gets ERROR_DIRECTORY.
    if (err == ENOTDIR && stat(path.c_str(), &st) == 0) {
      SetLastError(ERROR_DIRECTORY);
    } else {
      SetLastError(win32::errorForPath(err, path));
    }
    return FALSE;
  }
  return TRUE;
}

// The module handle is ignored: the answer is the path of the running executable, whatever is
// passed.
DWORD GetModuleFileNameW(HMODULE /*hModule*/, LPWSTR lpFilename, DWORD nSize) {
  std::vector<char> buffer(256);
  ssize_t n = 0;
  for (;;) {
    n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      SetLastError(win32::errorFromErrno(errno));
      return 0;
    }
    // readlink cuts off silently and adds no null. A result that fills the buffer exactly may be
    // truncated, so only a shorter one is accepted and otherwise the buffer is doubled.
    if (static_cast<std::size_t>(n) < buffer.size()) break;
    if (buffer.size() > (1u << 20)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::wstring path = win32::utf8ToWide(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality is too small as well, since the null needs a place. A path of 10 characters with
  // nSize 10 yields 9 characters and the null, and returns 10. The check for zero above keeps
  // nSize - 1 from wrapping.
  if (path.size() >= nSize) {
    std::copy_n(path.begin(), nSize - 1, lpFilename);
    lpFilename[nSize - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::copy(path.begin(), path.end(), lpFilename);
  lpFilename[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}
