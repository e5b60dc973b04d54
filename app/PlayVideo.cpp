#include "app/WinMain.h"

#include "platform/dshow/dshow.h"
#include "platform/win32/clock.h"
#include "platform/win32/keyboard.h"

namespace {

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

// Ends the call: every slot released and cleared.
HRESULT finish(HRESULT result) {
  releaseAll();
  return result;
}

}  // namespace

HRESULT playVideo(const std::wstring& fileName) {
  HRESULT result = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&g_graph));
  if (FAILED(result)) return finish(E_FAIL);

  if (FAILED(result = g_graph->RenderFile(fileName.c_str(), nullptr))) return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g_control))))
    return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&g_events))))
    return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&g_seeking))))
    return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&g_videoWindow))))
    return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&g_basicVideo))))
    return finish(result);
  if (FAILED(result = g_graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&g_basicAudio))))
    return finish(result);

  if (FAILED(result = g_videoWindow->put_Owner(0))) return finish(result);
  if (FAILED(result = g_videoWindow->put_WindowStyle(static_cast<long>(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))))
    return finish(result);
  if (FAILED(result =
                 g_videoWindow->SetWindowPosition(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))))
    return finish(result);

  ShowCursor(FALSE);

  if (FAILED(result = g_control->Run())) return finish(result);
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
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }

    if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0) {
      result = g_events->FreeEventParams(eventCode, param1, param2);
      g_control->Stop();
      g_playing = false;
      break;
    }
  }

  g_control->Stop();
  return finish(result);
}
