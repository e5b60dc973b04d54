// Configuration files through the data-file layer: read from the mounted
// archive and from the disk through the order "DEFAULT", saved and read again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/GOBFile.h"
#include "engine/core/GOBManager.h"
#include "engine/core/GOBWriter.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "platform/win32/system.h"
#include "platform/win32/textcodec.h"
#include "tests/support/TempDir.h"

namespace {

using namespace Trov;

// The leading bytes FF FE are the little-endian UTF-16 byte order mark. They let the reader tell
// these entries from one-byte text such as disk.cfg below.
std::vector<std::uint8_t> utf16WithMark(const std::wstring& text) {
  const std::string bytes = "\xFF\xFE" + win32::wideToUtf16le(text);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Runs in a temporary working directory with an archive mounted first in the
// process-wide order "DEFAULT" and the disk second; both are put back after.
class XMLFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<GOBWriterEntry> entries = {
        {L"data\\cfg\\arch.cfg", utf16WithMark(L"<A NAME=\"arch\">\"|Stra\u00dfe \U0001F697|\"<!-- c --><B/></A>")},
        {L"data\\cfg\\both.cfg", utf16WithMark(L"<W FROM=\"archive\"/>")},
    };
    // The archive is built in memory first, so a failed build ends SetUp before base.gob is
    // written.
    std::string bytes;
    std::wstring error;
    ASSERT_TRUE(buildGOBArchive(entries, bytes, error));
    dir.write("base.gob", bytes);
    // No mark here: the single byte E4 has to come back as the character U+00E4.
    dir.write("data/cfg/disk.cfg", "<D V=\"\xE4\">\"|one byte|\"</D>");
    // Same name as an archive entry but another FROM value, so the value read tells which source
    // answered.
    dir.write("data/cfg/both.cfg", "<W FROM=\"disk\"/>");
    dir.write("data/cfg/wide.cfg", "\xFF\xFE" + win32::wideToUtf16le(L"<U X=\"\u4e2d\"> </U>"));

    // Saved before the change because TearDown returns to it. From here on relative names,
    // base.gob included, are looked up in the temporary directory.
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    GOBManager& manager = GOBManager::getInstance();
    // The order is shared by the whole process. Its sources are copied before the new archive is
    // added, or TearDown would put back a list that already holds it.
    oldSources = manager.getDefaultOrder().getSources();
    // Opened by its relative name, so the file must be written and the working directory changed
    // by this point.
    auto* archive = new GOBFile(L"BASEGOB", L"base.gob", 0);
    ASSERT_TRUE(archive->isLoaded());
    manager.addGOBFile(archive);
    manager.createDefaultOrder(1);
  }

  // Runs before the member dir is destroyed. The working directory has to be left by then, since
  // Windows does not remove a directory that is a process's current one.
  void TearDown() override {
    GOBManager::getInstance().getDefaultOrder().setSources(oldSources);
    std::filesystem::current_path(oldDirectory);
  }

  // A node without properties gives a visible marker, so a lost value shows up as a failed
  // comparison instead of a null dereference.
  static std::wstring firstValue(const XMLNode& node) {
    return node.getPropertyCount() ? node.getProperty(0)->getValue() : L"<none>";
  }

  testsupport::TempDir dir;
  std::filesystem::path oldDirectory;
  std::vector<GOBFile*> oldSources;
};

TEST_F(XMLFilesTest, ReadsFromTheArchiveFirstAndThenFromTheDisk) {
  struct Case {
    const wchar_t* file;
    const wchar_t* name;
    const wchar_t* attribute;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"data\\cfg\\arch.cfg", L"A", L"NAME", L"arch"},     // archive, UTF-16 with mark
      {L"Data\\CFG\\Arch.cfg", L"A", L"NAME", L"arch"},     // archive names ignore A..Z case
      {L"data\\cfg\\both.cfg", L"W", L"FROM", L"archive"},  // the archive wins
      {L"data\\cfg\\disk.cfg", L"D", L"V", L"\u00e4"},      // disk, one byte per character
      {L"data\\cfg\\wide.cfg", L"U", L"X", L"\u4e2d"},      // disk, UTF-16 with mark
  };
  for (const Case& c : cases) {
    XMLNode node;
    // The second argument 0 makes load take its first argument as a file name; the format tests
    // pass 1 to parse the text itself.
    ASSERT_TRUE(node.load(c.file, 0)) << win32::wideToUtf8(c.file);
    EXPECT_EQ(node.getName(), c.name);
    ASSERT_NE(node.getAttribute(c.attribute), nullptr);
    EXPECT_EQ(node.getAttribute(c.attribute)->getValue(), c.value) << win32::wideToUtf8(c.file);
  }
  XMLNode arch;
  ASSERT_TRUE(arch.load(L"data\\cfg\\arch.cfg", 0));
  // U+1F697 needs two UTF-16 units, so this also covers a surrogate pair stored in the archive.
  EXPECT_EQ(firstValue(arch), L"Stra\u00dfe \U0001F697");
  // The child stands directly behind a comment and must survive its removal.
  EXPECT_EQ(arch.getChildCount(L"B"), 1);
}

TEST_F(XMLFilesTest, SavedFilesReadBackThroughTheSearchOrder) {
  // One source is UTF-16 from the archive, the other one-byte text from the disk; both have to be
  // saved as UTF-16.
  for (const wchar_t* source : {L"data\\cfg\\arch.cfg", L"data\\cfg\\disk.cfg"}) {
    XMLNode node;
    ASSERT_TRUE(node.load(source, 0));
    // The double quotes would end a plain attribute value early, so this value needs the escaped
    // form to read back.
    node.getAttributes().front()->setValue(L"changed | \"x\"");
    node.addProperty(new XMLProperty(L"a|b <!-- kept -->"));

    // save does not create missing directories, so the target folder must exist first.
    std::filesystem::create_directories(dir / "out");
    ASSERT_TRUE(node.save(L"out\\saved.cfg", true));
    EXPECT_EQ(dir.read("out/saved.cfg"), node.toUnicodeBytes());
    EXPECT_EQ(dir.read("out/saved.cfg").substr(0, 2), "\xFF\xFE");

    XMLNode back;
    // The archive has no entry of this name, so the search goes on to the disk and finds the new
    // file.
    ASSERT_TRUE(back.load(L"out\\saved.cfg", 0));
    EXPECT_EQ(back.getName(), node.getName());
    EXPECT_EQ(back.getAttributes().front()->getValue(), L"changed | \"x\"");
    // Must stop the test on a mismatch, because the loop below indexes both nodes with one
    // counter.
    ASSERT_EQ(back.getPropertyCount(), node.getPropertyCount());
    for (int i = 0; i < back.getPropertyCount(); ++i)
      EXPECT_EQ(back.getProperty(i)->getValue(), node.getProperty(i)->getValue());
    EXPECT_EQ(back.getChildCount(), node.getChildCount());
  }
}

TEST_F(XMLFilesTest, AMissingFileIsReportedAndLeavesTheNodeAlone) {
  MyLogger::getInstance().createConsole();
  testing::internal::CaptureStderr();
  XMLNode node(L"Keep");
  EXPECT_FALSE(node.load(L"data\\cfg\\none.cfg", 0));
  XMLNode found;
  EXPECT_TRUE(found.load(L"data\\cfg\\disk.cfg", 0));
  // Flushed before the capture ends, so that lines still buffered by the logger are part of the
  // captured text.
  MyLogger::getInstance().flush();
  const std::string log = testing::internal::GetCapturedStderr();
  FreeConsole();
  EXPECT_EQ(node.getName(), L"Keep");
  EXPECT_NE(log.find("ERROR Trov::XMLNode::load data\\cfg\\none.cfg nicht gefunden!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Trov::XMLNode::load data\\cfg\\disk.cfg geladen!\n"), std::string::npos) << log;
}

}  // namespace
