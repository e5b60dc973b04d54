// The X display going away under a program with a window (a logout, a closed
// remote display): the program ends at once with its last lines, and no
// handler at its exit calls into the dead connection.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/window.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

HWND g_window = nullptr;

void say(const char* line) {
  if (write(2, line, std::strlen(line)) < 0) return;
}

LRESULT CALLBACK plainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

// The child: a window on the display, destroyed by an exit handler (as the
// engine's window is, by the engine object's static teardown), a display-lost
// handler that writes the last line, and a loop that pumps and draws until
// the program ends.
[[noreturn]] void runWindowProgram(const std::string& display, int readyFd) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &plainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DISPLAYLOSTTEST";
  RegisterClassExW(&wc);
  g_window = CreateWindowExW(0, L"DISPLAYLOSTTEST", L"gone", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, nullptr,
                             nullptr, wc.hInstance, nullptr);
  if (g_window == nullptr) _exit(3);
  std::atexit([] {
    say("exit handler: destroying the window\n");
    DestroyWindow(g_window);
  });
  win32::setDisplayLostHandler([] { say("display-lost handler: the last line\n"); });
  const char ready = 'r';
  if (write(readyFd, &ready, 1) != 1) _exit(4);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    SetWindowTextW(g_window, L"still here");
    usleep(5000);
  }
}

TEST(DisplayLost, TheProgramEndsAtOnceWithItsLastLine) {
  if (!testsupport::XServer::available()) GTEST_SKIP() << "no Xvfb here";
  testsupport::XServer server;
  ASSERT_TRUE(server.running()) << "Xvfb does not start";
  const std::string display = server.display();
  testsupport::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const int errors = open((dir.root() + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(errors, 2);
    runWindowProgram(display, ready[1]);
  }
  close(ready[1]);
  char byte = 0;
  const bool up = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  server.stop();

  // Bounded only against a hang (HangLimit.h): a program that hangs in its
  // exit handlers is killed.
  int status = 0;
  bool ended = false;
  const int bound = testsupport::hangWaitSeconds();
  const std::time_t deadline = std::time(nullptr) + bound;
  while (!(ended = waitpid(child, &status, WNOHANG) == child) && std::time(nullptr) < deadline) usleep(20000);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  const std::string errors = dir.read("stderr.txt");
  ASSERT_TRUE(up) << errors;
  EXPECT_TRUE(ended) << "still running " << bound << " s after the display went away: it hangs; killed\n" << errors;
  EXPECT_TRUE(WIFEXITED(status)) << errors;
  EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
  const std::string said = "Video: the X display \"" + display + "\" is gone: the program ends at once\n";
  const std::size_t at = errors.find(said);
  EXPECT_NE(at, std::string::npos) << errors;
  // The handler's line is the last; no exit handler ran.
  EXPECT_EQ(errors.substr(at + said.size()), "display-lost handler: the last line\n") << errors;
}

}  // namespace
