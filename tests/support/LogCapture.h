// Captures what the engine log writes to the console from construction
// until finish() (call it once).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/MyLogger.h"
#include "platform/win32/system.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() {
    Trov::MyLogger::getInstance().createConsole();
    testing::internal::CaptureStderr();
  }
  std::string finish() {
    Trov::MyLogger::getInstance().flush();
    std::string text = testing::internal::GetCapturedStderr();
    FreeConsole();
    return text;
  }
};

}  // namespace testsupport
