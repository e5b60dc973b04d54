/*
 * Turns SDL events and termination signals into window messages, keeps them in one queue and hands
 * them to window procedures. PeekMessageW first pumps, which runs the hooks and translates pending
 * SDL events into posted messages, and then takes the first queued message that passes the filter;
 * GetMessageW repeats this with short waits. WM_QUIT and WM_PAINT are not posted by this code but
 * made up on retrieval, when no queued message matches. Sent messages bypass the queue and call
 * the procedure directly. The queue and the quit flag share one mutex, while the pump's input
 * state has no lock and belongs to the main thread.
 */
#include "platform/win32/messages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "platform/win32/textcodec.h"
#include "platform/win32/window.h"
#include "platform/win32/windowinternal.h"

namespace {

constexpr std::size_t kQueueLimit = 10000;
// Bounds one pump, so that a steady stream of events cannot keep PeekMessageW from returning.
constexpr int kEventsPerPump = 10000;
// The longest single wait in GetMessageW. A signal does not notify g_queueChanged, so this also
// limits how long a pending one goes unseen.
constexpr int kWaitStepMilliseconds = 10;
// As a window filter, this value selects only messages that have no window.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

std::mutex g_queueMutex;
std::condition_variable g_queueChanged;
std::deque<MSG> g_queue;
bool g_quitPending = false;
int g_quitCode = 0;
std::atomic<LONG> g_lastMessageTime{0};

// Callbacks run from a snapshot with the mutex released, so a callback may add or remove entries,
// itself included. One removed during a pass can still run in that pass. Removing an unknown id
// does nothing.
template <typename F>
struct CallbackList {
  std::mutex mutex;
  std::vector<std::pair<int, F>> entries;
  int nextId = 1;

  int add(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.emplace_back(nextId, std::move(f));
    return nextId++;
  }
  void remove(int id) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; }),
                  entries.end());
  }
  std::vector<F> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<F> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(e.second);
    return out;
  }
};

CallbackList<std::function<void()>> g_hooks;
CallbackList<std::function<void(const SDL_Event&)>> g_observers;

// Stops a hook, an observer or a window procedure called from the pump from pumping again when it
// asks for messages. Each thread has its own flag.
thread_local bool t_pumping = false;

// ---- termination signals ----------------------------------------------------

std::atomic<int> g_pendingSignal{0};
// Counts signals handed to deliverTermination, not those that end the program the default way.
std::atomic<int> g_deliveredSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
std::mutex g_signalMutex;
bool g_handlersInstalled = false;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

// Only records the signal; printing and closing windows are left to the pump, as they are not
// allowed in a signal handler. The exchange succeeds only from 0, so a second Ctrl+C before the
// next pump takes the branch below.
extern "C" void onTerminationSignal(int sig) {
  int expected = 0;
  if (win32::internal::displayLost() || !g_pendingSignal.compare_exchange_strong(expected, sig)) {
    // The pump has not taken the previous signal, or the display is gone and
    // the program is ending: no messages are handled any more, so this one
    // ends it the default way.
    std::signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so the raised one takes effect when this
    // function returns.
    std::raise(sig);
  }
}

// ---- input state of the pump (main thread) ----------------------------------

Uint16 g_modifiers = 0;
Uint32 g_buttons = 0;
// SDL text events carry no scan code, so translateText puts that of the last key pressed into
// WM_CHAR.
BYTE g_lastScanCode = 0;

MSG makeMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hWnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // Time and cursor are those of the moment the message is made, not of the SDL event behind it.
  m.time = GetTickCount();
  m.pt = win32::internal::trackedCursor();
  return m;
}

LPARAM lparamOf(DWORD bits) { return static_cast<LPARAM>(bits); }

void closeEveryWindow() {
  const std::vector<HWND> windows = win32::internal::topLevelWindows();
  // With no window to receive WM_CLOSE, the message loop can only be ended by a quit.
  if (windows.empty()) {
    PostQuitMessage(0);
    return;
  }
  for (HWND w : windows) win32::internal::postMessage(w, WM_CLOSE, 0, 0);
}

void deliverTermination(int sig) {
  std::fprintf(stderr, "%s received: closing the program\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
  std::fflush(stderr);
  ++g_deliveredSignals;
  closeEveryWindow();
}

// The window that gets keyboard input of an SDL window id.
HWND keyboardTarget(Uint32 windowId) {
  if (HWND h = win32::hwndFromSDLWindowID(windowId)) return h;
  if (HWND h = GetFocus()) return h;
  return GetActiveWindow();
}

// Reads the pump's input state, so a caller must update g_buttons first: a left press then carries
// MK_LBUTTON and its release does not.
WPARAM mouseKeyFlags() {
  WPARAM flags = 0;
  if (g_buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
  if (g_buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
  if (g_buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
  if (g_buttons & SDL_BUTTON_X1MASK) flags |= MK_XBUTTON1;
  if (g_buttons & SDL_BUTTON_X2MASK) flags |= MK_XBUTTON2;
  if (g_modifiers & KMOD_SHIFT) flags |= MK_SHIFT;
  if (g_modifiers & KMOD_CTRL) flags |= MK_CONTROL;
  return flags;
}

void translateKey(const SDL_KeyboardEvent& key) {
  // State is recorded before the early returns, so a key without a virtual key or a target window
  // still updates the modifiers and lock toggles.
  g_modifiers = key.keysym.mod;
  win32::internal::noteKeyEvent(key);
  const int vk = win32::virtualKeyFromSdl(key.keysym.scancode, key.keysym.sym, key.keysym.mod);
  if (vk == 0) return;
  const HWND target = keyboardTarget(key.windowID);
  if (!target) return;
  const bool down = key.type == SDL_KEYDOWN;
  const win32::PcScanCode pc = win32::pcScanCodeFromSdl(key.keysym.scancode);
  const bool altGr = key.keysym.sym == SDLK_MODE || (key.keysym.mod & KMOD_MODE);
  const bool alt = (key.keysym.mod & KMOD_ALT) && !altGr;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  // Alt without Ctrl makes a system key, and F10 is always one. Alt itself is tested by virtual
  // key too, because KMOD_ALT may already be clear when its release arrives. AltGr does not count
  // as Alt here, so the characters typed with it come from ordinary key messages.
  const bool system = (!ctrl && (alt || (vk == VK_MENU && !altGr))) || vk == VK_F10;
  // Bit 0 is a repeat count of 1, bit 29 means Alt is held, bit 30 that the key was down before,
  // bit 31 a release. With scan code 0x1E, a press gives 0x001E0001, an auto-repeat 0x401E0001 and
  // a release 0xC01E0001.
  DWORD bits = 1u | (static_cast<DWORD>(pc.code) << 16);
  if (pc.extended) bits |= 1u << 24;
  if (system && alt) bits |= 1u << 29;
  if (!down || key.repeat) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  UINT message;
  if (down) {
    message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    g_lastScanCode = pc.code;
  } else {
    message = system ? WM_SYSKEYUP : WM_KEYUP;
  }
  win32::internal::postMessage(target, message, static_cast<WPARAM>(vk), lparamOf(bits));
}

void translateText(const SDL_TextInputEvent& text) {
  const HWND target = keyboardTarget(text.windowID);
  if (!target) return;
  const std::size_t length = strnlen(text.text, sizeof(text.text));
  const std::u16string units = win32::wideToUtf16(win32::utf8ToWide(std::string_view(text.text, length)));
  const LPARAM lParam = lparamOf(1u | (static_cast<DWORD>(g_lastScanCode) << 16));
  // A character above U+FFFF needs two messages, a surrogate pair in order: U+1F600 is sent as
  // 0xD83D, then 0xDE00.
  for (char16_t unit : units) win32::internal::postMessage(target, WM_CHAR, static_cast<WPARAM>(unit), lParam);
}

void translateMotion(const SDL_MouseMotionEvent& motion) {
  const HWND target = win32::hwndFromSDLWindowID(motion.windowID);
  if (!target) return;
  g_buttons = motion.state;
  // The cursor must be noted before posting, since the message is stamped with the tracked
  // position. MAKELPARAM keeps 16 bits of each coordinate, so x = -5 is stored as 0xFFFB.
  win32::internal::noteCursor(target, motion.x, motion.y);
  win32::internal::postMessage(target, WM_MOUSEMOVE, mouseKeyFlags(), MAKELPARAM(motion.x, motion.y));
}

void translateButton(const SDL_MouseButtonEvent& button) {
  const HWND target = win32::hwndFromSDLWindowID(button.windowID);
  if (!target) return;
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  UINT downMessage, upMessage, doubleMessage;
  int vk;
  WORD xButton = 0;
  switch (button.button) {
    case SDL_BUTTON_LEFT:
      downMessage = WM_LBUTTONDOWN, upMessage = WM_LBUTTONUP, doubleMessage = WM_LBUTTONDBLCLK, vk = VK_LBUTTON;
      break;
    case SDL_BUTTON_RIGHT:
      downMessage = WM_RBUTTONDOWN, upMessage = WM_RBUTTONUP, doubleMessage = WM_RBUTTONDBLCLK, vk = VK_RBUTTON;
      break;
    case SDL_BUTTON_MIDDLE:
      downMessage = WM_MBUTTONDOWN, upMessage = WM_MBUTTONUP, doubleMessage = WM_MBUTTONDBLCLK, vk = VK_MBUTTON;
      break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
      downMessage = WM_XBUTTONDOWN, upMessage = WM_XBUTTONUP, doubleMessage = WM_XBUTTONDBLCLK;
      xButton = button.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
      vk = button.button == SDL_BUTTON_X1 ? VK_XBUTTON1 : VK_XBUTTON2;
      break;
    default:
      return;
  }
  const Uint32 mask = SDL_BUTTON(button.button);
  g_buttons = down ? (g_buttons | mask) : (g_buttons & ~mask);
  win32::internal::noteMouseButton(vk, down);
  win32::internal::noteCursor(target, button.x, button.y);
  UINT message = down ? downMessage : upMessage;
  // SDL keeps counting clicks in a row, so the even ones are double-clicks: four quick presses
  // give down, double, down, double. Window classes that did not ask for these get plain presses.
  if (down && button.clicks >= 2 && button.clicks % 2 == 0 && win32::internal::classHasDoubleClicks(target))
    message = doubleMessage;
  const WPARAM wParam = MAKEWPARAM(mouseKeyFlags(), xButton);
  win32::internal::postMessage(target, message, wParam, MAKELPARAM(button.x, button.y));
}

WORD wheelDistance(float notches) {
  // WHEEL_DELTA is 120, so half a notch gives 60 and -1 gives -120, stored as 0xFF88. Below half a
  // unit the result rounds to 0 and no message is sent; 300 notches would be 36000 and are clamped
  // to 32767.
  const long distance = std::lround(static_cast<double>(notches) * WHEEL_DELTA);
  return static_cast<WORD>(static_cast<SHORT>(std::clamp<long>(distance, -32768, 32767)));
}

void translateWheel(const SDL_MouseWheelEvent& wheel) {
  HWND target = win32::hwndFromSDLWindowID(wheel.windowID);
  if (!target) target = GetFocus();
  if (!target) return;
  const float sign = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
  float vertical = wheel.preciseY != 0.0f ? wheel.preciseY : static_cast<float>(wheel.y);
  float horizontal = wheel.preciseX != 0.0f ? wheel.preciseX : static_cast<float>(wheel.x);
  vertical *= sign;
  horizontal *= sign;
  // Wheel messages carry screen coordinates, unlike motion and button messages, which carry client
  // ones.
  const POINT screen = win32::internal::clientToScreen(target, wheel.mouseX, wheel.mouseY);
  const LPARAM where = MAKELPARAM(screen.x, screen.y);
  const WORD keys = static_cast<WORD>(mouseKeyFlags());
  if (const WORD d = wheelDistance(vertical); d != 0)
    win32::internal::postMessage(target, WM_MOUSEWHEEL, MAKEWPARAM(keys, d), where);
  if (const WORD d = wheelDistance(horizontal); d != 0)
    win32::internal::postMessage(target, WM_MOUSEHWHEEL, MAKEWPARAM(keys, d), where);
}

void translate(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      closeEveryWindow();
      break;
    case SDL_WINDOWEVENT: {
      const HWND target = win32::hwndFromSDLWindowID(event.window.windowID);
      if (!target) break;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        win32::internal::postMessage(target, WM_CLOSE, 0, 0);
      } else {
        win32::internal::onSdlWindowEvent(target, event.window);
      }
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      translateKey(event.key);
      break;
    case SDL_TEXTINPUT:
      translateText(event.text);
      break;
    case SDL_MOUSEMOTION:
      translateMotion(event.motion);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      translateButton(event.button);
      break;
    case SDL_MOUSEWHEEL:
      translateWheel(event.wheel);
      break;
    case SDL_DISPLAYEVENT:
      win32::internal::onDisplayChanged();
      break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      // Sent rather than posted, so window procedures run inside the pump; t_pumping keeps them
      // from starting another one.
      for (HWND w : win32::internal::topLevelWindows()) SendMessageW(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
      break;
    default:
      break;
  }
}

void pump() {
  if (t_pumping) return;
  t_pumping = true;
  struct Reset {
    ~Reset() { t_pumping = false; }
  } reset;

  // Signals and hooks come before the SDL check, so both work while SDL's event subsystem is not
  // running. Exchanging with 0 frees the slot, so a later signal is again recorded instead of
  // ending the program.
  if (const int sig = g_pendingSignal.exchange(0); sig != 0) deliverTermination(sig);
  for (const auto& hook : g_hooks.snapshot()) hook();
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  const auto observers = g_observers.snapshot();
  SDL_Event event;
  for (int n = 0; n < kEventsPerPump && SDL_PollEvent(&event) == 1; ++n) {
    // Observers see the event before translation changes any state or posts messages.
    for (const auto& observer : observers) observer(event);
    translate(event);
  }
}

bool matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter == kThreadMessagesOnly) {
    if (m.hwnd) return false;
  } else if (filter && m.hwnd != filter) {
    return false;
  }
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool inRange(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Takes the next message that passes the filters (see PeekMessageW).
bool takeMessage(MSG& out, HWND filter, UINT first, UINT last, bool remove) {
  {
    std::unique_lock<std::mutex> lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
      if (!matches(*it, filter, first, last)) continue;
      out = *it;
      if (!remove) return true;
      g_queue.erase(it);
      // The key table changes only when a message is really removed, and only after the queue lock
      // is released, so the queue and key mutexes are not held together here.
      lock.unlock();
      win32::internal::noteRetrievedMessage(out);
      return true;
    }
    // Reached only when no queued message matches, so a quit does not overtake matching messages
    // posted before it. It ignores the filter: a caller asking only for key messages still gets
    // WM_QUIT. Without removal the flag stays set.
    if (g_quitPending) {
      out = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<LONG_PTR>(g_quitCode)), 0);
      if (remove) g_quitPending = false;
      return true;
    }
  }
  // Painting comes last, after all matching input. The remove flag has no effect on it: the
  // message can come back until windowToPaint stops naming the window.
  if (filter != kThreadMessagesOnly && inRange(WM_PAINT, first, last)) {
    if (HWND h = win32::internal::windowToPaint(filter)) {
      out = makeMessage(h, WM_PAINT, 0, 0);
      return true;
    }
  }
  return false;
}

bool validFilter(HWND filter) { return !filter || filter == kThreadMessagesOnly || IsWindow(filter); }

void waitStep() {
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
    // A null event leaves the SDL event in place for the next pump. A message posted by another
    // thread does not end this wait, so it may be noticed up to 10 ms late.
    SDL_WaitEventTimeout(nullptr, kWaitStepMilliseconds);
    return;
  }
  std::unique_lock<std::mutex> lock(g_queueMutex);
  // No condition is checked, since GetMessageW looks again after every wake-up; a notification
  // that came just before the wait costs at most one step.
  g_queueChanged.wait_for(lock, std::chrono::milliseconds(kWaitStepMilliseconds));
}

}  // namespace

namespace win32::internal {

void postMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool atFront) {
  const MSG m = makeMessage(hWnd, message, wParam, lParam);
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // A full queue drops the message silently; PostMessageW checks beforehand so that it can
    // report the failure.
    if (g_queue.size() >= kQueueLimit) return;
    if (atFront) {
      g_queue.push_front(m);
    } else {
      g_queue.push_back(m);
    }
  }
  g_queueChanged.notify_all();
}

void dropMessagesOf(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_queueMutex);
  g_queue.erase(std::remove_if(g_queue.begin(), g_queue.end(), [hWnd](const MSG& m) { return m.hwnd == hWnd; }),
                g_queue.end());
}

}  // namespace win32::internal

// ---- retrieval -------------------------------------------------------------

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!validFilter(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  pump();
  if (!takeMessage(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)) return FALSE;
  // Stored after a peek without removal too, so GetMessageTime gives the time of the last message
  // seen.
  g_lastMessageTime.store(static_cast<LONG>(lpMsg->time));
  return TRUE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!validFilter(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // Returns 0 only for WM_QUIT, and -1 on an error, which a loop testing just for non-zero takes
  // as success.
  for (;;) {
    if (PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) return lpMsg->message == WM_QUIT ? 0 : 1;
    // The window filtered for may have gone meanwhile.
    if (!validFilter(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    waitStep();
  }
}

LONG GetMessageTime() { return g_lastMessageTime.load(); }

// ---- translation and dispatch ------------------------------------------------

BOOL TranslateMessage(const MSG* lpMsg) {
  // Makes only control characters; printable text arrives separately through translateText. Ctrl
  // and Alt are read with GetKeyState, so they match the moment of this key message even if the
  // keys have been released since.
  if (!lpMsg) return FALSE;
  const UINT m = lpMsg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  const int vk = static_cast<int>(lpMsg->wParam);
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  wchar_t ch = 0;
  switch (vk) {
    case VK_RETURN:
      ch = ctrl ? L'\n' : L'\r';
      break;
    case VK_BACK:
      ch = ctrl ? 0x7F : 0x08;
      break;
    case VK_TAB:
      ch = ctrl ? 0 : L'\t';
      break;
    case VK_ESCAPE:
      ch = 0x1B;
      break;
    case VK_CANCEL:
      ch = ctrl ? 0x03 : 0;
      break;
    default:
      // Ctrl+C gives 'C' - 'A' + 1 = 3. With Alt held as well, no control character is made.
      if (ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z') ch = static_cast<wchar_t>(vk - 'A' + 1);
        if (vk == VK_OEM_4) ch = 0x1B;
        if (vk == VK_OEM_5) ch = 0x1C;
        if (vk == VK_OEM_6) ch = 0x1D;
      }
      break;
  }
  if (ch != 0) {
    // Posted at the front, so the character is retrieved before messages that were queued after
    // its key press.
    win32::internal::postMessage(lpMsg->hwnd, m == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch),
                                 lpMsg->lParam, true);
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  // A message without a window, such as WM_QUIT, has no procedure and is not an error.
  if (!lpMsg || !lpMsg->hwnd) return 0;
  const WNDPROC proc = win32::internal::procedureOf(lpMsg->hwnd);
  if (!proc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    for (HWND w : win32::internal::topLevelWindows()) SendMessageW(w, Msg, wParam, lParam);
    return TRUE;
  }
  const WNDPROC proc = win32::internal::procedureOf(hWnd);
  if (!proc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc(hWnd, Msg, wParam, lParam);
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> targets;
  if (hWnd == HWND_BROADCAST) {
    targets = win32::internal::topLevelWindows();
  } else {
    if (hWnd && !IsWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    targets.push_back(hWnd);
  }
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // A broadcast is refused as a whole: with 9999 messages queued and two windows, 10001 exceeds
    // the limit and nothing is posted.
    if (g_queue.size() + targets.size() > kQueueLimit) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return FALSE;
    }
  }
  for (HWND target : targets) win32::internal::postMessage(target, Msg, wParam, lParam);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Sets a flag instead of queueing a message, so it works with a full queue, and a repeated
    // call replaces the exit code.
    g_quitPending = true;
    g_quitCode = nExitCode;
  }
  g_queueChanged.notify_all();
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT:
      // Marks the window as painted; otherwise it would stay due for painting and WM_PAINT would
      // keep coming.
      ValidateRect(hWnd, nullptr);
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SETTEXT:
      return win32::internal::setTitle(hWnd, reinterpret_cast<LPCWSTR>(lParam)) ? TRUE : FALSE;
    case WM_GETTEXT:
      return GetWindowTextW(hWnd, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return GetWindowTextLengthW(hWnd);
    case WM_SYSKEYDOWN:
      // Bit 29 is the Alt bit, so this is Alt+F4. It passes through WM_SYSCOMMAND and WM_CLOSE
      // before the window is destroyed, and the window's own procedure can stop it at either step.
      if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1 << 29))) SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command, so 0xF063 is handled as SC_CLOSE, 0xF060.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hWnd, SW_SHOWMAXIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    default:
      return 0;
  }
}

// ---- termination signals, hooks, observers -----------------------------------

namespace win32 {

void installTerminationHandlers() {
  std::lock_guard<std::mutex> lock(g_signalMutex);
  // A second installation would save this program's own handler as the previous one, and removal
  // could then no longer restore the original.
  if (g_handlersInstalled) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = &onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
  g_handlersInstalled = true;
}

void removeTerminationHandlers() {
  std::lock_guard<std::mutex> lock(g_signalMutex);
  if (!g_handlersInstalled) return;
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  g_handlersInstalled = false;
  // A signal not yet taken by the pump is dropped.
  g_pendingSignal.store(0);
}

int terminationsDelivered() { return g_deliveredSignals.load(); }

bool quitAsked() {
  if (g_pendingSignal.load() != 0) return true;
  // Fetched before locking, so the queue mutex is not held during that call. The check neither
  // pumps nor removes anything, and a WM_CLOSE counts only if it is for a top-level window.
  const std::vector<HWND> windows = win32::internal::topLevelWindows();
  std::lock_guard<std::mutex> lock(g_queueMutex);
  if (g_quitPending) return true;
  return std::any_of(g_queue.begin(), g_queue.end(), [&windows](const MSG& m) {
    return m.message == WM_CLOSE && std::find(windows.begin(), windows.end(), m.hwnd) != windows.end();
  });
}

// The returned id is what removal needs. Hooks and observers number theirs separately, so the same
// id can exist in both lists.
int addMessagePumpHook(std::function<void()> hook) { return g_hooks.add(std::move(hook)); }
void removeMessagePumpHook(int id) { g_hooks.remove(id); }

int addSdlEventObserver(std::function<void(const SDL_Event&)> observer) { return g_observers.add(std::move(observer)); }
void removeSdlEventObserver(int id) { g_observers.remove(id); }

void pumpMessages() { pump(); }

}  // namespace win32
