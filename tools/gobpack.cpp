// gobpack: packs a folder into a GOB archive.
//
//   gobpack <output.gob> <folder>
//
// Every regular file below the folder is stored under its path relative to
// the folder, with backslashes ("data\GUI\x.txt"), in a fixed order (sorted
// by name), so the same folder always gives the same archive. A "config.cfg"
// directly in the folder is left out: the program saves its settings into the
// working directory, and a copy in the archive would be found first and hide
// them. The archive is written as one step; on any error nothing is written
// and the exit code is 1.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/GOBWriter.h"
#include "platform/win32/textcodec.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::cerr << "gobpack: " << message << "\n";
  return 1;
}

bool readFile(const fs::path& path, std::vector<std::uint8_t>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gobpack <output.gob> <folder>\n";
    return 2;
  }
  const fs::path output = argv[1];
  const fs::path folder = argv[2];
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail("'" + folder.string() + "' is no folder");

  const fs::path outputAbsolute = fs::weakly_canonical(output, ec);
  std::vector<std::pair<std::string, fs::path>> files;  // relative name (UTF-8, '\'), path
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail("cannot read '" + folder.string() + "': " + ec.message());
  for (const fs::directory_entry& entry : it) {
    if (!entry.is_regular_file(ec)) continue;
    if (fs::weakly_canonical(entry.path(), ec) == outputAbsolute) continue;  // an earlier archive in the folder
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    if (win32::equalsAsciiNoCase(std::string_view(relative), std::string_view("config.cfg"))) {
      std::cerr << "gobpack: leaving out '" << relative << "' (settings are read from the working directory)\n";
      continue;
    }
    files.emplace_back(std::move(relative), entry.path());
  }
  std::sort(files.begin(), files.end());

  std::vector<Trov::GOBWriterEntry> entries;
  entries.reserve(files.size());
  for (const auto& [relative, path] : files) {
    Trov::GOBWriterEntry entry;
    entry.name = win32::utf8ToWide(relative);
    if (win32::wideToUtf8(entry.name) != relative) return fail("'" + relative + "' is no valid UTF-8 name");
    if (!readFile(path, entry.data)) return fail("cannot read '" + path.string() + "'");
    entries.push_back(std::move(entry));
  }

  std::wstring error;
  if (!Trov::writeGOBArchive(win32::utf8ToWide(output.string()), entries, error))
    return fail(win32::wideToUtf8(error));
  std::cout << "gobpack: " << entries.size() << " files packed into " << output.string() << "\n";
  return 0;
}
