/*
 * Fills a box with cells of five tetrahedra, drops those that the render mesh does not reach, and
 * turns the rest into arrays for a PhysX soft body. calc builds the cells and marks the used
 * tetrahedra. createDesc then welds them and ties render vertices to them. Both work from the same
 * mesh pointer and scale, so these must be set before calc, stay unchanged until createDesc has
 * run, and the mesh must outlive both calls. A failed vertex buffer lock is logged and ends the
 * method early, keeping what was built so far.
 */
#include "engine/objectkinds/TetraMesh.h"

#include <cstring>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/Mesh.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/physx/NxCloth.h"

namespace Trov {

namespace {

float det(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

void logTetraFailedCall(const char* signature, int line, const char* call) {
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR, failedCallText(signature, line, call) + L"\n", true);
}

// Both splits cut four corners off the cube around a central tetrahedron, 0 2 5 7 in kEven and 3 1
// 4 6 in kOdd. Their face diagonals mirror each other: an even cell cuts its +x face along 2-5,
// which are corners 3 and 4 of the odd neighbour, and that one cuts along 3-4. Changing one table
// alone breaks this match.
constexpr std::int32_t kEven[5][4] = {{0, 5, 2, 1}, {0, 7, 3, 2}, {0, 2, 5, 7}, {2, 7, 6, 5}, {0, 7, 5, 4}};
constexpr std::int32_t kOdd[5][4] = {{0, 4, 3, 1}, {1, 6, 3, 2}, {3, 1, 4, 6}, {1, 6, 5, 4}, {3, 7, 6, 4}};

}  // namespace

D3DXVECTOR3 computeBarycentric(const D3DXVECTOR3& p, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                               const D3DXVECTOR3& p2, const D3DXVECTOR3& p3) {
  const D3DXVECTOR3 d = p - p3, e0 = p0 - p3, e1 = p1 - p3, e2 = p2 - p3;
  const float D = det(e0, e1, e2);
  // Cramer's rule: each weight is the determinant with d in place of one edge, over D. With p3 at
  // the origin, unit axes as edges and p = (0.2, 0.3, 0.1), D is 1 and the weights are 0.2, 0.3
  // and 0.1, leaving 0.4 for p3.
  const D3DXVECTOR3 b(det(d, e1, e2), det(e0, d, e2), det(e0, e1, d));
  if (D == 0.0f) return b;
  return D3DXVECTOR3(b.x / D, b.y / D, b.z / D);
}

TetraMesh::Cell::Cell(const D3DXVECTOR3& c, const D3DXVECTOR3& s, bool odd, bool initial) {
  // Corners 0 to 3 run round the face at -h.z and 4 to 7 repeat them at +h.z; the tetrahedron
  // tables depend on this numbering.
  const D3DXVECTOR3 h = s * 0.5f;
  for (int i = 0; i < 8; ++i) {
    const bool px = i == 1 || i == 2 || i == 5 || i == 6;
    const bool py = i == 2 || i == 3 || i == 6 || i == 7;
    const bool pz = i >= 4;
    corner[i] = D3DXVECTOR3(px ? c.x + h.x : c.x - h.x, py ? c.y + h.y : c.y - h.y, pz ? c.z + h.z : c.z - h.z);
  }
  const auto& table = odd ? kOdd : kEven;
  for (int t = 0; t < 5; ++t) {
    for (int k = 0; k < 4; ++k) tetra[t][k] = table[t][k];
    used[t] = initial;
  }
}

void TetraMesh::Cell::collect(std::vector<D3DXVECTOR3>& corners, std::vector<std::int32_t>& tetras) const {
  corners.clear();
  tetras.clear();
  std::int32_t place[8];
  bool cornerUsed[8] = {};
  for (int t = 0; t < 5; ++t)
    if (used[t])
      for (int k = 0; k < 4; ++k) cornerUsed[tetra[t][k]] = true;
  for (int i = 0; i < 8; ++i) {
    // The -1 of an unused corner is never read below, since a used tetrahedron has all four
    // corners marked.
    place[i] = -1;
    if (!cornerUsed[i]) continue;
    place[i] = static_cast<std::int32_t>(corners.size());
    corners.push_back(corner[i]);
  }
  for (int t = 0; t < 5; ++t)
    if (used[t])
      for (int k = 0; k < 4; ++k) tetras.push_back(place[tetra[t][k]]);
}

void TetraMesh::Cell::markInside(Mesh& mesh, const D3DXVECTOR3& origin, const D3DXVECTOR3& scale) {
  if (!mesh.m_mesh) return;
  for (int k = 0; k < 8; ++k) {
    const D3DXVECTOR3 target(scale.x != 0.0f ? corner[k].x / scale.x : corner[k].x,
                             scale.y != 0.0f ? corner[k].y / scale.y : corner[k].y,
                             scale.z != 0.0f ? corner[k].z / scale.z : corner[k].z);
    // Left unnormalised so that distance counts in fractions of the way: 0.5 is halfway and 1 is
    // the corner itself, which the test against 1.0f relies on.
    const D3DXVECTOR3 direction = target - origin;
    BOOL hit = FALSE;
    DWORD face = 0, count = 0;
    FLOAT u = 0, v = 0, distance = 0;
    ID3DXBuffer* all = nullptr;
    if (FAILED(D3DXIntersect(mesh.m_mesh, &origin, &direction, &hit, &face, &u, &v, &distance, &all, &count))) continue;
    if (all) all->Release();
    if (!hit || count % 2 == 0 || distance < 0.0f || distance > 1.0f) continue;
    for (int t = 0; t < 5; ++t)
      for (int c = 0; c < 4; ++c)
        if (tetra[t][c] == k) used[t] = true;
  }
}

void TetraMesh::calc(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int nx, int ny, int nz) {
  m_cells.clear();
  if (nx < 1 || ny < 1 || nz < 1) return;
  const D3DXVECTOR3 s((a.x - b.x) / nx, (a.y - b.y) / ny, (a.z - b.z) / nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        // Cell centre: with b.x = 0, a.x = 4 and nx = 4 the edge is 1, and i = 2 gives 2.5. The
        // parity of i + j + k alternates the two splits between face neighbours.
        const D3DXVECTOR3 c(b.x + (i * s.x + s.x / 2), b.y + (j * s.y + s.y / 2), b.z + (k * s.z + s.z / 2));
        m_cells.emplace_back(c, s, ((i + j + k) & 1) != 0, m_mesh == nullptr);
      }
  // A Mesh without a D3DX mesh leaves all tetrahedra unused, because the cells start as used only
  // when m_mesh is null.
  if (!m_mesh || !m_mesh->m_mesh) return;
  ID3DXMesh* mesh = m_mesh->m_mesh;
  BYTE* pvertices = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&pvertices))) || !pvertices) {
    logTetraFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_mesh->m_mesh->LockVertexBuffer(0,(VOID**)&pvertices)");
    return;
  }
  D3DXVECTOR3 origin;
  // Reads the first twelve bytes of the buffer, so the position must be the first element of the
  // vertex.
  std::memcpy(&origin, pvertices, sizeof origin);
  if (FAILED(mesh->UnlockVertexBuffer()))
    logTetraFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_mesh->m_mesh->UnlockVertexBuffer()");
  for (Cell& cell : m_cells) cell.markInside(*m_mesh, origin, m_scale);
}

void TetraMesh::createDesc(NxSoftBodyMeshDesc& desc, std::vector<TetraLink>& links) const {
  std::vector<D3DXVECTOR3> vertices;
  std::vector<std::int32_t> tetras;
  std::vector<D3DXVECTOR3> local;
  std::vector<std::int32_t> localTetras;
  for (const Cell& cell : m_cells) {
    cell.collect(local, localTetras);
    std::vector<std::int32_t> map(local.size());
    for (std::size_t v = 0; v < local.size(); ++v) {
      std::int32_t found = -1;
      for (std::size_t w = 0; w < vertices.size() && found < 0; ++w) {
        const D3DXVECTOR3 d = vertices[w] - local[v];
        // Compares squared lengths, so corners up to 0.1 apart become one vertex. Cell edges must
        // be longer than that, or a cell's own corners merge.
        if (d.x * d.x + d.y * d.y + d.z * d.z <= 0.01f) found = static_cast<std::int32_t>(w);
      }
      if (found < 0) {
        found = static_cast<std::int32_t>(vertices.size());
        vertices.push_back(local[v]);
      }
      map[v] = found;
    }
    for (std::int32_t t : localTetras) tetras.push_back(map[static_cast<std::size_t>(t)]);
  }
  // Overwrites the descriptor, so arrays it still holds from an earlier call must be freed
  // beforehand.
  desc = NxSoftBodyMeshDesc();
  desc.numVertices = static_cast<NxU32>(vertices.size());
  desc.numTetrahedra = static_cast<NxU32>(tetras.size() / 4);
  desc.vertexStrideBytes = 12;
  desc.tetrahedronStrideBytes = 16;
  desc.vertexMassStrideBytes = desc.vertexFlagStrideBytes = 4;
  auto* v = new NxVec3[vertices.size()];
  for (std::size_t i = 0; i < vertices.size(); ++i) v[i] = NxVec3(vertices[i].x, vertices[i].y, vertices[i].z);
  auto* t = new NxU32[tetras.size()];
  for (std::size_t i = 0; i < tetras.size(); ++i) t[i] = static_cast<NxU32>(tetras[i]);
  desc.vertices = v;
  desc.tetrahedra = t;

  if (!m_mesh || !m_mesh->m_mesh) return;
  ID3DXMesh* mesh = m_mesh->m_mesh;
  BYTE* pvertices = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&pvertices))) || !pvertices) {
    logTetraFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_mesh->m_mesh->LockVertexBuffer(0,(VOID**)&pvertices)");
    return;
  }
  const DWORD count = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
  for (DWORD r = 0; r < count; ++r) {
    const auto* f = reinterpret_cast<const float*>(pvertices + std::size_t(r) * stride);
    // Brings the vertex into the units of the grid, the reverse of the division in markInside:
    // with a scale of 2, 1.5 becomes 3.
    const D3DXVECTOR3 p(f[0] * m_scale.x, f[1] * m_scale.y, f[2] * m_scale.z);
    for (std::size_t k = 0; k + 4 <= tetras.size(); k += 4) {
      const D3DXVECTOR3 b = computeBarycentric(p, vertices[tetras[k]], vertices[tetras[k + 1]], vertices[tetras[k + 2]],
                                               vertices[tetras[k + 3]]);
      // The bounds are inclusive, so a vertex on a shared face fits several tetrahedra; the first
      // one wins and the break keeps it to a single link. A vertex that passes for none gets no
      // link. Links are appended, so the caller passes an empty list.
      if (b.x >= 0.0f && b.y >= 0.0f && b.z >= 0.0f && b.x + b.y + b.z <= 1.0f) {
        links.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(k / 4), b.x, b.y, b.z});
        break;
      }
    }
  }
  if (FAILED(mesh->UnlockVertexBuffer()))
    logTetraFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_mesh->m_mesh->UnlockVertexBuffer()");
}

}  // namespace Trov
