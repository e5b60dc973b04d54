// The layer's own entry points that work on any device.
#include "platform/d3d9/core/device.h"
#include "platform/d3d9/d3d9ext.h"

namespace d3d9 {

// Each function turns the public device pointer into the layer's DeviceBase through
// detail::deviceOf and forwards the call to it. When that gives null, the functions returning
// HRESULT answer D3DERR_INVALIDCALL and the counting ones answer 0.
HRESULT forceDeviceLost(IDirect3DDevice9* device, UINT lostAnswers) {
  detail::DeviceBase* d = detail::deviceOf(device);
  if (!d) return D3DERR_INVALIDCALL;
  d->forceLost(lostAnswers);
  return D3D_OK;
}

UINT liveDefaultPoolResources(IDirect3DDevice9* device) {
  detail::DeviceBase* d = detail::deviceOf(device);
  // A 0 can also mean that the pointer gave no device, not only that nothing is alive.
  return d ? d->liveDefaultPool() : 0;
}

UINT texturesWithStorage(IDirect3DDevice9* device) {
  detail::DeviceBase* d = detail::deviceOf(device);
  return d ? d->texturesWithStorage() : 0;
}

HRESULT setMaxTextureSize(IDirect3DDevice9* device, UINT edge) {
  detail::DeviceBase* d = detail::deviceOf(device);
  if (!d || edge == 0) return D3DERR_INVALIDCALL;
  d->setMaxTextureSize(edge);
  return D3D_OK;
}

HRESULT refuseFullScreen(IDirect3DDevice9* device, bool refuse) {
  detail::DeviceBase* d = detail::deviceOf(device);
  if (!d) return D3DERR_INVALIDCALL;
  d->refuseFullScreen(refuse);
  return D3D_OK;
}

HRESULT createGLSLVertexShader(IDirect3DDevice9* device, const GLSLShaderDesc& desc, IDirect3DVertexShader9** shader,
                               std::string* errors) {
  detail::DeviceBase* d = detail::deviceOf(device);
  if (!d || !shader) return D3DERR_INVALIDCALL;
  IUnknown* out = nullptr;
  // The flag true must agree with the cast below, since static_cast from IUnknown checks nothing
  // at run time.
  const HRESULT hr = d->createShader(true, desc, &out, errors);
  *shader = static_cast<IDirect3DVertexShader9*>(out);
  return hr;
}

HRESULT createGLSLPixelShader(IDirect3DDevice9* device, const GLSLShaderDesc& desc, IDirect3DPixelShader9** shader,
                              std::string* errors) {
  detail::DeviceBase* d = detail::deviceOf(device);
  if (!d || !shader) return D3DERR_INVALIDCALL;
  IUnknown* out = nullptr;
  // out starts null and is stored whatever hr says; only the early return above leaves *shader
  // unwritten.
  const HRESULT hr = d->createShader(false, desc, &out, errors);
  *shader = static_cast<IDirect3DPixelShader9*>(out);
  return hr;
}

}  // namespace d3d9
