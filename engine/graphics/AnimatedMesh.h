// AnimatedMesh: a skinned, animated mesh loaded from a ".x" file as a frame
// hierarchy with an animation controller.
//
// Loaded from an "ANIMATED_MESH" node (the keys of "MESH"). Per mesh
// container it keeps the source mesh (as loaded, with its tangent frame), a
// working mesh of the same layout that the animated objects write the
// skinned vertices into, the attribute table, the bone offsets and pointers
// straight at the bones' combined matrices; one buffer of bone matrices is
// shared by all containers. Skinning runs on the processor. Messages go to
// "TrovAniMesh.log".
#pragma once

#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/BoundingSphere.h"
#include "engine/core/NamedObject.h"
#include "engine/graphics/MeshTextureMapping.h"
#include "platform/d3dx9/d3dx9anim.h"

namespace Trov {

class BaseTexture;
class XMLNode;

// A frame with its combined (world) matrix.
struct AniMeshFrame : public D3DXFRAME {
  D3DXMATRIX CombinedTransformationMatrix;
};

struct AniMeshContainer : public D3DXMESHCONTAINER {
  // Per material, retained or null.
  std::vector<BaseTexture*> diffuseTextures;
  std::vector<BaseTexture*> bumpTextures;
  std::vector<BaseTexture*> reflectionTextures;
  ID3DXMesh* pOrigMesh = nullptr;                   // the unskinned source mesh
  std::vector<D3DXATTRIBUTERANGE> pAttributeTable;  // of the working mesh
  DWORD NumAttributeGroups = 0;
  // Unused with skinning on the processor.
  DWORD NumInfl = 0;
  ID3DXBuffer* pBoneCombinationBuf = nullptr;
  // Per bone of the skin: the bone frame's combined matrix, and the offset.
  std::vector<D3DXMATRIX*> ppBoneMatrixPtrs;
  std::vector<D3DXMATRIX> pBoneOffsetMatrices;
  DWORD NumPaletteEntries = 0;
  bool UseSoftwareVP = false;
};

class AnimatedMesh : public NamedObject {
 public:
  class AniMeshAllocateHierarchy : public ID3DXAllocateHierarchy {
   public:
    HRESULT CreateFrame(LPCSTR name, LPD3DXFRAME* newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials, const DWORD* adjacency,
                                LPD3DXSKININFO skinInfo, LPD3DXMESHCONTAINER* newMeshContainer) override;
    HRESULT DestroyFrame(LPD3DXFRAME frameToFree) override;
    HRESULT DestroyMeshContainer(LPD3DXMESHCONTAINER meshContainerToFree) override;

    MeshTextureMapping* m_textureMapping = nullptr;  // while a file is loaded
  };

  AnimatedMesh();
  AnimatedMesh(const AnimatedMesh&) = delete;
  AnimatedMesh& operator=(const AnimatedMesh&) = delete;
  ~AnimatedMesh() override;

  // Loads from an "ANIMATED_MESH" node (release first). False (logged)
  // without "FILE", when the file is missing or unreadable, or when D3DX
  // refuses it; failures of the working meshes or bone pointers are logged
  // and the mesh still loads.
  virtual bool loadMesh(const XMLNode& node);
  // Frees the hierarchy, the controller and the bone matrices (the texture
  // mapping stays). This hides the reference count's release: holders drop
  // their reference with NamedObject::release().
  void release();

  // Combined matrices: each frame's matrix times its parent's combined one
  // (null frame: the root; null parent: the frame's own matrix).
  void updateFrameMatrices(AniMeshFrame* frame, const D3DXMATRIX* parentMatrix);
  HRESULT UpdateSkinningMethod(AniMeshFrame* frame);
  HRESULT GenerateSkinnedMesh(IDirect3DDevice9* device, AniMeshContainer* container);
  HRESULT SetupBoneMatrixPointers(AniMeshFrame* frame, AniMeshFrame* root);
  HRESULT setupContainerBonePointers(AniMeshContainer* container, AniMeshFrame* root);

  // The skinning method: 0, skinning on the processor.
  int getSkinningMethod() const { return 0; }

  std::wstring m_fileName;
  AniMeshAllocateHierarchy m_allocator;
  MeshTextureMapping m_textureMapping;
  BoundingBox m_boundingBox;
  BoundingSphere m_boundingSphere;
  std::vector<D3DXMATRIXA16> m_boneMatrices;  // shared by all containers
  DWORD m_boneMatrixCapacity = 0;
  ID3DXAnimationController* m_animcontroller = nullptr;
  AniMeshFrame* m_rootFrame = nullptr;

  // The directory of the skinned mesh being loaded (texture names of its
  // materials are found there).
  static const std::wstring& currentLoadDirectory();
};

}  // namespace Trov
