// Meshes, frame hierarchies and animation controllers from ".x" files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9anim.h"
#include "platform/d3dx9/meshimpl.h"
#include "platform/d3dx9/xfile.h"
#include "platform/win32/paths.h"
#include "platform/win32/textcodec.h"

using namespace d3dx::detail;
namespace xf = d3dx::xfile;

namespace {

// A triangulated mesh in memory, before it gets a vertex layout.
struct Geometry {
  // File vertices come first under their own numbers, and copies made by triangulate are appended
  // behind them. The per-vertex lists below are either empty or as long as this one.
  std::vector<D3DXVECTOR3> positions;
  std::vector<D3DXVECTOR3> normals;      // per vertex, or empty
  std::vector<D3DCOLORVALUE> colors;     // per vertex, or empty
  std::vector<D3DXVECTOR2> texcoords;    // per vertex, or empty
  std::vector<DWORD> origin;             // the file vertex each vertex came from
  std::vector<D3DVERTEXELEMENT9> extra;  // declared vertex data elements (offsets from 0)
  // Bytes per vertex in extraData; 0 when no declared data is carried.
  UINT extraStride = 0;
  std::vector<BYTE> extraData;  // per vertex, extraStride bytes
  // Three entries per triangle, so the triangle count is indices.size() / 3.
  std::vector<DWORD> indices;
  // One id per triangle. Where the mesh has materials, the id indexes the materials list below.
  std::vector<DWORD> attributes;
  std::vector<xf::Material> materials;
};

// Exact comparison without a tolerance: normals that differ only in the last bit count as
// different and split the vertex.
bool sameNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Triangle fans, vertices split where their normals differ.
void triangulate(const xf::Mesh& m, Geometry& g) {
  // Sizes and loops over the file's vertices use this count, because g.positions grows while faces
  // are read.
  const DWORD nv = static_cast<DWORD>(m.positions.size());
  const bool hasNormals = !m.normalFaceIndices.empty();
  g.positions = m.positions;
  g.origin.resize(nv);
  for (DWORD i = 0; i < nv; ++i) g.origin[i] = i;
  // A vertex that no triangle uses keeps this zero normal.
  if (hasNormals) g.normals.assign(nv, D3DXVECTOR3(0, 0, 0));
  // Marks the file vertices whose own slot already holds a normal. The zero placeholder can't
  // serve as that mark, since a file may give a zero normal.
  std::vector<char> assigned(nv, 0);
  // Per file vertex: the copies made for other normals.
  std::map<DWORD, std::vector<DWORD>> copies;
  // Returns the output vertex for file vertex v with the normal of this corner. The first normal
  // seen takes v itself, and a further one gets a copy at the end. With 100 vertices, vertex 7
  // first used with normal A stays 7, with B it becomes 100, and a later corner with B finds 100
  // again.
  auto vertexFor = [&](DWORD v, DWORD corner) -> DWORD {
    if (!hasNormals) return v;
    // The corner number indexes faceIndices and normalFaceIndices alike, so both lists must run in
    // parallel.
    const D3DXVECTOR3& n = m.normals[m.normalFaceIndices[corner]];
    if (!assigned[v]) {
      assigned[v] = 1;
      g.normals[v] = n;
      return v;
    }
    if (sameNormal(g.normals[v], n)) return v;
    for (DWORD c : copies[v])
      if (sameNormal(g.normals[c], n)) return c;
    // The new index is the size before the push. Positions, normals and origin must grow together
    // here, or the per-vertex lists fall out of step.
    const DWORD c = static_cast<DWORD>(g.positions.size());
    g.positions.push_back(m.positions[v]);
    g.normals.push_back(n);
    g.origin.push_back(v);
    copies[v].push_back(c);
    return c;
  };
  const DWORD nf = m.faceCount();
  for (DWORD f = 0; f < nf; ++f) {
    const DWORD start = m.faceStart[f], end = m.faceStart[f + 1];
    // Points and lines give no triangle. The subtraction is unsigned, so it relies on faceStart
    // being in ascending order.
    if (end - start < 3) continue;
    // Without a face list the polygon uses material 0. The triangles cut from one polygon share
    // its id.
    const DWORD attr = m.faceMaterials.empty() ? 0 : m.faceMaterials[f];
    const DWORD first = vertexFor(m.faceIndices[start], start);
    DWORD prev = vertexFor(m.faceIndices[start + 1], start + 1);
    // The fan keeps the first corner and moves the other two along: corners a b c d give the
    // triangles a b c and a c d, with the winding unchanged.
    for (DWORD c = start + 2; c < end; ++c) {
      const DWORD cur = vertexFor(m.faceIndices[c], c);
      g.indices.push_back(first);
      g.indices.push_back(prev);
      g.indices.push_back(cur);
      g.attributes.push_back(attr);
      prev = cur;
    }
  }
  // Copies exist only after the face loop, so the remaining per-vertex data is filled in now,
  // looked up through origin. A copy thereby gets the texture coordinates, colour and declared
  // data of its file vertex.
  const std::size_t total = g.positions.size();
  if (!m.texcoords.empty()) {
    g.texcoords.resize(total);
    for (std::size_t i = 0; i < total; ++i) g.texcoords[i] = m.texcoords[g.origin[i]];
  }
  if (!m.colors.empty()) {
    g.colors.resize(total);
    for (std::size_t i = 0; i < total; ++i) g.colors[i] = m.colors[g.origin[i]];
  }
  if (!m.declElements.empty()) {
    g.extra = m.declElements;
    g.extraStride = m.declStride;
    g.extraData.resize(total * m.declStride);
    // declData is stored in DWORDs but declStride counts bytes, hence the byte view for the
    // offsets below.
    const BYTE* src = reinterpret_cast<const BYTE*>(m.declData.data());
    for (std::size_t i = 0; i < total; ++i)
      std::memcpy(g.extraData.data() + i * m.declStride, src + static_cast<std::size_t>(g.origin[i]) * m.declStride,
                  m.declStride);
  }
  g.materials = m.materials;
}

// Appends b to a, b placed by matrix; attribute ids of b count on after a's
// materials.
void merge(Geometry& a, const Geometry& b, const D3DXMATRIX& matrix, bool first) {
  // Both bases are read before anything is appended. If a has 100 vertices and 2 materials, index
  // 3 of b becomes 103 and attribute 1 becomes 3.
  const DWORD base = static_cast<DWORD>(a.positions.size());
  const DWORD attrBase = static_cast<DWORD>(a.materials.size());
  // na has to be the old vertex count: positions grow before fill runs, and fill pads the part
  // that belongs to a with na entries.
  const std::size_t na = a.positions.size(), nb = b.positions.size();
  // The first mesh sets the declared layout. An empty a must not go through the comparison, where
  // its missing elements would count as a mismatch and drop the data of b.
  if (first) {
    a.extra = b.extra;
    a.extraStride = b.extraStride;
  } else if (a.extra.size() != b.extra.size() ||
             !std::equal(a.extra.begin(), a.extra.end(), b.extra.begin(), [](const auto& x, const auto& y) {
               return x.Type == y.Type && x.Usage == y.Usage && x.UsageIndex == y.UsageIndex;
             })) {
    // Meshes with different declared data: only the common parts are kept.
    a.extra.clear();
    // With the stride at 0 the append further down is skipped. A later mesh that has declared data
    // differs from the now empty list and lands here again, so the data stays dropped for the
    // whole merge.
    a.extraStride = 0;
    a.extraData.clear();
  }
  for (const auto& p : b.positions) {
    D3DXVECTOR3 q;
    // Positions take the full transform including translation, unlike the normals, which are
    // treated as directions.
    D3DXVec3TransformCoord(&q, &p, &matrix);
    a.positions.push_back(q);
  }
  // Appends one optional per-vertex list and keeps it either empty or complete. If a has 10
  // vertices without colours and b has 4 with them, dst first gets 10 times none and then the 4
  // colours. In the opposite case the 4 missing entries are padded with none.
  auto fill = [&](auto& dst, const auto& src, auto none, bool transform) {
    if (dst.empty() && src.empty()) return;
    if (dst.empty()) dst.assign(na, none);
    if (src.empty()) {
      dst.resize(na + nb, none);
      return;
    }
    for (const auto& v : src) {
      auto w = v;
      // The check is made at compile time because fill is also instantiated for colours and
      // texture coordinates, whose types the vector functions don't accept.
      if constexpr (std::is_same_v<std::decay_t<decltype(v)>, D3DXVECTOR3>) {
        if (transform) {
          D3DXVec3TransformNormal(&w, &v, &matrix);
          // The matrix may contain a scale, so the length is brought back to 1.
          D3DXVec3Normalize(&w, &w);
        }
      }
      dst.push_back(w);
    }
  };
  fill(a.normals, b.normals, D3DXVECTOR3(0, 0, 0), true);
  fill(a.colors, b.colors, D3DCOLORVALUE{1, 1, 1, 1}, false);
  fill(a.texcoords, b.texcoords, D3DXVECTOR2(0, 0), false);
  if (a.extraStride) a.extraData.insert(a.extraData.end(), b.extraData.begin(), b.extraData.end());
  // Copied without an offset: after a merge, origin names a vertex within the mesh it came from,
  // not within the merged geometry.
  for (DWORD o : b.origin) a.origin.push_back(o);
  for (DWORD i : b.indices) a.indices.push_back(base + i);
  for (DWORD at : b.attributes) a.attributes.push_back(attrBase + at);
  // Materials are appended without looking for equal ones, so the shifted attribute ids of b point
  // at its own entries.
  a.materials.insert(a.materials.end(), b.materials.begin(), b.materials.end());
}

// Stands in for a mesh without materials when another mesh in the same file has some. Mid grey,
// opaque, with no texture.
xf::Material defaultMaterial() {
  xf::Material m;
  m.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  m.specular = {0.5f, 0.5f, 0.5f, 1.0f};
  m.emissive = {0, 0, 0, 1};
  return m;
}

// The layout of a geometry and the mesh made from it.
HRESULT makeMesh(const Geometry& g, DWORD options, IDirect3DDevice9* device, ID3DXMesh** out) {
  *out = nullptr;
  // The output pointer is already null here, so a caller sees no mesh on this or a later failure.
  if (g.indices.empty() || g.positions.empty()) return D3DXERR_LOADEDMESHASNODATA;
  std::vector<D3DVERTEXELEMENT9> decl;
  WORD offset = 0;
  // Adds an element at the running offset. With all four standard parts present they sit at 0, 12,
  // 24 and 28, and the first extra element starts at 36.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    decl.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = static_cast<WORD>(offset + d3d9::declTypeSize(type));
  };
  // The order of these calls fixes the vertex layout, and the copy loop below writes the parts in
  // the same order by counting o along. Change both together.
  add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
  if (!g.normals.empty()) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (!g.colors.empty()) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (!g.texcoords.empty()) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0);
  // Pairs an element of g.extra with its offset in the new vertex. The pointers stay valid because
  // g is const and outlives this list.
  std::vector<std::pair<const D3DVERTEXELEMENT9*, WORD>> extras;
  for (const auto& e : g.extra) {
    bool dup = false;
    // An element whose usage and index are already taken is left out, so a standard part wins over
    // declared data with the same meaning, and an earlier extra over a later one. The length limit
    // leaves the end marker to be added on top.
    for (const auto& d : decl) dup = dup || (d.Usage == e.Usage && d.UsageIndex == e.UsageIndex);
    if (dup || decl.size() >= MAXD3DDECLLENGTH) continue;
    extras.push_back({&e, offset});
    add(e.Type, e.Usage, e.UsageIndex);
  }
  decl.push_back(D3DDECL_END());
  const DWORD nv = static_cast<DWORD>(g.positions.size());
  const DWORD nf = static_cast<DWORD>(g.indices.size() / 3);
  // Indices of 16 bits are enough up to 65535 vertices, whose highest index is 65534. Above that
  // the 32-bit option is forced, whatever the caller asked for.
  if (nv > 0xFFFF) options |= D3DXMESH_32BIT;
  MeshImpl* mesh = nullptr;
  HRESULT hr = MeshImpl::create(nf, nv, options, decl.data(), device, &mesh);
  if (FAILED(hr)) return hr;
  // The stride is asked of the mesh, as it is the mesh that takes the finished bytes.
  const UINT stride = mesh->GetNumBytesPerVertex();
  std::vector<BYTE> bytes(static_cast<std::size_t>(stride) * nv, 0);
  for (DWORD v = 0; v < nv; ++v) {
    BYTE* p = bytes.data() + static_cast<std::size_t>(v) * stride;
    std::size_t o = 0;
    std::memcpy(p, &g.positions[v], 12);
    o += 12;
    if (!g.normals.empty()) {
      std::memcpy(p + o, &g.normals[v], 12);
      o += 12;
    }
    if (!g.colors.empty()) {
      // The file's colour is four floats, but the vertex holds a packed 4-byte D3DCOLOR, so o
      // advances by 4 and not 16.
      const float c[4] = {g.colors[v].r, g.colors[v].g, g.colors[v].b, g.colors[v].a};
      encodeElement(D3DDECLTYPE_D3DCOLOR, c, p + o);
      o += 4;
    }
    if (!g.texcoords.empty()) {
      std::memcpy(p + o, &g.texcoords[v], 8);
      o += 8;
    }
    // Two different offsets are in play: e->Offset is the place inside the file's declared record,
    // at the place in the mesh vertex. An element at 0 in the record may go to 36 in the vertex.
    for (const auto& [e, at] : extras)
      std::memcpy(p + at, g.extraData.data() + static_cast<std::size_t>(v) * g.extraStride + e->Offset,
                  d3d9::declTypeSize(e->Type));
  }
  if (!mesh->writeVertices(bytes) || !mesh->writeIndices(g.indices)) {
    mesh->Release();
    return D3DERR_INVALIDCALL;
  }
  // One id per face in the order of the indices. It must be set before the callers run
  // OptimizeInplace, which sorts the faces by it.
  mesh->attributes() = g.attributes;
  *out = mesh;
  return D3D_OK;
}

// D3DXMATERIAL records followed by their texture names.
ID3DXBuffer* materialBuffer(const std::vector<xf::Material>& mats) {
  // First pass: the total size, with a terminating zero for each texture name. The second pass
  // must count the same way or the names overrun the buffer.
  std::size_t bytes = mats.size() * sizeof(D3DXMATERIAL);
  for (const auto& m : mats)
    if (!m.textureFile.empty()) bytes += m.textureFile.size() + 1;
  // At least one byte is requested, so an empty material list still yields a buffer and null can
  // only mean failure.
  ID3DXBuffer* b = newBuffer(std::max<std::size_t>(bytes, 1));
  if (!b) return nullptr;
  auto* rec = static_cast<D3DXMATERIAL*>(b->GetBufferPointer());
  // The names start right behind the last record. The texture pointers lead into this same buffer,
  // so they are valid only as long as it is.
  char* text = reinterpret_cast<char*>(rec + mats.size());
  for (std::size_t i = 0; i < mats.size(); ++i) {
    const auto& m = mats[i];
    D3DMATERIAL9& d = rec[i].MatD3D;
    d.Diffuse = m.diffuse;
    // The file's material has no ambient colour, so it is set to zero.
    d.Ambient = D3DCOLORVALUE{0, 0, 0, 0};
    d.Specular = m.specular;
    d.Emissive = m.emissive;
    d.Power = m.power;
    rec[i].pTextureFilename = nullptr;
    if (!m.textureFile.empty()) {
      std::memcpy(text, m.textureFile.c_str(), m.textureFile.size() + 1);
      rec[i].pTextureFilename = text;
      text += m.textureFile.size() + 1;
    }
  }
  return b;
}

// Room for one effect instance per material, and for one even when count is 0.
ID3DXBuffer* effectBuffer(std::size_t count) {
  ID3DXBuffer* b = newBuffer(std::max<std::size_t>(count, 1) * sizeof(D3DXEFFECTINSTANCE));
  return b;
}

// Three neighbour entries per face. Call it after the faces have been sorted, since the entries
// follow the face order. Null stands for a failed allocation and for failed adjacency alike, and
// the callers report both as out of memory.
ID3DXBuffer* adjacencyBuffer(ID3DXMesh* mesh) {
  ID3DXBuffer* b = newBuffer(static_cast<std::size_t>(mesh->GetNumFaces()) * 3 * sizeof(DWORD));
  if (b && FAILED(mesh->GenerateAdjacency(0.0f, static_cast<DWORD*>(b->GetBufferPointer())))) {
    b->Release();
    return nullptr;
  }
  return b;
}

// Walks the tree depth first and lists the meshes with their world matrices. The list points into
// the parsed file, which has to outlive it.
void collectMeshes(const xf::Frame& f, const D3DXMATRIX& parent,
                   std::vector<std::pair<const xf::Mesh*, D3DXMATRIX>>& out) {
  D3DXMATRIX world;
  // Row-vector convention: the frame's own matrix is applied first, then the parent's.
  D3DXMatrixMultiply(&world, &f.matrix, &parent);
  for (const auto& m : f.meshes) out.push_back({&m, world});
  for (const auto& c : f.children) collectMeshes(c, world, out);
}

// Null memory never reaches the parser; error then stays empty and the log says "no data".
bool parseOrLog(LPCVOID memory, DWORD size, xf::File& file) {
  std::string error;
  if (!memory || !xf::parse(memory, size, file, &error)) {
    meshLog("refused .x data: %s", error.empty() ? "no data" : error.c_str());
    return false;
  }
  return true;
}

// Fails only when the file can't be opened. An empty file gives true with no data, and the parser
// refuses it afterwards.
bool readWholeFile(const std::string& path, std::vector<char>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// ---------------------------------------------------------------------------
// Hierarchies.
class HierarchyLoader {
 public:
  // Keeps the three pointers without taking a reference, so the loader must not outlive the call
  // that made it.
  HierarchyLoader(DWORD options, IDirect3DDevice9* device, LPD3DXALLOCATEHIERARCHY alloc)
      : m_options(options), m_device(device), m_alloc(alloc) {}

  // Builds the frame (and its siblings chain entry) for f; *out is linked
  // by the caller before anything below can fail, so a failure can destroy
  // the whole tree made so far.
  HRESULT frame(const xf::Frame& f, LPD3DXFRAME* slot) {
    LPD3DXFRAME frame = nullptr;
    HRESULT hr = m_alloc->CreateFrame(f.name.empty() ? nullptr : f.name.c_str(), &frame);
    if (FAILED(hr)) return hr;
    if (!frame) return E_FAIL;
    *slot = frame;
    // The links are cleared before meshes and children are built, because a failure there makes
    // the caller destroy the tree by following them.
    frame->TransformationMatrix = f.matrix;
    frame->pMeshContainer = nullptr;
    frame->pFrameSibling = nullptr;
    frame->pFrameFirstChild = nullptr;
    LPD3DXMESHCONTAINER* cslot = &frame->pMeshContainer;
    for (const auto& m : f.meshes) {
      LPD3DXMESHCONTAINER c = nullptr;
      hr = container(m, &c);
      if (FAILED(hr)) return hr;
      // A mesh without triangles succeeds but leaves c null, so it takes no place in the chain.
      if (c) {
        c->pNextMeshContainer = nullptr;
        *cslot = c;
        cslot = &c->pNextMeshContainer;
      }
    }
    LPD3DXFRAME* child = &frame->pFrameFirstChild;
    for (const auto& c : f.children) {
      hr = this->frame(c, child);
      if (FAILED(hr)) return hr;
      // Success means *child was filled, so its sibling link is the slot for the next child.
      child = &(*child)->pFrameSibling;
    }
    return D3D_OK;
  }

 private:
  HRESULT container(const xf::Mesh& m, LPD3DXMESHCONTAINER* out) {
    Geometry g;
    triangulate(m, g);
    if (g.indices.empty()) {
      meshLog("mesh '%s' has no triangles; skipped", m.name.c_str());
      return D3D_OK;
    }
    ID3DXMesh* mesh = nullptr;
    HRESULT hr = makeMesh(g, m_options, m_device, &mesh);
    if (FAILED(hr)) return hr;
    // Handed out as D3DXLoadMeshFromX hands its mesh out: faces grouped by
    // attribute with the table of the groups, the vertices (and so the skin
    // weights) where they are. Whoever draws a container through its table
    // needs it, whether or not it rebuilds the mesh first.
    hr = mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS, nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) {
      mesh->Release();
      return hr;
    }
    // The buffers are made for every container, as the callback takes plain arrays. Adjacency is
    // generated from the already sorted mesh.
    ID3DXBuffer* mats = materialBuffer(g.materials);
    ID3DXBuffer* effects = effectBuffer(g.materials.size());
    ID3DXBuffer* adjacency = adjacencyBuffer(mesh);
    ID3DXSkinInfo* skin = nullptr;
    if (!mats || !effects || !adjacency) hr = E_OUTOFMEMORY;
    // Skin data is made only when the mesh has weights; otherwise the callback gets a null skin.
    if (SUCCEEDED(hr) && !m.skinWeights.empty()) hr = skinInfo(m, g, mesh, &skin);
    if (SUCCEEDED(hr)) {
      D3DXMESHDATA data;
      data.Type = D3DXMESHTYPE_MESH;
      data.pMesh = mesh;
      hr = m_alloc->CreateMeshContainer(
          m.name.empty() ? nullptr : m.name.c_str(), &data,
          g.materials.empty() ? nullptr : static_cast<D3DXMATERIAL*>(mats->GetBufferPointer()),
          static_cast<D3DXEFFECTINSTANCE*>(effects->GetBufferPointer()), static_cast<DWORD>(g.materials.size()),
          static_cast<DWORD*>(adjacency->GetBufferPointer()), skin, out);
      // A callback that reports success without giving a container counts as failed.
      if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
    }
    // Reached on success and failure alike. The local references go away here, so the callback
    // must copy the arrays and add its own reference to the mesh and skin it keeps.
    if (skin) skin->Release();
    if (adjacency) adjacency->Release();
    if (effects) effects->Release();
    if (mats) mats->Release();
    mesh->Release();
    return hr;
  }

  // May fail after *out is set; the caller releases the object in that case too.
  HRESULT skinInfo(const xf::Mesh& m, const Geometry& g, ID3DXMesh* mesh, ID3DXSkinInfo** out) {
    D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
    mesh->GetDeclaration(decl);
    HRESULT hr = D3DXCreateSkinInfo(mesh->GetNumVertices(), decl, static_cast<DWORD>(m.skinWeights.size()), out);
    if (FAILED(hr)) return hr;
    // Split vertices take the influences of the file vertex they came from.
    std::vector<std::vector<DWORD>> copiesOf(m.positions.size());
    // Turns origin around, from file vertex to output vertices. If vertex 7 was split into 7 and
    // 100, a weight of 0.3 on 7 is entered for both, so the copies move together and the seam
    // stays closed.
    for (DWORD v = 0; v < g.origin.size(); ++v) copiesOf[g.origin[v]].push_back(v);
    for (DWORD b = 0; b < m.skinWeights.size(); ++b) {
      const auto& s = m.skinWeights[b];
      std::vector<DWORD> verts;
      std::vector<float> weights;
      for (std::size_t i = 0; i < s.vertices.size(); ++i)
        for (DWORD c : copiesOf[s.vertices[i]]) {
          verts.push_back(c);
          weights.push_back(s.weights[i]);
        }
      (*out)->SetBoneName(b, s.boneName.c_str());
      (*out)->SetBoneOffsetMatrix(b, &s.offset);
      hr = (*out)->SetBoneInfluence(b, static_cast<DWORD>(verts.size()), verts.data(), weights.data());
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }

  DWORD m_options;
  IDirect3DDevice9* m_device;
  LPD3DXALLOCATEHIERARCHY m_alloc;
};

// Splits a matrix into rotation, scale and translation; the last two are optional. If the matrix
// can't be decomposed, for instance because of a zero scale, only its translation is kept, with no
// rotation and unit scale.
D3DXQUATERNION toRotation(const D3DXMATRIX& m, D3DXVECTOR3* scale, D3DXVECTOR3* translation) {
  D3DXVECTOR3 s(1, 1, 1), t(0, 0, 0);
  D3DXQUATERNION q(0, 0, 0, 1);
  if (FAILED(D3DXMatrixDecompose(&s, &q, &t, &m))) {
    s = D3DXVECTOR3(1, 1, 1);
    q = D3DXQUATERNION(0, 0, 0, 1);
    t = D3DXVECTOR3(m._41, m._42, m._43);
  }
  if (scale) *scale = s;
  if (translation) *translation = t;
  return q;
}

HRESULT makeController(const xf::File& file, LPD3DXFRAME root, LPD3DXANIMATIONCONTROLLER* out) {
  *out = nullptr;
  // A file without animation is no error: the result is success with a null controller.
  if (file.animationSets.empty()) return D3D_OK;
  // Frames the animations drive, in order of first mention.
  std::vector<LPD3DXFRAME> frames;
  for (const auto& set : file.animationSets)
    for (const auto& a : set.animations) {
      LPD3DXFRAME f = D3DXFrameFind(root, a.frameName.c_str());
      if (!f) {
        meshLog("animation of set '%s' names no frame '%s'; ignored", set.name.c_str(), a.frameName.c_str());
        continue;
      }
      // Several sets usually drive the same frames. Listing a frame once keeps the output count
      // exact and registers its matrix a single time.
      if (std::find(frames.begin(), frames.end(), f) == frames.end()) frames.push_back(f);
    }
  // Outputs and sets are sized to this file; the fixed numbers allow 2 tracks and 30 events.
  HRESULT hr = D3DXCreateAnimationController(static_cast<UINT>(frames.size()),
                                             static_cast<UINT>(file.animationSets.size()), 2, 30, out);
  if (FAILED(hr)) return hr;
  // The controller gets the address of the matrix inside the frame, so the frames must stay in
  // place as long as it is advanced.
  for (LPD3DXFRAME f : frames)
    (*out)->RegisterAnimationOutput(f->Name, &f->TransformationMatrix, nullptr, nullptr, nullptr);
  // Key times stay in ticks and the set converts them with this rate: at 4800 ticks per second, a
  // key at 2400 lies at 0.5 seconds.
  const double tps = file.ticksPerSecond;
  // Index 0 is the last set of the file.
  for (auto it = file.animationSets.rbegin(); it != file.animationSets.rend(); ++it) {
    LPD3DXKEYFRAMEDANIMATIONSET set = nullptr;
    // The animation count is an upper limit, since animations without a matching frame are skipped
    // below.
    hr = D3DXCreateKeyframedAnimationSet(it->name.c_str(), tps, D3DXPLAY_LOOP, static_cast<UINT>(it->animations.size()),
                                         0, nullptr, &set);
    if (FAILED(hr)) break;
    for (const auto& a : it->animations) {
      LPD3DXFRAME f = D3DXFrameFind(root, a.frameName.c_str());
      if (!f) continue;
      std::vector<D3DXKEY_VECTOR3> s, t;
      std::vector<D3DXKEY_QUATERNION> r;
      for (const auto& k : a.scales) s.push_back({static_cast<float>(k.time), k.value});
      for (const auto& k : a.positions) t.push_back({static_cast<float>(k.time), k.value});
      // File rotations turn the other way round than the matrices they
      // stand for: the conjugate gives the frame's rotation.
      for (const auto& k : a.rotations)
        r.push_back({static_cast<float>(k.time), D3DXQUATERNION(-k.value.x, -k.value.y, -k.value.z, k.value.w)});
      // A matrix key is taken apart into one key for each of the three parts at the same time, as
      // the set stores only scale, rotation and translation.
      for (const auto& k : a.matrices) {
        D3DXVECTOR3 ks, kt;
        const D3DXQUATERNION kr = toRotation(k.value, &ks, &kt);
        s.push_back({static_cast<float>(k.time), ks});
        t.push_back({static_cast<float>(k.time), kt});
        r.push_back({static_cast<float>(k.time), kr});
      }
      // A part without keys keeps the frame's own value.
      D3DXVECTOR3 fs, ft;
      const D3DXQUATERNION fr = toRotation(f->TransformationMatrix, &fs, &ft);
      if (s.empty()) s.push_back({0.0f, fs});
      if (t.empty()) t.push_back({0.0f, ft});
      if (r.empty()) r.push_back({0.0f, fr});
      set->RegisterAnimationSRTKeys(f->Name, static_cast<UINT>(s.size()), static_cast<UINT>(r.size()),
                                    static_cast<UINT>(t.size()), s.data(), r.data(), t.data(), nullptr);
    }
    hr = (*out)->RegisterAnimationSet(set);
    // Drops the local reference whether or not the registration worked.
    set->Release();
    if (FAILED(hr)) break;
  }
  if (FAILED(hr)) {
    (*out)->Release();
    *out = nullptr;
    return hr;
  }
  // Puts the set with index 0 on track 0 and enables it, so the controller plays as soon as it is
  // advanced. GetAnimationSet hands out a reference, which is released again.
  LPD3DXANIMATIONSET first = nullptr;
  if (SUCCEEDED((*out)->GetAnimationSet(0, &first))) {
    (*out)->SetTrackAnimationSet(0, first);
    (*out)->SetTrackEnable(0, TRUE);
    first->Release();
  }
  return D3D_OK;
}

}  // namespace

HRESULT D3DXLoadMeshFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD options, IDirect3DDevice9* device,
                                  LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances,
                                  DWORD* numMaterials, LPD3DXMESH* mesh) {
  // Outputs are cleared before the arguments are checked, so a failure from here on leaves no
  // stale pointers with the caller.
  if (adjacency) *adjacency = nullptr;
  if (materials) *materials = nullptr;
  if (effectInstances) *effectInstances = nullptr;
  if (numMaterials) *numMaterials = 0;
  if (!mesh) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  // Must live until the merge is done, because meshes below points into it.
  xf::File file;
  if (!parseOrLog(memory, sizeOfMemory, file)) return D3DXERR_INVALIDDATA;
  std::vector<std::pair<const xf::Mesh*, D3DXMATRIX>> meshes;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (const auto& f : file.frames) collectMeshes(f, identity, meshes);
  bool anyMaterials = false;
  // Decides ahead of the merge whether meshes without materials need a default one.
  for (const auto& [m, w] : meshes) anyMaterials = anyMaterials || !m->materials.empty();
  Geometry all;
  bool first = true;
  for (const auto& [m, w] : meshes) {
    Geometry g;
    triangulate(*m, g);
    if (g.indices.empty()) continue;
    // Without this, a bare mesh would add no material, and its attribute 0 would share an id with
    // the first material of the mesh merged after it.
    if (anyMaterials && g.materials.empty()) g.materials.push_back(defaultMaterial());
    merge(all, g, w, first);
    // Cleared only after a real merge, so skipped meshes don't count as the first one.
    first = false;
  }
  if (all.indices.empty()) {
    meshLog("refused .x data: no mesh with triangles");
    return D3DXERR_LOADEDMESHASNODATA;
  }
  ID3DXMesh* m = nullptr;
  HRESULT hr = makeMesh(all, options, device, &m);
  if (FAILED(hr)) return hr;
  // As D3DX hands a loaded mesh out: faces grouped by attribute (the
  // vertices stay as they are), with the attribute table that describes the
  // groups, so subsets draw through the table at once.
  hr = m->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS, nullptr, nullptr, nullptr, nullptr);
  if (FAILED(hr)) {
    m->Release();
    return hr;
  }
  ID3DXBuffer* mats = materials ? materialBuffer(all.materials) : nullptr;
  ID3DXBuffer* eff = effectInstances ? effectBuffer(all.materials.size()) : nullptr;
  ID3DXBuffer* adj = adjacency ? adjacencyBuffer(m) : nullptr;
  // A null buffer is an error only where the caller asked for that buffer.
  if ((materials && !mats) || (effectInstances && !eff) || (adjacency && !adj)) {
    if (mats) mats->Release();
    if (eff) eff->Release();
    if (adj) adj->Release();
    m->Release();
    return E_OUTOFMEMORY;
  }
  // Ownership passes to the caller only now, when nothing can fail any more.
  if (materials) *materials = mats;
  if (effectInstances) *effectInstances = eff;
  if (adjacency) *adjacency = adj;
  if (numMaterials) *numMaterials = static_cast<DWORD>(all.materials.size());
  *mesh = m;
  return D3D_OK;
}

namespace {
// Shared by the ANSI and wide entry points, which differ only in how they form the native path.
HRESULT loadMeshFile(const std::string& nativePath, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                     LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials, LPD3DXMESH* mesh) {
  std::vector<char> data;
  if (nativePath.empty() || !readWholeFile(nativePath, data)) {
    if (mesh) *mesh = nullptr;
    meshLog("cannot read .x file '%s'", nativePath.c_str());
    return D3DERR_NOTFOUND;
  }
  return D3DXLoadMeshFromXInMemory(data.data(), static_cast<DWORD>(data.size()), options, device, adjacency, materials,
                                   effectInstances, numMaterials, mesh);
}
}  // namespace

HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh) {
  if (!fileName) return D3DERR_INVALIDCALL;
  // The name is widened first, so both variants go through the same path conversion.
  return loadMeshFile(win32::toNativePath(win32::ansiToWide(fileName)), options, device, adjacency, materials,
                      effectInstances, numMaterials, mesh);
}

HRESULT D3DXLoadMeshFromXW(LPCWSTR fileName, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh) {
  if (!fileName) return D3DERR_INVALIDCALL;
  return loadMeshFile(win32::toNativePath(fileName), options, device, adjacency, materials, effectInstances,
                      numMaterials, mesh);
}

HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD meshOptions,
                                           IDirect3DDevice9* device, LPD3DXALLOCATEHIERARCHY alloc,
                                           ID3DXLoadUserData* userDataLoader, LPD3DXFRAME* frameHierarchy,
                                           LPD3DXANIMATIONCONTROLLER* animController) {
  if (frameHierarchy) *frameHierarchy = nullptr;
  if (animController) *animController = nullptr;
  if (!device || !alloc || !frameHierarchy) return D3DERR_INVALIDCALL;
  // Refused outright instead of being ignored, so a caller that relies on its user data finds out.
  if (userDataLoader) {
    meshLog("D3DXLoadMeshHierarchyFromXInMemory: user-data loaders are not supported");
    return D3DERR_INVALIDCALL;
  }
  xf::File file;
  if (!parseOrLog(memory, sizeOfMemory, file)) return D3DXERR_INVALIDDATA;
  if (file.frames.empty()) {
    meshLog("refused .x data: no frame and no mesh");
    return D3DXERR_LOADEDMESHASNODATA;
  }
  HierarchyLoader loader(meshOptions, device, alloc);
  LPD3DXFRAME root = nullptr;
  // Top-level frames are chained as siblings: the first becomes the root and the next ones hang on
  // its sibling link.
  LPD3DXFRAME* slot = &root;
  HRESULT hr = D3D_OK;
  for (const auto& f : file.frames) {
    hr = loader.frame(f, slot);
    if (FAILED(hr)) break;
    slot = &(*slot)->pFrameSibling;
  }
  LPD3DXANIMATIONCONTROLLER controller = nullptr;
  // Needs the finished tree, since animations find their frames by name in it. Skipped when the
  // caller wants no controller.
  if (SUCCEEDED(hr) && animController) hr = makeController(file, root, &controller);
  if (FAILED(hr)) {
    // Frames are linked as soon as they exist, so destroying from the root also covers a
    // half-built tree. The root is null if the very first frame failed.
    if (root) D3DXFrameDestroy(root, alloc);
    return hr;
  }
  *frameHierarchy = root;
  if (animController) *animController = controller;
  return D3D_OK;
}

HRESULT D3DXLoadMeshHierarchyFromXW(LPCWSTR fileName, DWORD meshOptions, IDirect3DDevice9* device,
                                    LPD3DXALLOCATEHIERARCHY alloc, ID3DXLoadUserData* userDataLoader,
                                    LPD3DXFRAME* frameHierarchy, LPD3DXANIMATIONCONTROLLER* animController) {
  std::vector<char> data;
  // A null name is reported as not found, the same as a file that can't be opened.
  if (!fileName || !readWholeFile(win32::toNativePath(fileName), data)) {
    if (frameHierarchy) *frameHierarchy = nullptr;
    if (animController) *animController = nullptr;
    meshLog("cannot read .x file");
    return D3DERR_NOTFOUND;
  }
  return D3DXLoadMeshHierarchyFromXInMemory(data.data(), static_cast<DWORD>(data.size()), meshOptions, device, alloc,
                                            userDataLoader, frameHierarchy, animController);
}
