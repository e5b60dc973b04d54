// A loaded mesh drawn subset by subset on both back ends: the OpenGL device
// shows its pixels, the null device records its draws.
#include <gtest/gtest.h>

#include "platform/d3dx9/d3dx9mesh.h"
#include "tests/platform/d3d9/d3d9_test_util.h"

namespace {

// Two quads side by side in clip space (identity transforms): the left one
// red, the right one green through their vertex colours, one material each.
const char* kQuads = R"(xof 0303txt 0032
Mesh Quads {
  8; -1;-1;0.5;, -1;1;0.5;, 0;1;0.5;, 0;-1;0.5;, 0;-1;0.5;, 0;1;0.5;, 1;1;0.5;, 1;-1;0.5;;
  2; 4; 0,1,2,3;, 4; 4,5,6,7;;
  MeshVertexColors { 8; 0;1;0;0;1;;, 1;1;0;0;1;;, 2;1;0;0;1;;, 3;1;0;0;1;;,
                        4;0;1;0;1;;, 5;0;1;0;1;;, 6;0;1;0;1;;, 7;0;1;0;1;;; }
  MeshMaterialList { 2; 2; 0, 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }
}
)";

class MeshDraw : public d3d9test::DeviceTest {};

TEST_P(MeshDraw, SubsetsDrawTheirFaces) {
  ID3DXMesh* mesh = nullptr;
  ASSERT_EQ(D3DXLoadMeshFromXInMemory(kQuads, static_cast<DWORD>(std::strlen(kQuads)), D3DXMESH_MANAGED, dev_.get(),
                                      nullptr, nullptr, nullptr, nullptr, &mesh),
            D3D_OK);
  ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr), D3D_OK);
  D3DMATRIX identity{};
  identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
  dev_->SetTransform(D3DTS_WORLD, &identity);
  dev_->SetTransform(D3DTS_VIEW, &identity);
  dev_->SetTransform(D3DTS_PROJECTION, &identity);
  dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
  if (!gl()) d3d9::clearNullDrawLog(dev_.get());
  ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev_->BeginScene(), D3D_OK);
  ASSERT_EQ(mesh->DrawSubset(0), D3D_OK);  // only the left quad
  ASSERT_EQ(dev_->EndScene(), D3D_OK);
  if (gl()) {
    const std::vector<DWORD> px = readTarget32(backBuffer());
    EXPECT_EQ(px[32 * 64 + 16] & 0xFFFFFF, 0xFF0000u);  // left: red
    EXPECT_EQ(px[32 * 64 + 48] & 0xFFFFFF, 0x0000FFu);  // right: still the clear colour
  } else {
    const auto& log = *d3d9::nullDrawLog(dev_.get());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].primitiveCount, 2u);
    EXPECT_EQ(log[0].startIndex, 0u);
  }
  mesh->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, MeshDraw, ::testing::Values(d3d9::Backend::Null, d3d9::Backend::OpenGL),
                         [](const auto& info) { return std::string(d3d9test::backendName(info.param)); });

}  // namespace
