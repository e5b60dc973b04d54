/*
 * Opens a GOB archive, reads its table of entries into memory and answers lookups by name from
 * that table. loadFile checks each entry against the real file size, and the lookups rely on those
 * checks when they turn offsets into 32-bit ranges. Stored names and requested names are
 * lower-cased the same way, so a lookup is a plain comparison. One stream and one C handle serve
 * all entries: a lookup only positions them, and the caller reads from there.
 */
#include "engine/core/GOBFile.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/core/MyLogger.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"

// ftell reports the archive's size as a long; with a 32-bit long, archives over 2 GiB could not be
// measured, so the build stops instead.
static_assert(sizeof(long) >= 8, "file offsets travel as long");

namespace Trov {

namespace {

MyLogFile& gobLog() { return moduleLog(LogModule::GOBFile); }

// Reads four bytes, least significant first, whatever the host's byte order: 10 02 00 00 gives
// 0x210, which is 528. The casts come before the shifts so that a high top byte does not shift
// into a sign bit.
std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Folds A to Z only and does not depend on the locale; other bytes stay as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// A failed load is not reported to the creator: the object then exists with an empty table and
// every lookup misses.
GOBFile::GOBFile(const std::wstring& name, const std::wstring& archivePath, int priority)
    : NamedObject(name), m_priority(priority) {
  loadFile(archivePath);
}

GOBFile::~GOBFile() { closeArchive(); }

// Pointers handed out by getStreamPtr and getFilePtr end here, so a File loaded from this archive
// must not be read afterwards. The members are nulled because loadFile, its reject path and the
// destructor may all call this in turn.
void GOBFile::closeArchive() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  delete m_stream;
  m_stream = nullptr;
  m_table.clear();
}

bool GOBFile::loadFile(const std::wstring& archivePath) {
  MyLogFile& log = gobLog();
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::GOBFile::loadFile" << L" load File " << archivePath << std::endl);
  LogBlock block(log);
  closeArchive();

  // A reason to give up: logged, everything closed, the table left empty.
  auto reject = [&](const std::wstring& reason) {
    TROV_LOG(log, 25, LOG_TYPE_ERROR, L"Trov::GOBFile::loadFile " << archivePath << reason << std::endl);
    closeArchive();
    return false;
  };

  const DWORD attributes = GetFileAttributesW(archivePath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    m_file = win32::openFile(archivePath, "rb");
    m_stream = new ByteInputStream(archivePath);
  }
  // One test covers a missing file, a folder and a half-successful open; reject closes whichever
  // of the two did open.
  if (!m_file || !m_stream || !m_stream->is_open()) return reject(L" not found!");

  // The size bounds everything read from the table.
  if (std::fseek(m_file, 0, SEEK_END) != 0) return reject(L" not readable");
  const long fileSize = std::ftell(m_file);
  // The measuring seek left the handle at the end, and the header is read from the start.
  if (fileSize < 0 || std::fseek(m_file, 0, SEEK_SET) != 0) return reject(L" not readable");

  unsigned char header[kHeaderSize];
  if (fileSize < static_cast<long>(kHeaderSize) || std::fread(header, 1, kHeaderSize, m_file) != kHeaderSize)
    return reject(L" is no GOB archive (shorter than its header)");
  if (std::memcmp(header, "GOB\0", 4) != 0) return reject(L" is no GOB archive (wrong magic)");
  const std::uint32_t count = readU32(header + 4);
  if (count == 0) return reject(L" holds no entries");
  // Check the announced table against the file before allocating anything.
  const unsigned long long tableEnd = kHeaderSize + static_cast<unsigned long long>(count) * kEntrySize;
  // The table's end is computed in 64 bits, so a count near 4294967295 cannot wrap to a small
  // number. Passing this test also bounds the memory reserved below by the size of the file.
  if (tableEnd > static_cast<unsigned long long>(fileSize)) {
    return reject(L" announces " + std::to_wstring(count) + L" entries, but the file of " + std::to_wstring(fileSize) +
                  L" bytes cannot hold their table");
  }

  m_table.reserve(count);
  unsigned char raw[kEntrySize];
  std::size_t skipped = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each round consumes one whole record, so leaving out a bad entry does not shift the ones
    // after it.
    if (std::fread(raw, 1, kEntrySize, m_file) != kEntrySize) return reject(L" table could not be read");
    Entry entry;
    entry.offset = readU32(raw);
    entry.size = readU32(raw + 4);
    const char* name = reinterpret_cast<const char*>(raw + 8);
    // The search is limited to the name field; without a zero inside it, the name would run on
    // into foreign bytes.
    const void* zero = std::memchr(name, '\0', kNameSize);
    std::wstring problem;
    // The sum is formed in 64 bits: offset 4294967295 with size 1 would give 0 in 32 bits and pass
    // the tests below.
    const unsigned long long dataEnd = static_cast<unsigned long long>(entry.offset) + entry.size;
    if (!zero) {
      problem = L"has a name without terminating zero";
    } else if (zero == name) {
      problem = L"has an empty name";
    } else if (dataEnd > static_cast<unsigned long long>(fileSize)) {
      problem = L"points beyond the end of the file (offset " + std::to_wstring(entry.offset) + L", size " +
                std::to_wstring(entry.size) + L")";
    } else if (dataEnd > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
      // Lookups return start and end as signed 32-bit values, so an entry has to end within that
      // range.
      problem = L"lies beyond 2 GiB";
    }
    if (!problem.empty()) {
      ++skipped;
      TROV_LOG(log, 25, LOG_TYPE_ERROR,
               L"Trov::GOBFile::loadFile " << archivePath << L" entry " << i << L" " << problem << L"; left out"
                                           << std::endl);
      continue;
    }
    entry.name.assign(name, static_cast<const char*>(zero));
    // Lower-casing once here spares it on every lookup. Separators are kept as stored, while
    // lookupKey produces single backslashes.
    for (char& c : entry.name) c = lowerAscii(c);
    m_table.push_back(std::move(entry));
  }
  // Reached when the archive announced entries but each one was left out.
  if (m_table.empty()) return reject(L" holds no usable entry");

  m_archivePath = archivePath;
  TROV_LOG(log, 10, LOG_TYPE_INFO,
           L"Trov::GOBFile::loadFile " << archivePath << L" found Entries: " << m_table.size() << std::endl);
  if (skipped > 0) {
    TROV_LOG(log, 25, LOG_TYPE_ERROR,
             L"Trov::GOBFile::loadFile " << archivePath << L" " << skipped << L" bad entries left out" << std::endl);
  }
  return true;
}

// Brings a requested name into the form of the table: "Data/Maps//A.TXT" becomes
// "data\maps\a.txt". Slashes are turned before the duplicate test, so mixed runs such as "/\"
// collapse as well.
std::string GOBFile::lookupKey(const std::wstring& fileName) {
  std::wstring path;
  path.reserve(fileName.size());
  for (wchar_t c : fileName) {
    if (c == L'/') c = L'\\';
    if (c == L'\\' && !path.empty() && path.back() == L'\\') continue;
    path.push_back(c);
  }
  std::string key = win32::wideToAnsi(path);
  for (char& c : key) c = lowerAscii(c);
  return key;
}

// Searches the table from the front, so of two entries with the same name the earlier one is
// found. A miss is logged as an error under the caller's function name. The returned pointer
// points into the table and is valid until the archive is closed or loaded again.
const GOBFile::Entry* GOBFile::find(const char* function, const std::wstring& fileName) {
  MyLogFile& log = gobLog();
  TROV_LOG(log, 10, LOG_TYPE_INFO, function << L" " << fileName << std::endl);
  log.beginBlock();
  const std::string key = lookupKey(fileName);
  const Entry* hit = nullptr;
  for (const Entry& entry : m_table) {
    if (entry.name == key) {
      hit = &entry;
      // Leaves the loop instead of returning, so that the log block opened above is closed on
      // every path.
      break;
    }
  }
  if (!hit) TROV_LOG(log, 25, LOG_TYPE_ERROR, function << L" " << fileName << L" not found!" << std::endl);
  log.endBlock();
  return hit;
}

// Same key and same comparison as find, but without any log output.
bool GOBFile::hasEntry(const std::wstring& fileName) const {
  const std::string key = lookupKey(fileName);
  for (const Entry& entry : m_table) {
    if (entry.name == key) return true;
  }
  return false;
}

bool GOBFile::FileExists(const std::wstring& fileName) {
  return find("Trov::GOBFile::FileExists", fileName) != nullptr;
}

bool GOBFile::getStreamPtr(const std::wstring& fileName, ByteInputStream*& stream, std::int32_t& start,
                           std::int32_t& end) {
  const Entry* entry = find("Trov::GOBFile::getStreamPtr", fileName);
  if (!entry || !m_stream) return false;
  // The stream is shared, and an earlier reader may have left it in a failed state in which the
  // seek would have no effect.
  m_stream->clear();
  m_stream->seekg(static_cast<std::streamoff>(entry->offset), std::ios_base::beg);
  stream = m_stream;
  start = static_cast<std::int32_t>(entry->offset);
  // Neither the sum nor the cast can overflow, because loadFile left out entries ending beyond the
  // signed 32-bit range.
  end = static_cast<std::int32_t>(entry->offset + entry->size);
  return true;
}

bool GOBFile::getFilePtr(const std::wstring& fileName, std::FILE*& file, std::int32_t& start, std::int32_t& end) {
  const Entry* entry = find("Trov::GOBFile::getFilePtr", fileName);
  if (!entry || !m_file) return false;
  // The outputs are written only after the seek has worked, so a failure leaves the caller's
  // values unchanged.
  if (std::fseek(m_file, static_cast<long>(entry->offset), SEEK_SET) != 0) return false;
  file = m_file;
  start = static_cast<std::int32_t>(entry->offset);
  end = static_cast<std::int32_t>(entry->offset + entry->size);
  return true;
}

// Splits the pattern at each star and accepts a name that contains all the pieces: "maps\*.map"
// gives "maps\" and ".map". The pieces may stand anywhere in the name and in any order. A pattern
// of stars alone, or an empty one, has no pieces and lists every entry.
int GOBFile::listFiles(const std::wstring& pattern, std::vector<std::wstring>& list) {
  const std::wstring lowered = win32::toAsciiLower(pattern);
  std::vector<std::wstring> fragments;
  std::size_t from = 0;
  while (from <= lowered.size()) {
    const std::size_t star = lowered.find(L'*', from);
    const std::size_t to = star == std::wstring::npos ? lowered.size() : star;
    if (to > from) fragments.push_back(lowered.substr(from, to - from));
    if (star == std::wstring::npos) break;
    from = star + 1;
  }
  int appended = 0;
  for (const Entry& entry : m_table) {
    const std::wstring name = win32::ansiToWide(entry.name);
    bool matches = true;
    for (const std::wstring& fragment : fragments) {
      if (name.find(fragment) == std::wstring::npos) {
        matches = false;
        break;
      }
    }
    if (matches) {
      list.push_back(name);
      ++appended;
    }
  }
  return appended;
}

}  // namespace Trov
