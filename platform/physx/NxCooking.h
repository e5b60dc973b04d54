// Cooking: convex and triangle meshes are turned into this layer's own
// byte form through an NxStream, and the SDK's create calls read it back.
//
// The cooked form (all numbers little-endian):
//   4 bytes   "NXCV" (convex) or "NXTM" (triangle mesh)
//   u32       format version (1)
//   u32       payload size in bytes
//   u32       CRC-32 of the payload
//   payload   convex:   u32 vertex count, then x y z floats of the hull
//             triangle: u32 vertex count, u32 triangle count, u32 flags,
//                       u32 height-field axis, f32 height-field extent,
//                       f32 convex edge threshold, u8 has materials,
//                       vertices (x y z floats), triangles (3 u32 each),
//                       then one u16 material per triangle when present
// A reader refuses a form whose tag, version, size, checksum, counts,
// indices or numbers are wrong (coordinates must be finite and within
// 1e6), and reads nothing beyond the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/physx/NxPhysics.h"

enum NxConvexFlags {
  NX_CF_FLIPNORMALS = 1 << 0,
  NX_CF_16_BIT_INDICES = 1 << 1,
  NX_CF_COMPUTE_CONVEX = 1 << 2,
  NX_CF_INFLATE_CONVEX = 1 << 3,
  NX_CF_USE_LEGACY_COOKER = 1 << 4,
  NX_CF_USE_UNCOMPRESSED_NORMALS = 1 << 5,
};

enum NxMeshFlags {
  NX_MF_FLIPNORMALS = 1 << 0,
  NX_MF_16_BIT_INDICES = 1 << 1,
  NX_MF_HARDWARE_MESH = 1 << 2,
};

enum NxHeightFieldAxis { NX_X = 0, NX_Y = 1, NX_Z = 2, NX_NOT_HEIGHTFIELD = 0xFF };

class NxConvexMeshDesc {
 public:
  // Points present with a stride of at least 12 bytes; at least 4 points;
  // a triangle list needs its stride (hull computation ignores it).
  bool isValid() const;
  NxU32 numVertices = 0;
  NxU32 numTriangles = 0;
  NxU32 pointStrideBytes = 0;
  NxU32 triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  NxU32 flags = 0;
};

class NxSimpleTriangleMesh {
 public:
  bool isValid() const;
  NxU32 numVertices = 0;
  NxU32 numTriangles = 0;
  NxU32 pointStrideBytes = 0;
  NxU32 triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  NxU32 flags = 0;
};

class NxTriangleMeshDesc : public NxSimpleTriangleMesh {
 public:
  bool isValid() const;
  NxU32 materialIndexStride = 0;
  const void* materialIndices = nullptr;  // NxMaterialIndex per triangle
  NxHeightFieldAxis heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
  NxReal heightFieldVerticalExtent = 0.0f;
  NxReal convexEdgeThreshold = 0.001f;
};

// Cooking needs no set-up here; the calls exist for the SDK's protocol.
bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputErrorStream = nullptr);
void NxCloseCooking();
// Write the cooked form of the mesh to the stream. False (nothing written)
// for an invalid descriptor, indices out of range or a degenerate hull.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);

// The mesh data a cooked form holds.
struct NxCookedConvex {
  std::vector<NxVec3> points;
};
struct NxCookedTriangleMesh {
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;            // 3 per triangle
  std::vector<NxMaterialIndex> materials;  // empty or one per triangle
  NxU32 flags = 0;
  NxU32 heightFieldAxis = NX_NOT_HEIGHTFIELD;
  NxReal heightFieldExtent = 0.0f;
  NxReal convexEdgeThreshold = 0.001f;
};

// Readers of the cooked form. False with a reason for damaged data.
bool NxReadCookedConvex(const NxStream& stream, NxCookedConvex& out, std::string& error);
bool NxReadCookedTriangleMesh(const NxStream& stream, NxCookedTriangleMesh& out, std::string& error);

class NxConvexMesh {
 public:
  NxU32 getNbVertices() const { return static_cast<NxU32>(m_data.points.size()); }
  const NxVec3* getVertices() const { return m_data.points.data(); }
  NxU32 getReferenceCount() const { return m_refs; }
  // Volume and centroid of the hull.
  NxReal getVolume() const { return m_volume; }
  NxVec3 getCentroid() const { return m_centroid; }

 private:
  friend class NxPhysicsSDK;
  friend struct NxActorImpl;
  friend class NxActor;
  explicit NxConvexMesh(NxCookedConvex data);
  NxCookedConvex m_data;
  NxReal m_volume = 0.0f;
  NxVec3 m_centroid;
  NxU32 m_refs = 0;
};

struct NxTriangleMeshBullet;

namespace physx {

// The folder (a Windows-style path, as the game names its files) where the
// SDK keeps the collision trees and inner-edge data it builds for triangle
// meshes of kCollisionCacheMinTriangles triangles and more, a file per mesh
// named after a hash of its cooked points and triangles: a mesh whose data
// changed finds no file of its own and builds again. A file is used only
// when its header names the same data, format and Bullet version and its
// contents match their checksum; a damaged or unreadable file is reported
// as a warning (NXE_DB_WARNING) and built and written again. Files are
// written whole or not at all; the folder keeps at most
// kCollisionCacheFileLimit such files and kCollisionCacheByteLimit bytes of
// them, the files used longest ago removed first (a ground edited again and
// again leaves no trail of files). Empty (the default): nothing is cached. Set
// before meshes are created; any thread may create meshes afterwards.
inline constexpr NxU32 kCollisionCacheMinTriangles = 1024;
inline constexpr std::size_t kCollisionCacheFileLimit = 128;
inline constexpr std::uintmax_t kCollisionCacheByteLimit = 256u * 1024u * 1024u;
void setCollisionCacheFolder(std::wstring folder);
std::wstring collisionCacheFolder();
// How many meshes built their collision data and how many read it from a
// file since the start (for the tests).
struct CollisionCacheCounts {
  NxU32 built = 0;
  NxU32 read = 0;
};
CollisionCacheCounts collisionCacheCounts();

}  // namespace physx

class NxTriangleMesh {
 public:
  NxU32 getNbVertices() const { return static_cast<NxU32>(m_data.points.size()); }
  NxU32 getNbTriangles() const { return static_cast<NxU32>(m_data.triangles.size() / 3); }
  const NxVec3* getVertices() const { return m_data.points.data(); }
  const NxU32* getTriangles() const { return m_data.triangles.data(); }
  // The triangle's material, or 0xFFFF when the mesh has none per triangle.
  NxMaterialIndex getTriangleMaterial(NxU32 triangleIndex) const;
  NxU32 getReferenceCount() const { return m_refs; }
  NxTriangleMeshBullet* getInternal() const { return m_bullet; }

 private:
  friend class NxPhysicsSDK;
  friend struct NxActorImpl;
  friend class NxActor;
  // warn: where a damaged cache file is reported (may be empty).
  NxTriangleMesh(NxCookedTriangleMesh data, const std::function<void(const std::string&)>& warn);
  ~NxTriangleMesh();
  NxCookedTriangleMesh m_data;
  NxTriangleMeshBullet* m_bullet = nullptr;
  NxU32 m_refs = 0;
};
