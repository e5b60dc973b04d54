// Cloth and soft-body objects: their descriptions, the private mesh copy,
// the simulated body created at the object's pose, the drawn vertices
// following the simulation for a minute, release and clone, and refused
// descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/MyLogger.h"
#include "engine/core/Window.h"
#include "engine/core/XMLNode.h"
#include "engine/graphics/BaseTexture.h"
#include "engine/graphics/D3DInitParams.h"
#include "engine/graphics/D3DInterface.h"
#include "engine/graphics/Mesh.h"
#include "engine/graphics/MeshManager.h"
#include "engine/objectkinds/ClothMeshObjekt.h"
#include "engine/objects/ObjektFactory.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/win32/system.h"
#include "tests/engine/graphics/DeviceTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/XmlText.h"

namespace {

using namespace Trov;

using testsupport::parse;

// The positions of a mesh's vertices.
std::vector<D3DXVECTOR3> positions(Mesh* mesh) {
  // The result is empty when there is no mesh, no D3DX mesh behind it or the lock fails. Callers
  // compare the size with an expected count, or index straight into it where SetUp has already
  // asserted that the mesh loaded.
  std::vector<D3DXVECTOR3> out;
  void* data = nullptr;
  if (!mesh || !mesh->m_mesh || FAILED(mesh->m_mesh->LockVertexBuffer(0, &data))) return out;
  // A vertex can hold more than its position, so the loop steps by the mesh's own vertex size and
  // copies the first twelve bytes of each. This needs the position to be the first element of the
  // vertex.
  const DWORD stride = mesh->m_mesh->GetNumBytesPerVertex();
  for (DWORD i = 0; i < mesh->m_mesh->GetNumVertices(); ++i) {
    D3DXVECTOR3 p;
    std::memcpy(&p, static_cast<const BYTE*>(data) + std::size_t(i) * stride, sizeof p);
    out.push_back(p);
  }
  mesh->m_mesh->UnlockVertexBuffer();
  return out;
}

using testsupport::LogCapture;

// Gives each test a device, the meshes "Fahne" and "Kiste", and a physics scene with gravity and a
// ground box. The device comes before the meshes that are loaded on it, and the scene comes last
// because the bodies are made in it.
class ClothObjekt : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::takeMessageBoxes();
    D3DInterface::getInstance();  // the singleton's device slot first; ours wins
    script.add(D3DFMT_X8R8G8B8, {{640, 480, 60}});
    params.m_displayMode = devicetest::mode(640, 480, 60, D3DFMT_X8R8G8B8);
    d3d = std::make_unique<devicetest::TestD3D>(&script);
    ASSERT_TRUE(d3d->init(params));
    BaseTexture::setDeviceInterface(d3d.get());
    // The mesh file names below are relative to this folder, so "data\\meshes\\fahne.x" is found
    // under data/data/meshes of the source tree.
    std::filesystem::current_path(std::filesystem::path(TOLVO_SOURCE_DIR) / "data");
    MeshManager* meshes = D3DInterface::getInstance()->getMeshManager();
    meshes->load(
        parse(L"<M><MESH NAME=\"Fahne\"><FILE FILENAME=\"data\\meshes\\fahne.x\"/></MESH>"
              L"<MESH NAME=\"Kiste\"><FILE FILENAME=\"data\\meshes\\kiste.x\"/></MESH></M>"));
    ASSERT_NE(meshes->getMesh(L"Fahne"), nullptr);
    ASSERT_NE(meshes->getMesh(L"Kiste"), nullptr);
    physics = PhysXEngine::getInstance();
    // The physics engine is a singleton that outlives a test. Dropping whatever scenes it still
    // holds makes the counts of cloths and soft bodies start from zero.
    physics->releaseScenes();
    physics->loadScenes(
        parse(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S"><GRAVITATION Y="-9.81"/>
        <COLLISION_GROUPS><COLL_GROUP NAME="VEGETATION_CG" GROUP_MASK="1"/></COLLISION_GROUPS></SCENE></PHYSX>)"));
    ASSERT_NE(physics->getActiveScene(), nullptr);
    // The ground: a static box with its top at y = 0.
    NxBoxShapeDesc box;
    // Box dimensions in PhysX are half extents: this box is 40 x 2 x 40, and with its centre at y
    // = -1 it reaches from -2 to 0. The actor gets no body description, which makes it static.
    box.dimensions = NxVec3(20, 1, 20);
    NxActorDesc ground;
    ground.shapes.push_back(&box);
    ground.globalPose.t = NxVec3(0, -1, 0);
    ASSERT_NE(nx().createActor(ground), nullptr);
  }
  // Scenes go first, then the meshes while the device still exists. The raw device pointer is
  // cleared before d3d is destroyed, so that no texture code is left with a dangling one.
  void TearDown() override {
    physics->releaseScenes();
    D3DInterface::getInstance()->getMeshManager()->releaseAll();
    BaseTexture::setDeviceInterface(nullptr);
    d3d.reset();
  }
  // Needs an active scene. After releaseScenes() there is none, so a test must do its counting
  // through nx() before that call.
  NxScene& nx() { return *physics->getActiveScene()->getNxScene(); }
  // Advances the simulation in steps of 1/60 s, so 60 * 60 steps are one simulated minute. The
  // blocking fetchResults() has to come before updatePhysXActors(), since the object can take over
  // the results only once the step has finished.
  void run(BaseObjekt& o, int steps) {
    for (int i = 0; i < steps; ++i) {
      nx().simulate(1.0f / 60.0f);
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
      o.updatePhysXActors(true);
    }
  }
  // Constructs the object directly, without the factory and with no manager. The test owns the
  // result and ends its life with release(), not with delete.
  template <class T>
  T* make(const std::wstring& text) {
    return new T(parse(text), nullptr);
  }

  testsupport::CwdGuard cwd;
  // The order of these members matters: params takes the address of window, and d3d is built on
  // script. Members are destroyed in reverse, so both outlive what points to them.
  Window window;
  D3DInitParams params{&window};
  devicetest::AdapterScript script;
  std::unique_ptr<devicetest::TestD3D> d3d;
  PhysXEngine* physics = nullptr;
};

// The mesh spans x from 0 to 1.5 and y from -1 to 0. Scaled by 2 and raised by 3, the flag hangs
// between y = 1 and y = 3, held along its edge at x = 0.
const wchar_t* kFlag =
    L"<OBJEKT NAME=\"FAHNE\" TYPE=\"CLOTH_MESH\"><BASE_DATA><POSITION X=\"0\" Y=\"3\" Z=\"0\"/>"
    L"<SCALE X=\"2\" Y=\"2\" Z=\"2\"/></BASE_DATA><MESH_DATA NAME=\"Fahne\"/>"
    L"<CLOTH_DATA><CLOTH_DESC THICKNESS=\"0.02\" ATTACH_EDGE=\"X-\"/></CLOTH_DATA></OBJEKT>";

TEST_F(ClothObjekt, PinnedFlagHangsAndTheDrawnMeshFollowsForAMinute) {
  ClothMeshObjekt* flag = make<ClothMeshObjekt>(kFlag);
  ASSERT_NE(flag->getOrgMesh(), nullptr);
  ASSERT_NE(flag->getMesh(), flag->getOrgMesh()) << "a private copy is drawn";
  // Read from the shared mesh before the simulation starts. It serves as the reference for
  // "unchanged" later and as the table in which the corners are looked up.
  const std::vector<D3DXVECTOR3> original = positions(flag->getOrgMesh());
  // A grid of 13 x 9 points, once for each of the two layers, gives 234 vertices.
  ASSERT_EQ(original.size(), 2u * 13 * 9);
  EXPECT_TRUE(flag->createPhysX());
  ASSERT_NE(flag->getCloth(), nullptr);
  EXPECT_EQ(flag->getCloth()->getNumberOfParticles(), 13u * 9) << "the two layers are welded into one sheet";
  // The receive buffers have room for twice the 234 vertices. The 384 are the triangles: 12 x 8
  // cells, two triangles each, in two layers, with three indices per triangle.
  EXPECT_EQ(flag->getMeshData().maxVertices, 2u * 234);
  EXPECT_EQ(flag->getMeshData().maxIndices, 3u * 384);
  // The start pose is already contained in the simulated vertices. If the object kept it, drawing
  // would raise the flag by 3 and double its size a second time.
  EXPECT_EQ(flag->getPosition(), D3DXVECTOR3(0, 0, 0)) << "the body is simulated in world coordinates";
  EXPECT_EQ(flag->getScale(), D3DXVECTOR3(1, 1, 1));
  EXPECT_FALSE(flag->createPhysX()) << "a second creation makes nothing";
  run(*flag, 60 * 60);
  const std::vector<D3DXVECTOR3> drawn = positions(flag->getMesh());
  ASSERT_EQ(drawn.size(), original.size());
  // The buffer the simulation writes to, read as tightly packed NxVec3. The heights must match
  // exactly, not nearly, because the drawn vertices are meant to be a plain copy without another
  // transformation.
  const auto* received = static_cast<const NxVec3*>(flag->getMeshData().verticesPosBegin);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    ASSERT_TRUE(std::isfinite(drawn[i].x) && std::isfinite(drawn[i].y) && std::isfinite(drawn[i].z)) << i;
    EXPECT_EQ(drawn[i].y, received[i].y) << i;
    EXPECT_GT(drawn[i].y, -0.01f) << "above the ground: " << i;
  }
  // The loader may order the vertices its own way: find them by place.
  auto at = [&](float x, float y, std::size_t skip = SIZE_MAX) {
    // Compares x and y but not z, so both layers match one place. Passing the first hit as skip
    // finds its partner in the other layer, and SIZE_MAX means that nothing was found.
    for (std::size_t i = 0; i < original.size(); ++i)
      if (i != skip && std::abs(original[i].x - x) < 1e-4f && std::abs(original[i].y - y) < 1e-4f) return i;
    return SIZE_MAX;
  };
  const std::size_t topLeft = at(0, 0), bottomLeft = at(0, -1), topRight = at(1.5f, 0), twin = at(1.5f, 0, topRight);
  // This also covers topRight: without any vertex at (1.5, 0) the second search would come back
  // empty too.
  ASSERT_NE(twin, SIZE_MAX);
  // Pinned edge where it started (scaled 2: top at y = 3, 2 high); the free
  // corner sags; both layers move together.
  EXPECT_NEAR(drawn[topLeft].y, 3.0f, 1e-4f);
  EXPECT_NEAR(drawn[bottomLeft].y, 1.0f, 1e-4f);
  // The free corner starts at y = 3 like the pinned one, so it must have dropped by more than
  // 0.05.
  EXPECT_LT(drawn[topRight].y, 2.95f);
  EXPECT_EQ(drawn[topRight], drawn[twin]);
  EXPECT_EQ(positions(flag->getOrgMesh())[topRight], original[topRight]) << "the shared mesh stays as loaded";
  // Calm after a minute.
  run(*flag, 60);
  // One more simulated second may move the free corner by less than 0.01. A cloth that still
  // swings or jitters would fail here.
  EXPECT_LT(std::abs(positions(flag->getMesh())[topRight].y - drawn[topRight].y), 0.01f);
  flag->releasePhysX();
  // Called twice on purpose: a release without a body must do nothing.
  flag->releasePhysX();
  EXPECT_EQ(flag->getCloth(), nullptr);
  EXPECT_EQ(nx().getNbCloths(), 0u);
  // The cooked cloth mesh belongs to the SDK and not to the scene, so a leaked one would not show
  // in the scene's count above.
  EXPECT_EQ(nx().getPhysicsSDK().getNbClothMeshes(), 0u);
  EXPECT_TRUE(flag->createPhysX()) << "a new body after a release";
  flag->release();
  EXPECT_EQ(nx().getNbCloths(), 0u) << "destroying the object releases its body";
  // The scene goes first: the object lets its body go and stays a mesh.
  flag = make<ClothMeshObjekt>(kFlag);
  EXPECT_TRUE(flag->createPhysX());
  // The object must drop its cloth pointer when the scene dies, or it would keep a dangling one.
  // TearDown releases the scenes once more, which therefore has to work with none left.
  physics->releaseScenes();
  EXPECT_EQ(flag->getCloth(), nullptr);
  EXPECT_FALSE(flag->createPhysX()) << "no scene any more";
  flag->release();
}

TEST_F(ClothObjekt, SoftCrateDroppedOnTheGroundComesToRest) {
  SoftBodyMeshObjekt* crate = make<SoftBodyMeshObjekt>(
      L"<OBJEKT NAME=\"WEICH\" TYPE=\"SOFT_MESH\"><BASE_DATA><POSITION X=\"0\" Y=\"2\" Z=\"0\"/></BASE_DATA>"
      L"<MESH_DATA NAME=\"Kiste\"/><SOFTBODY_DATA><SOFTBODY_DESC PARTIKEL_RADIUS=\"0.05\"/></SOFTBODY_DATA></OBJEKT>");
  const std::size_t vertices = positions(crate->getMesh()).size();
  EXPECT_TRUE(crate->createPhysX());
  ASSERT_NE(crate->getSoftBody(), nullptr);
  // The grid has 5 x 5 x 5 cells: 6 x 6 x 6 = 216 shared corners and 125 x 5 = 625 tetrahedra.
  EXPECT_EQ(crate->getSoftBody()->getSoftBodyMesh()->getNbVertices(), 216u);
  EXPECT_EQ(crate->getSoftBody()->getSoftBodyMesh()->getNbTetrahedra(), 625u);
  EXPECT_EQ(crate->getTetraLinks().size(), vertices) << "every vertex lies in the widened grid";
  run(*crate, 60 * 60);
  std::vector<D3DXVECTOR3> drawn = positions(crate->getMesh());
  // Starting values beyond any expected height, so that the first vertex replaces both.
  float low = 1e9f, high = -1e9f;
  for (const D3DXVECTOR3& p : drawn) {
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    low = std::min(low, p.y), high = std::max(high, p.y);
  }
  EXPECT_LT(low, 1.0f) << "it fell from 2 (its lowest point at 1.5 or above)";
  EXPECT_GT(low, 0.0f) << "not through the ground";
  EXPECT_LT(low, 0.4f) << "it lies on the ground";
  // A body squashed flat on the ground would pass the three checks on its lowest point; its height
  // tells the two apart.
  EXPECT_GT(high - low, 0.7f) << "it keeps its shape";
  run(*crate, 60);
  EXPECT_LT(std::abs(positions(crate->getMesh())[0].y - drawn[0].y), 0.01f) << "at rest";
  crate->release();
  EXPECT_EQ(nx().getNbSoftBodies(), 0u);
}

TEST(TetraMesh, BarycentricWeightsOfATetrahedron) {
  const D3DXVECTOR3 p0(1, 0, 0), p1(0, 1, 0), p2(0, 0, 1), p3(0, 0, 0);
  struct Case {
    D3DXVECTOR3 p, weights;
  };
  // With these corners the weights of p0, p1 and p2 equal the point's own coordinates, and p3 has
  // the rest: (0.25, 0.25, 0.25) leaves 0.25 for it. Points outside are not clamped, which gives
  // weights above 1 or below 0.
  const Case cases[] = {{p0, {1, 0, 0}},        {p2, {0, 0, 1}},
                        {p3, {0, 0, 0}},        {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}},
                        {{2, 0, 0}, {2, 0, 0}}, {{-1, 0.5f, 0}, {-1, 0.5f, 0}}};
  for (const Case& c : cases) {
    const D3DXVECTOR3 b = computeBarycentric(c.p, p0, p1, p2, p3);
    EXPECT_NEAR(b.x, c.weights.x, 1e-6f);
    EXPECT_NEAR(b.y, c.weights.y, 1e-6f);
    EXPECT_NEAR(b.z, c.weights.z, 1e-6f);
  }
  // A flat tetrahedron gives the undivided determinants.
  const D3DXVECTOR3 flat = computeBarycentric(D3DXVECTOR3(0, 0, 1), p0, p1, D3DXVECTOR3(1, 1, 0), p3);
  // All four corners lie in the plane z = 0, so the volume to divide by is zero. The first value
  // is the determinant of (p, p1, p2): p1 x p2 is (0, 0, -1), and its dot product with (0, 0, 1)
  // is -1. The results are finite but are no weights.
  EXPECT_FLOAT_EQ(flat.x, -1.0f);
  EXPECT_FLOAT_EQ(flat.y, -1.0f);
  EXPECT_FLOAT_EQ(flat.z, 1.0f);
}

TEST(TetraMesh, GridOfFiveTetrahedraPerCellWeldsItsCorners) {
  TetraMesh grid;
  grid.calc(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), 5, 5, 5);
  ASSERT_EQ(grid.getCells().size(), 125u);
  const TetraMesh::Cell& first = grid.getCells()[0];
  // Laid out from the high corner towards the low one; corner 0 is the
  // centre minus half the (negative) edge.
  EXPECT_FLOAT_EQ(first.corner[0].x, 1.0f);
  // The cell edge is 2 / 5 = 0.4, so the opposite corner lies at 1.0 - 0.4.
  EXPECT_FLOAT_EQ(first.corner[6].x, 0.6f);
  // Five tetrahedra split every face of a cell along one diagonal. Neighbours need mirrored splits
  // for their diagonals to meet, so the corner numbers alternate with the parity of the cell.
  EXPECT_EQ(first.tetra[0][1], 5) << "even parity";
  EXPECT_EQ(grid.getCells()[1].tetra[0][1], 4) << "odd parity";
  NxSoftBodyMeshDesc desc;
  std::vector<TetraLink> links;
  grid.createDesc(desc, links);
  // Unwelded, the 125 cells would give 1000 corners; the shared ones are merged to 6 x 6 x 6.
  EXPECT_EQ(desc.numVertices, 216u);
  EXPECT_EQ(desc.numTetrahedra, 625u);
  EXPECT_TRUE(desc.isValid());
  EXPECT_TRUE(links.empty()) << "no mesh, no links";
  // createDesc() leaves both arrays to the caller. The description holds them as untyped pointers,
  // so they must be cast back before delete[].
  delete[] static_cast<const NxVec3*>(desc.vertices);
  delete[] static_cast<const NxU32*>(desc.tetrahedra);
}

TEST_F(ClothObjekt, TetraMeshTiesVerticesInsideAndCarvesWithAMeshSetFirst) {
  Mesh* crate = D3DInterface::getInstance()->getMeshManager()->getMesh(L"Kiste");
  const std::vector<D3DXVECTOR3> vertices = positions(crate);
  D3DXVECTOR3 lo = vertices[0], hi = vertices[0];
  for (const D3DXVECTOR3& p : vertices) D3DXVec3Minimize(&lo, &lo, &p), D3DXVec3Maximize(&hi, &hi, &p);
  // A grid over the lower half only: the upper vertices get no link.
  TetraMesh half;
  // The margin of 0.1 keeps vertices on the crate's faces off the border of the grid. The top ends
  // just above the middle of the crate.
  half.calc(lo - D3DXVECTOR3(0.1f, 0.1f, 0.1f), D3DXVECTOR3(hi.x + 0.1f, (lo.y + hi.y) / 2 + 0.01f, hi.z + 0.1f), 2, 2,
            2);
  // Set after calc(), the mesh carves nothing out of the grid and is used by createDesc() for the
  // links alone. Further down it is set before calc(), which drops tetrahedra.
  half.setMesh(crate);
  NxSoftBodyMeshDesc desc;
  std::vector<TetraLink> links;
  half.createDesc(desc, links);
  EXPECT_EQ(links.size(), vertices.size() / 2);
  for (const TetraLink& link : links) {
    EXPECT_LT(vertices[std::size_t(link.vertex)].y, (lo.y + hi.y) / 2);
    EXPECT_GE(link.b0, 0.0f);
    // The fourth weight is 1 minus this sum and may not be negative either; the small allowance is
    // for rounding.
    EXPECT_LE(link.b0 + link.b1 + link.b2, 1.0f + 1e-6f);
  }
  delete[] static_cast<const NxVec3*>(desc.vertices);
  delete[] static_cast<const NxU32*>(desc.tetrahedra);
  // Carving: a grid twice the crate's size keeps fewer tetrahedra than all.
  TetraMesh carved;
  carved.setMesh(crate);
  const D3DXVECTOR3 centre = (lo + hi) * 0.5f, size = hi - lo;
  // From centre - size to centre + size is twice the crate's extent, so each of the four cells per
  // axis is half a crate wide.
  carved.calc(centre - size, centre + size, 4, 4, 4);
  int used = 0;
  for (const TetraMesh::Cell& cell : carved.getCells())
    for (bool u : cell.used) used += u;
  // The lower bound matters as well: a grid carved down to nothing would pass the check against
  // 320.
  EXPECT_GT(used, 0);
  EXPECT_LT(used, 4 * 4 * 4 * 5);
}

TEST_F(ClothObjekt, DescriptionsReadAsConfigured) {
  struct Case {
    const wchar_t* desc;
    float thickness;
    NxU32 flags;
  };
  // Without a CLOTH_DESC the SDK's values stay; an empty one already brings the engine's own, such
  // as thickness 0.2. A FLAGS text replaces the default flags instead of adding to them, and names
  // count in their exact spelling: the lower-case gravity flag is ignored, so damping stands
  // alone.
  const Case cases[] = {
      {L"", 0.01f, NX_CLF_GRAVITY},
      {L"<CLOTH_DESC/>", 0.2f, NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_COLLISION_TWOWAY | NX_CLF_VISUALIZATION},
      {L"<CLOTH_DESC THICKNESS=\"0.5\"><FLAGS>\"|NX_CLF_PRESSURE|\"</FLAGS></CLOTH_DESC>", 0.5f, NX_CLF_PRESSURE},
      {L"<CLOTH_DESC><FLAGS>\"|nx_clf_gravity|\" \"|NX_CLF_DAMPING|\"</FLAGS></CLOTH_DESC>", 0.2f, NX_CLF_DAMPING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desc, c.desc + std::wcslen(c.desc)));
    ClothMeshObjekt* o =
        make<ClothMeshObjekt>(std::wstring(L"<OBJEKT NAME=\"C\" TYPE=\"CLOTH_MESH\"><BASE_DATA/>") +
                              L"<MESH_DATA NAME=\"Fahne\"/><CLOTH_DATA>" + c.desc + L"</CLOTH_DATA></OBJEKT>");
    EXPECT_FLOAT_EQ(o->getClothDesc().thickness, c.thickness);
    EXPECT_EQ(o->getClothDesc().flags, c.flags);
    o->release();
  }
  SoftBodyMeshObjekt* s = make<SoftBodyMeshObjekt>(
      L"<OBJEKT NAME=\"S\" TYPE=\"SOFT_MESH\"><MESH_DATA NAME=\"Kiste\"/><SOFTBODY_DATA>"
      L"<SOFTBODY_DESC FRICTION=\"0.5\" SOLVER_ITERATIONS=\"9\"/></SOFTBODY_DATA></OBJEKT>");
  EXPECT_FLOAT_EQ(s->getSoftBodyDesc().particleRadius, 0.2f);
  EXPECT_FLOAT_EQ(s->getSoftBodyDesc().stretchingStiffness, 0.995f);
  EXPECT_FLOAT_EQ(s->getSoftBodyDesc().friction, 0.5f);
  EXPECT_EQ(s->getSoftBodyDesc().solverIterations, 9u);
  EXPECT_EQ(s->getSoftBodyDesc().flags, NxU32(NX_SBF_GRAVITY | NX_SBF_VOLUME_CONSERVATION)) << "the SDK's";
  SoftBodyMeshObjekt* flagged = make<SoftBodyMeshObjekt>(
      L"<OBJEKT NAME=\"F\" TYPE=\"SOFT_MESH\"><MESH_DATA NAME=\"Kiste\"/><SOFTBODY_DATA><SOFTBODY_DESC>"
      L"<FLAGS>\"|NX_SBF_DAMPING|\" \"|NX_SBF_GRAVITY|\" "
      L"\"|gravity|\"</FLAGS></SOFTBODY_DESC></SOFTBODY_DATA></OBJEKT>");
  // The two exact names are combined; the unknown "gravity" adds no bit and does not spoil the
  // others.
  EXPECT_EQ(flagged->getSoftBodyDesc().flags, NxU32(NX_SBF_DAMPING | NX_SBF_GRAVITY));
  flagged->release();
  // A clone has its own mesh copy and no body.
  EXPECT_TRUE(s->createPhysX());
  // Cloned while the original has a body, so that the missing body of the copy proves something.
  auto* copy = static_cast<SoftBodyMeshObjekt*>(s->clone());
  EXPECT_NE(copy->getMesh(), s->getMesh());
  EXPECT_NE(copy->getMesh(), copy->getOrgMesh());
  EXPECT_EQ(copy->getOrgMesh(), s->getOrgMesh());
  EXPECT_EQ(copy->getSoftBody(), nullptr);
  copy->release();
  s->release();
}

TEST_F(ClothObjekt, BrokenDescriptionsAreRefusedWithALogLine) {
  struct Case {
    const wchar_t* object;
    const char* log;
  };
  // Refusals at different stages: a description the SDK finds invalid, a mesh that does not exist,
  // and a scale so large that the description is accepted but cooking the mesh fails.
  const Case cases[] = {
      {L"<OBJEKT NAME=\"A\" TYPE=\"CLOTH_MESH\"><MESH_DATA NAME=\"Fahne\"/>"
       L"<CLOTH_DATA><CLOTH_DESC THICKNESS=\"-1\"/></CLOTH_DATA></OBJEKT>",
       "cloth description invalid"},
      {L"<OBJEKT NAME=\"B\" TYPE=\"CLOTH_MESH\"><MESH_DATA NAME=\"Fehlt\"/></OBJEKT>", "has no mesh to simulate"},
      {L"<OBJEKT NAME=\"G\" TYPE=\"CLOTH_MESH\"><BASE_DATA><SCALE X=\"1e30\" Y=\"1\" Z=\"1\"/></BASE_DATA>"
       L"<MESH_DATA NAME=\"Fahne\"/></OBJEKT>",
       "cookMesh(meshdesc) returned false!"},
      {L"<OBJEKT NAME=\"C\" TYPE=\"SOFT_MESH\"><MESH_DATA NAME=\"Kiste\"/>"
       L"<SOFTBODY_DATA><SOFTBODY_DESC SOLVER_ITERATIONS=\"-3\"/></SOFTBODY_DATA></OBJEKT>",
       "soft body description invalid"},
      {L"<OBJEKT NAME=\"D\" TYPE=\"SOFT_MESH\"><MESH_DATA NAME=\"Kiste\"/>"
       L"<SOFTBODY_DATA><SOFTBODY_DESC PARTIKEL_RADIUS=\"-0.5\"/></SOFTBODY_DATA></OBJEKT>",
       "soft body description invalid"},
      {L"<OBJEKT NAME=\"E\" TYPE=\"SOFT_MESH\"><MESH_DATA NAME=\"Fehlt\"/></OBJEKT>", "has no mesh to simulate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    XMLNode node = parse(c.object);
    BaseObjekt* o = node.getAttribute(L"TYPE")->getValue() == L"CLOTH_MESH"
                        ? static_cast<BaseObjekt*>(new ClothMeshObjekt(node, nullptr))
                        : static_cast<BaseObjekt*>(new SoftBodyMeshObjekt(node, nullptr));
    // Starts after the construction, so the expected line has to come from createPhysX() itself.
    LogCapture log;
    EXPECT_FALSE(o->createPhysX());
    EXPECT_NE(log.finish().find(c.log), std::string::npos);
    EXPECT_EQ(nx().getNbCloths() + nx().getNbSoftBodies(), 0u);
    // Cooked meshes are counted in the SDK because one could be left behind there without any body
    // in the scene.
    EXPECT_EQ(nx().getPhysicsSDK().getNbClothMeshes() + nx().getPhysicsSDK().getNbSoftBodyMeshes(), 0u)
        << "nothing half-built stays";
    o->release();
  }
}

TEST_F(ClothObjekt, DemoFlagLoadsThroughTheFactory) {
  MeshObjekt::registerKind();
  ClothMeshObjekt::registerKind();
  XMLNode file;
  ASSERT_TRUE(file.load(L"data\\objekte\\demo_fahne.cfg"));
  // The list may be the root of the file or a child of it.
  const XMLNode* objects = file.getName() == L"OBJEKTE" ? &file : file.getChild(L"OBJEKTE");
  ASSERT_NE(objects, nullptr);
  BaseObjekt* flag = nullptr;
  for (int i = 0; i < objects->getChildCount(L"OBJEKT"); ++i) {
    BaseObjekt* o = createObjekt(*objects->getChild(L"OBJEKT", i), nullptr);
    ASSERT_NE(o, nullptr);
    // Objects other than the flag are of no use here and are released at once; the flag is
    // released at the end of the test.
    if (o->getName() == L"FAHNE") flag = o;
    else o->release();
  }
  ASSERT_NE(flag, nullptr);
  auto* cloth = dynamic_cast<ClothMeshObjekt*>(flag);
  ASSERT_NE(cloth, nullptr);
  EXPECT_TRUE(cloth->createPhysX());
  run(*cloth, 120);
  const std::vector<D3DXVECTOR3> original = positions(cloth->getOrgMesh());
  const std::vector<D3DXVECTOR3> drawn = positions(cloth->getMesh());
  std::size_t at0 = 0, at12 = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    // Exact comparison works because 0 and 1.5 have exact float representations. Where both layers
    // match, the later index wins, and either layer will do.
    if (original[i].x == 0.0f && original[i].y == 0.0f) at0 = i;
    if (original[i].x == 1.5f && original[i].y == 0.0f) at12 = i;
  }
  EXPECT_NEAR(drawn[at0].y, 3.1f, 1e-4f) << "held at the pole";
  EXPECT_LT(drawn[at12].y, 3.1f) << "the free corner sinks";
  flag->release();
  // The registration does not end with the fixture, so it is taken back for the tests that follow.
  unregisterObjektKind(L"CLOTH_MESH");
}

}  // namespace
