/*
 * Packs a folder or a prepared list of entries into one archive image and writes it to disk.
 * collectGOBEntries walks the folder and loads each file into memory; buildGOBArchive first checks
 * every entry and adds up the sizes, then allocates the image once and fills in header, table and
 * data. writeGOBArchive touches the target only after the whole image has been built. Failures
 * come back as false with a message in error.
 */
#include "engine/core/GOBWriter.h"

#include <limits>
#include <unordered_set>

#include "engine/core/GOBFile.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

// Writes the low byte first whatever the byte order of the machine: 268 (0x10C) becomes 0C 01 00
// 00. The string must already reach at least to at + 4.
void putU32(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
  out[at + 2] = static_cast<char>((value >> 16) & 0xFF);
  out[at + 3] = static_cast<char>((value >> 24) & 0xFF);
}

// The name in the ANSI code page, or an empty string with a reason.
std::string ansiName(const std::wstring& name, std::wstring& problem) {
  if (name.empty()) {
    problem = L"an entry has an empty name";
    return std::string();
  }
  for (wchar_t c : name) {
    if (c == L'\0') {
      problem = L"the name \"" + name.substr(0, name.find(L'\0')) + L"...\" contains a zero character";
      return std::string();
    }
  }
  const std::string ansi = win32::wideToAnsi(name);
  // Converting back shows whether a character was lost or replaced on the way; without this the
  // stored name would differ from the requested one.
  if (win32::ansiToWide(ansi) != name) {
    problem = L"the name \"" + name + L"\" has characters outside the ANSI code page (Windows-1252)";
    return std::string();
  }
  // One byte of the name field is kept for the terminating zero, so 259 bytes pass and 260 are
  // refused.
  if (ansi.size() > GOBFile::kNameSize - 1) {
    problem = L"the name \"" + name + L"\" is " + std::to_wstring(ansi.size()) + L" bytes long; at most " +
              std::to_wstring(GOBFile::kNameSize - 1) + L" fit";
    return std::string();
  }
  return ansi;
}

constexpr int kMaxDepth = 64;

bool collectFolder(const std::wstring& folder, const std::wstring& prefix, int depth,
                   std::vector<GOBWriterEntry>& entries, std::vector<std::wstring>& skipped, std::wstring& error) {
  // The top folder has depth 0, so depth 64 is still read and 65 ends the walk.
  if (depth > kMaxDepth) {
    error = L"folders nest deeper than " + std::to_wstring(kMaxDepth) + L" levels at " + folder;
    return false;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;  // an empty folder
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // In a do-while loop, continue goes on to the condition at the bottom, so the next file is
    // still fetched, and a failure that set ok to false ends the loop.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const std::wstring relative = prefix.empty() ? name : prefix + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = collectFolder(path, relative, depth + 1, entries, skipped, error);
      continue;
    }
    // The prefix is empty only in the top folder, so a config.cfg in a subfolder is packed like
    // other files.
    if (prefix.empty() && win32::equalsAsciiNoCase(std::wstring_view(name), std::wstring_view(L"config.cfg"))) {
      skipped.push_back(relative);
      continue;
    }
    GOBWriterEntry entry;
    entry.name = relative;
    if (!win32::readWholeFile(path, entry.data)) {
      error = L"cannot read " + path;
      ok = false;
      continue;
    }
    entries.push_back(std::move(entry));
  } while (ok && FindNextFileW(search, &found));
  // Failures inside the loop set ok rather than return, so the search handle is closed on those
  // paths too.
  FindClose(search);
  return ok;
}

}  // namespace

bool collectGOBEntries(const std::wstring& folder, std::vector<GOBWriterEntry>& entries,
                       std::vector<std::wstring>& skipped, std::wstring& error) {
  entries.clear();
  skipped.clear();
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = folder + L" is no folder";
    return false;
  }
  std::wstring base = folder;
  while (base.size() > 1 && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  if (!collectFolder(base, std::wstring(), 0, entries, skipped, error)) {
    entries.clear();
    return false;
  }
  return true;
}

bool buildGOBArchive(const std::vector<GOBWriterEntry>& entries, std::string& bytes, std::wstring& error) {
  bytes.clear();
  if (entries.empty()) {
    error = L"an archive needs at least one entry";
    return false;
  }
  // Checked before the table size is multiplied out, so that product cannot overflow: at most
  // 8012998 rows fit below the signed 32-bit limit.
  if (entries.size() > (std::numeric_limits<std::int32_t>::max() - GOBFile::kHeaderSize) / GOBFile::kEntrySize) {
    error = L"too many entries";
    return false;
  }

  std::vector<std::string> names;
  names.reserve(entries.size());
  std::unordered_set<std::string> seen;
  unsigned long long total = GOBFile::kHeaderSize + entries.size() * GOBFile::kEntrySize;
  for (const GOBWriterEntry& entry : entries) {
    std::wstring problem;
    std::string name = ansiName(entry.name, problem);
    // An empty result can only mean a refused name, since ansiName turns away empty input itself.
    if (name.empty()) {
      error = problem;
      return false;
    }
    // Only this copy is folded, for the duplicate check; the table stores the name in its given
    // case.
    std::string folded = name;
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!seen.insert(folded).second) {
      error = L"the name \"" + entry.name + L"\" appears twice (letter case is not told apart)";
      return false;
    }
    names.push_back(std::move(name));
    total += entry.data.size();
    // Readers keep data positions in signed 32-bit integers.
    if (total > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
      error = L"the archive would be larger than 2 GiB";
      return false;
    }
  }

  // The zero fill also supplies the terminator and padding of each name field, so only the name's
  // own bytes are copied later.
  bytes.assign(static_cast<std::size_t>(total), '\0');
  bytes[0] = 'G';
  bytes[1] = 'O';
  bytes[2] = 'B';
  bytes[3] = '\0';
  putU32(bytes, 4, static_cast<std::uint32_t>(entries.size()));
  // Data starts right after the table. Two entries of 5 and 3 bytes get the offsets 544 and 549,
  // and the image is 552 bytes long.
  std::size_t dataAt = GOBFile::kHeaderSize + entries.size() * GOBFile::kEntrySize;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t row = GOBFile::kHeaderSize + i * GOBFile::kEntrySize;
    putU32(bytes, row, static_cast<std::uint32_t>(dataAt));
    putU32(bytes, row + 4, static_cast<std::uint32_t>(entries[i].data.size()));
    bytes.replace(row + 8, names[i].size(), names[i]);
    // An empty entry copies nothing and shares its offset with the entry that follows.
    if (!entries[i].data.empty())
      bytes.replace(dataAt, entries[i].data.size(), reinterpret_cast<const char*>(entries[i].data.data()),
                    entries[i].data.size());
    dataAt += entries[i].data.size();
  }
  return true;
}

bool writeGOBArchive(const std::wstring& archivePath, const std::vector<GOBWriterEntry>& entries, std::wstring& error) {
  std::string bytes;
  if (!buildGOBArchive(entries, bytes, error)) return false;
  if (!win32::writeWholeFileAtomic(archivePath, bytes.data(), bytes.size())) {
    error = L"cannot write " + archivePath;
    return false;
  }
  return true;
}

}  // namespace Trov
