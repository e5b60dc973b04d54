// Every test program runs headless: no display, no audio device, and message
// boxes never wait for a click. Values already set by the caller win.
#include <cstdlib>

namespace {

struct HeadlessEnvironment {
  HeadlessEnvironment() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("LP_NUM_THREADS", "0", 0);  // steady software rendering (see the OpenGL device)
    // Several game tests run players in child processes made after the
    // parent opened an OpenGL context; the driver's shader disk cache works
    // through a thread of its own that a child does not have, and a child
    // storing a new shader would wait for it forever.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  }
};

const HeadlessEnvironment g_headless;

}  // namespace
