// Shared state of the window, message and keyboard files of this folder. Not
// for use outside platform/win32.
#pragma once

#include <vector>

#include <SDL.h>

#include "platform/win32/window.h"

namespace win32 {

// The window behind an SDL window id; null when none of ours has it.
HWND hwndFromSDLWindowID(Uint32 windowId);

namespace internal {

// Windows (window.cpp).
WNDPROC procedureOf(HWND hWnd);
// Live top-level windows (not message-only, not being destroyed), oldest
// first.
std::vector<HWND> topLevelWindows();
bool classHasDoubleClicks(HWND hWnd);
// The first shown window with an invalid client area that passes the filter
// (null: any window).
HWND windowToPaint(HWND filter);
// Reacts to an SDL window event of one of our windows (sends WM_SIZE, WM_MOVE,
// activation and focus messages, invalidates on exposure).
void onSdlWindowEvent(HWND hWnd, const SDL_WindowEvent& event);
// A display was added, removed or changed: GetSystemMetrics follows.
void onDisplayChanged();
// Records where the cursor is, in client coordinates of a window.
void noteCursor(HWND hWnd, int clientX, int clientY);
POINT trackedCursor();
// Client coordinates of a window to screen coordinates.
POINT clientToScreen(HWND hWnd, int clientX, int clientY);
bool headlessVideo();
// Makes the X display's end (the connection to the X server broken) call
// onDisplayLost, in place of Xlib's exit() (x11display.cpp). Called once SDL's
// video system runs on its X11 driver; a second call does nothing.
void watchX11Display();
// The display the windows are on went away (display: its name, as ":92").
// Says so on stderr, runs the program's display-lost handler
// (win32::setDisplayLostHandler) and ends the process with exit code 1
// without exit handlers, static destructors or any further X call. Any
// thread; a second thread that arrives here ends the process at once.
[[noreturn]] void onDisplayLost(const char* display);
// Whether onDisplayLost was called.
bool displayLost();
// Stores a window's title and hands it to SDL (DefWindowProcW's WM_SETTEXT).
bool setTitle(HWND hWnd, LPCWSTR text);

// The queue (messages.cpp).
void postMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool atFront = false);
void dropMessagesOf(HWND hWnd);

// Key state (keyboard.cpp).
void noteKeyEvent(const SDL_KeyboardEvent& event);
void noteMouseButton(int virtualKey, bool down);
// Updates the state GetKeyState reports from a message the program took.
void noteRetrievedMessage(const MSG& message);
// Forgets which keys are down (the program lost the keyboard).
void releaseAllKeys();

}  // namespace internal
}  // namespace win32
