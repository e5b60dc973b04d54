// Writes GOB archives (the format GOBFile reads): "GOB\0", the entry count,
// one 268-byte table row per entry { data offset, data size, name[260] },
// then the data of every entry in table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Trov {

struct GOBWriterEntry {
  // Relative path with backslashes ("data\GUI\x.txt"); stored as given.
  std::wstring name;
  std::vector<std::uint8_t> data;
};

// Builds the archive bytes. Refuses (false, a message in error, bytes left
// empty): no entries; an empty name; a name with a character the ANSI code
// page cannot hold or a zero character; a name longer than 259 ANSI bytes;
// two names equal when A..Z case is ignored; an archive beyond 2 GiB.
bool buildGOBArchive(const std::vector<GOBWriterEntry>& entries, std::string& bytes, std::wstring& error);

// Gathers every file below a folder (a system path) for packing: each named by
// its path relative to the folder with backslashes ("data\GUI\x.txt"), in
// the order the folder listing gives (names sorted ignoring A..Z case, a
// folder's files where the folder sorts). A "config.cfg" directly in the
// folder is left out and its name added to skipped: settings are saved to the
// working directory, and an archived copy would be found first and hide them.
// False with a message when a file cannot be read or folders nest deeper than
// 64 levels (a link loop).
bool collectGOBEntries(const std::wstring& folder, std::vector<GOBWriterEntry>& entries,
                       std::vector<std::wstring>& skipped, std::wstring& error);

// Builds the archive and writes it as one step: the target keeps its earlier
// contents (or stays absent) on any failure.
bool writeGOBArchive(const std::wstring& archivePath, const std::vector<GOBWriterEntry>& entries, std::wstring& error);

}  // namespace Trov
