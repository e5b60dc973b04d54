// Scene objects and physics: the description sections of "BASE_DATA" read
// and written back, actors built from them (sizes relative to mesh and
// scale, static or dynamic), cooked meshes, the object following its actor,
// and release by the object, by its destruction and by the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/objects/BaseObjekt.h"
#include "engine/physics/ActorUserData.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXMeshData.h"
#include "engine/physics/PhysXScene.h"
#include "platform/win32/system.h"
#include "tests/support/LogCapture.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::BaseObjekt;
using Trov::PhysXEngine;
using Trov::XMLNode;

using testsupport::parse;

// Gives the physics tests an object built from a name alone, without a node for the whole object
// or a manager. The physics sections are loaded into it separately.
class TestObjekt : public BaseObjekt {
 public:
  explicit TestObjekt(const std::wstring& name) : BaseObjekt(name) {}
  // Sets the protected flag from outside. Each TestObjekt that is to get actors has it set before
  // createPhysX is called; the tree and street tests call their builders directly and do without
  // it.
  void wantActors() { m_createPhysXActors = true; }

 protected:
  // Left empty, since the shapes in these tests take their sizes from the mesh data and the shape
  // parameters.
  void calcBoundingBox() override {}
};

// A box mesh 4 x 2 x 2 centred on the origin.
class BoxMesh : public Trov::PhysXMeshData {
 public:
  // The same name is used in the MESH attributes and in the fixture's lookup; all three must agree
  // or the shape gets no mesh.
  const std::wstring& getMeshName() const override { return m_name; }
  // This is the full size, not half of it. PhysX boxes are described by half sizes, so the
  // expected box dimensions are half of these numbers times the scale.
  NxVec3 getBoundingBoxSize() const override { return {4, 2, 2}; }
  // A little more than the distance to a corner, which is the root of 4 + 1 + 1, about 2.45. A
  // radius worked out from the corners would therefore not pass for this one.
  float getBoundingSphereRadius() const override { return 2.5f; }
  std::vector<NxVec3> getPositions() const override {
    std::vector<NxVec3> p;
    // The three bits of i choose the sign on each axis: i = 5 is binary 101 and gives (2, -1, 1).
    // The index list depends on this numbering.
    for (int i = 0; i < 8; ++i) p.emplace_back((i & 1) ? 2.0f : -2.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    return p;
  }
  std::vector<std::uint32_t> getIndices() const override {
    // Twelve triangles, two for each side of the box. The mirrored mesh test compares the second
    // and third index of the first one.
    return {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  }
  std::wstring m_name = L"kiste.x";
};

using testsupport::LogCapture;

// Prepares one scene with a named group, material and dominance group, so a shape that refers to
// them can be told from one that falls back to the defaults. The engine is a single shared
// instance, so scenes are released before and after each test.
class ObjektPhysics : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    engine->loadScenes(
        parse(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S"><GRAVITATION Y="-10"/>
        <COLLISION_GROUPS><COLL_GROUP NAME="KISTEN_CG" GROUP_MASK="110"/></COLLISION_GROUPS>
        <DOMINANCE_GROUPS><DOMINANCE_GROUP NAME="D1"/></DOMINANCE_GROUPS>
        <MATERIALIEN><MATERIAL NAME="HOLZ" DYNAMIC_FRICTION="0.4"/></MATERIALIEN>
        <ACTOR_GROUPS><ACTOR_GROUP NAME="A1"/></ACTOR_GROUPS></SCENE></PHYSX>)"));
    // A fatal failure here keeps the test body from running, and with it the calls that use the
    // active scene without checking it.
    ASSERT_NE(engine->getActiveScene(), nullptr);
    // Knows a single mesh and returns null for other names, which is how the tests get a shape
    // with an unknown mesh.
    lookup = [this](const std::wstring& name) -> Trov::PhysXMeshData* { return name == L"kiste.x" ? &mesh : nullptr; };
  }
  void TearDown() override { engine->releaseScenes(); }

  // Reads the sections, resolves mesh names through the lookup and marks the object as wanting
  // actors, but creates none. Scale and position can still be set before createPhysX. The shape
  // parameters point to the fixture's mesh, so the object must not outlive it.
  std::unique_ptr<TestObjekt> object(const std::wstring& baseData) {
    auto o = std::make_unique<TestObjekt>(L"KISTE");
    o->loadPhysXDescription(parse(baseData), lookup);
    o->wantActors();
    return o;
  }

  // Looks up the active scene on each call, so it must not be used after releaseScenes.
  NxScene& nx() { return *engine->getActiveScene()->getNxScene(); }
  // Sixty steps make one simulated second. Each simulate has to be followed by fetchResults before
  // the next step may begin; passing true makes it wait until the step is done.
  void run(int steps) {
    for (int i = 0; i < steps; ++i) {
      nx().simulate(1.0f / 60.0f);
      nx().fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  PhysXEngine* engine = nullptr;
  BoxMesh mesh;
  Trov::PhysXMeshLookup lookup;
};

// Sets only some of the keys in each section, so the test covers what is read as well as what
// keeps its default. The saved node is then loaded into a second object and compared with the
// first.
TEST_F(ObjektPhysics, DescriptionSectionsReadAndWriteBack) {
  auto o = object(
      LR"(<BASE_DATA>
      <PHYSX_SHAPE_PARAM TYPE="SPHERE" MESH="kiste.x" MATERIAL_NAME="HOLZ" GROUP="KISTEN_CG" ACTOR_GROUP="A1">
        <LOCAL_POS Y_REL="0.5" Z_OFF="2"/><PARAMS RADIUS="2" SIZE_OFF_Y="0.25"/>
        <FLAGS>"|NX_SF_DISABLE_RAYCASTING|" "|junk|" "|NX_TRIGGER_ON_STAY|"</FLAGS></PHYSX_SHAPE_PARAM>
      <PHYSX_SHAPE_PARAM TYPE="Capsule" MESH="unknown.x"><PARAMS RADIUS="2" SIZE_REL_X="3"/></PHYSX_SHAPE_PARAM>
      <PHYSX_ACTOR_DESC SLEEPING="1" DENSITY="2.5" GROUP="3"><ACTOR_FLAGS>"|NX_AF_LOCK_COM|"</ACTOR_FLAGS></PHYSX_ACTOR_DESC>
      <PHYSX_BODY_DESC MASS="7" SLEEP_DAMPING="0.5"><MASS_CENTER Y="-0.5"/><FLAGS>"|FROZE_POS_X|" "|FROZE_ROT|"</FLAGS>
      </PHYSX_BODY_DESC></BASE_DATA>)");
  const auto& params = o->getShapeParams();
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].m_type, Trov::PhysXShapeParam::SPHERE);
  EXPECT_EQ(params[0].m_mesh, &mesh);
  EXPECT_FLOAT_EQ(params[0].m_sizeRel[0], 2.0f) << "RADIUS is the x factor";
  EXPECT_FLOAT_EQ(params[0].m_sizeOff[1], 0.25f);
  EXPECT_FLOAT_EQ(params[0].m_posRel[1], 0.5f);
  EXPECT_FLOAT_EQ(params[0].m_posOff[2], 2.0f);
  // The two known names give 0x40 and 0x4, together 0x44. The unknown name "junk" adds no bit and
  // does not stop the names after it from being read.
  EXPECT_EQ(params[0].m_flags, 0x40u | 0x4u);
  EXPECT_EQ(params[0].m_dominanceGroupName, L"DEFAULT");
  EXPECT_EQ(params[1].m_type, Trov::PhysXShapeParam::BOX) << "type names are exact";
  EXPECT_EQ(params[1].m_mesh, nullptr) << "an unknown mesh leaves none";
  EXPECT_FLOAT_EQ(params[1].m_sizeRel[0], 3.0f) << "SIZE_REL_X wins over RADIUS";
  EXPECT_TRUE(o->getStartSleeping());
  EXPECT_FLOAT_EQ(o->getActorDesc().density, 2.5f);
  EXPECT_EQ(o->getActorDesc().group, 3);
  EXPECT_EQ(o->getActorDesc().flags, NxU32(NX_AF_LOCK_COM));
  EXPECT_FLOAT_EQ(o->getBodyDesc().mass, 7.0f);
  EXPECT_FLOAT_EQ(o->getBodyDesc().massLocalPose.t.y, -0.5f);
  // FROZE_POS_X gives 0x2 and FROZE_ROT the three rotation bits 0x70. The 0x900 is not named in
  // the section: the listed flags are added to the defaults and do not replace them.
  EXPECT_EQ(o->getBodyDesc().flags, 0x900u | 0x2u | 0x70u);
  // This value and the angular damping below are not in the section, so they must still hold their
  // defaults after reading.
  EXPECT_FLOAT_EQ(o->getBodyDesc().sleepLinearVelocity, -1.0f);
  EXPECT_FLOAT_EQ(o->getBodyDesc().angularDamping, 0.05f);

  XMLNode saved(L"BASE_DATA");
  o->savePhysXDescription(saved);
  ASSERT_EQ(saved.getChildCount(L"PHYSX_SHAPE_PARAM"), 2);
  EXPECT_EQ(saved.getChild(L"PHYSX_SHAPE_PARAM")->getAttribute(L"MESH")->getValue(), L"kiste.x");
  // The second shape had a mesh name that could not be resolved, so there is no mesh to name and
  // the attribute is left out.
  EXPECT_EQ(saved.getChild(L"PHYSX_SHAPE_PARAM", 1)->getAttribute(L"MESH"), nullptr);
  EXPECT_EQ(saved.getChild(L"PHYSX_ACTOR_DESC")->getAttribute(L"SLEEPING"), nullptr) << "not written";
  TestObjekt again(L"AGAIN");
  again.loadPhysXDescription(saved, lookup);
  EXPECT_EQ(again.getShapeParams()[0].m_flags, params[0].m_flags);
  EXPECT_FLOAT_EQ(again.getShapeParams()[0].m_sizeRel[0], 2.0f);
  EXPECT_FLOAT_EQ(again.getShapeParams()[1].m_sizeRel[0], 3.0f);
  EXPECT_EQ(again.getShapeParams()[1].m_type, Trov::PhysXShapeParam::BOX);
  // Follows from SLEEPING not being written: the start state is lost on saving, and the reloaded
  // object starts awake.
  EXPECT_FALSE(again.getStartSleeping());
  EXPECT_EQ(again.getActorDesc().flags, NxU32(NX_AF_LOCK_COM));
  EXPECT_EQ(again.getBodyDesc().flags, o->getBodyDesc().flags)
      << "one frozen axis stays one frozen axis after saving and reading";
  EXPECT_FLOAT_EQ(again.getBodyDesc().massLocalPose.t.y, -0.5f);
}

// Takes one crate through its whole physics life: sized at creation, refused a second set of
// actors, dropped for a second, released and created again in the same scene.
TEST_F(ObjektPhysics, BoxActorIsSizedByMeshAndScaleAndTheObjectFollowsIt) {
  auto o = object(
      LR"(<BASE_DATA><PHYSX_SHAPE_PARAM MESH="kiste.x" MATERIAL_NAME="HOLZ" GROUP="KISTEN_CG"
      ACTOR_GROUP="A1" DOM_GROUP="D1"><LOCAL_POS Y_REL="0.25" X_OFF="1"/></PHYSX_SHAPE_PARAM>
      <PHYSX_ACTOR_DESC DENSITY="1"/></BASE_DATA>)");
  // Scale and position must be set before createPhysX, because the shape sizes and the actor's
  // first pose are worked out there.
  o->setScale(D3DXVECTOR3(2, 1, 1));
  o->setPosition(D3DXVECTOR3(0, 20, 0));
  ASSERT_TRUE(o->createPhysX());
  ASSERT_EQ(o->getPhysXActors().size(), 1u);
  NxActor* actor = o->getPhysXActors()[0];
  // A density is given, and that makes the actor dynamic; with neither mass nor density it would
  // be static.
  EXPECT_TRUE(actor->isDynamic());
  EXPECT_EQ(actor->getGroup(), 1) << "the first shape's actor group";
  EXPECT_EQ(actor->getDominanceGroup(), 1);
  ASSERT_EQ(actor->getNbShapes(), 1u);
  auto* box = static_cast<NxBoxShape*>(actor->getShapes()[0]);
  ASSERT_EQ(box->getType(), NX_SHAPE_BOX);
  // Half of mesh size times scale: 4 * 2 / 2 = 4 along x and 2 * 1 / 2 = 1 along y and z.
  EXPECT_EQ(box->getDimensions(), NxVec3(4, 1, 1));
  // The relative part grows with the mesh and the offset does not: y is 0.25 * 2 = 0.5, while x
  // stays at 1 although the object is scaled by 2 along it.
  EXPECT_EQ(box->getLocalPosition(), NxVec3(1, 0.5f, 0));
  EXPECT_EQ(box->getGroup(), 1);
  // GROUP_MASK is a string of binary digits: "110" is 4 + 2 = 6.
  EXPECT_EQ(box->getGroupsMask().bits0, 6u);
  // Index 0 is the scene's default material, so any other value shows that HOLZ was found.
  EXPECT_NE(box->getMaterial(), 0);
  // The actor leads back to its object through this record, so both its owner and its actor
  // pointer have to be right.
  auto* data = static_cast<Trov::ActorUserData*>(actor->userData);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->m_owner, o.get());
  EXPECT_EQ(data->m_actor, actor);

  // A second creation creates nothing and reports success.
  std::vector<NxActor*> list;
  // Returns the number of actors the object already has and fills the list with them, so a caller
  // need not know whether they were made just now or earlier.
  EXPECT_EQ(o->createPhysXActors(list, nullptr), 1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(o->createPhysX());
  EXPECT_EQ(nx().getNbActors(), 1u);

  run(60);
  // The object does not move while the simulation runs; this call copies the actor's pose into it.
  o->takePhysXPose();
  // Half of 10 times one second squared is 5, so the crate drops from 20 to about 15. The
  // tolerance leaves room for stepping in sixtieths of a second.
  EXPECT_NEAR(o->getPosition().y, 20.0f - 5.0f, 0.2f) << "fell one second at g = 10";
  EXPECT_NEAR(o->getPhysXPose().t.y, o->getPosition().y, 1e-5f);

  o->releasePhysX();
  EXPECT_EQ(nx().getNbActors(), 0u);
  EXPECT_TRUE(o->getPhysXActors().empty());
  EXPECT_TRUE(o->getActorUserData().empty());
  EXPECT_EQ(o->getPhysXScene(), engine->getActiveScene()) << "the scene is remembered";
  // Works without naming a scene again, because releasing the actors left the scene pointer in
  // place.
  EXPECT_TRUE(o->createPhysX());
  EXPECT_EQ(nx().getNbActors(), 1u);
}

// Each block tests one kind of shape. The objects stay alive to the end, since the last part
// counts the cooked meshes that their release gives back.
TEST_F(ObjektPhysics, ShapeKindsSizesAndFailures) {
  // Without mass and density the actor is static; a sphere takes the
  // largest scale factor.
  auto sphere = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="SPHERE" MESH="kiste.x"/></BASE_DATA>)");
  sphere->setScale(D3DXVECTOR3(1, 3, 2));
  ASSERT_TRUE(sphere->createPhysX());
  NxActor* a = sphere->getPhysXActors()[0];
  EXPECT_FALSE(a->isDynamic());
  // A sphere cannot be stretched along one axis, so the largest of the factors 1, 3 and 2 is used:
  // 3 * 2.5 = 7.5.
  EXPECT_FLOAT_EQ(static_cast<NxSphereShape*>(a->getShapes()[0])->getRadius(), 3 * 2.5f);

  // A rotated object: the actor's pose holds the rotation transposed.
  auto turned = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM/></BASE_DATA>)");
  // The object's matrix multiplies row vectors, so its first row, (0, 0, -1), is where the x axis
  // goes.
  D3DXMATRIX r{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // row vectors: x goes to -z
  turned->setRotationMatrix(r);
  ASSERT_TRUE(turned->createPhysX());
  const NxMat34 pose = turned->getPhysXActors()[0]->getGlobalPose();
  // The PhysX matrix multiplies column vectors. Only the transposed rotation sends x to -z here;
  // copied without transposing it would go to +z.
  EXPECT_NEAR((pose.M * NxVec3(1, 0, 0)).z, -1.0f, 1e-6f);

  // A convex shape without a mesh: logged, no shape, no actor.
  auto convex = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="CONVEX"/></BASE_DATA>)");
  LogCapture capture;
  EXPECT_FALSE(convex->createPhysX());
  const std::string log = capture.finish();
  // The failure is reported at three levels, from cooking through the shape to the actor. Each
  // message names the object, so its source can be found in the log.
  EXPECT_NE(log.find("Trov::BaseObjekt::createPhysXConvexMesh KISTE no Mesh assigned"), std::string::npos) << log;
  EXPECT_NE(log.find("Trov::BaseObjekt::createPhysXShapeDesc KISTE could not create convex Mesh!"), std::string::npos);
  EXPECT_NE(log.find("Trov::BaseObjekt::createPhysXActors KISTE has no NxShapeDescs!"), std::string::npos);
  EXPECT_TRUE(convex->getPhysXActors().empty());

  // A dynamic convex hull of the mesh.
  auto hull = object(
      LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="CONVEX" MESH="kiste.x"/>
      <PHYSX_BODY_DESC MASS="3"/></BASE_DATA>)");
  ASSERT_TRUE(hull->createPhysX());
  NxActor* h = hull->getPhysXActors()[0];
  EXPECT_TRUE(h->isDynamic());
  EXPECT_FLOAT_EQ(h->getMass(), 3.0f);
  // The hull keeps the eight corners of the box.
  EXPECT_EQ(static_cast<NxConvexShape*>(h->getShapes()[0])->getConvexMesh().getNbVertices(), 8u);

  // A mirrored triangle mesh is cooked with its winding turned.
  auto plain = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="TRI" MESH="kiste.x"/></BASE_DATA>)");
  auto mirrored = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="TRI" MESH="kiste.x"/></BASE_DATA>)");
  // One negative factor turns the mesh inside out. Without swapping two indices in each triangle
  // its faces would point inwards.
  mirrored->setScale(D3DXVECTOR3(-1, 1, 1));
  ASSERT_TRUE(plain->createPhysX());
  ASSERT_TRUE(mirrored->createPhysX());
  const NxTriangleMesh& m0 =
      static_cast<NxTriangleMeshShape*>(plain->getPhysXActors()[0]->getShapes()[0])->getTriangleMesh();
  const NxTriangleMesh& m1 =
      static_cast<NxTriangleMeshShape*>(mirrored->getPhysXActors()[0]->getShapes()[0])->getTriangleMesh();
  ASSERT_EQ(m0.getNbTriangles(), 12u);
  // Second and third index have changed places between the plain and the mirrored mesh, which is
  // what reverses the winding.
  EXPECT_EQ(m0.getTriangles()[1], m1.getTriangles()[2]);
  EXPECT_EQ(m0.getTriangles()[2], m1.getTriangles()[1]);
  // The scale is cooked into the vertices: corner 0 has x = -2, and -2 * -1 = 2.
  EXPECT_FLOAT_EQ(m1.getVertices()[0].x, 2.0f);

  // An invalid description (negative density) is refused by the SDK check,
  // and the mesh cooked for it does not stay behind.
  NxPhysicsSDK& sdk = *engine->getSDK();
  // Counted while the plain and the mirrored mesh are both alive, so the later check for two fewer
  // refers to exactly these.
  const NxU32 meshes = sdk.getNbTriangleMeshes();
  auto invalid = object(
      LR"(<BASE_DATA><PHYSX_SHAPE_PARAM TYPE="TRI" MESH="kiste.x"/>
      <PHYSX_ACTOR_DESC DENSITY="-1"/></BASE_DATA>)");
  // The surface is cooked before the description is checked, so this failure comes when a new mesh
  // already exists and has to be released again.
  EXPECT_FALSE(invalid->createPhysX());
  EXPECT_EQ(sdk.getNbTriangleMeshes(), meshes);

  // Released actors give their cooked meshes back.
  plain->releasePhysX();
  mirrored->releasePhysX();
  EXPECT_EQ(sdk.getNbTriangleMeshes(), meshes - 2);
  const NxU32 convexMeshes = sdk.getNbConvexMeshes();
  hull->releasePhysX();
  // Convex meshes are counted separately from triangle meshes, so the hull needs its own count
  // taken just before the release.
  EXPECT_EQ(sdk.getNbConvexMeshes(), convexMeshes - 1);
}

// Covers both orders in which things can end: the object before its scene and the scene before its
// object. In neither case may an actor or a pointer to the scene be left over.
TEST_F(ObjektPhysics, ReleasedSceneAndDestroyedObjectsReleaseTheirActors) {
  auto first = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM/><PHYSX_BODY_DESC MASS="1"/></BASE_DATA>)");
  auto second = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM/></BASE_DATA>)");
  ASSERT_TRUE(first->createPhysX());
  ASSERT_TRUE(second->createPhysX());
  EXPECT_EQ(nx().getNbActors(), 2u);
  // The scene is still there, so the destructor has to release the actor itself.
  second.reset();
  EXPECT_EQ(nx().getNbActors(), 1u) << "a destroyed object takes its actor along";

  engine->releaseScenes();
  EXPECT_TRUE(first->getPhysXActors().empty()) << "released when the scene went";
  // The pointer is cleared together with the actors; otherwise the next createPhysX would use a
  // scene that no longer exists.
  EXPECT_EQ(first->getPhysXScene(), nullptr);
  LogCapture capture;
  EXPECT_FALSE(first->createPhysX()) << "no active scene any more";
  EXPECT_NE(capture.finish().find("KISTE has no PhysxScene!"), std::string::npos);

  // An object that let its actors go still hears when its scene goes, so
  // it does not keep a pointer to the released scene (read again by its
  // next creation and by its destruction).
  engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="T"><SCENE NAME="T"/></PHYSX>)"));
  auto third = object(LR"(<BASE_DATA><PHYSX_SHAPE_PARAM/></BASE_DATA>)");
  ASSERT_TRUE(third->createPhysX());
  third->releasePhysX();
  // Releasing the actors alone keeps the scene pointer, so the object still depends on hearing
  // about the end of the scene.
  EXPECT_NE(third->getPhysXScene(), nullptr);
  engine->releaseScenes();
  EXPECT_EQ(third->getPhysXScene(), nullptr);
  // Destroys the object after its scene is gone, which is where a pointer left behind would be
  // read again.
  third.reset();
}

}  // namespace

namespace {

// Stands in for the tree and street kinds, which build their own actors.
class KindObjekt : public BaseObjekt {
 public:
  // The using declarations below make the protected builders and descriptions public, so a test
  // can call them without a loader or a description node.
  KindObjekt() : BaseObjekt(L"KIND") {}
  using BaseObjekt::createStreetPhysXActor;
  using BaseObjekt::createTreePhysXActors;
  using BaseObjekt::m_actorDesc;
  using BaseObjekt::m_shapeParams;

 protected:
  void calcBoundingBox() override {}
};

// Replaces the scene of the base fixture with one that has the groups and materials of trees and
// streets. The base SetUp is not called, so the mesh lookup stays empty; the inherited TearDown
// still releases the scene.
class KindPhysics : public ObjektPhysics {
 protected:
  void SetUp() override {
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
    engine->loadScenes(
        parse(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S">
        <COLLISION_GROUPS><COLL_GROUP NAME="VEGETATION_CG" GROUP_MASK="100"/>
          <COLL_GROUP NAME="STATISCHE_OBJEKTE_CG" GROUP_MASK="1000"/></COLLISION_GROUPS>
        <MATERIALIEN><MATERIAL NAME="BAUM_MAT"/><MATERIAL NAME="STRASSE_MAT"/><MATERIAL NAME="EIS"/></MATERIALIEN>
        </SCENE></PHYSX>)"));
    ASSERT_NE(engine->getActiveScene(), nullptr);
  }
  NxMaterialIndex materialIndex(const wchar_t* name) {
    // The result is used without a check, so only materials defined in the scene above may be
    // asked for.
    return Trov::findMaterialByName(engine->getActiveScene()->getMaterials(), name)->getMaterialIndex();
  }
};

// Checks the number of actors over several groups and then one actor in detail. The numbers below
// belong to an instance of size (1, 12, 1).
TEST_F(KindPhysics, TreesGetOneActorPerInstanceWithTrunkAndCrown) {
  KindObjekt tree;
  std::vector<std::vector<BaseObjekt::PhysXTreeInstance>> groups(3);
  // Three groups of ten make 30 instances at different places. The first stands at the origin, so
  // its position is easy to check.
  for (int g = 0; g < 3; ++g)
    for (int i = 0; i < 10; ++i) groups[g].push_back({NxVec3(g * 10.0f, 0, i * 3.0f), NxVec3(1, 12, 1)});
  std::vector<NxActor*> actors;
  EXPECT_EQ(tree.createTreePhysXActors(actors, nullptr, {}, false), 0) << "no instances: nothing";
  EXPECT_EQ(tree.createTreePhysXActors(actors, nullptr, groups, false), 30);
  ASSERT_EQ(actors.size(), 30u);
  // The second call reports the 30 actors that exist and makes no new ones, as the scene's count
  // confirms.
  EXPECT_EQ(tree.createTreePhysXActors(actors, nullptr, groups, false), 30) << "made once";
  EXPECT_EQ(nx().getNbActors(), 30u);

  NxActor* first = tree.getPhysXActors()[0];
  EXPECT_EQ(first->getGlobalPosition(), NxVec3(0, 0, 0));
  EXPECT_FALSE(first->isDynamic());
  ASSERT_EQ(first->getNbShapes(), 2u);
  auto* trunk = static_cast<NxBoxShape*>(first->getShapes()[0]);
  auto* crown = static_cast<NxBoxShape*>(first->getShapes()[1]);
  EXPECT_NEAR(trunk->getDimensions().x, 1.0f / 14.0f, 1e-6f);
  // The half height is 12 / 2 = 6 and the centre lies at 2, so the trunk box reaches from -4 to 8
  // and goes well below the foot of the tree.
  EXPECT_FLOAT_EQ(trunk->getDimensions().y, 6.0f);
  EXPECT_FLOAT_EQ(trunk->getLocalPosition().y, 2.0f);
  EXPECT_EQ(crown->getDimensions(), NxVec3(0.25f, 2.0f, 0.25f));
  // With a half height of 2 around 4 the crown reaches from 2 to 6, inside the height range of the
  // trunk but wider than it.
  EXPECT_FLOAT_EQ(crown->getLocalPosition().y, 4.0f);
  EXPECT_EQ(trunk->getMaterial(), materialIndex(L"BAUM_MAT")) << "the kind's material without shape parameters";
  EXPECT_EQ(trunk->getGroup(), 1);
  // "100" read as binary digits is 4.
  EXPECT_EQ(trunk->getGroupsMask().bits0, 4u);
  EXPECT_EQ(trunk->getFlags(), NX_SF_DEFAULT);

  engine->releaseScenes();
  EXPECT_TRUE(tree.getPhysXActors().empty()) << "released with the scene";
}

// Checks that a street takes its settings from the first shape parameter, and that a failed
// creation leaves neither an actor nor a cooked surface.
TEST_F(KindPhysics, StreetIsOneStaticMeshActor) {
  KindObjekt street;
  Trov::PhysXShapeParam param;
  param.m_materialName = L"EIS";
  street.m_shapeParams.push_back(param);
  std::vector<NxActor*> actors;
  // Without mesh data no actor is made and the result is 0; the object can still be used for the
  // next call.
  EXPECT_EQ(street.createStreetPhysXActor(actors, nullptr, nullptr), 0) << "nothing to cook";
  ASSERT_EQ(street.createStreetPhysXActor(actors, nullptr, &mesh), 1);
  NxActor* a = street.getPhysXActors()[0];
  ASSERT_EQ(a->getShapes()[0]->getType(), NX_SHAPE_MESH);
  EXPECT_EQ(a->getShapes()[0]->getMaterial(), materialIndex(L"EIS")) << "the first shape parameter's material";
  // The parameter names no group, so it is DEFAULT with number 0, even though the scene defines a
  // group for static objects.
  EXPECT_EQ(a->getShapes()[0]->getGroup(), 0) << "its group DEFAULT";

  KindObjekt bad;
  // Makes the description invalid, so creation fails only after the surface has been cooked.
  bad.m_actorDesc.density = -1.0f;
  // Includes the surface of the first street, which is still alive; that is why its release at the
  // end leaves one fewer.
  const NxU32 meshes = engine->getSDK()->getNbTriangleMeshes();
  EXPECT_EQ(bad.createStreetPhysXActor(actors, nullptr, &mesh), 0);
  EXPECT_TRUE(bad.getPhysXActors().empty());
  EXPECT_EQ(engine->getSDK()->getNbTriangleMeshes(), meshes) << "the cooked surface is given back";
  street.releasePhysX();
  EXPECT_EQ(engine->getSDK()->getNbTriangleMeshes(), meshes - 1);
}

}  // namespace

namespace {

// Reads the whole file below the source directory and widens it byte by byte, which fits plain
// ASCII text. A file that cannot be opened gives an empty string, which the caller has to check
// for.
std::wstring readDemo(const char* relative) {
  std::ifstream in(std::filesystem::path(TOLVO_SOURCE_DIR) / relative);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  return std::wstring(text.begin(), text.end());
}

// The demo objects with the demo physics: every object named in
// "CREATE_PHYSX" gets its actor, the loose ones fall and come to rest on the
// ground, the objects follow their actors, and everything is released
// cleanly with the objects and the scene.
TEST(DemoObjektPhysics, DemoObjectsGetActorsFollowTheSimulationAndReleaseThem) {
  PhysXEngine* engine = PhysXEngine::getInstance();
  engine->releaseScenes();
  const std::wstring physics = readDemo("data/data/physik/demo_physx.cfg");
  const std::wstring objects = readDemo("data/data/objekte/demo_objekte.cfg");
  ASSERT_FALSE(physics.empty());
  ASSERT_FALSE(objects.empty());
  // The scene must exist before any object asks for its actors.
  engine->loadScenes(parse(physics));
  ASSERT_NE(engine->getActiveScene(), nullptr);
  // A reference into the active scene; it may not be used once releaseScenes has been called.
  NxScene& nx = *engine->getActiveScene()->getNxScene();

  const XMLNode root = parse(objects);
  std::vector<std::unique_ptr<TestObjekt>> list;
  for (int i = 0; i < root.getChildCount(L"OBJEKT"); ++i) {
    const XMLNode& node = *root.getChild(L"OBJEKT", i);
    auto o = std::make_unique<TestObjekt>(node.getAttribute(L"NAME")->getValue());
    // Each demo object needs a BASE_DATA section with a full POSITION and SCALE, as the nodes are
    // used here without a null check.
    const XMLNode& base = *node.getChild(L"BASE_DATA");
    // Position and scale as the object model reads them.
    const auto vec = [&](const wchar_t* name) {
      const XMLNode* v = base.getChild(name);
      return D3DXVECTOR3(v->getAttribute(L"X")->getFloat(), v->getAttribute(L"Y")->getFloat(),
                         v->getAttribute(L"Z")->getFloat());
    };
    o->setPosition(vec(L"POSITION"));
    o->setScale(vec(L"SCALE"));
    // No lookup is passed, so no mesh is resolved from it here.
    o->loadPhysXDescription(base);
    o->wantActors();
    list.push_back(std::move(o));
  }
  ASSERT_EQ(list.size(), 6u);
  const XMLNode* create = root.getChild(L"CREATE_PHYSX");
  ASSERT_NE(create, nullptr);
  // The list holds names only. Each is matched against the loaded objects, and a name that matches
  // none is passed over; the actor count below would then be too low.
  for (const Trov::XMLProperty* name : create->getProperties()) {
    for (auto& o : list) {
      if (o->getName() == name->getValue()) {
        EXPECT_TRUE(o->createPhysX());
      }
    }
  }
  EXPECT_EQ(nx.getNbActors(), 6u);

  // 240 steps are four seconds, time for the loose objects to fall and settle. The poses are
  // copied after each step, as they would be in a running program.
  for (int i = 0; i < 240; ++i) {
    nx.simulate(1.0f / 60.0f);
    nx.fetchResults(NX_RIGID_BODY_FINISHED, true);
    for (auto& o : list) o->takePhysXPose();
  }
  const auto find = [&](const wchar_t* name) -> TestObjekt& {
    for (auto& o : list)
      if (o->getName() == name) return *o;
    // An unknown name gives the first object, so a misspelt name in a check would test the wrong
    // object without stopping.
    return *list.front();
  };
  EXPECT_NEAR(find(L"KISTE_1").getPosition().y, 0.25f, 0.03f) << "rests on the ground";
  // Half a crate is 0.25 high, so the upper one rests a whole crate higher: 0.5 + 0.25 = 0.75.
  EXPECT_NEAR(find(L"KISTE_2").getPosition().y, 0.75f, 0.05f) << "rests on the other crate";
  EXPECT_NEAR(find(L"REIFEN").getPosition().y, 0.35f, 0.03f);
  EXPECT_NEAR(find(L"BODEN").getPosition().y, -0.5f, 1e-6f) << "static objects stay";
  // Only a range is checked for this one, from 0.15 to 0.6, not an exact resting height.
  EXPECT_LT(find(L"FASS").getPosition().y, 0.6f);
  EXPECT_GT(find(L"FASS").getPosition().y, 0.15f);
  for (auto& o : list) {
    ASSERT_EQ(o->getPhysXActors().size(), 1u);
    // After the whole run each actor must still lead back to the object that made it.
    EXPECT_EQ(static_cast<Trov::ActorUserData*>(o->getPhysXActors()[0]->userData)->m_owner, o.get());
  }

  // Destroys the last object while the scene is alive, so exactly one of the six actors has to
  // disappear.
  list.pop_back();  // RAMPE goes with its object
  EXPECT_EQ(nx.getNbActors(), 5u);
  engine->releaseScenes();  // the rest go with the scene
  for (auto& o : list) EXPECT_TRUE(o->getPhysXActors().empty());
  // The objects are destroyed after their scene and must not touch it any more.
  list.clear();
}

}  // namespace
