// ShellExecuteW opens web addresses only, and never without a display: the
// tests run headless, so nothing is ever started here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/shell.h"
#include "platform/win32/system.h"

namespace {

// ShellExecuteW returns a status code dressed as a handle, so it is turned into a number to
// compare with the SE_ERR codes.
std::intptr_t result(HINSTANCE h) { return reinterpret_cast<std::intptr_t>(h); }

TEST(Win32Shell, OnlyWebAddressesAreTakenAndHeadlessNothingIsStarted) {
  // Drops requests recorded by earlier calls, so that the final comparison sees this test's alone.
  win32::takeShellOpenRequests();
  // The tests run without a display (SDL_VIDEODRIVER=offscreen).
  ASSERT_FALSE(win32::messageBoxMayBlock());
  const wchar_t* page = L"https://tolvo.example.org/update";
  // SE_ERR_ACCESSDENIED here means that the address was accepted but not opened for want of a
  // display; a refused one gives SE_ERR_NOASSOC.
  EXPECT_EQ(result(ShellExecuteW(nullptr, L"open", page, nullptr, nullptr, SW_SHOWNORMAL)), SE_ERR_ACCESSDENIED);
  // A null operation counts as "open".
  EXPECT_EQ(result(ShellExecuteW(nullptr, nullptr, L"http://a.example/x?y=1", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_ACCESSDENIED);
  struct Refused {
    const wchar_t* operation;
    const wchar_t* file;
    const wchar_t* parameters;
  };
  for (const Refused& r :
       {Refused{L"open", L"/etc/passwd", nullptr}, Refused{L"open", L"file:///etc/passwd", nullptr},
        Refused{L"open", L"--help", nullptr}, Refused{L"edit", page, nullptr}, Refused{L"open", page, L"--new-window"},
        Refused{L"open", L"https://a.example/x y", nullptr}, Refused{L"open", L"https://a.example/\nrm", nullptr},
        Refused{L"open", L"", nullptr}, Refused{L"open", nullptr, nullptr}})
    EXPECT_EQ(result(ShellExecuteW(nullptr, r.operation, r.file, r.parameters, nullptr, SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
  // The two accepted addresses were recorded in call order, and the refused ones left no entry.
  EXPECT_EQ(win32::takeShellOpenRequests(), (std::vector<std::wstring>{page, L"http://a.example/x?y=1"}));
}

}  // namespace
