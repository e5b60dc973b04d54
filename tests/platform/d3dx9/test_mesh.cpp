// Meshes: layouts and cloning, adjacency, attribute sorting, drawing,
// normals, tangent frames and ray tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "meshtest.h"

namespace {

struct PNT {
  float p[3], n[3], t[2];
};

class MeshTest : public ::testing::Test {
 protected:
  void SetUp() override { device = meshtest::createNullDevice(); }
  void TearDown() override {
    if (mesh) mesh->Release();
    if (device) device->Release();
  }
  // A unit square in the z = 0 plane facing -z (two clockwise triangles),
  // u growing with x and v growing downwards (-y), and a second square
  // behind it at z = 1 with another attribute id; 8 vertices, 4 faces.
  void makeSquares(DWORD options = D3DXMESH_SYSTEMMEM) {
    ASSERT_EQ(D3DXCreateMeshFVF(4, 8, options, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, device, &mesh), D3D_OK);
    PNT* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
    const float xy[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < 4; ++i)
        v[s * 4 + i] = PNT{{xy[i][0], xy[i][1], float(s)}, {0, 0, 0}, {xy[i][0], 1 - xy[i][1]}};
    mesh->UnlockVertexBuffer();
    WORD* idx = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx)), D3D_OK);
    const WORD ind[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    std::memcpy(idx, ind, sizeof ind);
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    mesh->LockAttributeBuffer(0, &attr);
    attr[0] = 1;
    attr[1] = 0;
    attr[2] = 1;
    attr[3] = 0;
    mesh->UnlockAttributeBuffer();
  }
  IDirect3DDevice9* device = nullptr;
  ID3DXMesh* mesh = nullptr;
};

TEST_F(MeshTest, CreationChecksItsArguments) {
  EXPECT_EQ(D3DXCreateMeshFVF(0, 3, 0, D3DFVF_XYZ, device, &mesh), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, 0, D3DFVF_XYZ, device, &mesh), D3DERR_INVALIDCALL);  // 16-bit indices
  EXPECT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_XYZ, nullptr, &mesh), D3DERR_INVALIDCALL);
  ASSERT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_32BIT, D3DFVF_XYZ, device, &mesh), D3D_OK);
  EXPECT_EQ(mesh->GetNumBytesPerVertex(), 12u);
  EXPECT_EQ(mesh->GetOptions(), D3DXMESH_32BIT);
}

TEST_F(MeshTest, CloneConvertsTheLayout) {
  makeSquares();
  // Normal as a packed colour is not a layout of its own here: a float4
  // position, the texture coordinate as half floats, a colour that the
  // source does not have, 32-bit indices.
  D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                              {0, 16, D3DDECLTYPE_FLOAT16_2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                              {0, 20, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                              D3DDECL_END()};
  ID3DXMesh* clone = nullptr;
  ASSERT_EQ(mesh->CloneMesh(D3DXMESH_32BIT | D3DXMESH_MANAGED, decl, device, &clone), D3D_OK);
  EXPECT_EQ(clone->GetNumBytesPerVertex(), 24u);
  EXPECT_EQ(clone->GetFVF(), 0u);
  BYTE* v = nullptr;
  clone->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
  float pos[4];
  std::memcpy(pos, v + 24 * 6, 16);  // vertex 6: (1, 1, 1)
  EXPECT_EQ(pos[0], 1.0f);
  EXPECT_EQ(pos[2], 1.0f);
  EXPECT_EQ(pos[3], 1.0f);  // w of a three-float source
  WORD half[2];
  std::memcpy(half, v + 24 * 3 + 16, 4);  // vertex 3: uv (1, 1)
  EXPECT_EQ(half[0], 0x3C00);             // 1.0 as a half float
  EXPECT_EQ(half[1], 0x3C00);
  DWORD colour;
  std::memcpy(&colour, v + 20, 4);
  EXPECT_EQ(colour, 0u);
  clone->UnlockVertexBuffer();
  DWORD* idx = nullptr;
  clone->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&idx));
  EXPECT_EQ(idx[11], 7u);
  clone->UnlockIndexBuffer();
  DWORD* attr = nullptr;
  clone->LockAttributeBuffer(D3DLOCK_READONLY, &attr);
  EXPECT_EQ(attr[2], 1u);
  clone->UnlockAttributeBuffer();
  clone->Release();
}

TEST_F(MeshTest, AdjacencyJoinsFacesAcrossSharedEdges) {
  makeSquares();
  DWORD adj[12];
  ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adj), D3D_OK);
  // Face 0 (0 1 2) meets face 1 (0 2 3) across its edge 2 -> 0.
  EXPECT_EQ(adj[0], 0xFFFFFFFFu);
  EXPECT_EQ(adj[1], 0xFFFFFFFFu);
  EXPECT_EQ(adj[2], 1u);
  EXPECT_EQ(adj[3], 0u);
  EXPECT_EQ(adj[6 + 2], 3u);
  // The squares do not touch, however large the epsilon short of 1.
  ASSERT_EQ(mesh->GenerateAdjacency(0.5f, adj), D3D_OK);
  EXPECT_EQ(std::count(adj, adj + 12, 0xFFFFFFFFu), 8);
  // Corners that are no number or infinite (from a broken file) join nothing,
  // at any epsilon, and the faces keep the edges of their other corners.
  PNT* v = nullptr;
  ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
  v[1].p[0] = std::numeric_limits<float>::quiet_NaN();
  v[5].p[1] = std::numeric_limits<float>::infinity();
  mesh->UnlockVertexBuffer();
  for (const float epsilon : {0.0f, 0.5f}) {
    ASSERT_EQ(mesh->GenerateAdjacency(epsilon, adj), D3D_OK) << epsilon;
    EXPECT_EQ(adj[2], 1u) << epsilon;
    EXPECT_EQ(adj[3], 0u) << epsilon;
  }
}

TEST_F(MeshTest, AttributeSortGroupsFacesAndVertices) {
  makeSquares();
  DWORD faceRemap[4], adjOut[12];
  ID3DXBuffer* vertexRemap = nullptr;
  ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, adjOut, faceRemap, &vertexRemap), D3D_OK);
  EXPECT_EQ(faceRemap[0], 1u);
  EXPECT_EQ(faceRemap[1], 3u);
  EXPECT_EQ(faceRemap[2], 0u);
  EXPECT_EQ(faceRemap[3], 2u);
  DWORD n = 0;
  mesh->GetAttributeTable(nullptr, &n);
  ASSERT_EQ(n, 2u);
  D3DXATTRIBUTERANGE table[2];
  mesh->GetAttributeTable(table, &n);
  EXPECT_EQ(table[0].AttribId, 0u);
  EXPECT_EQ(table[0].FaceStart, 0u);
  EXPECT_EQ(table[0].FaceCount, 2u);
  EXPECT_EQ(table[1].AttribId, 1u);
  EXPECT_EQ(table[1].FaceStart, 2u);
  // Vertices 0, 2 (and 4, 6) serve both groups and are copied for the second.
  EXPECT_EQ(mesh->GetNumVertices(), 12u);
  EXPECT_EQ(table[0].VertexStart, 0u);
  EXPECT_EQ(table[0].VertexCount, 6u);
  EXPECT_EQ(table[1].VertexStart, 6u);
  EXPECT_EQ(table[1].VertexCount, 6u);
  ASSERT_NE(vertexRemap, nullptr);
  EXPECT_EQ(vertexRemap->GetBufferSize(), 12u * 4u);
  const DWORD* remap = static_cast<const DWORD*>(vertexRemap->GetBufferPointer());
  EXPECT_EQ(remap[0], 0u);
  EXPECT_EQ(remap[6], 0u);
  vertexRemap->Release();
  // Drawing a subset draws its range.
  d3d9::clearNullDrawLog(device);
  ASSERT_EQ(mesh->DrawSubset(1), D3D_OK);
  const auto* log = d3d9::nullDrawLog(device);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].startIndex, 6u);
  EXPECT_EQ((*log)[0].primitiveCount, 2u);
  EXPECT_EQ((*log)[0].minVertexIndex, 6u);
  EXPECT_EQ((*log)[0].numVertices, 6u);
  EXPECT_EQ((*log)[0].fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  EXPECT_EQ(mesh->DrawSubset(7), D3D_OK);
  EXPECT_EQ(log->size(), 1u);
}

TEST_F(MeshTest, NormalsFaceTheViewerOfClockwiseFaces) {
  makeSquares();
  ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), D3D_OK);
  PNT* v = nullptr;
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(v[i].n[2], -1.0f, 1e-6) << i;
    EXPECT_NEAR(v[i].n[0], 0.0f, 1e-6) << i;
  }
  mesh->UnlockVertexBuffer();
  ID3DXMesh* noNormals = nullptr;
  ASSERT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_XYZ, device, &noNormals), D3D_OK);
  EXPECT_EQ(D3DXComputeNormals(noNormals, nullptr), D3DERR_INVALIDCALL);
  noNormals->Release();
}

TEST_F(MeshTest, TangentFramesAreOrthonormalAndFollowTheTexture) {
  makeSquares();
  // A layout with room for the frame, a normal to be computed.
  D3DVERTEXELEMENT9 decl[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                              {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                              {0, 32, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_BINORMAL, 0},
                              {0, 44, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_TANGENT, 0},
                              D3DDECL_END()};
  ID3DXMesh* wide = nullptr;
  ASSERT_EQ(mesh->CloneMesh(D3DXMESH_32BIT | D3DXMESH_MANAGED, decl, device, &wide), D3D_OK);
  ID3DXMesh* out = nullptr;
  ID3DXBuffer* remap = nullptr;
  ASSERT_EQ(D3DXComputeTangentFrameEx(wide, D3DDECLUSAGE_TEXCOORD, 0, D3DDECLUSAGE_TANGENT, 0, D3DDECLUSAGE_BINORMAL, 0,
                                      D3DDECLUSAGE_NORMAL, 0, D3DXTANGENT_CALCULATE_NORMALS, nullptr, -1.01f, -0.01f,
                                      -1.01f, &out, &remap),
            D3D_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(remap->GetBufferSize(), 8u * 4u);
  struct V {
    D3DXVECTOR3 p, n;
    float t[2];
    D3DXVECTOR3 b, tan;
  };
  V* v = nullptr;
  out->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(D3DXVec3Length(&v[i].tan), 1.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Length(&v[i].b), 1.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Dot(&v[i].tan, &v[i].b), 0.0f, 1e-5);
    EXPECT_NEAR(D3DXVec3Dot(&v[i].tan, &v[i].n), 0.0f, 1e-5);
    // u grows with x, v grows towards -y.
    EXPECT_NEAR(v[i].tan.x, 1.0f, 1e-5) << i;
    EXPECT_NEAR(v[i].b.y, -1.0f, 1e-5) << i;
    EXPECT_NEAR(v[i].n.z, -1.0f, 1e-5) << i;
  }
  out->UnlockVertexBuffer();
  out->Release();
  remap->Release();
  // In place, and refused without the elements to write.
  EXPECT_EQ(D3DXComputeTangentFrame(wide, 0), D3D_OK);
  EXPECT_EQ(D3DXComputeTangentFrame(mesh, 0), D3DERR_INVALIDCALL);
  wide->Release();
}

TEST_F(MeshTest, IntersectFindsTheNearestAndEveryHit) {
  makeSquares();
  const D3DXVECTOR3 pos(0.25f, 0.5f, -2.0f), dir(0, 0, 2.0f);
  BOOL hit = FALSE;
  DWORD face = 99, count = 0;
  float u, v, dist;
  ID3DXBuffer* all = nullptr;
  ASSERT_EQ(D3DXIntersect(mesh, &pos, &dir, &hit, &face, &u, &v, &dist, &all, &count), D3D_OK);
  EXPECT_TRUE(hit);
  EXPECT_EQ(face, 0u);
  EXPECT_FLOAT_EQ(dist, 1.0f);  // in units of the ray direction
  EXPECT_EQ(count, 2u);
  const auto* info = static_cast<const D3DXINTERSECTINFO*>(all->GetBufferPointer());
  EXPECT_EQ(info[1].FaceIndex, 2u);
  EXPECT_FLOAT_EQ(info[1].Dist, 1.5f);
  all->Release();
  ASSERT_EQ(D3DXIntersectSubset(mesh, 0, &pos, &dir, &hit, &face, &u, &v, &dist, nullptr, &count), D3D_OK);
  EXPECT_FALSE(hit);  // the ray passes through faces 0 and 2, both of attribute 1
  const D3DXVECTOR3 away(0, 0, -1);
  ASSERT_EQ(D3DXIntersect(mesh, &pos, &away, &hit, nullptr, nullptr, nullptr, nullptr, nullptr, &count), D3D_OK);
  EXPECT_FALSE(hit);
  EXPECT_EQ(count, 0u);
}

// Skinning on the processor: the bind pose gives the source vertices, a
// moved bone moves its vertices by its weight.
TEST_F(MeshTest, SoftwareSkinningWeighsTheBones) {
  makeSquares();
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  mesh->GetDeclaration(decl);
  ID3DXSkinInfo* skin = nullptr;
  ASSERT_EQ(D3DXCreateSkinInfo(8, decl, 2, &skin), D3D_OK);
  const DWORD v0[] = {0, 1, 2}, v1[] = {2, 3};
  const float w0[] = {1, 1, 0.5f}, w1[] = {0.5f, 1};
  ASSERT_EQ(skin->SetBoneInfluence(0, 3, v0, w0), D3D_OK);
  ASSERT_EQ(skin->SetBoneInfluence(1, 2, v1, w1), D3D_OK);
  EXPECT_EQ(skin->SetBoneInfluence(1, 1, std::array<DWORD, 1>{8}.data(), w1), D3DERR_INVALIDCALL);
  DWORD maxInfl = 0;
  skin->GetMaxVertexInfluences(&maxInfl);
  EXPECT_EQ(maxInfl, 2u);
  PNT* src = nullptr;
  mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&src));
  std::vector<PNT> dst(8);
  D3DXMATRIX m[2];
  D3DXMatrixIdentity(&m[0]);
  D3DXMatrixIdentity(&m[1]);
  ASSERT_EQ(skin->UpdateSkinnedMesh(m, nullptr, src, dst.data()), D3D_OK);
  EXPECT_EQ(0, std::memcmp(dst.data(), src, sizeof(PNT) * 8));
  D3DXMatrixTranslation(&m[1], 0, 0, 4);
  ASSERT_EQ(skin->UpdateSkinnedMesh(m, nullptr, src, dst.data()), D3D_OK);
  EXPECT_FLOAT_EQ(dst[1].p[2], 0.0f);
  EXPECT_FLOAT_EQ(dst[2].p[2], 2.0f);
  EXPECT_FLOAT_EQ(dst[3].p[2], 4.0f);
  EXPECT_FLOAT_EQ(dst[5].p[2], 1.0f);  // no influence: copied
  mesh->UnlockVertexBuffer();
  // Renumbering: new vertex i is old vertex remap[i].
  DWORD remap[9] = {3, 2, 1, 0, 4, 5, 6, 7, 3};
  ASSERT_EQ(skin->Remap(9, remap), D3D_OK);
  EXPECT_EQ(skin->GetNumBoneInfluences(1), 3u);
  skin->Release();
}

}  // namespace
