// ShellExecuteW, for the one use a game has of it: showing a web page in the
// system's browser.
//
// Only the verb "open" on an "http://" or "https://" address without
// parameters is carried out: the desktop's opener (xdg-open) is started with
// the address as its only argument, without a shell, and runs on by itself
// (its end is awaited on a thread of its own). Nothing is started without a
// display (DISPLAY or WAYLAND_DISPLAY unset, or SDL_VIDEODRIVER "offscreen" or
// "dummy") or with TOLVO_NO_SHELL_OPEN set, so tests and headless runs never
// open a browser. Any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

// ShellExecuteW results of 32 or less are errors.
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// Above 32 when the opener was started. SE_ERR_NOASSOC for anything but
// "open" on a web address (also an address with control characters or
// blanks), SE_ERR_ACCESSDENIED when opening is switched off or no display is
// there, ERROR_FILE_NOT_FOUND when the opener cannot be started.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd);

namespace win32 {

// The web addresses ShellExecuteW was asked to open (at most the last 16),
// oldest first, whether or not they were opened; taking them clears the
// record. For tests.
std::vector<std::wstring> takeShellOpenRequests();

}  // namespace win32
