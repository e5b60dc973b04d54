/*
 * Takes backslash paths apart and puts them together as plain text, and asks the sources of a
 * search order which files exist. The text helpers do not touch the disk; relative paths become
 * full ones by joining them to the working directory. The existence tests stop at the first source
 * that has the name, while the listing goes through all of them. In each of these loops a null
 * source means the disk.
 */
#include "engine/core/FilePath.h"

#include "engine/core/AppInfo.h"
#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "platform/win32/files.h"

namespace Trov {

namespace {

constexpr auto npos = std::wstring::npos;

// Position of the dot that starts the extension of the file name (the last
// component), npos when the file name has none.
std::size_t extensionDot(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == npos) return npos;
  const std::size_t slash = path.rfind(L'\\');
  // The last dot belongs to a folder when a backslash follows it: "a.b\c" has its dot at 1 and its
  // backslash at 3, so the file name has no extension.
  if (slash != npos && slash > dot) return npos;
  return dot;
}

}  // namespace

std::wstring cleanPath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
    out.push_back(c);
  }
  return out;
}

std::wstring combinePath(const std::wstring& base, const std::wstring& relative) {
  std::wstring b = base;
  std::wstring r = relative;
  // With base "C:\game\bin" and relative "..\data\x.txt", the relative part becomes "\data\x.txt"
  // and the base "C:\game". The backslash left in front ends the loop after one round, and
  // cleanPath merges it with the joining one. A base without a backslash becomes empty.
  while (!r.empty() && r.front() == L'.' && r.find(L'\\') != npos) {
    r.erase(0, r.find(L'\\'));
    const std::size_t cut = b.rfind(L'\\');
    b = cut == npos ? std::wstring() : b.substr(0, cut);
  }
  return cleanPath(b + L'\\' + r);
}

std::wstring getFullPath(const std::wstring& relative) {
  return combinePath(AppInfo::getInstance().getWorkingDirectory(), relative);
}

// A path without a dot is taken for a folder and returned whole.
std::wstring getFilePath(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'\\');
  if (path.find(L'.') == npos || slash == npos) return path;
  return path.substr(0, slash);
}

std::wstring getFileName(const std::wstring& path, bool cutExtension) {
  if (path.find(L'.') == npos) return std::wstring();
  const std::size_t slash = path.rfind(L'\\');
  if (slash == npos) return path;
  std::wstring name = path.substr(slash + 1);
  if (cutExtension) {
    const std::size_t dot = name.rfind(L'.');
    if (dot != npos) name.erase(dot);
  }
  return name;
}

// The extension is passed without its dot. A dot in a folder name is left alone: "a.b\c" with
// "txt" gives "a.b\c.txt".
std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension) {
  const std::size_t dot = extensionDot(path);
  return (dot == npos ? path : path.substr(0, dot)) + L'.' + extension;
}

std::wstring insertBeforeExtension(const std::wstring& path, const std::wstring& text) {
  const std::size_t dot = extensionDot(path);
  if (dot == npos) return path + text;
  // The second part keeps the dot: "tex\a.tga" with "_n" gives "tex\a_n.tga".
  return path.substr(0, dot) + text + path.substr(dot);
}

bool fileExists(const std::wstring& fileName, GOBOrder& order) {
  for (GOBFile* source : order.getSources()) {
    if (source) {
      // FileExists logs a miss as an error, which is why optional files are probed with
      // optionalFileExists.
      if (source->FileExists(fileName)) return true;
      continue;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(fileName.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return true;
    }
  }
  return false;
}

// On disk a folder does not count here, in line with File::loadFile, which passes folders over.
bool optionalFileExists(const std::wstring& fileName, GOBOrder& order) {
  for (GOBFile* source : order.getSources()) {
    if (source) {
      if (source->hasEntry(fileName)) return true;
      continue;
    }
    const DWORD attributes = GetFileAttributesW(fileName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return true;
  }
  return false;
}

// Names are not compared between sources, so a file present in both an archive and the disk is
// listed twice, in different forms.
int listFiles(const std::wstring& pattern, std::vector<std::wstring>& list, GOBOrder& order) {
  int appended = 0;
  for (GOBFile* source : order.getSources()) {
    if (source) {
      appended += source->listFiles(pattern, list);
      continue;
    }
    std::wstring directory;
    const std::size_t slash = pattern.rfind(L'\\');
    if (pattern.find(L'.') == npos) directory = pattern;
    else if (slash != npos) directory = pattern.substr(0, slash);
    // For "maps\*.map" the directory is "maps" and the search runs on "maps\*.map" below the
    // working directory. The search reports bare names, so the folder is put in front of each one
    // again.
    const std::wstring search = getFullPath(combinePath(directory, getFileName(pattern)));
    const std::wstring folder = getFullPath(directory);
    WIN32_FIND_DATAW found{};
    HANDLE handle = FindFirstFileW(search.c_str(), &found);
    if (handle == INVALID_HANDLE_VALUE) continue;
    // FindFirstFileW has already delivered the first match, so it is stored before the next one is
    // asked for.
    do {
      list.push_back(combinePath(folder, found.cFileName));
      ++appended;
    } while (FindNextFileW(handle, &found));
    FindClose(handle);
  }
  return appended;
}

}  // namespace Trov
