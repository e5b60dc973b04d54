// The X display's end: Xlib's I/O error handler of the process.
//
// Xlib calls it when the connection to the X server breaks (the server ended,
// a logout, a remote display closed). Xlib's own handler ends the process
// with exit(), whose handlers then destroy windows and GL contexts through
// the dead connection, and Xlib waits there for replies forever. This one
// hands the end to the window layer (win32::internal::onDisplayLost), which
// never returns.
#include "platform/win32/windowinternal.h"

#if TOLVO_HAVE_X11

#include <X11/Xlib.h>

#include <atomic>

namespace {

std::atomic<bool> g_installed{false};

extern "C" int onXIOError(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  win32::internal::onDisplayLost(name != nullptr ? name : "");
}

}  // namespace

namespace win32::internal {

void watchX11Display() {
  if (g_installed.exchange(true)) return;
  XSetIOErrorHandler(&onXIOError);
}

}  // namespace win32::internal

#else

// Built without Xlib's headers: SDL's X11 driver keeps Xlib's handler.
void win32::internal::watchX11Display() {}

#endif
