/*
 * Implements the Win32 calls for window classes, windows, activation, focus, cursor and monitors
 * on top of SDL. Classes and windows live in tables guarded by one mutex; functions read or change
 * a record under the lock, release it, and then call the window procedure, because procedures call
 * back into these functions. A class has to be registered before a window can be created from it,
 * and the first window that is not message-only starts SDL's video system. Changes come in from
 * API calls and from SDL's window events; both update the same records, and messages go out for
 * differences only, so an SDL event that echoes an API call is not reported twice.
 */
#include "platform/win32/window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/errors.h"
#include "platform/win32/textcodec.h"
#include "platform/win32/windowinternal.h"

namespace {

// Size given to a window whose nWidth is CW_USEDEFAULT.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// A registered class. Records sit by value in a vector, so a pointer to one is good only while the
// lock is held and no class is added or removed.
struct ClassRecord {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  // Raised when a window enters the table and lowered when it leaves; UnregisterClassW refuses
  // while it is above zero.
  int windowCount = 0;
};

// State of one window. The class's style and procedure are copied at creation, so a procedure
// replaced later through SetWindowLongPtrW affects this window alone.
struct WindowRecord {
  HWND hwnd = nullptr;
  ATOM atom = 0;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;  // without WS_VISIBLE, which follows `visible`
  DWORD exStyle = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  // Zero-filled bytes requested by the class through cbWndExtra, reached with non-negative indexes
  // in Get/SetWindowLongPtrW.
  std::vector<unsigned char> extra;
  std::wstring title;
  SDL_Window* sdl = nullptr;
  Uint32 sdlId = 0;
  bool messageOnly = false;
  // Position and size in screen coordinates. The client area and the whole window are treated as
  // the same rectangle.
  int x = 0, y = 0, w = 0, h = 0;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  // A paint is due for the whole window; no partial region is kept. ValidateRect clears it.
  bool invalid = false;
  // Set before WM_DESTROY goes out. The record can still be found by handle, but painting, SDL
  // event lookup and the top-level list skip it.
  bool destroying = false;
  // What WM_SIZE / WM_MOVE last reported.
  bool sizeReported = false;
  // These copies let reportGeometry stay silent when nothing has changed since the last message.
  WPARAM reportedSizeType = SIZE_RESTORED;
  int reportedW = 0, reportedH = 0;
  bool moveReported = false;
  int reportedX = 0, reportedY = 0;
};

// Not recursive: functions named ...Locked expect the caller to hold it, while send() takes it
// itself, so it must be released before a message goes out.
std::mutex g_mutex;  // guards everything below
std::vector<ClassRecord> g_classes;
// Atoms run from 0xC000 to 0xFFFE and are not reused after a class is unregistered.
ATOM g_nextAtom = 0xC000;
std::map<HWND, std::unique_ptr<WindowRecord>> g_windows;  // handles grow, so this is creation order
// Grows by 4 per window and is not reused, so a stale handle fails the lookup instead of reaching
// a newer window.
std::uintptr_t g_nextHandle = 0x10010;
HWND g_active = nullptr;
HWND g_focus = nullptr;
POINT g_cursor{0, 0};
std::map<std::wstring, std::uintptr_t> g_resourceHandles;

// Serialises the start of SDL's video, which can take seconds. It is separate from g_mutex so that
// window lookups do not stall meanwhile.
std::mutex g_videoMutex;
enum class VideoState { NotStarted, Ready, Failed };
// Atomic so that ensureVideo can answer without a lock once the outcome is known. Neither Ready
// nor Failed is ever left again.
std::atomic<VideoState> g_video{VideoState::NotStarted};
std::string g_videoError;

// The cursor shows while this is 0 or more. It counts even before SDL's video runs; ensureVideo
// applies the result then.
std::atomic<int> g_cursorCount{0};

std::atomic<void (*)()> g_displayLostHandler{nullptr};
std::atomic<bool> g_displayLost{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the display's end");
// Tells a handler that hits the dead connection again on the same thread from a second thread that
// notices the loss.
thread_local bool t_endingForLostDisplay = false;

// Its address alone matters: it serves as the handle of the program's own module.
char g_moduleTag;

// The pointer is valid only while the caller holds the lock; another thread may destroy the window
// right after. A null handle finds nothing, since handles start at 0x10010.
WindowRecord* findLocked(HWND hWnd) {
  const auto it = g_windows.find(hWnd);
  return it == g_windows.end() ? nullptr : it->second.get();
}

// Accepts either a name or an atom packed into the pointer, as Win32 does. Names match without
// regard to ASCII case, so "Main" and "MAIN" are one class.
ClassRecord* findClassLocked(LPCWSTR name) {
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
    for (auto& c : g_classes)
      if (c.atom == atom) return &c;
    return nullptr;
  }
  for (auto& c : g_classes)
    if (win32::equalsAsciiNoCase(std::wstring_view(c.name), std::wstring_view(name))) return &c;
  return nullptr;
}

// Windows remember their class by atom, because a pointer into g_classes would dangle once the
// vector grows or loses an entry.
ClassRecord* findClassByAtomLocked(ATOM atom) {
  for (auto& c : g_classes)
    if (c.atom == atom) return &c;
  return nullptr;
}

void logLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Calls a window's procedure without holding the lock.
LRESULT send(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    // The procedure is copied out under the lock and called after it, so it may freely create,
    // move or destroy windows. For a handle no longer in the table the result is 0.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (WindowRecord* rec = findLocked(hWnd)) proc = rec->proc;
  }
  return proc ? proc(hWnd, message, wParam, lParam) : 0;
}

// Owned windows count as top-level too; only message-only windows and those being destroyed are
// left out.
bool isTopLevel(const WindowRecord& rec) { return !rec.messageOnly && !rec.destroying; }

std::vector<HWND> topLevelLocked() {
  std::vector<HWND> out;
  for (const auto& [hwnd, rec] : g_windows)
    if (isTopLevel(*rec)) out.push_back(hwnd);
  return out;
}

// Minimized wins over maximized, because both flags are set when a maximized window is minimized.
WPARAM sizeTypeOf(const WindowRecord& rec) {
  if (rec.minimized) return SIZE_MINIMIZED;
  if (rec.maximized) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// Sends WM_SIZE and WM_MOVE for what changed since they were last sent.
void reportGeometry(HWND hWnd) {
  bool sendSize = false, sendMove = false;
  WPARAM sizeType = SIZE_RESTORED;
  LPARAM sizeParam = 0, moveParam = 0;
  {
    // The new values are stored as reported before the messages go out. If the WM_SIZE handler
    // moves the window again, the nested call compares against current values and does not repeat
    // this report.
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    if (!rec) return;
    sizeType = sizeTypeOf(*rec);
    // Without the sizeReported flag, a first size equal to the initial zeros would go unreported.
    if (!rec->sizeReported || rec->reportedSizeType != sizeType || rec->reportedW != rec->w ||
        rec->reportedH != rec->h) {
      sendSize = true;
      rec->sizeReported = true;
      rec->reportedSizeType = sizeType;
      rec->reportedW = rec->w;
      rec->reportedH = rec->h;
      // Width goes into the low half and height into the high half. A minimized window reports 0,
      // though its real size stays in the record.
      sizeParam = sizeType == SIZE_MINIMIZED ? 0 : MAKELPARAM(rec->w, rec->h);
    }
    if (!rec->moveReported || rec->reportedX != rec->x || rec->reportedY != rec->y) {
      sendMove = true;
      rec->moveReported = true;
      rec->reportedX = rec->x;
      rec->reportedY = rec->y;
      moveParam = MAKELPARAM(rec->x, rec->y);
    }
  }
  if (sendSize) send(hWnd, WM_SIZE, sizeType, sizeParam);
  if (sendMove) send(hWnd, WM_MOVE, 0, moveParam);
}

bool isMinimized(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec && rec->minimized;
}

// Moves the keyboard focus; sends WM_KILLFOCUS and WM_SETFOCUS.
HWND moveFocus(HWND hNew) {
  HWND old;
  {
    // g_focus changes before the messages, so GetFocus already returns the new window inside the
    // WM_KILLFOCUS handler. The return value is the previous focus window.
    std::lock_guard<std::mutex> lock(g_mutex);
    old = g_focus;
    if (old == hNew) return old;
    g_focus = hNew;
  }
  if (old) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hNew), 0);
  if (hNew) {
    send(hNew, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  } else {
    // Runs when the focus leaves for no window at all; a move between two of the program's windows
    // does not release the keys here.
    win32::internal::releaseAllKeys();
  }
  return old;
}

// Makes hNew the active top-level window (null: the program is no longer
// active), with the messages Windows sends for it.
void activate(HWND hNew) {
  HWND old;
  std::vector<HWND> all;
  {
    // Returning early when nothing changes keeps SDL's later focus event from repeating the
    // messages of an activation made by an API call.
    std::lock_guard<std::mutex> lock(g_mutex);
    old = g_active;
    if (old == hNew) return;
    // A copy of the handles, since the procedures called below may create or destroy windows while
    // the loop runs.
    all = topLevelLocked();
  }
  if (old) send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, isMinimized(old) ? 1 : 0), reinterpret_cast<LPARAM>(hNew));
  // WM_ACTIVATEAPP goes out only when the program as a whole gains or loses activation, not when
  // one of its windows hands over to another.
  if (!old || !hNew) {
    const WPARAM nowActive = hNew ? TRUE : FALSE;
    for (HWND w : all) send(w, WM_ACTIVATEAPP, nowActive, 0);
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The messages above may have destroyed hNew, so it is looked up again before it is stored.
    g_active = hNew && findLocked(hNew) ? hNew : nullptr;
  }
  if (hNew) {
    send(hNew, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, isMinimized(hNew) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    moveFocus(hNew);
  } else {
    moveFocus(nullptr);
  }
}

// SDL's resizable / border settings for a style.
void applyStyle(SDL_Window* sdl, DWORD style) {
  // Message-only windows have no SDL window.
  if (!sdl) return;
  SDL_SetWindowResizable(sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
  // WS_CAPTION consists of two bits, so the test compares against the full mask; one bit alone
  // does not give a title bar.
  const bool bordered = !(style & WS_POPUP) && (style & WS_CAPTION) == WS_CAPTION;
  SDL_SetWindowBordered(sdl, bordered ? SDL_TRUE : SDL_FALSE);
}

// Marks the window invalid as well, so that a freshly shown window gets painted.
void showLocked(WindowRecord& rec) {
  if (rec.sdl) SDL_ShowWindow(rec.sdl);
  rec.visible = true;
  rec.invalid = true;
}

// Shows a window that is hidden; sends WM_SHOWWINDOW. True when it changed.
bool makeVisible(HWND hWnd) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    // The flag is already set when SDL's own SHOWN event arrives, so that event ends here and
    // WM_SHOWWINDOW is sent once.
    if (!rec || rec->visible || rec->messageOnly) return false;
    showLocked(*rec);
  }
  send(hWnd, WM_SHOWWINDOW, TRUE, 0);
  return true;
}

// Counterpart of makeVisible: true when the window was visible. Hiding the active window leaves
// the program with no active window.
bool makeHidden(HWND hWnd) {
  bool wasActive;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    if (!rec || !rec->visible) return false;
    if (rec->sdl) SDL_HideWindow(rec->sdl);
    rec->visible = false;
    wasActive = g_active == hWnd;
  }
  send(hWnd, WM_SHOWWINDOW, FALSE, 0);
  if (wasActive) activate(nullptr);
  return true;
}

// Activates at once instead of waiting for SDL's focus event, which finds the window already
// active later. Without a real display there is nothing to raise.
void activateAndRaise(HWND hWnd) {
  SDL_Window* sdl = win32::getSDLWindow(hWnd);
  if (sdl && !win32::internal::headlessVideo()) SDL_RaiseWindow(sdl);
  activate(hWnd);
}

// Carries out ShowWindow. The result is whether the window was visible before, not whether the
// call worked; after a failure FALSE comes with the last error set.
BOOL showWindowImpl(HWND hWnd, int nCmdShow) {
  bool wasVisible, messageOnly, minimized, maximized;
  SDL_Window* sdl;
  {
    // Only a snapshot is taken here, because the helpers below lock for themselves and send
    // messages.
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = rec->visible;
    messageOnly = rec->messageOnly;
    minimized = rec->minimized;
    maximized = rec->maximized;
    sdl = rec->sdl;
  }
  if (messageOnly) return FALSE;
  switch (nCmdShow) {
    case SW_HIDE:
      makeHidden(hWnd);
      break;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_RESTORE:
      // The minimized and maximized flags are not touched here; they follow when SDL reports the
      // change through onSdlWindowEvent.
      if (sdl && (nCmdShow == SW_RESTORE || minimized || maximized)) SDL_RestoreWindow(sdl);
      makeVisible(hWnd);
      activateAndRaise(hWnd);
      break;
    case SW_SHOW:
      makeVisible(hWnd);
      activateAndRaise(hWnd);
      break;
    // Shows the window without activating it.
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
      makeVisible(hWnd);
      break;
    case SW_SHOWMAXIMIZED:
      makeVisible(hWnd);
      if (sdl) SDL_MaximizeWindow(sdl);
      activateAndRaise(hWnd);
      break;
    // A hidden window becomes visible first, then minimized; it is not activated.
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case 11:  // SW_FORCEMINIMIZE
      makeVisible(hWnd);
      if (sdl) SDL_MinimizeWindow(sdl);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  return wasVisible ? TRUE : FALSE;
}

// Carries out SetWindowPos: size, position and topmost state change under the lock, then showing
// or hiding, and last the geometry messages, which need the lock released.
BOOL setWindowPosImpl(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (!(uFlags & SWP_NOSIZE)) {
      // Width and height are kept at 1 or more, so a request for 0 by 0 yields a 1 by 1 window.
      const int w = std::max(cx, 1);
      const int h = std::max(cy, 1);
      // SDL is asked only for a real change. The record takes the new size at once, so
      // GetClientRect is right before SDL's event arrives.
      if (rec->sdl && (w != rec->w || h != rec->h)) SDL_SetWindowSize(rec->sdl, w, h);
      rec->w = w;
      rec->h = h;
    }
    if (!(uFlags & SWP_NOMOVE)) {
      if (rec->sdl && (X != rec->x || Y != rec->y)) SDL_SetWindowPosition(rec->sdl, X, Y);
      rec->x = X;
      rec->y = Y;
    }
    // Of the stacking requests, only topmost and not-topmost have an effect; any other
    // hWndInsertAfter leaves the order as it is.
    if (!(uFlags & SWP_NOZORDER)) {
      if (hWndInsertAfter == HWND_TOPMOST) {
        rec->exStyle |= WS_EX_TOPMOST;
        if (rec->sdl) SDL_SetWindowAlwaysOnTop(rec->sdl, SDL_TRUE);
      } else if (hWndInsertAfter == HWND_NOTOPMOST) {
        rec->exStyle &= ~WS_EX_TOPMOST;
        if (rec->sdl) SDL_SetWindowAlwaysOnTop(rec->sdl, SDL_FALSE);
      }
    }
    // A style set through SetWindowLongPtrW reaches the SDL window here, so the caller has to
    // follow it with SWP_FRAMECHANGED.
    if (uFlags & SWP_FRAMECHANGED) applyStyle(rec->sdl, rec->style);
  }
  // Showing wins when both the show and the hide flag are given.
  if (uFlags & SWP_SHOWWINDOW) {
    makeVisible(hWnd);
    if (!(uFlags & SWP_NOACTIVATE)) activateAndRaise(hWnd);
  } else if (uFlags & SWP_HIDEWINDOW) {
    makeHidden(hWnd);
  }
  reportGeometry(hWnd);
  return TRUE;
}

// The primary display's size for GetSystemMetrics.
bool envSet(const char* name) {
  // A variable set to an empty string counts as not set.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Names the SDL drivers that run without showing anything on a screen.
bool headlessDriver(const char* driver) {
  return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// An X server named by DISPLAY may still be starting beside the program
// ("Xvfb :99 & DISPLAY=:99 tolvo"): it gets this long to accept us.
constexpr int kDisplayWaitSteps = 50;
// 50 steps of 100 ms make about 5 seconds, plus the time the attempts themselves take.
constexpr Uint32 kDisplayWaitStepMs = 100;

// Starts SDL's video and events. Unless SDL_VIDEODRIVER names a driver, the
// program is meant to show a window: SDL would fall back to its offscreen
// driver when no display opens, and the game would run unseen, so that
// counts as a failure with the reason in why.
bool startVideo(std::string& why) {
  constexpr Uint32 kSystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  const bool chosen = envSet("SDL_VIDEODRIVER");
  if (!chosen && envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
    for (int step = 0; step < kDisplayWaitSteps; ++step) {
      // Naming x11 keeps SDL from settling for its offscreen driver while the server is still
      // starting. The hint is reset after the attempt so that the general start further down may
      // choose any driver.
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
      const bool started = SDL_InitSubSystem(kSystems) == 0;
      SDL_ResetHint(SDL_HINT_VIDEODRIVER);
      if (started) return true;
      if (step == 0) logLine(std::string("Video: waiting for the X display \"") + std::getenv("DISPLAY") + "\"");
      SDL_Delay(kDisplayWaitStepMs);
    }
    // This reason is kept if the general start below fails too, because it says more than SDL's
    // last error.
    why = std::string("the X display \"") + std::getenv("DISPLAY") + "\" does not open: " + SDL_GetError();
  }
  if (SDL_InitSubSystem(kSystems) != 0) {
    if (why.empty()) why = SDL_GetError();
    return false;
  }
  // A headless driver is accepted when the user named it, but rejected when SDL fell back to it by
  // itself.
  if (chosen || !headlessDriver(SDL_GetCurrentVideoDriver())) {
    why.clear();
    return true;
  }
  // Undoes the successful start, since the caller will treat the video system as not running.
  SDL_QuitSubSystem(kSystems);
  if (why.empty()) why = "no display: neither DISPLAY nor WAYLAND_DISPLAY names one that opens";
  return false;
}

// Display 0 is taken as the primary one. If the query fails, the size set earlier stays.
void reportScreenSize() {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) win32::setScreenSize(mode.w, mode.h);
}

void installPlacementHandler() {
  win32::WindowPlacementHandler handler;
  handler.showWindow = &showWindowImpl;
  handler.setWindowPos = &setWindowPosImpl;
  win32::setWindowPlacementHandler(handler);
}

// Runs the installer during static initialisation; the bool merely gives the comma expression
// something to initialise.
[[maybe_unused]] const bool g_handlerInstalled = (installPlacementHandler(), true);

// Gives a stable made-up handle per kind and name; no icon or cursor is loaded. Icon id 101 has
// the key "icon#101" and the name "App" has "icon:app", so an id cannot collide with a name
// spelled in digits.
HANDLE resourceHandle(const wchar_t* kind, LPCWSTR name) {
  std::wstring key = kind;
  if (IS_INTRESOURCE(name)) {
    key += L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
  } else {
    key += L":" + win32::toAsciiLower(name);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_resourceHandles.find(key);
  // Entries are not removed, so the map's size yields a fresh value: the first handle is 0x20010,
  // the next 0x20014.
  if (it == g_resourceHandles.end()) it = g_resourceHandles.emplace(key, 0x20010 + 4 * g_resourceHandles.size()).first;
  return reinterpret_cast<HANDLE>(it->second);
}

}  // namespace

// ---- video system ----------------------------------------------------------

namespace win32 {

// Starts SDL's video on first use and remembers the outcome. A failure is final, so later calls
// return false at once instead of waiting for the display again.
bool ensureVideo() {
  const VideoState state = g_video.load();
  if (state == VideoState::Ready) return true;
  if (state == VideoState::Failed) return false;
  std::lock_guard<std::mutex> lock(g_videoMutex);
  // Another thread may have finished the start while this one waited for the mutex.
  if (g_video.load() != VideoState::NotStarted) return g_video.load() == VideoState::Ready;
  // The program turns SIGINT / SIGTERM into messages itself, and a closed
  // window is reported as WM_CLOSE to that window only.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (!startVideo(g_videoError)) {
    g_video.store(VideoState::Failed);
    logLine("Video: SDL's video system did not start (" + g_videoError +
            "); no window can be created. Set SDL_VIDEODRIVER=offscreen to run without a display.");
    return false;
  }
  // Keep the OpenGL library loaded while the video system runs. Otherwise SDL
  // loads and unloads it with every window, which is slow and loses some of
  // the driver's memory each time. Drivers without OpenGL fail here harmlessly.
  if (SDL_GL_LoadLibrary(nullptr) != 0) SDL_ClearError();
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr && std::strcmp(driver, "x11") == 0)
    internal::watchX11Display();
  g_video.store(VideoState::Ready);
  reportScreenSize();
  // Applies the ShowCursor calls that were made before the video system ran.
  SDL_ShowCursor(g_cursorCount.load() >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return true;
}

// The handler runs once, just before the process ends in onDisplayLost; null means there is none.
void setDisplayLostHandler(void (*handler)()) { g_displayLostHandler.store(handler); }

// Null for an unknown or message-only window. The record owns the SDL window, and DestroyWindow
// frees it, so the pointer should not be kept.
SDL_Window* getSDLWindow(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec ? rec->sdl : nullptr;
}

// Windows being destroyed are skipped, so late SDL events no longer find them. Id 0 is SDL's "no
// window".
HWND hwndFromSDLWindowID(Uint32 windowId) {
  if (windowId == 0) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [hwnd, rec] : g_windows)
    if (rec->sdl && rec->sdlId == windowId && !rec->destroying) return hwnd;
  return nullptr;
}

namespace internal {

// Gives the procedure in force now, including one installed through SetWindowLongPtrW.
WNDPROC procedureOf(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec ? rec->proc : nullptr;
}

std::vector<HWND> topLevelWindows() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return topLevelLocked();
}

bool classHasDoubleClicks(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec && (rec->classStyle & CS_DBLCLKS);
}

// Picks the oldest visible window with a paint due, or tests just the filter window when one is
// given. The invalid flag is not cleared here, so the same window is returned until it is
// validated.
HWND windowToPaint(HWND filter) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [hwnd, rec] : g_windows) {
    if (filter && hwnd != filter) continue;
    if (rec->visible && rec->invalid && !rec->destroying) return hwnd;
  }
  return nullptr;
}

// Carries SDL's view of a window into its record and sends the matching messages. Where an API
// call already made the same change, the helpers find no difference and stay silent.
void onSdlWindowEvent(HWND hWnd, const SDL_WindowEvent& event) {
  switch (event.event) {
    // An older event may describe a state that a later ShowWindow changed
    // already, so the window's present state decides.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN: {
      SDL_Window* sdl = getSDLWindow(hWnd);
      if (!sdl) break;
      if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) {
        makeVisible(hWnd);
      } else {
        makeHidden(hWnd);
      }
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      InvalidateRect(hWnd, nullptr, FALSE);
      break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        WindowRecord* rec = findLocked(hWnd);
        if (!rec) return;
        switch (event.event) {
          case SDL_WINDOWEVENT_MOVED:
            rec->x = event.data1;
            rec->y = event.data2;
            break;
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            rec->w = std::max(event.data1, 0);
            rec->h = std::max(event.data2, 0);
            break;
          // The maximized flag is left alone; sizeTypeOf gives minimized precedence.
          case SDL_WINDOWEVENT_MINIMIZED:
            rec->minimized = true;
            break;
          case SDL_WINDOWEVENT_MAXIMIZED:
            rec->minimized = false;
            rec->maximized = true;
            break;
          default:  // restored
            rec->minimized = false;
            rec->maximized = false;
            break;
        }
      }
      // Runs after the inner block has released the lock, because it locks again and calls the
      // window procedure.
      reportGeometry(hWnd);
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      activate(hWnd);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      bool wasActive;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        // When another window of the program has already become active, this late event must not
        // deactivate the whole program.
        wasActive = g_active == hWnd;
      }
      if (wasActive) activate(nullptr);
      releaseAllKeys();
      break;
    }
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      reportScreenSize();
      break;
    default:
      break;
  }
}

void onDisplayChanged() { reportScreenSize(); }

void noteCursor(HWND hWnd, int clientX, int clientY) {
  // Converted before the lock is taken, since clientToScreen locks the same non-recursive mutex.
  const POINT p = clientToScreen(hWnd, clientX, clientY);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cursor = p;
}

POINT trackedCursor() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_cursor;
}

// Adds the window's position: client point (10, 20) in a window at (100, 50) becomes (110, 70).
// For an unknown window the point comes back unchanged.
POINT clientToScreen(HWND hWnd, int clientX, int clientY) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) return POINT{clientX, clientY};
  return POINT{rec->x + clientX, rec->y + clientY};
}

// Does not return. The process ends through _Exit, which skips destructors and atexit functions
// that might use the dead connection.
void onDisplayLost(const char* display) {
  // The handler itself ran into the dead connection: nothing more to say.
  if (t_endingForLostDisplay) std::_Exit(1);
  // Must be set before the handler runs: a second loss on this thread would otherwise find
  // g_displayLost already true and sleep forever.
  t_endingForLostDisplay = true;
  // Another thread noticed it first and ends the process.
  if (g_displayLost.exchange(true))
    for (;;) SDL_Delay(1000);
  std::fprintf(stderr, "Video: the X display \"%s\" is gone: the program ends at once\n", display);
  std::fflush(stderr);
  if (void (*handler)() = g_displayLostHandler.load()) handler();
  std::_Exit(1);
}

bool displayLost() { return g_displayLost.load(); }

// Also true while the video system has not started, so callers skip their SDL calls in that case
// too.
bool headlessVideo() {
  if (g_video.load() != VideoState::Ready) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return true;
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

}  // namespace internal
}  // namespace win32

// ---- modules and resources -------------------------------------------------

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  // Only the program's own module, asked for with null, is known; any name fails.
  if (lpModuleName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&g_moduleTag);
}

HICON LoadIconW(HINSTANCE /*hInstance*/, LPCWSTR lpIconName) {
  if (!lpIconName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HICON>(resourceHandle(L"icon", lpIconName));
}

HCURSOR LoadCursorW(HINSTANCE /*hInstance*/, LPCWSTR lpCursorName) {
  if (!lpCursorName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<HCURSOR>(resourceHandle(L"cursor", lpCursorName));
}

// ---- classes ---------------------------------------------------------------

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  // The structure size must match exactly and the name must be real text, not an atom. Extra
  // window bytes are limited to 40000.
  if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW) || !lpwcx->lpfnWndProc || !lpwcx->lpszClassName ||
      lpwcx->cbClsExtra < 0 || lpwcx->cbWndExtra < 0 || lpwcx->cbWndExtra > 40000 ||
      IS_INTRESOURCE(lpwcx->lpszClassName) || lpwcx->lpszClassName[0] == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  // The name alone decides, ignoring ASCII case; a different hInstance does not make a second
  // class possible.
  if (findClassLocked(lpwcx->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // 0xFFFF is not handed out, which allows 16383 registrations in the life of the program.
  if (g_nextAtom == 0xFFFF) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  ClassRecord c;
  c.name = lpwcx->lpszClassName;
  c.atom = g_nextAtom++;
  c.style = lpwcx->style;
  c.proc = lpwcx->lpfnWndProc;
  c.wndExtra = lpwcx->cbWndExtra;
  c.instance = lpwcx->hInstance;
  c.icon = lpwcx->hIcon;
  c.cursor = lpwcx->hCursor;
  g_classes.push_back(std::move(c));
  return g_classes.back().atom;
}

// Widens the older structure and lets RegisterClassExW do the checking. Fields that WNDCLASSW
// lacks stay zero.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  if (!lpWndClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof(ex);
  ex.style = lpWndClass->style;
  ex.lpfnWndProc = lpWndClass->lpfnWndProc;
  ex.cbClsExtra = lpWndClass->cbClsExtra;
  ex.cbWndExtra = lpWndClass->cbWndExtra;
  ex.hInstance = lpWndClass->hInstance;
  ex.hIcon = lpWndClass->hIcon;
  ex.hCursor = lpWndClass->hCursor;
  ex.hbrBackground = lpWndClass->hbrBackground;
  ex.lpszMenuName = lpWndClass->lpszMenuName;
  ex.lpszClassName = lpWndClass->lpszClassName;
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE /*hInstance*/) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ClassRecord* c = findClassLocked(lpClassName);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windowCount > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // Erasing moves the later records down, which is harmless to windows because they refer to their
  // class by atom.
  g_classes.erase(g_classes.begin() + (c - g_classes.data()));
  return TRUE;
}

// ---- creation and destruction ----------------------------------------------

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  installPlacementHandler();
  // The record stays private until it enters g_windows, so a failure before that point simply
  // drops it.
  auto rec = std::make_unique<WindowRecord>();
  {
    // Held just long enough to copy the class data: starting the video system below can take
    // seconds.
    std::lock_guard<std::mutex> lock(g_mutex);
    const ClassRecord* c = findClassLocked(lpClassName);
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    rec->atom = c->atom;
    rec->classStyle = c->style;
    rec->proc = c->proc;
    rec->extra.assign(static_cast<std::size_t>(c->wndExtra), 0);
    if (hWndParent && hWndParent != HWND_MESSAGE && !findLocked(hWndParent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  // A child style without a real parent is the caller's mistake; with one, it is a feature this
  // implementation does not offer. The two get different errors.
  if (dwStyle & WS_CHILD) {
    if (!hWndParent || hWndParent == HWND_MESSAGE) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
    } else {
      logLine("CreateWindowExW: child windows are not supported");
      SetLastError(ERROR_NOT_SUPPORTED);
    }
    return nullptr;
  }
  rec->messageOnly = hWndParent == HWND_MESSAGE;
  rec->parent = rec->messageOnly ? nullptr : hWndParent;
  rec->style = dwStyle & ~WS_VISIBLE;
  rec->exStyle = dwExStyle;
  rec->instance = hInstance;
  rec->id = reinterpret_cast<LONG_PTR>(hMenu);
  rec->title = lpWindowName ? lpWindowName : L"";
  // nWidth alone decides whether defaults apply: CW_USEDEFAULT with a height of 300 still gives
  // 640 by 480. X decides for Y in the same way.
  rec->w = nWidth == CW_USEDEFAULT ? kDefaultWidth : std::max(nWidth, 1);
  rec->h = nWidth == CW_USEDEFAULT ? kDefaultHeight : std::max(nHeight, 1);
  rec->x = X == CW_USEDEFAULT ? 0 : X;
  rec->y = X == CW_USEDEFAULT ? 0 : Y;

  if (!rec->messageOnly) {
    if (!win32::ensureVideo()) {
      logLine("CreateWindowExW: no window without a video system (" + g_videoError + ")");
      SetLastError(ERROR_DEVICE_NOT_AVAILABLE);
      return nullptr;
    }
    // The SDL window starts hidden whatever the style says; WS_VISIBLE takes effect at the end,
    // after the procedure has handled WM_CREATE.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (dwStyle & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    // The same border rule as in applyStyle; the two have to stay in step.
    if ((dwStyle & WS_POPUP) || (dwStyle & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (dwStyle & WS_MAXIMIZE) flags |= SDL_WINDOW_MAXIMIZED;
    if (dwExStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const int sx = X == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : rec->x;
    const int sy = X == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : rec->y;
    const std::string title = win32::wideToUtf8(rec->title);
    rec->sdl = SDL_CreateWindow(title.c_str(), sx, sy, rec->w, rec->h, flags);
    if (!rec->sdl) {
      // Saved now, because the second attempt can replace SDL's error text.
      const std::string reason = SDL_GetError();
      // A window without OpenGL is better than none on drivers that lack it; the loss is logged.
      rec->sdl = SDL_CreateWindow(title.c_str(), sx, sy, rec->w, rec->h, flags & ~SDL_WINDOW_OPENGL);
      if (rec->sdl)
        logLine("CreateWindowExW: the window has no OpenGL on video driver \"" +
                std::string(SDL_GetCurrentVideoDriver()) + "\" (" + reason + ")");
    }
    if (!rec->sdl) {
      logLine(std::string("CreateWindowExW: SDL could not create the window (") + SDL_GetError() + ")");
      SetLastError(ERROR_DEVICE_NOT_AVAILABLE);
      return nullptr;
    }
    rec->sdlId = SDL_GetWindowID(rec->sdl);
    // SDL or the window manager may have chosen other values than requested, so the record takes
    // what SDL reports.
    SDL_GetWindowPosition(rec->sdl, &rec->x, &rec->y);
    SDL_GetWindowSize(rec->sdl, &rec->w, &rec->h);
    rec->maximized = (SDL_GetWindowFlags(rec->sdl) & SDL_WINDOW_MAXIMIZED) != 0;
  }

  HWND hwnd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The lock was released meanwhile, so the class may be gone. The SDL window then has to be
    // destroyed by hand, as the record does not do that itself.
    ClassRecord* c = findClassByAtomLocked(rec->atom);
    if (!c) {  // unregistered meanwhile
      if (rec->sdl) SDL_DestroyWindow(rec->sdl);
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    ++c->windowCount;
    hwnd = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 4;
    rec->hwnd = hwnd;
    g_windows.emplace(hwnd, std::move(rec));
  }

  // The procedure sees the caller's own arguments, so CW_USEDEFAULT shows up here unresolved.
  CREATESTRUCTW cs{};
  cs.lpCreateParams = lpParam;
  cs.hInstance = hInstance;
  cs.hMenu = hMenu;
  cs.hwndParent = hWndParent;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.x = X;
  cs.y = Y;
  cs.style = static_cast<LONG>(dwStyle);
  cs.lpszName = lpWindowName;
  cs.lpszClass = lpClassName;
  cs.dwExStyle = dwExStyle;
  // A zero answer to WM_NCCREATE refuses the window; for WM_CREATE below the refusal is -1.
  if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling the message.
  if (!IsWindow(hwnd)) return nullptr;
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  // Nothing has been reported yet, so this sends both WM_SIZE and WM_MOVE, ahead of WM_SHOWWINDOW,
  // unless the procedure already caused a report during WM_CREATE.
  reportGeometry(hwnd);
  if (dwStyle & WS_VISIBLE) showWindowImpl(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
  bool wasActive, hadFocus;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    WindowRecord* rec = findLocked(hWnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // A nested call from the WM_DESTROY handler ends here, so the messages are not sent twice.
    if (rec->destroying) return TRUE;
    wasActive = g_active == hWnd;
    hadFocus = g_focus == hWnd;
  }
  // Activation and focus are given up before the window is marked, so it still receives the
  // messages about losing them.
  if (wasActive) activate(nullptr);
  if (hadFocus) moveFocus(nullptr);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (WindowRecord* rec = findLocked(hWnd)) rec->destroying = true;
  }
  // The record is still in the table during both messages, so the procedure can read its user data
  // and extra bytes.
  send(hWnd, WM_DESTROY, 0, 0);
  send(hWnd, WM_NCDESTROY, 0, 0);
  std::unique_ptr<WindowRecord> rec;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_windows.find(hWnd);
    // A handler may have completed the destruction already during the steps above.
    if (it == g_windows.end()) return TRUE;
    // Moved out of the table so that the SDL window can be destroyed after the lock is released.
    rec = std::move(it->second);
    g_windows.erase(it);
    if (ClassRecord* c = findClassByAtomLocked(rec->atom)) --c->windowCount;
    // Cleared once more in case a handler made the window active or focused again.
    if (g_active == hWnd) g_active = nullptr;
    if (g_focus == hWnd) g_focus = nullptr;
  }
  if (rec->sdl) SDL_DestroyWindow(rec->sdl);
  win32::internal::dropMessagesOf(hWnd);
  return TRUE;
}

// Stays true during WM_DESTROY and WM_NCDESTROY, until the record leaves the table.
BOOL IsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return findLocked(hWnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec && rec->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec && rec->minimized ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  return rec && rec->maximized ? TRUE : FALSE;
}

// ---- title -----------------------------------------------------------------

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The title goes through the window procedure, which may refuse or alter it; the record changes
  // when setTitle is reached. A null string is sent as empty text.
  return send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : L"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpString || nMaxCount <= 0) return 0;
  // One place is kept for the terminator: the title "Editor" with nMaxCount 4 gives "Edi" and
  // returns 3.
  const std::size_t n = std::min(rec->title.size(), static_cast<std::size_t>(nMaxCount - 1));
  std::copy_n(rec->title.data(), n, lpString);
  lpString[n] = L'\0';
  return static_cast<int>(n);
}

// An empty title and an unknown window both give 0; the last error is set for the latter.
int GetWindowTextLengthW(HWND hWnd) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(rec->title.size());
}

namespace win32::internal {

// DefWindowProcW's part of WM_SETTEXT.
bool setTitle(HWND hWnd, LPCWSTR text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  WindowRecord* rec = findLocked(hWnd);
  if (!rec) return false;
  rec->title = text ? text : L"";
  if (rec->sdl) SDL_SetWindowTitle(rec->sdl, win32::wideToUtf8(rec->title).c_str());
  return true;
}

}  // namespace win32::internal

// ---- placement -------------------------------------------------------------

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW);
  if (!setWindowPosImpl(hWnd, nullptr, X, Y, nWidth, nHeight, flags)) return FALSE;
  if (bRepaint) InvalidateRect(hWnd, nullptr, TRUE);
  return TRUE;
}

// Sends WM_PAINT directly instead of waiting for the message loop. The invalid flag is left for
// the procedure to clear by validating.
BOOL UpdateWindow(HWND hWnd) {
  bool paint;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRecord* rec = findLocked(hWnd);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    paint = rec->visible && rec->invalid;
  }
  if (paint) send(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Marks the whole window, whatever rectangle is passed; a null handle marks every window.
BOOL InvalidateRect(HWND hWnd, const RECT* /*lpRect*/, BOOL /*bErase*/) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!hWnd) {
    for (auto& [hwnd, rec] : g_windows) rec->invalid = true;
    return TRUE;
  }
  WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  rec->invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  std::lock_guard<std::mutex> lock(g_mutex);
  WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only a rectangle covering the entire client area clears the flag. For a 640 by 480 window, {0,
  // 0, 320, 480} changes nothing, because partial regions are not tracked.
  if (!lpRect || (lpRect->left <= 0 && lpRect->top <= 0 && lpRect->right >= rec->w && lpRect->bottom >= rec->h))
    rec->invalid = false;
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = RECT{0, 0, rec->w, rec->h};
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = RECT{rec->x, rec->y, rec->x + rec->w, rec->y + rec->h};
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) {
  return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0);
}

// Leaves the rectangle as it is, in keeping with GetWindowRect and GetClientRect, which report the
// same size.
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD /*dwStyle*/, BOOL /*bMenu*/, DWORD /*dwExStyle*/) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* lpPoint) {
  if (!IsWindow(hWnd) || !lpPoint) {
    SetLastError(lpPoint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpPoint = win32::internal::clientToScreen(hWnd, lpPoint->x, lpPoint->y);
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* lpPoint) {
  if (!IsWindow(hWnd) || !lpPoint) {
    SetLastError(lpPoint ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The client origin in screen coordinates is the offset to subtract: (110, 70) in a window at
  // (100, 50) becomes (10, 20).
  const POINT origin = win32::internal::clientToScreen(hWnd, 0, 0);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

// ---- window data -----------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(rec->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(rec->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(rec->parent);
    case GWLP_ID:
      return rec->id;
    case GWL_STYLE:
      // The visible bit is put together from the visible flag, since the stored style leaves it
      // out.
      return static_cast<LONG_PTR>(rec->style | (rec->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(rec->exStyle);
    case GWLP_USERDATA:
      return rec->userData;
    default:
      break;
  }
  // The whole value has to fit: with 8-byte values and 16 extra bytes, indexes 0 to 8 are valid.
  // memcpy allows offsets that are not aligned.
  if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) <= rec->extra.size()) {
    LONG_PTR value;
    std::memcpy(&value, rec->extra.data() + nIndex, sizeof(value));
    return value;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Returns the previous value. A result of 0 may also mean failure, and success does not clear the
// last error, so a caller has to reset it first to tell the two apart.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  std::lock_guard<std::mutex> lock(g_mutex);
  WindowRecord* rec = findLocked(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      // A null procedure is refused, because send() would then drop this window's messages
      // silently.
      if (!dwNewLong) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(rec->proc);
      rec->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(rec->instance);
      rec->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    case GWLP_ID:
      old = rec->id;
      rec->id = dwNewLong;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(rec->style | (rec->visible ? WS_VISIBLE : 0));
      // The visible bit is dropped: changing the style does not show or hide the window.
      rec->style = static_cast<DWORD>(dwNewLong) & ~WS_VISIBLE;
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(rec->exStyle);
      rec->exStyle = static_cast<DWORD>(dwNewLong);
      return old;
    case GWLP_USERDATA:
      old = rec->userData;
      rec->userData = dwNewLong;
      return old;
    default:
      break;
  }
  if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) <= rec->extra.size()) {
    std::memcpy(&old, rec->extra.data() + nIndex, sizeof(old));
    std::memcpy(rec->extra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// ---- activation and focus --------------------------------------------------

HWND GetForegroundWindow() {
  // Null while none of the program's windows is active; windows of other programs are unknown
  // here.
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_active;
}

HWND GetActiveWindow() { return GetForegroundWindow(); }

BOOL SetForegroundWindow(HWND hWnd) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const WindowRecord* rec = findLocked(hWnd);
    if (!rec || !isTopLevel(*rec)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  }
  activateAndRaise(hWnd);
  return TRUE;
}

HWND SetFocus(HWND hWnd) {
  if (hWnd) {
    bool active;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      const WindowRecord* rec = findLocked(hWnd);
      if (!rec || !isTopLevel(*rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      active = g_active == hWnd;
    }
    if (!active) {
      // Read before activate, which moves the focus to hWnd itself and does not return the old
      // one.
      const HWND old = GetFocus();
      activate(hWnd);
      return old;
    }
  }
  // Reached for a window that is already active, or for null, which takes the focus away without
  // deactivating the program.
  return moveFocus(hWnd);
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_focus;
}

// ---- cursor ----------------------------------------------------------------

int ShowCursor(BOOL bShow) {
  // Calls nest: after two hides the count is -2, and two shows are needed to bring the cursor
  // back.
  const int count = bShow ? ++g_cursorCount : --g_cursorCount;
  if (g_video.load() == VideoState::Ready) SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return count;
}

BOOL GetCursorPos(POINT* lpPoint) {
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a real display the position is the one last stored by SetCursorPos or noteCursor.
  if (!win32::internal::headlessVideo()) {
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cursor = POINT{x, y};
  }
  *lpPoint = win32::internal::trackedCursor();
  return TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  {
    // Stored first, so that GetCursorPos returns the new point even where SDL cannot move a
    // pointer.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cursor = POINT{X, Y};
  }
  if (win32::internal::headlessVideo()) return TRUE;
  if (SDL_WarpMouseGlobal(X, Y) == 0) return TRUE;
  // Drivers without a global warp: warp inside the window under the point.
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [hwnd, rec] : g_windows) {
    // The right and bottom edges lie outside the window. The first match in creation order is
    // used, whatever the stacking order.
    if (rec->sdl && X >= rec->x && Y >= rec->y && X < rec->x + rec->w && Y < rec->y + rec->h) {
      SDL_WarpMouseInWindow(rec->sdl, X - rec->x, Y - rec->y);
      return TRUE;
    }
  }
  return TRUE;
}

// ---- monitors --------------------------------------------------------------

HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags) {
  if (!win32::ensureVideo()) return nullptr;
  int index = -1;
  if (SDL_Window* sdl = win32::getSDLWindow(hwnd)) index = SDL_GetWindowDisplayIndex(sdl);
  if (index < 0) {
    // Any flag other than MONITOR_DEFAULTTONULL falls back to the first display.
    if (dwFlags == MONITOR_DEFAULTTONULL || SDL_GetNumVideoDisplays() < 1) return nullptr;
    index = 0;
  }
  // Display indexes start at 0, so one is added to keep the first display's handle from being
  // null; GetMonitorInfoW subtracts it again.
  return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index + 1));
}

BOOL GetMonitorInfoW(HMONITOR hMonitor, MONITORINFO* lpmi) {
  if (!lpmi || lpmi->cbSize != sizeof(MONITORINFO) || !hMonitor || !win32::ensureVideo()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(hMonitor)) - 1;
  SDL_Rect bounds, usable;
  if (index >= SDL_GetNumVideoDisplays() || SDL_GetDisplayBounds(index, &bounds) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Where SDL cannot tell the area free of panels, the full display is used as the work area.
  if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
  lpmi->rcMonitor = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
  lpmi->rcWork = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  lpmi->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  // Querying the primary display also refreshes the stored screen size.
  if (index == 0) win32::setScreenSize(bounds.w, bounds.h);
  return TRUE;
}
