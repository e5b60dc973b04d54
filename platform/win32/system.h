// Message boxes, the log console, screen metrics and the placement calls on
// the console window.
//
// There is no console window on Linux: the log console is the terminal the
// program runs in. WriteConsoleW writes UTF-8 to stderr once a console has been
// allocated; text attributes become ANSI colours when stderr is a terminal.
// The console "window" is a record only: showing, hiding and placing it
// succeed and are remembered (consoleWindowState) but change nothing on screen.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/win32.h"

// MessageBoxW types.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFMASK = 0x00000F00;

// MessageBoxW results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Standard handles.
constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// Console text attributes.
constexpr WORD FOREGROUND_BLUE = 0x0001;
constexpr WORD FOREGROUND_GREEN = 0x0002;
constexpr WORD FOREGROUND_RED = 0x0004;
constexpr WORD FOREGROUND_INTENSITY = 0x0008;
constexpr WORD BACKGROUND_BLUE = 0x0010;
constexpr WORD BACKGROUND_GREEN = 0x0020;
constexpr WORD BACKGROUND_RED = 0x0040;
constexpr WORD BACKGROUND_INTENSITY = 0x0080;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos flags and insert-after values.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
#define HWND_TOP (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<LONG_PTR>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2)))

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_SWAPBUTTON = 23;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;

// Writes "caption: text" to stderr, always. Shows a blocking SDL message box
// only when a display is there: DISPLAY or WAYLAND_DISPLAY set, SDL_VIDEODRIVER
// not "offscreen" or "dummy", and TOLVO_NO_MESSAGEBOX not set. Otherwise (or
// when SDL cannot show one) returns at once with the default button: the
// first button of the type, or the second / third with MB_DEFBUTTON2 / 3.
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// TRUE when no console was allocated; FALSE (ERROR_ACCESS_DENIED) when one is.
BOOL AllocConsole();
BOOL FreeConsole();
// STD_OUTPUT_HANDLE and STD_ERROR_HANDLE: the console's output handle while a
// console is allocated, null otherwise. STD_INPUT_HANDLE: null (no input).
HANDLE GetStdHandle(DWORD nStdHandle);
// The console window's handle while a console is allocated, null otherwise.
HWND GetConsoleWindow();
// Writes nNumberOfCharsToWrite wide characters as UTF-8 to stderr. FALSE with
// ERROR_INVALID_HANDLE unless hConsoleOutput is the open console handle.
BOOL WriteConsoleW(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                   DWORD* lpNumberOfCharsWritten, void* lpReserved);
// Sets the colour of the following console text (emitted as an ANSI sequence
// when stderr is a terminal).
BOOL SetConsoleTextAttribute(HANDLE hConsoleOutput, WORD wAttributes);
// Closes the console handle. Other handles: FALSE, ERROR_INVALID_HANDLE
// (searches end with FindClose).
BOOL CloseHandle(HANDLE hObject);

// On the console window: record and succeed. ShowWindow returns whether the
// window was visible before. Any other window goes to the handler the window
// layer installed (win32::setWindowPlacementHandler); without one the call
// fails with ERROR_INVALID_WINDOW_HANDLE.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// Fixed values of a 1024 x 768 screen until the window layer reports the real
// display (win32::setScreenSize). Unknown indices give 0.
int GetSystemMetrics(int nIndex);

namespace win32 {

// Whether MessageBoxW may show a box that waits for the user.
bool messageBoxMayBlock();

// The message boxes shown so far (at most the last 64), oldest first; taking
// them clears the record. For tests that check a failure was reported.
struct MessageBoxRecord {
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
  int result = 0;
};
std::vector<MessageBoxRecord> takeMessageBoxes();

// The console window's recorded state.
struct ConsoleWindowState {
  bool allocated = false;
  bool visible = false;
  RECT rect{0, 0, 0, 0};
  HWND insertAfter = nullptr;
  UINT lastFlags = 0;
  WORD textAttribute = 7;
};
ConsoleWindowState consoleWindowState();

// The ANSI select-graphic-rendition sequence for a console text attribute
// ("\x1b[0;31m" for red).
std::string ansiSequenceFor(WORD attributes);

// Real windows: the window layer routes ShowWindow / SetWindowPos here.
struct WindowPlacementHandler {
  BOOL (*showWindow)(HWND hWnd, int nCmdShow) = nullptr;
  BOOL (*setWindowPos)(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) = nullptr;
};
void setWindowPlacementHandler(const WindowPlacementHandler& handler);

// The primary display's size for GetSystemMetrics. The full-screen client area
// is the width and the height less 48 pixels (task bar and caption).
void setScreenSize(int width, int height);

}  // namespace win32
