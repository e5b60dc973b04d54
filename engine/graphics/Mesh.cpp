// Static meshes from ".x" files.
#include "engine/graphics/Mesh.h"

#include <cstring>

#include "engine/core/File.h"
#include "engine/core/FilePath.h"
#include "engine/core/MyLogger.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/MeshServices.h"
#include "engine/graphics/MeshTangents.h"
#include "platform/win32/textcodec.h"

namespace Trov {

namespace {
// Builds a static mesh from its XML node and gives its resources back on destruction or before the
// next load. loadMesh reads the file into memory, lets D3DX parse it, finds the textures of each
// material and then passes the mesh to createTangentMesh, which may put a different mesh object in
// its place. Declaration, stride, attribute table, buffers and subset centres are therefore taken
// only afterwards. A copy is made by loading the stored description again.
MyLogFile& meshLog() { return moduleLog(LogModule::Mesh); }
}  // namespace

Mesh::Mesh() = default;

// Inside a constructor the virtual call resolves to Mesh::loadMesh, not to an override in a
// derived class. There is no result to pass on: after a failed load m_mesh is null.
Mesh::Mesh(const Mesh& other) : NamedObject(other) { loadMesh(other.m_description); }

Mesh::~Mesh() { releaseAll(); }

Mesh* Mesh::create(const Mesh& other) { return new Mesh(other); }

// Returns the references taken in loadMesh and nulls each pointer, so a second call finds nothing
// to release. Name, description, texture mapping and bounds are left as they are.
void Mesh::releaseAll() {
  for (auto* list : {&m_diffuseTextures, &m_bumpTextures, &m_reflectionTextures})
    for (BaseTexture* t : *list) MeshServices::release(t);
  m_diffuseTextures.clear();
  m_bumpTextures.clear();
  m_reflectionTextures.clear();
  m_materials.clear();
  m_subsetCenters.clear();
  m_drawOrder.clear();
  m_attributeTable.clear();
  m_materialToRange.clear();
  m_numMaterials = 0;
  m_numAttributes = 0;
  m_vertexStride = 0;
  if (m_vertexDeclaration) m_vertexDeclaration->Release();
  if (m_vertexbuffer_mesh) m_vertexbuffer_mesh->Release();
  if (m_indexbuffer_mesh) m_indexbuffer_mesh->Release();
  if (m_mesh) m_mesh->Release();
  m_vertexDeclaration = nullptr;
  m_vertexbuffer_mesh = nullptr;
  m_indexbuffer_mesh = nullptr;
  m_mesh = nullptr;
  m_fileName.clear();
}

bool Mesh::loadMesh(const XMLNode& nodeIn) {
  // The node may be this mesh's own description (a reload).
  const XMLNode node(nodeIn);
  releaseAll();
  if (const XMLAttribute* name = node.getAttribute(L"NAME")) setName(name->getValue());
  LogBlock<MyLogFile> block(meshLog());
  if (const XMLNode* mapping = node.getChild(L"TEXTUR_MAPPING")) m_textureMapping.load(*mapping);

  XMLNode* fileNode = node.getChild(L"FILE");
  if (!fileNode) {
    TROV_LOG(meshLog(), 100, LOG_TYPE_ERROR, L"Trov::Mesh::loadMesh" << L" No Filedesc found!" << std::endl);
    return false;
  }
  File file(*fileNode);
  if (!file.isOpen()) {
    TROV_LOG(meshLog(), 100, LOG_TYPE_ERROR,
             L"Trov::Mesh::loadMesh" << L" Name: " << getName() << L" File not loaded" << std::endl);
    return false;
  }
  m_fileName = file.getPath();
  const std::wstring directory = getFilePath(m_fileName);
  BYTE* data = nullptr;
  UINT size = 0;
  if (!file.getFILE_DATA(data, size)) {
    TROV_LOG(meshLog(), 100, LOG_TYPE_ERROR,
             L"Trov::Mesh::loadMesh" << L" Name: " << getName() << L" cant get FileData" << std::endl);
    return false;
  }
  ID3DXBuffer* materials = nullptr;
  DWORD numMaterials = 0;
  const HRESULT hr = D3DXLoadMeshFromXInMemory(data, size, D3DXMESH_SYSTEMMEM, MeshServices::device(), nullptr,
                                               &materials, nullptr, &numMaterials, &m_mesh);
  // D3DX has parsed the bytes by now, so the buffer is freed before the result is tested and both
  // paths are covered.
  delete[] data;
  if (FAILED(hr)) {
    TROV_LOG(meshLog(), 100, LOG_TYPE_ERROR,
             L"Trov::Mesh::loadMesh" << L" couldn't load Mesh! " << getName() << std::endl);
    m_mesh = nullptr;
    return false;
  }

  m_numMaterials = numMaterials;
  m_materials.resize(numMaterials);
  m_diffuseTextures.assign(numMaterials, nullptr);
  m_bumpTextures.assign(numMaterials, nullptr);
  m_reflectionTextures.assign(numMaterials, nullptr);
  m_drawOrder.assign(numMaterials, 0);
  const auto* mats = materials ? static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()) : nullptr;
  // front fills the list from the start and back from the end, so they meet without a gap. With
  // diffuse alphas 1, 0.5, 1, 0.3, material 0 goes to slot 0, 1 to slot 3, 2 to slot 1 and 3 to
  // slot 2, giving 0, 2, 3, 1.
  DWORD front = 0, back = numMaterials;
  for (DWORD i = 0; i < numMaterials; ++i) {
    m_materials[i] = mats[i].MatD3D;
    m_materials[i].Ambient = m_materials[i].Diffuse;
    if (mats[i].pTextureFilename && mats[i].pTextureFilename[0]) {
      const std::wstring textureName = win32::ansiToWide(mats[i].pTextureFilename);
      m_textureMapping.findTextures(textureName, m_diffuseTextures[i], m_bumpTextures[i], m_reflectionTextures[i],
                                    directory);
      // One reference per slot is taken here and returned by releaseAll; a texture used by several
      // materials is counted once for each.
      MeshServices::retain(m_diffuseTextures[i]);
      MeshServices::retain(m_bumpTextures[i]);
      MeshServices::retain(m_reflectionTextures[i]);
    }
    if (m_materials[i].Diffuse.a == 1.0f) m_drawOrder[front++] = i;
    else m_drawOrder[--back] = i;
  }
  if (materials) materials->Release();

  m_boundingBox.fromMesh(&m_mesh);
  m_boundingSphere.fromMesh(&m_mesh);
  TROV_LOG(meshLog(), 25, LOG_TYPE_INFO, L"Trov::Mesh::loadMesh" << L" " << getName() << L" is OK" << std::endl);

  if (!createTangentMesh(&m_mesh, nullptr) || !m_mesh) {
    // The tangent frame could not be built and the mesh is gone with it.
    m_mesh = nullptr;
    // Textures and materials were already filled in, so a failure this late has to hand them back.
    releaseAll();
    return false;
  }

  D3DVERTEXELEMENT9 decl[MAX_FVF_DECL_SIZE];
  m_mesh->GetDeclaration(decl);
  IDirect3DDevice9* device = nullptr;
  if (SUCCEEDED(m_mesh->GetDevice(&device))) {
    TROV_D3D_CALL(meshLog(), device->CreateVertexDeclaration(decl, &m_vertexDeclaration));
    device->Release();
  }
  m_vertexStride = m_mesh->GetNumBytesPerVertex();
  m_mesh->GetAttributeTable(nullptr, &m_numAttributes);
  m_attributeTable.resize(m_numAttributes);
  if (m_numAttributes) m_mesh->GetAttributeTable(m_attributeTable.data(), nullptr);

  if (m_numAttributes != m_numMaterials) {
    TROV_LOG(meshLog(), 50, LOG_TYPE_WARNING,
             L"Mesh: \"" << getName() << L"\" subsets: " << m_numMaterials << L" != attribsize: " << m_numAttributes
                         << std::endl);
    // A material without faces gets no attribute range, so range numbers fall behind material
    // numbers. Used materials are numbered in ascending order: with three materials and faces
    // using only 0 and 2, the table becomes 0, 0xFFFFFFFF, 1.
    std::vector<bool> used(m_numMaterials, false);
    DWORD* attributes = nullptr;
    if (SUCCEEDED(m_mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes))) {
      for (DWORD f = 0; f < m_mesh->GetNumFaces(); ++f)
        if (attributes[f] < m_numMaterials) used[attributes[f]] = true;
      m_mesh->UnlockAttributeBuffer();
    }
    m_materialToRange.assign(m_numMaterials, 0xFFFFFFFFu);
    DWORD next = 0;
    for (DWORD i = 0; i < m_numMaterials; ++i)
      if (used[i]) m_materialToRange[i] = next++;
  }

  m_mesh->GetVertexBuffer(&m_vertexbuffer_mesh);
  m_mesh->GetIndexBuffer(&m_indexbuffer_mesh);
  m_subsetCenters.assign(m_numAttributes, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
  void* vertices = nullptr;
  if (m_vertexbuffer_mesh &&
      SUCCEEDED(reportFailedCall(m_vertexbuffer_mesh->Lock(0, 0, &vertices, D3DLOCK_READONLY), meshLog(),
                                 __PRETTY_FUNCTION__, __LINE__,
                                 "m_vertexbuffer_mesh->Lock(0,0,(VOID**)&vertices,D3DLOCK_READONLY)"))) {
    const BYTE* bytes = static_cast<const BYTE*>(vertices);
    const DWORD count = m_mesh->GetNumVertices();
    for (DWORD r = 0; r < m_numAttributes; ++r) {
      const D3DXATTRIBUTERANGE& range = m_attributeTable[r];
      // Skips a range that is empty or runs past the vertex buffer, which leaves its centre at the
      // origin. The first test also keeps the mean below from dividing by zero.
      if (range.VertexCount == 0 || range.VertexStart + range.VertexCount > count) continue;
      D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
      for (DWORD v = range.VertexStart; v < range.VertexStart + range.VertexCount; ++v) {
        float p[3];
        // Takes the first 12 bytes of the vertex, so the position has to be the first element and
        // consist of three floats.
        std::memcpy(p, bytes + static_cast<std::size_t>(v) * m_vertexStride, sizeof p);
        sum += D3DXVECTOR3(p[0], p[1], p[2]);
      }
      m_subsetCenters[r] = sum * (1.0f / range.VertexCount);
    }
    m_vertexbuffer_mesh->Unlock();
  }
  // Stored only once everything has succeeded: after a failed load this is still the description
  // of the last successful one, and a copy would load that.
  m_description = node;
  return true;
}

}  // namespace Trov
