// Data files of the engine.
//
// A File does not open a path directly: it searches a GOBOrder, an ordered
// list of sources (GOB archives and the disk), and takes the first source
// that holds the name. A found file is read as text (UTF-16LE with byte-order
// mark, else one character per byte) or as raw bytes.
//
// Files found in an archive share the archive's one stream and C file handle:
// read an entry completely before the next entry of the same archive is
// looked up. Logic thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/ByteStream.h"
#include "engine/core/NamedObject.h"
#include "platform/win32/win32.h"

namespace Trov {

class GOBOrder;
class XMLNode;

class File : public NamedObject {
 public:
  explicit File(const std::wstring& name);
  // Name from the node's "NAME"; loads the node's "FILENAME" (when present)
  // through the order named by "GOBORDER" (default "DEFAULT").
  explicit File(XMLNode& node);
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Searches the order for the name; true when a source has it. A failed
  // load leaves the file closed, whatever an earlier load had opened.
  bool loadFile(const std::wstring& fileName, GOBOrder& order);
  bool isOpen() const;

  // The whole data as text: UTF-16LE after a leading FF FE (an odd last byte
  // is dropped), otherwise each byte as the character of the same code.
  // Empty when the file is not open or cannot be read.
  std::wstring getFILE_DATA();
  // The whole data as bytes in a new array (the caller frees it with
  // delete[]) and its size. Read from the current position of the C file,
  // which loadFile leaves at the start of the data: call it once, straight
  // after loadFile. False (data null, count 0) when the file is not open or
  // the bytes cannot be read completely.
  bool getFILE_DATA(BYTE*& data, UINT& count);
  bool getFILE_DATA(char*& data, UINT& count);

  // The name last given to loadFile, unchanged.
  const std::wstring& getPath() const { return m_path; }
  // Byte range of the data in the stream; -1 before a load.
  std::int32_t getStart() const { return m_start; }
  std::int32_t getEnd() const { return m_end; }
  // True for a file opened from the disk by this object, false for an
  // archive entry (or nothing loaded).
  bool ownsStream() const { return m_owns; }

 private:
  void closeOwned();
  void forget();

  std::wstring m_path;
  ByteInputStream* m_stream = nullptr;
  std::FILE* m_file = nullptr;
  std::int32_t m_start = -1;
  std::int32_t m_end = -1;
  bool m_owns = false;
};

}  // namespace Trov
