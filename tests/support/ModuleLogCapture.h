// One of the engine's module logs written into a temporary folder for the
// life of the object, so a test can read what the code under test logged
// there. Afterwards the log goes back to its own file name.
#pragma once

#include <string>

#include "engine/core/MyLogger.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class ModuleLogCapture {
 public:
  explicit ModuleLogCapture(Trov::LogModule module) : module_(module) {
    Trov::moduleLog(module_).open(dir_.winPath() + L"module.log");
  }
  ~ModuleLogCapture() { Trov::moduleLog(module_).open(Trov::moduleLogFileName(module_)); }
  ModuleLogCapture(const ModuleLogCapture&) = delete;
  ModuleLogCapture& operator=(const ModuleLogCapture&) = delete;

  // Everything logged since the capture began.
  std::string text() const {
    Trov::flushPendingLogs();
    return dir_.read("module.log");
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  TempDir dir_;
  Trov::LogModule module_;
};

}  // namespace testsupport
