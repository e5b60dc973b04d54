// Parameter trees: a typical blend-layer tree (a height band times an
// inverted slope band, plus fractal noise and a radial falloff, summed and
// clamped) evaluated over a 512 x 512 grid, and the fractal noise alone over
// the same grid.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/ObjektManager.h"
#include "engine/terrain/HeightMap.h"
#include "engine/terrain/Parameter.h"
#include "engine/terrain/PerlinNoise.h"

namespace {

// Rolling hills: the height and the normal follow from a closed formula.
class Hills : public Trov::BaseObjekt, public Trov::HeightMap {
 public:
  // The name has to match the HEIGHTMAP attributes in the parameter tree below, which refer to
  // this object by it.
  Hills() : BaseObjekt(std::wstring(L"Hills")) {}
  // The editing calls do nothing: the ground is a fixed formula, so each run evaluates the same
  // terrain.
  void setHeightAtWorld(const D3DXVECTOR3&) override {}
  void setHeight(const D3DXVECTOR2&, const double&) override {}
  void flattenToPoint(const D3DXVECTOR3&, double, float) override {}
  void addDent(const D3DXVECTOR2&, const D3DXVECTOR2&, double) override {}
  void addHeight(const D3DXVECTOR2&, const double&) override {}
  float getHeight(const D3DXVECTOR2& uv) override {
    // Heights run from 10 to 90, so the tree's height band of 20 to 70 meets ground below, inside
    // and above it.
    return 50.0f + 40.0f * std::sin(uv.x * 12.0f) * std::cos(uv.y * 9.0f);
  }
  float getHeightAtWorld(const D3DXVECTOR3& p) override { return getHeight(worldToUV(p)); }
  D3DXVECTOR3 getWorldPosition(const D3DXVECTOR2& uv) override { return D3DXVECTOR3(uv.x, getHeight(uv), uv.y); }
  // World x and z are used as uv unchanged, so the two systems differ only in the height that
  // getWorldPosition() adds.
  D3DXVECTOR2 worldToUV(const D3DXVECTOR3& p) override { return D3DXVECTOR2(p.x, p.z); }
  D3DXVECTOR3 getNormal(const D3DXVECTOR2& uv, bool) override {
    // The derivatives of getHeight(), 40 * 12 = 480 and 40 * 9 = 360, scaled as if the uv square
    // were 1000 units wide. The steepest slope is 0.48, about 25.6 degrees, found for example at
    // uv (0, 0).
    const float dx = 480.0f * std::cos(uv.x * 12.0f) * std::cos(uv.y * 9.0f) / 1000.0f;
    const float dz = -360.0f * std::sin(uv.x * 12.0f) * std::sin(uv.y * 9.0f) / 1000.0f;
    D3DXVECTOR3 n(-dx, 1.0f, -dz);
    // At least 1, because y is 1 before scaling, so the division below cannot hit zero.
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return D3DXVECTOR3(n.x / length, n.y / length, n.z / length);
  }
  D3DXVECTOR3 getNormalAtWorld(const D3DXVECTOR3& p, bool smooth) override { return getNormal(worldToUV(p), smooth); }
  void beginEdit() override {}
  void endEdit() override {}

 protected:
  void calcBoundingBox() override {}
};

// A power of two, so i / kGrid is exact in float; coordinates run from 0 to 511/512 and never
// reach 1.
constexpr int kGrid = 512;

void BM_LayerTreeOverGrid(benchmark::State& state) {
  Trov::LogSilence quiet;
  Trov::ObjektManager registry;
  // Registered before the tree is built, so its HEIGHT and NORMAL nodes can find the object by
  // name.
  registry.add(new Hills, true);
  Trov::Parameter::setObjektRegistry(&registry);
  Trov::XMLNode node;
  node.load(
      L"<PARAMETER TYPE=\"SUM\" CLAMP=\"1\">"
      L"<PARAMETER TYPE=\"MUL\">"
      L"<PARAMETER TYPE=\"HEIGHT\" HEIGHTMAP=\"Hills\" MIN=\"20\" MAX=\"70\" TRANSITION=\"8\"/>"
      L"<PARAMETER TYPE=\"NORMAL\" HEIGHTMAP=\"Hills\" MIN=\"0\" MAX=\"25\" TRANSITION=\"5\" INVERT=\"1\"/>"
      L"</PARAMETER>"
      L"<PARAMETER TYPE=\"RANGE\" MIN=\"-0.2\" MAX=\"0.2\">"
      L"<PARAMETER TYPE=\"PERLIN\" PERSISTANCE=\"0.5\" SCALE=\"16 16\" ANZAHL=\"4\" SEED=\"42\"/>"
      L"</PARAMETER>"
      L"<PARAMETER TYPE=\"DIST\" CENTER=\"0.5 0.5\" FALLOFF=\"0.05 0.15\" VALUE=\"1 0\"/>"
      L"</PARAMETER>",
      1);
  const std::unique_ptr<Trov::Parameter> tree = Trov::Parameter::createFromNode(node);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int j = 0; j < kGrid; ++j) {
      for (int i = 0; i < kGrid; ++i) {
        const float uv[2] = {static_cast<float>(i) / kGrid, static_cast<float>(j) / kGrid};
        sum += tree->value(uv);
      }
    }
    // Uses the sum, so the compiler cannot drop the evaluations.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
  // The registry is local, so the static pointer to it must not survive this function.
  Trov::Parameter::setObjektRegistry(nullptr);
}
BENCHMARK(BM_LayerTreeOverGrid)->Unit(benchmark::kMillisecond);

void BM_FractalNoiseOverGrid(benchmark::State& state) {
  const int octaves = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
    for (int j = 0; j < kGrid; ++j) {
      // Covers 16 noise units per axis, 32 samples to each: i = 256 gives 8.0. Scale, persistence
      // and seed match the tree's PERLIN node.
      for (int i = 0; i < kGrid; ++i) sum += Trov::perlinNoise(i * 16.0 / kGrid, j * 16.0 / kGrid, 0.5, octaves, 42);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}
// Four octaves match the tree's ANZAHL, so that run shows the noise share of the tree's time; one
// octave shows how the cost grows.
BENCHMARK(BM_FractalNoiseOverGrid)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
