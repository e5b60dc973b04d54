/*
 * Checks the paths and version texts that AppInfo reports against the filesystem, the running
 * process and its own numeric getters. Expected paths pass through systemForm, so both sides have
 * the same spelling when they are compared. WorkingDirectory moves the whole process to another
 * folder for one scope, and an AppInfo built inside that scope must report that folder; the other
 * tests read the shared instance.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "engine/core/AppInfo.h"
#include "engine/core/FilePath.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

std::wstring systemForm(const std::filesystem::path& p) { return AppInfo::toSystemPath(win32::utf8ToWide(p.string())); }

// Runs with the working directory changed, and changes it back.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(m_old); }

 private:
  // Read before the constructor's body changes the folder, since members are initialised first.
  std::filesystem::path m_old;
};

TEST(AppInfo, WorkingDirectoryIsKeptWhole) {
  testsupport::TempDir dir;
  for (const char* name : {"v1.2", "plain", "x.y/z.w"}) {
    SCOPED_TRACE(name);
    // canonical needs a path that exists, so it resolves the temp folder first and the new name is
    // added afterwards.
    const std::filesystem::path folder = std::filesystem::canonical(dir.path()) / name;
    std::filesystem::create_directories(folder);
    WorkingDirectory cd(folder);
    AppInfo info;
    EXPECT_EQ(info.getWorkingDirectory(), systemForm(folder));
  }
}

TEST(AppInfo, FullPathsStartAtTheWorkingDirectory) {
  const std::wstring wd = AppInfo::getInstance().getWorkingDirectory();
  ASSERT_FALSE(wd.empty());
  EXPECT_EQ(wd.front(), L'\\');
  EXPECT_EQ(wd, systemForm(std::filesystem::current_path()));
  EXPECT_EQ(getFullPath(L"data\\x.txt"), wd + L"\\data\\x.txt");
  // One ".." takes off the last folder: from \a\b the result is \a\x.txt.
  EXPECT_EQ(getFullPath(L"..\\x.txt"), wd.substr(0, wd.rfind(L'\\')) + L"\\x.txt");
}

TEST(AppInfo, ExecutableAndVersion) {
  const AppInfo& info = AppInfo::getInstance();
  EXPECT_EQ(info.getExecutableFileName(), L"test_engine_core");
  EXPECT_EQ(info.getExecutablePath(), systemForm(std::filesystem::canonical("/proc/self/exe")));

  // Starting at -1 shows a part that was never written: its minus sign would fail the digits-only
  // pattern below.
  int v[4] = {-1, -1, -1, -1};
  info.getProductVersion(v[0], v[1], v[2], v[3]);
  EXPECT_EQ(info.getProductVersionText(), std::to_wstring(v[0]) + L"." + std::to_wstring(v[1]) + L"." +
                                              std::to_wstring(v[2]) + L"." + std::to_wstring(v[3]));
  EXPECT_TRUE(std::regex_match(win32::wideToUtf8(info.getProductVersionText()), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  EXPECT_GT(v[0] + v[1] + v[2] + v[3], 0);
  int f[4] = {-1, -1, -1, -1};
  info.getFileVersion(f[0], f[1], f[2], f[3]);
  EXPECT_EQ(info.getFileVersionText(), info.getProductVersionText());

  EXPECT_EQ(info.getProductName(), L"Tolvo");
  EXPECT_FALSE(info.getFileDescription().empty());
  EXPECT_FALSE(info.getLegalCopyright().empty());
  EXPECT_EQ(info.getUpdatePage().rfind(L"https://", 0), 0u);
  EXPECT_EQ(info.getHomepage().rfind(L"https://", 0), 0u);
}

}  // namespace
