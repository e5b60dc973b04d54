// Skinned, animated meshes.
#include "engine/graphics/AnimatedMesh.h"

#include <cstring>
#include <new>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/MeshTangents.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {

// Builds a frame hierarchy from an ".x" file held in memory, prepares its skinned containers and
// refreshes the bone matrices. loadMesh hands the buffer to D3DX, which calls back into the
// allocator for each frame and container it meets. UpdateSkinningMethod then clones a working mesh
// per skinned container, and SetupBoneMatrixPointers ties each bone to the frame of the same name.
// From then on updateFrameMatrices rewrites the combined matrices in place, so those pointers stay
// current. The load directory and the allocator's texture mapping must be set before D3DX runs,
// because CreateMeshContainer reads both. release tears everything down through the same
// allocator.
MyLogFile& aniLog() { return moduleLog(LogModule::AniMesh); }

// One string serves all meshes, so it holds the directory of whichever load set it last and is not
// cleared when that load ends.
std::wstring& loadDirectory() {
  static std::wstring directory;
  return directory;
}

// The copy comes from new[] to match the delete[] in the two Destroy methods. Null means either no
// name or no memory; CreateFrame tells them apart by testing the name first.
char* copyName(LPCSTR name) {
  if (!name) return nullptr;
  char* copy = new (std::nothrow) char[std::strlen(name) + 1];
  if (copy) std::strcpy(copy, name);
  return copy;
}

// Siblings are walked in the loop and children by recursion, so the stack grows with the depth of
// the tree and not with its width. The cast holds because CreateMeshContainer is what allocates
// the containers.
template <class Fn>
void forEachContainer(D3DXFRAME* frame, Fn fn) {
  for (; frame; frame = frame->pFrameSibling) {
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer)
      fn(static_cast<AniMeshContainer*>(c));
    forEachContainer(frame->pFrameFirstChild, fn);
  }
}

}  // namespace

const std::wstring& AnimatedMesh::currentLoadDirectory() { return loadDirectory(); }

// ------------------------------------------------------------ allocator

HRESULT AnimatedMesh::AniMeshAllocateHierarchy::CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) {
  if (!newFrame) return E_FAIL;
  *newFrame = nullptr;
  // The braces zero the sibling, child and container links, which the tree walks rely on to find
  // their ends.
  auto* frame = new (std::nothrow) AniMeshFrame{};
  if (!frame) return E_OUTOFMEMORY;
  if (name) {
    frame->Name = copyName(name);
    if (!frame->Name) {
      delete frame;
      return E_OUTOFMEMORY;
    }
  }
  // Bone pointers lead to the combined matrix, so it has to hold something usable before the first
  // updateFrameMatrices.
  D3DXMatrixIdentity(&frame->TransformationMatrix);
  D3DXMatrixIdentity(&frame->CombinedTransformationMatrix);
  *newFrame = frame;
  return S_OK;
}

// The container takes its own references to the mesh and the skin. Once it exists, failures go
// through DestroyMeshContainer, which copes with a half-filled container because unset pointers
// are null. The caller's pointer is set only on success.
HRESULT AnimatedMesh::AniMeshAllocateHierarchy::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                                                    const D3DXMATERIAL* materials,
                                                                    const D3DXEFFECTINSTANCE*, DWORD numMaterials,
                                                                    const DWORD* adjacency, LPD3DXSKININFO skinInfo,
                                                                    LPD3DXMESHCONTAINER* newMeshContainer) {
  if (!newMeshContainer) return E_FAIL;
  *newMeshContainer = nullptr;
  // Progressive and patch meshes are refused here, which makes the D3DX load fail.
  if (!meshData || meshData->Type != D3DXMESHTYPE_MESH || !meshData->pMesh) return E_FAIL;
  ID3DXMesh* mesh = meshData->pMesh;
  mesh->AddRef();
  // The call gets the address of the pointer and may exchange the mesh, so the code below uses
  // mesh and no longer meshData->pMesh.
  if (!createTangentMesh(&mesh, skinInfo)) return E_FAIL;

  auto* container = new (std::nothrow) AniMeshContainer();
  if (!container) {
    mesh->Release();
    return E_OUTOFMEMORY;
  }
  // Only the D3DX base is cleared. Zeroing the whole object would overwrite the vectors that are
  // already constructed.
  std::memset(static_cast<D3DXMESHCONTAINER*>(container), 0, sizeof(D3DXMESHCONTAINER));
  container->Name = copyName(name);
  container->MeshData.Type = D3DXMESHTYPE_MESH;
  container->MeshData.pMesh = mesh;
  // The result is kept and tested near the end, when the container owns everything and a single
  // DestroyMeshContainer call can free it.
  HRESULT hr = D3DXComputeNormals(mesh, nullptr);

  // At least one slot exists even without materials, so material 0 can be filled with a default
  // below.
  const DWORD count = numMaterials > 0 ? numMaterials : 1;
  const DWORD faces = mesh->GetNumFaces();
  container->NumMaterials = count;
  container->pMaterials = new (std::nothrow) D3DXMATERIAL[count];
  // Three entries per face, one for each edge: 200 faces need 600.
  container->pAdjacency = new (std::nothrow) DWORD[static_cast<std::size_t>(faces) * 3];
  container->diffuseTextures.assign(count, nullptr);
  container->bumpTextures.assign(count, nullptr);
  container->reflectionTextures.assign(count, nullptr);
  if (!container->pMaterials || !container->pAdjacency) {
    DestroyMeshContainer(container);
    return E_OUTOFMEMORY;
  }
  // Without adjacency from the loader each edge gets 0xFFFFFFFF, the D3DX mark for "no
  // neighbouring face".
  if (adjacency) std::memcpy(container->pAdjacency, adjacency, static_cast<std::size_t>(faces) * 3 * sizeof(DWORD));
  else std::fill(container->pAdjacency, container->pAdjacency + static_cast<std::size_t>(faces) * 3, 0xFFFFFFFFu);

  if (numMaterials > 0 && materials) {
    for (DWORD i = 0; i < numMaterials; ++i) {
      container->pMaterials[i] = materials[i];
      if (materials[i].pTextureFilename && m_textureMapping) {
        const std::wstring file = win32::ansiToWide(materials[i].pTextureFilename);
        m_textureMapping->findTextures(file, container->diffuseTextures[i], container->bumpTextures[i],
                                       container->reflectionTextures[i], loadDirectory());
        // These references belong to the container; DestroyMeshContainer gives them back.
        MeshServices::retain(container->diffuseTextures[i]);
        MeshServices::retain(container->bumpTextures[i]);
        MeshServices::retain(container->reflectionTextures[i]);
      }
      // The name belongs to the loader's buffer.
      container->pMaterials[i].pTextureFilename = nullptr;
    }
  } else {
    std::memset(container->pMaterials, 0, sizeof(D3DXMATERIAL));
    container->pMaterials[0].MatD3D.Diffuse = D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 0.0f};
    container->pMaterials[0].MatD3D.Specular = container->pMaterials[0].MatD3D.Diffuse;
  }

  if (skinInfo) {
    container->pSkinInfo = skinInfo;
    skinInfo->AddRef();
    // Both pointers name the same mesh at this point, each with its own reference.
    // GenerateSkinnedMesh can therefore drop MeshData.pMesh and put a clone there while the source
    // mesh lives on.
    container->pOrigMesh = mesh;
    mesh->AddRef();
    const DWORD bones = skinInfo->GetNumBones();
    container->pBoneOffsetMatrices.resize(bones);
    for (DWORD b = 0; b < bones; ++b) container->pBoneOffsetMatrices[b] = *skinInfo->GetBoneOffsetMatrix(b);
  }
  if (FAILED(hr)) {
    DestroyMeshContainer(container);
    return hr;
  }
  *newMeshContainer = container;
  return hr;
}

// Frees this one frame only; D3DXFrameDestroy takes care of walking to children and containers.
// The cast matters because D3DXFRAME has no virtual destructor.
HRESULT AnimatedMesh::AniMeshAllocateHierarchy::DestroyFrame(LPD3DXFRAME frame) {
  if (!frame) return S_OK;
  delete[] frame->Name;
  delete static_cast<AniMeshFrame*>(frame);
  return S_OK;
}

HRESULT AnimatedMesh::AniMeshAllocateHierarchy::DestroyMeshContainer(LPD3DXMESHCONTAINER base) {
  if (!base) return S_OK;
  auto* c = static_cast<AniMeshContainer*>(base);
  delete[] c->Name;
  delete[] c->pAdjacency;
  delete[] c->pMaterials;
  for (auto* list : {&c->diffuseTextures, &c->bumpTextures, &c->reflectionTextures})
    for (BaseTexture* t : *list) MeshServices::release(t);
  if (c->pBoneCombinationBuf) c->pBoneCombinationBuf->Release();
  // This and pOrigMesh may be the same object, which is fine since each holds one reference.
  if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
  if (c->pSkinInfo) c->pSkinInfo->Release();
  if (c->pOrigMesh) c->pOrigMesh->Release();
  // Deleting through the derived type is what runs the destructors of the vectors.
  delete c;
  return S_OK;
}

// ------------------------------------------------------------ the mesh

AnimatedMesh::AnimatedMesh() = default;

// The body runs before the members are destroyed, so m_allocator still exists when
// D3DXFrameDestroy needs it.
AnimatedMesh::~AnimatedMesh() { release(); }

// The pointers are nulled at the end, so a second call, or one before any load, does nothing
// harmful.
void AnimatedMesh::release() {
  if (m_rootFrame) {
    forEachContainer(m_rootFrame, [](AniMeshContainer* c) {
      c->pAttributeTable.clear();
      c->NumAttributeGroups = 0;
    });
    D3DXFrameDestroy(m_rootFrame, &m_allocator);
  }
  if (m_animcontroller) m_animcontroller->Release();
  m_rootFrame = nullptr;
  m_animcontroller = nullptr;
  m_boneMatrices.clear();
  m_boneMatrices.shrink_to_fit();
  // Must go back to 0 together with the vector: GenerateSkinnedMesh only sizes the buffer when a
  // skin has more bones than this value.
  m_boneMatrixCapacity = 0;
}

bool AnimatedMesh::loadMesh(const XMLNode& nodeIn) {
  const XMLNode node(nodeIn);
  // The old hierarchy goes first, so a failed load leaves no frames rather than the previous mesh.
  release();
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  if (const XMLNode* mapping = node.getChild(L"TEXTUR_MAPPING")) m_textureMapping.load(*mapping);
  LogBlock<MyLogFile> block(aniLog());
  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) {
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR, L"Trov::AnimatedMesh::loadMesh" << L" No Filedesc found!" << std::endl);
    return false;
  }
  File file(*fileNode);
  if (!file.isOpen()) {
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR,
             L"Trov::AnimatedMesh::loadMesh" << L" Name: " << getName() << L" File not loaded" << std::endl);
    return false;
  }
  m_fileName = file.getPath();
  // Has to precede the D3DX call, during which CreateMeshContainer looks up textures with this
  // directory.
  loadDirectory() = getFilePath(m_fileName);
  BYTE* data = nullptr;
  UINT size = 0;
  if (!file.getFILE_DATA(data, size)) {
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR,
             L"Trov::AnimatedMesh::loadMesh" << L" Name: " << getName() << L" cant get FileData" << std::endl);
    return false;
  }
  // Set only around the D3DX call; CreateMeshContainer skips the texture lookup when it is null.
  m_allocator.m_textureMapping = &m_textureMapping;
  LPD3DXFRAME root = nullptr;
  const HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(data, size, D3DXMESH_MANAGED, MeshServices::device(),
                                                        &m_allocator, nullptr, &root, &m_animcontroller);
  // The buffer is ours to free on success and failure alike. No material still points into it,
  // since CreateMeshContainer nulls the file names.
  delete[] data;
  m_allocator.m_textureMapping = nullptr;
  if (FAILED(hr)) {
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR,
             L"Trov::AnimatedMesh::loadMesh" << L" couldn't load AnimatedMesh! " << getName() << std::endl);
    m_rootFrame = nullptr;
    m_animcontroller = nullptr;
    return false;
  }
  m_rootFrame = static_cast<AniMeshFrame*>(root);
  if (FAILED(UpdateSkinningMethod(m_rootFrame)))
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR,
             L"Trov::AnimatedMesh::loadMesh" << L" UpdateSkinningMethod() failed! " << std::endl);
  // The root is passed twice: as the frame to start from and as the tree in which bone names are
  // searched.
  if (FAILED(SetupBoneMatrixPointers(m_rootFrame, m_rootFrame)))
    TROV_LOG(aniLog(), 100, LOG_TYPE_ERROR,
             L"Trov::AnimatedMesh::loadMesh" << L" SetupBoneMatrixPointers() failed! " << std::endl);
  // A separate variable is needed because the address of an AniMeshFrame* does not convert to a
  // pointer to const D3DXFRAME*.
  const D3DXFRAME* rootFrame = m_rootFrame;
  m_boundingBox.fromFrame(&rootFrame);
  m_boundingSphere.fromFrame(&rootFrame);
  TROV_LOG(aniLog(), 25, LOG_TYPE_INFO, L"Trov::AnimatedMesh::loadMesh" << L" " << getName() << L" is OK" << std::endl);
  return true;
}

// Handles the frame's containers, then its siblings, then its children, and stops at the first
// failure, so containers not yet reached stay unprepared.
HRESULT AnimatedMesh::UpdateSkinningMethod(AniMeshFrame* frame) {
  if (!frame) frame = m_rootFrame;
  if (!frame) return E_FAIL;
  IDirect3DDevice9* device = MeshServices::device();
  for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer) {
    const HRESULT hr = GenerateSkinnedMesh(device, static_cast<AniMeshContainer*>(c));
    if (FAILED(hr)) return hr;
  }
  // The test is essential: null means "start at the root" here, so passing a null sibling or child
  // on would recurse without end.
  if (frame->pFrameSibling) {
    const HRESULT hr = UpdateSkinningMethod(static_cast<AniMeshFrame*>(frame->pFrameSibling));
    if (FAILED(hr)) return hr;
  }
  if (frame->pFrameFirstChild) {
    const HRESULT hr = UpdateSkinningMethod(static_cast<AniMeshFrame*>(frame->pFrameFirstChild));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AnimatedMesh::GenerateSkinnedMesh(IDirect3DDevice9* device, AniMeshContainer* c) {
  if (!c || !c->pSkinInfo) return S_OK;
  // Dropping the earlier working mesh first lets this run again on the same container without
  // leaking a clone.
  if (c->MeshData.pMesh) c->MeshData.pMesh->Release();
  c->MeshData.pMesh = nullptr;
  if (c->pBoneCombinationBuf) c->pBoneCombinationBuf->Release();
  c->pBoneCombinationBuf = nullptr;
  if (!c->pOrigMesh) return E_FAIL;
  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  c->pOrigMesh->GetDeclaration(decl);
  HRESULT hr = reportFailedCall(c->pOrigMesh->CloneMesh(D3DXMESH_MANAGED, decl, device, &c->MeshData.pMesh), aniLog(),
                                __PRETTY_FUNCTION__, __LINE__,
                                "pMeshContainer->pOrigMesh->CloneMesh(D3DXMESH_MANAGED, decl, pd3dDevice, "
                                "&pMeshContainer->MeshData.pMesh)");
  if (FAILED(hr)) return hr;
  // The first call, with a null table, only asks for the number of ranges; the second fills the
  // vector sized from it.
  hr = reportFailedCall(c->MeshData.pMesh->GetAttributeTable(nullptr, &c->NumAttributeGroups), aniLog(),
                        __PRETTY_FUNCTION__, __LINE__,
                        "pMeshContainer->MeshData.pMesh->GetAttributeTable(NULL, &pMeshContainer->NumAttributeGroups)");
  if (FAILED(hr)) return hr;
  c->pAttributeTable.assign(c->NumAttributeGroups, D3DXATTRIBUTERANGE{});
  hr = reportFailedCall(c->MeshData.pMesh->GetAttributeTable(c->pAttributeTable.data(), nullptr), aniLog(),
                        __PRETTY_FUNCTION__, __LINE__,
                        "pMeshContainer->MeshData.pMesh->GetAttributeTable(pMeshContainer->pAttributeTable, NULL)");
  if (FAILED(hr)) return hr;
  const DWORD bones = c->pSkinInfo->GetNumBones();
  // The shared buffer grows to the largest skin: containers with 20, 35 and 12 bones leave it at
  // 35.
  if (bones > m_boneMatrixCapacity) {
    m_boneMatrixCapacity = bones;
    m_boneMatrices.assign(bones, D3DXMATRIXA16());
  }
  return S_OK;
}

HRESULT AnimatedMesh::SetupBoneMatrixPointers(AniMeshFrame* frame, AniMeshFrame* root) {
  // Unlike in UpdateSkinningMethod, null ends the walk here and does not mean the root.
  if (!frame) return S_OK;
  if (frame->pMeshContainer) {
    const HRESULT hr = setupContainerBonePointers(static_cast<AniMeshContainer*>(frame->pMeshContainer), root);
    if (FAILED(hr)) return hr;
  }
  if (frame->pFrameSibling) {
    const HRESULT hr = SetupBoneMatrixPointers(static_cast<AniMeshFrame*>(frame->pFrameSibling), root);
    if (FAILED(hr)) return hr;
  }
  if (frame->pFrameFirstChild) {
    const HRESULT hr = SetupBoneMatrixPointers(static_cast<AniMeshFrame*>(frame->pFrameFirstChild), root);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AnimatedMesh::setupContainerBonePointers(AniMeshContainer* c, AniMeshFrame* root) {
  if (!c || !c->pSkinInfo) return S_OK;
  const DWORD bones = c->pSkinInfo->GetNumBones();
  // Slot b belongs to bone b of the skin, the same index as in pBoneOffsetMatrices.
  c->ppBoneMatrixPtrs.assign(bones, nullptr);
  for (DWORD b = 0; b < bones; ++b) {
    auto* frame = static_cast<AniMeshFrame*>(D3DXFrameFind(root, c->pSkinInfo->GetBoneName(b)));
    // A bone without a frame of its name fails the container; its slot and those after it stay
    // null.
    if (!frame) return E_FAIL;
    // Stores the address, not a copy. Frames are separate heap objects that do not move, so it
    // holds until the hierarchy is released.
    c->ppBoneMatrixPtrs[b] = &frame->CombinedTransformationMatrix;
  }
  return S_OK;
}

// Goes down the first children in a loop and recurses only for siblings. With translations along
// x, a root at 10 and a child at 5 give 15, and that child's sibling at 2 gives 12.
void AnimatedMesh::updateFrameMatrices(AniMeshFrame* frame, const D3DXMATRIX* parentMatrix) {
  if (!frame) frame = m_rootFrame;
  for (; frame; frame = static_cast<AniMeshFrame*>(frame->pFrameFirstChild)) {
    if (parentMatrix)
      D3DXMatrixMultiply(&frame->CombinedTransformationMatrix, &frame->TransformationMatrix, parentMatrix);
    else frame->CombinedTransformationMatrix = frame->TransformationMatrix;
    // Siblings share this frame's parent, so this must come before parentMatrix moves on to the
    // frame's own matrix. A null sibling would restart at the root.
    if (frame->pFrameSibling) updateFrameMatrices(static_cast<AniMeshFrame*>(frame->pFrameSibling), parentMatrix);
    parentMatrix = &frame->CombinedTransformationMatrix;
  }
}

}  // namespace Trov
