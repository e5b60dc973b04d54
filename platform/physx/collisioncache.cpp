// The collision cache of triangle meshes: Bullet's collision tree (its
// quantized BVH, stored in Bullet's own in-place form) and the inner-edge
// data of a mesh, kept in a file named after a hash of the mesh's cooked
// points and triangles.
//
// File layout (little-endian):
//   header   "TVCOLLI1", format version, BT_BULLET_VERSION, the data hash,
//            vertex and triangle counts, the tree's byte size, the number
//            of inner-edge records, the payload's hash
//   payload  the tree (Bullet's in-place form), the inner-edge records
//            (triangle key, flags, three edge angles) and the inner-edge
//            thresholds
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/physx/internal.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"

namespace physx {

namespace {

std::mutex g_folderLock;
std::wstring g_folder;
std::atomic<NxU32> g_built{0};
std::atomic<NxU32> g_read{0};

}  // namespace

void setCollisionCacheFolder(std::wstring folder) {
  std::lock_guard<std::mutex> lock(g_folderLock);
  g_folder = std::move(folder);
}

std::wstring collisionCacheFolder() {
  std::lock_guard<std::mutex> lock(g_folderLock);
  return g_folder;
}

CollisionCacheCounts collisionCacheCounts() { return CollisionCacheCounts{g_built.load(), g_read.load()}; }

}  // namespace physx

namespace {

constexpr char kMagic[8] = {'T', 'V', 'C', 'O', 'L', 'L', 'I', '1'};
constexpr std::uint32_t kFormatVersion = 1;

#pragma pack(push, 1)
struct CacheHeader {
  char magic[8];
  std::uint32_t format;
  std::uint32_t bulletVersion;
  std::uint64_t dataHash;
  std::uint32_t vertices;
  std::uint32_t triangles;
  std::uint32_t treeBytes;
  std::uint32_t edgeRecords;
  std::uint64_t payloadHash;
};
struct EdgeRecord {
  std::int32_t key;
  std::int32_t flags;
  float angles[3];
};
#pragma pack(pop)
constexpr std::size_t kThresholds = 6;
static_assert(sizeof(btScalar) == sizeof(float), "the file holds Bullet's single-precision values");

// FNV-1a, 64 bits, continued from h.
std::uint64_t hashBytes(const void* data, std::size_t size, std::uint64_t h = 14695981039346656037ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::uint64_t dataHash(const NxCookedTriangleMesh& data) {
  const std::uint32_t counts[4] = {kFormatVersion, std::uint32_t(BT_BULLET_VERSION), std::uint32_t(data.points.size()),
                                   std::uint32_t(data.triangles.size())};
  std::uint64_t h = hashBytes(counts, sizeof(counts));
  h = hashBytes(data.points.data(), data.points.size() * sizeof(NxVec3), h);
  return hashBytes(data.triangles.data(), data.triangles.size() * sizeof(NxU32), h);
}

std::wstring cacheFileName(const std::wstring& folder, std::uint64_t hash) {
  char name[40];
  std::snprintf(name, sizeof(name), "collision_%016llx.bin", static_cast<unsigned long long>(hash));
  return folder + L"\\" + std::wstring(name, name + std::strlen(name));
}

// Keeps the folder's cache files within kCollisionCacheFileLimit files and
// kCollisionCacheByteLimit bytes: the files used longest ago (a read marks a
// file used) go first, the file just written (keep) stays. Other files of
// the folder are not touched.
void pruneFolder(const std::wstring& folder, const std::wstring& keep) {
  namespace fs = std::filesystem;
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    std::uintmax_t bytes;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  const fs::path keepPath(win32::toNativePath(keep));
  for (fs::directory_iterator it(win32::toNativePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("collision_", 0) != 0 || it->path().extension() != ".bin") continue;
    std::error_code entryError;
    const std::uintmax_t bytes = it->file_size(entryError);
    const fs::file_time_type used = it->last_write_time(entryError);
    if (!entryError) entries.push_back(Entry{it->path(), used, bytes});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
  std::size_t files = 0;
  std::uintmax_t total = 0;
  for (const Entry& entry : entries) {
    const bool kept = entry.path == keepPath;
    if (kept || (files < physx::kCollisionCacheFileLimit && total + entry.bytes <= physx::kCollisionCacheByteLimit)) {
      ++files;
      total += entry.bytes;
      continue;
    }
    std::error_code removeError;
    fs::remove(entry.path, removeError);
  }
}

// Marks a cache file used now, so that pruning keeps it before files unused.
void markUsed(const std::wstring& file) {
  std::error_code ec;
  std::filesystem::last_write_time(win32::toNativePath(file), std::filesystem::file_time_type::clock::now(), ec);
}

float* thresholdsOf(btTriangleInfoMap& edges, std::size_t i) {
  float* all[kThresholds] = {&edges.m_convexEpsilon,         &edges.m_planarEpsilon,
                             &edges.m_equalVertexThreshold,  &edges.m_edgeDistanceThreshold,
                             &edges.m_maxEdgeAngleThreshold, &edges.m_zeroAreaThreshold};
  return all[i];
}

// Whether every walk of the tree stays within it: leaves name triangles of
// the mesh, inner nodes skip forward within the tree, subtrees lie in it.
bool treeIsSound(btOptimizedBvh& tree, std::uint32_t triangles) {
  if (!tree.isQuantized()) return false;
  const auto& nodes = tree.getQuantizedNodeArray();
  const int count = nodes.size();
  for (int i = 0; i < count; ++i) {
    const btQuantizedBvhNode& node = nodes[i];
    if (node.isLeafNode()) {
      if (node.getPartId() != 0 || node.getTriangleIndex() < 0 || std::uint32_t(node.getTriangleIndex()) >= triangles)
        return false;
    } else if (node.getEscapeIndex() < 1 || node.getEscapeIndex() > count - i) {
      return false;
    }
  }
  const auto& subtrees = tree.getSubtreeInfoArray();
  for (int i = 0; i < subtrees.size(); ++i) {
    const btBvhSubtreeInfo& subtree = subtrees[i];
    if (subtree.m_rootNodeIndex < 0 || subtree.m_subtreeSize < 1 || subtree.m_rootNodeIndex >= count ||
        subtree.m_subtreeSize > count - subtree.m_rootNodeIndex)
      return false;
  }
  return true;
}

// The collision data as Bullet builds it.
void build(NxTriangleMeshBullet& bullet) {
  bullet.shape = std::make_unique<btBvhTriangleMeshShape>(bullet.array.get(), true, true);
  bullet.edges = std::make_unique<btTriangleInfoMap>();
  btGenerateInternalEdgeInfo(bullet.shape.get(), bullet.edges.get());
}

// The file's bytes for built collision data.
std::vector<std::uint8_t> serialize(NxTriangleMeshBullet& bullet, const NxCookedTriangleMesh& data,
                                    std::uint64_t hash) {
  btOptimizedBvh* tree = bullet.shape->getOptimizedBvh();
  btTriangleInfoMap& edges = *bullet.edges;
  const unsigned treeBytes = tree->calculateSerializeBufferSize();
  const std::size_t records = std::size_t(edges.size());
  const std::size_t payload = treeBytes + records * sizeof(EdgeRecord) + kThresholds * sizeof(float);
  std::vector<std::uint8_t> bytes(sizeof(CacheHeader) + payload);
  // Bullet writes its tree into an aligned buffer.
  std::unique_ptr<void, NxTriangleMeshBullet::AlignedFree> aligned(btAlignedAlloc(treeBytes, 16));
  if (!aligned || !tree->serializeInPlace(aligned.get(), treeBytes, false)) return {};
  std::uint8_t* out = bytes.data() + sizeof(CacheHeader);
  std::memcpy(out, aligned.get(), treeBytes);
  out += treeBytes;
  for (int i = 0; i < edges.size(); ++i) {
    const btTriangleInfo* info = edges.getAtIndex(i);
    const EdgeRecord record{edges.getKeyAtIndex(i).getUid1(),
                            info->m_flags,
                            {info->m_edgeV0V1Angle, info->m_edgeV1V2Angle, info->m_edgeV2V0Angle}};
    std::memcpy(out, &record, sizeof(record));
    out += sizeof(record);
  }
  for (std::size_t i = 0; i < kThresholds; ++i) {
    std::memcpy(out, thresholdsOf(edges, i), sizeof(float));
    out += sizeof(float);
  }
  CacheHeader header{};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.format = kFormatVersion;
  header.bulletVersion = BT_BULLET_VERSION;
  header.dataHash = hash;
  header.vertices = std::uint32_t(data.points.size());
  header.triangles = std::uint32_t(data.triangles.size() / 3);
  header.treeBytes = treeBytes;
  header.edgeRecords = std::uint32_t(records);
  header.payloadHash = hashBytes(bytes.data() + sizeof(CacheHeader), payload);
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

// The collision data from a file's bytes; false (bullet unchanged) when the
// file is not one for this data or is damaged (why in reason).
bool deserialize(const std::vector<std::uint8_t>& bytes, const NxCookedTriangleMesh& data, std::uint64_t hash,
                 NxTriangleMeshBullet& bullet, std::string& reason) {
  CacheHeader header{};
  if (bytes.size() < sizeof(header)) {
    reason = "shorter than its header";
    return false;
  }
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.magic, kMagic, sizeof(kMagic)) != 0 || header.format != kFormatVersion ||
      header.bulletVersion != BT_BULLET_VERSION) {
    reason = "of another format";
    return false;
  }
  if (header.dataHash != hash || header.vertices != data.points.size() ||
      header.triangles != data.triangles.size() / 3) {
    reason = "made for other data";
    return false;
  }
  const std::size_t payload = bytes.size() - sizeof(header);
  const std::size_t expected = std::size_t(header.treeBytes) + std::size_t(header.edgeRecords) * sizeof(EdgeRecord) +
                               kThresholds * sizeof(float);
  if (payload != expected || hashBytes(bytes.data() + sizeof(header), payload) != header.payloadHash) {
    reason = "damaged";
    return false;
  }
  const std::uint8_t* in = bytes.data() + sizeof(header);
  std::unique_ptr<void, NxTriangleMeshBullet::AlignedFree> treeBuffer(btAlignedAlloc(header.treeBytes, 16));
  if (!treeBuffer) {
    reason = "too large to hold";
    return false;
  }
  std::memcpy(treeBuffer.get(), in, header.treeBytes);
  in += header.treeBytes;
  btOptimizedBvh* tree = btOptimizedBvh::deSerializeInPlace(treeBuffer.get(), header.treeBytes, false);
  if (tree == nullptr || !treeIsSound(*tree, header.triangles)) {
    reason = "damaged";
    return false;
  }
  auto edges = std::make_unique<btTriangleInfoMap>();
  for (std::uint32_t i = 0; i < header.edgeRecords; ++i) {
    EdgeRecord record{};
    std::memcpy(&record, in, sizeof(record));
    in += sizeof(record);
    btTriangleInfo info;
    info.m_flags = record.flags;
    info.m_edgeV0V1Angle = record.angles[0];
    info.m_edgeV1V2Angle = record.angles[1];
    info.m_edgeV2V0Angle = record.angles[2];
    edges->insert(btHashInt(record.key), info);
  }
  for (std::size_t i = 0; i < kThresholds; ++i) {
    std::memcpy(thresholdsOf(*edges, i), in, sizeof(float));
    in += sizeof(float);
  }
  bullet.shape = std::make_unique<btBvhTriangleMeshShape>(bullet.array.get(), true, false);
  bullet.shape->setOptimizedBvh(tree);
  bullet.shape->setTriangleInfoMap(edges.get());
  bullet.treeBuffer = std::move(treeBuffer);
  bullet.edges = std::move(edges);
  return true;
}

}  // namespace

void buildTriangleMeshCollision(const NxCookedTriangleMesh& data, NxTriangleMeshBullet& bullet,
                                const std::function<void(const std::string&)>& warn) {
  const std::wstring folder = physx::collisionCacheFolder();
  if (folder.empty() || data.triangles.size() / 3 < physx::kCollisionCacheMinTriangles) {
    build(bullet);
    ++physx::g_built;
    return;
  }
  const std::uint64_t hash = dataHash(data);
  const std::wstring file = cacheFileName(folder, hash);
  std::vector<std::uint8_t> bytes;
  if (win32::readWholeFile(file, bytes)) {
    std::string reason;
    if (deserialize(bytes, data, hash, bullet, reason)) {
      ++physx::g_read;
      markUsed(file);
      return;
    }
    if (warn) warn("the collision cache file " + win32::toNativePath(file) + " is " + reason + ", building it again");
  }
  build(bullet);
  ++physx::g_built;
  const std::vector<std::uint8_t> written = serialize(bullet, data, hash);
  if (written.empty()) return;
  CreateDirectoryW(folder.c_str(), nullptr);
  // One piece or nothing: a write cut short never leaves a broken file.
  if (win32::writeWholeFileAtomic(file, written.data(), written.size())) pruneFolder(folder, file);
}
