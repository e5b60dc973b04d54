// ID3DXSkinInfo: bones with names, offsets and influences, vertex remapping
// and skinning on the processor.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/meshimpl.h"

using namespace d3dx::detail;

namespace {

// Keeps influences per bone: each bone lists the vertices it moves and their weights. Questions
// about a vertex or a face are answered by walking the bones and turning those lists round. The
// number of bones is fixed at construction, while Remap can change the number of vertices.
class SkinInfoImpl final : public ID3DXSkinInfo {
 public:
  // The declaration is copied with its end marker, hence the + 1, because later calls pass
  // m_decl.data() to functions that look for that marker. Offsets start as identity.
  SkinInfoImpl(DWORD numVertices, const D3DVERTEXELEMENT9* decl, int declLen, DWORD numBones)
      : m_numVertices(numVertices), m_decl(decl, decl + declLen + 1), m_bones(numBones) {
    for (auto& b : m_bones) D3DXMatrixIdentity(&b.offset);
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG r = --m_refs;
    if (r == 0) delete this;
    return r;
  }

  // Replaces the bone's whole list. Indices are checked before anything is stored, so a refused
  // call leaves the old influences in place, and other methods can index by vertex without
  // checking again. Zero influences clears the bone, and the arrays may then be null.
  HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices, const FLOAT* weights) override {
    if (bone >= m_bones.size() || (numInfluences && (!vertices || !weights))) return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < numInfluences; ++i)
      if (vertices[i] >= m_numVertices) return D3DERR_INVALIDCALL;
    m_bones[bone].vertices.assign(vertices, vertices + numInfluences);
    m_bones[bone].weights.assign(weights, weights + numInfluences);
    return D3D_OK;
  }
  // The influence is a position in the bone's list, not a vertex number;
  // FindBoneVertexInfluenceIndex turns a vertex into such a position.
  HRESULT SetBoneVertexInfluence(DWORD bone, DWORD influence, float weight) override {
    if (bone >= m_bones.size() || influence >= m_bones[bone].weights.size()) return D3DERR_INVALIDCALL;
    m_bones[bone].weights[influence] = weight;
    return D3D_OK;
  }
  DWORD GetNumBoneInfluences(DWORD bone) override {
    return bone < m_bones.size() ? static_cast<DWORD>(m_bones[bone].vertices.size()) : 0;
  }
  // Both arrays must have room for GetNumBoneInfluences(bone) entries.
  HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) override {
    if (bone >= m_bones.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
    std::copy(m_bones[bone].vertices.begin(), m_bones[bone].vertices.end(), vertices);
    std::copy(m_bones[bone].weights.begin(), m_bones[bone].weights.end(), weights);
    return D3D_OK;
  }
  HRESULT GetBoneVertexInfluence(DWORD bone, DWORD influence, float* weight, DWORD* vertex) override {
    if (bone >= m_bones.size() || influence >= m_bones[bone].weights.size() || !weight || !vertex)
      return D3DERR_INVALIDCALL;
    *weight = m_bones[bone].weights[influence];
    *vertex = m_bones[bone].vertices[influence];
    return D3D_OK;
  }
  // Counts list entries whose weight is strictly above the minimum, then takes the highest count.
  // A vertex listed twice by one bone counts twice here, unlike in GetMaxFaceInfluences.
  HRESULT GetMaxVertexInfluences(DWORD* maxInfluences) override {
    if (!maxInfluences) return D3DERR_INVALIDCALL;
    std::vector<DWORD> count(m_numVertices, 0);
    for (const auto& b : m_bones)
      for (std::size_t i = 0; i < b.vertices.size(); ++i)
        if (b.weights[i] > m_minInfluence) ++count[b.vertices[i]];
    *maxInfluences = count.empty() ? 0 : *std::max_element(count.begin(), count.end());
    return D3D_OK;
  }
  DWORD GetNumBones() override { return static_cast<DWORD>(m_bones.size()); }
  // Finds the first entry if the vertex is listed more than once. When it is not listed, the index
  // is left unwritten.
  HRESULT FindBoneVertexInfluenceIndex(DWORD bone, DWORD vertex, DWORD* index) override {
    if (bone >= m_bones.size() || !index) return D3DERR_INVALIDCALL;
    const auto& v = m_bones[bone].vertices;
    const auto it = std::find(v.begin(), v.end(), vertex);
    if (it == v.end()) return D3DERR_NOTFOUND;
    *index = static_cast<DWORD>(it - v.begin());
    return D3D_OK;
  }
  // Finds the largest number of different bones that act on one triangle, which is what limits how
  // many matrices a single face needs.
  HRESULT GetMaxFaceInfluences(IDirect3DIndexBuffer9* ib, DWORD numFaces, DWORD* maxFaceInfluences) override {
    if (!ib || !maxFaceInfluences) return D3DERR_INVALIDCALL;
    D3DINDEXBUFFER_DESC desc;
    if (FAILED(ib->GetDesc(&desc))) return D3DERR_INVALIDCALL;
    const bool wide = desc.Format == D3DFMT_INDEX32;
    // Computed in 64 bits so that a huge face count cannot wrap round. For example, 100 faces with
    // 16-bit indices need 100 * 3 * 2 = 600 bytes.
    if (static_cast<unsigned long long>(numFaces) * 3 * (wide ? 4 : 2) > desc.Size) return D3DERR_INVALIDCALL;
    void* p = nullptr;
    if (FAILED(ib->Lock(0, 0, &p, D3DLOCK_READONLY)) || !p) return D3DERR_INVALIDCALL;
    // Turns the per-bone lists into a list of bones for each vertex, so that the face loop need
    // not search the bones.
    std::vector<std::vector<DWORD>> bonesOf(m_numVertices);
    for (DWORD b = 0; b < m_bones.size(); ++b)
      for (std::size_t i = 0; i < m_bones[b].vertices.size(); ++i)
        if (m_bones[b].weights[i] > m_minInfluence) bonesOf[m_bones[b].vertices[i]].push_back(b);
    DWORD best = 0;
    for (DWORD f = 0; f < numFaces; ++f) {
      std::vector<DWORD> set;
      for (int k = 0; k < 3; ++k) {
        const DWORD v = wide ? static_cast<const DWORD*>(p)[f * 3 + k] : static_cast<const WORD*>(p)[f * 3 + k];
        // Indices beyond the vertex count add no bones, which also keeps the lookup inside
        // bonesOf.
        if (v < m_numVertices) set.insert(set.end(), bonesOf[v].begin(), bonesOf[v].end());
      }
      // Sorting puts equal bones side by side for unique. Corners with bones {0,1}, {1,2} and {2}
      // give 0,1,1,2,2 and so count as 3.
      std::sort(set.begin(), set.end());
      best = std::max<DWORD>(best, static_cast<DWORD>(std::unique(set.begin(), set.end()) - set.begin()));
    }
    ib->Unlock();
    *maxFaceInfluences = best;
    return D3D_OK;
  }
  // Influences are not removed: the threshold is applied when they are counted or skinned, so
  // lowering it brings them back.
  HRESULT SetMinBoneInfluence(FLOAT minInfluence) override {
    m_minInfluence = minInfluence;
    return D3D_OK;
  }
  FLOAT GetMinBoneInfluence() override { return m_minInfluence; }
  HRESULT SetBoneName(DWORD bone, LPCSTR name) override {
    if (bone >= m_bones.size() || !name) return D3DERR_INVALIDCALL;
    m_bones[bone].name = name;
    m_bones[bone].hasName = true;
    return D3D_OK;
  }
  // The pointer goes into the stored string and stops being valid when the bone is renamed or the
  // object is destroyed. A bone that was never named gives null, while one named with an empty
  // text gives that text.
  LPCSTR GetBoneName(DWORD bone) override {
    if (bone >= m_bones.size() || !m_bones[bone].hasName) return nullptr;
    return m_bones[bone].name.c_str();
  }
  HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* m) override {
    if (bone >= m_bones.size() || !m) return D3DERR_INVALIDCALL;
    m_bones[bone].offset = *m;
    return D3D_OK;
  }
  // Returns the stored matrix itself, so writing through the pointer changes the bone. It stays
  // valid for the life of the object, as m_bones is never resized.
  D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override {
    return bone < m_bones.size() ? &m_bones[bone].offset : nullptr;
  }
  HRESULT Clone(LPD3DXSKININFO* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    auto* c = new (std::nothrow) SkinInfoImpl(*this);
    if (!c) return E_OUTOFMEMORY;
    c->m_refs = 1;
    *out = c;
    return D3D_OK;
  }
  // remap[i] names the old vertex that new vertex i comes from, and 0xFFFFFFFF means it has none.
  // With remap {2, 0, 2}, an influence on old vertex 2 becomes two, on new vertices 0 and 2; one
  // on old vertex 0 moves to 1, and those on old vertex 1 are dropped.
  HRESULT Remap(DWORD numVertices, DWORD* remap) override {
    if (!remap) return D3DERR_INVALIDCALL;
    // The whole table is checked before any bone changes, so a bad entry leaves the object as it
    // was.
    for (DWORD i = 0; i < numVertices; ++i)
      if (remap[i] >= m_numVertices && remap[i] != 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    // The inverse of remap: for each old vertex, the new vertices made from it. It is sized by the
    // old count, so m_numVertices may change only after the bones are rewritten.
    std::vector<std::vector<DWORD>> newOf(m_numVertices);
    for (DWORD i = 0; i < numVertices; ++i)
      if (remap[i] != 0xFFFFFFFFu) newOf[remap[i]].push_back(i);
    for (auto& b : m_bones) {
      std::vector<DWORD> v;
      std::vector<float> w;
      for (std::size_t i = 0; i < b.vertices.size(); ++i)
        for (DWORD n : newOf[b.vertices[i]]) {
          v.push_back(n);
          w.push_back(b.weights[i]);
        }
      b.vertices = std::move(v);
      b.weights = std::move(w);
    }
    m_numVertices = numVertices;
    return D3D_OK;
  }
  HRESULT SetFVF(DWORD fvf) override {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    if (FAILED(d3d9::declarationFromFVF(fvf, decl))) return D3DERR_INVALIDCALL;
    return SetDeclaration(decl);
  }
  // Swaps the vertex layout without touching the influences. A layout without a position is
  // refused, since skinning would have nothing to move.
  HRESULT SetDeclaration(const D3DVERTEXELEMENT9* decl) override {
    const int n = declLength(decl);
    if (n <= 0 || !findElementIn(decl, n, D3DDECLUSAGE_POSITION)) return D3DERR_INVALIDCALL;
    m_decl.assign(decl, decl + n + 1);
    return D3D_OK;
  }
  DWORD GetFVF() override { return d3d9::fvfFromDeclaration(m_decl.data()); }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE]) override {
    if (!decl) return D3DERR_INVALIDCALL;
    std::copy(m_decl.begin(), m_decl.end(), decl);
    return D3D_OK;
  }

  // Skins on the processor in three passes: decode the source, add up each bone's weighted share,
  // then encode the results. The bones' offset matrices are not applied here, so the caller must
  // already have multiplied them into boneTransforms. Both arrays need one matrix per bone, and
  // both buffers need m_numVertices vertices of the declared stride.
  HRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTranspose, LPCVOID src,
                            PVOID dst) override {
    if (!boneTransforms || !src || !dst) return D3DERR_INVALIDCALL;
    const UINT stride = D3DXGetDeclVertexSize(m_decl.data(), 0);
    const D3DVERTEXELEMENT9* pos = findElement(m_decl, D3DDECLUSAGE_POSITION, 0);
    // D3DXCreateSkinInfo accepts a declaration without a position, so this has to be checked again
    // here.
    if (!pos || stride == 0) return D3DERR_INVALIDCALL;
    const D3DVERTEXELEMENT9* dirs[3] = {findElement(m_decl, D3DDECLUSAGE_NORMAL, 0),
                                        findElement(m_decl, D3DDECLUSAGE_TANGENT, 0),
                                        findElement(m_decl, D3DDECLUSAGE_BINORMAL, 0)};
    const BYTE* s = static_cast<const BYTE*>(src);
    BYTE* d = static_cast<BYTE*>(dst);
    // Source values decoded once per vertex, then summed per influence with
    // the affine part of each bone matrix.
    m_pos.resize(m_numVertices);
    m_srcPos.resize(m_numVertices);
    for (int k = 0; k < 3; ++k) {
      // The sums must restart from zero on each call, as these buffers keep their contents between
      // calls. Directions missing from the layout get empty buffers.
      m_dir[k].assign(dirs[k] ? m_numVertices : 0, D3DXVECTOR3(0, 0, 0));
      m_srcDir[k].resize(dirs[k] ? m_numVertices : 0);
    }
    for (DWORD v = 0; v < m_numVertices; ++v) {
      const BYTE* sv = s + static_cast<std::size_t>(v) * stride;
      float f[4];
      decodeElement(pos->Type, sv + pos->Offset, f);
      m_srcPos[v] = D3DXVECTOR3(f[0], f[1], f[2]);
      m_pos[v] = D3DXVECTOR3(0, 0, 0);
      for (int k = 0; k < 3; ++k)
        if (dirs[k]) {
          decodeElement(dirs[k]->Type, sv + dirs[k]->Offset, f);
          m_srcDir[k][v] = D3DXVECTOR3(f[0], f[1], f[2]);
        }
    }
    // Carries over texture coordinates, colours and vertices without influences. Source and
    // destination may be the same buffer, because the values needed were decoded above; otherwise
    // they must not overlap, as memcpy requires.
    if (s != d) std::memcpy(d, s, static_cast<std::size_t>(stride) * m_numVertices);
    m_touched.assign(m_numVertices, 0);
    // Inverse transposes keep normals perpendicular to the surface under uneven scaling. Without
    // them the bone matrices serve for directions too.
    const D3DXMATRIX* normalMats = boneInvTranspose ? boneInvTranspose : boneTransforms;
    for (std::size_t b = 0; b < m_bones.size(); ++b) {
      const Bone& bone = m_bones[b];
      const D3DXMATRIX& m = boneTransforms[b];
      const D3DXMATRIX& nm = normalMats[b];
      for (std::size_t i = 0; i < bone.vertices.size(); ++i) {
        const float w = bone.weights[i];
        // With a minimum of 0 nothing is skipped, not even a zero weight. With 0.1, a weight of
        // 0.05 is left out and the other weights are used as they are, without rescaling.
        if (w <= m_minInfluence && m_minInfluence > 0.0f) continue;
        const DWORD v = bone.vertices[i];
        const D3DXVECTOR3& p = m_srcPos[v];
        D3DXVECTOR3& out = m_pos[v];
        // Row vector times matrix, with the translation in the fourth row. For x = 1, a bone that
        // shifts by 4 with weight 0.75 and an identity bone with weight 0.25 give 0.75 * 5 + 0.25
        // * 1 = 4.
        out.x += w * (p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41);
        out.y += w * (p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42);
        out.z += w * (p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
        for (int k = 0; k < 3; ++k) {
          if (!dirs[k]) continue;
          const D3DXVECTOR3& n = m_srcDir[k][v];
          D3DXVECTOR3& o = m_dir[k][v];
          // Directions leave out the translation row, since moving a bone must not turn a normal.
          o.x += w * (n.x * nm._11 + n.y * nm._21 + n.z * nm._31);
          o.y += w * (n.x * nm._12 + n.y * nm._22 + n.z * nm._32);
          o.z += w * (n.x * nm._13 + n.y * nm._23 + n.z * nm._33);
        }
        m_touched[v] = 1;
      }
    }
    for (DWORD v = 0; v < m_numVertices; ++v) {
      // A vertex that no bone reached has a zero sum; writing it would throw the vertex to the
      // origin, so the copied source stays.
      if (!m_touched[v]) continue;
      BYTE* dv = d + static_cast<std::size_t>(v) * stride;
      float f[4];
      // Decoded first so that a fourth component, such as the sign in a tangent's w, is written
      // back with its old value.
      decodeElement(pos->Type, dv + pos->Offset, f);
      f[0] = m_pos[v].x;
      f[1] = m_pos[v].y;
      f[2] = m_pos[v].z;
      encodeElement(pos->Type, f, dv + pos->Offset);
      for (int k = 0; k < 3; ++k) {
        if (!dirs[k]) continue;
        D3DXVECTOR3 n;
        // A weighted sum of unit vectors is usually too short: half of (1,0,0) plus half of
        // (0,1,0) has length about 0.71.
        D3DXVec3Normalize(&n, &m_dir[k][v]);
        decodeElement(dirs[k]->Type, dv + dirs[k]->Offset, f);
        f[0] = n.x;
        f[1] = n.y;
        f[2] = n.z;
        encodeElement(dirs[k]->Type, f, dv + dirs[k]->Offset);
      }
    }
    return D3D_OK;
  }

  // Clears the output mesh and reports that the call is not available, so a caller has to use
  // UpdateSkinnedMesh instead.
  HRESULT ConvertToBlendedMesh(LPD3DXMESH, DWORD, const DWORD*, DWORD*, DWORD*, LPD3DXBUFFER*, DWORD*, DWORD*,
                               LPD3DXBUFFER*, LPD3DXMESH* out) override {
    if (out) *out = nullptr;
    meshLog("ID3DXSkinInfo::ConvertToBlendedMesh: blended meshes are not available; skin on the processor");
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT ConvertToIndexedBlendedMesh(LPD3DXMESH, DWORD, DWORD, const DWORD*, DWORD*, DWORD*, LPD3DXBUFFER*, DWORD*,
                                      DWORD*, LPD3DXBUFFER*, LPD3DXMESH* out) override {
    if (out) *out = nullptr;
    meshLog("ID3DXSkinInfo::ConvertToIndexedBlendedMesh: blended meshes are not available; skin on the processor");
    return D3DERR_NOTAVAILABLE;
  }

 private:
  // vertices and weights run in parallel and must keep the same length; entry i of both forms one
  // influence.
  struct Bone {
    std::string name;
    bool hasName = false;
    D3DXMATRIX offset;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
  };
  static bool findElementIn(const D3DVERTEXELEMENT9* decl, int n, BYTE usage) {
    for (int i = 0; i < n; ++i)
      if (decl[i].Usage == usage) return true;
    return false;
  }

  std::atomic<ULONG> m_refs{1};
  DWORD m_numVertices;
  std::vector<D3DVERTEXELEMENT9> m_decl;
  std::vector<Bone> m_bones;
  float m_minInfluence = 0.0f;
  // Working buffers of UpdateSkinnedMesh, kept as members so that skinning each frame need not
  // allocate again. Two calls at once on the same object would overwrite each other's sums.
  std::vector<D3DXVECTOR3> m_pos;
  std::vector<D3DXVECTOR3> m_dir[3];
  std::vector<D3DXVECTOR3> m_srcPos;
  std::vector<D3DXVECTOR3> m_srcDir[3];
  std::vector<char> m_touched;

 public:
  // Written by hand because the atomic counter cannot be copied. The copy starts with its own
  // count of 1 and empty working buffers, but has its own declaration, bones and threshold.
  SkinInfoImpl(const SkinInfoImpl& o)
      : ID3DXSkinInfo(),
        m_numVertices(o.m_numVertices),
        m_decl(o.m_decl),
        m_bones(o.m_bones),
        m_minInfluence(o.m_minInfluence) {}
};

}  // namespace

HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9* declaration, DWORD numBones,
                           LPD3DXSKININFO* skinInfo) {
  if (!skinInfo) return D3DERR_INVALIDCALL;
  *skinInfo = nullptr;
  const int n = declLength(declaration);
  // Zero bones or zero vertices are accepted; the influence queries then report 0.
  if (n < 0 || numBones > 0xFFFF || numVertices > 0x3FFFFFFF) return D3DERR_INVALIDCALL;
  auto* s = new (std::nothrow) SkinInfoImpl(numVertices, declaration, n, numBones);
  if (!s) return E_OUTOFMEMORY;
  *skinInfo = s;
  return D3D_OK;
}

HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, LPD3DXSKININFO* skinInfo) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(d3d9::declarationFromFVF(fvf, decl))) return D3DERR_INVALIDCALL;
  return D3DXCreateSkinInfo(numVertices, decl, numBones, skinInfo);
}
