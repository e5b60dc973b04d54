// The physics engine object and its scenes from physics configuration
// text: SDK creation, scene loading with duplicates and the active scene,
// the tables with their "DEFAULT" fall-backs, group masks, filter settings,
// pair flags, the nearest-hit ray cast, the console commands and the SDK's
// output stream in the main log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/ConsoleCommand.h"
#include "engine/core/MyLogger.h"
#include "engine/core/XMLNode.h"
#include "engine/physics/PhysXEngine.h"
#include "engine/physics/PhysXScene.h"
#include "platform/win32/system.h"
#include "tests/support/LogCapture.h"
#include "tests/support/XmlText.h"

namespace {

using Trov::PhysXEngine;
using Trov::PhysXScene;
using Trov::XMLNode;

using testsupport::parse;

using testsupport::LogCapture;

// The engine is one object shared through getInstance(), so scenes loaded by one test would still
// be there in the next. Releasing them before and after gives each test an empty list and no
// active scene.
class PhysXEngineScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = PhysXEngine::getInstance();
    engine->releaseScenes();
  }
  void TearDown() override { engine->releaseScenes(); }

  // Sends one console line to the engine and returns its reply. A refusal, such as the usage text
  // for too few numbers, counts as handled too; only an unknown command fails the check.
  std::wstring command(const std::wstring& line) {
    Trov::TypedConsoleCommand typed(line);
    bool handled = false;
    engine->execute(typed, handled);
    EXPECT_TRUE(handled) << "command not known";
    return typed.getReply();
  }

  PhysXEngine* engine = nullptr;
};

TEST_F(PhysXEngineScenes, LoadingScenesCreatesTheSdkAndSkipsDuplicates) {
  Trov::PhysXInitParams off;
  EXPECT_TRUE(engine->init(off)) << "physics off: nothing to do";
  // Four SCENE elements give three scenes: A, B and the nameless one. The second A is dropped
  // whole, its gravity included.
  engine->loadScenes(
      parse(LR"(<PHYSX ACTIVE_SCENE="B"><SCENE NAME="A"/><SCENE NAME="B"/><SCENE NAME="A">
                                  <GRAVITATION Y="-1"/></SCENE><SCENE/></PHYSX>)"));
  ASSERT_TRUE(engine->isInitialised()) << "loading creates the SDK";
  ASSERT_NE(engine->getSDK(), nullptr);
  EXPECT_TRUE(engine->init(nullptr)) << "a second init does nothing";
  ASSERT_EQ(engine->getScenes().size(), 3u) << "the second A is skipped; a nameless scene is named by its id";
  EXPECT_EQ(engine->getActiveScene(), engine->findScene(L"B"));
  // The kept A has no GRAVITATION element and so shows the default Y of -29.8; had the second A
  // replaced or changed it, Y would be -1.
  NxVec3 g;
  engine->findScene(L"A")->getNxScene()->getGravity(g);
  EXPECT_FLOAT_EQ(g.y, -29.8f) << "the first A stays";
  EXPECT_EQ(engine->findScene(L"a"), nullptr) << "names are case-sensitive";

  // A second file of the level may switch the active scene to any scene.
  engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="A"><SCENE NAME="C"/></PHYSX>)"));
  EXPECT_EQ(engine->getActiveScene(), engine->findScene(L"A"));
  engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="NONE"/>)"));
  EXPECT_EQ(engine->getActiveScene(), engine->findScene(L"A")) << "an unknown name changes nothing";

  // A scene the SDK refuses (gravity not finite) is not listed.
  engine->loadScenes(parse(LR"(<PHYSX><SCENE NAME="BAD"><GRAVITATION X="nan"/></SCENE></PHYSX>)"));
  EXPECT_EQ(engine->findScene(L"BAD"), nullptr);

  engine->releaseScenes();
  EXPECT_TRUE(engine->getScenes().empty());
  EXPECT_EQ(engine->getActiveScene(), nullptr) << "a released scene is not handed out";
}

TEST_F(PhysXEngineScenes, GravityCommandsNeedAnActiveScene) {
  EXPECT_EQ(command(L"PHYSX_getGravity"), L"es gibt keine Aktive PhysXScene");
  EXPECT_EQ(command(L"PHYSX_setGravity 0 -9.81 0"), L"es gibt keine Aktive PhysXScene");
  engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="S"><SCENE NAME="S"/></PHYSX>)"));
  EXPECT_EQ(command(L"PHYSX_getGravity"), L"Gravitation X: 0 Y: -29.8 Z: 0");
  EXPECT_EQ(command(L"PHYSX_setGravity 0 -9.81 0"), L"gesetzt");
  EXPECT_EQ(command(L"PHYSX_getGravity"), L"Gravitation X: 0 Y: -9.81 Z: 0");
  // 1e99 lies beyond the float range, which ends near 3.4e38. The command refuses it, and the read
  // that follows still shows the -9.81 set before.
  EXPECT_EQ(command(L"PHYSX_setGravity 0 1e99 0"), L"ungueltige Gravitation");
  EXPECT_EQ(command(L"PHYSX_getGravity"), L"Gravitation X: 0 Y: -9.81 Z: 0");
  EXPECT_EQ(command(L"PHYSX_setGravity 1"), L"PHYSX_setGravity x y z; setzt die Gravitation");
  // No debugger can be reached here: the reply does not claim success.
  EXPECT_EQ(command(L"PHYSX_connectToVisualDebugger"), L"Visual Debugger nicht erreichbar");
}

TEST_F(PhysXEngineScenes, SdkReportsReachTheMainLogWithTheirPrefixes) {
  LogCapture capture;
  engine->reportError(NXE_INVALID_PARAMETER, "bad value", "file", 1);
  engine->reportError(NXE_ASSERTION, "assert", "file", 1);
  engine->reportError(NXE_DB_INFO, "info 205", "file", 1);
  engine->reportError(NXE_DB_WARNING, "warning 206", "file", 1);
  engine->reportError(NXE_DB_PRINT, "print 208", "file", 1);
  engine->reportError(NxErrorCode(99), "never shown", "file", 1);
  engine->print("hello");
  EXPECT_EQ(engine->reportAssertViolation("x", "f", 1), NX_AR_CONTINUE);
  const std::string log = capture.finish();
  EXPECT_NE(log.find("PHYSX: NXE_INVALID_PARAMETER: bad value"), std::string::npos) << log;
  EXPECT_NE(log.find("PHYSX: NXE_ASSERTION: assert"), std::string::npos);
  EXPECT_NE(log.find("PHYSX: NXE_DB_INFO: info 205"), std::string::npos);
  // Debug warnings and prints share the NXE_DB_INFO prefix, so only the different message texts
  // make each search match its own report.
  EXPECT_NE(log.find("PHYSX: NXE_DB_INFO: warning 206"), std::string::npos);
  EXPECT_NE(log.find("PHYSX: NXE_DB_INFO: print 208"), std::string::npos);
  EXPECT_EQ(log.find("never shown"), std::string::npos);
  EXPECT_NE(log.find("PHSYX: hello"), std::string::npos);
}

// The last character is bit 0, and each word holds 32 bits with bits0 the lowest. "101" sets bits
// 0 and 2, giving 5; a one before 32 zeros is bit 32, the lowest of bits1. Other characters set
// nothing but still take a place: in "2x1 " the space is bit 0, so the one is bit 1 and the result
// is 2.
TEST(PhysXSceneTables, GroupMaskTextSetsBitsFromTheRight) {
  struct Case {
    std::wstring text;
    NxU32 b0, b1, b2, b3;
  } cases[] = {
      {L"101", 5, 0, 0, 0},
      {L"1" + std::wstring(32, L'0'), 0, 1, 0, 0},
      {L"1" + std::wstring(127, L'0'), 0, 0, 0, 0x80000000u},
      {L"1" + std::wstring(128, L'0'), 0, 0, 0, 0},  // bit 128 and beyond are ignored
      {L"2x1 ", 2, 0, 0, 0},                         // only "1" sets a bit
      {L"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const NxGroupsMask m = Trov::parseGroupsMask(c.text);
    EXPECT_EQ(m.bits0, c.b0);
    EXPECT_EQ(m.bits1, c.b1);
    EXPECT_EQ(m.bits2, c.b2);
    EXPECT_EQ(m.bits3, c.b3);
  }
}

TEST_F(PhysXEngineScenes, SceneSectionsFillTablesAndTheSdk) {
  // Scene T mixes good entries with an unknown group, junk flags and a refused material, so the
  // checks also show that a bad entry does not stop the ones after it.
  engine->loadScenes(
      parse(LR"(<PHYSX>
    <SCENE NAME="T"><GRAVITATION X="1" Z="2"/>
      <COLLISION_GROUPS OP0="XOR" C0="11" FILTER="0">
        <COLL_GROUP NAME="G1" GROUP_MASK="10"/><COLL_GROUP NAME="G2"/>
        <COLL_GROUP_FLAG GROUP_A="NOPE" GROUP_B="G2" ENABLED="0"/>
        <COLL_GROUP_FLAG GROUP_A="G1" GROUP_B="G1" ENABLED="0"/>
        <GROUP_MASK_PARAMS/>
      </COLLISION_GROUPS>
      <DOMINANCE_GROUPS><DOMINANCE_GROUP NAME="D1"/>
        <DOMINANCE_GROUP_PAIR GROUP_A="D1" GROUP_B="DEFAULT" VALUE_A="0"/></DOMINANCE_GROUPS>
      <MATERIALIEN><MATERIAL NAME="M1" STATIC_FRICTION="0.7" DYNAMIC_FRICTION="0.6" RESTITUTION="0.2"
          FLAGS="NX_MF_DISABLE_FRICTION junk NX_MF_ANISOTROPIC" FRICTION_COMBINE="MAX" RESTITUTION_COMBINE="min"/>
        <MATERIAL STATIC_FRICTION="-1"/></MATERIALIEN>
      <ACTOR_GROUPS><ACTOR_GROUP NAME="A1"/><ACTOR_GROUP NAME="A2"/>
        <ACTOR_PAIR_FLAG GROUP_A="A1" GROUP_B="A2">"|NX_NOTIFY_ON_START_TOUCH|" "|junk|" "|NX_NOTIFY_FORCES|"</ACTOR_PAIR_FLAG>
      </ACTOR_GROUPS>
    </SCENE>
    <SCENE NAME="PLAIN"><COLLISION_GROUPS OP0="XOR"/></SCENE></PHYSX>)"));
  PhysXScene* t = engine->findScene(L"T");
  ASSERT_NE(t, nullptr);
  NxScene* nx = t->getNxScene();
  NxVec3 g;
  nx->getGravity(g);
  EXPECT_EQ(g, NxVec3(1, -29.8f, 2));

  // Collision groups: numbered by place, unknown names give DEFAULT (0).
  const auto& groups = t->getCollisionGroups();
  // The table starts with a built-in DEFAULT entry that takes number 0, so G1 and G2 become 1 and
  // 2. The SDK calls below use these numbers.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]->getName(), L"DEFAULT");
  EXPECT_EQ(groups[0]->getGroupsMask().bits0, 1u);
  EXPECT_EQ(Trov::findGroupByName(groups, L"G2")->getGroupNumber(), 2);
  EXPECT_EQ(Trov::findGroupByName(groups, L"G1")->getGroupsMask().bits0, 2u);
  EXPECT_EQ(Trov::findGroupByName(groups, L"")->getName(), L"DEFAULT");
  EXPECT_EQ(Trov::findGroupById(groups, 7)->getName(), L"DEFAULT");
  EXPECT_FALSE(nx->getGroupCollisionFlag(0, 2)) << "unknown GROUP_A is DEFAULT";
  EXPECT_FALSE(nx->getGroupCollisionFlag(1, 1));
  EXPECT_TRUE(nx->getGroupCollisionFlag(1, 2));
  NxFilterOp op0, op1, op2;
  nx->getFilterOps(op0, op1, op2);
  EXPECT_EQ(op0, NX_FILTEROP_XOR);
  EXPECT_EQ(op1, NX_FILTEROP_OR);
  EXPECT_EQ(op2, NX_FILTEROP_AND);
  EXPECT_FALSE(nx->getFilterBool());
  // C0 is read like a group mask: "11" sets bits 0 and 1, which is 3.
  EXPECT_EQ(nx->getFilterConstant0().bits0, 3u);

  // Without GROUP_MASK_PARAMS the filter attributes change nothing.
  engine->findScene(L"PLAIN")->getNxScene()->getFilterOps(op0, op1, op2);
  EXPECT_EQ(op0, NX_FILTEROP_OR);

  // Dominance and actor groups.
  EXPECT_EQ(nx->getDominanceGroupPair(1, 0).dominance0, 0.0f);
  const auto& actorGroups = t->getActorGroups();
  // Each quoted piece holds one flag name between bars. Junk adds nothing, and the two known names
  // are joined with OR into one value for the pair.
  EXPECT_EQ(nx->getActorGroupPairFlags(1, 2), NxU32(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_FORCES));
  EXPECT_EQ(Trov::findGroupByName(actorGroups, L"A2")->getGroupNumber(), 2);

  // Materials: the default one set to 0.5, named ones from the keys, unknown
  // names give DEFAULT_MATERIAL, a refused material has index 0.
  const auto& materials = t->getMaterials();
  // The entries are the default, M1 and the refused one, which keeps its place in the table. A
  // table position must therefore not be taken for a material index.
  ASSERT_EQ(materials.size(), 3u);
  EXPECT_EQ(materials[0]->getName(), L"DEFAULT_MATERIAL");
  EXPECT_FLOAT_EQ(nx->getMaterialFromIndex(0)->getRestitution(), 0.5f);
  EXPECT_FLOAT_EQ(nx->getMaterialFromIndex(0)->getDynamicFriction(), 0.5f);
  const Trov::PhysXMaterial* m1 = Trov::findMaterialByName(materials, L"M1");
  ASSERT_NE(m1->getNxMaterial(), nullptr);
  EXPECT_NE(m1->getMaterialIndex(), 0);
  EXPECT_FLOAT_EQ(m1->getNxMaterial()->getStaticFriction(), 0.7f);
  EXPECT_EQ(m1->getNxMaterial()->getFlags(), NxU32(NX_MF_DISABLE_FRICTION | NX_MF_ANISOTROPIC));
  EXPECT_EQ(m1->getNxMaterial()->getFrictionCombineMode(), NX_CM_MAX);
  EXPECT_EQ(m1->getNxMaterial()->getRestitutionCombineMode(), NX_CM_AVERAGE) << "lower case keeps the default";
  // The default material also has index 0, so whatever uses the refused entry by its index gets
  // the default's friction and restitution.
  EXPECT_EQ(materials[2]->getMaterialIndex(), 0) << "the SDK refused a negative friction";
  EXPECT_EQ(Trov::findMaterialByName(materials, L"nope"), materials[0]);
  EXPECT_EQ(Trov::findMaterialByIndex(materials, m1->getMaterialIndex()), m1);
  // The fall-back to DEFAULT_MATERIAL needs that entry in the table. Without MATERIALIEN the table
  // is empty, so callers must be ready for nullptr.
  EXPECT_EQ(Trov::findMaterialByName(engine->findScene(L"PLAIN")->getMaterials(), L"M1"), nullptr)
      << "no MATERIALIEN: no materials at all";
}

class KeepNearest : public PhysXScene::HitHelper {};

TEST_F(PhysXEngineScenes, RaycastClosestKeepsTheNearestAndTheLaterOfEqualHits) {
  engine->loadScenes(parse(LR"(<PHYSX ACTIVE_SCENE="R"><SCENE NAME="R"/></PHYSX>)"));
  PhysXScene* scene = engine->getActiveScene();
  NxScene* nx = scene->getNxScene();
  NxRaycastHit hit;
  EXPECT_EQ(scene->raycastClosest(hit, NxVec3(0, 0, 0), NxVec3(1, 0, 0), 100.0f, nullptr, 0xFFFF, NxVec3()), 0u);
  // After a miss the distance is the largest float, so any real hit would compare as nearer; the
  // returned count of 0 is what tells the miss.
  EXPECT_EQ(hit.distance, 3.4028235e38f);

  // The far box is created first, so a result that merely kept the first actor made would fail.
  // Dimensions are half sizes: the box at 4 spans x from 3.5 to 4.5. Without a body description
  // the actors are static and stay in place.
  for (float x : {8.0f, 4.0f}) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxActorDesc actor;
    actor.shapes.push_back(&box);
    actor.globalPose.t = NxVec3(x, 0, 0);
    ASSERT_NE(nx->createActor(actor), nullptr);
  }
  // The offset moves the start: from x = 1 the near box is 2.5 away.
  EXPECT_EQ(scene->raycastClosest(hit, NxVec3(0, 0, 0), NxVec3(1, 0, 0), 100.0f, nullptr, 0xFFFF, NxVec3(1, 0, 0)), 2u);
  // The near face is at 3.5, and 3.5 - 1 = 2.5. The count of 2 above covers both boxes on the ray,
  // although hit holds only the nearest.
  EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);

  KeepNearest helper;
  NxRaycastHit a, b;
  // Equal distances test the comparison at its limit: onHit must replace best on an equal distance
  // as well as on a smaller one. faceID only tells the two hits apart.
  a.distance = b.distance = 5.0f;
  a.faceID = 1, b.faceID = 2;
  helper.onHit(a);
  helper.onHit(b);
  EXPECT_EQ(helper.best.faceID, 2u) << "a later hit at the same distance wins";
}

TEST_F(PhysXEngineScenes, DemoPhysicsFileLoadsWithTheNamesTheGameLooksUp) {
  const std::filesystem::path file = std::filesystem::path(TOLVO_SOURCE_DIR) / "data/data/physik/demo_physx.cfg";
  std::ifstream in(file);
  ASSERT_TRUE(in) << file;
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  // Each byte becomes one wide character with no decoding, which gives the right text for ASCII
  // only.
  engine->loadScenes(parse(std::wstring(text.begin(), text.end())));
  PhysXScene* scene = engine->getActiveScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->getName(), L"RENNSTRECKE");
  // An unknown name gives the default entry rather than nullptr, so the returned name has to be
  // compared; a check for non-null would pass for a missing material.
  for (const wchar_t* name : {L"TERRAIN_MAT", L"BAUM_MAT", L"STRASSE_MAT"})
    EXPECT_EQ(Trov::findMaterialByName(scene->getMaterials(), name)->getName(), name);
  for (const wchar_t* name : {L"TERRAIN_CG", L"VEGETATION_CG", L"STATISCHE_OBJEKTE_CG", L"BLOCKING_VOULME_CG"})
    EXPECT_EQ(Trov::findGroupByName(scene->getCollisionGroups(), name)->getName(), name);
  EXPECT_EQ(Trov::findGroupByName(scene->getActorGroups(), L"BEGRENZUNG_AG")->getName(), L"BEGRENZUNG_AG");
  // The masks let blocking volumes stop cars but not loose objects.
  NxScene* nx = scene->getNxScene();
  const auto mask = [&](const wchar_t* n) {
    return Trov::findGroupByName(scene->getCollisionGroups(), n)->getGroupsMask();
  };
  // filterMasks applies the scene's filter operations and constants to the two masks, so the
  // results depend on those settings too. The third check shows that loose objects do collide with
  // terrain, so the refusal before it is particular to blocking volumes.
  EXPECT_TRUE(nx->filterMasks(mask(L"AUTO_CG"), mask(L"BLOCKING_VOULME_CG")));
  EXPECT_FALSE(nx->filterMasks(mask(L"OBJEKTE_CG"), mask(L"BLOCKING_VOULME_CG")));
  EXPECT_TRUE(nx->filterMasks(mask(L"OBJEKTE_CG"), mask(L"TERRAIN_CG")));
  const auto group = [&](const wchar_t* n) {
    return Trov::findGroupByName(scene->getActorGroups(), n)->getGroupNumber();
  };
  // Actor group flags work beside the masks: NX_IGNORE_PAIR makes the SDK drop the pair, while the
  // next pair asks for reports of first touches and of contact forces.
  EXPECT_EQ(nx->getActorGroupPairFlags(group(L"BEGRENZUNG_AG"), group(L"OBJEKTE_AG")), NxU32(NX_IGNORE_PAIR));
  EXPECT_EQ(nx->getActorGroupPairFlags(group(L"AUTOS_AG"), group(L"OBJEKTE_AG")),
            NxU32(NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_FORCES));
}

}  // namespace
