// Helpers of the mesh and animation tests: a null device, the shared sample
// files, and an allocator that counts what it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9anim.h"
#include "tests/support/SampleFiles.h"

namespace meshtest {

// A null device of 64 x 64 (reference count 1), or null.
inline IDirect3DDevice9* createNullDevice() {
  IDirect3D9* d3d = d3d9::createNullDirect3D();
  if (!d3d) return nullptr;
  // Zeroed first, so whatever is not set below, such as the depth buffer and multisampling, stays
  // off.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  // The result of CreateDevice is not looked at; a creation that stores no device shows as this
  // null.
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
  // Drops this function's own reference whether or not the creation worked; the caller only has
  // the device to release.
  d3d->Release();
  return device;
}

// The shared sample folder of ".x" files written by other programs, with a
// trailing slash (tests/support/SampleFiles.h: a test without it skips with
// testsupport::missingSampleFolder("x")).
inline std::string fixtureDir() { return testsupport::sampleFolder("x").string() + "/"; }

// Binary mode keeps line ends and control bytes unchanged, which binary ".x" data needs. An empty
// file still gives true with empty data; if the file can't be opened, data is left as it was.
inline bool readFile(const std::string& path, std::vector<char>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Frames and containers with copies of what the loader handed over.
struct Container : D3DXMESHCONTAINER {
  // These are shallow copies whose pTextureFilename still points at the loader's string. Read the
  // name from textures at the same index instead.
  std::vector<D3DXMATERIAL> materials;
  std::vector<std::string> textures;
};

class Allocator : public ID3DXAllocateHierarchy {
 public:
  HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* out) override {
    // The braces zero the sibling, child and container links, and leave Name null for an unnamed
    // frame.
    auto* f = new D3DXFRAME{};
    if (name) {
      f->Name = new char[std::strlen(name) + 1];
      std::strcpy(f->Name, name);
    }
    D3DXMatrixIdentity(&f->TransformationMatrix);
    // Counted before the failure check, so failFrameAt is a 1-based attempt number: with 2 the
    // first frame succeeds, the second fails and a third would succeed again.
    ++created;
    if (failFrameAt == created) {
      delete[] f->Name;
      delete f;
      *out = nullptr;
      return E_FAIL;
    }
    *out = f;
    ++frames;
    return S_OK;
  }
  HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                              const D3DXEFFECTINSTANCE*, DWORD numMaterials, const DWORD*, LPD3DXSKININFO skin,
                              LPD3DXMESHCONTAINER* out) override {
    *out = nullptr;
    // Checked before anything is allocated or referenced, so there is nothing to undo.
    if (failContainers) return E_FAIL;
    auto* c = new Container{};
    if (name) {
      c->Name = new char[std::strlen(name) + 1];
      std::strcpy(c->Name, name);
    }
    c->MeshData = *data;
    // The container holds its own reference to the mesh, so the creator can release its one;
    // DestroyMeshContainer gives this one back.
    c->MeshData.pMesh->AddRef();
    c->NumMaterials = numMaterials;
    // With a count of 0 the material array is never touched and may be null.
    for (DWORD i = 0; i < numMaterials; ++i) {
      c->materials.push_back(mats[i]);
      // A missing file name becomes an empty string, so textures keeps the same indices as
      // materials.
      c->textures.push_back(mats[i].pTextureFilename ? mats[i].pTextureFilename : "");
    }
    c->pSkinInfo = skin;
    if (skin) skin->AddRef();
    *out = c;
    ++containers;
    return S_OK;
  }
  // Frees this one frame only. Children, siblings and containers must be destroyed by whoever
  // walks the tree, as D3DXFrameDestroy does.
  HRESULT DestroyFrame(LPD3DXFRAME f) override {
    delete[] f->Name;
    delete f;
    --frames;
    return S_OK;
  }
  HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER base) override {
    // Valid only for containers made by CreateMeshContainer above. Deleting through the derived
    // type is also what runs the destructors of the two vectors.
    auto* c = static_cast<Container*>(base);
    delete[] c->Name;
    c->MeshData.pMesh->Release();
    if (c->pSkinInfo) c->pSkinInfo->Release();
    delete c;
    --containers;
    return S_OK;
  }
  // This and the next count what is alive now and return to 0 after a full teardown; created only
  // grows.
  int frames = 0;
  int containers = 0;
  int created = 0;
  // The default never matches, because created is at least 1 when compared.
  int failFrameAt = -1;
  bool failContainers = false;
};

// Siblings are looped over and children recursed into, so the stack grows with the depth of the
// tree and not its width. A null frame gives 0; a chain of three frames gives 1 + (1 + (1 + 0)) =
// 3.
inline int countFrames(const D3DXFRAME* f) {
  int n = 0;
  for (; f; f = f->pFrameSibling) n += 1 + countFrames(f->pFrameFirstChild);
  return n;
}

// Appends without clearing out, a frame's own containers ahead of those of its children. The
// pointers carry no reference and end with the hierarchy, and the cast needs containers made by
// Allocator.
inline void collectContainers(const D3DXFRAME* f, std::vector<Container*>& out) {
  for (; f; f = f->pFrameSibling) {
    for (D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer)
      out.push_back(static_cast<Container*>(c));
    collectContainers(f->pFrameFirstChild, out);
  }
}

}  // namespace meshtest
