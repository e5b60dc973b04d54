// The Direct3D object: adapter, display modes, format checks, capabilities,
// device creation.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"

namespace d3d9::detail {

class Direct3DImpl final : public IDirect3D9 {
 public:
  explicit Direct3DImpl(Backend backend);
  // An adapter that lists exactly these modes (none: the usual list).
  Direct3DImpl(Backend backend, std::vector<D3DDISPLAYMODE> modes);

  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override;
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override;
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                          BOOL windowed) override;
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                            D3DFORMAT format) override;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* quality) override;
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat,
                                 D3DFORMAT dsFormat) override;
  HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT src, D3DFORMAT dst) override;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
  HMONITOR GetAdapterMonitor(UINT adapter) override;
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** out) override;

  Backend backend() const { return backend_; }

 private:
  ~Direct3DImpl() override = default;
  const std::vector<D3DDISPLAYMODE>& modes();

  ULONG refs_ = 1;
  Backend backend_;
  bool modesRead_ = false;
  std::vector<D3DDISPLAYMODE> modes_;  // X8R8G8B8 modes; the other display formats repeat them
  D3DDISPLAYMODE desktop_{};
};

// The display's modes with the usual window sizes that fit the desktop
// added (each size once; those the display lists keep their entries).
std::vector<D3DDISPLAYMODE> withWindowSizes(std::vector<D3DDISPLAYMODE> modes, const D3DDISPLAYMODE& desktop);
// The fixed list used without a display (and by the null device).
std::vector<D3DDISPLAYMODE> fixedDisplayModes();
bool isRenderTargetFormat(D3DFORMAT format);

// Back-end entry points.
HRESULT createNullDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS& pp,
                         IDirect3DDevice9** out);
HRESULT createGLDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS& pp,
                       IDirect3DDevice9** out);
// Display modes from SDL (empty when SDL reports none usable) and the
// desktop mode (Width 0 when unknown).
std::vector<D3DDISPLAYMODE> sdlDisplayModes(D3DDISPLAYMODE* desktop);
// The OpenGL renderer's name once a context was made ("" before).
const char* glRendererName();

}  // namespace d3d9::detail
