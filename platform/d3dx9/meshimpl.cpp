// ID3DXBuffer and ID3DXMesh: creation, buffers, layouts, cloning with layout
// conversion, adjacency and attribute sorting.
#include "platform/d3dx9/meshimpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "platform/d3d9/d3d9ext.h"

namespace d3dx {
namespace {
// One handler for the whole process; while it is null, meshLog writes to stderr.
LogHandler g_logHandler = nullptr;
}
// Replaces the previous handler; passing null brings back the output to stderr.
void setMeshLogHandler(LogHandler handler) { g_logHandler = handler; }
}  // namespace d3dx

namespace d3dx::detail {

// Formats like printf. The formatted part is cut at 1023 characters, and the prefix is added
// afterwards, so it never costs message text. The handler gets a line without a line break, and
// the pointer is valid only during the call, because the string is local.
void meshLog(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = std::string("d3dx9: ") + text;
  if (g_logHandler) g_logHandler(line.c_str());
  else std::fprintf(stderr, "%s\n", line.c_str());
}

// ---------------------------------------------------------------------------
// Buffers.
namespace {

// Expands a 16-bit float: 1 sign bit, 5 exponent bits with bias 15, 10 mantissa bits. 0x3C00 has
// exponent 15 and mantissa 0, so it gives 1024 * 2^-10 = 1.0. A NaN becomes zero, infinity stays
// infinity.
float halfToFloat(WORD h) {
  const int sign = (h >> 15) & 1, exp = (h >> 10) & 31, man = h & 1023;
  float v;
  // Subnormals have no hidden leading bit and a fixed scale, so the mantissa simply counts steps
  // of 2^-24.
  if (exp == 0) v = std::ldexp(static_cast<float>(man), -24);
  else if (exp == 31) v = man ? 0.0f : INFINITY;
  else v = std::ldexp(static_cast<float>(man | 1024), exp - 25);
  return sign ? -v : v;
}

// The inverse of halfToFloat with rounding to nearest. It never produces infinity or NaN: a NaN
// turns into 0, and anything from 65504 up, infinity included, becomes 0x7BFF, the largest finite
// half. For 1.5, frexp gives m = 0.75 and e = 1, so man is 512, exp is 15 and the result is
// 0x3E00.
WORD floatToHalf(float f) {
  if (std::isnan(f)) return 0;
  const WORD sign = std::signbit(f) ? 0x8000 : 0;
  f = std::fabs(f);
  if (f >= 65504.0f) return sign | 0x7BFF;
  // The limit is 2^-24, the smallest subnormal half; what lies below it keeps only its sign.
  if (f < 5.96046448e-8f) return sign;
  int e;
  const float m = std::frexp(f, &e);  // f = m * 2^e, m in [0.5, 1)
  // Below 2^-14 the result is subnormal and counts steps of 2^-24. Rounding up to 1024 is
  // harmless: that bit pattern, 0x0400, is exactly the smallest normal half.
  if (e < -13) return sign | static_cast<WORD>(std::lround(std::ldexp(f, 24)));
  const int man = static_cast<int>(std::lround((m * 2.0f - 1.0f) * 1024.0f));
  int exp = e - 1 + 15;
  // The mantissa rounded up to the next power of two: it becomes 0 and the exponent takes the
  // carry. The clamp at 65504 above keeps this from reaching the exponent of infinity.
  if (man == 1024) return sign | static_cast<WORD>(((exp + 1) << 10));
  return sign | static_cast<WORD>((exp << 10) | man);
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Null means that the size does not fit or that the creation failed. On success the caller owns
// the reference.
ID3DXBuffer* newBuffer(std::size_t bytes) {
  if (bytes > 0x7FFFFFFF) return nullptr;
  ID3DXBuffer* buffer = nullptr;
  return SUCCEEDED(D3DXCreateBuffer(static_cast<DWORD>(bytes), &buffer)) ? buffer : nullptr;
}

// Widens one vertex element to four floats, the common form through which CloneMesh converts
// between types and weld reads positions. Components the type lacks keep the defaults 0, 0, 0, 1,
// and so does a type not listed. Values are read with memcpy because an element may lie at any
// byte offset.
void decodeElement(BYTE type, const BYTE* s, float o[4]) {
  o[0] = o[1] = o[2] = 0.0f;
  o[3] = 1.0f;
  switch (type) {
    // The float types fall through from the last component to the first, so each case adds just
    // one component to those of the smaller types.
    case D3DDECLTYPE_FLOAT4:
      std::memcpy(&o[3], s + 12, 4);
      [[fallthrough]];
    case D3DDECLTYPE_FLOAT3:
      std::memcpy(&o[2], s + 8, 4);
      [[fallthrough]];
    case D3DDECLTYPE_FLOAT2:
      std::memcpy(&o[1], s + 4, 4);
      [[fallthrough]];
    case D3DDECLTYPE_FLOAT1:
      std::memcpy(&o[0], s, 4);
      break;
    // A D3DCOLOR lies in memory as blue, green, red, alpha; the output is in the order red, green,
    // blue, alpha.
    case D3DDECLTYPE_D3DCOLOR:
      o[0] = s[2] / 255.0f;
      o[1] = s[1] / 255.0f;
      o[2] = s[0] / 255.0f;
      o[3] = s[3] / 255.0f;
      break;
    case D3DDECLTYPE_UBYTE4:
      for (int i = 0; i < 4; ++i) o[i] = s[i];
      break;
    case D3DDECLTYPE_UBYTE4N:
      for (int i = 0; i < 4; ++i) o[i] = s[i] / 255.0f;
      break;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N: {
      const int n = (type == D3DDECLTYPE_SHORT2 || type == D3DDECLTYPE_SHORT2N) ? 2 : 4;
      const bool norm = type == D3DDECLTYPE_SHORT2N || type == D3DDECLTYPE_SHORT4N;
      for (int i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        // -32768 / 32767 lies slightly below -1, so it is clamped; -32768 and -32767 both decode
        // to -1.
        o[i] = norm ? std::max(-1.0f, v / 32767.0f) : static_cast<float>(v);
      }
      break;
    }
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: {
      const int n = type == D3DDECLTYPE_USHORT2N ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        o[i] = v / 65535.0f;
      }
      break;
    }
    // Three 10-bit fields fill the DWORD from the lowest bit up; the top two bits are ignored. For
    // DEC3N, bit 9 is the sign: 513 becomes 513 - 1024 = -511 and so -1.0, and -512 is clamped to
    // the same value.
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: {
      DWORD v;
      std::memcpy(&v, s, 4);
      for (int i = 0; i < 3; ++i) {
        const int bits = static_cast<int>((v >> (10 * i)) & 1023);
        if (type == D3DDECLTYPE_UDEC3) o[i] = static_cast<float>(bits);
        else o[i] = std::max(-1.0f, ((bits & 512) ? bits - 1024 : bits) / 511.0f);
      }
      break;
    }
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT16_4: {
      const int n = type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        WORD h;
        std::memcpy(&h, s + 2 * i, 2);
        o[i] = halfToFloat(h);
      }
      break;
    }
    default:
      break;
  }
}

// Narrows four floats to one element, clamping to the range of the type and rounding to nearest
// instead of cutting off. Components the type cannot hold are dropped. A type not listed writes
// nothing, so the destination keeps its bytes.
void encodeElement(BYTE type, const float in[4], BYTE* d) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
      // Relies on FLOAT1 to FLOAT4 being consecutive numbers: FLOAT3 gives 4 * 3 = 12 bytes.
      std::memcpy(d, in, 4 * (type - D3DDECLTYPE_FLOAT1 + 1));
      break;
    case D3DDECLTYPE_D3DCOLOR:
      // Red goes to byte 2 and blue to byte 0, mirroring decodeElement. A component of 0.5 gives
      // 127.5 and is stored as 128.
      d[2] = static_cast<BYTE>(std::lround(clampf(in[0], 0, 1) * 255.0f));
      d[1] = static_cast<BYTE>(std::lround(clampf(in[1], 0, 1) * 255.0f));
      d[0] = static_cast<BYTE>(std::lround(clampf(in[2], 0, 1) * 255.0f));
      d[3] = static_cast<BYTE>(std::lround(clampf(in[3], 0, 1) * 255.0f));
      break;
    case D3DDECLTYPE_UBYTE4:
      for (int i = 0; i < 4; ++i) d[i] = static_cast<BYTE>(std::lround(clampf(in[i], 0, 255)));
      break;
    case D3DDECLTYPE_UBYTE4N:
      for (int i = 0; i < 4; ++i) d[i] = static_cast<BYTE>(std::lround(clampf(in[i], 0, 1) * 255.0f));
      break;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N: {
      const int n = (type == D3DDECLTYPE_SHORT2 || type == D3DDECLTYPE_SHORT2N) ? 2 : 4;
      const bool norm = type == D3DDECLTYPE_SHORT2N || type == D3DDECLTYPE_SHORT4N;
      for (int i = 0; i < n; ++i) {
        // The normalized form is symmetric: -1 is stored as -32767, and -32768 is never written.
        const float v = norm ? clampf(in[i], -1, 1) * 32767.0f : clampf(in[i], -32768, 32767);
        const int16_t s = static_cast<int16_t>(std::lround(v));
        std::memcpy(d + 2 * i, &s, 2);
      }
      break;
    }
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: {
      const int n = type == D3DDECLTYPE_USHORT2N ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        const uint16_t s = static_cast<uint16_t>(std::lround(clampf(in[i], 0, 1) * 65535.0f));
        std::memcpy(d + 2 * i, &s, 2);
      }
      break;
    }
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: {
      DWORD v = 0;
      for (int i = 0; i < 3; ++i) {
        int bits;
        if (type == D3DDECLTYPE_UDEC3) bits = static_cast<int>(std::lround(clampf(in[i], 0, 1023)));
        else bits = static_cast<int>(std::lround(clampf(in[i], -1, 1) * 511.0f)) & 1023;
        v |= static_cast<DWORD>(bits) << (10 * i);
      }
      std::memcpy(d, &v, 4);
      break;
    }
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT16_4: {
      const int n = type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4;
      for (int i = 0; i < n; ++i) {
        const WORD h = floatToHalf(in[i]);
        std::memcpy(d + 2 * i, &h, 2);
      }
      break;
    }
    default:
      break;
  }
}

// Counts the elements before the end marker, whose stream is 0xFF. It returns -1 for null or when
// no marker turns up in the first MAXD3DDECLLENGTH + 1 entries, which also bounds the read. An
// empty declaration gives 0, so callers that need elements test for n <= 0.
int declLength(const D3DVERTEXELEMENT9* decl) {
  if (!decl) return -1;
  for (int i = 0; i <= static_cast<int>(MAXD3DDECLLENGTH); ++i)
    if (decl[i].Stream == 0xFF) return i;
  return -1;
}

// The returned pointer refers into decl and is good only until that vector changes.
const D3DVERTEXELEMENT9* findElement(const std::vector<D3DVERTEXELEMENT9>& decl, BYTE usage, BYTE usageIndex) {
  for (const auto& e : decl) {
    if (e.Stream == 0xFF) break;
    if (e.Usage == usage && e.UsageIndex == usageIndex) return &e;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Meshes.

HRESULT MeshImpl::create(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* decl,
                         IDirect3DDevice9* device, MeshImpl** out) {
  // Everything is validated before the object is made, and *out is null on every failure. The
  // limits set here are what the other methods build on: at least one face and one vertex, a
  // single stream, and byte sizes that fit in 32 bits.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const int n = declLength(decl);
  if (!device || n <= 0 || numFaces == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
  // A 16-bit index reaches vertex 0xFFFF, so 0x10000 vertices is the most it can address.
  if (!(options & D3DXMESH_32BIT) && numVertices > 0x10000) return D3DERR_INVALIDCALL;
  // With this bound, the index buffer size of numFaces * 3 * 4 bytes in makeBuffers cannot wrap in
  // 32 bits.
  if (numFaces > 0x3FFFFFFF / 3 || numVertices > 0x3FFFFFFF) return D3DERR_INVALIDCALL;
  UINT stride = 0;
  for (int i = 0; i < n; ++i) {
    const UINT size = d3d9::declTypeSize(decl[i].Type);
    if (decl[i].Stream != 0 || size == 0) return D3DERR_INVALIDCALL;
    // The stride is the farthest end of any element, not the sum of sizes, so gaps and any element
    // order work. A FLOAT3 at 0 and a D3DCOLOR at 12 give 16.
    stride = std::max<UINT>(stride, decl[i].Offset + size);
  }
  if (stride == 0 || static_cast<unsigned long long>(stride) * numVertices > 0x7FFFFFFF) return D3DERR_INVALIDCALL;
  auto* m = new (std::nothrow) MeshImpl();
  if (!m) return E_OUTOFMEMORY;
  m->m_device = device;
  device->AddRef();
  m->m_options = options;
  // The end marker is stored as well, because CreateVertexDeclaration and GetDeclaration need a
  // terminated array.
  m->m_decl.assign(decl, decl + n + 1);
  m->m_stride = stride;
  m->m_fvf = d3d9::fvfFromDeclaration(decl);
  // An FVF implies its own vertex size. If that differs from the stride, for instance because of
  // padding, the code is dropped; m_fvf of 0 makes DrawSubset use the declaration.
  if (m->m_fvf && d3d9::fvfVertexSize(m->m_fvf) != stride) m->m_fvf = 0;
  m->m_numFaces = numFaces;
  m->m_numVertices = numVertices;
  m->m_attributes.assign(numFaces, 0);
  const HRESULT hr = m->makeBuffers();
  if (FAILED(hr)) {
    m->Release();
    return hr;
  }
  *out = m;
  return D3D_OK;
}

// Makes both buffers anew from m_stride, m_numVertices, m_numFaces and m_options. The old contents
// are lost, so a caller that still needs them must have read them before. create calls it once,
// OptimizeInplace whenever the vertex count changes.
HRESULT MeshImpl::makeBuffers() {
  if (m_vb) m_vb->Release();
  if (m_ib) m_ib->Release();
  // Cleared at once, so that neither a later call nor the destructor releases the old buffers
  // again if a creation below fails.
  m_vb = nullptr;
  m_ib = nullptr;
  // Managed wins when both are asked for (a managed copy of a system-memory
  // mesh keeps the other flag among its options).
  auto pool = [](DWORD o, DWORD sys, DWORD managed) {
    if (o & managed) return D3DPOOL_MANAGED;
    if (o & sys) return D3DPOOL_SYSTEMMEM;
    return D3DPOOL_DEFAULT;
  };
  DWORD vbUsage = 0, ibUsage = 0;
  if (m_options & D3DXMESH_VB_DYNAMIC) vbUsage |= D3DUSAGE_DYNAMIC;
  if (m_options & D3DXMESH_IB_DYNAMIC) ibUsage |= D3DUSAGE_DYNAMIC;
  if (m_options & D3DXMESH_VB_SOFTWAREPROCESSING) vbUsage |= D3DUSAGE_SOFTWAREPROCESSING;
  if (m_options & D3DXMESH_IB_SOFTWAREPROCESSING) ibUsage |= D3DUSAGE_SOFTWAREPROCESSING;
  HRESULT hr =
      m_device->CreateVertexBuffer(m_stride * m_numVertices, vbUsage, m_fvf,
                                   pool(m_options, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED), &m_vb, nullptr);
  if (FAILED(hr)) return hr;
  const bool wide = (m_options & D3DXMESH_32BIT) != 0;
  hr = m_device->CreateIndexBuffer(m_numFaces * 3 * (wide ? 4 : 2), ibUsage, wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                   pool(m_options, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED), &m_ib, nullptr);
  return hr;
}

// The null tests matter: the mesh can be destroyed after a failed makeBuffers, and the declaration
// object exists only once DrawSubset has needed it.
MeshImpl::~MeshImpl() {
  if (m_vdecl) m_vdecl->Release();
  if (m_vb) m_vb->Release();
  if (m_ib) m_ib->Release();
  if (m_device) m_device->Release();
}

HRESULT MeshImpl::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG MeshImpl::Release() {
  // The count is kept in a local because no member may be read after delete this.
  const ULONG r = --m_refs;
  if (r == 0) delete this;
  return r;
}

// Binds the buffers and the vertex format, then draws the faces of one attribute id. With an
// attribute table, it draws the ranges with that id; otherwise it scans the ids face by face. An
// id that no face has draws nothing and still succeeds. The bindings stay set on the device
// afterwards.
HRESULT MeshImpl::DrawSubset(DWORD attribId) {
  HRESULT hr = m_device->SetStreamSource(0, m_vb, 0, m_stride);
  if (SUCCEEDED(hr)) hr = m_device->SetIndices(m_ib);
  if (FAILED(hr)) return hr;
  if (m_fvf) {
    hr = m_device->SetFVF(m_fvf);
  } else {
    // Created at the first draw and kept for later ones; UpdateSemantics drops it when the layout
    // changes.
    if (!m_vdecl) {
      hr = m_device->CreateVertexDeclaration(m_decl.data(), &m_vdecl);
      if (FAILED(hr)) return hr;
    }
    hr = m_device->SetVertexDeclaration(m_vdecl);
  }
  if (FAILED(hr)) return hr;
  auto draw = [&](DWORD faceStart, DWORD faceCount, DWORD vStart, DWORD vCount) {
    return m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vStart, vCount, faceStart * 3, faceCount);
  };
  if (!m_table.empty()) {
    for (const auto& r : m_table)
      if (r.AttribId == attribId && r.FaceCount > 0) {
        hr = draw(r.FaceStart, r.FaceCount, r.VertexStart, r.VertexCount);
        if (FAILED(hr)) return hr;
      }
    return D3D_OK;
  }
  // Without a table: every run of faces with this id, over all vertices.
  for (DWORD f = 0; f < m_numFaces;) {
    if (m_attributes[f] != attribId) {
      ++f;
      continue;
    }
    // Extends the run to the first face with another id. With ids 0, 0, 1, 0, drawing id 0 takes
    // two calls: faces 0 to 1, then face 3.
    DWORD e = f;
    while (e < m_numFaces && m_attributes[e] == attribId) ++e;
    hr = draw(f, e - f, 0, m_numVertices);
    if (FAILED(hr)) return hr;
    f = e;
  }
  return D3D_OK;
}

HRESULT MeshImpl::GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
  if (!declaration) return D3DERR_INVALIDCALL;
  // Copies the end marker too. At most MAXD3DDECLLENGTH elements plus the marker are stored, so an
  // array of MAX_FVF_DECL_SIZE entries has room.
  std::copy(m_decl.begin(), m_decl.end(), declaration);
  return D3D_OK;
}

HRESULT MeshImpl::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = m_device;
  // The caller receives a reference of its own and must release it.
  m_device->AddRef();
  return D3D_OK;
}

HRESULT MeshImpl::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, LPD3DXMESH* cloneMesh) {
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(d3d9::declarationFromFVF(fvf, decl))) return D3DERR_INVALIDCALL;
  return CloneMesh(options, decl, device, cloneMesh);
}

// Copies the mesh into a new one that may differ in layout, options and device. Elements are
// matched by usage and usage index, not by position in the declaration. Those the source lacks
// stay zero, and those the clone lacks are dropped. The source is read completely before the clone
// is created and is not changed.
HRESULT MeshImpl::CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                            LPD3DXMESH* cloneMesh) {
  if (!cloneMesh) return D3DERR_INVALIDCALL;
  *cloneMesh = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  std::vector<BYTE> src;
  std::vector<DWORD> indices;
  if (!readVertices(src) || !readIndices(indices)) return D3DERR_INVALIDCALL;
  MeshImpl* m = nullptr;
  HRESULT hr = create(m_numFaces, m_numVertices, options, declaration, device, &m);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> dst(static_cast<std::size_t>(m->m_stride) * m_numVertices, 0);
  for (const auto& de : m->m_decl) {
    if (de.Stream == 0xFF) break;
    const D3DVERTEXELEMENT9* se = findElement(m_decl, de.Usage, de.UsageIndex);
    if (!se) continue;
    // Equal types are copied byte for byte, which avoids the rounding, the clamping and the loss
    // of NaN that a trip through floats can bring. Different types go through decodeElement and
    // encodeElement: a FLOAT3 turned into a FLOAT4 gets 1 as its fourth component.
    const bool same = se->Type == de.Type;
    const UINT size = d3d9::declTypeSize(de.Type);
    for (DWORD v = 0; v < m_numVertices; ++v) {
      const BYTE* s = src.data() + static_cast<std::size_t>(v) * m_stride + se->Offset;
      BYTE* d = dst.data() + static_cast<std::size_t>(v) * m->m_stride + de.Offset;
      if (same) {
        std::memcpy(d, s, size);
      } else {
        float f[4];
        decodeElement(se->Type, s, f);
        encodeElement(de.Type, f, d);
      }
    }
  }
  if (!m->writeVertices(dst) || !m->writeIndices(indices)) {
    m->Release();
    return D3DERR_INVALIDCALL;
  }
  // Face and vertex order are the same in the clone, so the ids and the table ranges hold there
  // unchanged.
  m->m_attributes = m_attributes;
  m->m_table = m_table;
  *cloneMesh = m;
  return D3D_OK;
}

HRESULT MeshImpl::GetVertexBuffer(IDirect3DVertexBuffer9** vertexBuffer) {
  if (!vertexBuffer) return D3DERR_INVALIDCALL;
  *vertexBuffer = m_vb;
  m_vb->AddRef();
  return D3D_OK;
}

HRESULT MeshImpl::GetIndexBuffer(IDirect3DIndexBuffer9** indexBuffer) {
  if (!indexBuffer) return D3DERR_INVALIDCALL;
  *indexBuffer = m_ib;
  m_ib->AddRef();
  return D3D_OK;
}

HRESULT MeshImpl::LockVertexBuffer(DWORD flags, LPVOID* data) {
  if (!data) return D3DERR_INVALIDCALL;
  // Offset 0 with size 0 locks the whole buffer.
  return m_vb->Lock(0, 0, data, flags);
}
HRESULT MeshImpl::UnlockVertexBuffer() { return m_vb->Unlock(); }
HRESULT MeshImpl::LockIndexBuffer(DWORD flags, LPVOID* data) {
  if (!data) return D3DERR_INVALIDCALL;
  return m_ib->Lock(0, 0, data, flags);
}
HRESULT MeshImpl::UnlockIndexBuffer() { return m_ib->Unlock(); }

// The size is output only: it gives the number of ranges, and table must have room for that many.
// A caller can ask with a null table first and then allocate.
HRESULT MeshImpl::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) {
  if (size) *size = static_cast<DWORD>(m_table.size());
  if (table) std::copy(m_table.begin(), m_table.end(), table);
  return D3D_OK;
}

// Hands out the mesh's own array, one id per face, not a copy. Writes therefore take effect at
// once, and unlocking has nothing to do.
HRESULT MeshImpl::LockAttributeBuffer(DWORD flags, DWORD** data) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = m_attributes.data();
  // A write lock may change the ids: the table no longer describes them.
  if (!(flags & D3DLOCK_READONLY)) m_table.clear();
  return D3D_OK;
}
HRESULT MeshImpl::UnlockAttributeBuffer() { return D3D_OK; }

// Checks each range against the face and vertex counts, but not against the ids in the attribute
// buffer. A size of 0 empties the table, after which DrawSubset goes back to scanning the ids.
HRESULT MeshImpl::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) {
  if (!table && size) return D3DERR_INVALIDCALL;
  for (DWORD i = 0; i < size; ++i) {
    const auto& r = table[i];
    // Added in 64 bits, since a start of 0xFFFFFFFF and a count of 2 would wrap to 1 and pass.
    if (static_cast<unsigned long long>(r.FaceStart) + r.FaceCount > m_numFaces ||
        static_cast<unsigned long long>(r.VertexStart) + r.VertexCount > m_numVertices)
      return D3DERR_INVALIDCALL;
  }
  m_table.assign(table, table + size);
  return D3D_OK;
}

// Gives the existing vertex bytes a new description without moving or converting them; CloneMesh
// is the way to convert.
HRESULT MeshImpl::UpdateSemantics(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
  const int n = declLength(declaration);
  if (n <= 0) return D3DERR_INVALIDCALL;
  UINT stride = 0;
  for (int i = 0; i < n; ++i) {
    const UINT size = d3d9::declTypeSize(declaration[i].Type);
    if (declaration[i].Stream != 0 || size == 0) return D3DERR_INVALIDCALL;
    stride = std::max<UINT>(stride, declaration[i].Offset + size);
  }
  // The layout may end before the stride but not beyond it, and m_stride itself stays. With a
  // stride of 32, elements that end at 24 are accepted, and the last 8 bytes are then undescribed.
  if (stride > m_stride) return D3DERR_INVALIDCALL;
  m_decl.assign(declaration, declaration + n + 1);
  m_fvf = d3d9::fvfFromDeclaration(declaration);
  if (m_fvf && d3d9::fvfVertexSize(m_fvf) != m_stride) m_fvf = 0;
  // The cached object describes the old layout; the next DrawSubset that needs one creates it
  // again.
  if (m_vdecl) m_vdecl->Release();
  m_vdecl = nullptr;
  return D3D_OK;
}

// Copies the whole buffer, so callers work on memory that survives makeBuffers and needs no lock.
bool MeshImpl::readVertices(std::vector<BYTE>& out) {
  void* p = nullptr;
  if (FAILED(m_vb->Lock(0, 0, &p, D3DLOCK_READONLY)) || !p) return false;
  const BYTE* b = static_cast<const BYTE*>(p);
  out.assign(b, b + static_cast<std::size_t>(m_stride) * m_numVertices);
  m_vb->Unlock();
  return true;
}

bool MeshImpl::writeVertices(const std::vector<BYTE>& in) {
  // The size is measured against the current m_numVertices, so OptimizeInplace has to set the new
  // count before it writes.
  if (in.size() != static_cast<std::size_t>(m_stride) * m_numVertices) return false;
  void* p = nullptr;
  if (FAILED(m_vb->Lock(0, 0, &p, 0)) || !p) return false;
  std::memcpy(p, in.data(), in.size());
  m_vb->Unlock();
  return true;
}

// Gives 32-bit indices whatever the buffer format, so the algorithms need only one version;
// writeIndices converts back.
bool MeshImpl::readIndices(std::vector<DWORD>& out) {
  void* p = nullptr;
  if (FAILED(m_ib->Lock(0, 0, &p, D3DLOCK_READONLY)) || !p) return false;
  const std::size_t n = static_cast<std::size_t>(m_numFaces) * 3;
  out.resize(n);
  if (m_options & D3DXMESH_32BIT) {
    std::memcpy(out.data(), p, n * 4);
  } else {
    const WORD* w = static_cast<const WORD*>(p);
    for (std::size_t i = 0; i < n; ++i) out[i] = w[i];
  }
  m_ib->Unlock();
  return true;
}

bool MeshImpl::writeIndices(const std::vector<DWORD>& in) {
  const std::size_t n = static_cast<std::size_t>(m_numFaces) * 3;
  if (in.size() != n) return false;
  void* p = nullptr;
  if (FAILED(m_ib->Lock(0, 0, &p, 0)) || !p) return false;
  if (m_options & D3DXMESH_32BIT) {
    std::memcpy(p, in.data(), n * 4);
  } else {
    WORD* w = static_cast<WORD*>(p);
    // Narrowing loses nothing for an index below the vertex count, since meshes without
    // D3DXMESH_32BIT are held to 0x10000 vertices.
    for (std::size_t i = 0; i < n; ++i) w[i] = static_cast<WORD>(in[i]);
  }
  m_ib->Unlock();
  return true;
}

// Gives each vertex a representative: an earlier vertex whose position differs by at most epsilon
// on each axis, or itself. Without a position element, or if the buffer cannot be read, every
// vertex represents itself.
std::vector<DWORD> MeshImpl::weld(float epsilon) {
  std::vector<DWORD> rep(m_numVertices);
  for (DWORD i = 0; i < m_numVertices; ++i) rep[i] = i;
  std::vector<BYTE> vb;
  const D3DVERTEXELEMENT9* pos = findElement(m_decl, D3DDECLUSAGE_POSITION, 0);
  if (!pos || !readVertices(vb)) return rep;
  std::vector<D3DXVECTOR3> p(m_numVertices);
  for (DWORD i = 0; i < m_numVertices; ++i) {
    float f[4];
    decodeElement(pos->Type, vb.data() + static_cast<std::size_t>(i) * m_stride + pos->Offset, f);
    p[i] = D3DXVECTOR3(f[0], f[1], f[2]);
  }
  // A hash grid of cells of epsilon (exact positions for epsilon 0): each
  // vertex looks for an earlier one within epsilon in its own and the 26
  // neighbouring cells.
  const float eps = std::max(epsilon, 0.0f);
  auto cellOf = [&](float v) -> long long {
    if (eps == 0.0f) {
      if (v == 0.0f) v = 0.0f;  // -0 and +0 meet
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits;
    }
    const double c = std::floor(static_cast<double>(v) / eps);
    // A position that is no number welds with nothing (every distance to it
    // compares false): any cell does, and it has no integer.
    if (std::isnan(c)) return 0;
    return static_cast<long long>(std::clamp(c, -1e15, 1e15));
  };
  struct Key {
    long long x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      // Unsigned: the products of far cells wrap instead of overflowing.
      const auto u = [](long long v) { return static_cast<uint64_t>(v); };
      return std::hash<uint64_t>()(u(k.x) * 73856093u ^ u(k.y) * 19349663u ^ u(k.z) * 83492791u);
    }
  };
  std::unordered_map<Key, std::vector<DWORD>, KeyHash> grid;
  grid.reserve(m_numVertices);
  // For epsilon 0, a cell is the exact bit pattern of a coordinate, so equal positions share one
  // cell and the neighbours need no look. Otherwise, two values within epsilon can lie on both
  // sides of a cell border, but never more than one cell apart.
  const int reach = eps == 0.0f ? 0 : 1;
  for (DWORD i = 0; i < m_numVertices; ++i) {
    const Key k{cellOf(p[i].x), cellOf(p[i].y), cellOf(p[i].z)};
    for (int dx = -reach; dx <= reach && rep[i] == i; ++dx)
      for (int dy = -reach; dy <= reach && rep[i] == i; ++dy)
        for (int dz = -reach; dz <= reach && rep[i] == i; ++dz) {
          auto it = grid.find(Key{k.x + dx, k.y + dy, k.z + dz});
          if (it == grid.end()) continue;
          for (DWORD j : it->second)
            if (std::fabs(p[i].x - p[j].x) <= eps && std::fabs(p[i].y - p[j].y) <= eps &&
                std::fabs(p[i].z - p[j].z) <= eps) {
              rep[i] = rep[j];
              break;
            }
        }
    // Only representatives enter the grid, so matches do not chain. With epsilon 1 and x positions
    // 0, 0.9 and 1.8, the second vertex joins the first, but the third is compared with 0 alone
    // and stays separate.
    if (rep[i] == i) grid[k].push_back(i);
  }
  for (DWORD i = 0; i < m_numVertices; ++i) rep[i] = rep[rep[i]];
  return rep;
}

// Two faces are neighbours when they share an edge between the same two representatives. A null
// pointReps means that vertices are joined by index only. adjacency needs three entries per face;
// entry f * 3 + e belongs to the edge from corner e to the next corner, and 0xFFFFFFFF means no
// neighbour.
HRESULT MeshImpl::ConvertPointRepsToAdjacency(const DWORD* pointReps, DWORD* adjacency) {
  if (!adjacency) return D3DERR_INVALIDCALL;
  std::vector<DWORD> idx;
  if (!readIndices(idx)) return D3DERR_INVALIDCALL;
  std::vector<DWORD> rep(m_numVertices);
  for (DWORD i = 0; i < m_numVertices; ++i) rep[i] = pointReps ? std::min(pointReps[i], m_numVertices - 1) : i;
  std::unordered_map<unsigned long long, std::vector<DWORD>> edges;
  // The smaller vertex goes into the upper half, so both directions of an edge give one key:
  // neighbouring faces usually run along it in opposite directions.
  auto key = [](DWORD a, DWORD b) {
    if (a > b) std::swap(a, b);
    return (static_cast<unsigned long long>(a) << 32) | b;
  };
  for (DWORD f = 0; f < m_numFaces; ++f)
    for (int e = 0; e < 3; ++e) {
      const DWORD a = rep[std::min(idx[f * 3 + e], m_numVertices - 1)];
      const DWORD b = rep[std::min(idx[f * 3 + (e + 1) % 3], m_numVertices - 1)];
      // An edge whose ends were welded together has no length and is left without a neighbour. The
      // stored number is the slot in adjacency, and dividing it by 3 gives the face.
      if (a != b) edges[key(a, b)].push_back(f * 3 + e);
    }
  std::fill(adjacency, adjacency + static_cast<std::size_t>(m_numFaces) * 3, 0xFFFFFFFFu);
  for (const auto& [k, list] : edges) {
    // Pair the faces along one edge in order; a third face stays unpaired.
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
      adjacency[list[i]] = list[i + 1] / 3;
      adjacency[list[i + 1]] = list[i] / 3;
    }
  }
  return D3D_OK;
}

HRESULT MeshImpl::ConvertAdjacencyToPointReps(const DWORD* /*adjacency*/, DWORD* pointReps) {
  if (!pointReps) return D3DERR_INVALIDCALL;
  // Vertices at one position share the lowest index among them.
  const std::vector<DWORD> rep = weld(0.0f);
  // pointReps needs room for one entry per vertex.
  std::copy(rep.begin(), rep.end(), pointReps);
  return D3D_OK;
}

// Welds the positions first, so faces that meet at duplicated vertices, such as those along a
// texture seam, still count as neighbours.
HRESULT MeshImpl::GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) {
  if (!adjacency || epsilon < 0.0f) return D3DERR_INVALIDCALL;
  const std::vector<DWORD> rep = weld(epsilon);
  return ConvertPointRepsToAdjacency(rep.data(), adjacency);
}

// Runs OptimizeInplace on a clone with the same options, layout and device, so this mesh stays as
// it is. If that fails, the clone is released and *optMesh stays null.
HRESULT MeshImpl::Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                           LPD3DXBUFFER* vertexRemap, LPD3DXMESH* optMesh) {
  if (!optMesh) return D3DERR_INVALIDCALL;
  *optMesh = nullptr;
  LPD3DXMESH clone = nullptr;
  HRESULT hr = CloneMesh(m_options, m_decl.data(), m_device, &clone);
  if (FAILED(hr)) return hr;
  hr = clone->OptimizeInplace(flags, adjacencyIn, adjacencyOut, faceRemap, vertexRemap);
  if (FAILED(hr)) {
    clone->Release();
    return hr;
  }
  *optMesh = clone;
  return D3D_OK;
}

// Works out the new face order, vertex order and indices on copies first, and only then changes
// the buffers. The order afterwards matters: the remapped adjacency and the attribute table are
// built from the mesh as already rewritten. Both remaps run from new to old: entry n names the old
// face or vertex now at place n.
HRESULT MeshImpl::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                  LPD3DXBUFFER* vertexRemap) {
  if (vertexRemap) *vertexRemap = nullptr;
  // Each of these three flags leads to the same step, a sort of the faces by attribute id.
  const bool sort = (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
  const bool compact = (flags & D3DXMESHOPT_COMPACT) != 0;
  const bool moveVertices = !(flags & D3DXMESHOPT_IGNOREVERTS);
  const bool split = sort && !(flags & D3DXMESHOPT_DONOTSPLIT);
  std::vector<DWORD> idx;
  std::vector<BYTE> vb;
  if (!readIndices(idx) || !readVertices(vb)) return D3DERR_INVALIDCALL;

  // Faces: stable by attribute id.
  std::vector<DWORD> faceOrder(m_numFaces);
  // With ids 1, 0, 1, 0, the sorted order is 1, 3, 0, 2: the groups come in ascending order, and
  // within a group the faces keep their sequence.
  for (DWORD f = 0; f < m_numFaces; ++f) faceOrder[f] = f;
  if (sort)
    std::stable_sort(faceOrder.begin(), faceOrder.end(),
                     [&](DWORD a, DWORD b) { return m_attributes[a] < m_attributes[b]; });

  // Vertices: in order of first use by the sorted faces; a vertex used by
  // two attribute groups is copied for the later group.
  std::vector<DWORD> newToOld;
  std::vector<DWORD> newIdx(idx.size());
  if (moveVertices && (sort || compact)) {
    std::vector<DWORD> oldToNew(m_numVertices, 0xFFFFFFFFu);
    std::vector<DWORD> groupOf(m_numVertices, 0xFFFFFFFFu);
    for (DWORD nf = 0; nf < m_numFaces; ++nf) {
      const DWORD f = faceOrder[nf];
      const DWORD attr = m_attributes[f];
      for (int k = 0; k < 3; ++k) {
        const DWORD v = std::min(idx[f * 3 + k], m_numVertices - 1);
        // After the sort, the faces of a group lie together, so once a vertex has been copied for
        // a later group, no earlier group asks for it again. Overwriting its entry in oldToNew is
        // therefore enough.
        if (oldToNew[v] == 0xFFFFFFFFu || (split && groupOf[v] != attr)) {
          oldToNew[v] = static_cast<DWORD>(newToOld.size());
          groupOf[v] = attr;
          newToOld.push_back(v);
        }
        newIdx[nf * 3 + k] = oldToNew[v];
      }
    }
    // Without compacting, vertices that no face uses are kept and moved behind the used ones.
    if (!compact)
      for (DWORD v = 0; v < m_numVertices; ++v)
        if (groupOf[v] == 0xFFFFFFFFu) newToOld.push_back(v);
    if (!sort && compact) {
      // Compacting alone keeps the vertex order.
      std::vector<DWORD> used(newToOld);
      std::sort(used.begin(), used.end());
      std::vector<DWORD> map(m_numVertices, 0);
      for (DWORD i = 0; i < used.size(); ++i) map[used[i]] = i;
      for (DWORD nf = 0; nf < m_numFaces; ++nf)
        for (int k = 0; k < 3; ++k) newIdx[nf * 3 + k] = map[std::min(idx[faceOrder[nf] * 3 + k], m_numVertices - 1)];
      newToOld = used;
    }
  } else {
    // The vertices stay where they are, and only the index triples follow the new face order.
    newToOld.resize(m_numVertices);
    for (DWORD v = 0; v < m_numVertices; ++v) newToOld[v] = v;
    for (DWORD nf = 0; nf < m_numFaces; ++nf)
      for (int k = 0; k < 3; ++k) newIdx[nf * 3 + k] = idx[faceOrder[nf] * 3 + k];
  }
  const DWORD newCount = static_cast<DWORD>(newToOld.size());
  if (newCount == 0) return D3DERR_INVALIDCALL;
  // Splitting can push the count past what 16-bit indices reach. Failing here still leaves the
  // mesh unchanged.
  if (!(m_options & D3DXMESH_32BIT) && newCount > 0x10000) return D3DERR_INVALIDCALL;

  std::vector<BYTE> newVb(static_cast<std::size_t>(newCount) * m_stride);
  for (DWORD v = 0; v < newCount; ++v)
    std::memcpy(newVb.data() + static_cast<std::size_t>(v) * m_stride,
                vb.data() + static_cast<std::size_t>(newToOld[v]) * m_stride, m_stride);
  std::vector<DWORD> newAttr(m_numFaces);
  for (DWORD nf = 0; nf < m_numFaces; ++nf) newAttr[nf] = m_attributes[faceOrder[nf]];

  // The buffers are replaced only when the count changes; one obtained earlier through
  // GetVertexBuffer or GetIndexBuffer is then no longer the mesh's. If the new ones cannot be
  // made, the old count is restored and the old contents are written back from the copies.
  if (newCount != m_numVertices) {
    const DWORD oldCount = m_numVertices;
    m_numVertices = newCount;
    const HRESULT hr = makeBuffers();
    if (FAILED(hr)) {
      m_numVertices = oldCount;
      makeBuffers();
      writeVertices(vb);
      writeIndices(idx);
      return hr;
    }
  }
  if (!writeVertices(newVb) || !writeIndices(newIdx)) return D3DERR_INVALIDCALL;
  m_attributes = newAttr;

  if (adjacencyOut) {
    // Inverts faceOrder: the order 1, 3, 0, 2 gives 2, 0, 3, 1, so old face 0 is now face 2. Both
    // the slot and the neighbour stored in it have to be translated.
    std::vector<DWORD> oldToNewFace(m_numFaces);
    for (DWORD nf = 0; nf < m_numFaces; ++nf) oldToNewFace[faceOrder[nf]] = nf;
    std::vector<DWORD> adj(static_cast<std::size_t>(m_numFaces) * 3, 0xFFFFFFFFu);
    if (adjacencyIn) {
      for (DWORD nf = 0; nf < m_numFaces; ++nf)
        for (int k = 0; k < 3; ++k) {
          const DWORD g = adjacencyIn[faceOrder[nf] * 3 + k];
          adj[nf * 3 + k] = g < m_numFaces ? oldToNewFace[g] : 0xFFFFFFFFu;
        }
    } else {
      // Needs the new vertices and indices in the buffers already, since it reads them back.
      GenerateAdjacency(0.0f, adj.data());
    }
    // Written only now, from a separate array, so adjacencyIn and adjacencyOut may be the same
    // memory.
    std::copy(adj.begin(), adj.end(), adjacencyOut);
  }
  if (faceRemap) std::copy(faceOrder.begin(), faceOrder.end(), faceRemap);
  // Has one entry per new vertex, so a split vertex appears more than once. The result is null if
  // the buffer cannot be allocated, although the call succeeds.
  if (vertexRemap) {
    ID3DXBuffer* b = newBuffer(newToOld.size() * sizeof(DWORD));
    if (b) std::memcpy(b->GetBufferPointer(), newToOld.data(), newToOld.size() * sizeof(DWORD));
    *vertexRemap = b;
  }

  // Each run of equal ids becomes one range, with the span of vertices its faces use. A group
  // whose indices run from 4 to 9 gets a VertexStart of 4 and a VertexCount of 6.
  if (sort) {
    m_table.clear();
    for (DWORD f = 0; f < m_numFaces;) {
      DWORD e = f;
      DWORD lo = 0xFFFFFFFFu, hi = 0;
      while (e < m_numFaces && m_attributes[e] == m_attributes[f]) {
        for (int k = 0; k < 3; ++k) {
          lo = std::min(lo, newIdx[e * 3 + k]);
          hi = std::max(hi, newIdx[e * 3 + k]);
        }
        ++e;
      }
      m_table.push_back({m_attributes[f], f, e - f, lo, hi - lo + 1});
      f = e;
    }
  }
  return D3D_OK;
}

}  // namespace d3dx::detail

using d3dx::detail::MeshImpl;

HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, LPD3DXMESH* mesh) {
  if (!mesh) return D3DERR_INVALIDCALL;
  MeshImpl* m = nullptr;
  // create leaves m null on failure, so *mesh is then null as well.
  const HRESULT hr = MeshImpl::create(numFaces, numVertices, options, declaration, device, &m);
  *mesh = m;
  return hr;
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          LPD3DXMESH* mesh) {
  if (!mesh) return D3DERR_INVALIDCALL;
  *mesh = nullptr;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  if (FAILED(d3d9::declarationFromFVF(fvf, decl))) return D3DERR_INVALIDCALL;
  return D3DXCreateMesh(numFaces, numVertices, options, decl, device, mesh);
}

// Finds the farthest end of the elements in one stream. For a null or unterminated declaration, n
// is -1, the loop does not run and the size is 0.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream) {
  const int n = d3dx::detail::declLength(declaration);
  UINT size = 0;
  for (int i = 0; i < n; ++i)
    if (declaration[i].Stream == stream)
      size = std::max<UINT>(size, declaration[i].Offset + d3d9::declTypeSize(declaration[i].Type));
  return size;
}

// The end marker is not counted. A null or unterminated declaration gives 0, the same as an empty
// one.
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* declaration) {
  const int n = d3dx::detail::declLength(declaration);
  return n < 0 ? 0 : static_cast<UINT>(n);
}

UINT D3DXGetFVFVertexSize(DWORD fvf) { return d3d9::fvfVertexSize(fvf); }

HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) {
  if (!declaration) return D3DERR_INVALIDCALL;
  return d3d9::declarationFromFVF(fvf, declaration);
}

HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf) {
  if (!declaration || !fvf || d3dx::detail::declLength(declaration) < 0) return D3DERR_INVALIDCALL;
  *fvf = d3d9::fvfFromDeclaration(declaration);
  // Zero stands for a layout that no FVF code describes; the caller then gets an error, and *fvf
  // holds 0.
  return *fvf ? D3D_OK : D3DERR_INVALIDCALL;
}
