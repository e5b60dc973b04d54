/*
 * Checks how Windows-style paths become native ones and how the calls for the current directory
 * and the module name fill a caller's buffer. Path components are compared with what is on disk,
 * so the fixture builds folders and files of mixed case and the tests ask for them in other
 * spellings. Several tests move the working directory of the process, which is why the fixture
 * also holds a guard for it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win32/errors.h"
#include "platform/win32/paths.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::CwdGuard;
using testsupport::TempDir;

class PathMapping : public ::testing::Test {
 protected:
  // "Twin" and "twin" have to exist side by side, so these tests need a case-sensitive file
  // system.
  void SetUp() override {
    tree.file("Data/Texte/Hallo.TXT", "hallo");
    tree.file("Data/GUI/menu.cfg");
    tree.dir("logs");
    tree.dir("Twin");
    tree.dir("twin");
    tree.file(u8path(u8"Übung/Straße.txt"));
  }
  // In C++20 a u8 literal consists of char8_t and does not convert to std::string; the cast reuses
  // its UTF-8 bytes unchanged.
  static std::string u8path(const char8_t* s) { return reinterpret_cast<const char*>(s); }

  TempDir tree;
  // Members are destroyed in reverse order, so declaring the guard after the tree makes it end
  // first.
  CwdGuard cwd;
};

struct MappingCase {
  const wchar_t* given;
  std::string expected;
};

// The same cases as absolute paths under the tree and relative to it.
TEST_F(PathMapping, FindsEachExistingComponentIgnoringCase) {
  const std::vector<MappingCase> cases = {
      {L"data\\texte\\hallo.txt", "Data/Texte/Hallo.TXT"},
      {L"DATA/gui//MENU.CFG", "Data/GUI/menu.cfg"},
      {L"data\\\\Texte\\", "Data/Texte/"},
      {L"data\\texte\\Neu.txt", "Data/Texte/Neu.txt"},                 // new file keeps its case
      {L"data\\Fehlt\\Sub\\X.txt", "Data/Fehlt/Sub/X.txt"},            // rest kept after the first miss
      {L"data\\texte\\hallo.txt\\more", "Data/Texte/Hallo.TXT/more"},  // a file is no folder
      {L"twin", "twin"},                                               // exact name first
      {L"Twin", "Twin"},
      {L"TWIN", "Twin"},  // else first in byte order
      {L"data\\..\\LOGS\\logfile.log", "Data/../logs/logfile.log"},
      {L".\\Data", "./Data"},
      {L"\u00dcbung\\STRA\u00dfE.TXT", u8path(u8"Übung/Straße.txt")},  // A..Z folded, the rest kept
      {L"\u00fcbung", u8path(u8"übung")},                              // no folding beyond A..Z
  };
  for (const MappingCase& c : cases) {
    EXPECT_EQ(win32::toNativePath(tree.wroot() + L"\\" + c.given), tree.root() + "/" + c.expected) << c.expected;
  }
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  // A relative path stays relative: the result carries no root in front, unlike the absolute round
  // above.
  for (const MappingCase& c : cases) EXPECT_EQ(win32::toNativePath(c.given), c.expected) << c.expected;
}

TEST_F(PathMapping, MixedAbsolutePathFromTheWorkingDirectory) {
  // The system appends its own parts to what GetCurrentDirectoryW returned.
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  std::vector<wchar_t> buffer(1024);
  ASSERT_GT(GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()), 0u);
  const std::wstring mixed = std::wstring(buffer.data()) + L"\\LOGS\\logfile.log";
  EXPECT_EQ(win32::toNativePath(mixed), tree.root() + "/logs/logfile.log");
}

// An empty result stands for a path that has no native form, as with drive letters. A run of
// leading backslashes shrinks to one slash.
TEST(PathMappingEdges, NamesWithoutMeaningHere) {
  EXPECT_EQ(win32::toNativePath(L"C:\\data\\x.txt"), "");
  EXPECT_EQ(win32::toNativePath(L"c:data"), "");
  EXPECT_EQ(win32::toNativePath(L""), "");
  EXPECT_EQ(win32::toNativePath(L"\\"), "/");
  EXPECT_EQ(win32::toNativePath(L"\\\\tmp"), "/tmp");
  EXPECT_EQ(win32::toNativePath(std::wstring(L"/tmp\0/junk", 10)), "/tmp");  // ends at NUL
}

TEST_F(PathMapping, CurrentDirectoryCalls) {
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  const std::wstring root = tree.wroot();

  // Too small: the size with terminator comes back and nothing is written.
  std::vector<wchar_t> small(root.size(), L'#');
  EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(small.size()), small.data()), root.size() + 1);
  EXPECT_EQ(small[0], L'#');
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), root.size() + 1);

  std::vector<wchar_t> exact(root.size() + 1);
  // Success returns the length without the terminator, the too-small case the size with it. A
  // caller can thus tell success by a result below the buffer size.
  EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(exact.size()), exact.data()), root.size());
  EXPECT_EQ(std::wstring(exact.data()), root);

  EXPECT_TRUE(SetCurrentDirectoryW(L"DATA\\texte"));
  EXPECT_EQ(win32::currentDirectory(), root + L"/Data/Texte");

  // The name is found as Hallo.TXT, but it is a file, hence ERROR_DIRECTORY and not a path error.
  // Both failed calls must leave the directory set before.
  EXPECT_FALSE(SetCurrentDirectoryW(L"Hallo.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryW(L"nirgends\\auch"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(win32::currentDirectory(), root + L"/Data/Texte");
}

TEST(ModuleFileName, FullPathAndWin32Truncation) {
  char exe[4096];
  // readlink writes no terminator, so the text is bounded by the returned count.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  // More than 5 characters are needed, or the five-element buffer below would not cut the path.
  ASSERT_GT(n, 5);
  const std::wstring expected = win32::utf8ToWide(std::string(exe, static_cast<std::size_t>(n)));

  std::vector<wchar_t> full(MAX_PATH * 4);
  EXPECT_EQ(GetModuleFileNameW(nullptr, full.data(), static_cast<DWORD>(full.size())), expected.size());
  EXPECT_EQ(std::wstring(full.data()), expected);

  wchar_t cut[5];
  SetLastError(ERROR_SUCCESS);
  // On truncation the return value is the buffer size, not the size needed: 4 characters and a
  // terminator fill the 5 elements. This differs from GetCurrentDirectoryW, which writes nothing
  // then.
  EXPECT_EQ(GetModuleFileNameW(nullptr, cut, 5), 5u);
  EXPECT_EQ(std::wstring(cut), expected.substr(0, 4));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  // Exactly as long as the path: no room for the terminator, so it is cut too.
  std::vector<wchar_t> tight(expected.size());
  EXPECT_EQ(GetModuleFileNameW(nullptr, tight.data(), static_cast<DWORD>(tight.size())), tight.size());
  EXPECT_EQ(std::wstring(tight.data()), expected.substr(0, expected.size() - 1));
}

}  // namespace
