// What the drawing benchmarks share: a device object on the OpenGL back end
// (the software driver where there is no other), the software driver's
// thread count, and a wait for the driver after a frame.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/graphics/D3DInterface.h"
#include "platform/d3d9/d3d9ext.h"

namespace benchgl {

// The software driver draws with as many threads as this machine has cores
// unless the caller set LP_NUM_THREADS (the tests keep it on one thread for
// steady pictures). Call before the first device: the driver reads it when
// it starts.
inline bool useAllCores() {
  if (std::getenv("LP_NUM_THREADS") == nullptr) {
    setenv("LP_NUM_THREADS", std::to_string(std::max(1u, std::thread::hardware_concurrency())).c_str(), 1);
  }
  return true;
}

class GLDevice : public Trov::D3DInterface {
 public:
  GLDevice() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

// Waits for the driver: one texel of the back buffer copied and read.
class FrameProbe {
 public:
  FrameProbe() = default;
  FrameProbe(const FrameProbe&) = delete;
  FrameProbe& operator=(const FrameProbe&) = delete;
  ~FrameProbe() { release(); }
  bool create(IDirect3DDevice9* dev) {
    dev->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_probe, nullptr);
    dev->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &m_copy, nullptr);
    return m_probe != nullptr && m_copy != nullptr;
  }
  void release() {
    if (m_probe != nullptr) m_probe->Release();
    if (m_copy != nullptr) m_copy->Release();
    m_probe = m_copy = nullptr;
  }
  void finish(IDirect3DDevice9* dev) {
    IDirect3DSurface9* back = nullptr;
    if (m_probe == nullptr || dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return;
    const RECT texel{0, 0, 1, 1};
    dev->StretchRect(back, &texel, m_probe, nullptr, D3DTEXF_NONE);
    dev->GetRenderTargetData(m_probe, m_copy);
    back->Release();
  }

 private:
  IDirect3DSurface9* m_probe = nullptr;
  IDirect3DSurface9* m_copy = nullptr;
};

}  // namespace benchgl
