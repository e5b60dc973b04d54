// The layering check: reads the source tree and its CMake files and reports
// every include that breaks the one-way layers of the project.
//
// Rules (the names appear in every message):
//   outside-header     engine/, game/ or app/ include a header that is not
//                      part of the C++ or C standard library (nor <omp.h>):
//                      outside libraries are reached through platform/ only.
//   platform-internal  engine/, game/ or app/ include an internal platform
//                      header: one in a subfolder of a platform library
//                      (platform/d3d9/gl/...), one whose name ends in
//                      "internal.h", or one that itself includes an outside
//                      header.
//   platform-upward    platform/ includes engine/ or game/.
//   undeclared-dependency
//                      a library includes a header of another library that
//                      is not among its CMake dependencies (direct or
//                      inherited).
//   library-cycle      a library depends (directly or through others) on
//                      itself.
//   nested-library     a library whose folder sits inside another library's
//                      folder is used by a library that is neither that
//                      outer library, nor in its folder, nor above it: the
//                      folders would tell a layering the dependencies do not
//                      have.
//   include-back       in game/, a file includes a header that includes the
//                      file's own header in turn (a piece of a part
//                      including its owner).
//   folder-both-ways   in game/, two folders of one library (game/app/menus
//                      and game/app/race) each include a header of the
//                      other: the folders of a library are layered too,
//                      reported once per pair at the first include.
//   engine-instance    a library of engine/ other than engine/trov reaches
//                      the engine object through TrovEngine::getInstance()
//                      or getExistingInstance().
//
// A library is the target that a folder's CMakeLists.txt defines with
// tolvo_library (or add_executable, for app/); a folder without one belongs
// to the nearest folder above it that has one. Dependencies are read from
// the DEPS of tolvo_library and from target_link_libraries lines.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layercheck {

struct Violation {
  std::string file;  // relative to the root, '/' separated
  int line = 0;
  std::string rule;
  std::string message;
};

struct Library {
  std::string name;
  std::string folder;  // relative to the root
  std::set<std::string> deps;
};

// The libraries of the tree by name.
std::map<std::string, Library> readLibraries(const std::filesystem::path& root);

// Every violation under platform/, engine/, game/ and app/, sorted by file
// and line.
std::vector<Violation> checkTree(const std::filesystem::path& root);

// "file:line: [rule] message"
std::string format(const Violation& violation);

}  // namespace layercheck
