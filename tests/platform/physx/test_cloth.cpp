// Cloth and soft bodies: a pinned cloth hangs, a soft body comes to rest on
// the ground, both stay calm for a minute, the receive buffers follow the
// particles, and broken meshes and descriptors are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physx/NxCloth.h"
#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/PhysicsStep.h"

namespace {

using physx_test::ByteStream;
using physx_test::RecordingOutput;

using testsupport::kDt;

// A cloth grid of n x n quads, `size` wide, in the x-z plane.
struct Grid {
  // Lays (n + 1) * (n + 1) points out row by row, so the point at column x of row z has the index
  // z * (n + 1) + x. With n = 10 there are 121 points: 0 to 10 form the edge z = 0, and 120 is the
  // opposite corner.
  Grid(int n, float size) {
    for (int z = 0; z <= n; ++z)
      for (int x = 0; x <= n; ++x) points.emplace_back(x * size / n, 0.0f, z * size / n);
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) {
        // r is the step to the same column in the next row. For the first quad of a grid with n =
        // 10, i = 0 and r = 11, which gives the triangles 0, 11, 1 and 1, 11, 12 sharing the
        // diagonal from 1 to 11.
        const NxU32 i = z * (n + 1) + x, r = NxU32(n) + 1;
        tris.insert(tris.end(), {i, i + r, i + 1, i + 1, i + r, i + r + 1});
      }
    desc.numVertices = NxU32(points.size());
    desc.numTriangles = NxU32(tris.size() / 3);
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    // The descriptor only points into this object's vectors. The grid must outlive every use of
    // it, and the descriptor of a copied grid would still point into the first one.
    desc.points = points.data();
    desc.triangles = tris.data();
    desc.flags = NX_CLOTH_MESH_WELD_VERTICES;
  }
  std::vector<NxVec3> points;
  std::vector<NxU32> tris;
  NxClothMeshDesc desc;
};

// A cube of 2 x 2 x 2 cells of five tetrahedra each, edge `size`, with its
// low corner at the origin.
struct TetraCube {
  explicit TetraCube(float size) {
    const int n = 2;
    for (int x = 0; x <= n; ++x)
      for (int y = 0; y <= n; ++y)
        for (int z = 0; z <= n; ++z) points.emplace_back(x * size / n, y * size / n, z * size / n);
    // The factor 3 is n + 1, the number of points along an edge, and must change together with n.
    // The order matches the loops above: (0, 0, 0) is 0, (1, 1, 1) is 13 and (2, 2, 2) is 26.
    auto id = [](int x, int y, int z) { return NxU32((x * 3 + y) * 3 + z); };
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y)
        for (int z = 0; z < n; ++z) {
          const NxU32 c[8] = {id(x, y, z),     id(x + 1, y, z),     id(x + 1, y + 1, z),     id(x, y + 1, z),
                              id(x, y, z + 1), id(x + 1, y, z + 1), id(x + 1, y + 1, z + 1), id(x, y + 1, z + 1)};
          static const int even[5][4] = {{0, 5, 2, 1}, {0, 7, 3, 2}, {0, 2, 5, 7}, {2, 7, 6, 5}, {0, 7, 5, 4}};
          static const int odd[5][4] = {{0, 4, 3, 1}, {1, 6, 3, 2}, {3, 1, 4, 6}, {1, 6, 5, 4}, {3, 7, 6, 4}};
          // Neighbouring cells must split their common face along the same diagonal, or the
          // tetrahedra would not join. The tables are mirror images, chosen by the parity of the
          // cell, so that each face diagonal connects points whose coordinates add up to an even
          // number. Cell (0, 0, 0) takes the even table and its neighbour (1, 0, 0) the odd one.
          const auto& table = ((x + y + z) & 1) ? odd : even;
          for (const auto& t : table) {
            for (int k : t) tets.push_back(c[k]);
          }
        }
    desc.numVertices = NxU32(points.size());
    desc.numTetrahedra = NxU32(tets.size() / 4);
    desc.vertexStrideBytes = 12;
    // Four 32-bit indices for each tetrahedron.
    desc.tetrahedronStrideBytes = 16;
    desc.vertices = points.data();
    desc.tetrahedra = tets.data();
  }
  std::vector<NxVec3> points;
  std::vector<NxU32> tets;
  NxSoftBodyMeshDesc desc;
};

// Receive buffers for up to `vertices` vertices and `indices` indices.
struct Receive {
  // Sizes the buffers and enters their addresses, strides and limits in data. A descriptor that
  // copies data holds raw pointers to these vectors and counters, so this object must stay where
  // it is for as long as the cloth or body writes its results.
  Receive(NxU32 vertices, NxU32 indices) : pos(vertices), normal(vertices), idx(indices), parents(vertices) {
    data.verticesPosBegin = pos.data();
    data.verticesNormalBegin = normal.data();
    data.verticesPosByteStride = data.verticesNormalByteStride = 12;
    data.maxVertices = vertices;
    data.numVerticesPtr = &numVertices;
    data.indicesBegin = idx.data();
    data.indicesByteStride = 4;
    data.maxIndices = indices;
    data.numIndicesPtr = &numIndices;
    data.parentIndicesBegin = parents.data();
    data.parentIndicesByteStride = 4;
    data.maxParentIndices = vertices;
    data.numParentIndicesPtr = &numParents;
  }
  std::vector<NxVec3> pos, normal;
  std::vector<NxU32> idx, parents;
  // Written through the pointers in data, so a test can read here how much was delivered.
  NxU32 numVertices = 0, numIndices = 0, numParents = 0;
  NxMeshData data;
};

class PhysxCloth : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc desc;
    desc.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(desc);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    // Leaves both pointers as they are, so SetUp must run before they are used again, as the soft
    // body test does between its rounds.
    if (sdk) sdk->release();
  }
  // Waits for the step to finish and fetches its results, which is also the moment when the
  // receive buffers are written.
  void step() {
    scene->simulate(kDt);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  // Cooks into a memory stream and creates the mesh from that same stream. No rewind is needed
  // because writing appends at the end while reading starts at the front. Null means that either
  // the cooking or the creation was refused.
  NxClothMesh* cookCloth(const NxClothMeshDesc& desc) {
    ByteStream stream;
    if (!NxCookClothMesh(desc, stream)) return nullptr;
    return sdk->createClothMesh(stream);
  }
  NxSoftBodyMesh* cookSoftBody(const NxSoftBodyMeshDesc& desc) {
    ByteStream stream;
    if (!NxCookSoftBodyMesh(desc, stream)) return nullptr;
    return sdk->createSoftBodyMesh(stream);
  }
  // A static box whose top face lies at y = 0.
  void addGroundBox() {
    NxBoxShapeDesc box;
    // These are half sizes: a half height of 1 around a centre at y = -1 puts the top face at 0.
    box.dimensions = NxVec3(20, 1, 20);
    NxActorDesc actor;
    actor.shapes.push_back(&box);
    actor.globalPose.t = NxVec3(0, -1, 0);
    // A failed assertion leaves only this helper, and the calling test goes on.
    ASSERT_NE(scene->createActor(actor), nullptr);
  }
  // Needed beside the energy checks because std::max(a, e) returns a when e is NaN, so a broken
  // state would never show in the recorded maxima.
  static bool allFinite(const NxSoftObject& o) {
    for (NxU32 i = 0; i < o.getNumberOfParticles(); ++i)
      if (!o.getPosition(i).isFinite() || !o.getVelocity(i).isFinite()) return false;
    return true;
  }
  // Counts every particle with mass 1, so the value is a measure for comparison and not the body's
  // real energy.
  static float kinetic(const NxSoftObject& o) {
    float e = 0.0f;
    for (NxU32 i = 0; i < o.getNumberOfParticles(); ++i) e += 0.5f * o.getVelocity(i).magnitudeSquared();
    return e;
  }

  RecordingOutput out;
  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};

TEST_F(PhysxCloth, ClothPinnedAtOneEdgeHangsDownAndStaysCalmForAMinute) {
  Grid grid(10, 2.0f);
  NxClothMesh* mesh = cookCloth(grid.desc);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->getNbVertices(), 121u);
  EXPECT_EQ(mesh->getNbTriangles(), 200u);
  // 200 triangles need 600 indices. There is room for twice the 121 vertices, so the counts
  // checked below are what was delivered and not just the limit.
  Receive rx(242, 600);
  NxClothDesc desc;
  desc.clothMesh = mesh;
  desc.globalPose.t = NxVec3(0, 5, 0);
  desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING;
  desc.meshData = rx.data;
  NxCloth* cloth = scene->createCloth(desc);
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(rx.numVertices, 121u);
  EXPECT_EQ(rx.numIndices, 600u);
  EXPECT_EQ(rx.numParents, 121u);
  EXPECT_FLOAT_EQ(rx.pos[120].y, 5.0f) << "the buffers hold the start pose at once";
  // The edge z = 0 is held where it is.
  for (NxU32 x = 0; x <= 10; ++x) cloth->attachVertexToGlobalPosition(x, grid.points[x] + NxVec3(0, 5, 0));
  float maxKinetic = 0.0f, lateKinetic = 0.0f;
  for (int i = 0; i < 60 * 60; ++i) {
    step();
    const float e = kinetic(*cloth);
    maxKinetic = std::max(maxKinetic, e);
    // Only the last 60 of the 3600 steps count, after the swinging has had time to die down.
    if (i >= 59 * 60) lateKinetic = std::max(lateKinetic, e);
    // Looks at every 600th step, so a simulation that breaks down stops the test early and near
    // the step where it happened.
    if (i % 600 == 0) {
      ASSERT_TRUE(allFinite(*cloth)) << "step " << i;
    }
  }
  ASSERT_TRUE(allFinite(*cloth));
  // The free edge hangs about a cloth length below the pinned one.
  const NxVec3 corner = cloth->getPosition(120);
  // The cloth is 2 long and hangs from y = 5, so its free corner should be near 3; the two limits
  // allow 2.7 to 3.3.
  EXPECT_LT(corner.y, 5.0f - 1.7f);
  EXPECT_GT(corner.y, 5.0f - 2.3f) << "the cloth does not stretch much";
  // The corner started at z = 2 and must have swung in under the pinned edge at z = 0.
  EXPECT_NEAR(corner.z, 0.0f, 0.3f);
  EXPECT_NEAR(cloth->getPosition(5).y, 5.0f, 1e-5f) << "pinned particles stay";
  // Energy stays bounded: the falling cloth's potential energy (20 particles
  // per metre of drop at most) bounds the motion; at the end it is at rest.
  EXPECT_LT(maxKinetic, 121 * 0.5f * 2 * 9.81f * 2.0f);
  // Bounds the peak over the last 60 steps, so a cloth that still trembles now and then fails too.
  EXPECT_LT(lateKinetic, 0.05f);
  // The receive buffers follow the particles.
  EXPECT_EQ(rx.numVertices, 121u);
  EXPECT_FLOAT_EQ(rx.pos[120].y, corner.y);
  // Vertex 60 is the middle of the grid, 5 * 11 + 5, and its normal must have unit length.
  EXPECT_NEAR(rx.normal[60].magnitude(), 1.0f, 1e-4f);
}

TEST_F(PhysxCloth, ClothFallsOntoTheGroundWithoutPassingThrough) {
  addGroundBox();
  Grid grid(8, 2.0f);
  NxClothMesh* mesh = cookCloth(grid.desc);
  ASSERT_NE(mesh, nullptr);
  NxClothDesc desc;
  desc.clothMesh = mesh;
  // Centres the 2 x 2 cloth over the box, 2 above its top face.
  desc.globalPose.t = NxVec3(-1, 2, -1);
  desc.thickness = 0.05f;
  NxCloth* cloth = scene->createCloth(desc);
  ASSERT_NE(cloth, nullptr);
  for (int i = 0; i < 60 * 60; ++i) step();
  ASSERT_TRUE(allFinite(*cloth));
  for (NxU32 i = 0; i < cloth->getNumberOfParticles(); ++i) {
    // Together the limits ask for a cloth lying flat: no particle more than 0.02 below the
    // surface, and none held up 0.3 or higher.
    EXPECT_GT(cloth->getPosition(i).y, -0.02f) << "particle " << i;
    EXPECT_LT(cloth->getPosition(i).y, 0.3f) << "particle " << i;
  }
}

TEST_F(PhysxCloth, SoftBodyDroppedOnTheGroundComesToRestOnIt) {
  for (bool plane : {false, true}) {
    SCOPED_TRACE(plane ? "ground plane" : "ground box");
    // The fixture is set up only once for each test, so the second round builds a new SDK and
    // scene. Otherwise its body would meet the box of the first round as well as the plane.
    TearDown();
    SetUp();
    if (plane) {
      NxPlaneShapeDesc p;
      NxActorDesc ground;
      ground.shapes.push_back(&p);
      ASSERT_NE(scene->createActor(ground), nullptr);
    } else {
      addGroundBox();
    }
    TetraCube cube(1.0f);
    NxSoftBodyMesh* mesh = cookSoftBody(cube.desc);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getNbTetrahedra(), 40u);
    // Twice the cube's 27 points, and four indices for each of its 40 tetrahedra.
    Receive rx(54, 160);
    NxSoftBodyDesc desc;
    desc.softBodyMesh = mesh;
    desc.globalPose.t = NxVec3(0, 3, 0);
    desc.particleRadius = 0.05f;
    desc.meshData = rx.data;
    // Clears the pointer in the descriptor's copy only, so this also covers a receiver that asks
    // for no parent indices.
    desc.meshData.parentIndicesBegin = nullptr;
    NxSoftBody* body = scene->createSoftBody(desc);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(rx.numIndices, 160u);
    float lateKinetic = 0.0f;
    for (int i = 0; i < 60 * 60; ++i) {
      step();
      if (i >= 59 * 60) lateKinetic = std::max(lateKinetic, kinetic(*body));
    }
    ASSERT_TRUE(allFinite(*body));
    // Start values beyond any height that can occur, so the first particle replaces both.
    float low = 1e9f, high = -1e9f;
    for (NxU32 i = 0; i < body->getNumberOfParticles(); ++i) {
      low = std::min(low, body->getPosition(i).y);
      high = std::max(high, body->getPosition(i).y);
    }
    EXPECT_GT(low, -0.05f) << "nothing sinks through the ground";
    EXPECT_LT(low, 0.15f) << "it lies on the ground";
    // The edge is 1 long, so at rest the body may have lost at most a fifth of its height.
    EXPECT_GT(high - low, 0.8f) << "it keeps its shape";
    EXPECT_LT(lateKinetic, 0.01f) << "it is at rest";
    EXPECT_NEAR(rx.pos[26].y, body->getPosition(26).y, 1e-6f);
  }
}

TEST_F(PhysxCloth, ClothMeetsOnlyTheShapesItsGroupMayTouch) {
  addGroundBox();
  // Turns off contact between groups 3 and 0. The ground box sets no group and counts as group 0,
  // as the first cloth's landing on it shows.
  scene->setGroupCollisionFlag(3, 0, false);
  Grid grid(4, 1.0f);
  NxClothMesh* mesh = cookCloth(grid.desc);
  ASSERT_NE(mesh, nullptr);
  NxClothDesc desc;
  desc.clothMesh = mesh;
  desc.globalPose.t = NxVec3(0, 1, 0);
  desc.thickness = 0.05f;
  NxCloth* kept = scene->createCloth(desc);
  // The descriptor is reused after the first cloth has been created from it; the change applies to
  // the second cloth alone.
  desc.collisionGroup = 3;
  // Three units to the side keeps the two cloths, each 1 wide, apart while both are still above
  // the box.
  desc.globalPose.t = NxVec3(3, 1, 0);
  NxCloth* passing = scene->createCloth(desc);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(passing, nullptr);
  EXPECT_EQ(passing->getCollisionGroup(), 3);
  for (int i = 0; i < 120; ++i) step();
  EXPECT_GT(kept->getPosition(0).y, -0.02f) << "group 0 lies on the ground";
  EXPECT_LT(passing->getPosition(0).y, -1.0f) << "group 3 falls through it";
}

// The step runs on the scene's thread while the frame draws from the
// buffers: they change only when the caller fetches the results.
TEST_F(PhysxCloth, ReceiveBuffersAreWrittenWhenTheResultsAreFetched) {
  Grid grid(4, 1.0f);
  // A 4 x 4 grid has 25 points and 32 triangles, hence 96 indices.
  Receive rx(25, 96);
  NxClothDesc desc;
  desc.clothMesh = cookCloth(grid.desc);
  ASSERT_NE(desc.clothMesh, nullptr);
  desc.flags = NX_CLF_GRAVITY;
  desc.meshData = rx.data;
  NxCloth* cloth = scene->createCloth(desc);
  ASSERT_NE(cloth, nullptr);
  for (int i = 0; i < 3; ++i) {
    const float before = rx.pos[24].y;
    scene->simulate(kDt);
    // Waits until the step is finished without fetching anything, so the comparison below cannot
    // pass merely because the step was still running.
    ASSERT_TRUE(scene->checkResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_EQ(rx.pos[24].y, before) << "the step is done, its results not fetched";
    // No waiting is asked for, since the step is known to be done; this call alone must bring the
    // new positions into the buffers.
    ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
    // Nothing holds the cloth and gravity is on, so every fetched step must leave the vertex lower
    // than before.
    EXPECT_LT(rx.pos[24].y, before);
    EXPECT_EQ(rx.pos[24].y, cloth->getPosition(24).y);
  }
}

TEST_F(PhysxCloth, SleepingClothStaysUntilWoken) {
  Grid grid(4, 1.0f);
  NxClothDesc desc;
  desc.clothMesh = cookCloth(grid.desc);
  ASSERT_NE(desc.clothMesh, nullptr);
  NxCloth* cloth = scene->createCloth(desc);
  ASSERT_NE(cloth, nullptr);
  cloth->putToSleep();
  for (int i = 0; i < 30; ++i) step();
  EXPECT_TRUE(cloth->isSleeping());
  // The cloth was created at y = 0 and nothing supports it, so an unchanged height shows that
  // sleep held it.
  EXPECT_FLOAT_EQ(cloth->getPosition(0).y, 0.0f);
  cloth->wakeUp();
  for (int i = 0; i < 30; ++i) step();
  // 30 steps are about half a second, in which a free fall covers about 1.2, well past the limit
  // of 0.5.
  EXPECT_LT(cloth->getPosition(0).y, -0.5f);
}

TEST_F(PhysxCloth, BrokenMeshesAndDescriptorsAreRefused) {
  Grid grid(2, 1.0f);
  ByteStream stream;
  NxClothMeshDesc empty;
  EXPECT_FALSE(NxCookClothMesh(empty, stream));
  // The copy still points at the grid's arrays. Each case swaps in its own damaged array, so that
  // the cooking meets one fault at a time.
  NxClothMeshDesc bad = grid.desc;
  std::vector<NxU32> tris = grid.tris;
  // The grid has 9 points, so 8 is its highest valid index.
  tris[4] = 99;
  bad.triangles = tris.data();
  EXPECT_FALSE(NxCookClothMesh(bad, stream));
  std::vector<NxVec3> points = grid.points;
  points[1].x = NAN;
  // Starts again from the good descriptor, or the wrong index of the case before would still be
  // there to cause the refusal.
  bad = grid.desc;
  bad.points = points.data();
  EXPECT_FALSE(NxCookClothMesh(bad, stream));
  EXPECT_TRUE(stream.data.empty()) << "nothing written for a refused mesh";

  TetraCube cube(1.0f);
  NxSoftBodyMeshDesc tetBad = cube.desc;
  std::vector<NxU32> tets = cube.tets;
  // The cube's points are numbered 0 to 26, so this is the first index past the end.
  tets[7] = 27;
  tetBad.tetrahedra = tets.data();
  EXPECT_FALSE(NxCookSoftBodyMesh(tetBad, stream));
  tetBad = cube.desc;
  tetBad.numTetrahedra = 0;
  EXPECT_FALSE(NxCookSoftBodyMesh(tetBad, stream));

  // Damaged cooked data: cut short and a wrong tag.
  ByteStream good;
  ASSERT_TRUE(NxCookClothMesh(grid.desc, good));
  // Drops the last 5 bytes, so the data begins correctly and runs out while it is being read.
  ByteStream cut(std::vector<NxU8>(good.data.begin(), good.data.end() - 5));
  EXPECT_EQ(sdk->createClothMesh(cut), nullptr);
  // Complete cloth data handed to the soft body loader, which must reject it by its kind.
  ByteStream wrongKind(good.data);
  EXPECT_EQ(sdk->createSoftBodyMesh(wrongKind), nullptr);
  // One report for each of the two refused creations. The refused cookings above have added
  // nothing to this output.
  EXPECT_EQ(out.codes.size(), 2u);

  NxClothDesc desc;
  EXPECT_EQ(scene->createCloth(desc), nullptr) << "no mesh";
  desc.clothMesh = cookCloth(grid.desc);
  ASSERT_NE(desc.clothMesh, nullptr);
  // Each entry spoils one field of a descriptor that is otherwise complete. The last one gives a
  // position buffer without the strides, limits and counters that belong to it.
  for (auto breakIt : std::vector<void (*)(NxClothDesc&)>{
           [](NxClothDesc& d) { d.thickness = -1.0f; }, [](NxClothDesc& d) { d.density = 0.0f; },
           [](NxClothDesc& d) { d.bendingStiffness = 2.0f; }, [](NxClothDesc& d) { d.solverIterations = 0; },
           [](NxClothDesc& d) { d.globalPose.t.x = INFINITY; },
           [](NxClothDesc& d) { d.meshData.verticesPosBegin = &d; }}) {
    NxClothDesc broken = desc;
    breakIt(broken);
    // The descriptor's own check and the scene must agree, so both are asked about the same broken
    // copy.
    EXPECT_FALSE(broken.isValid());
    EXPECT_EQ(scene->createCloth(broken), nullptr);
  }
  EXPECT_EQ(scene->getNbCloths(), 0u);
  NxSoftBodyDesc soft;
  soft.softBodyMesh = cookSoftBody(cube.desc);
  ASSERT_NE(soft.softBodyMesh, nullptr);
  // The mesh is good, so the negative radius is the only reason left for refusing.
  soft.particleRadius = -0.1f;
  EXPECT_EQ(scene->createSoftBody(soft), nullptr);
}

TEST_F(PhysxCloth, MeshesInUseAreKeptAndReleaseOrderIsSafe) {
  Grid grid(2, 1.0f);
  NxClothDesc desc;
  desc.clothMesh = cookCloth(grid.desc);
  NxCloth* cloth = scene->createCloth(desc);
  ASSERT_NE(cloth, nullptr);
  // Has no effect while the cloth still uses the mesh, so the pointer remains valid and the same
  // call is made again after the cloth is gone.
  sdk->releaseClothMesh(*desc.clothMesh);
  EXPECT_EQ(sdk->getNbClothMeshes(), 1u) << "still used by the cloth";
  scene->releaseCloth(*cloth);
  EXPECT_EQ(scene->getNbCloths(), 0u);
  sdk->releaseClothMesh(*desc.clothMesh);
  EXPECT_EQ(sdk->getNbClothMeshes(), 0u);
  // A scene released with its bodies still in it frees them.
  TetraCube cube(1.0f);
  NxSoftBodyDesc soft;
  soft.softBodyMesh = cookSoftBody(cube.desc);
  // The body is left in the scene on purpose, for the scene's release to clear away.
  ASSERT_NE(scene->createSoftBody(soft), nullptr);
  sdk->releaseScene(*scene);
  // The scene is gone, so the fixture must not keep the old pointer; TearDown then releases just
  // the SDK.
  scene = nullptr;
}

}  // namespace
