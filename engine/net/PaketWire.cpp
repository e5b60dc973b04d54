#include "engine/net/PaketWire.h"

#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/win32/com.h"
#include "platform/win32/confusables.h"
#include "platform/win32/textcodec.h"

namespace Trov {

PlayerGUID newPlayerGUID() {
  GUID g{};
  CoCreateGuid(&g);
  PlayerGUID out{};
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(g.Data1 >> (8 * i));
  out[4] = static_cast<std::uint8_t>(g.Data2);
  out[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
  out[6] = static_cast<std::uint8_t>(g.Data3);
  out[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
  return out;
}

SOCKADDR_IN makeAddress(std::uint32_t hostOrderAddress, std::uint16_t hostOrderPort) {
  SOCKADDR_IN a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons(hostOrderPort);
  a.sin_addr.S_un.S_addr = htonl(hostOrderAddress);
  return a;
}

bool sameAddress(const SOCKADDR_IN& a, const SOCKADDR_IN& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.S_un.S_addr == b.sin_addr.S_un.S_addr;
}

std::wstring addressToString(const SOCKADDR_IN& address) {
  const std::uint32_t a = ntohl(address.sin_addr.S_un.S_addr);
  return std::to_wstring(a >> 24) + L"." + std::to_wstring((a >> 16) & 0xFF) + L"." + std::to_wstring((a >> 8) & 0xFF) +
         L"." + std::to_wstring(a & 0xFF) + L" Port: " + std::to_wstring(ntohs(address.sin_port));
}

std::u16string toWireUnits(const std::wstring& text) { return win32::wideToUtf16(text); }

namespace {

// Shown as a plain space: line breaks, tabs and the other spaces.
bool isSpaceLike(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Not shown at all, or nothing a font draws: control and format characters,
// the characters Unicode ignores by default, surrogates, private use and
// noncharacters.
bool isInvisible(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
      c == 0x3164 || c == 0xFEFF || c == 0xFFA0)
    return true;
  if ((c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF0 && c <= 0xFFFB) ||
      (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF))
    return true;
  if (c >= 0xD800 && c <= 0xDFFF) return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
  return c > 0x10FFFF;
}

// The lower-case letter of an upper-case Latin, Greek or Cyrillic one.
char32_t foldCase(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A: pairs, upper case first (from 0x139 to 0x148 and
    // from 0x179 on, the upper case is odd).
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    if ((c % 2 == 1) == oddUpper) return c + 1;
    return c;
  }
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// Letters the game's font draws pixel for pixel as another although
// Unicode's confusables data keeps them apart become that other: the
// Cyrillic palochka (either case) as "l" (the data takes the small one for
// "i"), the Cyrillic omega as the Greek one.
std::wstring& withFontLookAlikes(std::wstring& text) {
  for (wchar_t& ch : text) {
    if (ch == L'\u04CF' || ch == L'\u04C0') ch = L'l';
    if (ch == L'\u0461') ch = L'\u03C9';
  }
  return text;
}

}  // namespace

std::wstring printableLine(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  bool space = false;
  for (wchar_t ch : text) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(ch));
    if (isSpaceLike(c)) {
      space = !out.empty();
      continue;
    }
    if (isInvisible(c)) continue;
    if (space) out.push_back(L' ');
    space = false;
    out.push_back(ch);
  }
  return out;
}

bool isNameCharacter(char32_t c) {
  // Basic Latin and Latin-1 without the controls, the no-break space and the
  // soft hyphen; Latin Extended-A and -B.
  if (c >= 0x21 && c <= 0x7E) return true;
  if (c >= 0xA1 && c <= 0x24F) return c != 0xAD;
  // Greek: the accents, the letters with their tonos and dialytika.
  if ((c >= 0x384 && c <= 0x38A) || c == 0x38C || (c >= 0x38E && c <= 0x3CE)) return c != 0x3A2;
  // Cyrillic and its supplement as far as the font has it, without the
  // combining marks (U+0483 .. U+0489).
  if (c >= 0x400 && c <= 0x525) return c < 0x483 || c > 0x489;
  // Dashes, quotation marks, daggers, the bullet, the ellipsis, per mille,
  // the single angle quotation marks, the euro and the trade mark sign.
  if ((c >= 0x2010 && c <= 0x2022) || c == 0x2026 || c == 0x2030 || c == 0x2039 || c == 0x203A) return true;
  return c == 0x20AC || c == 0x2122;
}

bool usableName(const std::wstring& name, std::size_t limit) {
  if (name.empty() || name.size() > limit || name.front() == L' ' || name.back() == L' ') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(name[i]));
    if (c == U' ') {
      if (name[i - 1] == L' ') return false;
    } else if (!isNameCharacter(c)) {
      return false;
    }
  }
  return true;
}

NameLook nameLook(const std::wstring& name) {
  NameLook look;
  std::wstring line = printableLine(name);
  withFontLookAlikes(line);
  look.folded.reserve(line.size());
  for (wchar_t ch : line)
    look.folded.push_back(
        static_cast<wchar_t>(foldCase(static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(ch)))));
  std::wstring lower, upper;
  if (!win32::confusableSkeleton(line, look.skeleton) || !win32::compatibilityCaseFold(line, lower) ||
      !win32::confusableSkeleton(withFontLookAlikes(lower), look.foldedSkeleton) || !win32::upperCase(lower, upper) ||
      !win32::confusableSkeleton(upper, look.upperSkeleton)) {
    look.skeleton = line;
    look.foldedSkeleton = look.upperSkeleton = look.folded;
  }
  return look;
}

bool sameLook(const NameLook& a, const NameLook& b) {
  // A skeleton is not the same in every case ("I" looks like "l", "i" does
  // not; "Α" looks like "A", "α" does not): the name as it is, and in
  // either case.
  return a.folded == b.folded || a.skeleton == b.skeleton || a.foldedSkeleton == b.foldedSkeleton ||
         a.upperSkeleton == b.upperSkeleton;
}

bool sameName(const std::wstring& a, const std::wstring& b) { return sameLook(nameLook(a), nameLook(b)); }

bool imitatesNameTag(const NameLook& look) {
  // The marks as skeletons ("〈" and "⟨" are one), and the plain angle
  // brackets, which a reader takes for them at a glance.
  static const std::wstring marks = [] {
    std::wstring made = L"<>";
    made.push_back(kNameTagOpen);
    made.push_back(kNameTagClose);
    for (const wchar_t mark : {kNameTagOpen, kNameTagClose}) {
      std::wstring skeleton;
      if (win32::confusableSkeleton(std::wstring(1, mark), skeleton)) made += skeleton;
    }
    return made;
  }();
  for (const std::wstring* text : {&look.folded, &look.skeleton, &look.foldedSkeleton, &look.upperSkeleton})
    if (text->find_first_of(marks) != std::wstring::npos) return true;
  return false;
}

bool imitatesNameTag(const std::wstring& name) { return imitatesNameTag(nameLook(name)); }

std::wstring fromWireUnits(const char16_t* units, std::size_t count) {
  return win32::utf16ToWide(std::u16string_view(units, count));
}

void PaketWriter::u16(std::uint16_t v) {
  m_out.push_back(static_cast<std::uint8_t>(v));
  m_out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PaketWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PaketWriter::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void PaketWriter::f64(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void PaketWriter::address(const SOCKADDR_IN& a) {
  u16(static_cast<std::uint16_t>(a.sin_family));
  // Port and address stay in network order: their bytes as they are held.
  const std::uint16_t port = ntohs(a.sin_port);
  u8(static_cast<std::uint8_t>(port >> 8));
  u8(static_cast<std::uint8_t>(port));
  const std::uint32_t ip = ntohl(a.sin_addr.S_un.S_addr);
  for (int i = 3; i >= 0; --i) u8(static_cast<std::uint8_t>(ip >> (8 * i)));
  zeros(8);
}

bool PaketReader::take(std::size_t count) {
  if (m_failed || count > m_length - m_position) {
    m_failed = true;
    m_position = m_length;
    return false;
  }
  return true;
}

std::uint8_t PaketReader::u8() {
  if (!take(1)) return 0;
  return m_data[m_position++];
}

std::uint16_t PaketReader::u16() {
  if (!take(2)) return 0;
  const std::uint16_t v = static_cast<std::uint16_t>(m_data[m_position] | (m_data[m_position + 1] << 8));
  m_position += 2;
  return v;
}

std::uint32_t PaketReader::u32() {
  if (!take(4)) return 0;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(m_data[m_position + i]) << (8 * i);
  m_position += 4;
  return v;
}

float PaketReader::f32() { return std::bit_cast<float>(u32()); }

double PaketReader::f64() {
  if (!take(8)) return 0.0;
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(m_data[m_position + i]) << (8 * i);
  m_position += 8;
  return std::bit_cast<double>(v);
}

void PaketReader::skip(std::size_t count) {
  if (take(count)) m_position += count;
}

PlayerGUID PaketReader::guid() {
  PlayerGUID g{};
  if (!take(g.size())) return g;
  std::memcpy(g.data(), m_data + m_position, g.size());
  m_position += g.size();
  return g;
}

SOCKADDR_IN PaketReader::address() {
  SOCKADDR_IN a;
  std::memset(&a, 0, sizeof(a));
  a.sin_family = static_cast<std::int16_t>(u16());
  const std::uint16_t portHigh = u8();
  const std::uint16_t port = static_cast<std::uint16_t>((portHigh << 8) | u8());
  std::uint32_t ip = 0;
  for (int i = 0; i < 4; ++i) ip = (ip << 8) | u8();
  skip(8);
  a.sin_port = htons(port);
  a.sin_addr.S_un.S_addr = htonl(ip);
  return a;
}

}  // namespace Trov
