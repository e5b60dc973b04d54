// Feeds arbitrary bytes to the readers of cooked convex and triangle meshes
// and, when a mesh is accepted, puts it into a scene, steps it and casts a
// ray at it. The first byte chooses the kind and whether the header's
// checksum is made to match, so the payload checks are reached too. One
// scene serves every input (making a scene costs far more than reading a
// mesh); each input's actors leave it again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physx/NxCooking.h"
#include "platform/physx/NxPhysics.h"
#include "tests/fuzz/CookedStreamSupport.h"

namespace {

using fuzzsupport::BoundedStream;
using fuzzsupport::crc32;
using fuzzsupport::sdk;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if ((mode & 2) && bytes.size() >= 16) {
    const NxU32 crc = crc32(bytes.data() + 16, bytes.size() - 16);
    for (int i = 0; i < 4; ++i) bytes[12 + i] = std::uint8_t(crc >> (8 * i));
  }
  BoundedStream stream(bytes.data(), bytes.size());
  static NxScene* scene = sdk()->createScene(NxSceneDesc());
  NxActorDesc actor;
  NxBodyDesc body;
  NxConvexShapeDesc convex;
  NxTriangleMeshShapeDesc mesh;
  NxConvexMesh* convexMesh = nullptr;
  NxTriangleMesh* triangleMesh = nullptr;
  if (mode & 1) {
    convexMesh = sdk()->createConvexMesh(stream);
    if (convexMesh) {
      convex.meshData = convexMesh;
      actor.shapes.push_back(&convex);
      actor.body = &body;
      actor.density = 1.0f;
    }
  } else {
    triangleMesh = sdk()->createTriangleMesh(stream);
    if (triangleMesh) {
      mesh.meshData = triangleMesh;
      actor.shapes.push_back(&mesh);
    }
  }
  if (!actor.shapes.empty()) {
    if (NxActor* a = scene->createActor(actor)) {
      NxSphereShapeDesc ball;
      NxActorDesc other;
      other.shapes.push_back(&ball);
      other.body = &body;
      other.density = 1.0f;
      NxActor* b = scene->createActor(other);
      scene->simulate(1.0f / 60.0f);
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
      NxRaycastHit hit;
      scene->raycastClosestShape(NxRay(NxVec3(0, 100, 0), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
      if (b) scene->releaseActor(*b);
      scene->releaseActor(*a);
    }
  }
  if (scene->getNbActors() != 0) __builtin_trap();
  if (convexMesh) sdk()->releaseConvexMesh(*convexMesh);
  if (triangleMesh) sdk()->releaseTriangleMesh(*triangleMesh);
  return 0;
}
