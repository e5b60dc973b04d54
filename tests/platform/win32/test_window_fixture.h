// A window class whose procedure records every message, and a fixture that
// creates its windows on SDL's offscreen video driver and cleans up after.
#pragma once

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/errors.h"
#include "platform/win32/window.h"

namespace window_test {

struct Recorded {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

inline std::vector<Recorded>& recorded() {
  static std::vector<Recorded> log;
  return log;
}

// What the recording procedure does beyond recording.
struct Behaviour {
  bool quitOnDestroy = true;     // WM_DESTROY posts WM_QUIT with 0, as the engine's window does
  bool refuseCreate = false;     // WM_CREATE returns -1
  LPVOID createParam = nullptr;  // lpCreateParams seen in WM_CREATE
};

inline Behaviour& behaviour() {
  static Behaviour b;
  return b;
}

inline LRESULT CALLBACK recordingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  recorded().push_back({hWnd, message, wParam, lParam});
  switch (message) {
    case WM_CREATE:
      behaviour().createParam = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
      return behaviour().refuseCreate ? -1 : 0;
    case WM_DESTROY:
      if (behaviour().quitOnDestroy) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hWnd, message, wParam, lParam);
  }
}

inline constexpr const wchar_t* kClassName = L"TESTWINDOWCLASS";

// The messages with one number, in the order they arrived.
inline std::vector<Recorded> recordedOf(UINT message) {
  std::vector<Recorded> out;
  for (const auto& r : recorded())
    if (r.message == message) out.push_back(r);
  return out;
}

// The recorded message numbers that are in `interesting`, in order.
inline std::vector<UINT> recordedAmong(std::initializer_list<UINT> interesting) {
  std::vector<UINT> out;
  for (const auto& r : recorded())
    for (UINT m : interesting)
      if (r.message == m) out.push_back(m);
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &recordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // fails harmlessly when an earlier test registered it
    behaviour() = Behaviour{};
    drain();
    recorded().clear();
  }

  void TearDown() override {
    behaviour().quitOnDestroy = false;
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    drain();
    recorded().clear();
  }

  HWND create(DWORD style = WS_OVERLAPPEDWINDOW, int x = 30, int y = 40, int w = 320, int h = 200,
              HWND parent = nullptr, LPVOID param = nullptr) {
    HWND hwnd =
        CreateWindowExW(0, kClassName, L"Test", style, x, y, w, h, parent, nullptr, GetModuleHandleW(nullptr), param);
    if (hwnd) windows_.push_back(hwnd);
    return hwnd;
  }

  // Takes and dispatches every waiting message; validates what wants painting.
  static void drain() {
    MSG m;
    for (int i = 0; i < 1000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (m.message == WM_PAINT) ValidateRect(m.hwnd, nullptr);
      DispatchMessageW(&m);
    }
  }

  std::vector<HWND> windows_;
};

}  // namespace window_test
