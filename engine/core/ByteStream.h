// A wide-character input stream on a file that turns every byte into one
// character of the same code (0 to 255). No code page and no locale is
// involved, so bytes 0x80 to 0xFF read as U+0080 to U+00FF. Seekable by byte
// offset. Used by the file layer for disk files and for GOB archives.
#pragma once

#include <array>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <string>

namespace Trov {

class ByteInputBuf : public std::wstreambuf {
 public:
  ByteInputBuf() = default;
  ~ByteInputBuf() override;
  ByteInputBuf(const ByteInputBuf&) = delete;
  ByteInputBuf& operator=(const ByteInputBuf&) = delete;

  // Opens a file of the system (backslash path) for binary reading.
  bool open(const std::wstring& winPath);
  bool isOpen() const { return m_file != nullptr; }
  void close();

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  std::FILE* m_file = nullptr;
  long long m_bufferStart = 0;  // file offset of eback()
  std::array<wchar_t, 4096> m_buffer{};
};

class ByteInputStream : public std::wistream {
 public:
  // Opens the file; is_open() tells whether that worked.
  explicit ByteInputStream(const std::wstring& winPath);
  ~ByteInputStream() override;

  bool is_open() const { return m_buf.isOpen(); }
  void close() { m_buf.close(); }

 private:
  ByteInputBuf m_buf;
};

}  // namespace Trov
