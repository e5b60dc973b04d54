// The command line and "config.cfg": switches, hostile input, the file read
// through the search order and written to the working directory.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/UserGlobals.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/physics/PhysXInitParams.h"
#include "engine/trov/TrovEngine.h"
#include "platform/win32/textcodec.h"
#include "tests/engine/trov/EngineTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Trov::TrovEngine;

// What an empty command line yields. Apart from loggingDrop these are the values a parse falls
// back to for switches the line does not name, so a case states only its differences.
struct Switches {
  int error = 200, warning = 200, info = 200;
  bool video = true, debug = false, console = false, consoleFirst = false, visualDebugger = false, instancing = false;
  int loggingDrop = 0;  // how far the logging counter went down
};

TEST(CommandLine, SwitchesAndHostileText) {
  TrovEngine& engine = TrovEngine::getInstance();
  Trov::MyLogger& log = Trov::MyLogger::getInstance();
  struct Case {
    const char* line;
    Switches expected;
  };
  // Starts from the defaults and applies one change, which keeps each row down to the switches it
  // is about.
  auto with = [](auto change) {
    Switches s;
    change(s);
    return s;
  };
  // A value is read as a leading whole number: "abc" and an empty value give 0, "12abc" gives 12,
  // and a number too large stops at INT_MAX. A flag is on for any number but 0, hence the 2. In
  // "-SHOW_VIDEO -DEBUG 1" the blank after the first name gives it an empty value, so video goes
  // off. -DISABLE_LOG ignores its value and counts once for each time it appears.
  const Case cases[] = {
      {"", Switches{}},
      {"-LOG_MISC 50 -LOG_ERROR 0", with([](Switches& s) { s.info = 50, s.error = 0; })},
      {"-LOG_WARNING 7 -LOG_WARNING 8", with([](Switches& s) { s.warning = 8; })},  // the last wins
      {"-SHOW_VIDEO 0", with([](Switches& s) { s.video = false; })},
      {"-SHOW_VIDEO abc", with([](Switches& s) { s.video = false; })},
      {"-SHOW_VIDEO", Switches{}},  // no blank: ignored
      {"-SHOW_VIDEO -DEBUG 1", with([](Switches& s) { s.video = false, s.debug = true; })},
      {"-debug 1 -Show_Video 0", Switches{}},                   // names are case-sensitive
      {"-LOG_MISC -5", with([](Switches& s) { s.info = 0; })},  // a value cannot be negative
      {"-LOG_ERROR 99999999999999999999 -LOG_MISC 12abc", with([](Switches& s) { s.error = INT_MAX, s.info = 12; })},
      {"garbage -- - -  -X -NOPE 1 \t\x01\xff -", Switches{}},
      {"-SHOW_CONSOLE 1 -SHOW_CONSOLE_FIRST 2 -VISUAL_DEBUGGER 1 -INSTANCING 1",
       with([](Switches& s) { s.console = s.consoleFirst = s.visualDebugger = s.instancing = true; })},
      {"-DISABLE_LOG 0", with([](Switches& s) { s.loggingDrop = 1; })},
      {"-DISABLE_LOG -DISABLE_LOG x", with([](Switches& s) { s.loggingDrop = 2; })},
  };
  for (const Case& c : cases) {
    const int counterBefore = Trov::loggingCounter();
    // Parsing succeeds even for garbage, since unknown switches are skipped and do not count as
    // errors.
    ASSERT_TRUE(engine.parseCommandLine(c.line));
    const int drop = counterBefore - Trov::loggingCounter();
    // Parsing lowers the counter and does not raise it again. Without putting it back the drops
    // would add up from case to case and logging would stay off for later tests.
    Trov::loggingCounter() = counterBefore;
    const Switches& e = c.expected;
    SCOPED_TRACE(c.line);
    EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_ERROR), e.error);
    EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_WARNING), e.warning);
    EXPECT_EQ(log.getThreshold(Trov::LOG_BIT_INFO), e.info);
    EXPECT_EQ(engine.getShowVideo(), e.video);
    EXPECT_EQ(engine.isDebug(), e.debug);
    EXPECT_EQ(engine.getShowConsole(), e.console);
    EXPECT_EQ(engine.getShowConsoleFirst(), e.consoleFirst);
    EXPECT_EQ(engine.getPhysXInitParams().m_visualDebugger, e.visualDebugger);
    EXPECT_EQ(TrovEngine::instancingSwitch(), e.instancing);
    EXPECT_EQ(drop, e.loggingDrop);
  }
  // The engine is one instance for the whole process, so the switches of the last case are cleared
  // here. The empty line leaves the log thresholds at 200, which is why they are then set to 0
  // separately.
  engine.parseCommandLine("");
  log.setThreshold(0, Trov::LOG_BITS_ALL);
}

// Other switches return to their defaults when a line leaves them out, but this one keeps its
// state until a line names it.
TEST(CommandLine, IngameConsoleSwitchIsNotReset) {
  TrovEngine& engine = TrovEngine::getInstance();
  engine.parseCommandLine("-ENABLE_INGAME_CONSOLE 1");
  EXPECT_TRUE(engine.isIngameConsoleEnabled());
  engine.parseCommandLine("-DEBUG 0");
  EXPECT_TRUE(engine.isIngameConsoleEnabled());
  // Besides checking the way back, this leaves the shared engine with the console off for the
  // tests that follow.
  engine.parseCommandLine("-ENABLE_INGAME_CONSOLE 0");
  EXPECT_FALSE(engine.isIngameConsoleEnabled());
}

// A settings hook that records what it was given and may refuse its node.
class TestGlobals : public Trov::UserGlobals {
 public:
  explicit TestGlobals(bool loadResult) : m_loadResult(loadResult) {}
  bool load(Trov::XMLNode& node) override {
    const Trov::XMLAttribute* a = node.getAttribute(L"MARK");
    // Recorded before the result is returned, so that a refusing hook still shows it was called
    // and with which node. A node without the attribute leaves the mark empty.
    loadedMark = a != nullptr ? a->getValue() : L"";
    return m_loadResult;
  }
  bool save(Trov::XMLNode& node) override {
    node.addAttribute(new Trov::XMLAttribute(L"MARK", L"saved"));
    return true;
  }
  std::wstring loadedMark;

 private:
  bool m_loadResult;
};

// Runs in a temporary working directory; the search order has only the disk.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory must be read before the change, as TearDown returns to it.
    oldDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Three different numbers, so that a test can tell untouched fields from each other and from
    // values read out of a file.
    display().m_displayMode = {1, 2, 3, D3DFMT_UNKNOWN};
  }
  void TearDown() override {
    // Takes the test's hook off the shared engine, so that a later test does not call it. The
    // tests never delete the hooks they hand over.
    engine.setUserGlobals(nullptr);
    // Leaves the temporary directory before its owner, the member dir, is destroyed after
    // TearDown.
    std::filesystem::current_path(oldDirectory);
  }

  Trov::D3DInitParams& display() { return engine.getD3DInitParams(); }

  // Puts the little-endian byte order mark, FF FE, in front of the encoded text, the same two
  // bytes that save() is expected to write.
  static std::string utf16File(const std::wstring& text) { return "\xFF\xFE" + win32::wideToUtf16le(text); }

  TrovEngine& engine = TrovEngine::getInstance();
  testsupport::TempDir dir;
  std::filesystem::path oldDirectory;
};

TEST_F(ConfigFileTest, SaveWritesTheTreeAsUtf16InItsOrder) {
  engine.setUserGlobals(new TestGlobals(true));
  ASSERT_TRUE(engine.save(L"config.cfg"));
  const std::string bytes = dir.read("config.cfg");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");

  Trov::XMLNode root;
  // The 0 makes load() read a file of that name. Reading the tree directly checks the saved layout
  // without relying on the engine's own load().
  ASSERT_TRUE(root.load(L"config.cfg", 0));
  EXPECT_EQ(root.getName(), L"MyEngineParams");
  ASSERT_EQ(root.getChildCount(), 2);
  EXPECT_EQ(root.getChild(L"", 0)->getName(), L"API_PARAMS");
  EXPECT_EQ(root.getChild(L"API_PARAMS")->getAttribute(L"MARK")->getValue(), L"saved");
  const Trov::XMLNode* params = root.getChild(L"", 1);
  EXPECT_EQ(params->getName(), L"ENGINE_PARAMS");
  const wchar_t* blocks[] = {L"D3DINITPARAMS", L"SOUNDINITPARAMS", L"DINPUTINITPARAMS", L"PHYSXPARAMS"};
  ASSERT_EQ(params->getChildCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(params->getChild(L"", i)->getName(), blocks[i]);

  // Read back: the values and the hook's node.
  display().m_displayMode = {0, 0, 0, D3DFMT_UNKNOWN};
  // A new hook with an empty mark, so that "saved" must have been read back from the file and
  // cannot be left over from the hook that wrote it.
  auto* globals = new TestGlobals(true);
  engine.setUserGlobals(globals);
  EXPECT_TRUE(engine.load(L"config.cfg"));
  EXPECT_EQ(display().m_displayMode.Width, 1u);
  EXPECT_EQ(display().m_displayMode.RefreshRate, 3u);
  EXPECT_EQ(globals->loadedMark, L"saved");
}

// A missing folder makes save() return false. It is not created on the way.
TEST_F(ConfigFileTest, SaveToAPlaceThatCannotBeWrittenFails) {
  EXPECT_FALSE(engine.save(L"no such folder\\config.cfg"));
}

// Nothing that is not a configuration changes a parameter.
TEST_F(ConfigFileTest, UnreadableFilesLeaveTheParameters) {
  // The binary case gives its length, 7, because its first byte is zero and a plain C string would
  // end right there, making it the empty case again.
  const std::string cases[] = {
      "",                                              // empty
      std::string("\x00\x01\x02\xff\xfe\x80\x00", 7),  // binary
      "just some words, no tags",
      "\xFF\xFE",  // a mark and nothing else
  };
  // Comes before the loop, while no file has been written yet. From then on config.cfg exists.
  EXPECT_FALSE(engine.load(L"config.cfg"));  // missing
  for (const std::string& bytes : cases) {
    dir.write("config.cfg", bytes);
    EXPECT_FALSE(engine.load(L"config.cfg"));
    EXPECT_EQ(display().m_displayMode.Width, 1u);
    EXPECT_EQ(display().m_displayMode.Height, 2u);
  }
}

TEST_F(ConfigFileTest, PartialAndHostileFiles) {
  struct Case {
    std::string bytes;
    bool result;
    UINT width;  // the display width afterwards
  };
  // The root's name is not checked, as the "X" case shows, and plain bytes without a byte order
  // mark are read too. A width too large for an int stops at 2147483647. A file cut off after a
  // complete attribute keeps it, giving 800, whereas one cut off before the value leaves the width
  // at 1.
  const Case cases[] = {
      {"<MyEngineParams/>", true, 1},  // no ENGINE_PARAMS: nothing changes
      {"<MyEngineParams><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=\"640\"/></D3DINITPARAMS>"
       "</ENGINE_PARAMS></MyEngineParams>",
       true, 640},
      {utf16File(L"<X><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=\"99999999999999\" RES_Y=\"-1\"/>"
                 L"</D3DINITPARAMS></ENGINE_PARAMS></X>"),
       true, 2147483647u},
      // Unclosed and truncated trees keep what was read.
      {"<MyEngineParams><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=\"800\"/><PRESENTER_PARAMS", true, 800},
      {"<MyEngineParams><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=", true, 1},
  };
  for (const Case& c : cases) {
    // Reset for each case, since the first and last expect the old width 1 and would otherwise see
    // the one set by the case before.
    display().m_displayMode = {1, 2, 3, D3DFMT_UNKNOWN};
    dir.write("config.cfg", c.bytes);
    EXPECT_EQ(engine.load(L"config.cfg"), c.result) << c.bytes;
    EXPECT_EQ(display().m_displayMode.Width, c.width) << c.bytes;
  }
}

TEST_F(ConfigFileTest, RefusedSettingsFailTheLoadAfterTheEngineBlocks) {
  // PHYSXPARAMS stands before D3DINITPARAMS here, the reverse of the order save() writes. Both are
  // still read, so loading does not depend on the order of the blocks.
  dir.write("config.cfg",
            "<MyEngineParams><API_PARAMS MARK=\"m\"/><ENGINE_PARAMS><PHYSXPARAMS INIT_PHYSX=\"1\"/>"
            "<D3DINITPARAMS><DISP_MODE RES_X=\"320\"/></D3DINITPARAMS></ENGINE_PARAMS></MyEngineParams>");
  auto* globals = new TestGlobals(false);
  engine.setUserGlobals(globals);
  // The refusal decides only the return value. The hook has seen its node, and the display and
  // physics values stay applied, so a failed load does not mean unchanged parameters.
  EXPECT_FALSE(engine.load(L"config.cfg"));
  EXPECT_EQ(globals->loadedMark, L"m");
  EXPECT_EQ(display().m_displayMode.Width, 320u);
  EXPECT_TRUE(engine.getPhysXInitParams().m_initPhysX);
}

}  // namespace
