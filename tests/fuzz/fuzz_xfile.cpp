// Fuzz target of the ".x" reader: arbitrary bytes go through the mesh loader
// and the hierarchy loader (with an allocator that frees what it gets);
// whatever they accept must be a consistent mesh that can be locked and
// walked, and the animation controller must run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9ext.h"
#include "platform/d3dx9/d3dx9anim.h"

namespace {

void check(bool condition) {
  // An abort is what the fuzzer records as a crash, and unlike assert it stays in when NDEBUG is
  // set.
  if (!condition) std::abort();
}

void quiet(const char*) {}

IDirect3DDevice9* device() {
  // Built on the first call and kept for the whole process, so later inputs share one device. Both
  // log handlers are set in the same step, before a loader can run.
  static IDirect3DDevice9* d = [] {
    IDirect3D9* d3d = d3d9::createNullDirect3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 8;
    pp.BackBufferHeight = 8;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* dev = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev);
    d3d->Release();
    d3dx::setMeshLogHandler(quiet);
    d3d9::setLogHandler(quiet);
    return dev;
  }();
  return d;
}

// Checks that each index names an existing vertex: 2 faces give 6 indices, and with 4 vertices
// each must be 0 to 3. The mesh options decide whether an index is read as 16 or 32 bits.
void checkMesh(ID3DXMesh* m) {
  void* p = nullptr;
  check(SUCCEEDED(m->LockIndexBuffer(D3DLOCK_READONLY, &p)));
  const DWORD n = m->GetNumFaces() * 3, nv = m->GetNumVertices();
  for (DWORD i = 0; i < n; ++i) {
    const DWORD idx = (m->GetOptions() & D3DXMESH_32BIT) ? static_cast<DWORD*>(p)[i] : static_cast<WORD*>(p)[i];
    check(idx < nv);
  }
  m->UnlockIndexBuffer();
}

class Alloc : public ID3DXAllocateHierarchy {
 public:
  HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* out) override {
    // The braces zero the links and the name, so an unnamed frame keeps a null name, which
    // delete[] in DestroyFrame accepts.
    auto* f = new D3DXFRAME{};
    if (name) {
      f->Name = new char[std::strlen(name) + 1];
      std::strcpy(f->Name, name);
    }
    *out = f;
    return S_OK;
  }
  HRESULT CreateMeshContainer(LPCSTR, const D3DXMESHDATA* data, const D3DXMATERIAL* mats, const D3DXEFFECTINSTANCE*,
                              DWORD numMaterials, const DWORD* adjacency, LPD3DXSKININFO skin,
                              LPD3DXMESHCONTAINER* out) override {
    auto* c = new D3DXMESHCONTAINER{};
    c->MeshData = *data;
    // The container holds its own references to the mesh and the skin; DestroyMeshContainer gives
    // both back.
    data->pMesh->AddRef();
    checkMesh(data->pMesh);
    for (DWORD i = 0; i < numMaterials; ++i)
      if (mats[i].pTextureFilename) check(std::strlen(mats[i].pTextureFilename) < 1u << 24);
    const DWORD nf = data->pMesh->GetNumFaces();
    // Three entries per face, one per edge: a neighbouring face's number, or 0xFFFFFFFF where the
    // edge has none.
    for (DWORD i = 0; i < nf * 3; ++i) check(adjacency[i] == 0xFFFFFFFFu || adjacency[i] < nf);
    if (skin) {
      c->pSkinInfo = skin;
      skin->AddRef();
      // Skin the mesh at rest once.
      std::vector<D3DXMATRIX> bones(skin->GetNumBones());
      for (auto& b : bones) D3DXMatrixIdentity(&b);
      void* src = nullptr;
      if (SUCCEEDED(data->pMesh->LockVertexBuffer(0, &src))) {
        // Source and destination are the same locked buffer, hence the lock without the read-only
        // flag. Without bones the vector's data may be null, so the call is skipped.
        if (!bones.empty()) skin->UpdateSkinnedMesh(bones.data(), nullptr, src, src);
        data->pMesh->UnlockVertexBuffer();
      }
    }
    *out = c;
    return S_OK;
  }
  HRESULT DestroyFrame(LPD3DXFRAME f) override {
    delete[] f->Name;
    delete f;
    return S_OK;
  }
  HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER c) override {
    c->MeshData.pMesh->Release();
    if (c->pSkinInfo) c->pSkinInfo->Release();
    delete c;
    return S_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  IDirect3DDevice9* dev = device();
  ID3DXMesh* mesh = nullptr;
  LPD3DXBUFFER mats = nullptr;
  DWORD count = 0;
  if (SUCCEEDED(D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_SYSTEMMEM, dev, nullptr, &mats,
                                          nullptr, &count, &mesh))) {
    checkMesh(mesh);
    mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, nullptr, nullptr);
    // Sorting by attribute reorders the faces in the index buffer, so the indices are checked
    // again.
    checkMesh(mesh);
    mesh->Release();
    mats->Release();
  }
  Alloc alloc;
  LPD3DXFRAME root = nullptr;
  LPD3DXANIMATIONCONTROLLER ctl = nullptr;
  if (SUCCEEDED(D3DXLoadMeshHierarchyFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_MANAGED, dev, &alloc,
                                                   nullptr, &root, &ctl))) {
    if (ctl) {
      ctl->AdvanceTime(0.5, nullptr);
      // The steps add up, so this one ends at 1000000.5 seconds.
      ctl->AdvanceTime(1e6, nullptr);
      ctl->Release();
    }
    D3DXVECTOR3 c;
    float r;
    D3DXFrameCalculateBoundingSphere(root, &c, &r);
    // The frames go last, since the controller writes its results into their matrices, and through
    // the same allocator that made them.
    D3DXFrameDestroy(root, &alloc);
  }
  return 0;
}
