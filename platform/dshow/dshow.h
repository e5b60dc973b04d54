// DirectShow: the interfaces the intro player uses, and CoCreateInstance for
// the filter graph manager.
//
// There is no media decoder on this platform: the filter graph manager can
// be created, but IGraphBuilder::RenderFile never builds a graph. It fails
// with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a file that does not
// exist and with VFW_E_UNSUPPORTED_STREAM for any other, so a caller that
// plays a video goes on as it does when the video cannot be played. The
// graph offers no other interface (QueryInterface gives E_NOINTERFACE).
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/win32.h"

using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;

// Class contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Results.
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
#define HRESULT_FROM_WIN32(x)                             \
  (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x) \
                                : static_cast<HRESULT>((static_cast<DWORD>(x) & 0x0000FFFFu) | 0x80070000u))

// Event codes.
constexpr long EC_COMPLETE = 0x01;
constexpr long EC_USERABORT = 0x02;
constexpr long EC_ERRORABORT = 0x03;

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEventEx;
extern const IID IID_IMediaSeeking;
extern const IID IID_IVideoWindow;
extern const IID IID_IBasicVideo;
extern const IID IID_IBasicAudio;

struct IGraphBuilder : IUnknown {
  virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
};

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
};

struct IMediaEventEx : IUnknown {
  virtual HRESULT GetEvent(long* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, long msTimeout) = 0;
  virtual HRESULT FreeEventParams(long lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

struct IMediaSeeking : IUnknown {};

struct IVideoWindow : IUnknown {
  virtual HRESULT put_Owner(OAHWND Owner) = 0;
  virtual HRESULT put_WindowStyle(long WindowStyle) = 0;
  virtual HRESULT SetWindowPosition(long Left, long Top, long Width, long Height) = 0;
};

struct IBasicVideo : IUnknown {};

struct IBasicAudio : IUnknown {};

// Creates an object of a class: only CLSID_FilterGraph exists (in-process,
// no aggregation). REGDB_E_CLASSNOTREG for any other class, E_NOINTERFACE for
// an interface the object lacks, E_POINTER for a null ppv.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
