// Mesh: a static triangle mesh loaded from a ".x" file, with its materials,
// three textures per material (diffuse, bump, reflection), a tangent frame
// in its vertices, an attribute table, a draw order of its subsets and its
// bounds.
//
// Loaded from a "MESH" node of a mesh configuration:
//   <MESH NAME="crate"> <FILE FILENAME="data\meshes\crate.x"/>
//     <TEXTUR_MAPPING> ... </TEXTUR_MAPPING> </MESH>
// Messages go to "TrovMesh.log". Meshes live in the system-memory and
// managed pools, so nothing is rebuilt after a device reset.
#pragma once

#include <string>
#include <vector>

#include "engine/core/BoundingBox.h"
#include "engine/core/BoundingSphere.h"
#include "engine/core/NamedObject.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/MeshTextureMapping.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

class BaseTexture;

class Mesh : public NamedObject {
 public:
  // Empty: every pointer null, every count 0, named by its id.
  Mesh();
  // The other mesh's name, then a load of its description: the copy owns
  // its own D3DX mesh, buffers and texture references.
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh() override;

  // A new copy (reference count 1) for callers that deform the vertices.
  static Mesh* create(const Mesh& other);

  // Loads from a "MESH" node; releases what the mesh held first. False
  // (logged) without a "FILE", when the file is missing or unreadable, when
  // D3DX refuses it, or when no tangent frame can be built.
  virtual bool loadMesh(const XMLNode& node);

  // Per material: textures (retained or null) and the material with its
  // ambient colour set to the diffuse one.
  std::vector<BaseTexture*> m_diffuseTextures;
  std::vector<BaseTexture*> m_bumpTextures;
  std::vector<BaseTexture*> m_reflectionTextures;
  std::vector<D3DMATERIAL9> m_materials;
  // Per attribute range: the mean position of its vertices (the origin for
  // a range without vertices or when the vertices cannot be read).
  std::vector<D3DXVECTOR3> m_subsetCenters;
  DWORD m_numMaterials = 0;
  DWORD m_numAttributes = 0;
  // Material indices, opaque materials (diffuse alpha exactly 1) first in
  // material order, the others after them in reverse material order.
  std::vector<DWORD> m_drawOrder;
  ID3DXMesh* m_mesh = nullptr;
  IDirect3DVertexBuffer9* m_vertexbuffer_mesh = nullptr;
  IDirect3DIndexBuffer9* m_indexbuffer_mesh = nullptr;
  std::vector<D3DXATTRIBUTERANGE> m_attributeTable;
  IDirect3DVertexDeclaration9* m_vertexDeclaration = nullptr;
  // Material -> attribute range (0xFFFFFFFF for an unused material); empty
  // when the counts agree (range i belongs to material i).
  std::vector<DWORD> m_materialToRange;
  DWORD m_vertexStride = 0;
  BoundingBox m_boundingBox;
  BoundingSphere m_boundingSphere;
  std::wstring m_fileName;
  XMLNode m_description;
  MeshTextureMapping m_textureMapping;

 private:
  void releaseAll();
};

}  // namespace Trov
