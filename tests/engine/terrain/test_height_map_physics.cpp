// The height-map terrain's physics: cooked tiles over the full grid give the
// same height as the grid under a ray cast, and each triangle reports the
// material of its dominant layer; border walls and release.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "engine/terrain/HeightMapObjekt.h"
#include "tests/engine/terrain/TerrainDevice.h"

using namespace Trov;

namespace {

// The engine is a singleton, so its scenes outlive a single test. The fixture therefore clears
// them on both sides and loads one scene "S" whose three materials the tests look up by name.
class TerrainPhysics : public terraintest::TerrainDevice {
 protected:
  void SetUp() override {
    TerrainDevice::SetUp();
    engine = PhysXEngine::getInstance();
    // Scenes left over from an earlier test would still be registered here, and the active one has
    // to be the scene loaded below.
    engine->releaseScenes();
    XMLNode scenes;
    // A failure here skips the test body, though TearDown still runs.
    ASSERT_TRUE(
        scenes.load(L"<PHYSX ACTIVE_SCENE=\"S\"><SCENE NAME=\"S\"><MATERIALIEN>"
                    L"<MATERIAL NAME=\"TERRAIN_MAT\"/><MATERIAL NAME=\"GRAS_MAT\"/><MATERIAL NAME=\"SAND_MAT\"/>"
                    L"</MATERIALIEN></SCENE></PHYSX>",
                    1));
    engine->loadScenes(scenes);
    ASSERT_NE(engine->getActiveScene(), nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the scenes go before the base fixture. A test's terrain is a local
    // of its body, so it has already been released by now.
    engine->releaseScenes();
    TerrainDevice::TearDown();
  }
  // Looks the index up at the time of comparison, so no test depends on the order in which
  // materials are numbered. The name must be one loaded in SetUp, because the result is
  // dereferenced unchecked.
  NxMaterialIndex material(const wchar_t* name) {
    return findMaterialByName(engine->getActiveScene()->getMaterials(), name)->getMaterialIndex();
  }
  // The string continues inside the opening HEIGHTMAP_DATA tag, so it must give attributes first,
  // then close the tag with ">" and only then add child elements. The pointer's deleter calls
  // release() instead of delete.
  std::unique_ptr<HeightMapObjekt, void (*)(HeightMapObjekt*)> make(const std::wstring& data) {
    XMLNode node;
    EXPECT_TRUE(
        node.load(L"<OBJEKT NAME=\"Gelaende\"><BASE_DATA><POSITION X=\"5\" Y=\"1\" Z=\"-3\"/>"
                  L"<SCALE X=\"64\" Y=\"8\" Z=\"64\"/></BASE_DATA><HEIGHTMAP_DATA " +
                      data + L"</HEIGHTMAP_DATA></OBJEKT>",
                  1));
    return {new HeightMapObjekt(node, nullptr), [](HeightMapObjekt* o) { o->release(); }};
  }
  // Starts at y = 100, far above a terrain placed at y = 1 with a height scale of 8. Read hit only
  // after a true result.
  bool castDown(float x, float z, NxRaycastHit& hit) {
    NxScene& scene = *engine->getActiveScene()->getNxScene();
    return scene.raycastClosestShape(NxRay(NxVec3(x, 100.0f, z), NxVec3(0.0f, -1.0f, 0.0f)), NX_ALL_SHAPES, hit) !=
           nullptr;
  }

  LogSilence quiet;
  PhysXEngine* engine = nullptr;
};

TEST_F(TerrainPhysics, RayCastsMeetTheGridAndReportTheLayerMaterial) {
  // Sand (layer 1) in a disc around the centre, grass (layer 0) elsewhere.
  auto t = make(
      L"SIZE=\"32\" PHYSXSIZE=\"9\"><PERLIN_NOISE SCALE=\"3\" ENABLE=\"1\"/><TEX_PARAMETER>"
      L"<SCALE LAYER_ID=\"0\" PHYSX_MATERIAL=\"GRAS_MAT\"/><SCALE LAYER_ID=\"1\" PHYSX_MATERIAL=\"SAND_MAT\"/>"
      L"<PARAMETER LAYER_ID=\"0\" TYPE=\"STATIC\"/>"
      L"<PARAMETER LAYER_ID=\"1\" TYPE=\"DIST\" CENTER=\"0.5 0.5\" FALLOFF=\"0.1 0.2\" VALUE=\"1 0\"/>"
      L"</TEX_PARAMETER>");
  ASSERT_EQ(t->getPhysXTiles(), 3u);  // 31 / 8: tiles of 11 cells, the last column and row left out
  t->postInit(0);
  ASSERT_TRUE(t->createPhysX());
  ASSERT_EQ(t->getPhysXActors().size(), 1u);

  const unsigned n = t->getGridSize();
  // SIZE 32 gives 33 points a side. Vertices are stored with i running fastest, so the middle
  // point (16, 16) is at 16 + 33 * 16 = 544.
  ASSERT_EQ(n, 33u);
  // At grid points the cast meets the point's height.
  for (unsigned i : {1u, 7u, 16u, 25u}) {
    // With tiles of 11 cells, i reaches all three tiles along its axis, and j = 11 lies on the
    // seam between two of them.
    for (unsigned j : {2u, 11u, 20u}) {
      const D3DXVECTOR3& p = t->getVertices()[i + n * j].position;
      NxRaycastHit hit;
      ASSERT_TRUE(castDown(p.x, p.z, hit)) << i << ", " << j;
      EXPECT_NEAR(hit.worldImpact.y, p.y, 1e-4f) << i << ", " << j;
    }
  }
  // Inside a cell the cast meets the same triangle the face normal comes
  // from: its plane through the three corners.
  const D3DXVECTOR2 uv(0.3f, 0.4f);
  const D3DXVECTOR3 on = t->getWorldPosition(uv);
  NxRaycastHit hit;
  ASSERT_TRUE(castDown(on.x, on.z, hit));
  const D3DXVECTOR3 normal = t->getNormal(uv, false);
  // Both y components are divided by their vector's length, as neither normal is assumed to be a
  // unit vector. This compares the steepness of the triangles, not the direction they face.
  EXPECT_NEAR(
      hit.worldNormal.y / std::sqrt(hit.worldNormal.x * hit.worldNormal.x + hit.worldNormal.y * hit.worldNormal.y +
                                    hit.worldNormal.z * hit.worldNormal.z),
      normal.y / D3DXVec3Length(&normal), 1e-4f);
  EXPECT_NEAR(hit.worldImpact.y, on.y, 0.05f);

  const D3DXVECTOR3& centre = t->getVertices()[16 + n * 16].position;
  // The offset moves the ray off the vertex, where several triangles meet and any of them might be
  // reported. Cells are 64 / 33 = 1.94 wide, so (0.3, 0.2) stays inside one cell and clear of
  // either diagonal.
  ASSERT_TRUE(castDown(centre.x + 0.3f, centre.z + 0.2f, hit));
  EXPECT_EQ(hit.materialIndex, material(L"SAND_MAT"));
  // As a fraction of the grid, point 3 is 3 / 33 = 0.09 on both axes, well outside the disc around
  // 0.5, while point 16 is at 0.48.
  const D3DXVECTOR3& corner = t->getVertices()[3 + n * 3].position;
  ASSERT_TRUE(castDown(corner.x + 0.3f, corner.z + 0.2f, hit));
  EXPECT_EQ(hit.materialIndex, material(L"GRAS_MAT"));

  // A second call keeps the one actor; release removes it.
  std::vector<NxActor*> actors;
  EXPECT_EQ(t->createPhysXActors(actors, nullptr), 1);
  t->releasePhysX();
  EXPECT_TRUE(t->getPhysXActors().empty());
  // A miss shows that the shapes have left the scene and not just the terrain's list. The
  // reference centre still points into the vertices, so releasePhysX has to leave the grid alone.
  EXPECT_FALSE(castDown(centre.x, centre.z, hit));
}

TEST_F(TerrainPhysics, WheelContactsReportTheGroundMaterial) {
  auto t = make(
      L"SIZE=\"32\" PHYSXSIZE=\"9\"><PERLIN_NOISE SCALE=\"3\" ENABLE=\"1\"/><TEX_PARAMETER>"
      L"<SCALE LAYER_ID=\"0\" PHYSX_MATERIAL=\"GRAS_MAT\"/><SCALE LAYER_ID=\"1\" PHYSX_MATERIAL=\"SAND_MAT\"/>"
      L"<PARAMETER LAYER_ID=\"0\" TYPE=\"STATIC\"/>"
      L"<PARAMETER LAYER_ID=\"1\" TYPE=\"DIST\" CENTER=\"0.5 0.5\" FALLOFF=\"0.1 0.2\" VALUE=\"1 0\"/>"
      L"</TEX_PARAMETER>");
  t->postInit(0);
  ASSERT_TRUE(t->createPhysX());
  NxScene& scene = *engine->getActiveScene()->getNxScene();
  // A body on one wheel, its wheel 0.6 above the ground (radius 0.3,
  // travel 0.5): in reach of the suspension from the first step.
  auto wheelOver = [&](float x, float z) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.2f, 0.1f, 0.2f);
    // Raises the box so that its underside is 0.5 - 0.1 = 0.4 above the actor's origin, about 1.0
    // above the ground, leaving the wheel as the only contact.
    box.localPose.t = NxVec3(0.0f, 0.5f, 0.0f);
    NxWheelShapeDesc wheel;
    wheel.radius = 0.3f;
    wheel.suspensionTravel = 0.5f;
    wheel.suspension = NxSpringDesc(500.0f, 50.0f, 0.0f);
    wheel.inverseWheelMass = 0.1f;
    NxActorDesc a;
    a.shapes.push_back(&box);
    a.shapes.push_back(&wheel);
    NxBodyDesc body;
    body.mass = 10.0f;
    a.body = &body;
    // The wheel reaches 0.5 + 0.3 = 0.8 below the origin, 0.2 more than the starting height.
    a.globalPose.t = NxVec3(x, t->getHeightAtWorld(D3DXVECTOR3(x, 0.0f, z)) + 0.6f, z);
    NxActor* actor = scene.createActor(a);
    EXPECT_NE(actor, nullptr);
    for (NxU32 i = 0; actor != nullptr && i < actor->getNbShapes(); ++i)
      if (NxWheelShape* w = actor->getShapes()[i]->isWheel()) return w;
    return static_cast<NxWheelShape*>(nullptr);
  };
  const unsigned n = t->getGridSize();
  const D3DXVECTOR3& centre = t->getVertices()[16 + n * 16].position;
  const D3DXVECTOR3& corner = t->getVertices()[3 + n * 3].position;
  NxWheelShape* onSand = wheelOver(centre.x + 0.3f, centre.z + 0.2f);
  NxWheelShape* onGrass = wheelOver(corner.x + 0.3f, corner.z + 0.2f);
  ASSERT_NE(onSand, nullptr);
  ASSERT_NE(onGrass, nullptr);
  scene.simulate(1.0f / 60.0f);
  scene.flushStream();
  // Waits for the step to finish; the contacts read below are results of that step.
  scene.fetchResults(NX_RIGID_BODY_FINISHED, true);
  NxWheelContactData contact;
  ASSERT_NE(onSand->getContact(contact), nullptr);
  EXPECT_EQ(contact.otherShapeMaterialIndex, material(L"SAND_MAT"));
  ASSERT_NE(onGrass->getContact(contact), nullptr);
  EXPECT_EQ(contact.otherShapeMaterialIndex, material(L"GRAS_MAT"));
  // The same contact was overwritten by the second getContact, so the point belongs to the grass
  // wheel and is compared with the ground at the corner.
  EXPECT_NEAR(contact.contactPoint.y, t->getHeightAtWorld(D3DXVECTOR3(corner.x + 0.3f, 0.0f, corner.z + 0.2f)), 0.05f);
}

TEST_F(TerrainPhysics, BorderWallsStandOnTheEdges) {
  auto t = make(L"SIZE=\"8\" CREATE_PHYSX_GRENZEN=\"1\">");
  ASSERT_TRUE(t->createPhysX());
  NxScene& scene = *engine->getActiveScene()->getNxScene();
  NxRaycastHit hit;
  // From the centre outwards along +x: the east wall at x = 5 + 32 - 64/9.
  ASSERT_NE(scene.raycastClosestShape(NxRay(NxVec3(5.0f, 3.0f, -3.0f), NxVec3(1.0f, 0.0f, 0.0f)), NX_ALL_SHAPES, hit),
            nullptr);
  // Nine points spaced 64 / 9 = 7.11 apart start at 5 - 32 = -27, so the last is at -27 + 8 * 7.11
  // = 29.89, one spacing short of the full extent. The wall stands there.
  EXPECT_NEAR(hit.worldImpact.x, 5.0f + 32.0f - 64.0f / 9.0f, 1e-3f);
  EXPECT_EQ(hit.materialIndex, material(L"TERRAIN_MAT"));
}

TEST_F(TerrainPhysics, TheForceFieldCoversTheTerrainAndGoesWithTheActors) {
  auto t = make(
      L"SIZE=\"8\"><FORCE_FIELD CREATE=\"1\" CONST_FORCE=\"3 0 0\" NOISE_FORCE=\"0 0 1\" "
      L"TARGET_VELOCITY_FORCE=\"2 0 0\"/>");
  ASSERT_TRUE(t->createPhysX());
  NxForceField* field = t->getForceField().getField();
  ASSERT_NE(field, nullptr);
  // The reference is used only until releasePhysX below, which takes the field away.
  const NxForceFieldLinearKernelDesc& kernel = t->getForceField().getKernel()->getDesc();
  EXPECT_EQ(kernel.constant.x, 3.0f);
  EXPECT_EQ(kernel.noise.z, 1.0f);
  EXPECT_EQ(kernel.velocityMultiplier.m[0][0], 1.0f);
  EXPECT_EQ(kernel.velocityMultiplier.m[1][1], 0.0f);
  EXPECT_EQ(kernel.velocityTarget.x, 2.0f);
  // A body at rest inside the box is pushed along +x: 3 + (0 - 2) = 1.
  EXPECT_NEAR(t->getForceField().getKernel()->evaluate(NxVec3(0, 0, 0), NxVec3(0, 0, 0)).x, 1.0f, 1e-5f);
  t->releasePhysX();
  EXPECT_EQ(t->getForceField().getField(), nullptr);
  // Released with the scene as well.
  ASSERT_TRUE(t->createPhysX());
  ASSERT_NE(t->getForceField().getField(), nullptr);
  // Here the scene goes while the terrain is still alive. The terrain must drop its pointer to the
  // field, as its own release follows at the end of the test.
  engine->releaseScenes();
  EXPECT_EQ(t->getForceField().getField(), nullptr);
}

TEST_F(TerrainPhysics, WithoutAGridThereIsNoActor) {
  // An empty grid still constructs a terrain; creating its physics reports false and leaves the
  // actor list empty.
  auto t = make(L"SIZE=\"0\">");
  EXPECT_FALSE(t->createPhysX());
  EXPECT_TRUE(t->getPhysXActors().empty());
}

}  // namespace
