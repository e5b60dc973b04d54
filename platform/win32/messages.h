// The message queue: window messages, the Win32 message calls and the pump
// that turns SDL events and process signals into messages.
//
// There is one queue for the process, owned by the main thread (the thread
// that creates the windows). PostMessageW and PostQuitMessage may be called
// from any thread; every other call belongs to the main thread.
//
// Retrieval order, as on Windows: posted and input messages in arrival order,
// then WM_QUIT (once PostQuitMessage was called and nothing posted remains),
// then WM_PAINT for a shown window whose client area is invalid. WM_PAINT is
// never removed from the queue: it comes back until the window is validated
// (ValidateRect, or DefWindowProcW's handling of WM_PAINT).
//
// The pump runs at the start of every PeekMessageW and on every wait step of
// GetMessageW. It, in this order:
//   1. turns a pending SIGINT / SIGTERM (see installTerminationHandlers) into a
//      posted WM_CLOSE for every top-level window, or into WM_QUIT (exit code
//      0) when no window is alive;
//   2. runs the pump hooks (addMessagePumpHook; the socket layer polls its
//      sockets there);
//   3. takes every waiting SDL event (when SDL's event system is running),
//      shows it to the SDL event observers (addSdlEventObserver), and turns it
//      into messages:
//      - input is posted: WM_KEYDOWN / WM_KEYUP, WM_SYSKEYDOWN / WM_SYSKEYUP
//        (Alt held without Ctrl, F10, the Alt keys themselves), WM_CHAR for
//        each UTF-16 code unit of SDL's text input, WM_MOUSEMOVE, the button
//        messages (WM_xBUTTONDBLCLK for a double click when the window's class
//        has CS_DBLCLKS), WM_MOUSEWHEEL / WM_MOUSEHWHEEL;
//      - a close request of a window (SDL_WINDOWEVENT_CLOSE) posts WM_CLOSE to
//        it; SDL_QUIT posts WM_CLOSE to every top-level window (WM_QUIT when
//        there is none);
//      - window changes are sent to the window procedure at once, as Windows
//        sends them: WM_SIZE (SIZE_RESTORED / SIZE_MINIMIZED / SIZE_MAXIMIZED,
//        client width and height in lParam; only when the size or the state
//        changed), WM_MOVE (client position), WM_ACTIVATEAPP / WM_ACTIVATE /
//        WM_SETFOCUS / WM_KILLFOCUS on focus changes, WM_DEVICECHANGE
//        (DBT_DEVNODES_CHANGED) to every top-level window when a joystick or
//        game controller is added or removed; an exposed window is invalidated
//        (WM_PAINT follows).
//
// Packing of lParam / wParam:
//   key messages: wParam the virtual-key code; lParam repeat count 1 (bits
//     0-15), scan code (16-23), extended key (24), Alt held (29), key was down
//     before (30; set for SDL's key repeats and for key-up), key-up (31).
//   WM_CHAR: wParam one UTF-16 code unit (a character above U+FFFF comes as
//     two messages, high surrogate first); lParam repeat count 1 and the scan
//     code of the last key pressed.
//   mouse messages: lParam MAKELPARAM(x, y) in client coordinates, wParam the
//     MK_ flags of the buttons and Shift / Ctrl after the event; X buttons
//     carry XBUTTON1 / XBUTTON2 in the high word of wParam.
//   WM_MOUSEWHEEL: high word of wParam the distance, WHEEL_DELTA (120) per
//     notch, positive away from the user; low word the MK_ flags; lParam the
//     cursor in screen coordinates (as on Windows). WM_MOUSEHWHEEL: positive
//     to the right.
// LPARAM values are built from 32 bits and widened without sign, as on 64-bit
// Windows.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win32/win32.h"

union SDL_Event;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;
constexpr UINT WM_MOUSELAST = 0x020E;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_SIZE types.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// WM_ACTIVATE states (low word of wParam).
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
// WM_SYSCOMMAND commands (wParam & 0xFFF0).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;
// WM_DEVICECHANGE events.
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
// Mouse message key flags.
constexpr WORD MK_LBUTTON = 0x0001;
constexpr WORD MK_RBUTTON = 0x0002;
constexpr WORD MK_SHIFT = 0x0004;
constexpr WORD MK_CONTROL = 0x0008;
constexpr WORD MK_MBUTTON = 0x0010;
constexpr WORD MK_XBUTTON1 = 0x0020;
constexpr WORD MK_XBUTTON2 = 0x0040;
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;
// PeekMessageW options.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(HIWORD(lp))))
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<SHORT>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))
#define GET_XBUTTON_WPARAM(wp) (HIWORD(wp))

// A queued message. time is GetTickCount() when it was queued; pt the cursor
// in screen coordinates at that moment.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// Window procedure. CALLBACK / WINAPI mark calling conventions on Windows and
// are empty here.
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// hWnd: null for every message of the thread, a window for that window's
// messages only, (HWND)-1 for thread messages (posted with a null window)
// only. wMsgFilterMin / wMsgFilterMax: a range of message numbers, 0 and 0
// for all; WM_QUIT is returned whatever the filters say. Runs the pump first.
// TRUE when a message was found (copied to *lpMsg; removed with PM_REMOVE,
// except WM_PAINT). FALSE when none waits, when lpMsg is null
// (ERROR_INVALID_PARAMETER) or hWnd names no window
// (ERROR_INVALID_WINDOW_HANDLE).
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits until a message matching the filters is there and removes it. 0 for
// WM_QUIT (its wParam is the exit code), 1 for any other message, -1 when
// lpMsg is null or hWnd names no window (nothing is waited for then). Wakes
// at least every 10 ms to run the pump (signals, hooks, SDL events).
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// For WM_KEYDOWN / WM_SYSKEYDOWN of a key that types a control character
// (Return '\r', Backspace '\b', Tab '\t', Escape 0x1B, Ctrl+A..Ctrl+Z
// 0x01..0x1A, Ctrl+[ \ ] 0x1B..0x1D), puts WM_CHAR (WM_SYSCHAR for
// WM_SYSKEYDOWN) with it at the front of the queue. Printable characters come
// from SDL's text input instead (already queued by the pump right after their
// key-down), so dead keys, layouts and input methods work. TRUE for every key
// message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP), FALSE otherwise.
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the procedure of the message's window and returns its result. 0 for a
// thread message, an unknown window or a null pointer.
LRESULT DispatchMessageW(const MSG* lpMsg);
// Calls the window's procedure directly (same thread). 0 with
// ERROR_INVALID_WINDOW_HANDLE when hWnd names no window. HWND_BROADCAST sends
// to every top-level window and returns TRUE.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Queues a message for a window, for every top-level window (HWND_BROADCAST)
// or for the thread (null hWnd). FALSE with ERROR_INVALID_WINDOW_HANDLE when
// hWnd names no window, with ERROR_NOT_ENOUGH_QUOTA when 10,000 messages are
// already waiting (as on Windows). Any thread.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Makes the queue deliver WM_QUIT with wParam nExitCode once the posted
// messages before it are taken. A later call replaces the exit code.
void PostQuitMessage(int nExitCode);
// Default handling: WM_NCCREATE → TRUE; WM_CLOSE → DestroyWindow;
// WM_PAINT → ValidateRect of the whole window; WM_SETTEXT → sets the title
// (TRUE); WM_GETTEXT / WM_GETTEXTLENGTH → the title; WM_SYSKEYDOWN of F4 with
// Alt held → WM_SYSCOMMAND SC_CLOSE; WM_SYSCOMMAND SC_CLOSE → WM_CLOSE,
// SC_MINIMIZE / SC_MAXIMIZE / SC_RESTORE → ShowWindow accordingly;
// WM_ERASEBKGND → TRUE; everything else (WM_DESTROY included) → 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Calls lpPrevWndFunc (for procedures replaced with GWLP_WNDPROC); 0 when it
// is null.
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The message time (MSG::time) of the last message retrieved.
LONG GetMessageTime();

namespace win32 {

// Handlers for SIGINT and SIGTERM that make the next pump close the program
// the way closing its window does: WM_CLOSE is posted to every top-level
// window (DefWindowProcW destroys it, its WM_DESTROY posts WM_QUIT); with no
// window alive WM_QUIT with exit code 0 is posted. The handler only marks the
// signal (async-signal-safe). A second signal that arrives before the pump
// took the first one ends the process the default way, so a program that no
// longer pumps messages can still be stopped; so does any signal once the
// display is gone (win32::setDisplayLostHandler). Calling it again does
// nothing.
void installTerminationHandlers();
// Puts back the handlers that were there before installTerminationHandlers
// and drops a signal that is still pending.
void removeTerminationHandlers();
// How many termination signals the pump has turned into its WM_CLOSE or
// WM_QUIT so far. A loop of its own that must not swallow the program's end
// (a window that took that WM_CLOSE may close alone, as a video window does)
// compares it before and after it pumps.
int terminationsDelivered();

// Whether the program has been asked to end and has not got there yet: a
// termination signal waits for the pump, WM_QUIT waits in the queue, or a
// WM_CLOSE for a top-level window does. Work that runs long without pumping
// (the game's start, a level's load) asks it to stop early. Takes nothing
// from the queue and runs no pump. Any thread.
bool quitAsked();

// Functions the pump calls on every run, in the order they were added, on the
// main thread (the socket layer polls its sockets here and posts its
// messages). A hook may post messages; it must not call PeekMessageW or
// GetMessageW (such a nested call does not pump again). Returns an id for
// removeMessagePumpHook.
int addMessagePumpHook(std::function<void()> hook);
void removeMessagePumpHook(int id);

// Functions shown every SDL event the pump takes from SDL, before it is turned
// into messages (for the input layer's buffered data). Other code must not
// take events from SDL's queue itself: the pump takes them all.
int addSdlEventObserver(std::function<void(const SDL_Event&)> observer);
void removeSdlEventObserver(int id);

// Runs the pump once without retrieving a message.
void pumpMessages();

}  // namespace win32
