// The effect system: compiling the demo effects (from source, and loading
// the compiled form as the effect cache does), checking cache entries, and the cost per draw of
// setting a matrix and a texture and committing them inside a pass.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9effect.h"

namespace {

std::string readDemo(const std::string& name) {
  std::ifstream in(std::string(TOLVO_SOURCE_DIR) + "/data/data/fx/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DemoInclude : public ID3DXInclude {
 public:
  HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    std::string text = readDemo(name);
    if (text.empty()) return E_FAIL;
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    *data = copy;
    *bytes = static_cast<UINT>(text.size());
    return S_OK;
  }
  HRESULT Close(LPCVOID data) override {
    delete[] static_cast<const char*>(data);
    return S_OK;
  }
  virtual ~DemoInclude() = default;
};

IDirect3DDevice9* nullDevice() {
  static IDirect3DDevice9* dev = [] {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    d3d->Release();
    return d;
  }();
  return dev;
}

std::vector<unsigned char> compileDemo(const std::string& name) {
  std::string src = readDemo(name);
  std::vector<unsigned char> none;
  if (src.empty()) return none;  // an empty text compiles to an empty effect
  DemoInclude include;
  ID3DXEffectCompiler* compiler = nullptr;
  std::vector<unsigned char> out;
  if (D3DXCreateEffectCompiler(src.c_str(), static_cast<UINT>(src.size()), nullptr, &include,
                               D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY, &compiler, nullptr) < 0)
    return out;
  ID3DXBuffer* compiled = nullptr;
  if (compiler->CompileEffect(0, &compiled, nullptr) >= 0) {
    const auto* p = static_cast<const unsigned char*>(compiled->GetBufferPointer());
    out.assign(p, p + compiled->GetBufferSize());
    compiled->Release();
  }
  compiler->Release();
  return out;
}

void BM_CompileDemoEffectsCold(benchmark::State& state) {
  // Every compile translates the shaders: nothing comes from the compiler's memory.
  d3dx9::rememberCompiledEffects(false);
  for (auto _ : state) {
    auto sprite = compileDemo("sprite.fx");
    auto mesh = compileDemo("mesh.fx");
    if (sprite.empty() || mesh.empty()) state.SkipWithError("demo effects do not compile");
    benchmark::DoNotOptimize(sprite.data());
    benchmark::DoNotOptimize(mesh.data());
  }
  d3dx9::rememberCompiledEffects(true);
}
BENCHMARK(BM_CompileDemoEffectsCold)->Unit(benchmark::kMillisecond);

void BM_CreateDemoEffectsFromCache(benchmark::State& state) {
  auto sprite = compileDemo("sprite.fx");
  auto mesh = compileDemo("mesh.fx");
  std::string spriteSrc = readDemo("sprite.fx"), meshSrc = readDemo("mesh.fx");
  DemoInclude include;
  for (auto _ : state) {
    // What a start with the cache in place does: check the entry against its
    // source, then create the effect from it.
    for (auto* entry : {&sprite, &mesh}) {
      const std::string& src = entry == &sprite ? spriteSrc : meshSrc;
      if (d3dx9::checkCompiledEffect(entry->data(), entry->size(), src.c_str(), src.size(), nullptr, &include,
                                     D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY) != d3dx9::CompiledEffectCheck::Current)
        state.SkipWithError("cache entry not current");
      ID3DXEffect* fx = nullptr;
      if (D3DXCreateEffect(nullDevice(), entry->data(), static_cast<UINT>(entry->size()), nullptr, nullptr, 0, nullptr,
                           &fx, nullptr) < 0) {
        state.SkipWithError("compiled form refused");
        break;
      }
      fx->Release();
    }
  }
}
BENCHMARK(BM_CreateDemoEffectsFromCache)->Unit(benchmark::kMillisecond);

// Checking the cache entries of the demo's sprite and mesh effects against
// their sources: every time (the check of the first instance of an effect),
// and as the process keeps it (every further instance: the includes are
// read again and compared).
void BM_CheckDemoCacheEntries(benchmark::State& state, bool kept) {
  auto sprite = compileDemo("sprite.fx");
  auto mesh = compileDemo("mesh.fx");
  std::string spriteSrc = readDemo("sprite.fx"), meshSrc = readDemo("mesh.fx");
  DemoInclude include;
  if (!kept) d3dx9::rememberCompiledEffects(false);
  for (auto _ : state) {
    for (auto* entry : {&sprite, &mesh}) {
      const std::string& src = entry == &sprite ? spriteSrc : meshSrc;
      if (d3dx9::checkCompiledEffect(entry->data(), entry->size(), src.c_str(), src.size(), nullptr, &include,
                                     D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY) != d3dx9::CompiledEffectCheck::Current)
        state.SkipWithError("cache entry not current");
    }
  }
  d3dx9::rememberCompiledEffects(true);
}
BENCHMARK_CAPTURE(BM_CheckDemoCacheEntries, EveryTime, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CheckDemoCacheEntries, Kept, true)->Unit(benchmark::kMicrosecond);

// The demo's mesh effect on the null device; null when it does not build.
ID3DXEffect* meshEffect() {
  auto mesh = compileDemo("mesh.fx");
  ID3DXEffect* fx = nullptr;
  if (mesh.empty() || D3DXCreateEffect(nullDevice(), mesh.data(), static_cast<UINT>(mesh.size()), nullptr, nullptr, 0,
                                       nullptr, &fx, nullptr) < 0)
    return nullptr;
  return fx;
}

void BM_SetMatrixTextureCommit(benchmark::State& state) {
  ID3DXEffect* fx = meshEffect();
  if (fx == nullptr) {
    state.SkipWithError("mesh effect not created");
    return;
  }
  IDirect3DTexture9* tex = nullptr;
  nullDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DXHANDLE world = fx->GetParameterByName(nullptr, "g_World");
  D3DXHANDLE wvp = fx->GetParameterByName(nullptr, "g_WorldViewProjection");
  D3DXHANDLE texture = fx->GetParameterByName(nullptr, "g_Textur");
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  UINT passes = 0;
  fx->SetTechnique(fx->GetTechnique(0));
  fx->Begin(&passes, 0);
  fx->BeginPass(0);
  for (auto _ : state) {
    m._41 += 1.0f;
    fx->SetMatrix(world, &m);
    fx->SetMatrix(wvp, &m);
    fx->SetTexture(texture, tex);
    fx->CommitChanges();
  }
  fx->EndPass();
  fx->End();
  fx->Release();
  tex->Release();
}
BENCHMARK(BM_SetMatrixTextureCommit);

// Parameters looked up by name, as a mesh draw asks for its values every
// frame: the last parameter of the effect, one in the middle and one that
// does not exist.
void BM_ParameterByName(benchmark::State& state) {
  ID3DXEffect* fx = meshEffect();
  if (fx == nullptr) {
    state.SkipWithError("mesh effect not created");
    return;
  }
  D3DXEFFECT_DESC desc{};
  fx->GetDesc(&desc);
  D3DXPARAMETER_DESC last{}, middle{};
  fx->GetParameterDesc(fx->GetParameter(nullptr, desc.Parameters - 1), &last);
  fx->GetParameterDesc(fx->GetParameter(nullptr, desc.Parameters / 2), &middle);
  const std::string lastName = last.Name, middleName = middle.Name;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fx->GetParameterByName(nullptr, lastName.c_str()));
    benchmark::DoNotOptimize(fx->GetParameterByName(nullptr, middleName.c_str()));
    benchmark::DoNotOptimize(fx->GetParameterByName(nullptr, "g_NotAParameter"));
  }
  state.counters["parameters"] = desc.Parameters;
  fx->Release();
}
BENCHMARK(BM_ParameterByName);

}  // namespace
