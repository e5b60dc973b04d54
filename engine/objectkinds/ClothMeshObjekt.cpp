/*
 * Lets PhysX cloths and soft bodies move the vertices of a mesh object. A common base keeps the
 * shared original mesh and a private copy that the simulation may overwrite. Creation builds a
 * mesh description, cooks it, allocates the buffers PhysX writes its results into, creates the
 * body and resets the object's transform. After that, updatePhysXActors copies the results into
 * the private mesh. Release takes the body first, then the cooked mesh, then the buffers, because
 * the body uses both.
 */
#include "engine/objectkinds/ClothMeshObjekt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/D3DCheck.h"
#include "engine/graphics/Mesh.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/objects/SectionReader.h"
#include "engine/physics/MemoryBuffer.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace Trov {

namespace {

void logError(const std::wstring& text) { MyLogger::getInstance().write(100, LOG_TYPE_ERROR, text + L"\n"); }

void logFailedCall(const char* signature, int line, const char* call) {
  MyLogger::getInstance().write(100, LOG_TYPE_ERROR, failedCallText(signature, line, call) + L"\n", true);
}

// The failed-call line of a call that returned false.
std::wstring returnedFalseText(const char* signature, int line, const char* call) {
  // Swaps the ending: "... failed!" becomes "... returned false!". The last eight characters are
  // cut without a comparison, so this depends on how failedCallText ends its line.
  std::wstring text = failedCallText(signature, line, call);
  const std::wstring failed = L" failed!";
  if (text.size() >= failed.size()) text.resize(text.size() - failed.size());
  return text + L" returned false!";
}

// The private copy that the simulation writes into (null without a mesh).
Mesh* privateCopy(Mesh* shared) { return shared ? Mesh::create(*shared) : nullptr; }

// The scene, the SDK and no body yet: the common start of a creation.
bool beginCreation(PhysXScene*& stored, PhysXScene* given, bool hasBody) {
  // The reference lets this set the object's own scene pointer: a given scene wins, then the one
  // already stored, then the engine's active scene. An existing body makes it return false, so a
  // second creation call does not build another one.
  PhysXEngine* engine = PhysXEngine::getInstance();
  if (!engine->getSDK()) return false;
  if (given) stored = given;
  else if (!stored) stored = engine->getActiveScene();
  if (!stored || !stored->getNxScene()) return false;
  return !hasBody;
}

// The collision group of the first shape parameter, else "VEGETATION_CG".
void collisionGroup(const PhysXScene& scene, const std::vector<PhysXShapeParam>& params, NxCollisionGroup& group,
                    NxGroupsMask& mask) {
  // These defaults stand if neither the named group nor "VEGETATION_CG" exists in the scene. Only
  // the first shape parameter is looked at.
  group = 0;
  mask = parseGroupsMask(L"0");
  const PhysXCollsionGroup* found =
      params.empty() ? nullptr : findGroupByName(scene.getCollisionGroups(), params.front().m_groupName);
  if (!found) found = findGroupByName(scene.getCollisionGroups(), L"VEGETATION_CG");
  if (found) group = static_cast<NxCollisionGroup>(found->getGroupNumber()), mask = found->getGroupsMask();
}

// NxMeshData holds untyped pointers, so each cast must name the type that allocateBuffers used
// with new. Deleting null does nothing, and the final reset clears the pointers, so the function
// may also be called on empty or already freed data.
void freeBuffers(NxMeshData& data) {
  delete[] static_cast<NxVec3*>(data.verticesPosBegin);
  delete[] static_cast<NxVec3*>(data.verticesNormalBegin);
  delete data.numVerticesPtr;
  delete[] static_cast<NxU32*>(data.indicesBegin);
  delete data.numIndicesPtr;
  delete[] static_cast<NxU32*>(data.parentIndicesBegin);
  delete data.numParentIndicesPtr;
  data = NxMeshData();
}

// Allocates what PhysX fills in during simulation, with room for twice the vertices. A cloth of
// 100 vertices and 180 triangles gets 200 positions, 200 normals, 540 indices and 200 parent
// indices. Earlier buffers are freed first, so no body may still be writing into them.
void allocateBuffers(NxMeshData& data, NxU32 vertices, NxU32 indices, bool parents) {
  freeBuffers(data);
  data.verticesPosBegin = new NxVec3[2 * vertices];
  data.verticesNormalBegin = new NxVec3[2 * vertices];
  data.verticesPosByteStride = data.verticesNormalByteStride = 12;
  data.maxVertices = 2 * vertices;
  // The counters live on the heap because the struct is copied into the body's description, and
  // both copies must see the same count. They start at 0, so an update before the first results
  // copies nothing.
  data.numVerticesPtr = new NxU32(0);
  data.indicesBegin = new NxU32[indices];
  data.indicesByteStride = 4;
  data.maxIndices = indices;
  data.numIndicesPtr = new NxU32(0);
  // Only the cloth asks for parent indices. The soft body leaves these pointers null.
  if (parents) {
    data.parentIndicesBegin = new NxU32[2 * vertices];
    data.parentIndicesByteStride = 4;
    data.maxParentIndices = 2 * vertices;
    data.numParentIndicesPtr = new NxU32(0);
  }
}

BaseObjekt* makeCloth(const XMLNode& node, ObjektManager* manager) { return new ClothMeshObjekt(node, manager); }
BaseObjekt* makeSoftBody(const XMLNode& node, ObjektManager* manager) { return new SoftBodyMeshObjekt(node, manager); }

// Pairs the spelling used in the XML with the PhysX bit it stands for.
struct FlagName {
  const wchar_t* name;
  NxU32 value;
};
// A cloth flag that is missing from this table cannot be set from the XML, because readFlags
// passes over names it does not find.
constexpr FlagName kClothFlags[] = {{L"NX_CLF_GRAVITY", NX_CLF_GRAVITY},
                                    {L"NX_CLF_BENDING", NX_CLF_BENDING},
                                    {L"NX_CLF_COLLISION_TWOWAY", NX_CLF_COLLISION_TWOWAY},
                                    {L"NX_CLF_VISUALIZATION", NX_CLF_VISUALIZATION},
                                    {L"NX_CLF_DAMPING", NX_CLF_DAMPING},
                                    {L"NX_CLF_COMDAMPING", NX_CLF_COMDAMPING},
                                    {L"NX_CLF_PRESSURE", NX_CLF_PRESSURE}};

constexpr FlagName kSoftBodyFlags[] = {{L"NX_SBF_GRAVITY", NX_SBF_GRAVITY},
                                       {L"NX_SBF_VOLUME_CONSERVATION", NX_SBF_VOLUME_CONSERVATION},
                                       {L"NX_SBF_COLLISION_TWOWAY", NX_SBF_COLLISION_TWOWAY},
                                       {L"NX_SBF_VISUALIZATION", NX_SBF_VISUALIZATION},
                                       {L"NX_SBF_DAMPING", NX_SBF_DAMPING},
                                       {L"NX_SBF_COMDAMPING", NX_SBF_COMDAMPING},
                                       {L"NX_SBF_STATIC", NX_SBF_STATIC},
                                       {L"NX_SBF_DISABLE_COLLISION", NX_SBF_DISABLE_COLLISION}};

// A "FLAGS" child: one flag per value that names one exactly.
template <std::size_t N>
void readFlags(const XMLNode& node, const FlagName (&table)[N], NxU32& flags) {
  // Without the child the caller's defaults stay. With it they are replaced as a whole: a list
  // holding only "NX_CLF_GRAVITY" also switches off bending, and an empty list clears all flags.
  // Only the values count, not the names of the properties.
  const XMLNode* child = node.getChild(L"FLAGS");
  if (!child) return;
  flags = 0;
  for (int i = 0; i < child->getPropertyCount(); ++i)
    for (const FlagName& f : table)
      if (child->getProperty(i)->getValue() == f.name) flags |= f.value;
}

}  // namespace

// ---------------------------------------------------------------- both

SimulatedMeshObjekt::SimulatedMeshObjekt(const XMLNode& node, ObjektManager* manager) : MeshObjekt(node, manager) {
  // The simulated body takes the place of rigid actors, which is also why createPhysXActors
  // returns 0.
  m_createPhysXActors = false;
  m_orgmesh = m_mesh;  // keeps the reference the mesh object took
  // Simulated positions are written straight into the vertex buffer. Without a copy of its own,
  // the object would deform the mesh for all others that share it.
  m_mesh = privateCopy(m_orgmesh);
  m_sourceMesh = m_orgmesh;
}

SimulatedMeshObjekt::SimulatedMeshObjekt(const SimulatedMeshObjekt& other)
    : MeshObjekt(other), m_orgmesh(other.m_orgmesh) {
  // The base copy constructor has left m_mesh pointing at the other object's deformed copy. That
  // reference is given back, and a fresh copy is made from the undeformed original.
  if (m_mesh) m_mesh->release();  // the mesh object's copy took the other's private mesh
  m_mesh = privateCopy(m_orgmesh);
  m_sourceMesh = m_orgmesh;
  // Here the original was copied as a bare pointer, so this object has to take its own reference
  // for the release in the destructor.
  if (m_orgmesh) m_orgmesh->addRef();
}

SimulatedMeshObjekt::~SimulatedMeshObjekt() {
  if (m_orgmesh) m_orgmesh->release();
}

int SimulatedMeshObjekt::createPhysXActors(std::vector<NxActor*>&, PhysXScene*) { return 0; }

// To be called only after the body is gone, since PhysX writes into these buffers as long as it
// exists.
void SimulatedMeshObjekt::releaseMeshBuffers() { freeBuffers(m_meshData); }

// While simulated, the mesh vertices are already in world coordinates and the object's transform
// is the identity, so the box is taken straight from the vertices. Otherwise the base computes it
// as for an ordinary mesh object.
void SimulatedMeshObjekt::calcBoundingBox() {
  if (!simulated() || !m_mesh) return MeshObjekt::calcBoundingBox();
  m_boundingBox.fromMesh(&m_mesh->m_mesh);
}

void SimulatedMeshObjekt::calcBoundingSphere() {
  if (!simulated() || !m_mesh) return MeshObjekt::calcBoundingSphere();
  m_boundingSphere.fromMesh(&m_mesh->m_mesh);
}

// Shared by both kinds; cook is the step that differs and has to store the cooked mesh itself. An
// invalid description ends it before any buffer exists. After a failed cook the buffers are still
// allocated, and the caller's failure branch frees them.
template <class Cook>
void SimulatedMeshObjekt::cookAndAllocate(bool valid, const std::wstring& where, const char* signature, Cook cook,
                                          NxU32 vertices, NxU32 indices, bool parents) {
  if (!valid) {
    logError(where + L" " + getName() + L" mesh description invalid!");
    return;
  }
  // The cooking library must be initialised before cook runs and closed again afterwards, also
  // when cooking fails.
  NxInitCooking();
  if (!cook()) logError(returnedFalseText(signature, __LINE__, "cookMesh(meshdesc)"));
  NxCloseCooking();
  allocateBuffers(m_meshData, vertices, indices, parents);
}

// Resets the transform because the simulation returns world positions with scale and pose already
// in them. For an object at (5, 0, 0), a vertex at (1, 0, 0) comes back as (6, 0, 0); keeping the
// position would draw it at (11, 0, 0). The caller must therefore have read pose and scale before
// this call.
void SimulatedMeshObjekt::placeCreatedBody(std::vector<void*>& bodies, void* body) {
  bodies.push_back(body);
  setPosition(D3DXVECTOR3(0, 0, 0), false);
  setScale(D3DXVECTOR3(1, 1, 1));
  setRotationYawPitchRoll(D3DXVECTOR3(0, 0, 0), false);
  updateMatrix();
  listenToPhysXScene();
}

// Locks the private mesh, lets write fill in the positions and brings normals and matrix up to
// date. Callers check m_mesh beforehand. If the lock fails, nothing is written and the mesh keeps
// its last shape.
template <class Write>
void SimulatedMeshObjekt::writeSimulatedVertices(const char* signature, Write write) {
  ID3DXMesh* mesh = m_mesh->m_mesh;
  BYTE* pverts = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&pverts))) || !pverts) {
    logFailedCall(signature, __LINE__, "m_mesh->m_mesh->LockVertexBuffer(0,(VOID**)&pverts)");
    return;
  }
  write(pverts, mesh->GetNumVertices(), mesh->GetNumBytesPerVertex());
  if (FAILED(mesh->UnlockVertexBuffer())) {
    logFailedCall(signature, __LINE__, "m_mesh->m_mesh->UnlockVertexBuffer()");
    return;
  }
  // Runs after the unlock, as it needs access to the vertex buffer itself. The simulation moved
  // only the positions, so the old normals would light the former shape.
  D3DXComputeNormals(mesh, nullptr);
  updateMatrix();
  // Reported last, when vertices and matrix agree, so that listeners see the finished state.
  transformChanged(*this);
}

// ---------------------------------------------------------------- cloth

ClothMeshObjekt::ClothMeshObjekt(const XMLNode& node, ObjektManager* manager) : SimulatedMeshObjekt(node, manager) {
  // Asks for a cloth instead of rigid actors. The description is only read here; the cloth itself
  // is made in createPhysXCloths.
  m_createPhysXCloths = true;
  if (const XMLNode* data = node.getChild(L"CLOTH_DATA"))
    if (const XMLNode* desc = data->getChild(L"CLOTH_DESC")) {
      m_clothDesc = loadClothDesc(*desc);
      if (const XMLAttribute* a = desc->getAttribute(L"ATTACH_EDGE")) m_attachEdge = a->getValue();
    }
}

ClothMeshObjekt::ClothMeshObjekt(const ClothMeshObjekt& other)
    : SimulatedMeshObjekt(other), m_clothDesc(other.m_clothDesc), m_attachEdge(other.m_attachEdge) {
  // The settings are shared by value, but the cooked mesh and the buffers belong to the other
  // object. Cleared, the copy starts without a cloth and builds its own.
  m_clothDesc.clothMesh = nullptr;
  m_clothDesc.meshData = NxMeshData();
}

// Called here because the derived part is already gone when the base destructors run, and a
// virtual call from there would not reach this class.
ClothMeshObjekt::~ClothMeshObjekt() { releasePhysX(); }

// The defaults are set first so that the attributes and the flag list can override them. The key
// "BENDING_STIFFNES" has to keep this spelling to match the data.
NxClothDesc ClothMeshObjekt::loadClothDesc(const XMLNode& node) {
  NxClothDesc desc;
  desc.thickness = 0.2f;
  desc.bendingStiffness = 0.5f;
  desc.dampingCoefficient = 1.0f;
  desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_COLLISION_TWOWAY | NX_CLF_VISUALIZATION;
  const SectionReader data(&node, L"ClothMeshObjekt");
  data.readFloat(L"THICKNESS", desc.thickness);
  data.readFloat(L"BENDING_STIFFNES", desc.bendingStiffness);
  data.readFloat(L"DAMPING", desc.dampingCoefficient);
  data.readFloat(L"PRESSURE", desc.pressure);
  readFlags(node, kClothFlags, desc.flags);
  return desc;
}

// Reads the original mesh, not the private copy, whose vertices the simulation overwrites. On
// success the caller owns the points and triangles arrays and must delete them. On failure both
// stay null and neither buffer remains locked.
bool ClothMeshObjekt::createClothMeshDesc(NxClothMeshDesc& desc) {
  desc = NxClothMeshDesc();
  if (!m_orgmesh || !m_orgmesh->m_mesh) return false;
  ID3DXMesh* mesh = m_orgmesh->m_mesh;
  const DWORD n = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex(), f = mesh->GetNumFaces();
  // A mesh stores its indices in 16 or 32 bits, and reading with the wrong width would give wrong
  // triangles. The description takes 32 bits in both cases.
  const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
  BYTE* pverts = nullptr;
  if (FAILED(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&pverts))) || !pverts) {
    logFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_orgmesh->m_mesh->LockVertexBuffer(0,(VOID**)&pverts)");
    return false;
  }
  BYTE* pindices = nullptr;
  if (FAILED(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&pindices))) || !pindices) {
    logFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_orgmesh->m_mesh->LockIndexBuffer(0,(VOID**)&pindices)");
    // The vertex buffer is already locked at this point and must not stay so.
    mesh->UnlockVertexBuffer();
    return false;
  }
  auto* points = new NxVec3[n];
  for (DWORD i = 0; i < n; ++i) {
    // The position is read from the first 12 bytes of a vertex; the stride skips whatever follows
    // it.
    const auto* p = reinterpret_cast<const float*>(pverts + std::size_t(i) * stride);
    // The scale is worked into the points because the pose given to the cloth later carries only
    // rotation and position.
    points[i] = NxVec3(p[0] * m_scale.x, p[1] * m_scale.y, p[2] * m_scale.z);
  }
  auto* triangles = new NxU32[std::size_t(3) * f];
  for (DWORD i = 0; i < 3 * f; ++i)
    triangles[i] = wide ? reinterpret_cast<const DWORD*>(pindices)[i] : reinterpret_cast<const WORD*>(pindices)[i];
  desc.numVertices = n;
  desc.numTriangles = f;
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.vertexMassStrideBytes = desc.vertexFlagStrideBytes = 4;
  // Welding joins vertices at the same place, such as those doubled along a texture seam, so that
  // the cloth does not come apart there.
  desc.flags = NX_CLOTH_MESH_WELD_VERTICES;
  desc.points = points;
  desc.triangles = triangles;
  if (FAILED(mesh->UnlockVertexBuffer()))
    logFailedCall(__PRETTY_FUNCTION__, __LINE__, "m_orgmesh->m_mesh->UnlockVertexBuffer()");
  mesh->UnlockIndexBuffer();
  return true;
}

// Cooking writes a binary stream into memory, from which the SDK then creates the mesh. Must run
// between NxInitCooking and NxCloseCooking, which cookAndAllocate sees to, and needs m_physXScene
// to be set.
bool ClothMeshObjekt::cookClothMesh(const NxClothMeshDesc& desc) {
  MemoryWriteBuffer written;
  if (!NxCookClothMesh(desc, written)) return false;
  MemoryReadBuffer read(written.getData(), written.getSize());
  m_clothMesh = m_physXScene->getNxScene()->getPhysicsSDK().createClothMesh(read);
  return m_clothMesh != nullptr;
}

// Three indices per triangle, plus the parent indices.
void ClothMeshObjekt::allocateMeshBuffers(NxU32 vertices, NxU32 triangles) {
  allocateBuffers(m_meshData, vertices, 3 * triangles, true);
}

// Returns 1 with a new cloth and 0 otherwise. The steps build on each other: the description feeds
// the cooking, the cooked mesh and buffers go into the cloth, and the transform is reset only once
// the cloth exists.
int ClothMeshObjekt::createPhysXCloths(std::vector<void*>& cloths, PhysXScene* scene) {
  if (!beginCreation(m_physXScene, scene, m_cloth != nullptr)) return 0;
  NxCollisionGroup group;
  NxGroupsMask mask;
  collisionGroup(*m_physXScene, m_shapeParams, group, mask);
  NxClothMeshDesc meshDesc;
  if (!createClothMeshDesc(meshDesc)) {
    logError(L"Trov::ClothMeshObjekt::createPhysXCloths " + getName() + L" has no mesh to simulate!");
    return 0;
  }
  // Works on a copy, so the stored settings do not take on pointers that belong to this one cloth.
  NxClothDesc desc = m_clothDesc;
  NxScene* nx = m_physXScene->getNxScene();
  // PhysX does not accept new objects while a simulation step is running, so the scene has to be
  // writable first.
  PhysXScene::waitUntilWritable(*nx);
  cookAndAllocate(
      meshDesc.isValid() && meshDesc.points, L"Trov::ClothMeshObjekt::createPhysXCloths", __PRETTY_FUNCTION__,
      [&] { return cookClothMesh(meshDesc); }, meshDesc.numVertices, 3 * meshDesc.numTriangles, true);
  desc.clothMesh = m_clothMesh;
  desc.meshData = m_meshData;
  // Taken while the object still has its own transform; placeCreatedBody sets that to the identity
  // further down.
  desc.globalPose = getPhysXPose();
  desc.collisionGroup = group;
  desc.groupsMask = mask;
  if (m_clothMesh && !desc.isValid())
    logError(L"Trov::ClothMeshObjekt::createPhysXCloths " + getName() + L" cloth description invalid!");
  if (desc.isValid()) m_cloth = nx->createCloth(desc);
  int result = 0;
  if (m_cloth) {
    // The pinned side: vertices within 1 % of the box's extent of it.
    if (m_attachEdge.size() == 2 && meshDesc.numVertices) {
      const auto* p = static_cast<const NxVec3*>(meshDesc.points);
      // The first letter picks the axis and the second the side, where anything but '+' means the
      // lower one. Text of another length or with another axis letter pins nothing.
      const int axis = m_attachEdge[0] == L'X' ? 0 : m_attachEdge[0] == L'Y' ? 1 : m_attachEdge[0] == L'Z' ? 2 : -1;
      if (axis >= 0) {
        float lo = p[0][axis], hi = p[0][axis];
        for (NxU32 i = 0; i < meshDesc.numVertices; ++i) lo = std::min(lo, p[i][axis]), hi = std::max(hi, p[i][axis]);
        // For "Y+" and heights from 0 to 2, the tolerance is 0.02001, so vertices from 1.97999
        // upwards are pinned. The small constant keeps the tolerance above 0 when all points share
        // the same height.
        const float side = m_attachEdge[1] == L'+' ? hi : lo, tolerance = 0.01f * (hi - lo) + 1e-5f;
        for (NxU32 i = 0; i < meshDesc.numVertices; ++i)
          if (std::abs(p[i][axis] - side) <= tolerance)
            m_cloth->attachVertexToGlobalPosition(i, desc.globalPose * p[i]);
      }
    }
    if (m_startSleeping) m_cloth->putToSleep();
    placeCreatedBody(cloths, m_cloth);
    result = 1;
  } else {
    // Nothing half-built stays behind.
    if (m_clothMesh) nx->getPhysicsSDK().releaseClothMesh(*m_clothMesh);
    // With both pointers null and the buffers freed, a later call can start afresh.
    m_clothMesh = nullptr;
    releaseMeshBuffers();
  }
  // The arrays were needed up to the pinning above and are freed on both paths. The casts restore
  // the types used with new, as the description holds them as untyped pointers.
  delete[] static_cast<const NxVec3*>(meshDesc.points);
  delete[] static_cast<const NxU32*>(meshDesc.triangles);
  return result;
}

// The cloth goes before the mesh it was made from and before the buffers it writes into. The
// pointers are cleared even without a scene, so a second call has nothing left to release here.
void ClothMeshObjekt::releasePhysX() {
  BaseObjekt::releasePhysX();
  if (m_physXScene && m_physXScene->getNxScene()) {
    NxScene* nx = m_physXScene->getNxScene();
    if (m_cloth) nx->releaseCloth(*m_cloth);
    if (m_clothMesh) nx->getPhysicsSDK().releaseClothMesh(*m_clothMesh);
  }
  m_cloth = nullptr;
  m_clothMesh = nullptr;
  releaseMeshBuffers();
}

// Does nothing without a cloth or when the caller does not want the pose taken over.
void ClothMeshObjekt::updatePhysXActors(const bool& takePose) {
  if (!m_cloth || !takePose || !m_mesh || !m_mesh->m_mesh) return;
  // The cloth's particles are the render vertices, in order.
  writeSimulatedVertices(__PRETTY_FUNCTION__, [this](BYTE* pverts, DWORD count, DWORD stride) {
    // The buffers have room for twice the vertices, but the render mesh keeps its size, so the
    // smaller count limits the copy. Before the first simulation result the count is 0.
    const DWORD n = std::min<DWORD>(count, m_meshData.numVerticesPtr ? *m_meshData.numVerticesPtr : 0);
    const auto* positions = static_cast<const NxVec3*>(m_meshData.verticesPosBegin);
    // Only the first 12 bytes of a vertex are replaced; texture coordinates and other data behind
    // them stay as they are.
    for (DWORD i = 0; i < n; ++i) std::memcpy(pverts + std::size_t(i) * stride, &positions[i], 12);
  });
}

void ClothMeshObjekt::registerKind() { registerObjektKind(L"CLOTH_MESH", &makeCloth); }

// ---------------------------------------------------------------- soft body

SoftBodyMeshObjekt::SoftBodyMeshObjekt(const XMLNode& node, ObjektManager* manager)
    : SimulatedMeshObjekt(node, manager) {
  // Asks for a soft body instead of rigid actors; createPhysXSoftBodys later builds it from the
  // description read here.
  m_createPhysXSoftBodys = true;
  if (const XMLNode* data = node.getChild(L"SOFTBODY_DATA"))
    if (const XMLNode* desc = data->getChild(L"SOFTBODY_DESC")) m_softBodyDesc = loadSoftBodyDesc(*desc);
}

SoftBodyMeshObjekt::SoftBodyMeshObjekt(const SoftBodyMeshObjekt& other)
    : SimulatedMeshObjekt(other), m_softBodyDesc(other.m_softBodyDesc) {
  // As with the cloth, cooked mesh and buffers belong to the other object, and the copy has to
  // create its own.
  m_softBodyDesc.softBodyMesh = nullptr;
  m_softBodyDesc.meshData = NxMeshData();
}

SoftBodyMeshObjekt::~SoftBodyMeshObjekt() { releasePhysX(); }

// The flags start from the defaults of NxSoftBodyDesc itself, unlike the cloth's, and a "FLAGS"
// child replaces them entirely.
NxSoftBodyDesc SoftBodyMeshObjekt::loadSoftBodyDesc(const XMLNode& node) {
  NxSoftBodyDesc desc;
  desc.particleRadius = 0.2f;
  desc.volumeStiffness = 0.0f;
  desc.stretchingStiffness = 0.995f;
  desc.friction = 1.0f;
  desc.solverIterations = 5;
  const SectionReader data(&node, L"SoftBodyMeshObjekt");
  data.readFloat(L"PARTIKEL_RADIUS", desc.particleRadius);
  data.readFloat(L"VOL_STIFFNES", desc.volumeStiffness);
  data.readFloat(L"STRETCH_STIFFNES", desc.stretchingStiffness);
  data.readFloat(L"FRICTION", desc.friction);
  int n = 0;
  if (data.readInt(L"SOLVER_ITERATIONS", n)) {
    // A negative number would turn into a huge count when converted to the unsigned type, so it is
    // mapped to 0.
    desc.solverIterations = n > 0 ? static_cast<NxU32>(n) : 0;  // 0 is refused at creation
  }
  readFlags(node, kSoftBodyFlags, desc.flags);
  return desc;
}

// Takes the same way through memory as the cloth: cook into a stream, then let the SDK create the
// mesh from it. False means that m_softBodyMesh is not usable.
bool SoftBodyMeshObjekt::cookSoftBodyMesh(const NxSoftBodyMeshDesc& desc) {
  MemoryWriteBuffer written;
  if (!NxCookSoftBodyMesh(desc, written)) return false;
  MemoryReadBuffer read(written.getData(), written.getSize());
  m_softBodyMesh = m_physXScene->getNxScene()->getPhysicsSDK().createSoftBodyMesh(read);
  return m_softBodyMesh != nullptr;
}

// Four indices per tetrahedron and no parent indices.
void SoftBodyMeshObjekt::allocateMeshBuffers(NxU32 vertices, NxU32 tetrahedra) {
  allocateBuffers(m_meshData, vertices, 4 * tetrahedra, false);
}

// Unlike the cloth, the body is not made of the render vertices. A block of tetrahedra is laid
// around the scaled mesh, and m_tetraLinks records how render vertices hang on it. Returns 1 with
// a new body and 0 otherwise.
int SoftBodyMeshObjekt::createPhysXSoftBodys(std::vector<void*>& softBodies, PhysXScene* scene) {
  if (!beginCreation(m_physXScene, scene, m_softBody != nullptr)) return 0;
  if (!m_mesh || !m_mesh->m_mesh) {
    logError(L"Trov::SoftBodyMeshObjekt::createPhysXSoftBodys " + getName() + L" has no mesh to simulate!");
    return 0;
  }
  NxCollisionGroup group;
  NxGroupsMask mask;
  collisionGroup(*m_physXScene, m_shapeParams, group, mask);
  NxSoftBodyDesc desc = m_softBodyDesc;
  const D3DXVECTOR3& lo = m_mesh->m_boundingBox.getMin();
  const D3DXVECTOR3& hi = m_mesh->m_boundingBox.getMax();
  // The box is widened by a tenth of the scale on each side, so the mesh lies inside the
  // tetrahedra. A mesh from 0 to 1 with scale 2 gives -0.2 to 2.2.
  const D3DXVECTOR3 low(m_scale.x * lo.x - 0.1f * m_scale.x, m_scale.y * lo.y - 0.1f * m_scale.y,
                        m_scale.z * lo.z - 0.1f * m_scale.z);
  const D3DXVECTOR3 high(m_scale.x * hi.x + 0.1f * m_scale.x, m_scale.y * hi.y + 0.1f * m_scale.y,
                         m_scale.z * hi.z + 0.1f * m_scale.z);
  TetraMesh tetra;
  // The tetrahedra are in scaled coordinates, so the mesh vertices must be scaled likewise before
  // they are matched to them.
  tetra.setScale(m_scale);
  tetra.calc(low, high, 5, 5, 5);
  tetra.setMesh(m_mesh);
  NxSoftBodyMeshDesc meshDesc;
  tetra.createDesc(meshDesc, m_tetraLinks);
  NxScene* nx = m_physXScene->getNxScene();
  PhysXScene::waitUntilWritable(*nx);
  cookAndAllocate(
      meshDesc.isValid() && meshDesc.numVertices, L"Trov::SoftBodyMeshObjekt::createPhysXSoftBodys",
      __PRETTY_FUNCTION__, [&] { return cookSoftBodyMesh(meshDesc); }, meshDesc.numVertices, 4 * meshDesc.numTetrahedra,
      false);
  desc.softBodyMesh = m_softBodyMesh;
  desc.meshData = m_meshData;
  // Read before placeCreatedBody clears the transform, as for the cloth.
  desc.globalPose = getPhysXPose();
  desc.collisionGroup = group;
  desc.groupsMask = mask;
  if (m_softBodyMesh && !desc.isValid())
    logError(L"Trov::SoftBodyMeshObjekt::createPhysXSoftBodys " + getName() + L" soft body description invalid!");
  if (desc.isValid()) m_softBody = nx->createSoftBody(desc);
  int result = 0;
  if (m_softBody) {
    placeCreatedBody(softBodies, m_softBody);
    result = 1;
  } else {
    // A cooked mesh without a body would have no further use, so it is released and a later call
    // can try again from the start.
    if (m_softBodyMesh) nx->getPhysicsSDK().releaseSoftBodyMesh(*m_softBodyMesh);
    m_softBodyMesh = nullptr;
    releaseMeshBuffers();
  }
  // The description's arrays were only input for the cooking and creation and are freed whether or
  // not a body came out.
  delete[] static_cast<const NxVec3*>(meshDesc.vertices);
  delete[] static_cast<const NxU32*>(meshDesc.tetrahedra);
  return result;
}

// The order is the same as for the cloth: body, cooked mesh, buffers.
void SoftBodyMeshObjekt::releasePhysX() {
  BaseObjekt::releasePhysX();
  if (m_physXScene && m_physXScene->getNxScene()) {
    NxScene* nx = m_physXScene->getNxScene();
    if (m_softBody) nx->releaseSoftBody(*m_softBody);
    if (m_softBodyMesh) nx->getPhysicsSDK().releaseSoftBodyMesh(*m_softBodyMesh);
  }
  m_softBody = nullptr;
  m_softBodyMesh = nullptr;
  releaseMeshBuffers();
}

void SoftBodyMeshObjekt::updatePhysXActors(const bool& takePose) {
  if (!m_softBody || !takePose || !m_mesh || !m_mesh->m_mesh) return;
  // Each tied render vertex at its barycentric place in its tetrahedron.
  writeSimulatedVertices(__PRETTY_FUNCTION__, [this](BYTE* pvertices, DWORD count, DWORD stride) {
    const auto* P = static_cast<const NxVec3*>(m_meshData.verticesPosBegin);
    const auto* T = static_cast<const NxU32*>(m_meshData.indicesBegin);
    // Both counts are 0 until PhysX has delivered results, and then each link is skipped below.
    const NxU32 positions = m_meshData.numVerticesPtr ? *m_meshData.numVerticesPtr : 0;
    const NxU32 indices = m_meshData.numIndicesPtr ? *m_meshData.numIndicesPtr : 0;
    for (const TetraLink& link : m_tetraLinks) {
      // Link numbers are checked against the present sizes before use. Tetrahedron 7 uses indices
      // 28 to 31, so at least 32 must be there. A skipped vertex keeps its last position.
      if (link.vertex < 0 || DWORD(link.vertex) >= count || link.tetra < 0 || NxU32(link.tetra) * 4 + 4 > indices)
        continue;
      const NxU32* t = T + std::size_t(link.tetra) * 4;
      if (t[0] >= positions || t[1] >= positions || t[2] >= positions || t[3] >= positions) continue;
      // The four weights add up to 1, so only three are stored. With 0.1, 0.2 and 0.3 the fourth
      // corner counts 0.4. The vertex follows its tetrahedron as that moves and deforms.
      const NxVec3 p = ((P[t[0]] * link.b0 + P[t[1]] * link.b1) + P[t[2]] * link.b2) +
                       P[t[3]] * (1.0f - link.b0 - link.b1 - link.b2);
      std::memcpy(pvertices + std::size_t(link.vertex) * stride, &p, 12);
    }
  });
}

// The XML name is "SOFT_MESH", although the settings are read from "SOFTBODY_DATA".
void SoftBodyMeshObjekt::registerKind() { registerObjektKind(L"SOFT_MESH", &makeSoftBody); }

}  // namespace Trov
