// Windows: window classes, top-level windows on SDL, placement, focus, the
// cursor and the display. Including this header also gives the message queue
// (messages.h) and the keyboard calls (keyboard.h).
//
// Each top-level window is an SDL window created with SDL_WINDOW_OPENGL (the
// Direct3D layer makes its OpenGL context on it; where the video driver has no
// OpenGL, as SDL's "dummy" driver, the window is made without it and a line on
// stderr says so), hidden until ShowWindow, resizable when its style has
// WS_THICKFRAME, without decoration for WS_POPUP or a style without
// WS_CAPTION. SDL's video system starts on the first need (the first window,
// GetSystemMetrics, MonitorFromWindow ...); SDL's own signal handlers are not
// installed (see win32::installTerminationHandlers). Windows whose parent is
// HWND_MESSAGE are message-only: they have a procedure and take messages but
// no SDL window, and need no video system. Child windows (WS_CHILD) are not
// supported.
//
// There is no window frame on Linux: the desktop draws decorations outside the
// SDL window, so a window's rectangle is its client area placed on the screen,
// AdjustWindowRect(Ex) leaves the rectangle as it is, and the position given
// to CreateWindowExW / SetWindowPos / MoveWindow is the client area's.
//
// GetSystemMetrics (system.h) reports the primary display's size from the
// moment SDL's video system runs, and follows display changes.
//
// Window handles are never reused within a process. All calls belong to the
// main thread, except IsWindow.
#pragma once

#include <cstdint>

#include "platform/win32/keyboard.h"
#include "platform/win32/messages.h"
#include "platform/win32/system.h"
#include "platform/win32/win32.h"

struct SDL_Window;

using ATOM = WORD;

// Errors of the window calls.
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
constexpr DWORD ERROR_DEVICE_NOT_AVAILABLE = 4319;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_NOCLOSE = 0x0200;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
// Extended styles.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Special window handles (HWND_TOP ... HWND_NOTOPMOST come with system.h).
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xffff)))

// Window data indices.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// Resource names.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<std::uintptr_t>(r) >> 16) == 0)
#define MAKEINTATOM(i) MAKEINTRESOURCEW(i)
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDC_ARROW MAKEINTRESOURCEW(32512)

// Monitors.
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};

// A fixed handle for the executable (null module name); null with
// ERROR_MOD_NOT_FOUND for any other module name.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// There are no resources: each returns a handle that stands for the named
// icon / cursor (the same one for the same name), which the window calls
// accept and which shows nothing. Null only for a null name.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);

// Class names compare without regard to ASCII letter case; the instance is
// not part of a class's identity. 0 with ERROR_CLASS_ALREADY_EXISTS for a
// name in use, ERROR_INVALID_PARAMETER for a null pointer, a missing name or
// procedure, a wrong cbSize or negative extra byte counts.
ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while a
// window of the class exists.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);

// Creates a top-level window (hWndParent null) or a message-only window
// (HWND_MESSAGE). Sends WM_NCCREATE (FALSE ends the creation), WM_CREATE
// (-1 ends it; WM_DESTROY and WM_NCDESTROY follow) with a CREATESTRUCTW
// holding lpParam, then WM_SIZE and WM_MOVE, and shows the window when the
// style has WS_VISIBLE. CW_USEDEFAULT places the window where SDL likes and
// sizes it 640 x 480. Returns null with: ERROR_CANNOT_FIND_WND_CLASS,
// ERROR_TLW_WITH_WSCHILD / ERROR_NOT_SUPPORTED for child windows,
// ERROR_DEVICE_NOT_AVAILABLE when SDL's video system does not start or SDL
// cannot make the window (a line on stderr gives SDL's reason); when the
// procedure refuses the creation the last error is left as it was.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// Sends WM_ACTIVATE / WM_ACTIVATEAPP / WM_KILLFOCUS when the window was
// active or had the focus, then WM_DESTROY and WM_NCDESTROY, destroys the SDL
// window and drops the window's queued messages. A second call while the
// first runs (from WM_DESTROY) does nothing and returns TRUE.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);

// Sends WM_SETTEXT (DefWindowProcW stores the title and sets SDL's title).
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Copies at most nMaxCount - 1 characters and a terminator; returns the
// number copied (0 with ERROR_INVALID_WINDOW_HANDLE for a bad window).
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);

// ShowWindow (declared in system.h) on a window of this layer: SW_HIDE hides
// (and deactivates); SW_SHOW, SW_SHOWNORMAL, SW_SHOWDEFAULT, SW_RESTORE show
// and activate (SW_RESTORE also restores a minimized or maximized window);
// SW_SHOWNA / SW_SHOWNOACTIVATE show without activating; SW_MAXIMIZE,
// SW_MINIMIZE / SW_SHOWMINIMIZED / SW_SHOWMINNOACTIVE ask SDL for that state.
// Sends WM_SHOWWINDOW when the visibility changes, invalidates a window that
// becomes visible. Returns whether the window was visible before; a
// message-only window is never shown.
// SetWindowPos (declared in system.h): moves (unless SWP_NOMOVE) and sizes
// (unless SWP_NOSIZE; at least 1 x 1) the window, sends WM_MOVE / WM_SIZE for
// what changed, HWND_TOPMOST / HWND_NOTOPMOST keep the window above others or
// not (unless SWP_NOZORDER), SWP_FRAMECHANGED applies the current style to
// SDL's resizable and border settings, SWP_SHOWWINDOW / SWP_HIDEWINDOW show
// (and activate unless SWP_NOACTIVATE) or hide.
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// Sends WM_PAINT when the window's client area is invalid.
BOOL UpdateWindow(HWND hWnd);
// The whole client area becomes invalid (rectangles are not tracked); null
// hWnd: every window.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// With a null rectangle or one that covers the client area the window becomes
// valid; a smaller rectangle leaves it invalid.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);

// {0, 0, width, height}.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// The client area on the screen (there is no frame).
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Leave the rectangle unchanged (no frame); FALSE for a null pointer.
BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL ClientToScreen(HWND hWnd, POINT* lpPoint);
BOOL ScreenToClient(HWND hWnd, POINT* lpPoint);

// GWLP_WNDPROC (returns the previous procedure), GWLP_USERDATA, GWLP_ID,
// GWLP_HINSTANCE, GWL_STYLE, GWL_EXSTYLE (stored; SetWindowPos with
// SWP_FRAMECHANGED applies them), GWLP_HWNDPARENT (read only), and offsets
// into the class's cbWndExtra bytes. 0 with ERROR_INVALID_INDEX for other
// indices, ERROR_INVALID_WINDOW_HANDLE for a bad window. A setter returns the
// previous value.
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// The active top-level window and the window with the keyboard focus. They
// follow SDL's focus events and ShowWindow / SetForegroundWindow / SetFocus.
HWND GetForegroundWindow();
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hWnd);
// Sends WM_KILLFOCUS to the old and WM_SETFOCUS to the new focus window;
// returns the old one. A null hWnd removes the focus.
HWND SetFocus(HWND hWnd);
HWND GetFocus();

// The display counter: starts at 0; the cursor is shown over the program's
// windows while it is 0 or more. Returns the new count.
int ShowCursor(BOOL bShow);
// The cursor in screen coordinates: where SDL last reported it (on a headless
// video driver, where SetCursorPos put it).
BOOL GetCursorPos(POINT* lpPoint);
// Moves the pointer (SDL warps it where the video driver can).
BOOL SetCursorPos(int X, int Y);

// SDL's displays: one handle per display; MONITOR_DEFAULTTOPRIMARY /
// MONITOR_DEFAULTTONEAREST give the primary display for a window that is on
// none, MONITOR_DEFAULTTONULL gives null.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
// Bounds and usable bounds of the display; FALSE for a bad handle or cbSize.
BOOL GetMonitorInfoW(HMONITOR hMonitor, MONITORINFO* lpmi);

namespace win32 {

// The SDL window behind a top-level window (null for message-only windows or
// a bad handle), for the Direct3D layer's OpenGL context.
SDL_Window* getSDLWindow(HWND hWnd);

// Starts SDL's video and event systems if they are not running. False (and a
// line on stderr, once) when the video system cannot start. Unless
// SDL_VIDEODRIVER names a driver the program wants a display: the X server
// named by DISPLAY gets a few seconds to come up, and a start that would
// only find SDL's offscreen or dummy driver fails, saying that no display
// opens (set SDL_VIDEODRIVER=offscreen to run without one).
bool ensureVideo();

// What the program does when the display its windows are on goes away (the
// X server ended: a logout, a closed remote display). Nothing of the program
// can go on then: the layer says so on stderr ("Video: the X display \":92\"
// is gone: the program ends at once"), calls the handler, and ends the
// process with exit code 1, without exit handlers or static destructors (they
// would destroy windows and GL contexts through the dead connection and wait
// there for an answer forever). The handler writes the program's last log
// lines and hands its logs to the system; it must not call the window layer,
// SDL or the Direct3D layer, and runs on whichever thread noticed the loss
// (another thread that notices it meanwhile waits for the end). A file being
// written whole (writeWholeFileAtomic) stays as it was; its temporary file is
// removed at the next start (removeSaveLeftovers). nullptr: no handler. A
// termination signal (installTerminationHandlers) that arrives after the loss
// ends the process the default way.
void setDisplayLostHandler(void (*handler)());

}  // namespace win32
