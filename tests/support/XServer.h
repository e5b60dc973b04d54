// An X server of a test's own: Xvfb on a free display number or a given one
// (it names the number once it accepts connections), for tests that run a program on
// a real display. Ended with the object, or earlier by stop() (a display that
// goes away under a program). POSIX only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class XServer {
 public:
  static constexpr const char* kProgram = "/usr/bin/Xvfb";
  static bool available() { return access(kProgram, X_OK) == 0; }

  // Starts the server with one screen of that size ("640x480x24"), on the
  // display given (":N") or else a free one, and waits until it accepts
  // connections; running() tells whether it does.
  explicit XServer(const std::string& screen = "640x480x24", const std::string& display = "") {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) return;
    std::vector<std::string> args = {kProgram,    "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", screen,
                                     "-nolisten", "tcp"};
    if (!display.empty()) args.insert(args.begin() + 1, display);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, kProgram, &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    close(numberPipe[1]);
    if (spawned != 0) pid_ = 0;
    char number[32] = {};
    const ssize_t got = pid_ != 0 ? read(numberPipe[0], number, sizeof number - 1) : -1;
    close(numberPipe[0]);
    for (ssize_t i = 0; i < got && number[i] >= '0' && number[i] <= '9'; ++i) display_ += number[i];
    if (!display_.empty()) display_ = ":" + display_;
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return pid_ != 0 && !display_.empty(); }
  // ":N".
  const std::string& display() const { return display_; }
  // Ends the server and waits for its end.
  void stop() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

}  // namespace testsupport
