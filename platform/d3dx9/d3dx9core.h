// D3DX core objects shared by the helper library's areas: the byte buffer
// that compilers, mesh loaders and effects hand back.
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/win32.h"

extern const IID IID_ID3DXBuffer;

// A block of bytes owned by the buffer (reference counted).
struct ID3DXBuffer : IUnknown {
  virtual LPVOID GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A new zero-filled buffer of NumBytes bytes (reference count 1).
// E_OUTOFMEMORY when it cannot be allocated, D3DERR_INVALIDCALL for a null
// out-pointer.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);
