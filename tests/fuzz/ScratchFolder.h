// What the fuzz targets that read side files share: a scratch folder of the
// process (removed at exit) into which a harness writes the files an input
// names, and the rewriting of those names in a configuration tree to the
// files' full paths. The working directory is left alone, so libFuzzer's
// corpus and crash files land where it was started.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/core/XMLNode.h"

namespace fuzzsupport {

// The scratch folder (made on the first call).
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::random_device random;
    std::filesystem::path p = std::filesystem::temp_directory_path() / ("tolvo-fuzz-" + std::to_string(random()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchFolder(), ignored);
    });
    return p;
  }();
  return folder;
}

// The full path of a file of the scratch folder.
inline std::wstring scratchPath(const std::string& name) { return (scratchFolder() / name).wstring(); }

// Writes bytes as a file of the scratch folder (replacing it).
inline void writeScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(scratchFolder() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Every attribute of the tree whose value is exactly the name of a scratch
// file gets that file's full path.
inline void pointToScratch(Trov::XMLNode& node, const std::string& name, int depth = 0) {
  if (depth > 256) return;
  const std::wstring wide(name.begin(), name.end());
  for (Trov::XMLAttribute* a : node.getAttributes())
    if (a->getValue() == wide) a->setValue(scratchPath(name));
  for (Trov::XMLNode* child : node.getChildren()) pointToScratch(*child, name, depth + 1);
}

// The input cut at its first zero byte: the text before it and the bytes
// after it (none when there is no zero byte).
struct TextAndBytes {
  std::size_t textSize;
  const std::uint8_t* bytes;
  std::size_t byteCount;
};
inline TextAndBytes splitAtZero(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] == 0) return {i, data + i + 1, size - i - 1};
  return {size, data + size, 0};
}

}  // namespace fuzzsupport
