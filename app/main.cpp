// The program: hands the command line to WinMain and returns its result.
//
// SIGINT and SIGTERM close the program the way closing its window does (the
// main loop ends, "config.cfg" is written). A program started with these
// signals blocked still reacts to them. Once WinMain has returned they end
// the program the default way.
#include <csignal>
#include <string>

#include "app/WinMain.h"

int main(int argc, char** argv) {
  win32::installTerminationHandlers();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int result = WinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  // No message is pumped any more: a signal during the teardown that follows
  // ends the program the default way.
  win32::removeTerminationHandlers();
  return result;
}
