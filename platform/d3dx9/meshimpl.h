// The mesh object behind ID3DXMesh and helpers shared by the mesh sources
// (vertex element conversion, the library log). Internal to the layer.
#pragma once

#include <atomic>
#include <cstdarg>
#include <string>
#include <vector>

#include "platform/d3dx9/d3dx9mesh.h"

namespace d3dx::detail {

// Writes one line to the mesh log ("d3dx9: " + text).
void meshLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One vertex element to four floats (missing components 0, w 1) and back.
void decodeElement(BYTE type, const BYTE* src, float out[4]);
void encodeElement(BYTE type, const float in[4], BYTE* dst);

// Number of elements before the end record (at most MAXD3DDECLLENGTH); -1
// when no end record is found in time.
int declLength(const D3DVERTEXELEMENT9* decl);
// The element with this usage and usage index, or null.
const D3DVERTEXELEMENT9* findElement(const std::vector<D3DVERTEXELEMENT9>& decl, BYTE usage, BYTE usageIndex);

// A zeroed buffer (reference count 1); null when out of memory.
ID3DXBuffer* newBuffer(std::size_t bytes);

class MeshImpl final : public ID3DXMesh {
 public:
  // D3D_OK with a mesh of reference count 1.
  static HRESULT create(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* decl,
                        IDirect3DDevice9* device, MeshImpl** out);

  HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  HRESULT DrawSubset(DWORD attribId) override;
  DWORD GetNumFaces() override { return m_numFaces; }
  DWORD GetNumVertices() override { return m_numVertices; }
  DWORD GetFVF() override { return m_fvf; }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;
  DWORD GetNumBytesPerVertex() override { return m_stride; }
  DWORD GetOptions() override { return m_options; }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, LPD3DXMESH* cloneMesh) override;
  HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                    LPD3DXMESH* cloneMesh) override;
  HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vertexBuffer) override;
  HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** indexBuffer) override;
  HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override;
  HRESULT UnlockVertexBuffer() override;
  HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override;
  HRESULT UnlockIndexBuffer() override;
  HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override;
  HRESULT ConvertPointRepsToAdjacency(const DWORD* pointReps, DWORD* adjacency) override;
  HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* pointReps) override;
  HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) override;
  HRESULT UpdateSemantics(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) override;

  HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
  HRESULT UnlockAttributeBuffer() override;
  HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                   LPD3DXBUFFER* vertexRemap, LPD3DXMESH* optMesh) override;
  HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                          LPD3DXBUFFER* vertexRemap) override;
  HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) override;

  // Whole-buffer copies for the processing code.
  bool readVertices(std::vector<BYTE>& out);
  bool writeVertices(const std::vector<BYTE>& in);
  bool readIndices(std::vector<DWORD>& out);
  bool writeIndices(const std::vector<DWORD>& in);
  std::vector<DWORD>& attributes() { return m_attributes; }
  const std::vector<D3DVERTEXELEMENT9>& declaration() const { return m_decl; }
  IDirect3DDevice9* device() const { return m_device; }

 private:
  MeshImpl() = default;
  ~MeshImpl();
  HRESULT makeBuffers();
  // Point representatives: vertices closer than epsilon share the lowest
  // index among them.
  std::vector<DWORD> weld(float epsilon);

  std::atomic<ULONG> m_refs{1};
  IDirect3DDevice9* m_device = nullptr;
  DWORD m_options = 0;
  std::vector<D3DVERTEXELEMENT9> m_decl;  // with the end record
  DWORD m_stride = 0;
  DWORD m_fvf = 0;
  DWORD m_numFaces = 0;
  DWORD m_numVertices = 0;
  IDirect3DVertexBuffer9* m_vb = nullptr;
  IDirect3DIndexBuffer9* m_ib = nullptr;
  IDirect3DVertexDeclaration9* m_vdecl = nullptr;
  std::vector<DWORD> m_attributes;
  std::vector<D3DXATTRIBUTERANGE> m_table;
};

}  // namespace d3dx::detail
