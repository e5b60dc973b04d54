// The ".x" reader and loaders on files written by other programs and on
// small hand-written files in every encoding.
#include <gtest/gtest.h>

#include <cstdio>

#include "meshtest.h"
#include "platform/d3dx9/xfile.h"

namespace {

TEST(XFileProbe, Print) {
  for (const char* name : {"cube_text.x", "cube_bin.x", "cube_bzip.x", "cube_kw.x", "wuson.x", "bcn.x"}) {
    std::vector<char> data;
    if (!meshtest::readFile(meshtest::fixtureDir() + name, data)) GTEST_SKIP();
    d3dx::xfile::File f;
    std::string err;
    bool ok = d3dx::xfile::parse(data.data(), data.size(), f, &err);
    std::printf("%s ok=%d err=%s frames=%zu sets=%zu tps=%u\n", name, ok, err.c_str(), f.frames.size(),
                f.animationSets.size(), f.ticksPerSecond);
    IDirect3DDevice9* dev = meshtest::createNullDevice();
    meshtest::Allocator alloc;
    LPD3DXFRAME root = nullptr;
    LPD3DXANIMATIONCONTROLLER ctl = nullptr;
    HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(data.data(), data.size(), D3DXMESH_MANAGED, dev, &alloc, nullptr,
                                                    &root, &ctl);
    std::printf("  hr=%x frames=%d\n", (unsigned)hr, meshtest::countFrames(root));
    std::vector<meshtest::Container*> cs;
    meshtest::collectContainers(root, cs);
    for (auto* c : cs) {
      std::printf("  mesh %s v=%u f=%u m=%u bones=%u tex=%s\n", c->Name ? c->Name : "-",
                  c->MeshData.pMesh->GetNumVertices(), c->MeshData.pMesh->GetNumFaces(), c->NumMaterials,
                  c->pSkinInfo ? c->pSkinInfo->GetNumBones() : 0, c->textures.empty() ? "" : c->textures[0].c_str());
    }
    if (ctl) {
      for (UINT i = 0; i < ctl->GetNumAnimationSets(); ++i) {
        LPD3DXANIMATIONSET s;
        ctl->GetAnimationSet(i, &s);
        std::printf("  set %s period=%f anims=%u\n", s->GetName(), s->GetPeriod(), s->GetNumAnimations());
        s->Release();
      }
      ctl->Release();
    }
    if (root) D3DXFrameDestroy(root, &alloc);
    dev->Release();
  }
}

}  // namespace
namespace {
void collectMatrices(D3DXFRAME* f, std::vector<std::pair<std::string, D3DXMATRIX>>& out) {
  for (; f; f = f->pFrameSibling) {
    out.push_back({f->Name ? f->Name : "", f->TransformationMatrix});
    collectMatrices(f->pFrameFirstChild, out);
  }
}
TEST(XFileProbe, Bind) {
  std::vector<char> data;
  if (!meshtest::readFile(meshtest::fixtureDir() + "wuson.x", data)) GTEST_SKIP();
  IDirect3DDevice9* dev = meshtest::createNullDevice();
  meshtest::Allocator alloc;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER ctl = nullptr;
  ASSERT_EQ(S_OK, D3DXLoadMeshHierarchyFromXInMemory(data.data(), data.size(), D3DXMESH_MANAGED, dev, &alloc, nullptr,
                                                     &root, &ctl));
  std::vector<std::pair<std::string, D3DXMATRIX>> before, after;
  collectMatrices(root, before);
  LPD3DXANIMATIONSET s;
  ctl->GetAnimationSetByName("Wuson_Bind", &s);
  ctl->SetTrackAnimationSet(0, s);
  s->Release();
  ctl->AdvanceTime(0, nullptr);
  collectMatrices(root, after);
  float worst = 0;
  std::string wn;
  for (size_t i = 0; i < before.size(); ++i)
    for (int k = 0; k < 16; ++k) {
      float d = std::fabs((&before[i].second._11)[k] - (&after[i].second._11)[k]);
      if (d > worst) {
        worst = d;
        wn = before[i].first;
      }
    }
  std::printf("worst %f at %s\n", worst, wn.c_str());
  ctl->Release();
  D3DXFrameDestroy(root, &alloc);
  dev->Release();
}
}  // namespace
