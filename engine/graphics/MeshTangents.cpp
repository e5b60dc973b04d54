// Tangent frames for meshes.
#include "engine/graphics/MeshTangents.h"

#include <exception>
#include <vector>

#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DCheck.h"
#include "platform/d3d9/d3d9ext.h"

namespace Trov {

// Failed calls are reported under this function's own name.
#define check(call, text) reportFailedCall((call), MyLogger::getInstance(), "HomogenizeMesh9", __LINE__, text)

// Brings a mesh to a vertex layout with normal, texture coordinates, binormal and tangent, and
// computes the tangent frame when usable texture coordinates exist. createTangentMesh builds the
// face adjacency and calls HomogenizeMesh9, which extends the declaration through
// insertTableRecord, clones the mesh into it, computes what is missing and finally sorts the faces
// by attribute. The caller's mesh pointer is replaced on the way, and a skin, if given, is
// remapped when vertices are renumbered.
void insertTableRecord(D3DVERTEXELEMENT9* decl, int index, BYTE type, BYTE usage, BYTE usageIndex) {
  int end = 0;
  while (end < static_cast<int>(MAXD3DDECLLENGTH) && decl[end].Stream != 0xFF) ++end;
  if (index < 0 || index > end) return;
  const WORD size = static_cast<WORD>(d3d9::declTypeSize(type));
  WORD offset = 0;
  // Appending starts where the last element ends; inserting takes over the offset of the element
  // at index and pushes the later ones back. With a position at 0 and texture coordinates at 12, a
  // FLOAT3 normal at index 1 gets offset 12 and the coordinates move to 24.
  if (index == end) {
    if (index > 0) offset = static_cast<WORD>(decl[index - 1].Offset + d3d9::declTypeSize(decl[index - 1].Type));
  } else {
    offset = decl[index].Offset;
    for (int i = index; i < end; ++i) decl[i].Offset = static_cast<WORD>(decl[i].Offset + size);
  }
  // Runs from the end so that no record is overwritten before it is copied. The end record moves
  // along, so the array needs one free slot.
  for (int i = end; i >= index; --i) decl[i + 1] = decl[i];
  decl[index] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
}

HRESULT HomogenizeMesh9(ID3DXMesh** ppMesh, const DWORD* adjacency, ID3DXSkinInfo* skinInfo) {
  if (!ppMesh || !*ppMesh) return E_FAIL;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = (*ppMesh)->GetDevice(&device);
  if (FAILED(hr)) return hr;
  // Releases whichever mesh is in the slot at that moment, the original or its clone, so the
  // caller must not release it again.
  auto failWith = [&](HRESULT result) {
    (*ppMesh)->Release();
    *ppMesh = nullptr;
    device->Release();
    return result;
  };
  // Room for the 64 elements, the end record and the additions.
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE + 4];
  (*ppMesh)->GetDeclaration(decl);
  int n = 0;
  while (n < static_cast<int>(MAXD3DDECLLENGTH) && decl[n].Stream != 0xFF) ++n;
  int iTex = -1, iNorm = -1, iTan = -1, iBi = -1;
  bool texPresent = false;
  for (int i = 0; i < n; ++i) {
    if (decl[i].UsageIndex != 0) continue;
    switch (decl[i].Usage) {
      case D3DDECLUSAGE_TEXCOORD:
        texPresent = true;
        // One-component coordinates count as present, so none are added, but iTex stays -1 and no
        // tangents are computed from them.
        if (decl[i].Type != D3DDECLTYPE_FLOAT1 && decl[i].Type != D3DDECLTYPE_UNUSED) iTex = i;
        break;
      case D3DDECLUSAGE_NORMAL:
        iNorm = i;
        break;
      case D3DDECLUSAGE_TANGENT:
        iTan = i;
        break;
      case D3DDECLUSAGE_BINORMAL:
        iBi = i;
        break;
      default:
        break;
    }
  }
  if (iTex == -1 && (iTan == -1 || iBi == -1))
    TROV_LOG(MyLogger::getInstance(), 50, LOG_TYPE_WARNING,
             L"cannot create Tangent an Binormal without Texcoords" << std::endl);
  const bool compute = iTex != -1 && (iTan == -1 || iBi == -1);
  // A mesh with position, normal and texture coordinates lacks binormal and tangent, which makes
  // 2.
  const int toAdd = (iNorm == -1) + (!texPresent) + (iBi == -1) + (iTan == -1);
  if (toAdd > 0) {
    if (n + toAdd > static_cast<int>(MAXD3DDECLLENGTH)) {
      TROV_LOG(MyLogger::getInstance(), 50, LOG_TYPE_ERROR,
               L"cannot create Tangent an Binormals, not enough Space in Declaration" << std::endl);
      return failWith(E_FAIL);
    }
    // Index 1 keeps the first element in front; Mesh::loadMesh reads the position from there. The
    // indices found above may be out of date from here on and are only compared with -1.
    if (iNorm == -1) insertTableRecord(decl, 1, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (!texPresent) insertTableRecord(decl, 2, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0);
    int end = 0;
    while (decl[end].Stream != 0xFF) ++end;
    if (iBi == -1) insertTableRecord(decl, end++, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0);
    if (iTan == -1) insertTableRecord(decl, end++, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0);
  }

  ID3DXMesh* newMesh = nullptr;
  hr = check(
      (*ppMesh)->CloneMesh(D3DXMESH_32BIT | D3DXMESH_VB_MANAGED | (*ppMesh)->GetOptions(), decl, device, &newMesh),
      "(*ppMesh)->CloneMesh( D3DXMESH_32BIT | D3DXMESH_VB_MANAGED | (*ppMesh)->GetOptions(), decl, pDevice, "
      "&pNewMesh )");
  if (FAILED(hr)) return failWith(hr);
  (*ppMesh)->Release();
  *ppMesh = newMesh;
  if (skinInfo) {
    hr = check(skinInfo->SetDeclaration(decl), "pSkinInfo->SetDeclaration(decl)");
    if (FAILED(hr)) return failWith(hr);
  }

  if (compute) {
    const DWORD flags = (iNorm == -1) ? D3DXTANGENT_CALCULATE_NORMALS : 0;
    newMesh = nullptr;
    ID3DXBuffer* remap = nullptr;
    try {
      // D3DX_DEFAULT stands in for elements the mesh already had, so only the missing ones are
      // written.
      hr = check(D3DXComputeTangentFrameEx(*ppMesh, D3DDECLUSAGE_TEXCOORD, 0,
                                           iTan == -1 ? DWORD{D3DDECLUSAGE_TANGENT} : D3DX_DEFAULT, 0,
                                           iBi == -1 ? DWORD{D3DDECLUSAGE_BINORMAL} : D3DX_DEFAULT, 0,
                                           iNorm == -1 ? DWORD{D3DDECLUSAGE_NORMAL} : D3DX_DEFAULT, 0, flags, adjacency,
                                           -1.01f, -0.01f, -1.01f, &newMesh, &remap),
                 "D3DXComputeTangentFrameEx( (*ppMesh), D3DDECLUSAGE_TEXCOORD, 0, "
                 "((iTan==-1)?D3DDECLUSAGE_TANGENT:D3DX_DEFAULT), 0, ((iBi==-1)?D3DDECLUSAGE_BINORMAL:D3DX_DEFAULT), "
                 "0, ((iNorm==-1)?D3DDECLUSAGE_NORMAL:D3DX_DEFAULT), 0, dwFlags, pAdjacency, -1.01f, -0.01f, -1.01f, "
                 "&pNewMesh, &pVertexRemap )");
    } catch (const std::exception&) {
      hr = E_FAIL;
    }
    if (SUCCEEDED(hr) && newMesh) {
      // The frame computation may split vertices, so the skin's weights must follow the new
      // numbering.
      if (skinInfo && remap)
        check(skinInfo->Remap(newMesh->GetNumVertices(), static_cast<DWORD*>(remap->GetBufferPointer())),
              "pSkinInfo->Remap( pNewMesh->GetNumVertices(), (DWORD*) pVertexRemap->GetBufferPointer() )");
      (*ppMesh)->Release();
      *ppMesh = newMesh;
      if (remap) remap->Release();
    } else {
      if (newMesh) newMesh->Release();
      if (remap) remap->Release();
      try {
        // The fallback works in place on the same mesh and keeps its vertex numbering, so no remap
        // follows.
        hr = check(
            D3DXComputeTangentFrame(*ppMesh, flags | D3DXTANGENT_GENERATE_IN_PLACE | D3DXTANGENT_ORTHOGONALIZE_FROM_U),
            "D3DXComputeTangentFrame((*ppMesh), "
            "dwFlags|D3DXTANGENT_GENERATE_IN_PLACE|D3DXTANGENT_ORTHOGONALIZE_FROM_U )");
      } catch (const std::exception&) {
        TROV_LOG(MyLogger::getInstance(), 50, LOG_TYPE_ERROR, L"D3DXComputeTangentFrame() failed" << std::endl);
        hr = E_FAIL;
      }
      if (FAILED(hr)) return failWith(hr);
    }
  }

  // Faces grouped by attribute. Sorting may reorder (and copy) vertices, so
  // the skin is renumbered with them.
  ID3DXBuffer* vertexRemap = nullptr;
  // Comes last because the steps before it can add vertices. The sort also produces the attribute
  // table that Mesh::loadMesh reads; its failure does not change the return value.
  hr = (*ppMesh)->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, skinInfo ? &vertexRemap : nullptr);
  if (SUCCEEDED(hr) && skinInfo && vertexRemap)
    skinInfo->Remap((*ppMesh)->GetNumVertices(), static_cast<DWORD*>(vertexRemap->GetBufferPointer()));
  if (vertexRemap) vertexRemap->Release();
  device->Release();
  return S_OK;
}

#undef check

// Callers must read *mesh again afterwards, since success leaves a different mesh object there.
bool createTangentMesh(ID3DXMesh** mesh, ID3DXSkinInfo* skinInfo) {
  if (!mesh || !*mesh) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_ERROR, L"createTangentMesh() Failed!" << std::endl);
    return false;
  }
  // Three neighbours per face, with 0xFFFFFFFF for none: 12 faces take 36 entries. If the call
  // below fails, the array is reset, so each face counts as unconnected.
  std::vector<DWORD> adjacency(static_cast<std::size_t>((*mesh)->GetNumFaces()) * 3, 0xFFFFFFFFu);
  if (FAILED((*mesh)->GenerateAdjacency(1e-6f, adjacency.data())))
    std::fill(adjacency.begin(), adjacency.end(), 0xFFFFFFFFu);
  if (FAILED(HomogenizeMesh9(mesh, adjacency.data(), skinInfo))) {
    TROV_LOG(MyLogger::getInstance(), 100, LOG_TYPE_ERROR, L"createTangentMesh() Failed!" << std::endl);
    return false;
  }
  return true;
}

}  // namespace Trov
