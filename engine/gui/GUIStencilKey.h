// GUIStencilKey: which windows of a chain from a top window down to one
// window clip their children (DRAW_IN_CLIENT_ONLY), one entry (0 or 1) per
// window. The GUI keeps the key of the stencil it built last and rebuilds
// the stencil only when the window being drawn has another key.
//
// A key holds up to kCapacity entries. A chain longer than that marks the
// key as overflowed: an overflowed key equals no key, not even itself, so a
// window that deep always rebuilds its stencil (which walks the real chain)
// and can never reuse a stencil of another chain that happens to share the
// first kCapacity entries. Plain value; any thread.
#pragma once

#include <cstdint>

namespace Trov {

class GUIStencilKey {
 public:
  static constexpr int kCapacity = 64;

  void clear() {
    m_length = 0;
    m_overflow = false;
  }
  // Appends one window's switch; past the capacity only the overflow mark
  // is set.
  void append(bool clips) {
    if (m_length >= kCapacity) {
      m_overflow = true;
      return;
    }
    m_entries[m_length++] = clips ? 1 : 0;
  }
  int length() const { return m_length; }
  bool overflowed() const { return m_overflow; }
  std::uint8_t at(int index) const { return m_entries[index]; }

  // Whether this key is the prefix followed only by windows that do not
  // clip: the stencil such a chain builds is the prefix's stencil.
  bool extendsWithoutClipping(const GUIStencilKey& prefix) const {
    if (m_overflow || prefix.m_overflow || m_length < prefix.m_length) return false;
    for (int i = 0; i < prefix.m_length; ++i)
      if (m_entries[i] != prefix.m_entries[i]) return false;
    for (int i = prefix.m_length; i < m_length; ++i)
      if (m_entries[i] != 0) return false;
    return true;
  }

  bool operator==(const GUIStencilKey& other) const {
    if (m_overflow || other.m_overflow || m_length != other.m_length) return false;
    for (int i = 0; i < m_length; ++i)
      if (m_entries[i] != other.m_entries[i]) return false;
    return true;
  }
  bool operator!=(const GUIStencilKey& other) const { return !(*this == other); }

 private:
  std::uint8_t m_entries[kCapacity] = {};
  int m_length = 0;
  bool m_overflow = false;
};

}  // namespace Trov
