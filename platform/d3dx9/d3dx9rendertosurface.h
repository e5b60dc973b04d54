// ID3DXRenderToSurface: rendering into a texture's surface between
// BeginScene and EndScene, with a depth buffer of its own, and the mip
// levels of the texture rebuilt at the end.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9tex.h"

struct D3DXRTS_DESC {
  UINT Width;
  UINT Height;
  D3DFORMAT Format;
  BOOL DepthStencil;
  D3DFORMAT DepthStencilFormat;
};

extern const IID IID_ID3DXRenderToSurface;

struct ID3DXRenderToSurface : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice) = 0;
  virtual HRESULT GetDesc(D3DXRTS_DESC* pDesc) = 0;
  // Makes the surface (a render target, or any lockable surface of the
  // size and format, which then receives a copy at EndScene) the device's
  // target with this object's depth buffer and the viewport (null: the
  // whole surface), and begins a scene. The device's target, depth buffer
  // and viewport are kept for EndScene.
  virtual HRESULT BeginScene(IDirect3DSurface9* pSurface, const D3DVIEWPORT9* pViewport) = 0;
  // Ends the scene and restores what BeginScene kept. Unless MipFilter is
  // D3DX_FILTER_NONE, the levels of the surface's texture below it are
  // rebuilt with that filter (D3DX_DEFAULT: BOX).
  virtual HRESULT EndScene(DWORD MipFilter) = 0;
  // The depth buffer lives in the default pool: give it up before a device
  // reset and make it again after.
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXRENDERTOSURFACE = ID3DXRenderToSurface*;

// D3DERR_INVALIDCALL (logged) for a null device or result, a zero size, an
// unknown colour format or a depth format that is not one.
HRESULT D3DXCreateRenderToSurface(IDirect3DDevice9* pDevice, UINT Width, UINT Height, D3DFORMAT Format,
                                  BOOL DepthStencil, D3DFORMAT DepthStencilFormat,
                                  ID3DXRenderToSurface** ppRenderToSurface);
