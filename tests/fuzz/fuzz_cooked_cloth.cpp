// Feeds arbitrary bytes to the readers of cooked cloth and soft-body meshes
// and, when a mesh is accepted, simulates a body of it over a ground plane
// for a few steps with receive buffers. The first byte chooses the kind and
// whether the header's checksum is made to match, so the payload checks
// are reached too. One scene serves every input (making a scene costs far
// more than reading a mesh); each input's body leaves it again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/physx/NxCloth.h"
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
  static NxScene* scene = [] {
    NxSceneDesc sceneDesc;
    sceneDesc.gravity = NxVec3(0, -9.81f, 0);
    sceneDesc.groundPlane = true;
    return sdk()->createScene(sceneDesc);
  }();
  // Small receive buffers: what does not fit is left out.
  std::vector<NxVec3> positions(64), normals(64);
  std::vector<NxU32> indices(96), parents(64);
  NxU32 counts[3] = {};
  NxMeshData receive;
  receive.verticesPosBegin = positions.data();
  receive.verticesNormalBegin = normals.data();
  receive.verticesPosByteStride = receive.verticesNormalByteStride = 12;
  receive.maxVertices = 64;
  receive.numVerticesPtr = &counts[0];
  receive.indicesBegin = indices.data();
  receive.indicesByteStride = 4;
  receive.maxIndices = 96;
  receive.numIndicesPtr = &counts[1];
  receive.parentIndicesBegin = parents.data();
  receive.parentIndicesByteStride = 4;
  receive.maxParentIndices = 64;
  receive.numParentIndicesPtr = &counts[2];
  NxClothMesh* clothMesh = nullptr;
  NxSoftBodyMesh* softMesh = nullptr;
  NxCloth* cloth = nullptr;
  NxSoftBody* softBody = nullptr;
  if (mode & 1) {
    clothMesh = sdk()->createClothMesh(stream);
    if (clothMesh) {
      NxClothDesc desc;
      desc.clothMesh = clothMesh;
      desc.meshData = receive;
      desc.flags |= NX_CLF_BENDING;
      cloth = scene->createCloth(desc);
      if (cloth) cloth->attachVertexToGlobalPosition(0, NxVec3(0, 1, 0));
    }
  } else {
    softMesh = sdk()->createSoftBodyMesh(stream);
    if (softMesh) {
      NxSoftBodyDesc desc;
      desc.softBodyMesh = softMesh;
      desc.meshData = receive;
      desc.meshData.parentIndicesBegin = nullptr;
      softBody = scene->createSoftBody(desc);
    }
  }
  for (int i = 0; i < 4; ++i) {
    scene->simulate(1.0f / 60.0f);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  if (cloth) scene->releaseCloth(*cloth);
  if (softBody) scene->releaseSoftBody(*softBody);
  if (clothMesh) sdk()->releaseClothMesh(*clothMesh);
  if (softMesh) sdk()->releaseSoftBodyMesh(*softMesh);
  return 0;
}
