/*
 * Drives the Win32-style file calls against a real POSIX folder tree: searching, attributes,
 * creating, deleting, reading whole files and writing them atomically. A fixture test starts from
 * a new TempDir tree, passes in backslashed paths whose case often differs from the disk, and then
 * looks at the result through the tree's exact-case native names. Failures are judged by the
 * return value together with GetLastError, which has to be read before another call can change it.
 * The write tests also compare the complete folder listing, so that a stray temporary file would
 * fail them.
 */
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::CwdGuard;
using testsupport::TempDir;

// directory_iterator gives no fixed order and leaves out "." and "..", hence the sort. It compares
// bytes, so upper case comes first: "B.CFG" stands before "a.cfg" in the expected lists. Hidden
// names are included, which is how a forgotten temporary file would show up.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest builds a new fixture object for each test, so what one test deletes or rewrites in
// the tree is back for the next.
class Files : public ::testing::Test {
 protected:
  // The names are picked to tell near misses apart: two .cfg files of different case and length (5
  // and 6 bytes), one name without an extension, and "x.cfgx", which "*.cfg" must not match.
  void SetUp() override {
    tree.file("data/a.cfg", "alpha");
    tree.file("data/B.CFG", "bravo!");
    tree.file("data/readme");
    tree.file("data/x.cfgx");
    tree.file("data/c.txt");
    tree.dir("data/sub");
  }
  // The root comes in front with its native slashes, so the calls under test get paths that mix
  // both separators.
  std::wstring in(const std::wstring& rel) const { return tree.wroot() + L"\\" + rel; }

  // Every name a search returns, or the error when it returns none.
  std::vector<std::wstring> find(const std::wstring& pattern, DWORD* error = nullptr) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    // FindFirstFileW has already filled data with the first match, so the name is stored before
    // FindNextFileW overwrites it; a plain while loop would lose that first entry.
    do {
      names.emplace_back(data.cFileName);
    } while (FindNextFileW(h, &data));
    // FindNextFileW returns FALSE both at the end and on a failure; only the error code tells them
    // apart. It is read before FindClose, which could change it.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  TempDir tree;
};

// The lists are compared in order: "." and ".." first, then the names sorted ignoring case, so
// B.CFG falls between a.cfg and c.txt. "*.*" also finds names without a dot, and "readme.*" finds
// "readme". Names come back as spelled on disk, not as spelled in the pattern.
TEST_F(Files, FindListsFilesAndFoldersByWildcard) {
  using Names = std::vector<std::wstring>;
  const struct {
    const wchar_t* pattern;
    Names expected;
  } cases[] = {
      {L"data\\*", {L".", L"..", L"a.cfg", L"B.CFG", L"c.txt", L"readme", L"sub", L"x.cfgx"}},
      {L"DATA/*.*", {L".", L"..", L"a.cfg", L"B.CFG", L"c.txt", L"readme", L"sub", L"x.cfgx"}},
      {L"data\\*.cfg", {L"a.cfg", L"B.CFG"}},
      {L"Data\\\\*.CFG", {L"a.cfg", L"B.CFG"}},
      {L"data\\?.cfg", {L"a.cfg", L"B.CFG"}},
      {L"data\\*.cfg?", {L"x.cfgx"}},
      {L"data\\readme.*", {L"readme"}},
      {L"data\\SUB", {L"sub"}},
      {L"data\\a.CFG", {L"a.cfg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(in(c.pattern)), c.expected) << win32::wideToUtf8(c.pattern);

  // Relative patterns start from the working directory, which belongs to the whole process;
  // therefore a guard object is set up ahead of the chdir.
  CwdGuard cwd;
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  EXPECT_EQ(find(L"DATA\\*.cfg"), (Names{L"a.cfg", L"B.CFG"}));
  // The wildcard meets the folder's own name, so the folder itself is returned and not its
  // contents.
  EXPECT_EQ(find(L"Dat?"), (Names{L"data"}));
}

// The size is split into two 32-bit halves, high * 2^32 + low. "b.cfg" finds B.CFG, whose text
// "bravo!" has 6 bytes, giving low 6 and high 0.
TEST_F(Files, FindReportsAttributesAndSizes) {
  WIN32_FIND_DATAW data{};
  HANDLE h = FindFirstFileW(in(L"data\\b.cfg").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(data.nFileSizeLow, 6u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  FindClose(h);

  // A pattern without a wildcard that names a folder yields one entry for that folder.
  h = FindFirstFileW(in(L"DATA\\sub").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

TEST_F(Files, FindFailures) {
  const struct {
    const wchar_t* pattern;
    DWORD error;
  } cases[] = {
      {L"data\\nothing*", ERROR_FILE_NOT_FOUND}, {L"data\\??.cfg", ERROR_FILE_NOT_FOUND},
      {L"missing\\*", ERROR_PATH_NOT_FOUND},     {L"data\\a.cfg\\*", ERROR_PATH_NOT_FOUND},
      {L"data\\", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    // Starts from 0 in each round, so a code left by the previous pattern cannot satisfy the
    // check.
    DWORD error = 0;
    EXPECT_TRUE(find(in(c.pattern), &error).empty()) << win32::wideToUtf8(c.pattern);
    EXPECT_EQ(error, c.error) << win32::wideToUtf8(c.pattern);
  }
  DWORD error = 0;
  // Drive letters have no counterpart in the native tree, so this counts as a missing path.
  EXPECT_TRUE(find(L"C:\\*", &error).empty());
  EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

  WIN32_FIND_DATAW data{};
  EXPECT_FALSE(FindNextFileW(INVALID_HANDLE_VALUE, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE h = FindFirstFileW(in(L"data\\*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FindClose(h));
  // The variable h keeps its value after the first close, so the layer has to recognise a handle
  // that is no longer open instead of using it.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// "?" needs exactly one character, so it fails on an empty name, while "*" accepts one. A trailing
// ".*" may match nothing at the end of a name: "x.*" takes "x" but not "xy". The last case, many
// stars against a long run of "a" without a "b", would take a matcher that retries every split
// practically forever, so it guards the running time as well as the result.
TEST(Wildcard, MatchesLikeWindows) {
  const struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"*", L"", true},
      {L"*", L"abc", true},
      {L"*.*", L"readme", true},
      {L"*.*", L"..", true},
      {L"*.cfg", L"a.CFG", true},
      {L"*.cfg", L"a.cfg.bak", false},
      {L"a?c", L"abc", true},
      {L"a?c", L"ac", false},
      {L"?", L"", false},
      {L"*a*b", L"xaayb", true},
      {L"x.*", L"x", true},
      {L"x.*", L"xy", false},
      {L"\u00c4*", L"\u00e4x", false},  // only A..Z fold
      {L"*a*a*a*a*a*a*a*a*a*a*b", L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::matchesWildcard(c.pattern, c.name), c.match)
        << win32::wideToUtf8(c.pattern) << " ~ " << win32::wideToUtf8(c.name);
  }
}

// The steps build on one another: Cache is made first and removed last, and a.cfg is read before
// it is deleted. Moving a block changes what the later ones find.
TEST_F(Files, CreateDeleteAndAttributes) {
  // The existing folder is found ignoring case, while the new last component keeps the caller's
  // spelling, "Cache".
  EXPECT_TRUE(CreateDirectoryW(in(L"DATA\\Cache").c_str(), nullptr));
  EXPECT_TRUE(tree.exists("data/Cache"));
  // A case-sensitive file system would accept "cache" beside "Cache"; the lookup ignoring case is
  // what makes this a collision.
  EXPECT_FALSE(CreateDirectoryW(in(L"data\\cache").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Just the last component is created, so an absent parent is an error.
  EXPECT_FALSE(CreateDirectoryW(in(L"missing\\x").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(GetFileAttributesW(in(L"data\\CACHE").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(in(L"Data\\A.cfg").c_str()), FILE_ATTRIBUTE_NORMAL);
  // Mode 0444 has no write bit left, which is reported as read-only. The equality check also
  // demands that FILE_ATTRIBUTE_NORMAL is not set beside it.
  chmod(tree.path("data/c.txt").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(in(L"data\\c.txt").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesW(in(L"data\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(in(L"none\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows"), INVALID_FILE_ATTRIBUTES);

  EXPECT_TRUE(DeleteFileW(in(L"DATA\\A.CFG").c_str()));
  EXPECT_FALSE(tree.exists("data/a.cfg"));
  EXPECT_FALSE(DeleteFileW(in(L"data\\a.cfg").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder is refused by DeleteFileW with ERROR_ACCESS_DENIED, and further down a file is
  // refused by RemoveDirectoryW with ERROR_DIRECTORY; neither call does the other's work.
  EXPECT_FALSE(DeleteFileW(in(L"data\\sub").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(tree.exists("data/sub"));

  tree.file("data/sub/inner.txt");
  EXPECT_FALSE(RemoveDirectoryW(in(L"data\\SUB").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(in(L"data\\b.cfg").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryW(in(L"data\\cache").c_str()));
  EXPECT_FALSE(tree.exists("data/Cache"));
}

TEST_F(Files, ReadWholeFileAndOpen) {
  // Filled beforehand to show that reading replaces the contents: appending would give 9 bytes
  // instead of the 6 of "bravo!".
  std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(win32::readWholeFile(in(L"DATA\\b.cfg"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bravo!");

  // Refilled before each failing call, since only then does the empty check prove that a failure
  // clears the caller's buffer.
  bytes = {1, 2, 3};
  EXPECT_FALSE(win32::readWholeFile(in(L"data\\none.cfg"), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  bytes = {1, 2, 3};
  EXPECT_FALSE(win32::readWholeFile(in(L"data\\sub"), bytes));  // a folder is no file
  EXPECT_TRUE(bytes.empty());

  std::FILE* f = win32::openFile(in(L"DATA\\Neu.BIN"), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("neu", f);
  // The text may sit in the stream's buffer until fclose, so the file is closed before it is read
  // back.
  std::fclose(f);
  EXPECT_EQ(tree.read("data/Neu.BIN"), "neu");
  EXPECT_EQ(win32::openFile(in(L"nope\\x.bin"), "wb"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, AtomicWriteReplacesWholeFiles) {
  const std::string text = "new contents";
  EXPECT_TRUE(win32::writeWholeFileAtomic(in(L"DATA\\Saved.cfg"), text.data(), text.size()));
  EXPECT_EQ(tree.read("data/Saved.cfg"), text);

  // An existing file is found ignoring case, replaced, and keeps its mode.
  chmod(tree.path("data/a.cfg").c_str(), 0640);
  // The lookup has to settle on the existing "a.cfg"; otherwise the final rename would create a
  // second file, "A.CFG", beside it.
  EXPECT_TRUE(win32::writeWholeFileAtomic(in(L"data\\A.CFG"), text.data(), text.size()));
  EXPECT_EQ(tree.read("data/a.cfg"), text);
  EXPECT_FALSE(tree.exists("data/A.CFG"));
  struct stat st {};
  ASSERT_EQ(stat(tree.path("data/a.cfg").c_str(), &st), 0);
  // The rename puts a different file in place of the old one, so 0640 survives only if the write
  // carries it over. The mask drops the file type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A null pointer is accepted with size 0 and gives an empty file; with size 4 it is refused, as
  // the failure test below shows.
  EXPECT_TRUE(win32::writeWholeFileAtomic(in(L"data\\empty"), nullptr, 0));
  EXPECT_EQ(tree.read("data/empty"), "");

  EXPECT_EQ(entriesOf(tree.path("data")),
            (std::vector<std::string>{"B.CFG", "Saved.cfg", "a.cfg", "c.txt", "empty", "readme", "sub", "x.cfgx"}));
}

TEST_F(Files, NewFileWriteNeverReplacesAFile) {
  const std::string text = "picture";
  EXPECT_TRUE(win32::writeNewFileAtomic(in(L"data\\Shot_0.png"), text.data(), text.size()));
  EXPECT_EQ(tree.read("data/Shot_0.png"), text);
  // A name taken by a file (found ignoring case) or a folder is refused, and
  // what has the name stays as it was.
  for (const wchar_t* taken : {L"data\\Shot_0.png", L"data\\A.CFG", L"data\\SUB"}) {
    // Clears the code of the previous round, which is the same ERROR_ALREADY_EXISTS and would hide
    // a call that sets none.
    SetLastError(0);
    EXPECT_FALSE(win32::writeNewFileAtomic(in(taken), text.data(), text.size()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  }
  EXPECT_EQ(tree.read("data/a.cfg"), "alpha");
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("data/sub")));
  EXPECT_FALSE(win32::writeNewFileAtomic(in(L"missing\\x.png"), text.data(), text.size()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // No temporary file is left behind.
  EXPECT_EQ(entriesOf(tree.path("data")),
            (std::vector<std::string>{"B.CFG", "Shot_0.png", "a.cfg", "c.txt", "readme", "sub", "x.cfgx"}));
}

TEST_F(Files, AtomicWriteFailuresLeaveNothingHalfWritten) {
  const std::string text = "never seen";
  EXPECT_FALSE(win32::writeWholeFileAtomic(in(L"missing\\x.cfg"), text.data(), text.size()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(tree.exists("missing"));

  // The target is a folder: the rename fails, the folder stays as it was.
  EXPECT_FALSE(win32::writeWholeFileAtomic(in(L"data\\SUB"), text.data(), text.size()));
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("data/sub")));

  // Three inputs refused for what they are: a path with no file name at its end, a drive letter
  // path, and a null pointer with a length of 4.
  EXPECT_FALSE(win32::writeWholeFileAtomic(in(L"data\\"), text.data(), text.size()));
  EXPECT_FALSE(win32::writeWholeFileAtomic(L"C:\\x.cfg", text.data(), text.size()));
  EXPECT_FALSE(win32::writeWholeFileAtomic(in(L"data\\x"), nullptr, 4));

  // The data cannot all be written (file size limit): the old file survives.
  std::string big(64 * 1024, 'z');
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. It is ignored before
  // the limit is lowered, so that the write returns an error instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // 1024 bytes against the 65536 to be written. Only the soft limit goes down; with the hard limit
  // untouched, an unprivileged process may raise it again.
  limited.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Result and error are kept in locals and checked after the limit is restored: the limit holds
  // for the whole process, and setrlimit or signal could disturb the error code.
  const bool written = win32::writeWholeFileAtomic(in(L"data\\a.cfg"), big.data(), big.size());
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  EXPECT_EQ(tree.read("data/a.cfg"), "alpha");

  EXPECT_EQ(entriesOf(tree.path("data")),
            (std::vector<std::string>{"B.CFG", "a.cfg", "c.txt", "readme", "sub", "x.cfgx"}));
}

// What a write killed before its rename leaves behind goes at the next
// start: only files of the write's own pattern, in the folder itself, old
// enough not to be another program's write in progress; links and folders of
// that name, other names and other folders stay.
TEST_F(Files, SaveLeftoversOfKilledWritesAreRemovedAndNothingElse) {
  // The first call below passes no age, so five minutes has to lie beyond the default minimum age
  // for the leftovers to go.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
  // The pattern is the prefix followed by exactly twelve lower-case hex digits. The names in
  // others miss it by one property each: upper case, 13 digits, 11 digits, letters that are not
  // hex, a prefix that is not at the start, and an unrelated name.
  const std::vector<std::string> leftovers = {".tolvo-save-0123456789ab", ".tolvo-save-ffffffffffff"};
  const std::vector<std::string> others = {".tolvo-save-0123456789AB",  ".tolvo-save-0123456789abc",
                                           ".tolvo-save-0123456789a",   ".tolvo-save-notmine12345",
                                           "x.tolvo-save-0123456789ab", "profile.prf"};
  for (const std::string& name : leftovers) tree.file("save/" + name, "half");
  for (const std::string& name : others) tree.file("save/" + name, "mine");
  tree.file("save/sub/.tolvo-save-0123456789ab", "below");
  tree.dir("save/.tolvo-save-00000000000f");
  std::filesystem::create_symlink(tree.path("save/profile.prf"), tree.path("save/.tolvo-save-00000000000e"));
  // Ageing comes after the whole tree is made, because creating a file stamps it with the current
  // time. Links are passed over since last_write_time follows them and would set the target's
  // time.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path("save")))
    if (!entry.is_symlink()) std::filesystem::last_write_time(entry.path(), old);
  tree.file("save/.tolvo-save-a1b2c3d4e5f6", "being written");  // just now

  EXPECT_EQ(win32::removeSaveLeftovers(in(L"save")), 2);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(),
                  {".tolvo-save-00000000000e", ".tolvo-save-00000000000f", ".tolvo-save-a1b2c3d4e5f6", "sub"});
  // entriesOf sorts by bytes, so the expected names must be in the same order to compare equal.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf(tree.path("save")), expected);
  EXPECT_EQ(tree.read("save/profile.prf"), "mine") << "the link's target stays";
  EXPECT_TRUE(tree.exists("save/sub/.tolvo-save-0123456789ab")) << "nothing below the folder";

  // With a minimum age of 0 the file written just now qualifies too. The link and the folder with
  // matching names still do not count, so the result is 1.
  EXPECT_EQ(win32::removeSaveLeftovers(in(L"save"), 0), 1) << "the young one, once old enough";
  EXPECT_EQ(win32::removeSaveLeftovers(in(L"missing")), 0);
}

TEST_F(Files, AtomicWriteIntoReadOnlyFolderFails) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  tree.dir("locked");
  tree.file("locked/keep.cfg", "old");
  // Mode 0555 on the folder forbids creating or renaming entries in it, whatever the mode of
  // keep.cfg itself.
  chmod(tree.path("locked").c_str(), 0555);
  const std::string text = "new";
  EXPECT_FALSE(win32::writeWholeFileAtomic(in(L"LOCKED\\keep.cfg"), text.data(), text.size()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Write permission comes back before the last checks, as entries of a folder without it cannot
  // be removed by an ordinary user.
  chmod(tree.path("locked").c_str(), 0755);
  EXPECT_EQ(tree.read("locked/keep.cfg"), "old");
  EXPECT_EQ(entriesOf(tree.path("locked")), std::vector<std::string>{"keep.cfg"});
}

}  // namespace
