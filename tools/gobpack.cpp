// gobpack: packs folders into a GOB archive.
//
//   gobpack <output.gob> <folder> [<folder>...]
//
// Every file below a folder is stored under its path relative to that
// folder, with backslashes ("data\GUI\x.txt"), in the order of the folder
// listing, the folders one after the other, so the same folders always give
// the same archive. A further folder adds files beside the first one's (the
// demo archive takes the prebuilt effect cache "FXCache\" so); a name found
// in two folders is an error. A "config.cfg" directly in a folder is left
// out (settings live in the working directory), and so is the output file
// when it lies inside a folder. The archive is written as one step; on any
// error nothing is written and the exit code is 1.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/GOBWriter.h"
#include "platform/win32/textcodec.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::wstring& message) {
  std::cerr << "gobpack: " << win32::wideToUtf8(message) << "\n";
  return 1;
}

// The output's name relative to the folder, with backslashes, when it lies
// inside it; empty otherwise.
std::wstring outputInside(const fs::path& output, const fs::path& folder) {
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(output, ec);
  if (ec) return std::wstring();
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return std::wstring();
  const fs::path relative = out.lexically_relative(base);
  const std::string text = relative.generic_string();
  if (relative.empty() || text == "." || text.rfind("..", 0) == 0) return std::wstring();
  std::wstring name = win32::utf8ToWide(text);
  std::replace(name.begin(), name.end(), L'/', L'\\');
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: gobpack <output.gob> <folder> [<folder>...]\n";
    return 2;
  }
  const std::wstring output = win32::utf8ToWide(argv[1]);

  std::vector<Trov::GOBWriterEntry> entries;
  std::wstring error;
  for (int i = 2; i < argc; ++i) {
    std::vector<Trov::GOBWriterEntry> found;
    std::vector<std::wstring> skipped;
    if (!Trov::collectGOBEntries(win32::utf8ToWide(argv[i]), found, skipped, error)) return fail(error);
    for (const std::wstring& name : skipped)
      std::cerr << "gobpack: leaving out " << win32::wideToUtf8(name)
                << " (settings are saved to and read from the working directory)\n";

    const std::wstring self = outputInside(argv[1], argv[i]);
    if (!self.empty()) {
      std::erase_if(found, [&](const Trov::GOBWriterEntry& entry) {
        return win32::equalsAsciiNoCase(std::wstring_view(entry.name), std::wstring_view(self));
      });
    }
    for (Trov::GOBWriterEntry& entry : found) entries.push_back(std::move(entry));
  }

  if (!Trov::writeGOBArchive(output, entries, error)) return fail(error);
  std::cout << "gobpack: " << entries.size() << " files packed into " << argv[1] << "\n";
  return 0;
}
