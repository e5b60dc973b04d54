/* swaplog: a library preloaded into a game (LD_PRELOAD) that logs every
 * presented frame. It stands in for SDL_GL_SwapWindow, glXSwapBuffers and
 * eglSwapBuffers: each calls the real function (the next one in the lookup
 * order, dlsym(RTLD_NEXT)) and then appends the time of CLOCK_MONOTONIC in
 * microseconds, one line a swap, to the file named by SWAPLOG_FILE. Without
 * SWAPLOG_FILE (or when the file cannot be opened) the calls only pass
 * through.
 *
 * A swap is logged once: SDL_GL_SwapWindow may call glXSwapBuffers or
 * eglSwapBuffers itself, so a swap inside another one on the same thread is
 * not logged again (a thread-local depth). Each line goes out with a single
 * write() on a descriptor opened once with O_APPEND, so lines of several
 * threads or processes do not mix and nothing waits in a buffer when the
 * game is killed.
 *
 * The library declares the three functions itself with opaque pointers, so
 * it needs neither SDL's nor the GL headers. Only calls resolved through the
 * dynamic linker's global lookup reach it: a caller that took the function
 * from its own dlopen handle (SDL takes glXSwapBuffers and eglSwapBuffers so)
 * calls the real one directly, which is why SDL_GL_SwapWindow is wrapped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SWAPLOG_EXPORT __attribute__((visibility("default")))

static pthread_once_t g_openOnce = PTHREAD_ONCE_INIT;
static int g_fd = -1;
static __thread int t_depth;

static void openLog(void) {
  const char* path = getenv("SWAPLOG_FILE");
  if (path == NULL || path[0] == '\0') return;
  g_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (g_fd < 0) {
    char line[512];
    int n = snprintf(line, sizeof line, "swaplog: cannot open %s (%s); swaps are not logged\n", path, strerror(errno));
    if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  }
}

/* The real function, looked up once; one error line when there is none
 * (the caller then gets the failure value on every call). */
#define SWAPLOG_MISSING ((void*)1)
static void* realFunction(void** cache, const char* name) {
  void* found = __atomic_load_n(cache, __ATOMIC_ACQUIRE);
  if (found == NULL) {
    found = dlsym(RTLD_NEXT, name);
    if (found == NULL) {
      char line[256];
      int n = snprintf(line, sizeof line, "swaplog: no %s after this library\n", name);
      if (n > 0) (void)!write(2, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
      found = SWAPLOG_MISSING;
    }
    __atomic_store_n(cache, found, __ATOMIC_RELEASE);
  }
  return found == SWAPLOG_MISSING ? NULL : found;
}

/* Called after the real swap of the outermost call: one line. */
static void logSwap(void) {
  pthread_once(&g_openOnce, openLog);
  if (g_fd < 0) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000);
  if (n > 0) (void)!write(g_fd, line, (size_t)n);
}

SWAPLOG_EXPORT void SDL_GL_SwapWindow(void* window) {
  static void* real;
  void (*swap)(void*) = (void (*)(void*))realFunction(&real, "SDL_GL_SwapWindow");
  if (swap == NULL) return;
  ++t_depth;
  swap(window);
  if (--t_depth == 0) logSwap();
}

SWAPLOG_EXPORT void glXSwapBuffers(void* display, unsigned long drawable) {
  static void* real;
  void (*swap)(void*, unsigned long) = (void (*)(void*, unsigned long))realFunction(&real, "glXSwapBuffers");
  if (swap == NULL) return;
  ++t_depth;
  swap(display, drawable);
  if (--t_depth == 0) logSwap();
}

SWAPLOG_EXPORT unsigned int eglSwapBuffers(void* display, void* surface) {
  static void* real;
  unsigned int (*swap)(void*, void*) = (unsigned int (*)(void*, void*))realFunction(&real, "eglSwapBuffers");
  if (swap == NULL) return 0;
  ++t_depth;
  unsigned int done = swap(display, surface);
  if (--t_depth == 0 && done) logSwap();
  return done;
}
