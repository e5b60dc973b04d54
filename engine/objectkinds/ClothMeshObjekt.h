// ClothMeshObjekt ("CLOTH_MESH") and SoftBodyMeshObjekt ("SOFT_MESH"): mesh
// objects whose mesh the physics simulates as a cloth or a soft body.
//
// Each keeps the shared mesh it was configured with (m_orgmesh) and draws a
// private copy (m_mesh) into which the simulated vertices are copied every
// update. Creating the physics cooks the cloth from the mesh's triangles
// (the soft body from a 5 x 5 x 5 grid of tetrahedra over the mesh's box,
// every render vertex tied to the tetrahedron around it), creates the body
// at the object's pose and sets the object's transform to the identity:
// the body is simulated in world coordinates.
//
//   <OBJEKT TYPE="CLOTH_MESH" ...> <MESH_DATA NAME="fahne"/>
//     <CLOTH_DATA> <CLOTH_DESC THICKNESS="0.05" ATTACH_EDGE="X-">
//       <FLAGS>"|NX_CLF_GRAVITY|" "|NX_CLF_BENDING|"</FLAGS> </CLOTH_DESC> </CLOTH_DATA>
//   <OBJEKT TYPE="SOFT_MESH" ...> <MESH_DATA NAME="ball"/>
//     <SOFTBODY_DATA> <SOFTBODY_DESC PARTIKEL_RADIUS="0.1"/> </SOFTBODY_DATA>
// "SOFTBODY_DESC" may hold a "FLAGS" child like the cloth's, with the
// soft-body flag names ("NX_SBF_GRAVITY", "NX_SBF_VOLUME_CONSERVATION",
// "NX_SBF_COLLISION_TWOWAY", "NX_SBF_VISUALIZATION", "NX_SBF_DAMPING",
// "NX_SBF_COMDAMPING", "NX_SBF_STATIC", "NX_SBF_DISABLE_COLLISION").
// "ATTACH_EDGE" ("X-", "X+", "Y-", "Y+", "Z-", "Z+"): the cloth vertices on
// that side of the mesh's box are held where they start (a flag on a pole).
// A description the physics refuses (no triangles, bad indices, negative
// values) is logged and the object stays a plain mesh.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/objectkinds/TetraMesh.h"
#include "engine/objects/MeshObjekt.h"
#include "platform/physx/NxCloth.h"

namespace Trov {

// What cloth and soft body share: the configured mesh and its private copy,
// the buffers the simulation writes into, the creation's common steps and
// the copy of the simulated vertices into the private mesh.
class SimulatedMeshObjekt : public MeshObjekt {
 public:
  SimulatedMeshObjekt(const XMLNode& node, ObjektManager* manager);
  SimulatedMeshObjekt(const SimulatedMeshObjekt& other);
  // The kind releases its body first (its destructor calls releasePhysX).
  ~SimulatedMeshObjekt() override;

  // Neither kind has rigid actors.
  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  void releaseMeshBuffers();

  Mesh* getOrgMesh() const { return m_orgmesh; }
  const NxMeshData& getMeshData() const { return m_meshData; }

 protected:
  // True while the body exists.
  virtual bool simulated() const = 0;
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

  // Cooks the body's mesh (cook returns false when it cannot) when the
  // description is valid, then makes the receive buffers for vertices and
  // indices (parents: the parent indices too); a refused cooking or an
  // invalid description is logged under where ("Trov::Kind::method").
  template <class Cook>
  void cookAndAllocate(bool valid, const std::wstring& where, const char* signature, Cook cook, NxU32 vertices,
                       NxU32 indices, bool parents);
  // The body was made: the object's transform becomes the identity (the
  // body is simulated in world coordinates) and it follows the scene.
  void placeCreatedBody(std::vector<void*>& bodies, void* body);
  // Copies vertices into the private mesh's locked vertex buffer (write
  // gets the buffer, the vertex count and the stride), then its normals,
  // the matrix and the listeners follow. Nothing when the lock fails.
  template <class Write>
  void writeSimulatedVertices(const char* signature, Write write);

  Mesh* m_orgmesh = nullptr;
  NxMeshData m_meshData;
};

class ClothMeshObjekt : public SimulatedMeshObjekt {
 public:
  ClothMeshObjekt(const XMLNode& node, ObjektManager* manager);
  ClothMeshObjekt(const ClothMeshObjekt& other);
  ~ClothMeshObjekt() override;
  BaseObjekt* clone() const override { return new ClothMeshObjekt(*this); }

  int createPhysXCloths(std::vector<void*>& cloths, PhysXScene* scene) override;
  void releasePhysX() override;
  void updatePhysXActors(const bool& takePose) override;

  bool createClothMeshDesc(NxClothMeshDesc& desc);
  bool cookClothMesh(const NxClothMeshDesc& desc);
  void allocateMeshBuffers(NxU32 vertices, NxU32 triangles);
  static NxClothDesc loadClothDesc(const XMLNode& node);

  NxCloth* getCloth() const { return m_cloth; }
  const NxClothDesc& getClothDesc() const { return m_clothDesc; }

  static void registerKind();

 protected:
  bool simulated() const override { return m_cloth != nullptr; }

 private:
  NxCloth* m_cloth = nullptr;
  NxClothMesh* m_clothMesh = nullptr;
  NxClothDesc m_clothDesc;
  std::wstring m_attachEdge;
};

class SoftBodyMeshObjekt : public SimulatedMeshObjekt {
 public:
  SoftBodyMeshObjekt(const XMLNode& node, ObjektManager* manager);
  SoftBodyMeshObjekt(const SoftBodyMeshObjekt& other);
  ~SoftBodyMeshObjekt() override;
  BaseObjekt* clone() const override { return new SoftBodyMeshObjekt(*this); }

  int createPhysXSoftBodys(std::vector<void*>& softBodies, PhysXScene* scene) override;
  void releasePhysX() override;
  void updatePhysXActors(const bool& takePose) override;

  bool cookSoftBodyMesh(const NxSoftBodyMeshDesc& desc);
  void allocateMeshBuffers(NxU32 vertices, NxU32 tetrahedra);
  static NxSoftBodyDesc loadSoftBodyDesc(const XMLNode& node);

  NxSoftBody* getSoftBody() const { return m_softBody; }
  const NxSoftBodyDesc& getSoftBodyDesc() const { return m_softBodyDesc; }
  const std::vector<TetraLink>& getTetraLinks() const { return m_tetraLinks; }

  static void registerKind();

 protected:
  bool simulated() const override { return m_softBody != nullptr; }

 private:
  NxSoftBody* m_softBody = nullptr;
  NxSoftBodyMesh* m_softBodyMesh = nullptr;
  NxSoftBodyDesc m_softBodyDesc;
  std::vector<TetraLink> m_tetraLinks;
};

}  // namespace Trov
