#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "engine/core/MyLogger.h"
#include "game/rules/GameLog.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/clock.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/messages.h"
#include "platform/win32/textcodec.h"

namespace {

// The player's lines (its own and the filter graph's, which come partly from
// the graph's playback thread) wait here for the window thread, which writes
// them to the game's log: the intro plays before the game exists, and its
// lines belong with the game's.
std::mutex g_videoLineMutex;
std::vector<std::string> g_videoLines;

void queueVideoLine(const char* line) {
  std::lock_guard<std::mutex> lock(g_videoLineMutex);
  g_videoLines.emplace_back(line);
}

void writeVideoLines() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(g_videoLineMutex);
    lines.swap(g_videoLines);
  }
  for (const std::string& line : lines) gameLogLine(75, Trov::LOG_TYPE_INFO, L"playVideo: " + win32::utf8ToWide(line));
  // On the disk at once: the game's frames, which would hand them on, come
  // only after the intro.
  if (!lines.empty()) Trov::flushPendingLogs();
}

// The player's interfaces, set for the time of one call.
IGraphBuilder* g_graph = nullptr;
IMediaControl* g_control = nullptr;
IMediaSeeking* g_seeking = nullptr;
IMediaEventEx* g_events = nullptr;
IVideoWindow* g_videoWindow = nullptr;
IBasicVideo* g_basicVideo = nullptr;
IBasicAudio* g_basicAudio = nullptr;
bool g_playing = false;

template <class T>
void releaseSlot(T*& slot) {
  if (slot != nullptr) {
    slot->Release();
    slot = nullptr;
  }
}

void releaseAll() {
  releaseSlot(g_basicAudio);
  releaseSlot(g_basicVideo);
  releaseSlot(g_videoWindow);
  releaseSlot(g_seeking);
  releaseSlot(g_events);
  releaseSlot(g_control);
  releaseSlot(g_graph);
  g_playing = false;
}

// Ends the call: every slot released and cleared (which ends the playback),
// the player's lines in the game's log.
HRESULT finish(HRESULT result) {
  releaseAll();
  writeVideoLines();
  dshow::setLogHandler(nullptr);
  return result;
}

// Stops the playback before its end, with a line that names the moment
// ("<file>: <what> at <seconds> s<why>") unless the video had ended by itself
// and said so: Stop sends no event, so one waiting now means that.
void stopEarly(const std::string& name, const char* what, const char* why) {
  g_control->Stop();
  long code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  if (g_events->GetEvent(&code, &param1, &param2, 0) != E_ABORT) return;
  LONGLONG position = 0;
  g_seeking->GetCurrentPosition(&position);
  char line[256];
  std::snprintf(line, sizeof line, "%s: %s at %.1f s%s", name.c_str(), what,
                static_cast<double>(position) / dshow::kMediaTimePerSecond, why);
  queueVideoLine(line);
}

// Ends the call after a failing call of the player's that wrote no line of
// its own.
HRESULT fail(const std::string& name, const char* call, HRESULT result) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: not played, %s failed (0x%08X)", name.c_str(), call,
                static_cast<unsigned>(result));
  queueVideoLine(line);
  return finish(result);
}

}  // namespace

HRESULT playVideo(const std::wstring& fileName) {
  const std::string name = win32::wideToUtf8(fileName);
  const int terminations = win32::terminationsDelivered();
  dshow::setLogHandler(&queueVideoLine);
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&g_graph));
  if (FAILED(result)) return fail(name, "CoCreateInstance", E_FAIL);

  // The graph names a file it refuses itself.
  if (FAILED(result = g_graph->RenderFile(fileName.c_str(), nullptr))) return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g_control))))
    return fail(name, "IMediaControl", result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&g_events))))
    return fail(name, "IMediaEventEx", result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&g_seeking))))
    return fail(name, "IMediaSeeking", result);
  if (FAILED(result = g_graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&g_videoWindow))))
    return fail(name, "IVideoWindow", result);
  if (FAILED(result = g_graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&g_basicVideo))))
    return fail(name, "IBasicVideo", result);
  if (FAILED(result = g_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&g_basicAudio))))
    return fail(name, "IBasicAudio", result);

  if (FAILED(result = g_videoWindow->put_Owner(0))) return fail(name, "IVideoWindow::put_Owner", result);
  if (FAILED(result = g_videoWindow->put_WindowStyle(static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))))
    return fail(name, "IVideoWindow::put_WindowStyle", result);
  if (FAILED(result =
                 g_videoWindow->SetWindowPosition(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))))
    return fail(name, "IVideoWindow::SetWindowPosition", result);

  ShowCursor(FALSE);

  if (FAILED(result = g_control->Run())) return fail(name, "IMediaControl::Run", result);
  g_playing = true;

  long eventCode = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  result = S_OK;
  while (g_playing) {
    if (g_events->GetEvent(&eventCode, &param1, &param2, 0) == E_ABORT) {
      Sleep(100);
    } else {
      result = g_events->FreeEventParams(eventCode, param1, param2);
      if (eventCode == EC_COMPLETE) g_playing = false;
      else Sleep(100);
    }

    MSG msg{};
    bool quit = false;
    WPARAM exitCode = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        exitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    writeVideoLines();

    // The program is to end (a termination signal may have closed only the
    // video window): the intro stops, and the quit goes on to the main loop.
    if (quit || win32::terminationsDelivered() != terminations) {
      if (g_playing) stopEarly(name, "stopped", ", the program is closing");
      PostQuitMessage(static_cast<int>(exitCode));
      g_playing = false;
      break;
    }

    if (g_playing && (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) {
      result = g_events->FreeEventParams(eventCode, param1, param2);
      stopEarly(name, "skipped", "");
      g_playing = false;
      break;
    }
  }

  g_control->Stop();
  return finish(result);
}
