// A temporary folder for tests that write files; removed with its contents
// (write permission that a test took away is given back first) when the
// object dies. winPath() gives it in the system's backslash form.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-test-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "cannot create a temporary folder";
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    namespace fs = std::filesystem;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }
  // The folder and a path below it as plain strings.
  std::string root() const { return path_.string(); }
  std::wstring wroot() const { return path_.wstring(); }
  std::string path(const std::string& rel) const { return (path_ / rel).string(); }

  // The folder in wide form with a trailing backslash, ready for "logs\\x".
  std::wstring winPath() const {
    std::string s = path_.string();
    return std::wstring(s.begin(), s.end()) + L"\\";
  }

  std::string read(const std::string& rel) const {
    std::ifstream in(path_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void write(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((path_ / rel).parent_path());
    std::ofstream out(path_ / rel, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void file(const std::string& rel, const std::string& bytes = "") const { write(rel, bytes); }
  void dir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
  bool exists(const std::string& rel) const {
    std::error_code ec;
    return std::filesystem::symlink_status(path_ / rel, ec).type() != std::filesystem::file_type::not_found;
  }

 private:
  std::filesystem::path path_;
};

// Restores the working directory at the end of a test.
class CwdGuard {
 public:
  CwdGuard() : saved_(std::filesystem::current_path()) {}
  ~CwdGuard() {
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path saved_;
};

}  // namespace testsupport
