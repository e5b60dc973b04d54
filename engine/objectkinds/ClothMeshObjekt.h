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

class ClothMeshObjekt : public MeshObjekt {
 public:
  ClothMeshObjekt(const XMLNode& node, ObjektManager* manager);
  ClothMeshObjekt(const ClothMeshObjekt& other);
  ~ClothMeshObjekt() override;
  BaseObjekt* clone() const override { return new ClothMeshObjekt(*this); }

  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  int createPhysXCloths(std::vector<void*>& cloths, PhysXScene* scene) override;
  void releasePhysX() override;
  void updatePhysXActors(const bool& takePose) override;

  bool createClothMeshDesc(NxClothMeshDesc& desc);
  bool cookClothMesh(const NxClothMeshDesc& desc);
  void allocateMeshBuffers(NxU32 vertices, NxU32 triangles);
  void releaseMeshBuffers();
  static NxClothDesc loadClothDesc(const XMLNode& node);

  NxCloth* getCloth() const { return m_cloth; }
  Mesh* getOrgMesh() const { return m_orgmesh; }
  const NxClothDesc& getClothDesc() const { return m_clothDesc; }
  const NxMeshData& getMeshData() const { return m_meshData; }

  static void registerKind();

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  Mesh* m_orgmesh = nullptr;
  NxCloth* m_cloth = nullptr;
  NxClothMesh* m_clothMesh = nullptr;
  NxMeshData m_meshData;
  NxClothDesc m_clothDesc;
  std::wstring m_attachEdge;
};

class SoftBodyMeshObjekt : public MeshObjekt {
 public:
  SoftBodyMeshObjekt(const XMLNode& node, ObjektManager* manager);
  SoftBodyMeshObjekt(const SoftBodyMeshObjekt& other);
  ~SoftBodyMeshObjekt() override;
  BaseObjekt* clone() const override { return new SoftBodyMeshObjekt(*this); }

  int createPhysXActors(std::vector<NxActor*>& actors, PhysXScene* scene) override;
  int createPhysXSoftBodys(std::vector<void*>& softBodies, PhysXScene* scene) override;
  void releasePhysX() override;
  void updatePhysXActors(const bool& takePose) override;

  bool cookSoftBodyMesh(const NxSoftBodyMeshDesc& desc);
  void allocateMeshBuffers(NxU32 vertices, NxU32 tetrahedra);
  void releaseMeshBuffers();
  static NxSoftBodyDesc loadSoftBodyDesc(const XMLNode& node);

  NxSoftBody* getSoftBody() const { return m_softBody; }
  Mesh* getOrgMesh() const { return m_orgmesh; }
  const NxSoftBodyDesc& getSoftBodyDesc() const { return m_softBodyDesc; }
  const NxMeshData& getMeshData() const { return m_meshData; }
  const std::vector<TetraLink>& getTetraLinks() const { return m_tetraLinks; }

  static void registerKind();

 protected:
  void calcBoundingBox() override;
  void calcBoundingSphere() override;

 private:
  Mesh* m_orgmesh = nullptr;
  NxSoftBody* m_softBody = nullptr;
  NxSoftBodyMesh* m_softBodyMesh = nullptr;
  NxMeshData m_meshData;
  NxSoftBodyDesc m_softBodyDesc;
  std::vector<TetraLink> m_tetraLinks;
};

}  // namespace Trov
