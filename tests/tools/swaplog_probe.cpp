// swaplog_probe <SDL swaps> <EGL swaps>: presents frames for the swap log's
// test (test_swaplog.cpp). Opens a small hidden OpenGL window through SDL
// (the video driver the environment names), presents <SDL swaps> frames
// through SDL_GL_SwapWindow and, when SDL's context is an EGL one, <EGL
// swaps> more through eglSwapBuffers directly. Prints "start <us>", "sdl
// <n>", "egl <n>" (the swaps made each way) and "end <us>", the times on
// CLOCK_MONOTONIC in microseconds. Exit code 77 when no OpenGL context can
// be made.
#include <EGL/egl.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: swaplog_probe <SDL swaps> <EGL swaps>\n");
    return 1;
  }
  const int sdlSwaps = std::atoi(argv[1]);
  const int eglSwaps = std::atoi(argv[2]);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::printf("no video: %s\n", SDL_GetError());
    return 77;
  }
  SDL_Window* window = SDL_CreateWindow("swaplog", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::printf("no OpenGL context: %s\n", SDL_GetError());
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
    return 77;
  }
  std::printf("start %lld\n", monotonicMicroseconds());
  for (int i = 0; i < sdlSwaps; ++i) SDL_GL_SwapWindow(window);
  int eglDone = 0;
  const EGLDisplay display = eglGetCurrentDisplay();
  const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE)
    for (int i = 0; i < eglSwaps; ++i) eglDone += eglSwapBuffers(display, surface) == EGL_TRUE ? 1 : 0;
  std::printf("sdl %d\negl %d\nend %lld\n", sdlSwaps, eglDone, monotonicMicroseconds());
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
