/*
 * Checks the system side of the Win32 layer: message boxes, the console and its window, screen
 * metrics, COM start-up counts and GUIDs. Much of this state belongs to the process, so the tests
 * clear it or put it back: EnvVar restores environment variables, the Console fixture frees the
 * console, and the metrics test sets the default size again. What would appear on a screen is
 * observed through captured stderr and through records such as takeMessageBoxes and
 * consoleWindowState.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/com.h"
#include "platform/win32/errors.h"
#include "platform/win32/system.h"

namespace {

using ::testing::HasSubstr;

// Sets (or clears, with null) an environment variable for one scope.
class EnvVar {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The name
  // is kept as a bare pointer, so it must outlive the object; string literals do.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    // An empty optional means the variable was not set before, which differs from being set to an
    // empty string, so it is removed again.
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(MessageBox, NeverBlocksWithoutADisplay) {
  {
    EnvVar display("DISPLAY", ":0");
    EnvVar driver("SDL_VIDEODRIVER", "offscreen");
    // Cleared so that the refusal can come from the driver alone.
    EnvVar off("TOLVO_NO_MESSAGEBOX", nullptr);
    EXPECT_FALSE(win32::messageBoxMayBlock());
  }
  {
    EnvVar display("DISPLAY", ":0");
    // The capital letter shows that the driver name is compared ignoring case.
    EnvVar driver("SDL_VIDEODRIVER", "Dummy");
    EXPECT_FALSE(win32::messageBoxMayBlock());
  }
  {
    EnvVar display("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    EnvVar driver("SDL_VIDEODRIVER", nullptr);
    EXPECT_FALSE(win32::messageBoxMayBlock());
  }
  {
    EnvVar display("WAYLAND_DISPLAY", "wayland-0");
    EnvVar driver("SDL_VIDEODRIVER", nullptr);
    // A display is named and no headless driver is set, so this variable alone causes the refusal.
    EnvVar off("TOLVO_NO_MESSAGEBOX", "1");
    EXPECT_FALSE(win32::messageBoxMayBlock());
  }
  {
    EnvVar display("DISPLAY", ":0");
    EnvVar driver("SDL_VIDEODRIVER", "x11");
    EnvVar off("TOLVO_NO_MESSAGEBOX", nullptr);
    EXPECT_TRUE(win32::messageBoxMayBlock());  // only asked, never shown here
  }
}

TEST(MessageBox, ReportsOnStderrAndAnswersWithTheDefaultButton) {
  EnvVar display("DISPLAY", ":0");  // a display is named, but the driver is headless
  EnvVar driver("SDL_VIDEODRIVER", "offscreen");
  // Empties the record, because the box count is checked at the end.
  win32::takeMessageBoxes();
  const struct {
    UINT type;
    int result;
  } cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, IDOK},
      {MB_YESNO | MB_ICONINFORMATION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
  };
  // The answer is the button that MB_DEFBUTTON selects, counted from the left: the second of Yes
  // and No gives IDNO, the second of Abort, Retry and Ignore gives IDRETRY. Without such a flag it
  // is the first.
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const int result = MessageBoxW(nullptr, L"createWindow() schlug fehl", L"Fehler!", c.type);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << c.type;
    EXPECT_EQ(err, "Fehler!: createWindow() schlug fehl\n");
  }
  ::testing::internal::CaptureStderr();
  MessageBoxW(nullptr, L"Gr\u00fc\u00dfe", nullptr, MB_OK);
  // A null caption is replaced by "Error". The literal is split because a hex escape takes in all
  // hex digits that follow, and the "e" after \x9f is one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: Gr\xc3\xbc\xc3\x9f"
            "e\n");

  const auto boxes = win32::takeMessageBoxes();
  // One record per call: the table's cases and the box with the null caption.
  ASSERT_EQ(boxes.size(), std::size(cases) + 1);
  EXPECT_EQ(boxes[0].caption, L"Fehler!");
  EXPECT_EQ(boxes[0].text, L"createWindow() schlug fehl");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  EXPECT_TRUE(win32::takeMessageBoxes().empty());
}

class Console : public ::testing::Test {
 protected:
  // The console is shared by the process, so one left by an earlier test is released first. The
  // result is ignored, as there may be none.
  void SetUp() override { FreeConsole(); }
  void TearDown() override {
    FreeConsole();
    // Takes away a handler that a test installed; otherwise later tests would still reach it.
    win32::setWindowPlacementHandler({});
  }
};

TEST_F(Console, OutputNeedsAnAllocatedConsole) {
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
  EXPECT_EQ(GetConsoleWindow(), nullptr);
  // Starts at 99 so that the 0 below proves the failing call writes the count.
  DWORD written = 99;
  EXPECT_FALSE(WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"lost", 4, &written, nullptr));
  EXPECT_EQ(written, 0u);

  // The logger's sequence: allocate; on failure free and allocate again.
  EXPECT_TRUE(AllocConsole());
  // A process has at most one console, so a second allocation fails until the first is freed.
  EXPECT_FALSE(AllocConsole());
  EXPECT_TRUE(FreeConsole());
  EXPECT_TRUE(AllocConsole());

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(out, nullptr);
  const std::wstring line = L"Trov::TrovEngine::init sch\u00f6n\n";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(SetConsoleTextAttribute(out, 4));
  EXPECT_TRUE(WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
  // Captured stderr is no terminal, so no colour sequences are mixed in.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Trov::TrovEngine::init sch\xc3\xb6n\n");
  // The count is in wide characters, not in the bytes sent out: the "ö" is one here but two bytes
  // in the captured text.
  EXPECT_EQ(written, line.size());
  EXPECT_EQ(win32::consoleWindowState().textAttribute, 4);

  EXPECT_TRUE(CloseHandle(out));
  // The closed handle keeps its value in out, and both writing to it and closing it again must be
  // refused.
  EXPECT_FALSE(WriteConsoleW(out, L"x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(out));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST_F(Console, WindowPlacementIsRecorded) {
  ASSERT_TRUE(AllocConsole());
  HWND console = GetConsoleWindow();
  ASSERT_NE(console, nullptr);
  const int width = 660 + 2 * GetSystemMetrics(SM_CXFRAME);
  const int height = 430 + GetSystemMetrics(SM_CYFRAME);
  const int left = GetSystemMetrics(SM_CXFULLSCREEN) - width;
  const int top = GetSystemMetrics(SM_CYFULLSCREEN) - 410;
  // The call takes a width and a height, while the recorded rectangle holds edges, so right is
  // left + width and bottom is top + height.
  EXPECT_TRUE(SetWindowPos(console, HWND_NOTOPMOST, left, top, width, height, SWP_SHOWWINDOW | SWP_FRAMECHANGED));
  win32::ConsoleWindowState state = win32::consoleWindowState();
  EXPECT_EQ(state.rect.left, left);
  EXPECT_EQ(state.rect.top, top);
  EXPECT_EQ(state.rect.right, left + width);
  EXPECT_EQ(state.rect.bottom, top + height);
  EXPECT_EQ(state.insertAfter, HWND_NOTOPMOST);
  EXPECT_TRUE(state.visible);

  // ShowWindow returns whether the window was visible before, not whether the call worked.
  EXPECT_TRUE(ShowWindow(console, SW_HIDE));   // was visible
  EXPECT_FALSE(ShowWindow(console, SW_SHOW));  // was hidden
  EXPECT_TRUE(win32::consoleWindowState().visible);

  FreeConsole();
  // The old window handle outlives its console and is now treated like an unknown window.
  EXPECT_FALSE(ShowWindow(console, SW_SHOW));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A lambda without captures can reach only static storage, hence a global. -1 means that no
// command has arrived.
int g_forwardedShow = -1;

TEST_F(Console, OtherWindowsGoToTheWindowLayer) {
  // An invented handle that does not belong to the console. Without a handler such windows are
  // refused; with one, the command and the return value pass through it.
  auto* other = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x1234));
  EXPECT_FALSE(ShowWindow(other, SW_SHOW));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(SetWindowPos(other, HWND_TOP, 0, 0, 1, 1, 0));

  win32::WindowPlacementHandler handler;
  handler.showWindow = [](HWND, int cmd) -> BOOL {
    g_forwardedShow = cmd;
    return TRUE;
  };
  win32::setWindowPlacementHandler(handler);
  EXPECT_TRUE(ShowWindow(other, SW_SHOWDEFAULT));
  EXPECT_EQ(g_forwardedShow, SW_SHOWDEFAULT);
}

// The low four bits are the foreground, the next four the background, with 8 for bright. Red is 4
// and blue 1 in the attribute but 1 and 4 in ANSI, so these bits change places: 4 gives 31. 0x1F
// is bright white, 97, on blue, 44. A background of 0 is left out of the sequence.
TEST(ConsoleColours, AttributesBecomeAnsiSequences) {
  const struct {
    WORD attribute;
    const char* sequence;
  } cases[] = {
      {4, "\x1b[0;31m"}, {6, "\x1b[0;33m"},  {2, "\x1b[0;32m"},       {7, "\x1b[0;37m"},
      {1, "\x1b[0;34m"}, {12, "\x1b[0;91m"}, {0x1F, "\x1b[0;97;44m"}, {0xC0, "\x1b[0;30;101m"},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::ansiSequenceFor(c.attribute), c.sequence) << c.attribute;
}

// The full-screen height is 48 less than the screen height: 768 gives 720 and 1080 gives 1032. An
// unknown index yields 0.
TEST(SystemMetrics, DefaultScreenUntilTheWindowLayerReports) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 720);
  EXPECT_GT(GetSystemMetrics(SM_CXFRAME), 0);
  EXPECT_EQ(GetSystemMetrics(9999), 0);
  win32::setScreenSize(1920, 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 1032);
  win32::setScreenSize(0, -5);  // ignored
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  // The size is kept for the process, so the default is restored for whatever test runs next.
  win32::setScreenSize(1024, 768);
}

TEST(Com, InitialiseCountsPerThread) {
  // The count belongs to a thread, so a new thread is sure to begin at zero. S_FALSE also counts
  // as a start and needs its own CoUninitialize; after two of them the next start is a first one
  // again.
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
  }).join();
}

TEST(Com, GuidsAreRandomVersionFour) {
  GUID a{}, b{};
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  for (const GUID& g : {a, b}) {
    // The top four bits of Data3 hold the version, 4 for random GUIDs; the top two bits of
    // Data4[0] must be binary 10, the standard variant.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
  }
  EXPECT_FALSE(a.Data1 == b.Data1 && a.Data2 == b.Data2 && std::equal(a.Data4, a.Data4 + 8, b.Data4));
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
