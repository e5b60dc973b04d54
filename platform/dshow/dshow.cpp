/*
 * Plays one video file per graph object, with the pictures paced by the performance counter and
 * the sound queued to an SDL device. The calling thread opens the file, makes the window and the
 * sound device, then starts a worker that reads decoded items in turn, waits until each picture is
 * due and draws it. The two threads share atomic flags and clock values; the events pass through a
 * locked queue. The order matters: a file must be opened before the playback starts, and the
 * worker must be joined before the sound device and the window go.
 */
#include "platform/dshow/dshow.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/clock.h"
#include "platform/win32/errors.h"
#include "platform/win32/files.h"
#include "platform/win32/textcodec.h"
#include "platform/win32/window.h"

// Identifiers of this platform's own (nothing outside the process sees them).
const CLSID CLSID_FilterGraph = {0x7f1e0001, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x01}};
const IID IID_IGraphBuilder = {0x7f1e0002, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x02}};
const IID IID_IMediaControl = {0x7f1e0003, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x03}};
const IID IID_IMediaEventEx = {0x7f1e0004, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x04}};
const IID IID_IMediaSeeking = {0x7f1e0005, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x05}};
const IID IID_IVideoWindow = {0x7f1e0006, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x06}};
const IID IID_IBasicVideo = {0x7f1e0007, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x07}};
const IID IID_IBasicAudio = {0x7f1e0008, 0x7a3b, 0x4c2e, {0x9d, 0x10, 0x54, 0x6f, 0x6c, 0x76, 0x6f, 0x08}};

namespace dshow {

namespace detail {
// The format attribute lets the compiler check each call's arguments against its format string.
void mediaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

namespace {

using detail::mediaLog;

// The "IUnknown" identity of this layer, used when the graphics layer's is
// not linked in.
const IID kUnknownIid = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// GetEvent compares its timeout with this after a cast to DWORD, so a long of -1 matches too.
constexpr DWORD kWaitForever = 0xFFFFFFFFu;
// Opening a file (container and decoders) may take this long.
constexpr auto kOpenTime = std::chrono::seconds(10);
// A picture whose time stamp jumps further ahead than this is shown one frame
// after the one before: a file cannot make the player wait longer.
constexpr MediaTime kMaxPictureGap = kMediaTimePerSecond;
// Sound handed to the device ahead of time; the reading waits while the
// device holds more.
constexpr MediaTime kMaxSoundAhead = 2 * kMediaTimePerSecond;
constexpr const wchar_t* kWindowClass = L"TrovVideoRenderer";

// Guards g_observer, which any thread may replace while a playback thread copies it.
std::mutex g_observerMutex;
PlaybackObserver g_observer;

// The performance counter in media time units.
MediaTime clockNow() {
  // The divisor is the number of counter ticks in one 100 ns unit. It is an integer division, so
  // the frequency has to be a whole multiple of kMediaTimePerSecond for the result to keep true
  // time.
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  return counter.QuadPart / (win32::kPerformanceFrequency / kMediaTimePerSecond);
}

// A short wait of real time (a manual clock is not advanced: the caller
// polls it).
void nap(MediaTime upTo) {
  // Steps are in 100 ns units: 10000 is 1 ms and 100000 is 10 ms. The upper bound keeps a waiting
  // thread quick to notice a stop or a pause, and the lower one keeps it from spinning. A manual
  // clock may jump at any moment, so it is polled every millisecond.
  const MediaTime step = win32::activeManualClock() != nullptr ? 10000 : std::clamp<MediaTime>(upTo, 10000, 100000);
  std::this_thread::sleep_for(std::chrono::microseconds(step / 10));
}

// The largest rectangle of the picture's shape inside an area, centred.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Takes the smaller of the two scales so that both sides fit. An area of 1920x1080 and a picture
// of 640x480 give min(3, 2.25) = 2.25, so 1440x1080 at x = 240, y = 0, if the frame limits allow
// it. A side of zero or less, as in a file without pictures, gives an all-zero placement.
Placement fitInto(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight) {
  Placement p;
  if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return p;
  const double scale =
      std::min(static_cast<double>(areaWidth) / pictureWidth, static_cast<double>(areaHeight) / pictureHeight);
  // Clearing the lowest bit makes the size even, and the clamp keeps it from 2 up to the largest
  // frame size.
  p.width = std::clamp(static_cast<int>(std::lround(pictureWidth * scale)) & ~1, 2, kMaxFrameWidth);
  p.height = std::clamp(static_cast<int>(std::lround(pictureHeight * scale)) & ~1, 2, kMaxFrameHeight);
  // Rounding or the minimum of 2 may pass the area's edge, so the size is cut to the area's even
  // size, though never below 2.
  p.width = std::min(p.width, std::max(areaWidth & ~1, 2));
  p.height = std::min(p.height, std::max(areaHeight & ~1, 2));
  p.x = (areaWidth - p.width) / 2;
  p.y = (areaHeight - p.height) / 2;
  return p;
}

// Draws pictures into an SDL window with an OpenGL context of the calling
// thread: each picture goes into a texture and is copied to the window with a
// framebuffer blit (turned upright on the way).
class WindowPresenter {
 public:
  // Must run on the thread that will draw, because SDL makes the new context current on the
  // calling thread. After a failure m_context is null, which turns show and stop into calls that
  // do nothing.
  bool start(SDL_Window* window) {
    m_window = window;
    m_context = SDL_GL_CreateContext(window);  // with SDL's attributes as they stand: any will do
    if (m_context == nullptr) {
      mediaLog("no OpenGL context for the video window (%s): nothing is shown", SDL_GetError());
      return false;
    }
    // Framebuffer objects came into the core with OpenGL 3.0; an older driver can still offer them
    // through the extension.
    if (epoxy_gl_version() < 30 && !epoxy_has_gl_extension("GL_ARB_framebuffer_object")) {
      mediaLog("the OpenGL driver cannot copy pictures to the video window: nothing is shown");
      stop();
      return false;
    }
    // A swap does not wait for the display's refresh, so the playback's own clock alone sets the
    // pace.
    SDL_GL_SetSwapInterval(0);
    SDL_GL_GetDrawableSize(window, &m_areaWidth, &m_areaHeight);
    glGenTextures(1, &m_texture);
    glGenFramebuffers(1, &m_framebuffer);
    clear();
    SDL_GL_SwapWindow(m_window);
    return true;
  }

  int areaWidth() const { return m_areaWidth; }
  int areaHeight() const { return m_areaHeight; }

  // Uploads the picture, blackens the whole window and blits the picture into its place. The
  // window is cleared for each picture because the contents of the back buffer are undefined after
  // a swap.
  void show(const VideoFrame& frame, const Placement& place) {
    if (m_context == nullptr) return;
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // OpenGL counts the row length in pixels and the pitch is in bytes, four to a BGRA pixel. This
    // skips any padding at the end of a row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.pitch / 4);
    // The texture's storage is made anew only when the picture size changes; otherwise the pixels
    // are replaced in place, which costs less. The sizes start at 0, so the first picture takes
    // this branch and also attaches the texture to the framebuffer.
    if (frame.width != m_textureWidth || frame.height != m_textureHeight) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, frame.width, frame.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame.bgra);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      m_textureWidth = frame.width;
      m_textureHeight = frame.height;
      glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, frame.bgra);
    }
    // Back to the default, so that a later upload does not inherit this picture's row length.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    clear();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Rows come top first; OpenGL counts from the bottom.
    const int top = m_areaHeight - place.y;
    // The destination's vertical ends are given in reverse, which flips the picture. With an area
    // 1080 high, place.y = 60 and a height of 960, the first row lands at 1020 and the last at 60,
    // counted from the bottom.
    glBlitFramebuffer(0, 0, frame.width, frame.height, place.x, top, place.x + place.width, top - place.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(m_window);
  }

  // Deletes the texture and the framebuffer while the context is still current, then releases and
  // deletes the context. It has to run on the drawing thread; a second call finds no context and
  // returns.
  void stop() {
    if (m_context == nullptr) return;
    if (m_framebuffer != 0) glDeleteFramebuffers(1, &m_framebuffer);
    if (m_texture != 0) glDeleteTextures(1, &m_texture);
    m_framebuffer = m_texture = 0;
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_context);
    m_context = nullptr;
  }

 private:
  void clear() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, m_areaWidth, m_areaHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  SDL_Window* m_window = nullptr;
  SDL_GLContext m_context = nullptr;
  GLuint m_texture = 0;
  GLuint m_framebuffer = 0;
  int m_textureWidth = 0;
  int m_textureHeight = 0;
  int m_areaWidth = 0;
  int m_areaHeight = 0;
};

// Declared ahead of the class because openWindow takes its address, while its body needs the
// complete FilterGraph.
LRESULT CALLBACK videoWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The filter graph manager: one file, one playback.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaSeeking,
                          public IVideoWindow,
                          public IBasicVideo,
                          public IBasicAudio {
 public:
  // IUnknown (one identity for every interface).
  HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    *ppvObj = nullptr;
    // Each interface is a separate base with its own address inside the object, so every answer
    // needs its own cast. A query for IUnknown gets the IGraphBuilder base each time, which keeps
    // the object's identity comparable by pointer.
    if (IsEqualGUID(riid, IID_IGraphBuilder) || IsEqualGUID(riid, kUnknownIid)) {
      *ppvObj = static_cast<IGraphBuilder*>(this);
    } else if (m_media != nullptr) {
      // The playback interfaces are answered only once RenderFile has succeeded; before that a
      // query for them ends in E_NOINTERFACE.
      if (IsEqualGUID(riid, IID_IMediaControl)) *ppvObj = static_cast<IMediaControl*>(this);
      else if (IsEqualGUID(riid, IID_IMediaEventEx)) *ppvObj = static_cast<IMediaEventEx*>(this);
      else if (IsEqualGUID(riid, IID_IMediaSeeking)) *ppvObj = static_cast<IMediaSeeking*>(this);
      else if (IsEqualGUID(riid, IID_IVideoWindow)) *ppvObj = static_cast<IVideoWindow*>(this);
      else if (IsEqualGUID(riid, IID_IBasicVideo)) *ppvObj = static_cast<IBasicVideo*>(this);
      else if (IsEqualGUID(riid, IID_IBasicAudio)) *ppvObj = static_cast<IBasicAudio*>(this);
    }
    if (*ppvObj == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_refs; }
  // The last release deletes the object, whose destructor joins the worker. It must therefore not
  // happen on the playback thread, for instance inside an observer's function.
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IGraphBuilder
  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override {
    if (lpcwstrFile == nullptr) return E_POINTER;
    if (lpcwstrPlayList != nullptr) return E_INVALIDARG;
    if (m_media != nullptr) return VFW_E_WRONG_STATE;
    const DWORD attributes = GetFileAttributesW(lpcwstrFile);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      mediaLog("%s: not found", win32::wideToUtf8(lpcwstrFile).c_str());
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // The file is opened in a local object and moved to m_media only on success. A failed call
    // leaves the graph without a file, and RenderFile can be called again.
    auto media = std::make_unique<MediaFile>();
    media->setDeadline(std::chrono::steady_clock::now() + kOpenTime);
    if (!media->openFile(lpcwstrFile)) return VFW_E_UNSUPPORTED_STREAM;
    m_info = media->info();
    m_media = std::move(media);
    m_name = win32::wideToUtf8(lpcwstrFile);
    logOpened();
    return S_OK;
  }

  // IMediaControl
  HRESULT Run() override {
    // m_phase stays at kRunning when the file ends by itself, since only the calling thread
    // changes it. The worker reports that end through m_ended.
    if (m_media == nullptr || m_phase == Phase::kOver || m_ended) return VFW_E_WRONG_STATE;
    if (m_phase == Phase::kIdle) return start(false);
    if (m_phase == Phase::kPaused) {
      // Moves the clock's zero forward by the length of the pause: after 5 s on hold each later
      // picture falls due 5 s later. This must come before m_paused is cleared, or the worker
      // could count the pause as time played and show pictures early.
      m_clockBase += clockNow() - m_pausedAt.load();
      m_phase = Phase::kRunning;
      m_paused = false;
      if (m_audioDevice != 0) SDL_PauseAudioDevice(m_audioDevice, 0);
    }
    return S_OK;
  }

  // Pausing an idle graph starts it on hold: window, sound device and worker are made, but the
  // clock and the sound wait for Run.
  HRESULT Pause() override {
    if (m_media == nullptr || m_phase == Phase::kOver || m_ended) return VFW_E_WRONG_STATE;
    if (m_phase == Phase::kIdle) return start(true);
    if (m_phase == Phase::kRunning) {
      // Taken at the moment of the pause; Run subtracts it to learn how long the pause lasted.
      m_pausedAt = clockNow();
      m_paused = true;
      m_phase = Phase::kPaused;
      if (m_audioDevice != 0) SDL_PauseAudioDevice(m_audioDevice, 1);
    }
    return S_OK;
  }

  // On an idle graph this changes nothing, so a later Run still works. Otherwise it blocks until
  // the worker has finished, and a repeated call does no harm.
  HRESULT Stop() override {
    if (m_phase == Phase::kIdle) return S_OK;
    finishPlayback();
    return S_OK;
  }

  // IMediaEventEx
  HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) override {
    if (lEventCode == nullptr || lParam1 == nullptr || lParam2 == nullptr) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventMutex);
    // The condition is checked again at each wake-up, so a spurious one, or an event taken by
    // another thread, does not end the wait.
    const auto ready = [this] { return !m_events.empty(); };
    // A timeout of 0, or a negative one other than -1, skips both waits and only looks at the
    // queue.
    if (static_cast<DWORD>(msTimeout) == kWaitForever) m_eventCondition.wait(lock, ready);
    else if (msTimeout > 0) m_eventCondition.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
    if (m_events.empty()) {
      *lEventCode = 0;
      *lParam1 = *lParam2 = 0;
      return E_ABORT;
    }
    *lEventCode = m_events.front().code;
    *lParam1 = m_events.front().param1;
    *lParam2 = 0;
    m_events.pop_front();
    return S_OK;
  }

  HRESULT FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

  // IMediaSeeking
  HRESULT GetDuration(LONGLONG* pDuration) override {
    if (pDuration == nullptr) return E_POINTER;
    if (m_info.duration <= 0) return E_NOTIMPL;
    *pDuration = m_info.duration;
    return S_OK;
  }

  // This is the file's own time stamp, without the correction that play makes for jumps in the
  // stamps.
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override {
    if (pCurrent == nullptr) return E_POINTER;
    *pCurrent = m_position.load();
    return S_OK;
  }

  // IVideoWindow
  HRESULT put_Owner(OAHWND Owner) override { return Owner == 0 ? S_OK : E_NOTIMPL; }
  HRESULT put_WindowStyle(long WindowStyle) override {
    m_style = WindowStyle;
    return S_OK;
  }
  HRESULT get_WindowStyle(long* WindowStyle) override {
    if (WindowStyle == nullptr) return E_POINTER;
    *WindowStyle = m_style;
    return S_OK;
  }
  HRESULT SetWindowPosition(long Left, long Top, long Width, long Height) override {
    // With these bounds the sums below stay between -65535 and 131072, well inside a LONG.
    if (Width < 1 || Height < 1 || Width > 65536 || Height > 65536 || Left < -65536 || Left > 65536 || Top < -65536 ||
        Top > 65536)
      return E_INVALIDARG;
    m_place = RECT{static_cast<LONG>(Left), static_cast<LONG>(Top), static_cast<LONG>(Left + Width),
                   static_cast<LONG>(Top + Height)};
    // From here on windowPlace gives this rectangle instead of the video's own size, also for a
    // window that is opened later.
    m_placed = true;
    if (m_window != nullptr)
      MoveWindow(m_window, static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Width),
                 static_cast<int>(Height), TRUE);
    return S_OK;
  }
  HRESULT GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) override {
    if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
    const RECT r = windowPlace();
    *pLeft = r.left;
    *pTop = r.top;
    *pWidth = r.right - r.left;
    *pHeight = r.bottom - r.top;
    return S_OK;
  }

  // IBasicVideo
  HRESULT GetVideoSize(long* pWidth, long* pHeight) override {
    if (pWidth == nullptr || pHeight == nullptr) return E_POINTER;
    if (m_info.width <= 0) return VFW_E_NOT_FOUND;
    *pWidth = m_info.width;
    *pHeight = m_info.height;
    return S_OK;
  }
  HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override {
    if (pAvgTimePerFrame == nullptr) return E_POINTER;
    // The value is kept in 100 ns units: 400000 gives 0.04 seconds, which is 25 frames per second.
    if (m_info.timePerFrame <= 0) return E_NOTIMPL;
    *pAvgTimePerFrame = static_cast<double>(m_info.timePerFrame) / kMediaTimePerSecond;
    return S_OK;
  }

  // IBasicAudio
  HRESULT put_Volume(long lVolume) override {
    if (!m_info.hasAudio) return E_NOTIMPL;
    // The sound test comes first, so a silent file answers E_NOTIMPL even for a volume out of
    // range.
    if (lVolume < kBasicAudioSilence || lVolume > 0) return E_INVALIDARG;
    m_volume = lVolume;
    return S_OK;
  }
  HRESULT get_Volume(long* plVolume) override {
    if (plVolume == nullptr) return E_POINTER;
    if (!m_info.hasAudio) return E_NOTIMPL;
    *plVolume = m_volume.load();
    return S_OK;
  }

  // The video window was asked to close.
  void onWindowClosing() { m_userAbort = true; }

 private:
  enum class Phase { kIdle, kRunning, kPaused, kOver };
  struct Event {
    long code;
    LONG_PTR param1;
  };

  // Private, so that a graph can go only through Release. The worker uses the members and a
  // joinable std::thread must not be destroyed, so the playback is ended here first.
  ~FilterGraph() override { finishPlayback(); }

  // A file without pictures has no size of its own, so each side is raised to at least 1.
  RECT windowPlace() const {
    if (m_placed) return m_place;
    return RECT{0, 0, std::max(m_info.width, 1), std::max(m_info.height, 1)};
  }

  // Called from the playback thread. The lock is let go before the notification, so a woken reader
  // does not run straight into it.
  void postEvent(long code, LONG_PTR param1) {
    {
      std::lock_guard<std::mutex> lock(m_eventMutex);
      m_events.push_back({code, param1});
    }
    m_eventCondition.notify_all();
  }

  static double seconds(MediaTime t) { return static_cast<double>(t) / kMediaTimePerSecond; }

  // The line for a file opened: what it holds.
  void logOpened() const {
    char pictures[96] = "no pictures";
    if (m_info.width > 0 && m_info.timePerFrame > 0)
      std::snprintf(pictures, sizeof pictures, "%dx%d pictures at %.4g frames/s", m_info.width, m_info.height,
                    static_cast<double>(kMediaTimePerSecond) / m_info.timePerFrame);
    else if (m_info.width > 0)
      std::snprintf(pictures, sizeof pictures, "%dx%d pictures, frame rate not given", m_info.width, m_info.height);
    char length[48] = "length not given";
    if (m_info.duration > 0) std::snprintf(length, sizeof length, "%.1f s long", seconds(m_info.duration));
    mediaLog("%s: opened: %s, %s, %s", m_name.c_str(), pictures, length,
             m_info.hasAudio ? "with sound" : "without sound");
  }

  // The one line for the end of a playback that was not stopped.
  void logEnd(bool pastLimit) const {
    const char* name = m_name.c_str();
    // The sound's last block may reach a little beyond the length the file gives.
    const MediaTime reached = m_media->reached();
    // With a length of 60.0 s and sound reaching 60.02 s the line says 60.0. Without a known
    // length the time reached is used as it is.
    const double at = seconds(m_info.duration > 0 ? std::min(reached, m_info.duration) : reached);
    const double length = seconds(m_info.duration);
    if (pastLimit) {
      if (m_info.duration > 0)
        mediaLog("%s: ended after %d s of %.1f s, the longest a video may play", name, kMaxPlayingSeconds, length);
      else mediaLog("%s: ended after %d s, the longest a video may play", name, kMaxPlayingSeconds);
      return;
    }
    if (m_userAbort) {
      mediaLog("%s: window closed at %.1f s", name, seconds(m_position.load()));
      return;
    }
    switch (m_media->ending()) {
      case MediaFile::Ending::kCut:
        mediaLog("%s: ended at %.1f s of %.1f s, the rest of the file is missing", name, at, length);
        break;
      case MediaFile::Ending::kDamaged:
        mediaLog("%s: ended at %.1f s, the rest of the file is damaged", name, at);
        break;
      default:
        mediaLog("%s: ended at %.1f s", name, at);
        break;
    }
  }

  // Whether there is a display to show pictures on.
  static bool haveDisplay() {
    if (!win32::ensureVideo()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
  }

  // Failing here is not fatal: m_window stays null and the file plays on undisplayed. It runs on
  // the thread that calls Run or Pause.
  void openWindow() {
    static bool registered = false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!registered) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &videoWindowProc;
      wc.hInstance = instance;
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = kWindowClass;
      // The class is registered once for the process. One that exists already counts as success,
      // since it can be used just the same.
      registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
    const RECT r = windowPlace();
    m_window = CreateWindowExW(WS_EX_TOPMOST, kWindowClass, L"Video", WS_POPUP, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (m_window == nullptr) {
      mediaLog("no video window (error %lu): nothing is shown", static_cast<unsigned long>(GetLastError()));
      return;
    }
    // Links the window to its graph for videoWindowProc. Messages sent during the creation come
    // before this and find null there.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    SetFocus(m_window);
  }

  // Each failure leaves m_audioDevice at 0, and the video then plays without sound.
  void openSound() {
    if (!m_info.hasAudio) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      mediaLog("no sound system (%s): the video plays without sound", SDL_GetError());
      return;
    }
    m_audioSystem = true;
    SDL_AudioSpec wanted{};
    wanted.freq = std::clamp(m_info.sampleRate, 8000, 48000);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(m_info.channels >= 2 ? 2 : 1);
    wanted.samples = 1024;
    SDL_AudioSpec got{};
    m_audioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got,
                                        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // SDL may change the rate and the number of channels, but the code that queues sound handles
    // only 16-bit samples in one or two channels, so anything else is refused.
    if (m_audioDevice == 0 || got.channels < 1 || got.channels > 2 || got.format != AUDIO_S16SYS) {
      mediaLog("no sound device (%s): the video plays without sound", SDL_GetError());
      closeSound();
      return;
    }
    // Set only for an accepted device; otherwise the defaults stay and still give the decoder a
    // valid output format.
    m_audioRate = got.freq;
    m_audioChannels = got.channels;
  }

  // The device goes before the subsystem it belongs to. m_audioSystem keeps each successful
  // SDL_InitSubSystem paired with one quit, also after a failed opening of the device.
  void closeSound() {
    if (m_audioDevice != 0) {
      SDL_ClearQueuedAudio(m_audioDevice);
      SDL_CloseAudioDevice(m_audioDevice);
      m_audioDevice = 0;
    }
    if (m_audioSystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_audioSystem = false;
  }

  // Sets up all that the worker reads before the thread exists: window, sound format, flags and
  // clock base. The thread gets the window and its size as copies, because the caller may change
  // m_place during the playback.
  HRESULT start(bool paused) {
    if (haveDisplay()) openWindow();
    openSound();
    m_media->setAudioOutput(m_audioRate, m_audioChannels);
    m_paused = paused;
    m_phase = paused ? Phase::kPaused : Phase::kRunning;
    m_clockBase = clockNow();
    // For a start on hold the pause begins at the clock's zero, so the first Run shifts the base
    // by the whole wait.
    m_pausedAt = m_clockBase.load();
    // SDL opens a device paused, and it stays silent until this call.
    if (m_audioDevice != 0 && !paused) SDL_PauseAudioDevice(m_audioDevice, 0);
    SDL_Window* surface = m_window != nullptr ? win32::getSDLWindow(m_window) : nullptr;
    const RECT r = windowPlace();
    m_worker = std::thread([this, surface, r] { play(surface, r.right - r.left, r.bottom - r.top); });
    return S_OK;
  }

  // The join comes first because the worker queues sound and draws into the window. On an idle
  // graph, reached through the destructor, there is nothing to join or close and the phase stays
  // kIdle.
  void finishPlayback() {
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
    closeSound();
    if (m_window != nullptr) {
      // Unlinked before the destruction, so that a message sent while the window goes cannot reach
      // the graph.
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      DestroyWindow(m_window);
      m_window = nullptr;
    }
    if (m_phase != Phase::kIdle) m_phase = Phase::kOver;
  }

  // Waits until a time of the media clock has come. False when the playback
  // is to end first.
  bool waitFor(MediaTime mediaTime, std::chrono::steady_clock::time_point wallEnd) {
    for (;;) {
      // Tested before the pause, so the limit on real time runs on while the playback is held.
      if (m_stop || m_userAbort || std::chrono::steady_clock::now() >= wallEnd) return false;
      if (m_paused) {
        nap(50000);
        continue;
      }
      // m_clockBase is the clock's reading at media time 0. With a base of 5000000, a time of
      // 400000 and a clock at 5100000, 300000 units (30 ms) are left. A picture already late gives
      // zero or less and is shown at once, not dropped.
      const MediaTime left = m_clockBase.load() + mediaTime - clockNow();
      if (left <= 0) return true;
      nap(left);
    }
  }

  // Hands a piece of sound to the device once the device holds less than
  // kMaxSoundAhead (false when the playback is to end first).
  bool handOverSound(const AudioBlock& block, PlaybackObserver& observer,
                     std::chrono::steady_clock::time_point wallEnd) {
    if (m_audioDevice == 0) return true;
    const auto queued = [this] {
      // A sample takes 2 bytes. For stereo at 44100 Hz, 176400 queued bytes are 44100 frames, or
      // 10000000 units: one second.
      return static_cast<MediaTime>(SDL_GetQueuedAudioSize(m_audioDevice)) / (2 * m_audioChannels) *
             kMediaTimePerSecond / m_audioRate;
    };
    // A paused device does not drain its queue, so a full one also holds the decoding until the
    // playback resumes.
    while (queued() > kMaxSoundAhead) {
      if (m_stop || m_userAbort || std::chrono::steady_clock::now() >= wallEnd) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const long volume = m_volume.load();
    const std::size_t count = static_cast<std::size_t>(block.frames) * m_audioChannels;
    // Works on a copy, so that the decoder's block stays as it was. The buffer is reused for the
    // next block, so an observer must not keep the pointer it is given.
    m_sound.assign(block.samples, block.samples + count);
    if (volume != 0) {
      // Hundredths of a decibel become a factor on the amplitude: -2000 is -20 dB and gives 0.1,
      // which turns a sample of 10000 into 1000. The volume is never above 0, so the factor stays
      // at most 1 and the result fits 16 bits.
      const float gain = volume <= kBasicAudioSilence ? 0.0f : std::pow(10.0f, volume / 2000.0f);
      for (std::int16_t& s : m_sound) s = static_cast<std::int16_t>(std::lround(s * gain));
    }
    AudioBlock handed = block;
    handed.samples = m_sound.data();
    if (observer.onSound) observer.onSound(handed);
    SDL_QueueAudio(m_audioDevice, m_sound.data(), static_cast<Uint32>(count * sizeof(std::int16_t)));
    return true;
  }

  // The playback thread.
  void play(SDL_Window* window, int areaWidth, int areaHeight) {
    PlaybackObserver observer;
    {
      // The observer is copied once, so replacing it affects only playbacks that begin later, and
      // its functions run without the lock held.
      std::lock_guard<std::mutex> lock(g_observerMutex);
      observer = g_observer;
    }
    WindowPresenter presenter;
    const bool showing = window != nullptr && presenter.start(window);
    if (showing) {
      areaWidth = presenter.areaWidth();
      areaHeight = presenter.areaHeight();
    }
    // Without a presenter the area is the size handed over by start, so the pictures are converted
    // to the same shape with or without a display.
    const Placement place = fitInto(areaWidth, areaHeight, m_info.width, m_info.height);
    m_media->setVideoOutput(place.width, place.height);
    const auto wallEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kMaxPlayingSeconds);
    // Replaces the shorter deadline set for opening the file.
    m_media->setDeadline(wallEnd);

    // A file that gives no frame rate is taken as 25 frames per second.
    const MediaTime frameTime = m_info.timePerFrame > 0 ? m_info.timePerFrame : kMediaTimePerSecond / 25;
    MediaTime shift = 0;  // taken off the time stamps after a jump
    // -1 means that no picture has been shown; the test for jumps starts with the second one.
    MediaTime lastShown = -1;
    VideoFrame frame;
    AudioBlock sound;
    bool going = true;
    while (going && !m_stop && !m_userAbort) {
      switch (m_media->next(frame, sound)) {
        case MediaFile::Item::kEnd:
          going = false;
          break;
        case MediaFile::Item::kAudio:
          going = handOverSound(sound, observer, wallEnd);
          break;
        case MediaFile::Item::kVideo: {
          MediaTime due = frame.time - shift;
          if (lastShown >= 0 && due - lastShown > kMaxPictureGap) {
            // With the last picture at 20000000, a stamp of 90000000 and frames of 400000, shift
            // becomes 69600000 and the picture is due at 20400000. The next one, stamped 90400000,
            // then falls due at 20800000, so the normal pace goes on.
            shift += due - lastShown - frameTime;
            due = lastShown + frameTime;
          }
          if (!waitFor(due, wallEnd)) {
            // The break below leaves only the switch; this flag is what ends the loop.
            going = false;
            break;
          }
          if (showing) presenter.show(frame, place);
          if (observer.onFrame) observer.onFrame(frame);
          // A stamp that goes backwards does not lower this, so later gaps are measured from the
          // latest time reached.
          lastShown = std::max(lastShown, due);
          m_position = frame.time;
          break;
        }
      }
    }
    // The last picture stays for its time, and the sound plays out.
    if (!m_stop && !m_userAbort && lastShown >= 0) waitFor(lastShown + frameTime, wallEnd);
    while (m_audioDevice != 0 && !m_stop && !m_userAbort && SDL_GetQueuedAudioSize(m_audioDevice) > 0 &&
           std::chrono::steady_clock::now() < wallEnd) {
      if (m_paused) nap(50000);
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Done on this thread, where the context is current, and before the thread ends, since
    // finishPlayback destroys the window after the join.
    presenter.stop();
    // Set before the events are posted: a caller that receives EC_COMPLETE and calls Run at once
    // gets VFW_E_WRONG_STATE.
    m_ended = true;
    if (m_stop) return;  // Stop sends no event and writes no line: its caller knows why
    logEnd(std::chrono::steady_clock::now() >= wallEnd || m_media->ending() == MediaFile::Ending::kDeadline);
    if (m_userAbort) postEvent(EC_USERABORT, 0);
    postEvent(EC_COMPLETE, S_OK);
  }

  // Starts at 1 for the creator, so the new object outlives the first QueryInterface.
  std::atomic<ULONG> m_refs{1};
  std::unique_ptr<MediaFile> m_media;
  // Written by RenderFile before the worker exists and left unchanged afterwards, so both threads
  // read it without a lock.
  MediaInfo m_info;
  std::string m_name;  // the file as RenderFile was given it, for the log
  // Belongs to the calling thread and is not atomic; the worker must use the flags below instead.
  Phase m_phase = Phase::kIdle;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_userAbort{false};
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_paused{false};
  std::atomic<MediaTime> m_clockBase{0};
  std::atomic<MediaTime> m_pausedAt{0};
  std::atomic<MediaTime> m_position{0};
  std::atomic<long> m_volume{0};

  // Guards m_events, which the worker fills and a thread in GetEvent empties.
  std::mutex m_eventMutex;
  std::condition_variable m_eventCondition;
  std::deque<Event> m_events;

  long m_style = 0;
  RECT m_place{};
  bool m_placed = false;
  HWND m_window = nullptr;

  bool m_audioSystem = false;
  SDL_AudioDeviceID m_audioDevice = 0;
  int m_audioRate = 44100;
  int m_audioChannels = 2;
  std::vector<std::int16_t> m_sound;
};

LRESULT CALLBACK videoWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    // Null before the graph has linked itself and again once finishPlayback has begun to take the
    // window down.
    auto* graph = reinterpret_cast<FilterGraph*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (graph != nullptr) graph->onWindowClosing();
    return 0;  // the window goes when the graph stops
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace

void setPlaybackObserver(PlaybackObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

}  // namespace dshow

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_FilterGraph)) return REGDB_E_CLASSNOTREG;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  auto* graph = new dshow::FilterGraph;
  const HRESULT result = graph->QueryInterface(riid, ppv);
  // Gives up the creator's reference. After a successful query the caller holds the only one;
  // after a failed one this deletes the graph.
  graph->Release();
  return result;
}
