// The shared sample files that other programs wrote (".x" meshes, ".dds"
// textures), for tests and benchmarks that read them. They are not in the
// repository: they lie in the folder "shared" beside the checkout
// (<checkout>/../shared/fixtures/<kind>), wherever the checkout is cloned.
// The folder is found from the checkout's root at run time (sourceDir(), the
// one object that knows it), so no test object depends on the checkout's
// folder. A test without the folder skips and names the folder it looked for;
// a benchmark says the same and times nothing. Any thread; reads only.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/SourceDir.h"

namespace testsupport {

// The folder of one kind of sample ("x", "dds"), whether it exists or not.
inline std::filesystem::path sampleFolder(const char* kind) {
  return std::filesystem::path(sourceDir()).parent_path() / "shared" / "fixtures" / kind;
}

// Empty when the folder of that kind of sample is there; otherwise why a test
// or benchmark goes without it: "sample files not found: <folder>".
inline std::string missingSampleFolder(const char* kind) {
  const std::filesystem::path folder = sampleFolder(kind);
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return "";
  return "sample files not found: " + folder.string();
}

}  // namespace testsupport
