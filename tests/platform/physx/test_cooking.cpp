// Cooking convex and triangle meshes into the layer's byte form and reading
// them back; damaged or hostile cooked data is refused without reading past
// its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include "tests/platform/physx/PhysxTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using physx_test::ByteStream;
using physx_test::RecordingOutput;

// Computes the reflected CRC-32 one bit at a time: the register starts at all ones and is inverted
// at the end. The ASCII text "123456789" gives 0xCBF43926, a handy check if this is ever replaced
// by a table version.
NxU32 crc32(const NxU8* data, std::size_t size) {
  NxU32 c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    c ^= data[i];
    // Eight shifts consume one byte from its low bit up; the polynomial is folded in when a 1 bit
    // is shifted out.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Stores v with the low byte first whatever the host's byte order, so 0x7FC00000 becomes 00 00 C0
// 7F. When the four bytes would not fit, the buffer is left as it was.
void put32(std::vector<NxU8>& b, std::size_t at, NxU32 v) {
  if (at + 4 > b.size()) return;
  for (int i = 0; i < 4; ++i) b[at + i] = NxU8(v >> (8 * i));
}

// Rewrites the header's checksum so that only the payload's own checks
// can refuse it.
void fixChecksum(std::vector<NxU8>& bytes) { put32(bytes, 12, crc32(bytes.data() + 16, bytes.size() - 16)); }

// Gives every test its own SDK and an open cooking library. The two helpers return cooked bytes
// rather than meshes, so a test can load them as they are or damage them first.
class Cooking : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &out);
    ASSERT_NE(sdk, nullptr);
    ASSERT_TRUE(NxInitCooking());
  }
  void TearDown() override {
    NxCloseCooking();
    sdk->release();
  }

  // The low three bits of i pick the sign of x, y and z, so i = 5 gives (half, -half, half). The
  // edge is 2 * half and the volume its cube: 8 for half = 1. half must stay above 0.1, or the
  // ninth point would become a hull vertex.
  std::vector<NxU8> cookCube(float half) {
    std::vector<NxVec3> points;
    for (int i = 0; i < 8; ++i)
      points.emplace_back((i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half);
    points.emplace_back(0.1f, 0.0f, 0.0f);  // inside: dropped by the hull
    NxConvexMeshDesc desc;
    desc.numVertices = NxU32(points.size());
    // Three packed 4-byte floats per point.
    desc.pointStrideBytes = 12;
    desc.points = points.data();
    desc.flags = NX_CF_COMPUTE_CONVEX;
    ByteStream s;
    EXPECT_TRUE(NxCookConvexMesh(desc, s));
    return s.data;
  }

  // Cooks a unit square at y = 0 as two triangles that share the edge 1-2. Both wind so that their
  // normals point up. materials may be null; otherwise it must hold two entries, one per triangle.
  std::vector<NxU8> cookQuad(NxU32 flags, const NxMaterialIndex* materials) {
    const NxVec3 points[4] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}};
    const NxU32 tris[6] = {0, 1, 2, 2, 1, 3};
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 12;
    desc.points = points;
    desc.triangles = tris;
    desc.flags = flags;
    desc.materialIndices = materials;
    // The stride is the two bytes of an NxMaterialIndex, or zero when there is no material array
    // to walk.
    desc.materialIndexStride = materials ? 2 : 0;
    ByteStream s;
    EXPECT_TRUE(NxCookTriangleMesh(desc, s));
    return s.data;
  }

  RecordingOutput out;
  NxPhysicsSDK* sdk = nullptr;
};

TEST_F(Cooking, ConvexHullRoundTripsWithVolumeAndCentroid) {
  ByteStream s(cookCube(1.0f));
  NxConvexMesh* mesh = sdk->createConvexMesh(s);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->getNbVertices(), 8u) << "the interior point is not part of the hull";
  EXPECT_NEAR(mesh->getVolume(), 8.0f, 1e-4f);
  EXPECT_NEAR(mesh->getCentroid().magnitude(), 0.0f, 1e-5f);
  // The loader consumed exactly what the cooker wrote, so another object could follow in the same
  // stream.
  EXPECT_EQ(s.getBytesLeft(), 0u);

  // A convex shape on a dynamic actor gets its mass from the hull's volume.
  NxScene* scene = sdk->createScene(NxSceneDesc());
  NxConvexShapeDesc shape;
  shape.meshData = mesh;
  NxBodyDesc body;
  NxActorDesc actor;
  actor.shapes.push_back(&shape);
  actor.body = &body;
  // With density 2 and volume 8 the mass must come out as 16.
  actor.density = 2.0f;
  NxActor* a = scene->createActor(actor);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->getMass(), 16.0f, 1e-3f);
  // The actor's shape still refers to the mesh, so this call leaves the count at 1. The same call
  // succeeds once the actor is gone.
  sdk->releaseConvexMesh(*mesh);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 1u) << "a mesh in use is not released";
  scene->releaseActor(*a);
  sdk->releaseConvexMesh(*mesh);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 0u);
}

TEST_F(Cooking, TriangleMeshKeepsMaterialsAndFlipsWhenAsked) {
  const NxMaterialIndex materials[2] = {7, 9};
  ByteStream plain(cookQuad(0, materials));
  NxTriangleMesh* mesh = sdk->createTriangleMesh(plain);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->getNbVertices(), 4u);
  ASSERT_EQ(mesh->getNbTriangles(), 2u);
  EXPECT_EQ(mesh->getTriangleMaterial(0), 7);
  EXPECT_EQ(mesh->getTriangleMaterial(1), 9);
  // Index 2 is one past the last triangle; the answer is the "no material" value 0xFFFF, not a
  // read beyond the array.
  EXPECT_EQ(mesh->getTriangleMaterial(2), 0xFFFF);
  EXPECT_EQ(mesh->getTriangles()[1], 1u);

  // Flipping swaps the second and third index, so triangle 0, 1, 2 is stored as 0, 2, 1. This mesh
  // is cooked without materials, which also makes its valid triangle 0 answer 0xFFFF.
  ByteStream flipped(cookQuad(NX_MF_FLIPNORMALS, nullptr));
  NxTriangleMesh* other = sdk->createTriangleMesh(flipped);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->getTriangles()[1], 2u) << "winding reversed";
  EXPECT_EQ(other->getTriangles()[2], 1u);
  EXPECT_EQ(other->getTriangleMaterial(0), 0xFFFF);
}

TEST_F(Cooking, CookingRefusesBadDescriptors) {
  // All four points have y = 0, so they span an area but no volume.
  const NxVec3 flat[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  NxConvexMeshDesc convex;
  convex.numVertices = 4;
  convex.pointStrideBytes = 12;
  convex.points = flat;
  convex.flags = NX_CF_COMPUTE_CONVEX;
  ByteStream s;
  EXPECT_FALSE(NxCookConvexMesh(convex, s)) << "a flat hull has no volume";
  // Three points cannot enclose a volume either. Both attempts write to the same stream, so the
  // check for emptiness below covers the two of them.
  convex.numVertices = 3;
  EXPECT_FALSE(NxCookConvexMesh(convex, s));
  EXPECT_TRUE(s.data.empty()) << "nothing written on failure";

  // Four vertices allow the indices 0 to 3, which makes 4 the first bad one.
  const NxU32 tris[3] = {0, 1, 4};
  NxTriangleMeshDesc mesh;
  mesh.numVertices = 4;
  mesh.numTriangles = 1;
  mesh.pointStrideBytes = 12;
  mesh.triangleStrideBytes = 12;
  mesh.points = flat;
  mesh.triangles = tris;
  EXPECT_FALSE(NxCookTriangleMesh(mesh, s)) << "index beyond the vertices";
  // A triangle of three 32-bit indices needs 12 bytes, so a stride of 4 would make neighbouring
  // triangles overlap.
  mesh.triangleStrideBytes = 4;
  EXPECT_FALSE(mesh.isValid());
  EXPECT_TRUE(s.data.empty());
}

TEST_F(Cooking, DamagedCookedDataIsRefused) {
  const std::vector<NxU8> convex = cookCube(0.5f);
  const NxMaterialIndex materials[2] = {1, 2};
  const std::vector<NxU8> tri = cookQuad(0, materials);

  // Every single damaged byte and every cut is refused.
  for (const auto* good : {&convex, &tri}) {
    const bool isConvex = good == &convex;
    for (std::size_t i = 0; i < good->size(); ++i) {
      std::vector<NxU8> bad = *good;
      // XOR with a nonzero value changes the byte whatever it held, so no round of this loop tests
      // undamaged data.
      bad[i] ^= 0x5A;
      ByteStream s(bad);
      EXPECT_EQ(isConvex ? (void*)sdk->createConvexMesh(s) : (void*)sdk->createTriangleMesh(s), nullptr) << i;
    }
    for (std::size_t n = 0; n < good->size(); ++n) {
      ByteStream s(std::vector<NxU8>(good->begin(), good->begin() + n));
      EXPECT_EQ(isConvex ? (void*)sdk->createConvexMesh(s) : (void*)sdk->createTriangleMesh(s), nullptr) << n;
      // A refusal alone is not enough: the read position must also stay within the n bytes that
      // were supplied.
      EXPECT_LE(s.pos, n);
    }
  }
  // The wrong kind.
  ByteStream asTri(convex);
  EXPECT_EQ(sdk->createTriangleMesh(asTri), nullptr);

  // Hostile payloads with a correct checksum: counts beyond the data,
  // indices beyond the vertices, numbers that are not finite.
  struct Case {
    // Offsets count from the start of the data: 16 header bytes, the vertex count at 16, the
    // triangle count at 20, a material marker byte at 24, vertices from 41 and, after 4 * 12 bytes
    // of them, indices from 89. The huge counts also probe size arithmetic: 0x40000000 triangles
    // of 12 bytes wrap to 0 in 32 bits.
    const char* what;
    std::size_t offset;
    NxU32 value;
  } cases[] = {
      {"huge vertex count", 16, 0x7FFFFFFFu},        {"huge triangle count", 20, 0x40000000u},
      {"index out of range", 16 + 25 + 4 * 12, 4},   {"vertex not finite", 16 + 25, 0x7FC00000u},
      {"bad material marker", 16 + 24, 0x02020202u},
  };
  for (const Case& c : cases) {
    std::vector<NxU8> bad = tri;
    // The marker is a single byte. A put32 here would also overwrite the first three bytes of the
    // first vertex, and the refusal could then have another cause.
    if (c.offset == 16 + 24) {
      bad[c.offset] = 2;
    } else {
      put32(bad, c.offset, c.value);
    }
    fixChecksum(bad);
    ByteStream s(bad);
    EXPECT_EQ(sdk->createTriangleMesh(s), nullptr) << c.what;
  }
  std::vector<NxU8> hugeHull = convex;
  put32(hugeHull, 16, 0xFFFFFFFFu);
  fixChecksum(hugeHull);
  ByteStream s(hugeHull);
  EXPECT_EQ(sdk->createConvexMesh(s), nullptr);
  // No refused load may leave a half-built mesh registered with the SDK.
  EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
  EXPECT_EQ(sdk->getNbConvexMeshes(), 0u);
  EXPECT_FALSE(out.codes.empty()) << "each refusal is reported";
}

// Large triangle meshes keep their collision tree and inner-edge data in the
// cache folder, a file per mesh data: a second mesh of the same data reads
// the file and answers rays as the first; a mesh of other data gets a file of
// its own; a damaged file, or one holding another mesh's data, is reported,
// built again and written again for the next mesh to read. Small meshes, and
// every mesh while no folder is set, write nothing.
TEST_F(Cooking, CollisionCacheServesItsOwnDataOnlyAndRebuildsADamagedFile) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "FXCache";
  const std::string native = folder.string();
  physx::setCollisionCacheFolder(std::wstring(native.begin(), native.end()));
  // The error_code overload turns a missing folder into an empty list instead of an exception,
  // which the checks after remove_all depend on. Sorting makes the order repeatable.
  auto files = [&] {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  };
  auto bytesOf = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The counters are not tied to this fixture's SDK, so the test compares differences from this
  // starting point.
  const physx::CollisionCacheCounts start = physx::collisionCacheCounts();
  auto builtAndRead = [&] {
    const physx::CollisionCacheCounts now = physx::collisionCacheCounts();
    return std::make_pair(now.built - start.built, now.read - start.read);
  };
  using Counts = std::pair<NxU32, NxU32>;
  // The heights where downward rays meet the mesh (the collision tree at work).
  auto heights = [&](NxTriangleMesh* mesh) {
    NxScene* scene = sdk->createScene(NxSceneDesc());
    NxTriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    NxActorDesc actor;
    actor.shapes.push_back(&shape);
    NxActor* a = scene->createActor(actor);
    std::vector<float> found;
    for (float x = -31.5f; x < 32.0f; x += 3.5f) {
      for (float z = -31.5f; z < 32.0f; z += 4.5f) {
        NxRaycastHit hit;
        const bool met = scene->raycastClosestShape(NxRay(NxVec3(x, 10, z), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
        found.push_back(met ? hit.worldImpact.y : -100.0f);
      }
    }
    if (a != nullptr) scene->releaseActor(*a);
    sdk->releaseScene(*scene);
    return found;
  };
  auto ground = [&](float y, int cells = 32) { return physx_test::makeGround(*sdk, cells, 64.0f, y); };

  NxTriangleMesh* first = ground(0.0f);  // 2048 triangles
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(files().size(), 1u);
  const fs::path file = files()[0];
  const std::vector<float> flat = heights(first);
  EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [](float h) { return std::fabs(h) < 1e-4f; }));
  EXPECT_EQ(builtAndRead(), Counts(1, 0));
  // The comparison is exact, without tolerance: a tree read from the file must give the same
  // floats as the one just built.
  EXPECT_EQ(heights(ground(0.0f)), flat) << "read from the file";
  EXPECT_EQ(builtAndRead(), Counts(1, 1));

  NxTriangleMesh* raised = ground(1.0f);
  EXPECT_EQ(builtAndRead(), Counts(2, 1)) << "other data reads no other mesh's file";
  ASSERT_EQ(files().size(), 2u);
  // The list is sorted by path, so the new file may come before or after the first one.
  const fs::path raisedFile = files()[0] == file ? files()[1] : files()[0];
  EXPECT_NEAR(heights(raised)[0], 1.0f, 1e-4f);

  // Taken before any damage, so each case below starts from the same whole file.
  const std::string good = bytesOf(file);
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> damage;
  } cases[] = {
      {"cut short", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"a changed byte in the tree",
       [](const std::string& b) {
         std::string d = b;
         d[d.size() / 3] = static_cast<char>(d[d.size() / 3] ^ 0x40);
         return d;
       }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"another mesh's data", [&](const std::string&) { return bytesOf(raisedFile); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream is closed at the end of this statement, so the damaged bytes are on
    // disk before the next mesh looks for them.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.damage(good);
    out.messages.clear();
    const Counts before = builtAndRead();
    EXPECT_EQ(heights(ground(0.0f)), flat);
    // The first case goes from (2, 1) to (3, 1) here, then to (3, 2) when the next mesh reads the
    // rewritten file.
    EXPECT_EQ(builtAndRead(), Counts(before.first + 1, before.second)) << "built again";
    EXPECT_TRUE(std::any_of(out.messages.begin(), out.messages.end(), [](const std::string& m) {
      return m.find("collision cache") != std::string::npos;
    })) << "reported";
    EXPECT_EQ(heights(ground(0.0f)), flat);
    EXPECT_EQ(builtAndRead(), Counts(before.first + 1, before.second + 1)) << "written again whole";
  }

  fs::remove_all(folder);
  EXPECT_NE(ground(0.0f, 8), nullptr);  // 128 triangles
  EXPECT_TRUE(files().empty()) << "a small mesh";
  physx::setCollisionCacheFolder(L"");
  EXPECT_NE(ground(0.0f), nullptr);
  EXPECT_TRUE(files().empty()) << "no folder";
}

TEST_F(Cooking, CollisionCacheKeepsItsFolderWithinItsLimitTheFilesUsedLongestAgoGoingFirst) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "CollisionCache";
  const std::string native = folder.string();
  physx::setCollisionCacheFolder(std::wstring(native.begin(), native.end()));
  fs::create_directories(folder);
  // Shares the folder with the cache files but lacks their .bin extension, so clearing out old
  // files must pass it over.
  std::ofstream(folder / "notes.txt") << "not ours";
  auto cacheFiles = [&] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".bin") ++count;
    return count;
  };
  // A ground edited again and again: each height is new data, a file of its own.
  auto ground = [&](int step) {
    return physx_test::makeGround(*sdk, 23, 64.0f, 0.01f * float(step));
  };  // 1058 triangles
  // Made before the counters are sampled, so its first build is not part of the differences below.
  ASSERT_NE(ground(0), nullptr);
  const physx::CollisionCacheCounts start = physx::collisionCacheCounts();
  const std::size_t limit = physx::kCollisionCacheFileLimit;
  // Together with ground 0 this makes limit + 8 different grounds, eight more than the folder may
  // hold.
  for (std::size_t step = 1; step < limit + 8; ++step) {
    ASSERT_NE(ground(int(step)), nullptr);
    // Renews the first ground's last use every 16 steps. If files were dropped by creation order
    // instead, this one would go first.
    if (step % 16 == 0) {
      ASSERT_NE(ground(0), nullptr) << "the first ground, used again";
    }
  }
  EXPECT_EQ(cacheFiles(), limit);
  EXPECT_TRUE(fs::exists(folder / "notes.txt")) << "other files stay";
  const physx::CollisionCacheCounts before = physx::collisionCacheCounts();
  EXPECT_GT(before.read - start.read, 0u);
  // The first ground is the oldest file but recently used, so it must be read. Ground 1 was used
  // once at the start, so it must be built again.
  ASSERT_NE(ground(0), nullptr);
  EXPECT_EQ(physx::collisionCacheCounts().read, before.read + 1) << "the ground in use kept its file";
  ASSERT_NE(ground(1), nullptr);
  EXPECT_EQ(physx::collisionCacheCounts().built, before.built + 1) << "the edit used longest ago went first";
  physx::setCollisionCacheFolder(L"");
}

}  // namespace
