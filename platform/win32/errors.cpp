/*
 * Holds each thread's last error and turns errno values into Win32 ones, looking at the parent
 * folder where errno alone is ambiguous.
 */
#include "platform/win32/errors.h"

#include <cerrno>

#include <sys/stat.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

namespace win32 {

// Several errno values share one result, so the mapping can't be reversed; unlisted ones become
// ERROR_GEN_FAILURE.
DWORD errorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD errorForPath(int err, const std::string& nativePath) {
  // ENOENT alone doesn't say which part of the path is missing. For "/a/b/c" the result is
  // ERROR_FILE_NOT_FOUND if "/a/b" is a folder, otherwise ERROR_PATH_NOT_FOUND. The stat call may
  // change errno, so callers that still need it must save it.
  if ((err == ENOENT || err == ENOTDIR) && !nativePath.empty()) {
    struct stat st {};
    const std::string parent = parentPath(nativePath);
    const bool parentIsFolder = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return err == ENOENT && parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  return errorFromErrno(err);
}

// Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b"; a lone "/" is kept.
std::string parentPath(std::string nativePath) {
  while (nativePath.size() > 1 && nativePath.back() == '/') nativePath.pop_back();
  const std::size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return nativePath.substr(0, slash);
}

}  // namespace win32
