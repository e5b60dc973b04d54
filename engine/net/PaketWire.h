// Byte layouts of the network packets: little-endian numbers, fixed-width
// UTF-16 text fields, the 16-byte address record and the 16-byte player
// GUID. Packets are written and read field by field, never by copying
// structures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winsock/winsock2.h"

namespace Trov {

// The 16 raw bytes of a player's GUID, compared byte by byte.
using PlayerGUID = std::array<std::uint8_t, 16>;

// A new GUID from the platform's generator (its fields little-endian).
PlayerGUID newPlayerGUID();

// An IPv4 socket address for the packets and the sockets: host byte order
// in, network byte order inside.
SOCKADDR_IN makeAddress(std::uint32_t hostOrderAddress, std::uint16_t hostOrderPort);
// Family, port and IPv4 address equal.
bool sameAddress(const SOCKADDR_IN& a, const SOCKADDR_IN& b);
// The four address bytes in decimal joined by ".", " Port: " and the port.
std::wstring addressToString(const SOCKADDR_IN& address);

// A text field of N UTF-16 code units: zero-padded, no terminator when full.
template <std::size_t N>
class WireText {
 public:
  WireText() { m_units.fill(0); }
  explicit WireText(const std::wstring& text) { set(text); }
  // Stores the text cut to N code units.
  void set(const std::wstring& text);
  // The text up to the first zero unit (at most N units).
  std::wstring get() const;
  bool operator==(const WireText& other) const { return m_units == other.m_units; }
  const std::array<char16_t, N>& units() const { return m_units; }
  std::array<char16_t, N>& units() { return m_units; }
  static constexpr std::size_t kUnits = N;

 private:
  std::array<char16_t, N> m_units;
};

std::u16string toWireUnits(const std::wstring& text);
std::wstring fromWireUnits(const char16_t* units, std::size_t count);

// A text from the wire (a chat line, a player's or a game's name) as it may
// be stored, shown and logged: one line of printable text. Line breaks, tabs
// and the other kinds of space become one plain space; other control
// characters, invisible format characters (zero-width characters, joiners,
// bidirectional controls, the byte order mark, variation selectors, tags),
// surrogates, private-use characters and noncharacters are removed; runs of
// spaces become one, and the text has none at its ends.
std::wstring printableLine(const std::wstring& text);
// The longest names in characters (code points, as a std::wstring holds
// them): a player's name as a profile's name can be typed, and the name of
// a host's game (the server name, which is the host's player name too) as
// it can be typed. The game's text entries type to these limits.
inline constexpr std::size_t kPlayerNameLimit = 16;
inline constexpr std::size_t kGameNameLimit = 32;

// A name a player may take: one line of at most `limit` characters
// (kPlayerNameLimit, or kGameNameLimit for a host's game) that the game's
// font (Tolvo Sans) draws as a letter, digit, punctuation or sign of the
// Latin, Greek and Cyrillic scripts (isNameCharacter), its words apart by
// single plain spaces and none at its ends. So no blank that draws as
// nothing passes (U+2800 Braille blank, the Hangul fillers U+115F, U+1160,
// U+3164, U+FFA0, the other spaces, zero-width and format characters), nor
// a combining mark, an unassigned or private-use code point, an emoji or
// another character the font lacks and would show as a box, nor a name too
// long for the lists and the results. Checked on the name as it comes,
// before it is made a printable line.
bool isNameCharacter(char32_t c);
bool usableName(const std::wstring& name, std::size_t limit);

// Two players' names are the same for the game when a player could not tell
// them apart: equal as printable lines ignoring the case of letters (Latin,
// Greek and Cyrillic), or of one confusable skeleton (Unicode's confusables
// data), as they are, both in lower case (the compatibility case fold) or
// both in upper case. So "Рiste42" with a Cyrillic Р is "Piste42", "Bеrt"
// with a Cyrillic е and "ＢＥＲＴ" are "Bert", Greek "ΑΝΝΑ" is "Anna", "Iars"
// is "lars"; "Anna" and "Anne", "Jörg" and "Jorg" differ.
bool sameName(const std::wstring& a, const std::wstring& b);

// What a name looks like, made once for many comparisons:
// sameLook(nameLook(a), nameLook(b)) is sameName(a, b). Should the text
// library fail, a look holds the printable line itself (and compares as
// before the look-alikes: exactly, or ignoring case).
struct NameLook {
  std::wstring folded;          // the printable line, letters in lower case
  std::wstring skeleton;        // its confusable skeleton
  std::wstring foldedSkeleton;  // the skeleton of its compatibility case fold
  std::wstring upperSkeleton;   // the skeleton of that fold in upper case
};
NameLook nameLook(const std::wstring& name);
bool sameLook(const NameLook& a, const NameLook& b);

// The marks around the tag that tells names that are the same apart where
// several are listed ("Bert ⟨ID 2⟩"). No player's name holds them or a
// character that looks like them (the angle brackets "<" and ">" among
// them), so no name can pass for another with its tag.
inline constexpr wchar_t kNameTagOpen = L'\u27E8';
inline constexpr wchar_t kNameTagClose = L'\u27E9';
// The name holds a tag's mark or a look-alike of one.
bool imitatesNameTag(const std::wstring& name);
bool imitatesNameTag(const NameLook& look);

template <std::size_t N>
void WireText<N>::set(const std::wstring& text) {
  m_units.fill(0);
  const std::u16string units = toWireUnits(text);
  for (std::size_t i = 0; i < N && i < units.size(); ++i) m_units[i] = units[i];
}

template <std::size_t N>
std::wstring WireText<N>::get() const {
  std::size_t length = 0;
  while (length < N && m_units[length] != 0) ++length;
  return fromWireUnits(m_units.data(), length);
}

// Writes fields one after another into a packet image.
class PaketWriter {
 public:
  explicit PaketWriter(std::vector<std::uint8_t>& out) : m_out(out) {}
  void u8(std::uint8_t v) { m_out.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v);
  void f64(double v);
  void zeros(std::size_t count) { m_out.insert(m_out.end(), count, 0); }
  void bytes(const std::uint8_t* data, std::size_t count) { m_out.insert(m_out.end(), data, data + count); }
  void guid(const PlayerGUID& g) { bytes(g.data(), g.size()); }
  void address(const SOCKADDR_IN& a);
  template <std::size_t N>
  void text(const WireText<N>& t) {
    for (char16_t unit : t.units()) u16(static_cast<std::uint16_t>(unit));
  }
  std::size_t size() const { return m_out.size(); }

 private:
  std::vector<std::uint8_t>& m_out;
};

// Reads fields one after another from a packet image. Reading past the end
// gives zeros and marks the reader failed.
class PaketReader {
 public:
  PaketReader(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float f32();
  double f64();
  void skip(std::size_t count);
  PlayerGUID guid();
  SOCKADDR_IN address();
  template <std::size_t N>
  void text(WireText<N>& t) {
    for (auto& unit : t.units()) unit = static_cast<char16_t>(u16());
  }
  bool failed() const { return m_failed; }
  std::size_t position() const { return m_position; }

 private:
  bool take(std::size_t count);

  const std::uint8_t* m_data;
  std::size_t m_length;
  std::size_t m_position = 0;
  bool m_failed = false;
};

}  // namespace Trov
