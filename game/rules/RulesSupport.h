// Small helpers the game's rules share: their log lines and the text of an
// attribute. Header only; main thread.
#pragma once

#include <cmath>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "game/rules/GameLog.h"

namespace rules {

// One warning line in the main log (priority 75).
inline void warn(const std::wstring& text) { gameLog().write(75, Trov::LOG_TYPE_WARNING, text + L"\n"); }

// One line of the given priority and type in the main log, written at once.
inline void logLine(int priority, unsigned type, const std::wstring& text) {
  gameLog().write(priority, type, text + L"\n", true);
}

// Up to count numbers of the attribute's value, separated by blanks, into
// out. An item that is no finite number keeps its default and is named in a
// warning: what, then the key, the value and the item's number. Returns how
// many items the value has; -1 without the attribute.
inline int readNumbers(const Trov::XMLNode& node, const wchar_t* key, float* out, int count, const std::wstring& what) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  if (attribute == nullptr) return -1;
  Trov::XMLProperty copy(attribute->getValue());
  Trov::XMLValueList items = copy.split(L' ');
  const int n = static_cast<int>(items.size());
  for (int i = 0; i < count && i < n; ++i) {
    const float value = items.at(static_cast<unsigned>(i))->getFloat();
    if (std::isfinite(value)) {
      out[i] = value;
    } else {
      warn(what + L": " + key + L" \"" + attribute->getValue() + L"\": item " + std::to_wstring(i + 1) +
           L" is no number; its default stays");
    }
  }
  return n;
}

// The value of the node's attribute, or the empty text without it.
inline std::wstring textOf(const Trov::XMLNode& node, const wchar_t* key) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  return attribute != nullptr ? attribute->getValue() : std::wstring();
}

}  // namespace rules
