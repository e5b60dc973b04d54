// Runs one typed console line and gives its reply.
#pragma once

#include <string>

#include "engine/core/ConsoleCommand.h"

namespace testsupport {

inline std::wstring run(const std::wstring& line) {
  Trov::TypedConsoleCommand typed(line);
  Trov::ConsoleCommandHub::getInstance().execute(typed);
  return typed.getReply();
}

}  // namespace testsupport
