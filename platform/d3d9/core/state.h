// The device's settable state, and the state blocks that capture parts of it.
#pragma once

#include <array>
#include <bitset>
#include <map>

#include "platform/d3d9/core/objects.h"

namespace d3d9::detail {

constexpr UINT kRenderStates = 256;
constexpr UINT kSamplerStates = 14;  // D3DSAMPLERSTATETYPE 0..13
constexpr UINT kSamplers = 21;       // 0..15 pixel, 16 displacement map, 17..20 vertex
constexpr UINT kPixelSamplers = 16;
constexpr UINT kStages = 8;
constexpr UINT kStageStates = 33;  // D3DTEXTURESTAGESTATETYPE 0..32
constexpr UINT kTransforms = 512;  // 0..23 view, projection, texture; 256..511 world
constexpr UINT kStreams = 16;
constexpr UINT kVSConstantsF = 256;
constexpr UINT kPSConstantsF = 224;
constexpr UINT kConstantsI = 16;
constexpr UINT kConstantsB = 16;
constexpr UINT kClipPlanes = 6;
constexpr UINT kRenderTargets = 4;

// Sampler number (0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3) to
// slot, or -1.
// Row-vector matrix product a * b (a is applied first).
inline D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

inline int samplerSlot(DWORD sampler) {
  if (sampler < kPixelSamplers) return static_cast<int>(sampler);
  if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return static_cast<int>(kPixelSamplers + (sampler - D3DDMAPSAMPLER));
  return -1;
}
inline int transformSlot(D3DTRANSFORMSTATETYPE t) {
  const int v = static_cast<int>(t);
  return (v >= 0 && v < static_cast<int>(kTransforms)) ? v : -1;
}

struct StreamSource {
  VertexBufferImpl* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
  UINT frequency = 1;
};

struct LightSlot {
  D3DLIGHT9 light{};
  bool enabled = false;
};

struct DeviceState {
  std::array<DWORD, kRenderStates> renderStates{};
  std::array<std::array<DWORD, kSamplerStates>, kSamplers> samplerStates{};
  std::array<std::array<DWORD, kStageStates>, kStages> stageStates{};
  std::array<TextureBase*, kSamplers> textures{};
  std::array<D3DMATRIX, kTransforms> transforms{};
  D3DVIEWPORT9 viewport{};
  RECT scissorRect{};
  std::array<std::array<float, 4>, kClipPlanes> clipPlanes{};
  D3DMATERIAL9 material{};
  std::map<DWORD, LightSlot> lights;
  DWORD fvf = 0;
  VertexDeclImpl* declaration = nullptr;
  std::array<StreamSource, kStreams> streams{};
  IndexBufferImpl* indices = nullptr;
  VertexShaderImpl* vertexShader = nullptr;
  PixelShaderImpl* pixelShader = nullptr;
  std::array<std::array<float, 4>, kVSConstantsF> vsConstantsF{};
  std::array<std::array<int, 4>, kConstantsI> vsConstantsI{};
  std::array<BOOL, kConstantsB> vsConstantsB{};
  std::array<std::array<float, 4>, kPSConstantsF> psConstantsF{};
  std::array<std::array<int, 4>, kConstantsI> psConstantsI{};
  std::array<BOOL, kConstantsB> psConstantsB{};
};

// Which parts of DeviceState a state block covers.
struct StateMask {
  std::bitset<kRenderStates> renderStates;
  std::array<std::bitset<kSamplerStates>, kSamplers> samplerStates;
  std::array<std::bitset<kStageStates>, kStages> stageStates;
  std::bitset<kSamplers> textures;
  std::bitset<kTransforms> transforms;
  bool viewport = false;
  bool scissorRect = false;
  std::bitset<kClipPlanes> clipPlanes;
  bool material = false;
  std::map<DWORD, bool> lights;  // index -> light data captured (enable state always rides along)
  bool allLights = false;        // every light the device has at capture time
  bool fvf = false;
  bool declaration = false;
  std::bitset<kStreams> streams;
  std::bitset<kStreams> streamFrequencies;
  bool indices = false;
  bool vertexShader = false;
  bool pixelShader = false;
  std::bitset<kVSConstantsF> vsConstantsF;
  std::bitset<kConstantsI> vsConstantsI;
  std::bitset<kConstantsB> vsConstantsB;
  std::bitset<kPSConstantsF> psConstantsF;
  std::bitset<kConstantsI> psConstantsI;
  std::bitset<kConstantsB> psConstantsB;

  void setAll();
  void setPixel();
  void setVertex();
};

class StateBlockImpl final : public ObjectImpl<IDirect3DStateBlock9> {
 public:
  explicit StateBlockImpl(DeviceBase* device);
  ~StateBlockImpl() override;
  HRESULT QueryInterface(REFIID riid, void** out) override;
  HRESULT Capture() override;
  HRESULT Apply() override;

  StateMask mask;
  DeviceState state;

  // Copies the parts in `mask` from `from`, holding references on what it
  // now points to.
  void captureFrom(const DeviceState& from);
  // Holds / drops the references of the objects named in `state` under `mask`.
  void retainObjects();
  void releaseObjects();
};

}  // namespace d3d9::detail
