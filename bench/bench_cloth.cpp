// One fixed step (simulate and fetchResults of 1/60 s, receive buffers
// written) of a scene with:
//   flag        a cloth of 12 x 8 quads (117 particles, bending), held at one
//               edge, swinging
//   soft body   the soft-body grid of the mesh objects: 5 x 5 x 5 cells of
//               five tetrahedra (216 particles, 625 tetrahedra) resting on
//               a ground box
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/physx/NxCloth.h"
#include "tests/platform/physx/PhysxTestSupport.h"

namespace {

using Bytes = physx_test::ByteStream;

// Times physics steps of a deformable body, once as a hanging cloth and once as a soft block on
// the ground. Each benchmark sets up a World, generates points and cells, cooks them into a memory
// stream and creates the body from the result, then calls World::step in the timed loop. A Receive
// owns the arrays the simulation writes the deformed mesh to; the descriptor carries only raw
// pointers to them, so the Receive must stay alive and its vectors unresized while steps run.
struct Receive {
  Receive(NxU32 vertices, NxU32 indices) : pos(vertices), normal(vertices), idx(indices) {
    data.verticesPosBegin = pos.data();
    data.verticesNormalBegin = normal.data();
    data.verticesPosByteStride = data.verticesNormalByteStride = 12;
    data.maxVertices = vertices;
    // Points into this very object, so a copied Receive would still have its counts written to the
    // first one.
    data.numVerticesPtr = &counts[0];
    data.indicesBegin = idx.data();
    data.indicesByteStride = 4;
    data.maxIndices = indices;
    data.numIndicesPtr = &counts[1];
  }
  std::vector<NxVec3> pos, normal;
  std::vector<NxU32> idx;
  NxU32 counts[2] = {};
  NxMeshData data;
};

class World {
 public:
  World() {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(desc);
    NxBoxShapeDesc box;
    // Half sizes: the box is 2 high, and centred at y = -1 its top face lies at y = 0.
    box.dimensions = NxVec3(20, 1, 20);
    NxActorDesc ground;
    ground.shapes.push_back(&box);
    ground.globalPose.t = NxVec3(0, -1, 0);
    scene->createActor(ground);
  }
  ~World() { sdk->release(); }
  void step() {
    scene->simulate(1.0f / 60.0f);
    // Blocks until the step is done, so the timing covers the whole simulation and the next
    // simulate may start.
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  NxPhysicsSDK* sdk;
  NxScene* scene;
};

void BM_FlagStep(benchmark::State& state) {
  World world;
  std::vector<NxVec3> points;
  std::vector<NxU32> tris;
  // Nine rows of 13 points, row by row, 0.125 apart: the flag is 1.5 wide and 1 high and hangs
  // down from y = 0.
  for (int r = 0; r <= 8; ++r)
    for (int c = 0; c <= 12; ++c) points.emplace_back(c * 0.125f, -r * 0.125f, 0.0f);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 12; ++c) {
      // The quad's first corner; i + 1 is its neighbour in the row and i + 13 the point below. For
      // r = 1, c = 2, i = 15 gives the triangles 15, 16, 28 and 16, 29, 28.
      const NxU32 i = NxU32(r * 13 + c);
      tris.insert(tris.end(), {i, i + 1, i + 13, i + 1, i + 14, i + 13});
    }
  NxClothMeshDesc meshDesc;
  meshDesc.numVertices = NxU32(points.size());
  meshDesc.numTriangles = NxU32(tris.size() / 3);
  meshDesc.pointStrideBytes = meshDesc.triangleStrideBytes = 12;
  meshDesc.points = points.data();
  meshDesc.triangles = tris.data();
  Bytes cooked;
  NxCookClothMesh(meshDesc, cooked);
  Receive rx(2 * 117, 3 * 192);
  NxClothDesc desc;
  desc.clothMesh = world.sdk->createClothMesh(cooked);
  desc.globalPose.t = NxVec3(0, 3, 0);
  desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING;
  // Gravity pulls within the flag's own plane; this push along z drives it out of that plane.
  desc.externalAcceleration = NxVec3(0, 0, 2);
  desc.meshData = rx.data;
  NxCloth* cloth = world.scene->createCloth(desc);
  // Pins column 0, the first point of each row. The positions are global, so the offset must equal
  // globalPose.t: vertex 104 is held at (0, 2, 0).
  for (NxU32 r = 0; r <= 8; ++r) cloth->attachVertexToGlobalPosition(r * 13, points[r * 13] + NxVec3(0, 3, 0));
  for (auto _ : state) world.step();
  benchmark::DoNotOptimize(rx.pos[116]);
}
BENCHMARK(BM_FlagStep);

void BM_SoftBodyStep(benchmark::State& state) {
  World world;
  std::vector<NxVec3> points;
  std::vector<NxU32> tets;
  // Matches the order in which the points are pushed, z fastest, with six per axis: id(1, 2, 3) =
  // (6 + 2) * 6 + 3 = 51.
  auto id = [](int x, int y, int z) { return NxU32((x * 6 + y) * 6 + z); };
  for (int x = 0; x <= 5; ++x)
    for (int y = 0; y <= 5; ++y)
      for (int z = 0; z <= 5; ++z) points.emplace_back(x * 0.2f, y * 0.2f, z * 0.2f);
  static const int even[5][4] = {{0, 5, 2, 1}, {0, 7, 3, 2}, {0, 2, 5, 7}, {2, 7, 6, 5}, {0, 7, 5, 4}};
  static const int odd[5][4] = {{0, 4, 3, 1}, {1, 6, 3, 2}, {3, 1, 4, 6}, {1, 6, 5, 4}, {3, 7, 6, 4}};
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      for (int z = 0; z < 5; ++z) {
        const NxU32 c[8] = {id(x, y, z),     id(x + 1, y, z),     id(x + 1, y + 1, z),     id(x, y + 1, z),
                            id(x, y, z + 1), id(x + 1, y, z + 1), id(x + 1, y + 1, z + 1), id(x, y + 1, z + 1)};
        // Neighbouring cells differ in parity, and the two tables cut a shared face along the same
        // diagonal. With one table for all cells the tetrahedra would not meet edge to edge.
        for (const auto& t : ((x + y + z) & 1) ? odd : even) {
          for (int k : t) tets.push_back(c[k]);
        }
      }
  NxSoftBodyMeshDesc meshDesc;
  meshDesc.numVertices = NxU32(points.size());
  meshDesc.numTetrahedra = NxU32(tets.size() / 4);
  meshDesc.vertexStrideBytes = 12;
  meshDesc.tetrahedronStrideBytes = 16;
  meshDesc.vertices = points.data();
  meshDesc.tetrahedra = tets.data();
  Bytes cooked;
  NxCookSoftBodyMesh(meshDesc, cooked);
  Receive rx(2 * 216, 4 * 625);
  NxSoftBodyDesc desc;
  desc.softBodyMesh = world.sdk->createSoftBodyMesh(cooked);
  // Starts the block 0.3 above the ground's top, so it has to fall first.
  desc.globalPose.t = NxVec3(0, 0.3f, 0);
  desc.particleRadius = 0.05f;
  desc.meshData = rx.data;
  world.scene->createSoftBody(desc);
  // 120 steps are two simulated seconds; without them the timing would include the fall, which has
  // no ground contacts to solve.
  for (int i = 0; i < 120; ++i) world.step();  // settled on the ground
  for (auto _ : state) world.step();
  benchmark::DoNotOptimize(rx.pos[100]);
}
BENCHMARK(BM_SoftBodyStep);

}  // namespace

BENCHMARK_MAIN();
