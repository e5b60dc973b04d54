// Operations over any mesh: normals, tangent frames and ray tests. They work
// through the mesh's public interface (locks and declaration).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/meshimpl.h"

using namespace d3dx::detail;

namespace {

// Computes vertex normals and tangent frames and casts rays against triangles, working on copies
// of the mesh's buffers. Work starts in readMesh, which fills a MeshData with the declaration,
// 32-bit indices and decoded positions and, for callers that change vertices, also hands back the
// raw vertex bytes. Those callers overwrite single elements in the raw copy and store it in one go
// through writeVertexBytes, so a failed check before that leaves the caller's mesh unchanged.
// Element pointers from findElement point into MeshData's own declaration, which must therefore
// stay alive and unmodified while they are in use.
struct MeshData {
  std::vector<D3DVERTEXELEMENT9> decl;
  DWORD stride = 0, numVertices = 0, numFaces = 0;
  std::vector<DWORD> indices;
  std::vector<D3DXVECTOR3> positions;
};

// Fails when the declaration has no end record, no elements or no position 0. The vertex bytes are
// copied only on request; the ray tests do without them.
bool readMesh(ID3DXBaseMesh* mesh, MeshData& d, std::vector<BYTE>* vertexBytes = nullptr) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(mesh->GetDeclaration(decl))) return false;
  const int n = declLength(decl);
  if (n <= 0) return false;
  // The extra element is the end record. It has to be kept because the tangent code passes this
  // array to CloneMesh as a complete declaration.
  d.decl.assign(decl, decl + n + 1);
  d.stride = mesh->GetNumBytesPerVertex();
  d.numVertices = mesh->GetNumVertices();
  d.numFaces = mesh->GetNumFaces();
  const D3DVERTEXELEMENT9* pos = findElement(d.decl, D3DDECLUSAGE_POSITION, 0);
  if (!pos) return false;
  void* p = nullptr;
  if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &p)) || !p) return false;
  d.indices.resize(static_cast<std::size_t>(d.numFaces) * 3);
  if (mesh->GetOptions() & D3DXMESH_32BIT) {
    std::memcpy(d.indices.data(), p, d.indices.size() * 4);
  } else {
    const WORD* w = static_cast<const WORD*>(p);
    for (std::size_t i = 0; i < d.indices.size(); ++i) d.indices[i] = w[i];
  }
  mesh->UnlockIndexBuffer();
  // An index past the last vertex is redirected to vertex 0, since the loops over faces index
  // positions and per-vertex sums without a check of their own.
  for (DWORD& i : d.indices)
    if (i >= d.numVertices) i = 0;
  if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &p)) || !p) return false;
  const BYTE* b = static_cast<const BYTE*>(p);
  d.positions.resize(d.numVertices);
  for (DWORD v = 0; v < d.numVertices; ++v) {
    float f[4];
    decodeElement(pos->Type, b + static_cast<std::size_t>(v) * d.stride + pos->Offset, f);
    d.positions[v] = D3DXVECTOR3(f[0], f[1], f[2]);
  }
  // Raw bytes keep elements that are not recomputed, such as colors, bit for bit through the later
  // write back.
  if (vertexBytes) vertexBytes->assign(b, b + static_cast<std::size_t>(d.stride) * d.numVertices);
  mesh->UnlockVertexBuffer();
  return true;
}

// Overwrites the buffer from its start, so the target needs the same stride and vertex count as
// the mesh the bytes were read from.
bool writeVertexBytes(ID3DXBaseMesh* mesh, const std::vector<BYTE>& bytes) {
  void* p = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, &p)) || !p) return false;
  std::memcpy(p, bytes.data(), bytes.size());
  mesh->UnlockVertexBuffer();
  return true;
}

D3DXVECTOR3 normalized(const D3DXVECTOR3& v) {
  D3DXVECTOR3 r;
  D3DXVec3Normalize(&r, &v);
  return r;
}

// Angle at a, in radians, between the edges to b and c. For a = (0,0,0), b = (1,0,0), c = (0,1,0)
// the dot product is 0 and the result about 1.571.
float cornerAngle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
  const D3DXVECTOR3 u = normalized(b - a), v = normalized(c - a);
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos would return
  // NaN and spoil the whole vertex sum.
  const float d = std::clamp(D3DXVec3Dot(&u, &v), -1.0f, 1.0f);
  return std::acos(d);
}

// Corner-angle weighted vertex normals; groups (point representatives) share
// their sum when given.
std::vector<D3DXVECTOR3> vertexNormals(const MeshData& d, const std::vector<DWORD>* groups, bool invert) {
  std::vector<D3DXVECTOR3> sum(d.numVertices, D3DXVECTOR3(0, 0, 0));
  for (DWORD f = 0; f < d.numFaces; ++f) {
    const DWORD i[3] = {d.indices[f * 3], d.indices[f * 3 + 1], d.indices[f * 3 + 2]};
    const D3DXVECTOR3 e1 = d.positions[i[1]] - d.positions[i[0]];
    const D3DXVECTOR3 e2 = d.positions[i[2]] - d.positions[i[0]];
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    // A triangle without area has no direction to contribute, so it is left out before the
    // division by length.
    if (D3DXVec3LengthSq(&n) == 0.0f) continue;
    n = normalized(n);
    if (invert) n = -n;
    for (int k = 0; k < 3; ++k) {
      const float w = cornerAngle(d.positions[i[k]], d.positions[i[(k + 1) % 3]], d.positions[i[(k + 2) % 3]]);
      // Corners are summed in the slot of their representative. If vertices 2 and 5 both have
      // representative 2, both add to sum[2], slot 5 stays zero, and the final loop reads sum[2]
      // for both.
      const DWORD target = groups ? (*groups)[i[k]] : i[k];
      sum[target] += n * w;
    }
  }
  std::vector<D3DXVECTOR3> out(d.numVertices);
  for (DWORD v = 0; v < d.numVertices; ++v) out[v] = normalized(sum[groups ? (*groups)[v] : v]);
  return out;
}

// Changes only the byte copy; nothing reaches the mesh until writeVertexBytes runs.
void writeElement(std::vector<BYTE>& bytes, const MeshData& d, const D3DVERTEXELEMENT9& e, DWORD v,
                  const D3DXVECTOR3& value) {
  const float f[4] = {value.x, value.y, value.z, 0.0f};
  encodeElement(e.Type, f, bytes.data() + static_cast<std::size_t>(v) * d.stride + e.Offset);
}

// Expects a unit n, as the subtraction removes the whole normal component only then. The y axis
// replaces x when n is nearly along x, where the remainder would shrink towards zero: n = (1,0,0)
// gives (0,1,0), while n = (0,0,1) gives (1,0,0).
D3DXVECTOR3 anyPerpendicular(const D3DXVECTOR3& n) {
  D3DXVECTOR3 axis = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
  D3DXVECTOR3 t = axis - n * D3DXVec3Dot(&n, &axis);
  return normalized(t);
}

}  // namespace

// Needs an existing normal 0 element, as none is added. With adjacency, vertices that share a
// point representative receive the same normal; without it, duplicates along a seam are computed
// separately.
HRESULT D3DXComputeNormals(LPD3DXBASEMESH mesh, const DWORD* adjacency) {
  if (!mesh) return D3DERR_INVALIDCALL;
  MeshData d;
  std::vector<BYTE> bytes;
  if (!readMesh(mesh, d, &bytes)) return D3DERR_INVALIDCALL;
  const D3DVERTEXELEMENT9* ne = findElement(d.decl, D3DDECLUSAGE_NORMAL, 0);
  if (!ne) return D3DERR_INVALIDCALL;
  std::vector<DWORD> reps;
  if (adjacency) {
    reps.resize(d.numVertices);
    if (FAILED(mesh->ConvertAdjacencyToPointReps(adjacency, reps.data()))) return D3DERR_INVALIDCALL;
  }
  const std::vector<D3DXVECTOR3> normals = vertexNormals(d, adjacency ? &reps : nullptr, false);
  for (DWORD v = 0; v < d.numVertices; ++v) writeElement(bytes, d, *ne, v, normals[v]);
  return writeVertexBytes(mesh, bytes) ? D3D_OK : D3DERR_INVALIDCALL;
}

// Solves the texture directions per face, sums them per vertex, then fits each sum to the vertex
// normal. Adjacency affects only computed normals: tangent sums are kept per vertex index. The
// three threshold arguments are ignored and no vertices are split.
HRESULT D3DXComputeTangentFrameEx(ID3DXMesh* mesh, DWORD textureInSemantic, DWORD textureInIndex,
                                  DWORD uPartialOutSemantic, DWORD uPartialOutIndex, DWORD vPartialOutSemantic,
                                  DWORD vPartialOutIndex, DWORD normalOutSemantic, DWORD normalOutIndex, DWORD options,
                                  const DWORD* adjacency, FLOAT /*partialEdgeThreshold*/,
                                  FLOAT /*singularPointThreshold*/, FLOAT /*normalEdgeThreshold*/, ID3DXMesh** outMesh,
                                  ID3DXBuffer** vertexMapping) {
  // Cleared before any check, so that an early error return leaves null in both outputs.
  if (outMesh) *outMesh = nullptr;
  if (vertexMapping) *vertexMapping = nullptr;
  const bool inPlace = (options & D3DXTANGENT_GENERATE_IN_PLACE) != 0;
  if (!mesh || (!inPlace && !outMesh)) return D3DERR_INVALIDCALL;
  MeshData d;
  std::vector<BYTE> bytes;
  if (!readMesh(mesh, d, &bytes)) return D3DERR_INVALIDCALL;
  // D3DX_DEFAULT marks an output that is not wanted. Values above 255 are refused because the cast
  // to BYTE would wrap them: 256 would become 0 and match the position.
  auto element = [&](DWORD usage, DWORD index) -> const D3DVERTEXELEMENT9* {
    if (usage == D3DX_DEFAULT || usage > 255 || index > 255) return nullptr;
    return findElement(d.decl, static_cast<BYTE>(usage), static_cast<BYTE>(index));
  };
  const D3DVERTEXELEMENT9* tex = element(textureInSemantic, textureInIndex);
  const D3DVERTEXELEMENT9* tanOut = element(uPartialOutSemantic, uPartialOutIndex);
  const D3DVERTEXELEMENT9* binOut = element(vPartialOutSemantic, vPartialOutIndex);
  const D3DVERTEXELEMENT9* norOut = element(normalOutSemantic, normalOutIndex);
  // A one-component coordinate decodes with v = 0 everywhere, which leaves no v direction to solve
  // for. An output that was asked for but is absent is an error; one passed as D3DX_DEFAULT is
  // simply skipped.
  if (!tex || tex->Type == D3DDECLTYPE_FLOAT1 || (uPartialOutSemantic != D3DX_DEFAULT && !tanOut) ||
      (vPartialOutSemantic != D3DX_DEFAULT && !binOut) || (normalOutSemantic != D3DX_DEFAULT && !norOut)) {
    meshLog("D3DXComputeTangentFrameEx: the mesh lacks an input or output element");
    return D3DERR_INVALIDCALL;
  }

  // Normals: computed, or read from the output normal (else normal 0).
  const bool calcNormals = (options & D3DXTANGENT_CALCULATE_NORMALS) != 0;
  std::vector<D3DXVECTOR3> normals;
  const D3DVERTEXELEMENT9* norIn = norOut ? norOut : findElement(d.decl, D3DDECLUSAGE_NORMAL, 0);
  // Normals are also computed without the flag when there is no element to read them from; they
  // then serve the frame only and are not stored.
  if (calcNormals || !norIn) {
    std::vector<DWORD> reps;
    if (adjacency) {
      reps.resize(d.numVertices);
      mesh->ConvertAdjacencyToPointReps(adjacency, reps.data());
    }
    normals = vertexNormals(d, adjacency ? &reps : nullptr, (options & D3DXTANGENT_WIND_CW) != 0);
  } else {
    normals.resize(d.numVertices);
    for (DWORD v = 0; v < d.numVertices; ++v) {
      float f[4];
      decodeElement(norIn->Type, bytes.data() + static_cast<std::size_t>(v) * d.stride + norIn->Offset, f);
      normals[v] = normalized(D3DXVECTOR3(f[0], f[1], f[2]));
    }
  }

  std::vector<D3DXVECTOR2> uv(d.numVertices);
  for (DWORD v = 0; v < d.numVertices; ++v) {
    float f[4];
    decodeElement(tex->Type, bytes.data() + static_cast<std::size_t>(v) * d.stride + tex->Offset, f);
    uv[v] = D3DXVECTOR2(f[0], f[1]);
  }

  std::vector<D3DXVECTOR3> tan(d.numVertices, D3DXVECTOR3(0, 0, 0)), bin(d.numVertices, D3DXVECTOR3(0, 0, 0));
  const bool normalizePartials = !(options & D3DXTANGENT_DONT_NORMALIZE_PARTIALS);
  for (DWORD f = 0; f < d.numFaces; ++f) {
    const DWORD i[3] = {d.indices[f * 3], d.indices[f * 3 + 1], d.indices[f * 3 + 2]};
    const D3DXVECTOR3 e1 = d.positions[i[1]] - d.positions[i[0]];
    const D3DXVECTOR3 e2 = d.positions[i[2]] - d.positions[i[0]];
    const float du1 = uv[i[1]].x - uv[i[0]].x, dv1 = uv[i[1]].y - uv[i[0]].y;
    const float du2 = uv[i[2]].x - uv[i[0]].x, dv2 = uv[i[2]].y - uv[i[0]].y;
    // Determinant of the two texture edges, used to solve e1 = t*du1 + b*dv1 and e2 = t*du2 +
    // b*dv2. With e1 = (2,0,0), e2 = (0,2,0) and texture edges (1,0) and (0,1), r is 1, t is
    // (2,0,0) and b is (0,2,0). Mirrored mapping makes r negative.
    const float r = du1 * dv2 - du2 * dv1;
    if (std::fabs(r) < 1e-12f) continue;  // no texture direction on this face
    D3DXVECTOR3 t = (e1 * dv2 - e2 * dv1) / r;
    D3DXVECTOR3 b = (e2 * du1 - e1 * du2) / r;
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &e1, &e2);
    // This is twice the triangle's area; the common factor drops out when the sums are normalized.
    const float area = D3DXVec3Length(&c);
    // With unit partials a face counts by its weight alone. Otherwise faces whose texture is
    // stretched have longer partials and pull the sum harder. The final vectors are normalized in
    // either case.
    if (normalizePartials) {
      t = normalized(t);
      b = normalized(b);
    }
    for (int k = 0; k < 3; ++k) {
      float w = 1.0f;
      // Area takes precedence if both weight flags are set; with neither, the corner angle is
      // used.
      if (options & D3DXTANGENT_WEIGHT_BY_AREA) w = area;
      else if (!(options & D3DXTANGENT_WEIGHT_EQUAL))
        w = cornerAngle(d.positions[i[k]], d.positions[i[(k + 1) % 3]], d.positions[i[(k + 2) % 3]]);
      tan[i[k]] += t * w;
      bin[i[k]] += b * w;
    }
  }

  const bool orthogonalize = !(options & D3DXTANGENT_DONT_ORTHOGONALIZE);
  const bool fromV = (options & D3DXTANGENT_ORTHOGONALIZE_FROM_V) != 0;
  for (DWORD v = 0; v < d.numVertices; ++v) {
    const D3DXVECTOR3& n = normals[v];
    D3DXVECTOR3 t = tan[v], b = bin[v];
    // A zero normal, as on a vertex used by no face with area, cannot guide the fit, so that
    // vertex only gets its sums normalized.
    if (orthogonalize && D3DXVec3LengthSq(&n) > 0.0f) {
      // These are references to t and b, so the assignments at the end of the block change the
      // vectors that get written. The first direction is kept as closely as possible; the second
      // is rebuilt from it.
      D3DXVECTOR3& first = fromV ? b : t;
      D3DXVECTOR3& second = fromV ? t : b;
      // Removes the part along the normal: n = (0,0,1) and first = (0.6,0,0.8) leave (0.6,0,0),
      // normalized to (1,0,0).
      D3DXVECTOR3 f = first - n * D3DXVec3Dot(&n, &first);
      if (D3DXVec3LengthSq(&f) < 1e-20f) {
        // No usable direction: any frame around the normal, keeping the other
        // direction's sense when there is one.
        D3DXVECTOR3 s = second - n * D3DXVec3Dot(&n, &second);
        if (D3DXVec3LengthSq(&s) > 1e-20f) {
          s = normalized(s);
          // The operand order depends on which direction comes first; after the sign test below,
          // second ends up along s in both cases.
          D3DXVec3Cross(&f, fromV ? &s : &n, fromV ? &n : &s);
        } else {
          f = anyPerpendicular(n);
        }
      }
      f = normalized(f);
      D3DXVECTOR3 s;
      D3DXVec3Cross(&s, &n, &f);
      // The cross product gives one fixed handedness, so it is flipped to agree with the summed
      // direction. For n = (0,0,1) and f = (1,0,0) it yields (0,1,0); a summed second of (0,-1,0)
      // turns it round, which preserves mirrored texture mapping.
      if (D3DXVec3Dot(&s, &second) < 0.0f) s = -s;
      first = f;
      second = normalized(s);
    } else {
      t = normalized(t);
      b = normalized(b);
    }
    if (tanOut) writeElement(bytes, d, *tanOut, v, t);
    if (binOut) writeElement(bytes, d, *binOut, v, b);
    // Also reached when the normals were read from this element, which then gets them back
    // normalized.
    if (norOut) writeElement(bytes, d, *norOut, v, n);
  }

  ID3DXMesh* target = mesh;
  if (!inPlace) {
    IDirect3DDevice9* device = nullptr;
    HRESULT hr = mesh->GetDevice(&device);
    if (FAILED(hr)) return hr;
    // Same options and declaration keep the clone's vertex layout equal to that of the byte copy,
    // which is then written over it whole.
    hr = mesh->CloneMesh(mesh->GetOptions(), d.decl.data(), device, &target);
    // GetDevice added a reference for this function, so it is given back whether or not the clone
    // succeeded.
    device->Release();
    if (FAILED(hr)) return hr;
  }
  if (!writeVertexBytes(target, bytes)) {
    // Only a clone made here is released; the caller's mesh keeps its reference.
    if (target != mesh) target->Release();
    return D3DERR_INVALIDCALL;
  }
  if (!inPlace) *outMesh = target;
  if (vertexMapping) {
    ID3DXBuffer* b = newBuffer(static_cast<std::size_t>(d.numVertices) * sizeof(DWORD));
    if (b) {
      DWORD* m = static_cast<DWORD*>(b->GetBufferPointer());
      // Vertices are neither split nor reordered, so the mapping is the identity.
      for (DWORD v = 0; v < d.numVertices; ++v) m[v] = v;
    }
    *vertexMapping = b;
  }
  return D3D_OK;
}

// In-place form with fixed elements: texture coordinate 0 in, tangent 0 and binormal 0 out, all of
// which must exist. Normal 0 is an output only when normals are to be calculated; otherwise it is
// read and left as it is.
HRESULT D3DXComputeTangentFrame(ID3DXMesh* mesh, DWORD options) {
  const bool calcNormals = (options & D3DXTANGENT_CALCULATE_NORMALS) != 0;
  return D3DXComputeTangentFrameEx(mesh, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0, D3DDECLUSAGE_BINORMAL, 0,
                                   calcNormals ? DWORD{D3DDECLUSAGE_NORMAL} : D3DX_DEFAULT, 0,
                                   options | D3DXTANGENT_GENERATE_IN_PLACE, nullptr, 0.01f, 0.25f, 0.01f, nullptr,
                                   nullptr);
}

namespace {

// Tests the faces one by one and gathers all hits before picking the nearest. A null attribId
// means the whole mesh. Only hit is a required output; on a miss faceIndex, u, v and dist are left
// untouched.
HRESULT intersect(LPD3DXBASEMESH mesh, const DWORD* attribId, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir,
                  BOOL* hit, DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, LPD3DXBUFFER* allHits,
                  DWORD* countOfHits) {
  if (hit) *hit = FALSE;
  if (allHits) *allHits = nullptr;
  if (countOfHits) *countOfHits = 0;
  if (!mesh || !rayPos || !rayDir || !hit) return D3DERR_INVALIDCALL;
  MeshData d;
  if (!readMesh(mesh, d)) return D3DERR_INVALIDCALL;
  const DWORD* attributes = nullptr;
  // Attribute locks belong to ID3DXMesh, not the base interface, so a subset test requires the
  // object to really be one. The pointer is not used otherwise.
  ID3DXMesh* asMesh = static_cast<ID3DXMesh*>(mesh);
  if (attribId && FAILED(asMesh->LockAttributeBuffer(D3DLOCK_READONLY, const_cast<DWORD**>(&attributes))))
    return D3DERR_INVALIDCALL;
  std::vector<D3DXINTERSECTINFO> hits;
  for (DWORD f = 0; f < d.numFaces; ++f) {
    if (attribId && attributes[f] != *attribId) continue;
    D3DXINTERSECTINFO info{f, 0, 0, 0};
    if (D3DXIntersectTri(&d.positions[d.indices[f * 3]], &d.positions[d.indices[f * 3 + 1]],
                         &d.positions[d.indices[f * 3 + 2]], rayPos, rayDir, &info.U, &info.V, &info.Dist))
      hits.push_back(info);
  }
  if (attribId) asMesh->UnlockAttributeBuffer();
  // A stable sort keeps face order for equal distances: if a ray meets the shared edge of faces 3
  // and 7 at the same distance, face 3 is reported as nearest.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const D3DXINTERSECTINFO& a, const D3DXINTERSECTINFO& b) { return a.Dist < b.Dist; });
  if (!hits.empty()) {
    *hit = TRUE;
    if (faceIndex) *faceIndex = hits[0].FaceIndex;
    if (u) *u = hits[0].U;
    if (v) *v = hits[0].V;
    if (dist) *dist = hits[0].Dist;
  }
  if (countOfHits) *countOfHits = static_cast<DWORD>(hits.size());
  // Without hits the buffer stays null and the count 0. The list is sorted, so its first entry
  // matches the single-hit outputs, which are already set if this allocation fails.
  if (allHits && !hits.empty()) {
    ID3DXBuffer* b = newBuffer(hits.size() * sizeof(D3DXINTERSECTINFO));
    if (!b) return E_OUTOFMEMORY;
    std::memcpy(b->GetBufferPointer(), hits.data(), hits.size() * sizeof(D3DXINTERSECTINFO));
    *allHits = b;
  }
  return D3D_OK;
}

}  // namespace

HRESULT D3DXIntersect(LPD3DXBASEMESH mesh, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, BOOL* hit,
                      DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, LPD3DXBUFFER* allHits, DWORD* countOfHits) {
  return intersect(mesh, nullptr, rayPos, rayDir, hit, faceIndex, u, v, dist, allHits, countOfHits);
}

HRESULT D3DXIntersectSubset(LPD3DXBASEMESH mesh, DWORD attribId, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir,
                            BOOL* hit, DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, LPD3DXBUFFER* allHits,
                            DWORD* countOfHits) {
  // The address of the by-value parameter is enough, as it is used only during this call.
  return intersect(mesh, &attribId, rayPos, rayDir, hit, faceIndex, u, v, dist, allHits, countOfHits);
}
