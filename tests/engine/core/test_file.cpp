/*
 * Checks loading, probing and listing of files that may come from a GOB archive or from the disk.
 * A GOBOrder decides which source is asked first; File::loadFile follows it and afterwards hands
 * out the content as decoded text or as raw bytes. Files from the disk own their stream, while
 * archive entries share the handle of their archive and must keep to their own range. The fixture
 * writes archive and disk files into a temporary folder and uses its own GOBManager; only the test
 * for XML nodes works with the global one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/AppInfo.h"
#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/XMLNode.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/core/test_gob_support.h"
#include "tests/support/ModuleLogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// Widens char by char without decoding, so it is meant for plain ASCII names.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The byte form of getFILE_DATA hands over an array that the caller must release with delete[].
// The marker text keeps a failed read apart from an empty file, which gives an empty string.
std::string bytesOf(File& file) {
  BYTE* data = nullptr;
  UINT count = 0;
  if (!file.getFILE_DATA(data, count)) return "<failed>";
  std::string out(reinterpret_cast<char*>(data), count);
  delete[] data;
  return out;
}

class FileTest : public ::testing::Test {
 protected:
  // An order of the given archive (or none) and the disk.
  void useArchive(const std::string& bytes) {
    dir.write("base.gob", bytes);
    // Handed to the manager and not deleted here; the archive member is just a plain pointer to
    // it.
    archive = new GOBFile(L"BASEGOB", dir.winPath() + L"base.gob", 0);
    manager.addGOBFile(archive);
    // 1 puts the archive before the disk, 0 puts the disk first.
    manager.createDefaultOrder(1);
  }
  GOBOrder& order() { return manager.getOrder(L"DEFAULT"); }
  std::wstring path(const std::string& rel) { return dir.winPath() + wide(rel); }

  // Declared before the manager and so destroyed after it, since the archive the manager works
  // with lies in this folder.
  testsupport::TempDir dir;
  GOBManager manager;
  GOBFile* archive = nullptr;
};

TEST_F(FileTest, TextDecoding) {
  struct Case {
    const char* what;
    // Contents with zero bytes need an explicit length, or the string would end at the first zero.
    // Some literals are split because a hex escape takes in every hex digit that follows: FE
    // followed directly by the letter A would be read as one number.
    std::string bytes;
    std::wstring text;
  };
  const std::vector<Case> cases = {
      {"mark only", "\xFF\xFE", L""},
      {"UTF-16 with odd last byte",
       std::string("\xFF\xFE"
                   "A\0B\0C",
                   7),
       L"AB"},
      {"UTF-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), L"\U0001F600"},
      {"UTF-8 mark stays three characters", "\xEF\xBB\xBFx", L"\u00EF\u00BB\u00BFx"},
      {"byte E4 is U+00E4",
       "Stra\xE4"
       "e",
       L"Stra\u00E4e"},
      {"big-endian mark is no mark", "\xFE\xFF", L"\u00FE\u00FF"},
      {"one byte FF", "\xFF", L"\u00FF"},
      {"empty file", "", L""},
  };
  // Only the bytes FF FE at the start select UTF-16; otherwise each byte becomes the character of
  // the same value. In the odd case 41 00 42 00 43 gives AB and the lone 43 is dropped. In the
  // surrogate case 3D D8 00 DE forms the units D83D and DE00, which together are U+1F600.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("t.txt", c.bytes);
    File file(L"t");
    ASSERT_TRUE(file.loadFile(path("t.txt"), order()));
    EXPECT_TRUE(file.ownsStream());
    EXPECT_EQ(file.getStart(), 0);
    // Start and end count bytes, mark included, so they differ from the length of the text.
    EXPECT_EQ(file.getEnd(), static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(file.getFILE_DATA(), c.text);
    // The text was read just before, so this also checks that each read goes back to the start.
    // Raw bytes keep the mark that the text leaves out.
    EXPECT_EQ(bytesOf(file), c.bytes);
  }
}

TEST_F(FileTest, MissingFilesAndFoldersAreNotOpen) {
  std::filesystem::create_directories(dir / "folder.x");
  for (const std::string name : {"nothing.txt", "folder.x", ""}) {
    SCOPED_TRACE(name);
    File file(L"f");
    // path("") would name the temporary folder itself, so the empty case passes a truly empty
    // path.
    EXPECT_FALSE(file.loadFile(name.empty() ? std::wstring() : path(name), order()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.getFILE_DATA(), L"");
    EXPECT_EQ(bytesOf(file), "<failed>");
    // -1 marks a closed file; an open one from the disk starts at 0, even when it is empty.
    EXPECT_EQ(file.getStart(), -1);
  }
}

TEST_F(FileTest, DiskPathsIgnoreLetterCaseOfFolders) {
  dir.write("Data/GUI/menu.txt", "menu");
  File file(L"f");
  ASSERT_TRUE(file.loadFile(path("data\\gui\\MENU.txt"), order()));
  EXPECT_EQ(file.getFILE_DATA(), L"menu");
  // The path is kept as it was asked for, not as the disk spells it.
  EXPECT_EQ(file.getPath(), path("data\\gui\\MENU.txt"));
}

TEST_F(FileTest, ArchiveComesBeforeTheDisk) {
  // Relative names: the disk looks them up from the working directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  struct Back {
    std::filesystem::path to;
    // Runs on a failed ASSERT too, which returns early. Later tests would otherwise start in the
    // wrong directory, and the temporary folder would still be in use when it is removed.
    ~Back() { std::filesystem::current_path(to); }
  } back{previous};
  dir.write("data/both.txt", "disk copy");
  dir.write("data/only_disk.txt", "disk");
  useArchive(gobtest::archive({{L"data\\both.txt", "archive copy"}, {L"data\\only_archive.txt", "archive only"}}));

  File both(L"both");
  ASSERT_TRUE(both.loadFile(L"data\\both.txt", order()));
  EXPECT_FALSE(both.ownsStream());
  // The first entry begins where the data of a two-entry archive starts and ends 12 bytes later,
  // the length of "archive copy".
  EXPECT_EQ(both.getStart(), static_cast<std::int32_t>(gobtest::dataStart(2)));
  EXPECT_EQ(both.getEnd(), static_cast<std::int32_t>(gobtest::dataStart(2) + 12));
  EXPECT_EQ(both.getFILE_DATA(), L"archive copy");

  File disk(L"disk");
  ASSERT_TRUE(disk.loadFile(L"Data\\Only_Disk.txt", order()));
  EXPECT_TRUE(disk.ownsStream());
  EXPECT_EQ(bytesOf(disk), "disk");

  File entry(L"entry");
  // Archive names match in any letter case and with either kind of slash.
  ASSERT_TRUE(entry.loadFile(L"DATA/Only_Archive.TXT", order()));
  EXPECT_EQ(bytesOf(entry), "archive only");

  // With the disk first, the disk copy wins.
  manager.createDefaultOrder(0);
  // Loading again into the same object must drop the archive entry and take over a stream of its
  // own.
  ASSERT_TRUE(both.loadFile(L"data\\both.txt", order()));
  EXPECT_TRUE(both.ownsStream());
  EXPECT_EQ(both.getFILE_DATA(), L"disk copy");
}

TEST_F(FileTest, ArchiveEntriesAreReadWithinTheirBounds) {
  // A one-byte entry FF followed by an entry that starts with FE: the first
  // must not be taken for UTF-16 by reading into its neighbour.
  useArchive(gobtest::archive({{L"ff", "\xFF"},
                               {L"fe", "\xFE\x41"},
                               {L"u16", std::string("\xFF\xFE"
                                                    "A\0",
                                                    4)}}));
  File ff(L"ff");
  ASSERT_TRUE(ff.loadFile(L"ff", order()));
  EXPECT_EQ(ff.getFILE_DATA(), L"\u00FF");
  File u16(L"u16");
  ASSERT_TRUE(u16.loadFile(L"u16", order()));
  EXPECT_EQ(u16.getFILE_DATA(), L"A");
  EXPECT_EQ(bytesOf(u16), std::string("\xFF\xFE"
                                      "A\0",
                                      4));
}

TEST_F(FileTest, BytesOfAnEntryStayRightAfterAnotherEntryMovedTheSharedHandle) {
  useArchive(gobtest::archive({{L"a", "first"}, {L"b", "second"}}));
  File a(L"a");
  File b(L"b");
  ASSERT_TRUE(a.loadFile(L"a", order()));
  ASSERT_TRUE(b.loadFile(L"b", order()));
  // Loading b came last and left the shared handle at its data, so reading a has to seek to its
  // own start first. Without that, a would return bytes of b.
  EXPECT_EQ(bytesOf(a), "first");
  EXPECT_EQ(a.getFILE_DATA(), L"first");
  EXPECT_EQ(bytesOf(b), "second");
  EXPECT_EQ(bytesOf(b), "second");  // a second call reads the same bytes
}

TEST_F(FileTest, FailedReloadLeavesTheFileClosed) {
  useArchive(gobtest::archive({{L"a", "first"}}));
  dir.write("d.txt", "disk");
  File file(L"f");
  ASSERT_TRUE(file.loadFile(L"a", order()));
  // A failed load must not leave the earlier content readable under the new name. The same is
  // checked below with a disk file, and afterwards the object can still be used again.
  EXPECT_FALSE(file.loadFile(L"missing", order()));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.getFILE_DATA(), L"");
  ASSERT_TRUE(file.loadFile(path("d.txt"), order()));
  EXPECT_FALSE(file.loadFile(L"missing", order()));  // the disk file is closed again
  EXPECT_FALSE(file.isOpen());
  ASSERT_TRUE(file.loadFile(L"a", order()));
  EXPECT_EQ(bytesOf(file), "first");
}

TEST_F(FileTest, ArchiveOutlivesItsFilesButFilesNeverCloseIt) {
  useArchive(gobtest::archive({{L"a", "x"}}));
  {
    File a(L"a");
    // The file is destroyed at the end of this block. Had it closed the shared handle, the second
    // load or its read would fail.
    ASSERT_TRUE(a.loadFile(L"a", order()));
  }
  File again(L"a");
  ASSERT_TRUE(again.loadFile(L"a", order()));
  EXPECT_EQ(again.getFILE_DATA(), L"x");
}

TEST_F(FileTest, FileExistsAsksEverySourceInOrder) {
  useArchive(gobtest::archive({{L"data\\in_archive.txt", "x"}}));
  dir.write("sub/on_disk.txt", "y");
  EXPECT_TRUE(fileExists(L"DATA\\IN_ARCHIVE.TXT", order()));
  EXPECT_TRUE(fileExists(path("sub\\on_disk.txt"), order()));
  EXPECT_TRUE(fileExists(path("sub"), order()));  // a folder counts
  // A wildcard counts as existing when some file matches it.
  EXPECT_TRUE(fileExists(path("sub\\*.txt"), order()));
  EXPECT_FALSE(fileExists(path("sub\\nothing.txt"), order()));
  EXPECT_FALSE(fileExists(L"data\\nothing.txt", order()));
}

// Optional files are probed without a line in any log: a missing one is no
// error, and one on the disk leaves no archive miss behind.
TEST_F(FileTest, OptionalFilesAreProbedQuietly) {
  useArchive(gobtest::archive({{L"data\\in_archive.txt", "x"}}));
  dir.write("sub/on_disk.txt", "y");
  // Created after the archive was opened, so messages from opening it are not captured.
  testsupport::ModuleLogCapture archiveLog(LogModule::GOBFile);
  testsupport::ModuleLogCapture fileLog(LogModule::File);
  EXPECT_TRUE(optionalFileExists(L"DATA\\IN_ARCHIVE.TXT", order()));
  EXPECT_TRUE(optionalFileExists(path("sub\\on_disk.txt"), order()));
  EXPECT_FALSE(optionalFileExists(path("sub"), order()));  // a folder is no file
  EXPECT_FALSE(optionalFileExists(path("sub\\nothing.txt"), order()));
  EXPECT_FALSE(optionalFileExists(L"data\\nothing.txt", order()));
  // Has to come before the fileExists call below, which writes to the same log.
  EXPECT_EQ(archiveLog.text(), "");
  EXPECT_EQ(fileLog.text(), "");
  // The ordinary test of the same name writes the archive's miss.
  EXPECT_FALSE(fileExists(L"data\\nothing.txt", order()));
  EXPECT_TRUE(archiveLog.contains("ERROR Trov::GOBFile::FileExists data\\nothing.txt not found!"));
}

// Disk listing works relative to the working directory, so this test uses a
// folder of its own below it.
TEST_F(FileTest, ListFilesFromArchiveAndDisk) {
  std::random_device rd;
  // The folder lies in the real working directory, so a random name keeps it apart from other
  // runs.
  const std::string folder = "tolvo-list-" + std::to_string(rd());
  struct Cleanup {
    std::string name;
    ~Cleanup() {
      std::error_code ec;
      // The form with an error code does not throw, which matters inside a destructor.
      std::filesystem::remove_all(name, ec);
    }
  } cleanup{folder};
  std::filesystem::create_directories(folder + "/sub");
  for (const char* name : {"b.wdata", "a.wdata", "c.txt"}) std::ofstream(folder + "/" + name) << "x";

  useArchive(gobtest::archive({{wide(folder) + L"\\a.wdata", "x"}, {L"other\\z.wdata", "y"}}));
  std::vector<std::wstring> list;
  // One match from the archive and two from the disk make 3. c.txt fails the pattern,
  // other\z.wdata is in another folder, and the capital WDATA shows that letter case is ignored.
  EXPECT_EQ(listFiles(combinePath(wide(folder), L"*.WDATA"), list, order()), 3);
  const std::wstring full = combinePath(AppInfo::getInstance().getWorkingDirectory(), wide(folder));
  // Archive names first (stored, lower-case), then full disk paths; the same
  // file appears once from each source.
  EXPECT_EQ(list, (std::vector<std::wstring>{win32::toAsciiLower(wide(folder)) + L"\\a.wdata", full + L"\\a.wdata",
                                             full + L"\\b.wdata"}));

  // A pattern without a folder searches the working directory.
  list.clear();
  EXPECT_EQ(listFiles(L"*.nothing-here", list, manager.getOrder(L"NONE")), 0);
}

TEST(FileFromNode, NameFileNameAndOrder) {
  testsupport::TempDir dir;
  dir.write("n.txt", "node file");
  const std::wstring fileName = dir.winPath() + L"n.txt";
  GOBOrder& defaultOrder = GOBManager::getInstance().getOrder(L"DEFAULT");
  // A copy, so that the comparison below can tell whether the unknown order name changed the
  // global default order.
  const std::vector<GOBFile*> before = defaultOrder.getSources();

  XMLNode node(L"FILE");
  node.addAttribute(new XMLAttribute(L"NAME", L"font"));
  node.addAttribute(new XMLAttribute(L"GOBORDER", L"NO_SUCH_ORDER"));
  node.addAttribute(new XMLAttribute(L"FILENAME", fileName));
  // The constructor reads the attributes and loads the file at once. An order name that does not
  // exist still lets the file open from the disk.
  File file(node);
  EXPECT_EQ(file.getName(), L"font");
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.getPath(), fileName);
  EXPECT_EQ(file.getFILE_DATA(), L"node file");
  EXPECT_EQ(defaultOrder.getSources(), before);

  XMLNode bare(L"FILE");
  File unnamed(bare);
  EXPECT_FALSE(unnamed.isOpen());
  EXPECT_EQ(unnamed.getPath(), L"");

  XMLNode other(L"FILE");
  EXPECT_FALSE(hasSameFileName(node, other));
  other.addAttribute(new XMLAttribute(L"FILENAME", fileName));
  EXPECT_TRUE(hasSameFileName(node, other));
  // A missing FILENAME counts as an empty one, so two nodes without it are the same, whatever
  // their element names.
  EXPECT_TRUE(hasSameFileName(bare, XMLNode(L"X")));
  XMLNode empty(L"FILE");
  empty.addAttribute(new XMLAttribute(L"FILENAME", L""));
  EXPECT_TRUE(hasSameFileName(bare, empty));
}

}  // namespace
