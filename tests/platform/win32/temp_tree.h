// A scratch folder under /tmp for the file tests, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace win32_test {

// Owns one uniquely named folder from construction to destruction; the helpers take paths relative
// to it. Copying is deleted because two owners would both remove the same folder.
class TempTree {
 public:
  TempTree() {
    // mkdtemp fills in the X's in place, so this must be a writable array; the returned pointer
    // refers to it and is copied into root_.
    char pattern[] = "/tmp/tolvo-win32-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // An empty root_ marks a failed creation, and the destructor then removes nothing.
    root_ = made ? made : "";
  }
  ~TempTree() {
    if (root_.empty()) return;
    std::error_code ec;
    // Give back write permission a test may have taken away, then remove.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Deleting an entry needs write permission on its directory, so files are skipped. The
      // change comes before increment() descends into that directory.
      if (it->is_directory(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // Widens byte by byte, which is right only for ASCII paths.
  std::wstring wroot() const { return std::wstring(root_.begin(), root_.end()); }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  void dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
  void file(const std::string& rel, const std::string& content = "") const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  // A file that can't be opened reads as an empty string.
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& rel) const {
    std::error_code ec;
    // symlink_status doesn't follow links, so a dangling link still exists.
    return std::filesystem::symlink_status(path(rel), ec).type() != std::filesystem::file_type::not_found;
  }

 private:
  std::string root_;
};

// Restores the working directory at the end of a test.
class CwdGuard {
 public:
  CwdGuard() : saved_(std::filesystem::current_path()) {}
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }

 private:
  std::filesystem::path saved_;
};

}  // namespace win32_test
