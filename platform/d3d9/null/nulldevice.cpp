// The null device: resources in memory, clears and copies on the memory
// copies, draws recorded for inspection.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <tuple>

#include "platform/d3d9/core/device.h"
#include "platform/d3d9/core/direct3d.h"
#include "platform/d3d9/core/log.h"

namespace d3d9::detail {

// Implements a device that needs no graphics hardware. Clears, fills, stretches and readbacks work
// on the surfaces' memory, while a draw only adds a record of the call and the state in force to a
// log. Shaders are still checked as GLSL, so bad source fails here too. The functions at the end
// find this class behind a device interface to read or empty the log and read the count of
// presents, and they answer null or zero for other devices.
bool checkGLSL(bool vertex, const std::string& source, std::string* log);

namespace {

// Upper limit of the draw log, which keeps a long run from growing without end.
constexpr size_t kMaxRecords = 8192;

class NullDevice final : public DeviceBase {
 public:
  NullDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation)
      : DeviceBase(d3d, Backend::Null, creation) {}
  // Called here because the overrides of this class still exist at this point; from the base
  // destructor, virtual calls would no longer reach them.
  ~NullDevice() override { shutdown(); }

  std::vector<DrawRecord> log;
  UINT presents = 0;

  // Nothing runs the code here, but it must compile as it would on OpenGL.
  HRESULT compileShader(bool vertex, ShaderCode& code, std::unique_ptr<BackendData>&, std::string* errors) override {
    // This local text hides the member `log` of draw records.
    std::string log;
    if (checkGLSL(vertex, code.source, &log)) {
      if (errors) errors->clear();
      return D3D_OK;
    }
    logLine("%s shader does not compile: %s", vertex ? "vertex" : "pixel", log.c_str());
    if (errors) *errors = log;
    return D3DERR_INVALIDCALL;
  }

 protected:
  // Each size is filled in separately and written back to pp: 0 by 600 becomes 640 by 600.
  HRESULT backendReset(D3DPRESENT_PARAMETERS& pp) override {
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 640;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 480;
    return D3D_OK;
  }

  // The work is done per rectangle, so a count of 0 clears nothing and a whole-surface clear must
  // arrive as a rectangle.
  void clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    for (DWORD i = 0; i < count; ++i) {
      if (flags & D3DCLEAR_TARGET) {
        for (UINT t = 0; t < kRenderTargets; ++t) {
          SurfaceImpl* rt = renderTarget(t);
          if (!rt) continue;
          // Clipped for each target, as the bound targets may differ in size.
          const RECT r = clipTo(rects[i], *rt);
          if (r.right > r.left && r.bottom > r.top) cpuClear(*rt, r, D3DCLEAR_TARGET, color, z, stencil);
        }
      }
      // Depth and stencil go in one call, with the target flag masked off.
      if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depthStencil()) {
        const RECT r = clipTo(rects[i], *depthStencil());
        if (r.right > r.left && r.bottom > r.top)
          cpuClear(*depthStencil(), r, flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL), color, z, stencil);
      }
    }
  }

  HRESULT stretchRect(SurfaceImpl& src, const RECT& sr, SurfaceImpl& dst, const RECT& dr,
                      D3DTEXTUREFILTERTYPE filter) override {
    return cpuStretch(src, sr, dst, dr, filter);
  }

  HRESULT colorFill(SurfaceImpl& surface, const RECT& rect, D3DCOLOR color) override {
    cpuFill(surface, rect, color);
    return D3D_OK;
  }

  HRESULT readRenderTarget(SurfaceImpl& rt, SurfaceImpl& dst) override {
    const RECT all{0, 0, static_cast<LONG>(rt.sub().width), static_cast<LONG>(rt.sub().height)};
    cpuCopyRect(rt.sub(), all, dst.sub(), POINT{0, 0});
    return D3D_OK;
  }

  // Nothing is shown, so the rectangles are ignored and only the count goes up.
  HRESULT present(const RECT*, const RECT*) override {
    ++presents;
    return D3D_OK;
  }

  HRESULT draw(const DrawCall& call) override {
    const DeviceState& s = state();
    // A full log loses its older half, 4096 of 8192 records, so the costly shift happens once in
    // thousands of draws and not on each one. Positions in the log are therefore not lasting draw
    // numbers.
    if (log.size() >= kMaxRecords) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kMaxRecords / 2));
    DrawRecord& r = log.emplace_back();
    r.kind = call.kind;
    r.primitiveType = call.type;
    r.primitiveCount = call.primitiveCount;
    r.startVertex = call.startVertex;
    r.baseVertexIndex = call.baseVertex;
    r.minVertexIndex = call.minIndex;
    r.numVertices = call.numVertices;
    r.startIndex = call.startIndex;
    r.instanceCount = call.instanceCount;
    for (UINT i = 0; i < kRenderTargets; ++i) r.renderTargets[i] = renderTarget(i);
    r.depthStencil = depthStencil();
    for (UINT i = 0; i < kPixelSamplers; ++i) r.textures[i] = s.textures[i] ? s.textures[i]->baseInterface() : nullptr;
    r.vertexShader = s.vertexShader;
    r.pixelShader = s.pixelShader;
    r.declaration = call.declaration;
    r.fvf = s.fvf;
    for (UINT i = 0; i < kStreams; ++i) {
      r.streams[i] = s.streams[i].buffer;
      r.streamOffsets[i] = s.streams[i].offset;
      r.streamStrides[i] = s.streams[i].stride;
    }
    // Must follow the stream loop, which would otherwise overwrite the stride of stream 0. The
    // vertices are copied because the record outlives the call that supplied the memory.
    if (call.upVertices) {
      r.streamStrides[0] = call.upStride;
      r.upVertexData.assign(call.upVertices, call.upVertices + call.upVertexBytes);
    }
    if (call.upIndices) r.upIndexData.assign(call.upIndices, call.upIndices + call.upIndexBytes);
    r.indices = s.indices;
    r.viewport = s.viewport;
    r.scissorRect = s.scissorRect;
    // 256 is the value of D3DTS_WORLD, the first world matrix.
    r.world = s.transforms[256];
    r.view = s.transforms[D3DTS_VIEW];
    r.projection = s.transforms[D3DTS_PROJECTION];
    r.renderStates = renderStates(s);
    return D3D_OK;
  }

  // The render states as a shared copy: the last one while nothing changed.
  DrawRenderStates renderStates(const DeviceState& s) {
    // Guards the byte comparison below, which takes its size from the table type.
    static_assert(std::tuple_size_v<DrawRenderStates::Table> == kRenderStates);
    // A change makes a new table and leaves the old one as it was, since earlier records still
    // share it. The null test covers the first draw.
    if (!m_lastStates || std::memcmp(m_lastStates->data(), s.renderStates.data(), sizeof(DrawRenderStates::Table)) != 0)
      m_lastStates = std::make_shared<const DrawRenderStates::Table>(s.renderStates);
    return DrawRenderStates(m_lastStates);
  }

 private:
  std::shared_ptr<const DrawRenderStates::Table> m_lastStates;

  // The result may be inverted when r lies outside the surface, so callers must test it: left 700,
  // right 800 on a 640 wide surface gives 700 to 640.
  static RECT clipTo(const RECT& r, SurfaceImpl& s) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                std::min<LONG>(r.right, static_cast<LONG>(s.sub().width)),
                std::min<LONG>(r.bottom, static_cast<LONG>(s.sub().height))};
  }
};

// The cast gives null for a device of another backend.
NullDevice* nullDevice(IDirect3DDevice9* device) { return device ? dynamic_cast<NullDevice*>(device) : nullptr; }

}  // namespace

HRESULT createNullDevice(Direct3DImpl* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS& pp,
                         IDirect3DDevice9** out) {
  auto* device = new NullDevice(d3d, creation);
  const HRESULT hr = device->initialize(pp);
  // A device that fails to initialize is released here, and *out is not written.
  if (FAILED(hr)) {
    device->Release();
    return hr;
  }
  *out = device;
  return D3D_OK;
}

}  // namespace d3d9::detail

namespace d3d9 {

// The pointer leads to the live log, not a copy: later draws add to it and may trim it, and it
// ends with the device.
const std::vector<DrawRecord>* nullDrawLog(IDirect3DDevice9* device) {
  detail::NullDevice* d = detail::nullDevice(device);
  return d ? &d->log : nullptr;
}

// Leaves the present count as it is.
void clearNullDrawLog(IDirect3DDevice9* device) {
  if (detail::NullDevice* d = detail::nullDevice(device)) d->log.clear();
}

UINT nullPresentCount(IDirect3DDevice9* device) {
  detail::NullDevice* d = detail::nullDevice(device);
  return d ? d->presents : 0;
}

}  // namespace d3d9
