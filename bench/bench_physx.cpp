// One fixed step (simulate and fetchResults of 1/60 s) of two scenes:
//   cars on mesh   8 car-sized boxes driving over a 64 x 64 quad triangle-mesh
//                  ground (200 m square, gentle waves)
//   box pile       1,000 boxes of 0.5 m stacked 10 x 10 x 10 on a plane,
//                  measured while the pile settles and collapses
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"
#include "tests/platform/physx/PhysxTestSupport.h"

namespace {

using Bytes = physx_test::ByteStream;

// Sets up a rigid-body scene and times single fixed steps of it, with boxes pushed over a wavy
// triangle mesh or with a falling pile. World owns the SDK and its scene; each benchmark fills the
// scene with actors and then calls step once per iteration. The scene state carries over between
// iterations, so every step starts where the last one ended.
struct World {
  World() {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(desc);
    NxMaterial* m = scene->getMaterialFromIndex(0);
    m->setDynamicFriction(0.5f);
    m->setStaticFriction(0.5f);
  }
  ~World() { sdk->release(); }
  void step() {
    scene->simulate(1.0f / 60.0f);
    // The true makes the call wait for the results, so the whole step falls within the measured
    // time.
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  NxPhysicsSDK* sdk;
  NxScene* scene;
};

void BM_CarsOnTriangleMesh(benchmark::State& state) {
  World w;
  const int n = 64;
  const float size = 200.0f, step = size / n;
  std::vector<NxVec3> points;
  std::vector<NxU32> tris;
  // 64 quads need 65 points a side, hence the <= and 65 x 65 = 4,225 vertices, 3.125 m apart.
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
      points.emplace_back(-size / 2 + x * step, 0.5f * std::sin(x * 0.3f) * std::cos(z * 0.2f), -size / 2 + z * step);
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      // Rows are 65 vertices long. For x = 2, z = 1 the corner is 67 and the triangles are (67,
      // 132, 68) and (68, 132, 133).
      const NxU32 i = z * (n + 1) + x;
      tris.insert(tris.end(), {i, i + NxU32(n) + 1, i + 1, i + 1, i + NxU32(n) + 1, i + NxU32(n) + 2});
    }
  NxTriangleMeshDesc md;
  md.numVertices = NxU32(points.size());
  md.numTriangles = NxU32(tris.size() / 3);
  // Three 4-byte values each: floats in a point, indices in a triangle.
  md.pointStrideBytes = md.triangleStrideBytes = 12;
  md.points = points.data();
  md.triangles = tris.data();
  Bytes cooked;
  NxCookTriangleMesh(md, cooked);
  NxTriangleMeshShapeDesc ground;
  ground.meshData = w.sdk->createTriangleMesh(cooked);
  NxActorDesc g;
  g.shapes.push_back(&ground);
  w.scene->createActor(g);

  std::vector<NxActor*> cars;
  for (int i = 0; i < 8; ++i) {
    NxBoxShapeDesc body;
    // Half extents, so the box is 1.8 x 0.8 x 4.2 m.
    body.dimensions = NxVec3(0.9f, 0.4f, 2.1f);
    NxBodyDesc b;
    b.mass = 1200.0f;
    NxActorDesc a;
    a.shapes.push_back(&body);
    a.body = &b;
    a.globalPose.t = NxVec3(-40.0f + 10.0f * i, 2.0f, 0.0f);
    cars.push_back(w.scene->createActor(a));
  }
  // One second of untimed steps lets the boxes drop onto the ground first.
  for (int i = 0; i < 60; ++i) w.step();
  for (auto _ : state) {
    // A force lasts for one step only, so it is applied again each time.
    for (NxActor* car : cars) car->addForce(NxVec3(0, 0, 3000.0f));
    w.step();
  }
}
BENCHMARK(BM_CarsOnTriangleMesh)->Unit(benchmark::kMicrosecond);

void BM_PileOf1000Boxes(benchmark::State& state) {
  World w;
  NxPlaneShapeDesc plane;
  NxActorDesc p;
  p.shapes.push_back(&plane);
  w.scene->createActor(p);
  for (int y = 0; y < 10; ++y)
    for (int z = 0; z < 10; ++z)
      for (int x = 0; x < 10; ++x) {
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
        NxBodyDesc b;
        NxActorDesc a;
        a.shapes.push_back(&box);
        a.body = &b;
        // The body gives no mass, so it comes from the density: 0.125 cubic metres at 100 make
        // 12.5 kg.
        a.density = 100.0f;
        // Boxes start 5 cm apart sideways and 2 cm apart in height. Each layer is shifted 2 cm
        // along X, so the top one sits 18 cm off the bottom one.
        a.globalPose.t = NxVec3(x * 0.55f + 0.02f * y, 0.26f + y * 0.52f, z * 0.55f);
        w.scene->createActor(a);
      }
  for (auto _ : state) w.step();
}
BENCHMARK(BM_PileOf1000Boxes)->Unit(benchmark::kMillisecond);

}  // namespace
