// SectionReader: the keys of an object kind's data section ("WATER_DATA",
// "SUN_DATA", ...), read with the checks outside input needs.
//
// Every reader leaves its value alone when the key is missing (no message)
// and when the text is not a usable value: then it writes one warning line
// naming the object, the key and the text, and the value keeps what it had
// (its default, or what an earlier key set). Usable values are:
//   - numbers: the whole text (blanks around it allowed) one decimal number,
//     finite, and within float range (keys read "as double" are stored as
//     float all the same, so they obey the same range);
//   - integers and booleans: the whole text one decimal integer within 32
//     bits; a boolean is true when it is not 0;
//   - hexadecimal colours: AARRGGBB, up to eight hex digits with an
//     optional "0x", stored as red, green, blue, alpha, each byte / 255;
//   - lists: values separated by blanks; the first ones fill the fields in
//     order and fields without a value keep theirs. A list with one bad
//     value among those it would use is refused whole. Values beyond the
//     field are ignored and noted in one line.
// A reader without a section (null) reads nothing.
#pragma once

#include <string>

#include "engine/core/XMLNode.h"

namespace Trov {

class SectionReader {
 public:
  // owner names the object in the warnings, e.g. L"WaterObjekt \"See\"".
  SectionReader(const XMLNode* section, std::wstring owner);

  const XMLNode* getSection() const { return m_section; }
  bool has(const wchar_t* key) const;
  // The attribute's text, or null when the key is missing.
  const XMLAttribute* attribute(const wchar_t* key) const;

  // Each returns true when the key was there and its value was taken.
  bool readFloat(const wchar_t* key, float& value) const;
  bool readInt(const wchar_t* key, int& value) const;
  bool readBool(const wchar_t* key, bool& value) const;
  // rgba[0..3] = red, green, blue, alpha.
  bool readHexColour(const wchar_t* key, float* rgba) const;
  // The number of values taken into values[0..count-1] (0 when the key is
  // missing or refused).
  int readFloats(const wchar_t* key, float* values, int count) const;  // count at most 8
  int readInts(const wchar_t* key, int* values, int count) const;      // count at most 8

  // Text parsers shared with other readers of configuration: true and the
  // value when text is wholly one value of that kind.
  static bool parseFloat(const std::wstring& text, float& value);
  static bool parseInt(const std::wstring& text, int& value);
  static bool parseHex(const std::wstring& text, unsigned& value);

 private:
  template <class T>
  int readList(const wchar_t* key, T* values, int count, const wchar_t* what) const;
  void refuse(const wchar_t* key, const std::wstring& text, const wchar_t* what) const;

  const XMLNode* m_section;
  std::wstring m_owner;
};

}  // namespace Trov
