// Small helpers the game's rules share: their log lines and the text of an
// attribute. Header only; main thread.
#pragma once

#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"

namespace rules {

// One warning line in the main log (priority 75).
inline void warn(const std::wstring& text) {
  Trov::MyLogger::getInstance().write(75, Trov::LOG_TYPE_WARNING, text + L"\n");
}

// One line of the given priority and type in the main log, written at once.
inline void logLine(int priority, unsigned type, const std::wstring& text) {
  Trov::MyLogger::getInstance().write(priority, type, text + L"\n", true);
}

// The value of the node's attribute, or the empty text without it.
inline std::wstring textOf(const Trov::XMLNode& node, const wchar_t* key) {
  const Trov::XMLAttribute* attribute = node.getAttribute(key);
  return attribute != nullptr ? attribute->getValue() : std::wstring();
}

}  // namespace rules
