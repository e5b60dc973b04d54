#include <atomic>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9rendertosurface.h"
#include "platform/d3dx9/teximage.h"

const IID IID_ID3DXRenderToSurface = {0x7a1c0101, 0x6d33, 0x4a39, {0x9b, 0x10, 0x5e, 0x3d, 0x39, 0x01, 0x01, 0x01}};

namespace {

using d3dx9::detail::texLog;

// Holds a reference on the device for its whole life. The depth buffer lasts from one scene to the
// next, while the target, temporary and saved surfaces are held only between BeginScene and
// EndScene.
class RenderToSurface final : public ID3DXRenderToSurface {
 public:
  RenderToSurface(IDirect3DDevice9* device, const D3DXRTS_DESC& desc) : device_(device), desc_(desc) {
    device_->AddRef();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ID3DXRenderToSurface)) {
      *out = static_cast<ID3DXRenderToSurface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetDevice(IDirect3DDevice9** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *out = device_;
    return D3D_OK;
  }
  HRESULT GetDesc(D3DXRTS_DESC* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc_;
    return D3D_OK;
  }

  // Does nothing if no depth buffer was asked for or one exists already, so creation, reset and
  // BeginScene can all call it.
  HRESULT makeDepth() {
    if (!desc_.DepthStencil || depth_) return D3D_OK;
    return device_->CreateDepthStencilSurface(desc_.Width, desc_.Height, desc_.DepthStencilFormat, D3DMULTISAMPLE_NONE,
                                              0, TRUE, &depth_, nullptr);
  }

  HRESULT BeginScene(IDirect3DSurface9* surface, const D3DVIEWPORT9* viewport) override {
    if (!surface || inScene_) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC sd{};
    if (FAILED(surface->GetDesc(&sd))) return D3DERR_INVALIDCALL;
    // The depth buffer must cover the whole target: one of 512x512 accepts a 256x256 surface but
    // not a 1024x256 one.
    if (desc_.DepthStencil && (sd.Width > desc_.Width || sd.Height > desc_.Height)) {
      texLog("ID3DXRenderToSurface::BeginScene: the surface (%ux%u) is larger than the depth buffer (%ux%u)", sd.Width,
             sd.Height, desc_.Width, desc_.Height);
      return D3DERR_INVALIDCALL;
    }
    HRESULT hr = makeDepth();
    if (FAILED(hr)) return hr;
    device_->GetRenderTarget(0, &savedTarget_);
    device_->GetDepthStencilSurface(&savedDepth_);
    device_->GetViewport(&savedViewport_);
    // Keeps the surface alive until EndScene, even if the caller releases it earlier.
    target_ = surface;
    target_->AddRef();
    if (!(sd.Usage & D3DUSAGE_RENDERTARGET)) {
      // Render into a target of the same size and copy at the end.
      hr = device_->CreateRenderTarget(sd.Width, sd.Height, sd.Format, D3DMULTISAMPLE_NONE, 0, TRUE, &temp_, nullptr);
      if (FAILED(hr)) {
        texLog("ID3DXRenderToSurface::BeginScene: no render target of format %d", static_cast<int>(sd.Format));
        restore();
        return hr;
      }
    }
    hr = device_->SetRenderTarget(0, temp_ ? temp_ : target_);
    // With no depth buffer requested, depth_ is null and this unbinds the device's own, whose size
    // may not suit the new target.
    if (SUCCEEDED(hr)) hr = device_->SetDepthStencilSurface(depth_);
    if (SUCCEEDED(hr)) {
      // Set after the target, because SetRenderTarget resets the viewport to the full size of the
      // new target.
      const D3DVIEWPORT9 full{0, 0, sd.Width, sd.Height, 0.0f, 1.0f};
      hr = device_->SetViewport(viewport ? viewport : &full);
    }
    if (SUCCEEDED(hr)) hr = device_->BeginScene();
    if (FAILED(hr)) {
      restore();
      return hr;
    }
    inScene_ = true;
    return D3D_OK;
  }

  HRESULT EndScene(DWORD mipFilter) override {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    HRESULT hr = device_->EndScene();
    if (temp_) hr = D3DXLoadSurfaceFromSurface(target_, nullptr, nullptr, temp_, nullptr, nullptr, D3DX_FILTER_NONE, 0);
    // restore() releases and clears target_, so a second reference keeps the surface usable for
    // the mip filtering below.
    IDirect3DSurface9* target = target_;
    target->AddRef();
    restore();
    if (SUCCEEDED(hr) && mipFilter != D3DX_FILTER_NONE) {
      IDirect3DBaseTexture9* texture = nullptr;
      // A surface that belongs to no texture has no such container; the mip step is then skipped
      // and hr stays as it was.
      if (SUCCEEDED(target->GetContainer(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&texture))) && texture) {
        hr = D3DXFilterTexture(texture, nullptr, 0, mipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : mipFilter);
        texture->Release();
      }
    }
    target->Release();
    return hr;
  }

  // Ends an open scene first, so that the depth buffer is no longer bound when it is released.
  HRESULT OnLostDevice() override {
    if (inScene_) EndScene(D3DX_FILTER_NONE);
    if (depth_) depth_->Release();
    depth_ = nullptr;
    return D3D_OK;
  }
  HRESULT OnResetDevice() override { return makeDepth(); }

 private:
  ~RenderToSurface() override {
    OnLostDevice();
    device_->Release();
  }

  // Puts back the target, depth buffer and viewport BeginScene found.
  void restore() {
    // Render target 0 cannot be set to null, whereas a null depth surface is valid and means none
    // was bound.
    if (savedTarget_) device_->SetRenderTarget(0, savedTarget_);
    device_->SetDepthStencilSurface(savedDepth_);
    device_->SetViewport(&savedViewport_);
    for (IDirect3DSurface9** s : {&savedTarget_, &savedDepth_, &temp_, &target_}) {
      if (*s) (*s)->Release();
      *s = nullptr;
    }
  }

  std::atomic<ULONG> refs_{1};
  IDirect3DDevice9* device_;
  D3DXRTS_DESC desc_;
  IDirect3DSurface9* depth_ = nullptr;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* temp_ = nullptr;
  IDirect3DSurface9* savedTarget_ = nullptr;
  IDirect3DSurface9* savedDepth_ = nullptr;
  D3DVIEWPORT9 savedViewport_{};
  bool inScene_ = false;
};

}  // namespace

HRESULT D3DXCreateRenderToSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                  BOOL depthStencil, D3DFORMAT depthFormat, ID3DXRenderToSurface** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const d3d9::FormatInfo* colour = d3d9::formatInfo(format);
  const d3d9::FormatInfo* depth = d3d9::formatInfo(depthFormat);
  // The depth format counts only when depthStencil is set; a depth format is refused as the colour
  // format.
  if (!device || width == 0 || height == 0 || !colour || colour->depth || (depthStencil && (!depth || !depth->depth))) {
    texLog("D3DXCreateRenderToSurface: invalid arguments (%ux%u, format %d, depth format %d)", width, height,
           static_cast<int>(format), static_cast<int>(depthFormat));
    return D3DERR_INVALIDCALL;
  }
  auto* rts = new RenderToSurface(device, D3DXRTS_DESC{width, height, format, depthStencil, depthFormat});
  const HRESULT hr = rts->OnResetDevice();
  if (FAILED(hr)) {
    texLog("D3DXCreateRenderToSurface: no %ux%u depth buffer (error 0x%08x)", width, height, static_cast<unsigned>(hr));
    // Drops the single reference, which destroys the object and gives back its reference on the
    // device.
    rts->Release();
    return hr;
  }
  *out = rts;
  return D3D_OK;
}
