/*
 * Answers message box, console, window placement and screen size calls using stderr, SDL and a few
 * process-wide records. Message boxes are logged first, shown if the environment allows it, then
 * stored for takeMessageBoxes. Console calls share g_console and g_consoleHandleOpen under
 * g_consoleMutex: AllocConsole has to come first, or GetStdHandle yields null and writes fail.
 * ShowWindow and SetWindowPos handle the console's own window themselves and pass other windows to
 * the installed handler. Screen sizes are atomics, so GetSystemMetrics takes no lock.
 */
#include "platform/win32/system.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include <SDL_messagebox.h>

#include "platform/win32/errors.h"
#include "platform/win32/textcodec.h"

namespace {

// ---- message boxes ---------------------------------------------------------

constexpr std::size_t kMessageBoxRecordLimit = 64;
std::mutex g_messageBoxMutex;
std::deque<win32::MessageBoxRecord> g_messageBoxes;

// One choice of buttons in display order. Only the first count entries are meaningful; the rest
// are 0 or null padding and must not reach SDL.
struct ButtonSet {
  int ids[3];
  const char* labels[3];
  int count;
};

ButtonSet buttonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, IDCANCEL, 0}, {"OK", "Cancel", nullptr}, 2};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, IDRETRY, IDIGNORE}, {"Abort", "Retry", "Ignore"}, 3};
    case MB_YESNOCANCEL:
      return {{IDYES, IDNO, IDCANCEL}, {"Yes", "No", "Cancel"}, 3};
    case MB_YESNO:
      return {{IDYES, IDNO, 0}, {"Yes", "No", nullptr}, 2};
    case MB_RETRYCANCEL:
      return {{IDRETRY, IDCANCEL, 0}, {"Retry", "Cancel", nullptr}, 2};
    default:
      return {{IDOK, 0, 0}, {"OK", nullptr, nullptr}, 1};
  }
}

// The MB_DEFBUTTON bits hold a zero-based index after the shift: MB_DEFBUTTON2 is 0x100, giving 1.
// An index past the set falls back to the first button, so MB_DEFBUTTON3 on Yes/No (2 is not below
// 2) selects Yes.
int defaultButtonIndex(UINT type, const ButtonSet& buttons) {
  const int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  return index < buttons.count ? index : 0;
}

bool envSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool headlessVideoDriver() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver) return false;
  return win32::equalsAsciiNoCase(std::string_view(driver), std::string_view("offscreen")) ||
         win32::equalsAsciiNoCase(std::string_view(driver), std::string_view("dummy"));
}

int showSdlMessageBox(const std::string& caption, const std::string& text, UINT type, const ButtonSet& buttons) {
  SDL_MessageBoxButtonData data[3]{};
  const int def = defaultButtonIndex(type, buttons);
  for (int i = 0; i < buttons.count; ++i) {
    data[i].buttonid = buttons.ids[i];
    data[i].text = buttons.labels[i];
    data[i].flags = 0;
    if (i == def) data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Escape needs a button that means refusal: Cancel where there is one, No in a plain Yes/No
    // box, and the sole button of an OK box. Abort/Retry/Ignore gets none.
    if (buttons.ids[i] == IDCANCEL || (buttons.ids[i] == IDNO && buttons.count == 2) || (buttons.count == 1)) {
      data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      flags = SDL_MESSAGEBOX_ERROR;
      break;
    case MB_ICONWARNING:
      flags = SDL_MESSAGEBOX_WARNING;
      break;
    default:
      break;
  }
  SDL_MessageBoxData box{};
  box.flags = flags;
  box.window = nullptr;
  box.title = caption.c_str();
  box.message = text.c_str();
  box.numbuttons = buttons.count;
  box.buttons = data;
  int pressed = -1;
  // pressed starts at -1 and the real ids at IDOK = 1, so a value of 0 or less means no button was
  // chosen; that, like a failure of SDL, becomes the default button's id.
  if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed <= 0) return buttons.ids[def];
  return pressed;
}

// ---- console ---------------------------------------------------------------

char g_consoleOutputTag;
char g_consoleWindowTag;
// The handles are the addresses of the two tag variables: unique and non-null, and here only
// compared, not read through.
HANDLE consoleOutputHandle() { return static_cast<HANDLE>(&g_consoleOutputTag); }
HWND consoleWindowHandle() { return reinterpret_cast<HWND>(&g_consoleWindowTag); }

std::mutex g_consoleMutex;
win32::ConsoleWindowState g_console;
// Separate from g_console.allocated: CloseHandle clears this alone, leaving the console allocated
// while writes and colour changes are refused.
bool g_consoleHandleOpen = false;
bool g_colourWritten = false;

std::mutex g_placementMutex;
win32::WindowPlacementHandler g_placement;

std::atomic<int> g_screenWidth{1024};
std::atomic<int> g_screenHeight{768};

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void writeStderr(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// ---- message boxes ---------------------------------------------------------

int MessageBoxW(HWND /*hWnd*/, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::wstring text = lpText ? lpText : L"";
  const std::wstring caption = lpCaption ? lpCaption : L"Error";
  const std::string text8 = win32::wideToUtf8(text);
  const std::string caption8 = win32::wideToUtf8(caption);
  writeStderr(caption8 + ": " + text8 + "\n");

  const ButtonSet buttons = buttonsFor(uType);
  int result = buttons.ids[defaultButtonIndex(uType, buttons)];
  if (win32::messageBoxMayBlock()) result = showSdlMessageBox(caption8, text8, uType, buttons);

  // Locked only now: a box may stay open for long, and holding the mutex through it would stall
  // takeMessageBoxes and the records of other boxes.
  std::lock_guard<std::mutex> lock(g_messageBoxMutex);
  g_messageBoxes.push_back({text, caption, uType, result});
  if (g_messageBoxes.size() > kMessageBoxRecordLimit) g_messageBoxes.pop_front();
  return result;
}

// ---- console ---------------------------------------------------------------

BOOL AllocConsole() {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (g_console.allocated) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  g_console = win32::ConsoleWindowState{};
  g_console.allocated = true;
  g_console.visible = true;
  g_consoleHandleOpen = true;
  return TRUE;
}

BOOL FreeConsole() {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (!g_console.allocated) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The colour is undone before its flag is cleared, or later text in the terminal would keep it.
  // This happens even if the handle was closed earlier.
  if (g_colourWritten && stderrIsTerminal()) writeStderr("\x1b[0m");
  g_colourWritten = false;
  g_console = win32::ConsoleWindowState{};
  g_consoleHandleOpen = false;
  return TRUE;
}

HANDLE GetStdHandle(DWORD nStdHandle) {
  if (nStdHandle != STD_INPUT_HANDLE && nStdHandle != STD_OUTPUT_HANDLE && nStdHandle != STD_ERROR_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (nStdHandle == STD_INPUT_HANDLE || !g_console.allocated) return nullptr;
  return consoleOutputHandle();
}

HWND GetConsoleWindow() {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  return g_console.allocated ? consoleWindowHandle() : nullptr;
}

BOOL WriteConsoleW(HANDLE hConsoleOutput, const void* lpBuffer, DWORD nNumberOfCharsToWrite,
                   DWORD* lpNumberOfCharsWritten, void* /*lpReserved*/) {
  if (lpNumberOfCharsWritten) *lpNumberOfCharsWritten = 0;
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (hConsoleOutput != consoleOutputHandle() || !g_consoleHandleOpen) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfCharsToWrite > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (nNumberOfCharsToWrite > 0) {
    const std::string bytes =
        win32::wideToUtf8(std::wstring_view(static_cast<const wchar_t*>(lpBuffer), nNumberOfCharsToWrite));
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
    if (written != bytes.size()) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
  }
  // Counts wide characters, not the UTF-8 bytes sent: writing a single U+20AC reports 1 although
  // three bytes went out.
  if (lpNumberOfCharsWritten) *lpNumberOfCharsWritten = nNumberOfCharsToWrite;
  return TRUE;
}

BOOL SetConsoleTextAttribute(HANDLE hConsoleOutput, WORD wAttributes) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (hConsoleOutput != consoleOutputHandle() || !g_consoleHandleOpen) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Recorded even when stderr is a file or pipe; only a terminal gets the sequence, so redirected
  // logs receive no colour codes.
  g_console.textAttribute = wAttributes;
  if (stderrIsTerminal()) {
    writeStderr(win32::ansiSequenceFor(wAttributes));
    g_colourWritten = true;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  if (hObject == consoleOutputHandle() && g_consoleHandleOpen) {
    g_consoleHandleOpen = false;
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  if (hWnd && hWnd == consoleWindowHandle()) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    if (!g_console.allocated) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    const bool wasVisible = g_console.visible;
    g_console.visible = nCmdShow != SW_HIDE;
    return wasVisible ? TRUE : FALSE;
  }
  win32::WindowPlacementHandler handler;
  {
    // The handler is copied under the lock and called after it is released, so it may itself call
    // setWindowPlacementHandler without deadlock.
    std::lock_guard<std::mutex> lock(g_placementMutex);
    handler = g_placement;
  }
  if (handler.showWindow) return handler.showWindow(hWnd, nCmdShow);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  if (hWnd && hWnd == consoleWindowHandle()) {
    std::lock_guard<std::mutex> lock(g_consoleMutex);
    if (!g_console.allocated) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT& r = g_console.rect;
    if (!(uFlags & SWP_NOMOVE)) {
      // A move keeps the size: {10, 10, 110, 60} moved to 0, 0 has w = 100 and h = 50 and becomes
      // {0, 0, 100, 50}.
      const LONG w = r.right - r.left;
      const LONG h = r.bottom - r.top;
      r = RECT{X, Y, X + w, Y + h};
    }
    // Runs after the move, since the new right and bottom are measured from the already updated
    // left and top.
    if (!(uFlags & SWP_NOSIZE)) {
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    if (!(uFlags & SWP_NOZORDER)) g_console.insertAfter = hWndInsertAfter;
    if (uFlags & SWP_SHOWWINDOW) g_console.visible = true;
    // Tested last, so hiding wins when both flags are set.
    if (uFlags & SWP_HIDEWINDOW) g_console.visible = false;
    g_console.lastFlags = uFlags;
    return TRUE;
  }
  win32::WindowPlacementHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_placementMutex);
    handler = g_placement;
  }
  if (handler.setWindowPos) return handler.setWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

int GetSystemMetrics(int nIndex) {
  constexpr int kFrame = 4;
  constexpr int kTaskBarAndCaption = 48;
  switch (nIndex) {
    case SM_CXSCREEN:
      return g_screenWidth.load();
    case SM_CYSCREEN:
      return g_screenHeight.load();
    case SM_CXFULLSCREEN:
      return g_screenWidth.load();
    case SM_CYFULLSCREEN:
      // A height of 768 gives 720. The lower bound of 0 covers screens less than 48 high.
      return std::max(0, g_screenHeight.load() - kTaskBarAndCaption);
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kFrame;
    case SM_SWAPBUTTON:
      return 0;
    default:
      return 0;
  }
}

namespace win32 {

bool messageBoxMayBlock() {
  // The override comes first and wins over a display that is present. An empty variable counts as
  // unset, as envSet wants at least one character.
  if (envSet("TOLVO_NO_MESSAGEBOX")) return false;
  if (headlessVideoDriver()) return false;
  return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY");
}

std::vector<MessageBoxRecord> takeMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_messageBoxMutex);
  // Copy and clear share one lock, so a record added meanwhile is neither lost nor returned twice.
  std::vector<MessageBoxRecord> out(g_messageBoxes.begin(), g_messageBoxes.end());
  g_messageBoxes.clear();
  return out;
}

ConsoleWindowState consoleWindowState() {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  return g_console;
}

// The leading 0 resets earlier attributes, so each sequence stands alone. The low four bits choose
// the text colour, the next four the background; bit 8 in either selects the bright range (90 or
// 100 in place of 30 or 40). For 0x1F the foreground is 15, giving 90 + 7, and the background 1,
// giving 40 + 4: "\x1b[0;97;44m".
std::string ansiSequenceFor(WORD attributes) {
  auto colourIndex = [](unsigned bits) {
    // Console bits are blue 1, green 2, red 4; ANSI numbers red 1, green 2, blue 4.
    return ((bits & 4) ? 1 : 0) | (bits & 2) | ((bits & 1) ? 4 : 0);
  };
  const unsigned fg = attributes & 0x0f;
  const unsigned bg = (attributes >> 4) & 0x0f;
  std::string out = "\x1b[0;" + std::to_string(((fg & 8) ? 90 : 30) + colourIndex(fg));
  // Background 0 is left out, so the terminal's own background shows instead of a forced black.
  if (bg != 0) out += ";" + std::to_string(((bg & 8) ? 100 : 40) + colourIndex(bg));
  out += "m";
  return out;
}

void setWindowPlacementHandler(const WindowPlacementHandler& handler) {
  std::lock_guard<std::mutex> lock(g_placementMutex);
  g_placement = handler;
}

void setScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  g_screenWidth.store(width);
  g_screenHeight.store(height);
}

}  // namespace win32
