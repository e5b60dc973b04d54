// One mounted GOB archive.
//
// Layout (little-endian): "GOB\0", an entry count (u32, at least 1), count
// entries of 268 bytes { data offset u32 from the start of the file, data
// size u32, name char[260] zero-terminated, ANSI code page, backslashes },
// then the data. Names are lower-cased (A..Z) when the table is read; lookups
// compare lower-cased ANSI names, with '/' taken as '\' and runs of
// backslashes as one.
//
// Hostile archives are safe: a table that does not fit the file rejects the
// archive; an entry whose data lies beyond the end of the file, or whose name
// has no terminating zero or is empty, is left out of the table with a log
// line. Nothing is ever read past the end of the file.
//
// The archive keeps one C file handle and one stream for its whole life and
// hands them to every File found in it; they stay owned by the archive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/NamedObject.h"

namespace Trov {

class GOBFile : public NamedObject {
 public:
  static constexpr std::size_t kHeaderSize = 8;
  static constexpr std::size_t kEntrySize = 268;
  static constexpr std::size_t kNameSize = 260;

  // One row of the table as read (name lower-cased, without its zero).
  struct Entry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::string name;
  };

  // Stores the mount name ("BASEGOB") and priority and loads the archive.
  GOBFile(const std::wstring& name, const std::wstring& archivePath, int priority);
  ~GOBFile() override;
  GOBFile(const GOBFile&) = delete;
  GOBFile& operator=(const GOBFile&) = delete;

  // Opens the archive and reads its table; false (empty table, nothing kept
  // open) when the archive is missing or unusable.
  bool loadFile(const std::wstring& archivePath);

  bool FileExists(const std::wstring& fileName);
  // Whether the table holds the name, like FileExists, but without a log
  // line: for probes of optional files, whose absence is no error.
  bool hasEntry(const std::wstring& fileName) const;
  // On a hit: positions the archive's stream / C file at the entry's data,
  // gives it out with start = offset and end = offset + size; true.
  // Otherwise the outputs stay untouched and the result is false.
  bool getStreamPtr(const std::wstring& fileName, ByteInputStream*& stream, std::int32_t& start, std::int32_t& end);
  bool getFilePtr(const std::wstring& fileName, std::FILE*& file, std::int32_t& start, std::int32_t& end);

  // Appends every stored name (lower-case) that contains all '*'-separated
  // fragments of the pattern (A..Z folded), in table order; returns how many.
  int listFiles(const std::wstring& pattern, std::vector<std::wstring>& list);

  int getPriority() const { return m_priority; }
  void setPriority(int priority) { m_priority = priority; }
  const std::wstring& getArchivePath() const { return m_archivePath; }
  const std::vector<Entry>& getEntries() const { return m_table; }
  bool isLoaded() const { return m_file != nullptr; }

  // The lookup key of a requested name: '/' to '\', runs of '\' collapsed,
  // ANSI code page (a blank for what it cannot hold), A..Z lower-cased.
  static std::string lookupKey(const std::wstring& fileName);

 private:
  const Entry* find(const char* function, const std::wstring& fileName);
  void closeArchive();

  std::FILE* m_file = nullptr;
  ByteInputStream* m_stream = nullptr;
  std::wstring m_archivePath;
  int m_priority = 0;
  std::vector<Entry> m_table;
};

}  // namespace Trov
