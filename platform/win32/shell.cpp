/*
 * Starts xdg-open on a web address and keeps a bounded record of the addresses asked for.
 * ShellExecuteW filters the request, records it under g_shellOpenMutex, then checks the
 * environment, and only after that spawns the opener, so a request denied for want of a display
 * still leaves a record for takeShellOpenRequests to drain. Results are small integers cast to
 * HINSTANCE, with no object behind them.
 */
#include "platform/win32/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cwctype>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/win32/errors.h"
#include "platform/win32/textcodec.h"

extern char** environ;

namespace {

std::mutex g_shellOpenMutex;
std::deque<std::wstring> g_shellOpenRequests;
constexpr std::size_t kShellOpenRecordLimit = 16;

bool shellEnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0;
}

bool shellDisplayThere() {
  if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
    if (win32::equalsAsciiNoCase(std::string_view(driver), std::string_view("offscreen")) ||
        win32::equalsAsciiNoCase(std::string_view(driver), std::string_view("dummy")))
      return false;
  }
  return shellEnvSet("DISPLAY") || shellEnvSet("WAYLAND_DISPLAY");
}

// An address the browser may be given: http or https, no control
// characters or blanks (one argument, nothing an opener could take apart).
bool isWebAddress(std::wstring_view address) {
  const bool scheme = address.rfind(L"http://", 0) == 0 || address.rfind(L"https://", 0) == 0;
  if (!scheme) return false;
  for (wchar_t c : address)
    if (c < 0x21 || c == 0x7F || std::iswspace(static_cast<wint_t>(c))) return false;
  return true;
}

HINSTANCE shellResult(int code) { return reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(code)); }

}  // namespace

HINSTANCE ShellExecuteW(HWND /*hwnd*/, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR /*lpDirectory*/, INT /*nShowCmd*/) {
  const std::wstring_view operation = lpOperation != nullptr ? lpOperation : L"open";
  const std::wstring_view file = lpFile != nullptr ? lpFile : L"";
  const bool parameters = lpParameters != nullptr && *lpParameters != 0;
  if (operation != L"open" || parameters || !isWebAddress(file)) return shellResult(SE_ERR_NOASSOC);
  {
    // The lock ends with this block, so spawning does not hold up other callers. At a 17th entry
    // the oldest is dropped.
    std::lock_guard<std::mutex> lock(g_shellOpenMutex);
    g_shellOpenRequests.emplace_back(file);
    if (g_shellOpenRequests.size() > kShellOpenRecordLimit) g_shellOpenRequests.pop_front();
  }
  if (shellEnvSet("TOLVO_NO_SHELL_OPEN") || !shellDisplayThere()) return shellResult(SE_ERR_ACCESSDENIED);

  std::string address = win32::wideToUtf8(file);
  std::string opener = "xdg-open";
  // posix_spawnp takes non-const char pointers, so both strings are mutable locals; they must live
  // until the call returns.
  char* argv[] = {opener.data(), address.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0)
    return shellResult(static_cast<int>(ERROR_FILE_NOT_FOUND));
  // The opener ends by itself; its end is collected so it leaves no zombie.
  std::thread([pid] {
    // pid is a copy, since ShellExecuteW may have returned by the time this runs.
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  // The smallest value above the error range.
  return shellResult(33);
}

namespace win32 {

std::vector<std::wstring> takeShellOpenRequests() {
  std::lock_guard<std::mutex> lock(g_shellOpenMutex);
  std::vector<std::wstring> out(g_shellOpenRequests.begin(), g_shellOpenRequests.end());
  g_shellOpenRequests.clear();
  return out;
}

}  // namespace win32
