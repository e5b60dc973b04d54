/*
 * Serves a binary file as wide characters through a buffer of 4,096 characters. The stream
 * attaches the buffer and opens the file; reads then refill it through underflow. A seek either
 * moves the read pointer inside the buffer or empties it and notes the target, leaving the file
 * access to the next read. Both rely on m_bufferStart being the file offset of the first buffered
 * character.
 */
#include "engine/core/ByteStream.h"

#include "platform/win32/files.h"

namespace Trov {

ByteInputBuf::~ByteInputBuf() { close(); }

bool ByteInputBuf::open(const std::wstring& winPath) {
  close();
  m_file = win32::openFile(winPath, "rb");
  m_bufferStart = 0;
  setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
  return m_file != nullptr;
}

void ByteInputBuf::close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_bufferStart = 0;
  setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
}

ByteInputBuf::int_type ByteInputBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!m_file) return traits_type::eof();
  // Steps past the characters used up: a full buffer from offset 0 makes the next start 4096.
  // After a seek outside the buffer the area is empty, so this adds 0 and keeps the target.
  m_bufferStart += egptr() - eback();
  if (std::fseek(m_file, static_cast<long>(m_bufferStart), SEEK_SET) != 0) {
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
    return traits_type::eof();
  }
  unsigned char bytes[sizeof(m_buffer) / sizeof(wchar_t)];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, m_file);
  for (std::size_t i = 0; i < got; ++i) m_buffer[i] = static_cast<wchar_t>(bytes[i]);
  setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
  if (got == 0) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

ByteInputBuf::pos_type ByteInputBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  if (!m_file || !(which & std::ios_base::in)) return pos_type(off_type(-1));
  long long target = 0;
  if (dir == std::ios_base::beg) {
    target = off;
  } else if (dir == std::ios_base::cur) {
    target = m_bufferStart + (gptr() - eback()) + off;
  } else {
    if (std::fseek(m_file, 0, SEEK_END) != 0) return pos_type(off_type(-1));
    const long size = std::ftell(m_file);
    if (size < 0) return pos_type(off_type(-1));
    target = static_cast<long long>(size) + off;
  }
  if (target < 0) return pos_type(off_type(-1));
  // Within the buffer: move the read position only.
  const long long bufferEnd = m_bufferStart + (egptr() - eback());
  if (target >= m_bufferStart && target < bufferEnd) {
    setg(eback(), eback() + (target - m_bufferStart), egptr());
  } else {
    m_bufferStart = target;
    setg(m_buffer.data(), m_buffer.data(), m_buffer.data());
  }
  return pos_type(off_type(target));
}

ByteInputBuf::pos_type ByteInputBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

ByteInputStream::ByteInputStream(const std::wstring& winPath) : std::wistream(nullptr) {
  // The base is constructed before m_buf and so starts with a null buffer, which sets badbit;
  // attaching the real one here clears that state.
  rdbuf(&m_buf);
  if (!m_buf.open(winPath)) setstate(std::ios_base::failbit);
}

// m_buf is destroyed before the stream base, so the base must let go of it first.
ByteInputStream::~ByteInputStream() { rdbuf(nullptr); }

}  // namespace Trov
