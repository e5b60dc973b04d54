// The program end to end: build/bin/tolvo started headless in a temporary
// working directory, stopped with SIGTERM (sent at once but blocked until
// the program installed its handlers), its exit code and the files it left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/GOBWriter.h"
#include "engine/core/XMLNode.h"
#include "platform/win32/textcodec.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Outcome;

pid_t startProgram(const testsupport::TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, bool terminate, sigset_t& oldMask) {
  return testsupport::startProgram(TOLVO_PROGRAM, dir, args, env, terminate, oldMask);
}

using testsupport::finishProgram;

Outcome runProgram(const testsupport::TempDir& dir, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, bool terminate) {
  return testsupport::runProgram(TOLVO_PROGRAM, dir, args, env, terminate);
}

// The saved "config.cfg" as a tree; null when it is not UTF-16LE with the mark.
std::unique_ptr<Trov::XMLNode> savedConfig(const testsupport::TempDir& dir) {
  const std::string bytes = dir.read("config.cfg");
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return nullptr;
  auto root = std::make_unique<Trov::XMLNode>();
  if (!root->load(win32::utf16leToWide(bytes.data() + 2, bytes.size() - 2), 1)) return nullptr;
  return root;
}

// An attribute of a node below ENGINE_PARAMS, as text ("" when missing).
std::wstring engineValue(const Trov::XMLNode& root, std::initializer_list<const wchar_t*> path,
                         const wchar_t* attribute) {
  const Trov::XMLNode* node = root.getChild(L"ENGINE_PARAMS");
  for (const wchar_t* name : path) node = node != nullptr ? node->getChild(name) : nullptr;
  const Trov::XMLAttribute* a = node != nullptr ? node->getAttribute(attribute) : nullptr;
  return a != nullptr ? a->getValue() : L"";
}

std::wstring displayWidth(const Trov::XMLNode& root) {
  return engineValue(root, {L"D3DINITPARAMS", L"DISP_MODE"}, L"RES_X");
}

std::string configWithWidth(const std::string& width, const std::string& extra = "") {
  return "<MyEngineParams><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=\"" + width +
         "\" RES_Y=\"200\" REFRESH_RATE=\"60\"/><PRESENTER_PARAMS FULLSCREEN=\"0\" SWAP_EFFECT=\"1\"/>"
         "</D3DINITPARAMS>" +
         extra + "</ENGINE_PARAMS></MyEngineParams>";
}

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                            "TOLVO_NO_MESSAGEBOX=1"};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir.path() / "logs"); }
  // Starts the program on the X display, without the intro.
  pid_t startOnDisplay(const std::string& display, sigset_t& oldMask) {
    // X's session libraries keep a little memory to the end of the process,
    // which a sanitizer build would report as the program's.
    dir.write("lsan.supp", "leak:libdbus-1.so\n");
    return startProgram(dir, {"-SHOW_VIDEO 0"},
                        {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1", "DISPLAY=" + display,
                         "WAYLAND_DISPLAY", "LSAN_OPTIONS=suppressions=" + dir.path("lsan.supp")},
                        false, oldMask);
  }
  testsupport::TempDir dir;
};

TEST_F(ProgramTest, RunsHeadlessAndEndsCleanlyOnSigterm) {
  const Outcome outcome = runProgram(dir, {"-SHOW_VIDEO", "0"}, kHeadless, true);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;

  const std::string mainLog = dir.read("logs/logfile.log");
  EXPECT_EQ(mainLog.rfind("WinMain\n", 0), 0u) << mainLog.substr(0, 80);

  auto root = savedConfig(dir);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getName(), L"MyEngineParams");
  ASSERT_EQ(root->getChildCount(), 2);
  EXPECT_EQ(root->getChild(L"", 0)->getName(), L"API_PARAMS");
  EXPECT_EQ(root->getChild(L"", 1)->getName(), L"ENGINE_PARAMS");
  // Without "config.cfg" the program asks for full screen 1024 x 768 at 75 Hz;
  // the device runs in the closest mode the adapter lists (the headless
  // adapter lists its modes at 60 Hz) and the wish is what is saved.
  EXPECT_EQ(displayWidth(*root), L"1024");
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"DISP_MODE"}, L"RES_Y"), L"768");
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"DISP_MODE"}, L"REFRESH_RATE"), L"75");
  EXPECT_NE(dir.read("logs/TrovRenderInterface.log").find("this run uses 1024x768 at 60 Hz, the saved setting stays"),
            std::string::npos);
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"PRESENTER_PARAMS"}, L"FULLSCREEN"), L"1");
  EXPECT_TRUE(fs::exists(dir.path() / "logs" / "window.log"));
}

// Killed without warning, the program leaves what it logged: a warning is in
// its file at once, an ordinary line once its frame has ended.
TEST_F(ProgramTest, LinesSurviveAKill) {
  sigset_t oldMask;
  const pid_t pid = startProgram(dir, {"-SHOW_VIDEO 0 -NO_SUCH_SWITCH 1"}, kHeadless, false, oldMask);
  ASSERT_NE(pid, 0);
  const auto logged = [&](const char* file, const char* line) {
    return dir.read(std::string("logs/") + file).find(line) != std::string::npos;
  };
  const std::time_t deadline = std::time(nullptr) + testsupport::hangWaitSeconds();
  bool warning = false;
  bool info = false;
  while (!(warning && info) && std::time(nullptr) < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
    warning = logged("TrovEngine.log", "\"NO_SUCH_SWITCH 1\" ignored");
    info = logged("TrovRenderInterface.log", "Trov::D3DInterface::init succeded!");
    if (!(warning && info)) usleep(20000);
  }
  kill(pid, SIGKILL);
  const Outcome outcome = finishProgram(dir, pid, oldMask);
  EXPECT_FALSE(outcome.exited) << "the program ended before it was killed: " << outcome.errors;
  EXPECT_TRUE(logged("TrovEngine.log", "\"NO_SUCH_SWITCH 1\" ignored"));
  EXPECT_TRUE(logged("TrovRenderInterface.log", "Trov::D3DInterface::init succeded!"));
  EXPECT_TRUE(logged("logfile.log", "WinMain\n"));
}

// The settings the game always runs with win over the file's.
TEST_F(ProgramTest, ForcedInputAndPhysicsSettingsAreSaved) {
  dir.write("config.cfg",
            configWithWidth("320",
                            "<DINPUTINITPARAMS BUFFERED_KEYBOARD=\"0\" BUFFERED_MOUSE=\"0\" "
                            "MAX_POLL_RATE_MOUSE=\"99\" MAX_POLL_RATE_KEYBOARD=\"98\" KEY_REPEAT_RATE=\"9 9\"/>"
                            "<PHYSXPARAMS INIT_PHYSX=\"0\"/>"));
  const Outcome outcome = runProgram(dir, {"-SHOW_VIDEO 0"}, kHeadless, true);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  auto root = savedConfig(dir);
  ASSERT_NE(root, nullptr);
  // A window 320 wide needs no listed mode: it is what the player chose.
  EXPECT_EQ(displayWidth(*root), L"320");
  EXPECT_EQ(engineValue(*root, {L"PHYSXPARAMS"}, L"INIT_PHYSX"), L"1");
  EXPECT_EQ(engineValue(*root, {L"DINPUTINITPARAMS"}, L"BUFFERED_KEYBOARD"), L"1");
  EXPECT_EQ(engineValue(*root, {L"DINPUTINITPARAMS"}, L"BUFFERED_MOUSE"), L"1");
  EXPECT_EQ(engineValue(*root, {L"DINPUTINITPARAMS"}, L"MAX_POLL_RATE_MOUSE"), L"10");
  EXPECT_EQ(engineValue(*root, {L"DINPUTINITPARAMS"}, L"MAX_POLL_RATE_KEYBOARD"), L"10");
  EXPECT_EQ(engineValue(*root, {L"DINPUTINITPARAMS"}, L"KEY_REPEAT_RATE"), L"500 50");
}

// "config.cfg" is read through the search order, archive first: a copy in
// the archive hides the one on the disk.
TEST_F(ProgramTest, ArchiveCopyOfTheConfigurationWins) {
  const std::string archived = configWithWidth("640");
  std::string bytes;
  std::wstring error;
  ASSERT_TRUE(Trov::buildGOBArchive({{L"config.cfg", std::vector<std::uint8_t>(archived.begin(), archived.end())}},
                                    bytes, error));
  dir.write("tolvo_demo.gob", bytes);
  dir.write("config.cfg", configWithWidth("800"));
  const Outcome outcome = runProgram(dir, {"-SHOW_VIDEO 0"}, kHeadless, true);
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  auto root = savedConfig(dir);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(displayWidth(*root), L"640");
}

// Hostile command lines and files: the program starts, with the defaults
// where nothing usable was given, and ends normally.
TEST_F(ProgramTest, HostileInputStartsWithDefaults) {
  struct Case {
    std::vector<std::string> args;
    std::string config;  // empty: no file
    const wchar_t* width;
    const char* log;   // the log file that tells, under logs/
    const char* line;  // what it says
  };
  const Case cases[] = {
      {{"-LOG_MISC 99999999999999999999 -SHOW_VIDEO -- - -DEBUG \xff\x01 -X"},
       "",
       L"1024",
       "TrovEngine.log",
       "\"X\" ignored"},
      {{}, "", L"1024", "logfile.log", "WinMain"},  // the intro video cannot be played: start-up goes on
      {{"-SHOW_VIDEO 0"},
       std::string("\x00\xff\x13\x80garbage\x00\x01", 12),
       L"1024",
       "TrovEngine.log",
       "config.cfg cannot be read"},
      {{"-SHOW_VIDEO 0"}, "\xFF\xFE\x3C", L"1024", "TrovEngine.log", "config.cfg cannot be read"},
      // Absurd or missing sizes end up at the closest mode the adapter lists.
      {{"-SHOW_VIDEO 0"},
       configWithWidth("99999999999"),
       L"1920",
       "TrovRenderInterface.log",
       "Trov::D3DInterface::init succeded!"},
      {{"-SHOW_VIDEO 0"},
       "<MyEngineParams><ENGINE_PARAMS><D3DINITPARAMS><DISP_MODE RES_X=\"",
       L"640",
       "TrovRenderInterface.log",
       "Trov::D3DInterface::init succeded!"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir caseDir;
    fs::create_directories(caseDir.path() / "logs");
    if (!c.config.empty()) caseDir.write("config.cfg", c.config);
    const Outcome outcome = runProgram(caseDir, c.args, kHeadless, true);
    SCOPED_TRACE(c.config.substr(0, 40));
    ASSERT_TRUE(outcome.exited) << outcome.errors;
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    auto root = savedConfig(caseDir);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(displayWidth(*root), c.width);
    EXPECT_NE(caseDir.read(std::string("logs/") + c.log).find(c.line), std::string::npos) << c.log;
  }
}

// The intro is looked at only while the video is on: a damaged "intro.wmv"
// gets its one line in the game's log (none on stderr) and the start goes on;
// with "-SHOW_VIDEO 0" the file is never opened.
TEST_F(ProgramTest, TheIntroIsOpenedOnlyWithTheVideoOn) {
  const std::string damaged = std::string("\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8) + std::string(3000, '\x5a');
  for (const bool videoOn : {false, true}) {
    SCOPED_TRACE(videoOn);
    testsupport::TempDir caseDir;
    fs::create_directories(caseDir.path() / "logs");
    caseDir.write("intro.wmv", damaged);
    const Outcome outcome = runProgram(
        caseDir, videoOn ? std::vector<std::string>{} : std::vector<std::string>{"-SHOW_VIDEO", "0"}, kHeadless, true);
    ASSERT_TRUE(outcome.exited) << outcome.errors;
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_NE(savedConfig(caseDir), nullptr);
    const std::string log = caseDir.read("logs/Tolvo.log");
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("playVideo: intro.wmv:", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, videoOn ? 1u : 0u) << log;
    EXPECT_EQ(outcome.errors.find("dshow"), std::string::npos) << outcome.errors;
  }
}

// A broken "input.put": the defaults stay in force and the player's file is kept aside as it was ("input.put.broken")
// before anything writes that name.
TEST_F(ProgramTest, BrokenPlayerBindingsAreKeptAside) {
  const std::string broken = "<INPUTS><INPUT NAME=\"GAS\"><KEYS>\"|30|\"";
  dir.write("input.put", broken);
  const Outcome outcome = testsupport::runProgramOnceTheGameStarted(TOLVO_PROGRAM, dir, {"-SHOW_VIDEO 0"}, kHeadless);
  ASSERT_FALSE(outcome.timedOut) << outcome.errors;
  ASSERT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(dir.read("input.put.broken"), broken);
}

// When the window cannot be made, init fails: a "Fehler!" message, exit
// code -1, and "config.cfg" is written all the same.
TEST_F(ProgramTest, InitFailureGivesMinusOneAndStillSaves) {
  const Outcome outcome =
      runProgram(dir, {"-SHOW_VIDEO", "0"},
                 {"SDL_VIDEODRIVER=no_such_driver", "TOLVO_NO_MESSAGEBOX=1", "DISPLAY", "WAYLAND_DISPLAY"}, false);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.errors.find("Fehler!"), std::string::npos) << outcome.errors;
  EXPECT_NE(outcome.errors.find("createWindow() schlug fehl"), std::string::npos) << outcome.errors;
  auto root = savedConfig(dir);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(displayWidth(*root), L"1024");
}

// Not told to run headless and given no display, the program does not run
// unseen on SDL's offscreen driver: it ends and says why.
TEST_F(ProgramTest, NoDisplayIsNamedAsTheReason) {
  const Outcome outcome = runProgram(
      dir, {"-SHOW_VIDEO 0"},
      {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "TOLVO_NO_MESSAGEBOX=1", "DISPLAY", "WAYLAND_DISPLAY"}, false);
  ASSERT_FALSE(outcome.timedOut);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.errors.find("no display"), std::string::npos) << outcome.errors;
  EXPECT_NE(outcome.errors.find("SDL_VIDEODRIVER=offscreen"), std::string::npos) << outcome.errors;
}

// An X server started next to the program ("Xvfb :N & DISPLAY=:N tolvo")
// may come up after it: the program waits for it and opens its window there.
TEST_F(ProgramTest, WaitsForAnXServerThatIsStillStarting) {
  if (!testsupport::XServer::available()) GTEST_SKIP() << "no Xvfb here";
  const std::string display = ":" + std::to_string(500 + getpid() % 400);
  dir.write("config.cfg", configWithWidth("320"));
  sigset_t oldMask;
  const pid_t game = startOnDisplay(display, oldMask);
  ASSERT_NE(game, 0);
  // The server starts once the program waits for it.
  const std::time_t deadline = std::time(nullptr) + testsupport::hangWaitSeconds();
  bool waiting = false;
  while (!waiting && std::time(nullptr) < deadline && waitpid(game, nullptr, WNOHANG) == 0) {
    waiting = dir.read("stderr.txt").find("waiting for the X display") != std::string::npos;
    if (!waiting) usleep(20000);
  }
  std::optional<testsupport::XServer> server;
  if (waiting) server.emplace("640x480x24", display);
  const bool spawned = server && server->running();

  bool opened = false;
  while (spawned && !opened && std::time(nullptr) < deadline && waitpid(game, nullptr, WNOHANG) == 0) {
    opened = dir.read("logs/window.log").find("createWindow succeded!") != std::string::npos;
    if (!opened) usleep(50000);
  }
  kill(game, SIGTERM);
  const Outcome outcome = finishProgram(dir, game, oldMask);
  server.reset();
  ASSERT_TRUE(waiting) << outcome.errors;
  ASSERT_TRUE(spawned) << "Xvfb does not start";
  EXPECT_TRUE(opened) << outcome.errors;
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  // Never fell back to another driver (Wayland's complaint) or to no display.
  EXPECT_EQ(outcome.errors.find("XDG_RUNTIME_DIR"), std::string::npos) << outcome.errors;
  EXPECT_EQ(outcome.errors.find("did not start"), std::string::npos) << outcome.errors;
}

// The size of the program's window "Tolvo" as the X server has it ("" when
// there is none): the largest of the program's windows (SDL keeps a 1 x 1
// helper window beside it), asked of xdotool or else of xwininfo.
std::string tolvoWindowSize(const std::string& display) {
  const bool xdotool = access("/usr/bin/xdotool", X_OK) == 0;
  const std::string command = "DISPLAY=" + display +
                              (xdotool ? " xdotool search --name '^Tolvo$' getwindowgeometry %@ 2>/dev/null"
                                       : " xwininfo -root -tree 2>/dev/null");
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string best;
  long bestArea = 0;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* size = nullptr;
    if (xdotool) {
      size = std::strstr(line, "Geometry: ");
      if (size != nullptr) size += 10;
    } else if (std::strstr(line, "\"Tolvo\"") != nullptr) {
      size = std::strstr(line, ")  ");
      if (size != nullptr) size += 3;
    }
    int w = 0, h = 0;
    if (size == nullptr || std::sscanf(size, "%dx%d", &w, &h) != 2) continue;
    if (long(w) * h > bestArea) bestArea = long(w) * h, best = std::to_string(w) + "x" + std::to_string(h);
  }
  pclose(pipe);
  return best;
}

// A first start (no "config.cfg") on an X server without a window manager,
// which never grants full screen: the window still gets the default mode's
// 1024 x 768 (not its first 100 x 100 with the picture shrunk into it), and
// that is the size "config.cfg" keeps.
TEST_F(ProgramTest, FirstStartOnABareXServerOpens1024x768AndSavesIt) {
  if (!testsupport::XServer::available()) GTEST_SKIP() << "no Xvfb here";
  if (access("/usr/bin/xdotool", X_OK) != 0 && access("/usr/bin/xwininfo", X_OK) != 0)
    GTEST_SKIP() << "neither xdotool nor xwininfo here";
  testsupport::XServer server("1280x1024x24");
  ASSERT_TRUE(server.running()) << "Xvfb does not start";
  const std::string& display = server.display();
  sigset_t oldMask;
  const pid_t game = startOnDisplay(display, oldMask);
  ASSERT_NE(game, 0);
  std::time_t deadline = std::time(nullptr) + testsupport::hangWaitSeconds();
  bool started = false;
  while (!started && std::time(nullptr) < deadline && waitpid(game, nullptr, WNOHANG) == 0) {
    started = dir.read("logs/TrovRenderInterface.log").find("init succeded!") != std::string::npos;
    if (!started) usleep(50000);
  }
  // The server has the window's size once it has taken the requests.
  std::string size;
  deadline = std::time(nullptr) + testsupport::hangWaitSeconds();
  while (started && size != "1024x768" && std::time(nullptr) < deadline) {
    size = tolvoWindowSize(display);
    if (size != "1024x768") usleep(100000);
  }
  kill(game, SIGTERM);
  const Outcome outcome = finishProgram(dir, game, oldMask);
  ASSERT_TRUE(started) << outcome.errors;
  EXPECT_EQ(size, "1024x768");
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  auto root = savedConfig(dir);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"WINDOW"}, L"SIZE_X"), L"1024");
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"WINDOW"}, L"SIZE_Y"), L"768");
  EXPECT_EQ(displayWidth(*root), L"1024");
  EXPECT_EQ(engineValue(*root, {L"D3DINITPARAMS", L"PRESENTER_PARAMS"}, L"FULLSCREEN"), L"1");
}

// The X display going away under the running game (a logout, a closed remote
// display): the game ends at once with exit code 1, its log's last line says
// why, and the files it had written stay as they were (nothing is written
// half on the way out).
TEST_F(ProgramTest, EndsAtOnceWhenItsDisplayGoesAway) {
  if (!testsupport::XServer::available()) GTEST_SKIP() << "no Xvfb here";
  testsupport::XServer server;
  ASSERT_TRUE(server.running()) << "Xvfb does not start";
  const std::string config = configWithWidth("320");
  dir.write("config.cfg", config);
  sigset_t oldMask;
  const pid_t game = startOnDisplay(server.display(), oldMask);
  ASSERT_NE(game, 0);
  // The game runs and draws.
  const bool drawing = testsupport::awaitWritten(dir, game, "logs/Tolvo.log", "Tolvo::render: first frame");
  server.stop();
  // Bounded by finishProgram: a game that hangs on the dead display is killed.
  const Outcome outcome = finishProgram(dir, game, oldMask);
  ASSERT_TRUE(drawing) << outcome.errors;
  EXPECT_FALSE(outcome.timedOut) << outcome.errors;
  EXPECT_TRUE(outcome.exited) << outcome.errors;
  EXPECT_EQ(outcome.status, 1) << outcome.errors;
  EXPECT_NE(outcome.errors.find("Video: the X display \"" + server.display() + "\" is gone: the program ends at once"),
            std::string::npos)
      << outcome.errors;
  const std::string log = dir.read("logs/Tolvo.log");
  const std::string last = "WinMain: the display is gone; the game ends at once (the player's files as last saved)\n";
  ASSERT_GE(log.size(), last.size()) << log;
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << log;
  EXPECT_EQ(dir.read("config.cfg"), config) << "config.cfg is left as it was";
}

}  // namespace
