/*
 * Checks that archives written to a temporary folder can be mounted, searched and read back, that
 * unusable tables are refused, and that mounted archives and the disk are searched in the right
 * order. Archive bytes come from the writer when they should be well formed and from hand-made
 * rows when they should not. The ordering tests mount archives that failed to load, because there
 * only priority and pointer identity count. In a search order a null source stands for the disk.
 * Archives are reference counted: the creator's reference is released by the fixture or passes to
 * the manager.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "tests/engine/core/test_gob_support.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;
using gobtest::Row;

class GOBFileTest : public ::testing::Test {
 protected:
  // Writes the bytes as an archive file and mounts it (heap, one reference).
  GOBFile* mount(const std::string& bytes, int priority = 0) {
    // Each mount gets its own file name, because one test may mount several archives and the
    // earlier ones stay mounted until the fixture ends.
    const std::string file = "a" + std::to_string(++m_count) + ".gob";
    dir.write(file, bytes);
    // The pointer is returned even when loading failed, so a test that needs the content checks
    // isLoaded first. Widening the name character by character works because it is plain ASCII.
    GOBFile* archive = new GOBFile(L"TESTGOB", dir.winPath() + std::wstring(file.begin(), file.end()), priority);
    // The fixture keeps the one reference; a test that calls release on the returned pointer
    // itself would drop it twice.
    m_mounted.push_back(archive);
    return archive;
  }
  // A destructor body runs before the members are destroyed, so the archives are released while
  // the temporary folder still exists.
  ~GOBFileTest() override {
    for (GOBFile* archive : m_mounted) archive->release();
  }

  testsupport::TempDir dir;

 private:
  int m_count = 0;
  std::vector<GOBFile*> m_mounted;
};

// Reads the entry's bytes through the handle the archive gives out.
std::string readThroughHandle(GOBFile& archive, const std::wstring& name) {
  // The handle is borrowed from the archive and must not be closed here.
  std::FILE* file = nullptr;
  std::int32_t start = -1;
  std::int32_t end = -1;
  // Problems come back as marker text, so a plain comparison in the caller fails with a readable
  // value.
  if (!archive.getFilePtr(name, file, start, end)) return "<missing>";
  // The end offset is exclusive, so the difference is the size. There is no seek before the read:
  // getFilePtr has already placed the handle at the start.
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return "<short>";
  return bytes;
}

TEST_F(GOBFileTest, NamesMatchIgnoringCaseAndSeparatorForms) {
  GOBFile* archive = mount(gobtest::archive({{L"Data\\GUI\\Menu.XML", "menu"}, {L"data\\x.txt", "x"}}));
  ASSERT_TRUE(archive->isLoaded());
  // Stored names are lower-cased when the table is read.
  EXPECT_EQ(archive->getEntries()[0].name, "data\\gui\\menu.xml");

  // Requests are folded before the comparison: case, slash direction and runs of mixed separators
  // all vanish, so `Data//Gui\/Menu.xml` becomes `data\gui\menu.xml`.
  for (const std::wstring request : {L"data\\gui\\menu.xml", L"DATA\\GUI\\MENU.XML", L"data/gui/menu.xml",
                                     L"data\\\\gui\\\\\\menu.xml", L"Data//Gui\\/Menu.xml"}) {
    SCOPED_TRACE(std::string(request.begin(), request.end()));
    EXPECT_TRUE(archive->FileExists(request));
    ByteInputStream* stream = nullptr;
    std::int32_t start = -1;
    std::int32_t end = -1;
    EXPECT_TRUE(archive->getStreamPtr(request, stream, start, end));
    EXPECT_EQ(readThroughHandle(*archive, request), "menu");
  }
  // Only a whole name matches. A folder is not an entry, a leading backslash is not stripped and a
  // trailing blank counts.
  EXPECT_FALSE(archive->FileExists(L"data\\gui"));
  EXPECT_FALSE(archive->FileExists(L"\\data\\x.txt"));
  EXPECT_FALSE(archive->FileExists(L"data\\x.txt "));
}

TEST_F(GOBFileTest, LookupPositionsStreamAndHandleAtTheEntry) {
  GOBFile* archive = mount(gobtest::archive({{L"one", "11111"}, {L"two", "2222222"}}));
  // The table of two rows ends at 8 + 2 * 268 = 544 and the content of "one" takes 5 bytes, so
  // "two" covers 549 up to, but not including, 556.
  const std::int32_t twoStart = static_cast<std::int32_t>(gobtest::dataStart(2) + 5);

  ByteInputStream* stream = nullptr;
  std::int32_t start = -1;
  std::int32_t end = -1;
  ASSERT_TRUE(archive->getStreamPtr(L"two", stream, start, end));
  EXPECT_EQ(start, twoStart);
  EXPECT_EQ(end, twoStart + 7);
  EXPECT_EQ(static_cast<long long>(stream->tellg()), twoStart);
  EXPECT_EQ(stream->get(), L'2');

  std::FILE* file = nullptr;
  ASSERT_TRUE(archive->getFilePtr(L"two", file, start, end));
  EXPECT_EQ(std::ftell(file), twoStart);
  EXPECT_EQ(end, twoStart + 7);

  // A miss leaves the outputs untouched.
  ByteInputStream* untouched = nullptr;
  start = 42;
  end = 43;
  EXPECT_FALSE(archive->getStreamPtr(L"three", untouched, start, end));
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(start, 42);
  EXPECT_EQ(end, 43);
}

TEST_F(GOBFileTest, CharacterOutsideTheCodePageMatchesOnlyABlank) {
  GOBFile* archive = mount(gobtest::archive({{L"a b.txt", "blank"}, {L"a\u00e4b.txt", "umlaut"}}));
  // This character has no Windows-1252 counterpart, so in a request it is looked up as a blank.
  // The writer is stricter and refuses it in a stored name.
  EXPECT_EQ(readThroughHandle(*archive, L"a\u4e2db.txt"), "blank");
  EXPECT_EQ(readThroughHandle(*archive, L"a\u00e4b.txt"), "umlaut");
  // Only A..Z are folded: the upper-case umlaut is another name.
  EXPECT_FALSE(archive->FileExists(L"a\u00c4b.txt"));
}

TEST_F(GOBFileTest, FirstOfTwoEqualNamesWins) {
  // The rows are made by hand because buildGOBArchive refuses names that differ only in case. Both
  // rows stay in the table, but a lookup reaches only the first.
  const std::uint32_t data = gobtest::dataStart(2);
  GOBFile* archive = mount(
      gobtest::rawArchive(gobtest::magic(), 2, {{data, 5, "Same.txt"}, {data + 5, 6, "same.TXT"}}, "firstsecond"));
  EXPECT_EQ(archive->getEntries().size(), 2u);
  EXPECT_EQ(readThroughHandle(*archive, L"SAME.txt"), "first");
}

TEST_F(GOBFileTest, ListingMatchesEveryFragmentAnywhere) {
  GOBFile* archive = mount(gobtest::archive({{L"data\\gui\\menu.xml", "1"},
                                             {L"data\\menu\\gui.txt", "2"},
                                             {L"data\\x.txt.bak", "3"},
                                             {L"data\\readme", "4"}}));
  struct Case {
    std::wstring pattern;
    std::vector<std::wstring> expected;
  };
  // The star separates fragments, and each must occur somewhere in the name, in whatever order.
  // That is why `*.txt` also lists `x.txt.bak` and `menu*gui` finds `gui\menu`. A pattern without
  // fragments lists everything.
  const std::vector<Case> cases = {
      {L"*.txt", {L"data\\menu\\gui.txt", L"data\\x.txt.bak"}},
      {L"*GUI*MENU", {L"data\\gui\\menu.xml", L"data\\menu\\gui.txt"}},
      {L"menu*gui", {L"data\\gui\\menu.xml", L"data\\menu\\gui.txt"}},
      {L"*", {L"data\\gui\\menu.xml", L"data\\menu\\gui.txt", L"data\\x.txt.bak", L"data\\readme"}},
      {L"", {L"data\\gui\\menu.xml", L"data\\menu\\gui.txt", L"data\\x.txt.bak", L"data\\readme"}},
      {L"*.dds", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern.begin(), c.pattern.end()));
    // The entry already present shows that listFiles appends to the list, while its return value
    // counts only the names it added.
    std::vector<std::wstring> list = {L"kept"};
    EXPECT_EQ(archive->listFiles(c.pattern, list), static_cast<int>(c.expected.size()));
    std::vector<std::wstring> expected = {L"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected);
  }
}

// Broken and hostile archives: the archive is refused, nothing is read past
// the end, and no allocation follows a count the file cannot hold.
TEST_F(GOBFileTest, UnusableArchivesAreRefused) {
  const std::uint32_t d1 = gobtest::dataStart(1);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The sizes decide these cases. One row ends at 276, so with a one-byte tail the file has 277
  // bytes: a count of 2 would need 544 for the table alone, and an entry of 2 bytes at 276 would
  // end at 278. A table without a single usable row counts as not loaded.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"shorter than the header", std::string("GOB\0\1\0", 6)},
      {"magic with a non-zero fourth byte", gobtest::rawArchive("GOB1", 1, {{d1, 1, "a"}}, "x")},
      {"lower-case magic", gobtest::rawArchive(std::string("gob\0", 4), 1, {{d1, 1, "a"}}, "x")},
      {"count 0", gobtest::rawArchive(gobtest::magic(), 0, {})},
      {"huge count, tiny file", gobtest::rawArchive(gobtest::magic(), 0xFFFFFFFFu, {{d1, 1, "a"}}, "x")},
      {"table cut short", gobtest::rawArchive(gobtest::magic(), 2, {{d1, 1, "a"}}, "x")},
      {"only bad entries", gobtest::rawArchive(gobtest::magic(), 1, {{d1, 2, "a"}}, "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused archive remains a usable object that answers every query as if it were empty.
    GOBFile* archive = mount(c.bytes);
    EXPECT_FALSE(archive->isLoaded());
    EXPECT_TRUE(archive->getEntries().empty());
    EXPECT_FALSE(archive->FileExists(L"a"));
    std::vector<std::wstring> list;
    EXPECT_EQ(archive->listFiles(L"*", list), 0);
  }

  GOBFile missing(L"MISSING", dir.winPath() + L"nothing.gob", 0);
  EXPECT_FALSE(missing.isLoaded());
  // Some systems let a folder be opened like a file and fail only on reading, so a successful open
  // alone must not count as loaded.
  GOBFile folder(L"FOLDER", dir.winPath(), 0);
  EXPECT_FALSE(folder.isLoaded());
}

TEST_F(GOBFileTest, BadEntriesAreLeftOutAndTheRestStays) {
  const std::uint32_t d = gobtest::dataStart(6);
  const std::string tail = "goodtail";  // file size d + 8
  // The data starts at 1616 and the file ends at 1624. The second row would end at 1625. The third
  // adds up to 0x10 in 32 bits, which would look like a position inside the file, so the sum must
  // not be taken in that width.
  GOBFile* archive = mount(gobtest::rawArchive(gobtest::magic(), 6,
                                               {
                                                   {d, 4, "good"},
                                                   {d + 4, 5, "one byte too far"},
                                                   {0xFFFFFFF0u, 0x20, "offset plus size wraps"},
                                                   {d, 1, std::string(260, 'n')},  // no terminating zero
                                                   {d, 1, ""},
                                                   {d + 4, 4, "tail"},
                                               },
                                               tail));
  ASSERT_TRUE(archive->isLoaded());
  std::vector<std::string> names;
  for (const auto& entry : archive->getEntries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"good", "tail"}));
  EXPECT_EQ(readThroughHandle(*archive, L"good"), "good");
  EXPECT_EQ(readThroughHandle(*archive, L"TAIL"), "tail");
  EXPECT_FALSE(archive->FileExists(L"one byte too far"));
}

TEST_F(GOBFileTest, ReloadingReplacesTheTable) {
  GOBFile* archive = mount(gobtest::archive({{L"first", "1"}}));
  dir.write("second.gob", gobtest::archive({{L"second", "2"}}));
  // Both archives hold one byte at offset 276, so reading "2" below proves that the file handle
  // was replaced along with the table; the old handle would give "1".
  EXPECT_TRUE(archive->loadFile(dir.winPath() + L"second.gob"));
  EXPECT_FALSE(archive->FileExists(L"first"));
  EXPECT_EQ(readThroughHandle(*archive, L"second"), "2");
}

TEST(GOBWriter, RefusesWhatAReaderCouldNotFind) {
  struct Case {
    const char* what;
    std::vector<GOBWriterEntry> entries;
  };
  // Each refusal mirrors a rule of the reader. A name of 260 bytes leaves no room for the
  // terminating zero in its field, and of two names equal but for case the second could never be
  // reached.
  const std::vector<Case> cases = {
      {"no entries", {}},
      {"empty name", {{L"", {}}}},
      {"260 bytes", {{std::wstring(260, L'x'), {}}}},
      {"outside the code page", {{L"a\u4e2d.txt", {}}}},
      {"zero character", {{std::wstring(L"a\0b", 3), {}}}},
      {"same name in another case", {{L"Data\\A.txt", {}}, {L"data\\a.TXT", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled beforehand to show that a failed build empties the output and leaves no stale bytes.
    std::string bytes = "old";
    std::wstring error;
    EXPECT_FALSE(buildGOBArchive(c.entries, bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(bytes.empty());
  }

  // The longest name that fits, and a name of Windows-1252 letters, are fine.
  std::string bytes;
  std::wstring error;
  EXPECT_TRUE(buildGOBArchive({{std::wstring(259, L'x'), {1, 2}}, {L"Stra\u00dfe\u20ac", {}}}, bytes, error));
  EXPECT_EQ(bytes.size(), gobtest::dataStart(2) + 2);
  // The second row starts at 276 and its name follows two 4-byte numbers. The name takes 7 bytes,
  // with \xDF and \x80 for the two special letters, and the eighth is the terminating zero. The
  // literal is split because the e would otherwise be read as part of the hex escape.
  EXPECT_EQ(bytes.substr(gobtest::dataStart(1) + 8, 8),
            "Stra\xDF"
            "e\x80" +
                std::string(1, '\0'));
}

TEST(GOBWriter, FailedWriteKeepsTheOldArchive) {
  testsupport::TempDir dir;
  const std::wstring path = dir.winPath() + L"x.gob";
  std::wstring error;
  ASSERT_TRUE(writeGOBArchive(path, {{L"a", {'1'}}}, error));
  const std::string before = dir.read("x.gob");
  // The entries have to be checked before the target is opened for writing, or the refused name
  // would cost the archive already there.
  EXPECT_FALSE(writeGOBArchive(path, {{L"", {'2'}}}, error));
  EXPECT_EQ(dir.read("x.gob"), before);
  EXPECT_FALSE(writeGOBArchive(dir.winPath() + L"no\\such\\folder\\x.gob", {{L"a", {'1'}}}, error));
}

TEST_F(GOBFileTest, PackedFolderReadsBackUnderRelativeNames) {
  dir.write("src/Data/GUI/Menu.xml", "<MENU>");
  dir.write("src/data2/b.bin", std::string("\0\1\2", 3));
  dir.write("src/a.txt", "a");
  dir.write("src/empty", "");
  dir.write("src/CONFIG.CFG", "settings");
  dir.write("src/sub/config.cfg", "kept below the top");
  std::vector<GOBWriterEntry> entries;
  std::vector<std::wstring> skipped;
  std::wstring error;
  ASSERT_TRUE(collectGOBEntries(dir.winPath() + L"src\\", entries, skipped, error));
  // The name is matched without regard to case, but only directly in the packed folder;
  // `sub\config.cfg` is packed.
  EXPECT_EQ(skipped, std::vector<std::wstring>{L"CONFIG.CFG"});
  std::vector<std::wstring> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  // Names keep their case, and the order ignores it. It is not the order of the whole lower-cased
  // strings: there `data2\` would come before `data\`, because '2' is 0x32 and the backslash 0x5C.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a.txt", L"Data\\GUI\\Menu.xml", L"data2\\b.bin", L"empty",
                                              L"sub\\config.cfg"}));

  std::string bytes;
  ASSERT_TRUE(buildGOBArchive(entries, bytes, error));
  GOBFile* archive = mount(bytes);
  EXPECT_EQ(readThroughHandle(*archive, L"data/gui/menu.xml"), "<MENU>");
  EXPECT_EQ(readThroughHandle(*archive, L"data2\\b.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(readThroughHandle(*archive, L"empty"), "");
  EXPECT_EQ(readThroughHandle(*archive, L"sub\\config.cfg"), "kept below the top");
  EXPECT_FALSE(archive->FileExists(L"config.cfg"));

  // The list still holds the five entries collected above, so the check at the end shows that a
  // failure leaves none of them behind.
  EXPECT_FALSE(collectGOBEntries(dir.winPath() + L"nothing", entries, skipped, error));
  EXPECT_FALSE(collectGOBEntries(dir.winPath() + L"src\\a.txt", entries, skipped, error));
  EXPECT_TRUE(entries.empty());
}

// ---------------------------------------------------------------- GOBManager

class GOBManagerTest : public ::testing::Test {
 protected:
  GOBFile* add(int priority) {
    // An archive that failed to load stays mounted with its priority.
    GOBFile* archive = new GOBFile(L"P" + std::to_wstring(priority), dir.winPath() + L"none.gob", priority);
    // The manager takes over the creation reference, so the returned pointer is only borrowed and
    // must not be used after the manager is gone.
    manager.addGOBFile(archive);
    return archive;
  }
  // The default order as priorities, -1 for the disk.
  std::vector<int> order() {
    std::vector<int> out;
    for (GOBFile* source : manager.getOrder(L"DEFAULT").getSources())
      out.push_back(source ? source->getPriority() : -1);
    return out;
  }

  // Declared before the manager and so destroyed after it: the archives are released before the
  // folder goes.
  testsupport::TempDir dir;
  GOBManager manager;
};

TEST_F(GOBManagerTest, NewOrderSearchesOnlyTheDisk) {
  EXPECT_EQ(order(), std::vector<int>{-1});
  EXPECT_EQ(manager.getOrder(L"DEFAULT").getName(), L"DEFAULT");
  // A null archive is ignored. Mounted, it could not be told from the disk, which is null in an
  // order.
  manager.addGOBFile(nullptr);
  EXPECT_TRUE(manager.getGOBFiles().empty());
  add(0);
  EXPECT_EQ(order(), std::vector<int>{-1});  // unchanged until rebuilt
  // Unknown names give the default order.
  EXPECT_EQ(&manager.getOrder(L"NOPE"), &manager.getOrder(L"DEFAULT"));
}

TEST_F(GOBManagerTest, DefaultOrderPlacesTheDisk) {
  struct Case {
    std::vector<int> mounted;
    // Compared with the priorities: the disk goes before the first one that is equal or higher.
    // With -1 the place is derived from the first gap in the priorities.
    int disk;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{0}, 1, {0, -1}},               // the program entry's order
      {{0, 1, 3}, -1, {0, 1, -1, 3}},  // first gap in 0, 1, 2, ...
      {{0, 1, 2}, -1, {0, 1, 2, -1}},  // no gap: at the end
      {{1, 2}, -1, {-1, 1, 2}},        // gap at 0
      {{3, 0, 1}, 1, {0, -1, 1, 3}},   // sorted by priority
      {{0, 1, 3}, 2, {0, 1, -1, 3}},   // before the first priority >= 2
      {{0, 1}, 5, {0, 1, -1}},         // none that high: at the end
      {{0, 1}, 0, {-1, 0, 1}},         // disk first
  };
  for (const Case& c : cases) {
    // A fresh manager for each case, since mounted archives would otherwise add up from row to
    // row.
    GOBManager local;
    for (int priority : c.mounted) local.addGOBFile(new GOBFile(L"P", dir.winPath() + L"none.gob", priority));
    local.createDefaultOrder(c.disk);
    std::vector<int> got;
    for (GOBFile* source : local.getOrder(L"DEFAULT").getSources()) got.push_back(source ? source->getPriority() : -1);
    EXPECT_EQ(got, c.expected) << "disk position " << c.disk;
  }
}

// A named order is built like the default one and found by its name; a
// second build of the name replaces its sources, the default stays.
TEST_F(GOBManagerTest, NamedOrdersAreBuiltLikeTheDefault) {
  GOBFile* base = add(0);
  manager.createDefaultOrder(1);
  GOBOrder& cache = manager.createOrder(L"FXCache", 0);
  EXPECT_EQ(cache.getName(), L"FXCache");
  EXPECT_EQ(&manager.getOrder(L"FXCache"), &cache);
  EXPECT_EQ(cache.getSources(), (std::vector<GOBFile*>{nullptr, base}));
  // Rebuilding reuses the same object, so a reference taken earlier stays valid and sees the new
  // sources. The only priority is 0: position 0 puts the disk before it, position 1 after it.
  EXPECT_EQ(&manager.createOrder(L"FXCache", 1), &cache);
  EXPECT_EQ(cache.getSources(), (std::vector<GOBFile*>{base, nullptr}));
  EXPECT_EQ(order(), (std::vector<int>{0, -1}));
  EXPECT_EQ(&manager.getOrder(L"fxcache"), &manager.getOrder(L"DEFAULT"));  // names match exactly
}

TEST_F(GOBManagerTest, EqualPrioritiesKeepTheirMountOrder) {
  GOBFile* first = add(1);
  GOBFile* second = add(0);
  GOBFile* third = add(1);
  manager.createDefaultOrder(-1);
  // Sorted, the priorities are 0, 1, 1. Counting 0, 1, 2 along them, the third archive has 1 where
  // 2 is expected, so the disk takes that place and ends up between the two equal ones.
  EXPECT_EQ(manager.getOrder(L"DEFAULT").getSources(), (std::vector<GOBFile*>{second, first, nullptr, third}));
}

TEST(GOBManager, ReleasesItsReferenceOfEveryArchive) {
  testsupport::TempDir dir;
  GOBFile* archive = new GOBFile(L"KEEP", dir.winPath() + L"none.gob", 0);
  // The second reference keeps the object alive past the manager, so that its count can still be
  // read.
  archive->addRef();
  {
    GOBManager manager;
    manager.addGOBFile(archive);
    // Still 2, because mounting takes over a reference and does not add one.
    EXPECT_EQ(archive->getRefCount(), 2);
  }
  EXPECT_EQ(archive->getRefCount(), 1);
  archive->release();
}

}  // namespace
