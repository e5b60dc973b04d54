/*
 * Checks a source tree against its layering rules and returns what breaks them as a list of
 * violations. The CMake files are read first, as plain text, to learn the targets, their folders
 * and their dependencies; checkTree then sets the include lines of the sources against that graph.
 * The small text helpers feed both steps and work on paths relative to the root with forward
 * slashes, so a file path, a library folder and a quoted include can be compared as strings. The
 * lookup tables and caches live inside one checkTree call, so nothing but constant data outlasts
 * it.
 */
#include "tools/layercheck/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace layercheck {

namespace {

// Headers every layer may include: the C++ standard library, the C standard
// library in both spellings, and the OpenMP run time (part of the compiler).
const std::set<std::string>& standardHeaders() {
  // Built on the first call and shared after that. Names are compared exactly as written between
  // the angle brackets, so a standard header missing here is reported as an outside one.
  static const std::set<std::string> headers = {
      // C++
      "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono", "codecvt", "compare",
      "complex", "concepts", "condition_variable", "coroutine", "deque", "exception", "execution", "filesystem",
      "format", "forward_list", "fstream", "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd",
      "iostream", "istream", "iterator", "latch", "limits", "list", "locale", "map", "memory", "memory_resource",
      "mutex", "new", "numbers", "numeric", "optional", "ostream", "queue", "random", "ranges", "ratio", "regex",
      "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream", "stack",
      "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream", "system_error", "thread", "tuple",
      "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant",
      "vector", "version",
      // C, C++ spelling
      "cassert", "cctype", "cerrno", "cfenv", "cfloat", "cinttypes", "climits", "clocale", "cmath", "csetjmp",
      "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar",
      "cwctype",
      // C spelling
      "assert.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h", "limits.h", "locale.h", "math.h", "setjmp.h",
      "signal.h", "stdarg.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h", "uchar.h", "wchar.h",
      "wctype.h",
      // OpenMP
      "omp.h"};
  return headers;
}

// Forward slashes on every platform, since the results are compared with include paths and split
// at '/'.
std::string slashPath(const fs::path& p) { return p.generic_string(); }

// A file that cannot be opened gives an empty string, in which readLibraries finds no calls.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The separator test keeps "game/apple/x.cpp" from counting as under "game/app". A folder is not
// under itself, and the size test keeps the index in range.
bool under(const std::string& file, const std::string& folder) {
  return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0 && file[folder.size()] == '/';
}

// Without a slash find gives npos and the whole string comes back, so a bare "x.h" is its own top
// folder.
std::string topFolder(const std::string& file) { return file.substr(0, file.find('/')); }

// The text of a CMake call starting at pos (just after the opening
// parenthesis) up to its closing parenthesis, without comments.
std::string callBody(const std::string& text, std::size_t pos) {
  std::string body;
  // The caller has already passed the opening parenthesis, so the count starts at one. Nested
  // pairs are kept in the body; text that ends before the closing one returns what was gathered.
  int depth = 1;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The space stands in for the comment and its newline, which the loop's increment steps
      // over, so the words on either side stay apart.
      body += ' ';
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    body += c;
  }
  return body;
}

// Splits at white space only; quotes and parentheses stay part of the word they touch.
std::vector<std::string> words(const std::string& body) {
  std::istringstream in(body);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One include line as written: its number counted from 1, whether it used angle brackets, and the
// name between the delimiters.
struct Include {
  int line;
  bool angle;
  std::string name;
};

// Works line by line without a preprocessor, so includes in both branches of an #if are listed. A
// file that cannot be opened gives an empty list.
std::vector<Include> readIncludes(const fs::path& file) {
  // The first group is the opening delimiter, which tells angle from quoted, and the second is the
  // name. The anchor at the line start leaves out an include behind "//".
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  bool inComment = false;
  for (int number = 1; std::getline(in, line); ++number) {
    // Block comments that start a line hide what follows up to their end.
    if (inComment) {
      if (line.find("*/") != std::string::npos) inComment = false;
      continue;
    }
    const auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line.compare(first, 2, "/*") == 0 &&
        line.find("*/", first + 2) == std::string::npos) {
      inComment = true;
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, includeLine)) out.push_back({number, m[1] == "<", m[2]});
  }
  return out;
}

bool isSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".inl";
}

const char* const kCheckedTops[] = {"platform", "engine", "game", "app"};

}  // namespace

std::map<std::string, Library> readLibraries(const fs::path& root) {
  std::map<std::string, Library> libraries;
  // Links are kept until the walk is over: directory order is unspecified, so a link may be read
  // before the target it names.
  std::vector<std::pair<std::string, std::string>> links;  // target, body
  for (const char* top : kCheckedTops) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || entry.path().filename() != "CMakeLists.txt") continue;
      const std::string text = readText(entry.path());
      const std::string folder = slashPath(fs::relative(entry.path().parent_path(), root));
      static const std::regex callStart(R"((tolvo_library|add_executable|add_library|target_link_libraries)\s*\()");
      for (auto it = std::sregex_iterator(text.begin(), text.end(), callStart); it != std::sregex_iterator(); ++it) {
        // The pattern includes the parenthesis, so the end of the match is just where callBody
        // must start.
        const std::size_t bodyStart = static_cast<std::size_t>(it->position(0) + it->length(0));
        const std::vector<std::string> args = words(callBody(text, bodyStart));
        if (args.empty()) continue;
        const std::string kind = (*it)[1];
        if (kind == "target_link_libraries") {
          std::string body;
          for (std::size_t i = 1; i < args.size(); ++i) body += args[i] + " ";
          links.emplace_back(args[0], body);
          continue;
        }
        // A name built from a CMake variable can't be known from the text alone.
        if (args[0].find("${") != std::string::npos) continue;
        // A name met again keeps its one entry: the folder is overwritten, the dependencies add
        // up.
        Library& library = libraries[args[0]];
        library.name = args[0];
        library.folder = folder;
        // Names count as dependencies from DEPS up to SOURCES or the end, so "a SOURCES a.cpp DEPS
        // b c" gives b and c. Targets made by the two plain CMake calls get theirs from
        // target_link_libraries.
        if (kind == "tolvo_library") {
          bool inDeps = false;
          for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "DEPS") {
              inDeps = true;
            } else if (args[i] == "SOURCES") {
              inDeps = false;
            } else if (inDeps) {
              library.deps.insert(args[i]);
            }
          }
        }
      }
    }
  }
  for (const auto& [target, body] : links) {
    auto found = libraries.find(target);
    if (found == libraries.end()) continue;
    for (const std::string& w : words(body)) {
      if (w != "PUBLIC" && w != "PRIVATE" && w != "INTERFACE") found->second.deps.insert(w);
    }
  }
  // Only the tree's own targets count as dependencies.
  for (auto& [name, library] : libraries) {
    std::set<std::string> own;
    for (const std::string& dep : library.deps) {
      if (libraries.count(dep) != 0) own.insert(dep);
    }
    // From here on every dependency is itself a key of the map. checkTree relies on this when it
    // looks dependencies up with at(), which throws on an unknown name.
    library.deps = own;
  }
  return libraries;
}

std::vector<Violation> checkTree(const fs::path& root) {
  const std::map<std::string, Library> libraries = readLibraries(root);

  // Folder of each library; a file belongs to the deepest library folder
  // above it.
  std::map<std::string, std::string> libraryOfFolder;
  // Targets come in name order, so with "bake" and "engine_ui" in one folder, "bake" goes in first
  // and "engine_ui" replaces it for its underscore.
  for (const auto& [name, library] : libraries) {
    // A folder with several targets (a library and its tools) is named by
    // its library.
    auto [it, inserted] = libraryOfFolder.emplace(library.folder, name);
    if (!inserted && name.find('_') != std::string::npos) it->second = name;
  }
  // Cuts the last path part before each lookup: "engine/ui/draw/a.cpp" tries "engine/ui/draw",
  // "engine/ui", then "engine", and gives an empty name if none is a library folder. Given a
  // library's own folder it therefore finds the library around it, which the nested-library check
  // uses.
  auto libraryOf = [&](const std::string& file) -> std::string {
    std::string folder = file;
    while (true) {
      const auto slash = folder.rfind('/');
      if (slash == std::string::npos) return {};
      folder.resize(slash);
      auto found = libraryOfFolder.find(folder);
      if (found != libraryOfFolder.end()) return found->second;
    }
  };

  // Inherited dependencies: everything reachable through DEPS.
  std::map<std::string, std::set<std::string>> closure;
  // Walks the graph with a work list, and the seen set ends the walk on cycles. The start is not
  // put in, so a library is in its own result only if it lies on a cycle. The returned references
  // stay valid while more results are added, because a std::map does not move its elements.
  auto reach = [&](const std::string& name) -> const std::set<std::string>& {
    if (auto found = closure.find(name); found != closure.end()) return found->second;
    std::set<std::string> seen;
    std::vector<std::string> todo(libraries.at(name).deps.begin(), libraries.at(name).deps.end());
    while (!todo.empty()) {
      const std::string next = todo.back();
      todo.pop_back();
      if (!seen.insert(next).second) continue;
      for (const std::string& dep : libraries.at(next).deps) todo.push_back(dep);
    }
    return closure[name] = std::move(seen);
  };

  // Which platform headers are internal.
  std::map<std::string, bool> internalCache;
  // Looks only at the header's own include lines; quoted includes are not followed.
  auto includesOutside = [&](const std::string& file) {
    for (const Include& inc : readIncludes(root / file)) {
      if (inc.angle && standardHeaders().count(inc.name) == 0) return true;
    }
    return false;
  };
  // A header is internal if it lies in a subfolder of its library, if its name ends in
  // "internal.h", or if it includes an outside header. With a library in platform/audio,
  // "platform/audio/detail/mix.h" is internal by its place and "platform/audio/mix.h" is not.
  auto isInternal = [&](const std::string& header) {
    auto found = internalCache.find(header);
    if (found != internalCache.end()) return found->second;
    bool internal = false;
    const std::string library = libraryOf(header);
    if (!library.empty()) {
      const std::string folder = libraries.at(library).folder;
      const std::string rest = header.substr(folder.size() + 1);
      internal = rest.find('/') != std::string::npos;
    }
    const std::string name = fs::path(header).filename().string();
    // Ten is the length of "internal.h"; the size test keeps the subtraction from wrapping on
    // shorter names.
    if (name.size() >= 10 && name.compare(name.size() - 10, 10, "internal.h") == 0) internal = true;
    // The file is read last, and only if place and name have not settled it. A header that does
    // not exist under the root is judged by those two alone.
    if (!internal && fs::exists(root / header)) internal = includesOutside(header);
    internalCache[header] = internal;
    return internal;
  };

  std::vector<Violation> out;
  // Each cycle once, at the first of its libraries.
  std::set<std::set<std::string>> cycles;
  for (const auto& [name, library] : libraries) {
    if (reach(name).count(name) == 0) continue;
    std::set<std::string> members;
    for (const auto& [other, unused] : libraries) {
      // Members are the libraries that reach this one and are reached by it. For a, b and c in a
      // ring the set is the same from each, so the insert below succeeds at a and fails at b and
      // c.
      if (other == name || (reach(name).count(other) != 0 && reach(other).count(name) != 0)) members.insert(other);
    }
    if (!cycles.insert(members).second) continue;
    std::string list;
    for (const std::string& member : members) list += (list.empty() ? "" : ", ") + member;
    out.push_back({library.folder + "/CMakeLists.txt", 0, "library-cycle",
                   name + " depends on itself through its dependencies (" + list + ")"});
  }
  // A library in a subfolder of another library's folder belongs to that
  // library's layer: only the outer library, libraries in its folder and
  // libraries above it may use it.
  for (const auto& [name, library] : libraries) {
    if (libraryOfFolder.at(library.folder) != name) continue;  // a tool beside its library
    const std::string outer = libraryOf(library.folder);
    if (outer.empty()) continue;
    const std::string outerFolder = libraries.at(outer).folder;
    std::string users;
    for (const auto& [user, other] : libraries) {
      // Only direct users are weighed. One that also reaches the outer library is above it and may
      // use the nested one.
      if (user == outer || other.deps.count(name) == 0 || under(other.folder, outerFolder)) continue;
      if (reach(user).count(outer) != 0) continue;
      users += (users.empty() ? "" : ", ") + user;
    }
    if (users.empty()) continue;
    out.push_back({library.folder + "/CMakeLists.txt", 0, "nested-library",
                   name + " sits in the folder of " + outer + " but " + users + ", not above " + outer +
                       ", uses it: give it a folder of its own at its layer"});
  }
  // In game/, the folders of one library (game/app/menus, game/app/race ...)
  // include one another one way only: the first include from one folder into
  // another, by folder pair.
  struct FirstInclude {
    std::string file;
    int line = 0;
    std::string header;
  };
  // The key has a direction, from including folder to included one, so the two ways between a pair
  // are separate entries, matched after the scan.
  std::map<std::pair<std::string, std::string>, FirstInclude> folderIncludes;
  // Gives the first folder below the library's own: for a library in game/app,
  // "game/app/menus/list/row.cpp" gives "game/app/menus". A file directly in the library folder
  // gives an empty string and takes no part in the rule.
  auto folderInLibrary = [&](const std::string& file, const std::string& library) -> std::string {
    const std::string folder = libraries.at(library).folder;
    if (!under(file, folder)) return {};
    const std::string rest = file.substr(folder.size() + 1);
    const auto slash = rest.find('/');
    return slash == std::string::npos ? std::string() : folder + "/" + rest.substr(0, slash);
  };
  for (const char* top : kCheckedTops) {
    if (!fs::exists(root / top)) continue;
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && isSource(entry.path()))
        files.push_back(slashPath(fs::relative(entry.path(), root)));
    }
    // Directory order is unspecified; sorting makes the reports repeatable and settles which
    // include counts as the first of a folder pair.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      const bool above = topFolder(file) != "platform";
      const std::string own = libraryOf(file);
      for (const Include& inc : readIncludes(root / file)) {
        if (inc.angle) {
          if (above && standardHeaders().count(inc.name) == 0) {
            out.push_back({file, inc.line, "outside-header",
                           "<" + inc.name + "> is an outside header; only platform/ includes outside libraries"});
          }
          continue;
        }
        const std::string target = topFolder(inc.name);
        // A quoted name that does not start at one of the four top folders, such as a bare "x.h",
        // is not checked further here.
        if (target != "platform" && target != "engine" && target != "game" && target != "app") continue;
        if (!above && (target == "engine" || target == "game")) {
          out.push_back(
              {file, inc.line, "platform-upward", "\"" + inc.name + "\": platform/ never includes " + target + "/"});
          continue;
        }
        // The continue leaves this include with one report: the dependency check below is not
        // reached.
        if (above && target == "platform" && isInternal(inc.name)) {
          out.push_back(
              {file, inc.line, "platform-internal", "\"" + inc.name + "\" is internal to the platform layer"});
          continue;
        }
        const std::string library = libraryOf(inc.name);
        if (!own.empty() && library == own && topFolder(file) == "game") {
          const std::string from = folderInLibrary(file, own), to = folderInLibrary(inc.name, own);
          // try_emplace leaves an existing entry alone, so the first include in file and line
          // order is the one reported.
          if (!from.empty() && !to.empty() && from != to)
            folderIncludes.try_emplace({from, to}, FirstInclude{file, inc.line, inc.name});
        }
        if (own.empty() || library.empty() || library == own) continue;
        // Inherited dependencies count: if own names A and A names B, a header of B is accepted.
        if (reach(own).count(library) == 0) {
          out.push_back({file, inc.line, "undeclared-dependency",
                         "\"" + inc.name + "\" belongs to " + library + ", which " + own +
                             " does not name among its dependencies"});
        }
      }
      // In game/, a piece of a part includes its owner's header, which
      // includes the piece's own: what the piece needs of its owner belongs
      // in a header of its own.
      if (topFolder(file) == "game") {
        const fs::path ownPath(file);
        // Same folder and stem: the own header of "game/race/lap.cpp" is "game/race/lap.h".
        const std::string ownHeader = slashPath(ownPath.parent_path() / (ownPath.stem().string() + ".h"));
        for (const Include& inc : readIncludes(root / file)) {
          if (inc.angle || inc.name == ownHeader || !fs::exists(root / inc.name)) continue;
          // Looks one step deep, at headers that directly include the own header, and stops at the
          // first match so that an include is reported once.
          for (const Include& back : readIncludes(root / inc.name)) {
            if (back.angle || back.name != ownHeader) continue;
            out.push_back({file, inc.line, "include-back",
                           "\"" + inc.name + "\" includes \"" + ownHeader +
                               "\" in turn: move what this file needs of it into a header of its own"});
            break;
          }
        }
      }
      if (topFolder(file) == "engine" && !under(file, "engine/trov")) {
        static const std::regex instanceCall(R"(TrovEngine\s*::\s*(getInstance|getExistingInstance)\s*\()");
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
          const auto comment = line.find("//");
          // Cutting at "//" keeps a call that is only mentioned in a comment from being reported.
          const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
          if (std::regex_search(code, instanceCall)) {
            out.push_back({file, number, "engine-instance",
                           "only engine/trov, game/ and app/ reach the engine object; hand the peer in at init"});
          }
        }
      }
    }
  }
  for (const auto& [folders, there] : folderIncludes) {
    const auto& [from, to] = folders;
    if (from > to) continue;  // each pair once, at the folder first by name
    auto back = folderIncludes.find({to, from});
    if (back == folderIncludes.end()) continue;
    out.push_back({there.file, there.line, "folder-both-ways",
                   "\"" + there.header + "\": " + from + " includes " + to + ", and " + to + " includes " + from +
                       " (" + back->second.file + ":" + std::to_string(back->second.line) +
                       "); the folders of a library include one way: move what both need into a folder below them, "
                       "or the rule beside the part that uses it"});
  }
  // Orders by file, then line; the stable sort keeps reports on the same line in the order the
  // checks made them.
  std::stable_sort(out.begin(), out.end(), [](const Violation& a, const Violation& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  return out;
}

// Gives one line such as "game/a.cpp:12: [include-back] ...", with the place first and the rule in
// brackets.
std::string format(const Violation& v) {
  return v.file + ":" + std::to_string(v.line) + ": [" + v.rule + "] " + v.message;
}

}  // namespace layercheck
