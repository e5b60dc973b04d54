// Every test program runs headless: no display, no audio device, and message
// boxes never wait for a click. Values already set by the caller win.
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
  HeadlessEnvironment() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "0", 0);  // steady software rendering (see the OpenGL device)
  }
};

const HeadlessEnvironment g_headless;

}  // namespace
