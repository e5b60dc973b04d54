// Feeds arbitrary bytes to the physics layer's collision cache as the file of
// a fixed ground mesh (1058 triangles), makes the mesh, which reads the file
// or reports it and builds again, and casts rays at it. The first byte
// chooses the file: bit 0 the input itself, else the genuine file with the
// input's bytes as edits (pairs of a 16-bit offset and a byte added there),
// so small inputs reach deep into a real tree; bit 1 gives the file the
// genuine header's identity (format, versions, data hash, counts); bit 2
// makes the payload's hash match, so the payload's own reading is reached.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"
#include "tests/fuzz/CookedStreamSupport.h"
#include "tests/fuzz/ScratchFolder.h"
#include "tests/platform/physx/PhysxTestSupport.h"

namespace {

namespace fs = std::filesystem;
using fuzzsupport::sdk;

constexpr std::size_t kHeaderBytes = 48;    // the cache file's header
constexpr std::size_t kIdentityBytes = 32;  // magic .. counts
constexpr std::size_t kPayloadHashAt = 40;

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t fnv(const char* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h;
}

struct Ground {
  std::vector<NxU8> cooked;
  fs::path file;
  std::string genuine;
};

// Builds the ground once with the cache in the scratch folder: the file it
// writes is the genuine one, whose name every input is written under.
const Ground& ground() {
  static const Ground g = [] {
    Ground made;
    NxInitCooking();
    made.cooked = physx_test::cookGround(23, 23.0f, 0.0f);
    const fs::path folder = fuzzsupport::scratchFolder() / "cache";
    const std::string native = folder.string();
    physx::setCollisionCacheFolder(std::wstring(native.begin(), native.end()));
    fuzzsupport::BoundedStream stream(made.cooked.data(), made.cooked.size());
    if (NxTriangleMesh* mesh = sdk()->createTriangleMesh(stream)) sdk()->releaseTriangleMesh(*mesh);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) made.file = entry.path();
    made.genuine = readFile(made.file);
    return made;
  }();
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Ground& g = ground();
  if (g.genuine.size() < kHeaderBytes) __builtin_trap();  // the cache wrote nothing
  const std::uint8_t mode = data[0];
  std::string file;
  if (mode & 1) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    file = g.genuine;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
      const std::size_t at = (std::size_t(data[i]) | std::size_t(data[i + 1]) << 8) % file.size();
      file[at] = static_cast<char>(file[at] + static_cast<char>(data[i + 2]));
    }
  }
  if ((mode & 2) && file.size() >= kHeaderBytes) file.replace(0, kIdentityBytes, g.genuine, 0, kIdentityBytes);
  if ((mode & 4) && file.size() >= kHeaderBytes) {
    const std::uint64_t h = fnv(file.data() + kHeaderBytes, file.size() - kHeaderBytes);
    for (int i = 0; i < 8; ++i) file[kPayloadHashAt + i] = static_cast<char>(h >> (8 * i));
  }
  std::ofstream(g.file, std::ios::binary | std::ios::trunc) << file;

  static NxScene* scene = sdk()->createScene(NxSceneDesc());
  fuzzsupport::BoundedStream stream(g.cooked.data(), g.cooked.size());
  NxTriangleMesh* mesh = sdk()->createTriangleMesh(stream);
  if (mesh == nullptr) __builtin_trap();  // a bad cache file is built again, never refused
  NxTriangleMeshShapeDesc shape;
  shape.meshData = mesh;
  NxActorDesc actor;
  actor.shapes.push_back(&shape);
  if (NxActor* a = scene->createActor(actor)) {
    for (float x = -11.0f; x < 12.0f; x += 2.5f) {
      NxRaycastHit hit;
      scene->raycastClosestShape(NxRay(NxVec3(x, 5, x * 0.5f), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
    }
    scene->releaseActor(*a);
  }
  sdk()->releaseTriangleMesh(*mesh);
  return 0;
}
