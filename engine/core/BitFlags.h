// A 32-bit set of numbered flags (bits 0 to 31).
//
// Flag numbers are taken modulo 32 in every operation (only their low five
// bits count), so no number can shift outside the word. A plain value.
//
// In a configuration file a flag set is a node with up to two children:
//   <FLAG><SET>"|0|" "|2|"</SET><UNSET>"|2|"</UNSET></FLAG>
// "SET" lists the flags to turn on, "UNSET" those to turn off, each value a
// decimal number read like wcstol (text that is no number reads as 0).
#pragma once

#include <cstdint>

namespace Trov {

class XMLNode;

class BitFlags {
 public:
  // All 32 flags clear.
  BitFlags() = default;
  explicit BitFlags(std::uint32_t value) : m_flags(value) {}

  // True when flag n is on.
  bool test(int n) const { return (m_flags & bit(n)) != 0; }
  // Turns flag n on (on true) or off (on false).
  void set(int n, bool on) {
    if (on) m_flags |= bit(n);
    else m_flags &= ~bit(n);
  }
  // With on true: turns on every flag that is on in the mask (OR). With on
  // false: turns off every flag that is off in the mask (AND with the mask).
  void combine(std::uint32_t mask, bool on) {
    if (on) m_flags |= mask;
    else m_flags &= mask;
  }

  // Applies the node's "SET" children values, then its "UNSET" values, to
  // the current word (nothing is cleared first), so a flag named in both ends
  // up off. A null node changes nothing. Returns the resulting set.
  BitFlags load(const XMLNode& node);
  BitFlags load(const XMLNode* node);

  std::uint32_t getValue() const { return m_flags; }
  void setValue(std::uint32_t value) { m_flags = value; }

  bool operator==(const BitFlags&) const = default;

 private:
  static std::uint32_t bit(int n) { return std::uint32_t{1} << (static_cast<unsigned>(n) & 31u); }

  std::uint32_t m_flags = 0;
};

}  // namespace Trov
