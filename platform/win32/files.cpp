/*
 * Maps Win32 file and folder calls onto POSIX ones and turns errno into the thread's last error.
 * Reading goes through openFile; both atomic writes share writeWholeFile, whose temporary names
 * removeSaveLeftovers recognises by the same prefix and length. A search is a snapshot:
 * FindFirstFileW lists, filters and sorts a folder into a FindSearch, FindNextFileW steps through
 * it and FindClose frees it. The open searches are shared between threads under g_searchMutex.
 * Errno must be read before another system call can overwrite it.
 */
#include "platform/win32/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/paths.h"
#include "platform/win32/textcodec.h"

namespace {

// Returns false so that a failing function can set the error and leave in one statement; the value
// also converts to FALSE for the BOOL functions.
bool fail(DWORD error) {
  SetLastError(error);
  return false;
}

FILETIME toFileTime(const timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr std::int64_t kEpochDifference = 11644473600LL;
  // Seconds are shifted to the 1601 epoch before scaling: Unix time 0 becomes 116444736000000000.
  // Times before 1601 would be negative and are clamped to 0 below.
  const std::int64_t value = (static_cast<std::int64_t>(ts.tv_sec) + kEpochDifference) * 10000000LL + ts.tv_nsec / 100;
  const auto u = static_cast<std::uint64_t>(value < 0 ? 0 : value);
  return FILETIME{static_cast<DWORD>(u & 0xffffffffu), static_cast<DWORD>(u >> 32)};
}

// The folder test comes first, so a write-protected folder still reports as a folder. Read-only
// means no write bit for owner, group or others: 0444 is read-only, 0644 is normal.
DWORD attributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}

// One open search: the complete sorted listing and the index of the entry to hand out next. Its
// address serves as the handle.
struct FindSearch {
  std::vector<WIN32_FIND_DATAW> results;
  std::size_t next = 0;
};

// Guards the set below and the next index of the searches in it.
std::mutex g_searchMutex;
// The open handles. A handle is looked up by its pointer value before it is dereferenced, so an
// unknown one is refused without touching memory.
std::unordered_set<FindSearch*> g_searches;

bool sameCharIgnoringCase(wchar_t a, wchar_t b) { return win32::foldAsciiUpper(a) == win32::foldAsciiUpper(b); }

// True when the text is one or more '*' and nothing else.
bool onlyStars(std::wstring_view rest) {
  // Empty text doesn't count, so the pattern "name." still needs a real dot in the name.
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](wchar_t c) { return c == L'*'; });
}

}  // namespace

namespace win32 {

// Works through the pattern from its end, keeping two rows of results instead of backtracking, so
// the time grows with pattern length times name length even with many stars.
bool matchesWildcard(std::wstring_view pattern, std::wstring_view name) {
  const std::size_t n = name.size();
  // row[j]: pattern[i..] matches name[j..], built from the pattern's end.
  std::vector<char> row(n + 1), next(n + 1);
  // The row for an empty pattern: it matches only the empty rest of the name.
  for (std::size_t j = 0; j <= n; ++j) next[j] = (j == n);
  for (std::size_t i = pattern.size(); i-- > 0;) {
    const wchar_t p = pattern[i];
    // At the end of the name '*' matches nothing, and so does a '.' that only
    // stars follow ("name.*" matches "name").
    row[n] = p == L'*' ? next[n] : (p == L'.' && onlyStars(pattern.substr(i + 1)));
    // Runs from right to left because the '*' case reads row[j + 1] of the same row.
    for (std::size_t j = n; j-- > 0;) {
      if (p == L'*') {
        // The star either matches nothing here (next[j]) or takes name[j] and stays active (row[j
        // + 1]). For "a*" and "abc" this makes the star's row true throughout, and then 'a'
        // matches at 0.
        row[j] = next[j] || row[j + 1];
      } else if (p == L'?') {
        row[j] = next[j + 1];
      } else {
        row[j] = sameCharIgnoringCase(p, name[j]) && next[j + 1];
      }
    }
    // The finished row becomes next for the pattern character before it, which is why the answer
    // is read from next after the loop.
    std::swap(row, next);
  }
  return next[0] != 0;
}

std::FILE* openFile(std::wstring_view winPath, const char* mode) {
  const std::string path = toNativePath(winPath);
  if (path.empty() || !mode) {
    errno = ENOENT;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) {
    // errorForPath calls stat, which may change errno, so the value from fopen is saved and put
    // back for the caller.
    const int err = errno;
    SetLastError(win32::errorForPath(err, path));
    errno = err;
  }
  return f;
}

bool readWholeFile(std::wstring_view winPath, std::vector<std::uint8_t>& out) {
  out.clear();
  std::FILE* f = openFile(winPath, "rb");
  if (!f) return false;
  struct stat st {};
  // On Linux, opening a folder for reading can succeed, so the type is checked on the open file.
  // Anything but a regular file is refused as ERROR_ACCESS_DENIED.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return fail(ERROR_ACCESS_DENIED);
  }
  // Only a size hint: the loop reads until a short count, so a file that changes length meanwhile
  // is still read to its end.
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    out.insert(out.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  // A short count means either the end of the file or an error; ferror tells them apart. errno is
  // saved next, before fclose can change it.
  const bool ok = !std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (!ok) {
    out.clear();
    return fail(errorFromErrno(err));
  }
  return true;
}

namespace {

// The temporary files of the atomic writes: the prefix and 12 lower-case hex
// digits.
constexpr const char* kSavePrefix = ".tolvo-save-";
// Twelve digits hold the 48 bits that writeWholeFile keeps of its random number; the mask there
// and this count belong together.
constexpr std::size_t kSaveHexDigits = 12;

// The length must match exactly and capitals are refused, so a name that merely starts with the
// prefix is not taken for a leftover.
bool isSaveLeftoverName(const char* name) {
  const std::size_t prefix = std::strlen(kSavePrefix);
  if (std::strncmp(name, kSavePrefix, prefix) != 0 || std::strlen(name) != prefix + kSaveHexDigits) return false;
  for (const char* c = name + prefix; *c != '\0'; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

// writeWholeFileAtomic and writeNewFileAtomic: the bytes go to a fresh
// temporary file beside the target, which then replaces the target
// (rename) or, with keepExisting, takes the target's name only while that
// name is free (link, which never replaces).
bool writeWholeFile(std::wstring_view winPath, const void* data, std::size_t size, bool keepExisting) {
  // Null data with size 0 is allowed and writes an empty file.
  if (!data && size > 0) return fail(ERROR_INVALID_PARAMETER);
  const std::string target = toNativePath(winPath);
  if (target.empty()) return fail(ERROR_PATH_NOT_FOUND);
  // A trailing slash names a folder, and parentPath would drop it and give the wrong place for the
  // temporary file.
  if (target.back() == '/') return fail(ERROR_INVALID_NAME);
  const std::string dir = win32::parentPath(target);

  // A fresh name beside the target; O_EXCL keeps us off anyone else's file.
  std::string temp;
  int fd = -1;
  // Only a name already taken leads to another attempt; other open errors end the write at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::uint64_t r = 0;
    if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
      // Without random bytes the name comes from the process id, the attempt and a stack address.
      // The attempt number makes each retry differ.
      r = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(attempt) ^
          reinterpret_cast<std::uintptr_t>(&temp);
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%s%0*llx", kSavePrefix, static_cast<int>(kSaveHexDigits),
                  static_cast<unsigned long long>(r & 0xffffffffffffULL));
    temp = (dir == "/" ? std::string("/") : dir + "/") + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(win32::errorForPath(errno, temp));
  }
  if (fd < 0) return fail(ERROR_ALREADY_EXISTS);

  // Cleans up and reports after a failure. The errno arrives as a value, read before close and
  // unlink can overwrite it.
  auto abandon = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return fail(errorFromErrno(err));
  };

  // The temporary file starts with default permissions, so those of an existing target are copied
  // before the rename puts the new file in its place.
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  // write may accept only part of the data, so the loop continues from done, and an interrupted
  // call is repeated.
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the name changes; otherwise a crash could leave the
  // target's name on an incomplete file.
  if (fsync(fd) != 0) return abandon(errno);
  const int closeResult = ::close(fd);
  // Marks the descriptor as closed before the result is checked, so that abandon doesn't close it
  // a second time.
  fd = -1;
  if (closeResult != 0) return abandon(errno);
  if (keepExisting) {
    // link fails with EEXIST when the name is taken, so testing and taking the name are one step
    // and no other program can slip in between. On success the file has two names until the
    // temporary one is removed.
    if (::link(temp.c_str(), target.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return fail(err == EEXIST ? ERROR_ALREADY_EXISTS : errorFromErrno(err));
    }
    ::unlink(temp.c_str());
  } else if (std::rename(temp.c_str(), target.c_str()) != 0) {
    return abandon(errno);
  }

  // Make the rename itself durable; a failure here no longer loses data.
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace

bool writeWholeFileAtomic(std::wstring_view winPath, const void* data, std::size_t size) {
  return writeWholeFile(winPath, data, size, false);
}

bool writeNewFileAtomic(std::wstring_view winPath, const void* data, std::size_t size) {
  return writeWholeFile(winPath, data, size, true);
}

int removeSaveLeftovers(std::wstring_view winFolder, int minAgeSeconds) {
  const std::string folder = toNativePath(winFolder);
  if (folder.empty()) return 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  // A file dated in the future gets a negative age, which is below a minimum of 0 or more, so it
  // stays.
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (!isSaveLeftoverName(entry->d_name)) continue;
    struct stat st {};
    // Only plain files of this folder; a link is never followed.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A young file may be another running program's save in progress.
    if (now - st.st_mtime < minAgeSeconds) continue;
    // Names are resolved against the open folder, so renaming the folder during the scan doesn't
    // redirect the deletion. Only successful removals count.
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace win32

BOOL CreateDirectoryW(LPCWSTR lpPathName, void* /*lpSecurityAttributes*/) {
  if (!lpPathName) return fail(ERROR_INVALID_PARAMETER);
  const std::string path = win32::toNativePath(lpPathName);
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(path.c_str(), 0777) != 0) {
    // When mkdir reports ENOENT the parent is what is missing, so this gives ERROR_PATH_NOT_FOUND
    // where errorFromErrno would say ERROR_FILE_NOT_FOUND.
    return fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32::errorFromErrno(errno));
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) return fail(ERROR_INVALID_PARAMETER);
  const std::string path = win32::toNativePath(lpFileName);
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  struct stat st {};
  // lstat looks at the name itself, so a link to a folder is not refused here; unlink then removes
  // the link and leaves the folder.
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
  if (unlink(path.c_str()) != 0) return fail(win32::errorForPath(errno, path));
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  if (!lpPathName) return fail(ERROR_INVALID_PARAMETER);
  const std::string path = win32::toNativePath(lpPathName);
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (rmdir(path.c_str()) != 0) {
    const int err = errno;
    struct stat st {};
    // rmdir reports ENOTDIR both when the name is a file and when a folder earlier in the path is
    // one. Only the first case, confirmed by lstat, is ERROR_DIRECTORY.
    if (err == ENOTDIR && lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    return fail(win32::errorForPath(err, path));
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = win32::toNativePath(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  // stat follows links: a link to a folder reports as a folder, and a dangling link as missing.
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(win32::errorForPath(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(st);
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring_view pattern(lpFileName);
  // Splits at the last separator of either kind: "data\*.txt" searches "data" for "*.txt".
  // Wildcards count only in the last part.
  std::size_t cut = pattern.find_last_of(L"\\/");
  std::wstring_view namePattern = cut == std::wstring_view::npos ? pattern : pattern.substr(cut + 1);
  std::string dir;
  if (cut == std::wstring_view::npos) {
    dir = ".";
  } else if (pattern.find_first_not_of(L"\\/") >= cut) {
    dir = "/";  // only separators before the name: the root
  } else {
    dir = win32::toNativePath(pattern.substr(0, cut));
    if (dir.empty()) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  }
  // A pattern that ends in a separator, such as "data\", names no entry to look for.
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  DIR* d = opendir(dir.c_str());
  if (!d) {
    const int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32::errorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  // The resolved path is compared, so the root is recognised under other spellings too, such as
  // "." when the current folder is the root.
  bool isRoot = false;
  if (char* real = realpath(dir.c_str(), nullptr)) {
    isRoot = std::strcmp(real, "/") == 0;
    std::free(real);
  }

  // A found entry with its sort keys; the upper-case name is made once here instead of in each
  // comparison.
  struct Match {
    int rank;  // "." first, ".." second, then the rest
    std::wstring upper;
    std::wstring name;
    WIN32_FIND_DATAW data;
  };
  std::vector<Match> matches;
  while (dirent* e = readdir(d)) {
    const std::string_view raw(e->d_name);
    const bool dot = raw == ".";
    const bool dotdot = raw == "..";
    if ((dot || dotdot) && isRoot) continue;
    std::wstring name = win32::utf8ToWide(raw);
    if (!win32::matchesWildcard(namePattern, name)) continue;
    struct stat st {};
    // The first call follows a link to describe its target; the second describes the link itself,
    // so a dangling link is still listed.
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 && fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone since it was listed
    }
    Match m{dot ? 0 : dotdot ? 1 : 2, win32::toAsciiUpper(name), name, {}};
    WIN32_FIND_DATAW& data = m.data;
    data.dwFileAttributes = attributesOf(st);
    data.ftCreationTime = toFileTime(st.st_ctim);
    data.ftLastAccessTime = toFileTime(st.st_atim);
    data.ftLastWriteTime = toFileTime(st.st_mtim);
    const auto size = S_ISDIR(st.st_mode) ? 0ULL : static_cast<unsigned long long>(st.st_size);
    // The size is split into two 32-bit halves: 5368709120 bytes give high 1 and low 1073741824.
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xffffffffu);
    // Longer names are cut to leave room for the terminator. Matching and sorting still use the
    // full name.
    const std::size_t len = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.begin(), len, data.cFileName);
    data.cFileName[len] = L'\0';
    matches.push_back(std::move(m));
  }
  closedir(d);
  if (matches.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.upper != b.upper) return a.upper < b.upper;
    // Names that differ only in case tie on upper, so the exact name settles their order and the
    // listing doesn't depend on readdir.
    return a.name < b.name;
  });

  auto search = std::make_unique<FindSearch>();
  search->results.reserve(matches.size());
  for (const Match& m : matches) search->results.push_back(m.data);
  *lpFindFileData = search->results[0];
  // Entry 0 has just been handed out, so FindNextFileW starts at 1.
  search->next = 1;
  // The lock is needed only from here, since no other thread can reach the search until it is in
  // the set.
  std::lock_guard<std::mutex> lock(g_searchMutex);
  FindSearch* raw = search.release();
  g_searches.insert(raw);
  return static_cast<HANDLE>(raw);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  std::lock_guard<std::mutex> lock(g_searchMutex);
  auto it = g_searches.find(static_cast<FindSearch*>(hFindFile));
  if (it == g_searches.end()) return fail(ERROR_INVALID_HANDLE);
  if (!lpFindFileData) return fail(ERROR_INVALID_PARAMETER);
  FindSearch* search = *it;
  // next stays at the end, so further calls keep giving ERROR_NO_MORE_FILES until the search is
  // closed.
  if (search->next >= search->results.size()) return fail(ERROR_NO_MORE_FILES);
  *lpFindFileData = search->results[search->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // Held across the delete, so a FindNextFileW on another thread can't be reading the search while
  // it is freed.
  std::lock_guard<std::mutex> lock(g_searchMutex);
  auto it = g_searches.find(static_cast<FindSearch*>(hFindFile));
  if (it == g_searches.end()) return fail(ERROR_INVALID_HANDLE);
  delete *it;
  g_searches.erase(it);
  return TRUE;
}
