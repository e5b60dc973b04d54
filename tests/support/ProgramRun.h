// Runs a program of the build (the game) as a child process in a test's
// temporary folder: headless settings through its environment, its stdout
// and stderr into "stdout.txt" and "stderr.txt" there, its end awaited with
// a bound that only a hang reaches (HangLimit.h): then the program is killed
// and the test fails naming it. POSIX only; one child at a time per test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/HangLimit.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace testsupport {

struct Outcome {
  bool exited = false;
  int status = -1;
  bool timedOut = false;
  std::string errors;  // what the program wrote to stderr
};

// Starts the program in dir with the arguments; env entries replace the
// variables of the same name ("NAME" alone removes one). With terminate set,
// SIGTERM is sent at once (it stays pending until the program unblocks it).
// SIGCHLD is blocked in the caller until finishProgram. 0 when it cannot start.
inline pid_t startProgram(const char* program, const TempDir& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, bool terminate, sigset_t& oldMask) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& change : env) {
      const std::string name = change.substr(0, change.find('='));
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) environment.push_back(entry);
  }
  for (const std::string& change : env)
    if (change.find('=') != std::string::npos) environment.push_back(change);

  std::vector<std::string> argvStrings = {program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  sigset_t childSignals;
  sigemptyset(&childSignals);
  sigaddset(&childSignals, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &childSignals, &oldMask);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t blocked;
  sigemptyset(&blocked);
  if (terminate) sigaddset(&blocked, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return 0;
  }
  if (terminate) kill(pid, SIGTERM);
  return pid;
}

// The command line of a running process ("" when it is gone).
inline std::string commandLineOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string line;
  for (const char c : bytes) line += c == '\0' ? ' ' : c;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Waits for the program's end, bounded only against a hang (hangWaitSeconds);
// a program still running then is killed, and the test fails naming it.
// Gives back the caller's signal mask.
inline Outcome finishProgram(const TempDir& dir, pid_t pid, const sigset_t& oldMask) {
  Outcome outcome;
  sigset_t childSignals;
  sigemptyset(&childSignals);
  sigaddset(&childSignals, SIGCHLD);
  const int bound = hangWaitSeconds();
  const std::time_t deadline = std::time(nullptr) + bound;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const std::time_t now = std::time(nullptr);
    if (now >= deadline) {
      ADD_FAILURE() << "the program \"" << commandLineOf(pid) << "\" (pid " << pid << ", in " << dir.path().string()
                    << ") did not end within " << bound << " s: it hangs; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      outcome.timedOut = true;
      break;
    }
    timespec wait{deadline - now, 0};
    sigtimedwait(&childSignals, nullptr, &wait);  // wakes when the child ends
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.errors = dir.read("stderr.txt");
  return outcome;
}

// Starts the program and waits for its end (bounded as finishProgram).
inline Outcome runProgram(const char* program, const TempDir& dir, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, bool terminate) {
  sigset_t oldMask;
  const pid_t pid = startProgram(program, dir, args, env, terminate, oldMask);
  if (pid == 0) return Outcome{};
  return finishProgram(dir, pid, oldMask);
}

// Waits until the file under dir holds the text (a log line), only while the
// program runs and bounded only against a hang (hangWaitSeconds). True when
// it came.
inline bool awaitWritten(const TempDir& dir, pid_t pid, const std::string& file, const std::string& text) {
  const std::time_t deadline = std::time(nullptr) + hangWaitSeconds();
  for (;;) {
    if (dir.read(file).find(text) != std::string::npos) return true;
    if (std::time(nullptr) >= deadline || waitpid(pid, nullptr, WNOHANG) != 0) return false;
    usleep(10000);
  }
}

// A player's start and close: starts the program, waits (bounded only
// against a hang) until the game has started (the menu world's load finished: its log has the
// line once the main loop's first pass has ended), then closes it with
// SIGTERM and waits for its end. A SIGTERM sent at once would end the program
// before the game starts. timedOut also when the game never started.
inline Outcome runProgramOnceTheGameStarted(const char* program, const TempDir& dir,
                                            const std::vector<std::string>& args, const std::vector<std::string>& env) {
  sigset_t oldMask;
  const pid_t pid = startProgram(program, dir, args, env, false, oldMask);
  if (pid == 0) return Outcome{};
  const bool started = awaitWritten(dir, pid, "logs/Tolvo.log", "m_loadstatus = LOAD_FINISHED");
  kill(pid, SIGTERM);
  Outcome outcome = finishProgram(dir, pid, oldMask);
  if (!started) outcome.timedOut = true;
  return outcome;
}

}  // namespace testsupport
