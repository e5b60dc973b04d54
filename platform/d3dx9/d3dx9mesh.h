// D3DX meshes: byte buffers, triangle meshes with attribute (subset) data,
// adjacency, normals and tangent frames, ray tests, skin information, and the
// ".x" mesh loader.
//
// A mesh keeps its vertices and 16- or 32-bit indices in vertex and index
// buffers of the device it was made on (pool from the D3DXMESH_ options),
// and its per-face attribute ids in memory. Vertex layouts are declarations
// of stream 0; any layout an FVF code can describe also has that code.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9common.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/win32/com.h"

struct ID3DXBaseMesh;
struct ID3DXMesh;
struct ID3DXSkinInfo;
using LPD3DXBASEMESH = ID3DXBaseMesh*;
using LPD3DXMESH = ID3DXMesh*;
using LPD3DXSKININFO = ID3DXSkinInfo*;

// The largest declaration a mesh has, end record included.
constexpr UINT MAX_FVF_DECL_SIZE = MAXD3DDECLLENGTH + 1;

// Mesh options.
constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_POINTS = 0x004;
constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr DWORD D3DXMESH_NPATCHES = 0x4000;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000;
constexpr DWORD D3DXMESH_VB_SHARE = 0x1000;
constexpr DWORD D3DXMESH_USEHWONLY = 0x2000;
constexpr DWORD D3DXMESH_SYSTEMMEM = 0x110;
constexpr DWORD D3DXMESH_MANAGED = 0x220;
constexpr DWORD D3DXMESH_WRITEONLY = 0x440;
constexpr DWORD D3DXMESH_DYNAMIC = 0x880;
constexpr DWORD D3DXMESH_SOFTWAREPROCESSING = 0x18000;

// Optimisation flags. Attribute sorting groups the faces by attribute id and
// the vertices by the groups that use them; the cache and strip flags only
// promise an order that is at least as good, and this library keeps the
// attribute-sorted order for them.
constexpr DWORD D3DXMESHOPT_COMPACT = 0x01000000;
constexpr DWORD D3DXMESHOPT_ATTRSORT = 0x02000000;
constexpr DWORD D3DXMESHOPT_VERTEXCACHE = 0x04000000;
constexpr DWORD D3DXMESHOPT_STRIPREORDER = 0x08000000;
constexpr DWORD D3DXMESHOPT_IGNOREVERTS = 0x10000000;
constexpr DWORD D3DXMESHOPT_DONOTSPLIT = 0x20000000;
constexpr DWORD D3DXMESHOPT_DEVICEINDEPENDENT = 0x00400000;

// Tangent-frame options.
constexpr DWORD D3DXTANGENT_WRAP_U = 0x01;
constexpr DWORD D3DXTANGENT_WRAP_V = 0x02;
constexpr DWORD D3DXTANGENT_WRAP_UV = 0x03;
constexpr DWORD D3DXTANGENT_DONT_NORMALIZE_PARTIALS = 0x04;
constexpr DWORD D3DXTANGENT_DONT_ORTHOGONALIZE = 0x08;
constexpr DWORD D3DXTANGENT_ORTHOGONALIZE_FROM_V = 0x010;
constexpr DWORD D3DXTANGENT_ORTHOGONALIZE_FROM_U = 0x020;
constexpr DWORD D3DXTANGENT_WEIGHT_BY_AREA = 0x040;
constexpr DWORD D3DXTANGENT_WEIGHT_EQUAL = 0x080;
constexpr DWORD D3DXTANGENT_WIND_CW = 0x0100;
constexpr DWORD D3DXTANGENT_CALCULATE_NORMALS = 0x0200;
constexpr DWORD D3DXTANGENT_GENERATE_IN_PLACE = 0x0400;

// Mesh loading results.

// One subset: the faces [FaceStart, FaceStart + FaceCount) carry AttribId
// and use the vertices [VertexStart, VertexStart + VertexCount).
struct D3DXATTRIBUTERANGE {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
};

// A material of a loaded mesh with its texture file name (narrow, as the
// file gives it; null without a texture).
struct D3DXMATERIAL {
  D3DMATERIAL9 MatD3D;
  LPSTR pTextureFilename;
};
using LPD3DXMATERIAL = D3DXMATERIAL*;

enum D3DXEFFECTDEFAULTTYPE : int {
  D3DXEDT_STRING = 1,
  D3DXEDT_FLOATS = 2,
  D3DXEDT_DWORD = 3,
};

struct D3DXEFFECTDEFAULT {
  LPSTR pParamName;
  D3DXEFFECTDEFAULTTYPE Type;
  DWORD NumBytes;
  void* pValue;
};

// Per material: the effect file and its parameter defaults (this loader
// reads no effect instances from files, so each has no file and no defaults).
struct D3DXEFFECTINSTANCE {
  LPSTR pEffectFilename;
  DWORD NumDefaults;
  D3DXEFFECTDEFAULT* pDefaults;
};
using LPD3DXEFFECTINSTANCE = D3DXEFFECTINSTANCE*;

// One hit of D3DXIntersect.
struct D3DXINTERSECTINFO {
  DWORD FaceIndex;
  FLOAT U;
  FLOAT V;
  FLOAT Dist;
};

// One subset of a blended mesh with the bones it uses.
struct D3DXBONECOMBINATION {
  DWORD AttribId;
  DWORD FaceStart;
  DWORD FaceCount;
  DWORD VertexStart;
  DWORD VertexCount;
  DWORD* BoneId;
};

// ---------------------------------------------------------------------------
struct ID3DXBaseMesh : IUnknown {
  // Draws the faces of one attribute id (by the attribute table when there
  // is one, else by runs of faces with that id).
  virtual HRESULT DrawSubset(DWORD attribId) = 0;
  virtual DWORD GetNumFaces() = 0;
  virtual DWORD GetNumVertices() = 0;
  virtual DWORD GetFVF() = 0;
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) = 0;
  virtual DWORD GetNumBytesPerVertex() = 0;
  virtual DWORD GetOptions() = 0;
  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, LPD3DXMESH* cloneMesh) = 0;
  // A copy with another layout: elements found in both (same usage and
  // usage index) are converted between their types, the others are zero.
  virtual HRESULT CloneMesh(DWORD options, const D3DVERTEXELEMENT9* declaration, IDirect3DDevice9* device,
                            LPD3DXMESH* cloneMesh) = 0;
  virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** vertexBuffer) = 0;
  virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** indexBuffer) = 0;
  virtual HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) = 0;
  virtual HRESULT UnlockVertexBuffer() = 0;
  virtual HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) = 0;
  virtual HRESULT UnlockIndexBuffer() = 0;
  // Table length into *size; the ranges too when table is not null.
  virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
  // Point representatives: per vertex the lowest-numbered vertex at the
  // same position (the adjacency given is not needed for that).
  virtual HRESULT ConvertPointRepsToAdjacency(const DWORD* pointReps, DWORD* adjacency) = 0;
  virtual HRESULT ConvertAdjacencyToPointReps(const DWORD* adjacency, DWORD* pointReps) = 0;
  // Three entries per face: the face across edge (v0 v1), (v1 v2), (v2 v0),
  // or 0xFFFFFFFF. Vertices closer than epsilon count as one.
  virtual HRESULT GenerateAdjacency(FLOAT epsilon, DWORD* adjacency) = 0;
  // Changes the meaning of the vertex bytes without moving them (the new
  // declaration must have the same vertex size).
  virtual HRESULT UpdateSemantics(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) = 0;
};

struct ID3DXMesh : ID3DXBaseMesh {
  virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
  virtual HRESULT UnlockAttributeBuffer() = 0;
  virtual HRESULT Optimize(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                           LPD3DXBUFFER* vertexRemap, LPD3DXMESH* optMesh) = 0;
  virtual HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                  LPD3DXBUFFER* vertexRemap) = 0;
  virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) = 0;
};

// Empty meshes of numFaces triangles and numVertices vertices.
HRESULT D3DXCreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, const D3DVERTEXELEMENT9* declaration,
                       IDirect3DDevice9* device, LPD3DXMESH* mesh);
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          LPD3DXMESH* mesh);

// Vertex layout helpers.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream);
UINT D3DXGetDeclLength(const D3DVERTEXELEMENT9* declaration);
UINT D3DXGetFVFVertexSize(DWORD fvf);
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]);
HRESULT D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* declaration, DWORD* fvf);

// Per-vertex normals: the normalised sum of the normals of the faces around
// each vertex, weighted by the face corner angles; with adjacency, vertices
// at one position that are connected through shared edges share their sum.
// Needs a three-float normal element.
HRESULT D3DXComputeNormals(LPD3DXBASEMESH mesh, const DWORD* adjacency);

// Tangent frames from texture coordinates: tangents follow the direction in
// which u grows, binormals the one in which v grows. Outputs given as
// D3DX_DEFAULT are not written; with D3DXTANGENT_CALCULATE_NORMALS the
// normals come from the geometry. The frame is made orthonormal (from the
// tangent, or from the binormal with D3DXTANGENT_ORTHOGONALIZE_FROM_V)
// unless D3DXTANGENT_DONT_ORTHOGONALIZE. Vertices are never split here, so
// the vertex remap is the identity. With D3DXTANGENT_GENERATE_IN_PLACE the
// mesh itself is written and *outMesh may be null.
HRESULT D3DXComputeTangentFrameEx(ID3DXMesh* mesh, DWORD textureInSemantic, DWORD textureInIndex,
                                  DWORD uPartialOutSemantic, DWORD uPartialOutIndex, DWORD vPartialOutSemantic,
                                  DWORD vPartialOutIndex, DWORD normalOutSemantic, DWORD normalOutIndex, DWORD options,
                                  const DWORD* adjacency, FLOAT partialEdgeThreshold, FLOAT singularPointThreshold,
                                  FLOAT normalEdgeThreshold, ID3DXMesh** outMesh, ID3DXBuffer** vertexMapping);
// In place from texture coordinate 0 into tangent 0 and binormal 0 (and
// normal 0 with D3DXTANGENT_CALCULATE_NORMALS).
HRESULT D3DXComputeTangentFrame(ID3DXMesh* mesh, DWORD options);

// Ray against every triangle of the mesh. *hit tells whether any was hit;
// face, barycentric u and v and distance are those of the nearest hit (in
// units of rayDir). allHits (when given) receives every hit as
// D3DXINTERSECTINFO, nearest first, and countOfHits their number.
HRESULT D3DXIntersect(LPD3DXBASEMESH mesh, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, BOOL* hit,
                      DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, LPD3DXBUFFER* allHits, DWORD* countOfHits);
// The same over the faces of one attribute id.
HRESULT D3DXIntersectSubset(LPD3DXBASEMESH mesh, DWORD attribId, const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir,
                            BOOL* hit, DWORD* faceIndex, FLOAT* u, FLOAT* v, FLOAT* dist, LPD3DXBUFFER* allHits,
                            DWORD* countOfHits);

// ---------------------------------------------------------------------------
// Skin information: per bone its name, offset matrix and influenced
// vertices with weights.
struct ID3DXSkinInfo : IUnknown {
  virtual HRESULT SetBoneInfluence(DWORD bone, DWORD numInfluences, const DWORD* vertices, const FLOAT* weights) = 0;
  virtual HRESULT SetBoneVertexInfluence(DWORD boneNum, DWORD influenceNum, float weight) = 0;
  virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
  virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, FLOAT* weights) = 0;
  virtual HRESULT GetBoneVertexInfluence(DWORD boneNum, DWORD influenceNum, float* weight, DWORD* vertexNum) = 0;
  virtual HRESULT GetMaxVertexInfluences(DWORD* maxVertexInfluences) = 0;
  virtual DWORD GetNumBones() = 0;
  virtual HRESULT FindBoneVertexInfluenceIndex(DWORD boneNum, DWORD vertexNum, DWORD* influenceIndex) = 0;
  virtual HRESULT GetMaxFaceInfluences(IDirect3DIndexBuffer9* indexBuffer, DWORD numFaces,
                                       DWORD* maxFaceInfluences) = 0;
  virtual HRESULT SetMinBoneInfluence(FLOAT minInfluence) = 0;
  virtual FLOAT GetMinBoneInfluence() = 0;
  virtual HRESULT SetBoneName(DWORD bone, LPCSTR name) = 0;
  virtual LPCSTR GetBoneName(DWORD bone) = 0;
  virtual HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* boneTransform) = 0;
  virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
  virtual HRESULT Clone(LPD3DXSKININFO* skinInfo) = 0;
  // Renumbers the vertices: new vertex i is old vertex remap[i].
  virtual HRESULT Remap(DWORD numVertices, DWORD* vertexRemap) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  virtual HRESULT SetDeclaration(const D3DVERTEXELEMENT9* declaration) = 0;
  virtual DWORD GetFVF() = 0;
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 declaration[MAX_FVF_DECL_SIZE]) = 0;
  // Skinning on the processor: each destination vertex is the weighted sum
  // of its source position transformed by the (affine) matrices of its bones
  // (normals, tangents and binormals by boneInvTransposeTransforms, or by
  // boneTransforms when that is null, then normalised). Vertices without an
  // influence are copied. Both buffers use the declaration of the skin info.
  virtual HRESULT UpdateSkinnedMesh(const D3DXMATRIX* boneTransforms, const D3DXMATRIX* boneInvTransposeTransforms,
                                    LPCVOID verticesSrc, PVOID verticesDst) = 0;
  // Blended meshes for skinning on the graphics card are not made by this
  // library: both answer D3DERR_NOTAVAILABLE (skinning runs on the processor).
  virtual HRESULT ConvertToBlendedMesh(LPD3DXMESH meshIn, DWORD options, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                                       DWORD* faceRemap, LPD3DXBUFFER* vertexRemap, DWORD* maxFaceInfl,
                                       DWORD* numBoneCombinations, LPD3DXBUFFER* boneCombinationTable,
                                       LPD3DXMESH* meshOut) = 0;
  virtual HRESULT ConvertToIndexedBlendedMesh(LPD3DXMESH meshIn, DWORD options, DWORD paletteSize,
                                              const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                                              LPD3DXBUFFER* vertexRemap, DWORD* maxVertexInfl,
                                              DWORD* numBoneCombinations, LPD3DXBUFFER* boneCombinationTable,
                                              LPD3DXMESH* meshOut) = 0;
};

HRESULT D3DXCreateSkinInfo(DWORD numVertices, const D3DVERTEXELEMENT9* declaration, DWORD numBones,
                           LPD3DXSKININFO* skinInfo);
HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones, LPD3DXSKININFO* skinInfo);

// ---------------------------------------------------------------------------
// ".x" meshes. All meshes of the file become one mesh, each placed by the
// matrices of its frames; materials are listed mesh after mesh and the
// attribute ids count through them. Polygons become triangle fans; a vertex
// is split where its faces give it different normals. The layout is
// position, then normal, vertex colour and texture coordinate when the file
// has them, then the file's declared vertex data. The faces are grouped by
// attribute id (stable; the vertices are not moved) and the mesh has the
// attribute table of the groups. Outputs may be null except
// mesh; materials is a buffer of D3DXMATERIAL records whose texture names
// live inside the same buffer. Broken files give D3DXERR_INVALIDDATA; the
// reason goes to the D3DX log (d3dx::setMeshLogHandler).
HRESULT D3DXLoadMeshFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD options, IDirect3DDevice9* device,
                                  LPD3DXBUFFER* adjacency, LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances,
                                  DWORD* numMaterials, LPD3DXMESH* mesh);
// The file functions take system paths (backslashes allowed, found without
// regard to letter case).
HRESULT D3DXLoadMeshFromXW(LPCWSTR fileName, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh);
HRESULT D3DXLoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device, LPD3DXBUFFER* adjacency,
                           LPD3DXBUFFER* materials, LPD3DXBUFFER* effectInstances, DWORD* numMaterials,
                           LPD3DXMESH* mesh);

namespace d3dx {
// Messages of the mesh and animation code (refused files with their reason,
// failed calls) go to stderr with the prefix "d3dx9: "; a handler takes them
// instead (null restores stderr).
using LogHandler = void (*)(const char* line);
void setMeshLogHandler(LogHandler handler);
}  // namespace d3dx
