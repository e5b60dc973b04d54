// The input settings block "DINPUTINITPARAMS" of "config.cfg".
//
//   <DINPUTINITPARAMS MOUSE_SENSITIVITY="1" SWAP_MOUSE="-1" BUFFERED_KEYBOARD="0"
//                     BUFFERED_MOUSE="0" MAX_POLL_RATE_KEYBOARD="20"
//                     MAX_POLL_RATE_MOUSE="20" KEY_REPEAT_RATE="500 200"/>
//
// The block also carries the engine's window, through which the input layer
// reaches the window handle (cooperative levels) and its client size
// (centring the mouse). The engine hands its window over with setWindow; any
// type with getHWND, getWidth and getHeight will do.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/win32/win32.h"

namespace Trov {

class DirectInputInterface;
class XMLNode;

class DInputInitParams {
 public:
  DInputInitParams() = default;
  template <class WindowT>
  explicit DInputInitParams(WindowT* window) {
    setWindow(window);
  }

  template <class WindowT>
  void setWindow(WindowT* window) {
    m_window = window;
    if (window == nullptr) {
      m_windowHandle = nullptr;
      m_windowSize = nullptr;
      return;
    }
    m_windowHandle = [window]() -> HWND { return window->getHWND(); };
    m_windowSize = [window](unsigned& width, unsigned& height) {
      width = static_cast<unsigned>(window->getWidth());
      height = static_cast<unsigned>(window->getHeight());
    };
  }
  // The window as given (null before setWindow).
  const void* getWindow() const { return m_window; }
  // The window's handle; null without a window.
  HWND getWindowHandle() const { return m_windowHandle ? m_windowHandle() : nullptr; }
  // The window's client size; false (both untouched) without a window.
  bool getWindowSize(unsigned& width, unsigned& height) const;

  // Reads each attribute that is present: MOUSE_SENSITIVITY, SWAP_MOUSE,
  // BUFFERED_KEYBOARD, MAX_POLL_RATE_KEYBOARD, BUFFERED_MOUSE,
  // MAX_POLL_RATE_MOUSE, KEY_REPEAT_RATE (blank-separated: the first number
  // sets delay and interval, a second one the interval). Returns true.
  bool load(const XMLNode& node);
  // Appends MOUSE_SENSITIVITY, SWAP_MOUSE, BUFFERED_KEYBOARD, BUFFERED_MOUSE,
  // MAX_POLL_RATE_KEYBOARD, MAX_POLL_RATE_MOUSE and KEY_REPEAT_RATE
  // ("delay interval"). Once the block was given to an input interface's
  // init, sensitivity, swap, poll rates and the repeat pair are the
  // interface's live settings (the repeat pair is copied into this block
  // first); before that, this block's own values. Returns true.
  bool save(XMLNode& node);

  // The interface whose init took this block (set by init).
  void setOwner(DirectInputInterface* owner) { m_owner = owner; }
  DirectInputInterface* getOwner() const { return m_owner; }

  float sensitivity = 1.0f;            // MOUSE_SENSITIVITY
  bool bufferedKeyboard = false;       // BUFFERED_KEYBOARD
  bool bufferedMouse = false;          // BUFFERED_MOUSE
  std::int32_t mousePollRate = 20;     // MAX_POLL_RATE_MOUSE, ms
  std::int32_t keyboardPollRate = 20;  // MAX_POLL_RATE_KEYBOARD, ms
  std::uint32_t repeatDelay = 500;     // KEY_REPEAT_RATE, first number, ms
  std::uint32_t repeatInterval = 200;  // KEY_REPEAT_RATE, second number, ms
  std::int32_t swapMouse = -1;         // SWAP_MOUSE: -1 system, 0 no, 1 yes

 private:
  const void* m_window = nullptr;
  std::function<HWND()> m_windowHandle;
  std::function<void(unsigned&, unsigned&)> m_windowSize;
  DirectInputInterface* m_owner = nullptr;
};

}  // namespace Trov
