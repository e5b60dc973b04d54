// The height-map terrain: building the demo-sized terrain (257 x 257 points
// from noise and a parameter tree, smoothing, layer painting of two 256 x 256
// blend textures) and the per-frame level-of-detail walk with the triangle
// collection for a camera moving over it; a demo-sized clipmap's build and
// its levels following the moving camera. On the null Direct3D device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/objects/Camera.h"
#include "engine/terrain/ClipmapObjekt.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "platform/d3d9/d3d9ext.h"

namespace {

// A device object holding a null device made by hand (no window).
class NullD3D : public Trov::D3DInterface {
 public:
  // Creates the device straight into the base class's slot through getDevicePtr, so no window
  // takes part. When no null Direct3D comes back, the slot is left untouched. The object then
  // registers itself with BaseTexture, so it has to exist before a terrain is built; the
  // benchmarks declare it ahead of the terrain for that reason.
  NullD3D() {
    m_d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    if (m_d3d) {
      m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, getDevicePtr());
    }
    Trov::BaseTexture::setDeviceInterface(this);
  }
  // Withdraws the pointer before this stack object disappears, since BaseTexture would otherwise
  // go on holding the address of a dead device object.
  ~NullD3D() override { Trov::BaseTexture::setDeviceInterface(nullptr); }

 private:
  IDirect3D9* m_d3d = nullptr;
};

class ChaseCamera : public Trov::Camera {
 public:
  ChaseCamera() : Camera(L"bench") { setNearFar(1.0, 100000.0); }
  Camera* clone() const override { return new ChaseCamera(*this); }
  void setEyePosition(const D3DXVECTOR3& eye) override {
    // The look-at point is a fixed offset from the eye, so moving the eye never turns the view: an
    // eye at (150, 40, 0) looks at (151, 39.5, 1), slightly down and along the diagonal between X
    // and Z.
    const D3DXVECTOR3 at(eye.x + 1.0f, eye.y - 0.5f, eye.z + 1.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&m_localView, &eye, &at, &up);
    // Both updates come after m_localView has been written, so the terrain's next look at the
    // camera sees the new eye and not the last one.
    updateView();
    updateMatrices();
  }
};

// 257 points a side leave 256 steps between them, a power of two. The two TEX_PARAMETER entries,
// with layer ids 0 and 1, are the two layers that get painted. Shape and layers come from
// parameters alone, with no image file named.
const wchar_t* const kTerrain =
    L"<OBJEKT NAME=\"BenchGelaende\"><BASE_DATA><SCALE X=\"512\" Y=\"30\" Z=\"512\"/></BASE_DATA>"
    L"<HEIGHTMAP_DATA SIZE=\"257\" MORPHING=\"1\">"
    L"<PERLIN_NOISE PERSITANCE=\"0.5\" SCALE=\"6\" ANZAHL=\"4\" SEED=\"7\" FAKTOR=\"1\" ENABLE=\"1\"/>"
    L"<HEIGHT_PARAMETER FAKTOR=\"0.2\" ENABLE=\"1\"><PARAMETER TYPE=\"DIST\" CENTER=\"0.5 0.5\" FALLOFF=\"0.2 0.5\" "
    L"VALUE=\"1 0\"/>"
    L"</HEIGHT_PARAMETER>"
    L"<SMOOTH_TERRAIN_PARAMETER RADIUS=\"1\" FAKTOR=\"0.5\"><PARAMETER TYPE=\"STATIC\"/></SMOOTH_TERRAIN_PARAMETER>"
    L"<TEX_PARAMETER><PARAMETER LAYER_ID=\"0\" TYPE=\"STATIC\"/>"
    L"<PARAMETER LAYER_ID=\"1\" TYPE=\"PERLIN\" SCALE=\"8 8\" SEED=\"3\"/></TEX_PARAMETER>"
    L"</HEIGHTMAP_DATA></OBJEKT>";

void BM_BuildDemoTerrain(benchmark::State& state) {
  Trov::LogSilence quiet;
  NullD3D d3d;
  Trov::XMLNode node;
  // With 1 as the second argument the string itself is parsed as the document; the drawing
  // benchmarks pass a path together with 0. Parsing stays outside the loop and is not timed.
  node.load(kTerrain, 1);
  for (auto _ : state) {
    auto* terrain = new Trov::HeightMapObjekt(node, nullptr);
    terrain->postInit(0);
    benchmark::DoNotOptimize(terrain->getVertices().data());
    // Released inside the loop so that one terrain at a time is alive; the cost of tearing it down
    // is therefore part of the measured time.
    terrain->release();
  }
}
BENCHMARK(BM_BuildDemoTerrain)->Unit(benchmark::kMillisecond);

void BM_LevelOfDetailFromAMovingCamera(benchmark::State& state) {
  Trov::LogSilence quiet;
  NullD3D d3d;
  Trov::XMLNode node;
  node.load(kTerrain, 1);
  auto* terrain = new Trov::HeightMapObjekt(node, nullptr);
  terrain->postInit(0);
  ChaseCamera camera;
  // collectIndices gets a bare pointer without a length, so the buffer must have room for the
  // terrain's full index capacity from the start. Allocating it here also keeps the allocation out
  // of the timing.
  std::vector<std::uint32_t> indices(terrain->getIndexCapacity());
  float angle = 0.0f;
  std::size_t triangles = 0;
  for (auto _ : state) {
    // A step of 0.01 radians on a circle of radius 150 moves the eye about 1.5 units per
    // iteration, and a full turn takes about 628 iterations.
    angle += 0.01f;
    const D3DXVECTOR3 eye(150.0f * std::cos(angle), 40.0f, 150.0f * std::sin(angle));
    camera.setEyePosition(eye);
    // Has to run before collectIndices, which takes no camera and so relies on what this call
    // worked out for the current eye.
    terrain->calcCameraParams(camera, nullptr);
    // The returned count is in indices, three to a triangle: 3000 indices add 1000 triangles.
    triangles += terrain->collectIndices(indices.data()) / 3;
  }
  // kAvgIterations divides the sum by the number of iterations, so the counter shows the triangles
  // of an average frame.
  state.counters["triangles"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kAvgIterations);
  terrain->release();
}
BENCHMARK(BM_LevelOfDetailFromAMovingCamera)->Unit(benchmark::kMicrosecond);

// SIZE_TEX and ANZ_LAYERS give the four levels of 256 x 256 texels; the heights come from noise,
// so no image is named.
const wchar_t* const kClipmap =
    L"<OBJEKT NAME=\"BenchClipmap\"><BASE_DATA><POSITION X=\"-256\" Y=\"0\" Z=\"-256\"/>"
    L"<SCALE X=\"512\" Y=\"30\" Z=\"512\"/></BASE_DATA>"
    L"<CLIPMAP_DATA SIZE_TEX=\"256\" SIZE_CENTER=\"64\" ANZ_LAYERS=\"4\" RAND_TYP=\"CLAMP\">"
    L"<HEIGHTMAP TYPE=\"PERLIN\" PERSISTANCE=\"0.5\" SCALE=\"6 6\" ANZAHL=\"4\" SEED=\"7\"/></CLIPMAP_DATA></OBJEKT>";

// The demo-sized clipmap: four levels of 256 x 256 height texels from
// fractal noise.
void BM_BuildDemoSizedClipmap(benchmark::State& state) {
  Trov::LogSilence quiet;
  NullD3D d3d;
  Trov::XMLNode node;
  node.load(kClipmap, 1);
  for (auto _ : state) {
    auto* terrain = new Trov::ClipmapObjekt(node, nullptr);
    terrain->postInit(0);
    benchmark::DoNotOptimize(terrain->getLevels());
    terrain->release();
  }
}
BENCHMARK(BM_BuildDemoSizedClipmap)->Unit(benchmark::kMillisecond);

// The clipmap following a camera that circles at driving speed: instance
// updates every frame, the newly exposed texels when it crosses grid units.
void BM_ClipmapFollowsAMovingCamera(benchmark::State& state) {
  Trov::LogSilence quiet;
  NullD3D d3d;
  Trov::XMLNode node;
  node.load(kClipmap, 1);
  auto* terrain = new Trov::ClipmapObjekt(node, nullptr);
  terrain->postInit(0);
  ChaseCamera camera;
  float angle = 0.0f;
  // Taken after the build and before the first camera move. Subtracting it later removes the
  // texels written while building, but the jump from the starting place to the circle still
  // counts. For example, 262144 before and 272144 after 1000 iterations would report 10 texels a
  // frame. getLevels can be null, which is why it is tested here and again after the loop.
  const std::uint64_t before = terrain->getLevels() ? terrain->getLevels()->getTexelsWritten() : 0;
  for (auto _ : state) {
    angle += 0.01f;
    camera.setEyePosition(D3DXVECTOR3(150.0f * std::cos(angle), 40.0f, 150.0f * std::sin(angle)));
    terrain->calcCameraParams(camera, nullptr);
  }
  if (terrain->getLevels() != nullptr) {
    state.counters["texels"] = benchmark::Counter(
        static_cast<double>(terrain->getLevels()->getTexelsWritten() - before), benchmark::Counter::kAvgIterations);
  }
  terrain->release();
}
BENCHMARK(BM_ClipmapFollowsAMovingCamera)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
