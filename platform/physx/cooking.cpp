// Cooking into the layer's own byte form and reading it back.
#include <LinearMath/btConvexHullComputer.h>

#include <cstring>

#include "platform/physx/NxCloth.h"
#include "platform/physx/NxCooking.h"

namespace {
// Turns mesh descriptors into a checked byte format and reads that format back. Each cook function
// validates its descriptor, gathers a payload in a Writer and hands it to writeCooked, which puts
// a header with tag, version, size and checksum in front. The matching read function passes the
// stream through readCooked, which checks that header, and then parses the payload with a Reader.
// The tag keeps the four mesh kinds apart, and writer and reader must agree on the field order.
// Read results are gathered in a local object and moved to the caller's only after the last check
// has passed.
NxVec3 toNxVec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

constexpr NxU32 kVersion = 1;
// Bounds the allocation readCooked makes for a payload, whatever size the header claims.
constexpr NxU32 kMaxPayload = 256u * 1024u * 1024u;
// Four fields of 4 bytes: tag, version, payload size and payload CRC. writeCooked and readCooked
// both rely on this sum.
constexpr NxU32 kHeaderSize = 16;
// Coordinates beyond this are no game geometry (and overflow the collision
// structures' quantisation).
constexpr NxReal kMaxCoordinate = 1.0e6f;

// Table-driven CRC-32 in the common reflected form, one byte per step. The table is filled on the
// first call. Empty input yields 0, since the start value and the final xor cancel out.
NxU32 crc32(const NxU8* data, std::size_t size) {
  static NxU32 table[256];
  static bool ready = false;
  if (!ready) {
    for (NxU32 i = 0; i < 256; ++i) {
      NxU32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    ready = true;
  }
  NxU32 c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends values in little-endian byte order whatever the host's order, so 0x1234 through u16
// becomes the bytes 34 12. Floats go out as their bit pattern and therefore come back exactly.
class Writer {
 public:
  void u8(NxU8 v) { m_bytes.push_back(v); }
  void u16(NxU16 v) { u8(NxU8(v)), u8(NxU8(v >> 8)); }
  void u32(NxU32 v) {
    for (int i = 0; i < 4; ++i) u8(NxU8(v >> (8 * i)));
  }
  void f32(NxF32 f) {
    NxU32 v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void vec(const NxVec3& p) { f32(p.x), f32(p.y), f32(p.z); }
  std::vector<NxU8>& bytes() { return m_bytes; }

 private:
  std::vector<NxU8> m_bytes;
};

// Counterpart of Writer over memory it does not own, so the buffer must outlive it. The read
// methods do no bounds check: callers must first establish with has or left that enough bytes
// remain.
class Reader {
 public:
  Reader(const NxU8* data, std::size_t size) : m_data(data), m_size(size) {}
  // Subtracting, rather than adding n to the position, cannot overflow as long as m_pos stays
  // within m_size.
  bool has(std::size_t n) const { return m_size - m_pos >= n; }
  std::size_t left() const { return m_size - m_pos; }
  NxU8 u8() { return m_data[m_pos++]; }
  NxU16 u16() {
    NxU16 v = u8();
    return NxU16(v | (u8() << 8));
  }
  NxU32 u32() {
    NxU32 v = 0;
    for (int i = 0; i < 4; ++i) v |= NxU32(u8()) << (8 * i);
    return v;
  }
  NxF32 f32() {
    const NxU32 v = u32();
    NxF32 f;
    std::memcpy(&f, &v, 4);
    return f;
  }

 private:
  const NxU8* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// Called only once a payload is complete, so a cook function that rejects its input halfway has
// stored nothing in the stream.
void writeCooked(const char tag[4], std::vector<NxU8>& payload, NxStream& stream) {
  Writer header;
  for (int i = 0; i < 4; ++i) header.u8(NxU8(tag[i]));
  header.u32(kVersion);
  header.u32(NxU32(payload.size()));
  header.u32(crc32(payload.data(), payload.size()));
  stream.storeBuffer(header.bytes().data(), kHeaderSize);
  if (!payload.empty()) stream.storeBuffer(payload.data(), NxU32(payload.size()));
}

// Consumes the header and the payload from the stream, and does not rewind on failure. On false,
// error holds the reason; the returns use the comma operator to set it and yield false in one
// statement.
bool readCooked(const char tag[4], const NxStream& stream, std::vector<NxU8>& payload, std::string& error) {
  if (stream.getBytesLeft() < kHeaderSize) return error = "stream too short for a cooked header", false;
  NxU8 header[kHeaderSize];
  stream.readBuffer(header, kHeaderSize);
  if (stream.hasFailed()) return error = "stream too short for a cooked header", false;
  if (std::memcmp(header, tag, 4) != 0) return error = "not a cooked mesh of this kind", false;
  // The tag has been compared already, so reading starts behind it with the remaining 12 bytes:
  // version, size, CRC.
  Reader r(header + 4, kHeaderSize - 4);
  if (r.u32() != kVersion) return error = "unknown cooked format version", false;
  const NxU32 size = r.u32();
  const NxU32 crc = r.u32();
  // Must come before the resize: a damaged size field would otherwise cause a huge allocation. The
  // size may be smaller than what is left, so other data can follow the mesh in the same stream.
  if (size > kMaxPayload || size > stream.getBytesLeft()) return error = "cooked payload size out of range", false;
  payload.resize(size);
  if (size) stream.readBuffer(payload.data(), size);
  if (stream.hasFailed()) return error = "cooked payload cut short", false;
  if (crc32(payload.data(), payload.size()) != crc) return error = "cooked payload checksum mismatch", false;
  return true;
}

bool readPoints(Reader& r, NxU32 count, std::vector<NxVec3>& points, std::string& error) {
  // Dividing instead of multiplying count by 12 avoids overflow, and checking before the resize
  // keeps a wrong count from allocating. With 30 bytes left, 30 / 12 = 2, so a count of 3 is
  // refused.
  if (r.left() / 12 < count) return error = "vertex count beyond the payload", false;
  points.resize(count);
  for (NxVec3& p : points) {
    p.x = r.f32(), p.y = r.f32(), p.z = r.f32();
    // Needed besides the range check below, because a NaN compares false with the limit and would
    // pass it.
    if (!p.isFinite()) return error = "vertex not finite", false;
    if (std::abs(p.x) > kMaxCoordinate || std::abs(p.y) > kMaxCoordinate || std::abs(p.z) > kMaxCoordinate)
      return error = "vertex out of range", false;
  }
  return true;
}

// Copies with memcpy because a caller's stride need not keep the floats aligned. With a stride of
// 32, point 3 starts at byte 96; the bytes after its 12 are skipped.
NxVec3 pointAt(const void* base, NxU32 stride, NxU32 i) {
  const NxU8* p = static_cast<const NxU8*>(base) + std::size_t(stride) * i;
  NxF32 f[3];
  std::memcpy(f, p, 12);
  return {f[0], f[1], f[2]};
}

// Index k of element tri, widened to 32 bits. The stride leads to the element and k steps within
// it: with 16-bit indices and a stride of 6, corner 1 of triangle 2 lies at byte 12 + 2 = 14. The
// result is not checked against the vertex count, which is left to the callers.
NxU32 indexAt(const void* base, NxU32 stride, bool sixteen, NxU32 tri, NxU32 k) {
  const NxU8* p = static_cast<const NxU8*>(base) + std::size_t(stride) * tri;
  if (sixteen) {
    NxU16 v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
  }
  NxU32 v;
  std::memcpy(&v, p + 4 * k, 4);
  return v;
}

}  // namespace

bool NxConvexMeshDesc::isValid() const {
  if (numVertices < 4 || !points || pointStrideBytes < 12) return false;
  if (numVertices > 0xFFFF) return false;
  // The triangle list matters only when one is given and the hull is not to be computed. Three
  // indices take 6 bytes at 16 bits and 12 bytes at 32 bits. NxCookConvexMesh reads just the
  // points in either case.
  if (numTriangles && !(flags & NX_CF_COMPUTE_CONVEX)) {
    const NxU32 minStride = (flags & NX_CF_16_BIT_INDICES) ? 6 : 12;
    if (!triangles || triangleStrideBytes < minStride) return false;
  }
  return true;
}

bool NxSimpleTriangleMesh::isValid() const {
  if (numVertices < 3 || numTriangles < 1 || !points || !triangles) return false;
  if (pointStrideBytes < 12) return false;
  const NxU32 minStride = (flags & NX_MF_16_BIT_INDICES) ? 6 : 12;
  if (triangleStrideBytes < minStride) return false;
  // With 16-bit indices the vertex count may reach 65535, making 65534 the highest index in use.
  if ((flags & NX_MF_16_BIT_INDICES) && numVertices > 0xFFFF) return false;
  return true;
}

bool NxTriangleMeshDesc::isValid() const {
  if (!NxSimpleTriangleMesh::isValid()) return false;
  if (materialIndices && materialIndexStride < sizeof(NxMaterialIndex)) return false;
  // The value for no height field is let through by name; otherwise the axis must not lie beyond
  // NX_Z.
  if (heightFieldVerticalAxis != NX_NOT_HEIGHTFIELD && heightFieldVerticalAxis > NX_Z) return false;
  return NxIsFinite(heightFieldVerticalExtent) && NxIsFinite(convexEdgeThreshold);
}

// Cooking needs no set-up, so both arguments are ignored and the call succeeds.
bool NxInitCooking(NxUserAllocator*, NxUserOutputStream*) { return true; }
void NxCloseCooking() {}

bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) {
  if (!desc.isValid()) return false;
  // Copies the points into a tightly packed array, since the hull computer takes one base pointer
  // and stride, and each point is tested for finiteness on the way.
  std::vector<NxVec3> input(desc.numVertices);
  for (NxU32 i = 0; i < desc.numVertices; ++i) {
    input[i] = pointAt(desc.points, desc.pointStrideBytes, i);
    if (!input[i].isFinite()) return false;
  }
  btConvexHullComputer hull;
  const btScalar built = hull.compute(&input[0].x, sizeof(NxVec3), int(input.size()), 0.0f, 0.0f);
  // A closed solid has at least 4 corners and 4 faces, so points lying on one line or plane are
  // refused here.
  if (built < 0.0f || hull.vertices.size() < 4 || hull.faces.size() < 4) return false;

  // Only the hull's vertices are stored; points inside the hull are dropped. The faces are not
  // saved, and NxConvexMesh computes them again from these vertices.
  Writer w;
  w.u32(NxU32(hull.vertices.size()));
  for (int i = 0; i < hull.vertices.size(); ++i) {
    const btVector3& v = hull.vertices[i];
    w.vec({v.x(), v.y(), v.z()});
  }
  writeCooked("NXCV", w.bytes(), stream);
  return true;
}

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
  if (!desc.isValid()) return false;
  const bool sixteen = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
  const bool flip = (desc.flags & NX_MF_FLIPNORMALS) != 0;
  Writer w;
  w.u32(desc.numVertices);
  w.u32(desc.numTriangles);
  // Both flags are used up by cooking: indices are written with 32 bits and the winding is already
  // swapped below. Keeping them would describe the stored data wrongly.
  w.u32(desc.flags & ~NxU32(NX_MF_16_BIT_INDICES | NX_MF_FLIPNORMALS));
  w.u32(desc.heightFieldVerticalAxis);
  w.f32(desc.heightFieldVerticalExtent);
  w.f32(desc.convexEdgeThreshold);
  // Tells the reader whether a block of 16-bit material indices follows the triangles, and so
  // whether a triangle takes 12 or 14 bytes.
  w.u8(desc.materialIndices ? 1 : 0);
  for (NxU32 i = 0; i < desc.numVertices; ++i) {
    const NxVec3 p = pointAt(desc.points, desc.pointStrideBytes, i);
    if (!p.isFinite()) return false;
    w.vec(p);
  }
  for (NxU32 t = 0; t < desc.numTriangles; ++t) {
    NxU32 idx[3];
    for (NxU32 k = 0; k < 3; ++k) {
      idx[k] = indexAt(desc.triangles, desc.triangleStrideBytes, sixteen, t, k);
      if (idx[k] >= desc.numVertices) return false;
    }
    // Swapping two corners reverses the winding and so the normal: (0, 1, 2) becomes (0, 2, 1).
    if (flip) std::swap(idx[1], idx[2]);
    for (NxU32 v : idx) w.u32(v);
  }
  if (desc.materialIndices) {
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
      NxMaterialIndex m;
      std::memcpy(&m, static_cast<const NxU8*>(desc.materialIndices) + std::size_t(desc.materialIndexStride) * t,
                  sizeof m);
      w.u16(m);
    }
  }
  writeCooked("NXTM", w.bytes(), stream);
  return true;
}

bool NxReadCookedConvex(const NxStream& stream, NxCookedConvex& out, std::string& error) {
  std::vector<NxU8> payload;
  if (!readCooked("NXCV", stream, payload, error)) return false;
  Reader r(payload.data(), payload.size());
  if (!r.has(4)) return error = "convex payload too short", false;
  const NxU32 count = r.u32();
  if (count < 4) return error = "convex hull with fewer than 4 vertices", false;
  NxCookedConvex data;
  if (!readPoints(r, count, data.points, error)) return false;
  // The payload must be used up exactly; leftover bytes mean the count and the data disagree.
  if (r.left() != 0) return error = "convex payload has trailing bytes", false;
  out = std::move(data);
  return true;
}

bool NxReadCookedTriangleMesh(const NxStream& stream, NxCookedTriangleMesh& out, std::string& error) {
  std::vector<NxU8> payload;
  if (!readCooked("NXTM", stream, payload, error)) return false;
  Reader r(payload.data(), payload.size());
  // The fixed part is six 4-byte fields and the one-byte material marker, 6 * 4 + 1 = 25 bytes.
  // This single check covers the seven reads below.
  if (!r.has(25)) return error = "triangle mesh payload too short", false;
  NxCookedTriangleMesh data;
  const NxU32 numVertices = r.u32();
  const NxU32 numTriangles = r.u32();
  data.flags = r.u32();
  data.heightFieldAxis = r.u32();
  data.heightFieldExtent = r.f32();
  data.convexEdgeThreshold = r.f32();
  const NxU8 hasMaterials = r.u8();
  if (numVertices < 3 || numTriangles < 1) return error = "triangle mesh without triangles", false;
  if (hasMaterials > 1) return error = "bad material marker", false;
  if (!NxIsFinite(data.heightFieldExtent) || !NxIsFinite(data.convexEdgeThreshold))
    return error = "mesh parameter not finite", false;
  if (!readPoints(r, numVertices, data.points, error)) return false;
  const std::size_t perTriangle = 12 + (hasMaterials ? 2 : 0);
  // The division comes first so that the product in the second test cannot overflow; the second
  // test then refuses leftover bytes. Without materials, 41 bytes give 41 / 12 = 3, yet 3
  // triangles need 36, so the mesh is refused. Passing both also covers the unchecked reads of
  // indices and materials below.
  if (r.left() / perTriangle < numTriangles || r.left() != perTriangle * numTriangles)
    return error = "triangle data does not match the triangle count", false;
  data.triangles.resize(std::size_t(numTriangles) * 3);
  for (NxU32& v : data.triangles) {
    v = r.u32();
    if (v >= numVertices) return error = "triangle index out of range", false;
  }
  if (hasMaterials) {
    data.materials.resize(numTriangles);
    for (NxMaterialIndex& m : data.materials) m = r.u16();
  }
  out = std::move(data);
  return true;
}

NxConvexMesh::NxConvexMesh(NxCookedConvex data) : m_data(std::move(data)) {
  // Volume and centroid from the hull's faces, fanned into tetrahedra
  // with the first hull point.
  btConvexHullComputer hull;
  // With too few points or a failed hull, volume and centroid keep their initial values while the
  // points stay stored.
  if (m_data.points.size() < 4 ||
      hull.compute(&m_data.points[0].x, sizeof(NxVec3), int(m_data.points.size()), 0.0f, 0.0f) < 0.0f)
    return;
  const btVector3 o = hull.vertices.size() ? hull.vertices[0] : btVector3(0, 0, 0);
  double volume = 0.0;
  btVector3 weighted(0, 0, 0);
  for (int f = 0; f < hull.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    // Walks the face's ring of edges to collect its corners. These are indices into hull.vertices,
    // not m_data.points, whose order may differ. The size limit ends the walk should the ring fail
    // to return to its first edge.
    std::vector<int> poly;
    const btConvexHullComputer::Edge* e = first;
    do {
      poly.push_back(e->getSourceVertex());
      e = e->getNextEdgeOfFace();
    } while (e != first && poly.size() <= std::size_t(hull.vertices.size()));
    // Splits the face into triangles around its first corner, so 5 corners give 3 triangles, and
    // each forms a tetrahedron with o.
    for (std::size_t k = 1; k + 1 < poly.size(); ++k) {
      const btVector3 a = hull.vertices[poly[0]] - o, b = hull.vertices[poly[k]] - o,
                      c = hull.vertices[poly[k + 1]] - o;
      // Signed volume of the tetrahedron. Its centroid relative to o is (a + b + c) / 4, as o
      // itself counts as zero, hence the weight v / 4. For a, b, c one unit along x, y, z, v is
      // 1/6 and the centroid (1/4, 1/4, 1/4).
      const double v = a.dot(b.cross(c)) / 6.0;
      volume += v;
      weighted += (a + b + c) * btScalar(v / 4.0);
    }
  }
  // The sign depends only on the direction the faces wind. Both sums are negated together, which
  // leaves their quotient, the centroid, unchanged.
  if (volume < 0.0) volume = -volume, weighted = -weighted;
  m_volume = NxReal(volume);
  // The sums are relative to o, so o is added back. A zero volume is skipped to avoid dividing by
  // it.
  if (volume > 0.0) m_centroid = toNxVec(o + weighted / btScalar(volume));
}

// ---------------------------------------------------------------- cloth and soft-body meshes

bool NxClothMeshDesc::isValid() const {
  if (!NxSimpleTriangleMesh::isValid()) return false;
  if (vertexMasses && vertexMassStrideBytes < 4) return false;
  if (vertexFlags && vertexFlagStrideBytes < 4) return false;
  return NxIsFinite(weldingDistance) && weldingDistance >= 0.0f;
}

bool NxSoftBodyMeshDesc::isValid() const {
  if (numVertices < 4 || numTetrahedra < 1 || !vertices || !tetrahedra) return false;
  if (vertexStrideBytes < 12) return false;
  const bool sixteen = (flags & NX_SOFTBODY_MESH_16_BIT_INDICES) != 0;
  // A tetrahedron has four indices: 8 bytes at 16 bits, 16 bytes at 32 bits.
  if (tetrahedronStrideBytes < (sixteen ? 8u : 16u)) return false;
  if (sixteen && numVertices > 0xFFFF) return false;
  if (vertexMasses && vertexMassStrideBytes < 4) return false;
  if (vertexFlags && vertexFlagStrideBytes < 4) return false;
  return true;
}

namespace {

// Vertices of a cloth or soft-body descriptor into the writer; false for
// a coordinate that is not finite or out of range.
bool writePoints(Writer& w, const void* points, NxU32 stride, NxU32 count) {
  // Applies the same tests as readPoints, so points accepted here also pass when the mesh is read
  // back.
  for (NxU32 i = 0; i < count; ++i) {
    const NxVec3 p = pointAt(points, stride, i);
    if (!p.isFinite() || std::abs(p.x) > kMaxCoordinate || std::abs(p.y) > kMaxCoordinate ||
        std::abs(p.z) > kMaxCoordinate)
      return false;
    w.vec(p);
  }
  return true;
}

// Serves triangles and tetrahedra alike, since indexAt only steps k indices into the element; k
// may therefore be 3 here.
NxU32 cornerAt(const void* base, NxU32 stride, bool sixteen, NxU32 element, NxU32 k) {
  return indexAt(base, stride, sixteen, element, k);
}

}  // namespace

bool NxCookClothMesh(const NxClothMeshDesc& desc, NxStream& stream) {
  // The payload has no place for per-vertex masses or flags, so a descriptor carrying them is
  // refused rather than cooked without them.
  if (!desc.isValid() || desc.vertexMasses || desc.vertexFlags) return false;
  const bool sixteen = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
  Writer w;
  w.u32(desc.numVertices);
  w.u32(desc.numTriangles);
  w.u32(desc.flags & NxU32(NX_CLOTH_MESH_TEARABLE | NX_CLOTH_MESH_WELD_VERTICES));
  if (!writePoints(w, desc.points, desc.pointStrideBytes, desc.numVertices)) return false;
  for (NxU32 t = 0; t < desc.numTriangles; ++t) {
    NxU32 idx[3];
    for (NxU32 k = 0; k < 3; ++k) {
      idx[k] = cornerAt(desc.triangles, desc.triangleStrideBytes, sixteen, t, k);
      if (idx[k] >= desc.numVertices) return false;
    }
    // The flip is applied to the stored indices, and the flag itself is masked out of the flags
    // written above.
    if (desc.flags & NX_MF_FLIPNORMALS) std::swap(idx[1], idx[2]);
    for (NxU32 v : idx) w.u32(v);
  }
  writeCooked("NXCL", w.bytes(), stream);
  return true;
}

bool NxCookSoftBodyMesh(const NxSoftBodyMeshDesc& desc, NxStream& stream) {
  if (!desc.isValid() || desc.vertexMasses || desc.vertexFlags) return false;
  const bool sixteen = (desc.flags & NX_SOFTBODY_MESH_16_BIT_INDICES) != 0;
  Writer w;
  w.u32(desc.numVertices);
  w.u32(desc.numTetrahedra);
  // Soft bodies store no flags, but the field keeps the three-number start that readElements
  // expects of both kinds.
  w.u32(0);
  if (!writePoints(w, desc.vertices, desc.vertexStrideBytes, desc.numVertices)) return false;
  for (NxU32 t = 0; t < desc.numTetrahedra; ++t) {
    for (NxU32 k = 0; k < 4; ++k) {
      const NxU32 v = cornerAt(desc.tetrahedra, desc.tetrahedronStrideBytes, sixteen, t, k);
      if (v >= desc.numVertices) return false;
      w.u32(v);
    }
  }
  writeCooked("NXSB", w.bytes(), stream);
  return true;
}

namespace {

// Vertex count, element count, flags, points and elements of `corners`
// indices each.
bool readElements(const char tag[4], const NxStream& stream, NxU32 corners, NxU32 minVertices,
                  std::vector<NxVec3>& points, std::vector<NxU32>& elements, NxU32& flags, std::string& error) {
  // Fills the caller's vectors as it goes, so after a failure they may hold part of a mesh. Both
  // callers pass members of a local object and drop it in that case.
  std::vector<NxU8> payload;
  if (!readCooked(tag, stream, payload, error)) return false;
  Reader r(payload.data(), payload.size());
  if (!r.has(12)) return error = "mesh payload too short", false;
  const NxU32 numVertices = r.u32();
  const NxU32 numElements = r.u32();
  flags = r.u32();
  if (numVertices < minVertices || numElements < 1) return error = "mesh without elements", false;
  if (!readPoints(r, numVertices, points, error)) return false;
  // Bytes per element: 12 for a triangle, 16 for a tetrahedron. As with triangle meshes, dividing
  // first guards the product and the equality refuses leftover bytes.
  const std::size_t per = 4u * corners;
  if (r.left() / per < numElements || r.left() != per * numElements)
    return error = "element data does not match the element count", false;
  elements.resize(std::size_t(numElements) * corners);
  for (NxU32& v : elements) {
    v = r.u32();
    if (v >= numVertices) return error = "element index out of range", false;
  }
  return true;
}

}  // namespace

bool NxReadCookedClothMesh(const NxStream& stream, NxCookedClothMesh& out, std::string& error) {
  NxCookedClothMesh data;
  // Three corners per element and at least three vertices; the soft-body reader passes four for
  // both.
  if (!readElements("NXCL", stream, 3, 3, data.points, data.triangles, data.flags, error)) return false;
  out = std::move(data);
  return true;
}

bool NxReadCookedSoftBodyMesh(const NxStream& stream, NxCookedSoftBodyMesh& out, std::string& error) {
  NxCookedSoftBodyMesh data;
  if (!readElements("NXSB", stream, 4, 4, data.points, data.tetrahedra, data.flags, error)) return false;
  out = std::move(data);
  return true;
}
