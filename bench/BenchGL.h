// What the drawing benchmarks share: a device object on the OpenGL back end
// (the software driver where there is no other) opened in a window of its
// own, the software driver's thread count, and a wait for the driver after
// a frame.
#pragma once

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <memory>

#include "engine/core/Window.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Effect.h"
#include "engine/graphics/EffectManager.h"
#include "engine/graphics/MeshManager.h"
#include "engine/graphics/TextureManager.h"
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

// Without a display (and without a driver named in SDL_VIDEODRIVER) the
// benchmarks draw on SDL's offscreen driver: the window layer no longer
// falls back to it by itself. Call before the first device.
inline void offscreenWithoutDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

class GLDevice : public Trov::D3DInterface {
 public:
  GLDevice() {
    setDirect3DFactory(
        [](UINT version) -> IDirect3D9* { return version == D3D_SDK_VERSION ? d3d9::createGLDirect3D() : nullptr; });
  }
};

// The device the effects and textures are made on; closing it drops the
// meshes, textures and effects made on it.
class BenchDevice {
 public:
  BenchDevice() = default;
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;
  ~BenchDevice() {
    if (!m_open) return;
    Trov::D3DInterface::getInstance()->getMeshManager()->releaseAll();
    m_device->getTextureManager()->releaseAll();
    Trov::EffectManager::getInstance()->clear();
    Trov::Effect::setDeviceInterface(nullptr);
    Trov::BaseTexture::setDeviceInterface(nullptr);
  }
  // False without OpenGL or when the device does not start.
  bool open(UINT width, UINT height) {
    offscreenWithoutDisplay();
    if (!d3d9::openGLAvailable()) return false;
    // The engine's device object first (mesh objects find their meshes in
    // its manager); ours then takes the device slot.
    Trov::D3DInterface::getInstance();
    m_device = std::make_unique<GLDevice>();
    m_window = std::make_unique<Trov::Window>();
    m_params = std::make_unique<Trov::D3DInitParams>(m_window.get());
    m_params->m_displayMode = D3DDISPLAYMODE{width, height, 60, D3DFMT_X8R8G8B8};
    if (!m_device->init(*m_params)) return false;
    Trov::BaseTexture::setDeviceInterface(m_device.get());
    Trov::Effect::useEffectCache = false;
    Trov::Effect::writeEffectCache = false;
    Trov::Effect::setDeviceInterface(m_device.get());
    m_open = true;
    return true;
  }
  GLDevice* get() const { return m_device.get(); }
  GLDevice* operator->() const { return m_device.get(); }

 private:
  std::unique_ptr<GLDevice> m_device;
  std::unique_ptr<Trov::Window> m_window;
  std::unique_ptr<Trov::D3DInitParams> m_params;
  bool m_open = false;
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

// Frames with the driver waited for around every render stage and pass
// (three levels deep, or BENCH_PASS_DEPTH): the milliseconds a frame spends in each, as counters
// ("frame": the frame timed so; "other": outside every stage; "GUI": the
// GUI's windows).
template <typename Frame>
inline void timePasses(benchmark::State& state, Frame frame) {
  frame();  // the look's targets and shaders made before the timing
  const char* depth = std::getenv("BENCH_PASS_DEPTH");
  d3d9::setEventTiming(depth != nullptr ? std::max(1, std::atoi(depth)) : 3);
  d3d9::takeEventTimes();
  double wallMs = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  d3d9::setEventTiming(0);
  const double frames = static_cast<double>(state.iterations());
  double staged = 0.0;
  for (const auto& [path, seconds] : d3d9::takeEventTimes()) {
    if (path.empty()) continue;
    std::string name = path;
    const std::string top = "RenderManager::render/";
    if (name.rfind(top, 0) == 0) name = name.substr(top.size());
    // The GUI's windows in one counter.
    if (name.rfind("GUISystem::draw()", 0) == 0) name = "GUI";
    state.counters[name] += seconds * 1e3 / frames;
    staged += seconds * 1e3;
  }
  state.counters["frame"] = wallMs / frames;
  state.counters["other"] = (wallMs - staged) / frames;
}

}  // namespace benchgl
