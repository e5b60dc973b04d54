// Fuzz target of the parameter-tree reader: any configuration text becomes a
// parameter tree and a per-layer set; every tree must evaluate, and its copy
// must give the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/LayerParameter.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/TextureSampler.h"
#include "platform/win32/textcodec.h"

namespace {

// A sloped terrain every name can reach when it is called "T".
class FuzzTerrain : public Trov::BaseObjekt, public Trov::HeightMap {
 public:
  FuzzTerrain() : BaseObjekt(std::wstring(L"T")) {}
  // The editing methods do nothing, so the terrain stays the same for the whole input. A tree and
  // its copy are evaluated one after the other and must see equal heights.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  // A plain ramp without clamping: u = 0.5 gives 50, and u = -3.5 gives -350.
  float getHeight(const D3DXVECTOR2& uv) override { return uv.x * 100.0f; }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return p.x; }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x, 0.0f, uv.y); }
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x, p.z); }
  // Not of unit length: u = 0.5 gives (0.5, 0.5, 0), about 0.71 long.
  D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool) override { return D3DXVECTOR3(uv.x, 1.0f - uv.x, 0.0f); }
  // World x and z are taken as u and v, so the point (0.5, 9, 0.25) also gives (0.5, 0.5, 0).
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& p, bool smooth) override { return getNormal(worldToUV(p), smooth); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

class FuzzTexture : public Trov::TextureSampler {
 public:
  // The colour depends on uv alone, so repeated samples agree. It is written even when the result
  // is false, which happens for u outside 0 to 1; v does not affect the result.
  bool sample(float rgba[4], const float* uv, int interpolation) const override {
    // The mode a tree passes on must be 0, 1 or 2, whatever the input text says.
    if (interpolation < 0 || interpolation > 2) std::abort();
    rgba[0] = uv[0];
    rgba[1] = uv[1];
    rgba[2] = 0.5f;
    rgba[3] = 1.0f;
    return uv[0] >= 0.0f && uv[0] <= 1.0f;
  }
};

class FuzzSource : public Trov::TextureSamplerSource {
 public:
  std::shared_ptr<Trov::TextureSampler> openFromList(const Trov::XMLNode&, const std::wstring& name) override {
    // An empty name yields no sampler, so trees also meet a missing texture.
    return name.empty() ? nullptr : std::make_shared<FuzzTexture>();
  }
  std::shared_ptr<Trov::TextureSampler> openFromFile(const std::wstring&) override {
    return std::make_shared<FuzzTexture>();
  }
};

// Comparing bytes is stricter than ==, as 0.0 and -0.0 count as different. NaNs are matched first,
// because two of them may differ in their bits.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

void check(const Trov::Parameter& tree) {
  // The last point lies outside 0 to 1 on both axes, so out-of-range coordinates are evaluated
  // too.
  const float points[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 0.25f}, {-3.5f, 7.25f}};
  const std::unique_ptr<Trov::Parameter> copy = tree.clone();
  for (const auto& uv : points) {
    if (!same(tree.value(uv), copy->value(uv))) std::abort();
    const D3DXVECTOR4 a = tree.value4(uv);
    const D3DXVECTOR4 b = copy->value4(uv);
    if (!same(a.x, b.x) || !same(a.y, b.y) || !same(a.z, b.z) || !same(a.w, b.w)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Trov::LogSilence quiet;
  Trov::XMLNode root;
  if (!root.load(win32::decodeTextFile(data, size), 1)) return 0;
  Trov::ObjektManager registry;
  registry.add(new FuzzTerrain, true);
  FuzzSource source;
  // Both setters are static and keep state beyond this call, so they come before the trees are
  // read and evaluated.
  Trov::Parameter::setObjektRegistry(&registry);
  Trov::ParameterMap::setTextureSource(&source);

  const std::unique_ptr<Trov::Parameter> tree = Trov::Parameter::createFromNode(root);
  // Whatever the root holds, once the text has parsed the reader must return a tree.
  if (!tree) std::abort();
  check(*tree);
  const Trov::LayerParameter layers(root);
  if (layers.getLayerCount() > Trov::LayerParameter::kMaxLayers) std::abort();
  for (unsigned i = 0; i < layers.getLayerCount(); ++i) {
    // A layer without a parameter is allowed and skipped.
    if (const Trov::Parameter* layer = layers.getLayerParameter(i)) check(*layer);
  }

  // The registry and the source are locals; without this reset the static pointers would dangle
  // when the next input runs.
  Trov::ParameterMap::setTextureSource(nullptr);
  Trov::Parameter::setObjektRegistry(nullptr);
  return 0;
}
