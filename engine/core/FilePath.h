// Path helpers, search-order listing and existence tests.
//
// The system's paths use the backslash; a forward slash is an ordinary
// character to these helpers (the file layer maps either when it touches the
// disk).
#pragma once

#include <string>
#include <vector>

namespace Trov {

class GOBOrder;
class XMLNode;

// Collapses every run of backslashes into one.
std::wstring cleanPath(const std::wstring& path);
// Joins base and relative with one backslash. A leading component of the
// relative path that begins with a dot ("..", ".", ".x") is dropped together
// with the last component of the base (once).
std::wstring combinePath(const std::wstring& base, const std::wstring& relative);
// combinePath of the working directory (AppInfo) and the relative path.
std::wstring getFullPath(const std::wstring& relative);
// The text before the last backslash; the whole text when it has no dot or
// no backslash.
std::wstring getFilePath(const std::wstring& path);
// Empty when the text has no dot; the whole text when it has no backslash;
// otherwise the name after the last backslash, with cutExtension up to its
// last dot.
std::wstring getFileName(const std::wstring& path, bool cutExtension = false);
// Replaces the extension of the file name (the text after its last dot), or
// appends "." + extension when the file name has none.
std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension);
// Inserts the text before the extension of the file name, or appends it.
std::wstring insertBeforeExtension(const std::wstring& path, const std::wstring& text);
// True when both nodes' "FILENAME" values are equal (missing counts as empty).
bool hasSameFileName(const XMLNode& a, const XMLNode& b);
// True at the first source of the order that has the name: an archive entry,
// or anything on disk (file or folder).
bool fileExists(const std::wstring& fileName, GOBOrder& order);
// The same test for an optional file: it writes no log line, so a file that
// may well be missing (a player's own settings, a saved terrain state) is
// probed before it is loaded and its absence leaves no error in the logs.
bool optionalFileExists(const std::wstring& fileName, GOBOrder& order);
// Appends the names matching the pattern in every source of the order: stored
// archive names (lower-case) and full disk paths. Returns how many.
int listFiles(const std::wstring& pattern, std::vector<std::wstring>& list, GOBOrder& order);

}  // namespace Trov
