// Window: the application's one top-level window.
//
// Held by value in the engine. Keeps the wanted and the current client size
// and title; the Win32 window itself is created by the device set-up
// (createWindow), later changes take effect with apply(). Creation and
// changes are reported through signals. The window procedure hands every
// message to the installed message hook first (the engine object installs
// one that forwards to its window-message signal while the main loop runs),
// by reference, so the hook may rewrite a message before the window's own
// handling.
//
// The wanted size is kept in the "WINDOW" node of the display parameters
// ("SIZE_X", "SIZE_Y"). The window writes its trace to "logs\window.log".
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "platform/sigslot/sigslot.h"
#include "platform/win32/window.h"

namespace Trov {

class XMLNode;

// Sees every message of the window before the window's own handling and may
// rewrite it. One hook per process (there is one top-level window).
class WindowMessageHook {
 public:
  virtual ~WindowMessageHook() = default;
  virtual void onWindowMessage(HWND& hwnd, UINT& message, WPARAM& wParam, LPARAM& lParam) = 0;
};

class Window {
 public:
  // The registered window class.
  static constexpr const wchar_t* kClassName = L"MYWINDOWCLASS";
  // The icon resource of the executable.
  static constexpr int kIconResource = 101;

  Window();
  // Destroys the Win32 window when one exists.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The module instance the window loads its icon from (loaded once).
  void setInstance(const HINSTANCE& instance);

  // Registers the class (a second registration is harmless) and creates the
  // window at (0, 0) with the wanted client size and title. Not shown.
  // Emits createdSignal on success; false (logged) on failure.
  bool createWindow();
  // ShowWindow(SW_SHOWDEFAULT) and UpdateWindow; false without a window.
  bool show();

  // Store the wanted title / size; with apply set, apply() follows.
  void setTitle(const std::wstring& title, bool apply);
  void setSize(const int& width, const int& height, bool apply);
  // Stores the wanted state flag (nothing else sets it); apply() reports a
  // change through stateSignal.
  void setState(const bool& state, bool apply);

  // Brings the window to the wanted title, size and state. False without a
  // window or when nothing changed.
  bool apply();

  HWND getHWND() const { return m_hwnd; }
  int getWidth() const { return m_width; }
  int getHeight() const { return m_height; }
  const std::wstring& getTitle() const { return m_title; }
  bool getState() const { return m_state; }
  int getWantedWidth() const { return m_wantedWidth; }
  int getWantedHeight() const { return m_wantedHeight; }
  // Whether the wanted size was ever given (by setSize or read by load);
  // until then it is the constructor's 100 x 100, which nobody chose.
  bool wantedSizeGiven() const { return m_wantedSizeGiven; }
  const std::wstring& getWantedTitle() const { return m_wantedTitle; }
  HINSTANCE getInstance() const { return m_instance; }
  HICON getIcon() const { return m_icon; }

  // The "WINDOW" node: "SIZE_X" and "SIZE_Y" (wanted client size). Values
  // outside 1 .. 16384 are refused with a log line and the size stays.
  bool load(XMLNode& node);
  bool save(XMLNode& node);

  // The window procedure of the class.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Installs the hook the window procedure calls first; nullptr removes it.
  // The installer removes its hook before it dies.
  static void setMessageHook(WindowMessageHook* hook);
  static WindowMessageHook* getMessageHook();

  // The largest client side the window accepts from configuration.
  static constexpr int kMaxSide = 16384;

  sigslot::signal1<HWND> createdSignal;
  sigslot::signal2<HWND, const std::wstring&> titleSignal;
  sigslot::signal3<HWND, const int&, const int&> sizeSignal;
  sigslot::signal2<HWND, const bool&> stateSignal;

 private:
  void placeWindow();

  int m_width = 100;
  int m_height = 100;
  std::wstring m_title;
  bool m_state = false;
  HWND m_hwnd = nullptr;
  HINSTANCE m_instance = nullptr;
  HICON m_icon = nullptr;
  int m_wantedWidth = 100;
  int m_wantedHeight = 100;
  std::wstring m_wantedTitle;
  bool m_wantedState = false;
  bool m_wantedSizeGiven = false;
  std::unique_ptr<MyLogFile> m_log;
};

}  // namespace Trov
