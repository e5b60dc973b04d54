// The COM calls the system makes. There is no COM run time here: CoInitialize
// only counts, as Windows does per thread, and CoCreateGuid draws random bits.
#pragma once

#include "platform/win32/win32.h"

// S_OK on a thread's first call, S_FALSE when already initialised (both
// succeed).
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize();
// A random (version 4, RFC 4122 variant) identifier from the kernel's random
// source. E_INVALIDARG for a null pointer, E_FAIL when no random bytes came.
HRESULT CoCreateGuid(GUID* pguid);

// The task allocator: the C library's malloc and free, so memory handed to
// a layer that frees it itself (the sound engine's global settings) may
// come from either side.
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// The interface base of the COM-style objects (graphics, input, video): the
// reference count and the interface query. Identifiers compare by value.
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
using CLSID = GUID;
using REFCLSID = const CLSID&;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObj) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// Field-wise comparison of two identifiers.
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
