// Archive bytes for the file-layer tests: well-formed ones through the
// writer, and hand-made tables for broken or hostile ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/GOBWriter.h"

namespace gobtest {

// A well-formed archive of (name, content) pairs.
inline std::string archive(const std::vector<std::pair<std::wstring, std::string>>& files) {
  std::vector<Trov::GOBWriterEntry> entries;
  for (const auto& [name, content] : files)
    entries.push_back({name, std::vector<std::uint8_t>(content.begin(), content.end())});
  std::string bytes;
  std::wstring error;
  EXPECT_TRUE(Trov::buildGOBArchive(entries, bytes, error)) << std::string(error.begin(), error.end());
  return bytes;
}

inline void appendU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// One table row as stored: the name field is 260 bytes, zero-padded (a name
// of 260 bytes or more fills it without a terminating zero).
struct Row {
  std::uint32_t offset;
  std::uint32_t size;
  std::string name;
};

// Header with the given magic and count, the rows, then the tail bytes.
inline std::string rawArchive(const std::string& magic, std::uint32_t count, const std::vector<Row>& rows,
                              const std::string& tail = std::string()) {
  std::string out = magic;
  appendU32(out, count);
  for (const Row& row : rows) {
    appendU32(out, row.offset);
    appendU32(out, row.size);
    std::string field = row.name.substr(0, 260);
    field.resize(260, '\0');
    out += field;
  }
  return out + tail;
}

inline std::string magic() { return std::string("GOB\0", 4); }

// Offset of the data area of an archive with n table rows.
constexpr std::uint32_t dataStart(std::uint32_t n) { return 8 + 268 * n; }

}  // namespace gobtest
