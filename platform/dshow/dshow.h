// DirectShow: the interfaces the intro player uses, and CoCreateInstance for
// the filter graph manager.
//
// The filter graph manager plays one file through the decoder of
// mediafile.h (FFmpeg): IGraphBuilder::RenderFile opens the file and its
// decoders, and fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a
// file that does not exist and VFW_E_UNSUPPORTED_STREAM for one it cannot
// play (damaged, no container or codec it reads, absurd sizes or frame rates).
// The graph then answers QueryInterface for IMediaControl, IMediaEventEx,
// IMediaSeeking, IVideoWindow, IBasicVideo and IBasicAudio (all one object).
//
// The graph writes one log line per event of its file (dshow::setLogHandler),
// each starting with the file's name as RenderFile was given it: the file
// refused, with the reason (not found, or the reader's line of mediafile.h);
// the file opened, with its picture size, frame rate, length and whether it
// has sound; the playback's end, with the time reached and how it came (the
// whole file, the rest of the file missing or damaged, the longest playing
// time reached, the window closed). Stop and the last Release write no line:
// their caller knows why it stopped. The end's line comes from the playback
// thread, before its events.
//
// IMediaControl::Run starts the playback on a thread of the graph's: the
// pictures at the file's frame rate (their time stamps, on the performance
// counter's clock, which a win32::ManualClock replaces), the sound through
// SDL's audio (a sound device that does not open leaves the video silent,
// with a log line). The video window is a borderless top-level window of the
// win32 layer at the place IVideoWindow::SetWindowPosition gives (the video's
// own size at 0,0 when none is given), made and destroyed on the thread that
// calls Run and Stop, which must be the window thread; the playback thread
// draws into it with an OpenGL context of its own, the picture scaled to fit
// with black bars. Where there is no display (SDL's "offscreen" or "dummy"
// video driver, or no video system at all) no window is made: the file is
// decoded and converted all the same, at its pace, and nothing is shown.
// Closing the video window ends the playback as the end of the file does.
//
// When the file ends (or cannot be read further, or has played for
// kMaxPlayingSeconds) the graph queues EC_COMPLETE (after EC_USERABORT when
// the window was closed), for IMediaEventEx::GetEvent. A graph plays its file
// once: after the end or Stop, Run fails with VFW_E_WRONG_STATE. Releasing the
// last reference stops the playback first. All calls but GetEvent belong to
// one thread.
#pragma once

#include <functional>

#include "platform/dshow/mediafile.h"
#include "platform/win32/com.h"
#include "platform/win32/win32.h"

using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using REFTIME = double;

// Class contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Results.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
#define HRESULT_FROM_WIN32(x)                             \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | 0x80070000u))

// Event codes.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;

// Volume of IBasicAudio: hundredths of a decibel, 0 (full) down to silence.
constexpr long kBasicAudioSilence = -10000;

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaSeeking;
extern const IID IID_IVideoWindow;
extern const IID IID_IBasicVideo;
extern const IID IID_IBasicAudio;

struct IGraphBuilder : IUnknown {
  // Opens the file (a path of the system) for playing; the play list must be
  // null. VFW_E_WRONG_STATE when the graph already has a file.
  virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
};

struct IMediaControl : IUnknown {
  // Run starts or resumes the playback; Pause holds it (the clock stops, the
  // picture stays); Stop ends it for good and closes the window.
  // VFW_E_WRONG_STATE for Run or Pause without a file or after the end.
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
};

struct IMediaEventEx : IUnknown {
  // Takes the oldest event, waiting up to msTimeout ms (INFINITE: until one
  // comes); E_ABORT when none came. Any thread may call it.
  virtual HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) = 0;
  // The events of this graph carry plain numbers: nothing to free.
  virtual HRESULT FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

struct IMediaSeeking : IUnknown {
  // Times in 100 ns units. The duration is the file's (E_NOTIMPL when the
  // file does not say); the position is the time stamp of the last picture
  // shown (0 before the first).
  virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
};

struct IVideoWindow : IUnknown {
  // Only a null owner: the video window is always a top-level window
  // (E_NOTIMPL for another).
  virtual HRESULT put_Owner(OAHWND Owner) = 0;
  // Kept and reported; the window is borderless whatever the style.
  virtual HRESULT put_WindowStyle(long WindowStyle) = 0;
  virtual HRESULT get_WindowStyle(long* WindowStyle) = 0;
  // The window's place on the screen (width and height at least 1, else
  // E_INVALIDARG); moves the window when it is open.
  virtual HRESULT SetWindowPosition(long Left, long Top, long Width, long Height) = 0;
  virtual HRESULT GetWindowPosition(long* pLeft, long* pTop, long* pWidth, long* pHeight) = 0;
};

struct IBasicVideo : IUnknown {
  // The picture's size as the file shows it.
  virtual HRESULT GetVideoSize(long* pWidth, long* pHeight) = 0;
  // Seconds per frame (E_NOTIMPL when the file does not say).
  virtual HRESULT get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) = 0;
};

struct IBasicAudio : IUnknown {
  // -10000..0 (E_INVALIDARG outside); takes effect on the sound not yet
  // handed to the device. E_NOTIMPL for a file without sound.
  virtual HRESULT put_Volume(long lVolume) = 0;
  virtual HRESULT get_Volume(long* plVolume) = 0;
};

// Creates an object of a class: only CLSID_FilterGraph exists (in-process,
// no aggregation). REGDB_E_CLASSNOTREG for any other class, E_NOINTERFACE for
// an interface the object lacks, E_POINTER for a null ppv.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

namespace dshow {

// The longest one file plays: afterwards the graph ends it as at its end.
inline constexpr int kMaxPlayingSeconds = 300;

// Watches what the graphs play, on their playback threads: each picture when
// it is due (shown or, without a display, not), each piece of sound as it is
// handed to the device (after the volume). For tests and tools; empty
// functions watch nothing.
struct PlaybackObserver {
  std::function<void(const VideoFrame&)> onFrame;
  std::function<void(const AudioBlock&)> onSound;
};
void setPlaybackObserver(PlaybackObserver observer);

}  // namespace dshow
