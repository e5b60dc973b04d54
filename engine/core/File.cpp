/*
 * Finds a data file by walking the sources of a search order and hands its contents out as text or
 * raw bytes. loadFile fills one set of members (stream, C handle, byte range, ownership flag) and
 * both readers work from that set, so a load has to succeed before either gives data. Text goes
 * through the stream, raw bytes through the C handle. The ownership flag decides whether closing
 * frees the pair or merely lets go of an archive's.
 */
#include "engine/core/File.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/MyLogger.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

MyLogFile& fileLog() { return moduleLog(LogModule::File); }

}  // namespace

File::File(const std::wstring& name) : NamedObject(name) {}

File::~File() { closeOwned(); }

// Only a disk file's stream and handle are freed; an archive's pair still serves the GOBFile and
// other File objects loaded from it. The members are reset in both cases, so a second call finds
// nothing to free.
void File::closeOwned() {
  if (m_owns) {
    delete m_stream;
    if (m_file) std::fclose(m_file);
  }
  forget();
}

void File::forget() {
  m_stream = nullptr;
  m_file = nullptr;
  m_start = -1;
  m_end = -1;
  m_owns = false;
}

// Both must be present because the text reader needs the stream and the byte reader the C file.
bool File::isOpen() const { return m_stream != nullptr && m_stream->is_open() && m_file != nullptr; }

// The first source that delivers wins, so the order decides which of two equally named files is
// used. A null entry in the list stands for the disk. The path is stored before the search, so
// later log lines name the file even when the load failed.
bool File::loadFile(const std::wstring& fileName, GOBOrder& order) {
  // Whatever an earlier load opened is let go first, so a failed load always
  // leaves the file closed.
  closeOwned();
  m_path = fileName;
  MyLogFile& log = fileLog();
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::File::loadFile" << L" load File " << fileName << std::endl);
  LogBlock block(log);

  for (GOBFile* source : order.getSources()) {
    if (source) {
      // An archive entry: stream and handle stay the archive's.
      ByteInputStream* stream = nullptr;
      std::int32_t start = -1;
      std::int32_t end = -1;
      if (!source->getStreamPtr(fileName, stream, start, end)) continue;
      std::FILE* file = nullptr;
      std::int32_t fileStart = -1;
      std::int32_t fileEnd = -1;
      // The results stay in locals until both lookups succeed; when the second fails, the next
      // source is tried and the members still say closed.
      if (!source->getFilePtr(fileName, file, fileStart, fileEnd)) continue;
      m_stream = stream;
      m_file = file;
      m_start = start;
      m_end = end;
      m_owns = false;
      TROV_LOG(log, 10, LOG_TYPE_INFO, L" File found in Gob: " << source->getName() << std::endl);
      return true;
    }

    // The disk. A folder is no data file (it would open for reading here).
    const DWORD attributes = GetFileAttributesW(fileName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    auto stream = std::make_unique<ByteInputStream>(fileName);
    if (!stream->is_open()) continue;
    stream->seekg(0, std::ios_base::end);
    const long long size = static_cast<long long>(stream->tellg());
    // The range is kept in signed 32-bit members, so a file of 2147483647 bytes is accepted and
    // one of 2147483648 is passed over. A failed tellg gives -1, which the first test catches.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max()) {
      TROV_LOG(log, 25, LOG_TYPE_ERROR,
               L"Trov::File::loadFile " << fileName << L" size not usable (" << size << L" bytes)" << std::endl);
      continue;
    }
    stream->seekg(0, std::ios_base::beg);
    std::FILE* file = win32::openFile(fileName, "rb");
    // The unique_ptr still holds the stream at this point and frees it when the C file cannot be
    // opened.
    if (!file) continue;
    m_stream = stream.release();
    m_file = file;
    m_start = 0;
    m_end = static_cast<std::int32_t>(size);
    m_owns = true;
    TROV_LOG(log, 10, LOG_TYPE_INFO, L" File found direkt" << std::endl);
    return true;
  }

  TROV_LOG(log, 25, LOG_TYPE_ERROR, L" File not found " << fileName << std::endl);
  return false;
}

std::wstring File::getFILE_DATA() {
  MyLogFile& log = fileLog();
  TROV_LOG(log, 10, LOG_TYPE_INFO, L"Trov::File::getFILE_DATA " << m_path << std::endl);
  LogBlock block(log);
  if (!isOpen()) {
    TROV_LOG(log, 10, LOG_TYPE_ERROR, m_path << L" File not loaded" << std::endl);
    return std::wstring();
  }

  // The data is read within [start, end) only, so an archive entry never
  // reads into its neighbour.
  const std::size_t length = static_cast<std::size_t>(m_end - m_start);
  std::wstring bytes(length, L'\0');
  // An earlier read may have left the fail bit set, and a seek does nothing until it is cleared.
  m_stream->clear();
  m_stream->seekg(m_start, std::ios_base::beg);
  if (length > 0) m_stream->read(bytes.data(), static_cast<std::streamsize>(length));
  // A short read never yields partial text. The error state is cleared again because an archive's
  // stream is used by others too.
  if (!*m_stream || static_cast<std::size_t>(m_stream->gcount()) != length) {
    m_stream->clear();
    TROV_LOG(log, 25, LOG_TYPE_ERROR,
             L"Trov::File::getFILE_DATA " << m_path << L" could not read " << length << L" bytes" << std::endl);
    return std::wstring();
  }

  std::wstring text;
  // Each byte sits in its own wide character here. For FF FE 41 00 42 00 the length is 6, raw
  // takes the last 4 bytes and the text is "AB".
  if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    TROV_LOG(log, 10, LOG_TYPE_INFO, L"is Unicode File " << std::endl);
    std::string raw(length - 2, '\0');
    for (std::size_t i = 2; i < length; ++i) raw[i - 2] = static_cast<char>(bytes[i]);
    text = win32::utf16leToWide(raw.data(), raw.size());
  } else {
    TROV_LOG(log, 10, LOG_TYPE_INFO, L"is Multibyte File " << std::endl);
    text = std::move(bytes);
  }
  return text;
}

// The outputs are reset first and set only at the very end, so each failing path leaves null and
// 0.
bool File::getFILE_DATA(BYTE*& data, UINT& count) {
  data = nullptr;
  count = 0;
  MyLogFile& log = fileLog();
  if (!isOpen()) {
    TROV_LOG(log, 10, LOG_TYPE_ERROR, m_path << L" File not loaded" << std::endl);
    return false;
  }
  // The C file is put at the data first: another entry of the same archive
  // may have moved the shared handle since this file was loaded.
  const std::size_t length = static_cast<std::size_t>(m_end - m_start);
  if (std::fseek(m_file, static_cast<long>(m_start), SEEK_SET) != 0) {
    TROV_LOG(log, 25, LOG_TYPE_ERROR, L"Trov::File::getFILE_DATA " << m_path << L" seek failed" << std::endl);
    return false;
  }
  // An empty file still gets an array: the call returns true with a non-null pointer and count 0,
  // and the caller has to free it as usual.
  auto bytes = std::make_unique<BYTE[]>(length);
  const std::size_t got = length > 0 ? std::fread(bytes.get(), 1, length, m_file) : 0;
  if (got != length) {
    TROV_LOG(log, 25, LOG_TYPE_ERROR,
             L"Trov::File::getFILE_DATA " << m_path << L" read " << got << L" of " << length << L" bytes" << std::endl);
    return false;
  }
  data = bytes.release();
  count = static_cast<UINT>(length);
  return true;
}

// Hands on the same array under another pointer type; a failure passes through as null and 0.
bool File::getFILE_DATA(char*& data, UINT& count) {
  BYTE* bytes = nullptr;
  const bool ok = getFILE_DATA(bytes, count);
  data = reinterpret_cast<char*>(bytes);
  return ok;
}

}  // namespace Trov
