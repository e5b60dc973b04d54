// The one way the GUI reports a problem of its data: a broken or missing GUI
// file, an unknown window TYPE, a texture, font, style or text id that is not
// found, an impossible value. Each problem gives one line in the main log
// (or the GUI system's log target) that names the GUI file being loaded, the
// window being built and the key, so the rest of the screen loads on.
//
// The file and window come from the GUI system's load context, which its
// load and the window constructors keep; outside a load the line says
// "(no file)". Main thread only.
#pragma once

#include <string>

namespace Trov {

// One warning line: where (file, window) and what (key, message).
void guiReportProblem(const std::wstring& key, const std::wstring& message);

// Keeps the name of the window being built in the load context for the life
// of the guard (window constructors open one).
class GUIBuildScope {
 public:
  explicit GUIBuildScope(const std::wstring& windowName);
  ~GUIBuildScope();
  GUIBuildScope(const GUIBuildScope&) = delete;
  GUIBuildScope& operator=(const GUIBuildScope&) = delete;
};

}  // namespace Trov
